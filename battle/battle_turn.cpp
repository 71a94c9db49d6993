// One turn of a battle: the actions of every fighter are gathered with their speeds, adjusted by
// scripts, ordered fastest first and run one by one. Each action is prepared (confusion, taunt,
// provocation, status, weapon checks, assassin conversion), announced to scripts, dispatched and
// closed as a segment of the turn movie; the phases around it keep the effects that count down per
// action, the second commands and the end of the battle.

#include "battle/battle_turn.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "battle/battle_action.h"
#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_guildmon.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_roll.h"
#include "battle/battle_run.h"
#include "battle/battle_services.h"
#include "battle/battle_status.h"
#include "battle/battle_target.h"
#include "battle/battle_techfp.h"
#include "battle/battle_text.h"
#include "battle/battle_turn_values.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_fever.h"
#include "char/char_services.h"
#include "char/pet.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item_custom.h"
#include "lua/lua_battle_events.h"
#include "lua/lua_item_events.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

// Per entry number, how many actions of this turn ended with a dodge mark on that entry. Zeroed
// when the turn starts and raised in afterAction. endOfTurn reads it: a reborn player with fever
// time left goes to BATTLE_Rebirth there if the count is still 0.
int BattleTurnEntryCounts[BATTLE_TURN_ENTRYNUM];
// Marks that belong to one action: resetActionState zeroes them before the next one, so
// afterAction has to turn them into counts and status tokens first.
int BATTLE_actionDodgeMarks[BATTLE_TURN_ENTRYNUM];
// Two lists of entry numbers, filled together by BATTLE_addActedEntry. List 0 drives the damage-up
// countdown and list 1 the parameter-change countdown. Unused places hold -1, which also ends the
// loops in countdowns.
int BATTLE_actedEntries[2][BATTLE_ACTEDLIST_MAX];
int BATTLE_actedEntryCount[2];
// Actions waiting to run outside the speed order. BATTLE_runQueuedActions runs them in the order
// they stand here and then sets the count back to 0.
BattleQueuedAction BattleActionQueue[BATTLE_ACTIONQUEUE_MAX];
int BattleActionQueueCount = 0;
// The battle whose script event is running, -1 outside the before-action and after-action events.
int BATTLE_actionQueueBattle = -1;

namespace {

constexpr const char* kFile = "battle/battle_turn.cpp";
constexpr int kMsgSkipAction = 671;  // debug line: the actor had chosen no command
constexpr int kMsgEscaped = 647;     // debug line: a fighter left during the command phase
// Low enough to sort a surprised side behind ordinary speeds, while kSpeedFirst puts an action at
// the front. Both are set before the speed script event, which may still replace them.
constexpr int kSpeedSurprised = -1000;
constexpr int kSpeedFirst = 100000;
// Taken from CHAR_RIDESTEPS once a turn by ridingPhase; endOfTurn calls BATTLE_Rider for a rider
// whose steps have run out.
constexpr int kRideDrain = 50;
constexpr int kSkillRiding = 1009;
constexpr int kSkillAssassin = 96;
constexpr int kSkillSpecialAssassin = 1003;
constexpr int kTechPlainAttack = 7300;
constexpr int kTechLinkRelease = 26300;
constexpr int kKindGuildMonster = 70;
constexpr int kTribeDemon = 9;
constexpr int kComCombination = 11;
constexpr int kRateScale = 12800;  // guild-monster call rates are in 1/12,800
constexpr int kPlayersMax = 2 * BATTLE_ENTRY_MAX;

// ---- the turn's working data -----------------------------------------------------------------------

BattleActionItem Items[BATTLE_ACTIONITEM_MAX + 2];
// Number of filled places in Items. buildItems stops at BATTLE_ACTIONITEM_MAX, so the two places
// beyond it stay free for one guild monster per side.
int ItemCount = 0;
// The players found in the entries when the items were built, riders included. They receive the
// movie at the end of the turn, whether or not they had an action.
Chara* TurnPlayers[kPlayersMax];
int TurnPlayerCount = 0;
int EntryCommandCounter[BATTLE_TURN_ENTRYNUM];
// Targets of the running action, shared with the action code through the context. resetActionState
// fills it with -1, so an unset place reads as no target.
int ActionTargets[BATTLE_ACTION_TARGETMAX + 1];
// The running action can change this through the context. It starts each action at 1, and
// afterAction charges the actor's own rebirth cost only while it is still 1.
int StatusRefresh = 1;
// Set to 1 through the context when an action leaves its movie list open. afterAction then writes
// the end of the list after the countdown tokens, so that those tokens still fall inside it.
int OpenAction = 0;

// The pointer is checked before the record is read. The turn repeats this test after calls that
// may free a fighter, because the items keep plain pointers.
bool isLive(const Chara* c) {
    return c && CHAR_CheckCharPointer(c) && CHAR_getInt(c, CHAR_USE);
}
using battle_fighter::endCopyLink;
using battle_fighter::kindOf;
using battle_fighter::knockedOut;

bool debugOn() {
    return SetupConfig.battledebugmsg != 0;
}

// The player riding a pet, or null.
Chara* riderOf(const Chara* pet) {
    if (kindOf(pet) != CHAR_TYPEPET) return nullptr;
    Chara* rider = CHAR_getPtr<Chara>(pet, CHAR_PET_RIDER_PTR);
    return rider && CHAR_CheckCharPointer(rider) ? rider : nullptr;
}
// The pet a player rides, or null.
Chara* riddenPet(Chara* player) {
    if (kindOf(player) != CHAR_TYPEPLAYER || CHAR_getInt(player, CHAR_RIDEPET) == -1) return nullptr;
    Chara* pet = CHAR_getPet(player, CHAR_getInt(player, CHAR_RIDEPET));
    return pet && CHAR_CheckCharPointer(pet) ? pet : nullptr;
}

// The entry with that entry number, or null.
BattleEntry* entryByNumber(int battle, int entryNo) {
    // An entry number is ten times the side plus the entry's BID: 13 is looked for on side 1 as
    // BID 3. The entries are searched by BID, not indexed with it. A normal entry is returned only
    // when it holds a character; the two extra entries are returned even when empty, so callers
    // must check for the character themselves.
    if (!BATTLE_checkIndex(battle)) return nullptr;
    BattleRecord& rec = BattleArray[battle];
    if (entryNo == BATTLE_ENTRY_EXTRA0 || entryNo == BATTLE_ENTRY_EXTRA1)
        return &rec.side[entryNo - BATTLE_ENTRY_EXTRA0].extra;
    if (entryNo < 0 || entryNo >= BATTLE_TURN_ENTRYNUM) return nullptr;
    for (BattleEntry& e : rec.side[entryNo / 10].entry)
        if (BATTLE_getEntryChara(&e) && e.data[BATTLE_ENTRY_BID] == entryNo % 10) return &e;
    return nullptr;
}
// The entry whose values speak for the actor: its own, or its rider's for a ridden pet.
BattleEntry* actorEntry(Chara* actor) {
    // A ridden pet acts in its rider's place and may have no entry of its own. Taunt, confusion
    // and damage-up values are then those in the rider's entry.
    if (BattleEntry* e = BATTLE_getCharaEntry(actor)) return e;
    Chara* rider = riderOf(actor);
    return rider ? BATTLE_getCharaEntry(rider) : nullptr;
}
int entryNumberOf(const BattleEntry& e) {
    return 10 * e.data[BATTLE_ENTRY_SIDE] + e.data[BATTLE_ENTRY_BID];
}

// Closes the movie segment; false (the overflow printed) when the battle text buffer is full.
bool closeSegment(int line) {
    // On overflow the movie buffer still holds the text that did not fit. It is emptied here, or
    // the next closing would try to append the same text again. Callers in the action loop stop on
    // false; endOfTurn still runs and sends what did fit. The parameter is the caller's line, for
    // the log.
    if (BATTLE_closeMovieSegment() == 0) return true;
    CONSOLE_printf("%s:%d err : buffer over\n", kFile, line);
    CONSOLE_printf("%s(%d) \n", BATTLE_movieText(), BATTLE_battleTextLength());
    BATTLE_movieClear();
    return false;
}
// Enemy speech of an event kind; true when an enemy said a line.
bool enemyTalk(int battle, int event, int entryNo) {
    return BATTLE_EnemyTalk(battle, event, entryNo) == 1;
}

// ---- building the action items -----------------------------------------------------------------------

// A thrown bomb's status lands with its chance; a failed roll waits for the next turn.
void pendingStatusRoll(Chara* c, BattleEntry& e) {
    // Kinds 1 to 6 map onto consecutive status fields starting at BATTLE_ENTRY_POISON, so kind 3
    // sets the field two places after it. With a rate of 30 the rolls 0 to 29 succeed. The pending
    // kind is cleared only on success.
    const int kind = CHAR_getInt(c, CHAR_BOMBSTATUS);
    if (kind < 1 || kind > 6) return;
    if (UTIL_random(0, 100) >= CHAR_getInt(c, CHAR_BOMBSTATUSRATE)) return;
    e.data[BATTLE_ENTRY_POISON + kind - 1] = 1;
    CHAR_setInt(c, CHAR_BOMBSTATUS, 0);
}

// Gives each fighter that can act one item, or two when a second command is set. For a rider the
// item's actor is the pet, but side, BID and position come from the rider's entry. speedMode
// selects the speed calculation for first commands and speedMode + 1 the one for second commands.
void buildItems(int battle, int speedMode) {
    BattleRecord& rec = BattleArray[battle];
    for (int s = 0; s < 2; ++s) {
        BattleSide& side = rec.side[s];
        const bool surprised = side.flags & 1;
        for (BattleEntry& e : side.entry) {
            e.data[BATTLE_ENTRY_FLG] &= ~1;
            Chara* c = BATTLE_getEntryChara(&e);
            if (!c || !CHAR_CheckCharPointer(c)) continue;
            CHAR_setInt(c, CHAR_BODYGUARDHIT, -1);
            pendingStatusRoll(c, e);
            Chara* actor = c;
            if (kindOf(c) == CHAR_TYPEPLAYER) {
                // The player is listed before the mount is looked up, so he still gets the turn
                // movie when his ride slot is set but yields no valid pet and he therefore has no
                // action.
                if (TurnPlayerCount < kPlayersMax) TurnPlayers[TurnPlayerCount++] = c;
                if (CHAR_getInt(c, CHAR_RIDEPET) != -1) {
                    actor = riddenPet(c);
                    if (!actor) continue;
                }
            }
            if (kindOf(actor) == CHAR_TYPEPET) {
                // A pet acts only while its owner exists and is not knocked out. This also holds
                // for a mount.
                Chara* owner = CHAR_getPetOwner(actor);
                if (!owner || !CHAR_CheckCharPointer(owner) || knockedOut(owner)) continue;
            }
            if (ItemCount >= BATTLE_ACTIONITEM_MAX) continue;
            const int firstIndex = ItemCount++;
            BattleActionItem& first = Items[firstIndex];
            first = {actor, s, 0, e.data[BATTLE_ENTRY_BID], 0, side.flags, e.data[BATTLE_ENTRY_POSITION], 0};
            first.speed = BATTLE_calcActionSpeed(actor, 0, speedMode);
            // A surprised fighter cannot dodge and goes to the back of the order. The turn later
            // replaces its first command with BATTLE_COM_NONE.
            if (surprised) {
                CHAR_setInt(actor, CHAR_BATTLEFLG,
                            CHAR_getInt(actor, CHAR_BATTLEFLG) | CHAR_BATTLEFLG_NODODGE);
                first.speed = kSpeedSurprised;
            }
            // A rebirth command from a fighter not yet reborn goes to the front. The test comes
            // after the surprise rule, so it also overrides the surprised speed.
            if (CHAR_getInt(actor, CHAR_BATTLECOM1) == BATTLE_COM_REBIRTH &&
                CHAR_getInt(actor, CHAR_BATTLECOM2) == 1 && CHAR_getInt(actor, CHAR_REBIRTHFLAG) == 0)
                first.speed = kSpeedFirst;
            // The second action needs a free place of its own. When the table is full the fighter
            // keeps the first item alone.
            if (CHAR_getInt(actor, CHAR_BATTLECOM4) != -1 && ItemCount < BATTLE_ACTIONITEM_MAX) {
                BattleActionItem& second = Items[ItemCount++];
                second = first;
                second.actionNumber = 1;
                second.speed = BATTLE_calcActionSpeed(actor, 1, speedMode + 1);
                if (surprised) second.speed = kSpeedSurprised;
                // Keeps the second command behind the first. With speeds 120 and 150 the second
                // becomes 120 minus 0 to 10 minus 50, so 60 to 70. Equal speeds need no change,
                // because the sort is stable and the first item was gathered earlier.
                if (first.speed < second.speed) second.speed = first.speed - UTIL_random(0, 10) - 50;
            }
            // In the opening turn of a player battle an escape in either command slot becomes the
            // first command and goes to the front.
            if (rec.type == BATTLE_TYPE_P_vs_P && rec.turn == 0 &&
                (CHAR_getInt(actor, CHAR_BATTLECOM1) == BATTLE_COM_ESCAPE ||
                 CHAR_getInt(actor, CHAR_BATTLECOM4) == BATTLE_COM_ESCAPE)) {
                CHAR_setInt(actor, CHAR_BATTLECOM1, BATTLE_COM_ESCAPE);
                Items[firstIndex].speed = kSpeedFirst;
            }
            // Set once, on turn 2, and early enough for guildMonsterPhase to roll on the rates in
            // the same turn. The actor must be the player, so a mounted player is passed over. BID
            // modulo 5 gives the column, for example 2 for BID 7.
            if (kindOf(actor) == CHAR_TYPEPLAYER && rec.turn == 2)
                BATTLE_setGuildCallRates(actor, battle, s, e.data[BATTLE_ENTRY_BID] % 5);
        }
    }
}

// ---- the guild-monster phase -----------------------------------------------------------------------------

int guildRate(const BattleGuildMonsterColumn& col, int kind) {
    // Kinds 0 to 2 are the guild's gauges; kind 3 is the separate early call, which needs no
    // guild.
    return kind < 3 ? col.gauge[kind] : col.early;
}
void disableGuildRate(BattleGuildMonsterColumn& col, int kind, int value) {
    if (kind < 3)
        col.gauge[kind] = value;
    else
        col.early = value;
}

// Brings at most one guild monster per side into the extra entry. It must run after buildItems,
// which sets the call rates and fills the item table. Where a call is given up on the way, the
// rates stay as they were.
void guildMonsterPhase(int battle, int speedMode) {
    BattleRecord& rec = BattleArray[battle];
    if (!(rec.flags & BATTLE_FLG_GUILDMONSTER)) return;
    for (int s = 0; s < 2; ++s) {
        BattleSide& side = rec.side[s];
        int candidates[20];
        int n = 0;
        // Each of the 20 column and kind pairs rolls on its own. A rate of 1280 succeeds one time
        // in ten; 0 and -1 cannot beat a roll that starts at 0. A winner is stored as 4 * column +
        // kind, so 14 means column 3, kind 2.
        for (int k = 0; k < 5; ++k)
            for (int j = 0; j < 4; ++j)
                if (guildRate(side.guildColumn[k], j) > UTIL_random(0, kRateScale - 1))
                    candidates[n++] = 4 * k + j;
        if (n == 0) continue;
        // When several calls succeed, one is drawn with equal chance, whatever their rates were.
        const int pick = candidates[UTIL_random(0, n - 1)];
        const int slot = pick / 4, kind = pick % 4;
        GuildRecord* guild = side.guildColumn[slot].guild;
        if (kind < 3 && !guild) {
            CONSOLE_printf("%s:%d BattleGuildMonster : Guild Err! \n", kFile, __LINE__);
            continue;
        }
        if (kind < 3 && BATTLE_findGuildMonsterRoom(guild, kind) < 0) {
            CONSOLE_printf("%s:%d BattleGuildMonster : Room Err! \n", kFile, __LINE__);
            continue;
        }
        Chara* monster = BATTLE_makeGuildMonsterEnemies(battle, s, guild, kind);
        if (!monster) {
            CONSOLE_printf("%s:%d BattleGuildMonster : Buffer Err! \n", kFile, __LINE__);
            continue;
        }
        BattleEntry& extra = side.extra;
        // A monster still standing there never reached the end of its action: it goes now.
        BATTLE_freeGuildMonster(&extra);
        // The former monster has to be freed before this, as clearing the entry drops the pointer
        // to it. The new monster and the entry then point at each other, which lets a lookup start
        // from either side.
        BATTLE_clearEntry(&extra);
        BATTLE_setEntryChara(&extra, monster);
        CHAR_setPtr(monster, CHAR_BATTLEENTRY_PTR, &extra);
        CHAR_setInt(monster, CHAR_BATTLESIDE, s);
        CHAR_setInt(monster, CHAR_BATTLEINDEX, battle);
        CHAR_setInt(monster, CHAR_BATTLEFLG, 0);
        Chara* same = BATTLE_getEntryChara(&side.entry[slot]);
        const bool player = same && CHAR_CheckCharPointer(same) && kindOf(same) == CHAR_TYPEPLAYER;
        // The monster takes the number of the column's place: on side 1, column 2, that is 12 if a
        // player stands in that entry and 17 otherwise.
        extra.data[BATTLE_ENTRY_BID] = 10 * s + slot + (player ? 0 : 5);
        if (ItemCount >= BATTLE_ACTIONITEM_MAX + 2) {
            // No action of its own this turn: it would stand there until the slot is called again.
            BATTLE_freeGuildMonster(&extra);
            BATTLE_clearEntry(&extra);
            continue;
        }
        Items[ItemCount++] = {
            monster, s, BATTLE_calcActionSpeed(monster, 0, speedMode), s + 10, 0, side.flags, 0, 0};
        BATTLE_setEnemyCommand(battle, BATTLE_ENTRY_EXTRA0 + s);
        // An early call uses up its own column alone. A gauge call disables that kind in all
        // columns of the same guild, so that another member's column cannot bring the same kind
        // again on its old rate.
        if (kind == 3) {
            disableGuildRate(side.guildColumn[slot], kind, 0);
        } else {
            for (BattleGuildMonsterColumn& col : side.guildColumn)
                if (col.guild == guild) disableGuildRate(col, kind, -1);
        }
    }
}

// ---- the phases before the first action
// --------------------------------------------------------------------

void ridingPhase(int battle) {
    // Drains every rider's steps and lets the riding skill earn experience. Steps of 120 go to 70,
    // 20 and then 0, and endOfTurn acts on the 0 in that third turn. In player battles and special
    // battles the steps drain but no experience is given.
    BattleRecord& rec = BattleArray[battle];
    const bool noExp = rec.type == BATTLE_TYPE_P_vs_P || (rec.flags & BATTLE_FLG_SPECIAL);
    const int row = SKILL_getSkillIndex(kSkillRiding);
    for (BattleSide& side : rec.side) {
        for (BattleEntry& e : side.entry) {
            Chara* c = BATTLE_getEntryChara(&e);
            if (!c || !CHAR_CheckCharPointer(c) || kindOf(c) != CHAR_TYPEPLAYER) continue;
            if (CHAR_getInt(c, CHAR_RIDEPET) == -1) continue;
            CHAR_setInt(c, CHAR_RIDESTEPS, std::max(0, CHAR_getInt(c, CHAR_RIDESTEPS) - kRideDrain));
            if (noExp || (e.data[BATTLE_ENTRY_FLG] & 4)) continue;
            for (int slot = 0; slot < CHAR_skillSlotNum(); ++slot) {
                if (CHAR_getSkillId(kFile, __LINE__, c, slot) != kSkillRiding) continue;
                // No experience is added once the level has reached the job's maximum. The search
                // ends at the first riding slot in either case.
                if (CHAR_getSkillLevel(kFile, __LINE__, c, slot) <
                    SKILL_getMaxLevelForJob(row, CHAR_getInt(c, CHAR_MAINJOB))) {
                    const int exp = CHAR_isFeverTime(c) ? 20 : 10;
                    int st = 0, dx = 0, in = 0;
                    const int up = SKILL_addSkillExp(c, row, slot, exp, &st, &dx, &in);
                    // The gain is kept per slot and in the battle total. A level gained sets one
                    // bit per slot in the entry, 8 for slot 3.
                    e.data[BATTLE_ENTRY_SKILLEXP1 + slot] += exp;
                    CHAR_setInt(c, CHAR_BATTLESKILLEXP, CHAR_getInt(c, CHAR_BATTLESKILLEXP) + exp);
                    if (up) e.data[BATTLE_ENTRY_SKILLLEVELUP] |= 1 << slot;
                }
                break;
            }
        }
    }
}

// Players that vanished since the command request are shown leaving.
void vacatedPhase(int battle) {
    BattleRecord& rec = BattleArray[battle];
    for (int s = 0; s < 2; ++s) {
        for (int pos = 0; pos < 5; ++pos) {
            // Only places that were filled when the snapshot was taken count, so a place that was
            // empty all along writes nothing.
            if (!rec.snapshotA[s][pos]) continue;
            BattleEntry& e = rec.side[s].entry[pos];
            Chara* c = BATTLE_getEntryChara(&e);
            if (c && CHAR_CheckCharPointer(c)) continue;
            int number = 10 * e.data[BATTLE_ENTRY_SIDE] + e.data[BATTLE_ENTRY_BID];
            // A number from 100 up loses its hundred: 112 is written as 12.
            if (number > 99) number -= 100;
            // A slot cleared whole no longer says where it was; its place in the side does.
            if (number < 0 || number >= BATTLE_TURN_ENTRYNUM) number = 10 * s + pos;
            BATTLE_writeLeftBattleToken(number);
            if (debugOn()) BATTLE_sendDebugMsg(battle, TRANSLATE_getText(kMsgEscaped));
        }
    }
}

// Releases players whose linked character is no longer valid, no longer fighting or in another
// battle, before an action can rely on the link. It runs after the movie has been started, as the
// release writes movie tokens.
void linkPhase(int battle) {
    BattleRecord& rec = BattleArray[battle];
    for (int s = 0; s < 2; ++s) {
        for (int pos = 0; pos < 5; ++pos) {
            BattleEntry& e = rec.side[s].entry[pos];
            Chara* c = BATTLE_getEntryChara(&e);
            if (!c || !CHAR_CheckCharPointer(c) || kindOf(c) != CHAR_TYPEPLAYER) continue;
            CharaPlayerExt* ext = CHAR_getPlayerExt(c);
            if (!ext || !ext->linkedChara) continue;
            Chara* l = ext->linkedChara;
            // Validity is tested first; the battle fields may be read only from a valid record.
            if (!CHAR_CheckCharPointer(l) || CHAR_getInt(l, CHAR_BATTLEMODE) == BATTLE_CHARMODE_NONE ||
                CHAR_getInt(l, CHAR_BATTLEINDEX) != battle)
                BATTLE_releaseLinkedChara(battle, 10 * s + e.data[BATTLE_ENTRY_BID]);
        }
    }
}

// ---- the action rules
// -------------------------------------------------------------------------------------------

void tauntRule(int battle, Chara* actor, BattleEntry* e) {
    // Redirects the actor's command to its taunter. The count drops with each action that gets
    // here, even when the roll fails, and TAUNTED stays 0 unless the rule runs to its end. The
    // rate is in ten-thousandths: 3000 succeeds on 0 to 2999, or 30 percent.
    if (!e || e->data[BATTLE_ENTRY_TAUNTTURN] <= 0) return;
    e->data[BATTLE_ENTRY_TAUNTTURN] -= 1;
    e->data[BATTLE_ENTRY_TAUNTED] = 0;
    if (UTIL_random(0, 9999) >= e->data[BATTLE_ENTRY_TAUNTRATE]) return;
    const int index = e->data[BATTLE_ENTRY_TAUNTCHARA];
    Chara* taunter = CHAR_CHECKINDEX(kFile, __LINE__, index) ? CHAR_getCharPointer(index) : nullptr;
    const int T = taunter ? BATTLE_getCharaEntryNo(battle, taunter) : -1;
    // With the taunter gone or inactive the whole run of taunt fields is cleared, which ends the
    // taunt at once instead of letting its turns run down.
    if (!taunter || !BATTLE_isEntryActive(battle, T)) {
        for (int i = BATTLE_ENTRY_TAUNTCHARA; i <= BATTLE_ENTRY_TAUNTDAMAGE; ++i) e->data[i] = 0;
        return;
    }
    const int kind = CHAR_getInt(actor, CHAR_BATTLECOM1);
    // A taunter out of the actor's reach can draw only the command kinds listed here. Other kinds
    // keep their target.
    if (!BATTLE_checkPosition(actor, T)) {
        static constexpr int kReaching[] = {18, 24, 46, 47, 48, 73, 77, 79, 2509, 4000};
        if (std::find(std::begin(kReaching), std::end(kReaching), kind) == std::end(kReaching)) return;
    }
    const int S = CHAR_getInt(actor, CHAR_BATTLESIDE);
    // Codes 0 to 19 name entries and 20 to 39 the same entries plus 20, each group of ten
    // belonging to one side. Only a code aimed at the opposing side is replaced, and it keeps its
    // group. An actor on side 0 with code 34 and a taunter at 12 gets 32, while its code 23, aimed
    // at its own side, stays. Codes from 40 up are left alone.
    int t = CHAR_getInt(actor, CHAR_BATTLECOM2);
    if (t < 0) {
        if (S != -1) t = T;
    } else if (t <= 9) {
        if (S != 0) t = T;
    } else if (t <= 19) {
        if (S != 1) t = T;
    } else if (t <= 29) {
        if (S != 0) t = T + 20;
    } else if (t <= 39) {
        if (S != 1) t = T + 20;
    }
    CHAR_setInt(actor, CHAR_BATTLECOM2, t);
    e->data[BATTLE_ENTRY_TAUNTED] = 1;
}

// Turns the command into a plain attack on a random place of the actor's own side other than the
// actor's. The drawn place may not be a possible target, so BATTLE_adjustTarget settles the final
// one.
void provocationRule(int battle, Chara* actor, BattleEntry* e, int side, int entryNo) {
    if (!e || !e->data[BATTLE_ENTRY_PROVOKED]) return;
    CHAR_setInt(actor, CHAR_BATTLECOM1, BATTLE_COM_ATTACK);
    CHAR_setInt(actor, CHAR_BATTLECOM3, 0);
    int target;
    do {
        target = side == 1 ? UTIL_random(10, 19) : UTIL_random(0, 9);
    } while (target == entryNo);
    target = BATTLE_adjustTarget(battle, entryNo, target);
    CHAR_setInt(actor, CHAR_BATTLECOM2, target);
    // The mark works once. It is cleared here and then passed, on rolls 0 to 49 of 100, to the
    // entry that was targeted, which will be provoked at its own action.
    e->data[BATTLE_ENTRY_PROVOKED] = 0;
    if (UTIL_random(0, 99) <= 49) {
        if (BattleEntry* t = entryByNumber(battle, target)) t->data[BATTLE_ENTRY_PROVOKED] = 1;
    }
}

// The skill row of the technique the character's command names, -1 none.
int techSkillRow(Chara* c) {
    const int tech = TECH_getTechIndex(CHAR_getInt(c, CHAR_BATTLECOM3));
    return tech < 0 ? -1 : SKILL_getSkillIndex(TECH_getInt(tech, TECH_SKILLID));
}

// Decides whether the actor's weapon allows the command. A refused command becomes a plain attack
// with no technique. Because assassinConversion runs afterwards, such an attack by a player can
// still be converted there.
void weaponChecks(Chara* actor) {
    const int kind = CHAR_getInt(actor, CHAR_BATTLECOM1);
    if (kind == BATTLE_COM_RANDOMSHOT && BATTLE_actionWeaponClass != BATTLE_WEAPON_BOW) {
        // While the switch is off a listed id shoots as a plain attack, whatever kind of fighter
        // carries it; every other shot counts as a bow's (the dispatch applies its own rule after).
        if (!BATTLE_getPetRandomShotSwitch() &&
            BATTLE_isPetRandomShotListed(CHAR_getInt(actor, CHAR_PET_ID))) {
            CHAR_setInt(actor, CHAR_BATTLECOM1, BATTLE_COM_ATTACK);
            CHAR_setInt(actor, CHAR_BATTLECOM3, -1);
        } else {
            BATTLE_actionWeaponClass = BATTLE_WEAPON_BOW;
        }
        return;
    }
    // Status attacks are checked only when their technique belongs to the special assassin skill;
    // the other three kinds are checked whatever their technique.
    const bool checked = kind == BATTLE_COM_DELAYATTACK || kind == BATTLE_COM_MADMAXEX ||
                         kind == BATTLE_COM_MADMAX ||
                         (kind == BATTLE_COM_STATUSATTACK &&
                          TECH_getInt(TECH_getTechIndex(CHAR_getInt(actor, CHAR_BATTLECOM3)), TECH_SKILLID) ==
                              kSkillSpecialAssassin);
    if (!checked || BATTLE_checkSkillWeapon(actor, techSkillRow(actor))) return;
    CHAR_setInt(actor, CHAR_BATTLECOM1, BATTLE_COM_ATTACK);
    CHAR_setInt(actor, CHAR_BATTLECOM3, -1);
    // The work values and buffs from critical to counter are zeroed, so the plain attack runs
    // without them.
    for (int i = 0; i < 4; ++i) CHAR_setInt(actor, CHAR_CALCWORK + i, 0);
    for (int slot = CHAR_BUFFCRITICAL; slot <= CHAR_BUFFCOUNTER; ++slot) CHAR_setInt(actor, slot, 0);
}

// The number after a key of the technique's option text, as the option reader reads it.
int optionValue(int techIndex, const char* key) {
    return TECH_getOptionInt(techIndex, key, 0);
}

// May turn an attack into an assassination. A player needs a plain attack, a listed job and a
// learned technique; an enemy needs a technique of the assassin skill already in its command.
// Other kinds of fighter are left alone. The target code is expanded first because the rules look
// at the first target, and a success pins the command to it.
void assassinConversion(int battle, Chara* actor, int entryNo) {
    BattleRecord& rec = BattleArray[battle];
    const int kind = kindOf(actor);
    const bool isEnemy = kind == CHAR_TYPEENEMY;
    if (kind == CHAR_TYPEPLAYER) {
        if (CHAR_getInt(actor, CHAR_BATTLECOM1) != BATTLE_COM_ATTACK) return;
        const auto& jobs = GameRules.assassinjobs;
        if (!jobs.count(CHAR_getInt(actor, CHAR_JOBANCESTRY)) &&
            !jobs.count(CHAR_getInt(actor, CHAR_MAINJOB)))
            return;
    } else if (!isEnemy) {
        return;
    }
    int list[BATTLE_ACTION_TARGETMAX + 1];
    BATTLE_expandTargetCode(battle, entryNo, CHAR_getInt(actor, CHAR_BATTLECOM2), list, 1);
    Chara* first = list[0] >= 0 ? BATTLE_getEntryChara(battle, list[0]) : nullptr;
    if (!first || !CHAR_CheckCharPointer(first)) return;

    if (isEnemy) {
        if (BATTLE_isLongRangeAttack(actor)) return;
        const int tech = TECH_getTechIndex(CHAR_getInt(actor, CHAR_BATTLECOM3));
        if (tech < 0 || TECH_getInt(tech, TECH_SKILLID) != kSkillAssassin) return;
        // The rate is in thousandths and a script may replace it. If the roll fails, the enemy
        // still acts, with the plain attack technique on the same target.
        const int rate = NPC_Lua_NL_TechOptionCallBack(actor, tech, "SR:", optionValue(tech, "SR:"));
        if (UTIL_random(0, 999) < rate) {
            CHAR_setInt(actor, CHAR_BATTLECOM1, BATTLE_COM_ASSASSIN);
        } else {
            CHAR_setInt(actor, CHAR_BATTLECOM1, BATTLE_COM_ATTACK);
            CHAR_setInt(actor, CHAR_BATTLECOM3, kTechPlainAttack);
        }
        CHAR_setInt(actor, CHAR_BATTLECOM2, list[0]);
        return;
    }

    if (first == actor) return;
    // Outside player battles, players, pets and demons cannot be assassinated.
    if (rec.type != BATTLE_TYPE_P_vs_P &&
        (kindOf(first) == CHAR_TYPEPLAYER || kindOf(first) == CHAR_TYPEPET ||
         CHAR_getInt(first, CHAR_TRIBE) == kTribeDemon))
        return;
    if ((rec.flags & BATTLE_FLG_SPECIAL) || BATTLE_isLongRangeAttack(actor)) return;
    int slot = -1;
    for (int i = 0; i < CHAR_skillSlotNum() && slot < 0; ++i)
        if (CHAR_getSkillId(kFile, __LINE__, actor, i) == kSkillAssassin) slot = i;
    if (slot < 0) return;
    const int row = SKILL_getSkillIndex(kSkillAssassin);
    const int maxLevel = SKILL_getMaxLevelForJob(row, CHAR_getInt(actor, CHAR_MAINJOB));
    const int level = std::min(CHAR_getInt(actor, CHAR_LV), CHAR_getInt(actor, CHAR_LEVELCAP));
    // From the slot's last technique place down to the first.
    const int places = std::min(GameRules.maxtechlevel, CHAR_SKILLSLOTINTS - 6);
    for (int place = places - 1; place >= 0; --place) {
        const int techId = CHAR_getTechId(kFile, __LINE__, actor, slot, place);
        const int tech = TECH_getTechIndex(techId);
        if (tech < 0 || TECH_getInt(tech, TECH_SKILLID) != kSkillAssassin) continue;
        int r = TECH_getInt(tech, TECH_NECESSARYLV);
        // A technique of level r needs character level 10r - 10, so level 5 needs 40, and r must
        // be within the job's maximum. The scan comes down from the top, so the highest usable
        // place decides, with one roll and no second try at a lower place.
        if (level < r * 10 - 10 || r > maxLevel) continue;
        if (r < 1) {
            CONSOLE_printf("SkillLevelErr:ASSASIIN");
            r = 1;
        } else if (r > GameRules.maxskilllevel) {
            CONSOLE_printf("SkillLevelErr:ASSASIIN");
            r = GameRules.maxskilllevel;
        }
        const char* key = "SR:";
        int value;
        if (rec.type == BATTLE_TYPE_P_vs_P) {
            key = "PR:";
            value = r * 2;
        } else {
            // Player battles use 2r percent. Elsewhere the target's level counts: for r = 5, level
            // 45 gives a = 4 and 40 - 32 + 16 = 24, level 71 gives a = 7 and 8 >> 1 = 4, and level
            // 91 gives a = 9 and 8 >> 3 = 1. The shift is held at 31 to stay within an int, and
            // the value does not fall below 1.
            const int a = (CHAR_getInt(first, CHAR_LV) - 1) / 10;
            value = r + 1 < a ? std::max(1, 8 >> std::min(31, a - r - 1)) : r * 8 - a * 8 + 16;
        }
        // Percent becomes thousandths for the roll, 24 giving 240. Players outside the skill's own
        // job line have the rate scaled by the setting, but keep at least 1 in 1000.
        int rate = NPC_Lua_NL_TechOptionCallBack(actor, tech, key, value) * 10;
        if (CHAR_getInt(actor, CHAR_JOBANCESTRY) != SKILL_getInt(row, SKILL_JOBS))
            rate = std::max(1, static_cast<int>(rate * GameRules.assassinnormalrate));
        if (UTIL_random(0, 999) < rate) {
            CHAR_setInt(actor, CHAR_BATTLECOM1, BATTLE_COM_ASSASSIN);
            CHAR_setInt(actor, CHAR_BATTLECOM3, techId);
            CHAR_setInt(actor, CHAR_BATTLECOM2, list[0]);
        }
        return;
    }
}

// ---- the phases after each action
// ------------------------------------------------------------------------------------

void noteActedEntries(int battle, Chara* actor, int entryNo) {
    // Enters the acting number once for each normal entry that holds the actor or its rider. An
    // actor whose entry was emptied during the action is not found and nothing counts down for it.
    // The extra entries are not searched, so a guild monster is not listed.
    for (BattleSide& side : BattleArray[battle].side) {
        for (BattleEntry& e : side.entry) {
            Chara* c = BATTLE_getEntryChara(&e);
            if (!c) continue;
            if (c == actor || (CHAR_CheckCharPointer(c) && riddenPet(c) == actor))
                BATTLE_addActedEntry(entryNo);
        }
    }
}

// Runs after every action, since that action may have hurt a mount. A rider stays mounted only
// with crystal grade left, a living pet and ride HP above 0; otherwise BATTLE_Rider is called at
// once, not at the end of the turn.
void ridingCheck(int battle) {
    for (BattleSide& side : BattleArray[battle].side) {
        if (side.enemySide != 0) continue;
        for (BattleEntry& e : side.entry) {
            Chara* c = BATTLE_getEntryChara(&e);
            if (!c || !CHAR_CheckCharPointer(c) || kindOf(c) != CHAR_TYPEPLAYER) continue;
            if (CHAR_getInt(c, CHAR_RIDEPET) == -1) continue;
            Chara* pet = riddenPet(c);
            if (CHAR_getCrystalGrade(c) > 0 && pet && CHAR_getInt(pet, CHAR_HP) > 0 &&
                CHAR_getInt(pet, CHAR_PET_RIDEHP) > 0)
                continue;
            BATTLE_Rider(battle, entryNumberOf(e), 1);
        }
    }
}

// The first entry of both sides holding the character of that entry number (a ridden pet counts as
// its rider).
BattleEntry* countdownEntry(int battle, int entryNo) {
    Chara* c = BATTLE_getEntryChara(battle, entryNo);
    if (!c) return nullptr;
    if (Chara* rider = riderOf(c)) c = rider;
    for (BattleSide& side : BattleArray[battle].side)
        for (BattleEntry& e : side.entry)
            if (BATTLE_getEntryChara(&e) == c) return &e;
    return nullptr;
}

// Runs the two per-action effects down for the listed entries. An entry listed twice loses two. An
// effect ends when the value before the decrement was 1: going from 2 to 1 writes nothing, going
// from 1 to 0 writes the end token. A dance leaves the damage-up count as it is.
void countdowns(int battle, Chara* actor) {
    const bool dance = CHAR_getInt(actor, CHAR_BATTLECOM1) == BATTLE_COM_DANCE;
    for (int i = 0; i < BATTLE_actedEntryCount[0]; ++i) {
        const int n = BATTLE_actedEntries[0][i];
        if (n < 0 || n >= BATTLE_TURN_ENTRYNUM) break;
        BattleEntry* e = countdownEntry(battle, n);
        if (!e || dance || e->data[BATTLE_ENTRY_DAMAGEUP1] <= 0) continue;
        if (e->data[BATTLE_ENTRY_DAMAGEUP1]-- == 1) BATTLE_writeDamageUpEndToken(n);
    }
    for (int i = 0; i < BATTLE_actedEntryCount[1]; ++i) {
        const int n = BATTLE_actedEntries[1][i];
        if (n < 0 || n >= BATTLE_TURN_ENTRYNUM) break;
        BattleEntry* e = countdownEntry(battle, n);
        if (!e || e->data[BATTLE_ENTRY_PARAMETERUPDOWN2] <= 0) continue;
        if (e->data[BATTLE_ENTRY_PARAMETERUPDOWN2]-- != 1) continue;
        Chara* c = BATTLE_getEntryChara(e);
        // The end of a parameter change takes back the character's flag, both counters and the
        // four bonuses together, so that no part of the change outlives the token sent to the
        // clients.
        if (c) CHAR_setInt(c, CHAR_BATTLEFLG, CHAR_getInt(c, CHAR_BATTLEFLG) & ~CHAR_BATTLEFLG_PARAMCHANGE);
        e->data[BATTLE_ENTRY_PARAMETERUPDOWN1] = -1;
        e->data[BATTLE_ENTRY_PARAMETERUPDOWN2] = -1;
        e->data[BATTLE_ENTRY_DEFUP] = 0;
        e->data[BATTLE_ENTRY_ATKUP] = 0;
        e->data[BATTLE_ENTRY_AGLUP] = 0;
        e->data[BATTLE_ENTRY_RCVUP] = 0;
        BATTLE_writeParamEndToken(n);
    }
}

// The fighter's second command moves into its first command slots.
void promoteSecondCommand(int battle, Chara* actor, int entryNo) {
    // Called once the first action is over. The second command's slots are emptied after the move,
    // so the same command cannot be promoted twice. An enemy has its commands set again instead of
    // keeping the copied ones.
    BATTLE_writeActToken(entryNo);
    CHAR_setInt(actor, CHAR_BATTLETURNWORK, -1);
    BATTLE_actionDamageRate = 1.0f;
    CHAR_setInt(actor, CHAR_BATTLECOM1, CHAR_getInt(actor, CHAR_BATTLECOM4));
    CHAR_setInt(actor, CHAR_BATTLECOM2, CHAR_getInt(actor, CHAR_BATTLECOM5));
    CHAR_setInt(actor, CHAR_BATTLECOM3, CHAR_getInt(actor, CHAR_BATTLECOM6));
    CHAR_setInt(actor, CHAR_BATTLECOM4, -1);
    CHAR_setInt(actor, CHAR_BATTLECOM5, -1);
    CHAR_setInt(actor, CHAR_BATTLECOM6, -1);
    if (kindOf(actor) == CHAR_TYPEPLAYER) {
        CHAR_setInt(actor, CHAR_PASSIVECOM, CHAR_getInt(actor, CHAR_PASSIVECOM + 1));
        CHAR_setInt(actor, CHAR_PASSIVECOM + 2, CHAR_getInt(actor, CHAR_PASSIVECOM + 3));
        CHAR_setInt(actor, CHAR_PASSIVECOM + 1, -1);
        CHAR_setInt(actor, CHAR_PASSIVECOM + 3, -1);
    } else if (kindOf(actor) == CHAR_TYPEENEMY) {
        BATTLE_setEnemyCommands(battle, entryNo);
    }
    // The parameters are computed again before the technique's options are applied. Options and FP
    // then follow in the order the first command had before the action loop, so a second command
    // is paid for here and not at the start of the turn.
    CHAR_updateParameters(actor);
    BATTLE_applyTechRateOptions(actor);
    BATTLE_sendFpConsume(battle, actor);
}

// The after-action steps: false when the action loop ends here.
bool afterAction(int battle, Chara* actor, int entryNo, const BattleActionItem& item) {
    // The order matters: entries are noted before the countdowns read them, and the speech is
    // flushed before the tokens that follow it. The actor's liveness is tested again at several
    // steps because it may be gone by then.
    BattleRecord& rec = BattleArray[battle];
    noteActedEntries(battle, actor, entryNo);
    ridingCheck(battle);
    if (StatusRefresh == 1) {
        Chara* c = BATTLE_getEntryChara(battle, entryNo);
        if (c && CHAR_CheckCharPointer(c) && CHAR_getInt(c, CHAR_REBIRTHFLAG) != 0)
            BATTLE_sendStatusToken(battle, entryNo, 8);
    }
    for (int n = 0; n < BATTLE_TURN_ENTRYNUM; ++n) {
        if (!BATTLE_actionDodgeMarks[n]) continue;
        // The count goes up for every marked entry, while the rebirth cost is charged only to a
        // fighter whose flag is 1.
        BattleTurnEntryCounts[n] += 1;
        Chara* c = BATTLE_getEntryChara(battle, n);
        if (c && CHAR_CheckCharPointer(c) && CHAR_getInt(c, CHAR_REBIRTHFLAG) == 1)
            BATTLE_sendStatusToken(battle, n, 10);
    }
    BATTLE_flushActionSpeech(battle);

    if (isLive(actor)) {
        countdowns(battle, actor);
        if (OpenAction == 1) BATTLE_writeEndList();
    }
    if (isLive(actor)) {
        bool spoke = enemyTalk(battle, 4, entryNo);
        // An enemy with battle action 3 speaks event 11 before the action and event 12 here. The
        // call stands before the "or", so this line is still said when event 4 already produced
        // one.
        if (kindOf(actor) == CHAR_TYPEENEMY && CHAR_getInt(actor, CHAR_ENEMY_BATTLEACTION) >= 0)
            spoke = enemyTalk(battle, 6 + 2 * CHAR_getInt(actor, CHAR_ENEMY_BATTLEACTION), entryNo) || spoke;
        if (spoke && !closeSegment(__LINE__)) return false;
        if (kindOf(actor) == kKindGuildMonster) {
            BATTLE_movieAppendf("GMN|m%X|0|", entryNo);
            // A guild monster leaves after its single action. Its side is read before the record
            // is freed, and the entry is cleared so that it does not keep the freed pointer.
            const int side = CHAR_getInt(actor, CHAR_BATTLESIDE);
            CHAR_freeChara(actor);
            if (side == 0 || side == 1) BATTLE_clearEntry(&rec.side[side].extra);
        }
    }

    if (BATTLE_checkIndex(battle)) {
        // Side 0 is tested first, so a battle with nobody standing on either side ends here and
        // does not go on to a next encounter.
        if (BATTLE_countStanding(battle, 0) == 0) {
            BATTLE_writeEndToken();
            closeSegment(__LINE__);
            return false;
        }
        if (BATTLE_countStanding(battle, 1) == 0) {
            // With another encounter waiting, side 1 is cleared for it instead of ending the
            // battle. The action loop stops either way, so the result of closing the segment is
            // not needed.
            if (rec.nextEncounter == -1)
                BATTLE_writeEndToken();
            else
                BATTLE_writeClearToken(battle, 10);
            closeSegment(__LINE__);
            return false;
        }
    }

    // A surprised fighter's second command is not promoted. A pet without a rider returns early:
    // its segment stays open, and what it wrote goes out with the next closing.
    if (isLive(actor) && !(item.sideFlags & 1) && CHAR_getInt(actor, CHAR_BATTLECOM4) != -1 && entryNo >= 0) {
        // A pet carrying nobody keeps its second command for its own next action.
        if (kindOf(actor) == CHAR_TYPEPET && !riderOf(actor) &&
            CHAR_getInt(actor, CHAR_BATTLECOM1) != BATTLE_COM_RIDER)
            return true;
        promoteSecondCommand(battle, actor, entryNo);
    }
    return closeSegment(__LINE__);
}

// ---- the end of the turn
// ----------------------------------------------------------------------------------------------

void endOfTurn(int battle) {
    // Settles what is counted per turn: mounts, links and rebirth. It then closes the movie and
    // sends it. It also runs when the action loop stopped early.
    BattleRecord& rec = BattleArray[battle];
    int reborn = 0;
    for (int s = 0; s < 2; ++s) {
        for (BattleEntry& e : rec.side[s].entry) {
            Chara* c = BATTLE_getEntryChara(&e);
            if (!c || !CHAR_CheckCharPointer(c) || kindOf(c) != CHAR_TYPEPLAYER) continue;
            const int n = 10 * s + e.data[BATTLE_ENTRY_BID];
            if (CHAR_getInt(c, CHAR_RIDEPET) != -1 && CHAR_getInt(c, CHAR_RIDESTEPS) < 1)
                BATTLE_Rider(battle, n, 1);
            if (CharaPlayerExt* ext = CHAR_getPlayerExt(c); ext && ext->linkedChara) {
                // Counted in turns, not actions: a link with 1 turn left is released in this pass.
                ext->linkedTurns -= 1;
                if (ext->linkedTurns <= 0) BATTLE_releaseLinkedChara(battle, n);
            }
            if (CHAR_getInt(c, CHAR_REBIRTHFLAG) == 0) continue;
            CHAR_isFeverTime(c);
            const bool inRange = n >= 0 && n < BATTLE_TURN_ENTRYNUM;
            // While fever time is left, or the flag is still 2, BATTLE_Rebirth is called only if
            // no action marked the entry as dodging this turn. Once the time has run out the count
            // is reset and the call is made regardless.
            if (CHAR_getInt(c, CHAR_FEVERHAVETIME) > 0 || CHAR_getInt(c, CHAR_REBIRTHFLAG) == 2) {
                CHAR_setInt(c, CHAR_REBIRTHFLAG, 1);
                if (inRange && BattleTurnEntryCounts[n] == 0 && BATTLE_Rebirth(battle, n, 0) == 1) ++reborn;
            } else {
                if (inRange) BattleTurnEntryCounts[n] = 0;
                CHAR_setInt(c, CHAR_REBIRTHFLAG, 1);
                if (BATTLE_Rebirth(battle, n, 0) == 1) ++reborn;
            }
        }
    }
    // The closing line is left out when a rebirth call returned 1. The second closing collects
    // whatever the steps above wrote if no line was said.
    if (reborn == 0 && enemyTalk(battle, 2, -1)) closeSegment(__LINE__);
    closeSegment(__LINE__);
    BATTLE_sendTurnMovie(battle, TurnPlayers, TurnPlayerCount);
    // Surprise lasts one turn. The items hold their own copy of the flags, so the side's bit can
    // be dropped once the movie is sent.
    rec.side[0].flags &= ~1;
    rec.side[1].flags &= ~1;
}

// Gives an action a clean start. It runs before the actor is tested, so a skipped fighter leaves
// nothing behind. The action queue is not touched here.
void resetActionState() {
    for (int l = 0; l < 2; ++l) {
        for (int& n : BATTLE_actedEntries[l]) n = -1;
        BATTLE_actedEntryCount[l] = 0;
    }
    for (int& t : ActionTargets) t = -1;
    BATTLE_clearSkillUpList();
    OpenAction = 0;
    StatusRefresh = 1;
    for (int& m : BATTLE_actionDodgeMarks) m = 0;
    BATTLE_actionWeaponMotion = 0;
}

}  // namespace

// Adds the number to both lists, so one action counts down both effects. A full list drops it.
void BATTLE_addActedEntry(int entryNo) {
    for (int l = 0; l < 2; ++l)
        if (BATTLE_actedEntryCount[l] < BATTLE_ACTEDLIST_MAX)
            BATTLE_actedEntries[l][BATTLE_actedEntryCount[l]++] = entryNo;
}

// Runs one turn from gathered commands to the sent movie. The item table, player list and action
// lists are shared by all battles, so one turn must finish before another starts. An invalid
// battle index does nothing.
void BATTLE_processTurn(int battle) {
    if (!BATTLE_checkIndex(battle)) return;
    BattleRecord& rec = BattleArray[battle];

    BATTLE_clearBattleText();
    ItemCount = 0;
    TurnPlayerCount = 0;
    for (int& c : EntryCommandCounter) c = 0;
    for (int& c : BattleTurnEntryCounts) c = 0;
    BATTLE_clearSkillUpList();
    resetActionState();
    BattleActionQueueCount = 0;

    // A rate set for this battle wins over the global ones, also when it is 0. It is a percentage:
    // on success first commands use speed mode 2, or 4 in player battles, and second commands the
    // mode after it.
    const int rate = rec.dexRearrangeSet              ? rec.dexRearrangeRate
                     : rec.type == BATTLE_TYPE_P_vs_P ? GameRules.globaldexrearrangeratepvp
                                                      : GameRules.globaldexrearrangeratepve;
    int speedMode = 0;
    if (UTIL_random(0, 99) < rate) speedMode = rec.type == BATTLE_TYPE_P_vs_P ? 4 : 2;

    buildItems(battle, speedMode);
    guildMonsterPhase(battle, speedMode);
    ridingPhase(battle);
    // Sets the movie buffer to its opening mark and drops what was in it, so the phases that write
    // movie tokens have to come after this call.
    BATTLE_beginTurnMovie();
    BATTLE_EnemyTalk(battle, 1, -1);
    vacatedPhase(battle);
    linkPhase(battle);

    // Taken once, before the first action. When one side already has nobody standing, the
    // before-action script event is not fired this turn.
    const bool decided = BATTLE_countStanding(battle, 0) == 0 || BATTLE_countStanding(battle, 1) == 0;
    for (int i = 0; i < ItemCount; ++i) {
        BattleActionItem& it = Items[i];
        if (!it.actor) continue;
        // The script has the last word on speed. It must run before the sort, and the combination
        // groups are formed from the sorted order.
        it.speed = NPC_Lua_FireBattleCalcDexEvent(battle, CHAR_getInt(it.actor, CHAR_INDEX), it.actionNumber,
                                                  it.sideFlags, it.speed);
    }
    // Equal speeds keep the order in which the items were gathered.
    std::stable_sort(Items, Items + ItemCount,
                     [](const BattleActionItem& a, const BattleActionItem& b) { return a.speed > b.speed; });
    BATTLE_formComboGroups(battle, Items, ItemCount, EntryCommandCounter);

    for (int i = 0; i < ItemCount; ++i) {
        BattleActionItem& it = Items[i];
        // Only first commands are prepared and paid for here; promoteSecondCommand does the same
        // for a second command when its turn comes.
        if (it.actionNumber != 0 || !isLive(it.actor) || knockedOut(it.actor)) continue;
        if (it.sideFlags & 1) {
            CHAR_setInt(it.actor, CHAR_BATTLECOM1, BATTLE_COM_NONE);
            CHAR_setInt(it.actor, CHAR_BATTLEIDLETURNS, 0);
        }
        BATTLE_applyTechRateOptions(it.actor);
        BATTLE_sendFpConsume(battle, it.actor);
    }
    // Skill levels gained so far must be written now, because resetActionState empties the list at
    // the start of the first action.
    if (BATTLE_skillUpCount() > 0) {
        BATTLE_writeSkillUpLead();
        BATTLE_writeSkillUpToken(battle);
    }

    // One context serves the whole turn. It points at the working data above, so an action changes
    // the same flags that afterAction reads. Actor and entry number are filled in per action.
    BattleActionContext ctx{};
    ctx.battle = battle;
    ctx.statusRefresh = &StatusRefresh;
    ctx.openAction = &OpenAction;
    ctx.actionList = Items;
    ctx.actionCount = ItemCount;
    ctx.targets = ActionTargets;

    for (int i = 0; i < ItemCount; ++i) {
        const BattleActionItem& item = Items[i];
        Chara* actor = item.actor;
        resetActionState();
        if (!isLive(actor)) continue;
        if (CHAR_getInt(actor, CHAR_BATTLEMODE) != BATTLE_CHARMODE_C_OK) {
            if (debugOn()) {
                char line[256];
                BATTLE_sendDebugMsg(
                    battle, TRANSLATE_format(line, sizeof line, kMsgSkipAction, CHAR_getUseName(actor)));
            }
            continue;
        }
        // A fighter may have fallen to an earlier action since the order was made, so this is
        // tested when its turn comes.
        if (knockedOut(actor) || (CHAR_getInt(actor, CHAR_BATTLEFLG) & CHAR_BATTLEFLG_DIEPOINT)) continue;

        BATTLE_actionDamageRate = 1.0f;
        BATTLE_actionDamageUpRate = 1.0f;
        BATTLE_actionWeaponClass = BATTLE_getRangedWeaponClass(actor);
        const int entryNo = BATTLE_getCharaEntryNo(battle, actor);
        BattleEntry* entry = actorEntry(actor);
        const bool surprised = item.sideFlags & 1;

        // A taunt is considered only when the fighter keeps its own command. A confused action is
        // not redirected and does not use up a taunt turn.
        if (!surprised && BATTLE_confusionAction(battle, actor, 1) == 1) tauntRule(battle, actor, entry);
        ActionTargets[0] = CHAR_getInt(actor, CHAR_BATTLECOM2);
        provocationRule(battle, actor, entry, item.side, entryNo);

        // A fighter stopped by its status skips the after-action steps, so its action counts
        // nothing down. Text already written stays in the movie buffer for the next closing.
        if (BATTLE_statusBeforeAction(battle, entryNo) == 0) {
            CHAR_setInt(actor, CHAR_BATTLECOM1, BATTLE_COM_NONE);
            continue;
        }
        if (CHAR_getInt(actor, CHAR_BATTLECOM1) == kComCombination)
            BATTLE_checkComboGroup(battle, Items, ItemCount, i);
        if (kindOf(actor) == CHAR_TYPEPET && !surprised && BATTLE_PetLeave(battle, entryNo, 0) == 2) {
            // The freed record may be taken again this turn: the pet's later actions must not act for it.
            for (int k = i + 1; k < ItemCount; ++k)
                if (Items[k].actor == actor) Items[k].actor = nullptr;
            if (!closeSegment(__LINE__)) break;
            continue;
        }
        if (kindOf(actor) == CHAR_TYPEENEMY) {
            if (enemyTalk(battle, 3, entryNo) && !closeSegment(__LINE__)) break;
            const int action = CHAR_getInt(actor, CHAR_ENEMY_BATTLEACTION);
            if (action >= 0 && enemyTalk(battle, 5 + 2 * action, entryNo) && !closeSegment(__LINE__)) break;
        }

        // Set again because provocation or a later step may have changed the target since the
        // first time.
        ActionTargets[0] = CHAR_getInt(actor, CHAR_BATTLECOM2);
        for (BattleSide& side : rec.side)
            for (BattleEntry& e : side.entry) e.data[BATTLE_ENTRY_HIT] = 0;
        for (int& n : BATTLE_actionHits) n = 0;
        // Read again after the command rules have run. It has to come before weaponChecks, which
        // may replace the class with the bow's for a random shot.
        BATTLE_actionWeaponClass = BATTLE_getRangedWeaponClass(actor);
        weaponChecks(actor);
        assassinConversion(battle, actor, entryNo);

        BATTLE_getDamageUpRate(battle, entryNo);
        rec.bodyGuardMark = -1;
        if (kindOf(actor) == kKindGuildMonster) BATTLE_guildMonsterAction(battle, entryNo);

        ctx.actor = actor;
        ctx.actorEntry = entryNo;
        if (!decided) {
            // The index is set only around the event call. Actions queued by the script run before
            // the actor's own, and the command is read again afterwards to choose between a
            // combination and a normal action.
            BATTLE_actionQueueBattle = battle;
            NPC_Lua_FireBattleBeforeActionEvent(battle, CHAR_getInt(actor, CHAR_INDEX), BATTLE_enqueueAction);
            BATTLE_actionQueueBattle = -1;
            if (BattleActionQueueCount > 0) BATTLE_runQueuedActions(ctx);
        }
        if (CHAR_getInt(actor, CHAR_BATTLECOM1) == kComCombination) {
            // The combination takes the place of the dispatch and of the after-action event.
            const int combo = BATTLE_runComboAttack(ctx, i);
            // A result of 1 skips the after-action steps and goes on to the next item; other
            // results that are not -1 take the normal path through afterAction.
            if (combo == 1) continue;
            if (combo == -1) break;  // the battle text is full
        } else {
            BATTLE_doAction(ctx);
            if (isLive(actor)) {
                BATTLE_actionQueueBattle = battle;
                NPC_Lua_FireBattleAfterActionEvent(battle, CHAR_getInt(actor, CHAR_INDEX),
                                                   BATTLE_enqueueAction);
                BATTLE_actionQueueBattle = -1;
            }
            // Runs even if the actor died or was freed, since queued actions may belong to other
            // fighters.
            BATTLE_runQueuedActions(ctx);
        }

        if (!afterAction(battle, actor, entryNo, item)) break;
    }

    endOfTurn(battle);
}

void BATTLE_promoteSecondCommand(int battle, Chara* actor, int entryNo) {
    promoteSecondCommand(battle, actor, entryNo);
}

// Runs each queued action with its own command put in the first three slots, then restores the
// fighter's chosen command if it is still there. The count is read again on each pass, so an
// action queued meanwhile also runs. The entry is copied first, so later changes to the queue
// cannot alter the one in progress.
void BATTLE_runQueuedActions(BattleActionContext& ctx) {
    for (int i = 0; i < BattleActionQueueCount; ++i) {
        BattleQueuedAction q = BattleActionQueue[i];
        if (!isLive(q.chara)) continue;
        const int saved[3] = {CHAR_getInt(q.chara, CHAR_BATTLECOM1), CHAR_getInt(q.chara, CHAR_BATTLECOM2),
                              CHAR_getInt(q.chara, CHAR_BATTLECOM3)};
        CHAR_setInt(q.chara, CHAR_BATTLECOM1, q.kind);
        CHAR_setInt(q.chara, CHAR_BATTLECOM2, q.target);
        CHAR_setInt(q.chara, CHAR_BATTLECOM3, q.techId);
        // A copy keeps the caller's actor and entry number intact, but its pointers still lead to
        // the same targets and flags.
        BattleActionContext run = ctx;
        run.actor = q.chara;
        run.actorEntry = BATTLE_getCharaEntryNo(ctx.battle, q.chara);
        BATTLE_doAction(run);
        if (isLive(q.chara)) {
            CHAR_setInt(q.chara, CHAR_BATTLECOM1, saved[0]);
            CHAR_setInt(q.chara, CHAR_BATTLECOM2, saved[1]);
            CHAR_setInt(q.chara, CHAR_BATTLECOM3, saved[2]);
        }
    }
    BattleActionQueueCount = 0;
}

// Returns 1 when the fighter keeps its command. Mode 2 only asks and changes nothing. Otherwise
// rolls 0 to 19 keep the command, 20 to 29 do nothing, 30 to 39 change position, 40 to 49 guard
// and 50 to 99 attack. A character without an entry is handled like a confused one.
int BATTLE_confusionAction(int battle, Chara* chara, int mode) {
    BattleEntry* e = chara ? actorEntry(chara) : nullptr;
    if (e && e->data[BATTLE_ENTRY_CONFUSION] <= 0) return 1;
    if (mode == 2) return 0;
    const int r = UTIL_random(0, 99);
    if (r < 20) return 1;
    if (!chara) return 0;
    if (r < 30) {
        CHAR_setInt(chara, CHAR_BATTLECOM1, BATTLE_COM_NONE);
    } else if (r < 40) {
        CHAR_setInt(chara, CHAR_BATTLECOM1, BATTLE_COM_POSITION);
    } else if (r < 50) {
        CHAR_setInt(chara, CHAR_BATTLECOM1, BATTLE_COM_GUARD);
    } else {
        CHAR_setInt(chara, CHAR_BATTLECOM1, BATTLE_COM_ATTACK);
        const int own = BATTLE_getCharaEntryNo(battle, chara);
        // The place is drawn from both sides, so a confused fighter may hit its own.
        // BATTLE_adjustTarget turns the drawn place into a usable target.
        CHAR_setInt(chara, CHAR_BATTLECOM2, BATTLE_adjustTarget(battle, own, UTIL_random(0, 19)));
        CHAR_setInt(chara, CHAR_BATTLEFLG, CHAR_getInt(chara, CHAR_BATTLEFLG) | 0x8000);
    }
    CHAR_setInt(chara, CHAR_BATTLECOM3, 0);
    return 0;
}

// Returns 1 when the skill may be used: for a row out of range, for an empty mask, or when the
// weapon type's bit is set. Type 3 needs bit value 8. A negative type is tested as type 7, and
// types from 32 up skip the shift and are left to the custom item types.
int BATTLE_checkSkillWeapon(Chara* chara, int skillRow) {
    if (skillRow < 0 || skillRow >= SKILL_getSkillNum()) return 1;
    const int mask = SKILL_getInt(skillRow, SKILL_NEEDEQUIP);
    if (mask == 0) return 1;
    int w = BATTLE_getWeaponType(chara);
    if (w < 0) w = 7;
    if (w < 32 && (mask & (1 << w))) return 1;
    return ITEM_checkCustomTypeFlag(w, mask) ? 1 : 0;
}

void BATTLE_sendFpConsume(int battle, Chara* chara) {
    if (!isLive(chara)) return;
    const int row = techSkillRow(chara);
    if (row < 0 || SKILL_getInt(row, SKILL_EXPTABLE) != 2) return;
    // The cost is read before it is taken, so the token shows the price of the command as it was
    // chosen.
    const int cost = TECH_getFpConsume(chara);
    // On -2 the command is withdrawn whole, technique and target included, and no token is
    // written. The fighter then does nothing with its action.
    if (BATTLE_consumeTechFp(battle, chara) == -2) {
        CHAR_setInt(chara, CHAR_BATTLECOM3, -1);
        CHAR_setInt(chara, CHAR_BATTLECOM1, BATTLE_COM_NONE);
        CHAR_setInt(chara, CHAR_BATTLECOM2, -1);
        return;
    }
    BATTLE_writeFpSpentToken(BATTLE_getCharaEntryNo(battle, chara), cost);
}

// Charges a reborn fighter fever time and shows the cost. The callers use kind 8 for acting and
// kind 10 for dodging. A rebirth level outside 1 to the maximum costs a flat 100 instead of a
// roll. With 250 left, a cost of 100 leaves 150 and moves a running deadline to now plus 150. A
// cost of 0 is still shown.
void BATTLE_sendStatusToken(int battle, int entryNo, int costKind) {
    Chara* c = BATTLE_getEntryChara(battle, entryNo);
    if (!c || !CHAR_CheckCharPointer(c)) return;
    const int level = CHAR_getInt(c, CHAR_REBIRTHLEVEL);
    const int cost =
        level <= 0 || level > GameRules.maxrebirthlevel ? 100 : BATTLE_rollRateTable(level, costKind);
    if (cost > 0) {
        CHAR_isFeverTime(c);
        const int left = CHAR_getInt(c, CHAR_FEVERHAVETIME) - cost;
        // When the time is used up, both fields and the fever flag are cleared together. The
        // fighter is not changed back here; endOfTurn sees the empty time and calls
        // BATTLE_Rebirth.
        if (left <= 0) {
            CHAR_setInt(c, CHAR_FEVERHAVETIME, 0);
            CHAR_setInt(c, CHAR_FEVERENDTIME, 0);
            CHAR_offFlg(kFile, __LINE__, c, CHAR_FLG_FEVER);
        } else {
            CHAR_setInt(c, CHAR_FEVERHAVETIME, left);
            // The deadline is a clock second: held at the largest second rather than wrapped.
            const int64_t deadline = static_cast<int64_t>(left) + NowTime.sec;
            // An end time of 0 is left at 0, so charging the cost does not start a clock that was
            // not running.
            if (CHAR_getInt(c, CHAR_FEVERENDTIME) != 0)
                CHAR_setInt(c, CHAR_FEVERENDTIME,
                            static_cast<int32_t>(std::min<int64_t>(deadline, INT32_MAX)));
        }
    }
    BATTLE_writeStatusValueToken(entryNo, cost);
}

// Leaves its answer in BATTLE_actionDamageUpRate; the return value only tells whether the
// character was valid. A bonus of 50 gives 1.5, and one of -100 or lower falls back to 1.0. The
// count runs down after the action, so an effect with 1 left still applies to this one.
int BATTLE_getDamageUpRate(int battle, int entryNo) {
    Chara* c = BATTLE_getEntryChara(battle, entryNo);
    if (!c || !CHAR_CheckCharPointer(c)) return 0;
    BattleEntry* e = actorEntry(c);
    if (e && e->data[BATTLE_ENTRY_DAMAGEUP1] > 0) {
        const float rate = (e->data[BATTLE_ENTRY_DAMAGEUP2] + 100.0f) / 100;
        BATTLE_actionDamageUpRate = rate > 0 ? rate : 1.0f;
    } else {
        BATTLE_actionDamageUpRate = 1.0f;
    }
    return 1;
}

// Ends a player's link, recomputes the parameters and shows the base image again. A reborn fighter
// gets no image token. The token opens a list that has to be closed right after it, and the movie
// must already have been started.
void BATTLE_releaseLinkedChara(int battle, int entryNo) {
    BattleEntry* e = entryByNumber(battle, entryNo);
    Chara* c = e ? BATTLE_getEntryChara(e) : nullptr;
    if (!c || !CHAR_CheckCharPointer(c)) return;
    if (kindOf(c) == CHAR_TYPEPLAYER) {
        endCopyLink(c);
    }
    CHAR_updateParameters(c);
    if (CHAR_getInt(c, CHAR_REBIRTHFLAG)) return;
    BATTLE_writeSkillLeadTarget(kTechLinkRelease, 0, entryNo, -1, CHAR_getInt(c, CHAR_BASEIMAGENUMBER));
    BATTLE_writeEndList();
}
