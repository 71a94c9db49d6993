// The morph, second morph and guise tables: read once at start-up from `morphfile`, `morphmub2file`
// and `guisefile`, and the look-ups the metamorphosis and the title-item test make in them.

#include "char/char_morph.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "char/char_services.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/data_lines.h"
#include "core/setup_config.h"
#include "core/util.h"

namespace {

constexpr char kUnit[] = "etc/morph";
constexpr int kMsgMorphCount = 343;  // "[核心]成功读取到 %d 条变身技能图档数据\n"
constexpr int kMsgMub2Count = 344;   // "[核心]成功读取到 %d 条MUB2变身技能图档数据\n"
constexpr int kMsgGuiseCount = 345;  // "[核心]成功读取到 %d 条变装技能图档数据\n"
constexpr int kColumns = 3;

// A table as read: its rows (three integers each), their count, and for the second morph table the
// smallest and the largest first value.
struct ReadTable {
    int32_t (*rows)[kColumns] = nullptr;
    int count = 0;
    int smallest = INT_MAX;
    int largest = 0;
};

ReadTable morphTable;
ReadTable mub2Table;
ReadTable guiseTable;

// How one table is read: the value its rows start with, its allocation report, its count message and
// whether it keeps the range of its first column.
struct TableKind {
    int32_t startValue;
    const char* allocReport;
    int countMsg;
    bool keepsRange;
};

constexpr TableKind kMorphKind = {0, "%s:%d Can't allocate Memory %d\n", kMsgMorphCount, false};
constexpr TableKind kGuiseKind = {0, "%s:%d Can't allocate Memory %d\n", kMsgGuiseCount, false};
constexpr TableKind kMub2Kind = {-1, "%s:%d Can't allocate Morph Table Memory %d\n", kMsgMub2Count, true};

void releaseTable(ReadTable& t) {
    MYFREEIFSET(t.rows);
    t = ReadTable{};
}

// The three tab-separated fields of a line, each read whole however long the line is; false when
// one is missing. An empty field leaves its value in the row.
bool readRow(const char* line, size_t length, int32_t (&row)[kColumns]) {
    std::vector<char> field(length + 1);
    int32_t values[kColumns];
    std::memcpy(values, row, sizeof values);
    for (int c = 0; c < kColumns; ++c) {
        if (!UTIL_GETFIELD(line, "\t", c + 1, field.data(), field.size())) return false;
        if (field[0] != '\0') values[c] = UTIL_atoiClamped(field.data());
    }
    // A line that turns out short leaves the row as it was, so the next good line fills it clean.
    std::memcpy(row, values, sizeof values);
    return true;
}

int readTable(const char* path, const TableKind& kind, ReadTable& table) {
    FILE* f = path && path[0] ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        CONSOLE_printf("file open error\n");
        return 0;
    }
    const int lines = DATA_countDataLines(f);
    // A path that opens but cannot be read (a folder, a failing disk) is no table either.
    if (std::ferror(f)) {
        CONSOLE_printf("file open error\n");
        std::fclose(f);
        return 0;
    }
    if (std::fseek(f, 0, SEEK_SET) != 0) {
        CONSOLE_printf("%s:%d Seek Error\n", kUnit, __LINE__);
        std::fclose(f);
        return 0;
    }
    releaseTable(table);
    const int bytes = static_cast<int>(sizeof *table.rows) * (lines > 0 ? lines : 1);
    table.rows = static_cast<int32_t(*)[kColumns]>(MYALLOC(bytes));
    if (!table.rows) {
        CONSOLE_printf(kind.allocReport, kUnit, __LINE__, bytes);
        std::fclose(f);
        return 0;
    }
    for (int i = 0; i < (lines > 0 ? lines : 1); ++i)
        for (int32_t& v : table.rows[i]) v = kind.startValue;
    DataLineReader reader(f);
    int n = 0;
    while (n < lines && reader.nextDataLine()) {
        // A line that begins with a carriage return is a blank line of a CRLF file, not a short row.
        if (reader.length() == 0) continue;
        if (!readRow(reader.text(), reader.length(), table.rows[n])) {
            CONSOLE_yellow("%s:%d Syntax Error file:%s line:%d\n", kUnit, __LINE__, path, reader.lineNo());
            continue;
        }
        if (kind.keepsRange) {
            const int first = table.rows[n][0];
            if (first < table.smallest) table.smallest = first;
            if (first > table.largest) table.largest = first;
        }
        ++n;
    }
    std::fclose(f);
    table.count = n;
    CONSOLE_msg(kind.countMsg, n);
    return 1;
}

MorphLookTable lookTable(const ReadTable& t) {
    static_assert(sizeof(MorphLookRow) == sizeof *t.rows, "a look row is the three read values");
    return {reinterpret_cast<const MorphLookRow*>(t.rows), t.rows ? t.count : 0};
}

}  // namespace

int MORPH_initMorphFrom(const char* path) {
    return readTable(path, kMorphKind, morphTable);
}
int MORPH_initMorphMubFrom(const char* path) {
    return readTable(path, kMub2Kind, mub2Table);
}
int MORPH_initGuiseFrom(const char* path) {
    return readTable(path, kGuiseKind, guiseTable);
}

int MORPH_initMorph() {
    return MORPH_initMorphFrom(SetupConfig.morphfile);
}
int MORPH_initMorphMub() {
    return MORPH_initMorphMubFrom(SetupConfig.morphmub2file);
}
int MORPH_initGuise() {
    return MORPH_initGuiseFrom(SetupConfig.guisefile);
}

MorphLookTable MORPH_getGuiseTable() {
    return lookTable(guiseTable);
}
MorphLookTable MORPH_getMorphTable() {
    return lookTable(morphTable);
}

bool MORPH_findMub2(int image, int* kind) {
    const ReadTable& t = mub2Table;
    if (!t.rows || image < t.smallest || image > t.largest) return false;
    for (int i = 0; i < t.count; ++i) {
        if (t.rows[i][0] != image) continue;
        if (t.rows[i][2] == 0) return false;
        if (kind) *kind = t.rows[i][1];
        return true;
    }
    return false;
}

int MORPH_getMub2Race(int image) {
    int kind = -1;
    return MORPH_findMub2(image, &kind) ? kind : -1;
}

int MORPH_getMub2Count() {
    return mub2Table.rows ? mub2Table.count : 0;
}
