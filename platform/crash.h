#pragma once
// The crash layer: on SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT it writes a crash report file with
// async-signal-safe calls only, prints the last message id and the fault on the console, then wakes
// a thread started at install to run the core's crash callback while the faulting thread waits; when
// the callback returns, the process ends with the signal's default action. A second fault ends it at
// once.

struct PlatformThread;

// Start of the report file name, e.g. program name and build tag followed by "." ("dravo@1a2b3c4d.").
// At a crash the layer appends "<last message id>.<tick count>.dmp". Copied (at most 200 bytes).
void PLATFORM_crashSetReportPrefix(const char* prefix);
// Source of the last message id that the report and the console line show. It is called inside the
// signal handler, so it must only read memory (an atomic load). Null: -1 is shown.
void PLATFORM_crashSetLastIdSource(int (*lastId)());
// Not 0: the "full memory" report, which also holds the process's memory map (/proc/self/maps).
void PLATFORM_crashSetFullMemory(int on);
// Runs on a thread of its own after the report is written, with the signal number. The process ends
// when it returns. Null: the process ends right after the report.
using PlatformCrashCallback = void (*)(int sig);
void PLATFORM_crashSetCallback(PlatformCrashCallback cb);

// Installs the handlers, gives the calling thread its crash stack and starts the thread that runs the
// callback at a crash. 1 on success.
int PLATFORM_crashInstall();
// Default handling of the crash signals from now on: a later fault ends the process at once.
void PLATFORM_crashRemove();
// 1 once a crash was caught (main uses it not to end the process normally under a crash shutdown).
int PLATFORM_crashInProgress();
// 1 when `t` is the thread that crashed; it never ends by itself, so shutdown must not wait for it.
int PLATFORM_isCrashedThread(const PlatformThread* t);
// Gives the calling thread an alternate signal stack, so a stack overflow still reaches the report.
// PLATFORM_threadCreate does it for its threads; other threads may call it once. Freed at thread exit.
void PLATFORM_crashPrepareThread();
