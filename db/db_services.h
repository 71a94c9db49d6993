#pragma once
// What start-up, the main loop and shutdown call of the database layer: the job queue with its
// nodes and worker threads, the completions, the session pool, the migrations and the saves.

#include <cstddef>
#include <cstdint>
#include <string>

struct Chara;

// Command numbers of database jobs (1 to 35; 15, 19, 22, 28 and 35 have no command).
enum DbCommand : int32_t {
    DBCMD_LOAD_USER = 1,
    DBCMD_CHECK_NAME = 2,
    DBCMD_LOAD_CHAR = 3,
    DBCMD_SAVE_LOGOUT = 4,
    DBCMD_SAVE_CHAR = 5,
    DBCMD_UNLOCK = 6,
    DBCMD_COUNT_JOB = 7,
    DBCMD_SKILL_POPULATION = 8,
    DBCMD_JOBSMASTER = 9,
    DBCMD_CLEAR_BADMSG = 10,
    DBCMD_SAVE_DUEL_RANKING = 11,
    DBCMD_LOAD_DUEL_RANKING = 12,
    DBCMD_FREE = 13,
    DBCMD_DELETE_CHAR = 14,
    DBCMD_SAVE_TOGETHER = 15,
    DBCMD_LIST_USER = 16,
    DBCMD_SET_ACCOUNT_ID = 17,
    DBCMD_FIND_ACCOUNT_ID = 18,
    DBCMD_MOVE_CHAR = 20,
    DBCMD_CREATE_GUILD = 23,
    DBCMD_GUILD_FORWARD = 24,
    DBCMD_LOAD_GUILDS = 26,
    DBCMD_BACKUP_GUILD = 27,
    DBCMD_SET_TITLE = 29,
    DBCMD_RESET_CLOSENESS = 30,
    DBCMD_LOAD_GUILDBOX_PETS = 31,
    DBCMD_TAKE_GUILDBOX_PET = 32,
    DBCMD_STORE_GUILDBOX_PET = 33,
    DBCMD_DELETE_GUILDBOX_PETS = 34,
    DBCMD_MAX = 35,
};

enum DbJobState : int32_t { DBJOB_FREE = 0, DBJOB_WAITING = 1, DBJOB_RUNNING = 2, DBJOB_DONE = 3 };

// One node of the job queue. A request handed to DB_addQue is one filled on the caller's stack;
// only command, serial, fd, arg, payload1, payload2, callback, cdkey and peerText are taken from it.
struct DbJob {
    int32_t id;
    int32_t state;
    int32_t command;
    int32_t serial;  // requesting connection's serial number, -1 none
    int32_t fd;
    int32_t arg;
    int32_t result;
    char* text;  // the node's own buffer, at least 512 bytes
    int32_t textSize;
    int32_t queuedAt;
    char cdkey[32];
    // The asking client's address, copied from its connection when the job is queued on the main loop:
    // the account locks of the workers record and count it without reading the connection table.
    char peerText[22];
    void* payload1;
    void* payload2;
    DbJob* next;
    DbJob* prev;
    int32_t callback;  // script registry reference, -1 none
    // A job that writes two accounts (the save of two traders) names the second here: no earlier job of
    // either account may still be waiting or running when it starts.
    char cdkey2[32];
    // A character save (commands 4 and 5): what it writes of the character's guild, copied on the main
    // loop when the job was queued and freed after the completion; null without a guild of this server.
    struct GuildSaveCopy* guildCopy;
    // A login (command 3): the character's guild row is gone. The completion lets the character go
    // unless the guild list holds its guild (the worker does not read the list).
    int32_t guildRowGone;
};

// The two save copies of DBCMD_SAVE_TOGETHER (payload1), the live players they were taken of, and what
// each save writes of its guild (copied on the main loop, as for a single save; null without a guild).
struct DbSavePair {
    Chara* copies[2];
    Chara* lives[2];
    struct GuildSaveCopy* guilds[2];
};

// Start-up (after message 27): `num` nodes, each with its 512-byte text, all on the free list.
// 0 (after "%s:%d can not allocate memory %d") when the nodes cannot be allocated.
int DB_initQueue(int num);
// The node of a job number, or null.
DbJob* DB_getJob(int job);
// Queues a copy of the request (mode 1; mode 2 starts in state 2). The job number, or -1 with
// "%s:%d err:cannot add db que" when no node is free.
int DB_addQue(const DbJob* request, int mode);
// A request of the command that no connection asked for (serial, descriptor and callback -1), the rest
// empty: the caller adds its payloads and queues it.
DbJob DB_systemRequest(int command);
// Queues a job that no connection asked for (serial, descriptor and callback -1), in DB_addQue's mode.
int DB_addSystemJob(int command, int mode);
// Queues a character move (command 20) for the asking connection (descriptor, serial) and its
// character, whose completion answers that character: the character at `place` of account `from`
// goes to account `to` (each id cut to 31 bytes). The job number, or -1 when none could be queued.
int DB_queueMoveChar(int fd, int serial, Chara* asker, int place, const char* from, const char* to);
// Queues the unlock of an account (command 6, no connection) for a worker: the main loop never waits
// for the database. The job number; with no node free the account is unlocked at once on the calling
// thread and -1 returned.
int DB_queueUnlock(const char* cdkey);
// A logout save (command 4) run at once on the calling thread, worker and completion, for a logout the
// full queue refused: the character is saved, its account unlocked and the client answered all the
// same. 1 when the save went through.
int DB_saveLogoutNow(const DbJob* request);
// Makes a job's text buffer hold `source` (grows it to at least 512 bytes).
void DB_setJobText(char** text, int32_t* textSize, const char* source);
// Main loop: runs the completions of finished jobs (at most 100 per call).
void DB_runCompletions();
// Body of the database worker threads (slots 5 and 6).
void* DB_workerThread(void* unused);
// Completion of the skill-population job; start-up also calls it directly.
int DB_applySkillPopulation(int job);
// The backup of a dissolved guild (command 27: arg the guild id, result 9): the guild's rows of
// tbl_guild, tbl_guildMonster, tbl_guildItemBoxPet and tbl_guildItemBox copied into their backup
// tables and deleted, in one transaction (a failed copy deletes nothing). 1 on success.
int DB_backupGuildRows(int32_t guildId);
int DB_backupGuild(int job);
int DB_backupGuildCompletion(int job);

// The session pool and the schema migrations (start-up).
void ORM_initSessionPool();
void DB_runMigrations();

// Start-up, before any client is served: removes the account locks (tbl_lock and their tbl_lock2 rows)
// that name `serverName`, left by a run that ended without its shutdown; none of its players can be
// online now. Locks of other servers stay. The number of accounts unlocked, or -1 (after the error line).
int DB_clearOwnLocks(const char* serverName);

// Start-up, built-in companion store: the gold and duel rankings read from the character table (each the
// characters reaching the 110th best value).
struct KeshLocalStore;
void KESHSV_LoadRankings(KeshLocalStore* store);

// Shutdown, before the synchronous saves, and a logout that found the queue full: carries out every
// waiting job and runs the completions, so no older snapshot overwrites the later save and no logout save
// or unlock is lost.
int DB_finishQueuedJobs(int timeoutMs);
// Shutdown: synchronous save and unlock on the calling thread; 1 on success.
int DB_saveCharacter(Chara* chara);
// The same with the guild rows taken from a copy made on the main loop (null: no guild rows).
int DB_saveCharacterWith(Chara* chara, const struct GuildSaveCopy* guildCopy);
int DB_unlockAccount(const char* cdkey);
// Main loop (the walk speed check): closes the player's connection and sets EnableFlg 0 on its account,
// a direct statement as the caller needs its answer. 1 when the account row changed.
int DB_disableAccount(Chara* chara);

// ---- values scripts keep in tbl_globalregvalue (db/db_field.cpp) ----------------------------------
// The scope of a key by its first byte: "@" 2 the server, "#" 1 the account, any other 0 the character.
int32_t DB_fieldScope(const char* key, size_t length);
// Who writes or reads: the character's account id, data place number and registration number.
struct FieldOwner {
    const char* accountId;
    int32_t dataPlace;
    int32_t registNumber;
};
// A value read back: none, text, a number of an integer or floating-point column, or a failure.
struct FieldValue {
    enum Kind { None, Text, Integer, Number, QueryFailed, NoConnection } kind = None;
    std::string text;
    int64_t integer = 0;
    double number = 0;
};
// Main loop (Field.Set), waiting for the statement: writes the value (an account or server value into
// every row of its scope, then the writer's own row, in one transaction), or erases the scope's rows
// when the value is empty. 1 done; -3 no connection; -6 writing failed; -7 erasing failed.
int DB_fieldSet(const FieldOwner& owner, const std::string& key, const std::string& value);
// Main loop (Field.Get): the first row of the key's scope.
FieldValue DB_fieldGet(const FieldOwner& owner, const std::string& key);

// ---- guild item-box pets (commands 32 and 33) -------------------------------------------------------
// A pet's data as one tbl_guildItemBoxPet row holds it: the slots 3-75, the technique block, the five
// texts and the persistent flags.
struct Chara;
struct GuildRecord;
struct GuildItemBox;
class SqlConn;
constexpr int DB_BOXPET_INTS = 73;
constexpr int DB_BOXPET_TECHS = 10;
constexpr int DB_BOXPET_TEXTS = 5;
struct DbBoxPetRow {
    int32_t ints[DB_BOXPET_INTS];
    int32_t techIds[DB_BOXPET_TECHS];
    int32_t techSeqs[DB_BOXPET_TECHS];
    char str[DB_BOXPET_TEXTS][32];
    int32_t flags;
};
void DB_boxPetRowFromChara(const Chara* pet, DbBoxPetRow& row);
// Fills the pet from the row; its owner's registration number stays what it was.
void DB_boxPetRowToChara(const DbBoxPetRow& row, Chara* pet);

// Queues the store of the pet kept in box pet slot `slot` (command 33): the job carries a copy of the pet
// made now, the slot records the job. False (nothing changed) when the queue is full.
bool DB_queueStoreBoxPet(GuildRecord* guild, GuildItemBox* box, int slot);
// Queues the load of the pet just taken out of box pet slot `slot` from the row of `boxPosition`
// (command 32); the slot records the pet and the job. False (nothing changed) when the queue is full.
bool DB_queueTakeBoxPet(GuildRecord* guild, GuildItemBox* box, int slot, int boxPosition, Chara* pet);
// Queues the read of a box's stored pets into its records (command 31), and the removal of every row of
// a box (command 34). False when the queue is full.
bool DB_queueLoadGuildBoxPets(GuildRecord* guild, GuildItemBox* box);
bool DB_queueDeleteGuildBoxPets(int guildId, int roomNumber);
// The workers and completions of the command table.
int DB_loadGuildBoxPets(int job);
int DB_loadGuildBoxPetsCompletion(int job);
int DB_deleteGuildBoxPets(int job);
int DB_takeGuildBoxPet(int job);
int DB_takeGuildBoxPetCompletion(int job);
int DB_storeGuildBoxPet(int job);
int DB_storeGuildBoxPetCompletion(int job);
// Database worker: the pet's row written, true on success (the error line printed otherwise).
bool GUILD_DB_insertBoxPet(SqlConn& conn, const DbBoxPetRow& pet, int guildId, int serverNumber, int roomId,
                           int boxPosition);
// Database worker: the row of the position deleted (also when none matched); false with conn.lastError.
bool GUILD_DB_deleteBoxPet(SqlConn& conn, int guildId, int roomId, int boxPosition);
