// Stand-ins for the setters and unsetters of per-character script callbacks until their own file is in
// the build: each answers nil. Weak, so the real functions replace them at link time.
// PENDING(lua): the per-character callback setters and unsetters of lua/lua_char_events.cpp

#include "lua/lua_char_api.h"

namespace {

int pendingCallback(lua_State* L) {
    lua_pushnil(L);
    return 1;
}

}  // namespace

#define LUA_CHAR_EVENT_STUB(name)                  \
    __attribute__((weak)) int name(lua_State* L) { \
        return pendingCallback(L);                 \
    }

LUA_CHAR_EVENT_STUB(LUA_charSetWalkPreEvent)
LUA_CHAR_EVENT_STUB(LUA_charSetWalkPostEvent)
LUA_CHAR_EVENT_STUB(LUA_charSetPostOverEvent)
LUA_CHAR_EVENT_STUB(LUA_charSetLoopEvent)
LUA_CHAR_EVENT_STUB(LUA_charSetTalkedEvent)
LUA_CHAR_EVENT_STUB(LUA_charSetWindowTalkedEvent)
LUA_CHAR_EVENT_STUB(LUA_charSetItemPutEvent)
LUA_CHAR_EVENT_STUB(LUA_charSetWatchEvent)
LUA_CHAR_EVENT_STUB(LUA_charUnsetWalkPostEvent)
LUA_CHAR_EVENT_STUB(LUA_charUnsetWalkPreEvent)
LUA_CHAR_EVENT_STUB(LUA_charUnsetPostOverEvent)
LUA_CHAR_EVENT_STUB(LUA_charUnsetLoopEvent)
LUA_CHAR_EVENT_STUB(LUA_charUnsetTalkedEvent)
LUA_CHAR_EVENT_STUB(LUA_charUnsetWindowTalkedEvent)
LUA_CHAR_EVENT_STUB(LUA_charUnsetItemPutEvent)
LUA_CHAR_EVENT_STUB(LUA_charUnsetWatchEvent)

#undef LUA_CHAR_EVENT_STUB
