// Accounts and entering the world end to end: accounts made with the account tool, the real server
// on a copy of the sample installation, the project's test client logging in, listing, creating,
// deleting, entering the world and leaving it, on SQLite and (when the test MariaDB is there) MySQL.
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/translate.h"
#include "dravo_client.h"
#include "net/connect.h"
#include "orm/sql_conn.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Client;
using dravo_client::Line;
using e2e::count;
using e2e::create;
using e2e::createChar;
using e2e::Engine;
using e2e::exec;
using e2e::fieldsOf;
using e2e::kReady;
using e2e::kToken;
using e2e::kWaitMs;
using e2e::nextNamed;
using e2e::text;
using testenv::SampleInstall;
using testenv::ServerProcess;

class LoginE2E : public ::testing::TestWithParam<Engine> {
  protected:
    std::unique_ptr<SampleInstall> inst;
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<e2e::SampleDatabase> db;  // SQLite: the test's pool opens the server's data.db3

    void SetUp() override {
        if (GetParam() == Engine::Mysql && !e2e::haveMysql()) GTEST_SKIP() << e2e::kNoMysql;
        ASSERT_TRUE(e2e::accountToolBuilt()) << e2e::kNoAccountTool;
        inst = std::make_unique<SampleInstall>();
        db = std::make_unique<e2e::SampleDatabase>();
        if (GetParam() == Engine::Mysql) db->useMysql(*inst, "login");
        ASSERT_EQ(e2e::addAccounts(inst->dir(), {"alice", "bob", "dave", "eve"}), "");
        if (GetParam() == Engine::Sqlite) {
            ASSERT_NO_FATAL_FAILURE(db->openSqlite(*inst));
        }
        // An existing plain value, a blocked account and a disabled one.
        exec(
            "INSERT INTO tbl_user "
            "(CdKey,SequenceNumber,AccountID,AccountPassWord,EnableFlg,UseFlg,BadMsg,DownFlg,"
            "ExpFlg) VALUES ('carol',0,'carol','plainpw',1,1,0,0,0)");
        exec("UPDATE tbl_user SET BadMsg=3 WHERE CdKey='dave'");
        ASSERT_EQ(testenv::runAccountTool(inst->dir(), {"disable", "eve"}).first, 0);
        server = std::make_unique<ServerProcess>(inst->dir());
        ASSERT_TRUE(server->waitFor(kReady, 60)) << server->output();
    }

    void TearDown() override {
        server.reset();
        db.reset();
        inst.reset();
    }

    Client connect() { return e2e::connect(inst->port()); }
    // JFVf <token> <pw> <account> <version>, and the whV answer.
    std::string login(Client& c, const std::string& account, const std::string& pw) {
        return e2e::login(c, account, pw).value_or("(none)");
    }
    // A connection logged in with its account.
    Client loggedIn(const std::string& account) { return e2e::loggedIn(inst->port(), account); }
};

TEST_P(LoginE2E, ClientLoginAnswers) {
    {
        Client c = connect();
        c.sendRaw("JFVf " + kToken + " pw-alice alice 1.0 \n");
        EXPECT_EQ(nextNamed(c, "whV").value_or(""), "whV 0  \n");
        // One login per connection: a second one gets no answer.
        c.sendRaw("JFVf " + kToken + " pw-alice alice 1.0 \n");
        EXPECT_FALSE(nextNamed(c, "whV", 1000));
    }
    {
        Client c = connect();
        EXPECT_EQ(login(c, "alice", "wrong"), "whV 3 faild \n");
        c.sendLine(Line("Gp"));
        EXPECT_EQ(nextNamed(c, "Daj").value_or(""), "Daj 2 authorization\\Srequired\\n \n");
    }
    {
        Client c = connect();
        EXPECT_EQ(login(c, "nobody", "x"), "whV 3 faild \n");
    }
    {
        Client c = connect();
        EXPECT_EQ(login(c, "eve", "pw-eve"), "whV 3 faild \n");
    }
    {
        Client c = connect();
        EXPECT_EQ(login(c, "dave", "pw-dave"), "whV 0 block \n");
    }
    // A plain stored value logs in once and is replaced by its hash.
    {
        Client c = connect();
        EXPECT_EQ(login(c, "carol", "plainpw"), "whV 0  \n");
    }
    EXPECT_EQ(text("SELECT AccountPassWord FROM tbl_user WHERE CdKey='carol'").rfind("$argon2id$", 0), 0u);
    {
        Client c = connect();
        EXPECT_EQ(login(c, "carol", "plainpw"), "whV 0  \n");
    }
    // The password is never written to the console or the logs.
    EXPECT_EQ(server->output().find("pw-alice"), std::string::npos);
    EXPECT_EQ(server->output().find("plainpw"), std::string::npos);
}

// A stored hash of the earlier cost (64 MiB) logs in and is rewritten at the current cost.
TEST_P(LoginE2E, HashOfAnEarlierCostIsRewrittenAtLogin) {
    char old[crypto_pwhash_STRBYTES];
    ASSERT_EQ(crypto_pwhash_str(old, "pw-frank", 8, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                crypto_pwhash_MEMLIMIT_INTERACTIVE),
              0);
    exec(std::string("INSERT INTO tbl_user "
                     "(CdKey,SequenceNumber,AccountID,AccountPassWord,EnableFlg,UseFlg,BadMsg,DownFlg,"
                     "ExpFlg) VALUES ('frank',0,'frank','") +
         old + "',1,1,0,0,0)");
    const std::string query = "SELECT AccountPassWord FROM tbl_user WHERE CdKey='frank'";
    {
        Client c = connect();
        EXPECT_EQ(login(c, "frank", "pw-franc"), "whV 3 faild \n");
    }
    EXPECT_EQ(text(query), old);
    {
        Client c = connect();
        EXPECT_EQ(login(c, "frank", "pw-frank"), "whV 0  \n");
    }
    const std::string now = text(query);
    EXPECT_EQ(now.rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u) << now;
    {
        Client c = connect();
        EXPECT_EQ(login(c, "frank", "pw-frank"), "whV 0  \n");
    }
    EXPECT_EQ(text(query), now);
}

TEST_P(LoginE2E, AddressLimitRefusesTheNextLogin) {
    for (int i = 0; i < 5; ++i)
        exec("INSERT INTO tbl_lock2 (CdKey, IP) VALUES ('other" + std::to_string(i) + "', '127.0.0.1')");
    {
        Client c = connect();
        EXPECT_EQ(login(c, "alice", "pw-alice"), "whV 3 faild \n");
    }
    exec("DELETE FROM tbl_lock2 WHERE CdKey='other0'");
    Client c = connect();
    EXPECT_EQ(login(c, "alice", "pw-alice"), "whV 0  \n");
}

TEST_P(LoginE2E, ListCreateDeleteEnterAndLeave) {
    Client c = loggedIn("alice");
    c.sendLine(Line("Gp"));
    EXPECT_EQ(nextNamed(c, "Daj").value_or(""), "Daj 0  \n");

    struct Refusal {
        Line line;
        std::string text;
    };
    const std::vector<Refusal> refusals = {
        {create(""), "0 length name\n"},
        {create(std::string(32, 'n')), "Too long charname\n"},
        {create("bad|name"), "inside delimiter\n"},
        {create("hero", 0, 100002, {16, 14, 0, 0, 0}), "option data is invalid\n"},
        {create("hero", 0, 100002, {15, 14, 0, 0, 0}), "option data is invalid\n"},
        {create("hero", 0, 100002, {15, 15, 0, 0, 0}, {5, 0, 5, 0}), "option data is invalid\n"},
        {create("hero", 0, 100002, {15, 15, 0, 0, 0}, {4, 3, 3, 0}), "option data is invalid\n"},
        {create("hero", 0, 100427), ""},
    };
    for (const auto& r : refusals) {
        auto f = createChar(c, r.line);
        ASSERT_EQ(f.size(), 4u) << r.line.str();
        EXPECT_EQ(f[1], "failed") << r.line.str();
        EXPECT_EQ(f[2], "-1");
        EXPECT_EQ(f[3], r.text) << r.line.str();
    }
    auto made = createChar(c, create(std::string(31, 'h')));
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[1], "successful");
    made = createChar(c, create("hero", 1, 100002, {15, 15, 0, 0, 0}, {10, 0, 0, 0}));
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[1], "successful");
    const int regNo = dravo_client::decodeInt(made[2]);
    EXPECT_EQ(regNo, 2);
    // The new character holds the crystal of its elements in slot 7.
    EXPECT_EQ(count("SELECT count(1) FROM tbl_item WHERE CdKey='alice' and RegistNumber=2"), 1);

    // A name taken by another account is refused.
    {
        Client b = loggedIn("bob");
        auto f = createChar(b, create("hero"));
        ASSERT_EQ(f.size(), 4u);
        EXPECT_EQ(f[1], "failed");
        EXPECT_EQ(f[3], "DuplicateCharName");
    }

    c.sendLine(Line("Gp"));
    const auto list = nextNamed(c, "Daj");
    ASSERT_TRUE(list);
    const auto lf = fieldsOf(*list);
    ASSERT_EQ(lf.size(), 3u);
    EXPECT_EQ(lf[1], "0");
    // name|place\zface\zlevel\zfive values\zfour elements\zlogins\zname\znumber\zjob\zrenewal\zimage\ztitle|
    // A new character has job 1, whose name comes from the sample's job table.
    const std::string h31(31, 'h');
    const std::string job1 = testenv::gbk("见习生");
    EXPECT_EQ(lf[2], h31 + "|0\\z0\\z1\\z1500\\z1500\\z0\\z0\\z0\\z0\\z0\\z0\\z0\\z0\\z" + h31 + "\\z1\\z" +
                         job1 + "\\z0\\z100002\\z-1|hero|" +
                         "1\\z0\\z1\\z1500\\z1500\\z0\\z0\\z0\\z0\\z0\\z0\\z0\\z0\\zhero\\z2\\z" + job1 +
                         "\\z0\\z100002\\z-1|");
    // A job without a row in the job table shows "?".
    exec("UPDATE tbl_character SET MainJob=77 WHERE CdKey='alice' AND RegistNumber=2");
    c.sendLine(Line("Gp"));
    const auto unknown = nextNamed(c, "Daj");
    ASSERT_TRUE(unknown);
    EXPECT_NE(fieldsOf(*unknown)[2].find("hero\\z2\\z?\\z0"), std::string::npos) << *unknown;
    exec("UPDATE tbl_character SET MainJob=1 WHERE CdKey='alice' AND RegistNumber=2");

    // Enter the world.
    c.sendLine(Line("emRV").i(regNo).i(0).i(0));
    EXPECT_EQ(nextNamed(c, "hPUd").value_or(""), "hPUd successful  \n");
    const auto pudo = nextNamed(c, "PudO");
    ASSERT_TRUE(pudo);
    EXPECT_GE(dravo_client::decodeInt(fieldsOf(*pudo)[1]), 0);
    EXPECT_EQ(count("SELECT count(1) FROM tbl_lock WHERE CdKey='alice' and RegistNumber=2"), 1);
    EXPECT_EQ(count("SELECT count(1) FROM tbl_lock2 WHERE CdKey='alice' and IP='127.0.0.1'"), 1);
    // Held in the world: a list and a second login are refused.
    c.sendLine(Line("Gp"));
    EXPECT_EQ(nextNamed(c, "Daj").value_or(""), "Daj 1 Already\\SLogged\\Sin\\n \n");
    {
        Client again = loggedIn("alice");
        again.sendLine(Line("emRV").i(1).i(0).i(0));
        EXPECT_EQ(nextNamed(again, "hPUd").value_or(""), "hPUd failed locked \n");
    }

    // Leave it: saved, answered, unlocked.
    c.sendLine(Line("WA"));
    EXPECT_EQ(nextNamed(c, "HMNy").value_or(""), "HMNy successful  \n");
    EXPECT_EQ(count("SELECT count(1) FROM tbl_lock WHERE CdKey='alice'"), 0);
    EXPECT_EQ(count("SELECT count(1) FROM tbl_lock2 WHERE CdKey='alice'"), 0);
    EXPECT_EQ(count("SELECT LoginCount FROM tbl_character WHERE CdKey='alice' and RegistNumber=2"), 1);
    c.sendLine(Line("WA"));
    EXPECT_EQ(nextNamed(c, "HMNy").value_or(""), "HMNy failed Not\\SLogged\\Sin\\n \n");

    // Delete into the backup tables.
    c.sendLine(Line("Godf").i(regNo));
    EXPECT_EQ(nextNamed(c, "oy").value_or(""), "oy successful  \n");
    EXPECT_EQ(count("SELECT count(1) FROM tbl_character WHERE CdKey='alice' and RegistNumber=2"), 0);
    EXPECT_EQ(count("SELECT count(1) FROM tbl_character_bak WHERE CdKey='alice' and RegistNumber=2"), 1);
    EXPECT_EQ(count("SELECT count(1) FROM tbl_item_bak WHERE CdKey='alice' and RegistNumber=2"), 1);
    c.sendLine(Line("Godf").i(regNo));
    EXPECT_EQ(nextNamed(c, "oy").value_or(""), "oy failed delete\\Sfailed\\SguildIDNotGet \n");
}

TEST_P(LoginE2E, TwoClientsCannotTakeOneName) {
    for (int round = 0; round < 3; ++round) {
        Client a = loggedIn("alice");
        Client b = loggedIn("bob");
        const std::string name = "twin" + std::to_string(round);
        const Line line = create(name, round % 2);
        a.sendLine(line);
        b.sendLine(line);
        auto ra = nextNamed(a, "DZ");
        auto rb = nextNamed(b, "DZ");
        ASSERT_TRUE(ra && rb);
        const int ok = (fieldsOf(*ra)[1] == "successful") + (fieldsOf(*rb)[1] == "successful");
        EXPECT_EQ(ok, 1) << *ra << *rb;
        EXPECT_EQ(count("SELECT count(1) FROM tbl_character WHERE Name='" + name + "'"), 1);
    }
}

TEST_P(LoginE2E, AccountLockedByAnotherServer) {
    exec("INSERT INTO tbl_lock (CdKey,ServerName,RegistNumber,LoginTime) VALUES ('bob','elsewhere',1,0)");
    Client c = loggedIn("bob");
    c.sendLine(Line("Gp"));
    EXPECT_EQ(nextNamed(c, "Daj").value_or(""), "Daj 1 locked \n");
    c.sendLine(Line("emRV").i(1).i(0).i(0));
    EXPECT_EQ(nextNamed(c, "hPUd").value_or(""), "hPUd failed locked \n");
    // The tool removes the stale lock; the list works again.
    ASSERT_EQ(testenv::runAccountTool(inst->dir(), {"unlock", "bob"}).first, 0);
    c.sendLine(Line("Gp"));
    EXPECT_EQ(nextNamed(c, "Daj").value_or(""), "Daj 0  \n");
}

TEST_P(LoginE2E, ShutdownSavesPlayersOnlineAndUnlocks) {
    std::vector<Client> players;
    for (const char* name : {"alice", "bob"}) {
        Client c = loggedIn(name);
        auto f = createChar(c, create(std::string("p_") + name));
        ASSERT_EQ(f.size(), 4u);
        ASSERT_EQ(f[1], "successful");
        c.sendLine(Line("emRV").i(dravo_client::decodeInt(f[2])).i(0).i(0));
        ASSERT_EQ(nextNamed(c, "hPUd").value_or(""), "hPUd successful  \n");
        players.push_back(std::move(c));
    }
    EXPECT_EQ(count("SELECT count(1) FROM tbl_lock"), 2);
    server->signal(SIGINT);
    EXPECT_EQ(server->wait(120), 0) << server->output();
    EXPECT_EQ(count("SELECT count(1) FROM tbl_lock"), 0);
    EXPECT_EQ(count("SELECT count(1) FROM tbl_lock2"), 0);
    // Both were saved with their login counted.
    EXPECT_EQ(count("SELECT count(1) FROM tbl_character WHERE LoginCount=1"), 2);
}

TEST(AccountTool, RefusesBadInputAndListsWithoutPasswords) {
    ASSERT_TRUE(e2e::accountToolBuilt()) << e2e::kNoAccountTool;
    SampleInstall inst;
    EXPECT_EQ(testenv::runAccountTool(inst.dir(), {"add", "ann"}, "sesame\n").first, 0);
    EXPECT_EQ(testenv::runAccountTool(inst.dir(), {"add", "ann"}, "sesame\n").first, 3);
    EXPECT_NE(testenv::runAccountTool(inst.dir(), {"add", "bad name"}, "x\n").first, 0);
    EXPECT_NE(testenv::runAccountTool(inst.dir(), {"add", "long"}, "0123456789abcdef\n").first, 0);
    EXPECT_NE(testenv::runAccountTool(inst.dir(), {"add", "nopw"}, "").first, 0);
    EXPECT_EQ(testenv::runAccountTool(inst.dir(), {"disable", "ghost"}).first, 3);
    auto [code, out] = testenv::runAccountTool(inst.dir(), {"list"});
    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find("ann"), std::string::npos);
    EXPECT_EQ(out.find("argon2"), std::string::npos);
    EXPECT_EQ(out.find("sesame"), std::string::npos);
    EXPECT_NE(out.find("1 account(s)"), std::string::npos);
}

// One authentication node and character deletion switched off, on a server of its own.
TEST(LoginLimitsE2E, FullAuthQueueAndDeletionSwitchedOff) {
    ASSERT_TRUE(e2e::accountToolBuilt()) << e2e::kNoAccountTool;
    SampleInstall inst;
    inst.setKey("setup.cf", "authquenum", "1");
    inst.setKey("dravo.cf", "chardeleteflg", "0");
    ASSERT_EQ(testenv::runAccountTool(inst.dir(), {"add", "solo"}, "pw-solo\n").first, 0);
    ServerProcess server(inst.dir());
    ASSERT_TRUE(server.waitFor(kReady, 60)) << server.output();
    // Deletion is refused with the notice whatever the connection's state.
    {
        Client c;
        ASSERT_TRUE(c.connect("127.0.0.1", static_cast<uint16_t>(inst.port())));
        c.sendLine(Line("Godf").i(1));
        const auto oy = nextNamed(c, "oy");
        ASSERT_TRUE(oy);
        EXPECT_EQ(fieldsOf(*oy)[1], "failed");
        // The notice is the catalogue's own text (the sample installs no catalogue override).
        TRANSLATE_load("/nonexistent/msg.yml");
        ASSERT_GE(fieldsOf(*oy).size(), 3u) << *oy;
        EXPECT_STRNE(TRANSLATE_getText(1336), "");
        EXPECT_EQ(fieldsOf(*oy)[2], TRANSLATE_getText(1336));
    }
    // While the one node hashes a password, the logins behind it are refused at once.
    std::vector<Client> clients(4);
    for (auto& c : clients) ASSERT_TRUE(c.connect("127.0.0.1", static_cast<uint16_t>(inst.port())));
    std::string burst = "JFVf " + kToken + " pw-solo solo 1.0 \n";
    for (auto& c : clients) c.sendRaw(burst);
    int accepted = 0, refused = 0;
    for (auto& c : clients) {
        auto line = c.readLine(kWaitMs);
        ASSERT_TRUE(line);
        if (*line == "whV 0  \n") ++accepted;
        if (*line == "hPUd failed authorization\\Srequired\\n \n") ++refused;
    }
    EXPECT_GE(accepted, 1);
    EXPECT_GE(refused, 1);
    EXPECT_EQ(accepted + refused, 4);
}

// The value of `key` in the sample installation's setup.cf, -1 when it is not there.
int sampleSetting(const SampleInstall& inst, const std::string& key) {
    const std::string text = testenv::readFile(inst.file("setup.cf"));
    const size_t at = text.find("\n" + key + "=");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size() + 2);
}

// As many clients as the sample's fdnum lets in log in at once: every one is queued and accepted,
// none refused because the authentication queue is full.
TEST(LoginLimitsE2E, StormOfTheSampleFdnumIsQueued) {
    const std::string tool = std::string(DRAVO_BUILD_DIR) + "/tools/account/dravo-account";
    ASSERT_TRUE(testenv::fileExists(tool)) << "build the account tool first: ninja dravo-account";
    SampleInstall inst;
    const int fdnum = sampleSetting(inst, "fdnum");
    ASSERT_GT(fdnum, 1);
    ASSERT_GT(sampleSetting(inst, "authquenum"), 0);
    ASSERT_EQ(testenv::runAccountTool(inst.dir(), {"add", "storm"}, "pw-storm\n").first, 0);
    ServerProcess server(inst.dir());
    ASSERT_TRUE(server.waitFor(kReady, 60)) << server.output();
    // Every entry an ordinary client can take: the highest ones are kept for the extra address, and
    // the one below them answers "busy".
    const int storm = fdnum - CONNECT_EXTRA_SLOTS - 1;
    std::vector<Client> clients(static_cast<size_t>(storm));
    for (auto& c : clients) ASSERT_TRUE(c.connect("127.0.0.1", static_cast<uint16_t>(inst.port())));
    const std::string line = "JFVf " + kToken + " pw-storm storm 1.0 \n";
    for (auto& c : clients) c.sendRaw(line);
    int accepted = 0, refused = 0, other = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (auto& c : clients) {
        std::optional<std::string> got;
        while (!got && std::chrono::steady_clock::now() < end) got = c.readLine(200);
        if (got && *got == "whV 0  \n")
            ++accepted;
        else if (got && got->rfind("hPUd failed", 0) == 0)
            ++refused;
        else
            ++other;
    }
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(accepted, storm);
    EXPECT_EQ(testenv::countOf(server.output(), "cannot add auth que"), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, LoginE2E, ::testing::Values(Engine::Sqlite, Engine::Mysql),
                         e2e::EngineName());

}  // namespace
