// Watch battles in-process: entering viewers with every refusal code, making a watch battle with its
// chain and its texts, the refusals a viewer hears, the request to watch what stands in front and the
// answer to its choice window.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "battle/battle_watch.h"
#include "char/char_base.h"
#include "core/translate.h"
#include "core/util.h"
#include "support/battle_fixture.h"
#include "test_world_fixture.h"

namespace {

// Fixture around one fighting battle, `battle`. Its viewers are players outside that battle, each
// on a connection of its own, and the helpers below read back what a connection was sent. A test
// therefore judges an outcome by three things: the code returned, the battle records, and the
// messages on the viewer's connection.
class BattleWatch : public battletest::BattleFixture {
  protected:
    BattleWatch() : BattleFixture({.defaultRules = true, .battles = 8}) {}
    void SetUp() override {
        BattleFixture::SetUp();
        // Room for eight battling players in front of a viewer.
        CHAR_endCharArray();
        // The array is ended and built again before fightingBattle() and before a test makes its
        // characters. Pointers taken from the old array would not survive the rebuild, so
        // characters must not be created earlier than this.
        ASSERT_EQ(CHAR_initCharArray(14, 4, 8), 1);
        battle = fightingBattle();
        ASSERT_GE(battle, 0);
        // A known value, so that a test can recognise it again in a watch battle's record and in a
        // "dAgg" message.
        BattleArray[battle].background = kBackground;
    }
    static constexpr int kBackground = 22970;

    // A player of its own connection standing at (x, y), out of battle.
    Chara* viewer(int x, int y, const char* name = "viewer") {
        // Raising fd first gives each viewer a fresh connection number, so messages(fd) and
        // dAgg(fd) never mix two viewers made here.
        Chara* v = bagPlayer(++fd, name, x, y);
        // Mode none and index -1 are the state a refused viewer must still be in; the refusal
        // tests compare against these values.
        v->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_NONE;
        v->data[CHAR_BATTLEINDEX] = -1;
        return v;
    }
    // The whole message has to equal the translated text; a message that merely contains it does
    // not count.
    static bool told(int fd, int id) {
        for (const std::string& m : messages(fd))
            if (m == TRANSLATE_getText(id)) return true;
        return false;
    }
    using Pair = std::pair<int, int>;
    // Collects the first two values of each "dAgg" message on a connection, in the order sent.
    // Earlier messages stay in the result, so a second answer makes the size grow from 1 to 2. A
    // missing field becomes -99, which matches none of the expected pairs.
    static std::vector<Pair> dAgg(int fd) {
        std::vector<Pair> out;
        for (const std::string& l : named(fd, "dAgg")) {
            const auto f = chartest::fields(l);
            out.emplace_back(f.size() > 1 ? chartest::decodeInt(f[1]) : -99,
                             f.size() > 2 ? chartest::decodeInt(f[2]) : -99);
        }
        return out;
    }
    // The parentheses of this call shield its comma from the EXPECT_EQ macro; a bare {a, b} inside
    // the braces would be split into extra macro arguments.
    static Pair dAggOf(int a, int b) { return {a, b}; }
    // For a viewer who has entered, this is the index of the watch battle, not of the battle being
    // watched; that one is in the record's watchedBattle.
    static int watchOf(const Chara* c) { return c->data[CHAR_BATTLEINDEX]; }
    // A player without a connection fighting in slot `pos` of side 0, standing at (5, 5).
    Chara* silentFighter(int pos, const std::string& name) {
        Chara* c = placeChara(0, CHAR_TYPEPLAYER, MAPSET_NORMAL, kFloorA, 5, 5);
        // Writes at most 31 characters and the terminator into the name.
        std::snprintf(CHAR_getChar(c, CHAR_NAME), 32, "%s", name.c_str());
        seat(battle, 0, pos, c);
        return c;
    }
};

TEST_F(BattleWatch, EnteringAViewerChecksInOrder) {
    Chara* v = viewer(1, 1);
    Chara* pet = worldtest::newChara(1, CHAR_TYPEPET);
    const int w = newBattle(BATTLE_TYPE_WATCH, 0);
    ASSERT_GE(w, 0);
    const int computer = newBattle(BATTLE_TYPE_WATCH, 0);
    // Marking side 0 as an enemy side makes this battle refuse a real player with the same code a
    // pet gets.
    BattleArray[computer].side[0].enemySide = 1;
    const int freeRecord = newBattle(BATTLE_TYPE_WATCH, 0);
    // The record is freed by hand while its index stays within the table, so the refusal must come
    // from the use flag and not from the index check.
    BattleArray[freeRecord].use = 0;
    struct Case {
        const char* what;
        Chara* c;
        int battle;
        int code;
    };
    // BattleNum is one past the last valid index, so the first two rows probe both ends of the
    // range.
    const Case cases[] = {
        {"a battle index outside the table", v, BattleNum, BATTLE_WATCH_BADINDEX},
        {"a negative battle index", v, -1, BATTLE_WATCH_BADINDEX},
        {"no character", nullptr, w, BATTLE_WATCH_BADCHARA},
        {"a free record", v, freeRecord, BATTLE_WATCH_NOTINUSE},
        {"a pet", pet, w, BATTLE_WATCH_NOTPLAYER},
        {"a computer side", v, computer, BATTLE_WATCH_NOTPLAYER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Output is captured because refusing the pet also prints a report, which is checked just
        // below.
        const std::string out =
            maptest::captured([&] { EXPECT_EQ(BATTLE_WatchEntry(c.c, c.battle), c.code); });
        if (c.c == pet) {
            EXPECT_NE(out.find("不明("), std::string::npos) << out;
        }
        // No refusal may leave a trace on v, which is shared by the rows and has to enter
        // successfully after the loop.
        EXPECT_EQ(v->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_NONE);
    }
    ASSERT_EQ(BATTLE_WatchEntry(v, w), BATTLE_WATCH_OK);
    const BattleEntry& e = BattleArray[w].side[0].entry[0];
    EXPECT_EQ(BATTLE_getEntryChara(&e), v);
    EXPECT_EQ(entryOf(v), &e);
    EXPECT_EQ(e.data[BATTLE_ENTRY_BID], 0);
    EXPECT_EQ(e.data[BATTLE_ENTRY_SIDE], 0);
    EXPECT_EQ(e.data[BATTLE_ENTRY_POSITION], 1);
    EXPECT_EQ(v->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_INIT);
    EXPECT_EQ(v->data[CHAR_BATTLEINDEX], w);
    EXPECT_EQ(v->data[CHAR_BATTLESIDE], 0);
    // The loop relies on CHAR_BATTLECOM1 to CHAR_BATTLECOM6 being consecutive indexes into data.
    for (int s = CHAR_BATTLECOM1; s <= CHAR_BATTLECOM6; ++s) EXPECT_EQ(v->data[s], -1) << s;
    EXPECT_EQ(v->data[CHAR_BATTLEFLG], 0);
    EXPECT_EQ(v->data[CHAR_BATTLETURNWORK], -1);
    EXPECT_EQ(v->data[CHAR_BATTLEWATCH], 1);
}

TEST_F(BattleWatch, AFullWatchBattleTakesNobodyAndChangesNothing) {
    const int w = newBattle(BATTLE_TYPE_WATCH, 0);
    for (int i = 0; i < BATTLE_WATCH_VIEWERMAX; ++i) ASSERT_EQ(BATTLE_WatchEntry(viewer(1, 1 + i), w), 0);
    Chara* late = viewer(2, 2);
    EXPECT_EQ(BATTLE_WatchEntry(late, w), BATTLE_WATCH_FULL);
    EXPECT_EQ(late->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_NONE);
    EXPECT_EQ(late->data[CHAR_BATTLEINDEX], -1);
    // The late viewer must not have spilled into a further entry of the side either.
    EXPECT_EQ(BATTLE_getEntryChara(&BattleArray[w].side[0].entry[5]), nullptr);
}

// Each new watch battle is linked directly behind the watched battle, ahead of older ones. After
// two viewers the chain reads battle, newer, older, null, and the back links must mirror it.
TEST_F(BattleWatch, AWatchBattleFollowsTheWatchedBattleAtTheFrontOfItsChain) {
    Chara* a = fighter(0, 0);
    ASSERT_NE(a, nullptr);
    BattleArray[battle].turn = 3;
    Chara* first = viewer(5, 6, "first");
    Chara* second = viewer(5, 7, "second");
    // The caller passes the mode and battle index of the character being watched, not those of the
    // viewer.
    ASSERT_EQ(BATTLE_CreateWatchBattle(first, a->data[CHAR_BATTLEMODE], battle), 0);
    ASSERT_EQ(BATTLE_CreateWatchBattle(second, a->data[CHAR_BATTLEMODE], battle), 0);
    BattleRecord& older = BattleArray[watchOf(first)];
    BattleRecord& newer = BattleArray[watchOf(second)];
    EXPECT_EQ(older.state, BATTLE_STATE_WATCH);
    EXPECT_EQ(older.type, BATTLE_TYPE_WATCH);
    EXPECT_EQ(older.watchedBattle, battle);
    EXPECT_EQ(older.turn, 3);
    EXPECT_EQ(older.background, kBackground);
    EXPECT_EQ(older.creator, first);
    EXPECT_EQ(older.side[0].enemySide, 0);
    EXPECT_EQ(older.side[1].enemySide, 0);
    EXPECT_EQ(BattleArray[battle].watcherNext, &newer);
    EXPECT_EQ(newer.watcherPrev, &BattleArray[battle]);
    EXPECT_EQ(newer.watcherNext, &older);
    EXPECT_EQ(older.watcherPrev, &newer);
    EXPECT_EQ(older.watcherNext, nullptr);

    const std::vector<Pair> d = dAgg(first->data[CHAR_FD]);
    // Still one message after the second viewer joined: creating another watch battle sends the
    // first viewer no further "dAgg".
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].first, 3);
    const std::vector<std::string> texts = lyim(first->data[CHAR_FD]);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "P|14|40|0|0");
    EXPECT_FALSE(told(first->data[CHAR_FD], 678));
}

// The second viewer asks to watch the first, who is only a viewer. The new record must name the
// fighting battle, so a watch battle never has another watch battle as its target here.
TEST_F(BattleWatch, AViewerIsWatchedThroughTheBattleItWatches) {
    Chara* a = fighter(0, 0);
    Chara* first = viewer(5, 6, "first");
    ASSERT_EQ(BATTLE_CreateWatchBattle(first, a->data[CHAR_BATTLEMODE], battle), 0);
    Chara* second = viewer(5, 7, "second");
    ASSERT_EQ(BATTLE_CreateWatchBattle(second, first->data[CHAR_BATTLEMODE], watchOf(first)), 0);
    EXPECT_EQ(BattleArray[watchOf(second)].watchedBattle, battle);
}

TEST_F(BattleWatch, RefusalsTellTheViewerAndFreeTheRecord) {
    Chara* a = fighter(0, 0);
    const int fighting = a->data[CHAR_BATTLEMODE];
    struct Case {
        const char* what;
        int mode, index;
        bool viewerFights, viewerIsPet;
        int code;
        std::vector<int> messages;
    };
    // An index of 0 in a row stands for the fixture's battle and is replaced at the call; -1 is
    // passed through unchanged. The fighting viewer hears two texts, 650 and 678, while the pet
    // has no message checks at all.
    const Case cases[] = {
        {"the watched character is not in battle", 0, 0, false, false, BATTLE_WATCH_NOBATTLE, {678}},
        {"the watched character is leaving",
         BATTLE_CHARMODE_FINAL,
         0,
         false,
         false,
         BATTLE_WATCH_NOBATTLE,
         {678}},
        {"no battle index", fighting, -1, false, false, BATTLE_WATCH_NOBATTLE, {678}},
        {"the viewer fights", fighting, 0, true, false, BATTLE_WATCH_INBATTLE, {650, 678}},
        {"the viewer is a pet", fighting, 0, false, true, BATTLE_WATCH_NOTPLAYER, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chara* v = c.viewerIsPet ? worldtest::newChara(1, CHAR_TYPEPET) : viewer(5, 6);
        if (c.viewerFights) v->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_WAIT;
        int used = 0;
        // Adding up the use flags before and after the call shows a leaked record even when its
        // index is unknown.
        for (int b = 0; b < BattleNum; ++b) used += BattleArray[b].use;
        int code = -1;
        const std::string out = maptest::captured(
            [&] { code = BATTLE_CreateWatchBattle(v, c.mode, c.index == 0 ? battle : c.index); });
        EXPECT_EQ(code, c.code);
        int after = 0;
        for (int b = 0; b < BattleNum; ++b) after += BattleArray[b].use;
        EXPECT_EQ(after, used) << "no watch battle is left behind";
        EXPECT_EQ(BattleArray[battle].watcherNext, nullptr);
        if (c.viewerIsPet) {
            EXPECT_NE(out.find("不明("), std::string::npos) << out;
            continue;
        }
        const int vfd = v->data[CHAR_FD];
        for (int id : c.messages) EXPECT_TRUE(told(vfd, id)) << id;
        // The viewer is new in each row, so exactly one 0 0 pair means the refusal was answered
        // once.
        EXPECT_EQ(dAgg(vfd), std::vector<Pair>{dAggOf(0, 0)});
        if (c.viewerFights) v->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_NONE;
    }
}

TEST_F(BattleWatch, ABrokenChainLinkIsReportedAndRefused) {
    Chara* a = fighter(0, 0);
    Chara* v = viewer(5, 6);
    // A record that is not an element of BattleArray, so a link to it is invalid. Being static, it
    // starts zeroed and outlives the test body.
    static BattleRecord outside{};
    BattleArray[battle].watcherNext = &outside;
    int code = -1;
    const std::string out =
        maptest::captured([&] { code = BATTLE_CreateWatchBattle(v, a->data[CHAR_BATTLEMODE], battle); });
    // The bad link is removed before the checks, so nothing that runs later can follow it.
    BattleArray[battle].watcherNext = nullptr;
    EXPECT_EQ(code, BATTLE_WATCH_NOBATTLE);
    EXPECT_NE(out.find("err:战斗AD有异"), std::string::npos) << out;
    EXPECT_NE(out.find("err:战斗link的error"), std::string::npos) << out;
    EXPECT_EQ(dAgg(v->data[CHAR_FD]), std::vector<Pair>{dAggOf(0, 0)});
    // Linking at the front would set watcherPrev of the old first record, so a null here shows the
    // link was rejected before it was used.
    EXPECT_EQ(outside.watcherPrev, nullptr) << "nothing written through the link";
}

// The party is what makes entry fail: the leader is an acceptable viewer, the pet in party slot 1
// is not. The whole attempt must then be undone, with the leader back out of battle and the watch
// battle out of the chain.
TEST_F(BattleWatch, AFailedEntryDismantlesTheWatchBattle) {
    Chara* a = fighter(0, 0);
    Chara* v = viewer(5, 6);
    // The viewer stands in no party of its own; a member that is no player fails its entry.
    v->data[CHAR_PARTYMODE] = CHAR_PARTY_LEADER;
    Chara* pet = worldtest::newChara(1, CHAR_TYPEPET);
    pet->data[CHAR_WHICHTYPE] = CHAR_TYPEPET;
    CHAR_getPlayerExt(v)->party[0] = v;
    CHAR_getPlayerExt(v)->party[1] = pet;
    int code = -1;
    maptest::captured([&] { code = BATTLE_CreateWatchBattle(v, a->data[CHAR_BATTLEMODE], battle); });
    CHAR_getPlayerExt(v)->party[1] = nullptr;
    v->data[CHAR_PARTYMODE] = CHAR_PARTY_NONE;
    EXPECT_EQ(code, BATTLE_WATCH_NOTPLAYER);
    EXPECT_EQ(v->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_NONE);
    EXPECT_EQ(BattleArray[battle].watcherNext, nullptr);
    // The order matters: the pair with the background goes out before the entry fails, and 0 0
    // then takes it back. The outer parentheses keep the comma between the two pairs from
    // splitting the macro's arguments.
    EXPECT_EQ(dAgg(v->data[CHAR_FD]), (std::vector<Pair>{dAggOf(0, kBackground), dAggOf(0, 0)}));
    EXPECT_TRUE(told(v->data[CHAR_FD], 678));
}

// ---- what stands in front ---------------------------------------------------------------------------------

TEST_F(BattleWatch, NobodyBattlingInFront) {
    // Each viewer faces north, onto the cell of its own column at y 20.
    struct Case {
        const char* what;
        int x, idle;
        bool told681;
    };
    // Both rows end in 0 0, but text 681 is told for the empty cell alone. The rows use different
    // columns, so the idle players of one never stand in front of the other's viewer.
    const Case cases[] = {
        {"an empty cell", 10, 0, true},
        {"only players out of battle", 14, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < c.idle; ++i) viewer(c.x, 20, "idle");
        Chara* v = viewer(c.x, 21);
        v->data[CHAR_DIR] = 0;
        BATTLE_watchFromMap(v);
        const int vfd = v->data[CHAR_FD];
        EXPECT_EQ(told(vfd, 681), c.told681);
        EXPECT_EQ(dAgg(vfd), std::vector<Pair>{dAggOf(0, 0)});
        EXPECT_EQ(v->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_NONE);
    }
}

TEST_F(BattleWatch, OneBattlingPlayerInFrontIsWatchedAtOnce) {
    fighter(0, 0);  // stands at (5, 5)
    Chara* v = viewer(5, 6);
    v->data[CHAR_DIR] = 0;
    BATTLE_watchFromMap(v);
    ASSERT_EQ(v->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_INIT);
    EXPECT_EQ(BattleArray[watchOf(v)].watchedBattle, battle);
    // With a single candidate there is nothing to choose, so no "BZ" window is sent.
    EXPECT_TRUE(named(v->data[CHAR_FD], "BZ").empty());
}

// Eight fighters share the cell in front, one more than the window lists. The request stores the
// seven offered, and an answer is a 1-based number into that list which uses it up whether or not
// the number is good.
TEST_F(BattleWatch, EightBattlingPlayersOfferTheFirstSevenAndTheAnswerPicksOne) {
    std::vector<Chara*> fighters;
    for (int i = 0; i < 8; ++i) fighters.push_back(silentFighter(i, "f" + std::to_string(i)));
    Chara* v = viewer(5, 6);
    v->data[CHAR_DIR] = 0;
    BATTLE_watchFromMap(v);
    const int vfd = v->data[CHAR_FD];
    const std::vector<std::string> windows = named(vfd, "BZ");
    ASSERT_EQ(windows.size(), 1u);
    const auto f = chartest::fields(windows[0]);
    ASSERT_GE(f.size(), 6u);
    EXPECT_EQ(chartest::decodeInt(f[1]), 2);
    EXPECT_EQ(chartest::decodeInt(f[2]), 2);
    EXPECT_EQ(chartest::decodeInt(f[3]), 5);
    EXPECT_EQ(chartest::decodeInt(f[4]), -1);
    // The text is escaped twice: once as a field of the message and once within the window text.
    // UTIL_unescapeField works in place, hence the copy into a writable buffer.
    std::string text = chartest::unescape(f[5]);
    char plain[2048];
    std::snprintf(plain, sizeof plain, "%s", text.c_str());
    UTIL_unescapeField(plain);
    text = plain;
    std::string expected = TRANSLATE_getText(682);
    // Names f0 to f6 follow the heading in slot order, each ending in a newline; f7 is left out.
    for (int i = 0; i < 7; ++i)
        expected += std::string(CHAR_getChar(fighters[static_cast<size_t>(i)], CHAR_NAME)) + "\n";
    EXPECT_EQ(text, expected);
    // Offering the window decides nothing yet, so no "dAgg" may have been sent.
    EXPECT_TRUE(dAgg(vfd).empty());

    // An unoffered number, then the list is gone: even a good number answers "dAgg" 0 0.
    BATTLE_answerWatchWindow(v, 5, 1, "8");
    // "8" is one past the seven offered, so it is refused, and the list is discarded with it.
    EXPECT_EQ(dAgg(vfd), std::vector<Pair>{dAggOf(0, 0)});
    BATTLE_answerWatchWindow(v, 5, 1, "2");
    EXPECT_EQ(dAgg(vfd).size(), 2u);
    EXPECT_EQ(v->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_NONE);

    // A new request stores the list again, so the same "2" that was just refused now picks a
    // fighter.
    BATTLE_watchFromMap(v);
    BATTLE_answerWatchWindow(v, 5, 1, "2");
    ASSERT_EQ(v->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_INIT);
    EXPECT_EQ(BattleArray[watchOf(v)].watchedBattle, battle);
}

// A stored list belongs to one window number. Window 5 also requires the viewer to be still in
// place, whereas 369 is accepted from a distance. Each row sets up an offer, answers "1", and then
// checks the outcome and that the list is gone.
TEST_F(BattleWatch, AnAnswerReadsOnlyTheListItsOwnWindowOffered) {
    look.namedPlayers = true;
    fighter(0, 0);
    fighter(0, 1);  // two fighters at (5, 5): the request offers window 5
    Chara* lone = placeChara(0, CHAR_TYPEPLAYER, MAPSET_NORMAL, kFloorA, 8, 5);
    seat(battle, 0, 2, lone);  // one fighter at (8, 5): watched at once
    // kFront faces the pair at (5, 5), kLone faces the single fighter at (8, 5), kRing fills the
    // list by hand, and kNone makes no request.
    enum Offer { kNone, kFront, kLone, kRing };
    struct Case {
        const char* what;
        Offer offer;
        int window;
        bool movesAway;  // the viewer stands two cells off when it answers
        bool watches;
    };
    const Case cases[] = {
        {"no list, window 5", kNone, 5, false, false},
        {"no list, window 369", kNone, 369, false, false},
        {"the lone fighter was watched at once: no list is left", kLone, 5, false, false},
        {"window 5's list answered as 369", kFront, 369, false, false},
        {"window 5's list, the viewer moved away", kFront, 5, true, false},
        {"window 5's list answered as 5", kFront, 5, false, true},
        {"the ring list answered as 5", kRing, 5, false, false},
        {"the ring list answered as 369, from afar", kRing, 369, true, true},
    };
    Chara* v = viewer(5, 6);
    v->data[CHAR_DIR] = 0;
    CharaPlayerExt* ext = CHAR_getPlayerExt(v);
    ASSERT_NE(ext, nullptr);
    // Back on the map, out of any watch.
    auto backOnTheMap = [&] {
        // Leaving applies only to a viewer in battle, while the reset runs in either case. A
        // failed ASSERT in this lambda returns from the lambda alone, so the loop over the rows
        // would carry on.
        if (v->data[CHAR_BATTLEMODE] != BATTLE_CHARMODE_NONE) BATTLE_leaveByClient(v);
        BATTLE_ResetCharaBattleState(v);
        ASSERT_EQ(v->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_NONE);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        backOnTheMap();
        v->data[CHAR_X] = c.offer == kLone ? 8 : 5;
        v->data[CHAR_Y] = 6;
        if (c.offer == kFront || c.offer == kLone) BATTLE_watchFromMap(v);
        if (c.offer == kRing) {
            // The ring list stores its fighters the same way, for window 369.
            ext->watchCandidates[0] = lone;
            ext->watchWindow = 369;
        }
        if (c.offer == kLone) {
            ASSERT_EQ(v->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_INIT);
            // Watching at once must leave no candidate behind, or a later answer for window 5
            // could still use it.
            for (Chara* cand : ext->watchCandidates) EXPECT_EQ(cand, nullptr);
            EXPECT_EQ(ext->watchWindow, 0);
            // Taken out of the watch again, so that the refusal below comes from the missing list
            // and not from the viewer being in battle.
            backOnTheMap();
        }
        if (c.offer == kFront) {
            EXPECT_EQ(ext->watchWindow, 5);
        }
        if (c.movesAway) v->data[CHAR_Y] = 8;
        // The viewer and its connection are shared by the rows, so messages pile up; the count
        // before the answer isolates the one reply it must cause.
        const size_t before = dAgg(v->data[CHAR_FD]).size();
        BATTLE_answerWatchWindow(v, c.window, 1, "1");
        const std::vector<Pair> d = dAgg(v->data[CHAR_FD]);
        ASSERT_EQ(d.size(), before + 1);
        if (c.watches) {
            EXPECT_EQ(v->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_INIT);
            EXPECT_EQ(d.back().first, 3);
        } else {
            EXPECT_EQ(v->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_NONE);
            EXPECT_EQ(d.back(), dAggOf(0, 0));
        }
        // Holds for refused answers too: a wrong window number or a viewer who moved away also
        // uses up the list.
        for (Chara* cand : ext->watchCandidates) EXPECT_EQ(cand, nullptr) << "the list is read once";
        EXPECT_EQ(ext->watchWindow, 0);
    }
}

}  // namespace
