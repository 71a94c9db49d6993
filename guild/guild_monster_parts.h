#pragma once
// What the files of the guild monsters share among themselves: the slot of a record, the phase clock,
// the elements, the favourite draw, the change notice, the monster NPC's action and the monster log.

#include <cstdint>

#include "guild/guild.h"
#include "guild/guild_monster.h"

constexpr int GUILD_MONSTER_YEAR = 86400;       // seconds of a monster year
constexpr int GUILD_MONSTER_ESCAPE_NOW = 1023;  // escapeCnt that forces the escape
constexpr int GUILD_FAVORITE_TRIES = 1000;      // a favourite draw gives up after this many rows
constexpr int GUILD_CLOSENESS_MAX = 12700;
constexpr int GUILD_PERSONALITY_MAX = 127;
// Console file name of the guild monster lines.
constexpr const char* GUILD_MONSTER_SRC = "guild/guild_monster";

// The position of the record in the guild's monsters, or -1 when it is not one of them.
int GUILD_monsterSlotOf(const GuildRecord* guild, const GuildMonsterRecord* monster);
// A phase length with its jitter: length x (95 + random 0..10) / 100.
int GUILD_jitterPhase(int length);
// The next phase of `length` seconds (jittered here) starts now: yearCount loses it.
void GUILD_beginPhase(GuildMonsterRecord* monster, int length);
// The first phase of the monster's stage: awake for its awake length, else phase 0 for its sleep length.
void GUILD_beginFirstPhase(GuildMonsterRecord* monster, const GuildMonsterRankRow* stage);
// The primary element (index of the largest score, ties to the lower index) and the secondary one (the
// primary itself when it holds 85% of the sum, else the largest of the other three) of four scores.
void GUILD_monsterElements(const int32_t scores[4], int* primary, int* secondary);
// The most favourite entries may hold at most this many: the stage's cap, the file's largest count and
// the five places, at least 1.
int GUILD_favoriteNumCap(const GuildMonsterRecord* monster);
// A favourite row whose item exists and that differs from all five entries; -1 when the table has no
// such row within GUILD_FAVORITE_TRIES draws.
int GUILD_drawFavoriteRow(const GuildMonsterRecord* monster);
// GuildUpdateMonster to the other servers for the monster's room.
void GUILD_sendMonsterChange(GuildRecord* guild, const GuildMonsterRecord* monster, int mask);
// The monster NPC shows `action` to the players around (nothing without an NPC).
void GUILD_showMonsterAction(Chara* npc, int action);
// The monster NPC takes the monster's image (nothing without an NPC); `show` sends it around with
// action 60.
void GUILD_setMonsterNpcImage(GuildMonsterRecord* monster, bool show);
// One GUILDMONSTER log line for the monster of slot `slot`.
void GUILD_monsterLog(const GuildRecord* guild, int slot, const char* account, int registNumber,
                      const char* name, const char* action);
// The same under the acting character (its account id, regist number and name), or ("System", -1,
// "System") without one.
void GUILD_monsterLogBy(const GuildRecord* guild, int slot, Chara* chara, const char* action);
// a / b rounded up for b above 0; 0 for b 0.
int64_t GUILD_ceilDiv(int64_t a, int64_t b);
