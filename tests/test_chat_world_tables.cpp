// The game-master commands on world tables and the arena's ring list on a fixture world: the wear
// table shown and changed, the suit reload, the treasure-box report, the box-rate fallback, the ring
// list window with its watch targets, what an unlisted player gets (nothing), and bad input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_slots.h"
#include "char/char_suit.h"
#include "char/char_view.h"
#include "char/chat_magic.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "support/test_env.h"
#include "test_world_fixture.h"

namespace {

using chartest::Zdr;

constexpr int kGmFd = 1, kPlayerFd = 2;
// The floor whose duels the ring list shows.
constexpr int kArena = 1401;

// Builds the chat line a client is expected to get. The text is escaped just as sent text is, so
// an expected string can be written plainly.
Zdr line(const std::string& text, int color = 0) {
    char escaped[2048];
    UTIL_escapeField(text.c_str(), escaped, sizeof escaped);
    return {-1, std::string("P|") + escaped, color, 0};
}
std::string msg(int id) {
    return TRANSLATE_getText(id);
}

// Fixture with a listed game master, an unlisted player, an added arena floor and room for ten
// battles. Tests send a command through run() and compare the replies with the global tables that
// it read or changed.
class ChatWorldTables : public worldtest::ItemFixture {
  protected:
    void customiseFloors(std::vector<maptest::FloorSpec>& floors) override {
        // The arena is added to the floors the base fixture sets up. It is large enough for the
        // duellists' cells used below, which reach x = 39 and y = 46.
        floors.emplace_back(kArena, "arena", 50, 60);
    }
    void SetUp() override {
        ItemFixture::SetUp();
        // Both arrays are replaced by larger ones before the two players are made, as the ring
        // tests add up to eleven further characters.
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(16, 4, 16), 1);
        OBJECT_endObjectArray();
        ASSERT_EQ(OBJECT_initObjectArray(128), 1);
        TRANSLATE_load(nullptr);
        CHATMAGIC_initHashes();
        CHATMAGIC_clearCDKeyList();
        testenv::writeFile(dir.file("gm.txt"), "acc_Gm\n");
        maptest::captured([&] { ASSERT_EQ(CHAR_initDebuggerListFrom(dir.file("gm.txt").c_str()), 1); });
        // The wear table is global and one test rewrites it. It starts from its defaults here and
        // returns to them in TearDown.
        BATTLE_resetDurabilityWearTable();
        maptest::captured([] { ASSERT_EQ(BATTLE_InitBattleArray(10), 1); });
        gm = bagPlayer(kGmFd, "Gm", 10, 10);
        other = bagPlayer(kPlayerFd, "Pl", 12, 12);
        // Only the name of the suit file is set. The file comes into being in the reload test,
        // which also removes it to provoke the error.
        std::snprintf(GameRules.suitfile, sizeof GameRules.suitfile, "%s", dir.file("suit.txt").c_str());
    }
    // Reading an empty list takes acc_Gm off the global list again, so later tests do not inherit
    // a game master.
    void TearDown() override {
        testenv::writeFile(dir.file("none.txt"), "");
        maptest::captured([&] { CHAR_initDebuggerListFrom(dir.file("none.txt").c_str()); });
        CHAR_endSuitSet();
        BATTLE_resetDurabilityWearTable();
        ItemFixture::TearDown();
    }

    // Runs a command line as the chat line hands it on; the chat lines the caller's client got.
    std::vector<Zdr> run(Chara* who, const std::string& text) {
        clearSent();
        maptest::captured([&] { CHATMAGIC_dispatch(who, text.c_str(), 1); });
        return zdr(who->data[CHAR_FD]);
    }
    // Returns a copy, so a test can keep the values from before a command and compare them later.
    static std::vector<int> table() { return {DurabilityWearTable.begin(), DurabilityWearTable.end()}; }

    // A treasure box of `id` lying at (x, y) of a floor.
    int dropBox(int id, int floor, int x, int y, int type = 27) {
        // Item and world object refer to each other: the object record carries the item's index,
        // and the item stores the object's index. The default type 27 is the one the search
        // reports, and another type makes an item it must pass over. The return value is the
        // item's index.
        const int item = worldtest::makeItem(id, type);
        std::snprintf(ITEM_itemArray[item].part.str[ITEMSET_TRUENAME], 32, "box%d", id);
        const ObjectRecord o = OBJECT_makeAt(OBJTYPE_ITEM, item, MAPSET_NORMAL, floor, x, y);
        const int obj = OBJECT_addObject(&o);
        EXPECT_GE(obj, 0);
        ITEM_itemArray[item].part.worldObjIndex = obj;
        return item;
    }

    // A player fighting in battle b on side `side` at (x, y) of the arena.
    Chara* duellist(const char* name, int b, int side, int x, int y) {
        Chara* c = placeChara(0, CHAR_TYPEPLAYER, MAPSET_NORMAL, kArena, x, y);
        std::snprintf(CHAR_getChar(c, CHAR_NAME), 32, "%s", name);
        c->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;
        c->data[CHAR_BATTLEINDEX] = b;
        c->data[CHAR_BATTLESIDE] = side;
        // Each call marks the battle as used and as a fight between players. A test that wants
        // another kind of battle has to set the type after its last duellist is placed.
        BattleArray[b].use = 1;
        BattleArray[b].type = BATTLE_TYPE_P_vs_P;
        return c;
    }
    // The text of the single ring-list window sent to the game master, unescaped twice.
    std::string ringWindow() {
        const std::vector<std::string> windows = named(kGmFd, "BZ");
        // Anything but exactly one window is a failure, and the empty result then makes the
        // caller's comparison fail as well.
        if (windows.size() != 1) {
            ADD_FAILURE() << windows.size() << " windows";
            return {};
        }
        const auto f = chartest::fields(windows[0]);
        EXPECT_EQ(chartest::decodeInt(f[1]), 2);
        EXPECT_EQ(chartest::decodeInt(f[2]), 2);
        EXPECT_EQ(chartest::decodeInt(f[3]), 369);
        EXPECT_EQ(chartest::decodeInt(f[4]), -1);
        char plain[2048];
        // The text is escaped twice on its way out: once as a field of the message and once as the
        // window's own text. Both layers are taken off here, in that order.
        std::snprintf(plain, sizeof plain, "%s", chartest::unescape(f.size() > 5 ? f[5] : "").c_str());
        UTIL_unescapeField(plain);
        return plain;
    }

    testenv::TempDir dir;
    Chara* gm = nullptr;
    Chara* other = nullptr;
};

// ---- the wear table -----------------------------------------------------------------------------------

TEST_F(ChatWorldTables, TheWearTableIsShownAndChangedWithinItsBounds) {
    const std::vector<int> start = table();
    const std::string bad = msg(590);
    // A command, its reply and the table afterwards. Rows run in order on the same table, so a
    // refused row repeats the values of the row before.
    struct Row {
        std::string line;
        std::vector<Zdr> replies;
        std::vector<int> after;  // the table afterwards (chances and amounts in table order)
    };
    // The table holds pairs of chance and amount, the rarest first, while the commands name them
    // the other way round: in "setdowndur 3 -4 10 50" the 50 goes to the first pair and the 3 to
    // the last. Chances count in 100000ths, so 20000 shows as 20% and 100 as 0.1%. The first
    // amount takes the sign of the second: 3 is stored as -3 beside -4 and as 3 beside 4. Four
    // zeros just show the table, and setdowndurper changes the chances and keeps the amounts.
    const std::vector<Row> rows = {
        {"setdowndur", {line("NOW DOWN DUR 20%(-1) 10%(-2) 0.100000%(10%) 0.001000%(50%) ")}, start},
        {"setdowndur 3 -4 10 50",
         {line("NEW DOWN DUR 20%(-3) 10%(-4) 0.100000%(10%) 0.001000%(50%) ")},
         {1, 50, 100, 10, 10000, -4, 20000, -3}},
        {"setdowndur 3 4 10 50",
         {line("NEW DOWN DUR 20%(3) 10%(4) 0.100000%(10%) 0.001000%(50%) ")},
         {1, 50, 100, 10, 10000, 4, 20000, 3}},
        {"setdowndur 1 0 200 0", {line(bad + " 0-100")}, {1, 50, 100, 10, 10000, 4, 20000, 3}},
        {"setdowndur 1 0 0 -1", {line(bad + " (0-100)")}, {1, 50, 100, 10, 10000, 4, 20000, 3}},
        {"setdowndur 0 0 0 0",
         {line("NOW DOWN DUR 20%(3) 10%(4) 0.100000%(10%) 0.001000%(50%) ")},
         {1, 50, 100, 10, 10000, 4, 20000, 3}},
        {"setdowndurper 30000 20000 10000 50000",
         {line("OVER PER(MAX10000) 20%(3) 10%(4) 0.100000%(10%) 0.001000%(50%) ")},
         {1, 50, 100, 10, 10000, 4, 20000, 3}},
        {"setdowndurper -1 0 0 0", {line(bad + " Dur1(0-100000)")}, {1, 50, 100, 10, 10000, 4, 20000, 3}},
        {"setdowndurper 0 100001 0 0",
         {line(bad + " Dru2 (0-100000)")},
         {1, 50, 100, 10, 10000, 4, 20000, 3}},
        {"setdowndurper 0 0 99999999999 0",
         {line(bad + " Dur3 (0-100000)")},
         {1, 50, 100, 10, 10000, 4, 20000, 3}},
        {"setdowndurper 0 0 0 -5", {line(bad + " Dur4 (0-10000)")}, {1, 50, 100, 10, 10000, 4, 20000, 3}},
        {"setdowndurper 30000 20000 500 5",
         {line("NEW DOWN PER 30%(3) 20%(4) 0.500000%(10%) 0.005000%(50%) ")},
         {5, 50, 500, 10, 20000, 4, 30000, 3}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        EXPECT_EQ(run(gm, r.line), r.replies);
        EXPECT_EQ(table(), r.after);
    }
}

// ---- the suit reload ---------------------------------------------------------------------------------

TEST_F(ChatWorldTables, ResetSuitReadsTheFileAgainAndKeepsTheSetsWhenItIsGone) {
    // One row of the suit file with its tab-separated columns. The loop adds the bonus columns,
    // the first set to 10 and the others to 0.
    std::string row = "1\tset\t\t\t\t\t\t0\t\t\t2";
    for (int i = 0; i < SUIT_BONUSNUM; ++i) row += i == 0 ? "\t10" : "\t0";
    // The row is written twice, so a reload that reads the whole file must count two sets.
    testenv::writeFile(GameRules.suitfile, row + "\n" + row + "\n");
    EXPECT_EQ(run(gm, "resetsuit"), std::vector<Zdr>{line("reset suit OK")});
    EXPECT_EQ(SuitSetNum, 2);
    // Without the file the command reports an error, and the count of 2 shows that the sets loaded
    // before stay in place. The words after the command have no effect.
    std::remove(GameRules.suitfile);
    EXPECT_EQ(run(gm, "resetsuit ignored words"), std::vector<Zdr>{line("reset suit error")});
    EXPECT_EQ(SuitSetNum, 2);
}

// ---- treasure boxes -------------------------------------------------------------------------------------

TEST_F(ChatWorldTables, BoxSearchListsTheBoxesOnTheMapsByWordAndFloor) {
    // Two boxes must be found. The other three each lack one condition: the right type, lying on
    // the ground without an owner, or having a world object at all.
    dropBox(18003, kFloorA, 3, 4);
    dropBox(18004, kFloorB, 5, 6);
    dropBox(18003, kFloorB, 7, 8, 26);               // not a treasure box
    const int held = dropBox(18003, kFloorA, 9, 9);  // carried by someone
    ITEM_itemArray[held].part.owner = other;
    worldtest::makeItem(18003, 27);  // in no world object
    // A reported box reads name, then map set, floor, x and y, then the tile and object image of
    // its cell.
    const std::string whiteLine = "(box18003)(0:" + std::to_string(kFloorA) + ":3:4) tile:100 obj:0";
    const std::string blackLine = "(box18004)(0:" + std::to_string(kFloorB) + ":5:6) tile:100 obj:0";
    struct Row {
        std::string line;
        std::vector<Zdr> replies;
    };
    // Without a word the search gives the same result as with "white", and "black" selects the box
    // with id 18004. Both words together match nothing. With "all" the heading changes and both
    // boxes are listed. The words are also found inside longer text, so "xxallblackxx" counts as
    // "all" and "black".
    const std::vector<Row> rows = {
        {"boxsearch", {line("box search "), line(whiteLine), line("Find Num = 1")}},
        {"boxsearch white", {line("box search "), line(whiteLine), line("Find Num = 1")}},
        {"boxsearch black", {line("box search "), line(blackLine), line("Find Num = 1")}},
        {"boxsearch black white", {line("box search "), line("Find Num = 0")}},
        {"boxsearch all", {line("all box search "), line(whiteLine), line(blackLine), line("Find Num = 2")}},
        {"boxsearch xxallblackxx", {line("all box search "), line(blackLine), line("Find Num = 1")}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        EXPECT_EQ(run(gm, r.line), r.replies);
    }
}

TEST_F(ChatWorldTables, BoxRateWithoutThreeNumbersSaysHowStrange) {
    // The answer quotes the arguments just as they were typed, blanks included. "x 1 2" fails
    // because its first word is no number.
    for (const char* args : {"", "1 2", "x 1 2", "   "}) {
        SCOPED_TRACE(args);
        const std::string text = TRANSLATE_format(nullptr, 0, 1795, args);
        EXPECT_EQ(run(gm, std::string("boxrate ") + args), std::vector<Zdr>{line(text, 4)});
    }
}

// ---- the ring list --------------------------------------------------------------------------------------

TEST_F(ChatWorldTables, RingWatchWithoutDuelsSaysNobodyIsThereAndSwitchesOffAgain) {
    // The command is a switch. The first call turns the watch on, reports message 681 because no
    // duel is running, and the second call turns it off without a list.
    EXPECT_EQ(run(gm, "ringwatch"), std::vector<Zdr>{line(msg(1819))});
    EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>{msg(681)});
    const std::vector<std::string> dAgg = named(kGmFd, "dAgg");
    ASSERT_EQ(dAgg.size(), 1u);
    const auto f = chartest::fields(dAgg[0]);
    // Both numbers are 0 with no duel on the floor.
    EXPECT_EQ(chartest::decodeInt(f[1]), 0);
    EXPECT_EQ(chartest::decodeInt(f[2]), 0);
    EXPECT_EQ(gm->data[CHAR_RINGWATCH], 1);

    EXPECT_EQ(run(gm, "ringwatch"), std::vector<Zdr>{line(msg(1820))});
    EXPECT_EQ(gm->data[CHAR_RINGWATCH], 0);
    EXPECT_TRUE(named(kGmFd, "BZ").empty());
    EXPECT_TRUE(named(kGmFd, "Zd").empty());
}

TEST_F(ChatWorldTables, TheRingListNamesBothSidesOrTheOneSeenAndKeepsSeven) {
    Chara* a = duellist("A", 0, 0, 38, 20);  // ring 3
    duellist("B", 0, 1, 39, 21);
    // Just one side of this battle can be seen in a ring, so its line carries that one name and no
    // "VS".
    Chara* lone = duellist("Lone", 1, 0, 34, 32);  // ring 1; its rival stands outside the rings
    duellist("Rival", 1, 1, 10, 10);
    duellist("Plain", 2, 0, 26, 20);
    // Set after duellist(), which made the battle a fight between players. This player stands in
    // the arena and must still be left out.
    BattleArray[2].type = BATTLE_TYPE_NORMAL;
    EXPECT_EQ(run(gm, "ringwatch"), std::vector<Zdr>{line(msg(1819))});
    // Ring 1 comes first in table order.
    EXPECT_EQ(ringWindow(), msg(682) + "Lone\n" + msg(1368) + ": B VS A\n");
    CharaPlayerExt* ext = CHAR_getPlayerExt(gm);
    // The watch targets stand in the order of the window's lines, so that a chosen line leads to
    // its fight. For the pair of A and B the target is A, the player of side 0. Unused places are
    // null.
    EXPECT_EQ(ext->watchCandidates[0], lone);
    EXPECT_EQ(ext->watchCandidates[1], a);
    EXPECT_EQ(ext->watchCandidates[2], nullptr);
    EXPECT_EQ(ext->watchWindow, 369);

    // Eight duels: the eighth battle is left out.
    for (int i = 3; i < 9; ++i) duellist(("d" + std::to_string(i)).c_str(), i, 0, 25 + (i - 3), 46);
    clearSent();
    // Called directly, since a second ringwatch command would switch the watch off.
    maptest::captured([&] { CHAR_ringWatchWindow(gm); });
    const std::string text = ringWindow();
    // Two line breaks come from the heading and one from each of the seven fights shown. The six
    // new battles, d3 to d8, bring the count to eight, so d8 must be missing.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 7);
    EXPECT_EQ(text.find("d8"), std::string::npos);
}

// The fight is found through the member standing in a ring, but the list names that member's
// leader, who stands outside. Leader2 has no party mode set and is named itself.
TEST_F(ChatWorldTables, APartyFightNamesThePartyLeaders) {
    Chara* leader1 = duellist("Leader1", 0, 0, 5, 5);  // outside the rings
    Chara* member1 = duellist("Member1", 0, 0, 26, 19);
    duellist("Leader2", 0, 1, 27, 22);
    leader1->data[CHAR_PARTYMODE] = CHAR_PARTY_LEADER;
    member1->data[CHAR_PARTYMODE] = CHAR_PARTY_CLIENT;
    CHAR_getPlayerExt(leader1)->party[0] = leader1;
    CHAR_getPlayerExt(leader1)->party[1] = member1;
    // The first party place holds the leader for both characters, which is how a member leads to
    // its leader.
    CHAR_getPlayerExt(member1)->party[0] = leader1;
    clearSent();
    maptest::captured([&] { CHAR_ringWatchWindow(gm); });
    EXPECT_EQ(ringWindow(), msg(682) + msg(1367) + ": Leader2 VS Leader1\n");
    // The watch target is the leader too, not the member seen in the ring.
    EXPECT_EQ(CHAR_getPlayerExt(gm)->watchCandidates[0], leader1);
}

TEST_F(ChatWorldTables, AMissingArenaFloorAnswersNobodyIsThere) {
    // With the map set freed there is no arena floor to search. The answer must be the same
    // message as for an arena without duels, and no window.
    MAP_freeMapSet(MAPSET_NORMAL);
    clearSent();
    maptest::captured([&] { CHAR_ringWatchWindow(gm); });
    EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>{msg(681)});
    EXPECT_TRUE(named(kGmFd, "BZ").empty());
}

// ---- who may, and bad input -------------------------------------------------------------------------

TEST_F(ChatWorldTables, AnUnlistedPlayerGetsNoReplyAndChangesNothing) {
    const std::vector<int> start = table();
    // The arguments are well formed and would take effect for a game master, so only the missing
    // entry on the list explains the silence.
    for (const char* l : {"setdowndur 3 -4 10 50", "setdowndurper 1 1 1 1", "resetsuit", "boxsearch all",
                          "boxrate 1 2 3", "ringwatch"}) {
        SCOPED_TRACE(l);
        EXPECT_TRUE(run(other, l).empty());
        // Wider than the check above: nothing of any kind may reach the client, not only no chat
        // line.
        EXPECT_TRUE(sent(kPlayerFd).empty());
        EXPECT_EQ(table(), start);
        EXPECT_EQ(other->data[CHAR_RINGWATCH], 0);
    }
}

// Each command is tried with each argument text and must answer with at least one chat line. For
// ringwatch that is the line for on or off in turn, as the words after it do not matter.
TEST_F(ChatWorldTables, BadWordsGetTheirAnswerAndNoCrash) {
    const std::string longWord(200, 'w');
    const std::vector<std::string> args = {"",
                                           "   ",
                                           "\t \t",
                                           "99999999999 99999999999 99999999999 99999999999",
                                           "-99999999999 -1 -1 -1",
                                           longWord + " " + longWord,
                                           "-2147483648 0 0 0"};
    for (const char* command :
         {"setdowndur", "setdowndurper", "boxsearch", "boxrate", "resetsuit", "ringwatch"}) {
        for (const std::string& a : args) {
            SCOPED_TRACE(std::string(command) + " " + a);
            EXPECT_FALSE(run(gm, std::string(command) + " " + a).empty());
        }
    }
    // The amount of row 1 saturates instead of overflowing.
    run(gm, "setdowndur -2147483648 5 0 0");
    EXPECT_EQ(DurabilityWearTable[DURABILITY_WEAR_LIGHT_DELTA_B], 2147483647);
}

}  // namespace
