// Rewards of a fighter leaving a battle, battle skill experience and the battle pet's entry.

#include "battle/battle_reward.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "battle/battle_fighter.h"
#include "battle/battle_join.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "battle/battle_text.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_fever.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
#include "char/char_send.h"
#include "char/char_services.h"
#include "char/char_skill_send.h"
#include "char/char_status.h"
#include "char/char_tech.h"
#include "char/char_view.h"
#include "char/pet.h"
#include "core/console.h"
#include "core/explist.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "core/yaml_tables.h"
#include "guild/guild_services.h"
#include "item/item.h"
#include "item/item_place.h"
#include "lua/lua_battle_events.h"
#include "lua/lua_item_events.h"
#include "lua/lua_services.h"
#include "net/connect.h"
#include "net/kwel_codec.h"
#include "net/kwel_send.h"
#include "skill/skill.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

namespace {

// These numbers select texts for TRANSLATE_format and TRANSLATE_getText. The arguments at each
// call must match the placeholders quoted here in number, type and order.
constexpr int kMsgGotExp = 654;        // "(%s)得到了%d经验值!"
constexpr int kMsgNewLevel = 655;      // "(%s)的等级变成%d!!"
constexpr int kMsgEquipSlot = 674;     // "itemgeterr在此是无法获取道具的(%s)(%d)(%s) \n"
constexpr int kMsgSkillExp = 724;      // "(%s)技能经验值(+%d)(total=%d)"
constexpr int kMsgSkillAtMax = 725;    // "等级已达最大所以无法分技能经验值"
constexpr int kMsgNoSkillExp = 726;    // "很可惜，你无法分得战斗技能经验值"
constexpr int kMsgExtraExp = 1895;     // "额外增加经验值( %d →%d )"
constexpr int kMsgPetExtraExp = 1896;  // "%s( %d →%d )"

// Ceiling of a character's total experience, applied when BATTLE_applyGainedExp adds a gain.
constexpr int32_t kExpTop = 2044163199;
constexpr int kCharmTop = 100;
constexpr int kBossDefeated = 0x10000;
// Bit in the entry's flags. It stops skill experience for that fighter and also the whole fame
// step in BATTLE_GiveRewards.
constexpr int kEntryNoSkillExp = 4;
// Same value as the entry bit but tested in the battle record's flags; a character in debug mode
// ignores this one.
constexpr int kBattleNoSkillExp = 4;
// The pet-training skill and its option key.
constexpr int kPetTrainingSkill = 70;
constexpr const char* kPetTrainingKey = "AR:";
constexpr int kPetLevelUpLoyalty = 500;
constexpr int kPetStateMask = 0xF;
constexpr int kStatusExp = 0x2000;
constexpr int kStatusLevelUp = 0xe000;
constexpr int kStatus2LevelUp = 0x800;
constexpr int kGuildUpdateLevel = 16;
constexpr int kFameStep = 10;
constexpr int kEquipSlots = 8;
constexpr int kBagPageSlots = 20;
// Reward records: the player and five pets; the message reports four.
constexpr int kRecordMax = 1 + CHAR_MAXPETHAVE;
// Pets whose record falls beyond the fourth still receive their experience, they are just left out
// of the message.
constexpr int kRecordsShown = 4;
constexpr int kPartTextSize = 512;
constexpr int kFieldSize = 256;

// The built-in party table: per mille by members present, leader and member.
constexpr int kPartyLeader[5] = {1000, 1030, 1040, 1060, 1060};
// Both tables are indexed by members present minus one: with three present the leader gets 1040
// per mille and a member 980.
constexpr int kPartyMember[5] = {1000, 970, 980, 980, 985};

using battle_fighter::knockedOutChecked;
using battle_fighter::validChara;

bool debugMode(const Chara* c) {
    return CHAR_getWorkFlg(__FILE__, __LINE__, c, CHAR_WORKFLG_DEBUGMODE) != 0;
}

// The sum is made in 64 bits before the cap, so it cannot wrap: 99 raised by 2 ends at 100.
void raiseCharm(Chara* c, int by) {
    c->data[CHAR_CHARM] =
        static_cast<int>(std::min<int64_t>(static_cast<int64_t>(c->data[CHAR_CHARM]) + by, kCharmTop));
}

// Bounds the configured number by the slots a character has. The skill loops here use it, so a
// large setting cannot run past the skill array.
int skillSlots() {
    return std::clamp(GameRules.maxskillnum, 0, CHAR_MAXSKILLHAVE);
}

// Threshold k of an experience table: what a skill needs to rise from level k; -1 when missing.
int threshold(int tableId, int k) {
    // The table is asked for k + 1, so threshold(table, 9) reads the figure of level 10.
    if (k < 0 || k >= GameRules.maxskilllevel) return -1;
    return SKILL_getLevelExp(tableId, k + 1);
}

// The who field is -2 for the player and the pet slot for a pet; levelUp is 1 or 0, not the number
// of levels gained.
struct RewardRecord {
    int who;
    int exp;
    int levelUp;
};

// The loot description of an item: image number and its shown name, escaped for the "Gn" fields.
void describeItem(int item, char* out, size_t size) {
    // A nonzero leak level selects the image number stored in the item, otherwise
    // ITEM_getImageNumber decides.
    const int image = ITEM_getInt(item, ITEMSET_LEAKLEVEL) != 0 ? ITEM_getInt(item, ITEMSET_BASEIMAGENUMBER)
                                                                : ITEM_getImageNumber(item);
    const char* name = ITEM_getNamePtrByJudge(item);
    char escapedName[kFieldSize];
    UTIL_escapeField(name ? name : "", escapedName, sizeof escapedName);
    // The 16 extra bytes hold the number and the bar: at most 11 characters, one bar and the
    // terminator next to a name of up to 255.
    char raw[kFieldSize + 16];
    std::snprintf(raw, sizeof raw, "%d|%s", image, escapedName);
    // The name was escaped on its own so that it cannot be confused with the bar after the image
    // number; this second pass escapes the pair as one field of the reward text.
    UTIL_escapeField(raw, out, size);
}

void append(char* dst, size_t size, const char* src) {
    strcatsafe(__FILE__, __LINE__, dst, size, src);
}

}  // namespace

// Returns a per mille factor, so 1000 leaves the experience as it is. That is the answer for a
// member count outside 1 to 5, and for a missing row when the file's table is in use; the built-in
// table is not a fallback there.
int BATTLE_partyExpFactor(int members, bool leader) {
    if (members < 1 || members > 5) return 1000;
    if (GameRules.usepartyexplist == 1) {
        // The file's rows stand for 1 to 5 members present, in line order.
        if (PartyExpList == nullptr || members > PartyExpListNum) return 1000;
        const ExpListPair& row = PartyExpList[members - 1];
        return leader ? row.first : row.second;
    }
    return leader ? kPartyLeader[members - 1] : kPartyMember[members - 1];
}

// Turns CHAR_BATTLEEXP into credited experience: party share first, then the Lua event, then the
// total. The credited amount stays in CHAR_BATTLEEXP for the reward message, so the caller must
// zero it afterwards or a second call credits it again.
void BATTLE_applyGainedExp(Chara* k) {
    if (!validChara(k)) return;
    int e = k->data[CHAR_BATTLEEXP];
    Chara* owner = nullptr;
    if (k->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER)
        owner = k;
    else if (k->data[CHAR_WHICHTYPE] == CHAR_TYPEPET) {
        // A pet shares by its owner's party. Without a valid owner it skips the party step and
        // keeps its full amount.
        owner = CHAR_getPetOwner(k);
        if (!validChara(owner)) owner = nullptr;
    }
    if (owner != nullptr && owner->data[CHAR_PARTYMODE] != 0 && CHAR_CheckPlayerPointer(owner)) {
        int present = 0;
        for (int i = 0; i < 5; ++i)
            if (CHAR_partyMember(owner, i) != nullptr) ++present;
        if (present > 0) {
            // Party mode 1 takes the leader's factor and any other nonzero mode the member's; a
            // pet gets the factor of its owner.
            const int g = BATTLE_partyExpFactor(present, owner->data[CHAR_PARTYMODE] == 1);
            int h;
            // Up to 1999999 the share is whole-number arithmetic that rounds halves up: 150 at 970
            // per mille is 145500, plus 500 and divided by 1000 gives 146. Larger amounts go
            // through float, which carries about seven digits, so their last digits can differ
            // from an exact result.
            if (e <= 1999999)
                h = static_cast<int>(
                    std::clamp<int64_t>((static_cast<int64_t>(e) * g + 500) / 1000, INT32_MIN, INT32_MAX));
            else
                h = static_cast<int>(std::clamp<double>(
                    std::trunc(static_cast<float>(e) / 1000.0f * g + 0.5f), INT32_MIN, INT32_MAX));
            k->data[CHAR_BATTLEEXP] = h;
            if (debugMode(owner)) {
                if (k == owner)
                    CHAR_sendSystemMessage(owner, TRANSLATE_format(nullptr, 0, kMsgExtraExp, e, h));
                else if (h > 0)
                    CHAR_sendSystemMessage(
                        owner, TRANSLATE_format(nullptr, 0, kMsgPetExtraExp, CHAR_getUseName(k), e, h));
            }
            e = h;
        }
    }
    // The event sees the amount after the party share, and what it returns is what gets credited.
    e = NPC_Lua_FireGetExpEvent(k, e);
    k->data[CHAR_BATTLEEXP] = e;
    // Added in 64 bits so that the cap is applied to the true sum, not to one that has wrapped.
    const int64_t total = static_cast<int64_t>(k->data[CHAR_EXP]) + e;
    k->data[CHAR_EXP] = static_cast<int>(std::min<int64_t>(total, kExpTop));
}

// Takes a row of the skill table, not a skill id or a slot, and finds the slot itself. One call
// raises the skill by at most one level and returns 1 only when it did.
int BATTLE_checkSkillLevelUp(int battle, Chara* k, int row) {
    if (!validChara(k) || row < 0 || row >= SKILL_getSkillNum()) return 0;
    const int table = SKILL_getInt(row, SKILL_S_TABLE);
    const int skillId = SKILL_getInt(row, SKILL_ID);
    int slot = -1;
    for (int i = 0; i < skillSlots() && slot < 0; ++i)
        if (CHAR_getSkillId(__FILE__, __LINE__, k, i) == skillId) slot = i;
    if (slot < 0) return 0;
    const int maxLevel = SKILL_getMaxLevelForJob(row, k->data[CHAR_MAINJOB]);
    const int level = CHAR_getSkillLevel(__FILE__, __LINE__, k, slot);
    const int exp = CHAR_getSkillExp(__FILE__, __LINE__, k, slot);
    // A skill at or above its job limit is pulled back to the limit, with the experience pinned to
    // the figure that reaches it: for a limit of 10 that is threshold(table, 9). This does not
    // count as a rise.
    if (level >= maxLevel) {
        CHAR_setSkillLevel(__FILE__, __LINE__, k, slot, maxLevel);
        CHAR_setSkillExp(__FILE__, __LINE__, k, slot, threshold(table, maxLevel - 1));
        return 0;
    }
    // The experience is not reduced by a rise, so the thresholds are compared with a running
    // total.
    if (exp < threshold(table, level)) return 0;
    CHAR_setSkillLevel(__FILE__, __LINE__, k, slot, level + 1);
    raiseCharm(k, 1);
    // Reaching the limit discards any experience beyond the last threshold.
    if (level + 1 >= maxLevel) {
        CHAR_setSkillLevel(__FILE__, __LINE__, k, slot, maxLevel);
        CHAR_setSkillExp(__FILE__, __LINE__, k, slot, threshold(table, maxLevel - 1));
    }
    // The new level is already stored when the client is told, and the techs are renewed before
    // their list is sent.
    BATTLE_addSkillUp(BATTLE_getCharaEntryNo(battle, k));
    CHAR_sendSkillDataOne(k, slot);
    CHAR_renewTech2(k);
    CHAR_sendTechList(k, slot);
    return 1;
}

// The argument i is a skill slot. The gain goes to three places: the skill itself, the character's
// battle sum and the entry's counter for that slot, which BATTLE_GiveRewards later reports.
void BATTLE_addSkillExpInBattle(int battle, Chara* k, int i) {
    if (!validChara(k) || battle < 0 || battle >= BattleNum) return;
    if (k->data[CHAR_WHICHTYPE] == CHAR_TYPEENEMY || k->data[CHAR_WHICHTYPE] == CHAR_TYPEPET) return;
    const BattleRecord& r = BattleArray[battle];
    if (r.type == BATTLE_TYPE_P_vs_P) return;
    if ((r.flags & kBattleNoSkillExp) && !debugMode(k)) return;
    if (i < 0 || i >= skillSlots()) return;
    const int side = k->data[CHAR_BATTLESIDE];
    const int pos = BATTLE_getCharaEntryPos(battle, k);
    // The extra slots have positions 50 and 51, which would run past entry[], so their fighters
    // earn nothing here.
    if (side < 0 || side > 1 || pos < 0 || pos >= BATTLE_ENTRY_MAX) return;
    BattleEntry& e = BattleArray[battle].side[side].entry[pos];
    if (e.data[BATTLE_ENTRY_FLG] & kEntryNoSkillExp) {
        BATTLE_sendDebugMsgToChara(k, TRANSLATE_getText(kMsgNoSkillExp));
        return;
    }
    const int skillId = CHAR_getSkillId(__FILE__, __LINE__, k, i);
    const int level = CHAR_getSkillLevel(__FILE__, __LINE__, k, i);
    const int row = SKILL_getSkillIndex(skillId);
    const int maxLevel = SKILL_getMaxLevelForJob(row, k->data[CHAR_MAINJOB]);
    if (level >= maxLevel) {
        BATTLE_sendDebugMsgToChara(k, TRANSLATE_getText(kMsgSkillAtMax));
        return;
    }
    // Continues only if the row found really carries this skill id, as the population and ratio
    // below are read from that row.
    if (SKILL_getInt(row, SKILL_ID) != skillId) return;

    const float v = 10.0f;
    // The population base figure of the daily skill populations (0 until the first delivery).
    int base = SKILL_getPopulationTotal();
    // With a base of 1 and a ratio below 1000 the product truncates to 0, which leads to the
    // lowest factor.
    if (base <= 0) base = 1;
    int population = (row < 0 || row >= SKILL_getSkillNum()) ? 1 : SKILL_getPopulation(row);
    if (population <= 0) population = 1;
    // Compares the share of the population meant to hold the skill with the number that does. Base
    // 800 and ratio 500 give 400; with 1600 holders f is 0.25, so the 10 points become 2.5 at a
    // rate of 1.
    const float f = static_cast<float>(std::trunc(static_cast<double>(base) *
                                                  (SKILL_getInt(row, SKILL_RATIOPOPULATION) / 1000.0))) /
                    static_cast<float>(population);
    float factor;
    // The factor stays between 0.1 and 1: a crowded skill still earns a tenth, and a rare one gets
    // no more than the full amount.
    if (static_cast<double>(f) < 0.1)
        factor = 0.1f;
    else if (f >= 1.0f)
        factor = 1.0f;
    else
        factor = f;
    // A configured rate below 1 counts as 1.
    const float amount = static_cast<float>(std::max(GameRules.battleskillexprate, 1)) * (v * factor);
    // The callback receives the fractional amount and its integer result is the gain that is
    // booked.
    const int gain = NPC_Lua_NL_SkillExpCallBack(k, row, amount);

    const int newExp = static_cast<int>(std::clamp<int64_t>(
        static_cast<int64_t>(CHAR_getSkillExp(__FILE__, __LINE__, k, i)) + gain, INT32_MIN, INT32_MAX));
    CHAR_setSkillExp(__FILE__, __LINE__, k, i, newExp);
    k->data[CHAR_BATTLESKILLEXP] = static_cast<int>(
        std::clamp<int64_t>(static_cast<int64_t>(k->data[CHAR_BATTLESKILLEXP]) + gain, INT32_MIN, INT32_MAX));
    int& perBattle = e.data[BATTLE_ENTRY_SKILLEXP1 + i];
    perBattle =
        static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(perBattle) + gain, INT32_MIN, INT32_MAX));
    BATTLE_sendDebugMsgToChara(
        k, TRANSLATE_format(nullptr, 0, kMsgSkillExp, CHAR_getUseName(k), perBattle, newExp));
    // BATTLE_checkSkillLevelUp sends the slot's data itself when the skill rises, so it is sent
    // here only in the other case. Bit i marks the rise for the reward message.
    if (BATTLE_checkSkillLevelUp(battle, k, row) == 1)
        e.data[BATTLE_ENTRY_SKILLLEVELUP] |= static_cast<int>(1u << i);
    else
        CHAR_sendSkillDataOne(k, i);
}

// Pays out one fighter's entry together with its pets; a pet's own entry is turned away because
// its share is paid through the owner. Nothing is paid in player against player battles, to a
// knocked-out fighter or to a side marked as enemy. Passive skills must earn before the skill text
// is built, or their gain would miss the message.
void BATTLE_GiveRewards(int battle, int side, int pos) {
    if (battle < 0 || battle >= BattleNum) return;
    if (side < 0 || side > 1 || pos < 0 || pos >= BATTLE_ENTRY_MAX) return;
    BattleRecord& r = BattleArray[battle];
    if (r.type == BATTLE_TYPE_P_vs_P) return;
    BattleEntry& entry = r.side[side].entry[pos];
    Chara* p = BATTLE_getEntryChara(&entry);
    if (!validChara(p) || knockedOutChecked(p) || p->data[CHAR_WHICHTYPE] == CHAR_TYPEPET) return;
    if (r.side[side].enemySide != 0) return;

    RewardRecord records[kRecordMax];
    int recordCount = 0;

    // The player's experience and levels.
    BATTLE_applyGainedExp(p);
    if (p->data[CHAR_BATTLEEXP] > 0)
        BATTLE_sendDebugMsgToChara(
            p, TRANSLATE_format(nullptr, 0, kMsgGotExp, CHAR_getUseName(p), p->data[CHAR_BATTLEEXP]));
    if (p->data[CHAR_BATTLEFLG] & kBossDefeated) raiseCharm(p, 1);
    // Counted after the experience has been credited, since the new total decides the levels.
    const int levels = CHAR_getLevelUpCount(p);
    if (levels > 0) {
        if (NPC_Lua_GetEventFunc(LuaEvent::LevelUpEvent) != nullptr) NPC_Lua_NL_LevelUpCallBack(p, levels);
        // The record copies the amount before the next line zeroes it; otherwise the message would
        // show 0.
        records[recordCount++] = {-2, p->data[CHAR_BATTLEEXP], 1};
        p->data[CHAR_BATTLEEXP] = 0;
        BATTLE_sendDebugMsgToChara(
            p, TRANSLATE_format(nullptr, 0, kMsgNewLevel, CHAR_getUseName(p), p->data[CHAR_LV]));
        // Points are granted per level: a setting of 4 and two levels add 8. The charm below rises
        // by 2 once, however many levels were gained.
        p->data[CHAR_LEVELUPPOINT] = static_cast<int>(std::clamp<int64_t>(
            p->data[CHAR_LEVELUPPOINT] + static_cast<int64_t>(GameRules.charuppoint) * levels, INT32_MIN,
            INT32_MAX));
        CHAR_sendLevelUpPoint(p);
        raiseCharm(p, 2);
        // Parameters are recalculated before the status messages, so these carry the values of the
        // new level.
        CHAR_updateParameters(p);
        NPC_Lua_FireCharaAfterUpLevelEvent(p->data[CHAR_INDEX], levels);
        CHAR_sendStatus(p, kStatusLevelUp);
        CHAR_sendStatus2(p, kStatus2LevelUp);
        CHAR_sendObjectToAround(p->data[CHAR_OBJINDEX]);
        p->data[CHAR_BATTLELEVELUP] = 1;
        const CharaPlayerAux* aux = CHAR_getPlayerAux(p);
        // A guild id of -1 means no guild; only then is the address book entry updated from here.
        if (aux != nullptr && aux->data[CHAR_AUX_GUILDID] != -1)
            GUILD_updateMember(p, kGuildUpdateLevel);
        else
            CHAR_updateAddressBookEntry(p, 1);
        for (int i = 0; i < skillSlots(); ++i)
            if (CHAR_getSkillId(__FILE__, __LINE__, p, i) >= 0) CHAR_sendTechList(p, i);
        // Resends the equipment slots 0 to 7 and the 20 slots of the bag page on view. Page 2
        // covers slots 48 to 67, and a negative page counts as 0.
        int slots[kEquipSlots + kBagPageSlots];
        for (int i = 0; i < kEquipSlots; ++i) slots[i] = i;
        const int page = std::max(p->data[CHAR_SHOWNBAGPAGE], 0);
        for (int i = 0; i < kBagPageSlots; ++i)
            slots[kEquipSlots + i] = kEquipSlots + kBagPageSlots * page + i;
        CHAR_sendItemDataList(p, slots, kEquipSlots + kBagPageSlots);
    } else {
        records[recordCount++] = {-2, p->data[CHAR_BATTLEEXP], 0};
        p->data[CHAR_BATTLEEXP] = 0;
        CHAR_sendStatus(p, kStatusExp);
    }

    // The pets' share.
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i) {
        Chara* q = CHAR_getPet(p, i);
        if (!validChara(q)) continue;
        // A knocked-out pet loses its share but is not skipped: in state 1 or 2 it still gets a
        // record with its remaining amount.
        if (knockedOutChecked(q)) q->data[CHAR_BATTLEEXP] = 0;
        const int state = q->data[CHAR_PET_DEPARTUREBATTLESTATUS] & kPetStateMask;
        // Only states 1 and 2 in the low four bits earn. Other pets have their amount dropped, so
        // it cannot be paid later, and get no record.
        if (state != 1 && state != 2) {
            q->data[CHAR_BATTLEEXP] = 0;
            CHAR_updateParameters(q);
            CHAR_sendIsSy(p, i, -1);
            continue;
        }
        int trainingSlot = -1;
        // It is the player's skill that matters, not the pet's; -1 means the player lacks it and
        // the pet gets no bonus.
        for (int s = 0; s < skillSlots() && trainingSlot < 0; ++s)
            if (CHAR_getSkillId(__FILE__, __LINE__, p, s) == kPetTrainingSkill) trainingSlot = s;
        if (q->data[CHAR_BATTLEEXP] > 0 && trainingSlot >= 0) {
            const int maxLevel =
                SKILL_getMaxLevelForJob(SKILL_getSkillIndex(kPetTrainingSkill), p->data[CHAR_MAINJOB]);
            const int level = std::min(p->data[CHAR_LV], p->data[CHAR_LEVELCAP]);
            // Runs from the highest tech down and stops at the first usable one, so a single tech
            // gives the bonus and lower ones do not add to it.
            for (int t = GameRules.maxtechlevel - 1; t >= 0; --t) {
                const int techRow = TECH_getTechIndex(CHAR_getTechId(__FILE__, __LINE__, p, trainingSlot, t));
                if (techRow < 0) continue;
                const int need = TECH_getInt(techRow, TECH_NECESSARYLV);
                // A tech needing level 3 asks for a player level of at least 20 (10 x 3 - 10) and
                // a job limit of at least 3 in this skill.
                if (level < 10 * need - 10 || maxLevel < need ||
                    TECH_getInt(techRow, TECH_SKILLID) != kPetTrainingSkill)
                    continue;
                int a = TECH_getOptionInt(techRow, kPetTrainingKey, 1);
                a = NPC_Lua_NL_TechOptionCallBack(p, techRow, kPetTrainingKey, a);
                const int credited = q->data[CHAR_BATTLEEXP];
                // The option is a percentage after the callback has had its say: 20 on 500
                // experience adds 100, making 600.
                const float bonus = static_cast<float>(a * 0.01 * credited);
                q->data[CHAR_BATTLEEXP] = static_cast<int>(std::clamp<double>(
                    std::trunc(bonus + static_cast<float>(credited)), INT32_MIN, INT32_MAX));
                break;
            }
        }
        // Comes after the training bonus, so the party share and the Lua event work on the raised
        // amount.
        BATTLE_applyGainedExp(q);
        if (q->data[CHAR_BATTLEEXP] > 0)
            BATTLE_sendDebugMsgToChara(
                p, TRANSLATE_format(nullptr, 0, kMsgGotExp, CHAR_getUseName(q), q->data[CHAR_BATTLEEXP]));
        const int petLevels = CHAR_getLevelUpCount(q);
        if (petLevels > 0) {
            if (NPC_Lua_GetEventFunc(LuaEvent::PetLevelUpEvent) != nullptr)
                NPC_Lua_NL_PetLevelUpCallBack(p, q, petLevels);
            BATTLE_sendDebugMsgToChara(
                p, TRANSLATE_format(nullptr, 0, kMsgNewLevel, CHAR_getUseName(q), q->data[CHAR_LV]));
            // Growth and loyalty are applied once per level, so two levels mean two growth rolls
            // and 1000 loyalty.
            for (int n = 0; n < petLevels; ++n) {
                PET_randomizeGrowth(q);
                CHAR_addPetLoyalty(q, kPetLevelUpLoyalty);
            }
            q->data[CHAR_BATTLELEVELUP] = 1;
            if (recordCount < kRecordMax) records[recordCount++] = {i, q->data[CHAR_BATTLEEXP], 1};
            CHAR_sendPetLevelUpPoint(p, i, 1);
            CHAR_updateParameters(q);
            NPC_Lua_FireCharaAfterUpLevelEvent(q->data[CHAR_INDEX], petLevels);
            // These two messages are for a pet without a valid rider; a ridden one is left out.
            if (!validChara(CHAR_getPtr<Chara>(q, CHAR_PET_RIDER_PTR))) {
                CHAR_sendIsSy(p, i, -1);
                CHAR_sendPetData(p, i);
            }
        } else {
            if (recordCount < kRecordMax) records[recordCount++] = {i, q->data[CHAR_BATTLEEXP], 0};
            CHAR_sendPetLevelUpPoint(p, i, 1);
            CHAR_updateParameters(q);
        }
        // Cleared once the record holds the amount, so the next payout starts from 0.
        q->data[CHAR_BATTLEEXP] = 0;
    }

    // Passive skills earn battle skill experience at the end.
    if (p->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER)
        for (int i = 0; i < skillSlots(); ++i)
            if (PASSIVE_isPassiveSkill(CHAR_getSkillId(__FILE__, __LINE__, p, i)))
                BATTLE_addSkillExpInBattle(battle, p, i);

    // Fame.
    if (!(entry.data[BATTLE_ENTRY_FLG] & kEntryNoSkillExp)) {
        // The job value may itself bring the fame down to the job's limit, so the fame is read after
        // it; the step is counted in 64 bits so a fame at the top of 32 bits does not wrap.
        if (p->data[CHAR_FAMEGETVALUE] > 0 && CHAR_getJobValue(p) == 1) {
            // A step adds the full 10 fame even when less is left in the allowance: with 7 left,
            // fame rises by 10 and the allowance ends at 0.
            p->data[CHAR_FAME] = static_cast<int>(
                std::min<int64_t>(static_cast<int64_t>(p->data[CHAR_FAME]) + kFameStep, INT32_MAX));
            p->data[CHAR_FAMEGETVALUE] = std::max(p->data[CHAR_FAMEGETVALUE] - kFameStep, 0);
        }
        // Runs even when no step was added. The upper limit is applied last, so it wins if the two
        // settings cross.
        p->data[CHAR_FAME] = std::min(std::max(p->data[CHAR_FAME], GameRules.minfame), GameRules.maxfame);
    }

    // Loot.
    char lootText[kPartTextSize] = "";
    int received[3];
    int receivedCount = 0;
    for (int k = 1; k <= 3; ++k) {
        const int place = BATTLE_ENTRY_GETITEM1 + k - 1;
        const int x = entry.data[place];
        if (ITEM_CHECKINDEX(__FILE__, __LINE__, x)) {
            // With no room in the item box the item is destroyed, before the Lua callback is
            // asked.
            if (CHAR_findEmptyItemBox(p) < 0) {
                ITEM_deleteItem(x, __FILE__, __LINE__);
            } else {
                // The callback may return the same item, another one or an invalid index. Unless x
                // itself comes back it is deleted, since nothing would hold it once the entry's
                // place is emptied.
                int y = NPC_Lua_NL_BattleGetProfitCallBack(battle, side, pos, p->data[CHAR_INDEX], k - 1, x);
                if (!ITEM_CHECKINDEX(__FILE__, __LINE__, y)) {
                    ITEM_deleteItem(x, __FILE__, __LINE__);
                    y = -1;
                } else if (y != x) {
                    ITEM_deleteItem(x, __FILE__, __LINE__);
                }
                if (y >= 0) {
                    const int s = CHAR_addItemToItemBox(__FILE__, __LINE__, p, y);
                    // An item that could not be stored is deleted here, as no box or entry would
                    // own it.
                    if (s < 0) {
                        ITEM_deleteItem(y, __FILE__, __LINE__);
                    } else {
                        // A slot below 8 is an equipment slot. That is reported on the console,
                        // but the item stays there and is handled like the others.
                        if (s < kEquipSlots)
                            CONSOLE_printf("%s",
                                           TRANSLATE_format(nullptr, 0, kMsgEquipSlot, CHAR_getUseName(p), s,
                                                            ITEM_getNamePtrByJudge(y)));
                        received[receivedCount++] = s;
                        LOG_item(CHAR_getChar(p, CHAR_CDKEY), CHAR_getChar(p, CHAR_NAME),
                                 ITEM_getInt(y, ITEMSET_ID), "ItemGet", p->data[CHAR_MAPID],
                                 p->data[CHAR_FLOOR], p->data[CHAR_X], p->data[CHAR_Y]);
                        char description[kFieldSize];
                        describeItem(y, description, sizeof description);
                        append(lootText, sizeof lootText, description);
                    }
                }
            }
        }
        // Written for an empty place too, so the loot text has three parts and a part's position
        // tells its place.
        append(lootText, sizeof lootText, "|");
        // The place is emptied whatever happened to the item, so a second call cannot hand it out
        // again.
        entry.data[place] = -1;
    }

    // Skill experience of this battle.
    char skillText[kPartTextSize] = "";
    for (int i = 0; i < skillSlots(); ++i) {
        int& v = entry.data[BATTLE_ENTRY_SKILLEXP1 + i];
        // Each field is the level-up bit and the gain in base 62. Both are cleared once written,
        // so they are reported once.
        if (v > 0) {
            char digits[64];
            char field[96];
            const int up = (entry.data[BATTLE_ENTRY_SKILLLEVELUP] >> i) & 1;
            std::snprintf(field, sizeof field, "%X|%s", up, CHAR_intToBase62(v, digits));
            append(skillText, sizeof skillText, field);
            v = 0;
            entry.data[BATTLE_ENTRY_SKILLLEVELUP] &= ~static_cast<int>(1u << i);
        }
        // The comma follows every slot, with or without a gain, so the client can count slots.
        append(skillText, sizeof skillText, ",");
    }

    // Gn <rewards:string>: four reward records "who|level-up|experience", the loot text and the
    // skill text, separated by ",".
    char text[BATTLE_REWARD_TEXT_SIZE] = "";
    for (int i = 0; i < kRecordsShown; ++i) {
        // The player's record is written whatever its amount, a pet's only if it is not negative.
        // A missing record leaves an empty field, which keeps the loot text in fifth place.
        if (i < recordCount && (i == 0 || records[i].exp >= 0)) {
            char digits[64];
            char field[128];
            std::snprintf(field, sizeof field, "%d|%d|%s", records[i].who, records[i].levelUp,
                          CHAR_intToBase62(records[i].exp, digits));
            append(text, sizeof text, field);
        }
        append(text, sizeof text, ",");
    }
    append(text, sizeof text, lootText);
    append(text, sizeof text, ",");
    append(text, sizeof text, skillText);
    const int fd = CONNECT_getFdFromChar(p);
    // Without a connection the message is dropped, but the experience, items and fame above have
    // already been granted.
    if (fd >= 0) {
        kwelproto_beginMessage("Gn");
        kwelproto_addString(text);
        kwelproto_finishMessage(fd);
    }
    if (receivedCount > 0) CHAR_sendItemDataList(p, received, receivedCount);
}

// A result of 0 does not prove that a pet entered: it also stands for no default pet, an unusable
// one or bad indexes. Other values come from BATTLE_NewEntry.
int BATTLE_PetNewEntry(Chara* owner, int battle, int side) {
    if (!validChara(owner)) return 0;
    const int slot = owner->data[CHAR_DEFAULTPET];
    if (slot == -1) return 0;
    Chara* q = (slot >= 0 && slot < CHAR_MAXPETHAVE) ? CHAR_getPet(owner, slot) : nullptr;
    // An unusable default pet is also deselected, so later calls stop at the -1 test above.
    if (!validChara(q) || knockedOutChecked(q) || q->data[CHAR_HP] <= 0) {
        owner->data[CHAR_DEFAULTPET] = -1;
        return 0;
    }
    // The owner link is in place before BATTLE_NewEntry is called with the pet.
    CHAR_setPtr(q, CHAR_PET_OWNER_PTR, owner);
    if (side < 0 || side > 1 || battle < 0 || battle >= BattleNum) return 0;
    const int code = BATTLE_NewEntry(q, battle, side, -1);
    if (code != 0) return code;
    if (owner->data[CHAR_RIDEPET] != -1) {
        const int e = BATTLE_getCharaEntryNo(battle, owner);
        if (e >= 0) {
            // The slot belonging to the owner's column in the second row of five: entry number 13
            // gives 3 + 5 = 8.
            BattleEntry& ridden = BattleArray[battle].side[side].entry[(e % 5) + 5];
            ridden.data[BATTLE_ENTRY_BID] += 100;
            // With the character removed, lookups by character no longer match this slot; the pet
            // is reached through its rider instead.
            BATTLE_setEntryChara(&ridden, nullptr);
            ridden.data[BATTLE_ENTRY_ESCAPE] = 0;
        }
        // From here on BATTLE_getCharaEntryNo and BATTLE_clearDamageUp treat the pet as its rider,
        // as long as the rider stays valid.
        CHAR_setPtr(q, CHAR_PET_RIDER_PTR, owner);
        // The ride values are copied from the pet's current HP and FP before the parameters are
        // recalculated.
        q->data[CHAR_PET_RIDEHP] = q->data[CHAR_HP];
        q->data[CHAR_PET_RIDEHPMAX] = q->data[CHAR_MAXHP];
        q->data[CHAR_PET_RIDEFP] = q->data[CHAR_FP];
        q->data[CHAR_PET_RIDEFPMAX] = q->data[CHAR_MAXFP];
        CHAR_updateParameters(q);
    }
    return 0;
}
