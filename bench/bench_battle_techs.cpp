// Technique turns: one 10-vs-10 battle in which every fighter uses a technique each turn, the kinds
// cycling through the sample's techniques (magic, healing, an area spell, dance, blood attack, double
// attack, Madmax, first aid, provocation, a support technique, energy drain), against turns of the same
// battle in which everyone attacks normally. HP and FP are refilled before every turn, so the battle
// never ends. It measures the thread CPU time of the turn step (median, 99th percentile) of both kinds of
// turn, interleaved in one run, and fails unless the technique turns' 99th percentile stays under 1 ms.
// Usage: bench_battle_techs [rounds=2000]
//
// The server runs in-process on a copy of the sample installation (every hit takes 1 HP); side 0 holds
// ten connected players, side 1 ten of the sample's enemies, seated as the entry code leaves fighters.
// The clients read every line the turns send them on a thread of their own.

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "battle/battle_turn.h"
#include "bench_battle_common.h"
#include "bench_world.h"
#include "char/char_base.h"
#include "char/enemy.h"
#include "dravo_client.h"
#include "support/test_env.h"

namespace {

constexpr int kFloor = 1000;
constexpr int kSide = 10;
constexpr int kEnemyId = 1;  // the sample's slime
constexpr double kTargetP99Us = 1000.0;

// The sample's techniques a fighter cycles through, each with its command kind and whether it aims at the
// fighter's own side. The ultimate attack and the monster wind are left out: they take fighters off the
// field, which a refill cannot undo.
struct TechUse {
    int techId;
    int kind;
    bool ownSide;
};
constexpr TechUse kTechs[] = {
    {0x1101, 46, false}, {0x1102, 45, true},    {0x1103, 82, false},   {0x1104, 66, false},
    {0x1105, 80, false}, {0x1106, 2501, false}, {0x1107, 2506, false}, {0x1109, 39, false},
    {0x110A, 30, true},  {0x110C, 69, true},    {0x110D, 77, false},
};

struct Player {
    dravo_client::Client client;
    int fd = -1;
    int x = 0, y = 0;
};

double threadCpuUs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

void seat(int battle, int side, int slot, Chara* c) {
    BattleEntry* e = &BattleArray[battle].side[side].entry[slot];
    BATTLE_resetEntry(e);
    BATTLE_setEntryChara(e, c);
    e->data[BATTLE_ENTRY_BID] = slot;
    e->data[BATTLE_ENTRY_SIDE] = side;
    e->data[BATTLE_ENTRY_GUARDIAN] = -1;
    e->data[BATTLE_ENTRY_POSITION] = slot < 5 ? 1 : 0;
    c->data[CHAR_BATTLEINDEX] = battle;
    c->data[CHAR_BATTLESIDE] = side;
    CHAR_setPtr<BattleEntry>(c, CHAR_BATTLEENTRY_PTR, e);
}

// Every fighter standing again with full HP and FP, its command for this turn set: a technique of the
// cycle (turn `round`) or, with `normal`, a normal attack on the fighter facing it.
void prepareTurn(const std::vector<Chara*>& fighters, int round, bool normal) {
    for (size_t i = 0; i < fighters.size(); ++i) {
        Chara* c = fighters[i];
        const int side = static_cast<int>(i) / kSide, slot = static_cast<int>(i) % kSide;
        c->data[CHAR_HP] = c->data[CHAR_MAXHP];
        c->data[CHAR_FP] = c->data[CHAR_MAXFP];
        c->data[CHAR_FLG] &= ~(1 << CHAR_FLG_DIED);
        c->data[CHAR_BATTLEFLG] = 0;
        c->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;
        const int facing = (1 - side) * kSide + slot;
        for (int s = CHAR_BATTLECOM4; s <= CHAR_BATTLECOM6; ++s) c->data[s] = -1;
        if (normal) {
            c->data[CHAR_BATTLECOM1] = 4;
            c->data[CHAR_BATTLECOM2] = facing;
            c->data[CHAR_BATTLECOM3] = -1;
            continue;
        }
        const TechUse& t = kTechs[(round + i) % std::size(kTechs)];
        c->data[CHAR_BATTLECOM1] = t.kind;
        c->data[CHAR_BATTLECOM2] = t.ownSide ? side * kSide + slot : facing;
        c->data[CHAR_BATTLECOM3] = t.techId;
    }
}

struct Figures {
    double medianUs = 0, p99Us = 0;
};

Figures figures(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    return {bench::at(us, 1, 2), bench::at(us, 99, 100)};
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
    testenv::SampleInstall inst;
    bench::prepareBattleInstall(inst, kSide);
    if (!bench::startBattleServer(inst, kSide)) return 1;

    const std::vector<std::pair<int, int>> cells = bench::startCells(kFloor);
    if (cells.empty()) return 1;
    std::vector<Player> ps(kSide);
    std::vector<Chara*> fighters;
    const bool placed = bench::connectPlayers(
        ps, static_cast<uint16_t>(inst.port()), [&](size_t i) { return cells[i % cells.size()]; },
        [&](Player& p, int i) {
            const std::string n = "caster" + std::to_string(i);
            Chara* c = bench::placePlayer(p.fd, kFloor, p.x, p.y, n.c_str());
            if (!c) return false;
            bench::shapePlayer(c, true);
            c->data[CHAR_MAXFP] = 1000;
            fighters.push_back(c);
            return true;
        });
    if (!placed) return 1;

    const int battle = BATTLE_CreateBattle();
    if (battle < 0) return 1;
    BattleRecord& rec = BattleArray[battle];
    rec.type = BATTLE_TYPE_NORMAL;
    rec.nextEncounter = -1;
    rec.side[1].enemySide = 1;
    rec.state = BATTLE_STATE_BATTLE;
    const int enemyRow = ENEMY_getEnemyIndexById(kEnemyId);
    for (int i = 0; i < kSide; ++i) {
        Chara* e = enemyRow >= 0 ? ENEMY_createEnemy(battle, enemyRow, 1, 0) : nullptr;
        if (!e) {
            std::fprintf(stderr, "enemy %d could not be made\n", i);
            return 1;
        }
        e->data[CHAR_MAXHP] = 1000000;
        fighters.push_back(e);
    }
    for (size_t i = 0; i < fighters.size(); ++i)
        seat(battle, static_cast<int>(i) / kSide, static_cast<int>(i) % kSide, fighters[i]);

    std::vector<double> techUs, normalUs;
    {
        // BENCH_SHOW_MOVIE prints the first turn movies the first player receives.
        const bool show = getenv("BENCH_SHOW_MOVIE") != nullptr;
        std::atomic<int> shown{0};
        auto read = [&](Player& p, const std::string& line) {
            if (show && &p == &ps[0] && line.find("M|") != std::string::npos && shown++ < 4)
                std::fprintf(stderr, "%s\n", line.c_str());
        };
        bench::ClientDriver driver(ps, read);
        for (int r = 0; r < rounds; ++r) {
            for (bool normal : {false, true}) {
                prepareTurn(fighters, r, normal);
                const double c0 = threadCpuUs();
                BATTLE_processTurn(battle);
                (normal ? normalUs : techUs).push_back(threadCpuUs() - c0);
            }
            bench::pass();  // the network layer sends what the turns queued
        }
    }
    const Figures tech = figures(techUs), plain = figures(normalUs);
    std::fprintf(stderr, "turns: %d of each kind, 10 vs 10\n", rounds);
    std::fprintf(stderr, "  technique turns: median %.1f us, p99 %.1f us (target p99 < %.0f us)\n",
                 tech.medianUs, tech.p99Us, kTargetP99Us);
    std::fprintf(stderr, "  normal turns:    median %.1f us, p99 %.1f us\n", plain.medianUs, plain.p99Us);
    std::fprintf(stderr, "  ratio technique/normal: median %.2fx, p99 %.2fx\n",
                 tech.medianUs / plain.medianUs, tech.p99Us / plain.p99Us);
    bench::stopServer();
    return tech.p99Us < kTargetP99Us ? 0 : 1;
}
