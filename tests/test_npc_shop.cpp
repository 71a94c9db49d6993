// The trading and service NPCs' shared dispatcher, window record, list buffer, centring, gold and
// delivery helpers, and the healer and injury doctor types that run on them.

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_recalc.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "npc/npc_healer.h"
#include "npc/npc_shop.h"
#include "npc/npc_types.h"
#include "net/kwel_send.h"
#include "support/queued_random.h"
#include "test_npc_event_items_fixture.h"
#include "test_npc_type_fixture.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace {

using chartest::fields;
using chartest::unescape;
using npctypetest::kEast;
using npctypetest::kWest;

// Drives the shop NPCs through whole conversations and compares the windows, gold, hit points and
// injuries that come out. The conversation tests share one shape: become() gives the NPC a type,
// talk() opens its window, reply() answers with a sequence number, button and text, and last() or
// windows() shows what was sent back. The window last sent is remembered per player, so a test
// must talk again once a reply has used it up. Message texts are replaced by short tags, which
// lets an expected window be spelled out as tags and numbers. Helpers that need no world are
// tested directly, and a seeded random run at the end checks the bounds over many replies.
constexpr int kFd = 1;

// Puts one NPC and one player, talker, in a world with known prices and message texts. Tests
// change talker and GameRules freely, since SetUp runs anew before each of them.
class NpcShop : public npctypetest::NpcTypeFixture<eventtest::ItemCmdFixture> {
  protected:
    // The base SetUp must run first, because it provides the talker that the later lines change.
    // Both point prices start at 1, so costs can be worked out by hand: one gold buys two hit
    // points or one force point.
    void SetUp() override {
        NpcTypeFixture::SetUp();
        GameRules.lpprice = 1;
        GameRules.fplpprice = 1;
        GameRules.checkfplp0gold = 1;
        // Each text becomes its own number after an "m", so "m9025" + "14" + "m9017" + "7" shows
        // which messages were joined and which values went between them. The tags are plain
        // single-byte text, which centring leaves alone, so expected windows need no padding.
        for (int id = 9002; id <= 9036; ++id) msgText(id, "m" + std::to_string(id));
        msgText(50, "Be well.");
        CHAR_updateParameters(talker);  // maxima 20 and 20
        // Drops what the setup itself sent, so a test sees just the output it causes.
        clearSent();
    }

    // The plain OK window a healer or doctor ends a step with. The sequence number is passed in
    // because it differs by type: 330, 366 or 336.
    Window msg(int seqNo, int id) const {
        return {NPC_WINDOW_MESSAGE, NPC_BUTTON_OK, seqNo, obj(npc), "m" + std::to_string(id)};
    }
    // Makes a pet of the talker. It takes the first free pet slot the game finds, so the order of
    // calls decides the order in which the doctor lists pets.
    Chara* pet(int level, int injury = 0) {
        Chara* p = newPet(level);
        p->data[CHAR_INJURY] = injury;
        EXPECT_GE(CHAR_addPet(talker, p), 0);
        return p;
    }
};

// ---- shared helpers ---------------------------------------------------------------------------------------

TEST(NpcShopList, RowsEndInABarThatTheTextDropsAndARowThatDoesNotFitEndsTheList) {
    // Rows are written with their closing bar, so they can be appended without knowing which one
    // is last. text() then drops the final bar alone: "a|1|" and "b|2|" read back as "a|1|b|2".
    NpcShopList list;
    EXPECT_EQ(list.text(), "");
    EXPECT_TRUE(list.add("a|1|"));
    EXPECT_TRUE(list.addf("%s|%d|", "b", 2));
    EXPECT_EQ(list.text(), "a|1|b|2");

    list.clear();
    // kSize - 3 characters and the terminator use kSize - 2 bytes. The bar takes one of the two
    // left, so "yz" needs two bytes where one remains.
    const std::string big(NpcShopList::kSize - 3, 'x');  // with its terminator, two bytes stay free
    EXPECT_TRUE(list.add(big.c_str()));
    EXPECT_TRUE(list.add("|"));
    EXPECT_FALSE(list.add("yz"));  // one byte too many
    EXPECT_TRUE(list.full());
    // A lone bar would still fit in the last byte. It is refused because the list stays full until
    // clear(), so a short row can't slip in after a longer one was dropped.
    EXPECT_FALSE(list.add("|"));  // nothing after a row that did not fit
    EXPECT_EQ(list.text(), big);
    list.clear();
    EXPECT_FALSE(list.full());
    EXPECT_TRUE(list.add("c|"));
    EXPECT_EQ(list.text(), "c");
}

// A reply field is read as a leading number: blanks before it and text after it are ignored, and a
// field without digits counts as 0. A value outside the 32-bit range is refused instead of wrapped
// or clamped.
TEST(NpcShopReply, NumbersPast32BitsRefuseTheReply) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    const std::vector<Case> cases = {
        {"7", true, 7},
        {" -3x", true, -3},
        {"", true, 0},
        {"abc", true, 0},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        // The preset value shows whether a refused read wrote to its output: it must still be
        // 12345 afterwards.
        int v = 12345;
        EXPECT_EQ(NPC_ShopReadInt(c.text, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 12345) << c.text;
    }
    // The return value is the number of fields read, at most the size passed in, or -1 when one of
    // those fields is out of range. The array is reused between calls, so earlier values remain
    // where a call reads fewer fields.
    int out[4] = {};
    EXPECT_EQ(NPC_ShopReadInts("1|25", out, 4), 2);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 25);
    EXPECT_EQ(NPC_ShopReadInts("9|", out, 4), 2);
    // The empty field after the bar counts and is stored as 0, replacing the 25 left by the call
    // before.
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(NPC_ShopReadInts("1|2|3|4|5", out, 4), 4);
    EXPECT_EQ(NPC_ShopReadInts("", out, 4), 0);
    EXPECT_EQ(NPC_ShopReadInts("1|4294967296", out, 4), -1);
    // Reading stops after four fields, so the oversized fifth one is not looked at and can't
    // refuse the reply.
    EXPECT_EQ(NPC_ShopReadInts("1|2|3|4|4294967296", out, 4), 4);  // past the fields read
}

// A line is padded by 23 blanks less half its byte length, which centres it in 46 columns. The
// styles differ in where the leading run ends, how the half is rounded and what happens to a line
// that is too long.
TEST(NpcShopCenter, EachStyleCentresTheLinesAfterTheLeadingRun) {
    const std::string han = "\xb2\xe2\xca\xd4";  // two double-byte characters, 4 bytes
    const std::string long46(46, 'y');
    struct Case {
        NpcCenterStyle style;
        std::string in, out;
    };
    // The "\\n" in these texts is two characters, a backslash and an n, which is how window texts
    // separate lines. It is not a newline byte.
    const std::vector<Case> cases = {
        // A single-byte text has no double-byte character: it stays.
        {NpcCenterStyle::HEALER, "abc", "abc"},
        {NpcCenterStyle::DOCTOR, "abc", "abc"},
        // Healer: 23 - 4 / 2 = 21 blanks; the run also stops at an 'L'.
        {NpcCenterStyle::HEALER, "1\\n" + han, "1\\n" + std::string(21, ' ') + han},
        {NpcCenterStyle::HEALER, "ab" + std::string("Lv"), "ab" + std::string(22, ' ') + "Lv"},
        {NpcCenterStyle::PETSHOP, "ab" + std::string("Lv"), "abLv"},
        // Lines after the first: 23 - 6 / 2 = 20 before "xy" + 4 bytes; a longer line stays.
        {NpcCenterStyle::HEALER, han + "\\nxy" + han + "\\n" + long46,
         std::string(21, ' ') + han + "\\n" + std::string(20, ' ') + "xy" + han + "\\n" + long46},
        // Doctor: 23 - 2 x (6 / 4) = 21; a longer line is left out.
        {NpcCenterStyle::DOCTOR, han + "ab\\n" + long46, std::string(21, ' ') + han + "ab\\n"},
        {NpcCenterStyle::PETSHOP, "0|" + han, "0|" + std::string(21, ' ') + han},
    };
    for (const Case& c : cases) {
        char buf[1024];
        std::snprintf(buf, sizeof buf, "%s", c.in.c_str());
        NPC_ShopCenterText(buf, sizeof buf, c.style);
        EXPECT_EQ(std::string(buf), c.out) << c.in;
    }
    // The result keeps to the buffer, whole characters only.
    char small[8];
    // Centring works in place and adds 21 blanks here, far more than eight bytes can hold. Seven
    // blanks and the terminator fill the buffer, and the text behind them is cut off.
    std::snprintf(small, sizeof small, "%s", han.c_str());
    NPC_ShopCenterText(small, sizeof small, NpcCenterStyle::HEALER);
    EXPECT_EQ(std::string(small), std::string(7, ' '));
}

// Paying and crediting take 64-bit amounts and either apply in full, are capped on request, or
// leave the gold untouched. A negative amount is refused both ways, since it would turn a payment
// into a gift or a credit into a charge.
TEST_F(NpcShop, GoldIsPaidOnlyWhenHeldAndCreditedToTheCeilingOrRefused) {
    talker->data[CHAR_GOLD] = 100;
    EXPECT_FALSE(NPC_ShopPay(talker, -1));
    EXPECT_FALSE(NPC_ShopPay(talker, 101));
    EXPECT_EQ(talker->data[CHAR_GOLD], 100);
    EXPECT_TRUE(NPC_ShopPay(talker, 100));
    EXPECT_EQ(talker->data[CHAR_GOLD], 0);
    // The low 32 bits of this amount are all 0, so narrowing it to int would make it a price of
    // nothing that an empty purse could pay.
    EXPECT_FALSE(NPC_ShopPay(talker, int64_t{1} << 40));

    talker->data[CHAR_GOLD] = 9990;  // the ceiling is 10,000
    EXPECT_TRUE(NPC_ShopCanCredit(talker, 10));
    EXPECT_FALSE(NPC_ShopCanCredit(talker, 11));
    // With REFUSE, a credit that doesn't fit whole changes nothing and returns -1: 9990 + 11 is
    // one over the ceiling.
    EXPECT_EQ(NPC_ShopCredit(talker, 11, NpcCredit::REFUSE), -1);
    EXPECT_EQ(talker->data[CHAR_GOLD], 9990);
    // With CAP the return value is the gold really added, 10000 - 9990 = 10, not the amount asked
    // for. A caller that reports or logs the credit needs that figure.
    EXPECT_EQ(NPC_ShopCredit(talker, int64_t{1} << 40, NpcCredit::CAP), 10);
    EXPECT_EQ(talker->data[CHAR_GOLD], 10000);
    EXPECT_EQ(NPC_ShopCredit(talker, -5, NpcCredit::CAP), -1);
    EXPECT_EQ(talker->data[CHAR_GOLD], 10000);
}

TEST_F(NpcShop, DeliveryPlacesTheItemOrDeletesIt) {
    // A successful delivery returns the slot used. The 25 asked for are cut to the stack size of
    // 10, and the rest is not spread over further slots.
    const int slot = NPC_ShopDeliverItem(talker, eventtest::kPotion, 25, "npc_test.c:Give");
    ASSERT_GE(slot, CHAR_ITEMSLOT_BAG);
    EXPECT_EQ(idAt(slot), eventtest::kPotion);
    EXPECT_EQ(remainAt(slot), 10);    // within the stack size
    EXPECT_FALSE(sent(kFd).empty());  // the slot went to the client
    EXPECT_EQ(NPC_ShopDeliverItem(talker, eventtest::kNoTemplate, 1, nullptr), -1);

    // The potion holds its slot and the bag is filled from the next one on, so a further delivery
    // has nowhere to go.
    fillBag(slot + 1);
    const std::vector<int> before = filled();
    EXPECT_EQ(NPC_ShopDeliverItem(talker, eventtest::kPotion, 1, nullptr), -1);
    EXPECT_EQ(filled(), before);
    // A made item that finds no slot is deleted, not left in the world.
    const int item = ITEM_makeItem(eventtest::kPotion);
    ASSERT_GT(item, 0);
    // NPC_ShopPlaceItem takes over the item whether it succeeds or not. After -1 the index is no
    // longer valid, so a caller must not use or delete it again.
    EXPECT_EQ(NPC_ShopPlaceItem(talker, item, nullptr), -1);
    EXPECT_EQ(ITEM_CHECKINDEX(__FILE__, __LINE__, item), 0);
}

// List rows use bars and commas as separators, so those characters inside a text are written as \z
// and \c. Without this, an item name holding a bar would shift every field after it.
TEST_F(NpcShop, ListRowsOfAnItemEscapeTextsAndMarkLockedItems) {
    EXPECT_EQ(NPC_ShopEscaped("a|b,c"), "a\\zb\\cc");
    EXPECT_EQ(NPC_ShopEscaped(nullptr), "");
    // When both flags are set the mark is 256, not the sum 768: the first flag wins over the
    // second.
    struct Case {
        int flags, mark;
    } cases[] = {{0, 0},
                 {ITEM_OTHERFLG_INCUSE_BIT, 256},
                 {ITEM_OTHERFLG_HANKO_BIT, 512},
                 {ITEM_OTHERFLG_INCUSE_BIT | ITEM_OTHERFLG_HANKO_BIT, 256}};
    for (const Case& c : cases) {
        const int item = ITEM_makeItem(eventtest::kPotion);
        ASSERT_GT(item, 0);
        ITEM_setInt(item, ITEMSET_OTHERFLG, c.flags);
        EXPECT_EQ(NPC_ShopLockMark(item), c.mark) << c.flags;
        ITEM_deleteItem(item, __FILE__, __LINE__);
    }
    // Capturing standard output keeps anything printed about the bad index out of the test log.
    // Such an index counts as locked and has an empty description, so the row can still be built.
    testing::internal::CaptureStdout();
    EXPECT_EQ(NPC_ShopLockMark(-1), 256);  // an index the item table does not hold
    EXPECT_EQ(NPC_ShopItemDescription(-1), "");
    testing::internal::GetCapturedStdout();
}

// Init normally writes the type's kind into CHAR_WHICHTYPE. NPC_SHOP_KEEP_KIND leaves the value
// already there, so the NPC is given a known one before the first call.
TEST_F(NpcShop, TypesWithoutAKindOfTheirOwnKeepTheNpcs) {
    npc->data[CHAR_WHICHTYPE] = CHAR_TYPENPC;
    const NpcShopType keeps = {.kind = NPC_SHOP_KEEP_KIND};
    ASSERT_EQ(NPC_ShopRunInit(keeps, npc), 1);
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], CHAR_TYPENPC);
    const NpcShopType sets = {.kind = 25};
    ASSERT_EQ(NPC_ShopRunInit(sets, npc), 1);
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], 25);
}

// ---- dispatcher and window record -------------------------------------------------------------------------

TEST_F(NpcShop, AReplyActsOnlyOnTheWindowLastSentAndOnlyOnce) {
    become("Windowhealer");
    // At full hit points, choice 3 answers with message 9006 and sells nothing. It shows that a
    // reply was acted on without changing the player.
    talker->data[CHAR_HP] = talker->data[CHAR_MAXHP];
    const Window menu{NPC_WINDOW_SELECT, NPC_BUTTON_CLOSE, 328, obj(npc), "m9014"};
    talk();
    EXPECT_EQ(last(), menu);
    // The menu 328 is open, so 330 doesn't match and nothing is sent. The next reply still works,
    // which shows that the mismatch did not close the menu.
    reply(330, NPC_BUTTON_OK, "");  // unasked
    EXPECT_EQ(last().number, -1);
    reply(328, NPC_BUTTON_NONE, "3");  // full hp
    EXPECT_EQ(last(), msg(330, 9006));
    reply(328, NPC_BUTTON_NONE, "3");  // stale
    EXPECT_EQ(last().number, -1);
    reply(330, NPC_BUTTON_OK, "");
    EXPECT_EQ(last(), menu);
    reply(330, NPC_BUTTON_OK, "");  // repeated
    EXPECT_EQ(last().number, -1);
    // A reply with a wrong button closes the window without acting.
    reply(328, NPC_BUTTON_CLOSE, "3");
    EXPECT_EQ(last().number, -1);
    reply(328, NPC_BUTTON_NONE, "3");
    EXPECT_EQ(last().number, -1);

    // Another NPC's window is not this NPC's.
    talk();
    clearSent();
    Chara* other = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 11, 11);
    NPC_setCharaHandlers(other, NpcTypeTable[NPC_findTypeByName("Windowhealer")].handlers);
    NpcTypeTable[NPC_findTypeByName("Windowhealer")].handlers.init(other);
    // The second healer is of the same type and one cell from the player, so number, button and
    // distance all pass. Just the NPC kept in the record tells the two apart, and the first
    // healer's window is still open afterwards.
    CHAR_getCallback<NpcWindowTalkedFunc>(other, CHAR_WINDOWTALKEDFUNC_PTR)(other, talker, 328, 0, "3");
    EXPECT_EQ(last().number, -1);
    reply(328, NPC_BUTTON_NONE, "3");
    EXPECT_EQ(last(), msg(330, 9006));
}

// The same NPC with a script state open, for the windows scripts send.
class NpcShopScript : public NpcShop, protected scripttest::ScriptCalls {
  protected:
    void SetUp() override {
        NpcShop::SetUp();
        openScript(nullptr);
        ASSERT_EQ(exec("p = " + std::to_string(talker->data[CHAR_INDEX]) +
                       "; n = " + std::to_string(npc->data[CHAR_INDEX])),
                  "");
    }
    void TearDown() override {
        closeScript();
        NpcShop::TearDown();
    }
};

// The record follows whichever window is on the player's screen, not just those of shops. If
// another sender left it alone, a late reply to a covered shop window would still trade.
TEST_F(NpcShopScript, AnyWindowSentAfterTheShopsEndsItsRecord) {
    become("Windowhealer");
    talker->data[CHAR_HP] = talker->data[CHAR_MAXHP];
    struct Case {
        const char* what;
        std::function<void()> send;
        int seqNo, object;  // of the window the other code sends
    };
    // The second case is the hardest to tell apart: number and object equal the shop's own window.
    // What differs is the NPC pointer in the record, which is null for a window that no shop sent.
    const std::vector<Case> cases = {
        {"an event window of the same NPC", [&] { run("window\"abc\",ok"); }, EVENT_WINDOW_NUMBER, obj(npc)},
        {"a script window of the same number at the same NPC",
         [&] { EXPECT_EQ(eval("NLG.ShowWindowTalked(p, n, 2, 1, 328, 'x')"), "1"); }, 328, obj(npc)},
        {"the server's own window", [&] { kwelproto_BZ_send(kFd, 2, 1, 5, -1, "x"); }, 5, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        talk();
        ASSERT_EQ(last().number, 328);
        c.send();
        const auto other = last();
        EXPECT_EQ(other.number, c.seqNo);
        EXPECT_EQ(other.object, c.object);
        // The record is now the other window's, with no NPC to answer it.
        const CharaPlayerExt* ext = CHAR_getPlayerExt(talker);
        EXPECT_EQ(ext->shopWindowNo, c.seqNo);
        EXPECT_EQ(ext->shopWindowObj, c.object);
        EXPECT_EQ(ext->shopWindowNpc, nullptr);
        EXPECT_FALSE(NPC_ShopWindowIsOpen(talker, npc, 328));
        // The reply to the shop's window, sent before the other one, does nothing.
        reply(328, NPC_BUTTON_NONE, "3");
        EXPECT_TRUE(windows().empty());
        // Talking again opens the shop's window anew, and its reply acts.
        talk();
        ASSERT_EQ(last().number, 328);
        reply(328, NPC_BUTTON_NONE, "3");
        EXPECT_EQ(last(), msg(330, 9006));
        // Answering the message brings the menu back, and clearing the output lets the next case
        // start from a clean list.
        reply(330, NPC_BUTTON_OK, "");
        clearSent();
    }
}

// Talking needs the player to face the NPC, while a reply just needs it to be near. The NPC stands
// at x 12, so x 6 is six cells away and still answered, and x 5 is seven cells away and refused.
TEST_F(NpcShop, OnlyAConnectedRealPlayerInReachIsAnswered) {
    become("Windowhealer");
    struct Case {
        const char* what;
        int x, y, dir;
        bool talks, replies;
    };
    const std::vector<Case> cases = {
        {"face to face", 11, 10, kEast, true, true},
        {"two cells, face to face", 10, 10, kEast, true, true},
        {"beside, facing away", 11, 10, kWest, false, true},
        {"six cells away", 6, 10, kWest, false, true},
        {"seven cells away", 5, 10, kEast, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case first opens the menu from the cell beside the NPC and then moves the player.
        // This separates being out of reach from having no window open.
        talker->data[CHAR_X] = 11;
        talker->data[CHAR_Y] = 10;
        talker->data[CHAR_DIR] = kEast;
        talker->data[CHAR_HP] = talker->data[CHAR_MAXHP];
        talk();
        ASSERT_EQ(last().number, 328);
        talker->data[CHAR_X] = c.x;
        talker->data[CHAR_Y] = c.y;
        talker->data[CHAR_DIR] = c.dir;
        // The reply is tested before the second talk, because a talk that succeeds opens a new
        // window and replaces the one being answered.
        reply(328, NPC_BUTTON_NONE, "3");
        EXPECT_EQ(last().number, c.replies ? 330 : -1);
        talk();
        EXPECT_EQ(last().number, c.talks ? 328 : -1);
    }
    talker->data[CHAR_X] = 11;
    talker->data[CHAR_DIR] = kEast;
    // A player marked dummy gets no window even when standing in the right place. The mark is
    // cleared before the next check, so that one depends on the missing connection alone.
    CHAR_getPlayerExt(talker)->dummy = 1;
    talk();
    EXPECT_EQ(last().number, -1);
    CHAR_getPlayerExt(talker)->dummy = 0;
    ConnectTable[kFd].chara = nullptr;
    talk();
    EXPECT_TRUE(windows().empty());
}

// ---- Healer -----------------------------------------------------------------------------------------------

TEST_F(NpcShop, AHealerHealsItsTalkerAndTheLeadersPartyWithTheirPets) {
    // The fifth field is the number of the line to say. It is read up to the first character that
    // is not a digit, so "50xyz" selects message 50, "Be well."
    become("Healer", "a|b|c|d|50xyz");
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], 9);
    Chara* b = viewer(2);
    Chara* c = viewer(3);
    makeParty(talker, {b, c});
    Chara* wolf = pet(5);
    wolf->data[CHAR_MAXHP] = 50;
    wolf->data[CHAR_HP] = 3;
    // A member's pet is restored with its owner.
    Chara* hound = CHAR_takeFreeEntry(1);
    ASSERT_NE(hound, nullptr);
    CHAR_initChara(hound, CHAR_TYPEPET);
    hound->data[CHAR_USE] = 1;
    hound->data[CHAR_OBJINDEX] = -1;
    hound->data[CHAR_MAXHP] = 30;
    hound->data[CHAR_MAXFP] = 30;
    ASSERT_GE(CHAR_addPet(c, hound), 0);
    for (Chara* m : {talker, b, c}) {
        // The maxima must be computed before the points are lowered, since the later checks
        // compare against them.
        CHAR_updateParameters(m);
        m->data[CHAR_HP] = 1;
        m->data[CHAR_FP] = 0;
    }
    // A member talking heals only itself.
    b->data[CHAR_DIR] = kEast;
    b->data[CHAR_X] = 11;
    b->data[CHAR_Y] = 10;
    talk(b);
    EXPECT_EQ(b->data[CHAR_HP], b->data[CHAR_MAXHP]);
    EXPECT_EQ(talker->data[CHAR_HP], 1);
    b->data[CHAR_HP] = 1;
    b->data[CHAR_X] = 12;
    b->data[CHAR_Y] = 12;
    // Removes the line said for the member's own talk, so that the counts below cover the leader's
    // healing alone: one line for each player healed.
    clearSent();
    talk();
    for (Chara* m : {talker, b, c}) {
        EXPECT_EQ(m->data[CHAR_HP], m->data[CHAR_MAXHP]);
        EXPECT_EQ(m->data[CHAR_FP], m->data[CHAR_MAXFP]);
    }
    EXPECT_EQ(wolf->data[CHAR_HP], wolf->data[CHAR_MAXHP]);
    EXPECT_EQ(hound->data[CHAR_HP], hound->data[CHAR_MAXHP]);
    EXPECT_EQ(hound->data[CHAR_FP], hound->data[CHAR_MAXFP]);
    ASSERT_EQ(zdr(kFd).size(), 1u);
    EXPECT_NE(zdr(kFd)[0].text.find("Be well."), std::string::npos);
    EXPECT_EQ(zdr(3).size(), 1u);
}

TEST_F(NpcShop, HealAllWithoutALineSaysAnEmptyOne) {
    // An empty argument has no message field. Healing doesn't depend on it, and one line is still
    // sent.
    become("Healer", "");
    talker->data[CHAR_HP] = 1;
    talk();
    EXPECT_EQ(talker->data[CHAR_HP], talker->data[CHAR_MAXHP]);
    EXPECT_EQ(zdr(kFd).size(), 1u);
}

// ---- window healers ---------------------------------------------------------------------------------------

TEST_F(NpcShop, AWindowHealerSellsTheHitPointsTheGoldPaysFor) {
    become("Windowhealer");
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], 24);
    // No level is below 0, so the free healing for low levels is off and each case is decided by
    // price and gold.
    GameRules.checkfplp0gold = 0;
    struct Case {
        int price, gold, hp;
        int amount, cost;  // amount 0: not enough gold
    };
    const std::vector<Case> cases = {
        {1, 7, 0, 14, 7},     // 20 missing, half 10: what 7 gold pays
        {1, 100, 0, 20, 10},  // the whole gap
        {1, 100, 5, 15, 8},   // an odd gap rounds up
        {3, 7, 0, 4, 6},      // a higher price: never more than the gold holds
        {-2, 7, 0, 14, 0},    // a price below 0 counts as 0
        {1, 0, 0, 0, 0},     {5, 4, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.price) + " " + std::to_string(c.gold) + " " + std::to_string(c.hp));
        GameRules.lpprice = c.price;
        talker->data[CHAR_GOLD] = c.gold;
        talker->data[CHAR_HP] = c.hp;
        talk();
        clearSent();
        reply(328, NPC_BUTTON_NONE, "3");
        if (c.amount == 0) {
            EXPECT_EQ(last(), msg(330, 9005));
            continue;
        }
        // The offer names the points, the cost and the gold held, in that order. Nothing is
        // charged until it is accepted with YES.
        const std::string offer = "m9025" + std::to_string(c.amount) + "m9017" + std::to_string(c.cost) +
                                  "m9018m9021m9022" + std::to_string(c.gold) + "m9023";
        EXPECT_EQ(last(), (Window{NPC_WINDOW_MESSAGE, NPC_BUTTON_YESNO, 331, obj(npc), offer}));
        reply(331, NPC_BUTTON_YES, "");
        EXPECT_EQ(last(), msg(330, 9007));
        EXPECT_EQ(talker->data[CHAR_GOLD], c.gold - c.cost);
        EXPECT_EQ(talker->data[CHAR_HP], c.hp + c.amount);
    }
    // NO brings the menu back.
    talker->data[CHAR_HP] = 0;
    talker->data[CHAR_GOLD] = 5;
    talk();
    reply(328, NPC_BUTTON_NONE, "3");
    clearSent();
    reply(331, NPC_BUTTON_NO, "");
    EXPECT_EQ(last().number, 328);
    EXPECT_EQ(talker->data[CHAR_GOLD], 5);
}

TEST_F(NpcShop, AWindowHealerSellsForcePointsForGoldAndBelowTheSettingForNothing) {
    become("Windowhealer");
    talker->data[CHAR_GOLD] = 8;
    talker->data[CHAR_FP] = 10;
    talker->data[CHAR_HP] = 0;
    talk();
    reply(328, NPC_BUTTON_NONE, "1");
    // Eight gold buys 8 force points, 10 to 18, and each gold also brings two hit points, 0 to 16.
    // The figures before and after are padded to five columns, while the cost and the gold held,
    // both 8, are not.
    EXPECT_EQ(last(), (Window{NPC_WINDOW_MESSAGE, NPC_BUTTON_YESNO, 329, obj(npc),
                              "m9027   10m9028   20m9029    0m9028   20m9030   18m9028   20m9029   16m9028   "
                              "20m90318m9032m90338m9034m9035"}));
    reply(329, NPC_BUTTON_YES, "");
    EXPECT_EQ(last(), msg(330, 9024));
    EXPECT_EQ(talker->data[CHAR_GOLD], 0);
    EXPECT_EQ(talker->data[CHAR_FP], 18);
    EXPECT_EQ(talker->data[CHAR_HP], 16);
    // No gold: nothing to buy; full: nothing to do.
    talk();
    reply(328, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(last(), msg(330, 9005));
    talker->data[CHAR_FP] = 20;
    talk();
    reply(328, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(last(), msg(330, 9006));
    // Below checkfplp0gold hit points are free.
    GameRules.checkfplp0gold = 50;
    talker->data[CHAR_LV] = 10;
    talker->data[CHAR_HP] = 3;
    talk();
    reply(328, NPC_BUTTON_NONE, "3");
    EXPECT_EQ(last(), (Window{NPC_WINDOW_MESSAGE, NPC_BUTTON_YESNO, 331, obj(npc), "m9026"}));
    reply(331, NPC_BUTTON_YES, "");
    EXPECT_EQ(last(), msg(330, 9007));
    EXPECT_EQ(talker->data[CHAR_HP], talker->data[CHAR_MAXHP]);
    EXPECT_EQ(talker->data[CHAR_GOLD], 0);
    // Anything but 1, 3 and 5 does nothing.
    talk();
    clearSent();
    reply(328, NPC_BUTTON_NONE, "4");
    EXPECT_TRUE(windows().empty());
    // The window texts are centred from the first wide character on: 23 - 6 / 2 blanks.
    msgText(9006, "ok\\n满了");
    talk();
    reply(328, NPC_BUTTON_NONE, "3");
    EXPECT_EQ(last().text, "ok\\n" + std::string(20, ' ') + "满了");
}

// The window numbers run from 364 instead of 328, so a reply meant for one healer type can't match
// a window of the other.
TEST_F(NpcShop, TheSecondWindowHealerHasItsOwnWindowsFreeHitPointsAndJobRule) {
    become("Windowhealer2");
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], 58);
    // At level 5 hit points are free here although checkfplp0gold is 1, so this type does not go
    // by that setting.
    talker->data[CHAR_LV] = 5;
    talker->data[CHAR_HP] = 2;
    talker->data[CHAR_GOLD] = 10;
    talk();
    EXPECT_EQ(last().number, 364);
    reply(364, NPC_BUTTON_NONE, "3");
    EXPECT_EQ(last(), (Window{NPC_WINDOW_MESSAGE, NPC_BUTTON_YESNO, 367, obj(npc), "m9026"}));
    reply(367, NPC_BUTTON_YES, "");
    EXPECT_EQ(last(), msg(366, 9007));
    EXPECT_EQ(talker->data[CHAR_HP], talker->data[CHAR_MAXHP]);
    EXPECT_EQ(talker->data[CHAR_GOLD], 10);
    // Level 10 pays one gold per two points.
    talker->data[CHAR_LV] = 10;
    // Ten points are missing, which makes five units at one gold each: 10 - 5 leaves 5 gold.
    talker->data[CHAR_HP] = 10;
    talk();
    reply(364, NPC_BUTTON_NONE, "3");
    reply(367, NPC_BUTTON_YES, "");
    EXPECT_EQ(last(), msg(366, 9007));
    EXPECT_EQ(talker->data[CHAR_GOLD], 5);
    // Without a job of the right category no force points are sold.
    talker->data[CHAR_FP] = 0;
    talk();
    reply(364, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(last(), msg(366, 9036));
    // A leader's talk opens the menu for each connected member too, and each answers its own; a member's
    // talk opens it for that member alone.
    Chara* b = viewer(2);
    Chara* c = viewer(3);
    makeParty(talker, {b, c});
    // The second member stays in the party but has no connection, so the leader's talk must pass
    // over it.
    ConnectTable[3].chara = nullptr;
    talk();
    const Window menu{NPC_WINDOW_SELECT, NPC_BUTTON_CLOSE, 364, obj(npc), "m9014"};
    EXPECT_EQ(windows(kFd), std::vector<Window>{menu});
    EXPECT_EQ(windows(2), std::vector<Window>{menu});
    EXPECT_TRUE(windows(3).empty());
    clearSent();
    b->data[CHAR_HP] = b->data[CHAR_MAXHP];
    // Each member has a window record of its own. The member's answer concerns the member's hit
    // points and goes to its own connection.
    reply(364, NPC_BUTTON_NONE, "3", b);
    EXPECT_EQ(last(2), msg(366, 9006));
    b->data[CHAR_X] = 11;
    b->data[CHAR_DIR] = kEast;
    talk(b);
    EXPECT_TRUE(windows(kFd).empty());
    EXPECT_EQ(windows(2), std::vector<Window>{menu});
}

TEST_F(NpcShop, TheSecondWindowHealerSellsEveryMissingForcePointForAtMostALevelPrice) {
    testenv::TempDir tmp;
    // Two jobs that differ in category: the healer sells to job 11 of category 1 and turns away
    // job 12 of category 2.
    worldtest::setupFile(SetupConfig.jobsfile, tmp, "jobs.txt",
                         worldtest::jobRow("Mage", 11, 1) + worldtest::jobRow("Smith", 12, 2));
    testing::internal::CaptureStdout();
    const int read = JOBS_readJobsFile();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(read, 1);
    become("Windowhealer2");
    talker->data[CHAR_MAINJOB] = 11;
    talker->data[CHAR_LV] = 10;
    talker->data[CHAR_GOLD] = 1000;
    talker->data[CHAR_HP] = 20;
    // 500 force points are missing and would cost 500 at one gold each. The price at level 10
    // stops at 272, so 1000 - 272 leaves 728.
    talker->data[CHAR_MAXFP] = 520;
    talker->data[CHAR_FP] = 20;
    talk();
    reply(364, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(last(), (Window{NPC_WINDOW_MESSAGE, NPC_BUTTON_YESNO, 365, obj(npc),
                              "m9027  20m9028 520m9029  20m9028  20m9030 520m9028 520m9029  20m9028  "
                              "20m9031272m9032m90331000m9034m9035"}));
    // CHAR_updateParameters gives this player a maximum of 20, so the raised value is set again
    // before each step that depends on it.
    talker->data[CHAR_MAXFP] = 520;
    reply(365, NPC_BUTTON_YES, "");
    EXPECT_EQ(last(), msg(366, 9024));
    EXPECT_EQ(talker->data[CHAR_GOLD], 728);
    // Too little gold for the level price.
    talker->data[CHAR_MAXFP] = 520;
    talker->data[CHAR_FP] = 20;
    // One gold short of 272. The offer still opens, and the gold is checked when it is accepted.
    // Unlike the first healer, this one doesn't sell the part that 271 gold would pay for.
    talker->data[CHAR_GOLD] = 271;
    talk();
    reply(364, NPC_BUTTON_NONE, "1");
    talker->data[CHAR_MAXFP] = 520;
    reply(365, NPC_BUTTON_YES, "");
    EXPECT_EQ(last(), msg(366, 9005));
    EXPECT_EQ(talker->data[CHAR_GOLD], 271);
    // A job of another category.
    talker->data[CHAR_MAINJOB] = 12;
    talk();
    reply(364, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(last(), msg(366, 9036));
    // The job table is global, so it is emptied here to keep these two jobs out of later tests.
    JOBS_freeTable();
}

TEST_F(NpcShop, PetsAreRestoredForNothing) {
    become("Windowhealer");
    talker->data[CHAR_GOLD] = 3;
    talk();
    reply(328, NPC_BUTTON_NONE, "5");
    // Between the tags stand the price, 0, and the gold held, 3.
    EXPECT_EQ(last(), (Window{NPC_WINDOW_MESSAGE, NPC_BUTTON_YESNO, 332, obj(npc), "m90020m90033m9004"}));
    reply(332, NPC_BUTTON_YES, "");
    EXPECT_EQ(last(), msg(330, 9006));  // no pets
    Chara* wolf = pet(5);
    wolf->data[CHAR_MAXHP] = 40;
    // Hit points are full and just force points are missing, which is enough for the pet to count
    // as needing care.
    wolf->data[CHAR_HP] = 40;
    wolf->data[CHAR_MAXFP] = 30;
    wolf->data[CHAR_FP] = 2;
    talk();
    reply(328, NPC_BUTTON_NONE, "5");
    reply(332, NPC_BUTTON_YES, "");
    EXPECT_EQ(last(), msg(330, 9010));
    EXPECT_EQ(wolf->data[CHAR_FP], wolf->data[CHAR_MAXFP]);
    EXPECT_EQ(talker->data[CHAR_GOLD], 3);
}

// ---- Injury doctor ----------------------------------------------------------------------------------------

TEST_F(NpcShop, TheDoctorListsThePatientsWithThePlayersPrice) {
    struct Case {
        const char* arg;
        int level, injury;
        int price;
    };
    const std::vector<Case> cases = {
        {"0|100", 20, 30, 900}, {"0|50", 1, 76, 3},     {"0|100", 20, 0, 0},
        {"0|100", 10, 25, 100}, {"0|100", 10, 51, 400}, {"0", 20, 30, 0},  // no rate field
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        become("Injurydoctor", c.arg);
        EXPECT_EQ(npc->data[CHAR_WHICHTYPE], 37);
        talker->data[CHAR_LV] = c.level;
        talker->data[CHAR_INJURY] = c.injury;
        talk();
        EXPECT_EQ(last(), (Window{19, 0, 336, obj(npc),
                                  std::to_string(c.level) + "|" + std::to_string(c.injury) + "|p1|" +
                                      std::to_string(c.price)}));
    }
    pet(7, 40);
    pet(8);
    talk();
    // The last case left the player at level 20 with injury 30 and a doctor without a rate, which
    // is why its price reads 0 here.
    EXPECT_EQ(last().text, "20|30|p1|0|7|40|pet7|0|8|0|pet8|0");
}

// Treatment fails when a roll from 1 to 10000 is not above the player's level, so at level 20 a
// roll of 20 fails and 21 heals. The fee is taken either way, and a failure adds 25 to the injury,
// up to 100.
TEST_F(NpcShop, TheDoctorTreatsThePlayerForItsPriceAndTheTreatmentCanFail) {
    TRANSLATE_load("/nonexistent/msg.yml");
    become("Injurydoctor", "0|100");
    talker->data[CHAR_LV] = 20;
    talker->data[CHAR_GOLD] = 1000;
    talker->data[CHAR_INJURY] = 30;
    talk();
    clearSent();
    {
        QueuedRandom roll;
        roll.push(21);  // level 20 below the roll: healed
        reply(336, NPC_BUTTON_NONE, "1");
        // One roll with this range was made. Another range or a second roll would change the odds
        // even if the outcome looked the same.
        EXPECT_EQ(roll.asked(), (std::vector<std::pair<int, int>>{{1, 10000}}));
    }
    // The result carries the same number, 336, as the list. A new choice needs the list again,
    // hence the talk() before each further reply.
    EXPECT_EQ(last(), msg(336, 9013));
    EXPECT_EQ(talker->data[CHAR_INJURY], 0);
    // Level 20 with injury 30 at rate 100 costs 900, so 1000 becomes 100. That is too little for a
    // second treatment of the same injury.
    EXPECT_EQ(talker->data[CHAR_GOLD], 100);
    // Nobody injured now.
    talk();
    reply(336, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(last(), msg(336, 9011));
    // Not enough gold.
    talker->data[CHAR_INJURY] = 30;
    talk();
    reply(336, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(last(), msg(336, 9012));
    EXPECT_EQ(talker->data[CHAR_GOLD], 100);
    // A failure: paid, the injury worse, the player told.
    talker->data[CHAR_GOLD] = 1000;
    talk();
    clearSent();
    {
        QueuedRandom roll;
        roll.push(20);
        reply(336, NPC_BUTTON_NONE, "1");
    }
    EXPECT_EQ(talker->data[CHAR_INJURY], 55);
    EXPECT_EQ(talker->data[CHAR_GOLD], 100);
    EXPECT_EQ(systemMessages(kFd), (std::vector<std::string>{TRANSLATE_getText(1276)}));
    EXPECT_EQ(last(), msg(336, 9013));
    // 90 + 25 would be 115, and the injury stops at 100. The gold is set high so that the price
    // can't refuse the treatment first.
    talker->data[CHAR_INJURY] = 90;
    talker->data[CHAR_GOLD] = 100000;
    talk();
    {
        QueuedRandom roll;
        roll.push(1);
        reply(336, NPC_BUTTON_NONE, "1");
    }
    EXPECT_EQ(talker->data[CHAR_INJURY], 100);
    // The doctor's result text is centred its own way: 23 - 2 x (6 / 4) blanks.
    msgText(9011, "无人");
    talker->data[CHAR_INJURY] = 0;
    talk();
    clearSent();
    reply(336, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(last().text, std::string(21, ' ') + "无人");
}

// Choice 1 is the player, 2 is the first carried pet, 3 the second and so on, and 7 treats
// everyone injured. Empty slots are not counted, matching the list, which has no rows for them.
TEST_F(NpcShop, TheDoctorTreatsPetsByTheirPlaceAmongTheCarriedOnesAndEveryoneOnSeven) {
    become("Injurydoctor", "0|100");
    talker->data[CHAR_GOLD] = 50;
    Chara* first = pet(3, 40);
    Chara* filler1 = pet(4);
    Chara* filler2 = pet(5);
    Chara* fourth = pet(6, 20);
    // Slots 0 and 3 only.
    CHAR_setPet(talker, 1, nullptr);
    CHAR_setPet(talker, 2, nullptr);
    (void)filler1;
    (void)filler2;
    talk();
    reply(336, NPC_BUTTON_NONE, "4");
    EXPECT_EQ(last(), msg(336, 9011));
    // The watchers see the mark of the walking pet and of the ride pet change.
    viewer(2);
    const std::string actor = chartest::b62(obj(talker)) + "|11|10|";
    // Tells whether the second player was sent an action of the talker: an "NI" line whose
    // unescaped field starts with the talker's object, its position and the action number. The bar
    // after the number keeps 45 from matching a longer one.
    auto watched = [&](const char* action) {
        flush(2);
        bool seen = false;
        for (const std::string& l : named(2, "NI"))
            seen = seen || unescape(fields(l)[1]).find(actor + action) == 0;
        return seen;
    };
    // CHAR_WALKINGPET and CHAR_RIDEPET hold slot numbers, not places in the list: 3 is the pet
    // that choice 3 treats here just by coincidence. Its treatment is announced with action 48,
    // that of a ride pet with 45.
    talker->data[CHAR_WALKINGPET] = 3;
    talk();
    reply(336, NPC_BUTTON_NONE, "3");
    EXPECT_TRUE(watched("48|"));
    EXPECT_FALSE(watched("45|"));
    EXPECT_EQ(last(), msg(336, 9013));
    EXPECT_EQ(fourth->data[CHAR_INJURY], 0);
    EXPECT_EQ(fourth->data[CHAR_DISPLAYFLG] & 1, 1);
    EXPECT_EQ(first->data[CHAR_INJURY], 40);
    // The display flag's lowest bit marks those who were treated. The first pet was not chosen, so
    // its injury and its flag stay as they were.
    EXPECT_EQ(first->data[CHAR_DISPLAYFLG] & 1, 0);
    // Seven with only pets injured charges the healthy player's price, 0.
    fourth->data[CHAR_INJURY] = 10;
    talker->data[CHAR_WALKINGPET] = -1;
    talker->data[CHAR_RIDEPET] = 0;
    talk();
    reply(336, NPC_BUTTON_NONE, "7");
    EXPECT_TRUE(watched("45|"));
    EXPECT_FALSE(watched("48|"));
    EXPECT_EQ(last(), msg(336, 9013));
    EXPECT_EQ(first->data[CHAR_INJURY], 0);
    EXPECT_EQ(fourth->data[CHAR_INJURY], 0);
    EXPECT_EQ(talker->data[CHAR_GOLD], 50);
    EXPECT_EQ(talker->data[CHAR_DISPLAYFLG] & 1, 0);  // the player was not treated
    talker->data[CHAR_RIDEPET] = -1;
    // Only button 0 of the list is a choice.
    first->data[CHAR_INJURY] = 10;
    talk();
    clearSent();
    // The text alone would pick the first pet. It must have no effect with the OK button, as the
    // list is answered with button 0.
    reply(336, NPC_BUTTON_OK, "2");
    EXPECT_TRUE(windows().empty());
    EXPECT_EQ(first->data[CHAR_INJURY], 10);
    first->data[CHAR_INJURY] = 0;
    talk();
    reply(336, NPC_BUTTON_NONE, "7");
    EXPECT_EQ(last(), msg(336, 9011));
    // Numbers past 32 bits refuse the reply; a choice below 2 means the first pet.
    first->data[CHAR_INJURY] = 10;
    talk();
    clearSent();
    reply(336, NPC_BUTTON_NONE, "99999999999");
    EXPECT_TRUE(windows().empty());
    // The refused number used up the list, so it has to be opened again before the next choice.
    talk();
    reply(336, NPC_BUTTON_NONE, "-5");
    EXPECT_EQ(last(), msg(336, 9013));
    EXPECT_EQ(first->data[CHAR_INJURY], 0);
}

// ---- bad input --------------------------------------------------------------------------------------------

// A seeded run of replies to the healers and the doctor (wrong windows, buttons and texts, stale and
// repeated ones, gold near 0 and near the ceiling): gold only ever goes down, never below 0, and each
// step leaves hit points, force points and injuries within their bounds.
TEST_F(NpcShop, ASeededRunOfBadRepliesNeverMakesGoldOrBreaksBounds) {
    // The fixed seed makes a failure repeatable. Values are taken with % straight from the
    // generator, whose sequence the standard fixes, unlike that of its distributions.
    std::mt19937 rng(34);
    const char* types[] = {"Windowhealer", "Windowhealer2", "Injurydoctor"};
    const char* args[] = {"", "", "0|100"};
    const int seqNos[] = {0, 1, 328, 329, 330, 331, 332, 336, 339, 364, 365, 366, 367, 368, -1, 2147483647};
    const int buttons[] = {0, 4, 1, 8, 2, 12, 16, 32, -1};  // the first four answer windows
    const char* texts[] = {"1", "3", "5", "7", "2", "", "x", "4294967296", "-99999999999", "1|2", "7abc"};
    Chara* wolf = pet(30, 50);
    wolf->data[CHAR_MAXHP] = 40;
    wolf->data[CHAR_MAXFP] = 30;
    QueuedRandom roll;
    // Each roll comes out as 5000, far above the player's level, so the doctor's treatments
    // succeed.
    roll.setFallback(5000);
    int paid = 0, windowsSent = 0, open = -1;
    for (int round = 0; round < 3; ++round) {
        become(types[round], args[round]);
        for (int step = 0; step < 400; ++step) {
            // The state is renewed every ten steps, since otherwise the gold would run out and the
            // player be healed, leaving refusals alone. Every fourth renewal starts with no gold,
            // the others 10 below the ceiling.
            if (step % 10 == 0) {
                talker->data[CHAR_GOLD] = step % 40 == 0 ? 0 : 9990;
                talker->data[CHAR_HP] = static_cast<int>(rng() % 21);
                talker->data[CHAR_FP] = static_cast<int>(rng() % 21);
                talker->data[CHAR_INJURY] = static_cast<int>(rng() % 101);
                wolf->data[CHAR_INJURY] = static_cast<int>(rng() % 101);
                wolf->data[CHAR_HP] = 1;
                // The prices run from -1 to 3, so they include free and negative ones. A negative
                // price must not pay the player.
                GameRules.lpprice = static_cast<int>(rng() % 5) - 1;
                GameRules.fplpprice = static_cast<int>(rng() % 5) - 1;
            }
            // Read after the renewal, so that raising the gold there doesn't look like a gain made
            // by the reply.
            const int64_t before = talker->data[CHAR_GOLD];
            if (rng() % 4 == 0) {
                talk();
            } else {
                // Half the replies answer the window on screen, with any button.
                const bool onScreen = open >= 0 && rng() % 2;
                const int seqNo = onScreen ? open : seqNos[rng() % std::size(seqNos)];
                const int button = onScreen ? buttons[rng() % 4] : buttons[rng() % std::size(buttons)];
                reply(seqNo, button, texts[rng() % (onScreen ? 5 : std::size(texts))]);
            }
            EXPECT_LE(talker->data[CHAR_GOLD], before);
            paid += talker->data[CHAR_GOLD] < before;
            windowsSent += !windows().empty();
            if (!windows().empty()) open = windows().back().number;
            EXPECT_GE(talker->data[CHAR_GOLD], 0);
            EXPECT_LE(talker->data[CHAR_HP], talker->data[CHAR_MAXHP]);
            EXPECT_LE(talker->data[CHAR_FP], talker->data[CHAR_MAXFP]);
            EXPECT_GE(talker->data[CHAR_INJURY], 0);
            EXPECT_LE(talker->data[CHAR_INJURY], 100);
            // Stops at the first broken rule, because later steps would start from the bad state
            // and repeat the failure many times.
            if (HasFailure()) return;
            clearSent();
        }
    }
    // The run reached the trades, not only the refusals.
    EXPECT_GT(paid, 5);
    EXPECT_GT(windowsSent, 100);
}

}  // namespace
