// The item-service techniques a player uses on one item of its bag: judging reveals an unjudged item,
// marking engraves a short text into a judged one (or removes it), repairing restores a damaged
// item's durability at the price of some of its maximum. Judging and repairing share one pattern:
// a cost from the item level, a success roll a script may overrule, fame, experience and injury.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_custom.h"
#include "item/item_equip_sum.h"
#include "item/item_place.h"
#include "lua/npc_lua.h"
#include "net/kwel_send.h"
#include "skill/jobs.h"
#include "skill/skill_services.h"
#include "skill/tech.h"
#include "skill/tech_pethelp.h"
#include "skill/tech_work.h"

namespace {

constexpr int kMsgJudged = 767;          // "此道具已经鉴定过了。"
constexpr int kMsgEngraved = 768;        // "此道具已经被刻印了。"
constexpr int kMsgMarkUnjudged = 769;    // "无法刻印未经鉴定之道具。"
constexpr int kMsgMarkStack = 770;       // "此道具无法刻印。"
constexpr int kMsgRepairUnjudged = 771;  // "无法修理未经鉴定之道具。"
constexpr int kMsgRepairPlace = 772;     // "无法修理此道具。"
constexpr int kMsgRepairType = 773;      // "无法修理此道具。"
constexpr int kMsgUndamaged = 774;       // "此道具并未受损。"

constexpr int kRollSides = 10000;
constexpr int kInjuryRollSides = 100;
constexpr int kInjuryOnSuccess = 1;
constexpr int kInjuryOnFailure = 5;
constexpr int kMarkCost = 10;
constexpr int kPetHelpMode = 2;        // the price a helping pet pays for judging and repairing
constexpr int kPetRepairBonus = 1000;  // a helping pet's share of the repair chance
constexpr int kRebirthKind = 3;        // the rebirth values of the crafting techniques

// Status fields of an item that takes effect once judged.
constexpr int kStatusItemTakesEffect = 134159390;
constexpr int kStatus2All = -1;

// The item types a repairing technique's option number allows.
constexpr int kRepairWeapons = 0;  // types 0-6 and the scripts' weapon types
constexpr int kRepairArmour = 1;   // types 7-14
constexpr int kLastWeaponType = 6;
constexpr int kFirstArmourType = 7;
constexpr int kLastArmourType = 14;

// One use of an item-service technique: who, with which skill, on which item, at what cost.
struct Work {
    Chara* chara = nullptr;
    int skillSlot = 0;
    int skillRow = -1;
    int operation = 0;  // the reply's operation value
    int itemSlot = -1;
    int item = -1;
    int u = 0;  // the effective skill level
    int cost = 0;
    bool rebirth = false;
    int reply[7] = {0, 0, 0, 0, 0, 0, 0};
};

void sendReply(const Work& w, int success) {
    TECH_sendWorkReply(w.chara, success, w.operation, w.reply);
}

// A refusal before anything is spent: the message when there is one, the failure reply, 0.
int refuse(const Work& w, int message = 0) {
    if (message != 0) CHAR_sendSystemMessage(w.chara, TRANSLATE_getText(message));
    sendReply(w, 0);
    return 0;
}

void sendItemSlot(const Work& w) {
    CHAR_sendItemDataSlot(w.chara, &w.itemSlot);
}

// The skill of the slot: false (no reply at all) when it is no known skill.
bool knownSkill(Work& w) {
    const int skillId = CHAR_getSkillId(__FILE__, __LINE__, w.chara, w.skillSlot);
    w.skillRow = SKILL_getSkillIndex(skillId);
    if (w.skillRow < 0) return false;
    w.operation = SKILL_getInt(w.skillRow, SKILL_OPERATION) + 1;
    return true;
}

// The checks every technique makes before its own: not in battle, a readable skill level (u from it),
// a valid item in the chosen bag slot of the page shown.
bool readyToWork(Work& w, int arg) {
    Chara* c = w.chara;
    if (c->data[CHAR_BATTLEMODE] != 0) return false;
    const int level = CHAR_getSkillLevel(__FILE__, __LINE__, c, w.skillSlot);
    if (level < 0) return false;
    w.rebirth = c->data[CHAR_REBIRTHSKILL] != 0;
    w.u = TECH_usableLevel(c, w.skillRow, level, GameRules.maxcraftskilllevel);
    w.itemSlot = TECH_clampInt(static_cast<int64_t>(arg) +
                               static_cast<int64_t>(CHAR_BAGPAGE_SLOTS) * c->data[CHAR_SHOWNBAGPAGE]);
    w.item = CHAR_getItemIndex(__FILE__, __LINE__, c, w.itemSlot);
    return ITEM_CHECKINDEX(__FILE__, __LINE__, w.item) == 1;
}

// The cost with the rebirth form's share of it.
int rebirthCost(const Work& w, int cost) {
    return w.rebirth ? TECH_rebirthCost(kRebirthKind, w.chara->data[CHAR_REBIRTHLEVEL], cost) : cost;
}

// The cost of judging or repairing an item of level L: the second work value of the slot lowers it.
int itemWorkCost(const Work& w, int level) {
    const int w2 = CHAR_getSkillWork2(__FILE__, __LINE__, w.chara, w.skillSlot);
    const double share = std::max<int64_t>(1, 100 - static_cast<int64_t>(w2));
    return rebirthCost(w, std::max(1, TECH_truncInt(share * 0.01 * (10.0 * level))));
}

bool tooFast(const Work& w) {
    return GameRules.anitcheatingflg != 0 && TECH_checkActionSpeed(w.chara) == 1;
}

// The skill level, the slot's first work value and the item level that every chance starts from.
int64_t levelShare(const Work& w, int itemLevel) {
    const int64_t w1 = CHAR_getSkillWork1(__FILE__, __LINE__, w.chara, w.skillSlot);
    return (w1 + 10 * static_cast<int64_t>(w.u) + 50 - 10 * static_cast<int64_t>(itemLevel)) * 100;
}

// The roll out of 10,000, which the script event may overrule either way.
bool rollSucceeds(const Work& w, LuaEventCall<LuaEventArgs::INT6> event, int chance) {
    const int roll = UTIL_random(1, kRollSides);
    const int rolled = chance > roll ? 1 : 0;
    const int decided = NPC_Lua_CallEvent6(Script_Lua, event, &rolled, w.chara->data[CHAR_INDEX],
                                           SKILL_getInt(w.skillRow, SKILL_ID), w.u, w.item, chance, rolled);
    return decided != 0;
}

// Fame for a skill of the character's job class (reply position 2), the titles it may bring, and
// the parameters recomputed.
void rewardFame(Work& w, bool success) {
    Chara* c = w.chara;
    if (SKILL_isJobSkill(c->data[CHAR_JOBANCESTRY], w.skillRow)) {
        w.reply[1] = JOB_addCraftFame(c, success ? 1 : 0);
        TECH_refreshTitles(c);
    }
    CHAR_updateParameters(c);
}

// The experience of a completed work on an item of level L (reply positions 1 and 3) and its log line.
TechGains addWorkExp(Work& w, int itemLevel) {
    Chara* c = w.chara;
    TechGains g;
    const int exp = SKILL_calcProductExp(c, w.skillRow, itemLevel, w.u, c->data[CHAR_MAINJOB]);
    w.reply[2] = TECH_addLoggedSkillExp(c, w.skillRow, w.skillSlot, exp, g);
    w.reply[0] = exp;
    return g;
}

// The force points of the cost, and the fever time of the rebirth form.
void spend(const Work& w) {
    TECH_payWork(w.chara, w.cost, w.rebirth, kRebirthKind);
}

// A work may hurt the worker when a roll out of 100 falls below the threshold; the roll is made
// even when the threshold is too low for it to hit.
void maybeInjure(Work& w, int threshold, bool success) {
    if (UTIL_random(1, kInjuryRollSides) >= threshold) return;
    TECH_injureWorker(w.chara, success ? kInjuryOnSuccess : kInjuryOnFailure);
    w.reply[6] = 1;
}

// The end of a completed work: status, party list, the stat gains told, the reply.
int finish(const Work& w, int statusMask, const TechGains& g, bool success) {
    TECH_finishWork(w.chara, statusMask, g);
    sendReply(w, success ? 1 : 0);
    return 1;
}

// Judging's injury threshold for the effective skill level: judging never hurts, so it draws no roll
// for it either.
int judgeInjuryThreshold(int) {
    return 0;
}

// The item types the repairing technique's option number allows.
bool repairAllowsType(int option, int type) {
    if (option == kRepairWeapons)
        return (type >= 0 && type <= kLastWeaponType) || ITEM_isCustomWeaponType(type);
    if (option == kRepairArmour) return type >= kFirstArmourType && type <= kLastArmourType;
    return true;
}

// The leading integer of an option text, 0 when it has none.
int leadingInt(const char* text) {
    if (!text) return 0;
    return TECH_clampInt(std::strtoll(text, nullptr, 10));
}

// A live character and a known skill in the slot; false (no reply at all) otherwise.
bool beginWork(Work& w, Chara* chara, int skillSlot) {
    if (!chara || !CHAR_CheckCharPointer(chara)) return false;
    w.chara = chara;
    w.skillSlot = skillSlot;
    return knownSkill(w);
}

}  // namespace

int TECH_JudgeItem(Chara* chara, int skillSlot, int, int arg, int, const char*) {
    Work w;
    if (!beginWork(w, chara, skillSlot)) return 0;
    if (!readyToWork(w, arg)) return refuse(w);
    if (ITEM_getInt(w.item, ITEMSET_LEAKLEVEL) != 0) return refuse(w, kMsgJudged);
    const int level = ITEM_getInt(w.item, ITEMSET_LEVEL);
    w.cost = itemWorkCost(w, level);
    if (!TECH_affordWork(chara, w.rebirth, w.cost)) return refuse(w);
    if (tooFast(w)) return refuse(w);

    int chance = -1;
    if (GameRules.judgeitemlvcheck == 0 || w.u >= level) {
        const double stats =
            (chara->data[CHAR_DEX] - 50) * 0.16 + (chara->data[CHAR_INTELLIGENCE] - 50) * 0.84;
        chance = std::max(0, TECH_truncInt(stats * 0.1 + static_cast<double>(levelShare(w, level))));
    }
    const bool success = rollSucceeds(w, LuaEvent::JudgeItemEvent, chance);
    rewardFame(w, success);

    TechGains g;
    if (success) {
        ITEM_setInt(w.item, ITEMSET_LEAKLEVEL, 1);
        sendItemSlot(w);
        if (ITEM_getInt(w.item, ITEMSET_ABLEEFFECTBETWEENHAVE) != 0) {
            CHAR_sendStatus(chara, kStatusItemTakesEffect);
            CHAR_sendStatus2(chara, kStatus2All);
        }
        g = addWorkExp(w, level);
    }
    spend(w);
    if (const int threshold = judgeInjuryThreshold(w.u); threshold > 0) maybeInjure(w, threshold, success);
    // A helping pet carries its share of the item work whether or not the judging succeeded.
    Chara* pet = TECH_findHelpPet(chara, level, kPetHelpMode);
    if (pet && TECH_petHelpAsked(chara)) TECH_chargeItemTechCost(chara, w.item, pet);
    return finish(w, kTechStatusFp, g, success);
}

int TECH_RepairItem(Chara* chara, int skillSlot, int techSlot, int arg, int, const char*) {
    Work w;
    if (!beginWork(w, chara, skillSlot)) return 0;
    const int techRow = TECH_getTechIndex(CHAR_getTechId(__FILE__, __LINE__, chara, skillSlot, techSlot));
    if (techRow < 0) return refuse(w);
    if (!readyToWork(w, arg)) return refuse(w);
    if (ITEM_getInt(w.item, ITEMSET_LEAKLEVEL) == 0) return refuse(w, kMsgRepairUnjudged);
    const int place = ITEM_getEquipPlace(w.item);
    if (place == ITEM_PLACE_ACCESSORY || place == ITEM_PLACE_NONE) return refuse(w, kMsgRepairPlace);
    if (!repairAllowsType(leadingInt(TECH_getOptionString(techRow)), ITEM_getInt(w.item, ITEMSET_TYPE)))
        return refuse(w, kMsgRepairType);
    const int maxDurability = ITEM_getInt(w.item, ITEMSET_MAXDURABILITY);
    const int durability = ITEM_getInt(w.item, ITEMSET_DURABILITY);
    if (maxDurability == durability) return refuse(w, kMsgUndamaged);
    const int level = ITEM_getInt(w.item, ITEMSET_LEVEL);
    w.cost = itemWorkCost(w, level);
    if (!TECH_affordWork(chara, w.rebirth, w.cost)) return refuse(w);
    if (tooFast(w)) return refuse(w);

    Chara* pet = TECH_findHelpPet(chara, level, kPetHelpMode);
    const bool helped = pet && TECH_petHelpAsked(chara);
    int chance = -1;
    if (GameRules.repairitemlvcheck == 0 || w.u >= level) {
        const double stats = (chara->data[CHAR_POWER] - 50) * 0.5 + (chara->data[CHAR_DEX] - 50) * 0.5;
        chance = TECH_truncInt(stats * 0.1 + static_cast<double>(levelShare(w, level)));
        if (helped) chance = TECH_clampInt(static_cast<int64_t>(chance) + kPetRepairBonus);
        chance = std::max(0, chance);
    }
    const bool success = rollSucceeds(w, LuaEvent::RepairItemEvent, chance);
    rewardFame(w, success);

    TechGains g;
    if (success) {
        const double m = maxDurability, d = durability;
        int repaired;
        if (helped) {
            TECH_chargeItemTechCost(chara, w.item, pet);
            repaired = TECH_truncInt((3.0 * m + 2.0 * d) * 0.2);
        } else {
            repaired = TECH_truncInt((m - d) * 0.5 + d);
        }
        repaired = std::max(1, repaired);
        ITEM_setInt(w.item, ITEMSET_MAXDURABILITY, repaired);
        ITEM_setInt(w.item, ITEMSET_DURABILITY, repaired);
        sendItemSlot(w);
        g = addWorkExp(w, level);
    }
    spend(w);
    maybeInjure(w, w.u / 2, success);
    return finish(w, kTechStatusWork, g, success);
}

int TECH_MarkItem(Chara* chara, int skillSlot, int, int arg, int, const char* data) {
    Work w;
    if (!beginWork(w, chara, skillSlot)) return 0;
    if (!readyToWork(w, arg)) return refuse(w);
    const char* account = CHAR_getChar(chara, CHAR_CDKEY);
    const bool engraved = (ITEM_getInt(w.item, ITEMSET_OTHERFLG) & ITEM_OTHERFLG_INCUSE_BIT) != 0;
    const char* memo = ITEM_getMemo(w.item);
    if (engraved && memo && memo[0] != '\0' &&
        std::strcmp(ITEM_getChar(w.item, ITEMSET_RENAMECDKEY), account) != 0)
        return refuse(w, kMsgEngraved);
    if (ITEM_getInt(w.item, ITEMSET_LEAKLEVEL) == 0) return refuse(w, kMsgMarkUnjudged);
    if (ITEM_getInt(w.item, ITEMSET_MAXREMAIN) > 1) return refuse(w, kMsgMarkStack);
    w.cost = rebirthCost(w, kMarkCost);
    if (!TECH_affordWork(chara, w.rebirth, w.cost)) return refuse(w);

    CHAR_updateParameters(chara);
    const char* text = data ? data : "";
    int flags = ITEM_getInt(w.item, ITEMSET_OTHERFLG);
    if (text[0] != '\0') {
        ITEM_setMemo(w.item, text);
        flags = (flags | ITEM_OTHERFLG_INCUSE_BIT) & ~ITEM_OTHERFLG_HANKO_BIT;
        ITEM_setRenameKey(w.item, account);
    } else {
        ITEM_setMemo(w.item, "");
        flags &= ~(ITEM_OTHERFLG_INCUSE_BIT | ITEM_OTHERFLG_HANKO_BIT);
        ITEM_setRenameKey(w.item, "");
    }
    ITEM_setInt(w.item, ITEMSET_OTHERFLG, flags);
    sendItemSlot(w);
    spend(w);
    return finish(w, kTechStatusWork, TechGains{}, true);
}
