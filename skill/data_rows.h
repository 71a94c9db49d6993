#pragma once
// Line reader of the skill, job, lineage, rebirth and ride-pet files: a line is taken whole however
// long it is (it is never read as two rows), carriage return and line feed are cut, physical lines
// are counted for messages, and its tab-separated columns are handed out as views.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "core/data_lines.h"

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
