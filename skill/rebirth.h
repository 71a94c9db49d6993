#pragma once
// The rebirth tables (work outside battle and battle) with their built-in defaults, and the
// ride-pet table.

#include <cstdint>

#include "skill/skill_services.h"

constexpr int REBIRTH_KINDS = 4;
constexpr int REBIRTH_ENTRYINTS = 8;
constexpr int BATTLE_REBIRTH_INTS = 20;
constexpr int RIDEPET_INTS = 3;

// An entry of the rebirth table (kind 1-4, level 1 up to `maxrebirthlevel`), null outside it.
const int32_t* SKILL_getRebirthEntry(int kind, int rebirthLevel);
extern int TECH_ridePetNum;
void TECH_freeRidePetTable();
