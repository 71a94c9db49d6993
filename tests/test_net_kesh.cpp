// The companion-server link against a small fake listener: the server login line, the link's
// descriptor, and the re-connect after the companion server went away.
#include <thread>

#include "char/keshsv_proto.h"
#include "test_net_fixture.h"

namespace {

class NetKesh : public NetFixture {
  protected:
    PlatformSocket fake = PLATFORM_INVALID_SOCKET;

    void configure() override {
        fake = PLATFORM_tcpSocket();
        ASSERT_TRUE(PLATFORM_bindListen(fake, 0, 5, "127.0.0.1"));
        std::snprintf(SetupConfig.keshserv, sizeof SetupConfig.keshserv, "127.0.0.1");
        SetupConfig.keshservport = PLATFORM_localPort(fake);
        std::snprintf(SetupConfig.gameservname, sizeof SetupConfig.gameservname, "srv one");
        std::snprintf(SetupConfig.acpasswd, sizeof SetupConfig.acpasswd, "pw");
        SetupConfig.servernumber = 3;
        GameRules.embeddedkeshsv = 0;
        KeshReconnectIntervalMs = 100;
    }

    void TearDown() override {
        ServerStopFlag.store(1);
        for (int i = 0; i < 200 && KeshReconnecting.load() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        NetFixture::TearDown();
        keshsvproto_freeBuffers();
        PLATFORM_closeSocket(fake);
        ServerStopFlag.store(0);
    }

    // Accepts the link on the fake side and reads until a full line arrived.
    std::string acceptAndReadLine(PlatformSocket* peer) {
        for (int i = 0; i < 400; ++i) {
            if (*peer < 0 && PLATFORM_waitReadable(fake, 5)) *peer = PLATFORM_accept(fake, nullptr);
            pass();
            if (*peer >= 0 && PLATFORM_waitReadable(*peer, 5)) {
                char buf[512];
                long n = PLATFORM_recv(*peer, buf, sizeof buf - 1);
                if (n > 0) return std::string(buf, static_cast<size_t>(n));
            }
        }
        return {};
    }
};

TEST_F(NetKesh, LinkLogsInAndReconnects) {
    ASSERT_EQ(keshsvproto_initClient(), 0);
    // The start-up order: connect, attach the buffers, install the entry, log in.
    const int link = NET_connectServer(SetupConfig.keshservport);
    ASSERT_EQ(link, 0);
    ASSERT_EQ(KeshLinkFd, link);
    ASSERT_EQ(CONNECT_allocKeshRB(KeshLinkFd), 1);
    ASSERT_EQ(CONNECT_allocKeshWB(KeshLinkFd), 1);
    CONNECT_linkStartup(KeshLinkFd);
    EXPECT_EQ(ConnectTable[0].state, CONNECT_STATE_KESH);
    keshsvproto_ACServerLogin_send(KeshLinkFd, SetupConfig.servernumber);

    PlatformSocket peer = PLATFORM_INVALID_SOCKET;
    EXPECT_EQ(acceptAndReadLine(&peer), "ACServerLogin srv\\Sone pw 3 \n");

    // A client takes the next descriptor.
    auto c = connectClient();
    EXPECT_EQ(fdOf(c), 1);

    // The companion server goes away: the link is dropped and the re-connect thread takes over. The
    // thread may be back before the next pass looks, so the new login shows the drop.
    PLATFORM_closeSocket(peer);
    PlatformSocket again = PLATFORM_INVALID_SOCKET;
    EXPECT_EQ(acceptAndReadLine(&again), "ACServerLogin srv\\Sone pw 3 \n");
    EXPECT_EQ(KeshConnected, 1);
    EXPECT_EQ(KeshLinkFd, 0);  // the freed descriptor is reused first
    EXPECT_EQ(ConnectTable[KeshLinkFd].rb, KeshReadBuffer);
    PLATFORM_closeSocket(again);
}

TEST_F(NetKesh, ALinkTheServerClosesItselfIsReconnected) {
    ASSERT_EQ(keshsvproto_initClient(), 0);
    const int link = NET_connectServer(SetupConfig.keshservport);
    ASSERT_EQ(link, 0);
    ASSERT_EQ(CONNECT_allocKeshRB(KeshLinkFd), 1);
    ASSERT_EQ(CONNECT_allocKeshWB(KeshLinkFd), 1);
    CONNECT_linkStartup(KeshLinkFd);
    keshsvproto_ACServerLogin_send(KeshLinkFd, SetupConfig.servernumber);
    PlatformSocket peer = PLATFORM_INVALID_SOCKET;
    EXPECT_EQ(acceptAndReadLine(&peer), "ACServerLogin srv\\Sone pw 3 \n");

    // The server closes the link on its own side (its error limit or a full write buffer mark it
    // closed): the re-connect thread must bring it back as when the companion server goes away.
    ConnectTable[KeshLinkFd].closed = 1;
    PlatformSocket again = PLATFORM_INVALID_SOCKET;
    EXPECT_EQ(acceptAndReadLine(&again), "ACServerLogin srv\\Sone pw 3 \n");
    EXPECT_EQ(KeshConnected, 1);
    PLATFORM_closeSocket(peer);
    PLATFORM_closeSocket(again);
}

TEST_F(NetKesh, UnreachableCompanionGivesNoDescriptor) {
    PLATFORM_closeSocket(fake);
    fake = PLATFORM_INVALID_SOCKET;
    EXPECT_EQ(NET_connectServer(SetupConfig.keshservport), -1);
    // The descriptor went back to the pool: the first client still gets 0.
    auto c = connectClient();
    EXPECT_EQ(fdOf(c), 0);
}

}  // namespace
