// The sample's face changer and exchanger against the real server on a copy of the sample installation,
// on one server start. Alice, with two face tickets and 2,500 gold, goes through the face changer's
// windows: she pays 1,000 gold and a ticket and is sent her new face, and is told what she paid on the
// closing page; a YES to the confirmation she was not asked, and one after she dropped her last ticket,
// change nothing. She then renews her 5 old badges into 5 new ones in their slot. Bob brings 5 old badges
// and 5 old medals: the badges are renewed, the medals (their new stack holds 3) stay as they were.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_boxes.h"
#include "support/test_env.h"

namespace {

using e2e::Box;
using e2e::ShopWindow;
using e2e::Walker;
using testenv::gbk;

constexpr const char* kA = "alice";
constexpr const char* kB = "bob";

constexpr int kOk = 1, kYes = 4, kNext = 32;
constexpr int kGoldBit = 27;
constexpr int kFaceBit = 16;    // the face's bit of the second status line ("UU")
constexpr int kQuietMs = 1200;  // how long a reply that must change nothing is watched

// Fields of an item slot entry of "rU".
constexpr size_t kEntryName = 1, kEntryId = 10, kEntryCount = 12;

// The face changer's windows and the face alice picks.
constexpr int kFaceOffer = 394, kFaceTicket = 395, kFacePrice = 396, kFaceSelect = 397, kFaceConfirm = 398,
              kFaceClosing = 399;
constexpr int kFaceSelectType = 36, kFaceConfirmType = 37;
constexpr int kNewFace = 100005, kOtherFace = 100007;
constexpr int kAliceGold = 2500;
constexpr int kTicketSlot = 8, kSecondTicketSlot = 9;

// The exchanger's windows.
constexpr int kExGreeting = 403, kExSecond = 404, kExQuestion = 405, kExRefused = 406, kExAnswer = 407;
constexpr int kAliceBadgeSlot = 10;
constexpr int kBobBadgeSlot = 8, kBobMedalSlot = 9;
constexpr int kStack = 5;

// The msgtxt texts of the rows (UTF-8).
const char* const kFaceTexts[10] = {
    "要换一张脸吗？需要一张整容券和1000金币。",
    "想好了再来吧。",
    "你没有整容券。",
    "你有整容券。要继续吗？",
    "金币足够，请选择新的脸。",
    "你的金币不够。",
    "请选择你喜欢的脸。",
    "就换成这张脸吗？",
    "换好了。",
    "谢谢惠顾，欢迎再来。",
};
constexpr int kFaceNoTicketText = 2, kFaceTicketText = 3, kFaceEnoughText = 4, kFaceConfirmText = 7,
              kFaceDoneText = 8, kFaceClosingText = 9, kFaceOfferText = 0;
constexpr const char* kExchangedText = "已经换成新的了。";
constexpr const char* kSomeRefusedText = "有些东西数量太多，没能换新。";
constexpr const char* kPaidText = "整形完成，支付了 1000 Ｇ。";

bool holds(const ShopWindow& w, const char* utf8) {
    return w.text.find(gbk(utf8)) != std::string::npos;
}

// The item id and count shown last in `slot` from `from` on; id 0 for an empty slot, -1 when not shown.
std::pair<int, int> shownIn(const e2e::Player& p, size_t from, int slot) {
    const auto e = e2e::lastEntry(p, from, slot);
    if (e.size() <= kEntryName) return {-1, 0};
    if (e[kEntryName].empty()) return {0, 0};
    if (e.size() <= kEntryCount) return {-1, 0};
    return {std::atoi(e[kEntryId].c_str()), std::atoi(e[kEntryCount].c_str())};
}

// The last second status line ("UU") from `from` on: its mask and its face field.
struct Status2 {
    uint32_t mask = 0;
    std::optional<int> face;
};
std::optional<Status2> lastStatus2(const e2e::Player& p, size_t from) {
    for (size_t k = p.lines.size(); k > from; --k) {
        const std::string& l = p.lines[k - 1];
        if (e2e::nameOf(l) != "UU") continue;
        const auto f = e2e::fieldsOf(l);
        if (f.size() < 2) continue;
        Status2 s;
        s.mask = static_cast<uint32_t>(dravo_client::decodeInt(e2e::split(f[1], '|')[0]));
        s.face = e2e::statusField(l, kFaceBit);
        return s;
    }
    return std::nullopt;
}

// "<id>x<count>" of the stored bag item in `slot` of the account's character, "" when none.
std::string storedIn(const std::string& account, int slot) {
    const std::string where = " FROM tbl_item WHERE CdKey='" + account +
                              "' AND IsPoolItem=0 AND ItemDataPlaceNumber=" + std::to_string(slot);
    if (e2e::count("SELECT COUNT(*)" + where) == 0) return "";
    return std::to_string(e2e::count("SELECT Id" + where)) + "x" +
           std::to_string(e2e::count("SELECT Remain" + where));
}

class V4ChangersE2E : public e2e::BoxTest {
  protected:
    // The face changer's windows from its offer to the confirmation of `face`.
    std::optional<ShopWindow> toConfirmation(Walker& a, int face);
    void faceChange(Walker& a);
    void exchangeBadges(Walker& a);
    void exchangeWithRefusal(Walker& b);
};

std::optional<ShopWindow> V4ChangersE2E::toConfirmation(Walker& a, int face) {
    const auto offer = this->face(a, Box::FaceChanger, kFaceOffer);
    EXPECT_TRUE(offer) << "no offer";
    if (!offer) return std::nullopt;
    EXPECT_TRUE(holds(*offer, kFaceTexts[kFaceOfferText])) << offer->text;
    const auto ticket = reply(a, *offer, kYes, "", kFaceTicket);
    EXPECT_TRUE(ticket) << "no ticket window";
    if (!ticket) return std::nullopt;
    EXPECT_TRUE(holds(*ticket, kFaceTexts[kFaceTicketText])) << ticket->text;
    const auto price = reply(a, *ticket, kYes, "", kFacePrice);
    EXPECT_TRUE(price) << "no price window";
    if (!price) return std::nullopt;
    EXPECT_EQ(price->buttons, kNext);
    EXPECT_TRUE(holds(*price, kFaceTexts[kFaceEnoughText])) << price->text;
    const auto select = reply(a, *price, kNext, "", kFaceSelect);
    EXPECT_TRUE(select) << "no face selection";
    if (!select) return std::nullopt;
    EXPECT_EQ(select->type, kFaceSelectType);
    EXPECT_EQ(select->buttons, kOk);
    const auto confirm = reply(a, *select, kOk, std::to_string(face), kFaceConfirm);
    EXPECT_TRUE(confirm) << "no confirmation";
    if (!confirm) return std::nullopt;
    EXPECT_EQ(confirm->type, kFaceConfirmType);
    EXPECT_EQ(confirm->text, std::to_string(face) + "|" + gbk(kFaceTexts[kFaceConfirmText]));
    return confirm;
}

// 394 YES, 395 YES, 396 NEXT, 397 OK "<face>", 398 YES: the gold, the ticket and the face; NEXT: 399 and
// what was paid. A YES on 398 unasked, and one after the last ticket was dropped, change nothing.
void V4ChangersE2E::faceChange(Walker& a) {
    auto confirm = toConfirmation(a, kNewFace);
    ASSERT_TRUE(confirm);

    size_t from = a.p.mark(100);
    const auto done = reply(a, *confirm, kYes, std::to_string(kNewFace), kFaceConfirm);
    ASSERT_TRUE(done) << "no done window: " << e2e::linesFrom(a.p, from);
    EXPECT_TRUE(holds(*done, kFaceTexts[kFaceDoneText])) << done->text;
    EXPECT_EQ(done->buttons, kNext);
    a.p.pump(300);
    EXPECT_EQ(e2e::lastStatus(a.p, from, kGoldBit), kAliceGold - e2e::kFacePrice);
    EXPECT_EQ(shownIn(a.p, from, kTicketSlot), std::make_pair(0, 0)) << e2e::linesFrom(a.p, from);
    EXPECT_EQ(shownIn(a.p, from, kSecondTicketSlot).first, -1) << "the second ticket was touched";
    const auto status2 = lastStatus2(a.p, from);
    ASSERT_TRUE(status2) << "no face sent: " << e2e::linesFrom(a.p, from);
    EXPECT_EQ(status2->mask, 0x10000u);
    EXPECT_EQ(status2->face, kNewFace);

    from = a.p.mark(100);
    const auto closing = reply(a, *done, kNext, "", kFaceClosing);
    ASSERT_TRUE(closing) << "no closing window: " << e2e::linesFrom(a.p, from);
    EXPECT_TRUE(holds(*closing, kFaceTexts[kFaceClosingText])) << closing->text;
    EXPECT_TRUE(a.p.toldFrom(from, gbk(kPaidText))) << e2e::linesFrom(a.p, from);

    // A YES on 398 while the closing page is the window open: nothing.
    from = a.p.mark(100);
    send(a, *confirm, kYes, std::to_string(kOtherFace));
    a.p.pump(kQuietMs);
    EXPECT_FALSE(e2e::cameFrom(a.p, from, "UU")) << e2e::linesFrom(a.p, from);
    EXPECT_FALSE(e2e::cameFrom(a.p, from, "aPc")) << e2e::linesFrom(a.p, from);
    EXPECT_FALSE(e2e::cameFrom(a.p, from, "rU")) << e2e::linesFrom(a.p, from);
    EXPECT_FALSE(e2e::cameFrom(a.p, from, "BZ")) << e2e::linesFrom(a.p, from);

    // Up to the confirmation again, then the last ticket goes onto the floor: YES brings the no-ticket
    // window, and nothing changes.
    turn(a, e2e::kFaceEast);
    confirm = toConfirmation(a, kOtherFace);
    ASSERT_TRUE(confirm);
    from = a.p.mark(100);
    a.p.c.sendLine(e2e::Line("QpfE").i(a.x).i(a.y).i(0).i(kSecondTicketSlot));
    ASSERT_TRUE(a.p.findFrom(from, "rU",
                             [](const std::string& l) {
                                 const auto e = e2e::slotEntries(l);
                                 return e.count(kSecondTicketSlot) &&
                                        e.at(kSecondTicketSlot)[kEntryName].empty();
                             }))
        << "the ticket was not dropped: " << e2e::linesFrom(a.p, from);
    from = a.p.mark(100);
    const auto noTicket = reply(a, *confirm, kYes, std::to_string(kOtherFace), kFaceTicket);
    ASSERT_TRUE(noTicket) << "no no-ticket window: " << e2e::linesFrom(a.p, from);
    EXPECT_TRUE(holds(*noTicket, kFaceTexts[kFaceNoTicketText])) << noTicket->text;
    // A change would have been sent before the window.
    a.p.pump(200);
    EXPECT_FALSE(e2e::cameFrom(a.p, from, "UU")) << e2e::linesFrom(a.p, from);
    EXPECT_FALSE(e2e::cameFrom(a.p, from, "aPc")) << e2e::linesFrom(a.p, from);
    EXPECT_FALSE(a.p.toldFrom(from, gbk(kPaidText), 100));
}

// 403 NEXT, 404 NEXT, 405 YES: the 5 old badges are 5 new ones in their slot, 407 "exchanged".
void V4ChangersE2E::exchangeBadges(Walker& a) {
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Box::Exchanger));
    const auto greeting = face(a, Box::Exchanger, kExGreeting);
    ASSERT_TRUE(greeting) << "no greeting";
    const auto second = reply(a, *greeting, kNext, "", kExSecond);
    ASSERT_TRUE(second) << "no second page";
    const auto question = reply(a, *second, kNext, "", kExQuestion);
    ASSERT_TRUE(question) << "no question";
    const size_t from = a.p.mark(100);
    const auto answer = reply(a, *question, kYes, "", kExAnswer);
    ASSERT_TRUE(answer) << "no answer: " << e2e::linesFrom(a.p, from);
    EXPECT_TRUE(holds(*answer, kExchangedText)) << answer->text;
    a.p.pump(300);
    EXPECT_EQ(shownIn(a.p, from, kAliceBadgeSlot), std::make_pair(e2e::kNewBadge, kStack))
        << e2e::linesFrom(a.p, from);
}

// With 5 old medals as well (the new medal stacks to 3): 406 "exchanged", NEXT: 407 "some refused"; the
// badges are renewed, the medals' stack stays.
void V4ChangersE2E::exchangeWithRefusal(Walker& b) {
    const auto greeting = face(b, Box::Exchanger, kExGreeting);
    ASSERT_TRUE(greeting) << "no greeting";
    const auto second = reply(b, *greeting, kNext, "", kExSecond);
    ASSERT_TRUE(second) << "no second page";
    const auto question = reply(b, *second, kNext, "", kExQuestion);
    ASSERT_TRUE(question) << "no question";
    size_t from = b.p.mark(100);
    const auto refused = reply(b, *question, kYes, "", kExRefused);
    ASSERT_TRUE(refused) << "no refusal page: " << e2e::linesFrom(b.p, from);
    EXPECT_EQ(refused->buttons, kNext);
    EXPECT_TRUE(holds(*refused, kExchangedText)) << refused->text;
    b.p.pump(300);
    EXPECT_EQ(shownIn(b.p, from, kBobBadgeSlot), std::make_pair(e2e::kNewBadge, kStack))
        << e2e::linesFrom(b.p, from);
    EXPECT_EQ(shownIn(b.p, from, kBobMedalSlot).first, -1) << "the medals were touched";

    from = b.p.mark(100);
    const auto answer = reply(b, *refused, kNext, "", kExAnswer);
    ASSERT_TRUE(answer) << "no answer: " << e2e::linesFrom(b.p, from);
    EXPECT_TRUE(holds(*answer, kSomeRefusedText)) << answer->text;
    b.p.pump(300);
    EXPECT_FALSE(e2e::cameFrom(b.p, from, "rU")) << e2e::linesFrom(b.p, from);
}

TEST_F(V4ChangersE2E, FaceChangeTakesGoldAndTicketAndExchangeRenewsWithinStacks) {
    Walker a, b;
    ASSERT_NO_FATAL_FAILURE(
        come(a, kA, e2e::goldSeed(kAliceGold),
             {e2e::boxItem(e2e::kFaceTicket, kTicketSlot), e2e::boxItem(e2e::kFaceTicket, kSecondTicketSlot),
              e2e::boxItem(e2e::kOldBadge, kAliceBadgeSlot, kStack)}));
    ASSERT_NO_FATAL_FAILURE(come(b, kB, "",
                                 {e2e::boxItem(e2e::kOldBadge, kBobBadgeSlot, kStack),
                                  e2e::boxItem(e2e::kOldMedal, kBobMedalSlot, kStack)}));

    // Both walk the aisle at once (players do not block each other's cells): bob to the exchanger,
    // alice to the face changer next to it. Bob renews first and steps west, out of alice's way.
    std::thread bobWalks([&] { walkTo(b, Box::Exchanger); });
    walkTo(a, Box::FaceChanger);
    bobWalks.join();
    ASSERT_FALSE(HasFailure()) << "the walk failed";
    {
        SCOPED_TRACE("exchange with a refusal");
        exchangeWithRefusal(b);
    }
    e2e::walk(b, "g");
    {
        SCOPED_TRACE("face change");
        faceChange(a);
    }
    {
        SCOPED_TRACE("exchange");
        exchangeBadges(a);
    }
    // The stored rows after the save of leaving: alice's face, gold and bag, bob's badges and medals.
    e2e::leave(a.p.c);
    e2e::leave(b.p.c);
    EXPECT_EQ(e2e::count("SELECT FaceImageNumber FROM tbl_character WHERE CdKey='alice'"), kNewFace);
    EXPECT_EQ(e2e::count("SELECT Gold FROM tbl_character WHERE CdKey='alice'"), kAliceGold - e2e::kFacePrice);
    EXPECT_EQ(storedIn(kA, kTicketSlot), "");
    EXPECT_EQ(storedIn(kA, kSecondTicketSlot), "");
    EXPECT_EQ(storedIn(kA, kAliceBadgeSlot), std::to_string(e2e::kNewBadge) + "x" + std::to_string(kStack));
    EXPECT_EQ(storedIn(kB, kBobBadgeSlot), std::to_string(e2e::kNewBadge) + "x" + std::to_string(kStack));
    EXPECT_EQ(storedIn(kB, kBobMedalSlot), std::to_string(e2e::kOldMedal) + "x" + std::to_string(kStack));
}

}  // namespace
