#pragma once
// Console events of the server process: Ctrl-C (SIGINT), Break (SIGQUIT) and Close (SIGTERM, SIGHUP),
// taken by a dedicated signal thread and handed to the core's handler, each event on its own thread.

// Event codes handed to the handler.
constexpr int CTRL_C_EVENT = 0;
constexpr int CTRL_BREAK_EVENT = 1;
constexpr int CTRL_CLOSE_EVENT = 2;
constexpr int CTRL_LOGOFF_EVENT = 5;
constexpr int CTRL_SHUTDOWN_EVENT = 6;

// Returns 1 when it handled the event; 0 lets the event take its default action (the process ends).
using ConsoleEventHandler = int (*)(int event);

// Installs `handler` and starts the signal thread. Blocks the console signals in the calling thread
// (and so in every thread it starts afterwards): call it before the server threads exist.
// 1 on success, 0 when the signal thread cannot run.
int PLATFORM_consoleEventsInstall(ConsoleEventHandler handler);
// Ctrl-C reaches the handler again (or, with no handler, ends the process as by default).
void PLATFORM_consoleRestoreCtrlC();
// Ctrl-C does nothing from now on (Break and Close still reach the handler).
void PLATFORM_consoleIgnoreCtrlC();
// The console event a signal number stands for, or -1.
int PLATFORM_consoleEventOfSignal(int sig);
