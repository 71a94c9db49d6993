// Tables that start-up reads or builds for other subsystems: the item time limits, the about list,
// the profile list, the rate-drop counts and the pet equipment places.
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

ItemTimeLimit* ItemTimeLimitTable = nullptr;
int32_t ItemTimeLimitNum = 0;
AboutEntry* AboutList = nullptr;
int32_t AboutListNum = 0;
int32_t AboutListVersion = 0;
ProfileEntry* ProfileList = nullptr;
int32_t ProfileListNum = 0;
PlatformMutex ProfileListLock;

const int32_t RateDropTable[22] = {1,    6,    21,   56,   126,  247,  432,  687,  1007, 1372, 1753,
                                   2118, 2438, 2693, 2878, 2999, 3069, 3104, 3119, 3124, 3125, 3125};

// Empty at start: which item types pets wear, and where, is declared by the start-up scripts only.
std::unordered_map<int, int> PetEquipPlaceMap;

namespace {

// A line that counts as data: not a comment and not empty.
bool isDataLine(const char* line) {
    return line[0] != '#' && line[0] != '\n' && line[0] != '\r' && line[0] != '\0';
}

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
    auto* it = std::lower_bound(ItemTimeLimitTable, end, itemId,
                                [](const ItemTimeLimit& r, int id) { return r.itemId < id; });
    return (it != end && it->itemId == itemId) ? it->limit : -1;
}

int INIT_readAboutList() {
    const char* path = SetupConfig.aboutlist;
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        CONSOLE_printf("%s:%d %s\n", __FILE__, __LINE__, std::strerror(errno));
        return 0;
    }
    char line[256];
    int count = countDataLines(f, line, sizeof line);
    if (std::fseek(f, 0, SEEK_SET) != 0) {
        CONSOLE_printf("%s:%d Seek Error\n", __FILE__, __LINE__);
        std::fclose(f);
        return 0;
    }
    int bytes = static_cast<int>(sizeof(AboutEntry)) * (count > 0 ? count : 1);
    AboutEntry* table = static_cast<AboutEntry*>(MYALLOC(bytes));
    if (!table) {
        CONSOLE_printf("%s:%d Can't allocate Memory %d\n", __FILE__, __LINE__, bytes);
        std::fclose(f);
        return 0;
    }
    int lineNo = 0, rows = 0;
    while (std::fgets(line, sizeof line, f)) {
        ++lineNo;
        if (!isDataLine(line)) continue;
        UTIL_cutCrLf(line);
        if (line[0] == ' ') continue;
        char f1[64], f2[64], f3[256];
        if (rows >= count || !UTIL_GETFIELD(line, "\t", 1, f1, sizeof f1) ||
            !UTIL_GETFIELD(line, "\t", 2, f2, sizeof f2) || !UTIL_GETFIELD(line, "\t", 3, f3, sizeof f3)) {
            CONSOLE_warnTag();
            CONSOLE_printf("%s:%d ", __FILE__, __LINE__);
            CONSOLE_msg(9, path, lineNo);
            continue;
        }
        AboutEntry& e = table[rows++];
        e.first = std::atoi(f1);
        e.second = std::atoi(f2);
        STRCPYSAFE(e.text, sizeof e.text, f3);
    }
    std::fclose(f);
    AboutList = table;
    AboutListNum = rows;
    AboutListVersion = SetupConfig.aboutversion;
    CONSOLE_msg(408, rows);
    return 1;
}

int INIT_allocProfileList() {
    int num = SetupConfig.fdnum + SetupConfig.dummynum + 1;
    int bytes = static_cast<int>(sizeof(ProfileEntry)) * num;
    ProfileList = static_cast<ProfileEntry*>(MYALLOC(bytes));
    if (!ProfileList) return 0;
    ProfileListNum = num;
    return 1;
}
