// Ships over real floors and the real object table: the harbour and ship readers, the timetable with
// its notices and objects, arrival times, boarding and leaving, and the ship texts, conditions,
// commands and game-master replies built on them.

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "char/chat_magic.h"
#include "core/translate.h"
#include "map/ship.h"
#include "npc/npc_event.h"
#include "support/queued_random.h"
#include "test_char_fixture.h"

namespace {

using chartest::decodeInt;
using chartest::fields;
using maptest::captured;

// These floor ids match column 3 of the harbour rows and the first two route floors in the ship
// lines, so a change here must be made in kHarbours as well.
constexpr int kTown = 100;    // harbour 1
constexpr int kMarket = 200;  // harbour 2
constexpr int kDeck = 300;

// Columns are name, id, an unused-looking 0 that the tests keep fixed, floor, the cell where a
// leaving passenger lands, and the cell of the ship object. Harbour 1 therefore lands people at
// (20, 20) and shows its ship at (22, 22).
const char* kHarbours =
    "# harbours\n"
    "Town\t1\t0\t100\t20\t20\t22\t22\n"
    "Market\t2\t0\t200\t10\t10\t12\t12\n";

// Builds one ship row of exactly 35 columns: 6 up to the deck point, 12 route floors, the first
// notice delay, the start harbour and 15 stop numbers. The stops are up to five triples of
// harbour, seconds lying and seconds sailing.
std::string shipLine(const std::string& name, int id, int deckFloor, int noticeOn, int start,
                     const std::vector<int>& stops) {
    std::string l = name + "\t" + std::to_string(id) + "\t0\t" + std::to_string(deckFloor) + "\t13\t24";
    const int route[12] = {kTown, kMarket, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int f : route) l += "\t" + std::to_string(f);
    l += "\t" + std::to_string(noticeOn) + "\t" + std::to_string(start);
    // Missing stop numbers are filled with 0, so a short list still gives a full row and does not
    // trip the reader's check for missing columns.
    for (size_t i = 0; i < 15; ++i) l += "\t" + std::to_string(i < stops.size() ? stops[i] : 0);
    return l + "\n";
}

// Fixture that writes harbour and ship files into the temporary directory, loads them through the
// real readers and then drives the timetable by setting NowTime and running one loop pass. Tests
// read the results from the ship records and from the lines sent to each player's fd. Load first,
// then call pass with rising times, and use clearSent between steps because sent lines pile up.
class Ship : public chartest::CharFixture {
  protected:
    // The deck must have more than 32 rows, because the walking test starts a player at row 32.
    void customiseFloors(std::vector<maptest::FloorSpec>& floors) override {
        floors.emplace_back(kDeck, "deck", 30, 40);
    }
    // The ship table is global, so it is released after each test, and before the base fixture
    // takes down what lies beneath it.
    void TearDown() override {
        SHIP_endShip();
        CharFixture::TearDown();
    }
    // Loads the two files; the console output.
    std::string load(const std::string& ships, const std::string& harbours = kHarbours, int* ok = nullptr) {
        // Both files are rewritten on each call, so one test can load several times in a row
        // without leftovers from the previous case.
        testenv::writeFile(tmp.file("harbor.txt"), harbours);
        testenv::writeFile(tmp.file("ship.txt"), ships);
        return captured([&] {
            const int r = SHIP_initShipFrom(tmp.file("harbor.txt").c_str(), tmp.file("ship.txt").c_str());
            if (ok) *ok = r;
        });
    }
    // The standard ship 1001 of the sample world: stops (2, 90, 60), (1, 90, 60), notices after 5 s.
    void loadStandard() {
        // The ASSERT below only leaves this helper, not the test that called it. A failed load is
        // still recorded as a failure, but the caller runs on.
        int ok = 0;
        load(shipLine("Ferry", 1, 0, 0, 1, {2, 200, 60, 1, 90, 60}) +
                 shipLine("Liner", 1001, kDeck, 5, 1, {2, 90, 60, 1, 90, 60}),
             kHarbours, &ok);
        ASSERT_EQ(ok, 1);
    }
    // One call is one pass of the timetable. The tests step from deadline to deadline instead of
    // jumping over several, and read the state after each pass.
    void pass(int atSec) {
        NowTime.sec = atSec;
        captured([] { SHIP_loop(); });
    }
    // The PVfz lines sent to fd, decoded.
    static std::vector<std::vector<int>> pvfz(int fd) {
        std::vector<std::vector<int>> out;
        for (const std::string& l : named(fd, "PVfz")) {
            std::vector<int> v;
            const auto f = fields(l);
            // Field 0 is the line's tag, so decoding starts at 1 and the vectors hold numbers
            // alone.
            for (size_t i = 1; i < f.size(); ++i) v.push_back(decodeInt(f[i]));
            out.push_back(v);
        }
        return out;
    }
    // Also checks the colour of each talk line it reads, so a test that calls this must expect
    // nothing but crew notices on that fd since the last clearSent.
    static std::vector<std::string> notices(int fd) {
        std::vector<std::string> out;
        for (const auto& z : zdr(fd)) {
            EXPECT_EQ(z.color, 4);
            out.push_back(z.text);
        }
        return out;
    }
    // Formats through the message catalogue, so the expected texts follow the catalogue instead of
    // repeating its wording. The arguments must match the message's format in type and number, as
    // the compiler cannot check them here.
    static std::string msg(int id, ...) {
        char buf[512];
        va_list ap;
        va_start(ap, id);
        TRANSLATE_vformat(buf, sizeof buf, id, ap);
        va_end(ap);
        return buf;
    }
    // A reply's line end as the talk line carries it.
    static std::string escaped(std::string text) {
        // The single newline character becomes two characters, a backslash and an n. Text without
        // a final newline, such as the usage replies, passes unchanged.
        if (!text.empty() && text.back() == '\n') text.replace(text.size() - 1, 1, "\\n");
        return text;
    }
    static std::string pmsg(const std::string& text) { return "P|" + text; }
};

// Feeds six rows, five of which are kept: the short one, the overlong one and the repeated id
// still count, and only the negative id is dropped. Positions in the messages count columns from
// 0, so a row of four fields is reported at position 4 and a ninth field at position 8.
TEST_F(Ship, HarbourReaderReportsAndKeepsOrDropsRows) {
    const std::string longName(70, 'n');
    int ok = 0;
    const std::string out = load(shipLine("Ferry", 1, 0, 0, 1, {2, 9, 6}),
                                 "Town\t1\t0\t100\t20\t20\t22\t22\n"
                                 "Short\t3\t0\t100\n"
                                 "Extra\t4\t0\t100\t1\t1\t1\t1\t9\n"
                                 "Bad\t-5\t0\t100\t1\t1\t1\t1\n"
                                 "Again\t1\t0\t200\t5\t5\t6\t6\n" +
                                     longName + "\t2\t0\t200\t10\t10\t12\t12\n",
                                 &ok);
    EXPECT_EQ(ok, 1);
    EXPECT_NE(out.find("语法错误 所在文件:" + tmp.file("harbor.txt") + " 所在行:2: 所在位置:4"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Field Over Error file:" + tmp.file("harbor.txt") + " line:3: pos:8"),
              std::string::npos);
    EXPECT_NE(out.find("Negative Id Error file:" + tmp.file("harbor.txt") + " line:4: id=-5"),
              std::string::npos);
    EXPECT_NE(out.find("util.cpp"), std::string::npos)
        << "the field reader reports a name of 64 bytes or more";
    EXPECT_NE(out.find("成功读取到 5 条港口数据"), std::string::npos);
    ASSERT_NE(SHIP_getHarbour(3), nullptr);  // the short row stays with what was read
    EXPECT_EQ(SHIP_getHarbour(3)->floor, 100);
    EXPECT_EQ(SHIP_getHarbour(3)->boardx, 0);
    ASSERT_NE(SHIP_getHarbour(4), nullptr);
    EXPECT_EQ(SHIP_getHarbour(1)->floor, 200) << "the later row of an id wins";
    // The 70 character name is kept, cut to its first 31 characters.
    EXPECT_EQ(std::string(SHIP_getHarbourName(2)), std::string(31, 'n'));
    EXPECT_EQ(SHIP_getHarbour(5), nullptr);
    EXPECT_EQ(SHIP_getHarbour(-5), nullptr);
    std::string name;
    // An unknown id gives an empty name and a console message, where SHIP_getHarbour just returns
    // null.
    EXPECT_NE(captured([&] { name = SHIP_getHarbourName(9); }).find("id = 9, element = 0"),
              std::string::npos);
    EXPECT_EQ(name, "");
}

// Separates faults that make loading fail (ok 0) from those that cost only rows (ok 1). In the
// second group a usable ship is left, so the start can go on with a message.
TEST_F(Ship, ReadersRefuseBrokenFiles) {
    struct Case {
        const char* what;
        std::string harbours, ships, printed;
        int ok;
    };
    // The two ships cover routes 0 and 1, since the thousands of an id give the route. That way a
    // gap in the routes cannot be the cause of a refusal in the cases that use them.
    const std::string liner =
        shipLine("Ferry", 0, 0, 0, 1, {2, 9, 6}) + shipLine("Liner", 1001, kDeck, 5, 1, {2, 90, 60});
    std::string wide = shipLine("Wide", 2, 0, 0, 1, {2, 9, 6});
    // Inserted before the final newline, so the row gets a 36th column and not a new line.
    wide.insert(wide.size() - 1, "\t7");
    const std::vector<Case> cases = {
        {"no harbour id above 0", "Zero\t0\t0\t100\t1\t1\t1\t1\n", liner, "err: max id error", 0},
        {"routes 0 and 2 only", kHarbours,
         shipLine("A", 1, 0, 0, 1, {2, 9, 6}) + shipLine("B", 2001, 0, 0, 1, {2, 9, 6}), "err: max id error",
         0},
        {"a 36th ship column", kHarbours, shipLine("A", 1, 0, 0, 1, {2, 9, 6}) + wide + liner,
         "Over Parameter Error file:" + tmp.file("ship.txt") + " line:2: num=35", 1},
        {"a short ship line", kHarbours, "Half\t1\t0\t0\t0\n" + liner,
         "所在文件:" + tmp.file("ship.txt") + " 所在行:1: 所在位置:5", 1},
        {"a negative ship id", kHarbours, shipLine("Neg", -1001, kDeck, 5, 1, {2, 9, 6}) + liner,
         "line:1: id=-1001", 1},
        {"a ship without a complete stop", kHarbours, shipLine("Idle", 1, 0, 0, 1, {2, 0, 6}) + liner,
         "Ship id = 1 has no complete stop", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int ok = -1;
        const std::string out = load(c.ships, c.harbours, &ok);
        EXPECT_EQ(ok, c.ok);
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
    }
    // After the wide line nothing more is read; the ship before it stays.
    load(shipLine("A", 1, 0, 0, 1, {2, 9, 6}) + wide + liner);
    // The liner follows the wide row in the file, so its absence shows that reading stopped there
    // and did not merely skip the row.
    EXPECT_EQ(ShipTableNum, 1);
    EXPECT_NE(SHIP_getShip(1), nullptr);
    EXPECT_EQ(SHIP_getShip(1001), nullptr);
    EXPECT_EQ(SHIP_getShip(2), nullptr);
    // The harbour path names a file that was never written. The readers must return 0 and say so.
    EXPECT_NE(captured([&] {
                  EXPECT_EQ(SHIP_initShipFrom(tmp.file("none").c_str(), ""), 0);
              }).find("file open error"),
              std::string::npos);
}

// Of the four triples given, (2, 90, 0) lacks a sailing time and (0, 0, 0) is empty. The remaining
// two close up to stop[0] = (2, 30, 40) and stop[1] = (1, 50, 60), so the timetable can walk the
// stops without meeting holes.
TEST_F(Ship, StopsArePackedAndBadIdsAreNoShips) {
    int ok = 0;
    // An empty line of a file with CR LF line ends is no ship: it must not take ship 0's place.
    load(shipLine("Liner", 1001, kDeck, 5, 1, {2, 90, 0, 2, 30, 40, 0, 0, 0, 1, 50, 60}) +
             shipLine("Ferry", 0, 0, 0, 1, {2, 9, 6}) + "\r\n",
         std::string(kHarbours) + "\r\n", &ok);
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(ShipTableNum, 2);
    ASSERT_NE(SHIP_getShip(0), nullptr);
    EXPECT_EQ(SHIP_getShip(0)->stopcount, 1);
    ShipRecord* s = SHIP_getShip(1001);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->stopcount, 2);
    EXPECT_EQ(s->stop[0].harbourid, 2);
    EXPECT_EQ(s->stop[0].waitsecs, 30);
    EXPECT_EQ(s->stop[1].harbourid, 1);
    EXPECT_EQ(s->deckfloor, kDeck);
    EXPECT_EQ(s->deckx, 13);
    EXPECT_EQ(s->decky, 24);
    EXPECT_EQ(s->routefloor[1], kMarket);
    EXPECT_EQ(s->noticeon, 5);
    // Covers negative ids, the neighbours just below and above the liner, a route without ships,
    // and numbers far past the table. A lookup must give null for them and not another ship's
    // record.
    for (int bad : {-1, -1001, 1000, 1002, 2001, 1001 + 1024, 2147483647})
        EXPECT_EQ(SHIP_getShip(bad), nullptr) << bad;
    EXPECT_EQ(SHIP_getArriveTime(1002, 1), -1);
    EXPECT_EQ(SHIP_getNextArriveTime(-3), -1);
}

// Follows the liner through one leg: lying for 90 s, sailing for 60 s and docking for 15 s, so it
// lies at the market from t0 + 165. The steps build on each other and their order matters.
TEST_F(Ship, TimetableCycleWithNoticesAndObjects) {
    loadStandard();
    const int t0 = NowTime.sec;
    Chara* a = player(1, "A", 24, 24, kTown);    // near harbour 1's ship cell (22, 22)
    Chara* b = player(2, "B", 10, 14, kMarket);  // near harbour 2's ship cell (12, 12)
    Chara* g = player(3, "G", 13, 24, kDeck);
    (void)a;
    (void)b;
    (void)g;
    // The first pass takes the ship out of its new state and lays it at its start harbour. The
    // deadline comes from the first stop's 90 s and the first notice from the 5 s in the ship row.
    pass(t0);
    ShipRecord* s = SHIP_getShip(1001);
    EXPECT_EQ(s->state, SHIP_STATE_LYING);
    EXPECT_EQ(s->harbourid, 1);
    EXPECT_EQ(s->deadline, t0 + 90);
    EXPECT_EQ(s->noticetime, t0 + 5);
    ASSERT_GE(s->dockobj, 0);
    ASSERT_GE(s->deckobj, 0);
    EXPECT_EQ(ObjectTable[s->deckobj].floor, kDeck);
    EXPECT_EQ(ObjectTable[s->deckobj].x, 13);
    // The ship object stands four rows above the deck point (13, 24) where passengers arrive.
    EXPECT_EQ(ObjectTable[s->deckobj].y, 20);
    EXPECT_EQ(SHIP_getShip(1)->deckobj, -1) << "route 0 ships have no deck object";
    // Both ships start at harbour 1 on the same cell, so A gets two lines. The liner's code is 100
    // higher than the ferry's, and the deck gets a negative one.
    EXPECT_EQ(pvfz(1), (std::vector<std::vector<int>>{{1, 0, kTown, 22, 22}, {101, 0, kTown, 22, 22}}));
    EXPECT_EQ(pvfz(3), (std::vector<std::vector<int>>{{-101, 0, kDeck, 13, 20}}));
    clearSent();

    pass(t0 + 5);  // equal is not yet past
    EXPECT_TRUE(notices(1).empty());
    pass(t0 + 6);
    const std::string market = SHIP_getHarbourName(2);
    // With 84 s left the notice names 1 minute.
    EXPECT_EQ(notices(1), std::vector<std::string>{pmsg(msg(1423, 1, market.c_str()))});
    EXPECT_EQ(notices(2), notices(1)) << "route floors hear the crew";
    EXPECT_EQ(notices(3), notices(1)) << "the deck hears the crew";
    EXPECT_EQ(s->noticetime, t0 + 6 + 24);  // 84 s left: 84 mod 60
    clearSent();

    QueuedRandom rolls;
    // The queue is consumed in order: 99 wins the chance, 7 is the draw from 0 to 59, and 12345 is
    // the last part. They appear below as 7 * 100000 + 12345 = 712345.
    rolls.push(99).push(7).push(12345);  // the one-in-five hint for G
    // A deadline is due when the clock equals it, unlike a notice time, which must be past. The
    // notice set for t0 + 30 is overdue as well, so this one pass sends both texts.
    pass(t0 + 90);
    EXPECT_EQ(s->state, SHIP_STATE_SAILING);
    EXPECT_EQ(s->dockobj, -1);
    EXPECT_EQ(s->deckobj, -1);
    EXPECT_EQ(notices(1), (std::vector<std::string>{pmsg(msg(1422, s->name, market.c_str())),
                                                    pmsg(msg(1420, market.c_str()))}))
        << "the due periodic notice comes first";
    EXPECT_EQ(pvfz(1), (std::vector<std::vector<int>>{{103, 0, kTown, 22, 22}}));
    // The 75 is the time to the next harbour, 60 s of sailing plus 15 s of docking.
    EXPECT_EQ(pvfz(3), (std::vector<std::vector<int>>{{-103, 0, kDeck, 13, 20}, {100, 75, 0, 0, 0}}));
    ASSERT_EQ(named(3, "zzd").size(), 1u);
    const auto z = fields(named(3, "zzd")[0]);
    EXPECT_EQ(decodeInt(z[1]), 32);
    EXPECT_EQ(decodeInt(z[2]), 7 * 100000 + 12345);
    EXPECT_EQ(rolls.asked()[1], std::make_pair(0, 59));
    EXPECT_EQ(s->noticetime, t0 + 90 + 15) << "75 s to the market: 75 mod 60";
    // Leaving must unlink the liner's object from the cell, not just reset dockobj. The ferry
    // waits 200 s, so its object is the one left.
    const ObjectRecord* left = MAP_getTopObj("t", __LINE__, 0, kTown, 22, 22);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->index, 1) << "only the ferry still lies there";
    EXPECT_EQ(left->next, nullptr);
    clearSent();

    // One second before the sailing time ends, at 90 + 60 = 150, nothing may change.
    pass(t0 + 149);
    EXPECT_EQ(s->state, SHIP_STATE_SAILING);
    pass(t0 + 150);
    EXPECT_EQ(s->state, SHIP_STATE_DOCKING);
    EXPECT_EQ(pvfz(2), (std::vector<std::vector<int>>{{101, 0, kMarket, 12, 12}}));
    EXPECT_EQ(pvfz(3), (std::vector<std::vector<int>>{{-201, 0, kDeck, 13, 20}}));
    // Docking has just begun, so its full 15 s remain.
    EXPECT_EQ(SHIP_getArriveTime(1001, 2), 15);
    EXPECT_EQ(SHIP_checkRideAtHarbour(g, 1001, 2, 0), 2) << "boarding opens when the docking ends";
    clearSent();

    pass(t0 + 165);
    EXPECT_EQ(s->state, SHIP_STATE_LYING);
    EXPECT_EQ(s->harbourid, 2);
    EXPECT_EQ(s->leg, 1);
    EXPECT_EQ(s->deadline, t0 + 165 + 90);
    // The next notice again falls on a whole minute before departure: 90 mod 60 is 30.
    EXPECT_EQ(s->noticetime, t0 + 165 + 30);
    EXPECT_EQ(notices(3), std::vector<std::string>{pmsg(msg(1421, market.c_str()))});
    EXPECT_EQ(SHIP_getArriveTime(1001, 2), 0);
    EXPECT_EQ(SHIP_getArriveTime(1001, 1), 90 + 60 + 15);
    // Leaving uses the harbour where the ship now lies, so G lands at the market although the ship
    // was at the town when the test began.
    EXPECT_EQ(SHIP_checkRide(g, 1001, 1), 0);
    EXPECT_EQ(g->data[CHAR_FLOOR], kMarket);
    EXPECT_EQ(g->data[CHAR_X], 10);
    EXPECT_EQ(g->data[CHAR_Y], 10);
}

TEST_F(Ship, WalkersOnTheDeckSeeTheHarbourItDocksAt) {
    loadStandard();
    const int t0 = NowTime.sec;
    Chara* g = player(3, "G", 13, 32, kDeck);
    // One pass for each change of state: lying, sailing, docking.
    for (int at : {0, 90, 150}) pass(t0 + at);
    ASSERT_EQ(SHIP_getShip(1001)->state, SHIP_STATE_DOCKING);
    clearSent();
    EXPECT_EQ(CHAR_walk(g, 0, 0), CHAR_WALK_DONE);  // row 20 comes into view
    // The hundreds of the code carry harbour 2, the one being docked at, and not the harbour where
    // the trip started.
    EXPECT_EQ(pvfz(3), (std::vector<std::vector<int>>{{-202, 0, kDeck, 13, 20}}));
    clearSent();
    NowTime.sec += 1;
    EXPECT_EQ(CHAR_walk(g, 4, 0), CHAR_WALK_DONE);  // and goes out of it
    EXPECT_EQ(pvfz(3), (std::vector<std::vector<int>>{{-104, 0, kDeck, 13, 20}}));
}

// Above 65 s the next notice comes after the remainder of a minute, so 130 gives 10 and 66 gives
// 6, with a full 60 when the remainder is 0. From 65 s down it is a flat 30, which avoids a notice
// after only 5 s.
TEST_F(Ship, NoticeIntervalsWhileLying) {
    loadStandard();
    pass(NowTime.sec);
    ShipRecord* s = SHIP_getShip(1001);
    struct Case {
        int left, next;
    };
    for (const Case c :
         {Case{130, 10}, Case{120, 60}, Case{70, 10}, Case{66, 6}, Case{65, 30}, Case{10, 30}}) {
        const int now = NowTime.sec + 1;
        s->deadline = now + c.left;
        // A notice must be past to fire, hence one second before now. The deadline stays ahead, so
        // the ship does not sail in this pass and the interval is what gets tested.
        s->noticetime = now - 1;
        pass(now);
        EXPECT_EQ(s->noticetime, now + c.next) << c.left;
    }
}

// Kind 1 is the departure text, 2 the arrival text and 0 the periodic one, whose wording depends
// on state and time left. While lying, the minutes fit (left + 20) / 60: 40 s gives 1 and 39 s
// gives 0, which selects the text without minutes. While sailing, the 15 s of docking count too:
// 25 + 15 + 20 = 60 gives 1, and 24 falls short.
TEST_F(Ship, NoticeTextsByKindStateAndTimeLeft) {
    loadStandard();
    ShipRecord* s = SHIP_getShip(1001);
    const std::string market = SHIP_getHarbourName(2);
    struct Case {
        int state, left, kind;
        std::string text;
    };
    const std::vector<Case> cases = {
        {1, 100, 1, msg(1420, market.c_str())},         {1, 100, 2, msg(1421, market.c_str())},
        {1, 40, 0, msg(1423, 1, market.c_str())},       {1, 100, 0, msg(1423, 2, market.c_str())},
        {1, 39, 0, msg(1422, s->name, market.c_str())}, {2, 24, 0, msg(1424, market.c_str())},
        {2, 25, 0, msg(1425, 1, market.c_str())},       {3, 86, 0, msg(1425, 2, market.c_str())},
    };
    for (const Case& c : cases) {
        s->state = c.state;
        s->deadline = NowTime.sec + c.left;
        // Filled beforehand so that a call which leaves the buffer untouched would be noticed.
        char text[SHIP_NOTICE_SIZE] = "stale";
        SHIP_makeNoticeText(s, text, c.kind);
        EXPECT_EQ(text, c.text) << c.state << " " << c.left << " " << c.kind;
    }
    // The liner has two stops, so leg 5 points at none. The text must come back empty and not keep
    // its old content.
    s->leg = 5;
    char text[SHIP_NOTICE_SIZE] = "stale";
    SHIP_makeNoticeText(s, text, 1);
    EXPECT_STREQ(text, "");
}

// An arrival time is the rest of the current state plus the full legs still to come, each leg
// being lying, sailing and docking time: 90 + 60 + 15 = 165.
TEST_F(Ship, ArriveTimesAlongTheRoute) {
    loadStandard();
    const int t0 = NowTime.sec;
    pass(t0);
    EXPECT_EQ(SHIP_getArriveTime(1001, 1), 0) << "lying there";
    EXPECT_EQ(SHIP_getArriveTime(1001, 2), 90 + 60 + 15);
    EXPECT_EQ(SHIP_getNextArriveTime(1001), 165);
    // The search along the route has to end even when the harbour is never found, so the result
    // here is a large number, 16665, and not -1.
    EXPECT_EQ(SHIP_getArriveTime(1001, 7), 165 + 100 * 165) << "a harbour off the route: 100 more legs";
    pass(t0 + 90);
    EXPECT_EQ(SHIP_getArriveTime(1001, 2), 75);
    // The 75 s to the market, then a complete leg back to the town.
    EXPECT_EQ(SHIP_getArriveTime(1001, 1), 75 + 165);
    // The ferry lies 200 s, of which 90 have gone by, so 110 remain.
    EXPECT_EQ(SHIP_getArriveTime(1, 2), 110 + 60 + 15) << "the ferry still lies at 1";
}

// With a single stop the leg stays 0 and the ship keeps arriving at harbour 2. A notice delay of 0
// turns the periodic notices off.
TEST_F(Ship, OneStopShipShuttlesAndSilentShipsStartAtOnce) {
    int ok = 0;
    load(shipLine("Shuttle", 1001, kDeck, 0, 1, {2, 10, 20}) + shipLine("Idle", 0, 0, 0, 1, {2, 0, 6}),
         kHarbours, &ok);
    ASSERT_EQ(ok, 1);
    Chara* a = player(1, "A", 24, 24, kTown);
    (void)a;
    ShipRecord* s = SHIP_getShip(1001);
    const int t0 = NowTime.sec;
    // Pairs of seconds and expected state, where 1 is lying, 2 sailing and 3 docking. A cycle
    // takes 10 + 20 + 15 = 45 s, so the second one starts at 45 and ends at 90.
    const std::vector<std::pair<int, int>> steps = {{0, 1},  {10, 2}, {30, 3}, {45, 1},
                                                    {55, 2}, {75, 3}, {90, 1}};
    for (const auto& [at, state] : steps) {
        pass(t0 + at);
        EXPECT_EQ(s->state, state) << at;
    }
    EXPECT_EQ(s->harbourid, 2);
    EXPECT_EQ(s->leg, 0);
    EXPECT_EQ(notices(1).size(), 4u) << "two departures and two arrivals, no periodic notices";
    EXPECT_EQ(SHIP_getShip(0)->state, SHIP_STATE_NEW) << "a ship without a complete stop never starts";
    EXPECT_EQ(SHIP_getShip(0)->dockobj, -1);
}

// The codes are 0 for allowed, 1 for an unknown ship, 2 for a ship that is not lying in harbour,
// and 3 for the wrong harbour. The last argument decides whether a permitted move is also carried
// out.
TEST_F(Ship, BoardingAndLeavingCodes) {
    loadStandard();
    Chara* g = player(3, "G", 21, 21, kTown);
    EXPECT_EQ(SHIP_checkRideAtHarbour(g, 1001, 1, 1), 2) << "not started";
    pass(NowTime.sec);
    EXPECT_EQ(SHIP_checkRideAtHarbour(g, 9, 1, 1), 1);
    EXPECT_EQ(SHIP_checkRideAtHarbour(g, 1001, 2, 1), 3);
    EXPECT_EQ(SHIP_checkRideAtHarbour(g, 1001, 1, 0), 0);
    EXPECT_EQ(g->data[CHAR_FLOOR], kTown) << "a check alone moves nobody";
    EXPECT_EQ(SHIP_checkRideAtHarbour(g, 1001, 1, 1), 0);
    EXPECT_EQ(g->data[CHAR_FLOOR], kDeck);
    EXPECT_EQ(g->data[CHAR_X], 13);
    EXPECT_EQ(g->data[CHAR_Y], 24);
    EXPECT_EQ(SHIP_checkRide(g, 1002, 1), 1);
    // Harbour 9 has no record, so there is nowhere to land. The call must refuse with code 3 and a
    // console message.
    SHIP_getShip(1001)->harbourid = 9;
    EXPECT_NE(captured([&] { EXPECT_EQ(SHIP_checkRide(g, 1001, 1), 3); }).find("Ship id = 9"),
              std::string::npos);
    SHIP_getShip(1001)->harbourid = 1;
    SHIP_getShip(1001)->state = SHIP_STATE_SAILING;
    EXPECT_EQ(SHIP_checkRide(g, 1001, 1), 2);
    SHIP_getShip(1001)->state = SHIP_STATE_LYING;
    EXPECT_EQ(SHIP_checkRide(g, 1001, 1), 0);
    EXPECT_EQ(g->data[CHAR_FLOOR], kTown);
    EXPECT_EQ(g->data[CHAR_X], 20);
}

TEST_F(Ship, GameMasterCommandsAnswerCodes) {
    loadStandard();
    Chara* gm = player(3, "G", 21, 21, kTown);
    struct Case {
        void (*cmd)(Chara*, const char*);
        const char* args;
        std::string reply;
    };
    // These run before the first pass, so the liner has not started and boarding gives 2. The
    // overlong number must end as an unknown ship, code 1, and not as some ship that exists.
    const std::vector<Case> before = {
        {CHAR_CHAT_DEBUG_shiptake, "1001 1", "SHIP TAKE code = 2\n"},
        {CHAR_CHAT_DEBUG_shiptake, "1001", "ussage : [shiptake shipID HarborID]"},
        {CHAR_CHAT_DEBUG_shipdown, "x", "ussage : [shipdown shipID]"},
        {CHAR_CHAT_DEBUG_shiptimer, "", "ussage : [shiptimer shipID harborID]"},
        {CHAR_CHAT_DEBUG_shiptimer, "77 1", "SHIP ARRIVE time = -1\n"},
        {CHAR_CHAT_DEBUG_shiptake, "99999999999999999999 1", "SHIP TAKE code = 1\n"},
    };
    for (const Case& c : before) {
        clearSent();
        c.cmd(gm, c.args);
        ASSERT_EQ(zdr(3).size(), 1u) << c.args;
        EXPECT_EQ(zdr(3)[0].text, "P|" + escaped(c.reply)) << c.args;
        EXPECT_EQ(zdr(3)[0].color, 4);
    }
    pass(NowTime.sec);
    // The order matters here: shipdown only makes sense after the shiptake before it has put the
    // game master on the deck.
    const std::vector<Case> lying = {
        {CHAR_CHAT_DEBUG_shiptimer, "1001 2", "SHIP ARRIVE time = 165\n"},
        {CHAR_CHAT_DEBUG_shiptake, "1001 2", "SHIP TAKE code = 3\n"},
        {CHAR_CHAT_DEBUG_shiptake, "1001 1", "SHIP TAKE code = 0\n"},
        {CHAR_CHAT_DEBUG_shipdown, "1001", "SHIP TAKE code = 0\n"},
    };
    for (const Case& c : lying) {
        clearSent();
        c.cmd(gm, c.args);
        // This must stop the test when no reply came, as back() on an empty vector is undefined.
        ASSERT_FALSE(zdr(3).empty()) << c.args;
        EXPECT_EQ(zdr(3).back().text, "P|" + escaped(c.reply)) << c.args;
    }
    EXPECT_EQ(gm->data[CHAR_FLOOR], kTown);
    EXPECT_EQ(gm->data[CHAR_X], 20);
}

// Checks the same ship calls through the event scripts: text marks, block conditions and commands.
// Conditions and commands return 1 for true or done and 0 otherwise, so the refusal codes are not
// told apart here.
TEST_F(Ship, EventTextsConditionsAndCommands) {
    loadStandard();
    Chara* t = player(1, "A", 21, 21, kTown);
    auto expand = [&](const char* src) {
        char out[1024];
        NPC_EventExpandText(t, src, out, sizeof out);
        return std::string(out);
    };
    auto check = [&](const char* line) {
        // The line is copied into a local buffer, so the parser never works on the string literal
        // itself.
        char buf[EVENT_LINE_SIZE];
        std::snprintf(buf, sizeof buf, "%s", line);
        int r = 0;
        captured([&] { r = NPC_EventCheckBlockLine(t, t, buf, "", 0); });
        return r;
    };
    auto run = [&](const char* line) {
        char buf[EVENT_LINE_SIZE];
        std::snprintf(buf, sizeof buf, "%s", line);
        int r = 0;
        captured([&] { r = NPC_EventRunCommand(t, t, buf, "", nullptr, nullptr); });
        return r;
    };
    // The time is split into minutes and seconds. The -1 for the unknown ship 9 becomes 0 and -1,
    // because C++ division rounds towards zero.
    EXPECT_EQ(expand("@D1001|@T9,1"), msg(1224, 0, 0) + "|" + msg(1224, 0, -1));
    EXPECT_EQ(check("blockshipgetstoptime1001==0"), 1) << "not started: nothing left to count";
    pass(NowTime.sec);
    EXPECT_EQ(expand("@D1001"), msg(1224, 2, 45)) << "165 s to the market";
    // SHIP_getArriveTime gives 0 for the harbour where the ship lies, but this mark shows the 90 s
    // until departure as 1 and 30.
    EXPECT_EQ(expand("@T1001,1"), msg(1224, 1, 30)) << "lying at 1: the time left before it sails";
    EXPECT_EQ(expand("@T1001,2"), msg(1224, 2, 45));
    EXPECT_EQ(check("blockshipchartake1001,1==1"), 1);
    EXPECT_EQ(check("blockshipchartake1001,2==0"), 1);
    // True although the player stands in the town: the condition goes by the ship, not by where
    // the player is.
    EXPECT_EQ(check("blockshipchardown1001==1"), 1);
    EXPECT_EQ(check("blockshipgetstoptime1001==165"), 1);
    EXPECT_EQ(check("blockshipgetstoptime5==-1"), 1);
    clearSent();
    EXPECT_EQ(run("shipchartake1001,2"), 0);
    EXPECT_EQ(t->data[CHAR_FLOOR], kTown);
    // Without a harbour number the command is refused, and the player stays put for the valid call
    // that follows.
    EXPECT_EQ(run("shipchartake1001"), 0);
    EXPECT_EQ(run("shipchartake1001,1"), 1);
    EXPECT_EQ(t->data[CHAR_FLOOR], kDeck);
    EXPECT_EQ(run("shipchardownx"), 0);
    EXPECT_EQ(run("shipchardown1001"), 1);
    EXPECT_EQ(t->data[CHAR_FLOOR], kTown);
    EXPECT_EQ(t->data[CHAR_X], 20);
}

}  // namespace
