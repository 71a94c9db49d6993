#pragma once
// The process's signal thread, shared by the console events and the crash layer (used inside
// platform/ only). Console signals and crash wake-ups arrive on one pipe; each message is handed to
// a fresh thread, so a long shutdown never keeps the next event (or a crash) from being seen.

namespace platform_signal {

// Message that wakes the thread for a crash; console events post their signal number.
constexpr unsigned char kCrashWake = 0xFF;

using Dispatch = void (*)(unsigned char msg);

// Starts the thread (once). 1 when it runs.
int ensureStarted();
// Async-signal-safe: posts one message. 1 when it was posted.
int post(unsigned char msg);
void setConsoleDispatch(Dispatch d);
void setCrashDispatch(Dispatch d);

// The console signals (blocked in every thread but the signal thread) and the crash signals.
constexpr int kConsoleSignals[] = {1 /*SIGHUP*/, 2 /*SIGINT*/, 3 /*SIGQUIT*/, 15 /*SIGTERM*/};
constexpr int kCrashSignals[] = {11 /*SIGSEGV*/, 7 /*SIGBUS*/, 8 /*SIGFPE*/, 4 /*SIGILL*/, 6 /*SIGABRT*/};

}  // namespace platform_signal
