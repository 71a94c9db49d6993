#pragma once
// What start-up, the main loop and shutdown call of the NPC framework: the NPC creation table with
// its cursor and lock (the generation passes), and the NPC file readers and writer.

#include <cstddef>
#include <cstdint>

#include "platform/thread.h"

struct NpcCreateEntry {
    int32_t use;
    int32_t disabled;
    int32_t liveCount;
    int32_t maxCount;
    int32_t intervalMs;  // negative: never
    int32_t lastGenSec;  // last-generation time
    int32_t lastGenUsec;
};
extern NpcCreateEntry* NpcCreateTable;
extern int NpcCreateNum;
extern int NpcGenCursor;
// Taken by the generation passes, the NPC file read and the dungeon builder.
extern PlatformMutex NpcCreateLock;

// In use, not disabled, below its maximum, a non-negative interval that has passed since its
// last generation (NowTime against the entry's stamp).
bool NPC_isCreateReady(int n);
// 1 when an NPC was made.
int NPC_generateFromCreate(int n);
void NPC_addCreateCount(int n);
// Main loop, once a second: a generation sweep under NpcCreateLock from NpcGenCursor on, ending
// after 500 tries or about 5 ms.
void NPC_generationSweep();

// Start-up, holding NpcCreateLock. 1 on success, 0 stops start-up.
int NPC_readNpcFiles();
int NPC_readToBossNpcFile();
// Shutdown: writes the NPCs of the generated dungeons.
void NPC_saveDungeonNpcFile();

// ---- positions of two characters -------------------------------------------------------------------
struct Chara;
// 1 when both stand on the same map set and floor, not on the same cell, n >= 1, and the target
// stands on one of the n cells straight ahead of the looker in its direction; else 0.
int NPC_isInFrontOf(const Chara* looker, const Chara* target, int n);

// ---- argument strings and window texts (the other readers: npc/npc_args.h) --------------------------
// The integer in "|" field n (from 0): -1 when the text ends before the field, 0 when it is empty.
int GUILD_getBarInt(const char* text, int n);
// The integer in "|" field n (from 0); 0 when the field is missing or empty.
int UTIL_getBarFieldInt(const char* text, int n);
// Centres a window text in place for a window 46 characters wide: each line (lines end at the two
// characters backslash and "n", which stay) of at most 45 bytes gets 23 - length / 2 blanks in front,
// longer lines stay as they are. The result keeps to size - 1 bytes and to 1,023, whole characters only.
void NPC_centerText(char* text, size_t size);
