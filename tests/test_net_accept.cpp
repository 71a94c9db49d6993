// Accepting a burst of clients: the listening queue holds them all, and each pass takes a bounded
// number of them, so a burst is in after a few passes and a flood cannot hold up one pass.
#include "test_net_fixture.h"

#include <vector>

#include "platform/socket.h"

namespace {

using dravo_client::Client;

class NetAccept : public NetFixture {
  protected:
    void configure() override { SetupConfig.fdnum = kBurst + 16; }
    static constexpr int kBurst = CONNECT_ACCEPT_PER_PASS * 3 + 5;

    static int inUse() {
        int n = 0;
        for (int fd = 0; fd < ConnectTableSize; ++fd) n += ConnectTable[fd].use ? 1 : 0;
        return n;
    }
};

TEST_F(NetAccept, ABurstIsTakenABoundedNumberPerPass) {
    EXPECT_GT(PLATFORM_maxListenBacklog(), kBurst);  // the whole burst fits the listening queue
    std::vector<Client> cs(kBurst);
    for (Client& c : cs) ASSERT_TRUE(c.connect("127.0.0.1", port));
    std::vector<int> after;  // connections in use after each pass
    while (static_cast<int>(after.size()) < 10 && (after.empty() || after.back() < kBurst)) {
        pass();
        after.push_back(inUse());
    }
    ASSERT_GE(after.size(), 4u);
    EXPECT_EQ(after[0], CONNECT_ACCEPT_PER_PASS);
    EXPECT_EQ(after[1], 2 * CONNECT_ACCEPT_PER_PASS);
    EXPECT_EQ(after[2], 3 * CONNECT_ACCEPT_PER_PASS);
    EXPECT_EQ(after[3], kBurst);
    EXPECT_EQ(after.size(), 4u);
    // Every client is in, none was closed.
    for (Client& c : cs) {
        c.pump(1);
        EXPECT_FALSE(c.peerClosed());
    }
}

}  // namespace
