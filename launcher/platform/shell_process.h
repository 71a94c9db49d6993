// Process services of the launcher: start without a shell, find by program path, liveness, Ctrl-C, folder
// walk.
#pragma once

#include <string>
#include <vector>

// The folder a program runs in: its path up to the last '/' ("" = the current folder).
std::string SHELL_WorkingFolder(const std::string& path);

// Starts path with the argument vector (no shell, no PATH lookup) in a new session, in its own folder
// (or in ours when inOwnFolder is false). With pty, the program's terminal is a new pseudo-terminal whose
// master is put in *ptyMaster. Returns the process id, 0 when nothing was started.
int SHELL_Spawn(const std::string& path, const std::vector<std::string>& args, bool pty, int* ptyMaster,
                bool inOwnFolder = true);

// False for pid <= 0, an exited (reaped) child of ours, a zombie or a process that is gone.
bool SHELL_IsLive(int pid);
// Reaps a child of ours that has ended (no effect otherwise).
void SHELL_ReapIfExited(int pid);

// Ids of the processes whose executable is exactly this path.
std::vector<int> SHELL_FindPidsByPath(const std::string& path);

// Starts the hidden "--kill PID" copy of the launcher; does not wait. Always true.
bool SHELL_CtrlC(int pid);
// The --kill mode: SIGINT to the process group of pid if it is the configured server ("vorn" of
// ./config.json) leading its own group. 1 when sent; else prints the failure line and returns 0.
int SHELL_SendCtrlC(int pid);
// The same check against a given server program path.
int SHELL_SendCtrlCTo(int pid, const std::string& serverPath);

struct ShellDirEntry {
    std::string path;
    bool isDir = false;
};
// Every file and folder below folder, a folder before its contents; stops at the first error.
bool SHELL_ReadDirTree(const std::string& folder, std::vector<ShellDirEntry>& out);

// The canonical path of a program path; empty when it does not resolve.
std::string SHELL_RealPath(const std::string& path);
