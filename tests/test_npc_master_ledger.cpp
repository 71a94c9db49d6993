// A seeded run through one world of the masters, the house master with its house and the pilot, with two
// players in a party: talks and replies of every kind, right and wrong, stale and repeated, with gold near
// nothing and near the ceiling, full bags and full skill entries; after every step the gold stays within
// its bounds and moves only by a price of the type spoken to, every item is in one place with its owner
// (items gone are logged) and no skill is held twice.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/setup_config.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "lua/npc_lua.h"
#include "map/house.h"
#include "map/map_services.h"
#include "npc/npc_services.h"
#include "npc/npc_skillmaster.h"
#include "npc/npc_types.h"
#include "skill/jobs.h"
#include "skill/jobs_ancestry.h"
#include "skill/skill.h"
#include "skill/skill_services.h"
#include "support/test_env.h"
#include "test_npc_event_items_fixture.h"
#include "test_npc_type_fixture.h"
#include "test_world_fixture.h"

namespace {

using eventtest::kPotion;
using eventtest::kRing;
using eventtest::kSword;
using worldtest::jobLineRow;
using worldtest::masterJobRow;
using worldtest::tabs;

// The two job lines of the world: jobs 100 to 106 belong to kLine, jobs 200 to 206 to kOtherLine.
// The job master's argument names kLine alone, so a player on kOtherLine comes to it from another
// line.
constexpr int kLine = 10, kOtherLine = 250;
// This id links two places: the floor added in customiseFloors and the third column of the
// houseroom.txt row in SetUp. Change them together.
constexpr int kSource = 1100;
constexpr int kDeed = 2001;
// Goes into field 2 of the job master's argument and into its price set, so both follow a change
// here.
constexpr int kChangeCost = 500;

// The job master's argument: its line, the change cost, the rank flags 1-6, message ids elsewhere.
std::string jobsmasterArgument() {
    // Every field starts as 1000 + n, which is the message id SetUp registers for it, so field 7
    // names message 1007. The assignments below then replace the fields that are not messages.
    std::vector<int> f(43);
    for (int n = 0; n < 43; ++n) f[n] = 1000 + n;
    f[0] = kLine;
    f[2] = kChangeCost;
    for (int n : {3, 4, 5, 12, 13, 14}) f[n] = -1;
    // Flags 1 to 6 are the end events SetUp gives both players, so no rank is held back by a
    // missing flag.
    f[35] = 1, f[36] = 2, f[37] = 3, f[38] = 4, f[41] = 5, f[42] = 6;
    std::string out;
    for (int n = 0; n < 43; ++n) out += (n ? "|" : "") + std::to_string(f[n]);
    return out;
}

// One row feeds both sides of the test: skillFile() writes it into the table the server reads, and
// pricesOfTypes() and broken() take the expected cost from it.
struct Skill {
    const char* name;
    int id, defaultMax, cost, slots, jobs;
};
// The costs all differ, so a charge for the wrong skill can be told from the right one. They run
// from 1 to the largest 32-bit int, and Cook alone is bound to a job line.
const std::vector<Skill> kSkills = {
    {"Axe", 10, 10, 100, 1, 0},       {"Cook", 20, 10, 300, 3, kLine}, {"Ride", 71, 10, 50, 2, 0},
    {"Lore", 30, 0, 10, 1, 0},        {"S4", 40, 10, 1, 1, 0},         {"S5", 41, 10, 9999, 1, 0},
    {"S6", 42, 10, 2147483647, 1, 0},
};
// Writes 19 tab-separated columns per skill. The cost is the seventh, the slots the eleventh and
// the jobs the eighteenth; the fixed columns between them have to stay for these to land in place.
std::string skillFile() {
    std::string out;
    const auto n = [](int v) { return std::to_string(v); };
    for (const Skill& s : kSkills)
        out += tabs({s.name, n(s.id), "0", "1", n(s.defaultMax), "0", n(s.cost), "0", "0", "1", n(s.slots),
                     "0", "0", "0", "0", "0", "0", n(s.jobs), "100"});
    return out;
}

// The prices each type may charge; a type not named charges nothing.
std::map<std::string, std::set<int64_t>> pricesOfTypes() {
    // Must mirror the third argument of masterJobRow in SetUp: 10 for the K jobs, 100 to 700 for
    // the J jobs, plus the change cost. The 500 of J5 equals the change cost, so those two charges
    // look alike here.
    std::set<int64_t> jobs = {kChangeCost, 10};
    for (int r = 0; r < 7; ++r) jobs.insert(100 * (r + 1));
    std::set<int64_t> skills;
    for (const Skill& s : kSkills) skills.insert(s.cost);
    return {{"Jobsmaster", jobs}, {"Skillmaster", skills}, {"Skillmasterd", skills}};
}

// The cells around the player, by the direction looking at them.
constexpr int kDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
// The directions run clockwise from 0, with y growing downwards: 2 is (1, 0) and 3 is (1, 1). The
// opposite of d is therefore (d + 4) % 8.
constexpr int kDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

// Builds one world with six masters around player A and party member B, and offers the helpers
// that disturb the players' bags and the check, broken(), that runs after each step.
class NpcMasterLedger : public npctypetest::NpcTypeFixture<eventtest::ItemCmdFixture> {
  protected:
    // Masters are referred to by their index in the masters vector: the test's history and opener
    // store that index, not a pointer.
    struct Master {
        std::string type;
        Chara* npc;
        int dir;  // the player's direction looking at it
    };

    // Set in the constructor because it has to be in place before SetUp runs the base fixture;
    // five masters are placed besides the fixture's own NPC.
    NpcMasterLedger() { npcEntries_ = 8; }
    void customiseFloors(std::vector<maptest::FloorSpec>& floors) override {
        floors.emplace_back(kSource, "room", 12, 10);
    }
    void SetUp() override {
        NpcTypeFixture::SetUp();
        worldtest::setSkillRules();
        GameRules.maxgoldhave = 1;
        GameRules.maxfame = 200999;
        GameRules.fameoneday = 800;
        GameRules.famemaxday = 6;
        const int rankUp[7] = {20, 50, 70, 95, 95, 95, 95};
        std::copy(std::begin(rankUp), std::end(rankUp), GameRules.rank_up_lv);
        // The ids here are the ones the run later gives A: job 1 without a line, 100 + r on kLine
        // and 200 + r on kOtherLine, with r from 0 to 6.
        std::string jobs = masterJobRow("Nobody", 1, 0);
        for (int r = 0; r < 7; ++r) jobs += masterJobRow("J" + std::to_string(r + 1), 100 + r, 100 * (r + 1));
        for (int r = 0; r < 7; ++r) jobs += masterJobRow("K" + std::to_string(r + 1), 200 + r, 10);
        worldtest::setupFile(SetupConfig.jobsfile, dir_, "jobs.txt", jobs);
        worldtest::setupFile(
            SetupConfig.jobs_ancestryfile, dir_, "anc.txt",
            jobLineRow(0, 1, 1) + jobLineRow(kLine, 100, 7) + jobLineRow(kOtherLine, 200, 7));
        worldtest::setupFile(SetupConfig.skillfile, dir_, "skill.txt", skillFile());
        worldtest::setupFile(SetupConfig.skillexpfile, dir_, "skillexp.txt",
                             tabs({"1", "10", "30", "60", "100", "150", "210", "280", "360", "450", "550"}));
        worldtest::setupFile(SetupConfig.skilllvfile, dir_, "skilllv.txt", tabs({"0", "10", "1", "6"}));
        worldtest::setupFile(SetupConfig.techfile, dir_, "tech.txt", "");
        // The readers' output is held back and shown only when one fails. The && chain stops at
        // the first table that cannot be read, so the captured text ends with that one.
        testing::internal::CaptureStdout();
        const bool read = JOBS_readJobsFile() && JOBS_ANCESTRY_readFile() && SKILL_readSkillFile() &&
                          SKILL_readSkillExpFile() && SKILL_readSkillLvFile();
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(read) << out;
        // Covers the default fields of jobsmasterArgument() and also the ids 1000 to 1006 in the
        // Disemployment argument.
        for (int n = 0; n < 43; ++n) msgText(1000 + n, "m" + std::to_string(n));
        for (int id : {13, 21, 22, 23, 24, 41, 42, 43}) msgText(id, "t" + std::to_string(id));

        // The house: house 1 of the room floor, its file under house/.
        SetupConfig.housenum = 0;
        // Starts equal to housecontractserver; the run later sets it to 2 at times, so that the
        // house master is also met on a server other than the contract one.
        SetupConfig.servernumber = 1;
        SetupConfig.housecontractserver = 1;
        SetupConfig.housetime = 259200;
        std::filesystem::create_directory("house");
        testenv::writeFile(cwd_.path() + "/houseroom.txt",
                           "1\t0\t1100\t0\t100\t5\t5\t6\t8\t3\t2\t0\t0\t0\t0\n");
        maptest::captured(
            [&] { ASSERT_EQ(HOUSE_readHouseFile((cwd_.path() + "/houseroom.txt").c_str()), 1); });
        maptest::captured([&] { ASSERT_EQ(HOUSE_initRoomFloors(), 1); });

        // The path has to be set before LOG_openAll, and points into the temporary directory,
        // where itemLogLines() reads the file back.
        std::snprintf(LogTypeTable[LOG_ITEM].path, sizeof LogTypeTable[LOG_ITEM].path, "%s",
                      (cwd_.path() + "/item.log").c_str());
        testing::internal::CaptureStdout();
        LOG_openAll();
        testing::internal::GetCapturedStdout();

        // A stands at (11, 10) with B west of it; the masters on the other cells around A.
        b = viewer(2);
        // B takes direction 6 as seen from A. The masters use directions 0 to 5, so no cell is
        // taken twice.
        b->data[CHAR_X] = 10;
        b->data[CHAR_Y] = 10;
        b->data[CHAR_DIR] = npctypetest::kEast;
        makeParty(talker, {b});
        for (Chara* p : {talker, b}) {
            p->data[CHAR_MAINJOB] = 1;
            p->data[CHAR_JOBANCESTRY] = 0;
            p->data[CHAR_HAVESKILLLIMIT] = 10;
            p->data[CHAR_LV] = 99;
            for (int f = 1; f <= 6; ++f) NPC_setEndEvent(p, f);
            for (int e = 0; e < CHAR_skillSlotNum(); ++e) worldtest::setSkillSlot(p, e, -1, 0, 0);
        }
        npc->data[CHAR_BASEBASEIMAGENUMBER] = npc->data[CHAR_BASEIMAGENUMBER] = 14100;
        // The ring and potion ids are the items carry() hands out during the run, so the Pilot
        // meets players both with and without what its argument names.
        const std::string pilot = "42|41|43|" + std::to_string(kRing) + "|" + std::to_string(kPotion);
        const std::vector<std::pair<const char*, std::string>> types = {
            {"Jobsmaster", jobsmasterArgument()},
            {"Disemployment", "1000|1001|1002|1003|1004|1005|1006"},
            {"Skillmaster", "10|21|22|23|24"},
            {"Skillmasterd", ""},
            {"HouseMaster", "300001|0,100,30,30|205000|0,100,13,10|1|2001"},
            {"Pilot", pilot},
        };
        // Entry t is the direction of types[t]: the Jobsmaster stands at (11, 9), the Skillmaster
        // east at (12, 10) and the Pilot at (12, 11 + 0) turned by its own entry, 5, to (10, 11).
        const int dirs[] = {0, 1, 2, 3, 4, 5};
        for (size_t t = 0; t < types.size(); ++t) {
            const int d = dirs[t];
            Chara* c = d == npctypetest::kEast
                           ? npc
                           : placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 11 + kDx[d], 10 + kDy[d]);
            c->data[CHAR_BASEBASEIMAGENUMBER] = c->data[CHAR_BASEIMAGENUMBER] = 14100;
            std::snprintf(CHAR_getChar(c, CHAR_NAME), 32, "%s", types[t].first);
            // Turns the master to face A: one in direction 1 looks in direction 5.
            c->data[CHAR_DIR] = (d + 4) % 8;
            args_.push_back(types[t].second);
            // The argument is handed over as a pointer into args_, so the string has to stay alive
            // and in place for as long as the master may read it.
            CHAR_setPtr(c, CHAR_NPC_ARGUMENT_PTR, args_.back().data());
            const NpcHandlers& h = NpcTypeTable[NPC_findTypeByName(types[t].first)].handlers;
            NPC_setCharaHandlers(c, h);
            int ok = 0;
            // The result leaves the lambda through ok, because an ASSERT inside it would return
            // only from the lambda and not from SetUp.
            maptest::captured([&] { ok = h.init(c); });
            ASSERT_EQ(ok, 1) << types[t].first;
            masters.push_back({types[t].first, c, d});
        }
        // Windows sent during the set-up must not be taken for an open window in the first step.
        clearSent();
    }
    // The log table and the house, skill and job tables are global, so they are emptied here for
    // the next test. The logs are closed before their paths are cleared, and the base fixture goes
    // last.
    void TearDown() override {
        LOG_closeAll();
        for (LogTypeRow& r : LogTypeTable) r.path[0] = 0;
        NPC_Lua_ClearEvents();
        HOUSE_endHouse();
        SKILL_freeTables();
        JOBS_ANCESTRY_freeTable();
        JOBS_freeTable();
        NpcTypeFixture::TearDown();
    }

    // The direction from a player to the next cell's NPC; east when it is not next to it.
    static int directionTo(const Chara* p, const Chara* n) {
        // B at (10, 10) finds the Jobsmaster at (11, 9) in direction 1. The Skillmaster at (12,
        // 10) is two cells away, so B gets east and the talk comes from a player who is not beside
        // the master.
        for (int d = 0; d < 8; ++d)
            if (p->data[CHAR_X] + kDx[d] == n->data[CHAR_X] && p->data[CHAR_Y] + kDy[d] == n->data[CHAR_Y])
                return d;
        return npctypetest::kEast;
    }
    // A window reply to a master; a type without windows takes none.
    void replyTo(size_t m, Chara* who, int number, int button, const char* data) {
        if (auto replied = CHAR_getCallback<NpcWindowTalkedFunc>(masters[m].npc, CHAR_WINDOWTALKEDFUNC_PTR))
            replied(masters[m].npc, who, number, button, data);
    }
    size_t itemLogLines() {
        // The log is closed so that its file can be read complete, then opened again for the steps
        // that follow. The count relies on reopening keeping the old lines, since broken()
        // compares it with an earlier total.
        LOG_closeAll();
        const std::string s = testenv::readFile(cwd_.path() + "/item.log");
        LOG_openAll();
        return static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
    }
    // The live items a player holds, by slot.
    static std::vector<int> itemsOf(Chara* p) {
        // Empty slots are skipped, so a position in the result is not a slot number. An item that
        // merely changes slot is still found.
        std::vector<int> out;
        for (int s = 0; s < CHAR_itemSlotNum(); ++s)
            if (p->data[CHAR_ITEMINDEX + s] >= 0) out.push_back(p->data[CHAR_ITEMINDEX + s]);
        return out;
    }
    void fillBag(Chara* p) {
        // Starts at the first bag slot, so equipment is left alone; the same holds for emptyBag()
        // and carry().
        for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_itemSlotNum(); ++s)
            if (p->data[CHAR_ITEMINDEX + s] < 0) {
                const int item = ITEM_makeItem(kSword);
                if (item <= 0) return;
                CHAR_setItemIndex(__FILE__, __LINE__, p, s, item);
            }
    }
    void emptyBag(Chara* p) {
        for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_itemSlotNum(); ++s) {
            const int item = p->data[CHAR_ITEMINDEX + s];
            if (item < 0) continue;
            // The slot is cleared before the item is deleted, so that no slot is left pointing at
            // a dead item.
            CHAR_setItemIndex(__FILE__, __LINE__, p, s, -1);
            ITEM_deleteItem(item, __FILE__, __LINE__);
        }
    }
    void carry(Chara* p, int id) {
        // Uses the first free slot and returns after one item; with a full bag nothing is made.
        for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_itemSlotNum(); ++s)
            if (p->data[CHAR_ITEMINDEX + s] < 0) {
                const int item = id == kDeed ? worldtest::makeItem(kDeed, 0) : ITEM_makeItem(id);
                if (item <= 0) return;
                CHAR_setItemIndex(__FILE__, __LINE__, p, s, item);
                return;
            }
    }

    // What must hold after every step; "" when it does.
    std::string broken(const std::string& type, const std::vector<int64_t>& goldBefore,
                       const std::vector<std::vector<int>>& itemsBefore,
                       const std::vector<std::vector<int>>& skillsBefore) {
        std::ostringstream why;
        const int64_t ceiling = GAMERULES_goldCeiling();
        // A type without prices gets an empty set from operator[], so any gold movement there is
        // reported. The set is copied because the map is a temporary.
        const std::set<int64_t> prices = pricesOfTypes()[type];
        // Shared by both players: it catches an item held by the two of them, and afterwards tells
        // which live items nobody holds.
        std::set<int> seen;
        bool lost = false;
        for (size_t i = 0; i < players.size(); ++i) {
            Chara* p = players[i];
            const int64_t gold = p->data[CHAR_GOLD];
            if (gold < 0 || gold > ceiling) why << "player " << i << " gold " << gold << " out of bounds; ";
            // Positive when the player paid. Going from 1000 to 700 gives 300, a valid price at
            // the Skillmaster; gaining 10 gives -10, which is in no set and is reported.
            const int64_t paid = goldBefore[i] - gold;
            if (paid != 0 && prices.count(paid) == 0)
                why << "player " << i << " gold moved by " << -paid << " at " << type << "; ";
            for (int s = 0; s < CHAR_itemSlotNum(); ++s) {
                const int item = p->data[CHAR_ITEMINDEX + s];
                if (item < 0) continue;
                // The range is tested before the array is read, and a dead item is not asked for
                // its owner.
                if (item >= ITEM_itemNum || !ITEM_itemArray[item].used)
                    why << "player " << i << " slot " << s << " holds a dead item " << item << "; ";
                else if (ITEM_itemArray[item].part.owner != p)
                    why << "item " << item << " in player " << i << "'s slot " << s << " owned elsewhere; ";
                if (!seen.insert(item).second) why << "item " << item << " in two places; ";
            }
            // A skill bought costs the price of the skill now held in place of another.
            if (paid != 0 && type.rfind("Skillmaster", 0) == 0) {
                // Stays -1 when no entry holds a new skill from kSkills, so a charge without a
                // skill fails the comparison below. The prefix test lets in both Skillmaster and
                // Skillmasterd.
                int64_t price = -1;
                for (int e = 0; e < NPC_SkillEntryCount(); ++e) {
                    const int id = CHAR_getSkillId(__FILE__, __LINE__, p, e);
                    if (id >= 0 && id != skillsBefore[i][static_cast<size_t>(e)])
                        for (const Skill& sk : kSkills)
                            if (sk.id == id) price = sk.cost;
                }
                if (price != paid)
                    why << "player " << i << " paid " << paid << " for a skill of price " << price << "; ";
            }
            const std::vector<int> now = itemsOf(p);
            // The search is per player, so an item that passed to the other player also counts as
            // lost.
            for (int item : itemsBefore[i])
                if (std::find(now.begin(), now.end(), item) == now.end()) lost = true;
            std::set<int> skills;
            for (int e = 0; e < NPC_SkillEntryCount(); ++e) {
                const int id = CHAR_getSkillId(__FILE__, __LINE__, p, e);
                if (id >= 0 && !skills.insert(id).second)
                    why << "player " << i << " holds skill " << id << " twice; ";
            }
        }
        // Starts at 1, as the helpers here treat an index of 0 or less as no item. An item left on
        // the ground would be reported too, since only the players' slots fill seen.
        for (int item = 1; item < ITEM_itemNum; ++item)
            if (ITEM_itemArray[item].used && seen.count(item) == 0)
                why << "live item " << item << " (id " << ITEM_itemArray[item].part.data[ITEMSET_ID]
                    << ") held by nobody; ";
        // The types that take items log each one; the others take none.
        const bool logs = type == "Pilot" || type == "HouseMaster";
        if (lost && !logs) why << "an item left a player at " << type << "; ";
        if (logs) {
            // Only these types write the item log, so its lines so far are theirs.
            const size_t lines = itemLogLines();
            if (lost && lines == logLines_) why << "an item left a player unlogged at " << type << "; ";
            logLines_ = lines;
        }
        return why.str();
    }

    Chara* b = nullptr;
    size_t logLines_ = 0;  // the item log's lines when last read
    // Filled by the test, not by SetUp. The index is the connection number less one: A has
    // connection 1 and B connection 2.
    std::vector<Chara*> players;
    std::vector<Master> masters;
    testenv::InTempDir cwd_;
    testenv::TempDir dir_;
};

// Each step may first disturb the world, then takes a snapshot, lets one player talk or reply,
// notes the windows sent and checks the result with broken(). The loop ends at the first broken
// rule.
TEST_F(NpcMasterLedger, ASeededRunKeepsGoldItemsAndSkillsInOrder) {
    const char* env = std::getenv("SEED");
    // A fixed seed by default, so that the run is the same each time; SEED=<n> runs another.
    const unsigned seed = env ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : 35u;
    // Printed in passing runs too, so that any run can be repeated through SEED.
    std::printf("SEED=%u\n", seed);
    SCOPED_TRACE("SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    players = {talker, b};
    // The baseline for the first step that loses an item.
    logLines_ = itemLogLines();

    const std::vector<int> numbers = {0,   1,   2,   5,   9,   301, 302, 313, 314, 315, 316, 317, 318,
                                      319, 320, 321, 322, 323, 325, 346, 353, 354, 355, 356, -1};
    const std::vector<int> buttons = {NPC_BUTTON_NONE, NPC_BUTTON_OK,   NPC_BUTTON_CLOSE, NPC_BUTTON_YES,
                                      NPC_BUTTON_NO,   NPC_BUTTON_PREV, NPC_BUTTON_NEXT,  -1,
                                      0x7fffffff};
    // The order matters: entries 1 to 3, the answers 0, 1 and 2, are the ones drawn most often.
    // The rest include numbers just past and far past 32 bits.
    const std::vector<const char*> answers = {"",           "0",           "1",           "2", "3",  "4",
                                              "5",          "6",           "7",           "9", "99", "-1",
                                              "2147483648", "99999999999", "-2147483648", "x", "1|2"};
    struct Sent {
        size_t master;
        int player, number, button;
        const char* data;
    };
    std::vector<Sent> history;
    // The number of each player's last window, -1 before the first one. It is not reset when a
    // window is closed, so later replies may name one that is already answered.
    std::vector<int> open = {-1, -1};
    std::vector<size_t> opener = {0, 0};  // the master that sent each player's last window
    const int64_t ceiling = GAMERULES_goldCeiling();
    std::map<std::string, int> charged;
    constexpr int kSteps = 20000;

    std::string failure;
    int step = 0;
    for (; step < kSteps && failure.empty(); ++step) {
        // The world's state now and then: gold near nothing or near the ceiling, a job, bags, skills, deeds.
        if (step % 40 == 0) {
            for (Chara* p : players) {
                // A third each: 0 to 119, the ceiling less 0 to 119, and anywhere below the
                // ceiling. With the low amounts some prices can be paid and others cannot.
                const int pick = static_cast<int>(rng() % 3);
                p->data[CHAR_GOLD] = static_cast<int>(pick == 0   ? rng() % 120
                                                      : pick == 1 ? ceiling - rng() % 120
                                                                  : rng() % ceiling);
            }
        }
        // The periods 40, 29, 53 and 71 share no factor, so the changes of gold, job, bag and
        // skills keep meeting in new combinations.
        if (step % 29 == 0) {
            const int r = static_cast<int>(rng() % 7);
            const int line = rng() % 3 == 0 ? 0 : (rng() % 2 ? kLine : kOtherLine);
            // With line kLine and r = 3 this is job 103 at rank 3; without a line it is job 1 at
            // rank 0. Only A changes jobs, B stays at job 1.
            talker->data[CHAR_MAINJOB] = line == 0 ? 1 : (line == kLine ? 100 : 200) + r;
            talker->data[CHAR_JOBANCESTRY] = line;
            talker->data[CHAR_JOBRANK] = line == 0 ? 0 : r;
            talker->data[CHAR_FAME] = static_cast<int>(rng() % 200000);
        }
        if (step % 53 == 0) {
            Chara* p = players[rng() % 2];
            switch (rng() % 5) {
                case 0:
                    fillBag(p);
                    break;
                case 1:
                    emptyBag(p);
                    break;
                case 2:
                    carry(p, kRing);
                    break;
                case 3:
                    carry(p, kDeed);
                    break;
                default:
                    carry(p, kPotion);
                    break;
            }
        }
        if (step % 71 == 0) {
            Chara* p = players[rng() % 2];
            // A full player gets the filler ids 1000 + e, all different and none of them sold
            // here. Otherwise about one entry in four holds skill 40, which is S4, and the rest
            // are empty.
            const bool full = rng() % 4 == 0;
            for (int e = 0; e < NPC_SkillEntryCount(); ++e)
                worldtest::setSkillSlot(p, e, full ? 1000 + e : (rng() % 4 == 0 ? 40 : -1), 1, 0);
            // A skill held twice would be the setup's own fault: keep at most one 40.
            bool had = false;
            for (int e = 0; e < NPC_SkillEntryCount(); ++e)
                if (CHAR_getSkillId(__FILE__, __LINE__, p, e) == 40) {
                    if (had) worldtest::setSkillSlot(p, e, -1, 1, 0);
                    had = true;
                }
        }
        if (step % 500 == 0) {
            SetupConfig.servernumber = rng() % 4 == 0 ? 2 : 1;
        }

        const int who = rng() % 5 == 0 ? 1 : 0;
        Chara* p = players[static_cast<size_t>(who)];
        // Taken after the changes above and before the talk or reply, so that the test's own
        // changes of gold, items and skills are not blamed on a master.
        std::vector<int64_t> goldBefore;
        std::vector<std::vector<int>> itemsBefore, skillsBefore;
        for (Chara* q : players) {
            skillsBefore.emplace_back();
            for (int e = 0; e < NPC_SkillEntryCount(); ++e)
                skillsBefore.back().push_back(CHAR_getSkillId(__FILE__, __LINE__, q, e));
            goldBefore.push_back(q->data[CHAR_GOLD]);
            itemsBefore.push_back(itemsOf(q));
        }

        // Seven times in eight the reply goes to the master that sent the player's last window.
        // The branches below may replace m, but it has to end up as the master acted on, because
        // broken() judges by that type.
        size_t m = rng() % 8 != 0 ? opener[static_cast<size_t>(who)] : rng() % masters.size();
        // 0 replays an old reply, 1 talks, the rest answer a window. A roll of 0 with no history
        // falls through to the other branches, and a player without any window yet talks.
        const int roll = static_cast<int>(rng() % 10);
        if (roll == 0 && !history.empty()) {
            // A stale or repeated reply, as a slow client sends it.
            const Sent s = history[rng() % history.size()];
            m = s.master;
            // The player may differ from who, which does no harm to the check as the snapshot
            // covers both.
            replyTo(m, players[static_cast<size_t>(s.player)], s.number, s.button, s.data);
        } else if (roll == 1 || open[static_cast<size_t>(who)] < 0) {
            m = rng() % masters.size();
            p->data[CHAR_DIR] = directionTo(p, masters[m].npc);
            if (auto talked = CHAR_getCallback<NpcTalkedFunc>(masters[m].npc, CHAR_TALKEDFUNC_PTR))
                talked(masters[m].npc, p, "", 0, 0);
        } else {
            const int number =
                rng() % 8 != 0 ? open[static_cast<size_t>(who)] : numbers[rng() % numbers.size()];
            // Half the replies carry button 0, a quarter YES and a quarter any button of the list.
            const int button = rng() % 2 != 0   ? 0
                               : rng() % 2 != 0 ? NPC_BUTTON_YES + 0
                                                : buttons[rng() % buttons.size()];
            // Mostly a choice the window offers, as a client sends.
            const char* data = rng() % 3 != 0 ? answers[1 + rng() % 3] : answers[rng() % answers.size()];
            replyTo(m, p, number, button, data);
            history.push_back({m, who, number, button, data});
            // Keeps the latest 30 replies, so a replay is old but still from a recent state of the
            // world.
            if (history.size() > 30) history.erase(history.begin());
        }
        // Both connections are read, whoever acted. Only the last window sent counts as open, and
        // m is recorded as its sender.
        for (int fd = 1; fd <= 2; ++fd) {
            const auto sent = windows(fd);
            if (!sent.empty()) {
                open[static_cast<size_t>(fd - 1)] = sent.back().number;
                opener[static_cast<size_t>(fd - 1)] = m;
            }
        }
        // Must come after the windows are read; left uncleared, they would be taken as new in the
        // next step.
        clearSent();
        const std::string why = broken(masters[m].type, goldBefore, itemsBefore, skillsBefore);
        if (!why.empty()) failure = "step " + std::to_string(step) + " at " + masters[m].type + ": " + why;
        // Counts a step once for each player whose gold moved, under the type acted on.
        for (size_t i = 0; i < players.size(); ++i)
            if (players[i]->data[CHAR_GOLD] != goldBefore[i]) ++charged[masters[m].type];
    }
    ASSERT_EQ(failure, "") << "SEED=" << seed;
    EXPECT_EQ(step, kSteps);
    // The default run reaches the purchases of each charging type.
    std::printf("item log lines %zu\n", itemLogLines());
    for (const auto& [type, n] : charged) std::printf("%s charged %d times\n", type.c_str(), n);
    // Only the default seed is held to this, as another seed need not reach a purchase at each of
    // the three types.
    if (env == nullptr) {
        for (const char* type : {"Jobsmaster", "Skillmaster", "Skillmasterd"})
            EXPECT_GT(charged[type], 0) << type << " SEED=" << seed;
    }
}

}  // namespace
