// The recipe, material and item auto files read into their tables at start-up, with the id maps and
// the per-skill recipe lists the crafting code, the recipe list sender and the scripts look up.

#include "item/item_recipe.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/console.h"
#include "core/data_lines.h"
#include "core/index_map.h"
#include "core/setup_config.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_services.h"
#include "skill/skill_services.h"

// Tab-separated text is turned into row vectors, and index maps lead from an id or key in the file
// to a row's position. Each read entry point empties its own table, runs a counting pass and a
// reading pass, and empties the table again if anything fails, so callers see a full result or
// none. Recipe lines are checked against the item and skill tables, which therefore have to be
// loaded first. Lookups go in two steps, from id to row number and from row number to a pointer
// into the vector. The list here names one item field for each change slot of a material.
const int ITEM_materialChangeField[ITEM_MATERIAL_CHANGENUM] = {
    ITEMSET_MAXDURABILITY, ITEMSET_MODIFYATTACK,   ITEMSET_MODIFYDEFENCE,  ITEMSET_MODIFYAGILITY,
    ITEMSET_MODIFYMAGIC,   ITEMSET_MODIFYRECOVERY, ITEMSET_MODIFYCRITICAL, ITEMSET_MODIFYCOUNTER,
    ITEMSET_MODIFYHITRATE, ITEMSET_MODIFYAVOID,    ITEMSET_MODIFYHP,       ITEMSET_MODIFYFORCEPOINT,
    ITEMSET_MODIFYLUCK,    ITEMSET_MODIFYCHARISMA, ITEMSET_MODIFYCHARM,    ITEMSET_POISON,
    ITEMSET_SLEEP,         ITEMSET_STONE,          ITEMSET_DRUNK,          ITEMSET_CONFUSION,
    ITEMSET_AMNESIA,       ITEMSET_MODIFYSTAMINA,  ITEMSET_MODIFYDEX,      ITEMSET_MODIFYINTELLIGENCE,
};

namespace {

constexpr const char* kUnit = "item/item_recipe";

constexpr int kMsgSyntax = 9;           // "语法错误 所在文件:%s 所在行:%d\n"
constexpr int kMsgNoSkill = 300;        // "没有发现技能编号 所在文件:%s 所在行:%d\n"
constexpr int kMsgNoItem = 302;         // "没有发现道具编号 所在文件:%s 所在行:%d\n"
constexpr int kMsgRecipesRead = 299;    // "[核心]成功读取到 %d 条生产材料表\n"
constexpr int kMsgMaterialsRead = 305;  // "[核心]成功读取到 %d 条生产材料数据\n"
constexpr int kMsgItemAutoRead = 270;   // "[核心]初步处理完 %d 个道具\n"

// Recipe columns 2 to 15 hold the fields 0 to 13; material columns 2 to 74 the id and the 24 changes;
// item auto columns 2 to 16 the 15 values.
constexpr size_t kRecipeColumns = 1 + ITEM_RECIPE_DATAINTNUM;
// One id and three numbers for each change, 1 + 3 * 24 = 73 values; the name column in front makes
// 74 columns.
constexpr size_t kMaterialValues = 1 + 3 * ITEM_MATERIAL_CHANGENUM;
constexpr size_t kMaterialColumns = 1 + kMaterialValues;
constexpr size_t kItemAutoColumns = 1 + ITEM_AUTO_VALUENUM;

// The recipe rows of one skill, as positions in the recipe vector in rising order.
struct RecipeSkill {
    int skillId;
    std::vector<int> rows;
};

// The maps and skill lists hold positions in the vectors beside them, not pointers. Erasing or
// reordering rows therefore means rebuilding whatever points at them.
struct Tables {
    std::vector<ItemRecipe> recipes;
    IndexMap recipeIds;
    std::vector<RecipeSkill> skills;                // in the order of each skill's first recipe
    std::unordered_map<int, size_t> skillPosition;  // skill id -> place in `skills`
    std::unordered_set<int> skillIds;
    std::vector<ItemMaterial> materials;
    IndexMap materialIds;
    std::vector<ItemAutoRow> itemAuto;
    IndexMap itemAutoKeys;
};
Tables T;

// Rows, id map and skill lists are emptied together because a position left in one of them would
// point at a row that is gone.
void clearRecipes() {
    T.recipes.clear();
    T.recipeIds.clear();
    T.skills.clear();
    T.skillPosition.clear();
    T.skillIds.clear();
}
void clearMaterials() {
    T.materials.clear();
    T.materialIds.clear();
}
void clearItemAuto() {
    T.itemAuto.clear();
    T.itemAutoKeys.clear();
}

// The warning tag, the reader's place and the catalogue line naming the file and line.
void lineError(int line, int msgId, const char* name, int lineNo) {
    CONSOLE_warnTag();
    CONSOLE_printf("%s:%d ", kUnit, line);
    CONSOLE_msg(msgId, name, lineNo);
}

// A column as a number the way the files have always been read (leading blanks, a sign, digits); a
// number beyond 32 bits is held at the nearest bound.
int toInt(std::string_view column) {
    // A column is a view into the whole line and has no terminating zero of its own, so it is
    // copied before a C string function reads it.
    const std::string text(column);
    return UTIL_atoiClamped(text.c_str());
}

// The name column cut to size - 1 bytes without splitting a double-byte character.
void copyName(char* dst, size_t size, std::string_view column) {
    const std::string text(column);
    UTIL_strncpyDbcs(dst, text.c_str(), size, 1);
    // Ends the text at the last byte whatever the copy did, so a name that fills the field is
    // still terminated.
    dst[size - 1] = '\0';
}

// Back to the top of the file for the second pass.
bool rewindFile(FILE* f, int line) {
    // A successful seek also clears the end-of-file state left by the first pass, without which
    // the second pass could not read.
    if (std::fseek(f, 0, SEEK_SET) == 0) return true;
    CONSOLE_printf("%s:%d Seek Error\n", kUnit, line);
    return false;
}

// Room for `count` rows; false (with the console line) when there is none.
template <typename Row>
bool reserveRows(std::vector<Row>& rows, int count, int line) {
    try {
        // Reserving up front lets rows be added without moving the vector, and makes a shortage of
        // memory show before any line is parsed.
        rows.reserve(static_cast<size_t>(count));
        return true;
    } catch (const std::bad_alloc&) {
        // The size printed is held at the largest int, since the format takes an int.
        CONSOLE_printf(
            "%s:%d Can't allocate Memory %d\n", kUnit, line,
            static_cast<int>(std::min<size_t>(sizeof(Row) * static_cast<size_t>(count), INT32_MAX)));
        return false;
    }
}

// One recipe line into `row`: 1 when all fourteen columns are there and name what they must.
bool readRecipeLine(const std::vector<std::string_view>& cols, const char* name, int lineNo, ItemRecipe* row,
                    int* highestId) {
    // Every field starts at -1, so an empty column reads as "not set" and not as id 0.
    for (int32_t& v : row->data) v = -1;
    copyName(row->name, sizeof row->name, cols[0]);
    // Column index c fills field c - 1, as index 0 is the name. The first missing column rejects
    // the whole line.
    for (size_t c = 1; c < kRecipeColumns; ++c) {
        if (c >= cols.size()) {
            lineError(__LINE__, kMsgSyntax, name, lineNo);
            return false;
        }
        if (cols[c].empty()) continue;  // stays -1 and needs no check
        const int field = static_cast<int>(c) - 1;
        const int value = toInt(cols[c]);
        row->data[field] = value;
        // Raised before the item and skill checks, so a line rejected later can still raise it.
        // That only makes the id map larger than the accepted rows need.
        if (field == ITEM_RECIPE_ID) *highestId = std::max(*highestId, value);
        // The product and the fields from ITEM_RECIPE_A to ITEM_RECIPE_E must name existing items
        // when they are filled in.
        const bool namesItem =
            field == ITEM_RECIPE_ITEMID || (field >= ITEM_RECIPE_A && field <= ITEM_RECIPE_E);
        if (namesItem && !ITEM_isValidItemId(value)) {
            lineError(__LINE__, kMsgNoItem, name, lineNo);
            return false;
        }
        if (field == ITEM_RECIPE_SKILLID && SKILL_getSkillIndex(value) < 0) {
            lineError(__LINE__, kMsgNoSkill, name, lineNo);
            return false;
        }
    }
    return true;
}

// The skill lists and the skill set of the accepted rows, in row order.
void buildSkillLists() {
    // Groups rows by skill in one walk. Rows with skills 7, 3, 7 give the list {0, 2} for skill 7
    // at position 0 and {1} for skill 3 at position 1. Rows with an empty skill column are grouped
    // under -1.
    for (size_t r = 0; r < T.recipes.size(); ++r) {
        const int skillId = T.recipes[r].data[ITEM_RECIPE_SKILLID];
        auto found = T.skillPosition.find(skillId);
        if (found == T.skillPosition.end()) {
            // The position is taken before the push below, so it is the place the new entry is
            // about to get.
            found = T.skillPosition.emplace(skillId, T.skills.size()).first;
            T.skills.push_back({skillId, {}});
        }
        T.skills[found->second].rows.push_back(static_cast<int>(r));
        T.skillIds.insert(skillId);
    }
}

int readRecipes(FILE* f, const char* name) {
    // The count includes lines that may be rejected later, so it is an upper limit on the rows.
    const int lines = DATA_countDataLines(f);
    if (!rewindFile(f, __LINE__)) return 0;
    if (!reserveRows(T.recipes, lines, __LINE__)) return 0;
    DataLineReader reader(f);
    int highestId = -1;
    while (reader.nextDataLine()) {
        ItemRecipe row;
        if (readRecipeLine(DATA_splitTabs({reader.text(), reader.length()}), name, reader.lineNo(), &row,
                           &highestId))
            T.recipes.push_back(row);
    }
    // A file whose highest id is below 1 counts as failed, and so does one with no recipe lines at
    // all.
    if (highestId < 1) {
        CONSOLE_printf("%s:%d err: max id error\n", kUnit, __LINE__);
        return 0;
    }
    if (!T.recipeIds.setup(highestId, static_cast<int64_t>(T.recipes.size()))) {
        CONSOLE_printf("%s:%d err: can not allocate memory\n", kUnit, __LINE__);
        return 0;
    }
    // Done after all rows are in, when both the highest id and the final row count are known.
    for (size_t r = 0; r < T.recipes.size(); ++r)
        T.recipeIds.set(T.recipes[r].data[ITEM_RECIPE_ID], static_cast<int>(r));  // negative ids: not entered
    // The lists grow with ordinary allocations that throw. The exception is turned into a 0 here,
    // and ITEM_readRecipeStream then clears what was half built.
    try {
        buildSkillLists();
    } catch (const std::bad_alloc&) {
        CONSOLE_printf("%s:%d memory allocation error\n", kUnit, __LINE__);
        return 0;
    }
    CONSOLE_msg(kMsgRecipesRead, static_cast<int>(T.recipes.size()));
    return 1;
}

// Works like the recipe reader, but empty columns become 0 and the ids are not checked against
// other tables.
int readMaterials(FILE* f, const char* name) {
    const int lines = DATA_countDataLines(f);
    if (!rewindFile(f, __LINE__)) return 0;
    if (!reserveRows(T.materials, lines, __LINE__)) return 0;
    DataLineReader reader(f);
    int highestId = -1;
    while (reader.nextDataLine()) {
        const auto cols = DATA_splitTabs({reader.text(), reader.length()});
        ItemMaterial row{};
        copyName(row.name, sizeof row.name, cols[0]);
        int32_t values[kMaterialValues] = {};
        bool complete = true;
        for (size_t c = 1; c < kMaterialColumns; ++c) {
            if (c >= cols.size()) {
                lineError(__LINE__, kMsgSyntax, name, reader.lineNo());
                complete = false;
                break;
            }
            if (cols[c].empty()) continue;  // stays 0
            values[c - 1] = toInt(cols[c]);
            // Index 1 is the id column. It counts towards the highest id even if the line later
            // proves too short.
            if (c == 1) highestId = std::max(highestId, values[0]);
        }
        if (!complete) continue;
        row.id = values[0];
        // Each change takes three neighbouring values after the id: change 0 uses values 1 to 3,
        // and change 23 uses values 70 to 72.
        for (int k = 0; k < ITEM_MATERIAL_CHANGENUM; ++k)
            row.change[k] = {values[1 + 3 * k], values[2 + 3 * k], values[3 + 3 * k]};
        T.materials.push_back(row);
    }
    if (highestId < 1) {
        CONSOLE_printf("%s:%d err: max id error\n", kUnit, __LINE__);
        return 0;
    }
    if (!T.materialIds.setup(highestId, static_cast<int64_t>(T.materials.size()))) {
        CONSOLE_printf("%s:%d err: can not allocate memory\n", kUnit, __LINE__);
        return 0;
    }
    for (size_t r = 0; r < T.materials.size(); ++r) T.materialIds.set(T.materials[r].id, static_cast<int>(r));
    CONSOLE_msg(kMsgMaterialsRead, static_cast<int>(T.materials.size()));
    return 1;
}

int readItemAuto(FILE* f, const char* name) {
    // First pass: the lines that have a key, and the highest key.
    int counted = 0;
    // Stays -1 when no line has a key of 0 or more; the key map is then never set up.
    int highestKey = -1;
    {
        DataLineReader reader(f);
        while (reader.nextDataLine()) {
            const auto cols = DATA_splitTabs({reader.text(), reader.length()});
            // The key is in the second column, so a line without one cannot be counted or looked
            // up.
            if (cols.size() < 2) {
                lineError(__LINE__, kMsgSyntax, name, reader.lineNo());
                continue;
            }
            ++counted;
            highestKey = std::max(highestKey, toInt(cols[1]));
        }
    }
    if (!rewindFile(f, __LINE__)) return 0;
    if (!reserveRows(T.itemAuto, counted, __LINE__)) return 0;
    // Unlike recipes and materials, a file without any usable key is no error: the map stays
    // uninitialised and ITEM_getItemAutoRow answers -1.
    if (highestKey >= 0 && !T.itemAutoKeys.setup(highestKey, counted)) {
        CONSOLE_printf("%s:%d Can't allocate Memory %d\n", kUnit, __LINE__, highestKey);
        return 0;
    }
    DataLineReader reader(f);
    while (reader.nextDataLine()) {
        const auto cols = DATA_splitTabs({reader.text(), reader.length()});
        if (cols.empty()) {
            CONSOLE_printf("%s:%d Error file:%s line:%d\n", kUnit, __LINE__, name, reader.lineNo());
            continue;
        }
        ItemAutoRow row{};
        copyName(row.name, sizeof row.name, cols[0]);
        bool complete = true;
        for (size_t c = 1; c < kItemAutoColumns; ++c) {
            if (c >= cols.size()) {
                lineError(__LINE__, kMsgSyntax, name, reader.lineNo());
                complete = false;
                break;
            }
            // No column is skipped here, so an empty one goes through the number conversion like
            // the rest.
            row.data[c - 1] = toInt(cols[c]);
        }
        if (!complete) continue;
        // The current size is the position the row takes in the push that follows, so the map
        // entry has to be set first.
        T.itemAutoKeys.set(row.data[ITEM_AUTO_KEY],
                           static_cast<int>(T.itemAuto.size()));  // negative: not entered
        T.itemAuto.push_back(row);
    }
    // Reports the lines with a key column found by the first pass, which can be more than the rows
    // kept.
    CONSOLE_msg(kMsgItemAutoRead, counted);
    return 1;
}

// Opens a setup file and runs a reader over it; a failed reader leaves its table empty.
int readFile(const char* path, int (*stream)(FILE*, const char*), const char* openError) {
    // If the file cannot be opened, the reader never runs and a table loaded earlier stays as it
    // was.
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        // The unit and line are passed for every message; a format without placeholders simply
        // ignores them.
        CONSOLE_printf(openError, kUnit, __LINE__);
        return 0;
    }
    const int ok = stream(f, path);
    std::fclose(f);
    return ok;
}

}  // namespace

// Clears before reading, so a reload replaces the old rows and does not add to them, and clears
// after a failure, so no partial table stays. A null file empties the table and returns 0.
int ITEM_readRecipeStream(FILE* f, const char* name) {
    clearRecipes();
    const int ok = f ? readRecipes(f, name) : 0;
    if (!ok) clearRecipes();
    return ok;
}

int ITEM_readMaterialStream(FILE* f, const char* name) {
    clearMaterials();
    const int ok = f ? readMaterials(f, name) : 0;
    if (!ok) clearMaterials();
    return ok;
}

// Same order as the other two: empty, read, and empty again on failure.
int ITEM_readItemAutoStream(FILE* f, const char* name) {
    clearItemAuto();
    const int ok = f ? readItemAuto(f, name) : 0;
    if (!ok) clearItemAuto();
    return ok;
}

int ITEM_readRecipeFile() {
    return readFile(SetupConfig.itemrecipefile, ITEM_readRecipeStream, "file open error\n");
}

int ITEM_readMaterialFile() {
    return readFile(SetupConfig.itemmaterialfile, ITEM_readMaterialStream, "file open error\n");
}

int ITEM_readItemAutoFile() {
    return readFile(SetupConfig.itemautofile, ITEM_readItemAutoStream, "%s:%d err\n");
}

// Row pointers handed out by the getters must not be used after this, nor after a new read of the
// same table.
void ITEM_freeRecipeTables() {
    clearRecipes();
    clearMaterials();
    clearItemAuto();
}

// ---- recipes ---------------------------------------------------------------------------------------

int ITEM_getRecipeNum() {
    return static_cast<int>(T.recipes.size());
}

int ITEM_getRecipeRow(int recipeId) {
    // Before a successful read the map is not set up, so the check comes ahead of the lookup.
    if (recipeId < 0 || !T.recipeIds.initialised()) return -1;
    const int row = T.recipeIds.get(recipeId);
    // The map's answer is held against the current row count, so the row returned can be used as
    // an index directly.
    return row >= 0 && row < ITEM_getRecipeNum() ? row : -1;
}

// The pointer leads into the vector itself, so changes made by the two setters below show through
// it.
const ItemRecipe* ITEM_getRecipe(int row) {
    return row >= 0 && row < ITEM_getRecipeNum() ? &T.recipes[static_cast<size_t>(row)] : nullptr;
}

// Changes only the stored field. The id map and skill lists were built at read time, so after a
// new id or skill number the recipe is still found under the value read from the file.
void ITEM_setRecipeInt(int row, int field, int value) {
    if (row < 0 || row >= ITEM_getRecipeNum() || field < 0 || field >= ITEM_RECIPE_DATAINTNUM) return;
    T.recipes[static_cast<size_t>(row)].data[field] = value;
}

// The name is cut to the field without splitting a double-byte character, as when it is read; a
// null name leaves the old one.
void ITEM_setRecipeName(int row, const char* name) {
    if (row < 0 || row >= ITEM_getRecipeNum() || !name) return;
    char* dst = T.recipes[static_cast<size_t>(row)].name;
    UTIL_strncpyDbcs(dst, name, ITEM_RECIPE_NAMESIZE, 1);
    dst[ITEM_RECIPE_NAMESIZE - 1] = '\0';
}

// A list returned here has at least one row, because a skill is entered only together with its
// first recipe. A skill without recipes gives null.
const std::vector<int>* ITEM_getSkillRecipeRows(int skillId) {
    const auto found = T.skillPosition.find(skillId);
    return found == T.skillPosition.end() ? nullptr : &T.skills[found->second].rows;
}

bool ITEM_skillHasRecipes(int skillId) {
    return T.skillIds.count(skillId) != 0;
}

int ITEM_getRecipeSkillNum() {
    return static_cast<int>(T.skills.size());
}

// With ITEM_getRecipeSkillNum this lets a caller walk the skills in the order their first recipes
// stand in the file.
int ITEM_getRecipeSkillId(int position) {
    if (position < 0 || position >= ITEM_getRecipeSkillNum()) return -1;
    return T.skills[static_cast<size_t>(position)].skillId;
}

// ---- materials ------------------------------------------------------------------------------------

int ITEM_getMaterialNum() {
    return static_cast<int>(T.materials.size());
}

// Gives -1 for a negative or unknown id and before any materials are read; ITEM_getMaterial turns
// that -1 into null, so the two can be chained.
int ITEM_getMaterialIndex(int materialId) {
    if (materialId < 0 || !T.materialIds.initialised()) return -1;
    const int row = T.materialIds.get(materialId);
    return row >= 0 && row < ITEM_getMaterialNum() ? row : -1;
}

const ItemMaterial* ITEM_getMaterial(int row) {
    return row >= 0 && row < ITEM_getMaterialNum() ? &T.materials[static_cast<size_t>(row)] : nullptr;
}

// ---- item auto templates --------------------------------------------------------------------------

int ITEM_getItemAutoNum() {
    return static_cast<int>(T.itemAuto.size());
}

// The key is the value in the file's second column, not the row position that ITEM_getItemAuto
// expects.
int ITEM_getItemAutoRow(int key) {
    if (key < 0 || !T.itemAutoKeys.initialised()) return -1;
    const int row = T.itemAutoKeys.get(key);
    return row >= 0 && row < ITEM_getItemAutoNum() ? row : -1;
}

// Null for a row out of range, including the -1 of a failed key lookup.
const ItemAutoRow* ITEM_getItemAuto(int row) {
    return row >= 0 && row < ITEM_getItemAutoNum() ? &T.itemAuto[static_cast<size_t>(row)] : nullptr;
}
