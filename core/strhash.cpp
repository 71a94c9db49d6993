// The global text-keyed maps of online players and item script functions, and their lookups.
#include "core/strhash.h"

#include <cstring>

#include "core/console.h"

CharPointerMap CharPointerHash;
ItemLuaFunctionMapType ItemLuaFunctionMap;

Chara* HASH_findOnlineChar(const CharKey& key) {
    // Nobody online: answer without hashing the key.
    if (CharPointerHash.empty()) return nullptr;
    auto it = CharPointerHash.find(key);
    return it == CharPointerHash.end() ? nullptr : it->second;
}

void HASH_eraseOnlineChar(const CharKey& key) {
    if (CharPointerHash.empty()) return;
    CharPointerHash.erase(key);
}

int HASH_getItemLuaFunction(const char* tag, char* dst) {
    if (tag == nullptr || dst == nullptr) return -1;
    auto it = ItemLuaFunctionMap.find(tag);
    if (it == ItemLuaFunctionMap.end()) return -1;
    const std::string& name = it->second;
    if (name.size() < static_cast<size_t>(HASH_ITEM_LUA_NAME_SIZE)) {
        std::memcpy(dst, name.c_str(), name.size() + 1);
        return 0;
    }
    CONSOLE_yellow("%s:%d buff over size! %s: %s size: %d", __FILE__, __LINE__, tag, name.c_str(),
                   HASH_ITEM_LUA_NAME_SIZE);
    return -1;
}
