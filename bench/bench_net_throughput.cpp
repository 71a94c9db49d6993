// Throughput: 1,000 clients each sending "Or" lines and waiting for the "LOh" answer. Server CPU
// time per answered line, against a minimal epoll echo server (recv and send only) measured in the
// same run with the same load. Target: at most 2.5x the echo server's cost per line.
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "bench_net_common.h"
#include "dravo_client.h"

namespace {

// Puts the same closed-loop load on two servers in turn: first the echo server on a thread of its
// own, then the network layer on the main thread, with the load generator on a separate thread
// both times. A client sends its next line only after an answer, so the answered count is also the
// number of finished round trips. The CPU clock is per thread, so each server's time has to be
// read on the thread that serves.
constexpr char kLine[] = "Or hello \n";

// Keeps one line outstanding per client: sends a line, waits for one answer line, repeats.
struct LoadGenerator {
    std::vector<dravo_client::Client> clients;
    std::atomic<bool> stop{false};
    std::atomic<long> answered{0};

    // Needs connected clients and a vector that keeps its size while this runs. The first line
    // sent to each client starts the exchange; after that, answers alone trigger new lines.
    void run() {
        int ep = epoll_create1(0);
        for (size_t i = 0; i < clients.size(); ++i) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = i;
            epoll_ctl(ep, EPOLL_CTL_ADD, clients[i].socket(), &ev);
            clients[i].sendRaw(kLine);
        }
        std::vector<std::string> partial(clients.size());
        epoll_event evs[256];
        char buf[4096];
        while (!stop.load()) {
            // The 50 ms timeout bounds how long a stop request goes unnoticed when no answers
            // arrive.
            int n = epoll_wait(ep, evs, 256, 50);
            for (int k = 0; k < n; ++k) {
                size_t i = evs[k].data.u64;
                long r = ::recv(clients[i].socket(), buf, sizeof buf, MSG_DONTWAIT);
                if (r <= 0) continue;
                std::string& p = partial[i];
                p.append(buf, static_cast<size_t>(r));
                size_t lf;
                // Answers can arrive split or joined: after "LOh a\nLO" one line is counted and
                // "LO" stays in partial until the rest comes.
                while ((lf = p.find('\n')) != std::string::npos) {
                    p.erase(0, lf + 1);
                    answered.fetch_add(1);
                    clients[i].sendRaw(kLine);
                }
            }
        }
        ::close(ep);
    }
};

// The reference: a server that only receives and sends the same bytes back.
struct EchoServer {
    int listenFd = -1;
    uint16_t port = 0;
    std::atomic<bool> stop{false};
    double cpu = 0;

    // Must finish before clients connect or run() starts, since both use what it sets: the port
    // and the listening socket.
    void start() {
        listenFd = PLATFORM_tcpSocket();
        PLATFORM_setReuseAddr(listenFd, true);
        PLATFORM_bindListen(listenFd, 0, 4096, "127.0.0.1");
        PLATFORM_setNonBlocking(listenFd, true);
        port = PLATFORM_localPort(listenFd);
    }
    // cpuOut is a plain double written on this thread; main reads it only after the join.
    void run(double* cpuOut, const std::atomic<bool>* measuring) {
        int ep = epoll_create1(0);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = listenFd;
        epoll_ctl(ep, EPOLL_CTL_ADD, listenFd, &ev);
        epoll_event evs[256];
        char buf[4096];
        double c0 = 0;
        bool was = false;
        while (!stop.load()) {
            // Acts only when the flag changes: the rise stores the thread's CPU time, the fall
            // writes the difference. The 10 ms wait below keeps this check running without
            // traffic.
            if (measuring->load() != was) {
                was = !was;
                if (was)
                    c0 = bench::threadCpuSeconds();
                else
                    *cpuOut = bench::threadCpuSeconds() - c0;
            }
            int n = epoll_wait(ep, evs, 256, 10);
            for (int k = 0; k < n; ++k) {
                int fd = evs[k].data.fd;
                if (fd == listenFd) {
                    // Takes every waiting connection until accept fails, which the non-blocking
                    // listener does once its queue is empty.
                    for (int s; (s = PLATFORM_accept(listenFd, nullptr)) >= 0;) {
                        PLATFORM_setNonBlocking(s, true);
                        PLATFORM_setNoDelay(s, true);
                        epoll_event e2{};
                        e2.events = EPOLLIN;
                        e2.data.fd = s;
                        epoll_ctl(ep, EPOLL_CTL_ADD, s, &e2);
                    }
                    continue;
                }
                long r = ::recv(fd, buf, sizeof buf, 0);
                if (r > 0) ::send(fd, buf, static_cast<size_t>(r), MSG_NOSIGNAL);
            }
        }
        ::close(ep);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? std::atoi(argv[1]) : 1000;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 5.0;
    // Both ends of each connection live in this process, so 1000 clients already take 2000
    // descriptors in one phase; the limit asked for is 4100.
    PLATFORM_raiseFileLimit(4L * clients + 100);
    if (!std::freopen("/dev/null", "w", stdout)) return 1;

    // Echo server.
    EchoServer echo;
    echo.start();
    std::atomic<bool> measuring{false};
    double echoCpu = 0;
    std::thread echoThread([&] { echo.run(&echoCpu, &measuring); });
    LoadGenerator genE;
    genE.clients.resize(static_cast<size_t>(clients));
    for (auto& c : genE.clients) c.connect("127.0.0.1", echo.port);
    std::thread genThreadE([&] { genE.run(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    long e0 = genE.answered.load();
    measuring.store(true);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    measuring.store(false);
    // Gives the echo loop, which wakes at least every 10 ms, time to see the flag fall and store
    // its CPU time before it is told to stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    long echoLines = genE.answered.load() - e0;
    genE.stop.store(true);
    genThreadE.join();
    echo.stop.store(true);
    echoThread.join();
    genE.clients.clear();

    // The server's network layer, passes as the main loop runs them (sleepms 1 to keep up).
    uint16_t port = bench::startServer(clients + 16);
    LoadGenerator gen;
    gen.clients.resize(static_cast<size_t>(clients));
    for (auto& c : gen.clients) {
        c.connect("127.0.0.1", port);
        bench::pass();
    }
    while (bench::clientsInUse() < clients) bench::pass();
    std::thread genThread([&] { gen.run(); });
    const double warm = bench::wallSeconds();
    // The main thread is the server here, so the warm-up must keep running passes; a plain sleep
    // would leave the clients without answers.
    while (bench::wallSeconds() - warm < 0.5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bench::pass();
    }
    long s0 = gen.answered.load();
    const double c0 = bench::threadCpuSeconds(), w0 = bench::wallSeconds();
    while (bench::wallSeconds() - w0 < seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bench::pass();
    }
    const double serverCpu = bench::threadCpuSeconds() - c0;
    long serverLines = gen.answered.load() - s0;
    gen.stop.store(true);
    genThread.join();

    // With no answered lines the divisor becomes 1 instead of 0. For example, 2 s of CPU over
    // 400000 lines is 5 us per line.
    const double echoPer = echoCpu / static_cast<double>(echoLines > 0 ? echoLines : 1);
    const double serverPer = serverCpu / static_cast<double>(serverLines > 0 ? serverLines : 1);
    std::fprintf(stderr, "clients=%d window=%.1fs\n", clients, seconds);
    std::fprintf(stderr, "  echo server:  %ld lines, cpu %.3fs, %.2f us/line\n", echoLines, echoCpu,
                 echoPer * 1e6);
    std::fprintf(stderr, "  dravo net:    %ld lines, cpu %.3fs, %.2f us/line\n", serverLines, serverCpu,
                 serverPer * 1e6);
    std::fprintf(stderr, "  ratio dravo/echo = %.2fx (target <= 2.5x)\n", serverPer / echoPer);
    NET_closeListenSocket();
    CONNECT_closeAll();
    kwelproto_freeServer();
    return 0;
}
