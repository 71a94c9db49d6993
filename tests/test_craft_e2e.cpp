// Crafting, gathering, the trader and the script modules of techniques, skills, recipes and dummies
// against the real server on a copy of the sample installation. Alice has the sample's crafting skill
// at level 3 in skill slot 0 and its lumbering skill at level 1 in slot 1, stamina, dexterity and
// intelligence 50, and a bag set up through the database: an unjudged sword, damaged armour, a sword
// that takes jewels, a stack of gems, armour engraved by another account and a stack of potions. She
// judges, marks, repairs, sets a jewel, tries a metamorphosis on bob, gathers wood on the login point
// and off it, and trades with the trader south of the login point; the probe west of it answers for
// the script modules and places and removes a dummy that bob sees. Bob's bag has one free slot.
//
// One server runs the crafting without the action-speed rule; a second one with it checks the
// announcement ("IPy") before judging and the three seconds between two gatherings. Time that must pass
// passes on the server's clock (the game master's "adjusttime"), not in sleeps.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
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
constexpr const char* kGmPassword = "craftGm7";

constexpr int kCraftSkill = 60, kLumberSkill = 61;
constexpr int kCraftSlot = 0, kLumberSlot = 1;
// Technique slots of the crafting skill, in the order of the technique file.
constexpr int kJudge = 0, kMark = 1, kRepair = 2, kAppend = 3, kMorph = 4;
constexpr int kLumb = 0;
constexpr int kOperation = 4;  // the skills' crafting operation (3) plus 1

constexpr int kFpBit = 3, kMaxFpBit = 4, kGoldBit = 27;
constexpr int kStartGold = 200;

// Item ids of the sample.
constexpr int kRustySword = 2100, kJewelSword = 2102, kGem = 2103, kWood = 2104;
constexpr int kPotion = 12;
constexpr int kWoodImage = 24030, kJewelSwordImage = 24010, kOtherImage = 24001;

// Alice's bag (item slots of bag page 0, which the client names the same).
constexpr int kUnjudgedSlot = 8, kArmourSlot = 9, kJewelSwordSlot = 10, kGemSlot = 11, kEngravedSlot = 12,
              kPotionSlot = 13;
constexpr int kBagFirst = 8, kBagEnd = 28;  // bag slots 8-27 (no extra pages)
constexpr int kBobPotionSlot = 8, kBobFreeSlot = 27;

// Fields of an item slot entry of "rU".
constexpr size_t kEntryName = 1, kEntryColour = 2, kEntryId = 10, kEntryCount = 12, kEntryMemo = 13;

// Script events: judging and repairing always succeed; gathering keeps what the area gave, and off every
// area it gives wood.
const std::string kEvents =
    "\nfunction CraftJudge(chara, skill, level, item, chance, rolled) return 1 end\n"
    "function CraftRepair(chara, skill, level, item, chance, rolled) return 1 end\n"
    "function CraftGather(chara, skill, level, item)\n"
    "  if item < 0 then return " +
    std::to_string(kWood) +
    " end\n"
    "  return item\n"
    "end\n"
    "NL.RegCallback('JudgeItemEvent', 'CraftJudge')\n"
    "NL.RegCallback('RepairItemEvent', 'CraftRepair')\n"
    "NL.RegCallback('GatherItemEvent', 'CraftGather')\n";

// The sword alice judges, unjudged: its first name until then.
e2e::StoredItem unjudgedSword() {
    return {.slot = kUnjudgedSlot,
            .id = kRustySword,
            .image = kOtherImage,
            .type = 0,
            .level = 3,
            .leak = 0,
            .maxDur = 100,
            .dur = 100,
            .firstName = "生锈的剑",
            .trueName = "精钢剑"};
}
e2e::StoredItem potions(int slot, int count) {
    return {.slot = slot,
            .id = kPotion,
            .image = kOtherImage,
            .type = 43,
            .level = 1,
            .remain = count,
            .maxRemain = 20,
            .firstName = "药水",
            .trueName = "生命药水"};
}

// What alice carries: the sword to judge, armour at 40 of 100, the sword that takes a jewel (flag 8),
// five gems of weapon material 1, armour bob engraved, five potions.
std::vector<e2e::StoredItem> alicesBag() {
    e2e::StoredItem engraved = e2e::ironArmour(kEngravedSlot, 100);
    engraved.otherFlg = 1;
    engraved.memo = "bob";
    engraved.engraver = kB;
    return {
        unjudgedSword(),
        e2e::ironArmour(kArmourSlot, 40),
        {.slot = kJewelSwordSlot,
         .id = kJewelSword,
         .image = kJewelSwordImage,
         .type = 0,
         .level = 1,
         .maxDur = 100,
         .dur = 100,
         .otherFlg = 8,
         .firstName = "镶嵌剑",
         .trueName = "镶嵌剑"},
        {.slot = kGemSlot,
         .id = kGem,
         .image = kOtherImage,
         .type = 38,
         .level = 1,
         .remain = 5,
         .maxRemain = 5,
         .weaponMaterial = 1,
         .firstName = "宝石",
         .trueName = "蓝宝石"},
        engraved,
        potions(kPotionSlot, 5),
    };
}

class CraftTest : public e2e::ProbeTest {
  protected:
    virtual bool speedRule() const { return false; }
    void configure() override {
        ASSERT_NO_FATAL_FAILURE(ProbeTest::configure());
        inst->setKey("dravo.cf", "anitcheatingflg", speedRule() ? "1" : "0");
        std::ofstream(inst->file("data/debugger.txt"), std::ios::binary) << kA << "\n";
        inst->setKey("setup.cf", "chatmagicpasswd", kGmPassword);
        addToScript(kEvents);
    }

    // Makes the account's character on the running server and gives it both skills and the items.
    void makeCrafter(const std::string& account, const std::vector<e2e::StoredItem>& items,
                     const std::string& set) {
        const int regNo = e2e::makeStoredChar(inst->port(), account);
        ASSERT_GE(regNo, 0) << account;
        e2e::exec("UPDATE tbl_character SET MainJob=1, JobAncestry=1, " + set + " WHERE CdKey='" + account +
                  "'");
        e2e::putSkills(account, regNo, {{kCraftSkill, 3}, {kLumberSkill, 1}});
        for (const e2e::StoredItem& it : items) e2e::putItem(account, regNo, it);
    }
    // The system messages shown from position `from` on.
    static std::vector<std::string> told(const Player& p, size_t from) {
        std::vector<std::string> out;
        for (size_t k = from; k < p.lines.size(); ++k)
            if (e2e::nameOf(p.lines[k]) == "Zd") {
                const auto f = fields(p.lines[k]);
                out.push_back(f.size() > 1 ? f[1] : "");
            }
        return out;
    }
    static int countOf(const std::vector<std::string>& texts, const std::string& text) {
        int n = 0;
        for (const std::string& t : texts) n += t == text ? 1 : 0;
        return n;
    }
    // Sets the player's force points to its maximum (as last shown) and answers it.
    int fillFp(Probed& a) {
        const auto max = e2e::lastStatus(a.p, 0, kMaxFpBit);
        EXPECT_TRUE(max) << "no maximum force points shown";
        const int fp = max.value_or(100);
        ask(a, "setfp " + std::to_string(fp));
        return fp;
    }

    // Speaks a chat line where the player stands (the game master's commands).
    static void say(Probed& a, const std::string& text) {
        a.p.c.sendLine(Line("uSr").i(a.x).i(a.y).s("P|" + text).i(0).i(1).i(0));
    }
    // Moves the server's clock by `seconds` and waits for the game master's answer.
    static void adjustClock(Probed& a, int seconds) {
        const size_t from = a.p.mark(100);
        say(a, "[adjusttime " + std::to_string(seconds) + "]");
        ASSERT_TRUE(a.p.findFrom(from, "zdr", [](const std::string& l) {
            return l.find("ADJTIME") != std::string::npos;
        })) << "no answer to adjusttime";
        a.p.pump(300);  // a main-loop turn takes the new time
    }
    void reopen(Probed& a) { ASSERT_NO_FATAL_FAILURE(open(a)); }
};

// ---- the crafting server ---------------------------------------------------------------------------------

class CraftE2E : public CraftTest {
  protected:
    std::vector<std::string> accounts() const override { return {kA, kB}; }

    void probeModules(Probed& a);
    void judging(Probed& a);
    void marking(Probed& a);
    void repairing(Probed& a);
    void appending(Probed& a);
    void gatheringInTheArea(Probed& a);
    void badRequests(Probed& a);
    void alicesTrades(Probed& a);
    void dummiesAndMetamorphosis(Probed& a, Probed& b);
    void bobsTrades(Probed& b);
    void gatheringElsewhereAndTheRecipeOverALogin(Probed& a);
    void whatWasSavedAndLogged();

    // Whether the log file comes to hold the text within a few seconds.
};

void CraftE2E::probeModules(Probed& a) {
    const std::string judge = ask(a, "tech_judge");
    const auto f = e2e::split(judge, ' ');
    ASSERT_EQ(f.size(), 4u) << judge;
    EXPECT_GE(e2e::leadingInt(f[0]), 0);
    EXPECT_EQ(f[1], "TECH_JudgeItem");
    EXPECT_EQ(f[2], "nil");
    EXPECT_EQ(f[3], "-1");
    // A 256-byte option is refused and changes nothing; 255 bytes pass; an unknown field is -3.
    EXPECT_EQ(ask(a, "tech_longoption"), "-2 0 0 255 0 -3");
    const std::string craft = ask(a, "skill_craft");
    const auto s = e2e::split(craft, ' ');
    ASSERT_EQ(s.size(), 5u) << craft;
    EXPECT_EQ(s[1], std::to_string(kCraftSkill));
    EXPECT_EQ(s[2], gbk("工艺"));
    EXPECT_EQ(s[3], "5");
    EXPECT_EQ(s[4], "-1");
    EXPECT_EQ(ask(a, "recipe_data"),
              std::to_string(kJewelSword) + " " + std::to_string(kCraftSkill) + " -1 -3");
    EXPECT_EQ(ask(a, "recipe_has"), "0");
}

void CraftE2E::judging(Probed& a) {
    // Short of force points: refused, nothing spent.
    ask(a, "setfp 10");
    size_t from = a.p.mark(100);
    auto r = e2e::useTech(a.p, kCraftSlot, kJudge, kUnjudgedSlot, "");
    ASSERT_TRUE(r) << "no answer to judging";
    EXPECT_EQ(r->flag, 0);
    EXPECT_EQ(r->operation, kOperation);
    EXPECT_EQ(r->text, "0|0|0|0|0|0|0");
    EXPECT_EQ(countOf(told(a.p, from), gbk("魔力不够。")), 1);

    // Judged: the slot shows the true name, 30 force points (10 x level 3) are spent.
    const int fp = fillFp(a);
    from = a.p.mark(100);
    r = e2e::useTech(a.p, kCraftSlot, kJudge, kUnjudgedSlot, "");
    ASSERT_TRUE(r) << "no answer to judging";
    EXPECT_EQ(r->flag, 1);
    EXPECT_EQ(r->operation, kOperation);
    const auto parts = e2e::split(r->text, '|');
    ASSERT_EQ(parts.size(), 7u) << r->text;
    EXPECT_GE(e2e::leadingInt(parts[0]), 0) << r->text;
    EXPECT_EQ(parts[1], "0");  // the skill is of no job class
    EXPECT_EQ(parts[3] + parts[4] + parts[5] + parts[6], "0000");
    a.p.pump(300);
    EXPECT_EQ(e2e::lastStatus(a.p, from, kFpBit), fp - 30);
    const auto entry = e2e::lastEntry(a.p, from, kUnjudgedSlot);
    ASSERT_GT(entry.size(), kEntryName) << "the judged slot was not sent";
    EXPECT_EQ(entry[kEntryName], gbk("精钢剑"));

    // Again: already judged.
    from = a.p.mark(100);
    r = e2e::useTech(a.p, kCraftSlot, kJudge, kUnjudgedSlot, "");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->flag, 0);
    EXPECT_EQ(r->operation, kOperation);
    EXPECT_EQ(r->text, "0|0|0|0|0|0|0");
    EXPECT_EQ(countOf(told(a.p, from), gbk("此道具已经鉴定过了。")), 1);
}

void CraftE2E::marking(Probed& a) {
    fillFp(a);
    size_t from = a.p.mark(100);
    auto r = e2e::useTech(a.p, kCraftSlot, kMark, kUnjudgedSlot, "abc");
    ASSERT_TRUE(r) << "no answer to marking";
    EXPECT_EQ(r->flag, 1);
    EXPECT_EQ(r->text, "0|0|0|0|0|0|0");
    a.p.pump(300);
    auto entry = e2e::lastEntry(a.p, from, kUnjudgedSlot);
    ASSERT_GT(entry.size(), kEntryMemo);
    EXPECT_EQ(entry[kEntryMemo], "abc");
    EXPECT_EQ(entry[kEntryColour], "5");

    // An empty text takes the engraving off.
    from = a.p.mark(100);
    r = e2e::useTech(a.p, kCraftSlot, kMark, kUnjudgedSlot, "");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->flag, 1);
    a.p.pump(300);
    entry = e2e::lastEntry(a.p, from, kUnjudgedSlot);
    ASSERT_GT(entry.size(), kEntryMemo);
    EXPECT_EQ(entry[kEntryMemo], "");
    EXPECT_NE(entry[kEntryColour], "5");

    // Another account's engraving stays.
    from = a.p.mark(100);
    r = e2e::useTech(a.p, kCraftSlot, kMark, kEngravedSlot, "mine");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->flag, 0);
    EXPECT_EQ(r->text, "0|0|0|0|0|0|0");
    EXPECT_EQ(countOf(told(a.p, from), gbk("此道具已经被刻印了。")), 1);
}

void CraftE2E::repairing(Probed& a) {
    fillFp(a);
    auto r = e2e::useTech(a.p, kCraftSlot, kRepair, kArmourSlot, "");
    ASSERT_TRUE(r) << "no answer to repairing";
    EXPECT_EQ(r->flag, 1);
    EXPECT_EQ(r->operation, kOperation);
    const auto parts = e2e::split(r->text, '|');
    ASSERT_EQ(parts.size(), 7u) << r->text;
    EXPECT_EQ(parts[6], "0");  // level 3 never injures (3 / 2 = 1, the draw is at least 1)
    // Mended (70 of 70, read from the save at the end): a second repair finds nothing to mend.
    const size_t from = a.p.mark(100);
    r = e2e::useTech(a.p, kCraftSlot, kRepair, kArmourSlot, "");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->flag, 0);
    EXPECT_EQ(r->text, "0|0|0|0|0|0|0");
    EXPECT_EQ(countOf(told(a.p, from), gbk("此道具并未受损。")), 1);
}

void CraftE2E::appending(Probed& a) {
    fillFp(a);
    const std::string slots = std::to_string(kJewelSwordSlot) + "|" + std::to_string(kGemSlot);
    // Without the recipe of the sword.
    auto r = e2e::useTech(a.p, kCraftSlot, kAppend, 0, slots);
    ASSERT_TRUE(r) << "no answer to appending";
    EXPECT_EQ(r->flag, 0);
    EXPECT_EQ(r->text, "0|0|0|0|0|0|0|" + std::to_string(kJewelSwordImage) + "|");

    size_t from = a.p.mark(100);
    EXPECT_EQ(ask(a, "recipe_give"), "0");
    EXPECT_TRUE(a.p.findFrom(from, "xmgQ")) << "no recipe list after the recipe was given";

    // With it; one attempt in 1001 spoils (flag 0 with the gem's name, nothing spent): again then.
    const std::string gem = gbk("蓝宝石");
    for (int attempt = 0; attempt < 3; ++attempt) {
        from = a.p.mark(100);
        r = e2e::useTech(a.p, kCraftSlot, kAppend, 0, slots);
        ASSERT_TRUE(r);
        if (r->flag != 0 || r->text.find(gem) == std::string::npos) break;
    }
    EXPECT_EQ(r->flag, 1) << r->text;
    const auto parts = e2e::split(r->text, '|');
    ASSERT_EQ(parts.size(), 9u) << r->text;
    EXPECT_EQ(parts[3] + parts[4] + parts[5] + parts[6], "0000");
    EXPECT_EQ(parts[7], std::to_string(kJewelSwordImage));
    EXPECT_EQ(parts[8], gem);
    a.p.pump(300);
    const auto entry = e2e::lastEntry(a.p, from, kGemSlot);
    ASSERT_GT(entry.size(), kEntryCount);
    EXPECT_EQ(entry[kEntryCount], "4");
    EXPECT_TRUE(server->waitFor("\nAppendJewel Rate(", 5));

    // The sword took its jewel: a second gem is refused.
    r = e2e::useTech(a.p, kCraftSlot, kAppend, 0, slots);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->flag, 0);
}

void CraftE2E::gatheringInTheArea(Probed& a) {
    const int fp = fillFp(a);
    size_t from = a.p.mark(100);
    auto r = e2e::useTech(a.p, kLumberSlot, kLumb, 0, "");
    ASSERT_TRUE(r) << "no answer to lumbering";
    EXPECT_EQ(r->flag, 1);
    EXPECT_EQ(r->operation, kOperation);
    auto parts = e2e::split(r->text, '|');
    ASSERT_EQ(parts.size(), 9u) << r->text;
    EXPECT_EQ(parts[3] + parts[4] + parts[5], "000");
    EXPECT_EQ(parts[6], std::to_string(kWoodImage));
    EXPECT_EQ(parts[7], gbk("木材"));
    EXPECT_EQ(parts[8], "0");  // no pet helped
    a.p.pump(300);
    EXPECT_EQ(e2e::lastStatus(a.p, from, kFpBit), fp - 1);
    int woodSlot = -1;
    for (size_t k = from; k < a.p.lines.size(); ++k)
        if (e2e::nameOf(a.p.lines[k]) == "rU")
            for (const auto& [slot, entry] : e2e::slotEntries(a.p.lines[k]))
                if (entry.size() > kEntryId && entry[kEntryId] == std::to_string(kWood)) woodSlot = slot;
    ASSERT_GE(woodSlot, kBagFirst) << "no wood in the bag";

    // Again: the new wood joins the stack.
    from = a.p.mark(100);
    r = e2e::useTech(a.p, kLumberSlot, kLumb, 0, "");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->flag, 1);
    a.p.pump(300);
    const auto entry = e2e::lastEntry(a.p, from, woodSlot);
    ASSERT_GT(entry.size(), kEntryCount);
    EXPECT_EQ(entry[kEntryCount], "2");
}

// Requests no client should send: answered with a failure, and the server goes on.
void CraftE2E::badRequests(Probed& a) {
    fillFp(a);
    const std::string longText(300, 'x');
    struct Bad {
        const char* what;
        int skillSlot, techSlot, target;
        std::string data;
    };
    const Bad cases[] = {
        {"judging past the bag", kCraftSlot, kJudge, 99, ""},
        {"judging a negative slot", kCraftSlot, kJudge, -5, ""},
        {"repairing past the bag", kCraftSlot, kRepair, 1000000, ""},
        {"marking past the bag", kCraftSlot, kMark, 40, "abc"},
        {"appending without a gem field", kCraftSlot, kAppend, 0, std::to_string(kJewelSwordSlot)},
        {"appending slots past the bag", kCraftSlot, kAppend, 0, "99|-3"},
        {"appending a long text", kCraftSlot, kAppend, 0, longText},
        {"appending the sword to itself", kCraftSlot, kAppend, 0,
         std::to_string(kJewelSwordSlot) + "|" + std::to_string(kJewelSwordSlot)},
        {"lumbering from an empty skill slot", 5, kLumb, 0, ""},
    };
    for (const Bad& k : cases) {
        SCOPED_TRACE(k.what);
        const bool noSkill = k.skillSlot == 5;
        const auto r =
            e2e::useTech(a.p, k.skillSlot, k.techSlot, k.target, k.data, noSkill ? 1500 : e2e::kWaitMs);
        if (noSkill) {
            // An empty skill slot has no technique: nothing is done and nothing answered.
            EXPECT_FALSE(r) << r->text;
            continue;
        }
        ASSERT_TRUE(r) << "no answer";
        EXPECT_EQ(r->flag, 0) << r->text;
    }
    // A long engraving is cut to the field.
    const auto r = e2e::useTech(a.p, kCraftSlot, kMark, kUnjudgedSlot, longText);
    ASSERT_TRUE(r) << "no answer to a long engraving";
    EXPECT_EQ(r->flag, 1);
    const size_t from = a.p.mark(300);
    e2e::useTech(a.p, kCraftSlot, kMark, kUnjudgedSlot, "");
    a.p.pump(300);
    EXPECT_EQ(e2e::lastEntry(a.p, from, kUnjudgedSlot).at(kEntryMemo), "");
    EXPECT_EQ(e2e::leadingInt(ask(a, "me")), a.index) << "the server stopped answering";
}

void CraftE2E::alicesTrades(Probed& a) {
    // Three of the five potions go; one notice.
    size_t from = a.p.mark(100);
    ASSERT_NO_FATAL_FAILURE(trade(a, "sell"));
    auto entry = e2e::lastEntry(a.p, from, kPotionSlot);
    ASSERT_GT(entry.size(), kEntryCount);
    EXPECT_EQ(entry[kEntryCount], "2");
    EXPECT_EQ(countOf(told(a.p, from), gbk("交出了 生命药水 。")), 1);

    // 300 gold from 200: refused, gold kept.
    from = a.p.mark(100);
    ASSERT_NO_FATAL_FAILURE(trade(a, "pay"));
    EXPECT_TRUE(server->waitFor("error:AddGold指令错误", 5));
    EXPECT_FALSE(e2e::lastStatus(a.p, from, kGoldBit));
    // 100 gold.
    from = a.p.mark(100);
    ASSERT_NO_FATAL_FAILURE(trade(a, "gold"));
    EXPECT_EQ(countOf(told(a.p, from), gbk("获得了金钱 100 Ｇ。")), 1);
    EXPECT_EQ(e2e::lastStatus(a.p, from, kGoldBit), kStartGold + 100);

    // Three judged potions: one stack.
    from = a.p.mark(100);
    ASSERT_NO_FATAL_FAILURE(trade(a, "potions"));
    EXPECT_EQ(countOf(told(a.p, from), gbk("获得了 生命药水 。")), 1);
    int stacks = 0;
    for (size_t k = from; k < a.p.lines.size(); ++k)
        if (e2e::nameOf(a.p.lines[k]) == "rU")
            for (const auto& [slot, e] : e2e::slotEntries(a.p.lines[k]))
                if (slot != kPotionSlot && e.size() > kEntryCount && e[kEntryId] == std::to_string(kPotion))
                    stacks += e[kEntryCount] == "3" ? 1 : 100;
    EXPECT_EQ(stacks, 1);
    // Three unjudged ones: three slots, three notices, and the block goes on.
    from = a.p.mark(100);
    ASSERT_NO_FATAL_FAILURE(trade(a, "samples"));
    EXPECT_EQ(countOf(told(a.p, from), gbk("获得了 药水 。")), 3);
    EXPECT_EQ(e2e::npcTalks(a.p, from, gbk("欢迎下次再来。")), 1);

    // A pet: the notice, its slot and its data; then pets until the five slots are full, and the one
    // more is refused without leaving its enemy behind.
    reopen(a);
    const std::string enemies = ask(a, "enemies");
    from = a.p.mark(100);
    ASSERT_NO_FATAL_FAILURE(trade(a, "pet"));
    const auto notices = told(a.p, from);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().rfind(gbk("获得了 "), 0), 0u) << notices.back();
    EXPECT_TRUE(a.p.findFrom(from, "IsSy"));
    EXPECT_TRUE(a.p.findFrom(from, "AU"));
    bool refused = false;
    for (int more = 0; more < 5 && !refused; ++more) {
        const std::string before = server->output();
        ASSERT_NO_FATAL_FAILURE(trade(a, "pet"));
        refused = server->output().size() > before.size() &&
                  server->output().find("error:无法制造宠物", before.size()) != std::string::npos;
    }
    EXPECT_TRUE(refused) << "a sixth pet was not refused";
    reopen(a);
    EXPECT_EQ(ask(a, "enemies"), enemies);
}

void CraftE2E::dummiesAndMetamorphosis(Probed& a, Probed& b) {
    const std::string made = ask(a, "dummy_make");
    ASSERT_GE(e2e::leadingInt(made), 0) << made;
    ASSERT_NO_FATAL_FAILURE(come(b, kB));
    EXPECT_TRUE(b.p.find("nsY", [](const std::string& l) { return !e2e::describedIn(l, "dummy").empty(); }))
        << "bob does not see the dummy";

    // A monster's look cannot be taken from a player.
    fillFp(a);
    const auto r = e2e::useTech(a.p, kCraftSlot, kMorph, 0, "");
    ASSERT_TRUE(r) << "no answer to the metamorphosis";
    EXPECT_EQ(r->flag, 0);
    EXPECT_EQ(r->operation, kOperation);
    EXPECT_EQ(r->text, "0|0|0|0|0|0|100");

    const size_t from = a.p.mark(100);
    EXPECT_EQ(ask(a, "dummy_del"), "0");
    EXPECT_TRUE(a.p.findFrom(from, "uSB")) << "the dummy did not leave alice's view";
    EXPECT_EQ(ask(a, "dummy_del " + std::to_string(b.index)), "-1");
}

void CraftE2E::bobsTrades(Probed& b) {
    // Three potions held, four needed: nothing goes.
    size_t from = b.p.mark(100);
    ASSERT_NO_FATAL_FAILURE(trade(b, "sellfour"));
    EXPECT_EQ(countOf(told(b.p, from), gbk("交出了 生命药水 。")), 0);
    // One free slot for three potions: one comes, the block stops at the second.
    from = b.p.mark(100);
    const size_t out = server->output().size();
    ASSERT_NO_FATAL_FAILURE(trade(b, "samples"));
    EXPECT_EQ(countOf(told(b.p, from), gbk("获得了 药水 。")), 1);
    EXPECT_TRUE(server->waitFor("\ndata/npc/trader.txt:8 error:GiveItem指令错误\n", 5));
    EXPECT_NE(server->output().find("\ndata/npc/trader.txt:8 error:GiveItem指令错误\n", out),
              std::string::npos);
    EXPECT_EQ(e2e::npcTalks(b.p, from, gbk("欢迎下次再来。")), 0);
    // An amount past 32 bits: whatever the trader makes of it, the gold changes only as its notice says.
    from = b.p.mark(100);
    ASSERT_NO_FATAL_FAILURE(trade(b, "huge"));
    const auto gold = e2e::lastStatus(b.p, from, kGoldBit);
    int noticed = 0;
    for (const std::string& t : told(b.p, from))
        if (t.rfind(gbk("获得了金钱 "), 0) == 0)
            noticed = e2e::leadingInt(t.substr(gbk("获得了金钱 ").size()));
    EXPECT_EQ(gold.value_or(0), noticed);
    // The recipe.
    from = b.p.mark(100);
    ASSERT_NO_FATAL_FAILURE(trade(b, "recipe"));
    EXPECT_EQ(countOf(told(b.p, from), gbk("得到了 镶嵌剑 的配方。")), 1);
    EXPECT_TRUE(b.p.findFrom(from, "xmgQ"));

    // A full bag gathers nothing.
    from = b.p.mark(100);
    const auto r = e2e::useTech(b.p, kLumberSlot, kLumb, 0, "");
    ASSERT_TRUE(r) << "no answer to lumbering";
    EXPECT_EQ(r->flag, 0);
    EXPECT_EQ(r->text, "0|0|0|0|0|0|-1|0");
    EXPECT_EQ(countOf(told(b.p, from), gbk("道具栏已无空间")), 1);
}

void CraftE2E::gatheringElsewhereAndTheRecipeOverALogin(Probed& a) {
    reopen(a);
    EXPECT_EQ(ask(a, "recipe_give 2050"), "0");
    // One step south, off the lumbering area: the script's wood.
    fillFp(a);
    a.p.c.sendLine(Line("zA").i(a.x).i(a.y).s("e").i(a.seq));
    a.y += 1;
    a.p.pump(800);
    const auto r = e2e::useTech(a.p, kLumberSlot, kLumb, 0, "");
    ASSERT_TRUE(r) << "no answer to lumbering";
    EXPECT_EQ(r->flag, 1) << r->text;
    const auto parts = e2e::split(r->text, '|');
    ASSERT_EQ(parts.size(), 9u) << r->text;
    EXPECT_EQ(parts[6], std::to_string(kWoodImage));

    e2e::leave(a.p.c);
    a.p.c.close();
    a.p = Player();
    ASSERT_NO_FATAL_FAILURE(come(a, kA));
    EXPECT_EQ(ask(a, "recipe_has 2050"), "1");
    EXPECT_EQ(ask(a, "recipe_has"), "1");
    e2e::leave(a.p.c);
}

void CraftE2E::whatWasSavedAndLogged() {
    const auto item = [](const std::string& account, int slot, const std::string& column) {
        return e2e::value("SELECT " + column + " FROM tbl_item WHERE CdKey='" + account +
                          "' AND IsPoolItem=0 AND ItemDataPlaceNumber=" + std::to_string(slot));
    };
    EXPECT_EQ(item(kA, kUnjudgedSlot, "LeakLevel"), 1);
    EXPECT_EQ(item(kA, kArmourSlot, "MaxDurability"), 70);
    EXPECT_EQ(item(kA, kArmourSlot, "Durability"), 70);
    EXPECT_EQ(item(kA, kJewelSwordSlot, "OtherFlg") & 8, 0);
    EXPECT_EQ(item(kA, kGemSlot, "Remain"), 4);
    EXPECT_EQ(item(kB, kBobPotionSlot, "Remain"), 3);
    EXPECT_EQ(e2e::value("SELECT Gold FROM tbl_character WHERE CdKey='alice'"), kStartGold + 100);

    // The logs go out once a second.
    EXPECT_TRUE(logHas("item.log", "Tech_Use_D")) << testenv::readFile(inst->file("log/item.log"));
    EXPECT_TRUE(logHas("skill.log", "alice_hero(alice,")) << testenv::readFile(inst->file("log/skill.log"));
}

TEST_F(CraftE2E, CraftingGatheringTradingAndTheScriptModules) {
    ASSERT_NO_FATAL_FAILURE(makeCrafter(kA, alicesBag(), "Gold=" + std::to_string(kStartGold)));
    // Bob: three potions, and every other bag slot but the last taken.
    ASSERT_NO_FATAL_FAILURE(makeCrafter(kB, {potions(kBobPotionSlot, 3)}, "Gold=0"));
    const int bobReg = e2e::count("SELECT RegistNumber FROM tbl_character WHERE CdKey='bob'");
    for (int s = kBagFirst; s < kBagEnd; ++s)
        if (!e2e::bagSlotTaken(kB, s) && s != kBobFreeSlot) e2e::putItem(kB, bobReg, e2e::ironArmour(s, 100));

    Probed a, b;
    ASSERT_NO_FATAL_FAILURE(come(a, kA));
    {
        SCOPED_TRACE("script modules");
        probeModules(a);
    }
    {
        SCOPED_TRACE("judging");
        judging(a);
    }
    {
        SCOPED_TRACE("marking");
        marking(a);
    }
    {
        SCOPED_TRACE("repairing");
        repairing(a);
    }
    {
        SCOPED_TRACE("appending");
        appending(a);
    }
    {
        SCOPED_TRACE("gathering");
        gatheringInTheArea(a);
    }
    {
        SCOPED_TRACE("bad requests");
        badRequests(a);
    }
    {
        SCOPED_TRACE("alice's trades");
        alicesTrades(a);
    }
    {
        SCOPED_TRACE("dummies");
        reopen(a);
        dummiesAndMetamorphosis(a, b);
    }
    {
        SCOPED_TRACE("bob's trades");
        bobsTrades(b);
    }
    e2e::leave(b.p.c);
    {
        SCOPED_TRACE("gathering elsewhere, a new login");
        gatheringElsewhereAndTheRecipeOverALogin(a);
    }
    {
        SCOPED_TRACE("saved and logged");
        whatWasSavedAndLogged();
    }
}

// ---- the server with the action-speed rule
// ------------------------------------------------------------------

class CraftSpeedE2E : public CraftTest {
  protected:
    bool speedRule() const override { return true; }
    std::vector<std::string> accounts() const override { return {kA, kC}; }
    static int enabled(const std::string& account) {
        return e2e::count("SELECT EnableFlg FROM tbl_user WHERE CdKey='" + account + "'");
    }
};

TEST_F(CraftSpeedE2E, JudgingWaitsForTheAnnouncementAndGatheringForThreeSeconds) {
    ASSERT_NO_FATAL_FAILURE(makeCrafter(kA, {unjudgedSword()}, "Gold=0"));
    ASSERT_NO_FATAL_FAILURE(makeCrafter(kC, {unjudgedSword()}, "Gold=0"));

    Probed a, c;
    ASSERT_NO_FATAL_FAILURE(come(a, kA));
    say(a, std::string("[") + kGmPassword + " debug on]");
    a.p.pump(500);
    fillFp(a);
    // The client shows an eight-second action; six seconds later the judging is in time.
    a.p.c.sendLine(Line("IPy").i(8));
    a.p.pump(200);
    ASSERT_NO_FATAL_FAILURE(adjustClock(a, 6));
    auto r = e2e::useTech(a.p, kCraftSlot, kJudge, kUnjudgedSlot, "");
    EXPECT_TRUE(r) << "no answer to judging";
    if (r) {
        EXPECT_EQ(r->flag, 1) << r->text;
    }

    // Gathering: the second use four seconds after the first passes, a third at once closes the
    // connection and disables the account.
    r = e2e::useTech(a.p, kLumberSlot, kLumb, 0, "");
    ASSERT_TRUE(r) << "no answer to lumbering";
    EXPECT_EQ(r->flag, 1) << r->text;
    ASSERT_NO_FATAL_FAILURE(adjustClock(a, 4));
    r = e2e::useTech(a.p, kLumberSlot, kLumb, 0, "");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->flag, 1) << r->text;
    a.p.c.sendLine(Line("sM").i(kLumberSlot).i(kLumb).i(0).s(""));
    EXPECT_TRUE(a.p.c.waitClosed(5000)) << "the connection stayed open";
    EXPECT_TRUE(server->waitFor("Player(alice_hero) over speed,block!", 5));
    EXPECT_EQ(enabled(kA), 0);

    // Judging without an announcement.
    ASSERT_NO_FATAL_FAILURE(come(c, kC));
    fillFp(c);
    c.p.c.sendLine(Line("sM").i(kCraftSlot).i(kJudge).i(kUnjudgedSlot).s(""));
    EXPECT_TRUE(c.p.c.waitClosed(5000)) << "the connection stayed open";
    EXPECT_EQ(enabled(kC), 0);
}

}  // namespace
