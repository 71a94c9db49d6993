// Fuzzes the row reader of the enemy tables with arbitrary file bytes: the file is counted and read whole
// line by line, no more rows are accepted than there are data lines, every field of a line is one
// column, numbers stay in range and copied texts stay inside their fields.
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "char/enemy_rows.h"

// The target is built from the reader's own sources: the allocator, the console and the catalogue are
// reduced to what the reader needs of them.
void* MyAlloc(int size, const char*, int) {
    return size < 0 ? nullptr : std::calloc(1, static_cast<size_t>(size) + 1);
}
void MyFreeIfSet(void* block, const char*, int) {
    std::free(block);
}
void CONSOLE_errorTag() {}
void CONSOLE_warnTag() {}
void CONSOLE_printf(const char*, ...) {}
void CONSOLE_yellow(const char*, ...) {}
const char* TRANSLATE_format(char*, size_t, int, ...) {
    return "";
}

namespace {
struct Row {
    int count;
    int value[4];
    char text[32];
};
std::string path() {
    return "/tmp/fuzz_enemy_row." + std::to_string(getpid());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = path();
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    void* table = nullptr;
    int rows = -1, lines = 0;
    const bool ok = ENEMY_readRows(
        "fuzz", file.c_str(), (size & 1) != 0, sizeof(Row), &table, &rows,
        [](void* row) { std::memset(row, 0xff, sizeof(Row)); },
        [&](const EnemyRowColumns& cols, int, void* raw) {
            ++lines;
            Row& r = *static_cast<Row*>(raw);
            if (cols.count() < 1) std::abort();
            r.count = cols.count();
            for (int i = 0; i < 4; ++i) {
                const long long wide = ENEMY_parseLong(cols.at(i + 1));
                const int narrow = ENEMY_parseInt(cols.at(i + 1), -1);
                if (wide > INT_MAX ? narrow != INT_MAX : wide < INT_MIN ? narrow != INT_MIN : false)
                    std::abort();
                r.value[i] = narrow;
            }
            ENEMY_copyText(r.text, sizeof r.text, cols.at(1));
            if (std::memchr(r.text, '\0', sizeof r.text) == nullptr) std::abort();
            if (!cols.at(cols.count() + 1).empty()) std::abort();
            return (cols.count() & 1) != 0;
        });
    if (!ok || rows < 0 || rows > lines) std::abort();
    std::free(table);
    std::remove(file.c_str());
    return 0;
}
