#pragma once
// The connection table: one entry per descriptor (the server's own connection number), the
// descriptor pool and the descriptor-to-socket map, the listening socket, accept, the read sweep,
// line extraction, the idle limit, dropping and closing, and the companion-server link.

#include <atomic>
#include <cstdint>

#include "core/server.h"
#include "net/net_services.h"
#include "platform/socket.h"

struct Chara;

constexpr int CONNECT_READ_SIZE = 8192;       // inline read area of a client
constexpr int CONNECT_WRITE_SIZE = 32768;     // inline write area of a client
constexpr int CONNECT_KESH_BUFFER = 1048576;  // read and write buffers of the companion link
constexpr int CONNECT_RECV_CHUNK = 4096;      // one recv per connection per sweep
constexpr int CONNECT_IDLE_LIMIT_SEC = 120;   // silence that closes a client
constexpr int CONNECT_LINE_MAX = 65536;       // destination size of shiftRB
constexpr int CONNECT_BATCH_SIZE = 4096;      // NI and uSB batch texts
constexpr int CONNECT_EXTRA_SLOTS = 4;        // highest descriptors, kept for extraipaddress
constexpr int CONNECT_HIGHWATER_START = 10;
constexpr int CONNECT_ACCEPT_PER_PASS = 32;  // pending connections taken in one pass at most
constexpr int CONNECT_LISTEN_TRIES = 3;
constexpr int CONNECT_LISTEN_RETRY_SEC = 10;
constexpr int CONNECT_RECONNECT_SEC = 120;
// Output queued for one connection beyond this closes it: a client that never reads must not
// exhaust the server's memory.
constexpr int64_t CONNECT_QUEUE_CAP = 4 * 1024 * 1024;

// The client preamble that asks for compressed output: "ZBQR", a blank and a line feed.
constexpr char CONNECT_PREAMBLE[] = "ZBQR \n";
constexpr int CONNECT_PREAMBLE_LEN = 6;

// Connection states.
enum ConnectState { CONNECT_STATE_NEW = 0, CONNECT_STATE_LOGIN = 2, CONNECT_STATE_KESH = 4 };

// ConnectLoginState.
enum ConnectLoginState {
    LOGIN_NONE = 0,
    LOGIN_IN_WORLD = 1,
    LOGIN_LOAD_QUEUED = 2,
    LOGIN_CREATE_QUEUED = 3,
    LOGIN_LOGOUT_QUEUED = 4,
    LOGIN_FAILED = 5,
    LOGIN_DELETE_QUEUED = 6,
    LOGIN_LIST_QUEUED = 7
};

// Marks the entry that holds `field` as having work for the input pass (see ConnectPassField).
void CONNECT_wakeEntry(const void* field);

// A field of the entry whose change can give the input pass work: a close, an error strike, a
// batch to send. Setting it to a non-zero value puts the entry on the pass's work set wherever the
// write happens (in this folder or in a handler elsewhere), so the pass visits only the entries
// that have something to do instead of every entry in use. Reads are a plain int.
class ConnectPassField {
  public:
    operator int32_t() const { return v_; }
    ConnectPassField& operator=(int32_t v) {
        v_ = v;
        if (v != 0) CONNECT_wakeEntry(this);
        return *this;
    }
    ConnectPassField& operator=(const ConnectPassField& o) { return *this = o.v_; }
    ConnectPassField& operator+=(int32_t d) { return *this = v_ + d; }
    ConnectPassField& operator-=(int32_t d) { return *this = v_ - d; }
    ConnectPassField& operator++() { return *this = v_ + 1; }
    int32_t operator++(int) {
        const int32_t old = v_;
        *this = v_ + 1;
        return old;
    }

  private:
    int32_t v_;
};

// Fields the per-pass sweeps read for every entry come first, so a sweep over thousands of idle
// entries touches one cache line of each instead of several scattered over its 50 KB.
struct Connect {
    int32_t use;
    int32_t state;
    ConnectPassField closed;
    ConnectPassField errorCount;
    int32_t readFill;
    int32_t scanMark;
    int32_t writeFill;
    ConnectPassField niLength;
    ConnectPassField usbLength;
    int32_t loginState;
    int32_t writeOverflow;
    int32_t preamble;          // 0 untested, 1 sent (compressed output allowed), -1 not sent
    ServerTime lastInputTime;  // seconds without NowTimeAdjust: the idle limit counts real time
    ServerTime niFlushTime;
    ServerTime usbFlushTime;
    // Bookkeeping of the output path (not part of the protocol state).
    int32_t queuedChunks;  // chunks of this descriptor in the queued output
    int32_t flushListed;   // on the list of entries with pending output
    int64_t queuedBytes;   // bytes of its queued chunks
    char* rb;
    char* wb;
    int32_t serial;
    int32_t authorized;
    char cdkey[32];
    char clientToken[42];
    char passwd[16];
    char charName[32];
    char niBatch[CONNECT_BATCH_SIZE];
    char usbBatch[CONNECT_BATCH_SIZE];
    char readArea[CONNECT_READ_SIZE];
    char writeArea[CONNECT_WRITE_SIZE];
    PlatformSockAddr peer;
    ServerTime saveTime;
    int32_t speedCheckStart;
    int32_t loginTime;
    int32_t speedCheckCount;
    int32_t blockValue;
    Chara* chara;
    char peerText[22];
    char clientVersion[42];
    int32_t busy;
    int32_t clientKind;
    int32_t quickBattleCount;
    ServerTime techTime;
    int32_t clientValue;
    ServerTime clientValueTime;
    // Walk-speed check of the dispatcher and the auto-battle toggle.
    int32_t walkCheckCount;
    ServerTime walkCheckTime;
    int32_t autoBattleToggle;
};

extern Connect* ConnectTable;
extern int ConnectTableSize;  // fdnum
extern int ConnectHighWater;
extern int32_t ConnectSerialCounter;
extern PlatformSocket NetListenSocket;

// Companion link.
extern int KeshLinkFd;                     // -1 when there is no link
extern int KeshConnected;                  // 1 while the link is up
extern std::atomic<int> KeshReconnecting;  // 0 no thread, 1 started, 2 running
extern char* KeshReadBuffer;
extern char* KeshWriteBuffer;

// Set-up and shutdown (the table, the listening socket and the closing are in net/net_services.h).
int CONNECT_allocKeshRB(int fd);
int CONNECT_allocKeshWB(int fd);
// Opens the companion link on `port`; its descriptor (which becomes KeshLinkFd) or -1.
int NET_connectServer(int port);
void NET_startKeshReconnect();
// Waits CONNECT_closeAll's 10 seconds; tests shorten it.
extern int ConnectCloseAllWaitMs;
// Waits between listening-socket tries; tests shorten it.
extern int ConnectListenRetryMs;

// Per pass.
// Accepts the pending connections, at most CONNECT_ACCEPT_PER_PASS of them.
void CONNECT_acceptNew();
void CONNECT_readAll();

// Services.
void CONNECT_initConnect(int fd, const PlatformSockAddr* peer, int addrLen);
void CONNECT_closeFd(int fd);
void CONNECT_dropConnection(int callerLine, int fd);
int shiftRB(int fd, char* dst);
PlatformSocket NET_getSocket(int fd);
bool CONNECT_checkFd(int fd);
// The connection in use and not closed that has the serial number, or -1: the answers of queued work
// find their connection by it, since a descriptor may have been given to another client meanwhile.
int CONNECT_findBySerial(int serial);
int CONNECT_getFdFromChar(Chara* chara);
// The character of a connection that has logged in its account and has a character in use in the
// world; null otherwise (client handlers then ignore the message without reply).
Chara* CONNECT_getCharaInWorld(int fd);
bool CONNECT_isAccountLoggedIn(int fd);
bool CONNECT_isCharLoggedIn(int fd);
void CONNECT_appendUSB(int fd, const char* text, int length);
// The NI batch append of the walking code (CHAR_appendCharaBuffer is its character-side name).
void CONNECT_appendNI(int fd, const char* text, int length);

// Start-up: installs the link descriptor that NET_connectServer returned (-1: none) in its entry.
void CONNECT_linkStartup(int fd);

// The input pass's work set: the entries that may have something to do in the next pass (unread
// data, a close, an error strike, a batch). Reads and ConnectPassField writes add entries; the pass
// takes an entry off when nothing is left for it.
void CONNECT_markWork(int fd);
void CONNECT_clearWork(int fd);
// The lowest descriptor in [from, end) on the work set, or -1.
int CONNECT_nextWork(int from, int end);

// The time entries carry: NowTime, and its seconds without the clock offset for the idle limit.
ServerTime CONNECT_realNow();

// Installs a companion link that the re-connect thread opened (main-loop thread; called by
// CONNECT_acceptNew). Public for tests.
void CONNECT_installPendingLink();
// The thread body of the re-connect thread.
void* NET_keshReconnectThread(void* arg);
// Interval of the re-connect thread; tests shorten it.
extern int KeshReconnectIntervalMs;
