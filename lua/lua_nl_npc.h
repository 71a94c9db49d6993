#pragma once
// The NL functions of script-made NPCs (lua/lua_nl_npc.cpp): rows of the NL table, which
// lua/lua_nl.cpp registers in the module's order.

#include <string>

#include <lua.hpp>

struct Chara;

int LUA_nlCreateNpc(lua_State* L);
int LUA_nlDelNpc(lua_State* L);
int LUA_nlCreateArgNpc(lua_State* L);
int LUA_nlSetArgNpc(lua_State* L);
int LUA_nlDelArgNpc(lua_State* L);

// The argument text of the spawn rule that made NPC c, read under the NPC creation lock: "" for a
// character no rule made, and for one whose rule has been freed or given to another NPC since.
std::string LUA_npcArgumentText(const Chara* c);
