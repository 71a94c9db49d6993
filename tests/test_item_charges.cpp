// Incense, stamps, master keys, charge counters and lottery tickets on the real character and item
// tables with the sample's item templates: who the incense works on and for how long, the seal and
// its clean-up at login, the keys a master key makes, the drawn prize ranks and symbol layouts of
// tickets, and their scratching up to the prize.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "char/char_data.h"
#include "char/char_encount.h"
#include "char/char_item.h"
#include "core/function_table.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_handlers.h"
#include "item/item_services.h"
#include "item/item_stamp.h"
#include "net/kwel_dispatch.h"
#include "support/queued_random.h"
#include "support/test_env.h"
#include "test_char_fixture.h"
#include "test_world_fixture.h"

namespace {

using chartest::decodeInt;
using chartest::fields;

// Runs item handlers on items made from the sample templates and checks the counters, texts and
// owners they leave. Making an item runs its init handler, use() then looks up the use handler
// through the item, and the test compares fields, slots and sent packets. For lottery tickets VAR1
// holds the prize rank, VAR2 the symbols scratched so far and VAR3 the mark of a finished draw.
// Game rules, the item table and the random source are global, so SetUp sets the rules anew, tests
// that fill the table release it, and random results are pinned or seeded.
constexpr int kFd = 1, kOtherFd = 2;
constexpr int kBag = 8;  // the first bag slot
// Sample templates.
constexpr int kIncense = 19700, kCashIncense = 19701, kInverseIncense = 19702, kCashInverseIncense = 19703;
constexpr int kMasterKey = 19704, kHouseKey = 19119, kStampBook = 19705, kSacrifice = 19706;
constexpr int kSealable = 19707, kGoldTicket = 19708, kPetTicket = 19709, kItemTicket = 19710;
constexpr int kSword = 10, kPotion = 12;
constexpr int kTypeLottery = 47;

// Adds one player with an empty bag and the helpers to give, use and inspect items. Random draws
// come from a fixed seed unless a test installs its own source.
class ItemCharges : public worldtest::ItemFixture {
  protected:
    void SetUp() override {
        ItemFixture::SetUp();
        // The function table is filled before the templates are read; use() depends on the
        // handlers the items get through it.
        FUNCTION_initTable();
        maptest::captured(
            [] { ASSERT_EQ(ITEM_readItemFileFrom(DRAVO_SOURCE_DIR "/sample/data/item.txt"), 1); });
        GameRules.tohelosopt = 1;
        setFloorList({100, 300});
        GameRules.checktoheloslevel = 1;
        GameRules.lotterygoldfastmode = GameRules.lotterypetfastmode = GameRules.lotteryitemfastmode = 0;
        // The default rates of the game rules.
        const int32_t gold[6] = {20000, 2600, 1200, 600, 16, 2}, pet[4] = {4800, 2400, 64, 8},
                      item[6] = {20000, 2600, 640, 64, 16, 2};
        // The tests of prize ranks count on these exact rates, and the random sequence at the end
        // raises two of them, so they are written afresh for each test.
        std::copy(gold, gold + 6, GameRules.lotterygoldrate);
        std::copy(pet, pet + 4, GameRules.lotterypetrate);
        std::copy(item, item + 6, GameRules.lotteryitemrate);
        UTIL_seedThreadRandom(27);
        c = bagPlayer(kFd, "alice", 20, 20);
        // Clears every slot, so that an index found in a slot later was put there by the test or
        // by a handler.
        for (int s = 0; s < CHAR_ITEMSLOT_MAX; ++s) c->data[CHAR_ITEMINDEX + s] = -1;
        clearSent();
    }
    void TearDown() override {
        // The item templates are released before the base fixture takes down what they were built
        // on.
        ITEM_endItemSets();
        ItemFixture::TearDown();
    }
    // The list isn't checked against the size of the rule's array, so it must stay short. Entries
    // beyond the new count may keep old values; the count is what ends the list.
    static void setFloorList(const std::vector<int>& floors) {
        GameRules.tohelosmapnum = static_cast<int>(floors.size());
        for (size_t i = 0; i < floors.size(); ++i) GameRules.tohelosmap[i] = floors[i];
    }
    // An encounter area over the whole town, rates 5 to 10.
    void townEncounterArea() {
        // The row names floor 100, the rectangle from 0,0 to 59,59 and the rates 5 and 10. Of each
        // group of ten columns further on, the first is filled and the other nine are -1. The
        // incense test needs the area to see these rates sent back.
        std::string row = "1\t0\t0\t100\t0\t0\t59\t59\t5\t10\t1\t0\t-1\t0\t1";
        for (int i = 0; i < 9; ++i) row += "\t-1";
        row += "\t100";
        for (int i = 0; i < 9; ++i) row += "\t-1";
        row += "\t1\t0\n";
        const std::string path = tmp.file("encount.txt");
        testenv::writeFile(path, row);
        maptest::captured([&] { ASSERT_EQ(ENCOUNT_initEncountFrom(path.c_str(), ""), 1); });
    }
    // A sample item made through its template (its init handler runs) and put in a slot.
    int give(Chara* who, int slot, int id) {
        // When no item can be made, the check fails, the slot is left as it was and the failed
        // index is returned, so callers must not use it unchecked.
        const int item = ITEM_makeItem(id);
        EXPECT_GT(item, 0) << id;
        if (item > 0) CHAR_setItemIndex(__FILE__, __LINE__, who, slot, item);
        return item;
    }
    int give(int slot, int id) { return give(c, slot, id); }
    int at(int slot) const { return c->data[CHAR_ITEMINDEX + slot]; }
    static int field(int item, int f) { return ITEM_getInt(item, f); }
    static std::string str(int item, int f) { return ITEM_getChar(item, f); }
    // The index is tested first, because 0 and negative values are no items and must not reach the
    // array.
    static bool live(int item) { return item > 0 && ITEM_itemArray[item].used != 0; }
    template <typename... A>
    static std::string format(int id, A... args) {
        // Returns a copy of the formatted text, so the local buffer may go out of scope.
        char buf[512];
        return TRANSLATE_format(buf, sizeof buf, id, args...);
    }
    // Fills the free entries of the item table; returns them for release.
    static std::vector<int> fillItemTable() {
        // Takes entries until none is left, which makes the next item creation fail. The entries
        // stay taken until the list is handed to release(), so a caller must keep it.
        std::vector<int> taken;
        for (int i; (i = ITEM_allocItemIndex()) > 0;) taken.push_back(i);
        return taken;
    }
    static void release(const std::vector<int>& taken) {
        for (int i : taken) ITEM_releaseItemIndex(__FILE__, __LINE__, i);
    }
    // The slot must hold an item. The cast is right only for a pointer stored as a use handler. A
    // failed assertion leaves just this function, so the calling test goes on.
    static void use(Chara* who, int slot) {
        auto* h = reinterpret_cast<ItemUseHandler*>(
            ITEM_getFunctionPointer(who->data[CHAR_ITEMINDEX + slot], ITEMSET_USEFUNC));
        ASSERT_NE(h, nullptr);
        h(who, who, slot, -1);
    }
    // Message arguments count from 1: {8, 0} puts 8 into ints[1], while ints[0] stays 0.
    static KwelArgs args(std::vector<int> ints) {
        KwelArgs a{};
        for (size_t i = 0; i < ints.size(); ++i) a.ints[i + 1] = ints[i];
        return a;
    }
    Chara* c = nullptr;
};

// ---- incense ---------------------------------------------------------------------------------------

struct IncenseCase {
    int id;
    bool floorCheck;
    bool escape;
    const char* debugWord;
};
// The two cash kinds skip the floor check. The escape kinds set the low rate to 100 and the
// inverse kinds the high rate, which is also what the debug word tells apart.
const IncenseCase kIncenseCases[] = {
    {kIncense, true, true, "EscapeRate"},
    {kCashIncense, false, true, "EscapeRate"},
    {kInverseIncense, true, false, "CutRate"},
    {kCashInverseIncense, false, false, "CutRate"},
};

// The steps are 30 + 10 - d for a draw d: 0 gives 40 and 20 gives 20. Each kind starts with two
// units, so the first use shows a unit being taken and the second shows the item disappear.
TEST_F(ItemCharges, IncenseSetsTheRateAndTheStepsAndUsesOneUnit) {
    townEncounterArea();
    for (const IncenseCase& k : kIncenseCases) {
        SCOPED_TRACE(k.id);
        c->data[CHAR_ENCOUNTLOW] = c->data[CHAR_ENCOUNTHIGH] = 0;
        const int item = give(kBag, k.id);
        ASSERT_EQ(field(item, ITEMSET_REMAIN), 2);
        clearSent();
        // The debug switch adds a second message with the rate and the count, which lets the test
        // read the result as it is told; the second use, with the switch off, must send one
        // message.
        CHAR_setWorkFlg(__FILE__, __LINE__, c, CHAR_WORKFLG_DEBUGMODE, 1);
        {
            QueuedRandom r;
            r.push(0);  // d = 0: the most steps
            use(c, kBag);
        }
        EXPECT_EQ(c->data[CHAR_INCENSESTEPS], 30 + 10);
        EXPECT_EQ(c->data[CHAR_INCENSELOW], k.escape ? 100 : 0);
        EXPECT_EQ(c->data[CHAR_INCENSEHIGH], k.escape ? 0 : 100);
        EXPECT_EQ(field(item, ITEMSET_REMAIN), 1);
        const auto msgs = messages();
        ASSERT_EQ(msgs.size(), 2u);
        EXPECT_EQ(msgs[0], format(532, ITEM_getNameByJudge(item)));
        EXPECT_NE(msgs[1].find(k.debugWord), std::string::npos) << msgs[1];
        EXPECT_NE(msgs[1].find("Count =40"), std::string::npos) << msgs[1];
        // The range of the cell: the area's, or the fixed rate of the inverse incense.
        const auto oahi = named(kFd, "OaHi");
        ASSERT_EQ(oahi.size(), 1u);
        const auto f = fields(oahi[0]);
        // With an escape incense the packet still carries the area's own 5 and 10; with an inverse
        // one both bounds are 100.
        EXPECT_EQ(decodeInt(f[1]), k.escape ? 5 : 100);
        EXPECT_EQ(decodeInt(f[2]), k.escape ? 10 : 100);
        CHAR_setWorkFlg(__FILE__, __LINE__, c, CHAR_WORKFLG_DEBUGMODE, 0);
        // The last unit empties the slot; the fewest steps are n - 10.
        clearSent();
        {
            QueuedRandom r;
            r.push(20);
            use(c, kBag);
        }
        EXPECT_EQ(c->data[CHAR_INCENSESTEPS], 20);
        EXPECT_EQ(at(kBag), -1);
        EXPECT_FALSE(live(item));
        EXPECT_EQ(messages().size(), 1u) << "no debug line with the switch off";
    }
}

// With option 1 the incense works on listed floors, with -1 on floors that are not listed, and
// with 0 the unlisted town floor passes too. A refusal is told and costs no unit. The draw is
// fixed at 10, so a working use gives 30 + 10 - 10 = 30 steps.
TEST_F(ItemCharges, IncenseKeepsToTheListedFloors) {
    struct Case {
        int opt;
        std::vector<int> floors;
        bool works;  // on the town floor 100
    };
    const Case cases[] = {
        {1, {100, 300}, true}, {1, {300}, false}, {-1, {100, 300}, false},
        {-1, {300}, true},     {0, {300}, true},
    };
    for (const Case& k : cases) {
        for (const IncenseCase& i : kIncenseCases) {
            SCOPED_TRACE(std::to_string(k.opt) + " " + std::to_string(i.id));
            GameRules.tohelosopt = k.opt;
            setFloorList(k.floors);
            c->data[CHAR_INCENSESTEPS] = 0;
            const int item = give(kBag, i.id);
            clearSent();
            QueuedRandom r;
            r.setFallback(10);
            use(c, kBag);
            // A kind without the floor check works in each row, whatever the option and the list
            // say.
            const bool works = k.works || !i.floorCheck;
            EXPECT_EQ(c->data[CHAR_INCENSESTEPS], works ? 30 : 0);
            EXPECT_EQ(field(item, ITEMSET_REMAIN), works ? 1 : 2);
            if (!works) {
                EXPECT_EQ(messages(), std::vector<std::string>{text(534)});
            }
            // One or two units are left at this point, so the item must go before the next round
            // uses the slot.
            CHAR_unsetItem(__FILE__, __LINE__, c, kBag);
            ITEM_deleteItem(item, __FILE__, __LINE__);
        }
    }
}

// The effect goes to the leader while the cost stays with the user: bob gets 30 + 10 - 5 = 35
// steps and alice pays a unit. Both are told the same text, with the member's name before the
// leader's.
TEST_F(ItemCharges, IncenseOfAPartyMemberWorksOnTheLeader) {
    Chara* lead = bagPlayer(kOtherFd, "bob", 21, 20);
    makeParty(lead, {c});
    const int item = give(kBag, kIncense);
    clearSent();
    {
        QueuedRandom r;
        r.push(5);
        use(c, kBag);
    }
    EXPECT_EQ(lead->data[CHAR_INCENSESTEPS], 35);
    EXPECT_EQ(lead->data[CHAR_INCENSELOW], 100);
    EXPECT_EQ(c->data[CHAR_INCENSESTEPS], 0);
    EXPECT_EQ(field(item, ITEMSET_REMAIN), 1) << "the unit comes from the member's slot";
    const std::string both = format(533, "alice", "bob", ITEM_getNameByJudge(item));
    EXPECT_EQ(messages(kFd), std::vector<std::string>{both});
    EXPECT_EQ(messages(kOtherFd), std::vector<std::string>{both});
    // A member whose leader is gone uses nothing.
    CHAR_getPlayerExt(c)->party[0] = nullptr;
    for (Chara*& m : CHAR_getPlayerExt(lead)->party) m = nullptr;
    // The member points to bob again, but bob's own list is empty. Such a one-sided link must not
    // count as a party, nor may the incense fall back to the member himself.
    CHAR_getPlayerExt(c)->party[0] = lead;
    clearSent();
    use(c, kBag);
    EXPECT_EQ(field(item, ITEMSET_REMAIN), 1);
    EXPECT_TRUE(messages().empty());
}

// Each handler checks that the item is of its own kind, so calling it with the opposite kind costs
// nothing. An empty slot, a number outside the bag and a null user must also be left alone.
TEST_F(ItemCharges, IncenseOfTheOtherKindDoesNothing) {
    const int inverse = give(kBag, kInverseIncense);
    const int plain = give(kBag + 1, kIncense);
    clearSent();
    ITEM_useTohelos(c, c, kBag, -1);
    ITEM_useCashInTohelos(c, c, kBag + 1, -1);
    ITEM_useTohelos(c, c, kBag + 2, -1);  // an empty slot
    ITEM_useTohelos(c, c, 999, -1);       // no slot at all
    ITEM_useCashTohelos(nullptr, c, kBag, -1);
    EXPECT_EQ(field(inverse, ITEMSET_REMAIN), 2);
    EXPECT_EQ(field(plain, ITEMSET_REMAIN), 2);
    EXPECT_EQ(c->data[CHAR_INCENSESTEPS], 0);
    EXPECT_TRUE(messages().empty());
}

// ---- stamps ----------------------------------------------------------------------------------------

TEST_F(ItemCharges, StampingTogglesThePlayersSeal) {
    Chara* bob = bagPlayer(kOtherFd, "bob", 21, 20);
    const int sword = give(kBag, kSword);
    const std::string name = ITEM_getNameByJudge(sword);
    // A sword with the mark but without a key can still be stamped. Stamping replaces the mark:
    // afterwards the flags hold the seal bit alone.
    ITEM_setInt(sword, ITEMSET_OTHERFLG, ITEM_OTHERFLG_INCUSE_BIT);  // no key: the mark alone is no block
    ITEM_toggleHanko(c, kBag);
    EXPECT_EQ(messages(), std::vector<std::string>{format(1063, name.c_str(), "alice")});
    EXPECT_EQ(field(sword, ITEMSET_OTHERFLG), ITEM_OTHERFLG_HANKO_BIT);
    // The seal consists of three parts, the flag, the player's name in the memo and his account
    // key, and they are written and removed together.
    EXPECT_EQ(str(sword, ITEMSET_MEMO), "alice");
    EXPECT_EQ(str(sword, ITEMSET_RENAMECDKEY), "acc_alice");
    EXPECT_FALSE(named(kFd, "rU").empty()) << "the slot is sent";

    // Another player stamping it replaces the seal with his own.
    CHAR_unsetItem(__FILE__, __LINE__, c, kBag);
    // The handler takes the item from the stamper's own bag, so the sword has to move to bob
    // before he can stamp it.
    CHAR_setItemIndex(__FILE__, __LINE__, bob, kBag, sword);
    clearSent();
    ITEM_toggleHanko(bob, kBag);
    EXPECT_EQ(messages(kOtherFd), std::vector<std::string>{format(1063, name.c_str(), "bob")});
    EXPECT_EQ(str(sword, ITEMSET_MEMO), "bob");
    EXPECT_EQ(str(sword, ITEMSET_RENAMECDKEY), "acc_bob");
    EXPECT_EQ(field(sword, ITEMSET_OTHERFLG), ITEM_OTHERFLG_HANKO_BIT);

    // Its owner stamping again takes the seal off.
    clearSent();
    // Name and key now match bob, so the same call removes the seal instead of writing it. It
    // clears all three parts and tells a different text.
    ITEM_toggleHanko(bob, kBag);
    EXPECT_EQ(messages(kOtherFd), std::vector<std::string>{text(1064)});
    EXPECT_EQ(field(sword, ITEMSET_OTHERFLG), 0);
    EXPECT_EQ(str(sword, ITEMSET_MEMO), "");
    EXPECT_EQ(str(sword, ITEMSET_RENAMECDKEY), "");
}

// A stack, a ticket and an item marked with another player's key are refused. A stamp would
// overwrite the ticket's memo, where its scratched symbols stand. Refusals are silent: not even
// the slot is sent.
TEST_F(ItemCharges, SomeItemsAreNeverStamped) {
    const int potion = give(kBag, kPotion);  // a stack of 20
    const int ticket = give(kBag + 1, kGoldTicket);
    const int locked = give(kBag + 2, kSword);
    ITEM_setInt(locked, ITEMSET_OTHERFLG, ITEM_OTHERFLG_INCUSE_BIT);
    ITEM_setRenameKey(locked, "acc_carol");
    clearSent();
    for (int slot : {kBag, kBag + 1, kBag + 2, kBag + 3, -1, 999}) ITEM_toggleHanko(c, slot);
    ITEM_toggleHanko(nullptr, kBag);
    EXPECT_TRUE(sent(kFd).empty());
    EXPECT_EQ(str(potion, ITEMSET_MEMO), "");
    EXPECT_EQ(field(ticket, ITEMSET_OTHERFLG), 0);
    EXPECT_EQ(str(locked, ITEMSET_RENAMECDKEY), "acc_carol");
}

// The message accepts just the special sealable item, although the sword can be stamped through a
// direct call. Of the four requests one succeeds, so one text is expected; negative and huge slot
// numbers from the client must do nothing.
TEST_F(ItemCharges, TheStampMessageStampsOnlyTheSealableItem) {
    const int sealable = give(kBag, kSealable);
    const int sword = give(kBag + 1, kSword);
    kwelproto_BG_recv(kFd, args({kBag, 0}));
    kwelproto_BG_recv(kFd, args({kBag + 1, 0}));
    kwelproto_BG_recv(kFd, args({-5, 0}));
    kwelproto_BG_recv(kFd, args({100000, 0}));
    EXPECT_EQ(str(sealable, ITEMSET_MEMO), "alice");
    EXPECT_EQ(str(sword, ITEMSET_MEMO), "");
    EXPECT_EQ(messages().size(), 1u);
    // A connection that is not in the world is ignored.
    ConnectTable[kFd].loginState = LOGIN_NONE;
    // If this request were accepted, it would take the seal off and empty the memo. The name still
    // being there shows that it was ignored.
    kwelproto_BG_recv(kFd, args({kBag, 0}));
    EXPECT_EQ(str(sealable, ITEMSET_MEMO), "alice");
}

// A stamp is kept when it has a stamp bit, a name and a key together; if one is missing, all parts
// are removed. Either of the two stamp bits will do.
TEST_F(ItemCharges, LoginKeepsOnlyCompleteStamps) {
    struct Case {
        int flags;
        const char* memo;
        const char* key;
        int type;
        bool kept;
    };
    const Case cases[] = {
        {ITEM_OTHERFLG_HANKO_BIT, "alice", "acc_alice", 26, true},
        {ITEM_OTHERFLG_INCUSE_BIT, "alice", "acc_alice", 26, true},
        {ITEM_OTHERFLG_HANKO_BIT, "", "acc_alice", 26, false},
        {ITEM_OTHERFLG_HANKO_BIT, "alice", "", 26, false},
        {0, "alice", "acc_alice", 26, false},
        {ITEM_OTHERFLG_HANKO_BIT | ITEM_OTHERFLG_SHOVEL_BIT, "", "", 26, false},
        {0, "①②", "", kTypeLottery, true},  // a ticket's memo holds its symbols
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.memo) + "/" + k.key);
        const int item = worldtest::makeItem(1, k.type);
        ITEM_setInt(item, ITEMSET_OTHERFLG, k.flags);
        ITEM_setMemo(item, k.memo);
        ITEM_setRenameKey(item, k.key);
        ITEM_resetStampAtLogin(item);
        EXPECT_EQ(str(item, ITEMSET_MEMO), k.kept ? k.memo : "");
        EXPECT_EQ(str(item, ITEMSET_RENAMECDKEY), k.kept ? k.key : "");
        const int stampBits = ITEM_OTHERFLG_INCUSE_BIT | ITEM_OTHERFLG_HANKO_BIT;
        // Just the two stamp bits are cleared. In the row with the shovel bit, that bit has to
        // survive the clean-up.
        EXPECT_EQ(field(item, ITEMSET_OTHERFLG), k.kept ? k.flags : k.flags & ~stampBits);
    }
    // Indexes that stand for no item must be accepted without effect.
    ITEM_resetStampAtLogin(-1);
    ITEM_resetStampAtLogin(0);
}

// ---- charge counters -------------------------------------------------------------------------------

TEST_F(ItemCharges, AMasterKeyMakesSixteenKeys) {
    const int master = give(kBag, kMasterKey);
    EXPECT_EQ(field(master, ITEMSET_VAR1), 16);
    // One charge is left instead of sixteen, so that the next use spends the last and the one
    // after it finds none.
    ITEM_setInt(master, ITEMSET_VAR1, 1);
    clearSent();
    use(c, kBag);
    // The key goes into the first free slot after the master key, with its argument already filled
    // in and the player as its owner.
    const int key = at(kBag + 1);
    ASSERT_TRUE(live(key));
    EXPECT_EQ(field(key, ITEMSET_ID), kHouseKey);
    EXPECT_EQ(str(key, ITEMSET_ARGUMENT), "house1");
    EXPECT_EQ(ITEM_getCharPointer(key), c);
    EXPECT_EQ(messages(), std::vector<std::string>{text(1025)});
    EXPECT_EQ(field(master, ITEMSET_VAR1), 0);
    EXPECT_EQ(at(kBag), master) << "the master key is never used up";
    // Compared after the refused use: an equal count shows that no key was made and then lost
    // outside the bag.
    const int used = ITEM_getUsedCount();
    clearSent();
    use(c, kBag);
    EXPECT_EQ(messages(), std::vector<std::string>{text(1023)});
    EXPECT_EQ(ITEM_getUsedCount(), used);
    // The next login recharges it.
    ASSERT_EQ(ITEM_initItem(master), 1);
    EXPECT_EQ(field(master, ITEMSET_VAR1), 16);
}

// The charge may be taken only once the key is in the bag. A full bag and a full item table are
// told with different texts, and both leave the sixteen charges.
TEST_F(ItemCharges, AMasterKeyNeedsRoomAndAnItem) {
    const int master = give(kBag, kMasterKey);
    // A full bag.
    std::vector<int> fillers;
    for (int s = kBag + 1; s < CHAR_usableItemSlots(c); ++s) fillers.push_back(give(s, kSword));
    clearSent();
    use(c, kBag);
    EXPECT_EQ(messages(), std::vector<std::string>{text(1022)});
    EXPECT_EQ(field(master, ITEMSET_VAR1), 16);
    // Room, but the item table is full.
    CHAR_unsetItem(__FILE__, __LINE__, c, kBag + 1);
    // The table must be filled after this deletion, because it frees one entry that the new key
    // could otherwise use.
    ITEM_deleteItem(fillers[0], __FILE__, __LINE__);
    const auto taken = fillItemTable();
    clearSent();
    use(c, kBag);
    EXPECT_EQ(messages(), std::vector<std::string>{text(1024)});
    EXPECT_EQ(field(master, ITEMSET_VAR1), 16);
    EXPECT_EQ(at(kBag + 1), -1);
    release(taken);
    ITEM_useMasterKey(nullptr, c, kBag, -1);
    ITEM_useMasterKey(c, c, -1, -1);
}

TEST_F(ItemCharges, StampItemsAndSacrificesStartTheirCounters) {
    const int book = give(kBag, kStampBook);
    EXPECT_EQ(field(book, ITEMSET_VAR1), 0);
    EXPECT_EQ(field(book, ITEMSET_VAR3), 1);
    // The third variable marks the book as initialised. With the mark set, a second init must
    // leave the 7 alone instead of starting again at 0.
    ITEM_setInt(book, ITEMSET_VAR1, 7);
    ASSERT_EQ(ITEM_initItem(book), 1);
    EXPECT_EQ(field(book, ITEMSET_VAR1), 7) << "an initialised stamp item keeps its count";

    struct Case {
        const char* argument;
        int draw;  // -1: no draw expected
        int charges;
    };
    // A draw takes place when the second number is above the first; otherwise the second number is
    // used, so "5,3" gives 3. Without a second number the first counts, and without a readable one
    // the result is 1. Numbers too large are cut to 2147483647: "99999999999,5" therefore has its
    // upper bound below its lower and gives 5.
    const Case cases[] = {
        {"5,3", -1, 3},
        {"2,4", 3, 3},
        {"", -1, 1},
        {"7", -1, 7},
        {"abc", -1, 1},
        {"4,", -1, 4},
        {"-2,-2", -1, -2},
        {"99999999999,5", -1, 5},
        {"1,99999999999", 2147483647, 2147483647},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.argument);
        const int item = worldtest::makeItem(kSacrifice, 26);
        ITEM_setChar(item, ITEMSET_ARGUMENT, k.argument);
        QueuedRandom r;
        if (k.draw != -1) r.push(k.draw);
        EXPECT_EQ(ITEM_initSacrifice(&ITEM_itemArray[item]), 1);
        EXPECT_EQ(field(item, ITEMSET_VAR1), k.charges);
        // The queued draw must have been taken; a left-over one would mean that the charges came
        // from somewhere else.
        EXPECT_EQ(r.left(), 0u);
    }
    // Charges left are kept at the next login.
    const int kept = give(kBag + 1, kSacrifice);
    const int charges = field(kept, ITEMSET_VAR1);
    EXPECT_GE(charges, 2);
    EXPECT_LE(charges, 4);
    ASSERT_EQ(ITEM_initItem(kept), 1);
    EXPECT_EQ(field(kept, ITEMSET_VAR1), charges);
    EXPECT_EQ(ITEM_initSacrifice(nullptr), 1);
    EXPECT_EQ(ITEM_initMasterKey(nullptr), 1);
    EXPECT_EQ(ITEM_initStampItem(nullptr), 1);
}

// ---- lottery tickets -------------------------------------------------------------------------------

// A fresh, undrawn ticket drawn with the prize roll pinned; the layout draws come from the seeded
// generator.
int drawnTicket(int id, ItemInitHandler* init, int roll) {
    // This way of making an item leaves the ticket undrawn, whereas making it through its template
    // would have run the draw already. The seed depends on the roll, so the same roll gives the
    // same layout.
    const int t = worldtest::makeItem(id, kTypeLottery);
    UTIL_seedThreadRandom(static_cast<uint32_t>(roll) + 1);
    {
        // Answers the first draw with the wanted roll and passes later ones to the source that was
        // active before.
        struct FirstDrawPinned final : RandomSource {
            RandomSource* previous;
            int roll;
            bool used = false;
            int draw(int lo, int hi) override {
                if (!used) {
                    used = true;
                    return roll;
                }
                // The former source is put in place for the nested draw; without this UTIL_random
                // would call this same method again without end. Afterwards the pinned source
                // returns, so that later draws still pass through it.
                UTIL_setRandomSource(previous);
                const int v = UTIL_random(lo, hi);
                UTIL_setRandomSource(this);
                return v;
            }
        } pinned;
        pinned.roll = roll;
        // Installing a source returns the one it replaces, which is needed both for the later
        // draws and for the restoring below.
        pinned.previous = UTIL_setRandomSource(&pinned);
        init(&ITEM_itemArray[t]);
        // Restored before the object goes out of scope, or the generator would keep a pointer to a
        // dead local.
        UTIL_setRandomSource(pinned.previous);
    }
    return t;
}

std::vector<int> symbolsOf(int ticket) {
    // The symbols are stored as raw bytes counted from 1, so a zero byte can only be the end of
    // the text. A result shorter than six means an incomplete ticket.
    const char* arg = ITEM_getArgument(ticket);
    std::vector<int> out;
    for (int i = 0; i < 6 && arg[i]; ++i) out.push_back(static_cast<unsigned char>(arg[i]));
    return out;
}

// The rates are laid end to end from the lowest prize to the highest, and the roll falls into one
// of the bands. For gold, 0 to 19999 is rank 5, 20000 to 22599 rank 4, and so on up to 24416 and
// 24417 for rank 0; from 24418 the ticket loses, which is rank 6. The rows sit mostly on the edges
// of these bands.
TEST_F(ItemCharges, TheRollDecidesThePrizeRank) {
    struct Case {
        ItemInitHandler* init;
        int roll;
        int rank;
    };
    const Case cases[] = {
        {ITEM_initLotteryGold, 0, 5},     {ITEM_initLotteryGold, 19999, 5}, {ITEM_initLotteryGold, 20000, 4},
        {ITEM_initLotteryGold, 22599, 4}, {ITEM_initLotteryGold, 22600, 3}, {ITEM_initLotteryGold, 24399, 2},
        {ITEM_initLotteryGold, 24415, 1}, {ITEM_initLotteryGold, 24416, 0}, {ITEM_initLotteryGold, 24417, 0},
        {ITEM_initLotteryGold, 24418, 6}, {ITEM_initLotteryGold, 99999, 6}, {ITEM_initLotteryPet, 4799, 3},
        {ITEM_initLotteryPet, 4800, 2},   {ITEM_initLotteryPet, 7263, 1},   {ITEM_initLotteryPet, 7271, 0},
        {ITEM_initLotteryPet, 7272, 6},   {ITEM_initLotteryItem, 23239, 3}, {ITEM_initLotteryItem, 23240, 2},
        {ITEM_initLotteryItem, 23321, 0}, {ITEM_initLotteryItem, 23322, 6},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.roll);
        // The gold template serves for all rows; the init handler decides which rates and symbols
        // apply.
        const int t = drawnTicket(kGoldTicket, k.init, k.roll);
        EXPECT_EQ(field(t, ITEMSET_VAR1), k.rank);
        EXPECT_EQ(field(t, ITEMSET_VAR2), 0);
        EXPECT_EQ(field(t, ITEMSET_VAR3), 1);
        EXPECT_EQ(symbolsOf(t).size(), 6u);
        ITEM_deleteItem(t, __FILE__, __LINE__);
    }
}

// The winning symbol is the rank plus one: rank 2 must show symbol 3 three times. Other symbols
// may appear twice at most, or the player would see a win that isn't paid. The pet ticket has four
// symbols, the other two kinds have six.
TEST_F(ItemCharges, TicketLayoutsShowTheWinningSymbolExactlyThreeTimes) {
    struct Kind {
        ItemInitHandler* init;
        int symbols;
    };
    for (const Kind& k :
         {Kind{ITEM_initLotteryGold, 6}, Kind{ITEM_initLotteryPet, 4}, Kind{ITEM_initLotteryItem, 6}}) {
        for (int n = 0; n < 300; ++n) {
            const int t = worldtest::makeItem(kGoldTicket, kTypeLottery);
            // Each round has its own seed, so a failing layout comes back on the next run.
            UTIL_seedThreadRandom(static_cast<uint32_t>(n) * 7 + 1);
            k.init(&ITEM_itemArray[t]);
            const int rank = field(t, ITEMSET_VAR1);
            const auto s = symbolsOf(t);
            ASSERT_EQ(s.size(), 6u);
            for (int v : s) ASSERT_TRUE(v >= 1 && v <= k.symbols) << v;
            for (int v = 1; v <= k.symbols; ++v) {
                const auto count = std::count(s.begin(), s.end(), v);
                // A losing ticket has rank 6, so it has no winning symbol and the limit of two
                // holds for all its symbols.
                if (rank != 6 && v == rank + 1)
                    ASSERT_EQ(count, 3) << "winning symbol " << v;
                else
                    ASSERT_LE(count, 2) << "symbol " << v << " rank " << rank;
            }
            // With the third winning symbol in last place, a winner can't be recognised before the
            // sixth scratch.
            if (rank != 6) {
                ASSERT_EQ(s[5], rank + 1) << "the last symbol shows the win";
            }
            // Drawn once in its life: a second init (a login) keeps everything.
            const std::string before = ITEM_getArgument(t);
            k.init(&ITEM_itemArray[t]);
            ASSERT_EQ(before, ITEM_getArgument(t));
            ASSERT_EQ(field(t, ITEMSET_VAR1), rank);
            ITEM_deleteItem(t, __FILE__, __LINE__);
        }
    }
}

// A ticket in the bag with the given symbols and prize rank, as a draw would leave it.
int laidTicket(Chara* c, int id, const std::vector<int>& symbols, int rank) {
    // Making the ticket has already drawn it, so the layout, rank and scratch count are
    // overwritten while the mark of a finished draw stays. The zeroed array ends the text after
    // the last symbol, which leaves room for up to seven.
    const int t = ITEM_makeItem(id);
    char arg[8] = {};
    for (size_t i = 0; i < symbols.size(); ++i) arg[i] = static_cast<char>(symbols[i]);
    ITEM_setChar(t, ITEMSET_ARGUMENT, arg);
    ITEM_setInt(t, ITEMSET_VAR1, rank);
    ITEM_setInt(t, ITEMSET_VAR2, 0);
    CHAR_setItemIndex(__FILE__, __LINE__, c, kBag, t);
    return t;
}

TEST_F(ItemCharges, ScratchingShowsChainsAndALosingTicketIsThrownAway) {
    const int t = laidTicket(c, kGoldTicket, {1, 1, 2, 2, 3, 4}, 6);
    // The empty first entry lets the symbol numbers, which start at 1, be used as indexes
    // directly.
    const std::string sym[] = {"", text(974), text(975), text(976), text(977)};
    const struct {
        std::string memo;
        std::string firstName;
    } after[] = {
        {sym[1], ""},
        {sym[1] + sym[1], text(984)},
        {sym[1] + sym[1] + sym[2], text(984)},  // one pair so far
        {sym[1] + sym[1] + sym[2] + sym[2], text(985)},
        {sym[1] + sym[1] + sym[2] + sym[2] + sym[3], text(985)},
        {sym[1] + sym[1] + sym[2] + sym[2] + sym[3] + sym[4], text(983)},
    };
    ITEM_setFirstName(t, "");
    // Each use uncovers one more symbol and adds it to the memo. The first name then tells what is
    // visible: one pair after 1,1, more than one after 1,1,2,2, and the losing text once all six
    // are open.
    for (const auto& a : after) {
        clearSent();
        use(c, kBag);
        EXPECT_EQ(ITEM_getMemo(t), a.memo);
        EXPECT_EQ(ITEM_getFirstName(t), a.firstName);
        EXPECT_FALSE(named(kFd, "rU").empty());
    }
    EXPECT_EQ(at(kBag), t) << "the losing ticket stays until the next use";
    use(c, kBag);
    EXPECT_EQ(at(kBag), -1);
    EXPECT_FALSE(live(t));

    // Three equal symbols are more than one pair.
    const int triple = laidTicket(c, kGoldTicket, {1, 1, 1, 2, 3, 4}, 6);
    // Three uses reveal 1,1,1, which must give the text for several pairs and not the one for a
    // single pair.
    for (int i = 0; i < 3; ++i) use(c, kBag);
    EXPECT_EQ(ITEM_getFirstName(triple), text(985));
}

TEST_F(ItemCharges, TheSixthScratchOfAWinnerGivesThePrize) {
    struct Case {
        int id;
        int rank;
        int lowestPrize, highestPrize;
    };
    // Gold prize ids rise with the rank from 19577, so rank 2 gives 19579. The pet prize of rank 1
    // may be one of several ids, so a range is checked.
    const Case cases[] = {
        {kGoldTicket, 2, 19579, 19579},
        {kPetTicket, 1, 19587, 19590},
        {kItemTicket, 0, 19599, 19599},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        // The winning symbol follows from the rank, and the other symbol is chosen to differ from
        // it: rank 0 gives 1 and 2, rank 1 gives 2 and 1.
        const int w = k.rank + 1, o = k.rank == 0 ? 2 : 1;
        const int t = laidTicket(c, k.id, {w, o, w, o + 2, w, w}, k.rank);
        // Five symbols count as scratched already, so a single use reaches the sixth. The made-up
        // memo shows that the last symbol is added to the old text instead of replacing it.
        ITEM_setInt(t, ITEMSET_VAR2, 5);
        ITEM_setMemo(t, "ABCDEFGHIJ");
        clearSent();
        use(c, kBag);
        // The prize takes the ticket's own slot, so no free slot is needed for it.
        const int prize = at(kBag);
        ASSERT_TRUE(live(prize));
        EXPECT_FALSE(live(t));
        EXPECT_GE(field(prize, ITEMSET_ID), k.lowestPrize);
        EXPECT_LE(field(prize, ITEMSET_ID), k.highestPrize);
        EXPECT_EQ(ITEM_getCharPointer(prize), c);
        EXPECT_EQ(ITEM_getFirstName(prize), format(981, w));
        // Each kind has its symbol texts in a row: the gold winner's symbol 3 is text 974 + 3 - 1
        // = 976, the pet winner's symbol 2 is 988.
        const int first = k.id == kPetTicket ? 987 : k.id == kGoldTicket ? 974 : 994;
        EXPECT_EQ(ITEM_getMemo(prize), "ABCDEFGHIJ" + text(first + w - 1));
        const auto talk = zdr(kFd);
        ASSERT_EQ(talk.size(), 1u);
        EXPECT_EQ(talk[0].text, "P|" + format(982, w));
        EXPECT_EQ(talk[0].color, 4);
        CHAR_unsetItem(__FILE__, __LINE__, c, kBag);
        ITEM_deleteItem(prize, __FILE__, __LINE__);
    }
}

// The prize has to be made before the ticket is given up. When that fails, the ticket, its scratch
// count and its memo must be as they were, so that the player can try again.
TEST_F(ItemCharges, APrizeThatCannotBeMadeLeavesTheTicketUnsettled) {
    const int t = laidTicket(c, kGoldTicket, {6, 1, 6, 2, 6, 6}, 5);
    ITEM_setInt(t, ITEMSET_VAR2, 5);
    ITEM_setMemo(t, "ABCDEFGHIJ");
    // Filled after the ticket exists, so the ticket keeps its entry and the prize finds none.
    const auto taken = fillItemTable();
    std::string out = maptest::captured([&] { use(c, kBag); });
    release(taken);
    EXPECT_NE(out.find("lottery prize"), std::string::npos) << out;
    EXPECT_EQ(at(kBag), t);
    EXPECT_TRUE(live(t));
    EXPECT_EQ(field(t, ITEMSET_VAR2), 5) << "the last symbol stays hidden";
    EXPECT_EQ(ITEM_getMemo(t), std::string("ABCDEFGHIJ"));
    // With room again the same scratch pays.
    use(c, kBag);
    // Rank 5 pays 19577 + 5 = 19582.
    EXPECT_EQ(field(at(kBag), ITEMSET_ID), 19582);
}

// One use opens all six symbols. A loser still stays for one more use, so the player can see the
// result, while a winner is exchanged for its prize at once. That second use also frees the slot
// for the winner.
TEST_F(ItemCharges, FastModeSettlesATicketInOneUse) {
    GameRules.lotterygoldfastmode = 1;
    const int loser = laidTicket(c, kGoldTicket, {1, 2, 3, 1, 2, 3}, 6);
    use(c, kBag);
    EXPECT_EQ(field(loser, ITEMSET_VAR2), 6);
    EXPECT_EQ(ITEM_getFirstName(loser), text(983));
    use(c, kBag);
    EXPECT_FALSE(live(loser));
    const int winner = laidTicket(c, kGoldTicket, {1, 2, 1, 3, 2, 1}, 0);
    clearSent();
    use(c, kBag);
    EXPECT_FALSE(live(winner));
    EXPECT_EQ(field(at(kBag), ITEMSET_ID), 19577);
    EXPECT_EQ(zdr(kFd).size(), 1u);
}

TEST_F(ItemCharges, BrokenTicketsAreNotScratched) {
    struct Case {
        std::vector<int> symbols;
        int scratched;
    };
    // Six symbols are required, each within the kind's range, and the scratch count has to lie
    // between 0 and 6. Symbol 5 would do for a gold ticket but not for the pet ticket used here.
    // The last two rows have a good layout and fail on the count alone.
    const Case cases[] = {
        {{}, 0},
        {{1, 2, 3}, 0},
        {{1, 2, 3, 4, 1, 9}, 0},
        {{1, 2, 3, 4, 5, 1}, 0},
        {{1, 2, 3, 4, 1, 2}, -1},
        {{1, 2, 3, 4, 1, 2}, 7},
    };
    for (const Case& k : cases) {
        const int t = laidTicket(c, kPetTicket, k.symbols, 6);
        ITEM_setInt(t, ITEMSET_VAR2, k.scratched);
        use(c, kBag);
        EXPECT_EQ(at(kBag), t);
        EXPECT_EQ(field(t, ITEMSET_VAR2), k.scratched);
        CHAR_unsetItem(__FILE__, __LINE__, c, kBag);
        ITEM_deleteItem(t, __FILE__, __LINE__);
    }
    ITEM_useLotteryGold(c, c, kBag, -1);  // an empty slot
    ITEM_useLotteryGold(c, c, -3, -1);
    ITEM_useLotteryGold(nullptr, c, kBag, -1);
    EXPECT_EQ(ITEM_initLotteryGold(nullptr), 1);
}

// ---- a seeded random sequence ------------------------------------------------------------------------

// Master keys, scratches, new tickets, stamps and incense in a random order, with the item table
// nearly full so that keys and prizes fail now and then: after every step each live item is in
// exactly one slot of its owner or held back by the test, and every slot holds -1 or a live item.
TEST_F(ItemCharges, ARandomSequenceKeepsEveryItemInOnePlace) {
    // The last rate belongs to rank 0, so its band grows from two rolls to 30000, and the pet band
    // likewise from eight. Prizes are then made often enough to meet a full table.
    GameRules.lotterygoldrate[5] = 30000;  // more winners
    GameRules.lotterypetrate[3] = 30000;
    std::mt19937 rng(2727);
    const int ids[] = {kMasterKey, kGoldTicket,         kPetTicket, kItemTicket,
                       kIncense,   kCashInverseIncense, kSword};
    for (int s = kBag; s < kBag + 10; ++s) give(s, ids[static_cast<size_t>(s - kBag) % 7]);
    // Takes what the starting items left, so the sequence begins with a full table.
    std::vector<int> held = fillItemTable();
    const auto check = [&](int step) {
        std::vector<int> seen;
        for (int s = 0; s < CHAR_ITEMSLOT_MAX; ++s) {
            const int item = at(s);
            if (item == -1) continue;
            ASSERT_TRUE(live(item)) << "step " << step << " slot " << s;
            ASSERT_EQ(ITEM_getCharPointer(item), c) << "step " << step;
            seen.push_back(item);
        }
        // Entries held by the test are used but in no slot, so they are added to the list. After
        // sorting, an item in two places shows as two equal neighbours, and an item that was lost
        // makes the used count larger than the list.
        seen.insert(seen.end(), held.begin(), held.end());
        std::sort(seen.begin(), seen.end());
        ASSERT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end())
            << "an item in two places, step " << step;
        ASSERT_EQ(static_cast<int>(seen.size()), ITEM_getUsedCount())
            << "an unreferenced item, step " << step;
    };
    for (int step = 0; step < 600; ++step) {
        const int action = static_cast<int>(rng() % 6);
        // Twelve slots are addressed while ten were filled, so empty ones are hit as well.
        const int slot = kBag + static_cast<int>(rng() % 12);
        GameRules.lotterygoldfastmode = GameRules.lotterypetfastmode = static_cast<int>(rng() % 2);
        if (action == 0 && !held.empty()) {  // free an entry or two
            // Opens room for a key or a prize. When nothing is held, action 0 goes on to the use
            // below, as action 2 does when its slot is taken.
            ITEM_releaseItemIndex(__FILE__, __LINE__, held.back());
            held.pop_back();
        } else if (action == 1) {  // take the free entries back
            const auto more = fillItemTable();
            held.insert(held.end(), more.begin(), more.end());
        } else if (action == 2 && at(slot) == -1) {
            const int item = ITEM_makeItem(ids[rng() % 7]);
            // Creation often fails here because the table is full; the slot then stays empty.
            if (item > 0) CHAR_setItemIndex(__FILE__, __LINE__, c, slot, item);
        } else if (action == 3) {
            ITEM_toggleHanko(c, slot);
        } else if (at(slot) != -1 && ITEM_getFunctionPointer(at(slot), ITEMSET_USEFUNC)) {
            QueuedRandom r;
            r.setFallback(static_cast<int>(rng() % 7));
            use(c, slot);
        }
        // An assertion inside the lambda leaves only the lambda, so the failure is passed on here
        // to stop at the first bad step.
        ASSERT_NO_FATAL_FAILURE(check(step));
    }
    release(held);
}

}  // namespace
