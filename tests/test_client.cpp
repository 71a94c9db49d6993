// The project's test client on its own: its text conversion between the terminal and GBK, and the
// timing report it sends while a character is in the world, against a listening socket of the test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <string>
#include <thread>

#include "dravo_client.h"

namespace {

using dravo_client::Client;
using dravo_client::TextConverter;
using Clock = std::chrono::steady_clock;

// The same two characters take six bytes in UTF-8 and four in GBK, so a conversion that merely
// passed the bytes through would fail the comparison.
const std::string kHeroUtf8 = "\xe5\x8b\x87\xe8\x80\x85";  // 勇者
const std::string kHeroGbk = "\xd3\xc2\xd5\xdf";

TEST(ClientText, ConvertsBetweenTheTerminalAndGbk) {
    struct Case {
        const char* terminal;
        std::string typed;
        std::string sent;
    };
    const Case cases[] = {
        {"UTF-8", "aSEl 0 " + kHeroUtf8 + " ", "aSEl 0 " + kHeroGbk + " "},
        {"utf-8", kHeroUtf8, kHeroGbk},
        {"GBK", kHeroGbk, kHeroGbk},  // a GBK terminal types what the server keeps
        {"UTF-8", "plain ascii 123", "plain ascii 123"},
    };
    // Each pair is checked in both directions, so what was typed must come back byte for byte
    // after the round trip.
    for (const Case& c : cases) {
        const TextConverter conv(c.terminal);
        EXPECT_EQ(conv.toServer(c.typed), c.sent) << c.terminal;
        EXPECT_EQ(conv.fromServer(c.sent), c.typed) << c.terminal;
    }
    // A byte that is no character of the source becomes '?' and the rest still arrives.
    const TextConverter utf8("UTF-8");
    // 0xff cannot start a UTF-8 sequence. It costs one '?', and decoding resumes at the very next
    // byte, so both characters after it survive.
    EXPECT_EQ(utf8.toServer("a\xff" + kHeroUtf8), "a?" + kHeroGbk);
    // 0x81 is a GBK lead byte with no trail byte behind it; the cut-off character at the end also
    // gives one '?'.
    EXPECT_EQ(utf8.fromServer(kHeroGbk + "\x81"), kHeroUtf8 + "?");
}

TEST(ClientText, ThePlainCLocaleCountsAsUtf8) {
    const char* old = std::setlocale(LC_CTYPE, nullptr);
    // The text is copied because a later setlocale call may overwrite the storage that the
    // returned pointer refers to.
    const std::string saved = old ? old : "C";
    std::setlocale(LC_CTYPE, "C");
    EXPECT_EQ(dravo_client::terminalCodeset(), "UTF-8");
    EXPECT_EQ(TextConverter().toServer(kHeroUtf8), kHeroGbk);
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_CTYPE, saved.c_str());
}

// A listening socket on a free port that accepts one client and counts the timing reports it sends.
class FakeServer {
  public:
    // Port 0 in the zeroed address lets the kernel choose a free port, which getsockname then
    // reads back. The socket already listens when the constructor returns, so a client can connect
    // before accept() is called, and one thread is enough for both ends.
    FakeServer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t len = sizeof a;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        EXPECT_EQ(::listen(listen_, 1), 0);
    }
    ~FakeServer() {
        if (peer_ >= 0) ::close(peer_);
        ::close(listen_);
    }
    uint16_t port() const { return port_; }
    // Blocks until a connection is waiting, so call it after the client has connected.
    void accept() { peer_ = ::accept(listen_, nullptr, nullptr); }
    void send(const std::string& line) {
        ASSERT_EQ(::write(peer_, line.data(), line.size()), ssize_t(line.size()));
    }
    // All bytes received so far.
    const std::string& received() {
        char buf[4096];
        pollfd p{peer_, POLLIN, 0};
        // A zero timeout takes only what has already arrived, so callers pump the client first. A
        // closed peer stays readable with read returning 0; without the break the loop would spin.
        while (::poll(&p, 1, 0) == 1) {
            const ssize_t n = ::read(peer_, buf, sizeof buf);
            if (n <= 0) break;
            got_.append(buf, static_cast<size_t>(n));
        }
        return got_;
    }
    // Counts over everything received since the connection was made, so the number is a running
    // total and not the reports since the last call.
    int reports() {
        const std::string& g = received();
        int n = 0;
        for (size_t p = g.find("DE \n"); p != std::string::npos; p = g.find("DE \n", p + 1)) ++n;
        return n;
    }

  private:
    int listen_ = -1, peer_ = -1;
    uint16_t port_ = 0;
    std::string got_;
};

// Keeps the client working for about the given time. Lines it receives are thrown away, as the
// tests look at its state and at the bytes the server got.
void pumpFor(Client& c, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        c.pump(20);
        while (c.readLine(0)) {
        }
    }
}

TEST(ClientTimingReport, SentOnItsPeriodWhileACharacterIsInTheWorld) {
    FakeServer s;
    Client c;
    c.setTimingReport(true, 1);
    ASSERT_TRUE(c.connect("127.0.0.1", s.port()));
    s.accept();
    s.send("whV 0  \n");
    // Longer than the one-second period, so a timer started by the connection rather than by
    // entering the world would show here.
    pumpFor(c, 1300);
    EXPECT_EQ(s.reports(), 0) << "no report before a character is in the world";
    EXPECT_FALSE(c.inWorld());

    s.send("hPUd successful  \n");
    pumpFor(c, 200);
    EXPECT_TRUE(c.inWorld());
    EXPECT_EQ(s.reports(), 1) << "the first report goes out when the character enters";
    // About 2600 ms after entering, reports have gone out at roughly 0, 1000 and 2000 ms, which
    // makes three; the fourth would be due at 3000.
    pumpFor(c, 2400);
    EXPECT_EQ(s.reports(), 3);

    s.send("HMNy successful  \n");
    // Runs to about 4100 ms after entering, past the time at which a fourth report would have been
    // due.
    pumpFor(c, 1500);
    EXPECT_FALSE(c.inWorld());
    EXPECT_EQ(s.reports(), 3) << "no report after the logout answer";
    EXPECT_EQ(c.reportsSent(), 3);
}

TEST(ClientTimingReport, AClientToldToKeepQuietSendsNone) {
    FakeServer s;
    Client c;
    c.setTimingReport(false);
    ASSERT_TRUE(c.connect("127.0.0.1", s.port()));
    s.accept();
    s.send("hPUd successful  \n");
    pumpFor(c, 500);
    EXPECT_TRUE(c.inWorld());
    EXPECT_EQ(s.reports(), 0);
    // With reporting off, -1 stands for no report being due, even in the world.
    EXPECT_EQ(c.msUntilReport(), -1);
}

}  // namespace
