// Least forms of the ranking NPCs' windows that the companion answers reach, until the ranking NPC
// types are built: the pages are dropped.

#include "npc/npc_services.h"

void NPC_DuelRankingShow(const char*, int, int, int) {}  // PENDING(npc): the duel ranking window
void NPC_GoldRankingShow(const char*, int, int, int) {}  // PENDING(npc): the gold ranking window
void NPC_GoldRankingSendNoData(int, int) {}              // PENDING(npc): the no-data window
