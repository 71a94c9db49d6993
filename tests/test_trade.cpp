// Face-to-face trade on real character, item and connection tables: the partner list, choosing a partner,
// offers (refused whole when broken), confirmation, the exchange of items, pets and gold whole or not at
// all, the gold ceiling, and the partner's reset when a trader leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_services.h"
#include "char/char_warp.h"
#include "char/trade.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "net/kwel_dispatch.h"
#include "support/test_env.h"
#include "test_world_fixture.h"

namespace {

// Runs the trade calls for two players on descriptors 1 and 2 and checks the outcome twice: in the
// stored trade state, bags, pets and gold, and in the lines sent to each side. Setup places A and
// B on neighbouring cells facing each other, both with the trade flag, level 20 and 1000 gold.
// Many tests then follow one path: pair() builds the list and picks row 0, both sides call
// TRADE_SetOffer, and confirmBoth() triggers the exchange or its refusal. The order matters,
// because a choice reads the stored list and a confirmation counts only after an offer. Sent lines
// pile up until clear(), so counts cover everything since the last one.
class Trade : public worldtest::ItemFixture {
  protected:
    void SetUp() override {
        ItemFixture::SetUp();
        TRANSLATE_load(nullptr);
        a = bagPlayer(1, "alice", 10, 10);
        b = bagPlayer(2, "bob", 11, 10);
        for (Chara* c : {a, b}) {
            CHAR_onFlg(__FILE__, __LINE__, c, CHAR_FLG_TRADE);
            // Level 20 is the number bob sees in the request, and the base for the pet margin: a
            // level 25 pet passes, a level 26 pet does not.
            c->data[CHAR_LV] = 20;
            c->data[CHAR_GOLD] = 1000;
            CHAR_resetTradeFields(CHAR_getPlayerExt(c));
        }
        // Direction 2 points toward growing x, so A at x 10 has B at x 11 in the cell in front,
        // and B with direction 6 looks back at A.
        a->data[CHAR_DIR] = kEast;
        b->data[CHAR_DIR] = kWest;
    }
    static constexpr int kEast = 2;
    static constexpr int kWest = 6;

    // Sets both sides of the ownership link, the bag slot and the item's own character pointer,
    // since the seeded run compares the two. Callers pass a slot that is empty at that moment.
    static int give(Chara* c, int slot, int id = 10) {
        const int index = worldtest::makeItem(id, 0);
        CHAR_setItemIndex(__FILE__, __LINE__, c, slot, index);
        ITEM_setCharPointer(index, c);
        return index;
    }
    // Pets take places in the order they are added: the first one made for a player is pet slot 0
    // in the offer texts, the next is slot 1.
    static Chara* petOf(Chara* c, int level) {
        Chara* pet = worldtest::newChara(1, CHAR_TYPEPET);
        pet->data[CHAR_LV] = level;
        EXPECT_GE(CHAR_addPet(c, pet), 0);
        return pet;
    }
    // An empty slot reads as -1.
    static int at(Chara* c, int slot) { return CHAR_itemIndexes(c)[slot]; }
    // A reference to the live state, so a test can also write through it to stage a situation.
    static TradeState& st(Chara* c) { return CHAR_getPlayerExt(c)->trade; }
    // Flushing first brings lines still waiting in the output buffer into the search. Nothing is
    // removed, so a second call finds the same lines again.
    static std::vector<std::string> lines(int fd, const char* name) {
        flush(fd);
        return named(fd, name);
    }
    // First field of every "We" line in sending order. In these tests "0" reports a trade refused
    // or ended, "1" that the partner has confirmed, and "2" that the exchange went through.
    static std::vector<std::string> we(int fd) {
        std::vector<std::string> out;
        for (const std::string& l : lines(fd, "We")) out.push_back(chartest::fields(l).at(1));
        return out;
    }
    // The flush comes before the clearing, otherwise buffered lines would surface later and be
    // counted in the next check. Descriptor 3 is included for the tests that add carol.
    static void clear() {
        for (int fd : {1, 2, 3}) {
            flush(fd);
            sent(fd).clear();
        }
    }
    // Compares the whole text without arguments. Messages that carry a name are matched against
    // TRANSLATE_format in the tests instead.
    static bool said(int fd, int msg) {
        flush(fd);
        const auto m = messages(fd);
        return std::find(m.begin(), m.end(), text(msg)) != m.end();
    }
    // A and B partners through the list, the request sent by A.
    void pair() {
        TRADE_FindPartners(1, a);
        TRADE_ChoosePartner(1, a, 0);
        // Partners are stored as connection serials, here 1000 plus the descriptor. A failed
        // ASSERT leaves only this helper, not the calling test.
        ASSERT_EQ(st(a).partner, 1002);
        ASSERT_EQ(st(b).partner, 1001);
        // Drops the list and request lines, so the tests count from the first offer on.
        clear();
    }
    // Both offer, both confirm.
    void confirmBoth() {
        // A goes first, so it is B's call that settles the trade. B has therefore seen "1" before
        // the result, while A sees just the result.
        TRADE_Confirm(1, a, 1);
        TRADE_Confirm(2, b, 1);
    }

    Chara* a = nullptr;
    Chara* b = nullptr;
};

TEST_F(Trade, ListChoiceAndRequest) {
    TRADE_FindPartners(1, a);
    const auto cxo = lines(1, "Cxo");
    ASSERT_EQ(cxo.size(), 1u);
    // Every name in the list ends with a bar, the last one too.
    EXPECT_EQ(chartest::unescape(chartest::fields(cxo[0]).at(1)), "bob|");
    TRADE_ChoosePartner(1, a, 0);
    const auto ms = lines(2, "ms");
    ASSERT_EQ(ms.size(), 1u);
    EXPECT_EQ(chartest::unescape(chartest::fields(ms[0]).at(1)), "alice");
    EXPECT_EQ(chartest::decodeInt(chartest::fields(ms[0]).at(2)), 20);
}

// Party members first, then the cell in front, then the cell two steps ahead when that player looks back.
TEST_F(Trade, ListOrderPartyFrontThenTwoAhead) {
    // Carol stands two steps east of A with bob between them; dave at (30, 30) can be listed
    // through the party alone.
    Chara* c = bagPlayer(3, "carol", 12, 10);
    Chara* d = bagPlayer(4, "dave", 30, 30);
    for (Chara* x : {c, d}) {
        CHAR_onFlg(__FILE__, __LINE__, x, CHAR_FLG_TRADE);
        CHAR_resetTradeFields(CHAR_getPlayerExt(x));
    }
    c->data[CHAR_DIR] = kWest;
    a->data[CHAR_PARTYMODE] = CHAR_PARTY_LEADER;
    d->data[CHAR_PARTYMODE] = CHAR_PARTY_CLIENT;
    // The leader's table holds the leader at 0 and members after it, while a member's own entry 0
    // points back to the leader.
    CHAR_getPlayerExt(a)->party[0] = a;
    CHAR_getPlayerExt(a)->party[1] = d;
    CHAR_getPlayerExt(d)->party[0] = a;
    struct Row {
        int carolDir;
        const char* list;
    } rows[] = {{kWest, "dave|bob|carol|"}, {kEast, "dave|bob|"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.list);
        // Facing west, carol looks back at A and is listed; facing east she looks away and drops
        // out, while dave and bob stay.
        c->data[CHAR_DIR] = r.carolDir;
        TRADE_FindPartners(1, a);
        const auto cxo = lines(1, "Cxo");
        ASSERT_EQ(cxo.size(), 1u);
        EXPECT_EQ(chartest::unescape(chartest::fields(cxo[0]).at(1)), r.list);
        // Without this the second round would find two "Cxo" lines and fail the size check.
        clear();
    }
    // Row 0 is the party member, far away yet allowed.
    TRADE_ChoosePartner(1, a, 0);
    EXPECT_EQ(st(a).partner, 1004);
    EXPECT_EQ(st(d).partner, 1001);
}

// With bob's flag off nobody qualifies, and A gets a message instead of an empty list.
TEST_F(Trade, EmptyListAndSwitchOff) {
    CHAR_offFlg(__FILE__, __LINE__, b, CHAR_FLG_TRADE);
    TRADE_FindPartners(1, a);
    EXPECT_TRUE(lines(1, "Cxo").empty());
    EXPECT_TRUE(said(1, kMsgTradeNobody));
}

TEST_F(Trade, ChosenPlayerTradingElsewhere) {
    // The very first connection's serial is 0, and a partner too.
    for (int elsewhere : {1003, 0}) {
        SCOPED_TRACE(elsewhere);
        TRADE_FindPartners(1, a);
        // Set after the list was built, so the choice itself has to notice that bob is taken.
        st(b).partner = elsewhere;
        TRADE_ChoosePartner(1, a, 0);
        EXPECT_EQ(we(1), std::vector<std::string>{"0"});
        flush(1);
        const auto m = messages(1);
        EXPECT_NE(std::find(m.begin(), m.end(), TRANSLATE_format(nullptr, 0, kMsgTradeBusy, "bob")), m.end());
        EXPECT_EQ(st(a).partner, -1);
        // The refusal must leave bob's existing trade alone.
        EXPECT_EQ(st(b).partner, elsewhere);
        clear();
    }
}

TEST_F(Trade, ItemsPetsAndGoldSwapped) {
    const int sword = give(a, 8, 111);
    const int ring = give(b, 9, 222);
    Chara* pet = petOf(b, 22);
    pair();
    // An offer text is a run of pairs: the bag or pet slot, then a number that is passed on to the
    // partner. "8|0" offers slot 8.
    TRADE_SetOffer(1, a, "8|0", "", 100);
    EXPECT_EQ(lines(2, "nUbJ").size(), 1u);
    EXPECT_EQ(lines(2, "hJq").size(), 1u);
    EXPECT_EQ(lines(2, "NdM").size(), 1u);
    TRADE_SetOffer(2, b, "9|0", "0|0", 0);
    EXPECT_EQ(lines(1, "RwK").size(), 1u);
    // B offered no gold, and a gold amount of 0 sends no "hJq" line.
    EXPECT_TRUE(lines(1, "hJq").empty());
    clear();
    TRADE_Confirm(1, a, 1);
    EXPECT_EQ(we(2), std::vector<std::string>{"1"});
    // The one who confirms gets no line for it; only the partner is told.
    EXPECT_TRUE(we(1).empty());
    TRADE_Confirm(2, b, 1);
    EXPECT_EQ(we(1), std::vector<std::string>{"2"});
    EXPECT_EQ(we(2), (std::vector<std::string>{"1", "2"}));
    EXPECT_TRUE(said(1, kMsgTradeDone));
    EXPECT_TRUE(said(2, kMsgTradeDone));
    // Goods leave before others arrive: the ring lands in slot 8, which the sword has just
    // vacated. B's slot 8 was free, so the sword goes there and slot 9 stays empty.
    EXPECT_EQ(at(a, 8), ring);
    EXPECT_EQ(at(b, 8), sword);
    EXPECT_EQ(at(b, 9), -1);
    EXPECT_EQ(CHAR_getPet(a, 0), pet);
    EXPECT_EQ(CHAR_getPet(b, 0), nullptr);
    // 1000 - 100 = 900 for A and 1000 + 100 = 1100 for B.
    EXPECT_EQ(a->data[CHAR_GOLD], 900);
    EXPECT_EQ(b->data[CHAR_GOLD], 1100);
    EXPECT_EQ(st(a).partner, -1);
    EXPECT_EQ(st(b).partner, -1);
}

// The partner sees an offered pet field by field: shown name, level, tribe, maxima, base values in whole
// units, loyalty, technique places, name, image, battle values and the four attributes.
TEST_F(Trade, OfferedPetDescription) {
    Chara* pet = petOf(a, 22);
    std::snprintf(CHAR_getChar(pet, CHAR_NAME), 32, "%s", "wolf");
    std::snprintf(CHAR_getChar(pet, CHAR_OWNTITLE), 32, "%s", "Rex");
    // The base values test the cut to whole units, a division by 100 that drops the rest: 1599
    // becomes 15, 250 becomes 2, 99 becomes 0 and 300 becomes 3.
    const std::pair<int, int> values[] = {
        {CHAR_TRIBE, 3},
        {CHAR_MAXHP, 120},
        {CHAR_MAXFP, 40},
        {CHAR_VITAL, 1599},
        {CHAR_STR, 250},
        {CHAR_TOUGH, 99},
        {CHAR_QUICK, 300},
        {CHAR_MAGIC, 0},
        {CHAR_PET_LOYALTY, 70},
        {CHAR_PET_SLOT, 4},
        {CHAR_BASEBASEIMAGENUMBER, 101000},
        {CHAR_ATTACK, 51},
        {CHAR_DEFENCE, 52},
        {CHAR_AGILITY, 53},
        {CHAR_SPIRIT, 54},
        {CHAR_RECOVERY, 55},
        {CHAR_CURRENTEARTH, 10},
        {CHAR_CURRENTWATER, 20},
        {CHAR_CURRENTFIRE, 30},
        {CHAR_CURRENTWIND, 40},
    };
    for (const auto& [slot, v] : values) pet->data[slot] = v;
    pair();
    TRADE_SetOffer(1, a, "", "0|3", 0);
    const auto rwk = lines(2, "RwK");
    ASSERT_EQ(rwk.size(), 1u);
    // The 3 is the second number of the pair "0|3", handed on unchanged.
    EXPECT_EQ(chartest::decodeInt(chartest::fields(rwk[0]).at(1)), 3);
    EXPECT_EQ(chartest::unescape(chartest::fields(rwk[0]).at(2)),
              std::string(CHAR_getUseName(pet)) +
                  "|22|3|120|40|15|2|0|3|0|70|4|wolf|101000|51|52|53|54|55|10|20|30|40|");
}

// A pet with techniques is followed by its technique names; unknown technique ids are left out.
TEST_F(Trade, OfferedPetTechniques) {
    testenv::TempDir tmp;
    worldtest::setSkillRules();
    using worldtest::setupFile;
    setupFile(SetupConfig.jobsfile, tmp, "jobs.txt", worldtest::jobRow("Warrior", 1));
    setupFile(SetupConfig.skillfile, tmp, "skill.txt", worldtest::skillRow({"Blade", 1, 1, 10, 1}));
    setupFile(SetupConfig.skillexpfile, tmp, "skillexp.txt", worldtest::tabs({"1", "0", "100"}));
    setupFile(SetupConfig.skilllvfile, tmp, "skilllv.txt", worldtest::tabs({"1", "1", "1", "5"}));
    // Technique names are looked up in the loaded tables, so 8900 and 8901 get a row and 7777 gets
    // none.
    setupFile(SetupConfig.techfile, tmp, "tech.txt",
              worldtest::techRow({.name = "Bite", .id = 8900, .skill = -1, .level = 1}) +
                  worldtest::techRow({.name = "Howl", .id = 8901, .skill = -1, .level = 1}));
    ASSERT_TRUE(worldtest::readSkillTables());
    Chara* pet = petOf(a, 20);
    CharaPetSkills* skills = CHAR_getPetSkills(pet);
    ASSERT_NE(skills, nullptr);
    // -1 marks a free place, leaving just the three filled below.
    for (int32_t& id : skills->techId) id = -1;
    // The higher id sits in the earlier place, so the expected "Howl|Bite|" proves that names
    // follow the places and not the ids.
    skills->techId[0] = 8901;
    skills->techId[2] = 7777;  // no such technique
    skills->techId[5] = 8900;
    petOf(a, 20);  // a second pet without techniques sends no list
    pair();
    TRADE_SetOffer(1, a, "", "0|2|1|4", 0);
    const auto yq = lines(2, "Yq");
    ASSERT_EQ(yq.size(), 1u);
    // The number 2 comes from the pair "0|2" and ties the technique list to the first pet. Both
    // pets still get their own "RwK" line.
    EXPECT_EQ(chartest::decodeInt(chartest::fields(yq[0]).at(1)), 2);
    EXPECT_EQ(chartest::unescape(chartest::fields(yq[0]).at(2)), "Howl|Bite|");
    EXPECT_EQ(lines(2, "RwK").size(), 2u);
}

TEST_F(Trade, ConfirmBeforeOfferAndTwice) {
    pair();
    // State 0 means no offer yet, and a confirmation leaves it there without telling the partner.
    // An offer makes it 1, a confirmation 2.
    TRADE_Confirm(1, a, 1);
    EXPECT_EQ(st(a).state, 0);
    EXPECT_TRUE(we(2).empty());
    TRADE_SetOffer(1, a, "", "", 0);
    TRADE_Confirm(1, a, 1);
    EXPECT_EQ(st(a).state, 2);
    clear();
    TRADE_Confirm(1, a, 1);
    EXPECT_EQ(st(a).state, 2);
    // A repeated confirmation is not announced again.
    EXPECT_TRUE(we(2).empty());
}

TEST_F(Trade, GoldOfferedIsWhatIsHeld) {
    pair();
    TRADE_SetOffer(1, a, "", "", 5000);
    // The amount is clamped to what the player holds: 5000 becomes 1000, and below, -5 becomes 0.
    EXPECT_EQ(st(a).gold, 1000);
    clear();
    TRADE_SetOffer(1, a, "", "", -5);
    EXPECT_EQ(st(a).gold, 0);
    EXPECT_TRUE(lines(2, "hJq").empty());
}

// Broken offers are refused whole: the old offer and both states stay.
TEST_F(Trade, BrokenOffersRefusedWhole) {
    give(a, 8);
    give(a, 10);
    struct Row {
        const char* items;
        const char* pets;
    } rows[] = {
        {"8|0|8|1", ""},        // the same slot twice
        {"8|0|7|1", ""},        // equipment
        {"8|0|28|1", ""},       // beyond the page
        {"-1|0", ""},           // negative
        {"99999999999|0", ""},  // huge
        {"abc|0", ""},          // no number
        {"8|0", "0|0|0|1"},     // a pet slot twice
        {"|", ""},              // an empty slot field
        {"||||", ""},
    };
    pair();
    // The standing offer differs from the broken ones in both slot and gold, 10 and 50 against 8
    // and 10, so a partly applied refusal would show.
    TRADE_SetOffer(1, a, "10|0", "", 50);
    TRADE_SetOffer(2, b, "", "", 0);
    // A valid new offer would push B back to state 1; a refused one must leave B at 2.
    TRADE_Confirm(2, b, 1);
    ASSERT_EQ(st(b).state, 2);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.items);
        clear();
        TRADE_SetOffer(1, a, r.items, r.pets, 10);
        EXPECT_EQ(st(a).items[0], 10);
        EXPECT_EQ(st(a).items[1], -1);
        EXPECT_EQ(st(a).gold, 50);
        EXPECT_EQ(st(a).state, 1);
        EXPECT_EQ(st(b).state, 2);
        EXPECT_TRUE(lines(2, "NdM").empty());
    }
    // Text that names no whole pair is an empty offer.
    for (const char* junk : {"8", "\xff\xfe", ""}) {
        // Unlike the rows above, these texts are accepted and replace the standing offer, so slot
        // 10 disappears from it.
        TRADE_SetOffer(1, a, junk, junk, 0);
        EXPECT_EQ(st(a).items[0], -1);
    }
}

// Whoever has confirmed agreed to the goods shown at that time. A later offer from the other side
// takes that agreement back, so nothing moves until it is given again.
TEST_F(Trade, NewOfferWithdrawsPartnersConfirmation) {
    give(a, 8);
    pair();
    TRADE_SetOffer(1, a, "", "", 0);
    TRADE_SetOffer(2, b, "", "", 0);
    TRADE_Confirm(2, b, 1);
    ASSERT_EQ(st(b).state, 2);
    TRADE_SetOffer(1, a, "8|0", "", 0);
    EXPECT_EQ(st(b).state, 1);
    // A's confirmation alone trades nothing now.
    TRADE_Confirm(1, a, 1);
    EXPECT_EQ(at(a, 8) != -1, true);
    EXPECT_EQ(at(b, 8), -1);
}

// What lies in an offered slot at the exchange must be what was offered.
TEST_F(Trade, ChangedGoodsMoveNothing) {
    const int sword = give(a, 8, 111);
    pair();
    TRADE_SetOffer(1, a, "8|0", "", 100);
    TRADE_SetOffer(2, b, "", "", 0);
    // The sword is swapped for another item in the same slot.
    CHAR_unsetItem(__FILE__, __LINE__, a, 8);
    // Same slot, different item: the trade has to remember the item itself, since the slot number
    // still matches.
    const int other = give(a, 8, 999);
    clear();
    confirmBoth();
    EXPECT_EQ(at(a, 8), other);
    EXPECT_EQ(at(b, 8), -1);
    EXPECT_EQ(a->data[CHAR_GOLD], 1000);
    EXPECT_EQ(b->data[CHAR_GOLD], 1000);
    EXPECT_EQ(we(1), std::vector<std::string>{"0"});
    // B first hears of A's confirmation, then B's own confirmation finds the changed goods and
    // both sides get "0".
    EXPECT_EQ(we(2), (std::vector<std::string>{"1", "0"}));
    EXPECT_TRUE(said(1, kMsgTradeCancelled));
    EXPECT_TRUE(said(2, kMsgTradeCancelled));
    (void)sword;
}

TEST_F(Trade, StackCountChangedMovesNothing) {
    const int potion = give(a, 8);
    pair();
    TRADE_SetOffer(1, a, "8|0", "", 0);
    TRADE_SetOffer(2, b, "", "", 0);
    // Slot and item index stay the same and just the count changes, so the comparison at the
    // exchange has to cover the count too.
    ITEM_itemArray[potion].part.data[ITEMSET_REMAIN] += 1;
    confirmBoth();
    EXPECT_EQ(at(a, 8), potion);
    EXPECT_EQ(at(b, 8), -1);
}

// With every bag slot of B taken, the trade works because slot 12 is emptied before A's item is
// placed, and the item lands there.
TEST_F(Trade, FullBagTakesWhatItGives) {
    for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_itemSlotNum(); ++s) give(b, s);
    const int bs = at(b, 12);
    const int as = give(a, 8);
    pair();
    TRADE_SetOffer(1, a, "8|0", "", 0);
    TRADE_SetOffer(2, b, "12|0", "", 0);
    confirmBoth();
    EXPECT_EQ(at(b, 12), as);
    EXPECT_EQ(at(a, 8), bs);
}

// B gives one item and would receive two, one more than the slot it frees. Nothing moves, both are
// told, and the partnership ends.
TEST_F(Trade, FullBagRefusesMore) {
    for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_itemSlotNum(); ++s) give(b, s);
    const int as = give(a, 8);
    give(a, 9);
    const int bs = at(b, 12);
    pair();
    TRADE_SetOffer(1, a, "8|0|9|0", "", 0);
    TRADE_SetOffer(2, b, "12|0", "", 0);
    confirmBoth();
    EXPECT_TRUE(said(1, kMsgTradeNoRoom));
    EXPECT_TRUE(said(2, kMsgTradeNoRoom));
    EXPECT_EQ(at(a, 8), as);
    EXPECT_EQ(at(b, 12), bs);
    EXPECT_EQ(st(a).partner, -1);
}

TEST_F(Trade, GoldCeiling) {
    // With this setting at 1 the ceiling is 10000 gold.
    GameRules.maxgoldhave = 1;
    const int ceiling = 10000;
    // Gold given is subtracted before gold received is compared. Row one: 10000 - 500 + 500 =
    // 10000 passes. Row two: 10000 + 1 is over. Row three: 9999 + 1 hits the ceiling exactly and
    // passes. Row four is the same refusal on B's side.
    struct Row {
        int goldA, goldB, offerA, offerB;
        bool done;
    } rows[] = {
        {ceiling, ceiling, 500, 500, true},
        {ceiling, 100, 0, 1, false},
        {ceiling - 1, 100, 0, 1, true},
        {100, ceiling, 1, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.goldA);
        a->data[CHAR_GOLD] = r.goldA;
        b->data[CHAR_GOLD] = r.goldB;
        // Pairing afresh in each round works because a finished and a refused exchange both
        // release the partners.
        pair();
        TRADE_SetOffer(1, a, "", "", r.offerA);
        TRADE_SetOffer(2, b, "", "", r.offerB);
        confirmBoth();
        EXPECT_EQ(said(1, kMsgTradeDone), r.done);
        EXPECT_EQ(said(1, kMsgTradeNoRoom), !r.done);
        const int64_t total = static_cast<int64_t>(a->data[CHAR_GOLD]) + b->data[CHAR_GOLD];
        // Holds for refused rows as well: gold may change hands but not appear or vanish.
        EXPECT_EQ(total, static_cast<int64_t>(r.goldA) + r.goldB);
        clear();
    }
}

TEST_F(Trade, PetLevelMargin) {
    Chara* high = petOf(a, 26);
    Chara* ok = petOf(a, 25);
    pair();
    TRADE_SetOffer(1, a, "", "0|0|1|1", 0);
    // Only the pet that is too high is left out, not the whole offer as with broken text. The
    // accepted pet moves up to the first entry although its pair came second.
    EXPECT_EQ(st(a).pets[0], 1);
    EXPECT_EQ(st(a).pets[1], -1);
    EXPECT_EQ(lines(2, "RwK").size(), 1u);
    const std::string refused = TRANSLATE_format(nullptr, 0, kMsgTradePetLevel, "bob", CHAR_getUseName(high));
    flush(1);
    flush(2);
    // Both sides get the same refusal text, with bob's name and the pet's.
    for (int fd : {1, 2}) {
        const auto m = messages(fd);
        EXPECT_NE(std::find(m.begin(), m.end(), refused), m.end());
    }
    (void)ok;
}

TEST_F(Trade, CancelTellsBoth) {
    pair();
    TRADE_SetOffer(2, b, "", "", 10);
    TRADE_Cancel(1, a);
    EXPECT_EQ(we(1), std::vector<std::string>{"0"});
    EXPECT_EQ(we(2), std::vector<std::string>{"0"});
    EXPECT_EQ(st(a).partner, -1);
    EXPECT_EQ(st(b).partner, -1);
    TRADE_Confirm(2, b, 0);  // nothing left to cancel
    // Still the single line from the cancellation, because nothing was cleared in between.
    EXPECT_EQ(we(2).size(), 1u);
}

TEST_F(Trade, LeavingResetsThePartner) {
    give(b, 8);
    pair();
    TRADE_SetOffer(2, b, "8|0", "", 10);
    TRADE_leave(a);
    // The leaver's partner loses the partner entry, the offered goods and the state, not just the
    // first of these.
    EXPECT_EQ(st(b).partner, -1);
    EXPECT_EQ(st(b).items[0], -1);
    EXPECT_EQ(st(b).state, 0);
    EXPECT_EQ(we(2), std::vector<std::string>{"0"});
    EXPECT_TRUE(said(2, kMsgTradeCancelled));
    EXPECT_EQ(st(a).partner, -1);
    // B is free to trade with someone else at once.
    Chara* c = bagPlayer(3, "carol", 11, 11);
    CHAR_onFlg(__FILE__, __LINE__, c, CHAR_FLG_TRADE);
    CHAR_resetTradeFields(CHAR_getPlayerExt(c));
    CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    // The candidate is written straight into the stored list, so carol needs no search or facing
    // direction. A bob who still counted as trading would be refused here as busy.
    ext->tradeCandidates[0] = b;
    TRADE_ChoosePartner(3, c, 0);
    EXPECT_EQ(st(b).partner, 1003);
}

// A left for carol while bob still names A: A's leaving frees both, not only the one A names.
TEST_F(Trade, LeavingResetsEveryoneStillNamingTheLeaver) {
    pair();
    Chara* c = bagPlayer(3, "carol", 11, 11);
    CHAR_onFlg(__FILE__, __LINE__, c, CHAR_FLG_TRADE);
    CHAR_resetTradeFields(CHAR_getPlayerExt(c));
    // Choosing carol while paired with bob overwrites A's partner without telling bob, which gives
    // the lopsided state checked below. Following A's own partner entry would reach carol and miss
    // bob.
    CHAR_getPlayerExt(a)->tradeCandidates[0] = c;
    TRADE_ChoosePartner(1, a, 0);
    ASSERT_EQ(st(a).partner, 1003);
    ASSERT_EQ(st(b).partner, 1001);
    clear();
    TRADE_leave(a);
    for (Chara* other : {b, c}) EXPECT_EQ(st(other).partner, -1);
    EXPECT_EQ(we(2), std::vector<std::string>{"0"});
    EXPECT_EQ(we(3), std::vector<std::string>{"0"});
    EXPECT_TRUE(said(2, kMsgTradeCancelled));
}

TEST_F(Trade, DriftingApartResetsBoth) {
    pair();
    // Bob goes from (11, 10) to (30, 30), out of reach of A at (10, 10). After A's next offer
    // neither may name the other.
    CHAR_warp(__FILE__, __LINE__, b, 0, kFloorA, 30, 30);
    TRADE_SetOffer(1, a, "", "", 0);
    EXPECT_EQ(st(a).partner, -1);
    EXPECT_EQ(st(b).partner, -1);
}

TEST_F(Trade, HandlersIgnoreWhoIsNotInTheWorld) {
    pair();
    // The pairing exists, but the connection no longer counts as logged in, so the handlers must
    // return without touching it.
    ConnectTable[1].loginState = 0;
    KwelArgs args{};
    args.ints[1] = 1;
    kwelproto_OU_recv(1, args);
    kwelproto_suI_recv(1, args);
    // Descriptors below and above the connection table must be turned away before they are used as
    // an index.
    kwelproto_ixH_recv(-1, args);
    kwelproto_aiAb_recv(99999, args);
    EXPECT_EQ(st(a).partner, 1002);
}

// A seeded run of offers, re-offers, bag moves, confirmations, cancellations and leavings: every item
// stays in exactly one slot of one of the two, with its owner, and the pets and the gold total stay.
TEST_F(Trade, SeededRunKeepsEveryItemPetAndGold) {
    // Twelve items with distinct ids: A holds slots 8 to 13, B slots 10 to 15.
    std::vector<int> items;
    for (int s = 8; s < 14; ++s) {
        items.push_back(give(a, s, 100 + s));
        items.push_back(give(b, s + 2, 200 + s));
    }
    std::vector<Chara*> pets = {petOf(a, 20), petOf(a, 21), petOf(b, 19)};
    const int64_t goldTotal = 2000;
    // Counts how often each item index turns up over both bags: 0 would be a lost item, 2 a
    // doubled one. The owner pointers of items and pets must agree with the holder as well.
    auto check = [&](int step) {
        SCOPED_TRACE(step);
        std::map<int, int> seen;
        for (Chara* c : {a, b})
            for (int s = 0; s < CHAR_itemSlotNum(); ++s) {
                const int it = at(c, s);
                if (it == -1) continue;
                ++seen[it];
                EXPECT_EQ(ITEM_getCharPointer(it), c);
            }
        for (int it : items) EXPECT_EQ(seen[it], 1) << it;
        // The loop before finds lost and doubled items; the size finds an item that was never
        // handed out.
        EXPECT_EQ(seen.size(), items.size());
        int petsHeld = 0;
        for (Chara* c : {a, b})
            for (int s = 0; s < CHAR_MAXPETHAVE; ++s)
                if (Chara* p = CHAR_getPet(c, s)) {
                    ++petsHeld;
                    EXPECT_EQ(CHAR_getPetOwner(p), c);
                }
        EXPECT_EQ(petsHeld, 3);
        EXPECT_EQ(static_cast<int64_t>(a->data[CHAR_GOLD]) + b->data[CHAR_GOLD], goldTotal);
    };
    // The seed is fixed, so a failing step number can be reached again with the same build.
    std::mt19937 rng(41);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Builds n pairs, such as "7|0|28|0|" for n = 2, or an empty text for n = 0. Repeated and
    // empty slots can occur.
    auto offerText = [&](int n, int lo, int hi) {
        std::string t;
        for (int k = 0; k < n; ++k) t += std::to_string(lo + pick(hi - lo + 1)) + "|0|";
        return t;
    };
    int trades = 0;
    for (int step = 0; step < 400; ++step) {
        Chara* p = pick(2) ? a : b;
        Chara* q = p == a ? b : a;
        const int fd = p == a ? 1 : 2;
        switch (pick(7)) {
            case 0:
                TRADE_FindPartners(fd, p);
                TRADE_ChoosePartner(fd, p, 0);
                break;
            case 1:
            case 2:
                // The ranges reach past the valid ones on purpose: slot 7 is equipment, 28 is
                // beyond the page, and pet slot -1 is negative. Gold is -1 in one case of five,
                // otherwise 0 to 1199, which can exceed what is held.
                TRADE_SetOffer(fd, p, offerText(pick(4), 7, 28).c_str(), offerText(pick(3), -1, 5).c_str(),
                               pick(5) == 0 ? -1 : pick(1200));
                break;
            case 3:
            case 4: {
                // Read before the call, because the end of a trade resets both states.
                const bool done = st(p).state == 2 || st(q).state == 2;
                TRADE_Confirm(fd, p, 1);
                if (done && st(p).partner == -1) ++trades;
                break;
            }
            case 5: {
                // Both slots lie in 8 to 27. Moving items between offer and confirmation makes
                // offered slots hold something else, which the exchange has to notice.
                const int from = 8 + pick(20), to = 8 + pick(20);
                if (from != to) CHAR_moveItem(p, from, to, -1);
                break;
            }
            case 6:
                // The player may have no partner at this point, so both calls must also cope with
                // nothing to end.
                if (pick(2))
                    TRADE_Cancel(fd, p);
                else
                    TRADE_leave(p);
                break;
        }
        // Checked after every step, so a failure names the step that caused it.
        check(step);
        clear();
    }
    // Without a single confirmed trade coming to its end, the checks above would hold without
    // having tested the exchange.
    EXPECT_GT(trades, 0);
}

}  // namespace
