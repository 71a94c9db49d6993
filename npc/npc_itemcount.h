#pragma once
// The ItemCount NPC type: a server-wide counter of one kind of item that players fill (collecting) or
// draw from (selling), driven by its own script file and kept over restarts in its work file.

#include <cstddef>
#include <cstdio>

struct Chara;

constexpr int NPC_KIND_ITEMCOUNT = 62;

// The counter record in the NPC's work block, by index.
enum ItemCountField : int {
    ITEMCOUNT_TOTAL = 0,        // target (collecting) or first stock (selling) of the current entry
    ITEMCOUNT_COUNT = 1,        // pieces collected, or pieces left
    ITEMCOUNT_ITEMID = 2,       // item id of the current entry
    ITEMCOUNT_TYPE = 3,         // 0 collecting, anything else selling
    ITEMCOUNT_GOLD = 4,         // price per piece when selling, 0 free
    ITEMCOUNT_COUNTITEMID = 5,  // index of the current entry, -1 until set
};

// Windows of the type.
constexpr int ITEMCOUNT_WINDOW_MAIN = 374;
constexpr int ITEMCOUNT_WINDOW_COUNT = 375;
constexpr int ITEMCOUNT_WINDOW_MESSAGE = 376;

// The size of the path buffers of the work file.
constexpr size_t ITEMCOUNT_PATH_SIZE = 260;

// Brings the NPC's timers a and b up to date and, when the text at *cursor is "a" or "b", an optional
// "=", an optional sign and digits, sets that timer to the number (0 without digits) and leaves *cursor
// after it: 1; otherwise 0 with *cursor unchanged (the timers are brought up to date all the same).
int NPC_setGlobalTimer(Chara* npc, const char** cursor);
// Only brings the timers up to date.
void NPC_advanceGlobalTimers(Chara* npc);
// Whether a script run by `npc` for `talker` has timers: a script an item started runs on the player
// itself, whose slots there hold other values (encounter rate, charm).
bool NPC_hasGlobalTimers(const Chara* npc, const Chara* talker);

int NPC_ItemCountInit(Chara* npc);
void NPC_ItemCountLoop(Chara* npc);
void NPC_ItemCountTalked(Chara* npc, Chara* talker, const char* text, int color, int mode);
void NPC_ItemCountWindowTalked(Chara* npc, Chara* player, int seqNo, int button, const char* data);

// Makes entry `index` of the header lists current; with replaceItem also resets the count and gives the
// NPC a fresh shown piece of the new item. 1, or 0 with nothing changed.
int NPC_ItemCountSelectEntry(Chara* npc, int index, bool replaceItem);
// The highest entry index of the script named `argument`: -1 when the lists differ in length or hold a
// non-number, 0 when the file cannot be opened.
int NPC_ItemCountMaxEntryIndex(const char* argument);
// Sends window 375 for the "openitemcountwindow" line the player's window remembers. 1 sent.
int NPC_ItemCountOpenCountWindow(Chara* npc, Chara* player);
// Writes the count, the entry and the timers into the work file (written whole, then put in place). 1.
int NPC_ItemCountSaveWorkFile(Chara* npc);
// The work file's path (ITEMCOUNT_PATH_SIZE bytes). 1, or 0 after its console message.
int NPC_ItemCountWorkFilePath(Chara* npc, char* out);
// Reads the work file into the record at init (applying its map objects); 0, errno set by the open,
// when it cannot be opened.
int NPC_ItemCountReadWorkFile(Chara* npc, const char* path);
// Replaces, adds or (object 0 or below) drops the "object=" line of that cell in the work file. 1.
int NPC_ItemCountSetFileObject(Chara* npc, const int v[5]);

// Runs one stretch of the NPC's script: a talk or the loop (blockNumber 0, no section, lineNumber 0),
// a window button (the block and section), or the lines after line `lineNumber`. 1 when it ended
// normally, 0 on an error or when no block held.
int NPC_ItemCountRunScript(Chara* npc, Chara* talker, int blockNumber, const char* section, int lineNumber);

// The script's path for the NPC ("data/npc/" + argument) into out; false after message 1258 when the
// argument is empty or not a plain script name (then out holds the path for the message).
bool NPC_ItemCountScriptPath(Chara* npc, char* out, size_t size);
// Opens the NPC's script for reading (its path into `path`); null after message 1258 when it cannot be.
FILE* NPC_ItemCountOpenScript(Chara* npc, char* path, size_t size);
// Reads a decimal number with an optional sign at *p (32 bits); the cursor moves past it on success.
bool NPC_ItemCountReadNumber(const char** p, int* out);
