#pragma once
// The WatchEvent NPC type (its script runs on what characters near it do) and the loop that shows and
// hides the watch NPCs by the phase of the game day.

struct Chara;

constexpr int NPC_KIND_WATCHEVENT = 61;

int NPC_WatchEventInit(Chara* npc);
// Called by the senders around the watcher: the action code (1 move, 50 turn, 52 pick up, 53 put down),
// x, y and direction, and the action data (a move: the previous x and y; a put or pick-up: 0 item or
// 1 gold, then the item's world object or the amount).
void NPC_WatchEventWatch(int watcherObj, int actorObj, int action, int x, int y, int dir, int* data, int n,
                         const char* text);
// Hides the NPC (image 0) while its creation entry's phases exclude the current one, and shows it again
// with its saved image when they allow it; each change is sent once.
void NPC_WatchEventLoop(Chara* npc);
// Warps the character there and, when it is in a party, every other member of that party with it; the
// party is told.
void NPC_WarpWithParty(Chara* actor, int mapSet, int floor, int x, int y);
