// The sample's bank clerk against the real server on a copy of the sample installation. Alice, on the
// current client, opens the empty bank, puts gold in and takes some out, sends replies that must change
// nothing, banks three of her ten potions and then the other seven onto the same stack (moves naming a
// place outside the bag or the bank do nothing), and finds the stack and the gold again after logging
// in anew; three cells away the bank does nothing, back in front of the clerk it answers again. Bob
// logs in as the old client, whose bank window has no "A|" and whose reply names everything that moves
// in one line: it banks his potions of bag slot 9.

#include <gtest/gtest.h>

#include <optional>
#include <string>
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
constexpr const char* kOldClient = "1.0-3.7";

constexpr int kBankWindow = 339, kBankType = 23, kBankButtons = 0, kReplyButton = 0;
constexpr int kGoldBit = 27;  // 0x8000000 of the status mask
constexpr int kStartGold = 1000;
constexpr int kSlot = e2e::kFirstBagSlot;  // the potions' bag slot, 9
// Fields of an item slot entry of "rU".
constexpr size_t kEntryName = 1, kEntryTooltip = 3, kEntryImage = 4, kEntryCount = 12;
// Empty fields of a whole bank page: 20 item places of 6 fields, then 5 pet places of 35 (the old
// client's of 28).
constexpr size_t kItemPlaceFields = 6;
constexpr size_t kEmptyPage = 20 * kItemPlaceFields + 5 * 35;
constexpr size_t kOldEmptyPage = 20 * kItemPlaceFields + 5 * 28;

class BankE2E : public e2e::ShopTest {
  protected:
    // Enters with the account's new character as the old client, whose login names version 1.0-3.7.
    void comeOld(Walker& w, const std::string& account, const std::vector<e2e::StoredItem>& items) {
        const int regNo = e2e::makeStoredChar(inst->port(), account);
        ASSERT_GE(regNo, 0);
        for (const auto& it : items) e2e::putItem(account, regNo, it);
        w.p.c = e2e::connect(inst->port());
        w.p.c.sendLine(Line("JFVf").s(e2e::kToken).s(e2e::password(account)).s(account).s(kOldClient));
        ASSERT_EQ(w.p.next("whV").value_or(""), "whV 0  \n");
        w.p.c.sendLine(e2e::enterLine(regNo));
        ASSERT_EQ(w.p.next("hPUd").value_or(""), "hPUd successful  \n");
        w.x = e2e::kLoginX;
        w.y = e2e::kLoginY;
        w.seq = e2e::walkSequence(w.p);
        w.p.pump(300);
    }

    // The world object of the bank clerk as the player was shown it.
    static int clerkObject(Walker& w) {
        const std::string name = gbk(e2e::shopSpot(Shop::Bankman).name);
        const auto seen =
            w.p.find("nsY", [&](const std::string& l) { return !e2e::describedIn(l, name).empty(); });
        if (!seen) return -1;
        return dravo_client::decodeInt(e2e::describedIn(*seen, name)[1]);
    }

    // Sends the replies, then an echo: the server answers lines in order, so when the echo is back each
    // reply has been handled. None of them may have sent a window, a gold change or an item slot.
    void expectNothing(Walker& w, const ShopWindow& bank, const std::vector<std::string>& replies) {
        const size_t from = w.p.mark(100);
        for (const auto& r : replies) send(w, bank, kReplyButton, r);
        w.p.c.sendLine(Line("Or").s("bank"));
        ASSERT_TRUE(w.p.findFrom(from, "LOh")) << "no echo";
        for (size_t k = from; k < w.p.lines.size(); ++k) {
            const std::string& l = w.p.lines[k];
            if (e2e::nameOf(l) == "LOh") break;
            EXPECT_NE(e2e::nameOf(l), "BZ") << l;
            EXPECT_NE(e2e::nameOf(l), "rU") << l;
            EXPECT_FALSE(e2e::nameOf(l) == "aPc" && e2e::statusField(l, kGoldBit)) << l;
        }
    }

    // Answers the bank and waits for the window line that follows.
    std::optional<ShopWindow> answer(Walker& w, const ShopWindow& bank, const std::string& text) {
        SCOPED_TRACE("reply \"" + text + "\"");
        return reply(w, bank, kReplyButton, text, kBankWindow);
    }

    // The six fields of a bank item place holding `count` of the potion shown in the rU entry.
    static std::string potionPlace(const std::vector<std::string>& entry, int count) {
        return entry[kEntryImage] + "|" + std::to_string(count) + "|0|" + entry[kEntryName] + "||" +
               entry[kEntryTooltip];
    }

    void goldInAndOut(Walker& a, const ShopWindow& bank);
    void potionsIn(Walker& a, const ShopWindow& bank);
    void keptOverALogin(Walker& a);
    void outOfReach(Walker& a);
    void oldClient(Walker& b);

    ShopWindow bankAgain;                  // the bank as alice opened it after logging in anew
    std::vector<std::string> potionEntry;  // the potions' rU entry as alice was shown them at login
};

void BankE2E::goldInAndOut(Walker& a, const ShopWindow& bank) {
    size_t from = a.p.mark(100);
    auto w = answer(a, bank, "G|100");
    ASSERT_TRUE(w) << "no window after G|100";
    EXPECT_EQ(w->text, "G|100");
    EXPECT_EQ(w->obj, bank.obj);
    EXPECT_EQ(e2e::lastStatus(a.p, from, kGoldBit), kStartGold - 100);

    from = a.p.mark(100);
    w = answer(a, bank, "D|40");
    ASSERT_TRUE(w) << "no window after D|40";
    EXPECT_EQ(w->text, "G|60");
    EXPECT_EQ(e2e::lastStatus(a.p, from, kGoldBit), kStartGold - 60);

    // Nothing to put in, more than the bank holds, and no request at all.
    expectNothing(a, bank, {"G|0", "D|61", ""});
}

void BankE2E::potionsIn(Walker& a, const ShopWindow& bank) {
    ASSERT_GT(potionEntry.size(), kEntryCount) << "the potions were not shown at login";
    ASSERT_EQ(potionEntry[kEntryCount], "10");
    EXPECT_EQ(potionEntry[kEntryName], gbk("生命药水"));

    // A place past the bank's one page, a negative slot, a count past 32 bits, a slot that is no
    // number: the potions stay where they are (the exact moves below show all ten still there).
    expectNothing(a, bank, {"I|9|120", "I|-1|100", "I|9|100|4294967299", "I|9|x"});

    // Three of the ten into bank place 0.
    size_t from = a.p.mark(100);
    auto w = answer(a, bank, "I|9|100|3");
    ASSERT_TRUE(w) << "no bank place after I|9|100|3";
    EXPECT_EQ(w->text, "I|0|" + potionPlace(potionEntry, 3));
    a.p.pump(200);
    auto left = e2e::lastEntry(a.p, from, kSlot);
    ASSERT_GT(left.size(), kEntryCount) << "slot 9 was not sent";
    EXPECT_EQ(left[kEntryCount], "7");

    // The other seven onto the same place: one stack of ten, the bag slot empty.
    from = a.p.mark(100);
    w = answer(a, bank, "I|9|100");
    ASSERT_TRUE(w) << "no bank place after I|9|100";
    EXPECT_EQ(w->text, "I|0|" + potionPlace(potionEntry, 10));
    a.p.pump(200);
    left = e2e::lastEntry(a.p, from, kSlot);
    ASSERT_FALSE(left.empty()) << "slot 9 was not sent";
    EXPECT_TRUE(left.size() <= kEntryName || left[kEntryName].empty()) << "slot 9 still holds something";

    // Out of the bank into a bag slot past the bag, or into an equipment slot: the stack stays banked
    // (the window after the next login shows it).
    expectNothing(a, bank, {"I|100|29", "I|100|7"});
}

void BankE2E::keptOverALogin(Walker& a) {
    e2e::leave(a.p.c);
    a.p.c.close();
    EXPECT_EQ(e2e::count("SELECT COUNT(*) FROM tbl_item WHERE CdKey='alice' AND IsPoolItem=1"), 1);
    EXPECT_EQ(e2e::count("SELECT Remain FROM tbl_item WHERE CdKey='alice' AND IsPoolItem=1 AND Id=" +
                         std::to_string(e2e::kPotion)),
              10);
    EXPECT_EQ(e2e::count("SELECT COUNT(*) FROM tbl_item WHERE CdKey='alice' AND IsPoolItem=0 AND Id=" +
                         std::to_string(e2e::kPotion)),
              0);
    EXPECT_EQ(e2e::count("SELECT PoolGold FROM tbl_character WHERE CdKey='alice'"), 60);
    EXPECT_EQ(e2e::count("SELECT Gold FROM tbl_character WHERE CdKey='alice'"), kStartGold - 60);

    a = Walker();
    ASSERT_NO_FATAL_FAILURE(e2e::enterAgain(a.p, inst->port(), kA));
    a.seq = e2e::walkSequence(a.p);
    a.p.pump(300);
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Shop::Bankman));
    const auto bank = face(a, Shop::Bankman, kBankWindow);
    ASSERT_TRUE(bank) << "the bank did not open after the login";
    EXPECT_EQ(bank->text, "A|" + potionPlace(potionEntry, 10) + "|" +
                              std::string(kEmptyPage - kItemPlaceFields, '|') + "60");
    bankAgain = *bank;
}

void BankE2E::outOfReach(Walker& a) {
    // Three cells east the clerk is out of reach: the bank does nothing.
    e2e::walk(a, "ccc");
    expectNothing(a, bankAgain, {"G|1", "D|1"});
    // Back in front of it, the bank window is still the one open and answers again.
    e2e::walk(a, "ggg");
    const size_t from = a.p.mark(100);
    const auto w = answer(a, bankAgain, "G|1");
    ASSERT_TRUE(w) << "no window after G|1 back at the clerk";
    EXPECT_EQ(w->text, "G|61");
    EXPECT_EQ(e2e::lastStatus(a.p, from, kGoldBit), kStartGold - 61);
}

void BankE2E::oldClient(Walker& b) {
    ASSERT_NO_FATAL_FAILURE(comeOld(b, kB, {e2e::potions(kSlot, 10)}));
    const auto shown = e2e::lastEntry(b.p, 0, kSlot);
    ASSERT_GT(shown.size(), kEntryCount) << "bob's potions were not shown at login";
    ASSERT_NO_FATAL_FAILURE(walkTo(b, Shop::Bankman));
    const auto bank = face(b, Shop::Bankman, kBankWindow);
    ASSERT_TRUE(bank) << "the bank did not open for the old client";
    EXPECT_EQ(bank->type, kBankType);
    EXPECT_EQ(bank->text, std::string(kOldEmptyPage, '|') + "0");

    // The second bit of the items put in is bag slot 9.
    const size_t from = b.p.mark(100);
    const auto w = answer(b, *bank, "0|2|0|0|0|0");
    ASSERT_TRUE(w) << "no window after the old client's reply";
    EXPECT_EQ(w->text,
              potionPlace(shown, 10) + "|" + std::string(kOldEmptyPage - kItemPlaceFields, '|') + "0");
    b.p.pump(200);
    const auto left = e2e::lastEntry(b.p, from, kSlot);
    ASSERT_FALSE(left.empty()) << "slot 9 was not sent";
    EXPECT_TRUE(left.size() <= kEntryName || left[kEntryName].empty()) << "slot 9 still holds something";

    e2e::leave(b.p.c);
    EXPECT_EQ(e2e::count("SELECT Remain FROM tbl_item WHERE CdKey='bob' AND IsPoolItem=1 AND Id=" +
                         std::to_string(e2e::kPotion)),
              10);
}

TEST_F(BankE2E, GoldAndPotionsInTheBankOnBothClients) {
    Walker a, b;
    ASSERT_NO_FATAL_FAILURE(come(a, kA, e2e::goldSeed(kStartGold), {e2e::potions(kSlot, 10)}));
    potionEntry = e2e::lastEntry(a.p, 0, kSlot);
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Shop::Bankman));
    const int clerk = clerkObject(a);
    EXPECT_GE(clerk, 0) << "the clerk was not shown";

    const auto bank = face(a, Shop::Bankman, kBankWindow);
    ASSERT_TRUE(bank) << "the bank did not open";
    EXPECT_EQ(bank->type, kBankType);
    EXPECT_EQ(bank->buttons, kBankButtons);
    EXPECT_EQ(bank->obj, clerk);
    EXPECT_EQ(bank->text, "A|" + std::string(kEmptyPage, '|') + "0");
    {
        SCOPED_TRACE("gold in and out");
        goldInAndOut(a, *bank);
    }
    {
        SCOPED_TRACE("potions in");
        potionsIn(a, *bank);
    }
    {
        SCOPED_TRACE("kept over a login");
        keptOverALogin(a);
    }
    {
        SCOPED_TRACE("out of reach");
        outOfReach(a);
    }
    {
        SCOPED_TRACE("the old client");
        oldClient(b);
    }
    e2e::leave(a.p.c);
}

}  // namespace
