// Function tables of the script modules whose subsystems are not built yet. Each module's table
// exists so scripts can extend it and test for its functions; the functions arrive with their
// subsystems, which then move the table into their own lua/lua_<module>.cpp.

#include "lua/lua_modules.h"

// The NLG module lives in lua/lua_nlg.cpp.
// The Char module lives in lua/lua_char.cpp.
// The Item module lives in lua/lua_item.cpp, the Obj module in lua/lua_obj.cpp.
// The Map module lives in lua/lua_map.cpp, the TechArea module in lua/lua_techarea.cpp.
// The Field module lives in lua/lua_field.cpp, the Cron module in lua/lua_cron.cpp.
// The Data module lives in lua/lua_data.cpp, the Protocol module in lua/lua_protocol.cpp.
// The Http module lives in lua/lua_http.cpp, the Battle module in lua/lua_battle.cpp.
// The Tech module lives in lua/lua_tech.cpp, the Skill module in lua/lua_skill.cpp.
// The Recipe module lives in lua/lua_recipe.cpp, the Pet module in lua/lua_pet.cpp.
// The Guild module lives in lua/lua_guild.cpp.
// The Stall module lives in lua/lua_stall.cpp.

// The SQL module and the methods of its connection objects are in lua/lua_sql.cpp.
