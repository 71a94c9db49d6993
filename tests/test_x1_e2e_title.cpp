// Titles against the real server on a copy of the sample installation: the start-up counts of the two
// title files, a listed game master giving and taking titles with the list and replies its client
// gets, the client choosing and throwing away a title, the titles kept over a new login and in the
// stored row, and the silence an account off the game-master list gets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/translate.h"
#include "dravo_client.h"
#include "support/e2e_gm.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;

constexpr const char* kHero = "\xb4\xab\xcb\xb5\xd3\xc2\xd5\xdf";    // title 3 of the sample, GBK
constexpr const char* kFamous = "\xd6\xaa\xc3\xfb\xc8\xcb\xca\xbf";  // title 2 of the sample, GBK
constexpr int kTitleSlots = 48;

std::string catalogue(int id, int n) {
    char buf[256];
    return std::string("P|") + TRANSLATE_format(buf, sizeof buf, id, n);
}

// The title list text of slot entries: the given ones first, then empty entries up to 48.
std::string list(const std::vector<std::string>& entries) {
    std::string s;
    for (int i = 0; i < kTitleSlots; ++i) {
        if (i) s += "|";
        s += i < static_cast<int>(entries.size()) ? entries[static_cast<size_t>(i)] : "||";
    }
    return s;
}

class TitleE2E : public e2e::GmServerTest {
  protected:
    // What came for one line up to the marker command's answer: the chat replies, the title lists,
    // the system lines and the object descriptions.
    struct Answer {
        std::vector<Reply> replies;
        std::vector<std::string> lists;
        std::vector<std::string> notices;  // "Zd"
        std::vector<std::string> objects;  // "nsY"
        std::vector<std::string> order;    // "Sc", "zdr" and "Zd" in arrival order
    };
    static Answer answerTo(Player& p, const std::string& command, const Line* message = nullptr) {
        const size_t from = p.lines.size();
        if (message)
            p.c.sendLine(*message);
        else
            say(p, command);
        closeWithMarker(p, from, command);
        Answer a;
        for (size_t i = from; i < p.lines.size(); ++i) {
            const std::string name = e2e::nameOf(p.lines[i]);
            if (name == "zdr") {
                if (e2e::isGmMarker(p.lines[i])) break;
                a.replies.push_back(e2e::gmReplyOf(p.lines[i]));
                a.order.push_back(name);
            } else if (name == "Sc") {
                const auto f = e2e::fieldsOf(p.lines[i]);
                a.lists.push_back(f.size() > 1 ? f[1] : "");
                a.order.push_back(name);
            } else if (name == "Zd") {
                const auto f = e2e::fieldsOf(p.lines[i]);
                a.notices.push_back(f.size() > 1 ? f[1] : "");
                a.order.push_back(name);
            } else if (name == "nsY") {
                a.objects.push_back(p.lines[i]);
            }
        }
        return a;
    }
    static Answer command(Player& p, const std::string& text) { return answerTo(p, "[" + text + "]"); }
    static Answer client(Player& p, const Line& message) { return answerTo(p, "client line", &message); }
};

TEST_F(TitleE2E, GameMastersAndClientsChangeTitlesThatStayOverALogin) {
    TRANSLATE_load("/nonexistent/msg.yml");
    EXPECT_NE(server->output().find("[核心]成功读取到 3 条称号\n"), std::string::npos);
    EXPECT_NE(server->output().find("[核心]成功读取到 1 条称号规则\n"), std::string::npos);

    Player gm, bob;
    ASSERT_NO_FATAL_FAILURE(enterBoth(gm, bob));

    // An account off the list gets nothing, password or not.
    for (const std::string& line :
         heardByPlayer(gm, bob, {std::string("[") + kPassword + " addtitle 3]", "[addtitle 1]"})) {
        EXPECT_NE(e2e::nameOf(line), "zdr") << line;
        EXPECT_NE(e2e::nameOf(line), "Sc") << line;
    }

    const std::string hero = std::string(kHero) + "|0|3";
    Answer a = command(gm, "addtitle 3");
    EXPECT_EQ(a.order, (std::vector<std::string>{"Sc", "zdr"}));
    EXPECT_EQ(a.lists, std::vector<std::string>{list({hero})});
    ASSERT_EQ(a.replies.size(), 1u);
    EXPECT_EQ(a.replies[0].obj, -1);
    EXPECT_EQ(a.replies[0].text, catalogue(1868, 3));
    EXPECT_EQ(a.replies[0].color, 0);

    a = command(gm, "addtitle 3");
    EXPECT_EQ(a.order, std::vector<std::string>{"Sc"});

    // The client shows the title, then throws it away; the object shows the title's name meanwhile.
    a = client(gm, Line("zGp").i(0));
    EXPECT_EQ(a.lists, std::vector<std::string>{list({hero})});
    ASSERT_FALSE(a.objects.empty());
    EXPECT_NE(a.objects.back().find(kHero), std::string::npos) << a.objects.back();
    a = client(gm, Line("tj").i(0));
    EXPECT_EQ(a.lists, std::vector<std::string>{list({})});
    ASSERT_FALSE(a.objects.empty());
    EXPECT_EQ(a.objects.back().find(kHero), std::string::npos) << a.objects.back();

    a = command(gm, "addtitle 3");
    EXPECT_EQ(a.order, (std::vector<std::string>{"Sc", "zdr"}));
    a = command(gm, "deltitle 3");
    EXPECT_EQ(a.order, (std::vector<std::string>{"Sc", "zdr"}));
    EXPECT_EQ(a.lists, std::vector<std::string>{list({})});
    ASSERT_EQ(a.replies.size(), 1u);
    EXPECT_EQ(a.replies[0].text, catalogue(1869, 3));
    EXPECT_EQ(a.replies[0].color, 6);
    a = command(gm, "deltitle 99");
    EXPECT_EQ(a.order, std::vector<std::string>{"Sc"});

    // A given title is stored with the character and comes back with the next login.
    command(gm, "addtitle 3");
    e2e::leave(gm.c);
    int stored = -1;
    for (int i = 0; i < 50 && stored != 3; ++i) {
        stored = e2e::count("SELECT Title1 FROM tbl_character WHERE CdKey='gmacct'");
        if (stored != 3) bob.pump(100);
    }
    EXPECT_EQ(stored, 3);
    const int regNo =
        static_cast<int>(e2e::value("SELECT RegistNumber FROM tbl_character WHERE CdKey='gmacct'"));
    Player again;
    again.c = e2e::loggedIn(inst->port(), kGm);
    again.c.sendLine(e2e::enterLine(regNo));
    ASSERT_EQ(again.next("hPUd").value_or(""), "hPUd successful  \n");
    const auto atLogin = again.findFrom(0, "Sc");
    ASSERT_TRUE(atLogin);
    EXPECT_EQ(e2e::fieldsOf(*atLogin).at(1), list({hero}));
    again.pump(300);
    say(again, std::string("[") + kPassword + " debug on]");
    again.pump(300);
    a = command(again, "addtitle 3");
    EXPECT_EQ(a.order, std::vector<std::string>{"Sc"});

    // Fame earns the sample's title 2 and takes it away again.
    a = command(again, "fame 100");
    EXPECT_EQ(a.notices, (std::vector<std::string>{"fame = 100", testenv::gbk("得到1个称号！")}));
    EXPECT_EQ(a.lists, std::vector<std::string>{list({hero, std::string(kFamous) + "|1|2"})});
    a = command(again, "fame 99");
    EXPECT_EQ(a.notices, (std::vector<std::string>{"fame = 99", testenv::gbk("失去1个称号！")}));
    EXPECT_EQ(a.lists, std::vector<std::string>{list({hero})});
}

}  // namespace
