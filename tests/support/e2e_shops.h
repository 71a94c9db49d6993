#pragma once
// What the end-to-end programs of the sample's shops and services share: where each of those NPCs
// stands and the cell a player talks to it from, walking there, turning to an NPC and reading the
// window it sends, answering a window, and the stored rows a shopper starts with (gold, a worn
// sword, an injury, pets, potions, an unjudged stone).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/e2e_battle.h"
#include "support/e2e_craft.h"
#include "support/e2e_login.h"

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
inline constexpr int kFaceNorth = 0, kFaceSouth = 4;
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

// ---- windows -----------------------------------------------------------------------------------------

// The fields of a window line ("BZ"): window type, buttons, window number, NPC object, text.
struct ShopWindow {
    int type = -1, buttons = -1, number = -1, obj = -1;
    std::string text;
};
// The window of a BZ line; none when the line is not one.
std::optional<ShopWindow> windowOf(const std::string& line);

// ---- stored rows -------------------------------------------------------------------------------------

// Seeds (an SQL SET list of the character row) for enter()/makeShopper.
std::string goldSeed(int64_t gold);
std::string injurySeed(int injury = 30, int level = 20);
// A short sword at durability `dur` of `maxDur`.
StoredItem wornSword(int slot = kFirstBagSlot, int dur = 20, int maxDur = 100);
// `count` potions in one stack.
StoredItem potions(int slot = kFirstBagSlot, int count = 10);
// The unjudged stone.
StoredItem oddStone(int slot = kFirstBagSlot);

// One carried pet row; what it leaves out keeps the table's defaults.
struct StoredPet {
    int slot = 0, level = 30, caughtAt = 1, techSlots = 2, grade = 0, tribe = 0, injury = 0;
    int image = 100300, hp = 100;
    std::string name = "小史莱姆";
};
void putPet(const std::string& account, int regNo, const StoredPet& pet);
// A pet of level 30 caught at 1 with two technique slots (sold for 9,340 at factor 10), and one of 29.
StoredPet petOf30(int slot = 0);
StoredPet petOf29(int slot = 1);

// ---- the fixture -------------------------------------------------------------------------------------

// A server test on the sample with the shoppers' accounts.
class ShopTest : public ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob"}; }

    // Makes the account's character, sets `seed` on its row, gives it `items` and `pets` through the
    // database and enters the world with it at the login point.
    void come(Walker& w, const std::string& account, const std::string& seed = "",
              const std::vector<StoredItem>& items = {}, const std::vector<StoredPet>& pets = {});
    // Walks from the login point to the aisle cell of the shop (the walker must stand at the login
    // point or already in the aisle).
    void walkTo(Walker& w, Shop s);
    // Turns the walker to the shop's NPC (it must stand on its aisle cell) and waits for a window of
    // number `window` (any number when -1).
    std::optional<ShopWindow> face(Walker& w, Shop s, int window = -1);
    // Turns the walker to direction `dir` where it stands.
    static void turn(Walker& w, int dir);
    // Answers `to` with the button and text and waits for a window of number `next` (any when -1);
    // none when no such window came within waitMs.
    std::optional<ShopWindow> reply(Walker& w, const ShopWindow& to, int button, const std::string& text,
                                    int next = -1, int waitMs = kWaitMs);
    // The same without waiting for anything: for replies that must change nothing.
    static void send(Walker& w, const ShopWindow& to, int button, const std::string& text);
};

}  // namespace e2e
