// Least forms of the parts of the battle engine, and of their neighbours, that the turn, the action
// dispatch and the attack loops call before those parts are built: each does nothing or answers
// the value that changes nothing.

#include <climits>
#include <cstdio>
#include <cstring>

#include "battle/battle_action.h"
#include "battle/battle_attack.h"
#include "battle/battle_entry.h"
#include "battle/battle_position.h"
#include "battle/battle_roll.h"
#include "battle/battle_services.h"
#include "battle/battle_target.h"
#include "battle/battle_turn.h"
#include "item/item_handlers.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "core/console.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "lua/lua_item_events.h"
#include "net/kwel_send.h"
#include "skill/tech.h"

void BATTLE_changePosition(BattleActionItem*, int, int, int, int) {}  // PENDING(battle)
// Names who would move (a pet nobody rides hands the move to its owner under the partner number) and
// moves nobody yet: the action list, the entries' numbers and rows and the turn's counts stay.
int BATTLE_moveToOtherRow(BattleActionItem*, int battle, int entryNumber, int) {  // PENDING(battle): the move
    Chara* mover = BATTLE_getEntryChara(battle, entryNumber);
    if (!mover || !CHAR_CheckCharPointer(mover)) return -1;
    if (CHAR_getInt(mover, CHAR_WHICHTYPE) == CHAR_TYPEPET) {
        Chara* rider = CHAR_getPtr<Chara>(mover, CHAR_PET_RIDER_PTR);
        if (!rider || !CHAR_CheckCharPointer(rider)) {
            mover = CHAR_getPetOwner(mover);
            entryNumber += (entryNumber % 10) < 5 ? 5 : -5;
        }
    }
    return mover && CHAR_CheckCharPointer(mover) ? entryNumber : -1;
}

// PENDING(char): the loyalty the owner's pet-training skill adds on each change
void CHAR_addPetLoyalty(Chara* pet, int delta) {
    if (!CHAR_CheckCharPointer(pet)) return;
    const long v = static_cast<long>(CHAR_getInt(pet, CHAR_PET_VARIABLELOYALTY)) + delta;
    CHAR_setInt(pet, CHAR_PET_VARIABLELOYALTY, static_cast<int>(v < -10000 ? -10000 : v > 10000 ? 10000 : v));
}

void CHAR_resetBattleCommandMemory(Chara*) {}  // PENDING(char): the player block keeps no command memory yet

// PENDING(battle): the routines of the command kinds still to come; each action does nothing
void BATTLE_PetSwitch(int, int) {}  // PENDING(battle): the pet action
