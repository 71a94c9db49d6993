// Least form of the authentication queue until account checks run on the workers.
#include "net/auth.h"

#include <chrono>
#include <thread>

#include "core/server.h"

int AUTH_initQueue() {  // PENDING(net)
    return 1;
}

void* auth_proc(void*) {  // PENDING(net)
    int slot = SERVER_findOwnSlot();
    while (ServerStopFlag.load() != 1) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (slot >= 0) ServerThreadTable[slot].running.store(0);
    return nullptr;
}

void AUTH_runCompletions() {}  // PENDING(net)

void AUTH_queueLogin(int) {}  // PENDING(net)

bool AUTH_isClientIdentity(const char*) {  // PENDING(net)
    return false;
}
