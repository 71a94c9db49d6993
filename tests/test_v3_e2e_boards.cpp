// The sample's message boards, window guide, time card, charm man and spirit man against the real server
// on a copy of the sample installation, on one server start and a restart: alice finds the board empty
// and posts "hello", which bob sees without the right to delete it and cannot delete; bob's last 59 s of
// fever time cannot be started at the time card, and the spirit man heals his two lost souls for 4,000
// gold. Alice deletes her post, posts five more and pages back and forth; after a restart the second
// board shows the same posts. Then she walks the window guide's YES and NO branches, starts her hour and
// two minutes of fever time at the time card and buys five points of charm once.

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_boards.h"
#include "support/test_env.h"

namespace {

using e2e::Board;
using e2e::ShopWindow;
using e2e::Walker;
using testenv::gbk;

constexpr int kButtonNone = 0, kButtonOk = 1, kButtonYes = 4, kButtonNo = 8, kButtonPrev = 16,
              kButtonNext = 32;
constexpr int kButtonsOkClose = 3, kButtonsYesNo = 12, kButtonsLast = 19, kButtonsFirst = 35;
constexpr int kDelete = 64;
constexpr int kWindowMessage = 0, kWindowSelect = 2, kWindowBoard = 21;
constexpr int kBoardWindow = 50, kGuideWindow = 327, kTimecardWindow = 347;
constexpr int kCharmAsk = 282, kCharmOffer = 283, kCharmResult = 359, kSpiritWindow = 343;
constexpr int kCharmBit = 21, kGoldBit = 27;
// Catalogue texts 1373 and 1372: a player deleting another's post is told; a deleted post reads so.
constexpr const char* kNotYours = "这不是你的留言，无法删除。";
constexpr const char* kDeleted = "[已删除]";
constexpr const char* kEmptyRecord = "0|0|0|||";

// Alice: level 30 with charm 60 (five points cost 30 * 20 * 5 gold) and 3,725 s of fever time.
constexpr int kAliceLevel = 30, kAliceCharm = 60, kAliceFever = 3725, kAliceGold = 5000;
constexpr int kCharmPrice = 3000;
// Bob: level 40 with two lost souls (2 * 2 * 40 * 50 at 50 %) and 59 s of fever time.
constexpr int kBobLevel = 40, kBobSouls = 2, kBobFever = 59, kBobGold = 5000;
constexpr int kSoulPrice = 4000;

struct Place {
    int x = -1, y = -1;
};

class V3BoardsE2E : public e2e::BoardTest {
  protected:
    // The seed of a player's row: level, gold and fever time, with today's renewal already given.
    static std::string seed(int level, int gold, int fever, const std::string& more) {
        return "Lv=" + std::to_string(level) + ", Gold=" + std::to_string(gold) +
               ", FeverHaveTime=" + std::to_string(fever) +
               ", FeverResetTime=" + std::to_string(static_cast<long long>(std::time(nullptr))) + ", " + more;
    }
    // The four records of a board page after its heading, each as its five fields with their "|".
    static std::vector<std::string> records(const ShopWindow& w) {
        const auto f = e2e::split(w.text, '|');
        std::vector<std::string> out;
        for (size_t r = 0; r < 4 && 1 + r * 5 + 4 < f.size(); ++r) {
            std::string one;
            for (size_t k = 0; k < 5; ++k) one += f[1 + r * 5 + k] + "|";
            out.push_back(one);
        }
        return out;
    }
    static std::string heading(const ShopWindow& w) { return w.text.substr(0, w.text.find('|') + 1); }
    // Where the map notice (GmNM) from `from` on puts the player.
    static Place placeFrom(e2e::Player& p, size_t from) {
        const auto l = p.findFrom(from, "GmNM");
        if (!l) return {};
        const auto f = e2e::fieldsOf(*l);
        if (f.size() < 7) return {};
        return {dravo_client::decodeInt(f[5]), dravo_client::decodeInt(f[6])};
    }
    // Comes into the world again after the restart, at the place the server gives.
    void comeBack(Walker& w, const std::string& account) {
        w.p.c.close();
        w.p = e2e::Player();
        ASSERT_NO_FATAL_FAILURE(e2e::enterAgain(w.p, inst->port(), account));
        const Place at = placeFrom(w.p, 0);
        w.x = at.x;
        w.y = at.y;
        w.seq = e2e::walkSequence(w.p);
        w.p.pump(300);
    }
    std::string boardFile() const { return testenv::readFile(inst->file(e2e::kBoardFile)); }
};

TEST_F(V3BoardsE2E, BoardsGuideTimecardCharmAndSpiritman) {
    Walker a, b;
    ASSERT_NO_FATAL_FAILURE(
        come(a, "alice", seed(kAliceLevel, kAliceGold, kAliceFever, "Charm=" + std::to_string(kAliceCharm))));
    ASSERT_NO_FATAL_FAILURE(
        come(b, "bob", seed(kBobLevel, kBobGold, kBobFever, "Penalty=" + std::to_string(kBobSouls))));
    const std::string boardName = gbk(e2e::boardSpot(Board::Dengon).name);
    const std::string aliceName = "alice_hero";
    const int aliceFace =
        static_cast<int>(e2e::value("SELECT FaceImageNumber FROM tbl_character WHERE CdKey='alice'"));

    // ---- the board: empty, a post, bob's view and refusal, alice's deletion ---------------------------
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Board::Dengon));
    const auto empty = face(a, Board::Dengon, kBoardWindow);
    ASSERT_TRUE(empty) << "no board page";
    EXPECT_EQ(empty->type, kWindowBoard);
    EXPECT_EQ(empty->buttons, kButtonsOkClose);
    EXPECT_EQ(heading(*empty), boardName + "|");
    EXPECT_EQ(records(*empty), std::vector<std::string>(4, kEmptyRecord)) << empty->text;

    size_t fromB = b.p.mark(100);
    const std::time_t before = std::time(nullptr);
    const auto posted = reply(a, *empty, kButtonOk, "hello", kBoardWindow);
    ASSERT_TRUE(posted) << "no page after the post";
    EXPECT_EQ(posted->buttons, kButtonsLast);
    const auto first = records(*posted);
    ASSERT_EQ(first.size(), 4u) << posted->text;
    const auto f = e2e::split(first[0], '|');
    ASSERT_GE(f.size(), 5u);
    EXPECT_EQ(f[0], std::to_string(aliceFace));
    EXPECT_GE(e2e::leadingInt(f[1]), static_cast<int>(before) - 1);
    EXPECT_LE(e2e::leadingInt(f[1]), static_cast<int>(std::time(nullptr)) + 1);
    EXPECT_EQ(first[0], f[0] + "|" + f[1] + "|1|" + aliceName + "|hello|");
    EXPECT_FALSE(awaitWindow(b, fromB, -1, 100)) << "bob was shown alice's post";

    // Alice steps aside (the board still hears her); bob sees the post without the right to delete it.
    e2e::walk(a, "g");
    ASSERT_NO_FATAL_FAILURE(walkTo(b, Board::Dengon));
    const auto bobs = face(b, Board::Dengon, kBoardWindow);
    ASSERT_TRUE(bobs) << "no page for bob";
    const auto bobFirst = records(*bobs);
    ASSERT_FALSE(bobFirst.empty()) << bobs->text;
    EXPECT_EQ(bobFirst[0], f[0] + "|" + f[1] + "|0|" + aliceName + "|hello|");
    fromB = b.p.mark(100);
    send(b, *bobs, kDelete, "0");
    EXPECT_TRUE(b.p.toldFrom(fromB, gbk(kNotYours))) << "bob was not refused";
    EXPECT_FALSE(awaitWindow(b, fromB, -1, 100));
    EXPECT_NE(boardFile().find("hello"), std::string::npos);

    // Bob goes on along the aisle while alice deals with her post.
    // ---- the time card for bob: 59 s, no minute left, nothing to start ----------------------------------
    ASSERT_NO_FATAL_FAILURE(walkTo(b, Board::Timecard));
    const auto bobCard = face(b, Board::Timecard, kTimecardWindow);
    ASSERT_TRUE(bobCard) << "no time card window for bob";
    EXPECT_EQ(bobCard->buttons, kButtonOk);
    EXPECT_NE(bobCard->text.find(gbk("，打卡已停止，剩余0分钟")), std::string::npos) << bobCard->text;
    EXPECT_EQ(bobCard->text.find(gbk("要开始打卡吗")), std::string::npos) << bobCard->text;

    // ---- the spirit man: level 40 with two lost souls pays 4,000 and has none left
    // -------------------------
    ASSERT_NO_FATAL_FAILURE(walkTo(b, Board::Spiritman));
    const auto spirit = face(b, Board::Spiritman, kSpiritWindow);
    ASSERT_TRUE(spirit) << "no spirit man";
    EXPECT_EQ(spirit->buttons, kButtonsYesNo);
    EXPECT_NE(spirit->text.find(std::to_string(kSoulPrice)), std::string::npos) << spirit->text;
    EXPECT_NE(spirit->text.find(gbk("治疗失去的灵魂需要")), std::string::npos) << spirit->text;
    fromB = b.p.mark(100);
    const auto healed = reply(b, *spirit, kButtonYes, "", kSpiritWindow);
    ASSERT_TRUE(healed) << "no answer to YES";
    EXPECT_EQ(healed->buttons, kButtonOk);
    EXPECT_NE(healed->text.find(gbk("你的灵魂恢复了。")), std::string::npos) << healed->text;
    EXPECT_EQ(e2e::lastStatus(b.p, fromB, kGoldBit), kBobGold - kSoulPrice);
    const auto none = face(b, Board::Spiritman, kSpiritWindow);
    ASSERT_TRUE(none);
    EXPECT_NE(none->text.find(gbk("你没有失去灵魂")), std::string::npos) << none->text;

    e2e::leave(b.p.c);
    EXPECT_EQ(e2e::value("SELECT Penalty FROM tbl_character WHERE CdKey='bob'"), 0);
    EXPECT_EQ(e2e::value("SELECT Gold FROM tbl_character WHERE CdKey='bob'"), kBobGold - kSoulPrice);

    // ---- alice deletes her post, posts five more and pages ---------------------------------------------
    const auto deleted = reply(a, *posted, kDelete, "0", kBoardWindow);
    ASSERT_TRUE(deleted) << "no page after the deletion";
    const auto afterDelete = records(*deleted);
    ASSERT_FALSE(afterDelete.empty()) << deleted->text;
    EXPECT_EQ(afterDelete[0], "0|0|0||" + gbk(kDeleted) + "|") << deleted->text;

    // Five posts more: six in all. PREV shows the page ending at the fourth, NEXT the last again.
    ShopWindow page = *deleted;
    for (int n = 2; n <= 6; ++n) {
        const auto next = reply(a, page, kButtonOk, "post" + std::to_string(n), kBoardWindow);
        ASSERT_TRUE(next) << "no page after post " << n;
        page = *next;
    }
    EXPECT_EQ(page.buttons, kButtonsLast);
    const auto prev = reply(a, page, kButtonPrev, "", kBoardWindow);
    ASSERT_TRUE(prev) << "no earlier page";
    EXPECT_EQ(prev->buttons, kButtonsFirst);
    auto shown = records(*prev);
    ASSERT_EQ(shown.size(), 4u) << prev->text;
    EXPECT_NE(shown[3].find("|post4|"), std::string::npos) << prev->text;
    const auto last = reply(a, *prev, kButtonNext, "", kBoardWindow);
    ASSERT_TRUE(last) << "no last page";
    EXPECT_EQ(last->buttons, kButtonsLast);
    shown = records(*last);
    ASSERT_EQ(shown.size(), 4u) << last->text;
    EXPECT_NE(shown[3].find("|post6|"), std::string::npos) << last->text;

    // After a restart the second board shows the same posts.
    const std::string file = boardFile();
    e2e::leave(a.p.c);
    ASSERT_NO_FATAL_FAILURE(startServer());
    EXPECT_EQ(boardFile(), file);
    ASSERT_NO_FATAL_FAILURE(comeBack(a, "alice"));
    // A player comes back where it left, or at the login point.
    if (a.y != e2e::kBoardAisleY) {
        ASSERT_TRUE(a.x == e2e::kLoginX && a.y == e2e::kLoginY) << a.x << "," << a.y;
    }
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Board::Dengon2));
    const auto second = face(a, Board::Dengon2, kBoardWindow);
    ASSERT_TRUE(second) << "no page at the second board";
    EXPECT_EQ(second->buttons, kButtonsLast);
    EXPECT_EQ(heading(*second), gbk(e2e::boardSpot(Board::Dengon2).name) + "|");
    const auto kept = records(*second);
    ASSERT_EQ(kept.size(), 4u) << second->text;
    for (int r = 0; r < 4; ++r)
        EXPECT_NE(kept[r].find("|1|" + aliceName + "|post" + std::to_string(r + 3) + "|"), std::string::npos)
            << second->text;

    // ---- the window guide: YES explains and ends; NO offers two windows, the second opens its own --------
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Board::Windowman));
    const auto ask = face(a, Board::Windowman, kGuideWindow);
    ASSERT_TRUE(ask) << "no window guide";
    EXPECT_EQ(ask->type, kWindowMessage);
    EXPECT_EQ(ask->buttons, kButtonsYesNo);
    EXPECT_NE(ask->text.find(gbk("要听听窗口的用法吗？")), std::string::npos) << ask->text;
    const auto yes = reply(a, *ask, kButtonYes, "", kGuideWindow);
    ASSERT_TRUE(yes) << "no window after YES";
    EXPECT_EQ(yes->buttons, kButtonOk);
    EXPECT_NE(yes->text.find(gbk("说明就到这里。")), std::string::npos) << yes->text;
    size_t fromA = a.p.mark(100);
    send(a, *yes, kButtonOk, "");
    EXPECT_FALSE(awaitWindow(a, fromA, -1, 500)) << "OK after the explanation led somewhere";
    const auto askAgain = face(a, Board::Windowman, kGuideWindow);
    ASSERT_TRUE(askAgain);
    const auto select = reply(a, *askAgain, kButtonNo, "", kGuideWindow);
    ASSERT_TRUE(select) << "no selection after NO";
    EXPECT_EQ(select->type, kWindowSelect);
    EXPECT_NE(select->text.find(gbk("想了解哪一种窗口？")), std::string::npos) << select->text;
    const auto option2 = reply(a, *select, kButtonNone, "2", kGuideWindow);
    ASSERT_TRUE(option2) << "no window for the second option";
    EXPECT_EQ(option2->type, kWindowMessage);
    EXPECT_EQ(option2->buttons, kButtonOk);
    EXPECT_NE(option2->text.find(gbk("选择窗口列出几项")), std::string::npos) << option2->text;

    // ---- the time card: alice's hour and two minutes start; bob's last 59 s cannot ---------------------
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Board::Timecard));
    const auto card = face(a, Board::Timecard, kTimecardWindow);
    ASSERT_TRUE(card) << "no time card window";
    EXPECT_EQ(card->buttons, kButtonsYesNo);
    EXPECT_NE(card->text.find(gbk(aliceName + "，打卡已停止，剩余")), std::string::npos) << card->text;
    EXPECT_NE(card->text.find(gbk("1小时2分钟，要开始打卡吗？")), std::string::npos) << card->text;
    const auto started = reply(a, *card, kButtonYes, "", kTimecardWindow);
    ASSERT_TRUE(started) << "no answer to YES";
    EXPECT_EQ(started->buttons, kButtonOk);
    EXPECT_NE(started->text.find(gbk("开始打卡了。")), std::string::npos) << started->text;
    const auto running = face(a, Board::Timecard, kTimecardWindow);
    ASSERT_TRUE(running);
    EXPECT_NE(running->text.find(gbk(aliceName + "，正在打卡，剩余")), std::string::npos) << running->text;
    EXPECT_NE(running->text.find(gbk("要停止打卡吗？")), std::string::npos) << running->text;

    // ---- the charm man: level 30, charm 60 costs 3,000 for five points, once ------------------------------
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Board::Charm));
    const auto charmAsk = face(a, Board::Charm, kCharmAsk);
    ASSERT_TRUE(charmAsk) << "no charm man";
    EXPECT_EQ(charmAsk->buttons, kButtonsYesNo);
    const auto offer = reply(a, *charmAsk, kButtonYes, "", kCharmOffer);
    ASSERT_TRUE(offer) << "no price";
    EXPECT_EQ(offer->buttons, kButtonsYesNo);
    EXPECT_NE(offer->text.find(gbk("提升5点魅力需要" + std::to_string(kCharmPrice) + "金币，你现在有" +
                                   std::to_string(kAliceGold) + "金币。")),
              std::string::npos)
        << offer->text;
    fromA = a.p.mark(100);
    const auto done = reply(a, *offer, kButtonYes, "", kCharmResult);
    ASSERT_TRUE(done) << "no answer to the purchase";
    EXPECT_EQ(done->buttons, kButtonOk);
    EXPECT_NE(done->text.find(gbk("你的魅力提升了。")), std::string::npos) << done->text;
    EXPECT_EQ(e2e::lastStatus(a.p, fromA, kGoldBit), kAliceGold - kCharmPrice);
    EXPECT_EQ(e2e::lastStatus(a.p, fromA, kCharmBit), kAliceCharm + 5);
    // The same YES again buys nothing.
    fromA = a.p.mark(100);
    send(a, *offer, kButtonYes, "");
    EXPECT_FALSE(awaitWindow(a, fromA, -1, 500)) << "a second YES was answered";
    EXPECT_FALSE(e2e::lastStatus(a.p, fromA, kGoldBit)) << "gold moved again";

    // Alice is saved as she leaves.
    e2e::leave(a.p.c);
    EXPECT_EQ(e2e::value("SELECT Charm FROM tbl_character WHERE CdKey='alice'"), kAliceCharm + 5);
    EXPECT_EQ(e2e::value("SELECT Gold FROM tbl_character WHERE CdKey='alice'"), kAliceGold - kCharmPrice);
}

}  // namespace
