#pragma once
// The readers that every NPC type shares for its argument string ("|" fields, "," numbers), the line
// readers of the NPC script files, and the small helpers of the event and battle NPCs.
//
// GUILD_getBarInt, UTIL_getBarFieldInt and NPC_centerText, which other folders call too, are declared
// in npc/npc_services.h.

#include <cstddef>
#include <cstdio>

#include "npc/npc_services.h"

struct Chara;

// A "|" field is read from at most this many bytes.
constexpr int NPC_BAR_FIELD_MAX = 263;

// The NPC's argument string, "" when it has none.
const char* NPC_getArgument(const Chara* npc);

// ---- "|" fields as integers (fields counted from 0) ---------------------------------------------------
// Missing field (the text ends before it begins, also right after a "|") and empty field (it begins
// with "|"):
//   NPC_getBarInt      -1 / -1
//   NPC_getBarIntB     -1 /  0
//   NPC_getBarInt0..3  -1 /  0  (fields 0 to 3; an empty text is a missing field 0)
int NPC_getBarInt(const char* text, int n);
int NPC_getBarIntB(const char* text, int n);
int NPC_getBarInt0(const char* text);
int NPC_getBarInt1(const char* text);
int NPC_getBarInt2(const char* text);
int NPC_getBarInt3(const char* text);
// Copies field 0 (at most NPC_BAR_FIELD_MAX bytes, and never more than size - 1, whole characters
// only) into dst; its length. An empty text gives "" and 0.
int NPC_getBarStr0(const char* text, char* dst, size_t size);

// ---- "|" fields as lists of "," numbers ---------------------------------------------------------------
// Field n (0 = first, an empty field counts as present and gives one number 0) read into out in order
// until a number is missing or the limit is reached; places of numbers not present keep their values.
// At most 1: -1 for a missing field, else 1 when a number was stored.
int NPC_getBarFieldInt(int n, const char* text, int* out);
// At most 2: 0 for a missing field or first number; otherwise the second number, 0 when there is none.
int NPC_getBarFieldInts2(int n, const char* text, int* out);
// At most 4, 7, 16: -1 for a missing field, else how many numbers were stored.
int NPC_getBarFieldInts4(int n, const char* text, int* out);
int NPC_getBarFieldInts7(int n, const char* text, int* out);
int NPC_getBarFieldInts16(int n, const char* text, int* out);

// ---- script-file lines -----------------------------------------------------------------------------
// Size of the line buffers of the script-file readers.
constexpr int NPC_SCRIPT_LINE_SIZE = 1024;
// Physical lines read by NPC_ItemCountReadLine and NPC_WatchEventReadLine; their owners reset them when
// they open a file and print them in syntax messages.
extern int NPC_ItemCountLineNo;
extern int NPC_WatchEventLineNo;
// Rewrites a line (at most NPC_SCRIPT_LINE_SIZE bytes) in place: outside double quotes blanks, tabs,
// "_", LF and CR are dropped and ASCII letters lower-cased, a byte of 0x80 or more travels with the next
// byte unchanged; a quoted part is kept as it is up to its closing quote, only LF and CR dropped.
void NPC_normalizeLine(char* line);
// The next line whose first byte is none of LF, CR and "#", normalised into out (NPC_SCRIPT_LINE_SIZE
// bytes); 1, or 0 at the end of the file.
int NPC_ItemCountReadLine(FILE* file, char* out);
// As NPC_ItemCountReadLine for WatchEvent files: a line is skipped only when it begins with "#" or LF,
// and CR is kept (only blanks, tabs, "_" and LF dropped outside quotes, only LF inside them).
int NPC_WatchEventReadLine(FILE* file, char* out);

// ---- event and battle NPCs ---------------------------------------------------------------------------
// Reads "a,b,c,d,e" at *cursor (each number with an optional sign; each of the first four followed by
// ","), sets the object image of cell (c, d) of floor b of map set a to e, keeping its tile, sends the
// cell to the players around, leaves *cursor after the fifth number and returns 1; 0 with *cursor
// unchanged when a comma is missing.
int NPC_parseIntList5(const char** cursor);
constexpr int NPC_RANDOM_SLOTS = 7;
// The id found by a uniformly drawn slot 0-6 counted round and round over the non-empty ids (-1 =
// empty); -1 when all seven are empty.
int NPC_pickRandomSlot(const int ids[NPC_RANDOM_SLOTS]);
// NPC_partyHasGlobalFlag is declared in npc/npc_services.h.
