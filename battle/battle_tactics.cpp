// The tactical techniques that deal no damage: provoking a fighter, detecting an enemy's details,
// picking an enemy's pocket, treating an injury and first aid (their tables are those of the field healing).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>

#include "battle/battle_action.h"
#include "battle/battle_attack.h"
#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_knockout.h"
#include "battle/battle_math.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_tactics.h"
#include "battle/battle_target.h"
#include "battle/battle_techfp.h"
#include "battle/battle_techopt.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "lua/lua_battle_events.h"
#include "lua/lua_item_events.h"
#include "skill/skill_services.h"
#include "skill/tech.h"
#include "skill/tech_heal_tables.h"

namespace {

using battle_fighter::isEnemy;
using battle_fighter::isPlayer;
using battle_fighter::validChara;
using battle_math::toInt;

constexpr int kMsgNoMoney = 749;     // "%s身上好像什么都没有的样子。|"
constexpr int kMsgCannotPick = 748;  // "以%s的能力无法盗取对方的物品。|"
constexpr int kMsgPicked = 751;      // "%s偷了%s %d金钱!|"
constexpr int kMsgPickMissed = 752;  // "%s没偷到%s的钱。|"

constexpr uint32_t kFlagEffect = BATTLE_HITFLG_EFFECT;  // the technique took hold
constexpr uint32_t kFlagMishap = 0x200000;              // the treatment made the injury worse
constexpr uint32_t kFlagSoulLost = 0x200002;            // ... and cost the patient a soul
constexpr int kThiefTool = 9;                           // special effect of a thief's tool
constexpr int kThiefJobClass = 120;                     // earns fame for a picked pocket
constexpr int kPickFame = BATTLE_FAME_STEAL;
constexpr int kAlwaysRpJobClass = 480;
constexpr int kInjuryMax = 100;
constexpr int kMishapInjury = 25;
constexpr int kSoulsMax = 5;

// ---- the shape of the healing tables -----------------------------------------------------------------

constexpr int kLevels = kHealLevels;
constexpr int kBands = kHealInjuryTiers;

// Injury band 1-4 (0-25, 26-50, 51-75, above 75) as a row number 0-3.
int bandRow(int injury) {
    return TECH_injuryTier(injury) - 1;
}

// ---- shared steps ---------------------------------------------------------------------------------------

int techRowOf(Chara* c) {
    return TECH_getTechIndex(CHAR_getInt(c, CHAR_BATTLECOM3));
}

bool enoughFp(Chara* c) {
    return CHAR_getInt(c, CHAR_FP) >= TECH_getFpConsume(c);
}

bool targetInRange(Chara* actor) {
    const int t = CHAR_getInt(actor, CHAR_BATTLECOM2);
    return t >= 0 && t <= 19;
}

// The character of the command target, or another the battle offers (then kept as the target).
Chara* chooseTarget(int battle, int actorEntry, Chara* actor) {
    const int comTarget = CHAR_getInt(actor, CHAR_BATTLECOM2);
    Chara* target = BATTLE_getEntryChara(battle, comTarget);
    if (validChara(target)) return target;
    const int other = BATTLE_adjustTarget(battle, actorEntry, comTarget);
    if (other < 0) return nullptr;
    CHAR_setInt(actor, CHAR_BATTLECOM2, other);
    target = BATTLE_getEntryChara(battle, other);
    return validChara(target) ? target : nullptr;
}

// "SR:" of the technique through the option hook; 0 without the key (the hook is not asked then).
int optionSr(Chara* actor, int row) {
    int value = 0;
    const TechOptionRead read = BATTLE_readTechOption(TECH_getOptionString(row), "SR:", &value);
    if (read == TechOptionRead::Absent) return 0;
    return NPC_Lua_NL_TechOptionCallBack(actor, row, "SR:", read == TechOptionRead::Number ? value : 0);
}

// The number after `key` through the option hook; `fallback` when the key is missing or either value
// is negative.
int optionOr(Chara* actor, int row, const char* key, int fallback) {
    const int raw = TECH_getOptionInt(row, key, -1);
    const int hooked = NPC_Lua_NL_TechOptionCallBack(actor, row, key, raw);
    return raw < 0 || hooked < 0 ? fallback : hooked;
}

void writeLead(Chara* actor, int actorEntry) {
    BATTLE_writeSkillLead(CHAR_getInt(actor, CHAR_BATTLECOM3), TECH_getFpConsume(actor),
                          BATTLE_actionWeaponMotion, actorEntry);
}

struct EscapedName {
    char text[3 * CHAR_STRING_LEN];
    explicit EscapedName(Chara* c) { UTIL_escapeField(CHAR_getChar(c, CHAR_NAME), text, sizeof text); }
};

// The last skill slot whose technique list holds the technique, -1 when none does.
int skillSlotOf(Chara* actor, int techId) {
    const int slots = std::min(CHAR_getInt(actor, CHAR_HAVESKILLLIMIT), CHAR_skillSlotNum());
    const int places = std::min(GameRules.maxtechlevel, CHAR_SKILLSLOTINTS - 6);
    int found = -1;
    for (int s = 0; s < slots; ++s) {
        for (int p = 0; p < places; ++p) {
            const int id = CHAR_getTechId(__FILE__, __LINE__, actor, s, p);
            if (id == -1) break;
            if (id == techId) found = s;
        }
    }
    return found;
}

// The tables a healer of `jobs` uses; a tool of `toolId` worn raises the job's tables.
int gradeOf(Chara* healer, const std::set<int>& jobs, int toolId) {
    const int jobClass = CHAR_getInt(healer, CHAR_JOBANCESTRY);
    if (jobClass == kAlwaysRpJobClass) return kHealGradeRP;
    if (!jobs.count(jobClass) && !jobs.count(CHAR_getInt(healer, CHAR_MAINJOB))) return kHealGradeRN;
    return CHAR_isEquippingItemId(healer, toolId) ? kHealGradeRP : kHealGradeRD;
}

// A chance in 1/10,000 lowered for a healer whose stamina and intelligence are both at most 49.
int64_t weakenedChance(Chara* healer, int64_t chance, const HealStatWeights& w) {
    const int stamina = CHAR_getInt(healer, CHAR_POWER);
    const int intelligence = CHAR_getInt(healer, CHAR_INTELLIGENCE);
    if (stamina > 49 || intelligence > 49) return chance;
    const double loss = ((50.0 - stamina) * w.stamina + (50.0 - intelligence) * w.intelligence) * 0.1;
    return static_cast<int64_t>(static_cast<double>(chance) - loss);
}

// An amount raised for a healer whose stamina and intelligence are both above 50.
int strengthenedAmount(Chara* healer, int amount, const HealStatWeights& w) {
    const int stamina = CHAR_getInt(healer, CHAR_POWER);
    const int intelligence = CHAR_getInt(healer, CHAR_INTELLIGENCE);
    if (stamina <= 50 || intelligence <= 50) return amount;
    const double gain = ((stamina - 50.0) * w.stamina + (intelligence - 50.0) * w.intelligence) * 0.001 + 1.0;
    return toInt(amount * gain);
}

void markInjuryChanged(Chara* c) {
    CHAR_setInt(c, CHAR_DISPLAYFLG, CHAR_getInt(c, CHAR_DISPLAYFLG) | 1);
}

// The chance in percent of a pickpocket of technique level L on a target of `level`.
int pickChance(int techLevel, int targetLevel) {
    const int m = targetLevel / 10;
    if (m >= techLevel) return 0;
    return toInt(std::min<int64_t>(96, 48 + 8 * (int64_t{techLevel} - m - 1)));
}

// The target of a first aid by the entry's fighter, who must be a player aiming in range with the FP
// for it: the one it aims at or the one the battle offers; null when the first aid cannot go on.
Chara* firstAidTarget(int battle, int entryNo, Chara* actor) {
    if (!validChara(actor) || !isPlayer(actor) || !targetInRange(actor)) return nullptr;
    Chara* target = chooseTarget(battle, entryNo, actor);
    return target && enoughFp(actor) ? target : nullptr;
}

// The success chance of a first aid in 1/10,000: `percent`, with the healer's own work on the
// technique's skill added for the job's tables, lowered for a weak healer.
int64_t firstAidChance(Chara* actor, int64_t percent, int grade, int slot, const HealStatWeights& w) {
    if (grade == kHealGradeRD) percent += CHAR_getSkillWork1(__FILE__, __LINE__, actor, slot);
    return weakenedChance(actor, percent * 100, w);
}

}  // namespace

int BATTLE_wearsThiefTool(Chara* c) {
    if (!validChara(c)) return 0;
    for (int slot = 0; slot < CHAR_EQUIPPLACENUM; ++slot) {
        const int item = CHAR_itemIndexes(c)[slot];
        if (item == -1 || !ITEM_CHECKINDEX(__FILE__, __LINE__, item)) continue;
        if (ITEM_itemArray[item].part.equipped && ITEM_getInt(item, ITEMSET_SPECIALEFFECT) == kThiefTool &&
            ITEM_getInt(item, ITEMSET_DURABILITY) > 0)
            return 1;
    }
    return 0;
}

// ---- Provocation and DetectEnemy -------------------------------------------------------------------------

void BATTLE_Provocation(int battle, int entryNo) {
    Chara* actor = BATTLE_getEntryChara(battle, entryNo);
    if (!validChara(actor)) return;
    Chara* target = chooseTarget(battle, entryNo, actor);
    if (!target || !enoughFp(actor)) return;
    const int row = techRowOf(actor);
    int64_t sr = row >= 0 ? optionSr(actor, row) : 0;
    const int actorLevel = CHAR_getInt(actor, CHAR_LV);
    const int targetLevel = CHAR_getInt(target, CHAR_LV);
    if (targetLevel > actorLevel)
        sr -= int64_t{targetLevel} - actorLevel;
    else
        sr += (int64_t{actorLevel} - targetLevel) / 10;
    if (isEnemy(target) && CHAR_getInt(target, CHAR_ENEMY_BOSSFLG) != 0) sr = 0;

    writeLead(actor, entryNo);
    uint32_t flags = 0;
    if (UTIL_random(0, 99) < sr) {
        if (BattleEntry* e = BATTLE_getCharaEntry(target)) e->data[BATTLE_ENTRY_PROVOKED] = 1;
        flags = kFlagEffect;
    }
    BATTLE_movieAppendf("d%X|f%X|", static_cast<unsigned>(CHAR_getInt(actor, CHAR_BATTLECOM2)), flags);
    BATTLE_writeEndList();
}

void BATTLE_DetectEnemy(int battle, int entryNo) {
    Chara* actor = BATTLE_getEntryChara(battle, entryNo);
    if (!validChara(actor) || !targetInRange(actor)) return;
    if (!chooseTarget(battle, entryNo, actor) || !enoughFp(actor)) return;
    const int row = techRowOf(actor);
    if (row < 0 || !TECH_getOptionString(row)) return;
    const int sr = optionSr(actor, row);

    writeLead(actor, entryNo);
    const uint32_t flags = sr > UTIL_random(0, 99) ? kFlagEffect : 0;
    BATTLE_movieAppendf("d%X|%X|", static_cast<unsigned>(CHAR_getInt(actor, CHAR_BATTLECOM2)), flags);
    BATTLE_writeEndList();
    BATTLE_consumeTechFp(battle, actor);
}

// ---- PickPocket
// ----------------------------------------------------------------------------------------------

void BATTLE_PickPocket(int battle, int entryNo) {
    Chara* actor = BATTLE_getEntryChara(battle, entryNo);
    if (!validChara(actor) || !isPlayer(actor) || !enoughFp(actor) || !targetInRange(actor)) return;
    int list[BATTLE_ACTION_TARGETMAX + 1];
    for (int& v : list) v = -1;
    BATTLE_expandTargetCode(battle, entryNo, CHAR_getInt(actor, CHAR_BATTLECOM2), list, 1);
    NPC_Lua_NL_BattleActionTargetCallBack(actor, list);
    const int targetEntry = list[0];
    Chara* target = targetEntry >= 0 ? BATTLE_getEntryChara(battle, targetEntry) : nullptr;
    if (!validChara(target) || !isEnemy(target)) return;
    const int row = techRowOf(actor);
    const int level = row >= 0 ? TECH_getInt(row, TECH_NECESSARYLV) : -1;
    if (level < 1 || level > kLevels) return;

    writeLead(actor, entryNo);
    int chance = pickChance(level, CHAR_getInt(target, CHAR_LV));
    if (BATTLE_wearsThiefTool(actor)) chance = 0;

    const EscapedName actorName(actor);
    const EscapedName targetName(target);
    char text[512];
    uint32_t flags = 0;
    if (CHAR_getInt(target, CHAR_ENEMY_ROBBED) != 0) {
        TRANSLATE_format(text, sizeof text, kMsgNoMoney, targetName.text);
    } else if (UTIL_random(0, 99) < chance) {
        if (CHAR_getInt(actor, CHAR_JOBANCESTRY) == kThiefJobClass)
            BATTLE_addFame(battle, entryNo, targetEntry, kPickFame);
        const int amount = CHAR_getInt(target, CHAR_LV);
        CHAR_setInt(actor, CHAR_GOLD, toInt(int64_t{CHAR_getInt(actor, CHAR_GOLD)} + amount));
        CHAR_setInt(target, CHAR_ENEMY_ROBBED, 1);
        TRANSLATE_format(text, sizeof text, kMsgPicked, actorName.text, targetName.text, amount);
        flags = kFlagEffect;
    } else {
        BATTLE_CounterAttack(battle, targetEntry, entryNo);
        if (chance > 0)
            TRANSLATE_format(text, sizeof text, kMsgPickMissed, actorName.text, targetName.text);
        else
            TRANSLATE_format(text, sizeof text, kMsgCannotPick, actorName.text);
    }
    // The line goes in once its text is known, after what a counterattack said.
    BATTLE_writeSpeechChatLine(text);
    BATTLE_movieAppendf("d%X|f%X|A|", static_cast<unsigned>(targetEntry), flags);
    BATTLE_writeEndList();
    BATTLE_consumeTechFp(battle, actor);
}

// ---- UrgentMedic and UrgentAllowance
// ------------------------------------------------------------------------

void BATTLE_UrgentMedic(int battle, int entryNo) {
    Chara* actor = BATTLE_getEntryChara(battle, entryNo);
    Chara* target = firstAidTarget(battle, entryNo, actor);
    if (!target) return;
    const int row = techRowOf(actor);
    if (row < 0) return;
    const int level = TECH_healColumn(TECH_getInt(row, TECH_NECESSARYLV));
    const int slot = std::max(0, skillSlotOf(actor, CHAR_getInt(actor, CHAR_BATTLECOM3)));
    const int injury = CHAR_getInt(target, CHAR_INJURY);
    const int band = bandRow(injury);

    const int grade = gradeOf(actor, GameRules.doctorjobs, kHealDoctorTool);
    char key[8];
    std::snprintf(key, sizeof key, kHealTreatment[grade].key, band + 1);
    const int64_t chance =
        firstAidChance(actor, optionOr(actor, row, key, 100 - kHealTreatment[grade].failure[band][level]),
                       grade, slot, kHealTreatmentWeights);

    writeLead(actor, entryNo);
    uint32_t flags = 0;
    if (chance > UTIL_random(1, 10000)) {
        const int amount = strengthenedAmount(actor, optionOr(actor, row, "AR:", kHealInjuryHealed[level]),
                                              kHealTreatmentWeights);
        CHAR_setInt(target, CHAR_INJURY, toInt(std::max<int64_t>(0, int64_t{injury} - amount)));
        markInjuryChanged(target);
        flags = kFlagEffect;
    } else if (UTIL_random(1, 100) == 1) {
        CHAR_setInt(target, CHAR_INJURY,
                    toInt(std::clamp<int64_t>(int64_t{injury} + kMishapInjury, 0, kInjuryMax)));
        markInjuryChanged(target);
        flags = kFlagMishap;
        const int souls = CHAR_getInt(target, CHAR_PENALTY);
        if (isPlayer(target) && band == kBands - 1 && souls < kSoulsMax && CHAR_getInt(target, CHAR_LV) > 9 &&
            UTIL_random(1, 100) <= 49) {
            CHAR_setInt(target, CHAR_PENALTY, souls + 1);
            flags = kFlagSoulLost;
        }
    } else if (injury != std::clamp(injury, 0, kInjuryMax)) {
        CHAR_setInt(target, CHAR_INJURY, std::clamp(injury, 0, kInjuryMax));
        markInjuryChanged(target);
    }
    BATTLE_movieAppendf("d%X|%X|", static_cast<unsigned>(CHAR_getInt(actor, CHAR_BATTLECOM2)), flags);
    BATTLE_writeEndList();
    BATTLE_consumeTechFp(battle, actor);
}

void BATTLE_UrgentAllowance(int battle, int entryNo) {
    Chara* actor = BATTLE_getEntryChara(battle, entryNo);
    Chara* target = firstAidTarget(battle, entryNo, actor);
    if (!target) return;
    const int row = techRowOf(actor);
    if (row < 0) return;
    // First aid is a technique of one of the healer's skills.
    const int slot = skillSlotOf(actor, CHAR_getInt(actor, CHAR_BATTLECOM3));
    if (slot < 0) return;
    const int level = TECH_healColumn(TECH_getInt(row, TECH_NECESSARYLV));

    const int grade = gradeOf(actor, GameRules.nursejobs, kHealNurseTool);
    const int64_t chance = firstAidChance(
        actor, optionOr(actor, row, kHealFirstAid[grade].key, kHealFirstAid[grade].success[level]), grade,
        slot, kHealFirstAidWeights);

    writeLead(actor, entryNo);
    int amount = 0;
    uint32_t flags = 0;
    if (chance > UTIL_random(1, 10000)) {
        amount = strengthenedAmount(actor, optionOr(actor, row, "AR:", kHealHpHealed[level]),
                                    kHealFirstAidWeights);
        const int64_t hp = int64_t{CHAR_getInt(target, CHAR_HP)} + amount;
        CHAR_setInt(target, CHAR_HP, toInt(std::min<int64_t>(CHAR_getInt(target, CHAR_MAXHP), hp)));
        flags = kFlagEffect;
    }
    BATTLE_movieAppendf("d%X|%X|%X|", static_cast<unsigned>(CHAR_getInt(actor, CHAR_BATTLECOM2)),
                        static_cast<unsigned>(amount), flags);
    BATTLE_writeEndList();
    BATTLE_consumeTechFp(battle, actor);
}
