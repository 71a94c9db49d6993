// Merging: a crafter turns the materials a known recipe asks for, and at most one additive, into the
// recipe's product, paying force points and earning skill experience and fame; and the stat bonus a
// crafter's stamina, dexterity and intelligence give a product.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_fever.h"
#include "char/char_item.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/log.h"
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
#include "skill/tech_work.h"

namespace {

constexpr int kMsgInfoTag = 3;          // "[信息]"
constexpr int kMsgEquipCleared = 1214;  // "清除了 %s 。"
constexpr int kMsgNoSlot = 826;         // "持有复数个道具。"
constexpr int kMsgFailureRate = 2249;   // "失败率 = %d/1000\n"

constexpr int kTypeGem = 38;
constexpr int kTypeClassB = 39;
constexpr int kFieldSize = 128;
constexpr int kLastSlotField = 7;  // fields 2-7 name the bag slots
constexpr int kMaxMaterials = 5;
constexpr int kNameSize = 129;  // an escaped name, at most 128 bytes
constexpr size_t kConsumedMax = 4096;

constexpr int kFpSaver = 18629;    // worn by a brewer: the work costs a tenth less
constexpr int kFpBooster = 18628;  // worn by a brewer: the product's FP strength grows
constexpr int kBoosterGain = 10;
constexpr int kSkillBrewer = 215;  // the one skill the saver and the booster serve

constexpr int kRebirthRateColumn = 6;
constexpr int kRebirthRateWarn = 1000;
constexpr int kRebirthMarkBit = 0x40;
constexpr int kStatMiddle = 50;
constexpr int kFailureOutOf = 1000;
constexpr int kInjuryOutOf = 100000;
constexpr int kInjuryStepPerLevel = 10;
constexpr int kInjuryStepMax = 50;
constexpr int kPetFpPerLevel = 8;
constexpr int kCrystalWearOutOf = 5;  // brewers wear the crystal with chance 1 in 5
constexpr int kPetSlotMaskForce = 32;
constexpr int kPetHelpMode = 0;
constexpr int kPetHelpBonusChance = 100;

// How a crafting skill weighs the crafter's stats and what its work brings. The two weighed stats
// decide the failure (both at most 50) and the bonus (both above 49).
enum Stat { kStamina, kDex, kIntelligence, kStatCount };
struct MergeRule {
    int first, last;    // skill ids
    bool weighsStats;   // failure roll and stat bonus
    Stat statA, statB;  // the two stats weighed, with their weights
    double weightA, weightB;
    int bonusField;  // the field the bonus factor multiplies, -1 for none
    bool extraUnit;  // the bonus may add a unit to the product's stack
    int rebirthKind;
    int fameLow, fameHigh;  // fame for a product below / at least half the usable level
    bool petMarksProduct;   // a helping pet leaves its attribute and always wears the crystal
};
constexpr MergeRule kRules[] = {
    {200, 206, true, kStamina, kDex, 0.34, 0.66, ITEMSET_MODIFYATTACK, false, 1, 30, 60, true},
    {207, 214, true, kStamina, kDex, 0.34, 0.66, ITEMSET_MODIFYDEFENCE, false, 1, 30, 60, true},
    {215, 215, true, kDex, kIntelligence, 0.5, 0.5, -1, true, 2, 10, 20, false},
    {216, 216, true, kDex, kIntelligence, 0.34, 0.66, -1, true, 2, 10, 20, false},
};
constexpr MergeRule kOtherRule = {0, -1, false, kStamina, kDex, 0, 0, -1, false, 1, 30, 60, true};

const MergeRule& ruleOf(int skillId) {
    for (const MergeRule& r : kRules)
        if (skillId >= r.first && skillId <= r.last) return r;
    return kOtherRule;
}

// The fields rebirth merging scales (the critical rate is not among them).
constexpr int kRebirthFields[] = {ITEMSET_MODIFYATTACK,     ITEMSET_MODIFYDEFENCE,  ITEMSET_MODIFYAGILITY,
                                  ITEMSET_MODIFYMAGIC,      ITEMSET_MODIFYRECOVERY, ITEMSET_MODIFYCOUNTER,
                                  ITEMSET_MODIFYHITRATE,    ITEMSET_MODIFYAVOID,    ITEMSET_MODIFYHP,
                                  ITEMSET_MODIFYFORCEPOINT, ITEMSET_MODIFYLUCK};

int rebirthRate(const Chara* c, int kind) {
    return SKILL_getRebirthValue(kind, c->data[CHAR_REBIRTHLEVEL], kRebirthRateColumn);
}

// Stamina, dexterity and intelligence as a work counts them: with the rebirth flag scaled by the
// rebirth rate of `kind`.
struct Stats {
    int v[kStatCount];
};
Stats workStats(const Chara* c, int kind) {
    Stats s{{c->data[CHAR_POWER], c->data[CHAR_DEX], c->data[CHAR_INTELLIGENCE]}};
    if (c->data[CHAR_REBIRTHSKILL] == 0) return s;
    const int64_t r = rebirthRate(c, kind);
    for (int& v : s.v) v = TECH_clampInt((int64_t{v} * r + 50) / 100);
    return s;
}

struct Material {
    int slot;
    int item;
};

// One merge, from the request to the reply.
struct Merge {
    Chara* c = nullptr;
    int skillSlot = 0;
    int skillId = -1;
    int row = -1;  // the skill's row, -1 while it counts as unknown
    const MergeRule* rule = &kOtherRule;
    int level = 0;
    int u = 0;
    bool rebirth = false;
    int cost = 0;
    int recipeRow = -1;
    int productId = -1;
    int productLevel = 0;
    int dest = -1;
    int additiveSlot = -1;
    int additive = -1;
    Material materials[kMaxMaterials];
    int materialCount = 0;
    int source[ITEM_RECIPE_MATERIALNUM];  // per recipe position, the material entry, -1 for none
    int saverSlot = -1;
    bool made = false;
    int exp = 0;
    int expResult = 0;
    int injured = 0;
    int image = -1;
    std::string consumed;
    TechGains gains;
};

int operationOf(const Merge& m) {
    return m.row < 0 ? 0 : SKILL_getInt(m.row, SKILL_OPERATION) + 1;
}

// JgO <success:i> <operation:i> <"exp|fame|result|0|0|0|injured|image|consumed":s>
void sendReply(Chara* c, int success, int operation, int exp, int fame, int expResult, int injured, int image,
               const std::string& consumed) {
    const int fd = CONNECT_getFdFromChar(c);
    if (fd < 0) return;
    char text[kConsumedMax + 128];
    std::snprintf(text, sizeof text, "%d|%d|%d|%d|%d|%d|%d|%d|%s", exp, fame, expResult, 0, 0, 0, injured,
                  image, consumed.c_str());
    kwelproto_JgO_send(fd, success, operation, text);
}

// A refusal before anything is spent.
int earlyReply(const Merge& m) {
    sendReply(m.c, 0, operationOf(m), 0, 0, 0, 0, -1, "");
    return 0;
}

void logItem(Chara* c, int itemId, const char* action) {
    LOG_item(CHAR_getChar(c, CHAR_CDKEY), CHAR_getChar(c, CHAR_NAME), itemId, action, c->data[CHAR_MAPID],
             c->data[CHAR_FLOOR], c->data[CHAR_X], c->data[CHAR_Y]);
}

// The first equipment slot holding an item of `itemId`, -1 when none does.
int equippedSlot(Chara* c, int itemId) {
    for (int s = 0; s < CHAR_EQUIPPLACENUM; ++s) {
        const int item = c->data[CHAR_ITEMINDEX + s];
        if (item > 0 && ITEM_CHECKINDEX(__FILE__, __LINE__, item) && ITEM_getInt(item, ITEMSET_ID) == itemId)
            return s;
    }
    return -1;
}

// A worn helper item used up: logged, told, gone from its slot.
void removeEquipped(Chara* c, int slot) {
    const int item = c->data[CHAR_ITEMINDEX + slot];
    logItem(c, ITEM_getInt(item, ITEMSET_ID), "ExtraDelete");
    char text[256];
    TRANSLATE_format(text, sizeof text, kMsgEquipCleared, ITEM_getNameByJudge(item));
    CHAR_sendSystemMessage(c, text);
    CHAR_unsetItem(__FILE__, __LINE__, c, slot);
    ITEM_deleteItem(item, __FILE__, __LINE__);
}

// The saver wears with the work it made cheaper.
void wearSaver(Merge& m) {
    if (m.saverSlot < 0) return;
    const int item = m.c->data[CHAR_ITEMINDEX + m.saverSlot];
    if (item <= 0 || !ITEM_CHECKINDEX(__FILE__, __LINE__, item)) return;
    const int durability = ITEM_getInt(item, ITEMSET_DURABILITY) - 1;
    ITEM_setInt(item, ITEMSET_DURABILITY, durability);
    if (durability <= 0) removeEquipped(m.c, m.saverSlot);
    CHAR_sendItemDataOne(m.c, m.saverSlot);
}

// Appends "name|" or "name<count>|" to the consumed-items text.
void noteConsumed(Merge& m, int item, int count) {
    char name[kNameSize];
    UTIL_escapeField(ITEM_getTrueName(item), name, sizeof name);
    char entry[kNameSize + 16];
    if (count > 1)
        std::snprintf(entry, sizeof entry, "%s%d|", name, count);
    else
        std::snprintf(entry, sizeof entry, "%s|", name);
    if (m.consumed.size() + std::strlen(entry) <= kConsumedMax) m.consumed += entry;
}

// The fame field of the reply; fame only for a made item of the crafter's own job class.
int fameField(Merge& m) {
    Chara* c = m.c;
    if (!TECH_isOwnJobSkill(c, m.row)) return 0;
    int field = 1;
    if (c->data[CHAR_MAINJOB] != kTechJobWithoutFame && m.made) {
        const int gain = m.productLevel < m.u / 2 ? m.rule->fameLow : m.rule->fameHigh;
        if (const int gained = TECH_grantFame(c, gain)) field = gained;
        TECH_capFame(c);
    }
    TECH_refreshTitles(c);
    return field;
}

// Fame, the payment, a possible injury and the reply of every merge that got past the checks.
int endStage(Merge& m) {
    Chara* c = m.c;
    // A saver that breaks leaves the equipment before the parameters are counted again.
    wearSaver(m);
    const int fame = fameField(m);
    CHAR_updateParameters(c);
    TECH_payWork(c, m.cost, m.rebirth, m.rule->rebirthKind);
    if (m.u > 1 && UTIL_random(1, kInjuryOutOf) <= GameRules.mergeinjuryrate) {
        TECH_injureWorker(c, UTIL_random(1, std::min(kInjuryStepPerLevel * m.u, kInjuryStepMax)));
        m.injured = 1;
    }
    TECH_finishWork(c, kTechStatusWork, m.gains, TechGainFields::Rises);
    sendReply(c, m.made ? 1 : 0, operationOf(m), m.exp, fame, m.expResult, m.injured, m.made ? m.image : -1,
              m.made ? m.consumed : "");
    return 1;
}

bool isLoadedItemId(int id) {
    return ITEM_getItemSetIndex(id) >= 0;
}

// Whether the recipe may be made: known (or taught at the usable level under the rebirth form), with
// a product the usable level reaches.
bool recipeUsable(Merge& m, int recipeId) {
    if (!CHAR_haveRecipe(m.c, recipeId) && !(m.rebirth && CHAR_hasTechRecipe(m.skillId, m.u, recipeId)))
        return false;
    m.recipeRow = ITEM_getRecipeRow(recipeId);
    const ItemRecipe* r = ITEM_getRecipe(m.recipeRow);
    if (!r || !isLoadedItemId(r->data[ITEM_RECIPE_ITEMID])) return false;
    m.productId = r->data[ITEM_RECIPE_ITEMID];
    m.productLevel = ITEM_getLevelById(m.productId);
    return m.productLevel <= m.u;
}

// The force points of the merge; the brewer's saver takes a tenth off.
int baseCost(Merge& m) {
    const double t = std::trunc((1.0 - (m.u - 1) * 0.05) * (m.productLevel * 20.0));
    const int64_t w2 = CHAR_getSkillWork2(__FILE__, __LINE__, m.c, m.skillSlot);
    int cost = TECH_truncInt(t * static_cast<double>(std::max<int64_t>(1, 100 - w2)) * 0.01);
    if (m.skillId == kSkillBrewer) {
        m.saverSlot = equippedSlot(m.c, kFpSaver);
        if (m.saverSlot >= 0) {
            CONSOLE_printf("moto= %d\n", cost);
            cost = TECH_truncInt(cost * 0.9);
            CONSOLE_printf("aoto= %d\n", cost);
        }
    }
    return std::max(1, cost);
}

bool inSkillList(const Merge& m) {
    const std::vector<int>* rows = ITEM_getSkillRecipeRows(m.skillId);
    return rows && std::find(rows->begin(), rows->end(), m.recipeRow) != rows->end();
}

// The additive and the materials the request names on the page shown.
void readSlots(Merge& m, const char* data) {
    const int64_t pageBase = int64_t{CHAR_BAGPAGE_SLOTS} * CHAR_openBagPage(m.c);
    const int slots = CHAR_itemSlotNum();
    for (int f = 2; f <= kLastSlotField; ++f) {
        char field[kFieldSize];
        if (!UTIL_GETFIELD(data, "|", f, field, sizeof field)) break;
        const int64_t slot = int64_t{UTIL_atoiClamped(field)} + pageBase;
        if (slot < CHAR_EQUIPPLACENUM || slot >= slots) continue;
        const int s = static_cast<int>(slot);
        const int item = m.c->data[CHAR_ITEMINDEX + s];
        if (item <= 0 || !ITEM_CHECKINDEX(__FILE__, __LINE__, item) ||
            ITEM_getInt(item, ITEMSET_LEAKLEVEL) == 0)
            continue;
        const int type = ITEM_getInt(item, ITEMSET_TYPE);
        if (type == kTypeGem || type == kTypeClassB) {
            m.additiveSlot = s;
            m.additive = item;
        } else if (m.materialCount < kMaxMaterials) {
            m.materials[m.materialCount++] = {s, item};
        }
    }
}

int unitsOf(const ItemRecipe& r, int position) {
    return std::max(1, r.data[ITEM_RECIPE_REQUIRE_A + position]);
}

// Finds each position's source stack. A stack several positions name must hold the units of all of
// them. A stack used up exactly may take the product when the bag is full.
bool findSources(Merge& m, const ItemRecipe& r) {
    for (int k = 0; k < ITEM_RECIPE_MATERIALNUM; ++k) {
        m.source[k] = -1;
        const int id = r.data[ITEM_RECIPE_A + k];
        if (!isLoadedItemId(id)) continue;
        const int need = r.data[ITEM_RECIPE_REQUIRE_A + k];
        for (int e = 0; e < m.materialCount && m.source[k] < 0; ++e) {
            const int item = m.materials[e].item;
            if (ITEM_getInt(item, ITEMSET_ID) == id && ITEM_getInt(item, ITEMSET_REMAIN) >= need)
                m.source[k] = e;
        }
        if (m.source[k] < 0) return false;
    }
    int64_t total[kMaxMaterials] = {};
    for (int k = 0; k < ITEM_RECIPE_MATERIALNUM; ++k)
        if (m.source[k] >= 0) total[m.source[k]] += unitsOf(r, k);
    for (int e = 0; e < m.materialCount; ++e)
        if (ITEM_getInt(m.materials[e].item, ITEMSET_REMAIN) < total[e]) return false;
    for (int k = 0; k < ITEM_RECIPE_MATERIALNUM && m.dest < 0; ++k) {
        const int e = m.source[k];
        if (e >= 0 && ITEM_getInt(m.materials[e].item, ITEMSET_REMAIN) == total[e])
            m.dest = m.materials[e].slot;
    }
    return true;
}

// Whether the failure roll spoils the merge.
bool failureRoll(const Merge& m) {
    if (!m.rule->weighsStats) return false;
    const Stats s = workStats(m.c, m.rule->rebirthKind);
    const int a = s.v[m.rule->statA], b = s.v[m.rule->statB];
    int base = 0;
    if (a <= kStatMiddle && b <= kStatMiddle)
        base = TECH_truncInt((kStatMiddle - a) * m.rule->weightA + (kStatMiddle - b) * m.rule->weightB);
    if (CHAR_getWorkFlg(__FILE__, __LINE__, m.c, CHAR_WORKFLG_DEBUGMODE)) CONSOLE_msg(kMsgFailureRate, base);
    const int64_t w1 = CHAR_getSkillWork1(__FILE__, __LINE__, m.c, m.skillSlot);
    const int failure = TECH_truncInt(static_cast<double>(100 - w1) * 0.01 * base);
    return failure != 0 && failure >= UTIL_random(1, kFailureOutOf);
}

// A helping pet shares the work: the bonus counts it, the crystal wears, the pet pays force points.
void petHelps(Merge& m, int product) {
    Chara* pet = TECH_findHelpPet(m.c, m.productLevel, kPetHelpMode);
    if (!pet || !TECH_petHelpAsked(m.c)) {
        TECH_mergeStatBonus(m.c, m.skillId, product, 0);
        return;
    }
    TECH_mergeStatBonus(m.c, m.skillId, product, 1);
    if (m.rule->petMarksProduct) {
        ITEM_setInt(product, ITEMSET_MONSTERATTRIB, pet->data[CHAR_PET_ID]);
        TECH_damageCrystal(m.c, 1);
    } else if (UTIL_random(0, kCrystalWearOutOf - 1) == 0) {
        TECH_damageCrystal(m.c, 1);
    }
    if (m.productLevel < 0) return;
    const int64_t price = int64_t{kPetFpPerLevel} * m.productLevel;
    pet->data[CHAR_FP] = TECH_clampInt(std::max<int64_t>(0, pet->data[CHAR_FP] - price));
    CHAR_sendIsSy(m.c, CHAR_getPetSlot(pet), kPetSlotMaskForce);
}

void rebirthScale(const Merge& m, int product) {
    const int64_t r = rebirthRate(m.c, 1);
    if (r > kRebirthRateWarn) {
        CONSOLE_warnTag();
        CONSOLE_printf("RebirthParam rate over 1000! %d %d\n", m.c->data[CHAR_REBIRTHLEVEL],
                       static_cast<int>(r));
    }
    for (int field : kRebirthFields)
        ITEM_setInt(product, field, TECH_clampInt((int64_t{ITEM_getInt(product, field)} * r + 50) / 100));
    ITEM_setInt(product, ITEMSET_DURABILITY, ITEM_getInt(product, ITEMSET_MAXDURABILITY));
    if (m.rule->petMarksProduct)
        ITEM_setInt(product, ITEMSET_OTHERFLG, ITEM_getInt(product, ITEMSET_OTHERFLG) | kRebirthMarkBit);
}

// The brewer's booster is used up and strengthens an argument "FP<n>" to "FP<n + 10>".
void useBooster(Merge& m, int product) {
    const int slot = equippedSlot(m.c, kFpBooster);
    if (slot < 0) return;
    removeEquipped(m.c, slot);
    CHAR_sendItemDataOne(m.c, slot);
    const char* arg = ITEM_getChar(product, ITEMSET_ARGUMENT);
    if (!arg || std::strncmp(arg, "FP", 2) != 0) return;
    const char* digits = arg + 2;
    char* end = nullptr;
    const long long n = std::strtoll(digits, &end, 10);
    // Only a whole number right after "FP" and ending the first word counts.
    if (end == digits || (*digits != '-' && *digits != '+' && (*digits < '0' || *digits > '9'))) return;
    if (*end != '\0' && *end != ' ') return;
    char text[32];
    std::snprintf(text, sizeof text, "FP%d",
                  TECH_clampInt(std::clamp<long long>(n, INT32_MIN, INT32_MAX) + kBoosterGain));
    ITEM_setChar(product, ITEMSET_ARGUMENT, text);
}

void useAdditive(Merge& m) {
    if (m.additive < 0) return;
    const int remain = ITEM_getInt(m.additive, ITEMSET_REMAIN);
    const int id = ITEM_getInt(m.additive, ITEMSET_ID);
    noteConsumed(m, m.additive, 1);
    if (remain <= 1) {
        CHAR_unsetItem(__FILE__, __LINE__, m.c, m.additiveSlot);
        CHAR_sendItemDataOne(m.c, m.additiveSlot);
        logItem(m.c, id, "MargeDelete");
        ITEM_deleteItem(m.additive, __FILE__, __LINE__);
    } else {
        ITEM_setInt(m.additive, ITEMSET_REMAIN, remain - 1);
        CHAR_sendItemDataOne(m.c, m.additiveSlot);
        logItem(m.c, id, "MargeDelete");
    }
}

void useMaterials(Merge& m, const ItemRecipe& r) {
    for (int k = 0; k < ITEM_RECIPE_MATERIALNUM; ++k) {
        if (m.source[k] < 0) continue;
        const Material& mat = m.materials[m.source[k]];
        const int units = unitsOf(r, k);
        noteConsumed(m, mat.item, r.data[ITEM_RECIPE_REQUIRE_A + k]);
        const int left = ITEM_getInt(mat.item, ITEMSET_REMAIN) - units;
        if (left <= 0) {
            logItem(m.c, ITEM_getInt(mat.item, ITEMSET_ID), "MargeDelete");
            CHAR_unsetItem(__FILE__, __LINE__, m.c, mat.slot);
            ITEM_deleteItem(mat.item, __FILE__, __LINE__);
        } else {
            ITEM_setInt(mat.item, ITEMSET_REMAIN, left);
        }
        CHAR_sendItemDataOne(m.c, mat.slot);
    }
}

// Makes the product into the destination slot and uses up what it was made of; false when the item
// table has no room for it.
bool makeProduct(Merge& m, const ItemRecipe& r) {
    const int product = ITEM_makeItem(m.productId);
    if (product < 0) return false;
    const int additiveId = m.additive >= 0 ? ITEM_getInt(m.additive, ITEMSET_ID) : -1;
    if (m.additive >= 0) TECH_applyMergeMaterial(m.c, product, m.additive, 0);
    petHelps(m, product);
    if (m.rebirth) rebirthScale(m, product);
    if (m.skillId == kSkillBrewer) useBooster(m, product);
    ITEM_setInt(product, ITEMSET_LEAKLEVEL, 1);
    if (m.additive < 0)
        ITEM_setInt(product, ITEMSET_OTHERFLG,
                    ITEM_getInt(product, ITEMSET_OTHERFLG) | ITEM_OTHERFLG_CANADDJEWEL_BIT);
    useAdditive(m);
    useMaterials(m, r);
    ITEM_setInt(product, ITEMSET_MERGEFLG, 1);
    CHAR_setItemIndex(__FILE__, __LINE__, m.c, m.dest, product);
    ITEM_setCharPointer(product, m.c);
    CHAR_sendItemDataOne(m.c, m.dest);
    logItem(m.c, m.productId, "MargeCreate");
    m.image = ITEM_getInt(product, ITEMSET_BASEIMAGENUMBER);
    if (NPC_Lua_GetEventFunc(LuaEvent::MergeItemEvent))
        NPC_Lua_NL_MergeItemCallBack(m.c, m.skillId, m.u, product, additiveId);
    m.exp = SKILL_calcProductExp(m.c, m.row, m.recipeRow, m.level, m.c->data[CHAR_MAINJOB]);
    m.expResult = TECH_addLoggedSkillExp(m.c, m.row, m.skillSlot, m.exp, m.gains);
    m.made = true;
    return true;
}

}  // namespace

int TECH_MergeItem(Chara* chara, int skillSlot, int, int, int, const char* data) {
    if (!CHAR_CheckCharPointer(chara)) return 0;
    Merge m;
    m.c = chara;
    m.skillSlot = skillSlot;
    m.rebirth = chara->data[CHAR_REBIRTHSKILL] != 0;
    if (chara->data[CHAR_BATTLEMODE] != 0) {
        sendReply(chara, 0, 0, 0, 0, 0, 0, -1, "");
        return 0;
    }
    m.dest = CHAR_findEmptyItemBox(chara);
    if (!data) data = "";
    char field[kFieldSize];
    // An empty first field names no recipe either.
    if (!UTIL_GETFIELD(data, "|", 1, field, sizeof field) || field[0] == '\0') return endStage(m);
    const int recipeId = UTIL_atoiClamped(field);

    m.skillId = CHAR_getSkillId(__FILE__, __LINE__, chara, skillSlot);
    m.row = SKILL_getSkillIndex(m.skillId);
    if (m.row < 0) return endStage(m);
    m.rule = &ruleOf(m.skillId);
    m.level = CHAR_getSkillLevel(__FILE__, __LINE__, chara, skillSlot);
    m.u = TECH_usableLevel(chara, m.row, m.level, GameRules.maxcraftskilllevel);
    if (!recipeUsable(m, recipeId)) return endStage(m);
    const ItemRecipe& recipe = *ITEM_getRecipe(m.recipeRow);

    int cost = baseCost(m);
    if (m.rebirth) {
        if (CHAR_getFeverTime(chara) <= 0) return earlyReply(m);
        cost = TECH_rebirthCost(m.rule->rebirthKind, chara->data[CHAR_REBIRTHLEVEL], cost);
    }
    if (chara->data[CHAR_FP] < cost) return earlyReply(m);
    m.cost = cost;
    if (!inSkillList(m)) return endStage(m);

    readSlots(m, data);
    if (!findSources(m, recipe)) return endStage(m);
    if (m.dest < 0) {
        CHAR_sendSystemMessage(chara, TRANSLATE_getText(kMsgNoSlot));
        return earlyReply(m);
    }
    if (GameRules.anitcheatingflg != 0 && TECH_checkActionSpeed(chara) == 1) return earlyReply(m);
    if (failureRoll(m)) return endStage(m);
    if (!makeProduct(m, recipe)) return earlyReply(m);
    return endStage(m);
}

void TECH_mergeStatBonus(Chara* chara, int skillId, int itemIndex, int petHelped) {
    if (!CHAR_CheckCharPointer(chara) || !ITEM_CHECKINDEX(__FILE__, __LINE__, itemIndex)) return;
    const MergeRule& rule = ruleOf(skillId);
    const Stats s = workStats(chara, rule.rebirthKind);
    if (chara->data[CHAR_REBIRTHSKILL] != 0) {
        CONSOLE_msg(kMsgInfoTag);
        CONSOLE_printf("Rebirth Merge(%d/%d/%d)\n", s.v[kDex], s.v[kIntelligence], s.v[kStamina]);
    }
    if (!rule.weighsStats) return;
    const int a = s.v[rule.statA], b = s.v[rule.statB];
    const bool strong = a > kStatMiddle - 1 && b > kStatMiddle - 1;
    const double weighed = (a - kStatMiddle) * rule.weightA + (b - kStatMiddle) * rule.weightB;
    if (rule.bonusField >= 0) {
        const float f = strong ? static_cast<float>(1.0 + weighed * 0.001) : 1.0f;
        const int value = ITEM_getInt(itemIndex, rule.bonusField);
        // The product is taken in single precision too, so 1000 at 1.01 gives 1010.
        ITEM_setInt(itemIndex, rule.bonusField, TECH_truncInt(static_cast<float>(value) * f));
        if (rule.bonusField == ITEMSET_MODIFYATTACK) {
            CONSOLE_msg(kMsgInfoTag);
            CONSOLE_printf("Bonus Rate(%d)\n", TECH_truncInt(f * 100.0f));
        }
        return;
    }
    if (!rule.extraUnit) return;
    const int chance = (strong ? TECH_truncInt(weighed) : 0) + (petHelped ? kPetHelpBonusChance : 0);
    const int remain = ITEM_getInt(itemIndex, ITEMSET_REMAIN);
    if (chance >= UTIL_random(1, kFailureOutOf) &&
        int64_t{remain} + 1 <= ITEM_getInt(itemIndex, ITEMSET_MAXREMAIN))
        ITEM_setInt(itemIndex, ITEMSET_REMAIN, remain + 1);
}
