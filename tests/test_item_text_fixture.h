#pragma once
// Fixture of the item text and item sender tests: the character fixture's players with captured
// connections, a small item table with items made field by field, and a plain script state.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/game_rules.h"
#include "core/msgtext.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_place.h"
#include "lua/npc_lua.h"
#include "support/test_env.h"
#include "test_char_fixture.h"

namespace itemtest {

class ItemTextFixture : public chartest::CharFixture {
  protected:
    void SetUp() override {
        chartest::CharFixture::SetUp();
        GameRules.extbagpage = 2;
        GameRules.useheadcoverlist = 0;
        ASSERT_EQ(ITEM_initItemArray(64), 1);
        ASSERT_EQ(ITEM_initTypeImageTable(), 1);
    }
    void TearDown() override {
        if (L_) {
            Script_Lua = nullptr;
            lua_close(L_);
            L_ = nullptr;
            NPC_Lua_ClearEvents();
        }
        for (int n : overrides_) MSG_setMsgTextOverride(n, nullptr);
        ITEM_endItemArray();
        chartest::CharFixture::TearDown();
    }

    // A judged, used item of type 26 with no modifiers (weight 0), no explanations and a stack size of 1;
    // `edit` changes its part before it is returned.
    int item(const std::function<void(ItemPart&)>& edit = {}) {
        const int index = ITEM_allocItemIndex();
        EXPECT_GT(index, 0);
        ITEM_initItemDefault(index);
        ItemRecord& r = ITEM_itemArray[index];
        r.used = 1;
        ItemPart& p = r.part;
        p.data[ITEMSET_ID] = 1000 + index;
        p.data[ITEMSET_BASEIMAGENUMBER] = 30000 + index;
        p.data[ITEMSET_LEAKLEVEL] = 1;
        p.data[ITEMSET_WEIGHT] = 0;  // as the data file leaves an item without weight columns
        std::snprintf(p.str[ITEMSET_FIRSTNAME], ITEM_STRLEN, "First%d", index);
        std::snprintf(p.str[ITEMSET_TRUENAME], ITEM_STRLEN, "True%d", index);
        if (edit) edit(p);
        return index;
    }
    static ItemPart& part(int index) { return ITEM_itemArray[index].part; }

    // A player on connection fd with room for every bag page.
    Chara* viewer(int fd = 1) {
        Chara* c = player(fd, ("p" + std::to_string(fd)).c_str(), 10 + fd, 10);
        c->data[CHAR_ITEMLIMIT] = CHAR_itemSlotNum();
        c->data[CHAR_SHOWNBAGPAGE] = 0;
        return c;
    }
    static void give(Chara* c, int slot, int index) {
        c->data[CHAR_ITEMINDEX + slot] = index;
        part(index).owner = c;
    }

    // The message text table entry n (explanations) for this test.
    void msgText(int n, const std::string& text) {
        MSG_setMsgTextOverride(n, text.c_str());
        overrides_.push_back(n);
    }

    // A plain script state with the given chunk run; "" or the error.
    std::string script(const std::string& chunk) {
        if (!L_) {
            NPC_Lua_ClearEvents();
            L_ = luaL_newstate();
            luaL_openlibs(L_);
            Script_Lua = L_;
        }
        if (luaL_dostring(L_, chunk.c_str()) != 0) {
            std::string err = lua_tostring(L_, -1);
            lua_pop(L_, 1);
            return err;
        }
        return "";
    }
    lua_State* L_ = nullptr;

    // The "|"-separated fields of a status line or entry, each unescaped.
    static std::vector<std::string> split(const std::string& line) {
        std::vector<std::string> out;
        size_t p = 0;
        while (true) {
            const size_t q = line.find('|', p);
            std::string f = line.substr(p, q == std::string::npos ? std::string::npos : q - p);
            std::vector<char> buf(f.begin(), f.end());
            buf.push_back(0);
            UTIL_unescapeField(buf.data());
            out.emplace_back(buf.data());
            if (q == std::string::npos) break;
            p = q + 1;
        }
        return out;
    }

  private:
    std::vector<int> overrides_;
};

}  // namespace itemtest
