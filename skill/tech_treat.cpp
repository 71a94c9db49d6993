// First aid and medical treatment outside battle: a healer restores the hit points or lowers the
// injury of a character in its target list, with a chance from the technique's options or from the
// tables of the healer's job and tool.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/translate.h"
#include "lua/lua_item_events.h"
#include "net/kwel_send.h"
#include "skill/skill_services.h"
#include "skill/tech.h"
#include "skill/tech_heal_tables.h"
#include "skill/tech_pethelp.h"
#include "skill/tech_work.h"

namespace {

constexpr int kMsgWorse = 813;            // "治疗失败%s的伤势恶化了。"
constexpr int kMsgFailed = 814;           // "治疗失败了。"
constexpr int kMsgPetBetter = 816;        // "%s接受%s的治疗，并回复了少许健康状态。"
constexpr int kMsgBetter = 817;           // "接受%s的治疗，回复了少许健康状态。"
constexpr int kMsgPetAided = 818;         // "接受%s的急救，%s的生命力回复了%d点"
constexpr int kMsgAided = 819;            // "接受%s的急救，回复了%d点的生命力。"
constexpr int kMsgAidFailed = 820;        // "接受%s的急救，但是却失败了。"
constexpr int kMsgHealed = 822;           // "接受%s的治疗，并回复了健康。"
constexpr int kMsgPetHealed = 823;        // "%s接受%s的治疗，并回复了健康。"
constexpr int kMsgDebugTreatment = 2254;  // "技能等级 %d 成功率 %.2f 耗魔量 %d 受伤等级 %d \n"
constexpr int kMsgDebugFirstAid = 2255;   // "技能等级 %d 成功率 %.2f 耗魔量 %d 恢复 %d \n"

constexpr int kModeFirstAid = 0;
constexpr int kModeTreatment = 1;

constexpr int kRebirthKind = 3;  // the rebirth values of the crafting techniques
constexpr int kPetHelpMode = 4;  // the price a helping pet pays for healing
constexpr int kPetHelpBonus = 10;
constexpr int kRollSides = 10000;
constexpr int kWorseRollSides = 100;
constexpr int kInjuryMax = 100;
constexpr int kWorseInjury = 25;

constexpr int kDoctorJobClass = 440;  // earns more fame by healing
constexpr int kDoctorFame = 100;
constexpr int kHealerFame = 15;

constexpr int kOutcomeHealed = 4;
constexpr int kOutcomeWorse = 2;
constexpr int kOutcomeOther = 1;

constexpr int kStatusHp = 0x2;
constexpr int kStatusAll = -1;
constexpr int kIsSyFp = 32;
constexpr int kIsSyHp = 8;
constexpr int kIsSyInjury = 0x2000000;
constexpr int kIsSyAll = -1;

// How the two kinds of healing differ: the healer's jobs and tool, the stat weights, the crystal wear.
struct ModeRules {
    const std::set<int>& (*jobs)();
    int tool;
    HealStatWeights weights;
    int crystalWear;
};
const ModeRules kModes[] = {
    {[]() -> const std::set<int>& { return GameRules.nursejobs; }, kHealNurseTool, kHealFirstAidWeights, 1},
    {[]() -> const std::set<int>& { return GameRules.doctorjobs; }, kHealDoctorTool, kHealTreatmentWeights,
     10},
};

// ---- one use ----------------------------------------------------------------------------------------------

struct Treat {
    Chara* c = nullptr;
    Chara* target = nullptr;
    Chara* owner = nullptr;  // the owner of a pet target
    int petSlot = -1;        // the pet target's slot with its owner
    int mode = kModeFirstAid;
    int skillSlot = 0;
    int skillRow = -1;
    int techRow = -1;
    int operation = 0;
    int u = 0;
    int cost = 0;
    bool rebirth = false;
    int amount = -1;  // what a success heals, once it is known
    int reply[7] = {0, 0, 0, 0, 0, 0, 0};
};

void sendReply(const Treat& t, int success) {
    TECH_sendWorkReply(t.c, success, t.operation, t.reply);
}

// An early failure: seven zeros, nothing spent.
int refuse(const Treat& t) {
    Treat zero;
    zero.c = t.c;
    zero.operation = t.operation;
    sendReply(zero, 0);
    return 0;
}

// The number after `key` through the option hook; -1 when the table is to be used.
int optionValue(const Treat& t, const char* key) {
    const int raw = TECH_getOptionInt(t.techRow, key, -1);
    const int hooked = NPC_Lua_NL_TechOptionCallBack(t.c, t.techRow, key, raw);
    return raw < 0 || hooked < 0 ? -1 : hooked;
}

int gradeOf(const Treat& t) {
    const ModeRules& m = kModes[t.mode];
    const std::set<int>& jobs = m.jobs();
    if (!jobs.count(t.c->data[CHAR_JOBANCESTRY]) && !jobs.count(t.c->data[CHAR_MAINJOB])) return kHealGradeRN;
    return CHAR_isEquippingItemId(t.c, m.tool) ? kHealGradeRP : kHealGradeRD;
}

bool bothAtMost49(const Chara* c) {
    return c->data[CHAR_POWER] <= 49 && c->data[CHAR_INTELLIGENCE] <= 49;
}
bool bothAbove50(const Chara* c) {
    return c->data[CHAR_POWER] > 50 && c->data[CHAR_INTELLIGENCE] > 50;
}

// An amount raised for a healer whose stamina and intelligence are both above 50.
int strengthened(const Treat& t, int amount) {
    if (!bothAbove50(t.c)) return amount;
    const ModeRules& m = kModes[t.mode];
    const double gain = 1.0 + ((t.c->data[CHAR_POWER] - 50.0) * m.weights.stamina +
                               (t.c->data[CHAR_INTELLIGENCE] - 50.0) * m.weights.intelligence) *
                                  0.001;
    return TECH_truncInt(amount * gain);
}

// Whether the target has something to heal.
bool needsHealing(const Treat& t) {
    if (t.mode == kModeTreatment) return t.target->data[CHAR_INJURY] > 0;
    return t.target->data[CHAR_HP] < t.target->data[CHAR_MAXHP];
}

// The success chance in percent from the option or the tables, the first work value for the job's
// tables.
int64_t successPercent(const Treat& t) {
    const int grade = gradeOf(t);
    const int level = TECH_healColumn(t.u);
    int64_t percent;
    if (t.mode == kModeTreatment) {
        const int tier = TECH_injuryTier(t.target->data[CHAR_INJURY]);
        char key[16];
        std::snprintf(key, sizeof key, kHealTreatment[grade].key, tier);
        const int option = optionValue(t, key);
        percent = option >= 0 ? option : 100 - kHealTreatment[grade].failure[tier - 1][level];
    } else {
        const int option = optionValue(t, kHealFirstAid[grade].key);
        percent = option >= 0 ? option : kHealFirstAid[grade].success[level];
    }
    if (grade == kHealGradeRD) percent += CHAR_getSkillWork1(__FILE__, __LINE__, t.c, t.skillSlot);
    return percent;
}

// A helping pet wears the crystal, pays force points and adds to the chance.
int64_t petHelp(const Treat& t, int64_t percent) {
    Chara* pet = TECH_findHelpPet(t.c, t.u, kPetHelpMode);
    if (!pet || !TECH_petHelpAsked(t.c)) return percent;
    TECH_damageCrystal(t.c, kModes[t.mode].crystalWear);
    if (t.u >= 0 && t.u <= 9) {
        pet->data[CHAR_FP] = std::max(0, pet->data[CHAR_FP] - 2 * t.u);
        CHAR_sendIsSy(t.c, CHAR_getPetSlot(pet), kIsSyFp);
    }
    return percent + kPetHelpBonus;
}

// The chance out of 10,000, lowered for a weak healer.
int64_t chanceOf(const Treat& t, int64_t percent) {
    int64_t chance = percent * 100;
    if (bothAtMost49(t.c)) {
        const ModeRules& m = kModes[t.mode];
        chance -= TECH_truncInt(((50.0 - t.c->data[CHAR_POWER]) * m.weights.stamina +
                                 (50.0 - t.c->data[CHAR_INTELLIGENCE]) * m.weights.intelligence) *
                                0.1);
    }
    return chance;
}

// The amount a success heals: the "AR:" option or the level's table value, raised by strong stats.
// Worked out once, so the debug line and the healing ask the option hook only once between them.
int healAmount(Treat& t) {
    if (t.amount >= 0) return t.amount;
    const int option = optionValue(t, "AR:");
    const HealLevelRow& table = t.mode == kModeTreatment ? kHealInjuryHealed : kHealHpHealed;
    t.amount = std::max(0, strengthened(t, option >= 0 ? option : table[TECH_healColumn(t.u)]));
    return t.amount;
}

// The healer's debug switch prints the level, the chance, the cost and the tier or the amount.
void debugLine(Treat& t, int64_t chance) {
    if (!CHAR_getWorkFlg(__FILE__, __LINE__, t.c, CHAR_WORKFLG_DEBUGMODE)) return;
    char text[256];
    if (t.mode == kModeTreatment)
        TRANSLATE_format(text, sizeof text, kMsgDebugTreatment, t.u, chance / 100.0, t.cost,
                         TECH_injuryTier(t.target->data[CHAR_INJURY]));
    else
        TRANSLATE_format(text, sizeof text, kMsgDebugFirstAid, t.u, chance / 100.0, t.cost, healAmount(t));
    CONSOLE_printf("%s", text);
}

// The injury shown again: a player's secondary status and mark, a pet's slot and marks to its owner.
void showInjury(const Treat& t) {
    if (!t.owner) {
        CHAR_sendStatus2(t.target, kTechStatus2Injury);
        CHAR_sendInjuryAction(t.target);
        return;
    }
    CHAR_sendIsSy(t.owner, t.petSlot, kIsSyInjury);
    if (t.owner->data[CHAR_RIDEPET] == t.petSlot) CHAR_sendInjuryAction(t.owner);
    CHAR_sendPetInjuryAction(t.owner, t.petSlot);
}

void tell(Chara* to, const char* text) {
    CHAR_sendSystemMessage(to, text);
}

// The one the healing is told to: the player healed, or the owner of the pet healed.
Chara* patient(const Treat& t) {
    return t.owner ? t.owner : t.target;
}

int treatmentSucceeded(Treat& t) {
    const int amount = healAmount(t);
    const int injury = t.target->data[CHAR_INJURY];
    const int after = std::max(0, injury - amount);
    t.target->data[CHAR_INJURY] = after;
    const bool healed = after == 0 || amount == injury;
    showInjury(t);
    char text[512];
    const char* healer = CHAR_getUseName(t.c);
    if (!t.owner && t.target != t.c) {
        tell(t.target, TRANSLATE_format(text, sizeof text, healed ? kMsgHealed : kMsgBetter, healer));
    } else if (t.owner && t.owner != t.c) {
        tell(t.owner, TRANSLATE_format(text, sizeof text, healed ? kMsgPetHealed : kMsgPetBetter,
                                       CHAR_getUseName(t.target), healer));
    }
    CHAR_updateParameters(t.target);
    // A pet has no status line of its own: its owner gets the whole slot instead.
    if (t.owner)
        CHAR_sendIsSy(t.owner, t.petSlot, kIsSyAll);
    else
        CHAR_sendStatus(t.target, kStatusAll);
    return healed ? kOutcomeHealed : kOutcomeOther;
}

// A failed treatment may worsen the injury; the player, or the pet's owner, is told either way.
int treatmentFailed(const Treat& t) {
    const bool worse = UTIL_random(1, kWorseRollSides) == 1;
    if (worse) t.target->data[CHAR_INJURY] = std::min(kInjuryMax, t.target->data[CHAR_INJURY] + kWorseInjury);
    char text[512];
    tell(patient(t), worse ? TRANSLATE_format(text, sizeof text, kMsgWorse, CHAR_getUseName(t.target))
                           : TRANSLATE_getText(kMsgFailed));
    showInjury(t);
    return worse ? kOutcomeWorse : kOutcomeOther;
}

int firstAidSucceeded(Treat& t) {
    const int amount = healAmount(t);
    const int64_t missing = int64_t{t.target->data[CHAR_MAXHP]} - t.target->data[CHAR_HP];
    const int restored = TECH_clampInt(std::max<int64_t>(0, std::min<int64_t>(amount, missing)));
    t.target->data[CHAR_HP] += restored;
    char text[512];
    const char* healer = CHAR_getUseName(t.c);
    if (!t.owner) {
        CHAR_sendStatus(t.target, kStatusHp);
        if (t.target != t.c) tell(t.target, TRANSLATE_format(text, sizeof text, kMsgAided, healer, restored));
    } else {
        CHAR_sendIsSy(t.owner, t.petSlot, kIsSyHp);
        if (t.owner != t.c)
            tell(t.owner, TRANSLATE_format(text, sizeof text, kMsgPetAided, healer, CHAR_getUseName(t.target),
                                           restored));
    }
    return restored;
}

int firstAidFailed(const Treat& t) {
    if (t.target != t.c) {
        char text[512];
        tell(patient(t), TRANSLATE_format(text, sizeof text, kMsgAidFailed, CHAR_getUseName(t.c)));
    }
    return kOutcomeOther;
}

// Fame for a skill of the healer's job class: the gain of a success, the capping of a failure.
int rewardFame(const Treat& t, bool success) {
    Chara* c = t.c;
    if (!TECH_isOwnJobSkill(c, t.skillRow) || c->data[CHAR_MAINJOB] == kTechJobWithoutFame) return 0;
    int gained = 0;
    if (success)
        gained = TECH_grantFame(c, c->data[CHAR_JOBANCESTRY] == kDoctorJobClass ? kDoctorFame : kHealerFame);
    else
        TECH_capFame(c);
    TECH_refreshTitles(c);
    return gained;
}

// The steps before any roll, which spend nothing; false when the use ends there.
bool prepare(Treat& t, int techSlot, int targetPosition) {
    Chara* c = t.c;
    if (!c || !CHAR_CheckCharPointer(c)) return false;
    t.skillRow = SKILL_getSkillIndex(CHAR_getSkillId(__FILE__, __LINE__, c, t.skillSlot));
    if (t.skillRow < 0) return false;
    t.operation = SKILL_getInt(t.skillRow, SKILL_OPERATION) + 1;
    if (c->data[CHAR_BATTLEMODE] != 0) return refuse(t), false;
    t.techRow = TECH_getTechIndex(CHAR_getTechId(__FILE__, __LINE__, c, t.skillSlot, techSlot));
    if (t.techRow < 0) return false;
    const int level = TECH_getInt(t.techRow, TECH_NECESSARYLV);
    if (level == -1) return refuse(t), false;
    t.rebirth = c->data[CHAR_REBIRTHSKILL] != 0;
    t.u = TECH_usableLevel(c, t.skillRow, level, GameRules.maxskilllevel);

    t.target = TECH_getTargetChara(c, targetPosition);
    if (!t.target) return refuse(t), false;
    if (t.target->data[CHAR_WHICHTYPE] == CHAR_TYPEPET) {
        t.owner = CHAR_getPetOwner(t.target);
        t.petSlot = t.owner ? CHAR_getPetSlot(t.target) : -1;
        if (!t.owner || t.petSlot < 0) return refuse(t), false;
    }
    if (!needsHealing(t)) return refuse(t), false;

    const int w2 = CHAR_getSkillWork2(__FILE__, __LINE__, c, t.skillSlot);
    const double share = std::max<int64_t>(1, 100 - static_cast<int64_t>(w2));
    t.cost = std::max(1, TECH_truncInt(share * 0.01 * TECH_getInt(t.techRow, TECH_FORCEPOINT)));
    if (t.rebirth) t.cost = TECH_rebirthCost(kRebirthKind, c->data[CHAR_REBIRTHLEVEL], t.cost);
    if (!TECH_affordWork(c, t.rebirth, t.cost)) return refuse(t), false;
    return true;
}

}  // namespace

int TECH_treat(Chara* chara, int skillSlot, int techSlot, int targetPosition, int mode) {
    Treat t;
    t.c = chara;
    t.skillSlot = skillSlot;
    t.mode = mode == kModeTreatment ? kModeTreatment : kModeFirstAid;
    if (!prepare(t, techSlot, targetPosition)) return 0;

    const int64_t chance = chanceOf(t, petHelp(t, successPercent(t)));
    debugLine(t, chance);
    const bool success = chance > UTIL_random(1, kRollSides);

    if (t.mode == kModeTreatment)
        t.reply[6] = success ? treatmentSucceeded(t) : treatmentFailed(t);
    else
        t.reply[6] = success ? firstAidSucceeded(t) : firstAidFailed(t);

    TechGains gains;
    if (success) {
        const int exp = SKILL_calcProductExp(chara, t.skillRow, t.u,
                                             CHAR_getSkillLevel(__FILE__, __LINE__, chara, skillSlot),
                                             chara->data[CHAR_MAINJOB]);
        t.reply[2] = TECH_addLoggedSkillExp(chara, t.skillRow, skillSlot, exp, gains);
        t.reply[0] = exp;
    }
    t.reply[1] = rewardFame(t, success);

    CHAR_updateParameters(chara);
    TECH_payWork(chara, t.cost, t.rebirth, kRebirthKind);
    TECH_finishWork(chara, kTechStatusWork, gains);
    if (t.target != chara) CHAR_sendPartyMembers(patient(t));
    sendReply(t, success ? 1 : 0);
    return 1;
}

int TECH_Allowance(Chara* chara, int skillSlot, int techSlot, int target, int, const char*) {
    return TECH_treat(chara, skillSlot, techSlot, target, kModeFirstAid);
}

int TECH_MedicalTreatment(Chara* chara, int skillSlot, int techSlot, int target, int, const char*) {
    return TECH_treat(chara, skillSlot, techSlot, target, kModeTreatment);
}
