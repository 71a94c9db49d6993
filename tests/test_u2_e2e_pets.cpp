// Pet equipment, the action message, the morph tables read at start-up and the script functions of
// custom item types and item owners, against the real server on a copy of the sample installation.
// Alice gets a pet, the sample's pet armour (type 58, which lua/init.lua allows in a pet's item slot
// 2) and its level-3 pet amulet from the probe; the rest of her bag is filled with body armour through
// the database, so the refusals of a full bag can be seen. Bob stands beside her with one free bag
// slot and watches her gestures; he takes the items the script hands him.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_battle.h"
#include "support/e2e_craft.h"
#include "support/e2e_login.h"
#include "support/e2e_probe.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;
using e2e::Probed;
using testenv::gbk;

constexpr const char* kA = "alice";
constexpr const char* kB = "bob";

constexpr int kIronArmour = 2101, kPetArmour = 2200;
constexpr int kArmourImage = 24002;         // the body armour that fills the bags
constexpr int kBagFirst = 8, kBagEnd = 28;  // bag slots 8-27 (no extra pages)
constexpr int kArmourSlot = 8, kAmuletSlot = 9, kFillerSlot = 10;
constexpr int kBobFreeSlot = 27;
constexpr int kPetOwner = 1;                        // the pet of pet slot 0 as a move's owner
constexpr int kArmourPlace = 2;                     // the pet's item slot the sample allows armour in
constexpr int kWornPosition = 2000 + kArmourPlace;  // the saved position of pet slot 0's item slot 2

constexpr int kGesture = 3, kRecall = 70;
constexpr size_t kEntryName = 1, kEntryId = 10;  // fields of an item slot entry of "rU"
constexpr size_t kPetAttack = 10;                // field of an "IsSy" text sent with every field
constexpr size_t kPetWeight = 17;                // field of an "AU" text sent with every field
constexpr int kArmourWeight = 10;

const char* const kCannotEquip = "无法装备此物品。";

class PetsE2E : public e2e::ProbeTest {
  protected:
    std::vector<std::string> accounts() const override { return {kA, kB}; }

    // Makes the account's character on the running server and fills its stored bag with body armour,
    // leaving the slots in `free` (and the ones the new character already takes) as they are.
    void makeCharacter(const std::string& account, const std::vector<int>& free) {
        const int regNo = e2e::makeStoredChar(inst->port(), account);
        ASSERT_GE(regNo, 0) << account;
        for (int s = kBagFirst; s < kBagEnd; ++s)
            if (std::find(free.begin(), free.end(), s) == free.end() && !e2e::bagSlotTaken(account, s))
                e2e::putItem(account, regNo, e2e::ironArmour(s, 100, kArmourImage));
    }

    static void move(Probed& a, int fromOwner, int fromSlot, int toOwner, int toSlot) {
        a.p.c.sendLine(Line("Cpa").i(fromOwner).i(fromSlot).i(toOwner).i(toSlot));
    }
    // Whether any line named `name` came from position `from` on.
    static bool came(const Player& p, size_t from, const std::string& name) {
        for (size_t k = from; k < p.lines.size(); ++k)
            if (e2e::nameOf(p.lines[k]) == name) return true;
        return false;
    }
    // Whether the slot was sent, and sent empty.
    static bool emptyEntry(const std::vector<std::string>& e) {
        return !e.empty() && (e.size() <= kEntryName || e[kEntryName].empty());
    }
    // Field `field` of the last `name` line with every field for pet slot 0 from position `from` on.
    static std::optional<int> lastPetField(const Player& p, size_t from, const std::string& name,
                                           size_t field) {
        std::optional<int> out;
        for (size_t k = from; k < p.lines.size(); ++k) {
            if (e2e::nameOf(p.lines[k]) != name) continue;
            const auto f = fields(p.lines[k]);
            if (f.size() < 3 || num(f[1]) != 0) continue;
            const auto parts = e2e::split(f[2], '|');
            if (parts[0] == "1" && parts.size() > field) out = std::stoi(parts[field]);
        }
        return out;
    }
    static std::optional<int> petAttack(const Player& p, size_t from) {
        return lastPetField(p, from, "IsSy", kPetAttack);
    }
    static std::optional<int> petWeight(const Player& p, size_t from) {
        return lastPetField(p, from, "AU", kPetWeight);
    }
    // A refused move: the player is told, and no slot is sent.
    void expectRefused(Probed& a, int fromOwner, int fromSlot, int toOwner, int toSlot) {
        SCOPED_TRACE("Cpa " + std::to_string(fromOwner) + " " + std::to_string(fromSlot) + " " +
                     std::to_string(toOwner) + " " + std::to_string(toSlot));
        const size_t from = a.p.mark(100);
        move(a, fromOwner, fromSlot, toOwner, toSlot);
        EXPECT_TRUE(a.p.toldFrom(from, gbk(kCannotEquip)));
        a.p.pump(300);
        EXPECT_FALSE(came(a.p, from, "rU"));
        EXPECT_FALSE(came(a.p, from, "IsSy"));
    }

    void startUpCounts();
    void actions(Probed& a, Probed& b);
    void equipping(Probed& a);
    void wornOverALogin(Probed& a);
    void scriptMoves(Probed& a);
    void customTypesAndOwners(Probed& a, Probed& b);
    void fullBagAndABadOwner(Probed& a);

    int petIndex = -1;
    int baseAttack = 0;
};

void PetsE2E::startUpCounts() {
    const std::string out = server->output();
    EXPECT_NE(out.find("[核心]成功读取到 2 条变身技能图档数据"), std::string::npos);
    EXPECT_NE(out.find("[核心]成功读取到 1 条MUB2变身技能图档数据"), std::string::npos);
    EXPECT_NE(out.find("[核心]成功读取到 2 条变装技能图档数据"), std::string::npos);
}

void PetsE2E::actions(Probed& a, Probed& b) {
    // A gesture reaches bob at alice's cell.
    b.p.pump(300);
    const size_t seen = b.p.lines.size();
    a.p.c.sendLine(Line("MIS").i(a.x).i(a.y).i(kGesture));
    const std::string x = std::to_string(a.x), y = std::to_string(a.y);
    const auto gesture = b.p.findFrom(seen, "NI", [&](const std::string& l) {
        const auto f = e2e::fieldsOf(l);
        if (f.size() < 2) return false;
        for (const std::string& entry : e2e::split(f[1], ','))
            if (const auto p = e2e::split(entry, '|');
                p.size() > 3 && p[1] == x && p[2] == y && p[3] == std::to_string(kGesture))
                return true;
        return false;
    });
    EXPECT_TRUE(gesture) << "bob did not see the gesture";

    // The pet of pet slot 0 walks with alice; action 70 calls it back.
    EXPECT_EQ(ask(a, "ride 0"), "1 0");
    const size_t from = a.p.mark(100);
    a.p.c.sendLine(Line("MIS").i(a.x).i(a.y).i(kRecall));
    EXPECT_TRUE(a.p.findFrom(from, "UU")) << "no second status after the recall";
    EXPECT_EQ(ask(a, "ridden"), "-1");
}

void PetsE2E::equipping(Probed& a) {
    // The amulet needs a pet of level 20 and has no slot; the armour is allowed in item slot 2 only.
    const int refused[][2] = {{kAmuletSlot, kArmourPlace}, {kAmuletSlot, 3}, {kArmourSlot, 3}};
    for (const auto& r : refused) expectRefused(a, 0, r[0], kPetOwner, r[1]);
    EXPECT_EQ(ask(a, "peteq_where"), "----- 8 9");

    size_t from = a.p.mark(100);
    move(a, 0, kArmourSlot, kPetOwner, kArmourPlace);
    ASSERT_TRUE(a.p.findFrom(from, "AU")) << "no pet data after the move";
    a.p.pump(300);
    EXPECT_TRUE(emptyEntry(e2e::lastEntry(a.p, from, kArmourSlot))) << "bag slot 8 was not sent empty";
    EXPECT_EQ(petAttack(a.p, from), baseAttack + 5);
    EXPECT_EQ(petWeight(a.p, from), kArmourWeight);
    EXPECT_EQ(ask(a, "peteq_where"), "--a-- -3 9");

    // Off again, into the slot it came from.
    from = a.p.mark(100);
    move(a, kPetOwner, kArmourPlace, 0, kArmourSlot);
    ASSERT_TRUE(a.p.findFrom(from, "AU")) << "no pet data after taking it off";
    a.p.pump(300);
    const auto back = e2e::lastEntry(a.p, from, kArmourSlot);
    ASSERT_GT(back.size(), kEntryId);
    EXPECT_EQ(back[kEntryId], std::to_string(kPetArmour));
    EXPECT_EQ(petAttack(a.p, from), baseAttack);
    EXPECT_EQ(petWeight(a.p, from), 0);
    EXPECT_EQ(ask(a, "peteq_where"), "----- 8 9");

    // On for the login that follows.
    from = a.p.mark(100);
    move(a, 0, kArmourSlot, kPetOwner, kArmourPlace);
    ASSERT_TRUE(a.p.findFrom(from, "AU"));
    EXPECT_EQ(ask(a, "peteq_where"), "--a-- -3 9");
}

void PetsE2E::wornOverALogin(Probed& a) {
    e2e::leave(a.p.c);
    a.p.c.close();
    EXPECT_EQ(
        e2e::count("SELECT COUNT(*) FROM tbl_item WHERE CdKey='alice' AND Id=" + std::to_string(kPetArmour) +
                   " AND ItemDataPlaceNumber=" + std::to_string(kWornPosition)),
        1);
    a = Probed();
    ASSERT_NO_FATAL_FAILURE(come(a, kA));
    // The login shows the pet's item slots and its carried weight.
    const auto worn = a.p.find("iKe", [](const std::string& l) {
        const auto f = fields(l);
        return f.size() > 2 && num(f[1]) == 0 && e2e::split(f[2], '|')[0] == std::to_string(kArmourPlace);
    });
    ASSERT_TRUE(worn) << "the pet's item slot 2 was not shown";
    const auto entry = e2e::split(fields(*worn)[2], '|');
    ASSERT_GT(entry.size(), kEntryName);
    EXPECT_EQ(entry[kEntryName], gbk("宠物铠甲"));
    EXPECT_EQ(petWeight(a.p, 0), kArmourWeight);

    // Taken off after the login: it was worn.
    const size_t from = a.p.mark(100);
    move(a, kPetOwner, kArmourPlace, 0, kArmourSlot);
    ASSERT_TRUE(a.p.findFrom(from, "AU")) << "no pet data after taking it off";
    a.p.pump(300);
    const auto back = e2e::lastEntry(a.p, from, kArmourSlot);
    ASSERT_GT(back.size(), kEntryId);
    EXPECT_EQ(back[kEntryId], std::to_string(kPetArmour));
    EXPECT_EQ(petAttack(a.p, from), baseAttack);
}

void PetsE2E::scriptMoves(Probed& a) {
    size_t from = a.p.mark(100);
    EXPECT_EQ(ask(a, "petmove"), "1 -2");
    a.p.pump(300);
    EXPECT_TRUE(emptyEntry(e2e::lastEntry(a.p, from, kArmourSlot)));
    EXPECT_EQ(petAttack(a.p, from), baseAttack + 5);

    // Off onto a slot whose item does not fit the pet: the armour takes the first free slot and the
    // other item stays; then on again.
    from = a.p.mark(100);
    move(a, kPetOwner, kArmourPlace, 0, kFillerSlot);
    ASSERT_TRUE(a.p.findFrom(from, "AU"));
    a.p.pump(300);
    const auto first = e2e::lastEntry(a.p, from, kArmourSlot);
    ASSERT_GT(first.size(), kEntryId);
    EXPECT_EQ(first[kEntryId], std::to_string(kPetArmour));
    const auto other = e2e::lastEntry(a.p, from, kFillerSlot);
    EXPECT_TRUE(other.empty() || (other.size() > kEntryId && other[kEntryId] == std::to_string(kIronArmour)));
    from = a.p.mark(100);
    move(a, 0, kArmourSlot, kPetOwner, kArmourPlace);
    ASSERT_TRUE(a.p.findFrom(from, "AU"));
}

void PetsE2E::customTypesAndOwners(Probed& a, Probed& b) {
    EXPECT_EQ(ask(a, "newtype"), "1 70 lance 2 12345 1 true");
    const std::string ext = ask(a, "item_ext");
    EXPECT_EQ(ext.rfind("0 number 3 false ", 0), 0u) << ext;
    EXPECT_NE(ext.find(gbk("参数错误: #2")), std::string::npos) << ext;

    // Bob's last free slot takes the wood; both slots are sent.
    size_t fromA = a.p.mark(100), fromB = b.p.mark(100);
    EXPECT_EQ(ask(a, "cp_move " + std::to_string(b.index)),
              "8 0 taker " + std::to_string(kBobFreeSlot) + " 0");
    a.p.pump(300);
    b.p.pump(300);
    EXPECT_TRUE(emptyEntry(e2e::lastEntry(a.p, fromA, kArmourSlot))) << "alice's slot was not sent";
    const auto got = e2e::lastEntry(b.p, fromB, kBobFreeSlot);
    EXPECT_TRUE(!got.empty() && !emptyEntry(got)) << "bob's slot was not sent";

    // Bob's bag is full now: nothing moves, and alice keeps the wood in slot 8.
    fromA = a.p.mark(100);
    fromB = b.p.mark(100);
    EXPECT_EQ(ask(a, "cp_move " + std::to_string(b.index)), "8 -3 giver 27 1");
    b.p.pump(300);
    EXPECT_TRUE(e2e::lastEntry(b.p, fromB, kBobFreeSlot).empty());
}

void PetsE2E::fullBagAndABadOwner(Probed& a) {
    // The bag is full: the armour cannot come off onto a slot whose item does not fit the pet.
    expectRefused(a, kPetOwner, kArmourPlace, 0, kFillerSlot);

    // The wood in slot 8 is unlinked and gone.
    const size_t from = a.p.mark(100);
    EXPECT_EQ(ask(a, "unlink"), "0 -1 0");
    a.p.pump(300);
    EXPECT_TRUE(emptyEntry(e2e::lastEntry(a.p, from, kArmourSlot)));

    // An owner past the five pets closes the connection.
    move(a, 7, kArmourSlot, kPetOwner, kArmourPlace);
    EXPECT_TRUE(a.p.c.waitClosed(5000)) << "the connection stayed open";
}

TEST_F(PetsE2E, StartUpActionsPetEquipmentAndItemOwners) {
    startUpCounts();
    ASSERT_NO_FATAL_FAILURE(makeCharacter(kA, {kArmourSlot, kAmuletSlot}));
    ASSERT_NO_FATAL_FAILURE(makeCharacter(kB, {kBobFreeSlot}));

    Probed a, b;
    ASSERT_NO_FATAL_FAILURE(come(a, kA));
    ASSERT_NO_FATAL_FAILURE(come(b, kB));
    {
        SCOPED_TRACE("the pet and its items");
        const size_t from = a.p.mark(100);
        const auto setup = e2e::split(ask(a, "peteq_setup"), ' ');
        ASSERT_EQ(setup.size(), 4u);
        petIndex = std::stoi(setup[0]);
        ASSERT_GE(petIndex, 0);
        EXPECT_EQ(setup[1], "1") << "the pet is not of level 1";
        ASSERT_EQ(setup[2], std::to_string(kArmourSlot));
        ASSERT_EQ(setup[3], std::to_string(kAmuletSlot));
        a.p.pump(300);
        const auto attack = petAttack(a.p, from);
        ASSERT_TRUE(attack) << "the new pet was not sent";
        baseAttack = *attack;
    }
    {
        SCOPED_TRACE("actions");
        actions(a, b);
    }
    {
        SCOPED_TRACE("equipping");
        equipping(a);
    }
    {
        SCOPED_TRACE("worn over a login");
        wornOverALogin(a);
    }
    {
        SCOPED_TRACE("script moves");
        scriptMoves(a);
    }
    {
        SCOPED_TRACE("custom types and item owners");
        customTypesAndOwners(a, b);
    }
    {
        SCOPED_TRACE("full bag, bad owner");
        fullBagAndABadOwner(a);
    }
    e2e::leave(b.p.c);
}

}  // namespace
