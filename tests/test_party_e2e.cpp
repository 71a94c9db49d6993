// Parties against the real server on a copy of the sample installation: a request facing nobody, the
// choice window of two players and its refused rows, joining a lone player, the member following its
// leader, leaving, and a logout that leaves the party although "PartyEvent" refuses every leave.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/translate.h"
#include "core/util.h"
#include "dravo_client.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;

constexpr int kX = 141, kY = 148;  // the login point
constexpr int kModeNothing = 2;
constexpr int kPartyWindow = 4;
constexpr int kButtonOk = 1;

std::string catalogue(int id, const std::string& a = "") {
    char buf[1024];
    TRANSLATE_format(buf, sizeof buf, id, a.c_str());
    return buf;
}

// Whether a "Zd" line of p from position `from` on carries `text`.
bool told(Player& p, size_t from, const std::string& text, int ms = e2e::kWaitMs) {
    return p
        .findFrom(
            from, "Zd",
            [&](const std::string& l) {
                const auto f = e2e::fieldsOf(l);
                return f.size() > 1 && f[1] == text;
            },
            ms)
        .has_value();
}

// Whether p saw the action `action` with data `data` of object obj in an "NI" line.
bool sawAction(Player& p, size_t from, int obj, const std::string& action, const std::string& data) {
    return p
        .findFrom(from, "NI",
                  [&](const std::string& l) {
                      const auto f = e2e::fieldsOf(l);
                      if (f.size() < 2) return false;
                      for (const std::string& entry : e2e::split(f[1], ',')) {
                          const auto q = e2e::split(entry, '|');
                          if (q.size() > 5 && dravo_client::decodeInt(q[0]) == obj && q[3] == action &&
                              q[5] == data)
                              return true;
                      }
                      return false;
                  })
        .has_value();
}

// Whether p saw object obj standing at (x, y) in an "NI" line.
bool sawAt(Player& p, size_t from, int obj, int x, int y) {
    return p
        .findFrom(from, "NI",
                  [&](const std::string& l) {
                      const auto f = e2e::fieldsOf(l);
                      if (f.size() < 2) return false;
                      for (const std::string& entry : e2e::split(f[1], ',')) {
                          const auto q = e2e::split(entry, '|');
                          if (q.size() > 2 && dravo_client::decodeInt(q[0]) == obj &&
                              q[1] == std::to_string(x) && q[2] == std::to_string(y))
                              return true;
                      }
                      return false;
                  })
        .has_value();
}

class PartyE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob", "carol"}; }

    void SetUp() override {
        e2e::ServerTest::SetUp();
        TRANSLATE_load("/nonexistent/msg.yml");
        ASSERT_NO_FATAL_FAILURE(enter(b, "bob"));
        ASSERT_NO_FATAL_FAILURE(enter(c, "carol"));
        ASSERT_NO_FATAL_FAILURE(enter(a, "alice"));
        for (Player* p : {&a, &b, &c}) {
            p->c.sendLine(Line("dcMv").i(1));  // bit 0: accepts party requests
            ASSERT_TRUE(p->next("SkBD"));
        }
        aObj = ownObject(a);
        bObj = ownObject(b);
        a.skipAll();
        b.skipAll();
        c.skipAll();
    }
    static int ownObject(Player& p) {
        const auto pudo = p.findFrom(0, "PudO");
        return pudo ? dravo_client::decodeInt(e2e::fieldsOf(*pudo)[1]) : -1;
    }
    void zn(Player& p, int x, int y, int mode) { p.c.sendLine(Line("zn").i(x).i(y).i(mode)); }
    // A joins B: A steps west twice and east again, so it stands west of B facing east, after C left
    // the login point.
    void faceB() {
        zn(c, kX, kY + 1, kModeNothing);
        zn(a, kX - 1, kY, kModeNothing);
        zn(a, kX - 2, kY, kModeNothing);
        zn(a, kX - 1, kY, kModeNothing);
        a.pump(300);
    }

    Player a, b, c;
    int aObj = -1, bObj = -1;
};

TEST_F(PartyE2E, JoinFollowAndLeave) {
    // West of the login point, facing west: nobody in front.
    zn(a, kX - 1, kY, kModeNothing);
    zn(a, kX - 1, kY, 1);
    EXPECT_EQ(a.next("bNY").value_or(""), "bNY 1 0 \n");
    a.pump(300);
    EXPECT_FALSE(told(a, 0, catalogue(500), 0));

    // Back west of B and C, facing them: both are offered in window 4.
    zn(a, kX - 2, kY, kModeNothing);
    zn(a, kX - 1, kY, 1);
    const auto bz = a.next("BZ");
    ASSERT_TRUE(bz);
    const auto f = e2e::fieldsOf(*bz);
    ASSERT_GE(f.size(), 6u);
    EXPECT_EQ(f[3], "4");
    char head[256];
    UTIL_escapeField(catalogue(501).c_str(), head, sizeof head);
    EXPECT_EQ(f[5].rfind(head, 0), 0u) << f[5];
    EXPECT_NE(f[5].find("bob_hero"), std::string::npos);
    EXPECT_NE(f[5].find("carol_hero"), std::string::npos);
    for (const char* row : {"0", "11", "x"}) {
        SCOPED_TRACE(row);
        const size_t from = a.lines.size();
        a.c.sendLine(Line("xD").i(kX - 1).i(kY).i(kPartyWindow).i(-1).i(kButtonOk).s(row));
        EXPECT_TRUE(told(a, from, catalogue(785)));
        EXPECT_TRUE(a.sawLine(from, "bNY 1 0 \n"));
    }

    // C steps away; A (still facing east) asks again and joins B alone.
    zn(c, kX, kY + 1, kModeNothing);
    c.pump(300);
    size_t fromA = a.lines.size(), fromB = b.lines.size(), fromC = c.lines.size();
    zn(a, kX - 1, kY, 1);
    EXPECT_TRUE(a.sawLine(fromA, "bNY 1 1 \n"));
    EXPECT_TRUE(told(a, fromA, catalogue(499)));
    EXPECT_TRUE(told(b, fromB, catalogue(498, "alice_hero")));
    EXPECT_TRUE(b.sawLine(fromB, "TFCu 0 \n"));
    EXPECT_TRUE(sawAction(c, fromC, bObj, "41", "1")) << "no leader mark";

    // B walks east; A follows onto the cell B left.
    fromC = c.lines.size();
    zn(b, kX + 1, kY, kModeNothing);
    EXPECT_TRUE(sawAt(c, fromC, aObj, kX, kY));

    // A leaves: the party of two ends.
    fromA = a.lines.size();
    fromB = b.lines.size();
    fromC = c.lines.size();
    zn(a, kX, kY, 0);
    EXPECT_TRUE(told(a, fromA, catalogue(504)));
    EXPECT_TRUE(told(b, fromB, catalogue(503, "alice_hero")));
    EXPECT_TRUE(sawAction(c, fromC, bObj, "41", "0")) << "the leader mark stays";
}

class PartyVetoE2E : public PartyE2E {
  protected:
    void configure() override {
        addToScript(
            "\nfunction PartyTestEvent(index, other, mode)\n"
            "  if mode == 1 then return 0 end\n"
            "  return 1\n"
            "end\n"
            "NL.RegCallback('PartyEvent', 'PartyTestEvent')\n");
    }
};

TEST_F(PartyVetoE2E, ALogoutLeavesThePartyWhateverTheScriptSays) {
    faceB();
    zn(a, kX - 1, kY, 1);
    ASSERT_EQ(a.next("bNY").value_or(""), "bNY 1 1 \n");
    b.pump(300);
    // The script keeps A in the party when it asks to leave.
    size_t fromB = b.lines.size();
    zn(a, kX - 1, kY, 0);
    a.pump(500);
    EXPECT_FALSE(told(b, fromB, catalogue(503, "alice_hero"), 0));
    // A's logout takes it out all the same, and the party ends.
    const size_t fromC = c.lines.size();
    e2e::leave(a.c);
    EXPECT_TRUE(told(b, fromB, catalogue(503, "alice_hero")));
    EXPECT_TRUE(sawAction(c, fromC, bObj, "41", "0"));
    // B is alone again: C facing it may start a new party.
    c.skipAll();
    zn(c, kX - 1, kY + 1, kModeNothing);
    zn(c, kX - 2, kY, kModeNothing);
    zn(c, kX - 1, kY, 1);
    EXPECT_EQ(c.next("bNY").value_or(""), "bNY 1 1 \n");
}

}  // namespace
