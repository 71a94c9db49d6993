// The pet shop (its price rule, menu, offer and sale) and the dust bin (paging, choice, throwing away
// and the reward) as they answer a player's talk and window replies.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_recalc.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "npc/npc_petshop.h"
#include "npc/npc_shop.h"
#include "npc/npc_types.h"
#include "support/queued_random.h"
#include "test_npc_event_items_fixture.h"
#include "test_npc_type_fixture.h"
#include "test_world_fixture.h"

namespace {

// Shared setup for both NPC types. A test turns the NPC into a type with become, opens a
// conversation with talk, answers by window number with reply, and compares what last() reports.
// When no window was sent, last() has the number -1, which is how the tests below show that a
// reply was ignored.
class ShopNpc : public npctypetest::NpcTypeFixture<eventtest::ItemCmdFixture> {
  protected:
    void SetUp() override {
        NpcTypeFixture::SetUp();
        // Message 9001 reads "m9001" and so on, so an expected window text shows which argument
        // field the message id came from. A test that needs format marks in a message overwrites
        // its text later.
        for (int id = 9001; id <= 9005; ++id) msgText(id, "m" + std::to_string(id));
        msgText(10, "ten");
        CHAR_updateParameters(talker);
        clearSent();
    }
    // Builds the whole expected message window, so a comparison also checks the window type,
    // buttons, number and sending NPC, not just the text.
    Window box(int seqNo, int buttons, const std::string& text) const {
        return {NPC_WINDOW_MESSAGE, buttons, seqNo, obj(npc), text};
    }
    // A pet in carried slot `slot`.
    Chara* petIn(int slot, int level, int caught = 1, int grade = 0) {
        // The level also ends up in the default name: a level 10 pet is listed as "pet10 LV10".
        // The caught level and grade matter only for the price, and the defaults of 1 and 0 are
        // the ones the random run at the end relies on when it works out prices.
        Chara* p = newPet(level);
        p->data[CHAR_PET_GETLV] = caught;
        p->data[CHAR_PET_RARE] = grade;
        CHAR_setPet(talker, slot, p);
        return p;
    }
};

// ---- pet shop ---------------------------------------------------------------------------------------------

TEST_F(ShopNpc, PetPriceFollowsLevelsGradeAndFactor) {
    // The expected prices fit (5 x level² - 5 x caught²) x 2 + level x factor + a grade amount.
    // That amount is 50 for grade 0, 350 for grade 1 and 1,250 for grade 2; grades 3 and -1 get
    // the same 50 as grade 0.
    struct Case {
        std::string arg;
        int level, caught, grade, price;
    };
    // The 300 in the first row is level 30 x factor 10, so factor 0 gives 9,040. Level 1 caught at
    // 30 gives (5 - 4,500) x 2 + 10 + 50 = -8,930: the price function itself returns negative
    // values. Level 100,000 gives far more than 32 bits can hold, as does a factor of
    // 2,000,000,000 at level 30.
    const std::vector<Case> cases = {
        {"10", 30, 1, 0, 9340},     // (4,500 - 5) x 2 + 300 + 50
        {"", 30, 1, 0, 9340},       // an empty argument: factor 10
        {"|9001", 30, 1, 0, 9040},  // an empty first field: factor 0
        {"10", 30, 1, 1, 9640},
        {"10", 30, 1, 2, 10540},
        {"10", 30, 1, 3, 9340},
        {"10", 30, 1, -1, 9340},
        {"10", 1, 30, 0, -8930},        // below 0: the seller counts it as 0
        {"10", 100000, 0, 0, INT_MAX},  // past 32 bits: held at the top
        {"2000000000", 30, 30, 2, INT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg + " " + std::to_string(c.level));
        become("Petshop", c.arg);
        EXPECT_EQ(NPC_PetshopPetPrice(npc, c.level, c.caught, c.grade), c.price);
    }
}

TEST_F(ShopNpc, PetShopListsThePetsOffersTheChosenOneAndBuysIt) {
    become("Petshop", "10|9001|9002|9003|9004");
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], 56);
    msgText(9002, "%s at %d for %d");
    // Slots 1 and 3 stay empty on purpose: menu lines count only the pets present, so line numbers
    // and slot numbers differ.
    petIn(0, 10);
    petIn(2, 20);
    Chara* sold = petIn(4, 30);
    talker->data[CHAR_GOLD] = 100;
    talk();
    const Window menu{NPC_WINDOW_SELECT, NPC_BUTTON_CLOSE, 360, obj(npc),
                      "m9001pet10 LV10\\npet20 LV20\\npet30 LV30\\n"};
    EXPECT_EQ(last(), menu);
    // '3' names the third pet carried: slot 4.
    reply(360, NPC_BUTTON_NONE, "3");
    EXPECT_EQ(last(), box(361, NPC_BUTTON_YESNO, "pet30 at 30 for 9340"));
    // The offer remembers the slot, not the menu line, because the YES that follows carries no
    // data of its own.
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER1], 4);
    reply(361, NPC_BUTTON_YES, "");
    EXPECT_EQ(last(), box(363, NPC_BUTTON_OK, "m9004"));
    // 100 gold held plus the price of 9,340.
    EXPECT_EQ(talker->data[CHAR_GOLD], 9440);
    EXPECT_EQ(CHAR_getPet(talker, 4), nullptr);
    EXPECT_FALSE(CHAR_CheckCharPointer(sold));
    // The sale is answered once: a second YES does nothing.
    reply(361, NPC_BUTTON_YES, "");
    EXPECT_EQ(last().number, -1);
    EXPECT_EQ(talker->data[CHAR_GOLD], 9440);
    // OK on the result and NO on an offer show the menu again.
    talk();
    clearSent();
    reply(360, NPC_BUTTON_NONE, "1");
    clearSent();
    reply(361, NPC_BUTTON_NO, "");
    EXPECT_EQ(last().text, "m9001pet10 LV10\\npet20 LV20\\n");
    // Gold goes back to 0 so that the second sale fits under the ceiling of 10,000. The level 20
    // pet costs (2,000 - 5) x 2 + 200 + 50 = 4,240, which on top of 9,440 would be refused.
    talker->data[CHAR_GOLD] = 0;
    reply(360, NPC_BUTTON_NONE, "2");
    reply(361, NPC_BUTTON_YES, "");
    clearSent();
    reply(363, NPC_BUTTON_OK, "");
    EXPECT_EQ(last().text, "m9001pet10 LV10\\n");
}

TEST_F(ShopNpc, PetShopRefusesWhatItCannotBuy) {
    become("Petshop", "10|9001|9002|9003|9004");
    msgText(9002, "%d");
    Chara* p = petIn(1, 30);
    // No such pet, or no number: nothing.
    for (const char* data : {"2", "0", "6", "", "x", "-1"}) {
        talk();
        clearSent();
        reply(360, NPC_BUTTON_NONE, data);
        EXPECT_EQ(last().number, -1) << data;
    }
    // An unasked YES does nothing, whatever slot 556 holds.
    talker->data[CHAR_WINDOWBUFFER1] = 1;
    reply(361, NPC_BUTTON_YES, "");
    EXPECT_EQ(CHAR_getPet(talker, 1), p);
    // Over the ceiling (10,000): the message of field 3, the pet kept.
    talker->data[CHAR_GOLD] = 700;
    // The level 30 pet costs 9,340, and 700 + 9,340 = 10,040 is just over the ceiling. The offer
    // is still made; the refusal comes only at YES.
    talk();
    reply(360, NPC_BUTTON_NONE, "1");
    clearSent();
    reply(361, NPC_BUTTON_YES, "");
    EXPECT_EQ(last(), box(363, NPC_BUTTON_OK, "m9003"));
    EXPECT_EQ(CHAR_getPet(talker, 1), p);
    EXPECT_EQ(talker->data[CHAR_GOLD], 700);
    // The pet left the slot after the offer: nothing happens.
    talk();
    reply(360, NPC_BUTTON_NONE, "1");
    // Pointing the remembered slot at empty slot 3 has the same effect as the pet leaving after
    // the offer. The pet in slot 1 must stay, because YES acts on the remembered slot alone.
    talker->data[CHAR_WINDOWBUFFER1] = 3;
    clearSent();
    reply(361, NPC_BUTTON_YES, "");
    EXPECT_EQ(last().number, -1);
    EXPECT_EQ(CHAR_getPet(talker, 1), p);
}

TEST_F(ShopNpc, PetShopPaysNothingForANegativePriceAndUsesMessageTenWithoutArgument) {
    become("Petshop");
    // Without an argument the menu, the offer and the result all use message 10. Format marks in
    // it show which windows fill the text in: only the offer does, with name, level and price,
    // while the menu and result print the marks as they are.
    msgText(10, "%s %d %d");
    // Level 1 caught at level 30 has the price -8,930. The offer shows 0 and the gold stays at 50,
    // yet the pet is still taken.
    petIn(0, 1, 30);
    talker->data[CHAR_GOLD] = 50;
    talk();
    EXPECT_EQ(last().text, "%s %d %dpet1 LV1\\n");
    reply(360, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(last().text, "pet1 1 0");
    reply(361, NPC_BUTTON_YES, "");
    EXPECT_EQ(last(), box(363, NPC_BUTTON_OK, "%s %d %d"));
    EXPECT_EQ(talker->data[CHAR_GOLD], 50);
    EXPECT_EQ(CHAR_getPet(talker, 0), nullptr);
    // A text from its first double-byte character on is centred: 23 - 2 / 2 blanks.
    msgText(10, "\xb2\xe2");
    petIn(0, 5);
    talk();
    reply(360, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(last().text, std::string(22, ' ') + "\xb2\xe2");
}

TEST_F(ShopNpc, ASoldPetStopsFightingAndWalking) {
    become("Petshop", "10|9001|9002|9003|9004");
    // Pairs a battle status of the pet with the owner's field that names its slot. The sale must
    // set that field to -1, or it would go on pointing at an emptied slot.
    struct Case {
        int state;
        int field;
    };
    for (const Case& c : {Case{2, CHAR_DEFAULTPET}, Case{0x10, CHAR_WALKINGPET}}) {
        SCOPED_TRACE(c.state);
        Chara* p = petIn(1, 3);
        p->data[CHAR_PET_DEPARTUREBATTLESTATUS] = c.state;
        talker->data[c.field] = 1;
        // Starting from 0, the gold afterwards equals the price itself: (45 - 5) x 2 + 30 + 50 =
        // 160 for level 3.
        talker->data[CHAR_GOLD] = 0;
        talk();
        reply(360, NPC_BUTTON_NONE, "1");
        reply(361, NPC_BUTTON_YES, "");
        EXPECT_EQ(talker->data[c.field], -1);
        EXPECT_EQ(CHAR_getPet(talker, 1), nullptr);
        EXPECT_EQ(talker->data[CHAR_GOLD], NPC_PetshopPetPrice(npc, 3, 1, 0));
    }
}

TEST_F(ShopNpc, AGivenNameCannotAddMenuLinesOrFields) {
    become("Petshop", "10|9001|9002|9003|9004");
    msgText(9002, "%s|%d|%d");
    Chara* p = petIn(0, 30);
    // The name holds a real backslash, an n and a bar, which are the line break and field
    // separator of window text. In the window the backslash becomes \y and the bar \z, while the
    // separators from the menu and the message stay as they are.
    std::snprintf(CHAR_getChar(p, CHAR_OWNTITLE), 32, "%s", "a\\nb|c");
    talk();
    EXPECT_EQ(last().text, "m9001a\\ynb\\zc LV30\\n");
    reply(360, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(last().text, "a\\ynb\\zc|30|9340");
}

TEST_F(ShopNpc, PetShopAnswersOnlyAPlayerInReach) {
    become("Petshop", "10|9001|9002|9003|9004");
    petIn(0, 30);
    talker->data[CHAR_X] = 5;  // seven cells away
    talk();
    EXPECT_EQ(last().number, -1);
}

// ---- dust bin ---------------------------------------------------------------------------------------------

class DustBin : public ShopNpc {
  protected:
    std::string name(int item) const { return ITEM_getDisplayName(item); }
    // The heading comes first, then one line per item ended by a real newline character, unlike
    // the pet shop menu, whose lines end in a backslash and an n.
    std::string listText(const std::vector<int>& items) const {
        std::string t = TRANSLATE_getText(1229);
        for (int i : items) t += name(i) + "\n";
        return t;
    }
    std::string confirm(int item) const {
        char buf[256];
        TRANSLATE_format(buf, sizeof buf, 1230, name(item).c_str());
        return buf;
    }
    std::string notice(int id, const std::string& n) const {
        char buf[256];
        TRANSLATE_format(buf, sizeof buf, id, n.c_str());
        return buf;
    }
};

TEST_F(DustBin, NineItemsShowOnPageZeroWithTheNextButtonAndTheNinthIsLineOneOfPageOne) {
    become("Dust");
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], 60);
    std::vector<int> items;
    // The items lie in every second bag slot, so a line number can't be mistaken for a slot
    // offset. The ninth item is at offset 2 x 8 = 16.
    for (int i = 0; i < 9; ++i) items.push_back(hold(CHAR_ITEMSLOT_BAG + 2 * i, eventtest::kRing));
    talk();
    EXPECT_EQ(last(), (Window{NPC_WINDOW_SELECT, NPC_BUTTON_CLOSE | NPC_BUTTON_NEXT, 371, obj(npc),
                              listText(items)}));
    // Line 9 cannot be chosen on page 0: nothing is sent.
    reply(371, NPC_BUTTON_NONE, "9");
    EXPECT_EQ(last().number, -1);
    talk();
    clearSent();
    reply(371, NPC_BUTTON_NEXT, "");
    EXPECT_EQ(last(), (Window{NPC_WINDOW_SELECT, NPC_BUTTON_CLOSE | NPC_BUTTON_PREV, 371, obj(npc),
                              listText({items[8]})}));
    // No page after page 1.
    reply(371, NPC_BUTTON_NEXT, "");
    EXPECT_EQ(last().number, -1);
    talk();
    reply(371, NPC_BUTTON_NEXT, "");
    clearSent();
    reply(371, NPC_BUTTON_PREV, "");
    EXPECT_EQ(last().buttons, NPC_BUTTON_CLOSE | NPC_BUTTON_NEXT);
    reply(371, NPC_BUTTON_NEXT, "");
    clearSent();
    reply(371, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(last(), box(372, NPC_BUTTON_YESNO, confirm(items[8])));
    // The choice is kept as the item's slot, so that YES can find it whatever page was shown.
    EXPECT_EQ(CHAR_getPlayerExt(talker)->dustState, CHAR_ITEMSLOT_BAG + 16);
    // The previous page is not offered on page 0.
    talk();
    clearSent();
    reply(371, NPC_BUTTON_PREV, "");
    EXPECT_EQ(last().number, -1);
}

TEST_F(DustBin, AChoiceOutsideThePageOrPast32BitsChoosesNothing) {
    become("Dust");
    hold(CHAR_ITEMSLOT_BAG, eventtest::kRing);
    for (const char* data : {"0", "2", "9", "-1", "4294967297", "x"}) {
        talk();
        clearSent();
        reply(371, NPC_BUTTON_NONE, data);
        EXPECT_EQ(last().number, -1) << data;
        reply(372, NPC_BUTTON_YES, "");
        EXPECT_NE(at(CHAR_ITEMSLOT_BAG), -1) << data;
    }
}

TEST_F(DustBin, RepliesComeFromUpToSixCellsAwayTalkOnlyFromNear) {
    become("Dust");
    hold(CHAR_ITEMSLOT_BAG, eventtest::kRing);
    // From the distances given, the NPC stands at x = 12, so x = 11 is one cell away. The window
    // is opened from there, then the player is moved before replying, so talk and reply ranges are
    // tested apart.
    talker->data[CHAR_X] = 8;  // four cells away
    talk();
    EXPECT_EQ(last().number, -1);
    talker->data[CHAR_X] = 11;
    talk();
    clearSent();
    talker->data[CHAR_X] = 5;  // seven cells away
    reply(371, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(last().number, -1);
    talker->data[CHAR_X] = 11;
    talk();
    clearSent();
    talker->data[CHAR_X] = 6;  // six cells away
    reply(371, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(last().number, 372);
}

TEST_F(DustBin, YesThrowsTheChosenItemAwayOnceAndNoRewardAtChanceZero) {
    become("Dust", "0|101");
    const int ring = hold(CHAR_ITEMSLOT_BAG + 1, eventtest::kRing);
    // The name is read now because the item no longer exists after YES, when the expected notice
    // is built.
    const std::string ringName = name(ring);
    talk();
    reply(371, NPC_BUTTON_NONE, "1");
    clearSent();
    {
        QueuedRandom roll;
        // 1 is the lowest chance roll and so the luckiest, since a reward needs a roll no higher
        // than the chance. Chance 0 must miss even then.
        roll.push(1);
        reply(372, NPC_BUTTON_YES, "");
    }
    EXPECT_EQ(at(CHAR_ITEMSLOT_BAG + 1), -1);
    EXPECT_FALSE(ITEM_CHECKINDEX(__FILE__, __LINE__, ring));
    EXPECT_EQ(systemLines(), (std::vector<std::string>{notice(1227, ringName)}));
    EXPECT_EQ(filled(), std::vector<int>{});
    // YES again, or NO then YES: nothing.
    clearSent();
    reply(372, NPC_BUTTON_YES, "");
    EXPECT_TRUE(systemLines().empty());
    hold(CHAR_ITEMSLOT_BAG, eventtest::kRing);
    talk();
    reply(371, NPC_BUTTON_NONE, "1");
    reply(372, NPC_BUTTON_NO, "");
    reply(372, NPC_BUTTON_YES, "");
    EXPECT_NE(at(CHAR_ITEMSLOT_BAG), -1);
}

TEST_F(DustBin, AnUnaskedYesOrAnItemChangedSinceTheChoiceThrowsNothing) {
    become("Dust", "1000|101");
    // Page 0 shown; a YES that answers no confirmation takes nothing (not equipment slot 0).
    hold(0, eventtest::kSword);
    hold(CHAR_ITEMSLOT_BAG, eventtest::kRing);
    talk();
    reply(372, NPC_BUTTON_YES, "");
    EXPECT_NE(at(0), -1);
    EXPECT_NE(at(CHAR_ITEMSLOT_BAG), -1);
    // The chosen item was swapped for another before YES.
    talk();
    reply(371, NPC_BUTTON_NONE, "1");
    // YES must compare the item itself, not just find the chosen slot filled, so the slot ends up
    // holding a different ring.
    const int old = at(CHAR_ITEMSLOT_BAG);
    CHAR_unsetItem(__FILE__, __LINE__, talker, CHAR_ITEMSLOT_BAG);
    ITEM_deleteItem(old, __FILE__, __LINE__);
    const int fresh = hold(CHAR_ITEMSLOT_BAG + 3, eventtest::kRing);
    // CHAR_setItemIndex returns the index that was in the slot before. The two checks prove that
    // the new ring really moved from offset 3 to the chosen slot, and that this slot was empty.
    ASSERT_EQ(CHAR_setItemIndex(__FILE__, __LINE__, talker, CHAR_ITEMSLOT_BAG + 3, -1), fresh);
    ASSERT_EQ(CHAR_setItemIndex(__FILE__, __LINE__, talker, CHAR_ITEMSLOT_BAG, fresh), -1);
    // With the same index in the same slot the two rings can't be told apart this way, so the
    // checks below would say nothing.
    if (fresh == old) GTEST_SKIP() << "the item table gave the same index back";
    clearSent();
    reply(372, NPC_BUTTON_YES, "");
    EXPECT_EQ(at(CHAR_ITEMSLOT_BAG), fresh);
    EXPECT_TRUE(systemLines().empty());
}

TEST_F(DustBin, TheRewardListIsDrawnByWeightAndItsCountsAndJudgedMode) {
    using eventtest::kDish;
    using eventtest::kPebble;
    using eventtest::kPotion;
    // One reward list with the rolls it uses up and the stacks it should give. An id of -1 goes
    // with an empty stack list, so it is never compared.
    struct Case {
        std::string arg;
        std::vector<int> rolls;  // the chance roll, then the draw when there is a choice
        int id;
        std::vector<int> stacks;  // the pieces of each item given
    };
    const std::string p = std::to_string(kPotion), d = std::to_string(kDish), s = std::to_string(kPebble);
    // Weights 3 and 1 make a draw from 1 to 4: 1 to 3 is the potion and 4 the dish. Entries
    // without a weight count 1 each, so a draw of 2 picks the second. A list with one entry takes
    // no draw. In the first rows a roll of 1000 meets chance 1000, while in the last it misses
    // 999.
    const std::vector<Case> cases = {
        {"1000|" + p + "%3," + d + "%1", {1000, 3}, kPotion, {1}},
        {"1000|" + p + "%3," + d + "%1", {1000, 4}, kDish, {1}},
        {"1000|(" + p + "$10),2", {1}, kPotion, {2}},  // the count after the list wins
        {"1000|" + p + "," + s, {1, 2}, kPebble, {1}},
        {"1000|" + p + "$25", {1}, kPotion, {10, 10, 5}},  // judged stacks of at most 10
        {"1000|" + p + "$3|1", {1}, kPotion, {1, 1, 1}},   // unjudged: one piece each
        {"1000|" + p + "$0", {1}, -1, {}},                 // a count below 1 gives nothing
        {"1000|" + p + "%x", {1}, -1, {}},                 // malformed: nothing
        {"999|" + p, {1000}, -1, {}},                      // the chance missed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        for (int sl = 0; sl < CHAR_itemSlotNum(); ++sl)
            if (at(sl) >= 0) {
                const int item = at(sl);
                CHAR_unsetItem(__FILE__, __LINE__, talker, sl);
                ITEM_deleteItem(item, __FILE__, __LINE__);
            }
        become("Dust", c.arg);
        hold(CHAR_ITEMSLOT_BAG + 5, eventtest::kRing);
        talk();
        reply(371, NPC_BUTTON_NONE, "1");
        clearSent();
        {
            QueuedRandom roll;
            for (int r : c.rolls) roll.push(r);
            roll.setFallback(1);  // making an item: judged as its template says
            reply(372, NPC_BUTTON_YES, "");
            // All queued rolls must be used: one left over would mean that a draw was skipped.
            EXPECT_EQ(roll.left(), 0u);
            ASSERT_FALSE(roll.asked().empty());
            EXPECT_EQ(roll.asked()[0], (std::pair<int, int>{1, 1000}));
        }
        std::vector<int> stacks;
        for (int sl : filled()) {
            EXPECT_EQ(idAt(sl), c.id);
            stacks.push_back(remainAt(sl));
        }
        EXPECT_EQ(stacks, c.stacks);
        // One notice for the item thrown away, plus one line per stack given.
        EXPECT_EQ(systemLines().size(), 1 + c.stacks.size());
    }
}

TEST_F(DustBin, AMalformedRewardListIsReportedWithTheBinNotAScript) {
    become("Dust", "1000|" + std::to_string(eventtest::kPotion) + "%x");
    hold(CHAR_ITEMSLOT_BAG, eventtest::kRing);
    talk();
    reply(371, NPC_BUTTON_NONE, "1");
    QueuedRandom roll;
    // The chance must be met first, as the list is looked at only for a reward. The ring is thrown
    // away all the same, which leaves the bag empty.
    roll.push(1);
    testing::internal::CaptureStdout();
    reply(372, NPC_BUTTON_YES, "");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Dust " + std::string(CHAR_getChar(npc, CHAR_NAME)) + " ("), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("reward list:"), std::string::npos) << printed;
    EXPECT_TRUE(filled().empty());
}

TEST_F(DustBin, ARewardStopsWhenTheBagIsFullAndUsesTheMessageTextGiven) {
    using eventtest::kPotion;
    msgText(9005, "got %s!");
    // A count of 30 would make three stacks of 10, but in a full bag the only free slot is the one
    // the thrown item leaves. So one stack arrives, in that very slot, with one reward line.
    become("Dust", "1000|(" + std::to_string(kPotion) + "$30),(9005)|2");
    fillBag();
    talk();
    reply(371, NPC_BUTTON_NONE, "2");
    const int thrown = CHAR_ITEMSLOT_BAG + 1;
    clearSent();
    {
        QueuedRandom roll;
        roll.push(1);
        roll.setFallback(1);
        reply(372, NPC_BUTTON_YES, "");
    }
    EXPECT_EQ(idAt(thrown), kPotion);
    EXPECT_EQ(remainAt(thrown), 10);
    const auto lines = systemLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "got " + name(at(thrown)) + "!");
}

// Random replies to both types: gold moves only with a pet sold (by its price), every item stays in one
// place, only a confirmed item leaves, nothing crashes.
TEST_F(DustBin, ASeededRunOfBadRepliesKeepsGoldPetsAndItemsWhole) {
    // The fixed seed and plain remainders, rather than library distributions, give the same run
    // everywhere. Adding or removing a call to rng changes all later steps.
    std::mt19937 rng(34);
    // In the button and text lists the first four entries are the plausible ones, and replies to
    // the open window draw from those alone. Keep that order when adding values.
    const int seqNos[] = {360, 361, 363, 371, 372, 0, 339, -1, 2147483647};
    const int buttons[] = {0, 1, 4, 8, 16, 32, 2, 12, -1};
    const char* texts[] = {"1", "2", "3", "5", "9", "", "x", "4294967296", "-99999999999", "1|2"};
    QueuedRandom roll;
    roll.setFallback(1);
    int sold = 0, thrown = 0, open = -1;
    for (int round = 0; round < 2; ++round) {
        if (round == 0) become("Petshop", "10|9001|9002|9003|9004");
        // The fallback roll of 1 meets chance 500, so a confirmed throw brings a reward as long as
        // there is room.
        if (round == 1) become("Dust", "500|" + std::to_string(eventtest::kPotion) + "$12");
        for (int step = 0; step < 1500; ++step) {
            if (step % 25 == 0) {
                // Starting gold alternates between 0 and 2,000, so both sales and refusals at the
                // ceiling occur. From 0 a level 31 pet (9,960) still sells and a level 32 one
                // (10,600) does not; from 2,000 the limit is level 27 (7,600).
                talker->data[CHAR_GOLD] = step % 50 == 0 ? 0 : 2000;
                // The fixture holds four pets at most.
                for (int k = 0; k < 4 && round == 0; ++k)
                    if (!CHAR_getPet(talker, k) && rng() % 2) petIn(k, static_cast<int>(rng() % 40) + 1);
                for (int sl = CHAR_ITEMSLOT_BAG; sl < CHAR_ITEMSLOT_BAG + 12; ++sl)
                    if (at(sl) < 0 && rng() % 2) hold(sl, eventtest::kRing);
            }
            const int64_t gold = talker->data[CHAR_GOLD];
            std::vector<Chara*> pets;
            int64_t prices = 0;
            for (int k = 0; k < 5; ++k) pets.push_back(CHAR_getPet(talker, k));
            std::vector<std::pair<int, int>> before;
            for (int sl : filled()) before.emplace_back(sl, at(sl));
            if (rng() % 4 == 0) {
                talk();
            } else {
                const bool onScreen = open >= 0 && rng() % 2;
                // The open window's number is the last one sent, and it is kept when a reply
                // brings no new window. Some of these replies therefore answer a window that was
                // already dealt with.
                const int seqNo = onScreen ? open : seqNos[rng() % std::size(seqNos)];
                // Half the replies answer the window on screen, mostly with a button and line that fit.
                const int button = buttons[rng() % (onScreen ? 4 : std::size(buttons))];
                reply(seqNo, button, texts[rng() % (onScreen ? 4 : std::size(texts))]);
            }
            int gone = 0;
            for (int k = 0; k < 5; ++k) {
                if (pets[k] == CHAR_getPet(talker, k)) continue;
                ++gone;
                EXPECT_EQ(CHAR_getPet(talker, k), nullptr);
                // Caught level 1 and grade 0 are the petIn defaults used for the pets here. The
                // floor of 0 matches the seller, which counts a negative price as nothing.
                prices += std::max(NPC_PetshopPetPrice(npc, pets[k]->data[CHAR_LV], 1, 0), 0);
            }
            EXPECT_LE(gone, 1);
            sold += gone;
            EXPECT_EQ(talker->data[CHAR_GOLD], gold + prices);
            EXPECT_LE(talker->data[CHAR_GOLD], 10000);
            // Items: each live, each in one slot; at most one item left (a reward may replace it).
            std::set<int> seen;
            int lost = 0;
            for (int sl : filled()) {
                EXPECT_TRUE(ITEM_CHECKINDEX(__FILE__, __LINE__, at(sl)));
                EXPECT_TRUE(seen.insert(at(sl)).second);
            }
            // Compares only slots that were filled before the step, so a reward landing in an
            // empty slot is not a loss, while one replacing the thrown item counts once.
            for (const auto& [sl, item] : before) lost += at(sl) != item;
            EXPECT_LE(lost, 1);
            thrown += lost;
            const auto w = windows();
            if (!w.empty()) open = w.back().number;
            // Stops at the first broken step, since later steps would start from a wrong state and
            // bury the cause.
            if (HasFailure()) return;
            clearSent();
        }
    }
    // Without some real sales and throws, the checks above would pass on a run in which nothing
    // ever happened.
    EXPECT_GT(sold, 2);
    EXPECT_GT(thrown, 2);
}

}  // namespace
