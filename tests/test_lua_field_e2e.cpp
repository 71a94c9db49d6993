// Field values on the real server, on SQLite and on MariaDB: a login script of the copy writes a
// server, a character and an account value for alice and reports what each login reads; bob reads
// only the server value, and after a Ctrl-C and a restart both read what was kept.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using e2e::Engine;
using e2e::Player;

// Reads the phase the test wrote; in phase 1 alice's first character writes her values, in phase 2
// her second character rewrites the account value; every login reports what it reads.
const char* const kProbe = R"LUA(
function FieldProbeLogin(i)
  local f = io.open("field_phase.txt", "rb")
  local phase = f and f:read("*l") or ""
  if f then f:close() end
  local name = Char.GetData(i, 4000)
  if phase == "1" and name == "alice_hero" then
    print("[field-probe] set " .. Field.Set(i, "@k", "5") .. " " .. Field.Set(i, "own", 42) .. " " ..
          Field.Set(i, "#acc", "first"))
  elseif phase == "2" and name == "alice_two" then
    print("[field-probe] set " .. Field.Set(i, "#acc", "second"))
  end
  print("[field-probe] " .. phase .. " " .. name .. " " .. tostring(Field.Get(i, "@k")) .. " " ..
        tostring(Field.Get(i, "own")) .. " " .. tostring(Field.Get(i, "#acc")))
  return 0
end
NL.RegLoginEvent(nil, "FieldProbeLogin")
)LUA";

class FieldE2E : public ::testing::TestWithParam<Engine> {
  protected:
    std::unique_ptr<testenv::SampleInstall> inst;
    std::unique_ptr<testenv::ServerProcess> server;
    std::unique_ptr<e2e::SampleDatabase> db;

    void SetUp() override {
        if (GetParam() == Engine::Mysql && !e2e::haveMysql()) GTEST_SKIP() << e2e::kNoMysql;
        ASSERT_TRUE(e2e::accountToolBuilt()) << e2e::kNoAccountTool;
        inst = std::make_unique<testenv::SampleInstall>();
        db = std::make_unique<e2e::SampleDatabase>();
        if (GetParam() == Engine::Mysql) db->useMysql(*inst, "field");
        ASSERT_EQ(e2e::addAccounts(inst->dir(), {"alice", "bob"}), "");
        if (GetParam() == Engine::Sqlite) {
            ASSERT_NO_FATAL_FAILURE(db->openSqlite(*inst));
        }
        const std::string script = inst->file("lua/init.lua");
        testenv::writeFile(script, testenv::readFile(script) + kProbe);
    }
    void TearDown() override {
        server.reset();
        db.reset();
        inst.reset();
    }
    void start(const std::string& phase) {
        testenv::writeFile(inst->file("field_phase.txt"), phase + "\n");
        server = std::make_unique<testenv::ServerProcess>(inst->dir());
        ASSERT_TRUE(server->waitFor(e2e::kReady, 60)) << server->output();
    }
    // Logs the account in again and enters with the character its first login made.
    void reenter(Player& p, const std::string& account) { e2e::reenter(p, inst->port(), account); }
    // Waits for the probe's report `line` (without its prefix).
    bool reported(const std::string& line) { return server->waitFor("[field-probe] " + line + "\n", 10); }
};

TEST_P(FieldE2E, ValuesKeepTheirScopesAcrossARestart) {
    ASSERT_NO_FATAL_FAILURE(start("1"));
    {
        Player alice, bob;
        ASSERT_NO_FATAL_FAILURE(e2e::enter(alice, inst->port(), "alice"));
        EXPECT_TRUE(reported("set 1 1 1")) << server->output();
        EXPECT_TRUE(reported("1 alice_hero 5 42 first")) << server->output();
        ASSERT_NO_FATAL_FAILURE(e2e::enter(bob, inst->port(), "bob"));
        EXPECT_TRUE(reported("1 bob_hero 5 nil nil")) << server->output();
    }
    server->signal(SIGINT);
    server->wait(90);

    ASSERT_NO_FATAL_FAILURE(start("2"));
    Player bob, alice;
    ASSERT_NO_FATAL_FAILURE(reenter(bob, "bob"));
    EXPECT_TRUE(reported("2 bob_hero 5 nil nil")) << server->output();
    // Alice's second character rewrites the account value; her first one then reads it too.
    ASSERT_TRUE(alice.c.connect("127.0.0.1", static_cast<uint16_t>(inst->port())));
    alice.c.sendLine(e2e::loginLine("alice", e2e::password("alice")));
    ASSERT_EQ(alice.next("whV").value_or(""), "whV 0  \n");
    alice.c.sendLine(e2e::create("alice_two", 1));
    const auto made = alice.next("DZ");
    ASSERT_TRUE(made);
    const auto f = e2e::fieldsOf(*made, e2e::TrailingEmpty::Drop);
    ASSERT_EQ(f[1], "successful") << *made;
    alice.c.sendLine(e2e::enterLine(dravo_client::decodeInt(f[2])));
    ASSERT_EQ(alice.next("hPUd").value_or(""), "hPUd successful  \n");
    EXPECT_TRUE(reported("set 1")) << server->output();
    EXPECT_TRUE(reported("2 alice_two 5 nil second")) << server->output();
    e2e::leave(alice.c);
    alice.c.close();
    Player again;
    ASSERT_NO_FATAL_FAILURE(reenter(again, "alice"));
    EXPECT_TRUE(reported("2 alice_hero 5 42 second")) << server->output();
}

INSTANTIATE_TEST_SUITE_P(Engines, FieldE2E, ::testing::Values(Engine::Sqlite, Engine::Mysql),
                         e2e::EngineName{});

}  // namespace
