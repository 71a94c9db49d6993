// The authentication queue of client logins: the login handler queues a node, one of two worker
// threads checks the account against tbl_user through a pooled session, and the main loop answers
// the client with "whV". Replies find their connection by serial number, never by descriptor.

#include "net/auth.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/alloc.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/job_list.h"
#include "core/log.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/util.h"
#include "net/connect.h"
#include "net/kwel_send.h"
#include "orm/sql_conn.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace {

// Moves a login through one fixed array of nodes, whose single pair of links puts each in the
// free, waiting or done list. AUTH_queueLogin fills a free node, AUTH_loginJob turns the database
// check into a result and block value, and AUTH_runCompletions sends the answer and frees the
// node. AUTH_runJob picks the step from a table by command number. AUTH_initQueue has to succeed
// before logins can be queued. AUTH_refuseLogin skips the queue but shares answerLogin, so both
// paths log and reply alike.
constexpr const char* kSrc = "auth.c";
// Bounds how long one AUTH_runCompletions call holds the queue lock; jobs beyond this number stay
// in the done list for the next call.
constexpr int kCompletionsPerPass = 100;
constexpr int kWorkerWaitMs = 2000;
constexpr int kAddressLimitRefused = 8;

// The client identity that marks the project's own client (client kind 2).
constexpr char kClientIdentity[] = "5f1d3a9c0b7e4d2a8c6f0e1b3a5d7c9e";

// Indexed by AuthResult from AUTH_OK (0) to AUTH_ERR_OTHER (7), so the order must follow that
// enum. AUTH_QUEUED (9) lies outside the table, and answerLogin formats it separately.
constexpr const char* kResultText[] = {"OK",         "Err CDKEY",  "Err PRAL_ID", "Err PASSWORD",
                                       "Err EXPIRE", "Err LOCOUT", "Err PRAL_DB", "Err OTHER"};

using AuthFunc = int (*)(int index);
// The two halves of a command: worker runs on an authentication thread and may block on the
// database, completion runs on the main loop and may touch connections.
struct AuthCommandRow {
    AuthFunc worker;
    AuthFunc completion;
};
const AuthCommandRow kAuthCommands[] = {
    {nullptr, nullptr},                 // 0: a node never used
    {AUTH_loginJob, AUTH_loginResult},  // 1: client login
};
constexpr int kAuthCommandNum = sizeof kAuthCommands / sizeof kAuthCommands[0];

AuthJob* g_jobs = nullptr;
int g_jobNum = 0;
// Guards the lists and the moves of nodes between them. g_condLock serves only the workers' wait
// on cond().
PlatformMutex g_queueLock;
PlatformMutex g_condLock;
JobLists<AuthJob> g_lists;

// Built at its first call, which AUTH_initQueue makes during start-up, before it publishes the
// node array.
PlatformCond& cond() {
    static PlatformCond c;
    return c;
}

// Zeroing also clears the list links, the password and the state (0 is AUTHJOB_FREE), so a node
// must be unlinked before it comes here. Serial -1 and AUTH_QUEUED replace zeros that would read
// as a real serial and as AUTH_OK.
void resetNode(AuthJob& j, int index) {
    sodium_memzero(&j, sizeof j);
    j.index = index;
    j.serial = -1;
    j.result = AUTH_QUEUED;
}

// Copies without splitting a double-byte character.
template <size_t N>
void copyText(char (&dst)[N], const char* src) {
    STRCPYSAFE(dst, N, src ? src : "");
}

void sendWhv(int fd, int code, const char* text) {
    kwelproto_beginMessage("whV");
    kwelproto_addInt(code);
    kwelproto_addString(text);
    kwelproto_finishMessage(fd);
}

// Fixed-time comparison of two texts of any lengths: every byte of the longer one is visited.
bool equalConstantTime(const char* a, const char* b) {
    const size_t la = std::strlen(a);
    const size_t lb = std::strlen(b);
    const size_t n = la > lb ? la : lb;
    // Different lengths already count as a mismatch, and the loop only adds bits to diff, with no
    // early exit. "abc" against "abd" gives 0x63 ^ 0x64 = 0x07, so the result is false; "ab"
    // against "abc" starts at 1 and still runs three rounds.
    unsigned char diff = la == lb ? 0 : 1;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char ca = i < la ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char cb = i < lb ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned char>(ca ^ cb);
    }
    return diff == 0;
}

// Argon2id cost of a stored password: the floor that password-storage guidance sets for a check an
// online login waits on (19 MiB, 2 passes; libsodium always uses one lane). Each stored string names
// its own cost, so strings of an earlier cost still verify and are rewritten at their next login.
constexpr unsigned long long kPasswordOpsLimit = 2;
// In bytes, as libsodium expects: 19 * 1048576 = 19922944. Each worker needs this much memory
// while it hashes or verifies at this cost.
constexpr size_t kPasswordMemLimit = size_t{19} << 20;

// Replaces a matched stored value (plain, or a hash of another cost) by a fresh hash; only when the
// row still holds that value.
void upgradeStoredPassword(SqlConn& conn, const char* cdkey, const char* stored, const char* password) {
    char hash[crypto_pwhash_STRBYTES];
    // A failed hash leaves the stored value as it is; the login goes on, and the upgrade is tried
    // again at the next one.
    if (!AUTH_hashPassword(password, hash, sizeof hash)) return;
    if (!conn.exec("UPDATE tbl_user SET AccountPassWord=? WHERE CdKey=? and AccountPassWord=?", hash, cdkey,
                   stored))
        CONSOLE_yellow("%s:%d AUTH err: password upgrade %s\n", kSrc, __LINE__, conn.lastError.c_str());
    sodium_memzero(hash, sizeof hash);
}

}  // namespace

// ---- passwords ---------------------------------------------------------------------------------------

bool AUTH_hashPassword(const char* password, char* out, size_t outSize) {
    if (!password || !out || outSize < crypto_pwhash_STRBYTES) return false;
    if (sodium_init() < 0) return false;
    // libsodium draws a new random salt for each call, so hashing one password twice gives two
    // different strings. A stored hash can therefore be checked only with
    // crypto_pwhash_str_verify, not by comparing strings. A nonzero return usually means that the
    // memory could not be had.
    return crypto_pwhash_str(out, password, std::strlen(password), kPasswordOpsLimit, kPasswordMemLimit) == 0;
}

// Looks only at the prefix. A damaged string that still begins with it counts as a hash and then
// fails verification, rather than being compared as plain text.
bool AUTH_isPasswordHash(const char* stored) {
    return stored && std::strncmp(stored, crypto_pwhash_argon2id_STRPREFIX,
                                  std::strlen(crypto_pwhash_argon2id_STRPREFIX)) == 0;
}

bool AUTH_checkPassword(const char* stored, const char* password, bool* upgrade) {
    // Cleared before any check, so a refused password leaves no request to rewrite the row.
    if (upgrade) *upgrade = false;
    if (!stored || !password) return false;
    if (AUTH_isPasswordHash(stored)) {
        if (sodium_init() < 0) return false;
        if (crypto_pwhash_str_verify(stored, password, std::strlen(password)) != 0) return false;
        if (upgrade)
            *upgrade = crypto_pwhash_str_needs_rehash(stored, kPasswordOpsLimit, kPasswordMemLimit) != 0;
        return true;
    }
    const bool ok = equalConstantTime(stored, password);
    if (ok && upgrade) *upgrade = true;
    return ok;
}

// ---- queue -------------------------------------------------------------------------------------------

int AUTH_initQueue() {
    // sodium_init returns 1 when the library is already set up, so only a negative value is a
    // failure and repeated calls are harmless.
    if (sodium_init() < 0) {
        CONSOLE_yellow("%s:%d err: password library\n", kSrc, __LINE__);
        return 0;
    }
    int num = SetupConfig.authquenum;
    if (num < 1) num = 1;
    const int bytes = static_cast<int>(sizeof(AuthJob)) * num;
    // Allocated before the lock is taken and before the old array is dropped, so a failed
    // allocation leaves an existing queue in place.
    auto* jobs = static_cast<AuthJob*>(MyAlloc(bytes, kSrc, __LINE__));
    if (!jobs) {
        CONSOLE_printf("%s:%d can not allocate %d\n", kSrc, __LINE__, bytes);
        return 0;
    }
    (void)cond();
    std::lock_guard<PlatformMutex> guard(g_queueLock);
    if (g_jobs) {  // a second start-up in one process (tests)
        sodium_memzero(g_jobs, sizeof(AuthJob) * g_jobNum);
        MyFree(g_jobs, kSrc, __LINE__);
    }
    g_jobs = jobs;
    g_jobNum = num;
    g_lists.reset();
    for (int i = 0; i < num; ++i) {
        resetNode(g_jobs[i], i);
        g_lists.free.append(&g_jobs[i]);
    }
    CONSOLE_msg(170);
    return 1;
}

AuthJob* AUTH_getJob(int index) {
    // Null before the queue exists and for an index outside the array: with 4 nodes, 0 to 3 are
    // accepted.
    if (!g_jobs || index < 0 || index >= g_jobNum) return nullptr;
    return &g_jobs[index];
}

bool AUTH_isClientIdentity(const char* token) {
    return token && std::strcmp(token, kClientIdentity) == 0;
}

void AUTH_queueLogin(int fd) {
    if (!ConnectTable || fd < 0 || fd >= ConnectTableSize) return;
    Connect& c = ConnectTable[fd];
    bool queued = false;
    {
        // The node is filled and moved under one lock, so a worker cannot take a half-written
        // login.
        std::lock_guard<PlatformMutex> guard(g_queueLock);
        AuthJob* j = g_jobs ? g_lists.free.first() : nullptr;
        if (j) {
            j->command = AUTHCMD_LOGIN;
            // Descriptors are reused after a close. The serial lets the completion notice that the
            // client has gone, instead of answering whoever holds the descriptor now.
            j->serial = c.serial;
            j->queuedAt = NowTime.sec;
            j->blockValue = 0;
            copyText(j->cdkey, c.cdkey);
            copyText(j->clientVersion, c.clientVersion);
            copyText(j->password, c.passwd);
            copyText(j->peerText, c.peerText);
            j->state = AUTHJOB_WAITING;
            j->result = AUTH_QUEUED;
            // A node has one pair of links, so it leaves the free list before it joins the waiting
            // one.
            JobList_unlink(j);
            g_lists.waiting.append(j);
            queued = true;
        }
    }
    // The connection record keeps no password once the job holds it (or the login was refused).
    sodium_memzero(c.passwd, sizeof c.passwd);
    // Reached when every node is in use or the queue was never set up. The client gets this
    // message at once, and no "whV" follows.
    if (!queued) {
        CONSOLE_printf("%s:%d err:cannot add auth que\n", kSrc, __LINE__);
        kwelproto_hPUd_send(fd, "failed", "authorization required\n");
        return;
    }
    cond().signal();
}

int AUTH_runJob(int mode, int index, int) {
    if (index < 0 || index >= g_jobNum) {
        CONSOLE_printf("%s:%d err: quenum \n", kSrc, __LINE__);
        return 0;
    }
    const int command = g_jobs[index].command;
    if (command != AUTHCMD_LOGIN || command >= kAuthCommandNum) {
        CONSOLE_printf("%s:%d err: command \n", kSrc, __LINE__);
        return 0;
    }
    // Mode 0 picks the worker half; any other mode picks the completion.
    const AuthFunc fn = mode == 0 ? kAuthCommands[command].worker : kAuthCommands[command].completion;
    if (!fn) {
        CONSOLE_printf("%s:%d err: no such function\n", kSrc, __LINE__);
        return 0;
    }
    const int r = fn(index);
    if (r == 0) CONSOLE_printf("%s:%d err func:\n", kSrc, __LINE__);
    return r;
}

int AUTH_workerStep(int waitMs, int slot) {
    // Before the queue exists its lists are not linked yet: nothing to take, only the wait.
    if (!g_jobs) {
        if (waitMs > 0) PLATFORM_sleepMs(waitMs);
        return 0;
    }
    return JobQueue_workerStep(g_queueLock, g_lists, g_condLock, cond(), waitMs, [slot](AuthJob* j) {
        if (AUTH_runJob(0, j->index, slot) == 0)
            CONSOLE_yellow("%s:%d auth_proc error [que:%d command:%d]\n", kSrc, __LINE__, j->index,
                           j->command);
    });
}

void* auth_proc(void*) {
    PLATFORM_pinToOtherProcessors();
    SERVER_workerLoop(223, 224, [](int slot) {
        (void)slot;
        AUTH_workerStep(kWorkerWaitMs, slot);
    });
    return nullptr;
}

void AUTH_runCompletions() {
    // Held for the whole pass, sending included, so other threads that need the queue wait until
    // the answers are out. Completions should stay short.
    std::lock_guard<PlatformMutex> guard(g_queueLock);
    if (!g_jobs) return;
    for (int handled = 0; handled < kCompletionsPerPass; ++handled) {
        AuthJob* j = g_lists.done.first();
        if (!j) return;
        JobList_unlink(j);
        if (AUTH_runJob(1, j->index, -1) == 0)
            CONSOLE_printf("%s:%d auth_proc error [%d]\n", kSrc, __LINE__, j->index);
        const int index = j->index;
        // Done even when the completion reported an error; otherwise the node would be lost to
        // later logins. The reset also wipes what is left of the account data.
        resetNode(*j, index);
        g_lists.free.append(j);
    }
}

AuthQueueCounts AUTH_getQueueCounts() {
    std::lock_guard<PlatformMutex> guard(g_queueLock);
    return JobQueue_countStates(g_jobs, g_jobNum);
}

// ---- command 1: client login -------------------------------------------------------------------------

int AUTH_loginJob(int index) {
    AuthJob* j = AUTH_getJob(index);
    if (!j) return 0;
    int32_t block = 0;
    // Both refusals, -1 and 8 for the address limit, become AUTH_ERR_CDKEY, so the client cannot
    // tell them apart: each arrives as code 3. The block value stays 0 then, because only an
    // accepted account writes it.
    const int r = AUTH_queryAccount(j->cdkey, j->password, &block, j->peerText);
    sodium_memzero(j->password, sizeof j->password);
    j->result = r == 0 ? AUTH_OK : AUTH_ERR_CDKEY;
    j->blockValue = block;
    return 1;
}

int AUTH_queryAccount(char* accountId, const char* password, int32_t* outBlockValue,
                      const char* peerAddress) {
    if (!accountId || !password) return -1;
    // Rewrites the job's own cdkey, so the log line shows the cleaned text: a%b' becomes a/b`. The
    // unsigned cast keeps bytes from 0x80 up from looking like control characters. This runs
    // before a database session is taken, so a malformed id costs none.
    for (char* p = accountId; *p; ++p) {
        const unsigned char ch = static_cast<unsigned char>(*p);
        if (ch < 0x20) {
            CONSOLE_printf("err: Err CDKEY \n");
            return -1;
        }
        if (ch == '%' || ch == '\\') *p = '/';
        if (ch == '"' || ch == '\'') *p = '`';
    }
    SqlConn conn;
    // A loginnum of 0 turns the address limit off. Otherwise every doubt refuses: no session, a
    // failed query, or a count still at its starting -1.
    if (GameRules.loginnum != 0) {
        if (!conn.ok()) return kAddressLimitRefused;
        char ip[32];
        std::snprintf(ip, sizeof ip, "%s", peerAddress ? peerAddress : "");
        int32_t count = -1;
        if (!conn.exec("SELECT count(1) count from tbl_lock2  Where IP= ?", ip, sqlInto(count))) {
            if (!conn.lastError.empty())
                CONSOLE_printf("%s:%d err: result count:%d %s\n", kSrc, __LINE__, count,
                               conn.lastError.c_str());
            else
                CONSOLE_printf("%s:%d err: result count:%d\n", kSrc, __LINE__, count);
            return kAddressLimitRefused;
        }
        // With loginnum 3, counts 0 to 2 pass and 3 is refused.
        if (!conn.gotData() || count < 0 || count >= GameRules.loginnum) return kAddressLimitRefused;
    }
    if (!conn.ok()) {
        CONSOLE_printf("%s:%d AUTH Error: cannot got sql conn\n", kSrc, __LINE__);
        return -1;
    }
    SqlRows rows = ORM_selectRows(
        conn,
        "SELECT CDKEY,AccountID,AccountPassWord,EnableFlg,UseFlg,BadMsg from tbl_user Where AccountID=?",
        conn.lastError, accountId);
    if (!rows) {
        CONSOLE_printf("%s:%d AUTH err: cdkey %s result %s\n", kSrc, __LINE__, accountId,
                       conn.lastError.empty() ? "UNKNOWN" : conn.lastError.c_str());
        return -1;
    }
    if (!rows.next()) {
        CONSOLE_printf("AUTH err: Can't Find CDKEY %s\n", accountId);
        return -1;
    }
    const SqlRow& row = rows.row();
    // The fields are copied out before the second next() below moves past this row.
    const std::string cdkey = row.getText(0);
    const std::string storedId = row.getText(1);
    std::string stored = row.getText(2);
    const int enable = row.getInt(3);
    const int useFlg = row.getInt(4);
    const int badMsg = row.getInt(5);
    const bool storedIdNull = row.isNull(1);
    // A second row makes the account ambiguous, so the login is refused rather than checked
    // against whichever row came first.
    if (rows.next()) {
        CONSOLE_printf("AUTH err: Duplicate CDKEY=[%s]\n", accountId);
        sodium_memzero(stored.data(), stored.size());
        return -1;
    }
    // Exits from here on go through this, or wipe the text themselves, so the stored password does
    // not linger in freed memory.
    auto refuse = [&stored]() {
        sodium_memzero(stored.data(), stored.size());
        return -1;
    };
    if (enable != 1) {
        CONSOLE_printf("AUTH err: CdKey[%s] is not Enabled\n", accountId);
        return refuse();
    }
    // Only rows with UseFlg 1 have their ids compared. These comparisons are exact to the byte,
    // while the database may match AccountID more loosely, for example ignoring case.
    if (useFlg == 1) {
        if (cdkey != accountId) {
            CONSOLE_printf("CdKey[%s] is NotMatch Real=[%s]\n", accountId, cdkey.c_str());
            return refuse();
        }
        if (storedIdNull || storedId.empty()) {
            CONSOLE_printf("CdKey[%s] is Used But AccountID = NULL\n", accountId);
            return refuse();
        }
        if (storedId != accountId) {
            CONSOLE_printf("This CdKey is already Used by [%s] \n", storedId.c_str());
            return refuse();
        }
    }
    bool upgrade = false;
    if (!AUTH_checkPassword(stored.c_str(), password, &upgrade)) return refuse();
    // Runs only after a match, and its outcome does not affect the login. The row is found by its
    // own CdKey column, not by the id the client typed.
    if (upgrade) upgradeStoredPassword(conn, cdkey.c_str(), stored.c_str(), password);
    sodium_memzero(stored.data(), stored.size());
    if (outBlockValue) *outBlockValue = badMsg;
    return 0;
}

namespace {

// The answer to a login: the authorized flag, the LOGIN line, the block value and "whV".
void answerLogin(int fd, const AuthJob* j) {
    // No range check here: callers must pass a valid descriptor. AUTH_loginResult gets it from the
    // serial lookup, AUTH_refuseLogin checks it first.
    Connect& c = ConnectTable[fd];
    const char* reply = "faild";
    if (j->result == AUTH_OK) {
        c.authorized = 1;
        reply = "";
    }
    char extra[32];
    const char* resultText;
    if (j->result >= 0 && j->result <= AUTH_ERR_OTHER) {
        resultText = kResultText[j->result];
    } else {
        // Covers negative results and those above 7; AUTH_QUEUED is logged as "ExtraCode=9".
        std::snprintf(extra, sizeof extra, "ExtraCode=%d", j->result);
        resultText = extra;
        if (j->result > AUTH_ERR_OTHER) CONSOLE_printf("%s:%d Auth Err %d\n", kSrc, __LINE__, j->result);
    }
    LOG_write(LOG_LOGIN, "%s:%s:%s:\t(%s:%d:%s)(%d:%d:%d)", j->cdkey, j->clientVersion,
              SetupConfig.gameservname, "Auth", -1, resultText, NowTm.tm_hour, NowTm.tm_min, NowTm.tm_sec);
    c.blockValue = j->blockValue < 0 ? 0 : j->blockValue;
    // Replaces the text only; the code still comes from the result. An accepted account with block
    // value 3 is answered with code 0 and "block".
    if (j->blockValue > 0) reply = "block";
    int code;
    // Several results share one client code. AUTH_ERR_LOCKOUT, AUTH_ERR_OTHER and unknown values
    // fall to 9.
    switch (j->result) {
        case AUTH_OK:
            code = 0;
            break;
        case AUTH_ERR_CDKEY:
        case AUTH_ERR_PRAL_ID:
        case AUTH_ERR_PASSWORD:
            code = 3;
            break;
        case AUTH_ERR_EXPIRE:
            code = 4;
            break;
        case AUTH_ERR_PRAL_DB:
            code = 6;
            break;
        default:
            code = 9;
            break;
    }
    sendWhv(fd, code, reply);
}

}  // namespace

int AUTH_loginResult(int index) {
    AuthJob* j = AUTH_getJob(index);
    if (!j) return 0;
    const int fd = CONNECT_findBySerial(j->serial);
    // A client that left before its answer is no error: returning 1 keeps the log quiet, and
    // AUTH_runCompletions frees the node as usual.
    if (fd < 0) return 1;
    answerLogin(fd, j);
    if (j->result > AUTH_ERR_OTHER) j->result = AUTH_QUEUED;
    return 1;
}

void AUTH_refuseLogin(int fd, int32_t result) {
    if (!ConnectTable || fd < 0 || fd >= ConnectTableSize) return;
    // A temporary node outside the queue, so this works even when no node is free. Its block value
    // is 0 after the reset. Callers must pass an error result, since AUTH_OK would make
    // answerLogin authorize the connection.
    AuthJob j;
    resetNode(j, -1);
    j.result = result;
    copyText(j.cdkey, ConnectTable[fd].cdkey);
    copyText(j.clientVersion, ConnectTable[fd].clientVersion);
    answerLogin(fd, &j);
}
