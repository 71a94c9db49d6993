// TCP sockets over POSIX with epoll readiness; see socket.h.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/ioctl.h>
#include <linux/sockios.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

int PLATFORM_socketError() {
    return errno;
}

// These errors mean "try again later", not that the connection failed: nothing was ready, or a
// signal interrupted the call.
bool PLATFORM_isRetryError(int err) {
    return err == EWOULDBLOCK || err == EAGAIN || err == EINTR;
}

// The buffer belongs to the calling thread, so threads do not overwrite each other's text. Use or
// copy the result before the same thread calls again.
const char* PLATFORM_socketErrorText(int err) {
    static thread_local char buf[128];
    // GNU strerror_r returns a pointer that may or may not be buf.
    const char* t = strerror_r(err, buf, sizeof buf);
    return t ? t : "unknown error";
}

PlatformSocket PLATFORM_tcpSocket() {
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

bool PLATFORM_setNonBlocking(PlatformSocket s, bool on) {
    // The current flags are read first so that only O_NONBLOCK changes and the other status flags
    // survive.
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0) return false;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(s, F_SETFL, flags) == 0;
}

static bool setIntOption(PlatformSocket s, int level, int name, int value) {
    return setsockopt(s, level, name, &value, sizeof value) == 0;
}

bool PLATFORM_setReuseAddr(PlatformSocket s, bool on) {
    return setIntOption(s, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0);
}
bool PLATFORM_setNoDelay(PlatformSocket s, bool on) {
    return setIntOption(s, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}
bool PLATFORM_setSendBuffer(PlatformSocket s, int bytes) {
    return setIntOption(s, SOL_SOCKET, SO_SNDBUF, bytes);
}
bool PLATFORM_setRecvBuffer(PlatformSocket s, int bytes) {
    return setIntOption(s, SOL_SOCKET, SO_RCVBUF, bytes);
}

// Lingering is switched on for any value, so 0 does not mean "off": close then drops unsent data
// and resets the connection.
bool PLATFORM_setLinger(PlatformSocket s, int seconds) {
    struct linger l;
    l.l_onoff = 1;
    l.l_linger = seconds;
    return setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0;
}

int PLATFORM_maxListenBacklog() {
    // The kernel cuts a larger backlog to somaxconn without a word, so that is the most to ask for.
    int value = 0;
    if (FILE* f = std::fopen("/proc/sys/net/core/somaxconn", "r")) {
        if (std::fscanf(f, "%d", &value) != 1) value = 0;
        std::fclose(f);
    }
    // SOMAXCONN from the headers stands in when the file is unreadable or holds no positive
    // number.
    return value > 0 ? value : SOMAXCONN;
}

bool PLATFORM_bindListen(PlatformSocket s, uint16_t port, int backlog, const char* bindAddress) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // Without a bind address the socket listens on all local interfaces.
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bindAddress && *bindAddress) {
        uint32_t addr;
        if (!PLATFORM_parseIPv4(bindAddress, &addr)) {
            // inet_pton leaves errno alone for malformed text, so it is set here to give
            // PLATFORM_socketError a matching reason.
            errno = EINVAL;
            return false;
        }
        a.sin_addr.s_addr = addr;
    }
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    return ::listen(s, backlog) == 0;
}

// After a bind to port 0 this tells which port the system picked. 0 means the query failed.
uint16_t PLATFORM_localPort(PlatformSocket s) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
}

PlatformSocket PLATFORM_accept(PlatformSocket listenSocket, PlatformSockAddr* peer) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // Close-on-exec is set in the same call, leaving no gap in which another thread's fork and
    // exec could inherit the socket. On Linux the new socket does not inherit O_NONBLOCK from the
    // listener.
    int s = ::accept4(listenSocket, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
    if (s < 0) return PLATFORM_INVALID_SOCKET;
    if (peer) {
        peer->family = a.sin_family;
        peer->port = ntohs(a.sin_port);
        // The address stays in network byte order, while the port above is converted to host
        // order.
        peer->addr = a.sin_addr.s_addr;
    }
    return s;
}

bool PLATFORM_connect(PlatformSocket s, uint32_t addrNetOrder, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = addrNetOrder;
    for (;;) {
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
        if (errno == EINTR) continue;
        return false;
    }
}

// 0 for a non-empty buffer means the peer finished sending; -1 leaves the reason in errno.
long PLATFORM_recv(PlatformSocket s, void* buf, size_t len) {
    return ::recv(s, buf, len, 0);
}

long PLATFORM_send(PlatformSocket s, const void* buf, size_t len) {
    // Without MSG_NOSIGNAL, sending to a connection the peer has closed would raise SIGPIPE, which
    // by default ends the process. Now it fails with EPIPE. Fewer bytes than len may be taken.
    return ::send(s, buf, len, MSG_NOSIGNAL);
}

void PLATFORM_closeSocket(PlatformSocket s) {
    if (s >= 0) ::close(s);
}

namespace {

// One thread does the lingering closes, so a flood of closing slow readers costs no thread each.
struct LingerCloser {
    // Guards both pending and started.
    std::mutex mu;
    std::condition_variable cv;
    std::deque<int> pending;
    bool started = false;

    void push(int s) {
        std::lock_guard<std::mutex> lk(mu);
        pending.push_back(s);
        // The thread is started by the first push, under the lock, so two callers cannot start
        // two. It waits in run() for the mutex until this push is done.
        if (!started) {
            started = true;
            std::thread([this] { run(); }).detach();
        }
        cv.notify_one();
    }
    void run() {
        for (;;) {
            int s;
            {
                // The lock covers only taking the descriptor off the queue. Were it held during
                // the close below, each push would wait out the linger time of a slow peer.
                std::unique_lock<std::mutex> lk(mu);
                // The condition is checked before sleeping, so a notify sent before this thread
                // got here is not lost, and a spurious wakeup goes back to waiting.
                cv.wait(lk, [this] { return !pending.empty(); });
                s = pending.front();
                pending.pop_front();
            }
            ::close(s);
        }
    }
};

LingerCloser& lingerCloser() {
    static LingerCloser* c = new LingerCloser;  // never destroyed: the thread may outlive exit
    return *c;
}

}  // namespace

void PLATFORM_closeSocketLinger(PlatformSocket s, int seconds) {
    if (s < 0) return;
    // With nothing unsent a plain close returns at once and the system still ends the connection
    // in order. SO_LINGER there would make close wait for the peer's answer to the FIN (tens of
    // milliseconds on loopback, the whole linger time for a peer that vanished), on the caller's
    // thread, which is the main loop.
    int unsent = 0;
    // If the queue size cannot be read, the socket takes the lingering path as well.
    if (ioctl(s, SIOCOUTQ, &unsent) == 0 && unsent == 0) {
        ::close(s);
        return;
    }
    // Bytes still unsent get the linger time to leave, on the closer thread: a lingering close
    // blocks even on a non-blocking socket.
    PLATFORM_setLinger(s, seconds);
    PLATFORM_setNonBlocking(s, false);
    // The closer thread owns the descriptor from here on. The caller must not use or close it
    // again, since the number may already belong to a new socket.
    lingerCloser().push(s);
}

void PLATFORM_shutdownSend(PlatformSocket s) {
    ::shutdown(s, SHUT_WR);
}

bool PLATFORM_parseIPv4(const char* text, uint32_t* addrNetOrder) {
    in_addr a{};
    if (!text || inet_pton(AF_INET, text, &a) != 1) return false;
    *addrNetOrder = a.s_addr;
    return true;
}

bool PLATFORM_resolveIPv4(const char* host, uint32_t* addrNetOrder) {
    // A numeric address is answered here without a name lookup, which can block the calling
    // thread.
    if (PLATFORM_parseIPv4(host, addrNetOrder)) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo would list each address once per type. Only the first
    // entry is used.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (!host || getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return false;
    *addrNetOrder = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(res);
    return true;
}

void PLATFORM_ipv4Text(uint32_t addrNetOrder, char* dst, size_t size) {
    in_addr a{};
    a.s_addr = addrNetOrder;
    // A buffer too small for the text gives an empty string; with size 0 nothing is written.
    if (!inet_ntop(AF_INET, &a, dst, static_cast<socklen_t>(size)) && size) dst[0] = 0;
}

static bool waitFor(PlatformSocket s, short events, int timeoutMs) {
    pollfd p{};
    p.fd = s;
    p.events = events;
    for (;;) {
        int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        // True also covers an error or hang-up, which poll reports unasked, so the next call on
        // the socket may still fail. A timeout gives false.
        return r > 0;
    }
}

bool PLATFORM_waitReadable(PlatformSocket s, int timeoutMs) {
    return waitFor(s, POLLIN, timeoutMs);
}
bool PLATFORM_waitWritable(PlatformSocket s, int timeoutMs) {
    return waitFor(s, POLLOUT, timeoutMs);
}

// The event buffer is part of the poller, so two threads must not wait on the same one at once.
struct PlatformPoller {
    int ep;
    epoll_event events[1024];
};

PlatformPoller* PLATFORM_pollerCreate() {
    int ep = epoll_create1(EPOLL_CLOEXEC);
    if (ep < 0) return nullptr;
    auto* p = new PlatformPoller;
    p->ep = ep;
    return p;
}

void PLATFORM_pollerDestroy(PlatformPoller* p) {
    if (!p) return;
    ::close(p->ep);
    delete p;
}

bool PLATFORM_pollerAdd(PlatformPoller* p, PlatformSocket s, uint64_t tag) {
    epoll_event ev{};
    // Without EPOLLET readiness is level-triggered: a socket with unread data is reported again by
    // the next wait. EPOLLRDHUP also reports a peer that stopped sending.
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.u64 = tag;
    if (epoll_ctl(p->ep, EPOLL_CTL_ADD, s, &ev) == 0) return true;
    // Adding a socket that is already registered replaces its tag instead of failing.
    return errno == EEXIST && epoll_ctl(p->ep, EPOLL_CTL_MOD, s, &ev) == 0;
}

void PLATFORM_pollerRemove(PlatformPoller* p, PlatformSocket s) {
    epoll_ctl(p->ep, EPOLL_CTL_DEL, s, nullptr);
}

int PLATFORM_pollerWait(PlatformPoller* p, uint64_t* tags, int maxTags, int timeoutMs) {
    // One call returns at most 1024 events, the size of the buffer; sockets still ready show up in
    // the next call.
    int cap = maxTags < 1024 ? maxTags : 1024;
    int n;
    do {
        n = epoll_wait(p->ep, p->events, cap, timeoutMs);
    } while (n < 0 && errno == EINTR && timeoutMs != 0);
    // An interrupted wait with timeout 0 is not repeated and counts as "nothing ready".
    if (n < 0) return errno == EINTR ? 0 : -1;
    // Only the tags are passed on, not the event bits, so the caller learns whether it was data, a
    // close or an error by reading the socket.
    for (int i = 0; i < n; ++i) tags[i] = p->events[i].data.u64;
    return n;
}

long PLATFORM_raiseFileLimit(long wanted) {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return -1;
    if (static_cast<long>(r.rlim_cur) < wanted) {
        rlim_t target = static_cast<rlim_t>(wanted);
        if (r.rlim_max != RLIM_INFINITY && target > r.rlim_max) target = r.rlim_max;
        r.rlim_cur = target;
        setrlimit(RLIMIT_NOFILE, &r);
        // Read back so that the result is the limit in force, whether or not the change was
        // accepted.
        getrlimit(RLIMIT_NOFILE, &r);
    }
    return static_cast<long>(r.rlim_cur);
}
