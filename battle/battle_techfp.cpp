// The FP of a technique in battle and the battle skill experience it earns.

#include "battle/battle_techfp.h"

#include <algorithm>
#include <cstdint>

#include "battle/battle_record.h"
#include "battle/battle_entry.h"
#include "battle/battle_reward.h"
#include "battle/battle_text.h"
#include "battle/battle_turn_values.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_skill_send.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "lua/lua_item_events.h"
#include "skill/skill.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

namespace {

// Charges a fighter the FP of its current technique, then turns that use into battle skill
// experience. BATTLE_consumeTechFp runs as a chain of early exits: who may pay, whether the FP
// suffices, whether this battle and entry may earn, which skill slot matches, and whether that
// slot can still grow. Past the last exit, rawSkillExp supplies a base amount, the Lua hook turns
// it into the final gain, and the gain is booked on the character and on its battle entry before
// the level check runs.
constexpr int kGuildMonsterKind = 70;
constexpr int kMsgSkillExpGained = 724;  // "(%s)技能经验值(+%d)(total=%d)"
constexpr int kMsgSkillAtMax = 725;      // "等级已达最大所以无法分技能经验值"
constexpr int kMsgNoSkillExp = 726;      // "很可惜，你无法分得战斗技能经验值"
constexpr int kMsgNoSkillSlot = 727;     // "每个都不合"

void debugLine(Chara* chara, const char* text) {
    BATTLE_sendDebugMsgToChara(chara, text);
}

// The raw experience of one use: the technique's level against the slot's level, scaled down for
// skills that more characters hold than their share.
double rawSkillExp(int techRow, int skillRow, int slotLevel) {
    // Level 5 technique in a level 10 slot: v = 5 / 10 * 10 = 5. With a population share of 50 and
    // 100 holders, e is 0.5, so a rate of 1 yields 2.5. The floors of 1 here and below keep every
    // divisor above zero.
    const float necessary = static_cast<float>(std::max(TECH_getInt(techRow, TECH_NECESSARYLV), 1));
    const float level = static_cast<float>(std::max(slotLevel, 1));
    const float v = necessary / level * 10.0f;
    const int base = std::max(SKILL_getPopulationTotal(), 1);
    const int population = std::max(SKILL_getPopulation(skillRow), 1);
    const double share = static_cast<double>(SKILL_getInt(skillRow, SKILL_RATIOPOPULATION)) / 1000.0 * base;
    // The share loses its fraction before the division: a ratio of 5 with a total of 100 gives
    // 0.5, hence 0, and the factor falls to its floor of 0.1.
    const float e = static_cast<float>(static_cast<int64_t>(share)) / static_cast<float>(population);
    float factor;
    if (static_cast<double>(e) < 0.1)
        factor = 0.1f;
    else if (e < 1.0f)
        factor = e;
    else
        factor = 1.0f;
    const int rate = std::max(GameRules.battleskillexprate, 1);
    return static_cast<double>(static_cast<float>(rate) * (factor * v));
}

}  // namespace

int BATTLE_consumeTechFp(int battle, Chara* chara) {
    if (!CHAR_CheckCharPointer(chara)) return -1;
    const int kind = CHAR_getInt(chara, CHAR_WHICHTYPE);
    if (kind == CHAR_TYPEENEMY || kind == kGuildMonsterKind) return -1;
    const int techId = CHAR_getInt(chara, CHAR_BATTLECOM3);
    if (techId == -1) return -1;

    const int cost = TECH_getFpConsume(chara);
    const int fp = CHAR_getInt(chara, CHAR_FP);
    if (fp < cost) return -2;
    // Must precede the pet branch, since BATTLE_syncRideFp has to run with the reduced FP already
    // stored.
    CHAR_setInt(chara, CHAR_FP, std::max(fp - cost, 0));

    if (kind == CHAR_TYPEPET) {
        BATTLE_syncRideFp(chara);
        return -1;
    }

    // The FP stays taken whatever the experience step decides.
    BattleRecord* record = BATTLE_getRecord(battle);
    if (!record) return -1;
    if (record->type == BATTLE_TYPE_P_vs_P) return -1;
    // Battles flagged special give experience solely to characters in debug mode.
    if ((record->flags & BATTLE_FLG_SPECIAL) &&
        !CHAR_getWorkFlg(__FILE__, __LINE__, chara, CHAR_WORKFLG_DEBUGMODE))
        return -1;

    BattleEntry* entry = nullptr;
    const int side = CHAR_getInt(chara, CHAR_BATTLESIDE);
    const int pos = BATTLE_getCharaEntryPos(battle, chara);
    // Ordinary positions index the entry array; positions from BATTLE_ENTRY_EXTRA0 up share the
    // side's single extra entry. Anything else leaves the pointer null and earns nothing.
    if (side >= 0 && side <= 1 && pos >= 0 && pos < BATTLE_ENTRY_MAX)
        entry = &record->side[side].entry[pos];
    else if (side >= 0 && side <= 1 && pos >= BATTLE_ENTRY_EXTRA0)
        entry = &record->side[side].extra;
    if (!entry) return -1;
    if (entry->data[BATTLE_ENTRY_FLG] & 4) {
        debugLine(chara, TRANSLATE_getText(kMsgNoSkillExp));
        return -1;
    }

    const int techRow = TECH_getTechIndex(techId);
    const int skillRow = techRow >= 0 ? SKILL_getSkillIndex(TECH_getInt(techRow, TECH_SKILLID)) : -1;
    // A technique whose skill row does not resolve has no slot to search: a silent refusal.
    if (skillRow < 0) return -1;
    if (SKILL_getInt(skillRow, SKILL_EXPFLG) == 1) return -1;

    const int skillId = SKILL_getInt(skillRow, SKILL_ID);
    // The configured slot count is capped at CHAR_MAXSKILLHAVE, so a larger setting cannot push
    // the search past that limit.
    const int slots = std::min(GameRules.maxskillnum, CHAR_MAXSKILLHAVE);
    int slot = -1;
    for (int i = 0; i < slots && slot < 0; ++i)
        if (CHAR_getSkillId(__FILE__, __LINE__, chara, i) == skillId) slot = i;
    if (slot < 0) {
        debugLine(chara, TRANSLATE_getText(kMsgNoSkillSlot));
        return -1;
    }

    const int level = CHAR_getSkillLevel(__FILE__, __LINE__, chara, slot);
    const int maxLevel = SKILL_getMaxLevelForJob(skillRow, CHAR_getInt(chara, CHAR_MAINJOB));
    if (level >= maxLevel) {
        debugLine(chara, TRANSLATE_getText(kMsgSkillAtMax));
        return -1;
    }

    const int gain = NPC_Lua_NL_SkillExpCallBack(chara, skillRow, rawSkillExp(techRow, skillRow, level));
    const int exp = CHAR_getSkillExp(__FILE__, __LINE__, chara, slot) + gain;
    CHAR_setSkillExp(__FILE__, __LINE__, chara, slot, exp);
    CHAR_setInt(chara, CHAR_BATTLESKILLEXP, CHAR_getInt(chara, CHAR_BATTLESKILLEXP) + gain);
    // This tally grows over the entry's uses, and the message below prints it as the plus figure:
    // a gain of 3 after an earlier 4 shows +7.
    entry->data[BATTLE_ENTRY_SKILLEXP1 + slot] += gain;

    char line[512];
    TRANSLATE_format(line, sizeof line, kMsgSkillExpGained, CHAR_getChar(chara, CHAR_NAME),
                     entry->data[BATTLE_ENTRY_SKILLEXP1 + slot], exp);
    debugLine(chara, line);

    const int levelUp = BATTLE_checkSkillLevelUp(battle, chara, skillRow);
    if (levelUp == 1) {
        // One bit per slot, so slot 3 sets 8 and earlier level-ups in the same entry stay marked.
        entry->data[BATTLE_ENTRY_SKILLLEVELUP] |= 1 << slot;
        return levelUp;
    }
    CHAR_sendSkillDataOne(chara, slot);
    return -1;
}
