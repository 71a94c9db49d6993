// Entry point of the game server: processor check, start-up, the main script, the first NPC pass,
// the seven server threads, and the wait for them to end.
#include <cstdlib>

#include "core/init.h"
#include "core/server.h"

int main(int argc, char** argv, char** envp) { return SERVER_main(argc, argv, envp); }
