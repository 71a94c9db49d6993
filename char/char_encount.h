#pragma once
// Encounter areas: the rows of the encounter file registered on the floors' encounter layers, and
// the encounter rates a character meets on a cell.

struct Chara;

// The number of the first row in use whose area id is `id`, or -1.
int ENCOUNT_getIndexFromId(int id);
// Reads and registers the areas of an encounter file (start-up reads `encountfile`); 1, or 0 when the
// file cannot be opened or the table cannot be allocated.
int ENCOUNT_initEncountFrom(const char* path, const char* dungeonPath);
// Releases the table (tests and a second start-up in one process).
void ENCOUNT_endEncount();
// The lowest and highest encounter rate at a cell for this character, 0 to 100.
int CHAR_getEncountProbMin(Chara* chara, int mapSet, int floor, int x, int y);
int CHAR_getEncountProbMax(Chara* chara, int mapSet, int floor, int x, int y);
