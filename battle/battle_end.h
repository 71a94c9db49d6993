#pragma once
// The end of a battle: the scripts are told, the win callbacks run, impossibly fast battles are
// caught, the experience pool, the spoils or the duel points are shared out, every fighter gets its
// rewards and leaves, the watch battles hanging on the battle are cleared and the record is freed.

#include "battle/battle_services.h"

// BATTLE_FinishBattle (battle/battle_services.h) runs the whole end. These are its steps, in order.

// The script win function (by name) and the native win callback of a won battle.
void BATTLE_runWinCallbacks(int battle);
// With `anitcheatingflg` on and no surprise: the side-0 players that finished too fast get a
// speed violation; with `highspeedblock` 1 the worst are disconnected and their accounts disabled.
void BATTLE_checkBattleSpeed(int battle);
// Duel points of a battle of type 2 or gain mode 1 with a winner: the losing players' tenths and
// the winners' pool are shared among the winning players (slot 478).
void BATTLE_shareDuelPoints(int battle);
// The experience pool of side 0 shared into slot 478 of its eligible fighters and sharing pets.
void BATTLE_shareExperiencePool(int battle);
// Loot mode 1: the spoils list shared out into the fighters' loot places.
void BATTLE_distributeLoot(int battle);

// Frees a battle record (the creators on failure, the watch battles, the end of battle): message
// 652 for an index outside the table.
void BATTLE_DeleteBattle(int battle);
// Unlinks the record from its watcher chain, frees it and deletes the items it still holds.
void BATTLE_clearBattle(int battle);
