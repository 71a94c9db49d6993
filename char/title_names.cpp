// The title-name table and its lookup by title id.

#include "char/title_names.h"

#include <cstddef>

namespace {

struct TitleNameRow {
    int id;
    char name[32];
};

// PENDING(char): the rows of the title name file; the table stays empty until it is read.
const TitleNameRow* g_rows = nullptr;
size_t g_rowCount = 0;

}  // namespace

const char* TITLE_getTitleName(int titleId) {
    for (size_t i = 0; i < g_rowCount; ++i)
        if (g_rows[i].id == titleId) return g_rows[i].name;
    return nullptr;
}
