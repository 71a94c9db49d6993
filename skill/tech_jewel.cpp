// Setting a jewel into a finished item that still takes one: the jewel's material changes the item,
// its durability is rescaled and lowered by a quality roll, the jewel is used up and the item takes no
// further jewel.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_fever.h"
#include "char/char_item.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_recipe.h"
#include "lua/lua_services.h"
#include "lua/lua_typed_events.h"
#include "net/connect.h"
#include "net/kwel_send.h"
#include "skill/skill_services.h"
#include "skill/tech.h"
#include "skill/tech_merge.h"
#include "skill/tech_pethelp.h"

namespace {

constexpr int kMsgNoFeverTime = 779;  // "打卡时间不足。"
constexpr int kMsgNoForce = 775;      // "魔力不够。"
constexpr int kMsgRatio = 2252;       // "\n耐久度变化率: %f%%"
constexpr int kMsgQuality = 2253;     // "\n耐久减少率: %d, %d"

constexpr int kTypeGem = 38;
constexpr int kTypeClassB = 39;
constexpr int kFieldSize = 256;
constexpr int kSpoilRange = 1000;  // a draw of 0 in 0..1000 spoils the attempt
constexpr int kExpBelowMax = 10;
constexpr int kPetHelpMode = 5;
constexpr int kCrystalWearRange = 19;  // a draw of 0 in 0..19 wears the crystal
constexpr int kPetForcePerLevel = 5;
constexpr int kPetForceLevelLast = 9;
constexpr int kPetSlotMaskForce = 32;
constexpr int kRebirthKind = 1;
constexpr int kRebirthCostColumn = 4;
constexpr int kRebirthFeverColumn = 2;
constexpr int kJobNoFame = 1;
constexpr int kSkillSmallFameA = 215;
constexpr int kSkillSmallFameB = 216;
constexpr int kTitleMode = 2;
constexpr int kStatusMask = 0x400008;
constexpr int kStatusStamina = 0x400;
constexpr int kStatusDex = 0x800;
constexpr int kStatusIntelligence = 0x1000;

// What part of the durability the quality roll keeps: the first row whose bound the roll does not pass.
struct QualityRow {
    int bound;
    int percent;
};
constexpr QualityRow kQuality[] = {{15, 75}, {55, 80}, {85, 85}, {100, 90}};

// The reply's numbers and the jewel's name.
struct Reply {
    int success = 0;
    int operation = 0;  // the skill's operation + 1, 0 for an invalid skill
    int exp = 0;
    int fame = 0;
    int expResult = 0;
    int image = -1;
    std::string jewelName;
};

// JgO <success:i> <operation:i> <"exp|fame|result|0|0|0|0|image|jewel name":s>
int reply(Chara* chara, const Reply& r) {
    const int fd = CONNECT_getFdFromChar(chara);
    if (fd >= 0) {
        char name[kFieldSize];
        UTIL_escapeField(r.jewelName.c_str(), name, sizeof name);
        char text[512];
        std::snprintf(text, sizeof text, "%d|%d|%d|%d|%d|%d|%d|%d|%s", r.exp, r.fame, r.expResult, 0, 0, 0, 0,
                      r.image, name);
        kwelproto_JgO_send(fd, r.success, r.operation, text);
    }
    return r.success;
}

// The bag slot a data field names on the page shown, -1 when the field is missing.
int slotOfField(Chara* chara, const char* data, int index) {
    char field[kFieldSize];
    if (!UTIL_GETFIELD(data, "|", index, field, sizeof field)) return -1;
    // Numbers from the client: a huge one is held at the int bound and names no slot.
    const int64_t slot =
        int64_t{UTIL_atoiClamped(field)} + int64_t{CHAR_BAGPAGE_SLOTS} * CHAR_openBagPage(chara);
    return static_cast<int>(std::clamp<int64_t>(slot, INT32_MIN, INT32_MAX));
}

// Whether some skill slot's skill has a recipe for the item id that the character knows.
bool knowsRecipeFor(Chara* chara, int itemId) {
    for (int s = 0; s < CHAR_skillSlotNum(); ++s) {
        const std::vector<int>* rows = ITEM_getSkillRecipeRows(CHAR_getSkillId(__FILE__, __LINE__, chara, s));
        if (!rows) continue;
        for (int row : *rows) {
            const ItemRecipe* r = ITEM_getRecipe(row);
            if (r && r->data[ITEM_RECIPE_ITEMID] == itemId && CHAR_haveRecipe(chara, r->data[ITEM_RECIPE_ID]))
                return true;
        }
    }
    return false;
}

// The force points the technique costs: the technique's points less the slot's discount, then with the
// rebirth form its rebirth rate.
int costOf(Chara* chara, int skillSlot, int techSlot, bool rebirth) {
    const int techIndex = TECH_getTechIndex(CHAR_getTechId(__FILE__, __LINE__, chara, skillSlot, techSlot));
    const int force = techIndex < 0 ? -1 : TECH_getInt(techIndex, TECH_FORCEPOINT);
    const int discount = std::max(1, 100 - CHAR_getSkillWork2(__FILE__, __LINE__, chara, skillSlot));
    int64_t cost = static_cast<int64_t>(discount * 0.01 * force);
    if (rebirth) {
        const int rate =
            SKILL_getRebirthValue(kRebirthKind, chara->data[CHAR_REBIRTHLEVEL], kRebirthCostColumn);
        cost = (cost * rate + 50) / 100;
    }
    return static_cast<int>(std::clamp<int64_t>(cost, INT32_MIN, INT32_MAX));
}

// A helping pet lends its strength: the crystal may wear, and the pet pays force points for a light jewel.
void petHelps(Chara* chara, int jewelLevel) {
    Chara* pet = TECH_findHelpPet(chara, jewelLevel, kPetHelpMode);
    if (!pet || !CHAR_getPlayerExt(chara)->petHelp) return;
    if (UTIL_random(0, kCrystalWearRange) == 0) TECH_damageCrystal(chara, 1);
    if (jewelLevel < 0 || jewelLevel > kPetForceLevelLast) return;
    pet->data[CHAR_FP] = std::max(0, pet->data[CHAR_FP] - kPetForcePerLevel * jewelLevel);
    CHAR_sendIsSy(chara, CHAR_getPetSlot(pet), kPetSlotMaskForce);
}

// The item's durability after the jewel's material changed its maximum from `oldMax` to the new one.
void rescaleDurability(int item, int oldDurability, int oldMax) {
    const int newMax = ITEM_getInt(item, ITEMSET_MAXDURABILITY);
    if (oldMax == 0) {  // no proportion to keep
        ITEM_setInt(item, ITEMSET_DURABILITY, newMax);
        return;
    }
    // Ratio and product in single precision: a double product of the rounded ratio would fall just
    // short of a whole number (10 of 20 becoming 8.99... of 18).
    const float ratio = static_cast<float>(newMax) / static_cast<float>(oldMax);
    int durability = newMax;
    if (oldDurability != oldMax) {
        const float kept = static_cast<float>(oldDurability) * ratio;
        durability = static_cast<int>(std::clamp<double>(std::trunc(kept), INT32_MIN, newMax));
    }
    ITEM_setInt(item, ITEMSET_DURABILITY, durability);
    CONSOLE_msg(kMsgRatio, static_cast<double>(ratio));
}

// p percent of a durability value, but never below 1.
int keepPercent(int value, int percent) {
    const int64_t kept = static_cast<int64_t>(percent) * value;
    return kept >= 100 ? static_cast<int>(kept / 100) : 1;
}

// The quality roll lowers both durabilities.
void qualityRoll(int item) {
    const int q = UTIL_random(0, 100);
    CONSOLE_printf("\nAppendJewel Rate(");
    int position = 0;
    for (; position < static_cast<int>(std::size(kQuality)); ++position) {
        CONSOLE_printf("\n%d: %d, %d", position, kQuality[position].bound, kQuality[position].percent);
        if (kQuality[position].bound >= q) break;
    }
    position = std::min(position, static_cast<int>(std::size(kQuality)) - 1);
    const int percent = kQuality[position].percent;
    CONSOLE_msg(kMsgQuality, position, percent);
    CONSOLE_printf(") \n");
    ITEM_setInt(item, ITEMSET_MAXDURABILITY, keepPercent(ITEM_getInt(item, ITEMSET_MAXDURABILITY), percent));
    ITEM_setInt(item, ITEMSET_DURABILITY, keepPercent(ITEM_getInt(item, ITEMSET_DURABILITY), percent));
}

// One unit of the jewel is used; the last one leaves its slot.
void useJewel(Chara* chara, int slot, int jewel) {
    const int remain = ITEM_getInt(jewel, ITEMSET_REMAIN);
    if (remain >= 2) {
        ITEM_setInt(jewel, ITEMSET_REMAIN, remain - 1);
        return;
    }
    CHAR_unsetItem(__FILE__, __LINE__, chara, slot);
    ITEM_deleteItem(jewel, __FILE__, __LINE__);
}

// The fame of the work: the reply's fame field.
int fameOf(Chara* chara, int skillRow, int skillId, int usable, int itemId) {
    if (SKILL_getInt(skillRow, SKILL_JOBS) != chara->data[CHAR_JOBANCESTRY]) return 0;
    int field = 1;
    if (chara->data[CHAR_MAINJOB] != kJobNoFame && CHAR_getJobValue(chara) != 0 &&
        chara->data[CHAR_FAMEGETVALUE] > 0) {
        const bool small = skillId == kSkillSmallFameA || skillId == kSkillSmallFameB;
        const bool low = ITEM_getLevelById(itemId) < usable / 2;
        const int gain = small ? (low ? 10 : 20) : (low ? 30 : 60);
        const int64_t fame = static_cast<int64_t>(chara->data[CHAR_FAME]) + gain;
        chara->data[CHAR_FAME] = static_cast<int>(std::min<int64_t>(fame, GameRules.maxfame));
        chara->data[CHAR_FAMEGETVALUE] = std::max(0, chara->data[CHAR_FAMEGETVALUE] - gain);
        field = gain;
    }
    if (TITLE_checkTitles(chara, kTitleMode)) CHAR_sendTitles(chara);
    return field;
}

}  // namespace

int TECH_AppendJewel(Chara* chara, int skillSlot, int techSlot, int, int, const char* data) {
    Reply r;
    if (!CHAR_CheckCharPointer(chara)) return 0;
    const int skillId = CHAR_getSkillId(__FILE__, __LINE__, chara, skillSlot);
    const int skillRow = SKILL_getSkillIndex(skillId);
    if (skillRow < 0) return reply(chara, r);
    r.operation = SKILL_getInt(skillRow, SKILL_OPERATION) + 1;

    const int level = CHAR_getSkillLevel(__FILE__, __LINE__, chara, skillSlot);
    const int maxForJob = SKILL_getMaxLevelForJob(skillRow, chara->data[CHAR_MAINJOB]);
    const bool rebirth = chara->data[CHAR_REBIRTHSKILL] != 0;
    int usable = std::min(level, maxForJob);
    if (rebirth) usable = std::min(usable + 1, GameRules.maxskilllevel);
    if (!data) data = "";

    const int itemSlot = slotOfField(chara, data, 1);
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, chara, itemSlot);
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, item)) return reply(chara, r);
    r.image = ITEM_getInt(item, ITEMSET_BASEIMAGENUMBER);
    if (ITEM_getInt(item, ITEMSET_LEAKLEVEL) == 0 ||
        (ITEM_getInt(item, ITEMSET_OTHERFLG) & ITEM_OTHERFLG_CANADDJEWEL_BIT) == 0)
        return reply(chara, r);
    const int itemId = ITEM_getInt(item, ITEMSET_ID);
    if (!knowsRecipeFor(chara, itemId)) return reply(chara, r);

    const int cost = costOf(chara, skillSlot, techSlot, rebirth);
    if (rebirth && CHAR_getFeverTime(chara) <= 0) {
        CHAR_sendSystemMessage(chara, TRANSLATE_getText(kMsgNoFeverTime));
        return reply(chara, r);
    }
    if (chara->data[CHAR_FP] < cost) {
        CHAR_sendSystemMessage(chara, TRANSLATE_getText(kMsgNoForce));
        return reply(chara, r);
    }

    // Naming the item's own slot twice would set the item into itself and delete it.
    const int jewelSlot = slotOfField(chara, data, 2);
    const int jewel = jewelSlot == itemSlot ? -1 : CHAR_getItemIndex(__FILE__, __LINE__, chara, jewelSlot);
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, jewel) || ITEM_getInt(jewel, ITEMSET_LEAKLEVEL) == 0)
        return reply(chara, r);
    const int jewelType = ITEM_getInt(jewel, ITEMSET_TYPE);
    if (jewelType != kTypeGem && jewelType != kTypeClassB) return reply(chara, r);
    r.jewelName = ITEM_getDisplayName(jewel);
    if (UTIL_random(0, kSpoilRange) == 0) return reply(chara, r);  // spoilt: nothing is spent
    const int jewelId = ITEM_getInt(jewel, ITEMSET_ID);

    int stamina = 0, dex = 0, intelligence = 0;
    r.exp = level < maxForJob ? kExpBelowMax : 0;
    r.expResult = SKILL_addSkillExp(chara, skillRow, skillSlot, r.exp, &stamina, &dex, &intelligence);

    petHelps(chara, ITEM_getInt(jewel, ITEMSET_LEVEL));

    const int oldDurability = ITEM_getInt(item, ITEMSET_DURABILITY);
    const int oldMax = ITEM_getInt(item, ITEMSET_MAXDURABILITY);
    TECH_applyMergeMaterial(chara, item, jewel, 1);
    rescaleDurability(item, oldDurability, oldMax);
    qualityRoll(item);

    useJewel(chara, jewelSlot, jewel);
    ITEM_setInt(item, ITEMSET_OTHERFLG, ITEM_getInt(item, ITEMSET_OTHERFLG) & ~ITEM_OTHERFLG_CANADDJEWEL_BIT);
    if (NPC_Lua_GetEventFunc(LuaEvent::MergeItemEvent))
        NPC_Lua_NL_MergeItemCallBack(chara, skillId, usable, item, jewelId);
    CHAR_sendItemDataOne(chara, itemSlot);
    CHAR_sendItemDataOne(chara, jewelSlot);

    r.fame = fameOf(chara, skillRow, skillId, usable, itemId);
    CHAR_updateParameters(chara);
    chara->data[CHAR_FP] = std::max(0, chara->data[CHAR_FP] - cost);  // the recount may have lowered it
    if (rebirth)
        CHAR_useFeverTime(
            chara, SKILL_getRebirthValue(kRebirthKind, chara->data[CHAR_REBIRTHLEVEL], kRebirthFeverColumn));
    int mask = kStatusMask;
    if (stamina > 0) mask |= kStatusStamina;
    if (dex > 0) mask |= kStatusDex;
    if (intelligence > 0) mask |= kStatusIntelligence;
    CHAR_sendStatus(chara, mask);
    CHAR_sendPartyMembers(chara);
    TECH_sendSkillUpMessage(chara, stamina, dex, intelligence);
    r.success = 1;
    return reply(chara, r);
}
