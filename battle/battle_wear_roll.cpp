// The wear roll of a hit: every worn item of the hit character (and of a ridden pet's rider) loses
// durability by the chances of the wear table, the script hears of each change, and the wears it
// marks are told in the battle's chat.

#include <algorithm>
#include <array>
#include <cstdint>

#include "battle/battle_attack.h"
#include "battle/battle_fighter.h"
#include "battle/battle_math.h"
#include "battle/battle_wear.h"
#include "battle/battle_wear_items.h"
#include "char/char_base.h"
#include "core/log.h"
#include "core/random.h"
#include "core/server.h"
#include "item/item.h"
#include "lua/npc_lua.h"

namespace {

constexpr std::array<int, DURABILITY_WEAR_ENTRIES> kStartTable = {1, 50, 100, 10, 10000, -2, 20000, -1};

}  // namespace

std::array<int, DURABILITY_WEAR_ENTRIES> DurabilityWearTable = kStartTable;

namespace {

using battle_fighter::isPet;
using battle_fighter::isPlayer;
using battle_fighter::validChara;

constexpr int kMsgMortalBlow = 742;  // "受到致死的打击！|"
constexpr int kRollTop = 99999;      // chances are drawn in 1/100,000

// Kinds of a durability change handed to the script.
enum WearKind : int { kWearLight = 0, kWearSuper = 1, kWearHard = 2 };

struct WearRoll {
    int kind = kWearLight;
    const char* label = nullptr;  // the BREAK log's label of a heavy wear
    int after = 0;                // before clamping at 0
};

int entry(int e) {
    return DurabilityWearTable[e];
}

// max(1, trunc(percent x 0.01 x base)), the product in double precision.
int heavyLoss(int percent, int base) {
    return std::max(1, battle_math::toInt(percent * 0.01 * base));
}

WearRoll rollWear(int r, int before, int maximum) {
    // The thresholds add up in 64 bits so a table a game master filled with large chances cannot
    // wrap around.
    const int64_t superTop = entry(DURABILITY_WEAR_SUPER_CHANCE);
    const int64_t hardTop = superTop + entry(DURABILITY_WEAR_HARD_CHANCE);
    const int64_t lightATop = hardTop + entry(DURABILITY_WEAR_LIGHT_CHANCE_A);
    const int64_t lightBTop = lightATop + entry(DURABILITY_WEAR_LIGHT_CHANCE_B);
    WearRoll w;
    if (r < superTop) {
        w.kind = kWearSuper;
        w.label = "SUPER";
        w.after =
            battle_math::toInt(int64_t{before} - heavyLoss(entry(DURABILITY_WEAR_SUPER_PERCENT), before));
    } else if (r < hardTop) {
        w.kind = kWearHard;
        w.label = "HARD";
        w.after =
            battle_math::toInt(int64_t{before} - heavyLoss(entry(DURABILITY_WEAR_HARD_PERCENT), maximum));
    } else if (r < lightATop) {
        w.after = battle_math::toInt(int64_t{before} + entry(DURABILITY_WEAR_LIGHT_DELTA_A));
    } else if (r < lightBTop) {
        w.after = battle_math::toInt(int64_t{before} + entry(DURABILITY_WEAR_LIGHT_DELTA_B));
    } else {
        w.after = before;
    }
    return w;
}

void logHeavyWear(Chara* chara, int item, int before, const WearRoll& w) {
    const char* trueName = ITEM_getTrueName(item);
    LOG_write(LOG_BREAK, "%s:%s\t%s:%d->%d=%s,(%d:%d)", CHAR_getChar(chara, CHAR_CDKEY),
              CHAR_getChar(chara, CHAR_NAME), trueName ? trueName : "", before, w.after, w.label,
              NowTm.tm_hour, NowTm.tm_min);
}

int durabilityEvent(int item, int before, int after, int kind) {
    const int delta = battle_math::toInt(int64_t{after} - before);
    return NPC_Lua_CallEvent5(Script_Lua, LuaEvent::ItemDurabilityChangedEvent, &kind, item, before, after,
                              delta, kind);
}

}  // namespace

void BATTLE_resetDurabilityWearTable() {
    DurabilityWearTable = kStartTable;
}

void BATTLE_wearEquipment(Chara* chara) {
    if (!validChara(chara)) return;
    battle_wear::ItemList told(chara);
    const int slots = battle_wear::equipSlotCount(chara);
    for (int slot = 0; slot < slots; ++slot) {
        const int item = battle_wear::slotItem(chara, slot);
        if (!battle_wear::worn(item) || battle_wear::hasOtherFlag(item, ITEM_OTHERFLG_IMMUTABLE_BIT))
            continue;
        const int r = UTIL_random(0, kRollTop);
        const int before = ITEM_getInt(item, ITEMSET_DURABILITY);
        const int maximum = ITEM_getInt(item, ITEMSET_MAXDURABILITY);
        ITEM_setInt(item, ITEMSET_VAR2, before);
        const WearRoll w = rollWear(r, before, maximum);
        if (w.label) logHeavyWear(chara, item, before, w);
        const int after = std::max(0, w.after);
        ITEM_setInt(item, ITEMSET_DURABILITY, after);
        if (durabilityEvent(item, before, after, w.kind) != 1) continue;
        told.add(item);
    }
    told.close(kMsgMortalBlow);
}

void BATTLE_wearEquipmentOf(Chara* chara) {
    if (!validChara(chara) || battle_wear::onDuelFloor(chara)) return;
    if (isPlayer(chara)) {
        BATTLE_wearEquipment(chara);
    } else if (isPet(chara)) {
        BATTLE_wearEquipment(chara);
        if (Chara* rider = battle_wear::riderOf(chara)) BATTLE_wearEquipment(rider);
    }
}
