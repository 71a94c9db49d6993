// The notice, mail, floor effect, address-book, fever and stamp commands of a listed game master
// against the real server on a copy of the sample installation: what the other players get, what
// the game master is answered, the cards kept in the database after logout, and the silence an
// unlisted account gets even with the command password.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravo_client.h"
#include "core/translate.h"
#include "support/e2e_gm.h"
#include "support/e2e_login.h"

namespace {

using e2e::Player;

constexpr const char* kB = "bram";
constexpr const char* kC = "cora";
constexpr int kStampCard = 2210;

std::string formatted(int id, const char* a, int n) {
    char buf[512];
    return TRANSLATE_format(buf, sizeof buf, id, a, n);
}
std::string formatted(int id, int a, int b, int c) {
    char buf[512];
    return TRANSLATE_format(buf, sizeof buf, id, a, b, c);
}

class MailE2E : public e2e::GmServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {kGm, kPlayer, kB, kC}; }

    // Whether a "zzd" with the effect and value came to the player from `from` on.
    static bool gotEffect(Player& p, size_t from, int effect, int value) {
        return p
            .findFrom(from, "zzd",
                      [&](const std::string& l) {
                          const auto f = e2e::fieldsOf(l);
                          return f.size() >= 3 && dravo_client::decodeInt(f[1]) == effect &&
                                 dravo_client::decodeInt(f[2]) == value;
                      })
            .has_value();
    }
    static bool told(Player& p, size_t from, const std::string& text) { return p.toldFrom(from, text); }
};

TEST_F(MailE2E, AListedGameMasterReachesThePlayersAndRunsItsFeverAndStamps) {
    TRANSLATE_load("/nonexistent/msg.yml");
    Player gm, bob, b, c;
    ASSERT_NO_FATAL_FAILURE(enterBoth(gm, bob));
    ASSERT_NO_FATAL_FAILURE(enter(b, kB));
    ASSERT_NO_FATAL_FAILURE(enter(c, kC));
    gm.pump(300);
    gm.skipAll();

    // An unlisted account, password included: no answer, nothing reaches the others.
    const size_t bBefore = b.mark();
    for (const std::string& line :
         heardByPlayer(gm, bob,
                       {"[s3cretWord announce hush]", "[announce hush]", "[s3cretWord feverstart]",
                        "[s3cretWord effect 1000 4 1]", "[s3cretWord systemmail bram 0 psst]"})) {
        EXPECT_NE(e2e::nameOf(line), "zdr") << line;
        EXPECT_NE(e2e::nameOf(line), "Zd") << line;
        EXPECT_NE(e2e::nameOf(line), "zzd") << line;
    }
    b.pump(200);
    EXPECT_FALSE(e2e::cameFrom(b, bBefore, "Zd")) << e2e::linesFrom(b, bBefore);

    // The notice reaches everybody, the game master included.
    size_t from = 0;
    const size_t bAt = b.mark(), cAt = c.mark();
    EXPECT_TRUE(repliesTo(gm, "[announce hi]", &from).empty());
    EXPECT_EQ(systemMessagesFrom(gm, from), std::vector<std::string>{"hi"});
    EXPECT_TRUE(told(b, bAt, "hi"));
    EXPECT_TRUE(told(c, cAt, "hi"));

    // The floor effect on the login floor, then all off.
    size_t bFx = b.mark(), cFx = c.mark();
    repliesTo(gm, "[effect 1000 4 1]", &from);
    EXPECT_TRUE(gotEffect(gm, from, 4, 1)) << e2e::linesFrom(gm, from);
    EXPECT_TRUE(gotEffect(b, bFx, 4, 1));
    EXPECT_TRUE(gotEffect(c, cFx, 4, 1));
    bFx = b.mark();
    repliesTo(gm, "[effect alloff]", &from);
    EXPECT_TRUE(gotEffect(gm, from, 0, 0));
    EXPECT_TRUE(gotEffect(b, bFx, 0, 0));

    // System mail to B online here, and a scan that gives too little.
    const int bReg =
        e2e::count(std::string("SELECT RegistNumber FROM tbl_character WHERE CdKey='") + kB + "'");
    const size_t bMail = b.mark();
    repliesTo(gm, "[systemmail bram " + std::to_string(bReg) + " hello]", &from);
    EXPECT_EQ(systemMessagesFrom(gm, from), std::vector<std::string>{formatted(618, kB, bReg)});
    EXPECT_TRUE(told(b, bMail, "hello"));
    repliesTo(gm, "[systemmail x]", &from);
    EXPECT_EQ(systemMessagesFrom(gm, from), std::vector<std::string>{"system mail failed"});

    // A card exchange with the first player, then the whole book; the pet-mail aid on nobody.
    repliesTo(gm, "[randomaddressbook]", &from);
    EXPECT_FALSE(systemMessagesFrom(gm, from).empty());
    repliesTo(gm, "[filladdressbook]");
    repliesTo(gm, "[setmailmode Nobody 4]", &from);
    EXPECT_EQ(systemMessagesFrom(gm, from).size(), 1u);

    // A sword into the first bag slot (8) for the stamp commands.
    repliesTo(gm, "[additem 2]");

    // Fever time.
    const struct {
        std::string line;
        std::vector<Reply> replies;
    } rows[] = {
        {"[feverhavetime 100000]", {e2e::gmSaid("feverhavetime 6:00:00")}},
        {"[feverhavetime 3600]", {e2e::gmSaid("feverhavetime 0:60:00")}},
        {"[feverstart]", {e2e::gmSaid("Fever Start !!"), e2e::gmSaid("    Rest 0:60:00")}},
        {"[feverstop]", {e2e::gmSaid("Fever Stop "), e2e::gmSaid("    Rest 0:60:00")}},
        {"[feverstop]", {e2e::gmSaid("Not Fever Time "), e2e::gmSaid("    Rest 0:60:00")}},
        {"[stampcount 8]", {e2e::gmSaid(TRANSLATE_getText(1840), 4)}},
    };
    for (const auto& r : rows) {
        const auto got = repliesTo(gm, r.line, &from);
        if (r.line == "[feverstart]") {
            // The rest may already have run down by a second.
            ASSERT_EQ(got.size(), 2u) << r.line;
            EXPECT_EQ(got[0], r.replies[0]);
            continue;
        }
        if (r.line == "[feverstop]") {
            ASSERT_EQ(got.size(), 2u) << r.line;
            EXPECT_EQ(got[0], r.replies[0]);
            if (got[0].text == "P|Fever Stop ") {
                EXPECT_TRUE(gm.findFrom(from, "MTg"));
            }
            continue;
        }
        EXPECT_EQ(got, r.replies) << r.line;
    }
    const auto again = repliesTo(gm, "[feverstart]");
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(repliesTo(gm, "[feverstart]").at(0), e2e::gmSaid("Now Already Fever !!"));

    // Stamps: the sword of slot 8 and an empty slot; a stamp card made into the next bag slot.
    repliesTo(gm, "[hanko 8]", &from);
    auto said = systemMessagesFrom(gm, from);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), "Hanko OK");
    repliesTo(gm, "[hanko 30]", &from);
    EXPECT_EQ(systemMessagesFrom(gm, from), std::vector<std::string>{"itemindex error"});
    repliesTo(gm, "[additem " + std::to_string(kStampCard) + "]");
    const auto raised = repliesTo(gm, "[addstampcnt " + std::to_string(kStampCard) + " 3]");
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].color, 4);
    EXPECT_EQ(raised[0], e2e::gmSaid(formatted(1878, 1, 0, 3), 4));

    e2e::leave(gm.c);
    e2e::leave(b.c);
    e2e::leave(c.c);
    e2e::leave(bob.c);
    for (const char* who : {kB, kC})
        EXPECT_EQ(e2e::count(std::string("SELECT COUNT(*) FROM tbl_addressbook WHERE CdKey='") + kGm +
                             "' AND ToCdKey='" + who + "'"),
                  1)
            << who;
}

}  // namespace
