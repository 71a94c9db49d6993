// The online-player map keyed by account id with a cached hash, and the item script-function map.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/strhash.h"
#include "core/translate.h"

namespace {

// Exercises the two global maps through their lookup functions: online characters found by a key
// that carries its own hash, and script function names copied into a caller's buffer. Tests fill
// the maps directly, and both are emptied after each test because they outlive the fixture.
class StrHashTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { TRANSLATE_load("/nonexistent/msg.yml"); }
    void TearDown() override {
        CharPointerHash.clear();
        ItemLuaFunctionMap.clear();
    }
};

// Only the address is used; the records themselves belong to the character table.
Chara* fakeChara(int n) {
    // Gives distinct non-null addresses 16 bytes apart, such as 0x1010 for 1 and 0x1020 for 2.
    // They must never be dereferenced.
    return reinterpret_cast<Chara*>(static_cast<uintptr_t>(0x1000 + 16 * n));
}

TEST_F(StrHashTest, FindAndEraseOnlineChar) {
    CharPointerHash.emplace(CharKey("alice"), fakeChara(1));
    CharPointerHash.emplace(CharKey("bob"), fakeChara(2));
    EXPECT_EQ(HASH_findOnlineChar(CharKey("alice")), fakeChara(1));
    EXPECT_EQ(HASH_findOnlineChar(CharKey("bob")), fakeChara(2));
    // A prefix of a stored key must miss, as must the empty key.
    EXPECT_EQ(HASH_findOnlineChar(CharKey("alic")), nullptr);
    EXPECT_EQ(HASH_findOnlineChar(CharKey("")), nullptr);

    HASH_eraseOnlineChar(CharKey("alice"));
    EXPECT_EQ(HASH_findOnlineChar(CharKey("alice")), nullptr);
    EXPECT_EQ(HASH_findOnlineChar(CharKey("bob")), fakeChara(2));
    HASH_eraseOnlineChar(CharKey("nobody"));  // absent: nothing happens
    // Two entries went in and one was erased, so erasing the absent key removed nothing.
    EXPECT_EQ(CharPointerHash.size(), 1u);
}

TEST_F(StrHashTest, KeyHashIsComputedOnceAndKept) {
    CharPointerHash.emplace(CharKey("carol"), fakeChara(3));
    CharKey key("carol");
    // Zero marks a hash not yet computed; the lookup below fills it in on this same key object.
    EXPECT_EQ(key.hash, 0u);
    EXPECT_EQ(HASH_findOnlineChar(key), fakeChara(3));
    const uint64_t cached = key.hash;
    EXPECT_NE(cached, 0u);
    EXPECT_EQ(cached, std::hash<std::string_view>{}("carol"));
    // The second lookup uses the kept value: a wrong kept value makes it miss.
    key.hash = cached + 1;
    EXPECT_EQ(HASH_findOnlineChar(key), nullptr);
    key.hash = cached;
    EXPECT_EQ(HASH_findOnlineChar(key), fakeChara(3));
}

TEST_F(StrHashTest, EmptyMapAnswersWithoutHashing) {
    CharKey key("dave");
    EXPECT_EQ(HASH_findOnlineChar(key), nullptr);
    // Still zero, so the lookup returned before computing a hash.
    EXPECT_EQ(key.hash, 0u);
}

TEST_F(StrHashTest, ItemLuaFunctionNameFitsOrIsRefused) {
    char dst[HASH_ITEM_LUA_NAME_SIZE];
    EXPECT_EQ(HASH_getItemLuaFunction(nullptr, dst), -1);
    EXPECT_EQ(HASH_getItemLuaFunction("LUA_useNothing", dst), -1);

    ItemLuaFunctionMap["LUA_usePotion"] = "OnPotion";
    EXPECT_EQ(HASH_getItemLuaFunction("LUA_usePotion", dst), 0);
    EXPECT_STREQ(dst, "OnPotion");

    // The longest name that fits: 127 characters plus the terminating null take 128 bytes, while
    // 128 characters would need 129.
    const std::string name127(127, 'f');
    ItemLuaFunctionMap["LUA_use127"] = name127;
    EXPECT_EQ(HASH_getItemLuaFunction("LUA_use127", dst), 0);
    EXPECT_EQ(std::string(dst), name127);

    ItemLuaFunctionMap["LUA_use128"] = std::string(128, 'g');
    // A known value in the buffer shows afterwards that a refused name writes nothing, not even a
    // truncated copy.
    std::strcpy(dst, "unchanged");
    testing::internal::CaptureStdout();
    EXPECT_EQ(HASH_getItemLuaFunction("LUA_use128", dst), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("buff over size! LUA_use128: " + std::string(128, 'g') + " size: 128"),
              std::string::npos)
        << out;
    EXPECT_STREQ(dst, "unchanged");

    // Registration replaces.
    ItemLuaFunctionMap["LUA_usePotion"] = "OnPotion2";
    EXPECT_EQ(HASH_getItemLuaFunction("LUA_usePotion", dst), 0);
    EXPECT_STREQ(dst, "OnPotion2");
}

}  // namespace
