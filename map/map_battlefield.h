#pragma once
// Battle backgrounds and duel floors: which picture a client draws behind a battle, and which floors
// are duel floors.

struct Chara;

// Background images of the built-in choices.
constexpr int MAP_BATTLEBG_PLAIN = 18019;
constexpr int MAP_BATTLEBG_DUEL = 22978;
constexpr int MAP_BATTLEBG_FIELD = 22979;
constexpr int MAP_BATTLEBG_SPECIAL = 22977;

// 1 when the floor id is a duel floor under `duelmapopt` / `duelmap`, else 0 (map set not considered).
int MAP_isDuelMap(int floorid);
// The background of a battle of that kind (1..6) at the character's place.
int MAP_getBattleMap(int kind, Chara* chara);
// The background of a duel at the character's place: a duel floor's picture or the plain field,
// whatever the floor's own background.
int MAP_getBattleFieldImage(Chara* chara);
