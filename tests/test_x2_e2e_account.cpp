// The game masters' account and connection commands, the slot read-outs and the consistency check
// against the real server on a copy of the sample installation: players found, messaged, disconnected
// and logged out, a login id changed and found again in the database, the return to the login point,
// and the silence an unlisted account gets even with the command password.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/translate.h"
#include "support/e2e_gm.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using e2e::Player;

constexpr const char* kB = "carl";
constexpr const char* kC = "dana";
constexpr int kCreatedImage = 100002;  // the image the test characters are made with

class AccountE2E : public e2e::GmServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {kGm, kPlayer, kB, kC}; }
    // The login gate lets the first return to the login point through and refuses every later one.
    void configure() override {
        GmServerTest::configure();
        addToScript(
            "\ngateCalls = 0\n"
            "function Gate(player) gateCalls = gateCalls + 1 if gateCalls > 1 then return -1 end return 0 "
            "end\n"
            "NL.RegLoginGateEvent(nil, 'Gate')\n");
    }

    static bool startsWith(const std::string& s, const std::string& prefix) {
        return s.compare(0, prefix.size(), prefix) == 0;
    }
    // Waits for a system message from `from` on that holds `part`.
    static bool toldPart(Player& p, size_t from, const std::string& part) {
        return p
            .findFrom(from, "Zd",
                      [&](const std::string& l) {
                          const auto f = e2e::fieldsOf(l);
                          return f.size() > 1 && f[1].find(part) != std::string::npos;
                      })
            .has_value();
    }
    static int column(const std::string& col, const std::string& account) {
        return e2e::count("SELECT " + col + " FROM tbl_character WHERE CdKey='" + account + "'");
    }
};

TEST_F(AccountE2E, AListedGameMasterReachesOtherPlayersAndAccounts) {
    TRANSLATE_load("/nonexistent/msg.yml");
    Player gm, bob, carl, dana;
    ASSERT_NO_FATAL_FAILURE(enterBoth(gm, bob));
    ASSERT_NO_FATAL_FAILURE(enter(carl, kB));
    ASSERT_NO_FATAL_FAILURE(enter(dana, kC));
    gm.pump(300);

    // An unlisted account, password included: nothing answers and nobody is reached.
    const size_t carlFrom = carl.mark();
    for (const std::string& line :
         heardByPlayer(gm, bob,
                       {"[s3cretWord finduser carl]", "[finduser carl]", "[s3cretWord telcdkey carl hi]",
                        "[s3cretWord killuser carl]", "[s3cretWord checkdpnum]", "[s3cretWord alllogout]",
                        "[s3cretWord changepralid carl pwned]", "[s3cretWord simplelogout]"})) {
        EXPECT_NE(e2e::nameOf(line), "zdr") << line;
        EXPECT_NE(e2e::nameOf(line), "Zd") << line;
    }
    EXPECT_FALSE(e2e::cameFrom(carl, carlFrom, "Zd"));

    // The slot read-outs.
    EXPECT_EQ(repliesTo(gm, "[checkdpnum]"),
              std::vector<Reply>{
                  e2e::gmSaid("DataPlaceNumber = " + std::to_string(column("DataPlaceNumber", kGm)), 4)});
    EXPECT_EQ(repliesTo(gm, "[checkmaxpphl]"),
              std::vector<Reply>{e2e::gmSaid(
                  "MaxPoolPetHaveLimit = " + std::to_string(column("MaxPoolPetHaveLimit", kGm)), 4)});
    EXPECT_EQ(repliesTo(gm, "[checkoinum]"),
              std::vector<Reply>{e2e::gmSaid("OriginalImageNumber = " + std::to_string(kCreatedImage), 4)});

    // The consistency check of the running sample world.
    size_t from = gm.lines.size();
    EXPECT_TRUE(repliesTo(gm, "[checksys]", &from).empty());
    EXPECT_EQ(systemMessagesFrom(gm, from), std::vector<std::string>{"checksys is complete!  perfect! "});

    // Players by account id.
    const auto found = repliesTo(gm, std::string("[finduser ") + kB + "]");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(startsWith(found[0].text, "P|carl[carl_hero]pos =  0 1000 ")) << found[0];
    EXPECT_EQ(found[0].color, 4);
    EXPECT_EQ(repliesTo(gm, "[finduser nobody]"), std::vector<Reply>{e2e::gmSaid("nobody Not found", 4)});
    from = carl.mark();
    EXPECT_EQ(repliesTo(gm, "[telcdkey carl hello there]"), std::vector<Reply>{e2e::gmSaid("telcdkey Ok")});
    EXPECT_TRUE(carl.toldFrom(from, "hello there"));
    EXPECT_EQ(repliesTo(gm, "[telcdkey carl]"), std::vector<Reply>{e2e::gmSaid("err")});

    // The account look-ups through the database.
    EXPECT_EQ(repliesTo(gm, "[cdkeysearch]"), (std::vector<Reply>{e2e::gmSaid(TRANSLATE_getText(1797), 4),
                                                                  e2e::gmSaid(TRANSLATE_getText(1798))}));
    from = gm.lines.size();
    repliesTo(gm, "[cdkeysearch carl]");
    EXPECT_TRUE(toldPart(gm, from, "carl_hero")) << e2e::linesFrom(gm, from);
    // The account's password column stays empty in the report.
    for (const std::string& m : systemMessagesFrom(gm, from))
        EXPECT_EQ(m.find(e2e::password(kB)), std::string::npos) << m;
    from = gm.lines.size();
    repliesTo(gm, "[changepralid carl newid]");
    EXPECT_TRUE(toldPart(gm, from, "newid")) << e2e::linesFrom(gm, from);
    EXPECT_EQ(e2e::count("SELECT count(1) FROM tbl_user WHERE CdKey='carl' AND AccountID='newid'"), 1);
    from = gm.lines.size();
    repliesTo(gm, "[pralsearch newid]");
    EXPECT_TRUE(toldPart(gm, from, "carl")) << e2e::linesFrom(gm, from);
    from = gm.lines.size();
    repliesTo(gm, "[pralsearch nosuchid]");
    EXPECT_TRUE(toldPart(gm, from, "nosuchid")) << e2e::linesFrom(gm, from);
    // What the unlisted account typed changed no login id.
    EXPECT_EQ(e2e::count("SELECT count(1) FROM tbl_user WHERE AccountID='pwned'"), 0);

    // Back to the login point; the second time the login gate refuses.
    EXPECT_EQ(repliesTo(gm, "[simplelogout]"), std::vector<Reply>{e2e::gmSaid(TRANSLATE_getText(616))});
    EXPECT_EQ(repliesTo(gm, "[simplelogout]"), std::vector<Reply>{e2e::gmSaid(TRANSLATE_getText(617))});

    // A player disconnected: closed, saved (what it said since its login counts) and its account unlocked.
    const int talked = column("TalkCount", kB);
    say(carl, "bye");
    gm.pump(300);
    EXPECT_EQ(repliesTo(gm, "[killuser carl]"),
              std::vector<Reply>{e2e::gmSaid("carl[carl_hero] is killed", 4)});
    EXPECT_TRUE(carl.c.waitClosed(3000));
    bool unlocked = false;
    for (int i = 0; i < 50 && !unlocked; ++i) {
        gm.pump(100);
        unlocked = e2e::count("SELECT count(1) FROM tbl_lock WHERE CdKey='carl'") == 0;
    }
    EXPECT_TRUE(unlocked);
    EXPECT_GT(column("TalkCount", kB), talked);
    EXPECT_EQ(repliesTo(gm, "[finduser carl]"), std::vector<Reply>{e2e::gmSaid("carl Not found", 4)});

    // Everyone else logged out; the game master stays.
    const size_t danaFrom = dana.mark(), bobFrom = bob.mark();
    EXPECT_TRUE(repliesTo(gm, "[alllogout]").empty());
    EXPECT_TRUE(dana.findFrom(danaFrom, "HMNy")) << e2e::linesFrom(dana, danaFrom);
    EXPECT_TRUE(bob.findFrom(bobFrom, "HMNy")) << e2e::linesFrom(bob, bobFrom);
    EXPECT_EQ(repliesTo(gm, "[checkdpnum]").size(), 1u);
    e2e::leave(gm.c);
}

}  // namespace
