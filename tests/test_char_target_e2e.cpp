// The target list against the real server on a copy of the sample installation: a player facing
// another asks for the candidates of an item ("as" -> LY), for the details of a place ("McVa" -> ND,
// "mjCv" -> nFV), and for places that hold nobody or lie outside the list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;
using e2e::split;

constexpr int kX = 141, kY = 148;  // the login point
constexpr int kNorth = 0;
constexpr int kAcceptsParty = 1 << 3;

class CharTargetE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob"}; }

    // The text of the next line named `name`, or "<none>".
    static std::string answer(Player& p, const std::string& name) {
        const auto l = p.next(name);
        if (!l) return "<none>";
        const auto f = e2e::fieldsOf(*l);
        return f.size() > 1 ? f[1] : "";
    }
};

TEST_F(CharTargetE2E, CandidatesInFrontAndTheirDetails) {
    Player a, b;
    ASSERT_NO_FATAL_FAILURE(enter(b, "bob", "DataFlg1=" + std::to_string(kAcceptsParty)));
    ASSERT_NO_FATAL_FAILURE(enter(a, "alice"));
    // Bob steps north of the login point; alice turns north to face him.
    const auto info = b.find("GmNM", [](const std::string&) { return true; });
    ASSERT_TRUE(info);
    const int seq = dravo_client::decodeInt(e2e::fieldsOf(*info)[12]);
    b.c.sendLine(Line("zA").i(kX).i(kY).s("a").i(seq));
    b.pump(800);
    a.c.sendLine(Line("fIM").i(kX).i(kY).i(kNorth));
    a.pump(500);
    a.skipAll();

    a.c.sendLine(Line("as"));
    EXPECT_EQ(answer(a, "LY"), "bob_hero|0|");

    // Place 0 is alice herself: no details.
    a.c.sendLine(Line("McVa").i(0));
    EXPECT_EQ(answer(a, "ND"), "");

    // Place 1 is bob: name, level, injury, hit and force points with their maximums.
    a.c.sendLine(Line("as"));
    ASSERT_EQ(answer(a, "LY"), "bob_hero|0|");
    a.c.sendLine(Line("mjCv").i(1));
    const std::string details = answer(a, "nFV");
    const auto parts = split(details, '|');
    ASSERT_EQ(parts.size(), 8u) << details;
    EXPECT_EQ(parts[0], "bob_hero");
    EXPECT_EQ(parts[2], "0");
    EXPECT_GT(std::stoi(parts[4]), 0);
    EXPECT_EQ(parts[7], "");
    // The list now holds bob (and his pets) only: place 0 is bob.
    a.c.sendLine(Line("McVa").i(0));
    EXPECT_EQ(answer(a, "ND"), details);

    // An empty place, and one outside the list.
    a.c.sendLine(Line("mjCv").i(5));
    EXPECT_EQ(answer(a, "nFV"), "");
    a.c.sendLine(Line("mjCv").i(10));
    EXPECT_EQ(answer(a, "ND"), "");
    EXPECT_TRUE(server->waitFor("err: cdkey = alice charname=alice_hero", 5)) << server->output();
}

}  // namespace
