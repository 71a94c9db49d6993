// The Item script module: making items from their ids.

#include "item/item.h"
#include "lua/lua_guard.h"
#include "lua/lua_modules.h"

namespace {

// Item.MakeItem(itemId): the new item's index (carried by nobody, on no floor), or -1.
int itemMakeItem(lua_State* L) {
    LUA_checkArgCount(L, 1);
    if (!lua_isnumber(L, 1)) LUA_argError(L, 1, LUA_MSG_BADARG1);
    const int index = ITEM_makeItem(static_cast<int>(lua_tointeger(L, 1)));
    if (index < 0) {
        lua_pushinteger(L, -1);
        return 1;
    }
    ITEM_setWorkObjIndex(index, -1);
    lua_pushinteger(L, index);
    return 1;
}

}  // namespace

const luaL_Reg LuaModule_Item[] = {
    {"MakeItem", LUA_GUARD(itemMakeItem)},
    {nullptr, nullptr},
};
