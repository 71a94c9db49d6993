// Readers of the experience and list files: one integer, or two tab-separated integers, per line.

#include "core/explist.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/alloc.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/util.h"

int* ExpList = nullptr;
int ExpListNum = 0;
int* EnemyExpList = nullptr;
int EnemyExpListNum = 0;
ExpListPair* PartyExpList = nullptr;
int PartyExpListNum = 0;
ExpListPair* HeadCoverList = nullptr;
int HeadCoverListNum = 0;

namespace {

// Lines are read in pieces of at most 255 bytes.
constexpr int EXPLIST_LINE_SIZE = 256;

// How one list file is read and where its table goes.
struct ExpListSpec {
    const char* fileName;
    const char* openError;  // printed after the warning tag when the file does not open
    int columns;            // 1: one integer per row; 2: a pair per row
    void** table;
    int* count;
};

// Cuts the line at its first CR or LF; true when it is an entry line (not empty, not "#").
bool entryLine(char* line) {
    line[strcspn(line, "\r\n")] = '\0';
    return line[0] != '\0' && line[0] != '#';
}

// Decimal value of the leading digits, 0 when there are none (saturated to 32 bits).
int leadingInt(const char* text) {
    long long v = strtoll(text, nullptr, 10);
    if (v > 2147483647LL) return 2147483647;
    if (v < -2147483648LL) return -2147483647 - 1;
    return static_cast<int>(v);
}

void release(void** table, int* count) {
    if (*table) MYFREE(*table);
    *table = nullptr;
    *count = 0;
}

// Reads the file into a new block that replaces the table only when the read succeeded: a failed
// reload keeps the list in use.
int readList(const ExpListSpec& spec) {
    FILE* f = fopen(spec.fileName, "rb");
    if (!f) {
        CONSOLE_warnTag();
        CONSOLE_printf("%s", spec.openError);
        return 0;
    }
    char line[EXPLIST_LINE_SIZE];
    int rows = 0;
    while (fgets(line, sizeof line, f))
        if (entryLine(line)) rows++;
    if (fseek(f, 0, SEEK_SET) != 0) {
        CONSOLE_yellow("%s:%d Seek Error\n", __FILE__, __LINE__);
        fclose(f);
        return 0;
    }
    const int rowSize = spec.columns == 1 ? 4 : 8;
    // At least one row, so an empty list still owns a block and never reads from nowhere.
    const int size = (rows > 0 ? rows : 1) * rowSize;
    auto* ints = static_cast<int*>(MYALLOC(size));
    if (!ints) {
        CONSOLE_yellow("%s:%d Can't allocate Memory %d\n", __FILE__, __LINE__, size);
        fclose(f);
        return 0;
    }
    for (int i = 0; i < size / 4; i++) ints[i] = -1;
    int stored = 0;
    // The file may have grown between the passes: never store more rows than were counted.
    while (stored < rows && fgets(line, sizeof line, f)) {
        if (!entryLine(line)) continue;
        if (spec.columns == 1) {
            ints[stored] = leadingInt(line);
        } else {
            char field[EXPLIST_LINE_SIZE];
            UTIL_GETFIELD(line, "\t", 1, field, sizeof field);
            ints[stored * 2] = leadingInt(field);
            // A line without a tab leaves the first field here: the pair holds one value twice.
            UTIL_GETFIELD(line, "\t", 2, field, sizeof field);
            ints[stored * 2 + 1] = leadingInt(field);
        }
        stored++;
    }
    fclose(f);
    release(spec.table, spec.count);
    *spec.table = ints;
    *spec.count = stored;
    return 1;
}

}  // namespace

int CONFIG_readExpList() {
    return readList({GameRules.explistfile, "explist file open error\n", 1,
                     reinterpret_cast<void**>(&ExpList), &ExpListNum});
}

int CONFIG_readEnemyExpList() {
    return readList({GameRules.enemyexplistfile, "enemyexplist file open error\n", 1,
                     reinterpret_cast<void**>(&EnemyExpList), &EnemyExpListNum});
}

int CONFIG_readPartyExpList() {
    return readList({GameRules.partyexplistfile, "partyexplist file open error\n", 2,
                     reinterpret_cast<void**>(&PartyExpList), &PartyExpListNum});
}

int CONFIG_readHeadCoverList() {
    return readList({GameRules.headcoverlistfile, "headcoverlist file open error\n", 2,
                     reinterpret_cast<void**>(&HeadCoverList), &HeadCoverListNum});
}

void CONFIG_releaseExpList() {
    release(reinterpret_cast<void**>(&ExpList), &ExpListNum);
}
void CONFIG_releaseEnemyExpList() {
    release(reinterpret_cast<void**>(&EnemyExpList), &EnemyExpListNum);
}
void CONFIG_releasePartyExpList() {
    release(reinterpret_cast<void**>(&PartyExpList), &PartyExpListNum);
}
void CONFIG_releaseHeadCoverList() {
    release(reinterpret_cast<void**>(&HeadCoverList), &HeadCoverListNum);
}
