// Combination attacks: fighters of one side that attack the same target one right after the other
// in the acting order may merge into one attack, made by all of them at the first member's turn.
// The groups are formed once the order is fixed, checked before the first member acts (a member that
// cannot follow breaks them up) and carried out in place of the first member's action.

#include <algorithm>

#include <cstdio>

#include "battle/battle_action.h"
#include "battle/battle_combo.h"
#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "battle/battle_status.h"
#include "battle/battle_target.h"
#include "battle/battle_text.h"
#include "battle/battle_turn.h"
#include "char/char_base.h"
#include "core/console.h"
#include "core/random.h"
#include "core/translate.h"
#include "lua/lua_battle_events.h"

namespace {

using battle_fighter::kindOf;
using battle_fighter::validChara;

constexpr const char* kFile = "battle/battle_combo.cpp";
constexpr int kComCombination = 11;
constexpr int kMsgLoneCombination = 672;
constexpr int kEntries = BATTLE_TURN_ENTRYNUM;
constexpr int kListMax = 10;  // members announced at most
constexpr int kItemsMax = BATTLE_ACTIONITEM_MAX + 2;
constexpr int kStarterChance = 50;

// Which command of its fighter each item of this turn's groups stands for: 0 the first (slots
// 425-427), 1 the second (428-430). Written when the groups are formed.
int ItemCommand[kItemsMax];

int kindSlot(int which) {
    return which == 0 ? CHAR_BATTLECOM1 : CHAR_BATTLECOM4;
}
int targetSlot(int which) {
    return which == 0 ? CHAR_BATTLECOM2 : CHAR_BATTLECOM5;
}
int techSlot(int which) {
    return which == 0 ? CHAR_BATTLECOM3 : CHAR_BATTLECOM6;
}
int commandOfItem(int i) {
    return i >= 0 && i < kItemsMax ? ItemCommand[i] : 0;
}
// Where the item's command lives now: once a fighter's first action has run, its second command has
// been moved into the first command slots (and slot 428 emptied), so a later change of the second
// action must go there.
int currentCommandOf(const Chara* c, int i) {
    const int which = commandOfItem(i);
    return which == 1 && CHAR_getInt(c, CHAR_BATTLECOM4) == -1 ? 0 : which;
}

Chara* riderOf(const Chara* pet) {
    if (kindOf(pet) != CHAR_TYPEPET) return nullptr;
    Chara* rider = CHAR_getPtr<Chara>(pet, CHAR_PET_RIDER_PTR);
    return validChara(rider) ? rider : nullptr;
}
// The entry whose values speak for the fighter: its own, or its rider's for a ridden pet.
BattleEntry* speakingEntry(Chara* c) {
    if (BattleEntry* e = BATTLE_getCharaEntry(c)) return e;
    Chara* rider = riderOf(c);
    return rider ? BATTLE_getCharaEntry(rider) : nullptr;
}

// Standing, not confused, not provoked and able to reach the target.
bool qualifies(Chara* c, int target) {
    if (CHAR_getInt(c, CHAR_HP) <= 0) return false;
    BattleEntry* e = speakingEntry(c);
    if (!e || e->data[BATTLE_ENTRY_CONFUSION] > 0 || e->data[BATTLE_ENTRY_PROVOKED] != 0) return false;
    return BATTLE_checkPosition(c, target) == 1;
}

bool outOfPlay(const Chara* c) {
    const int mode = CHAR_getInt(c, CHAR_BATTLEMODE);
    return mode == BATTLE_CHARMODE_NONE || mode == BATTLE_CHARMODE_FINAL;
}

}  // namespace

void BATTLE_formComboGroups(int battle, BattleActionItem* items, int count, int* commandCounter) {
    int group = 0;
    int starter = -1, starterTarget = -1, starterSide = -1;
    int marks[kEntries] = {};
    for (int i = 0; i < count && i < kItemsMax; ++i) {
        BattleActionItem& it = items[i];
        Chara* a = it.actor;
        if (!validChara(a)) break;
        it.comboGroup = 0;
        const int entryNo = BATTLE_getCharaEntryNo(battle, a);
        const bool numbered = entryNo >= 0 && entryNo < kEntries;
        int which = 0;
        if (numbered) {
            which = commandCounter[entryNo] == 0 ? 0 : 1;
            commandCounter[entryNo] = which + 1;
        }
        ItemCommand[i] = which;
        const int kind = CHAR_getInt(a, kindSlot(which));
        const int target = CHAR_getInt(a, targetSlot(which));
        const bool ranged = BATTLE_isLongRangeAttack(a) != 0;

        if (starter >= 0 && kind == BATTLE_COM_ATTACK && target == starterTarget && !ranged &&
            it.side == starterSide && BATTLE_canSelectCommand(a) && numbered && !marks[entryNo] &&
            qualifies(a, target)) {
            CHAR_setInt(a, kindSlot(which), kComCombination);
            marks[entryNo] = 1;
            it.comboGroup = group;
            BattleActionItem& first = items[starter];
            CHAR_setInt(first.actor, kindSlot(ItemCommand[starter]), kComCombination);
            first.comboGroup = group;
            continue;
        }
        for (int& m : marks) m = 0;
        starter = -1;
        // Without the routine that makes a combination's hits, no combination starts.
        if (kind == BATTLE_COM_ATTACK && BATTLE_canSelectCommand(a) && !ranged && numbered &&
            BATTLE_comboHits && UTIL_random(1, 100) <= kStarterChance && qualifies(a, target)) {
            ++group;
            marks[entryNo] = 1;
            starter = i;
            starterTarget = target;
            starterSide = it.side;
        }
    }
}

void BATTLE_checkComboGroup(int battle, BattleActionItem* items, int count, int itemIndex) {
    if (itemIndex < 0 || itemIndex >= count) return;
    BattleActionItem& it = items[itemIndex];
    Chara* actor = it.actor;
    if (!validChara(actor)) return;
    if (BATTLE_isLongRangeAttack(actor)) {
        CHAR_setInt(actor, CHAR_BATTLECOM1, BATTLE_COM_ATTACK);
        CHAR_setInt(actor, CHAR_BATTLECOM3, 0);
        it.comboGroup = -1;
        return;
    }
    const int group = it.comboGroup;
    bool confirmed = false;
    for (int j = itemIndex + 1; group > 0 && j < count; ++j) {
        BattleActionItem& m = items[j];
        if (m.comboGroup != group) continue;
        Chara* c = m.actor;
        if (!validChara(c) || outOfPlay(c)) break;
        if ((kindOf(c) == CHAR_TYPEPET &&
             BATTLE_PetLeave(battle, BATTLE_getCharaEntryNo(battle, c), 1) != -1) ||
            BATTLE_confusionAction(battle, c, 1) == 0) {
            m.comboGroup = -1;
            break;
        }
        if (BATTLE_isLongRangeAttack(c)) {
            const int which = currentCommandOf(c, j);
            CHAR_setInt(c, kindSlot(which), BATTLE_COM_ATTACK);
            CHAR_setInt(c, techSlot(which), 0);
            CHAR_setInt(actor, CHAR_BATTLECOM1, BATTLE_COM_ATTACK);
            continue;
        }
        if (CHAR_getInt(c, CHAR_HP) > 0 && BATTLE_canSelectCommand(c)) {
            confirmed = true;
            break;
        }
    }
    if (!confirmed) CHAR_setInt(actor, CHAR_BATTLECOM1, BATTLE_COM_ATTACK);
}

int BATTLE_runComboAttack(BattleActionContext& ctx, int& itemIndex) {
    const int battle = ctx.battle;
    Chara* actor = ctx.actor;
    BattleActionItem* items = ctx.actionList;
    const int count = ctx.actionCount;
    if (!validChara(actor) || !items || itemIndex < 0 || itemIndex >= count) return 0;
    const int actorEntry = ctx.actorEntry;
    const int target = CHAR_getInt(actor, CHAR_BATTLECOM2);

    const int lead = target == actorEntry ? 100 : BATTLE_writeAttackLead(battle, target, actorEntry, 4);
    if (lead == -1) return 0;
    if (lead == 100) {
        // The target fell (or is the actor itself): a normal attack on another, from the start.
        CHAR_setInt(actor, CHAR_BATTLECOM1, BATTLE_COM_ATTACK);
        CHAR_setInt(actor, CHAR_BATTLECOM2, BATTLE_adjustTarget(battle, actorEntry, target));
        --itemIndex;
        return 1;
    }

    // The entry numbers of the members and the fighters that act for them (a ridden pet acts for its
    // rider's entry).
    int list[kListMax + 1];
    Chara* acting[kListMax];
    int n = 0;
    acting[n] = actor;
    list[n++] = actorEntry;
    const int group = items[itemIndex].comboGroup;
    int end = itemIndex + 1;
    bool consumed[kItemsMax] = {};
    while (group > 0 && end < count && end < kItemsMax && items[end].comboGroup == group) {
        const int j = end++;
        consumed[j] = true;
        Chara* c = items[j].actor;
        if (!validChara(c) || outOfPlay(c)) continue;
        const int entry = BATTLE_getCharaEntryNo(battle, c);
        if (entry == target) {
            // Attacking itself it cannot join: it keeps its own turn, as a normal attack. Its status
            // effects are left to that turn, so that they work on it once.
            CHAR_setInt(c, kindSlot(currentCommandOf(c, j)), BATTLE_COM_ATTACK);
            consumed[j] = false;
            continue;
        }
        if (BATTLE_statusBeforeAction(battle, entry) == 0 && BATTLE_closeMovieSegment() != 0) {
            // The battle text is full: the turn's actions end here, as after any action.
            CONSOLE_printf("%s:%d err : buffer over\n", kFile, __LINE__);
            CONSOLE_printf("%s(%d) \n", BATTLE_movieText(), BATTLE_battleTextLength());
            BATTLE_movieClear();
            return -1;
        }
        if (!BATTLE_canSelectCommand(c) || CHAR_getInt(c, CHAR_HP) <= 0) continue;
        if (n < kListMax) {
            acting[n] = c;
            list[n++] = entry;
        }
        BATTLE_addActedEntry(entry);
    }
    // The consumed items go first, the members left to act on their own right after them.
    Chara* taken[kItemsMax];
    int takenCount = 0;
    {
        BattleActionItem kept[kItemsMax];
        int keptCommand[kItemsMax];
        int keptCount = 0;
        int w = itemIndex + 1;
        for (int j = itemIndex + 1; j < end; ++j) {
            if (consumed[j]) {
                taken[takenCount++] = items[j].actor;
                ItemCommand[w] = ItemCommand[j];
                items[w++] = items[j];
            } else {
                keptCommand[keptCount] = ItemCommand[j];
                kept[keptCount++] = items[j];
            }
        }
        for (int k = 0; k < keptCount; ++k) {
            ItemCommand[w] = keptCommand[k];
            items[w++] = kept[k];
        }
    }
    list[n] = -1;

    const int leader = UTIL_random(0, n - 1);
    if (n == 1) {
        // The catalogue may hold no text for it: then nothing is printed.
        const char* lone = TRANSLATE_format(nullptr, 0, kMsgLoneCombination);
        if (lone && lone[0] != '\0') CONSOLE_write(lone);
    }
    BATTLE_writeComboLead(target);
    if (BATTLE_comboHits) BATTLE_comboHits(battle, list, target, leader);
    BATTLE_writeEndList();

    for (int k = 0; k < n; ++k) {
        Chara* c = acting[k];
        if (!validChara(c)) continue;
        BATTLE_actionQueueBattle = battle;
        NPC_Lua_FireBattleAfterActionEvent(battle, CHAR_getInt(c, CHAR_INDEX), BATTLE_enqueueAction);
        BATTLE_actionQueueBattle = -1;
        BATTLE_runQueuedActions(ctx);
    }
    for (int k = 0; k < n; ++k) {
        Chara* c = BATTLE_getEntryChara(battle, list[k]);
        if (validChara(c) && CHAR_getInt(c, CHAR_REBIRTHFLAG) == 1)
            BATTLE_sendStatusToken(battle, list[k], 8);
    }
    const bool decided = BATTLE_countStanding(battle, 1) == 0;
    for (int k = 0; k < takenCount; ++k) {
        Chara* c = taken[k];
        if (!validChara(c) || !CHAR_getInt(c, CHAR_USE) || CHAR_getInt(c, CHAR_BATTLECOM4) == -1) continue;
        if (kindOf(c) == CHAR_TYPEPET && !riderOf(c) && CHAR_getInt(c, CHAR_BATTLECOM1) != BATTLE_COM_RIDER)
            continue;
        const int entry = BATTLE_getCharaEntryNo(battle, c);
        if (entry < 0) continue;
        if (decided)
            BATTLE_writeActToken(entry);
        else
            BATTLE_promoteSecondCommand(battle, c, entry);
    }
    itemIndex += takenCount;
    if (ctx.statusRefresh) *ctx.statusRefresh = 0;
    return 0;
}
