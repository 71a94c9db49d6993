#pragma once
// Guild-monster battles: the monsters a turn calls in beside their players and their level rules.

#include "battle/battle_services.h"

struct GuildMonsterRecord;
struct GuildMonsterRankRow;

// Rows of the built-in wild guild monster table.
constexpr int BATTLE_GUILDMON_WILDNUM = 6;

// The battle character (kind 70) of a guild room's monster, or of a wild guild monster drawn from
// the wild table when `record` is null; null (with a console line) when it cannot be made.
Chara* BATTLE_makeGuildMonsterEnemies(GuildMonsterRecord* record);
// A guild's monster's battle level: r1 x growth value / r2 of its rank row, 25 without a row that
// can divide.
int BATTLE_guildMonsterLevel(const GuildMonsterRankRow* rank, int growth);
// How the movie shows the monster: 2 at the final growth stage and for a wild monster, else 1.
int BATTLE_guildMonsterStageMark(const GuildMonsterRecord* record);
// Frees the guild monster standing in a side's extra slot and empties the slot's link, for a monster
// that leaves without the end of its own action (the battle ended first, the slot is called again,
// or the turn has no room for its action); nothing else in the slot is touched.
void BATTLE_freeGuildMonster(BattleEntry* extra);
