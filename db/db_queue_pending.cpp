// Least form of the database job queue until the database layer is built: the nodes and their
// lists are real, but no worker runs database work: the main loop completes every queued job
// on its next pass, and the session pool, the migrations and the saves do nothing.

#include <cstring>
#include <mutex>

#include "core/alloc.h"
#include "core/console.h"
#include "core/server.h"
#include "db/db_services.h"
#include "guild/guild_services.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "skill/skill_services.h"

namespace {

constexpr int kMinJobText = 512;
constexpr int kCompletionsPerPass = 100;

using DbFunc = int (*)(int job);

int noWork(int) {
    return 1;
}
int freePayload2(int job) {
    DbJob* j = DB_getJob(job);
    if (j && j->payload2) {
        MyFree(j->payload2, "db.c", __LINE__);
        j->payload2 = nullptr;
    }
    return 1;
}

struct DbCommandRow {
    DbFunc completion;  // null: no command of that number
};

// Completions indexed by command - 1. Those not built yet only return 1.
const DbCommandRow kDbCommands[DBCMD_MAX] = {
    {noWork},                         // 1 DBCMD_LOAD_USER          PENDING(db)
    {noWork},                         // 2 DBCMD_CHECK_NAME         PENDING(db)
    {noWork},                         // 3 DBCMD_LOAD_CHAR          PENDING(db)
    {noWork},                         // 4 DBCMD_SAVE_LOGOUT        PENDING(db)
    {noWork},                         // 5 DBCMD_SAVE_CHAR          PENDING(db)
    {noWork},                         // 6 DBCMD_UNLOCK
    {freePayload2},                   // 7 DBCMD_COUNT_JOB          PENDING(db)
    {DB_applySkillPopulation},        // 8 DBCMD_SKILL_POPULATION
    {freePayload2},                   // 9 DBCMD_JOBSMASTER         PENDING(db)
    {noWork},                         // 10 DBCMD_CLEAR_BADMSG
    {freePayload2},                   // 11 DBCMD_SAVE_DUEL_RANKING
    {freePayload2},                   // 12 DBCMD_LOAD_DUEL_RANKING
    {freePayload2},                   // 13 DBCMD_FREE
    {noWork},                         // 14 DBCMD_DELETE_CHAR       PENDING(db)
    {nullptr},                        // 15
    {freePayload2},                   // 16 DBCMD_LIST_USER         PENDING(db)
    {freePayload2},                   // 17 DBCMD_SET_ACCOUNT_ID    PENDING(db)
    {freePayload2},                   // 18 DBCMD_FIND_ACCOUNT_ID   PENDING(db)
    {nullptr},                        // 19
    {freePayload2},                   // 20 DBCMD_MOVE_CHAR         PENDING(db)
    {noWork},                         // 21
    {nullptr},                        // 22
    {noWork},                         // 23 DBCMD_CREATE_GUILD      PENDING(db)
    {noWork},                         // 24 DBCMD_GUILD_FORWARD     PENDING(db)
    {noWork},                         // 25
    {GUILD_DB_loadGuildsCompletion},  // 26 DBCMD_LOAD_GUILDS
    {noWork},                         // 27 DBCMD_BACKUP_GUILD      PENDING(db)
    {nullptr},                        // 28
    {noWork},                         // 29 DBCMD_SET_TITLE
    {noWork},                         // 30 DBCMD_RESET_CLOSENESS
    {noWork},                         // 31 DBCMD_LOAD_GUILDBOX_PETS
    {noWork},                         // 32 DBCMD_TAKE_GUILDBOX_PET
    {noWork},                         // 33 DBCMD_STORE_GUILDBOX_PET
    {noWork},                         // 34 DBCMD_DELETE_GUILDBOX_PETS
    {nullptr},                        // 35
};

// A list is a head and a tail sentinel; empty when head.next is the tail.
struct DbList {
    DbJob head{};
    DbJob tail{};
    void reset() {
        head.next = &tail;
        head.prev = nullptr;
        tail.prev = &head;
        tail.next = nullptr;
    }
    bool empty() const { return head.next == &tail; }
    DbJob* first() { return empty() ? nullptr : head.next; }
    void append(DbJob* j) {
        j->prev = tail.prev;
        j->next = &tail;
        tail.prev->next = j;
        tail.prev = j;
    }
};

void unlink(DbJob* j) {
    if (j->prev) j->prev->next = j->next;
    if (j->next) j->next->prev = j->prev;
    j->next = j->prev = nullptr;
}

DbJob* g_jobs = nullptr;
int g_jobNum = 0;
PlatformMutex g_queueLock;
DbList g_free, g_waiting, g_running, g_done;

}  // namespace

int DB_initQueue(int num) {
    if (num < 0) num = 0;
    const int bytes = static_cast<int>(sizeof(DbJob)) * (num > 0 ? num : 1);
    DbJob* jobs = static_cast<DbJob*>(MyAlloc(bytes, "db.c", __LINE__));
    if (!jobs) {
        CONSOLE_yellow("%s:%d can not allocate memory %d\n", "db.c", __LINE__, bytes);
        return 0;
    }
    std::lock_guard<PlatformMutex> guard(g_queueLock);
    g_jobs = jobs;
    g_jobNum = num;
    g_free.reset();
    g_waiting.reset();
    g_running.reset();
    g_done.reset();
    for (int i = 0; i < num; ++i) {
        DbJob& j = g_jobs[i];
        std::memset(&j, 0, sizeof j);
        j.id = i;
        j.serial = -1;
        j.callback = -1;
        DB_setJobText(&j.text, &j.textSize, "");
        g_free.append(&j);
    }
    return 1;
}

DbJob* DB_getJob(int job) {
    if (job < 0 || job >= g_jobNum || !g_jobs) return nullptr;
    return &g_jobs[job];
}

int DB_addQue(const DbJob* request, int mode) {
    if (!request) return -1;
    std::lock_guard<PlatformMutex> guard(g_queueLock);
    DbJob* j = g_free.first();
    if (!j) {
        CONSOLE_yellow("%s:%d err:cannot add db que\n", "db.c", __LINE__);
        return -1;
    }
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
    j->state = mode == 2 ? DBJOB_RUNNING : DBJOB_WAITING;
    j->result = 0;
    j->queuedAt = NowTime.sec;
    unlink(j);
    g_waiting.append(j);
    return j->id;
}

void DB_setJobText(char** text, int32_t* textSize, const char* source) {
    if (!text || !textSize) return;
    if (!source) source = "";
    const size_t len = std::strlen(source);
    const int need = static_cast<int>(len + 1 > static_cast<size_t>(kMinJobText) ? len + 1 : kMinJobText);
    if (*textSize < 1 || !*text) {
        char* p = static_cast<char*>(MyAlloc(need, "db.c", __LINE__));
        if (!p) {
            CONSOLE_yellow("%s:%d err\n", "db.c", __LINE__);
            return;
        }
        *text = p;
        *textSize = need;
    } else if (*textSize < need) {
        char* p = static_cast<char*>(MyRealloc(*text, need, "db.c", __LINE__));
        if (!p) {
            CONSOLE_yellow("%s:%d err\n", "db.c", __LINE__);
            return;
        }
        *text = p;
        *textSize = need;
    }
    std::memcpy(*text, source, len + 1);
}

void DB_runCompletions() {  // PENDING(db): completes waiting jobs directly, no worker ran them
    for (int handled = 0; handled < kCompletionsPerPass; ++handled) {
        DbJob* j;
        {
            std::lock_guard<PlatformMutex> guard(g_queueLock);
            j = g_done.first();
            if (!j) j = g_waiting.first();
            if (!j) return;
            unlink(j);
        }
        const int cmd = j->command;
        bool ok = false;
        if (cmd < 1 || cmd > DBCMD_MAX) {
            CONSOLE_yellow("%s:%d err: command \n", "db.c", __LINE__);
        } else if (!kDbCommands[cmd - 1].completion) {
            CONSOLE_yellow("%s:%d err: no such function\n", "db.c", __LINE__);
            CONSOLE_yellow("%s:%d err func:\n", "db.c", __LINE__);
        } else if (kDbCommands[cmd - 1].completion(j->id) == 0) {
            CONSOLE_yellow("%s:%d err func:\n", "db.c", __LINE__);
        } else {
            ok = true;
        }
        if (!ok) CONSOLE_yellow("%s:%d db_proc error [%d]\n", "db.c", __LINE__, j->id);
        std::lock_guard<PlatformMutex> guard(g_queueLock);
        j->state = DBJOB_FREE;
        g_free.append(j);
    }
}

void* DB_workerThread(void*) {  // PENDING(db): takes no job until the database layer exists
    PLATFORM_pinToOtherProcessors();
    int slot = -1;
    while (slot < 0) {
        PLATFORM_sleepMs(1000);
        slot = SERVER_findOwnSlot();
    }
    while (ServerThreadTable[slot].running.load() != 0) {
        if (ServerStopFlag.load() == 1) {
            ServerThreadTable[slot].running.store(0);
            CONSOLE_msg(245);
            break;
        }
        PLATFORM_sleepMs(100);
    }
    // Shutdown cancels the thread during this wait; each sleep is a cancellation point.
    for (int i = 0; i < 30; ++i) PLATFORM_sleepMs(1000);
    return nullptr;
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
        MyFree(j->payload2, "db.c", __LINE__);
        j->payload2 = nullptr;
    }
    return 1;
}

void ORM_initSessionPool() {}  // PENDING(db)
void DB_runMigrations() {}     // PENDING(db)
int DB_saveCharacter(Chara*) {
    return 0;
}  // PENDING(db): nothing is written yet
int DB_unlockAccount(const char*) {
    return 1;
}  // PENDING(db)
int DB_deleteGuildItemBoxPets(int, int) {
    return 1;
}  // PENDING(db)
