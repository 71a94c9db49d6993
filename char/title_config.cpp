// The title condition file: its entries (one line, or a block of lines between "{" and "}"), the
// condition language of their comma-separated items and the table of condition keywords.

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/title.h"
#include "core/console.h"
#include "core/data_lines.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"

namespace {

constexpr const char* kUnit = "char/title";
constexpr size_t kItemSize = 256;
constexpr size_t kValueSize = 64;
constexpr size_t kTitleNumberMax = 63;
constexpr int kMsgSyntax = 9;            // "语法错误 所在文件:%s 所在行:%d\n"
constexpr int kMsgBadKeyword = 279;      // "参数名无效 所在文件:%s 所在行:%d\n"
constexpr int kMsgRulesRead = 281;       // "[核心]成功读取到 %d 条称号规则\n"
constexpr int kMsgNoTitle = 282;         // "没有定义称号 所在文件:%s 所在行:%d\n"
constexpr int kMsgOpenUnclosed = 2025;   // "titleconfig:没有关闭 「{」显示: %d \n"
constexpr int kMsgCloseUnopened = 2026;  // "titleconfig:没有关闭 「}」显示: %d \n"

// Rows made here carry neither flag, so an entry built only from them is judged in TITLE_CHECK_ALL
// alone; the other two modes pass over it.
#define CMP(name, slot) \
    { name, TITLE_compareField, slot, 0, 0 }
// A record stores the index of its row here, and that index is looked up again on each evaluation.
// ITEM and EQUIPITEM set no flag of their own: an entry that has to follow equipment changes also
// needs an EQUIPEVENT item, whose null checker counts as met.
const TitleConditionRow kConditions[] = {
    {"ITEM", TITLE_checkItem, -1, 0, 0},
    {"EQUIPITEM", TITLE_checkEquipItem, -1, 0, 0},
    {"EQUIPEVENT", nullptr, -1, 1, 0},
    {"FAME", TITLE_compareField, CHAR_FAME, 0, 1},
    {"FIXFAME", TITLE_compareField, CHAR_CURRENTFAME, 0, 1},
    {"SKILL", TITLE_checkSkill, -1, 0, 0},
    CMP("VITAL", CHAR_VITAL),
    CMP("STR", CHAR_STR),
    CMP("TGH", CHAR_TOUGH),
    CMP("QUICK", CHAR_QUICK),
    CMP("MAGIC", CHAR_MAGIC),
    CMP("STAMINA", CHAR_POWER),
    CMP("DEX", CHAR_DEX),
    CMP("INTELLIGENCE", CHAR_INTELLIGENCE),
    CMP("JOB", CHAR_MAINJOB),
    CMP("LUCK", CHAR_LUCK),
    CMP("CRITICAL", CHAR_CRITICAL),
    CMP("COUNTER", CHAR_COUNTER),
    CMP("HITRATE", CHAR_HITRATE),
    CMP("AVOID", CHAR_AVOID),
    CMP("DEADCOUNT", CHAR_DEADCOUNT),
    CMP("DAMEGECOUNT", CHAR_DAMAGECOUNT),
    CMP("KILLPETCOUNT", CHAR_KILLPETCOUNT),
    CMP("GOLD", CHAR_GOLD),
    CMP("LOGINCOUNT", CHAR_LOGINCOUNT),
    CMP("TALKCOUNT", CHAR_TALKCOUNT),
    CMP("GETPETCOUNT", CHAR_GETPETCOUNT),
    CMP("SENDMAILCOUNT", CHAR_SENDMAILCOUNT),
    CMP("MERGEITEMCOUNT", CHAR_MERGEITEMCOUNT),
    CMP("WALKCOUNT", CHAR_WALKCOUNT),
    CMP("DEADPETCOUNT", CHAR_DEADPETCOUNT),
    CMP("RESURRECTPETCOUNT", CHAR_RESURRECTPETCOUNT),
    CMP("HEALPETCOUNT", CHAR_HEALPETCOUNT),
    CMP("CAPTURECOUNT", CHAR_CAPTURECOUNT),
    CMP("DUELPOINT", CHAR_DUELPOINT),
    CMP("MAXHP", CHAR_MAXHP),
    CMP("MAXFORCEPOINT", CHAR_MAXFP),
    CMP("ATTACK", CHAR_ATTACK),
    CMP("DEFENCE", CHAR_DEFENCE),
    CMP("AGILITY", CHAR_AGILITY),
    CMP("MAGICPOWER", CHAR_SPIRIT),
    CMP("RECOVERY", CHAR_RECOVERY),
    CMP("BASEBASEIMAGENUMBER", CHAR_BASEBASEIMAGENUMBER),
    CMP("FIXCRITICAL", CHAR_CURRENTCRITICAL),
    CMP("FIXCOUNTER", CHAR_CURRENTCOUNTER),
    CMP("FIXHITRATE", CHAR_CURRENTHITRATE),
    CMP("FIXAVOID", CHAR_CURRENTAVOID),
    {"ENDFLG", TITLE_checkEndFlag, -1, 0, 0},
    {"LUA", TITLE_checkLua, -1, 1, 1},
};
#undef CMP
constexpr int kConditionCount = static_cast<int>(sizeof kConditions / sizeof kConditions[0]);
// Adding or removing a keyword stops the build until this number is changed with it.
static_assert(kConditionCount == 49, "one row per condition keyword");

// The operator texts in the order of their codes.
const char* const kOperators[] = {"<=", ">=", "<>", ">", "<", "="};

// Holds one record for each entry counted in the file plus one, so it can be longer than the
// accepted list; readers go by g_recordCount.
std::vector<TitleConfigRecord> g_records;
int g_recordCount = 0;

bool isOperatorChar(char c) {
    return c == '<' || c == '=' || c == '>';
}

// A line as the entries see it: tabs and blanks removed, a backslash keeping the next character.
void squeeze(const char* line, char* out, size_t size) {
    size_t n = 0;
    // Leaves room for the terminator; a line that does not fit is cut.
    for (const char* p = line; *p && n + 1 < size; ++p) {
        if (*p == '\\') {
            // A backslash at the very end has nothing to keep and is dropped.
            if (!p[1]) break;
            out[n++] = *++p;
            continue;
        }
        if (*p == ' ' || *p == '\t') continue;
        out[n++] = *p;
    }
    out[n] = '\0';
}

// The -1 values matter to the evaluation: a -1 ends a value list, and a position whose first value
// is -1 ends the entry.
void clearRecord(TitleConfigRecord& r) {
    for (int k = 0; k < TITLE_CONFIG_ITEMS; ++k) {
        r.keyword[k] = -1;
        r.op[k] = -1;
        for (int v = 0; v < TITLE_CONFIG_VALUES; ++v) r.values[k][v] = -1;
    }
    r.titleId = -1;
    r.equipSensitive = 0;
    r.fameSensitive = 0;
}

enum ItemResult { ITEM_OK, ITEM_SYNTAX, ITEM_BADKEYWORD };

// The code of the operator at the start of text, and its length; -1 for a pair that is none.
int readOperator(const char* text, int* length) {
    // Two operator characters in a row are always taken as a pair, so "==" or "=<" matches no code
    // and is not read as a single operator. For "<5" the length is 1, which passes over "<=" and
    // "<>" and gives code 4.
    const bool pair = isOperatorChar(text[1]);
    *length = pair ? 2 : 1;
    for (int code = 0; code < 6; ++code) {
        const char* o = kOperators[code];
        if (static_cast<int>(std::strlen(o)) == *length && std::strncmp(text, o, *length) == 0) return code;
    }
    return -1;
}

// One upper-cased item into position k of the record.
ItemResult readItem(TitleConfigRecord& r, int k, const char* item) {
    // TITLE has no row in the condition table, so it is handled before the keyword lookup.
    // Position k keeps its -1 values, and the evaluation stops at such a position: conditions
    // count only when they stand before TITLE in the entry.
    if (std::strncmp(item, "TITLE", 5) == 0) {
        const char* eq = std::strchr(item, '=');
        if (!eq) return ITEM_SYNTAX;
        char number[kTitleNumberMax + 1];
        size_t n = 0;
        for (const char* p = eq + 1; *p && *p != '=' && n < kTitleNumberMax; ++p) number[n++] = *p;
        number[n] = '\0';
        r.titleId = UTIL_atoiClamped(number);
        return ITEM_OK;
    }
    // The keyword is everything before the first operator character: "STR>=50|80" gives the
    // keyword "STR", code 1 and the list "50|80".
    const char* op = item;
    while (*op && !isOperatorChar(*op)) ++op;
    if (!*op) return ITEM_SYNTAX;
    char keyword[kItemSize];
    std::snprintf(keyword, sizeof keyword, "%.*s", static_cast<int>(op - item), item);
    const int row = TITLE_findCondition(keyword);
    if (row < 0) return ITEM_BADKEYWORD;
    int length = 0;
    const int code = readOperator(op, &length);
    if (code < 0) return ITEM_SYNTAX;
    const char* list = op + length;
    if (!*list) return ITEM_SYNTAX;
    char value[kValueSize];
    int count = 0;
    for (int i = 1; UTIL_GETFIELD(list, "|", i, value, sizeof value); ++i) {
        // A longer list than the record holds is refused rather than read in part.
        if (count >= TITLE_CONFIG_VALUES) return ITEM_SYNTAX;
        // Positions after the last value keep the -1 from clearRecord, which marks the end of the
        // list; a full list has no end mark and is bounded by TITLE_CONFIG_VALUES.
        r.values[k][count++] = UTIL_atoiClamped(value);
    }
    r.keyword[k] = row;
    r.op[k] = code;
    // The flags belong to the whole entry: one sensitive item is enough to have all its conditions
    // judged in that mode.
    if (kConditions[row].equipSensitive) r.equipSensitive = 1;
    if (kConditions[row].fameSensitive) r.fameSensitive = 1;
    return ITEM_OK;
}

// An entry into the record: ITEM_OK when every item was read.
ItemResult readEntry(TitleConfigRecord& r, const char* entry) {
    char item[kItemSize];
    for (int i = 1; UTIL_GETFIELD(entry, ",", i, item, sizeof item); ++i) {
        // More items than the record has positions: refused as a whole.
        if (i > TITLE_CONFIG_ITEMS) return ITEM_SYNTAX;
        // The "TITLE" comparison in readItem is case-sensitive and relies on this. The cast keeps
        // bytes above 127 from reaching toupper as negative values.
        for (char* p = item; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        const ItemResult res = readItem(r, i - 1, item);
        if (res != ITEM_OK) return res;
    }
    return ITEM_OK;
}

// `entry` is the ordinal of the entry in the file, not a line number; a block of several lines
// counts as one.
void reportEntry(int message, const char* path, int entry) {
    char text[512];
    CONSOLE_warnTag();
    CONSOLE_printf("%s:%d %s", kUnit, __LINE__, TRANSLATE_format(text, sizeof text, message, path, entry));
}

}  // namespace

int TITLE_findCondition(const char* keyword) {
    for (int i = 0; i < kConditionCount; ++i)
        if (strcasecmp(kConditions[i].keyword, keyword) == 0) return i;
    return -1;
}

const TitleConditionRow* TITLE_getConditionRow(int row) {
    return row >= 0 && row < kConditionCount ? &kConditions[row] : nullptr;
}

// Each call continues from where the previous one left the file. A block of the lines "{",
// "STR>=50", "TITLE=12" and "}" comes back as "STR>=50,TITLE=12".
int TITLE_readConfigEntry(FILE* file, char* text) {
    text[0] = '\0';
    DataLineReader reader(file);
    bool inBlock = false;
    char line[TITLE_ENTRY_TEXT];
    while (reader.nextDataLine()) {
        squeeze(reader.text(), line, sizeof line);
        // Only the first character decides, so anything else on a brace line is ignored.
        if (line[0] == '{') {
            if (inBlock) {
                CONSOLE_msg(kMsgOpenUnclosed, reader.lineNo());
                return -1;
            }
            inBlock = true;
            continue;
        }
        if (line[0] == '}') {
            if (!inBlock) {
                CONSOLE_msg(kMsgCloseUnopened, reader.lineNo());
                return -1;
            }
            return 1;
        }
        if (!inBlock) {
            STRCPYSAFE(text, TITLE_ENTRY_TEXT, line);
            return 1;
        }
        const size_t len = std::strlen(text);
        // Lines of a block are joined as items; a line that already ends in a comma gets no second
        // one.
        if (len > 0 && text[len - 1] != ',') STRCATSAFE(text, TITLE_ENTRY_TEXT, ",");
        STRCATSAFE(text, TITLE_ENTRY_TEXT, line);
    }
    // A block the file ends in never closed: said, and the entry is not taken.
    if (inBlock) CONSOLE_msg(kMsgOpenUnclosed, reader.lineNo());
    return 0;
}

// The bound is the size of the vector, not g_recordCount, because the loader clears the record it
// is filling before that record is counted.
void TITLE_clearConfigRecord(int index) {
    if (index < 0 || index >= static_cast<int>(g_records.size())) return;
    clearRecord(g_records[static_cast<size_t>(index)]);
}

// Reads the file twice: once to count the entries and size the table, once to fill it. Returns 0
// when the file can't be opened or rewound or memory runs out, and 1 otherwise, even if entries
// were refused.
int TITLE_initTitleConfig() {
    const char* path = SetupConfig.titleconfigfile;
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        CONSOLE_printf("%s:%d %s\n", kUnit, __LINE__, std::strerror(errno));
        return 0;
    }
    char entry[TITLE_ENTRY_TEXT];
    int entries = 0;
    // A brace error gives -1, which is not counted but does not end the pass; only 0 does.
    for (int r; (r = TITLE_readConfigEntry(f, entry)) != 0;)
        if (r == 1) ++entries;
    if (std::fseek(f, 0, SEEK_SET) != 0) {
        CONSOLE_printf("%s:%d Seek Error\n", kUnit, __LINE__);
        std::fclose(f);
        return 0;
    }
    std::vector<TitleConfigRecord> records;
    try {
        records.resize(static_cast<size_t>(entries) + 1);
    } catch (const std::bad_alloc&) {
        CONSOLE_printf("%s:%d Can't allocate Memory %d\n", kUnit, __LINE__, entries * 8);
        std::fclose(f);
        return 0;
    }
    // Swapped in only once the allocation has succeeded, so the earlier failures leave the
    // previous table in use. Record pointers handed out before this become invalid when the old
    // vector is freed.
    g_records.swap(records);
    g_recordCount = 0;
    int number = 0;
    for (int r; g_recordCount < entries && (r = TITLE_readConfigEntry(f, entry)) != 0;) {
        if (r < 0) continue;
        // Counts refused entries too, so messages name the entry's place in the file while
        // g_recordCount counts only accepted ones.
        ++number;
        TitleConfigRecord& rec = g_records[static_cast<size_t>(g_recordCount)];
        clearRecord(rec);
        const ItemResult res = readEntry(rec, entry);
        if (res != ITEM_OK) reportEntry(res == ITEM_BADKEYWORD ? kMsgBadKeyword : kMsgSyntax, path, number);
        // An entry can read without error and still be refused here, when no TITLE item gave it an
        // id. g_recordCount stays put, so the next entry reuses the cleared record and the
        // accepted ones remain contiguous.
        if (res != ITEM_OK || rec.titleId == -1) {
            TITLE_clearConfigRecord(g_recordCount);
            CONSOLE_msg(kMsgNoTitle, path, number);
            continue;
        }
        ++g_recordCount;
    }
    std::fclose(f);
    CONSOLE_msg(kMsgRulesRead, g_recordCount);
    return 1;
}

int TITLE_getConfigCount() {
    return g_recordCount;
}

// Null from g_recordCount on, even where the vector still has a cleared record.
const TitleConfigRecord* TITLE_getConfigRecord(int index) {
    return index >= 0 && index < g_recordCount ? &g_records[static_cast<size_t>(index)] : nullptr;
}

// With the count at 0 an evaluation finds no entries, so players neither gain nor lose titles
// until the file is loaded again.
void TITLE_releaseTitleConfig() {
    g_records.clear();
    g_recordCount = 0;
}
