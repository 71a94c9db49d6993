// The displayed image by the weapon in hand: which hand gives the weapon class, custom item types,
// the base image of a reborn or linked player, and base images the table does not hold.

#include <gtest/gtest.h>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_recalc.h"
#include "char/char_weapon_image.h"
#include "ext/item_ext.h"
#include "item/item.h"
#include "test_world_fixture.h"

namespace {

// The other looks lie at fixed offsets from the base image of a row: axe -2, bow -1, sword +1,
// staff +2, spear +3. The expected numbers below follow from these.
constexpr int kBase = 100002;  // row 0: sword 100003, axe 100000, spear 100005, staff 100004, bow 100001
constexpr int kNone = -1;
constexpr int kSword = 0, kAxe = 1, kSpear = 2, kStaff = 3, kBow = 4, kKnife = 5, kBoomerang = 6;
constexpr int kShield = 7;
constexpr int kArmour = 10;
constexpr int kSpearType = 80;    // registered, flag bit 2: a spear
constexpr int kClass6Type = 81;   // registered, flag bit 6 only: no look
constexpr int kBucklerType = 82;  // registered, no weapon flag
constexpr int kUnknownType = 83;  // not registered
constexpr int kLastBitType = 84;  // registered, flag bit 7 only: a weapon type without a class

// One hero carries all the state. A test sets the base image and the hands, lets
// CHAR_getWeaponClass work out the look, then reads it from CHAR_BASEIMAGENUMBER.
class CharWeaponImage : public worldtest::ItemFixture {
  protected:
    void SetUp() override {
        ItemFixture::SetUp();
        // The last argument is a bit mask in which bit n stands for weapon class n, so 1 << 2
        // makes type 80 count as kSpear (2).
        ITEM_setCustomType(kSpearType, "pike", -1, 2, 1 << 2);
        ITEM_setCustomType(kClass6Type, "sling", -1, 2, 1 << 6);
        ITEM_setCustomType(kBucklerType, "buckler", -1, 2, 0);
        ITEM_setCustomType(kLastBitType, "club", -1, 2, 1 << 7);
        hero = player(1, "Ann", 5, 5);
        // CHAR_BASEBASEIMAGENUMBER is the image the look is derived from, CHAR_BASEIMAGENUMBER the
        // result. Both start equal, so empty hands count as no change.
        hero->data[CHAR_BASEBASEIMAGENUMBER] = kBase;
        hero->data[CHAR_BASEIMAGENUMBER] = kBase;
    }
    // An item of `type` in the hand slot, worn unless `worn` is false; nothing for kNone.
    int hold(int slot, int type, bool worn = true) {
        // The slot is emptied first, so kNone leaves a bare hand whatever an earlier call put
        // there.
        CHAR_setItemIndex(__FILE__, __LINE__, hero, slot, -1);
        if (type == kNone) return -1;
        const int item = worldtest::makeItem(100 + type, type);
        // The flag is written in both cases because being in the hand slot is not enough: an item
        // with equipped 0 gives no look.
        ITEM_itemArray[item].part.equipped = worn ? 1 : 0;
        CHAR_setItemIndex(__FILE__, __LINE__, hero, slot, item);
        return item;
    }
    // Sets both hands on each call, so nothing carries over from the case before. The image is
    // read from the hero because CHAR_getWeaponClass returns only whether it changed.
    int imageWith(int left, int right) {
        hold(CHAR_ITEMSLOT_LEFTHAND, left);
        hold(CHAR_ITEMSLOT_RIGHTHAND, right);
        CHAR_getWeaponClass(hero);
        return hero->data[CHAR_BASEIMAGENUMBER];
    }
    Chara* hero = nullptr;
};

TEST_F(CharWeaponImage, TheHandsGiveTheClassAndTheClassTheLook) {
    struct Case {
        const char* what;
        int left, right, image;
    };
    // The left hand decides first. Only an empty hand, a shield or a registered type without flags
    // passes the choice to the right: buckler and axe give 100000, but armour and sword stay at
    // 100002.
    const Case cases[] = {
        {"empty hands", kNone, kNone, kBase},
        {"a sword", kSword, kNone, 100003},
        {"a shield and an axe", kShield, kAxe, 100000},
        {"a spear in the right hand", kNone, kSpear, 100005},
        {"a staff beside a shield", kStaff, kShield, 100004},
        {"a bow", kBow, kNone, 100001},
        {"a knife", kKnife, kNone, kBase},
        {"a boomerang", kNone, kBoomerang, kBase},
        {"a shield alone", kShield, kNone, kBase},
        {"two shields", kShield, kShield, kBase},
        {"armour in a hand is its type: no look", kArmour, kSword, kBase},
        {"a registered spear", kSpearType, kNone, 100005},
        {"a registered spear on the right", kShield, kSpearType, 100005},
        {"class 6 has no look", kClass6Type, kNone, kBase},
        {"a registered weapon without a class bit", kLastBitType, kSword, kBase},
        {"a buckler hands on to the right", kBucklerType, kAxe, 100000},
        {"a buckler on the right gives nothing", kNone, kBucklerType, kBase},
        {"an unregistered type on the left stops the look", kUnknownType, kSword, kBase},
        {"an unregistered type on the right gives nothing", kNone, kUnknownType, kBase},
    };
    // The hero keeps the image of the previous case, so a kBase case after a weapon also proves
    // that the look is taken back: the knife follows the bow's 100001.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(imageWith(c.left, c.right), c.image);
    }
}

TEST_F(CharWeaponImage, TheAnswerTellsWhetherTheImageChanged) {
    hold(CHAR_ITEMSLOT_LEFTHAND, kSword);
    // 100002 becomes 100003, so the answer is 1; the second call works out 100003 again and
    // answers 0.
    EXPECT_EQ(CHAR_getWeaponClass(hero), 1);
    EXPECT_EQ(CHAR_getWeaponClass(hero), 0);
    hold(CHAR_ITEMSLOT_LEFTHAND, kNone);
    EXPECT_EQ(CHAR_getWeaponClass(hero), 1);
    EXPECT_EQ(hero->data[CHAR_BASEIMAGENUMBER], kBase);
}

TEST_F(CharWeaponImage, AWeaponNotWornShowsNoLook) {
    hold(CHAR_ITEMSLOT_LEFTHAND, kSword, false);
    CHAR_getWeaponClass(hero);
    EXPECT_EQ(hero->data[CHAR_BASEIMAGENUMBER], kBase);
}

TEST_F(CharWeaponImage, ABaseImageWithoutARowIsShownUnchanged) {
    hero->data[CHAR_BASEBASEIMAGENUMBER] = 99999;
    // Without a row the base image itself is displayed, replacing the 100002 set in SetUp.
    EXPECT_EQ(imageWith(kSword, kNone), 99999);
}

TEST_F(CharWeaponImage, TheLookStartsFromTheRebirthBaseOrTheLinkedCharacter) {
    // With the rebirth view on, CHAR_REBIRTHBASEIMAGE takes the place of the normal base: 120144 -
    // 2 = 120142 for the axe.
    hero->data[CHAR_REBIRTHVIEW] = 1;
    hero->data[CHAR_REBIRTHBASEIMAGE] = 120144;  // the last row: axe 120142
    EXPECT_EQ(imageWith(kAxe, kNone), 120142);
    hero->data[CHAR_REBIRTHVIEW] = 0;

    Chara* other = player(2, "Bob", 6, 5);
    other->data[CHAR_BASEBASEIMAGENUMBER] = 100008;  // sword 100009
    CHAR_getPlayerExt(hero)->linkedChara = other;
    EXPECT_EQ(imageWith(kSword, kNone), 100003) << "out of battle the link does not count";
    // In battle the row comes from the linked character but the weapon still from the hero's own
    // hand: 100008 + 1 = 100009.
    hero->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_WAIT;
    EXPECT_EQ(imageWith(kSword, kNone), 100009);
    CHAR_getPlayerExt(hero)->linkedChara = nullptr;
    hero->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_NONE;
}

TEST_F(CharWeaponImage, ABadItemIndexInAHandCountsAsNone) {
    hold(CHAR_ITEMSLOT_RIGHTHAND, kBow);
    // Written straight into the slot's data to plant an index that belongs to no item. The left
    // hand then counts as empty and the bow on the right gives 100001.
    hero->data[CHAR_ITEMINDEX + CHAR_ITEMSLOT_LEFTHAND] = 999999;
    CHAR_getWeaponClass(hero);
    EXPECT_EQ(hero->data[CHAR_BASEIMAGENUMBER], 100001);
    hero->data[CHAR_ITEMINDEX + CHAR_ITEMSLOT_LEFTHAND] = -1;
}

TEST_F(CharWeaponImage, EveryPlayerImageRowHasItsLooks) {
    // Rows of the table from its middle and its end: base - 2 .. base + 3.
    for (int base : {100420, 106752, 110370, 104516, 120102}) {
        SCOPED_TRACE(base);
        hero->data[CHAR_BASEBASEIMAGENUMBER] = base;
        EXPECT_EQ(imageWith(kSword, kNone), base + 1);
        EXPECT_EQ(imageWith(kBow, kNone), base - 1);
    }
}

TEST_F(CharWeaponImage, TwoRowsTakeTheirSpearLookFromFurtherDown) {
    for (int base : {100577, 100677}) {
        SCOPED_TRACE(base);
        hero->data[CHAR_BASEBASEIMAGENUMBER] = base;
        // These rows break the usual +3 for the spear: 100577 gives 100570, while the staff keeps
        // its +2 at 100579.
        EXPECT_EQ(imageWith(kSpear, kNone), base - 7);
        EXPECT_EQ(imageWith(kStaff, kNone), base + 2);
        EXPECT_EQ(CHAR_weaponImageOf(base, kSpear), base - 7);
    }
}

TEST_F(CharWeaponImage, TheTableLookupAnswersMinusOneWithoutALook) {
    // The lookup needs only a base image and a class, no hero. Its -1 covers both a missing row
    // and a class without a look.
    EXPECT_EQ(CHAR_weaponImageOf(100002, kSword), 100003);
    EXPECT_EQ(CHAR_weaponImageOf(99999, kSword), -1);
    EXPECT_EQ(CHAR_weaponImageOf(100002, kKnife), -1);
    EXPECT_EQ(CHAR_weaponImageOf(100002, kNone), -1);
}

}  // namespace
