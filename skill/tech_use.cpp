// How a character uses a technique of its skills: the skill and technique slot become a technique
// row whose handler does the work (in battle it only records the command), and the force points a
// technique costs, for a pet scaled by what its owner's skill allows.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "core/game_rules.h"
#include "lua/lua_item_events.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

namespace {

// The client asks for the extra modes by adding to the skill slot.
constexpr int kPetHelpForm = 200;
constexpr int kRebirthForm = 100;

// The pending passive technique's id, kept by the battle engine beside its command.
constexpr int kPassiveTechSlot = CHAR_PASSIVECOM + 2;
// The per-turn cache of the cost holds this until the cost is computed.
constexpr int kCostNotComputed = -1;

// The skill whose techniques let a player's pets pay less for theirs, and what a pet pays without it.
constexpr int kPetRateSkill = 71;
constexpr int kFullRate = 1000;
constexpr const char* kPetRateKey = "AR:";

bool isKind(const Chara* c, int kind) {
    return c->data[CHAR_WHICHTYPE] == kind;
}

// The level a player may use techniques at: its level, held at its level cap.
int effectiveLevel(const Chara* c) {
    const int level = c->data[CHAR_LV];
    if (isKind(c, CHAR_TYPEPLAYER) && c->data[CHAR_LEVELCAP] < level) return c->data[CHAR_LEVELCAP];
    return level;
}

bool inBattleIndex(int battle) {
    return battle >= 0 && battle < BattleNum;
}

}  // namespace

int TECH_useTech(Chara* chara, int skillSlot, int techSlot, int target, const char* data) {
    if (!chara || !CHAR_CheckCharPointer(chara)) return 0;
    chara->data[CHAR_REBIRTHSKILL] = 0;
    const bool player = isKind(chara, CHAR_TYPEPLAYER);
    if (player) {
        CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
        if (ext) ext->petHelp = 0;
        if (skillSlot >= kPetHelpForm) {
            if (ext) ext->petHelp = 1;
            skillSlot %= kPetHelpForm;
        } else if (skillSlot >= kRebirthForm) {
            skillSlot %= kRebirthForm;
            if (chara->data[CHAR_REBIRTHLEVEL] != 0) chara->data[CHAR_REBIRTHSKILL] = 1;
        }
    }

    const int techId = CHAR_getTechId(__FILE__, __LINE__, chara, skillSlot, techSlot);
    const int row = TECH_getTechIndex(techId);
    if (row < 0) return 0;
    const TechRecord& tech = TECH_techArray[row];
    // The job must reach the technique's level in its skill, whatever the player's own skill level.
    if (player &&
        SKILL_getMaxLevelForJob(tech.skillIndex, chara->data[CHAR_MAINJOB]) < tech.data[TECH_NECESSARYLV])
        return 0;
    if (BATTLE_rollPassiveTech(chara, techId, target)) return 1;
    if (!tech.handler) return 0;
    return tech.handler(chara, skillSlot, techSlot, target, row, data);
}

int TECH_getFpConsume(Chara* chara) {
    if (!chara || !CHAR_CheckCharPointer(chara)) return 0;
    int techId = chara->data[CHAR_BATTLECOM3];
    if (isKind(chara, CHAR_TYPEPLAYER) && chara->data[CHAR_PASSIVECOM] != -1) {
        // A passive technique fired in place of the chosen one: its own cost.
        if (chara->data[CHAR_PASSIVECOST] > 0) return chara->data[CHAR_PASSIVECOST];
        if (chara->data[kPassiveTechSlot] >= 0) techId = chara->data[kPassiveTechSlot];
    }
    // While commands are chosen the cost is asked often; it is computed once per turn.
    const bool choosing = chara->data[CHAR_BATTLEMODE] == BATTLE_CHARMODE_C_WAIT &&
                          inBattleIndex(chara->data[CHAR_BATTLEINDEX]);
    if (!choosing) return BATTLE_calcTechFpCost(chara, techId);
    if (chara->data[CHAR_BATTLETURNWORK] == kCostNotComputed)
        chara->data[CHAR_BATTLETURNWORK] = BATTLE_calcTechFpCost(chara, techId);
    return chara->data[CHAR_BATTLETURNWORK];
}

int TECH_getPetRateFromOwner(Chara* pet) {
    if (!pet || !CHAR_CheckCharPointer(pet) || !isKind(pet, CHAR_TYPEPET)) return kFullRate;
    Chara* owner = CHAR_getPetOwner(pet);
    if (!owner || !CHAR_CheckCharPointer(owner) || !isKind(owner, CHAR_TYPEPLAYER)) return kFullRate;

    int slot = -1;
    const int slots = CHAR_skillSlotNum();
    for (int i = 0; i < slots && slot < 0; ++i)
        if (CHAR_getSkillId(__FILE__, __LINE__, owner, i) == kPetRateSkill) slot = i;
    if (slot < 0) return kFullRate;

    const int maxLevel =
        SKILL_getMaxLevelForJob(SKILL_getSkillIndex(kPetRateSkill), owner->data[CHAR_MAINJOB]);
    const int64_t level = effectiveLevel(owner);
    const int places = std::clamp(GameRules.maxtechlevel, 0, CHAR_SKILLSLOTINTS - 6);
    // The highest technique the owner may use decides.
    for (int place = places - 1; place >= 0; --place) {
        const int row = TECH_getTechIndex(CHAR_getTechId(__FILE__, __LINE__, owner, slot, place));
        if (row < 0 || TECH_getInt(row, TECH_SKILLID) != kPetRateSkill) continue;
        const int need = TECH_getInt(row, TECH_NECESSARYLV);
        if (level < static_cast<int64_t>(need) * 10 - 10 || maxLevel < need) continue;
        if (!std::strstr(TECH_getOptionString(row), kPetRateKey)) continue;
        return NPC_Lua_NL_TechOptionCallBack(owner, row, kPetRateKey, TECH_getOptionInt(row, kPetRateKey, 0));
    }
    return kFullRate;
}
