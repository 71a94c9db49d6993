// Applying a guild change that another server (or the built-in store, for this server's own change)
// sent: the key's guild id and kind name, the payload's fields, and one step per change kind.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "char/addressbook.h"
#include "char/char_services.h"
#include "core/console.h"
#include "core/log.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/util.h"
#include "guild/guild_link.h"
#include "guild/guild_services.h"
#include "net/connect.h"
#include "net/kwel_codec.h"

namespace {

// Applies guild changes announced by the companion to this server's records. GUILD_recvBroadcast
// takes the guild id from the number and the kind from the key name, undoes the outer escaping,
// splits the payload into Fields and calls the handler that kKinds names. The handlers find the
// member, title or monster concerned, write the fields and notify the members.
// GUILD_parseMemberText is the shared reader for member blocks and returns where the next block
// starts. A removal runs in two steps, GuildGetOutMember and then GuildDeleteMember, with the
// GOTOUT title marking an entry between them.
constexpr int kKindNameSize = 128;

// The payload split at '|' once: field 1 is fields[0]. A missing field reads as empty.
struct Fields {
    // Empty fields are kept, so the numbering stays true: "7||x" gives three items with the second
    // one empty. An empty text still gives one empty item.
    std::vector<std::string> items;
    explicit Fields(const char* text) {
        std::string cur;
        for (const char* p = text; *p; ++p) {
            if (*p == '|') {
                items.push_back(cur);
                cur.clear();
            } else {
                cur += *p;
            }
        }
        items.push_back(cur);
    }
    // Counts from 1 like the payload. An index outside the list gives the shared empty string, so
    // handlers can read optional fields without checking the count first.
    const std::string& text(int index) const {
        static const std::string empty;
        return index >= 1 && index <= static_cast<int>(items.size()) ? items[index - 1] : empty;
    }
    int count() const { return static_cast<int>(items.size()); }
    int num(int index) const { return UTIL_atoiClamped(text(index).c_str()); }
    // A name field: unescaped and cut on a character boundary to the field it goes into.
    void name(int index, char* dst, size_t size) const {
        // Works on a copy because unescaping writes in place; the split fields stay as they
        // arrived and can be read again.
        std::string v = text(index);
        UTIL_unescapeField(v.data());
        UTIL_strncpyDbcs(dst, v.c_str(), size, 1);
    }
};

void log(int guildId, const char* action) {
    LOG_guild(guildId, "System", -1, "OtherServer", action);
}

// The home server of a guild is the one named in its record. It settles member numbers in
// recvAddMember and matches monsters by room in recvUpdateMonster.
bool homeServer(const GuildRecord* guild) {
    return guild->serverNumber == SetupConfig.servernumber;
}

// Only finds the entry and does not claim it; the caller has to set use. Gives null when the guild
// is full.
GuildMember* freeEntry(GuildRecord* guild) {
    for (int i = 0; i < GUILD_MEMBER_MAX; ++i)
        if (!guild->members[i].use) return &guild->members[i];
    return nullptr;
}

// The entry itself is left out by address, since it is already in the table with its number when
// this is asked.
int otherWithNumber(const GuildRecord* guild, const GuildMember* self) {
    for (int i = 0; i < GUILD_MEMBER_MAX; ++i) {
        const GuildMember& m = guild->members[i];
        if (&m != self && m.use && m.registSeq == self->registSeq) return 1;
    }
    return 0;
}

// A title read from another server: outside 0-31 it is reported and read as 31.
int checkedTitle(int guildId, int titleId) {
    if (titleId >= 0 && titleId < GUILD_TITLE_MAX) return titleId;
    CONSOLE_yellow("%s:%d \n\nGuildTitleIdError!! (guild=%d,title=%d) \n\n", __FILE__, __LINE__, guildId,
                   titleId);
    return GUILD_TITLE_NONE;
}

using RecvFn = void (*)(GuildRecord* guild, int guildId, const Fields& f, const char* value);

// An empty name or room name means unchanged, and each one present sends its own notice. The mark
// is written in either case, but without a name the update time and the log are left alone.
void recvInfo(GuildRecord* g, int, const Fields& f, const char*) {
    const bool name = !f.text(2).empty();
    const bool room = !f.text(3).empty();
    if (name) {
        f.name(2, g->guildName, sizeof g->guildName);
        GUILD_notifyMembers(g, GUILD_NOTICE_NAME, 0, nullptr);
    }
    if (room) {
        f.name(3, g->roomName, sizeof g->roomName);
        GUILD_notifyMembers(g, GUILD_NOTICE_ROOMNAME, 0, nullptr);
    }
    g->guildMark = f.num(4);
    if (!name && !room) return;
    g->lastUpdate = static_cast<int32_t>(NowTime.sec);
    char action[160];
    std::snprintf(action, sizeof action, "renameGuild %s %s", g->guildName, g->roomName);
    log(g->guildID, action);
}

// Field 2 is the title index, 3 its name and 4 its commition. An empty name deletes the title, and
// its commition is zeroed with it.
void recvTitleName(GuildRecord* g, int, const Fields& f, const char*) {
    if (f.text(2).empty()) return;
    const int title = f.num(2);
    if (title < 0 || title >= GUILD_TITLE_MAX) return;
    if (!f.text(3).empty()) {
        f.name(3, g->titleName[title], sizeof g->titleName[title]);
        g->commition[title] = f.num(4);
    } else {
        g->titleName[title][0] = 0;
        g->commition[title] = 0;
    }
    if (g->guildID != -1) GUILD_notifyAllMembers(g, GUILD_NOTICE_TITLE, title, nullptr);
    g->lastUpdate = static_cast<int32_t>(NowTime.sec);
    char action[160];
    std::snprintf(action, sizeof action, "newTitleCreate titleID = %d titleName = %s commition = %d", title,
                  g->titleName[title], g->commition[title]);
    log(g->guildID, action);
}

// Fields from 3 on are member blocks as memberPart wrote them. Their length depends on their
// flags, so the start of the next one comes from GUILD_parseMemberText rather than from a fixed
// step.
void recvUpdateAllMember(GuildRecord* g, int, const Fields& f, const char* value) {
    const int count = f.num(2);
    if (count < 1) return;
    int at = 3;
    for (int n = 0; n < count; ++n) {
        // A list claiming more blocks than it carries ends with its last block, not after billions of
        // empty ones.
        if (at + 2 > f.count()) return;
        // The key is cut to the size of the entry's field before the search, so the search and the
        // stored value use the same form.
        char cdkey[sizeof GuildMember{}.cdkey];
        kwelproto_strcpysafe(cdkey, sizeof cdkey, f.text(at).c_str());
        const int registNumber = f.num(at + 1);
        GuildMember* m = GUILD_findMember(g, cdkey, registNumber);
        if (!m) {
            m = GUILD_allocMemberSlot(g);
            if (!m) {
                CONSOLE_yellow("%s:%d Guild All Member Update Err!!(ID:%d) \n", __FILE__, __LINE__,
                               g->guildID);
                return;
            }
            kwelproto_strcpysafe(m->cdkey, sizeof m->cdkey, cdkey);
            m->registNumber = registNumber;
            // Has to be set before the member text is parsed, because the title check reports its
            // errors under the entry's guild id.
            m->guildId = g->guildID;
            ++g->memberCount;
        }
        at = GUILD_parseMemberText(m, value, at + 2);
        if (g->guildID != -1) GUILD_notifyAllMembers(g, GUILD_NOTICE_MEMBER, m->registSeq, nullptr);
    }
}

// A member already in the guild is reported and left as he is, so a repeated message neither takes
// a second entry nor raises the count.
void recvAddMember(GuildRecord* g, int, const Fields& f, const char* value) {
    const std::string& cdkey = f.text(2);
    const int registNumber = f.num(3);
    if (GUILD_findMember(g, cdkey.c_str(), registNumber)) {
        CONSOLE_yellow("%s:%d Guild Member Add Err!!(ID:%s,%d) \n", __FILE__, __LINE__, cdkey.c_str(),
                       registNumber);
        return;
    }
    GuildMember* m = freeEntry(g);
    if (!m) {
        CONSOLE_yellow("%s:%d Guild Member Add Err!!(ID:%d) \n", __FILE__, __LINE__, g->guildID);
        return;
    }
    *m = GuildMember{};
    // The wiped entry is claimed and identified first; the parser then fills in only the fields
    // whose flags are set.
    m->use = 1;
    kwelproto_strcpysafe(m->cdkey, sizeof m->cdkey, cdkey.c_str());
    m->registNumber = registNumber;
    m->guildId = g->guildID;
    ++g->memberCount;
    GUILD_parseMemberText(m, value, 4);
    if (homeServer(g)) {
        // The home server keeps member numbers unique: two servers may have numbered a member alike.
        const int arrived = m->registSeq;
        // Counts up to the first number no other used entry holds. With 4 and 5 taken, a member
        // arriving as 4 becomes 6.
        while (otherWithNumber(g, m)) {
            ++m->registSeq;
            m->memberNumber = m->registSeq;
        }
        if (m->registSeq != arrived) {
            // The first message gives the other servers the new number; they find the member by
            // cdkey and registNumber, not by number. The second resends in full the member who
            // already held the arrived number, so both end up distinct there too.
            GUILD_broadcastChange(g, GUILD_CHANGE_UPDATEMEMBER, m->registSeq, GUILD_MEMBER_NUMBER);
            GUILD_broadcastChange(g, GUILD_CHANGE_UPDATEMEMBER, arrived, GUILD_MEMBER_ALL);
        }
    }
    GUILD_notifyMemberChanged(g, m->registSeq, nullptr);
}

// The member is looked up by cdkey and registNumber because the update may change the member
// number itself. The notice afterwards uses the number as it stands after parsing.
void recvUpdateMember(GuildRecord* g, int, const Fields& f, const char* value) {
    const std::string& cdkey = f.text(2);
    const int registNumber = f.num(3);
    GuildMember* m = GUILD_findMember(g, cdkey.c_str(), registNumber);
    if (!m) {
        CONSOLE_yellow("%s:%d Guild Member Update Err!!(ID:%d,CDKey:%s,RegNo:%d) \n", __FILE__, __LINE__,
                       g->guildID, cdkey.c_str(), registNumber);
        return;
    }
    // A member already marked as gone is waiting for his delete message. A late update must not
    // overwrite that title, or the delete would lower the member count a second time.
    if (m->guildTitleId == GUILD_TITLE_GOTOUT) {
        CONSOLE_yellow("%s:%d GuildMember UpdateErr!!(got out!,ID:%d,%d) \n", __FILE__, __LINE__, g->guildID,
                       m->registSeq);
        return;
    }
    GUILD_parseMemberText(m, value, 4);
    GUILD_notifyMemberChanged(g, m->registSeq, nullptr);
}

// The member leaves on this server: what delGuildMember does, without the system mail.
void leaveHere(GuildRecord* g, GuildMember* m, Chara* chara) {
    // Kept aside because the entry is wiped before this function ends. The address book also needs
    // the entry's contents, so it is served before the wipe.
    const int number = m->registSeq;
    m->guildId = -1;
    GUILD_log(chara, "delGuildMember");
    // Tells the servers that only marked the member as gone to free his entry now.
    GUILD_broadcastChange(g, GUILD_CHANGE_DELETEMEMBER, number, 0);
    const int fd = CONNECT_getFdFromChar(chara);
    if (fd >= 0 && ConnectTable[fd].loginState == LOGIN_IN_WORLD) ADDRESSBOOK_publishEntry(m);
    --g->memberCount;
    GUILD_clearCharGuild(chara);
    *m = GuildMember{};
    // Tested after the count was lowered: a guild going from five members to four gets its
    // write-off started here, unless it is already dissolving.
    if (g->memberCount <= 4 && g->state != GUILD_STATE_DISSOLVING) {
        if (CharaPlayerExt* ext = CHAR_getPlayerExt(chara)) ext->pendingGuildNpc = nullptr;
        writeOffGuildStart(chara, g->guildID);
    }
}

// First step of a removal. The server the member is on takes him out completely through leaveHere,
// which sends the delete message. The others mark the entry and keep it until that message comes.
// A second message for a marked member changes nothing.
void recvGetOutMember(GuildRecord* g, int, const Fields& f, const char*) {
    const int number = f.num(2);
    GuildMember* m = GUILD_getMemberByNumber(g->guildID, number);
    if (!m) {
        CONSOLE_yellow("%s:%d Guild Member Get Out Err!!(ID:%d,%d) \n", __FILE__, __LINE__, g->guildID,
                       number);
        return;
    }
    if (m->guildTitleId == GUILD_TITLE_GOTOUT) return;
    // Sent while the entry still exists, before either branch below changes it.
    GUILD_notifyMembers(g, GUILD_NOTICE_REMOVED, number, nullptr);
    if (m->serverNumber == SetupConfig.servernumber) {
        Chara* chara = ADDRESSBOOK_getCharPointer(m->cdkey, m->registNumber);
        if (!CHAR_CheckCharPointer(chara)) return;
        leaveHere(g, m, chara);
        return;
    }
    m->guildId = -1;
    m->guildTitleId = GUILD_TITLE_GOTOUT;
    // The count is lowered at the marking, and recvDeleteMember therefore leaves it alone for such
    // an entry.
    --g->memberCount;
}

// Second step of a removal, and also complete on its own. From ten members, a marking followed by
// this gives nine, and this alone gives nine as well, because the count drops only for an entry
// not yet marked.
void recvDeleteMember(GuildRecord* g, int, const Fields& f, const char*) {
    const int number = f.num(2);
    GuildMember* m = GUILD_getMemberByNumber(g->guildID, number);
    if (!m) {
        CONSOLE_yellow("%s:%d Guild Member Delete Err!!(ID:%d,%d) \n", __FILE__, __LINE__, g->guildID,
                       number);
        return;
    }
    if (m->guildTitleId != GUILD_TITLE_GOTOUT) {
        --g->memberCount;
        m->guildId = -1;
    }
    GUILD_notifyMembers(g, GUILD_NOTICE_REMOVED, number, nullptr);
    *m = GuildMember{};
}

// The one handler that runs with a null guild; one already known is left untouched. The payload
// carries no members, only the guild's own data, and the rest is set to starting values. The id is
// filled in before the record is linked.
void recvOrganization(GuildRecord* known, int guildId, const Fields& f, const char*) {
    if (known) return;
    GuildRecord* g = GUILD_allocGuild();
    if (!g) {
        CONSOLE_yellow("%s:%d Guild Create Err!!(from another server) \n", __FILE__, __LINE__);
        return;
    }
    g->guildID = guildId;
    kwelproto_strcpysafe(g->CdKey, sizeof g->CdKey, f.text(2).c_str());
    g->RegistNumber = f.num(3);
    g->serverNumber = f.num(4);
    g->createTime = f.num(5);
    g->guildMark = f.num(6);
    g->brief[0] = 0;
    g->floorID = -1;
    g->state = GUILD_STATE_ACTIVE;
    g->lastAccess = 0;
    GUILD_setDefaultTitles(g);
    GUILD_linkGuild(g);
}

void recvDissolution(GuildRecord* g, int, const Fields&, const char*) {
    // From here on GUILD_recvBroadcast turns away further changes for this guild, and
    // GUILD_broadcastChange sends nothing for it but the dissolution.
    g->state = GUILD_STATE_DISSOLVING;
    GUILD_notifyMembers(g, GUILD_NOTICE_DISSOLVED, 0, nullptr);
    for (int i = 0; i < GUILD_MEMBER_MAX; ++i) {
        GuildMember& m = g->members[i];
        // Members who were offline learn of it at their next login.
        if (!m.use || m.serverNumber <= 0) continue;
        // Only a character on this server has guild data here to clear, but the entry is freed for
        // members online elsewhere too.
        if (m.serverNumber == SetupConfig.servernumber) {
            Chara* chara = ADDRESSBOOK_getCharPointer(m.cdkey, m.registNumber);
            if (chara) GUILD_clearCharGuild(chara);
        }
        m = GuildMember{};
    }
}

// The home server looks for the monster that holds the room, and the first match wins. Other
// servers go by position, room 3 being monsters[2], so a monster they do not know yet finds its
// place as well.
void recvUpdateMonster(GuildRecord* g, int, const Fields& f, const char*) {
    const int roomId = f.num(2);
    GuildMonsterRecord* monster = nullptr;
    if (homeServer(g)) {
        for (GuildMonsterRecord& m : g->monsters)
            if (m.roomID == roomId && !monster) monster = &m;
    } else if (roomId >= 1 && roomId <= GUILD_MONSTER_MAX) {
        monster = &g->monsters[roomId - 1];
    }
    if (!monster) {
        CONSOLE_yellow("%s:%d Guild Monster Room ID Err!!(from another server, id=%d) \n", __FILE__, __LINE__,
                       roomId);
        return;
    }
    const int flags = f.num(3);
    int at = 4;
    // Moves on only when a flag's field is really read, so the tests below must stay in the order
    // GUILD_makeMonsterText writes.
    auto next = [&]() { return f.num(at++); };
    if (flags & GUILD_MONSTER_USE) monster->isUse = next();
    if (flags & GUILD_MONSTER_ROOM) monster->roomID = next();
    if (flags & GUILD_MONSTER_NAME) f.name(at++, monster->monsterName, sizeof monster->monsterName);
    if (flags & GUILD_MONSTER_ID) monster->monsterID = next();
    if (flags & GUILD_MONSTER_ENEMY) monster->enemyNo = next();
    if (flags & GUILD_MONSTER_METAMORPH) monster->metamorph = next();
    if (flags & GUILD_MONSTER_INTAKE) monster->maxIntake = next();
    if (flags & GUILD_MONSTER_ELEMENTS)
        for (int& e : monster->elements) e = next();
    if (flags & GUILD_MONSTER_SLOT) monster->slotIndex = next();
    // This flag has no field of its own. It zeroes the closeness to this room's monster for the
    // members whose characters are found here; room 1 uses the first closeness slot, hence the
    // minus one.
    if ((flags & GUILD_MONSTER_RESET_CLOSENESS) && roomId >= 1 && roomId <= GUILD_MONSTER_MAX) {
        for (int number = 0; number < GUILD_MEMBER_MAX; ++number) {
            GuildMember* m = GUILD_getMemberByNumber(g->guildID, number);
            Chara* chara = m ? ADDRESSBOOK_getCharPointer(m->cdkey, m->registNumber) : nullptr;
            CharaPlayerAux* aux = chara ? CHAR_getPlayerAux(chara) : nullptr;
            if (aux) aux->data[CHAR_AUX_CLOSENESS + roomId - 1] = 0;
        }
    }
    GUILD_notifyMembers(g, GUILD_NOTICE_MONSTER, 0, nullptr);
}

// Fields 2 and 3 name the guild's master. Two member blocks of four fields follow, the old
// master's at 4 and the new one's at 8, each with a title only.
void recvReplaceMaster(GuildRecord* g, int, const Fields& f, const char* value) {
    kwelproto_strcpysafe(g->CdKey, sizeof g->CdKey, f.text(2).c_str());
    g->RegistNumber = f.num(3);
    for (int block = 0; block < 2; ++block) {
        const int at = 4 + block * 4;
        const std::string& cdkey = f.text(at);
        const int registNumber = f.num(at + 1);
        GuildMember* m = GUILD_findMember(g, cdkey.c_str(), registNumber);
        if (!m) {
            CONSOLE_yellow("%s:%d Guild Master Replace Err!!(No:%d,CDKey:%s,RegNo:%d) \n", __FILE__, __LINE__,
                           block, cdkey.c_str(), registNumber);
            return;
        }
        GUILD_parseMemberText(m, value, at + 2);
        GUILD_notifyMemberChanged(g, m->registSeq, nullptr);
    }
}

// Ties the kind part of a key name to its handler. forUnknownGuild lets a handler run without a
// guild record; the others may count on a guild that is not null.
struct RecvKind {
    const char* name;
    RecvFn apply;
    bool forUnknownGuild;
};
constexpr RecvKind kKinds[] = {
    {"GuildInfo", recvInfo, false},
    {"GuildTitleName", recvTitleName, false},
    {"GuildUpdateAllMember", recvUpdateAllMember, false},
    {"GuildAddMember", recvAddMember, false},
    {"GuildUpdateMember", recvUpdateMember, false},
    {"GuildGetOutMember", recvGetOutMember, false},
    {"GuildDeleteMember", recvDeleteMember, false},
    {"GuildOrganization", recvOrganization, true},
    {"GuildDessolution", recvDissolution, false},
    {"GuildUpdateMonster", recvUpdateMonster, false},
    {"GuildReplaceMaster", recvReplaceMaster, false},
};

}  // namespace

// Takes the whole payload and the field number where the flags stand, and returns the number of
// the first field behind the block. With the number and title flags at index 5, the number is read
// from 6, the title from 7, and 8 is returned. Fields without a flag keep their old value in the
// entry. A null entry or text reads nothing and skips just the flags.
int GUILD_parseMemberText(GuildMember* entry, const char* text, int index) {
    if (!entry || !text) return index + 1;
    const Fields f(text);
    const int flags = f.num(index);
    int at = index + 1;
    if (flags & GUILD_MEMBER_NAME) f.name(at++, entry->charName, sizeof entry->charName);
    if (flags & GUILD_MEMBER_OWNTITLE) f.name(at++, entry->ownTitle, sizeof entry->ownTitle);
    if (flags & GUILD_MEMBER_NUMBER) {
        entry->registSeq = f.num(at++);
        // Both fields hold the same member number and have to change together; the title and its
        // copy below are kept the same way.
        entry->memberNumber = entry->registSeq;
    }
    if (flags & GUILD_MEMBER_TITLE) {
        entry->guildTitleId = checkedTitle(entry->guildId, f.num(at++));
        entry->memberTitle = entry->guildTitleId;
    }
    if (flags & GUILD_MEMBER_LEVEL) entry->level = f.num(at++);
    if (flags & GUILD_MEMBER_SERVER) entry->serverNumber = f.num(at++);
    if (flags & GUILD_MEMBER_IMAGE) entry->graphicNo = f.num(at++);
    return at;
}

void GUILD_recvBroadcast(const char* keyName, int keyNumber, const char* value) {
    if (!keyName || !value) return;
    const int guildId = keyNumber % GUILD_LINK_SERVER_FACTOR;
    char kind[kKindNameSize];
    size_t n = 0;
    // Copies up to the first '_', so GuildUpdateMember_12 gives GuildUpdateMember. The number
    // behind it is not used here, as the handlers read theirs from the payload. A longer name is
    // cut to leave room for the closing zero.
    while (keyName[n] && keyName[n] != '_' && n + 1 < sizeof kind) {
        kind[n] = keyName[n];
        ++n;
    }
    kind[n] = 0;

    const RecvKind* k = nullptr;
    for (const RecvKind& r : kKinds)
        if (std::strcmp(r.name, kind) == 0) k = &r;

    GuildRecord* guild = GUILD_getGuild(guildId);
    // Comes before the kind is looked at, so even a repeated dissolution stops here.
    if (guild && guild->state == GUILD_STATE_DISSOLVING) {
        CONSOLE_yellow("%s:%d receive Dessoluted Guild Data!(ID:%d) \n", __FILE__, __LINE__, guildId);
        return;
    }
    // Without a record only the organization kind may go on. The id is tested because the
    // remainder of a negative key number is negative.
    if (!guild && !(k && k->forUnknownGuild && guildId >= 0)) {
        CONSOLE_yellow("%s:%d receive Guild ID Err!(id:%d) \n", __FILE__, __LINE__, guildId);
        return;
    }
    // A kind not in the table is dropped without a message when the guild is known. A known guild
    // without its member table is passed over too, since the handlers walk that table.
    if (!k || (guild && !guild->members)) return;
    std::string text = value;
    UTIL_unescapeField(text.data());
    // Unescaping shortens the text in place but leaves the string's size as it was, so the size is
    // brought back to the closing zero.
    text.resize(std::strlen(text.c_str()));
    // Handlers get both the split fields and the plain text, because GUILD_parseMemberText splits
    // the text again by itself.
    k->apply(guild, guildId, Fields(text.c_str()), text.c_str());
}
