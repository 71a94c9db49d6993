#pragma once
// The item types scripts add above the built-in ones (name, image, equipment place, weapon-class flags)
// and the equipment level a job needs for such a type; both registries last the whole run.

#include <cstdint>
#include <string>

// Built-in item types are 0-61; the registry answers only for types above.
constexpr int ITEM_CUSTOMTYPE_FIRST = 62;
// Flag bits 0-7: the weapon classes.
constexpr int32_t ITEM_CUSTOMTYPE_WEAPONMASK = 0xff;

struct ItemCustomType {
    int32_t type;
    std::string name;
    int32_t image;  // -1: the item's own image
    int32_t place;  // equipment place 0-7, -1 none (a registered 3 is kept as 2)
    int32_t flags;  // bits 0-7: weapon classes; further bits for the battle code
};

// 1 when type > 61 and registered.
int ITEM_isCustomItemType(int type);
// 1 when the type is registered and any of its flag bits 0-7 is set.
int ITEM_isCustomWeaponType(int type);
// 1 when the type is registered and its flag word shares a bit with mask.
int ITEM_checkCustomTypeFlag(int type, int mask);
// The level stored for (job row, type), -1 when none.
int ITEM_getCustomTypeEquipLevel(int jobRow, int type);
// The registered entry of a type, or null (any type number, the built-in ones included).
const ItemCustomType* ITEM_getCustomType(int type);

// Inserts the type or replaces its entry; a place of 3 (the other hand) is kept as 2.
void ITEM_setCustomType(int type, const char* name, int image, int place, int flags);
// Stores the level a job row needs for a type.
void ITEM_setCustomTypeEquipLevel(int jobRow, int type, int level);
