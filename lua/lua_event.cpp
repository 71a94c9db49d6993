// The event registry (which global script function handles which event) and the callers that
// fire an event and read back one integer, falling back to the caller's default on any trouble.

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/console.h"
#include "lua/lua_guard.h"
#include "lua/lua_internal.h"
#include "lua/lua_limits.h"
#include "lua/npc_lua.h"

// The table is generated from LUA_EVENT_LIST, so a slot number is the position of a name in that
// list. NPC_Lua_GetEventFunc indexes the slots by the enum value instead, so the enum and the list
// must keep the same order.
#define LUA_EVENT_NAME(name, args) #name,
const char EventSlotNames[LUA_EVENT_COUNT][LUA_EVENT_NAME_SIZE] = {LUA_EVENT_LIST(LUA_EVENT_NAME)};
#undef LUA_EVENT_NAME

namespace {

// Holds the name of a global script function, not the function itself, which pushHandler looks up
// again at each call.
struct EventSlot {
    bool enabled = false;
    std::string function;  // kept when disabled; found again only after a new registration
};

EventSlot EventSlots[LUA_EVENT_COUNT];
// Every other event name registered by scripts, "Init" among them.
std::unordered_map<std::string, std::string> CustomEventMap;

// Built-in names to their slot; names are unique, so this finds what a scan in table order finds.
const std::unordered_map<std::string_view, int>& builtinIndex() {
    // Built once, on first use. The keys are views into EventSlotNames, which lives as long as the
    // program, so no names are copied.
    static const std::unordered_map<std::string_view, int> index = [] {
        std::unordered_map<std::string_view, int> m;
        for (int i = 0; i < LUA_EVENT_COUNT; ++i) m.emplace(EventSlotNames[i], i);
        return m;
    }();
    return index;
}

// Gives -1 for a name outside the built-in list, which sends the callers on to CustomEventMap.
int builtinSlot(std::string_view name) {
    const auto& index = builtinIndex();
    const auto it = index.find(name);
    return it == index.end() ? -1 : it->second;
}

// One event has one handler: a second registration replaces the first. Nothing checks here that
// the function exists, so a script may register a name before defining it.
void registerEvent(std::string_view event, std::string_view function) {
    const int slot = builtinSlot(event);
    if (slot >= 0) {
        EventSlots[slot].function.assign(function);
        EventSlots[slot].enabled = true;
        return;
    }
    CustomEventMap.insert_or_assign(std::string(event), std::string(function));
}

// A built-in slot is only switched off, while a custom entry is erased. Removing an unknown name
// does nothing.
void removeEvent(std::string_view event) {
    const int slot = builtinSlot(event);
    if (slot >= 0) {
        EventSlots[slot].enabled = false;
        return;
    }
    const auto it = CustomEventMap.find(std::string(event));
    if (it != CustomEventMap.end()) CustomEventMap.erase(it);
}

bool isNameArg(lua_State* L, int index) {
    const int t = lua_type(L, index);
    return t == LUA_TSTRING || t == LUA_TNUMBER;
}

// For a number, lua_tolstring turns the stack value itself into a string, so 12 is read as "12".
// The view points into memory owned by Lua and holds only while the value stays on the stack;
// registerEvent copies it.
std::string_view nameArg(lua_State* L, int index) {
    size_t len = 0;
    const char* s = lua_tolstring(L, index, &len);
    return {s, len};
}

// Fetches the handler of an event onto the stack. False (stack unchanged) when there is none.
bool pushHandler(lua_State* L, LuaEvent event) {
    const char* function = NPC_Lua_GetEventFunc(event);
    if (function == nullptr) return false;
    lua_getglobal(L, function);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// A null default stands for 0.
int defaultOf(const int* defaultValue) {
    return defaultValue ? *defaultValue : 0;
}

// A shutdown on another thread holds the state: the event is not run and the caller takes its default.
int refused(LuaEvent event, int def) {
    NPC_Lua_PrintEventError("[LUA] %s error: %s\n", LUA_eventName(event), LUA_TURN_REFUSED);
    return def;
}

// With the handler and its `nargs` arguments pushed above `top`: calls it and reads one integer.
int callPushed(lua_State* L, int top, LuaEvent event, int nargs, int def, bool wantResult) {
    // The default survives a script error, an unwanted result and a result that is no number.
    int result = def;
    // One result is requested, so Lua supplies nil when the handler returns nothing, and there is
    // always one value to read or drop.
    if (LUA_pcallLimited(L, nargs, 1) != 0) {
        NPC_Lua_PrintEventError("[LUA] %s error: %s\n", LUA_eventName(event), NPC_Lua_ErrorText(L, -1));
    } else if (wantResult) {
        int32_t v = 0;
        if (LUA_toInt32(L, -1, &v)) result = v;
    }
    // Drops the result or the error value, and also the text NPC_Lua_ErrorText may have pushed.
    lua_settop(L, top);
    return result;
}

// Shared body of the integer-only callers. The turn is taken before the stack is touched and is
// held until return, so it covers the handler's whole run. An event without a handler gives the
// default silently; a refused turn is printed.
int callInts(lua_State* L, LuaEvent event, const int* defaultValue, const int* args, int nargs) {
    const int def = defaultOf(defaultValue);
    if (L == nullptr) return def;
    LuaTurn turn;
    if (!turn.ok()) return refused(event, def);
    const int top = lua_gettop(L);
    // Room for the handler and its arguments with some to spare: six arguments ask for 10 slots
    // and fill 7.
    if (!lua_checkstack(L, nargs + 4)) return def;
    if (!pushHandler(L, event)) return def;
    for (int i = 0; i < nargs; ++i) lua_pushinteger(L, args[i]);
    return callPushed(L, top, event, nargs, def, true);
}

}  // namespace

// A table, nil or boolean error has no text, so a description is pushed and the stack grows by
// one. The caller must restore the stack, and must use the text before doing so.
const char* NPC_Lua_ErrorText(lua_State* L, int index) {
    const char* text = lua_tostring(L, index);
    if (text != nullptr) return text;
    return lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, index));
}

// Accepts numbers and numeric strings. On false, NaN and infinity included, `out` is left
// untouched.
bool LUA_toInt32(lua_State* L, int index, int32_t* out) {
    if (!lua_isnumber(L, index)) return false;
    const double d = lua_tonumber(L, index);
    if (!std::isfinite(d)) return false;
    // Cut toward zero, then keep the low 32 bits as a signed value.
    double m = std::fmod(std::trunc(d), 4294967296.0);
    // fmod keeps the sign, and converting a negative double to unsigned is undefined, so it is
    // lifted into range first: -1.5 becomes -1, then 4294967295, then -1 again. 3000000000 wraps
    // to -1294967296.
    if (m < 0) m += 4294967296.0;
    *out = static_cast<int32_t>(static_cast<uint32_t>(m));
    return true;
}

// Null means no handler is active. The pointer belongs to the registry and may dangle once the
// event is registered again, removed or cleared, so use it at once.
const char* NPC_Lua_GetEventFunc(LuaEvent event) {
    if (LUA_hasEventSlot(event)) {
        const EventSlot& slot = EventSlots[static_cast<int>(event)];
        return slot.enabled ? slot.function.c_str() : nullptr;
    }
    const auto it = CustomEventMap.find(LUA_eventName(event));
    return it == CustomEventMap.end() ? nullptr : it->second.c_str();
}

// Same lookup by name, trying the built-in slots before the custom map, in the order registerEvent
// stores them.
const char* NPC_Lua_GetEventFunc(const char* eventName) {
    if (eventName == nullptr || eventName[0] == '\0') return nullptr;
    const int slot = builtinSlot(eventName);
    if (slot >= 0) return EventSlots[slot].enabled ? EventSlots[slot].function.c_str() : nullptr;
    const auto it = CustomEventMap.find(eventName);
    return it == CustomEventMap.end() ? nullptr : it->second.c_str();
}

void NPC_Lua_RegisterEvent(const char* eventName, const char* functionName) {
    if (eventName == nullptr || functionName == nullptr) return;
    registerEvent(eventName, functionName);
}

void NPC_Lua_RemoveEvent(const char* eventName) {
    if (eventName != nullptr) removeEvent(eventName);
}

// Unlike a removal, this also forgets the function names kept in disabled slots.
void NPC_Lua_ClearEvents() {
    for (auto& slot : EventSlots) slot = EventSlot{};
    CustomEventMap.clear();
}

void NPC_Lua_PrintEventError(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    CONSOLE_vprintf(format, ap);
    va_end(ap);
}

void NPC_Lua_PrintNoScript(int line) {
    constexpr int kMsgNoScript = 1523;  // "Script_Lua is NULL\n"
    CONSOLE_printf("%s:%d %s", "lua/npc_lua_callback", line, TRANSLATE_getText(kMsgNoScript));
}

// For events whose answer doesn't matter: the result is dropped unread, and refused() is called
// just for its message.
void NPC_Lua_CallEvent0(lua_State* L, LuaEventCall<LuaEventArgs::NONE> event) {
    if (L == nullptr) return;
    LuaTurn turn;
    if (!turn.ok()) {
        refused(event.event, 0);
        return;
    }
    const int top = lua_gettop(L);
    // The stack check comes first because pushHandler already pushes a value.
    if (!lua_checkstack(L, 4) || !pushHandler(L, event.event)) return;
    callPushed(L, top, event.event, 0, 0, false);
}

// This and the following integer forms only pack their arguments in order; callInts does the rest.
int NPC_Lua_CallEvent1(lua_State* L, LuaEventCall<LuaEventArgs::INT1> event, const int* defaultValue,
                       int a1) {
    const int args[] = {a1};
    return callInts(L, event.event, defaultValue, args, 1);
}

int NPC_Lua_CallEvent2(lua_State* L, LuaEventCall<LuaEventArgs::INT2> event, const int* defaultValue, int a1,
                       int a2) {
    const int args[] = {a1, a2};
    return callInts(L, event.event, defaultValue, args, 2);
}

int NPC_Lua_CallEvent3(lua_State* L, LuaEventCall<LuaEventArgs::INT3> event, const int* defaultValue, int a1,
                       int a2, int a3) {
    const int args[] = {a1, a2, a3};
    return callInts(L, event.event, defaultValue, args, 3);
}

int NPC_Lua_CallEvent4(lua_State* L, LuaEventCall<LuaEventArgs::INT4> event, const int* defaultValue, int a1,
                       int a2, int a3, int a4) {
    const int args[] = {a1, a2, a3, a4};
    return callInts(L, event.event, defaultValue, args, 4);
}

int NPC_Lua_CallEvent5(lua_State* L, LuaEventCall<LuaEventArgs::INT5> event, const int* defaultValue, int a1,
                       int a2, int a3, int a4, int a5) {
    const int args[] = {a1, a2, a3, a4, a5};
    return callInts(L, event.event, defaultValue, args, 5);
}

int NPC_Lua_CallEvent6(lua_State* L, LuaEventCall<LuaEventArgs::INT6> event, const int* defaultValue, int a1,
                       int a2, int a3, int a4, int a5, int a6) {
    const int args[] = {a1, a2, a3, a4, a5, a6};
    return callInts(L, event.event, defaultValue, args, 6);
}

// Follows the same steps as callInts, written out because the arguments are of mixed types.
int NPC_Lua_CallEvent2Str2(lua_State* L, LuaEventCall<LuaEventArgs::INT2_STR2> event, const int* defaultValue,
                           int a1, int a2, const char* s1, const char* s2) {
    const int def = defaultOf(defaultValue);
    if (L == nullptr) return def;
    LuaTurn turn;
    if (!turn.ok()) return refused(event.event, def);
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 8) || !pushHandler(L, event.event)) return def;
    lua_pushinteger(L, a1);
    lua_pushinteger(L, a2);
    // lua_pushstring would turn a null pointer into nil; the empty string means the handler always
    // receives a string here.
    lua_pushstring(L, s1 ? s1 : "");
    lua_pushstring(L, s2 ? s2 : "");
    return callPushed(L, top, event.event, 4, def, true);
}

// Hands the handler a native function as third argument, or nil when there is none, so the
// argument count stays at three.
void NPC_Lua_CallEvent2Fn(lua_State* L, LuaEventCall<LuaEventArgs::INT2_FN> event, lua_CFunction fn, int a1,
                          int a2) {
    if (L == nullptr) return;
    LuaTurn turn;
    if (!turn.ok()) {
        refused(event.event, 0);
        return;
    }
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 6) || !pushHandler(L, event.event)) return;
    lua_pushinteger(L, a1);
    lua_pushinteger(L, a2);
    if (fn != nullptr)
        lua_pushcfunction(L, fn);
    else
        lua_pushnil(L);
    callPushed(L, top, event.event, 3, 0, false);
}

// The caller must already have pushed the handler. No lookup is done and no turn is taken here,
// and `event` serves only to name the error.
int NPC_Lua_PCallInt1(lua_State* L, LuaEventCall<LuaEventArgs::INT1> event, const int* defaultValue, int a1) {
    const int def = defaultOf(defaultValue);
    if (L == nullptr) return def;
    // Counts from below the handler, so it is removed as well: with 5 values on entry, 4 remain on
    // return, even when the stack can't grow.
    const int top = lua_gettop(L) - 1;  // the handler the caller pushed
    if (!lua_checkstack(L, 4)) {
        lua_settop(L, top);
        return def;
    }
    lua_pushinteger(L, a1);
    return callPushed(L, top, event.event, 1, def, true);
}

// Reads the top value and leaves it on the stack.
int NPC_Lua_ToIntOr(const int* defaultValue, lua_State* L) {
    int32_t v = 0;
    if (L != nullptr && LUA_toInt32(L, -1, &v)) return v;
    return defaultOf(defaultValue);
}

// Reads the table on top of the stack and leaves it there. Anything but a table gives the whole
// fallback list, whereas an empty table gives an empty list.
void NPC_Lua_ToIntVector(std::vector<int32_t>& out, const IntVectorDefault& fallback, lua_State* L) {
    if (L == nullptr || !lua_istable(L, -1)) {
        out = fallback.values;
        return;
    }
    out.clear();
    const int n = static_cast<int>(lua_objlen(L, -1));
    out.reserve(static_cast<size_t>(n > 0 ? n : 0));
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, -1, i);
        int32_t v = 0;
        // An unreadable element is replaced, not skipped, so positions hold: {1, "x", 3} with a
        // fallback element of 0 gives 1, 0, 3.
        out.push_back(LUA_toInt32(L, -1, &v) ? v : fallback.element);
        // The table must be back at -1 before the next lua_rawgeti.
        lua_pop(L, 1);
    }
}

// ---- NL.RegCallback / NL.RemoveCallback -------------------------------------------------------

// (eventName, functionName): a wrong call does nothing and raises nothing.
int LUA_NL_RegCallback(lua_State* L) {
    if (lua_gettop(L) == 2 && isNameArg(L, 1) && isNameArg(L, 2)) {
        registerEvent(nameArg(L, 1), nameArg(L, 2));
        // The last error text is cleared only after an accepted call; a wrong call leaves it
        // standing.
        LastScriptError[0] = '\0';
    }
    return 0;
}

// Takes exactly one name, and like the registration returns no values to the script.
int LUA_NL_RemoveCallback(lua_State* L) {
    if (lua_gettop(L) == 1 && isNameArg(L, 1)) {
        removeEvent(nameArg(L, 1));
        LastScriptError[0] = '\0';
    }
    return 0;
}
