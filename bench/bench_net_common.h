#pragma once
// Shared set-up of the network benchmarks: the server's network layer driven in-process on the
// calling thread, as the main loop drives it, and the CPU clock of a thread.

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/game_rules.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "net/connect.h"
#include "net/kwel_codec.h"
#include "net/kwel_dispatch.h"
#include "net/lz4frame.h"
#include "net/output.h"

namespace bench {

inline double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

inline double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Brings up the table and the listening socket on an ephemeral port; returns the port.
inline uint16_t startServer(int fdnum) {
    TRANSLATE_load(nullptr);
    SetupConfig.fdnum = static_cast<uint16_t>(fdnum);
    SetupConfig.port = 0;
    SetupConfig.reuseaddr = 1;
    SetupConfig.nodelay = 1;
    SetupConfig.allowerrornum = 10;
    SetupConfig.oxelreadnum = 10;
    SetupConfig.CAinterval = 100;
    SetupConfig.CDinterval = 100;
    SetupConfig.debuglevel = 0;
    GameRules.embeddedkeshsv = 1;
    GameRules.logpacket = 0;
    ConnectCloseAllWaitMs = 0;
    MAIN_updateNowTime();
    CONNECT_loadDictionary(DRAVO_SAMPLE_DIR "/dict_s2c.txt");
    if (kwelproto_initServer() != 0 || !CONNECT_initTable() || !NET_openListenSocket()) {
        std::fprintf(stderr, "server set-up failed\n");
        std::exit(1);
    }
    return PLATFORM_localPort(NetListenSocket);
}

// One main-loop pass of the network duties.
inline void pass() {
    MAIN_updateNowTime();
    CONNECT_acceptNew();
    for (int i = 0; i < 10; ++i) {
        CONNECT_readAll();
        CONNECT_sendQueued();
        CONNECT_flushAll();
    }
    CONNECT_processReceived();
}

inline int clientsInUse() {
    int n = 0;
    for (int fd = 0; fd < ConnectTableSize; ++fd) n += ConnectTable[fd].use ? 1 : 0;
    return n;
}

}  // namespace bench
