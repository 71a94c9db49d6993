// Techniques that strike a whole list of fighters at once without hit rolls, barriers or guards:
// the earthquake, the bomb and the sacrifice that cost the caster its place on the field, and death.

#include <algorithm>
#include <cstdint>

#include "battle/battle_action.h"
#include "battle/battle_apply.h"
#include "battle/battle_attack.h"
#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_knockout.h"
#include "battle/battle_math.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "battle/battle_status.h"
#include "battle/battle_techfp.h"
#include "battle/battle_techopt.h"
#include "battle/battle_text.h"
#include "battle/battle_turn_values.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_recalc.h"
#include "char/char_status.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "lua/lua_battle_events.h"
#include "lua/lua_item_events.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

namespace {

using battle_fighter::isPet;
using battle_fighter::slot;
using battle_fighter::validChara;
using battle_math::toInt;

constexpr int kMsgDeathKilled = 732;   // "(%s)死掉了(%d%%)"
constexpr int kMsgDeathEscaped = 733;  // "(%s)在死亡的前一刻逃跑了(%d%%)"

constexpr int kEarthquakeDamageKind = 13;
constexpr int kBombDamageKind = 0;
constexpr int kSacrificeHealKind = 0;
constexpr double kPartsOfHp = 100000.0;  // the earthquake's "MD:" 1 and 2 give HP in 1/100,000

// Record flags of a target.
constexpr uint32_t kSurvived = BATTLE_HITFLG_HIT;
constexpr uint32_t kKnockedOut = BATTLE_HITFLG_DEAD | BATTLE_HITFLG_HIT;
constexpr uint32_t kBlownOff = BATTLE_HITFLG_DEAD | BATTLE_HITFLG_BLOWAWAY | BATTLE_HITFLG_HIT;
constexpr uint32_t kHealed = 1;
constexpr uint32_t kKilled = BATTLE_HITFLG_EFFECT | BATTLE_HITFLG_DEAD;
constexpr uint32_t kSpared = 0;

// The caster of an action and the list its target code names, after the script saw it.
struct AreaCast {
    Chara* caster = nullptr;
    int list[BATTLE_ACTION_TARGETMAX + 1];
};

// The opening all four share: a valid caster still commanding `kind`, a non-empty list, and the lead.
// False when nothing may be written.
bool openCast(int battle, int casterEntry, int code, int kind, AreaCast& cast) {
    cast.caster = BATTLE_getEntryChara(battle, casterEntry);
    if (!validChara(cast.caster)) return false;
    for (int& e : cast.list) e = -1;
    BATTLE_expandTargetCode(battle, casterEntry, code, cast.list, 0);
    NPC_Lua_NL_BattleActionTargetCallBack(cast.caster, cast.list);
    if (slot(cast.caster, CHAR_BATTLECOM1) != kind || cast.list[0] < 0) return false;
    BATTLE_writeSkillLead(slot(cast.caster, CHAR_BATTLECOM3), TECH_getFpConsume(cast.caster),
                          BATTLE_actionWeaponMotion, casterEntry);
    return true;
}

int listLength(const int* list) {
    int n = 0;
    while (n < BATTLE_ACTION_TARGETMAX && list[n] >= 0) ++n;
    return n;
}

// A fighter that falls to a hit and stays on the field.
void fallOnField(Chara* c) {
    CHAR_setInt(c, CHAR_HP, 0);
    BATTLE_markFallen(c, 1);
}

// A fighter blown off the field for the rest of the battle; a pet leaves its owner's battle too.
void blowOffField(Chara* c) {
    CHAR_setInt(c, CHAR_HP, 0);
    BATTLE_markBlownOff(c);
    BATTLE_markFallen(c, 1);
}

// Deals the damage the script event settled on to one listed fighter and writes its record.
void applyAreaDamage(int battle, Chara* a, Chara* t, int targetEntry, int d) {
    const int k = BATTLE_applyPlainHitHp(t, static_cast<int64_t>(slot(t, CHAR_HP)) - d, d);

    const uint32_t woken = BATTLE_wakeByHit(t);

    uint32_t flags = kSurvived;
    if (slot(t, CHAR_HP) <= 0) {
        int injured;
        if (k != 0) {
            blowOffField(t);
            CHAR_setInt(t, CHAR_DEADCOUNT, slot(t, CHAR_DEADCOUNT) + 1);
            injured = BATTLE_applyInjury(t, a, 0, 0);
            BATTLE_onCharaDown(battle, a, t);
            flags = kBlownOff;
        } else {
            fallOnField(t);
            CHAR_setInt(t, CHAR_DEADCOUNT, slot(t, CHAR_DEADCOUNT) + 1);
            injured = BATTLE_applyInjury(t, a, 1, 0);
            BATTLE_onCharaDefeated(battle, a, t);
            flags = kKnockedOut;
        }
        if (injured != -1) flags |= BATTLE_HITFLG_INJURED;
    }
    flags |= woken;

    BATTLE_wearEquipmentOf(t);
    flags += static_cast<uint32_t>(BATTLE_rollEquipmentBreak(a, t));
    BATTLE_writeTechRecord(targetEntry, flags, d);
    BATTLE_applyEquipmentBreak(a, t);
}

// The bomb and the sacrifice end with their caster off the field; it writes no record of its own.
void blowOffCaster(int battle, Chara* a) {
    blowOffField(a);
    BATTLE_applyInjury(a, a, 0, 0);
    BATTLE_onCharaDown(battle, a, a);
}

// HP divided over `n` shares, at least 1 each.
int shareOf(Chara* a, int n) {
    const int share = slot(a, CHAR_HP) / (n > 0 ? n : 1);
    return share < 1 ? 1 : share;
}

// An earthquake option number: absent 0; present, its number (0 when none can be read) through the
// option hook.
int earthquakeOption(Chara* a, int row, const char* key, bool* present) {
    int value = 0;
    const TechOptionRead read = BATTLE_readTechOption(TECH_getOptionString(row), key, &value);
    *present = read != TechOptionRead::Absent;
    if (!*present) return 0;
    if (read == TechOptionRead::NoNumber) value = 0;
    return NPC_Lua_NL_TechOptionCallBack(a, row, key, value);
}

// The earthquake's amount before the damage event: a plain number, or a share of the target's
// current ("MD:" 1) or maximum ("MD:" 2) HP in 1/100,000.
int earthquakeAmount(Chara* a, Chara* t, int row) {
    const int mode = TECH_getOptionInt(row, "MD:", 0);
    bool hasD1 = false, hasD2 = false;
    const int d1 = earthquakeOption(a, row, "D1:", &hasD1);
    const int d2 = earthquakeOption(a, row, "D2:", &hasD2);
    int v = hasD2 ? UTIL_random(d1, d2) : d1;
    if (mode == 1) v = toInt(slot(t, CHAR_HP) * (v / kPartsOfHp));
    if (mode == 2) v = toInt(slot(t, CHAR_MAXHP) * (v / kPartsOfHp));
    return v;
}

void debugDeath(int battle, int msg, Chara* t, int chance) {
    if (!SetupConfig.battledebugmsg) return;
    char text[256];
    TRANSLATE_format(text, sizeof text, msg, CHAR_getChar(t, CHAR_NAME), chance);
    BATTLE_sendDebugMsg(battle, text);
}

// Death takes the target at once; a ridden pet takes its rider's HP with it.
uint32_t killOutright(int battle, Chara* a, Chara* t) {
    CHAR_setInt(t, CHAR_HP, 0);
    const int attackers[2] = {BATTLE_getCharaEntryNo(battle, a), -1};
    BATTLE_handleDefeat(battle, a, t, attackers);
    fallOnField(t);
    if (isPet(t)) {
        Chara* rider = CHAR_getPtr<Chara>(t, CHAR_PET_RIDER_PTR);
        if (rider && CHAR_CheckCharPointer(rider)) {
            CHAR_setInt(rider, CHAR_HP, 0);
            CHAR_setInt(t, CHAR_PET_RIDEHP, 0);
        }
    }
    const int injured = BATTLE_applyInjury(t, a, 1, 0);
    BATTLE_onCharaDefeated(battle, a, t);
    return injured == -1 ? kKilled : kKilled | BATTLE_HITFLG_INJURED;
}

}  // namespace

void BATTLE_EarthQuake(int battle, int casterEntry, int targetCode) {
    AreaCast cast;
    if (!openCast(battle, casterEntry, targetCode, BATTLE_COM_EARTHQUAKE, cast)) return;
    Chara* a = cast.caster;
    const int row = TECH_getTechIndex(slot(a, CHAR_BATTLECOM3));
    // Without a technique row there is nothing to strike with: the lead stays open and costs nothing.
    if (row < 0 || row >= TECH_techNum) return;
    for (int i = 0; cast.list[i] >= 0; ++i) {
        Chara* t = BATTLE_getEntryChara(battle, cast.list[i]);
        if (!validChara(t)) continue;
        const int v = earthquakeAmount(a, t, row);
        const int d = NPC_Lua_NL_DamageCalculateCallBack(a, t, v, kEarthquakeDamageKind, 0);
        applyAreaDamage(battle, a, t, cast.list[i], d);
    }
    BATTLE_consumeTechFp(battle, a);
    BATTLE_writeEndList();
}

void BATTLE_Bomb(int battle, int casterEntry, int targetCode) {
    AreaCast cast;
    if (!openCast(battle, casterEntry, targetCode, BATTLE_COM_BOMB, cast)) return;
    Chara* a = cast.caster;
    // Every listed entry takes a share, a fighter that is no longer there included.
    const int share = shareOf(a, listLength(cast.list));
    for (int i = 0; cast.list[i] >= 0; ++i) {
        Chara* t = BATTLE_getEntryChara(battle, cast.list[i]);
        if (!validChara(t)) continue;
        const int d = NPC_Lua_NL_DamageCalculateCallBack(a, t, share, kBombDamageKind, 0);
        applyAreaDamage(battle, a, t, cast.list[i], d);
    }
    BATTLE_consumeTechFp(battle, a);
    blowOffCaster(battle, a);
    BATTLE_writeEndList();
}

void BATTLE_Sacrifice(int battle, int casterEntry, int targetCode) {
    AreaCast cast;
    if (!openCast(battle, casterEntry, targetCode, BATTLE_COM_SACRIFICE, cast)) return;
    Chara* a = cast.caster;
    int others = 0;
    for (int i = 0; cast.list[i] >= 0; ++i)
        if (cast.list[i] != casterEntry) ++others;
    const int share = shareOf(a, others);
    for (int i = 0; cast.list[i] >= 0; ++i) {
        if (cast.list[i] == casterEntry) continue;
        Chara* t = BATTLE_getEntryChara(battle, cast.list[i]);
        if (!validChara(t)) continue;
        const int h = NPC_Lua_NL_BattleHealCalculateCallBack(a, t, share, kSacrificeHealKind);
        const int64_t hp = static_cast<int64_t>(slot(t, CHAR_HP)) + h;
        CHAR_setInt(t, CHAR_HP, toInt(std::min<int64_t>(hp, slot(t, CHAR_MAXHP))));
        BATTLE_writeTechRecord(cast.list[i], kHealed, h);
    }
    BATTLE_consumeTechFp(battle, a);
    blowOffCaster(battle, a);
    BATTLE_writeEndList();
}

void BATTLE_Death(int battle, int casterEntry, int targetCode) {
    AreaCast cast;
    if (!openCast(battle, casterEntry, targetCode, BATTLE_COM_DEATH, cast)) return;
    Chara* a = cast.caster;
    // A field that wipes out spells has closed the lead with its own message.
    if (BATTLE_checkFieldMagicBlock(battle, casterEntry) == 0) return;
    const int chance = BATTLE_getTechOptionSR(a);
    for (int i = 0; cast.list[i] >= 0; ++i) {
        Chara* t = BATTLE_getEntryChara(battle, cast.list[i]);
        if (!validChara(t)) continue;
        uint32_t flags = kSpared;
        if (UTIL_random(0, 99) < chance) {
            debugDeath(battle, kMsgDeathKilled, t, chance);
            flags = killOutright(battle, a, t);
        } else {
            debugDeath(battle, kMsgDeathEscaped, t, chance);
        }
        BATTLE_writeTechFlagRecord(cast.list[i], flags);
    }
    BATTLE_consumeTechFp(battle, a);
    BATTLE_writeEndList();
}
