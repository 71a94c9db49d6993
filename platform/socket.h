#pragma once
// TCP sockets of the server and of its tools over POSIX: non-blocking I/O, socket options,
// readiness through epoll, and system errors mapped to "retry later".

#include <cstddef>
#include <cstdint>

using PlatformSocket = int;
constexpr PlatformSocket PLATFORM_INVALID_SOCKET = -1;

// IPv4 peer address as accept returns it (host byte order for port, network order for addr).
struct PlatformSockAddr {
    uint16_t family;
    uint16_t port;
    uint32_t addr;
};

// The last socket error of this thread (errno).
int PLATFORM_socketError();
// True for the errors that only mean "try again in a later sweep" (would block, EINTR, EAGAIN).
bool PLATFORM_isRetryError(int err);
// System text of an error number (thread-safe, static per thread).
const char* PLATFORM_socketErrorText(int err);

PlatformSocket PLATFORM_tcpSocket();
bool PLATFORM_setNonBlocking(PlatformSocket s, bool on);
bool PLATFORM_setReuseAddr(PlatformSocket s, bool on);
bool PLATFORM_setNoDelay(PlatformSocket s, bool on);
bool PLATFORM_setLinger(PlatformSocket s, int seconds);
// Raises the send buffer limit (the benchmarks and tests use it; 0 leaves the default).
bool PLATFORM_setSendBuffer(PlatformSocket s, int bytes);
bool PLATFORM_setRecvBuffer(PlatformSocket s, int bytes);
// The largest listen backlog the system grants (its somaxconn setting, else SOMAXCONN).
int PLATFORM_maxListenBacklog();
// Binds to any IPv4 address on `port` (0: an ephemeral port) and listens.
bool PLATFORM_bindListen(PlatformSocket s, uint16_t port, int backlog, const char* bindAddress = nullptr);
// The local port of a bound socket, 0 on error.
uint16_t PLATFORM_localPort(PlatformSocket s);
// Accepts one pending connection; INVALID when none is pending or on error (see PLATFORM_socketError).
PlatformSocket PLATFORM_accept(PlatformSocket listenSocket, PlatformSockAddr* peer);
// Connects to addr (network order) and port; blocking unless the socket is non-blocking.
bool PLATFORM_connect(PlatformSocket s, uint32_t addrNetOrder, uint16_t port);
// recv/send without SIGPIPE; -1 on error (PLATFORM_socketError tells which).
long PLATFORM_recv(PlatformSocket s, void* buf, size_t len);
long PLATFORM_send(PlatformSocket s, const void* buf, size_t len);
void PLATFORM_closeSocket(PlatformSocket s);
// Closes without blocking the caller. A socket with nothing unsent is closed at once without
// SO_LINGER; one that still has unsent bytes gets SO_LINGER of `seconds` and is closed on a
// closer thread.
void PLATFORM_closeSocketLinger(PlatformSocket s, int seconds);
// Half-close of the sending side (the test client uses it for "half lines at close").
void PLATFORM_shutdownSend(PlatformSocket s);

// Dotted-quad text; false when `text` is not one.
bool PLATFORM_parseIPv4(const char* text, uint32_t* addrNetOrder);
// Dotted address or host name; false when the host is unknown.
bool PLATFORM_resolveIPv4(const char* host, uint32_t* addrNetOrder);
// Dotted text of an address into dst (at least 16 bytes).
void PLATFORM_ipv4Text(uint32_t addrNetOrder, char* dst, size_t size);

// Waits until the socket is readable (or closed) for at most timeoutMs; true when readable.
bool PLATFORM_waitReadable(PlatformSocket s, int timeoutMs);
// Waits until the socket is writable for at most timeoutMs; true when writable.
bool PLATFORM_waitWritable(PlatformSocket s, int timeoutMs);

// Readiness of many sockets (level-triggered epoll). Each registered socket carries a 64-bit tag.
struct PlatformPoller;
PlatformPoller* PLATFORM_pollerCreate();
void PLATFORM_pollerDestroy(PlatformPoller* p);
bool PLATFORM_pollerAdd(PlatformPoller* p, PlatformSocket s, uint64_t tag);
void PLATFORM_pollerRemove(PlatformPoller* p, PlatformSocket s);
// Fills at most maxTags tags of readable sockets (closed and failed ones count as readable);
// returns their count, 0 when none, -1 on error. timeoutMs 0 never blocks.
int PLATFORM_pollerWait(PlatformPoller* p, uint64_t* tags, int maxTags, int timeoutMs);

// Raises the open-file limit towards `wanted` (at most the hard limit); returns the limit now in force.
long PLATFORM_raiseFileLimit(long wanted);
