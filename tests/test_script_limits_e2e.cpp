// Runaway scripts end to end: the real server on a copy of the sample installation whose main script
// never returns (at its top, in "Init", in "LoginEvent", in the save handler the main loop calls over
// and over) or allocates without bound. Honest clients are still answered, Ctrl-C still ends the
// process with the players saved, and the process's memory stays bounded.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Client;
using dravo_client::Line;

using e2e::count;
constexpr int kLimitMs = 1500;
// What an honest client may wait for an answer while a script runs away: the limit plus a second.
constexpr int kAnswerMs = kLimitMs + 1000;

// Answers are read 50 ms at a time, to see them well within the limit.
std::optional<std::string> nextNamed(Client& c, const std::string& name, int waitMs) {
    return e2e::nextNamed(c, name, waitMs, 50);
}

// Kilobytes of a "VmRSS:" style line of /proc/<pid>/status.
long statusKb(int pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size() + 1, key + ":") == 0) return std::stol(line.substr(key.size() + 1));
    return -1;
}

// Each test starts the server on its own main script.
class ScriptLimitsE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob"}; }
    void configure() override { inst->setKey("dravo.cf", "luatimeoutms", std::to_string(kLimitMs)); }
    int readySeconds() const override { return 0; }

    void start(const std::string& script) {
        testenv::writeFile(inst->file("lua/init.lua"), script);
        startServer();
    }

    // Logs in; the answer must come within `waitMs`.
    Client loggedIn(const std::string& account, int waitMs) {
        return e2e::loggedIn(inst->port(), account, waitMs, 50);
    }

    // Creates a character and enters the world with it; `answered`: the entry's answer is awaited.
    Client inWorld(const std::string& account, int waitMs, bool answered = true) {
        Client c = loggedIn(account, waitMs);
        c.sendLine(e2e::create("p_" + account));
        const auto made = nextNamed(c, "DZ", waitMs);
        EXPECT_TRUE(made && made->find("successful") != std::string::npos) << made.value_or("(none)");
        c.sendLine(e2e::enterLine(1));
        if (answered) {
            EXPECT_EQ(nextNamed(c, "hPUd", waitMs).value_or("(no answer in time)"), "hPUd successful  \n");
        }
        return c;
    }

    // Ctrl-C ends the process in the shutdown's bounded time with the player saved and unlocked.
    void ctrlCSaves() {
        server->signal(SIGINT);
        EXPECT_EQ(server->wait(60), 0) << server->output();
        EXPECT_EQ(count("SELECT count(1) FROM tbl_lock"), 0);
        EXPECT_EQ(count("SELECT count(1) FROM tbl_character WHERE CdKey='alice' and LoginCount=1"), 1);
    }
};

struct Runaway {
    const char* where;
    const char* script;
    const char* setupKey;  // a setup.cf key the case needs, or null
    const char* setupValue;
    const char* errorLine;  // the script error the case must print
};

// Each loop also tries what a script could do to escape: turning the compiler back on, or catching
// the limit's error and looping on.
const Runaway kRunaways[] = {
    {"top of the main script", "jit.on()\nwhile true do end\n", nullptr, nullptr, "ran longer than 1500 ms"},
    {"Init",
     "function OnInit() jit.on() while true do pcall(function() while true do end end) end end\n"
     "NL.RegInit(nil, 'OnInit')\n",
     nullptr, nullptr, "[LUA] Init error: "},
    {"LoginEvent",
     "function OnLogin(index) local n = 0 while true do n = n + index end end\n"
     "NL.RegLoginEvent(nil, 'OnLogin')\n",
     nullptr, nullptr, "[LUA] LoginEvent error: "},
    // Called by the main loop's save sweep for every player, sweep after sweep, and by the shutdown.
    {"BeforeCharaSaveEvent",
     "function OnSave(index) local t = {} while true do t[1] = index end end\n"
     "NL.RegBeforeCharaSaveEvent(nil, 'OnSave')\n",
     "CharSaveinterval", "0", "[LUA] BeforeCharaSaveEvent error: "},
};

TEST_F(ScriptLimitsE2E, RunawayLoopsEndAtTheLimit) {
    for (const Runaway& r : kRunaways) {
        SCOPED_TRACE(r.where);
        TearDown();
        SetUp();
        if (r.setupKey) inst->setKey("setup.cf", r.setupKey, r.setupValue);
        start(r.script);
        Client alice = inWorld("alice", kAnswerMs);
        if (std::string(r.where) == "BeforeCharaSaveEvent") {
            ASSERT_TRUE(server->waitFor(r.errorLine, 30)) << server->output();
        }
        // An honest client is answered while the script keeps running away.
        Client bob = loggedIn("bob", kAnswerMs);
        const std::string out = server->output();
        EXPECT_NE(out.find(r.errorLine), std::string::npos) << out;
        EXPECT_NE(out.find("ran longer than 1500 ms"), std::string::npos) << out;
        ctrlCSaves();
    }
}

// With the limit off a loop runs on, but Ctrl-C still takes the state from it and saves the player.
TEST_F(ScriptLimitsE2E, CtrlCStopsALoopWithTheLimitOff) {
    inst->setKey("dravo.cf", "luatimeoutms", "0");
    start(
        "function OnLogin(index) local n = 0 while true do n = n + index end end\n"
        "NL.RegLoginEvent(nil, 'OnLogin')\n");
    // The entry's answer waits for the event, which never returns: the main loop is the script's now.
    Client alice = inWorld("alice", 5000, false);
    ASSERT_FALSE(nextNamed(alice, "hPUd", 2000));
    ctrlCSaves();
    EXPECT_NE(
        server->output().find("[LUA] LoginEvent error: script call stopped: the server is shutting down"),
        std::string::npos)
        << server->output();
}

// A handler that would take half a gigabyte ends with a script error at the cap; the process's peak
// stays near what it held before plus the cap, and the state is usable again afterwards.
TEST_F(ScriptLimitsE2E, MemoryBombEndsAtTheCap) {
    inst->setKey("dravo.cf", "luamemorymb", "64");
    inst->setKey("dravo.cf", "luatimeoutms", "0");  // the cap alone stops it
    start(
        "function OnLogin(index)\n"
        "  Logins = (Logins or 0) + 1\n"
        "  if Logins ~= 2 then return 0 end\n"
        "  local t = {}\n"
        "  for i = 1, 512 * 1024 do t[i] = string.rep('x', 1000) .. i end\n"
        "  return 0\n"
        "end\n"
        "NL.RegLoginEvent(nil, 'OnLogin')\n");
    // The peak before the bomb already holds what logins take (the password hashing's work memory).
    Client alice = inWorld("alice", 10000);
    const long before = statusKb(server->pid(), "VmHWM");
    ASSERT_GT(before, 0);
    Client bob = inWorld("bob", 10000);
    Client again = loggedIn("bob", kAnswerMs);
    const std::string out = server->output();
    EXPECT_NE(out.find("[LUA] LoginEvent error: not enough memory (script memory limit of 64 MB reached)"),
              std::string::npos)
        << out;
    const long peak = statusKb(server->pid(), "VmHWM");
    EXPECT_LT(peak - before, (64 + 48) * 1024L) << "before " << before << " kB, peak " << peak << " kB";
    ctrlCSaves();
}

}  // namespace
