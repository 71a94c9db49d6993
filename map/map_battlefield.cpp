// Battle backgrounds and duel floors. An extended floor carries its own background, duel floors a
// fixed one; otherwise a small table chosen by the battle kind and the floor gives a random picture.

#include "map/map_battlefield.h"

#include "char/char_base.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "map/map_floor.h"

namespace {

constexpr int kBuiltinDuelFloors[] = {1401, 33221, 43131, 59545, 59553};
constexpr int kGeneratedMapSet = 1;

int pick1(int r) {
    return r % 2 == 0 ? 22972 : 22973;
}
int pick2(int r) {
    return r % 2 == 0 ? 22970 : 22971;
}
int pick3(int r) {
    return 22974 + r % 3;
}

bool listed(int floorid) {
    int n = GameRules.duelmapnum;
    if (n > GAMERULES_INTLIST_MAX) n = GAMERULES_INTLIST_MAX;
    for (int i = 0; i < n; ++i)
        if (GameRules.duelmap[i] == floorid) return true;
    return false;
}

// Floors of the low ranges use the second pair of field pictures.
bool lowRangeFloor(int floorid) {
    return floorid <= 9999 || (floorid >= 33000 && floorid <= 33998) ||
           (floorid >= 43000 && floorid <= 44998);
}

}  // namespace

int MAP_isDuelMap(int floorid) {
    const int opt = GameRules.duelmapopt;
    if (opt == 0) {
        for (int id : kBuiltinDuelFloors)
            if (id == floorid) return 1;
        return 0;
    }
    if (opt > 0) return listed(floorid) ? 1 : 0;
    return listed(floorid) ? 0 : 1;
}

int MAP_getBattleMap(int kind, Chara* chara) {
    const int mapSet = chara ? chara->data[CHAR_MAPID] : 0;
    const int floorid = chara ? chara->data[CHAR_FLOOR] : -1;
    if (chara) {
        // A floor id outside the id index prints its range line here and falls through to the table.
        const FloorRecord* f = MAP_getFloor(__LINE__, mapSet, floorid);
        if (f && f->extended && kind != 2) return MAP_isDuelMap(floorid) ? MAP_BATTLEBG_DUEL : f->battlebg;
    }
    const int r = UTIL_random(0, 5);
    int image;
    switch (kind) {
        case 1:
            image = lowRangeFloor(floorid) ? pick2(r) : pick1(r);
            break;
        case 2:
            image = MAP_isDuelMap(floorid) ? MAP_BATTLEBG_DUEL : MAP_BATTLEBG_FIELD;
            break;
        case 3:
            image = MAP_BATTLEBG_FIELD;
            break;
        case 4:
        case 5:
            image = pick3(r);
            break;
        case 6:
            image = MAP_BATTLEBG_SPECIAL;
            break;
        default:
            image = MAP_BATTLEBG_PLAIN;
            break;
    }
    const bool generatedPick = kind == 1 || kind == 4 || kind < 1 || kind > 6;
    if (generatedPick && mapSet == kGeneratedMapSet) image = pick1(r);
    return image;
}

int MAP_getBattleFieldImage(Chara* chara) {
    const int floorid = chara ? chara->data[CHAR_FLOOR] : -1;
    if (chara) (void)MAP_getFloor(__LINE__, chara->data[CHAR_MAPID], floorid);  // only its range line
    (void)UTIL_random(0, 5);  // drawn like the other choices, so the draw count is the same
    return MAP_isDuelMap(floorid) ? MAP_BATTLEBG_DUEL : MAP_BATTLEBG_FIELD;
}
