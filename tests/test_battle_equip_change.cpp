// The equipment change command in battle: which hand a bag item goes to, putting the weapon away,
// the full bag and the bad command targets that end it without a token, and the look the token
// carries; and the hand-weapon test it decides by.

#include <gtest/gtest.h>

#include <string>

#include "battle/battle_action.h"
#include "battle/battle_entry.h"
#include "battle/battle_equip_change.h"
#include "battle/battle_movie.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "ext/item_ext.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "support/battle_fixture.h"
#include "test_world_fixture.h"

namespace {

using battletest::hex;

constexpr int kSword = 0;
constexpr int kAxe = 1;
constexpr int kShield = 7;
constexpr int kArmour = 10;
// ITEM_setCustomType registers these three numbers in SetUp, so a test on them checks the
// registered place and class, not a built-in number range. 93 is left unregistered, and the last
// test relies on that.
constexpr int kCustomWeapon = 90;  // registered: hand place, weapon class 0
constexpr int kCustomShield = 91;  // registered: hand place, no weapon class
constexpr int kCustomHelmet = 92;  // registered: head place, weapon class 0
// Looks are worked out from this number: with a sword in hand the expected image is kBase + 1, so
// 100002 gives 100003, and an image without a weapon look stays 100002.
constexpr int kBase = 100002;      // a row of the weapon image table: sword 100003
constexpr int kPutAway = 255;
constexpr int kMsgEquipChanged = 694;

constexpr int kLeft = CHAR_ITEMSLOT_LEFTHAND;
constexpr int kRight = CHAR_ITEMSLOT_RIGHTHAND;

// The hero sits alone on side 0, facing one enemy. A test lays items with put, runs one command
// with change, then reads the slots with at and the written movie text. Both results matter,
// because a refused command shows up as an empty movie, while one that merely moves nothing still
// writes its token.
class BattleEquipChange : public battletest::BattleFixture {
  protected:
    BattleEquipChange() : BattleFixture({.defaultRules = true, .fighting = true}) {}
    void SetUp() override {
        BattleFixture::SetUp();
        // The fourth argument is the place (2 for the hand types, 0 for the hat) and the last
        // tells whether there is a weapon class. The hat has a class but no hand place, so the two
        // properties can be told apart.
        ITEM_setCustomType(kCustomWeapon, "lance", -1, 2, 1);
        ITEM_setCustomType(kCustomShield, "buckler", -1, 2, 0);
        ITEM_setCustomType(kCustomHelmet, "hat", -1, 0, 1);
        clearBuffers();
        hero = fighter(0, 0);
        name(hero, "Ann");
        // Both image fields start at the same known value, so that a token built from either one
        // can be predicted.
        hero->data[CHAR_BASEBASEIMAGENUMBER] = kBase;
        hero->data[CHAR_BASEIMAGENUMBER] = kBase;
        hero->data[CHAR_REBIRTHVIEW] = 0;
        hero->data[CHAR_SHOWNBAGPAGE] = 0;
        fighter(1, 0, CHAR_TYPEENEMY);
    }
    // A judged item of `type` lying in slot `slot` (worn when the slot is an equipment slot).
    int put(int slot, int type, int id = 0) {
        // Without an id the slot supplies one, so slot 8 gets 3008 and items in different slots
        // differ in id.
        if (!id) id = 3000 + slot;
        // Equipment slots go through the fixture's equip helper, while bag slots only receive the
        // index of a freshly made item.
        if (slot < CHAR_ITEMSLOT_BAG) return equip(hero, slot, id, type);
        const int item = worldtest::makeItem(id, type);
        CHAR_setItemIndex(__FILE__, __LINE__, hero, slot, item);
        return item;
    }
    int at(int slot) { return CHAR_getItemIndex(__FILE__, __LINE__, hero, slot); }
    // Only empty slots are filled, up to the usable count, so items under test must be laid down
    // first and keep their slots. The armour goes in no hand and cannot be mistaken for the item
    // taken.
    void fillBag() {
        for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_usableItemSlots(hero); ++s)
            if (at(s) == -1) put(s, kArmour);
    }
    // The target is a slot number or kPutAway. The action runs for entry 0, which is the hero's
    // seat.
    void change(int target) {
        command(hero, BATTLE_COM_EQUIP, target);
        act(hero, 0);
    }
    // The image stands twice because the rebirth look and the plain look are equal while the
    // rebirth view is off. A test where they differ has to build its own text.
    static std::string token(int image) { return "EQU|0|" + hex(image) + "|" + hex(image) + "|"; }
    Chara* hero = nullptr;
};

// ---- taking an item into a hand ----------------------------------------------------------------

TEST_F(BattleEquipChange, AShieldGoesToTheFreeHandBesideASwordAndTheSwordToItsBagSlot) {
    // The right-hand sword and the shield of slot 8: the shield goes to the right, the sword to 8.
    const int sword = put(kRight, kSword);
    const int shield = put(8, kShield);
    change(8);
    EXPECT_EQ(at(kRight), shield);
    EXPECT_EQ(at(8), sword);
    // The left hand was free and stays free: shield and sword simply trade places between slot 8
    // and the right hand.
    EXPECT_EQ(at(kLeft), -1);
    EXPECT_EQ(movie(), token(kBase)) << "a shield alone shows the base image";
}

TEST_F(BattleEquipChange, HandsAreChosenByWhatTheOtherHandHolds) {
    struct Case {
        const char* what;
        int left, right, taken;       // -1: empty
        int expectLeft, expectRight;  // 0: what the hand held, 1: the taken item, -1 empty
    };
    // In the row with a left-hand shield and a sword taken, the codes 0 and 1 mean that the shield
    // stays on the left and the sword lands on the right. An item of the same kind as the one held
    // replaces it instead of filling the other hand.
    const Case cases[] = {
        {"a sword replaces the left-hand sword", kSword, -1, kAxe, 1, -1},
        {"a sword goes beside a left-hand shield", kShield, -1, kSword, 0, 1},
        {"a sword goes beside a right-hand shield", -1, kShield, kSword, 1, 0},
        {"a shield replaces the left-hand shield", kShield, -1, kShield, 1, -1},
        {"a shield goes beside a left-hand sword", kSword, -1, kShield, 0, 1},
        {"a registered hand weapon counts as a weapon", kShield, -1, kCustomWeapon, 0, 1},
        {"a registered hand type without a class is a shield", kSword, -1, kCustomShield, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearBuffers();
        // The swap of the previous row may have left an item in any of these three slots. Each
        // slot is emptied before its item is deleted, so the hero never points at a deleted item.
        for (int s : {kLeft, kRight, 8}) {
            const int old = at(s);
            CHAR_setItemIndex(__FILE__, __LINE__, hero, s, -1);
            if (old > 0) ITEM_deleteItem(old, __FILE__, __LINE__);
        }
        const int left = c.left >= 0 ? put(kLeft, c.left) : -1;
        const int right = c.right >= 0 ? put(kRight, c.right) : -1;
        const int taken = put(8, c.taken);
        change(8);
        // A hand that started empty has -1 as its held value, so code 0 and code -1 both expect it
        // to be empty.
        const auto want = [&](int code, int held) { return code == 1 ? taken : code == 0 ? held : -1; };
        EXPECT_EQ(at(kLeft), want(c.expectLeft, left));
        EXPECT_EQ(at(kRight), want(c.expectRight, right));
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. The images are left out because they vary with the weapon.
        EXPECT_EQ(movie().rfind("EQU|0|", 0), 0u) << movie();
    }
}

TEST_F(BattleEquipChange, TakingAnItemWithEmptyHandsPutsItIntoTheLeftHand) {
    const int sword = put(8, kSword);
    change(8);
    EXPECT_EQ(at(kLeft), sword);
    // The left hand had nothing to give back, so the bag slot is left empty rather than swapped.
    EXPECT_EQ(at(8), -1);
    EXPECT_EQ(movie(), token(kBase + 1)) << "the sword's look";
}

TEST_F(BattleEquipChange, AnItemForNoHandMovesNothingButTheTokenIsWritten) {
    const int sword = put(kLeft, kSword);
    // The helmet type has a weapon class and still goes to no hand, which shows that the place is
    // what rules it out.
    for (int type : {kArmour, kCustomHelmet}) {
        SCOPED_TRACE(type);
        clearBuffers();
        const int other = put(8, type);
        change(8);
        EXPECT_EQ(at(kLeft), sword);
        EXPECT_EQ(at(8), other);
        // The image is read after the command, so the check ties the token to the hero's current
        // look and not to a fixed number.
        EXPECT_EQ(movie(), token(CHAR_getInt(hero, CHAR_BASEIMAGENUMBER)));
        CHAR_setItemIndex(__FILE__, __LINE__, hero, 8, -1);
    }
}

TEST_F(BattleEquipChange, BothHandsFullTakeTheItemIntoTheLeftUnlessATwoHandedOneFindsNoRoom) {
    put(kLeft, kSword);
    put(kRight, kShield);
    const int twoHanded = put(8, kAxe);
    // The flag is set on this one item, not on its type, so the axe made further down is still
    // one-handed.
    ITEM_setInt(twoHanded, ITEMSET_EQUIPBOTHHAND, 1);
    // With both hands full a two-handed item would displace two items, and the full bag offers no
    // slot besides the one being vacated.
    fillBag();
    change(8);
    EXPECT_EQ(at(8), twoHanded);
    EXPECT_EQ(movie(), "") << "no token";

    // One-handed with a full bag: the left hand's item swaps into the bag slot.
    clearBuffers();
    const int axe = put(9, kAxe);
    // The two axes change slots here, so the bag stays full and the only difference from the first
    // attempt is that slot 8 now holds the one-handed axe.
    CHAR_setItemIndex(__FILE__, __LINE__, hero, 8, -1);
    CHAR_setItemIndex(__FILE__, __LINE__, hero, 8, axe);
    CHAR_setItemIndex(__FILE__, __LINE__, hero, 9, twoHanded);
    // This has to be read before the command, which moves the sword out of the hand.
    const int sword = at(kLeft);
    change(8);
    EXPECT_EQ(at(kLeft), axe);
    EXPECT_EQ(at(8), sword);
    EXPECT_EQ(movie().rfind("EQU|0|", 0), 0u);
}

// ---- putting the weapon away --------------------------------------------------------------------

TEST_F(BattleEquipChange, PuttingAwayMovesTheWeaponBesideAShieldOrTheOnlyHandItem) {
    struct Case {
        const char* what;
        int left, right;
        bool leftGoes, rightGoes;
    };
    // A weapon leaves when the other hand holds a shield, and a lone item leaves whatever its
    // kind. With two weapons neither is picked, so nothing is stowed.
    const Case cases[] = {
        {"sword left, shield right", kSword, kShield, true, false},
        {"shield left, sword right", kShield, kSword, false, true},
        {"two weapons stay", kSword, kAxe, false, false},
        {"a lone right hand", -1, kSword, false, true},
        {"a lone left hand", kShield, -1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearBuffers();
        // Equipment and bag are both emptied, because the check below expects the stowed item in
        // the first bag slot and the previous row left one there.
        for (int s = 0; s < CHAR_usableItemSlots(hero); ++s)
            CHAR_setItemIndex(__FILE__, __LINE__, hero, s, -1);
        const int left = c.left >= 0 ? put(kLeft, c.left) : -1;
        const int right = c.right >= 0 ? put(kRight, c.right) : -1;
        change(kPutAway);
        EXPECT_EQ(at(kLeft), c.leftGoes ? -1 : left);
        EXPECT_EQ(at(kRight), c.rightGoes ? -1 : right);
        const int stowed = c.leftGoes ? left : c.rightGoes ? right : -1;
        EXPECT_EQ(at(CHAR_ITEMSLOT_BAG), stowed);
        EXPECT_EQ(movie().rfind("EQU|0|", 0), 0u) << "the token also when nothing moved";
    }
}

TEST_F(BattleEquipChange, PuttingAwayIntoAFullBagEndsWithoutAToken) {
    const int sword = put(kRight, kSword);
    fillBag();
    change(kPutAway);
    EXPECT_EQ(at(kRight), sword);
    EXPECT_EQ(movie(), "");

    CHAR_setItemIndex(__FILE__, __LINE__, hero, kRight, -1);  // empty hands need no room
    // The bag is still full here, so a full bag alone does not suppress the token; it matters only
    // when something has to be stowed.
    change(kPutAway);
    EXPECT_EQ(movie(), token(CHAR_getInt(hero, CHAR_BASEIMAGENUMBER)));
}

// ---- bad targets ------------------------------------------------------------------------------

TEST_F(BattleEquipChange, TargetsOutsideTheBagOrEmptySlotsEndWithoutAToken) {
    const int sword = put(kLeft, kSword);
    put(8, kShield);
    hero->data[CHAR_ITEMLIMIT] = 20;
    // The slot count is an exclusive limit, so using it as a target hits the first number past the
    // end.
    const int usable = CHAR_usableItemSlots(hero);
    struct Case {
        const char* what;
        int target, page;
    };
    // Slot 8 holds a shield, so only page 4 makes that row fail. 254 lies right below the put-away
    // value 255 and must not be taken for it.
    const Case cases[] = {
        {"an equipment slot", kRight, 0},     {"a negative target", -5, 0},
        {"beyond the slot count", usable, 0}, {"a page beyond the slot count", 8, 4},
        {"an empty bag slot", 10, 0},         {"far beyond", 254, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearBuffers();
        hero->data[CHAR_SHOWNBAGPAGE] = c.page;
        change(c.target);
        EXPECT_EQ(movie(), "");
        EXPECT_EQ(at(kLeft), sword);
    }
}

TEST_F(BattleEquipChange, ABadItemIndexInAHandMovesNothing) {
    const int shield = put(8, kShield);
    // The index is written straight into the data, which puts a number in the hand that belongs to
    // no item. The command must then stop before the shield moves.
    hero->data[CHAR_ITEMINDEX + kRight] = 999999;
    change(8);
    EXPECT_EQ(movie(), "");
    EXPECT_EQ(at(8), shield);
    // The bad index is taken back so that it does not stay on the hero after the test.
    hero->data[CHAR_ITEMINDEX + kRight] = -1;
}

// ---- the token ------------------------------------------------------------------------------------

TEST_F(BattleEquipChange, TheTokenCarriesTheRebirthLookAndThePlainLook) {
    hero->data[CHAR_REBIRTHVIEW] = 1;
    // Each look gets its own weapon image: the rebirth base 100008 becomes 100009 and the plain
    // base 100002 becomes 100003. The token carries the rebirth look first.
    hero->data[CHAR_REBIRTHBASEIMAGE] = 100008;  // sword 100009
    put(8, kSword);
    change(8);
    EXPECT_EQ(movie(), "EQU|0|" + hex(100009) + "|" + hex(kBase + 1) + "|");
    EXPECT_EQ(hero->data[CHAR_REBIRTHVIEW], 1);
    EXPECT_EQ(hero->data[CHAR_BASEIMAGENUMBER], 100009);
}

TEST_F(BattleEquipChange, TheDebugLineNamesTheCharacter) {
    SetupConfig.battledebugmsg = 1;
    hero->data[CHAR_FLG] |= 1 << CHAR_FLG_BATTLEINFO;
    // The messages are compared as a whole list below, so anything sent during the setup has to be
    // dropped first.
    clearSent();
    put(8, kSword);
    change(8);
    EXPECT_EQ(messages(hero->data[CHAR_FD]),
              (std::vector<std::string>{TRANSLATE_format(nullptr, 0, kMsgEquipChanged, "Ann")}));
}

// ---- the hand-weapon test -----------------------------------------------------------------------

TEST_F(BattleEquipChange, HandWeaponsAreTheWeaponTypesAndEmptyHands) {
    struct Case {
        int type;
        int expect;
    };
    // Types 6 and 7 sit on either side of the border between weapon and shield. 93 was never
    // registered and does not count as a weapon.
    for (const Case& c : {Case{0, 1}, Case{6, 1}, Case{7, 0}, Case{61, 0}, Case{kCustomWeapon, 1},
                          Case{kCustomShield, 0}, Case{kCustomHelmet, 0}, Case{93, 0}}) {
        SCOPED_TRACE(c.type);
        const int item = worldtest::makeItem(4000, c.type);
        EXPECT_EQ(ITEM_isHandWeapon(item), c.expect);
        ITEM_deleteItem(item, __FILE__, __LINE__);
    }
    // An empty hand, and an index that belongs to no item, both answer 1, so a caller cannot take
    // 1 as proof that an item is there.
    EXPECT_EQ(ITEM_isHandWeapon(-1), 1);
    EXPECT_EQ(ITEM_isHandWeapon(999999), 1);
}

}  // namespace
