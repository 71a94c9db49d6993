// The crash layer: fault handlers on an alternate stack, the report file, the wait for the callback.
#include "platform/crash.h"

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>

#include "platform/clock.h"
#include "platform/console_io.h"
#include "platform/signal_thread.h"
#include "platform/thread.h"

namespace {

constexpr size_t kAltStackSize = 64 * 1024;
constexpr int kMaxFrames = 64;

char g_prefix[201] = "";
std::atomic<int (*)()> g_lastId{nullptr};
std::atomic<int> g_fullMemory{0};
std::atomic<PlatformCrashCallback> g_callback{nullptr};
std::atomic<int> g_installed{0};
std::atomic<int> g_crashing{0};
std::atomic<int> g_crashSignal{0};
pthread_t g_crashedThread{};
// The handler wakes the callback thread through g_wakePipe and waits on g_donePipe for its end.
int g_wakePipe[2] = {-1, -1};
int g_donePipe[2] = {-1, -1};
std::atomic<int> g_callbackThreadRunning{0};

// ---- async-signal-safe text building -------------------------------------------------------------

struct Text {
    char buf[1024];
    size_t len = 0;
    void add(const char* s) {
        while (*s && len < sizeof buf - 1) buf[len++] = *s++;
    }
    void dec(long long v) {
        char tmp[24];
        int n = 0;
        unsigned long long u =
            v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        do tmp[n++] = char('0' + u % 10);
        while ((u /= 10) && n < 23);
        if (v < 0 && len < sizeof buf - 1) buf[len++] = '-';
        while (n > 0 && len < sizeof buf - 1) buf[len++] = tmp[--n];
    }
    void hex(unsigned long long v) {
        char tmp[20];
        int n = 0;
        do tmp[n++] = "0123456789abcdef"[v & 15];
        while ((v >>= 4) && n < 19);
        while (n > 0 && len < sizeof buf - 1) buf[len++] = tmp[--n];
    }
    void clear() { len = 0; }
    const char* str() {
        buf[len] = 0;
        return buf;
    }
};

void writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= size_t(w);
    }
}

const char* signalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "?";
    }
}

unsigned long long instructionAddress(void* uc) {
    if (!uc) return 0;
    auto* ctx = static_cast<ucontext_t*>(uc);
#if defined(__x86_64__)
    return static_cast<unsigned long long>(ctx->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<unsigned long long>(ctx->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return static_cast<unsigned long long>(ctx->uc_mcontext.pc);
#else
    (void)ctx;
    return 0;
#endif
}

void copyFile(const char* path, int to) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        writeAll(to, buf, size_t(n));
    }
    close(fd);
}

void resetToDefault(int sig) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

// Ends the process with the signal's default action: pending while the handler runs (the signal is
// blocked in it), taken as soon as the handler returns.
void endWithDefault(int sig) {
    resetToDefault(sig);
    raise(sig);
}

void onCrash(int sig, siginfo_t* info, void* uc);

int wakeCallbackThread() {
    char c = 1;
    long n;
    do n = syscall(SYS_write, g_wakePipe[1], &c, 1);
    while (n < 0 && errno == EINTR);
    return n == 1 ? 1 : 0;
}

void writeReport(int sig, siginfo_t* info, void* uc, int lastId, long long tick) {
    unsigned long long ip = instructionAddress(uc);
    unsigned long long addr = info ? reinterpret_cast<unsigned long long>(info->si_addr) : 0;
    unsigned long long handler = reinterpret_cast<unsigned long long>(&onCrash);

    Text t;
    t.add("Last TranslateId: ");
    t.dec(lastId);
    t.add("\nEXCEPTION ");
    t.hex(static_cast<unsigned long long>(sig));
    t.add(" EIP:");
    t.hex(ip);
    t.add(" Handler:");
    t.hex(handler);
    t.add("\n");
    PLATFORM_consoleWriteUnbuffered(t.buf, t.len);

    Text name;
    name.add(g_prefix);
    name.dec(lastId);
    name.add(".");
    name.dec(tick);
    name.add(".dmp");
    int fd = open(name.str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;  // no report; the shutdown still runs

    Text r;
    r.add("crash report\nsignal: ");
    r.dec(sig);
    r.add(" (");
    r.add(signalName(sig));
    r.add(")\ncode: ");
    r.dec(info ? info->si_code : 0);
    if (info && info->si_code <= 0) {
        // Sent by kill or raise: there is no fault address, the sender is what matters.
        r.add(" (sent by a process)\nsender: ");
        r.dec(info->si_pid);
    } else {
        r.add("\nfault address: 0x");
        r.hex(addr);
    }
    r.add("\ninstruction: 0x");
    r.hex(ip);
    r.add("\nhandler: 0x");
    r.hex(handler);
    r.add("\nprocess: ");
    r.dec(getpid());
    r.add("\nthread: ");
    r.dec(static_cast<long long>(syscall(SYS_gettid)));
    r.add("\ntick: ");
    r.dec(tick);
    r.add("\nLast TranslateId: ");
    r.dec(lastId);
    r.add("\n\nbacktrace:\n");
    writeAll(fd, r.buf, r.len);
    void* frames[kMaxFrames];
    int n = backtrace(frames, kMaxFrames);
    backtrace_symbols_fd(frames, n, fd);
    if (g_fullMemory.load(std::memory_order_relaxed)) {
        static const char kMaps[] = "\nmemory map:\n";
        writeAll(fd, kMaps, sizeof kMaps - 1);
        copyFile("/proc/self/maps", fd);
    }
    close(fd);
}

void onCrash(int sig, siginfo_t* info, void* uc) {
    int saved = errno;
    if (g_crashing.exchange(1) != 0) {
        // A second fault, or a fault while the crash shutdown runs: end at once.
        endWithDefault(sig);
        errno = saved;
        return;
    }
    g_crashSignal.store(sig);
    g_crashedThread = pthread_self();
    int (*lastIdFn)() = g_lastId.load(std::memory_order_relaxed);
    int lastId = lastIdFn ? lastIdFn() : -1;
    writeReport(sig, info, uc, lastId, static_cast<long long>(PLATFORM_tickMs()));

    if (g_callback.load() && g_callbackThreadRunning.load() && wakeCallbackThread()) {
        // Wait for the callback through the bare system call: it is no cancellation point, so the
        // shutdown's thread cancels cannot end this thread before the process ends as it should.
        char c;
        for (;;) {
            long n = syscall(SYS_read, g_donePipe[0], &c, 1);
            if (n == 1 || (n < 0 && errno != EINTR) || n == 0) break;
        }
    }
    endWithDefault(sig);
    errno = saved;
}

// Started at install and parked until a crash. The crash path must not allocate, create a thread or
// take a loader lock: the faulting thread may hold any of them, and the process would then hang
// instead of ending. While it waits, crash signals are blocked here, so a "kill -SEGV" never lands on
// the one thread that has to answer it.
void* callbackThreadBody(void*) {
    char c;
    for (;;) {
        long n = syscall(SYS_read, g_wakePipe[0], &c, 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        return nullptr;
    }
    // A fault of the callback itself is reported like any other: it ends the process at once.
    platform_signal::setMask(SIG_UNBLOCK, platform_signal::kCrashSignals,
                             std::size(platform_signal::kCrashSignals));
    PlatformCrashCallback cb = g_callback.load();
    if (cb) cb(g_crashSignal.load());
    c = 1;
    writeAll(g_donePipe[1], &c, 1);
    return nullptr;
}

void startCallbackThread() {
    if (pipe2(g_wakePipe, O_CLOEXEC) != 0 || pipe2(g_donePipe, O_CLOEXEC) != 0) return;
    // The thread takes its mask from here: console signals stay with the signal thread, crash signals
    // are blocked until it is woken.
    sigset_t all, old;
    sigemptyset(&all);
    for (int s : platform_signal::kConsoleSignals) sigaddset(&all, s);
    for (int s : platform_signal::kCrashSignals) sigaddset(&all, s);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    if (platform_signal::startDetached(callbackThreadBody, nullptr)) g_callbackThreadRunning.store(1);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

struct AltStack {
    void* mem = nullptr;
    ~AltStack() {
        if (!mem) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(mem, kAltStackSize);
    }
};

}  // namespace

void PLATFORM_crashSetReportPrefix(const char* prefix) {
    size_t n = 0;
    if (prefix)
        for (; prefix[n] && n < sizeof g_prefix - 1; ++n) g_prefix[n] = prefix[n];
    g_prefix[n] = 0;
}

void PLATFORM_crashSetLastIdSource(int (*lastId)()) {
    g_lastId.store(lastId);
}

void PLATFORM_crashSetFullMemory(int on) {
    g_fullMemory.store(on ? 1 : 0);
}

void PLATFORM_crashSetCallback(PlatformCrashCallback cb) {
    g_callback.store(cb);
}

void PLATFORM_crashPrepareThread() {
    thread_local AltStack stack;
    if (stack.mem) return;
    void* mem = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return;
    stack_t ss{};
    ss.ss_sp = mem;
    ss.ss_size = kAltStackSize;
    if (sigaltstack(&ss, nullptr) != 0) {
        munmap(mem, kAltStackSize);
        return;
    }
    stack.mem = mem;
}

int PLATFORM_crashInstall() {
    static std::once_flag once;
    std::call_once(once, startCallbackThread);
    if (!g_callbackThreadRunning.load()) return 0;
    // backtrace() loads its unwinder on first use, which allocates: do that now, not in the handler.
    void* warm[2];
    backtrace(warm, 2);
    PLATFORM_crashPrepareThread();
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = onCrash;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int s : platform_signal::kCrashSignals)
        if (sigaction(s, &sa, nullptr) != 0) return 0;
    g_installed.store(1);
    return 1;
}

void PLATFORM_crashRemove() {
    for (int s : platform_signal::kCrashSignals) resetToDefault(s);
    g_installed.store(0);
}

int PLATFORM_crashInProgress() {
    return g_crashing.load();
}

int PLATFORM_isCrashedThread(const PlatformThread* t) {
    if (!t || !g_crashing.load()) return 0;
    return pthread_equal(PLATFORM_threadNative(t), g_crashedThread) ? 1 : 0;
}
