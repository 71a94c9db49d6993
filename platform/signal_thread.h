#pragma once
// The process's signal thread for the console events (used inside platform/ only). Console signals
// arrive on one pipe; each message is handed to a fresh thread, so a long shutdown never keeps the
// next event from being seen.

#include <cstddef>

namespace platform_signal {

using Dispatch = void (*)(unsigned char msg);

// Starts the thread (once). 1 when it runs.
int ensureStarted();
// Async-signal-safe: posts one message (a console signal number). 1 when it was posted.
int post(unsigned char msg);
void setConsoleDispatch(Dispatch d);

// Blocks or unblocks (`how` of pthread_sigmask) the `n` signals of `sigs` in the calling thread.
void setMask(int how, const int* sigs, size_t n);
// Starts a detached thread running body(arg); it takes the caller's signal mask. 1 when it runs.
int startDetached(void* (*body)(void*), void* arg);

// The console signals (blocked in every thread but the signal thread) and the crash signals.
constexpr int kConsoleSignals[] = {1 /*SIGHUP*/, 2 /*SIGINT*/, 3 /*SIGQUIT*/, 15 /*SIGTERM*/};
constexpr int kCrashSignals[] = {11 /*SIGSEGV*/, 7 /*SIGBUS*/, 8 /*SIGFPE*/, 4 /*SIGILL*/, 6 /*SIGABRT*/};

}  // namespace platform_signal
