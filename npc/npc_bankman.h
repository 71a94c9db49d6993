#pragma once
// The bank NPC type's handlers that other parts of the NPC framework call directly.

struct Chara;

// The talked handler of a bank NPC: opens the talker's bank window. The event command "portalbank"
// calls it with the player in the NPC's place.
void NPC_BankmanTalked(Chara* npc, Chara* talker, const char* text, int color, int mode);
