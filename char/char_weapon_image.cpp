// The image a character shows for the weapon in its hands: the weapon image table, one row per base
// image of a player, and the recomputation of the displayed image from the base image and the hands.

#include "char/char_weapon_image.h"

#include <cstdint>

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

// clang-format off
constexpr WeaponImageRow WeaponImageTable[] = {
    row(100002), row(100008), row(100014), row(100020), row(100027), row(100033), row(100039), row(100045),
    row(100052), row(100058), row(100064), row(100070), row(100077), row(100083), row(100089), row(100095),
    row(100102), row(100108), row(100114), row(100120), row(100127), row(100133), row(100139), row(100145),
    row(100152), row(100158), row(100164), row(100170), row(100252), row(100258), row(100264), row(100270),
    row(100277), row(100283), row(100289), row(100295), row(100302), row(100308), row(100314), row(100320),
    row(100327), row(100333), row(100339), row(100345), row(100352), row(100358), row(100364), row(100370),
    row(100377), row(100383), row(100389), row(100395), row(100402), row(100408), row(100414), row(100420),
    row(100427, 1), row(100452, 1), row(100477, 1), row(100502, 1), row(100527, 1), row(100552, 1),
    row(100577, 1, 100570), row(100602, 1), row(100627, 1), row(100652, 1), row(100677, 1, 100670), row(100702, 1),
    row(100727, 1), row(100752, 1), row(100802, 1),
    row(106002), row(106008), row(106014), row(106020), row(106027), row(106033), row(106039), row(106045),
    row(106252), row(106258), row(106264), row(106270), row(106277), row(106283), row(106289), row(106295),
    row(106052), row(106058), row(106064), row(106070), row(106077), row(106083), row(106089), row(106095),
    row(106102), row(106108), row(106114), row(106120), row(106127), row(106133), row(106139), row(106145),
    row(106152), row(106158), row(106164), row(106170), row(106302), row(106308), row(106314), row(106320),
    row(106327), row(106333), row(106339), row(106345), row(106352), row(106358), row(106364), row(106370),
    row(106377), row(106383), row(106389), row(106395), row(106402), row(106408), row(106414), row(106420),
    row(105002), row(105008), row(105014), row(105020), row(105027), row(105033), row(105039), row(105045),
    row(105052), row(105058), row(105064), row(105070), row(105077), row(105083), row(105089), row(105095),
    row(105102), row(105108), row(105114), row(105120), row(105127), row(105133), row(105139), row(105145),
    row(105152), row(105158), row(105164), row(105170), row(105252), row(105258), row(105264), row(105270),
    row(105277), row(105283), row(105289), row(105295), row(105302), row(105308), row(105314), row(105320),
    row(105327), row(105333), row(105339), row(105345), row(105352), row(105358), row(105364), row(105370),
    row(105377), row(105383), row(105389), row(105395), row(105402), row(105408), row(105414), row(105420),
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
constexpr int kWeaponImageRows = sizeof WeaponImageTable / sizeof WeaponImageTable[0];
static_assert(kWeaponImageRows == 231);
static_assert(WeaponImageTable[0].base == 100002 && WeaponImageTable[0].byClass[0] == 100003 &&
              WeaponImageTable[0].byClass[1] == 100000 && WeaponImageTable[0].byClass[2] == 100005 &&
              WeaponImageTable[0].byClass[3] == 100004 && WeaponImageTable[0].byClass[4] == 100001);
static_assert(WeaponImageTable[1].base == 100008 && WeaponImageTable[1].byClass[1] == 100006);
static_assert(WeaponImageTable[222].base == 104516 && WeaponImageTable[222].byClass[4] == 104515 &&
              WeaponImageTable[222].notCreatable == 1);
static_assert(WeaponImageTable[230].base == 120144 && WeaponImageTable[230].byClass[3] == 120146);
static_assert(WeaponImageTable[62].base == 100577 && WeaponImageTable[62].byClass[2] == 100570);
static_assert(WeaponImageTable[66].base == 100677 && WeaponImageTable[66].byClass[2] == 100670);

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
    for (const WeaponImageRow& r : WeaponImageTable)
        if (r.base == baseImage) return r.byClass[weaponClass];
    return -1;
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
