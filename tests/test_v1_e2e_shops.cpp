// The sample's item shops, exchange shops, healers and injury doctor against the real server on a
// copy of the sample installation, with one server start. Bob comes first with a bag full but for two
// slots: the exchange shop refuses him three stacks and sells him two; then he comes again with 7 gold
// and 20 hit points missing for the window healer. Alice, injured, weak and carrying an unjudged stone,
// leads Bob to the free healer, sees the doctor, the goods of the item shop, the travelling trader's
// answer and both exchange shops, and last forges a sale of no units, which closes her connection.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_battle.h"
#include "support/e2e_craft.h"
#include "support/e2e_login.h"
#include "support/e2e_shops.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Shop;
using e2e::ShopWindow;
using e2e::Walker;
using testenv::gbk;

constexpr const char* kA = "alice";
constexpr const char* kB = "bob";

constexpr int kHpBit = 1, kMaxHpBit = 2, kGoldBit = 27;
constexpr size_t kEntryName = 1, kEntryId = 10, kEntryCount = 12;  // fields of an item slot entry of "rU"
constexpr int kBagFirst = 8, kBagEnd = 28;                         // bag slots 8-27 (no extra pages)
constexpr int kBobFree[] = {26, 27};                               // the two slots Bob keeps free

constexpr int kButtonNone = 0, kButtonOk = 1, kButtonYes = 4;
constexpr int kFaceEast = 2, kFaceWest = 6;

// Windows.
constexpr int kItemshopMenu = 240, kItemshopGoods = 241;
constexpr int kExchangeMenu = 333, kExchangeSell = 334, kExchangeBuy = 335;
constexpr int kHealerMenu = 328, kHealerResult = 330, kHealerHpOffer = 331;
constexpr int kDoctor = 336, kDoctorListType = 19;

constexpr int kNpcImage = 100300;  // every shop of the sample shows it
constexpr int kPotionImage = 24012, kBandageImage = 24030;
constexpr int kPotionCost = 20, kBandageCost = 10;
constexpr int kBandageSlot = 1;   // the exchange shop's display slot of the bandage
constexpr int kSellRate = 50;     // the exchange shop pays this percent of an item's cost
constexpr int kCrystalStock = 3;  // what the crystal shop has of the potion

constexpr int kAliceGold = 1200, kAliceCrystal = 100, kAliceInjury = 30, kAliceLevel = 20;
constexpr int kDoctorPrice = 900;  // grade 3 at level 20, rate 100: (3 x 20)^2 / 4
constexpr int kStoneSlot = 9;
constexpr int kWorse = 55;  // a failed treatment adds 25

// Waits for a status carrying `bit` from `from` on and gives the last value shown of it.
std::optional<int> statusAfter(e2e::Player& p, size_t from, int bit) {
    p.findFrom(from, "aPc", [bit](const std::string& l) { return e2e::statusField(l, bit).has_value(); });
    p.pump(200);
    return e2e::lastStatus(p, from, bit);
}

// The bag slots shown holding item `id` from `from` on, with their counts.
std::vector<std::pair<int, int>> shownStacks(const e2e::Player& p, size_t from, int id) {
    std::vector<std::pair<int, int>> out;
    for (int s = kBagFirst; s < kBagEnd; ++s) {
        const auto e = e2e::lastEntry(p, from, s);
        if (e.size() > kEntryCount && e[kEntryName].size() && std::atoi(e[kEntryId].c_str()) == id)
            out.emplace_back(s, std::atoi(e[kEntryCount].c_str()));
    }
    return out;
}

// The rows of a list text: its "|" fields in groups of `width` from `first` on.
std::vector<std::vector<std::string>> rowsOf(const std::string& text, size_t first, size_t width) {
    const auto f = e2e::split(text, '|');
    std::vector<std::vector<std::string>> rows;
    for (size_t k = first; k + width <= f.size(); k += width)
        rows.emplace_back(f.begin() + static_cast<long>(k), f.begin() + static_cast<long>(k + width));
    return rows;
}

std::string cdKeyRow(const std::string& account, const std::string& column) {
    return "SELECT " + column + " FROM tbl_character WHERE CdKey='" + account + "'";
}

class ShopsE2E : public e2e::ShopTest {
  protected:
    // Enters with the account's stored character at the login point.
    void comeAgain(Walker& w, const std::string& account) {
        w = Walker{};
        ASSERT_NO_FATAL_FAILURE(e2e::enterAgain(w.p, inst->port(), account));
        w.seq = e2e::walkSequence(w.p);
        w.p.pump(300);
    }
    // The text of the item log once it holds `what`, waiting a little for the server to write it.
    std::string itemLogWith(const std::string& what) {
        std::string log;
        for (int i = 0; i < 40; ++i) {
            log = testenv::readFile(inst->file("log/item.log"));
            if (log.find(what) != std::string::npos) break;
            a.p.pump(100);
        }
        return log;
    }
    // Whether the server's console printed `what`, waiting up to a few seconds.
    bool printed(const std::string& what) { return server->waitFor(what, 5); }

    void bobRefusedThenServed();
    void bobAtTheWindowHealer();
    void aliceLeadsBobToTheHealer();
    void aliceAtTheDoctor();
    void aliceAtTheItemshopAndBoltac();
    void aliceAtTheGoldExchange();
    void aliceAtTheCrystalExchange();
    void aliceForgesASale();

    // The value of a query once it equals `want`: the save of a closed connection prints nothing when
    // it ends, so the row is read again for a few seconds.
    static int64_t saved(const std::string& sql, int64_t want) {
        int64_t v = e2e::value(sql);
        for (int i = 0; i < 50 && v != want; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            v = e2e::value(sql);
        }
        return v;
    }

    Walker a, b;
    int bobMaxHp = -1;
    bool failedTreatment = false;
    int aliceGold = 0;
    int potionSlot = -1;
};

// Bob's bag has two free slots: 25 bandages (three stacks) are refused with the menu alone, 20 (two
// stacks) are sold.
void ShopsE2E::bobRefusedThenServed() {
    const int regNo = e2e::makeStoredChar(inst->port(), kB);
    ASSERT_GE(regNo, 0);
    e2e::exec("UPDATE tbl_character SET Gold=300 WHERE CdKey='bob'");
    for (int s = kBagFirst; s < kBagEnd; ++s)
        if (s != kBobFree[0] && s != kBobFree[1] && !e2e::bagSlotTaken(kB, s))
            e2e::putItem(kB, regNo, e2e::ironArmour(s, 100));
    ASSERT_NO_FATAL_FAILURE(comeAgain(b, kB));
    bobMaxHp = statusAfter(b.p, 0, kMaxHpBit).value_or(-1);
    ASSERT_GT(bobMaxHp, 20);

    ASSERT_NO_FATAL_FAILURE(walkTo(b, Shop::Itemshop2));
    const auto menu = face(b, Shop::Itemshop2, kExchangeMenu);
    ASSERT_TRUE(menu);
    const auto buyWin = reply(b, *menu, kButtonNone, "1", kExchangeBuy);
    ASSERT_TRUE(buyWin);
    size_t from = b.p.mark(100);
    auto again = reply(b, *buyWin, kButtonNone, "1|25", kExchangeMenu);
    ASSERT_TRUE(again) << "the menu did not come back";
    b.p.pump(500);
    EXPECT_FALSE(e2e::cameFrom(b.p, from, "aPc")) << "gold moved";
    EXPECT_FALSE(e2e::cameFrom(b.p, from, "rU")) << "an item came";

    const auto buyAgain = reply(b, *again, kButtonNone, "1", kExchangeBuy);
    ASSERT_TRUE(buyAgain);
    from = b.p.mark(100);
    ASSERT_TRUE(reply(b, *buyAgain, kButtonNone, "1|20", kExchangeMenu));
    EXPECT_EQ(statusAfter(b.p, from, kGoldBit), 300 - 20 * kBandageCost);
    const auto stacks = shownStacks(b.p, from, e2e::kBandage);
    EXPECT_EQ(stacks, (std::vector<std::pair<int, int>>{{kBobFree[0], 10}, {kBobFree[1], 10}}));
    e2e::leave(b.p.c);
}

// 7 gold and 20 hit points missing: the healer offers 14 for 7; YES restores them and takes the gold.
void ShopsE2E::bobAtTheWindowHealer() {
    e2e::exec("UPDATE tbl_character SET Gold=7, Hp=" + std::to_string(bobMaxHp - 20) + " WHERE CdKey='bob'");
    ASSERT_NO_FATAL_FAILURE(comeAgain(b, kB));
    EXPECT_EQ(statusAfter(b.p, 0, kHpBit), bobMaxHp - 20);
    ASSERT_NO_FATAL_FAILURE(walkTo(b, Shop::Windowhealer));
    const auto menu = face(b, Shop::Windowhealer, kHealerMenu);
    ASSERT_TRUE(menu);
    EXPECT_NE(menu->text.find(gbk("这里是治疗所，需要什么服务？")), std::string::npos) << menu->text;
    const auto offer = reply(b, *menu, kButtonNone, "3", kHealerHpOffer);
    ASSERT_TRUE(offer);
    EXPECT_NE(offer->text.find(gbk("可以恢复的体力：14")), std::string::npos) << offer->text;
    EXPECT_NE(offer->text.find(gbk("费用：7 金币")), std::string::npos) << offer->text;
    const size_t from = b.p.mark(100);
    const auto result = reply(b, *offer, kButtonYes, "", kHealerResult);
    ASSERT_TRUE(result);
    EXPECT_NE(result->text.find(gbk("体力恢复了。")), std::string::npos) << result->text;
    EXPECT_EQ(statusAfter(b.p, from, kGoldBit), 0);
    EXPECT_EQ(e2e::lastStatus(b.p, from, kHpBit), bobMaxHp - 6);
    // YES again to the answered offer is stale: nothing.
    const size_t stale = b.p.mark(100);
    EXPECT_FALSE(reply(b, *offer, kButtonYes, "", -1, 800)) << "the stale offer was answered";
    EXPECT_FALSE(e2e::cameFrom(b.p, stale, "aPc"));
    // The result's OK goes back to the menu.
    EXPECT_TRUE(reply(b, *result, kButtonOk, "", kHealerMenu));
}

// Bob joins Alice's party beside her; Alice turns to the free healer and both end with full hit points.
void ShopsE2E::aliceLeadsBobToTheHealer() {
    const std::string seed = "Gold=" + std::to_string(kAliceGold) +
                             ", Crystal=" + std::to_string(kAliceCrystal) + ", Hp=1, " +
                             e2e::injurySeed(kAliceInjury, kAliceLevel);
    ASSERT_NO_FATAL_FAILURE(come(a, kA, seed, {e2e::oddStone(kStoneSlot)}));
    const int aliceMaxHp = statusAfter(a.p, 0, kMaxHpBit).value_or(-1);
    ASSERT_GT(aliceMaxHp, 1);
    EXPECT_EQ(e2e::lastStatus(a.p, 0, kHpBit), 1);
    for (Walker* w : {&a, &b}) {
        w->p.c.sendLine(Line("dcMv").i(1));  // bit 0: accepts party requests
        ASSERT_TRUE(w->p.next("SkBD"));
    }
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Shop::Healer));
    // Bob, east of her, turns west to her and asks to join.
    turn(b, kFaceWest);
    b.p.pump(300);
    size_t fromB = b.p.mark(100);
    b.p.c.sendLine(Line("zn").i(b.x).i(b.y).i(1));
    ASSERT_TRUE(b.p.sawLine(fromB, "bNY 1 1 \n")) << "Bob did not join";
    a.p.pump(300);

    // Bob is not full (the window healer left him 6 short); only the leader turns to the healer.
    const size_t fromA = a.p.mark(100);
    fromB = b.p.mark(100);
    turn(a, e2e::shopSpot(Shop::Healer).dir);
    EXPECT_EQ(statusAfter(a.p, fromA, kHpBit), aliceMaxHp);
    EXPECT_EQ(statusAfter(b.p, fromB, kHpBit), bobMaxHp);
    EXPECT_GT(e2e::npcTalks(a.p, fromA, gbk("你和宠物的伤都治好了，去冒险吧！")), 0);

    // Bob leaves the party and the program.
    b.p.c.sendLine(Line("zn").i(b.x).i(b.y).i(0));
    b.p.pump(300);
    e2e::leave(b.p.c);
    turn(a, kFaceEast);
    a.p.pump(200);
}

// The doctor lists Alice (no pets) with her level, injury, name and price; "1" treats her for 900.
void ShopsE2E::aliceAtTheDoctor() {
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Shop::Injurydoctor));
    const auto list = face(a, Shop::Injurydoctor, kDoctor);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->type, kDoctorListType);
    EXPECT_EQ(list->text, "20|30|alice_hero|" + std::to_string(kDoctorPrice));
    const size_t from = a.p.mark(100);
    const auto done = reply(a, *list, kButtonNone, "1", kDoctor);
    ASSERT_TRUE(done);
    EXPECT_NE(done->text.find(gbk("治疗结束了，请多保重。")), std::string::npos) << done->text;
    EXPECT_EQ(statusAfter(a.p, from, kGoldBit), kAliceGold - kDoctorPrice);
    a.p.pump(300);
    failedTreatment = a.p.toldFrom(from, gbk("治疗不顺利。"), 0);
    // The result has the list's number, so "1" again answers it: with the injury gone there is nobody
    // to treat and nothing is charged.
    if (!failedTreatment) {
        const size_t again = a.p.mark(100);
        const auto nobody = reply(a, *done, kButtonNone, "1", kDoctor);
        ASSERT_TRUE(nobody);
        EXPECT_NE(nobody->text.find(gbk("没有需要治疗的人。")), std::string::npos) << nobody->text;
        EXPECT_FALSE(e2e::cameFrom(a.p, again, "aPc")) << "charged twice";
    }
    // A second look at the list shows the injury the treatment left.
    turn(a, kFaceEast);
    a.p.pump(200);
    const auto after = face(a, Shop::Injurydoctor, kDoctor);
    ASSERT_TRUE(after);
    const int injury = failedTreatment ? kWorse : 0;
    EXPECT_EQ(after->text,
              "20|" + std::to_string(injury) + "|alice_hero|" + std::to_string(failedTreatment ? 1600 : 0));
}

// The item shop greets with its name, greeting and image, and "1" lists its goods; the trader answers.
void ShopsE2E::aliceAtTheItemshopAndBoltac() {
    turn(a, kFaceEast);
    a.p.pump(200);
    const auto menu = face(a, Shop::Itemshop, kItemshopMenu);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->text, gbk("杂货商人|欢迎光临杂货店！|") + std::to_string(kNpcImage));
    const auto goods = reply(a, *menu, kButtonNone, "1", kItemshopGoods);
    ASSERT_TRUE(goods);
    const std::string head = gbk("0|杂货商人|想买点什么？|谢谢惠顾。|你的金币不够。|");
    ASSERT_EQ(goods->text.rfind(head, 0), 0u) << goods->text;
    const auto rows = rowsOf(goods->text.substr(head.size()), 0, 7);
    ASSERT_EQ(rows.size(), 2u) << goods->text;
    const std::vector<std::string> potion = {
        gbk("生命药水"), "12", std::to_string(kPotionImage), "1", std::to_string(kPotionCost), "99"};
    const std::vector<std::string> bandage = {
        gbk("绷带"), "2401", std::to_string(kBandageImage), "1", std::to_string(kBandageCost), "99"};
    EXPECT_EQ(std::vector<std::string>(rows[0].begin(), rows[0].begin() + 6), potion);
    EXPECT_EQ(std::vector<std::string>(rows[1].begin(), rows[1].begin() + 6), bandage);
    EXPECT_EQ(goods->text.back(), '|');

    ASSERT_NO_FATAL_FAILURE(walkTo(a, Shop::Boltac));
    turn(a, e2e::shopSpot(Shop::Boltac).dir);
    a.p.pump(300);
    size_t from = a.p.mark(100);
    a.p.c.sendLine(Line("uSr").i(a.x).i(a.y).s("P|hello").i(3).i(1).i(0));
    a.p.pump(800);
    EXPECT_EQ(e2e::npcTalks(a.p, from, gbk("有什么事吗？")), 1);
    from = a.p.mark(100);
    a.p.c.sendLine(Line("uSr").i(a.x).i(a.y).s("P|list").i(3).i(1).i(0));
    a.p.pump(800);
    EXPECT_EQ(e2e::npcTalks(a.p, from, gbk("有什么事吗？")), 0) << "\"list\" is answered";
}

// 25 bandages come as stacks of 10, 10 and 5 for 25 x 10 gold, logged; a sold stack pays half its cost,
// the unjudged stone 1.
void ShopsE2E::aliceAtTheGoldExchange() {
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Shop::Itemshop2));
    const auto menu = face(a, Shop::Itemshop2, kExchangeMenu);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->text, std::to_string(kNpcImage) + gbk("|道具商人|欢迎光临，要买东西还是卖东西？|1"));
    const auto buyWin = reply(a, *menu, kButtonNone, "1", kExchangeBuy);
    ASSERT_TRUE(buyWin);
    {
        // Name, image, price, description, usable, stack of each display item after the texts.
        const std::string head =
            std::to_string(kNpcImage) + gbk("|道具商人|请挑选想买的东西。|要买多少个？|你的包裹放不下了。|");
        ASSERT_EQ(buyWin->text.rfind(head, 0), 0u) << buyWin->text;
        const auto rows = rowsOf(buyWin->text.substr(head.size()), 0, 6);
        ASSERT_EQ(rows.size(), 2u) << buyWin->text;
        EXPECT_EQ(rows[0][0], gbk("生命药水"));
        EXPECT_EQ(rows[0][1] + "|" + rows[0][2] + "|" + rows[0][4] + "|" + rows[0][5],
                  std::to_string(kPotionImage) + "|" + std::to_string(kPotionCost) + "|1|20");
        EXPECT_EQ(rows[1][0], gbk("绷带"));
        EXPECT_EQ(rows[1][1] + "|" + rows[1][2] + "|" + rows[1][4] + "|" + rows[1][5],
                  std::to_string(kBandageImage) + "|" + std::to_string(kBandageCost) + "|1|10");
    }
    int gold = kAliceGold - kDoctorPrice;
    size_t from = a.p.mark(100);
    const auto again = reply(a, *buyWin, kButtonNone, std::to_string(kBandageSlot) + "|25", kExchangeMenu);
    ASSERT_TRUE(again);
    EXPECT_NE(again->text.find(gbk("谢谢惠顾，还需要什么吗？")), std::string::npos) << again->text;
    gold -= 25 * kBandageCost;
    EXPECT_EQ(statusAfter(a.p, from, kGoldBit), gold);
    a.p.pump(300);
    const auto stacks = shownStacks(a.p, from, e2e::kBandage);
    ASSERT_EQ(stacks.size(), 3u);
    EXPECT_EQ(stacks[0].second, 10);
    EXPECT_EQ(stacks[1].second, 10);
    EXPECT_EQ(stacks[2].second, 5);
    EXPECT_NE(
        itemLogWith("npc_itemshop2.c:GiveItem").find("2401:" + gbk("绷带") + "=npc_itemshop2.c:GiveItem"),
        std::string::npos);

    // Selling: the first full stack for half its cost, then the stone, unjudged, for 1.
    const auto sellWin = reply(a, *again, kButtonNone, "2", kExchangeSell);
    ASSERT_TRUE(sellWin);
    {
        // Name, count, image, price, slot, lock, memo, description, sellable units, unit of each bag item.
        const std::string head = std::to_string(kNpcImage) + gbk("|道具商人|有什么要卖给我的吗？|");
        ASSERT_EQ(sellWin->text.rfind(head, 0), 0u) << sellWin->text;
        const auto rows = rowsOf(sellWin->text.substr(head.size()), 0, 10);
        bool stoneListed = false, bandageListed = false;
        for (const auto& r : rows) {
            if (r[4] == std::to_string(kStoneSlot)) {
                stoneListed = true;
                EXPECT_EQ(r[0], gbk("奇怪的石头")) << "an unjudged item shows the name it has before judging";
                EXPECT_EQ(r[1] + "|" + r[3] + "|" + r[8], "1|1|1");
            }
            if (r[4] == std::to_string(stacks[0].first)) {
                bandageListed = true;
                EXPECT_EQ(r[0], gbk("绷带"));
                EXPECT_EQ(r[1] + "|" + r[3], "10|" + std::to_string(kBandageCost * kSellRate / 100));
            }
        }
        EXPECT_TRUE(stoneListed) << sellWin->text;
        EXPECT_TRUE(bandageListed) << sellWin->text;
    }
    from = a.p.mark(100);
    auto back = reply(a, *sellWin, kButtonNone, std::to_string(stacks[0].first) + "|1", kExchangeMenu);
    ASSERT_TRUE(back);
    gold += kBandageCost * kSellRate / 100;
    EXPECT_EQ(statusAfter(a.p, from, kGoldBit), gold);
    const auto sellAgain = reply(a, *back, kButtonNone, "2", kExchangeSell);
    ASSERT_TRUE(sellAgain);
    from = a.p.mark(100);
    back = reply(a, *sellAgain, kButtonNone, std::to_string(kStoneSlot) + "|1", kExchangeMenu);
    ASSERT_TRUE(back);
    gold += 1;
    EXPECT_EQ(statusAfter(a.p, from, kGoldBit), gold);
    a.p.pump(200);
    const auto stone = e2e::lastEntry(a.p, from, kStoneSlot);
    EXPECT_TRUE(!stone.empty() && (stone.size() <= kEntryName || stone[kEntryName].empty()))
        << "the stone is still shown";
    aliceGold = gold;
}

// The crystal shop sells its three potions, then refuses.
void ShopsE2E::aliceAtTheCrystalExchange() {
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Shop::Itemshop3));
    const auto menu = face(a, Shop::Itemshop3, kExchangeMenu);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->text, std::to_string(kNpcImage) + gbk("|限量商人|限量商品，卖完为止！|1"));
    const auto buyWin = reply(a, *menu, kButtonNone, "1", kExchangeBuy);
    ASSERT_TRUE(buyWin);
    size_t from = a.p.mark(100);
    const auto again = reply(a, *buyWin, kButtonNone, "0|" + std::to_string(kCrystalStock), kExchangeMenu);
    ASSERT_TRUE(again);
    a.p.pump(500);
    const auto potions = shownStacks(a.p, from, e2e::kPotion);
    ASSERT_EQ(potions.size(), 1u);
    EXPECT_EQ(potions[0].second, kCrystalStock);
    potionSlot = potions[0].first;

    const auto buyAgain = reply(a, *again, kButtonNone, "1", kExchangeBuy);
    ASSERT_TRUE(buyAgain);
    // The stock left shows 0.
    EXPECT_NE(buyAgain->text.find("|0|"), std::string::npos) << buyAgain->text;
    from = a.p.mark(100);
    ASSERT_TRUE(reply(a, *buyAgain, kButtonNone, "0|1", kExchangeMenu));
    a.p.pump(500);
    EXPECT_TRUE(shownStacks(a.p, from, e2e::kPotion).empty()) << "a fourth potion came";
    EXPECT_FALSE(e2e::cameFrom(a.p, from, "aPc")) << "something was paid";
}

// A sale of 0 units is a forged reply: the console names it and Alice's connection is closed.
void ShopsE2E::aliceForgesASale() {
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Shop::Itemshop2));
    const auto menu = face(a, Shop::Itemshop2, kExchangeMenu);
    ASSERT_TRUE(menu);
    const auto sellWin = reply(a, *menu, kButtonNone, "2", kExchangeSell);
    ASSERT_TRUE(sellWin);
    ASSERT_GE(potionSlot, kBagFirst);
    send(a, *sellWin, kButtonNone, std::to_string(potionSlot) + "|0");
    EXPECT_TRUE(a.p.c.waitClosed(5000)) << "the connection stayed open";
    EXPECT_TRUE(printed("invalid sell count 0, fd:"));
    EXPECT_TRUE(printed(", cdkey: alice, name: alice_hero"));
    EXPECT_TRUE(printed("[错误]"));  // the console speaks UTF-8
}

TEST_F(ShopsE2E, ItemShopsExchangeShopsHealersAndTheDoctor) {
    {
        SCOPED_TRACE("exchange shop: a bag of two free slots");
        bobRefusedThenServed();
    }
    {
        SCOPED_TRACE("window healer");
        bobAtTheWindowHealer();
    }
    {
        SCOPED_TRACE("healer, Alice leading Bob");
        aliceLeadsBobToTheHealer();
    }
    {
        SCOPED_TRACE("injury doctor");
        aliceAtTheDoctor();
    }
    {
        SCOPED_TRACE("item shop and trader");
        aliceAtTheItemshopAndBoltac();
    }
    {
        SCOPED_TRACE("gold exchange shop");
        aliceAtTheGoldExchange();
    }
    {
        SCOPED_TRACE("crystal exchange shop");
        aliceAtTheCrystalExchange();
    }
    {
        SCOPED_TRACE("forged sale");
        aliceForgesASale();
    }
    // What the closed connection saved.
    const int crystal = kAliceCrystal - kCrystalStock * kPotionCost, injury = failedTreatment ? kWorse : 0;
    EXPECT_EQ(saved(cdKeyRow(kA, "Crystal"), crystal), crystal);
    EXPECT_EQ(saved(cdKeyRow(kA, "Gold"), aliceGold), aliceGold);
    EXPECT_EQ(saved(cdKeyRow(kA, "Injury"), injury), injury);
}

}  // namespace
