// A material's changes applied to an item's fields, as merging and setting a jewel do them.

#include "skill/tech_merge.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "char/char_base.h"
#include "core/random.h"
#include "core/yaml_tables.h"
#include "item/item.h"
#include "item/item_custom.h"
#include "item/item_place.h"
#include "item/item_recipe.h"
#include "item/item_services.h"
#include "skill/skill_services.h"

namespace {

constexpr int kRebirthKind = 1;
constexpr int kRebirthRateColumn = 6;
// Item types by what their material column is.
constexpr int kWeaponTypeLast = 6;
constexpr int kArmourTypeFirst = 7;
constexpr int kArmourTypeLast = 14;
constexpr int kAccessoryTypeFirst = 15;
constexpr int kAccessoryTypeLast = 21;
constexpr int kPetEquipTypeFirst = 56;
constexpr int kPetEquipTypeLast = 61;
constexpr int kArmourPlaceLast = 4;
constexpr int kAccessoryPlaceFirst = 5;
constexpr int kAccessoryPlaceLast = 6;

int32_t clampInt(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The additive's material column for the item's type, -1 when the type takes no material.
int materialColumn(int type) {
    if (type >= kPetEquipTypeFirst && type <= kPetEquipTypeLast) return -1;
    if ((type >= 0 && type <= kWeaponTypeLast) || ITEM_isCustomWeaponType(type))
        return ITEMSET_MATERIAL_WEAPON;
    if (type >= kArmourTypeFirst && type <= kArmourTypeLast) return ITEMSET_MATERIAL_ARMOUR;
    if (type >= kAccessoryTypeFirst && type <= kAccessoryTypeLast) return ITEMSET_MATERIAL_ACCESSORY;
    const int place = ITEM_getEquipPlaceByType(type);
    if (place >= 0 && place <= kArmourPlaceLast) return ITEMSET_MATERIAL_ARMOUR;
    if (place >= kAccessoryPlaceFirst && place <= kAccessoryPlaceLast) return ITEMSET_MATERIAL_ACCESSORY;
    return -1;
}

// The material id the additive brings to the item: the extra-material table first, then the
// additive's own column for the item's type; -1 for none.
int materialIdOf(int itemIndex, int additiveIndex) {
    const int type = ITEM_getInt(itemIndex, ITEMSET_TYPE);
    const int listed = ITEMMATERIAL_find(ITEM_getInt(additiveIndex, ITEMSET_ID), type);
    if (listed >= 0) return listed;
    const int column = materialColumn(type);
    if (column < 0) return -1;
    const int id = ITEM_getInt(additiveIndex, column);
    return id < 0 ? -1 : id;
}

// A draw between the two bounds in either order; equal bounds are that value.
int drawBetween(int a, int b) {
    return a == b ? a : UTIL_random(a, b);
}

}  // namespace

void TECH_applyMergeMaterial(Chara* chara, int itemIndex, int additiveIndex, int rebirthScaled) {
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, itemIndex) ||
        !ITEM_CHECKINDEX(__FILE__, __LINE__, additiveIndex))
        return;
    const ItemMaterial* material =
        ITEM_getMaterial(ITEM_getMaterialIndex(materialIdOf(itemIndex, additiveIndex)));
    if (!material) return;
    const bool scaled =
        rebirthScaled != 0 && CHAR_CheckCharPointer(chara) && chara->data[CHAR_REBIRTHSKILL] != 0;
    for (int k = 0; k < ITEM_MATERIAL_CHANGENUM; ++k) {
        const ItemMaterialChange& change = material->change[k];
        int64_t v = drawBetween(change.min, change.max);
        // Each change draws its own rebirth rate within the rate's spread.
        if (scaled)
            v = v * SKILL_getRebirthValue(kRebirthKind, chara->data[CHAR_REBIRTHLEVEL], kRebirthRateColumn) /
                100;
        const int field = ITEM_materialChangeField[k];
        const int64_t value = ITEM_getInt(itemIndex, field);
        const int64_t changed = change.mode != 0
                                    ? value + v
                                    : static_cast<int64_t>((v + 100) * 0.01 * static_cast<double>(value));
        ITEM_setInt(itemIndex, field, clampInt(changed));
    }
    ITEM_setInt(itemIndex, ITEMSET_DURABILITY, ITEM_getInt(itemIndex, ITEMSET_MAXDURABILITY));
}
