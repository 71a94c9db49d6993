// Dummies: player characters without a client, made from the player part of the character table,
// that stand on a floor as ordinary character objects until a script deletes them.

#include "lua/lua_dummy.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "char/char_base.h"
#include "char/char_recalc.h"
#include "char/chara_ident.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/util.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "map/map_object.h"

namespace {

constexpr int kPlayerList = 0;
constexpr int kWalkSpeed = 100;
constexpr int kLuckMax = 5;
constexpr int kBankPetsPerPage = 5;
constexpr int kBankItemsPerPage = 20;

// The two image sets a renewal flag chooses between, and the distance between them.
constexpr int kOldSetFirst = 100000;
constexpr int kNewSetFirst = 105000;
constexpr int kSetSize = 500;
constexpr int kSetDistance = kNewSetFirst - kOldSetFirst;

struct DummyOptions {
    int mapSet = 0;
    int floor = 777;
    int x = 20;
    int y = 90;
    int image = 10000;
    std::string name;
};

// A key of the options table, or its default when it is missing or no number.
void readInt(lua_State* L, const char* key, int* value) {
    lua_getfield(L, 1, key);
    if (lua_isnumber(L, -1)) *value = LUA_toIntClamped(L, -1);
    lua_pop(L, 1);
}

DummyOptions readOptions(lua_State* L) {
    DummyOptions o;
    if (lua_gettop(L) < 1 || !lua_istable(L, 1)) return o;
    readInt(L, "mapType", &o.mapSet);
    readInt(L, "floor", &o.floor);
    readInt(L, "x", &o.x);
    readInt(L, "y", &o.y);
    readInt(L, "image", &o.image);
    lua_getfield(L, 1, "name");
    if (lua_type(L, -1) == LUA_TSTRING) o.name = lua_tostring(L, -1);
    lua_pop(L, 1);
    return o;
}

bool inSet(int image, int first) {
    return image >= first && image < first + kSetSize;
}

void fill(Chara* c, const DummyOptions& o) {
    int32_t* d = c->data;
    d[CHAR_USE] = 1;
    d[CHAR_WHICHTYPE] = CHAR_TYPEPLAYER;
    d[CHAR_BASEIMAGENUMBER] = o.image;
    d[CHAR_BASEBASEIMAGENUMBER] = o.image;
    d[CHAR_ORIGINALIMAGENUMBER] = o.image;
    d[CHAR_MAPID] = o.mapSet;
    d[CHAR_FLOOR] = o.floor;
    d[CHAR_X] = o.x;
    d[CHAR_Y] = o.y;
    d[CHAR_LUCK] = UTIL_random(0, kLuckMax);
    d[CHAR_TRIBE] = 0;
    d[CHAR_WALKINTERVAL] = SetupConfig.walkinterval;
    if (d[CHAR_EATTIME] > 0) {
        d[CHAR_EATENDTIME] =
            static_cast<int32_t>(std::min<int64_t>(int64_t{d[CHAR_EATTIME]} + NowTime.sec, INT32_MAX));
    } else {
        d[CHAR_EATTIME] = 0;
        d[CHAR_EATENDTIME] = 0;
    }
    d[CHAR_CHARM] = GameRules.initcharm;
    d[CHAR_MAXPOOLPETHAVELIMIT] = kBankPetsPerPage * GameRules.bankpage;
    d[CHAR_MAXPOOLITEMHAVELIMIT] = kBankItemsPerPage * GameRules.bankpage;
    d[CHAR_BATTLEINDEX] = -1;
    d[CHAR_OBJINDEX] = -1;
    d[CHAR_POSE] = -1;
    d[CHAR_WALKINGPET] = -1;
    d[CHAR_RIDEPET] = -1;
    d[CHAR_ACTIVE] = 1;
    d[CHAR_WALKSPEED] = kWalkSpeed;
    d[CHAR_FD] = -1;
    d[CHAR_EFFECTBITS] = -1;
    CHAR_setWorkFlg(__FILE__, __LINE__, c, CHAR_WORKFLG_TRAVELLING, 0);
    CHAR_setWorkFlg(__FILE__, __LINE__, c, CHAR_WORKFLG_INVISIBLE, 0);
    // Names are cut at a character boundary, never inside a double-byte character.
    UTIL_strncpyDbcs(CHAR_getChar(c, CHAR_NAME), o.name.c_str(), CHAR_STRING_LEN, 1);
    UTIL_strncpyDbcs(CHAR_getChar(c, CHAR_CDKEY), CHARA_makeUniqueId().c_str(), CHAR_STRING_LEN, 1);
    if (CharaPlayerExt* ext = CHAR_getPlayerExt(c)) ext->dummy = 1;
}

// A used dummy of the player part of the table.
bool isDummyEntry(const Chara* c) {
    return c && c->data[CHAR_INDEX] >= 0 && c->data[CHAR_INDEX] < CHAR_playerNum && CHAR_isDummy(c);
}

}  // namespace

void LUA_applyDummyImageSet(Chara* chara) {
    int32_t* d = chara->data;
    const int base = d[CHAR_BASEBASEIMAGENUMBER];
    int shift = 0;
    if (d[CHAR_RENEWALFLG] == 0 && inSet(base, kNewSetFirst)) shift = -kSetDistance;
    if (d[CHAR_RENEWALFLG] == 1 && inSet(base, kOldSetFirst)) shift = kSetDistance;
    d[CHAR_BASEBASEIMAGENUMBER] = base + shift;
    d[CHAR_ORIGINALIMAGENUMBER] += shift;
}

int LUA_charCreateDummy(lua_State* L) {
    const DummyOptions o = readOptions(L);
    Chara* c = CHAR_takeFreeEntry(kPlayerList);
    if (!c) return LUA_pushCode(L, -1);
    c->data[CHAR_USE] = 1;
    CHAR_clearChara(c);
    CHAR_initChara(c, CHAR_TYPEPLAYER);
    fill(c, o);
    CHAR_recalcStatus(c, 0);
    // Without a world object the dummy exists but stands on no map.
    const ObjectRecord templ = OBJECT_makeAt(OBJTYPE_CHARA, c->data[CHAR_INDEX], o.mapSet, o.floor, o.x, o.y);
    c->data[CHAR_OBJINDEX] = OBJECT_addObject(&templ);
    LUA_applyDummyImageSet(c);
    return LUA_pushCode(L, c->data[CHAR_INDEX]);
}

int LUA_charDelDummy(lua_State* L) {
    LUA_checkArgCount(L, 1);
    if (!LUA_isNumberArg(L, 1)) LUA_badArg(L, 1);
    Chara* c = LUA_CHAR_LOOKUP(L, 1);
    if (!isDummyEntry(c)) return LUA_pushCode(L, -1);
    CHAR_getPlayerExt(c)->dummy = 0;
    CHAR_deleteChara(c);
    return LUA_pushCode(L, 0);
}
