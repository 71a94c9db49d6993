// The game master's own-value commands against the real server on a copy of the sample installation
// whose debugger list names one account: the replies in order and what they change, a wounded pet
// healed to full, an onlooker seeing a new image, the level kept in the database after logout, and the
// silence an unlisted account gets even with the command password.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/translate.h"
#include "dravo_client.h"
#include "support/e2e_battle.h"
#include "support/e2e_craft.h"
#include "support/e2e_login.h"
#include "support/e2e_npc.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;

constexpr int kX = 141, kY = 148;  // the login point
constexpr const char* kGm = "gmacct";
constexpr const char* kPlayer = "bob";
constexpr const char* kPassword = "s3cretWord";
constexpr int kLoneJob = 9;  // a job the copy's job file gains and no lineage lists
constexpr int kGoldBit = 27;
// Fields of the pet-slot status: hit points and force points.
constexpr int kPetHpBit = 3, kPetFpBit = 5;

struct Reply {
    int obj;
    std::string text;
    int color;
    bool operator==(const Reply& o) const { return obj == o.obj && text == o.text && color == o.color; }
};
std::ostream& operator<<(std::ostream& os, const Reply& r) {
    return os << "{" << r.obj << ", \"" << r.text << "\", " << r.color << "}";
}

Reply replyOf(const std::string& line) {
    const auto f = e2e::fieldsOf(line, e2e::TrailingEmpty::Drop);
    if (f.size() < 4) return {0, "<short line " + line + ">", -1};
    return {dravo_client::decodeInt(f[1]), f[2], dravo_client::decodeInt(f[3])};
}
Reply reply(const std::string& text, int color = 0) {
    return {-1, "P|" + text, color};
}
std::string formatted(int id, int a, int b) {
    char buf[512];
    return TRANSLATE_format(buf, sizeof buf, id, a, b);
}

class ParamE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {kGm, kPlayer}; }
    void configure() override {
        std::ofstream(inst->file("data/debugger.txt"), std::ios::binary) << kGm << "\n";
        inst->setKey("setup.cf", "chatmagicpasswd", kPassword);
        // A copy of the last job row under an id of its own, listed by no lineage.
        const std::string path = inst->file("data/jobs.txt");
        std::string last;
        std::istringstream rows(testenv::readFile(path));
        for (std::string row; std::getline(rows, row);)
            if (!row.empty() && row[0] != '#' && row.find('\t') != std::string::npos) last = row;
        ASSERT_FALSE(last.empty());
        std::vector<std::string> cols = e2e::split(last, '\t');
        ASSERT_GT(cols.size(), 3u);
        cols[2] = std::to_string(kLoneJob);
        std::string added;
        for (size_t i = 0; i < cols.size(); ++i) added += (i ? "\t" : "") + cols[i];
        std::string all = testenv::readFile(path);
        if (!all.empty() && all.back() != '\n') all += "\n";
        std::ofstream(path, std::ios::binary) << all << added << "\n";
    }

    static void say(Player& p, const std::string& text) {
        p.c.sendLine(Line("uSr").i(kX).i(kY).s("P|" + text).i(0).i(1).i(0));
    }
    // The chat lines that came for one command line: a marker command after it ("info 99999",
    // answered with one line) closes the replies. `from` gets where the command's lines begin.
    static std::vector<Reply> repliesTo(Player& p, const std::string& command, size_t* from = nullptr) {
        const size_t start = p.lines.size();
        if (from) *from = start;
        say(p, command);
        say(p, "[info 99999]");
        const std::string marker = "P|" + std::string(TRANSLATE_getText(582));
        EXPECT_TRUE(p.findFrom(start, "zdr", [&](const std::string& l) { return replyOf(l).text == marker; }))
            << "no answer to the marker after " << command;
        std::vector<Reply> out;
        for (size_t i = start; i < p.lines.size(); ++i) {
            if (e2e::nameOf(p.lines[i]) != "zdr") continue;
            const Reply r = replyOf(p.lines[i]);
            if (r.text == marker) break;
            out.push_back(r);
        }
        return out;
    }
    static std::vector<std::string> systemMessagesFrom(const Player& p, size_t from) {
        std::vector<std::string> out;
        for (size_t i = from; i < p.lines.size(); ++i)
            if (e2e::nameOf(p.lines[i]) == "Zd") out.push_back(e2e::fieldsOf(p.lines[i])[1]);
        return out;
    }
    // A field of the last pet-slot status line ("IsSy") of pet position 0 from `from` on, by its mask bit.
    static std::optional<int> petField(const Player& p, size_t from, int bit) {
        std::optional<int> v;
        for (size_t i = from; i < p.lines.size(); ++i) {
            const std::string& l = p.lines[i];
            if (e2e::nameOf(l) != "IsSy" || e2e::fieldsOf(l)[1] != "0") continue;
            const size_t text = l.find(' ', l.find(' ') + 1);
            if (auto f = e2e::statusField("IsSy" + l.substr(text), bit)) v = f;
        }
        return v;
    }
    // The gold field of the last status line from `from` on, -1 when none carried it.
    static int goldShown(const Player& p, size_t from) {
        int gold = -1;
        for (size_t i = from; i < p.lines.size(); ++i)
            if (e2e::nameOf(p.lines[i]) == "aPc")
                if (auto v = e2e::statusField(p.lines[i], kGoldBit)) gold = *v;
        return gold;
    }
};

TEST_F(ParamE2E, AListedGameMasterSetsItsOwnValues) {
    TRANSLATE_load("/nonexistent/msg.yml");
    Player gm, bob;
    // The game master comes in with a wounded pet in position 0.
    const int regNo = e2e::makeStoredChar(inst->port(), kGm);
    ASSERT_GE(regNo, 0);
    e2e::StoredPet wounded;
    wounded.hp = 1;
    e2e::putPet(kGm, regNo, wounded);
    ASSERT_NO_FATAL_FAILURE(e2e::enterAgain(gm, inst->port(), kGm));
    ASSERT_NO_FATAL_FAILURE(enter(bob, kPlayer));
    gm.pump(500);
    gm.skipAll();
    const size_t opened = gm.lines.size();
    say(gm, std::string("[") + kPassword + " debug on]");
    ASSERT_TRUE(gm.findFrom(opened, "zdr")) << "no answer to debug on";

    // An unlisted account, password included: no answer, nothing changes.
    bob.pump(300);
    bob.skipAll();
    const size_t bobFrom = bob.lines.size();
    for (const char* line : {"[s3cretWord level 77]", "[level 77]", "[s3cretWord gold 5]", "[morph 3]"})
        say(bob, line);
    EXPECT_TRUE(repliesTo(gm, "[checkfame]").empty());  // bob's lines were taken before this one
    bob.pump(500);
    for (size_t i = bobFrom; i < bob.lines.size(); ++i) {
        EXPECT_NE(e2e::nameOf(bob.lines[i]), "zdr") << bob.lines[i];
        EXPECT_NE(e2e::nameOf(bob.lines[i]), "Zd") << bob.lines[i];
        EXPECT_NE(e2e::nameOf(bob.lines[i]), "aPc") << bob.lines[i];
    }

    size_t from = 0;
    EXPECT_EQ(repliesTo(gm, "[gold 999999999]", &from), std::vector<Reply>{reply("gold = 10000")});
    EXPECT_EQ(goldShown(gm, from), 10000);
    const struct {
        std::string line;
        std::vector<Reply> replies;
    } rows[] = {
        {"[vital 1234]", {reply("vital = 1234 ( 12)")}},
        {"[luck 0]", {reply("Luck=1 ", 4)}},
        {"[getfame 10000]", {reply("FameGetValue=4800 ", 4)}},
        {"[setinjury 101]", {reply(TRANSLATE_getText(590))}},
        {"[setinjury 26]", {reply(formatted(594, 26, 2))}},
        {"[setjob " + std::to_string(kLoneJob) + "]",
         {reply("Job = " + std::to_string(kLoneJob) + " Job_Ancestry = -1 JobRank=-1")}},
        {"[level 500]", {reply("lv = 500")}},
    };
    for (const auto& r : rows) EXPECT_EQ(repliesTo(gm, r.line), r.replies) << r.line;

    EXPECT_EQ(repliesTo(gm, "[heal]", &from), std::vector<Reply>{reply("healing completed.")});
    // The pet's points come back (the client learns hit and force points only); the database keeps them.
    const int petHp = petField(gm, from, kPetHpBit).value_or(-1);
    EXPECT_GT(petHp, wounded.hp) << e2e::linesFrom(gm, from);
    EXPECT_TRUE(petField(gm, from, kPetFpBit)) << e2e::linesFrom(gm, from);

    EXPECT_TRUE(repliesTo(gm, "[morph 7]", &from).empty());
    EXPECT_EQ(systemMessagesFrom(gm, from), std::vector<std::string>{TRANSLATE_getText(1830)});
    EXPECT_TRUE(repliesTo(gm, "[morph 0]", &from).empty());

    // The onlooker sees the new image.
    const size_t seenFrom = bob.lines.size();
    EXPECT_TRUE(repliesTo(gm, "[metamo 100005]").empty());
    const auto seen = bob.findFrom(seenFrom, "nsY", [](const std::string& l) {
        const auto parts = e2e::describedIn(l, std::string(kGm) + "_hero");
        return parts.size() > 5 && parts[5] == "100005";
    });
    EXPECT_TRUE(seen) << e2e::linesFrom(bob, seenFrom);

    e2e::leave(gm.c);
    e2e::leave(bob.c);
    EXPECT_EQ(e2e::count(std::string("SELECT Lv FROM tbl_character WHERE CdKey='") + kGm + "'"), 500);
    EXPECT_EQ(e2e::count(std::string("SELECT Lv FROM tbl_character WHERE CdKey='") + kPlayer + "'"), 1);
    EXPECT_EQ(e2e::count(std::string("SELECT Hp FROM tbl_pet WHERE CdKey='") + kGm + "'"), petHp);
}

}  // namespace
