// Item slots, trades, pools, dummies, routes, objects and guilds from scripts, against the real server
// on a copy of the sample installation with the probe NPC. Alice's bag is the new character's; Bob's
// stored bag is filled with body armour but for slots 20 and 27, so that a trade into it takes the
// highest free slot and a third trade finds it full. Bob stands at the login point beside Alice and
// watches her walk. What the trades and the pool leave is read back from the database after the
// logouts, and the pet log from the installation's log folder.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/e2e_craft.h"
#include "support/e2e_login.h"
#include "support/e2e_probe.h"
#include "support/test_env.h"

namespace {

using e2e::Player;
using e2e::Probed;

constexpr const char* kA = "alice";
constexpr const char* kB = "bob";

constexpr int kCrystalSlot = 7, kBagEnd = 28;       // slots 7-27 take traded items (no extra pages)
constexpr int kBobHighFree = 27, kBobLowFree = 20;  // the free slots of bob's bag
constexpr int kShownSlots = 28;                     // what one refresh of every slot sends
constexpr int kLeftHand = 2;
constexpr int kStatusAttack = 16;  // field of "aPc" by mask bit
constexpr int kSwordAttack = 10;   // the sample's sword 2301
constexpr int kRing = 2302;        // the item pooled
constexpr int kShield = 2300;      // the item traded
constexpr int kArmourImage = 24002;
constexpr size_t kEntryName = 1;  // field of an item slot entry of "rU"
constexpr int kEmptySlot = -2;    // Char.GetItemIndex of an empty slot
constexpr int kNotCarried = -3;   // Char.FindItemId of an item not in the bag

class ItemsE2E : public e2e::ProbeTest {
  protected:
    std::vector<std::string> accounts() const override { return {kA, kB}; }

    // Makes the account's character and fills its stored bag with body armour but for the slots in `free`.
    void makeWithFullBag(const std::string& account, const std::vector<int>& free) {
        const int regNo = e2e::makeStoredChar(inst->port(), account);
        ASSERT_GE(regNo, 0) << account;
        for (int s = kCrystalSlot; s < kBagEnd; ++s) {
            bool keep = false;
            for (int f : free) keep = keep || f == s;
            if (!keep && !e2e::bagSlotTaken(account, s))
                e2e::putItem(account, regNo, e2e::ironArmour(s, 100, kArmourImage));
        }
    }
    static bool emptyEntry(const std::vector<std::string>& e) {
        return !e.empty() && (e.size() <= kEntryName || e[kEntryName].empty());
    }
    static int count(const Player& p, size_t from, const std::string& name) {
        int n = 0;
        for (size_t k = from; k < p.lines.size(); ++k) n += e2e::nameOf(p.lines[k]) == name;
        return n;
    }
    // The text of the last "IsSy" for pet slot `slot` from position `from` on ("0" for an empty slot).
    static std::optional<std::string> lastPetSlot(const Player& p, size_t from, int slot) {
        std::optional<std::string> out;
        for (size_t k = from; k < p.lines.size(); ++k) {
            if (e2e::nameOf(p.lines[k]) != "IsSy") continue;
            const auto f = fields(p.lines[k]);
            if (f.size() > 2 && num(f[1]) == slot) out = f[2];
        }
        return out;
    }
    static size_t occurrences(const std::string& text, const std::string& word) {
        size_t n = 0;
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
        return n;
    }
    std::string objectOf(Player& watcher, size_t from) {
        const auto seen = watcher.findFrom(
            from, "nsY", [](const std::string& l) { return !e2e::describedIn(l, "alice_hero").empty(); });
        return seen ? e2e::describedIn(*seen, "alice_hero")[1] : std::string();
    }

    void refreshAndKill(Probed& a);
    void tradeItems(Probed& a, Probed& b);
    void tradePets(Probed& a, Probed& b);
    void pool(Probed& a, Probed& b);
    void wornSword(Probed& a);
};

void ItemsE2E::refreshAndKill(Probed& a) {
    size_t from = a.p.mark(100);
    EXPECT_EQ(ask(a, "item_up"), "0");
    a.p.pump(300);
    EXPECT_EQ(count(a.p, from, "rU"), 1);
    const auto line = a.p.findFrom(from, "rU");
    ASSERT_TRUE(line);
    const auto entries = e2e::slotEntries(*line);
    EXPECT_EQ(entries.size(), size_t(kShownSlots));
    if (!entries.empty()) {
        EXPECT_EQ(entries.begin()->first, 0);
        EXPECT_EQ(entries.rbegin()->first, kShownSlots - 1);
    }

    // Removing the sword names the wood's slot first (nothing happens), then its own.
    from = a.p.mark(100);
    const auto kill = e2e::split(ask(a, "item_kill"), ' ');
    ASSERT_EQ(kill.size(), 5u);
    EXPECT_EQ(kill[0], "0") << "a slot holding another item was emptied";
    EXPECT_EQ(kill[1], "1");
    EXPECT_EQ(kill[3], std::to_string(kEmptySlot)) << "the sword's slot still holds an item";
    EXPECT_EQ(kill[4], "1");
    a.p.pump(300);
    EXPECT_TRUE(emptyEntry(e2e::lastEntry(a.p, from, std::stoi(kill[2])))) << "the slot was not sent empty";
}

void ItemsE2E::tradeItems(Probed& a, Probed& b) {
    const std::string to = " " + std::to_string(b.index);
    for (int slot : {kBobHighFree, kBobLowFree}) {
        SCOPED_TRACE("into slot " + std::to_string(slot));
        const size_t fromA = a.p.mark(100), fromB = b.p.mark(100);
        const auto r = e2e::split(ask(a, "trade_item" + to), ' ');
        ASSERT_EQ(r.size(), 4u);
        EXPECT_EQ(r[1], std::to_string(slot));
        EXPECT_EQ(r[2], "false");
        EXPECT_EQ(r[3], "true");
        a.p.pump(300);
        b.p.pump(300);
        EXPECT_TRUE(emptyEntry(e2e::lastEntry(a.p, fromA, std::stoi(r[0])))) << "alice's slot was not sent";
        const auto got = e2e::lastEntry(b.p, fromB, slot);
        EXPECT_TRUE(!got.empty() && !emptyEntry(got)) << "bob's slot was not sent";
    }
    // Bob's bag is full: alice keeps the shield and bob is sent nothing.
    const size_t fromB = b.p.mark(100);
    const auto r = e2e::split(ask(a, "trade_item" + to), ' ');
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[1], "-5");
    EXPECT_EQ(r[2], "true");
    b.p.pump(300);
    EXPECT_EQ(count(b.p, fromB, "rU"), 0);
}

void ItemsE2E::tradePets(Probed& a, Probed& b) {
    const std::string to = " " + std::to_string(b.index);
    size_t fromA = a.p.mark(100), fromB = b.p.mark(100);
    EXPECT_EQ(ask(a, "trade_pet" + to), "0 false true");
    // Both are sent the pet slot: alice's emptied, bob's filled.
    a.p.pump(300);
    b.p.pump(300);
    EXPECT_EQ(lastPetSlot(a.p, fromA, 0), std::optional<std::string>("0"));
    const auto got = lastPetSlot(b.p, fromB, 0);
    EXPECT_TRUE(got && *got != "0") << "bob's pet slot was not sent";
    // Bob's pets fill his five slots; the next pet stays with alice.
    EXPECT_EQ(ask(b, "givepet6"), "4 -1");
    fromA = a.p.mark(100);
    fromB = b.p.mark(100);
    EXPECT_EQ(ask(a, "trade_pet" + to), "-5 true false");
    a.p.pump(300);
    b.p.pump(300);
    const auto kept = lastPetSlot(a.p, fromA, 0);
    EXPECT_TRUE(kept && *kept != "0") << "alice's pet slot was not shown filled";
    EXPECT_EQ(count(b.p, fromB, "IsSy"), 0);
}

void ItemsE2E::pool(Probed& a, Probed& b) {
    size_t from = a.p.mark(100);
    const auto r = e2e::split(ask(a, "pool_set"), ' ');
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0], "0");
    EXPECT_EQ(r[1], "true");
    EXPECT_EQ(r[2], std::to_string(kNotCarried)) << "the ring stayed in the bag";
    a.p.pump(300);
    EXPECT_TRUE(emptyEntry(e2e::lastEntry(a.p, from, std::stoi(r[4])))) << "the ring's slot was not sent";
    // Alice's ring is not bob's to pool.
    EXPECT_EQ(ask(b, "pool_take " + r[3]), "-4");
    // An occupied place takes no second ring: it stays in the bag, the first stays pooled.
    const auto again = e2e::split(ask(a, "pool_set"), ' ');
    ASSERT_EQ(again.size(), 5u);
    EXPECT_EQ(again[0], "-5");
    EXPECT_EQ(again[1], "false");
    EXPECT_EQ(again[2], again[4]);
}

void ItemsE2E::wornSword(Probed& a) {
    size_t from = a.p.mark(100);
    const auto bare = e2e::lastStatus(a.p, 0, kStatusAttack);
    ASSERT_TRUE(bare) << "no attack shown yet";
    EXPECT_EQ(ask(a, "sword_wear"), "1 true");
    ASSERT_TRUE(a.p.findFrom(from, "aPc", [](const std::string& l) {
        return e2e::statusField(l, kStatusAttack).has_value();
    })) << "no status after wearing the sword";
    a.p.pump(300);
    const auto worn = e2e::lastStatus(a.p, from, kStatusAttack);
    ASSERT_TRUE(worn);
    EXPECT_EQ(*worn, *bare + kSwordAttack) << "the sword is not of attack 10";

    from = a.p.mark(100);
    EXPECT_EQ(ask(a, "del_slot " + std::to_string(kLeftHand)), "0");
    ASSERT_TRUE(a.p.findFrom(from, "aPc", [](const std::string& l) {
        return e2e::statusField(l, kStatusAttack).has_value();
    })) << "no status after deleting the worn sword";
    a.p.pump(300);
    EXPECT_EQ(e2e::lastStatus(a.p, from, kStatusAttack), *worn - kSwordAttack);
    EXPECT_TRUE(emptyEntry(e2e::lastEntry(a.p, from, kLeftHand)));
}

TEST_F(ItemsE2E, ItemsTradesPoolsDummiesRoutesObjectsAndGuilds) {
    ASSERT_GE(e2e::makeStoredChar(inst->port(), kA), 0);
    ASSERT_NO_FATAL_FAILURE(makeWithFullBag(kB, {kBobHighFree, kBobLowFree}));

    Probed a, b;
    ASSERT_NO_FATAL_FAILURE(come(b, kB));
    ASSERT_NO_FATAL_FAILURE(come(a, kA));
    {
        SCOPED_TRACE("refresh and removal");
        refreshAndKill(a);
    }
    {
        SCOPED_TRACE("item trades");
        tradeItems(a, b);
    }
    {
        SCOPED_TRACE("pet trades");
        tradePets(a, b);
    }
    {
        SCOPED_TRACE("pool");
        ASSERT_NO_FATAL_FAILURE(pool(a, b));
    }
    {
        SCOPED_TRACE("worn sword");
        wornSword(a);
    }
    EXPECT_EQ(ask(a, "obj_nan"), "-1");
    EXPECT_EQ(ask(a, "guild_name"), "-1");

    // A logged-in player is not made a dummy, so its logout saves it: the ring is a pool item then.
    EXPECT_EQ(ask(a, "dummy"), "-1 false");
    const std::string pooled =
        "SELECT COUNT(*) FROM tbl_item WHERE CdKey='alice' AND IsPoolItem=1 AND Id=" + std::to_string(kRing);
    EXPECT_EQ(e2e::count(pooled), 0);
    e2e::leave(a.p.c);
    a.p.c.close();
    EXPECT_EQ(e2e::count(pooled), 1);
    EXPECT_EQ(e2e::count("SELECT COUNT(*) FROM tbl_item WHERE CdKey='alice' AND IsPoolItem=0 AND Id=" +
                         std::to_string(kRing)),
              1)
        << "the ring the pool refused";
    EXPECT_EQ(e2e::count("SELECT COUNT(*) FROM tbl_pet WHERE CdKey='alice'"), 1) << "the kept pet";

    const size_t seen = b.p.mark(100);
    a = Probed();
    ASSERT_NO_FATAL_FAILURE(come(a, kA));
    EXPECT_EQ(ask(a, "pool_get"), std::to_string(kRing));

    // The route "ce": bob sees alice step east, then south.
    const std::string obj = objectOf(b.p, seen);
    ASSERT_FALSE(obj.empty()) << "bob does not see alice";
    const size_t walk = b.p.mark(100);
    EXPECT_EQ(ask(a, "route"), "1");
    const std::string x = std::to_string(a.x + 1);
    for (const std::string& step : {obj + "|" + x + "|" + std::to_string(a.y) + "|1|2|",
                                    obj + "|" + x + "|" + std::to_string(a.y + 1) + "|1|4|"})
        EXPECT_TRUE(b.p.findFrom(walk, "NI", [&](const std::string& l) {
            return fields(l).size() > 1 && fields(l)[1].find(step) != std::string::npos;
        })) << step;

    const std::string log = testenv::readFile(inst->file("log/pet.log"));
    // One pet went over; the refused trade wrote nothing.
    EXPECT_EQ(occurrences(log, "TradeSend"), 1u) << log;
    EXPECT_EQ(occurrences(log, "TradeRecv"), 1u) << log;
    e2e::leave(a.p.c);
    e2e::leave(b.p.c);
    // What bob was handed is his when he is saved: the traded pet among his five, two shields.
    EXPECT_EQ(e2e::count("SELECT COUNT(*) FROM tbl_pet WHERE CdKey='bob'"), 5);
    EXPECT_EQ(e2e::count("SELECT COUNT(*) FROM tbl_item WHERE CdKey='bob' AND IsPoolItem=0 AND Id=" +
                         std::to_string(kShield) + " AND ItemDataPlaceNumber IN (" +
                         std::to_string(kBobLowFree) + ", " + std::to_string(kBobHighFree) + ")"),
              2);
}

}  // namespace
