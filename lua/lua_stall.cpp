// The script module Stall: a script reads a player's stall prices, opens and closes its stall and buys
// from another player's stall.

#include <cstdio>
#include <string>

#include "char/char_base.h"
#include "char/stall.h"
#include "core/server.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/lua_modules.h"

namespace {

constexpr const char* kUnit = "lua/lua_stall";
constexpr int kFirstBagSlot = 8;

int needInt(lua_State* L, int arg, const char* what) {
    int32_t v = 0;
    if (!LUA_checkInt32Arg(L, arg, &v)) luaL_argerror(L, arg, what);
    return v;
}

const char* needText(lua_State* L, int arg, const char* what) {
    if (lua_type(L, arg) != LUA_TSTRING) luaL_argerror(L, arg, what);
    return lua_tostring(L, arg);
}

// The player of the index with its stall fields; null with -1 pushed for anything else.
StallRecord* stallOf(lua_State* L, int index, int line, Chara** out) {
    Chara* c = LUA_charAt(index, kUnit, line);
    CharaPlayerExt* ext = c ? CHAR_getPlayerExt(c) : nullptr;
    if (!ext) {
        LUA_pushCode(L, -1);
        return nullptr;
    }
    if (out) *out = c;
    return &ext->stall;
}

// (charIndex, position 0-19) -> the item price of bag slot 8 + position; -2 bad position, -3 no stall
int stallGetItemPrice(lua_State* L) {
    LUA_checkArgCount(L, 2);
    const int index = needInt(L, 1, "invalid charIndex");
    const int pos = needInt(L, 2, "invalid position");
    StallRecord* r = stallOf(L, index, __LINE__, nullptr);
    if (!r) return 1;
    if (pos < 0 || pos >= STALL_ITEMMAX) return LUA_pushCode(L, -2);
    if (r->state == -1) return LUA_pushCode(L, -3);
    return LUA_pushCode(L, r->itemPrices[pos]);
}

// (charIndex, position 0-4) -> the price of that pet slot; -2 bad position, -3 no stall
int stallGetPetPrice(lua_State* L) {
    LUA_checkArgCount(L, 2);
    const int index = needInt(L, 1, "invalid charIndex");
    const int pos = needInt(L, 2, "invalid position");
    StallRecord* r = stallOf(L, index, __LINE__, nullptr);
    if (!r) return 1;
    if (pos < 0 || pos >= STALL_PETMAX) return LUA_pushCode(L, -2);
    if (r->state == -1) return LUA_pushCode(L, -3);
    return LUA_pushCode(L, r->petPrices[pos]);
}

// The prices of a table as "%d|" fields; negative and missing entries 0.
void appendPrices(lua_State* L, int arg, int count, std::string& out) {
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, arg, i);
        int32_t v = 0;
        if (!LUA_checkInt32Arg(L, -1, &v) || v < 0) v = 0;
        lua_pop(L, 1);
        char field[16];
        std::snprintf(field, sizeof field, "%d|", v);
        out += field;
    }
}

// (charIndex, name, desc, item prices {20}, pet prices {5}) -> 1 opened, 0 refused; -3 already open
int stallStart(lua_State* L) {
    LUA_checkArgCount(L, 5);
    const int index = needInt(L, 1, "invalid charIndex");
    const char* name = needText(L, 2, "invalid name");
    const char* desc = needText(L, 3, "invalid desc");
    if (!lua_istable(L, 4)) luaL_argerror(L, 4, "invalid price of items");
    if (!lua_istable(L, 5)) luaL_argerror(L, 5, "invalid price of pets");
    Chara* c = nullptr;
    StallRecord* r = stallOf(L, index, __LINE__, &c);
    if (!r) return 1;
    if (r->state != -1) return LUA_pushCode(L, -3);
    std::string prices;
    appendPrices(L, 4, STALL_ITEMMAX, prices);
    appendPrices(L, 5, STALL_PETMAX, prices);
    return LUA_pushCode(L, STALL_Start(c, name, desc, prices.c_str()));
}

// The buyer's browse fields pointed at the seller's open stall, then the purchase.
int buyFrom(lua_State* L, int count, int offset) {
    LUA_checkArgCount(L, 3);
    const int buyerIndex = needInt(L, 1, "invalid charIndex");
    const int sellerIndex = needInt(L, 2, "invalid charIndex");
    const int pos = needInt(L, 3, "invalid position");
    Chara* buyer = nullptr;
    StallRecord* rb = stallOf(L, buyerIndex, __LINE__, &buyer);
    if (!rb) return 1;
    Chara* seller = LUA_charAt(sellerIndex, kUnit, __LINE__);
    CharaPlayerExt* sext = seller ? CHAR_getPlayerExt(seller) : nullptr;
    if (!sext) return LUA_pushCode(L, -2);
    if (pos < 0 || pos >= count) return LUA_pushCode(L, -3);
    if (sext->stall.state == -1 || seller->data[CHAR_OBJINDEX] < 0) return LUA_pushCode(L, -5);
    rb->browsedObject = seller->data[CHAR_OBJINDEX];
    rb->browsedNumber = sext->stall.seq;
    rb->browseTime = NowTime.sec;
    return LUA_pushCode(L, STALL_Buy(buyer, pos + offset));
}

// (buyerIndex, sellerIndex, position 0-19) -> 1 bought, 0 refused; -2 no seller, -3 bad position,
// -5 no open stall
int stallBuyItem(lua_State* L) {
    return buyFrom(L, STALL_ITEMMAX, kFirstBagSlot);
}

// (buyerIndex, sellerIndex, position 0-4) -> as BuyItem
int stallBuyPet(lua_State* L) {
    return buyFrom(L, STALL_PETMAX, 0);
}

// (charIndex) -> 1 closed; -3 no stall
int stallEnd(lua_State* L) {
    LUA_checkArgCount(L, 1);
    const int index = needInt(L, 1, "invalid charIndex");
    Chara* c = nullptr;
    StallRecord* r = stallOf(L, index, __LINE__, &c);
    if (!r) return 1;
    if (r->state == -1) return LUA_pushCode(L, -3);
    STALL_End(c);
    return LUA_pushCode(L, 1);
}

}  // namespace

const luaL_Reg LuaModule_Stall[] = {
    {"GetItemPrice", LUA_GUARD(stallGetItemPrice)},
    {"GetPetPrice", LUA_GUARD(stallGetPetPrice)},
    {"Start", LUA_GUARD(stallStart)},
    {"BuyItem", LUA_GUARD(stallBuyItem)},
    {"BuyPet", LUA_GUARD(stallBuyPet)},
    {"End", LUA_GUARD(stallEnd)},
    {nullptr, nullptr},
};
