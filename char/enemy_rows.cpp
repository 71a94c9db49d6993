// The shared reading pattern of the enemy table readers.

#include "char/enemy_rows.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/alloc.h"
#include "core/console.h"
#include "core/data_lines.h"
#include "core/translate.h"
#include "core/util.h"

namespace {
// Loads a tab-separated text file into one block of fixed-size rows whose layout only the caller
// knows. ENEMY_readRows drives two callbacks, one setting a row's defaults and one filling it from
// the split columns, for which the conversion helpers are meant. The columns are views into the
// current line, so a callback must copy any text it keeps.
constexpr int kMsgSyntax = 9;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
}  // namespace

EnemyRowColumns::EnemyRowColumns(std::string_view line) : fields_(DATA_splitTabs(line)) {}

long long ENEMY_parseLong(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned long long v = 0;
    // A negative number may be one larger in magnitude, as LLONG_MIN has no positive counterpart;
    // for the same reason it is returned below without negating.
    const unsigned long long limit = negative ? static_cast<unsigned long long>(LLONG_MAX) + 1ull : LLONG_MAX;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10u + static_cast<unsigned>(text[i] - '0');
        if (v > limit) {
            v = limit;
            break;
        }
    }
    if (negative)
        return v == static_cast<unsigned long long>(LLONG_MAX) + 1ull ? LLONG_MIN
                                                                      : -static_cast<long long>(v);
    return static_cast<long long>(v);
}

int ENEMY_parseInt(std::string_view text, int empty) {
    // Only a field with no characters gives the caller's value; a blank or a word gives 0.
    if (text.empty()) return empty;
    const long long v = ENEMY_parseLong(text);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

void ENEMY_copyText(char* dst, size_t size, std::string_view text) {
    // With size 0, size - 1 below would wrap around to a huge index.
    if (size == 0) return;
    const std::string piece(text.substr(0, size));  // one byte more than fits shows a cut pair
    UTIL_strncpyDbcs(dst, piece.c_str(), size, 1);
    dst[size - 1] = '\0';
}

void ENEMY_printSyntaxError(const char* unit, int sourceLine, const char* path, int lineNo) {
    CONSOLE_warnTag();
    CONSOLE_printf("%s:%d %s", unit, sourceLine, TRANSLATE_format(nullptr, 0, kMsgSyntax, path, lineNo));
}

bool ENEMY_readRows(const char* unit, const char* path, bool trimBlanks, size_t rowSize, void** table,
                    int* rows, const EnemyRowDefaults& defaults, const EnemyRowReader& readLine) {
    FILE* f = path && path[0] ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        CONSOLE_printf("file open error\n");
        return false;
    }
    const int count = DATA_countDataLines(f);
    if (std::fseek(f, 0, SEEK_SET) != 0) {
        CONSOLE_printf("%s:%d Seek Error\n", unit, __LINE__);
        std::fclose(f);
        return false;
    }
    const long long bytes = static_cast<long long>(count) * static_cast<long long>(rowSize);
    // A file without data lines still gets a block of one row, so success with 0 rows differs from
    // a failed allocation.
    char* block =
        bytes <= INT_MAX
            ? static_cast<char*>(MyAlloc(static_cast<int>(bytes > 0 ? bytes : rowSize), unit, __LINE__))
            : nullptr;
    if (!block) {
        CONSOLE_printf("%s:%d Can't allocate Memory %lld\n", unit, __LINE__, bytes);
        std::fclose(f);
        return false;
    }
    // Rejected lines leave unused rows at the end, and these must hold defaults too.
    for (int i = 0; i < count; ++i) defaults(block + static_cast<size_t>(i) * rowSize);
    DataLineReader reader(f);
    int accepted = 0;
    // The count bounds the writes even if this pass finds more lines than the first.
    while (accepted < count && reader.nextDataLine()) {
        std::string_view line(reader.text(), std::strlen(reader.text()));
        if (trimBlanks)
            while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        void* row = block + static_cast<size_t>(accepted) * rowSize;
        defaults(row);
        if (readLine(EnemyRowColumns(line), reader.lineNo(), row))
            ++accepted;
        else
            defaults(row);
    }
    std::fclose(f);
    *table = block;
    *rows = accepted;
    return true;
}
