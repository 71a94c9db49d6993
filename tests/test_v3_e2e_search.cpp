// The sample's player search against the real server on a copy of the sample installation: alice and
// bob each get their profile entry and the mail charge at login and publish a profile; alice finds both
// at the search, reads bob's profile and mails him (a card to each of them, the charge taken), mails
// him again (a plain mail now) and, with too little gold left, is told so. Bob leaves: alice loses his
// card and finds only herself.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/util.h"
#include "dravo_client.h"
#include "support/e2e_boards.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Board;
using e2e::Walker;
using testenv::gbk;

constexpr const char* kA = "alice";
constexpr const char* kB = "bob";
constexpr const char* kAName = "alice_hero";
constexpr const char* kBName = "bob_hero";
// Two mails' charge and half of a third.
constexpr int kAliceGold = 2 * e2e::kMailCharge + e2e::kMailCharge / 2;
constexpr int kGoldBit = 27;  // 0x8000000 of the status mask
// Their faces, set on the stored rows: rows, profiles and cards show them.
constexpr int kAFace = 30001, kBFace = 30002;

constexpr int kOk = 1, kCancel = 2, kYes = 4, kNo = 8;
constexpr int kMenuType = 38, kMenuWindow = 408;
constexpr int kResultsType = 39, kResultsWindow = 409;
constexpr int kProfileType = 40, kProfileWindow = 410;
constexpr int kRowsPerPage = 20;

// The sample's lists: three profile rows and three about rows (ids 1 to 3), both at version 1.
constexpr int kListVersion = 1;
constexpr int kCategory = 1;
constexpr int kFirstKind = 0;

constexpr const char* kMailSent = "提示！已发送邮件给 %s ";
constexpr const char* kNoMoney = "金钱不足，无法发送迷你邮件。";

// A window's text as the NPC wrote it, before the escape of its fields.
std::string unescaped(const std::string& text) {
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    return UTIL_unescapeField(buf.data());
}

// The profile a player publishes: three choices of the sample's lists with their texts.
struct Profile {
    std::string text1, text2, text3, intro;
};

std::string faceSeed(int face) {
    return "FaceImageNumber=" + std::to_string(face);
}

std::string mailSent(const std::string& name) {
    std::string text = kMailSent;
    text.replace(text.find("%s"), 2, name);
    return gbk(text);
}

class V3SearchE2E : public e2e::BoardTest {
  protected:
    // The search entry the login's HNP line gave, after checking its list versions and mail charge.
    static int searchEntry(Walker& w) {
        const auto hnp = w.p.find("HNP", {}, e2e::kWaitMs);
        EXPECT_TRUE(hnp) << "no profile entry at login";
        if (!hnp) return -1;
        const auto f = e2e::fieldsOf(*hnp);
        EXPECT_EQ(f.size(), 2u) << *hnp;
        if (f.size() < 2) return -1;
        const auto v = e2e::split(f[1], '|');
        EXPECT_EQ(v.size(), 4u) << f[1];
        if (v.size() < 4) return -1;
        EXPECT_EQ(v[0], std::to_string(kListVersion));
        EXPECT_EQ(v[1], std::to_string(kListVersion));
        EXPECT_EQ(v[2], std::to_string(e2e::kMailCharge)) << "the mail charge";
        return e2e::leadingInt(v[3]);
    }
    // Edits the profile (every choice the sample's first row) and makes it public.
    static void publish(Walker& w, const Profile& p) {
        w.p.c.sendLine(
            Line("Ot").i(kCategory).s(p.text1).i(kCategory).s(p.text2).i(kCategory).s(p.text3).s(p.intro));
        w.p.c.sendLine(Line("lz").i(1));
    }
    // The gold of the next status line showing it from `from` on.
    static std::optional<int> goldFrom(Walker& w, size_t from) {
        const auto l = w.p.findFrom(from, "aPc", [](const std::string& line) {
            return e2e::statusField(line, kGoldBit).has_value();
        });
        if (!l) return std::nullopt;
        return e2e::statusField(*l, kGoldBit);
    }
    // The decoded text of the next line named `name` from `from` on, waiting up to ms.
    static std::optional<std::string> textFrom(Walker& w, size_t from, const char* name,
                                               int ms = e2e::kWaitMs) {
        const auto l = w.p.findFrom(from, name, {}, ms);
        if (!l) return std::nullopt;
        const auto f = e2e::fieldsOf(*l);
        return f.size() > 1 ? f[1] : "";
    }
};

TEST_F(V3SearchE2E, PlayersFindEachOtherByProfileAndMail) {
    Walker a, b;
    ASSERT_NO_FATAL_FAILURE(come(a, kA, faceSeed(kAFace) + ", " + e2e::goldSeed(kAliceGold)));
    ASSERT_NO_FATAL_FAILURE(come(b, kB, faceSeed(kBFace)));
    const int entryA = searchEntry(a), entryB = searchEntry(b);
    ASSERT_GE(entryA, 0);
    ASSERT_GE(entryB, 0);
    ASSERT_NE(entryA, entryB);

    const Profile profileA{gbk("钓鱼"), "fish", "sea", "hello"};
    // A "|" of a text would add a field to the windows: they show it as a blank.
    const Profile profileB{gbk("做饭"), "soup", "pot", "hi|there"};
    publish(b, profileB);
    publish(a, profileA);

    // The menu: the profile row is chosen first and second, the first about row third.
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Board::PlayerSearch));
    const auto menu = faceSearch(a, kMenuWindow);
    ASSERT_TRUE(menu) << "no search menu";
    EXPECT_EQ(menu->type, kMenuType);
    EXPECT_EQ(menu->buttons, kCancel);
    EXPECT_EQ(unescaped(menu->text), "3|0|0|1|0|0|");

    // The first choice, the profile row: both in login order, then 18 empty rows.
    const std::string search = std::to_string(kFirstKind) + "|" + std::to_string(kCategory);
    const auto found = replySearch(a, *menu, kOk, search, kResultsWindow);
    ASSERT_TRUE(found) << "no search results";
    EXPECT_EQ(found->type, kResultsType);
    EXPECT_EQ(found->buttons, kOk | kCancel);
    const std::string results = unescaped(found->text);
    const auto f = e2e::split(results, '|');
    ASSERT_EQ(f.size(), 2u + 4u * kRowsPerPage + 1u) << results;
    EXPECT_EQ(f[0] + "|" + f[1], search);
    const struct {
        int entry, face;
        const char* name;
        const std::string& text;
    } kRows[] = {{entryA, kAFace, kAName, profileA.text1}, {entryB, kBFace, kBName, profileB.text1}};
    for (size_t r = 0; r < 2; ++r) {
        SCOPED_TRACE(kRows[r].name);
        EXPECT_EQ(f[2 + 4 * r], std::to_string(kRows[r].entry));
        EXPECT_EQ(f[3 + 4 * r], std::to_string(kRows[r].face));
        EXPECT_EQ(f[4 + 4 * r], kRows[r].name);
        EXPECT_EQ(f[5 + 4 * r], kRows[r].text);
    }
    std::string empties;
    for (int r = 2; r < kRowsPerPage; ++r) empties += "-1||||";
    EXPECT_EQ(results.substr(results.size() - empties.size()), empties);

    // YES on bob's row: his profile.
    const std::string bobRow = std::to_string(entryB) + "|" + kBName;
    const auto profile = replySearch(a, *found, kYes, bobRow, kProfileWindow);
    ASSERT_TRUE(profile) << "no profile window";
    EXPECT_EQ(profile->type, kProfileType);
    EXPECT_EQ(profile->buttons, kCancel);
    const auto p = e2e::split(unescaped(profile->text), '|');
    ASSERT_EQ(p.size(), 14u) << unescaped(profile->text);
    EXPECT_EQ(p[0], std::to_string(entryB));
    EXPECT_EQ(p[1], kBName);
    EXPECT_EQ(p[6], std::to_string(kBFace));
    const std::vector<std::string> choices(p.begin() + 7, p.end());
    const std::string c = std::to_string(kCategory);
    EXPECT_EQ(choices, (std::vector<std::string>{c, profileB.text1, c, profileB.text2, c, profileB.text3,
                                                 "hi there"}));

    // The first mail: alice is told, pays, and each of them gets the other's card.
    const std::string mail = bobRow + "|hi|0";
    size_t fromA = a.p.mark(100), fromB = b.p.mark(100);
    send(a, *profile, kNo, mail);
    EXPECT_TRUE(a.p.toldFrom(fromA, mailSent(kBName))) << "alice was not told the mail went";
    EXPECT_EQ(goldFrom(a, fromA), kAliceGold - e2e::kMailCharge);
    const auto cardA = textFrom(a, fromA, "KyN"), cardB = textFrom(b, fromB, "KyN");
    ASSERT_TRUE(cardA) << "alice got no card of bob";
    ASSERT_TRUE(cardB) << "bob got no card of alice";
    const struct {
        const std::string& card;
        int of, face;
        const char* name;
    } kCards[] = {{*cardA, entryB, kBFace, kBName}, {*cardB, entryA, kAFace, kAName}};
    for (const auto& k : kCards) {
        SCOPED_TRACE(k.card);
        const auto v = e2e::split(k.card, '|');
        ASSERT_GE(v.size(), 10u);
        EXPECT_EQ(v[0], std::to_string(k.of));
        EXPECT_EQ(v[1], std::to_string(k.face));
        EXPECT_EQ(v[3], k.name);
        EXPECT_EQ(v[6], std::to_string(entryA)) << "the sender's entry";
        EXPECT_EQ(v[8], "hi");
        EXPECT_EQ(v.back(), "0");
    }

    // The second: bob, who has alice's card, gets the mail alone.
    fromA = a.p.mark(100);
    fromB = b.p.mark(100);
    send(a, *profile, kNo, bobRow + "|again|0");
    EXPECT_TRUE(a.p.toldFrom(fromA, mailSent(kBName)));
    EXPECT_EQ(goldFrom(a, fromA), kAliceGold - 2 * e2e::kMailCharge);
    const auto ow = b.p.findFrom(fromB, "ow");
    ASSERT_TRUE(ow) << "bob got no mail";
    const auto o = e2e::fieldsOf(*ow);
    ASSERT_EQ(o.size(), 4u) << *ow;
    EXPECT_EQ(dravo_client::decodeInt(o[1]), entryA);
    EXPECT_NE(o[2].find("|again|"), std::string::npos) << o[2];
    EXPECT_EQ(dravo_client::decodeInt(o[3]), 0);
    EXPECT_FALSE(b.p.findFrom(fromB, "KyN", {}, 0)) << "a second card for bob";
    EXPECT_FALSE(a.p.findFrom(fromA, "KyN", {}, 0)) << "a second card for alice";

    // Five gold left: too little.
    fromA = a.p.mark(100);
    fromB = b.p.mark(100);
    send(a, *profile, kNo, bobRow + "|broke|0");
    EXPECT_TRUE(a.p.toldFrom(fromA, gbk(kNoMoney))) << "alice was not told her gold is too little";
    b.p.pump(300);
    EXPECT_FALSE(b.p.findFrom(fromB, "ow", {}, 0)) << "a mail without its charge";
    EXPECT_FALSE(a.p.findFrom(
        fromA, "aPc", [](const std::string& l) { return e2e::statusField(l, kGoldBit).has_value(); }, 0))
        << "gold moved";

    // Bob leaves: alice forgets his card, and the search finds her alone.
    fromA = a.p.mark(100);
    ASSERT_NO_FATAL_FAILURE(e2e::leave(b.p.c));
    EXPECT_TRUE(a.p.sawLine(fromA, "cNB " + dravo_client::escape(bobRow) + " \n")) << "alice kept bob's card";
    const auto alone = replySearch(a, *found, kOk, search, kResultsWindow);
    ASSERT_TRUE(alone) << "no search results after bob left";
    const std::string left = unescaped(alone->text);
    EXPECT_EQ(left.rfind(search + "|" + std::to_string(entryA) + "|", 0), 0u) << left;
    EXPECT_EQ(left.find(kBName), std::string::npos) << left;
}

}  // namespace
