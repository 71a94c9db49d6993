// Window answers ("xD") against the real server on a copy of the sample installation: an answer to an
// item script's window after the player turned toward an NPC is a forged one, printed and dropped while
// the account stays enabled; an answer naming another player disables nobody; answers naming objects
// outside the table or with garbage fields leave the server answering.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;

constexpr int kX = 141, kY = 148;  // the login point
constexpr int kEventWindow = 326;
constexpr int kButtonOk = 1;
constexpr const char* kNpcName = "nurse";

// Only this installation's own NPC: one that may be talked to, on the cell east of the login point.
const char* kNpcFile =
    "# the test's NPC\n"
    "Healer\tnurse\t0\t0\t0\t1\t1\t0\t1000\t142\t148\t142\t148\t0\t0\t0\t0\t0\t0\t6\t100001\t0\t1\t0\t\n";

// The object index (base 62) of the object named `name` in a full view (nsY), or nullopt.
std::optional<std::string> objectOf(const std::string& nsYLine, const std::string& name) {
    const auto f = e2e::fieldsOf(nsYLine, e2e::TrailingEmpty::Drop);
    if (f.size() < 2) return std::nullopt;
    for (const std::string& one : e2e::split(f[1], '\t')) {
        const auto parts = e2e::split(one, '|');
        if (parts.size() > 9 && parts[8] == name) return parts[1];
    }
    return std::nullopt;
}

class WindowRepliesE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob"}; }
    void configure() override { testenv::writeFile(inst->file("data/npc.txt"), kNpcFile); }

    // The object index of `name` as `viewer`'s client was shown it.
    static int objectSeenBy(Player& viewer, const std::string& name) {
        const auto l =
            viewer.find("nsY", [&](const std::string& s) { return objectOf(s, name).has_value(); });
        return l ? dravo_client::decodeInt(*objectOf(*l, name)) : -1;
    }
    static int enableFlag(const std::string& account) {
        return e2e::count("SELECT EnableFlg FROM tbl_user WHERE CdKey='" + account + "'");
    }
    int cheatLines() { return testenv::countOf(server->output(), " Talker cheat! "); }
    // The two values of the first talker-cheat line, the first as "0" or "non-zero".
    std::vector<std::string> cheatValues() {
        const std::string out = server->output();
        const std::string mark = " Talker cheat! alice alice_hero ";
        const size_t at = out.find(mark);
        if (at == std::string::npos) return {};
        const auto values =
            e2e::split(out.substr(at + mark.size(), out.find('\n', at) - at - mark.size()), ' ');
        if (values.size() != 2) return values;
        return {values[0] == "0" ? "0" : "non-zero", values[1]};
    }
    // A round trip: the duel challenge of nobody in front answers "dAgg" (0, 0).
    static bool stillAnswered(Player& p) {
        p.skipAll();
        p.c.sendLine(Line("ik").i(kX).i(kY));
        const auto l = p.next("dAgg");
        return l && *l == "dAgg 0 0 \n";
    }
    // Leaves the world, logs in on a new connection and enters the world with the character again.
    void logInAgain(Player& p, const std::string& account) {
        e2e::leave(p.c);
        p.c.close();
        dravo_client::Client c = e2e::loggedIn(inst->port(), account);
        const int regNo = e2e::count("SELECT RegistNumber FROM tbl_character WHERE CdKey='" + account + "'");
        c.sendLine(e2e::enterLine(regNo));
        EXPECT_EQ(e2e::nextNamed(c, "hPUd").value_or(""), "hPUd successful  \n") << account;
    }
};

TEST_F(WindowRepliesE2E, AForgedAnswerIsPrintedAndDroppedAndNoAccountIsDisabled) {
    Player a, b;
    ASSERT_NO_FATAL_FAILURE(enter(b, "bob"));
    ASSERT_NO_FATAL_FAILURE(enter(a, "alice"));
    const int aObj = objectSeenBy(b, "alice_hero");
    const int bObj = objectSeenBy(a, "bob_hero");
    ASSERT_GE(aObj, 0);
    ASSERT_GE(bObj, 0);
    ASSERT_GE(objectSeenBy(a, kNpcName), 0) << "the NPC east of the login point is not there";

    // Alice turns east toward the NPC: her last-talked slot names it.
    const auto info = a.find("GmNM", [](const std::string&) { return true; });
    ASSERT_TRUE(info);
    const int seq = dravo_client::decodeInt(e2e::fieldsOf(*info)[12]);
    a.c.sendLine(Line("zA").i(kX).i(kY).s("C").i(seq));
    a.pump(800);
    a.skipAll();
    b.skipAll();

    // An answer to an item script's window on her own object is not one: printed, dropped, unanswered.
    a.c.sendLine(Line("xD").i(kX).i(kY).i(kEventWindow).i(aObj).i(kButtonOk).s(""));
    ASSERT_TRUE(server->waitFor(" Talker cheat! alice alice_hero ", 5)) << server->output();
    // The values are slot 582, naming the NPC (an entry after every player's), and the item mark of the
    // open window (slot 557, no item, with bit 28).
    EXPECT_EQ(cheatValues(), (std::vector<std::string>{"non-zero", "10000000"})) << server->output();
    a.pump(500);
    EXPECT_EQ(a.lines.size(), a.seen) << a.lines.back().substr(0, 80);
    EXPECT_TRUE(stillAnswered(a));

    // An answer naming bob's character: printed too; neither account is touched.
    a.c.sendLine(Line("xD").i(kX).i(kY).i(kEventWindow).i(bObj).i(kButtonOk).s(""));
    a.pump(500);
    EXPECT_EQ(cheatLines(), 2) << server->output();
    EXPECT_TRUE(stillAnswered(a));
    EXPECT_TRUE(stillAnswered(b));
    EXPECT_EQ(enableFlag("alice"), 1);
    EXPECT_EQ(enableFlag("bob"), 1);
    ASSERT_NO_FATAL_FAILURE(logInAgain(a, "alice"));
    ASSERT_NO_FATAL_FAILURE(logInAgain(b, "bob"));
}

TEST_F(WindowRepliesE2E, AnswersOutsideTheTableOrWithGarbageFieldsLeaveTheServerAnswering) {
    Player a;
    ASSERT_NO_FATAL_FAILURE(enter(a, "alice"));
    const std::vector<Line> answers = {
        // The duel choice with an object far outside the table, the pet window with nothing chosen
        // before, the item-give window cancelled, a window that does not exist.
        Line("xD").i(kX).i(kY).i(2).i(99999999).i(0).s("1"),
        Line("xD").i(kX).i(kY).i(8).i(-7).i(0).s("3"),
        Line("xD").i(kX).i(kY).i(7).i(2147483647).i(2).s("1"),
        Line("xD").i(kX).i(kY).i(-1).i(-1).i(-1).s("\\"),
        // An item script's window on whatever object 0 is, with a long text.
        Line("xD").i(kX).i(kY).i(kEventWindow).i(0).i(kButtonOk).s(std::string(4000, 'x')),
        // A position off the floor.
        Line("xD").i(-5).i(1 << 30).i(kEventWindow).i(-1).i(kButtonOk).s(""),
    };
    for (const Line& l : answers) ASSERT_TRUE(a.c.sendLine(l));
    const std::vector<std::string> lines = {
        "xD zz !! ?? ## $$ %% \n",  // nothing of it a number
        "xD \n",                    // no fields at all
        "xD 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 \n",
    };
    for (const std::string& l : lines) ASSERT_TRUE(a.c.sendRaw(l));
    a.pump(500);
    EXPECT_TRUE(stillAnswered(a));
    EXPECT_EQ(enableFlag("alice"), 1);
}

}  // namespace
