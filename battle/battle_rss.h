#pragma once
// The magic resistance table read from the resistance file, and the draw of a target's resistance
// from it. The reader is BATTLE_ReadRssFile (battle/battle_services.h).

#include <cstdint>

constexpr int BATTLE_RSS_VALUES = 15;  // resistance values (and weights) of a row
constexpr int BATTLE_RSS_COLUMNS = 1 + 2 * BATTLE_RSS_VALUES + 1;
constexpr int BATTLE_RSS_GRADE_MAX = 20;

// One row of the resistance file: the grade it serves, 15 resistance percents, their weights (0: never
// drawn) and the upper end of the draw.
struct RssRecord {
    int32_t id;
    int32_t value[BATTLE_RSS_VALUES];
    int32_t weight[BATTLE_RSS_VALUES];
    int32_t total;
};
static_assert(sizeof(RssRecord) == BATTLE_RSS_COLUMNS * sizeof(int32_t), "a row is its 32 columns");

// The rows in file order and their count; null and 0 before the first read.
extern RssRecord* BATTLE_rssTable;
extern int BATTLE_rssNum;

// The resistance grade 1-20 of a target with magic resistance `resistance` against a spell of
// technique level `techLevel` (0-9); 0 when the resistance falls into no bracket (below 1 or above
// 999,999) or the level is outside 0-9.
int BATTLE_getRssGrade(int resistance, int techLevel);
// The resistance percent drawn from the first row serving `grade`: 0 when no row serves it or the
// draw meets no weight.
int BATTLE_drawRss(int grade);
