// The item slot senders: entries of bag slots on the open page, empty slots, the start of timed
// items, lists and bag pages with their limits, and the pet form sent to the owner.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "char/char_data.h"
#include "char/char_item_send.h"
#include "core/start_lists.h"
#include "test_item_text_fixture.h"

namespace {

// Checks how character item slots become messages for a client, mostly through the "rU" text that
// the rU() helper collects and entries() cuts into slots. Tests put items into server slots,
// choose the open bag page, clear what was sent, call a sender and compare the result. Slots from
// 8 up lie in bag pages of 20, and a client sees them as places 8 to 27 of the open page. The
// timed-item test swaps a global table, which the fixture puts back afterwards.
class ItemSend : public itemtest::ItemTextFixture {
  protected:
    void TearDown() override {
        // The global table pointer may still point into rows_, which dies with the fixture, so the
        // saved pointer and count go back first.
        ItemTimeLimitTable = savedLimits_;
        ItemTimeLimitNum = savedLimitNum_;
        itemtest::ItemTextFixture::TearDown();
    }
    // The texts of the fd's "rU" messages.
    std::vector<std::string> rU(int fd = 1) {
        std::vector<std::string> out;
        // The item list is the first field after the message name and is escaped on the wire;
        // unescaping must come before any split into entries.
        for (const std::string& l : named(fd, "rU"))
            out.push_back(chartest::unescape(chartest::fields(l)[1]));
        return out;
    }
    // Splits a list text into its 14-field entries.
    static std::vector<std::vector<std::string>> entries(const std::string& text) {
        std::vector<std::string> f = split(text);
        std::vector<std::vector<std::string>> out;
        // Takes whole groups only: 28 fields give entries starting at 0 and 14. A leftover part is
        // dropped here and reported by the remainder check below.
        for (size_t i = 0; i + 14 <= f.size(); i += 14) out.emplace_back(f.begin() + i, f.begin() + i + 14);
        EXPECT_EQ(f.size() % 14, 0u) << text;
        return out;
    }
    // Keeps the rows in the fixture because the global table holds only a pointer to them; pointer
    // and count must change together.
    void limits(std::vector<ItemTimeLimit> rows) {
        rows_ = std::move(rows);
        ItemTimeLimitTable = rows_.data();
        ItemTimeLimitNum = static_cast<int32_t>(rows_.size());
    }
    std::vector<ItemTimeLimit> rows_;
    // These initialisers run when the fixture is built, before a test can call limits(), so they
    // hold the table that was there before.
    ItemTimeLimit* savedLimits_ = ItemTimeLimitTable;
    int32_t savedLimitNum_ = ItemTimeLimitNum;
};

TEST_F(ItemSend, ABagSlotIsSentAsTheSamePlaceOfTheOpenPage) {
    Chara* c = viewer();
    const int sword = item();
    // Page 2 starts at slot 8 + 2 * 20 = 48, so slot 49 is its second place, which the client
    // knows as 9.
    give(c, 49, sword);
    c->data[CHAR_SHOWNBAGPAGE] = 2;
    clearSent();
    EXPECT_EQ(CHAR_sendItemDataOne(c, 9), 1);
    ASSERT_EQ(rU().size(), 1u);
    const std::vector<std::string> f = split(rU()[0]);
    ASSERT_EQ(f.size(), 14u);
    EXPECT_EQ(f[0], "9");
    EXPECT_EQ(f[1], "True" + std::to_string(sword));
    // The same place of another page shows the open page too.
    clearSent();
    CHAR_sendItemDataOne(c, 29);
    EXPECT_EQ(split(rU()[0])[1], "True" + std::to_string(sword));
}

TEST_F(ItemSend, AnEmptySlotIsItsNumberAndThirteenSeparators) {
    Chara* c = viewer();
    c->data[CHAR_SHOWNBAGPAGE] = 1;
    clearSent();
    // With page 1 open, slot 30 is 28 + 2 and shows as 8 + 2 = 10. Slot 4 lies below the bag and
    // keeps its number.
    CHAR_sendItemDataOne(c, 30);
    CHAR_sendItemDataOne(c, 4);
    EXPECT_EQ(rU(), (std::vector<std::string>{"10|||||||||||||", "4|||||||||||||"}));
}

TEST_F(ItemSend, SlotsOutsideTheUsableRangeAddNothing) {
    Chara* c = viewer();
    c->data[CHAR_ITEMLIMIT] = 28;  // fewer slots than the bag pages hold
    clearSent();
    testing::internal::CaptureStdout();
    // -1 is refused silently, while the other bad slots below must leave a report, hence the
    // separate captures.
    EXPECT_EQ(CHAR_sendItemDataOne(c, -1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(CHAR_sendItemDataOne(c, 28), 0);
    EXPECT_EQ(CHAR_sendItemDataOne(c, -5), 0);
    EXPECT_EQ(CHAR_sendItemDataOne(c, CHAR_itemSlotNum()), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("char/char_base"), std::string::npos);
    EXPECT_NE(printed.find("char/char_send"), std::string::npos);
    // An open page that the slot limit no longer reaches.
    c->data[CHAR_SHOWNBAGPAGE] = 2;
    testing::internal::CaptureStdout();
    // Place 9 on page 2 means slot 49, which is past the limit of 28, although slot 9 itself is
    // within it.
    EXPECT_EQ(CHAR_sendItemDataOne(c, 9), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(rU().empty());
}

TEST_F(ItemSend, ATimedItemStartsItsCountdownTheFirstTimeItIsSent) {
    limits({{500, 10}, {700, 30}, {900, 5}});
    Chara* c = viewer();
    const int listed = item([](ItemPart& p) {
        p.data[ITEMSET_ID] = 700;
        p.data[ITEMSET_TIMELIMIT] = 2;
    });
    const int unlisted = item([](ItemPart& p) {
        p.data[ITEMSET_ID] = 701;
        p.data[ITEMSET_TIMELIMIT] = 2;
    });
    give(c, 8, listed);
    give(c, 10, unlisted);
    // Taken before the sends, as the end times are checked against it: the listed item gets 30
    // minutes, now + 1800, and the one without a row ends up at now - 60.
    const int now = NowTime.sec;
    CHAR_sendItemDataOne(c, 8);
    CHAR_sendItemDataOne(c, 10);
    EXPECT_EQ(part(listed).data[ITEMSET_TIMELIMIT], 1);
    EXPECT_EQ(part(listed).data[ITEMSET_ENDTIME], now + 30 * 60);
    EXPECT_EQ(part(unlisted).data[ITEMSET_TIMELIMIT], 1);
    EXPECT_EQ(part(unlisted).data[ITEMSET_ENDTIME], now - 60);
    // The clock moves so that a countdown started again would show as a later end time; the state
    // is already 1, and the end must stay put.
    NowTime.sec += 100;
    CHAR_sendItemDataOne(c, 8);
    EXPECT_EQ(part(listed).data[ITEMSET_ENDTIME], now + 30 * 60);
}

TEST_F(ItemSend, AListJoinsItsEntriesInOrder) {
    Chara* c = viewer();
    const int a = item();
    const int b = item();
    give(c, 2, a);
    give(c, 9, b);
    clearSent();
    testing::internal::CaptureStdout();
    // -1 and 500 add no entry but do not end the list, so three remain. Slot 30 is empty on the
    // open page 0 and comes out as 10.
    const int slots[] = {2, -1, 9, 500, 30};
    CHAR_sendItemDataList(c, slots, 5);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("err"), std::string::npos);
    ASSERT_EQ(rU().size(), 1u);
    const auto e = entries(rU()[0]);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0][0], "2");
    EXPECT_EQ(e[0][1], "True" + std::to_string(a));
    EXPECT_EQ(e[1][0], "9");
    EXPECT_EQ(e[1][1], "True" + std::to_string(b));
    EXPECT_EQ(e[2][0], "10");
    EXPECT_EQ(e[2][1], "");
}

TEST_F(ItemSend, AListWithoutEntriesOrWithTooManySlotsSendsNothing) {
    Chara* c = viewer();
    clearSent();
    const int none[] = {-1, -1};
    CHAR_sendItemDataList(c, none, 2);
    // Slot 8 could be sent by itself, so only the length, one more than the number of slots, can
    // stop this list.
    std::vector<int> many(CHAR_itemSlotNum() + 1, 8);
    CHAR_sendItemDataList(c, many.data(), static_cast<int>(many.size()));
    CHAR_sendItemDataList(c, none, 0);
    CHAR_sendItemDataList(c, nullptr, 2);
    EXPECT_TRUE(rU().empty());
}

TEST_F(ItemSend, ABagPageIsOneMessageOfTwentyEntries) {
    Chara* c = viewer();
    const int a = item();
    give(c, 30, a);
    c->data[CHAR_SHOWNBAGPAGE] = 1;
    int slots[20];
    for (int i = 0; i < 20; ++i) slots[i] = 28 + i;
    clearSent();
    CHAR_sendItemBox(c, slots);
    ASSERT_EQ(rU().size(), 1u);
    const auto e = entries(rU()[0]);
    ASSERT_EQ(e.size(), 20u);
    // Server slots 28 to 47 must come out as 8 to 27; the item in slot 30 is therefore the third
    // entry.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(e[i][0], std::to_string(8 + i));
    EXPECT_EQ(e[2][1], "True" + std::to_string(a));
}

TEST_F(ItemSend, AFullListStopsBeforeTheEntryThatDoesNotFit) {
    msgText(9100, std::string(400, 'w'));
    msgText(9101, std::string(250, 'v'));
    Chara* c = viewer();
    std::vector<int> slots;
    for (int s = 8; s < CHAR_itemSlotNum(); ++s) {
        const int index = item([](ItemPart& p) {
            p.data[ITEMSET_EXPLANATION1] = 9101;
            p.data[ITEMSET_EXPLANATION2] = 9100;
        });
        give(c, s, index);
        slots.push_back(s);
    }
    // Every page shows as the open one; the entries are long.
    clearSent();
    testing::internal::CaptureStdout();
    CHAR_sendItemDataList(c, slots.data(), static_cast<int>(slots.size()));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("char/char_send"), std::string::npos);
    ASSERT_EQ(rU().size(), 1u);
    const std::string text = rU()[0];
    EXPECT_LE(text.size(), 16382u);
    // entries() also checks that the text ends on an entry boundary, so a list cut in the middle
    // of an entry would fail here.
    const auto e = entries(text);
    EXPECT_GT(e.size(), 10u);
    EXPECT_LT(e.size(), slots.size());
}

TEST_F(ItemSend, APetsSlotsGoToItsOwnerAsThePetSlot) {
    Chara* owner = viewer();
    Chara* pet = CHAR_takeFreeEntry(1);
    ASSERT_NE(pet, nullptr);
    CHAR_initChara(pet, CHAR_TYPEPET);
    pet->data[CHAR_USE] = 1;
    // The pet reaches a client through this owner link, while its place in the owner's pet slots,
    // 3 here, decides the message form and the number sent in "iKe".
    CHAR_setPtr(pet, CHAR_PET_OWNER_PTR, owner);
    pet->data[CHAR_ITEMLIMIT] = 5;
    CHAR_setPet(owner, 3, pet);
    const int collar = item();
    give(pet, 1, collar);
    clearSent();
    EXPECT_EQ(CHAR_sendItemDataOne(pet, 1), 1);
    ASSERT_EQ(named(1, "iKe").size(), 1u);
    const std::vector<std::string> f = chartest::fields(named(1, "iKe")[0]);
    EXPECT_EQ(chartest::decodeInt(f[1]), 3);
    EXPECT_EQ(split(chartest::unescape(f[2]))[1], "True" + std::to_string(collar));
    EXPECT_TRUE(rU().empty());
    // Out of the owner's pet slots, the entries go as the owner's own.
    CHAR_setPet(owner, 3, nullptr);
    clearSent();
    CHAR_sendItemDataOne(pet, 1);
    EXPECT_EQ(rU().size(), 1u);
    EXPECT_TRUE(named(1, "iKe").empty());
}

TEST_F(ItemSend, NothingGoesWithoutAConnection) {
    Chara* c = viewer();
    c->data[CHAR_FD] = -1;
    clearSent();
    EXPECT_EQ(CHAR_sendItemDataOne(c, 8), 0);
    EXPECT_EQ(CHAR_sendItemDataSlot(nullptr, nullptr), 0);
    // Slot 8 is valid, so the missing connection alone keeps this list from being sent.
    const int slots[] = {8};
    CHAR_sendItemDataList(c, slots, 1);
    EXPECT_TRUE(sent(1).empty());
}

}  // namespace
