#pragma once
// The server's script syntax on top of stock LuaJIT: "!=", "!", "&&", "||" and %name% constants,
// applied as a source transformation before LuaJIT compiles a chunk. Every compile path of the
// server goes through the loaders here, so no script is compiled without it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include <lua.hpp>

#include "core/const_source.h"

// Longest constant name the syntax looks up, the closing "%" not counted.
constexpr int LUA_CONST_NAME_MAX = 64;

// Constants by name (closing "%" included), first table entry winning, as the scripts see them.
class LuaConstIndex {
  public:
    explicit LuaConstIndex(const ConstEntry* table);
    // The value of the constant whose name (closing "%" included) is `name`.
    bool find(std::string_view name, int32_t* value) const;
    const ConstEntry* table() const { return table_; }

  private:
    const ConstEntry* table_;
    // Views into the table, which outlives the state.
    std::unordered_map<std::string_view, int32_t> byName_;
};

// Rewrites `src` into plain LuaJIT source with the same tokens and the same line breaks. Without
// an index, %name% is left as the modulo operator and text. Returns false when nothing had to change
// (then `out` is untouched and the source can be compiled as it is).
bool LUA_transformSource(const char* src, size_t size, const LuaConstIndex* constants, std::string& out);

// Stores the constant table in the state (every coroutine sees it) and returns 0. The table is not
// copied: it must outlive the state. A null table removes it.
int lua_setconsttable(lua_State* L, const ConstEntry* table);
// The table set by lua_setconsttable, or null.
const ConstEntry* lua_getconsttable(lua_State* L);

// Compile paths. Results as luaL_loadbufferx / luaL_loadfilex: 0 and the function on the stack, or
// an error code and the message. Precompiled bytecode passes untouched. Never throws.
int LUA_loadBuffer(lua_State* L, const char* buf, size_t size, const char* chunkName,
                   const char* mode = nullptr);
int LUA_loadString(lua_State* L, const char* text);
// Null path: standard input.
int LUA_loadFile(lua_State* L, const char* path, const char* mode = nullptr);

// Replaces load, loadstring, loadfile, dofile and require's Lua-file searcher in the state's globals.
void LUA_installLoaders(lua_State* L);
