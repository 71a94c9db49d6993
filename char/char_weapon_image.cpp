// The image a character shows for the weapon in its hands: the weapon image table, one row per base
// image of a player, and the recomputation of the displayed image from the base image and the hands.

#include "char/char_weapon_image.h"

#include <array>
#include <cstdint>
#include <iterator>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_recalc.h"
#include "ext/item_ext.h"
#include "item/item.h"
#include "item/item_fields.h"

namespace {

// Weapon classes with an image of their own: sword, axe, spear, staff, bow (the item types 0-4).
constexpr int kImageClasses = 5;
constexpr int kShieldType = 7;
// Custom types name their class by the lowest of flag bits 0-6.
constexpr int kCustomClassBits = 7;

struct WeaponImageRow {
    int32_t base;
    int32_t byClass[kImageClasses];
    int32_t notCreatable;  // kept with the row, not read here
};

// Each row's six image numbers run from base - 2 to base + 3: the base, then its sword, axe, spear,
// staff and bow looks. Two rows draw their spear look from further down the image list.
constexpr WeaponImageRow row(int32_t base, int32_t notCreatable = 0, int32_t spear = 0) {
    return {base, {base + 1, base - 2, spear ? spear : base + 3, base + 2, base - 1}, notCreatable};
}

// The three player bodies whose base images start at 100000, 105000 and 106000 have the same 56 base
// images above that start: two runs of seven groups of four, the images of a group 6 apart and the
// groups 25 apart, the second run starting ten groups above the first.
constexpr int kBodyStarts[] = {100000, 105000, 106000};
constexpr int kBodyRows = 56;
constexpr int kBodyRunGroups = 7;
constexpr int kBodySecondRunSkip = 3;  // groups left out between the two runs
constexpr int bodyOffset(int i) {
    const int group = i / 4;
    return 25 * (group < kBodyRunGroups ? group : group + kBodySecondRunSkip) + 2 + 6 * (i % 4);
}

// The rows outside the bodies' shared images.
// clang-format off
constexpr WeaponImageRow kOtherRows[] = {
    row(100427, 1), row(100452, 1), row(100477, 1), row(100502, 1), row(100527, 1), row(100552, 1),
    row(100577, 1, 100570), row(100602, 1), row(100627, 1), row(100652, 1), row(100677, 1, 100670), row(100702, 1),
    row(100727, 1), row(100752, 1), row(100802, 1),
    row(106427, 1), row(106452, 1), row(106477, 1), row(106502, 1), row(106677, 1), row(106702, 1),
    row(106727, 1), row(106752, 1),
    row(110352), row(110358), row(110364), row(110370),
    row(105502), row(105508), row(105514), row(105520), row(105527), row(105533), row(105539), row(105545),
    row(104402), row(104408), row(104414), row(104420), row(104426, 1), row(104432), row(104438), row(104444),
    row(104450), row(104456, 1), row(104462), row(104468), row(104474), row(104480), row(104486, 1),
    row(104492), row(104498), row(104504), row(104510), row(104516, 1),
    row(120102), row(120108), row(120114), row(120120), row(120126), row(120132), row(120138), row(120144),
};
// clang-format on

constexpr int kWeaponImageRows = std::size(kBodyStarts) * kBodyRows + std::size(kOtherRows);

constexpr std::array<WeaponImageRow, kWeaponImageRows> weaponImageTable() {
    std::array<WeaponImageRow, kWeaponImageRows> table{};
    int n = 0;
    for (int start : kBodyStarts)
        for (int i = 0; i < kBodyRows; ++i) table[n++] = row(start + bodyOffset(i));
    for (const WeaponImageRow& r : kOtherRows) table[n++] = r;
    return table;
}
constexpr std::array<WeaponImageRow, kWeaponImageRows> WeaponImageTable = weaponImageTable();

// The row of `baseImage`, or none.
constexpr const WeaponImageRow* rowOf(int baseImage) {
    for (const WeaponImageRow& r : WeaponImageTable)
        if (r.base == baseImage) return &r;
    return nullptr;
}

constexpr bool hasRow(int baseImage) {
    return rowOf(baseImage) != nullptr;
}

// Each base image has one row.
constexpr bool basesUnique() {
    for (int i = 0; i < kWeaponImageRows; ++i)
        for (int j = i + 1; j < kWeaponImageRows; ++j)
            if (WeaponImageTable[i].base == WeaponImageTable[j].base) return false;
    return true;
}

static_assert(kWeaponImageRows == 231);
static_assert(basesUnique());
static_assert(rowOf(100002)->byClass[0] == 100003 && rowOf(100002)->byClass[1] == 100000 &&
              rowOf(100002)->byClass[2] == 100005 && rowOf(100002)->byClass[3] == 100004 &&
              rowOf(100002)->byClass[4] == 100001);
static_assert(rowOf(100008)->byClass[1] == 100006);
static_assert(hasRow(100170) && hasRow(100252) && hasRow(100420) && !hasRow(100177) && !hasRow(100245));
static_assert(hasRow(105420) && hasRow(106252) && hasRow(106420) && !hasRow(106426));
static_assert(rowOf(104516)->byClass[4] == 104515 && rowOf(104516)->notCreatable == 1);
static_assert(rowOf(120144)->byClass[3] == 120146);
static_assert(rowOf(100577)->byClass[2] == 100570);
static_assert(rowOf(100677)->byClass[2] == 100670);

// What one hand says about the weapon class.
enum class HandLook {
    None,    // nothing, a shield or a custom type that is no weapon: ask the other hand
    Class,   // a class (a built-in type, or an unregistered custom type kept as it is)
    Custom,  // a registered custom weapon type: the class comes from its flags
};

struct Hand {
    HandLook look = HandLook::None;
    int type = -1;
    int item = -1;
};

// The live item of a hand slot, -1 for none; an index outside the item table is reported by the
// accessor and counts as none.
int handItem(Chara* chara, int slot) {
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, chara, slot);
    if (item == -1 || !ITEM_CHECKINDEX(__FILE__, __LINE__, item)) return -1;
    return item;
}

// The left hand: anything but a shield, a registered custom type that is no weapon, gives the class.
Hand readLeft(int item) {
    if (item < 0) return {};
    const int type = ITEM_getInt(item, ITEMSET_TYPE);
    if (type == kShieldType) return {};
    if (type >= ITEM_CUSTOMTYPE_FIRST && ITEM_isCustomItemType(type)) {
        if (!ITEM_isCustomWeaponType(type)) return {};
        return {HandLook::Custom, type, item};
    }
    return {HandLook::Class, type, item};
}

// The right hand: the last word. A shield or a registered non-weapon custom type gives no class at
// all; every custom type goes to its flags (an unregistered one then gives none).
Hand readRight(int item) {
    if (item < 0) return {};
    const int type = ITEM_getInt(item, ITEMSET_TYPE);
    if (type == kShieldType) return {HandLook::Class, -1, item};
    if (type >= ITEM_CUSTOMTYPE_FIRST) {
        if (ITEM_isCustomItemType(type) && !ITEM_isCustomWeaponType(type)) return {HandLook::Class, -1, item};
        return {HandLook::Custom, type, item};
    }
    return {HandLook::Class, type, item};
}

// The class of a custom type by its lowest flag bit 0-6; -1 for an unregistered type or no bit.
int customClass(int type) {
    const ItemCustomType* custom = ITEM_getCustomType(type);
    if (!custom || type < ITEM_CUSTOMTYPE_FIRST) return -1;
    for (int bit = 0; bit < kCustomClassBits; ++bit)
        if (custom->flags & (1 << bit)) return bit;
    return -1;
}

// The image the form starts from: the base form, a linked character's in battle, or the rebirth base.
int baseImageOf(Chara* chara) {
    int image = CHAR_getInt(chara, CHAR_BASEBASEIMAGENUMBER);
    if (CHAR_getInt(chara, CHAR_WHICHTYPE) == CHAR_TYPEPLAYER &&
        CHAR_getInt(chara, CHAR_BATTLEMODE) != BATTLE_CHARMODE_NONE) {
        const CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
        if (ext && ext->linkedChara && CHAR_CheckCharPointer(ext->linkedChara))
            image = CHAR_getInt(ext->linkedChara, CHAR_BASEBASEIMAGENUMBER);
    }
    if (CHAR_getInt(chara, CHAR_REBIRTHVIEW) != 0) image = CHAR_getInt(chara, CHAR_REBIRTHBASEIMAGE);
    return image;
}

}  // namespace

int CHAR_weaponImageOf(int baseImage, int weaponClass) {
    if (weaponClass < 0 || weaponClass >= kImageClasses) return -1;
    const WeaponImageRow* r = rowOf(baseImage);
    return r ? r->byClass[weaponClass] : -1;
}

int CHAR_getWeaponClass(Chara* chara) {
    if (!CHAR_CheckCharPointer(chara)) return 0;
    Hand hand = readLeft(handItem(chara, CHAR_ITEMSLOT_LEFTHAND));
    if (hand.look == HandLook::None) hand = readRight(handItem(chara, CHAR_ITEMSLOT_RIGHTHAND));
    int weaponClass = hand.look == HandLook::None ? -1 : hand.type;
    if (hand.look == HandLook::Custom) weaponClass = customClass(hand.type);

    int image = baseImageOf(chara);
    // The look needs the class-giving item to be worn, not merely lying in the hand slot.
    const bool worn = hand.item < 0 || ITEM_itemArray[hand.item].part.equipped != 0;
    if (worn) {
        const int look = CHAR_weaponImageOf(image, weaponClass);
        if (look != -1) image = look;
    }

    const int before = CHAR_getInt(chara, CHAR_BASEIMAGENUMBER);
    CHAR_setInt(chara, CHAR_BASEIMAGENUMBER, image);
    return before != image ? 1 : 0;
}
