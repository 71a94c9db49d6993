// Guild halls: 200 idle players online, first in the town with no guild at all, then 64 guilds of this
// server with their halls and three monsters each (breeding rooms, item box, food box, dust box and
// monster NPCs, the two rent collectors charging), the players spread over the breeding rooms where
// the monsters live. Measures the duty time of a main-loop pass (the pass without its sleep; median,
// 99th percentile, maximum) and its thread CPU time in both phases, and their ratio.
// Usage: bench_guild_halls [players] [seconds] [guilds]
//
// The server runs in-process on the calling thread: start-up on a copy of the sample installation as the
// binary runs it, then whole main-loop passes (MAIN_runPass). The players are placed as a login leaves
// them (no database involved); each guild is founded as a finished creation founds it (its first player
// the founder, its hall built), and each monster is hatched as the monster master hatches one.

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
#include "char/char_warp.h"
#include "core/init.h"
#include "core/main_loop.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/util.h"
#include "dravo_client.h"
#include "guild/guild.h"
#include "guild/guild_monster.h"
#include "guild/guild_room.h"
#include "guild/guild_services.h"
#include "map/map_floor.h"
#include "support/test_env.h"

namespace {

constexpr int kFloor = 1000;
constexpr int kSleepMs = 10;
constexpr int kEggKind = 0;
constexpr int kHatchlingKinds = 7;  // the sample's kinds 1-7

struct Member {
    dravo_client::Client client;
    int fd = -1;
    int x = 0, y = 0;
    std::atomic<long> lines{0};
};

// A guild of this server founded by `founder`, its database row written, its hall built.
GuildRecord* foundGuild(Chara* founder, int n) {
    GuildRecord* g = GUILD_allocGuild();
    if (!g) return nullptr;
    GUILD_linkGuild(g);
    g->guildID = GUILD_takeIdSlot();
    if (g->guildID == -1) g->guildID = SetupConfig.servernumber * 10000 + 1000 + n;
    std::snprintf(g->guildName, sizeof g->guildName, "Hall%d", n);
    std::snprintf(g->roomName, sizeof g->roomName, "Room%d", n);
    std::snprintf(g->CdKey, sizeof g->CdKey, "%s", CHAR_getChar(founder, CHAR_CDKEY));
    g->RegistNumber = founder->data[CHAR_REGISTNUMBER];
    g->serverNumber = SetupConfig.servernumber;
    g->guildMark = SetupConfig.beforemoney;
    g->createTime = g->lastAccess = NowTime.sec;
    g->floorID = -1;
    g->state = GUILD_STATE_ACTIVE;
    GUILD_setDefaultTitles(g);
    GUILD_createGuildRoom(g);
    addInitialGuildMember(founder, g);
    return g;
}

// Monster k of the guild hatched as the monster master hatches one, grown into a hatchling of a sample
// kind; whether its breeding room was made.
bool hatch(GuildRecord* g, int k, int kind) {
    GuildMonsterRecord& m = g->monsters[k];
    m = GuildMonsterRecord{};
    m.isUse = 1;
    m.roomID = k + 1;
    m.slotIndex = k;
    std::snprintf(m.monsterName, sizeof m.monsterName, "Egg%d", k);
    m.maxIntake = 100;
    for (int i = 0; i < 5; ++i) m.favorite[i] = m.mostFavorite[i] = -1;
    GUILD_changeMonsterKind(g, &m, kEggKind);
    GUILD_rollMonsterFavorites(&m);
    for (int& item : m.foodBox) item = -1;
    for (int& item : g->itemBox[k].items) item = -1;
    GUILD_changeMonsterKind(g, &m, kind);
    GUILD_startMonster(g, &m);
    const int previous = k == 0 ? g->floorID : g->monsters[k - 1].roomFloorId;
    if (!GUILD_createMonsterRoom(g, k, previous)) return false;
    GUILD_createMonsterRoomNpcs(g->guildID, &m, k);
    return true;
}

// A walkable cell of the floor of map set 2, the n-th in row order counted from its middle; false when
// the floor has none.
bool cellOf(int floor, int n, int* x, int* y) {
    const int w = MAP_getFloorXSize(GUILD_ROOM_MAPSET, floor),
              h = MAP_getFloorYSize(GUILD_ROOM_MAPSET, floor);
    std::vector<std::pair<int, int>> cells;
    for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx)
            if (MAP_walkAble(GUILD_ROOM_MAPSET, floor, xx, yy)) cells.emplace_back(xx, yy);
    if (cells.empty()) return false;
    std::tie(*x, *y) = cells[(cells.size() / 2 + static_cast<size_t>(n) * 7) % cells.size()];
    return true;
}

void print(const char* name, const bench::PassFigures& r) {
    std::fprintf(
        stderr,
        "  %-22s passes=%5zu duty median=%5.0f us p99=%6.0f us max=%6.0f us (thread cpu median=%5.0f "
        "us p99=%6.0f us) cpu=%.3f s in %.1f s\n",
        name, r.passes, r.medianUs, r.p99Us, r.maxUs, r.cpuMedianUs, r.cpuP99Us, r.cpu, r.wall);
}

}  // namespace

int main(int argc, char** argv) {
    const int players = argc > 1 ? std::atoi(argv[1]) : 200;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    const int guilds = argc > 3 ? std::atoi(argv[3]) : 64;
    if (players < guilds || guilds < 1 || guilds > 64) {
        std::fprintf(stderr, "guilds: 1 to 64, players: at least one a guild\n");
        return 1;
    }
    testenv::SampleInstall inst;
    bench::sizeInstall(inst, players);
    inst.setKey("setup.cf", "guildnum", std::to_string(guilds));
    if (!bench::startInstalledServer(inst, players)) return 1;

    std::vector<Member> ms(static_cast<size_t>(players));
    const bool connected =
        bench::connectGuildlessPlayers(ms, static_cast<uint16_t>(inst.port()), kFloor, "visitor");
    if (!connected) return 1;

    bench::PassFigures none{}, halls{};
    int rooms = 0, inHalls = 0;
    {
        ClientReader reader(ms);
        bench::timePasses(1.0, kSleepMs, [] { MAIN_runPass(); });  // the players' first view of each other
        none = bench::timePasses(seconds, kSleepMs, [] { MAIN_runPass(); });

        // The guilds, their halls and monsters; the monsters' clock runs as after a player's login.
        GuildMonsterClockFlag = 1;
        std::vector<GuildRecord*> made;
        for (int n = 0; n < guilds; ++n) {
            GuildRecord* g = foundGuild(ConnectTable[ms[static_cast<size_t>(n)].fd].chara, n);
            if (!g) {
                std::fprintf(stderr, "guild %d could not be made\n", n);
                return 1;
            }
            for (int k = 0; k < GUILD_MONSTER_MAX; ++k)
                rooms += hatch(g, k, 1 + (n * 3 + k) % kHatchlingKinds);
            made.push_back(g);
        }
        // Player i goes to breeding room (i / guilds) % 3 of guild i % guilds.
        for (int i = 0; i < players; ++i) {
            GuildRecord* g = made[static_cast<size_t>(i % guilds)];
            const GuildMonsterRecord& m = g->monsters[(i / guilds) % GUILD_MONSTER_MAX];
            int x = 0, y = 0;
            if (m.roomFloorId <= 0 || !cellOf(m.roomFloorId, i / guilds, &x, &y)) continue;
            inHalls += CHAR_WARP(ConnectTable[ms[static_cast<size_t>(i)].fd].chara, GUILD_ROOM_MAPSET,
                                 m.roomFloorId, x, y);
        }
        bench::timePasses(2.0, kSleepMs, [] { MAIN_runPass(); });  // the halls' first views
        halls = bench::timePasses(seconds, kSleepMs, [] { MAIN_runPass(); });
        bench::timePasses(1.0, kSleepMs, [] { MAIN_runPass(); });  // the last lines
    }
    long lines = 0;
    for (const Member& m : ms) lines += m.lines;
    const int closed = bench::closedConnections(ms);

    std::fprintf(stderr,
                 "%d players, %d guilds with %d monsters each (%d breeding rooms made, %d players in them), "
                 "sleepms %d\n",
                 players, guilds, GUILD_MONSTER_MAX, rooms, inHalls, kSleepMs);
    print("no guild, in town", none);
    print("in the guild halls", halls);
    if (none.p99Us > 0 && none.medianUs > 0)
        std::fprintf(stderr, "  halls against none: median %.2fx, p99 %.2fx\n",
                     halls.medianUs / none.medianUs, halls.p99Us / none.p99Us);
    if (rooms < guilds * GUILD_MONSTER_MAX || inHalls < players)
        std::fprintf(stderr, "  (not every breeding room or player made it: the halls are not complete)\n");
    std::fprintf(stderr, "  lines the clients read %ld%s\n", lines,
                 closed ? "  (unexpected: some connections were closed)" : "");
    return closed == 0 ? 0 : 2;
}
