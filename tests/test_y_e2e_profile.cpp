// Profiles between two players against the real server on a copy of the sample installation: alice
// asks for both category lists (the about list first), exchanges cards with bob and reads his profile
// from her address book (private, then public), finds him at the player search and mails him there,
// which links them; then she mails him straight from the profile-mail list (he gets "ow") and, once
// he has left, is told that he is gone.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/translate.h"
#include "core/util.h"
#include "dravo_client.h"
#include "support/e2e_boards.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Board;
using e2e::Walker;

constexpr const char* kA = "alice";
constexpr const char* kB = "bob";
constexpr const char* kBName = "bob_hero";
constexpr int kCardSwitch = 1 << 4;
constexpr int kFromCard = 1, kFromSearch = 2;
constexpr int kCategory = 1;
constexpr int kNo = 8, kYes = 4, kOk = 1;
constexpr int kMenuWindow = 408, kResultsWindow = 409, kProfileWindow = 410;

std::string catalogue(int id, const std::string& name = "") {
    char buf[1024];
    TRANSLATE_format(buf, sizeof buf, id, name.c_str());
    return buf;
}

class YProfileE2E : public e2e::BoardTest {
  protected:
    // The decoded text field of the next line named `name` from `from` on.
    static std::optional<std::vector<std::string>> fieldsFrom(Walker& w, size_t from, const char* name) {
        const auto l = w.p.findFrom(from, name, {}, e2e::kWaitMs);
        if (!l) return std::nullopt;
        return e2e::fieldsOf(*l);
    }
    static int searchEntry(Walker& w) {
        const auto hnp = w.p.find("HNP", {}, e2e::kWaitMs);
        if (!hnp) return -1;
        const auto v = e2e::split(e2e::fieldsOf(*hnp).at(1), '|');
        return v.size() == 4 ? e2e::leadingInt(v[3]) : -1;
    }
};

TEST_F(YProfileE2E, ListsProfilesAndProfileMail) {
    TRANSLATE_load("/nonexistent/msg.yml");
    Walker a, b;
    ASSERT_NO_FATAL_FAILURE(come(a, kA, e2e::goldSeed(1000)));
    ASSERT_NO_FATAL_FAILURE(come(b, kB));
    const int entryB = searchEntry(b);
    ASSERT_GE(entryB, 0);

    // HoW 3: the about list, then the profile list.
    size_t from = a.p.mark(100);
    a.p.c.sendLine(Line("HoW").i(3));
    const auto eZT = fieldsFrom(a, from, "eZT");
    ASSERT_TRUE(eZT) << "no profile list";
    const auto iUn = fieldsFrom(a, from, "IUn");
    ASSERT_TRUE(iUn) << "no about list";
    EXPECT_EQ(eZT->at(1), "1|1|0|profile|2|0|hunter|3|1|crafter");
    EXPECT_EQ(iUn->at(1).substr(0, 2), "1|");
    size_t about = 0, profile = 0;
    for (size_t i = from; i < a.p.lines.size(); ++i) {
        if (e2e::nameOf(a.p.lines[i]) == "IUn" && !about) about = i + 1;
        if (e2e::nameOf(a.p.lines[i]) == "eZT" && !profile) profile = i + 1;
    }
    EXPECT_LT(about, profile) << "the about list comes first";

    // Cards: bob steps west of alice, faces her and asks for the exchange.
    for (Walker* w : {&a, &b}) w->p.c.sendLine(Line("dcMv").i(kCardSwitch));
    a.p.pump(200);
    from = a.p.mark(100);
    b.p.c.sendLine(Line("fIM").i(e2e::kLoginX - 1).i(e2e::kLoginY).i(e2e::kFaceEast));
    b.p.c.sendLine(Line("vcAz").i(e2e::kLoginX - 1).i(e2e::kLoginY));
    const auto card =
        a.p.findFrom(from, "vI", [](const std::string& l) { return l.find(kBName) != std::string::npos; });
    ASSERT_TRUE(card) << "alice got no card of bob";
    const int cardIndex = dravo_client::decodeInt(e2e::fieldsOf(*card).at(1));

    // A private profile: the notice; a public one: DpSY with bob's name and choices.
    from = a.p.mark(100);
    a.p.c.sendLine(Line("TLKH").i(kFromCard).i(cardIndex));
    EXPECT_TRUE(a.p.toldFrom(from, catalogue(1321, kBName))) << "no private notice";
    b.p.c.sendLine(Line("Ot").i(kCategory).s("fish").i(kCategory).s("soup").i(kCategory).s("song").s("hi"));
    b.p.c.sendLine(Line("lz").i(1));
    b.p.pump(300);
    from = a.p.mark(100);
    a.p.c.sendLine(Line("TLKH").i(kFromCard).i(cardIndex));
    const auto dpsy = fieldsFrom(a, from, "DpSY");
    ASSERT_TRUE(dpsy) << "no profile";
    ASSERT_EQ(dpsy->size(), 14u);
    EXPECT_EQ(dpsy->at(1), kBName);
    EXPECT_EQ(dpsy->at(8), "fish");
    EXPECT_EQ(dpsy->at(13), "hi");

    // Before the search linked them, a profile mail is not delivered.
    const std::string to = std::to_string(entryB) + "|" + kBName + "|";
    from = a.p.mark(100);
    a.p.c.sendLine(Line("GH").s(to + "early").i(0));
    EXPECT_TRUE(a.p.toldFrom(from, catalogue(1289, kBName))) << "an unlinked mail went";

    // The player search links them with its first mail.
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Board::PlayerSearch));
    const auto menu = faceSearch(a, kMenuWindow);
    ASSERT_TRUE(menu) << "no search menu";
    const auto found = replySearch(a, *menu, kOk, "0|" + std::to_string(kCategory), kResultsWindow);
    ASSERT_TRUE(found) << "no search results";
    const auto window = replySearch(a, *found, kYes, std::to_string(entryB) + "|" + kBName, kProfileWindow);
    ASSERT_TRUE(window) << "no profile window";
    from = a.p.mark(100);
    size_t fromB = b.p.mark(100);
    send(a, *window, kNo, std::to_string(entryB) + "|" + kBName + "|first|0");
    ASSERT_TRUE(b.p.findFrom(fromB, "KyN", {}, e2e::kWaitMs)) << "the search did not link them";

    // GH: alice is told, bob gets the mail as "ow".
    from = a.p.mark(100);
    fromB = b.p.mark(100);
    // The client escapes the whole text once more.
    char wire[256];
    UTIL_escapeField((to + "hi").c_str(), wire, sizeof wire);
    a.p.c.sendLine(Line("GH").s(wire).i(0));
    EXPECT_TRUE(a.p.toldFrom(from, catalogue(1322, kBName))) << "alice was not told";
    const auto ow = fieldsFrom(b, fromB, "ow");
    ASSERT_TRUE(ow) << "bob got no profile mail";
    ASSERT_EQ(ow->size(), 4u);
    EXPECT_NE(ow->at(2).find("|hi|"), std::string::npos) << ow->at(2);

    // Bob gone: 1318.
    ASSERT_NO_FATAL_FAILURE(e2e::leave(b.p.c));
    a.p.pump(300);
    from = a.p.mark(100);
    a.p.c.sendLine(Line("GH").s(to + "late").i(0));
    EXPECT_TRUE(a.p.toldFrom(from, catalogue(1318))) << "alice was not told bob left";
}

}  // namespace
