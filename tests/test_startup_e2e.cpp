// Start-up of the real server against what an installation can hold: locks left by a killed run, an
// open-file limit below the connection table, a catalogue override asking for huge widths, and damaged
// settings, each of which must say what is wrong.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Client;
using dravo_client::Line;
using testenv::SampleInstall;
using testenv::ServerProcess;

using e2e::count;
using e2e::Engine;
using e2e::exec;
using e2e::kReady;
using e2e::nextNamed;
const char* const kStepFailed = "start-up step \"";

// ---- locks left by a killed run ----------------------------------------------------------------------

class KilledRunLocks : public ::testing::TestWithParam<Engine> {
  protected:
    std::unique_ptr<SampleInstall> inst;
    std::unique_ptr<e2e::SampleDatabase> db;

    void SetUp() override {
        if (GetParam() == Engine::Mysql && !e2e::haveMysql()) GTEST_SKIP() << e2e::kNoMysql;
        inst = std::make_unique<SampleInstall>();
        db = std::make_unique<e2e::SampleDatabase>();
        if (GetParam() == Engine::Mysql) db->useMysql(*inst, "locks");
        ASSERT_EQ(e2e::addAccounts(inst->dir(), {"alice", "bob", "carol"}), "");
        if (GetParam() == Engine::Sqlite) {
            ASSERT_NO_FATAL_FAILURE(db->openSqlite(*inst));
        }
    }
    void TearDown() override {
        db.reset();
        inst.reset();
    }
    // Logs the account in and enters the world with its character `regNo` (made when `create`).
    Client enter(const std::string& account, bool create, int& regNo) {
        Client c = e2e::loggedIn(inst->port(), account);
        if (create) {
            auto f = e2e::createChar(c, e2e::create("p_" + account));
            EXPECT_FALSE(f.empty()) << account;
            EXPECT_EQ(f.size(), 4u);
            regNo = f.size() == 4 ? dravo_client::decodeInt(f[2]) : -1;
        }
        c.sendLine(e2e::enterLine(regNo));
        EXPECT_EQ(nextNamed(c, "hPUd").value_or("(none)"), "hPUd successful  \n") << account;
        return c;
    }
};

TEST_P(KilledRunLocks, PlayersOnlineAtAKillLogInAfterTheRestart) {
    // carol is held by another server: her lock and its address row must survive our restart.
    exec("INSERT INTO tbl_lock (CdKey,ServerName,RegistNumber,LoginTime) VALUES ('carol','elsewhere',1,0)");
    exec("INSERT INTO tbl_lock2 (CdKey, IP) VALUES ('carol', '10.1.2.3')");
    int regAlice = 0, regBob = 0;
    {
        ServerProcess first(inst->dir());
        ASSERT_TRUE(first.waitFor(kReady, 60)) << first.output();
        Client a = enter("alice", true, regAlice);
        Client b = enter("bob", true, regBob);
        EXPECT_EQ(count("SELECT count(1) FROM tbl_lock WHERE ServerName='sample'"), 2);
        first.signal(SIGKILL);
        EXPECT_EQ(first.wait(30), 128 + SIGKILL);
    }
    EXPECT_EQ(count("SELECT count(1) FROM tbl_lock WHERE ServerName='sample'"), 2);  // left behind

    ServerProcess second(inst->dir());
    ASSERT_TRUE(second.waitFor(kReady, 60)) << second.output();
    EXPECT_NE(second.output().find("removed 2 account lock(s) left by an earlier run of \"sample\""),
              std::string::npos)
        << second.output();
    {
        Client a = enter("alice", false, regAlice);
        Client b = enter("bob", false, regBob);
    }
    EXPECT_EQ(count("SELECT count(1) FROM tbl_lock WHERE CdKey='carol' AND ServerName='elsewhere'"), 1);
    EXPECT_EQ(count("SELECT count(1) FROM tbl_lock2 WHERE CdKey='carol' AND IP='10.1.2.3'"), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, KilledRunLocks, ::testing::Values(Engine::Sqlite, Engine::Mysql),
                         e2e::EngineName());

// ---- the open-file limit -----------------------------------------------------------------------------

const char* const kLimitWarning = "open-file limit ";
const char* const kAcceptFlood = "Too many open files";

// Connects up to `n` sockets one after another, each given a moment to get through the server's short
// listen queue; stops early once five in a row find the queue full.
std::vector<int> openSockets(int port, int n) {
    std::vector<int> fds;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    int stuck = 0;
    for (int i = 0; i < n && stuck < 5; ++i) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        if (s < 0) break;
        fcntl(s, F_SETFL, O_NONBLOCK);
        connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        pollfd p{s, POLLOUT, 0};
        stuck = poll(&p, 1, 300) == 1 ? 0 : stuck + 1;
        fds.push_back(s);
        // Let the server take it from the queue before the next one comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    return fds;
}

// The soft limit on open files of a running process, from /proc.
long softLimitOf(int pid) {
    std::string limits = testenv::readFile("/proc/" + std::to_string(pid) + "/limits");
    size_t at = limits.find("Max open files");
    if (at == std::string::npos) return -1;
    return std::strtol(limits.c_str() + at + std::strlen("Max open files"), nullptr, 10);
}

TEST(OpenFileLimit, HardLimitBelowTheTableWarnsOnceAndAcceptErrorsDoNotFlood) {
    SampleInstall inst;
    inst.setKey("setup.cf", "fdnum", "2000");
    ServerProcess server(inst.dir(), {}, {}, 256);
    ASSERT_TRUE(server.waitFor(kReady, 60)) << server.output();
    EXPECT_EQ(testenv::countOf(server.output(), kLimitWarning), 1) << server.output();
    EXPECT_NE(server.output().find("open-file limit 256 (hard 256) is below the 2064 descriptors fdnum 2000"),
              std::string::npos)
        << server.output();
    std::vector<int> fds = openSockets(inst.port(), 300);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string out = server.output();
    const int errors = testenv::countOf(out, kAcceptFlood);
    EXPECT_GE(errors, 1) << "the limit was never reached";
    EXPECT_LE(errors, static_cast<int>(seconds) + 2) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
    EXPECT_EQ(testenv::countOf(out, kLimitWarning), 1);
    for (int s : fds) close(s);
    server.signal(SIGINT);
    EXPECT_EQ(server.wait(60), 0);
}

TEST(OpenFileLimit, SoftLimitIsRaisedForTheTable) {
    SampleInstall inst;
    inst.setKey("setup.cf", "fdnum", "2000");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 2064 + 400)
        GTEST_SKIP() << "hard open-file limit " << saved.rlim_max << " is too low for this test";
    // The child inherits a soft limit of 256 under the unchanged hard limit.
    rlimit low = saved;
    low.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::unique_ptr<ServerProcess> server = std::make_unique<ServerProcess>(inst.dir());
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(server->waitFor(kReady, 60)) << server->output();
    EXPECT_EQ(softLimitOf(server->pid()), 2064);
    EXPECT_EQ(testenv::countOf(server->output(), kLimitWarning), 0) << server->output();
    std::vector<int> fds = openSockets(inst.port(), 400);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // A client past the old limit is still answered.
    Client late;
    ASSERT_TRUE(late.connect("127.0.0.1", static_cast<uint16_t>(inst.port())));
    EXPECT_EQ(e2e::login(late, "nobody", "x").value_or("(none)"), "whV 3 faild \n");
    EXPECT_EQ(testenv::countOf(server->output(), kAcceptFlood), 0);
    for (int s : fds) close(s);
    server->signal(SIGINT);
    EXPECT_EQ(server->wait(60), 0);
}

// ---- the catalogue override --------------------------------------------------------------------------

TEST(CatalogueOverride, HugeWidthsAreRefusedAtStartUp) {
    testenv::TempDir dir;
    // Right conversions, widths far past any message buffer (the width alone made each format take seconds).
    testenv::writeFile(dir.file("msg.yml"),
                       "9: \"bad line in %s at %999999999d\\n\"\n"
                       "228: \"%.999999999s %s\"\n"
                       "15: \"reading %40s\\n\"\n");
    auto r = testenv::runServer(dir.path(), {"-h"});
    EXPECT_EQ(r.exitCode, 1);
    for (const char* id : {"9", "228"})
        EXPECT_NE(r.out.find(std::string("message ") + id +
                             " refused: a field width or precision is wider than the message buffer"),
                  std::string::npos)
            << id << "\n"
            << r.out;
    EXPECT_EQ(r.out.find("message 15 refused"), std::string::npos) << r.out;
}

// ---- damaged settings --------------------------------------------------------------------------------

// Each ends start-up with exit code 1, naming the setting or the step.
TEST(StartupFailureReason, DamagedSettingsSayWhatFailed) {
    struct Case {
        const char* name;
        std::string setupCf;  // empty: keep the sample's, with `key`=`value`
        const char* key;
        const char* value;
        std::vector<std::string> expected;  // in order
    };
    static const char kBinary[] =
        "\x7f"
        "ELF\x02\x01\x01\x00\x00\x00\xff\xfe\x00\x12=\x80\x3d\x00\n\x01\x02";
    const std::string binary(kBinary, sizeof kBinary - 1);  // the NUL bytes inside count, the last does not
    const Case cases[] = {
        {"empty",
         "\n",
         nullptr,
         nullptr,
         {"setup.cf holds no setting this server knows", "usememoryunit (0) and usememoryunitnum (0)",
          "start-up step \"memory units\" failed"}},
        {"garbled",
         "}}}{{ not a setting\n===\n\xa1\xa1=\n",
         nullptr,
         nullptr,
         {"setup.cf holds no setting this server knows", "start-up step \"memory units\" failed"}},
        {"binary",
         binary,
         nullptr,
         nullptr,
         {"setup.cf holds no setting this server knows", "start-up step \"memory units\" failed"}},
        {"fdnum 0",
         "",
         "fdnum",
         "0",
         {"fdnum must be at least 1", "start-up step \"connection table\" failed"}},
        {"fdnum -5",
         "",
         "fdnum",
         "-5",
         {"fdnum=-5 is outside 0 to 65535; 65531 is used", "start-up step \""}},
        {"fdnum 99999999",
         "",
         "fdnum",
         "99999999",
         {"fdnum=99999999 is outside 0 to 65535; 57599 is used", "start-up step \""}},
    };
    for (const Case& c : cases) {
        SampleInstall inst;
        if (!c.setupCf.empty()) testenv::writeFile(inst.file("setup.cf"), c.setupCf);
        if (c.key) inst.setKey("setup.cf", c.key, c.value);
        auto r = testenv::runServer(inst.dir(), {}, 120);
        EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.out;
        size_t pos = 0;
        for (const std::string& text : c.expected) {
            size_t at = r.out.find(text, pos);
            EXPECT_NE(at, std::string::npos) << c.name << ": missing " << text << "\n" << r.out;
            if (at != std::string::npos) pos = at + text.size();
        }
        EXPECT_EQ(testenv::countOf(r.out, kStepFailed), 1) << c.name << "\n" << r.out;
    }
}

}  // namespace
