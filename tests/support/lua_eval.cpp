/*
 * Wraps an expression in a generated chunk that returns one joined string, so load errors and
 * runtime errors both come back as text.
 */
#include "support/lua_eval.h"

#include <lua.hpp>

namespace luatest {

std::string results(lua_State* L, const std::string& expr) {
    // select('#') counts nils too, so "nil, 1" gives "nil 1".
    const std::string chunk =
        "local function pack(...) return {n = select('#', ...), ...} end "
        "local r = pack(" +
        expr +
        ") local o = {} "
        "for i = 1, r.n do o[i] = tostring(r[i]) end return table.concat(o, ' ')";
    std::string out;
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
        out = std::string("error: ") + lua_tostring(L, -1);
    else
        out = lua_tostring(L, -1);
    // Popped only after out has copied the text, which Lua may then collect.
    lua_settop(L, 0);
    return out;
}

}  // namespace luatest
