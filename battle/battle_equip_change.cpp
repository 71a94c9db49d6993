// The equipment change command of a player in battle: a bag item taken into the hand it suits, or
// the weapon put away into the bag, then the new look for the turn movie.

#include "battle/battle_equip_change.h"

#include "battle/battle_action.h"
#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_movie.h"
#include "battle/battle_text.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
#include "char/char_recalc.h"
#include "ext/item_ext.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "item/item_place.h"

namespace {

using battle_fighter::validChara;

constexpr int kMsgEquipChanged = 694;  // "(%s)更改了装备"
constexpr int kPutAway = 255;          // command target: put the weapon away
constexpr int kLastWeaponType = 6;
constexpr int kLeft = CHAR_ITEMSLOT_LEFTHAND;
constexpr int kRight = CHAR_ITEMSLOT_RIGHTHAND;
constexpr int kNoHand = -1;

// A registered custom type that is a weapon and goes to the hand.
bool customHandWeapon(int type) {
    return ITEM_isCustomWeaponType(type) && ITEM_getEquipPlaceByType(type) == ITEM_PLACE_HAND;
}

// What a slot holds: -1 empty, the item, or kBad for an index that is no live item (reported by
// the accessor).
constexpr int kBad = -2;
int slotItem(Chara* c, int slot) {
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, c, slot);
    if (item == -1) return -1;
    return ITEM_CHECKINDEX(__FILE__, __LINE__, item) ? item : kBad;
}

bool bagHasRoom(Chara* c) {
    return CHAR_findEmptyItemBox(c) >= 0;
}

// Moves a hand's item into the first free bag slot and sends that slot.
void stow(Chara* c, int hand) {
    const int bag = CHAR_findEmptyItemBox(c);
    CHAR_moveItem(c, hand, bag, -1);
    CHAR_sendItemDataOne(c, bag);
}

// Putting the weapon away: false when the bag has no room for what would go there.
bool putAway(Chara* c, int left, int right) {
    if (left == -1 && right == -1) return true;
    if (!bagHasRoom(c)) return false;
    if (left == -1 || right == -1) {
        stow(c, left == -1 ? kRight : kLeft);
        return true;
    }
    if (ITEM_isShield(left))
        stow(c, kRight);
    else if (ITEM_isShield(right))
        stow(c, kLeft);
    return true;  // two weapons: nothing moves
}

// The hand a shield goes to while exactly one hand holds something.
int shieldHand(int left, int right) {
    if (ITEM_isShield(left)) return kLeft;
    if (ITEM_isShield(right)) return kRight;
    if (ITEM_isHandWeapon(left)) return kRight;
    if (ITEM_isHandWeapon(right)) return kLeft;
    return kNoHand;
}

// The hand a weapon goes to while exactly one hand holds something.
int weaponHand(int left, int right) {
    if (ITEM_isHandWeapon(left)) return kLeft;
    if (ITEM_isHandWeapon(right)) return kRight;
    if (ITEM_isShield(left)) return kRight;
    if (ITEM_isShield(right)) return kLeft;
    return kNoHand;
}

// A bag item that is neither a shield nor fit for a weapon hand.
bool notAWeapon(int item) {
    const int type = ITEM_getInt(item, ITEMSET_TYPE);
    if (type > ITEM_BUILTIN_TYPE_MAX) return !customHandWeapon(type);
    return type > kLastWeaponType;
}

// Taking the item of a bag slot into a hand: false when the command ends without a token.
bool takeIntoHand(Chara* c, int bag, int item, int left, int right) {
    if (left == -1 && right == -1) {
        CHAR_moveItem(c, bag, kLeft, -1);
        CHAR_sendItemDataOne(c, kLeft);
        return true;
    }
    if (left != -1 && right != -1) {
        if (ITEM_getInt(item, ITEMSET_EQUIPBOTHHAND) && !bagHasRoom(c)) return false;
        CHAR_moveItem(c, bag, kLeft, -1);
        return true;
    }
    int hand = kNoHand;
    if (ITEM_isShield(item))
        hand = shieldHand(left, right);
    else if (!notAWeapon(item))
        hand = weaponHand(left, right);
    if (hand != kNoHand) {
        CHAR_moveItem(c, bag, hand, -1);
        CHAR_sendItemDataOne(c, bag);
    }
    return true;
}

// The displayed image with the rebirth view off and on, as the clients show the change.
void writeLook(Chara* c, int entryNo) {
    int plain = CHAR_getInt(c, CHAR_BASEIMAGENUMBER);
    int reborn = plain;
    const int view = CHAR_getInt(c, CHAR_REBIRTHVIEW);
    if (view != 0) {
        CHAR_setInt(c, CHAR_REBIRTHVIEW, 0);
        CHAR_getWeaponClass(c);
        plain = CHAR_getInt(c, CHAR_BASEIMAGENUMBER);
        CHAR_setInt(c, CHAR_REBIRTHVIEW, view);
        CHAR_getWeaponClass(c);
        reborn = CHAR_getInt(c, CHAR_BASEIMAGENUMBER);
    }
    BATTLE_movieAppendf("EQU|%X|%X|%X|", static_cast<unsigned>(entryNo), static_cast<unsigned>(reborn),
                        static_cast<unsigned>(plain));
}

}  // namespace

int ITEM_isHandWeapon(int itemIndex) {
    if (itemIndex == -1 || !ITEM_CHECKINDEX(__FILE__, __LINE__, itemIndex)) return 1;
    const int type = ITEM_getInt(itemIndex, ITEMSET_TYPE);
    if (type >= 0 && type <= kLastWeaponType) return 1;
    if (type > ITEM_BUILTIN_TYPE_MAX) return customHandWeapon(type) ? 1 : 0;
    return 0;
}

void BATTLE_EquipChange(int battle, int entryNo) {
    Chara* c = BATTLE_getEntryChara(battle, entryNo);
    if (!validChara(c)) return;
    const int left = slotItem(c, kLeft);
    const int right = slotItem(c, kRight);
    // A hand naming no live item is a broken record: nothing is moved on top of it.
    if (left == kBad || right == kBad) return;
    const int target = CHAR_getInt(c, CHAR_BATTLECOM2);
    if (target == kPutAway) {
        if (!putAway(c, left, right)) return;
    } else {
        const long bag = static_cast<long>(target) +
                         static_cast<long>(CHAR_BAGPAGE_SLOTS) * CHAR_getInt(c, CHAR_SHOWNBAGPAGE);
        if (bag < CHAR_ITEMSLOT_BAG || bag >= CHAR_usableItemSlots(c)) return;
        const int item = slotItem(c, static_cast<int>(bag));
        if (item < 0) return;
        if (!takeIntoHand(c, static_cast<int>(bag), item, left, right)) return;
    }
    writeLook(c, entryNo);
    BATTLE_sendDebugLine(battle, kMsgEquipChanged, CHAR_getChar(c, CHAR_NAME));
}
