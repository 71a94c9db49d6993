/*
 * Brings the server's connection table up before each test, tears it down afterwards, and runs the
 * main loop by hand. SetUp fills the configuration globals, lets a derived fixture change them
 * through configure(), and only then builds the table and opens the listening socket from them.
 * The helpers alternate a pass with a look at the client or the table, so client and server can
 * take turns in one thread and a wait is bounded by a number of passes instead of a clock.
 */
#pragma once
// Drives the network layer in-process over real loopback sockets: a small table, a listening
// socket on an ephemeral port, and one main-loop pass of accept, ten read/queue/flush rounds and
// the input pass.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/game_rules.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "dravo_client.h"
#include "net/connect.h"
#include "net/kwel_codec.h"
#include "net/kwel_dispatch.h"
#include "net/kwel_send.h"
#include "net/lz4frame.h"
#include "net/output.h"

class NetFixture : public ::testing::Test {
  public:
    uint16_t port = 0;

    virtual void configure() {}

    void SetUp() override {
        // The initialiser of a function-local static runs once per process, so the texts are
        // loaded by the first test and kept for the rest.
        static bool loaded = (TRANSLATE_load(nullptr), true);
        (void)loaded;
        SetupConfig.fdnum = 32;
        SetupConfig.port = 0;
        SetupConfig.reuseaddr = 1;
        SetupConfig.nodelay = 1;
        SetupConfig.allowerrornum = 3;
        SetupConfig.oxelreadnum = 10;
        SetupConfig.CAinterval = 100;
        SetupConfig.CDinterval = 100;
        SetupConfig.extraipaddress[0] = 0;
        SetupConfig.debuglevel = 1;
        GameRules.embeddedkeshsv = 1;
        GameRules.logpacket = 0;
        ConnectListenRetryMs = 10;
        ConnectCloseAllWaitMs = 0;
        ServerStopFlag.store(0);
        // Runs after the defaults and before the table and socket are made, so an override here
        // still takes effect.
        configure();
        MAIN_updateNowTime();
        CONNECT_loadDictionary(DRAVO_SOURCE_DIR "/sample/dict_s2c.txt");
        ASSERT_EQ(kwelproto_initServer(), 0);
        ASSERT_EQ(CONNECT_initTable(), 1);
        ASSERT_EQ(NET_openListenSocket(), 1);
        port = PLATFORM_localPort(NetListenSocket);
        ASSERT_NE(port, 0);
    }

    void TearDown() override {
        NET_closeListenSocket();
        CONNECT_closeAll();
        kwelproto_freeServer();
        kwelproto_closePacketLog();
        kwelproto_openGenLog(nullptr);
    }

    static void pass() {
        MAIN_updateNowTime();
        CONNECT_acceptNew();
        for (int i = 0; i < 10; ++i) {
            CONNECT_readAll();
            CONNECT_sendQueued();
            CONNECT_flushAll();
        }
        CONNECT_processReceived();
    }

    // Runs passes until pred holds (true) or maxPasses ran (false).
    static bool passUntil(const std::function<bool()>& pred, int maxPasses = 200) {
        // The condition is tested before each pass, so one that already holds costs no pass; the
        // test after the loop covers the last pass.
        for (int i = 0; i < maxPasses; ++i) {
            if (pred()) return true;
            pass();
        }
        return pred();
    }

    static uint16_t localPort(const dravo_client::Client& c) {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        getsockname(c.socket(), reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
    }

    // The descriptor of the server-side entry of a client, or -1.
    static int fdOf(const dravo_client::Client& c) {
        // Loopback clients share one address, so the client's own port, which the server sees as
        // the peer port, tells the entries apart.
        const uint16_t p = localPort(c);
        for (int fd = 0; fd < ConnectTableSize; ++fd)
            if (ConnectTable[fd].use && ConnectTable[fd].peer.port == p) return fd;
        return -1;
    }

    dravo_client::Client connectClient(bool preamble = false) {
        dravo_client::Client c;
        // Both ends must hold the same dictionary bytes to decode a frame, so the client gets the
        // server's, or an empty one when none is loaded.
        c.setDictionary(
            CONNECT_dictionaryData() ? std::string(CONNECT_dictionaryData(), CONNECT_dictionarySize()) : "");
        EXPECT_TRUE(c.connect("127.0.0.1", port, preamble));
        EXPECT_TRUE(passUntil([&] { return fdOf(c) >= 0; }, 50));
        return c;
    }

    // Pumps passes and the client until it has a complete line.
    static std::optional<std::string> readLine(dravo_client::Client& c, int maxPasses = 100) {
        for (int i = 0; i < maxPasses; ++i) {
            if (auto l = c.readLine(0)) return l;
            pass();
            c.pump(2);
        }
        return c.readLine(0);
    }
};
