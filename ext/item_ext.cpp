// The registries of the script-made item types and of the job levels they need.

#include "ext/item_ext.h"

#include <unordered_map>

namespace {

// A place of 3 names the other hand: both hands are one place.
constexpr int kPlaceRightHand = 3;
constexpr int kPlaceLeftHand = 2;

std::unordered_map<int32_t, ItemCustomType>& ITEM_customTypeMap() {
    static std::unordered_map<int32_t, ItemCustomType> map;
    return map;
}

std::unordered_map<int64_t, int32_t>& ITEM_customEquipLevelMap() {
    static std::unordered_map<int64_t, int32_t> map;
    return map;
}

// The job row in the high 32 bits, the type sign-extended in the low ones.
int64_t equipLevelKey(int jobRow, int type) {
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(jobRow)) << 32) +
           static_cast<int64_t>(type);
}

}  // namespace

const ItemCustomType* ITEM_getCustomType(int type) {
    const auto& map = ITEM_customTypeMap();
    const auto it = map.find(type);
    return it == map.end() ? nullptr : &it->second;
}

int ITEM_isCustomItemType(int type) {
    return type >= ITEM_CUSTOMTYPE_FIRST && ITEM_getCustomType(type) ? 1 : 0;
}

int ITEM_checkCustomTypeFlag(int type, int mask) {
    const ItemCustomType* custom = ITEM_getCustomType(type);
    return custom && (custom->flags & mask) != 0 ? 1 : 0;
}

int ITEM_isCustomWeaponType(int type) {
    return ITEM_checkCustomTypeFlag(type, ITEM_CUSTOMTYPE_WEAPONMASK);
}

int ITEM_getCustomTypeEquipLevel(int jobRow, int type) {
    const auto& map = ITEM_customEquipLevelMap();
    const auto it = map.find(equipLevelKey(jobRow, type));
    return it == map.end() ? -1 : it->second;
}

void ITEM_setCustomType(int type, const char* name, int image, int place, int flags) {
    ItemCustomType entry{type, name ? name : "", image, place == kPlaceRightHand ? kPlaceLeftHand : place,
                         flags};
    ITEM_customTypeMap()[type] = std::move(entry);
}

void ITEM_setCustomTypeEquipLevel(int jobRow, int type, int level) {
    ITEM_customEquipLevelMap()[equipLevelKey(jobRow, type)] = level;
}
