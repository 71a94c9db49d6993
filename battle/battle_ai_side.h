#pragma once
// What the enemy AI's routines share when they look at one side of a battle: which side is the
// opponents', and whether a position's fighter is held, standing or living.

#include "battle/battle_fighter.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "core/random.h"

namespace battle_ai {

// The record of a battle index inside the table, or null; the AI reads records not in use as they are.
inline BattleRecord* record(int battle) {
    return battle >= 0 && battle < BattleNum && BattleArray ? &BattleArray[battle] : nullptr;
}
// The side the AI last treated as the opponents' and the other one; a stray value counts as side 0.
inline int targetSide(const BattleRecord& r) {
    return r.actingSide == 1 ? 1 : 0;
}
inline int ownSide(const BattleRecord& r) {
    return 1 - targetSide(r);
}
// A position holds a character record in use.
inline Chara* heldChara(const BattleEntry& e) {
    Chara* c = BATTLE_getEntryChara(&e);
    return battle_fighter::validChara(c) ? c : nullptr;
}
// Held and not fallen in this battle.
inline Chara* standingChara(const BattleEntry& e) {
    Chara* c = heldChara(e);
    return c && !battle_fighter::knockedOut(c) ? c : nullptr;
}
// Standing with HP above 0.
inline Chara* livingChara(const BattleEntry& e) {
    Chara* c = standingChara(e);
    return c && CHAR_getInt(c, CHAR_HP) > 0 ? c : nullptr;
}
// The entry number the position answers to: its side x 10 + its position number.
inline int entryNumber(const BattleEntry& e) {
    return e.data[BATTLE_ENTRY_SIDE] * 10 + e.data[BATTLE_ENTRY_BID];
}
// `percent` of `max` in single precision, as the HP and FP shares are compared.
inline float shareOf(int max, int percent) {
    return static_cast<float>(max) * (static_cast<float>(percent) * 0.01f);
}

// Entry numbers of the matching fighters of one side, in position order.
struct Candidates {
    int entry[BATTLE_ENTRY_MAX];
    int count = 0;
    void add(const BattleEntry& e) { entry[count++] = entryNumber(e); }
    // Their number, or -1 when there are none.
    int number() const { return count > 0 ? count : -1; }
    // One of them drawn uniformly, or -1 when there are none.
    int pickOne() const { return count > 0 ? entry[UTIL_random(0, count - 1)] : -1; }
};

// The living fighters of a side for which test(character, position) holds.
template <class Test>
Candidates gatherLiving(const BattleSide& side, Test test) {
    Candidates out;
    for (const BattleEntry& e : side.entry)
        if (Chara* c = livingChara(e); c && test(c, e)) out.add(e);
    return out;
}

}  // namespace battle_ai
