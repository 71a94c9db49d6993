// A burst of clients connecting at once: how long the real server takes to accept them all, and
// that none is closed meanwhile. Runs dravo on a temporary copy of the sample installation.
// Usage: bench_connect_burst [clients=1000] [sleepms=10]
// DRAVO_BENCH_BINARY names another server binary to measure (an older build, for comparison).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kReady = "服务端已启动成功";
// What the server prints when it closes a client or cannot take one.
const char* const kClosedMarks[] = {"[核心]RCL", "TimeOut fd=", "can't allocate connect"};

int countOf(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + needle.size())) ++n;
    return n;
}

// Sets `key=value` in a key=value file (replacing the first line of that key, else appending).
void setKey(const std::string& path, const std::string& key, const std::string& value) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    std::regex line("(^|\n)[ \t]*" + key + "[ \t]*=[^\n]*");
    if (std::regex_search(text, line))
        text =
            std::regex_replace(text, line, "$1" + key + "=" + value, std::regex_constants::format_first_only);
    else
        text += "\n" + key + "=" + value + "\n";
    std::ofstream(path) << text;
}

int freePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

// Connections on the server's port that the server has accepted: the kernel lists a connection
// that still waits in the listening queue with inode 0, and one that accept handed out with the
// inode of its socket. (The server's console cannot tell: it is buffered when it is a pipe.)
int acceptedOnPort(int port) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);        // header
    std::set<std::string> inodes;  // the file is not one snapshot: a row may be read twice
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
        f >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
        const size_t colon = local.find(':');
        if (colon == std::string::npos) continue;
        if (std::stoi(local.substr(colon + 1), nullptr, 16) != port) continue;
        if (state == "01" && inode != "0") inodes.insert(inode);  // established and handed out
    }
    return static_cast<int>(inodes.size());
}

// The server's output, collected by a thread so the server never blocks on its console.
struct Output {
    std::mutex lock;
    std::string text;
    std::atomic<bool> ended{false};
    std::string snapshot() {
        std::lock_guard<std::mutex> g(lock);
        return text;
    }
};

bool waitFor(Output& out, const std::string& what, int count, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (countOf(out.snapshot(), what) >= count) return true;
        if (out.ended) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int sleepms = argc > 2 ? std::atoi(argv[2]) : 10;
    // One descriptor per client here and one per client in the server (which inherits the limit).
    rlimit rl{};
    getrlimit(RLIMIT_NOFILE, &rl);
    const rlim_t want = static_cast<rlim_t>(clients) + 256;
    if (rl.rlim_cur < want) {
        rl.rlim_cur = rl.rlim_max == RLIM_INFINITY || rl.rlim_max >= want ? want : rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
    getrlimit(RLIMIT_NOFILE, &rl);
    if (rl.rlim_cur < want) {
        std::fprintf(stderr, "open-file limit %llu is below the %llu needed\n",
                     static_cast<unsigned long long>(rl.rlim_cur), static_cast<unsigned long long>(want));
        return 1;
    }

    char tmpl[] = "/tmp/dravo-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    fs::copy(DRAVO_SAMPLE_DIR, dir, fs::copy_options::recursive);
    const int port = freePort();
    setKey(dir + "/setup.cf", "port", std::to_string(port));
    // Room for the burst below the four descriptors kept for extraipaddress and the busy one.
    setKey(dir + "/setup.cf", "fdnum", std::to_string(clients + 64));
    setKey(dir + "/dravo.cf", "sleepms", std::to_string(sleepms));

    int pipeFd[2];
    if (pipe(pipeFd) != 0) return 1;
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        dup2(pipeFd[1], 1);
        dup2(pipeFd[1], 2);
        close(pipeFd[0]);
        close(pipeFd[1]);
        const char* binary = std::getenv("DRAVO_BENCH_BINARY");
        if (!binary || !*binary) binary = DRAVO_BINARY;
        execl(binary, binary, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFd[1]);
    Output out;
    std::thread reader([&] {
        char buf[65536];
        ssize_t n;
        while ((n = read(pipeFd[0], buf, sizeof buf)) > 0) {
            std::lock_guard<std::mutex> g(out.lock);
            out.text.append(buf, static_cast<size_t>(n));
        }
        out.ended = true;
    });

    int rc = 0;
    std::vector<int> socks;
    if (!waitFor(out, kReady, 1, 120)) {
        std::fprintf(stderr, "the server did not start:\n%s\n", out.snapshot().c_str());
        rc = 1;
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const auto t0 = Clock::now();
        for (int i = 0; i < clients; ++i) {
            int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (s < 0) {
                std::fprintf(stderr, "socket: %s\n", std::strerror(errno));
                rc = 1;
                break;
            }
            if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
                std::fprintf(stderr, "connect: %s\n", std::strerror(errno));
                close(s);
                rc = 1;
                break;
            }
            socks.push_back(s);
        }
        const double issued = std::chrono::duration<double>(Clock::now() - t0).count();
        // Wait well past the 15 s target, but below the 120 s idle limit.
        int accepted = 0;
        double took = 0;
        const auto giveUp = t0 + std::chrono::seconds(100);
        while ((accepted = acceptedOnPort(port)) < clients && Clock::now() < giveUp && !out.ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        took = std::chrono::duration<double>(Clock::now() - t0).count();
        const bool all = accepted >= clients;
        // Still all there a second later, and no client saw its connection end.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const int stillThere = acceptedOnPort(port);
        int closedSeen = 0;
        for (int s : socks) {
            pollfd p{s, POLLIN, 0};
            char byte;
            if (poll(&p, 1, 0) == 1 && recv(s, &byte, 1, MSG_DONTWAIT) == 0) ++closedSeen;
        }
        int somaxconn = 0;
        std::ifstream("/proc/sys/net/core/somaxconn") >> somaxconn;
        std::printf("clients=%d sleepms=%d somaxconn=%d connects issued in %.3f s\n", clients, sleepms,
                    somaxconn, issued);
        std::printf("accepted %d of %d in %.2f s (%s; target: all within 15 s), %.0f accepts/s\n", accepted,
                    clients, took, all ? "all" : "NOT all", accepted / took);
        std::printf("a second later: %d connections held by the server, %d ended for their client\n",
                    stillThere, closedSeen);
        if (!all || stillThere < clients || closedSeen || took > 15.0) rc = 2;
    }
    // The server stops with the clients still connected; its console (flushed at its end) must not
    // show a client it closed or could not take.
    kill(pid, SIGINT);
    waitpid(pid, nullptr, 0);
    reader.join();
    if (rc == 0 || rc == 2) {
        int closedByServer = 0;
        for (const char* mark : kClosedMarks) closedByServer += countOf(out.text, mark);
        std::printf("closed or refused by the server (its console): %d\n", closedByServer);
        if (closedByServer) rc = 2;
    }
    for (int s : socks) close(s);
    close(pipeFd[0]);
    fs::remove_all(dir);
    return rc;
}
