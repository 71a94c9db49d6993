// Item types that scripts register above the built-in ones: the four lookups the item and battle code
// ask, and what the item code makes of a registered type (its place, the shield test, its image).

#include <gtest/gtest.h>

#include "item/item.h"
#include "item/item_custom.h"
#include "item/item_place.h"
#include "test_world_fixture.h"

namespace {

class ItemCustomTypes : public ::testing::Test {
  protected:
    void SetUp() override {
        TRANSLATE_load("/nonexistent/msg.yml");
        ASSERT_EQ(ITEM_initItemArray(16), 1);
        ITEM_initTypeImageTable();
    }
    void TearDown() override { ITEM_endItemArray(); }
};

TEST_F(ItemCustomTypes, LookupsAnswerOnlyForRegisteredTypesAboveTheBuiltInOnes) {
    ITEM_setCustomType(70, "lance", 12345, 3, 1);
    ITEM_setCustomType(71, "buckler", -1, 2, 0x100);  // a battle bit, no weapon class
    ITEM_setCustomType(72, "club", -1, 2, 0x80);      // the last weapon class alone
    ITEM_setCustomType(5, "builtin", -1, 2, 1);       // accepted, but never a custom type
    struct Case {
        int type;
        int custom;
        int weapon;
    };
    const Case cases[] = {{70, 1, 1}, {71, 1, 0}, {72, 1, 1}, {73, 0, 0}, {5, 0, 1}, {61, 0, 0}, {-1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(ITEM_isCustomItemType(c.type), c.custom);
        EXPECT_EQ(ITEM_isCustomWeaponType(c.type), c.weapon);
    }
    EXPECT_EQ(ITEM_checkCustomTypeFlag(71, 0x100), 1);
    EXPECT_EQ(ITEM_checkCustomTypeFlag(71, 0x200), 0);
    EXPECT_EQ(ITEM_checkCustomTypeFlag(73, -1), 0);

    const ItemCustomType* lance = ITEM_getCustomType(70);
    ASSERT_NE(lance, nullptr);
    EXPECT_EQ(lance->name, "lance");
    EXPECT_EQ(lance->image, 12345);
    EXPECT_EQ(lance->place, 2);  // the other hand is kept as the hand
    EXPECT_EQ(lance->flags, 1);

    ITEM_setCustomType(70, "pike", 7, 0, 0);  // a second registration replaces the entry
    EXPECT_EQ(ITEM_getCustomType(70)->name, "pike");
    EXPECT_EQ(ITEM_isCustomWeaponType(70), 0);
}

TEST_F(ItemCustomTypes, EquipLevelsAreKeptPerJobRowAndType) {
    EXPECT_EQ(ITEM_getCustomTypeEquipLevel(0, 80), -1);
    ITEM_setCustomTypeEquipLevel(0, 80, 30);
    ITEM_setCustomTypeEquipLevel(1, 80, 40);
    ITEM_setCustomTypeEquipLevel(1, -80, 50);  // a negative type is its own key, not a neighbour's row
    EXPECT_EQ(ITEM_getCustomTypeEquipLevel(0, 80), 30);
    EXPECT_EQ(ITEM_getCustomTypeEquipLevel(1, 80), 40);
    EXPECT_EQ(ITEM_getCustomTypeEquipLevel(1, -80), 50);
    EXPECT_EQ(ITEM_getCustomTypeEquipLevel(0, -80), -1);
    EXPECT_EQ(ITEM_getCustomTypeEquipLevel(2, 80), -1);
    ITEM_setCustomTypeEquipLevel(0, 80, 35);
    EXPECT_EQ(ITEM_getCustomTypeEquipLevel(0, 80), 35);
}

TEST_F(ItemCustomTypes, ItemsOfARegisteredTypeTakeItsPlaceImageAndShieldTest) {
    ITEM_setCustomType(90, "tower shield", -1, 2, 0);
    ITEM_setCustomType(91, "halberd", 4321, 3, 2);
    ITEM_setCustomType(92, "hat", -1, 0, 0);
    const int shield = worldtest::makeItem(1, 90);
    const int halberd = worldtest::makeItem(2, 91);
    const int hat = worldtest::makeItem(3, 92);
    const int unknown = worldtest::makeItem(4, 93);
    ITEM_itemArray[shield].part.data[ITEMSET_BASEIMAGENUMBER] = 777;

    EXPECT_EQ(ITEM_isShield(shield), 1);
    EXPECT_EQ(ITEM_isShield(halberd), 0);  // a weapon in the hand is no shield
    EXPECT_EQ(ITEM_isShield(hat), 0);
    EXPECT_EQ(ITEM_getEquipPlace(shield), ITEM_PLACE_HAND);
    EXPECT_EQ(ITEM_getEquipPlace(halberd), ITEM_PLACE_HAND);
    EXPECT_EQ(ITEM_getEquipPlace(hat), ITEM_PLACE_HEAD);
    EXPECT_EQ(ITEM_getEquipPlace(unknown), ITEM_PLACE_NONE);
    EXPECT_EQ(ITEM_getImageNumber(shield), 777);  // -1: the item's own image
    EXPECT_EQ(ITEM_getImageNumber(halberd), 4321);
}

}  // namespace
