#pragma once
// Evaluating a script expression in a test's script state.

#include <string>

struct lua_State;

namespace luatest {
// Every result of the expression, each through tostring, joined by blanks; "error: <text>" when it
// raises. The stack is left as it was found empty.
std::string results(lua_State* L, const std::string& expr);
}  // namespace luatest
