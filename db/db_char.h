#pragma once
// Character persistence on the database workers: the load of command 3 with the account locks,
// the save of commands 4 and 5 (and of character creation and shutdown), and their completions
// on the main loop.

#include "core/job_list.h"
#include <cstdint>

#include "db/db_services.h"

struct Chara;

// ---- queue helpers ---------------------------------------------------------------------------------
// Makes the job's text hold `text` (the node's buffer grows as needed).
void DB_setText(DbJob* job, const char* text);
// Takes one waiting job and runs its worker on the calling thread (1), or waits up to waitMs for a
// signal when nothing waits (0).
int DB_workerStep(int waitMs);
// Shutdown, before the synchronous saves: runs every waiting job on the calling thread, waits up to
// timeoutMs for the jobs the worker threads hold, then runs every completion. The number of jobs
// it ran itself. Waiting saves thus land before the shutdown saves them again, and no logout save
// or unlock is dropped.
int DB_finishQueuedJobs(int timeoutMs);
using DbQueueCounts = JobQueueCounts;
DbQueueCounts DB_getQueueCounts();

// ---- workers (database threads) and completions (main loop) of commands 3, 4, 5 and 6 -----------------
int DB_loadCharacter(int job);
// Guild id -1, title and sequence -1, the rest of the guild block 0, and no guild pointer.
void DB_detachGuild(Chara* chara);
int DB_loadCharCompletion(int job);
int DB_saveLogoutWorker(int job);
int DB_saveLogoutCompletion(int job);
int DB_saveCharWorker(int job);
int DB_saveCharCompletion(int job);
// Command 15: both save copies of the pair written in one transaction (both or neither), and on the main
// loop both copies freed and both players' save marks cleared.
int DB_saveTogetherWorker(int job);
int DB_saveTogetherCompletion(int job);
// The end of one character save on the main loop: the login log line, the script event, the copy freed
// and the live player's save mark cleared.
void DB_finishCharSave(const char* cdkey, Chara* copy, Chara* live, int result, const char* text);
int DB_unlockJob(int job);

// ---- pieces of the load ----------------------------------------------------------------------------
// 0 not locked, 1 locked (tbl_lock row or the address limit of the job's client address), -1 more than
// one tbl_lock row, 255 a query failed. serverName (256 bytes) gets the holder's name when exactly one
// row exists.
int DB_checkLoginLock(DbJob* job, char* serverName);
// Writes the account's tbl_lock row and its tbl_lock2 row with the job's client address.
bool DB_lockAccount(DbJob* job);
// Deletes every item and ends every pet a character holds (before the character itself is freed).
void DB_freeCharaBelongings(Chara* chara);
