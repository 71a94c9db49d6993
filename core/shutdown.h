#pragma once
// Orderly stop of the server on a console event or after a crash report.

// Reasons: 3 console event, 11 crash, anything else a plain stop (0).
constexpr int SHUTDOWN_REASON_CONSOLE = 3;
constexpr int SHUTDOWN_REASON_CRASH = 11;

void INIT_shutdown(int reason);
// Console events (Ctrl-C, Break, Close) start the shutdown; 1 when the event was handled.
int INIT_consoleCtrlHandler(int event);
// Runs after the crash report was written: the shutdown with reason 11, then the wait for the threads.
void INIT_crashFilter(int sig);

// The diagnostic value that code sets before risky steps; shutdown prints it.
extern volatile int DebugPoint;

// The main loop asks at the top of every pass whether a shutdown wants the world to itself; it
// then waits here until the stop flag is raised, so the saves never run inside a pass.
void SHUTDOWN_mainLoopCheckpoint();
