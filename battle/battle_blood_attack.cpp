// The blood attack: a physical hit whose attacker draws part of the damage it deals as HP. It
// applies the blow to HP itself rather than through the damage routine, so that the HP drawn comes
// out of the same blow, and it tells the clients how much was drawn after the hit's record.

#include <cstdint>

#include "battle/battle_action.h"
#include "battle/battle_apply.h"
#include "battle/battle_attack.h"
#include "battle/battle_damage.h"
#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_math.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_roll.h"
#include "battle/battle_services.h"
#include "battle/battle_target.h"
#include "battle/battle_techopt.h"
#include "battle/battle_text.h"
#include "battle/battle_turn_values.h"
#include "char/char_base.h"
#include "lua/lua_battle_events.h"

namespace {

using battle_fighter::commandOf;
using battle_fighter::knockedOutChecked;
using battle_fighter::slot;
using battle_fighter::validChara;
using battle_math::toInt;

constexpr int kMsgSpecialGuard = 689;  // "(%s)使用了特殊防卫(%d%%)提升了数值(%d→%d)"

constexpr int kNoLimit = 1;  // a "CH:" of 1 draws without limit

// The steps of the damage event.
constexpr int kStepHit = 0;
constexpr int kStepAbsorbed = 1;
constexpr int kStepReflected = 2;
constexpr int kStepNullified = 3;

// The entry's barriers end: their strength and the six barrier turns.
void endBarriers(BattleEntry* e) {
    if (!e) return;
    e->data[BATTLE_ENTRY_MAGICDAMAGE] = 0;
    for (int i = BATTLE_ENTRY_ATKABSORB; i <= BATTLE_ENTRY_MAGNULLIFY; ++i) e->data[i] = 0;
}

int withStrength(int damage, int strength) {
    return toInt(static_cast<int64_t>(damage) + static_cast<int64_t>(damage) * strength / 100);
}

// What one blow did.
struct Blow {
    int kind = 0;        // the barrier kind it met
    bool dealt = false;  // it changed (or kept) someone's HP through the HP step
    Chara* x = nullptr;  // whose HP the blow changes
    int64_t newHp = 0;
    int amount = 0;  // the amount the record shows
    int drawn = 0;   // HP drawn, as written
};

// The HP the attacker draws from `amount`: its "AR:" percent, at most "CH:" and at most the HP the hit
// character had.
int drawnFrom(int amount, int ar, int ch, int hpBefore) {
    int64_t d = static_cast<int64_t>(amount) * ar / 100;
    if (ch != kNoLimit && d > ch) d = ch;
    if (d > hpBefore) d = hpBefore;
    // A blow that the scripts made negative draws nothing rather than taking the attacker's HP.
    return d < 0 ? 0 : toInt(d);
}

// The blow of a landed hit on v, by the barrier v holds.
Blow strike(int battle, int a, Chara* att, Chara* v, int damage) {
    Blow b;
    b.x = v;
    if (!BATTLE_checkIndex(slot(v, CHAR_BATTLEINDEX))) return b;
    const int ar = BATTLE_getTechOptionInt(att, "AR:");
    const int ch = BATTLE_getTechOptionInt(att, "CH:");
    if (damage < 0) return b;
    if (BATTLE_sideTechApplies(battle, a, BATTLE_getCharaEntryNo(battle, v)) == 1) {
        b.kind = BATTLE_BARRIER_SIDETECH;
        return b;
    }
    const int critical = BATTLE_lastHitResult == BATTLE_HIT_CRITICAL ? 1 : 0;
    BattleEntry* e = BATTLE_getCharaEntry(v);
    const int p = e ? e->data[BATTLE_ENTRY_MAGICDAMAGE] : 0;
    const int hpBefore = slot(v, CHAR_HP);
    int barrier = BATTLE_getPhysicalBarrierFlag(v);
    if (barrier == BATTLE_BARRIER_ATKREFLECT && !BATTLE_reflectReachesAttacker(att)) barrier = 0;
    switch (barrier) {
        case BATTLE_BARRIER_ATKREFLECT: {
            const int d =
                NPC_Lua_NL_DamageCalculateCallBack(att, v, withStrength(damage, p), critical, kStepReflected);
            endBarriers(e);
            b = {BATTLE_BARRIER_REFLECT, true, att, static_cast<int64_t>(slot(att, CHAR_HP)) - d, d, 0};
            return b;
        }
        case BATTLE_BARRIER_REBIRTH:
            b.kind = BATTLE_BARRIER_REBIRTH2;
            return b;
        case BATTLE_BARRIER_ATKABSORB: {
            const int n = withStrength(damage, p);
            endBarriers(e);
            const int k = NPC_Lua_NL_DamageCalculateCallBack(att, v, n, critical, kStepAbsorbed);
            // The drawn HP is shown, but the attacker gains none of an absorbed blow.
            b = {BATTLE_BARRIER_ABSORB,         true, v, static_cast<int64_t>(hpBefore) + n, n,
                 drawnFrom(k, ar, ch, hpBefore)};
            return b;
        }
        case BATTLE_BARRIER_ATKNULLIFY: {
            const int d = NPC_Lua_NL_DamageCalculateCallBack(att, v, damage, critical, kStepNullified);
            if (p < 2)
                endBarriers(e);
            else if (e)
                e->data[BATTLE_ENTRY_MAGICDAMAGE] = p - 1;
            b = {BATTLE_BARRIER_NULLIFY, true, v, hpBefore, d, 0};
            return b;
        }
        default:
            break;
    }
    int m;
    if (commandOf(v) == BATTLE_COM_SPECIALGUARD && commandOf(att) != BATTLE_COM_GUARDBREAK && e &&
        e->data[BATTLE_ENTRY_CONFUSION] <= 0 && e->data[BATTLE_ENTRY_SLEEP] <= 0 &&
        e->data[BATTLE_ENTRY_STONE] <= 0) {
        const int r = BATTLE_getTechOptionRSRE(v);
        const int reduced = toInt(static_cast<int64_t>(damage) - static_cast<int64_t>(damage) * r / 100);
        BATTLE_sendDebugLine(battle, kMsgSpecialGuard, CHAR_getChar(v, CHAR_NAME), r, damage, reduced);
        m = NPC_Lua_NL_DamageCalculateCallBack(att, v, reduced, critical, kStepHit);
        if (m < 1) m = 1;
        b.kind = BATTLE_BARRIER_SPECIALGUARD;
    } else {
        m = NPC_Lua_NL_DamageCalculateCallBack(att, v, damage, critical, kStepHit);
    }
    b.dealt = true;
    b.newHp = static_cast<int64_t>(hpBefore) - m;
    b.amount = m;
    b.drawn = drawnFrom(m, ar, ch, hpBefore);
    const int64_t hp = static_cast<int64_t>(slot(att, CHAR_HP)) + b.drawn;
    CHAR_setInt(att, CHAR_HP,
                toInt(hp < slot(att, CHAR_MAXHP) ? hp : static_cast<int64_t>(slot(att, CHAR_MAXHP))));
    BATTLE_syncRideHp(att);
    return b;
}

}  // namespace

int BATTLE_BloodAttack(int battle, int a, int t, int hitType) {
    Chara* att = BATTLE_getEntryChara(battle, a);
    Chara* tgt = BATTLE_getEntryChara(battle, t);
    if (a == t || !validChara(att) || !validChara(tgt)) return BATTLE_ATTACK_NOTARGET;
    if (knockedOutChecked(att) || knockedOutChecked(tgt) ||
        slot(tgt, CHAR_BATTLEMODE) == BATTLE_CHARMODE_RESCUE)
        return BATTLE_ATTACK_NOTARGET;

    int damage = 0, guard = -1;
    const int outcome = BATTLE_rollHit(att, tgt, &damage, &guard, 0);
    BATTLE_applyTauntDamageRate(&damage, battle, a);
    Chara* v = tgt;
    Chara* guardChara = guard >= 0 ? BATTLE_getEntryChara(battle, guard) : nullptr;
    int result = BATTLE_ATTACK_DONE;
    if (validChara(guardChara)) {
        v = guardChara;
        BATTLE_countHit(battle, v);
        result = BATTLE_ATTACK_GUARDED;
    } else {
        guardChara = nullptr;
        guard = -1;
    }
    const bool miss = outcome == BATTLE_HIT_DODGED;
    const bool critical = outcome == BATTLE_HIT_CRITICAL;
    Chara* h = att;  // the hitter of the hit character
    uint32_t flags = guardChara ? BATTLE_HITFLG_BODYGUARD : 0u;
    Blow blow;
    int ko = 0;
    if (miss) {
        NPC_Lua_NL_DamageCalculateCallBack(att, v, damage, 3, 0);
        BATTLE_debugHitLine(battle, BATTLE_HIT_DODGED, att, v, damage);
        flags |= BATTLE_missFlags(v);
    } else {
        const bool inBattle = BATTLE_checkIndex(slot(v, CHAR_BATTLEINDEX));
        const int tribe = BATTLE_getEquipTribeRate(att, v);
        blow = strike(battle, a, att, v, damage);
        if (blow.dealt) ko = BATTLE_applyHitHp(blow.x, blow.newHp, &blow.amount);
        if (blow.kind == BATTLE_BARRIER_REFLECT) {
            // The hit turned back: from here on the attacker is the one hit, as in a normal attack.
            BATTLE_countHit(battle, att);
            h = v;
            v = att;
        }
        if (!inBattle) {
            flags |= tribe > 0 ? BATTLE_HITFLG_TRIBEPLUS : tribe < 0 ? BATTLE_HITFLG_TRIBEMINUS : 0u;
        } else {
            int injured = 0;
            if (critical && blow.kind != BATTLE_BARRIER_REBIRTH2 && blow.kind != BATTLE_BARRIER_SIDETECH &&
                slot(v, CHAR_HP) <= slot(v, CHAR_MAXHP) / 4 && BATTLE_applyInjury(v, h, 0, 0) != -1)
                injured = 1;
            flags = BATTLE_physicalHitFlags(guardChara != nullptr,
                                            critical ? BATTLE_OUTCOME_CRITICAL : BATTLE_OUTCOME_HIT, 0, tribe,
                                            blow.kind, injured);
            BATTLE_debugHitLine(battle, outcome, h, v, blow.amount);
        }
        // Guard and wake-up by the hit character's own entry.
        if (BattleEntry* e = BATTLE_getCharaEntry(v)) {
            if (commandOf(v) == BATTLE_COM_GUARD && e->data[BATTLE_ENTRY_SLEEP] <= 0 &&
                e->data[BATTLE_ENTRY_STONE] <= 0) {
                flags |= BATTLE_HITFLG_GUARD;
                result = BATTLE_ATTACK_DONE;
            }
            if (e->data[BATTLE_ENTRY_SLEEP] > 0 && blow.amount > 0 && !BATTLE_hitTurnedAway(blow.kind)) {
                e->data[BATTLE_ENTRY_SLEEP] = 0;
                flags |= BATTLE_HITFLG_WAKEUP;
            }
        }
        if (slot(v, CHAR_HP) <= 0) flags |= BATTLE_knockOutHit(battle, h, v, ko, 1);
    }

    // Equipment wear of the hit character.
    const bool reflected = blow.kind == BATTLE_BARRIER_REFLECT;
    const bool fullGuard = guardChara && commandOf(guardChara) == BATTLE_COM_FULLBODYGUARD;
    if (!miss && blow.amount > 0 && (reflected || (!BATTLE_hitTurnedAway(blow.kind) && !fullGuard))) {
        BATTLE_wearEquipmentOf(v);
        flags |= static_cast<uint32_t>(BATTLE_rollEquipmentBreak(h, v));
    }
    BATTLE_writeHitRecord(hitType, a, t, flags, blow.amount);
    BATTLE_writeBloodField(miss ? 0 : blow.drawn);
    if (!miss && (reflected || !BATTLE_hitTurnedAway(blow.kind))) BATTLE_applyEquipmentBreak(h, v);
    if (flags & BATTLE_HITFLG_EQUIPIMAGE) result = BATTLE_ATTACK_BROKE;
    if (guard >= 0 && guard < 2 * BATTLE_ENTRY_MAX) BATTLE_writeBodyGuardField(guard);
    return result;
}
