// The NPC files: reading `npcfile` and `dungeonnpcfile` into the NPC creation table and the to-boss file
// into its table at start-up, and writing the generated dungeons' rules back at shutdown.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/alloc.h"
#include "core/console.h"
#include "core/data_lines.h"
#include "core/setup_config.h"
#include "core/util.h"
#include "map/map_services.h"
#include "npc/npc_services.h"

ToBossNpcEntry* ToBossNpcTable = nullptr;
int ToBossNpcNum = 0;
int ToBossNpcReadNum = 0;
int ToBossNpcEnabledNum = 0;

namespace {

constexpr const char* kSourceName = "npc/npccreate.c";
// Type, name, integers 1-22, argument.
constexpr int kNpcColumns = 3 + NPC_CREATE_INT_NUM;
constexpr int kNameColumn = 2;
constexpr int kFirstIntColumn = 3;
constexpr int kArgColumn = kNpcColumns;
// Right after integer 3 the reader knows whether a dungeon row's dungeon still exists.
constexpr int kDungeonKeyColumn = 5;
constexpr int kWriteLineSize = 65536;
// The pilot file's columns: id, image, required item, messages 1-3, reward item, enabled, name.
constexpr int kToBossColumns = 9;
constexpr int kToBossEnabledColumn = 8;

// Set once the NPC files are in the table. Until then (a stop during start-up, a failed read) the table
// does not hold the generated dungeons' rules, and writing it back would empty their file. Read and
// written under NpcCreateLock.
bool NpcFilesRead = false;

// The usual decimal conversion, saturated at 32 bits; text that is no number reads 0.
int32_t toInt32(std::string_view field) {
    const std::string text(field);
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int32_t absInt32(int32_t v) {
    if (v == INT32_MIN) return INT32_MAX;
    return v < 0 ? -v : v;
}

bool isRectangleInt(int index) {
    // Integers 8 to 11.
    return index >= 7 && index <= 10;
}

void copyName(char* dst, size_t size, std::string_view src) {
    const std::string text(src);
    UTIL_strncpyDbcs(dst, text.c_str(), size, 1);
}

FILE* openRead(const char* path) {
    return path[0] != '\0' ? std::fopen(path, "rb") : nullptr;
}

// Releases every argument of the table and the table itself.
void freeCreateTable() {
    if (NpcCreateTable != nullptr) {
        for (int i = 0; i < NpcCreateNum; ++i) NPC_releaseCreateArg(&NpcCreateTable[i]);
        MYFREE(NpcCreateTable);
    }
    NpcCreateTable = nullptr;
    NpcCreateNum = 0;
    NpcGenCursor = 0;
}

enum class LineResult { Added, Skipped, NoMemory };

// One data line into the row `e`, which is cleared first, so a skipped line leaves it for the next.
LineResult readNpcLine(const char* path, const DataLineReader& reader, NpcCreateEntry& e) {
    std::memset(&e, 0, sizeof e);
    const std::vector<std::string_view> fields =
        DATA_splitTabs(std::string_view(reader.text(), reader.length()));
    const std::string typeName(fields[0]);
    const int type = NPC_findTypeByName(typeName.c_str());
    if (type < 0) {
        CONSOLE_msg(399, typeName.c_str());
        return LineResult::Skipped;
    }
    e.type = type;
    e.handlers = NpcTypeTable[type].handlers;
    const int columns = static_cast<int>(fields.size());
    for (int col = kNameColumn; col <= columns; ++col) {
        const std::string_view field = fields[col - 1];
        if (col == kNameColumn) {
            copyName(e.name, sizeof e.name, field);
        } else if (col < kArgColumn) {
            const int index = col - kFirstIntColumn;
            const int32_t v = toInt32(field);
            e.*NpcCreateInts[index] = isRectangleInt(index) ? absInt32(v) : v;
        } else if (col == kArgColumn) {
            char* buf = NPC_allocCreateArg(&e, static_cast<int>(field.size()) + 1);
            if (buf == nullptr) {
                CONSOLE_printf("%s:%d Cannot allocate memory %d\n", kSourceName, __LINE__,
                               static_cast<int>(field.size()));
                return LineResult::NoMemory;
            }
            std::memcpy(buf, field.data(), field.size());
            buf[field.size()] = '\0';
        } else {
            CONSOLE_yellow("%s:%d err: columns over \n", kSourceName, __LINE__);
        }
        if (col == kDungeonKeyColumn && e.owner == NPC_OWNER_DUNGEON &&
            MAP_findDungeonEntry(e.key2, e.key3) < 0)
            return LineResult::Skipped;  // the dungeon is gone
    }
    if (columns < kNpcColumns) {
        CONSOLE_msg(397, path, reader.lineNo());
        return LineResult::Skipped;
    }
    e.use = 1;
    return LineResult::Added;
}

// Reads the file's rules into the rows from `*next` on. The count of rows added, or -1 when an argument
// could not be allocated.
int readNpcFile(const char* path, FILE* f, int* next) {
    DataLineReader reader(f);
    int added = 0;
    while (reader.nextDataLine()) {
        if (reader.length() == 0) continue;
        // The row count came from the same lines, so a row is always left; the check keeps it so.
        if (*next >= NpcCreateNum) break;
        NpcCreateEntry& e = NpcCreateTable[*next];
        const LineResult r = readNpcLine(path, reader, e);
        if (r == LineResult::NoMemory) return -1;
        if (r == LineResult::Skipped) {
            NPC_releaseCreateArg(&e);
            std::memset(&e, 0, sizeof e);
            continue;
        }
        ++*next;
        ++added;
    }
    return added;
}

// A field that would cut or split a line of the dungeon file.
bool breaksLine(const char* text) {
    return text != nullptr && std::strpbrk(text, "\t\r\n") != nullptr;
}

}  // namespace

int NPC_readNpcFiles() {
    NpcFilesRead = false;
    freeCreateTable();
    const char* path = SetupConfig.npcfile;
    FILE* f = openRead(path);
    if (f == nullptr) {
        CONSOLE_printf("%s:%d file open error [%s]\n", kSourceName, __LINE__, path);
        return 0;
    }
    long long count = SetupConfig.npccreatenum > 0 ? SetupConfig.npccreatenum : 0;
    count += DATA_countDataLines(f);
    std::fclose(f);
    const char* dungeonPath = SetupConfig.dungeonnpcfile;
    if (FILE* d = openRead(dungeonPath)) {
        count += DATA_countDataLines(d);
        std::fclose(d);
    }
    f = openRead(path);
    if (f == nullptr) {
        CONSOLE_printf("%s:%d file open error [%s]\n", kSourceName, __LINE__, path);
        return 0;
    }
    const long long bytes = count * static_cast<long long>(sizeof(NpcCreateEntry));
    if (count > 0) {
        NpcCreateTable =
            bytes <= INT_MAX ? static_cast<NpcCreateEntry*>(MYALLOC(static_cast<int>(bytes))) : nullptr;
        if (NpcCreateTable == nullptr) {
            CONSOLE_printf("%s:%d Can't allocate Memory %lld\n", kSourceName, __LINE__, bytes);
            std::fclose(f);
            return 0;
        }
        std::memset(NpcCreateTable, 0, static_cast<size_t>(bytes));
    }
    NpcCreateNum = static_cast<int>(count);
    int next = 0;
    const int added = readNpcFile(path, f, &next);
    std::fclose(f);
    if (added < 0) {
        freeCreateTable();
        return 0;
    }
    CONSOLE_msg(400, added);
    if (FILE* d = openRead(dungeonPath)) {
        const int dungeonAdded = readNpcFile(dungeonPath, d, &next);
        std::fclose(d);
        if (dungeonAdded < 0) {
            freeCreateTable();
            return 0;
        }
        CONSOLE_msg(401, dungeonAdded);
    }
    NpcFilesRead = true;
    return 1;
}

void NPC_saveDungeonNpcFile() {
    const char* path = SetupConfig.dungeonnpcfile;
    // The lock comes first: a stop while start-up is still reading the files must wait for the reader.
    std::lock_guard<PlatformMutex> lock(NpcCreateLock);
    if (!NpcFilesRead) {
        CONSOLE_yellow("%s:%d npc files not read, %s kept\n", kSourceName, __LINE__, path);
        return;
    }
    FILE* f = path[0] != '\0' ? std::fopen(path, "wb") : nullptr;
    if (f == nullptr) {
        CONSOLE_printf("%s:%d file open error( write)[%s]\n", kSourceName, __LINE__, path);
        return;
    }
    std::string line;
    for (int i = 0; i < NpcCreateNum; ++i) {
        const NpcCreateEntry& e = NpcCreateTable[i];
        if (!e.use || e.owner != NPC_OWNER_DUNGEON) continue;
        const char* arg = e.arg ? e.arg : "";
        // A tab or line end inside a field would shift the columns or split the row at the next start.
        if (breaksLine(e.name) || breaksLine(arg)) {
            CONSOLE_yellow("%s:%d dungeon npc %d skipped: a tab or line end in its name or argument\n",
                           kSourceName, __LINE__, i);
            continue;
        }
        const char* typeName = e.type >= 0 && e.type < NPC_TYPE_NUM ? NpcTypeTable[e.type].name : "";
        line.assign(typeName).append("\t").append(e.name).append("\t");
        for (int32_t NpcCreateEntry::*field : NpcCreateInts)
            line.append(std::to_string(e.*field)).append("\t");
        line.append(arg).append("\n");
        // A cut line would come back as a different rule: a line that does not fit is left out whole.
        if (line.size() >= static_cast<size_t>(kWriteLineSize)) {
            CONSOLE_yellow("%s:%d buffer over error\n", kSourceName, __LINE__);
            continue;
        }
        std::fwrite(line.data(), 1, line.size(), f);
    }
    std::fclose(f);
}

int NPC_readToBossNpcFile() {
    MYFREEIFSET(ToBossNpcTable);
    ToBossNpcTable = nullptr;
    ToBossNpcNum = ToBossNpcReadNum = ToBossNpcEnabledNum = 0;
    const char* path = SetupConfig.tobossnpcfile;
    FILE* f = openRead(path);
    if (f == nullptr) {
        CONSOLE_printf("%s:%d %s\n", kSourceName, __LINE__, std::strerror(errno));
        return 0;
    }
    const int count = DATA_countDataLines(f);
    if (std::fseek(f, 0, SEEK_SET) != 0) {
        CONSOLE_printf("%s:%d Seek Error\n", kSourceName, __LINE__);
        std::fclose(f);
        return 0;
    }
    if (count > 0) {
        const long long bytes = count * static_cast<long long>(sizeof(ToBossNpcEntry));
        ToBossNpcTable =
            bytes <= INT_MAX ? static_cast<ToBossNpcEntry*>(MYALLOC(static_cast<int>(bytes))) : nullptr;
        if (ToBossNpcTable == nullptr) {
            CONSOLE_printf("%s:%d Can't allocate Memory %lld\n", kSourceName, __LINE__, bytes);
            std::fclose(f);
            return 0;
        }
        std::memset(ToBossNpcTable, 0, static_cast<size_t>(bytes));
    }
    ToBossNpcNum = count;
    int front = 0;
    int back = count - 1;
    DataLineReader reader(f);
    while (reader.nextDataLine() && front <= back) {
        if (reader.length() == 0) continue;
        const std::vector<std::string_view> fields =
            DATA_splitTabs(std::string_view(reader.text(), reader.length()));
        const bool whole = fields.size() >= kToBossColumns;
        // Column 8 places the row: enabled rows from the front, the others from the back. A row missing a
        // column counts as disabled, so every row of the front part, the one pilots are drawn from, is
        // whole.
        const bool enabled = whole && toInt32(fields[kToBossEnabledColumn - 1]) != 0;
        ToBossNpcEntry& row = ToBossNpcTable[enabled ? front++ : back--];
        int32_t ToBossNpcEntry::*const ints[] = {&ToBossNpcEntry::id,           &ToBossNpcEntry::image,
                                                 &ToBossNpcEntry::requiredItem, &ToBossNpcEntry::message1,
                                                 &ToBossNpcEntry::message2,     &ToBossNpcEntry::message3,
                                                 &ToBossNpcEntry::rewardItem};
        if (fields.size() >= kToBossEnabledColumn) row.enabled = toInt32(fields[kToBossEnabledColumn - 1]);
        for (size_t i = 0; i < std::size(ints) && i < fields.size(); ++i) row.*ints[i] = toInt32(fields[i]);
        if (!whole) {
            CONSOLE_warnTag();
            CONSOLE_msg(9, path, reader.lineNo());
            continue;
        }
        copyName(row.name, sizeof row.name, fields[kToBossColumns - 1]);
        ++ToBossNpcReadNum;
        if (enabled) ++ToBossNpcEnabledNum;
    }
    std::fclose(f);
    return 1;
}
