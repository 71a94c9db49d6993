// The game masters' guild commands: the summary, founding, dissolving, the member list, joining and
// leaving, the titles of a guild, title assignment, the master change, expulsion and renaming. They
// hand the guild's own operations what the game master typed; a refusal is the operation's.

#include <cstddef>
#include <cstring>

#include "char/char_base.h"
#include "char/char_db_job.h"
#include "char/char_services.h"
#include "char/chat_magic.h"
#include "char/chat_reply.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/util.h"
#include "db/db_services.h"
#include "guild/guild_services.h"

namespace {

constexpr int kWhite = 0;
constexpr int kYellow = 4;

constexpr int kMsgNoGuildName = 1842;   // "请输入家族名称。"
constexpr int kMsgNoRoomName = 1843;    // "请输入家族会馆名称。"
constexpr int kMsgMissingField = 1844;  // "参数不足。"
constexpr int kMsgNotInGuild = 1845;    // "你不属于任何家族。"
constexpr int kMsgNoTitleName = 1846;   // "请输入称号名称。"
constexpr int kMsgNoCommission = 1847;  // "请输入称号权限。"
constexpr int kMsgMemberLine = 2218;    // "%s 等级:%d 称号:%d 成员编号:%d"

constexpr size_t kNameField = 256;               // the founding names: the operation keeps 31 bytes of each
constexpr size_t kIdField = 16;                  // the guild id of addGuildMember
constexpr size_t kTitleIdField = 32;             // the guild id of getGuildTitleList
constexpr size_t kShortField = GUILD_NAME_SIZE;  // title, guild and room names
constexpr size_t kNumberWord = 32;               // the member number of changeMaster and getOutYou
constexpr int kAllTitles = -1;

bool hasText(const char* args) {
    return args && args[0];
}

// The guild id kept with the game master's character, -1 for none.
int ownGuildId(const Chara* gm) {
    const CharaPlayerAux* aux = CHAR_getPlayerAux(gm);
    return aux ? aux->data[CHAR_AUX_GUILDID] : -1;
}

// The guild id the argument text names, or the game master's own for no text.
int guildIdOrOwn(Chara* gm, const char* args) {
    return hasText(args) ? CHATREPLY_intField(args, 1) : ownGuildId(gm);
}

// Field n into dst; false when the text has no such field. A field too long for dst is cut without
// splitting a double-byte character, and the cut is reported on the console.
bool textField(const char* args, int n, char* dst, size_t size) {
    return UTIL_GETFIELD(args ? args : "", " ", n, dst, size) != 0;
}

// The member number of changeMaster and getOutYou: the word before the first blank, at most 31 bytes.
int memberNumberWord(const char* args) {
    const char* text = args ? args : "";
    const char* blank = std::strchr(text, ' ');
    const size_t length = blank ? static_cast<size_t>(blank - text) : std::strlen(text);
    char word[kNumberWord] = "";
    if (length >= sizeof word) {
        UTIL_strncpyDbcs(word, text, sizeof word, 1);
        CONSOLE_yellow("%s:%d Error %s:%d\n", __FILE__, __LINE__, __FILE__, __LINE__);
    } else {
        std::memcpy(word, text, length);
        word[length] = '\0';
    }
    return UTIL_atoiClamped(word);
}

void queueGuildInfo(Chara* gm, int guildId) {
    auto* query = static_cast<GuildInfoQuery*>(MYALLOC(static_cast<int>(sizeof(GuildInfoQuery))));
    if (!query) return;
    query->guildID = guildId;
    DbJob request{};
    request.command = DBCMD_GUILD_FORWARD;
    CHAR_setDbJobAsker(request, gm);
    request.payload2 = query;
    STRCPYSAFE(request.cdkey, sizeof request.cdkey, CHAR_getChar(gm, CHAR_CDKEY));
    if (DB_addQue(&request, 1) < 0) MyFree(query, __FILE__, __LINE__);
}

}  // namespace

void CHAR_CHAT_DEBUG_getGuild(Chara* gm, const char* args) {
    // The completion looks the guild up: an id that no guild has, -1 included, gets no summary.
    queueGuildInfo(gm, guildIdOrOwn(gm, args));
}

void CHAR_CHAT_DEBUG_createGuild(Chara* gm, const char* args) {
    char guildName[kNameField] = "", roomName[kNameField] = "";
    if (!textField(args, 1, guildName, sizeof guildName) || !guildName[0]) {
        CHATREPLY_sayStored(gm, kMsgNoGuildName, kYellow);
        return;
    }
    if (!textField(args, 2, roomName, sizeof roomName) || !roomName[0]) {
        CHATREPLY_sayStored(gm, kMsgNoRoomName, kYellow);
        return;
    }
    GUILD_createGuild(gm, guildName, roomName);
}

void CHAR_CHAT_DEBUG_delGuild(Chara* gm, const char* args) {
    writeOffGuildStart(gm, guildIdOrOwn(gm, args));
}

void CHAR_CHAT_DEBUG_getGuildMemberList(Chara* gm, const char* args) {
    GuildRecord* guild = GUILD_getGuild(guildIdOrOwn(gm, args));
    if (!guild || !guild->members) return;
    for (int i = 0; i < GUILD_MEMBER_MAX; ++i) {
        const GuildMember& m = guild->members[i];
        if (!m.use) continue;
        CHATREPLY_sayMessage(gm, kWhite, kMsgMemberLine, m.charName, m.level, m.guildTitleId, m.registSeq);
    }
}

void CHAR_CHAT_DEBUG_addGuildMember(Chara* gm, const char* args) {
    char id[kIdField] = "";
    if (!textField(args, 1, id, sizeof id) || !id[0]) {
        CHATREPLY_sayStored(gm, kMsgMissingField, kYellow);
        return;
    }
    const int guildId = UTIL_atoiClamped(id);
    // A guild still waiting for its database row is freed when the row is refused: a member joined
    // before then would keep a pointer to the freed record.
    const GuildRecord* guild = GUILD_getGuild(guildId);
    if (guild && guild->state == GUILD_STATE_CREATED) return;
    // No inviter: the game master joins as a founder does, with the founder's refusals.
    GUILD_joinMember(gm, nullptr, guildId);
}

void CHAR_CHAT_DEBUG_delGuildMember(Chara* gm, const char* args) {
    Chara* who = gm;
    if (hasText(args)) {
        const int index = CHATREPLY_intField(args, 1);
        who = index >= 0 && index < CHAR_charaNum ? CHAR_getCharPointer(index) : nullptr;
    }
    if (!CHATREPLY_liveChara(who)) return;
    delGuildMember(who);
}

void CHAR_CHAT_DEBUG_getGuildTitleList(Chara* gm, const char* args) {
    int guildId = ownGuildId(gm);
    if (hasText(args)) {
        char id[kTitleIdField] = "";
        if (!textField(args, 1, id, sizeof id) || !id[0]) {
            CHATREPLY_sayStored(gm, kMsgMissingField, kYellow);
            return;
        }
        guildId = UTIL_atoiClamped(id);
    } else if (guildId == -1) {
        CHATREPLY_sayStored(gm, kMsgNotInGuild, kYellow);
        return;
    }
    GUILD_sendTitleList(gm, guildId);
}

void CHAR_CHAT_DEBUG_addGuildTitle(Chara* gm, const char* args) {
    if (!hasText(args)) {
        CHATREPLY_sayStored(gm, kMsgMissingField, kYellow);
        return;
    }
    char id[kShortField] = "", name[kShortField] = "";
    // Each field that is not there has its own answer, in field order.
    if (!textField(args, 1, id, sizeof id) || !id[0]) {
        CHATREPLY_sayStored(gm, kMsgMissingField, kWhite);
        return;
    }
    if (!textField(args, 2, name, sizeof name)) {
        CHATREPLY_sayStored(gm, kMsgNoTitleName, kWhite);
        return;
    }
    bool present = false;
    const int commission = CHATREPLY_intField(args, 3, &present);
    if (!present) {
        CHATREPLY_sayStored(gm, kMsgNoCommission, kWhite);
        return;
    }
    const int number = CHATREPLY_intField(args, 4, &present);
    if (!present) {
        CHATREPLY_sayStored(gm, kMsgMissingField, kWhite);
        return;
    }
    // A number outside 0-31 names no title slot: the operation refuses it.
    setGuildTitle(gm, UTIL_atoiClamped(id), name, commission, number);
}

void CHAR_CHAT_DEBUG_delGuildTitle(Chara* gm, const char* args) {
    int guildId = ownGuildId(gm), number = kAllTitles;
    if (hasText(args)) {
        char id[kShortField] = "";
        if (!textField(args, 1, id, sizeof id) || !id[0]) {
            CHATREPLY_sayStored(gm, kMsgMissingField, kWhite);
            return;
        }
        guildId = UTIL_atoiClamped(id);
        bool present = false;
        const int given = CHATREPLY_intField(args, 2, &present);
        if (present) number = given;
    }
    GUILD_delGuildTitle(gm, guildId, number);
}

void CHAR_CHAT_DEBUG_allocationTitle(Chara* gm, const char* args) {
    const int guildId = GUILD_charGuild(gm) ? ownGuildId(gm) : -1;
    if (guildId == -1) return;
    // One number stands for both: the reader gives a missing field the last one's text.
    const int title = CHATREPLY_intField(args, 1);
    const int memberNumber = CHATREPLY_intField(args, 2);
    // A negative title would mark the member as gone without the member count knowing.
    if (title < 0) return;
    GUILD_setMemberTitleByNumber(guildId, memberNumber, title);
}

void CHAR_CHAT_DEBUG_changeMaster(Chara* gm, const char* args) {
    const int memberNumber = memberNumberWord(args);
    if (!GUILD_charGuild(gm)) return;
    changeMasterToIndex(gm, memberNumber);
}

void CHAR_CHAT_DEBUG_getOutYou(Chara* gm, const char* args) {
    const int memberNumber = memberNumberWord(args);
    GuildRecord* guild = GUILD_charGuild(gm);
    if (!guild) return;
    delGuldMember(gm, guild->guildID, memberNumber);
}

void CHAR_CHAT_DEBUG_changeGuildName(Chara* gm, const char* args) {
    if (!GUILD_charGuild(gm)) return;
    char guildName[kShortField] = "", roomName[kShortField] = "";
    // One word names both: the reader leaves the last field's text for a missing one.
    textField(args, 1, guildName, sizeof guildName);
    textField(args, 2, roomName, sizeof roomName);
    renameGuild(gm, guildName, roomName);
}
