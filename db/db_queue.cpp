// The database job queue: fixed job nodes on four locked lists, the two worker threads that run the
// commands' worker functions, the main-loop runner of their completions, and the command tables.

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <mutex>

#include "core/alloc.h"
#include "core/console.h"
#include "core/job_list.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "db/db_account.h"
#include "db/db_char.h"
#include "db/db_duel_ranking.h"
#include "db/db_jobcount.h"
#include "db/db_queue.h"
#include "db/db_services.h"
#include "guild/guild_services.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "skill/skill_services.h"

namespace {

constexpr const char* kSrc = "db.c";
constexpr int kMinJobText = 512;
constexpr int kCompletionsPerPass = 100;

using DbFunc = int (*)(int job);

int noWork(int) {
    return 1;
}
int freePayload2(int job) {
    DbJob* j = DB_getJob(job);
    if (j && j->payload2) {
        MyFree(j->payload2, kSrc, __LINE__);
        j->payload2 = nullptr;
    }
    return 1;
}
int resultOne(int job) {
    if (DbJob* j = DB_getJob(job)) j->result = 1;
    return 1;
}

struct DbCommandRow {
    DbFunc worker;  // null (with a null completion): no command of that number
    DbFunc completion;
};

// Indexed by command - 1. Workers and completions that other parts of the database layer have not
// built yet only return 1.
const DbCommandRow kDbCommands[DBCMD_MAX] = {
    {DB_loadUser, DB_loadUserCompletion},                             // 1 DBCMD_LOAD_USER
    {DB_checkCharName, DB_checkCharNameCompletion},                   // 2 DBCMD_CHECK_NAME
    {DB_loadCharacter, DB_loadCharCompletion},                        // 3 DBCMD_LOAD_CHAR
    {DB_saveLogoutWorker, DB_saveLogoutCompletion},                   // 4 DBCMD_SAVE_LOGOUT
    {DB_saveCharWorker, DB_saveCharCompletion},                       // 5 DBCMD_SAVE_CHAR
    {DB_unlockJob, noWork},                                           // 6 DBCMD_UNLOCK
    {DB_countJob, DB_countJobCompletion},                             // 7 DBCMD_COUNT_JOB
    {noWork, DB_applySkillPopulation},                                // 8 DBCMD_SKILL_POPULATION
    {resultOne, DB_jobsmasterCompletion},                             // 9 DBCMD_JOBSMASTER
    {DB_clearBadMsg, noWork},                                         // 10 DBCMD_CLEAR_BADMSG
    {DB_saveDuelRanking, freePayload2},                               // 11 DBCMD_SAVE_DUEL_RANKING
    {DB_loadDuelRanking, freePayload2},                               // 12 DBCMD_LOAD_DUEL_RANKING
    {noWork, freePayload2},                                           // 13 DBCMD_FREE
    {DB_deleteCharacter, DB_deleteCharCompletion},                    // 14 DBCMD_DELETE_CHAR
    {DB_saveTogetherWorker, DB_saveTogetherCompletion},               // 15 DBCMD_SAVE_TOGETHER
    {DB_listAccount, DB_accountTextCompletion},                       // 16 DBCMD_LIST_USER
    {DB_setAccountId, DB_accountTextCompletion},                      // 17 DBCMD_SET_ACCOUNT_ID
    {DB_findAccountId, DB_accountTextCompletion},                     // 18 DBCMD_FIND_ACCOUNT_ID
    {nullptr, nullptr},                                               // 19
    {DB_moveCharacter, DB_moveCharCompletion},                        // 20 DBCMD_MOVE_CHAR
    {noWork, noWork},                                                 // 21
    {nullptr, nullptr},                                               // 22
    {GUILD_DB_createGuild, GUILD_DB_createGuildCompletion},           // 23 DBCMD_CREATE_GUILD
    {GUILD_DB_queryGuildInfoJob, GUILD_DB_queryGuildInfoCompletion},  // 24 DBCMD_GUILD_FORWARD
    {noWork, noWork},                                                 // 25
    {noWork, GUILD_DB_loadGuildsCompletion},     // 26 DBCMD_LOAD_GUILDS (loaded by GUILD_init)
    {DB_backupGuild, DB_backupGuildCompletion},  // 27 DBCMD_BACKUP_GUILD
    {nullptr, nullptr},                          // 28
    {GUILD_DB_setMemberTitle, GUILD_DB_setMemberTitleCompletion},  // 29 DBCMD_SET_TITLE
    {GUILD_DB_resetMonsterCloseness, noWork},                      // 30 DBCMD_RESET_CLOSENESS
    {DB_loadGuildBoxPets, DB_loadGuildBoxPetsCompletion},          // 31 DBCMD_LOAD_GUILDBOX_PETS
    {DB_takeGuildBoxPet, DB_takeGuildBoxPetCompletion},            // 32 DBCMD_TAKE_GUILDBOX_PET
    {DB_storeGuildBoxPet, DB_storeGuildBoxPetCompletion},          // 33 DBCMD_STORE_GUILDBOX_PET
    {DB_deleteGuildBoxPets, noWork},                               // 34 DBCMD_DELETE_GUILDBOX_PETS
    {nullptr, nullptr},                                            // 35
};

void unlink(DbJob* j) {
    JobList_unlink(j);
}

DbJob* g_jobs = nullptr;
int g_jobNum = 0;
PlatformMutex g_queueLock;
PlatformMutex g_condLock;
JobLists<DbJob> g_lists;

PlatformCond& cond() {
    static PlatformCond c;
    return c;
}

// What a worker and the synchronous runner both do with a job: check its number and command, then run
// the command's function. False after an error line.
bool runChecked(int id, int command, bool worker) {
    if (id < 0 || id >= g_jobNum) {
        CONSOLE_yellow("%s:%d err: quenum \n", kSrc, __LINE__);
        return false;
    }
    if (command < 1 || command > DBCMD_MAX) {
        CONSOLE_yellow("%s:%d err: command \n", kSrc, __LINE__);
        return false;
    }
    const DbFunc fn = worker ? kDbCommands[command - 1].worker : kDbCommands[command - 1].completion;
    if (!fn) {
        CONSOLE_yellow("%s:%d err: no such function\n", kSrc, __LINE__);
        CONSOLE_yellow("%s:%d err func:\n", kSrc, __LINE__);
        return false;
    }
    if (fn(id) == 0) {
        CONSOLE_yellow("%s:%d err func:\n", kSrc, __LINE__);
        return false;
    }
    return true;
}

}  // namespace

int DB_initQueue(int num) {
    if (num < 0) num = 0;
    const int bytes = static_cast<int>(sizeof(DbJob)) * (num > 0 ? num : 1);
    DbJob* jobs = static_cast<DbJob*>(MyAlloc(bytes, kSrc, __LINE__));
    if (!jobs) {
        CONSOLE_yellow("%s:%d can not allocate memory %d\n", kSrc, __LINE__, bytes);
        return 0;
    }
    (void)cond();
    std::lock_guard<PlatformMutex> guard(g_queueLock);
    if (g_jobs) {  // a second start-up in one process (tests)
        for (int i = 0; i < g_jobNum; ++i)
            if (g_jobs[i].text) MyFree(g_jobs[i].text, kSrc, __LINE__);
        MyFree(g_jobs, kSrc, __LINE__);
    }
    g_jobs = jobs;
    g_jobNum = num;
    g_lists.reset();
    for (int i = 0; i < num; ++i) {
        DbJob& j = g_jobs[i];
        std::memset(&j, 0, sizeof j);
        j.id = i;
        j.serial = -1;
        j.callback = -1;
        DB_setJobText(&j.text, &j.textSize, "");
        g_lists.free.append(&j);
    }
    return 1;
}

DbJob* DB_getJob(int job) {
    if (job < 0 || job >= g_jobNum || !g_jobs) return nullptr;
    return &g_jobs[job];
}

DbJob DB_systemRequest(int command) {
    DbJob request{};
    request.command = command;
    request.serial = -1;
    request.fd = -1;
    request.callback = -1;
    return request;
}

int DB_addSystemJob(int command, int mode) {
    const DbJob request = DB_systemRequest(command);
    return DB_addQue(&request, mode);
}

int DB_queueUnlock(const char* cdkey) {
    DbJob request = DB_systemRequest(DBCMD_UNLOCK);
    std::snprintf(request.cdkey, sizeof request.cdkey, "%s", cdkey ? cdkey : "");
    const int job = DB_addQue(&request, 1);
    // A full queue must not keep the player out of the game: the account goes back at once.
    if (job < 0) DB_unlockAccount(request.cdkey);
    return job;
}

int DB_addQue(const DbJob* request, int mode) {
    if (!request) return -1;
    // A save writes its guild's rows from a copy taken now, on the main loop that changes them.
    const bool save = request->command == DBCMD_SAVE_LOGOUT || request->command == DBCMD_SAVE_CHAR;
    GuildSaveCopy* guildCopy = save ? GUILD_DB_makeSaveCopy(static_cast<Chara*>(request->payload1)) : nullptr;
    int id;
    {
        std::lock_guard<PlatformMutex> guard(g_queueLock);
        DbJob* j = g_lists.free.first();
        if (!j) {
            CONSOLE_yellow("%s:%d err:cannot add db que\n", kSrc, __LINE__);
            GUILD_DB_freeSaveCopy(guildCopy);
            return -1;
        }
        GUILD_DB_freeSaveCopy(j->guildCopy);
        j->guildCopy = guildCopy;
        j->guildRowGone = 0;
        j->command = request->command;
        j->serial = request->serial;
        j->fd = request->fd;
        j->arg = request->arg;
        j->payload1 = request->payload1;
        j->payload2 = request->payload2;
        j->callback = request->callback;
        const size_t keyLen = strnlen(request->cdkey, sizeof j->cdkey - 1);
        std::memset(j->cdkey, 0, sizeof j->cdkey);
        std::memcpy(j->cdkey, request->cdkey, keyLen);
        const size_t key2Len = strnlen(request->cdkey2, sizeof j->cdkey2 - 1);
        std::memset(j->cdkey2, 0, sizeof j->cdkey2);
        std::memcpy(j->cdkey2, request->cdkey2, key2Len);
        const size_t peerLen = strnlen(request->peerText, sizeof j->peerText - 1);
        std::memset(j->peerText, 0, sizeof j->peerText);
        std::memcpy(j->peerText, request->peerText, peerLen);
        // The node's text buffer outlives its jobs: a reply must never carry the previous job's text.
        if (j->text && j->textSize > 0) j->text[0] = '\0';
        j->state = mode == 2 ? DBJOB_RUNNING : DBJOB_WAITING;
        j->result = 0;
        j->queuedAt = static_cast<int32_t>(NowTime.sec);
        unlink(j);
        g_lists.waiting.append(j);
        id = j->id;
    }
    cond().signal();
    return id;
}

void DB_setJobText(char** text, int32_t* textSize, const char* source) {
    if (!text || !textSize) return;
    if (!source) source = "";
    const size_t len = std::strlen(source);
    const int need = static_cast<int>(len + 1 > static_cast<size_t>(kMinJobText) ? len + 1 : kMinJobText);
    if (*textSize < 1 || !*text) {
        char* p = static_cast<char*>(MyAlloc(need, kSrc, __LINE__));
        if (!p) {
            CONSOLE_yellow("%s:%d err\n", kSrc, __LINE__);
            return;
        }
        *text = p;
        *textSize = need;
    } else if (*textSize < need) {
        char* p = static_cast<char*>(MyRealloc(*text, need, kSrc, __LINE__));
        if (!p) {
            CONSOLE_yellow("%s:%d err\n", kSrc, __LINE__);
            return;
        }
        *text = p;
        *textSize = need;
    }
    std::memmove(*text, source, len + 1);
}

void DB_setText(DbJob* job, const char* text) {
    if (job) DB_setJobText(&job->text, &job->textSize, text);
}

// A periodic save still running must not commit its older snapshot after the logout save queued behind it.
namespace {

// Whether two jobs write a common account (each names one or two).
bool sharesAccount(const DbJob* a, const DbJob* b) {
    for (const char* x : {a->cdkey, a->cdkey2}) {
        if (!x[0]) continue;
        for (const char* y : {b->cdkey, b->cdkey2})
            if (y[0] && strcasecmp(x, y) == 0) return true;
    }
    return false;
}

// The guilds whose boxes a save job writes (-1 none): the copies of a single save or of a pair.
void boxGuilds(const DbJob* j, int out[2]) {
    out[0] = out[1] = -1;
    if (j->command == DBCMD_SAVE_LOGOUT || j->command == DBCMD_SAVE_CHAR) {
        out[0] = GUILD_DB_saveCopyBoxGuild(j->guildCopy);
    } else if (j->command == DBCMD_SAVE_TOGETHER && j->payload1) {
        const auto* pair = static_cast<const DbSavePair*>(j->payload1);
        out[0] = GUILD_DB_saveCopyBoxGuild(pair->guilds[0]);
        out[1] = GUILD_DB_saveCopyBoxGuild(pair->guilds[1]);
    }
}

// Whether two saves write the boxes of one guild. Such saves are written in the order they were queued:
// each carries the boxes as they stood then, so a later box never reaches the database before the bag
// of the member whose move made it. `own` holds the other save's guilds, found once for a whole walk.
bool sharesBoxes(const DbJob* a, const int own[2]) {
    if (own[0] == -1 && own[1] == -1) return false;
    int x[2];
    boxGuilds(a, x);
    for (int g : x)
        if (g != -1 && (g == own[0] || g == own[1])) return true;
    return false;
}

bool conflicts(const DbJob* a, const DbJob* b, const int ownBoxes[2]) {
    return sharesAccount(a, b) || sharesBoxes(a, ownBoxes);
}

}  // namespace

bool DB_noEarlierJobOfAccount(const DbJob* j, const JobLists<DbJob>& lists) {
    int own[2];
    boxGuilds(j, own);
    if (!j->cdkey[0] && !j->cdkey2[0] && own[0] == -1 && own[1] == -1) return true;
    for (const DbJob* r = lists.running.head.next; r && r != &lists.running.tail; r = r->next)
        if (conflicts(r, j, own)) return false;
    for (const DbJob* w = lists.waiting.head.next; w && w != j; w = w->next)
        if (conflicts(w, j, own)) return false;
    return true;
}

int DB_workerStep(int waitMs) {
    return JobQueue_workerStep(
        g_queueLock, g_lists, g_condLock, cond(), waitMs,
        [](DbJob* j) {
            const int id = j->id;
            const int command = j->command;
            if (!runChecked(id, command, true))
                CONSOLE_yellow("%s:%d db_proc error [que:%d command:%d]\n", kSrc, __LINE__, id, command);
        },
        DB_noEarlierJobOfAccount);
}

void* DB_workerThread(void*) {
    PLATFORM_pinToOtherProcessors();
    SERVER_workerLoop(244, 245, [](int slot) {
        (void)slot;
        DB_workerStep(2000);
    });
    return nullptr;
}

void DB_runCompletions() {
    for (int handled = 0; handled < kCompletionsPerPass; ++handled) {
        DbJob* j;
        {
            std::lock_guard<PlatformMutex> guard(g_queueLock);
            j = g_lists.done.first();
            if (!j) return;
            unlink(j);
        }
        if (!runChecked(j->id, j->command, false))
            CONSOLE_yellow("%s:%d db_proc error [%d]\n", kSrc, __LINE__, j->id);
        GUILD_DB_freeSaveCopy(j->guildCopy);
        j->guildCopy = nullptr;
        j->state = DBJOB_FREE;
        std::lock_guard<PlatformMutex> guard(g_queueLock);
        g_lists.free.append(j);
    }
}

DbQueueCounts DB_getQueueCounts() {
    std::lock_guard<PlatformMutex> guard(g_queueLock);
    return JobQueue_countStates(g_jobs, g_jobNum);
}

int DB_finishQueuedJobs(int timeoutMs) {
    int finished = 0;
    // Completions may queue follow-up work (an unlock, another save): a few rounds settle it.
    for (int round = 0; round < 8; ++round) {
        while (DB_workerStep(0)) ++finished;
        // Jobs a worker thread took are finished by that thread.
        for (int waited = 0; waited < timeoutMs; waited += 10) {
            bool running;
            {
                std::lock_guard<PlatformMutex> guard(g_queueLock);
                running = !g_lists.running.empty();
            }
            if (!running) break;
            PLATFORM_sleepMs(10);
        }
        bool more = true;
        while (more) {
            DB_runCompletions();
            std::lock_guard<PlatformMutex> guard(g_queueLock);
            more = !g_lists.done.empty();
        }
        std::lock_guard<PlatformMutex> guard(g_queueLock);
        if (g_lists.waiting.empty() && g_lists.running.empty()) break;
    }
    return finished;
}

int DB_applySkillPopulation(int job) {
    DbJob* j = DB_getJob(job);
    if (!j || j->result == 0) return 1;
    struct Pair {
        int32_t skillId;
        int32_t count;
    };
    const Pair* pairs = static_cast<const Pair*>(j->payload2);
    for (int i = 0; pairs && i < j->arg; ++i) {
        const int row = SKILL_getSkillIndex(pairs[i].skillId);
        if (row >= 0) SKILL_setPopulation(row, pairs[i].count);
    }
    if (j->payload2) {
        MyFree(j->payload2, kSrc, __LINE__);
        j->payload2 = nullptr;
    }
    return 1;
}
