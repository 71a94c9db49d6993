#pragma once
// Values the turn computes for each action: the action-order value and its comparator, the rate
// options of a technique, a random portion of an amount, the split of a ridden pet's pools with its
// rider, the side levels (battle/battle_services.h) and the guild-monster gauges.

#include <cstdint>

struct Chara;

// The front of an element of the turn's action list: the comparator reads only `order`.
struct BattleActionOrderHead {
    Chara* chara;
    int32_t turnValue;
    int32_t order;
};

// Action-order value of the character's first (second 0) or second (second 1) command in the
// turn's speed mode (5: 0-500 at random; below 2: by agility, luck and health; else 501-1000).
int BATTLE_calcActionOrder(Chara* chara, int second, int mode);
// The name the turn knows it by.
inline int BATTLE_calcActionSpeed(Chara* chara, int second, int mode) {
    return BATTLE_calcActionOrder(chara, second, mode);
}
// For sorting elements that begin with a BattleActionOrderHead: b's value minus a's, so the highest
// value comes first.
int BATTLE_compareActionOrder(const void* a, const void* b);
// Applies the rate options of the character's current technique to its parameter slots and
// answers its hit count, at most 40 (1 for an item command or no technique; the options' own
// numbers may give less than 1).
int BATTLE_applyTechRateOptions(Chara* chara);
// A random portion of `value` by the character's kind (players without a battle pet get more).
int BATTLE_randomPortion(Chara* chara, int value);
// After a change of a ridden pet's HP (FP) pool: divide the change between the pet's own share and
// its rider. Nothing for a pet without a valid rider or another kind.
void BATTLE_syncRideHp(Chara* pet);
void BATTLE_syncRideFp(Chara* pet);
// Fills the guild-monster column `column` of side `side` from the player's guild.
void BATTLE_updateGuildMonsterGauge(Chara* chara, int battle, int side, int column);
// The name the turn knows it by.
inline void BATTLE_setGuildCallRates(Chara* chara, int battle, int side, int column) {
    BATTLE_updateGuildMonsterGauge(chara, battle, side, column);
}
