// The magic resistance file: its rows read into the resistance table at start-up and on the game
// master's reload, and the grade and draw attack magic takes a player's resistance from.

#include "battle/battle_rss.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "battle/battle_services.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/data_lines.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/util.h"

RssRecord* BATTLE_rssTable = nullptr;
int BATTLE_rssNum = 0;

namespace {

constexpr const char* kUnit = "battle_rss";
constexpr int kMsgRssRead = 349;  // "[核心]成功读取到 %d 条魔抗设置数据\n"
constexpr int kFieldSize = 256;

// Magic resistance brackets: 16 points each from 1 to 304, one more bracket up to 999,999.
constexpr int kBracketWidth = 16;
constexpr int kBracketedMax = 304;
constexpr int kTopBracket = 19;
constexpr int kResistanceMax = 999999;
constexpr int kTechLevelMax = 9;

// Reads the 32 columns of a line into `row`: false when the line has fewer. An empty field leaves
// its column as it is.
bool readRow(const char* line, RssRecord* row) {
    int32_t* column = reinterpret_cast<int32_t*>(row);
    char field[kFieldSize];
    for (int i = 0; i < BATTLE_RSS_COLUMNS; ++i) {
        if (!UTIL_GETFIELD(line, "\t", i + 1, field, sizeof field)) return false;
        if (field[0] != '\0') column[i] = UTIL_atoiClamped(field);
    }
    return true;
}

}  // namespace

// The rows are read into a new table; the one in use is replaced only when the whole read
// succeeded, so a reload that fails keeps the resistances the battles draw from.
int BATTLE_ReadRssFile() {
    const char* path = SetupConfig.rssfile;
    FILE* f = std::fopen(path, "r");
    if (!f) {
        CONSOLE_printf("file open error\n");
        return 0;
    }
    const int lines = DATA_countDataLines(f);
    if (std::fseek(f, 0, SEEK_SET) != 0) {
        CONSOLE_yellow("%s:%d Seek Error\n", kUnit, __LINE__);
        std::fclose(f);
        return 0;
    }
    // At least one row, so an empty table still owns a block.
    const long long bytes = static_cast<long long>(sizeof(RssRecord)) * (lines > 0 ? lines : 1);
    auto* table = bytes <= INT_MAX
                      ? static_cast<RssRecord*>(MyAlloc(static_cast<int>(bytes), kUnit, __LINE__))
                      : nullptr;
    if (!table) {
        CONSOLE_printf("%s:%d Can't allocate Memory %lld\n", kUnit, __LINE__, bytes);
        std::fclose(f);
        return 0;
    }
    std::memset(table, 0, static_cast<size_t>(bytes));
    int rows = 0;
    DataLineReader reader(f);
    // The file may have grown between the passes: never more rows than were counted.
    while (rows < lines && reader.nextDataLine()) {
        if (!readRow(reader.text(), &table[rows])) {
            CONSOLE_yellow("%s:%d Syntax Error file:%s line:%d\n", kUnit, __LINE__, path, reader.lineNo());
            // The next line fills this row; nothing of the short line stays in it.
            table[rows] = RssRecord{};
            continue;
        }
        ++rows;
    }
    std::fclose(f);
    MyFreeIfSet(BATTLE_rssTable, kUnit, __LINE__);
    BATTLE_rssTable = table;
    BATTLE_rssNum = rows;
    CONSOLE_msg(kMsgRssRead, rows);
    return 1;
}

int BATTLE_getRssGrade(int resistance, int techLevel) {
    if (techLevel < 0 || techLevel > kTechLevelMax) return 0;
    int bracket;
    if (resistance >= 1 && resistance <= kBracketedMax)
        bracket = (resistance - 1) / kBracketWidth;
    else if (resistance > kBracketedMax && resistance <= kResistanceMax)
        bracket = kTopBracket;
    else
        return 0;
    const int grade = kTopBracket + bracket - 2 * techLevel;
    return grade < BATTLE_RSS_GRADE_MAX ? grade : BATTLE_RSS_GRADE_MAX;
}

int BATTLE_drawRss(int grade) {
    for (int r = 0; r < BATTLE_rssNum; ++r) {
        const RssRecord& row = BATTLE_rssTable[r];
        if (row.id != grade) continue;
        const int k = UTIL_random(1, row.total);
        int64_t sum = 0;
        for (int i = 0; i < BATTLE_RSS_VALUES; ++i) {
            if (row.weight[i] == 0) continue;
            const int64_t before = sum;
            sum += row.weight[i];
            if (before < k && sum >= k) return row.value[i];
        }
        return 0;
    }
    return 0;
}
