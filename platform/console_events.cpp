// Console events over signals: a forwarding signal handler, the signal thread, the core's handler.
#include "platform/console_events.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iterator>

#include "platform/signal_thread.h"

namespace {

std::atomic<ConsoleEventHandler> g_handler{nullptr};
std::atomic<int> g_ignoreCtrlC{0};
std::atomic<int> g_installed{0};

// Runs in whichever thread the signal lands on (the signal thread, or a thread started before the
// signals were blocked): only passes the signal on.
void onConsoleSignal(int sig) {
    if (sig == SIGINT && g_ignoreCtrlC.load(std::memory_order_relaxed)) return;
    platform_signal::post(static_cast<unsigned char>(sig));
}

// On a fresh thread: the core's handler, or the signal's default action when it declines.
void dispatchEvent(unsigned char msg) {
    int sig = msg;
    if (sig == SIGINT && g_ignoreCtrlC.load()) return;  // Ctrl-C queued before it was switched off
    int event = PLATFORM_consoleEventOfSignal(sig);
    ConsoleEventHandler h = g_handler.load();
    if (event >= 0 && h && h(event)) return;
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    kill(getpid(), sig);  // taken by the signal thread, the one thread that does not block it
}

}  // namespace

int PLATFORM_consoleEventOfSignal(int sig) {
    switch (sig) {
        case SIGINT:
            return CTRL_C_EVENT;
        case SIGQUIT:
            return CTRL_BREAK_EVENT;
        case SIGTERM:
        case SIGHUP:
            return CTRL_CLOSE_EVENT;
        default:
            return -1;
    }
}

int PLATFORM_consoleEventsInstall(ConsoleEventHandler handler) {
    g_handler.store(handler);
    platform_signal::setConsoleDispatch(dispatchEvent);
    sigset_t set;
    sigemptyset(&set);
    for (int s : platform_signal::kConsoleSignals) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (!platform_signal::ensureStarted()) return 0;
    struct sigaction sa {};
    sa.sa_handler = onConsoleSignal;
    sa.sa_flags = SA_RESTART;
    sa.sa_mask = set;
    for (int s : platform_signal::kConsoleSignals) sigaction(s, &sa, nullptr);
    g_installed.store(1);
    return 1;
}

void PLATFORM_consoleRestoreCtrlC() {
    g_ignoreCtrlC.store(0);
    if (!g_installed.load()) signal(SIGINT, SIG_DFL);
}

void PLATFORM_consoleIgnoreCtrlC() {
    g_ignoreCtrlC.store(1);
    if (!g_installed.load()) signal(SIGINT, SIG_IGN);
}
