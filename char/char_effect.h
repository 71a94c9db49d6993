#pragma once
// The floor effects: screen effects (weather, light) that the effect table switches on for every
// player on a floor during listed months, days, hours and minutes.

#include <cstdint>

struct Chara;

constexpr int EFFECT_TEXTLEN = 256;
struct EffectRow {
    int32_t mapid;    // map set of the floor
    int32_t floor;    // floor id
    int32_t effect;   // effect number, also the bits it sets or clears in a player's effect bits
    int32_t value;    // non-zero switches the effect on, 0 off
    int32_t running;  // 1 while the per-second loop has it started
    char months[EFFECT_TEXTLEN];
    char days[EFFECT_TEXTLEN];
    char hours[EFFECT_TEXTLEN];
    char minutes[EFFECT_TEXTLEN];
    char duration[EFFECT_TEXTLEN];  // seconds from each listed minute
};
extern EffectRow* EffectTable;
extern int EffectTableNum;

// Start-up reader of `effectfile`: 1 after reading, 0 when the file cannot be read or the table allocated.
int CHAR_initEffect();
// The same for a given file (tests).
int CHAR_initEffectFrom(const char* path);
// Releases the table (tests and a second start-up in one process).
void CHAR_endEffect();
// 1 when the row's lists hold the local time of NowTime, else 0.
int CHAR_isEffectActive(const EffectRow* row);
// Once a second: starts the rows whose time has come and stops those whose time is over.
void CHAR_loopEffectAreas();
// Sends a player the effects that are on at its floor (login and every warp).
void CHAR_sendFloorEffects(Chara* chara);
