// The Guild script module: reading a guild's record by its guild id.

#include <cstdint>

#include "core/util.h"
#include "guild/guild_services.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/lua_modules.h"

namespace {

constexpr const char* kUnit = "lua/npc_lua_guild";
constexpr int kNameSize = 32;
constexpr int kBriefSize = 100;

// Exactly `count` arguments and a non-nil first one (the argument errors otherwise); the guild of
// the id argument 1 names. The arguments carry no type test: what is not a number reads as 0.
GuildRecord* guildArg(lua_State* L, int count) {
    LUA_checkArgCount(L, count);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    return GUILD_getGuild(LUA_toInt32Or0(L, 1));
}

template <int32_t GuildRecord::*Field>
int guildNumber(lua_State* L) {
    const GuildRecord* g = guildArg(L, 1);
    if (!g) return LUA_pushCode(L, -1);
    return LUA_pushDone(L, g->*Field);
}

// A text field copied into a zeroed buffer of the field's script width: a field that fills it is
// cut to fit (never inside a double-byte character) and the overflow is reported on the console.
int pushText(lua_State* L, const char* field, int size) {
    char buf[kBriefSize] = {};
    strcpysafe(kUnit, __LINE__, buf, static_cast<size_t>(size), field);
    LastScriptError[0] = '\0';
    lua_pushstring(L, buf);
    return 1;
}

template <auto Field, int Size>
int guildText(lua_State* L) {
    const GuildRecord* g = guildArg(L, 1);
    if (!g) return LUA_pushCode(L, -1);
    return pushText(L, g->*Field, Size);
}

// (guild id, title number) -> the title's name; -1 a title number outside 0-31, tested before the
// guild is looked for; -2 no such guild.
int guildGetTitleName(lua_State* L) {
    LUA_checkArgCount(L, 2);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    const int32_t title = LUA_toInt32Or0(L, 2);
    if (title < 0 || title >= GUILD_TITLE_MAX) return LUA_pushCode(L, -1);
    const GuildRecord* g = GUILD_getGuild(LUA_toInt32Or0(L, 1));
    if (!g) return LUA_pushCode(L, -2);
    return pushText(L, g->titleName[title], kNameSize);
}

}  // namespace

const luaL_Reg LuaModule_Guild[] = {
    {"GetServer", LUA_GUARD(guildNumber<&GuildRecord::serverNumber>)},
    {"GetRoomType", LUA_GUARD(guildNumber<&GuildRecord::roomType>)},
    {"GetName", LUA_GUARD((guildText<&GuildRecord::guildName, kNameSize>))},
    {"GetRoomName", LUA_GUARD((guildText<&GuildRecord::roomName, kNameSize>))},
    {"GetBrief", LUA_GUARD((guildText<&GuildRecord::brief, kBriefSize>))},
    {"GetTitleName", LUA_GUARD(guildGetTitleName)},
    {"GetMember", LUA_GUARD(guildNumber<&GuildRecord::memberCount>)},
    {"GetStatus", LUA_GUARD(guildNumber<&GuildRecord::state>)},
    {nullptr, nullptr},
};
