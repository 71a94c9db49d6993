// The network layer end to end: the real server binary on a copy of the sample installation,
// spoken to over loopback with the project's test client. One server serves every check that
// leaves the others alone; the companion-link checks each need a server of their own.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_fake_companion.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Client;
using dravo_client::Line;
using testenv::SampleInstall;
using testenv::ServerProcess;

using e2e::kReady;
constexpr int kAllowErrors = 3;
constexpr int kReplyWaitMs = 5000;

// "Or <text> \n" for a text of n bytes that needs no escaping.
std::string orLine(const std::string& tag, size_t n) {
    std::string text = tag + std::string(n > tag.size() ? n - tag.size() : 0, 'x');
    return "Or " + text + " \n";
}

// True while the process runs (a crashed one is a zombie until the test reaps it).
bool running(int pid) {
    const std::string stat = testenv::readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
           stat[close + 2] != 'X';
}

// The reply to an Or line: the same text under the name LOh.
std::string lohOf(const std::string& orLine) {
    return "LOh" + orLine.substr(2);
}

class NetE2E : public ::testing::Test {
  protected:
    static inline std::unique_ptr<SampleInstall> inst;
    static inline std::unique_ptr<ServerProcess> server;
    static inline std::string dictionary;
    static inline bool ready = false;

    static void SetUpTestSuite() {
        inst = std::make_unique<SampleInstall>();
        inst->setKey("setup.cf", "allowerrornum", std::to_string(kAllowErrors));
        dictionary = dravo_client::readDictionaryFile(inst->file("dict_s2c.txt"));
        server = std::make_unique<ServerProcess>(inst->dir());
        ready = server->waitFor(kReady, 60);
    }

    static void TearDownTestSuite() {
        server.reset();  // killed: the orderly stop is covered by the server-process tests
        inst.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(ready) << server->output();
        ASSERT_FALSE(dictionary.empty());
    }

    void TearDown() override {
        EXPECT_TRUE(running(server->pid())) << "the server is gone\n" << server->output();
    }

    static Client connect(bool preamble = false, int recvBuffer = 0) {
        Client c;
        c.setDictionary(dictionary);
        c.recordRaw(true);
        if (recvBuffer) c.setReceiveBuffer(recvBuffer);
        EXPECT_TRUE(c.connect("127.0.0.1", static_cast<uint16_t>(inst->port()), preamble));
        return c;
    }

    // Sends an Or line and expects its reply as the next line.
    static void roundTrip(Client& c, const std::string& line) {
        ASSERT_TRUE(c.sendRaw(line));
        auto got = c.readLine(kReplyWaitMs);
        ASSERT_TRUE(got) << "no reply to " << line.substr(0, 40);
        EXPECT_EQ(*got, lohOf(line));
    }
};

TEST_F(NetE2E, OrIsAnsweredWithLOh) {
    auto c = connect();
    ASSERT_TRUE(c.sendRaw("Or hello \n"));
    auto line = c.readLine(kReplyWaitMs);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "LOh hello \n");
    // An escaped text comes back escaped the same way.
    ASSERT_TRUE(c.sendLine(Line("Or").s("two words, a \\ and a |")));
    line = c.readLine(kReplyWaitMs);
    ASSERT_TRUE(line);
    auto fields = dravo_client::splitFields(*line);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(dravo_client::unescape(fields[1]), "two words, a \\ and a |");
}

TEST_F(NetE2E, PreambleEnablesFramingAboveSixtyThreeBytes) {
    auto framed = connect(true);
    auto plain = connect(false);
    // Reply sizes: 63 (plain), 64 (the smallest frame), 8,193 (the reply to the longest line).
    struct Case {
        size_t replyBytes;
        bool frame;
    };
    for (const Case& k : {Case{63, false}, Case{64, true}, Case{8193, true}}) {
        SCOPED_TRACE(k.replyBytes);
        const std::string line = orLine("f", k.replyBytes - 6);
        ASSERT_EQ(lohOf(line).size(), k.replyBytes);
        const size_t before = framed.raw().size();
        roundTrip(framed, line);
        const std::string wire = framed.raw().substr(before);
        if (!k.frame) {
            EXPECT_EQ(wire, lohOf(line));
            continue;
        }
        ASSERT_GE(wire.size(), 6u);
        const auto* h = reinterpret_cast<const unsigned char*>(wire.data());
        EXPECT_EQ(h[0], 0xEF);
        EXPECT_EQ((size_t{h[1]} << 16) | (size_t{h[2]} << 8) | h[3],
                  wire.size());  // the header counts itself
        int chunks = 0;
        EXPECT_EQ(dravo_client::FrameDecoder::decodeFrame(wire, dictionary, &chunks), lohOf(line));
        EXPECT_EQ(chunks, 1);
        EXPECT_LT(wire.size(), k.replyBytes);  // the dictionary makes protocol text smaller
        // Without the preamble the same reply arrives as it is.
        const size_t plainBefore = plain.raw().size();
        roundTrip(plain, line);
        EXPECT_EQ(plain.raw().substr(plainBefore), lohOf(line));
    }
    EXPECT_EQ(framed.decoder().framesDecoded(), 2);
    EXPECT_EQ(plain.decoder().framesDecoded(), 0);
}

TEST_F(NetE2E, TwoLinesInOnePacketAreHandledInTwoPasses) {
    // Each reply alone is under 64 bytes and goes out plain; had both been handled in one pass,
    // one flush of both (over 63 bytes) would have arrived as a frame.
    auto c = connect(true);
    const std::string one = orLine("one", 40), two = orLine("two", 40);
    ASSERT_GT(lohOf(one).size() + lohOf(two).size(), 63u);
    ASSERT_TRUE(c.sendRaw(one + two));
    auto a = c.readLine(kReplyWaitMs);
    auto b = c.readLine(kReplyWaitMs);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, lohOf(one));
    EXPECT_EQ(*b, lohOf(two));
    EXPECT_EQ(c.decoder().framesDecoded(), 0);
    EXPECT_EQ(c.raw(), lohOf(one) + lohOf(two));
}

TEST_F(NetE2E, UnknownNamesCountAsErrorsAndClosePastTheLimit) {
    auto c = connect();
    // kAllowErrors strikes are tolerated (names compare case-sensitively: "gp" is not "Gp").
    ASSERT_TRUE(c.sendRaw("gp \nXyzzy 1 2 \nLOh echo \n"));
    roundTrip(c, "Or alive \n");
    ASSERT_TRUE(c.sendRaw("nosuchname \n"));
    EXPECT_TRUE(c.waitClosed(kReplyWaitMs));
    EXPECT_TRUE(server->waitFor("Too many Errors:127.0.0.1", 5)) << server->output();
}

TEST_F(NetE2E, NamesOfLaterHandlersAreKnownNames) {
    auto c = connect();
    // More lines than the error limit, each a known name whose handler comes with a later
    // subsystem (or ignores the message): none counts as an error.
    const std::vector<std::string> lines = {
        "uHb 1 2 \n", "rh 1 \n",   "SWITM 1 \n", "SWITMP 1 2 3 \n", "xD 1 2 3 4 5 abc \n",
        "JMh \n",     "ElVN 1 \n", "yp \n",      "IcE \n",          "ik 1 2 \n"};
    ASSERT_GT(lines.size(), static_cast<size_t>(kAllowErrors) + 1);
    for (const auto& l : lines) ASSERT_TRUE(c.sendRaw(l));
    ASSERT_TRUE(c.sendRaw("Or known \n"));
    std::optional<std::string> got;
    while ((got = c.readLine(kReplyWaitMs)) && got->rfind("LOh ", 0) != 0) {
    }
    ASSERT_TRUE(got) << server->output();
    EXPECT_EQ(*got, "LOh known \n");
    EXPECT_FALSE(c.peerClosed());
}

TEST_F(NetE2E, LineOfExactly8192BytesIsTakenOneByteMoreCloses) {
    auto ok = connect();
    const std::string exact = orLine("e", 8192 - 5);
    ASSERT_EQ(exact.size(), 8192u);
    roundTrip(ok, exact);
    roundTrip(ok, "Or after \n");

    auto bad = connect();
    const std::string over = orLine("o", 8193 - 5);
    ASSERT_EQ(over.size(), 8193u);
    ASSERT_TRUE(bad.sendRaw(over));
    EXPECT_TRUE(bad.waitClosed(kReplyWaitMs));
    EXPECT_FALSE(bad.readLine(0));
    EXPECT_TRUE(server->waitFor("appendRB:err buffer over size=8193", 5)) << server->output();
}

TEST_F(NetE2E, AClientThatNeverReadsDoesNotHoldUpAnother) {
    // The slow client logs in (queued output is kept for logged-in connections only) and keeps
    // a small receive window; it asks for 3 KB replies and reads none of them.
    auto slow = connect(false, 4096);
    auto other = connect();
    ASSERT_TRUE(slow.sendLine(Line("JFVf").s("token").s("pw").s("slowreader").s("2.0")));
    const int kRounds = 80;
    size_t slowBytes = 0;
    std::vector<std::string> slowLines;
    for (int i = 0; i < kRounds; ++i) {
        slowLines.push_back(orLine("s" + std::to_string(i) + "-", 3000));
        slowBytes += lohOf(slowLines.back()).size();
        ASSERT_TRUE(slow.sendRaw(slowLines.back()));
        // One exchange of the other client per slow line: it takes a pass or two, so the slow
        // client's unread lines never pile up past its read buffer.
        roundTrip(other, "Or other" + std::to_string(i) + " \n");
        if (HasFatalFailure()) return;
    }
    int unread = 0;
    ASSERT_EQ(ioctl(slow.socket(), FIONREAD, &unread), 0);
    EXPECT_LT(static_cast<size_t>(unread), slowBytes) << "the server never had to hold output back";
    // Reading now, the slow client gets every reply, complete and in order.
    for (int i = 0; i < kRounds; ++i) {
        auto l = slow.readLine(kReplyWaitMs);
        ASSERT_TRUE(l) << "reply " << i << " missing";
        if (l->rfind("LOh ", 0) != 0) {  // a login reply, if the account check answers
            --i;
            continue;
        }
        ASSERT_EQ(*l, lohOf(slowLines[static_cast<size_t>(i)])) << "reply " << i;
    }
}

TEST_F(NetE2E, GarbageAndNulBytesNeverCrashTheServer) {
    using namespace std::string_literals;
    const std::vector<std::string> nasty = {
        "\0\0\0\n"s,
        "Or \0hidden \n"s,
        "\x17\x17\x17\n",
        "Cpa \x17 1\x17 \x17\x17 \n",
        " \n",
        "\r\n",
        "\n\n\n",
        "\xef\xef\xef\xef\n",
        "Or " + std::string(3000, ' ') + "\n",
        [] {
            std::string s = "aSEl";
            for (int i = 0; i < 2000; ++i) s += " 1";
            return s + "\n";
        }(),
        "Or \\z\\\\\\ \n",
        "Or \\",
        "JFVf \n",
        "JFVf " + std::string(500, 'k') + " " + std::string(500, 'p') + " \n",
        "Rg \n",
        "zA 1 2 " + std::string(4000, 'r') + " 4 \n",
        "ZBQR \nZBQR \n",
    };
    // The server accepts one connection per pass from a backlog of 5: connecting faster than
    // that overflows the backlog and the kernel's SYN retry costs a second.
    const auto paced = [](bool preamble) {
        Client c = connect(preamble);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return c;
    };
    std::vector<Client> clients;
    for (const auto& n : nasty) {
        clients.push_back(paced(clients.size() % 2 == 1));
        ASSERT_TRUE(clients.back().sendRaw(n));
    }
    // Random bytes, line feeds now and then, some of it past the read buffer without one.
    std::mt19937 rng(20240604);
    for (int k = 0; k < 12; ++k) {
        clients.push_back(paced(k % 3 == 0));
        std::string bytes;
        const size_t n = 500 + rng() % (k < 10 ? 3000 : 12000);
        for (size_t i = 0; i < n; ++i)
            bytes += rng() % (k < 10 ? 24 : 100000) == 0 ? '\n' : static_cast<char>(rng());
        clients.back().sendRaw(bytes);  // may fail when the server already closed it
    }
    // Half lines at close: the connection goes away in the middle of a line.
    for (const std::string& half : {"Or half"s, "Cpa 1 2"s, "\0\0"s}) {
        Client h = paced(false);
        ASSERT_TRUE(h.sendRaw(half));
        h.close();
    }
    // Everything is handled (one line per connection per pass) before a healthy client asks.
    for (auto& c : clients) {
        // A line feed first ends whatever half line the garbage left.
        if (!c.sendRaw("\nOr done \n")) continue;
        while (auto l = c.readLine(kReplyWaitMs))
            if (*l == "LOh done \n") break;
    }
    auto healthy = connect(true);
    roundTrip(healthy, "Or still\\Sserving \n");
    roundTrip(healthy, orLine("big", 500));
    EXPECT_EQ(server->output().find("EXCEPTION"), std::string::npos) << server->output();
}

// Accepts the server's link and returns its first line ("" when none came in time).
std::string acceptLine(e2e::FakeCompanion& fake, int timeoutMs) {
    return fake.accept(timeoutMs) ? fake.line(timeoutMs) : std::string();
}

void useOutsideCompanion(SampleInstall& inst, int port) {
    inst.setKey("dravo.cf", "embeddedkeshsv", "0");
    inst.setKey("setup.cf", "keshserv", "127.0.0.1");
    inst.setKey("setup.cf", "keshservport", std::to_string(port));
    inst.setKey("setup.cf", "gameservname", "e2e-server");
    inst.setKey("setup.cf", "acpasswd", "link-secret");
    inst.setKey("setup.cf", "servernumber", "42");
}

TEST(NetE2ECompanion, LinksLogsInAndLogsInAgainAfterTheCompanionWentAway) {
    e2e::FakeCompanion fake;
    ASSERT_TRUE(fake.ok());
    SampleInstall inst;
    useOutsideCompanion(inst, fake.port());
    ServerProcess server(inst.dir());
    const std::string login = "ACServerLogin " + dravo_client::escape("e2e-server") + " " +
                              dravo_client::escape("link-secret") + " " + dravo_client::encodeInt(42) + " \n";
    EXPECT_EQ(acceptLine(fake, 30000), login) << server.output();
    ASSERT_TRUE(server.waitFor(kReady, 60)) << server.output();
    EXPECT_EQ(server.output().find("无法连接到名片服务器"), std::string::npos);
    // The companion server drops the link: the server re-connects and logs in once more.
    fake.drop();
    EXPECT_EQ(acceptLine(fake, 10000), login) << server.output();
    EXPECT_TRUE(server.waitFor("successed re-connecttion between port " + std::to_string(fake.port()), 5))
        << server.output();
    // The password never shows on the console.
    EXPECT_EQ(server.output().find("link-secret"), std::string::npos);
}

TEST(NetE2ECompanion, NoCompanionServerGivesMessage147AndStartUpSucceeds) {
    SampleInstall inst;
    const int port = testenv::freePort();  // nothing listens there
    useOutsideCompanion(inst, port);
    ServerProcess server(inst.dir());
    ASSERT_TRUE(server.waitFor(kReady, 60)) << server.output();
    const std::string out = server.output();
    const size_t msg147 = out.find("无法连接到名片服务器:(127.0.0.1:" + std::to_string(port) + ")");
    ASSERT_NE(msg147, std::string::npos) << out;
    EXPECT_LT(msg147, out.find(kReady));
    // Clients are served without the link.
    Client c;
    ASSERT_TRUE(c.connect("127.0.0.1", static_cast<uint16_t>(inst.port())));
    ASSERT_TRUE(c.sendRaw("Or nolink \n"));
    auto l = c.readLine(kReplyWaitMs);
    ASSERT_TRUE(l) << server.output();
    EXPECT_EQ(*l, "LOh nolink \n");
}

}  // namespace
