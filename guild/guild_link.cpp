// Sending a guild change to the other game servers: the member and monster texts, the payload of
// each change kind, its db_guild key, and the two companion messages that store and announce it.

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "char/keshsv_proto.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/util.h"
#include "guild/guild_link.h"
#include "net/connect.h"
#include "net/kwel_codec.h"

namespace {

// Turns one change of a guild into text and hands it to the companion server in two messages.
// GUILD_broadcastChange picks a payload builder from kPayloads by change number; the builder
// appends its '|' separated fields behind lastAccess, or returns false to stop the sending.
// Builders for members and monsters use GUILD_makeMemberText and GUILD_makeMonsterText, which
// write a flag number and then the fields those flags select. The result is stored under a
// db_guild key and then announced under the same name and number. The field order is a contract
// with the handlers in guild_link_recv.cpp.
constexpr int kKeySize = 256;
constexpr int kPayloadSize = 2048;
constexpr int kUpdateAllMax = 5;  // blocks one GuildUpdateAllMember may carry

// The member and monster texts share this buffer: each is copied into its payload at once.
char TextBuffer[512];

// A null text gives an empty field. Names end up escaped twice, here and again with the whole
// payload in GUILD_broadcastChange. The receiver undoes the outer layer, splits at '|' and only
// then undoes this one, so a name is still in escaped form while the fields are split.
std::string escaped(const char* text) {
    char buf[GUILD_NAME_SIZE * 2 + 8];
    UTIL_escapeField(text ? text : "", buf, sizeof buf);
    return buf;
}

void appendInt(std::string& out, int value) {
    out += '|';
    out += std::to_string(value);
}

GuildMonsterRecord* monsterOfRoom(GuildRecord* guild, int roomId) {
    for (GuildMonsterRecord& m : guild->monsters)
        if (m.roomID == roomId) return &m;
    return nullptr;
}

// The used entry with the member number, or a console line.
const GuildMember* entryOrWarn(GuildRecord* guild, int memberNumber) {
    const GuildMember* m = GUILD_getMemberByNumber(guild->guildID, memberNumber);
    if (!m) {
        CONSOLE_yellow("%s:%d Err!!(addressbook not found) \n", __FILE__, __LINE__);
    }
    return m;
}

// One member block: cdkey|registNumber|flags|fields. The first two identify the member at the
// receiver, so a block can also carry a changed member number.
std::string memberPart(const GuildMember* m, int flags) {
    std::string out = m->cdkey;
    appendInt(out, m->registNumber);
    out += '|';
    out += GUILD_makeMemberText(m, flags);
    return out;
}

// The payload after lastAccess; false when nothing may be sent.
using PayloadFn = bool (*)(GuildRecord* guild, int number, int flags, std::string& out);

// lastAccess is field 1 of the payload, so these land in fields 2 to 6, where recvOrganization
// reads them.
bool organizationPayload(GuildRecord* g, int, int, std::string& out) {
    out += '|';
    out += g->CdKey;
    appendInt(out, g->RegistNumber);
    appendInt(out, g->serverNumber);
    appendInt(out, g->createTime);
    appendInt(out, g->guildMark);
    return true;
}

bool dissolutionPayload(GuildRecord*, int, int, std::string&) {
    return true;
}

bool infoPayload(GuildRecord* g, int, int, std::string& out) {
    out += '|' + escaped(g->guildName) + '|' + escaped(g->roomName);
    appendInt(out, g->guildMark);
    return true;
}

bool titlePayload(GuildRecord* g, int title, int, std::string& out) {
    if (title < 0 || title >= GUILD_TITLE_MAX) return false;
    appendInt(out, title);
    out += '|' + escaped(g->titleName[title]);
    appendInt(out, g->commition[title]);
    return true;
}

// The count has to stand before the blocks but is known only after the loop, so the blocks are
// gathered apart. Each block ends with its own '|', which leaves one empty field behind the last.
bool allMembersPayload(GuildRecord* g, int, int, std::string& out) {
    std::string blocks;
    int count = 0;
    for (int i = 0; i < GUILD_MEMBER_MAX; ++i) {
        const GuildMember& m = g->members[i];
        if (!m.use) continue;
        // A larger guild is learnt from the database at the other servers' next start.
        if (++count > kUpdateAllMax) return false;
        blocks += memberPart(&m, GUILD_MEMBER_ALL) + '|';
    }
    appendInt(out, count);
    out += '|' + blocks;
    return true;
}

bool addMemberPayload(GuildRecord* g, int number, int, std::string& out) {
    const GuildMember* m = entryOrWarn(g, number);
    if (!m) return false;
    out += '|' + memberPart(m, GUILD_MEMBER_ALL);
    return true;
}

bool updateMemberPayload(GuildRecord* g, int number, int flags, std::string& out) {
    const GuildMember* m = entryOrWarn(g, number);
    if (!m) return false;
    out += '|' + memberPart(m, flags);
    return true;
}

bool memberNumberPayload(GuildRecord*, int number, int, std::string& out) {
    appendInt(out, number);
    return true;
}

bool monsterPayload(GuildRecord* g, int roomId, int flags, std::string& out) {
    const GuildMonsterRecord* m = monsterOfRoom(g, roomId);
    if (!m) {
        CONSOLE_yellow("%s:%d GuildMonster Not Found!!(id=%d) \n", __FILE__, __LINE__, roomId);
        return false;
    }
    appendInt(out, roomId);
    out += '|';
    out += GUILD_makeMonsterText(m, flags);
    return true;
}

// For this kind the two numeric arguments are both member numbers: the old master's and, in the
// place of the flags, the new master's.
bool replaceMasterPayload(GuildRecord* g, int oldNumber, int newNumber, std::string& out) {
    const GuildMember* oldMaster = entryOrWarn(g, oldNumber);
    const GuildMember* newMaster = oldMaster ? entryOrWarn(g, newNumber) : nullptr;
    if (!oldMaster || !newMaster) return false;
    out += '|';
    out += g->CdKey;
    appendInt(out, g->RegistNumber);
    // With the title flag alone a block is four fields long (cdkey, registNumber, flags, title).
    // The receiver counts on that and looks for the second block at field 8.
    out += '|' + memberPart(oldMaster, GUILD_MEMBER_TITLE);
    out += '|' + memberPart(newMaster, GUILD_MEMBER_TITLE);
    return true;
}

// By change number; every number outside 1-12 sends GuildOrganization.
constexpr PayloadFn kPayloads[] = {
    organizationPayload, dissolutionPayload, infoPayload,          infoPayload,         infoPayload,
    titlePayload,        allMembersPayload,  addMemberPayload,     updateMemberPayload, memberNumberPayload,
    memberNumberPayload, monsterPayload,     replaceMasterPayload,
};
// Both tables are indexed by the same change number, so a kind added to one of them has to be
// added to the other at the same position.
static_assert(sizeof kPayloads / sizeof kPayloads[0] ==
              sizeof GUILD_changeNames / sizeof GUILD_changeNames[0]);

int changeIndex(int kind) {
    return kind >= 1 && kind <= GUILD_CHANGE_REPLACEMASTER ? kind : GUILD_CHANGE_ORGANIZATION;
}

// With the embedded store no connection is needed; otherwise the link needs both an open
// descriptor and a finished connect.
bool companionUp() {
    return GameRules.embeddedkeshsv != 0 || (KeshLinkFd >= 0 && KeshConnected);
}

}  // namespace

// Guild 57 on server 3 becomes 3000057, and the receiver gets 57 back as the remainder of 1000000.
// The sum is made in 64 bits so that a large server number meets the upper limit instead of
// overflowing an int.
int GUILD_linkNumber(int guildId) {
    const int64_t n = int64_t{guildId} + int64_t{SetupConfig.servernumber} * GUILD_LINK_SERVER_FACTOR;
    return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
}

// The fields follow the flag number in the order of the tests below, which GUILD_parseMemberText
// repeats; a new flag needs the same place in both. A null entry gives the flag number alone. The
// result lies in TextBuffer and lasts only until the next member or monster text is made.
const char* GUILD_makeMemberText(const GuildMember* entry, int flags) {
    std::string out = std::to_string(flags);
    if (entry) {
        if (flags & GUILD_MEMBER_NAME) out += '|' + escaped(entry->charName);
        if (flags & GUILD_MEMBER_OWNTITLE) out += '|' + escaped(entry->ownTitle);
        if (flags & GUILD_MEMBER_NUMBER) appendInt(out, entry->registSeq);
        if (flags & GUILD_MEMBER_TITLE) appendInt(out, entry->guildTitleId);
        if (flags & GUILD_MEMBER_LEVEL) appendInt(out, entry->level);
        if (flags & GUILD_MEMBER_SERVER) appendInt(out, entry->serverNumber);
        if (flags & GUILD_MEMBER_IMAGE) appendInt(out, entry->graphicNo);
    }
    kwelproto_strcpysafe(TextBuffer, sizeof TextBuffer, out.c_str());
    return TextBuffer;
}

// Has the same form and shares the same buffer as the member text. recvUpdateMonster reads the
// fields in this order, with the elements as one field per array entry.
const char* GUILD_makeMonsterText(const GuildMonsterRecord* monster, int flags) {
    std::string out = std::to_string(flags);
    if (monster) {
        if (flags & GUILD_MONSTER_USE) appendInt(out, monster->isUse);
        if (flags & GUILD_MONSTER_ROOM) appendInt(out, monster->roomID);
        if (flags & GUILD_MONSTER_NAME) out += '|' + escaped(monster->monsterName);
        if (flags & GUILD_MONSTER_ID) appendInt(out, monster->monsterID);
        if (flags & GUILD_MONSTER_ENEMY) appendInt(out, monster->enemyNo);
        if (flags & GUILD_MONSTER_METAMORPH) appendInt(out, monster->metamorph);
        if (flags & GUILD_MONSTER_INTAKE) appendInt(out, monster->maxIntake);
        if (flags & GUILD_MONSTER_ELEMENTS)
            for (int e : monster->elements) appendInt(out, e);
        if (flags & GUILD_MONSTER_SLOT) appendInt(out, monster->slotIndex);
    }
    kwelproto_strcpysafe(TextBuffer, sizeof TextBuffer, out.c_str());
    return TextBuffer;
}

// What number and flags mean depends on the kind: a title index, a member number or a room id,
// with flags read only by some of the builders.
void GUILD_broadcastChange(GuildRecord* guild, int kind, int number, int flags) {
    if (!guild || guild->guildID == -1 || !guild->members) return;
    const int index = changeIndex(kind);
    // Once a guild is dissolving, only the dissolution itself may still go out.
    if (guild->state == GUILD_STATE_DISSOLVING && index != GUILD_CHANGE_DISSOLUTION) {
        CONSOLE_yellow("%s:%d Guild(%d) is already Dessolution!\n", __FILE__, __LINE__, guild->guildID);
        return;
    }
    std::string payload = std::to_string(guild->lastAccess);
    if (!kPayloads[index](guild, number, flags, payload)) return;
    // A change made while the companion is away is lost: the other servers read the database at start.
    if (!companionUp()) return;

    char name[kKeySize];
    // For member 12 of guild 57 on server 3 an update is named GuildUpdateMember_12 and its key is
    // GuildUpdateMember_12#3000057. The receiver cuts the name at the '_' to find the kind.
    std::snprintf(name, sizeof name, "%s_%d", GUILD_changeNames[index], number);
    const int linkNumber = GUILD_linkNumber(guild->guildID);
    char key[kKeySize], escapedKey[kKeySize], escapedPayload[kPayloadSize];
    std::snprintf(key, sizeof key, "%s#%d", name, linkNumber);
    UTIL_escapeField(key, escapedKey, sizeof escapedKey);
    UTIL_escapeField(payload.c_str(), escapedPayload, sizeof escapedPayload);
    keshsvproto_DBUpdateEntryString_send(KeshLinkFd, "db_guild", escapedKey, escapedPayload, 0);
    // The announcement carries the name and number but not the payload, so the entry is sent ahead
    // of it.
    keshsvproto_Broadcast_send(KeshLinkFd, name, linkNumber, "guild", 1);
}
