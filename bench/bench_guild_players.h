#pragma once
// The players of the guild benchmarks: connected clients placed on a floor's start cells, each with
// its own account id and registration number, level 1 and in no guild yet.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_world.h"
#include "char/char_base.h"
#include "guild/guild.h"

namespace bench {

// `Member` has the fields bench::connectPlayers fills (client, fd, x, y). False when one cannot connect.
template <typename Member>
bool connectGuildlessPlayers(std::vector<Member>& ms, uint16_t port, int floor, const char* namePrefix) {
    const std::vector<std::pair<int, int>> cells = startCells(floor);
    return connectPlayers(
        ms, port, [&](size_t i) { return cells[i % cells.size()]; },
        [&](Member& m, int i) {
            const std::string n = namePrefix + std::to_string(i);
            Chara* c = placePlayer(m.fd, floor, m.x, m.y, n.c_str());
            if (!c) return false;
            std::snprintf(CHAR_getChar(c, CHAR_CDKEY), 32, "bench%d", i);
            c->data[CHAR_REGISTNUMBER] = i + 1;
            c->data[CHAR_LV] = 1;
            GUILD_clearCharGuild(c);
            return true;
        });
}

}  // namespace bench
