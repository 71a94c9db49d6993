#pragma once
// The two text-keyed hash maps of hot paths: online players by account id, and item function
// tags to the script function registered for them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

struct Chara;

// An account id with its hash, computed on first use and kept (0 means not computed yet), so a
// key object looked up again does not hash its text again.
struct CharKey {
    std::string text;
    mutable uint64_t hash = 0;

    CharKey() = default;
    explicit CharKey(std::string_view accountId) : text(accountId) {}
    uint64_t getHash() const {
        if (hash == 0) hash = std::hash<std::string_view>{}(text);
        return hash;
    }
};

struct CharKeyHasher {
    size_t operator()(const CharKey& key) const noexcept { return static_cast<size_t>(key.getHash()); }
};

struct CharKeyEqual {
    bool operator()(const CharKey& a, const CharKey& b) const noexcept {
        return a.getHash() == b.getHash() && a.text == b.text;
    }
};

using CharPointerMap = std::unordered_map<CharKey, Chara*, CharKeyHasher, CharKeyEqual>;
// Account id -> the record of the player online with it (inserted at login, removed at logout).
extern CharPointerMap CharPointerHash;

// Item function tag -> name of the script function registered for it.
using ItemLuaFunctionMapType = std::unordered_map<std::string, std::string>;
extern ItemLuaFunctionMapType ItemLuaFunctionMap;

// Size of the destination of HASH_getItemLuaFunction, NUL included.
constexpr int HASH_ITEM_LUA_NAME_SIZE = 128;

// The player online with the key's account id, or nullptr.
Chara* HASH_findOnlineChar(const CharKey& key);
// Removes the entry of the key's account id when present.
void HASH_eraseOnlineChar(const CharKey& key);
// 0 with the registered function name in dst (HASH_ITEM_LUA_NAME_SIZE bytes); -1 when the tag is
// null or unknown, or the name does not fit (reported).
int HASH_getItemLuaFunction(const char* tag, char* dst);
