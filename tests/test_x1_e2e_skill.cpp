// The game masters' skill, technique and pet commands against the real server on a copy of the sample
// installation: the listed game master's replies and the messages that come with them, the pool pet
// found in the database after its logout, and an unlisted account that gets nothing and changes
// nothing, password included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/translate.h"
#include "support/e2e_gm.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using e2e::Player;

constexpr int kSlime = 1;  // the sample's first enemy id

std::string text(int id) {
    return TRANSLATE_getText(id);
}
template <typename... A>
std::string formatted(int id, A... a) {
    // The buffer is local to the call, so the formatted text has to be copied into the returned
    // std::string before the function ends.
    char buf[512];
    return TRANSLATE_format(buf, sizeof buf, id, a...);
}

class SkillPetE2E : public e2e::GmServerTest {
  protected:
    // Searching backwards from position 0 can match only at the very start, so the rest of the
    // string is not scanned. An empty prefix matches everything.
    static bool startsWith(const std::string& s, const std::string& prefix) {
        return s.rfind(prefix, 0) == 0;
    }
};

TEST_F(SkillPetE2E, TheGameMasterSetsItsSkillsAndPetsAndAnUnlistedAccountGetsNothing) {
    // Runs before text() and formatted() are first used, because the expected replies below are
    // built from this process's own catalogue.
    TRANSLATE_load("/nonexistent/msg.yml");
    Player gm, bob;
    // A fatal failure inside a helper ends only that helper. The wrapper ends the test too, so
    // nothing below runs with a player who never entered.
    ASSERT_NO_FATAL_FAILURE(enterBoth(gm, bob));

    // ---- skills and techniques
    const std::string setSkillUsage = "usage: setskill [haveskillindex] [skillid]";
    // The answer is not checked. Clearing first keeps the setskill check on index 0 independent of
    // any skills the character already has.
    repliesTo(gm, "[delskill all]");
    EXPECT_EQ(repliesTo(gm, "[setskill -1 1]"),
              std::vector<Reply>({e2e::gmSaid(text(592), 4), e2e::gmSaid(setSkillUsage, 4)}));
    // Each repliesTo call given &from overwrites it with the start of that command's lines, so
    // checks that read it must come before the next such call.
    size_t from = 0;
    const std::vector<Reply> set = repliesTo(gm, "[setskill 0 1]", &from);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_TRUE(startsWith(set[0].text, "P|[0] = ")) << set[0].text;
    // The text after the prefix is not pinned to a value, but it must not be empty.
    EXPECT_GT(set[0].text.size(), std::string("P|[0] = ").size());
    EXPECT_TRUE(e2e::cameFrom(gm, from, "cNE"));
    EXPECT_EQ(repliesTo(gm, "[skillsort 0]"), std::vector<Reply>{e2e::gmSaid("skillsort NG")});
    EXPECT_TRUE(repliesTo(gm, "[delskill 20]", &from).empty());
    EXPECT_EQ(systemMessagesFrom(gm, from),
              std::vector<std::string>({text(1856), "usage: delskill all or index(0-4)"}));
    // This value is read back from the character's row after the logout, so the 12 here and the 12
    // there must change together.
    EXPECT_EQ(repliesTo(gm, "[setskillslot 12]"), std::vector<Reply>{e2e::gmSaid(formatted(1875, 12), 4)});
    EXPECT_EQ(repliesTo(gm, "[skillslot]"), std::vector<Reply>{e2e::gmSaid("SkillSlot = 12", 4)});
    EXPECT_EQ(
        repliesTo(gm, "[setpettech 5 0 1]"),
        std::vector<Reply>({e2e::gmSaid(text(596), 4),
                            e2e::gmSaid("usage: setpetskill [havepetindex] [havetechindex] [techid]", 4)}));

    // ---- pets
    const std::string made = formatted(1764, 12345);
    // Formatting with a known number shows where the number stands in the text. Cutting there
    // leaves a prefix that fits whatever number the server prints.
    const std::string madePrefix = "P|" + made.substr(0, made.find("12345"));
    const std::vector<Reply> first = repliesTo(gm, "[makepet " + std::to_string(kSlime) + "]", &from);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(startsWith(first[0].text, madePrefix)) << first[0].text;
    EXPECT_TRUE(e2e::cameFrom(gm, from, "IsSy"));
    EXPECT_TRUE(e2e::cameFrom(gm, from, "AU"));
    // Starts at 1 because one pet is already made: four more fill places 0 to 4, and the sixth
    // request below is refused.
    for (int i = 1; i < 5; ++i) EXPECT_EQ(repliesTo(gm, "[makepet 1]").size(), 1u);
    EXPECT_EQ(repliesTo(gm, "[makepet 1]"), std::vector<Reply>{e2e::gmSaid(formatted(1763))});
    EXPECT_EQ(repliesTo(gm, "[petinfo 0]").size(), 11u);
    // Asking for 20000 gives 10000, so the value is capped rather than refused.
    EXPECT_EQ(repliesTo(gm, "[loyalty 0 20000]"),
              std::vector<Reply>{e2e::gmSaid("VariableLoyalty=10000 ", 4)});
    EXPECT_EQ(repliesTo(gm, "[exchangepet 5 0]"), std::vector<Reply>{e2e::gmSaid("invalid pet place", 4)});
    // This moves one of the five carried pets into the pool, which gives the one pool pet and four
    // carried pets counted at the end.
    EXPECT_EQ(repliesTo(gm, "[exchangepet 0 0]"), std::vector<Reply>{e2e::gmSaid("exchange [0] <-> [0]")});
    // Index 7 is outside 0-4, so no pet is lost and the final counts still add up to five.
    EXPECT_TRUE(repliesTo(gm, "[delpet 7]", &from).empty());
    EXPECT_EQ(systemMessagesFrom(gm, from),
              std::vector<std::string>({text(1856), "usage: delpet all or index(0-4)"}));
    EXPECT_TRUE(repliesTo(gm, "[petlogflg On]", &from).empty());
    EXPECT_EQ(systemMessagesFrom(gm, from), std::vector<std::string>{text(1796)});

    // ---- the unlisted account, password included: no reply, no pet, no skill slots
    const std::vector<std::string> offList = {std::string("[") + kPassword + " makepet 1]",
                                              std::string("[") + kPassword + " setskillslot 12]",
                                              "[makepet 1]", "[delpet 7]"};
    for (const std::string& line : heardByPlayer(gm, bob, offList)) {
        EXPECT_NE(e2e::nameOf(line), "zdr") << line;
        EXPECT_NE(e2e::nameOf(line), "Zd") << line;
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
    // Only a difference from 12 is required: it shows that bob's setskillslot line had no effect,
    // without fixing the limit he does have.
    EXPECT_NE(
        e2e::count(std::string("SELECT HaveSkillLimit FROM tbl_character WHERE CdKey='") + kPlayer + "'"),
        12);
}

}  // namespace
