// Judging, marking and repairing an item of the bag, and the crafting speed check they ask: the main
// paths with their replies, every refusal (with its message, spending nothing), the chance at its
// edge, the script events overruling the roll, repairing with and without a helping pet, injury.

#include <gtest/gtest.h>

#include "char/char_fever.h"
#include "core/server.h"
#include "net/connect.h"
#include "skill/tech.h"
#include "support/queued_random.h"
#include "test_craft_fixture.h"

namespace {

using crafttest::CraftFixture;
using crafttest::kFd;
using crafttest::Reply;

// The tests put their item in this slot; the slot after it stays empty, which the empty slot
// refusal relies on.
constexpr int kBag = 8;
constexpr int kOp = crafttest::kOperation + 1;
// Seven zero fields, the text of a refusal. A successful marking sends the same text, so there the
// flag alone tells the two apart.
const std::string kZeros = "0|0|0|0|0|0|0";

// One reply of the flag and text.
std::vector<Reply> one(int flag, const std::string& text) {
    return {Reply{flag, kOp, text}};
}

// Wraps the three actions with skill slot 0. The tests count from the fixture's 20 force points,
// so a cost reads as the difference: a judging that leaves 17 cost 3.
class Judge : public CraftFixture {
  protected:
    // Each use recomputes the parameters, which set the slot's work values anew: the tests set the
    // second one before each use.
    int judge(int slot = kBag) {
        setWork2(90);
        return TECH_JudgeItem(c, 0, crafttest::kJudgePlace, slot, 0, "");
    }
    // Judging and repairing pass an empty text; here the last argument is the engraving, and an
    // empty one asks for its removal.
    int mark(const char* text, int slot = kBag) {
        return TECH_MarkItem(c, 0, crafttest::kMarkPlace, slot, 0, text);
    }
    int repair(int place, int slot = kBag) {
        setWork2(90);
        return TECH_RepairItem(c, 0, place, slot, 0, "");
    }
    // An armour item (type 8) at `durability` of `max`.
    int armour(int durability, int max, int level = 3) {
        // No leak level is passed, so bagItem's default stands. The repairs rely on it counting as
        // judged, since an item of leak level 0 is refused with message 771.
        const int item = bagItem(kBag, 200, 8, level);
        ITEM_setInt(item, ITEMSET_DURABILITY, durability);
        ITEM_setInt(item, ITEMSET_MAXDURABILITY, max);
        return item;
    }
    std::vector<std::string> texts(std::initializer_list<int> ids) {
        std::vector<std::string> out;
        for (int id : ids) out.push_back(text(id));
        return out;
    }
};

// The item's level equals the skill level 3, which gives a chance of 5000. The roll must be below
// it, so 5000 fails and 4999 succeeds. The failure leaves the item unjudged, so the same item can
// be tried again; each try costs the item's level, 20 to 17 to 14.
TEST_F(Judge, TheChanceAtLevelThreeIsOneInTwo) {
    const int item = bagItem(kBag, 100, 1, 3, 0);
    QueuedRandom q;
    q.push(5000);  // the chance is 5000: a roll of 5000 fails
    EXPECT_EQ(judge(), 1);
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_LEAKLEVEL), 0);
    EXPECT_EQ(c->data[CHAR_FP], 17) << "a failed roll still costs the level";
    EXPECT_EQ(replies(), one(0, "0|1|0|0|0|0|0")) << "the failure's fame value";
    clearSent();
    q.push(4999);
    EXPECT_EQ(judge(), 1);
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_LEAKLEVEL), 1);
    EXPECT_EQ(c->data[CHAR_FP], 14);
    ASSERT_EQ(replies().size(), 1u);
    EXPECT_EQ(replies()[0].flag, 1);
    EXPECT_EQ(replies()[0].text.substr(replies()[0].text.size() - 8), "|0|0|0|0") << replies()[0];
    EXPECT_EQ(q.left(), 0u) << "judging never rolls for injury";
}

// A level 4 item is one above the skill level: even a roll of 1, which would pass a chance of
// 5000, fails. The cost follows the item and not the skill: 20 - 4 leaves 16.
TEST_F(Judge, BelowTheItemLevelTheRollAlwaysFails) {
    const int item = bagItem(kBag, 100, 1, 4, 0);
    QueuedRandom q;
    q.push(1);
    EXPECT_EQ(judge(), 1);
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_LEAKLEVEL), 0);
    EXPECT_EQ(c->data[CHAR_FP], 16);
}

TEST_F(Judge, TheScriptEventOverrulesTheRollBothWays) {
    const int item = bagItem(kBag, 100, 1, 3, 0);
    ASSERT_EQ(exec("function judgeYes(c, s, u, i, ch, r) seen = {s, u, ch, r}; return 1 end\n"
                   "function judgeNo() return 0 end"),
              "");
    // The event gets the chance and the roll's outcome, and its return value decides instead: 1
    // makes a success, 0 a failure. The recorded arguments end in 5000,0, the chance and the
    // failed roll.
    NPC_Lua_RegisterEvent("JudgeItemEvent", "judgeYes");
    QueuedRandom q;
    q.push(10000);
    EXPECT_EQ(judge(), 1);
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_LEAKLEVEL), 1) << "a failed roll made a success";
    EXPECT_EQ(eval("table.concat(seen, ',')"), "300,3,5000,0");

    // A judged item would be refused with message 767, so the leak level goes back to 0 for the
    // second half.
    ITEM_setInt(item, ITEMSET_LEAKLEVEL, 0);
    NPC_Lua_RegisterEvent("JudgeItemEvent", "judgeNo");
    q.push(1);
    EXPECT_EQ(judge(), 1);
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_LEAKLEVEL), 0) << "a successful roll made a failure";
}

TEST_F(Judge, RefusalsSendTheirMessageAndSpendNothing) {
    // Each row breaks one rule and keeps the others, so the message shows which check refused.
    // With 2 points the level 3 item is one point short.
    const struct {
        const char* what;
        int leak, fp, rebirth, battle;
        int message;  // 0: no message
    } cases[] = {
        {"judged already", 1, 20, 0, 0, 767},
        {"too few FP", 0, 2, 0, 0, 775},
        {"rebirth without fever time", 0, 20, 1, 0, 779},
        {"in battle", 0, 20, 0, 1, 0},
    };
    for (const auto& k : cases) {
        const int item = bagItem(kBag, 100, 1, 3, k.leak);
        c->data[CHAR_FP] = k.fp;
        c->data[CHAR_REBIRTHSKILL] = k.rebirth;
        c->data[CHAR_BATTLEMODE] = k.battle;
        clearSent();
        EXPECT_EQ(judge(), 0) << k.what;
        EXPECT_EQ(c->data[CHAR_FP], k.fp) << k.what;
        EXPECT_EQ(ITEM_getInt(item, ITEMSET_LEAKLEVEL), k.leak);
        EXPECT_EQ(messages(), k.message ? texts({k.message}) : std::vector<std::string>{}) << k.what;
        EXPECT_EQ(replies(), one(0, kZeros)) << k.what;
        // The slot is emptied by hand along with the item, so the next row does not start with the
        // index of a deleted one.
        ITEM_deleteItem(item, __FILE__, __LINE__);
        CHAR_setItemIndex(__FILE__, __LINE__, c, kBag, -1);
    }
    c->data[CHAR_REBIRTHSKILL] = 0;
    c->data[CHAR_BATTLEMODE] = 0;
    clearSent();
    EXPECT_EQ(judge(kBag + 1), 0) << "an empty slot";
    EXPECT_EQ(replies(), one(0, kZeros));
    clearSent();
    // Without a known skill the handler ends with no answer at all, unlike the other refusals
    // here, which send the zero reply.
    worldtest::setSkillSlot(c, 0, 999, 3, 0, {crafttest::kJudge});
    EXPECT_EQ(judge(), 0) << "an unknown skill";
    EXPECT_TRUE(replies().empty()) << "gets no reply";
}

TEST_F(Judge, MarkingEngravesAndRemoves) {
    const int item = bagItem(kBag, 100, 1);
    EXPECT_EQ(mark("abc"), 1);
    EXPECT_STREQ(ITEM_getMemo(item), "abc");
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_OTHERFLG) & 3, ITEM_OTHERFLG_INCUSE_BIT);
    EXPECT_STREQ(ITEM_getChar(item, ITEMSET_RENAMECDKEY), "acc_hero");
    EXPECT_EQ(c->data[CHAR_FP], 10);
    EXPECT_EQ(replies(), one(1, kZeros));
    EXPECT_EQ(mark(""), 1) << "one's own engraving is removed";
    EXPECT_STREQ(ITEM_getMemo(item), "");
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_OTHERFLG) & 3, 0);
    EXPECT_STREQ(ITEM_getChar(item, ITEMSET_RENAMECDKEY), "");

    // Another account's engraving stands while it has a memo.
    ITEM_setMemo(item, "mine");
    // Ownership is the account key kept beside the memo. While "mine" stands, the foreign key
    // refuses with 768; once the memo is empty, the key alone no longer protects the engraving.
    ITEM_setRenameKey(item, "acc_other");
    ITEM_setInt(item, ITEMSET_OTHERFLG, ITEM_OTHERFLG_INCUSE_BIT);
    c->data[CHAR_FP] = 20;
    clearSent();
    EXPECT_EQ(mark("abc"), 0);
    EXPECT_EQ(messages(), texts({768}));
    EXPECT_EQ(c->data[CHAR_FP], 20);
    ITEM_setMemo(item, "");
    EXPECT_EQ(mark(""), 1) << "an engraving without a memo may be removed";

    // In turn an unjudged item, one that stacks to 5, and 9 points against a cost of 10.
    const struct {
        int leak, maxRemain, fp, message;
    } refusals[] = {{0, 1, 20, 769}, {1, 5, 20, 770}, {1, 1, 9, 775}};
    for (const auto& k : refusals) {
        ITEM_setInt(item, ITEMSET_LEAKLEVEL, k.leak);
        ITEM_setInt(item, ITEMSET_MAXREMAIN, k.maxRemain);
        c->data[CHAR_FP] = k.fp;
        clearSent();
        EXPECT_EQ(mark("abc"), 0) << k.message;
        EXPECT_EQ(messages(), texts({k.message}));
        EXPECT_EQ(c->data[CHAR_FP], k.fp);
        EXPECT_STREQ(ITEM_getMemo(item), "");
    }
}

TEST_F(Judge, RepairingRestoresHalfTheDamageOrMoreWithAPet) {
    // The damage is 100 - 40 = 60. Half of it comes back, 40 + 30 = 70, and the maximum sinks to
    // the same value, so a repaired item is whole again but with less to lose.
    const int item = armour(40, 100);
    QueuedRandom q;
    q.push(1).push(100);  // success; no injury
    EXPECT_EQ(repair(crafttest::kRepairArmourPlace), 1);
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_DURABILITY), 70);
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_MAXDURABILITY), 70);
    EXPECT_EQ(c->data[CHAR_FP], 17);
    ASSERT_EQ(replies().size(), 1u);
    EXPECT_EQ(replies()[0].flag, 1);

    // With the pet-help form and a pet that may help with a level-3 work.
    ITEM_setInt(item, ITEMSET_DURABILITY, 40);
    // With the pet 36 of the 60 points come back, six tenths instead of half, so both values end
    // at 76.
    ITEM_setInt(item, ITEMSET_MAXDURABILITY, 100);
    crystal(9413);
    Chara* pet = helper(20, 10);
    CHAR_getPlayerExt(c)->petHelp = 1;
    q.push(1).push(5).push(100);  // success; the crystal does not wear; no injury
    EXPECT_EQ(repair(crafttest::kRepairArmourPlace), 1);
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_DURABILITY), 76);
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_MAXDURABILITY), 76);
    EXPECT_EQ(pet->data[CHAR_FP], 8) << "the pet pays its share";
    EXPECT_EQ(q.left(), 0u);
}

TEST_F(Judge, RepairRefusalsSpendNothing) {
    // The accessory and the item without an equipment place are refused even under the option for
    // all types, while types 1 and 8 fail when the option is meant for the other one.
    const struct {
        const char* what;
        int type, leak, durability, place, message;
    } cases[] = {
        {"unjudged", 8, 0, 40, crafttest::kRepairArmourPlace, 771},
        {"an accessory", 15, 1, 40, crafttest::kRepairAllPlace, 772},
        {"no equipment place", 30, 1, 40, crafttest::kRepairAllPlace, 772},
        {"a weapon with the armour option", 1, 1, 40, crafttest::kRepairArmourPlace, 773},
        {"armour with the weapon option", 8, 1, 40, crafttest::kRepairWeaponsPlace, 773},
        {"undamaged", 8, 1, 100, crafttest::kRepairArmourPlace, 774},
    };
    for (const auto& k : cases) {
        const int item = bagItem(kBag, 200, k.type, 3, k.leak);
        ITEM_setInt(item, ITEMSET_DURABILITY, k.durability);
        ITEM_setInt(item, ITEMSET_MAXDURABILITY, 100);
        clearSent();
        EXPECT_EQ(repair(k.place), 0) << k.what;
        EXPECT_EQ(messages(), texts({k.message})) << k.what;
        EXPECT_EQ(replies(), one(0, kZeros));
        EXPECT_EQ(c->data[CHAR_FP], 20);
        EXPECT_EQ(ITEM_getInt(item, ITEMSET_DURABILITY), k.durability);
        ITEM_deleteItem(item, __FILE__, __LINE__);
        CHAR_setItemIndex(__FILE__, __LINE__, c, kBag, -1);
    }
    // Other option values allow every type.
    const int sword = bagItem(kBag, 200, 1);
    ITEM_setInt(sword, ITEMSET_DURABILITY, 40);
    ITEM_setInt(sword, ITEMSET_MAXDURABILITY, 100);
    QueuedRandom q;
    q.push(1).push(100);
    EXPECT_EQ(repair(crafttest::kRepairAllPlace), 1);
    EXPECT_EQ(ITEM_getInt(sword, ITEMSET_DURABILITY), 70);
}

TEST_F(Judge, RepairingInjuresBySkillLevel) {
    // At level 11 an injury roll of 4 hits and 5 misses; a hit adds 1 after a success and 5 after
    // a failure. At level 1 even a roll of 1 does no harm.
    const struct {
        int level, injuryRoll;
        bool success, injured;
        int injury;
    } cases[] = {
        {11, 4, true, true, 1}, {11, 5, true, false, 0}, {11, 1, false, true, 5},
        {1, 1, true, false, 0}, {1, 1, false, false, 0},
    };
    for (const auto& k : cases) {
        const int item = armour(40, 100, k.level);  // u = L: the chance is 5000
        worldtest::setSkillSlot(c, 0, crafttest::kCraft, k.level, 0,
                                {crafttest::kJudge, crafttest::kMark, crafttest::kRepairArmour});
        c->data[CHAR_INJURY] = 0;
        c->data[CHAR_FP] = 20;
        clearSent();
        QueuedRandom q;
        q.push(k.success ? 1 : 10000).push(k.injuryRoll);
        EXPECT_EQ(repair(crafttest::kRepairArmourPlace), 1);
        EXPECT_EQ(q.left(), 0u) << "the injury roll is made at every level";
        EXPECT_EQ(c->data[CHAR_INJURY], k.injury) << k.level << " " << k.injuryRoll;
        ASSERT_EQ(replies().size(), 1u);
        EXPECT_EQ(replies()[0].text.back(), k.injured ? '1' : '0') << replies()[0];
        ITEM_deleteItem(item, __FILE__, __LINE__);
        CHAR_setItemIndex(__FILE__, __LINE__, c, kBag, -1);
    }
}

// ---- the crafting speed check ------------------------------------------------------------------------

TEST_F(Judge, TheSpeedCheckBlocksActionsSoonerThanAnnounced) {
    // Four seconds are too few even for an announced 3, while 6 seconds pass for 3 and also for 8.
    // An announced 10 blocks after 6, and with nothing announced even 60 seconds do not help.
    const struct {
        int announced, after;
        int blocked;
    } cases[] = {{3, 4, 1}, {8, 6, 0}, {3, 6, 0}, {10, 6, 1}, {0, 60, 1}};
    GameRules.highspeedblock = 0;
    for (const auto& k : cases) {
        Connect& conn = ConnectTable[kFd];
        conn.closed = 0;
        conn.errorCount = 0;
        conn.clientValue = k.announced;
        conn.clientValueTime = NowTime;
        // The clock only moves forward; each row stamps its announcement anew, so the waits do not
        // add up.
        NowTime.sec += k.after;
        EXPECT_EQ(TECH_checkActionSpeed(c), k.blocked) << k.announced << " then " << k.after;
        EXPECT_EQ(static_cast<int>(conn.closed), k.blocked);
        EXPECT_EQ(static_cast<int>(conn.errorCount), k.blocked);
        if (k.blocked) {
            // A block uses up the announcement, and a value of 0 blocks in its turn, so the next
            // action needs a new one.
            EXPECT_EQ(conn.clientValue, 0);
        }
    }
    CHAR_getPlayerExt(c)->dummy = 1;
    // This is the state that blocked the last row; the dummy mark alone lets it pass.
    ConnectTable[kFd].clientValue = 0;
    EXPECT_EQ(TECH_checkActionSpeed(c), 0) << "a script dummy is never checked";
}

TEST_F(Judge, ATooFastJudgingIsAbandonedAndTheAccountDisabled) {
    GameRules.anitcheatingflg = 1;
    GameRules.highspeedblock = 1;
    const int item = bagItem(kBag, 100, 1, 3, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(judge(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Player(hero) over speed,block! "), std::string::npos) << out;
    EXPECT_EQ(static_cast<int>(ConnectTable[kFd].closed), 1);
    // The blocked judging ends like any other refusal with a reply: no points taken, the item
    // still unjudged, seven zeros sent.
    EXPECT_EQ(c->data[CHAR_FP], 20);
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_LEAKLEVEL), 0);
    EXPECT_EQ(replies(), one(0, kZeros));

    // In time: 6 seconds after an announcement of 8.
    ConnectTable[kFd].closed = 0;
    ConnectTable[kFd].clientValue = 8;
    ConnectTable[kFd].clientValueTime = NowTime;
    NowTime.sec += 6;
    QueuedRandom q;
    q.push(1);
    EXPECT_EQ(judge(), 1);
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_LEAKLEVEL), 1);
}

}  // namespace
