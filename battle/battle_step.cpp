// The battle step of the main loop: moves one battle on according to its state.

#include "battle/battle_services.h"

void BATTLE_battleStep(int) {}
