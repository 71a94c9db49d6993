#pragma once
// The NPC type Windowman: a small script of chained windows below "data/npc/", each window a message
// text with buttons whose targets name the label where the next window stands.

#include <cstdint>
#include <cstdio>

#include "npc/npc_shop.h"

struct Chara;

// The window every Windowman dialogue shows.
constexpr int NPC_WINDOWMAN_WINDOW = 327;

// The physical lines and the significant lines read from the open Windowman script (its own counters,
// apart from the event script's).
extern uint32_t NPC_WindowmanLineNo;
extern int32_t NPC_WindowmanLinePos;

// Opens the NPC's script, finds its opening window (the first line that is no label) and shows it.
void NPC_WindowmanRunFile(Chara* npc, Chara* player);
// The event-script line reader counting into the Windowman's own counters.
int NPC_WindowmanReadLine(FILE* file, char* line);
// Parses one window line and sends it to the player; a malformed line prints its script error instead.
void NPC_WindowmanShowWindow(Chara* player, Chara* npc, const char* line);

extern const NpcShopType NpcWindowmanType;  // 14
