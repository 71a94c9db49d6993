// The rebirth tables with their built-in defaults, and the ride-pet table.

#include "skill/rebirth.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/alloc.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "skill/data_rows.h"

// Loads three tables from the files named in SetupConfig and answers lookups on them. The two
// rebirth readers fill a default for each level first and let file lines overwrite it, so a
// missing file still leaves values to use and returns 1. The ride-pet table has no defaults, and
// its reader returns 0 when the table cannot be started. Run the readers before the lookups: until
// then the tables are empty and lookups give their fallback values.
int TECH_ridePetNum = 0;

namespace {

// Columns in file order: 0 the kind, 1 the level, then three pairs of value and spread.
struct RebirthEntry {
    int32_t v[REBIRTH_ENTRYINTS];
};
struct BattleRebirthRow {
    int32_t v[BATTLE_REBIRTH_INTS];
};
struct RidePetRow {
    int32_t v[RIDEPET_INTS];
};

// [kind - 1][level - 1]
std::vector<RebirthEntry> RebirthTable[REBIRTH_KINDS];
// Indexed by level - 1; the rows carry no level of their own, so their position alone decides it.
std::vector<BattleRebirthRow> BattleRebirthTable;
RidePetRow* RidePetTable = nullptr;

// Value columns of a rebirth entry: 2, 4 and 6, each with its spread beside it.
constexpr int kFirstValueColumn = 2, kLastSpreadColumn = 7;
constexpr int kDefaultSpread = 10;
constexpr int kNoRebirth = 100;

int levels() {
    // A negative setting counts as no levels, as it would otherwise become a huge size in
    // assign().
    return std::max(GameRules.maxrebirthlevel, 0);
}

void setRebirthDefaults() {
    for (int k = 0; k < REBIRTH_KINDS; ++k) {
        RebirthTable[k].assign(levels(), RebirthEntry{});
        for (int l = 1; l <= levels(); ++l) {
            // Kind 2 at level 3 gives {2, 3, 180, 10, 80, 10, 115, 10}.
            RebirthTable[k][l - 1] = RebirthEntry{
                {k + 1, l, 60 * l, kDefaultSpread, 95 - 5 * l, kDefaultSpread, 100 + 5 * l, kDefaultSpread}};
        }
    }
}

// Spreads ten values over the even columns, with spreads in the odd ones. Level 2 gives the values
// 1200, 200, 0, 50, 120, 120, 200, 110, 90, 200; the fourth and ninth are 10000 divided by columns
// 2 and 14, rounded down. The level must be at least 1, or c2 could be a zero divisor.
BattleRebirthRow battleDefault(int l) {
    BattleRebirthRow r{};
    const int c2 = l == 1 ? 150 : 100 * l;
    const int c14 = 90 + 10 * l;
    const int values[10] = {600 * l, c2, 0, 10000 / c2, 60 * l, 60 * l, c2, c14, 10000 / c14, 200};
    for (int i = 0; i < 10; ++i) {
        r.v[2 * i] = values[i];
        r.v[2 * i + 1] = kDefaultSpread;
    }
    r.v[5] = 0;  // the third pair has no spread
    return r;
}

void setBattleRebirthDefaults() {
    BattleRebirthTable.assign(levels(), BattleRebirthRow{});
    for (int l = 1; l <= levels(); ++l) BattleRebirthTable[l - 1] = battleDefault(l);
}

void reportShortLine(const char* path, int line) {
    CONSOLE_warnTag();
    CONSOLE_printf("%s:%d ", __FILE__, __LINE__);
    CONSOLE_msg(765, path, line);
}

}  // namespace

int SKILL_readRebirthFile() {
    setRebirthDefaults();
    const char* path = SetupConfig.rebirthfile;
    DataFile file(path);
    if (!file.isOpen()) {
        CONSOLE_printf("%s:%d rebirth file open error\n", __FILE__, __LINE__);
        return 1;
    }
    while (file.nextDataLine()) {
        const DataColumns cols(file.line());
        if (!cols.has(REBIRTH_ENTRYINTS)) {
            reportShortLine(path, file.lineNumber());
            continue;
        }
        RebirthEntry e{};
        // File columns count from 1, entry columns from 0.
        for (int c = 0; c < REBIRTH_ENTRYINTS; ++c) e.v[c] = DATA_parseInt(cols.at(c + 1), 0);
        const int kind = e.v[0], level = e.v[1];
        // Keeps the indexes below inside the table. When two lines name the same kind and level,
        // the later one wins.
        if (kind < 1 || kind > REBIRTH_KINDS || level < 1 || level > levels()) continue;
        RebirthTable[kind - 1][level - 1] = e;
    }
    return 1;
}

int SKILL_readBattleRebirthFile() {
    setBattleRebirthDefaults();
    const char* path = SetupConfig.battlerebirthfile;
    DataFile file(path);
    if (!file.isOpen()) {
        CONSOLE_printf("%s:%d battle rebirth file open error\n", __FILE__, __LINE__);
        return 1;
    }
    // Each data line is the next level in turn, whether or not it is complete.
    int level = 0;
    while (file.nextDataLine()) {
        // Counted before the column check, so a short line uses up its level, which keeps its
        // default, and later lines stay on theirs.
        ++level;
        if (level > levels()) {
            CONSOLE_warnTag();
            CONSOLE_msg(296);
            continue;
        }
        const DataColumns cols(file.line());
        if (!cols.has(BATTLE_REBIRTH_INTS)) {
            reportShortLine(path, file.lineNumber());
            continue;
        }
        BattleRebirthRow& r = BattleRebirthTable[level - 1];
        for (int c = 0; c < BATTLE_REBIRTH_INTS; ++c) r.v[c] = DATA_parseInt(cols.at(c + 1), 0);
    }
    return 1;
}

const int32_t* SKILL_getRebirthEntry(int kind, int rebirthLevel) {
    if (kind < 1 || kind > REBIRTH_KINDS) return nullptr;
    if (rebirthLevel < 1 || rebirthLevel > static_cast<int>(RebirthTable[kind - 1].size())) return nullptr;
    return RebirthTable[kind - 1][rebirthLevel - 1].v;
}

int SKILL_drawRebirthValue(int kind, int rebirthLevel, int column) {
    const int32_t* e = SKILL_getRebirthEntry(kind, rebirthLevel);
    if (!e || column < kFirstValueColumn || column > kLastSpreadColumn) return kNoRebirth;
    // An odd column is taken as its pair's value: 3 reads 2, 7 reads 6.
    const int valueColumn = column & ~1;
    const int64_t v = e[valueColumn];
    const int64_t spread = e[valueColumn + 1];
    // Without a spread the value is returned as it is and no random number is drawn.
    if (spread == 0) return static_cast<int>(v);
    // A spread near the ends of the int range keeps its bounds within it.
    const int64_t r = UTIL_random(static_cast<int>(std::clamp<int64_t>(100 - spread, INT32_MIN, INT32_MAX)),
                                  static_cast<int>(std::clamp<int64_t>(100 + spread, INT32_MIN, INT32_MAX)));
    // Takes r percent of the value, rounding a positive result to nearest: 75 with r 93 is 7025 /
    // 100 = 70. The product is 64-bit because it can exceed an int before the division.
    return static_cast<int>(std::clamp<int64_t>((v * r + 50) / 100, INT32_MIN, INT32_MAX));
}

int SKILL_getRebirthValue(int kind, int rebirthLevel, int column) {
    // Tests the current setting, while the draw tests the size the table got when it was read.
    if (rebirthLevel <= 0 || rebirthLevel > levels()) return kNoRebirth;
    return SKILL_drawRebirthValue(kind, rebirthLevel, column);
}

int SKILL_getBattleRebirthInt(int rebirthLevel, int column) {
    if (rebirthLevel < 1 || rebirthLevel > static_cast<int>(BattleRebirthTable.size())) return -1;
    if (column < 0 || column >= BATTLE_REBIRTH_INTS) return -1;
    return BattleRebirthTable[rebirthLevel - 1].v[column];
}

void TECH_freeRidePetTable() {
    if (RidePetTable) MYFREE(RidePetTable);
    RidePetTable = nullptr;
    // Cleared with the pointer, because TECH_getRidePetRow relies on the count alone before it
    // reads the table.
    TECH_ridePetNum = 0;
}

int TECH_readRidePetFile() {
    TECH_freeRidePetTable();
    const char* path = SetupConfig.ridepetfile;
    DataFile file(path);
    int lines = 0;
    RidePetTable = DATA_startTable<RidePetRow>(file, &lines, {DataNoMemory::PlacedMessage764});
    if (!RidePetTable) return 0;
    int rows = 0;
    // Stops at the row count the table was started with, so no line is written past its end.
    while (rows < lines && file.nextDataLine()) {
        const DataColumns cols(file.line());
        if (!cols.has(RIDEPET_INTS)) {
            if (!cols.has(2)) CONSOLE_warnTag();
            CONSOLE_msg(765, path, file.lineNumber());
            continue;  // the row is taken by the next line
        }
        for (int c = 0; c < RIDEPET_INTS; ++c) RidePetTable[rows].v[c] = DATA_parseInt(cols.at(c + 1), 0);
        ++rows;
    }
    TECH_ridePetNum = rows;
    return 1;
}

int TECH_getRidePetRow(int baseImage) {
    // The first match wins when an image is listed twice. The -1 for no match can go straight to
    // TECH_getRidePetInt, which answers -1 to it.
    for (int i = 0; i < TECH_ridePetNum; ++i)
        if (RidePetTable[i].v[0] == baseImage) return i;
    return -1;
}

int TECH_getRidePetInt(int row, int column) {
    if (!RidePetTable || row < 0 || row >= TECH_ridePetNum || column < 0 || column >= RIDEPET_INTS) return -1;
    return RidePetTable[row].v[column];
}
