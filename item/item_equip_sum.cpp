// The equipment sums of the parameter recalculation: what worn and carried items add to a character,
// what a rider takes from its pet's equipment, the level cap of level-capping items, the weakening of
// worn-down items and the cost of judging or repairing with a technique.

#include "item/item_equip_sum.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
#include "char/char_status.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "item/item.h"
#include "item/item_custom.h"
#include "item/item_place.h"
#include "lua/lua_item_events.h"
#include "lua/npc_lua.h"
#include "skill/skill_services.h"

namespace {

constexpr int kNoLimit = INT_MAX;
constexpr int kFixedHighest = -1;  // SumEntry::equipMax: the entry's own highest value

// Special effects that the sums read (ITEMSET_SPECIALEFFECT).
enum EquipSpecialEffect : int {
    EFFECT_SKILLSUCCESS = 1,   // a skill's success rate
    EFFECT_SKILLCONSUME = 2,   // a skill's consumption rate
    EFFECT_TRIBE = 6,          // the current tribe
    EFFECT_REBIRTHLOOK = 11,   // the rebirth look
    EFFECT_LEVELCAP = 12,      // lowers the effective equipment level
    EFFECT_CARRIED = 22,       // a stat pill: works from the bag while it has minutes left
    EFFECT_GROUPCONSUME = 24,  // the consumption rate of a skill group
};
constexpr int kTribeMax = 11;
// The rebirth base images by rebirth attribute 0-3.
constexpr int kRebirthImages[4] = {110352, 110358, 110364, 110370};
constexpr int kAttribKinds = 4;
constexpr int kAttribMax = 100;
// Pet status bit of the force points ("IsSy").
constexpr int kIsSyForcePoints = 32;
constexpr int kModifierHighest = 10000000;

struct SumEntry {
    int field;   // ITEMSET_ field
    int target;  // Chara slot
    int lowest;
    int highest;   // used when equipMax is kFixedHighest
    int equipMax;  // GameRulesEquipMax, or kFixedHighest
    bool playersOnly;
    bool carried;  // a carried stat pill adds its raw value here too
};

// The parameters of ITEM_sumEquipParameter, in the order they are summed. The first seven are applied
// last, after the head cover, so scripts of the later steps see the other values already summed.
constexpr SumEntry kOwnEntries[] = {
    {ITEMSET_MODIFYATTACK, CHAR_ATTACK, 0, kNoLimit, kFixedHighest, false, true},
    {ITEMSET_MODIFYDEFENCE, CHAR_DEFENCE, -100, kNoLimit, kFixedHighest, false, true},
    {ITEMSET_MODIFYAGILITY, CHAR_AGILITY, -100, kNoLimit, kFixedHighest, false, true},
    {ITEMSET_MODIFYMAGIC, CHAR_SPIRIT, -100, kNoLimit, kFixedHighest, false, true},
    {ITEMSET_MODIFYRECOVERY, CHAR_RAWRECOVERY, -100, kNoLimit, kFixedHighest, false, true},
    {ITEMSET_MODIFYHP, CHAR_MAXHP, 1, kNoLimit, kFixedHighest, false, true},
    {ITEMSET_MODIFYFORCEPOINT, CHAR_MAXFP, 1, kNoLimit, kFixedHighest, false, true},
    {ITEMSET_MODIFYLUCK, CHAR_CURRENTLUCK, 1, 5, kFixedHighest, false, true},
    {ITEMSET_MODIFYCHARISMA, CHAR_CURRENTFAME, 0, 0, EQUIPMAX_CHARISMA, true, false},
    {ITEMSET_MODIFYCHARM, CHAR_CURRENTCHARM, 0, 0, EQUIPMAX_CHARM, true, true},
    {ITEMSET_POISON, CHAR_CURRENTPOISON, -100, 0, EQUIPMAX_POISON, false, true},
    {ITEMSET_SLEEP, CHAR_CURRENTSLEEP, -100, 0, EQUIPMAX_SLEEP, false, true},
    {ITEMSET_STONE, CHAR_CURRENTSTONE, -100, 0, EQUIPMAX_STONE, false, true},
    {ITEMSET_DRUNK, CHAR_CURRENTDRUNK, -100, 0, EQUIPMAX_DRUNK, false, true},
    {ITEMSET_CONFUSION, CHAR_CURRENTCONFUSION, -100, 0, EQUIPMAX_CONFUSION, false, true},
    {ITEMSET_AMNESIA, CHAR_CURRENTAMNESIA, -100, 0, EQUIPMAX_AMNESIA, false, true},
    {ITEMSET_MODIFYCRITICAL, CHAR_CURRENTCRITICAL, -100, 0, EQUIPMAX_CRITICAL, false, true},
    {ITEMSET_MODIFYCOUNTER, CHAR_CURRENTCOUNTER, -100, 0, EQUIPMAX_COUNTER, false, true},
    {ITEMSET_MODIFYHITRATE, CHAR_CURRENTHITRATE, -100, 0, EQUIPMAX_HITRATE, false, true},
    {ITEMSET_MODIFYAVOID, CHAR_CURRENTAVOID, -100, 0, EQUIPMAX_AVOID, false, true},
    {ITEMSET_MODIFYSTAMINA, CHAR_CURRENTSTAMINA, -100, 0, EQUIPMAX_STAMINA, true, true},
    {ITEMSET_MODIFYDEX, CHAR_CURRENTDEX, -100, 0, EQUIPMAX_DEX, true, true},
    {ITEMSET_MODIFYINTELLIGENCE, CHAR_CURRENTINTELLIGENCE, -100, 0, EQUIPMAX_INTELLIGENCE, true, true},
    {ITEMSET_ADM, CHAR_MAGICATTACK, 0, 0, EQUIPMAX_ADM, true, false},
    {ITEMSET_RSS, CHAR_MAGICDEFENCE, 0, 0, EQUIPMAX_RSS, true, false},
};
constexpr int kOwnEntryNum = sizeof kOwnEntries / sizeof kOwnEntries[0];
constexpr int kFirstLateEntry = 7;  // luck: the entries from here on are applied before the head cover

// The parameters a rider takes from the equipment of its ridden pet (or a battle copy from the one it
// copies).
constexpr SumEntry kRiderEntries[] = {
    {ITEMSET_MODIFYATTACK, CHAR_ATTACK, -100, kModifierHighest, kFixedHighest, false, false},
    {ITEMSET_MODIFYDEFENCE, CHAR_DEFENCE, -100, kModifierHighest, kFixedHighest, false, false},
    {ITEMSET_MODIFYAGILITY, CHAR_AGILITY, -100, kModifierHighest, kFixedHighest, false, false},
    {ITEMSET_MODIFYMAGIC, CHAR_SPIRIT, -100, kModifierHighest, kFixedHighest, false, false},
    {ITEMSET_MODIFYRECOVERY, CHAR_RECOVERY, -100, kModifierHighest, kFixedHighest, false, false},
    {ITEMSET_POISON, CHAR_CURRENTPOISON, -100, 0, EQUIPMAX_POISON, false, false},
    {ITEMSET_SLEEP, CHAR_CURRENTSLEEP, -100, 0, EQUIPMAX_SLEEP, false, false},
    {ITEMSET_STONE, CHAR_CURRENTSTONE, -100, 0, EQUIPMAX_STONE, false, false},
    {ITEMSET_DRUNK, CHAR_CURRENTDRUNK, -100, 0, EQUIPMAX_DRUNK, false, false},
    {ITEMSET_CONFUSION, CHAR_CURRENTCONFUSION, -100, 0, EQUIPMAX_CONFUSION, false, false},
    {ITEMSET_AMNESIA, CHAR_CURRENTAMNESIA, -100, 0, EQUIPMAX_AMNESIA, false, false},
    {ITEMSET_MODIFYCRITICAL, CHAR_CURRENTCRITICAL, -100, 0, EQUIPMAX_CRITICAL, false, false},
    {ITEMSET_MODIFYCOUNTER, CHAR_CURRENTCOUNTER, -100, 0, EQUIPMAX_COUNTER, false, false},
    {ITEMSET_MODIFYHITRATE, CHAR_CURRENTHITRATE, -100, 0, EQUIPMAX_HITRATE, false, false},
    {ITEMSET_MODIFYAVOID, CHAR_CURRENTAVOID, -100, 0, EQUIPMAX_AVOID, false, false},
    // Magic attack and resistance exist only in a player's record: other riders skip them.
    {ITEMSET_ADM, CHAR_MAGICATTACK, 0, 0, EQUIPMAX_ADM, true, false},
    {ITEMSET_RSS, CHAR_MAGICDEFENCE, 0, 0, EQUIPMAX_RSS, true, false},
};
constexpr int kRiderEntryNum = sizeof kRiderEntries / sizeof kRiderEntries[0];

struct SumTotals {
    int64_t flat = 0;
    int64_t percent = 0;
};

bool isPlayer(const Chara* c) {
    return c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}

int highestOf(const SumEntry& e) {
    return e.equipMax == kFixedHighest ? e.highest : GameRules.equipmax[e.equipMax];
}

// new = trunc(current + current x percent x 0.01 + flat), lowered to the highest value and then raised
// to the lowest value.
void applyEntry(Chara* c, const SumEntry& e, const SumTotals& t) {
    const double current = c->data[e.target];
    double v =
        std::trunc(current + current * static_cast<double>(t.percent) * 0.01 + static_cast<double>(t.flat));
    const int highest = highestOf(e);
    if (v > highest) v = highest;
    if (v < e.lowest) v = e.lowest;
    if (v > INT32_MAX) v = INT32_MAX;
    c->data[e.target] = static_cast<int32_t>(v);
}

// Adds the item's modifiers of every entry, weakened by wear, to the totals.
void addItemModifiers(int item, const SumEntry* entries, int n, SumTotals* totals) {
    const bool percent = ITEM_getInt(item, ITEMSET_MODIFYMODFLG) != 0;
    for (int i = 0; i < n; ++i) {
        const int value = ITEM_getInt(item, entries[i].field);
        if (value == 0) continue;
        const int scaled = ITEM_scaleByDurability(item, value);
        (percent ? totals[i].percent : totals[i].flat) += scaled;
    }
}

// The equipment level the job row allows for an item type: type 55 reads type 17's (the job table
// does that), a type above the built-in ones the level scripts stored for it (-1 when none).
int jobEquipLevel(int jobRow, int type) {
    if (type > ITEM_BUILTIN_TYPE_MAX) return ITEM_getCustomTypeEquipLevel(jobRow, type);
    return JOB_getEquipLevel(jobRow, type);
}

// The carried stat pill: the first bag item with effect 22 and minutes left adds its raw values.
void addCarriedEffect(Chara* c, int slots) {
    c->data[CHAR_CHARGEDITEMFLG] = 0;
    for (int j = CHAR_EQUIPPLACENUM; j < slots; ++j) {
        const int item = CHAR_getItemIndex(__FILE__, __LINE__, c, j);
        if (!ITEM_isLive(item)) continue;
        if (ITEM_getInt(item, ITEMSET_SPECIALEFFECT) != EFFECT_CARRIED) continue;
        if (ITEM_getInt(item, ITEMSET_SPECIALEFFECTVALUE2) <= 0) continue;
        for (const SumEntry& e : kOwnEntries) {
            if (!e.carried || (e.playersOnly && !isPlayer(c))) continue;
            c->data[e.target] += ITEM_getInt(item, e.field);
        }
        const int pairs[2][2] = {{ITEMSET_MODIFYATTRIB, ITEMSET_MODIFYATTRIBVALUE},
                                 {ITEMSET_MODIFYATTRIB2, ITEMSET_MODIFYATTRIBVALUE2}};
        for (const auto& pair : pairs) {
            const int kind = ITEM_getInt(item, pair[0]);
            if (kind >= 1 && kind <= kAttribKinds)
                c->data[CHAR_CURRENTTRIBE + kind] += ITEM_getInt(item, pair[1]);
        }
        c->data[CHAR_CHARGEDITEMFLG] = 1;
        return;
    }
}

// The special effects of a counting item, for players.
void applySpecialEffect(Chara* c, int item) {
    const int effect = ITEM_getInt(item, ITEMSET_SPECIALEFFECT);
    const int v1 = ITEM_getInt(item, ITEMSET_SPECIALEFFECTVALUE);
    const int v2 = ITEM_getInt(item, ITEMSET_SPECIALEFFECTVALUE2);
    CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    const int skillSlots = CHAR_skillSlotNum();
    // A skill slot holds id, level, experience, success rate, consumption rate, ...
    constexpr int kSuccessRate = 3, kConsumeRate = 4;
    auto changeConsumption = [&](int32_t* s) {
        int32_t& k = s[kConsumeRate];
        if (GameRules.consumptionratemode == 1)
            k = (k <= 100 && v2 <= 100) ? 100 - (k - 100) * (v2 - 100) / 100 : 100;
        else
            k += v2;
    };
    switch (effect) {
        case EFFECT_SKILLSUCCESS:
            if (!ext || SKILL_getSkillIndex(v1) < 0) break;
            for (int i = 0; i < skillSlots; ++i) {
                int32_t* s = ext->skills[i];
                if (CHAR_getSkillId(__FILE__, __LINE__, c, i) != v1) continue;
                int32_t& r = s[kSuccessRate];
                if (GameRules.skillsuccessprobmode == 1)
                    r = 100 - (100 - r) * (100 - v2) / 100;
                else
                    r += v2;
                break;
            }
            break;
        case EFFECT_SKILLCONSUME:
            if (!ext || SKILL_getSkillIndex(v1) < 0) break;
            for (int i = 0; i < skillSlots; ++i)
                if (CHAR_getSkillId(__FILE__, __LINE__, c, i) == v1) changeConsumption(ext->skills[i]);
            break;
        case EFFECT_GROUPCONSUME:
            if (!ext) break;
            for (int i = 0; i < skillSlots; ++i) {
                const int id = CHAR_getSkillId(__FILE__, __LINE__, c, i);
                if (id >= 0 && SKILL_checkInGroup(v1, id)) changeConsumption(ext->skills[i]);
            }
            break;
        case EFFECT_TRIBE:
            if (v1 >= 0 && v1 <= kTribeMax) c->data[CHAR_CURRENTTRIBE] = v1;
            break;
        case EFFECT_REBIRTHLOOK:
            c->data[CHAR_REBIRTHLEVEL] = v1;
            c->data[CHAR_REBIRTHATTR] = v2;
            // An attribute outside the four images leaves the base image as it was.
            if (v2 >= 0 && v2 < 4) c->data[CHAR_REBIRTHBASEIMAGE] = kRebirthImages[v2];
            break;
        default:
            break;
    }
}

}  // namespace

int ITEM_scaleByDurability(int itemIndex, int value) {
    if (!ITEM_isLive(itemIndex)) return value;
    const int half = static_cast<int>(ITEM_getInt(itemIndex, ITEMSET_MAXDURABILITY) * 0.5);
    int durability = ITEM_getInt(itemIndex, ITEMSET_DURABILITY);
    if (durability < 0) durability = 0;
    if (durability >= half) return value;
    const float ratio = static_cast<float>(durability) / static_cast<float>(half);
    if (value >= 0) return static_cast<int>(static_cast<float>(value) * ratio);
    return static_cast<int>((1.0f - ratio) * static_cast<float>(value) + static_cast<float>(value));
}

void ITEM_sumEquipParameter(Chara* chara, int send) {
    if (!CHAR_CheckCharPointer(chara)) return;
    const bool player = isPlayer(chara);
    const int slots = CHAR_usableItemSlots(chara);

    chara->data[CHAR_REBIRTHLEVEL] = 0;
    addCarriedEffect(chara, slots);

    const int jobRow = JOB_getJobArrayIndex(chara->data[CHAR_MAINJOB]);
    SumTotals totals[kOwnEntryNum];
    int64_t attrib[kAttribKinds] = {};
    for (int j = 0; j < slots; ++j) {
        const int item = CHAR_getItemIndex(__FILE__, __LINE__, chara, j);
        if (!ITEM_isLive(item)) continue;
        // A bag item counts only once judged and when it works while merely carried.
        if (j >= CHAR_EQUIPPLACENUM && (ITEM_getInt(item, ITEMSET_LEAKLEVEL) == 0 ||
                                        ITEM_getInt(item, ITEMSET_ABLEEFFECTBETWEENHAVE) == 0))
            continue;
        // Items without durability count at 0; an unbreakable one worn down to 0 does not.
        if (ITEM_getInt(item, ITEMSET_DURABILITY) <= 0 &&
            (ITEM_getInt(item, ITEMSET_OTHERFLG) & ITEM_OTHERFLG_UNBREAK_BIT))
            continue;
        ItemPart& part = ITEM_itemArray[item].part;
        if (jobRow >= 0) {
            int allowed = jobEquipLevel(jobRow, ITEM_getInt(item, ITEMSET_TYPE));
            const int byCap = chara->data[CHAR_LEVELCAP] / 10 + 1;
            if (byCap < allowed) allowed = byCap;
            if (ITEM_getInt(item, ITEMSET_LEVEL) > allowed) {
                part.equipped = 0;
                if (send) CHAR_sendItemDataOne(chara, j);
                continue;
            }
        }
        part.equipped = (ITEM_getInt(item, ITEMSET_OTHERFLG) & ITEM_OTHERFLG_DISABLE_BIT) ? 0 : 1;
        addItemModifiers(item, kOwnEntries, kOwnEntryNum, totals);
        const int pairs[2][2] = {{ITEMSET_MODIFYATTRIB, ITEMSET_MODIFYATTRIBVALUE},
                                 {ITEMSET_MODIFYATTRIB2, ITEMSET_MODIFYATTRIBVALUE2}};
        for (const auto& pair : pairs) {
            const int kind = ITEM_getInt(item, pair[0]);
            if (kind >= 1 && kind <= kAttribKinds) attrib[kind - 1] += ITEM_getInt(item, pair[1]);
        }
        if (player) applySpecialEffect(chara, item);
    }

    for (int i = kFirstLateEntry; i < kOwnEntryNum; ++i)
        if (player || !kOwnEntries[i].playersOnly) applyEntry(chara, kOwnEntries[i], totals[i]);

    for (int k = 0; k < kAttribKinds; ++k) {
        int64_t v = chara->data[CHAR_CURRENTEARTH + k] + attrib[k];
        if (v > kAttribMax) v = kAttribMax;
        if (v < INT32_MIN) v = INT32_MIN;
        chara->data[CHAR_CURRENTEARTH + k] = static_cast<int32_t>(v);
        chara->data[CHAR_ATTRIB_EARTH + k] = static_cast<int32_t>(v);
    }

    ITEM_getEquipEffectIndex(chara);
    if (player && chara->data[CHAR_HEADIMAGE] != -1 && NPC_Lua_GetEventFunc(LuaEvent::HeadCoverEvent)) {
        const int cover = NPC_Lua_NL_HeadCoverCallBack(chara);
        chara->data[CHAR_HEADIMAGE] = cover < 0 ? -1 : cover;
    }

    for (int i = 0; i < kFirstLateEntry; ++i) applyEntry(chara, kOwnEntries[i], totals[i]);
}

void ITEM_sumEquipModifier(Chara* rider, Chara* pet) {
    if (!CHAR_CheckCharPointer(rider)) return;
    SumTotals totals[kRiderEntryNum];
    for (int j = 0; j < CHAR_EQUIPPLACENUM; ++j) {
        // A pet that is no character in use prints the accessor's line for each slot and adds nothing.
        const int item = CHAR_getItemIndex(__FILE__, __LINE__, pet, j);
        if (!ITEM_isLive(item)) continue;
        if (ITEM_itemArray[item].part.equipped == 0) continue;
        if (ITEM_getInt(item, ITEMSET_DURABILITY) <= 0) continue;
        addItemModifiers(item, kRiderEntries, kRiderEntryNum, totals);
    }
    const bool player = isPlayer(rider);
    for (int i = 0; i < kRiderEntryNum; ++i)
        if (player || !kRiderEntries[i].playersOnly) applyEntry(rider, kRiderEntries[i], totals[i]);
}

int ITEM_calcEquipLevelCap(Chara* chara) {
    if (!CHAR_CheckCharPointer(chara)) {
        CHAR_getItemIndex(__FILE__, __LINE__, chara, 0);  // the accessor prints the bad pointer
        return -1;
    }
    const int previous = chara->data[CHAR_LEVELCAP];
    int cap = chara->data[CHAR_LV];
    const int jobRow = JOB_getJobArrayIndex(chara->data[CHAR_MAINJOB]);
    for (int j = 0; j < CHAR_EQUIPPLACENUM; ++j) {
        const int item = CHAR_getItemIndex(__FILE__, __LINE__, chara, j);
        if (!ITEM_isLive(item)) continue;
        if (ITEM_getInt(item, ITEMSET_SPECIALEFFECT) != EFFECT_LEVELCAP) continue;
        if (jobRow >= 0 &&
            ITEM_getInt(item, ITEMSET_LEVEL) > jobEquipLevel(jobRow, ITEM_getInt(item, ITEMSET_TYPE)))
            continue;
        const int value = ITEM_getInt(item, ITEMSET_SPECIALEFFECTVALUE);
        if (value < cap) cap = value;
    }
    chara->data[CHAR_LEVELCAP] = cap;
    return previous;
}

void TECH_chargeItemTechCost(Chara* chara, int itemIndex, Chara* worker) {
    if (UTIL_random(0, 9) == 0) TECH_damageCrystal(chara, 1);
    if (!ITEM_isLive(itemIndex) || !CHAR_CheckCharPointer(worker)) return;
    const int level = ITEM_getInt(itemIndex, ITEMSET_LEVEL);
    if (level < 0) return;
    const int64_t fp = int64_t{worker->data[CHAR_FP]} - (int64_t{level} + 1) / 2;
    worker->data[CHAR_FP] = fp < 0 ? 0 : static_cast<int>(fp);
    const int petSlot = CHAR_getPetSlot(worker);
    if (petSlot >= 0) CHAR_sendIsSy(CHAR_getPetOwner(worker), petSlot, kIsSyForcePoints);
}
