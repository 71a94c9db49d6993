// The game masters' skill, technique and pet commands against the real server on a copy of the sample
// installation: the listed game master's replies and the messages that come with them, the pool pet
// found in the database after its logout, and an unlisted account that gets nothing and changes
// nothing, password included.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "core/translate.h"
#include "dravo_client.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;

constexpr int kX = 141, kY = 148;  // the login point
constexpr const char* kGm = "gmacct";
constexpr const char* kPlayer = "bob";
constexpr const char* kPassword = "s3cretWord";
constexpr int kSlime = 1;  // the sample's first enemy id

struct Reply {
    std::string text;
    int color;
    bool operator==(const Reply& o) const { return text == o.text && color == o.color; }
};
std::ostream& operator<<(std::ostream& os, const Reply& r) {
    return os << "{\"" << r.text << "\", " << r.color << "}";
}

Reply replyOf(const std::string& line) {
    const auto f = e2e::fieldsOf(line, e2e::TrailingEmpty::Drop);
    if (f.size() < 4) return {"<short line " + line + ">", -1};
    return {f[2], dravo_client::decodeInt(f[3])};
}
Reply plain(const std::string& text, int color = 0) {
    return {"P|" + text, color};
}
std::string text(int id) {
    return TRANSLATE_getText(id);
}
template <typename... A>
std::string formatted(int id, A... a) {
    char buf[512];
    return TRANSLATE_format(buf, sizeof buf, id, a...);
}

class SkillPetE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {kGm, kPlayer}; }
    void configure() override {
        std::ofstream(inst->file("data/debugger.txt"), std::ios::binary) << kGm << "\n";
        inst->setKey("setup.cf", "chatmagicpasswd", kPassword);
    }

    static void say(Player& p, const std::string& line) {
        p.c.sendLine(Line("uSr").i(kX).i(kY).s("P|" + line).i(0).i(1).i(0));
    }
    // The chat lines that came for one command line, closed by a marker command the game master's
    // "info 99999" answers with one line; `from` receives where the command's lines begin.
    static std::vector<Reply> repliesTo(Player& p, const std::string& command, size_t* from = nullptr) {
        const size_t start = p.lines.size();
        if (from) *from = start;
        say(p, command);
        say(p, "[info 99999]");
        const std::string marker = "P|" + text(582);
        const auto end =
            p.findFrom(start, "zdr", [&](const std::string& l) { return replyOf(l).text == marker; });
        EXPECT_TRUE(end) << "no answer to the marker after " << command;
        std::vector<Reply> out;
        for (size_t i = start; i < p.lines.size(); ++i) {
            if (e2e::nameOf(p.lines[i]) != "zdr") continue;
            const Reply r = replyOf(p.lines[i]);
            if (r.text == marker) break;
            out.push_back(r);
        }
        return out;
    }
    static std::vector<std::string> systemLinesFrom(const Player& p, size_t from) {
        std::vector<std::string> out;
        for (size_t i = from; i < p.lines.size(); ++i)
            if (e2e::nameOf(p.lines[i]) == "Zd") out.push_back(e2e::fieldsOf(p.lines[i])[1]);
        return out;
    }
    static bool startsWith(const std::string& s, const std::string& prefix) {
        return s.rfind(prefix, 0) == 0;
    }
};

TEST_F(SkillPetE2E, TheGameMasterSetsItsSkillsAndPetsAndAnUnlistedAccountGetsNothing) {
    TRANSLATE_load("/nonexistent/msg.yml");
    Player gm, bob;
    ASSERT_NO_FATAL_FAILURE(enter(gm, kGm));
    ASSERT_NO_FATAL_FAILURE(enter(bob, kPlayer));
    gm.pump(500);
    gm.skipAll();
    say(gm, std::string("[") + kPassword + " debug on]");
    ASSERT_TRUE(gm.findFrom(gm.lines.size(), "zdr"));

    // ---- skills and techniques
    const std::string setSkillUsage = "usage: setskill [haveskillindex] [skillid]";
    repliesTo(gm, "[delskill all]");
    EXPECT_EQ(repliesTo(gm, "[setskill -1 1]"),
              std::vector<Reply>({plain(text(592), 4), plain(setSkillUsage, 4)}));
    size_t from = 0;
    const std::vector<Reply> set = repliesTo(gm, "[setskill 0 1]", &from);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_TRUE(startsWith(set[0].text, "P|[0] = ")) << set[0].text;
    EXPECT_GT(set[0].text.size(), std::string("P|[0] = ").size());
    EXPECT_TRUE(e2e::cameFrom(gm, from, "cNE"));
    EXPECT_EQ(repliesTo(gm, "[skillsort 0]"), std::vector<Reply>{plain("skillsort NG")});
    EXPECT_TRUE(repliesTo(gm, "[delskill 20]", &from).empty());
    EXPECT_EQ(systemLinesFrom(gm, from),
              std::vector<std::string>({text(1856), "usage: delskill all or index(0-4)"}));
    EXPECT_EQ(repliesTo(gm, "[setskillslot 12]"), std::vector<Reply>{plain(formatted(1875, 12), 4)});
    EXPECT_EQ(repliesTo(gm, "[skillslot]"), std::vector<Reply>{plain("SkillSlot = 12", 4)});
    EXPECT_EQ(repliesTo(gm, "[setpettech 5 0 1]"),
              std::vector<Reply>({plain(text(596), 4),
                                  plain("usage: setpetskill [havepetindex] [havetechindex] [techid]", 4)}));

    // ---- pets
    const std::string made = formatted(1764, 12345);
    const std::string madePrefix = "P|" + made.substr(0, made.find("12345"));
    const std::vector<Reply> first = repliesTo(gm, "[makepet " + std::to_string(kSlime) + "]", &from);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(startsWith(first[0].text, madePrefix)) << first[0].text;
    EXPECT_TRUE(e2e::cameFrom(gm, from, "IsSy"));
    EXPECT_TRUE(e2e::cameFrom(gm, from, "AU"));
    for (int i = 1; i < 5; ++i) EXPECT_EQ(repliesTo(gm, "[makepet 1]").size(), 1u);
    EXPECT_EQ(repliesTo(gm, "[makepet 1]"), std::vector<Reply>{plain(formatted(1763))});
    EXPECT_EQ(repliesTo(gm, "[petinfo 0]").size(), 11u);
    EXPECT_EQ(repliesTo(gm, "[loyalty 0 20000]"), std::vector<Reply>{plain("VariableLoyalty=10000 ", 4)});
    EXPECT_EQ(repliesTo(gm, "[exchangepet 5 0]"), std::vector<Reply>{plain("invalid pet place", 4)});
    EXPECT_EQ(repliesTo(gm, "[exchangepet 0 0]"), std::vector<Reply>{plain("exchange [0] <-> [0]")});
    EXPECT_TRUE(repliesTo(gm, "[delpet 7]", &from).empty());
    EXPECT_EQ(systemLinesFrom(gm, from),
              std::vector<std::string>({text(1856), "usage: delpet all or index(0-4)"}));
    EXPECT_TRUE(repliesTo(gm, "[petlogflg On]", &from).empty());
    EXPECT_EQ(systemLinesFrom(gm, from), std::vector<std::string>{text(1796)});

    // ---- the unlisted account, password included: no reply, no pet, no skill slots
    bob.pump(300);
    bob.skipAll();
    const size_t bobFrom = bob.lines.size();
    say(bob, std::string("[") + kPassword + " makepet 1]");
    say(bob, std::string("[") + kPassword + " setskillslot 12]");
    say(bob, "[makepet 1]");
    say(bob, "[delpet 7]");
    repliesTo(gm, "[skillslot]");  // the game master's marker: bob's lines were taken before it
    bob.pump(500);
    for (size_t i = bobFrom; i < bob.lines.size(); ++i) {
        EXPECT_NE(e2e::nameOf(bob.lines[i]), "zdr") << bob.lines[i];
        EXPECT_NE(e2e::nameOf(bob.lines[i]), "Zd") << bob.lines[i];
    }

    // The logouts save: the exchanged pet is in the pool, four are carried; bob has none.
    e2e::leave(gm.c);
    gm.c.close();
    e2e::leave(bob.c);
    bob.c.close();
    const std::string pets = std::string("SELECT COUNT(*) FROM tbl_pet WHERE CdKey='") + kGm + "'";
    EXPECT_EQ(e2e::count(pets + " AND IsPoolPet=1"), 1);
    EXPECT_EQ(e2e::count(pets + " AND IsPoolPet=0"), 4);
    EXPECT_EQ(e2e::count(std::string("SELECT COUNT(*) FROM tbl_pet WHERE CdKey='") + kPlayer + "'"), 0);
    EXPECT_EQ(e2e::count(std::string("SELECT HaveSkillLimit FROM tbl_character WHERE CdKey='") + kGm + "'"),
              12);
    EXPECT_NE(
        e2e::count(std::string("SELECT HaveSkillLimit FROM tbl_character WHERE CdKey='") + kPlayer + "'"),
        12);
}

}  // namespace
