#pragma once
// Item types above 61 that scripts register (name, image, equipment place, weapon-class flags) and
// the equipment level a job needs for such a type: the item code asks here wherever a type is not
// one of the built-in ones.

#include <cstdint>
#include <string>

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
// The registered entry of a type, or null.
const ItemCustomType* ITEM_getCustomType(int type);
