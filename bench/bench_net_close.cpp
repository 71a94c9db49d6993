// Closing cost on the main loop: the wall time the calling thread spends in CONNECT_closeAll (the
// shutdown's close of every connection) with N connected clients, once with clients that read
// everything (nothing unsent) and once with clients that read nothing while the server queued more
// than the socket buffers hold (bytes unsent). Target: no close blocks the caller, so both stay in
// milliseconds for 200 clients (a lingering close on the caller's thread cost about 44 ms each on
// loopback, 8.8 s for 200).
// Usage: bench_net_close [clients]
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_net_common.h"
#include "dravo_client.h"
#include "net/kwel_send.h"

namespace {

// Fills every client's path until the kernel holds output the client never reads (letters that
// do not compress, below the output queue's cap).
void queueUnread(int clients) {
    std::string line = "Or ";
    uint32_t r = 12345;
    for (int i = 0; i < 16000; ++i) {
        r = r * 1103515245u + 12345u;
        line += static_cast<char>('a' + (r >> 16) % 26);
    }
    for (int round = 0; round < 40; ++round) {
        for (int fd = 0; fd < ConnectTableSize; ++fd) {
            if (!ConnectTable[fd].use) continue;
            std::vector<char> buf(line.begin(), line.end());
            buf.push_back(0);
            buf.push_back(0);
            buf.push_back(0);
            kwelproto_Send(fd, buf.data());
        }
        bench::pass();
    }
    (void)clients;
}

double closeAllMs() {
    const double w0 = bench::wallSeconds();
    CONNECT_closeAll();
    return 1000.0 * (bench::wallSeconds() - w0);
}

}  // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? std::atoi(argv[1]) : 200;
    PLATFORM_raiseFileLimit(clients * 2 + 64);
    // Console lines of accept and close would dominate: send them away.
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    for (int unsent = 0; unsent < 2; ++unsent) {
        const uint16_t port = bench::startServer(clients + 16);
        std::vector<dravo_client::Client> cs(static_cast<size_t>(clients));
        for (int i = 0; i < clients; ++i) {
            if (unsent) cs[static_cast<size_t>(i)].setReceiveBuffer(4096);
            if (!cs[static_cast<size_t>(i)].connect("127.0.0.1", port)) {
                std::fprintf(stderr, "connect %d failed (file limit?)\n", i);
                return 1;
            }
            bench::pass();  // one accept per pass, as the main loop does
        }
        while (bench::clientsInUse() < clients) bench::pass();
        if (unsent) queueUnread(clients);
        for (int k = 0; k < 5; ++k) bench::pass();
        NET_closeListenSocket();
        const int open = bench::clientsInUse();
        const double ms = closeAllMs();
        std::fprintf(
            stderr,
            "close all: %d of %d clients open, %s: %.1f ms on the calling thread (%.3f ms per close)\n", open,
            clients, unsent ? "with unsent bytes (peers read nothing)" : "nothing unsent", ms,
            open > 0 ? ms / open : 0.0);
        kwelproto_freeServer();
        for (auto& c : cs) c.close();
    }
    return 0;
}
