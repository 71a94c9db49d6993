// Item templates: the reader of the item data file, the id map and the template lookups by id.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/alloc.h"
#include "core/console.h"
#include "core/index_map.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"

ItemSet* ITEM_itemSetArray = nullptr;
int ITEM_itemSetNum = 0;
int ITEM_maxIdPlusOne = 0;

namespace {

constexpr const char* kSrc = "item/item";
constexpr int kLineMax = 512;

enum class ColumnKind { Int, Text, NameText, Range, Switch, Dropped };

struct ItemColumnEntry {
    const char* name;
    ColumnKind kind;
    int field;  // integer or string field it fills
};

// The 76 columns of a line in file order; a range column takes two fields.
constexpr ItemColumnEntry ITEM_columnTable[] = {
    {"name", ColumnKind::NameText, 0},
    {"secretname", ColumnKind::NameText, 1},
    {"argument", ColumnKind::Text, 3},
    {"initfunc", ColumnKind::Text, 5},
    {"watchfunc", ColumnKind::Text, 6},
    {"usefunc", ColumnKind::Text, 7},
    {"attachfunc", ColumnKind::Text, 8},
    {"detachfunc", ColumnKind::Text, 9},
    {"dropfunc", ColumnKind::Text, 10},
    {"prepickupfunc", ColumnKind::Text, 11},
    {"pickupfunc", ColumnKind::Text, 12},
    {"id", ColumnKind::Int, 0},
    {"imagenumber", ColumnKind::Int, 1},
    {"cost", ColumnKind::Int, 2},
    {"type", ColumnKind::Int, 3},
    {"rank", ColumnKind::Dropped, 4},
    {"bothhand", ColumnKind::Int, 5},
    {"fieldtype", ColumnKind::Int, 6},
    {"ableusebattle", ColumnKind::Int, 7},
    {"target", ColumnKind::Int, 8},
    {"remain", ColumnKind::Range, 9},
    {"maxremain", ColumnKind::Int, 10},
    {"level", ColumnKind::Int, 11},
    {"basefailedprob", ColumnKind::Int, 12},
    {"maxdurability", ColumnKind::Range, 13},
    {"attacknum_min", ColumnKind::Int, 14},
    {"attacknum_max", ColumnKind::Int, 15},
    {"ableeffectbetweenhave", ColumnKind::Int, 16},
    {"modflg", ColumnKind::Int, 17},
    {"attack", ColumnKind::Range, 18},
    {"defence", ColumnKind::Range, 19},
    {"agility", ColumnKind::Range, 20},
    {"magic", ColumnKind::Range, 21},
    {"recovery", ColumnKind::Range, 22},
    {"critical", ColumnKind::Range, 23},
    {"counter", ColumnKind::Range, 24},
    {"hitrate", ColumnKind::Range, 25},
    {"avoid", ColumnKind::Range, 26},
    {"hp", ColumnKind::Range, 27},
    {"fp", ColumnKind::Range, 28},
    {"luck", ColumnKind::Range, 29},
    {"charisma", ColumnKind::Range, 30},
    {"charm", ColumnKind::Range, 31},
    {"attrib", ColumnKind::Int, 32},
    {"attrib2", ColumnKind::Int, 33},
    {"attribvalue", ColumnKind::Int, 34},
    {"attribvalue2", ColumnKind::Int, 35},
    {"stamina", ColumnKind::Range, 36},
    {"dex", ColumnKind::Range, 37},
    {"intelligence", ColumnKind::Range, 38},
    {"poison", ColumnKind::Range, 39},
    {"sleep", ColumnKind::Range, 40},
    {"stone", ColumnKind::Range, 41},
    {"drunk", ColumnKind::Range, 42},
    {"confusion", ColumnKind::Range, 43},
    {"amnesia", ColumnKind::Range, 44},
    {"specialeffect", ColumnKind::Int, 45},
    {"specialeffectvalue", ColumnKind::Int, 46},
    {"specialeffectvalue2", ColumnKind::Int, 47},
    {"mat_weapon", ColumnKind::Int, 48},
    {"mat_armour", ColumnKind::Int, 49},
    {"mat_accessory", ColumnKind::Int, 50},
    {"useaction", ColumnKind::Int, 51},
    {"dropatlogout", ColumnKind::Switch, 52},
    {"vanishatdrop", ColumnKind::Switch, 53},
    {"canpetmail", ColumnKind::Switch, 54},
    {"rss", ColumnKind::Range, 55},
    {"cansell", ColumnKind::Switch, 56},
    {"exp1", ColumnKind::Int, 57},
    {"exp2", ColumnKind::Int, 58},
    {"leakedprob", ColumnKind::Int, 59},
    {"rareflg", ColumnKind::Int, 60},
    {"inboxflg", ColumnKind::Int, 61},
    {"adm", ColumnKind::Range, 74},
    {"sellunit", ColumnKind::Int, 66},
    {"weight", ColumnKind::Range, 78},
};
constexpr int kColumnNum = sizeof(ITEM_columnTable) / sizeof(ITEM_columnTable[0]);
static_assert(kColumnNum == 76, "the item data file has 76 columns");

// The id column: the first integer column that fills field 0.
constexpr int idColumn() {
    int field = 1;
    for (const ItemColumnEntry& c : ITEM_columnTable) {
        if (c.kind == ColumnKind::Int && c.field == 0) return field;
        field += c.kind == ColumnKind::Range ? 2 : 1;
    }
    return -1;
}
static_assert(idColumn() == 12, "the id is field 12 of a line");

IndexMap g_idMap;

bool skipLine(const char* line) {
    return line[0] == '#' || line[0] == '\n' || line[0] == '\r' || line[0] == '\0';
}

void cutLine(char* line) {
    line[std::strcspn(line, "\r\n")] = '\0';
}

bool getField(const char* line, int index, char* out) {
    return UTIL_getDelimField(line, "\t", index, out, kLineMax, kSrc, __LINE__) != 0;
}

int switchValue(const char* text) {
    return strcasecmp(text, "TRUE") == 0 || std::strcmp(text, "1") == 0 || strcasecmp(text, "ON") == 0 ? 1
                                                                                                       : 0;
}

// Fills one template from a line; false when a field is missing (the line is dropped).
bool readTemplate(const char* line, int lineNo, const char* path, ItemSet& set) {
    char field[kLineMax];
    int column = 1;
    for (int row = 0; row < kColumnNum; ++row) {
        const ItemColumnEntry& c = ITEM_columnTable[row];
        const bool have = getField(line, column, field);
        if (!have && std::strcmp(c.name, "weight") != 0) {
            CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 261, row, c.name, path, lineNo, line));
            return false;
        }
        switch (c.kind) {
            case ColumnKind::Int:
                set.part.data[c.field] = std::atoi(field);
                break;
            case ColumnKind::Dropped:
                set.part.data[c.field] = 0;
                break;
            case ColumnKind::NameText:
                if (std::strlen(field) >= 64)
                    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 262, 64, field));
                strcpysafe(kSrc, __LINE__, set.part.str[c.field], ITEM_STRLEN, field);
                break;
            case ColumnKind::Text:
                if (field[0]) strcpysafe(kSrc, __LINE__, set.part.str[c.field], ITEM_STRLEN, field);
                break;
            case ColumnKind::Switch:
                set.part.data[c.field] = have ? switchValue(field) : 0;
                break;
            case ColumnKind::Range: {
                int a = 0, b = 0;
                bool haveA = have, haveB = false;
                if (haveA) a = std::atoi(field);
                if (haveA && getField(line, column + 1, field)) {
                    b = std::atoi(field);
                    haveB = true;
                }
                if (!haveA) {
                    set.part.data[c.field] = 0;
                    set.spread[c.field] = 0;
                } else if (!haveB) {
                    set.part.data[c.field] = a;
                    set.spread[c.field] = 0;
                } else {
                    set.part.data[c.field] = a < b ? a : b;
                    set.spread[c.field] = a > b ? a - b : b - a;
                }
                break;
            }
        }
        column += c.kind == ColumnKind::Range ? 2 : 1;
    }
    return true;
}

}  // namespace

void ITEM_endItemSets() {
    if (ITEM_itemSetArray) MyFree(ITEM_itemSetArray, kSrc, __LINE__);
    ITEM_itemSetArray = nullptr;
    ITEM_itemSetNum = 0;
    ITEM_maxIdPlusOne = 0;
    g_idMap.clear();
}

int ITEM_readItemFile() {
    return ITEM_readItemFileFrom(SetupConfig.itemfile);
}

int ITEM_readItemFileFrom(const char* path) {
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        CONSOLE_printf("%s:%d file open error\n", kSrc, __LINE__);
        return 0;
    }
    char line[kLineMax];
    char field[kLineMax];
    int lineNo = 0;
    int templateLines = 0;
    int maxId = 0;
    while (std::fgets(line, sizeof line, f)) {
        ++lineNo;
        if (skipLine(line)) continue;
        cutLine(line);
        if (getField(line, idColumn(), field)) {
            ++templateLines;
            const int id = std::atoi(field);
            if (id > maxId) maxId = id;
        } else {
            CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 9, path, lineNo));
        }
    }
    if (maxId < 1) {
        CONSOLE_printf("%s:%d error maxid\n", kSrc, __LINE__);
        std::fclose(f);
        return 0;
    }
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 260, maxId));
    if (std::fseek(f, 0, SEEK_SET) != 0) {
        CONSOLE_printf("%s:%d Seek Error\n", kSrc, __LINE__);
        std::fclose(f);
        return 0;
    }
    ITEM_endItemSets();
    const long long bytes = static_cast<long long>(sizeof(ItemSet)) * (templateLines + 1);
    ITEM_itemSetArray = bytes < 0x7fffffff
                            ? static_cast<ItemSet*>(MyAlloc(static_cast<int>(bytes), kSrc, __LINE__))
                            : nullptr;
    if (!ITEM_itemSetArray) {
        CONSOLE_printf("%s:%d Can't allocate Memory %d\n", kSrc, __LINE__,
                       static_cast<int>(sizeof(ItemSet)) * templateLines);
        std::fclose(f);
        return 0;
    }
    std::memset(ITEM_itemSetArray, 0, static_cast<size_t>(bytes));
    if (!g_idMap.setup(maxId, templateLines)) {
        CONSOLE_printf("%s:%d Can't allocate Memory %d\n", kSrc, __LINE__,
                       static_cast<int>(sizeof(ItemSet)) * (maxId + 1));
        ITEM_endItemSets();
        std::fclose(f);
        return 0;
    }
    ITEM_maxIdPlusOne = maxId + 1;
    lineNo = 0;
    int filled = 0;
    while (std::fgets(line, sizeof line, f)) {
        ++lineNo;
        if (skipLine(line)) continue;
        cutLine(line);
        if (filled >= templateLines) break;
        ItemSet set{};
        ITEM_defaultPart(&set.part);
        if (!readTemplate(line, lineNo, path, set)) continue;
        const int id = set.part.data[ITEMSET_ID];
        if (id < 0) {  // the id map holds 0 .. maxid only
            CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 9, path, lineNo));
            continue;
        }
        if (ITEM_getItemSetIndex(id) >= 0) {
            CONSOLE_printf("%s:%d Duplicate Itemid %d.ignore\n", kSrc, __LINE__, id);
            continue;
        }
        if (!set.part.str[ITEMSET_TRUENAME][0]) {
            CONSOLE_printf("%s:%d ERROR: ID %d item doesn't have secretname\n", kSrc, __LINE__, id);
            std::memcpy(set.part.str[ITEMSET_TRUENAME], set.part.str[ITEMSET_FIRSTNAME], ITEM_STRLEN);
        }
        int& lo = set.part.data[ITEMSET_ATTACKNUM_MIN];
        int& hi = set.part.data[ITEMSET_ATTACKNUM_MAX];
        if (lo == 0) lo = hi;
        if (lo > hi) std::swap(lo, hi);
        ITEM_resolveHandlers(&set.part);
        set.used = 1;
        ITEM_itemSetArray[filled] = set;
        g_idMap.set(id, filled);
        ++filled;
    }
    std::fclose(f);
    ITEM_itemSetNum = filled;
    return 1;
}

int ITEM_getItemSetIndex(int itemId) {
    if (!ITEM_itemSetArray || itemId < 0 || itemId >= ITEM_maxIdPlusOne) return -1;
    const int row = g_idMap.get(itemId);
    if (row < 0 || row >= ITEM_itemSetNum + 1 || !ITEM_itemSetArray[row].used) return -1;
    return row;
}

int ITEM_isValidItemId(int itemId) {
    return ITEM_getItemSetIndex(itemId) >= 0 ? 1 : 0;
}

const char* ITEM_getTrueNameById(int itemId) {
    const int row = ITEM_getItemSetIndex(itemId);
    return row < 0 ? nullptr : ITEM_itemSetArray[row].part.str[ITEMSET_TRUENAME];
}

int ITEM_getLevelById(int itemId) {
    const int row = ITEM_getItemSetIndex(itemId);
    return row < 0 ? -1 : ITEM_itemSetArray[row].part.data[ITEMSET_LEVEL];
}

int ITEM_getMaxRemainById(int itemId) {
    const int row = ITEM_getItemSetIndex(itemId);
    return row < 0 ? -1 : ITEM_itemSetArray[row].part.data[ITEMSET_MAXREMAIN];
}

int ITEM_getRandomItemId() {
    if (ITEM_itemSetNum <= 0) return -1;
    return ITEM_itemSetArray[UTIL_random(0, ITEM_itemSetNum - 1)].part.data[ITEMSET_ID];
}

int ITEM_getBoxCategoryById(int itemId) {
    const int row = ITEM_getItemSetIndex(itemId);
    if (row < 0) return -1;
    const ItemPart& p = ITEM_itemSetArray[row].part;
    if (p.data[ITEMSET_INBOX_FLG] == 0) return -1;
    if (p.data[ITEMSET_RARE_FLG] == 1) return 6;
    const int type = p.data[ITEMSET_TYPE];
    if ((type >= 0 && type <= 21) || ITEM_isCustomType(type)) return 0;
    switch (type) {
        case 38:
        case 39:
            return 1;
        case 43:
            return 2;
        case 40:
        case 41:
            return 3;
        case 22:
            return 4;
        case 25:
        case 26:
        case 28:
        case 29:
        case 30:
        case 31:
        case 36:
        case 37:
        case 44:
        case 45:
        case 46:
            return 5;
        default:
            return -1;
    }
}
