#pragma once
// The authentication queue of client logins: fixed job nodes on four locked lists, the two worker
// threads that check accounts against tbl_user, and the main-loop completions that answer "whV".

#include <cstddef>
#include <cstdint>

#include "core/job_list.h"
#include "net/net_services.h"

// AuthResult codes (the LOGIN log line carries their texts). 9 marks a job still queued.
enum AuthResult : int32_t {
    AUTH_OK = 0,
    AUTH_ERR_CDKEY = 1,
    AUTH_ERR_PRAL_ID = 2,
    AUTH_ERR_PASSWORD = 3,
    AUTH_ERR_EXPIRE = 4,
    AUTH_ERR_LOCKOUT = 5,
    AUTH_ERR_PRAL_DB = 6,
    AUTH_ERR_OTHER = 7,
    AUTH_QUEUED = 9,
};

enum AuthJobState : int32_t { AUTHJOB_FREE = 0, AUTHJOB_WAITING = 1, AUTHJOB_RUNNING = 2, AUTHJOB_DONE = 3 };

constexpr int32_t AUTHCMD_LOGIN = 1;

// One node of the authentication queue.
struct AuthJob {
    int32_t state;
    int32_t command;
    int32_t serial;  // requesting connection's serial number, -1 in a fresh node
    int32_t result;
    int32_t blockValue;
    int32_t index;
    int32_t queuedAt;
    char cdkey[32];
    char clientVersion[128];
    char password[128];  // wiped as soon as the worker has checked it
    char peerText[22];
    AuthJob* next;
    AuthJob* prev;
};

// The queue's start-up, its worker threads and its completions are in net/net_services.h.
// Queues the account check of the client login stored in fd's entry; the password leaves the
// connection record here.
void AUTH_queueLogin(int fd);
// Refuses the client login stored in fd's entry without an account check, answered and logged as
// a refused check with that result.
void AUTH_refuseLogin(int fd, int32_t result);
// True when token is the server's fixed client identity value.
bool AUTH_isClientIdentity(const char* token);

// Runs the worker (mode 0) or the completion (mode 1) of node `index`; 0 on any error.
int AUTH_runJob(int mode, int index, int slot);
int AUTH_loginJob(int index);
int AUTH_loginResult(int index);
// The account check: 0 accepted, -1 refused, 8 refused by the per-address limit. accountId is
// cleaned in place; outBlockValue is written only when the account is accepted.
int AUTH_queryAccount(char* accountId, const char* password, int32_t* outBlockValue, const char* peerAddress);
// Takes one waiting job and runs its worker on the calling thread (1), or waits up to waitMs (0).
int AUTH_workerStep(int waitMs, int slot);
using AuthQueueCounts = JobQueueCounts;
AuthQueueCounts AUTH_getQueueCounts();
AuthJob* AUTH_getJob(int index);

// ---- password storage of tbl_user.AccountPassWord -------------------------------------------------
// A salted Argon2id string ("$argon2id$..."), written into out (outSize >= 128). false on failure.
bool AUTH_hashPassword(const char* password, char* out, size_t outSize);
// Whether a stored value is a hash string (otherwise it is an existing plain value).
bool AUTH_isPasswordHash(const char* stored);
// Checks a received password against the stored value: a hash string is verified, a plain value is
// compared in constant time. *upgrade becomes true when the password matched and the stored value
// should be replaced by AUTH_hashPassword's string: a plain value, or a hash of another cost.
bool AUTH_checkPassword(const char* stored, const char* password, bool* upgrade);
