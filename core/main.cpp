// Entry point of the game server.
#include "core/init.h"

int main(int argc, char** argv, char** envp) {
    return SERVER_main(argc, argv, envp);
}
