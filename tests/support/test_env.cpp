// Helpers for tests: temporary folders, a copy of the sample installation, running the server binary.
#include "test_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testenv {

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "dravo-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

InTempDir::InTempDir() {
    char buf[4096];
    old_ = getcwd(buf, sizeof buf) ? buf : ".";
    if (chdir(tmp_.path().c_str()) != 0) ADD_FAILURE() << "chdir " << tmp_.path();
}

InTempDir::~InTempDir() {
    if (chdir(old_.c_str()) != 0) ADD_FAILURE() << "chdir back to " << old_;
}

void writeFile(const std::string& path, const std::string& content) {
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) fs::create_directories(parent);
    std::ofstream o(path, std::ios::binary);
    o << content;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool fileExists(const std::string& path) {
    return fs::exists(path);
}

void copySample(const std::string& dir) {
    fs::copy(DRAVO_SAMPLE_DIR, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

RunResult runServer(const std::string& cwd, const std::vector<std::string>& args, int timeoutSec,
                    const std::vector<std::string>& extraEnv) {
    ServerProcess server(cwd, args, extraEnv);
    RunResult r;
    r.exitCode = server.wait(timeoutSec);
    r.out = server.output();
    return r;
}

}  // namespace testenv

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <random>
#include <regex>
#include <thread>

namespace testenv {

namespace {

// Whether a listening socket could take the port on every address now.
bool bindable(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// The first port the kernel hands out to outgoing connections.
int ephemeralLow() {
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0, high = 0;
    return in >> low >> high ? low : 32768;
}

// Another test process may have chosen the same port and not bound it yet: each chosen port is held
// by a lock on a file of its own, kept until this process ends. False when another process holds it.
bool reserve(int port) {
    const std::string dir = (fs::temp_directory_path() / "dravo-test-ports").string();
    std::error_code ec;
    fs::create_directories(dir, ec);
    const int fd = open((dir + "/" + std::to_string(port)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return true;  // no place for locks: the bind check alone decides
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    return true;
}

}  // namespace

int freePort() {
    // A port the kernel would give an outgoing connection (a client of another test, a database
    // session) can be taken between this choice and the server's bind: choose below that range.
    constexpr int kFirst = 10000;
    static std::mt19937 rng(std::random_device{}());
    const int low = ephemeralLow();
    if (low > kFirst + 1000) {
        std::uniform_int_distribution<int> pick(kFirst, low - 1);
        for (int attempt = 0; attempt < 200; ++attempt) {
            const int port = pick(rng);
            if (bindable(port) && reserve(port)) return port;
        }
    }
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    close(s);
    return port;
}

SampleInstall::SampleInstall() {
    copySample(tmp_.path());
    port_ = freePort();
    setKey("setup.cf", "port", std::to_string(port_));
    httpPort_ = freePort();
    setKey("lua/services_conf.lua", "HttpPort", std::to_string(httpPort_));
    quietShips();
}

// The sample liner's crew calls on the town every half minute; other areas' runs would find those lines
// among theirs. Here the ships keep their timetable without the timed notices (column 19 is 0); the ship
// tests write ship files of their own.
void SampleInstall::quietShips() {
    const std::string path = tmp_.file("data/ship.txt");
    std::istringstream in(readFile(path));
    std::string out, line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#') {
            size_t at = 0;
            for (int tab = 0; tab < 18 && at != std::string::npos; ++tab)
                at = line.find('\t', at + (tab ? 1 : 0));
            if (at != std::string::npos) {
                const size_t end = line.find('\t', at + 1);
                line.replace(at + 1, end == std::string::npos ? std::string::npos : end - at - 1, "0");
            }
        }
        out += line + "\n";
    }
    writeFile(path, out);
}

void SampleInstall::setKey(const std::string& file, const std::string& key, const std::string& value) {
    std::string path = tmp_.file(file);
    std::string text = readFile(path);
    std::regex line("(^|\n)" + key + "\\s*=[^\n]*", std::regex::icase);
    std::string replaced =
        std::regex_replace(text, line, "$1" + key + "=" + value, std::regex_constants::format_first_only);
    if (replaced == text && !std::regex_search(text, line)) replaced = text + "\n" + key + "=" + value + "\n";
    writeFile(path, replaced);
}

ServerProcess::ServerProcess(const std::string& cwd, const std::vector<std::string>& args,
                             const std::vector<std::string>& extraEnv, long openFileLimit) {
    int pipefd[2];
    if (pipe(pipefd) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(pipefd[1], 1);
        dup2(pipefd[1], 2);
        close(pipefd[0]);
        for (const auto& e : extraEnv) putenv(strdup(e.c_str()));
        if (openFileLimit > 0) {
            const rlimit lim{static_cast<rlim_t>(openFileLimit), static_cast<rlim_t>(openFileLimit)};
            if (setrlimit(RLIMIT_NOFILE, &lim) != 0) _exit(126);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(DRAVO_BINARY));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(DRAVO_BINARY, argv.data());
        _exit(127);
    }
    close(pipefd[1]);
    reader_ = std::thread([this, fd = pipefd[0]] { readOutput(fd); });
}

ServerProcess::~ServerProcess() {
    if (!ended_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    {
        // A child the server started may still hold the pipe open: the reader stops without its end.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    if (reader_.joinable()) reader_.join();
}

void ServerProcess::readOutput(int fd) {
    char buf[8192];
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) break;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        if (n <= 0) {
            eof_ = true;
            grew_.notify_all();
            break;
        }
        out_.append(buf, static_cast<size_t>(n));
        grew_.notify_all();
    }
    close(fd);
}

bool ServerProcess::waitFor(const std::string& text, int timeoutSec) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSec);
    std::unique_lock<std::mutex> lock(mutex_);
    // Each wake searches only what can hold a new match: the new bytes and the text's length before them.
    size_t searched = 0;
    for (;;) {
        const size_t from = searched >= text.size() ? searched - text.size() + 1 : 0;
        if (out_.find(text, from) != std::string::npos) return true;
        searched = out_.size();
        if (eof_) return false;
        if (grew_.wait_until(lock, deadline) == std::cv_status::timeout)
            return out_.find(text, from) != std::string::npos;
    }
}

void ServerProcess::signal(int sig) {
    if (!ended_) kill(pid_, sig);
}

int ServerProcess::wait(int timeoutSec) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSec);
    while (!ended_) {
        int st = 0;
        const pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            ended_ = true;
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The output is whole once the pipe ended.
    std::unique_lock<std::mutex> lock(mutex_);
    grew_.wait(lock, [this] { return eof_; });
    return status_;
}

std::string ServerProcess::output() {
    std::lock_guard<std::mutex> lock(mutex_);
    return out_;
}

std::pair<int, std::string> runAccountTool(const std::string& dir, const std::vector<std::string>& args,
                                           const std::string& input) {
    const std::string tool = std::string(DRAVO_BUILD_DIR) + "/tools/account/dravo-account";
    std::string cmd = "'" + tool + "' -d '" + dir + "'";
    for (const auto& a : args) cmd += " '" + a + "'";
    TempDir tmp;
    writeFile(tmp.file("in"), input);
    cmd += " < '" + tmp.file("in") + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {-1, ""};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

int countOf(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + needle.size()))
        ++n;
    return n;
}

std::string gbk(const std::string& utf8) {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    std::string in = utf8, out(utf8.size() * 2 + 8, '\0');
    char* src = in.data();
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    out.resize(out.size() - dstLeft);
    return out;
}

}  // namespace testenv
