#pragma once
// The duel ranking rows of the database: one character's row written (command 11) and a page of the
// ranking read, highest duel points first (command 12).

#include <cstdint>

// What command 11 writes (payload2).
struct DuelRankingEntry {
    char cdkey[32];
    char name[32];
    int32_t registNumber;
    int32_t level;
    int32_t duelPoint;
    int32_t date;
};

// One row of a page read by command 12.
struct DuelRankingRow {
    int32_t rank;
    char name[32];
    char cdkey[32];
    int32_t registNumber;
    int32_t level;
    int32_t duelPoint;
};

// A page of the ranking (payload2 of command 12): the asker fills the first rank (1-based; below 1
// reads from the top) and the count (at most DUEL_PAGE_ROWS); the worker fills the rows and `read`.
constexpr int DUEL_PAGE_ROWS = 10;
struct DuelRankingPage {
    int32_t unused[2];
    int32_t firstRank;
    int32_t count;
    DuelRankingRow rows[DUEL_PAGE_ROWS];
    int32_t read;
};

// Worker of command 11: replaces the row of the entry's account key. 0 on a failure.
int DB_saveDuelRanking(int job);
// Worker of command 12: fills the page; the job's result (0 on a failure).
int DB_loadDuelRanking(int job);
