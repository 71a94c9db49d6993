#pragma once
// The "WatchEx" NPC type: an event NPC that also starts its script for a player who steps within its
// view, and that is shown only in the phases of the game day its creation entry allows.
// (Its loop is NPC_WatchEventLoop, npc/npc_watchevent.h; its talk and window answers the Event type's.)

struct Chara;

constexpr int NPC_KIND_WATCHEX = 68;

int NPC_WatchExInit(Chara* npc);
// A step (action 1) of a player not following a party starts the script for it while the NPC is
// shown; the last value of the call goes on to the script.
void NPC_WatchExWatch(int watcherObj, int actorObj, int action, int x, int y, int dir, int* data, int n,
                      const char* text);
