// The bank window: opening it from a bank NPC or the player's own object, the gold, item and pet
// requests with their refusals, the old client's reply, page turns, and the window ending.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_pool.h"
#include "char/char_status.h"
#include "char/char_warp.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_status.h"
#include "net/kwel_dispatch.h"
#include "npc/npc_bankman.h"
#include "npc/npc_position.h"
#include "npc/npc_shop.h"
#include "npc/npc_types.h"
#include "test_item_ledger.h"
#include "test_world_fixture.h"

namespace {

constexpr int kFd = 1;
constexpr int kPotion = 1;

// Empty fields are kept, so positions stay countable: "a||b" gives three fields, and an empty text
// gives one empty field.
std::vector<std::string> splitFields(const std::string& text, char sep) {
    std::vector<std::string> out(1);
    for (char ch : text) {
        if (ch == sep)
            out.emplace_back();
        else
            out.back() += ch;
    }
    return out;
}

class Bank : public worldtest::ItemFixture {
  protected:
    // The rules and texts are set after the base fixture has run. The bank starts with one page,
    // and the player may use every item place the bank has.
    void SetUp() override {
        worldtest::ItemFixture::SetUp();
        GameRules.bankpage = 1;
        TRANSLATE_load("/nonexistent/msg.yml");  // the built-in catalogue alone
        me = bagPlayer(kFd, "alice", 10, 10);
        me->data[CHAR_MAXPOOLITEMHAVELIMIT] = CHAR_poolItemNum();
        CharaPlayerExt* ext = CHAR_getPlayerExt(me);
        // -1 marks an empty item place and a null pointer an empty pet place.
        for (int& p : ext->poolItems) p = -1;
        for (Chara*& p : ext->poolPets) p = nullptr;
    }

    // A reply to window 339 on an object, as the client sends it.
    void reply(int object, const char* text, int window = NPC_BANK_WINDOW, int button = 0) {
        // The handler takes its values by position: 1 and 2 are the player's cell, 3 the window, 4
        // the object, 5 the button, and the text is in 6. Tests change the window or the button to
        // send something that is no bank request.
        KwelArgs a{};
        a.ints[1] = me->data[CHAR_X];
        a.ints[2] = me->data[CHAR_Y];
        a.ints[3] = window;
        a.ints[4] = object;
        a.ints[5] = button;
        a.strs[6] = text;
        kwelproto_xD_recv(kFd, a);
    }
    void ownReply(const char* text) { reply(obj(me), text); }
    // Drops the window that opening sends, so what windows() finds afterwards is the answer to the
    // request under test.
    void openOwn() {
        NPC_BankmanOpenBank(me, me);
        clearSent();
    }

    // The texts of the bank windows sent to the player.
    std::vector<std::string> windows() {
        // Also checks the head of each window, so a test that reads the texts proves at the same
        // time that no window of another kind was sent. The text is taken as empty when the field
        // is absent.
        std::vector<std::string> out;
        for (const std::string& l : named(kFd, "BZ")) {
            const auto f = chartest::fields(l);
            EXPECT_EQ(chartest::decodeInt(f[1]), 23);
            EXPECT_EQ(chartest::decodeInt(f[2]), 0);
            EXPECT_EQ(chartest::decodeInt(f[3]), NPC_BANK_WINDOW);
            out.push_back(f.size() > 5 ? chartest::unescape(f[5]) : "");
        }
        return out;
    }
    int bagItem(int slot) { return CHAR_getItemIndex(__FILE__, __LINE__, me, slot); }
    int bankItem(int place) { return CHAR_getPlayerExt(me)->poolItems[place]; }
    // The final 1 makes the units judged, which lets them stack; the swap test passes 0 there. The
    // image number 700 is what the window texts show for the item.
    int potions(int units) {
        const int i = worldtest::makeItem(kPotion, 20, units, 10, 1);
        ITEM_setInt(i, ITEMSET_BASEIMAGENUMBER, 700);
        return i;
    }
    // The pet is carried as soon as this returns. In the tests the first one made is in carried
    // slot 0, which is the 0 in requests such as "P|0|100".
    Chara* pet(int level) {
        Chara* p = worldtest::newChara(1, CHAR_TYPEPET);
        p->data[CHAR_LV] = level;
        p->data[CHAR_USE] = 1;
        EXPECT_GE(CHAR_addPet(me, p), 0);
        return p;
    }

    Chara* me = nullptr;
};

TEST_F(Bank, TheWholeWindowShowsThePageAndTheBankGold) {
    me->data[CHAR_POOLGOLD] = 321;
    NPC_BankmanOpenBank(me, me);
    const auto w = windows();
    ASSERT_EQ(w.size(), 1u);
    // An empty page is separators only: 20 item places of 6 fields and 5 pet places of 35 fields
    // make 120 + 175 = 295 bars, and the bank gold follows them.
    EXPECT_EQ(w[0], "A|" + std::string(20 * 6 + 5 * 35, '|') + "321");
    const auto f = chartest::fields(named(kFd, "BZ")[0]);
    EXPECT_EQ(chartest::decodeInt(f[4]), obj(me));
}

TEST_F(Bank, AnItemPlaceShowsTheDescriptionOfItsStatusLineAsItIs) {
    const int potion = potions(3);
    CHAR_setPoolItemIndex(__LINE__, me, 0, potion);
    NPC_BankmanOpenBank(me, me);
    const auto w = windows();
    ASSERT_EQ(w.size(), 1u);
    const auto bank = splitFields(w[0], '|');
    // The item's own status line is the reference. Field 2 there and field 6 of the window hold
    // the same description, so the backslash-n breaks in it must not be escaped once more on the
    // way.
    const auto status = splitFields(ITEM_makeItemStatusString(me, -1, potion), '|');
    ASSERT_GE(bank.size(), 7u);
    ASSERT_GE(status.size(), 3u);
    EXPECT_EQ(bank[1], "700");
    EXPECT_EQ(bank[2], "3");
    EXPECT_NE(status[2].find("\\n"), std::string::npos) << status[2];
    EXPECT_EQ(bank[6], status[2]);
}

// "G" puts gold into the bank and "D" takes it out. The answer repeats the letter with the new
// bank gold, not with the amount moved, so "D|40" from 100 is answered by "G|60".
TEST_F(Bank, GoldMovesOnlyWithinBothCeilings) {
    me->data[CHAR_GOLD] = 100;
    openOwn();
    ownReply("G|100");
    EXPECT_EQ(me->data[CHAR_GOLD], 0);
    EXPECT_EQ(me->data[CHAR_POOLGOLD], 100);
    EXPECT_EQ(windows(), std::vector<std::string>{"G|100"});
    clearSent();
    ownReply("D|40");
    EXPECT_EQ(me->data[CHAR_GOLD], 40);
    EXPECT_EQ(windows(), std::vector<std::string>{"G|60"});
    // Refused requests change nothing and send nothing.
    for (const char* bad : {"G|0", "D|61", "", "D|-1", "G|41", "D|4294967356", "D|1x", "X|5", "D", "|D|5"}) {
        // At this point 40 gold is carried and 60 is banked, so "D|61" and "G|41" each ask for one
        // too many. 4294967356 is 2^32 + 60 and would pass as 60 if it were cut to 32 bits. The
        // others are zero, negative, malformed or of an unknown kind.
        clearSent();
        ownReply(bad);
        EXPECT_EQ(me->data[CHAR_GOLD], 40) << bad;
        EXPECT_EQ(me->data[CHAR_POOLGOLD], 60) << bad;
        EXPECT_TRUE(windows().empty()) << bad;
    }
    // A deposit that would lift the bank above its ceiling is refused whole, not cut.
    me->data[CHAR_POOLGOLD] = 100 * 10000 - 10;
    // The bank holds 999990 of at most 1000000, so 11 would pass the ceiling by one while 10 fills
    // it exactly.
    ownReply("G|11");
    EXPECT_EQ(me->data[CHAR_GOLD], 40);
    ownReply("G|10");
    EXPECT_EQ(me->data[CHAR_POOLGOLD], 100 * 10000);
    // Taking out past the gold ceiling is refused.
    me->data[CHAR_GOLD] = 10000 - 5;
    // 9995 carried and 6 more would be 10001, one above the ceiling of 10000.
    ownReply("D|6");
    EXPECT_EQ(me->data[CHAR_GOLD], 10000 - 5);
}

TEST_F(Bank, CeilingsPastThirtyTwoBitsHoldAtTheLargestBankGold) {
    // The rules are shared by the whole process, so they are copied here and put back at the end
    // of the test.
    const GameRulesRecord saved = GameRules;
    // Ceilings are counted in steps of ten thousand gold, so a million means ten thousand million,
    // which does not fit in 32 bits.
    GameRules.maxgoldhave = 1000000;
    GameRules.maxpoolgoldhave = 1000000;
    me->data[CHAR_GOLD] = 100;
    me->data[CHAR_POOLGOLD] = INT32_MAX - 10;
    openOwn();
    // The bank gold is a 32-bit number: a deposit past it is refused whole.
    ownReply("G|11");
    // With this ceiling the rule alone would allow the deposit; it is the range of the stored
    // number that stops it, ten below the largest value.
    EXPECT_EQ(me->data[CHAR_POOLGOLD], INT32_MAX - 10);
    EXPECT_EQ(me->data[CHAR_GOLD], 100);
    ownReply("G|10");
    EXPECT_EQ(me->data[CHAR_POOLGOLD], INT32_MAX);
    EXPECT_EQ(me->data[CHAR_GOLD], 90);
    // The second status tells both ceilings as the largest number, not a wrapped one.
    const std::string status = CHAR_makeStatus2String(me, 0x60000);
    const std::string largest = std::to_string(INT32_MAX);
    // The same number appears three times in a row because the bank gold is at the largest value
    // and both ceilings are cut down to it.
    EXPECT_NE(status.find("|" + largest + "|" + largest + "|" + largest + "|0|"), std::string::npos)
        << status;
    GameRules = saved;
}

// Positions from 100 up name the bank places of the page and lower ones the player's slots. A
// fourth field gives the number of units, and without it the whole stack moves.
TEST_F(Bank, PartOfAStackGoesToTheBankAndComesBackWhole) {
    const int stack = potions(10);
    CHAR_setItemIndex(__FILE__, __LINE__, me, 9, stack);
    openOwn();
    ownReply("I|9|100|3");
    EXPECT_EQ(bagItem(9), stack);
    EXPECT_EQ(ITEM_getInt(stack, ITEMSET_REMAIN), 7);
    // Splitting makes a new item for the three units, while the seven that stay keep the old
    // index.
    const int banked = bankItem(0);
    ASSERT_GT(banked, 0);
    EXPECT_NE(banked, stack);
    EXPECT_EQ(ITEM_getInt(banked, ITEMSET_REMAIN), 3);
    EXPECT_EQ(ITEM_itemArray[banked].part.owner, me);
    const auto w = windows();
    ASSERT_EQ(w.size(), 1u);
    // The answer names the place, the image and the units now there, so only the changed place is
    // sent and not the whole window.
    EXPECT_EQ(w[0].rfind("I|0|700|3|0|item1||", 0), 0u) << w[0];
    EXPECT_FALSE(named(kFd, "rU").empty());

    clearSent();
    ownReply("I|9|100");
    EXPECT_EQ(bagItem(9), -1);
    // The seven units join the three already banked, so the item in the bank keeps its index and
    // the emptied one is deleted.
    EXPECT_EQ(bankItem(0), banked);
    EXPECT_EQ(ITEM_getInt(banked, ITEMSET_REMAIN), 10);
    EXPECT_FALSE(ITEM_itemArray[stack].used);
    // And back into the bag: a swap with the empty slot.
    ownReply("I|100|10");
    EXPECT_EQ(bankItem(0), -1);
    EXPECT_EQ(bagItem(10), banked);
    EXPECT_EQ(ITEM_itemArray[banked].part.owner, me);
}

TEST_F(Bank, UnjudgedItemsNeverStackAndSwapWithTheirOwnersKept) {
    // The last argument 0 leaves both items unjudged. They are of one kind and would fit into one
    // stack of ten, yet they change places instead.
    const int a = worldtest::makeItem(kPotion, 20, 2, 10, 0);
    const int b = worldtest::makeItem(kPotion, 20, 3, 10, 0);
    CHAR_setItemIndex(__FILE__, __LINE__, me, 9, a);
    CHAR_setPoolItemIndex(__LINE__, me, 0, b);
    openOwn();
    ownReply("I|9|100");
    EXPECT_EQ(bagItem(9), b);
    EXPECT_EQ(bankItem(0), a);
    EXPECT_EQ(ITEM_getInt(a, ITEMSET_REMAIN), 2);
    EXPECT_EQ(ITEM_itemArray[a].part.owner, me);
    EXPECT_EQ(ITEM_itemArray[b].part.owner, me);
    // Two bank places swap as well.
    ownReply("I|100|101");
    // Place 1 was empty, so the swap leaves place 0 with -1.
    EXPECT_EQ(bankItem(0), -1);
    EXPECT_EQ(bankItem(1), a);
    EXPECT_EQ(ITEM_itemArray[a].part.owner, me);
}

TEST_F(Bank, PositionsMustNameAUsableBagSlotOrABankPlace) {
    const int sword = worldtest::makeItem(5, 0);
    const int potion = potions(4);
    CHAR_setItemIndex(__FILE__, __LINE__, me, 3, sword);
    CHAR_setItemIndex(__FILE__, __LINE__, me, 9, potion);
    // An item that vanishes when dropped must not enter the bank either, so its slot 11 is among
    // the refused requests.
    const int gone = worldtest::makeItem(6, 20);
    ITEM_setInt(gone, ITEMSET_VANISHATDROP, 1);
    CHAR_setItemIndex(__FILE__, __LINE__, me, 11, gone);
    me->data[CHAR_ITEMLIMIT] = 15;
    openOwn();
    // Slot 3 lies below the bag, 120 is past the 20 places of a page, bank place 100 is empty, and
    // slot 16 is beyond the limit set above. The last three have a count with a stray character, a
    // count too large for an int, and no destination.
    for (const char* bad : {"I|3|100", "I|9|120", "I|9|-1", "I|100|9", "I|16|100", "I|11|100", "I|9|100|x",
                            "I|9|100|99999999999", "I|9"}) {
        ownReply(bad);
        EXPECT_EQ(bagItem(3), sword) << bad;
        EXPECT_EQ(bagItem(9), potion) << bad;
        EXPECT_EQ(bagItem(11), gone) << bad;
        // The whole bank is searched, because a badly checked position could have stored the item
        // in some other place.
        for (int p = 0; p < CHAR_poolItemNum(); ++p) EXPECT_EQ(bankItem(p), -1) << bad;
    }
    EXPECT_TRUE(windows().empty());
    // A player in debt moves nothing.
    me->data[CHAR_GOLD] = -1;
    ownReply("I|9|100");
    EXPECT_EQ(bagItem(9), potion);
}

TEST_F(Bank, RepliesActOnlyWhileABankWindowIsOpen) {
    me->data[CHAR_GOLD] = 100;
    ownReply("G|10");
    // No window has been opened yet, so a well-formed request has no effect.
    EXPECT_EQ(me->data[CHAR_GOLD], 100);
    openOwn();
    ownReply("G|10");
    EXPECT_EQ(me->data[CHAR_GOLD], 90);
    // The player's own window ends at a battle and at a floor change.
    me->data[CHAR_BATTLEMODE] = 1;
    EXPECT_EQ(NPC_BankmanOpenSource(me), nullptr);
    me->data[CHAR_BATTLEMODE] = 0;
    // The battle is over again but the window does not come back: it was ended, not suspended, and
    // has to be opened anew.
    ownReply("G|10");
    EXPECT_EQ(me->data[CHAR_GOLD], 90);
    openOwn();
    // The warp alone ends the window, without the player sending anything, and the window number
    // goes back to 0.
    ASSERT_EQ(CHAR_warp(__FILE__, __LINE__, me, MAPSET_NORMAL, kFloorB, 5, 5), 1);
    ownReply("G|10");
    EXPECT_EQ(me->data[CHAR_GOLD], 90);
    EXPECT_EQ(CHAR_getPlayerExt(me)->shopWindowNo, 0);
    // Another window number or button is not a bank request.
    openOwn();
    reply(obj(me), "G|10", 338);
    reply(obj(me), "G|10", NPC_BANK_WINDOW, 1);
    EXPECT_EQ(me->data[CHAR_GOLD], 90);
}

TEST_F(Bank, ABankNpcServesOnlyAPlayerNearIt) {
    Chara* npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 10, 11);
    ASSERT_EQ(NPC_BankmanInit(npc), 1);
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], NPC_KIND_BANKMAN);
    int facing = -1;
    // Tries all eight directions and keeps the one that faces the NPC, so the test does not depend
    // on how directions are numbered.
    for (int d = 0; d < 8 && facing < 0; ++d) {
        me->data[CHAR_DIR] = d;
        if (NPC_isFacingTarget(me, npc, 1)) facing = d;
    }
    ASSERT_GE(facing, 0);
    // Four steps of eight is the opposite direction: standing next to the NPC with the back to it
    // opens nothing.
    me->data[CHAR_DIR] = (facing + 4) % 8;
    NPC_BankmanTalked(npc, me, "", 0, 0);
    EXPECT_TRUE(windows().empty());
    me->data[CHAR_DIR] = facing;
    NPC_BankmanTalked(npc, me, "", 0, 0);
    ASSERT_EQ(windows().size(), 1u);
    // The window carries the NPC's object, so the client's replies name the NPC and not the
    // player.
    EXPECT_EQ(chartest::decodeInt(chartest::fields(named(kFd, "BZ")[0])[4]), obj(npc));

    me->data[CHAR_GOLD] = 50;
    NPC_BankmanWindowTalked(npc, me, NPC_BANK_WINDOW, 0, "G|5");
    EXPECT_EQ(me->data[CHAR_POOLGOLD], 5);
    // The reply on the player's own object (after a page turn) reaches the same bank.
    ownReply("G|5");
    EXPECT_EQ(me->data[CHAR_POOLGOLD], 10);
    // Walked away: refused, and the window is gone.
    me->data[CHAR_Y] = 20;
    // The player is now nine cells away. The first refusal ends the window, so the reply on the
    // player's own object finds no bank either.
    NPC_BankmanWindowTalked(npc, me, NPC_BANK_WINDOW, 0, "G|5");
    ownReply("G|5");
    EXPECT_EQ(me->data[CHAR_POOLGOLD], 10);
}

TEST_F(Bank, TheTypeRowTalksAndAnswersOnTheNpcsObjectUntilAnotherWindowOpens) {
    Chara* npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 10, 12);
    const int type = NPC_findTypeByName("Bankman");
    ASSERT_GE(type, 0);
    // With the handlers of the table row installed, replies can travel the whole way from the
    // packet to the NPC, where the test before called its functions directly.
    NPC_setCharaHandlers(npc, NpcTypeTable[type].handlers);
    ASSERT_EQ(NpcTypeTable[type].handlers.init(npc), 1);
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], NPC_KIND_BANKMAN);
    // Two cells away, not facing it: no window.
    NpcTypeTable[type].handlers.talked(npc, me, "", 0, 0);
    EXPECT_TRUE(windows().empty());
    // Here both must look at each other, up to two cells apart, so the NPC is turned to the
    // direction opposite to the player's at every try.
    for (int d = 0; d < 8; ++d) {
        me->data[CHAR_DIR] = d;
        npc->data[CHAR_DIR] = (d + 4) % 8;
        if (NPC_isFaceToFace(me, npc, 2)) break;
    }
    NpcTypeTable[type].handlers.talked(npc, me, "", 0, 0);
    ASSERT_EQ(windows().size(), 1u);
    me->data[CHAR_GOLD] = 30;
    reply(obj(npc), "G|10");
    // The same reply a second time shows that answering a request does not close the window: twice
    // 10 makes 20.
    reply(obj(npc), "G|10");
    EXPECT_EQ(me->data[CHAR_POOLGOLD], 20);
    // Any other window sent to the player ends the bank's.
    NPC_ShopSendWindow(me, npc, 2, 0, 333, "x");
    reply(obj(npc), "G|10");
    ownReply("G|10");
    EXPECT_EQ(me->data[CHAR_POOLGOLD], 20);
}

TEST_F(Bank, TheBanksOwnUpdatesKeepItOpenAndAnyOtherWindowEndsIt) {
    GameRules.bankpage = 2;
    // Forty places are two full pages of 20, which the page turn below needs.
    me->data[CHAR_MAXPOOLITEMHAVELIMIT] = 40;
    Chara* npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 10, 11);
    const int type = NPC_findTypeByName("Bankman");
    ASSERT_GE(type, 0);
    NPC_setCharaHandlers(npc, NpcTypeTable[type].handlers);
    ASSERT_EQ(NpcTypeTable[type].handlers.init(npc), 1);
    for (int d = 0; d < 8; ++d) {
        me->data[CHAR_DIR] = d;
        npc->data[CHAR_DIR] = (d + 4) % 8;
        if (NPC_isFaceToFace(me, npc, 2)) break;
    }
    NpcTypeTable[type].handlers.talked(npc, me, "", 0, 0);
    ASSERT_EQ(windows().size(), 1u);
    clearSent();
    const int stack = potions(10);
    CHAR_setItemIndex(__FILE__, __LINE__, me, 9, stack);
    pet(5);
    me->data[CHAR_GOLD] = 100;
    const CharaPlayerExt* ext = CHAR_getPlayerExt(me);
    // Looks at the remembered number, NPC and object as well as at the function that judges them,
    // so a step that changes only one of them is noticed.
    auto bankOpen = [&] {
        return ext->shopWindowNo == NPC_BANK_WINDOW && ext->shopWindowNpc == npc &&
               ext->shopWindowObj == obj(npc) && NPC_BankmanOpenSource(me) == npc;
    };
    // Declared outside the steps because the page-turn step fills it through a reference, and it
    // is used again after the window has ended.
    KwelArgs page{};
    struct Step {
        const char* what;
        std::function<void()> run;
    };
    // Each update goes out as a bank window, on the bank's object or (a page turn) the player's.
    const std::vector<Step> steps = {
        {"gold", [&] { reply(obj(npc), "G|10"); }},
        {"gold on the player's object", [&] { ownReply("D|5"); }},
        {"an item", [&] { reply(obj(npc), "I|9|100|3"); }},
        {"a pet", [&] { reply(obj(npc), "P|0|100"); }},
        {"a page turn",
         [&] {
             page.ints[1] = 2;
             kwelproto_rh_recv(kFd, page);
         }},
        {"the whole window again", [&] { ownReply("G|1"); }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.run();
        // Each step is answered by exactly one window. That window passes through the same sending
        // code that ends other windows, and still the bank must remain open.
        EXPECT_EQ(windows().size(), 1u);
        clearSent();
        EXPECT_TRUE(bankOpen());
    }
    // 10 in, 5 out and 1 in leave 6.
    EXPECT_EQ(me->data[CHAR_POOLGOLD], 6);
    EXPECT_EQ(ITEM_getInt(stack, ITEMSET_REMAIN), 7);
    // The client asked for page 2, counted from 1; the player's record counts from 0.
    EXPECT_EQ(ext->bankPage, 1);
    EXPECT_EQ(ext->pets[0], nullptr);
    // Any other window, even one numbered as the bank's at the bank's object, ends it.
    kwelproto_BZ_send(kFd, 2, 1, NPC_BANK_WINDOW, obj(npc), "x");
    clearSent();
    EXPECT_FALSE(bankOpen());
    reply(obj(npc), "G|10");
    ownReply("G|10");
    page.ints[1] = 1;
    kwelproto_rh_recv(kFd, page);
    EXPECT_TRUE(windows().empty());
    EXPECT_EQ(me->data[CHAR_POOLGOLD], 6);
    EXPECT_EQ(ext->bankPage, 1);
}

TEST_F(Bank, TalkingForgetsDeletedItemsOfTheBank) {
    Chara* npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 10, 11);
    NPC_BankmanInit(npc);
    const int kept = potions(2);
    const int deleted = potions(2);
    CHAR_setPoolItemIndex(__LINE__, me, 0, kept);
    CHAR_setPoolItemIndex(__LINE__, me, 1, deleted);
    CHAR_setPoolItemIndex(__LINE__, me, 1, -1);
    ITEM_deleteItem(deleted, __FILE__, __LINE__);
    // Written straight into the record, past the setter, to leave a place that names an item
    // already deleted.
    CHAR_getPlayerExt(me)->poolItems[1] = deleted;
    // The player is passed as both NPC and customer, which is how the own bank is opened by
    // talking. The stale place is emptied before the window text is made.
    NPC_BankmanTalked(me, me, "", 0, 0);
    EXPECT_EQ(bankItem(0), kept);
    EXPECT_EQ(bankItem(1), -1);
    const auto w = windows();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].rfind("A|700|2|0|item1||", 0), 0u) << w[0];
}

TEST_F(Bank, PetsMoveBetweenCarriedSlotsAndTheBank) {
    Chara* p = pet(30);
    std::snprintf(CHAR_getChar(p, CHAR_NAME), 32, "%s", "wolf");
    p->data[CHAR_PET_WEIGHT] = 7;
    p->data[CHAR_PET_MAXWEIGHT] = 9;
    p->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 2;
    me->data[CHAR_DEFAULTPET] = 0;
    openOwn();
    ownReply("P|0|105");  // past the five bank pet places of the page
    ownReply("P|5|100");  // no carried slot 5
    ownReply("P|1|100");  // no pet there
    EXPECT_EQ(CHAR_getPet(me, 0), p);
    EXPECT_TRUE(windows().empty());
    // The request itself is good, so only the debt can be the reason for the refusal, and the
    // player is told so in a chat line.
    me->data[CHAR_GOLD] = -5;
    ownReply("P|0|100");
    EXPECT_EQ(CHAR_getPet(me, 0), p);
    const auto z = zdr(kFd);
    ASSERT_EQ(z.size(), 1u);
    char escaped[512];
    EXPECT_EQ(z[0].text,
              "P:|" + std::string(UTIL_escapeField(TRANSLATE_getText(1503), escaped, sizeof escaped)));
    EXPECT_EQ(z[0].color, 4);
    me->data[CHAR_GOLD] = 0;
    ownReply("P|0|100");
    EXPECT_EQ(CHAR_getPet(me, 0), nullptr);
    EXPECT_EQ(CHAR_getPlayerExt(me)->poolPets[0], p);
    // The banked pet was the default one and had a departure status. Both are cleared, so nothing
    // goes on pointing at a pet that is no longer carried.
    EXPECT_EQ(me->data[CHAR_DEFAULTPET], -1);
    EXPECT_EQ(p->data[CHAR_PET_DEPARTUREBATTLESTATUS], 0);
    const auto w = windows();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].rfind("P|0|wolf|30|", 0), 0u) << w[0];
    EXPECT_NE(w[0].find("|7|9|"), std::string::npos) << w[0];
    clearSent();
    ownReply("P|100|3");
    // The pet goes to the carried slot that was asked for, not to the first free one.
    EXPECT_EQ(CHAR_getPet(me, 3), p);
    EXPECT_EQ(CHAR_getPlayerExt(me)->poolPets[0], nullptr);
}

TEST_F(Bank, TheOldClientDepositsWithMasksAndFailsWhole) {
    // Client kind 1 gets a window without the leading "A|" and with 28 fields for each pet instead
    // of 35, and it answers with six numbers in one text.
    ConnectTable[kFd].clientKind = 1;
    const int potion = potions(5);
    CHAR_setItemIndex(__FILE__, __LINE__, me, 9, potion);
    me->data[CHAR_GOLD] = 30;
    NPC_BankmanOpenBank(me, me);
    auto w = windows();
    ASSERT_EQ(w.size(), 1u);
    // 20 * 6 + 5 * 28 = 260 bars for an empty page, then the bank gold.
    EXPECT_EQ(w[0], std::string(20 * 6 + 5 * 28, '|') + "0");
    // Bag slot 9 is bit 1; a failing gold field drops the whole reply.
    for (const char* bad : {"0|2|0|0|5|0", "0|2|0|0|0|31", "0|1|0|0|0|0", "0|2|0|1|0|0", "0|2|0|0|0"}) {
        // In turn: 5 gold from an empty bank, 31 gold from the 30 carried, bit 0 for the empty bag
        // slot 8, a pet that does not exist, and one field too few. In each text but the third the
        // item part is valid, so the potion staying put shows that everything is checked before
        // anything moves.
        clearSent();
        ownReply(bad);
        EXPECT_EQ(bagItem(9), potion) << bad;
        EXPECT_EQ(bankItem(0), -1) << bad;
        EXPECT_TRUE(windows().empty()) << bad;
    }
    ownReply("0|0|0|0|0|0");
    // A reply that asks for nothing is not answered with a window.
    EXPECT_TRUE(windows().empty());
    ownReply("0|2|0|0|0|10");
    // Bit 1 of the second number is bag slot 9, and the last number is the gold to put in, so both
    // moves are made from one reply and answered by one window.
    EXPECT_EQ(bagItem(9), -1);
    EXPECT_EQ(bankItem(0), potion);
    EXPECT_EQ(me->data[CHAR_GOLD], 20);
    EXPECT_EQ(me->data[CHAR_POOLGOLD], 10);
    EXPECT_EQ(windows().size(), 1u);
    // Out again: bank place 0 is bit 0.
    ownReply("1|0|0|0|0|0");
    EXPECT_EQ(bankItem(0), -1);
    // The mask names only what leaves the bank. The server picks the bag slot, so the potion is
    // searched for over all usable slots.
    int found = -1;
    for (int slot = CHAR_ITEMSLOT_BAG; slot < CHAR_usableItemSlots(me); ++slot)
        if (bagItem(slot) == potion) found = slot;
    EXPECT_GE(found, CHAR_ITEMSLOT_BAG);
    EXPECT_EQ(ITEM_itemArray[potion].part.owner, me);
}

TEST_F(Bank, PageTurnsNeedAnOpenWindowAndStayInsideTheBank) {
    // The rules allow three pages, but the player's 40 places fill only two, and the smaller
    // number decides.
    GameRules.bankpage = 3;
    me->data[CHAR_MAXPOOLITEMHAVELIMIT] = 40;
    KwelArgs a{};
    a.ints[1] = 2;
    kwelproto_rh_recv(kFd, a);
    EXPECT_TRUE(windows().empty());
    openOwn();
    // Pages are asked for from 1 and shown from 0. A number too high is brought down to the last
    // page, so 3 and 9 show page 1, and 0 or less shows page 0.
    for (const auto& [asked, shown] :
         std::vector<std::pair<int, int>>{{2, 1}, {3, 1}, {0, 0}, {-4, 0}, {9, 1}}) {
        a.ints[1] = asked;
        kwelproto_rh_recv(kFd, a);
        EXPECT_EQ(CHAR_getPlayerExt(me)->bankPage, shown) << asked;
    }
    // Every request was answered, including those that were out of range or led to the page
    // already shown.
    EXPECT_EQ(windows().size(), 5u);
    // A bank maximum that fills no page shows the first page.
    me->data[CHAR_MAXPOOLITEMHAVELIMIT] = 0;
    a.ints[1] = 2;
    kwelproto_rh_recv(kFd, a);
    EXPECT_EQ(CHAR_getPlayerExt(me)->bankPage, 0);
    EXPECT_EQ(windows().size(), 6u);
    me->data[CHAR_MAXPOOLITEMHAVELIMIT] = 40;
    a.ints[1] = 2;
    kwelproto_rh_recv(kFd, a);
    clearSent();
    // The second status tells the page the bank shows, last.
    const std::string status = CHAR_makeStatus2String(me, 0x60000);
    ASSERT_GE(status.size(), 2u);
    // The status ends with a bar, so the search for the bar before it starts one character
    // earlier, and the last field is compared with its closing bar.
    EXPECT_EQ(status.substr(status.rfind('|', status.size() - 2) + 1), "1|") << status;
    // The page shown names the bank places of a request.
    const int potion = potions(1);
    CHAR_setItemIndex(__FILE__, __LINE__, me, 9, potion);
    ownReply("I|9|101");
    // On the second page 101 means place 1 of that page, which is 20 + 1 = 21 in the whole bank.
    EXPECT_EQ(bankItem(21), potion);
}

// A seeded run of replies of every kind, right and wrong: no gold is made or lost, every item and pet
// stays in exactly one place, and no unit of a stack is made or lost.
TEST_F(Bank, ASeededRunOfRepliesKeepsGoldItemsAndPetsWhole) {
    GameRules.bankpage = 2;
    me->data[CHAR_MAXPOOLITEMHAVELIMIT] = CHAR_poolItemNum();
    me->data[CHAR_ITEMLIMIT] = 20;
    Chara* npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 11, 10);
    NPC_BankmanInit(npc);
    // Both amounts start just below their ceilings, 10 under and 20 under, so the small random
    // sums run into the limits often.
    me->data[CHAR_GOLD] = 9990;
    me->data[CHAR_POOLGOLD] = 100 * 10000 - 20;
    int units = 0;
    for (int slot : {8, 9, 10, 12, 15}) {
        // The stacks hold 6, 7, 3, 5 and 3 units, 24 in all. With the 4 unjudged units in the bank
        // the run must keep 28.
        const int i = potions(3 + slot % 5);
        units += ITEM_getInt(i, ITEMSET_REMAIN);
        CHAR_setItemIndex(__FILE__, __LINE__, me, slot, i);
    }
    const int loose = worldtest::makeItem(kPotion, 20, 4, 10, 0);
    units += 4;
    CHAR_setPoolItemIndex(__LINE__, me, 3, loose);
    pet(30);
    pet(29);
    // Added in 64 bits, so the sum itself cannot overflow.
    const int64_t gold = int64_t{me->data[CHAR_GOLD]} + me->data[CHAR_POOLGOLD];

    // The fixed seed repeats the same run, so the step number in a failure message is enough to
    // find the spot again.
    std::mt19937 rng(34);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // A mix of usable positions and wrong ones: -1, slot 3 below the bag, slots past the item
    // limit, and 120 and 139 past the page. The range in position() must follow the number of
    // entries.
    const int positions[] = {-1, 3, 8, 9, 10, 12, 15, 19, 27, 100, 101, 103, 104, 120, 139};
    auto position = [&] { return std::to_string(positions[pick(0, 14)]); };
    // These count the steps that changed something. If every request were refused, all the checks
    // below would pass without proving anything.
    int itemMoves = 0, goldMoves = 0, petMoves = 0;
    for (int step = 0; step < 4000; ++step) {
        // Copies the 40 item places and 10 pet places of the two pages to compare with after the
        // step.
        const std::vector<int> bankBefore(CHAR_getPlayerExt(me)->poolItems,
                                          CHAR_getPlayerExt(me)->poolItems + 40);
        const std::vector<Chara*> petsBefore(CHAR_getPlayerExt(me)->poolPets,
                                             CHAR_getPlayerExt(me)->poolPets + 10);
        const int goldBefore = me->data[CHAR_GOLD];
        std::string text;
        switch (pick(0, 7)) {
            case 0:
                text = "D|" + std::to_string(pick(-5, 30));
                break;
            case 1:
                text = "G|" + std::to_string(pick(-5, 30));
                break;
            case 2:
                text = "I|" + position() + "|" + position() + "|" + std::to_string(pick(-1, 11));
                break;
            case 3:
                text = "I|" + position() + "|" + position();
                break;
            case 4:
                // 98 to 106 reaches past both ends of the five pet places 100 to 104, and -1 to 6
                // does the same for the carried slots.
                text = "P|" + std::to_string(pick(-1, 6)) + "|" + std::to_string(pick(98, 106));
                break;
            case 5:
                text = "P|" + std::to_string(pick(98, 106)) + "|" + std::to_string(pick(-1, 6));
                break;
            case 6:
                // Six numbers in the old client's form. While the player counts as a new client,
                // this is one more malformed text.
                text = std::to_string(pick(0, 15)) + "|" + std::to_string(pick(0, 15)) + "|" +
                       std::to_string(pick(0, 3)) + "|" + std::to_string(pick(0, 3)) + "|" +
                       std::to_string(pick(0, 9)) + "|" + std::to_string(pick(0, 9));
                break;
            default:
                text = pick(0, 1) ? "" : "I|9|100|99999999999";
                break;
        }
        // In half of the steps something happens before the reply: the window is opened, turned or
        // closed, or the client kind changes, so replies also meet a window that is closed or on
        // the other page.
        switch (pick(0, 9)) {
            case 0:
                openOwn();
                break;
            case 1:
                NPC_BankmanTalked(npc, me, "", 0, 0);
                break;
            case 2: {
                KwelArgs a{};
                a.ints[1] = pick(-1, 3);
                kwelproto_rh_recv(kFd, a);
                break;
            }
            case 3:
                ConnectTable[kFd].clientKind = pick(0, 3) == 0 ? 1 : 0;
                break;
            case 4:
                NPC_ShopCloseWindow(me);
                break;
            default:
                break;
        }
        // About one reply in ten has the wrong window and one in ten the wrong button, which must
        // leave the bank alone.
        const int window = pick(0, 9) ? NPC_BANK_WINDOW : 338;
        const int button = pick(0, 9) ? 0 : 1;
        // The NPC's function is called directly only while the NPC is the source of the open
        // window. Otherwise, and in half of the remaining steps, the reply takes the packet path
        // on the player's object.
        if (NPC_BankmanOpenSource(me) != npc || pick(0, 1))
            reply(obj(me), text.c_str(), window, button);
        else
            NPC_BankmanWindowTalked(npc, me, window, button, text.c_str());
        // Checked after every step with ASSERT, so the run stops at the first reply that breaks a
        // rule and the message shows its text.
        ASSERT_EQ(int64_t{me->data[CHAR_GOLD]} + me->data[CHAR_POOLGOLD], gold) << step << " " << text;
        ASSERT_LE(me->data[CHAR_GOLD], 10000) << step << " " << text;
        ASSERT_LE(me->data[CHAR_POOLGOLD], 100 * 10000) << step << " " << text;
        ASSERT_EQ(ledgertest::itemFaults(), "") << step << " " << text;
        ASSERT_EQ(ledgertest::petFaults(), "") << step << " " << text;
        // Counts the units of every item in use, wherever it is, so a split that makes units or a
        // merge that loses some shows up as a different sum.
        int now = 0;
        for (int i = 1; i < ITEM_itemNum; ++i)
            if (ITEM_itemArray[i].used) now += ITEM_getInt(i, ITEMSET_REMAIN);
        ASSERT_EQ(now, units) << step << " " << text;
        // The comparison adds 1 when at least one place differs from the copy taken before the
        // step.
        itemMoves += bankBefore != std::vector<int>(CHAR_getPlayerExt(me)->poolItems,
                                                    CHAR_getPlayerExt(me)->poolItems + 40);
        petMoves += petsBefore != std::vector<Chara*>(CHAR_getPlayerExt(me)->poolPets,
                                                      CHAR_getPlayerExt(me)->poolPets + 10);
        goldMoves += goldBefore != me->data[CHAR_GOLD];
        clearSent();
    }
    // The run did reach the bank.
    EXPECT_GT(itemMoves, 10);
    EXPECT_GT(petMoves, 3);
    EXPECT_GT(goldMoves, 10);
}

// Replies of random bytes from the alphabet the parser cares about, for both clients: nothing is made
// or lost and nothing reads outside the places.
TEST_F(Bank, RandomReplyTextsNeverBreakTheBank) {
    const int stack = potions(6);
    CHAR_setItemIndex(__FILE__, __LINE__, me, 9, stack);
    pet(30);
    me->data[CHAR_GOLD] = 500;
    const int64_t gold = int64_t{me->data[CHAR_GOLD]} + me->data[CHAR_POOLGOLD];
    // Holds the request letters, digits, the separator, signs, a blank, an unknown letter and a
    // backslash, so random texts come close to real requests.
    const char alphabet[] = "DGIP0123456789|-+ x\\";
    std::mt19937 rng(339);
    for (int step = 0; step < 2000; ++step) {
        std::string text;
        // Length 0 is included, so the empty reply is tried too.
        const int length = std::uniform_int_distribution<int>(0, 40)(rng);
        // sizeof counts the terminator, so the last usable index is sizeof alphabet - 2.
        for (int i = 0; i < length; ++i)
            text += alphabet[std::uniform_int_distribution<int>(0, sizeof alphabet - 2)(rng)];
        // Every third text is read as one from the old client, whose replies have another form.
        ConnectTable[kFd].clientKind = step % 3 == 0 ? 1 : 0;
        // The window is opened again for every text, so each one reaches the parser whatever the
        // last one did.
        openOwn();
        ownReply(text.c_str());
        ASSERT_EQ(int64_t{me->data[CHAR_GOLD]} + me->data[CHAR_POOLGOLD], gold) << text;
        ASSERT_EQ(ledgertest::itemFaults(), "") << text;
        ASSERT_EQ(ledgertest::petFaults(), "") << text;
    }
}

}  // namespace
