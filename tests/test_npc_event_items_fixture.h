#pragma once
// Fixture of the item and gold command tests: the event command fixture with a larger item table, a small
// item data file read through the server's reader, bag helpers, and the talker's notices in UTF-8.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "core/codepage.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "item/item.h"
#include "support/test_env.h"
#include "test_npc_event_cmd_fixture.h"

namespace eventtest {

// The templates of the tests: names "f<id>" (unjudged) and "t<id>" (judged).
constexpr int kPotion = 101;    // judged when made, stacks of 10, medicine
constexpr int kDish = 102;      // unjudged when made, stacks of 10, dish
constexpr int kSword = 103;     // judged, single, durability 100
constexpr int kArmour = 104;    // unjudged, single, durability 8
constexpr int kRing = 105;      // judged, single (stack size 1)
constexpr int kBadStack = 106;  // stack size -1 in the file
constexpr int kStamped = 107;   // judged, single; tests give its template a stamp
constexpr int kPebble = 7;      // judged, single, a short id for long lists
constexpr int kNoTemplate = 199;

class ItemCmdFixture : public EventCmdFixture {
  protected:
    void SetUp() override {
        EventCmdFixture::SetUp();
        ITEM_endItemArray();
        ASSERT_EQ(ITEM_initItemArray(kItemTableSize), 1);
        GameRules.maxgoldhave = 1;
        writeTemplates();
        testing::internal::CaptureStdout();
        const int read = ITEM_readItemFileFrom(dir_.file("item.txt").c_str());
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(read, 1);
        clearSent();
    }
    void TearDown() override {
        ITEM_endItemSets();
        EventCmdFixture::TearDown();
    }

    static constexpr int kItemTableSize = 256;

    // A made item of the template placed in a slot of the talker, with its stack and judged mark.
    int hold(int slot, int id, int remain = 1, int leak = -1) {
        const int item = ITEM_makeItem(id);
        EXPECT_GT(item, 0);
        if (item <= 0) return -1;
        ITEM_setInt(item, ITEMSET_REMAIN, remain);
        if (leak >= 0) ITEM_setInt(item, ITEMSET_LEAKLEVEL, leak);
        EXPECT_EQ(CHAR_setItemIndex(__FILE__, __LINE__, talker, slot, item), -1);
        return item;
    }
    int at(int slot) { return talker->data[CHAR_ITEMINDEX + slot]; }
    int remainAt(int slot) { return ITEM_getInt(at(slot), ITEMSET_REMAIN); }
    int idAt(int slot) { return at(slot) < 0 ? -1 : ITEM_getInt(at(slot), ITEMSET_ID); }
    // The slots of the talker holding an item, in order.
    std::vector<int> filled() {
        std::vector<int> out;
        for (int s = 0; s < CHAR_itemSlotNum(); ++s)
            if (at(s) >= 0) out.push_back(s);
        return out;
    }
    // Every bag slot from `from` on filled with a single ring.
    void fillBag(int from = CHAR_ITEMSLOT_BAG) {
        for (int s = from; s < CHAR_itemSlotNum(); ++s) hold(s, kRing);
    }
    // The system lines the talker was sent, in UTF-8.
    std::vector<std::string> notices() {
        std::vector<std::string> out;
        for (const std::string& gbk : systemLines()) {
            char* text = ICONV_toUtf8(gbk.c_str(), nullptr, "GBK");
            out.emplace_back(text ? text : "");
            std::free(text);
        }
        return out;
    }

  private:
    // One template line: the 104 tab-separated fields of the item data file.
    static std::string templ(int id, int type, int maxRemain, int durability, int leakedProb) {
        std::vector<std::string> f(105, "0");
        for (int i = 3; i <= 11; ++i) f[i] = "";
        f[1] = "f" + std::to_string(id);
        f[2] = "t" + std::to_string(id);
        f[12] = std::to_string(id);
        f[13] = std::to_string(24000 + id);
        f[15] = std::to_string(type);
        f[21] = f[22] = "1";  // one piece when made
        f[23] = std::to_string(maxRemain);
        f[24] = "1";
        f[26] = f[27] = std::to_string(durability);
        f[95] = f[96] = "-1";
        f[97] = std::to_string(leakedProb);
        std::string line;
        for (int i = 1; i <= 104; ++i) line += (i > 1 ? "\t" : "") + f[i];
        return line + "\n";
    }
    void writeTemplates() {
        std::ofstream out(dir_.file("item.txt"));
        out << templ(kPotion, 43, 10, 0, 100) << templ(kDish, 23, 10, 0, 0) << templ(kSword, 0, 1, 100, 100)
            << templ(kArmour, 10, 1, 8, 0) << templ(kRing, 26, 1, 0, 100) << templ(kBadStack, 26, -1, 0, 100)
            << templ(kStamped, 26, 1, 0, 100) << templ(kPebble, 26, 1, 0, 100);
    }
    testenv::TempDir dir_;
};

}  // namespace eventtest
