#pragma once
// Line reader of the skill, job, lineage, rebirth, ride-pet and technique files: a line is taken whole
// however long it is (it is never read as two rows), carriage return and line feed are cut, physical
// lines are counted for messages, and its tab-separated columns are handed out as views. Also the
// start of a table reader and its id map, which these readers share.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "core/data_lines.h"
#include "core/index_map.h"

// A data file opened for reading; the lines come from the shared whole-line reader.
class DataFile {
  public:
    explicit DataFile(const char* path);
    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    // The data lines from the current position to the end.
    int countDataLines();
    // Back to the first line; false when the file cannot be rewound.
    bool rewind();
    // The next data line, cut at its carriage return or line feed; false at the end.
    bool nextDataLine() { return reader_.nextDataLine(); }
    // The physical line number (1-based) of the line last read.
    int lineNumber() const { return reader_.lineNo(); }
    std::string_view line() const { return {reader_.text(), reader_.length()}; }
    // The same line as a C string (up to a NUL byte inside it, if any).
    const char* text() const { return reader_.text(); }

  private:
    FILE* file_ = nullptr;
    DataLineReader reader_{nullptr};
};

// The tab-separated columns of one line, 1-based as the files number them.
class DataColumns {
  public:
    explicit DataColumns(std::string_view line);
    int count() const { return static_cast<int>(columns_.size()); }
    bool has(int column) const { return column >= 1 && column <= count(); }
    std::string_view at(int column) const { return has(column) ? columns_[column - 1] : std::string_view(); }

  private:
    std::vector<std::string_view> columns_;
};

// A decimal column: the leading sign and digits (as atoi reads them, saturated to 32 bits); an
// empty column gives `empty`.
int DATA_parseInt(std::string_view column, int empty);
// Copies a text column into dst (size bytes with the terminator): at most `readMax` bytes are taken
// from the column, then the text is cut to size - 1; neither cut splits a GBK double byte, and a
// zero byte ends the text.
void DATA_copyText(char* dst, size_t size, std::string_view column, size_t readMax = 255);

// The bytes of `count` rows (at least one) of `unit` bytes each, in 64 bits so that no count wraps.
int64_t DATA_tableBytes(int64_t unit, int64_t count);
// A zeroed block of the tracked allocator, or null when `bytes` is more than it can hand out (its
// sizes are ints) or the heap refuses.
void* DATA_allocTable(int64_t bytes);
// A byte count for the %d of a message, cut to the int range.
int DATA_reportedBytes(int64_t bytes);

// How a table reader words a table block it cannot have.
enum class DataNoMemory {
    Message764,        // message 764 with the byte count
    PlacedMessage764,  // the reader's place ("file:line "), then message 764
    CantAllocate,      // "file:line Can't allocate Memory <bytes>"
};

// The failure texts of a table reader.
struct DataTableWords {
    DataNoMemory noMemory;
    // Said after the reader's place instead of the plain "file open error".
    const char* placedOpenError = nullptr;
};

// The start the table readers share, its messages placed at `site`:`line`: the file must be open
// ("file open error"), its data lines are counted into *lines, it is rewound ("Seek Error"), and a
// zeroed block of that many rows (at least one) of `rowBytes` each is had, its size computed in 64
// bits. Null after any failure, reported as `words` says.
void* DATA_startTableBlock(DataFile& file, int64_t rowBytes, int* lines, const DataTableWords& words,
                           const char* site, int line);

// The same for a table of Row, each of its *lines rows then set by `defaults` when one is given.
template <typename Row>
Row* DATA_startTable(DataFile& file, int* lines, const DataTableWords& words,
                     void (*defaults)(Row*) = nullptr, const char* site = __builtin_FILE(),
                     int line = __builtin_LINE()) {
    Row* table = static_cast<Row*>(DATA_startTableBlock(file, sizeof(Row), lines, words, site, line));
    if (table && defaults)
        for (int i = 0; i < *lines; ++i) defaults(&table[i]);
    return table;
}

// Prepares an id map for keys 0..maxId over `rows` rows: 0 after "id error maxid=" (placed at
// `site`:`line`) when maxId is below 1, which leaves the map empty and is no failure; -1 after
// message 764 (an int per key) when the map cannot be had; else 1, *mapSize then maxId + 1.
int DATA_setupIdMap(IndexMap& map, int64_t* mapSize, int maxId, int rows, const char* site, int line);

// The id map of a table's first `count` rows by their field `idField`: each non-negative id is mapped
// to its row, a later row of the same id taking its place. False when the map cannot be had (see
// DATA_setupIdMap).
template <typename Row>
bool DATA_buildIdMap(IndexMap& map, int64_t* mapSize, const Row* table, int count, int idField,
                     const char* site = __builtin_FILE(), int line = __builtin_LINE()) {
    int maxId = -1;
    for (int i = 0; i < count; ++i)
        if (table[i].data[idField] > maxId) maxId = table[i].data[idField];
    const int ready = DATA_setupIdMap(map, mapSize, maxId, count, site, line);
    if (ready > 0)
        for (int i = 0; i < count; ++i)
            if (table[i].data[idField] >= 0) map.set(table[i].data[idField], i);
    return ready >= 0;
}
