// One world with a message board, two item counters (one collecting, one selling), a brush man, a simple
// trade and a player search, and two players, driven by a seeded run of posts, deposits, withdrawals,
// purchases, trades and mini mails mixed with wrong windows, buttons, counts, slots and huge numbers:
// after every step every item is in exactly one place and gold and items move only by the prices each
// NPC names. SEED=<n> reruns a run (without it the run is the fixed default one); TRACE=1 prints each step.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_profile.h"
#include "char/char_services.h"
#include "core/alloc.h"
#include "core/log.h"
#include "core/setup_config.h"
#include "core/start_lists.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "net/kwel_dispatch.h"
#include "npc/npc_dengon.h"
#include "npc/npc_itemcount.h"
#include "npc/npc_shop.h"
#include "npc/npc_trade.h"
#include "npc/npc_types.h"
#include "support/test_env.h"
#include "test_item_ledger.h"
#include "test_npc_event_items_fixture.h"
#include "test_world_fixture.h"

namespace {

using eventtest::kArmour;
using eventtest::kDish;
using eventtest::kPotion;
using eventtest::kSword;

// The two facings: A stands west of the NPCs and looks east at them, B stands east of them and
// looks west.
constexpr int kEast = 2, kWest = 6;
// Used by seedOf when SEED is unset or empty, so a plain run repeats the same steps.
constexpr uint32_t kDefaultSeed = 36;
// Written into the sell script and used again in the gold check, so script and check cannot drift
// apart.
constexpr int kSellPrice = 10;                                   // gold per potion the selling counter names
constexpr int kMailCharge = 10;                                  // gold per mini mail
// The prices are in potions, not gold. A dish purchase hands out 3 dishes for 2 potions, so two of
// them give 6 dishes for 4 potions.
constexpr int kSwordPrice = 10, kDishPrice = 2, kDishUnits = 3;  // the brush man's goods
// These numbers must match the list lines that SetUp writes: 5 and 7 stand in profile.txt, 3 in
// about.txt.
constexpr int kHunter = 5, kCook = 7, kSinger = 3;               // profile categories

// Selects which accounting rule a step is checked against. It is kept apart from the type name
// because both counters are of type ItemCount but move items in opposite directions.
enum class Kind { BOARD, COLLECT, SELL, BRUSH, TRADE, SEARCH };
// The type is looked up in the NPC type table and the argument is handed to the NPC before its
// init handler runs; see become.
struct NpcRow {
    const char* type;
    std::string arg;
    Kind kind;
};

// The total of 50 is the upper bound that the run asserts for this counter, so a change here must
// be made there as well.
const std::string kCollectScript = "total=50\nitem=" + std::to_string(kPotion) +
                                   "\ntype=0\ndatafile=collect\nblock\nopenitemcountwindow1,2,3,4,5\n";
// The total of 40 is likewise the bound asserted for the selling counter, whose count may stay or
// fall but not rise during a step.
const std::string kSellScript = "total=40\nitem=" + std::to_string(kPotion) +
                                "\ntype=1\ngold=" + std::to_string(kSellPrice) +
                                "\ndatafile=sell\nblock\nopenitemcountwindow1,2,3\n";

// Row i describes npcs[i], and SetUp fills the vector in this order. The board has to stay in row
// 0 because boardLast reads npcs[0]. In the Brushman argument the goods stand as item, units and
// price: a sword, 1, 10, then a dish, 3, 2.
const std::vector<NpcRow>& rows() {
    static const std::vector<NpcRow> r = {
        {"Dengon", "", Kind::BOARD},
        {"ItemCount", "collect.txt", Kind::COLLECT},
        {"ItemCount", "sell.txt", Kind::SELL},
        {"Brushman",
         std::to_string(kPotion) + "|1|2|3|4|5|" + std::to_string(kSword) + "|1|" +
             std::to_string(kSwordPrice) + "|" + std::to_string(kDish) + "|" + std::to_string(kDishUnits) +
             "|" + std::to_string(kDishPrice) + "|-1",
         Kind::BRUSH},
        {"SimpleTrade", std::to_string(kPotion) + "|" + std::to_string(kArmour) + "|1|2|3|4|1", Kind::TRADE},
        {"PlayerSearch", "", Kind::SEARCH},
    };
    return r;
}

// Replies of no window's liking: empty, words, separators, counts 0 and negative, huge and past 32 bits.
const std::vector<std::string> kTexts = {
    "",
    "0",
    "1",
    "2",
    "-1",
    "1|0",
    "1|-1",
    "1|1000",
    "1|3",
    "1|9999999999",
    "2|3",
    "0|2",
    "0|1|1|1",
    "1|4294967297",
    "0|-1",
    "-1|1",
    "5|1",
    "0|2147483647",
    "0|1|0|1|0|1",
    "9|9|9|9",
    "hello",
    "||||",
    "\\|\\n",
    "2147483647",
    "-2147483648",
    "99999999999",
    "0|1|hi|0",
    "1|p2|hi|0",
    "0|p1|x|0",
    "7|p2|x|0",
    "1|p2|" + std::string(300, 'y') + "|0",
    "0|5",
    "1|5|bow",
    "2|3",
    "0|-5",
    "|",
    "1|",
    "|1",
    "1|2|3|4|5|6",
    "x|y",
};
// What each window is meant to be answered with.
const std::map<int, std::vector<std::string>> kFitting = {
    {DENGON_WINDOW, {"hello", "again", "", "0", "1", "2", "3", "long " + std::string(400, 'z')}},
    {ITEMCOUNT_WINDOW_MAIN, {"1", "1", "2"}},
    {ITEMCOUNT_WINDOW_COUNT, {"1|1", "1|3", "1|5", "1|0", "1|1000", "1|10"}},
    {NPC_WINDOW_BRUSHMAN_MENU, {"", "1", "2"}},
    {NPC_WINDOW_BRUSHMAN_LIST, {"0|1", "1|2", "0|2", "0|1|1|1", "1|0", "0|1|0|1", "1|7"}},
    {408, {"0|5", "1|3", "0|7"}},
    {409, {"0|5", "1|3", "1|p2", "0|p1"}},
    {410, {"1|p2|hi|0", "0|p1|hi|1"}},
};
// The windows of the NPCs here, followed by numbers that belong to none of them, including a
// negative one and the largest 32-bit int.
const std::vector<int> kWindows = {DENGON_WINDOW,
                                   ITEMCOUNT_WINDOW_MAIN,
                                   ITEMCOUNT_WINDOW_COUNT,
                                   ITEMCOUNT_WINDOW_MESSAGE,
                                   NPC_WINDOW_BRUSHMAN_MENU,
                                   NPC_WINDOW_BRUSHMAN_LIST,
                                   408,
                                   409,
                                   410,
                                   0,
                                   -1,
                                   556,
                                   2147483647};
// Besides the named buttons there is -1, which has all its bits set and so matches a test for a
// single button bit, and one high bit on its own.
const std::vector<int> kButtons = {NPC_BUTTON_NONE, NPC_BUTTON_OK,        NPC_BUTTON_CLOSE,
                                   NPC_BUTTON_YES,  NPC_BUTTON_NO,        NPC_BUTTON_PREV,
                                   NPC_BUTTON_NEXT, DENGON_BUTTON_DELETE, -1,
                                   1 << 30};

// Puts six NPCs on one cell with a player on either side, and offers two ways to act on them
// (talked, windowTalked) and several ways to measure the result (units, potions, count, boardLast,
// logLines). The test takes the measures before and after an action and compares them.
class BoardLedger : public eventtest::ItemCmdFixture {
  protected:
    // Set in the constructor so that the value is in place before the base class SetUp runs.
    BoardLedger() { npcEntries_ = 12; }
    void SetUp() override {
        ItemCmdFixture::SetUp();
        std::filesystem::create_directories("Dengon");
        std::filesystem::create_directories("data/npc");
        std::filesystem::create_directories("store/itemcount");
        // The file names are those in the arguments of the two ItemCount rows, and the files are
        // written before become runs the init handlers.
        testenv::writeFile("data/npc/collect.txt", kCollectScript);
        testenv::writeFile("data/npc/sell.txt", kSellScript);

        // The search's lists and the players' places in it.
        const int fdnum = SetupConfig.fdnum;
        // The connection count is set to 8 just for the allocation of the profile list and put
        // back right after it.
        SetupConfig.fdnum = 8;
        SetupConfig.dummynum = 0;
        ASSERT_EQ(INIT_allocProfileList(), 1);
        SetupConfig.fdnum = fdnum;
        worldtest::setupFile(SetupConfig.profilelist, lists_, "profile.txt", "5\t1\thunter\n7\t0\tcook\n");
        worldtest::setupFile(SetupConfig.aboutlist, lists_, "about.txt", "3\t1\tsinger\n");
        testing::internal::CaptureStdout();
        EXPECT_EQ(PROFILE_ReadProfileList(11), 1);
        EXPECT_EQ(PROFILE_ReadAboutList(12), 1);
        testing::internal::GetCapturedStdout();
        // The same constant is used in the SEARCH check, where a paid mail must lower the gold by
        // exactly this amount.
        SetupConfig.mailcharge = kMailCharge;
        // The path has to be set before the logs are opened. logLines later reads the file back
        // through the same table entry.
        std::snprintf(LogTypeTable[LOG_ITEM].path, sizeof LogTypeTable[LOG_ITEM].path, "%s",
                      lists_.file("item.log").c_str());
        maptest::captured([] { LOG_openAll(); });

        // A at (11, 10) looks east at the NPCs on (12, 10); B at (13, 10) looks west at them.
        a = talker;
        a->data[CHAR_DIR] = kEast;
        b = viewer(2);
        b->data[CHAR_X] = 13;
        b->data[CHAR_DIR] = kWest;
        // The NPC that the base fixture made becomes the board; the loop below adds one more for
        // each remaining row, on the same cell.
        npcs.push_back(npc);
        for (size_t i = 1; i < rows().size(); ++i)
            npcs.push_back(placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 12, 10));
        for (size_t i = 0; i < rows().size(); ++i) become(npcs[i], rows()[i]);
        PROFILE_takeLoginEntry(a, 1);
        PROFILE_takeLoginEntry(b, 2);
        publish(a, kHunter, "bow");
        publish(b, kHunter, "spear");

        // A: potion stacks, a sword; B: potions and a nearly full bag.
        hold(8, kPotion, 10, 1);
        hold(9, kPotion, 10, 1);
        hold(10, kPotion, 5, 1);
        hold(11, kSword, 1);
        a->data[CHAR_GOLD] = 500;
        // Fills B's bag up to its last two slots, so purchases soon meet a lack of room. Odd slots
        // get potions and even ones dishes, with 1 to 10 units: slot 19 gets 1 + 19 % 10 = 10
        // potions, slot 20 gets 1 dish.
        for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_itemSlotNum() - 2; ++s) {
            const int item = ITEM_makeItem(s % 2 ? kPotion : kDish);
            ASSERT_GT(item, 0);
            ITEM_setInt(item, ITEMSET_REMAIN, 1 + s % 10);
            CHAR_setItemIndex(__FILE__, __LINE__, b, s, item);
        }
        b->data[CHAR_GOLD] = 200;
        // Drops what the setup itself sent to the players.
        clearSent();
    }
    // The logs are closed before their paths are cleared. The profile list and both tables are
    // global, so they are freed and reset here; otherwise the next test would start with pointers
    // to freed memory.
    void TearDown() override {
        LOG_closeAll();
        for (LogTypeRow& r : LogTypeTable) r.path[0] = 0;
        MYFREE(ProfileList);
        ProfileList = nullptr;
        for (ProfileListTable* t : {&PROFILE_profileTable, &PROFILE_aboutTable}) {
            if (t->rows) MYFREE(t->rows);
            *t = ProfileListTable{nullptr, 0, 0};
        }
        ItemCmdFixture::TearDown();
    }

    // Turns a character into an NPC of the row's type: argument and handlers are set first, then
    // the init handler is run and must return 1. What it prints is shown only if that fails.
    void become(Chara* n, const NpcRow& r) {
        const int row = NPC_findTypeByName(r.type);
        ASSERT_GE(row, 0) << r.type;
        // The NPC keeps a raw pointer to this text. A deque leaves its existing elements where
        // they are on push_back; a vector could move them, and with them the characters of short
        // strings, leaving earlier NPCs with dangling pointers.
        args_.push_back(r.arg);
        n->data[CHAR_DIR] = kWest;
        n->data[CHAR_NPC_CREATEINDEX] = -1;
        std::snprintf(CHAR_getChar(n, CHAR_NAME), 32, "%s", r.type);
        CHAR_setPtr(n, CHAR_NPC_ARGUMENT_PTR, args_.back().data());
        NPC_setCharaHandlers(n, NpcTypeTable[row].handlers);
        int ok = 0;
        const std::string printed = maptest::captured([&] { ok = NpcTypeTable[row].handlers.init(n); });
        ASSERT_EQ(ok, 1) << r.type << ": " << printed;
    }
    // Enters a profile through the packet receivers instead of writing the tables: the chosen
    // category with its text, then kCook and kSinger with empty texts. A second packet then sends
    // a 1.
    static void publish(Chara* c, int choice, const char* text) {
        KwelArgs args{};
        args.ints[1] = choice;
        args.strs[2] = text;
        args.ints[3] = kCook;
        args.strs[4] = "";
        args.ints[5] = kSinger;
        args.strs[6] = "";
        args.strs[7] = "";
        kwelproto_Ot_recv(c->data[CHAR_FD], args);
        KwelArgs on{};
        on.ints[1] = 1;
        kwelproto_lz_recv(c->data[CHAR_FD], on);
    }
    // Calls the NPC's own handler directly; an NPC without one ignores the talk.
    static void talked(Chara* n, Chara* p, const char* text) {
        if (auto f = CHAR_getCallback<NpcTalkedFunc>(n, CHAR_TALKEDFUNC_PTR)) f(n, p, text, 0, 0);
    }
    // Hands the reply straight to the NPC's handler, so window number, button and text arrive
    // exactly as drawn, even if they belong to another NPC's window.
    static void windowTalked(Chara* n, Chara* p, int seqNo, int button, const char* data) {
        if (auto f = CHAR_getCallback<NpcWindowTalkedFunc>(n, CHAR_WINDOWTALKEDFUNC_PTR))
            f(n, p, seqNo, button, data);
    }
    // The units of the item id both players hold, and the potion items each holds (index: units).
    static int64_t units(Chara* p, int id) {
        int64_t n = 0;
        for (int s = 0; s < CHAR_itemSlotNum(); ++s) {
            const int i = p->data[CHAR_ITEMINDEX + s];
            // A stack whose remaining count is 0 still counts as one unit, so two items with 3 and
            // 0 give 4. Slots with an index of 0 or less, or an index of an unused table entry,
            // are skipped.
            if (i > 0 && ITEM_itemArray[i].used && ITEM_getInt(i, ITEMSET_ID) == id)
                n += std::max(1, ITEM_getInt(i, ITEMSET_REMAIN));
        }
        return n;
    }
    // Keyed by the item's table index and not by slot, so the trade check can tell which item left
    // the bag, which a sum of units cannot show.
    static std::map<int, int> potions(Chara* p) {
        std::map<int, int> out;
        for (int s = 0; s < CHAR_itemSlotNum(); ++s) {
            const int i = p->data[CHAR_ITEMINDEX + s];
            if (i > 0 && ITEM_itemArray[i].used && ITEM_getInt(i, ITEMSET_ID) == kPotion)
                out[i] = std::max(1, ITEM_getInt(i, ITEMSET_REMAIN));
        }
        return out;
    }
    // The lines of the item log so far.
    static size_t logLines() {
        // Buffered lines are not yet in the file, so without the flush a line logged by the
        // current step could be missed.
        LOG_flushAll();
        const std::string path = LogTypeTable[LOG_ITEM].path;
        // As long as no log file exists, the count is zero.
        if (!testenv::fileExists(path)) return 0;
        size_t n = 0;
        for (char c : testenv::readFile(path)) n += c == '\n';
        return n;
    }
    // Reads the count from the work block of the first NPC of this kind, and gives -1 if no row
    // has the kind.
    int count(Kind k) {
        for (size_t i = 0; i < rows().size(); ++i)
            if (rows()[i].kind == k) return NPC_getWorkBlock(npcs[i])[ITEMCOUNT_COUNT];
        return -1;
    }
    int boardLast() { return NPC_getWorkBlock(npcs[0])[DENGON_WORK_LAST]; }

    Chara* a = nullptr;
    Chara* b = nullptr;
    std::vector<Chara*> npcs;
    std::deque<std::string> args_;
    testenv::InTempDir cwd_;
    testenv::TempDir lists_;
};

// Reads SEED as a decimal number. Text that does not start with a number gives 0, as strtoul does.
uint32_t seedOf() {
    const char* s = std::getenv("SEED");
    return s && *s ? static_cast<uint32_t>(std::strtoul(s, nullptr, 10)) : kDefaultSeed;
}

// A step may change the world, takes a snapshot, performs one talk or window reply, and compares.
// What the setup changes itself must therefore come before the snapshot, and what the NPC does
// after it.
TEST_F(BoardLedger, ASeededRunOfPostsCountersTradesAndMailsKeepsGoldAndItemsAccounted) {
    const uint32_t seed = seedOf();
    std::printf("SEED=%u\n", seed);
    RecordProperty("seed", std::to_string(seed));
    // All random choices draw from this one generator, so an added, removed or moved draw changes
    // the rest of the run for the same seed. The results of uniform_int_distribution also depend
    // on the standard library, so a seed need not repeat across libraries.
    std::mt19937 rng(seed);
    // Both ends are included: pick(0, 2) gives 0, 1 or 2, which as a condition is true two times
    // in three.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Returns a copy of a random element. The container must not be empty, since pick would then
    // be called with an upper end of -1.
    auto index = [&](const auto& v) {
        return v[static_cast<size_t>(pick(0, static_cast<int>(v.size()) - 1))];
    };
    std::map<Kind, int> moved;

    for (int step = 0; step < 3000; ++step) {
        Chara* p = pick(0, 2) ? a : b;
        Chara* other = p == a ? b : a;
        const CharaPlayerExt* ext = CHAR_getPlayerExt(p);
        size_t t = static_cast<size_t>(pick(0, static_cast<int>(npcs.size()) - 1));
        // With a window on record, nine steps in ten go on with it, and the loop below replaces
        // the drawn NPC by the one that owns the window. The tenth step acts as if nothing were
        // open and so may send a reply to the wrong NPC.
        const bool open = ext->shopWindowNpc && pick(0, 9) != 0;
        for (size_t i = 0; open && i < npcs.size(); ++i)
            if (npcs[i] == ext->shopWindowNpc) t = i;
        const Kind kind = rows()[t].kind;
        // The search keeps no window record: its replies go to one of its windows as often.
        const int openWindow = open                                 ? ext->shopWindowNo
                               : kind == Kind::SEARCH && pick(0, 2) ? index(std::vector<int>{408, 409, 410})
                                                                    : index(kWindows);
        Chara* n = npcs[t];
        std::string what = rows()[t].type;
        if (kind == Kind::SELL) what += "(sell)";

        // Now and then the world changes around the step: gold at either edge, the window forgotten,
        // the player gone away, a slot emptied.
        switch (pick(0, 40)) {
            case 0:
                // The range lies around the price of 10: with 9 gold neither a potion nor a mail
                // can be paid, with 10 exactly one.
                p->data[CHAR_GOLD] = pick(0, 15);
                break;
            case 1:
                p->data[CHAR_GOLD] = pick(100, 2000);
                break;
            case 2:
                // The window number for this step was read before, so the step can still answer a
                // window that is no longer on record.
                NPC_ShopCloseWindow(p);
                break;
            case 3:
                // A fresh stack of potions for a player who has room.
                if (const int s = CHAR_findEmptyItemBox(p); s >= 0) {
                    // These potions come from nowhere, which is allowed because the snapshot below
                    // is taken afterwards and already counts them.
                    const int item = ITEM_makeItem(kPotion);
                    ITEM_setInt(item, ITEMSET_REMAIN, pick(1, 10));
                    CHAR_setItemIndex(__FILE__, __LINE__, p, s, item);
                }
                break;
            default:
                break;
        }
        // The snapshot starts here, after the changes above. The 64-bit type keeps the later
        // differences from overflowing.
        const int64_t goldNow = p->data[CHAR_GOLD], theirs = other->data[CHAR_GOLD];
        const int64_t potionNow = units(p, kPotion), swordNow = units(p, kSword), dishNow = units(p, kDish),
                      armourNow = units(p, kArmour);
        const int64_t otherPotions = units(other, kPotion);
        const std::map<int, int> potionItems = potions(p);
        const size_t logNow = logLines();
        const int collectNow = count(Kind::COLLECT), sellNow = count(Kind::SELL), lastNow = boardLast();
        // Makes sure that the price notice and the mail looked for below were sent in this step
        // and not in an earlier one.
        clearSent();

        // With an open window nine draws in ten go straight to a reply. Otherwise 0 to 2 out of
        // ten values mean a talk, so about three steps in ten start a dialogue.
        switch (open && pick(0, 9) ? 9 : pick(0, 9)) {
            case 0:
            case 1:
            case 2:
                what += " talk";
                talked(n, p, pick(0, 3) ? "" : "hello");
                break;
            default: {
                // Five times in six a reply is drawn from the fitting texts, provided the window
                // has such a list; the rest come from the odd texts.
                const bool fits = pick(0, 5) && kFitting.count(openWindow);
                const std::string text = fits ? index(kFitting.at(openWindow)) : index(kTexts);
                // One time in ten the number is drawn anew after the text was chosen, so a text
                // meant for one window can arrive under the number of another.
                const int window = pick(0, 9) ? openWindow : index(kWindows);
                int button = index(kButtons);
                // The button was drawn from the full set above and is narrowed here, because a
                // random button would seldom get a dialogue past its first window.
                if (fits && window == DENGON_WINDOW)
                    button = index(std::vector<int>{NPC_BUTTON_OK, NPC_BUTTON_OK, NPC_BUTTON_PREV,
                                                    NPC_BUTTON_NEXT, DENGON_BUTTON_DELETE});
                else if (fits && window >= 408 && window <= 410)
                    button = index(std::vector<int>{0, 1, 4, 8, 8, 16, 32});
                else if (fits)
                    button = pick(0, 3) ? int{NPC_BUTTON_NONE} : index(kButtons);
                what += " " + std::to_string(window) + "/" + std::to_string(button) + " \"" +
                        text.substr(0, 40) + "\"";
                maptest::captured([&] { windowTalked(n, p, window, button, text.c_str()); });
                break;
            }
        }
        if (std::getenv("TRACE")) std::printf("%d %s %s\n", step, p == a ? "A" : "B", what.c_str());
        // Attached to the assertions of the step, so a failure names the seed and the step needed
        // to see it again.
        const std::string at = "seed " + std::to_string(seed) + " step " + std::to_string(step) + ": " + what;
        const int64_t gold = p->data[CHAR_GOLD] - goldNow;
        const int64_t dPotion = units(p, kPotion) - potionNow, dSword = units(p, kSword) - swordNow,
                      dDish = units(p, kDish) - dishNow, dArmour = units(p, kArmour) - armourNow;
        const int dCollect = count(Kind::COLLECT) - collectNow, dSell = count(Kind::SELL) - sellNow;

        ASSERT_EQ(ledgertest::itemFaults(), "") << at;
        // Items handed out or taken by a purchase or a trade leave a line in the item log; a sale tells
        // the player its price (pieces added to a stack the player holds write no log line, nor do
        // deposits).
        const bool logged = logLines() > logNow;
        if ((kind == Kind::BRUSH || kind == Kind::TRADE) && (dSword != 0 || dDish != 0 || dArmour != 0)) {
            ASSERT_TRUE(logged) << at;
        }
        // Gold spent is negative here: three potions give -30, and one of the player's system
        // lines must contain "30".
        if (kind == Kind::SELL && gold != 0) {
            bool told = false;
            for (const std::string& line : systemLines(p->data[CHAR_FD]))
                told = told || line.find(std::to_string(-gold)) != std::string::npos;
            ASSERT_TRUE(told) << at;
        }
        // The other player takes no part in the step, so neither their gold nor their potions may
        // change.
        ASSERT_EQ(other->data[CHAR_GOLD], theirs) << at;
        ASSERT_EQ(units(other, kPotion), otherPotions) << at;
        ASSERT_GE(p->data[CHAR_GOLD], 0) << at;
        ASSERT_GE(count(Kind::COLLECT), 0) << at;
        ASSERT_LE(count(Kind::COLLECT), 50) << at;
        ASSERT_GE(count(Kind::SELL), 0) << at;
        ASSERT_LE(count(Kind::SELL), 40) << at;
        // Only the NPC of the step acts.
        if (kind != Kind::COLLECT) {
            ASSERT_EQ(dCollect, 0) << at;
        }
        if (kind != Kind::SELL) {
            ASSERT_EQ(dSell, 0) << at;
        }
        if (kind != Kind::BOARD) {
            ASSERT_EQ(boardLast(), lastNow) << at;
        }
        switch (kind) {
            case Kind::BOARD:
                ASSERT_EQ(gold, 0) << at;
                ASSERT_EQ(dPotion, 0) << at;
                // One step adds at most one post, and deleting or paging does not lower the
                // number.
                ASSERT_GE(boardLast() - lastNow, 0) << at;
                ASSERT_LE(boardLast() - lastNow, 1) << at;
                break;
            case Kind::COLLECT:
                // Deposited potions leave the bag one for one into the count.
                ASSERT_EQ(gold, 0) << at;
                ASSERT_GE(dCollect, 0) << at;
                ASSERT_EQ(dPotion, -dCollect) << at;
                break;
            case Kind::SELL:
                // Each potion delivered lowers the stock by one and costs its price.
                ASSERT_LE(dSell, 0) << at;
                // Buying three potions gives dSell = -3, dPotion = 3 and gold = 10 * -3 = -30.
                ASSERT_EQ(dPotion, -dSell) << at;
                ASSERT_EQ(gold, int64_t{kSellPrice} * dSell) << at;
                break;
            case Kind::BRUSH:
                // Goods come in whole purchases and are paid for in potions at the listed prices.
                ASSERT_EQ(gold, 0) << at;
                ASSERT_GE(dSword, 0) << at;
                ASSERT_GE(dDish, 0) << at;
                ASSERT_EQ(dDish % kDishUnits, 0) << at;
                // A sword and two dish purchases would cost 10 * 1 + 2 * (6 / 3) = 14 potions. The
                // division is exact because the remainder was checked just before.
                ASSERT_EQ(-dPotion, kSwordPrice * dSword + kDishPrice * (dDish / kDishUnits)) << at;
                break;
            case Kind::TRADE: {
                // One potion item, whole, for one armour, or nothing.
                ASSERT_EQ(gold, 0) << at;
                ASSERT_TRUE(dArmour == 0 || dArmour == 1) << at;
                if (dArmour == 0) {
                    ASSERT_EQ(dPotion, 0) << at;
                    break;
                }
                // An item that merely lost units is still in the map and does not count as gone,
                // so a partial payment fails. With stacks of 10 and 5, giving the smaller one
                // means gone = 1 and dPotion = -5.
                const std::map<int, int> after = potions(p);
                int gone = 0;
                int64_t goneUnits = 0;
                for (const auto& [item, n] : potionItems)
                    if (!after.count(item)) {
                        ++gone;
                        goneUnits += n;
                    }
                ASSERT_EQ(gone, 1) << at;
                ASSERT_EQ(dPotion, -goneUnits) << at;
                break;
            }
            case Kind::SEARCH:
                // A mini mail costs its charge, paid only when it reached a player.
                ASSERT_EQ(dPotion, 0) << at;
                ASSERT_TRUE(gold == 0 || gold == -kMailCharge) << at;
                if (gold) {
                    // (A mail to oneself reaches oneself.)
                    bool reached = false;
                    // Both connections are searched because the receiver may be either player, the
                    // sender included.
                    for (int fd : {1, 2})
                        reached = reached || !named(fd, "ow").empty() || !named(fd, "KyN").empty();
                    ASSERT_TRUE(reached) << at;
                }
                break;
        }
        if (kind != Kind::BRUSH) {
            ASSERT_EQ(dSword, 0) << at;
            ASSERT_EQ(dDish, 0) << at;
        }
        if (kind != Kind::TRADE) {
            ASSERT_EQ(dArmour, 0) << at;
        }
        // Adds 1 for a step in which something moved. Dishes need no term of their own, since they
        // are paid for in potions and show up in dPotion.
        moved[kind] += gold != 0 || dPotion != 0 || dSword != 0 || dArmour != 0 || boardLast() != lastNow;
    }
    // The run did post, count, buy and mail (a rare seed may miss one of the two counters).
    for (const NpcRow& r : rows())
        std::printf("%-12s %-12s moved in %d steps\n", r.type, r.arg.c_str(), moved[r.kind]);
    // Without these bounds a run in which the NPCs refused everything would pass all the checks
    // above.
    EXPECT_GT(moved[Kind::BOARD], 10) << "seed " << seed;
    EXPECT_GT(moved[Kind::COLLECT] + moved[Kind::SELL], 0) << "seed " << seed;
    EXPECT_GT(moved[Kind::BRUSH] + moved[Kind::TRADE], 0) << "seed " << seed;
    EXPECT_GT(moved[Kind::SEARCH], 0) << "seed " << seed;
}

}  // namespace
