// The hits of the attack techniques that take something other than HP from their target: Forcecut
// takes force points, GoldAttack gold (a pet's from its owner) and EnergyDrain experience. Each
// resolves one hit on one target entry for the repetition loop and writes that hit's record.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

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
#include "char/char_fever.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "lua/lua_battle_events.h"
#include "lua/lua_item_events.h"
#include "skill/tech.h"

namespace {

using battle_fighter::commandOf;
using battle_fighter::isPet;
using battle_fighter::isPlayer;
using battle_fighter::kindOf;
using battle_fighter::knockedOutChecked;
using battle_fighter::validChara;
using battle_math::toInt;

constexpr int kMsgGoldTaken = 735;  // "%s的%d金币被抢走了！|"
constexpr int kMsgExpTaken = 736;   // "%s的%d经验被抢走了！|"
constexpr int kMsgUntouched = 737;  // "%s没受到任何影响|"

// Steps of "DamageCalculateEvent" and the barrier each case names to it.
constexpr int kStepDodged = 3;
constexpr int kStepForcecut = 11;

constexpr int kRebirthImmune = 2;        // rebirth form that nothing touches
constexpr int kRebirthColumnDealt = 14;  // rebirth rate column of the Forcecut attacker
constexpr int kRebirthColumnTaken = 16;  // and of its target
constexpr int kSkillDodge = 9;           // the target's technique of this skill dodges with 0x100
constexpr int kSkillDodge115 = 115;      // and of this one with 0x8 and 0x8000000
constexpr int kStatusMaskExp = 0x2000;   // the status field of changed experience
constexpr int kDrainCap = 1000;          // the most experience one drain takes
constexpr int kNameSize = 3 * CHAR_STRING_LEN;

// One hit of an attack technique on its way to the record: who struck, who took it, what the record
// shows, and which of the closing steps apply.
struct TechHit {
    int mode;           // the loop's mode: the record form
    int attackerEntry;  // the entries the routine was called with; the record names these
    int targetEntry;
    Chara* hitter;   // the attacker (the target after a reflection)
    Chara* taker;    // the character that took the hit (a body guard, the attacker after a reflection)
    int guard = -1;  // the entry of the body guard that stepped in, -1 none
    int result = BATTLE_ATTACK_DONE;
    uint32_t flags = 0;
    int amount = 0;
    bool wakes = false;
    bool wearsEquipment = false;  // the taker's equipment wears (BATTLE_wearEquipmentOf)
    bool rollsBreak = false;      // the break flags of the taker join the record
    bool armourWear = false;      // the break messages and removals after the record
};

// The entries a hit may be aimed at: two different valid fighters, neither knocked out, the target
// not waiting to join. False (nothing to write) otherwise.
bool aimable(int battle, int a, int t, Chara** att, Chara** tgt) {
    *att = BATTLE_getEntryChara(battle, a);
    *tgt = BATTLE_getEntryChara(battle, t);
    if (a == t || !validChara(*att) || !validChara(*tgt)) return false;
    if (knockedOutChecked(*att) || knockedOutChecked(*tgt)) return false;
    return CHAR_getInt(*tgt, CHAR_BATTLEMODE) != BATTLE_CHARMODE_RESCUE;
}

// The hit on its way, with the body guard (entry `guard`, -1 none) taking it in the target's place.
TechHit startHit(int battle, int mode, int a, int t, Chara* att, Chara* tgt, int guard) {
    TechHit h{mode, a, t, att, tgt};
    Chara* guardChara = guard >= 0 ? BATTLE_getEntryChara(battle, guard) : nullptr;
    if (validChara(guardChara)) {
        h.taker = guardChara;
        h.guard = guard;
        BATTLE_countHit(battle, guardChara);
        h.result = BATTLE_ATTACK_GUARDED;
        h.flags = BATTLE_HITFLG_BODYGUARD;
    }
    return h;
}

// The skill id of the character's current technique, -1 without one.
int currentSkillId(const Chara* c) {
    const int id = CHAR_getInt(c, CHAR_BATTLECOM3);
    const int row = id >= 0 ? TECH_getTechIndex(id) : -1;
    return row >= 0 ? TECH_getInt(row, TECH_SKILLID) : -1;
}

uint32_t dodgeBits(const Chara* taker) {
    const int skill = currentSkillId(taker);
    if (skill == kSkillDodge) return BATTLE_HITFLG_SKILLDODGE;
    if (skill == kSkillDodge115) return BATTLE_HITFLG_MISS | BATTLE_HITFLG_SKILL115DODGE;
    return BATTLE_HITFLG_MISS;
}

uint32_t hitBit(int roll) {
    return roll == BATTLE_HIT_CRITICAL ? BATTLE_HITFLG_CRITICAL : BATTLE_HITFLG_HIT;
}

// What a technique took from a fighter, told in the speech of the turn: `msg` with the escaped name
// and, for 735 and 736, the amount.
void tellTaken(int msg, const Chara* who, int amount) {
    char name[kNameSize];
    UTIL_escapeField(CHAR_getChar(who, CHAR_NAME), name, sizeof name);
    char text[512];
    if (msg == kMsgUntouched)
        TRANSLATE_format(text, sizeof text, msg, name);
    else
        TRANSLATE_format(text, sizeof text, msg, name, amount);
    BATTLE_writeSpeechChatLine(text);
}

// Guard, waking, equipment wear, the record and the body guard's field, in that order.
int closeHit(TechHit& h) {
    BattleEntry* e = BATTLE_getCharaEntry(h.taker);
    // An awake, not petrified guard takes the guarded hit.
    if (e && commandOf(h.taker) == BATTLE_COM_GUARD && e->data[BATTLE_ENTRY_SLEEP] <= 0 &&
        e->data[BATTLE_ENTRY_STONE] < 1) {
        h.result = BATTLE_ATTACK_DONE;
        h.flags |= BATTLE_HITFLG_GUARD;
    }
    if (h.wakes && e && e->data[BATTLE_ENTRY_SLEEP] > 0) {
        e->data[BATTLE_ENTRY_SLEEP] = 0;
        h.flags |= BATTLE_HITFLG_WAKEUP;
    }
    if (h.wearsEquipment) BATTLE_wearEquipmentOf(h.taker);
    if (h.rollsBreak) h.flags |= static_cast<uint32_t>(BATTLE_rollEquipmentBreak(h.hitter, h.taker));
    BATTLE_writeHitRecord(h.mode, h.attackerEntry, h.targetEntry, h.flags, h.amount);
    if (h.armourWear) BATTLE_applyEquipmentBreak(h.hitter, h.taker);
    if (h.guard >= 0 && h.guard < 2 * BATTLE_ENTRY_MAX) BATTLE_writeBodyGuardField(h.guard);
    return h.result;
}

// ---- Forcecut --------------------------------------------------------------------------------------

// "FR:" of the attacker's technique through the option hook; 0 when the technique has no such key.
int forcecutRate(Chara* att) {
    const int id = CHAR_getInt(att, CHAR_BATTLECOM3);
    const int row = id >= 0 ? TECH_getTechIndex(id) : -1;
    if (row < 0) return 0;
    const char* text = TECH_getOptionString(row);
    int value = 0;
    const TechOptionRead read = BATTLE_readTechOption(text ? text : "", "FR:", &value);
    if (read == TechOptionRead::Absent) return 0;
    return NPC_Lua_NL_TechOptionCallBack(att, row, "FR:", read == TechOptionRead::Number ? value : 0);
}

// The rebirth percent of a fighter from the rate table's column pair, 100 when it is not reborn.
int64_t rebirthPercent(const Chara* c, int column) {
    const int level = CHAR_getInt(c, CHAR_REBIRTHLEVEL);
    if (CHAR_getInt(c, CHAR_REBIRTHFLAG) == 0 || level < 1 || level > GameRules.maxrebirthlevel) return 100;
    return BATTLE_rollRateTable(level, column);
}

int64_t saturatedProduct(int64_t x, int64_t y) {
    int64_t out;
    if (!__builtin_mul_overflow(x, y, &out)) return out;
    return (x < 0) != (y < 0) ? INT64_MIN : INT64_MAX;
}

// The FP a Forcecut takes from a fighter with `fp`: the rate share, both rebirth percents, halved by
// the equipment bit 4 of the target, then the action's damage-up factor.
int forcecutAmount(int fp, int rate, int64_t a, int64_t b, bool halved) {
    const int64_t x = toInt(std::trunc(static_cast<double>(fp) * (rate * 0.01)));
    int64_t y = saturatedProduct(saturatedProduct(x, a), b);
    y = y > INT64_MAX - 5000 ? INT64_MAX : y + 5000;
    y /= halved ? 20000 : 10000;
    return toInt(static_cast<double>(static_cast<float>(y) * BATTLE_actionDamageUpRate));
}

// FP of `c` lowered by `amount`, held within 0 and its maximum; a ridden pet shares the change.
void takeFp(Chara* c, int amount) {
    const int64_t fp = std::max<int64_t>(0, int64_t{CHAR_getInt(c, CHAR_FP)} - amount);
    CHAR_setInt(c, CHAR_FP, static_cast<int>(std::min<int64_t>(CHAR_getInt(c, CHAR_MAXFP), fp)));
    BATTLE_syncRideFp(c);
}

// What a Forcecut that was not dodged meets, in the order the cases are tested.
enum class ForcecutCase { SideTech, Reflect, Rebirth, Absorb, Nullify, Plain };
struct ForcecutRow {
    ForcecutCase which;
    int eventBarrier;  // the barrier named to "DamageCalculateEvent", -1 no event
    uint32_t flag;
    bool takesFp;     // someone loses the amount
    bool injuryTest;  // a critical hit may injure
    bool wakes;
    bool armourWear;
};
constexpr ForcecutRow kForcecutRows[] = {
    {ForcecutCase::SideTech, -1, BATTLE_HITFLG_SIDETECH, false, false, false, false},
    {ForcecutCase::Reflect, 2, BATTLE_HITFLG_ATKREFLECT, true, true, false, true},
    {ForcecutCase::Rebirth, -1, BATTLE_HITFLG_REBIRTH2, false, false, false, false},
    {ForcecutCase::Absorb, 1, BATTLE_HITFLG_ATKABSORB, true, true, false, false},
    {ForcecutCase::Nullify, 3, BATTLE_HITFLG_ATKNULLIFY, true, true, false, false},
    {ForcecutCase::Plain, 0, 0, true, true, true, true},
};

const ForcecutRow& forcecutRow(int battle, int a, Chara* att, Chara* taker) {
    ForcecutCase which = ForcecutCase::Plain;
    const int barrier = BATTLE_getPhysicalBarrierFlag(taker);
    if (BATTLE_sideTechApplies(CHAR_getInt(taker, CHAR_BATTLEINDEX), a,
                               BATTLE_getCharaEntryNo(battle, taker)) == 1)
        which = ForcecutCase::SideTech;
    else if (barrier == BATTLE_BARRIER_ATKREFLECT && BATTLE_isLongRangeAttack(att) == 0)
        which = ForcecutCase::Reflect;
    else if (barrier == BATTLE_BARRIER_REBIRTH)
        which = ForcecutCase::Rebirth;
    else if (barrier == BATTLE_BARRIER_ATKABSORB)
        which = ForcecutCase::Absorb;
    else if (barrier == BATTLE_BARRIER_ATKNULLIFY)
        which = ForcecutCase::Nullify;
    for (const ForcecutRow& row : kForcecutRows)
        if (row.which == which) return row;
    return kForcecutRows[std::size(kForcecutRows) - 1];
}

}  // namespace

int BATTLE_Forcecut(int battle, int a, int t, int mode) {
    Chara* att;
    Chara* tgt;
    if (!aimable(battle, a, t, &att, &tgt)) return BATTLE_ATTACK_NOTARGET;
    // The roll decides dodge, critical and the body guard; its damage is not what a Forcecut takes.
    int rolled = 0, guard = -1;
    const int roll = BATTLE_rollHit(att, tgt, &rolled, &guard, 0);
    TechHit h = startHit(battle, mode, a, t, att, tgt, guard);
    const int rate = forcecutRate(att);
    const int64_t rateA = rebirthPercent(att, kRebirthColumnDealt);
    const int64_t rateB = rebirthPercent(h.taker, kRebirthColumnTaken);
    const bool halved = BATTLE_getEquipEffectBits(h.taker) & BATTLE_EQUIPEFFECT_BIT4;
    int amount = forcecutAmount(CHAR_getInt(h.taker, CHAR_FP), rate, rateA, rateB, halved);

    if (roll == BATTLE_HIT_DODGED) {
        NPC_Lua_NL_DamageCalculateCallBack(att, h.taker, amount, kStepDodged, 0);
        h.flags |= dodgeBits(h.taker);
        h.amount = amount;
        h.wakes = true;
        BATTLE_debugHitLine(battle, roll, att, h.taker, amount);
        return closeHit(h);
    }

    Chara* struck = h.taker;
    const ForcecutRow& row = forcecutRow(battle, a, att, struck);
    if (row.eventBarrier >= 0)
        amount = NPC_Lua_NL_DamageCalculateCallBack(att, struck, amount, kStepForcecut, row.eventBarrier);
    switch (row.which) {
        case ForcecutCase::Reflect:
            // The barrier turns the cut on the attacker, and from here the two change places.
            takeFp(att, amount);
            BATTLE_clearBarrierBlock(battle, struck);
            BATTLE_countHit(battle, att);
            h.hitter = struck;
            h.taker = att;
            break;
        case ForcecutCase::Rebirth:
            CHAR_setInt(
                struck, CHAR_FP,
                std::clamp(CHAR_getInt(struck, CHAR_FP), 0, std::max(0, CHAR_getInt(struck, CHAR_MAXFP))));
            amount = 0;
            break;
        case ForcecutCase::Absorb:
            takeFp(struck, amount);
            BATTLE_clearBarrierBlock(battle, struck);
            break;
        case ForcecutCase::Nullify:
            takeFp(struck, amount);
            BATTLE_wearNullification(battle, struck);
            break;
        case ForcecutCase::Plain:
            takeFp(struck, amount);
            break;
        case ForcecutCase::SideTech:
            break;
    }
    h.flags |= row.flag | hitBit(roll);
    if (roll == BATTLE_HIT_CRITICAL && row.injuryTest &&
        CHAR_getInt(h.taker, CHAR_HP) <= CHAR_getInt(h.taker, CHAR_MAXHP) / 4 &&
        BATTLE_applyInjury(h.taker, h.hitter, 0, 0) != -1)
        h.flags |= BATTLE_HITFLG_INJURED;
    BATTLE_debugHitLine(battle, roll, att, struck, amount);

    h.amount = amount;
    h.wakes = row.wakes;
    // A full body guard keeps its equipment whole.
    const bool fullGuard = h.guard >= 0 && commandOf(h.taker) == BATTLE_COM_FULLBODYGUARD;
    h.wearsEquipment = h.rollsBreak = amount > 0 && !fullGuard;
    h.armourWear = row.armourWear;
    return closeHit(h);
}

int BATTLE_GoldAttack(int battle, int a, int t, int mode) {
    Chara* att;
    Chara* tgt;
    if (!aimable(battle, a, t, &att, &tgt)) return BATTLE_ATTACK_NOTARGET;
    int damage = 0, guard = -1;
    const int roll = BATTLE_rollHit(att, tgt, &damage, &guard, 0);
    BATTLE_applyTauntDamageRate(&damage, battle, a);
    TechHit h = startHit(battle, mode, a, t, att, tgt, guard);
    // The record shows the rolled damage, whatever gold it took.
    h.amount = damage;

    if (roll == BATTLE_HIT_DODGED) {
        NPC_Lua_NL_DamageCalculateCallBack(att, h.taker, damage, kStepDodged, 0);
        h.flags |= dodgeBits(h.taker);
        h.wakes = true;
        BATTLE_debugHitLine(battle, roll, att, h.taker, damage);
        return closeHit(h);
    }

    h.flags |= hitBit(roll);
    h.rollsBreak = true;
    // Gold is a player's: a pet's comes from its owner, and nobody else carries any.
    const bool enemy = kindOf(h.taker) == CHAR_TYPEENEMY;
    Chara* holder = isPet(h.taker) ? CHAR_getPetOwner(h.taker) : h.taker;
    const bool hasGold = validChara(holder) && isPlayer(holder) && CHAR_getInt(holder, CHAR_GOLD) >= 1;
    if (!enemy && BATTLE_sideTechApplies(CHAR_getInt(att, CHAR_BATTLEINDEX), a,
                                         BATTLE_getCharaEntryNo(battle, h.taker)) == 1) {
        h.flags |= BATTLE_HITFLG_SIDETECH;
    } else if (enemy || !hasGold) {
        h.amount = 0;
        h.wakes = true;
        h.armourWear = true;
    } else {
        const int gold = CHAR_getInt(holder, CHAR_GOLD);
        const bool immune = CHAR_getInt(h.taker, CHAR_REBIRTHFLAG) == kRebirthImmune;
        const int taken = immune ? 0 : std::clamp(damage, 0, gold);
        CHAR_setInt(holder, CHAR_GOLD, gold - taken);
        CHAR_sendStatus(holder, CHAR_STATUS_GOLD);
        // The gold is gone: nobody receives it.
        tellTaken(taken >= 1 ? kMsgGoldTaken : kMsgUntouched, holder, taken);
        if (immune) {
            h.flags |= BATTLE_HITFLG_REBIRTH2;
        } else {
            h.wakes = true;
            h.armourWear = true;
        }
    }
    BATTLE_debugHitLine(battle, roll, att, h.taker, h.amount);
    return closeHit(h);
}

int BATTLE_EnergyDrain(int battle, int a, int t, int mode) {
    Chara* att;
    Chara* tgt;
    if (!aimable(battle, a, t, &att, &tgt)) return BATTLE_ATTACK_NOTARGET;
    // No dodge and no critical hit: the drain always lands.
    BATTLE_countHit(battle, tgt);
    TechHit h = startHit(battle, mode, a, t, att, tgt, BATTLE_findBodyGuard(att, tgt, -1));
    Chara* v = h.taker;
    const int rate = BATTLE_getTechOptionInt(att, "AR");
    const int exp = CHAR_getInt(v, CHAR_EXP);
    // A level beyond the experience table shows no hit, though the drain still takes.
    if (CHAR_getLevelExp(CHAR_getInt(v, CHAR_LV)) >= 0) h.flags |= BATTLE_HITFLG_HIT;

    int drained = 0;
    if (CHAR_getInt(v, CHAR_REBIRTHFLAG) == kRebirthImmune) {
        CHAR_setInt(v, CHAR_EXP, std::max(exp, 0));
        h.flags |= BATTLE_HITFLG_REBIRTH2;
    } else {
        const float share = static_cast<float>(rate * 0.01);
        drained = std::min(toInt(static_cast<double>(share * static_cast<float>(exp))), kDrainCap);
        CHAR_setInt(v, CHAR_EXP, toInt(std::max<int64_t>(0, int64_t{exp} - drained)));
    }

    char name[kNameSize];
    UTIL_escapeField(CHAR_getChar(v, CHAR_NAME), name, sizeof name);
    if (SetupConfig.battledebugmsg) {
        char text[512];
        TRANSLATE_format(text, sizeof text, kMsgExpTaken, name, drained);
        BATTLE_sendDebugMsg(battle, text);
    }
    tellTaken(drained > 0 ? kMsgExpTaken : kMsgUntouched, v, drained);
    if (drained > 0) CHAR_sendStatus(v, kStatusMaskExp);

    h.amount = drained;
    h.wakes = !(h.flags & BATTLE_HITFLG_REBIRTH2);
    h.wearsEquipment = h.rollsBreak = h.armourWear = drained > 0;
    return closeHit(h);
}
