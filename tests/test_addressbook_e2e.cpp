// Cards and mail against the real server on a copy of the sample installation: two players exchange
// cards face to face, mail each other, send group mail, delete a card, and a logout marks the card
// offline; a nickname is stored with the character; the account tool refuses the mail names.

#include <gtest/gtest.h>

#include <regex>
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
constexpr int kCardSwitch = 1 << 4;

std::string catalogue(int id, const std::string& a = "", const std::string& b = "") {
    char buf[1024];
    TRANSLATE_format(buf, sizeof buf, id, a.c_str(), b.c_str());
    return buf;
}

class AddressBookE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob"}; }

    void SetUp() override {
        e2e::ServerTest::SetUp();
        TRANSLATE_load("/nonexistent/msg.yml");
        ASSERT_NO_FATAL_FAILURE(enter(a, "alice"));
        ASSERT_NO_FATAL_FAILURE(enter(b, "bob"));
        for (Player* p : {&a, &b}) p->c.sendLine(Line("dcMv").i(kCardSwitch));
        a.pump(300);
        b.pump(300);
        a.skipAll();
        b.skipAll();
    }
    // A steps west of B, turns east to face B and asks for the exchange.
    void exchange() {
        a.c.sendLine(Line("fIM").i(kX - 1).i(kY).i(2));
        a.c.sendLine(Line("vcAz").i(kX - 1).i(kY));
    }
    static std::vector<std::string> systemLines(Player& p, size_t from) {
        std::vector<std::string> out;
        for (size_t i = from; i < p.lines.size(); ++i)
            if (e2e::nameOf(p.lines[i]) == "Zd") out.push_back(e2e::fieldsOf(p.lines[i])[1]);
        return out;
    }
    static bool saw(Player& p, size_t from, const std::string& text) {
        for (int i = 0; i < 30; ++i) {
            for (const std::string& s : systemLines(p, from))
                if (s == text) return true;
            p.pump(100);
        }
        return false;
    }
    std::string talkLog() const { return testenv::readFile(inst->file("log/talk.log")); }

    Player a, b;
};

TEST_F(AddressBookE2E, CardsAreExchangedOnceAndMailReachesTheHolder) {
    size_t fromA = a.lines.size(), fromB = b.lines.size();
    exchange();
    const auto cardA = a.next("vI"), cardB = b.next("vI");
    ASSERT_TRUE(cardA && cardB);
    EXPECT_EQ(e2e::split(e2e::fieldsOf(*cardA)[2], '|').at(1), "bob_hero");
    EXPECT_EQ(e2e::split(e2e::fieldsOf(*cardA)[2], '|').at(7), "1");  // new
    EXPECT_TRUE(saw(a, fromA, catalogue(1281, "bob_hero")));
    EXPECT_TRUE(saw(b, fromB, catalogue(1281, "alice_hero")));
    EXPECT_TRUE(a.findFrom(fromA, "TFCu"));
    EXPECT_TRUE(b.findFrom(fromB, "TFCu"));

    fromA = a.lines.size();
    exchange();
    EXPECT_TRUE(saw(a, fromA, catalogue(1279)));

    // Mail to card 0.
    fromA = a.lines.size();
    a.c.sendLine(Line("CV").i(0).s("hello").i(0));
    const auto mail = b.next("Mhbt");
    ASSERT_TRUE(mail);
    const auto f = e2e::fieldsOf(*mail);
    EXPECT_EQ(dravo_client::decodeInt(f[1]), 0);
    EXPECT_TRUE(std::regex_match(f[2], std::regex(R"(\d{4}/[ \d]\d/[ \d]\d [ \d]\d:\d\d\|hello\|-1)")))
        << f[2];
    EXPECT_TRUE(saw(a, fromA, catalogue(1285, "bob_hero")));
    bool logged = false;
    for (int i = 0; i < 50 && !logged; ++i) {
        logged = talkLog().find(":alice_hero:Mail:(") != std::string::npos;
        if (!logged) a.pump(100);
    }
    EXPECT_TRUE(logged) << talkLog();

    // Group mail reaches B too.
    fromA = a.lines.size();
    a.c.sendLine(Line("CV").i(0x400).s("all").i(0));
    EXPECT_TRUE(b.next("Mhbt"));
    EXPECT_TRUE(saw(a, fromA, catalogue(1287)));

    // B deletes A's card: its book comes again, and A's mail bounces.
    b.c.sendLine(Line("FPkR").i(0));
    EXPECT_TRUE(b.next("gnxd"));
    EXPECT_TRUE(b.next("PhdQ"));
    fromA = a.lines.size();
    a.c.sendLine(Line("CV").i(0).s("again").i(0));
    EXPECT_TRUE(saw(a, fromA, catalogue(1296, "bob_hero", "bob_hero")));

    // Out-of-range cards and a card index that is no number do nothing and break nothing.
    b.c.sendLine(Line("FPkR").i(60));
    b.c.sendLine(Line("FPkR").i(-5));
    a.c.sendLine(Line("CV").i(77).s("x").i(0));
    fromA = a.lines.size();
    a.c.sendLine(Line("CV").i(0).s("still").i(0));
    EXPECT_TRUE(saw(a, fromA, catalogue(1296, "bob_hero", "bob_hero")));
}

TEST_F(AddressBookE2E, ANicknameIsKeptAndALogoutMarksTheCardOffline) {
    exchange();
    ASSERT_TRUE(a.next("vI"));
    ASSERT_TRUE(b.next("vI"));
    b.c.sendLine(Line("ACwB").s("Sir"));
    b.pump(300);
    e2e::leave(b.c);
    const auto offline = a.find("vI", [](const std::string& l) {
        const auto parts = e2e::split(e2e::fieldsOf(l)[2], '|');
        return parts.size() > 5 && parts[5] == "0";
    });
    ASSERT_TRUE(offline);
    EXPECT_EQ(e2e::split(e2e::fieldsOf(*offline)[2], '|').at(1), "bob_hero");
    std::string stored;
    for (int i = 0; i < 50 && stored != "Sir"; ++i) {
        stored = e2e::text("SELECT OwnTitle FROM tbl_character WHERE CdKey='bob'");
        if (stored != "Sir") a.pump(100);
    }
    EXPECT_EQ(stored, "Sir");
}

// The account tool refuses the names mail reserves and the bytes that split its keys; others pass.
TEST_F(AddressBookE2E, TheAccountToolRefusesMailNames) {
    for (const char* id : {"system", "SyStEm", "GrpMsg", "GRPMSG", "a#b", "a,b", "a|b", "a b"}) {
        auto [code, out] = testenv::runAccountTool(inst->dir(), {"add", id}, "secret1\n");
        EXPECT_EQ(code, 2) << id << "\n" << out;
    }
    auto [code, out] = testenv::runAccountTool(inst->dir(), {"add", "carol"}, "secret1\n");
    EXPECT_EQ(code, 0) << out;
}

}  // namespace
