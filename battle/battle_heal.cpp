// Restoring fighters in battle: HP and FP by heal magic or a recovery item, the cure of status
// ailments, the revival of knocked-out fighters and the concentration that heals a share of the
// maximum HP; every amount passes the healing script event.

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "battle/battle_action.h"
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
#include "battle/battle_techopt.h"
#include "battle/battle_text.h"
#include "battle/battle_turn_values.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "lua/lua_battle_events.h"
#include "skill/skill_services.h"

namespace {

using battle_fighter::isPet;
using battle_fighter::isPlayer;
using battle_fighter::knockedOut;
using battle_fighter::slot;
using battle_fighter::validChara;
using battle_math::toInt;

// These numbers go to TRANSLATE_format, so the arguments at each call must match the text's
// placeholders in count, type and order. kMsgCured takes two names, the healer's first; the amount
// texts take a name and a number.
constexpr int kMsgHealedHp = 715;      // "(%s)回复了(%d)HP"
constexpr int kMsgHealedFp = 716;      // "(%s)回复了(%d)FP"
constexpr int kMsgCureFailed = 717;    // "(%s)失败了"
constexpr int kMsgCured = 718;         // "(%s)治好了(%s)的异常状态"
constexpr int kMsgHealthy = 719;       // "(%s)是健康的"
constexpr int kMsgRevived = 720;       // "(%s)从气绝状态恢复"
// The bar at the end of this text closes the "CHT|" token that recallSoul opens; the code there
// adds none of its own.
constexpr int kMsgSoulRecalled = 739;  // "%s的魂已招回！|"

// Kinds the healing event is told.
constexpr int kHealKindMagic = 0;
constexpr int kHealKindItem = 2;
constexpr int kHealKindRevival = 3;
constexpr int kHealKindConcentration = 4;

// The mode chooses the pool to raise, the column of the rebirth table and the last field of the
// item lead.
constexpr int kModeHp = 0;
constexpr int kModeFp = 1;
constexpr int kRebirthImmune = 2;     // the rebirth state no healing reaches
constexpr int kSupportJobClass = 60;  // the job class whose healing and revival earn support fame
constexpr int kItemTokenKind = 0;     // the first field of "ITM|"
constexpr int kRebirthColumnHp = 12;  // columns of the battle rebirth rate table
constexpr int kRebirthColumnFp = 14;
constexpr int kHealLoyalty = 10;  // a pet's loyalty from its first heal of a battle
constexpr int kReviveLoyalty = 100;
constexpr int kSoulsWhenFull = 5;
constexpr int kSystemChatColour = 4;   // "CHT|14|%X|3|0|"
// Compared with <= against a draw of 0 to 99, so 49 means 50 draws in 100.
constexpr int kRiderShareChance = 49;  // a ridden pet's concentration counts its own maximum HP
constexpr uint32_t kCured = BATTLE_HITFLG_EFFECT;
constexpr uint32_t kRevived = BATTLE_HITFLG_EFFECT;

// The status ailments a cure removes.
constexpr int kAilments[] = {BATTLE_ENTRY_POISON, BATTLE_ENTRY_SLEEP,     BATTLE_ENTRY_STONE,
                             BATTLE_ENTRY_DRUNK,  BATTLE_ENTRY_CONFUSION, BATTLE_ENTRY_AMNESIAFLAG};

// The caster's list of a target code, after the script saw it.
struct HealList {
    // One place more than the target maximum, so that a list of that many entries still ends in a
    // -1.
    int list[BATTLE_ACTION_TARGETMAX + 1];
};

// Active entries only, no retarget.
void activeTargets(int battle, Chara* healer, int healerEntry, int code, HealList& out) {
    // The loops over this list carry no count and stop at the first negative entry, so every place
    // is -1 before the expansion fills some.
    for (int& e : out.list) e = -1;
    BATTLE_expandTargetCode(battle, healerEntry, code, out.list, 0);
    // The script is handed the list itself and may change it, so callers must read their targets,
    // the first one included, after this call.
    NPC_Lua_NL_BattleActionTargetCallBack(healer, out.list);
}

// Item healing and cures ask this of the target; heal magic goes by the target's barrier flag
// instead.
bool rebirthImmune(Chara* t) {
    return slot(t, CHAR_REBIRTHFLAG) == kRebirthImmune;
}

// Recovery, raised or lowered by the entry's recovery change.
double recoveryOf(Chara* t) {
    // The result is a percentage that callers multiply by 0.01: a recovery of 100 with a change of
    // 20 gives 120, with a change of -30 it gives 70.
    double r = slot(t, CHAR_RECOVERY);
    if (BattleEntry* e = BATTLE_getCharaEntry(t); e && e->data[BATTLE_ENTRY_RCVUP] != 0)
        r *= 1 + e->data[BATTLE_ENTRY_RCVUP] * 0.01;
    return r;
}

// A draw between nine and eleven tenths of the power.
int healRandom(int power) {
    // A power of 100 draws from 90 to 110. Both bounds are truncated, so a small power has a
    // narrow range: 5 draws 4 or 5.
    return UTIL_random(toInt(power * 0.9), toInt(power * 1.1));
}

// A bonus plus a truncated amount, each held within 32 bits, the sum in 64.
int64_t plus(int base, double amount) {
    return static_cast<int64_t>(base) + toInt(amount);
}

// Passing b selects the two-name form, so it must be given exactly when the message has two
// placeholders.
void debugText(int battle, int msg, const char* a, const char* b = nullptr) {
    if (!SetupConfig.battledebugmsg) return;
    char text[512];
    if (b)
        TRANSLATE_format(text, sizeof text, msg, a, b);
    else
        TRANSLATE_format(text, sizeof text, msg, a);
    BATTLE_sendDebugMsg(battle, text);
}

// The number shown is the amount after the script event, not the rise after the cap: a fighter at
// 95 of 100 HP healed by 30 is reported with 30.
void debugAmount(int battle, int msg, Chara* t, int v) {
    if (!SetupConfig.battledebugmsg) return;
    char text[512];
    TRANSLATE_format(text, sizeof text, msg, CHAR_getUseName(t), v);
    BATTLE_sendDebugMsg(battle, text);
}

// HP or FP raised by v, kept at the maximum; a ridden pet shares the change with its rider.
void raisePool(Chara* t, int mode, int v) {
    const int pool = mode == kModeFp ? CHAR_FP : CHAR_HP;
    const int most = mode == kModeFp ? CHAR_MAXFP : CHAR_MAXHP;
    // The sum is made in 64 bits so that a huge v cannot wrap before the cap: 90 HP plus 30 with a
    // maximum of 100 stores 100.
    CHAR_setInt(t, pool, toInt(std::min<int64_t>(static_cast<int64_t>(slot(t, pool)) + v, slot(t, most))));
    // The sync is given the fighter and no amount, so the new value must be stored first. HP and
    // FP each have their own sync.
    if (mode == kModeFp)
        BATTLE_syncRideFp(t);
    else
        BATTLE_syncRideHp(t);
}

// A battle without a record counts as not normal, so no loyalty, help points or pet counts are
// earned there.
bool normalBattle(int battle) {
    const BattleRecord* r = BATTLE_getRecord(battle);
    return r && r->type == BATTLE_TYPE_NORMAL;
}

// A player healing a pet in a normal battle: its healed-pets count, and the pet's loyalty once a
// battle.
void creditPetHeal(int battle, Chara* healer, Chara* t) {
    if (!normalBattle(battle) || !isPet(t) || !isPlayer(healer)) return;
    CHAR_setInt(healer, CHAR_HEALPETCOUNT, slot(healer, CHAR_HEALPETCOUNT) + 1);
    // The mark sits on the pet, not on the healer: three heals of one pet, even by three players,
    // raise their counts by three in all but its loyalty by 10 once.
    if (slot(t, CHAR_BATTLEFLG) & CHAR_BATTLEFLG_HEALLOYAL) return;
    CHAR_addPetLoyalty(t, kHealLoyalty);
    CHAR_setInt(t, CHAR_BATTLEFLG, slot(t, CHAR_BATTLEFLG) | CHAR_BATTLEFLG_HEALLOYAL);
}

bool supportJob(Chara* healer) {
    return isPlayer(healer) && slot(healer, CHAR_JOBANCESTRY) == kSupportJobClass;
}

void writeLead(Chara* healer, int healerEntry) {
    BATTLE_writeSkillLead(slot(healer, CHAR_BATTLECOM3), TECH_getFpConsume(healer), BATTLE_actionWeaponMotion,
                          healerEntry);
}

void writeItemLead(int healerEntry, int mode) {
    BATTLE_movieAppendf("ITM|e%X|r%X|%X|", static_cast<unsigned>(kItemTokenKind),
                        static_cast<unsigned>(healerEntry), static_cast<unsigned>(mode));
}

// A recovery item on each listed fighter; 1 when at least one was there to take it.
int healByItem(int battle, Chara* healer, int healerEntry, const HealList& targets, int mode, int power,
               int bonus) {
    // The lead and the end of the list are written even when there is no target, so the item's
    // record is complete in either case.
    writeItemLead(healerEntry, mode);
    int healed = 0;
    for (int i = 0; targets.list[i] >= 0; ++i) {
        Chara* t = BATTLE_getEntryChara(battle, targets.list[i]);
        if (!validChara(t)) continue;
        // Set for every valid fighter, also one whose amount stays 0: the result tells that the
        // item had a taker, not that a pool rose.
        healed = 1;
        int64_t amount = 0;
        // With a roll of 100, a bonus of 20 and a recovery of 150, HP gets 150 + 20 = 170, while
        // FP ignores recovery and gets 120. An immune target keeps 0, which still passes through
        // the event.
        if (!rebirthImmune(t))
            amount = mode == kModeFp ? plus(bonus, healRandom(power))
                                     : plus(bonus, recoveryOf(t) * 0.01 * healRandom(power));
        // The event's answer replaces the amount. Holding it at 0 or more afterwards keeps a
        // script from turning the item into damage.
        const int v =
            std::max(0, NPC_Lua_NL_BattleHealCalculateCallBack(healer, t, toInt(amount), kHealKindItem));
        raisePool(t, mode, v);
        if (mode == kModeFp) {
            debugAmount(battle, kMsgHealedFp, t, v);
        } else {
            debugAmount(battle, kMsgHealedHp, t, v);
            creditPetHeal(battle, healer, t);
        }
        BATTLE_movieAppendf("%X|d%X|", static_cast<unsigned>(targets.list[i]), static_cast<unsigned>(v));
    }
    BATTLE_writeEndList();
    return healed;
}

// The healer's rebirth form raises or lowers what its magic heals.
int rebirthRate(Chara* healer, int mode) {
    const int level = slot(healer, CHAR_REBIRTHLEVEL);
    // 100 is a percentage that changes nothing. The level is checked before the table is read, so
    // no level outside 1 to the configured maximum reaches it.
    if (slot(healer, CHAR_REBIRTHFLAG) == 0 || level < 1 || level > GameRules.maxrebirthlevel) return 100;
    return BATTLE_rollRateTable(level, mode == kModeFp ? kRebirthColumnFp : kRebirthColumnHp);
}

// Heal magic (or concentration cast as heal magic) on one listed fighter.
void healByMagic(int battle, Chara* healer, Chara* t, int targetEntry, int mode, int power, int bonus) {
    const int barrier = BATTLE_getMagicBarrierFlag(t);
    // Rolled before the barrier is looked at, so a shielded target uses up a draw too; moving it
    // into the branches would change the number of draws in a cast.
    const int r = healRandom(power);
    const int rate = rebirthRate(healer, mode);
    uint32_t flag = 0;
    int64_t amount = mode;
    // These two barriers skip the computed heal and put their own value in the record's flag; the
    // event, the pool and the record still follow.
    if (barrier == BATTLE_BARRIER_REBIRTH2 || barrier == BATTLE_BARRIER_SIDETECH) {
        flag = static_cast<uint32_t>(barrier);
    } else if (mode == kModeFp) {
        amount = plus(bonus, static_cast<double>(r) * rate / 100);
    } else {
        // Truncated once after recovery and again after the rebirth rate: a roll of 100 with
        // recovery 150 gives 150, a rate of 120 makes it 180, and a bonus of 10, which the rate
        // does not touch, makes it 190.
        const int base = toInt(recoveryOf(t) * 0.01 * r);
        amount = plus(bonus, static_cast<double>(base) * rate / 100);
    }
    // BATTLE_HealMagic lets just two commands come this far, so whatever is not heal magic here is
    // concentration.
    const int kind =
        slot(healer, CHAR_BATTLECOM1) == BATTLE_COM_HEALMAGIC ? kHealKindMagic : kHealKindConcentration;
    const int v = std::max(0, NPC_Lua_NL_BattleHealCalculateCallBack(healer, t, toInt(amount), kind));
    raisePool(t, mode, v);
    if (mode == kModeFp) {
        debugAmount(battle, kMsgHealedFp, t, v);
    } else {
        // The healer must be of a strictly higher level, so neither an equal nor the healer itself
        // earns a point: level 50 healing level 30 counts, 30 healing 30 does not.
        if (isPlayer(t) && isPlayer(healer) && slot(healer, CHAR_LV) > slot(t, CHAR_LV) &&
            normalBattle(battle))
            CHAR_setInt(healer, CHAR_HELPPOINT, slot(healer, CHAR_HELPPOINT) + 1);
        creditPetHeal(battle, healer, t);
        debugAmount(battle, kMsgHealedHp, t, v);
    }
    BATTLE_writeTechRecord(targetEntry, flag, v);
}

// One listed fighter of a cure: the record's flag and the debug text it sends.
uint32_t cureOne(int battle, Chara* healer, Chara* t, int chance) {
    const char* name = CHAR_getChar(t, CHAR_NAME);
    // A chance of 30 succeeds on draws 0 to 29, 0 never succeeds, and 100 or more fails on immune
    // targets alone. The draw stands first, so it is made for immune targets as well.
    if (UTIL_random(0, 99) >= chance || rebirthImmune(t)) {
        debugText(battle, kMsgCureFailed, name);
        // An immune target is flagged as such whether or not the roll succeeded; a plain failure
        // gives 0.
        return rebirthImmune(t) ? BATTLE_HITFLG_REBIRTH2 : 0;
    }
    bool cured = false;
    if (BattleEntry* e = BATTLE_getCharaEntry(t)) {
        for (int field : kAilments) {
            // One successful roll clears every ailment at once. Values of 0 or below count as not
            // afflicted and are left as they are.
            if (e->data[field] <= 0) continue;
            e->data[field] = 0;
            cured = true;
        }
    }
    if (!cured) {
        debugText(battle, kMsgHealthy, name);
        // The same flag as a failed roll, so just the debug text tells a healthy target from a
        // failed cure.
        return 0;
    }
    debugText(battle, kMsgCured, CHAR_getChar(healer, CHAR_NAME), name);
    return kCured;
}

// The HP a revival gives before the event, by the technique's way.
int64_t reviveAmount(Chara* t, int power, int way, int bonus) {
    // Ways 1 and 2 take power in units of a thousandth of a percent: 50000 of a maximum of 1000 HP
    // gives 500. Way 3 scales power by recovery without a random spread. Any other way rolls
    // around power; with power 0 the bonus alone is given, and with both 0 the full maximum.
    switch (way) {
        case 1:
            return plus(bonus, slot(t, CHAR_HP) * 0.00001 * power);
        case 2:
            return plus(bonus, slot(t, CHAR_MAXHP) * 0.00001 * power);
        case 3:
            return plus(bonus, recoveryOf(t) * 0.01 * power);
        default:
            if (power != 0) return plus(bonus, healRandom(power));
            return bonus != 0 ? bonus : slot(t, CHAR_MAXHP);
    }
}

// A revived player who lost a soul in this battle gets it back (or keeps the full five).
void recallSoul(Chara* t) {
    if (!isPlayer(t)) return;
    const int flags = slot(t, CHAR_BATTLEFLG);
    // The penalty goes down when a soul comes back, so at 0 or below there is nothing to return.
    if ((flags & CHAR_BATTLEFLG_SOULKEPT) || slot(t, CHAR_PENALTY) <= 0 || !(flags & CHAR_BATTLEFLG_SOULLOST))
        return;
    // A player marked as full is set to five with no message; otherwise the penalty drops by one,
    // as from 3 to 2, and the recall is announced.
    if (flags & CHAR_BATTLEFLG_SOULSFULL) {
        CHAR_setInt(t, CHAR_PENALTY, kSoulsWhenFull);
    } else {
        CHAR_setInt(t, CHAR_PENALTY, slot(t, CHAR_PENALTY) - 1);
        // Twice the string length plus the end leaves room for a name in which escaping doubles
        // every byte.
        char name[CHAR_STRING_LEN * 2 + 1], text[256];
        UTIL_escapeField(CHAR_getChar(t, CHAR_NAME), name, sizeof name);
        // Head and text are two appends that form one token, so nothing else may be appended to
        // the speech between them.
        BATTLE_speechAppendf("CHT|14|%X|3|0|", static_cast<unsigned>(kSystemChatColour));
        BATTLE_speechAppend(TRANSLATE_format(text, sizeof text, kMsgSoulRecalled, name));
    }
    // Clearing the mark keeps a second revival from returning another soul for the same loss.
    CHAR_setInt(t, CHAR_BATTLEFLG, slot(t, CHAR_BATTLEFLG) & ~CHAR_BATTLEFLG_SOULLOST);
}

void reviveOne(int battle, Chara* healer, Chara* t, int entry, int power, int way, int bonus) {
    // Read before HP is written, because both the stored value and the movie record are built from
    // the old HP.
    const int before = slot(t, CHAR_HP);
    const int v = NPC_Lua_NL_BattleHealCalculateCallBack(healer, t, toInt(reviveAmount(t, power, way, bonus)),
                                                         kHealKindRevival);
    // Whatever the script answers, the fighter gains at least 1 HP: an answer of -5 still gives 1.
    const int given = std::max(v, 1);
    CHAR_setInt(t, CHAR_HP,
                toInt(std::min<int64_t>(static_cast<int64_t>(before) + given, slot(t, CHAR_MAXHP))));
    CHAR_offFlg(__FILE__, __LINE__, t, CHAR_FLG_DIED);
    debugText(battle, kMsgRevived, CHAR_getChar(t, CHAR_NAME));
    recallSoul(t);
    // Unlike the healing records, which carry the amount, this one carries the resulting HP,
    // summed before the cap at the maximum.
    BATTLE_movieAppendf("%X|f%X|%X|", static_cast<unsigned>(entry), static_cast<unsigned>(kRevived),
                        static_cast<unsigned>(toInt(static_cast<int64_t>(before) + given)));
    if (normalBattle(battle) && isPet(t)) {
        // Loyalty is granted at each revival, with no once-a-battle mark like the one
        // creditPetHeal keeps.
        CHAR_addPetLoyalty(t, kReviveLoyalty);
        // Help points and revived pets are counts of players; a pet healer has neither.
        if (isPlayer(healer)) {
            // No level comparison here, unlike the help point for healing a player.
            CHAR_setInt(healer, CHAR_HELPPOINT, slot(healer, CHAR_HELPPOINT) + 1);
            CHAR_setInt(healer, CHAR_RESURRECTPETCOUNT, slot(healer, CHAR_RESURRECTPETCOUNT) + 1);
        }
    }
}

}  // namespace

// Serves heal magic, concentration cast as heal magic and recovery items, told apart by the
// healer's command. It returns 0 when nothing was done or the cast was stopped; for magic, 1 means
// that the list was worked through. It takes no FP itself, unlike the cure and the revival.
int BATTLE_HealMagic(int battle, int healerEntry, int targetCode, int mode, int power, int bonus) {
    Chara* healer = BATTLE_getEntryChara(battle, healerEntry);
    if (!validChara(healer)) return 0;
    HealList targets;
    activeTargets(battle, healer, healerEntry, targetCode, targets);
    BATTLE_addFame(battle, healerEntry, targets.list[0], BATTLE_FAME_ACTONENEMY);

    const int kind = slot(healer, CHAR_BATTLECOM1);
    // Items leave here, before the skill lead, so neither the field block nor the side technique
    // applies to them.
    if (kind == BATTLE_COM_ITEM) return healByItem(battle, healer, healerEntry, targets, mode, power, bonus);
    if (kind != BATTLE_COM_HEALMAGIC && kind != BATTLE_COM_CONSENTRATION) return 0;
    if (targets.list[0] < 0) return 0;
    writeLead(healer, healerEntry);
    // The two checks answer in opposite senses: 0 from the first stops the cast, 1 from the second
    // does. The lead is already written by then.
    if (BATTLE_checkFieldMagicBlock(battle, healerEntry) == 0) return 0;
    if (BATTLE_sideTechApplies(battle, healerEntry, targets.list[0]) == 1) return 0;
    if (supportJob(healer)) BATTLE_addFame(battle, healerEntry, targets.list[0], BATTLE_FAME_SUPPORT);
    for (int i = 0; targets.list[i] >= 0; ++i) {
        Chara* t = BATTLE_getEntryChara(battle, targets.list[i]);
        if (validChara(t)) healByMagic(battle, healer, t, targets.list[i], mode, power, bonus);
    }
    BATTLE_writeEndList();
    return 1;
}

int BATTLE_StatusRecover(int battle, int healerEntry, int targetCode) {
    Chara* healer = BATTLE_getEntryChara(battle, healerEntry);
    if (!validChara(healer)) return 0;
    HealList targets;
    activeTargets(battle, healer, healerEntry, targetCode, targets);
    const int kind = slot(healer, CHAR_BATTLECOM1);
    const bool any = targets.list[0] >= 0;
    if (kind == BATTLE_COM_STATUSRECOVER || any) {
        writeLead(healer, healerEntry);
        if (BATTLE_checkFieldMagicBlock(battle, healerEntry) == 0) return 0;
        if (BATTLE_sideTechApplies(battle, healerEntry, targets.list[0]) == 1) return 0;
    } else if (kind != BATTLE_COM_ITEM) {
        return 0;
    }
    // Read once for the whole cast; each target then makes its own draw against it in cureOne.
    const int chance = BATTLE_getTechOptionSR(healer);
    for (int i = 0; targets.list[i] >= 0; ++i) {
        Chara* t = BATTLE_getEntryChara(battle, targets.list[i]);
        if (!validChara(t)) continue;
        const uint32_t flag = cureOne(battle, healer, t, chance);
        BATTLE_writeTechFlagRecord(targets.list[i], flag);
    }
    BATTLE_writeEndList();
    // FP is taken after the list is closed, and the result of that call is what the caller gets.
    // The early returns above do not reach it.
    return BATTLE_consumeTechFp(battle, healer);
}

void BATTLE_Revive(int battle, int healerEntry, int targetCode, int power, int way, int bonus) {
    Chara* healer = BATTLE_getEntryChara(battle, healerEntry);
    if (!validChara(healer)) return;
    HealList targets;
    for (int& e : targets.list) e = -1;
    // Present entries are listed here, not the active ones of activeTargets, because the fighters
    // to revive have fallen.
    BATTLE_expandPresentTargets(battle, healerEntry, targetCode, targets.list);
    NPC_Lua_NL_BattleActionTargetCallBack(healer, targets.list);
    if (targets.list[0] < 0) return;
    writeLead(healer, healerEntry);
    if (BATTLE_checkFieldMagicBlock(battle, healerEntry) == 0) return;
    if (supportJob(healer)) BATTLE_addFame(battle, healerEntry, healerEntry, BATTLE_FAME_SUPPORT);
    // Entry numbers of the two sides run from 0 to 19. A higher one put in by the script ends the
    // loop instead of being skipped.
    for (int i = 0; targets.list[i] >= 0 && targets.list[i] <= 19; ++i) {
        const int entry = targets.list[i];
        Chara* t = BATTLE_getEntryChara(battle, entry);
        if (!validChara(t)) {
            CONSOLE_yellow("%s:%d ERROR: toch is null %d %d %d\n", __FILE__, __LINE__, battle, entry, i);
            continue;
        }
        if (!knockedOut(t)) {
            // A target still standing gets a record with flag 0 and 0 HP and keeps its state, so
            // revival never adds HP to it.
            BATTLE_movieAppendf("%X|f%X|%X|", static_cast<unsigned>(entry), 0u, 0u);
            continue;
        }
        reviveOne(battle, healer, t, entry, power, way, bonus);
    }
    BATTLE_consumeTechFp(battle, healer);
    BATTLE_writeEndList();
}

void BATTLE_Consentration(int battle, int healerEntry, int targetCode, int power, int bonus) {
    Chara* healer = BATTLE_getEntryChara(battle, healerEntry);
    if (!validChara(healer)) return;
    HealList targets;
    activeTargets(battle, healer, healerEntry, targetCode, targets);
    const int kind = slot(healer, CHAR_BATTLECOM1);
    if (kind == BATTLE_COM_CONSENTRATION) {
        if (targets.list[0] < 0) return;
        writeLead(healer, healerEntry);
    } else if (kind == BATTLE_COM_ITEM) {
        writeItemLead(healerEntry, kModeHp);
    } else {
        return;
    }
    // A power of 50 heals half of the maximum: 500 of 1000 HP.
    const double share = power * 0.01;
    for (int i = 0; targets.list[i] >= 0; ++i) {
        Chara* t = BATTLE_getEntryChara(battle, targets.list[i]);
        if (!validChara(t)) continue;
        int heal = toInt(slot(t, CHAR_MAXHP) * share);
        Chara* rider = isPet(t) ? CHAR_getPtr<Chara>(t, CHAR_PET_RIDER_PTR) : nullptr;
        // The draw stands last, so it is made just for a pet with a valid rider.
        if (rider && CHAR_CheckCharPointer(rider) && UTIL_random(0, 99) <= kRiderShareChance)
            heal = std::max(toInt(slot(t, CHAR_PET_RIDEHPMAX) * share), (slot(t, CHAR_MAXHP) + 10) / 20);
        const int v = NPC_Lua_NL_BattleHealCalculateCallBack(
            healer, t, toInt(static_cast<int64_t>(bonus) + heal), kHealKindConcentration);
        raisePool(t, kModeHp, v);
        debugAmount(battle, kMsgHealedHp, t, v);
        // The size is taken in 64 bits because the lowest 32-bit value has no positive counterpart
        // in an int.
        BATTLE_movieAppendf("d%X|", static_cast<unsigned>(std::abs(static_cast<int64_t>(v))));
    }
}
