// The notice, mail, floor effect, address-book, fever and stamp commands of a listed game master
// against the real server on a copy of the sample installation: what the other players get, what
// the game master is answered, the cards kept in the database after a save, and the silence an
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
                        "[s3cretWord feverhavetime 100000]", "[s3cretWord effect 1000 4 1]",
                        "[s3cretWord systemmail bram 0 psst]"})) {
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
    cFx = c.mark();
    repliesTo(gm, "[effect alloff]", &from);
    EXPECT_TRUE(gotEffect(gm, from, 0, 0));
    EXPECT_TRUE(gotEffect(b, bFx, 0, 0));
    EXPECT_TRUE(gotEffect(c, cFx, 0, 0));

    // System mail to B online here, and a scan that gives too little.
    const int bReg =
        e2e::count(std::string("SELECT RegistNumber FROM tbl_character WHERE CdKey='") + kB + "'");
    const size_t bMail = b.mark();
    repliesTo(gm, "[systemmail bram " + std::to_string(bReg) + " hello]", &from);
    EXPECT_EQ(systemMessagesFrom(gm, from), std::vector<std::string>{formatted(618, kB, bReg)});
    EXPECT_TRUE(told(b, bMail, "hello"));
    repliesTo(gm, "[systemmail x]", &from);
    EXPECT_EQ(systemMessagesFrom(gm, from), std::vector<std::string>{"system mail failed"});

    // A card exchange with the first player, then the whole book kept by a save; with a card of
    // everybody another exchange does nothing.
    repliesTo(gm, "[randomaddressbook]", &from);
    EXPECT_FALSE(systemMessagesFrom(gm, from).empty());
    repliesTo(gm, "[filladdressbook]");
    EXPECT_EQ(repliesTo(gm, "[save]"), std::vector<Reply>{e2e::gmSaid("save")});
    for (const char* who : {kB, kC}) {
        const std::string sql = std::string("SELECT COUNT(*) FROM tbl_addressbook WHERE CdKey='") + kGm +
                                "' AND ToCdKey='" + who + "'";
        for (int i = 0; i < 50 && e2e::count(sql) != 1; ++i) gm.pump(100);
        EXPECT_EQ(e2e::count(sql), 1) << who;
    }
    const size_t bBook = b.mark(), cBook = c.mark();
    EXPECT_TRUE(repliesTo(gm, "[randomaddressbook]", &from).empty());
    EXPECT_TRUE(systemMessagesFrom(gm, from).empty());
    EXPECT_FALSE(e2e::cameFrom(gm, from, "vI")) << e2e::linesFrom(gm, from);
    b.pump(200);
    c.pump(200);
    for (Player* who : {&b, &c}) {
        const size_t at = who == &b ? bBook : cBook;
        EXPECT_FALSE(e2e::cameFrom(*who, at, "Zd")) << e2e::linesFrom(*who, at);
        EXPECT_FALSE(e2e::cameFrom(*who, at, "vI")) << e2e::linesFrom(*who, at);
    }

    // A pet of the game master's put down in front of it carries no mail.
    repliesTo(gm, "[makepet 1]");
    repliesTo(gm, "[putpet 0]", &from);
    std::string petName;
    std::string putDown = TRANSLATE_getText(536);
    putDown = putDown.substr(0, putDown.find("%s"));
    for (const std::string& m : systemMessagesFrom(gm, from))
        if (m.rfind(putDown, 0) == 0) petName = m.substr(putDown.size(), m.find(" (") - putDown.size());
    ASSERT_FALSE(petName.empty()) << e2e::linesFrom(gm, from);
    repliesTo(gm, "[setmailmode " + petName + " 4]", &from);
    EXPECT_EQ(systemMessagesFrom(gm, from), std::vector<std::string>{formatted(1792, petName.c_str(), 0)});

    // A sword into the first bag slot (8) for the stamp commands.
    repliesTo(gm, "[additem 2]");

    // Fever time: the stock capped, a full hour shown as 60 minutes, started twice, stopped twice.
    EXPECT_EQ(repliesTo(gm, "[feverhavetime 100000]"),
              std::vector<Reply>{e2e::gmSaid("feverhavetime 6:00:00")});
    EXPECT_EQ(repliesTo(gm, "[feverhavetime 3600]"),
              std::vector<Reply>{e2e::gmSaid("feverhavetime 0:60:00")});
    auto got = repliesTo(gm, "[feverstart]");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], e2e::gmSaid("Fever Start !!"));
    EXPECT_EQ(got[1].text.rfind("P|    Rest 0:", 0), 0u) << got[1].text;  // may have run down a second
    got = repliesTo(gm, "[feverstart]");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], e2e::gmSaid("Now Already Fever !!"));
    got = repliesTo(gm, "[feverstop]", &from);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], e2e::gmSaid("Fever Stop "));
    EXPECT_TRUE(gm.findFrom(from, "MTg")) << e2e::linesFrom(gm, from);
    got = repliesTo(gm, "[feverstop]");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], e2e::gmSaid("Not Fever Time "));
    EXPECT_EQ(repliesTo(gm, "[stampcount 8]"), std::vector<Reply>{e2e::gmSaid(TRANSLATE_getText(1840), 4)});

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
}

}  // namespace
