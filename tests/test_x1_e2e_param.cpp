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
#include "support/e2e_battle.h"
#include "support/e2e_craft.h"
#include "support/e2e_gm.h"
#include "support/e2e_login.h"
#include "support/e2e_npc.h"
#include "support/test_env.h"

namespace {

using e2e::Player;

constexpr int kLoneJob = 9;  // a job the copy's job file gains and no lineage lists
constexpr int kGoldBit = 27;
// Fields of the pet-slot status: hit points and force points.
constexpr int kPetHpBit = 3, kPetFpBit = 5;

std::string formatted(int id, int a, int b) {
    char buf[512];
    return TRANSLATE_format(buf, sizeof buf, id, a, b);
}

class ParamE2E : public e2e::GmServerTest {
  protected:
    void configure() override {
        GmServerTest::configure();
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
    ASSERT_NO_FATAL_FAILURE(debugOn(gm));

    // An unlisted account, password included: no answer, nothing changes.
    EXPECT_TRUE(repliesTo(gm, "[checkfame]").empty());
    for (const std::string& line : heardByPlayer(
             gm, bob, {"[s3cretWord level 77]", "[level 77]", "[s3cretWord gold 5]", "[morph 3]"})) {
        EXPECT_NE(e2e::nameOf(line), "zdr") << line;
        EXPECT_NE(e2e::nameOf(line), "Zd") << line;
        EXPECT_NE(e2e::nameOf(line), "aPc") << line;
    }

    size_t from = 0;
    EXPECT_EQ(repliesTo(gm, "[gold 999999999]", &from), std::vector<Reply>{e2e::gmSaid("gold = 10000")});
    EXPECT_EQ(goldShown(gm, from), 10000);
    const struct {
        std::string line;
        std::vector<Reply> replies;
    } rows[] = {
        {"[vital 1234]", {e2e::gmSaid("vital = 1234 ( 12)")}},
        {"[luck 0]", {e2e::gmSaid("Luck=1 ", 4)}},
        {"[getfame 10000]", {e2e::gmSaid("FameGetValue=4800 ", 4)}},
        {"[setinjury 101]", {e2e::gmSaid(TRANSLATE_getText(590))}},
        {"[setinjury 26]", {e2e::gmSaid(formatted(594, 26, 2))}},
        {"[setjob " + std::to_string(kLoneJob) + "]",
         {e2e::gmSaid("Job = " + std::to_string(kLoneJob) + " Job_Ancestry = -1 JobRank=-1")}},
        {"[level 500]", {e2e::gmSaid("lv = 500")}},
    };
    for (const auto& r : rows) EXPECT_EQ(repliesTo(gm, r.line), r.replies) << r.line;

    EXPECT_EQ(repliesTo(gm, "[heal]", &from), std::vector<Reply>{e2e::gmSaid("healing completed.")});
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
