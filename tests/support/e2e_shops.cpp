// The sample's shops and services for the end-to-end programs: their places, the way to them and the
// stored rows of a shopper.
#include "support/e2e_shops.h"

#include <gtest/gtest.h>

namespace e2e {

// shopSpot() indexes this table by the enum value, so a new shop needs its row at the same place
// as its enumerator and a larger array size. Shops in both rows can share an x: Itemshop and
// Injurydoctor are both talked to from (149, 145), and only the direction tells them apart.
const ShopSpot kShopSpots[15] = {
    {Shop::Bankman, "Bankman", "银行职员", 148, kShopNorthY, kFaceNorth},
    {Shop::Itemshop, "Itemshop", "杂货商人", 149, kShopNorthY, kFaceNorth},
    {Shop::Boltac, "Boltac", "旅行商人", 150, kShopNorthY, kFaceNorth},
    {Shop::Itemshop2, "Itemshop2", "道具商人", 151, kShopNorthY, kFaceNorth},
    {Shop::Itemshop3, "Itemshop3", "限量商人", 152, kShopNorthY, kFaceNorth},
    {Shop::Healer, "Healer", "治疗师", 153, kShopNorthY, kFaceNorth},
    {Shop::Windowhealer, "Windowhealer", "护士", 154, kShopNorthY, kFaceNorth},
    {Shop::Windowhealer2, "Windowhealer2", "见习护士", 155, kShopNorthY, kFaceNorth},
    {Shop::Injurydoctor, "Injurydoctor", "医生", 149, kShopSouthY, kFaceSouth},
    {Shop::Petshop, "Petshop", "宠物商人", 150, kShopSouthY, kFaceSouth},
    {Shop::Techshop, "Techshop", "技能导师", 151, kShopSouthY, kFaceSouth},
    {Shop::TechshopEX, "TechshopEX", "部族导师", 152, kShopSouthY, kFaceSouth},
    {Shop::Judgeman, "Judgeman", "鉴定师", 153, kShopSouthY, kFaceSouth},
    {Shop::Repairman, "Repairman", "修理工", 154, kShopSouthY, kFaceSouth},
    {Shop::Dust, "Dust", "垃圾桶", 155, kShopSouthY, kFaceSouth},
};

const ShopSpot& shopSpot(Shop s) {
    return kShopSpots[static_cast<int>(s)];
}

// ---- stored rows -------------------------------------------------------------------------------------

std::string injurySeed(int injury, int level) {
    // The defaults give "Injury=30, Lv=20", without a comma at either end.
    return "Injury=" + std::to_string(injury) + ", Lv=" + std::to_string(level);
}

StoredItem wornSword(int slot, int dur, int maxDur) {
    return {.slot = slot,
            .id = kShortSword,
            .image = 24010,
            .type = 0,
            .level = 1,
            .maxDur = maxDur,
            .dur = dur,
            .firstName = "短剑",
            .trueName = "短剑"};
}

// The count is stored as given, so it should stay within maxRemain. The default of 10 leaves room
// for 10 more in the stack.
StoredItem potions(int slot, int count) {
    constexpr int kRecovery = 43;
    return {.slot = slot,
            .id = kPotion,
            .image = 24012,
            .type = kRecovery,
            .level = 1,
            .remain = count,
            .maxRemain = 20,
            .firstName = "药水",
            .trueName = "生命药水"};
}

// The two names differ, so a test can tell from the name shown whether the stone has been judged.
StoredItem oddStone(int slot) {
    return {.slot = slot,
            .id = kOddStone,
            .image = 24030,
            .type = 30,
            .level = 2,
            .leak = 0,
            .firstName = "奇怪的石头",
            .trueName = "月光石"};
}

StoredPet petOf30(int slot) {
    return {.slot = slot, .level = 30};
}

// One level below the 30 that kTripleStrike needs. Its own name and default slot let it be carried
// beside petOf30() and told apart from it.
StoredPet petOf29(int slot) {
    return {.slot = slot, .level = 29, .name = "小哥布林"};
}

// ---- the fixture -------------------------------------------------------------------------------------

void ShopTest::walkTo(Walker& w, Shop s) {
    const ShopSpot& spot = shopSpot(s);
    std::string path;
    if (w.y != kShopAisleY) {
        // East along the street past the elder's column, then north into the aisle west of the rows.
        constexpr int kAisleEntryX = 147;
        // Each count must not be negative: converted to size_t it would become huge and the string
        // could not be built. So outside the aisle the walker must stand no further east than 147
        // and south of the aisle. From (141, 148) to Boltac at 150 the path is six 'c', three 'a'
        // and three 'c'.
        path += std::string(static_cast<size_t>(kAisleEntryX - w.x), 'c');
        path += std::string(static_cast<size_t>(w.y - kShopAisleY), 'a');
        path += std::string(static_cast<size_t>(spot.x - kAisleEntryX), 'c');
    } else if (spot.x > w.x) {
        path = std::string(static_cast<size_t>(spot.x - w.x), 'c');
    } else {
        // A walker already on the shop's cell also comes here and gets an empty path.
        path = std::string(static_cast<size_t>(w.x - spot.x), 'g');
    }
    walk(w, path);
    // A blocked walk is recorded here as a failure, but the test goes on from wherever the walker
    // stands.
    EXPECT_EQ(w.x, spot.x);
    EXPECT_EQ(w.y, kShopAisleY);
}

std::optional<ShopWindow> ShopTest::face(Walker& w, Shop s, int window) {
    return faceTo(w, shopSpot(s).dir, window);
}

}  // namespace e2e
