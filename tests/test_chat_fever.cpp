// The fever and stamp commands of game masters on a fixture world: fever time started, stopped and
// stocked with the time left shown the way the client has always read it, items stamped, and stamp
// cards counted and raised; an unlisted account gets nothing and changes nothing, and bad argument
// texts are answered without a crash.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_item.h"
#include "char/char_services.h"
#include "char/chat_magic.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "item/item_services.h"
#include "support/test_env.h"
#include "test_char_fixture.h"
#include "test_chat_gm_fixture.h"
#include "test_world_fixture.h"

namespace {

using chartest::Zdr;
using chattest::line;

// The descriptor also feeds a position argument in hero(), so Keeper gets 21 and Pim 22.
constexpr int kGmFd = 1, kPFd = 2;
constexpr int kSword = 2;
constexpr int kStampCard = 2210;
// The command lines use raw slot numbers, so the literal 8 in "hanko 8" and "stampcount 8" relies
// on this constant being 8, and 9 means kBag + 1.
constexpr int kBag = CHAR_ITEMSLOT_BAG;

// Keeper is on the game-master list and Pim is not. A test puts items in Keeper's slots with
// give(), runs a command through type(), and compares the chat lines that come back with line() or
// msg(). Effects are then read from the character or item data.
class ChatFever : public worldtest::ItemFixture {
  protected:
    void SetUp() override {
        ItemFixture::SetUp();
        TRANSLATE_load(nullptr);
        // ASSERT_EQ inside the lambda leaves just the lambda, so a failed load is recorded but
        // SetUp goes on.
        maptest::captured(
            [] { ASSERT_EQ(ITEM_readItemFileFrom(DRAVO_SOURCE_DIR "/sample/data/item.txt"), 1); });
        ASSERT_NO_FATAL_FAILURE(chattest::listGameMasters(tmp, "acc_Keeper\n"));
        // The limit counts in hours: 6 * 3600 gives the 21600 seconds at which feverhavetime caps.
        GameRules.fevermax = 6;
        gm = hero(kGmFd, "Keeper");
        p = hero(kPFd, "Pim");
        clearSent();
    }
    void TearDown() override {
        chattest::clearGameMasters(tmp);
        ITEM_endItemSets();
        ItemFixture::TearDown();
    }
    Chara* hero(int fd, const char* name) {
        Chara* c = bagPlayer(fd, name, 20 + fd, 20);
        // -1 marks an empty slot. Clearing the whole range means a test's items are the ones it
        // placed itself, which the empty-slot cases depend on.
        for (int s = 0; s < CHAR_ITEMSLOT_MAX; ++s) c->data[CHAR_ITEMINDEX + s] = -1;
        return c;
    }
    // Sent data is cleared first, so the result holds this command's chat lines alone. Other
    // packets stay in the buffer for named() or messages(), which must be read before the next
    // type() clears them.
    std::vector<Zdr> type(const std::string& text, Chara* who = nullptr) {
        who = who ? who : gm;
        clearSent();
        maptest::captured([&] { CHATMAGIC_dispatch(who, text.c_str(), 1); });
        return zdr(who->data[CHAR_FD]);
    }
    // The item goes to gm whoever the test is about, and replaces whatever index the slot held. A
    // failed creation is reported, but the index is still stored and returned.
    int give(int position, int itemId) {
        int index = -1;
        maptest::captured([&] { index = ITEM_makeItem(itemId); });
        EXPECT_GT(index, 0);
        CHAR_setItemIndex(__FILE__, __LINE__, gm, position, index);
        return index;
    }
    // The expected text comes from the loaded catalogue, so a test fixes the message id, its
    // arguments and the colour, not the wording.
    template <typename... A>
    static Zdr msg(int id, int color, A... args) {
        return line(TRANSLATE_format(nullptr, 0, id, args...), color);
    }

    Chara* gm = nullptr;
    Chara* p = nullptr;
};

TEST_F(ChatFever, FeverHaveTimeStoresTheCappedSecondsAndShowsThem) {
    // The rows share one character and depend on their order: the missing and the unreadable
    // argument both leave the 3661 of the row before. Exactly 3600 is shown as 0:60:00 and exactly
    // 60 as 0:00:60, while 3661 carries over to 1:01:01.
    const struct {
        const char* line;
        int stored;
        const char* shown;
    } cases[] = {
        {"feverhavetime 100000", 21600, "feverhavetime 6:00:00"},
        {"feverhavetime 3600", 3600, "feverhavetime 0:60:00"},
        {"feverhavetime 60", 60, "feverhavetime 0:00:60"},
        {"feverhavetime 3661", 3661, "feverhavetime 1:01:01"},
        {"feverhavetime", 3661, "feverhavetime 1:01:01"},
        {"feverhavetime abc", 3661, "feverhavetime 1:01:01"},
        {"feverhavetime -5", 0, "feverhavetime 0:00:00"},
        {"feverhavetime 99999999999", 21600, "feverhavetime 6:00:00"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.line);
        EXPECT_EQ(type(k.line), std::vector<Zdr>{line(k.shown)});
        EXPECT_EQ(gm->data[CHAR_FEVERHAVETIME], k.stored);
    }
}

TEST_F(ChatFever, FeverStartAndStopAnswerAndShowTheRest) {
    gm->data[CHAR_FEVERHAVETIME] = 0;
    EXPECT_EQ(type("feverstart"), (std::vector<Zdr>{line("Can't Start"), line("    Rest 0:00:00")}));
    gm->data[CHAR_FEVERHAVETIME] = 7200;
    EXPECT_EQ(type("feverstart"), (std::vector<Zdr>{line("Fever Start !!"), line("    Rest 2:00:00")}));
    EXPECT_TRUE(CHAR_getFlg(__FILE__, __LINE__, gm, CHAR_FLG_FEVER));
    // Moving the clock stands in for waiting: 7200 - 100 = 7100 seconds, which is 1:58:20.
    NowTime.sec += 100;
    EXPECT_EQ(type("feverstart"), (std::vector<Zdr>{line("Now Already Fever !!"), line("    Rest 1:58:20")}));
    // While the fever runs, a new amount is refused and the reply shows the time left, not 50.
    EXPECT_EQ(type("feverhavetime 50"),
              (std::vector<Zdr>{line("Now Already Fever"), line("feverhavetime 1:58:20")}));
    EXPECT_EQ(type("feverstop"), (std::vector<Zdr>{line("Fever Stop "), line("    Rest 1:58:20")}));
    // This packet belongs to the feverstop just above, so it is checked before the next type()
    // empties the buffer.
    EXPECT_EQ(named(kGmFd, "MTg").size(), 1u);
    // Stopping stores the remainder, so the second feverstop still shows 1:58:20.
    EXPECT_EQ(gm->data[CHAR_FEVERHAVETIME], 7100);
    EXPECT_FALSE(CHAR_getFlg(__FILE__, __LINE__, gm, CHAR_FLG_FEVER));
    EXPECT_EQ(type("feverstop"), (std::vector<Zdr>{line("Not Fever Time "), line("    Rest 1:58:20")}));
}

TEST_F(ChatFever, HankoStampsAnItemAndRefusesAnEmptyOrBadSlot) {
    const int sword = give(kBag, kSword);
    type("hanko 8");
    auto said = messages(kGmFd);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), "Hanko OK");
    EXPECT_TRUE(ITEM_getInt(sword, ITEMSET_OTHERFLG) & ITEM_OTHERFLG_HANKO_BIT);
    // Slot 9 is empty here. The missing, negative, overflowing and too large numbers must end in
    // the same single refusal.
    for (const char* bad : {"hanko 9", "hanko", "hanko -1", "hanko 99999999999", "hanko 400"}) {
        type(bad);
        EXPECT_EQ(messages(kGmFd), std::vector<std::string>{"itemindex error"}) << bad;
    }
}

TEST_F(ChatFever, StampCountShowsTheCountOfAStampCard) {
    const int card = give(kBag + 1, kStampCard);
    give(kBag, kSword);
    // A card in slot 0 with no stamps shows that "stampcount 0" is a real request, while the bare
    // command gets the two usage lines.
    const int onEquip = give(0, kStampCard);
    ITEM_setInt(card, ITEMSET_VAR2, 7);
    EXPECT_EQ(type("stampcount"), (std::vector<Zdr>{msg(1837, 4), msg(1838, 0)}));
    // Slot 8 holds the sword, which is no stamp card, and slot 12 is empty, so the two refusals
    // differ.
    EXPECT_EQ(type("stampcount 8"), std::vector<Zdr>{msg(1840, 4)});
    EXPECT_EQ(type("stampcount 12"), std::vector<Zdr>{msg(1839, 4)});
    EXPECT_EQ(type("stampcount 99999999999"), std::vector<Zdr>{msg(1839, 4)});
    EXPECT_EQ(type("stampcount 9"), std::vector<Zdr>{msg(1841, 0, ITEM_getDisplayName(card), 7)});
    EXPECT_EQ(type("stampcount 0"), std::vector<Zdr>{msg(1841, 0, ITEM_getDisplayName(onEquip), 0)});
}

TEST_F(ChatFever, AddStampCountRaisesTheFirstBagCardOfTheId) {
    give(0, kStampCard);  // equipment is not searched
    give(kBag, kSword);
    const int card = give(kBag + 2, kStampCard);
    NowTime.sec = 1234567;
    const std::string id = std::to_string(kStampCard);
    // The reply gives the slot counted from the start of the bag (2 for kBag + 2), then the old
    // and the new count.
    EXPECT_EQ(type("addstampcnt " + id + " 3"), std::vector<Zdr>{msg(1878, 4, 2, 0, 3)});
    EXPECT_EQ(ITEM_getInt(card, ITEMSET_VAR2), 3);
    EXPECT_EQ(ITEM_getInt(card, ITEMSET_CREATETIME), 1234567);
    // A negative amount has no floor at zero: 3 - 5 leaves -2.
    EXPECT_EQ(type("addstampcnt " + id + " -5"), std::vector<Zdr>{msg(1878, 4, 2, 3, -2)});
    // Close to the int limit, the sum must stop at 2147483647 instead of wrapping to a negative
    // count.
    ITEM_setInt(card, ITEMSET_VAR2, 2147483600);
    EXPECT_EQ(type("addstampcnt " + id + " 99999999999"),
              std::vector<Zdr>{msg(1878, 4, 2, 2147483600, 2147483647)});
    EXPECT_EQ(type("addstampcnt 2 1"), std::vector<Zdr>{msg(1877, 4, 2)});
    EXPECT_EQ(type("addstampcnt 77 1"), std::vector<Zdr>{msg(1876, 4, 77)});
    EXPECT_EQ(type("addstampcnt"), std::vector<Zdr>{msg(1876, 4, 0)});
    ITEM_setInt(card, ITEMSET_VAR2, 0);
    // With one argument the amount repeats the id.
    EXPECT_EQ(type("addstampcnt " + id), std::vector<Zdr>{msg(1878, 4, 2, 0, kStampCard)});
}

TEST_F(ChatFever, AnUnlistedAccountGetsNothingAndChangesNothing) {
    p->data[CHAR_FEVERHAVETIME] = 100;
    const int card = give(kBag, kStampCard);
    // give() put the card in gm's bag. Emptying that slot before filling Pim's keeps one item
    // index from sitting in two bags.
    CHAR_setItemIndex(__FILE__, __LINE__, gm, kBag, -1);
    CHAR_setItemIndex(__FILE__, __LINE__, p, kBag, card);
    for (const std::string l :
         {"feverstart", "feverstop", "feverhavetime 5", "hanko 8", "stampcount 8", "addstampcnt 2210 3"}) {
        SCOPED_TRACE(l);
        type(l, p);
        // Packets of every kind count here, not just chat lines.
        EXPECT_TRUE(sent(kPFd).empty());
        EXPECT_EQ(p->data[CHAR_FEVERHAVETIME], 100);
        EXPECT_EQ(ITEM_getInt(card, ITEMSET_VAR2), 0);
        EXPECT_EQ(ITEM_getInt(card, ITEMSET_OTHERFLG) & ITEM_OTHERFLG_HANKO_BIT, 0);
    }
}

}  // namespace
