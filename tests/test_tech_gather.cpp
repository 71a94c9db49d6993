// Gathering on real character, item, skill and area tables: the draw over the areas around the
// gatherer (two areas on one cell, a needed item, weights of zero), the script that replaces the
// result, the stack bonus and loss, stacks merging in the bag, the full bag, the speed check of a
// cheating client, the FP item drunk at the last point, the sacrifice item and the sM message.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_handlers.h"
#include "lua/npc_lua.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"
#include "skill/skill.h"
#include "skill/skill_services.h"
#include "skill/tech.h"
#include "support/queued_random.h"
#include "support/test_env.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace {

using worldtest::jobRow;
using worldtest::setupFile;
using worldtest::skillRow;
using worldtest::tabs;

constexpr int kFd = 1;
constexpr int kJob = 5;
constexpr int kJobClass = 7;
constexpr int kLumber = 300;
constexpr int kChop = 30001;
constexpr int kOperation = 3;

constexpr int kWood = 9001;   // level 1, stacks of 10
constexpr int kStone = 9002;  // level 1, stacks of 5
constexpr int kOre = 9003;    // level 5: above a level-1 gatherer
constexpr int kFlask = 9010;  // gives back 5 FP
constexpr int kKey = 9999;    // an id no template has: the needed item nobody holds

constexpr int kX = 10, kY = 10;

std::vector<std::string> tabFields(const std::string& line) {
    std::vector<std::string> out;
    size_t p = 0;
    for (;;) {
        const size_t q = line.find('\t', p);
        out.push_back(line.substr(p, q == std::string::npos ? std::string::npos : q - p));
        if (q == std::string::npos) return out;
        p = q + 1;
    }
}

// The sample's potion row with another id and name and no handlers.
std::string templateRow(int id, const std::string& name) {
    std::istringstream in(testenv::readFile(std::string(DRAVO_SAMPLE_DIR) + "/data/item.txt"));
    std::string line;
    while (std::getline(in, line)) {
        auto cols = tabFields(line);
        if (cols.size() != 104 || cols[11] != "12") continue;
        cols[0] = cols[1] = name;
        for (int h = 3; h <= 10; ++h) cols[static_cast<size_t>(h)] = "";
        cols[11] = std::to_string(id);
        std::string out;
        for (size_t i = 0; i < cols.size(); ++i) out += (i ? "\t" : "") + cols[i];
        return out + "\n";
    }
    ADD_FAILURE() << "no potion row in the sample";
    return "";
}

// The template of an id made exact: no spreads, made judged, the given level and stack.
void shapeTemplate(int id, int level, int remain, int max) {
    ItemSet& s = ITEM_itemSetArray[ITEM_getItemSetIndex(id)];
    for (int& v : s.spread) v = 0;
    s.part.data[ITEMSET_LEVEL] = level;
    s.part.data[ITEMSET_REMAIN] = remain;
    s.part.data[ITEMSET_MAXREMAIN] = max;
    s.part.data[ITEMSET_LEAKEDPROB] = 100;
    s.part.data[ITEMSET_BASEIMAGENUMBER] = 24000 + id % 100;
}

struct Reply {
    int flag = -1;
    int op = -1;
    std::string text;
};

class TechGather : public worldtest::ItemFixture, protected scripttest::ScriptCalls {
  protected:
    void SetUp() override {
        ItemFixture::SetUp();
        TRANSLATE_load("/nonexistent/msg.yml");
        worldtest::setSkillRules();
        GameRules.maxcraftskilllevel = 10;
        GameRules.anitcheatingflg = 0;
        GameRules.highspeedblock = 1;
        GameRules.gatherinjuryrate = 200;
        GameRules.maxfame = 1000;
        GameRules.productskillexprate = 100;
        setupFile(SetupConfig.jobsfile, tmp, "jobs.txt", jobRow("Lumberjack", kJob));
        setupFile(SetupConfig.skillfile, tmp, "skill.txt",
                  skillRow({"Lumber", kLumber, 1, 10, 1, 1, kOperation, kJobClass}));
        setupFile(SetupConfig.skillexpfile, tmp, "skillexp.txt",
                  tabs({"1", "0", "10000", "20000", "30000", "40000", "50000", "60000", "70000", "80000",
                        "90000"}));
        setupFile(SetupConfig.skilllvfile, tmp, "skilllv.txt",
                  tabs({"1", std::to_string(kLumber), std::to_string(kJob), "10"}));
        setupFile(SetupConfig.techfile, tmp, "tech.txt",
                  worldtest::techRow(
                      {.name = "Chop", .id = kChop, .skill = kLumber, .level = 1, .handler = "TECH_Lumb"}));
        ASSERT_TRUE(worldtest::readSkillTables());
        const std::string path = tmp.file("item.txt");
        testenv::writeFile(path, templateRow(kWood, "wood") + templateRow(kStone, "stone") +
                                     templateRow(kOre, "ore") + templateRow(kFlask, "flask"));
        maptest::captured([&] { ASSERT_EQ(ITEM_readItemFileFrom(path.c_str()), 1); });
        shapeTemplate(kWood, 1, 1, 10);
        shapeTemplate(kStone, 1, 1, 5);
        shapeTemplate(kOre, 5, 1, 1);
        shapeTemplate(kFlask, 1, 2, 5);
        openScript(nullptr);

        c = bagPlayer(kFd, "hero", kX, kY);
        c->data[CHAR_MAINJOB] = kJob;
        c->data[CHAR_JOBANCESTRY] = kJobClass;
        c->data[CHAR_HAVESKILLLIMIT] = 10;
        c->data[CHAR_FP] = 20;
        c->data[CHAR_MAXFP] = 100;
        c->data[CHAR_POWER] = c->data[CHAR_DEX] = c->data[CHAR_INTELLIGENCE] = 50;
        c->data[CHAR_FAMEGETVALUE] = 10;
        for (int p = 0; p < CHAR_MAXPETHAVE; ++p) CHAR_getPlayerExt(c)->pets[p] = nullptr;
        worldtest::setSkillSlot(c, 0, kLumber, 1, 0, {kChop});
        ConnectTable[kFd].techTime = ServerTime{NowTime.sec - 60, 0};
        area(0, 100, {{kWood, 100}});
        clearSent();
    }
    void TearDown() override {
        TechAreaTable = nullptr;
        TechAreaNum = 0;
        NPC_Lua_ClearEvents();
        closeScript();
        ITEM_endItemSets();
        SKILL_freeTables();
        JOBS_freeTable();
        ItemFixture::TearDown();
    }

    // An area of the skill around the player; the table holds the areas in the order they were added.
    TechAreaRecord& area(int zOrder, int failed, std::vector<std::pair<int, int>> items, int need = -1) {
        areas.emplace_back();
        TechAreaRecord& a = areas.back();
        TECH_AREA_setDefaults(&a);
        a.data[TECH_AREA_USE] = 1;
        a.data[TECH_AREA_SKILLID] = kLumber;
        a.data[TECH_AREA_MAPID] = c->data[CHAR_MAPID];
        a.data[TECH_AREA_FLOOR] = c->data[CHAR_FLOOR];
        a.data[TECH_AREA_FROMX] = kX + 2;  // corners in either order
        a.data[TECH_AREA_TOX] = kX;
        a.data[TECH_AREA_FROMY] = kY;
        a.data[TECH_AREA_TOY] = kY + 2;
        a.data[TECH_AREA_ZORDER] = zOrder;
        a.data[TECH_AREA_FAILEDPROB] = failed;
        a.data[TECH_AREA_NEED_ITEM] = need;
        for (size_t k = 0; k < items.size(); ++k) {
            a.data[TECH_AREA_ITEMID1 + static_cast<int>(k)] = items[k].first;
            a.data[TECH_AREA_ITEMPROB1 + static_cast<int>(k)] = items[k].second;
        }
        TechAreaTable = areas.data();
        TechAreaNum = static_cast<int>(areas.size());
        return a;
    }
    void onlyAreas() {
        areas.clear();
        areas.reserve(8);
    }

    int gather(std::string* console = nullptr) {
        int r = 0;
        const std::string out = maptest::captured([&] { r = TECH_useTech(c, 0, 0, 0, ""); });
        if (console) *console = out;
        return r;
    }
    static Reply lastReply() {
        Reply r;
        const auto lines = named(kFd, "JgO");
        if (lines.empty()) return r;
        const auto f = chartest::fields(lines.back());
        r.flag = chartest::decodeInt(f.at(1));
        r.op = chartest::decodeInt(f.at(2));
        r.text = f.size() > 3 ? chartest::unescape(f[3]) : "";
        return r;
    }
    int at(int slot) const { return c->data[CHAR_ITEMINDEX + slot]; }
    int remainAt(int slot) const { return ITEM_getInt(at(slot), ITEMSET_REMAIN); }
    // The live items in the bag.
    int bagItems() const {
        int n = 0;
        for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_itemSlotNum(); ++s) n += at(s) > 0;
        return n;
    }
    void emptyBag() {
        for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_itemSlotNum(); ++s) {
            if (at(s) <= 0) continue;
            const int item = at(s);
            CHAR_unsetItem(__FILE__, __LINE__, c, s);
            ITEM_deleteItem(item, __FILE__, __LINE__);
        }
    }
    int give(int item, int slot) {
        CHAR_setItemIndex(__FILE__, __LINE__, c, slot, item);
        return item;
    }
    static std::string format(int id, const char* a, const char* b = nullptr) {
        char text[512];
        TRANSLATE_format(text, sizeof text, id, a, b);
        return text;
    }

    testenv::TempDir tmp;
    std::vector<TechAreaRecord> areas = std::vector<TechAreaRecord>();
    Chara* c = nullptr;
};

// ---- the main road ------------------------------------------------------------------------------------

TEST_F(TechGather, AGatheredItemGoesIntoTheBagAndTheNextOneOntoItsStack) {
    QueuedRandom rnd;
    // T = 100 + 100; failure = trunc((500 - 100) x 0.002 x 100) = 80: a roll of 81 takes the wood.
    rnd.push(81).push(1);
    ASSERT_EQ(gather(), 1);
    EXPECT_EQ(rnd.asked().front(), std::make_pair(1, 199));
    const int first = at(CHAR_ITEMSLOT_BAG);
    ASSERT_GT(first, 0);
    EXPECT_EQ(ITEM_getInt(first, ITEMSET_ID), kWood);
    EXPECT_EQ(c->data[CHAR_FP], 19);
    EXPECT_EQ(c->data[CHAR_FAME], 2);
    EXPECT_EQ(c->data[CHAR_FAMEGETVALUE], 8);
    const int exp = CHAR_getSkillExp(__FILE__, __LINE__, c, 0);
    Reply r = lastReply();
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(r.op, kOperation + 1);
    EXPECT_EQ(r.text, std::to_string(exp) + "|2|0|0|0|0|24001|wood|0");

    rnd.push(81).push(1);
    ASSERT_EQ(gather(), 1);
    EXPECT_EQ(bagItems(), 1) << "the second wood joined the first stack";
    EXPECT_EQ(remainAt(CHAR_ITEMSLOT_BAG), 2);
    EXPECT_EQ(lastReply().flag, 1);
    EXPECT_EQ(c->data[CHAR_FP], 18);
    EXPECT_EQ(ITEM_getUsedCount(), 1);
}

TEST_F(TechGather, AStackTakesWhatFitsAndTheRestStaysWithTheNewItem) {
    const int old = give(worldtest::makeItem(kWood, 0, 9, 10), CHAR_ITEMSLOT_BAG);
    shapeTemplate(kWood, 1, 3, 10);
    QueuedRandom rnd;
    rnd.push(81).push(1);
    ASSERT_EQ(gather(), 1);
    EXPECT_EQ(ITEM_getInt(old, ITEMSET_REMAIN), 10);
    ASSERT_GT(at(CHAR_ITEMSLOT_BAG + 1), 0);
    EXPECT_EQ(remainAt(CHAR_ITEMSLOT_BAG + 1), 2);
}

// ---- the draw ---------------------------------------------------------------------------------------

TEST_F(TechGather, TwoAreasOnOneCellShareTheirItemsAndTheLowerZOrderGivesTheFailure) {
    onlyAreas();
    area(2, 1000, {{kWood, 100}});
    // The base area: its needed item is missing, so it offers nothing, yet its failure weight counts.
    area(1, 0, {{kStone, 100}}, kKey);
    QueuedRandom rnd;
    rnd.push(50).push(1);
    ASSERT_EQ(gather(), 1);
    EXPECT_EQ(rnd.asked().front(), std::make_pair(1, 99)) << "T = 0 + 100";
    EXPECT_EQ(ITEM_getInt(at(CHAR_ITEMSLOT_BAG), ITEMSET_ID), kWood);

    // Holding the needed item (worn), both areas offer theirs: T = 200, the roll past the wood gives stone.
    give(worldtest::makeItem(kKey, 0), CHAR_ITEMSLOT_HEAD);
    rnd.push(150).push(1);
    ASSERT_EQ(gather(), 1);
    EXPECT_EQ(rnd.asked()[2], std::make_pair(1, 199));
    EXPECT_EQ(ITEM_getInt(at(CHAR_ITEMSLOT_BAG + 1), ITEMSET_ID), kStone);
}

TEST_F(TechGather, WithEveryWeightZeroNothingCanBeChosenButTheUseIsSpent) {
    onlyAreas();
    area(0, 0, {{kWood, 0}, {kOre, 500}});  // the ore is above the gatherer's level: no candidate
    QueuedRandom rnd;
    rnd.push(1);
    ASSERT_EQ(gather(), 1);
    EXPECT_EQ(rnd.asked().front(), std::make_pair(-1, 1));
    EXPECT_EQ(bagItems(), 0);
    EXPECT_EQ(c->data[CHAR_FP], 19);
    EXPECT_EQ(c->data[CHAR_FAME], 0);
    Reply r = lastReply();
    EXPECT_EQ(r.flag, 0);
    EXPECT_EQ(r.text, "0|0|0|0|0|0|-1||0");
}

TEST_F(TechGather, TheScriptReplacesTheResultOrRefusesIt) {
    ASSERT_EQ(exec("Give = 9002\nfunction Gather(i, s, u, id) Seen = id return Give end"), "");
    NPC_Lua_RegisterEvent("GatherItemEvent", "Gather");
    QueuedRandom rnd;
    rnd.push(81).push(1);
    ASSERT_EQ(gather(), 1);
    EXPECT_EQ(global("Seen"), std::to_string(kWood));
    EXPECT_EQ(ITEM_getInt(at(CHAR_ITEMSLOT_BAG), ITEMSET_ID), kStone);

    // A refusal, or an id the item table cannot make, spends nothing.
    for (const char* give : {"-1", "123456"}) {
        ASSERT_EQ(exec(std::string("Give = ") + give), "");
        clearSent();
        rnd.push(81);
        ASSERT_EQ(gather(), 0) << give;
        EXPECT_EQ(c->data[CHAR_FP], 19) << give;
        EXPECT_EQ(bagItems(), 1) << give;
        EXPECT_EQ(lastReply().text, "0|0|0|0|0|0|-1|0") << give;
        EXPECT_EQ(ITEM_getUsedCount(), 1) << give;
    }

    // Away from every area only the script decides.
    c->data[CHAR_X] = kX + 20;
    ASSERT_EQ(exec("Give = 9001"), "");
    rnd.push(1);
    ASSERT_EQ(gather(), 1);
    EXPECT_EQ(global("Seen"), "-1");
    EXPECT_EQ(ITEM_getInt(at(CHAR_ITEMSLOT_BAG + 1), ITEMSET_ID), kWood);
}

TEST_F(TechGather, AwayFromTheAreasWithoutAScriptTheUseFails) {
    c->data[CHAR_FLOOR] = kFloorB;
    ASSERT_EQ(gather(), 0);
    EXPECT_EQ(c->data[CHAR_FP], 20);
    EXPECT_EQ(lastReply().text, "0|0|0|0|0|0|-1|0");
}

// ---- the stack size ---------------------------------------------------------------------------------

TEST_F(TechGather, StrongGatherersSometimesFindOneMoreAndWeakOnesOneLess) {
    shapeTemplate(kWood, 1, 2, 10);
    onlyAreas();
    area(0, 0, {{kWood, 100}});  // no failure share, whatever the stats
    const struct {
        int stamina, dex;
        std::vector<int> rolls;  // after the draw and the judging roll
        int remain;
        bool extraLine;
    } cases[] = {
        {55, 55, {5}, 3, true},   // trunc(4.2 + 0.8) = 5 out of 10000
        {55, 55, {6}, 2, false},  // one above the chance
        {49, 49, {1}, 1, false},  // a chance of 1 out of 10000
        {49, 49, {2}, 2, false},  //
        {50, 10, {}, 2, false},   // stamina 50 never loses a unit: no roll at all
        {10, 50, {}, 2, false},   // neither does dexterity 50
    };
    for (const auto& k : cases) {
        emptyBag();
        c->data[CHAR_POWER] = k.stamina;
        c->data[CHAR_DEX] = k.dex;
        c->data[CHAR_INTELLIGENCE] = 0;
        QueuedRandom rnd;
        rnd.push(50).push(1);
        for (int v : k.rolls) rnd.push(v);
        std::string console;
        ASSERT_EQ(gather(&console), 1);
        EXPECT_EQ(rnd.left(), 0u);
        EXPECT_EQ(remainAt(CHAR_ITEMSLOT_BAG), k.remain) << k.stamina << "/" << k.dex;
        EXPECT_EQ(console.find("(wood)增加1个") != std::string::npos, k.extraLine) << console;
    }
}

// ---- refusals -------------------------------------------------------------------------------------

TEST_F(TechGather, AFullBagRefusesBeforeAnythingIsSpent) {
    for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_itemSlotNum(); ++s) give(worldtest::makeItem(kOre, 0), s);
    const int used = ITEM_getUsedCount();
    ASSERT_EQ(gather(), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{text(811)});
    EXPECT_EQ(lastReply().text, "0|0|0|0|0|0|-1|0");
    EXPECT_EQ(c->data[CHAR_FP], 20);
    EXPECT_EQ(ITEM_getUsedCount(), used);
}

TEST_F(TechGather, TooLittleFpOrABattleRefuses) {
    c->data[CHAR_FP] = 0;
    ASSERT_EQ(gather(), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{text(775)});
    c->data[CHAR_FP] = 20;
    c->data[CHAR_BATTLEMODE] = 1;
    ASSERT_EQ(TECH_gatherItem(c, 0, 0), 0);
    c->data[CHAR_BATTLEMODE] = 0;
    EXPECT_EQ(TECH_gatherItem(c, 5, 0), 0) << "an empty skill slot";
    EXPECT_EQ(bagItems(), 0);
}

TEST_F(TechGather, ASecondUseWithinThreeSecondsClosesTheClientAndBlocksTheAccount) {
    GameRules.anitcheatingflg = 1;
    QueuedRandom rnd;
    rnd.push(81).push(1);
    ASSERT_EQ(gather(), 1);
    EXPECT_EQ(ConnectTable[kFd].techTime.sec, NowTime.sec);
    NowTime.sec += 2;
    rnd.push(81).push(1);
    std::string console;
    ASSERT_EQ(gather(&console), 0);
    EXPECT_NE(console.find("Player(hero) over speed,block! "), std::string::npos) << console;
    EXPECT_NE(ConnectTable[kFd].closed, 0);
    EXPECT_EQ(ConnectTable[kFd].errorCount, 1);
    EXPECT_EQ(c->data[CHAR_FP], 19);
    EXPECT_EQ(bagItems(), 1);
    EXPECT_EQ(remainAt(CHAR_ITEMSLOT_BAG), 1);
    EXPECT_EQ(ITEM_getUsedCount(), 1) << "the refused item is deleted";
    EXPECT_EQ(lastReply().text, "0|0|0|0|0|0|-1|0");

    // Without the blocking rule the client is still dropped, the account left alone.
    GameRules.highspeedblock = 0;
    ConnectTable[kFd].closed = 0;
    rnd.push(81).push(1);
    ASSERT_EQ(gather(&console), 0);
    EXPECT_EQ(console.find("over speed"), std::string::npos);
    EXPECT_NE(ConnectTable[kFd].closed, 0);
    NowTime.sec += 3;
    rnd.push(81).push(1);
    EXPECT_EQ(gather(), 1) << "three seconds later";
}

// ---- the FP item and the injury ---------------------------------------------------------------------

TEST_F(TechGather, AGathererWithOneFpLeftDrinksAnFpItemBeforePaying) {
    const int flask = give(ITEM_makeItem(kFlask), CHAR_ITEMSLOT_BAG + 3);
    ITEM_setInt(flask, ITEMSET_SPECIALEFFECT, 18);
    ITEM_setInt(flask, ITEMSET_SPECIALEFFECTVALUE, 5);
    c->data[CHAR_FP] = 1;
    QueuedRandom rnd;
    rnd.push(81).push(1);
    ASSERT_EQ(gather(), 1);
    EXPECT_EQ(c->data[CHAR_FP], 5);
    char want[256];
    TRANSLATE_format(want, sizeof want, 827, "flask", 5);
    EXPECT_EQ(messages(), std::vector<std::string>{want});
    EXPECT_EQ(ITEM_getInt(flask, ITEMSET_REMAIN), 1);

    // With more than the cost left nothing is drunk.
    clearSent();
    rnd.push(81).push(1);
    ASSERT_EQ(gather(), 1);
    EXPECT_EQ(c->data[CHAR_FP], 4);
    EXPECT_EQ(ITEM_getInt(flask, ITEMSET_REMAIN), 1);
}

TEST_F(TechGather, ASacrificeItemTakesTheBlowAndBreaksAtItsLast) {
    worldtest::setSkillSlot(c, 0, kLumber, 3, 0, {kChop});  // u = 3: injuries can happen
    const int charm = give(worldtest::makeItem(kOre, 0), CHAR_ITEMSLOT_ACCESSORY1);
    ITEM_itemArray[charm].part.handlers[0] = reinterpret_cast<ItemFunction>(&ITEM_initSacrifice);
    ITEM_setInt(charm, ITEMSET_VAR1, 2);
    QueuedRandom rnd;
    // The draw, the judging roll, then the injury roll within gatherinjuryrate (200 of 100000).
    rnd.push(81).push(1).push(200);
    ASSERT_EQ(gather(), 1);
    EXPECT_EQ(ITEM_getInt(charm, ITEMSET_VAR1), 1);
    EXPECT_EQ(c->data[CHAR_INJURY], 0);
    EXPECT_EQ(messages().back(), format(824, "hero", "item9003"));

    clearSent();
    rnd.push(81).push(1).push(1);
    ASSERT_EQ(gather(), 1);
    EXPECT_EQ(at(CHAR_ITEMSLOT_ACCESSORY1), -1);
    EXPECT_FALSE(ITEM_itemArray[charm].used);
    // Its last blow still protects the wearer before it breaks.
    EXPECT_EQ(messages(),
              (std::vector<std::string>{format(824, "hero", "item9003"), format(825, "item9003")}));
    EXPECT_EQ(c->data[CHAR_INJURY], 0);

    // Nothing left to take the blow: the injury rises by a roll of 1 to 5 x u.
    clearSent();
    rnd.push(81).push(1).push(1).push(15);
    ASSERT_EQ(gather(), 1);
    EXPECT_EQ(rnd.asked().back(), std::make_pair(1, 15));
    EXPECT_EQ(c->data[CHAR_INJURY], 15);
    EXPECT_EQ(messages().back(), format(821, "hero"));
    // A roll above the rate does nothing. The injury grew the failure share to 104 of 200.
    rnd.push(199).push(1).push(201);
    ASSERT_EQ(gather(), 1);
    EXPECT_EQ(c->data[CHAR_INJURY], 15);
}

// ---- the client message ------------------------------------------------------------------------------

TEST_F(TechGather, TheSmMessageReachesTheTechniqueOfAValidSlotOnly) {
    KwelArgs a{};
    a.ints[1] = 7;  // no skill there
    a.strs[4] = "";
    QueuedRandom rnd;
    maptest::captured([&] { kwelproto_sM_recv(kFd, a); });
    EXPECT_TRUE(named(kFd, "JgO").empty());
    EXPECT_TRUE(rnd.asked().empty());
    a.ints[1] = 0;
    rnd.push(81).push(1);
    maptest::captured([&] { kwelproto_sM_recv(kFd, a); });
    EXPECT_EQ(lastReply().flag, 1);
    EXPECT_EQ(ITEM_getInt(at(CHAR_ITEMSLOT_BAG), ITEMSET_ID), kWood);
    // A connection whose character is not in the world is ignored.
    ConnectTable[kFd].loginState = LOGIN_NONE;
    clearSent();
    maptest::captured([&] { kwelproto_sM_recv(kFd, a); });
    EXPECT_TRUE(named(kFd, "JgO").empty());
}

}  // namespace
