#pragma once
// The warp NPC: its init, the once-a-minute warp timer, and the routine that carries a player and the
// player's party through the warp's cell; with the game-time phase that warps and event NPCs follow.

#include <cstdint>

struct Chara;

// Phase bits of the game clock: a game day of 7,200 seconds in four parts.
enum NpcTimePhase : int {
    NPC_PHASE_MORNING = 1,  // 1,200 to 2,099 s into the day
    NPC_PHASE_DAY = 2,      // 2,100 to 4,799
    NPC_PHASE_EVENING = 4,  // 4,800 to 5,699
    NPC_PHASE_NIGHT = 8,    // 5,700 to 1,199 of the next day
    NPC_PHASE_ALL = 15,
};
// The phase bit of a NowTime second.
int NPC_getTimePhase(uint32_t nowSec);

// Layout of a warp's work block.
enum NpcWarpWork : int {
    NPC_WARP_DEST_MAP = 0,
    NPC_WARP_DEST_FLOOR = 1,
    NPC_WARP_DEST_X = 2,
    NPC_WARP_DEST_Y = 3,
    NPC_WARP_EXPIRY = 4,      // NowTime second of its removal, 0 never
    NPC_WARP_ITEM = 5,        // item id the travellers need, 0 none
    NPC_WARP_ITEM_ALL = 6,    // 1: every member must carry it
    NPC_WARP_ITEM_TAKEN = 7,  // 1: the item is consumed
    NPC_WARP_EFFECT = 8,      // effect number sent to each traveller, 0 none
    NPC_WARP_PHASES = 9,      // phase bits it works in, 0 always
    NPC_WARP_ALT_MAP = 10,    // where the travellers go when the item rule fails; floor 0 none
    NPC_WARP_ALT_FLOOR = 11,
    NPC_WARP_ALT_X = 12,
    NPC_WARP_ALT_Y = 13,
    NPC_WARP_WORK_NUM = 14,
};

// Kind of the warp NPCs (Chara slot CHAR_WHICHTYPE).
constexpr int NPC_WARP_KIND = 7;
// How often the warp timer runs.
constexpr int NPC_WARP_TIMER_MS = 60000;

// Init of the Warp type: reads the argument into the work block; 0 (the entry stopped for good) when a
// destination is no valid cell.
int NPC_WarpInit(Chara* npc);
// The warp timer: the warp's expiry and its phases.
void NPC_WarpLoop(Chara* npc);
// A player acting on the warp's cell: the player's party travels under the warp's item rule. 1 when the
// player was handled, 0 for anything but a valid player.
int NPC_WarpEvent(Chara* player, Chara* npc, int floor, int x, int y);
