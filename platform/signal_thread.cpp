// The signal thread: reads the console event pipe and runs each event's handler on its own thread.
#include "platform/signal_thread.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <mutex>

#include "platform/crash.h"

static_assert(SIGHUP == 1 && SIGINT == 2 && SIGQUIT == 3 && SIGTERM == 15);
static_assert(SIGSEGV == 11 && SIGBUS == 7 && SIGFPE == 8 && SIGILL == 4 && SIGABRT == 6);

namespace platform_signal {
namespace {

int g_pipe[2] = {-1, -1};
std::atomic<int> g_running{0};
std::atomic<Dispatch> g_console{nullptr};
std::once_flag g_startOnce;

void* runJob(void* p) {
    // The message travels in the argument itself: a thread start needs no allocation that could fail.
    const auto msg = static_cast<unsigned char>(reinterpret_cast<uintptr_t>(p));
    // Console signals stay with the signal thread; crashes of this handler are reported like any other.
    setMask(SIG_BLOCK, kConsoleSignals, std::size(kConsoleSignals));
    setMask(SIG_UNBLOCK, kCrashSignals, std::size(kCrashSignals));
    PLATFORM_crashPrepareThread();
    if (Dispatch fn = g_console.load()) fn(msg);
    return nullptr;
}

void dispatch(unsigned char msg) {
    Dispatch fn = g_console.load();
    if (!fn) return;
    if (startDetached(runJob, reinterpret_cast<void*>(uintptr_t{msg}))) return;
    // No thread to spare: run it here rather than drop the event, keeping this thread's mask, which
    // must go on taking the console signals.
    fn(msg);
}

void* body(void*) {
    // The one thread that takes the console signals.
    setMask(SIG_UNBLOCK, kConsoleSignals, std::size(kConsoleSignals));
    for (;;) {
        unsigned char msg;
        ssize_t n = read(g_pipe[0], &msg, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) return nullptr;
        dispatch(msg);
    }
}

void start() {
    if (pipe2(g_pipe, O_CLOEXEC) != 0) return;
    // A full pipe must never block a signal handler.
    fcntl(g_pipe[1], F_SETFL, fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
    if (startDetached(body, nullptr)) g_running.store(1);
}

}  // namespace

void setMask(int how, const int* sigs, size_t n) {
    sigset_t set;
    sigemptyset(&set);
    for (size_t i = 0; i < n; ++i) sigaddset(&set, sigs[i]);
    pthread_sigmask(how, &set, nullptr);
}

int startDetached(void* (*body)(void*), void* arg) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t tid;
    int rc = pthread_create(&tid, &attr, body, arg);
    pthread_attr_destroy(&attr);
    return rc == 0 ? 1 : 0;
}

int ensureStarted() {
    std::call_once(g_startOnce, start);
    return g_running.load();
}

int post(unsigned char msg) {
    if (!g_running.load(std::memory_order_relaxed)) return 0;
    int saved = errno;
    ssize_t n;
    do n = write(g_pipe[1], &msg, 1);
    while (n < 0 && errno == EINTR);
    errno = saved;
    return n == 1 ? 1 : 0;
}

void setConsoleDispatch(Dispatch d) {
    g_console.store(d);
}

}  // namespace platform_signal
