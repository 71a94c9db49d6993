// The script syntax extension as a source transformation, and the one loader that every compile
// path (the server's own calls, load, loadstring, loadfile, dofile, require) goes through.
//
// The output must lex to the tokens the extended lexer would produce: strings, long brackets and
// comments are copied untouched, replacements are padded with blanks so they never glue onto a
// neighbouring token, and no line break is ever added or removed, so error lines stay right.

#include "lua/lua_lexext.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "lua/lua_guard.h"

namespace {

// Bytes that may start something the transformation has to look at.
constexpr auto makeTable(const char* chars) {
    struct T {
        bool v[256];
    } t{};
    for (const char* p = chars; *p; ++p) t.v[static_cast<unsigned char>(*p)] = true;
    return t;
}
constexpr auto kSpecial = makeTable("-[\"'!&|%");
constexpr auto kOperator = makeTable("!&|%");

inline bool isEol(unsigned char c) {
    return c == '\n' || c == '\r';
}

// The level of a long bracket opening at s[i] ('['), or -1 when "[" "="* "[" does not follow.
int longBracketLevel(const unsigned char* s, size_t n, size_t i) {
    size_t j = i + 1;
    int level = 0;
    while (j < n && s[j] == '=') {
        ++j;
        ++level;
    }
    return (j < n && s[j] == '[') ? level : -1;
}

// Index just past the long bracket of `level` opened at s[i], or n when it never closes.
size_t skipLongBracket(const unsigned char* s, size_t n, size_t i, int level) {
    for (size_t j = i + static_cast<size_t>(level) + 2; j < n; ++j) {
        if (s[j] != ']') continue;
        size_t k = j + 1;
        int eq = 0;
        while (k < n && s[k] == '=' && eq < level) {
            ++k;
            ++eq;
        }
        if (eq == level && k < n && s[k] == ']') return k + 1;
    }
    return n;
}

// Index just past the quoted string opened at s[i]. An unfinished string stops before its line
// break (the compiler reports it there).
size_t skipShortString(const unsigned char* s, size_t n, size_t i) {
    const unsigned char quote = s[i];
    size_t j = i + 1;
    while (j < n) {
        const unsigned char c = s[j];
        if (c == quote) return j + 1;
        if (isEol(c)) return j;
        if (c != '\\') {
            ++j;
            continue;
        }
        ++j;  // the escaped byte
        if (j >= n) return n;
        if (isEol(s[j])) {
            const unsigned char first = s[j++];
            if (j < n && isEol(s[j]) && s[j] != first) ++j;  // "\r\n" and "\n\r" are one break
        } else if (s[j] == 'z') {
            // "\z" skips the blanks and line breaks that follow.
            ++j;
            while (j < n && (s[j] == ' ' || s[j] == '\t' || s[j] == '\v' || s[j] == '\f' || isEol(s[j]))) ++j;
        } else {
            ++j;
        }
    }
    return n;
}

// Index just past the comment that starts with "--" at s[i]; a short comment ends before its line break.
size_t skipComment(const unsigned char* s, size_t n, size_t i) {
    size_t j = i + 2;
    if (j < n && s[j] == '[') {
        const int level = longBracketLevel(s, n, j);
        if (level >= 0) return skipLongBracket(s, n, j, level);
    }
    while (j < n && !isEol(s[j])) ++j;
    return j;
}

void appendConstant(std::string& out, int32_t value) {
    char num[24];
    // A negative value keeps its sign inside parentheses, so "a-%X%" never becomes a comment and
    // "-%X%^2" still negates the power.
    const int len = value < 0 ? std::snprintf(num, sizeof num, " (%d) ", value)
                              : std::snprintf(num, sizeof num, " %d ", value);
    out.append(num, static_cast<size_t>(len));
}

const char kConstIndexKey = 0;  // registry key of the state's constant index (its address)

struct ConstIndexBox {
    LuaConstIndex* index;
};

int constIndexGc(lua_State* L) {
    auto* box = static_cast<ConstIndexBox*>(lua_touserdata(L, 1));
    if (box != nullptr) {
        delete box->index;
        box->index = nullptr;
    }
    return 0;
}

const LuaConstIndex* stateConstIndex(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kConstIndexKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    const auto* box = static_cast<const ConstIndexBox*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return box ? box->index : nullptr;
}

// ---- the replaced base functions ----------------------------------------------------------------

// Result of load/loadfile: the function (given the environment table at envArg when there is one),
// or nil and the message.
int loadResult(lua_State* L, int status, int envArg) {
    if (status == 0) {
        if (lua_istable(L, envArg)) {
            lua_pushvalue(L, envArg);
            lua_setfenv(L, -2);
        }
        return 1;
    }
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

int baseLoad(lua_State* L) {
    const char* name = luaL_optstring(L, 2, nullptr);
    const char* mode = luaL_optstring(L, 3, nullptr);
    if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER) {
        size_t len = 0;
        const char* s = lua_tolstring(L, 1, &len);
        lua_settop(L, 4);
        return loadResult(L, LUA_loadBuffer(L, s, len, name ? name : s, mode), 4);
    }
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, 4);
    // The pieces are gathered first so the whole chunk is transformed at once.
    std::string chunk;
    for (;;) {
        lua_pushvalue(L, 1);
        if (lua_pcall(L, 0, 1, 0) != 0) return loadResult(L, LUA_ERRRUN, 4);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        if (!lua_isstring(L, -1)) {
            lua_pop(L, 1);
            lua_pushliteral(L, "reader function must return a string");
            return loadResult(L, LUA_ERRRUN, 4);
        }
        size_t len = 0;
        const char* piece = lua_tolstring(L, -1, &len);
        if (len == 0) {
            lua_pop(L, 1);
            break;
        }
        chunk.append(piece, len);
        lua_pop(L, 1);
    }
    return loadResult(L, LUA_loadBuffer(L, chunk.data(), chunk.size(), name ? name : "=(load)", mode), 4);
}

int baseLoadFile(lua_State* L) {
    const char* path = luaL_optstring(L, 1, nullptr);
    const char* mode = luaL_optstring(L, 2, nullptr);
    lua_settop(L, 3);
    return loadResult(L, LUA_loadFile(L, path, mode), 3);
}

int baseDoFile(lua_State* L) {
    const char* path = luaL_optstring(L, 1, nullptr);
    lua_settop(L, 1);
    if (LUA_loadFile(L, path) != 0) return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
}

bool readable(const char* path) {
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

// require's searcher for Lua files along package.path.
int searchLuaFile(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    lua_settop(L, 1);
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");  // 2
    lua_getfield(L, 2, "package");                  // 3
    if (!lua_istable(L, 3)) return luaL_error(L, "'package' must be a table");
    lua_getfield(L, 3, "path");  // 4
    const char* path = lua_tostring(L, 4);
    if (path == nullptr) return luaL_error(L, "'package.path' must be a string");
    const char* module = luaL_gsub(L, name, ".", LUA_DIRSEP);  // 5
    lua_pushliteral(L, "");                                    // 6: what was tried
    for (;;) {
        while (*path == ';') ++path;
        if (*path == '\0') break;
        const char* end = std::strchr(path, ';');
        if (end == nullptr) end = path + std::strlen(path);
        lua_pushlstring(L, path, static_cast<size_t>(end - path));
        const char* file = luaL_gsub(L, lua_tostring(L, -1), LUA_PATH_MARK, module);
        lua_remove(L, -2);  // 7: the file name
        path = end;
        if (readable(file)) {
            if (LUA_loadFile(L, file) != 0)
                return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, file,
                                  lua_tostring(L, -1));
            return 1;
        }
        lua_pushfstring(L, "\n\tno file '%s'", file);
        lua_remove(L, -2);
        lua_concat(L, 2);
    }
    return 1;
}

}  // namespace

LuaConstIndex::LuaConstIndex(const ConstEntry* table) : table_(table) {
    if (table == nullptr) return;
    for (const ConstEntry* e = table; e->name != nullptr; ++e) {
        if (e->len <= 0) continue;
        byName_.try_emplace(std::string_view(e->name, static_cast<size_t>(e->len)), e->value);
    }
}

bool LuaConstIndex::find(std::string_view name, int32_t* value) const {
    const auto it = byName_.find(name);
    if (it == byName_.end()) return false;
    *value = it->second;
    return true;
}

bool LUA_transformSource(const char* src, size_t n, const LuaConstIndex* constants, std::string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    if (n == 0 || s[0] == 0x1B) return false;  // empty, or precompiled bytecode
    size_t scan = 0;
    while (scan < n && !kOperator.v[s[scan]]) ++scan;
    if (scan == n) return false;

    std::string o;
    o.reserve(n + n / 8 + 16);
    size_t i = 0;
    // A byte-order mark and a first "#" line are skipped by the compiler itself: copy them.
    if (n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) i = 3;
    if (i < n && s[i] == '#')
        while (i < n && !isEol(s[i])) ++i;
    size_t copied = 0;  // s[copied, i) is still to be copied
    bool changed = false;

    while (i < n) {
        const unsigned char c = s[i];
        if (!kSpecial.v[c]) {
            ++i;
            continue;
        }
        size_t next = i + 1;
        const char* replacement = nullptr;
        int32_t constValue = 0;
        bool isConst = false;
        switch (c) {
            case '-':
                if (next < n && s[next] == '-') next = skipComment(s, n, i);
                break;
            case '[': {
                const int level = longBracketLevel(s, n, i);
                if (level >= 0) next = skipLongBracket(s, n, i, level);
                break;
            }
            case '"':
            case '\'':
                next = skipShortString(s, n, i);
                break;
            case '!':
                if (next < n && s[next] == '=') {
                    replacement = " ~= ";
                    ++next;
                } else {
                    replacement = " not ";
                }
                break;
            case '&':
                if (next < n && s[next] == '&') {
                    replacement = " and ";
                    ++next;
                }
                break;
            case '|':
                if (next < n && s[next] == '|') {
                    replacement = " or ";
                    ++next;
                }
                break;
            case '%': {
                // "%" name "%", the name 0..64 raw bytes; anything else is the modulo operator.
                const size_t start = i + 1;
                if (constants == nullptr || start >= n || isEol(s[start])) break;
                for (size_t k = 0; k <= static_cast<size_t>(LUA_CONST_NAME_MAX); ++k) {
                    const size_t pos = start + k;
                    if (pos >= n) break;
                    if (s[pos] == '%') {
                        const std::string_view name(src + start, k + 1);  // closing "%" included
                        if (constants->find(name, &constValue)) {
                            isConst = true;
                            next = pos + 1;
                        }
                        break;
                    }
                }
                break;
            }
            default:
                break;
        }
        if (replacement == nullptr && !isConst) {
            i = next;  // copied as it stands
            continue;
        }
        o.append(src + copied, i - copied);
        if (isConst) {
            appendConstant(o, constValue);
            // A name never holds a line break in practice, but if it did the line count must not drop.
            for (size_t k = i + 1; k < next; ++k)
                if (isEol(s[k])) o.push_back(static_cast<char>(s[k]));
        } else {
            o.append(replacement);
        }
        i = next;
        copied = next;
        changed = true;
    }
    if (!changed) return false;
    o.append(src + copied, n - copied);
    out.swap(o);
    return true;
}

int lua_setconsttable(lua_State* L, const ConstEntry* table) {
    LuaConstIndex* index = nullptr;
    if (table != nullptr) {
        try {
            index = new LuaConstIndex(table);
        } catch (const std::bad_alloc&) {
            return -1;
        }
    }
    lua_pushlightuserdata(L, const_cast<char*>(&kConstIndexKey));
    if (index != nullptr) {
        auto* box = static_cast<ConstIndexBox*>(lua_newuserdata(L, sizeof(ConstIndexBox)));
        box->index = index;
        lua_createtable(L, 0, 1);
        lua_pushcfunction(L, constIndexGc);
        lua_setfield(L, -2, "__gc");
        lua_setmetatable(L, -2);
    } else {
        lua_pushnil(L);
    }
    lua_rawset(L, LUA_REGISTRYINDEX);
    return 0;
}

const ConstEntry* lua_getconsttable(lua_State* L) {
    const LuaConstIndex* index = stateConstIndex(L);
    return index ? index->table() : nullptr;
}

int LUA_loadBuffer(lua_State* L, const char* buf, size_t size, const char* chunkName, const char* mode) {
    std::string transformed;
    bool changed = false;
    try {
        changed = LUA_transformSource(buf, size, stateConstIndex(L), transformed);
    } catch (const std::bad_alloc&) {
        lua_pushliteral(L, "not enough memory");
        return LUA_ERRMEM;
    }
    if (changed) return luaL_loadbufferx(L, transformed.data(), transformed.size(), chunkName, mode);
    return luaL_loadbufferx(L, buf, size, chunkName, mode);
}

int LUA_loadString(lua_State* L, const char* text) {
    return LUA_loadBuffer(L, text, std::strlen(text), text);
}

int LUA_loadFile(lua_State* L, const char* path, const char* mode) {
    FILE* fp = path ? std::fopen(path, "rb") : stdin;
    if (fp == nullptr) {
        lua_pushfstring(L, "cannot open %s: %s", path, std::strerror(errno));
        return LUA_ERRFILE;
    }
    std::string text;
    bool readError = false;
    try {
        char block[16384];
        size_t got = 0;
        while ((got = std::fread(block, 1, sizeof block, fp)) > 0) text.append(block, got);
        readError = std::ferror(fp) != 0;
    } catch (const std::bad_alloc&) {
        if (path) std::fclose(fp);
        lua_pushliteral(L, "not enough memory");
        return LUA_ERRMEM;
    }
    const int readErrno = errno;
    if (path) std::fclose(fp);
    if (readError) {
        lua_pushfstring(L, "cannot read %s: %s", path ? path : "stdin", std::strerror(readErrno));
        return LUA_ERRFILE;
    }
    if (path == nullptr) return LUA_loadBuffer(L, text.data(), text.size(), "=stdin", mode);
    lua_pushfstring(L, "@%s", path);
    const int status = LUA_loadBuffer(L, text.data(), text.size(), lua_tostring(L, -1), mode);
    lua_remove(L, -2);  // the chunk name
    return status;
}

void LUA_installLoaders(lua_State* L) {
    lua_pushcfunction(L, LUA_GUARD(baseLoad));
    lua_setglobal(L, "load");
    lua_pushcfunction(L, LUA_GUARD(baseLoad));  // loadstring is load with a string
    lua_setglobal(L, "loadstring");
    lua_pushcfunction(L, LUA_GUARD(baseLoadFile));
    lua_setglobal(L, "loadfile");
    lua_pushcfunction(L, LUA_GUARD(baseDoFile));
    lua_setglobal(L, "dofile");
    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "loaders");
        if (lua_istable(L, -1)) {
            lua_pushcfunction(L, LUA_GUARD(searchLuaFile));
            lua_rawseti(L, -2, 2);  // 1 is the preload searcher, 3 and 4 load C modules
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}
