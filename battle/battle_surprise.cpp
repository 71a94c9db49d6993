// The surprise roll at the start of a battle: the players' luck, the level gap between the sides and
// the surprise equipment of the battle's creator choose a band of fixed rates, and one draw decides
// whether the enemies, the players or nobody lose their first turn.

#include <cstdint>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "item/item.h"

namespace {

constexpr int kNoSurprise = 0;
constexpr int kSide1Surprised = 1;
constexpr int kSide0Surprised = 2;

// Surprise equipment: the special effect number of an item that sharpens its wearer's watch.
constexpr int kSurpriseEffect = 4;
// An average luck of exactly this keeps the players from being surprised.
constexpr int kSteadyLuck = 5;

struct SurpriseBand {
    int threshold;  // the first band whose threshold is at or below the score
    int side1Rate;  // percent: the enemies are surprised
    int side0Rate;  // percent: the players are surprised
};
constexpr SurpriseBand kBands[] = {
    {90, 55, 1},  {80, 45, 1},  {70, 35, 1},  {60, 30, 1},  {50, 25, 1},  {40, 20, 1},
    {30, 15, 1},  {20, 12, 3},  {10, 10, 5},  {1, 8, 7},    {0, 6, 10},   {-1, 6, 15},
    {-10, 6, 20}, {-20, 6, 25}, {-30, 6, 30}, {-40, 6, 40}, {-50, 6, 50}, {-60, 6, 60},
};

// Count, luck sum and level sum of the valid characters of one side.
struct SideSums {
    int64_t count = 0;
    int64_t luck = 0;
    int64_t level = 0;
};
SideSums sumSide(const BattleSide& side) {
    SideSums s;
    for (const BattleEntry& e : side.entry) {
        const Chara* c = BATTLE_getEntryChara(&e);
        if (!c || !CHAR_CheckCharPointer(c)) continue;
        ++s.count;
        s.luck += c->data[CHAR_CURRENTLUCK];
        s.level += c->data[CHAR_LV];
    }
    return s;
}
// An integer average; an empty side averages 0.
int64_t average(int64_t sum, int64_t count) {
    return count > 0 ? sum / count : 0;
}

// The bonus of the creator's worn surprise equipment, in equipment slot order.
int64_t equipmentBonus(Chara* creator) {
    const int mode = GameRules.surprisalratemode < 0   ? 0
                     : GameRules.surprisalratemode > 1 ? 1
                                                       : GameRules.surprisalratemode;
    int64_t bonus = 0;
    for (int slot = 0; slot < CHAR_EQUIPPLACENUM; ++slot) {
        // The slot as it stands, so that any index outside the table but -1 (empty) is reported.
        const int item = CHAR_itemIndexes(creator)[slot];
        if (item == -1 || !ITEM_CHECKINDEX(__FILE__, __LINE__, item)) continue;
        // Only an item marked worn counts: a new item waits at -1 until its parameters are worked out.
        if (ITEM_itemArray[item].part.equipped != 1 || ITEM_getInt(item, ITEMSET_DURABILITY) <= 0 ||
            ITEM_getInt(item, ITEMSET_SPECIALEFFECT) != kSurpriseEffect)
            continue;
        int64_t g = UTIL_random(ITEM_getInt(item, ITEMSET_SPECIALEFFECTVALUE),
                                ITEM_getInt(item, ITEMSET_SPECIALEFFECTVALUE2));
        if (mode == 1) {
            // Each further item covers part of what the ones before left open.
            g = g < 0 ? 0 : g > 100 ? 100 : g;
            bonus = 100 - (100 - g) * (100 - bonus) / 100;
        } else {
            bonus += g;
        }
    }
    return bonus;
}

}  // namespace

int BATTLE_calcSurprise(int battle) {
    if (!BattleArray || battle < 0 || battle >= BattleNum) return kNoSurprise;
    BattleRecord& rec = BattleArray[battle];
    if (rec.type == BATTLE_TYPE_P_vs_P || (rec.flags & BATTLE_FLG_SPECIAL)) return kNoSurprise;
    Chara* creator = rec.creator;
    if (!creator || !CHAR_CheckCharPointer(creator)) return kNoSurprise;

    const SideSums players = sumSide(rec.side[0]);
    const SideSums enemies = sumSide(rec.side[1]);
    const int64_t avgLuck = average(players.luck, players.count);
    const int64_t avgLevel0 = average(players.level, players.count);
    const int64_t avgLevel1 = average(enemies.level, enemies.count);
    const int64_t bonus = equipmentBonus(creator);

    const float raw = static_cast<float>(avgLuck) * 5.0f + static_cast<float>(bonus) +
                      static_cast<float>(avgLevel0 - avgLevel1) * 0.5f;
    // Far outside every band either way; held there so the truncation stays defined.
    const float held = raw > 1.0e6f ? 1.0e6f : raw < -1.0e6f ? -1.0e6f : raw;
    const int score = static_cast<int>(held);

    for (const SurpriseBand& band : kBands) {
        if (band.threshold > score) continue;
        const int r = UTIL_random(0, 99);
        if (r < band.side1Rate) return kSide1Surprised;
        if (r < band.side1Rate + band.side0Rate && avgLuck != kSteadyLuck) return kSide0Surprised;
        return kNoSurprise;
    }
    return kNoSurprise;
}
