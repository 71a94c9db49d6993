// Process services of the launcher on Linux: fork/exec with an argument vector, /proc scans, SIGINT by group.
#include "shell_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "launcher_config.h"

// Starts programs, tells whether they still run, finds them through /proc and sends SIGINT to the
// configured server. SHELL_Spawn records a child in gChildren, and whichever liveness call
// collects its exit moves the id to gReaped, both under gChildLock. SHELL_CtrlC signals nothing
// itself: it spawns a copy of the launcher with --kill, the mode served by SHELL_SendCtrlC, which
// reads the configuration and hands over to SHELL_SendCtrlCTo. That check relies on the session
// SHELL_Spawn gives a child, which makes it the leader of its own group.
extern char** environ;

namespace {
// Our own children, so that liveness can reap them and never mistake a reused id for the old process.
std::mutex gChildLock;
// Children started here whose exit has not been collected yet.
std::set<int> gChildren;
// Collected ids count as dead until SHELL_Spawn is given the same number again.
std::set<int> gReaped;

std::string readLink(const std::string& path) {
    char buf[PATH_MAX];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    // readlink adds no terminator and cuts long targets silently, so a result that fills the
    // buffer is treated as a failure.
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf)) return {};
    return std::string(buf, static_cast<size_t>(n));
}

// The state letter of /proc/PID/stat, 0 when the process is gone.
char procState(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return 0;
    // The program name stands in parentheses and may itself contain blanks or ')', so the last one
    // is sought. In "812 (a) b) S 1" the state S is two places after it.
    auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return 0;
    return line[close + 2];
}

std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

void failLine(int code) {
    std::fprintf(stderr, "Failed to attach to console. Error: %d\n", code);
    std::fflush(stderr);
}
}  // namespace

std::string SHELL_WorkingFolder(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    // An empty result means the current folder, so a program directly under the root needs its own
    // case: "/x" gives "/", while "/usr/bin/x" gives "/usr/bin".
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string SHELL_RealPath(const std::string& path) {
    if (path.empty()) return {};
    char* r = realpath(path.c_str(), nullptr);
    if (!r) return {};
    std::string out = r;
    std::free(r);
    return out;
}

int SHELL_Spawn(const std::string& pathIn, const std::vector<std::string>& args, bool pty, int* ptyMaster,
                bool inOwnFolder) {
    if (ptyMaster) *ptyMaster = -1;
    if (pathIn.empty()) return 0;
    // The child changes folder before exec, so a relative program path is fixed against ours first.
    const std::string path = absolutePath(pathIn);
    const std::string folder = inOwnFolder ? SHELL_WorkingFolder(path) : std::string();

    // argv and envp point into these strings, so a store is filled completely before pointers are
    // taken. Both are built before the fork because the child must not allocate.
    std::vector<std::string> argStore;
    argStore.push_back(path);
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStore;
    for (char** e = environ; e && *e; ++e)
        if (!pty || std::strncmp(*e, "TERM=", 5) != 0) envStore.emplace_back(*e);
    if (pty) envStore.emplace_back("TERM=xterm-256color");
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    int master = -1;
    char slaveName[128] = {0};
    if (pty) {
        // O_NOCTTY keeps the terminal from becoming the launcher's own, and O_CLOEXEC keeps the
        // master out of started programs.
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
            ptsname_r(master, slaveName, sizeof slaveName) != 0) {
            if (master >= 0) close(master);
            return 0;
        }
        // The size is set before the fork, so the program finds 80 by 25 from its first query.
        struct winsize ws = {};
        ws.ws_row = 25;
        ws.ws_col = 80;
        ioctl(master, TIOCSWINSZ, &ws);
    }
    int errPipe[2];
    // Reports an exec failure to the parent. A successful execve closes the child's write end, so
    // the parent reads end of file; a failure sends errno instead.
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        if (master >= 0) close(master);
        return 0;
    }

    pid_t pid = fork();
    if (pid == 0) {
        // Child: only async-signal-safe calls until exec.
        sigset_t all;
        // Blocked and ignored signals would survive exec, so the program would start with the
        // launcher's settings without this reset.
        sigemptyset(&all);
        sigprocmask(SIG_SETMASK, &all, nullptr);
        struct sigaction dfl = {};
        dfl.sa_handler = SIG_DFL;
        for (int s = 1; s < NSIG; ++s) sigaction(s, &dfl, nullptr);
        // Makes the child leader of a new session and group without a controlling terminal, which
        // TIOCSCTTY below requires.
        setsid();
        if (pty) {
            int slave = open(slaveName, O_RDWR);
            if (slave < 0) goto fail;
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            if (slave > 2) close(slave);
            // The console outlives a launcher that quits while the server shuts down in order.
            struct sigaction ign = {};
            ign.sa_handler = SIG_IGN;
            sigaction(SIGHUP, &ign, nullptr);
        }
        if (!folder.empty() && chdir(folder.c_str()) != 0) goto fail;
        execve(path.c_str(), argv.data(), envp.data());
    fail:
        // Saved at once, since write may change errno. _exit then leaves the parent's exit
        // handlers and copied stream buffers alone.
        int err = errno;
        (void)!write(errPipe[1], &err, sizeof err);
        _exit(127);
    }
    // While the parent held this end open, the read below would not see end of file after a
    // successful exec.
    close(errPipe[1]);
    if (pid < 0) {
        close(errPipe[0]);
        if (master >= 0) close(master);
        return 0;
    }
    int childErr = 0;
    ssize_t n;
    do n = read(errPipe[0], &childErr, sizeof childErr);
    while (n < 0 && errno == EINTR);
    close(errPipe[0]);
    if (n > 0) {
        // The child has failed and is about to exit; waiting for it here leaves no zombie, and its
        // id is not recorded.
        waitpid(pid, nullptr, 0);
        if (master >= 0) close(master);
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(gChildLock);
        gChildren.insert(pid);
        // The kernel may hand out a collected id again, and a stale mark would make the new child
        // look dead.
        gReaped.erase(pid);
    }
    if (ptyMaster) *ptyMaster = master;
    return pid;
}

void SHELL_ReapIfExited(int pid) {
    if (pid <= 0) return;
    std::lock_guard<std::mutex> lock(gChildLock);
    // Testing and waiting under one lock keeps this from waiting for an id that SHELL_IsLive has
    // already collected.
    if (!gChildren.count(pid)) return;
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) {
        gChildren.erase(pid);
        gReaped.insert(pid);
    }
}

bool SHELL_IsLive(int pid) {
    if (pid <= 0) return false;
    {
        std::lock_guard<std::mutex> lock(gChildLock);
        if (gChildren.count(pid)) {
            int status;
            // 0 means the child still runs. Its own id means it has just ended and is now
            // collected; an error also counts as ended.
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == 0) return true;
            gChildren.erase(pid);
            gReaped.insert(pid);
            return false;
        }
        if (gReaped.count(pid)) return false;
    }
    // For processes not recorded here, /proc decides; a zombie still has an entry there but does
    // not count as live.
    char state = procState(pid);
    return state != 0 && state != 'Z' && state != 'X';
}

std::vector<int> SHELL_FindPidsByPath(const std::string& path) {
    std::vector<int> pids;
    DIR* proc = opendir("/proc");
    if (!proc) return pids;
    while (dirent* d = readdir(proc)) {
        char* end;
        long pid = std::strtol(d->d_name, &end, 10);
        // Entries such as "self" are not pure numbers and are skipped.
        if (*end != '\0' || pid <= 0) continue;
        // A process we may not inspect, or a zombie, has no readable executable link and is skipped.
        std::string exe = readLink(std::string("/proc/") + d->d_name + "/exe");
        // The link holds a resolved path, so a path given through a symbolic link matches nothing.
        if (!exe.empty() && exe == path) pids.push_back(static_cast<int>(pid));
    }
    closedir(proc);
    return pids;
}

bool SHELL_CtrlC(int pid) {
    std::string self = readLink("/proc/self/exe");
    if (!self.empty()) {
        // The copy runs in our folder: it reads the same config.json to know the server.
        int copy = SHELL_Spawn(self, {"--kill", std::to_string(pid)}, false, nullptr, false);
        // Nothing waits for the copy; reap it when it is done so it leaves no zombie.
        if (copy > 0) {
            std::thread([copy] {
                waitpid(copy, nullptr, 0);
                std::lock_guard<std::mutex> lock(gChildLock);
                gChildren.erase(copy);
            }).detach();
        }
    }
    return true;
}

int SHELL_SendCtrlCTo(int pid, const std::string& serverPath) {
    // Only the configured server, leading its own group, is signalled: any other number signals nothing.
    if (pid <= 1) {
        failLine(ESRCH);
        return 0;
    }
    if (!SHELL_IsLive(pid)) {
        failLine(ESRCH);
        return 0;
    }
    // Resolved because the executable link it is compared with holds no symbolic links. The group
    // test ensures that killpg reaches the group this process leads.
    std::string server = SHELL_RealPath(serverPath);
    if (server.empty() || getpgid(pid) != pid ||
        readLink("/proc/" + std::to_string(pid) + "/exe") != server) {
        failLine(EPERM);
        return 0;
    }
    if (killpg(pid, SIGINT) != 0) {
        failLine(errno);
        return 0;
    }
    return 1;
}

int SHELL_SendCtrlC(int pid) {
    LauncherConfig cfg;
    // The name is relative to the current folder, which is why SHELL_CtrlC starts its copy with
    // inOwnFolder false.
    if (LAUNCHER_ReadConfig("config.json", &cfg) != ConfigStatus::Ok || !cfg.hasVorn) {
        failLine(ENOENT);
        return 0;
    }
    return SHELL_SendCtrlCTo(pid, cfg.vorn);
}

bool SHELL_ReadDirTree(const std::string& folder, std::vector<ShellDirEntry>& out) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, ec), end;
    if (ec) return false;
    for (; it != end; it.increment(ec)) {
        if (ec) return false;
        ShellDirEntry e;
        e.path = it->path().string();
        std::error_code sec;
        // The iterator does not descend into linked folders by default, so a link to a folder is
        // listed as a folder without its contents.
        e.isDir = fs::is_directory(it->path(), sec);  // follows links; a vanished entry is no folder
        out.push_back(std::move(e));
    }
    // A failed increment turns the iterator into the end one, so the loop can finish with an error
    // still in ec; out keeps what was found before.
    return !ec;
}
