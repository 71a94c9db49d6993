#pragma once
// A player's fever time (a stock of bonus seconds switched on and off, refilled daily at 06:00), the
// experience each level needs with the levels it buys, and the fame cap of the player's job.
// CHAR_feverStart, CHAR_feverStop and CHAR_refreshFeverTime are declared in skill/skill_services.h.

#include <cstdint>

struct Chara;

// Levels of the built-in experience table (0 to 800) and the need of every level above it.
constexpr int CHAR_LEVELEXP_TOP = 800;
constexpr int32_t CHAR_LEVELEXP_ABOVE_TOP = 2044163199;

// 1 while the fever runs (the stock is brought up to date); a fever that has run out is stopped.
int CHAR_isFeverTime(Chara* chara);
// Fever seconds left (running) or stored (not running).
int CHAR_getFeverTime(Chara* chara);
// Techniques that cost fever time: takes the seconds from the stock.
void CHAR_useFeverTime(Chara* chara, int seconds);
// The experience a level needs, -1 when it cannot be reached ("GetLevelExpEvent" may replace it).
int CHAR_getLevelExp(int level);
// Turns gathered experience into levels; the levels gained (the caller recomputes and sends).
int CHAR_getLevelUpCount(Chara* chara);
// 1 when the fame is within the job's limit, 0 when it was lowered to it.
int CHAR_getJobValue(Chara* chara);
// "MTg" with the stored fever seconds and whether fever runs (not sent in battle).
void CHAR_sendFeverTime(Chara* chara);
