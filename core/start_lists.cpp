// Tables that start-up reads or builds for other subsystems: the item time limits, the table of
// logged-in players, the rate-drop counts and the pet equipment places.
#include "core/start_lists.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "core/alloc.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"

// Loads item time limits from a text file into one heap array sorted by id, which lookups then
// search by halving, and sets up the empty player table with its list ends and cursor. The limit
// reader goes through its file twice, first to size the array and then to fill it. Lookups rely on
// the array being sorted and on the row count matching it; before a successful read they answer
// -1.
ItemTimeLimit* ItemTimeLimitTable = nullptr;
int32_t ItemTimeLimitNum = 0;
ProfileEntry* ProfileList = nullptr;
int32_t ProfileListNum = 0;
int32_t ProfileListHead = -1;
int32_t ProfileListTail = -1;
int32_t ProfileListCursor = 0;
PlatformMutex ProfileListLock;

// Five values of 0 to 4 give 5^5 = 3125 combinations. Entry 1 is 6: one way to reach sum 0 plus
// five ways to reach 1. The largest sum is 20, so entries 20 and 21 are equal.
const int32_t RateDropTable[22] = {1,    6,    21,   56,   126,  247,  432,  687,  1007, 1372, 1753,
                                   2118, 2438, 2693, 2878, 2999, 3069, 3104, 3119, 3124, 3125, 3125};

// Empty at start: which item types pets wear, and where, is declared by the start-up scripts only.
std::unordered_map<int, int> PetEquipPlaceMap;

namespace {

// A line that counts as data: not a comment and not empty.
bool isDataLine(const char* line) {
    return line[0] != '#' && line[0] != '\n' && line[0] != '\r' && line[0] != '\0';
}

// Leaves the file at its end, so the caller must rewind before reading the rows.
int countDataLines(FILE* f, char* buf, int size) {
    int n = 0;
    while (std::fgets(buf, size, f))
        if (isDataLine(buf)) ++n;
    return n;
}

// Prints catalogue message `id` after this file's position, as the readers' reports do.
void printAt(int line, int id, ...) {
    va_list ap;
    va_start(ap, id);
    const char* text = TRANSLATE_vformat(nullptr, 0, id, ap);
    va_end(ap);
    CONSOLE_printf("%s:%d %s", __FILE__, line, text);
}

}  // namespace

void ITEM_ReadItemLimitFile() {
    const char* path = GameRules.itemlimitfile;
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        printAt(__LINE__, 550, path);
        return;
    }
    char line[1024];
    int count = countDataLines(f, line, sizeof line);
    if (count == 0) {
        std::fclose(f);
        return;
    }
    if (std::fseek(f, 0, SEEK_SET) != 0) {
        printAt(__LINE__, 551);
        std::fclose(f);
        return;
    }
    // The old table is dropped only here, so a file that cannot be opened, has no data lines or
    // cannot be rewound leaves the earlier limits in force.
    if (ItemTimeLimitTable) {
        MYFREE(ItemTimeLimitTable);
        ItemTimeLimitTable = nullptr;
        ItemTimeLimitNum = 0;
    }
    int bytes = static_cast<int>(sizeof(ItemTimeLimit)) * (count + 1);
    ItemTimeLimitTable = static_cast<ItemTimeLimit*>(MYALLOC(bytes));
    if (!ItemTimeLimitTable) {
        printAt(__LINE__, 552, bytes);
        std::fclose(f);
        return;
    }
    int lineNo = 0, rows = 0;
    while (std::fgets(line, sizeof line, f) && rows < count) {
        // Comments and empty lines count too, so reported numbers match the file.
        ++lineNo;
        if (!isDataLine(line)) continue;
        UTIL_cutCrLf(line);
        char field[256];
        if (!UTIL_GETFIELD(line, ",", 1, field, sizeof field) || field[0] == '\0') {
            printAt(__LINE__, 553, path, lineNo);
            continue;
        }
        int id = std::atoi(field);
        if (!UTIL_GETFIELD(line, ",", 2, field, sizeof field)) {
            printAt(__LINE__, 554, path, lineNo);
            continue;
        }
        // Rejected lines do not advance rows, so the filled entries stay contiguous.
        ItemTimeLimitTable[rows].itemId = id;
        ItemTimeLimitTable[rows].limit = std::atoi(field);
        ++rows;
    }
    std::fclose(f);
    ItemTimeLimitNum = rows;
    if (rows == 0) {
        CONSOLE_msg(556);
        return;
    }
    CONSOLE_msg(555, rows);
    std::sort(ItemTimeLimitTable, ItemTimeLimitTable + rows,
              [](const ItemTimeLimit& a, const ItemTimeLimit& b) { return a.itemId < b.itemId; });
}

int ITEM_getTimeLimit(int itemId) {
    auto* end = ItemTimeLimitTable + ItemTimeLimitNum;
    // With ids 10 and 30, a search for 20 stops at 30, and the id comparison below turns that into
    // -1. An empty table gives end at once.
    auto* it = std::lower_bound(ItemTimeLimitTable, end, itemId,
                                [](const ItemTimeLimit& r, int id) { return r.itemId < id; });
    return (it != end && it->itemId == itemId) ? it->limit : -1;
}

int INIT_allocProfileList() {
    int num = SetupConfig.fdnum + SetupConfig.dummynum + 1;
    int bytes = static_cast<int>(sizeof(ProfileEntry)) * num;
    ProfileList = static_cast<ProfileEntry*>(MYALLOC(bytes));
    if (!ProfileList) return 0;
    // Links start at -1 because 0 is a valid index.
    for (int i = 0; i < num; ++i) ProfileList[i] = ProfileEntry{0, -1, -1, nullptr};
    ProfileListNum = num;
    ProfileListHead = ProfileListTail = -1;
    ProfileListCursor = 0;
    return 1;
}
