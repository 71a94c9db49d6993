#pragma once
// What the end-to-end programs of the sample's shops and services share: where each of those NPCs
// stands and the cell a player talks to it from, walking there and turning to one, and the stored rows
// a shopper starts with (a worn sword, an injury, pets, potions, an unjudged stone). Windows, gold and
// answering come from e2e_npc.h.

#include <optional>

#include "support/e2e_npc.h"

namespace e2e {

// ---- where the NPCs stand ----------------------------------------------------------------------------

// The shops and services of the sample, east of the harbour clerk: one row at y 144 facing south,
// one at y 146 facing north, and the walkable row y 145 between them from which each is talked to.
enum class Shop {
    Bankman,
    Itemshop,
    Boltac,
    Itemshop2,
    Itemshop3,
    Healer,
    Windowhealer,
    Windowhealer2,
    Injurydoctor,
    Petshop,
    Techshop,
    TechshopEX,
    Judgeman,
    Repairman,
    Dust,
};
struct ShopSpot {
    Shop shop;
    const char* type;  // the type column of npc.txt
    const char* name;  // its name there, UTF-8
    int x, y;          // where the NPC stands
    int dir;           // the direction a player at (x, kShopAisleY) turns to face it (0 north, 4 south)
};
inline constexpr int kShopAisleY = 145;
inline constexpr int kShopNorthY = 144, kShopSouthY = 146;
// The row of every shop, in the order of Shop.
extern const ShopSpot kShopSpots[15];
const ShopSpot& shopSpot(Shop s);

// ---- the sample's goods ------------------------------------------------------------------------------

inline constexpr int kPotion = 12;     // 生命药水: cost 20, stacks to 20, judged
inline constexpr int kBandage = 2401;  // 绷带: cost 10, stacks to 10, judged
inline constexpr int kOddStone = 2400;  // 奇怪的石头 / 月光石: type 30, level 2, unjudged (judging: 240)
inline constexpr int kShortSword = 10;      // 短剑: type 0, level 1
inline constexpr int kTripleStrike = 3013;  // pets of level 30 on
inline constexpr int kGuard = 15002;        // any pet
inline constexpr int kFirstBagSlot = 9;     // the slot the stored rows below use by default

// ---- stored rows -------------------------------------------------------------------------------------

// A seed (an SQL SET list of the character row) for come().
std::string injurySeed(int injury = 30, int level = 20);
// A short sword at durability `dur` of `maxDur`.
StoredItem wornSword(int slot = kFirstBagSlot, int dur = 20, int maxDur = 100);
// `count` potions in one stack.
StoredItem potions(int slot = kFirstBagSlot, int count = 10);
// The unjudged stone.
StoredItem oddStone(int slot = kFirstBagSlot);

// A pet of level 30 caught at 1 with two technique slots (sold for 9,340 at factor 10), and one of 29.
StoredPet petOf30(int slot = 0);
StoredPet petOf29(int slot = 1);

// ---- the fixture -------------------------------------------------------------------------------------

// A server test on the sample with the shoppers' accounts (those of NpcTest).
class ShopTest : public NpcTest {
  protected:
    // Walks from the login point to the aisle cell of the shop (the walker must stand at the login
    // point or already in the aisle).
    void walkTo(Walker& w, Shop s);
    // Turns the walker to the shop's NPC (it must stand on its aisle cell) and waits for a window of
    // number `window` (any number when -1).
    std::optional<ShopWindow> face(Walker& w, Shop s, int window = -1);
};

}  // namespace e2e
