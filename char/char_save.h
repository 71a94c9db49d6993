#pragma once
// Two ways of freezing a character: the save text (every persistent slot under its short key, one
// line) and the save snapshot (a deep copy of a player with its pets and items, handed whole to a
// database job so the worker never reads a live record).

#include "char/char_base.h"

constexpr int CHAR_SAVESTRING_MAX = 0x20000;  // the whole text, its NUL included

// 1 when every save key is distinct; otherwise prints the duplicate and 0 (start-up stops).
int CHAR_checkSaveKeys();
// The same check over the real common and player tables and the given pet table (tests).
int CHAR_checkSaveKeyTables(const struct CharSaveKey* petKeys, int petNum);
// The save text of a record, in a buffer of the calling thread that the next call overwrites.
const char* CHAR_makeSaveString(Chara* chara);
// The snapshot of a logged-in player, or null (everything taken so far is released).
Chara* CHAR_makeSaveCopy(Chara* player);
// Releases a snapshot: deletes its item copies, frees its pet copies, blocks and stores.
void CHAR_freeSaveCopy(Chara* copy);
// "%s#%d" of the account id and the registration number, escaped, at most 255 bytes. 1.
int CHAR_makeDBKey(Chara* chara, char* out, int size);
// 1 and the key for a valid record in use, else 0.
int CHAR_getDBKey(Chara* chara, char* out, int size);
