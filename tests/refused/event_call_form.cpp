// Never part of a program: the test suite compiles it and expects the build to refuse the event call
// below, whose form (one integer) is not the one its event passes (none).
#include "lua/npc_lua.h"

int fireShutDownWithAnInteger(lua_State* L) {
    const int zero = 0;
    return NPC_Lua_CallEvent1(L, LuaEvent::ShutDownEvent, &zero, 1);
}
