// The script game API against the real server, through the sample's probe script (see
// support/e2e_probe.h for how the probe is reached). The groups: character data, flags, gold, items,
// identifiers and extension data over a new login; the per-character callbacks on players and the sample's
// billboard; the NLG talk, message, window and player functions with two clients; and bad input that must
// give codes or errors, never a crash.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_login.h"
#include "support/e2e_probe.h"
#include "support/sample_floors.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;
using e2e::Probed;
using testenv::gbk;

constexpr int kTown = 1000;
constexpr int kX = e2e::kProbeLoginX, kY = e2e::kProbeLoginY;
constexpr int kBillboardX = 133, kBillboardY = 142;
constexpr int kNorth = 0;
using e2e::kProbeWindow;
constexpr int kGoldBit = 27;           // 0x8000000 of the status mask
constexpr int kGoldBound = 1 * 10000;  // maxgoldhave (1 unless dravo.cf says otherwise) x 10000

// Catalogue texts the argument errors carry.
const char* const kWrongCount = "参数数量错误";     // 2300
const char* const kNilIndex = "对像索引不能为nil";  // 2301
const char* const kBadArg = "参数错误";             // 3800
const char* const kBadArg2 = "参数错误: #2";        // 3802
const char* const kBadArg3 = "参数错误: #3";        // 3803

class LuaApiE2E : public e2e::ProbeTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob"}; }

    // Opens the probe's window; then learns the player's own index. Hides the fixture's open, so the
    // helpers below that open again learn it too.
    void open(Probed& a) {
        ASSERT_NO_FATAL_FAILURE(ProbeTest::open(a));
        const std::string me = ask(a, "me");
        ASSERT_FALSE(me.empty());
        a.index = std::stoi(me);
    }
    // Steps ('a' north, 'c' east, 'e' south, 'g' west), two at a time at walking pace. The position
    // kept here follows the steps sent; the server's own is asked for with the "pos" case.
    void walk(Probed& a, const std::string& steps) {
        for (size_t i = 0; i < steps.size(); i += 2) {
            const std::string chunk = steps.substr(i, 2);
            a.p.c.sendLine(Line("zA").i(a.x).i(a.y).s(chunk).i(a.seq));
            for (char ch : chunk) {
                a.x += ch == 'c' ? 1 : ch == 'g' ? -1 : 0;
                a.y += ch == 'e' ? 1 : ch == 'a' ? -1 : 0;
            }
            a.p.pump(600);
        }
    }
    // The system messages of a player from line `from` on.
    static std::vector<std::string> messages(const Player& p, size_t from) {
        std::vector<std::string> out;
        for (size_t i = from; i < p.lines.size(); ++i) {
            if (e2e::nameOf(p.lines[i]) != "Zd") continue;
            const auto f = fields(p.lines[i]);
            out.push_back(f.size() > 1 ? f[1] : "");
        }
        return out;
    }
    using ProbeTest::ask;
    std::string ask(Probed& a, const std::string& name, int index) {
        return ask(a, name + " " + std::to_string(index));
    }

    void enterAndOpen(Probed& a, const std::string& account) {
        ASSERT_NO_FATAL_FAILURE(enter(a.p, account));
        ASSERT_NO_FATAL_FAILURE(open(a));
    }
    // Leaves the world and comes back with the same character.
    void logInAgain(Probed& a, const std::string& account) {
        e2e::leave(a.p.c);
        a.p.c.close();
        a.p.lines.clear();
        a.p.seen = 0;
        a.x = kX;
        a.y = kY;
        a.p.c = e2e::loggedIn(inst->port(), account);
        const int regNo = e2e::count("SELECT RegistNumber FROM tbl_character WHERE CdKey='" + account +
                                     "' AND DataPlaceNumber=0");
        a.p.c.sendLine(e2e::enterLine(regNo));
        ASSERT_EQ(a.p.next("hPUd").value_or(""), "hPUd successful  \n");
        ASSERT_NO_FATAL_FAILURE(open(a));
    }
    bool closedWithin(Player& p, int ms) {
        const auto end = e2e::Clock::now() + std::chrono::milliseconds(ms);
        while (e2e::Clock::now() < end) {
            p.pump(100);
            if (p.c.peerClosed()) return true;
        }
        return p.c.peerClosed();
    }
    // The character list of an account ("Daj"), from a fresh login.
    std::string characterList(const std::string& account) {
        auto c = e2e::loggedIn(inst->port(), account);
        c.sendLine(Line("Gp"));
        return e2e::nextNamed(c, "Daj").value_or("");
    }
};

// ---- character data, flags, gold, items, identifiers and extension data -------------------------------

TEST_F(LuaApiE2E, CharacterDataFlagsGoldItemsAndExtensionData) {
    Probed a;
    ASSERT_NO_FATAL_FAILURE(enterAndOpen(a, "alice"));
    const int regNo = e2e::count("SELECT RegistNumber FROM tbl_character WHERE CdKey='alice'");

    struct Case {
        const char* ask;
        std::string expected;
    };
    const Case data[] = {
        {"name", "alice_hero"},
        {"field12000", "nil"},
        {"flag5_settrue", "0"},  // 0 is true as a boolean: the flag is set, the old state was clear
        {"flag5", "1"},
        {"flag5_clear", "1"},
        {"flag5", "0"},
        {"longtitle", "1 31"},
        {"setdata_refused", "nil nil"},
        {"errorstr", ""},
        {"nowevent1030", "1030"},
        {"global31", "31 -2147483648"},
        {"localcount40_set", "40"},
        {"localcount40", "7"},
        {"crystal_count", "0"},  // the crystal is worn, not carried in the bag
        {"setitem28", "-4"},     // extbagpage 0: 28 slots
        {"uuid", "alice:" + std::to_string(regNo) + " alice:" + std::to_string(regNo)},
        {"ext_set", "0 0 0 0 0"},
    };
    for (const Case& c : data) EXPECT_EQ(ask(a, c.ask), c.expected) << c.ask;

    // The extension data as set, and the temporary data; the value beyond 32 bits is checked below
    // only for keeping what it read back as.
    const std::string extBefore = ask(a, "ext_get");
    const std::vector<std::string> ext = e2e::split(extBefore, ' ');
    ASSERT_EQ(ext.size(), 5u) << extBefore;
    EXPECT_EQ(ext[0], "number:5");
    EXPECT_EQ(ext[1], "number:5.5");
    EXPECT_EQ(ext[2], "string:5");
    EXPECT_EQ(ext[3].compare(0, 7, "number:"), 0) << ext[3];
    EXPECT_EQ(ext[4], "number:5");

    // Argument errors come back as the error messages the probe caught.
    struct Raised {
        const char* ask;
        const char* text;
    };
    for (const Raised& r : {Raised{"getdata_onearg", kWrongCount}, Raised{"getdata_nil", kNilIndex},
                            Raised{"ext_bool", kBadArg3}, Raised{"ext_minus1", kBadArg2}})
        EXPECT_NE(ask(a, r.ask).find(gbk(r.text)), std::string::npos) << r.ask;

    // The equipped crystal is found in its equipment slot.
    const std::string slot = ask(a, "crystal_slot");
    ASSERT_FALSE(slot.empty());
    EXPECT_GE(std::stoi(slot), 0);
    EXPECT_LT(std::stoi(slot), 8);

    // Gold: the client is told; past the bound nothing changes.
    const int gold = std::stoi(ask(a, "gold"));
    size_t from = a.p.lines.size();
    EXPECT_EQ(ask(a, "addgold", 100), "1 " + std::to_string(gold + 100));
    const auto status = a.p.findFrom(
        from, "aPc", [](const std::string& l) { return e2e::statusField(l, kGoldBit).has_value(); });
    ASSERT_TRUE(status) << "no gold status";
    EXPECT_EQ(e2e::statusField(*status, kGoldBit), gold + 100);
    EXPECT_EQ(ask(a, "addgold", kGoldBound - (gold + 100) + 1), "-3 " + std::to_string(gold + 100));

    // What a new login keeps: the saved event word and extension data, not the counter or temp data.
    ASSERT_NO_FATAL_FAILURE(logInAgain(a, "alice"));
    EXPECT_EQ(ask(a, "nowevent_word32"), "64");  // bit 1030 is bit 6 of word 32
    EXPECT_EQ(ask(a, "localcount40"), "0");
    EXPECT_EQ(ask(a, "ext_get"), ext[0] + " " + ext[1] + " " + ext[2] + " " + ext[3] + " nil:nil");
    EXPECT_EQ(ask(a, "gold"), std::to_string(gold + 100));

    // Bad input gives codes, nil or errors; the server answers the next case.
    const std::vector<std::string> bad = e2e::split(ask(a, "bad_input"), ';');
    ASSERT_EQ(bad.size(), 25u);
    for (size_t i : {0, 1, 2, 3, 5, 6}) EXPECT_EQ(bad[i], "nil") << "call " << i;
    EXPECT_EQ(bad[8], "-3");   // an infinite negative bit
    EXPECT_EQ(bad[9], "-1");   // a value that is no number
    EXPECT_EQ(bad[14], "-4");  // a slot beyond 64 bits
    EXPECT_NE(bad[24].find(gbk(kBadArg)), std::string::npos);
    EXPECT_EQ(ask(a, "raise1000"), "1000 1000 alice_hero");
    // Numbers in the answer text beyond 64 bits name no character.
    EXPECT_EQ(ask(a, "name 99999999999999999999999"), "nil");
    EXPECT_EQ(ask(a, "name"), "alice_hero");
}

// ---- per-character callbacks ---------------------------------------------------------------------------

TEST_F(LuaApiE2E, CallbacksOnPlayersAndTheBillboard) {
    Probed a, b;
    ASSERT_NO_FATAL_FAILURE(enterAndOpen(a, "alice"));
    ASSERT_NO_FATAL_FAILURE(enterAndOpen(b, "bob"));

    // The loop: first call at the next pass (no call before: 0), then at least a second apart.
    size_t from = a.p.lines.size();
    EXPECT_EQ(ask(a, "loop"), "1");
    // Each call reports the time of the call before it (slots 639-640).
    std::vector<std::string> calls;
    const auto end = e2e::Clock::now() + std::chrono::milliseconds(6000);
    while (calls.size() < 3 && e2e::Clock::now() < end) {
        a.p.pump(100);
        calls.clear();
        for (const std::string& m : messages(a.p, from))
            if (m.compare(0, 11, "loop_call: ") == 0) calls.push_back(m.substr(11));
    }
    ASSERT_GE(calls.size(), 3u) << "the loop handler ran " << calls.size() << " times";
    std::vector<int64_t> before;
    for (const std::string& c : calls) {
        const std::vector<std::string> v = e2e::split(c, ' ');
        ASSERT_EQ(v.size(), 3u) << "[" << c << "]";
        EXPECT_EQ(v[0], std::to_string(a.index));
        before.push_back(std::stoll(v[1]) * 1000000 + std::stoll(v[2]));
    }
    EXPECT_EQ(before[0], 0);
    EXPECT_GE(before[2] - before[1], 1000000);
    EXPECT_EQ(ask(a, "unloop"), "0");
    from = a.p.lines.size();
    a.p.pump(2500);
    EXPECT_FALSE(reported(a.p, from, "loop_call", 0)) << "the loop goes on after UnsetLoopEvent";

    // A walk-pre handler answering false refuses A's steps; without it A walks.
    EXPECT_EQ(ask(a, "walkpre"), "1");
    walk(a, "c");
    a.x = kX;  // refused: the server keeps A where it was
    EXPECT_EQ(ask(a, "pos"), "1000 141 148");
    EXPECT_EQ(ask(a, "unwalkpre"), "0");
    walk(a, "c");
    EXPECT_EQ(ask(a, "pos"), "1000 142 148");

    // A post-over handler on B runs with (B, A) when A steps onto B's cell.
    EXPECT_EQ(ask(a, "postover", b.index), "1");
    from = a.p.lines.size();
    walk(a, "g");
    EXPECT_EQ(reported(a.p, from, "postover_call").value_or(""),
              std::to_string(b.index) + " " + std::to_string(a.index));

    // A talked handler on the sample's billboard: A's turn toward it calls it with (NPC, A, "", 0, 1).
    const std::vector<std::string> bb = e2e::split(ask(a, "billboard_talked"), ' ');
    ASSERT_EQ(bb.size(), 2u);
    EXPECT_EQ(bb[1], "1");
    e2e::SampleFloors floors(inst->dir());
    ASSERT_TRUE(floors.ok());
    // East of the probe and north past the elder, then west along the billboard's row: straight legs
    // that keep off the town's NPCs and out of the training stump's area (x 130-134, y 146-150), where
    // every step starts a battle.
    const int legs[][2] = {{kX + 1, kY}, {kX + 1, kBillboardY + 1}, {kBillboardX, kBillboardY + 1}};
    for (const auto& leg : legs) {
        const std::string route = floors.route(kTown, a.x, a.y, leg[0], leg[1]);
        ASSERT_FALSE(route.empty()) << "no way to " << leg[0] << "," << leg[1];
        walk(a, route);
    }
    ASSERT_EQ(ask(a, "pos"), "1000 " + std::to_string(kBillboardX) + " " + std::to_string(kBillboardY + 1));
    from = a.p.lines.size();
    turn(a, kNorth);
    EXPECT_EQ(reported(a.p, from, "talked_call").value_or(""),
              bb[0] + " " + std::to_string(a.index) + "  0 1");
}

// ---- NLG: talk, messages, windows and players ----------------------------------------------------------

TEST_F(LuaApiE2E, TalkMessagesWindowsAndPlayers) {
    Probed a, b;
    // Alice has a second character at data place 1, offline all along.
    ASSERT_TRUE(a.p.c.connect("127.0.0.1", static_cast<uint16_t>(inst->port())));
    a.p.c.sendLine(e2e::loginLine("alice", e2e::password("alice")));
    ASSERT_EQ(a.p.next("whV").value_or(""), "whV 0  \n");
    a.p.c.sendLine(e2e::create("alice_two", 1));
    ASSERT_TRUE(a.p.next("DZ"));
    a.p.c.sendLine(e2e::create("alice_hero", 0));
    const auto made = a.p.next("DZ");
    ASSERT_TRUE(made);
    const auto f = e2e::fieldsOf(*made, e2e::TrailingEmpty::Drop);
    ASSERT_EQ(f[1], "successful") << *made;
    a.p.c.sendLine(e2e::enterLine(num(f[2])));
    ASSERT_EQ(a.p.next("hPUd").value_or(""), "hPUd successful  \n");
    ASSERT_NO_FATAL_FAILURE(open(a));
    ASSERT_NO_FATAL_FAILURE(enterAndOpen(b, "bob"));
    ASSERT_EQ(e2e::count("SELECT COUNT(*) FROM tbl_character WHERE CdKey='alice' AND DataPlaceNumber=1"), 1);

    // Talk to everybody without a speaker.
    size_t fromA = a.p.lines.size(), fromB = b.p.lines.size();
    EXPECT_EQ(ask(a, "talk_all"), "1");
    for (Probed* p : {&a, &b}) {
        const auto z = p->p.findFrom(p == &a ? fromA : fromB, "zdr", [](const std::string& l) {
            const auto f = fields(l);
            return f.size() > 3 && f[2] == "P|hi";
        });
        ASSERT_TRUE(z) << (p == &a ? "A" : "B") << " got no talk line";
        EXPECT_EQ(num(fields(*z)[1]), -1);
        EXPECT_EQ(num(fields(*z)[3]), 0);
    }
    EXPECT_EQ(ask(a, "talk_twoargs"), "-3");

    fromB = b.p.lines.size();
    EXPECT_EQ(ask(a, "sysmsg", b.index), "1");
    EXPECT_TRUE(b.p.findFrom(fromB, "Zd", [](const std::string& l) { return fields(l)[1] == "x"; }));
    EXPECT_EQ(ask(a, "center10"), std::string(18, ' ') + "0123456789");
    EXPECT_EQ(ask(a, "finduser", b.index), std::to_string(b.index));
    EXPECT_EQ(ask(a, "ip", b.index), "127.0.0.1");
    EXPECT_EQ(ask(a, "watch", b.index), "-3");  // B is in no battle

    // A window of B's shown to A: type 0, OK, window 1000, B's object, the text centred.
    const auto seenB =
        a.p.find("nsY", [](const std::string& l) { return !e2e::describedIn(l, "bob_hero").empty(); });
    ASSERT_TRUE(seenB) << "A does not see B";
    const int bObj = num(e2e::describedIn(*seenB, "bob_hero")[1]);
    fromA = a.p.lines.size();
    EXPECT_EQ(ask(a, "window", b.index), "1");
    const auto bz = a.p.findFrom(fromA, "BZ", [&](const std::string& l) {
        const auto f = fields(l);
        return f.size() > 5 && num(f[4]) == bObj;
    });
    ASSERT_TRUE(bz) << "no window of B's";
    const auto w = fields(*bz);
    EXPECT_EQ(num(w[1]), 0);
    EXPECT_EQ(num(w[2]), 1);
    EXPECT_EQ(num(w[3]), kProbeWindow);
    EXPECT_EQ(w[5], std::string(22, ' ') + "hi");

    // Dropping B closes its connection and saves it: the gold B just got is in its stored row.
    const int bobGold = e2e::count("SELECT Gold FROM tbl_character WHERE CdKey='bob'");
    EXPECT_EQ(ask(b, "addgold", 7), "1 " + std::to_string(bobGold + 7));
    EXPECT_EQ(ask(a, "drop", b.index), "");
    EXPECT_TRUE(closedWithin(b.p, 5000)) << "B is still connected";
    int stored = bobGold;
    for (int tries = 0; tries < 50 && stored != bobGold + 7; ++tries) {
        a.p.pump(100);
        stored = e2e::count("SELECT Gold FROM tbl_character WHERE CdKey='bob'");
    }
    EXPECT_EQ(stored, bobGold + 7) << "B was not saved";
    EXPECT_NE(characterList("bob").find("bob_hero"), std::string::npos);

    // Deleting alice's offline character: a data place other than 0 or 1 is refused first.
    EXPECT_EQ(ask(a, "delete", 2), "-1");
    EXPECT_EQ(ask(a, "delete", 1), "0");
    a.p.pump(300);
    if (!a.p.c.peerClosed()) e2e::leave(a.p.c);
    a.p.c.close();
    std::string list;
    for (int tries = 0; tries < 50; ++tries) {
        list = characterList("alice");
        if (list.find("alice_two") == std::string::npos) break;
        a.p.pump(100);
    }
    EXPECT_EQ(list.find("alice_two"), std::string::npos) << list;
    EXPECT_NE(list.find("alice_hero"), std::string::npos) << list;
    EXPECT_EQ(e2e::count("SELECT COUNT(*) FROM tbl_character WHERE CdKey='alice' AND DataPlaceNumber=1"), 0);
    EXPECT_GE(e2e::count("SELECT COUNT(*) FROM tbl_character_bak WHERE CdKey='alice'"), 1);
}

}  // namespace
