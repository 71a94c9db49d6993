#pragma once
// What start-up, the main loop, shutdown and the other subsystems call of the NPC framework: the NPC
// creation table with its cursor and lock (the generation passes), the run-time makers of its rows,
// the NPC file readers and writer, and the to-boss table of the dungeon builder.

#include <cstddef>
#include <cstdint>

#include "npc/npc_types.h"
#include "platform/thread.h"

// ---- event flags and counters of a player, shared by event scripts and the Char script module ---------
struct Chara;
// Flag numbers are not range-checked here (callers do); a character without a player block reads 0 and
// keeps nothing. Getters give the flag's bit value (non-zero when set), not 1.
void NPC_clearGlobalFlag(Chara* chara, int n);
void NPC_setGlobalFlagT(Chara* chara, int n);
int NPC_getGlobalFlagT(Chara* chara, int n);
void NPC_clearGlobalFlagT(Chara* chara, int n);
void NPC_setLocalFlag(Chara* chara, int n);
int NPC_getLocalFlag(Chara* chara, int n);
void NPC_clearLocalFlag(Chara* chara, int n);
// Local counter n: 0-31 are bytes of the player block read as -128..127, higher numbers integers of the
// unsaved store ("LocalCounter%d"). Setting keeps the low 8 bits for the bytes; a store value of 0
// removes its key.
int NPC_getLocalCounter(Chara* chara, int n);
void NPC_setLocalCounter(Chara* chara, int n, int value);
// The masked flag word of the first member of the character's party (leader first) that has global
// event flag `bit`; 0 when none has it.
int NPC_partyHasGlobalFlag(Chara* chara, int bit);

constexpr int NPC_CREATE_NAME_SIZE = 64;
constexpr int NPC_CREATE_INLINE_ARG_SIZE = 48;
// The longest argument (terminator included) that still fits the inline buffer.
constexpr int NPC_CREATE_INLINE_ARG_MAX = 43;
// Integers 1 to 22 of a row, the NPC file's columns 3 to 24.
constexpr int NPC_CREATE_INT_NUM = 22;

// Who made a rule (integer 1).
enum NpcCreateOwner : int32_t {
    NPC_OWNER_FILE = 0,  // the NPC file or a script
    NPC_OWNER_DUNGEON = 1,
    NPC_OWNER_GUILDROOM = 2,
    NPC_OWNER_SCRIPTFLOOR = 5,
};

// One spawn rule.
struct NpcCreateEntry {
    int32_t use;             // 1 holds a rule, 0 free
    int32_t owner;           // int 1, NpcCreateOwner
    int32_t key2;            // int 2: a dungeon's configuration id; a template row's template id
    int32_t key3;            // int 3: a dungeon's sequence number
    int32_t anyTime;         // int 4: 0 = only while a player stands in the rectangle
    int32_t nearPlayers;     // int 5: 0 = never within 11 cells of a player
    int32_t mapId;           // int 6: map set 0-5
    int32_t floor;           // int 7
    int32_t x1, y1, x2, y2;  // ints 8-11: the spawn rectangle, corners included
    int32_t pos2X1, pos2Y1, pos2X2, pos2Y2;  // ints 12-15: kept and written back, read by nothing
    int32_t flags;                           // int 16: Chara slot 11; -100 means 384
    int32_t loopIntervalMs;                  // int 17: Chara slot 43
    int32_t dir;                             // int 18: Chara slot 10
    int32_t image;                           // int 19: Chara slots 4 and 5
    int32_t intervalMs;                      // int 20: between two attempts; negative: never
    int32_t maxCount;                        // int 21
    int32_t phases;                          // int 22: game-time phase bits, 0 = always
    char name[NPC_CREATE_NAME_SIZE];
    int32_t liveCount;   // NPCs made so far, less those a game master replaced
    int32_t lastGenSec;  // NowTime of the last attempt
    int32_t lastGenUsec;
    int32_t disabled;  // non-zero: never generate again
    int32_t type;      // row of NpcTypeTable
    char* arg;         // argInline, a separate block (MyAlloc) or null
    char argInline[NPC_CREATE_INLINE_ARG_SIZE];
    NpcHandlers handlers;  // the type row's, copied when the rule is made
};
// Integers 1 to 22 in file order.
extern int32_t NpcCreateEntry::*const NpcCreateInts[NPC_CREATE_INT_NUM];

extern NpcCreateEntry* NpcCreateTable;
extern int NpcCreateNum;
extern int NpcGenCursor;
// Taken by the generation passes, the NPC file read, the run-time makers, the dungeon file writer and
// the dungeon builder.
extern PlatformMutex NpcCreateLock;
// True while the once-a-second NPC generation runs (it holds NpcCreateLock on the main loop), or a
// script's one-NPC generation under NpcGenerationLock.
bool NPC_isGenerating();
// Main loop: NpcCreateLock held the way the generation holds it, with NPC_isGenerating true until the
// guard ends. An NPC made under it runs its init and the watch handlers of those who see it on this
// thread; the scripts among them then leave the lock alone instead of waiting on their own thread.
// Never nested: a caller asks NPC_isGenerating first.
class NpcGenerationLock {
  public:
    NpcGenerationLock();
    ~NpcGenerationLock();
    NpcGenerationLock(const NpcGenerationLock&) = delete;
    NpcGenerationLock& operator=(const NpcGenerationLock&) = delete;
};
// Main loop: a copy of the creation entry an NPC was made from, read under NpcCreateLock (the generation
// already holds it on this thread). False for players, pets and enemies, whose slot 525 holds other
// values, and for a number outside the table.
bool NPC_getCreateEntryOf(const Chara* c, NpcCreateEntry* out);

// In use, not disabled, below its maximum, a non-negative interval that has passed since its
// last generation (NowTime against the entry's stamp).
bool NPC_isCreateReady(int n);
// 1 when an NPC was made.
int NPC_generateFromCreate(int n);
void NPC_addCreateCount(int n);
// One NPC of used entry n is gone for good: the generation may make it again once the entry's interval
// has passed. Nothing for an entry outside the table, a free one or a count of 0. Takes NpcCreateLock.
void NPC_decCreateCount(int n);
// One attempt of a ready entry: stamps the attempt, makes the NPC and counts it. False when the entry
// was not ready (nothing is touched).
bool NPC_tryCreate(int n);
// Main loop, once a second: a generation sweep under NpcCreateLock from NpcGenCursor on, ending
// after 500 tries or about 5 ms.
void NPC_generationSweep();
// Microseconds of the clock that bounds the sweep; null restores the monotonic clock (tests set their own).
using NpcSweepClock = int64_t (*)();
void NPC_setSweepClock(NpcSweepClock clock);

// ---- rows made at run time -------------------------------------------------------------------------
// The argument buffer for `length` bytes: the inline buffer up to NPC_CREATE_INLINE_ARG_MAX, else a
// separate block of length + 1 bytes that becomes the entry's argument; null when that block cannot be
// had. A previous block is not released.
char* NPC_allocCreateArg(NpcCreateEntry* entry, int length);
// Forgets the inline buffer or frees a separate block; the argument is null afterwards.
void NPC_releaseCreateArg(NpcCreateEntry* entry);
// A ready-at-once rule for one NPC at (x, y) in the first free row: its index, or -1 (invalid cell,
// full table, or no memory for the argument, the row staying free). Takes NpcCreateLock.
int NPC_addCreateEntry(int type, int owner, int mapId, int floor, int x, int y, int image, const char* name,
                       const char* arg);
// A warp at point B leading to A and, unless oneWay is 1, one at A leading to B. 1, or 0 for an invalid
// point, a full table, or no memory for an argument. Takes NpcCreateLock.
int NPC_createWarpPair(int owner, int key2, int key3, int mapA, int floorA, int xA, int yA, int mapB,
                       int floorB, int xB, int yB, int imageA, int imageB, int oneWay, int extra1A,
                       int extra2A, int extra3A, int valueB, int valueA);
// A copy of the first used row with key 2 = templateId in the first free row, placed as a dungeon rule at
// (x, y) on `floor` and left free for the caller to finish and mark used; the clone has its own copy of
// the template's argument (a caller that gives it another one, or leaves the row free, releases it first
// with NPC_releaseCreateArg). 1 with both rows given out, or 0. The caller holds NpcCreateLock.
int NPC_cloneCreateEntry(int templateId, int key2, int key3, int floor, int x, int y, int* templateRow,
                         int* newRow);
// A clone of the template on a dungeon floor, marked used; direction random 0-7 for dirMode -1, else 6.
// 1 or 0. Takes NpcCreateLock.
int NPC_createAutoNpc(int templateId, int key2, int key3, int floor, int x, int y, int dirMode);

// ---- files -----------------------------------------------------------------------------------------
// Start-up, holding NpcCreateLock. 1 on success, 0 stops start-up.
int NPC_readNpcFiles();
int NPC_readToBossNpcFile();
// Shutdown: writes the NPCs of the generated dungeons.
void NPC_saveDungeonNpcFile();

// One pilot row of the to-boss file.
struct ToBossNpcEntry {
    int32_t id;
    int32_t image;
    int32_t requiredItem;
    int32_t message1, message2, message3;  // message-text ids
    int32_t rewardItem;                    // below 1: a random item of the pilot item list
    int32_t enabled;
    char name[NPC_CREATE_NAME_SIZE];
};
// Enabled rows first in file order, disabled rows from the end backwards.
extern ToBossNpcEntry* ToBossNpcTable;
extern int ToBossNpcNum;      // rows
extern int ToBossNpcReadNum;  // rows read whole
extern int ToBossNpcEnabledNum;

// ---- event cells ---------------------------------------------------------------------------------
// The routine of an event number (0 to NPC_EVENT_KIND_NUM - 1), run when a player acts on the cell of an
// NPC with that number: its result answers the client.
using NpcEventFunc = int (*)(Chara* player, Chara* npc, int floor, int x, int y);
constexpr int NPC_EVENT_KIND_NUM = 15;
// The routine bound to the event number, called with (player, NPC, floor, x, y); 0 for a number outside
// the table or without a routine.
int NPC_runEventObjectHandler(int eventNo, Chara* player, Chara* npc, int floor, int x, int y);
// The guild-room exit (event number 13): the player's party goes to its guild's hall.
int NPC_GuildWarpEvent(Chara* player, Chara* npc, int floor, int x, int y);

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
// longer lines stay as they are; a line keeps at most 255 bytes. The result keeps to size - 1 bytes and
// to 1,023, whole characters only.
void NPC_centerText(char* text, size_t size);

// ---- window replies the connection layer hands over -----------------------------------------------
// The answers to the windows of an item's event script, on the player's own object (window 326, one per
// button: NEXT, PREV, OK, YES, NO), called as (player, player, window, button, text).
void NPC_EventItemWindowNext(Chara* npc, Chara* player, int seqNo, int button, const char* data);
void NPC_EventItemWindowPrev(Chara* npc, Chara* player, int seqNo, int button, const char* data);
void NPC_EventItemWindowOk(Chara* npc, Chara* player, int seqNo, int button, const char* data);
void NPC_EventItemWindowYes(Chara* npc, Chara* player, int seqNo, int button, const char* data);
void NPC_EventItemWindowNo(Chara* npc, Chara* player, int seqNo, int button, const char* data);
// Runs the event script "data/npc/" + scriptName for the player, after `skip` lines (0: from its first
// block that holds) with window section `section` (0 none); a script item starts it with 0 and 0.
void NPC_EventWindowReply(Chara* player, const char* scriptName, const char* reply, int skip, int section);
// The answer to the bank window (339), also when a player stands in the bank NPC's place.
void NPC_BankmanWindowTalked(Chara* npc, Chara* player, int seqNo, int button, const char* data);

// ---- what the script game API calls of the NPC framework -------------------------------------------
// The bank window of the bank NPC type: the player's bank page as the bank at `npc` shows it (the
// player itself for the script and bank-page cases).
void NPC_BankmanOpenBank(Chara* npc, Chara* player);
// Opens the box of an "ItemboxEX" NPC (character kind 73) for the player whose key fits it.
void NPC_ItemBoxEXOpen(Chara* npc, Chara* opener);
// The battle of a StandEnemy NPC (character kind 40) against the player's party, started by a step onto
// its cell (how 1) or a talk (how 2); 1 when it started.
int NPC_StandEnemyEncount(Chara* npc, Chara* player, int how);
// The event-script command "encount": a battle of the player against the enemy list text of the NPC;
// 1 when it started.
int NPC_EventEncount(Chara* npc, Chara* player, const char* enemyList);
// The message-text codes and facing tests of npc/npc_event.h and npc/npc_position.h, which the script
// windows and range checks use as the NPC windows do.
int NPC_EventExpandText(Chara* chara, const char* src, char* dst, size_t size);
int NPC_isFacingTarget(const Chara* looker, const Chara* target, int n);
int NPC_isFaceToFace(const Chara* looker, const Chara* target, int n);
int NPC_getDistance(const Chara* a, const Chara* b);

// ---- the ranking windows the companion answers reach -------------------------------------------------
constexpr int NPC_KIND_DUELRANKING = 27;  // kind of the duel-ranking NPC
constexpr int NPC_KIND_GOLDRANKING = 54;  // kind of the gold-ranking NPC
// One page of ranking rows ("serial,rank,key,value,label|" each) from row `start` for the player of
// connection `serial` at the ranking NPC's object; the no-data window when there is nothing to show.
void NPC_DuelRankingShow(const char* rows, int start, int serial, int object);
void NPC_GoldRankingShow(const char* rows, int start, int serial, int object);
void NPC_GoldRankingSendNoData(int serial, int object);

// ---- the HouseMaster work the houses call -------------------------------------------------------------
struct HouseMasterState;
// Refreshes a HouseMaster's doors and positions after its house was taken (rented 1) or given up (0).
void NPC_HouseMasterUpdateHouse(Chara* master, HouseMasterState* state, int rented);
// Writes the house state file of the master's door point; 1 when written.
int NPC_HouseMasterWriteHouseFile(Chara* master, const HouseMasterState* state);

// ---- the job master's promotion, answered by the database layer ----------------------------------------
// The promotion request of the job count (payload of the database's job count): the counts are the
// answer; a job id of -1 is not asked.
struct NpcJobCountRequest {
    int32_t ancestry;
    int32_t ancestryCount;
    int32_t jobs[3];
    int32_t counts[3];
    Chara* npc;
};
// The promotion change that NPC_JobsmasterChangeJob applies (also the payload of the job master's
// database step, which nothing queues).
struct NpcJobChangeRequest {
    int32_t ancestry;
    int32_t newJob;
    int32_t rate;
    char cdkey[32];
    int32_t registNumber;
    int32_t highRank;  // 1 when the rank (1-7) before the change is above 2
    Chara* npc;
};
// The job count came back: the promotion question for the first job id asked, to the player still on
// the connection of that serial.
void NPC_JobsmasterShowConfirm(const NpcJobCountRequest* request, int serial);
// Applies a promotion change to the player on the connection of that serial; nothing when success is 0.
void NPC_JobsmasterChangeJob(int success, const NpcJobChangeRequest* change, int serial);
// Choice "3" of the job master's menu: the promotion checks without the gold, then the question (at
// once, or after the job count for ranks above 3). Below 0 when the player has no connection, else 0.
int NPC_JobsmasterMakeJobList(Chara* npc, Chara* player);
// The job list dialogue of the job master: a page of the job table (window 301) and the chosen job's
// information (window 302).
void JOBS_makeJobListPage(Chara* npc, Chara* player, int page);
void JOBS_makeJobInfoWindow(Chara* npc, Chara* player, const char* data);

// The summary a guild item box keeps of a stored pet, filled from the pet (every field but the used
// flag); the box-pet load of the database also makes its records with it.
struct GuildBoxPet;
void NPC_packPetRecord(const Chara* pet, GuildBoxPet* record, int boxPosition);
// True while the pet, taken out of a guild item box, still waits for its data from the box's row: the
// row is its one whole copy, so no save of its owner may keep it.
bool NPC_ItemBoxPetLoading(const Chara* pet);
// The player leaves: each of its pets still waiting for its row goes back to its box (the row stays the
// box's), and a pet the player swapped in for it comes back to the player's slot.
void NPC_ItemBoxReturnLoadingPets(Chara* player);
// The same for one pet whose row could not be read: false when no box waits for it or no player keeps it.
bool NPC_ItemBoxReturnLoadingPet(Chara* pet);

// A notice the system writes on the message board at (mapSet, floor, x, y), after the largest serial its
// file holds: the image, writer id, name and text given, the time now. The new serial, or -1 when the
// board has no file or it cannot be written.
int NPC_DengonAddNotice(int mapSet, int floor, int x, int y, int image, const char* id, const char* name,
                        const char* text);
// Every message board NPC standing at the place counts `serial` as its last message.
void NPC_DengonNoteSerial(int mapSet, int floor, int x, int y, int serial);
