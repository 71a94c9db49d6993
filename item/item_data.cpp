// Item templates: the reader of the item data file, the id map and the template lookups by id.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/alloc.h"
#include "core/console.h"
#include "core/log.h"
#include "core/index_map.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_custom.h"

// Loads the tab-separated item data file into an array of templates and answers questions about
// them by item id. A load reads the file twice: the first pass counts the lines with an id and
// finds the highest id, the second parses lines through the column table and stores them in rows
// from 0 up, with the id map leading from id to row. The lookups by id go through
// ITEM_getItemSetIndex, while the random pick reads the array directly. Array, row count, id bound
// and map belong together, so ITEM_endItemSets resets them in one go.
ItemSet* ITEM_itemSetArray = nullptr;
// Filled rows, set only at the end of a load; the array itself is allocated larger than this.
int ITEM_itemSetNum = 0;
// Exclusive upper bound for ids that may be passed to the id map.
int ITEM_maxIdPlusOne = 0;

namespace {

constexpr const char* kSrc = "item/item";
// Size of the line buffers and also of the field buffers, so a field cut from a line always fits.
constexpr int kLineMax = 512;

// How a column's text becomes a value: Dropped ignores the text and stores 0, and Range reads two
// neighbouring fields where the others read one.
enum class ColumnKind { Int, Text, NameText, Range, Switch, Dropped };

struct ItemColumnEntry {
    const char* name;
    ColumnKind kind;
    int field;  // integer or string field it fills
};

// The 76 columns of a line in file order; a range column takes two fields.
constexpr ItemColumnEntry ITEM_columnTable[] = {
    {"name", ColumnKind::NameText, ITEMSET_FIRSTNAME},
    {"secretname", ColumnKind::NameText, ITEMSET_TRUENAME},
    {"argument", ColumnKind::Text, ITEMSET_ARGUMENT},
    {"initfunc", ColumnKind::Text, ITEMSET_INITFUNC},
    {"watchfunc", ColumnKind::Text, ITEMSET_WATCHFUNC},
    {"usefunc", ColumnKind::Text, ITEMSET_USEFUNC},
    {"attachfunc", ColumnKind::Text, ITEMSET_ATTACHFUNC},
    {"detachfunc", ColumnKind::Text, ITEMSET_DETACHFUNC},
    {"dropfunc", ColumnKind::Text, ITEMSET_DROPFUNC},
    {"prepickupfunc", ColumnKind::Text, ITEMSET_PREPICKUPFUNC},
    {"pickupfunc", ColumnKind::Text, ITEMSET_PICKUPFUNC},
    {"id", ColumnKind::Int, ITEMSET_ID},
    {"imagenumber", ColumnKind::Int, ITEMSET_BASEIMAGENUMBER},
    {"cost", ColumnKind::Int, ITEMSET_COST},
    {"type", ColumnKind::Int, ITEMSET_TYPE},
    {"rank", ColumnKind::Dropped, ITEMSET_OTHERFLG},
    {"bothhand", ColumnKind::Int, ITEMSET_EQUIPBOTHHAND},
    {"fieldtype", ColumnKind::Int, ITEMSET_ABLEUSEFIELD},
    {"ableusebattle", ColumnKind::Int, ITEMSET_ABLEUSEBATTLE},
    {"target", ColumnKind::Int, ITEMSET_TARGET},
    {"remain", ColumnKind::Range, ITEMSET_REMAIN},
    {"maxremain", ColumnKind::Int, ITEMSET_MAXREMAIN},
    {"level", ColumnKind::Int, ITEMSET_LEVEL},
    {"basefailedprob", ColumnKind::Int, ITEMSET_BASEFAILEDPROB},
    {"maxdurability", ColumnKind::Range, ITEMSET_MAXDURABILITY},
    {"attacknum_min", ColumnKind::Int, ITEMSET_ATTACKNUM_MIN},
    {"attacknum_max", ColumnKind::Int, ITEMSET_ATTACKNUM_MAX},
    {"ableeffectbetweenhave", ColumnKind::Int, ITEMSET_ABLEEFFECTBETWEENHAVE},
    {"modflg", ColumnKind::Int, ITEMSET_MODIFYMODFLG},
    {"attack", ColumnKind::Range, ITEMSET_MODIFYATTACK},
    {"defence", ColumnKind::Range, ITEMSET_MODIFYDEFENCE},
    {"agility", ColumnKind::Range, ITEMSET_MODIFYAGILITY},
    {"magic", ColumnKind::Range, ITEMSET_MODIFYMAGIC},
    {"recovery", ColumnKind::Range, ITEMSET_MODIFYRECOVERY},
    {"critical", ColumnKind::Range, ITEMSET_MODIFYCRITICAL},
    {"counter", ColumnKind::Range, ITEMSET_MODIFYCOUNTER},
    {"hitrate", ColumnKind::Range, ITEMSET_MODIFYHITRATE},
    {"avoid", ColumnKind::Range, ITEMSET_MODIFYAVOID},
    {"hp", ColumnKind::Range, ITEMSET_MODIFYHP},
    {"fp", ColumnKind::Range, ITEMSET_MODIFYFORCEPOINT},
    {"luck", ColumnKind::Range, ITEMSET_MODIFYLUCK},
    {"charisma", ColumnKind::Range, ITEMSET_MODIFYCHARISMA},
    {"charm", ColumnKind::Range, ITEMSET_MODIFYCHARM},
    {"attrib", ColumnKind::Int, ITEMSET_MODIFYATTRIB},
    {"attrib2", ColumnKind::Int, ITEMSET_MODIFYATTRIB2},
    {"attribvalue", ColumnKind::Int, ITEMSET_MODIFYATTRIBVALUE},
    {"attribvalue2", ColumnKind::Int, ITEMSET_MODIFYATTRIBVALUE2},
    {"stamina", ColumnKind::Range, ITEMSET_MODIFYSTAMINA},
    {"dex", ColumnKind::Range, ITEMSET_MODIFYDEX},
    {"intelligence", ColumnKind::Range, ITEMSET_MODIFYINTELLIGENCE},
    {"poison", ColumnKind::Range, ITEMSET_POISON},
    {"sleep", ColumnKind::Range, ITEMSET_SLEEP},
    {"stone", ColumnKind::Range, ITEMSET_STONE},
    {"drunk", ColumnKind::Range, ITEMSET_DRUNK},
    {"confusion", ColumnKind::Range, ITEMSET_CONFUSION},
    {"amnesia", ColumnKind::Range, ITEMSET_AMNESIA},
    {"specialeffect", ColumnKind::Int, ITEMSET_SPECIALEFFECT},
    {"specialeffectvalue", ColumnKind::Int, ITEMSET_SPECIALEFFECTVALUE},
    {"specialeffectvalue2", ColumnKind::Int, ITEMSET_SPECIALEFFECTVALUE2},
    {"mat_weapon", ColumnKind::Int, ITEMSET_MATERIAL_WEAPON},
    {"mat_armour", ColumnKind::Int, ITEMSET_MATERIAL_ARMOUR},
    {"mat_accessory", ColumnKind::Int, ITEMSET_MATERIAL_ACCESSORY},
    {"useaction", ColumnKind::Int, ITEMSET_USEACTION},
    {"dropatlogout", ColumnKind::Switch, ITEMSET_DROPATLOGOUT},
    {"vanishatdrop", ColumnKind::Switch, ITEMSET_VANISHATDROP},
    {"canpetmail", ColumnKind::Switch, ITEMSET_CANPETMAIL},
    {"rss", ColumnKind::Range, ITEMSET_RSS},
    {"cansell", ColumnKind::Switch, ITEMSET_CANSELL},
    {"exp1", ColumnKind::Int, ITEMSET_EXPLANATION1},
    {"exp2", ColumnKind::Int, ITEMSET_EXPLANATION2},
    {"leakedprob", ColumnKind::Int, ITEMSET_LEAKEDPROB},
    {"rareflg", ColumnKind::Int, ITEMSET_RARE_FLG},
    {"inboxflg", ColumnKind::Int, ITEMSET_INBOX_FLG},
    {"adm", ColumnKind::Range, ITEMSET_ADM},
    {"sellunit", ColumnKind::Int, ITEMSET_SELLUNIT},
    {"weight", ColumnKind::Range, ITEMSET_WEIGHT},
};
constexpr int kColumnNum = sizeof(ITEM_columnTable) / sizeof(ITEM_columnTable[0]);
// This counts table rows, not fields: 28 of the 76 are ranges, so a full line has 76 + 28 = 104
// fields.
static_assert(kColumnNum == 76, "the item data file has 76 columns");

// The id column: the first integer column that fills field 0.
constexpr int idColumn() {
    // Fields are numbered from 1, as getField expects. Eleven one-field text columns stand before
    // the id, so the count reaches 12.
    int field = 1;
    for (const ItemColumnEntry& c : ITEM_columnTable) {
        if (c.kind == ColumnKind::Int && c.field == ITEMSET_ID) return field;
        field += c.kind == ColumnKind::Range ? 2 : 1;
    }
    return -1;
}
// The first pass reads the id by this number and the second by walking the table, so a column
// added or moved before the id must fail the build here.
static_assert(idColumn() == 12, "the id is field 12 of a line");

// Maps an item id to its row in ITEM_itemSetArray; rows follow file order, not id order.
IndexMap g_idMap;

// Looks at the first character only, so a comment sign after leading blanks does not make a line a
// comment.
bool skipLine(const char* line) {
    return line[0] == '#' || line[0] == '\n' || line[0] == '\r' || line[0] == '\0';
}

// The file is opened in binary mode, so a carriage return can still precede the newline; cutting
// at the first of either keeps both out of the last field. A last line without a newline stays
// whole.
void cutLine(char* line) {
    line[std::strcspn(line, "\r\n")] = '\0';
}

// The output size is fixed, so out must point to at least kLineMax bytes.
bool getField(const char* line, int index, char* out) {
    return UTIL_getDelimField(line, "\t", index, out, kLineMax, kSrc, __LINE__) != 0;
}

// TRUE and ON count in any letter case and 1 as it is; other text, such as "yes" or "2", gives 0.
int switchValue(const char* text) {
    return strcasecmp(text, "TRUE") == 0 || std::strcmp(text, "1") == 0 || strcasecmp(text, "ON") == 0 ? 1
                                                                                                       : 0;
}

// Fills one template from a line; false when a field is missing (the line is dropped).
bool readTemplate(const char* line, int lineNo, const char* path, ItemSet& set) {
    char field[kLineMax];
    // Runs apart from row because a range moves it on by two fields.
    int column = 1;
    for (int row = 0; row < kColumnNum; ++row) {
        const ItemColumnEntry& c = ITEM_columnTable[row];
        const bool have = getField(line, column, field);
        // Only the last column, weight, may be absent; a line that ends earlier is rejected whole.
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
                // The 64 limit only prints a notice; the name is still copied, bounded by
                // ITEM_STRLEN.
                if (std::strlen(field) >= 64)
                    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 262, 64, field));
                strcpysafe(kSrc, __LINE__, set.part.str[c.field], ITEM_STRLEN, field);
                break;
            case ColumnKind::Text:
                // An empty field keeps the text that ITEM_defaultPart put there, whereas an empty
                // name overwrites it.
                if (field[0]) strcpysafe(kSrc, __LINE__, set.part.str[c.field], ITEM_STRLEN, field);
                break;
            case ColumnKind::Switch:
                set.part.data[c.field] = have ? switchValue(field) : 0;
                break;
            case ColumnKind::Range: {
                int a = 0, b = 0;
                bool haveA = have, haveB = false;
                if (haveA) a = std::atoi(field);
                // The second bound is read into the same buffer, so the first must already be
                // converted to a number.
                if (haveA && getField(line, column + 1, field)) {
                    b = std::atoi(field);
                    haveB = true;
                }
                // Only an absent weight gets here, as other missing columns have already returned
                // false.
                if (!haveA) {
                    set.part.data[c.field] = 0;
                    set.spread[c.field] = 0;
                } else if (!haveB) {
                    set.part.data[c.field] = a;
                    set.spread[c.field] = 0;
                } else {
                    // The bounds may stand in either order: 10 and 4 store a base of 4 and a
                    // spread of 6, just as 4 and 10 do.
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

// Can be called with nothing loaded. Pointers into the array, such as names from
// ITEM_getTrueNameById, are dead afterwards.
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

// Returns 1 on success and 0 on failure. Failures up to the seek leave the templates already
// loaded in place; a failed allocation after that leaves the table empty.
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
        // Counts lines that the second pass may still drop, so templateLines is an upper limit for
        // the rows needed.
        if (getField(line, idColumn(), field)) {
            ++templateLines;
            const int id = std::atoi(field);
            if (id > maxId) maxId = id;
        } else {
            CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 9, path, lineNo));
        }
    }
    // Also refuses a file whose only id is 0, since at least one id of 1 or more is needed.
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
    // The old table goes only now, once the file has proved readable and holds a usable id.
    ITEM_endItemSets();
    // One row more than the counted lines; computed in 64 bits because MyAlloc takes an int and
    // the product could overflow it.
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
    // Zeroing leaves used at 0 in each row, which the lookup takes as no template until the row is
    // stored.
    std::memset(ITEM_itemSetArray, 0, static_cast<size_t>(bytes));
    if (!g_idMap.setup(maxId, templateLines)) {
        CONSOLE_printf("%s:%d Can't allocate Memory %d\n", kSrc, __LINE__,
                       static_cast<int>(sizeof(ItemSet)) * (maxId + 1));
        ITEM_endItemSets();
        std::fclose(f);
        return 0;
    }
    // Must be set before the second pass, because ITEM_getItemSetIndex turns away ids at or above
    // this bound.
    ITEM_maxIdPlusOne = maxId + 1;
    lineNo = 0;
    int filled = 0;
    while (std::fgets(line, sizeof line, f)) {
        ++lineNo;
        if (skipLine(line)) continue;
        cutLine(line);
        // Keeps writes inside the counted rows even if the file has grown since the first pass.
        if (filled >= templateLines) break;
        ItemSet set{};
        // Defaults go in before parsing, so empty text columns have something to fall back on.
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
            // The item is kept and its first name stands in, so lookups of the true name do not
            // return the empty text.
            std::memcpy(set.part.str[ITEMSET_TRUENAME], set.part.str[ITEMSET_FIRSTNAME], ITEM_STRLEN);
        }
        int& lo = set.part.data[ITEMSET_ATTACKNUM_MIN];
        int& hi = set.part.data[ITEMSET_ATTACKNUM_MAX];
        // These are references into the template. A minimum of 0 takes the maximum, so 0 and 3
        // become 3 and 3, while 5 and 2 are swapped to 2 and 5.
        if (lo == 0) lo = hi;
        if (lo > hi) std::swap(lo, hi);
        // Comes after parsing because the function names in the text columns must be in place
        // first.
        ITEM_resolveHandlers(&set.part);
        set.used = 1;
        ITEM_itemSetArray[filled] = set;
        g_idMap.set(id, filled);
        // Moves on only after a row is stored, so dropped lines leave no gaps between the filled
        // rows.
        ++filled;
    }
    std::fclose(f);
    ITEM_itemSetNum = filled;
    // The item log names each item by its template from now on.
    LOG_setItemNameLookup(ITEM_getTrueNameById);
    return 1;
}

// Returns the row, or -1 when nothing is loaded, the id is out of range or its row is not in use.
// The range check comes before the map is asked.
int ITEM_getItemSetIndex(int itemId) {
    if (!ITEM_itemSetArray || itemId < 0 || itemId >= ITEM_maxIdPlusOne) return -1;
    const int row = g_idMap.get(itemId);
    if (row < 0 || row >= ITEM_itemSetNum + 1 || !ITEM_itemSetArray[row].used) return -1;
    return row;
}

int ITEM_isValidItemId(int itemId) {
    return ITEM_getItemSetIndex(itemId) >= 0 ? 1 : 0;
}

// The pointer leads into the template array, so it must not be kept across a reload; an unknown id
// gives null.
const char* ITEM_getTrueNameById(int itemId) {
    const int row = ITEM_getItemSetIndex(itemId);
    return row < 0 ? nullptr : ITEM_itemSetArray[row].part.str[ITEMSET_TRUENAME];
}

// An unknown id gives -1, which a caller cannot tell from a level of -1 in the file.
int ITEM_getLevelById(int itemId) {
    const int row = ITEM_getItemSetIndex(itemId);
    return row < 0 ? -1 : ITEM_itemSetArray[row].part.data[ITEMSET_LEVEL];
}

int ITEM_getMaxRemainById(int itemId) {
    const int row = ITEM_getItemSetIndex(itemId);
    return row < 0 ? -1 : ITEM_itemSetArray[row].part.data[ITEMSET_MAXREMAIN];
}

// Draws a row rather than an id, so gaps in the id numbering do not matter; gives -1 when no
// templates are loaded.
int ITEM_getRandomItemId() {
    if (ITEM_itemSetNum <= 0) return -1;
    return ITEM_itemSetArray[UTIL_random(0, ITEM_itemSetNum - 1)].part.data[ITEMSET_ID];
}

// Gives a category from 0 to 6, or -1 for an unknown id, a cleared inbox flag or a type that is
// not listed.
int ITEM_getBoxCategoryById(int itemId) {
    const int row = ITEM_getItemSetIndex(itemId);
    if (row < 0) return -1;
    const ItemPart& p = ITEM_itemSetArray[row].part;
    if (p.data[ITEMSET_INBOX_FLG] == 0) return -1;
    // Tested before the type, so an item of type 38 with the rare flag at 1 gives 6 and not 1.
    if (p.data[ITEMSET_RARE_FLG] == 1) return 6;
    const int type = p.data[ITEMSET_TYPE];
    // Custom types share category 0 with the built-in types 0 to 21; type 22 falls through to the
    // switch and gives 4.
    if ((type >= 0 && type <= 21) || ITEM_isCustomItemType(type)) return 0;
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
