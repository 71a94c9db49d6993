// The script drop function of an item: the function that NL.RegItemString bound to the item's
// drop-function name, called when the item is put down.

#include <lua.hpp>

#include "char/char_base.h"
#include "core/console.h"
#include "core/translate.h"
#include "item/item_use.h"
#include "lua/lua_limits.h"
#include "lua/npc_lua.h"

namespace {
constexpr const char* kSrc = "lua/npc_lua_callback";
constexpr int kMsgNoScript = 1523;   // "Script_Lua is NULL\n"
constexpr int kMsgDropError = 1745;  // "[LUA]NPC_Lua_NL_ItemStringDropCallBack Lua Err :%d(%s)\n"
}  // namespace

int NPC_Lua_NL_ItemStringDropCallBack(const char* function, Chara* chara, int itemIndex) {
    lua_State* L = Script_Lua;
    if (!L) {
        CONSOLE_printf("%s:%d %s", kSrc, __LINE__, TRANSLATE_getText(kMsgNoScript));
        return -1;
    }
    if (!CHAR_CheckCharPointer(chara)) return -2;
    if (chara->data[CHAR_INDEX] < 0) return -3;
    LuaTurn turn;
    if (!turn.ok()) return -1;
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 4)) return -1;
    lua_getglobal(L, function ? function : "");
    lua_pushinteger(L, chara->data[CHAR_INDEX]);
    lua_pushinteger(L, itemIndex);
    const int status = LUA_pcallLimited(L, 2, 0);
    if (status != 0) {
        const char* text = lua_tostring(L, -1);
        CONSOLE_printf("%s:%d %s", kSrc, __LINE__,
                       TRANSLATE_format(nullptr, 0, kMsgDropError, status, text ? text : ""));
        lua_settop(L, top);
        return -4;
    }
    lua_settop(L, top);
    return 0;
}
