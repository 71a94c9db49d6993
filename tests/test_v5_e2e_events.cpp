// The sample's changer and arena guard against the real server on a copy of the sample installation.
// Alice and Carol form a party and talk to the changer: both get its object line with the new look in
// their pending character buffer, Bob standing near sees nothing of it, and Dave, coming into the world
// afterwards, still sees the changer with its own image. The copy's changer has one more block in
// front that answers a second visitor with another text: Bob, talking to it after Alice, gets that text,
// so Alice's talk raised the count its condition reads. Alice's talk also sent both members the map
// data of the flower cell, and landed Alice on one of the three street cells with Carol beside her,
// both told the party's state afterwards; the line the copy adds after the warp is never said.
// Bob, without the hunting order, then talks to the arena guard: it turns to him, tells him what he
// lacks, and no battle starts.
// Before that, Alice talks four times to a messenger that only the copy has, west of the changer: it
// steps a cell east for the party ("moveto 1,0"); it stops at a "moveto" without its second number;
// it lowers its count from 2 by 5, which the next talk finds at 0, and stops at a "setobject" of four
// numbers without a message; last it tries to send her to a cell off the floor. The line after each
// of those stops is never said.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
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
constexpr int kActionStep = 51;                  // the action of an object line that shows a step
constexpr size_t kDescribedObj = 1;              // of a description in an nsY line
constexpr size_t kDescribedImage = 5;            // of a description in an nsY line
constexpr size_t kObjX = 1, kObjY = 2;           // of an object line in a pending buffer ("NI")
constexpr size_t kObjAction = 3, kObjImage = 5;  // the last field is the image
constexpr size_t kPartyEntry = 5;                // fields of one member in the party's state ("TNT")
// Any text the changer never says itself: the arena guard's refusal.
constexpr int kMsgSecondVisit = e2e::kMsgArenaRefusal;
constexpr const char* kSecondVisitText = "擂台只接受当面的挑战。";
constexpr int kActionTurn = 50;                                     // the arena guard turns to its talker
constexpr const char* kNoOrderText = "你们之中有人没有带讨伐令。";  // its text kMsgArenaNoOrder
constexpr int kQuietMs = 1500;  // how long a player who must get nothing is watched

// ---- the copy's own messenger and texts ----------------------------------------------------------------

// An event NPC on the changer's row, talked to from the aisle cell north of it like the others.
constexpr const char* kMessengerName = "信差";
constexpr const char* kMessengerScript = "messenger.txt";
constexpr int kMessengerX = 146, kMessengerImage = 100300;

// Texts of the copy's message catalogue (data/msgtxt.txt), none of them in the sample.
struct Said {
    int id;
    const char* text;  // UTF-8
};
constexpr Said kStepped{3901, "信差向东走了一步。"};
constexpr Said kAfterBadMoveTo{3902, "走不成之后的这句不该说。"};
constexpr Said kLowered{3903, "信差把来访的数目减去了五。"};
constexpr Said kAtZero{3904, "来访的数目已经是零了。"};
constexpr Said kAfterWarp{3905, "传送之后的这句不该说。"};
constexpr Said kAfterBadSetObject{3906, "放不成之后的这句不该说。"};
constexpr Said kAfterBadWarp{3907, "传送不成之后的这句不该说。"};
constexpr Said kCopyTexts[] = {kStepped,   kAfterBadMoveTo,    kLowered,     kAtZero,
                               kAfterWarp, kAfterBadSetObject, kAfterBadWarp};

// The messenger's script. Its blocks are picked by its visitor count, and the last talk also by the
// local flag the third one sets: 0 -> 5 (a step), 5 -> 2 (a "moveto" missing its second number), 2 -> 0
// ("setvisitor -5", then a "setobject" of four numbers), and at 0 with the flag a warp off the floor.
const std::vector<std::string> kMessengerLines = {
    "# the test's messenger: steps for the party, counts its visits and stops at bad lines",
    "block visitor == 0 && localflag 9 == 1",
    "    message " + std::to_string(kAtZero.id),
    "    warp 0,1000,999,999",
    "    message " + std::to_string(kAfterBadWarp.id),
    "block visitor == 0",
    "    setvisitor 5",
    "    moveto 1,0",
    "    message " + std::to_string(kStepped.id),
    "block visitor == 5",
    "    setvisitor 2",
    "    moveto 1",
    "    message " + std::to_string(kAfterBadMoveTo.id),
    "block visitor == 2",
    "    setvisitor -5",
    "    localflag 9=1",
    "    message " + std::to_string(kLowered.id),
    "    setobject 0,1000,147,149",
    "    message " + std::to_string(kAfterBadSetObject.id),
};
// The script's line number of `line` (as the server's script errors count them, from 1).
int messengerLineNo(const std::string& line) {
    for (size_t i = 0; i < kMessengerLines.size(); ++i)
        if (kMessengerLines[i] == line) return static_cast<int>(i) + 1;
    ADD_FAILURE() << "no line " << line;
    return 0;
}
// The console line of a script error of the messenger's line (UTF-8, as the console shows it).
std::string messengerError(const std::string& line, const char* text) {
    return std::string("data/npc/") + kMessengerScript + ":" + std::to_string(messengerLineNo(line)) + " " +
           text;
}
constexpr const char* kMoveToError = "error:moveto指令错误";  // message 1161
constexpr const char* kNoWarpError = "error:无法传送";        // message 1104

// ---- reading the lines -----------------------------------------------------------------------------------

using ObjectLine = std::vector<std::string>;  // the '|' parts of one object line of an NI line

// The first object line in an NI line from `from` on that pred takes.
std::optional<ObjectLine> objectLine(e2e::Player& p, size_t from,
                                     const std::function<bool(const ObjectLine&)>& pred, int ms) {
    std::optional<ObjectLine> found;
    p.findFrom(
        from, "NI",
        [&](const std::string& l) {
            const auto f = e2e::fieldsOf(l);
            if (f.size() < 2) return false;
            for (const std::string& entry : e2e::split(f[1], ','))
                if (const auto parts = e2e::split(entry, '|'); parts.size() > kObjAction && pred(parts)) {
                    found = parts;
                    return true;
                }
            return false;
        },
        ms);
    return found;
}

// Whether an NI line from `from` on holds an object line with `action` and `image` (any image when -1).
bool shownAs(e2e::Player& p, size_t from, int action, int image, int ms) {
    return objectLine(
               p, from,
               [action, image](const ObjectLine& parts) {
                   return e2e::leadingInt(parts[kObjAction]) == action &&
                          (image < 0 ||
                           (parts.size() > kObjImage && e2e::leadingInt(parts[kObjImage]) == image));
               },
               ms)
        .has_value();
}

// Whether an NI line from `from` on holds an object line with action 60 and `image`.
bool shownWith(e2e::Player& p, size_t from, int image, int ms) {
    return shownAs(p, from, kActionShape, image, ms);
}

using e2e::npcSaid;
bool npcSaid(e2e::Player& p, size_t from, const Said& said, int ms = e2e::kWaitMs) {
    return e2e::npcSaid(p, from, gbk(said.text), ms);
}

// The position of the first line named `name` from `from` on, or the end when none came.
size_t indexOf(const e2e::Player& p, size_t from, const std::string& name) {
    for (size_t k = from; k < p.lines.size(); ++k)
        if (e2e::nameOf(p.lines[k]) == name) return k;
    return p.lines.size();
}

// The party's state ("TNT") lines that name `members` members, from `from` on (no waiting).
int partyStates(const e2e::Player& p, size_t from, size_t members) {
    int n = 0;
    for (size_t k = from; k < p.lines.size(); ++k) {
        if (e2e::nameOf(p.lines[k]) != "TNT") continue;
        const auto f = e2e::fieldsOf(p.lines[k]);
        if (f.size() > 1 && e2e::split(f[1], '|').size() / kPartyEntry == members) ++n;
    }
    return n;
}

// Everything the server sent the player for what it asked before: the answer to an option line comes
// after all of it, so what did not come by then never comes.
void settle(Walker& w) {
    w.p.c.sendLine(Line("dcMv").i(1));  // bit 0: accepts party requests, as it already does
    ASSERT_TRUE(w.p.next("SkBD"));
}

class V5EventsE2E : public e2e::EventTest {
  protected:
    std::vector<std::string> accounts() const override { return {kA, kB, kC, kD}; }

    void configure() override {
        // The changer answers a second visitor first, and has a line after its warp.
        const std::string changer = inst->dir() + "/data/npc/" + e2e::eventSpot(EventNpc::Changer).script;
        const std::string script = testenv::readFile(changer);
        ASSERT_FALSE(script.empty()) << changer;
        ASSERT_EQ(script.back(), '\n');
        testenv::writeFile(changer, "block visitor == 1\n    message " + std::to_string(kMsgSecondVisit) +
                                        "\n" + script + "    message " + std::to_string(kAfterWarp.id) +
                                        "\n");

        // The messenger, its script and the texts.
        std::string lines;
        for (const std::string& l : kMessengerLines) lines += l + "\n";
        testenv::writeFile(inst->dir() + "/data/npc/" + kMessengerScript, lines);
        const std::string npcs = inst->dir() + "/data/npc.txt";
        const std::string at = std::to_string(kMessengerX) + "\t" + std::to_string(e2e::kEventRowY) + "\t";
        testenv::writeFile(npcs, testenv::readFile(npcs) + "Event\t" + gbk(kMessengerName) +
                                     "\t0\t0\t0\t1\t1\t0\t" + std::to_string(e2e::kEventFloor) + "\t" + at +
                                     at + at + at + "0\t0\t0\t" + std::to_string(kMessengerImage) +
                                     "\t0\t1\t0\t" + kMessengerScript + "\n");
        const std::string texts = inst->dir() + "/data/msgtxt.txt";
        std::string more;
        for (const Said& s : kCopyTexts) more += std::to_string(s.id) + "\t" + gbk(s.text) + "\n";
        testenv::writeFile(texts, testenv::readFile(texts) + more);
    }

    // Carol, west of Alice and facing her, joins Alice's party.
    void joinParty(Walker& a, Walker& c);
    void messenger(Walker& a, Walker& c);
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

// Alice, Carol following, talks to the messenger four times from its aisle cell; between two talks she
// looks away from it and back.
void V5EventsE2E::messenger(Walker& a, Walker& c) {
    walk(a, std::string(static_cast<size_t>(kMessengerX - a.x), 'c'));
    ASSERT_EQ(a.x, kMessengerX);
    ASSERT_EQ(a.y, e2e::kEventAisleY);
    const std::string name = gbk(kMessengerName);
    const auto seen = a.p.find(
        "nsY", [&](const std::string& l) { return e2e::describedIn(l, name).size() > kDescribedObj; });
    ASSERT_TRUE(seen) << "Alice did not see the messenger\n" << e2e::linesFrom(a.p, 0);
    const std::string obj = e2e::describedIn(*seen, name)[kDescribedObj];
    const auto talk = [&a] {
        turn(a, e2e::kFaceNorth);
        turn(a, e2e::kFaceSouth);
    };

    // "moveto 1,0": the messenger's line one cell east, with action 51 and 0 last, to both members.
    c.p.pump(300);
    const size_t stepA = a.p.mark(100), stepC = c.p.mark(100);
    talk();
    for (auto [w, from] : {std::pair{&a, stepA}, std::pair{&c, stepC}}) {
        const auto line = objectLine(
            w->p, from,
            [&obj](const ObjectLine& parts) {
                return parts.size() > kObjImage && parts[0] == obj &&
                       e2e::leadingInt(parts[kObjAction]) == kActionStep;
            },
            e2e::kWaitMs);
        ASSERT_TRUE(line) << "no step of the messenger (object " << obj << ")\n"
                          << e2e::linesFrom(w->p, from);
        EXPECT_EQ(e2e::leadingInt((*line)[kObjX]), kMessengerX + 1);
        EXPECT_EQ(e2e::leadingInt((*line)[kObjY]), e2e::kEventRowY);
        EXPECT_EQ((*line)[kObjImage], "0");
    }
    EXPECT_TRUE(npcSaid(a.p, stepA, kStepped)) << "the block stopped after the step\n"
                                               << e2e::linesFrom(a.p, stepA);

    // "moveto 1": message 1161 and the block stops.
    const size_t badMoveTo = a.p.mark(100);
    talk();
    EXPECT_TRUE(server->waitFor(messengerError("    moveto 1", kMoveToError), 8)) << server->output();

    // "setvisitor -5" on 2 goes on; "setobject" of four numbers stops the block without a message.
    const size_t lowered = a.p.mark(100);
    talk();
    EXPECT_TRUE(npcSaid(a.p, lowered, kLowered)) << e2e::linesFrom(a.p, lowered);
    EXPECT_FALSE(npcSaid(a.p, badMoveTo, kAfterBadMoveTo, 0)) << "the block went on after a bad moveto";
    EXPECT_FALSE(shownAs(a.p, badMoveTo, kActionStep, -1, 0)) << "a bad moveto showed a step";

    // The count is 0 now: the first block holds. Its warp off the floor gives message 1104, nobody
    // moves and the block stops there.
    const size_t atZero = a.p.mark(100);
    talk();
    EXPECT_TRUE(npcSaid(a.p, atZero, kAtZero)) << "the count is not 0\n" << e2e::linesFrom(a.p, atZero);
    EXPECT_FALSE(npcSaid(a.p, lowered, kAfterBadSetObject, 0)) << "the block went on after a short setobject";
    EXPECT_FALSE(e2e::cameFrom(a.p, lowered, "aBS")) << "a short setobject sent a cell";
    EXPECT_TRUE(server->waitFor(messengerError("    warp 0,1000,999,999", kNoWarpError), 8))
        << server->output();
    const std::string setObjectAt = std::string(kMessengerScript) + ":" +
                                    std::to_string(messengerLineNo("    setobject 0,1000,147,149")) + " ";
    EXPECT_EQ(server->output().find(setObjectAt), std::string::npos) << "a short setobject printed a message";
    ASSERT_NO_FATAL_FAILURE(settle(a));
    EXPECT_FALSE(npcSaid(a.p, atZero, kAfterBadWarp, 0)) << "the block went on after a failed warp";
    EXPECT_FALSE(e2e::cameFrom(a.p, atZero, "GmNM")) << "a warp off the floor moved Alice";
    a.p.pump(300);
    c.p.pump(300);
}

void V5EventsE2E::shapeNext(Walker& a, Walker& b, Walker& c) {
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

    // Moving a member tells the whole party its state once; the warp line tells it once more after all
    // have moved. Alice, moved first, hears it three times from her warp on, Carol twice from hers on;
    // each time both members are in it. The block ended at the warp.
    ASSERT_NO_FATAL_FAILURE(settle(a));
    ASSERT_NO_FATAL_FAILURE(settle(c));
    for (auto [w, from, times] : {std::tuple{&a, talkFromA_, 3}, std::tuple{&c, talkFromC_, 2}}) {
        const size_t warped = indexOf(w->p, from, "GmNM");
        EXPECT_GE(partyStates(w->p, warped, 2), times) << "the party's state did not follow the warp\n"
                                                       << e2e::linesFrom(w->p, warped);
    }
    EXPECT_FALSE(npcSaid(a.p, talkFromA_, kAfterWarp, 0)) << "the block went on after the warp";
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
    ASSERT_NO_FATAL_FAILURE(joinParty(a, c));
    {
        SCOPED_TRACE("the messenger");
        ASSERT_NO_FATAL_FAILURE(messenger(a, c));
    }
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
