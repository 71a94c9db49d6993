// Capturing an enemy with a seal card: the checks and the rate of an attempt, the script events that
// adjust and overrule it, and the outcome that turns the enemy into the user's pet.

#include "battle/battle_capture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "battle/battle_entry.h"
#include "battle/battle_knockout.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_reward.h"
#include "battle/battle_services.h"
#include "battle/battle_text.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/enemy.h"
#include "char/pet.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_handlers.h"
#include "lua/lua_item_events.h"
#include "lua/npc_lua.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

namespace {

constexpr int kMsgNoArgument = 729;  // "道具设置error:option什么都没写"
constexpr int kMsgCannotSeal = 731;  // "(%s)处于无法捕获的状态"
constexpr int kMsgSealed = 1950;     // "(%s)被(%s)封印。"

constexpr int kSealCardEffect = 3;  // ITEMSET_SPECIALEFFECT of a seal card
constexpr int kAnyTribe = 10;       // a card argument that works on every tribe but the last below
constexpr int kUnsealableTribe = 9;
constexpr int kLevelMargin = 5;  // the most levels a target may stand above its captor
constexpr int kSealSkill = 69;   // the skill whose techniques add to the rate and that earns experience
constexpr const char* kRateKey = "AR:";
constexpr int kFameJobClass = 90;   // the job class whose captures count for fame
constexpr int kItemTokenKind = 6;   // the "ITM" token of a capture
constexpr int kRarities = 3;        // the rate tables hold one value per rarity 0-2
constexpr int kAlbumLast = 1024;    // the album slots hold this many bits
constexpr int kAlbumWordBits = 32;  // bits per album slot
constexpr int kCodeCaptured = 1;    // the code "SealEvent" gets after a successful roll
constexpr int kFailBase = -100;     // a failed roll hands the script kFailBase - rate

bool live(Chara* c) {
    return c && CHAR_CheckCharPointer(c);
}

int slot(const Chara* c, int field) {
    return c->data[field];
}

bool isKind(const Chara* c, int kind) {
    return slot(c, CHAR_WHICHTYPE) == kind;
}

// Neither the user's job class nor its job is one of the capture jobs.
bool outsideSealJobs(const Chara* user) {
    const std::set<int>& jobs = GameRules.sealjobs;
    return !jobs.count(slot(user, CHAR_JOBANCESTRY)) && !jobs.count(slot(user, CHAR_MAINJOB));
}

bool petsFull(Chara* user) {
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i)
        if (!CHAR_getPet(user, i)) return false;
    return true;
}

// Bit m - 1 of the album slots; every number outside the slots' 1,024 bits is lacking.
bool albumKnows(const Chara* user, int number) {
    if (number < 1 || number > kAlbumLast) return false;
    const int bit = number - 1;
    const auto word = static_cast<uint32_t>(slot(user, CHAR_ALBUM + bit / kAlbumWordBits));
    return ((word >> (bit % kAlbumWordBits)) & 1u) != 0;
}

// The card's tribe, as the decimal number its argument holds.
int cardTribe(const char* argument) {
    const long v = std::strtol(argument, nullptr, 10);
    return static_cast<int>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}

// 0 when the attempt may be rolled, else the first refusal in the order the checks are made.
int refusal(Chara* user, Chara* target, int itemSlot) {
    if (!isKind(target, CHAR_TYPEENEMY)) return BATTLE_SEAL_NOTENEMY;
    if (slot(target, CHAR_ENEMY_PETFLG) == 0) return BATTLE_SEAL_NOTPET;
    if (petsFull(user)) return BATTLE_SEAL_PETSFULL;
    if (int64_t{slot(target, CHAR_LV)} > int64_t{slot(user, CHAR_LV)} + kLevelMargin)
        return BATTLE_SEAL_LEVEL;
    if (slot(target, CHAR_BATTLEFLG) & CHAR_BATTLEFLG_NOCAPTURE) return BATTLE_SEAL_FORBIDDEN;
    const EnemyBaseRecord* base =
        ENEMY_getEnemyBase(ENEMY_getEnemyBaseIndexById(slot(target, CHAR_ENEMY_BASEID)));
    if (!base) return BATTLE_SEAL_NOTPET;
    if (!albumKnows(user, base->data[ENEMYBASE_ALBUMNO])) return BATTLE_SEAL_NOALBUM;
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, user, itemSlot);
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, item)) return BATTLE_SEAL_NOITEM;
    if (ITEM_getInt(item, ITEMSET_SPECIALEFFECT) != kSealCardEffect) return BATTLE_SEAL_NOTCARD;
    const char* argument = ITEM_getChar(item, ITEMSET_ARGUMENT);
    if (!argument || !*argument) {
        CONSOLE_yellow("%s:%d %s\n", __FILE__, __LINE__, TRANSLATE_getText(kMsgNoArgument));
        return BATTLE_SEAL_NOARGUMENT;
    }
    const int tribe = cardTribe(argument);
    if (tribe != kAnyTribe && tribe != slot(target, CHAR_TRIBE)) return BATTLE_SEAL_WRONGTRIBE;
    if (slot(target, CHAR_TRIBE) == kUnsealableTribe) return BATTLE_SEAL_TRIBE9;
    return 0;
}

// The first of the user's skill slots that holds the capture skill, -1 for none.
int sealSkillSlot(Chara* user) {
    const int slots = std::clamp(GameRules.maxskillnum, 0, CHAR_MAXSKILLHAVE);
    for (int s = 0; s < slots; ++s)
        if (CHAR_getSkillId(__FILE__, __LINE__, user, s) == kSealSkill) return s;
    return -1;
}

// The level a player may use techniques at: its level, held at its level cap.
int techLevelOf(const Chara* user) {
    const int level = slot(user, CHAR_LV);
    if (isKind(user, CHAR_TYPEPLAYER) && slot(user, CHAR_LEVELCAP) < level) return slot(user, CHAR_LEVELCAP);
    return level;
}

// The rate bonus of the last usable technique of the capture skill that names one, 0 for none.
int skillBonus(Chara* user) {
    const int s = sealSkillSlot(user);
    if (s < 0) return 0;
    const int maxLevel = SKILL_getMaxLevelForJob(SKILL_getSkillIndex(kSealSkill), slot(user, CHAR_MAINJOB));
    const int places = std::clamp(GameRules.maxtechlevel, 0, CHAR_SKILLSLOTINTS - 6);
    const int64_t level = techLevelOf(user);
    for (int p = places - 1; p >= 0; --p) {
        const int id = CHAR_getTechId(__FILE__, __LINE__, user, s, p);
        const int row = id >= 0 ? TECH_getTechIndex(id) : -1;
        if (row < 0 || TECH_getInt(row, TECH_SKILLID) != kSealSkill) continue;
        const int techLevel = TECH_getInt(row, TECH_NECESSARYLV);
        if (techLevel > maxLevel) continue;
        const char* option = TECH_getOptionString(row);
        if (!option || !std::strstr(option, kRateKey)) continue;
        if (level < 10 * int64_t{techLevel} - 10) continue;
        return NPC_Lua_NL_TechOptionCallBack(user, row, kRateKey, TECH_getOptionInt(row, kRateKey, 0));
    }
    return 0;
}

// A float rate as the integer the roll compares with: rounded half up when positive, cut toward zero
// and held inside the integer range.
int rateToInt(float rate) {
    if (std::isnan(rate)) return 0;
    double r = rate;
    if (r > 0) r += 0.5;
    r = std::trunc(r);
    return static_cast<int>(std::clamp(r, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

// The computed capture rate before the script sees it. A rarity outside the tables reads as the nearest
// one; a divisor of 0 gives rate 0.
int computedRate(Chara* user, Chara* target, int item) {
    const int base = UTIL_random(ITEM_getInt(item, ITEMSET_SPECIALEFFECTVALUE),
                                 ITEM_getInt(item, ITEMSET_SPECIALEFFECTVALUE2));
    const int bonus = skillBonus(user);
    const int rarity = std::clamp(slot(target, CHAR_ENEMY_RARE), 0, kRarities - 1);
    const int64_t levelDivisor = int64_t{GameRules.sealrarerate[rarity]} + slot(target, CHAR_LV);
    const int maxHp = slot(target, CHAR_MAXHP);
    const bool jobDivides = outsideSealJobs(user);
    const int jobDivisor = GameRules.sealjobrate[rarity];
    if (levelDivisor == 0 || maxHp == 0 || (jobDivides && jobDivisor == 0)) return 0;

    float rate = static_cast<float>(base) /
                 static_cast<float>(std::max(slot(target, CHAR_ENEMY_MODCAPTUREDEFAULT), 1));
    rate *= static_cast<float>(int64_t{bonus} + 2 * int64_t{slot(user, CHAR_CURRENTLUCK)});
    rate /= static_cast<float>(levelDivisor);
    rate *= 1.0f - static_cast<float>(slot(target, CHAR_HP)) / static_cast<float>(maxHp);
    if (jobDivides) rate /= static_cast<float>(jobDivisor);
    return rateToInt(rate);
}

int clampInt(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Whether the attempt captures, from its code: a refusal (negative), a successful roll (1) or a failed
// one (-100 - rate). With a "SealEvent" handler the script decides; a target that is no enemy never
// becomes a pet, whatever it answers.
bool decide(Chara* user, Chara* target, int code, bool refused) {
    if (!NPC_Lua_GetEventFunc(LuaEvent::SealEvent)) return !refused && code > 0;
    if (!Script_Lua) {
        NPC_Lua_PrintNoScript(__LINE__);
        return false;
    }
    if (!live(user) || !live(target)) return false;
    const int userIndex = slot(user, CHAR_INDEX);
    const int targetIndex = slot(target, CHAR_INDEX);
    if (userIndex < 0 || targetIndex < 0) return false;
    const int answer =
        NPC_Lua_CallEvent3(Script_Lua, LuaEvent::SealEvent, &code, userIndex, targetIndex, code);
    if (code == BATTLE_SEAL_NOTENEMY || !isKind(target, CHAR_TYPEENEMY)) return false;
    return answer > 0;
}

// Takes a pet made for a capture that could not be carried out back out of its owner's slot.
void undoPet(Chara* user, Chara* pet) {
    const int petSlot = CHAR_getPetSlot(pet);
    if (petSlot >= 0) CHAR_removePet(user, petSlot);
    CHAR_freeChara(pet);
    if (petSlot >= 0) CHAR_sendIsSy(user, petSlot, -1);
}

// Makes the pet and takes the target out of the battle: true when both happened, else nothing did.
bool capture(Chara* user, Chara* target, int battle, int userEntry, int targetEntry) {
    char targetName[CHAR_STRING_LEN];
    std::snprintf(targetName, sizeof targetName, "%s", CHAR_getChar(target, CHAR_NAME));
    Chara* pet = PET_createPetFromEnemy(user, target);
    if (!pet) {
        if (SetupConfig.battledebugmsg)
            BATTLE_sendDebugMsg(battle,
                                TRANSLATE_format(nullptr, 0, kMsgCannotSeal, CHAR_getChar(user, CHAR_NAME)));
        return false;
    }
    // Fame reads both fighters from their entries, so it comes before the target leaves.
    if (isKind(user, CHAR_TYPEPLAYER) && slot(user, CHAR_JOBANCESTRY) == kFameJobClass)
        BATTLE_addFame(battle, userEntry, targetEntry, BATTLE_FAME_CAPTURE);
    // The enemy's record goes back to its list with the exit; a target still standing in its entry
    // afterwards would be a second copy of the new pet.
    if (BATTLE_ExitChara(target, battle) != 0 || BATTLE_getEntryChara(battle, targetEntry) == target) {
        undoPet(user, pet);
        return false;
    }
    pet->data[CHAR_PET_GETLV] = pet->data[CHAR_LV];
    if (SetupConfig.battledebugmsg)
        BATTLE_sendDebugMsg(
            battle, TRANSLATE_format(nullptr, 0, kMsgSealed, targetName, CHAR_getChar(user, CHAR_NAME)));
    PET_logAction(user, pet, "Get");
    user->data[CHAR_GETPETCOUNT] = clampInt(int64_t{slot(user, CHAR_GETPETCOUNT)} + 1);
    user->data[CHAR_CAPTURECOUNT] = clampInt(int64_t{slot(user, CHAR_CAPTURECOUNT)} + 1);
    CHAR_updateParameters(pet);
    pet->data[CHAR_PET_VARIABLELOYALTY] = 0;
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i) {
        CHAR_sendIsSy(user, i, -1);
        CHAR_sendPetSkills(user, i);
    }
    return true;
}

}  // namespace

void BATTLE_sealResult(Chara* user, Chara* target, int itemSlot, int captured) {
    if (!live(user) || !live(target)) return;
    const int battle = slot(user, CHAR_BATTLEINDEX);
    const int userEntry = BATTLE_getCharaEntryNo(battle, user);
    const int targetEntry = BATTLE_getCharaEntryNo(battle, target);
    // Only an enemy of the user's own running battle can leave it as a pet: the exit refuses a battle
    // no longer in use, and the owner would be shown a pet that is taken back at once.
    const bool capturable = isKind(target, CHAR_TYPEENEMY) && userEntry >= 0 && targetEntry >= 0 &&
                            BATTLE_getRecord(battle) != nullptr;
    const int outcome =
        captured == 1 && capturable && capture(user, target, battle, userEntry, targetEntry) ? 1 : 0;

    BATTLE_movieAppendf("ITM|e%X|a%X|d%X|%X|", static_cast<unsigned>(kItemTokenKind),
                        static_cast<unsigned>(userEntry), static_cast<unsigned>(targetEntry),
                        static_cast<unsigned>(outcome));
    if (const int s = sealSkillSlot(user); s >= 0) BATTLE_addSkillExpInBattle(battle, user, s);
    if (ITEM_CHECKINDEX(__FILE__, __LINE__, CHAR_getItemIndex(__FILE__, __LINE__, user, itemSlot)))
        BATTLE_deleteUsedItem(user, itemSlot);
}

void ITEM_useSeal(Chara* user, Chara* target, int itemSlot, int) {
    if (!live(user) || slot(user, CHAR_BATTLEMODE) < BATTLE_CHARMODE_C_WAIT) return;
    if (!live(target)) return;
    const int code = refusal(user, target, itemSlot);
    bool captured = false;
    if (code < 0) {
        captured = decide(user, target, code, true);
    } else {
        const int item = CHAR_getItemIndex(__FILE__, __LINE__, user, itemSlot);
        int rate = computedRate(user, target, item);
        rate =
            NPC_Lua_CallEvent4(Script_Lua, LuaEvent::BattleSealRateEvent, &rate, slot(user, CHAR_BATTLEINDEX),
                               slot(user, CHAR_INDEX), slot(target, CHAR_INDEX), rate);
        if (slot(target, CHAR_LV) == 1 && outsideSealJobs(user))
            rate = std::min(rate, GameRules.sealmaxnormaljobrate);
        const bool rolled = rate > UTIL_random(0, 99);
        const int rollCode = rolled ? kCodeCaptured : clampInt(int64_t{kFailBase} - rate);
        captured = decide(user, target, rollCode, false);
    }
    BATTLE_sealResult(user, target, itemSlot, captured ? 1 : 0);
}
