// The physical attacks that strike more than once or in an unusual way: the double attack on a
// target and the fighter in front of it, the combination attack whose members pool their damage
// into one blow, and the Madmax follow-ups in which the berserk attacker strikes itself or its row.

#include <algorithm>
#include <cstdint>
#include <string>

#include "battle/battle_action.h"
#include "battle/battle_apply.h"
#include "battle/battle_attack.h"
#include "battle/battle_combo.h"
#include "battle/battle_damage.h"
#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_knockout.h"
#include "battle/battle_math.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_roll.h"
#include "battle/battle_services.h"
#include "battle/battle_target.h"
#include "battle/battle_techopt.h"
#include "battle/battle_text.h"
#include "char/char_base.h"
#include "char/char_recalc.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "lua/lua_battle_events.h"

// Combinations start once their hits exist: this is the routine the turn's combination calls.
BattleComboHits BATTLE_comboHits = BATTLE_comboAttack;

namespace {

using battle_fighter::commandOf;
using battle_fighter::isEnemy;
using battle_fighter::isPet;
using battle_fighter::isPlayer;
using battle_fighter::knockedOutChecked;
using battle_fighter::slot;
using battle_fighter::validChara;
using battle_math::toInt;

constexpr int kMsgSpecialGuard = 689;   // "(%s)使用了特殊防卫(%d%%)提升了数值(%d→%d)"
constexpr int kMsgComboStart = 691;     // the combination's first debug line (no catalogue text yet)
constexpr int kMsgComboHit = 692;       // a member's hit (no catalogue text yet)
constexpr int kMsgComboCritical = 693;  // a member's critical hit (no catalogue text yet)

constexpr int kComboMembersMax = 10;
constexpr int kRowSize = 5;
constexpr int kFrontOffset = 5;      // the entry in the other row of the same column
constexpr int kComboDamageKind = 8;  // DamageCalculateEvent kind of a combination share (+1 critical)
constexpr int kLoyaltyBelowLevel = 20, kLoyaltyOtherwise = 2;
// The extended Madmax strikes its row in this order of positions.
constexpr int kRowStrikeOrder[kRowSize] = {3, 1, 0, 2, 4};

bool melee(Chara* c) {
    return BATTLE_isLongRangeAttack(c) == 0;
}

// A fighter that can take a hit: valid, standing and not being rescued.
bool hittable(Chara* c) {
    return validChara(c) && !knockedOutChecked(c) && slot(c, CHAR_BATTLEMODE) != BATTLE_CHARMODE_RESCUE;
}

bool fullBodyGuard(Chara* guard) {
    return guard && commandOf(guard) == BATTLE_COM_FULLBODYGUARD;
}

// ---- Madmax ----------------------------------------------------------------------------------------

// One berserk blow of a on v: the critical roll, the damage at the action's rate and the technique's
// "AR:" percent, the blow applied, its flags and the knock-out (without the defeat bookkeeping).
uint32_t berserkBlow(int battle, Chara* a, Chara* v, bool bodyGuard, int* dealt) {
    int base = 0;
    const bool critical = BATTLE_rollCriticalDamage(a, v, &base) == 1;
    // The damage routine reads the roll's result for the damage event.
    BATTLE_lastHitResult = critical ? BATTLE_HIT_CRITICAL : BATTLE_HIT_NORMAL;
    const int rated = toInt(static_cast<double>(static_cast<float>(base) * BATTLE_actionDamageRate));
    int damage = toInt(static_cast<int64_t>(rated) * BATTLE_getTechOptionInt(a, "AR:") / 100);
    int kind = 0;
    const int ko = BATTLE_calcPhysicalDamage(a, v, &damage, &kind, BATTLE_PHYSICAL_ATTACK, 0);
    const int tribe = BATTLE_getEquipTribeRate(a, v);
    int injured = 0;
    if (critical && kind != BATTLE_BARRIER_REBIRTH2 && kind != BATTLE_BARRIER_SIDETECH &&
        slot(v, CHAR_HP) <= slot(v, CHAR_MAXHP) / 4 && BATTLE_applyInjury(v, a, 0, 0) != -1)
        injured = 1;
    BATTLE_debugHitLine(battle, critical ? BATTLE_HIT_CRITICAL : BATTLE_HIT_NORMAL, a, v, damage);
    uint32_t flags = BATTLE_physicalHitFlags(
        bodyGuard, critical ? BATTLE_OUTCOME_CRITICAL : BATTLE_OUTCOME_HIT, 0, tribe, kind, injured);
    if (slot(v, CHAR_HP) <= 0) flags |= BATTLE_knockOutHit(battle, a, v, ko, 0);
    *dealt = damage;
    return flags;
}

bool amongFirst(const int* list, int count, int entry) {
    if (!list) return false;
    for (int i = 0; i < count; ++i)
        if (list[i] == entry) return true;
    return false;
}

// ---- the combination --------------------------------------------------------------------------------

// What a member's hit left for the steps after the members' loop.
struct MemberHit {
    Chara* member = nullptr;
    Chara* hit = nullptr;  // the hit character of its record
    bool reflected = false;
    int ko = 0;
};

// The combination's target fell: the members share the kill, then the target falls.
void comboKnockOut(int battle, BattleRecord* record, const int* members, int count, int lead, Chara* x,
                   const MemberHit& last) {
    for (int i = 0; i < count; ++i) {
        Chara* m = BATTLE_getEntryChara(battle, members[i]);
        if (!validChara(m)) continue;
        if (isPet(m))
            CHAR_addPetLoyalty(m,
                               slot(m, CHAR_LV) < slot(x, CHAR_LV) ? kLoyaltyBelowLevel : kLoyaltyOtherwise);
        if (slot(x, CHAR_LV) >= slot(m, CHAR_LV))
            BATTLE_addFame(battle, members[i], BATTLE_getCharaEntryNo(battle, x), BATTLE_FAME_HITENEMY);
        if (record->type != BATTLE_TYPE_P_vs_P) {
            BATTLE_shareKillRewards(battle, m, x, count, i == lead ? 1 : 2);
            CHAR_setInt(m, CHAR_KILLPETCOUNT, toInt(static_cast<int64_t>(slot(m, CHAR_KILLPETCOUNT)) + 1));
        }
    }
    if (slot(x, CHAR_HP) > 0) return;
    CHAR_setInt(x, CHAR_HP, 0);
    if (last.ko) {
        CHAR_setInt(x, CHAR_BATTLEFLG, slot(x, CHAR_BATTLEFLG) | CHAR_BATTLEFLG_DIEPOINT);
        BATTLE_takePetFromOwner(x);
    }
    CHAR_setInt(x, CHAR_BATTLEMODE, BATTLE_CHARMODE_FINAL);
    if (record->type == BATTLE_TYPE_P_vs_P || record->gainMode == 1)
        BATTLE_handleDefeat(battle, last.member, x, members);
    BATTLE_markFallen(x, 1);
    if (last.ko)
        BATTLE_onCharaDown(battle, nullptr, x);
    else
        BATTLE_onCharaDefeated(battle, x, x);
}

// A member that its own reflected blow knocked out, struck by h.
void reflectedMemberFalls(int battle, Chara* h, const MemberHit& hit) {
    Chara* m = hit.member;
    CHAR_setInt(m, CHAR_HP, 0);
    const int attackers[2] = {BATTLE_getCharaEntryNo(battle, h), -1};
    BATTLE_handleDefeat(battle, h, m, attackers);
    BATTLE_markFallen(m, 1);
    BATTLE_applyInjury(m, h, 0, 0);
    if (hit.ko) {
        CHAR_setInt(m, CHAR_BATTLEFLG, slot(m, CHAR_BATTLEFLG) | CHAR_BATTLEFLG_DIEPOINT);
        BATTLE_onCharaDown(battle, h, m);
    } else {
        BATTLE_onCharaDefeated(battle, h, m);
    }
}

// The member's debug text, without its catalogue line when the catalogue has none.
std::string comboDebugText(bool critical, Chara* m, Chara* v, int damage) {
    if (!SetupConfig.battledebugmsg) return "";
    char text[512];
    TRANSLATE_format(text, sizeof text, critical ? kMsgComboCritical : kMsgComboHit, CHAR_getUseName(m),
                     CHAR_getUseName(v), damage, slot(m, CHAR_ATTACK), slot(v, CHAR_DEFENCE));
    return text;
}

}  // namespace

// ---- the double attack ---------------------------------------------------------------------------------

int BATTLE_Wattack(int battle, int a, int t) {
    Chara* att = BATTLE_getEntryChara(battle, a);
    Chara* first = BATTLE_getEntryChara(battle, t);
    if (a == t || !validChara(att) || !validChara(first)) return BATTLE_ATTACK_NOTARGET;
    BATTLE_logSameSideHit(battle, att, a, first, t);
    if (knockedOutChecked(att) || !hittable(first)) return BATTLE_ATTACK_NOTARGET;

    int result = BATTLE_ATTACK_DONE;
    int guard = -1;
    int target = t;
    for (int hit = 0; hit < 2; ++hit) {
        Chara* d = BATTLE_getEntryChara(battle, target);
        if (!hittable(d)) break;
        int damage = 0;
        const int outcome = BATTLE_rollHit(att, d, &damage, &guard, 0);
        BATTLE_applyTauntDamageRate(&damage, battle, a);
        const bool miss = outcome == BATTLE_HIT_DODGED;
        if (BattleEntry* aimed = BATTLE_getCharaEntry(d);
            aimed && (BATTLE_checkDummyDoll(d, damage, BATTLE_DUMMYDOLL_PHYSICAL) & 1))
            ++aimed->data[BATTLE_ENTRY_ATKNULLIFY];
        if (guard == t) {
            // The first target guards for itself or for the fighter in front of it: the attack ends.
            if (BattleRecord* record = BATTLE_getRecord(battle)) record->bodyGuardMark = -1;
            return hit == 0 ? BATTLE_ATTACK_NOTARGET : BATTLE_ATTACK_GUARDED;
        }

        Chara* v = d;
        Chara* h = att;
        Chara* guardChara = guard >= 0 ? BATTLE_getEntryChara(battle, guard) : nullptr;
        if (validChara(guardChara)) {
            v = guardChara;
            BATTLE_countHit(battle, v);
            if (hit == 0) result = BATTLE_ATTACK_GUARDED;
        } else {
            guardChara = nullptr;
            guard = -1;
        }

        // The second blow only breaks a barrier: it neither turns back nor heals.
        int kind = hit == 0 ? 0 : BATTLE_DAMAGEFLAG_NO_BARRIER_EFFECT;
        int tribe = 0;
        if (miss) {
            NPC_Lua_NL_DamageCalculateCallBack(att, v, damage, 3, 0);
            kind = 0;
        } else {
            BATTLE_calcPhysicalDamage(att, v, &damage, &kind, BATTLE_PHYSICAL_ATTACK, 0);
            tribe = BATTLE_getEquipTribeRate(att, v);
        }
        const bool reflected = hit == 0 && kind == BATTLE_BARRIER_REFLECT;
        if (reflected) {
            if (BATTLE_reflectReachesAttacker(att)) BATTLE_countHit(battle, att);
            h = v;
            v = att;
        }

        int injured = 0;
        if (miss) {
            BATTLE_debugHitLine(battle, BATTLE_HIT_DODGED, h, v, damage);
        } else {
            if (outcome == BATTLE_HIT_CRITICAL && kind != BATTLE_BARRIER_REBIRTH2 &&
                kind != BATTLE_BARRIER_SIDETECH && slot(v, CHAR_HP) <= slot(v, CHAR_MAXHP) / 4 &&
                BATTLE_applyInjury(v, h, 0, 0) != -1)
                injured = 1;
            BATTLE_debugHitLine(battle, outcome, h, v, damage);
        }
        const int rolled = miss                             ? BATTLE_OUTCOME_MISS
                           : outcome == BATTLE_HIT_CRITICAL ? BATTLE_OUTCOME_CRITICAL
                                                            : BATTLE_OUTCOME_HIT;
        uint32_t flags = BATTLE_physicalHitFlags(guardChara != nullptr, rolled,
                                                 miss ? BATTLE_missFlags(v) : 0, tribe, kind, injured);

        // Guard and wake-up by the hit character's own entry.
        if (BattleEntry* e = BATTLE_getCharaEntry(v)) {
            if (commandOf(v) == BATTLE_COM_GUARD && e->data[BATTLE_ENTRY_SLEEP] <= 0 &&
                e->data[BATTLE_ENTRY_STONE] <= 0) {
                flags |= BATTLE_HITFLG_GUARD;
                if (hit == 0) result = BATTLE_ATTACK_DONE;
            } else if (e->data[BATTLE_ENTRY_SLEEP] > 0 && damage > 0 && !BATTLE_hitTurnedAway(kind)) {
                e->data[BATTLE_ENTRY_SLEEP] = 0;
                flags |= BATTLE_HITFLG_WAKEUP;
            }
        }
        // A double attack's knock-out never blows the fighter away.
        if (slot(v, CHAR_HP) <= 0) flags |= BATTLE_knockOutHit(battle, h, v, 0, 1);

        // The fighter in front of a back-row target takes a second blow at the technique's rate.
        bool again = false;
        if (hit == 0) {
            const int front = t - kFrontOffset;
            again = t % BATTLE_ENTRY_MAX >= kFrontOffset && front != a && !guardChara && !miss &&
                    !BATTLE_hitTurnedAway(kind) && hittable(BATTLE_getEntryChara(battle, front));
            if (again) {
                BATTLE_actionDamageRate =
                    static_cast<float>(BATTLE_getTechOptionScaled(att, "SR:", 0) / 100.0);
                flags |= BATTLE_HITFLG_EFFECT;
            }
        }

        const bool wears = !miss && damage > 0 &&
                           ((reflected && BATTLE_reflectReachesAttacker(att)) ||
                            (!BATTLE_hitTurnedAway(kind) && !fullBodyGuard(guardChara)));
        if (wears) {
            BATTLE_wearEquipmentOf(v);
            flags |= static_cast<uint32_t>(BATTLE_rollEquipmentBreak(h, v));
        }
        // The record's continuation fields: the broken equipment's images first, then the body
        // guard, then the panic attack's status code, as after a normal hit.
        BATTLE_writeTargetHitRecord(target, flags, damage);
        if (!miss && damage > 0 &&
            ((reflected && BATTLE_reflectReachesAttacker(att)) || !BATTLE_hitTurnedAway(kind)))
            BATTLE_applyEquipmentBreak(h, v);
        if (flags & BATTLE_HITFLG_EQUIPIMAGE) result = BATTLE_ATTACK_BROKE;
        if (guard >= 0 && guard < 2 * BATTLE_ENTRY_MAX) BATTLE_writeBodyGuardField(guard);
        if (commandOf(att) == BATTLE_COM_PANICATTACK) BATTLE_writeStatusCodeField(0);
        if (!again) break;
        target = t - kFrontOffset;
    }
    return result;
}

// ---- Madmax ------------------------------------------------------------------------------------------

void BATTLE_doMadmax(int battle, int A, int count, const int* hitTargets) {
    Chara* a = BATTLE_getEntryChara(battle, A);
    if (!validChara(a)) return;
    BATTLE_countHit(battle, a);
    // A body guard of its own side that the action did not strike may take the blow.
    int g = BATTLE_findBodyGuard(a, a, -1);
    Chara* v = a;
    if (g != -1 && count > 0 && !amongFirst(hitTargets, count, g)) {
        Chara* guard = BATTLE_getEntryChara(battle, g);
        if (validChara(guard)) {
            v = guard;
            BATTLE_countHit(battle, v);
        } else {
            g = -1;
        }
    } else {
        g = -1;
    }
    int damage = 0;
    const uint32_t flags = berserkBlow(battle, a, v, g != -1, &damage);
    BATTLE_writeTargetHitRecord(A, flags, damage);
    if (g >= 0 && g < 2 * BATTLE_ENTRY_MAX) BATTLE_writeBodyGuardField(g);
}

void BATTLE_MadmaxEx(int battle, int A) {
    Chara* a = BATTLE_getEntryChara(battle, A);
    if (!validChara(a)) return;
    BATTLE_countHit(battle, a);
    const int side = slot(a, CHAR_BATTLESIDE);
    if (side != 0 && side != 1) return;
    const int rowStart = A % BATTLE_ENTRY_MAX >= kRowSize ? kRowSize : 0;
    for (int pos : kRowStrikeOrder) {
        const int entry = side * BATTLE_ENTRY_MAX + rowStart + pos;
        if (entry == A) continue;
        Chara* v = BATTLE_getEntryChara(battle, entry);
        if (!validChara(v) || knockedOutChecked(v) || slot(v, CHAR_HP) <= 0) continue;
        int damage = 0;
        const uint32_t flags = berserkBlow(battle, a, v, false, &damage);
        BATTLE_writeTargetHitRecord(entry, flags, damage);
    }
}

// ---- the combination ---------------------------------------------------------------------------------

void BATTLE_comboAttack(int battle, int* members, int T, int lead) {
    BattleRecord* record = BATTLE_getRecord(battle);
    Chara* t = BATTLE_getEntryChara(battle, T);
    if (!record || !members || !validChara(t)) return;
    BATTLE_sendDebugLine(battle, kMsgComboStart);

    int count = 0;
    while (count < kComboMembersMax && members[count] != -1) ++count;
    // The pool goes with the last member that strikes: only standing members strike, and a member's
    // HP changes only by its own reflected blow.
    int last = -1;
    for (int i = 0; i < count; ++i) {
        Chara* m = BATTLE_getEntryChara(battle, members[i]);
        if (validChara(m) && slot(m, CHAR_HP) > 0) last = i;
    }

    int64_t pool = 0;
    int reduction = 0;
    int topLevel = 1;
    MemberHit lastHit;
    MemberHit reflected[kComboMembersMax];
    int reflectedCount = 0;
    for (int i = 0; i < count; ++i) {
        const int entry = members[i];
        Chara* m = BATTLE_getEntryChara(battle, entry);
        if (!validChara(m) || slot(m, CHAR_HP) <= 0) continue;
        topLevel = std::max(topLevel, slot(m, CHAR_LV));
        BATTLE_addFame(battle, entry, T, BATTLE_FAME_ATTACK);
        int damage = 0;
        int guard = BATTLE_GUARD_FORBIDDEN;
        const bool critical =
            BATTLE_rollHit(m, t, &damage, &guard, BATTLE_ROLLMODE_COMBINATION) == BATTLE_HIT_CRITICAL;
        BATTLE_applyTauntDamageRate(&damage, battle, entry);
        if (damage < 1) damage = 1;

        // A barrier takes the member's blow at once; otherwise its share goes into the pool.
        const int barrier = BATTLE_getPhysicalBarrierFlag(t);
        int kind = 0, ko = 0;
        int shown = damage;
        const bool atOnce = barrier == BATTLE_BARRIER_REBIRTH || barrier == BATTLE_BARRIER_ATKABSORB ||
                            barrier == BATTLE_BARRIER_ATKNULLIFY ||
                            (barrier == BATTLE_BARRIER_ATKREFLECT && melee(m));
        if (atOnce) {
            ko = BATTLE_calcPhysicalDamage(m, t, &shown, &kind, BATTLE_PHYSICAL_ATTACK, 1);
        } else {
            const BattleEntry* te = BATTLE_getCharaEntry(t);
            if (commandOf(t) == BATTLE_COM_SPECIALGUARD && te && te->data[BATTLE_ENTRY_CONFUSION] <= 0 &&
                te->data[BATTLE_ENTRY_SLEEP] <= 0 && te->data[BATTLE_ENTRY_STONE] <= 0) {
                reduction = BATTLE_getTechOptionRSRE(t);
                kind = BATTLE_BARRIER_SPECIALGUARD;
            }
            const int64_t cut = std::max<int64_t>(1, damage - static_cast<int64_t>(damage) * reduction / 100);
            if (kind == BATTLE_BARRIER_SPECIALGUARD)
                BATTLE_sendDebugLine(battle, kMsgSpecialGuard, CHAR_getChar(t, CHAR_NAME), reduction, damage,
                                     toInt(cut));
            const double boosted =
                (count * static_cast<double>(GameRules.comborate) + 1) * static_cast<double>(cut);
            shown = NPC_Lua_NL_DamageCalculateCallBack(m, t, toInt(boosted),
                                                       kComboDamageKind + (critical ? 1 : 0), 0);
            pool += shown;
        }
        if (i == last) {
            // The last member deals the pooled blow; a reborn target takes none of it.
            int blow = toInt(std::max<int64_t>(pool, 1));
            int poolKind = BATTLE_DAMAGEFLAG_IMMUNITY_ONLY;
            const int poolKo =
                BATTLE_calcPhysicalDamage(m, t, &blow, &poolKind, BATTLE_PHYSICAL_COMBINATION2, 1);
            pool = (poolKind & BATTLE_BARRIER_REBIRTH) ? 0 : blow;
            if (kind != BATTLE_BARRIER_REFLECT) ko = poolKo;
        }

        MemberHit hitNow;
        hitNow.member = m;
        hitNow.hit = t;
        Chara* hitter = m;
        if (kind == BATTLE_BARRIER_REFLECT) {
            BATTLE_countHit(battle, m);
            hitNow.reflected = true;
            hitNow.hit = m;
            hitter = t;
        }
        Chara* v = hitNow.hit;

        uint32_t w = 0;
        if (BattleEntry* te = BATTLE_getCharaEntry(t);
            te && te->data[BATTLE_ENTRY_SLEEP] > 0 && kind != BATTLE_BARRIER_REFLECT &&
            kind != BATTLE_BARRIER_ABSORB && kind != BATTLE_BARRIER_NULLIFY &&
            kind != BATTLE_BARRIER_REBIRTH2) {
            te->data[BATTLE_ENTRY_SLEEP] = 0;
            w = BATTLE_HITFLG_WAKEUP;
        }
        int injured = 0;
        if (critical && kind != BATTLE_BARRIER_REBIRTH2 && slot(v, CHAR_HP) <= slot(v, CHAR_MAXHP) / 4 &&
            BATTLE_applyInjury(v, m, 0, 0) != -1)
            injured = 1;
        w |= BATTLE_physicalHitFlags(0, critical ? BATTLE_OUTCOME_CRITICAL : BATTLE_OUTCOME_HIT, 0, 0, kind,
                                     injured);
        // The member's debug line; its marks are added only to a line the catalogue gives.
        std::string debug = comboDebugText(critical, m, v, shown);
        auto mark = [&debug](const char* text) {
            if (!debug.empty()) debug += text;
        };
        if (commandOf(v) == BATTLE_COM_GUARD) {
            w |= BATTLE_HITFLG_GUARD;
            mark("(GUARD)");
        }
        if (slot(v, CHAR_HP) <= 0) {
            if ((slot(v, CHAR_BATTLEFLG) & CHAR_BATTLEFLG_NOLIFE) ||
                (isEnemy(v) && (w & BATTLE_HITFLG_CRITICAL) && UTIL_random(1, 100) < 50))
                ko = 1;
            if (i == last && BATTLE_applyInjury(v, m, 0, topLevel) != -1) w |= BATTLE_HITFLG_INJURED;
            if (ko == 1 || ko == 2) {
                mark(ko == 1 ? "ultimate 1" : "ultimate 2");
                w |= BATTLE_HITFLG_DEAD | BATTLE_HITFLG_BLOWAWAY;
            } else {
                w |= BATTLE_HITFLG_DEAD;
            }
        }
        hitNow.ko = ko;

        if (kind != BATTLE_BARRIER_ABSORB && kind != BATTLE_BARRIER_NULLIFY &&
            kind != BATTLE_BARRIER_REBIRTH2) {
            BATTLE_wearEquipmentOf(v);
            w |= static_cast<uint32_t>(BATTLE_rollEquipmentBreak(hitter, v));
        }
        BATTLE_writeComboRecord(entry, w, shown);
        BATTLE_applyEquipmentBreak(hitter, v);
        if (!debug.empty()) BATTLE_sendDebugMsg(battle, debug.c_str());
        if (ko > 0)
            if (BattleEntry* ve = BATTLE_getCharaEntry(v)) ve->data[BATTLE_ENTRY_FLG] |= 1;

        if (hitNow.reflected && reflectedCount < kComboMembersMax) reflected[reflectedCount++] = hitNow;
        lastHit = hitNow;
    }
    if (last < 0) return;

    Chara* x = lastHit.hit;
    if (slot(x, CHAR_HP) <= 0) comboKnockOut(battle, record, members, count, lead, x, lastHit);
    // Members knocked out by their own reflected blows fall to whoever struck the last record.
    Chara* h = lastHit.reflected ? t : lastHit.member;
    for (int i = 0; i < reflectedCount; ++i) {
        const MemberHit& r = reflected[i];
        if (r.member == x || slot(r.member, CHAR_HP) > 0) continue;
        reflectedMemberFalls(battle, h, r);
    }
}
