// Reading one line of the technique file into a row, and the numbers of an option text: the parts of
// the reader that see the file's bytes.

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/util.h"
#include "skill/tech.h"

int TECH_toInt32(const char* text) {
    const long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int>(v);
}

void TECH_setDefaults(TechRecord* row) {
    for (int32_t& v : row->data) v = -1;
    for (char* t : row->text) t[0] = '\0';
    for (int32_t& v : row->work) v = -1;
    row->spare = -1;
    row->skillIndex = -1;
    row->commandKind = 0;
    row->handler = nullptr;
}

int TECH_readTechRow(const char* line, TechRecord* row) {
    TECH_setDefaults(row);
    if (!line) return 0;
    // A column can be as long as the whole line; the texts are cut afterwards.
    std::string column(std::strlen(line) + 1, '\0');
    char* field = column.data();
    for (int c = 1; c <= TECH_FILE_COLUMNS; ++c) {
        if (!UTIL_GETFIELD(line, "\t", c, field, column.size())) {
            TECH_setDefaults(row);
            return 0;
        }
        if (c <= TECH_DATACHARNUM) {
            UTIL_strncpyDbcs(row->text[c - 1], field, TECH_CHAR_SIZE, 1);
        } else if (field[0] != '\0') {
            row->data[c - 1 - TECH_DATACHARNUM] = TECH_toInt32(field);
        }
    }
    return 1;
}

int TECH_optionInt(const char* option, const char* key, int defaultValue) {
    if (!option || !key || key[0] == '\0') return defaultValue;
    const char* at = std::strstr(option, key);
    if (!at) return defaultValue;
    const char* start = at + std::strlen(key);
    while (*start == ' ' || *start == '\t') ++start;
    const char* digits = start;
    if (*digits == '+' || *digits == '-') ++digits;
    if (*digits < '0' || *digits > '9') return defaultValue;
    return TECH_toInt32(start);
}
