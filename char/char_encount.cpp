// Encounter areas: the encounter file read into one table at start-up, each area registered on the
// encounter layer of its floor, and the rate lookups of walking, warping and login.

#include "char/char_encount.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/enemy.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "map/map_floor.h"
#include "map/map_services.h"

// Reads the encounter file into rows and writes each used row's index into the cells its rectangle
// covers, so a rate lookup goes from cell to row without searching. Because cells hold indexes,
// rows must keep their places once registered. The floors have to be loaded beforehand, and so do
// the dungeon entries, since rows are checked against both. Rows beyond those read stay at their
// defaults with ENCOUNT_USE at 0, which keeps them out of registration and id searches.
EncountArea* EncountTable = nullptr;
int EncountTableNum = 0;

namespace {

constexpr const char* kUnit = "char/char_encount";
constexpr int kLineSize = 1024;
constexpr int kAreaNumberMax = 65535;  // the encounter layer stores 16-bit area numbers
constexpr int kMsgSyntax = 9;
constexpr int kMsgReadCount = 387;
constexpr int kMsgBadDungeon = 389;
constexpr int kMsgNoFloor = 390;
constexpr int kGroups = 10;

// Sets the values a row keeps where its line has no usable column; -1 stands for none in the ids
// and group slots. ENCOUNT_USE ends at 0, so the row counts as free.
void setDefaults(EncountArea& a) {
    for (int& v : a.data) v = 0;
    a.data[ENCOUNT_INDEX] = -1;
    a.data[ENCOUNT_SEQNO] = -1;
    a.data[ENCOUNT_MAPID] = -1;
    a.data[ENCOUNT_ENCOUNTPROB_MIN] = 1;
    a.data[ENCOUNT_ENCOUNTPROB_MAX] = 50;
    a.data[ENCOUNT_ENEMYMAXNUM] = 4;
    a.data[ENCOUNT_NEXTENCOUNTID] = -1;
    for (int i = 0; i < kGroups; ++i) {
        a.data[ENCOUNT_GROUPID1 + i] = -1;
        a.data[ENCOUNT_CREATEPROB1 + i] = -1;
    }
}

// Data lines: those that start neither with '#' nor with a line feed (read in 1,023-byte pieces).
int countDataLines(FILE* f) {
    char line[kLineSize];
    int n = 0;
    while (std::fgets(line, sizeof line, f))
        if (line[0] != '#' && line[0] != '\n') ++n;
    return n;
}

void printPrefix(int line) {
    CONSOLE_printf("%s:%d ", kUnit, line);
}

// The same check as the group file's: a group id other than -1 named twice.
bool duplicateGroups(const EncountArea& a) {
    // Hands over the address of the first group id; the ids lie next to each other in `data`.
    return ENEMY_hasDuplicateId(&a.data[ENCOUNT_GROUPID1]) != 0;
}

bool dungeonExists(int configId, int seqNo) {
    for (int i = 0; i < DungeonEntryNum; ++i)
        if (DungeonEntryTable[i].use && DungeonEntryTable[i].configId == configId &&
            DungeonEntryTable[i].seqNo == seqNo)
            return true;
    return false;
}

// One line into a row; false drops the line.
bool parseLine(char* line, const char* path, int lineNo, EncountArea& a) {
    char col[kLineSize];
    int v[14];
    // The first 14 columns are required, and one missing drops the line. Columns count from 1 but
    // `v` from 0, so column 11 is `v[10]`.
    for (int c = 1; c <= 14; ++c) {
        if (UTIL_GETFIELD(line, "\t", c, col, sizeof col) != 1) {
            printPrefix(__LINE__);
            CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgSyntax, path, lineNo));
            return false;
        }
        // Text that is no number becomes 0, so an empty column 11 fails the range check below.
        v[c - 1] = std::atoi(col);
    }
    if (v[10] < 1 || v[10] > 10) {
        printPrefix(__LINE__);
        CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgSyntax, path, lineNo));
        return false;
    }
    a.data[ENCOUNT_INDEX] = v[0];
    a.data[ENCOUNT_SEQNO] = v[1];
    a.data[ENCOUNT_MAPID] = v[2];
    a.data[ENCOUNT_FLOOR] = v[3];
    // The two corners may come in either order. Columns 5 to 8 holding 30, 10, 20, 40 give X 20, Y
    // 10, width 10 and height 30. Width and height are differences, not cell counts.
    a.data[ENCOUNT_X] = v[4] < v[6] ? v[4] : v[6];
    a.data[ENCOUNT_Y] = v[5] < v[7] ? v[5] : v[7];
    a.data[ENCOUNT_WIDTH] = (v[4] > v[6] ? v[4] : v[6]) - a.data[ENCOUNT_X];
    a.data[ENCOUNT_HEIGHT] = (v[5] > v[7] ? v[5] : v[7]) - a.data[ENCOUNT_Y];
    a.data[ENCOUNT_ENCOUNTPROB_MIN] = v[8] < v[9] ? v[8] : v[9];
    a.data[ENCOUNT_ENCOUNTPROB_MAX] = v[8] > v[9] ? v[8] : v[9];
    a.data[ENCOUNT_ENEMYMAXNUM] = v[10];
    a.data[ENCOUNT_ZORDER] = v[11];
    a.data[ENCOUNT_NEXTENCOUNTID] = v[12];
    a.data[ENCOUNT_NEXTENCOUNTPROB] = v[13];
    for (int c = 15; c <= 34; ++c) {
        // Columns 15 to 24 fill the ten group ids and 25 to 34 their ten create rates, so column
        // 27 is the rate of the third group.
        const int field = c <= 24 ? ENCOUNT_GROUPID1 + (c - 15) : ENCOUNT_CREATEPROB1 + (c - 25);
        if (UTIL_GETFIELD(line, "\t", c, col, sizeof col) != 1) {
            printPrefix(__LINE__);
            CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgSyntax, path, lineNo));
            // Unlike the first 14 columns, a missing one here is only reported; the slot keeps its
            // -1 and the line stays.
            continue;
        }
        // An empty column has to keep -1, as atoi would turn it into group id 0.
        if (col[0]) a.data[field] = std::atoi(col);
    }
    // Columns 35 and 36 are optional: without them the values stay 0 and nothing is reported.
    if (UTIL_GETFIELD(line, "\t", 35, col, sizeof col) == 1) a.data[ENCOUNT_ENEMYLEVEL] = std::atoi(col);
    if (UTIL_GETFIELD(line, "\t", 36, col, sizeof col) == 1) a.data[ENCOUNT_RANDRANGE] = std::atoi(col);
    if (duplicateGroups(a)) {
        CONSOLE_printf("%s:%d error:check redundancy error.file:%s line:%d\n", kUnit, __LINE__, path, lineNo);
        return false;
    }
    // A row on the dungeon map set must name, in its first two columns, the config id and sequence
    // number of a dungeon entry in use.
    if (a.data[ENCOUNT_MAPID] == MAPSET_DUNGEON && !dungeonExists(v[0], v[1])) {
        printPrefix(__LINE__);
        CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgBadDungeon, lineNo));
        return false;
    }
    return true;
}

// Paints one row onto its floor. The table must already be complete, because the z-order of the
// row that holds a cell is looked up there.
void registerArea(int number) {
    const EncountArea& a = EncountTable[number];
    const int mapid = a.data[ENCOUNT_MAPID], floorid = a.data[ENCOUNT_FLOOR];
    FloorRecord* f = mapid >= 0 && mapid < MAPSET_NUM ? MAP_getFloor(__LINE__, mapid, floorid) : nullptr;
    if (!f) {
        printPrefix(__LINE__);
        CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgNoFloor, mapid, floorid));
        return;
    }
    // On an extended floor the far edge is left out: X 20 with width 10 covers cells 20 to 29
    // there, and 20 to 30 elsewhere.
    const int cut = f->extended == 1 ? 1 : 0;
    int x1 = a.data[ENCOUNT_X] + a.data[ENCOUNT_WIDTH] - cut;
    int y1 = a.data[ENCOUNT_Y] + a.data[ENCOUNT_HEIGHT] - cut;
    // Both corners are held inside the floor, since the cell index below has no check of its own.
    // An area wholly outside leaves an empty range and paints nothing.
    if (x1 >= f->xsize) x1 = f->xsize - 1;
    if (y1 >= f->ysize) y1 = f->ysize - 1;
    const int x0 = a.data[ENCOUNT_X] < 0 ? 0 : a.data[ENCOUNT_X];
    const int y0 = a.data[ENCOUNT_Y] < 0 ? 0 : a.data[ENCOUNT_Y];
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y) {
            uint16_t& cell = f->encount[x + y * f->xsize];
            const int held = cell;
            // A held area with equal or higher z-order keeps the cell: against a held 5, a new 5
            // is passed over and a new 6 takes it.
            if (held != 0 && held < EncountTableNum && EncountTable[held].data[ENCOUNT_USE] &&
                EncountTable[held].data[ENCOUNT_ZORDER] >= a.data[ENCOUNT_ZORDER])
                continue;
            cell = static_cast<uint16_t>(number);
            // Written for each cell won, so the floor's level comes from the last area that took a
            // cell on it.
            f->level = a.data[ENCOUNT_ENEMYLEVEL] + a.data[ENCOUNT_RANDRANGE];
        }
}

// The area of a cell, or null (no area, bad floor or position).
const EncountArea* areaAt(int mapSet, int floor, int x, int y) {
    const int n = MAP_getEncountArea(mapSet, floor, x, y);
    // Numbers left on the floors after the table was released are refused here, because the count
    // is then 0.
    if (n < 0 || n >= EncountTableNum || !EncountTable) return nullptr;
    return &EncountTable[n];
}

int clampRate(int v) {
    return v < 0 ? 0 : v > 100 ? 100 : v;
}

}  // namespace

void ENCOUNT_endEncount() {
    if (EncountTable) MyFree(EncountTable, kUnit, __LINE__);
    EncountTable = nullptr;
    EncountTableNum = 0;
}

int ENCOUNT_initEncountFrom(const char* path, const char* dungeonPath) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        CONSOLE_printf("%s:%d %s\n", kUnit, __LINE__, std::strerror(errno));
        return 0;
    }
    int size = SetupConfig.encountmemorynum;
    if (size > kAreaNumberMax) {
        printPrefix(__LINE__);
        CONSOLE_printf("encountmemorynum is over %d, encount may get error.\n", kAreaNumberMax);
    }
    if (size < 0) size = 0;
    // Room is the configured number plus the data lines of both files: 100 with 40 and 10 lines
    // makes 150 rows. The dungeon file is only counted here; none of its rows are read.
    size += countDataLines(f);
    if (dungeonPath && dungeonPath[0]) {
        if (FILE* d = std::fopen(dungeonPath, "rb")) {
            size += countDataLines(d);
            std::fclose(d);
        }
    }
    // Comes after the file was opened, so a wrong path leaves the present table in place.
    ENCOUNT_endEncount();
    EncountTable = static_cast<EncountArea*>(
        MyAlloc(static_cast<int>(sizeof(EncountArea)) * (size > 0 ? size : 1), kUnit, __LINE__));
    if (!EncountTable) {
        CONSOLE_printf("%s:%d Can't allocate Memory %d\n", kUnit, __LINE__,
                       static_cast<int>(sizeof(EncountArea)) * size);
        std::fclose(f);
        return 0;
    }
    EncountTableNum = size;
    for (int i = 0; i < size; ++i) setDefaults(EncountTable[i]);
    std::rewind(f);
    char line[kLineSize];
    int lineNo = 0, rows = 0;
    while (std::fgets(line, sizeof line, f)) {
        ++lineNo;
        if (line[0] == '#' || line[0] == '\n') continue;
        if (rows >= size) break;
        UTIL_cutCrLf(line);
        char* p = line;
        while (*p == ' ') ++p;
        EncountArea& a = EncountTable[rows];
        setDefaults(a);
        if (!parseLine(p, path, lineNo, a)) {
            // parseLine may fail after filling part of the row. The reset matters most for the
            // last line, when no later line reuses the row.
            setDefaults(a);
            continue;
        }
        a.data[ENCOUNT_USE] = 1;
        ++rows;
    }
    std::fclose(f);
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgReadCount, rows));
    // Starts only when every line is read, and goes in table order, so the z-order rule meets the
    // rows in file order.
    for (int i = 0; i < EncountTableNum; ++i)
        if (EncountTable[i].data[ENCOUNT_USE]) registerArea(i);
    return 1;
}

int ENCOUNT_initEncount() {
    return ENCOUNT_initEncountFrom(SetupConfig.encountfile, SetupConfig.dungeonencountfile);
}

// Free rows carry the id -1, so without the test of ENCOUNT_USE a search for -1 would find one.
int ENCOUNT_getIndexFromId(int id) {
    for (int i = 0; i < EncountTableNum; ++i)
        if (EncountTable[i].data[ENCOUNT_USE] && EncountTable[i].data[ENCOUNT_INDEX] == id) return i;
    return -1;
}

// A cell without an area answers 0 whatever incense is burning. Elsewhere a positive
// CHAR_INCENSEHIGH replaces the area's own lowest rate.
int CHAR_getEncountProbMin(Chara* chara, int mapSet, int floor, int x, int y) {
    const EncountArea* a = areaAt(mapSet, floor, x, y);
    if (!a) return 0;
    if (chara && chara->data[CHAR_INCENSEHIGH] > 0) return clampRate(chara->data[CHAR_INCENSEHIGH]);
    return clampRate(a->data[ENCOUNT_ENCOUNTPROB_MIN]);
}

int CHAR_getEncountProbMax(Chara* chara, int mapSet, int floor, int x, int y) {
    const EncountArea* a = areaAt(mapSet, floor, x, y);
    if (!a) return 0;
    int v = a->data[ENCOUNT_ENCOUNTPROB_MAX];
    // With steps left, no low value and a high value of 80, an area of 1 to 50 answers 80 here and
    // 80 as its lowest rate too.
    if (chara && chara->data[CHAR_INCENSESTEPS] > 0 && chara->data[CHAR_INCENSELOW] <= 0 &&
        chara->data[CHAR_INCENSEHIGH] > 0)
        v = chara->data[CHAR_INCENSEHIGH];
    return clampRate(v);
}
