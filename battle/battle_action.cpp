// The action dispatch of one fighter's turn: the action values, the RandomShot weapon rule and the
// switch on the command kind, with the small actions the dispatch carries out itself.

#include "battle/battle_action.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <set>

#include "battle/battle_attack.h"
#include "battle/battle_attack_loop.h"
#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_knockout.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_target.h"
#include "battle/battle_techfp.h"
#include "battle/battle_text.h"
#include "battle/battle_turn.h"
#include "battle/battle_turn_values.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_recalc.h"
#include "char/char_services.h"
#include "core/log.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/strhash.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_handlers.h"
#include "item/item_use.h"
#include "lua/lua_battle_events.h"
#include "lua/lua_item_events.h"
#include "lua/lua_services.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

// Carries out the command a fighter has chosen for its turn. BATTLE_doAction settles the weapon
// class and the RandomShot rule, finds the command kind in the constant table kActionRows and
// passes the row to runRow, which wraps the checks, option reading and FP payment around the row's
// routine. The action globals hold the state of one action at a time, and the script callbacks
// find their fighter through them, because a Lua C function receives only the Lua state. A script
// skill has to write its header before its hits. BATTLE_checkPosition stands apart from the
// dispatch and tells whether a fighter can reach a target from its row.
int BATTLE_actionWeaponClass = -1;
// Goes into the SKL header token of the assassin action, and is the default motion of a script
// skill's header when the script passes none.
int BATTLE_actionWeaponMotion = 1;
// BATTLE_doAction puts this back to 1 before the row lookup, so a rate left by one action does not
// carry over into the routine of the next.
float BATTLE_actionDamageRate = 1.0f;
// 1 from the start of a script skill until its header token is written, 0 afterwards. The header
// callback requires a nonzero value and the hit callback requires 0, which keeps the tokens in
// order.
int BATTLE_luaSkillPending = 0;
// Battle and entry of the running script skill. doLuaSkill sets both before it fires the event,
// and the header callback looks its character up through them.
int BATTLE_luaSkillBattle = -1;
int BATTLE_luaSkillEntry = -1;

namespace {

using battle_fighter::endCopyLink;

constexpr int kMsgGuarding = 633;        // "%s(%d)正在防御。"
constexpr int kMsgNothingHappens = 523;  // "什么事也没发生。"
constexpr int kMsgUnjudged = 524;        // "无法使用未经鉴定之道具。"
constexpr int kMsgArgCount = 2300;       // "参数数量错误"
constexpr int kMsgArgError = 3800;       // "参数错误"
constexpr int kAssassinFlags = 0x80020;
constexpr int kBagPageSize = 20;

// The pets whose RandomShot without a bow stays a normal attack while the switch is off.
struct PetRandomShotSet {
    // Nonzero lets listed pets fire RandomShot without weapon class 4 too. The list is consulted
    // only while this is 0.
    int on = 0;
    // Pet IDs as stored in CHAR_PET_ID. Being a set, it takes the same ID twice without effect.
    std::set<int> ids;
};
PetRandomShotSet PetRandomShot;

bool validBattle(int battle) {
    return BATTLE_checkIndex(battle);
}

// The battle is in the table and the actor's entry holds a valid character.
bool validActorEntry(int battle, int actorEntry) {
    return validBattle(battle) && CHAR_CheckCharPointer(BATTLE_getEntryChara(battle, actorEntry));
}

// FP equal to the cost is enough: a technique costing 30 passes with exactly 30 left. This only
// compares; the payment is a separate step in runRow or in the routine.
bool enoughFp(Chara* actor) {
    return CHAR_getInt(actor, CHAR_FP) >= TECH_getFpConsume(actor);
}

// The technique's option number right after `key`, scaled by TechOptionEvent; `found` tells whether
// the key is there (an option text without the key leaves `value`).
int optionValue(Chara* actor, int techRow, const char* key, int value, bool* found) {
    const char* option = TECH_getOptionString(techRow);
    const char* at = option ? std::strstr(option, key) : nullptr;
    int number = value;
    // The number must follow the key directly, apart from white space, which %d skips. With key
    // "AN:" the text "AN:3" gives 3, while a key with no readable number behind it counts as not
    // found and falls back to the passed value.
    if (at && std::sscanf(at + std::strlen(key), "%d", &number) == 1) {
        if (found) *found = true;
    } else {
        number = value;
        if (found) *found = false;
    }
    // The script event runs on the fallback value as well, so a script can change the result even
    // when the key is missing. `found` still reports only what the option text held.
    return NPC_Lua_NL_TechOptionCallBack(actor, techRow, key, number);
}

// The technique row of the actor's current technique, -1 without one.
int currentTechRow(Chara* actor) {
    return TECH_getTechIndex(CHAR_getInt(actor, CHAR_BATTLECOM3));
}

// ---- RandomShot ------------------------------------------------------------------------------------

void toNormalAttack(Chara* actor) {
    // The technique ID is cleared together with the command. Otherwise later steps that read
    // BATTLECOM3, such as the rate options in BATTLE_doAction, would still work with the
    // RandomShot technique.
    CHAR_setInt(actor, CHAR_BATTLECOM1, BATTLE_COM_ATTACK);
    CHAR_setInt(actor, CHAR_BATTLECOM3, -1);
}

void applyRandomShotRule(Chara* actor) {
    // Needs BATTLE_actionWeaponClass to be set for this actor already, and has to run before the
    // command kind is read, since it may replace that kind. With class 4 in hand RandomShot goes
    // ahead unchanged.
    if (CHAR_getInt(actor, CHAR_BATTLECOM1) != BATTLE_COM_RANDOMSHOT || BATTLE_actionWeaponClass == 4) return;
    const int kind = CHAR_getInt(actor, CHAR_WHICHTYPE);
    // A player without class 4 always drops to a normal attack. A pet does so only if the switch
    // is 0 and its ID is listed, so an empty list restricts no pet.
    if (kind == CHAR_TYPEPLAYER) {
        toNormalAttack(actor);
    } else if (kind == CHAR_TYPEPET && !PetRandomShot.on && !PetRandomShot.ids.empty() &&
               PetRandomShot.ids.count(CHAR_getInt(actor, CHAR_PET_ID))) {
        toNormalAttack(actor);
    } else {
        // Unlisted pets, pets under an active switch and the remaining character types keep
        // RandomShot, and the action then runs as if they carried weapon class 4.
        BATTLE_actionWeaponClass = 4;
    }
}

// ---- small actions ------------------------------------------------------------------------------

void doGuard(int battle, int actorEntry) {
    Chara* chara = BATTLE_getEntryChara(battle, actorEntry);
    // A missing character or a disabled debug setting skips only the message. The guard token
    // below is written in either case.
    if (chara && SetupConfig.battledebugmsg) {
        char text[512];
        TRANSLATE_format(text, sizeof text, kMsgGuarding, CHAR_getChar(chara, CHAR_NAME), actorEntry);
        BATTLE_sendDebugMsg(battle, text);
    }
    BATTLE_writeGuardToken(actorEntry);
}

void doItem(int battle, Chara* actor, int actorEntry) {
    if (!validBattle(battle)) return;
    // The user is the character in the actor's entry and may differ from `actor`. The target
    // number is read from `actor`, while the bag slot, the page and the messages belong to the
    // user.
    Chara* user = BATTLE_getEntryChara(battle, actorEntry);
    if (!CHAR_CheckCharPointer(user)) return;
    const int comTarget = CHAR_getInt(actor, CHAR_BATTLECOM2);
    // Numbers from 20 up are not single fighters here, so the item falls back to the actor's own
    // entry. Target 7 picks entry 7, and target 41 picks the user's entry.
    Chara* target = BATTLE_getEntryChara(battle, comTarget < 20 ? comTarget : actorEntry);
    if (!CHAR_CheckCharPointer(target)) return;

    int slot = CHAR_getInt(user, CHAR_BATTLECOM3);
    // The command stores a slot within the shown page, which is turned into a bag-wide slot: slot
    // 3 on page 2 becomes 3 + 20 * 2 = 43. A negative slot is passed on without the page offset.
    if (slot >= 0) slot += kBagPageSize * CHAR_getInt(user, CHAR_SHOWNBAGPAGE);
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, user, slot);
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, item)) return;
    // A leak level of 0 marks an item that has not been judged. It is refused with a message
    // before any script or handler sees it.
    if (ITEM_getInt(item, ITEMSET_LEAKLEVEL) == 0) {
        CHAR_sendSystemMessage(user, TRANSLATE_getText(kMsgUnjudged));
        return;
    }
    const int targetIndex = CHAR_getInt(target, CHAR_INDEX);
    // The event can veto the use. A negative result ends the action without a message, a log entry
    // or a call to the handler, and without a registered event the check is skipped.
    if (NPC_Lua_GetEventFunc(LuaEvent::ItemUseEvent) &&
        NPC_Lua_NL_ItemUseCallBack(user, targetIndex, item) < 0)
        return;
    char function[HASH_ITEM_LUA_NAME_SIZE];
    // A use function stored as a script name takes precedence over a native handler. This path
    // returns at once, so the log call below covers native handlers only.
    if (ITEM_getItemStringFunction(item, ITEMSET_USEFUNC, function)) {
        NPC_Lua_NL_ItemStringUseCallBack(function, user, targetIndex, item);
        return;
    }
    auto* use = reinterpret_cast<ItemUseHandler*>(ITEM_getFunctionPointer(item, ITEMSET_USEFUNC));
    if (!use) {
        CHAR_sendSystemMessage(user, TRANSLATE_getText(kMsgNothingHappens));
        return;
    }
    // Logged before the handler runs, so the entry shows the item ID and the position as they were
    // at the moment of use, whatever the handler changes.
    LOG_item(CHAR_getChar(user, CHAR_CDKEY), CHAR_getChar(user, CHAR_NAME), ITEM_getInt(item, ITEMSET_ID),
             "ItemUse", CHAR_getInt(user, CHAR_MAPID), CHAR_getInt(user, CHAR_FLOOR),
             CHAR_getInt(user, CHAR_X), CHAR_getInt(user, CHAR_Y));
    // The handler receives the bag-wide slot, with the page already added, not the slot stored in
    // the command.
    use(user, target, slot, -1);
}

void doAssassin(int battle, Chara* actor, int actorEntry) {
    Chara* self = BATTLE_getEntryChara(battle, actorEntry);
    const int comTarget = CHAR_getInt(actor, CHAR_BATTLECOM2);
    Chara* target = BATTLE_getEntryChara(battle, comTarget);
    // Both fighters must be valid and the target must be another entry. Leaving here writes
    // nothing to the movie, so no header is left without its end.
    if (!CHAR_CheckCharPointer(self) || !CHAR_CheckCharPointer(target) || comTarget == actorEntry) return;

    // The header comes before every state change, so that whatever the defeat handling adds to the
    // movie falls inside this action. Its f field is a constant 0 and the dispatch row takes no
    // FP.
    BATTLE_movieAppendf("SKL|s%X|f%X|i49|l1E|pFFFFFFFF|%X|a%X|", CHAR_getInt(actor, CHAR_BATTLECOM3), 0,
                        BATTLE_actionWeaponMotion, actorEntry);
    CHAR_setInt(target, CHAR_HP, 0);
    // A ridden pet falls together with its rider: the rider's HP goes to 0 as well, and the pet's
    // ride HP is cleared. A pet without a valid rider loses only its own HP.
    if (CHAR_getInt(target, CHAR_WHICHTYPE) == CHAR_TYPEPET) {
        Chara* rider = CHAR_getPtr<Chara>(target, CHAR_PET_RIDER_PTR);
        if (rider && CHAR_CheckCharPointer(rider)) {
            CHAR_setInt(rider, CHAR_HP, 0);
            CHAR_setInt(target, CHAR_PET_RIDEHP, 0);
        }
    }
    // A list of attacker entry numbers ended by -1, here holding the actor alone. The first
    // element is reused as the attacker for the fame award.
    const int attackers[2] = {BATTLE_getCharaEntryNo(battle, actor), -1};
    BATTLE_handleDefeat(battle, actor, target, attackers);
    BATTLE_addFame(battle, attackers[0], BATTLE_getCharaEntryNo(battle, target), BATTLE_FAME_HITENEMY);
    // The died flag and, for a player, the cleared rebirth state and copy link are in place before
    // BATTLE_onCharaDefeated runs, so that call sees the target in its final state.
    CHAR_onFlg(__FILE__, __LINE__, target, CHAR_FLG_DIED);
    if (CHAR_getInt(target, CHAR_WHICHTYPE) == CHAR_TYPEPLAYER) {
        CHAR_setInt(target, CHAR_REBIRTHFLAG, 0);
        CHAR_setInt(target, CHAR_REBIRTHVIEW, 0);
        endCopyLink(target);
        CHAR_getWeaponClass(target);
    }
    BATTLE_onCharaDefeated(battle, actor, target);
    // The hit token follows the defeat handling, and BATTLE_writeEndList then closes the action
    // opened by the SKL header above.
    BATTLE_movieAppendf("d%X|f%X|A|", comTarget, kAssassinFlags);
    BATTLE_writeEndList();
}

// Every entry of the actor's side that holds the actor (a player riding a pet counts as the pet).
template <typename Fn>
void forEachOwnEntry(int battle, Chara* actor, Fn fn) {
    BattleRecord* record = BATTLE_getRecord(battle);
    const int side = CHAR_getInt(actor, CHAR_BATTLESIDE);
    // Without a record, or with a battle side other than 0 or 1, the callback is not called at
    // all. This also guards the index into the side array below.
    if (!record || side < 0 || side > 1) return;
    for (int i = 0; i < BATTLE_ENTRY_MAX; ++i) {
        // Taken by reference, so what the callback writes to the entry stays in the battle record.
        BattleEntry& e = record->side[side].entry[i];
        Chara* c = BATTLE_getEntryChara(&e);
        if (c && CHAR_CheckCharPointer(c) && CHAR_getInt(c, CHAR_WHICHTYPE) == CHAR_TYPEPLAYER) {
            // A mounted player's entry is compared by the ridden pet, so it matches when the pet
            // is the actor. A ride slot below 0, or a pet that is not valid, leaves the player
            // itself to be compared.
            const int ride = CHAR_getInt(c, CHAR_RIDEPET);
            Chara* pet = ride >= 0 ? CHAR_getPet(c, ride) : nullptr;
            if (pet && CHAR_CheckCharPointer(pet)) c = pet;
        }
        if (c == actor) fn(e);
    }
}

void doFirstAttackWait(int battle, Chara* actor) {
    // Sets the number of turns that doWait later counts down. WT:2 stores 2, and two wait commands
    // bring it to 0. Without the option the value handed to the scaling is 1.
    const int turns = BATTLE_getTechOptionScaled(actor, "WT:", 1);
    forEachOwnEntry(battle, actor, [&](BattleEntry& e) { e.data[BATTLE_ENTRY_WAITTURN] = turns; });
    // A value of -1 in BATTLECOM4 is left alone; any other value there is replaced by the wait
    // command.
    if (CHAR_getInt(actor, CHAR_BATTLECOM4) != -1) CHAR_setInt(actor, CHAR_BATTLECOM4, BATTLE_COM_WAIT);
}

void doWait(int battle, Chara* actor) {
    forEachOwnEntry(battle, actor, [](BattleEntry& e) {
        // Stops at 0, so extra wait commands do not push the counter below zero.
        if (e.data[BATTLE_ENTRY_WAITTURN] > 0) --e.data[BATTLE_ENTRY_WAITTURN];
    });
}

void doSideTech(int battle, Chara* actor, int actorEntry) {
    // Each check down to the option text returns before anything is written, so a refused
    // technique leaves no movie token, no change to the side and no FP taken.
    if (!validBattle(battle)) return;
    Chara* self = BATTLE_getEntryChara(battle, actorEntry);
    // The FP that must suffice is the one of the character in the actor's entry.
    if (!CHAR_CheckCharPointer(self) || !enoughFp(self)) return;
    BattleRecord* record = BATTLE_getRecord(battle);
    if (!record) return;
    const int techRow = currentTechRow(actor);
    const char* option = TECH_getOptionString(techRow);
    if (techRow < 0 || !option || !*option) return;
    int count = optionValue(actor, techRow, "AN:", 1, nullptr);
    bool hasMax = false;
    const int most = optionValue(actor, techRow, "AM:", 1, &hasMax);
    // With AM present the count is drawn between AN and AM. Without it AN alone decides, and AM's
    // default of 1 is ignored.
    if (hasMax) count = UTIL_random(count, most);
    // A count of 0 becomes -1, so the turns stored below come out as 0 and not 1.
    if (count == 0) count = -1;
    const int techId = CHAR_getInt(actor, CHAR_BATTLECOM3);
    const int comTarget = CHAR_getInt(actor, CHAR_BATTLECOM2);
    // The last field names the side: 0 for target code 40 and 1 for any other target, matching the
    // side chosen below.
    BATTLE_movieAppendf("SKL|s%X|f%X|i49|l1E|pFFFFFFFF|%X|a%X|%X|", techId, TECH_getFpConsume(actor), 0,
                        actorEntry, comTarget != 40 ? 1 : 0);
    BattleSide& side = record->side[comTarget == 40 ? 0 : 1];
    side.sideTechId = techId;
    // Stored one higher than the count: AN:3 gives 4, and a count of 0 gives -1 + 1 = 0. A
    // technique already set on that side is overwritten.
    side.sideTechTurns = count + 1;
    // FP is paid here because the row leaves payment to the routine. Doing it last keeps the
    // refusals above free of charge.
    BATTLE_consumeTechFp(battle, actor);
}

void doLuaSkill(int battle, int actorEntry) {
    // All three globals must be set before the event fires, since the two callbacks check and read
    // them while the script is running.
    BATTLE_luaSkillPending = 1;
    BATTLE_luaSkillBattle = battle;
    BATTLE_luaSkillEntry = actorEntry;
    Chara* chara = BATTLE_getEntryChara(battle, actorEntry);
    if (CHAR_CheckCharPointer(chara))
        NPC_Lua_FireBattleLuaSkillEvent(battle, CHAR_getInt(chara, CHAR_INDEX), BATTLE_luaSkillHeader,
                                        BATTLE_luaSkillHit);
    // Still 1 means that no header was written, either because the script did not write one or
    // because the character was not valid. With no action opened, no end list is written either.
    if (BATTLE_luaSkillPending == 1) return;
    BATTLE_writeEndList();
}

// Power of the magic kinds 46, 47 and 60 from the technique's options; false without option text.
bool magicPower(Chara* actor, int kind, int comTarget, int* power) {
    const int techRow = currentTechRow(actor);
    const char* option = TECH_getOptionString(techRow);
    if (techRow < 0 || !option || !*option) return false;
    bool has2 = false;
    // The cast turns a negative target into a huge number, so one comparison accepts exactly 0 to
    // 20. Any other target of this kind takes the AR branch at the bottom.
    if (kind == BATTLE_COM_DORAIN && static_cast<unsigned>(comTarget) <= 20u) {
        // Here the power is a draw between D1 and D2, and it stays 0 when the option text has no
        // D2, whatever D1 says.
        const int d1 = optionValue(actor, techRow, "D1:", 1, nullptr);
        const int d2 = optionValue(actor, techRow, "D2:", 1, &has2);
        *power = has2 ? UTIL_random(d1, d2) : 0;
    } else if (kind == BATTLE_COM_CONSENTRATION) {
        *power = optionValue(actor, techRow, "D1:", 0, nullptr);
        const int d2 = optionValue(actor, techRow, "D2:", 0, &has2);
        if (has2) *power = UTIL_random(*power, d2);
    } else {
        *power = optionValue(actor, techRow, "AR:", 0, nullptr);
    }
    return true;
}

}  // namespace

// What one dispatched action hands its row's option reader and routine.
struct BattleActionCall {
    // Holds references to the caller's context and to a table row, so it lives only for the one
    // BATTLE_doAction call that builds it.
    BattleActionContext& ctx;
    int kind;
    int repeat;     // the command's repeat count for the loops
    int comTarget;  // slot 426 of the actor
    const BattleActionRow& row;
    // The meaning depends on the row, as each reader fills only what its own routine uses. They
    // stay 0 for rows without a reader.
    int power = 0, rate = 0, bonus = 0;  // what the row's option reader found
};

namespace {

// ---- option readers of the rows (false: the action does nothing) -----------------------------------

bool healOptions(BattleActionCall& c) {
    // This reader accepts a technique without option text and goes on with 0 for both values,
    // unlike the magic readers, which stop the action.
    c.power = BATTLE_getTechOptionScaled(c.ctx.actor, "AR:", 0);
    c.rate = BATTLE_getTechOptionScaled(c.ctx.actor, "AF:", 0);
    return true;
}

bool magicOptions(BattleActionCall& c) {
    return magicPower(c.ctx.actor, c.kind, c.comTarget, &c.power);
}

bool reviveOptions(BattleActionCall& c) {
    // The fallback of -1 lets the routine tell a missing AR from an AR of 0.
    c.power = BATTLE_getTechOptionScaled(c.ctx.actor, "AR:", -1);
    const int techRow = currentTechRow(c.ctx.actor);
    c.rate = techRow >= 0 ? TECH_getOptionInt(techRow, "MD:", 0) : 0;  // the revival way is not scaled
    c.bonus = BATTLE_getTechOptionScaled(c.ctx.actor, "AF:", 0);
    return true;
}

bool concentrationOptions(BattleActionCall& c) {
    // The power reader fails without option text, and its result is passed on so that runRow stops
    // before the FP check or payment.
    if (!magicPower(c.ctx.actor, c.kind, c.comTarget, &c.power)) return false;
    c.rate = BATTLE_getTechOptionScaled(c.ctx.actor, "AF:", 0);
    return true;
}

// ---- the routines of the rows -----------------------------------------------------------------------

// The actor's entry number as the spells look it up; negative: the spell does nothing.
int ownEntryNo(const BattleActionCall& c) {
    return BATTLE_getCharaEntryNo(c.ctx.battle, c.ctx.actor);
}
// The opposing side's and the own side's whole-side target codes.
int opposingSide(int entry) {
    // Entries 0 to 9 form side 0, whose whole-side code is 40; side 1 has code 41. A caster in
    // entry 3 aims at 41, one in entry 12 at 40.
    return entry < 10 ? 41 : 40;
}
int ownSide(int entry) {
    // The mirror of opposingSide: entry 3 gives 40 and entry 12 gives 41.
    return entry < 10 ? 40 : 41;
}

void runGuard(BattleActionCall& c) {
    doGuard(c.ctx.battle, c.ctx.actorEntry);
}
void runPosition(BattleActionCall& c) {
    BATTLE_changePosition(c.ctx.actionList, c.ctx.battle, c.ctx.actorEntry, c.ctx.actionCount, 0);
}
void runItem(BattleActionCall& c) {
    doItem(c.ctx.battle, c.ctx.actor, c.ctx.actorEntry);
}
void runClear(BattleActionCall& c) {
    if (validBattle(c.ctx.battle)) BATTLE_writeClearToken(c.ctx.battle, c.ctx.actorEntry);
}
void runAttackLoop(BattleActionCall& c) {
    BATTLE_runAttackLoop(c.ctx);
}
void runTechAttackLoop(BattleActionCall& c) {
    // The last argument is the only difference from the variant below, which passes 0 and is used
    // by the BLASTWAVE row alone.
    BATTLE_runTechAttackLoop(c.ctx, c.repeat, 1);
}
void runTechAttackLoopNoRowCheck(BattleActionCall& c) {
    BATTLE_runTechAttackLoop(c.ctx, c.repeat, 0);
}
void runFirstAttack(BattleActionCall& c) {
    // The waiting turns are set before the loop, so they are stored whatever the attack itself
    // leads to.
    doFirstAttackWait(c.ctx.battle, c.ctx.actor);
    BATTLE_runTechAttackLoop(c.ctx, c.repeat, 1);
}
void runRepetitionLoop(BattleActionCall& c) {
    // Takes the hit function from the row, so a row that uses this routine has to name one in its
    // last column.
    BATTLE_runRepetitionLoop(c.ctx, c.repeat, c.row.hit);
}
void runDoubleAttackLoop(BattleActionCall& c) {
    BATTLE_runDoubleAttackLoop(c.ctx, c.repeat);
}
void runAssassin(BattleActionCall& c) {
    doAssassin(c.ctx.battle, c.ctx.actor, c.ctx.actorEntry);
}
void runWait(BattleActionCall& c) {
    doWait(c.ctx.battle, c.ctx.actor);
}
void runSideTech(BattleActionCall& c) {
    doSideTech(c.ctx.battle, c.ctx.actor, c.ctx.actorEntry);
}
void runLuaSkill(BattleActionCall& c) {
    doLuaSkill(c.ctx.battle, c.ctx.actorEntry);
}

// Routines of the form (battle, actor entry).
template <void (*Routine)(int, int)>
void runOnEntry(BattleActionCall& c) {
    // The battle function is a template argument, so each use becomes a plain function with the
    // signature the table needs, and no wrapper has to be written by hand.
    Routine(c.ctx.battle, c.ctx.actorEntry);
}
// The area spells: the caster's entry and a whole side.
template <void (*Routine)(int, int, int), int (*Side)(int)>
void runOnSide(BattleActionCall& c) {
    // The target the player chose is ignored: the side follows from the caster's own entry through
    // the Side function.
    Routine(c.ctx.battle, c.ctx.actorEntry, Side(c.ctx.actorEntry));
}
void runDeath(BattleActionCall& c) {
    BATTLE_Death(c.ctx.battle, c.ctx.actorEntry, c.comTarget);
}
void runReverseType(BattleActionCall& c) {
    BATTLE_ReverseType(c.ctx.battle, c.ctx.actorEntry, c.comTarget);
}
void runHealMagic(BattleActionCall& c) {
    const int self = ownEntryNo(c);
    // The lookup by character can fail even though the entry was checked. A negative number skips
    // the spell, but FP taken before the routine is already gone by then.
    if (self >= 0) BATTLE_HealMagic(c.ctx.battle, self, c.comTarget, 0, c.power, c.rate);
}
void runAttackMagic(BattleActionCall& c) {
    const int self = ownEntryNo(c);
    if (self >= 0) BATTLE_AttackMagic(c.ctx.battle, self, c.comTarget, c.power);
}
void runStatusRecover(BattleActionCall& c) {
    const int self = ownEntryNo(c);
    if (self >= 0) BATTLE_StatusRecover(c.ctx.battle, self, c.comTarget);
}
void runRevive(BattleActionCall& c) {
    const int self = ownEntryNo(c);
    if (self >= 0) BATTLE_Revive(c.ctx.battle, self, c.comTarget, c.power, c.rate, c.bonus);
}
void runConcentration(BattleActionCall& c) {
    const int self = ownEntryNo(c);
    // The caster is also the target, so the command's target number has no effect.
    if (self >= 0) BATTLE_Consentration(c.ctx.battle, self, self, c.power, c.rate);
}
void runDance(BattleActionCall& c) {
    BATTLE_Dance(c.ctx.actionList, c.ctx.battle, c.ctx.actorEntry, c.ctx.actionCount);
}
void runRider(BattleActionCall& c) {
    const int who = CHAR_getInt(c.ctx.actor, CHAR_WHICHTYPE);
    // Other character types do nothing. The last argument tells a pet (1) from a player (0).
    if (who == CHAR_TYPEPLAYER || who == CHAR_TYPEPET)
        BATTLE_Rider(c.ctx.battle, c.ctx.actorEntry, who == CHAR_TYPEPET ? 1 : 0);
}
void runRebirth(BattleActionCall& c) {
    const int entry = c.ctx.actorEntry;
    // Uses the first chosen target, or -1 when the context carries no target list.
    const int on = c.ctx.targets ? c.ctx.targets[0] : -1;
    const int switched = BATTLE_Rebirth(c.ctx.battle, entry, on);
    // A result of 1 clears the turn count of this entry. The range test protects the array from
    // entry numbers outside the turn table.
    if (switched == 1 && entry >= 0 && entry < BATTLE_TURN_ENTRYNUM) BattleTurnEntryCounts[entry] = 0;
}

using Check = BattleFpCheck;
using Taken = BattleFpTaken;
constexpr Check kNoCheck = Check::None;
constexpr Check kCheck = Check::First;
constexpr Check kCheckAfterOptions = Check::AfterOptions;
constexpr Taken kByRoutine = Taken::ByRoutine;
constexpr Taken kBefore = Taken::BeforeRoutine;
constexpr Taken kAfter = Taken::AfterRoutine;

// One row per command kind, in kind order: its routine's name, the FP the dispatch checks and takes,
// whether no status token follows the action, whether the kind needs a battle and a fighter in the
// actor's entry, whether it leaves no action block open, the option reader, the routine and the hit
// routine of the repetition loop. A kind without a row does nothing: the stances and passive effects
// (parry, body guard, counters, guards, resistances) act when other routines consult them.
#define ROW(kind, name, check, taken, refresh, fighter, closes, options, routine, hit) \
    BattleActionRow {                                                                  \
        kind, name, check, taken, refresh, fighter, closes, options, routine, hit      \
    }
// A new row must go in at the place its kind value demands, or the build stops at the assertion
// below. Rows marked kByRoutine have no FP taken by runRow. The runOnSide entries need their extra
// parentheses, because the preprocessor would otherwise split the macro arguments at the comma
// between the template arguments.
constexpr BattleActionRow kActionRows[] = {
    ROW(BATTLE_COM_NONE, "none", kNoCheck, kByRoutine, true, false, false, nullptr, nullptr, nullptr),
    ROW(BATTLE_COM_GUARD, "guard", kNoCheck, kByRoutine, true, false, false, nullptr, runGuard, nullptr),
    ROW(BATTLE_COM_POSITION, "BATTLE_changePosition", kNoCheck, kByRoutine, true, false, false, nullptr,
        runPosition, nullptr),  // PENDING(battle): row change
    ROW(BATTLE_COM_EQUIP, "BATTLE_EquipChange", kNoCheck, kByRoutine, true, false, false, nullptr,
        runOnEntry<BATTLE_EquipChange>, nullptr),
    ROW(BATTLE_COM_ATTACK, "attack loop", kNoCheck, kByRoutine, false, false, false, nullptr, runAttackLoop,
        nullptr),
    ROW(BATTLE_COM_ESCAPE, "BATTLE_Escape", kNoCheck, kByRoutine, true, false, false, nullptr,
        runOnEntry<BATTLE_Escape>, nullptr),
    ROW(BATTLE_COM_PETSWITCH, "BATTLE_PetSwitch", kNoCheck, kByRoutine, true, false, false, nullptr,
        runOnEntry<BATTLE_PetSwitch>, nullptr),  // PENDING(battle): the pet action
    ROW(BATTLE_COM_ITEM, "item use", kNoCheck, kByRoutine, true, true, false, nullptr, runItem, nullptr),
    ROW(BATTLE_COM_CLEAR, "BATTLE_writeClearToken", kNoCheck, kByRoutine, true, false, false, nullptr,
        runClear, nullptr),
    ROW(BATTLE_COM_CONTINUATIONATTACK, "technique-attack loop", kNoCheck, kByRoutine, false, false, false,
        nullptr, runTechAttackLoop, nullptr),
    ROW(BATTLE_COM_PARAMETER, "technique-attack loop", kNoCheck, kByRoutine, false, false, false, nullptr,
        runTechAttackLoop, nullptr),
    ROW(BATTLE_COM_SPIRACLESHOT, "technique-attack loop", kNoCheck, kByRoutine, false, false, false, nullptr,
        runTechAttackLoop, nullptr),
    ROW(BATTLE_COM_GUARDBREAK, "technique-attack loop", kNoCheck, kByRoutine, false, false, false, nullptr,
        runTechAttackLoop, nullptr),
    ROW(BATTLE_COM_FORCECUT, "repetition loop", kNoCheck, kByRoutine, false, false, false, nullptr,
        runRepetitionLoop, BATTLE_Forcecut),
    ROW(BATTLE_COM_RANDOMSHOT, "technique-attack loop", kNoCheck, kByRoutine, false, false, false, nullptr,
        runTechAttackLoop, nullptr),
    ROW(BATTLE_COM_PANICATTACK, "technique-attack loop", kNoCheck, kByRoutine, false, false, false, nullptr,
        runTechAttackLoop, nullptr),
    ROW(BATTLE_COM_ASSASSIN, "Assassin", kNoCheck, kByRoutine, false, false, false, nullptr, runAssassin,
        nullptr),
    ROW(BATTLE_COM_RANBU, "technique-attack loop", kNoCheck, kByRoutine, false, false, false, nullptr,
        runTechAttackLoop, nullptr),
    ROW(BATTLE_COM_ATTACKALL, "technique-attack loop", kNoCheck, kByRoutine, false, false, false, nullptr,
        runTechAttackLoop, nullptr),
    ROW(BATTLE_COM_DETECTENEMY, "BATTLE_DetectEnemy", kNoCheck, kByRoutine, false, false, false, nullptr,
        runOnEntry<BATTLE_DetectEnemy>, nullptr),
    ROW(BATTLE_COM_URGENTALLOWANCE, "BATTLE_UrgentAllowance", kNoCheck, kByRoutine, false, false, false,
        nullptr, runOnEntry<BATTLE_UrgentAllowance>, nullptr),
    ROW(BATTLE_COM_URGENTMEDIC, "BATTLE_UrgentMedic", kNoCheck, kByRoutine, false, false, false, nullptr,
        runOnEntry<BATTLE_UrgentMedic>, nullptr),
    ROW(BATTLE_COM_INDIRECTSTATUSATTACK, "technique-attack loop", kNoCheck, kByRoutine, false, false, false,
        nullptr, runTechAttackLoop, nullptr),
    ROW(BATTLE_COM_AXEBOMBER, "technique-attack loop", kNoCheck, kByRoutine, false, false, false, nullptr,
        runTechAttackLoop, nullptr),
    ROW(BATTLE_COM_ULTIMATEATTACK, "BATTLE_UltimateAttack", kNoCheck, kByRoutine, false, false, false,
        nullptr, runOnEntry<BATTLE_UltimateAttack>, nullptr),
    ROW(BATTLE_COM_PICKPOCKET, "BATTLE_PickPocket", kNoCheck, kByRoutine, false, false, false, nullptr,
        runOnEntry<BATTLE_PickPocket>, nullptr),
    ROW(BATTLE_COM_RCVUP, "BATTLE_ParameterUpDown", kCheck, kAfter, false, false, false, nullptr,
        runOnEntry<BATTLE_ParameterUpDown>, nullptr),
    ROW(BATTLE_COM_THROWITEM, "technique-attack loop", kNoCheck, kByRoutine, false, false, false, nullptr,
        runTechAttackLoop, nullptr),
    ROW(BATTLE_COM_PROVOCATION, "BATTLE_Provocation", kNoCheck, kByRoutine, false, false, false, nullptr,
        runOnEntry<BATTLE_Provocation>, nullptr),
    ROW(BATTLE_COM_MIKAWASHI, "attack loop", kNoCheck, kByRoutine, false, false, false, nullptr,
        runAttackLoop, nullptr),
    ROW(BATTLE_COM_HEALMAGIC, "BATTLE_HealMagic", kCheck, kBefore, false, true, false, healOptions,
        runHealMagic, nullptr),
    ROW(BATTLE_COM_ATTACKMAGIC, "BATTLE_AttackMagic", kCheckAfterOptions, kBefore, false, true, true,
        magicOptions, runAttackMagic, nullptr),
    ROW(BATTLE_COM_DORAIN, "BATTLE_AttackMagic", kCheckAfterOptions, kBefore, false, true, true, magicOptions,
        runAttackMagic, nullptr),
    ROW(BATTLE_COM_STATUSCHANGE, "BATTLE_StatusChange", kNoCheck, kByRoutine, false, false, false, nullptr,
        runOnEntry<BATTLE_StatusChange>, nullptr),
    ROW(BATTLE_COM_STATUSRECOVER, "BATTLE_StatusRecover", kCheck, kByRoutine, false, true, false, nullptr,
        runStatusRecover, nullptr),
    ROW(BATTLE_COM_REVIVE, "BATTLE_Revive", kCheck, kByRoutine, false, true, false, reviveOptions, runRevive,
        nullptr),
    ROW(BATTLE_COM_REFLECTION_PHYSICS, "BATTLE_ReflectionBarrier", kNoCheck, kByRoutine, false, false, false,
        nullptr, runOnEntry<BATTLE_ReflectionBarrier>, nullptr),
    ROW(BATTLE_COM_ABSORB_PHYSICS, "BATTLE_ReflectionBarrier", kNoCheck, kByRoutine, false, false, false,
        nullptr, runOnEntry<BATTLE_ReflectionBarrier>, nullptr),
    ROW(BATTLE_COM_INEFFECTIVE_PHYSICS, "BATTLE_ReflectionBarrier", kNoCheck, kByRoutine, false, false, false,
        nullptr, runOnEntry<BATTLE_ReflectionBarrier>, nullptr),
    ROW(BATTLE_COM_ABSORB_MAGIC, "BATTLE_ReflectionBarrier", kNoCheck, kByRoutine, false, false, false,
        nullptr, runOnEntry<BATTLE_ReflectionBarrier>, nullptr),
    ROW(BATTLE_COM_REFLECTION_MAGIC, "BATTLE_ReflectionBarrier", kNoCheck, kByRoutine, false, false, false,
        nullptr, runOnEntry<BATTLE_ReflectionBarrier>, nullptr),
    ROW(BATTLE_COM_INEFFECTIVE_MAGIC, "BATTLE_ReflectionBarrier", kNoCheck, kByRoutine, false, false, false,
        nullptr, runOnEntry<BATTLE_ReflectionBarrier>, nullptr),
    ROW(BATTLE_COM_LPRECOVERY, "BATTLE_ReflectionBarrier", kNoCheck, kByRoutine, false, false, false, nullptr,
        runOnEntry<BATTLE_ReflectionBarrier>, nullptr),
    ROW(BATTLE_COM_TREATTYPE, "BATTLE_TreatType", kNoCheck, kByRoutine, false, false, false, nullptr,
        runOnEntry<BATTLE_TreatType>, nullptr),
    ROW(BATTLE_COM_REVERSETYPE, "BATTLE_ReverseType", kCheck, kAfter, false, false, false, nullptr,
        runReverseType, nullptr),
    ROW(BATTLE_COM_CONSENTRATION, "BATTLE_Consentration", kCheck, kBefore, false, true, false,
        concentrationOptions, runConcentration, nullptr),
    ROW(BATTLE_COM_STEAL, "BATTLE_Steal", kNoCheck, kByRoutine, false, false, false, nullptr,
        runOnEntry<BATTLE_Steal>, nullptr),
    ROW(BATTLE_COM_DANCE, "BATTLE_Dance", kCheck, kBefore, false, false, false, nullptr, runDance, nullptr),
    ROW(BATTLE_COM_DEFUP, "BATTLE_ParameterUpDown", kCheck, kAfter, false, false, false, nullptr,
        runOnEntry<BATTLE_ParameterUpDown>, nullptr),
    ROW(BATTLE_COM_DEFDOWN, "BATTLE_ParameterUpDown", kCheck, kAfter, false, false, false, nullptr,
        runOnEntry<BATTLE_ParameterUpDown>, nullptr),
    ROW(BATTLE_COM_ATKUP, "BATTLE_ParameterUpDown", kCheck, kAfter, false, false, false, nullptr,
        runOnEntry<BATTLE_ParameterUpDown>, nullptr),
    ROW(BATTLE_COM_ATKDOWN, "BATTLE_ParameterUpDown", kCheck, kAfter, false, false, false, nullptr,
        runOnEntry<BATTLE_ParameterUpDown>, nullptr),
    ROW(BATTLE_COM_AGLUP, "BATTLE_ParameterUpDown", kCheck, kAfter, false, false, false, nullptr,
        runOnEntry<BATTLE_ParameterUpDown>, nullptr),
    ROW(BATTLE_COM_AGLDOWN, "BATTLE_ParameterUpDown", kCheck, kAfter, false, false, false, nullptr,
        runOnEntry<BATTLE_ParameterUpDown>, nullptr),
    ROW(BATTLE_COM_DEATH, "BATTLE_Death", kCheck, kByRoutine, false, true, false, nullptr, runDeath, nullptr),
    ROW(BATTLE_COM_STATUSATTACK, "technique-attack loop", kNoCheck, kByRoutine, false, false, false, nullptr,
        runTechAttackLoop, nullptr),
    ROW(BATTLE_COM_EQUIPBREAKATTACK, "BATTLE_EquipBreakAttack", kNoCheck, kByRoutine, false, false, false,
        nullptr, runOnEntry<BATTLE_EquipBreakAttack>, nullptr),
    ROW(BATTLE_COM_GOLDATTACK, "repetition loop", kNoCheck, kByRoutine, false, false, false, nullptr,
        runRepetitionLoop, BATTLE_GoldAttack),
    ROW(BATTLE_COM_ENERGYDRAIN, "repetition loop", kNoCheck, kByRoutine, false, false, false, nullptr,
        runRepetitionLoop, BATTLE_EnergyDrain),
    ROW(BATTLE_COM_BOMB, "BATTLE_Bomb", kCheck, kByRoutine, false, true, false, nullptr,
        (runOnSide<BATTLE_Bomb, opposingSide>), nullptr),
    ROW(BATTLE_COM_SACRIFICE, "BATTLE_Sacrifice", kCheck, kByRoutine, false, true, false, nullptr,
        (runOnSide<BATTLE_Sacrifice, ownSide>), nullptr),
    ROW(BATTLE_COM_BLOODATTACK, "repetition loop", kNoCheck, kByRoutine, false, false, false, nullptr,
        runRepetitionLoop, BATTLE_BloodAttack),
    ROW(BATTLE_COM_SUMMON, "BATTLE_Summon", kNoCheck, kByRoutine, true, false, false, nullptr,
        runOnEntry<BATTLE_Summon>, nullptr),
    ROW(BATTLE_COM_EARTHQUAKE, "BATTLE_EarthQuake", kCheck, kByRoutine, false, true, false, nullptr,
        (runOnSide<BATTLE_EarthQuake, opposingSide>), nullptr),
    ROW(BATTLE_COM_RCVDOWN, "BATTLE_ParameterUpDown", kCheck, kAfter, false, false, false, nullptr,
        runOnEntry<BATTLE_ParameterUpDown>, nullptr),
    ROW(BATTLE_COM_DELAYATTACK, "technique-attack loop", kNoCheck, kByRoutine, false, false, false, nullptr,
        runTechAttackLoop, nullptr),
    ROW(BATTLE_COM_WATTACK, "double-attack loop", kNoCheck, kByRoutine, false, false, false, nullptr,
        runDoubleAttackLoop, nullptr),
    ROW(BATTLE_COM_FIRSTATTACK, "FirstAttack", kNoCheck, kByRoutine, false, false, false, nullptr,
        runFirstAttack, nullptr),
    ROW(BATTLE_COM_WAIT, "wait", kNoCheck, kByRoutine, true, false, false, nullptr, runWait, nullptr),
    ROW(BATTLE_COM_COPY, "BATTLE_Copy", kNoCheck, kByRoutine, false, false, false, nullptr,
        runOnEntry<BATTLE_Copy>, nullptr),
    ROW(BATTLE_COM_MADMAX, "technique-attack loop", kNoCheck, kByRoutine, false, false, false, nullptr,
        runTechAttackLoop, nullptr),
    ROW(BATTLE_COM_RIDER, "BATTLE_Rider", kNoCheck, kByRoutine, false, false, false, nullptr, runRider,
        nullptr),
    ROW(BATTLE_COM_RIDERBREAK, "BATTLE_RiderBreak", kNoCheck, kByRoutine, false, false, false, nullptr,
        runOnEntry<BATTLE_RiderBreak>, nullptr),
    ROW(BATTLE_COM_MAGICMISSILE, "BATTLE_MagicMissile", kNoCheck, kByRoutine, false, false, false, nullptr,
        runOnEntry<BATTLE_MagicMissile>, nullptr),
    ROW(BATTLE_COM_ACID, "BATTLE_Acid", kNoCheck, kByRoutine, false, false, false, nullptr,
        runOnEntry<BATTLE_Acid>, nullptr),
    ROW(BATTLE_COM_MONWIND, "BATTLE_MonWind", kNoCheck, kByRoutine, false, false, false, nullptr,
        runOnEntry<BATTLE_MonWind>, nullptr),
    ROW(BATTLE_COM_SIDETECH, "side technique", kNoCheck, kByRoutine, false, true, false, nullptr, runSideTech,
        nullptr),
    ROW(BATTLE_COM_REBIRTH, "BATTLE_Rebirth", kNoCheck, kByRoutine, true, false, false, nullptr, runRebirth,
        nullptr),
    ROW(BATTLE_COM_BLASTWAVE, "technique-attack loop", kNoCheck, kByRoutine, false, false, false, nullptr,
        runTechAttackLoopNoRowCheck, nullptr),
    ROW(BATTLE_COM_TAUNT, "technique-attack loop", kNoCheck, kByRoutine, false, false, false, nullptr,
        runTechAttackLoop, nullptr),
    ROW(BATTLE_COM_MADMAXEX, "technique-attack loop", kNoCheck, kByRoutine, false, false, false, nullptr,
        runTechAttackLoop, nullptr),
    ROW(BATTLE_COM_GUARDBREAKEX, "technique-attack loop", kNoCheck, kByRoutine, false, false, false, nullptr,
        runTechAttackLoop, nullptr),
    ROW(BATTLE_COM_LUA, "script skill", kNoCheck, kByRoutine, false, false, false, nullptr, runLuaSkill,
        nullptr),
};
#undef ROW

// Runs at compile time. The comparison is strict, so it rejects two rows of the same kind as well
// as rows out of order; the binary search in BATTLE_findActionRow relies on both.
constexpr bool rowsInKindOrder() {
    for (size_t i = 1; i < std::size(kActionRows); ++i)
        if (kActionRows[i - 1].kind >= kActionRows[i].kind) return false;
    return true;
}
static_assert(rowsInKindOrder(), "the action rows are looked up by kind in order");

bool enoughFpFor(const BattleActionCall& c) {
    return enoughFp(c.ctx.actor);
}

// The row's steps around its routine: the fighter check, the FP check before or after the options,
// the FP taken before or after the routine, and the flags the action leaves.
void runRow(BattleActionCall& c) {
    const BattleActionRow& row = c.row;
    BattleActionContext& ctx = c.ctx;
    // The lambda turns each failed check into an early end of the action alone. The flag updates
    // after it still run, which a plain return would skip.
    [&] {
        if (row.needsFighter && !validActorEntry(ctx.battle, ctx.actorEntry)) return;
        // The usual place for the FP check: a fighter short of FP stops before the options are
        // read, so the scaling script is not called.
        if (row.fpCheck == Check::First && !enoughFpFor(c)) return;
        if (row.options && !row.options(c)) return;
        // For kinds that need the option text first. Attack magic without options stops one step
        // earlier, and with options but too little FP it stops here; in both cases nothing is
        // taken.
        if (row.fpCheck == Check::AfterOptions && !enoughFpFor(c)) return;
        // Paid before the routine, so the cost stands even if the routine finds nothing to do.
        if (row.fpTaken == Taken::BeforeRoutine) BATTLE_consumeTechFp(ctx.battle, ctx.actor);
        if (row.routine) row.routine(c);
        // Paid only once the routine has returned, so the routine still sees the FP from before
        // the payment. It is paid whatever the routine achieved, as routines return nothing.
        if (row.fpTaken == Taken::AfterRoutine) BATTLE_consumeTechFp(ctx.battle, ctx.actor);
    }();
    // Both flags are cleared even if the action was refused above. The pointers are optional, and
    // a null one means the caller does not track that flag.
    if (row.refreshCleared && ctx.statusRefresh) *ctx.statusRefresh = 0;
    if (row.closesNoBlock && ctx.openAction) *ctx.openAction = 0;
}

}  // namespace

const BattleActionRow* BATTLE_findActionRow(int kind) {
    const BattleActionRow* end = std::end(kActionRows);
    // lower_bound stops at the first row whose kind is not below the wanted one. The equality test
    // then sorts out kinds without a row, for which the result is null.
    const BattleActionRow* row = std::lower_bound(std::begin(kActionRows), end, kind,
                                                  [](const BattleActionRow& r, int k) { return r.kind < k; });
    return row != end && row->kind == kind ? row : nullptr;
}

int BATTLE_actionRowCount() {
    return static_cast<int>(std::size(kActionRows));
}

const BattleActionRow& BATTLE_actionRowAt(int i) {
    // The index is not checked; callers must keep it from 0 up to BATTLE_actionRowCount() - 1.
    return kActionRows[i];
}

// ---- interface -------------------------------------------------------------------------------------

void BATTLE_doAction(BattleActionContext& ctx) {
    Chara* actor = ctx.actor;
    if (!CHAR_CheckCharPointer(actor)) return;
    // The order matters: the RandomShot rule reads this class and may rewrite the command and
    // technique, so the rate options and the command kind have to be read after it. A player using
    // RandomShot without class 4 is therefore dispatched as a normal attack.
    BATTLE_actionWeaponClass = BATTLE_getRangedWeaponClass(actor);
    applyRandomShotRule(actor);
    const int repeat = BATTLE_applyTechRateOptions(actor);
    BATTLE_actionDamageRate = 1.0f;
    const int kind = CHAR_getInt(actor, CHAR_BATTLECOM1);
    const BattleActionRow* row = BATTLE_findActionRow(kind);
    // Commands without a row end here, after the weapon class and damage rate have already been
    // updated for this actor.
    if (!row) return;
    BattleActionCall call{ctx, kind, repeat, CHAR_getInt(actor, CHAR_BATTLECOM2), *row};
    runRow(call);
}

int BATTLE_getTechOptionScaled(Chara* chara, const char* key, int defaultValue) {
    // An invalid character or a missing technique returns the default as it is, without asking the
    // script event. With a technique the event always has the last word, even over a default.
    if (!CHAR_CheckCharPointer(chara)) return defaultValue;
    const int row = TECH_getTechIndex(CHAR_getInt(chara, CHAR_BATTLECOM3));
    if (row < 0) return defaultValue;
    return NPC_Lua_NL_TechOptionCallBack(chara, row, key, TECH_getOptionInt(row, key, defaultValue));
}

int BATTLE_luaSkillHeader(lua_State* L) {
    const int n = lua_gettop(L);
    // All three arguments are optional, but a fourth is an error. The luaL error functions do not
    // return; they unwind to the protected call around the script.
    if (n > 3) return luaL_argerror(L, 1, TRANSLATE_getText(kMsgArgCount));
    // One header per skill: the first call sets the flag to 0, so a second call fails here.
    if (BATTLE_luaSkillPending == 0) return luaL_error(L, "DUP SKL");
    Chara* chara = BATTLE_getEntryChara(BATTLE_luaSkillBattle, BATTLE_luaSkillEntry);
    // Defaults in argument order: technique ID, motion and entry. A call with (nil, 5) keeps the
    // current technique and the acting entry and changes only the motion to 5.
    int values[3] = {chara && CHAR_CheckCharPointer(chara) ? CHAR_getInt(chara, CHAR_BATTLECOM3) : -1,
                     BATTLE_actionWeaponMotion, BATTLE_luaSkillEntry};
    for (int i = 1; i <= 3; ++i) {
        // Arguments left out and explicit nils both keep the default, so a script can skip an
        // early argument and still set a later one.
        if (i > n || lua_isnil(L, i)) continue;
        // A numeric text is not a number here.
        if (lua_type(L, i) != LUA_TNUMBER) return luaL_argerror(L, i, TRANSLATE_getText(kMsgArgError));
        values[i - 1] = static_cast<int>(lua_tointeger(L, i));
    }
    // The FP shown comes from the character, not from the script, and is 0 when the character is
    // gone. Nothing is taken here.
    const int fp = chara && CHAR_CheckCharPointer(chara) ? TECH_getFpConsume(chara) : 0;
    char token[256];
    // The casts match %X, which expects unsigned values; a technique ID of -1 is written as
    // FFFFFFFF. Four fields of at most eight digits fit the buffer with plenty of room.
    std::snprintf(token, sizeof token, "SKL|s%X|f%X|i49|l1E|pFFFFFFFF|%X|a%X|",
                  static_cast<unsigned>(values[0]), static_cast<unsigned>(fp),
                  static_cast<unsigned>(values[1]), static_cast<unsigned>(values[2]));
    BATTLE_movieAppend(token);
    // Cleared only after the token is written. A call that failed on its arguments leaves the flag
    // at 1, so the header can still be written afterwards.
    BATTLE_luaSkillPending = 0;
    return 0;
}

int BATTLE_luaSkillHit(lua_State* L) {
    if (lua_gettop(L) != 3) return luaL_argerror(L, 1, TRANSLATE_getText(kMsgArgCount));
    // A hit is accepted only after the header has cleared the flag. The flag stays 0, so a script
    // may write any number of hits after one header.
    if (BATTLE_luaSkillPending != 0) return luaL_error(L, "NO SKL");
    int values[3];
    for (int i = 1; i <= 3; ++i) {
        // All three values are required, so nil is an error here. The values are written only
        // after the whole list has passed, which keeps half a token out of the movie.
        if (lua_type(L, i) != LUA_TNUMBER) return luaL_argerror(L, i, TRANSLATE_getText(kMsgArgError));
        values[i - 1] = static_cast<int>(lua_tointeger(L, i));
    }
    BATTLE_movieAppendf("%X|f%X|d%X|", static_cast<unsigned>(values[0]), static_cast<unsigned>(values[1]),
                        static_cast<unsigned>(values[2]));
    return 0;
}

void BATTLE_setPetRandomShotSwitch(int on) {
    PetRandomShot.on = on;
}

void BATTLE_setPetRandomShotPet(int petId, bool listed) {
    // Listing a pet twice or removing one that is not listed changes nothing. The list keeps its
    // contents when the switch is turned, so it applies again once the switch is back at 0.
    if (listed)
        PetRandomShot.ids.insert(petId);
    else
        PetRandomShot.ids.erase(petId);
}

int BATTLE_getPetRandomShotSwitch() {
    return PetRandomShot.on;
}

bool BATTLE_isPetRandomShotListed(int petId) {
    return PetRandomShot.ids.count(petId) != 0;
}

namespace {

// A pet being ridden stands for its rider.
Chara* riderOrSelf(Chara* c) {
    // Needs a non-null character. Players and other types come back unchanged, and so does a pet
    // whose rider link is empty or no longer valid.
    if (CHAR_getInt(c, CHAR_WHICHTYPE) != CHAR_TYPEPET) return c;
    Chara* rider = CHAR_getPtr<Chara>(c, CHAR_PET_RIDER_PTR);
    return rider && CHAR_CheckCharPointer(rider) ? rider : c;
}

bool standsInFront(const BattleEntry& e) {
    Chara* c = BATTLE_getEntryChara(&e);
    // Tests only that the entry holds a valid fighter without the died flag. The entry's own row
    // is not looked at; BATTLE_checkPosition asks this about the partner of a fighter whose row is
    // 1.
    return c && CHAR_CheckCharPointer(c) && !CHAR_getFlg(__FILE__, __LINE__, c, CHAR_FLG_DIED);
}

}  // namespace

int BATTLE_checkPosition(Chara* actor, int targetEntry) {
    if (!CHAR_CheckCharPointer(actor)) return 0;
    const int battle = CHAR_getInt(actor, CHAR_BATTLEINDEX);
    Chara* target = BATTLE_getEntryChara(battle, targetEntry);
    if (!target) return 0;
    // Returns 1 for "can reach". A long-range attacker passes before sides and rows are compared,
    // so the rules below concern close combat only.
    if (BATTLE_isLongRangeAttack(actor)) return 1;
    const int actorNo = BATTLE_getCharaEntryNo(battle, actor);
    const bool targetSide0 = targetEntry <= 9;
    // Side 0 has entries 0 to 9 plus one extra entry numbered beyond them, which a plain range
    // test would put on the other side.
    const bool actorSide0 = actorNo <= 9 || actorNo == BATTLE_ENTRY_EXTRA0;
    // Fighters on the same side can always reach each other, whatever their rows.
    if (targetSide0 == actorSide0) return 1;

    // The record search below compares character pointers, and a mounted pair is found there
    // through the rider. The pet has to be swapped for its rider first, or its row would stay
    // unknown.
    actor = riderOrSelf(actor);
    target = riderOrSelf(target);
    BattleRecord* record = BATTLE_getRecord(battle);
    if (!record) return 0;
    // -1 means not found in the record. It matches no row rule below, so an unknown position ends
    // in 0 unless the extra-entry rule replaces it.
    int actorRow = -1, targetRow = -1;
    bool actorCovered = false, targetCovered = false;
    for (int side = 0; side < 2; ++side) {
        const BattleEntry* entries = record->side[side].entry;
        for (int i = 0; i < BATTLE_ENTRY_MAX; ++i) {
            const BattleEntry& e = entries[i];
            // The partner stands five places away in the same side: 0 pairs with 5, 2 with 7 and 9
            // with 4.
            const BattleEntry& partner = entries[i < 5 ? i + 5 : i - 5];
            Chara* c = BATTLE_getEntryChara(&e);
            if (!c) continue;
            const int row = e.data[BATTLE_ENTRY_POSITION];
            if (c == actor) {
                actorRow = row;
                // Row 0 is the front and row 1 the back. Only a back-row fighter can be covered,
                // and only while its partner is still standing.
                if (row == 1 && standsInFront(partner)) actorCovered = true;
            }
            if (c == target) {
                targetRow = row;
                if (row == 1 && standsInFront(partner)) targetCovered = true;
            }
        }
    }
    // A called guild monster stands in its side's extra entry, outside the ten rows: nobody covers it and it
    // fights from the front, or a monster called to fight could never strike.
    if (actorRow == -1 && (actorNo == BATTLE_ENTRY_EXTRA0 || actorNo == BATTLE_ENTRY_EXTRA1)) actorRow = 0;
    // One fighter in the front row is enough for close combat to reach, whichever of the two it
    // is.
    if ((actorRow == 0 && targetRow == 0) || (actorRow == 1 && targetRow == 0) ||
        (actorRow == 0 && targetRow == 1))
        return 1;
    if (actorRow == 1 && targetRow == 1) {
        // With both in the back row the attack fails only if both are covered; once either front
        // partner has fallen, it reaches. The long-range test is repeated because `actor` may by
        // now be the rider instead of the pet tested at the top.
        if (actorCovered && targetCovered) return BATTLE_isLongRangeAttack(actor) ? 1 : 0;
        return 1;
    }
    // Reached when a fighter was not found or its stored position is neither 0 nor 1.
    return 0;
}
