// Seeded runs over a small world whose item table and bags are nearly full: the event commands that give
// and take items, gold and pets, gathering on a technique area and setting jewels, with random valid and
// broken arguments. After every step each live item has exactly one place (a character's slot or an item
// on the floor), no place holds a freed item, each pet has one owner, no enemy is left over, and gold
// moved only as the notices said, within zero and the ceiling.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_recalc.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/enemy.h"
#include "core/function_table.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "item/item.h"
#include "item/item_recipe.h"
#include "item/item_services.h"
#include "map/map_object.h"
#include "skill/skill_services.h"
#include "skill/tech.h"
#include "test_craft_ledger_fixture.h"
#include "test_item_ledger.h"
#include "test_npc_event_items_fixture.h"
#include "test_recipe_fixture.h"
#include "test_world_fixture.h"

namespace {

using namespace eventtest;
using ledgertest::kJob;
using ledgertest::kJobClass;

constexpr int kLumber = 300;    // the gathering skill, in skill slot 0
constexpr int kSmithing = 205;  // the skill that sets jewels, in skill slot 1
constexpr int kLumberSlot = 0;
constexpr int kSmithingSlot = 1;
constexpr int kChop = 30001;
constexpr int kJewelTech = 9301;
constexpr int kRecipeSword = 3;  // a known recipe of the sword: swords take jewels
constexpr int kTypeGem = 38;
constexpr int kFpRestoreEffect = 18;
constexpr int kPetSlime = 1;  // the sample's enemies 1 and 2 become pets of ids 1 and 2
constexpr int kPetOther = 2;
constexpr int kBystanderFd = 2;
constexpr int kOverride = 5;  // the message text "(5)" of the notices

std::string num(int64_t v) {
    return std::to_string(v);
}

// One seeded run: the seed, the item table entries and bag slots of the talker left free at the start.
struct RunShape {
    unsigned seed;
    int freeItems;
    int bagRoom;
    int steps;
    bool tableRunsFull;  // the run must reach a full item table, and a full bag of the talker
    bool bagRunsFull;
};

class ItemLedger : public ledgertest::CraftLedgerFixture {
  protected:
    void SetUp() override {
        CraftLedgerFixture::SetUp();
        remakeWorld();
        if (HasFatalFailure()) return;
        readTables();
        if (HasFatalFailure()) return;
        shapeTemplates();
        setUpTalker();
        makeAreas();
        msgText(kOverride, "note %s");
        clearSent();
    }
    void TearDown() override {
        TechAreaTable = nullptr;
        TechAreaNum = 0;
        CraftLedgerFixture::TearDown();
    }

    // Room for pets and for an item on the floor for most of the item table: the talker and the NPC
    // are made again on larger character and object tables.
    void remakeWorld() {
        ASSERT_NO_FATAL_FAILURE(remakeTables(12));
        talker = viewer(1);
        placeNpc();
        bystander = viewer(kBystanderFd);
    }

    void readTables() {
        using worldtest::setupFile;
        using worldtest::tabs;
        readCraftRules();
        GameRules.gatherinjuryrate = 5000;
        setupFile(SetupConfig.skillfile, tmp_, "skill.txt",
                  worldtest::skillRow({"Lumber", kLumber, 1, 10, 1, 1, 3, kJobClass}) +
                      worldtest::skillRow({"Smithing", kSmithing, 1, 0, 1, 1, 0, kJobClass}));
        setupFile(SetupConfig.skilllvfile, tmp_, "skilllv.txt",
                  tabs({"1", num(kLumber), num(kJob), "10"}) + tabs({"2", num(kSmithing), num(kJob), "5"}));
        setupFile(SetupConfig.techfile, tmp_, "tech.txt",
                  worldtest::techRow(
                      {.name = "Chop", .id = kChop, .skill = kLumber, .level = 1, .handler = "TECH_Lumb"}) +
                      worldtest::techRow({.name = "Jewel",
                                          .id = kJewelTech,
                                          .skill = kSmithing,
                                          .level = 1,
                                          .forcePoint = 10,
                                          .remain = 1,
                                          .handler = "TECH_AppendJewel"}));
        ASSERT_TRUE(worldtest::readSkillTables());
        setupFile(SetupConfig.itemrecipefile, tmp_, "itemrecipe.txt",
                  recipetest::recipeLine("Sword", {num(kRecipeSword), num(kSword), num(kSmithing), "5",
                                                   num(kPebble), "", "", "", "", "1", "", "", "", ""}));
        maptest::captured([] { EXPECT_EQ(ITEM_readRecipeFile(), 1); });
    }

    // The fixture's templates made gatherable (level 1); pebbles are gems, swords take a jewel and the
    // dish gives back force points, so that a tired gatherer drinks one.
    static void shapeTemplates() {
        for (int id : {kPotion, kDish, kSword, kArmour, kRing, kBadStack, kStamped, kPebble})
            templ(id).data[ITEMSET_LEVEL] = 1;
        templ(kPebble).data[ITEMSET_TYPE] = kTypeGem;
        templ(kSword).data[ITEMSET_OTHERFLG] |= ITEM_OTHERFLG_CANADDJEWEL_BIT;
        templ(kDish).data[ITEMSET_SPECIALEFFECT] = kFpRestoreEffect;
        templ(kDish).data[ITEMSET_SPECIALEFFECTVALUE] = 3;
    }

    void setUpTalker() {
        Chara* c = talker;
        readyCrafter(c);
        worldtest::setSkillSlot(c, kLumberSlot, kLumber, 5, 0, {kChop});
        worldtest::setSkillSlot(c, kSmithingSlot, kSmithing, 3, 0, {kJewelTech});
        CHAR_setRecipe(c, kRecipeSword);
        CHAR_updateParameters(c);
    }

    // The lumber area around the talker, and a richer one over it that only a holder of a stamped item
    // may use.
    void makeAreas() {
        const auto add = [&](int zOrder, int failed, std::vector<std::pair<int, int>> items, int need) {
            TechAreaRecord a;
            TECH_AREA_setDefaults(&a);
            a.data[TECH_AREA_USE] = 1;
            a.data[TECH_AREA_SKILLID] = kLumber;
            a.data[TECH_AREA_MAPID] = talker->data[CHAR_MAPID];
            a.data[TECH_AREA_FLOOR] = talker->data[CHAR_FLOOR];
            a.data[TECH_AREA_FROMX] = talker->data[CHAR_X] - 2;
            a.data[TECH_AREA_TOX] = talker->data[CHAR_X] + 2;
            a.data[TECH_AREA_FROMY] = talker->data[CHAR_Y] - 2;
            a.data[TECH_AREA_TOY] = talker->data[CHAR_Y] + 2;
            a.data[TECH_AREA_ZORDER] = zOrder;
            a.data[TECH_AREA_FAILEDPROB] = failed;
            a.data[TECH_AREA_NEED_ITEM] = need;
            for (size_t k = 0; k < items.size(); ++k) {
                a.data[TECH_AREA_ITEMID1 + static_cast<int>(k)] = items[k].first;
                a.data[TECH_AREA_ITEMPROB1 + static_cast<int>(k)] = items[k].second;
            }
            areas_.push_back(a);
        };
        add(0, 60, {{kPotion, 40}, {kDish, 30}, {kSword, 25}, {kPebble, 30}, {kNoTemplate, 10}}, -1);
        add(1, 10, {{kRing, 20}, {kBadStack, 10}, {kArmour, 10}}, kStamped);
        TechAreaTable = areas_.data();
        TechAreaNum = static_cast<int>(areas_.size());
    }

    // The talker's bag filled but for `bagRoom` slots, two worn items, two pets, the bystander's whole
    // bag, and items on the floor until `freeItems` entries of the item table are left.
    void fillWorld(std::mt19937& rng, const RunShape& shape) {
        const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        const int kinds[] = {kRing, kPotion, kDish, kSword, kPebble, kArmour};
        for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_itemSlotNum() - shape.bagRoom; ++s) {
            const int id = kinds[pick(0, 5)];
            const bool stacks = id == kPotion || id == kDish;
            hold(s, id, stacks ? pick(1, 10) : 1, pick(0, 1));
        }
        hold(0, kSword);
        hold(1, kArmour);
        for (int s = 0; s < CHAR_itemSlotNum(); ++s) {
            const int item = ITEM_makeItem(kinds[pick(0, 5)]);
            ASSERT_GT(item, 0);
            CHAR_setItemIndex(__FILE__, __LINE__, bystander, s, item);
        }
        ASSERT_EQ(run("givepet" + num(kPetSlime) + "givepet" + num(kPetOther)), 1) << printed;
        for (int n = 0; ITEM_getUsedCount() < ITEM_itemNum - 1 - shape.freeItems; ++n) {
            const int item = ITEM_makeItem(kinds[pick(0, 5)]);
            ASSERT_GT(item, 0);
            ASSERT_GE(ITEM_putItemOnMap(item, MAPSET_NORMAL, kFloorA, 30 + n % 25, 30 + n / 25, 0), 0);
        }
        clearSent();
    }

    // ---- the steps ------------------------------------------------------------------------------------

    std::string anyId() {
        static const int ids[] = {kPotion, kDish,   kSword,  kArmour,     kRing, kBadStack, kStamped,
                                  kPebble, kPebble, kPotion, kNoTemplate, 0,     -1,        2147483647};
        return num(ids[pick(0, static_cast<int>(std::size(ids)) - 1)]);
    }
    std::string anyCount() {
        if (chance(15)) return num(chance(2) ? INT32_MAX : INT32_MIN);
        return num(pick(-1, 12));
    }
    std::string notice() { return chance(4) ? ",(" + num(kOverride) + ")" : ""; }
    // An item list: entries "id%weight$count", perhaps ",n" for every entry.
    std::string itemList() {
        std::string out = "(";
        for (int i = 0, n = pick(1, 4); i < n; ++i) {
            out += (i ? "," : "") + anyId();
            if (chance(2)) out += "%" + num(pick(-1, 5));
            if (chance(2)) out += "$" + num(pick(0, 6));
        }
        out += ")";
        if (chance(4)) out += "," + num(pick(0, 5));
        return out;
    }
    std::string petList() {
        std::string out = "(";
        for (int i = 0, n = pick(1, 3); i < n; ++i) {
            out += (i ? "," : "") + num(pick(0, 3));
            if (chance(2)) out += "%" + num(pick(-1, 4));
        }
        return out + ")";
    }
    // The line spoilt one way or another: a stray letter, a cut, a doubled comma or an open bracket.
    std::string broken(std::string line) {
        switch (pick(0, 3)) {
            case 0:
                return line + "x";
            case 1:
                return line.substr(0, static_cast<size_t>(pick(0, static_cast<int>(line.size()))));
            case 2:
                return line.insert(static_cast<size_t>(pick(0, static_cast<int>(line.size()))), ",,");
            default:
                return line.insert(static_cast<size_t>(pick(0, static_cast<int>(line.size()))), "(");
        }
    }

    // One command of the item, gold and pet commands with random arguments.
    std::string command() {
        using Gen = std::function<std::string()>;
        const auto give = [&](const char* verb) {
            return Gen([this, verb] {
                return std::string(verb) + (chance(3) ? itemList() : anyId() + "," + anyCount()) + notice();
            });
        };
        const auto kill = [&](const char* verb) {
            return Gen([this, verb] {
                std::string line = std::string(verb) + anyId();
                if (chance(4)) return line + notice();
                line += "," + anyCount();
                if (chance(2)) line += "," + num(pick(0, 12));
                return line + notice();
            });
        };
        const std::vector<std::pair<int, Gen>> table = {
            {4, give("giveitem")},
            {2, give("giveleak0item")},
            {2, give("giveleak1item")},
            {3, give("givestackitem")},
            {2, [this] { return "giveitemex" + anyId() + "," + num(pick(0, 6)) + ",\"full\""; }},
            {2,
             [this] {
                 return "givetimeitem" + (chance(3) ? itemList() : anyId() + "," + anyCount()) + "," +
                        num(pick(-5, 60)) + notice();
             }},
            {2, [this] { return "givestampitem" + anyId() + "," + num(pick(0, 3)) + ",seal"; }},
            {4, kill("killitem")},
            {2, kill("killleak0item")},
            {2, kill("killleak1item")},
            {1, [this] { return "killitemall" + anyId() + notice(); }},
            {1,
             [this] { return std::string("killdrugdish") + (chance(2) ? "(" + num(kOverride) + ")" : ""); }},
            {2, [this] { return "setdur" + anyId() + "," + (chance(3) ? "+" : "") + num(pick(-12, 12)); }},
            {3, [this] { return "addgold" + num(pick(-4000, 4000)); }},
            {2, [this] { return "addgoldlevel" + num(pick(-300, 300)); }},
            {1, [this] { return "addgold" + num(chance(2) ? INT32_MAX : INT32_MIN); }},
            {2, [this] { return "givepet" + (chance(3) ? petList() : num(pick(0, 3))) + notice(); }},
            {2,
             [this] {
                 return std::string(chance(2) ? "killpeth" : "killpetl") + num(pick(0, 3)) +
                        (chance(2) ? "," + num(pick(0, 12)) : "") + notice();
             }},
        };
        int total = 0;
        for (const auto& [w, g] : table) total += w;
        int r = pick(1, total);
        for (const auto& [w, g] : table) {
            if ((r -= w) <= 0) return g();
        }
        return "";
    }

    void eventStep() {
        std::string line = command();
        if (chance(5)) line += command();  // commands go on along the line
        if (chance(6)) line = broken(line);
        step_ = line;
        run(line);
    }

    void rested() {
        talker->data[CHAR_FP] = chance(8) ? 1 : talker->data[CHAR_MAXFP];
        talker->data[CHAR_INJURY] = 0;
        if (chance(10)) talker->data[CHAR_SHOWNBAGPAGE] = pick(0, 2);
    }
    int lastFlag() {
        const auto lines = named(1, "JgO");
        return lines.empty() ? -1 : chartest::decodeInt(chartest::fields(lines.back()).at(1));
    }

    void gatherStep() {
        rested();
        const bool direct = chance(3);
        const int kind = pick(0, 4);
        step_ = direct ? "TECH_gatherItem kind " + num(kind) : "TECH_useTech lumber";
        maptest::captured([&] {
            if (direct)
                TECH_gatherItem(talker, kLumberSlot, kind);
            else
                TECH_useTech(talker, kLumberSlot, 0, 0, "");
        });
        gathered_ += lastFlag() == 1;
    }

    // A slot holding an item of the id, or a random one.
    int slotOf(int id) {
        std::vector<int> found;
        for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_itemSlotNum(); ++s)
            if (idAt(s) == id) found.push_back(s);
        if (found.empty()) return pick(-2, CHAR_itemSlotNum() + 2);
        return found[static_cast<size_t>(pick(0, static_cast<int>(found.size()) - 1))];
    }
    std::string jewelData() {
        const int page = talker->data[CHAR_SHOWNBAGPAGE] * CHAR_BAGPAGE_SLOTS;
        const auto field = [&](int slot) { return num(slot - (chance(2) ? page : 0)); };
        switch (pick(0, 5)) {
            case 0:
            case 1:
                return field(slotOf(kSword)) + "|" + field(slotOf(kPebble));
            case 2: {
                const int s = chance(2) ? slotOf(kSword) : slotOf(kPebble);
                return field(s) + "|" + field(s);  // the same slot twice
            }
            case 3:
                return num(pick(-2, CHAR_itemSlotNum() + 2)) + "|" + num(pick(-2, CHAR_itemSlotNum() + 2));
            case 4:
                return field(slotOf(kPebble)) + "|" + field(slotOf(kSword));
            default: {
                static const char* bad[] = {"", "8", "|", "x|9", "99999999999|8", "8|-99999999999", "8|9|10"};
                return bad[pick(0, 6)];
            }
        }
    }
    void jewelStep() {
        rested();
        const std::string data = jewelData();
        const bool direct = chance(2);
        step_ = (direct ? "TECH_AppendJewel " : "TECH_useTech smithing ") + data;
        int r = 0;
        maptest::captured([&] {
            r = direct ? TECH_AppendJewel(talker, kSmithingSlot, 0, 0, -1, data.c_str())
                       : TECH_useTech(talker, kSmithingSlot, 0, -1, data.c_str());
        });
        jewels_ += r == 1 && lastFlag() == 1;
    }

    // ---- the run ----------------------------------------------------------------------------------------

    void runLedger(const RunShape& shape) {
        std::mt19937 rng(shape.seed);
        rng_ = &rng;
        UTIL_seedThreadRandom(shape.seed);
        fillWorld(rng, shape);
        if (HasFatalFailure()) return;
        talker->data[CHAR_GOLD] = 5000;
        ASSERT_EQ(ledgertest::itemFaults(), "");
        ASSERT_EQ(ledgertest::petFaults(), "");
        const int others = CHAR_getListStats(2).taken;
        const int64_t ceiling = GAMERULES_goldCeiling();
        const std::vector<Step> steps = {
            {6, [this] { eventStep(); }},
            {3, [this] { gatherStep(); }},
            {2, [this] { jewelStep(); }},
        };
        int fullTable = 0, fullBag = 0;
        for (int n = 0; n < shape.steps; ++n) {
            clearSent();
            const int64_t goldBefore = talker->data[CHAR_GOLD];
            runOneStep(steps);
            SCOPED_TRACE("step " + num(n) + ": " + step_);
            ASSERT_EQ(ledgertest::itemFaults(), "") << printed;
            ASSERT_EQ(ledgertest::petFaults(), "") << printed;
            ASSERT_EQ(CHAR_getListStats(2).taken, others) << "an enemy or other character left over";
            ASSERT_EQ(talker->data[CHAR_GOLD] - goldBefore, ledgertest::goldTold(notices()));
            ASSERT_GE(talker->data[CHAR_GOLD], 0);
            ASSERT_LE(talker->data[CHAR_GOLD], ceiling);
            fullTable += ITEM_getUsedCount() == ITEM_itemNum - 1;
            fullBag += CHAR_findEmptyItemBox(talker) < 0;
        }
        // The run went where it should: the table or the bag ran full, items were gathered, jewels set.
        if (shape.tableRunsFull) {
            EXPECT_GT(fullTable, 0);
        }
        if (shape.bagRunsFull) {
            EXPECT_GT(fullBag, 0);
        }
        EXPECT_GT(gathered_, 0);
        EXPECT_GT(jewels_, 0);
        rng_ = nullptr;
    }

    Chara* bystander = nullptr;

  private:
    std::vector<TechAreaRecord> areas_;
    std::string step_;
    int gathered_ = 0;
    int jewels_ = 0;
};

TEST_F(ItemLedger, ANearlyFullTableAndBag) {
    runLedger({.seed = 30,
               .freeItems = 3,
               .bagRoom = 4,
               .steps = 2500,
               .tableRunsFull = true,
               .bagRunsFull = true});
}

TEST_F(ItemLedger, AFullTableWithRoomInTheBag) {
    runLedger({.seed = 31,
               .freeItems = 0,
               .bagRoom = 16,
               .steps = 1500,
               .tableRunsFull = true,
               .bagRunsFull = false});
}

TEST_F(ItemLedger, AFullBagWithRoomInTheTable) {
    runLedger({.seed = 32,
               .freeItems = 40,
               .bagRoom = 0,
               .steps = 1500,
               .tableRunsFull = false,
               .bagRunsFull = true});
}

// The ledger itself: an item in two places, an item in none, a slot holding a freed item and a pet in
// no owner's place are each reported.
TEST_F(ItemLedger, TheLedgerSeesWhatIsOutOfPlace) {
    hold(CHAR_ITEMSLOT_BAG, kRing);
    ASSERT_EQ(run("givepet" + num(kPetSlime)), 1) << printed;
    ASSERT_EQ(ledgertest::itemFaults(), "");
    ASSERT_EQ(ledgertest::petFaults(), "");
    const int item = at(CHAR_ITEMSLOT_BAG);
    talker->data[CHAR_ITEMINDEX + CHAR_ITEMSLOT_BAG + 1] = item;
    EXPECT_NE(ledgertest::itemFaults().find("in 2 places"), std::string::npos);
    talker->data[CHAR_ITEMINDEX + CHAR_ITEMSLOT_BAG] = -1;
    talker->data[CHAR_ITEMINDEX + CHAR_ITEMSLOT_BAG + 1] = -1;
    EXPECT_NE(ledgertest::itemFaults().find("in 0 places"), std::string::npos);
    ITEM_itemArray[item].used = 0;
    talker->data[CHAR_ITEMINDEX + CHAR_ITEMSLOT_BAG] = item;
    EXPECT_NE(ledgertest::itemFaults().find("holds the free item"), std::string::npos);
    talker->data[CHAR_ITEMINDEX + CHAR_ITEMSLOT_BAG] = -1;
    CharaPlayerExt* ext = CHAR_getPlayerExt(talker);
    Chara* pet = ext->pets[0];
    ASSERT_NE(pet, nullptr);
    ext->pets[0] = nullptr;
    EXPECT_NE(ledgertest::petFaults().find("in 0 owner places"), std::string::npos);
    ext->pets[0] = pet;
    EXPECT_EQ(ledgertest::goldTold({"获得了金钱 70 Ｇ。", "交出了金钱 20 Ｇ。", "note 5"}), 50);
}

}  // namespace
