// The escape command of a fighter: the roll and the script's word on it, the escape item and the
// escape skill of players, and the way out of the battle with the fighter's column partner.

#include <algorithm>
#include <cstring>

#include "battle/battle_action.h"
#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_join.h"
#include "battle/battle_knockout.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_reward.h"
#include "battle/battle_services.h"
#include "battle/battle_text.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
#include "char/char_services.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "lua/lua_item_events.h"
#include "lua/lua_services.h"
#include "lua/npc_lua.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

namespace {

using battle_fighter::isEnemy;
using battle_fighter::isPet;
using battle_fighter::isPlayer;
using battle_fighter::validChara;

constexpr int kMsgItemEscape = 352;    // "受到【%s】的加持，顺利脱离战场！"
constexpr int kMsgSkillChance = 353;   // "虚死为上@Level %d → 成功率(%d)|"
constexpr int kMsgEscaped = 634;       // "%s逃跑了(%d%%)。"
constexpr int kMsgEscapeFailed = 635;  // "%s无法逃跑(%d%%)。"

constexpr int kEscapeItemEffect = 16;  // special effect of an escape item
constexpr int kEscapeSkillId = 1008;
constexpr const char* kSkillChanceKey = "SR:";
constexpr int kAttemptBonus = 30;  // chance added by every attempt so far
constexpr int kInanimateLevelDrop = 200;

// Result codes written after the escape token.
enum EscapeResult : int { kFailed = 0, kEscaped = 1, kBySkill = 2 };

// How a player got away, for the bookkeeping that follows.
enum class Way { Roll, Item };

// The rider of a pet when its rider link names a valid character.
Chara* riderOf(Chara* c) {
    if (!isPet(c)) return nullptr;
    Chara* rider = CHAR_getPtr<Chara>(c, CHAR_PET_RIDER_PTR);
    return validChara(rider) ? rider : nullptr;
}

// The entry the character sits in on its own side, or null.
BattleEntry* ownEntry(BattleRecord* rec, int battle, Chara* c) {
    const int pos = BATTLE_getCharaEntryPos(battle, c);
    const int side = CHAR_getInt(c, CHAR_BATTLESIDE);
    if (!rec || side < 0 || side > 1) return nullptr;
    if (pos >= 0 && pos < BATTLE_ENTRY_MAX) return &rec->side[side].entry[pos];
    if (pos == BATTLE_ENTRY_EXTRA0 || pos == BATTLE_ENTRY_EXTRA1) return &rec->side[side].extra;
    return nullptr;
}

// The highest level on the opposing side, every level below 0 counting as 0; an inanimate enemy
// there stops the scan and puts the level 200 below what was found so far.
int opposingLevel(const BattleRecord& rec, int side) {
    const BattleSide& other = rec.side[1 - side];
    int level = 0;
    for (const BattleEntry& e : other.entry) {
        Chara* c = BATTLE_getEntryChara(&e);
        if (!validChara(c)) continue;
        if (CHAR_getInt(c, CHAR_BATTLEFLG) & CHAR_BATTLEFLG_NOLIFE) return level - kInanimateLevelDrop;
        level = std::max(level, std::max(0, CHAR_getInt(c, CHAR_LV)));
    }
    return level;
}

// The escape chance in percent, at least 1.
int escapeChance(const BattleRecord& rec, Chara* k, int attempts) {
    const int tries = attempts * kAttemptBonus;
    if (isEnemy(k)) return std::max(1, tries + CHAR_getInt(k, CHAR_ENEMY_ESCAPE));
    const int side = CHAR_getInt(k, CHAR_BATTLESIDE);
    const int level = side == 0 || side == 1 ? opposingLevel(rec, side) : 0;
    if (level == 0) return 100;
    const int luck = std::clamp(CHAR_getInt(k, CHAR_CURRENTLUCK), 1, 5);
    const int gap = (CHAR_getInt(k, CHAR_LV) - level) / 2;
    return std::max(1, gap + tries + luck * 3);
}

// "BattleEscapeEvent" may overrule the roll; without a script state the roll stands.
bool scriptRoll(int battle, Chara* k, bool rolled) {
    if (!NPC_Lua_GetEventFunc(LuaEvent::BattleEscapeEvent)) return rolled;
    if (!Script_Lua) {
        NPC_Lua_PrintNoScript(__LINE__);
        return rolled;
    }
    const int def = rolled ? 1 : 0;
    return NPC_Lua_CallEvent3(Script_Lua, LuaEvent::BattleEscapeEvent, &def, battle,
                              CHAR_getInt(k, CHAR_INDEX), def) != 0;
}

// Uses up the first judged escape item of the player's bag: 1 when there was one.
bool useEscapeItem(Chara* player) {
    const int slots = CHAR_usableItemSlots(player);
    for (int slot = CHAR_ITEMSLOT_BAG; slot < slots; ++slot) {
        const int item = CHAR_getItemIndex(__FILE__, __LINE__, player, slot);
        if (item == -1 || !ITEM_CHECKINDEX(__FILE__, __LINE__, item)) continue;
        if (ITEM_getInt(item, ITEMSET_LEAKLEVEL) == 0) continue;
        if (ITEM_getInt(item, ITEMSET_SPECIALEFFECT) != kEscapeItemEffect) continue;
        CHAR_sendSystemMessage(player, TRANSLATE_format(nullptr, 0, kMsgItemEscape, ITEM_getTrueName(item)));
        const int remain = ITEM_getInt(item, ITEMSET_REMAIN) - 1;
        if (remain < 1) {
            CHAR_unsetItem(__FILE__, __LINE__, player, slot);
            ITEM_deleteItem(item, __FILE__, __LINE__);
        } else {
            ITEM_setInt(item, ITEMSET_REMAIN, remain);
        }
        CHAR_sendItemDataOne(player, slot);
        return true;
    }
    return false;
}

// The first skill slot of the player holding the escape skill, -1 none.
int escapeSkillSlot(Chara* player) {
    const int slots = std::min(GameRules.maxskillnum, CHAR_MAXSKILLHAVE);
    for (int s = 0; s < slots; ++s)
        if (CHAR_getSkillId(__FILE__, __LINE__, player, s) == kEscapeSkillId) return s;
    return -1;
}

// The escape skill's own roll: result 2 on success, else 0.
int trySkillEscape(Chara* player) {
    const int slot = escapeSkillSlot(player);
    if (slot < 0) return kFailed;
    const int maxLevel =
        SKILL_getMaxLevelForJob(SKILL_getSkillIndex(kEscapeSkillId), CHAR_getInt(player, CHAR_MAINJOB));
    const int places = std::min(GameRules.maxtechlevel, CHAR_SKILLSLOTINTS - 6);
    int chance = 0;
    int lastLevel = 0;
    for (int p = places - 1; p >= 0; --p) {
        const int row = TECH_getTechIndex(CHAR_getTechId(__FILE__, __LINE__, player, slot, p));
        if (row < 0) continue;
        lastLevel = TECH_getInt(row, TECH_NECESSARYLV);
        if (lastLevel > maxLevel || TECH_getInt(row, TECH_SKILLID) != kEscapeSkillId) continue;
        const char* option = TECH_getOptionString(row);
        if (!option || !std::strstr(option, kSkillChanceKey)) continue;
        chance = NPC_Lua_NL_TechOptionCallBack(player, row, kSkillChanceKey,
                                               TECH_optionInt(option, kSkillChanceKey, 0));
        break;
    }
    if (CHAR_getWorkFlg(__FILE__, __LINE__, player, CHAR_WORKFLG_DEBUGMODE))
        BATTLE_writeSystemLine(TRANSLATE_format(nullptr, 0, kMsgSkillChance, lastLevel, chance));
    return UTIL_random(0, 99) < chance ? kBySkill : kFailed;
}

// The result a fighter gets away with, and how.
struct Outcome {
    int result;
    Way way;
};

Outcome decide(Chara* k, bool rolled) {
    if (isPlayer(k)) {
        if (useEscapeItem(k)) return {kEscaped, Way::Item};
        return {rolled ? kEscaped : trySkillEscape(k), Way::Roll};
    }
    if (isPet(k)) return {rolled && riderOf(k) ? kEscaped : kFailed, Way::Roll};
    return {rolled ? kEscaped : kFailed, Way::Roll};
}

void leave(int battle, int entryNo, Chara* k, int chance, Outcome outcome) {
    BattleRecord* rec = BATTLE_getRecord(battle);
    Chara* rider = riderOf(k);
    Chara* x = rider ? rider : k;
    const int side = CHAR_getInt(x, CHAR_BATTLESIDE);
    const int pos = BATTLE_getCharaEntryPos(battle, x);
    if (rec && isPlayer(x) && pos >= 0 && pos < 5 && (side == 0 || side == 1)) {
        Chara* partner = BATTLE_getEntryChara(&rec->side[side].entry[pos + 5]);
        if (validChara(partner)) BATTLE_ExitChara(partner, battle);
    }
    BATTLE_sendDebugLine(battle, kMsgEscaped, CHAR_getUseName(k), chance);
    if (rec && rec->type == BATTLE_TYPE_P_vs_P && CHAR_getInt(x, CHAR_HP) > 0 && rec->turn > 0) {
        BATTLE_duelEscapePenalty(battle, x);
        CHAR_sendDuelPoint(battle, side, pos);
    }
    if (isPlayer(x)) {
        if (outcome.way == Way::Roll) {
            BATTLE_addFame(battle, entryNo, entryNo, BATTLE_FAME_LEAVE);
            const int slot = escapeSkillSlot(x);
            if (slot >= 0) BATTLE_addSkillExpInBattle(battle, x, slot);
        }
        CHAR_DischargeParty(x, 0);
    }
    BATTLE_ExitChara(x, battle);
    x->data[CHAR_BATTLEFLG] |= CHAR_BATTLEFLG_ESCAPED;
    x->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_FINAL;
    BATTLE_movieAppendf("f%X|", static_cast<unsigned>(outcome.result));
}

// The fighter stays: the debug line with the chance and result 0.
void stay(int battle, Chara* k, int chance) {
    BATTLE_sendDebugLine(battle, kMsgEscapeFailed, CHAR_getUseName(k), chance);
    BATTLE_movieAppendf("f%X|", static_cast<unsigned>(kFailed));
}

}  // namespace

void BATTLE_Escape(int battle, int entryNo) {
    Chara* k = BATTLE_getEntryChara(battle, entryNo);
    if (!validChara(k)) {
        CONSOLE_yellow("%s:%d Escape:ERROR\n", __FILE__, __LINE__);
        return;
    }
    BATTLE_movieAppendf("ESC|e%X|", static_cast<unsigned>(entryNo));
    BattleRecord* rec = BATTLE_getRecord(battle);
    BattleEntry* own = ownEntry(rec, battle, k);
    if (own) ++own->data[BATTLE_ENTRY_ESCAPE];
    const int attempts = own ? own->data[BATTLE_ENTRY_ESCAPE] : 1;

    const int side = CHAR_getInt(k, CHAR_BATTLESIDE);
    const bool surprised = rec && (side == 0 || side == 1) && (rec->side[1 - side].flags & 1);
    if (surprised) {
        if (!isPet(k) || riderOf(k))
            leave(battle, entryNo, k, 0, {kEscaped, Way::Roll});
        else
            stay(battle, k, 0);
        return;
    }

    int chance = 0;
    bool rolled = true;
    if (rec && rec->type != BATTLE_TYPE_P_vs_P) {
        chance = escapeChance(*rec, k, attempts);
        rolled = scriptRoll(battle, k, UTIL_random(1, 99) < chance);
    }
    const Outcome outcome = decide(k, rolled);
    if (outcome.result != kFailed) {
        leave(battle, entryNo, k, chance, outcome);
        return;
    }
    stay(battle, k, chance);
}
