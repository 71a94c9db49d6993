#pragma once
// Start-up of the server process: the steps that turn the process into a running server.

// 1 when the server is ready to start its threads; 0 on failure or when the command line asked
// for something else than running (usage, export).
int INIT_startServer(int argc, char** argv, char** envp);
void INIT_usage();
// The underscore rule of the banner, the ready line and the stop banner (79 columns).
constexpr const char* INIT_RULE =
    "_______________________________________________________________________________";
void INIT_printBanner();
// The green version tag of the banner and of the ready line: "<text 176><version>c<build tag>".
void INIT_printVersionTag();
// Parses the command line (option string "d:f:e:h", and --help). 1 to run, 0 to stop start-up.
int INIT_parseOptions(int argc, char** argv);
// The exit code of a process whose start-up stopped: 0 after --help, 1 for everything else.
int INIT_stopExitCode();
// Writes the compiled-in catalogue to `path`; the file is skipped silently when it cannot be made.
void INIT_exportCatalogue(const char* path);

// The whole life of the process (what `main` does).
int SERVER_main(int argc, char** argv, char** envp);
// The first NPC generation pass: every creation entry once, no limit of entries or time.
void INIT_firstNpcGeneration();
