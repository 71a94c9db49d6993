// Player stalls on real character, item and object tables: opening and its refusals, browsing,
// buying items and pets with every refusal, closing, the stall number counter and the cells held.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "battle/battle_services.h"
#include "char/stall.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "item/item.h"
#include "map/map_object.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"
#include "test_stall_fixture.h"

namespace {

// 25 price fields: the 20 bag slots, then the 5 pet slots.
std::string prices(std::vector<std::pair<int, int>> set = {}, int fields = 25) {
    // Every field starts at 0, so a slot the caller does not name is not for sale. The count
    // matters too: STALL_Start refuses a text of 24 fields.
    std::vector<int> v(static_cast<size_t>(fields), 0);
    for (auto [i, p] : set)
        if (i < fields) v[static_cast<size_t>(i)] = p;
    std::string out;
    // Each price is closed by a bar, the last one included: prices({{0, 100}}) begins "100|0|" and
    // holds 25 bars.
    for (int p : v) out += std::to_string(p) + "|";
    return out;
}

// Adds to the shared world a seller whose only goods are one item in bag slot 8, a buyer with 5000
// gold, and helpers that read the answer codes sent to a connection. Connection 1 is the seller, 2
// the buyer; tests use 3 for a further player.
class Stall : public worldtest::StallFixture {
  protected:
    void SetUp() override {
        StallFixture::SetUp();
        // Sets the gold ceiling the tests count on: with 1 here a price of 10000 is accepted and
        // 10001 refused, and a seller holding 9950 cannot take another 100.
        GameRules.maxgoldhave = 1;
        addTraders(5000);
        // Must follow addTraders, which makes the seller. Bag slot 8 is the first slot with a
        // price, so its price is field 0 of the text.
        sword = give(seller, 8);
        // Drops what the set-up itself sent, so a test sees only the lines its own calls cause.
        clearSent();
    }
    // Takes the first field after the name from each line of that name. A line without one gives
    // INT_MIN, so a malformed answer cannot pass for one of the expected codes.
    static std::vector<int> codes(int fd, const char* name) {
        std::vector<int> out;
        for (const std::string& l : named(fd, name)) {
            const auto f = chartest::fields(l);
            out.push_back(f.size() > 1 ? chartest::decodeInt(f[1]) : INT_MIN);
        }
        return out;
    }
    // Only the newest answer counts, so a test may make several calls without clearing between
    // them. INT_MIN also stands for no answer at all.
    static int last(int fd, const char* name) {
        const auto c = codes(fd, name);
        return c.empty() ? INT_MIN : c.back();
    }
    // An open stall selling the sword of bag slot 8 for 100 and nothing else.
    void open(Chara* c = nullptr, const std::string& p = prices({{0, 100}})) {
        // A failed assertion leaves only this helper, not the calling test.
        ASSERT_EQ(STALL_Start(c ? c : seller, "shop", "desc", p.c_str()), 1);
    }
    // Has to come before STALL_Buy, because it fills the buyer's browsedObject and browsedNumber,
    // which the purchase is checked against.
    void browse() {
        // A second browse at the same moment is answered 3, so the clock moves on first to let
        // tests browse repeatedly.
        NowTime.sec += 2;
        STALL_Browse(buyer, obj(seller));
        ASSERT_EQ(last(2, "ft"), 0);
    }
    // Returns a reference into the player's record, so tests can also write to it to stage a
    // state.
    StallRecord& rec(Chara* c) { return CHAR_getPlayerExt(c)->stall; }

    int sword = -1;
};

TEST_F(Stall, OpeningTakesTheCellANumberAndMarksThePlayer) {
    open();
    EXPECT_EQ(last(1, "Tmrx"), 0);
    EXPECT_EQ(rec(seller).state, 1);
    // The fixture's reset leaves no stall open and this is the first opening, so it gets number 1.
    EXPECT_EQ(rec(seller).seq, 1);
    EXPECT_EQ(rec(seller).itemPrices[0], 100);
    EXPECT_STREQ(rec(seller).name, "shop");
    EXPECT_EQ(STALL_positionCount(), 1);
    // The key is built from the floor and the cell where addTraders placed the seller, (10,10).
    EXPECT_TRUE(STALL_holdsPosition(STALL_positionKey(kFloorA, 10, 10)));
    EXPECT_TRUE(STALL_isOpen(seller));
    EXPECT_EQ(codes(1, "SkBD").size(), 1u);
    EXPECT_EQ(CHAR_getFlg(__FILE__, __LINE__, seller, CHAR_FLG_TRADE), 0);
}

// One refused opening. The arrange step gets a valid opener and valid texts and spoils one thing,
// so the expected code can be put down to that change.
struct OpenRefusal {
    const char* what;
    void (*arrange)(Chara* c, std::string& name, std::string& desc, std::string& p);
    int tmrx;
    int text;  // catalogue text to the player, 0 none
};

TEST_F(Stall, OpeningRefusalsAnswerTheirCodeAndOpenNothing) {
    const OpenRefusal kCases[] = {
        {"stalls off", [](Chara*, std::string&, std::string&, std::string&) { GameRules.stallflg = 0; }, 100,
         1882},
        {"second bag page",
         [](Chara* c, std::string&, std::string&, std::string&) { c->data[CHAR_SHOWNBAGPAGE] = 1; }, 100,
         1890},
        {"name of 17 bytes", [](Chara*, std::string& n, std::string&, std::string&) { n.assign(17, 'n'); },
         100, 0},
        {"description of 65 bytes",
         [](Chara*, std::string&, std::string& d, std::string&) { d.assign(65, 'd'); }, 100, 0},
        {"floor without stalls",
         [](Chara*, std::string&, std::string&, std::string&) { GameRules.stallmaps = {1500}; }, 100, 1883},
        {"in a party",
         [](Chara* c, std::string&, std::string&, std::string&) {
             // Party membership bars an opening whatever the role: here the opener leads, and the
             // buying cases use a party client.
             c->data[CHAR_PARTYMODE] = CHAR_PARTY_LEADER;
         },
         100, 0},
        {"watching",
         [](Chara* c, std::string&, std::string&, std::string&) { c->data[CHAR_BATTLEWATCH] = 1; }, 100, 0},
        {"partner chosen, nothing offered",
         [](Chara* c, std::string&, std::string&, std::string&) { CHAR_getPlayerExt(c)->trade.partner = 77; },
         100, 0},
        {"price text of 301", [](Chara*, std::string&, std::string&, std::string& p) { p.assign(301, '1'); },
         100, 0},
        {"24 price fields", [](Chara*, std::string&, std::string&, std::string& p) { p = prices({}, 24); },
         100, 0},
        {"price above the ceiling",
         [](Chara*, std::string&, std::string&, std::string& p) {
             // One above the ceiling of 10000. It sits in field 3, so the check has to reach past
             // the first price.
             p = prices({{3, 10001}});
         },
         100, 0},
        {"empty price text", [](Chara*, std::string&, std::string&, std::string& p) { p.clear(); }, 100, 0},
    };
    for (const OpenRefusal& k : kCases) {
        SCOPED_TRACE(k.what);
        // A fresh character for each case keeps the bag page, party mode and watching mark of one
        // case out of the next.
        Chara* c = bagPlayer(3, "opener", 20, 20);
        std::string name = "n", desc = "d", p = prices();
        // These two rules are global and some cases change them, so they are put back before the
        // next change is arranged.
        GameRules.stallflg = 1;
        GameRules.stallmaps = {kFloorA};
        k.arrange(c, name, desc, p);
        clearSent();
        EXPECT_EQ(STALL_Start(c, name.c_str(), desc.c_str(), p.c_str()), 0);
        EXPECT_EQ(last(3, "Tmrx"), k.tmrx);
        // A refused opening must not use up a stall number: the record still holds 0.
        EXPECT_EQ(rec(c).seq, 0);
        EXPECT_EQ(STALL_positionCount(), 0);
        // Cases with text 0 check the code alone; the others must bring exactly one message.
        if (k.text) {
            ASSERT_EQ(messages(3).size(), 1u);
            EXPECT_EQ(messages(3)[0], text(k.text));
        }
        // One case sets partner 77 without any trade behind it, so the field is cleared before the
        // character is deleted.
        CHAR_getPlayerExt(c)->trade.partner = -1;
        CHAR_deleteChara(c);
    }
}

// Pins both ends of the price range: 10000 is the largest price allowed, and a negative one is
// stored as given instead of refusing the opening.
TEST_F(Stall, APriceOfTheCeilingIsAcceptedAndNegativePricesMeanNotForSale) {
    open(seller, prices({{0, 10000}, {1, -5}}));
    EXPECT_EQ(rec(seller).itemPrices[0], 10000);
    EXPECT_EQ(rec(seller).itemPrices[1], -5);
}

TEST_F(Stall, APlayerComingIntoViewSeesTheStallMark) {
    open();
    // Four cells from the seller, near enough for each to be told of the other.
    Chara* newcomer = bagPlayer(3, "newcomer", 14, 10);
    CHAR_sendAroundAll(newcomer);
    flush(3);
    // The seller's object number in base 62, its cell, and the value that goes with an open stall.
    // The same text must be gone once the stall is closed.
    const std::string mark = chartest::b62(obj(seller)) + "|10|10|200|";
    bool seen = false;
    for (const std::string& l : named(3, "NI")) {
        // The object list travels escaped inside one field, so it is unescaped before the bars in
        // the mark can match.
        const std::string line = chartest::unescape(chartest::fields(l)[1]);
        seen = seen || (line.find(mark) != std::string::npos);
    }
    EXPECT_TRUE(seen);
    // The seller arriving where others stand shows them its mark too.
    flush(3);
    // Without this the lines of the newcomer's own arrival would still be there and satisfy the
    // second search.
    clearSent();
    CHAR_sendAroundAll(seller);
    flush(3);
    seen = false;
    for (const std::string& l : named(3, "NI")) {
        const std::string line = chartest::unescape(chartest::fields(l)[1]);
        seen = seen || (line.find(mark) != std::string::npos);
    }
    EXPECT_TRUE(seen);
    STALL_End(seller);
    flush(3);
    clearSent();
    CHAR_sendAroundAll(newcomer);
    flush(3);
    for (const std::string& l : named(3, "NI"))
        EXPECT_EQ(chartest::unescape(chartest::fields(l)[1]).find(mark), std::string::npos);
}

// The wait has to be longer than five seconds: closing at T, an opening at T+5 is answered 3 and
// one at T+6 succeeds.
TEST_F(Stall, ReopeningWithinFiveSecondsIsRefusedSixSecondsLaterItOpens) {
    open();
    STALL_End(seller);
    EXPECT_EQ(last(1, "KXhH"), 0);
    EXPECT_EQ(STALL_positionCount(), 0);
    NowTime.sec += 5;
    EXPECT_EQ(STALL_Start(seller, "s", "d", prices().c_str()), 0);
    EXPECT_EQ(last(1, "Tmrx"), 3);
    NowTime.sec += 1;
    open();
    // The refused attempt took no number, so the second successful opening gets 2, not 3.
    EXPECT_EQ(rec(seller).seq, 2);
}

TEST_F(Stall, ACellHoldsOneStallAndStallmaxBoundsThem) {
    open();
    // Stands on the seller's own cell, so the refusal with code 1 is about the cell.
    Chara* other = bagPlayer(3, "other", 10, 10);
    EXPECT_EQ(STALL_Start(other, "s", "d", prices().c_str()), 0);
    EXPECT_EQ(last(3, "Tmrx"), 1);
    GameRules.stallmax = 1;
    // Moves to a free cell, leaving the limit of one stall as the reason for code 4.
    other->data[CHAR_X] = 30;
    EXPECT_EQ(STALL_Start(other, "s", "d", prices().c_str()), 0);
    EXPECT_EQ(last(3, "Tmrx"), 4);
}

TEST_F(Stall, TheMessagesReachThePlayerOfTheConnectionOrNameTheConnection) {
    KwelArgs a{};
    // The arguments keep only a pointer to this text, so the string must outlive the handler call.
    const std::string p = prices({{0, 100}});
    // Name, description and prices are read from entries 1 to 3; entry 0 stays unset.
    a.strs[1] = "shop";
    a.strs[2] = "desc";
    a.strs[3] = p.c_str();
    kwelproto_ylGN_recv(1, a);
    EXPECT_EQ(last(1, "Tmrx"), 0);
    kwelproto_JMh_recv(1, KwelArgs{});
    EXPECT_EQ(last(1, "KXhH"), 0);

    // A connection without a player.
    constexpr int kFd = 6;
    // Marks the connection as used but gives it no character, the state in which a handler has
    // nobody to act for.
    ConnectTable[kFd].use = 1;
    ConnectTable[kFd].chara = nullptr;
    const struct {
        void (*handler)(int, const KwelArgs&);
        const char* line;
    } kCases[] = {
        {kwelproto_ylGN_recv, "\nSTALLSTART: from client Recv StallStart ch is invalid[6]\n"},
        {kwelproto_ElVN_recv, "\nSTALLBROWSE: from client Recv StallBrowse ch is invalid[6]\n"},
        {kwelproto_wAo_recv, "\nSTALLBUY: from client Recv StallBuy ch is invalid[6]\n"},
        {kwelproto_JMh_recv, "\nSTALLEND: from client Recv StallEnd ch is invalid[6]\n"},
    };
    // Each handler must cope with empty arguments here and print its own line with the connection
    // number.
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.line);
        testing::internal::CaptureStdout();
        k.handler(kFd, KwelArgs{});
        EXPECT_NE(testing::internal::GetCapturedStdout().find(k.line), std::string::npos);
    }
    // Of the four handlers only the closing one sends this answer, and it ran once in the loop, so
    // exactly one code 100 is expected.
    EXPECT_EQ(codes(kFd, "KXhH"), std::vector<int>{100});
    // The connection table is global, so the entry is given back for later tests.
    ConnectTable[kFd].use = 0;
}

// The largest number is itself handed out before the wrap. The count resumes at 1 and skips 0, the
// value in a record that never opened a stall.
TEST_F(Stall, TheCounterGoesBackToOneAfterItsLargestNumber) {
    StallSeqCounter = STALL_SEQ_MAX;
    EXPECT_EQ(STALL_takeSeq(), STALL_SEQ_MAX);
    EXPECT_EQ(STALL_takeSeq(), 1);
    EXPECT_EQ(STALL_takeSeq(), 2);
}

TEST_F(Stall, BrowsingListsPricedGoodsAndRefusesFarEmptyAndQuickBrowses) {
    give(seller, 9);  // priced 0: not listed
    Chara* pet = petOf(seller);
    (void)pet;
    // Field 20 is the first pet slot, after the 20 bag fields, so this prices the sword at 100 and
    // the pet at 300.
    open(seller, prices({{0, 100}, {20, 300}}));
    STALL_Browse(buyer, obj(seller));
    ASSERT_EQ(last(2, "ft"), 0);
    const auto f = chartest::fields(named(2, "ft").back());
    // The line's name counts as field 0: the code is field 1, the stall name 3, the items 5 and
    // the pets 6.
    ASSERT_EQ(f.size(), 7u);
    EXPECT_EQ(chartest::unescape(f[3]), "shop");
    EXPECT_EQ(chartest::unescape(f[5]).substr(0, 7), "01|100|");
    EXPECT_EQ(chartest::unescape(f[6]).substr(0, 8), "1|300|0|");
    // The buyer remembers the number of this opening, which lets a later purchase notice that the
    // stall was reopened.
    EXPECT_EQ(rec(buyer).browsedNumber, rec(seller).seq);
    // No time has passed since the last browse, so this one is refused as too quick.
    STALL_Browse(buyer, obj(seller));
    EXPECT_EQ(last(2, "ft"), 3);

    // The seller is at x 10, so 12 is two cells away, one too far. The clock moves as well, so
    // haste cannot be the reason for the refusal.
    buyer->data[CHAR_X] = 12;
    NowTime.sec += 2;
    STALL_Browse(buyer, obj(seller));
    EXPECT_EQ(last(2, "ft"), 1);
    // A browse refused for distance also forgets the earlier one, so the buyer cannot go on to buy
    // from it.
    EXPECT_EQ(rec(buyer).browsedObject, -1);

    buyer->data[CHAR_X] = 11;
    STALL_End(seller);
    // The buyer is next to the seller again, so what remains to refuse is the closed stall,
    // answered 2.
    STALL_Browse(buyer, obj(seller));
    EXPECT_EQ(last(2, "ft"), 2);
}

// A bad object number gets no answer line, only a console message, and must not be used as a table
// index even at the extremes of int.
TEST_F(Stall, BrowsingABadObjectAnswersNothing) {
    open();
    // Outside the object table, and a free object of it.
    const int kObjects[] = {-1, INT_MIN, INT_MAX, ObjectTableNum, ObjectTableNum - 1};
    for (int o : kObjects) {
        SCOPED_TRACE(o);
        clearSent();
        testing::internal::CaptureStdout();
        EXPECT_EQ(STALL_Browse(buyer, o), 0);
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(named(2, "ft").empty());
        EXPECT_NE(console.find("STALLBROWSE: from client Recv StallBrowse"), std::string::npos) << console;
    }
}

TEST_F(Stall, BuyingAnItemMovesItAndTheGoldAndTellsBoth) {
    open();
    browse();
    // Positions from 8 up are bag slots, so 8 is the sword with price field 0.
    EXPECT_EQ(STALL_Buy(buyer, 8), 1);
    EXPECT_EQ(last(2, "Yx"), 0);
    EXPECT_EQ(CHAR_itemIndexes(seller)[8], -1);
    EXPECT_EQ(ITEM_getCharPointer(sword), buyer);
    EXPECT_EQ(buyer->data[CHAR_GOLD], 4900);
    EXPECT_EQ(seller->data[CHAR_GOLD], 100);
    int held = 0;
    // Looks through every slot because the buyer's slot is not fixed; the sum also shows that the
    // item was not entered twice.
    for (int s = 0; s < CHAR_itemSlotNum(); ++s) held += CHAR_itemIndexes(buyer)[s] == sword;
    EXPECT_EQ(held, 1);
    const char* trueName = ITEM_getTrueNameById(ITEM_getInt(sword, ITEMSET_ID));
    // The name lookup can give a null pointer, which a std::string must not be built from.
    const std::string name = trueName ? trueName : "";
    ASSERT_FALSE(messages(2).empty());
    EXPECT_EQ(messages(2).back(), TRANSLATE_format(nullptr, 0, 1888, name.c_str(), 100));
    EXPECT_EQ(messages(1).back(), TRANSLATE_format(nullptr, 0, 1889, name.c_str(), 100));
}

TEST_F(Stall, BuyingAPetMovesItToTheBuyer) {
    Chara* pet = petOf(seller);
    open(seller, prices({{20, 250}}));
    browse();
    // Positions 0 to 4 are pet slots. Pet 0 therefore has price field 20, and no bag slot is
    // involved.
    EXPECT_EQ(STALL_Buy(buyer, 0), 1);
    EXPECT_EQ(CHAR_getPet(seller, 0), nullptr);
    EXPECT_EQ(CHAR_getPetOwner(pet), buyer);
    EXPECT_EQ(seller->data[CHAR_GOLD], 250);
}

// One refused purchase. The arrange step runs after a successful opening and browse, so it stands
// for something that changed between looking and buying.
struct BuyRefusal {
    const char* what;
    void (*arrange)(Chara* seller, Chara* buyer);
    int position;
    int yx;
    bool forgets;  // the buyer's browse fields are reset
};

TEST_F(Stall, BuyRefusalsMoveNothing) {
    // Valid positions are 0 to 4 for pets and 8 to 27 for the bag. So 5 and 7 fall in the gap
    // between them, and 28 is the first past the end.
    const BuyRefusal kCases[] = {
        {"position 5", [](Chara*, Chara*) {}, 5, 100, false},
        {"position 7", [](Chara*, Chara*) {}, 7, 100, false},
        {"position 28", [](Chara*, Chara*) {}, 28, 100, false},
        {"position -1", [](Chara*, Chara*) {}, -1, 100, false},
        {"huge position", [](Chara*, Chara*) {}, INT_MAX, 100, false},
        {"never browsed", [](Chara*, Chara* b) { CHAR_getPlayerExt(b)->stall.browsedObject = -1; }, 8, 100,
         false},
        {"browsed object gone", [](Chara*, Chara* b) { CHAR_getPlayerExt(b)->stall.browsedObject = 63; }, 8,
         1, false},
        {"reopened", [](Chara*, Chara* b) { CHAR_getPlayerExt(b)->stall.browsedNumber += 1; }, 8, 2, true},
        {"goods swapped",
         [](Chara* s, Chara*) {
             // The new item takes the sword's place after the browse. The slot is still filled and
             // priced, so only a comparison of the goods themselves can refuse the sale.
             const int other = worldtest::makeItem(10, 0);
             CHAR_unsetItem(__FILE__, __LINE__, s, 8);
             CHAR_setItemIndex(__FILE__, __LINE__, s, 8, other);
             ITEM_setCharPointer(other, s);
         },
         8, 2, true},
        {"two cells away", [](Chara*, Chara* b) { b->data[CHAR_X] = 12; }, 8, 100, true},
        {"buyer in a party", [](Chara*, Chara* b) { b->data[CHAR_PARTYMODE] = CHAR_PARTY_CLIENT; }, 8, 100,
         false},
        {"buyer watching", [](Chara*, Chara* b) { b->data[CHAR_BATTLEWATCH] = 1; }, 8, 100, false},
        {"buyer trading", [](Chara*, Chara* b) { CHAR_getPlayerExt(b)->trade.partner = 5; }, 8, 100, false},
        {"seller watching", [](Chara* s, Chara*) { s->data[CHAR_BATTLEWATCH] = 1; }, 8, 100, false},
        {"seller trading", [](Chara* s, Chara*) { CHAR_getPlayerExt(s)->trade.partner = 5; }, 8, 100, false},
        {"bag full",
         [](Chara*, Chara* b) {
             for (int s = 8; s < CHAR_itemSlotNum(); ++s) give(b, s);
         },
         8, 3, false},
        {"no pet slot",
         [](Chara*, Chara* b) {
             // One pet is enough to fill every slot, since the slots only have to be occupied. The
             // clean-up relies on this and frees it once.
             Chara* p = worldtest::newChara(1, CHAR_TYPEPET);
             for (int i = 0; i < CHAR_MAXPETHAVE; ++i) CHAR_setPet(b, i, p);
         },
         0, 4, false},
        {"not for sale", [](Chara*, Chara*) {}, 9, 6, false},
        {"gold short", [](Chara*, Chara* b) { b->data[CHAR_GOLD] = 99; }, 8, 5, false},
        {"seller at the ceiling", [](Chara* s, Chara*) { s->data[CHAR_GOLD] = 9950; }, 8, 7, false},
        {"empty priced slot", [](Chara* s, Chara*) { CHAR_getPlayerExt(s)->stall.itemPrices[2] = 10; }, 10, 8,
         true},
        {"no pet in a priced slot", [](Chara* s, Chara*) { CHAR_getPlayerExt(s)->stall.petPrices[1] = 10; },
         1, 10, true},
        {"pet far above the buyer", [](Chara* s, Chara*) { CHAR_getPet(s, 0)->data[CHAR_LV] = 16; }, 0, 100,
         false},
    };
    for (const BuyRefusal& k : kCases) {
        SCOPED_TRACE(k.what);
        // Each round starts from a new opening. The ten seconds that follow get past the wait
        // after closing.
        STALL_End(seller);
        NowTime.sec += 10;
        // The pet is reused between rounds and made only when slot 0 is empty, so slot 0 always
        // has the pet priced in field 20.
        Chara* pet = CHAR_getPet(seller, 0);
        if (!pet) pet = petOf(seller);
        open(seller, prices({{0, 100}, {20, 50}}));
        browse();
        k.arrange(seller, buyer);
        // Taken after the arrange step, which may itself change gold or goods, so the comparisons
        // below cover the purchase alone.
        const int buyerGold = buyer->data[CHAR_GOLD];
        const int sellerGold = seller->data[CHAR_GOLD];
        const int held = CHAR_itemIndexes(seller)[8];
        clearSent();
        EXPECT_EQ(STALL_Buy(buyer, k.position), 0);
        EXPECT_EQ(last(2, "Yx"), k.yx);
        EXPECT_EQ(buyer->data[CHAR_GOLD], buyerGold);
        EXPECT_EQ(seller->data[CHAR_GOLD], sellerGold);
        EXPECT_EQ(CHAR_itemIndexes(seller)[8], held);
        EXPECT_EQ(CHAR_getPet(seller, 0), pet);
        if (k.forgets) {
            EXPECT_EQ(rec(buyer).browsedObject, -1);
        }
        // At the seller's ceiling both sides are told: 9950 and 100 would make 10050, over 10000.
        if (k.yx == 7) {
            EXPECT_EQ(messages(2).back(), TRANSLATE_format(nullptr, 0, 1884, 100));
            EXPECT_EQ(messages(1).back(), TRANSLATE_format(nullptr, 0, 1885, 100));
        }
        // A buyer short of gold gets the code without any message.
        if (k.yx == 5) {
            EXPECT_TRUE(messages(2).empty());
        }
        // Back to the set-up's state for the next case.
        for (int s = 8; s < CHAR_itemSlotNum(); ++s)
            if (CHAR_itemIndexes(buyer)[s] != -1) CHAR_unsetItem(__FILE__, __LINE__, buyer, s);
        if (Chara* p = CHAR_getPet(buyer, 0)) {
            // All slots are emptied before the pet is freed, because each may point to the same
            // one.
            for (int i = 0; i < CHAR_MAXPETHAVE; ++i) CHAR_setPet(buyer, i, nullptr);
            CHAR_freeChara(p);
        }
        CHAR_getPet(seller, 0)->data[CHAR_LV] = 10;
        buyer->data[CHAR_X] = 11;
        buyer->data[CHAR_GOLD] = 5000;
        buyer->data[CHAR_PARTYMODE] = CHAR_PARTY_NONE;
        buyer->data[CHAR_BATTLEWATCH] = 0;
        seller->data[CHAR_BATTLEWATCH] = 0;
        seller->data[CHAR_GOLD] = 0;
        seller->data[CHAR_LV] = 10;
        CHAR_getPlayerExt(buyer)->trade.partner = -1;
        CHAR_getPlayerExt(seller)->trade.partner = -1;
        // True after the swapped-goods case only; the sword goes back so the next opening prices
        // it again.
        if (CHAR_itemIndexes(seller)[8] != sword) {
            CHAR_unsetItem(__FILE__, __LINE__, seller, 8);
            CHAR_setItemIndex(__FILE__, __LINE__, seller, 8, sword);
        }
    }
}

// A stall of one battle standing in for the world's while the test runs.
class BattleInPlace {
  public:
    // The global table then holds one running battle at index 0. It points into this object, so no
    // character should keep that index once the object is gone.
    BattleInPlace() : saved_(BattleArray), savedNum_(BattleNum) {
        record_.use = 1;
        BattleArray = &record_;
        BattleNum = 1;
    }
    // Restoring here also covers a test that leaves early through a failed assertion.
    ~BattleInPlace() {
        BattleArray = saved_;
        BattleNum = savedNum_;
    }

  private:
    BattleRecord record_{};
    BattleRecord* saved_;
    int savedNum_;
};

TEST_F(Stall, ABattleOfTheSellerOrTheBuyerRefusesTheSaleAndTheBattlePetStays) {
    Chara* pet = petOf(seller);
    // Makes the pet for sale the one the seller fights with, which must not be sold away during a
    // battle.
    seller->data[CHAR_DEFAULTPET] = 0;
    open(seller, prices({{20, 50}}));
    browse();
    // Set up after opening and browsing, so both of those happen in peace and only the purchase
    // meets the battle.
    BattleInPlace battle;
    seller->data[CHAR_BATTLEINDEX] = 0;
    EXPECT_EQ(STALL_Buy(buyer, 0), 0);
    EXPECT_EQ(last(2, "Yx"), 100);
    EXPECT_EQ(CHAR_getPet(seller, 0), pet);
    EXPECT_EQ(seller->data[CHAR_DEFAULTPET], 0);
    EXPECT_EQ(buyer->data[CHAR_GOLD], 5000);

    // -1 means no battle. With the seller out and the buyer in, the next refusal can only come
    // from the buyer's side.
    seller->data[CHAR_BATTLEINDEX] = -1;
    buyer->data[CHAR_BATTLEINDEX] = 0;
    EXPECT_EQ(STALL_Buy(buyer, 8), 0);
    EXPECT_EQ(last(2, "Yx"), 100);
    EXPECT_EQ(CHAR_itemIndexes(seller)[8], sword);

    Chara* fighter = bagPlayer(3, "fighter", 20, 20);
    fighter->data[CHAR_BATTLEINDEX] = 0;
    EXPECT_EQ(STALL_Start(fighter, "s", "d", prices().c_str()), 0);
    EXPECT_EQ(last(3, "Tmrx"), 100);
    // Still the seller's stall; the fighter's refused opening added none.
    EXPECT_EQ(STALL_positionCount(), 1);
}

TEST_F(Stall, OnlyTheGoodsThePricesWerePutOnAreSold) {
    Chara* pet = petOf(seller);
    // Bag slot 9 is empty when the stall opens, yet priced.
    open(seller, prices({{0, 100}, {1, 30}, {20, 50}}));
    struct Change {
        const char* what;
        int position;
    };
    // Given after the opening, so slot 9 has a price of 30 but had no item when that price was
    // set.
    const int later = give(seller, 9);
    Chara* other = nullptr;
    const Change kChanges[] = {{"an item put into an empty priced slot", 9},
                               {"the stack count changed", 8},
                               {"another pet in the slot", 0}};
    for (const Change& k : kChanges) {
        SCOPED_TRACE(k.what);
        // The item index stays the same and only its count grows, so comparing indexes alone would
        // miss this change.
        if (k.position == 8) ITEM_setInt(sword, ITEMSET_REMAIN, ITEM_getInt(sword, ITEMSET_REMAIN) + 1);
        if (k.position == 0) {
            // Emptying slot 0 first makes the new pet land there, under the price set for the old
            // one.
            CHAR_setPet(seller, 0, nullptr);
            other = petOf(seller);
            ASSERT_EQ(CHAR_getPet(seller, 0), other);
        }
        // Browsing again after each change gives the buyer a current view, so code 2 shows that
        // the goods are compared with those present at the opening. It is also needed because each
        // refusal forgets the browse.
        browse();
        clearSent();
        EXPECT_EQ(STALL_Buy(buyer, k.position), 0);
        EXPECT_EQ(last(2, "Yx"), 2);
        EXPECT_EQ(rec(buyer).browsedObject, -1);
        EXPECT_EQ(buyer->data[CHAR_GOLD], 5000);
        EXPECT_EQ(seller->data[CHAR_GOLD], 0);
    }
    EXPECT_EQ(CHAR_itemIndexes(seller)[8], sword);
    EXPECT_EQ(CHAR_itemIndexes(seller)[9], later);
    EXPECT_EQ(CHAR_getPet(seller, 0), other);
    CHAR_setPet(seller, 0, pet);
}

// Covers a sale that fails halfway: the pet has to return to its old slot and owner, and no gold
// may move.
TEST_F(Stall, ABoughtPetTheBuyerCannotTakeGoesBackToTheSeller) {
    Chara* pet = petOf(seller);
    open(seller, prices({{20, 50}}));
    browse();
    // Slots holding something that is no pet of the table: the free-slot check passes, the adding fails.
    static Chara stray{};
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i) CHAR_setPet(buyer, i, &stray);
    EXPECT_EQ(STALL_Buy(buyer, 0), 0);
    EXPECT_EQ(last(2, "Yx"), 4);
    EXPECT_EQ(CHAR_getPet(seller, 0), pet);
    EXPECT_EQ(CHAR_getPetOwner(pet), seller);
    EXPECT_EQ(buyer->data[CHAR_GOLD], 5000);
    EXPECT_EQ(seller->data[CHAR_GOLD], 0);
    // The slots must not keep pointing at something outside the character table.
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i) CHAR_setPet(buyer, i, nullptr);
}

TEST_F(Stall, ClosingReleasesTheOpeningCellAfterTheSellerMoved) {
    open();
    // The held cell is the one stored at the opening, (10,10). A release computed from the current
    // position, (15,10), would leave it taken.
    seller->data[CHAR_X] = 15;
    STALL_End(seller);
    EXPECT_EQ(STALL_positionCount(), 0);
    Chara* other = bagPlayer(3, "other", 10, 10);
    EXPECT_EQ(STALL_Start(other, "s", "d", prices().c_str()), 1);
    // The seller now stands on the cell the other's stall holds while that player has moved off
    // it, so the release must again go by the stored cell.
    seller->data[CHAR_X] = 10;
    other->data[CHAR_Y] = 12;
    CHAR_releaseStall(other);
    EXPECT_EQ(STALL_positionCount(), 0);
}

TEST_F(Stall, LogoutAndClearingReleaseTheOpeningCell) {
    open();
    CHAR_releaseStall(seller);
    EXPECT_EQ(STALL_positionCount(), 0);
    EXPECT_EQ(rec(seller).state, -1);
    NowTime.sec += 10;
    // Clears the old number by hand and lets the wait pass, so the second half starts as if no
    // stall had been opened.
    rec(seller).seq = 0;
    open();
    // Clearing the character must free the cell too, or nobody could open a stall there again.
    CHAR_clearChara(seller);
    EXPECT_EQ(STALL_positionCount(), 0);
    EXPECT_EQ(CHAR_getPlayerExt(seller)->stall.state, -1);
}

TEST_F(Stall, CatTextKeepsTheBufferBounded) {
    static char buf[STALL_TEXT_SIZE];
    buf[0] = '\0';
    const std::string chunk(1000, 'x');
    // Ten chunks offer 10000 characters. Text past the end is cut, leaving the last byte of the
    // buffer for the terminator.
    for (int i = 0; i < 10; ++i) STALL_catText(buf, chunk.c_str());
    EXPECT_EQ(std::string(buf).size(), static_cast<size_t>(STALL_TEXT_SIZE - 1));
}

}  // namespace
