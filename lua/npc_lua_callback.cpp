// The native handlers that stand in a character's handler slots for its script handlers: each reads
// the handler's name from the character's work store, calls that script function under the call
// limits and hands the answer back in the form the walking, talking, watching and loop code expects.

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "char/char_base.h"
#include "char/char_loop.h"
#include "char/char_view.h"
#include "core/console.h"
#include "core/translate.h"
#include "ext/ext_data.h"
#include "lua/lua_char_api.h"
#include "lua/lua_limits.h"
#include "lua/npc_lua.h"
#include "map/map_object.h"

// Each handler must fit the slot the character code calls it through.
static_assert(std::is_same_v<decltype(&NPC_Lua_InitCallBack), CharInitHandler>);
static_assert(std::is_same_v<decltype(&NPC_Lua_WalkPreCallBack), CharWalkPreFunc>);
static_assert(std::is_same_v<decltype(&NPC_Lua_WalkPostCallBack), CharWalkPostFunc>);
static_assert(std::is_same_v<decltype(&NPC_Lua_PostOverCallBack), CharPostOverFunc>);
static_assert(std::is_same_v<decltype(&NPC_Lua_WatchCallBack), CharWatchFunc>);
static_assert(std::is_same_v<decltype(&NPC_Lua_LoopCallBack), CharLoopFunc>);
static_assert(std::is_same_v<decltype(&NPC_Lua_TalkedCallBack), CharTalkedFunc>);

namespace {

// Source name of the console lines of these handlers.
constexpr const char* kSource = "lua/npc_lua_callback";
constexpr int kMsgInitErr = 1595;
constexpr int kMsgWalkPreErr = 1596;
constexpr int kMsgWalkPostErr = 1597;
constexpr int kMsgPostOverErr = 1598;
constexpr int kMsgAINewErr = 1599;
constexpr int kMsgWatchErr = 1600;
constexpr int kMsgLoopErr = 1601;
constexpr int kMsgTalkedErr = 1602;
constexpr int kMsgItemPutErr = 1603;
constexpr int kMsgWindowTalkedErr = 1604;

// The list userdata keeps its own header in its first 8 bytes.
constexpr size_t kListHeader = 8;
// Room on the script stack for the widest call (handler, 7 arguments, the list's maker and count).
constexpr int kStackNeed = 12;

constexpr int kItemPutNoState = -1;
constexpr int kItemPutBadChara = -2;

void printCallError(int msgId, int status, const char* text, int line) {
    CONSOLE_printf("%s:%d %s", kSource, line, TRANSLATE_format(nullptr, 0, msgId, status, text ? text : ""));
}

bool validChara(const Chara* c) {
    return c != nullptr && CHAR_CheckCharPointer(c) && c->data[CHAR_INDEX] >= 0;
}

int indexOrNone(const Chara* c) {
    return c != nullptr && CHAR_CheckCharPointer(c) ? c->data[CHAR_INDEX] : -1;
}

// One script call of a handler. begin() takes the state and pushes the named function; call() runs
// it. The destructor puts the stack back to where begin() found it, on every path.
class HandlerCall {
  public:
    HandlerCall(int errorMsg, int line) : errorMsg_(errorMsg), line_(line) {}
    ~HandlerCall() {
        if (L_ != nullptr) lua_settop(L_, top_);
    }
    HandlerCall(const HandlerCall&) = delete;
    HandlerCall& operator=(const HandlerCall&) = delete;

    // False when there is nothing to call: no name under the key (noName set), the state is held by
    // a shutdown (printed as a failed call) or the stack cannot grow.
    bool begin(lua_State* L, const Chara* c, CharLuaCallback kind) {
        const char* name = ExtData_getString(CHAR_getWorkStore(c), CHAR_luaCallbackKey(kind));
        if (name == nullptr || name[0] == '\0') {
            noName = true;
            return false;
        }
        if (!turn_.ok()) {
            printCallError(errorMsg_, LUA_ERRRUN, LUA_TURN_REFUSED, line_);
            return false;
        }
        if (!lua_checkstack(L, kStackNeed)) return false;
        L_ = L;
        top_ = lua_gettop(L);
        lua_getglobal(L, name);
        return true;
    }
    // Calls the pushed function with what was pushed after it; false (printed) on an error.
    bool call(int nresults) {
        const int nargs = lua_gettop(L_) - top_ - 1;
        const int status = LUA_pcallLimited(L_, nargs, nresults);
        if (status == 0) return true;
        printCallError(errorMsg_, status, NPC_Lua_ErrorText(L_, -1), line_);
        return false;
    }
    lua_State* state() const { return L_; }

    bool noName = false;

  private:
    LuaTurn turn_;
    lua_State* L_ = nullptr;
    int top_ = 0;
    int errorMsg_;
    int line_;
};

// A handler that gets only the character's index and answers nothing.
void callIndexOnly(Chara* c, CharLuaCallback kind, int errorMsg, int line) {
    lua_State* L = Script_Lua;
    if (L == nullptr) {
        NPC_Lua_PrintNoScript(line);
        return;
    }
    if (!validChara(c)) return;
    HandlerCall h(errorMsg, line);
    if (!h.begin(L, c, kind)) return;
    lua_pushinteger(L, c->data[CHAR_INDEX]);
    h.call(0);
}

// The seen list of a watch call: "AINew"(n)'s userdata with the values, or nil.
void pushSeenList(lua_State* L, const int* data, int n) {
    lua_getglobal(L, "AINew");
    lua_pushinteger(L, n);
    const int status = LUA_pcallLimited(L, 1, 1);
    if (status != 0) {
        printCallError(kMsgAINewErr, status, NPC_Lua_ErrorText(L, -1), __LINE__);
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    if (lua_type(L, -1) != LUA_TUSERDATA) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    auto* bytes = static_cast<unsigned char*>(lua_touserdata(L, -1));
    const size_t size = lua_objlen(L, -1);
    if (bytes == nullptr || size <= kListHeader) return;
    const size_t room = (size - kListHeader) / sizeof(int32_t);
    const size_t count = static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room;
    for (size_t i = 0; i < count; ++i) {
        const int32_t v = data[i];
        std::memcpy(bytes + kListHeader + i * sizeof v, &v, sizeof v);
    }
}

}  // namespace

int NPC_Lua_InitCallBack(Chara* chara) {
    lua_State* L = Script_Lua;
    if (L == nullptr) {
        NPC_Lua_PrintNoScript(__LINE__);
        return 0;
    }
    if (!validChara(chara)) return 0;
    HandlerCall h(kMsgInitErr, __LINE__);
    if (!h.begin(L, chara, CharLuaCallback::Init)) return h.noName ? 1 : 0;
    lua_pushinteger(L, chara->data[CHAR_INDEX]);
    if (!h.call(1)) return 0;
    return lua_toboolean(L, -1) ? 1 : 0;
}

int NPC_Lua_WalkPreCallBack(Chara* chara, int* dir, int* turnMode) {
    lua_State* L = Script_Lua;
    if (L == nullptr) {
        NPC_Lua_PrintNoScript(__LINE__);
        return 0;
    }
    if (!validChara(chara)) return 0;
    HandlerCall h(kMsgWalkPreErr, __LINE__);
    if (!h.begin(L, chara, CharLuaCallback::WalkPre)) return h.noName ? 1 : 0;
    lua_pushinteger(L, chara->data[CHAR_INDEX]);
    lua_pushinteger(L, dir ? *dir : 0);
    lua_pushinteger(L, turnMode ? *turnMode : 0);
    lua_pushinteger(L, 0);  // the slot's call form has no fourth walk value
    if (!h.call(3)) return 0;
    // The answers in script order: allow, direction, turn mode.
    const int allow = lua_toboolean(L, -3) ? 1 : 0;
    if (dir) *dir = LUA_toIntClamped(L, -2);
    if (turnMode) *turnMode = LUA_toIntClamped(L, -1);
    return allow;
}

void NPC_Lua_WalkPostCallBack(Chara* chara) {
    callIndexOnly(chara, CharLuaCallback::WalkPost, kMsgWalkPostErr, __LINE__);
}

void NPC_Lua_PostOverCallBack(Chara* standing, Chara* arrived) {
    lua_State* L = Script_Lua;
    if (L == nullptr) {
        NPC_Lua_PrintNoScript(__LINE__);
        return;
    }
    if (!validChara(standing) || standing->data[CHAR_LUA_POSTOVER] == 0) return;
    HandlerCall h(kMsgPostOverErr, __LINE__);
    if (!h.begin(L, standing, CharLuaCallback::PostOver)) return;
    lua_pushinteger(L, standing->data[CHAR_INDEX]);
    lua_pushinteger(L, indexOrNone(arrived));
    h.call(0);
}

void NPC_Lua_WatchCallBack(int watcherObj, int actorObj, int action, int x, int y, int dir, int* data, int n,
                           const char*) {
    lua_State* L = Script_Lua;
    if (L == nullptr) {
        NPC_Lua_PrintNoScript(__LINE__);
        return;
    }
    // The watch broadcast names the watcher by its world object.
    if (ObjectTable == nullptr || watcherObj < 0 || watcherObj >= ObjectTableNum) return;
    const ObjectRecord& o = ObjectTable[watcherObj];
    if (o.type != OBJTYPE_CHARA) return;
    Chara* watcher = CHAR_getCharPointer(o.index);
    if (!validChara(watcher)) return;
    HandlerCall h(kMsgWatchErr, __LINE__);
    if (!h.begin(L, watcher, CharLuaCallback::Watch)) return;
    const int values[] = {watcher->data[CHAR_INDEX], actorObj, action, x, y, dir};
    for (const int v : values) lua_pushinteger(L, v);
    if (data != nullptr && n > 0)
        pushSeenList(L, data, n);
    else
        lua_pushnil(L);
    h.call(0);
}

void NPC_Lua_LoopCallBack(Chara* chara) {
    callIndexOnly(chara, CharLuaCallback::Loop, kMsgLoopErr, __LINE__);
}

void NPC_Lua_TalkedCallBack(Chara* npc, Chara* talker, const char* text, int color, int mode) {
    lua_State* L = Script_Lua;
    if (L == nullptr) {
        NPC_Lua_PrintNoScript(__LINE__);
        return;
    }
    if (!validChara(npc)) return;
    HandlerCall h(kMsgTalkedErr, __LINE__);
    if (!h.begin(L, npc, CharLuaCallback::Talked)) return;
    const int talkerIndex = indexOrNone(talker);
    // The window checks of the NPC's answers accept the NPC a player last talked to.
    if (talkerIndex >= 0 && talker->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER)
        talker->data[CHAR_TALKTARGET] = npc->data[CHAR_INDEX];
    lua_pushinteger(L, npc->data[CHAR_INDEX]);
    lua_pushinteger(L, talkerIndex);
    lua_pushstring(L, text ? text : "");
    lua_pushinteger(L, color);
    lua_pushinteger(L, mode);
    h.call(0);
}

int NPC_Lua_ItemPutCallBack(Chara* chara, int itemIndex) {
    lua_State* L = Script_Lua;
    if (L == nullptr) {
        NPC_Lua_PrintNoScript(__LINE__);
        return kItemPutNoState;
    }
    if (!validChara(chara)) return kItemPutBadChara;
    HandlerCall h(kMsgItemPutErr, __LINE__);
    if (!h.begin(L, chara, CharLuaCallback::ItemPut)) return h.noName ? 1 : 0;
    lua_pushinteger(L, chara->data[CHAR_INDEX]);
    lua_pushinteger(L, itemIndex);
    if (!h.call(1)) return 0;
    return lua_toboolean(L, -1) ? 1 : 0;
}

void NPC_Lua_WindowTalkedCallBack(Chara* npc, Chara* talker, int seqNo, int button, const char* data) {
    lua_State* L = Script_Lua;
    if (L == nullptr) {
        NPC_Lua_PrintNoScript(__LINE__);
        return;
    }
    if (!validChara(npc)) return;
    HandlerCall h(kMsgWindowTalkedErr, __LINE__);
    if (!h.begin(L, npc, CharLuaCallback::WindowTalked)) return;
    lua_pushinteger(L, npc->data[CHAR_INDEX]);
    lua_pushinteger(L, indexOrNone(talker));
    lua_pushinteger(L, seqNo);
    lua_pushinteger(L, button);
    lua_pushstring(L, data ? data : "");
    h.call(0);
}
