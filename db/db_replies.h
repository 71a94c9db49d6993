#pragma once
// The answers of the database layer to a client: a table of callbacks that the network layer installs,
// through which the completions find the connection that asked, end its login step and answer it, and
// the cheat and ban paths close it. The database layer never reads the connection table itself.

struct Chara;
struct DbJob;

// Every entry runs on the main-loop thread. Until the network layer installs its own, nobody waits for
// a job: no connection is found, nothing is sent, and a loaded character is freed.
struct DbReplies {
    // ---- the asking connection -------------------------------------------------------------------------
    // The connection in use, not closed, with this serial number, or -1.
    int (*findBySerial)(int serial);
    // The connection's login step is over: its login state goes back to "not logged in".
    void (*endLoginStep)(int fd);
    // Marks the connection for closing; false (nothing marked) when fd is not a connection in use.
    bool (*closeConnection)(int fd);

    // ---- the account commands --------------------------------------------------------------------------
    // Character list: code 0 with the list, 1 with "locked" or "failed".
    void (*charList)(int fd, int code, const char* text);
    // Character creation ended: "successful" or "failed", the registration number (-1 on failure) and the
    // job text. The job tells which connection and account asked, for the console check of a connection
    // that already holds a character.
    void (*charCreated)(int fd, const DbJob& job, const char* result, int registNumber);
    // Character deletion ended: "successful" or "failed", then the reason.
    void (*charDeleted)(int fd, const char* result, const char* text);

    // ---- the character login and logout ----------------------------------------------------------------
    // Login refused or failed: "failed" with the reason ("locked", "load failed", ...).
    void (*loginFailed)(int fd, const char* text);
    // A loaded character enters the world (LoginEvent).
    void (*enterWorld)(Chara* chara, int serial, int fd);
    // Logout save finished: the connection lets go of its character and hears "successful" or "failed",
    // then the job text.
    void (*logoutDone)(int fd, const char* result, const char* text);
    // The account is held by another server: the companion-server notice ("ACUCheckReq").
    void (*lockNotice)(const char* serverName, const char* cdkey);
};

// Installs the network layer's answers; an entry left empty keeps its nobody-waits form.
void DB_setReplies(const DbReplies& replies);
const DbReplies& DB_getReplies();

// The connection of a job (in use, not closed, same serial), or -1. With checkFd the index must also
// equal the job's fd (message 2030 otherwise).
int DB_findJobConnection(const DbJob* job, bool checkFd);
