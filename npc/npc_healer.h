#pragma once
// The healer NPC types: the free Healer, and the window healers that sell hit and force points.

struct Chara;

// Full hit and force points for the player and the pets it carries, then the healer's line to it.
void NPC_HealerHealAll(Chara* healer, Chara* player, const char* text);
