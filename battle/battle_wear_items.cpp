// Readings of worn items and their durability marks that the wear roll and the break messages share,
// and the item lists of the break messages.

#include "battle/battle_wear_items.h"

#include <algorithm>

#include "battle/battle_fighter.h"
#include "battle/battle_movie.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "core/translate.h"
#include "core/util.h"
#include "ext/item_ext.h"
#include "item/item.h"
#include "item/item_place.h"
#include "map/map_battlefield.h"

namespace battle_wear {

namespace {

constexpr int kMsgAnd = 659;       // "和"
constexpr int kMsgWhose = 660;     // "%s的"
constexpr int kMsgItemName = 661;  // " %s "

constexpr int kPetEquipSlots = 5;
constexpr int kLastWeaponType = 6;  // types 0-6 are weapons
constexpr int kHeadOrnamentType = 55;

int field(int item, int f) {
    return ITEM_getInt(item, f);
}

// max(1, trunc(maximum x share)).
int mark(int item, double share) {
    // Truncation can reach 0 on small maxima, so the floor of 1 keeps a mark that durability can
    // fall to: a maximum of 5 gives 0.5 for a tenth, cut to 0 and raised to 1.
    const int m = static_cast<int>(field(item, ITEMSET_MAXDURABILITY) * share);
    return std::max(1, m);
}

bool crossed(int item, int markValue) {
    // ITEMSET_VAR2 holds the durability from before the last wear roll, stored by
    // BATTLE_wearEquipment. With a mark of 50, a fall from 51 to 50 counts, while the next one
    // from 50 to 49 does not, so one descent is told once.
    return field(item, ITEMSET_VAR2) > markValue && markValue >= field(item, ITEMSET_DURABILITY);
}

}  // namespace

int equipSlotCount(const Chara* chara) {
    return battle_fighter::isPlayer(chara) ? CHAR_EQUIPPLACENUM : kPetEquipSlots;
}

int slotItem(Chara* chara, int slot, const char* file, int line) {
    const int item = CHAR_getItemIndex(file, line, chara, slot);
    // An empty slot is tested first, so ITEM_CHECKINDEX sees only indexes that claim to be an
    // item.
    if (item == -1 || !ITEM_CHECKINDEX(file, line, item)) return -1;
    return item;
}

bool worn(int item) {
    // The mark starts at -1 until the parameter recalculation first rules on the item: only 1 is set.
    return item >= 0 && ITEM_itemArray[item].used && ITEM_itemArray[item].part.equipped > 0;
}

bool hasOtherFlag(int item, int bit) {
    return (field(item, ITEMSET_OTHERFLG) & bit) != 0;
}

bool leftOut(int item) {
    const bool lasting =
        hasOtherFlag(item, ITEM_OTHERFLG_IMMUTABLE_BIT) || hasOtherFlag(item, ITEM_OTHERFLG_UNBREAK_BIT);
    // Both values must be used up: an unbreakable item falling from 5 to 0 still has 5 in
    // ITEMSET_VAR2 and takes part. The next roll stores 0 there, and from then on it is left out
    // while its durability stays 0.
    return lasting && field(item, ITEMSET_VAR2) <= 0 && field(item, ITEMSET_DURABILITY) <= 0;
}

bool crossedHalf(int item) {
    return crossed(item, mark(item, 0.5));
}

bool crossedTenth(int item) {
    return crossed(item, mark(item, 0.1));
}

bool broken(int item) {
    return field(item, ITEMSET_DURABILITY) < 1;
}

bool handWeapon(int item) {
    // The slot is not looked at, so the caller must pass an item from a hand slot.
    return ITEM_isShield(item) == 0;
}

bool headOrnament(int item) {
    return field(item, ITEMSET_TYPE) == kHeadOrnamentType;
}

bool armour(int item) {
    const int type = field(item, ITEMSET_TYPE);
    // Custom weapon types can lie above 6, hence the second test. Type 55 also passes unless it is
    // a custom weapon type.
    return type > kLastWeaponType && ITEM_isCustomWeaponType(type) == 0;
}

bool onDuelFloor(Chara* chara) {
    const Chara* placed = chara;
    if (battle_fighter::isPet(chara) && CHAR_getInt(chara, CHAR_OBJINDEX) == -1) {
        Chara* owner = CHAR_getPetOwner(chara);
        // Without a valid owner the pet's own floor decides.
        if (battle_fighter::validChara(owner)) placed = owner;
    }
    return MAP_isDuelMap(CHAR_getInt(placed, CHAR_FLOOR)) != 0;
}

Chara* riderOf(Chara* chara) {
    if (!battle_fighter::isPet(chara)) return nullptr;
    Chara* rider = CHAR_getPtr<Chara>(chara, CHAR_PET_RIDER_PTR);
    return battle_fighter::validChara(rider) ? rider : nullptr;
}

void ItemList::add(int item) {
    char name[3 * 64];
    char text[512];
    if (count_ == 0) {
        char owner[3 * CHAR_STRING_LEN];
        UTIL_escapeField(CHAR_getChar(owner_, CHAR_NAME), owner, sizeof owner);
        // The owner's name is written only ahead of the first item; text_ copies the result at
        // once, so the buffer can serve again below.
        text_ += TRANSLATE_format(text, sizeof text, kMsgWhose, owner);
    } else {
        text_ += TRANSLATE_getText(kMsgAnd);
    }
    const char* display = ITEM_getDisplayName(item);
    UTIL_escapeField(display ? display : "", name, sizeof name);
    text_ += TRANSLATE_format(text, sizeof text, kMsgItemName, name);
    ++count_;
}

void ItemList::close(int message) {
    // Call this once per list, since neither text_ nor count_ is cleared afterwards.
    if (count_ == 0) return;
    text_ += TRANSLATE_getText(message);
    BATTLE_writeSpeechChatLine(text_.c_str());
}

}  // namespace battle_wear
