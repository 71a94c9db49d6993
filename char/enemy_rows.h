#pragma once
// The reading pattern the five enemy table readers share: count the data lines, rewind, allocate the
// table once with every row at its defaults, then fill it line by line, a rejected line's row being
// reused by the next line. A line is taken whole however long it is.

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

// The tab-separated fields of one line, numbered from 1 as the files number them.
class EnemyRowColumns {
  public:
    explicit EnemyRowColumns(std::string_view line);
    int count() const { return static_cast<int>(fields_.size()); }
    std::string_view at(int column) const {
        return column >= 1 && column <= count() ? fields_[column - 1] : std::string_view();
    }

  private:
    std::vector<std::string_view> fields_;
};

// Plain decimal conversions as atoi and atoll read a text (leading blanks, a sign, the digits; no
// digits give 0), saturated at the ends of their range. An empty field gives `empty`.
long long ENEMY_parseLong(std::string_view text);
int ENEMY_parseInt(std::string_view text, int empty);
// Copies a field into dst of `size` bytes, cut to size - 1 bytes without splitting a double byte.
void ENEMY_copyText(char* dst, size_t size, std::string_view text);
// The warning tag in yellow, the source position and the syntax-error message with file and line.
void ENEMY_printSyntaxError(const char* unit, int sourceLine, const char* path, int lineNo);

using EnemyRowDefaults = std::function<void(void* row)>;
using EnemyRowReader = std::function<bool(const EnemyRowColumns& columns, int lineNo, void* row)>;
// Reads `path` into a new table of rowSize-byte rows: *table and *rows (the accepted rows) on success.
// False after "file open error", a seek error or a failed allocation. Leading blanks of a line are
// removed when trimBlanks is set.
bool ENEMY_readRows(const char* unit, const char* path, bool trimBlanks, size_t rowSize, void** table,
                    int* rows, const EnemyRowDefaults& defaults, const EnemyRowReader& readLine);

// Frees the AI and talk tables (with the other tables at the end of a test).
void ENEMY_endAiTables();
