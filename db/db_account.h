#pragma once
// Account work on the database workers and its main-loop completions: the character list, the
// name check that stores a new character, character deletion and move, the operator's account
// queries, and the account disable of the cheat and ban paths.

#include <cstdint>

struct Chara;
struct DbJob;

// The request of a character move (DBCMD_MOVE_CHAR, payload2); allocated by the asker with MyAlloc,
// freed by the completion.
struct MoveCharRequest {
    int32_t registNumber;
    char sourceCdkey[32];
    char targetCdkey[32];
    char reply[256];
};

// Size of the text buffer that the asker of commands 16, 17 and 18 hands over in payload2.
constexpr int DB_ACCOUNT_TEXT_SIZE = 4096;

// ---- workers (database threads): 1 on a completed run, 0 otherwise ------------------------------------
int DB_loadUser(int job);         // 1 DBCMD_LOAD_USER: the character list text
int DB_checkCharName(int job);    // 2 DBCMD_CHECK_NAME: name check and store, under a write lock
int DB_clearBadMsg(int job);      // 10 DBCMD_CLEAR_BADMSG
int DB_deleteCharacter(int job);  // 14 DBCMD_DELETE_CHAR: backup copies, then delete, one transaction
int DB_listAccount(int job);      // 16 DBCMD_LIST_USER
int DB_setAccountId(int job);     // 17 DBCMD_SET_ACCOUNT_ID
int DB_findAccountId(int job);    // 18 DBCMD_FIND_ACCOUNT_ID
int DB_moveCharacter(int job);    // 20 DBCMD_MOVE_CHAR

// ---- completions (main loop) -----------------------------------------------------------------------------
int DB_loadUserCompletion(int job);
int DB_checkCharNameCompletion(int job);
int DB_deleteCharCompletion(int job);
int DB_accountTextCompletion(int job);  // 16, 17 and 18
int DB_moveCharCompletion(int job);

// One entry of the character list ("%s|%d\z...|") into out (cut at outSize - 1 bytes).
void DB_formatCharListEntry(char* out, int outSize, const char* name, const int32_t values[18],
                            const char* jobName, int renewal, int baseImage, int title);
