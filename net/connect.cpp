// The connection table and the socket layer: descriptors, accept, the read sweep, lines, idle and
// error closing, and the companion-server link with its re-connect thread.
#include "net/connect.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "char/char_base.h"
#include "char/keshsv_proto.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "net/kwel_codec.h"
#include "net/net_needs.h"
#include "net/output.h"

// Gives each accepted socket a small descriptor number that indexes both a socket map and a table
// of entries, and moves incoming bytes from the sockets into those entries. CONNECT_acceptNew
// fills entries, CONNECT_readAll appends input and marks work bits, and shiftRB takes the input
// out one line at a time. An entry ends in two parts: CONNECT_closeFd gives up the socket and its
// number, CONNECT_dropConnection takes the character out of the world and frees the entry. The
// companion link uses an entry too, but with larger buffers of its own; a background thread
// reopens its socket and the main loop installs it.
Connect* ConnectTable = nullptr;
int ConnectTableSize = 0;
// One past the highest entry in use, or more; table scans stop here. CONNECT_initConnect raises it
// and CONNECT_dropConnection lowers it, both under HighWaterMutex.
int ConnectHighWater = CONNECT_HIGHWATER_START;
// Source of the serial that tells one user of an entry from the next, since descriptor numbers are
// reused.
int32_t ConnectSerialCounter = 0;
PlatformSocket NetListenSocket = PLATFORM_INVALID_SOCKET;

// Descriptor of the companion link, -1 without one. It has to be set before CONNECT_initConnect
// runs for the link, because isLink decides there which buffers the entry keeps.
int KeshLinkFd = -1;
int KeshConnected = 0;
// 0: no re-connect thread; 1: one has been started; 2: it is running. Callers start a thread only
// at 0.
std::atomic<int> KeshReconnecting{0};
// The link's buffers belong to these two pointers, not to the entry that borrows them, so they
// outlive a lost link and serve the next one.
char* KeshReadBuffer = nullptr;
char* KeshWriteBuffer = nullptr;

int ConnectCloseAllWaitMs = 10000;
int ConnectListenRetryMs = CONNECT_LISTEN_RETRY_SEC * 1000;
int KeshReconnectIntervalMs = CONNECT_RECONNECT_SEC * 1000;

namespace {

const char* const kTag = "net";

std::mutex FreeFdMutex;
// Used as a stack: the number given back last is handed out first.
std::deque<int> FreeFdPool;
std::mutex FdMapMutex;
std::vector<PlatformSocket> FdSocketMap;  // indexed by descriptor; -1: not in the map
std::mutex HighWaterMutex;
PlatformPoller* Poller = nullptr;
// One bit per descriptor: the input pass's work set (main-loop thread only).
std::vector<uint64_t> WorkBits;
// Second of the last idle scan; CONNECT_readAll scans again only when the clock shows another
// second.
int32_t LastIdleScanSec = 0;

// A link socket opened by the re-connect thread, waiting for the main loop to install it.
std::atomic<int> PendingLinkSocket{-1};
// The link state as the re-connect thread sees it. It is set and cleared together with
// KeshConnected, which is a plain int and so not fit for reading across threads.
std::atomic<int> LinkUp{0};

const char* msg(int id) {
    return TRANSLATE_getText(id);
}

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Returns -1 when the pool is empty, which means that all table numbers are taken.
int takeFreeFd() {
    std::lock_guard<std::mutex> lk(FreeFdMutex);
    if (FreeFdPool.empty()) return -1;
    int fd = FreeFdPool.back();
    FreeFdPool.pop_back();
    return fd;
}

void returnFreeFd(int fd) {
    std::lock_guard<std::mutex> lk(FreeFdMutex);
    FreeFdPool.push_back(fd);
}

// The poller gets the descriptor as the socket's tag, so CONNECT_readAll can go from a ready event
// straight to the table entry without searching the map.
void mapSocket(int fd, PlatformSocket s) {
    {
        std::lock_guard<std::mutex> lk(FdMapMutex);
        if (fd >= 0 && fd < static_cast<int>(FdSocketMap.size())) FdSocketMap[fd] = s;
    }
    if (Poller) PLATFORM_pollerAdd(Poller, s, static_cast<uint64_t>(fd));
}

// A new system socket made non-blocking, with a descriptor from the pool, entered in the map.
// Returns the descriptor, or -1 (the socket is closed then).
int registerSocket(PlatformSocket s) {
    PLATFORM_setNonBlocking(s, true);
    int fd = takeFreeFd();
    // No number left: the socket is closed here, so callers must not close it again.
    if (fd < 0) {
        PLATFORM_closeSocket(s);
        return -1;
    }
    mapSocket(fd, s);
    return fd;
}

// The test for fd >= 0 matters: without a link KeshLinkFd is -1, and an invalid descriptor of -1
// would otherwise count as the link.
bool isLink(int fd) {
    return fd >= 0 && fd == KeshLinkFd;
}

// Undoes the borrowing of the link's buffers, so that a client who gets this entry later does not
// read and write through them.
void linkEntryToOwnBuffers(Connect& c) {
    c.rb = c.readArea;
    c.wb = c.writeArea;
}

// Connects a plain blocking socket to the companion server; INVALID on failure (reported).
PlatformSocket connectKeshSocket(int port, bool* noSocket) {
    *noSocket = false;
    uint32_t addr = 0;
    if (!PLATFORM_resolveIPv4(SetupConfig.keshserv, &addr)) {
        CONSOLE_printf("\n");
        CONSOLE_errorTag();
        CONSOLE_printf("%s:%d %s", kTag, __LINE__, TRANSLATE_format(nullptr, 0, 410, SetupConfig.keshserv));
        return PLATFORM_INVALID_SOCKET;
    }
    PlatformSocket s = PLATFORM_tcpSocket();
    // noSocket separates a failure to create a socket at all from an unknown host or a refused
    // connection, which leave it false.
    if (s < 0) {
        *noSocket = true;
        if (SetupConfig.debuglevel > 1) {
            int e = PLATFORM_socketError();
            CONSOLE_printf("Cannot Create Socket(%s errno:%d) \n", PLATFORM_socketErrorText(e), e);
        }
        return PLATFORM_INVALID_SOCKET;
    }
    if (!PLATFORM_connect(s, addr, static_cast<uint16_t>(port))) {
        if (SetupConfig.debuglevel != 0) {
            // The error code is fetched before the socket is closed, as the close may overwrite
            // it.
            int e = PLATFORM_socketError();
            CONSOLE_warnTag();
            CONSOLE_printf("%s:%d %s", kTag, __LINE__,
                           TRANSLATE_format(nullptr, 0, 420, SetupConfig.keshserv, e));
        }
        PLATFORM_closeSocket(s);
        return PLATFORM_INVALID_SOCKET;
    }
    return s;
}

// The entry of a freshly opened link: buffers, state 4, the companion login line.
void setUpLinkEntry(int fd) {
    // Runs first because it resets the state to CONNECT_STATE_NEW and clears the fill counts. The
    // callers have already set KeshLinkFd to fd, so it leaves the buffer pointers alone and the
    // link's buffers can be attached below.
    CONNECT_initConnect(fd, nullptr, 0);
    Connect& c = ConnectTable[fd];
    if (KeshReadBuffer) c.rb = KeshReadBuffer;
    if (KeshWriteBuffer) c.wb = KeshWriteBuffer;
    KeshLinkFd = fd;
    KeshConnected = 1;
    LinkUp.store(1);
    c.state = CONNECT_STATE_KESH;
}

void closeLinkAfterFailure(int fd, long length, int err) {
    Connect& c = ConnectTable[fd];
    CONSOLE_yellow("%s:%d read return:%ld %s\n", kTag, __LINE__, length,
                   length == 0 ? "" : PLATFORM_socketErrorText(err));
    // Cleared before CONNECT_closeFd, which then treats fd as an ordinary descriptor and leaves
    // the restart of the link to the end of this method.
    KeshLinkFd = -1;
    KeshConnected = 0;
    LinkUp.store(0);
    linkEntryToOwnBuffers(c);
    // Must come while c.use is still 1; for an entry not in use CONNECT_dropConnection only prints
    // an error and returns.
    CONNECT_dropConnection(__LINE__, fd);
    CONNECT_closeFd(fd);
    c.closed = 1;
    c.use = 0;
    // A re-connect thread runs until the server stops and watches LinkUp itself, so one that
    // already exists will notice this loss and no second one is needed.
    if (GameRules.embeddedkeshsv == 0 && KeshReconnecting == 0) NET_startKeshReconnect();
}

// Closed flag and the log line of a lost or idle client.
void markLost(int fd, bool withError, int err) {
    Connect& c = ConnectTable[fd];
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 417, fd, c.cdkey));
    c.closed = 1;
    if (withError && c.chara && NET_charaValid(c.chara)) {
        NET_charaSetConnectionLost(c.chara);
        NET_logLogin(c.cdkey, c.peerText, PLATFORM_socketErrorText(err), err);
    }
}

// Both times come from CONNECT_realNow, so a shift of the game clock cannot time anyone out. The
// comparison is strict: input exactly CONNECT_IDLE_LIMIT_SEC seconds old still passes. The link is
// exempt, as it may be silent for long.
void idleCheck(int fd, int32_t nowSec) {
    Connect& c = ConnectTable[fd];
    if (isLink(fd) || c.closed) return;
    if (c.lastInputTime.sec + CONNECT_IDLE_LIMIT_SEC < nowSec) {
        CONSOLE_printf("TimeOut fd=%d cdkey=[%s]", fd, c.cdkey);
        c.closed = 1;
        if (c.chara && NET_charaValid(c.chara)) {
            NET_charaSetConnectionLost(c.chara);
            NET_logLogin(NET_charaCdkey(c.chara), c.peerText, "TimeOut", NET_charaRegistNumber(c.chara));
        }
    }
}

// Makes one recv for the entry and sorts the result: data is appended to the read buffer, "nothing
// there yet" is ignored, and an end of stream or an error closes the link or marks the client
// lost.
void readOne(int fd) {
    Connect& c = ConnectTable[fd];
    if (!c.use || c.closed) return;
    PlatformSocket s = NET_getSocket(fd);
    char buf[CONNECT_RECV_CHUNK];
    long n = -1;
    int err = 0;
    bool noSocket = s < 0;
    if (!noSocket) {
        n = PLATFORM_recv(s, buf, sizeof buf);
        if (n < 0) err = PLATFORM_socketError();
    }
    if (n > 0) {
        const char* data = buf;
        long len = n;
        // A full buffer is handled differently by kind: on the link this chunk is dropped and the
        // link stays up, while a client is marked closed. Filling the buffer to its last byte is
        // still allowed.
        if (isLink(fd)) {
            if (c.readFill + len > CONNECT_KESH_BUFFER) {
                CONSOLE_yellow("%s:%d appendRB:err buffer over \n", kTag, __LINE__);
                c.lastInputTime = CONNECT_realNow();
                return;
            }
        } else if (c.readFill + len > CONNECT_READ_SIZE) {
            CONSOLE_yellow("%s:%d appendRB:err buffer over size=%ld fd=%d cdkey=[%s]\n", kTag, __LINE__,
                           static_cast<long>(c.readFill) + len, fd, c.cdkey);
            c.closed = 1;
            c.lastInputTime = CONNECT_realNow();
            return;
        }
        // The first chunk after CONNECT_initConnect settles this for the whole connection: 1 when
        // it begins with the preamble, -1 when not. The preamble itself is skipped, so line
        // reading never sees it.
        if (c.preamble == 0) {
            if (len >= CONNECT_PREAMBLE_LEN &&
                std::memcmp(data, CONNECT_PREAMBLE, CONNECT_PREAMBLE_LEN) == 0) {
                c.preamble = 1;
                data += CONNECT_PREAMBLE_LEN;
                len -= CONNECT_PREAMBLE_LEN;
            } else {
                c.preamble = -1;
            }
        }
        std::memcpy(c.rb + c.readFill, data, static_cast<size_t>(len));
        c.readFill += static_cast<int32_t>(len);
        c.lastInputTime = CONNECT_realNow();
        // A first chunk holding nothing but the preamble leaves len at 0 and gives the input pass
        // nothing to do.
        if (len > 0) CONNECT_markWork(fd);
        return;
    }
    // The socket simply had no data at this moment, so the entry stays as it is.
    if (n < 0 && !noSocket && PLATFORM_isRetryError(err)) return;
    // End of stream, a socket error, or no socket in the map.
    if (isLink(fd)) {
        closeLinkAfterFailure(fd, n, err);
        return;
    }
    // Without a socket in the map n is still -1, so this counts as an error, but with code 0
    // because no system call was made.
    markLost(fd, n < 0, noSocket ? 0 : err);
}

}  // namespace

// Bit fd & 63 of word fd >> 6 stands for the descriptor: 70 is bit 6 of word 1. The cast to
// unsigned turns a negative fd into a huge number, so the single comparison rejects both ends.
void CONNECT_markWork(int fd) {
    if (static_cast<unsigned>(fd) < WorkBits.size() * 64)
        WorkBits[static_cast<size_t>(fd) >> 6] |= uint64_t{1} << (fd & 63);
}

void CONNECT_clearWork(int fd) {
    if (static_cast<unsigned>(fd) < WorkBits.size() * 64)
        WorkBits[static_cast<size_t>(fd) >> 6] &= ~(uint64_t{1} << (fd & 63));
}

// Returns the lowest marked descriptor in [from, end), or -1. The mask hides bits below from in
// the first word: with from 70 and descriptors 66 and 73 marked, bits 0 to 5 of word 1 are
// cleared, bit 9 is found and 64 + 9 = 73 is returned. With an empty set the limit is 0, so no
// word is touched.
int CONNECT_nextWork(int from, int end) {
    if (from < 0) from = 0;
    const int limit = std::min<int>(end, static_cast<int>(WorkBits.size() * 64));
    if (from >= limit) return -1;
    size_t word = static_cast<size_t>(from) >> 6;
    uint64_t bits = WorkBits[word] & (~uint64_t{0} << (from & 63));
    for (;;) {
        if (bits) {
            const int fd = static_cast<int>(word * 64) + __builtin_ctzll(bits);
            // The last word can hold marks at or beyond the limit. As bits are found in rising
            // order, the first one past the limit means none is left.
            return fd < limit ? fd : -1;
        }
        if (++word >= WorkBits.size() || static_cast<int>(word * 64) >= limit) return -1;
        bits = WorkBits[word];
    }
}

// Takes the address of something inside an entry and finds the descriptor from it: an address 2 *
// sizeof(Connect) + 16 bytes into the table belongs to entry 2. Addresses outside the table are
// ignored.
void CONNECT_wakeEntry(const void* field) {
    if (!ConnectTable) return;
    const auto offset = static_cast<const char*>(field) - reinterpret_cast<const char*>(ConnectTable);
    if (offset < 0 || offset >= static_cast<std::ptrdiff_t>(sizeof(Connect)) * ConnectTableSize) return;
    CONNECT_markWork(static_cast<int>(offset / static_cast<std::ptrdiff_t>(sizeof(Connect))));
}

// NowTime without the seconds added by NowTimeAdjust. Input times and the idle limit use it so
// that changing the adjustment does not age connections.
ServerTime CONNECT_realNow() {
    ServerTime t = NowTime;
    t.sec -= NowTimeAdjust;
    return t;
}

// Builds an empty table of SetupConfig.fdnum entries with matching pool, socket map and work bits;
// returns 0 when the size is unusable or the table or poller cannot be made. A repeated call frees
// the old table but closes no sockets, so connections have to be gone by then.
int CONNECT_initTable() {
    const int n = SetupConfig.fdnum;
    if (n <= 0) return 0;
    if (ConnectTable) MyFree(ConnectTable, kTag, __LINE__);
    // The allocator takes an int size: a table past 2 GB must fail, not wrap around.
    const size_t bytes = sizeof(Connect) * static_cast<size_t>(n);
    if (bytes > static_cast<size_t>(INT32_MAX)) return 0;
    ConnectTable = static_cast<Connect*>(MyAlloc(static_cast<int>(bytes), kTag, __LINE__));
    if (!ConnectTable) return 0;
    ConnectTableSize = n;
    std::memset(static_cast<void*>(ConnectTable), 0, sizeof(Connect) * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // The pointers lead into the entry itself, so an entry must not be copied or moved to
        // another address while they are in use.
        ConnectTable[i].rb = ConnectTable[i].readArea;
        ConnectTable[i].wb = ConnectTable[i].writeArea;
    }
    {
        std::lock_guard<std::mutex> lk(FreeFdMutex);
        FreeFdPool.clear();
        // Filled from the top down so that the lowest number is taken first. This keeps the
        // high-water mark small and leaves the reserved entries at the end of the table until the
        // others are taken.
        for (int fd = n - 1; fd >= 0; --fd) FreeFdPool.push_back(fd);
    }
    {
        std::lock_guard<std::mutex> lk(FdMapMutex);
        FdSocketMap.assign(static_cast<size_t>(n), PLATFORM_INVALID_SOCKET);
    }
    // Rounded up to whole 64-bit words: 130 entries need (130 + 63) / 64 = 3 words.
    WorkBits.assign((static_cast<size_t>(n) + 63) / 64, 0);
    if (!Poller) Poller = PLATFORM_pollerCreate();
    ConnectSerialCounter = 0;
    {
        std::lock_guard<std::mutex> lk(HighWaterMutex);
        ConnectHighWater = CONNECT_HIGHWATER_START;
    }
    KeshLinkFd = -1;
    KeshConnected = 0;
    LinkUp.store(0);
    LastIdleScanSec = 0;
    return Poller ? 1 : 0;
}

// Tries up to CONNECT_LISTEN_TRIES times with a pause between tries, blocking the caller
// meanwhile, since a port may be held only for a while. Each step runs only if the one before
// succeeded, and a failed try starts over with a new socket.
int NET_openListenSocket() {
    for (int attempt = 0; attempt < CONNECT_LISTEN_TRIES; ++attempt) {
        if (attempt) sleepMs(ConnectListenRetryMs);
        CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 23, static_cast<int>(SetupConfig.port)));
        PlatformSocket s = PLATFORM_tcpSocket();
        bool ok = s >= 0;
        if (ok && SetupConfig.reuseaddr != 0) ok = PLATFORM_setReuseAddr(s, true);
        // The system's largest backlog rather than 5: a burst of clients waits in the queue instead
        // of in SYN retransmits of a second and more each, while the loop accepts a few per pass.
        if (ok) ok = PLATFORM_bindListen(s, SetupConfig.port, PLATFORM_maxListenBacklog());
        // acceptOne relies on this: with nobody waiting, the accept must return at once instead of
        // stopping the main loop.
        if (ok) ok = PLATFORM_setNonBlocking(s, true);
        if (ok) {
            NetListenSocket = s;
            return 1;
        }
        CONSOLE_yellow("%s:%d %s\n", kTag, __LINE__, PLATFORM_socketErrorText(PLATFORM_socketError()));
        PLATFORM_closeSocket(s);
        NetListenSocket = PLATFORM_INVALID_SOCKET;
    }
    return 0;
}

void NET_closeListenSocket() {
    PLATFORM_closeSocket(NetListenSocket);
    NetListenSocket = PLATFORM_INVALID_SOCKET;
}

// Replaces one of the link's buffers with a zeroed one of CONNECT_KESH_BUFFER bytes. Only the
// current link descriptor is accepted. Without a link both sides are -1 and match: the buffer is
// then made anyway and waits for setUpLinkEntry. If the allocation fails, the old buffer stays in
// place.
static int allocKeshBuffer(int fd, char** slot, bool read) {
    if (fd != KeshLinkFd) return 0;
    char* b = static_cast<char*>(MyAlloc(CONNECT_KESH_BUFFER, kTag, __LINE__));
    if (!b) {
        CONSOLE_yellow("%s:%d realloc err\n", kTag, __LINE__);
        return 0;
    }
    std::memset(b, 0, CONNECT_KESH_BUFFER);
    if (*slot) MyFree(*slot, kTag, __LINE__);
    *slot = b;
    // An entry already using the old buffer would be left with a freed pointer, so it is switched
    // over at once.
    if (fd >= 0 && ConnectTable) {
        if (read)
            ConnectTable[fd].rb = b;
        else
            ConnectTable[fd].wb = b;
    }
    return 1;
}

int CONNECT_allocKeshRB(int fd) {
    return allocKeshBuffer(fd, &KeshReadBuffer, true);
}
int CONNECT_allocKeshWB(int fd) {
    return allocKeshBuffer(fd, &KeshWriteBuffer, false);
}

// Opens the link and blocks until the connect succeeds or fails. It only reserves the descriptor
// and names it as the link; the table entry is set up by CONNECT_linkStartup, and the buffers can
// be allocated in between because KeshLinkFd is already set.
int NET_connectServer(int port) {
    bool noSocket = false;
    PlatformSocket s = connectKeshSocket(port, &noSocket);
    if (s < 0) return -1;
    int fd = registerSocket(s);
    if (fd < 0) {
        if (SetupConfig.debuglevel > 1)
            CONSOLE_printf("Cannot Create Socket(%s errno:%d) \n", "no descriptor", 0);
        return -1;
    }
    // The new descriptor is the companion link's from now on (its buffers are attached to it next).
    KeshLinkFd = fd;
    return fd;
}

void NET_startKeshReconnect() {
    // Set here and not just in the thread: another loss noticed before the thread gets to run
    // would otherwise find 0 and start a second one.
    KeshReconnecting = 1;
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 411, static_cast<int>(SetupConfig.keshservport)));
    std::thread([] { NET_keshReconnectThread(nullptr); }).detach();
}

// Runs until the server stops, not just until the link is back, and so covers later losses too.
// While a socket waits in PendingLinkSocket no further one is opened, so none is overwritten and
// leaked.
void* NET_keshReconnectThread(void*) {
    KeshReconnecting = 2;
    while (ServerStopFlag.load() != 1) {
        // The thread only opens the socket; the main loop installs it in the table (the link's
        // entry and buffers are main-loop state).
        if (LinkUp.load() != 1 && PendingLinkSocket.load() < 0) {
            CONSOLE_printf("%s",
                           TRANSLATE_format(nullptr, 0, 412, static_cast<int>(SetupConfig.keshservport)));
            bool noSocket = false;
            PlatformSocket s = connectKeshSocket(SetupConfig.keshservport, &noSocket);
            if (s >= 0) PendingLinkSocket.store(s);
        }
        // Sleeps in slices of 50 ms so that a server stop is noticed soon rather than after the
        // whole interval.
        for (int waited = 0; waited < KeshReconnectIntervalMs && ServerStopFlag.load() != 1; waited += 50)
            sleepMs(50);
    }
    KeshReconnecting = 0;
    return nullptr;
}

void CONNECT_installPendingLink() {
    // The exchange takes the socket and empties the slot in one step, so it has one owner and the
    // thread may store another.
    int s = PendingLinkSocket.exchange(-1);
    if (s < 0) return;
    // The link may have come up in another way since the thread opened this socket; a second one
    // is not wanted.
    if (!ConnectTable || LinkUp.load() == 1) {
        PLATFORM_closeSocket(s);
        return;
    }
    int fd = registerSocket(s);
    if (fd < 0) return;
    // Must precede setUpLinkEntry, whose CONNECT_initConnect would otherwise treat the entry as a
    // client's.
    KeshLinkFd = fd;
    setUpLinkEntry(fd);
    CONSOLE_printf("\n successed re-connecttion between port %d of KESHSV\n",
                   static_cast<int>(SetupConfig.keshservport));
    keshsvproto_ACServerLogin_send(fd, SetupConfig.servernumber);
}

// Completes the link opened by NET_connectServer; a failed connect can be passed on as -1 and
// simply records that there is no link.
void CONNECT_linkStartup(int fd) {
    KeshLinkFd = fd;
    if (fd >= 0) setUpLinkEntry(fd);
}

// Accepts one pending connection; false when none was pending (or accept failed).
static bool acceptOne() {
    PlatformSockAddr peer{};
    PlatformSocket s = PLATFORM_accept(NetListenSocket, &peer);
    if (s < 0) {
        int e = PLATFORM_socketError();
        // Out of descriptors the listening socket stays readable and every pass fails again: one line a
        // second says so without flooding the console. Only the main loop accepts.
        static std::chrono::steady_clock::time_point lastPrint{};
        const auto now = std::chrono::steady_clock::now();
        if (!PLATFORM_isRetryError(e) && e != ECONNABORTED &&
            (lastPrint == std::chrono::steady_clock::time_point{} ||
             now - lastPrint >= std::chrono::seconds(1))) {
            lastPrint = now;
            CONSOLE_yellow("%s:%d accept select() error:%s\n", kTag, __LINE__, PLATFORM_socketErrorText(e));
        }
        return false;
    }
    int fd = registerSocket(s);
    // True although nobody was admitted: a pending connection was used up, and the caller's loop
    // should go on to the next.
    if (fd < 0) return true;
    CONSOLE_printf("%s", msg(415));
    const int n = ConnectTableSize;
    if (fd >= n) {
        CONSOLE_yellow("%s:%d can't allocate connect or acceptmore [%d]\n", kTag, __LINE__, fd);
        CONNECT_closeFd(fd);
        return true;
    }
    char peerText[22];
    PLATFORM_ipv4Text(peer.addr, peerText, sizeof peerText);
    const bool extraPeer = std::strncmp(peerText, SetupConfig.extraipaddress, 22) == 0;
    int busy = 0;
    // The last CONNECT_EXTRA_SLOTS entries are kept for the configured extra address, and the one
    // just below them admits others only with the busy mark. If there were 100 entries and 5 extra
    // slots, 95 to 99 would be reserved and 94 would be the busy one.
    if (fd >= n - CONNECT_EXTRA_SLOTS) {
        if (!extraPeer) {
            CONSOLE_yellow("%s:%d can't allocate connect or acceptmore [%d]\n", kTag, __LINE__, fd);
            CONNECT_closeFd(fd);
            return true;
        }
        CONSOLE_yellow("%s:%d ExtraIpAddress Ok(%s) \n", kTag, __LINE__, peerText);
    } else if (fd == n - CONNECT_EXTRA_SLOTS - 1) {
        if (!extraPeer)
            busy = 1;
        else
            CONSOLE_yellow("%s:%d ExtraIpAddress Ok(%s) \n", kTag, __LINE__, peerText);
    }
    // A number can return to the pool before CONNECT_dropConnection has freed its entry. The
    // newcomer is turned away, because initializing the entry would wipe the character pointer and
    // login state still kept there.
    if (ConnectTable[fd].use) {
        CONSOLE_printf("%s:%d %s", kTag, __LINE__,
                       TRANSLATE_format(nullptr, 0, 2108, fd, ConnectTable[fd].cdkey));
        CONNECT_closeFd(fd);
        return true;
    }
    CONNECT_initConnect(fd, &peer, sizeof peer);
    // After CONNECT_initConnect, which resets busy to 0.
    ConnectTable[fd].busy = busy;
    if (SetupConfig.nodelay != 0) {
        PlatformSocket sock = NET_getSocket(fd);
        if (sock >= 0 && PLATFORM_setNoDelay(sock, true))
            CONSOLE_printf("%s:%d %s", kTag, __LINE__, msg(416));
        else
            CONSOLE_yellow("%s:%d setsockopt TCP_NODELAY failed:%s\n", kTag, __LINE__,
                           PLATFORM_socketErrorText(PLATFORM_socketError()));
    }
    return true;
}

void CONNECT_acceptNew() {
    // Done before the check of the listening socket, so that the link returns even when no clients
    // are being accepted.
    if (PendingLinkSocket.load() >= 0) CONNECT_installPendingLink();
    if (NetListenSocket < 0 || !ConnectTable) return;
    // A bounded number per pass: one per pass is at most 100 a second at a 10 ms pause (11 s for a
    // burst of 1,000 clients); the bound keeps a flood of connections from holding up the pass.
    for (int n = 0; n < CONNECT_ACCEPT_PER_PASS; ++n)
        if (!acceptOne()) break;
}

// One input sweep: it installs a waiting link, reads the sockets that are ready without waiting
// for others, then checks for idle clients. Reading first lets input that has just arrived count
// before the idle check.
void CONNECT_readAll() {
    if (!ConnectTable) return;
    if (PendingLinkSocket.load() >= 0) CONNECT_installPendingLink();
    uint64_t tags[1024];
    // Level-triggered readiness: a socket with more than one chunk waiting is reported again in
    // the next sweep, so each connection still gets one recv per sweep.
    int ready = Poller ? PLATFORM_pollerWait(Poller, tags, 1024, 0) : 0;
    for (int i = 0; i < ready; ++i) {
        int fd = static_cast<int>(tags[i]);
        if (fd >= 0 && fd < ConnectTableSize) readOne(fd);
    }
    // The idle limit counts whole seconds, so one scan per second of the clock is exact.
    const int32_t nowSec = CONNECT_realNow().sec;
    // Compared for difference, not for a later time, so a clock that is set back does not stop the
    // scans.
    if (nowSec != LastIdleScanSec) {
        LastIdleScanSec = nowSec;
        const int hw = ConnectHighWater < ConnectTableSize ? ConnectHighWater : ConnectTableSize;
        for (int fd = 0; fd < hw; ++fd)
            if (ConnectTable[fd].use) idleCheck(fd, nowSec);
    }
}

// Makes the entry ready for a new user. The socket must already be registered under fd. What the
// last user left, such as character, login state, batches and counters, is reset here, so a new
// per-connection field needs its reset here too.
void CONNECT_initConnect(int fd, const PlatformSockAddr* peer, int addrLen) {
    if (fd < 0 || fd >= ConnectTableSize) return;
    Connect& c = ConnectTable[fd];
    c.state = CONNECT_STATE_NEW;
    c.readFill = c.writeFill = 0;
    c.chara = nullptr;
    c.loginState = LOGIN_NONE;
    c.niLength = c.usbLength = 0;
    c.scanMark = 0;
    c.speedCheckStart = c.loginTime = c.speedCheckCount = 0;
    c.cdkey[0] = 0;
    c.passwd[0] = 0;
    c.charName[0] = 0;
    if (peer && addrLen > 0) c.peer = *peer;
    c.errorCount = 0;
    c.writeOverflow = 0;
    c.lastInputTime = CONNECT_realNow();
    c.niFlushTime = c.usbFlushTime = c.saveTime = NowTime;
    // A fresh serial lets a late reply be matched to its connection: if descriptor 7 had serial 41
    // and now has 57, CONNECT_findBySerial(41) no longer finds it.
    c.serial = ConnectSerialCounter++;
    {
        std::lock_guard<std::mutex> lk(HighWaterMutex);
        // Holds fd + 1, as scans stop before the mark: with a mark of 8, descriptor 10 raises it
        // to 11.
        if (fd >= ConnectHighWater) ConnectHighWater = fd + 1;
    }
    c.closed = 0;
    c.authorized = 0;
    if (peer && addrLen > 0) PLATFORM_ipv4Text(peer->addr, c.peerText, sizeof c.peerText);
    c.use = 1;
    c.quickBattleCount = 0;
    c.techTime = NowTime;
    c.clientValue = 0;
    c.clientValueTime = ServerTime{0, 0};
    c.walkCheckCount = 0;
    c.walkCheckTime = ServerTime{0, 0};
    c.autoBattleToggle = 0;
    c.preamble = 0;
    c.busy = 0;
    c.queuedChunks = 0;
    c.queuedBytes = 0;
    c.flushListed = 0;
    if (!isLink(fd)) linkEntryToOwnBuffers(c);
}

// Gives up the socket and the number but leaves the table entry in use; that is
// CONNECT_dropConnection's part. A repeated call is harmless while the number has not been taken
// again.
void CONNECT_closeFd(int fd) {
    PlatformSocket s;
    {
        std::lock_guard<std::mutex> lk(FdMapMutex);
        if (fd < 0 || fd >= static_cast<int>(FdSocketMap.size())) return;
        s = FdSocketMap[fd];
        if (s < 0) return;
        // Removing the socket from the map under the lock makes one caller its owner. A second
        // call finds nothing and returns, so the number cannot enter the pool twice.
        FdSocketMap[fd] = PLATFORM_INVALID_SOCKET;
    }
    // Output still queued for this descriptor belongs to the connection that goes now; it must
    // never reach the next connection that takes the number.
    CONNECT_dropQueued(fd);
    // Remembered now because the link's descriptor is cleared next, while the restart has to wait
    // until the socket is closed.
    const bool wasLink = fd == KeshLinkFd;
    if (wasLink) {
        KeshLinkFd = -1;
        KeshConnected = 0;
        LinkUp.store(0);
    }
    if (fd >= 0 && fd < ConnectTableSize) returnFreeFd(fd);
    if (Poller) PLATFORM_pollerRemove(Poller, s);
    PLATFORM_closeSocketLinger(s, 1);
    // However the link went (its error limit, a full write buffer), the re-connect thread brings it back.
    if (wasLink && GameRules.embeddedkeshsv == 0 && KeshReconnecting == 0 && ServerStopFlag.load() != 1)
        NET_startKeshReconnect();
}

// Ends the table side of a connection: its character leaves the world, buffers and batches are
// emptied and the entry becomes free. The socket is not touched. callerLine serves only the error
// line.
void CONNECT_dropConnection(int callerLine, int fd) {
    if (fd < 0 || fd >= ConnectTableSize) return;
    Connect& c = ConnectTable[fd];
    if (!c.use) {
        if (c.chara)
            CONSOLE_yellow("%s:%d Err UseFlg OFF But CharPointer ALive!! fd=%d cdkey=[%s]\n", kTag, __LINE__,
                           fd, c.cdkey);
        else
            CONSOLE_yellow("%s:%d Err Not Use Flg  fd=%d cdkey=[%s]\n", kTag, __LINE__, fd, c.cdkey);
        return;
    }
    // Only a character that is in the world has to leave it; a connection still at login or
    // character choice has nothing to take out.
    if (c.state == CONNECT_STATE_LOGIN && c.loginState == LOGIN_IN_WORLD && c.chara &&
        NET_charaValid(c.chara)) {
        if (NET_charaDropFromWorld(fd, c.chara) == 0)
            CONSOLE_yellow("%s:%d err %s:%d from %s:%d \n", kTag, __LINE__, kTag, __LINE__, kTag, callerLine);
    }
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 419, c.cdkey, fd));
    c.readFill = c.writeFill = 0;
    c.niLength = c.usbLength = 0;
    {
        std::lock_guard<std::mutex> lk(HighWaterMutex);
        // Only the topmost entry can lower the mark. With entries 0, 2 and 5 in use and the mark
        // at 6, dropping 5 walks down past 4 and 3 to 2 and sets the mark to 3; with none left it
        // becomes 0.
        if (fd + 1 >= ConnectHighWater) {
            int hw = 0;
            for (int i = fd - 1; i >= 0; --i)
                if (ConnectTable[i].use) {
                    hw = i + 1;
                    break;
                }
            ConnectHighWater = hw;
        }
    }
    // Cleared after the character has left, so that code run by its departure still finds the
    // entry in use.
    c.use = 0;
}

// Moves the first line, line feed included, from the read buffer to dst and ends it with a zero;
// returns 0 when no whole line is there. dst must hold CONNECT_LINE_MAX bytes. From "ab\ncd" dst
// gets "ab\n", "cd" moves to the front and readFill drops from 5 to 2.
int shiftRB(int fd, char* dst) {
    if (static_cast<unsigned>(fd) >= static_cast<unsigned>(ConnectTableSize)) return 0;
    Connect& c = ConnectTable[fd];
    // Nothing has arrived since the last search that found no line feed, so the same bytes need no
    // second look.
    if (c.readFill == 0 || c.readFill == c.scanMark) return 0;
    const int span = c.readFill < CONNECT_LINE_MAX - 1 ? c.readFill : CONNECT_LINE_MAX - 1;
    // Bytes before the scan mark were searched already and hold no line feed.
    const int from = c.scanMark > 0 && c.scanMark < span ? c.scanMark : 0;
    const char* lf =
        static_cast<const char*>(std::memchr(c.rb + from, '\n', static_cast<size_t>(span - from)));
    // A companion line longer than a line is taken cut: left waiting for its line feed it would
    // block every later line until the link's buffer is full.
    const bool cutLinkLine = !lf && isLink(fd) && span == CONNECT_LINE_MAX - 1;
    if (!lf && !cutLinkLine) {
        // A client's overlong line is not cut: with no line feed in the first CONNECT_LINE_MAX - 1
        // bytes it stays here until further input overfills the buffer and readOne marks the
        // client closed.
        c.scanMark = c.readFill;
        return 0;
    }
    if (cutLinkLine)
        CONSOLE_yellow("%s:%d shiftRB: companion line over %d bytes cut\n", kTag, __LINE__, span);
    const int len = cutLinkLine ? span : static_cast<int>(lf - c.rb) + 1;
    std::memcpy(dst, c.rb, static_cast<size_t>(len));
    dst[len] = 0;
    if (c.use && !c.closed) {
        if (c.readFill < len) CONSOLE_yellow("%s:%d shiftRB: err\n", kTag, __LINE__);
        std::memmove(c.rb, c.rb + len, static_cast<size_t>(c.readFill - len > 0 ? c.readFill - len : 0));
        c.readFill -= len;
        if (c.readFill < 0) {
            CONSOLE_yellow("%s:%d shiftRB:rbuse err\n", kTag, __LINE__);
            c.readFill = 0;
        }
    }
    // The remaining bytes have moved to the front and were not searched, so the next call starts
    // from 0.
    c.scanMark = 0;
    return 1;
}

PlatformSocket NET_getSocket(int fd) {
    std::lock_guard<std::mutex> lk(FdMapMutex);
    if (fd < 0 || fd >= static_cast<int>(FdSocketMap.size())) return PLATFORM_INVALID_SOCKET;
    return FdSocketMap[fd];
}

// Tests range and use only; an entry already marked closed but not yet dropped still passes.
bool CONNECT_checkFd(int fd) {
    return fd >= 0 && fd < ConnectTableSize && ConnectTable[fd].use;
}

// Finds the connection a delayed result belongs to. Closed entries are left out, so the caller
// gets -1 for a client that is on its way out.
int CONNECT_findBySerial(int serial) {
    if (serial < 0 || !ConnectTable) return -1;
    // No connection in use lies at or above the high-water mark.
    const int hw = ConnectHighWater < ConnectTableSize ? ConnectHighWater : ConnectTableSize;
    for (int i = 0; i < hw; ++i) {
        const Connect& c = ConnectTable[i];
        if (c.use && !c.closed && c.serial == serial) return i;
    }
    return -1;
}

// Checks only the range of the character's stored descriptor, not whether that entry is in use or
// holds this character.
int CONNECT_getFdFromChar(Chara* chara) {
    if (!chara) return -1;
    int fd = NET_charaPlayerFd(chara);
    if (fd < 0 || fd >= ConnectHighWater) return -1;
    return fd;
}

// Both the account state and the character state must match before the pointer is used, and the
// pointer is then checked itself.
Chara* CONNECT_getCharaInWorld(int fd) {
    if (!CONNECT_checkFd(fd)) return nullptr;
    const Connect& conn = ConnectTable[fd];
    if (conn.state != CONNECT_STATE_LOGIN || conn.loginState != LOGIN_IN_WORLD) return nullptr;
    Chara* c = conn.chara;
    return c && CHAR_CheckCharPointer(c) ? c : nullptr;
}

// No range check here or in the next method: the caller must have a valid descriptor and an
// existing table.
bool CONNECT_isAccountLoggedIn(int fd) {
    return ConnectTable[fd].state == CONNECT_STATE_LOGIN;
}
bool CONNECT_isCharLoggedIn(int fd) {
    return ConnectTable[fd].loginState == LOGIN_IN_WORLD;
}

// Adds text and a comma to the batch: "ab" then "cd" gives "ab,cd,". Text that does not fit along
// with its comma is left out whole, so the batch holds no cut entry. An exactly full batch has no
// room for the ending zero, so readers must go by usbLength.
void CONNECT_appendUSB(int fd, const char* text, int length) {
    if (fd < 0 || fd >= ConnectTableSize || length < 0) return;
    Connect& c = ConnectTable[fd];
    if (c.usbLength + length > CONNECT_BATCH_SIZE - 1) return;
    std::memcpy(c.usbBatch + c.usbLength, text, static_cast<size_t>(length));
    c.usbBatch[c.usbLength + length] = ',';
    c.usbLength += length + 1;
    if (c.usbLength < CONNECT_BATCH_SIZE) c.usbBatch[c.usbLength] = 0;
}

// Works like CONNECT_appendUSB on a separate batch with its own length; here niLength is the
// measure when the batch is full.
void CONNECT_appendNI(int fd, const char* text, int length) {
    if (fd < 0 || fd >= ConnectTableSize || length < 0) return;
    Connect& c = ConnectTable[fd];
    if (c.niLength + length > CONNECT_BATCH_SIZE - 1) return;
    std::memcpy(c.niBatch + c.niLength, text, static_cast<size_t>(length));
    c.niBatch[c.niLength + length] = ',';
    c.niLength += length + 1;
    if (c.niLength < CONNECT_BATCH_SIZE) c.niBatch[c.niLength] = 0;
}

// Closes the sockets and frees the table, without taking characters out of the world; that has to
// happen before. With ServerStopFlag at 1, closing the link starts no new re-connect thread.
void CONNECT_closeAll() {
    CONSOLE_printf("%s", msg(413));
    if (ConnectTable) {
        for (int fd = 0; fd < ConnectTableSize; ++fd) {
            if (!ConnectTable[fd].use) continue;
            CONNECT_closeFd(fd);
            CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 414, fd));
            if (fd == KeshLinkFd) {
                KeshLinkFd = -1;
                KeshConnected = 0;
                LinkUp.store(0);
            }
        }
    }
    CONNECT_clearQueue();
    if (ConnectCloseAllWaitMs > 0) sleepMs(ConnectCloseAllWaitMs);
    if (ConnectTable) MyFree(ConnectTable, kTag, __LINE__);
    // Methods such as CONNECT_wakeEntry and CONNECT_findBySerial test this pointer, and the size
    // of 0 makes the range checks fail, so later calls find no entry.
    ConnectTable = nullptr;
    ConnectTableSize = 0;
    WorkBits.clear();
    if (KeshReadBuffer) MyFree(KeshReadBuffer, kTag, __LINE__);
    if (KeshWriteBuffer) MyFree(KeshWriteBuffer, kTag, __LINE__);
    KeshReadBuffer = KeshWriteBuffer = nullptr;
    {
        std::lock_guard<std::mutex> lk(FdMapMutex);
        // Catches sockets registered without an entry in use, which the loop above passes over,
        // such as a link opened but never set up.
        for (PlatformSocket s : FdSocketMap)
            if (s >= 0) PLATFORM_closeSocket(s);
        FdSocketMap.clear();
    }
    if (Poller) {
        PLATFORM_pollerDestroy(Poller);
        Poller = nullptr;
    }
}

// The listening socket goes first so that no client can join during the shutdown. The protocol
// buffers and the table follow, and the final release comes after the connections are gone.
void endConnect() {
    NET_closeListenSocket();
    kwelproto_freeServer();
    keshsvproto_freeBuffers();
    CONNECT_closeAll();
    CONSOLE_printf("%s", msg(206));
    NET_printUsageLines();
    NET_releaseAfterShutdown();
}
