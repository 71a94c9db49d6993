#pragma once
// The "SEPlay" NPC type: every action of a character within its view plays its sound effect on that
// character's client.

struct Chara;

constexpr int NPC_KIND_SEPLAY = 67;

int NPC_SEPlayInit(Chara* npc);
// The actor's client gets the sound of the argument ("x|y|sound", the NPC's own cell when x or y is
// missing); whatever the action was.
void NPC_SEPlayWatch(int watcherObj, int actorObj, int action, int x, int y, int dir, int* data, int n,
                     const char* text);
