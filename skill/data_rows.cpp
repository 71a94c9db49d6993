// Line reader, column helpers, table start and id map of the skill, job, rebirth and technique files.

#include "skill/data_rows.h"

#include <algorithm>
#include <cstdint>

#include "core/alloc.h"
#include "core/console.h"

// Opens tab-separated data files, turns their columns into numbers and text, and sizes the tables
// and id maps built from them. DATA_startTableBlock runs first on a DataFile: it counts the data
// lines, rewinds and allocates the rows, so the caller reads from the first line again.
// DATA_setupIdMap follows once the highest id is known. Both print their failures to the console
// and report them by null or a negative result.
DataFile::DataFile(const char* path) {
    if (path && *path) file_ = fopen(path, "rb");
    reader_ = DataLineReader(file_);
}

DataFile::~DataFile() {
    if (file_) fclose(file_);
}

int DataFile::countDataLines() {
    return file_ ? DATA_countDataLines(file_) : 0;
}

bool DataFile::rewind() {
    if (!file_ || fseek(file_, 0, SEEK_SET) != 0) return false;
    clearerr(file_);
    // A fresh reader starts the second pass, so no state of the pass before the rewind carries
    // over.
    reader_ = DataLineReader(file_);
    return true;
}

DataColumns::DataColumns(std::string_view line) : columns_(DATA_splitTabs(line)) {}

int DATA_parseInt(std::string_view column, int empty) {
    // Only a column of no bytes gives `empty`; one with blanks or letters alone ends up as 0.
    if (column.empty()) return empty;
    size_t i = 0;
    while (i < column.size() && (column[i] == ' ' || (column[i] >= '\t' && column[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < column.size() && (column[i] == '-' || column[i] == '+')) negative = column[i++] == '-';
    int64_t v = 0;
    for (; i < column.size() && column[i] >= '0' && column[i] <= '9'; ++i) {
        v = v * 10 + (column[i] - '0');
        // Holding v at 2^31 keeps the next v * 10 within 64 bits however many digits follow. It
        // also lets "-2147483648" through exactly, while "2147483648" is cut to 2147483647 below.
        if (v > 2147483648LL) v = 2147483648LL;
    }
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    return static_cast<int>(v);
}

namespace {
// The byte length of the longest GBK-whole prefix of text within max bytes (a zero byte ends it).
size_t gbkPrefix(std::string_view text, size_t max) {
    size_t i = 0;
    while (i < text.size() && text[i] != '\0') {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t step = 1;
        if (lead >= 0x81 && lead <= 0xFE && i + 1 < text.size()) {
            const auto trail = static_cast<unsigned char>(text[i + 1]);
            // A lead byte without a valid trail byte counts as a single byte.
            if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) step = 2;
        }
        // With max 3 and two double-byte characters, the second would end at 4, so the result is
        // 2.
        if (i + step > max) break;
        i += step;
    }
    return i;
}
}  // namespace

void DATA_copyText(char* dst, size_t size, std::string_view column, size_t readMax) {
    if (!dst || size == 0) return;
    std::string_view taken = column.substr(0, gbkPrefix(column, readMax));
    // The second cut leaves room for the terminator: a size of 16 keeps at most 15 bytes.
    const size_t n = gbkPrefix(taken, size - 1);
    taken.copy(dst, n);
    dst[n] = '\0';
}

int64_t DATA_tableBytes(int64_t unit, int64_t count) {
    unit = std::max<int64_t>(unit, 0);
    count = std::max<int64_t>(count, 1);
    // A product beyond 64 bits saturates: it is refused like any other too large a block.
    if (unit != 0 && count > INT64_MAX / unit) return INT64_MAX;
    return unit * count;
}

void* DATA_allocTable(int64_t bytes) {
    if (bytes < 0 || bytes > INT32_MAX) return nullptr;
    return MYALLOC(static_cast<int>(bytes));
}

int DATA_reportedBytes(int64_t bytes) {
    return static_cast<int>(std::clamp<int64_t>(bytes, INT32_MIN, INT32_MAX));
}

void* DATA_startTableBlock(DataFile& file, int64_t rowBytes, int* lines, const DataTableWords& words,
                           const char* site, int line) {
    *lines = 0;
    if (!file.isOpen()) {
        if (words.placedOpenError)
            CONSOLE_printf("%s:%d %s\n", site, line, words.placedOpenError);
        else
            CONSOLE_printf("file open error\n");
        return nullptr;
    }
    *lines = file.countDataLines();
    // Counting has moved the file position on, so without this the caller would find no rows to
    // read.
    if (!file.rewind()) {
        CONSOLE_printf("%s:%d Seek Error\n", site, line);
        return nullptr;
    }
    // A file without data lines still gets a block of one row, while *lines stays 0.
    const int64_t bytes = DATA_tableBytes(rowBytes, *lines);
    void* block = DATA_allocTable(bytes);
    if (block) return block;
    switch (words.noMemory) {
        case DataNoMemory::PlacedMessage764:
            CONSOLE_printf("%s:%d ", site, line);
            [[fallthrough]];
        case DataNoMemory::Message764:
            CONSOLE_msg(764, DATA_reportedBytes(bytes));
            break;
        case DataNoMemory::CantAllocate:
            CONSOLE_printf("%s:%d Can't allocate Memory %d\n", site, line, DATA_reportedBytes(bytes));
            break;
    }
    return nullptr;
}

int DATA_setupIdMap(IndexMap& map, int64_t* mapSize, int maxId, int rows, const char* site, int line) {
    if (maxId < 1) {
        CONSOLE_printf("%s:%d id error maxid=%d\n", site, line, maxId);
        return 0;
    }
    // A wide, sparse id range is kept in a hash map rather than a giant array.
    const int64_t size = static_cast<int64_t>(maxId) + 1;
    // On failure *mapSize is left untouched; a maxId of 999 is reported as 1000 * 4 = 4000 bytes.
    if (!map.setup(maxId, rows)) {
        CONSOLE_msg(764, DATA_reportedBytes(DATA_tableBytes(sizeof(int32_t), size)));
        return -1;
    }
    *mapSize = size;
    return 1;
}
