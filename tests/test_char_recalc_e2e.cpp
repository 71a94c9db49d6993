// The parameter recalculation as a client sees it: the real server on a copy of the sample
// installation recomputes a character's parameters as it enters the world, and the full status
// ("aPc") shows the result of the default rate rows, lost souls, the HP clamp and the injury; the
// sword and the armour laid next to the login point add their attack and defence while worn.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_craft.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;

// Fields of the full status text, by their mask bit.
enum StatusField : int {
    ST_HP = 1,
    ST_MAXHP = 2,
    ST_FP = 3,
    ST_MAXFP = 4,
    ST_VITAL = 5,  // effective values in whole points
    ST_ATTACK = 16,
    ST_DEFENCE = 17,
    ST_AGILITY = 18,
    ST_SPIRIT = 19,
    ST_RECOVERY = 20,
};
constexpr int kX = 141, kY = 148;                     // the login point; the sword lies east of it
constexpr int kNorth = 0, kEast = 2, kSouthEast = 3;  // the armour lies south-east
constexpr int kSwordSlot = 8, kArmourSlot = 9;        // the first bag slots, in the order picked up
constexpr int kBody = 1, kHand = 2;                   // a hand item goes to the first hand slot

class RecalcE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob", "carol"}; }

    // The values of a status line: the mask, then one value per set bit.
    static std::vector<int> valuesOf(const std::string& line) {
        std::vector<int> values;
        const auto f = e2e::fieldsOf(line);
        if (f.size() < 2) return values;
        for (const std::string& v : e2e::split(f[1], '|')) values.push_back(std::atoi(v.c_str()));
        return values;
    }

    // The values of the first full status the character gets as it enters with `seed` set on its row.
    std::vector<int> enteredStatus(Player& p, const std::string& account, const std::string& seed) {
        enter(p, account, seed);
        const auto line = p.find("aPc", [](const std::string& l) {
            const auto f = e2e::fieldsOf(l);
            return f.size() > 1 && f[1].rfind("1|", 0) == 0;  // mask -1 is written as 1
        });
        if (!line) {
            ADD_FAILURE() << "no full status for " << account;
            return {};
        }
        return valuesOf(*line);
    }
};

TEST_F(RecalcE2E, EnteringCharactersShowTheirRecalculatedParameters) {
    const std::string even = "Lv=1, Vital=1000, Str=1000, Tough=1000, Quick=1000, Magic=1000";
    Player alice, bob, carol;
    // Five values of 10 points: 190 HP and FP, 46 attack, defence and agility, 105 spirit and
    // recovery; stored HP above the maximum comes back cut to it.
    const auto a = enteredStatus(alice, "alice", even + ", Hp=500, ForcePoint=50");
    ASSERT_GT(a.size(), static_cast<size_t>(ST_RECOVERY));
    EXPECT_EQ(a[ST_HP], 190);
    EXPECT_EQ(a[ST_MAXHP], 190);
    EXPECT_EQ(a[ST_FP], 50);
    EXPECT_EQ(a[ST_MAXFP], 190);
    EXPECT_EQ(a[ST_ATTACK], 46);
    EXPECT_EQ(a[ST_DEFENCE], 46);
    EXPECT_EQ(a[ST_AGILITY], 46);
    EXPECT_EQ(a[ST_SPIRIT], 105);
    EXPECT_EQ(a[ST_RECOVERY], 105);

    // Level 10 with three lost souls fights with 6/10 of every value.
    const std::string lost = "Lv=10, Penalty=3, Vital=1000, Str=1000, Tough=1000, Quick=1000, Magic=1000";
    const auto b = enteredStatus(bob, "bob", lost);
    ASSERT_GT(b.size(), static_cast<size_t>(ST_RECOVERY));
    EXPECT_EQ(b[ST_VITAL], 6);
    EXPECT_EQ(b[ST_MAXHP], 122);  // 600 x 17 x 0.01 + 20
    EXPECT_EQ(b[ST_ATTACK], 35);  // 600 x 2.6 x 0.01 + 20

    // A heavy injury takes 60 per cent of the attack and 30 of the defence.
    const auto c = enteredStatus(carol, "carol", even + ", Injury=76");
    ASSERT_GT(c.size(), static_cast<size_t>(ST_RECOVERY));
    EXPECT_EQ(c[ST_ATTACK], 18);
    EXPECT_EQ(c[ST_DEFENCE], 32);
    EXPECT_EQ(c[ST_AGILITY], 46);
}

TEST_F(RecalcE2E, WornSwordAndArmourAddTheirAttackAndDefence) {
    Player a;
    const auto entered =
        enteredStatus(a, "alice", "Lv=1, Vital=1000, Str=1000, Tough=1000, Quick=1000, Magic=1000");
    ASSERT_GT(entered.size(), static_cast<size_t>(ST_ATTACK));
    ASSERT_EQ(entered[ST_ATTACK], 46);
    a.pump(500);
    ASSERT_TRUE(e2e::pickUpAhead(a, kX, kY, kEast)) << "the sword was not picked up";
    ASSERT_TRUE(e2e::pickUpAhead(a, kX, kY, kSouthEast)) << "the armour was not picked up";

    a.c.sendLine(Line("yi").i(kSwordSlot).i(kHand).i(0));
    EXPECT_EQ(e2e::nextStatus(a, ST_ATTACK), 56);
    a.pump(300);
    a.skipAll();
    a.c.sendLine(Line("yi").i(kArmourSlot).i(kBody).i(0));
    EXPECT_EQ(e2e::nextStatus(a, ST_DEFENCE), 54);
    a.pump(300);
    a.skipAll();
    a.c.sendLine(Line("yi").i(kHand).i(kSwordSlot).i(0));
    EXPECT_EQ(e2e::nextStatus(a, ST_ATTACK), 46);
}

}  // namespace
