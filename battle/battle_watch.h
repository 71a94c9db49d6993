#pragma once
// Watching a running battle: a watch battle of its own holds up to five viewers and follows the
// watched battle's turns; the request to watch what stands in front of a player.

#include "battle/battle_services.h"

// Codes of BATTLE_WatchEntry (and of BATTLE_CreateWatchBattle, which also answers 1 when nothing can
// be watched or no record is free, and 9 when the viewer is already in a battle).
enum BattleWatchCode : int {
    BATTLE_WATCH_OK = 0,
    BATTLE_WATCH_NOBATTLE = 1,
    BATTLE_WATCH_NOTINUSE = 2,
    BATTLE_WATCH_FULL = 4,
    BATTLE_WATCH_NOTPLAYER = 5,
    BATTLE_WATCH_BADCHARA = 6,
    BATTLE_WATCH_BADINDEX = 7,
    BATTLE_WATCH_INBATTLE = 9,
};
constexpr int BATTLE_WATCH_VIEWERMAX = 5;

// Enters the character as a viewer of the watch battle, in the first free slot 0-4 of side 0.
int BATTLE_WatchEntry(Chara* chara, int watchBattle);
// BATTLE_watchFromMap, the request to watch the battle in front, is in battle/battle_services.h.
