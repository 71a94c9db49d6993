#pragma once
// A companion link for tests: connection 7 taken as the live link to the companion, with every line the
// server writes on it kept in LinkLines instead of sent.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "char/keshsv_proto.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "net/connect.h"

namespace keshtest {

constexpr int kLink = 7;
// The lines written on the link, each without its newline.
inline std::vector<std::string> LinkLines;

inline int captureLink(int fd, const char* data, int length) {
    if (fd < 0) return -1;
    std::string line(data, static_cast<size_t>(length));
    if (!line.empty() && line.back() == '\n') line.pop_back();
    LinkLines.push_back(line);
    return length;
}

// Opens the link on server 1, the built-in store off; false when the client cannot start.
inline bool openLink() {
    if (keshsvproto_initClient() != 0) return false;
    keshsvproto_setWriteFunc(captureLink);
    LinkLines.clear();
    GameRules.embeddedkeshsv = 0;
    SetupConfig.servernumber = 1;
    KeshLinkFd = kLink;
    KeshConnected = 1;
    KeshReconnecting.store(2);  // no re-connect thread in these tests
    ConnectTable[kLink].use = 1;
    ConnectTable[kLink].state = CONNECT_STATE_KESH;
    ConnectTable[kLink].serial = 77;
    return true;
}

// Closes the link again, the built-in store back on.
inline void closeLink() {
    KeshLinkFd = -1;
    KeshConnected = 0;
    KeshReconnecting.store(0);
    GameRules.embeddedkeshsv = 1;
    keshsvproto_freeBuffers();
}

}  // namespace keshtest
