// One world with an NPC of every trading and service type and two players, driven by a seeded run of
// talks and replies right and wrong: after every step gold moves only by what the step's trade accounts
// for, every live item and pet is in exactly one place, and nothing crashes. SEED=<n> reruns a run.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_pool.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/msgtext.h"
#include "core/server.h"
#include "item/item.h"
#include "net/kwel_dispatch.h"
#include "npc/npc_bankman.h"
#include "npc/npc_judgeman.h"
#include "npc/npc_petshop.h"
#include "npc/npc_shop.h"
#include "npc/npc_types.h"
#include "skill/skill_services.h"
#include "support/test_env.h"
#include "test_item_ledger.h"
#include "test_npc_event_items_fixture.h"
#include "test_world_fixture.h"

namespace {

using eventtest::kPotion;
using eventtest::kRing;
using eventtest::kSword;

constexpr int kEast = 2, kWest = 6;
constexpr int kGoldUnits = 10000;                  // one unit of the gold ceilings
constexpr int kBitePrice = 148, kHealPrice = 499;  // the technique shops' prices at rate 150

// The types, their arguments, and how gold may move at them.
enum class Gold {
    NONE,      // never
    PAYS,      // the player pays: never more than held, never gains
    HEAL,      // pays at most one gold a point restored (both point prices are 1)
    JUDGE,     // pays exactly the judging price of the items judged
    REPAIR,    // pays exactly the repair price of the items repaired
    TECH,      // pays only when a pet learns a technique
    EXCHANGE,  // moves only with an item log line
    CRYSTAL,   // never; the crystals move only with an item log line
    PETSHOP,   // gains exactly the price of the pet sold, with a pet log line
    BANK,      // hand and bank together stay as they were
};
struct TypeRow {
    const char* name;
    std::string arg;
    Gold gold;
};

std::string exchangeArg(const std::string& goods) {
    std::string arg = "100|50|1|3|4|5|6|7|8";
    for (int t = 0; t < 48; ++t) arg += "|1";
    return arg + goods;
}

const std::vector<TypeRow>& types() {
    static const std::vector<TypeRow> rows = {
        {"Bankman", "", Gold::BANK},
        {"Itemshop", "1|2|3|4|5|6|7|101|0|103", Gold::NONE},
        {"Boltac", "", Gold::NONE},
        {"Itemshop2", exchangeArg("|101|103"), Gold::EXCHANGE},
        {"Itemshop3", "100|0|0|3|4|5|6|7|8|101|5|3", Gold::CRYSTAL},
        {"Healer", "", Gold::HEAL},
        {"Windowhealer", "", Gold::HEAL},
        {"Windowhealer2", "", Gold::HEAL},
        {"Injurydoctor", "0|100", Gold::PAYS},
        {"Petshop", "10|9002|9003|9004|9005", Gold::PETSHOP},
        {"Techshop", "150|1|2|3|4|5|3013|15002", Gold::TECH},
        {"TechshopEX", "150|3|2|3|4|5|6|7|8|15002|3013", Gold::TECH},
        {"Judgeman", "100", Gold::JUDGE},
        {"Repairman", "100", Gold::REPAIR},
        {"Dust", "1000|" + std::to_string(kPotion) + "$2|2", Gold::NONE},
        {"SimpleTrade", "101|104|1|2|3|4|1", Gold::NONE},
        {"Brushman", "101|1|2|3|4|5|103|1|10|102|3|2|-1", Gold::NONE},
    };
    return rows;
}

std::string techFile() {
    std::string out;
    out += worldtest::tabs(
        {"Bite", "TECH_None", "", "3013", "61", "0", "0", "0", "0", "99", "0", "5", "0", "-1", "-1"});
    out += worldtest::tabs(
        {"Heal", "TECH_None", "", "15002", "62", "0", "0", "0", "0", "333", "0", "7", "0", "-1", "-1"});
    return out;
}

// The replies the run sends: the types' own texts, wrong ones, slots off range, counts 0, negative,
// huge and past 32 bits.
const std::vector<std::string> kTexts = {
    "",
    "0",
    "1",
    "2",
    "3",
    "4",
    "9",
    "-1",
    "9|9",
    "9|1",
    "9|0",
    "9|-3",
    "8|10|12",
    "1|25",
    "0|2|0|2",
    "1|1",
    "0|3",
    "G|100",
    "D|40",
    "G|0",
    "D|61",
    "G|99999",
    "D|2147483647",
    "I|9|100|3",
    "I|9|100",
    "I|100|9",
    "I|8|139",
    "I|60|100",
    "P|0|100",
    "P|100|0",
    "P|7|100",
    "0|2|0|0|0|0",
    "1|0|0|0|5|0",
    "YES",
    "hello",
    "list",
    "4294967296",
    "99999999999",
    "-2147483649",
    "1|4294967297",
    "2147483647",
    "9|9|9|9",
    "-2147483648",
    "||||",
    "\\|\\n",
    "15002",
    "3013",
    "0|0",
    "5|5",
};
// The answers each window is meant for (the first sell and buy rows, slots of the bag's items, the
// bank's requests), from which most replies to an open window are drawn.
const std::map<int, std::vector<std::string>> kFitting = {
    {240, {"1", "2"}},
    {241, {"0|1", "1|1"}},
    {328, {"1", "2", "3"}},
    {333, {"1", "2"}},
    {334, {"9|1", "11|1", "9|10", "9|1|11|1"}},
    {335, {"0|1", "1|25", "0|2|0|2", "1|1", "0|3"}},
    {336, {"1", "2"}},
    {337, {"9|9", "9", "11", "10|11", "9|10|11"}},
    {338, {"10", "9|10", "11"}},
    {339,
     {"G|100", "D|40", "G|3", "D|5", "I|9|100|3", "I|100|9", "I|10|101", "P|0|100", "P|100|0", "P|1|101"}},
    {329, {""}},
    {330, {""}},
    {331, {""}},
    {332, {""}},
    {340, {"0", "1"}},
    {341, {"0", "1"}},
    {342, {"0", "1", "2"}},
    {360, {"1", "2", "0"}},
    {361, {""}},
    {362, {""}},
    {363, {""}},
    {344, {""}},
    {345, {"0|1", "0|2", "1|3", "0|1|1|1", "1|0", "1|4|0|1"}},
    {371, {"1", "2", "3"}},
    {372, {""}},
};
// The buttons of the windows: most replies carry none, a question's answer YES.
const std::vector<int> kFittingButtons = {NPC_BUTTON_NONE, NPC_BUTTON_NONE, NPC_BUTTON_NONE,
                                          NPC_BUTTON_YES,  NPC_BUTTON_YES,  NPC_BUTTON_OK};
const std::vector<int> kWindows = {240, 241, 328, 329, 330, 331, 332, 333, 334,       335,
                                   336, 337, 338, 339, 340, 341, 342, 344, 345,       360,
                                   361, 362, 363, 371, 372, 0,   -1,  556, 2147483647};
const std::vector<int> kButtons = {
    NPC_BUTTON_NONE, NPC_BUTTON_OK, NPC_BUTTON_YES, NPC_BUTTON_NO, NPC_BUTTON_CLOSE, NPC_BUTTON_NEXT, -1,
    1 << 30};

class TradeLedger : public eventtest::ItemCmdFixture {
  protected:
    void SetUp() override {
        ItemCmdFixture::SetUp();
        // Room for two players, their pets and an NPC of every type.
        CHAR_ObjectDelete(obj(talker));
        CHAR_ObjectDelete(obj(npc));
        CHAR_endCharArray();
        OBJECT_endObjectArray();
        SetupConfig.objnum = 64;
        ASSERT_EQ(OBJECT_initObjectArray(SetupConfig.objnum), 1);
        ASSERT_EQ(CHAR_initCharArray(4, 8, 20), 1);
        talker = viewer(1);
        talker->data[CHAR_LV] = 10;
        npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 12, 10);
        GameRules.maxgoldhave = 1;
        GameRules.maxpoolgoldhave = 100;
        GameRules.bankpage = 2;
        GameRules.lpprice = 1;
        GameRules.fplpprice = 1;
        GameRules.checkfplp0gold = 1;
        worldtest::setupFile(SetupConfig.techfile, dir_, "tech.txt", techFile());
        testing::internal::CaptureStdout();
        const int read = TECH_readTechFile();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(read, 1);
        // A message-text table reaching past every id the arguments name.
        std::snprintf(SetupConfig.msgtxtfile, sizeof SetupConfig.msgtxtfile, "%s",
                      dir_.file("msg.txt").c_str());
        testenv::writeFile(SetupConfig.msgtxtfile, "9100\tlast\n");
        testing::internal::CaptureStdout();
        const int texts = MSG_readMsgTxtFile();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(texts, 1);
        for (int id = 1; id <= 9; ++id) msgText(id, "m" + std::to_string(id));
        for (int id = 9002; id <= 9036; ++id) msgText(id, "m" + std::to_string(id));
        msgText(61, "bites");
        msgText(62, "heals");
        ITEM_itemSetArray[ITEM_getItemSetIndex(kPotion)].part.data[ITEMSET_COST] = 10;
        ITEM_itemSetArray[ITEM_getItemSetIndex(kSword)].part.data[ITEMSET_COST] = 40;
        std::snprintf(LogTypeTable[LOG_ITEM].path, sizeof LogTypeTable[LOG_ITEM].path, "%s",
                      dir_.file("item.log").c_str());
        std::snprintf(LogTypeTable[LOG_PET].path, sizeof LogTypeTable[LOG_PET].path, "%s",
                      dir_.file("pet.log").c_str());
        maptest::captured([] { LOG_openAll(); });

        // A at (11, 10) looks east at the NPCs on (12, 10); B at (13, 10) looks west at them.
        a = talker;
        a->data[CHAR_DIR] = kEast;
        b = viewer(2);
        b->data[CHAR_X] = 13;
        b->data[CHAR_DIR] = kWest;
        for (Chara* p : {a, b}) {
            p->data[CHAR_MAXPOOLITEMHAVELIMIT] = CHAR_poolItemNum();
            CharaPlayerExt* ext = CHAR_getPlayerExt(p);
            for (int& i : ext->poolItems) i = -1;
            for (Chara*& q : ext->poolPets) q = nullptr;
        }
        npcs.push_back(npc);
        for (size_t i = 1; i < types().size(); ++i)
            npcs.push_back(placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 12, 10));
        for (size_t i = 0; i < types().size(); ++i) become(npcs[i], types()[i]);

        // A: potions, a worn sword, an unjudged dish, pets of level 30 (caught at 1) and 29; the run
        // sets gold near 0 and near the ceiling now and then.
        hold(9, kPotion, 10);
        hold(10, kSword, 1);
        ITEM_setInt(at(10), ITEMSET_DURABILITY, 20);
        hold(11, eventtest::kDish, 1);
        ITEM_setInt(at(11), ITEMSET_LEAKLEVEL, 0);
        ITEM_setInt(at(11), ITEMSET_LEVEL, 2);
        ITEM_setInt(at(10), ITEMSET_LEVEL, 3);
        pet(a, 30, 1);
        pet(a, 29, 29);
        a->data[CHAR_GOLD] = 5000;
        a->data[CHAR_CRYSTAL] = 40;
        a->data[CHAR_HP] = 1;
        a->data[CHAR_INJURY] = 30;
        // B: a full bag, gold near the ceiling, bank gold near its ceiling.
        for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_itemSlotNum(); ++s) {
            const int item = ITEM_makeItem(s % 3 ? kRing : kPotion);
            ASSERT_GT(item, 0);
            CHAR_setItemIndex(__FILE__, __LINE__, b, s, item);
        }
        pet(b, 31, 1);
        b->data[CHAR_GOLD] = GAMERULES_goldCeiling() - 3;
        b->data[CHAR_CRYSTAL] = 40;
        b->data[CHAR_POOLGOLD] = GameRules.maxpoolgoldhave * kGoldUnits - 5;
        clearSent();
    }
    void TearDown() override {
        LOG_closeAll();
        for (LogTypeRow& r : LogTypeTable) r.path[0] = 0;
        MSG_releaseMsgTxt();
        ItemCmdFixture::TearDown();
    }

    void become(Chara* n, const TypeRow& t) {
        const int row = NPC_findTypeByName(t.name);
        ASSERT_GE(row, 0) << t.name;
        args_.push_back(t.arg);
        n->data[CHAR_DIR] = kWest;
        n->data[CHAR_NPC_CREATEINDEX] = -1;
        std::snprintf(CHAR_getChar(n, CHAR_NAME), 32, "%s", t.name);
        CHAR_setPtr(n, CHAR_NPC_ARGUMENT_PTR, args_.back().data());
        NPC_setCharaHandlers(n, NpcTypeTable[row].handlers);
        int ok = 0;
        const std::string printed = maptest::captured([&] { ok = NpcTypeTable[row].handlers.init(n); });
        ASSERT_EQ(ok, 1) << t.name << ": " << printed;
    }
    Chara* pet(Chara* owner, int level, int caught) {
        Chara* p = CHAR_takeFreeEntry(1);
        EXPECT_NE(p, nullptr);
        CHAR_initChara(p, CHAR_TYPEPET);
        p->data[CHAR_USE] = 1;
        p->data[CHAR_OBJINDEX] = -1;
        p->data[CHAR_LV] = level;
        p->data[CHAR_PET_GETLV] = caught;
        p->data[CHAR_PET_SLOT] = 3;
        p->data[CHAR_TRIBE] = level % 2 ? 3 : 2;  // TechshopEX teaches tribe 3
        p->data[CHAR_INJURY] = 20;
        std::snprintf(CHAR_getChar(p, CHAR_NAME), 32, "pet%d", level);
        CharaPetSkills* sk = CHAR_getPetSkills(p);
        for (int i = 0; i < 10; ++i) sk->techId[i] = sk->techSeqNo[i] = -1;
        EXPECT_GE(CHAR_addPet(owner, p), 0);
        return p;
    }
    // A talk and a window reply as the server hands them to the NPC (a type without the handler gets
    // none).
    static void talked(Chara* n, Chara* p, const char* text, int color, int mode) {
        if (auto f = CHAR_getCallback<NpcTalkedFunc>(n, CHAR_TALKEDFUNC_PTR)) f(n, p, text, color, mode);
    }
    static void windowTalked(Chara* n, Chara* p, int seqNo, int button, const char* data) {
        if (auto f = CHAR_getCallback<NpcWindowTalkedFunc>(n, CHAR_WINDOWTALKEDFUNC_PTR))
            f(n, p, seqNo, button, data);
    }
    static size_t lines(int type) {
        LOG_flushAll();
        const std::string path = LogTypeTable[type].path;
        if (!testenv::fileExists(path)) return 0;
        const std::string text = testenv::readFile(path);
        size_t n = 0;
        for (char c : text) n += c == '\n';
        return n;
    }
    // The units of every live item (a single item counts one).
    static int liveItems() {
        int n = 0;
        for (int i = 1; i < ITEM_itemNum; ++i)
            if (ITEM_itemArray[i].used) n += std::max(1, ITEM_getInt(i, ITEMSET_REMAIN));
        return n;
    }
    static int64_t wealth(const Chara* p) { return int64_t{p->data[CHAR_GOLD]} + p->data[CHAR_POOLGOLD]; }

    // What a player holds that the priced services look at, before a step.
    struct Holdings {
        std::map<int, int64_t> judgePrice, repairPrice;  // by item index
        std::map<int, int> judged, durability;
        std::map<Chara*, int> techs;  // pets and their techniques learnt
        std::map<Chara*, int64_t> salePrice;
        int64_t points = 0;  // hit and force points of the player and its pets
    };
    static int64_t points(Chara* p) {
        int64_t n = int64_t{p->data[CHAR_HP]} + p->data[CHAR_FP];
        for (int k = 0; k < CHAR_MAXPETHAVE; ++k)
            if (Chara* q = CHAR_getPet(p, k)) n += int64_t{q->data[CHAR_HP]} + q->data[CHAR_FP];
        return n;
    }
    Holdings holdings(Chara* p, Chara* judge, Chara* repair, Chara* petshop) {
        Holdings h;
        h.points = points(p);
        for (int s = 0; s < CHAR_itemSlotNum(); ++s) {
            const int i = p->data[CHAR_ITEMINDEX + s];
            if (i < 0 || !ITEM_itemArray[i].used) continue;
            h.judgePrice[i] = NPC_JudgemanPrice(judge, i);
            h.repairPrice[i] = NPC_RepairmanPrice(repair, i);
            h.judged[i] = ITEM_getInt(i, ITEMSET_LEAKLEVEL);
            h.durability[i] = ITEM_getInt(i, ITEMSET_DURABILITY);
        }
        for (int k = 0; k < CHAR_MAXPETHAVE; ++k) {
            Chara* q = CHAR_getPet(p, k);
            if (!q) continue;
            int n = 0;
            for (int t : CHAR_getPetSkills(q)->techId) n += t != -1;
            h.techs[q] = n;
            h.salePrice[q] =
                std::max(0, NPC_PetshopPetPrice(petshop, q->data[CHAR_LV], q->data[CHAR_PET_GETLV],
                                                q->data[CHAR_PET_RARE]));
        }
        return h;
    }

    Chara* a = nullptr;
    Chara* b = nullptr;
    std::vector<Chara*> npcs;
    std::deque<std::string> args_;
    testenv::TempDir dir_;
};

uint32_t seedOf() {
    const char* s = std::getenv("SEED");
    return s && *s ? static_cast<uint32_t>(std::strtoul(s, nullptr, 10)) : std::random_device{}();
}

TEST_F(TradeLedger, ASeededRunOfTalksAndRepliesKeepsGoldItemsAndPetsAccounted) {
    const uint32_t seed = seedOf();
    std::printf("SEED=%u\n", seed);
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto index = [&](const auto& v) {
        return v[static_cast<size_t>(pick(0, static_cast<int>(v.size()) - 1))];
    };
    auto typeIndex = [&](const char* name) {
        for (size_t i = 0; i < types().size(); ++i)
            if (std::string(types()[i].name) == name) return i;
        return size_t{0};
    };
    Chara* judge = npcs[typeIndex("Judgeman")];
    Chara* repair = npcs[typeIndex("Repairman")];
    Chara* petshop = npcs[typeIndex("Petshop")];
    std::string lastText[2];
    int moved = 0;
    std::map<std::string, int> goldSteps, quietSteps;

    for (int step = 0; step < 4000; ++step) {
        Chara* p = pick(0, 2) ? a : b;
        Chara* other = p == a ? b : a;
        // Most steps go to the NPC whose window is open, so that replies reach the trades.
        size_t t = static_cast<size_t>(pick(0, static_cast<int>(npcs.size()) - 1));
        const CharaPlayerExt* ext = CHAR_getPlayerExt(p);
        const bool open = ext->shopWindowNpc && pick(0, 9) != 0;
        for (size_t i = 0; open && i < npcs.size(); ++i)
            if (npcs[i] == ext->shopWindowNpc) t = i;
        const int openWindow = ext->shopWindowNo;
        Chara* n = npcs[t];
        const int64_t theirs = wealth(other);
        const size_t itemLines = lines(LOG_ITEM), petLines = lines(LOG_PET);
        std::string what = types()[t].name;

        // Now and then the world around the trade changes: gold at either edge, a full or an emptied
        // bag slot, the window forgotten.
        switch (pick(0, 30)) {
            case 0:
                p->data[CHAR_GOLD] = pick(0, 3);
                break;
            case 1:
                p->data[CHAR_GOLD] = static_cast<int32_t>(GAMERULES_goldCeiling() - pick(0, 3));
                break;
            case 2:
                NPC_ShopCloseWindow(p);
                break;
            case 5:
            case 6:
            case 7:
                p->data[CHAR_GOLD] = pick(100, 5000);
                break;
            case 8:
                // Wear: A's sword loses durability, the dish forgets it was judged.
                for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_itemSlotNum(); ++s) {
                    const int i = a->data[CHAR_ITEMINDEX + s];
                    if (i < 0) continue;
                    if (ITEM_getInt(i, ITEMSET_ID) == kSword) ITEM_setInt(i, ITEMSET_DURABILITY, pick(1, 99));
                    if (ITEM_getInt(i, ITEMSET_ID) == eventtest::kDish) ITEM_setInt(i, ITEMSET_LEAKLEVEL, 0);
                }
                break;
            case 9:
                // A new pet for a player who sold them all.
                if (!CHAR_getPet(p, 0) && !CHAR_getPet(p, 1)) pet(p, pick(1, 40), 1);
                break;
            case 4:
                // A forged sell count closes the connection: the player logs in again.
                ConnectTable[p == a ? 1 : 2].closed = 0;
                break;
            case 3:
                p->data[CHAR_HP] = 1;
                p->data[CHAR_INJURY] = pick(0, 100);
                break;
            default:
                break;
        }
        const int64_t mineNow = wealth(p);
        const int32_t handNow = p->data[CHAR_GOLD], crystals = p->data[CHAR_CRYSTAL];
        const int itemsNow = liveItems();
        const Holdings before = holdings(p, judge, repair, petshop);

        // An open window is mostly answered; otherwise a talk, a stale reply, a page turn or any reply.
        switch (open && pick(0, 9) ? 5 : pick(0, 9)) {
            case 0:
            case 1:
            case 2:
                what += " talk";
                talked(n, p, pick(0, 3) ? "" : "hello", 0, 0);
                break;
            case 3: {
                // The same reply again: stale or repeated.
                const std::string& text = lastText[p == a ? 0 : 1];
                what += " again \"" + text + "\"";
                windowTalked(n, p, index(kWindows), NPC_BUTTON_NONE, text.c_str());
                break;
            }
            case 4: {
                KwelArgs r{};
                r.ints[1] = pick(-1, 3);
                what += " rh";
                kwelproto_rh_recv(p == a ? 1 : 2, r);
                break;
            }
            default: {
                const bool fits = open && pick(0, 4) && kFitting.count(openWindow);
                std::string text = fits ? index(kFitting.at(openWindow)) : index(kTexts);
                if (fits && (openWindow == 337 || openWindow == 338)) {
                    // Slots of what the player holds now, one to three, perhaps one twice.
                    std::vector<int> held;
                    for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_itemSlotNum(); ++s)
                        if (p->data[CHAR_ITEMINDEX + s] >= 0) held.push_back(s);
                    text.clear();
                    for (int k = pick(1, 3); k > 0 && !held.empty(); --k)
                        text += (text.empty() ? "" : "|") + std::to_string(index(held));
                }
                const int window = open && pick(0, 4) ? openWindow : index(kWindows);
                const int button = fits || (open && pick(0, 1)) ? index(kFittingButtons) : index(kButtons);
                what += " " + std::to_string(window) + "/" + std::to_string(button) + " \"" + text + "\"";
                lastText[p == a ? 0 : 1] = text;
                windowTalked(n, p, window, button, text.c_str());
                break;
            }
        }
        const std::string at = "seed " + std::to_string(seed) + " step " + std::to_string(step) + ": " + what;
        const int64_t delta = wealth(p) - mineNow;
        const bool itemLogged = lines(LOG_ITEM) > itemLines, petLogged = lines(LOG_PET) > petLines;

        ASSERT_EQ(wealth(other), theirs) << at;
        ASSERT_GE(p->data[CHAR_GOLD], 0) << at;
        ASSERT_LE(p->data[CHAR_GOLD], GAMERULES_goldCeiling()) << at;
        ASSERT_GE(p->data[CHAR_POOLGOLD], 0) << at;
        ASSERT_LE(p->data[CHAR_POOLGOLD], int64_t{GameRules.maxpoolgoldhave} * kGoldUnits) << at;
        switch (types()[t].gold) {
            case Gold::NONE:
            case Gold::BANK:
                ASSERT_EQ(delta, 0) << at;
                break;
            case Gold::PAYS:
                ASSERT_LE(delta, 0) << at;
                break;
            case Gold::HEAL:
                ASSERT_LE(delta, 0) << at;
                // (Points may also fall to a maximum worked out anew.)
                ASSERT_TRUE(delta == 0 || -delta <= points(p) - before.points) << at;
                break;
            case Gold::JUDGE: {
                int64_t price = 0;
                for (const auto& [item, judged] : before.judged)
                    if (ITEM_itemArray[item].used && ITEM_getInt(item, ITEMSET_LEAKLEVEL) != judged)
                        price += before.judgePrice.at(item);
                ASSERT_EQ(delta, -price) << at;
                break;
            }
            case Gold::REPAIR: {
                int64_t price = 0;
                for (const auto& [item, durability] : before.durability)
                    if (ITEM_itemArray[item].used && ITEM_getInt(item, ITEMSET_DURABILITY) != durability)
                        price += before.repairPrice.at(item);
                ASSERT_EQ(delta, -price) << at;
                break;
            }
            case Gold::TECH: {
                // Rate 150: technique 3013 costs 99 x 1.5 = 148, 15002 costs 333 x 1.5 = 499; a paid
                // technique is in one of the player's pets afterwards (it may replace the one it had).
                ASSERT_TRUE(delta == 0 || delta == -kBitePrice || delta == -kHealPrice) << at;
                if (delta == 0) break;
                const int taught = delta == -kBitePrice ? 3013 : 15002;
                bool knows = false;
                for (const auto& [q, count] : before.techs)
                    for (int tech : CHAR_getPetSkills(q)->techId) knows = knows || tech == taught;
                ASSERT_TRUE(knows) << at;
                break;
            }
            case Gold::CRYSTAL:
                ASSERT_EQ(delta, 0) << at;
                ASSERT_TRUE(p->data[CHAR_CRYSTAL] == crystals || itemLogged) << at;
                break;
            case Gold::EXCHANGE:
                ASSERT_TRUE(delta == 0 || itemLogged) << at;
                break;
            case Gold::PETSHOP: {
                ASSERT_GE(delta, 0) << at;
                int64_t price = 0;
                int gone = 0;
                for (const auto& [q, sale] : before.salePrice) {
                    bool still = false;
                    for (int k = 0; k < CHAR_MAXPETHAVE; ++k) still = still || CHAR_getPet(p, k) == q;
                    if (!still) {
                        price += sale;
                        ++gone;
                    }
                }
                ASSERT_LE(gone, 1) << at;
                if (gone) {
                    ASSERT_TRUE(petLogged) << at;
                    ASSERT_EQ(delta, std::min<int64_t>(price, GAMERULES_goldCeiling() - handNow)) << at;
                } else {
                    ASSERT_EQ(delta, 0) << at;
                }
                break;
            }
        }
        // Items are made and destroyed only by logged trades; the dust bin logs nothing, but tells the
        // player what went and what came.
        const bool told = std::string(types()[t].name) == "Dust" && !named(p == a ? 1 : 2, "Zd").empty();
        ASSERT_TRUE(liveItems() == itemsNow || itemLogged || told)
            << at << ": item units " << itemsNow << " -> " << liveItems();
        ASSERT_EQ(ledgertest::itemFaults(), "") << at;
        ASSERT_EQ(ledgertest::petFaults(), "") << at;
        const bool traded = p->data[CHAR_GOLD] != handNow;
        moved += traded;
        ++(traded || p->data[CHAR_CRYSTAL] != crystals ? goldSteps : quietSteps)[types()[t].name];
        clearSent();
    }
    for (const TypeRow& row : types())
        std::printf("%-14s steps %4d, gold (crystals) moved in %d\n", row.name,
                    goldSteps[row.name] + quietSteps[row.name], goldSteps[row.name]);
    // The run did trade: a run moves gold in about 45 to 60 steps, so a run far below that has lost its
    // trades somewhere.
    EXPECT_GT(moved, 20) << "seed " << seed;
}

}  // namespace
