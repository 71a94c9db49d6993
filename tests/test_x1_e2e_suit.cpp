// Costume sets, the wear table, the suit reload and the ring list against the real server on a copy of
// the sample installation: the start-up count of sets, a game master's commands and their replies, an
// unlisted account's silence, the sample set's attack bonus while its sword and armour are worn, a
// white box dropped on the town as the box search lists it, and the ring list a watching game master is
// sent when duels start in an arena ring (the copy's two doors warp players there).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/translate.h"
#include "core/util.h"
#include "dravo_client.h"
#include "support/e2e_craft.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;

constexpr int kX = 141, kY = 148;  // the login point; the sword lies east of it, the armour south-east
constexpr int kNorth = 0, kEast = 2, kSouthEast = 3;
constexpr int kSwordSlot = 8, kArmourSlot = 9;  // the first bag slots, in the order picked up
constexpr int kBody = 1, kHand = 2;
constexpr int kAllowDuels = 1 << 2;  // option bit 2: persistent flag 4
constexpr int kStatusAttack = 16;
constexpr const char* kGm = "gmacct";
constexpr const char* kPlayer = "bob";
constexpr const char* kSecond = "carol";
constexpr const char* kThird = "dave";
constexpr const char* kFourth = "erin";
constexpr const char* kPassword = "s3cretWord";
constexpr const char* kWhiteBox = "18003";
constexpr const char* kBlackBox = "18004";
constexpr size_t kItemIdField = 11, kItemTypeField = 14, kItemTrueNameField = 1;

std::vector<std::string> tabFields(const std::string& line) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) out.push_back(field);
    return out;
}

std::string replyText(const std::string& line) {
    const auto f = e2e::fieldsOf(line, e2e::TrailingEmpty::Drop);
    return f.size() >= 4 ? f[2] : "<short line " + line + ">";
}

class SuitE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {kGm, kPlayer, kSecond, kThird, kFourth}; }
    void configure() override {
        testenv::writeFile(inst->file("data/debugger.txt"), std::string(kGm) + "\n");
        inst->setKey("setup.cf", "chatmagicpasswd", kPassword);
        // The copy's white and black boxes become treasure boxes lying on the map (type 27).
        const std::string path = inst->file("data/item.txt");
        std::istringstream in(testenv::readFile(path));
        std::string line, out;
        while (std::getline(in, line)) {
            auto f = tabFields(line);
            if (f.size() > kItemTypeField && (f[kItemIdField] == kWhiteBox || f[kItemIdField] == kBlackBox)) {
                if (f[kItemIdField] == kWhiteBox) whiteBoxName = f[kItemTrueNameField];
                f[kItemTypeField] = "27";
                line.clear();
                for (size_t i = 0; i < f.size(); ++i) line += (i ? "\t" : "") + f[i];
            }
            out += line + "\n";
        }
        testenv::writeFile(path, out);

        // Two event NPCs west and north-west of the login point send their talker into ring 3 of the
        // arena: one to (38, 20), the other to (39, 21) south-east of it.
        const std::string npcs = inst->dir() + "/data/npc.txt";
        std::string more;
        for (const RingDoor& d : kRingDoors) {
            testenv::writeFile(inst->dir() + "/data/npc/" + d.script, std::string("block\n    warp 0,1401,") +
                                                                          std::to_string(d.toX) + "," +
                                                                          std::to_string(d.toY) + "\n");
            const std::string at = std::to_string(d.x) + "\t" + std::to_string(d.y) + "\t";
            more += std::string("Event\t") + d.script + "\t0\t0\t0\t1\t1\t0\t1000\t" + at + at + at + at +
                    "0\t0\t0\t100300\t0\t1\t0\t" + d.script + "\n";
        }
        testenv::writeFile(npcs, testenv::readFile(npcs) + more);
    }
    struct RingDoor {
        const char* script;
        int x, y, dir, toX, toY;
    };
    static constexpr RingDoor kRingDoors[2] = {{"ringa.txt", 140, 148, 6, 38, 20},
                                               {"ringb.txt", 140, 147, 7, 39, 21}};
    // Turns the player at the login point to the door, which warps it; false when no warp came.
    static bool throughDoor(Player& p, const RingDoor& d) {
        const auto info = p.find("GmNM", [](const std::string&) { return true; });
        if (!info) return false;
        const int seq = dravo_client::decodeInt(e2e::fieldsOf(*info)[12]);
        const size_t from = p.lines.size();
        p.c.sendLine(Line("zA").i(kX).i(kY).s(std::string(1, static_cast<char>('A' + d.dir))).i(seq));
        const auto line = p.findFrom(from, "GmNM", {});
        if (!line) return false;
        const auto f = e2e::fieldsOf(*line);
        return f.size() >= 7 && dravo_client::decodeInt(f[2]) == 1401 &&
               dravo_client::decodeInt(f[5]) == d.toX && dravo_client::decodeInt(f[6]) == d.toY;
    }
    std::string whiteBoxName;

    static void say(Player& p, const std::string& text) {
        p.c.sendLine(Line("uSr").i(kX).i(kY).s("P|" + text).i(0).i(1).i(0));
    }
    // The reply texts (without "P|") of one command line, closed by a marker command's answer.
    static std::vector<std::string> repliesTo(Player& p, const std::string& command) {
        const size_t from = p.lines.size();
        say(p, command);
        say(p, "[info 99999]");
        const std::string marker = std::string("P|") + TRANSLATE_getText(582);
        EXPECT_TRUE(p.findFrom(from, "zdr", [&](const std::string& l) { return replyText(l) == marker; }))
            << "no answer to the marker after " << command;
        std::vector<std::string> out;
        for (size_t i = from; i < p.lines.size(); ++i) {
            if (e2e::nameOf(p.lines[i]) != "zdr") continue;
            const std::string t = replyText(p.lines[i]);
            if (t == marker) break;
            out.push_back(t.rfind("P|", 0) == 0 ? t.substr(2) : t);
        }
        return out;
    }
    static std::vector<std::string> namedFrom(const Player& p, size_t from, const std::string& name) {
        std::vector<std::string> out;
        for (size_t i = from; i < p.lines.size(); ++i)
            if (e2e::nameOf(p.lines[i]) == name) out.push_back(p.lines[i]);
        return out;
    }
};

TEST_F(SuitE2E, SetsWearTableSuitReloadAndRingListAsTheClientSeesThem) {
    TRANSLATE_load("/nonexistent/msg.yml");
    // The start-up line counts the sample's one set (the console shows UTF-8 or the catalogue's GBK).
    const std::string out = server->output();
    EXPECT_TRUE(out.find("套装数量为 1") != std::string::npos ||
                out.find(TRANSLATE_format(nullptr, 0, 267, 1)) != std::string::npos);

    Player gm, bob;
    ASSERT_NO_FATAL_FAILURE(enter(gm, kGm, "Lv=1, Vital=1000, Str=1000, Tough=1000, Quick=1000, Magic=1000"));
    ASSERT_NO_FATAL_FAILURE(enter(bob, kPlayer));
    gm.pump(500);
    gm.skipAll();
    bob.skipAll();

    // An unlisted account gets nothing, password included, and changes nothing.
    const size_t bobFrom = bob.lines.size();
    // The table shown to the game master below is still the initial one.
    for (const char* line : {"setdowndur 3 -4 10 50", "setdowndurper 1 1 1 1", "resetsuit", "boxsearch all",
                             "boxrate 18003 1 1", "ringwatch"})
        say(bob, std::string("[") + kPassword + " " + line + "]");
    say(bob, "[resetsuit]");
    const size_t gmFrom = gm.lines.size();
    say(gm, std::string("[") + kPassword + " debug on]");
    ASSERT_TRUE(gm.findFrom(gmFrom, "zdr"));
    bob.pump(500);
    for (size_t i = bobFrom; i < bob.lines.size(); ++i) {
        const std::string name = e2e::nameOf(bob.lines[i]);
        EXPECT_TRUE(name != "zdr" && name != "Zd" && name != "BZ") << bob.lines[i];
    }

    EXPECT_EQ(repliesTo(gm, "[setdowndur]"),
              std::vector<std::string>{"NOW DOWN DUR 20%(-1) 10%(-2) 0.100000%(10%) 0.001000%(50%) "});
    EXPECT_EQ(repliesTo(gm, "[setdowndur 3 -4 10 50]"),
              std::vector<std::string>{"NEW DOWN DUR 20%(-3) 10%(-4) 0.100000%(10%) 0.001000%(50%) "});

    EXPECT_EQ(repliesTo(gm, "[resetsuit]"), std::vector<std::string>{"reset suit OK"});
    std::remove(inst->file("data/suitset.txt").c_str());
    EXPECT_EQ(repliesTo(gm, "[resetsuit]"), std::vector<std::string>{"reset suit error"});

    // No duel in the rings: the window is not opened; run again, the watch is off.
    size_t from = gm.lines.size();
    EXPECT_EQ(repliesTo(gm, "[ringwatch]"), std::vector<std::string>{TRANSLATE_getText(1819)});
    const auto zd = namedFrom(gm, from, "Zd");
    ASSERT_EQ(zd.size(), 1u);
    EXPECT_EQ(e2e::fieldsOf(zd[0])[1], TRANSLATE_getText(681));
    const auto dAgg = namedFrom(gm, from, "dAgg");
    ASSERT_EQ(dAgg.size(), 1u);
    EXPECT_EQ(e2e::fieldsOf(dAgg[0]), (std::vector<std::string>{"dAgg", "0", "0"}));
    from = gm.lines.size();
    EXPECT_EQ(repliesTo(gm, "[ringwatch]"), std::vector<std::string>{TRANSLATE_getText(1820)});
    EXPECT_TRUE(namedFrom(gm, from, "BZ").empty());
    EXPECT_TRUE(namedFrom(gm, from, "Zd").empty());

    // The sets stayed in force through the failed reload: sword and armour together add 10 to attack,
    // and taking the sword off ends the bonus with the sword's own attack.
    gm.skipAll();
    ASSERT_TRUE(e2e::pickUpAhead(gm, kX, kY, kEast)) << "the sword was not picked up";
    ASSERT_TRUE(e2e::pickUpAhead(gm, kX, kY, kSouthEast)) << "the armour was not picked up";
    gm.c.sendLine(Line("yi").i(kSwordSlot).i(kHand).i(0));
    const int withSword = e2e::nextStatus(gm, kStatusAttack);
    ASSERT_GT(withSword, 0);
    gm.pump(300);
    gm.skipAll();
    gm.c.sendLine(Line("yi").i(kArmourSlot).i(kBody).i(0));
    EXPECT_EQ(e2e::nextStatus(gm, kStatusAttack), withSword + 10);
    gm.pump(300);
    gm.skipAll();
    gm.c.sendLine(Line("yi").i(kHand).i(kSwordSlot).i(0));
    EXPECT_EQ(e2e::nextStatus(gm, kStatusAttack), 46);

    // A white box dropped on the town is found by a search for white boxes, on every floor.
    ASSERT_FALSE(whiteBoxName.empty());
    EXPECT_EQ(repliesTo(gm, std::string("[additem 1 ") + kWhiteBox + "]").size(), 1u);
    gm.c.sendLine(Line("fIM").i(kX).i(kY).i(kNorth));
    gm.pump(300);
    from = gm.lines.size();
    gm.c.sendLine(Line("QpfE").i(kX).i(kY).i(0).i(kArmourSlot));  // the slot the armour left
    ASSERT_TRUE(gm.sawLine(from, "TFCu 3 \n")) << "the box was not dropped";
    const auto white = repliesTo(gm, "[boxsearch white]");
    ASSERT_EQ(white.size(), 3u);
    EXPECT_EQ(white[0], "box search ");
    const std::regex found(R"(^\((.*)\)\(0:1000:(\d+):(\d+)\) tile:\d+ obj:\d+$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(white[1], m, found)) << white[1];
    EXPECT_EQ(m[1].str(), whiteBoxName);
    EXPECT_LE(std::abs(std::stoi(m[2].str()) - kX), 1);
    EXPECT_LE(std::abs(std::stoi(m[3].str()) - kY), 1);
    EXPECT_EQ(white[2], "Find Num = 1");
    EXPECT_EQ(repliesTo(gm, "[boxsearch black white]"),
              (std::vector<std::string>{"box search ", "Find Num = 0"}));

    // Bob at (38, 20) of the arena challenges Carol south-east of him at (39, 21) in ring 3: the game
    // master watching the rings is sent the list with the duel; a second duel there sends it again.
    Player carol, dave, erin;
    ASSERT_NO_FATAL_FAILURE(enter(carol, kSecond));
    ASSERT_NO_FATAL_FAILURE(enter(dave, kThird));
    ASSERT_NO_FATAL_FAILURE(enter(erin, kFourth));
    EXPECT_EQ(repliesTo(gm, "[ringwatch]"), std::vector<std::string>{TRANSLATE_getText(1819)});
    // A line of the list as sent: "<ring 3>: <second found> VS <first found>" and an escaped line break.
    const auto ring3Line = [](const char* second, const char* first) {
        char line[256], out[512];
        std::snprintf(line, sizeof line, "%s: %s VS %s\n", TRANSLATE_getText(1368), second, first);
        return std::string(UTIL_escapeField(line, out, sizeof out));
    };
    char escaped[2048];
    UTIL_escapeField(TRANSLATE_getText(682), escaped, sizeof escaped);
    std::strncat(escaped, ring3Line("carol_hero", "bob_hero").c_str(),
                 sizeof escaped - std::strlen(escaped) - 1);
    for (auto [a, b] : {std::pair{&bob, &carol}, std::pair{&dave, &erin}}) {
        ASSERT_TRUE(throughDoor(*a, kRingDoors[0])) << "the challenger was not warped into the ring";
        ASSERT_TRUE(throughDoor(*b, kRingDoors[1])) << "the challenged was not warped into the ring";
        b->c.sendLine(Line("dcMv").i(kAllowDuels));
        ASSERT_TRUE(b->next("SkBD"));
        a->c.sendLine(Line("fIM").i(38).i(20).i(kSouthEast));
        a->pump(500);
        gm.skipAll();
        from = gm.lines.size();
        a->c.sendLine(Line("ik").i(38).i(20));
        const auto window = gm.findFrom(from, "BZ", {});
        ASSERT_TRUE(window) << "no ring list";
        const auto f = e2e::fieldsOf(*window);
        ASSERT_GE(f.size(), 6u) << *window;
        EXPECT_EQ((std::vector<int>{dravo_client::decodeInt(f[1]), dravo_client::decodeInt(f[2]),
                                    dravo_client::decodeInt(f[3]), dravo_client::decodeInt(f[4])}),
                  (std::vector<int>{2, 2, 369, -1}));
        if (a == &bob)
            EXPECT_EQ(f[5], escaped);
        else
            EXPECT_EQ(f[5], std::string(escaped) + ring3Line("erin_hero", "dave_hero"));  // both duels
    }
}

}  // namespace
