// The sample's conductor against the real server on a copy of the sample installation, on one server
// start. Alice leads Bob and Carol: three do not fit the car of two seats (418) and nothing is charged.
// Carol leaves; Alice and Bob ride: the offer (412), the party fits (414), boarding (417), and on OK the
// ride's start for both, the fare paid and the ticket taken; a second OK does nothing. Both come to the
// market floor when the car leaves and see the ride's end after the trip, while Carol, at the stop, is
// told how long until the car is back.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_boxes.h"
#include "support/test_env.h"

namespace {

using e2e::Box;
using e2e::Line;
using e2e::ShopWindow;
using e2e::Walker;
using testenv::gbk;

constexpr const char* kA = "alice";
constexpr const char* kB = "bob";
constexpr const char* kC = "carol";
constexpr int kAliceGold = 1000;
constexpr int kTicketSlot = 8;

constexpr int kOk = 1, kYes = 4;
constexpr int kOffer = 412, kFits = 414, kConfirm = 417, kTooMany = 418, kStatus = 419;
constexpr int kYesNo = 12, kOkClose = 3;
constexpr int kRideStart = 81, kRideEnd = 82;
constexpr int kGoldBit = 27;
constexpr size_t kEntryName = 1;  // of an item slot entry of "rU"
constexpr int kQuietMs = 1200;    // how long a reply that must change nothing is watched
// The car waits 5 s at the stop with its passengers before it leaves; then the trip takes kRideSeconds.
constexpr int kBoardedSeconds = 5;
constexpr int kRideWaitMs = (kBoardedSeconds + e2e::kRideSeconds + 4) * 1000;

// Whether an action line ("NI") of `action` came from `from` on, waiting up to ms.
bool sawAction(e2e::Player& p, size_t from, int action, int ms = e2e::kWaitMs) {
    const std::string a = std::to_string(action);
    return p
        .findFrom(
            from, "NI",
            [&](const std::string& l) {
                const auto f = e2e::fieldsOf(l);
                if (f.size() < 2) return false;
                for (const std::string& entry : e2e::split(f[1], ',')) {
                    const auto q = e2e::split(entry, '|');
                    if (q.size() > 3 && q[3] == a) return true;
                }
                return false;
            },
            ms)
        .has_value();
}

// The fields of a map line ("GmNM") from `from` on, which a warp sends.
std::optional<std::vector<std::string>> mapLine(e2e::Player& p, size_t from, int ms = e2e::kWaitMs) {
    const auto line = p.findFrom(from, "GmNM", {}, ms);
    if (!line) return std::nullopt;
    auto f = e2e::fieldsOf(*line);
    if (f.size() < 13) return std::nullopt;
    return f;
}

// The steps from the login point to the aisle cell of `b`, as BoxTest::walkTo takes them.
std::string pathTo(Box b) {
    const int x = e2e::boxSpot(b).x;
    return std::string(static_cast<size_t>(e2e::kBoxAisleEntryX - e2e::kLoginX), 'c') +
           std::string(static_cast<size_t>(e2e::kBoxAisleY - e2e::kLoginY), 'e') +
           std::string(static_cast<size_t>(e2e::kBoxAisleEntryX - x), 'g');
}

using e2e::walkStaggered;

class V4VehicleE2E : public e2e::BoxTest {
  protected:
    std::vector<std::string> accounts() const override { return {kA, kB, kC}; }

    // `w` stands west (dir east) or east (dir west) of Alice and joins her party.
    void join(Walker& w, int dir) {
        turn(w, dir);
        w.p.pump(300);
        const size_t from = w.p.mark(100);
        w.p.c.sendLine(Line("zn").i(w.x).i(w.y).i(1));
        ASSERT_TRUE(w.p.sawLine(from, "bNY 1 1 \n")) << "no join\n" << e2e::linesFrom(w.p, from);
    }
    // Alice turns away and back to the conductor: its offer, with YES and NO.
    std::optional<ShopWindow> offer(Walker& a) {
        turn(a, e2e::kFaceEast);
        a.p.pump(200);
        auto w = face(a, Box::Conductor, kOffer);
        if (w) {
            EXPECT_EQ(w->buttons, kYesNo);
        }
        return w;
    }

    void tooMany(Walker& a);
    void ride(Walker& a, Walker& b, Walker& c);
};

// With Carol the party is three: 418, and neither gold nor ticket moves.
void V4VehicleE2E::tooMany(Walker& a) {
    const auto o = offer(a);
    ASSERT_TRUE(o) << "no offer";
    EXPECT_NE(o->text.find(gbk("这辆车开往市场")), std::string::npos) << o->text;
    const size_t from = a.p.mark(100);
    const auto w = reply(a, *o, kYes, "", kTooMany);
    ASSERT_TRUE(w) << "no 418\n" << e2e::linesFrom(a.p, from);
    EXPECT_NE(w->text.find(gbk("人太多了")), std::string::npos) << w->text;
    send(a, *w, kOk, "");
    a.p.pump(kQuietMs);
    EXPECT_FALSE(a.p.toldFrom(from, gbk("交出了"), 100)) << e2e::linesFrom(a.p, from);
    EXPECT_FALSE(e2e::lastStatus(a.p, from, kGoldBit).has_value()) << e2e::linesFrom(a.p, from);
    EXPECT_FALSE(e2e::cameFrom(a.p, from, "rU")) << e2e::linesFrom(a.p, from);
}

void V4VehicleE2E::ride(Walker& a, Walker& b, Walker& c) {
    const auto o = offer(a);
    ASSERT_TRUE(o) << "no offer";
    const auto fits = reply(a, *o, kYes, "", kFits);
    ASSERT_TRUE(fits) << "no 414";
    EXPECT_EQ(fits->buttons, kOkClose);
    const auto confirm = reply(a, *fits, kOk, "", kConfirm);
    ASSERT_TRUE(confirm) << "no 417";

    size_t fromA = a.p.mark(100), fromB = b.p.mark(100);
    const auto boarded = std::chrono::steady_clock::now();
    send(a, *confirm, kOk, "");
    EXPECT_TRUE(sawAction(a.p, fromA, kRideStart)) << "Alice: no ride start\n" << e2e::linesFrom(a.p, fromA);
    EXPECT_TRUE(sawAction(b.p, fromB, kRideStart)) << "Bob: no ride start\n" << e2e::linesFrom(b.p, fromB);
    EXPECT_TRUE(a.p.toldFrom(fromA, gbk("交出了金钱 100 Ｇ。"))) << e2e::linesFrom(a.p, fromA);
    a.p.findFrom(fromA, "aPc",
                 [](const std::string& l) { return e2e::statusField(l, kGoldBit).has_value(); });
    a.p.pump(200);
    EXPECT_EQ(e2e::lastStatus(a.p, fromA, kGoldBit), kAliceGold - e2e::kFare);
    const auto ticket = e2e::lastEntry(a.p, fromA, kTicketSlot);
    ASSERT_GT(ticket.size(), kEntryName) << "the ticket's slot not shown\n" << e2e::linesFrom(a.p, fromA);
    EXPECT_TRUE(ticket[kEntryName].empty()) << "the ticket is still there";

    // A second OK on the same window: nothing.
    const size_t again = a.p.mark(100);
    send(a, *confirm, kOk, "");
    a.p.pump(kQuietMs);
    EXPECT_FALSE(e2e::cameFrom(a.p, again, "BZ")) << e2e::linesFrom(a.p, again);
    EXPECT_FALSE(a.p.toldFrom(again, gbk("交出了"), 100));
    EXPECT_FALSE(e2e::lastStatus(a.p, again, kGoldBit).has_value());

    // The car leaves with both: they are put on the market floor.
    for (Walker* w : {&a, &b}) {
        const auto map = mapLine(w->p, w == &a ? fromA : fromB, kRideWaitMs);
        ASSERT_TRUE(map) << (w == &a ? "Alice" : "Bob") << " did not leave";
        EXPECT_EQ(dravo_client::decodeInt((*map)[2]), e2e::kRideDestination.floor);
        EXPECT_EQ(dravo_client::decodeInt((*map)[5]), e2e::kRideDestination.x);
        EXPECT_EQ(dravo_client::decodeInt((*map)[6]), e2e::kRideDestination.y);
    }
    const auto left = std::chrono::steady_clock::now() - boarded;
    EXPECT_GE(left, std::chrono::seconds(kBoardedSeconds - 1));
    fromA = a.p.mark(0);
    fromB = b.p.mark(0);

    // Carol, at the stop meanwhile, is told when the car is back.
    const size_t fromC = c.p.mark(100);
    e2e::walk(c, "g");
    ASSERT_EQ(c.x, e2e::boxSpot(Box::Conductor).x);
    const auto status = face(c, Box::Conductor, kStatus);
    ASSERT_TRUE(status) << "no 419 for Carol\n" << e2e::linesFrom(c.p, fromC);
    const std::string head = gbk("车已经开走了，还要"), tail = gbk("秒才能回来。");
    ASSERT_EQ(status->text.rfind(head, 0), 0u) << status->text;
    const std::string rest = status->text.substr(head.size());
    const int t = std::atoi(rest.c_str());
    EXPECT_EQ(rest, std::to_string(t) + tail) << status->text;
    EXPECT_GE(t, 1);
    EXPECT_LE(t, 2 * e2e::kRideSeconds + 12);

    // The ride's end after the trip, for both.
    EXPECT_TRUE(sawAction(a.p, fromA, kRideEnd, kRideWaitMs)) << "Alice: no ride end\n"
                                                              << e2e::linesFrom(a.p, fromA);
    EXPECT_TRUE(sawAction(b.p, fromB, kRideEnd, kRideWaitMs)) << "Bob: no ride end\n"
                                                              << e2e::linesFrom(b.p, fromB);
}

TEST_F(V4VehicleE2E, APartyOfTwoRidesAndAPartyOfThreeIsRefused) {
    Walker a, b, c;
    ASSERT_NO_FATAL_FAILURE(
        come(a, kA, e2e::goldSeed(kAliceGold), {e2e::boxItem(e2e::kRideTicket, kTicketSlot)}));
    ASSERT_NO_FATAL_FAILURE(come(b, kB));
    ASSERT_NO_FATAL_FAILURE(come(c, kC));
    for (Walker* w : {&a, &b, &c}) {
        w->p.c.sendLine(Line("dcMv").i(1));  // bit 0: accepts party requests
        ASSERT_TRUE(w->p.next("SkBD"));
    }
    // Bob west of the conductor's aisle cell, Alice on it, Carol east of it.
    walkStaggered({{&b, pathTo(Box::FaceChanger)}, {&a, pathTo(Box::Conductor)}, {&c, pathTo(Box::DustBox)}});
    ASSERT_EQ(a.x, e2e::boxSpot(Box::Conductor).x);
    ASSERT_EQ(a.y, e2e::kBoxAisleY);
    ASSERT_NO_FATAL_FAILURE(join(b, e2e::kFaceEast));
    ASSERT_NO_FATAL_FAILURE(join(c, e2e::kFaceWest));
    a.p.pump(300);
    {
        SCOPED_TRACE("party of three");
        tooMany(a);
    }
    // Carol leaves the party.
    const size_t fromC = c.p.mark(100);
    c.p.c.sendLine(Line("zn").i(c.x).i(c.y).i(0));
    ASSERT_TRUE(c.p.findFrom(fromC, "Zd")) << "Carol was not told she left\n" << e2e::linesFrom(c.p, fromC);
    c.p.pump(300);
    a.p.pump(300);
    {
        SCOPED_TRACE("ride");
        ride(a, b, c);
    }
}

}  // namespace
