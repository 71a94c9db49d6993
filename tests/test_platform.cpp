// The platform layer: clocks, threads and affinity, page protection, console events and the crash
// report. Signal and fault behaviour is tested in forked children so the test process stays intact.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console_events.h"
#include "platform/crash.h"
#include "platform/memory.h"
#include "platform/thread.h"
#include "support/test_env.h"

namespace {

// The names in a directory, "." and ".." left out; none for a directory that cannot be read.
std::vector<std::string> entriesOf(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (struct dirent* e = d ? readdir(d) : nullptr)
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    if (d) closedir(d);
    return names;
}

// ---- clocks ------------------------------------------------------------------------------------

TEST(PlatformClock, TickCountIsMonotonicAndSleepWaits) {
    int64_t t0 = PLATFORM_tickMs();
    int64_t u0 = PLATFORM_monotonicUs();
    PLATFORM_sleepMs(30);
    int64_t t1 = PLATFORM_tickMs();
    int64_t u1 = PLATFORM_monotonicUs();
    EXPECT_GT(t0, 0);
    EXPECT_GE(t1 - t0, 29);  // the boot clock may round the two readings differently by a millisecond
    EXPECT_GE(u1 - u0, 30000);
    PLATFORM_sleepMs(0);
    PLATFORM_sleepMs(-5);  // returns at once
}

TEST(PlatformClock, RealTimeAndLocalTime) {
    int32_t sec = 0, usec = -1;
    PLATFORM_realTime(&sec, &usec);
    EXPECT_LE(std::abs(int64_t(sec) - int64_t(time(nullptr))), 1);
    EXPECT_GE(usec, 0);
    EXPECT_LT(usec, 1000000);

    time_t now = time(nullptr);
    struct tm want, got;
    localtime_r(&now, &want);
    PLATFORM_localTime(now, &got);
    EXPECT_EQ(got.tm_year, want.tm_year);
    EXPECT_EQ(got.tm_yday, want.tm_yday);
    EXPECT_EQ(got.tm_hour, want.tm_hour);
    EXPECT_EQ(got.tm_sec, want.tm_sec);

    char text[64];
    PLATFORM_dateTimeText(now, text, sizeof text);
    char ref[64];
    ctime_r(&now, ref);
    EXPECT_STREQ(text, ref);  // the standard text, line feed included
    char tiny[5];
    PLATFORM_dateTimeText(now, tiny, sizeof tiny);
    EXPECT_EQ(std::strlen(tiny), 4u);
}

// ---- threads -----------------------------------------------------------------------------------

void* returnArgPlusOne(void* p) {
    return reinterpret_cast<void*>(reinterpret_cast<intptr_t>(p) + 1);
}

TEST(PlatformThread, CreateJoinAndCurrent) {
    PlatformThread* t = PLATFORM_threadCreate(returnArgPlusOne, reinterpret_cast<void*>(41));
    ASSERT_NE(t, nullptr);
    void* r = nullptr;
    EXPECT_EQ(PLATFORM_threadJoin(t, &r), 0);
    EXPECT_EQ(reinterpret_cast<intptr_t>(r), 42);
    EXPECT_FALSE(PLATFORM_threadIsRunning(t));
    EXPECT_FALSE(PLATFORM_isCurrentThread(t));
    // A second join returns the same result; a cancel after the join is refused, never undefined.
    EXPECT_EQ(PLATFORM_threadJoin(t, &r), 0);
    EXPECT_EQ(PLATFORM_threadCancel(t), ESRCH);
    PLATFORM_threadRelease(t);

    struct Seen {
        PlatformThread* self = nullptr;
        std::atomic<int> current{-1};
    } seen;
    // The body must see its handle complete at once (workers look up their slot by it).
    static Seen* s = &seen;
    std::mutex m;
    m.lock();
    PlatformThread* t2 = PLATFORM_threadCreate(
        [](void*) -> void* {
            while (!s->self) sched_yield();
            s->current = PLATFORM_isCurrentThread(s->self);
            return nullptr;
        },
        nullptr);
    ASSERT_NE(t2, nullptr);
    seen.self = t2;
    m.unlock();
    PLATFORM_threadJoin(t2);
    EXPECT_EQ(seen.current.load(), 1);
    PLATFORM_threadRelease(t2);
}

struct Waiter {
    PlatformMutex m;
    PlatformCond c;
    std::atomic<int> waiting{0};
    std::atomic<int> unwound{0};
};

void* waitForever(void* p) {
    auto* w = static_cast<Waiter*>(p);
    struct Mark {
        Waiter* w;
        ~Mark() { w->unwound = 1; }
    } mark{w};
    std::lock_guard<PlatformMutex> g(w->m);
    w->waiting = 1;
    for (;;) w->c.wait(w->m);
}

void* park(void*) {
    PLATFORM_threadParkUntilCancelled();
}

TEST(PlatformThread, CancelEndsParkedAndWaitingThreadsCleanly) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's own check fails while a cancelled thread with an alternate signal stack unwinds;
    // the plain and the ThreadSanitizer builds run this test.
    GTEST_SKIP() << "cancellation unwinding is not supported by AddressSanitizer here";
#endif
    PlatformThread* parked = PLATFORM_threadCreate(park, nullptr);
    ASSERT_NE(parked, nullptr);
    EXPECT_EQ(PLATFORM_threadCancel(parked), 0);
    void* r = nullptr;
    EXPECT_EQ(PLATFORM_threadJoin(parked, &r), 0);
    EXPECT_EQ(r, PLATFORM_THREAD_CANCELED);
    PLATFORM_threadRelease(parked);

    // A thread cancelled inside a condition wait unwinds: destructors run, the mutex is released.
    Waiter w;
    PlatformThread* t = PLATFORM_threadCreate(waitForever, &w);
    ASSERT_NE(t, nullptr);
    while (!w.waiting) PLATFORM_sleepMs(1);
    EXPECT_EQ(PLATFORM_threadCancel(t), 0);
    EXPECT_EQ(PLATFORM_threadJoin(t, &r), 0);
    EXPECT_EQ(r, PLATFORM_THREAD_CANCELED);
    EXPECT_EQ(w.unwound.load(), 1);
    EXPECT_TRUE(w.m.try_lock());
    w.m.unlock();
    PLATFORM_threadRelease(t);
}

TEST(PlatformThread, TimedWaitAndReadWriteLock) {
    PlatformMutex m;
    PlatformCond c;
    {
        std::lock_guard<PlatformMutex> g(m);
        int64_t t0 = PLATFORM_monotonicUs();
        EXPECT_FALSE(c.waitMs(m, 20));
        EXPECT_GE(PLATFORM_monotonicUs() - t0, 19000);
    }
    PlatformRwLock rw;
    rw.lock_shared();
    rw.lock_shared();  // readers share
    rw.unlock_shared();
    rw.unlock_shared();
    rw.lock();
    rw.unlock();
}

struct AffinityResult {
    int rc = -2;
    int cpus = 0;
    bool hasFirst = false;
};

int firstAllowed(const cpu_set_t& s) {
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &s)) return i;
    return -1;
}

template <int (*Pin)()>
void* pinAndRead(void* p) {
    auto* r = static_cast<AffinityResult*>(p);
    cpu_set_t before;
    sched_getaffinity(0, sizeof before, &before);
    int first = firstAllowed(before);
    r->rc = Pin();
    cpu_set_t after;
    sched_getaffinity(0, sizeof after, &after);
    r->cpus = CPU_COUNT(&after);
    r->hasFirst = CPU_ISSET(first, &after);
    return nullptr;
}

TEST(PlatformThread, AffinityOnlyWithMoreThanOneProcessor) {
    int n = PLATFORM_processorCount();
    ASSERT_GE(n, 1);
    AffinityResult first, others;
    PlatformThread* a = PLATFORM_threadCreate(pinAndRead<PLATFORM_pinToFirstProcessor>, &first);
    PlatformThread* b = PLATFORM_threadCreate(pinAndRead<PLATFORM_pinToOtherProcessors>, &others);
    PLATFORM_threadJoin(a);
    PLATFORM_threadJoin(b);
    PLATFORM_threadRelease(a);
    PLATFORM_threadRelease(b);
    if (n == 1) {
        EXPECT_EQ(first.rc, 0);
        EXPECT_EQ(others.rc, 0);
        return;
    }
    EXPECT_EQ(first.rc, 1);
    EXPECT_EQ(first.cpus, 1);
    EXPECT_TRUE(first.hasFirst);
    EXPECT_EQ(others.rc, 1);
    EXPECT_EQ(others.cpus, n - 1);
    EXPECT_FALSE(others.hasFirst);
}

TEST(PlatformThread, PreparedPrioritiesFollowTheSystemRanges) {
    int fifoMax = sched_get_priority_max(SCHED_FIFO);
    int rrMin = sched_get_priority_min(SCHED_RR), rrMax = sched_get_priority_max(SCHED_RR);
    EXPECT_EQ(PLATFORM_preparedPriority(0), fifoMax);
    EXPECT_EQ(PLATFORM_preparedPriority(1), (rrMin + rrMax) / 2);
    EXPECT_EQ(PLATFORM_preparedPriority(2), (rrMin + rrMax) / 2);
    for (int slot = 3; slot <= 6; ++slot) EXPECT_EQ(PLATFORM_preparedPriority(slot), rrMax * 8 / 10);
}

// ---- forked children -----------------------------------------------------------------------------

struct Child {
    pid_t pid = -1;
    int status = 0;
    // What each thread of a child that overstays was doing, taken before it is killed.
    std::string stuck;
    // Waits at most `ms`; kills the child when it overstays.
    bool wait(int ms = 10000) {
        for (int i = 0; i < ms; i += 5) {
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) return true;
            PLATFORM_sleepMs(5);
        }
        stuck = threadStates(pid);
        kill(pid, SIGKILL);
        // A child that cannot die (stuck in the kernel) is left behind rather than holding up the test.
        for (int i = 0; i < 2000; i += 5) {
            if (waitpid(pid, &status, WNOHANG) == pid) return false;
            PLATFORM_sleepMs(5);
        }
        stuck += "(not reaped after SIGKILL)\n";
        return false;
    }
    // One line per thread: its id, its state, the kernel function it waits in and its system call.
    static std::string threadStates(pid_t pid) {
        std::string out;
        const std::string dir = "/proc/" + std::to_string(pid) + "/task";
        for (const std::string& id : entriesOf(dir)) {
            const std::string t = dir + "/" + id;
            std::string stat = testenv::readFile(t + "/stat");
            const size_t close = stat.rfind(')');
            out += id + " state " +
                   (close != std::string::npos && close + 2 < stat.size() ? stat.substr(close + 2, 1) : "?") +
                   " wchan " + testenv::readFile(t + "/wchan") + " syscall " +
                   testenv::readFile(t + "/syscall");
            if (out.back() != '\n') out += '\n';
        }
        return out;
    }
    bool diedOf(int sig) const { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }
    bool exitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// Taken once the libraries have initialised, before any test runs.
const size_t g_threadsAtStart = entriesOf("/proc/self/task").size();

// A child forked while another thread holds a lock (of the C library or of a sanitizer's runtime)
// inherits it held by nobody, and hangs on it: the children below start threads of their own. So no
// library the test programs link may start one while it loads.
TEST(PlatformFork, TheTestProgramStartsWithItsMainThreadAlone) {
    EXPECT_EQ(g_threadsAtStart, 1u);
}

// Runs `body` in a child whose standard output goes to `outFile`; the child ends with _exit(body()).
template <class F>
Child forkChild(const std::string& dir, F body) {
    fflush(nullptr);
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(120);
        // No core files from the test. A core pattern that pipes to a collector ignores the size limit
        // and can hold a dying child for seconds on a busy machine; a process that cannot dump is never
        // handed to it.
        struct rlimit none {
            0, 0
        };
        setrlimit(RLIMIT_CORE, &none);
        prctl(PR_SET_DUMPABLE, 0);
        int fd = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        close(fd);
        _exit(body());
    }
    return c;
}

TEST(PlatformMemory, PagesAreZeroedAlignedAndCanBeMadeReadOnly) {
    size_t page = PLATFORM_pageSize();
    ASSERT_GE(page, 4096u);
    char* p = static_cast<char*>(PLATFORM_allocPages(page + 10));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % page, 0u);
    for (size_t i = 0; i < 2 * page; ++i) ASSERT_EQ(p[i], 0);
    std::strcpy(p, "pool");
    EXPECT_EQ(PLATFORM_protectReadOnly(p + 1, 10), 0);  // unaligned
    EXPECT_EQ(PLATFORM_protectReadOnly(p, page + 10), 1);
    EXPECT_STREQ(p, "pool");  // reading still works

    testenv::TempDir dir;
    // Both pages of the range are protected, including the one the range only reaches into.
    for (size_t offset : {size_t(0), page + 5}) {
        Child c = forkChild(dir.path(), [&] {
            *reinterpret_cast<volatile char*>(p + offset) = 'x';
            return 0;
        });
        ASSERT_TRUE(c.wait());
        EXPECT_TRUE(c.diedOf(SIGSEGV)) << "offset " << offset << " status " << c.status;
    }
    EXPECT_EQ(PLATFORM_protectReadWrite(p, page + 10), 1);
    p[page + 5] = 'y';
    EXPECT_EQ(p[page + 5], 'y');
    PLATFORM_freePages(p, page + 10);
    PLATFORM_freePages(nullptr, 10);
}

// ---- console events ------------------------------------------------------------------------------

int g_eventPipe = -1;
std::atomic<int> g_answer{1};

int recordEvent(int event) {
    char b = char('0' + event);
    if (write(g_eventPipe, &b, 1) != 1) return 0;
    if (event == CTRL_BREAK_EVENT) PLATFORM_sleepMs(2000);  // a slow handler must not hold up the next event
    return g_answer.load();
}

// Reads one event code from the pipe, or -1 after `ms`.
int readEvent(int fd, int ms = 10000) {
    struct pollfd p {
        fd, POLLIN, 0
    };
    if (poll(&p, 1, ms) != 1) return -1;
    char b;
    return read(fd, &b, 1) == 1 ? b - '0' : -1;
}

// Caps the address space a little above what the process maps now: too little for another thread's stack.
bool capAddressSpace() {
    long pages = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return false;
    const bool read = std::fscanf(f, "%ld", &pages) == 1;
    std::fclose(f);
    if (!read) return false;
    const rlim_t cap = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (1u << 20);
    const rlimit lim{cap, cap};
    return setrlimit(RLIMIT_AS, &lim) == 0;
}

class ConsoleEvents : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(pipe(fds_), 0); }
    void TearDown() override {
        close(fds_[0]);
        close(fds_[1]);
    }
    // Starts a child that installs the handler, reports ready (event code 9), then waits for `mode`.
    // With `noThreads`, the child's address space is then capped so that no further thread can be started.
    Child start(int answer, bool ignoreCtrlC, bool noThreads = false) {
        int wfd = fds_[1];
        return forkChild(dir_.path(), [=] {
            g_eventPipe = wfd;
            g_answer = answer;
            PLATFORM_consoleRestoreCtrlC();
            if (!PLATFORM_consoleEventsInstall(recordEvent)) return 3;
            if (ignoreCtrlC) PLATFORM_consoleIgnoreCtrlC();
            // A thread started after the install must not take the console signals itself.
            PlatformThread* t = PLATFORM_threadCreate(park, nullptr);
            (void)t;
            if (noThreads && !capAddressSpace()) return 5;
            char ready = '9';
            if (write(wfd, &ready, 1) != 1) return 4;
            for (int i = 0; i < 1000; ++i) PLATFORM_sleepMs(10);
            return 0;
        });
    }
    int fds_[2];
    testenv::TempDir dir_;
};

TEST_F(ConsoleEvents, SignalsReachTheHandlerAsTheirEvents) {
    Child c = start(1, false);
    ASSERT_EQ(readEvent(fds_[0]), 9);
    const struct {
        int sig;
        int event;
    } cases[] = {{SIGINT, CTRL_C_EVENT},
                 {SIGTERM, CTRL_CLOSE_EVENT},
                 {SIGHUP, CTRL_CLOSE_EVENT},
                 {SIGINT, CTRL_C_EVENT}};
    for (const auto& k : cases) {
        kill(c.pid, k.sig);
        EXPECT_EQ(readEvent(fds_[0]), k.event) << "signal " << k.sig;
    }
    // Break's handler is slow; a Close sent meanwhile is handled without waiting for it.
    kill(c.pid, SIGQUIT);
    EXPECT_EQ(readEvent(fds_[0]), CTRL_BREAK_EVENT);
    kill(c.pid, SIGTERM);
    EXPECT_EQ(readEvent(fds_[0], 1500), CTRL_CLOSE_EVENT);
    kill(c.pid, SIGKILL);
    c.wait();
}

TEST_F(ConsoleEvents, IgnoredCtrlCDoesNothingWhileBreakStillArrives) {
    Child c = start(1, true);
    ASSERT_EQ(readEvent(fds_[0]), 9);
    kill(c.pid, SIGINT);
    EXPECT_EQ(readEvent(fds_[0], 200), -1);
    kill(c.pid, SIGTERM);
    EXPECT_EQ(readEvent(fds_[0]), CTRL_CLOSE_EVENT) << Child::threadStates(c.pid);
    PLATFORM_sleepMs(20);
    EXPECT_EQ(waitpid(c.pid, &c.status, WNOHANG), 0);  // still alive
    kill(c.pid, SIGKILL);
    c.wait();
}

TEST_F(ConsoleEvents, WithoutAThreadToSpareEventsRunInTurnAndKeepArriving) {
    Child c = start(1, false, true);
    ASSERT_EQ(readEvent(fds_[0]), 9);
    for (int sig : {SIGTERM, SIGTERM, SIGINT}) {
        kill(c.pid, sig);
        EXPECT_EQ(readEvent(fds_[0]), PLATFORM_consoleEventOfSignal(sig)) << "signal " << sig;
    }
    EXPECT_EQ(waitpid(c.pid, &c.status, WNOHANG), 0) << "ended with status " << c.status;
    kill(c.pid, SIGKILL);
    c.wait();
}

TEST_F(ConsoleEvents, DeclinedEventTakesTheDefaultAction) {
    Child c = start(0, false);
    ASSERT_EQ(readEvent(fds_[0]), 9);
    kill(c.pid, SIGTERM);
    EXPECT_EQ(readEvent(fds_[0]), CTRL_CLOSE_EVENT);
    ASSERT_TRUE(c.wait(3000));
    EXPECT_TRUE(c.diedOf(SIGTERM)) << c.status;
}

// ---- crash report ----------------------------------------------------------------------------------

int lastId42() {
    return 42;
}

std::vector<std::string> reportFiles(const std::string& dir) {
    std::vector<std::string> out;
    for (const std::string& n : entriesOf(dir))
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".dmp") == 0) out.push_back(n);
    return out;
}

enum class Fault { NullWrite, StackOverflow, Abort, DivideByZero, SentSegv, FaultInCallback, Removed };

// Recurses until the stack runs out (the depth check never stops it, but keeps the compiler quiet).
__attribute__((noinline)) int recurse(int n) {
    volatile char pad[512];
    pad[0] = char(n);
    if (n < 0) return 0;
    return recurse(n + 1) + pad[0];
}

// The faults are meant to reach the processor, not the undefined-behaviour checker of a sanitizer build.
__attribute__((no_sanitize("undefined"))) void doFault(Fault f) {
    switch (f) {
        case Fault::NullWrite:
        case Fault::FaultInCallback:
        case Fault::Removed:
            *static_cast<volatile int*>(nullptr) = 1;
            break;
        case Fault::StackOverflow:
            recurse(0);
            break;
        case Fault::Abort:
            abort();
        case Fault::DivideByZero: {
            volatile int zero = 0;
            volatile int x = 7 / zero;
            (void)x;
            break;
        }
        case Fault::SentSegv:
            break;
    }
}

Fault g_fault;
PlatformThread* g_faulting = nullptr;

__attribute__((no_sanitize("undefined"))) void crashCallback(int sig) {
    int fd = open("callback.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string s = "signal " + std::to_string(sig) + " crashed-thread " +
                    std::to_string(g_faulting ? PLATFORM_isCrashedThread(g_faulting) : -1) + "\n";
    if (write(fd, s.data(), s.size()) < 0) {
    }
    close(fd);
    // A fault during the crash shutdown ends the process at once.
    if (g_fault == Fault::FaultInCallback) *static_cast<volatile int*>(nullptr) = 2;
    int fd2 = open("callback-done.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    close(fd2);
}

// The faulting thread waits for this, so the parent hears "ready" before the fault can end the child.
std::atomic<bool> g_faultGo{false};
// Set once the faulting thread runs its body: "ready" is sent only then, so a signal sent by the parent
// finds every thread of the child past its start.
std::atomic<bool> g_faultingStarted{false};

void* faultingBody(void*) {
    g_faultingStarted = true;
    while (!g_faultGo.load()) sched_yield();
    doFault(g_fault);
    PLATFORM_threadParkUntilCancelled();
}

struct CrashCase {
    const char* name;
    Fault fault;
    int sig;
    bool fullMemory;
};

class CrashReport : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashReport, WritesTheReportThenRunsTheCallbackWhileTheThreadWaits) {
    const CrashCase& k = GetParam();
    testenv::TempDir dir;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    Child c = forkChild(dir.path(), [&] {
        g_fault = k.fault;
        PLATFORM_crashSetReportPrefix("dravo@0badf00d.");
        PLATFORM_crashSetLastIdSource(lastId42);
        PLATFORM_crashSetFullMemory(k.fullMemory);
        PLATFORM_crashSetCallback(crashCallback);
        if (!PLATFORM_crashInstall()) return 3;
        if (k.fault == Fault::Removed) PLATFORM_crashRemove();
        g_faulting = PLATFORM_threadCreate(faultingBody, nullptr);
        if (!g_faulting) return 6;
        while (!g_faultingStarted.load()) sched_yield();
        if (write(ready[1], "r", 1) != 1) return 4;
        g_faultGo = true;
        // Like the server's main: wait for the thread (which never ends by itself after a crash).
        PLATFORM_threadJoin(g_faulting);
        return 5;
    });
    close(ready[1]);
    // Bounded: a child that never gets ready is described and killed, not waited on until the suite's
    // own timeout ends the test without a word.
    pollfd readyPoll{ready[0], POLLIN, 0};
    char b = 0;
    const bool gotReady = poll(&readyPoll, 1, 30000) == 1 && read(ready[0], &b, 1) == 1;
    close(ready[0]);
    if (!gotReady) {
        const std::string states = Child::threadStates(c.pid);
        c.wait(0);
        FAIL() << "the child never got ready; status " << c.status << ", threads:\n" << states;
    }
    if (k.fault == Fault::SentSegv) {
        PLATFORM_sleepMs(50);
        kill(c.pid, SIGSEGV);
    }
    bool ended = c.wait(30000);
    std::vector<std::string> reports = reportFiles(dir.path());
    // Where a child that hangs stopped: the report, the callback's start and its end.
    ASSERT_TRUE(ended) << "threads:\n"
                       << c.stuck << "reports " << reports.size() << ", callback "
                       << testenv::fileExists(dir.file("callback.txt")) << ", callback done "
                       << testenv::fileExists(dir.file("callback-done.txt")) << ", console:\n"
                       << testenv::readFile(dir.file("out.txt"));
    EXPECT_TRUE(c.diedOf(k.sig)) << "status " << c.status;

    if (k.fault == Fault::Removed) {
        EXPECT_TRUE(reports.empty());
        EXPECT_FALSE(testenv::fileExists(dir.file("callback.txt")));
        return;
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(std::regex_match(reports[0], std::regex(R"(dravo@0badf00d\.42\.[0-9]+\.dmp)"))) << reports[0];
    std::string report = testenv::readFile(dir.file(reports[0]));
    EXPECT_NE(report.find("signal: " + std::to_string(k.sig) + " ("), std::string::npos) << report;
    EXPECT_NE(report.find("Last TranslateId: 42\n"), std::string::npos);
    EXPECT_NE(report.find("backtrace:\n"), std::string::npos);
    EXPECT_EQ(report.find("memory map:") != std::string::npos, k.fullMemory);
    if (k.fault == Fault::SentSegv) {
        EXPECT_NE(report.find("sent by a process"), std::string::npos);
    }

    std::string out = testenv::readFile(dir.file("out.txt"));
    char line[64];
    std::snprintf(line, sizeof line, "Last TranslateId: 42\nEXCEPTION %x EIP:", k.sig);
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_NE(out.find(" Handler:"), std::string::npos);

    std::string cb = testenv::readFile(dir.file("callback.txt"));
    EXPECT_EQ(cb.rfind("signal " + std::to_string(k.sig), 0), 0u) << cb;
    if (k.fault != Fault::SentSegv) {
        EXPECT_NE(cb.find("crashed-thread 1"), std::string::npos) << cb;
    }
    EXPECT_EQ(testenv::fileExists(dir.file("callback-done.txt")), k.fault != Fault::FaultInCallback);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CrashReport,
    ::testing::Values(CrashCase{"NullWrite", Fault::NullWrite, SIGSEGV, false},
                      CrashCase{"FullMemory", Fault::NullWrite, SIGSEGV, true},
                      CrashCase{"StackOverflow", Fault::StackOverflow, SIGSEGV, false},
                      CrashCase{"Abort", Fault::Abort, SIGABRT, false},
                      CrashCase{"DivideByZero", Fault::DivideByZero, SIGFPE, false},
                      CrashCase{"SentSegv", Fault::SentSegv, SIGSEGV, false},
                      CrashCase{"FaultInCallback", Fault::FaultInCallback, SIGSEGV, false},
                      CrashCase{"Removed", Fault::Removed, SIGSEGV, false}),
    [](const ::testing::TestParamInfo<CrashCase>& i) { return std::string(i.param.name); });

}  // namespace
