// Typed script callers for the item, equipment and parameter code.

#include "lua/lua_item_events.h"

int NPC_Lua_NL_ItemUseCallBack(Chara*, int, int) {
    return 0;
}
int NPC_Lua_NL_ItemAttachCallBack(Chara*, int) {
    return 0;
}
int NPC_Lua_NL_ItemPickUpCallBack(Chara*, int) {
    return 0;
}
int NPC_Lua_NL_HeadCoverCallBack(Chara*) {
    return -1;
}
int NPC_Lua_NL_TechOptionCallBack(Chara*, int, const char*, int value) {
    return value;
}
int NPC_Lua_NL_ItemDetachCallBack(Chara*, int) {
    return 0;
}
int NPC_Lua_NL_StatusCalcCallBack(Chara*) {
    return 0;
}
int NPC_Lua_NL_ItemStringAttachCallBack(const char*, Chara*, int) {
    return 0;
}
int NPC_Lua_NL_ItemStringDetachCallBack(const char*, Chara*, int) {
    return 0;
}
int NPC_Lua_NL_ItemStringPrePickUpCallBack(const char*, Chara*, int) {
    return 0;
}
int NPC_Lua_NL_ItemStringPickUpCallBack(const char*, Chara*, int) {
    return 0;
}
int NPC_Lua_NL_ItemStringUseCallBack(const char*, Chara*, int, int) {
    return 0;
}
