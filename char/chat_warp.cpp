// The game masters' movement commands: their own warps, the warps of other players, the lists of
// the warp and other NPC characters of their floor, the follow command, one cell's object image and
// the party requests.

#include "char/chat_warp.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "char/char_base.h"
#include "char/char_follow.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "char/char_slots.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "char/char_warp.h"
#include "char/chat_magic.h"
#include "char/chat_reply.h"
#include "core/translate.h"
#include "core/util.h"
#include "lua/lua_typed_events.h"
#include "lua/npc_lua.h"
#include "map/map_data.h"
#include "map/map_floor.h"
#include "map/map_object.h"

namespace {

// Turns a game master's chat text into warps, floor lists, follow links and party calls.
// Self-warps read whitespace-separated words and test the destination before moving; the four
// commands that move somebody else share one worker, which finds the target by name on the facing
// cell or by account id among the players on the map. The two floor lists share one scan and
// differ in the kind test they pass. Following is a toggle that keeps a pointer on both
// characters, so both sides must be cleared together.
constexpr int kWhite = 0;
constexpr int kYellow = 4;

// The texts with %s must go through a formatting sender together with a name or account; the
// others are sent as stored.
constexpr int kMsgBadPosition = 580;        // "坐标不正确。"
constexpr int kMsgNotInFront = 1776;        // "面前没有叫 %s 的角色。"
constexpr int kMsgNoSuchAccount = 1831;     // "找不到帐号为 %s 的玩家。"
constexpr int kMsgNotPlayer = 1832;         // "%s 不是玩家。"
constexpr int kMsgUsagePlayerGroup = 1833;  // "用法: [warpplayergroup 名字 地图 楼层 x y]"
constexpr int kMsgUsagePlayer = 1834;       // "用法: [warpplayer 名字 地图 楼层 x y]"
constexpr int kMsgUsageUserGroup = 1835;    // "用法: [warpusergroup 帐号 地图 楼层 x y]"
constexpr int kMsgUsageUser = 1836;         // "用法: [warpuser 帐号 地图 楼层 x y]"
constexpr int kMsgFollowing = 1850;         // "开始跟随 %s。"
constexpr int kMsgStopFollowing = 1857;     // "停止跟随 %s。"
constexpr int kMsgFollowWhom = 1858;        // "请指定要跟随的玩家。"
constexpr int kMsgFollowSelf = 1859;        // "不能跟随自己。"
constexpr int kMsgHasFollower = 1860;       // "%s 已经有人跟随了。"

constexpr int kTypeWarp = CHAR_TYPEWARP;
constexpr size_t kTargetField = 64;  // the name or account id of another player
// Also the size of the follow command's text buffer, terminator included.
constexpr size_t kAccountMax = 32;   // bytes of an account id compared

void sayStoredSystem(Chara* gm, int id) {
    CHAR_sendSystemMessage(gm, TRANSLATE_getText(id));
}
void saySystem(Chara* gm, int id, const char* text) {
    CHAR_sendSystemMessage(gm, TRANSLATE_format(nullptr, 0, id, text));
}

// The length of the word is ignored, so a missing word is not reported to the caller; numberFields
// is the reader that can tell a missing field from a number.
int wordNumber(const char* args, int n) {
    char word[CHATWARP_WORD_SIZE] = "";
    CHATWARP_getWord(args, n, word);
    return UTIL_atoiClamped(word);
}

// A coordinate moved by an offset read from chat, held to 32 bits.
int offsetBy(int base, int offset) {
    // The sum is formed in 64 bits because a 32-bit sum could overflow before it is clamped: base
    // 100 with offset 2147483647 gives 2147483747, which is held to 2147483647.
    return static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(base) + offset, INT32_MIN, INT32_MAX));
}

// Fields 1..count of the argument text at single blanks as numbers; false when one is missing.
bool numberFields(const char* args, int first, int count, int* out) {
    // Reads fields first to first + count - 1; with first 2 and count 4 these are fields 2 to 5.
    // On false the rest of `out` is left unwritten, so callers must not use it.
    for (int i = 0; i < count; ++i) {
        bool present = false;
        out[i] = CHATREPLY_intField(args, first + i, &present);
        if (!present) return false;
    }
    return true;
}

// The null test comes first, so an empty result of CHAR_getCharPointer may be passed in directly.
bool playerOnMap(const Chara* c) {
    return c && c->data[CHAR_USE] && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER &&
           c->data[CHAR_OBJINDEX] != -1 && c->data[CHAR_ACTIVE] == 1;
}

// A game master's own warp: the position is tested first, without the map's console lines.
void warpSelf(Chara* gm, int mapSet, int floor, int x, int y) {
    MAP_errorReport = 0;
    if (!MAP_IsValidCoordinate(mapSet, floor, x, y)) {
        CHATREPLY_sayStored(gm, kMsgBadPosition, kYellow);
        return;
    }
    CHAR_warpWithParty(gm, mapSet, floor, x, y);
}

// The characters after the player entries on the game master's floor that `take` accepts.
template <class Take>
void listFloor(Chara* gm, const char* header, Take take) {
    // The header goes out before the scan, so a floor without matches still gets an answer.
    CHATREPLY_say(gm, header, kWhite);
    const int mapSet = gm->data[CHAR_MAPID], floor = gm->data[CHAR_FLOOR];
    // Starting at CHAR_playerNum leaves the player entries out, whatever kinds `take` accepts.
    for (int i = CHAR_playerNum; i < CHAR_charaNum; ++i) {
        Chara* c = CHAR_getCharPointer(i);
        if (!c || !c->data[CHAR_USE] || c->data[CHAR_MAPID] != mapSet || c->data[CHAR_FLOOR] != floor)
            continue;
        if (!take(c->data[CHAR_WHICHTYPE])) continue;
        CHATREPLY_sayLine(gm, kWhite, "(%s)(%d:%d:%d:%d)", CHAR_getChar(c, CHAR_NAME), mapSet, floor,
                          c->data[CHAR_X], c->data[CHAR_Y]);
    }
}

// Only wholly empty arguments bring the usage text. A command with a target but too few numbers
// reaches the worker, which ends without a reply once the target is found.
void warpOtherOrUsage(Chara* gm, const char* args, bool byAccount, bool group, int usage) {
    if (!args || !args[0]) {
        sayStoredSystem(gm, usage);
        return;
    }
    CHATMAGIC_warpOther(gm, args, byAccount, group);
}

}  // namespace

int CHATWARP_getWord(const char* args, int n, char* dst) {
    const int len = CHATMAGIC_getNthToken(args ? args : "", n, dst);
    // A longer word is cut to 99 bytes and the returned length is cut with it: a length of 120
    // comes back as 99, with the terminator at index 99.
    if (len <= CHATWARP_WORD_MAX) return len;
    dst[CHATWARP_WORD_MAX] = '\0';
    return CHATWARP_WORD_MAX;
}

Chara* CHAR_getFrontCharByName(Chara* gm, const char* name) {
    if (!gm || !CHAR_CheckCharPointer(gm) || !name) return nullptr;
    // The mask keeps the table index within 0 to 7: a direction of 9 reads entry 1.
    const CharDirectionStep step = CHAR_directionTable[gm->data[CHAR_DIR] & 7];
    const int mapSet = gm->data[CHAR_MAPID], floor = gm->data[CHAR_FLOOR];
    const int x = gm->data[CHAR_X] + step.dx, y = gm->data[CHAR_Y] + step.dy;
    // Facing the edge of a floor can give a cell outside it, so the cell is tested before its
    // object list is asked for.
    if (!MAP_IsValidCoordinate(mapSet, floor, x, y)) return nullptr;
    for (const ObjectRecord* o = MAP_getTopObj(__FILE__, __LINE__, mapSet, floor, x, y); o; o = o->next) {
        // A cell's list can also hold objects that are not characters, and their index must not be
        // looked up in the character table.
        if (o->type != OBJTYPE_CHARA || o->index < 0 || o->index >= CHAR_charaNum) continue;
        Chara* c = CHAR_getCharPointer(o->index);
        if (!c || !c->data[CHAR_USE]) continue;
        if (std::strcmp(CHAR_getUseName(c), name) == 0) return c;
    }
    return nullptr;
}

Chara* CHATMAGIC_findPlayerByCdkey(const char* cdkey) {
    if (!cdkey) return nullptr;
    for (int i = 0; i < CHAR_playerNum; ++i) {
        Chara* c = CHAR_getCharPointer(i);
        // Comparison stops at the terminator or after 32 bytes, so a shorter id must match in
        // full: "abc" does not find "abcd".
        if (playerOnMap(c) && std::strncmp(CHAR_getChar(c, CHAR_CDKEY), cdkey, kAccountMax) == 0) return c;
    }
    return nullptr;
}

void CHATMAGIC_warpOther(Chara* gm, const char* args, bool byAccount, bool group) {
    if (!args || !args[0]) return;
    char who[kTargetField] = "";
    UTIL_GETFIELD(args, " ", 1, who, sizeof who);
    Chara* target = byAccount ? CHATMAGIC_findPlayerByCdkey(who) : CHAR_getFrontCharByName(gm, who);
    if (!target || !CHAR_CheckCharPointer(target)) {
        saySystem(gm, byAccount ? kMsgNoSuchAccount : kMsgNotInFront, who);
        return;
    }
    // The account search accepts players only, while the search by name can return any kind of
    // character standing on the cell.
    if (!byAccount && target->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) {
        saySystem(gm, kMsgNotPlayer, who);
        return;
    }
    int to[4];
    // The numbers are read before the party is touched, so an incomplete command leaves the target
    // in its party.
    if (!numberFields(args, 2, 4, to)) return;
    // A script that keeps the player in its party does not keep it from the warp.
    if (!group) CHAR_LeaveParty(target);
    CHAR_warpWithParty(target, to[0], to[1], to[2], to[3]);
}

void CHAR_CHAT_DEBUG_warp(Chara* gm, const char* args) {
    warpSelf(gm, wordNumber(args, 1), wordNumber(args, 2), wordNumber(args, 3), wordNumber(args, 4));
}

void CHAR_CHAT_DEBUG_shortwarp(Chara* gm, const char* args) {
    // Offsets are signed: from x 50, a first word of -5 gives 45. Map and floor stay the game
    // master's own.
    const int x = offsetBy(gm->data[CHAR_X], wordNumber(args, 1));
    const int y = offsetBy(gm->data[CHAR_Y], wordNumber(args, 2));
    warpSelf(gm, gm->data[CHAR_MAPID], gm->data[CHAR_FLOOR], x, y);
}

// The first flag selects the search by account id, the second keeps the target's party together;
// the four commands are the four combinations.
void CHAR_CHAT_DEBUG_warpplayer(Chara* gm, const char* args) {
    warpOtherOrUsage(gm, args, false, false, kMsgUsagePlayer);
}
void CHAR_CHAT_DEBUG_warpplayergroup(Chara* gm, const char* args) {
    warpOtherOrUsage(gm, args, false, true, kMsgUsagePlayerGroup);
}
void CHAR_CHAT_DEBUG_warpuser(Chara* gm, const char* args) {
    warpOtherOrUsage(gm, args, true, false, kMsgUsageUser);
}
void CHAR_CHAT_DEBUG_warpusergroup(Chara* gm, const char* args) {
    warpOtherOrUsage(gm, args, true, true, kMsgUsageUserGroup);
}

void CHAR_CHAT_DEBUG_warpsearch(Chara* gm, const char*) {
    listFloor(gm, "warp search ", [](int kind) { return kind == kTypeWarp; });
}

void CHAR_CHAT_DEBUG_npcsearch(Chara* gm, const char*) {
    // Accepts every kind that is not a player, enemy, pet or warp, so no entry appears in both
    // this list and the warp list.
    listFloor(gm, "npc search ", [](int kind) {
        return kind != CHAR_TYPEPLAYER && kind != CHAR_TYPEENEMY && kind != CHAR_TYPEPET && kind != kTypeWarp;
    });
}

void CHAR_CHAT_DEBUG_followchar(Chara* gm, const char* args) {
    // While a link exists, the command ends it whatever the arguments say; following somebody else
    // therefore takes a second command.
    if (Chara* followed = CHAR_getFollowTarget(gm)) {
        saySystem(gm, kMsgStopFollowing, CHATREPLY_nameOf(followed));
        // The back pointer is cleared only if the followed character is still live and still names
        // this game master, so another follower's link is not broken.
        if (CHATREPLY_liveChara(followed))
            if (CharaPlayerExt* ext = CHAR_getPlayerExt(followed); ext && ext->follower == gm)
                ext->follower = nullptr;
        CHAR_getPlayerExt(gm)->followTarget = nullptr;
        return;
    }
    if (!args || !args[0]) {
        sayStoredSystem(gm, kMsgFollowWhom);
        CHAR_sendSystemMessage(gm, "usage: followchar 'NAME' or '|CDKEY|'");
        return;
    }
    char text[kAccountMax] = "";
    Chara* target = nullptr;
    if (args[0] == '|') {
        UTIL_strncpyDbcs(text, args + 1, sizeof text, 1);
        target = CHAR_getFrontCharByName(gm, text);
        if (!target || !CHAR_CheckCharPointer(target) || target->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) {
            saySystem(gm, kMsgNotInFront, text);
            return;
        }
    } else {
        UTIL_strncpyDbcs(text, args, sizeof text, 1);
        target = CHATMAGIC_findPlayerByCdkey(text);
        if (!target) {
            saySystem(gm, kMsgNoSuchAccount, text);
            return;
        }
    }
    // Tested before the link is made, as the account search can return the game master's own
    // entry.
    if (target == gm) {
        sayStoredSystem(gm, kMsgFollowSelf);
        return;
    }
    // A player has at most one follower here: a second game master is refused and the existing
    // link stays.
    if (CHAR_getWatchFollower(target)) {
        saySystem(gm, kMsgHasFollower, CHAR_getChar(target, CHAR_NAME));
        return;
    }
    CHAR_setFollowLink(gm, target);
    CHATREPLY_sayMessage(gm, kWhite, kMsgFollowing, CHAR_getChar(target, CHAR_NAME));
}

void CHAR_CHAT_DEBUG_setobj(Chara*, const char* args) {
    int cell[5];
    // All five numbers are needed: map, floor, x, y and the object value. With fewer, nothing
    // changes and no reply is sent.
    if (!numberFields(args ? args : "", 1, 5, cell)) return;
    // The command supplies no tile value, so -1 stands in that argument.
    MAP_setTileAndObj(cell[0], cell[1], cell[2], cell[3], -1, cell[4]);
    // Sent after the cell is set, so that the map data going out carries the new value.
    MAP_sendArroundMapdata(cell[0], cell[1], cell[2], cell[3]);
}

void CHAR_CHAT_DEBUG_joinparty(Chara* gm, const char*) {
    CHAR_JoinPartyRequest(gm);
}

void CHAR_CHAT_DEBUG_dischargeparty(Chara* gm, const char*) {
    // Cleared first, so that entry 0 is null unless CHAR_getPartyArray fills it; entry 0 is taken
    // as the leader.
    Chara* party[CHAR_PARTYMAX] = {};
    CHAR_getPartyArray(gm, party);
    Chara* leader = party[0];
    // The script is asked only when there is a valid leader, a Lua state and a registered party
    // handler. A result of 0 cancels the command; any other result, or no handler, lets it go on.
    if (leader && CHAR_CheckCharPointer(leader) && Script_Lua && NPC_Lua_GetEventFunc(LuaEvent::PartyEvent) &&
        NPC_Lua_NL_PartyEventCallBack(gm, leader, PARTY_EVENT_LEAVE) == 0)
        return;
    CHAR_DischargeParty(gm, 1);
}
