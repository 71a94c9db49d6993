// The connection table over real loopback sockets: descriptors, the preamble, line limits, the
// idle limit, error counts, the echo message, one line per pass, slow readers, the output cap.
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/test_env.h"
#include "test_net_fixture.h"

namespace {

using dravo_client::Client;
using dravo_client::Line;

// Drives the server's connection table inside the test process. Clients connect over loopback, the
// test steps the server with pass or passUntil, and the outcome is checked both in
// ConnectTable[fd] and in the lines the client receives. The descriptor from fdOf ties a client to
// its table entry. Several tests write table fields or configuration directly, which lets them
// reach a time limit, an error count or a mark set elsewhere without having to provoke it.
class NetConnect : public NetFixture {};

// Once entry 0 is free, c takes it rather than descriptor 2, but with a higher serial. A
// descriptor alone therefore does not identify a connection over time; the serial tells the old
// user of a slot from the new one. With 0 and 1 both taken again, d gets 2.
TEST_F(NetConnect, DescriptorsStartAtZeroAndTheLastFreedIsReusedFirst) {
    auto a = connectClient();
    auto b = connectClient();
    const int fa = fdOf(a), fb = fdOf(b);
    EXPECT_EQ(fa, 0);
    EXPECT_EQ(fb, 1);
    const int32_t serialA = ConnectTable[fa].serial;
    a.close();
    // The entry has to be released before c connects. While 0 is still in use, the next free
    // descriptor would be 2 and the reuse check would fail.
    ASSERT_TRUE(passUntil([&] { return !ConnectTable[fa].use; }));
    auto c = connectClient();
    EXPECT_EQ(fdOf(c), 0);
    EXPECT_GT(ConnectTable[0].serial, serialA);
    // Closing the highest entry lowers the high-water mark to one past the next entry in use.
    ASSERT_EQ(ConnectHighWater, CONNECT_HIGHWATER_START);
    auto d = connectClient();
    EXPECT_EQ(fdOf(d), 2);
}

// The mark is one past the highest entry in use: descriptors 0 to 11 give 12, and releasing 11
// leaves 10 as the highest, which gives 11.
TEST_F(NetConnect, HighWaterFollowsTheHighestEntryInUse) {
    std::vector<Client> clients;
    for (int i = 0; i < 12; ++i) clients.push_back(connectClient());
    EXPECT_EQ(ConnectHighWater, 12);
    clients[11].close();
    ASSERT_TRUE(passUntil([&] { return !ConnectTable[11].use; }));
    EXPECT_EQ(ConnectHighWater, 11);
}

TEST_F(NetConnect, OrIsAnsweredWithLOh) {
    auto c = connectClient();
    ASSERT_TRUE(c.sendRaw("Or hello \n"));
    auto line = readLine(c);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "LOh hello \n");
    // The reply is compared after unescaping its second field, so this checks that a space and a
    // trailing backslash survive the round trip, whatever their escaped spelling.
    ASSERT_TRUE(c.sendLine(Line("Or").s("two words\\")));
    line = readLine(c);
    ASSERT_TRUE(line);
    EXPECT_EQ(dravo_client::unescape(dravo_client::splitFields(*line)[1]), "two words\\");
}

TEST_F(NetConnect, TwoLinesInOnePacketAreHandledInTwoPasses) {
    auto c = connectClient();
    const int fd = fdOf(c);
    // Each line is 8 bytes long, so 16 arrive together and a fill of 8 means that exactly one line
    // has been taken out.
    ASSERT_TRUE(c.sendRaw("Or one \nOr two \n"));
    // The pass that reads both lines dispatches only the first: the second waits in the buffer.
    ASSERT_TRUE(passUntil([&] { return ConnectTable[fd].readFill == 8; }, 100));
    // The unread line must sit at the start of rb, so the rest of the buffer moves down when a
    // line is taken. The explicit length limits the comparison to the 8 pending bytes.
    EXPECT_EQ(std::string(ConnectTable[fd].rb, 8), "Or two \n");
    std::vector<std::string> got;
    for (int i = 0; i < 50 && got.size() < 2; ++i) {
        pass();
        c.pump(5);
        while (auto l = c.readLine(0)) got.push_back(*l);
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "LOh one \n");
    EXPECT_EQ(got[1], "LOh two \n");
}

TEST_F(NetConnect, ClosesAndStrikesMadeOutsideThePassTakeEffectOnTheNextPass) {
    // Other subsystems mark connections directly (a failed timing check, a strike of a handler of
    // another connection); the input pass must still release them although they sent nothing.
    std::vector<Client> cs;
    // Six clients leave untouched neighbours around the two marked entries, so releasing 1 and 4
    // can be seen not to disturb client 2.
    for (int i = 0; i < 6; ++i) cs.push_back(connectClient());
    for (int i = 0; i < 5; ++i) pass();  // every entry idle, nothing left to do
    const int closedFd = fdOf(cs[1]), struckFd = fdOf(cs[4]), calmFd = fdOf(cs[2]);
    ConnectTable[closedFd].closed = 1;
    ConnectTable[struckFd].errorCount = SetupConfig.allowerrornum;
    pass();
    EXPECT_FALSE(ConnectTable[closedFd].use);
    EXPECT_TRUE(ConnectTable[struckFd].use);  // at the limit, not past it
    ++ConnectTable[struckFd].errorCount;
    pass();
    EXPECT_FALSE(ConnectTable[struckFd].use);
    EXPECT_TRUE(ConnectTable[calmFd].use);
    EXPECT_TRUE(cs[1].waitClosed(1000));
    EXPECT_TRUE(cs[4].waitClosed(1000));
    // The others still get one line per pass.
    ASSERT_TRUE(cs[2].sendRaw("Or a \nOr b \n"));
    auto a = readLine(cs[2]);
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, "LOh a \n");
    auto b = readLine(cs[2]);
    ASSERT_TRUE(b);
    EXPECT_EQ(*b, "LOh b \n");
}

// The preamble field is 0 until the first input settles it: 1 when that input began with the
// preamble, -1 when it did not. The decision is final, so the same bytes sent later by b are
// handled as a line with an unknown name and cost one error.
TEST_F(NetConnect, PreambleIsStrippedOnlyAsTheFirstChunk) {
    auto a = connectClient(false);
    ASSERT_TRUE(a.sendRaw("ZBQR \nGp \n"));
    int fa = fdOf(a);
    ASSERT_TRUE(passUntil([&] { return ConnectTable[fa].preamble != 0; }, 50));
    EXPECT_EQ(ConnectTable[fa].preamble, 1);

    auto b = connectClient(false);
    int fb = fdOf(b);
    ASSERT_TRUE(b.sendRaw("Or x \n"));
    ASSERT_TRUE(readLine(b));
    EXPECT_EQ(ConnectTable[fb].preamble, -1);
    ASSERT_TRUE(b.sendRaw("ZBQR \n"));  // later it is an ordinary (unknown) line
    ASSERT_TRUE(passUntil([&] { return ConnectTable[fb].errorCount == 1; }, 50));
    EXPECT_EQ(ConnectTable[fb].preamble, -1);
}

TEST_F(NetConnect, LineOfExactly8192BytesFitsOneMoreCloses) {
    auto ok = connectClient();
    int fo = fdOf(ok);
    // Three bytes of "Or ", 8187 of text and two of " \n" make 8192. The text of the second client
    // is one byte longer, which gives 8193. The line feed thus counts towards the limit.
    std::string line = "Or " + std::string(8192 - 3 - 2, 'x') + " \n";
    ASSERT_EQ(line.size(), 8192u);
    ASSERT_TRUE(ok.sendRaw(line));
    auto reply = readLine(ok, 200);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size(), 8192u + 1);  // "LOh" is one byte longer than "Or"
    EXPECT_TRUE(ConnectTable[fo].use);

    auto bad = connectClient();
    int fb = fdOf(bad);
    std::string longer = "Or " + std::string(8192 - 3 - 1, 'x') + " \n";
    ASSERT_EQ(longer.size(), 8193u);
    ASSERT_TRUE(bad.sendRaw(longer));
    // The client has to be pumped inside the condition, because it notices the close only when it
    // reads its socket.
    ASSERT_TRUE(passUntil([&] {
        bad.pump(1);
        return bad.peerClosed();
    }));
    EXPECT_FALSE(ConnectTable[fb].use);
}

TEST_F(NetConnect, IdleClientsAreClosedWithTimeOut) {
    auto idle = connectClient();
    auto active = connectClient();
    const int fi = fdOf(idle), fa = fdOf(active);
    // Moving the last input time back replaces a real wait. The entry set back by 121 seconds must
    // be closed and the one set back by 100 must stay, so the limit is pinned between these two
    // values.
    ConnectTable[fi].lastInputTime.sec -= 121;
    ConnectTable[fa].lastInputTime.sec -= 100;
    testing::internal::CaptureStdout();
    // The idle limit is checked once per second of the clock.
    ASSERT_TRUE(passUntil(
        [&] {
            idle.pump(1);
            return idle.peerClosed();
        },
        3000));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("TimeOut fd=" + std::to_string(fi)), std::string::npos);
    EXPECT_TRUE(ConnectTable[fa].use);
    EXPECT_FALSE(ConnectTable[fi].use);
}

TEST_F(NetConnect, UnknownNamesCountAsErrorsUntilTheLimit) {
    auto c = connectClient();
    const int fd = fdOf(c);
    // Known names, even those whose handler comes later, are never errors.
    for (const char* known : {"Gp \n", "WA \n", "zA 1 2 abc 0 \n", "SWITMM \n", "uHb 1 2 \n"})
        ASSERT_TRUE(c.sendRaw(known));
    for (int i = 0; i < 20; ++i) pass();
    EXPECT_EQ(ConnectTable[fd].errorCount, 0);
    testing::internal::CaptureStdout();
    // Waiting for the count after each line ties every strike to one line. Three strikes leave the
    // connection open; the garbage line below is the fourth and closes it.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(c.sendRaw("gp \n"));  // names are case-sensitive
        ASSERT_TRUE(passUntil([&] { return ConnectTable[fd].errorCount == i + 1; }, 50));
    }
    EXPECT_TRUE(ConnectTable[fd].use);
    // The explicit length is needed because the text holds a NUL byte: built from the bare
    // literal, the string would end there and the line feed would never be sent.
    ASSERT_TRUE(c.sendRaw(std::string("\x01\x02garbage\0\xff NUL\n", 17)));
    ASSERT_TRUE(passUntil([&] {
        c.pump(1);
        return c.peerClosed();
    }));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Too many Errors:127.0.0.1 close fd = " + std::to_string(fd)), std::string::npos);
}

TEST_F(NetConnect, EmptyLinesAndHalfLinesAreHarmless) {
    auto c = connectClient();
    const int fd = fdOf(c);
    // These are three empty lines, one of them ended by a carriage return and line feed. None may
    // count as an unknown name.
    ASSERT_TRUE(c.sendRaw("\n\r\n\n"));
    for (int i = 0; i < 10; ++i) pass();
    EXPECT_EQ(ConnectTable[fd].errorCount, 0);
    // Without a line feed this never becomes a complete line, and the entry must still be released
    // when the client goes away.
    ASSERT_TRUE(c.sendRaw("Or half"));
    c.close();
    ASSERT_TRUE(passUntil([&] { return !ConnectTable[fd].use; }));
}

TEST_F(NetConnect, ClientLoginStoresTheAccountAndSetsState2) {
    auto c = connectClient();
    const int fd = fdOf(c);
    // The fields are sent in the order token, password, account, version. The third ends up in
    // cdkey and the fourth in clientVersion.
    ASSERT_TRUE(c.sendLine(Line("JFVf").s("token").s("secret").s("alice").s("2.0")));
    ASSERT_TRUE(passUntil([&] { return ConnectTable[fd].state == CONNECT_STATE_LOGIN; }, 50));
    EXPECT_STREQ(ConnectTable[fd].cdkey, "alice");
    // The password goes to the account check; the connection record keeps none of it.
    EXPECT_STREQ(ConnectTable[fd].passwd, "");
    EXPECT_STREQ(ConnectTable[fd].clientVersion, "2.0");
    // A second login on the same connection changes nothing.
    ASSERT_TRUE(c.sendLine(Line("JFVf").s("t2").s("p2").s("bob").s("2.0")));
    // No change is expected, so there is no condition to wait for; a fixed number of passes gives
    // the second login time to be handled.
    for (int i = 0; i < 10; ++i) pass();
    EXPECT_STREQ(ConnectTable[fd].cdkey, "alice");
}

TEST_F(NetConnect, IPyStoresTheClientValue) {
    auto c = connectClient();
    const int fd = fdOf(c);
    ASSERT_TRUE(c.sendLine(Line("IPy").i(1234)));
    ASSERT_TRUE(passUntil([&] { return ConnectTable[fd].clientValue == 1234; }, 50));
    // A negative value is stored as 0. Storing 1234 first makes that 0 a visible change rather
    // than a value that might have been there from the start.
    ASSERT_TRUE(c.sendLine(Line("IPy").i(-5)));
    ASSERT_TRUE(passUntil([&] { return ConnectTable[fd].clientValue == 0; }, 50));
}

// Logs a client in (state 2), so queued output is retried for it.
void login(Client& c, int fd) {
    // The account name carries the descriptor, for example "acc0" for descriptor 0, so clients
    // logged in together get different accounts. A failed ASSERT here leaves only this helper; the
    // calling test goes on.
    ASSERT_TRUE(c.sendLine(Line("JFVf").s("t").s("p").s("acc" + std::to_string(fd)).s("2.0")));
    ASSERT_TRUE(NetFixture::passUntil([&] { return ConnectTable[fd].state == CONNECT_STATE_LOGIN; }, 50));
}

TEST_F(NetConnect, SlowReaderGetsEverythingLaterAndInOrder) {
    auto slow = connectClient();
    auto other = connectClient();
    const int fs = fdOf(slow), fo = fdOf(other);
    login(slow, fs);
    // Small socket buffers on both sides, so the server's queue has to hold most of it.
    PLATFORM_setRecvBuffer(slow.socket(), 4096);
    PLATFORM_setSendBuffer(NET_getSocket(fs), 4096);
    // About 1.5 MB of numbered lines while the client reads nothing.
    const int kLines = 30000;
    for (int i = 0; i < kLines; ++i) {
        kwelproto_Zd_send(fs, ("line " + std::to_string(i) + " of the slow reader test").c_str());
        if (i % 500 == 0) pass();
    }
    kwelproto_LOh_send(fo, "still here");
    pass();
    EXPECT_GT(CONNECT_queuedChunkCount(), 0);
    // The other client's output is not held up by the slow one.
    auto ol = readLine(other);
    ASSERT_TRUE(ol);
    EXPECT_EQ(*ol, "LOh still\\Shere \n");
    // Each line carries its number, so a lost, repeated or reordered line shows up at the first
    // mismatch with next. The round limit ends the loop if output stops coming.
    int next = 0;
    for (int round = 0; round < 50000 && next < kLines; ++round) {
        pass();
        slow.pump(1);
        while (auto l = slow.readLine(0)) {
            if (l->rfind("Zd ", 0) != 0) continue;  // the answer to the login
            auto f = dravo_client::splitFields(*l);
            ASSERT_EQ(f.size(), 2u);
            ASSERT_EQ(dravo_client::unescape(f[1]),
                      "line " + std::to_string(next) + " of the slow reader test");
            ++next;
        }
    }
    EXPECT_EQ(next, kLines);
    EXPECT_TRUE(ConnectTable[fs].use);
    // Once the client has caught up, every queued chunk must have been given back.
    EXPECT_EQ(CONNECT_queuedChunkCount(), 0);
}

TEST_F(NetConnect, AClientThatNeverReadsIsClosedAtTheOutputCap) {
    auto c = connectClient();
    const int fd = fdOf(c);
    login(c, fd);
    PLATFORM_setRecvBuffer(c.socket(), 4096);
    PLATFORM_setSendBuffer(NET_getSocket(fd), 4096);
    std::string text(8000, 'y');
    // At most 2000 texts of 8000 bytes, 16 MB in all, are offered; the loop stops as soon as the
    // server gives the connection up.
    for (int i = 0; i < 2000 && ConnectTable[fd].use && !ConnectTable[fd].closed; ++i) {
        kwelproto_Zd_send(fd, text.c_str());
        if (i % 4 == 0) {
            MAIN_updateNowTime();
            CONNECT_readAll();
            CONNECT_sendQueued();
            CONNECT_flushAll();
        }
    }
    // Passing the cap may only have marked the entry as closed, or it may already be released. The
    // pass that follows settles both cases, and the chunks queued for the client must be gone with
    // it.
    EXPECT_TRUE(!ConnectTable[fd].use || ConnectTable[fd].closed);
    pass();
    EXPECT_FALSE(ConnectTable[fd].use);
    EXPECT_EQ(CONNECT_queuedChunkCount(), 0);
}

TEST_F(NetConnect, WriteBufferLimits) {
    auto c = connectClient();
    const int fd = fdOf(c);
    std::string exact(CONNECT_WRITE_SIZE, 'a');
    // A write that fills the buffer exactly is accepted and stays pending: the fill equals the
    // full size, with no flush yet.
    EXPECT_EQ(zqrpcClientWriteFunc(fd, exact.data(), CONNECT_WRITE_SIZE), CONNECT_WRITE_SIZE);
    EXPECT_EQ(ConnectTable[fd].writeFill, CONNECT_WRITE_SIZE);
    pass();
    // 30,000 pending and 3,000 more: a forced flush, then the append.
    std::string a(30000, 'b'), b(3000, 'c');
    EXPECT_EQ(zqrpcClientWriteFunc(fd, a.data(), 30000), 30000);
    EXPECT_EQ(zqrpcClientWriteFunc(fd, b.data(), 3000), 3000);
    // A fill of 3000 instead of 33,000 shows that the earlier bytes left the buffer before the
    // append.
    EXPECT_EQ(ConnectTable[fd].writeFill, 3000);
    std::string tooBig(CONNECT_WRITE_SIZE + 1, 'd');
    // A write larger than the whole buffer could not fit even after a flush, so it fails and marks
    // the connection closed. From then on even one byte is refused, as is a negative descriptor.
    EXPECT_EQ(zqrpcClientWriteFunc(fd, tooBig.data(), static_cast<int>(tooBig.size())), -1);
    EXPECT_EQ(ConnectTable[fd].closed, 1);
    EXPECT_EQ(zqrpcClientWriteFunc(fd, "x", 1), -1);
    EXPECT_EQ(zqrpcClientWriteFunc(-1, "x", 1), -1);
}

TEST_F(NetConnect, SendersAndBatches) {
    auto c = connectClient();
    const int fd = fdOf(c);
    kwelproto_SkBD_send(fd, 0);
    EXPECT_EQ(std::string(ConnectTable[fd].wb, ConnectTable[fd].writeFill), "SkBD 0 \n");
    kwelproto_Zd_send(fd, "a b");
    // Items of one batch are joined with commas, so "1c" and "2" leave as one line. The NI line
    // arrives before it although its item was appended last.
    CONNECT_appendUSB(fd, "1c", 2);
    CONNECT_appendUSB(fd, "2", 1);
    CONNECT_appendNI(fd, "n1", 2);
    std::vector<std::string> got;
    // The batches wait for CAinterval / CDinterval (100 ms here) once the buffer was flushed.
    for (int i = 0; i < 500 && got.size() < 4; ++i) {
        pass();
        c.pump(2);
        while (auto l = c.readLine(0)) got.push_back(*l);
    }
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "SkBD 0 \n");
    EXPECT_EQ(got[1], "Zd a\\Sb \n");
    EXPECT_EQ(got[2], "NI n1 \n");
    EXPECT_EQ(got[3], "uSB 1c,2 \n");
    // A batch that would pass 4,095 bytes drops the item.
    std::string big(4096, 'z');
    CONNECT_appendUSB(fd, big.data(), 4096);
    EXPECT_EQ(ConnectTable[fd].usbLength, 0);
    // The length ends up one more than the item, 4096 for 4095 bytes, so an item takes one byte
    // beyond its own text. The 4096-byte item before it left the length at 0.
    CONNECT_appendUSB(fd, big.data(), 4095);
    EXPECT_EQ(ConnectTable[fd].usbLength, 4096);
}

TEST_F(NetConnect, PacketLogNeverWritesThePassword) {
    testenv::TempDir dir;
    std::snprintf(SetupConfig.logdir, sizeof SetupConfig.logdir, "%s", dir.path().c_str());
    GameRules.logpacket = 1;
    kwelproto_openGenLog(dir.file("gen.txt").c_str());
    auto c = connectClient();
    ASSERT_TRUE(c.sendLine(Line("JFVf").s("tok").s("hunter2").s("carol").s("2.0")));
    ASSERT_TRUE(c.sendRaw("Or ping \n"));
    // Waiting for the reply ensures that a line has gone each way before logging is switched off
    // and the files are read.
    ASSERT_TRUE(readLine(c));
    GameRules.logpacket = 0;
    kwelproto_closePacketLog();
    // All files in the fresh directory are joined, so the password would be found in whichever log
    // it had reached. The mask is looked for as well, which proves that the login line was logged
    // at all.
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        all += testenv::readFile(e.path().string());
    EXPECT_EQ(all.find("hunter2"), std::string::npos);
    EXPECT_NE(all.find("JFVf tok ********"), std::string::npos);
    EXPECT_NE(all.find("[Recv]"), std::string::npos);
    EXPECT_NE(all.find("[Send]\t-1\tcarol\tLOh ping "), std::string::npos);
    EXPECT_NE(testenv::readFile(dir.file("gen.txt")).find("LOh ping \n"), std::string::npos);
}

// With fdnum at 10 the table splits into three ranges: 0 to 4 serve everybody, 5 accepts but
// answers a login with busy, and 6 to 9 are kept for the extra address.
class NetExtraSlots : public NetFixture {
  protected:
    void configure() override { SetupConfig.fdnum = 10; }
};

TEST_F(NetExtraSlots, BusyAndExtraAddressDescriptors) {
    std::vector<Client> cs;
    for (int i = 0; i < 5; ++i) cs.push_back(connectClient());
    EXPECT_EQ(fdOf(cs[4]), 4);
    // Descriptor 5 (fdnum - 5) is the last one open to everybody: accepted, but busy.
    cs.push_back(connectClient());
    ASSERT_EQ(fdOf(cs[5]), 5);
    EXPECT_EQ(ConnectTable[5].busy, 1);
    ASSERT_TRUE(cs[5].sendLine(Line("JFVf").s("t").s("p").s("dave").s("2.0")));
    auto l = readLine(cs[5]);
    ASSERT_TRUE(l);
    EXPECT_EQ(*l, "whV 9 busy \n");
    // Descriptors 6..9 take only the extra address.
    Client rejected;
    // The TCP connect succeeds even for a client that will be turned away, because the kernel
    // completes the handshake before the server accepts. The refusal shows only as a close
    // afterwards.
    ASSERT_TRUE(rejected.connect("127.0.0.1", port));
    ASSERT_TRUE(passUntil([&] {
        rejected.pump(1);
        return rejected.peerClosed();
    }));
    // The address is set while the server is running and applies to the next connection. The
    // refused client left 6 free, so the same loopback address now gets it, and without the busy
    // mark.
    std::snprintf(SetupConfig.extraipaddress, sizeof SetupConfig.extraipaddress, "127.0.0.1");
    auto extra = connectClient();
    EXPECT_EQ(fdOf(extra), 6);
    EXPECT_EQ(ConnectTable[6].busy, 0);
}

TEST(NetListen, PortInUseGivesThreeTriesThenFails) {
    // The static initialiser runs the load once per process, even if the test is repeated; the
    // comma expression only supplies a value to store.
    static bool loaded = (TRANSLATE_load(nullptr), true);
    (void)loaded;
    PlatformSocket holder = PLATFORM_tcpSocket();
    // Port 0 lets the system pick a free port, which is then read back and configured for the
    // server. The holder keeps listening, so the address stays taken even with reuseaddr set.
    ASSERT_TRUE(PLATFORM_bindListen(holder, 0, 5));
    SetupConfig.port = PLATFORM_localPort(holder);
    SetupConfig.reuseaddr = 1;
    ConnectListenRetryMs = 5;
    testing::internal::CaptureStdout();
    EXPECT_EQ(NET_openListenSocket(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    size_t tries = 0;
    // The port number is expected once in the output per try, so counting its occurrences counts
    // the tries.
    for (size_t p = out.find(std::to_string(SetupConfig.port)); p != std::string::npos;
         p = out.find(std::to_string(SetupConfig.port), p + 1))
        ++tries;
    EXPECT_EQ(tries, 3u);
    EXPECT_NE(out.find("Address already in use"), std::string::npos);
    PLATFORM_closeSocket(holder);
}

TEST(NetTable, DispatchTableHoldsTheNinetySevenNames) {
    EXPECT_EQ(kwelproto_recvMessageCount(), 97);
    EXPECT_TRUE(kwelproto_isKnownMessage("Gp"));
    EXPECT_FALSE(kwelproto_isKnownMessage("gp"));
    // Three results must be told apart: a string with one type letter per field, an empty string
    // for "as", and a null pointer for a name that is not in the table.
    EXPECT_STREQ(kwelproto_recvFields("aSEl"), "isiiiiiiiiiii");
    EXPECT_STREQ(kwelproto_recvFields("as"), "");
    EXPECT_EQ(kwelproto_recvFields("nope"), nullptr);
}

}  // namespace
