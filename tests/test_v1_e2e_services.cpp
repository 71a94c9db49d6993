// The sample's pet shop, technique shop, judge, repairer and dust bin against the real server on a copy
// of the sample installation, all on one server; and the replies that must change nothing: a reply to a
// window that was not the last one sent (a repeated YES, a stale buy, an offer never made, a bank that
// was never opened). Alice carries a pet of level 30 caught at 1 and one of 29, an unjudged stone in bag
// slot 9 and a sword worn to 20 of 100 in slot 10. Bob carries a pet of level 30 and a sword in slot 9,
// the only thing in his bag, which he throws away; his pet would take his gold past what a player may
// carry, so the pet shop refuses it.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_battle.h"
#include "support/e2e_craft.h"
#include "support/e2e_login.h"
#include "support/e2e_shops.h"
#include "support/test_env.h"

namespace {

using e2e::Shop;
using e2e::ShopWindow;
using e2e::Walker;
using testenv::gbk;

constexpr const char* kA = "alice";
constexpr const char* kB = "bob";

constexpr int kGoldBit = 27;
constexpr int kNone = 0, kYes = 4, kNo = 8;

constexpr int kStoneSlot = 9, kSwordSlot = 10;
constexpr int kBobsSwordSlot = 9;
// A player carries at most 10,000 gold: alice's 1,000, less the technique, leaves room for the pet.
constexpr int kAliceGold = 1000, kBobGold = 1000;

// What the sample's rows make of it.
constexpr int kPotionPrice = 20;         // the potion's cost at the exchange shop's buy rate 100
constexpr int kTripleStrikePrice = 500;  // its cost at rate 100
constexpr int kPetPrice = 9340;          // 10 x (30^2 - 1^2) + 30 x 10 + 50
constexpr int kJudgePrice = 240;         // 2^3 x 30 x 100 / 100
constexpr int kRepairPrice = 60;         // 1^3 x 60 x 100 / 100
constexpr int kBankGold = 100;

// Fields of an item slot entry of "rU".
constexpr size_t kEntryName = 1, kEntryId = 10, kEntryCount = 12;

std::string joined(const std::vector<std::string>& fields) {
    std::string whole;
    for (const std::string& f : fields) whole += f + "|";
    return whole;
}

// The lines named `name` from position `from` on.
int linesNamed(const e2e::Player& p, size_t from, const std::string& name) {
    int n = 0;
    for (size_t k = from; k < p.lines.size(); ++k) n += e2e::nameOf(p.lines[k]) == name ? 1 : 0;
    return n;
}

// The windows from position `from` on, by number.
int windowsNumbered(const e2e::Player& p, size_t from, int number) {
    int n = 0;
    for (size_t k = from; k < p.lines.size(); ++k) {
        const auto w = e2e::windowOf(p.lines[k]);
        n += w && w->number == number ? 1 : 0;
    }
    return n;
}

class V1ServicesE2E : public e2e::ShopTest {
  protected:
    void leave(Walker& w) {
        e2e::leave(w.p.c);
        w.p.c.close();
        w.p = e2e::Player();
    }
    // The gold the player was last shown from `from` on, or `otherwise`.
    static int goldShown(const Walker& w, size_t from, int otherwise) {
        return e2e::lastStatus(w.p, from, kGoldBit).value_or(otherwise);
    }

    void techshop(Walker& a, int* gold);
    void petshop(Walker& a, int* gold, int* obj);
    void judgeAndRepair(Walker& a, int* gold);
    void staleBuy(Walker& a, int* gold);
    void bankNeverOpened(Walker& a, int bankObj, int* gold);
    int bankObject(Walker& b);
    void dust(Walker& b);
    void unaskedOffer(Walker& b, int petshopObj);
};

void V1ServicesE2E::techshop(Walker& a, int* gold) {
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Shop::Techshop));
    auto list = face(a, Shop::Techshop, 340);
    ASSERT_TRUE(list) << "no technique list";
    EXPECT_EQ(list->type, 24);
    EXPECT_NE(list->text.find(gbk("三连击")), std::string::npos) << list->text;
    EXPECT_NE(list->text.find("|" + std::to_string(kTripleStrikePrice) + "|"), std::string::npos)
        << list->text;

    // The triple strike for the level-30 pet, into its technique slot 1.
    auto pets = reply(a, *list, kNone, "0", 341);
    ASSERT_TRUE(pets) << "no pet choice";
    EXPECT_NE(pets->text.find(gbk("小史莱姆") + "|30|2|" + gbk("小哥布林") + "|29|2"), std::string::npos)
        << pets->text;
    auto techs = reply(a, *pets, kNone, "0", 342);
    ASSERT_TRUE(techs) << "no technique slots";
    size_t from = a.p.mark(100);
    list = reply(a, *techs, kNone, "1", 340);
    ASSERT_TRUE(list) << "the list did not come back";
    const auto skills = a.p.findFrom(from, "OBee");
    ASSERT_TRUE(skills) << "the pet's techniques were not sent";
    const auto f = e2e::fieldsOf(*skills);
    ASSERT_GT(f.size(), 2u);
    EXPECT_EQ(dravo_client::decodeInt(f[1]), 0) << "not the first pet";
    EXPECT_EQ(f[2].rfind("1|" + std::to_string(e2e::kTripleStrike) + "|", 0), 0u) << f[2];
    *gold -= kTripleStrikePrice;
    EXPECT_EQ(goldShown(a, from, -1), *gold);

    // The level-29 pet is refused: the list again, nothing paid or learned.
    pets = reply(a, *list, kNone, "0", 341);
    ASSERT_TRUE(pets);
    techs = reply(a, *pets, kNone, "1", 342);
    ASSERT_TRUE(techs);
    from = a.p.mark(100);
    list = reply(a, *techs, kNone, "1", 340);
    ASSERT_TRUE(list) << "the list did not come back for the level-29 pet";
    EXPECT_EQ(linesNamed(a.p, from, "OBee"), 0);
    EXPECT_EQ(goldShown(a, from, *gold), *gold);
}

void V1ServicesE2E::petshop(Walker& a, int* gold, int* obj) {
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Shop::Petshop));
    const auto menu = face(a, Shop::Petshop, 360);
    ASSERT_TRUE(menu) << "no pet shop menu";
    *obj = menu->obj;
    EXPECT_NE(menu->text.find(gbk("小史莱姆 LV30")), std::string::npos) << menu->text;
    EXPECT_NE(menu->text.find(gbk("小哥布林 LV29")), std::string::npos) << menu->text;
    const auto offer = reply(a, *menu, kNone, "1", 361);
    ASSERT_TRUE(offer) << "no offer";
    EXPECT_NE(offer->text.find(std::to_string(kPetPrice)), std::string::npos) << offer->text;
    const size_t from = a.p.mark(100);
    const auto done = reply(a, *offer, kYes, "", 363);
    ASSERT_TRUE(done) << "no sale";
    EXPECT_NE(done->text.find(gbk("谢谢，它会找到好主人的。")), std::string::npos) << done->text;
    *gold += kPetPrice;
    a.p.pump(200);
    EXPECT_EQ(goldShown(a, from, -1), *gold);
    EXPECT_TRUE(logHas("pet.log", "npc_event.c:EventDel"));

    // The menu again holds only the level-29 pet.
    const auto again = reply(a, *done, 1, "", 360);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text.find(gbk("小史莱姆 LV30")), std::string::npos) << again->text;
    EXPECT_NE(again->text.find(gbk("小哥布林 LV29")), std::string::npos) << again->text;
}

void V1ServicesE2E::judgeAndRepair(Walker& a, int* gold) {
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Shop::Judgeman));
    auto judge = face(a, Shop::Judgeman, 337);
    ASSERT_TRUE(judge) << "no judge list";
    EXPECT_NE(judge->text.find("|" + std::to_string(kJudgePrice) + "|" + std::to_string(kStoneSlot) + "|"),
              std::string::npos)
        << judge->text;
    // The stone named twice is judged and charged once.
    size_t from = a.p.mark(100);
    const std::string twice = std::to_string(kStoneSlot) + "|" + std::to_string(kStoneSlot);
    judge = reply(a, *judge, kNone, twice, 337);
    ASSERT_TRUE(judge) << "the judge list did not come back";
    a.p.pump(200);
    *gold -= kJudgePrice;
    EXPECT_EQ(goldShown(a, from, -1), *gold);
    const auto stone = e2e::lastEntry(a.p, from, kStoneSlot);
    ASSERT_GT(stone.size(), kEntryId) << "the stone's slot was not sent";
    EXPECT_EQ(stone[kEntryName], gbk("月光石"));
    EXPECT_EQ(judge->text.find(gbk("奇怪的石头")), std::string::npos) << judge->text;

    ASSERT_NO_FATAL_FAILURE(walkTo(a, Shop::Repairman));
    auto repair = face(a, Shop::Repairman, 338);
    ASSERT_TRUE(repair) << "no repair list";
    EXPECT_NE(repair->text.find("|" + std::to_string(kRepairPrice) + "|" + std::to_string(kSwordSlot) + "|"),
              std::string::npos)
        << repair->text;
    from = a.p.mark(100);
    repair = reply(a, *repair, kNone, std::to_string(kSwordSlot), 338);
    ASSERT_TRUE(repair) << "the repair list did not come back";
    a.p.pump(200);
    *gold -= kRepairPrice;
    EXPECT_EQ(goldShown(a, from, -1), *gold);
    const auto sword = e2e::lastEntry(a.p, from, kSwordSlot);
    ASSERT_GT(sword.size(), kEntryId) << "the sword's slot was not sent";
    EXPECT_NE(joined(sword).find("0040/0040"), std::string::npos) << joined(sword);
    // Repaired to what is left: nothing more to repair.
    EXPECT_EQ(repair->text.find(gbk("短剑")), std::string::npos) << repair->text;
}

void V1ServicesE2E::staleBuy(Walker& a, int* gold) {
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Shop::Itemshop2));
    auto menu = face(a, Shop::Itemshop2, 333);
    ASSERT_TRUE(menu) << "no exchange shop menu";
    auto buy = reply(a, *menu, kNone, "1", 335);
    ASSERT_TRUE(buy) << "no buy list";
    size_t from = a.p.mark(100);
    menu = reply(a, *buy, kNone, "0|1", 333);
    ASSERT_TRUE(menu) << "no menu after buying";
    a.p.pump(200);
    *gold -= kPotionPrice;
    EXPECT_EQ(goldShown(a, from, -1), *gold);
    const int items = linesNamed(a.p, from, "rU");
    EXPECT_GT(items, 0) << "the potion was not shown";

    // The same buy again answers a window no longer open: nothing. The menu's own reply is the fence.
    from = a.p.mark(100);
    send(a, *buy, kNone, "0|1");
    buy = reply(a, *menu, kNone, "1", 335);
    ASSERT_TRUE(buy) << "the buy list did not open again";
    EXPECT_EQ(goldShown(a, from, *gold), *gold);
    EXPECT_EQ(linesNamed(a.p, from, "rU"), 0);
    EXPECT_EQ(windowsNumbered(a.p, from, 333), 0);
}

void V1ServicesE2E::bankNeverOpened(Walker& a, int bankObj, int* gold) {
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Shop::Bankman));
    // Alice has never opened a bank: a 339 reply naming the bank (its object as bob saw it) does
    // nothing. The fence: the bank's own window, opened now.
    const size_t from = a.p.mark(100);
    send(a, ShopWindow{.number = 339, .obj = bankObj}, kNone, "G|" + std::to_string(kBankGold));
    const auto bank = face(a, Shop::Bankman, 339);
    ASSERT_TRUE(bank) << "no bank window";
    EXPECT_EQ(goldShown(a, from, *gold), *gold) << "a reply with no bank open moved gold";
    // The same reply to the window now open does.
    const size_t after = a.p.mark(100);
    send(a, *bank, kNone, "G|" + std::to_string(kBankGold));
    *gold -= kBankGold;
    const auto shown = a.p.findFrom(
        after, "aPc", [](const std::string& l) { return e2e::statusField(l, kGoldBit).has_value(); });
    ASSERT_TRUE(shown) << "the bank took no gold";
    EXPECT_EQ(e2e::statusField(*shown, kGoldBit), *gold);
}

// The bank's object, from the window bob sees there.
int V1ServicesE2E::bankObject(Walker& b) {
    walkTo(b, Shop::Bankman);
    const auto bank = face(b, Shop::Bankman, 339);
    EXPECT_TRUE(bank) << "no bank window";
    return bank ? bank->obj : -1;
}

void V1ServicesE2E::dust(Walker& b) {
    ASSERT_NO_FATAL_FAILURE(walkTo(b, Shop::Dust));
    const auto list = face(b, Shop::Dust, 371);
    ASSERT_TRUE(list) << "no dust bin list";
    EXPECT_EQ(list->text, gbk("1\n要把什么丢掉呢？\n短剑\n"));
    const auto confirm = reply(b, *list, kNone, "1", 372);
    ASSERT_TRUE(confirm) << "no confirmation";
    EXPECT_EQ(confirm->text, gbk("\n短剑 真的要丢掉吗？"));
    size_t from = b.p.mark(100);
    send(b, *confirm, kYes, "");
    EXPECT_TRUE(b.p.toldFrom(from, gbk("丢掉了 短剑 。")));
    EXPECT_TRUE(b.p.toldFrom(from, gbk("获得了 生命药水 。")));
    b.p.pump(300);
    const auto emptied = e2e::lastEntry(b.p, from, kBobsSwordSlot);
    ASSERT_FALSE(emptied.empty()) << "the sword's slot was not sent";
    // The reward: two potions in one stack, judged.
    int potions = 0;
    for (size_t k = from; k < b.p.lines.size(); ++k) {
        if (e2e::nameOf(b.p.lines[k]) != "rU") continue;
        for (const auto& [slot, entry] : e2e::slotEntries(b.p.lines[k]))
            if (entry.size() > kEntryCount && entry[kEntryId] == std::to_string(e2e::kPotion))
                potions = e2e::leadingInt(entry[kEntryCount]);
    }
    EXPECT_EQ(potions, 2) << "the reward was not shown";

    // YES again: nothing. The fence: the bin's list, opened again, holds the potions only.
    from = b.p.mark(100);
    send(b, *confirm, kYes, "");
    const auto again = face(b, Shop::Dust, 371);
    ASSERT_TRUE(again) << "the list did not open again";
    EXPECT_EQ(again->text, gbk("1\n要把什么丢掉呢？\n生命药水\n"));
    EXPECT_EQ(linesNamed(b.p, from, "Zd"), 0);
    EXPECT_EQ(linesNamed(b.p, from, "rU"), 0);
}

void V1ServicesE2E::unaskedOffer(Walker& b, int petshopObj) {
    ASSERT_NO_FATAL_FAILURE(walkTo(b, Shop::Petshop));
    // YES to an offer never made, next to the shop: nothing. The fence: the menu, with the pet in it.
    const size_t from = b.p.mark(100);
    send(b, ShopWindow{.number = 361, .obj = petshopObj}, kYes, "");
    const auto menu = face(b, Shop::Petshop, 360);
    ASSERT_TRUE(menu) << "no pet shop menu";
    EXPECT_NE(menu->text.find(gbk("小史莱姆 LV30")), std::string::npos) << menu->text;
    EXPECT_EQ(windowsNumbered(b.p, from, 363), 0);
    EXPECT_EQ(goldShown(b, from, kBobGold), kBobGold);
    // NO on the offer made now: the menu again, the pet kept.
    const auto offer = reply(b, *menu, kNone, "1", 361);
    ASSERT_TRUE(offer);
    const auto back = reply(b, *offer, kNo, "", 360);
    ASSERT_TRUE(back);
    EXPECT_NE(back->text.find(gbk("小史莱姆 LV30")), std::string::npos) << back->text;
    // YES now: bob's 1,000 and the price pass the 10,000 a player may carry: refused, the pet kept.
    const auto offered = reply(b, *back, kNone, "1", 361);
    ASSERT_TRUE(offered);
    const size_t at = b.p.mark(100);
    const auto refused = reply(b, *offered, kYes, "", 363);
    ASSERT_TRUE(refused) << "no answer to the sale past the ceiling";
    EXPECT_NE(refused->text.find(gbk("你的金币已经太多了，不能再收了。")), std::string::npos)
        << refused->text;
    const auto menuAgain = reply(b, *refused, 1, "", 360);
    ASSERT_TRUE(menuAgain);
    EXPECT_NE(menuAgain->text.find(gbk("小史莱姆 LV30")), std::string::npos) << menuAgain->text;
    EXPECT_EQ(goldShown(b, at, kBobGold), kBobGold);
}

TEST_F(V1ServicesE2E, PetShopTechniquesJudgeRepairDustAndRepliesToNoWindow) {
    Walker a, b;
    ASSERT_NO_FATAL_FAILURE(come(a, kA, e2e::goldSeed(kAliceGold),
                                 {e2e::oddStone(kStoneSlot), e2e::wornSword(kSwordSlot)},
                                 {e2e::petOf30(0), e2e::petOf29(1)}));
    ASSERT_NO_FATAL_FAILURE(
        come(b, kB, e2e::goldSeed(kBobGold), {e2e::wornSword(kBobsSwordSlot, 100, 100)}, {e2e::petOf30(0)}));
    int gold = kAliceGold;
    int petshopObj = -1;
    {
        SCOPED_TRACE("technique shop");
        techshop(a, &gold);
    }
    {
        SCOPED_TRACE("pet shop");
        petshop(a, &gold, &petshopObj);
    }
    {
        SCOPED_TRACE("judge and repairer");
        judgeAndRepair(a, &gold);
    }
    {
        SCOPED_TRACE("dust bin");
        dust(b);
    }
    {
        SCOPED_TRACE("an offer never made, and one past the gold ceiling");
        unaskedOffer(b, petshopObj);
    }
    const int bankObj = bankObject(b);
    leave(b);
    {
        SCOPED_TRACE("a stale buy");
        staleBuy(a, &gold);
    }
    {
        SCOPED_TRACE("a bank never opened");
        bankNeverOpened(a, bankObj, &gold);
    }
    leave(a);

    // What the save kept.
    EXPECT_EQ(e2e::count("SELECT Gold FROM tbl_character WHERE CdKey='alice'"), gold);
    EXPECT_EQ(e2e::count("SELECT Gold FROM tbl_character WHERE CdKey='bob'"), kBobGold);
    EXPECT_EQ(e2e::count("SELECT COUNT(*) FROM tbl_pet WHERE CdKey='alice' AND IsPoolPet=0"), 1);
    EXPECT_EQ(e2e::count("SELECT Lv FROM tbl_pet WHERE CdKey='alice' AND IsPoolPet=0"), 29);
    EXPECT_EQ(e2e::count("SELECT COUNT(*) FROM tbl_pet WHERE CdKey='bob' AND IsPoolPet=0"), 1);
    EXPECT_EQ(e2e::count("SELECT LeakLevel FROM tbl_item WHERE CdKey='alice' AND IsPoolItem=0 AND "
                         "ItemDataPlaceNumber=" +
                         std::to_string(kStoneSlot)),
              1);
    EXPECT_EQ(e2e::count("SELECT Durability FROM tbl_item WHERE CdKey='alice' AND IsPoolItem=0 AND "
                         "ItemDataPlaceNumber=" +
                         std::to_string(kSwordSlot)),
              40);
    EXPECT_EQ(e2e::count("SELECT MaxDurability FROM tbl_item WHERE CdKey='alice' AND IsPoolItem=0 AND "
                         "ItemDataPlaceNumber=" +
                         std::to_string(kSwordSlot)),
              40);
    EXPECT_EQ(e2e::count("SELECT COUNT(*) FROM tbl_item WHERE CdKey='bob' AND IsPoolItem=0 AND Id=" +
                         std::to_string(e2e::kShortSword)),
              0);
    EXPECT_EQ(e2e::count("SELECT Remain FROM tbl_item WHERE CdKey='bob' AND IsPoolItem=0 AND Id=" +
                         std::to_string(e2e::kPotion)),
              2);
}

}  // namespace
