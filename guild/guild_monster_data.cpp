// The five guild monster data tables (kinds, growth stages, food, favourites, texts) and their reader,
// which runs once at start-up before the guilds are loaded.

#include "guild/guild_monster.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/alloc.h"
#include "core/console.h"
#include "core/data_lines.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "guild/guild_services.h"

const GuildMonsterKindRow* GUILD_monsterKindTable = nullptr;
int GUILD_monsterKindNum = 0;
const GuildMonsterRankRow* GUILD_monsterRankTable = nullptr;
int GUILD_monsterRankNum = 0;
const GuildMonsterFoodRow* GUILD_monsterFoodTable = nullptr;
int GUILD_monsterFoodNum = 0;
const GuildMonsterFavoriteRow* GUILD_monsterFavoriteTable = nullptr;
int GUILD_monsterFavoriteNum = 0;
int GUILD_monsterForgetChance = 0;
int GUILD_monsterFavoriteNumMax = 0;
const GuildMonsterTextRow* GUILD_monsterTextTable = nullptr;
int GUILD_monsterTextCategories = 0;
int GUILD_monsterTextPlaces = 0;

namespace {

constexpr int kMsgKindError = 439;      // "guildmonster file parameter error!\n"
constexpr int kMsgRankError = 440;      // "guildmonster rank file parameter error!\n"
constexpr int kMsgFavoriteError = 441;  // "guildmonster favorite file parameter error!\n"
constexpr int kFieldSize = 256;         // a field is read into this many bytes
constexpr int kDetailDebugLevel = 4;    // above it the places of missing columns are shown

static_assert(sizeof(GuildMonsterKindRow) == GUILD_KIND_COLUMNS * sizeof(int32_t));
static_assert(sizeof(GuildMonsterRankRow) == GUILD_RANK_COLUMNS * sizeof(int32_t));
static_assert(sizeof(GuildMonsterFoodRow) == GUILD_FOOD_COLUMNS * sizeof(int32_t));
static_assert(sizeof(GuildMonsterFavoriteRow) == GUILD_FAVORITE_COLUMNS * sizeof(int32_t));

bool detail() {
    return SetupConfig.debuglevel > kDetailDebugLevel;
}

// A file key the configuration left empty holds only the top directory and its slash.
bool configured(const char* path) {
    const size_t n = std::strlen(path);
    return n > 0 && path[n - 1] != '/';
}

// The data lines of an open file, each split at its tabs; the text stays alive with the lines.
struct DataLine {
    std::string text;
    std::vector<std::string_view> cols;
    int lineNo;
};

// Both passes of the reader in one: the file's data lines from the top. False (with the console line)
// when the file has none or cannot be rewound, as the tables need a first pass that finds rows.
bool readDataLines(FILE* f, std::vector<DataLine>* out, int line) {
    DataLineReader reader(f);
    while (reader.nextDataLine()) {
        out->push_back(DataLine{std::string(reader.text(), reader.length()), {}, reader.lineNo()});
    }
    for (DataLine& d : *out) d.cols = DATA_splitTabs(d.text);
    if (out->empty() || std::fseek(f, 0, SEEK_SET) != 0) {
        CONSOLE_printf("%s:%d Seek Error\n", __FILE__, line);
        return false;
    }
    return true;
}

// Column c (1-based) of a line as an integer, as the field buffer holds it; false when missing.
bool column(const DataLine& d, int c, int32_t* out) {
    if (c < 1 || static_cast<size_t>(c) > d.cols.size()) {
        *out = 0;
        return false;
    }
    std::string field(d.cols[static_cast<size_t>(c) - 1].substr(0, kFieldSize - 1));
    *out = UTIL_atoiClamped(field.c_str());
    return true;
}

void paramError(int line, int msg) {
    CONSOLE_warnTag();
    CONSOLE_printf("%s:%d %s", __FILE__, line, TRANSLATE_getText(msg));
}

template <typename Row>
Row* allocRows(int rows) {
    const int64_t bytes = static_cast<int64_t>(sizeof(Row)) * (rows > 0 ? rows : 1);
    if (bytes > INT32_MAX) return nullptr;
    auto* table = static_cast<Row*>(MYALLOC(static_cast<int>(bytes)));
    if (table) std::memset(table, 0, static_cast<size_t>(bytes));
    return table;
}

// Fills the n integer columns of a row; a missing column reads 0 and counts as an error.
bool fillInts(const DataLine& d, int32_t* row, int n, int place) {
    bool ok = true;
    for (int c = 1; c <= n; ++c) {
        if (column(d, c, &row[c - 1])) continue;
        ok = false;
        if (detail()) CONSOLE_printf("(%d,%d)", place, c);
    }
    return ok;
}

FILE* openFile(const char* path, const char* failText, int failMsg) {
    FILE* f = configured(path) ? std::fopen(path, "r") : nullptr;
    if (f) return f;
    if (failText) {
        CONSOLE_printf("%s", failText);
    } else {
        CONSOLE_warnTag();
        CONSOLE_printf("%s:%d %s", __FILE__, __LINE__, TRANSLATE_getText(failMsg));
    }
    return nullptr;
}

// Kinds: each line at the row its column 1 names.
bool readKinds(FILE* f) {
    std::vector<DataLine> lines;
    if (!readDataLines(f, &lines, __LINE__)) return false;
    int32_t highest = -1;
    for (const DataLine& d : lines) {
        int32_t id = -1;
        if (column(d, 1, &id) && id > highest) highest = id;
    }
    if (highest < 0) {
        CONSOLE_printf("%s:%d Seek Error\n", __FILE__, __LINE__);
        return false;
    }
    auto* table = allocRows<GuildMonsterKindRow>(highest + 1);
    if (!table) return false;
    bool ok = true;
    for (const DataLine& d : lines) {
        int32_t id = -1;
        if (!column(d, 1, &id) || id < 0) {
            CONSOLE_printf("%s:%d guildmonster kind id(%d) outside 0..%d, line %d skipped\n", __FILE__,
                           __LINE__, id, highest, d.lineNo);
            ok = false;
            continue;
        }
        ok = fillInts(d, reinterpret_cast<int32_t*>(&table[id]), GUILD_KIND_COLUMNS, d.lineNo) && ok;
    }
    if (!ok) paramError(__LINE__, kMsgKindError);
    GUILD_monsterKindTable = table;
    GUILD_monsterKindNum = highest + 1;
    return true;
}

// Stages: rows in file order; the table has as many rows as the largest column 1 + 1.
bool readRanks(FILE* f) {
    std::vector<DataLine> lines;
    if (!readDataLines(f, &lines, __LINE__)) return false;
    int32_t highest = -1;
    for (const DataLine& d : lines) {
        int32_t v = -1;
        if (column(d, 1, &v) && v > highest) highest = v;
    }
    if (highest < 0) {
        CONSOLE_printf("%s:%d Seek Error\n", __FILE__, __LINE__);
        return false;
    }
    auto* table = allocRows<GuildMonsterRankRow>(highest + 1);
    if (!table) return false;
    bool ok = true;
    int row = 0;
    for (const DataLine& d : lines) {
        if (row > highest) {
            CONSOLE_printf("%s:%d guildmonster rank row %d outside 0..%d, line %d skipped\n", __FILE__,
                           __LINE__, row, highest, d.lineNo);
            ok = false;
            continue;
        }
        ok = fillInts(d, reinterpret_cast<int32_t*>(&table[row]), GUILD_RANK_COLUMNS, row) && ok;
        ++row;
    }
    if (!ok) paramError(__LINE__, kMsgRankError);
    GUILD_monsterRankTable = table;
    GUILD_monsterRankNum = highest + 1;
    return true;
}

// Food: line n describes item TYPE n.
bool readFood(FILE* f) {
    std::vector<DataLine> lines;
    if (!readDataLines(f, &lines, __LINE__)) return false;
    const int rows = static_cast<int>(lines.size());
    auto* table = allocRows<GuildMonsterFoodRow>(rows);
    if (!table) return false;
    bool ok = true;
    for (int r = 0; r < rows; ++r)
        ok = fillInts(lines[r], reinterpret_cast<int32_t*>(&table[r]), GUILD_FOOD_COLUMNS, r) && ok;
    if (!ok) CONSOLE_printf("%s:%d guildmonster item file parameter error!", __FILE__, __LINE__);
    GUILD_monsterFoodTable = table;
    GUILD_monsterFoodNum = rows;
    return true;
}

// Favourites: the forget chance, the largest mostFavoriteNum, then the rows.
bool readFavorites(FILE* f) {
    std::vector<DataLine> lines;
    DataLineReader reader(f);
    while (reader.nextDataLine())
        lines.push_back(DataLine{std::string(reader.text(), reader.length()), {}, reader.lineNo()});
    for (DataLine& d : lines) d.cols = DATA_splitTabs(d.text);
    const int rows = lines.size() > 2 ? static_cast<int>(lines.size()) - 2 : 0;
    auto* table = allocRows<GuildMonsterFavoriteRow>(rows);
    if (!table) return false;
    bool ok = lines.size() >= 2;
    int32_t value = 0;
    if (!lines.empty()) ok = column(lines[0], 1, &value) && ok;
    GUILD_monsterForgetChance = value;
    value = 0;
    if (lines.size() > 1) ok = column(lines[1], 1, &value) && ok;
    GUILD_monsterFavoriteNumMax = value;
    for (int r = 0; r < rows; ++r) {
        const DataLine& d = lines[static_cast<size_t>(r) + 2];
        int32_t* row = reinterpret_cast<int32_t*>(&table[r]);
        for (int c = 1; c <= GUILD_FAVORITE_COLUMNS; ++c) {
            if (column(d, c, &row[c - 1])) continue;
            ok = false;
            if (c > 1 || detail()) CONSOLE_printf("(%d)", d.lineNo);
        }
    }
    if (!ok) {
        CONSOLE_printf("\n");
        paramError(__LINE__, kMsgFavoriteError);
    }
    GUILD_monsterFavoriteTable = table;
    GUILD_monsterFavoriteNum = rows;
    return true;
}

// Texts: rows grouped by category, every category with as many places as the largest has rows.
bool readTexts(FILE* f) {
    std::vector<DataLine> lines;
    DataLineReader reader(f);
    while (reader.nextDataLine())
        lines.push_back(DataLine{std::string(reader.text(), reader.length()), {}, reader.lineNo()});
    for (DataLine& d : lines) d.cols = DATA_splitTabs(d.text);
    std::vector<int> count(GUILD_TEXT_CATEGORIES, 0);
    int largest = -1;
    bool ok = true;
    for (const DataLine& d : lines) {
        int32_t c = -1;
        if (!column(d, 1, &c)) continue;
        if (c < 0 || c >= GUILD_TEXT_CATEGORIES) continue;
        ++count[static_cast<size_t>(c)];
        if (c > largest) largest = c;
    }
    int places = 0;
    for (int n : count) places = n > places ? n : places;
    const int categories = largest + 1;
    auto* table = allocRows<GuildMonsterTextRow>(categories * places);
    if (!table) return false;
    std::vector<int> used(GUILD_TEXT_CATEGORIES, 0);
    for (const DataLine& d : lines) {
        int32_t c = -1;
        if (!column(d, 1, &c)) {
            CONSOLE_printf("(%d)", d.lineNo);
            ok = false;
            continue;
        }
        if (c < 0 || c >= GUILD_TEXT_CATEGORIES) {
            CONSOLE_printf("%s:%d guildmonster text category(%d) outside 0..%d, line %d skipped\n", __FILE__,
                           __LINE__, c, GUILD_TEXT_CATEGORIES - 1, d.lineNo);
            continue;
        }
        GuildMonsterTextRow& row = table[static_cast<size_t>(c) * places + used[static_cast<size_t>(c)]++];
        column(d, 2, &row.a);
        column(d, 3, &row.b);
        if (d.cols.size() >= 4) {
            const std::string text(d.cols[3].substr(0, kFieldSize - 1));
            STRCPYSAFE(row.text, sizeof row.text, text.c_str());
        }
    }
    if (!ok) CONSOLE_printf("%s:%d guildmonster text file parameter error!", __FILE__, __LINE__);
    GUILD_monsterTextTable = table;
    GUILD_monsterTextCategories = categories;
    GUILD_monsterTextPlaces = places;
    return true;
}

struct MonsterFile {
    const char* path;
    const char* openFailText;  // null: the warning prefix and openFailMsg
    int openFailMsg;
    bool (*read)(FILE* f);
};

template <typename Row>
void freeTable(const Row*& table, int& num) {
    if (table) MYFREE(const_cast<Row*>(table));
    table = nullptr;
    num = 0;
}

}  // namespace

const GuildMonsterKindRow* GUILD_getMonsterKind(int kind) {
    return GUILD_monsterKindTable && kind >= 0 && kind < GUILD_monsterKindNum ? &GUILD_monsterKindTable[kind]
                                                                              : nullptr;
}
const GuildMonsterRankRow* GUILD_getMonsterRank(int stage) {
    return GUILD_monsterRankTable && stage >= 0 && stage < GUILD_monsterRankNum
               ? &GUILD_monsterRankTable[stage]
               : nullptr;
}
const GuildMonsterFoodRow* GUILD_getMonsterFood(int itemType) {
    return GUILD_monsterFoodTable && itemType >= 0 && itemType < GUILD_monsterFoodNum
               ? &GUILD_monsterFoodTable[itemType]
               : nullptr;
}
const GuildMonsterFavoriteRow* GUILD_getMonsterFavorite(int row) {
    return GUILD_monsterFavoriteTable && row >= 0 && row < GUILD_monsterFavoriteNum
               ? &GUILD_monsterFavoriteTable[row]
               : nullptr;
}
const GuildMonsterTextRow* GUILD_getMonsterTexts(int category) {
    if (!GUILD_monsterTextTable || category < 0 || category >= GUILD_monsterTextCategories) return nullptr;
    return &GUILD_monsterTextTable[static_cast<size_t>(category) * GUILD_monsterTextPlaces];
}

void GUILD_freeMonsterTables() {
    freeTable(GUILD_monsterKindTable, GUILD_monsterKindNum);
    freeTable(GUILD_monsterRankTable, GUILD_monsterRankNum);
    freeTable(GUILD_monsterFoodTable, GUILD_monsterFoodNum);
    freeTable(GUILD_monsterFavoriteTable, GUILD_monsterFavoriteNum);
    freeTable(GUILD_monsterTextTable, GUILD_monsterTextCategories);
    GUILD_monsterTextPlaces = 0;
    GUILD_monsterForgetChance = 0;
    GUILD_monsterFavoriteNumMax = 0;
}

void GUILD_readMonsterFiles() {
    GuildMonsterClockFlag = 0;
    GUILD_freeMonsterTables();
    const MonsterFile files[] = {
        {SetupConfig.guildmonsterfile, "guildmonster file open error\n", 0, readKinds},
        {SetupConfig.guildmonsterrankfile, "guildmonster rank file open error\n", 0, readRanks},
        {SetupConfig.guildmonsteritemfile, "guildmonster item file open error\n", 0, readFood},
        {SetupConfig.guildmonsterfavoritefile, nullptr, kMsgFavoriteError, readFavorites},
        {SetupConfig.guildmonstertextfile, "guildmonster text file open error\n", 0, readTexts},
    };
    for (const MonsterFile& file : files) {
        FILE* f = openFile(file.path, file.openFailText, file.openFailMsg);
        if (!f) return;
        const bool read = file.read(f);
        std::fclose(f);
        if (!read) return;
    }
}
