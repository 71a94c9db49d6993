// The Char functions that attach a script function to one kind of event of one character and detach
// it again: the name goes into the character's work store, a mark slot says a script handler is
// attached, and the handler slot points at the native handler that calls it (lua/npc_lua_callback.cpp).

#include "char/char_base.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "ext/ext_data.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/lua_internal.h"
#include "lua/npc_lua.h"

namespace {

// Source name of the console lines of these functions.
constexpr const char* kUnit = "lua/lua_char_events";

// One kind of attachable event: its key, its handler slot with the handler put there, its mark slot
// and the setter's answers for wrong argument types and for a character that is not valid.
struct EventKind {
    CharLuaCallback key;
    int handlerSlot;
    void (*install)(Chara* c, int slot);
    int markSlot;
    int badTypes;
    int badChara;
};

template <auto Handler>
void installHandler(Chara* c, int slot) {
    CHAR_setCallback(c, slot, Handler);
}

constexpr EventKind kWalkPre{CharLuaCallback::WalkPre,
                             CHAR_WALKPREFUNC_PTR,
                             &installHandler<&NPC_Lua_WalkPreCallBack>,
                             CHAR_LUA_WALKPRE,
                             -2,
                             -3};
constexpr EventKind kWalkPost{CharLuaCallback::WalkPost,
                              CHAR_WALKPOSTFUNC_PTR,
                              &installHandler<&NPC_Lua_WalkPostCallBack>,
                              CHAR_LUA_WALKPOST,
                              -1,
                              -2};
constexpr EventKind kWatch{CharLuaCallback::Watch,
                           CHAR_WATCHFUNC_PTR,
                           &installHandler<&NPC_Lua_WatchCallBack>,
                           CHAR_LUA_WATCH,
                           -1,
                           -2};
constexpr EventKind kPostOver{CharLuaCallback::PostOver,
                              CHAR_POSTOVERFUNC_PTR,
                              &installHandler<&NPC_Lua_PostOverCallBack>,
                              CHAR_LUA_POSTOVER,
                              -1,
                              -2};
constexpr EventKind kLoop{CharLuaCallback::Loop,
                          CHAR_LUALOOPFUNC_PTR,
                          &installHandler<&NPC_Lua_LoopCallBack>,
                          CHAR_LUA_LOOP,
                          -1,
                          -2};
constexpr EventKind kItemPut{CharLuaCallback::ItemPut,
                             CHAR_ITEMPUTFUNC_PTR,
                             &installHandler<&NPC_Lua_ItemPutCallBack>,
                             CHAR_LUA_ITEMPUT,
                             -1,
                             -2};
constexpr EventKind kTalked{CharLuaCallback::Talked,
                            CHAR_TALKEDFUNC_PTR,
                            &installHandler<&NPC_Lua_TalkedCallBack>,
                            CHAR_LUA_TALKED,
                            -1,
                            -2};
constexpr EventKind kWindowTalked{CharLuaCallback::WindowTalked,
                                  CHAR_WINDOWTALKEDFUNC_PTR,
                                  &installHandler<&NPC_Lua_WindowTalkedCallBack>,
                                  CHAR_LUA_WINDOWTALKED,
                                  -1,
                                  -2};

// (file, function, index) or, for the loop, (file, function, index, interval) -> 1 or a code.
int setEvent(lua_State* L, const EventKind& kind) {
    const bool loop = kind.key == CharLuaCallback::Loop;
    LUA_checkArgCount(L, loop ? 4 : 3);
    LUA_checkNotNil(L, 3, LUA_MSG_NILCHAR);
    if (lua_type(L, 2) != LUA_TSTRING || lua_type(L, 3) != LUA_TNUMBER ||
        (loop && lua_type(L, 4) != LUA_TNUMBER)) {
        lua_pushinteger(L, kind.badTypes);
        return 1;
    }
    const int interval = loop ? LUA_toIntClamped(L, 4) : 0;
    Chara* c = LUA_CHAR_LOOKUP(L, 3);
    if (c == nullptr) {
        lua_pushinteger(L, kind.badChara);
        return 1;
    }
    NPC_Lua_LoadEventScript(L);
    const lua_Integer value = lua_tointeger(L, -1);
    if (value <= 0) return 1;
    // The script file just run may have ended the character.
    if (!CHAR_CheckCharPointer(c)) {
        lua_pop(L, 1);
        lua_pushinteger(L, kind.badChara);
        return 1;
    }
    ExtData_setString(CHAR_getWorkStore(c), CHAR_luaCallbackKey(kind.key), lua_tostring(L, 2));
    c->data[kind.markSlot] = 1;
    kind.install(c, kind.handlerSlot);
    if (loop) {
        c->data[CHAR_LUALOOPINTERVAL] = interval;
        // A last call at time 0 makes the first call come at the next loop pass.
        c->data[CHAR_LUALOOPSEC] = 0;
        c->data[CHAR_LUALOOPUSEC] = 0;
    }
    return 1;
}

// (index) -> 0 when detached, -1 for an index outside the table or an entry not in use. `line`
// names the unsetter in the console line of an index outside the table.
int unsetEvent(lua_State* L, const EventKind& kind, int line) {
    LUA_checkArgCount(L, 1);
    if (!lua_isnumber(L, 1)) LUA_argError(L, 1, LUA_MSG_BADARG1);
    const int index = LUA_toIntClamped(L, 1);
    if (!CHAR_CHECKINDEX(kUnit, line, index)) {
        lua_pushinteger(L, -1);
        return 1;
    }
    Chara* c = &CHAR_charaArray[index];
    c->data[kind.markSlot] = 0;
    // A player gets its own handler back: without its watch handler its client would stop seeing the
    // others move.
    if (c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER)
        CHAR_setPlayerCallbackDefault(c, kind.handlerSlot);
    else
        CHAR_setCallback<void (*)()>(c, kind.handlerSlot, nullptr);
    ExtData_erase(CHAR_getWorkStore(c), CHAR_luaCallbackKey(kind.key));
    LastScriptError[0] = '\0';
    lua_pushinteger(L, 0);
    return 1;
}

#define CHAR_EVENT_PAIR(Name, kind)           \
    int set##Name(lua_State* L) {             \
        return setEvent(L, kind);             \
    }                                         \
    int unset##Name(lua_State* L) {           \
        return unsetEvent(L, kind, __LINE__); \
    }
CHAR_EVENT_PAIR(WalkPre, kWalkPre)
CHAR_EVENT_PAIR(WalkPost, kWalkPost)
CHAR_EVENT_PAIR(Watch, kWatch)
CHAR_EVENT_PAIR(PostOver, kPostOver)
CHAR_EVENT_PAIR(Loop, kLoop)
CHAR_EVENT_PAIR(ItemPut, kItemPut)
CHAR_EVENT_PAIR(Talked, kTalked)
CHAR_EVENT_PAIR(WindowTalked, kWindowTalked)
#undef CHAR_EVENT_PAIR

}  // namespace

// The store may need memory: the guard turns a failed allocation into a script error.
#define CHAR_EVENT_EXPORT(Name)                    \
    int LUA_charSet##Name##Event(lua_State* L) {   \
        return LUA_guarded<set##Name>(L);          \
    }                                              \
    int LUA_charUnset##Name##Event(lua_State* L) { \
        return LUA_guarded<unset##Name>(L);        \
    }
CHAR_EVENT_EXPORT(WalkPre)
CHAR_EVENT_EXPORT(WalkPost)
CHAR_EVENT_EXPORT(Watch)
CHAR_EVENT_EXPORT(PostOver)
CHAR_EVENT_EXPORT(Loop)
CHAR_EVENT_EXPORT(ItemPut)
CHAR_EVENT_EXPORT(Talked)
CHAR_EVENT_EXPORT(WindowTalked)
#undef CHAR_EVENT_EXPORT
