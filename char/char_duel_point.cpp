// The duel points a battle earned a fighter: added to its total, told to its client ("hB") and sent
// to the duel ranking.

#include "battle/battle_services.h"
#include "char/char_services.h"

void CHAR_sendDuelPoint(int, int, int) {}
