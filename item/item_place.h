#pragma once
// Which equipment place an item type goes to, which items count as shields, the image of an item
// that is not judged yet, what runs when an item is taken off, and the head-cover look that worn
// items give a character.

struct Chara;

// Equipment places, the character's item slots 0-7. The type mapping answers ITEM_PLACE_HAND for
// every hand item; the slot code puts it into the left or the right hand.
enum ItemEquipPlace : int {
    ITEM_PLACE_NONE = -1,
    ITEM_PLACE_HEAD = 0,
    ITEM_PLACE_BODY = 1,
    ITEM_PLACE_HAND = 2,  // left hand
    ITEM_PLACE_RIGHTHAND = 3,
    ITEM_PLACE_FOOT = 4,
    ITEM_PLACE_ACCESSORY = 5,
    ITEM_PLACE_ACCESSORY2 = 6,
    ITEM_PLACE_CRYSTAL = 7,
};

// Built-in item types 0-61; above them the types that scripts register.
constexpr int ITEM_BUILTIN_TYPE_MAX = 61;
constexpr int ITEM_BUILTIN_TYPE_NUM = ITEM_BUILTIN_TYPE_MAX + 1;

// The place of a used item's type; -1 for an item not in use (a bad index other than -1 prints
// the accessor's error line).
int ITEM_getEquipPlace(int itemIndex);
// The same mapping for a bare type.
int ITEM_getEquipPlaceByType(int type);
// 1 for type 7, or a registered custom hand type that is no weapon type; else 0.
int ITEM_isShield(int itemIndex);
// The image of the item's type (the item's own when the type has none); -1 for an item not in use.
int ITEM_getImageNumber(int itemIndex);
// Start-up: fills the per-type image table; 1.
int ITEM_initTypeImageTable();
// Taking an item off: its detach handler, then the "ItemDetachEvent" and detach item-string scripts.
void ITEM_runDetachHandlers(Chara* chara, int itemIndex);
// Sets and returns a player's or pet's head-cover value from its worn items (-1 none); other kinds
// get their value back unchanged.
int ITEM_getEquipEffectIndex(Chara* chara);
// The head-cover index of an item id, -1 when it is not in the head-cover list.
int ITEM_getHeadCoverIndex(int itemId);
