// The sample's arena guard against the real server on a copy of the sample installation. Alice and
// Carol, each carrying the hunting order (Alice a spare one as well), form a party with Alice leading;
// Bob stands by outside it. Carol, behind her leader, talks to the guard: it turns to her (Alice and Bob
// see its action 50), challenges the party, and the battle starts for Alice, the leader, with Carol in
// it; only then each member loses one order, with the cleared-item message and one line in the item
// log. The party beats the training stump: the guard vanishes before Bob's eyes and both winners are
// sent to the block's cell.

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_events.h"
#include "support/test_env.h"

namespace {

using e2e::EventNpc;
using e2e::Line;
using e2e::Walker;
using testenv::gbk;

constexpr const char* kA = "alice";
constexpr const char* kB = "bob";
constexpr const char* kC = "carol";

// Strong enough to beat the stump in a turn or two.
constexpr const char* kStrong = "Lv=1, Vital=1000, Str=1000, Tough=1000, Quick=1000, Magic=1000";
constexpr int kOrderSlot = 9, kSpareOrderSlot = 10;
constexpr int kBagFirst = 8, kBagEnd = 28;       // bag slots 8-27 (no extra pages)
constexpr size_t kEntryName = 1, kEntryId = 10;  // fields of an item slot entry of "rU"
constexpr int kFaceSouthEast = 3, kFaceNorthWest = 7;
constexpr int kActionTurn = 50;  // the guard turns to its talker
// Fields of an object line in a pending character buffer ("NI").
constexpr size_t kObjX = 1, kObjY = 2, kObjAction = 3, kObjDir = 4;
constexpr size_t kDescribedImage = 5;  // of a description in an nsY line
constexpr const char* kChallengeText = "拿着讨伐令来的人，来和木桩较量一下吧！";  // its text 2051
constexpr const char* kClearedText = "清除了 讨伐令 。";  // catalogue message 1214 for the order
constexpr const char* kTakenLog = "=AutoBossDel,";
constexpr int kLongWaitMs = 20000;               // a battle's turn, from the commands to its end
constexpr int kSide1First = 10, kSide1End = 20;  // side 1's entries
constexpr size_t kListHp = 1;                    // of an entry's values in a battle list

// The direction of the guard's object line with `action` from `from` on; nullopt when none came.
std::optional<int> shownAs(e2e::Player& p, size_t from, int action, int ms) {
    const e2e::EventSpot& guard = e2e::eventSpot(EventNpc::ArenaGuard);
    std::optional<int> dir;
    p.findFrom(
        from, "NI",
        [&](const std::string& l) {
            const auto f = e2e::fieldsOf(l);
            if (f.size() < 2) return false;
            for (const std::string& entry : e2e::split(f[1], ',')) {
                const auto parts = e2e::split(entry, '|');
                if (parts.size() > kObjDir && e2e::leadingInt(parts[kObjX]) == guard.x &&
                    e2e::leadingInt(parts[kObjY]) == guard.y &&
                    e2e::leadingInt(parts[kObjAction]) == action) {
                    dir = e2e::leadingInt(parts[kObjDir]);
                    return true;
                }
            }
            return false;
        },
        ms);
    return dir;
}

// Where the first line named `name` came from `from` on, holding `field1` as its field 1 when given;
// nullopt when none came.
std::optional<size_t> firstAt(const e2e::Player& p, size_t from, const std::string& name,
                              const std::string& field1 = "") {
    for (size_t k = from; k < p.lines.size(); ++k) {
        if (!e2e::startsWith(p.lines[k], name + " ")) continue;
        const auto f = e2e::fieldsOf(p.lines[k]);
        if (field1.empty() || (f.size() > 1 && f[1] == field1)) return k;
    }
    return std::nullopt;
}

// How many system messages ("Zd") with the text `gbkText` came from `from` on.
int toldCount(const e2e::Player& p, size_t from, const std::string& gbkText) {
    int n = 0;
    for (auto at = firstAt(p, from, "Zd", gbkText); at; at = firstAt(p, *at + 1, "Zd", gbkText)) ++n;
    return n;
}

// The bag slots last shown holding item `id`.
std::vector<int> bagSlotsOf(const e2e::Player& p, int id) {
    std::vector<int> out;
    for (int s = kBagFirst; s < kBagEnd; ++s) {
        const auto e = e2e::lastEntry(p, 0, s);
        if (e.size() > kEntryId && !e[kEntryName].empty() && e2e::leadingInt(e[kEntryId]) == id)
            out.push_back(s);
    }
    return out;
}

// The position of a map line ("GmNM") from `from` on, which a warp sends.
std::optional<std::vector<std::string>> mapLine(e2e::Player& p, size_t from, int ms = e2e::kWaitMs) {
    const auto line = p.findFrom(from, "GmNM", {}, ms);
    if (!line) return std::nullopt;
    auto f = e2e::fieldsOf(*line);
    if (f.size() < 13) return std::nullopt;
    return f;
}

class V5EncountE2E : public e2e::EventTest {
  protected:
    std::vector<std::string> accounts() const override { return {kA, kB, kC}; }

    void configure() override {
        // The party answers each turn at once, faster than a client shows it.
        inst->setKey("dravo.cf", "anitcheatingflg", "0");
        addToScript(std::string(e2e::kNoDodge) + e2e::kNoSurprise);
    }

    // Carol, west of Alice and facing her, joins Alice's party.
    void joinParty(Walker& a, Walker& c);
    // Both members hit the first enemy of each turn's list until the battle is won.
    static bool fight(Walker& a, Walker& c, size_t from);
    // The guard's image in a description of it from `from` on with `image`; nullopt when none came.
    static std::optional<int> guardImage(e2e::Player& p, size_t from, int image, int ms);
    // The lines of the item log holding `text` for the account's character ("<account>_hero").
    int logLines(const std::string& account, const std::string& text) const;
};

void V5EncountE2E::joinParty(Walker& a, Walker& c) {
    for (Walker* w : {&a, &c}) {
        w->p.c.sendLine(Line("dcMv").i(1));  // bit 0: accepts party requests
        ASSERT_TRUE(w->p.next("SkBD"));
    }
    walk(a, "c");
    ASSERT_EQ(c.x, a.x - 1);
    turn(c, e2e::kFaceEast);
    c.p.pump(300);
    const size_t from = c.p.mark(100);
    c.p.c.sendLine(Line("zn").i(c.x).i(c.y).i(1));
    ASSERT_TRUE(c.p.sawLine(from, "bNY 1 1 \n")) << "Carol did not join";
    a.p.pump(300);
}

bool V5EncountE2E::fight(Walker& a, Walker& c, size_t from) {
    const auto isList = [](const std::string& l) { return e2e::startsWith(e2e::payloadOf(l), "C|"); };
    size_t at = from;
    for (int turn = 0; turn < 30; ++turn) {
        const auto list = a.p.findFrom(at, "LYIm", isList, kLongWaitMs);
        if (!list) return false;
        for (size_t k = at; k < a.p.lines.size(); ++k)
            if (a.p.lines[k] == *list) at = k + 1;
        std::string target;
        for (int e = kSide1First; e < kSide1End && target.empty(); ++e) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%X", e);  // the battle lines name entries in hexadecimal
            const auto r = e2e::battleListRecord(e2e::payloadOf(*list), hex);
            if (r && (*r)[kListHp] > 0) target = hex;
        }
        // The list of a finished battle holds nobody.
        if (target.empty()) return turn > 0 && e2e::payloadOf(*list).rfind("C|20", 0) == 0;
        for (Walker* w : {&a, &c})
            for (int i = 0; i < 2; ++i) w->p.c.sendLine(Line("Rg").s("H|" + target));
    }
    return false;
}

std::optional<int> V5EncountE2E::guardImage(e2e::Player& p, size_t from, int image, int ms) {
    const std::string name = gbk(e2e::eventSpot(EventNpc::ArenaGuard).name);
    const auto line = p.findFrom(
        from, "nsY",
        [&](const std::string& l) {
            const auto d = e2e::describedIn(l, name);
            return d.size() > kDescribedImage && e2e::leadingInt(d[kDescribedImage]) == image;
        },
        ms);
    if (!line) return std::nullopt;
    return e2e::leadingInt(e2e::describedIn(*line, name)[kDescribedImage]);
}

int V5EncountE2E::logLines(const std::string& account, const std::string& text) const {
    const std::string path = inst->file("log/item.log");
    if (!testenv::fileExists(path)) return 0;
    std::istringstream in(testenv::readFile(path));
    int n = 0;
    for (std::string l; std::getline(in, l);)
        if (l.find(account + ":" + account + "_hero\t") != std::string::npos &&
            l.find(text) != std::string::npos)
            ++n;
    return n;
}

TEST_F(V5EncountE2E, TheArenaGuardFightsTheOrdersBearers) {
    Walker a, b, c;
    ASSERT_NO_FATAL_FAILURE(come(
        a, kA, kStrong,
        {e2e::masterItem(e2e::kArenaOrder, kOrderSlot), e2e::masterItem(e2e::kArenaOrder, kSpareOrderSlot)}));
    ASSERT_NO_FATAL_FAILURE(come(c, kC, kStrong, {e2e::masterItem(e2e::kArenaOrder, kOrderSlot)}));
    ASSERT_NO_FATAL_FAILURE(come(b, kB));
    ASSERT_EQ(bagSlotsOf(a.p, e2e::kArenaOrder), (std::vector<int>{kOrderSlot, kSpareOrderSlot}));
    ASSERT_EQ(bagSlotsOf(c.p, e2e::kArenaOrder), std::vector<int>{kOrderSlot});

    // Bob waits one cell east of the guard's aisle cell, outside the party.
    ASSERT_NO_FATAL_FAILURE(walkTo(b, EventNpc::ArenaGuard));
    walk(b, "c");
    ASSERT_NO_FATAL_FAILURE(joinParty(a, c));
    ASSERT_NO_FATAL_FAILURE(walkTo(a, EventNpc::ArenaGuard));
    c.p.pump(300);
    b.p.pump(300);

    const size_t fromA = a.p.mark(100), fromB = b.p.mark(100), fromC = c.p.mark(100);
    // Carol, following her leader along the row, stands one cell west of her, north-west of the guard:
    // she talks to it facing south-east.
    c.x = a.x - 1;
    c.y = a.y;
    turn(c, kFaceSouthEast);
    {
        SCOPED_TRACE("the guard turns to Carol");
        // The guard stands south-east of Carol: it turns north-west to her.
        const auto seenA = shownAs(a.p, fromA, kActionTurn, e2e::kWaitMs);
        ASSERT_TRUE(seenA) << "Alice did not see the guard turn\n" << e2e::linesFrom(a.p, fromA);
        EXPECT_EQ(*seenA, kFaceNorthWest);
        const auto seenB = shownAs(b.p, fromB, kActionTurn, e2e::kWaitMs);
        ASSERT_TRUE(seenB) << "Bob did not see the guard turn\n" << e2e::linesFrom(b.p, fromB);
        EXPECT_EQ(*seenB, kFaceNorthWest);
        EXPECT_TRUE(e2e::npcSaid(a.p, fromA, gbk(kChallengeText))) << e2e::linesFrom(a.p, fromA);
        EXPECT_TRUE(e2e::npcSaid(c.p, fromC, gbk(kChallengeText))) << e2e::linesFrom(c.p, fromC);
    }
    {
        SCOPED_TRACE("the battle starts for the leader, with Carol in it");
        const auto start = a.p.findFrom(fromA, "dAgg");
        ASSERT_TRUE(start) << "no battle\n" << e2e::linesFrom(a.p, fromA);
        EXPECT_NE(start->rfind("dAgg 0 ", 0), 0u) << *start;
        EXPECT_TRUE(c.p.findFrom(fromC, "dAgg")) << "Carol is not in the battle";
        b.p.pump(300);
        EXPECT_FALSE(e2e::cameFrom(b.p, fromB, "dAgg")) << "Bob, outside the party, is in it";
        // Each member hands over one order once the battle exists, told so, with one line in the item log.
        EXPECT_TRUE(a.p.toldFrom(fromA, gbk(kClearedText))) << "Alice kept her order";
        EXPECT_TRUE(c.p.toldFrom(fromC, gbk(kClearedText))) << "Carol kept her order";
        for (Walker* w : {&a, &c}) {
            const auto battleAt = firstAt(w->p, w == &a ? fromA : fromC, "dAgg");
            const auto clearedAt = firstAt(w->p, w == &a ? fromA : fromC, "Zd", gbk(kClearedText));
            ASSERT_TRUE(battleAt && clearedAt);
            EXPECT_LT(*battleAt, *clearedAt) << "the order went before the battle was made";
        }
        // The log writer flushes late: wait for both lines before the fight.
        for (int i = 0; i < 50 && (logLines(kA, kTakenLog) == 0 || logLines(kC, kTakenLog) == 0); ++i)
            a.p.pump(100);
        EXPECT_GE(logLines(kA, kTakenLog), 1) << testenv::readFile(inst->file("log/item.log"));
        EXPECT_GE(logLines(kC, kTakenLog), 1) << testenv::readFile(inst->file("log/item.log"));
    }

    ASSERT_TRUE(fight(a, c, fromA)) << "the party did not win\n" << e2e::linesFrom(a.p, fromA);
    a.p.pump(300);
    for (Walker* w : {&a, &c}) w->p.c.sendLine(Line("eL").i(0));  // back on the map
    {
        SCOPED_TRACE("won: the winners are sent on, the guard is gone");
        const auto mapA = mapLine(a.p, fromA, kLongWaitMs), mapC = mapLine(c.p, fromC, kLongWaitMs);
        ASSERT_TRUE(mapA) << "Alice was not sent on\n" << e2e::linesFrom(a.p, fromA) << server->output();
        ASSERT_TRUE(mapC) << "Carol was not sent on\n" << e2e::linesFrom(c.p, fromC);
        for (const auto* m : {&*mapA, &*mapC}) {
            EXPECT_EQ(dravo_client::decodeInt((*m)[2]), e2e::kArenaWinners.floor);
            EXPECT_EQ(dravo_client::decodeInt((*m)[5]), e2e::kArenaWinners.x);
            EXPECT_EQ(dravo_client::decodeInt((*m)[6]), e2e::kArenaWinners.y);
        }
        // Bob, standing by, sees it vanish; the winners are in the battle when it does and land out of
        // its sight (the login point, fifteen cells west).
        EXPECT_TRUE(guardImage(b.p, fromB, 0, e2e::kWaitMs)) << "Bob still sees the guard\n"
                                                             << e2e::linesFrom(b.p, fromB);
    }
    {
        SCOPED_TRACE("the order is taken once from each member");
        a.p.pump(300);
        c.p.pump(300);
        EXPECT_EQ(toldCount(a.p, fromA, gbk(kClearedText)), 1);
        EXPECT_EQ(toldCount(c.p, fromC, gbk(kClearedText)), 1);
        EXPECT_EQ(bagSlotsOf(a.p, e2e::kArenaOrder), std::vector<int>{kSpareOrderSlot});
        EXPECT_TRUE(bagSlotsOf(c.p, e2e::kArenaOrder).empty());
        const std::string log = testenv::readFile(inst->file("log/item.log"));
        EXPECT_EQ(logLines(kA, kTakenLog), 1) << log;
        EXPECT_EQ(logLines(kC, kTakenLog), 1) << log;
        EXPECT_EQ(logLines(kB, kTakenLog), 0) << log;
    }
}

}  // namespace
