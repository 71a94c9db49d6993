// Hit, dodge and critical rolls of physical hits, the body-guard choice, the rebirth rate table, the
// barrier flags and the equipment effects.

#include "battle/battle_roll.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "battle/battle_action.h"
#include "battle/battle_damage.h"
#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_math.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "battle/battle_target.h"
#include "battle/battle_turn_values.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "item/item.h"
#include "item/item_custom.h"
#include "item/item_fields.h"
#include "lua/lua_battle_events.h"
#include "lua/lua_item_events.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

float BATTLE_actionDamageUpRate = 1.0f;
int BATTLE_lastHitResult = 0;
float BATTLE_lastDodgeRate = 100.0f;
int BATTLE_actionHits[BATTLE_ACTIONHITS_NUM] = {};

namespace {

constexpr int kSpellCritRateHalf = 50;  // the spell critical rate that halves the chance by a shift

// Dodge percent by the ratio of the defender's agility to the attacker's (x 10, from 10 to 28).
constexpr double kDodgeTable[19] = {1,  5,    10, 15,   20, 25,   30, 35,   40, 45,
                                    50, 52.5, 55, 57.5, 60, 62.5, 65, 67.5, 70};
constexpr int kDodgeRatioLow = 10;
constexpr int kDodgeRatioHigh = 28;
constexpr int kDodgeRateCap = 7000;        // 1/10,000 when the summed avoid passes 70
constexpr int kEquipEffectTechnique = 13;  // special effect of items that grant an effect bit
constexpr int kEquipSlotCount = 8;
constexpr int kBattleRebirthColumnDealt = 2;  // rebirth rate column: damage dealt
constexpr int kBattleRebirthColumnTaken = 6;  // damage taken
constexpr int kRebirthImmune = 2;             // rebirth form that takes no damage

// Command kinds the rolls look at.
constexpr int kComAttackDd = 42;  // an attack whose "DD:" sets the damage rate
constexpr int kComLongRangeGuardable = 64;
constexpr int kComDdBonus = 76;
constexpr int kComSelfGuardable = 2506;
constexpr int kComUnguardable[] = {18, 28, 38, 4000};

// Battle flags of the roll.
constexpr int kFlagNoDodge = 0x40;
constexpr int kFlagSkipDodge = CHAR_BATTLEFLG_NODODGE;
constexpr int kFlagOwnPetNoLoyalty = 0x8000;

// Weapon and class flags of script-made item types.
constexpr int kCustomCriticalWeapon = 0x2;
constexpr int kCustomPiercing = 0x20;
constexpr int kCustomSweeping = 0x40;
constexpr int kWeaponClassPiercing = 5;
constexpr int kWeaponClassSweeping = 6;
constexpr int kWeaponTypeCritical = 1;

using battle_fighter::commandOf;
using battle_fighter::kindOf;
using battle_fighter::slot;
using battle_math::toInt;

// The barriers of one kind of hit, in the order they take effect: the entry's turns of each and the
// flag it reports.
struct Barrier {
    int entry;
    int flag;
};
constexpr Barrier kPhysicalBarriers[] = {
    {BATTLE_ENTRY_ATKREFLECT, BATTLE_BARRIER_ATKREFLECT},
    {BATTLE_ENTRY_ATKABSORB, BATTLE_BARRIER_ATKABSORB},
    {BATTLE_ENTRY_ATKNULLIFY, BATTLE_BARRIER_ATKNULLIFY},
};
constexpr Barrier kMagicBarriers[] = {
    {BATTLE_ENTRY_MAGREFLECT, BATTLE_BARRIER_MAGREFLECT},
    {BATTLE_ENTRY_MAGABSORB, BATTLE_BARRIER_MAGABSORB},
    {BATTLE_ENTRY_MAGNULLIFY, BATTLE_BARRIER_MAGNULLIFY},
};

// The flag of the barrier that stops the hit: the immune rebirth form first, then the first barrier of
// the list the entry holds; 0 for none.
int barrierFlag(Chara* chara, const Barrier (&order)[3]) {
    if (!CHAR_CheckCharPointer(chara)) return 0;
    if (slot(chara, CHAR_REBIRTHFLAG) == kRebirthImmune) return BATTLE_BARRIER_REBIRTH;
    const BattleEntry* e = BATTLE_getCharaEntry(chara);
    if (!e) return 0;
    for (const Barrier& b : order)
        if (e->data[b.entry] > 0) return b.flag;
    return 0;
}

// Asleep, petrified or confused: the entry cannot guard.
bool entryDisabled(const BattleEntry* e) {
    return e->data[BATTLE_ENTRY_CONFUSION] > 0 || e->data[BATTLE_ENTRY_SLEEP] > 0 ||
           e->data[BATTLE_ENTRY_STONE] > 0;
}

// Agility as the dodge roll counts it: raised by the entry's agility change, never below 0, and above
// `cap241` only a share of the rest.
double dodgeAgility(Chara* c) {
    double a = slot(c, CHAR_AGILITY);
    if (const BattleEntry* e = BATTLE_getCharaEntry(c)) {
        const int up = e->data[BATTLE_ENTRY_AGLUP];
        if (up != 0) a = a + a * up / 100.0;
    }
    if (a < 0) a = 0;
    if (a > GameRules.cap241) a = (a - GameRules.cap241) * GameRules.cap241rate + GameRules.cap241;
    return a;
}

bool rebirthRated(const Chara* c) {
    const int level = slot(c, CHAR_REBIRTHLEVEL);
    return slot(c, CHAR_REBIRTHFLAG) != 0 && level >= 1 && level <= GameRules.maxrebirthlevel;
}

// The option `key` of the character's current technique through the option hook, or `absent`
// when the character has no technique or, unless `hookAbsent`, the option text lacks the key. With
// `hookAbsent` a missing key counts as 0 and still goes through the hook, which may grant it.
int techOption(Chara* c, const char* key, int absent, bool hookAbsent = false) {
    const int row = TECH_getTechIndex(slot(c, CHAR_BATTLECOM3));
    if (row < 0) return absent;
    const int low = TECH_getOptionInt(row, key, 0);
    if (!hookAbsent && low != TECH_getOptionInt(row, key, 1)) return absent;
    return NPC_Lua_NL_TechOptionCallBack(c, row, key, low);
}

// The damage plus the "DD:" percent of the attacker's technique.
int ddBonus(Chara* a, int damage) {
    return toInt(damage + std::trunc(BATTLE_getTechOptionDD(a) * 0.01 * damage));
}

// Whether an attack of this kind can be taken by a body guard.
bool guardable(Chara* a) {
    const int kind = commandOf(a);
    if (BATTLE_isLongRangeAttack(a) == 1) {
        if (kind == kComLongRangeGuardable) return true;
        return kind == kComSelfGuardable &&
               slot(a, CHAR_BATTLECOM2) == BATTLE_getCharaEntryNo(slot(a, CHAR_BATTLEINDEX), a);
    }
    for (int k : kComUnguardable)
        if (kind == k) return false;
    return true;
}

}  // namespace

int BATTLE_rollHit(Chara* attacker, Chara* defender, int* damage, int* guard, int mode) {
    int damageStore = 0;
    int guardStore = -1;
    if (!damage) damage = &damageStore;
    if (!guard) guard = &guardStore;
    *damage = 0;
    Chara* A = attacker;
    Chara* D = defender;
    if (!CHAR_CheckCharPointer(A) || !CHAR_CheckCharPointer(D)) {
        // Nobody to hit: nothing happens, as after a dodge.
        BATTLE_lastHitResult = BATTLE_HIT_DODGED;
        return BATTLE_lastHitResult;
    }
    const int battle = slot(D, CHAR_BATTLEINDEX);
    const int kindA = commandOf(A);
    int result = BATTLE_HIT_NORMAL;

    // 1-3: the latest guard mark, the owner's hits on its own pet, the hit count.
    CHAR_setInt(D, CHAR_BODYGUARDHIT, -1);
    if (kindOf(D) == CHAR_TYPEPET && BATTLE_checkIndex(battle) &&
        BattleArray[battle].type == BATTLE_TYPE_NORMAL && CHAR_getPetOwner(D) == A &&
        !(slot(A, CHAR_BATTLEFLG) & kFlagOwnPetNoLoyalty))
        CHAR_addPetLoyalty(D, 0);
    BATTLE_countHit(battle, D);

    // 4: the dodge roll. A hit without a roll (combination hits too) leaves no rate of the last one.
    BATTLE_lastDodgeRate = 100.0f;
    if (mode != BATTLE_ROLLMODE_COMBINATION) {
        const int kindD = commandOf(D);
        bool roll = true;
        if (!BATTLE_canSelectCommand(D) || BATTLE_getPhysicalBarrierFlag(D) != 0) {
            roll = false;
        } else if (slot(D, CHAR_BATTLEFLG) & kFlagSkipDodge) {
            CHAR_setInt(D, CHAR_BATTLEFLG, slot(D, CHAR_BATTLEFLG) & ~kFlagSkipDodge);
            roll = false;
        } else if ((slot(D, CHAR_BATTLEFLG) & kFlagNoDodge) || kindD == BATTLE_COM_GUARD ||
                   kindD == kComAttackDd || kindD == BATTLE_COM_SPECIALGUARD ||
                   kindD == BATTLE_COM_MAGICGUARD) {
            roll = false;
        } else if (kindD == BATTLE_COM_CONSENTRATION &&
                   !(BATTLE_getEquipEffectBits(D) & BATTLE_EQUIPEFFECT_DODGECONCENTRATE)) {
            roll = false;
        } else if (kindA == kComAttackDd) {
            roll = false;
        }
        if (roll) {
            const double a = dodgeAgility(A);
            const double d = dodgeAgility(D);
            const int ratio =
                std::clamp(toInt(std::max(1.0, d) / std::max(1.0, a) * 10), kDodgeRatioLow, kDodgeRatioHigh);
            const double t = kDodgeTable[ratio - kDodgeRatioLow];
            const double o = static_cast<double>(slot(D, CHAR_CURRENTAVOID)) + slot(D, CHAR_BUFFAVOID) + t -
                             slot(A, CHAR_BUFFHITRATE) - slot(A, CHAR_CURRENTHITRATE);
            const int rate = o > 70 ? kDodgeRateCap : toInt(std::max(1.0, o) * 100);
            const int g =
                NPC_Lua_FireBattleDodgeRateEvent(battle, slot(A, CHAR_INDEX), slot(D, CHAR_INDEX), rate);
            BATTLE_lastDodgeRate = static_cast<float>(g);
            if (g >= UTIL_random(1, 10000)) {
                result = kindA == BATTLE_COM_GUARDBREAK ? BATTLE_HIT_NORMAL : BATTLE_HIT_DODGED;
                BATTLE_lastHitResult = result;
                return result;
            }
        }
    }

    // 5: a body guard steps in and is the defender from here on.
    bool guardStepped = false;
    if (*guard != BATTLE_GUARD_FORBIDDEN && kindA != BATTLE_COM_GUARDBREAK &&
        !(kindA == BATTLE_COM_GUARDBREAKEX &&
          (commandOf(D) == BATTLE_COM_GUARD || commandOf(D) == BATTLE_COM_SPECIALGUARD))) {
        *guard = BATTLE_findBodyGuard(A, D, *guard);
        if (*guard != -1) {
            CHAR_setInt(D, CHAR_BODYGUARDHIT, *guard);
            if (Chara* g = BATTLE_getEntryChara(battle, *guard); CHAR_CheckCharPointer(g)) D = g;
            guardStepped = true;
        }
    }

    // 6-7: critical rate, the critical roll and the base damage.
    if (BATTLE_rollCriticalDamage(A, D, damage)) result = BATTLE_HIT_CRITICAL;

    // 8: a guarding defender takes only a random part.
    if (kindA != BATTLE_COM_GUARDBREAK && kindA != BATTLE_COM_GUARDBREAKEX &&
        commandOf(D) == BATTLE_COM_GUARD) {
        if (const BattleEntry* e = BATTLE_getCharaEntry(D); e && !entryDisabled(e))
            *damage = BATTLE_randomPortion(D, *damage);
    }

    // 9: rebirth rates of the attacker and the defender.
    const int64_t p =
        rebirthRated(A) ? BATTLE_rollRateTable(slot(A, CHAR_REBIRTHLEVEL), kBattleRebirthColumnDealt) : 100;
    const int64_t q =
        rebirthRated(D) ? BATTLE_rollRateTable(slot(D, CHAR_REBIRTHLEVEL), kBattleRebirthColumnTaken) : 100;
    *damage = toInt((static_cast<int64_t>(*damage) * p * q + 5000) / 10000);

    // 10: the damage floor; an ordinary defender may turn the hit into a glancing one.
    const BattleEntry* eD = BATTLE_getCharaEntry(D);
    const bool barrier =
        eD && (eD->data[BATTLE_ENTRY_ATKREFLECT] > 0 || eD->data[BATTLE_ENTRY_ATKABSORB] > 0 ||
               eD->data[BATTLE_ENTRY_ATKNULLIFY] > 0);
    if (slot(D, CHAR_REBIRTHFLAG) == kRebirthImmune || barrier) {
        if (*damage <= 0) *damage = 1;
    } else if (*damage <= 0) {
        const int keep = UTIL_random(0, 1);
        *damage = 1;
        if (keep == 0) {
            if (guardStepped)
                result = BATTLE_HIT_NORMAL;
            else
                result = commandOf(D) == BATTLE_COM_GUARD ? BATTLE_HIT_GUARD_GLANCE : BATTLE_HIT_GLANCE;
        }
    }

    // 11: the action's damage rate (RandomShot weakens each later hit on the same defender).
    if (kindA == BATTLE_COM_RANDOMSHOT) {
        BattleEntry* own = BATTLE_getCharaEntry(D);
        if (own && BATTLE_getEntryChara(own) == D && GameRules.randomshotdamage) {
            const int n = own->data[BATTLE_ENTRY_HIT];
            const int factors = GameRules.randomshotdamagenum + 1;
            BATTLE_actionDamageRate = GameRules.randomshotdamage[std::clamp(n, 0, factors - 1)];
            own->data[BATTLE_ENTRY_HIT] = n + 1;
        }
    } else if (kindA == kComAttackDd) {
        const int dd = BATTLE_getTechOptionDD(A);
        BATTLE_actionDamageRate = static_cast<float>((static_cast<double>(dd) + 100) * 0.01);
    }
    // The two rates are single-precision factors and multiply as such.
    const int rated = toInt(static_cast<double>(static_cast<float>(*damage) * BATTLE_actionDamageRate));
    *damage = std::max(1, toInt(static_cast<double>(static_cast<float>(rated) * BATTLE_actionDamageUpRate)));

    // 12: technique adjustments.
    const int kindD = commandOf(D);
    const bool defGuards = kindD == BATTLE_COM_GUARD || kindD == BATTLE_COM_SPECIALGUARD;
    if (kindA == BATTLE_COM_GUARDBREAK) {
        if (defGuards) {
            *damage = ddBonus(A, *damage);
        } else {
            *damage = 0;
            result = BATTLE_HIT_NORMAL;
        }
    } else if (kindA == BATTLE_COM_GUARDBREAKEX) {
        if (defGuards) {
            *damage = ddBonus(A, *damage);
        } else {
            if (TECH_getTechIndex(slot(A, CHAR_BATTLECOM3)) < 0) {
                *damage = 0;
            } else {
                const int v = techOption(A, "DD2:", 0, true);
                *damage = toInt(*damage + std::trunc(v * 0.01 * *damage));
            }
            result = BATTLE_HIT_NORMAL;
        }
    } else if (kindA == kComDdBonus) {
        *damage = ddBonus(A, *damage);
    }

    BATTLE_lastHitResult = result;
    return result;
}

int BATTLE_rollCriticalDamage(Chara* attacker, Chara* defender, int* damage) {
    int damageStore = 0;
    if (!damage) damage = &damageStore;
    *damage = 0;
    Chara* A = attacker;
    Chara* D = defender;
    if (!CHAR_CheckCharPointer(A) || !CHAR_CheckCharPointer(D)) return 0;
    int critRate;
    if (kindOf(A) == CHAR_TYPEPLAYER) {
        critRate = BATTLE_criticalRoll(A, D);
    } else {
        const int64_t base = static_cast<int64_t>(slot(A, CHAR_CURRENTCRITICAL)) + 1 +
                             slot(A, CHAR_BUFFCRITICAL) + (kindOf(A) == CHAR_TYPEPET ? 3 : 0);
        critRate =
            NPC_Lua_FireCalcCriticalRateEvent(slot(A, CHAR_INDEX), slot(D, CHAR_INDEX), toInt(base * 100));
    }
    if (UTIL_random(1, 10000) >= critRate) {
        *damage = BATTLE_calcBaseDamage(A, D, 0);
        return 0;
    }
    *damage = BATTLE_calcBaseDamage(A, D, 1);
    switch (GameRules.criticaldmgmode) {
        case 1:
            *damage = toInt(std::trunc(*damage * GameRules.criticalrate));
            break;
        case 2:
        case 3:
            break;
        default: {
            const int lvA = slot(A, CHAR_LV);
            const int lvD = slot(D, CHAR_LV);
            const double ratio = lvD > 0 ? static_cast<double>(lvA) / lvD : lvA;
            *damage = toInt(*damage + std::trunc(ratio * slot(D, CHAR_DEFENCE) * 0.5));
            break;
        }
    }
    return 1;
}

int BATTLE_criticalRoll(Chara* attacker, Chara* defender) {
    if (!CHAR_CheckCharPointer(attacker)) return 0;
    const int weapon = BATTLE_getWeaponType(attacker);
    const int64_t luck = slot(attacker, CHAR_CURRENTLUCK);
    const int64_t crit = slot(attacker, CHAR_CURRENTCRITICAL);
    int64_t base = (weapon == kWeaponTypeCritical || ITEM_checkCustomTypeFlag(weapon, kCustomCriticalWeapon))
                       ? luck * 4 + crit
                       : luck + crit;
    const int64_t bonus = slot(attacker, CHAR_BUFFCRITICAL);
    if (bonus != 0) {
        const int cls = BATTLE_actionWeaponClass;
        if (cls == kWeaponClassSweeping || ITEM_checkCustomTypeFlag(cls, kCustomSweeping))
            base += bonus / 2;
        else if (cls == kWeaponClassPiercing || ITEM_checkCustomTypeFlag(cls, kCustomPiercing))
            base += (2 * bonus) / 3;
        else
            base += bonus;
    }
    const int defenderIndex = CHAR_CheckCharPointer(defender) ? slot(defender, CHAR_INDEX) : -1;
    return NPC_Lua_FireCalcCriticalRateEvent(slot(attacker, CHAR_INDEX), defenderIndex, toInt(base * 100));
}

int BATTLE_spellCriticalChance(Chara* caster, Chara* target, int unchangedRate) {
    int chance;
    if (battle_fighter::isPlayer(caster)) {
        chance = BATTLE_criticalRoll(caster, target);
    } else {
        const int64_t base = static_cast<int64_t>(slot(caster, CHAR_CURRENTCRITICAL)) +
                             slot(caster, CHAR_BUFFCRITICAL) + (battle_fighter::isPet(caster) ? 4 : 1);
        chance = NPC_Lua_FireCalcCriticalRateEvent(slot(caster, CHAR_INDEX), slot(target, CHAR_INDEX),
                                                   toInt(base * 100));
    }
    const int rate = GameRules.magiccritrate;
    if (rate == unchangedRate) return chance;
    if (rate == kSpellCritRateHalf) return chance >> 1;
    // Multiplied before the division, so rates below 100 still give a chance.
    return toInt(static_cast<int64_t>(chance) * rate / 100);
}

int BATTLE_findBodyGuard(Chara* attacker, Chara* defender, int excluded) {
    if (!CHAR_CheckCharPointer(attacker) || !CHAR_CheckCharPointer(defender)) return -1;
    if (!guardable(attacker)) return -1;
    const int battle = slot(defender, CHAR_BATTLEINDEX);
    if (!BATTLE_checkIndex(battle)) return -1;
    const int e = BATTLE_getCharaEntryNo(battle, defender);
    if (e < 0 || e >= 2 * BATTLE_ENTRY_MAX) return -1;
    const int side = e / BATTLE_ENTRY_MAX;
    const int guardedPos = e % BATTLE_ENTRY_MAX;
    const int excludedPos = excluded >= 0 ? excluded % BATTLE_ENTRY_MAX : -1;
    BattleSide& s = BattleArray[battle].side[side];

    struct Candidate {
        Chara* chara;
        BattleEntry* slotEntry;
        int entryNo;
    };
    Candidate fighters[BATTLE_ENTRY_MAX];
    int count = 0;
    for (BattleEntry& entry : s.entry) {
        Chara* c = BATTLE_getEntryChara(&entry);
        if (!CHAR_CheckCharPointer(c)) continue;
        const int pos = entry.data[BATTLE_ENTRY_BID];
        if (pos < 0 || pos >= BATTLE_ENTRY_MAX || pos == excludedPos) continue;
        // A player riding a valid pet fights as the pet.
        if (kindOf(c) == CHAR_TYPEPLAYER && slot(c, CHAR_RIDEPET) != -1) {
            Chara* pet = CHAR_getPet(c, slot(c, CHAR_RIDEPET));
            if (CHAR_CheckCharPointer(pet)) c = pet;
        }
        if (CHAR_getFlg(__FILE__, __LINE__, c, CHAR_FLG_DIED)) continue;
        fighters[count++] = {c, &entry, side * BATTLE_ENTRY_MAX + pos};
    }

    Candidate chosen[BATTLE_ENTRY_MAX];
    int n = 0;
    for (int i = 0; i < count; ++i) {
        Chara* c = fighters[i].chara;
        if (commandOf(c) != BATTLE_COM_BODYGUARD || slot(c, CHAR_BATTLECOM2) != e) continue;
        const BattleEntry* own = BATTLE_getCharaEntry(c);
        if (own && !entryDisabled(own)) chosen[n++] = fighters[i];
    }
    if (n == 0) {
        for (int i = 0; i < count; ++i) {
            Chara* c = fighters[i].chara;
            if (commandOf(c) != BATTLE_COM_FULLBODYGUARD) continue;
            const BattleEntry* own = BATTLE_getCharaEntry(c);
            if (own && entryDisabled(own)) continue;
            if (slot(c, CHAR_HP) <= slot(defender, CHAR_HP)) continue;
            const int chance =
                fighters[i].slotEntry->data[BATTLE_ENTRY_GUARDIAN] == -1 ? 100 : techOption(c, "SR:", 0);
            if (chance > UTIL_random(0, 100)) chosen[n++] = fighters[i];
        }
    }
    if (n == 0) return -1;
    const Candidate& g = chosen[n == 1 ? 0 : UTIL_random(0, n - 1)];
    g.slotEntry->data[BATTLE_ENTRY_GUARDIAN] = guardedPos;
    if (commandOf(g.chara) == BATTLE_COM_FULLBODYGUARD ||
        (BATTLE_getEquipEffectBits(g.chara) & BATTLE_EQUIPEFFECT_FULLGUARD))
        BattleArray[battle].bodyGuardMark = g.entryNo;
    return g.entryNo;
}

int BATTLE_rollRateTable(int rebirthLevel, int column) {
    const int base = SKILL_getBattleRebirthInt(rebirthLevel, column & ~1);
    const int spread = SKILL_getBattleRebirthInt(rebirthLevel, column | 1);
    if (base == -1 && spread == -1) return 100;  // outside the table: no change
    int percent = 100;
    if (spread != 0) {
        const int s = std::abs(spread);
        percent = UTIL_random(100 - s, 100 + s);
    }
    const int64_t v = static_cast<int64_t>(base) * percent;
    if (v < 50) return 1;
    return toInt((v + 50) / 100);
}

int BATTLE_getPhysicalBarrierFlag(Chara* chara) {
    return barrierFlag(chara, kPhysicalBarriers);
}

int BATTLE_getMagicBarrierFlag(Chara* chara) {
    return barrierFlag(chara, kMagicBarriers);
}

int BATTLE_getEquipEffectBits(Chara* chara) {
    if (!CHAR_CheckCharPointer(chara) || kindOf(chara) == CHAR_TYPEPET) return 0;
    unsigned bits = 0;
    for (int s = 0; s < kEquipSlotCount; ++s) {
        const int item = CHAR_getItemIndex(__FILE__, __LINE__, chara, s);
        if (item < 0 || !ITEM_CHECKINDEX(__FILE__, __LINE__, item)) continue;
        if (ITEM_getInt(item, ITEMSET_SPECIALEFFECT) != kEquipEffectTechnique) continue;
        bits |= 1u << (static_cast<unsigned>(ITEM_getInt(item, ITEMSET_SPECIALEFFECTVALUE)) & 31u);
    }
    return static_cast<int>(bits);
}
