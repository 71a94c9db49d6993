// Merging by recipe, treatment, first aid and the trader's field commands against the real server on a
// copy of the sample installation, all on one server. Alice has the sample's smithing skill in skill
// slot 0 and its healing skill in slot 1 (both level 1), stamina, dexterity and intelligence 50, worn
// armour in her first bag slot, two pieces of wood and a stamp card. Bob is injured and short of hit
// points and stands in front of her to be healed. Carol smiths with a full bag.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_battle.h"
#include "support/e2e_craft.h"
#include "support/e2e_login.h"
#include "support/e2e_probe.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;
using e2e::Probed;
using testenv::gbk;

constexpr const char* kA = "alice";
constexpr const char* kB = "bob";
constexpr const char* kC = "carol";

constexpr int kSmithSkill = 200, kHealSkill = 70;
constexpr int kSmithSlot = 0, kHealSlot = 1;
constexpr int kMerge = 0;                 // the smithing skill's one technique
constexpr int kTreat = 0, kFirstAid = 1;  // the healing skill's techniques, in the file's order
constexpr int kOperation = 4;             // both skills' operation (3) plus 1
constexpr int kMergeCost = 20;            // a level-1 product at level 1: 20 x 1
constexpr int kHealCost = 10;             // the healing techniques' force points
constexpr int kAidAmount = 40, kMissingHp = 30;

constexpr int kNorth = 0;
constexpr int kHpBit = 1, kMaxHpBit = 2, kFpBit = 3, kMaxFpBit = 4, kGoldBit = 27;
constexpr int kAcceptsParty = 1 << 3;

// Item ids and images of the sample.
constexpr int kSword = 2102, kWood = 2104, kStampCard = 2210;
constexpr int kSwordImage = 24010, kOtherImage = 24001;
constexpr int kSwordRecipe = 3, kOtherRecipe = 2;  // smithing's sword; a recipe of another skill

// Bag slots (bag page 0, which the client names the same).
constexpr int kBagEnd = 28;
constexpr int kArmourSlot = 8, kWoodSlot = 9, kCardSlot = 10, kFirstFree = 11, kSecondCardSlot = 12;
constexpr int kCarolsThreeWood = 8, kCarolsTwoWood = 9;

constexpr int kStartGold = 4950, kGoldCap = 5000;
constexpr int kStartStamps = 3, kSecondCardStamps = 7;

// Fields of an item slot entry of "rU".
constexpr size_t kEntryName = 1, kEntryId = 10, kEntryCount = 12;

// The merge event tells the crafter what it was called with.
const std::string kEvents =
    "\nfunction U2Merged(chara, skill, level, item, additive)\n"
    "  NLG.SystemMessage(chara, 'merged: ' .. skill .. ' ' .. level .. ' ' .. additive)\n"
    "end\n"
    "NL.RegCallback('MergeItemEvent', 'U2Merged')\n";

e2e::StoredItem wood(int slot, int count) {
    return {.slot = slot,
            .id = kWood,
            .image = kOtherImage,
            .type = 26,
            .level = 1,
            .remain = count,
            .maxRemain = 10,
            .firstName = "木材",
            .trueName = "木材"};
}
e2e::StoredItem stampCard(int slot, int stamps) {
    return {.slot = slot,
            .id = kStampCard,
            .image = kOtherImage,
            .type = 48,
            .level = 1,
            .var2 = stamps,
            .firstName = "印章卡",
            .trueName = "印章卡"};
}

class U2CraftE2E : public e2e::ProbeTest {
  protected:
    std::vector<std::string> accounts() const override { return {kA, kB, kC}; }
    void configure() override {
        ASSERT_NO_FATAL_FAILURE(ProbeTest::configure());
        inst->setKey("dravo.cf", "anitcheatingflg", "0");
        addToScript(kEvents);
    }

    // Makes the account's character with the skills (id, level) and items; answers its number.
    int makeChar(const std::string& account, const std::vector<std::pair<int, int>>& skills,
                 const std::vector<e2e::StoredItem>& items, const std::string& set) {
        const int regNo = e2e::makeStoredChar(inst->port(), account);
        if (regNo < 0) return -1;
        e2e::exec("UPDATE tbl_character SET MainJob=1, JobAncestry=1, Power=50, Dex=50, Intelligence=50, " +
                  set + " WHERE CdKey='" + account + "'");
        e2e::putSkills(account, regNo, skills);
        for (const e2e::StoredItem& it : items) e2e::putItem(account, regNo, it);
        return regNo;
    }

    void leave(Probed& a) {
        e2e::leave(a.p.c);
        a.p.c.close();
        a.p = Player();
    }

    static int toldCount(const Player& p, size_t from, const std::string& gbkText) {
        int n = 0;
        for (size_t k = from; k < p.lines.size(); ++k)
            if (e2e::nameOf(p.lines[k]) == "Zd") {
                const auto f = fields(p.lines[k]);
                n += f.size() > 1 && f[1] == gbkText ? 1 : 0;
            }
        return n;
    }
    int setFp(Probed& a, int fp) {
        ask(a, "setfp " + std::to_string(fp));
        return fp;
    }
    int fillFp(Probed& a) {
        const auto max = e2e::lastStatus(a.p, 0, kMaxFpBit);
        EXPECT_TRUE(max) << "no maximum force points shown";
        return setFp(a, max.value_or(100));
    }
    // The injury alice is shown for place 1 of her target list (bob), -1 when no details came.
    static int injuryShown(Probed& a) {
        const size_t from = a.p.lines.size();
        a.p.c.sendLine(Line("mjCv").i(1));
        const auto details = a.p.findFrom(from, "nFV");
        if (!details) return -1;
        const auto f = fields(*details);
        const auto parts = e2e::split(f.size() > 1 ? f[1] : "", '|');
        return parts.size() > 2 && parts[0] == "bob_hero" ? e2e::leadingInt(parts[2]) : -1;
    }
    // Faces north, where bob stands, and asks for the healing skill's target list.
    void faceBob(Probed& a) {
        turn(a, kNorth);
        a.p.pump(300);
        const size_t from = a.p.lines.size();
        a.p.c.sendLine(Line("iET").i(kHealSlot));
        const auto list = a.p.findFrom(from, "ysVc");
        ASSERT_TRUE(list) << "no target list";
        const auto f = fields(*list);
        ASSERT_GT(f.size(), 1u);
        ASSERT_EQ(f[1], "bob_hero|0|");
    }
    int itemField(const std::string& account, int slot, const std::string& column) {
        return e2e::count("SELECT " + column + " FROM tbl_item WHERE CdKey='" + account +
                          "' AND IsPoolItem=0 AND ItemDataPlaceNumber=" + std::to_string(slot));
    }

    void merging(Probed& a);
    void mergingWithAFullBag(Probed& c);
    void alicesTrades(Probed& a);
    void treatment(Probed& a, Probed& b);
    void firstAid(Probed& a, Probed& b);
};

void U2CraftE2E::merging(Probed& a) {
    EXPECT_EQ(ask(a, "recipe_give " + std::to_string(kSwordRecipe)), "0");

    // Only the recipe field: nothing made, the force points spent.
    int fp = fillFp(a);
    size_t from = a.p.mark(100);
    auto r = e2e::useTech(a.p, kSmithSlot, kMerge, 0, std::to_string(kSwordRecipe));
    ASSERT_TRUE(r) << "no answer to merging";
    EXPECT_EQ(r->flag, 0);
    EXPECT_EQ(r->operation, kOperation);
    auto parts = e2e::split(r->text, '|');
    ASSERT_EQ(parts.size(), 9u) << r->text;
    EXPECT_EQ(parts[1], "0");  // the skill is of no job class
    EXPECT_EQ(parts[3] + parts[4] + parts[5] + parts[6], "0000");
    EXPECT_EQ(parts[7], "-1");
    EXPECT_EQ(parts[8], "");
    a.p.pump(300);
    EXPECT_EQ(e2e::lastStatus(a.p, from, kFpBit), fp - kMergeCost);

    // A recipe alice does not know: nothing made, nothing spent.
    fp = fillFp(a);
    from = a.p.mark(100);
    r = e2e::useTech(a.p, kSmithSlot, kMerge, 0,
                     std::to_string(kOtherRecipe) + "|" + std::to_string(kWoodSlot));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->flag, 0);
    EXPECT_EQ(e2e::split(r->text, '|').size(), 9u) << r->text;
    a.p.pump(300);
    EXPECT_EQ(e2e::lastStatus(a.p, from, kFpBit).value_or(fp), fp);
    EXPECT_TRUE(e2e::lastEntry(a.p, from, kWoodSlot).empty()) << "the wood was touched";

    // The sword: judged, into the first empty bag slot; the wood is used up.
    fp = fillFp(a);
    from = a.p.mark(100);
    r = e2e::useTech(a.p, kSmithSlot, kMerge, 0,
                     std::to_string(kSwordRecipe) + "|" + std::to_string(kWoodSlot));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->flag, 1) << r->text;
    EXPECT_EQ(r->operation, kOperation);
    parts = e2e::split(r->text, '|');
    ASSERT_EQ(parts.size(), 10u) << r->text;
    EXPECT_GE(e2e::leadingInt(parts[0]), 0) << r->text;
    EXPECT_EQ(parts[3] + parts[4] + parts[5] + parts[6], "0000");  // level 1 never injures
    EXPECT_EQ(parts[7], std::to_string(kSwordImage));
    EXPECT_EQ(parts[8] + "|" + parts[9], gbk("木材") + "2|");
    a.p.pump(300);
    EXPECT_EQ(e2e::lastStatus(a.p, from, kFpBit), fp - kMergeCost);
    const auto sword = e2e::lastEntry(a.p, from, kFirstFree);
    ASSERT_GT(sword.size(), kEntryCount) << "the sword's slot was not sent";
    EXPECT_EQ(sword[kEntryId], std::to_string(kSword));
    EXPECT_EQ(sword[kEntryName], gbk("镶嵌剑"));  // the true name: judged
    const auto woodLeft = e2e::lastEntry(a.p, from, kWoodSlot);
    ASSERT_FALSE(woodLeft.empty()) << "the wood's slot was not sent";
    EXPECT_TRUE(woodLeft.size() <= kEntryId || woodLeft[kEntryId] != std::to_string(kWood))
        << "the wood is still there: " << woodLeft[kEntryId] << " x" << woodLeft[kEntryCount];
    EXPECT_TRUE(a.p.toldFrom(from, "merged: " + std::to_string(kSmithSkill) + " 1 -1"));
    EXPECT_TRUE(logHas("item.log", "MargeDelete")) << testenv::readFile(inst->file("log/item.log"));
    EXPECT_TRUE(logHas("item.log", "MargeCreate")) << testenv::readFile(inst->file("log/item.log"));
}

void U2CraftE2E::mergingWithAFullBag(Probed& c) {
    EXPECT_EQ(ask(c, "recipe_give " + std::to_string(kSwordRecipe)), "0");
    // Three pieces for a recipe of two: the stack stays, so the sword has no place.
    int fp = fillFp(c);
    size_t from = c.p.mark(100);
    auto r = e2e::useTech(c.p, kSmithSlot, kMerge, 0,
                          std::to_string(kSwordRecipe) + "|" + std::to_string(kCarolsThreeWood));
    ASSERT_TRUE(r) << "no answer to merging";
    EXPECT_EQ(r->flag, 0);
    EXPECT_EQ(r->operation, kOperation);
    EXPECT_EQ(r->text, "0|0|0|0|0|0|0|-1|");
    EXPECT_EQ(toldCount(c.p, from, gbk("持有复数个道具。")), 1);
    c.p.pump(300);
    EXPECT_EQ(e2e::lastStatus(c.p, from, kFpBit).value_or(fp), fp);

    // Two pieces: the sword takes their slot.
    from = c.p.mark(100);
    r = e2e::useTech(c.p, kSmithSlot, kMerge, 0,
                     std::to_string(kSwordRecipe) + "|" + std::to_string(kCarolsTwoWood));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->flag, 1) << r->text;
    c.p.pump(300);
    const auto sword = e2e::lastEntry(c.p, from, kCarolsTwoWood);
    ASSERT_GT(sword.size(), kEntryId) << "the sword did not take the wood's slot";
    EXPECT_EQ(sword[kEntryId], std::to_string(kSword));
    EXPECT_EQ(e2e::lastStatus(c.p, from, kFpBit), fp - kMergeCost);
}

void U2CraftE2E::alicesTrades(Probed& a) {
    // Durability 45 mended by 10, but to 50 at most; the slot is sent again.
    size_t from = a.p.mark(100);
    ASSERT_NO_FATAL_FAILURE(trade(a, "mend"));
    const auto entry = e2e::lastEntry(a.p, from, kArmourSlot);
    ASSERT_GT(entry.size(), kEntryId) << "the armour's slot was not sent";
    std::string whole;
    for (const std::string& f : entry) whole += f + "|";
    EXPECT_NE(whole.find("0050/0100"), std::string::npos) << whole;
    EXPECT_EQ(e2e::npcTalks(a.p, from, gbk("欢迎下次再来。")), 1);

    // An operator the item command does not take.
    const size_t out = server->output().size();
    ASSERT_NO_FATAL_FAILURE(trade(a, "badop"));
    EXPECT_TRUE(server->waitFor("setitem命令操作符错误", 5));
    EXPECT_NE(server->output().find("setitem命令操作符错误", out), std::string::npos);

    // 4,950 gold and 100 more, but 5,000 at most; again: still 5,000.
    for (int round = 0; round < 2; ++round) {
        from = a.p.mark(100);
        ASSERT_NO_FATAL_FAILURE(trade(a, "goldcap"));
        const auto gold = e2e::lastStatus(a.p, from, kGoldBit);
        if (round == 0) {
            EXPECT_TRUE(gold) << "the gold was not sent";
        }
        EXPECT_EQ(gold.value_or(kGoldCap), kGoldCap) << round;
    }

    // No pet in the first pet slot.
    from = a.p.mark(100);
    ASSERT_NO_FATAL_FAILURE(trade(a, "petlevel"));
    EXPECT_TRUE(a.p.toldFrom(from, gbk("请先将宠物放置在宠物栏第一行!")));

    // Two stamps on the card (read from the save at the end).
    ASSERT_NO_FATAL_FAILURE(trade(a, "stamp"));
}

void U2CraftE2E::treatment(Probed& a, Probed& b) {
    ASSERT_NO_FATAL_FAILURE(open(a));
    const int fp = fillFp(a);
    ASSERT_NO_FATAL_FAILURE(faceBob(a));
    EXPECT_EQ(injuryShown(a), 20);
    ASSERT_NO_FATAL_FAILURE(faceBob(a));
    size_t fromA = a.p.mark(100);
    size_t fromB = b.p.mark(100);
    auto r = e2e::useTech(a.p, kHealSlot, kTreat, 1, "");
    ASSERT_TRUE(r) << "no answer to the treatment";
    EXPECT_EQ(r->flag, 1) << r->text;
    EXPECT_EQ(r->operation, kOperation);
    auto parts = e2e::split(r->text, '|');
    ASSERT_EQ(parts.size(), 7u) << r->text;
    EXPECT_GE(e2e::leadingInt(parts[0]), 0);
    EXPECT_EQ(parts[1], "0");
    EXPECT_EQ(parts[3] + parts[4] + parts[5], "000");
    EXPECT_EQ(parts[6], "4");  // healed
    EXPECT_TRUE(b.p.toldFrom(fromB, gbk("接受alice_hero的治疗，并回复了健康。")));
    a.p.pump(300);
    EXPECT_EQ(e2e::lastStatus(a.p, fromA, kFpBit), fp - kHealCost);
    EXPECT_EQ(injuryShown(a), 0);

    // Nothing left to treat: a failure reply, nothing spent.
    ASSERT_NO_FATAL_FAILURE(faceBob(a));
    fromA = a.p.mark(100);
    r = e2e::useTech(a.p, kHealSlot, kTreat, 1, "");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->flag, 0);
    EXPECT_EQ(r->text, "0|0|0|0|0|0|0");
    a.p.pump(300);
    EXPECT_EQ(e2e::lastStatus(a.p, fromA, kFpBit).value_or(fp - kHealCost), fp - kHealCost);
}

void U2CraftE2E::firstAid(Probed& a, Probed& b) {
    // Short of force points.
    ASSERT_NO_FATAL_FAILURE(open(a));
    setFp(a, kHealCost - 1);
    ASSERT_NO_FATAL_FAILURE(faceBob(a));
    size_t fromA = a.p.mark(100);
    size_t fromB = b.p.mark(100);
    auto r = e2e::useTech(a.p, kHealSlot, kFirstAid, 1, "");
    ASSERT_TRUE(r) << "no answer to first aid";
    EXPECT_EQ(r->flag, 0);
    EXPECT_EQ(r->text, "0|0|0|0|0|0|0");
    EXPECT_EQ(toldCount(a.p, fromA, gbk("魔力不够。")), 1);
    b.p.pump(300);
    EXPECT_FALSE(e2e::lastStatus(b.p, fromB, kHpBit)) << "bob's hit points changed";

    // Bob misses 30 of the 40 first aid gives.
    ASSERT_NO_FATAL_FAILURE(open(a));
    const int fp = fillFp(a);
    ASSERT_NO_FATAL_FAILURE(faceBob(a));
    const int maxHp = e2e::lastStatus(b.p, 0, kMaxHpBit).value_or(-1);
    ASSERT_GT(maxHp, kMissingHp);
    ASSERT_EQ(e2e::lastStatus(b.p, 0, kHpBit), maxHp - kMissingHp);
    fromA = a.p.mark(100);
    fromB = b.p.mark(100);
    r = e2e::useTech(a.p, kHealSlot, kFirstAid, 1, "");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->flag, 1) << r->text;
    EXPECT_EQ(r->operation, kOperation);
    const auto parts = e2e::split(r->text, '|');
    ASSERT_EQ(parts.size(), 7u) << r->text;
    EXPECT_EQ(parts[6], std::to_string(kMissingHp));
    static_assert(kAidAmount > kMissingHp, "first aid must give more than bob misses");
    EXPECT_TRUE(b.p.toldFrom(fromB, gbk("接受alice_hero的急救，回复了30点的生命力。")));
    b.p.pump(300);
    EXPECT_EQ(e2e::lastStatus(b.p, fromB, kHpBit), maxHp);
    a.p.pump(300);
    EXPECT_EQ(e2e::lastStatus(a.p, fromA, kFpBit), fp - kHealCost);

    // Full hit points: a failure reply.
    r = e2e::useTech(a.p, kHealSlot, kFirstAid, 1, "");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->flag, 0);
    EXPECT_EQ(r->text, "0|0|0|0|0|0|0");
}

TEST_F(U2CraftE2E, MergingTreatmentFirstAidAndTheTradersFieldCommands) {
    ASSERT_GE(makeChar(kA, {{kSmithSkill, 1}, {kHealSkill, 1}},
                       {e2e::ironArmour(kArmourSlot, 45), wood(kWoodSlot, 2),
                        stampCard(kCardSlot, kStartStamps), stampCard(kSecondCardSlot, kSecondCardStamps)},
                       "Gold=" + std::to_string(kStartGold)),
              0);
    ASSERT_GE(makeChar(kB, {}, {}, "Injury=20, DataFlg1=" + std::to_string(kAcceptsParty)), 0);
    std::vector<e2e::StoredItem> carols = {wood(kCarolsThreeWood, 3), wood(kCarolsTwoWood, 2)};
    for (int s = kCarolsTwoWood + 1; s < kBagEnd; ++s) carols.push_back(e2e::ironArmour(s, 100));
    const int carolReg = makeChar(kC, {{kSmithSkill, 1}}, carols, "Gold=0");
    ASSERT_GE(carolReg, 0);

    // Bob's maximum hit points, then his stored hit points 30 below it.
    Probed a, b, c;
    ASSERT_NO_FATAL_FAILURE(come(b, kB));
    const int bobMaxHp = e2e::lastStatus(b.p, 0, kMaxHpBit).value_or(-1);
    ASSERT_GT(bobMaxHp, kMissingHp);
    leave(b);
    e2e::exec("UPDATE tbl_character SET Hp=" + std::to_string(bobMaxHp - kMissingHp) + " WHERE CdKey='bob'");

    ASSERT_NO_FATAL_FAILURE(come(a, kA));
    {
        SCOPED_TRACE("merging");
        merging(a);
    }
    {
        SCOPED_TRACE("merging with a full bag");
        ASSERT_NO_FATAL_FAILURE(come(c, kC));
        mergingWithAFullBag(c);
        leave(c);
    }
    {
        SCOPED_TRACE("alice's trades");
        alicesTrades(a);
    }
    ASSERT_NO_FATAL_FAILURE(come(b, kB));
    {
        SCOPED_TRACE("bob's trade");
        // Nothing in his first bag slot: the block stops before its closing words.
        const size_t from = b.p.mark(100);
        ASSERT_NO_FATAL_FAILURE(trade(b, "mend"));
        EXPECT_TRUE(b.p.toldFrom(from, gbk("请先将道具放置在道具栏第一格!")));
        EXPECT_EQ(e2e::npcTalks(b.p, from, gbk("欢迎下次再来。")), 0);
    }
    // Bob steps north, in front of alice.
    b.p.c.sendLine(Line("zA").i(b.x).i(b.y).s("a").i(b.seq));
    b.y -= 1;
    b.p.pump(800);
    {
        SCOPED_TRACE("treatment");
        treatment(a, b);
    }
    {
        SCOPED_TRACE("first aid");
        firstAid(a, b);
    }
    leave(a);
    leave(b);

    EXPECT_EQ(itemField(kA, kFirstFree, "Id"), kSword);
    EXPECT_EQ(itemField(kA, kFirstFree, "LeakLevel"), 1);
    EXPECT_EQ(itemField(kA, kFirstFree, "MergeFlg"), 1);
    EXPECT_EQ(e2e::count("SELECT COUNT(*) FROM tbl_item WHERE CdKey='alice' AND IsPoolItem=0 AND "
                         "ItemDataPlaceNumber=" +
                         std::to_string(kWoodSlot)),
              0);
    EXPECT_EQ(itemField(kA, kArmourSlot, "Durability"), 50);
    EXPECT_EQ(itemField(kA, kCardSlot, "Var2"), kStartStamps + 2);
    EXPECT_EQ(itemField(kA, kSecondCardSlot, "Var2"), kSecondCardStamps);
    EXPECT_EQ(e2e::count("SELECT Gold FROM tbl_character WHERE CdKey='alice'"), kGoldCap);
    EXPECT_EQ(e2e::count("SELECT Injury FROM tbl_character WHERE CdKey='bob'"), 0);
    EXPECT_EQ(itemField(kC, kCarolsTwoWood, "Id"), kSword);
    EXPECT_EQ(itemField(kC, kCarolsThreeWood, "Remain"), 3);
}

}  // namespace
