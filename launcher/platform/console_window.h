// Console windows of our own for programs started on a pseudo-terminal (the server's console).
#pragma once

#include <string>

// Takes over the terminal master of a started program; the window appears with its first output
// unless hidden.
void CONSOLE_Attach(int pid, int master, const std::string& title, bool hidden);
// Show or hide the console of pid; false when pid has none.
bool CONSOLE_Show(int pid);
bool CONSOLE_Hide(int pid);
// Number of consoles whose program has not closed its terminal yet.
int CONSOLE_OpenCount();
