// The title-name table and its lookup by title id: one row per data line of the title name file,
// the title id in the first tab column and its name in the second.

#include "char/title_names.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "core/data_lines.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"

namespace {

constexpr const char* kUnit = "char/title";
constexpr size_t kNameSize = 32;  // 31 bytes and the terminator
constexpr size_t kLineSize = 1024;
constexpr int kMsgSyntax = 9;       // "语法错误 所在文件:%s 所在行:%d\n"
constexpr int kMsgNamesRead = 277;  // "[核心]成功读取到 %d 条称号\n"

struct TitleNameRecord {
    int id;
    char name[kNameSize];
};

std::vector<TitleNameRecord> g_rows;
int g_rowCount = 0;

// A field of a line that is present and not empty.
bool column(const char* line, int index, char* out, size_t size) {
    return UTIL_GETFIELD(line, "\t", index, out, size) && out[0] != '\0';
}

}  // namespace

int TITLE_initTitleName() {
    const char* path = SetupConfig.titlenamefile;
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        CONSOLE_printf("%s:%d %s\n", kUnit, __LINE__, std::strerror(errno));
        return 0;
    }
    const int lines = DATA_countDataLines(f);
    if (std::fseek(f, 0, SEEK_SET) != 0) {
        CONSOLE_yellow("%s:%d Seek Error\n", kUnit, __LINE__);
        std::fclose(f);
        return 0;
    }
    // One record more than counted, every one empty until a line fills it.
    std::vector<TitleNameRecord> rows;
    try {
        rows.assign(static_cast<size_t>(lines) + 1, TitleNameRecord{-1, {}});
    } catch (const std::bad_alloc&) {
        CONSOLE_printf("%s:%d Can't allocate Memory %d\n", kUnit, __LINE__, lines * 8);
        std::fclose(f);
        return 0;
    }
    int count = 0;
    DataLineReader reader(f);
    char id[kLineSize], name[kLineSize];
    // The file may have grown between the passes: never more rows than were counted.
    while (count < lines && reader.nextDataLine()) {
        const char* text = reader.text();
        while (*text == ' ') ++text;
        if (!column(text, 1, id, sizeof id) || !column(text, 2, name, sizeof name)) {
            char where[256];
            CONSOLE_warnTag();
            CONSOLE_printf("%s:%d %s", kUnit, __LINE__,
                           TRANSLATE_format(where, sizeof where, kMsgSyntax, path, reader.lineNo()));
            continue;
        }
        TitleNameRecord& row = rows[static_cast<size_t>(count)];
        row.id = UTIL_atoiClamped(id);
        if (std::strlen(name) >= kNameSize)
            CONSOLE_yellow("%s:%d Warning! TitleName Length Over file:%s line:%d\n", kUnit, __LINE__, path,
                           reader.lineNo());
        UTIL_strncpyDbcs(row.name, name, sizeof row.name, 1);
        ++count;
    }
    std::fclose(f);
    g_rows.swap(rows);
    g_rowCount = count;
    CONSOLE_msg(kMsgNamesRead, count);
    return 1;
}

const char* TITLE_getTitleName(int titleId) {
    for (int i = 0; i < g_rowCount; ++i)
        if (g_rows[static_cast<size_t>(i)].id == titleId) return g_rows[static_cast<size_t>(i)].name;
    return nullptr;
}

int TITLE_getTitleNameCount() {
    return g_rowCount;
}

void TITLE_releaseTitleNames() {
    g_rows.clear();
    g_rowCount = 0;
}
