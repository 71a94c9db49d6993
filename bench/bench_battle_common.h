#pragma once
// Shared set-up of the battle benchmarks: the server started in-process on a copy of the sample
// installation with room for the players and every hit taking 1 HP, the fighters' values, and the
// client thread that reads every connection's lines and hands each to the bench's answer.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "battle/battle_services.h"
#include "bench_world.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "core/game_rules.h"
#include "core/init.h"
#include "core/setup_config.h"
#include "dravo_client.h"
#include "lua/lua_services.h"
#include "support/test_env.h"

extern char** environ;

namespace bench {

// The text of a line after its name, without the line end.
inline std::string payloadOf(const std::string& line) {
    const size_t sp = line.find(' ');
    if (sp == std::string::npos) return "";
    std::string rest = line.substr(sp + 1);
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == ' ')) rest.pop_back();
    return rest;
}

// Room for `players` connections and battles, no speed check, no packet or generation log, and every
// hit taking 1 HP, so the battles last many turns.
inline void prepareBattleInstall(testenv::SampleInstall& inst, int players) {
    inst.setKey("setup.cf", "fdnum", std::to_string(players + 16));
    inst.setKey("setup.cf", "authquenum", std::to_string(players + 16));
    inst.setKey("setup.cf", "battlenum", std::to_string(players + 16));
    inst.setKey("dravo.cf", "anitcheatingflg", "0");
    inst.setKey("dravo.cf", "logpacket", "0");
    inst.setKey("setup.cf", "zqgenlogfilename", "");
    testenv::writeFile(inst.file("lua/init.lua"),
                       testenv::readFile(inst.file("lua/init.lua")) +
                           "\nfunction BenchDamage(...) return 1 end\n"
                           "NL.RegCallback('DamageCalculateEvent', 'BenchDamage')\n");
}

// Starts the server on the installation in this process as the binary does (standard output to
// /dev/null unless BENCH_CONSOLE is set), with the turn budget BENCH_TURN_BUDGET_US gives (a large
// value: every due turn in one pass), its main script run and the first NPCs made; false on a failure.
inline bool startBattleServer(const testenv::SampleInstall& inst, int players) {
    if (!startInstalledServer(inst, players)) return false;
    if (const char* budget = getenv("BENCH_TURN_BUDGET_US")) BATTLE_setTurnBudgetUs(std::atoll(budget));
    NPC_Lua_RunMainScript(GameRules.luafile);
    INIT_firstNpcGeneration();
    return true;
}

// A level 1 player; a strong one lasts the battle and wins it.
inline void shapePlayer(Chara* c, bool strong) {
    c->data[CHAR_LV] = 1;
    if (strong) {
        c->data[CHAR_VITAL] = 1500;
        c->data[CHAR_STR] = 1500;
        c->data[CHAR_TOUGH] = 500;
        c->data[CHAR_QUICK] = 500;
    }
    CHAR_updateParameters(c);
    if (strong) c->data[CHAR_HP] = 1000000;
}

// The clients run on their own thread, as separate client processes would: every line a client reads
// goes to answer(player, line).
template <class P, class Answer>
class ClientDriver {
  public:
    ClientDriver(std::vector<P>& ps, Answer answer) : ps_(ps), answer_(answer), thread_([this] { run(); }) {}
    ~ClientDriver() {
        stop_ = true;
        thread_.join();
    }

  private:
    void run() {
        while (!stop_) {
            for (auto& p : ps_) {
                p.client.pump(0);
                while (auto line = p.client.readLine(0)) answer_(p, *line);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::vector<P>& ps_;
    Answer answer_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace bench
