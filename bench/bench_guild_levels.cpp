// Guild members changing level: 100 players online, each gaining a level once a second, first outside
// any guild (the level goes to the address book only), then all members of one guild (every change
// also updates the member entry, tells the members and the other servers). Measures the duty time of
// a main-loop pass (the level changes due plus the pass, without its sleep; median, 99th percentile,
// maximum) and its thread CPU time in both phases, and their ratio.
// Usage: bench_guild_levels [players] [seconds] [interval ms]
//
// The server runs in-process on the calling thread: start-up on a copy of the sample installation as the
// binary runs it, then whole main-loop passes (MAIN_runPass). The players are placed as a login leaves
// them (no database involved); the guild is founded as a finished creation founds it, every player a
// founder. A level change is made as the battle reward makes it once the level has risen.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_client_reader.h"
#include "bench_guild_players.h"
#include "bench_world.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "core/init.h"
#include "core/main_loop.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "dravo_client.h"
#include "guild/guild.h"
#include "support/test_env.h"

namespace {

constexpr int kFloor = 1000;
constexpr int kSleepMs = 10;
constexpr int kLevelFlag = 16;  // the member entry's level, as the battle reward passes it

struct Member {
    dravo_client::Client client;
    int fd = -1;
    int x = 0, y = 0;
    double nextChange = 0;
    std::atomic<long> lines{0};
};

// The battle reward's step after a level rose: a member's entry and the other members, else the card.
void levelRose(Chara* c) {
    c->data[CHAR_LV] = c->data[CHAR_LV] % 140 + 1;
    const CharaPlayerAux* aux = CHAR_getPlayerAux(c);
    if (aux && aux->data[CHAR_AUX_GUILDID] != -1)
        GUILD_updateMember(c, kLevelFlag);
    else
        CHAR_updateAddressBookEntry(c, 1);
}

// Whole passes for `seconds`, each preceded by the level changes that are due (one per player and
// interval, spread over the interval).
bench::PassFigures runPhase(std::vector<Member>& ms, double seconds, double interval, long* changes) {
    const double start = bench::wallSeconds();
    for (size_t i = 0; i < ms.size(); ++i)
        ms[i].nextChange = start + interval * static_cast<double>(i) / static_cast<double>(ms.size());
    return bench::timePasses(seconds, kSleepMs, [&] {
        const double now = bench::wallSeconds();
        for (Member& m : ms) {
            if (now < m.nextChange) continue;
            m.nextChange += interval;
            levelRose(ConnectTable[m.fd].chara);
            ++*changes;
        }
        MAIN_runPass();
    });
}

void print(const char* name, const bench::PassFigures& r, long changes) {
    std::fprintf(
        stderr,
        "  %-18s passes=%5zu duty median=%5.0f us p99=%6.0f us max=%6.0f us (thread cpu median=%5.0f "
        "us p99=%6.0f us) cpu=%.3f s in %.1f s, %ld level changes\n",
        name, r.passes, r.medianUs, r.p99Us, r.maxUs, r.cpuMedianUs, r.cpuP99Us, r.cpu, r.wall, changes);
}

}  // namespace

int main(int argc, char** argv) {
    const int players = argc > 1 ? std::atoi(argv[1]) : 100;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    const double interval = (argc > 3 ? std::atoi(argv[3]) : 1000) / 1e3;
    if (players < 1 || players > GUILD_MEMBER_LIMIT) {
        std::fprintf(stderr, "players: 1 to %d\n", GUILD_MEMBER_LIMIT);
        return 1;
    }
    testenv::SampleInstall inst;
    bench::sizeInstall(inst, players);
    if (!bench::startInstalledServer(inst, players)) return 1;

    std::vector<Member> ms(static_cast<size_t>(players));
    const bool connected =
        bench::connectGuildlessPlayers(ms, static_cast<uint16_t>(inst.port()), kFloor, "member");
    if (!connected) return 1;

    long without = 0, within = 0;
    bench::PassFigures alone{}, members{};
    {
        ClientReader reader(ms);
        bench::timePasses(1.0, kSleepMs, [] { MAIN_runPass(); });  // the players' first view of each other
        alone = runPhase(ms, seconds, interval, &without);

        // One guild of every player, founded as a finished creation founds it.
        GuildRecord* g = GUILD_allocGuild();
        if (!g) return 1;
        GUILD_linkGuild(g);
        g->guildID = GUILD_takeIdSlot();
        if (g->guildID == -1) g->guildID = SetupConfig.servernumber * 10000 + 1;
        std::snprintf(g->guildName, sizeof g->guildName, "Bench");
        std::snprintf(g->roomName, sizeof g->roomName, "Hall");
        g->serverNumber = SetupConfig.servernumber;
        GUILD_setDefaultTitles(g);
        int added = 0;
        for (const Member& m : ms) added += addInitialGuildMember(ConnectTable[m.fd].chara, g);
        if (added != players || g->memberCount != players) {
            std::fprintf(stderr, "the guild took %d of %d players\n", added, players);
            return 1;
        }
        bench::timePasses(1.0, kSleepMs, [] { MAIN_runPass(); });  // the founding's lines
        members = runPhase(ms, seconds, interval, &within);
        bench::timePasses(1.0, kSleepMs, [] { MAIN_runPass(); });  // the last lines
    }
    long lines = 0;
    for (const Member& m : ms) lines += m.lines;
    const int closed = bench::closedConnections(ms);

    std::fprintf(stderr, "floor %d: %d players, each gaining a level every %.0f ms, sleepms %d\n", kFloor,
                 players, interval * 1e3, kSleepMs);
    print("no guild", alone, without);
    print("one guild", members, within);
    if (alone.p99Us > 0 && alone.medianUs > 0)
        std::fprintf(stderr, "  guild against no guild: median %.2fx, p99 %.2fx\n",
                     members.medianUs / alone.medianUs, members.p99Us / alone.p99Us);
    std::fprintf(stderr, "  lines the clients read %ld%s\n", lines,
                 closed ? "  (unexpected: some connections were closed)" : "");
    return closed == 0 ? 0 : 2;
}
