// The sample's chest, dust box, sound post and night watcher against the real server on a copy of the
// sample installation, on one server start. Alice walks past the sound post while bob stands by: each of
// her steps plays its sound on her client alone. Bob joins her party at the chest; her key opens it: both
// are told so and pick up 350-500 gold each, both see it vanish, a second key opens nothing, and the game
// master's clock a minute on it shows again. She drops a short sword onto the dust box: it is gone from
// her bag and from the floor. By night the watcher speaks to her when she steps past (bob, following
// her, hears nothing); by day it is gone for both and silent; by night again it shows.

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "npc/npc_warp.h"
#include "support/e2e_boxes.h"
#include "support/test_env.h"

namespace {

using e2e::Box;
using e2e::Line;
using e2e::Walker;
using testenv::gbk;

constexpr const char* kA = "alice";
constexpr const char* kB = "bob";
constexpr const char* kGmPassword = "boxGm4";

constexpr int kGoldBit = 27;
constexpr int kKeySlot = 8, kSwordSlot = 9;
constexpr int kSword = 10;
constexpr size_t kEntryName = 1;       // of an item slot entry of "rU"
constexpr size_t kDescribedImage = 5;  // of a description in an nsY line
constexpr int kQuietMs = 1200;         // how long something that must not come is watched for
constexpr int kDayPhase = 2;           // a phase the watcher is not shown in

// Whether an NPC talk line ("zdr") holding `gbkText` came from `from` on.
bool heardFrom(e2e::Player& p, size_t from, const std::string& gbkText, int ms = e2e::kWaitMs) {
    return p
        .findFrom(
            from, "zdr",
            [&](const std::string& l) {
                for (const std::string& f : e2e::fieldsOf(l))
                    if (f.find(gbkText) != std::string::npos) return true;
                return false;
            },
            ms)
        .has_value();
}

// Waits for a description of the NPC named `name` with image `image` from `from` on.
bool shownWith(e2e::Player& p, size_t from, const char* name, int image, int ms = e2e::kWaitMs) {
    const std::string n = gbk(name);
    return p
        .findFrom(
            from, "nsY",
            [&](const std::string& l) {
                const auto d = e2e::describedIn(l, n);
                return d.size() > kDescribedImage && e2e::leadingInt(d[kDescribedImage]) == image;
            },
            ms)
        .has_value();
}

// The sound lines ("ftaN") from `from` on, as sound, x, y.
std::vector<std::vector<int>> soundsFrom(const e2e::Player& p, size_t from) {
    std::vector<std::vector<int>> out;
    for (size_t k = from; k < p.lines.size(); ++k)
        if (e2e::nameOf(p.lines[k]) == "ftaN") {
            const auto f = e2e::fieldsOf(p.lines[k]);
            if (f.size() < 4) continue;
            out.push_back({dravo_client::decodeInt(f[1]), dravo_client::decodeInt(f[2]),
                           dravo_client::decodeInt(f[3])});
        }
    return out;
}

class V4FieldE2E : public e2e::BoxTest {
  protected:
    int64_t clockOffset = 0;  // what the game master moved the server's clock by

    void configure() override {
        inst->setKey("setup.cf", "chatmagicpasswd", kGmPassword);
        inst->setKey("setup.cf", "debuggerfile", "data/debugger.txt");
        // The clock moved on by the game master must not make every client look silent.
        inst->setKey("setup.cf", "fctime", "0");
        testenv::writeFile(inst->file("data/debugger.txt"), std::string(kA) + "\n");
    }

    static void say(Walker& a, const std::string& text) {
        a.p.c.sendLine(Line("uSr").i(a.x).i(a.y).s("P|" + text).i(0).i(1).i(0));
    }
    // Moves the server's clock by `seconds` and waits for the game master's answer.
    void adjustClock(Walker& a, int64_t seconds) {
        const size_t from = a.p.mark(100);
        say(a, "[adjusttime " + std::to_string(seconds) + "]");
        ASSERT_TRUE(a.p.findFrom(from, "zdr", [](const std::string& l) {
            return l.find("ADJTIME") != std::string::npos;
        })) << "no answer to adjusttime";
        clockOffset += seconds;
        a.p.pump(300);  // a main-loop turn takes the new time
    }
    // The game day's phase of the server's clock `ahead` seconds from now.
    int phaseIn(int64_t ahead) const {
        return NPC_getTimePhase(static_cast<uint32_t>(std::time(nullptr) + clockOffset + ahead));
    }
    // Moves the clock on, minute by minute, until it stands well inside a phase of `phase`: ten minutes
    // either side are of it as well.
    void clockInto(Walker& a, int phase) {
        constexpr int kMargin = 600;
        for (int64_t ahead = 60; ahead <= 7200 * 2; ahead += 60)
            if (phaseIn(ahead) == phase && phaseIn(ahead - kMargin) == phase &&
                phaseIn(ahead + kMargin) == phase) {
                ASSERT_NO_FATAL_FAILURE(adjustClock(a, ahead));
                return;
            }
        FAIL() << "no phase " << phase << " within two game days";
    }

    // Alice's character with the chest key in its slot and the sword: a stored bag row carries its
    // own use function and argument, which the key needs to open the chest.
    void comeWithKey(Walker& a) {
        const int regNo = e2e::makeStoredChar(inst->port(), kA);
        ASSERT_GE(regNo, 0);
        e2e::exec("UPDATE tbl_character SET " + e2e::goldSeed(0) + " WHERE CdKey='" + kA +
                  "' AND RegistNumber=" + std::to_string(regNo));
        e2e::putItem(kA, regNo, e2e::boxItem(e2e::kChestKey, kKeySlot, 2));
        e2e::putItem(kA, regNo, e2e::boxItem(kSword, kSwordSlot));
        e2e::exec("UPDATE tbl_item SET UseFunc='ITEMBOX_useKey', Argument='18601' WHERE CdKey='" +
                  std::string(kA) + "' AND ItemDataPlaceNumber=" + std::to_string(kKeySlot));
        ASSERT_NO_FATAL_FAILURE(e2e::enterAgain(a.p, inst->port(), kA));
        a.seq = e2e::walkSequence(a.p);
        a.p.pump(300);
    }

    // Both walk their paths at once, two steps at a time each.
    static void walkBoth(Walker& a, const std::string& pathA, Walker& b, const std::string& pathB) {
        for (size_t i = 0; i < pathA.size() || i < pathB.size(); i += 2) {
            for (auto [w, path] : {std::pair{&a, &pathA}, std::pair{&b, &pathB}}) {
                if (i >= path->size()) continue;
                const std::string chunk = path->substr(i, 2);
                w->p.c.sendLine(Line("zA").i(w->x).i(w->y).s(chunk).i(w->seq));
                for (char ch : chunk) w->x += ch == 'c' ? 1 : ch == 'g' ? -1 : 0;
                for (char ch : chunk) w->y += ch == 'e' ? 1 : ch == 'a' ? -1 : 0;
            }
            a.p.pump(300);
            b.p.pump(300);
        }
    }
    // The way from the login point to the aisle cell at column x.
    static std::string aisleWay(const Walker& w, int x) {
        return std::string(static_cast<size_t>(e2e::kBoxAisleEntryX - w.x), 'c') +
               std::string(static_cast<size_t>(e2e::kBoxAisleY - w.y), 'e') +
               std::string(static_cast<size_t>(e2e::kBoxAisleEntryX - x), 'g');
    }

    void soundPost(Walker& a, Walker& b);
    void joinParty(Walker& a, Walker& b);
    void chest(Walker& a, Walker& b);
    void dustBox(Walker& a, Walker& b);
    void watcher(Walker& a, Walker& b);
};

// Bob stands in view of the sound post; each step of alice's in view plays its sound to her alone.
void V4FieldE2E::soundPost(Walker& a, Walker& b) {
    const e2e::BoxSpot& post = e2e::boxSpot(Box::SoundPost);
    // Alice one cell east of the post, bob five, standing.
    walkBoth(a, aisleWay(a, post.x + 1), b, aisleWay(b, post.x + 5));
    ASSERT_EQ(a.x, post.x + 1);
    ASSERT_EQ(b.x, post.x + 5);
    ASSERT_EQ(a.y, e2e::kBoxAisleY);
    a.p.pump(300);
    const size_t fromB = b.p.mark(300);
    for (const char* step : {"g", "g", "c", "c"}) {
        SCOPED_TRACE(step);
        const size_t from = a.p.mark(100);
        walk(a, step);
        ASSERT_TRUE(a.p.findFrom(from, "ftaN")) << "no sound for the step\n" << e2e::linesFrom(a.p, from);
        a.p.pump(200);
        const auto sounds = soundsFrom(a.p, from);
        ASSERT_EQ(sounds.size(), 1u) << e2e::linesFrom(a.p, from);
        EXPECT_EQ(sounds[0], (std::vector<int>{e2e::kSound, post.x, post.y}));
    }
    b.p.pump(300);
    EXPECT_TRUE(soundsFrom(b.p, fromB).empty()) << "bob heard alice's steps\n" << e2e::linesFrom(b.p, fromB);
}

// Alice stands at the chest's aisle cell, bob east of her joins her party.
void V4FieldE2E::joinParty(Walker& a, Walker& b) {
    for (Walker* w : {&a, &b}) {
        w->p.c.sendLine(Line("dcMv").i(1));  // bit 0: accepts party requests
        ASSERT_TRUE(w->p.next("SkBD"));
    }
    const e2e::BoxSpot& chestAt = e2e::boxSpot(Box::Chest);
    // Both come back east along the aisle: bob to the cell east of the chest's, alice to the chest's.
    walkBoth(a, std::string(static_cast<size_t>(chestAt.x - a.x), 'c'), b,
             std::string(static_cast<size_t>(chestAt.x + 1 - b.x), 'c'));
    ASSERT_EQ(a.x, chestAt.x);
    ASSERT_EQ(b.x, chestAt.x + 1);
    turn(b, e2e::kFaceWest);
    b.p.pump(300);
    const size_t from = b.p.mark(100);
    b.p.c.sendLine(Line("zn").i(b.x).i(b.y).i(1));
    ASSERT_TRUE(b.p.sawLine(from, "bNY 1 1 \n")) << "bob did not join\n" << e2e::linesFrom(b.p, from);
    a.p.pump(300);
}

// The key opens the chest for both; a second one opens nothing; a minute on the chest is back.
void V4FieldE2E::chest(Walker& a, Walker& b) {
    turn(a, e2e::boxSpot(Box::Chest).dir);
    a.p.pump(200);
    size_t fromA = a.p.mark(100), fromB = b.p.mark(100);
    a.p.c.sendLine(Line("Ak").i(a.x).i(a.y).i(kKeySlot).i(0));
    const std::string opened = gbk("你轻轻地打开了宝箱。");
    EXPECT_TRUE(a.p.toldFrom(fromA, opened)) << e2e::linesFrom(a.p, fromA);
    EXPECT_TRUE(b.p.toldFrom(fromB, opened)) << e2e::linesFrom(b.p, fromB);
    for (Walker* w : {&a, &b}) {
        const size_t from = w == &a ? fromA : fromB;
        w->p.findFrom(from, "aPc",
                      [](const std::string& l) { return e2e::statusField(l, kGoldBit).has_value(); });
        w->p.pump(300);
        const auto gold = e2e::lastStatus(w->p, from, kGoldBit);
        ASSERT_TRUE(gold) << "no gold shown\n" << e2e::linesFrom(w->p, from);
        EXPECT_GE(*gold, e2e::kChestGoldLeast);
        EXPECT_LE(*gold, e2e::kChestGold);
        EXPECT_TRUE(w->p.toldFrom(from, gbk("捡到了" + std::to_string(*gold) + "金币。")))
            << e2e::linesFrom(w->p, from);
        EXPECT_TRUE(shownWith(w->p, from, e2e::boxSpot(Box::Chest).name, 0)) << "the chest did not vanish";
    }
    const auto goldA = e2e::lastStatus(a.p, fromA, kGoldBit);

    // The second key of the stack: nothing opens, no gold.
    fromA = a.p.mark(100);
    fromB = b.p.mark(100);
    a.p.c.sendLine(Line("Ak").i(a.x).i(a.y).i(kKeySlot).i(0));
    a.p.pump(kQuietMs);
    EXPECT_FALSE(a.p.toldFrom(fromA, opened, 0)) << e2e::linesFrom(a.p, fromA);
    EXPECT_FALSE(b.p.toldFrom(fromB, opened, 0));
    EXPECT_FALSE(a.p.toldFrom(fromA, gbk("捡到了"), 0));
    const auto after = e2e::lastStatus(a.p, fromA, kGoldBit);
    if (after) {
        EXPECT_EQ(after, goldA);
    }

    // A minute on, it shows again for both.
    fromA = a.p.mark(100);
    fromB = b.p.mark(100);
    ASSERT_NO_FATAL_FAILURE(adjustClock(a, 60 * e2e::kChestMinutes));
    for (Walker* w : {&a, &b})
        EXPECT_TRUE(shownWith(w->p, w == &a ? fromA : fromB, e2e::boxSpot(Box::Chest).name, e2e::kChestImage))
            << "the chest did not come back\n"
            << e2e::linesFrom(w->p, w == &a ? fromA : fromB);
}

// The sword dropped facing the dust box: gone from the bag, named, on the console, not on the floor.
void V4FieldE2E::dustBox(Walker& a, Walker& b) {
    walk(a, "g");  // bob follows onto the chest's cell
    ASSERT_EQ(a.x, e2e::boxSpot(Box::DustBox).x);
    turn(a, e2e::boxSpot(Box::DustBox).dir);
    a.p.pump(300);
    b.p.pump(100);
    const size_t fromA = a.p.mark(100), fromB = b.p.mark(100);
    a.p.c.sendLine(Line("QpfE").i(a.x).i(a.y).i(0).i(kSwordSlot));
    EXPECT_TRUE(a.p.toldFrom(fromA, gbk("你把短剑丢进了垃圾箱。"))) << e2e::linesFrom(a.p, fromA);
    a.p.pump(300);
    const auto slot = e2e::lastEntry(a.p, fromA, kSwordSlot);
    ASSERT_GT(slot.size(), kEntryName) << "the sword's slot not shown\n" << e2e::linesFrom(a.p, fromA);
    EXPECT_TRUE(slot[kEntryName].empty()) << "the slot still holds " << slot[kEntryName];
    EXPECT_TRUE(server->waitFor("有道具被放入了垃圾箱 itemindex=", 5)) << server->output();
    b.p.pump(kQuietMs);
    for (size_t k = fromB; k < b.p.lines.size(); ++k)
        if (e2e::nameOf(b.p.lines[k]) == "nsY") {
            EXPECT_EQ(b.p.lines[k].find(gbk("短剑")), std::string::npos)
                << "bob sees the sword: " << b.p.lines[k];
        }
}

// By night alice's steps by the watcher bring its line to her alone; by day it is gone and silent.
void V4FieldE2E::watcher(Walker& a, Walker& b) {
    const e2e::BoxSpot& w = e2e::boxSpot(Box::Watcher);
    const std::string line = gbk("夜深了，路上小心。");
    ASSERT_NO_FATAL_FAILURE(clockInto(a, NPC_PHASE_NIGHT));
    // West along the aisle to three cells east of the watcher, bob following.
    size_t fromA = a.p.mark(100), fromB = b.p.mark(100);
    const size_t following = fromB;
    walk(a, std::string(static_cast<size_t>(a.x - (w.x + 3)), 'g'));
    ASSERT_EQ(a.x, w.x + 3);
    EXPECT_TRUE(shownWith(a.p, fromA, w.name, e2e::kWatcherImage)) << e2e::linesFrom(a.p, fromA);
    EXPECT_TRUE(shownWith(b.p, fromB, w.name, e2e::kWatcherImage)) << e2e::linesFrom(b.p, fromB);
    EXPECT_TRUE(heardFrom(a.p, fromA, line)) << "the watcher said nothing\n" << e2e::linesFrom(a.p, fromA);
    fromA = a.p.mark(100);
    fromB = b.p.mark(100);
    walk(a, "g");
    EXPECT_TRUE(heardFrom(a.p, fromA, line)) << "nothing for the step\n" << e2e::linesFrom(a.p, fromA);
    b.p.pump(kQuietMs);
    EXPECT_FALSE(heardFrom(b.p, fromB, line, 0)) << "bob heard the watcher";
    EXPECT_EQ(e2e::npcTalks(b.p, following, line), 0) << "bob heard the watcher while following alice";

    // By day: image 0 for both, no line for a step.
    fromA = a.p.mark(100);
    fromB = b.p.mark(100);
    ASSERT_NO_FATAL_FAILURE(clockInto(a, kDayPhase));
    EXPECT_TRUE(shownWith(a.p, fromA, w.name, 0)) << e2e::linesFrom(a.p, fromA);
    EXPECT_TRUE(shownWith(b.p, fromB, w.name, 0)) << e2e::linesFrom(b.p, fromB);
    fromA = a.p.mark(100);
    walk(a, "c");
    a.p.pump(kQuietMs);
    EXPECT_FALSE(heardFrom(a.p, fromA, line, 0)) << "the hidden watcher spoke";

    // Night again: shown for both.
    fromA = a.p.mark(100);
    fromB = b.p.mark(100);
    ASSERT_NO_FATAL_FAILURE(clockInto(a, NPC_PHASE_NIGHT));
    EXPECT_TRUE(shownWith(a.p, fromA, w.name, e2e::kWatcherImage)) << e2e::linesFrom(a.p, fromA);
    EXPECT_TRUE(shownWith(b.p, fromB, w.name, e2e::kWatcherImage)) << e2e::linesFrom(b.p, fromB);
}

TEST_F(V4FieldE2E, ChestDustBoxSoundPostAndWatcher) {
    Walker a, b;
    ASSERT_NO_FATAL_FAILURE(comeWithKey(a));
    ASSERT_NO_FATAL_FAILURE(come(b, kB, e2e::goldSeed(0)));
    // The game master's commands.
    say(a, std::string("[") + kGmPassword + " debug on]");
    a.p.pump(300);
    {
        SCOPED_TRACE("sound post");
        ASSERT_NO_FATAL_FAILURE(soundPost(a, b));
    }
    {
        SCOPED_TRACE("party");
        ASSERT_NO_FATAL_FAILURE(joinParty(a, b));
    }
    {
        SCOPED_TRACE("chest");
        ASSERT_NO_FATAL_FAILURE(chest(a, b));
    }
    {
        SCOPED_TRACE("dust box");
        ASSERT_NO_FATAL_FAILURE(dustBox(a, b));
    }
    {
        SCOPED_TRACE("watcher");
        ASSERT_NO_FATAL_FAILURE(watcher(a, b));
    }
}

}  // namespace
