// The sample's changer and arena guard against the real server on a copy of the sample installation.
// Alice and Carol form a party and talk to the changer: both get its object line with the new look in
// their pending character buffer, Bob standing near sees nothing of it, and Dave, coming into the world
// afterwards, still sees the changer with its own image. The copy's changer has one more block in
// front that answers a second visitor with another text: Bob, talking to it after Alice, gets that text,
// so Alice's talk raised the count its condition reads. Alice's talk also sent both members the map
// data of the flower cell, and landed Alice on one of the three street cells with Carol beside her.
// Bob, without the hunting order, then talks to the arena guard: it turns to him, tells him what he
// lacks, and no battle starts.

#include <gtest/gtest.h>

#include <fstream>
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
constexpr const char* kD = "dave";

constexpr int kActionShape = 60;                 // the action of an object line that shows a new image
constexpr size_t kDescribedImage = 5;            // of a description in an nsY line
constexpr size_t kObjAction = 3, kObjImage = 5;  // of an object line in a pending buffer ("NI")
// Any text the changer never says itself: the arena guard's refusal.
constexpr int kMsgSecondVisit = e2e::kMsgArenaRefusal;
constexpr const char* kSecondVisitText = "擂台只接受当面的挑战。";
constexpr int kActionTurn = 50;                                     // the arena guard turns to its talker
constexpr const char* kNoOrderText = "你们之中有人没有带讨伐令。";  // its text kMsgArenaNoOrder
constexpr int kQuietMs = 1500;  // how long a player who must get nothing is watched

// Whether an NI line from `from` on holds an object line with `action` and `image` (any image when -1).
bool shownAs(e2e::Player& p, size_t from, int action, int image, int ms) {
    return p
        .findFrom(
            from, "NI",
            [action, image](const std::string& l) {
                const auto f = e2e::fieldsOf(l);
                if (f.size() < 2) return false;
                for (const std::string& entry : e2e::split(f[1], ',')) {
                    const auto parts = e2e::split(entry, '|');
                    if (parts.size() > (image < 0 ? kObjAction : kObjImage) &&
                        e2e::leadingInt(parts[kObjAction]) == action &&
                        (image < 0 || e2e::leadingInt(parts[kObjImage]) == image))
                        return true;
                }
                return false;
            },
            ms)
        .has_value();
}

// Whether an NI line from `from` on holds an object line with action 60 and `image`.
bool shownWith(e2e::Player& p, size_t from, int image, int ms) {
    return shownAs(p, from, kActionShape, image, ms);
}

class V5EventsE2E : public e2e::EventTest {
  protected:
    std::vector<std::string> accounts() const override { return {kA, kB, kC, kD}; }

    void configure() override {
        const std::string path = inst->dir() + "/data/npc/" + e2e::eventSpot(EventNpc::Changer).script;
        std::ifstream in(path);
        std::stringstream script;
        script << in.rdbuf();
        ASSERT_FALSE(script.str().empty()) << path;
        testenv::writeFile(
            path, "block visitor == 1\n    message " + std::to_string(kMsgSecondVisit) + "\n" + script.str());
    }

    // Carol, west of Alice and facing her, joins Alice's party.
    void joinParty(Walker& a, Walker& c);
    void shapeNext(Walker& a, Walker& b, Walker& c);
    void setVisitor(Walker& b);
    void setObject(Walker& a, Walker& c);
    void warp(Walker& a, Walker& c);
    void encountWithoutOrder(Walker& b);

    size_t talkFromA_ = 0, talkFromC_ = 0;  // where Alice's and Carol's lines of the changer's talk start
};

void V5EventsE2E::joinParty(Walker& a, Walker& c) {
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

void V5EventsE2E::shapeNext(Walker& a, Walker& b, Walker& c) {
    ASSERT_NO_FATAL_FAILURE(joinParty(a, c));
    ASSERT_NO_FATAL_FAILURE(walkTo(a, EventNpc::Changer));
    c.p.pump(300);
    b.p.pump(300);
    const size_t fromA = a.p.mark(100), fromB = b.p.mark(100), fromC = c.p.mark(100);
    talkFromA_ = fromA;
    talkFromC_ = fromC;
    turnTo(a, EventNpc::Changer);
    EXPECT_TRUE(shownWith(a.p, fromA, e2e::kChangerShape, e2e::kWaitMs)) << "Alice did not see the new look\n"
                                                                         << e2e::linesFrom(a.p, fromA);
    EXPECT_TRUE(shownWith(c.p, fromC, e2e::kChangerShape, e2e::kWaitMs)) << "Carol did not see the new look\n"
                                                                         << e2e::linesFrom(c.p, fromC);
    EXPECT_FALSE(shownWith(b.p, fromB, e2e::kChangerShape, kQuietMs)) << "Bob, outside the party, saw it";

    // A client coming in now sees the changer as it is on the server.
    Walker d;
    ASSERT_NO_FATAL_FAILURE(come(d, kD));
    const std::string name = gbk(e2e::eventSpot(EventNpc::Changer).name);
    const auto line = d.p.find(
        "nsY", [&](const std::string& l) { return e2e::describedIn(l, name).size() > kDescribedImage; });
    ASSERT_TRUE(line) << "Dave did not see the changer\n" << e2e::linesFrom(d.p, 0);
    EXPECT_EQ(e2e::leadingInt(e2e::describedIn(*line, name)[kDescribedImage]),
              e2e::eventSpot(EventNpc::Changer).image);
}

// Whether an NPC said a line holding `gbkText` to the player from `from` on, waiting up to ms.
bool npcSaid(e2e::Player& p, size_t from, const std::string& gbkText, int ms = e2e::kWaitMs) {
    return p
        .findFrom(
            from, "zdr",
            [&](const std::string& l) {
                const auto f = e2e::fieldsOf(l);
                return f.size() > 2 && f[2].find(gbkText) != std::string::npos;
            },
            ms)
        .has_value();
}

void V5EventsE2E::setVisitor(Walker& b) {
    ASSERT_NO_FATAL_FAILURE(walkTo(b, EventNpc::Changer));
    b.p.pump(300);
    const size_t from = b.p.mark(100);
    turnTo(b, EventNpc::Changer);
    EXPECT_TRUE(npcSaid(b.p, from, gbk(kSecondVisitText))) << "the changer did not count Alice's visit\n"
                                                           << e2e::linesFrom(b.p, from);
    EXPECT_FALSE(shownWith(b.p, from, e2e::kChangerShape, 0)) << "the second visit ran the first block";
}

// "setobject": the map data of the flower cell, with the flowers' object image, came to both members.
void V5EventsE2E::setObject(Walker& a, Walker& c) {
    const e2e::Cell cell = e2e::kFlowerCell;
    for (auto [w, from] : {std::pair{&a, talkFromA_}, std::pair{&c, talkFromC_}}) {
        const auto line = w->p.findFrom(from, "aBS", [&](const std::string& l) {
            const auto f = e2e::fieldsOf(l);
            return f.size() > 7 && dravo_client::decodeInt(f[2]) == cell.floor &&
                   dravo_client::decodeInt(f[3]) == cell.x && dravo_client::decodeInt(f[4]) == cell.y;
        });
        ASSERT_TRUE(line) << "no map data of the flower cell\n" << e2e::linesFrom(w->p, from);
        const auto groups = e2e::split(e2e::fieldsOf(*line)[7], '|');
        ASSERT_GE(groups.size(), 2u) << *line;
        EXPECT_EQ(dravo_client::decodeInt(e2e::split(groups[1], ',')[0]), e2e::kFlowerImage) << *line;
    }
}

// "warp" with three groups: Alice lands on one of the street cells and Carol with her.
void V5EventsE2E::warp(Walker& a, Walker& c) {
    for (auto [w, from] : {std::pair{&a, talkFromA_}, std::pair{&c, talkFromC_}}) {
        const auto line = w->p.findFrom(from, "GmNM", {});
        ASSERT_TRUE(line) << "no warp\n" << e2e::linesFrom(w->p, from);
        const auto f = e2e::fieldsOf(*line);
        ASSERT_GE(f.size(), 13u) << *line;
        const e2e::Cell at{dravo_client::decodeInt(f[2]), dravo_client::decodeInt(f[5]),
                           dravo_client::decodeInt(f[6])};
        bool known = false;
        for (const e2e::Cell& to : e2e::kChangerWarps)
            known = known || (to.floor == at.floor && to.x == at.x && to.y == at.y);
        EXPECT_TRUE(known) << "landed on " << at.floor << "," << at.x << "," << at.y;
        w->x = at.x;
        w->y = at.y;
    }
    // The party is together: Carol follows onto her leader's cell.
    EXPECT_EQ(c.x, a.x);
    EXPECT_EQ(c.y, a.y);
}

// "encount" for a talker without the hunting order: the guard turns to Bob (action 50 to those around),
// tells him the block's text for a member lacking the order, and no battle starts.
void V5EventsE2E::encountWithoutOrder(Walker& b) {
    ASSERT_NO_FATAL_FAILURE(walkTo(b, EventNpc::ArenaGuard));
    b.p.pump(300);
    const size_t from = b.p.mark(100);
    turnTo(b, EventNpc::ArenaGuard);
    EXPECT_TRUE(shownAs(b.p, from, kActionTurn, -1, e2e::kWaitMs)) << "the guard did not turn to Bob\n"
                                                                   << e2e::linesFrom(b.p, from);
    EXPECT_TRUE(npcSaid(b.p, from, gbk(kNoOrderText))) << "Bob was not told he lacks the order\n"
                                                       << e2e::linesFrom(b.p, from);
    b.p.pump(500);
    EXPECT_FALSE(e2e::cameFrom(b.p, from, "LYIm")) << "a battle started\n" << e2e::linesFrom(b.p, from);
}

TEST_F(V5EventsE2E, TheChangerAndTheArenaGuard) {
    Walker a, b, c;
    ASSERT_NO_FATAL_FAILURE(come(a, kA));
    ASSERT_NO_FATAL_FAILURE(come(b, kB));
    ASSERT_NO_FATAL_FAILURE(come(c, kC));
    {
        SCOPED_TRACE("shapenext");
        ASSERT_NO_FATAL_FAILURE(shapeNext(a, b, c));
    }
    {
        SCOPED_TRACE("setvisitor");
        ASSERT_NO_FATAL_FAILURE(setVisitor(b));
    }
    {
        SCOPED_TRACE("setobject");
        ASSERT_NO_FATAL_FAILURE(setObject(a, c));
    }
    {
        SCOPED_TRACE("warp");
        ASSERT_NO_FATAL_FAILURE(warp(a, c));
    }
    {
        SCOPED_TRACE("encount");
        ASSERT_NO_FATAL_FAILURE(encountWithoutOrder(b));
    }
}

}  // namespace
