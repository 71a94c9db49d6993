#pragma once
// Entering a battle (one character, a party, joining a running battle) and leaving it (one
// character, a whole battle, a pet, a client's request, an idle player), the reset after the battle,
// the duel-point penalties and the standby count of pets.

#include "battle/battle_services.h"

// 0 entered; 2 record not in use; 4 no free slot; 5 the side does not take this kind; 6 bad character.
// `slot` is the first slot tried for an enemy. The caller checks the battle index.
int BATTLE_NewEntry(Chara* chara, int battle, int side, int slot);
// The player with its battle pet and its party: 7 bad battle, 6 bad character, else the first failing
// entry code, else 0.
int BATTLE_PartyNewEntry(Chara* chara, int battle, int side);
// The player's battle pet on its side: an entry code, 0 when it has none.
int BATTLE_PetNewEntry(Chara* chara, int battle, int side);
// Removes the player's battle pet unless it is the ride pet: 0, 6 bad character, else the negated
// exit code.
int BATTLE_ExitPetOfChara(Chara* chara, int battle);
// Removes every occupant of slots 0-9 of both sides, battle mode 0: 2.
int BATTLE_ExitAll(int battle);
// Duel-point losses in a player-against-player battle for a knock-out and for fleeing.
void BATTLE_duelDeathPenalty(int battle, Chara* chara);
void BATTLE_duelEscapePenalty(int battle, Chara* chara);
// One more standby command for each of the player's pets on standby.
void BATTLE_countStandbyTurn(Chara* chara);
void BATTLE_countStandbyPetTurns(Chara* chara);
// 1 when the character shares the reward of a battle ending at its turn.
int BATTLE_canShareReward(int battle, Chara* chara);
int BATTLE_isRewardEligible(int battle, Chara* chara);
