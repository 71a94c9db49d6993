// The NLG script module, its functions for players: chat lines and system messages, NPC windows,
// online players and their connections, disconnecting and deleting characters, facing tests and a
// few player services (bank window, party refresh, bag sorting, watching a battle).

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_item.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_talk.h"
#include "char/char_view.h"
#include "core/console.h"
#include "db/db_services.h"
#include "lua/lua_battle.h"
#include "lua/lua_char_api.h"
#include "lua/lua_data.h"
#include "lua/lua_guard.h"
#include "lua/lua_modules.h"
#include "lua/lua_nlg_map.h"
#include "lua/npc_lua.h"
#include "map/map_floor.h"
#include "net/connect.h"
#include "net/kwel_send.h"
#include "npc/npc_services.h"
#include "orm/sql_conn.h"

namespace {

// The unit the console lines of this module name.
constexpr const char* kUnit = "ext/NLG.cpp";
constexpr int kTalkedByPlayer = 0x10000000;  // TalkedIndex mark: the window was opened on a character
constexpr int kWindowTextSize = 64 * 1024;
constexpr int kDefaultRange = 2;
// Centring: a window is 46 characters wide and a line of at most 45 bytes is centred.
constexpr size_t kWindowWidth = 46;
constexpr size_t kCenterLineMax = 45;
constexpr char kWindowBreak[] = "\\n";
constexpr int kTalkedKindFirst = 2;
constexpr int kTalkedKindLast = 81;
constexpr int kKeySize = 32;  // an account key is compared in its first 32 bytes

void succeeded() {
    LastScriptError[0] = '\0';
}
bool isText(lua_State* L, int arg) {
    return lua_type(L, arg) == LUA_TSTRING;
}
bool nonEmptyText(lua_State* L, int arg) {
    size_t length = 0;
    return isText(L, arg) && lua_tolstring(L, arg, &length) && length > 0;
}
// The lookup of a script index; an index outside the table is reported with the calling line.
#define lookup(L, arg) LUA_charLookup((L), (arg), kUnit, __LINE__)
bool isPlayerKind(const Chara* c) {
    return c && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}
// An online player: a player entry in use whose init handlers accepted it.
bool isOnline(const Chara* c) {
    return c->data[CHAR_USE] && c->data[CHAR_ACTIVE] == 1;
}
bool onFloor(const Chara* c, int mapSet, int floor) {
    return c->data[CHAR_MAPID] == mapSet && c->data[CHAR_FLOOR] == floor;
}
// Walks the online player entries in index order (on one floor when `floor` is given).
template <class F>
void forOnlinePlayers(F&& fn, const int* mapSet = nullptr, const int* floor = nullptr) {
    for (int i = 0; i < CHAR_playerNum; ++i) {
        Chara* c = CHAR_getCharPointer(i);
        if (!c || !isOnline(c)) continue;
        if (mapSet && !onFloor(c, *mapSet, *floor)) continue;
        fn(c);
    }
}
bool floorKnown(int mapSet, int floor) {
    return MAP_getFloorXSize(mapSet, floor) >= 0;
}
// The connection of a player that is in use, or -1.
int liveConnection(Chara* c) {
    const int fd = CONNECT_getFdFromChar(c);
    if (fd < 0 || !ConnectTable || fd >= ConnectTableSize || !ConnectTable[fd].use) return -1;
    return fd;
}

// ---- talk and messages --------------------------------------------------------------------------

// (to, from, text [, colour [, size]]) -> 1 sent, -1 wrong types or invalid to, -2 invalid from,
// -3 no text, -4 nothing sent
int nlgTalkToCli(lua_State* L) {
    LUA_checkArgRange(L, 2, 5);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    LUA_checkNotNil(L, 2, LUA_MSG_NILCHAR);
    const int n = lua_gettop(L);
    if (!LUA_isNumberArg(L, 1) || !LUA_isNumberArg(L, 2)) return LUA_pushCode(L, -1);
    if (n >= 3 && !lua_isnil(L, 3) && !isText(L, 3)) return LUA_pushCode(L, -1);
    if ((n >= 4 && !LUA_isNumberArg(L, 4)) || (n >= 5 && !LUA_isNumberArg(L, 5))) return LUA_pushCode(L, -1);
    const int to = LUA_toIntClamped(L, 1);
    Chara* listener = to == -1 ? nullptr : lookup(L, 1);
    if (to != -1 && !listener) return LUA_pushCode(L, -1);
    Chara* speaker = nullptr;
    if (LUA_toIntClamped(L, 2) != -1) {
        speaker = lookup(L, 2);
        if (!speaker) return LUA_pushCode(L, -2);
    }
    if (!nonEmptyText(L, 3)) return LUA_pushCode(L, -3);
    const char* text = lua_tostring(L, 3);
    const int color = n >= 4 ? LUA_toIntClamped(L, 4) : 0;
    const int size = n >= 5 ? LUA_toIntClamped(L, 5) : 0;
    int sent = 0;
    if (listener) {
        sent = CHAR_talkToCli(listener, speaker, text, color, size);
    } else {
        forOnlinePlayers([&](Chara* c) { sent |= CHAR_talkToCli(c, speaker, text, color, size); });
    }
    return sent == 1 ? LUA_pushDone(L, 1) : LUA_pushCode(L, -4);
}

// (mapSet, floor, from, text [, colour [, size]]) -> 1, -1 wrong types, -2 no text, -3 invalid from,
// -4 nothing sent
int nlgTalkToMap(lua_State* L) {
    LUA_checkArgRange(L, 3, 6);
    const int n = lua_gettop(L);
    if (!LUA_isNumberArg(L, 1) || !LUA_isNumberArg(L, 2) || !LUA_isNumberArg(L, 3))
        return LUA_pushCode(L, -1);
    if (n >= 4 && !lua_isnil(L, 4) && !isText(L, 4)) return LUA_pushCode(L, -1);
    if ((n >= 5 && !LUA_isNumberArg(L, 5)) || (n >= 6 && !LUA_isNumberArg(L, 6))) return LUA_pushCode(L, -1);
    if (!nonEmptyText(L, 4)) return LUA_pushCode(L, -2);
    Chara* speaker = nullptr;
    if (LUA_toIntClamped(L, 3) != -1) {
        speaker = lookup(L, 3);
        if (!speaker) return LUA_pushCode(L, -3);
    }
    const int mapSet = LUA_toIntClamped(L, 1);
    const int floor = LUA_toIntClamped(L, 2);
    const char* text = lua_tostring(L, 4);
    const int color = n >= 5 ? LUA_toIntClamped(L, 5) : 0;
    const int size = n >= 6 ? LUA_toIntClamped(L, 6) : 0;
    int sent = 0;
    forOnlinePlayers([&](Chara* c) { sent |= CHAR_talkToCli(c, speaker, text, color, size); }, &mapSet,
                     &floor);
    return sent == 1 ? LUA_pushDone(L, 1) : LUA_pushCode(L, -4);
}

// (to, text) -> 1, -1 to not a number, -2 empty text, -3 invalid to, -4 nothing sent
int nlgSystemMessage(lua_State* L) {
    LUA_checkArgCount(L, 2);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    if (!LUA_isNumberArg(L, 1)) return LUA_pushCode(L, -1);
    if (!nonEmptyText(L, 2)) return LUA_pushCode(L, -2);
    const char* text = lua_tostring(L, 2);
    int sent = 0;
    if (LUA_toIntClamped(L, 1) == -1) {
        forOnlinePlayers([&](Chara* c) { sent |= CHAR_sendSystemMessage(c, text); });
    } else {
        Chara* c = lookup(L, 1);
        if (!c) return LUA_pushCode(L, -3);
        sent = CHAR_sendSystemMessage(c, text);
    }
    return sent == 1 ? LUA_pushDone(L, 1) : LUA_pushCode(L, -4);
}

// (mapSet, floor, text) -> 1, -1 wrong types, -2 empty text, -3 nothing sent
int nlgSystemMessageToMap(lua_State* L) {
    LUA_checkArgCount(L, 3);
    if (!LUA_isNumberArg(L, 1) || !LUA_isNumberArg(L, 2) || (!lua_isnil(L, 3) && !isText(L, 3)))
        return LUA_pushCode(L, -1);
    if (!nonEmptyText(L, 3)) return LUA_pushCode(L, -2);
    const int mapSet = LUA_toIntClamped(L, 1);
    const int floor = LUA_toIntClamped(L, 2);
    const char* text = lua_tostring(L, 3);
    int sent = 0;
    forOnlinePlayers([&](Chara* c) { sent |= CHAR_sendSystemMessage(c, text); }, &mapSet, &floor);
    return sent == 1 ? LUA_pushDone(L, 1) : LUA_pushCode(L, -3);
}

// A GBK double-byte character starts at p (p < end), so its second byte is never read as a backslash.
bool isPair(const char* p, const char* end) {
    if (p + 1 >= end) return false;
    const auto lead = static_cast<unsigned char>(p[0]);
    const auto trail = static_cast<unsigned char>(p[1]);
    return lead >= 0x80 && trail >= 0x40 && trail != 0x7f && trail != 0xff;
}

// Centres every line as the NPC windows do, for a text of any length and lines of any length (a line
// longer than the window stays as it is).
std::string centreLines(const char* text, size_t length) {
    const char* p = text;
    const char* const end = text + length;
    std::string out;
    out.reserve(length + 32);
    for (;;) {
        const char* lineEnd = p;
        while (lineEnd < end &&
               !(lineEnd + 1 < end && lineEnd[0] == kWindowBreak[0] && lineEnd[1] == kWindowBreak[1]))
            lineEnd += isPair(lineEnd, end) ? 2 : 1;
        if (lineEnd > end) lineEnd = end;
        const auto lineLength = static_cast<size_t>(lineEnd - p);
        if (lineLength <= kCenterLineMax) out.append(kWindowWidth / 2 - lineLength / 2, ' ');
        out.append(p, lineLength);
        if (lineEnd >= end) break;
        out.append(kWindowBreak);
        p = lineEnd + 2;
    }
    return out;
}

// (text) -> the text with every line centred, -1 not a string, -2 empty
int nlgC(lua_State* L) {
    LUA_checkArgCount(L, 1);
    if (!isText(L, 1)) return LUA_pushCode(L, -1);
    size_t length = 0;
    const char* text = lua_tolstring(L, 1, &length);
    if (length == 0) return LUA_pushCode(L, -2);
    const std::string out = centreLines(text, length);
    succeeded();
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

// ---- windows ------------------------------------------------------------------------------------

// (player, npc, windowType, buttons, seqNo, text) -> 1, -1 wrong types, -2 invalid player or npc,
// -3 empty text, -4 no connection
int nlgShowWindowTalked(lua_State* L) {
    LUA_checkArgCount(L, 6);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    LUA_checkNotNil(L, 2, LUA_MSG_NILCHAR);
    for (int i = 1; i <= 5; ++i)
        if (!LUA_isNumberArg(L, i)) return LUA_pushCode(L, -1);
    if (!isText(L, 6)) return LUA_pushCode(L, -1);
    Chara* player = lookup(L, 1);
    Chara* npc = lookup(L, 2);
    if (!player || !npc) return LUA_pushCode(L, -2);
    if (!nonEmptyText(L, 6)) return LUA_pushCode(L, -3);
    const int fd = liveConnection(player);
    if (fd < 0) return LUA_pushCode(L, -4);
    const int npcIndex = npc->data[CHAR_INDEX];
    if (isPlayerKind(player)) {
        const int kind = npc->data[CHAR_WHICHTYPE];
        if (kind == CHAR_TYPEPLAYER || kind == CHAR_TYPEENEMY || kind == CHAR_TYPEPET) {
            player->data[CHAR_WINDOWBUFFER2] = npcIndex;
            player->data[CHAR_TALKTARGET] = npcIndex | kTalkedByPlayer;
        } else {
            player->data[CHAR_TALKTARGET] = npcIndex;
        }
    }
    std::vector<char> text(kWindowTextSize);
    if (NPC_EventExpandText(player, lua_tostring(L, 6), text.data(), text.size()) == 1)
        NPC_centerText(text.data(), text.size());
    kwelproto_BZ_send(fd, LUA_toIntClamped(L, 3), LUA_toIntClamped(L, 4), LUA_toIntClamped(L, 5),
                      npc->data[CHAR_OBJINDEX], text.data());
    return LUA_pushDone(L, 1);
}

// (npc, player) -> 1 after the talked handler ran, -1 wrong types, -2 invalid character, -3 the first
// is no NPC kind, -4 no talked handler
int nlgShowTalked(lua_State* L) {
    LUA_checkArgCount(L, 2);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    if (!LUA_isNumberArg(L, 1) || !LUA_isNumberArg(L, 2)) return LUA_pushCode(L, -1);
    Chara* npc = lookup(L, 1);
    Chara* player = lookup(L, 2);
    if (!npc || !player) return LUA_pushCode(L, -2);
    const int kind = npc->data[CHAR_WHICHTYPE];
    if (kind < kTalkedKindFirst || kind > kTalkedKindLast) return LUA_pushCode(L, -3);
    auto talked = CHAR_getCallback<CharTalkedFunc>(npc, CHAR_TALKEDFUNC_PTR);
    if (!talked) return LUA_pushCode(L, -4);
    player->data[CHAR_TALKTARGET] = npc->data[CHAR_INDEX];
    talked(npc, player, "", 0, 0);
    return LUA_pushDone(L, 1);
}

// (charIndex [, any]) -> 0 after the bank window was sent, -1 invalid character
int nlgOpenBank(lua_State* L) {
    LUA_checkArgRange(L, 1, 2);
    if (!LUA_isNumberArg(L, 1)) LUA_argError(L, 1, LUA_MSG_BADARG1);
    Chara* c = lookup(L, 1);
    if (!c) return LUA_pushCode(L, -1);
    NPC_BankmanOpenBank(c, c);
    return LUA_pushDone(L, 0);
}

// ---- players ------------------------------------------------------------------------------------

int pushPlayerTable(lua_State* L, const std::vector<int>& indexes, int none) {
    if (indexes.empty()) return LUA_pushCode(L, none);
    lua_createtable(L, static_cast<int>(indexes.size()), 0);
    for (size_t i = 0; i < indexes.size(); ++i) {
        lua_pushinteger(L, indexes[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    succeeded();
    return 1;
}
std::vector<int> onlinePlayerIndexes(const int* mapSet = nullptr, const int* floor = nullptr) {
    std::vector<int> out;
    forOnlinePlayers(
        [&](Chara* c) {
            if (isPlayerKind(c)) out.push_back(c->data[CHAR_INDEX]);
        },
        mapSet, floor);
    return out;
}

// () -> {index, ...} of the online players, or -1
int nlgGetPlayer(lua_State* L) {
    LUA_checkArgCount(L, 0);
    return pushPlayerTable(L, onlinePlayerIndexes(), -1);
}

// () -> the number of online players
int nlgGetPlayerNum(lua_State* L) {
    LUA_checkArgCount(L, 0);
    return LUA_pushDone(L, static_cast<lua_Integer>(onlinePlayerIndexes().size()));
}

// (mapSet, floor) -> {index, ...}, -1 wrong types, -2 unknown floor, -3 none
int nlgGetMapPlayer(lua_State* L) {
    LUA_checkArgCount(L, 2);
    if (!LUA_isNumberArg(L, 1) || !LUA_isNumberArg(L, 2)) return LUA_pushCode(L, -1);
    const int mapSet = LUA_toIntClamped(L, 1);
    const int floor = LUA_toIntClamped(L, 2);
    if (!floorKnown(mapSet, floor)) return LUA_pushCode(L, -2);
    return pushPlayerTable(L, onlinePlayerIndexes(&mapSet, &floor), -3);
}

// (mapSet, floor) -> the number, -1 wrong types, -2 unknown floor
int nlgGetMapPlayerNum(lua_State* L) {
    LUA_checkArgCount(L, 2);
    if (!LUA_isNumberArg(L, 1) || !LUA_isNumberArg(L, 2)) return LUA_pushCode(L, -1);
    const int mapSet = LUA_toIntClamped(L, 1);
    const int floor = LUA_toIntClamped(L, 2);
    if (!floorKnown(mapSet, floor)) return LUA_pushCode(L, -2);
    return LUA_pushDone(L, static_cast<lua_Integer>(onlinePlayerIndexes(&mapSet, &floor).size()));
}

bool sameAccount(const Chara* c, const char* account) {
    return std::strncmp(CHAR_getChar(c, CHAR_CDKEY), account, kKeySize) == 0;
}

// The online player of an account: the address book's index, else the player entries.
Chara* findOnlineAccount(const char* account) {
    if (Chara* c = ADDRESSBOOK_getCharPointerByCdkey(account)) return c;
    for (int i = 0; i < CHAR_playerNum; ++i) {
        Chara* c = CHAR_getCharPointer(i);
        if (!c || !isOnline(c) || !isPlayerKind(c) || c->data[CHAR_OBJINDEX] == -1) continue;
        if (sameAccount(c, account)) return c;
    }
    return nullptr;
}

// (accountId [, number]) -> the index of the account's online player, -1 none
int nlgFindUser(lua_State* L) {
    const int n = lua_gettop(L);
    const int kind = lua_type(L, 1);
    if (n < 1 || n > 2 || (kind != LUA_TSTRING && kind != LUA_TNUMBER) || (n == 2 && !LUA_isNumberArg(L, 2)))
        return LUA_scriptError(L, LUA_MSG_BADARG);
    size_t length = 0;
    const char* account = lua_tolstring(L, 1, &length);
    if (!account || length == 0) return LUA_scriptError(L, LUA_MSG_BADARG);
    // A key is compared in its first 32 bytes.
    char key[kKeySize + 1] = {};
    std::memcpy(key, account, length < kKeySize ? length : kKeySize);
    Chara* c = findOnlineAccount(key);
    return c ? LUA_pushDone(L, c->data[CHAR_INDEX]) : LUA_pushCode(L, -1);
}

// The connection of a player named by argument 1, or the script's negative answer: -1 not a number,
// -2 invalid character, -3 not a player, -4 no connection, -5 connection not in use.
int playerConnection(lua_State* L, int* fd) {
    LUA_checkArgCount(L, 1);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    if (!LUA_isNumberArg(L, 1)) return -1;
    Chara* c = lookup(L, 1);
    if (!c) return -2;
    if (!isPlayerKind(c)) return -3;
    const int f = CONNECT_getFdFromChar(c);
    if (f < 0 || !ConnectTable || f >= ConnectTableSize) return -4;
    if (!ConnectTable[f].use) return -5;
    *fd = f;
    return 0;
}

// (charIndex) -> the connection's address text, or -1 to -5
int nlgGetIp(lua_State* L) {
    int fd = -1;
    if (const int refused = playerConnection(L, &fd)) return LUA_pushCode(L, refused);
    succeeded();
    lua_pushstring(L, ConnectTable[fd].peerText);
    return 1;
}

// (charIndex) -> the client identification text sent at login, or -1 to -5
int nlgGetMac(lua_State* L) {
    int fd = -1;
    if (const int refused = playerConnection(L, &fd)) return LUA_pushCode(L, refused);
    const char* token = ConnectTable[fd].clientToken;
    succeeded();
    lua_pushlstring(L, token, strnlen(token, sizeof ConnectTable[fd].clientToken));
    return 1;
}

// (charIndex) -> nothing once the connection is marked for closing, or -1 to -5
int nlgDropPlayer(lua_State* L) {
    int fd = -1;
    if (const int refused = playerConnection(L, &fd)) return LUA_pushCode(L, refused);
    // The connection layer closes it in its next pass, with the logout and its save.
    ConnectTable[fd].closed = 1;
    succeeded();
    return 0;
}

// The key as the database stores it comes back too: the online character is matched against it, since
// the database may compare keys without regard to case.
constexpr const char* kRegistNumberQuery =
    "select registnumber, cdkey from tbl_character where DataPlaceNumber = ? and cdkey = ?";
constexpr int kNoCallback = -1;

// The online player that is the deleted character (same account and registration number): it is
// closed without being saved again, so the deleted record is not written back.
void closeDeletedCharacter(const char* account, int32_t registNumber) {
    char key[kKeySize + 1] = {};
    std::snprintf(key, sizeof key, "%s", account);
    for (int i = 0; i < CHAR_playerNum; ++i) {
        Chara* c = CHAR_getCharPointer(i);
        if (!c || !isOnline(c) || !isPlayerKind(c) || c->data[CHAR_OBJINDEX] == -1) continue;
        if (!sameAccount(c, key) || c->data[CHAR_REGISTNUMBER] != registNumber) continue;
        const int fd = liveConnection(c);
        if (fd < 0) continue;
        CHAR_setWorkFlg(kUnit, __LINE__, c, CHAR_WORKFLG_SAVED, 1);
        if (CharaPlayerExt* ext = CHAR_getPlayerExt(c)) ext->deleted = 1;
        ConnectTable[fd].closed = 1;
    }
}

// (accountId, dataPlace [, callbackName]) -> 0 queued, -1 bad place, no such character, database
// error or a full queue, -2 no database session
int nlgDeleteCharacter(lua_State* L) {
    LUA_checkArgRange(L, 2, 3);
    if (!isText(L, 1)) LUA_argError(L, 1, LUA_MSG_BADARG1);
    if (!LUA_isNumberArg(L, 2)) LUA_argError(L, 2, LUA_MSG_BADARG2);
    if (!lua_isnoneornil(L, 3) && !isText(L, 3)) LUA_argError(L, 3, LUA_MSG_BADARG3);
    const double place = lua_tonumber(L, 2);
    if (place != 0.0 && place != 1.0) return LUA_pushCode(L, -1);
    const int32_t dataPlace = static_cast<int32_t>(place);
    size_t accountLength = 0;
    const char* accountText = lua_tolstring(L, 1, &accountLength);
    // The job carries the key in a 32-byte field: a longer key (or one with a NUL inside) would delete
    // by a different key than the one looked up, so it names no character.
    if (accountLength >= sizeof(DbJob::cdkey) || std::strlen(accountText) != accountLength)
        return LUA_pushCode(L, -1);
    const std::string account(accountText, accountLength);
    int32_t registNumber = -1;
    char storedKey[sizeof(DbJob::cdkey)] = "";
    {
        SqlConn conn;
        if (!conn.ok()) return LUA_pushCode(L, -2);
        if (!conn.exec(kRegistNumberQuery, dataPlace, account, sqlInto(registNumber), sqlInto(storedKey))) {
            CONSOLE_printf("%s:%d query error: %s %s\n", kUnit, __LINE__, conn.lastError.c_str(),
                           kRegistNumberQuery);
            return LUA_pushCode(L, -1);
        }
        if (!conn.gotData()) return LUA_pushCode(L, -1);
    }
    int ref = kNoCallback;
    if (nonEmptyText(L, 3)) {
        lua_pushvalue(L, 3);
        ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    DbJob request{};
    request.command = DBCMD_DELETE_CHAR;
    request.serial = -1;
    request.fd = -1;
    request.arg = registNumber;
    // The data place travels as a plain integer and comes back to the callback.
    request.payload2 = reinterpret_cast<void*>(static_cast<intptr_t>(dataPlace));
    request.callback = ref;
    std::snprintf(request.cdkey, sizeof request.cdkey, "%s", account.c_str());
    if (DB_addQue(&request, 1) < 0) {
        if (ref != kNoCallback) luaL_unref(L, LUA_REGISTRYINDEX, ref);
        return LUA_pushCode(L, -1);
    }
    // Only once the deletion is sure to run: a refused one must not have kicked anybody.
    closeDeletedCharacter(storedKey, registNumber);
    return LUA_pushDone(L, 0);
}

// (charIndex) -> nothing; -1 when the argument is not a number
int nlgUpdateParty(lua_State* L) {
    LUA_checkArgCount(L, 1);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    if (!LUA_isNumberArg(L, 1)) return LUA_pushCode(L, -1);
    if (Chara* c = lookup(L, 1)) {
        CHAR_sendPartyInfo(c);
        succeeded();
    }
    return 0;
}

// (charIndex) -> 1, -1 not a number, -2 invalid character, -3 not a player
int nlgSortItem(lua_State* L) {
    LUA_checkArgCount(L, 1);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    if (!LUA_isNumberArg(L, 1)) return LUA_pushCode(L, -1);
    Chara* c = lookup(L, 1);
    if (!c) return LUA_pushCode(L, -2);
    if (!isPlayerKind(c)) return LUA_pushCode(L, -3);
    ITEM_arrangeCharaItems(c);
    return LUA_pushDone(L, 1);
}

// (watcher, target) -> 1 watching, -1 wrong types, -2 invalid character, -3 refused
int nlgWatchBattle(lua_State* L) {
    LUA_checkArgCount(L, 2);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    LUA_checkNotNil(L, 2, LUA_MSG_NILCHAR);
    if (!LUA_isNumberArg(L, 1) || !LUA_isNumberArg(L, 2)) return LUA_pushCode(L, -1);
    Chara* watcher = lookup(L, 1);
    Chara* target = lookup(L, 2);
    if (!watcher || !target) return LUA_pushCode(L, -2);
    if (BATTLE_CreateWatchBattle(watcher, target->data[CHAR_BATTLEMODE], target->data[CHAR_BATTLEINDEX]) != 0)
        return LUA_pushCode(L, -3);
    return LUA_pushDone(L, 1);
}

// ---- facing tests -------------------------------------------------------------------------------

// The two characters and the range (default 2) of a facing test; false when any is invalid.
bool facingArgs(lua_State* L, Chara** a, Chara** b, int* range) {
    LUA_checkArgRange(L, 2, 3);
    if (!LUA_isNumberArg(L, 1) || !LUA_isNumberArg(L, 2)) return false;
    *range = kDefaultRange;
    if (lua_gettop(L) == 3) {
        if (!LUA_isNumberArg(L, 3) || std::isnan(lua_tonumber(L, 3))) return false;
        *range = LUA_toIntClamped(L, 3);
    }
    *a = lookup(L, 1);
    *b = lookup(L, 2);
    return *a && *b;
}

// (a, b [, range]) -> whether b stands straight ahead of a within range cells
int nlgCheckInFront(lua_State* L) {
    Chara* a = nullptr;
    Chara* b = nullptr;
    int range = kDefaultRange;
    const bool ok = facingArgs(L, &a, &b, &range) && NPC_isInFrontOf(a, b, range) == 1;
    if (ok) succeeded();
    lua_pushboolean(L, ok);
    return 1;
}

// (a, b [, range]) -> whether a and b face each other within range cells, or a stands straight ahead
// of b within range - 1 cells
int nlgCheckTalkRange(lua_State* L) {
    Chara* a = nullptr;
    Chara* b = nullptr;
    int range = kDefaultRange;
    bool ok = false;
    if (facingArgs(L, &a, &b, &range)) {
        if (NPC_isFaceToFace(b, a, range) == 1)
            ok = NPC_getDistance(b, a) <= range;
        else
            ok = NPC_isFacingTarget(b, a, range == INT32_MIN ? range : range - 1) == 1;
    }
    if (ok) succeeded();
    lua_pushboolean(L, ok);
    return 1;
}

}  // namespace

// Registration order of the module. The map, object and effect functions and the script NPC's
// argument are lua/lua_nlg_map.cpp; the battle rates come with the battle settings (marked).
const luaL_Reg LuaModule_NLG[] = {
    {"TalkToCli", LUA_GUARD(nlgTalkToCli)},
    {"Say", LUA_GUARD(nlgTalkToCli)},
    {"TalkToMap", LUA_GUARD(nlgTalkToMap)},
    {"Say2Map", LUA_GUARD(nlgTalkToMap)},
    {"TalkToFloor", LUA_GUARD(nlgTalkToMap)},
    {"UpChar", LUA_GUARD(LUA_nlgUpChar)},
    {"ShowWindowTalked", LUA_GUARD(nlgShowWindowTalked)},
    {"SetAction", LUA_GUARD(LUA_nlgSetAction)},
    {"WalkMove", LUA_GUARD(LUA_nlgWalkMove)},
    {"CheckInFront", LUA_GUARD(nlgCheckInFront)},
    {"CheckTalkRange", LUA_GUARD(nlgCheckTalkRange)},
    {"GetPlayerNum", LUA_GUARD(nlgGetPlayerNum)},
    {"GetOnLinePlayer", LUA_GUARD(nlgGetPlayerNum)},
    {"GetMapPlayerNum", LUA_GUARD(nlgGetMapPlayerNum)},
    {"CanTalk", LUA_GUARD(nlgCheckTalkRange)},
    {"SystemMessage", LUA_GUARD(nlgSystemMessage)},
    {"SystemMessageToMap", LUA_GUARD(nlgSystemMessageToMap)},
    {"Walkable", LUA_GUARD(LUA_nlgWalkable)},
    {"GetMapPlayer", LUA_GUARD(nlgGetMapPlayer)},
    {"DropPlayer", LUA_GUARD(nlgDropPlayer)},
    {"SetObj", LUA_GUARD(LUA_nlgSetObj)},
    {"SetPal", LUA_GUARD(LUA_nlgSetPal)},
    {"ChangePal", LUA_GUARD(LUA_nlgSetPal)},
    {"WatchBattle", LUA_GUARD(nlgWatchBattle)},
    {"WatchEntry", LUA_GUARD(nlgWatchBattle)},
    {"c", LUA_GUARD(nlgC)},
    {"SetMapName", LUA_GUARD(LUA_nlgSetMapName)},
    {"GetMapName", LUA_GUARD(LUA_nlgGetMapName)},
    {"UpdateParty", LUA_GUARD(nlgUpdateParty)},
    {"Rand", LUA_GUARD(LUA_nlgRand)},
    {"SetHeadIcon", LUA_GUARD(LUA_nlgSetHeadIcon)},
    {"GetIp", LUA_GUARD(nlgGetIp)},
    {"GetMac", LUA_GUARD(nlgGetMac)},
    {"GetGameTime", LUA_GUARD(LUA_nlgGetGameTime)},
    {"SortItem", LUA_GUARD(nlgSortItem)},
    {"GetPlayer", LUA_GUARD(nlgGetPlayer)},
    {"GetDungeonLimit", LUA_GUARD(LUA_nlgGetDungeonLimit)},
    {"ShowTalked", LUA_GUARD(nlgShowTalked)},
    {"CharLook", LUA_GUARD(LUA_nlgCharLook)},
    {"Effect", LUA_GUARD(LUA_nlgEffect)},
    {"SetCriticalDamageAddition", LUA_GUARD(LUA_nlgSetCriticalDamageAddition)},
    {"LowCpuUsage", LUA_GUARD(LUA_nlgLowCpuUsage)},
    {"SetDexRearrangeRate", LUA_GUARD(LUA_nlgSetDexRearrangeRate)},
    {"FindUser", LUA_GUARD(nlgFindUser)},
    {"OpenBank", LUA_GUARD(nlgOpenBank)},
    {"SetPetRandomShot", LUA_GUARD(LUA_nlgSetPetRandomShot)},
    {"SetTribeRate", LUA_GUARD(LUA_setTribeRate)},
    {"RaiseCrash", LUA_GUARD(LUA_nlgRaiseCrash)},
    {"DeleteCharacter", LUA_GUARD(nlgDeleteCharacter)},
    {"GetArgNpc", LUA_GUARD(LUA_nlgGetArgNpc)},
    {"PlaySe", LUA_GUARD(LUA_nlgPlaySe)},
    {nullptr, nullptr},
};
