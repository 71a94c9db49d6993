// Least forms of the custom item types until scripts can register them: no type is registered.

#include "item/item_custom.h"

int ITEM_isCustomItemType(int) {  // PENDING(ext): custom types come with Item.CreateNewItemType
    return 0;
}
int ITEM_isCustomWeaponType(int) {  // PENDING(ext): custom types come with Item.CreateNewItemType
    return 0;
}
int ITEM_checkCustomTypeFlag(int, int) {  // PENDING(ext): custom types come with Item.CreateNewItemType
    return 0;
}
int ITEM_getCustomTypeEquipLevel(int, int) {  // PENDING(ext): Item.SetItemTypeEquipLevelForJob
    return -1;
}
// PENDING(ext): custom types come with Item.CreateNewItemType
const ItemCustomType* ITEM_getCustomType(int) {  // PENDING(ext)
    return nullptr;
}
