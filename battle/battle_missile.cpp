// The magic missile: one spell over a swept row. Its power follows the caster's spirit against what the
// technique level wants ("AR:", "MND:", "MR:"), its damage the fewer the targets the higher; physical
// and magic barriers absorb, nullify or send it back, and the targets that send it back return their
// sum to the caster in one blow after the others' records.

#include "battle/battle_missile.h"

#include <cmath>
#include <cstdint>

#include "battle/battle_action.h"
#include "battle/battle_apply.h"
#include "battle/battle_attack.h"
#include "battle/battle_damage.h"
#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_knockout.h"
#include "battle/battle_math.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_roll.h"
#include "battle/battle_services.h"
#include "battle/battle_status.h"
#include "battle/battle_techfp.h"
#include "battle/battle_turn_values.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "lua/lua_battle_events.h"
#include "lua/lua_item_events.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

namespace {

using battle_fighter::commandOf;
using battle_fighter::isEnemy;
using battle_fighter::isPet;
using battle_fighter::isPlayer;
using battle_fighter::slot;
using battle_fighter::validChara;
using battle_math::toInt;

constexpr int kTargetListSize = BATTLE_ACTION_TARGETMAX + 1;
constexpr int kMagicFameJobClass = 70;  // the job class whose missiles earn fame
constexpr int kTribeDemon = 9;
constexpr int kLevelCycle = 30;  // technique levels repeat every 30 necessary levels

// "DamageCalculateEvent" kinds and steps.
constexpr int kDamagePlain = 0;
constexpr int kDamageCritical = 1;
constexpr int kDamageRebirth = 4;
constexpr int kStepHit = 0;
constexpr int kStepAbsorbed = 1;
constexpr int kStepReflected = 2;
constexpr int kStepNullified = 3;

// Rebirth rate table columns of spell damage dealt and taken.
constexpr int kRebirthColumnDealt = 4;
constexpr int kRebirthColumnTaken = 6;

// The spell critical rate that leaves the missile's critical chance whole.
constexpr int kCritRateWhole = 10000;

// Set while the hit being landed is critical; the reflection back on the caster reads it as the last
// target left it.
int missileCritical = 0;

// Guards that change the outcome of a plain hit.
struct GuardOutcome {
    int command;
    int outcome;
};
constexpr GuardOutcome kGuards[] = {
    {BATTLE_COM_GUARD, static_cast<int>(BATTLE_HITFLG_GUARD)},
    {BATTLE_COM_MAGICGUARD, static_cast<int>(BATTLE_HITFLG_MAGICGUARD)},
    {BATTLE_COM_SPECIALGUARD, static_cast<int>(BATTLE_HITFLG_SPECIALGUARD)},
};

// How the missile treats a hit by its outcome.
enum class Shown { Nothing, Reflected, Barrier, Landed };
struct OutcomeRow {
    int outcome;
    Shown shown;
};
constexpr OutcomeRow kOutcomes[] = {
    {BATTLE_BARRIER_REBIRTH, Shown::Nothing},
    {BATTLE_DAMAGEFLAG_SIDETECH, Shown::Nothing},
    {BATTLE_BARRIER_ATKREFLECT, Shown::Reflected},
    {BATTLE_BARRIER_MAGREFLECT, Shown::Reflected},
    {BATTLE_BARRIER_ATKABSORB, Shown::Barrier},
    {BATTLE_BARRIER_ATKNULLIFY, Shown::Barrier},
    {BATTLE_BARRIER_MAGABSORB, Shown::Barrier},
    {BATTLE_BARRIER_MAGNULLIFY, Shown::Barrier},
    {0, Shown::Landed},
    {static_cast<int>(BATTLE_HITFLG_GUARD), Shown::Landed},
    {BATTLE_DAMAGEFLAG_PARRY, Shown::Landed},
    {BATTLE_DAMAGEFLAG_MAGICGUARD, Shown::Landed},
};
Shown shownFor(int outcome) {
    for (const OutcomeRow& r : kOutcomes)
        if (r.outcome == outcome) return r.shown;
    return Shown::Landed;
}

bool isAbsorb(int b) {
    return b == BATTLE_BARRIER_ATKABSORB || b == BATTLE_BARRIER_MAGABSORB;
}
bool isReflect(int b) {
    return b == BATTLE_BARRIER_ATKREFLECT || b == BATTLE_BARRIER_MAGREFLECT;
}
bool isNullify(int b) {
    return b == BATTLE_BARRIER_ATKNULLIFY || b == BATTLE_BARRIER_MAGNULLIFY;
}

int fire(Chara* a, Chara* d, int64_t damage, int kind, int step) {
    return NPC_Lua_NL_DamageCalculateCallBack(a, d, toInt(damage), kind, step);
}

// The entry of a fighter that may act on its guard: present, choosing commands and not confused.
bool guardMayAct(Chara* c) {
    const BattleEntry* e = BATTLE_getCharaEntry(c);
    return e && BATTLE_canSelectCommand(c) == 1 && e->data[BATTLE_ENTRY_CONFUSION] <= 0;
}

int rebirthRate(const Chara* c, int column) {
    const int level = slot(c, CHAR_REBIRTHLEVEL);
    const bool rated = slot(c, CHAR_REBIRTHFLAG) != 0 && level >= 1 && level <= GameRules.maxrebirthlevel;
    return rated ? BATTLE_rollRateTable(level, column) : 100;
}

// ---- the power of the spell ------------------------------------------------------------------------------

struct PowerOptions {
    int ar;
    int mnd;
    int mr;
};

// "AR:", "MND:" and "MR:" with their defaults for the technique level, each through the option hook.
PowerOptions powerOptions(Chara* caster) {
    const int row = TECH_getTechIndex(slot(caster, CHAR_BATTLECOM3));
    int ar = 90;
    int mnd = 120;
    if (row >= 0) {
        int lv = (TECH_getInt(row, TECH_NECESSARYLV) - 1) % kLevelCycle;
        if (lv > GameRules.maxtechlevel) lv = GameRules.maxtechlevel;
        if (lv >= 0) {
            ar = 70 * lv + 90;
            mnd = 20 * lv + 120;
        }
    }
    const auto read = [&](const char* key, int fallback) {
        return NPC_Lua_NL_TechOptionCallBack(caster, row, key, TECH_getOptionInt(row, key, fallback));
    };
    return {read("AR:", ar), read("MND:", mnd), read("MR:", 7)};
}

// The caster's power P: "AR:" moved by the spirit above or below "MND:", its attack-up and its
// technique bonus; at least 1.
int casterPower(Chara* caster) {
    const PowerOptions o = powerOptions(caster);
    const int64_t s = slot(caster, CHAR_SPIRIT);
    int64_t w = o.ar;
    if (s < o.mnd)
        w -= (o.mnd - s) * o.mr / 4;
    else if (s > o.mnd)
        w += (s - o.mnd) * o.mr / 8;
    if (const BattleEntry* e = BATTLE_getCharaEntry(caster); e && e->data[BATTLE_ENTRY_ATKUP] != 0)
        w = static_cast<int64_t>(std::trunc(w + static_cast<double>(w) * e->data[BATTLE_ENTRY_ATKUP] / 100));
    const int64_t p = slot(caster, CHAR_TECHSPIRIT) + w;
    return p < 1 ? 1 : toInt(p);
}

// The target's guard G: its defence with its defence-up and technique bonus; at least 1.
int targetGuard(Chara* T) {
    int64_t d = slot(T, CHAR_DEFENCE);
    if (const BattleEntry* e = BATTLE_getCharaEntry(T); e && e->data[BATTLE_ENTRY_DEFUP] != 0)
        d = static_cast<int64_t>(std::trunc(d + static_cast<double>(d) * e->data[BATTLE_ENTRY_DEFUP] / 100));
    const int64_t g = slot(T, CHAR_TECHDEFENCE) + d;
    return g < 1 ? 1 : toInt(g);
}

// The side factor: players and pets hit enemies harder, enemies hit softer.
int sideFactor(Chara* caster, Chara* T, int f) {
    float rate = 0;
    if (isPlayer(caster) && isEnemy(T) && slot(caster, CHAR_TRIBE) != kTribeDemon)
        rate = 120;
    else if (isPet(caster) && isEnemy(T) && slot(T, CHAR_TRIBE) != kTribeDemon)
        rate = 120;
    else if (isEnemy(caster) && slot(caster, CHAR_TRIBE) != kTribeDemon)
        rate = 80;
    if (rate == 0) return f;
    return toInt(static_cast<double>(static_cast<float>(f) * 0.01f * rate));
}

// The damage of the missile on T with `spread` percent of the row's share.
int missileDamage(int battle, Chara* caster, Chara* T, int spread) {
    BATTLE_countHit(battle, T);
    const int64_t P = casterPower(caster);
    const int64_t G = targetGuard(T);
    const int ap = BATTLE_calcAttributeRate(caster, T, 1);
    const int tr = NPC_Lua_FireTribeRateEvent(slot(caster, CHAR_INDEX), slot(T, CHAR_INDEX),
                                              BATTLE_calcTribeDmgRate(caster, T));
    double J = (static_cast<double>(ap) + 100 + tr) * static_cast<double>(P) * static_cast<double>(P) / 100 /
               static_cast<double>(G + P / 3);
    if (const BattleEntry* e = BATTLE_getCharaEntry(T); e && e->data[BATTLE_ENTRY_STONE] > 0)
        J = UTIL_random(30, 50) * J / 100;
    int f = sideFactor(caster, T, toInt(J));

    int L = BATTLE_applyFieldAttribute(T, f);
    if (commandOf(T) == BATTLE_COM_GUARD || commandOf(T) == BATTLE_COM_MAGICGUARD)
        L = BATTLE_randomPortion(T, L);
    int N = toInt(static_cast<int64_t>(spread) * L / 100);
    N = toInt(static_cast<int64_t>(N) * rebirthRate(caster, kRebirthColumnDealt) *
              rebirthRate(T, kRebirthColumnTaken) / 10000);

    missileCritical = 0;
    if (GameRules.magiccrit != 0) {
        const int chance = BATTLE_spellCriticalChance(caster, T, kCritRateWhole);
        if (UTIL_random(0, 9999) < chance) {
            N = toInt(N * GameRules.magiccritdmgrate);
            missileCritical = 1;
        }
    }
    return N < 1 ? 1 : N;
}

// ---- the records ----------------------------------------------------------------------------------------

struct Reflection {
    int entry;
    int damage;
    int outcome;
};
struct ReflectionList {
    Reflection members[kTargetListSize];
    int count = 0;
    int64_t total = 0;
};

// The fall of `hit` to a missile of `hitter` (its own, sent back, for the caster): HP 0, the blow-off
// marks, the defeat, the fall and the injury. The marks go first, as for attack magic: in a battle of
// duel points the defeat settles the points of a fighter marked blown off, who then leaves without
// another settlement. The record's bits.
uint32_t fall(int battle, Chara* hitter, int hitterEntry, Chara* hit, int k) {
    CHAR_setInt(hit, CHAR_HP, 0);
    if (k != 0) BATTLE_markBlownOff(hit);
    const int attackers[2] = {hitterEntry, -1};
    BATTLE_handleDefeat(battle, hitter, hit, attackers);
    BATTLE_markFallen(hit, 1);
    uint32_t bits = BATTLE_HITFLG_DEAD;
    int injured;
    if (k != 0) {
        bits |= BATTLE_HITFLG_BLOWAWAY;
        injured = BATTLE_applyInjury(hit, hitter, 0, 0);
        BATTLE_onCharaDown(battle, hitter, hit);
    } else {
        injured = BATTLE_applyInjury(hit, hitter, 1, 0);
        BATTLE_onCharaDefeated(battle, hitter, hit);
    }
    if (injured != -1) bits |= BATTLE_HITFLG_INJURED;
    return bits;
}

// The record of a hit that landed on T: woken, knocked out, equipment worn and broken.
void landedRecord(int battle, Chara* caster, int casterEntry, Chara* T, int t, uint32_t flags, int N, int k) {
    flags |= BATTLE_wakeByHit(T);
    if (slot(T, CHAR_HP) <= 0) {
        BATTLE_addFame(battle, casterEntry, t, BATTLE_FAME_HITENEMY);
        flags |= fall(battle, caster, casterEntry, T, k);
    }
    BATTLE_wearEquipmentOf(T);
    flags |= static_cast<uint32_t>(BATTLE_rollEquipmentBreak(caster, T));
    BATTLE_writeTechRecord(t, flags, N);
    BATTLE_applyEquipmentBreak(caster, T);
}

// One record per reflecting target; the caster's equipment wears before the last one.
void reflectionRecords(Chara* caster, const ReflectionList& list, uint32_t bits) {
    for (int i = 0; i < list.count; ++i) {
        uint32_t flags = bits | static_cast<uint32_t>(list.members[i].outcome);
        if (i == list.count - 1) {
            BATTLE_wearEquipmentOf(caster);
            flags |= static_cast<uint32_t>(BATTLE_rollEquipmentBreak(caster, caster));
        }
        BATTLE_writeTechRecord(list.members[i].entry, flags, list.members[i].damage);
    }
    BATTLE_applyEquipmentBreak(caster, caster);
}

// The reflected total lands on the caster in one blow.
void reflectBack(int battle, Chara* caster, int casterEntry, const ReflectionList& list) {
    int total = toInt(list.total);
    int outcome = BATTLE_MISSILE_SELF;
    const int k = BATTLE_magicMissileHit(battle, caster, caster, &total, &outcome);
    if (slot(caster, CHAR_HP) > 0) {
        reflectionRecords(caster, list, BATTLE_HITFLG_HIT);
        return;
    }
    for (int i = 0; i < list.count; ++i)
        BATTLE_addFame(battle, list.members[i].entry, casterEntry, BATTLE_FAME_HITENEMY);
    const uint32_t bits = BATTLE_HITFLG_HIT | fall(battle, caster, casterEntry, caster, k);
    reflectionRecords(caster, list, bits);
}

}  // namespace

int BATTLE_magicMissileHit(int battle, Chara* caster, Chara* target, int* damage, int* outcome) {
    if (!validChara(caster) || !validChara(target) || !damage || !outcome) return BATTLE_DAMAGE_APPLIED;
    if (*damage < 0) return BATTLE_DAMAGE_APPLIED;
    if (*outcome != BATTLE_MISSILE_SELF &&
        BATTLE_sideTechApplies(battle, BATTLE_getCharaEntryNo(battle, caster),
                               BATTLE_getCharaEntryNo(battle, target)) == 1) {
        *outcome = BATTLE_DAMAGEFLAG_SIDETECH;
        return BATTLE_DAMAGE_APPLIED;
    }
    const int techId = slot(caster, CHAR_BATTLECOM3);
    if (TECH_getTechIndex(techId) < 0)
        CONSOLE_yellow("%s:%d Invalid techId: %d\n", __FILE__, __LINE__, techId);

    int barrier = BATTLE_getPhysicalBarrierFlag(target);
    if (barrier == 0) barrier = BATTLE_getMagicBarrierFlag(target);

    int v = *damage;
    if (commandOf(target) == BATTLE_COM_SPECIALGUARD && guardMayAct(target)) {
        v = toInt(std::trunc(v - static_cast<double>(v) * BATTLE_getTechOptionRSRE(target) / 100));
        if (v < 1) v = 1;
    }

    const int kind = missileCritical ? kDamageCritical : kDamagePlain;
    Chara* H = target;
    int64_t h = slot(target, CHAR_HP);
    int dealt = 0;
    if (barrier == BATTLE_BARRIER_REBIRTH) {
        fire(caster, target, v, kDamageRebirth, kStepHit);
        *outcome = BATTLE_BARRIER_REBIRTH;
    } else if (*outcome == BATTLE_MISSILE_SELF) {
        *outcome = 0;
        dealt = fire(caster, target, v, kind, kStepHit);
        h -= dealt;
    } else if (isAbsorb(barrier) || isReflect(barrier)) {
        const int m = BATTLE_getEntryMagicDamage(battle, target);
        const int64_t strong = static_cast<int64_t>(std::trunc(static_cast<double>(m) * v / 100 + v));
        *outcome = barrier;
        dealt = fire(caster, target, strong, kind, isAbsorb(barrier) ? kStepAbsorbed : kStepReflected);
        BATTLE_clearBarrierBlock(battle, target);
        if (isAbsorb(barrier)) {
            h += dealt;
        } else {
            // The damage comes back to the caster with the others' after the row.
            H = caster;
            h = slot(caster, CHAR_HP);
        }
    } else if (isNullify(barrier)) {
        *outcome = barrier;
        dealt = fire(caster, target, v, kind, kStepNullified);
        BATTLE_wearNullification(battle, target);
    } else {
        *outcome = 0;
        if (guardMayAct(target))
            for (const GuardOutcome& g : kGuards)
                if (commandOf(target) == g.command) *outcome = g.outcome;
        dealt = fire(caster, target, v, kind, kStepHit);
        h -= dealt;
    }
    const int k = BATTLE_applyHitHp(H, h, &dealt);
    *damage = dealt;
    return k;
}

void BATTLE_MagicMissile(int battle, int casterEntry) {
    Chara* caster = BATTLE_getEntryChara(battle, casterEntry);
    if (!validChara(caster)) return;
    BATTLE_writeSkillLead(slot(caster, CHAR_BATTLECOM3), TECH_getFpConsume(caster), BATTLE_actionWeaponMotion,
                          casterEntry);
    if (BATTLE_checkFieldMagicBlock(battle, casterEntry) == 0) return;

    int list[kTargetListSize];
    BATTLE_resetTargetList(list);
    list[0] = slot(caster, CHAR_BATTLECOM2);
    BATTLE_makeTargetList(battle, casterEntry, list);
    NPC_Lua_NL_BattleActionTargetCallBack(caster, list);
    list[BATTLE_ACTION_TARGETMAX] = -1;

    int n = 0;
    for (int i = 0; list[i] >= 0; ++i)
        if (validChara(BATTLE_getEntryChara(battle, list[i]))) ++n;
    if (n == 0) {
        BATTLE_writeEndList();
        return;
    }
    const int spread = 100 - 10 * n;
    if (isPlayer(caster) && slot(caster, CHAR_JOBANCESTRY) == kMagicFameJobClass)
        BATTLE_addFame(battle, casterEntry, list[0], BATTLE_FAME_MAGIC);

    ReflectionList reflected;
    for (int i = 0; list[i] >= 0; ++i) {
        const int t = list[i];
        Chara* T = BATTLE_getEntryChara(battle, t);
        if (!validChara(T)) continue;
        int N = missileDamage(battle, caster, T, spread);
        int outcome = 0;
        const int k = BATTLE_magicMissileHit(battle, caster, T, &N, &outcome);
        uint32_t flags = missileCritical ? (BATTLE_HITFLG_HIT | BATTLE_HITFLG_CRITICAL) : BATTLE_HITFLG_HIT;
        const int tribe = BATTLE_getEquipTribeRate(caster, T);
        if (tribe > 0)
            flags |= BATTLE_HITFLG_TRIBEPLUS;
        else if (tribe < 0)
            flags |= BATTLE_HITFLG_TRIBEMINUS;
        flags |= static_cast<uint32_t>(outcome);
        switch (shownFor(outcome)) {
            case Shown::Nothing:
                BATTLE_writeTechRecord(t, flags, 0);
                break;
            case Shown::Reflected:
                reflected.members[reflected.count++] = {t, N, outcome};
                reflected.total += N;
                BATTLE_countHit(battle, T);
                break;
            case Shown::Barrier:
                BATTLE_writeTechRecord(t, flags, N);
                break;
            case Shown::Landed:
                landedRecord(battle, caster, casterEntry, T, t, flags, N, k);
                break;
        }
    }
    if (reflected.count > 0) reflectBack(battle, caster, casterEntry, reflected);
    BATTLE_consumeTechFp(battle, caster);
    BATTLE_writeEndList();
}
