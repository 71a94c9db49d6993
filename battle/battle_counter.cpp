// Counterattacks and injuries. A fighter that was just attacked may strike back at its attacker
// (three quarters of a rolled hit, the cross counter at full strength), with its own roll, damage,
// knock-out and record in the turn movie; and a heavy blow may leave a lasting injury (slot 41) on a
// player or a pet and its rider, told in the speech of the turn.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "battle/battle_action.h"
#include "battle/battle_apply.h"
#include "battle/battle_attack.h"
#include "battle/battle_damage.h"
#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_knockout.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_roll.h"
#include "battle/battle_services.h"
#include "battle/battle_target.h"
#include "battle/battle_text.h"
#include "battle/battle_turn.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_recalc.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item_custom.h"
#include "lua/npc_lua.h"
#include "skill/tech.h"

namespace {

using battle_fighter::commandOf;
using battle_fighter::endCopyLink;
using battle_fighter::kindOf;
using battle_fighter::validChara;

// debugLine picks one of the first four by the outcome of the roll, while the last is written to
// the turn's speech by BATTLE_applyInjury.
constexpr int kMsgCounterMiss = 636;
constexpr int kMsgCounterHit = 637;
constexpr int kMsgCounterCritical = 638;
constexpr int kMsgCounterGraze = 643;
constexpr int kMsgInjured = 664;  // "%s受伤了。|"

constexpr int kRangedFlags = 0x70;  // custom weapon kinds that attack from range
constexpr int kSpearFlag = 0x4;     // custom weapon kinds that count as a spear for the counter
constexpr int kWeaponSpear = 2;
constexpr int kNeverCounters = 0x80;  // battle flag bit 7
// Tested on the attacker: a thief with a ranged weapon and this bit can still be countered, where
// other ranged attackers cannot.
constexpr int kStealDodgesRange = BATTLE_EQUIPEFFECT_BIT0;
constexpr int kStealDefaultRate = 50;
constexpr int kCrossCounterRate = 80;
// The bonus is the technique's level plus 9, so the cap takes hold from level 7 upwards.
constexpr int kFullGuardBonusCap = 16;
constexpr int kInjuryMax = 100;
// Set in the battle flags when an injury lands on a character whose injury slot was still 0.
constexpr int kInjuredThisBattle = 0x2000;

// The three built-in types are compared by value; for custom types one matching bit of the mask is
// enough.
bool rangedWeapon(Chara* c) {
    const int type = BATTLE_getWeaponType(c);
    return type == BATTLE_WEAPON_BOW || type == BATTLE_WEAPON_KNIFE || type == BATTLE_WEAPON_BOOMERANG ||
           ITEM_checkCustomTypeFlag(type, kRangedFlags);
}

// Command kinds whose fighter does not strike back.
bool keepsStill(int kind) {
    switch (kind) {
        case BATTLE_COM_NONE:
        case BATTLE_COM_GUARD:
        case BATTLE_COM_POSITION:
        case BATTLE_COM_EQUIP:
        case BATTLE_COM_ESCAPE:
        case BATTLE_COM_PETSWITCH:
        case BATTLE_COM_ITEM:
        case BATTLE_COM_RANDOMSHOT:
        case BATTLE_COM_SUMMON:
            return true;
        default:
            // This covers a whole run of consecutive command values, so adding or moving a kind
            // between these two changes who may counter.
            return kind >= BATTLE_COM_SPECIALGUARD && kind <= BATTLE_COM_CONSENTRATION;
    }
}

// Clamps a sum built in 64 bits back into int range, so extreme parameters end at the limit
// instead of wrapping round.
int saturate(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v);
}

// Works out the counter chance in percent before the script event sees it. Players add weapon and
// luck terms and get no lower limit, so a sum of 0 or less means no counter; pets and enemies use
// a shorter sum that is at least 1.
int counterRate(int battle, Chara* r) {
    const int kind = commandOf(r);
    if (kindOf(r) == CHAR_TYPEPLAYER) {
        const int type = BATTLE_getWeaponType(r);
        const int64_t parts = int64_t{CHAR_getInt(r, CHAR_BUFFCOUNTER)} + CHAR_getInt(r, CHAR_CURRENTCOUNTER);
        int64_t base;
        // A spear counts luck four times and adds the cross counter's 80 on top, while another
        // weapon has its sum replaced by 80. With parts 10 and luck 3, a spear gives 22, or 102
        // with the cross counter; other weapons give 13, or 80.
        if (type == kWeaponSpear || ITEM_checkCustomTypeFlag(type, kSpearFlag)) {
            base = parts + 4 * int64_t{CHAR_getInt(r, CHAR_CURRENTLUCK)};
            if (kind == BATTLE_COM_CROSSCOUNTER) base += kCrossCounterRate;
        } else {
            base = kind == BATTLE_COM_CROSSCOUNTER ? kCrossCounterRate
                                                   : parts + CHAR_getInt(r, CHAR_CURRENTLUCK);
        }
        BattleRecord* record = BATTLE_getRecord(battle);
        // The bonus needs a guard marked in the battle record as well as the command itself. Level
        // 3 adds 12; level 10 would add 19 and is held to 16.
        if (kind == BATTLE_COM_FULLBODYGUARD && record && record->bodyGuardMark != -1) {
            const int level =
                TECH_getInt(TECH_getTechIndex(CHAR_getInt(r, CHAR_BATTLECOM3)), TECH_NECESSARYLV);
            const int64_t bonus = int64_t{level} + 9;
            base += bonus < kFullGuardBonusCap ? bonus : kFullGuardBonusCap;
        }
        return saturate(base);
    }
    int64_t base = int64_t{CHAR_getInt(r, CHAR_CURRENTCOUNTER)} + CHAR_getInt(r, CHAR_BUFFCOUNTER) +
                   (kindOf(r) == CHAR_TYPEPET ? 4 : 1);
    // Replaces the whole sum, so a pet's or enemy's own counter values do not matter during a
    // cross counter.
    if (kind == BATTLE_COM_CROSSCOUNTER) base = kCrossCounterRate;
    return base < 1 ? 1 : saturate(base);
}

int fireCounterRate(Chara* r, Chara* s, int rate) {
    // The event gets the rate both by address and by value. The address is that of this function's
    // own copy, so callers must use the returned number.
    return NPC_Lua_CallEvent4(Script_Lua, LuaEvent::BattleCounterRateEvent, &rate,
                              CHAR_getInt(r, CHAR_BATTLEINDEX), CHAR_getInt(r, CHAR_INDEX),
                              CHAR_getInt(s, CHAR_INDEX), rate);
}

// The full body guard that stepped in during this action, when it guards with the technique.
bool fullGuardStepped(int battle) {
    BattleRecord* record = BATTLE_getRecord(battle);
    // Negative marks mean that nobody stepped in. The guard's command is read live, so
    // BATTLE_CounterAttack must have put back a counterer's swapped command before it asks.
    if (!record || record->bodyGuardMark < 0) return false;
    Chara* g = BATTLE_getEntryChara(battle, record->bodyGuardMark);
    return validChara(g) && commandOf(g) == BATTLE_COM_FULLBODYGUARD;
}

// Tells whether a hit with this barrier kind wears equipment. Reflection is not among the
// exceptions, so a reflected counter wears the counterer's own gear.
bool wearKind(int kind) {
    return kind != BATTLE_BARRIER_REBIRTH2 && kind != BATTLE_BARRIER_SIDETECH &&
           kind != BATTLE_BARRIER_ABSORB && kind != BATTLE_BARRIER_NULLIFY;
}

void debugLine(int battle, int outcome, Chara* r, Chara* v, int damage, const char* suffix) {
    if (!SetupConfig.battledebugmsg) return;
    const int msg = outcome == BATTLE_HIT_DODGED         ? kMsgCounterMiss
                    : outcome == BATTLE_HIT_CRITICAL     ? kMsgCounterCritical
                    : outcome == BATTLE_HIT_GUARD_GLANCE ? kMsgCounterGraze
                                                         : kMsgCounterHit;
    char text[512];
    TRANSLATE_format(text, sizeof text, msg, CHAR_getUseName(r), CHAR_getUseName(v), damage,
                     CHAR_getInt(r, CHAR_ATTACK), CHAR_getInt(v, CHAR_DEFENCE),
                     static_cast<int>(BATTLE_lastDodgeRate));
    // An empty text sends nothing, not even the suffix.
    if (text[0] == '\0') return;
    char line[600];
    std::snprintf(line, sizeof line, "%s%s", text, suffix);
    BATTLE_sendDebugMsg(battle, line);
}

// The injury value of one candidate before the script sees it.
int injuryValue(Chara* x, Chara* attacker, int level) {
    // The value is (1 - vitality share) * (random 0 to 70, plus 10) plus the level difference, and
    // at least 1. With a share of 0.25, a roll of 50 and levels 30 against 20, it is 0.75 * 60 +
    // 10 = 55.
    int64_t sum = 0;
    // Relies on the current parameters from vitality to magic lying in consecutive slots.
    for (int s = CHAR_CURRENTVITAL; s <= CHAR_CURRENTMAGIC; ++s) sum += CHAR_getInt(x, s);
    // Without any parameters the vitality share counts as nothing.
    const double share = sum == 0 ? 0.0 : static_cast<double>(CHAR_getInt(x, CHAR_CURRENTVITAL)) / sum;
    const int r = UTIL_random(0, 70);
    // A given level takes precedence over the attacker's. With neither, 0 is used and the injured
    // character's own level lowers the value.
    const int l = level != 0 ? level : validChara(attacker) ? CHAR_getInt(attacker, CHAR_LV) : 0;
    const double v = (1.0 - share) * (r + 10) + (static_cast<double>(l) - CHAR_getInt(x, CHAR_LV));
    if (!(v >= 1.0)) return 1;  // also a share that is no number
    return v >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<int>(v);
}

}  // namespace

// C strikes back at T, whose attack has just been handled. Returns 1 when the counter was recorded
// and whoever it was aimed at or hit still stands, a dodge included; returns 0 when no counter was
// recorded or the character hit has fallen.
int BATTLE_CounterAttack(int battle, int C, int T) {
    Chara* r = BATTLE_getEntryChara(battle, C);
    Chara* s = BATTLE_getEntryChara(battle, T);
    if (!validChara(r) || !validChara(s)) return 0;
    if (CHAR_getInt(s, CHAR_HP) <= 0 || CHAR_getInt(r, CHAR_HP) <= 0) return 0;
    if (rangedWeapon(r)) return 0;
    if (rangedWeapon(s) &&
        !(commandOf(s) == BATTLE_COM_STEAL && (BATTLE_getEquipEffectBits(s) & kStealDodgesRange)))
        return 0;
    if (keepsStill(commandOf(r))) return 0;
    if (CHAR_getInt(r, CHAR_BATTLEFLG) & CHAR_BATTLEFLG_NOLIFE) return 0;
    if (!BATTLE_canSelectCommand(r)) return 0;

    // The counter roll.
    const int n = UTIL_random(0, 99);
    // Against a thief the rate comes from the thief's own technique option, not from the
    // counterer's parameters. A final rate of 50 succeeds on rolls 0 to 49.
    if (commandOf(s) == BATTLE_COM_STEAL) {
        const int rate = fireCounterRate(r, s, BATTLE_getTechOptionScaled(s, "AR:", kStealDefaultRate));
        if (!(rate > n)) return 0;
    } else {
        const int rate = fireCounterRate(r, s, counterRate(battle, r));
        // The rate must exceed the roll by at least 2: a rate of 80 succeeds on rolls 0 to 78.
        if (!(int64_t{rate} > int64_t{n} + 1)) return 0;
    }
    // Tested after the roll, so the random draw and the script event take place for these fighters
    // too.
    if (CHAR_getInt(r, CHAR_BATTLEFLG) & kNeverCounters) return 0;

    // This is state shared by the running action, and it keeps the counterer's weapon after this
    // function returns.
    BATTLE_actionWeaponClass = BATTLE_getWeaponType(r);
    const int kindR = commandOf(r);
    const bool ownTechnique = kindR == BATTLE_COM_MIKAWASHI || kindR == BATTLE_COM_CROSSCOUNTER;
    // A plain counter rolls as a plain attack, without the bonuses of the counterer's own technique.
    int saved[3] = {0, 0, 0};
    float savedRate = BATTLE_actionDamageRate;
    if (!ownTechnique) {
        saved[0] = CHAR_getInt(r, CHAR_BUFFCRITICAL);
        saved[1] = CHAR_getInt(r, CHAR_BUFFHITRATE);
        saved[2] = CHAR_getInt(r, CHAR_TECHATTACK);
        CHAR_setInt(r, CHAR_BUFFCRITICAL, 0);
        CHAR_setInt(r, CHAR_BUFFHITRATE, 0);
        CHAR_setInt(r, CHAR_TECHATTACK, 0);
        BATTLE_actionDamageRate = 1.0f;
        // The target's technique defence is not saved like the counterer's slots: it stays 0 after
        // a plain counter.
        CHAR_setInt(s, CHAR_TECHDEFENCE, 0);
        // From here the live command reads as a plain attack, so later tests for the cross counter
        // use kindR.
        CHAR_setInt(r, CHAR_BATTLECOM1, BATTLE_COM_ATTACK);
    }
    BATTLE_getDamageUpRate(battle, C);
    int damage = 0;
    int guard = BATTLE_GUARD_FORBIDDEN;
    const int outcome = BATTLE_rollHit(r, s, &damage, &guard, -1);
    BATTLE_applyTauntDamageRate(&damage, battle, C);
    // Every path from the swap must pass through here. A return in between would leave the
    // counterer without its bonuses and with the wrong command.
    if (!ownTechnique) {
        CHAR_setInt(r, CHAR_BUFFCRITICAL, saved[0]);
        CHAR_setInt(r, CHAR_BUFFHITRATE, saved[1]);
        CHAR_setInt(r, CHAR_TECHATTACK, saved[2]);
        BATTLE_actionDamageRate = savedRate;
        CHAR_setInt(r, CHAR_BATTLECOM1, kindR);
        CHAR_setInt(s, CHAR_TECHDEFENCE, 0);
    }

    if (damage <= 0)
        damage = 0;
    else if (kindR != BATTLE_COM_CROSSCOUNTER)
        damage = static_cast<int>(damage * 0.75) < 1 ? 1 : static_cast<int>(damage * 0.75);

    // Only an outcome that deals damage reaches the defender: a miss or a graze neither changes HP
    // nor uses up a barrier, and leaves nobody standing at no HP.
    int kind = 0;
    // 0 means an ordinary knock-out, and other values mean the fighter is blown out of the battle.
    // The damage step may set it, and so may the roll further down.
    int ko = 0;
    if (outcome == BATTLE_HIT_NORMAL || outcome == BATTLE_HIT_CRITICAL || outcome == BATTLE_HIT_GUARD_GLANCE)
        ko = BATTLE_calcPhysicalDamage(r, s, &damage, &kind, BATTLE_PHYSICAL_COUNTER, 0);
    // Only the sign matters here; the rate itself does not change the damage at this point.
    const int tribe = BATTLE_getEquipTribeRate(r, s);
    uint32_t flags = tribe > 0 ? BATTLE_HITFLG_TRIBEPLUS : tribe < 0 ? BATTLE_HITFLG_TRIBEMINUS : 0u;
    const uint32_t cross = kindR == BATTLE_COM_CROSSCOUNTER ? BATTLE_HITFLG_CROSSCOUNTER : 0u;
    // A reflected counter hits the counterer itself.
    Chara* v = kind == BATTLE_BARRIER_REFLECT ? r : s;

    switch (outcome) {
        // A glance leaves no counter record. The swapped slots have already been restored by now.
        case BATTLE_HIT_GLANCE:
            return 0;
        case BATTLE_HIT_DODGED:
            flags |= BATTLE_HITFLG_MISS | BATTLE_HITFLG_COUNTER;
            break;
        case BATTLE_HIT_CRITICAL:
            if (kind == BATTLE_BARRIER_REBIRTH2) {
                flags |= BATTLE_HITFLG_REBIRTH2 | BATTLE_HITFLG_CRITICAL;
            } else if (kind == BATTLE_BARRIER_SIDETECH) {
                flags |= BATTLE_HITFLG_SIDETECH | BATTLE_HITFLG_CRITICAL;
            } else {
                // HP is read after the damage was applied. With a maximum of 103 the integer
                // quarter is 25, so 25 HP or less brings an injury attempt.
                if (CHAR_getInt(v, CHAR_HP) <= CHAR_getInt(v, CHAR_MAXHP) / 4 &&
                    BATTLE_applyInjury(v, r, 0, 0) != -1)
                    flags |= BATTLE_HITFLG_INJURED;
                flags |= BATTLE_HITFLG_CRITICAL;
                if (kind == BATTLE_BARRIER_ABSORB) flags |= BATTLE_HITFLG_ATKABSORB;
                if (kind == BATTLE_BARRIER_REFLECT) flags |= BATTLE_HITFLG_ATKREFLECT;
                if (kind == BATTLE_BARRIER_NULLIFY) flags |= BATTLE_HITFLG_ATKNULLIFY;
            }
            flags |= cross | BATTLE_HITFLG_COUNTER;
            break;
        default:
            flags |= BATTLE_HITFLG_HIT;
            if (kind == BATTLE_BARRIER_ABSORB) flags |= BATTLE_HITFLG_ATKABSORB;
            if (kind == BATTLE_BARRIER_REFLECT) flags |= BATTLE_HITFLG_ATKREFLECT;
            if (kind == BATTLE_BARRIER_NULLIFY) flags |= BATTLE_HITFLG_ATKNULLIFY;
            if (kind == BATTLE_BARRIER_REBIRTH2) flags |= BATTLE_HITFLG_REBIRTH2;
            if (kind == BATTLE_BARRIER_SIDETECH) flags |= BATTLE_HITFLG_SIDETECH;
            flags |= cross | BATTLE_HITFLG_COUNTER;
            break;
    }

    // The hit character falls.
    const char* suffix = "";
    int result = 1;
    if (CHAR_getInt(v, CHAR_HP) <= 0) {
        const int vEntry = BATTLE_getCharaEntryNo(battle, v);
        BATTLE_addFame(battle, C, vEntry, BATTLE_FAME_HITENEMY);
        // HP is read again after the fame call, so the defeat steps run only if the character is
        // still down.
        if (CHAR_getInt(v, CHAR_HP) <= 0) {
            // A character flagged as having no life is blown away without a roll. Others, players
            // excepted, are blown away by a critical on rolls 1 to 49 of 100.
            if ((CHAR_getInt(v, CHAR_BATTLEFLG) & CHAR_BATTLEFLG_NOLIFE) ||
                (kindOf(v) != CHAR_TYPEPLAYER && (flags & BATTLE_HITFLG_CRITICAL) &&
                 UTIL_random(1, 100) <= 49))
                ko = 1;
            // The list of attackers ends with -1.
            const int attackers[2] = {C, -1};
            BATTLE_handleDefeat(battle, r, v, attackers);
            CHAR_onFlg(__FILE__, __LINE__, v, CHAR_FLG_DIED);
            if (CHAR_getInt(v, CHAR_REBIRTHFLAG)) CHAR_setInt(v, CHAR_REBIRTHFLAG, 0);
            if (CHAR_getInt(v, CHAR_REBIRTHVIEW)) CHAR_setInt(v, CHAR_REBIRTHVIEW, 0);
            if (kindOf(v) == CHAR_TYPEPLAYER) endCopyLink(v);
            CHAR_getWeaponClass(v);
            if (ko == 0) {
                // Mode 1 lets the injury fail by chance; the blow-away branch uses mode 0, which
                // skips that roll.
                if (BATTLE_applyInjury(v, r, 1, 0) != -1) flags |= BATTLE_HITFLG_INJURED;
                BATTLE_onCharaDefeated(battle, r, v);
                flags |= BATTLE_HITFLG_DEAD;
            } else {
                suffix = ko == 1 ? "ultimate 1" : "ultimate 2";
                CHAR_setInt(v, CHAR_BATTLEFLG, CHAR_getInt(v, CHAR_BATTLEFLG) | CHAR_BATTLEFLG_DIEPOINT);
                // Being blown away takes the fighter out of the fight, unlike the ordinary
                // knock-out above, which leaves the battle mode alone here.
                CHAR_setInt(v, CHAR_BATTLEMODE, BATTLE_CHARMODE_FINAL);
                if (BATTLE_applyInjury(v, r, 0, 0) != -1) flags |= BATTLE_HITFLG_INJURED;
                BATTLE_takePetFromOwner(v);
                BATTLE_onCharaDown(battle, r, v);
                flags |= BATTLE_HITFLG_DEAD | BATTLE_HITFLG_BLOWAWAY;
            }
            result = 0;
        }
    }

    // Equipment wear of the hit character, then the record, then the armour's own wear.
    const bool missed = outcome == BATTLE_HIT_DODGED;
    if (!missed && damage > 0 && wearKind(kind) && !fullGuardStepped(battle)) {
        BATTLE_wearEquipmentOf(v);
        // The break roll adds its bits to the flags, so it must come before the record is written.
        flags |= static_cast<uint32_t>(BATTLE_rollEquipmentBreak(r, v));
    }
    // The record names C and T even for a reflected counter; the reflect flag is what marks that
    // case.
    BATTLE_writeCounterRecord(C, T, flags, damage);
    if (!missed && wearKind(kind)) BATTLE_applyEquipmentBreak(r, v);
    debugLine(battle, outcome, r, v, damage, suffix);
    if (ko != 0) {
        if (BattleEntry* e = BATTLE_getEntryByNo(battle, T)) e->data[BATTLE_ENTRY_FLG] |= 1;
    }
    return result;
}

// Returns 0 when the victim or its rider was injured, else -1. Enemies and player-against-player
// battles are left out. A nonzero level stands in for the attacker's level.
int BATTLE_applyInjury(Chara* victim, Chara* attacker, int mode, int level) {
    if (!validChara(victim) || kindOf(victim) == CHAR_TYPEENEMY) return -1;
    BattleRecord* record = BATTLE_getRecord(CHAR_getInt(victim, CHAR_BATTLEINDEX));
    if (record && record->type == BATTLE_TYPE_P_vs_P) return -1;
    Chara* candidates[2] = {victim, nullptr};
    if (kindOf(victim) == CHAR_TYPEPET) candidates[1] = CHAR_getPtr<Chara>(victim, CHAR_PET_RIDER_PTR);
    bool injured = false;
    for (Chara* x : candidates) {
        // Also drops the empty second place when there is no rider.
        if (!validChara(x)) continue;
        // Each candidate rolls separately: 1 to 49 spares it, 50 to 100 goes on, a 51 percent
        // chance.
        if (mode == 1 && UTIL_random(1, 100) < 50) continue;
        int value = injuryValue(x, attacker, level);
        // The script is given the victim's index even while the rider is being handled. A result
        // of 0 or less spares this candidate alone.
        value = NPC_Lua_CallEvent5(Script_Lua, LuaEvent::BattleInjuryEvent, &value,
                                   CHAR_getInt(victim, CHAR_INDEX),
                                   validChara(attacker) ? CHAR_getInt(attacker, CHAR_INDEX) : -1,
                                   CHAR_getInt(victim, CHAR_BATTLEINDEX), value, value);
        if (value <= 0) continue;
        // Must be tested before the new value is added, or a first injury could not be told from
        // an older one.
        if (CHAR_getInt(x, CHAR_INJURY) == 0)
            CHAR_setInt(x, CHAR_BATTLEFLG, CHAR_getInt(x, CHAR_BATTLEFLG) | kInjuredThisBattle);
        CHAR_setInt(x, CHAR_DISPLAYFLG, CHAR_getInt(x, CHAR_DISPLAYFLG) | 1);
        // Injuries add up across hits: 70 plus 55 is stored as 100. The 64-bit sum cannot overflow
        // even for a huge value from the script.
        const int64_t total = int64_t{CHAR_getInt(x, CHAR_INJURY)} + value;
        CHAR_setInt(x, CHAR_INJURY, total > kInjuryMax ? kInjuryMax : static_cast<int>(total));
        // One call writes at most one line, naming the first character injured: the pet if it was
        // hurt, otherwise its rider.
        if (!injured) {
            char name[3 * CHAR_STRING_LEN];
            UTIL_escapeField(CHAR_getUseName(x), name, sizeof name);
            char text[256];
            TRANSLATE_format(text, sizeof text, kMsgInjured, name);
            BATTLE_writeSpeechSystemLine(text);
        }
        injured = true;
    }
    return injured ? 0 : -1;
}
