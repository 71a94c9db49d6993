#pragma once
// Helpers shared by the native script functions: the boundary that keeps C++ exceptions out of the
// script engine, the script and argument errors with catalogue texts, and the one reader of number
// arguments.

#include <cstdint>
#include <cstdio>
#include <exception>

#include <lua.hpp>

#include "core/translate.h"

// Catalogue texts of the argument errors.
constexpr int LUA_MSG_ARGCOUNT = 2300;  // "参数数量错误"
constexpr int LUA_MSG_BADARG = 3800;    // "参数错误"
constexpr int LUA_MSG_BADARG1 = 3801;   // "参数错误: #1"
constexpr int LUA_MSG_BADARG2 = 3802;   // "参数错误: #2"
constexpr int LUA_MSG_BADARG3 = 3803;   // "参数错误: #3"
constexpr int LUA_MSG_BADARGN = 3806;   // "参数错误: #%d", for arguments past the fifth

// Runs F; a C++ exception becomes a script error with its text instead of unwinding through the
// engine. Script errors raised inside F are not C++ std::exceptions and travel on untouched.
template <lua_CFunction F>
int LUA_guarded(lua_State* L) {
    char text[256];
    try {
        return F(L);
    } catch (const std::exception& e) {
        std::snprintf(text, sizeof text, "%s", e.what());
    }
    return luaL_error(L, "%s", text);
}
#define LUA_GUARD(fn) (&LUA_guarded<fn>)

// The standard "bad argument" error for argument `arg` with catalogue message `msgId` as its text.
inline int LUA_argError(lua_State* L, int arg, int msgId) {
    return luaL_argerror(L, arg, TRANSLATE_getText(msgId));
}

// The script error (no argument position) with catalogue message `msgId` as its text (empty when the
// catalogue lacks it). Never returns; the int lets a native function `return` it.
[[noreturn]] inline int LUA_scriptError(lua_State* L, int msgId) {
    luaL_error(L, "%s", TRANSLATE_getText(msgId));
    __builtin_unreachable();
}

// The argument error of argument `arg`: "参数错误: #1" .. "#5" for the first five, "#n" past them.
inline int LUA_badArg(lua_State* L, int arg) {
    if (arg >= 1 && arg <= 5) return LUA_argError(L, arg, LUA_MSG_BADARG1 + arg - 1);
    return luaL_argerror(L, arg, TRANSLATE_format(nullptr, 0, LUA_MSG_BADARGN, arg));
}

// Raises the argument-count error unless exactly `n` arguments were passed.
inline void LUA_checkArgCount(lua_State* L, int n) {
    if (lua_gettop(L) != n) LUA_argError(L, 1, LUA_MSG_ARGCOUNT);
}

// Raises the argument-count error unless exactly `count` arguments were passed, then the argument
// error of the first of arguments 1 .. `numbers` that is neither a number nor a numeric text.
inline void LUA_checkNumberArgs(lua_State* L, int count, int numbers) {
    LUA_checkArgCount(L, count);
    for (int i = 1; i <= numbers; ++i)
        if (!lua_isnumber(L, i)) LUA_badArg(L, i);
}

// Raises the argument-count error unless `least` to `most` arguments were passed; the count.
inline int LUA_checkArgRange(lua_State* L, int least, int most) {
    const int n = lua_gettop(L);
    if (n < least || n > most) LUA_argError(L, 1, LUA_MSG_ARGCOUNT);
    return n;
}

// The shared reader of the number arguments of the script modules: argument `arg` is a number (a
// value of number type, not a numeric text) that is finite and lies inside the signed 32-bit range
// once its fraction is cut toward zero. NaN, the infinities and values outside the range count as not
// a number. True with the value in `*out`; false, with `*out` untouched, otherwise.
bool LUA_checkInt32Arg(lua_State* L, int arg, int32_t* out);

// The same test of a value already read as a number.
bool LUA_toInt32(double d, int32_t* out);

// Argument `arg` through LUA_checkInt32Arg; the argument error of `arg` (LUA_badArg) when it counts as
// not a number.
int32_t LUA_needInt32Arg(lua_State* L, int arg);

// Argument `arg` through LUA_checkInt32Arg, or `fallback` when it counts as not a number.
int32_t LUA_int32ArgOr(lua_State* L, int arg, int32_t fallback);

// Argument `arg` as a number or a numeric text through the same range test; false, with `*out`
// untouched, for anything else.
bool LUA_checkInt32OrTextArg(lua_State* L, int arg, int32_t* out);

// Argument `arg` read without a type test: a number or a numeric text through the same range test,
// anything else (and NaN, an infinity or a value past 32 bits) 0.
int32_t LUA_toInt32Or0(lua_State* L, int arg);
