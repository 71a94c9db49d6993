// Player profiles: the two category lists with their choice counters, the table of logged-in players
// that the player search walks, and the profile-mail partner lists.

#include "char/char_profile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "char/addressbook.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/setup_config.h"
#include "core/start_lists.h"
#include "core/util.h"
#include "guild/guild_services.h"
#include "net/kwel_send.h"

// Reads two tab-separated lists into tables whose rows also carry choice counters, and tracks
// logged-in players as entries of ProfileList chained from head to tail in login order. Login
// takes a free entry, clears the player's profile state and sends the table versions with the
// entry index. That index is then the handle by which other code finds the character. Logout walks
// the same chain to remove the leaver's card from the other players' lists, takes an open profile
// off the counters and only then frees the entry. Counting relies on the choices being the same
// when a profile leaves the counters as when it entered them.
ProfileListTable PROFILE_profileTable = {nullptr, 0, 0};
ProfileListTable PROFILE_aboutTable = {nullptr, 0, 0};

namespace {

constexpr int kMsgProfileRows = 407;  // "[核心]成功读取 %d 条ProfileSetting数据\n"
constexpr int kMsgAboutRows = 408;    // "[核心]成功读取 %d 条AboutSetting数据\n"
constexpr int kMsgSyntax = 9;         // "语法错误 所在文件:%s 所在行:%d\n"
constexpr int kGuildDissolving = 2;

// A line that counts as a row: not a comment and not empty.
bool isRowLine(const char* line) {
    return line[0] != '#' && line[0] != '\n';
}

// Both list files have one form: Id, Value and Text separated by tabs.
int readListFile(const char* path, int version, ProfileListTable& table, int doneMessage) {
    // Two passes over the file: the first counts candidate rows to size the block, the second
    // parses them. The table is replaced only at the end, so a failed open, allocation or seek
    // leaves the previous rows in use.
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        CONSOLE_printf("%s:%d %s\n", __FILE__, __LINE__, std::strerror(errno));
        return 0;
    }
    char line[256];
    int count = 0;
    while (std::fgets(line, sizeof line, f))
        if (isRowLine(line)) ++count;
    // A file without rows still gets a block for one row, so the request is never for zero bytes;
    // num then stays 0 and PROFILE_rowOf answers null.
    int bytes = static_cast<int>(sizeof(ProfileListRow)) * (count > 0 ? count : 1);
    auto* rows = static_cast<ProfileListRow*>(MYALLOC(bytes));
    if (!rows) {
        CONSOLE_printf("%s:%d Can't allocate Memory %d\n", __FILE__, __LINE__, bytes);
        std::fclose(f);
        return 0;
    }
    if (std::fseek(f, 0, SEEK_SET) != 0) {
        CONSOLE_printf("%s:%d Seek Error\n", __FILE__, __LINE__);
        MYFREE(rows);
        std::fclose(f);
        return 0;
    }
    // lineNo also counts comments and blank lines, so a warning names the real line of the file,
    // while stored counts accepted rows only.
    int lineNo = 0, stored = 0;
    while (std::fgets(line, sizeof line, f)) {
        ++lineNo;
        if (!isRowLine(line)) continue;
        UTIL_cutCrLf(line);
        // Such a line was counted in the first pass but is skipped without a warning; count is
        // therefore an upper bound for stored.
        if (line[0] == ' ') continue;
        char id[64], value[64], text[256];
        // The test against count keeps writes inside the block even if the file has grown between
        // the two passes.
        if (stored >= count || !UTIL_GETFIELD(line, "\t", 1, id, sizeof id) ||
            !UTIL_GETFIELD(line, "\t", 2, value, sizeof value) ||
            !UTIL_GETFIELD(line, "\t", 3, text, sizeof text)) {
            CONSOLE_warnTag();
            CONSOLE_msg(kMsgSyntax, path, lineNo);
            continue;
        }
        ProfileListRow& row = rows[stored++];
        // Clears the three counters, so a freshly read table starts counting from 0.
        row = ProfileListRow{};
        row.Id = UTIL_atoiClamped(id);
        row.Value = UTIL_atoiClamped(value);
        STRCPYSAFE(row.Text, sizeof row.Text, text);
    }
    std::fclose(f);
    // Row pointers obtained earlier from PROFILE_rowOf become invalid here.
    if (table.rows) MYFREE(table.rows);
    table.rows = rows;
    table.num = stored;
    table.version = version;
    CONSOLE_msg(doneMessage, stored);
    return 1;
}

void bump(int32_t& counter, int by) {
    // Only the sign of `by` matters: the step is one either way, and a counter at 0 stays there.
    if (by > 0)
        ++counter;
    else if (counter > 0)
        --counter;
}

void countChoices(CharaPlayerExt* ext, int by) {
    if (!ext) return;
    // An unknown choice falls back to the first row when entering and when leaving, so both calls
    // hit the same counter.
    if (ProfileListRow* r = PROFILE_rowOf(PROFILE_profileTable, ext->profile.choice[0])) bump(r->Count1, by);
    if (ProfileListRow* r = PROFILE_rowOf(PROFILE_profileTable, ext->profile.choice[1])) bump(r->Count2, by);
    if (ProfileListRow* r = PROFILE_rowOf(PROFILE_aboutTable, ext->profile.choice[2])) bump(r->Count3, by);
}

bool validPlayer(const Chara* c) {
    return c && CHAR_CheckCharPointer(c) && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER &&
           CHAR_getPlayerExt(c);
}

bool sameCard(const AddressBookEntry& e, const Chara* who) {
    return e.use && e.registNumber == who->data[CHAR_REGISTNUMBER] &&
           std::strcmp(e.cdkey, CHAR_getChar(who, CHAR_CDKEY)) == 0;
}

// Takes an entry out of the chain of entries in use (the caller holds the lock).
void unlinkEntry(int index) {
    // With a chain 3, 7, 5, removing 7 sets next of 3 to 5 and prev of 5 to 3. At either end the
    // head or tail index moves instead, and removing the sole entry leaves both at -1.
    ProfileEntry& e = ProfileList[index];
    if (e.prev >= 0)
        ProfileList[e.prev].next = e.next;
    else
        ProfileListHead = e.next;
    if (e.next >= 0)
        ProfileList[e.next].prev = e.prev;
    else
        ProfileListTail = e.prev;
    // Must come last, because e is the entry itself and its links are read above.
    e = ProfileEntry{0, -1, -1, nullptr};
}

}  // namespace

int PROFILE_ReadProfileList(int version) {
    return readListFile(SetupConfig.profilelist, version, PROFILE_profileTable, kMsgProfileRows);
}

int PROFILE_ReadAboutList(int version) {
    return readListFile(SetupConfig.aboutlist, version, PROFILE_aboutTable, kMsgAboutRows);
}

ProfileListRow* PROFILE_rowOf(const ProfileListTable& table, int choice) {
    if (!table.rows || table.num <= 0) return nullptr;
    // A negative choice skips the search, so it cannot match a row even if one has that Id.
    if (choice >= 0)
        for (int i = 0; i < table.num; ++i)
            if (table.rows[i].Id == choice) return &table.rows[i];
    return &table.rows[0];
}

void PROFILE_IncCount(CharaPlayerExt* ext) {
    countChoices(ext, 1);
}

void PROFILE_DecCount(CharaPlayerExt* ext) {
    countChoices(ext, -1);
}

bool PROFILE_isOpen(const Chara* viewed) {
    const CharaPlayerExt* ext = viewed ? CHAR_getPlayerExt(viewed) : nullptr;
    return ext && ext->profile.open != 0;
}

Chara* PROFILE_searchChara(int index) {
    if (!ProfileList || index < 0 || index >= ProfileListNum) return nullptr;
    const ProfileEntry& e = ProfileList[index];
    return e.use == 1 ? e.chara : nullptr;
}

Chara* PROFILEMAIL_getCharPointer(const char* name, int index) {
    Chara* c = PROFILE_searchChara(index);
    // An index may have passed to another player since it was handed out; comparing the name
    // catches that.
    if (!c || !name || std::strcmp(CHAR_getChar(c, CHAR_NAME), name) != 0) return nullptr;
    return c;
}

int PROFILEMAIL_getIndex(Chara* who, Chara* owner) {
    if (!validPlayer(who) || !validPlayer(owner)) return -1;
    const AddressBookEntry* list = CHAR_getPlayerExt(owner)->profileMail;
    for (int i = 0; i < PROFILEMAIL_MAX; ++i)
        if (sameCard(list[i], who)) return i;
    return -1;
}

int PROFILEMAIL_freeIndex(Chara* owner) {
    if (!validPlayer(owner)) return -1;
    // The place is only found, not reserved: it stays free until PROFILEMAIL_setEntry writes it.
    const AddressBookEntry* list = CHAR_getPlayerExt(owner)->profileMail;
    for (int i = 0; i < PROFILEMAIL_MAX; ++i)
        if (!list[i].use) return i;
    return -1;
}

int PROFILEMAIL_setEntry(Chara* owner, Chara* other, int n) {
    if (!validPlayer(owner) || !validPlayer(other) || n < 0 || n >= PROFILEMAIL_MAX) return 0;
    // The card is built in a local first, so a failure leaves the old content of the place
    // untouched.
    AddressBookEntry card;
    if (!ADDRESSBOOK_makeEntry(owner, other, &card)) return 0;
    card.registSeq = 0;  // profile-mail cards are never ordered or linked like book cards
    CHAR_getPlayerExt(owner)->profileMail[n] = card;
    return 1;
}

void PROFILE_takeLoginEntry(Chara* chara, int fd) {
    CharaPlayerExt* ext = validPlayer(chara) ? CHAR_getPlayerExt(chara) : nullptr;
    if (!ext || !ProfileList || ProfileListNum <= 0) return;
    int taken = -1;
    {
        // Finding the free entry and linking it happen under one lock, so two logins cannot take
        // the same entry.
        std::lock_guard<PlatformMutex> lock(ProfileListLock);
        for (int n = 0; n < ProfileListNum; ++n) {
            // The search starts after the last entry taken and wraps: with 5 entries and the
            // cursor at 3 it tries 3, 4, 0, 1, 2. A number just released is thus not the first to
            // be reused.
            int i = (ProfileListCursor + n) % ProfileListNum;
            if (ProfileList[i].use) continue;
            ProfileList[i] = ProfileEntry{1, -1, ProfileListTail, chara};
            if (ProfileListTail >= 0)
                ProfileList[ProfileListTail].next = i;
            else
                ProfileListHead = i;
            ProfileListTail = i;
            ProfileListCursor = (i + 1) % ProfileListNum;
            taken = i;
            break;
        }
    }
    // Done even when the table is full, so nothing of an earlier session remains; searchIndex is
    // then -1 and no message is sent.
    ext->profile = CharaProfile{};
    ext->profile.searchIndex = taken;
    std::memset(ext->profileMail, 0, sizeof ext->profileMail);
    if (taken < 0) {
        CONSOLE_printf("%s:%d profile table full\n", __FILE__, __LINE__);
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%d|%d|%d|%d", PROFILE_profileTable.version, PROFILE_aboutTable.version,
                  SetupConfig.mailcharge, taken);
    kwelproto_HNP_send(fd, text);
}

void PROFILE_releaseLogoutEntry(Chara* chara) {
    CharaPlayerExt* ext = validPlayer(chara) ? CHAR_getPlayerExt(chara) : nullptr;
    if (!ext || !ProfileList) return;
    const int own = ext->profile.searchIndex;
    char name[64], text[96];
    UTIL_escapeField(CHAR_getChar(chara, CHAR_NAME), name, sizeof name);
    std::snprintf(text, sizeof text, "%d|%s", own, name);
    // The walk needs the links of the leaving entry intact, which is why it is unlinked only after
    // the loop.
    for (int i = ProfileListHead; i >= 0; i = ProfileList[i].next) {
        Chara* other = ProfileList[i].chara;
        if (other == chara || !validPlayer(other)) continue;
        int place = PROFILEMAIL_getIndex(chara, other);
        if (place < 0) continue;
        CHAR_getPlayerExt(other)->profileMail[place] = AddressBookEntry{};
        kwelproto_cNB_send(other->data[CHAR_FD], text);
    }
    if (ext->profile.open) PROFILE_DecCount(ext);
    // The entry must still hold this character; otherwise a stale index would unlink another
    // player.
    if (own >= 0 && own < ProfileListNum && ProfileList[own].chara == chara) {
        std::lock_guard<PlatformMutex> lock(ProfileListLock);
        unlinkEntry(own);
    }
    ext->profile.searchIndex = -1;
}

char* PROFILE_blankSeparators(const char* src, char* dst, size_t size) {
    STRCPYSAFE(dst, size, src ? src : "");
    for (char* p = dst; *p; ++p) {
        const auto lead = static_cast<unsigned char>(p[0]), trail = static_cast<unsigned char>(p[1]);
        // The bytes 0x81 0x7c are kept as one character although 0x7c alone is "|". A lead byte
        // right before the terminator fails the trail test, so the loop cannot step past the end.
        if (lead >= 0x80 && trail >= 0x40 && trail != 0x7f && trail != 0xff) {
            ++p;  // the second byte of a double-byte character may look like "|"
            continue;
        }
        if (*p == '|' || *p == '\r' || *p == '\n') *p = ' ';
    }
    return dst;
}

const char* PROFILE_guildNameOf(const Chara* chara) {
    const CharaPlayerAux* aux = chara ? CHAR_getPlayerAux(chara) : nullptr;
    if (!aux || aux->data[CHAR_AUX_GUILDID] < 0) return "";
    const GuildRecord* guild = GUILD_getGuild(aux->data[CHAR_AUX_GUILDID]);
    return guild && guild->state != kGuildDissolving ? guild->guildName : "";
}
