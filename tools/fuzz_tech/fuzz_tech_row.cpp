// Fuzzes the whole-line reader and the technique row reader with arbitrary file bytes: every data line
// is read once, a row holds its defaults or fifteen columns, its texts stay inside their fields, and
// the option number reader stays inside the option text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/data_lines.h"
#include "skill/tech.h"

// The target is built from the reader's own sources; the field reader's overflow reports go nowhere.
void CONSOLE_errorTag() {}
void CONSOLE_warnTag() {}
void CONSOLE_printf(const char*, ...) {}
void CONSOLE_yellow(const char*, ...) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 0;
    const int dataLines = DATA_countDataLines(f);
    std::rewind(f);
    DataLineReader reader(f);
    int seen = 0;
    TechRecord row;
    while (reader.nextDataLine()) {
        ++seen;
        const int complete = TECH_readTechRow(reader.text(), &row);
        if (complete != 0 && complete != 1) std::abort();
        for (const char* text : row.text)
            if (std::memchr(text, '\0', TECH_CHAR_SIZE) == nullptr) std::abort();
        if (!complete && (row.data[TECH_ID] != -1 || row.text[0][0] != '\0')) std::abort();
        // The option reader over the row's option text, keyed by the start of the line.
        char key[4] = {};
        std::strncpy(key, reader.text(), 3);
        (void)TECH_optionInt(row.text[TECH_OPTION - TECH_NAME], key, 0);
    }
    if (seen != dataLines) std::abort();
    std::fclose(f);
    return 0;
}
