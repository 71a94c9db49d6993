// Readers of the automatic-dungeon start-up tables: the dungeon configurations, the make-time rows
// that schedule them and the border tables of the edge matching, plus the build report line.

#include "map/dungeon_conf.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/console.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "map/map_floor.h"

// Turns the start-up text files of the automatic dungeons into global tables. The configuration
// and make-time readers each go through their file twice, first counting data lines to size one
// allocation, then parsing into it, and they publish pointer and count only once the second pass
// is done. Both drop the old table first, so a read that fails leaves an empty one. The border
// reader instead walks each line character by character, carrying the current pair of kinds from
// line to line, and adds to fixed arrays that it does not clear itself. Lookups scan the finished
// tables and take no lock.
DungeonConfig* DungeonConfigTable = nullptr;
// Counts accepted rows, which can be fewer than the rows allocated, because a rejected line still
// had room reserved for it. Loops must stop at this number.
int DungeonConfigNum = 0;
DungeonMakeTime* DungeonMakeTimeTable = nullptr;
int DungeonMakeTimeNum = 0;

int32_t BorderCornerTable[BORDER_IMAGES][4];
// Takes 52 x 52 x 13 x 255 = 8,963,760 bytes of static storage. It starts zeroed, so every list
// begins as an empty string that can be appended to.
char BorderTileLists[BORDER_KINDS][BORDER_KINDS][BORDER_LISTS][BORDER_TEXTLEN];
char BorderLinkTable[BORDER_KINDS][BORDER_KINDS][BORDER_TEXTLEN];
std::vector<std::string> BorderWallSets;

namespace {

constexpr const char* kUnit = "map/autodungeon";
constexpr const char* kUnitBorder = "map/autodungeon_border";
constexpr int kMsgMakeTimeRows = 319;
constexpr int kMsgConfigRows = 320;
constexpr int kMsgReportFirst = 328;
constexpr int kReportReasons = 5;

// One line of a data file, whole, without its line end; false at the end of the file. Lines of any
// length are taken as one line, so a long line can never be split into two rows.
bool readLine(FILE* fp, std::string& line) {
    // The `any` flag separates an empty line from the end of the file: a lone newline gives true
    // with an empty text, and a last line without a newline is still delivered. The character
    // stays an int until the EOF test, so a 0xFF byte is not taken for the end.
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(fp)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    return any;
}

// The line up to its first carriage return or newline.
void cutLineEnd(std::string& line) {
    const size_t end = line.find_first_of("\r\n");
    if (end != std::string::npos) line.resize(end);
}

// Every line but a comment and a blank one; a line that is only a carriage return is a blank line
// written on Windows. Any other line starting with one is data (and too short to be a row).
bool isDataLine(const std::string& line) {
    // Both passes of a reader use this test on the uncut line, so the count from the first pass is
    // an upper bound for the rows of the second.
    return !line.empty() && line[0] != '#' && line != "\r";
}

std::vector<std::string> splitTabs(const std::string& line) {
    // Empty columns are kept, so positions stay fixed: "a", tab, tab, "b" gives three columns with
    // an empty middle one. A trailing tab adds an empty last column, and an empty line gives one
    // empty column.
    std::vector<std::string> columns;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        columns.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return columns;
}

// Columns (1-based) of the images that must name known images, in the order they are checked.
constexpr int kImageColumns[] = {23, 24, 26, 27, 28, 29, 30, 37, 38, 25};

bool imageKnown(int image) {
    // While ImageInfoIndex is null no image is known and every configuration line is rejected, so
    // the image data must be loaded before the configurations.
    return image >= 0 && image < MAP_IMAGE_MAX && ImageInfoIndex != nullptr && ImageInfoIndex[image] != -1;
}

// Reads one configuration line into `row`; false (reported) when the line is rejected.
bool parseConfigLine(const std::string& line, const char* path, int lineNo, DungeonConfig& row) {
    const std::vector<std::string> columns = splitTabs(line);
    // Surplus columns are reported one by one but do not reject the line; only missing ones do.
    for (size_t c = DUNGEON_CONF_COLUMNS; c < columns.size(); ++c)
        CONSOLE_yellow("%s:%d err: columns over %s:%d\n", kUnit, __LINE__, path, lineNo);
    if (columns.size() < static_cast<size_t>(DUNGEON_CONF_COLUMNS)) {
        CONSOLE_yellow("%s:%d err: Too few columns %s:%d \n", kUnit, __LINE__, path, lineNo);
        return false;
    }
    int32_t ints[DUNGEON_CONF_INTS];
    for (int f = 0; f < DUNGEON_CONF_INTS; ++f) ints[f] = UTIL_atoiClamped(columns[f + 3].c_str());
    for (int column : kImageColumns) {
        // Column numbers are 1-based and three texts come before the integers, so column c is
        // ints[c - 4]: column 23 is ints[19], which is mazeImage1.
        const int written = ints[column - 4];
        // Only the check uses the number without its offset; the row keeps what was written. An
        // image written as 212345 is looked up as 12345 and stored as 212345.
        if (!imageKnown(MAP_autodungeon_imageNumber(written))) {
            CONSOLE_yellow("%s:%d Invalid obj imagenumber :[%d] file [%s] line [%d]\n", kUnit, __LINE__,
                           written, path, lineNo);
            return false;
        }
    }
    // The row is written only after all checks have passed, so a rejected line leaves its slot
    // untouched for the next line.
    row = DungeonConfig{};
    std::memcpy(&row, ints, sizeof ints);  // the integers stand first, in file order
    STRCPYSAFE(row.name, sizeof row.name, columns[0].c_str());
    STRCPYSAFE(row.floorInfix, sizeof row.floorInfix, columns[1].c_str());
    STRCPYSAFE(row.floorSuffix, sizeof row.floorSuffix, columns[2].c_str());
    return true;
}

}  // namespace

// ---- dungeon configurations ------------------------------------------------------------------------

int MAP_autodungeon_imageNumber(int value) {
    // The comparison is strict: 200001 becomes 1, while 200000 itself stays 200000.
    return value > DUNGEON_IMAGE_OFFSET ? value - DUNGEON_IMAGE_OFFSET : value;
}

void MAP_autodungeon_freeConfTable() {
    if (DungeonConfigTable) MYFREE(DungeonConfigTable);
    DungeonConfigTable = nullptr;
    DungeonConfigNum = 0;
}

int MAP_autodungeon_readConfFile() {
    return MAP_autodungeon_readConfFileAt(SetupConfig.dungeonconffile);
}

int MAP_autodungeon_readConfFileAt(const char* path) {
    MAP_autodungeon_freeConfTable();
    FILE* fp = std::fopen(path, "r");
    if (!fp) {
        CONSOLE_yellow("%s:%d can not open [%s]\n", kUnit, __LINE__, path);
        return 0;
    }
    std::string line;
    int count = 0;
    while (readLine(fp, line))
        if (isDataLine(line)) ++count;
    if (count == 0) {
        CONSOLE_yellow("%s:%d error: nothing data in dungeonconf\n", kUnit, __LINE__);
        std::fclose(fp);
        return 0;
    }
    if (std::fseek(fp, 0, SEEK_SET) != 0) {
        CONSOLE_yellow("%s:%d Can't fseek to SEEK_SET %s\n", kUnit, __LINE__, std::strerror(errno));
        std::fclose(fp);
        return 0;
    }
    // The size is computed in 64 bits because MYALLOC takes an int; a product above INT32_MAX is
    // handled like a failed allocation instead of wrapping.
    const int64_t bytes = static_cast<int64_t>(sizeof(DungeonConfig)) * count;
    auto* table = bytes > INT32_MAX ? nullptr : static_cast<DungeonConfig*>(MYALLOC(static_cast<int>(bytes)));
    if (!table) {
        CONSOLE_yellow("%s:%d Can't allocate Memory %lld\n", kUnit, __LINE__, static_cast<long long>(bytes));
        std::fclose(fp);
        return 0;
    }
    std::memset(table, 0, static_cast<size_t>(bytes));
    int accepted = 0;
    int lineNo = 0;
    // The bound on accepted keeps writes inside the table even if the second pass meets more data
    // lines than the first counted.
    while (readLine(fp, line) && accepted < count) {
        // Comments and blank lines are counted too, so reported numbers match the line numbers of
        // the file.
        ++lineNo;
        if (!isDataLine(line)) continue;
        cutLineEnd(line);
        if (parseConfigLine(line, path, lineNo, table[accepted])) ++accepted;
    }
    std::fclose(fp);
    DungeonConfigTable = table;
    DungeonConfigNum = accepted;
    CONSOLE_msg(kMsgConfigRows, accepted);
    // When every line was rejected the result is 0, although the table stays allocated with a
    // count of 0; the next read or free releases it.
    return accepted >= 1 ? 1 : 0;
}

int MAP_autodungeon_getConfigIndex(int cfgId) {
    // With duplicate ids the row that stands first in the file wins. An empty table has a count of
    // 0, so the null pointer is never read.
    for (int i = 0; i < DungeonConfigNum; ++i)
        if (DungeonConfigTable[i].cfgId == cfgId) return i;
    return -1;
}

int MAP_autodungeon_isKnownConfig(int cfgId) {
    return MAP_autodungeon_getConfigIndex(cfgId) >= 0 ? 1 : 0;
}

void MAP_autodungeon_reportError(int reason, int line, int cfgId, const char* name) {
    // Reasons 0 to 4 select messages 328 to 332; any other reason falls back to 328.
    const int id = kMsgReportFirst + (reason >= 0 && reason < kReportReasons ? reason : 0);
    CONSOLE_warnTag();
    CONSOLE_yellow("%s:%d, %s cfgid: %d %s\n", kUnit, line, TRANSLATE_getText(id), cfgId, name ? name : "");
}

// ---- make-time table -------------------------------------------------------------------------------

namespace {

// A list column: "*" alone stores 9999 first; else comma-separated values up to the first missing
// one or the slot limit.
void parseMakeTimeList(const std::string& column, int32_t* list, int slots) {
    // No end mark is written here: the slots left over keep the -1 the row was filled with, and
    // that ends the list. "1,2," stores 1 and 2, and "1,,3" stores only 1. The star counts only as
    // the whole column.
    if (column == "*") {
        list[0] = DUNGEON_MAKETIME_ANY;
        return;
    }
    size_t start = 0;
    for (int i = 0; i < slots; ++i) {
        const size_t comma = column.find(',', start);
        const std::string field =
            column.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (field.empty()) return;
        list[i] = UTIL_atoiClamped(field.c_str());
        if (comma == std::string::npos) return;
        start = comma + 1;
    }
}

}  // namespace

int MAP_autodungeon_makeTimeListHas(const int32_t* list, int slots, int value) {
    if (slots <= 0) return 0;
    if (list[0] == DUNGEON_MAKETIME_ANY) return 1;
    // The slot bound matters as much as the -1, since a full list, such as all twelve months, has
    // no -1 left to stop at.
    for (int i = 0; i < slots && list[i] != -1; ++i)
        if (list[i] == value) return 1;
    return 0;
}

void MAP_autodungeon_freeMakeTimeTable() {
    if (DungeonMakeTimeTable) MYFREE(DungeonMakeTimeTable);
    DungeonMakeTimeTable = nullptr;
    DungeonMakeTimeNum = 0;
}

int MAP_autodungeon_readMakeTimeFile() {
    return MAP_autodungeon_readMakeTimeFileAt(SetupConfig.maketimefile);
}

int MAP_autodungeon_readMakeTimeFileAt(const char* path) {
    MAP_autodungeon_freeMakeTimeTable();
    FILE* fp = std::fopen(path, "r");
    if (!fp) {
        CONSOLE_yellow("%s:%d %s\n", kUnit, __LINE__, std::strerror(errno));
        return 0;
    }
    std::string line;
    int count = 0;
    while (readLine(fp, line))
        if (isDataLine(line)) ++count;
    if (std::fseek(fp, 0, SEEK_SET) != 0) {
        CONSOLE_yellow("%s:%d Seek Error\n", kUnit, __LINE__);
        std::fclose(fp);
        return 0;
    }
    // A file without data rows is not an error here, unlike for the configurations. Room for at
    // least one row is requested, so the allocation is never of zero bytes and the reader still
    // returns 1 with a count of 0.
    const int64_t bytes = static_cast<int64_t>(sizeof(DungeonMakeTime)) * (count > 0 ? count : 1);
    auto* table =
        bytes > INT32_MAX ? nullptr : static_cast<DungeonMakeTime*>(MYALLOC(static_cast<int>(bytes)));
    if (!table) {
        CONSOLE_yellow("%s:%d Can't allocate Memory %lld\n", kUnit, __LINE__, static_cast<long long>(bytes));
        std::fclose(fp);
        return 0;
    }
    std::memset(table, 0xff, static_cast<size_t>(bytes));  // every integer -1
    int accepted = 0;
    int lineNo = 0;
    while (readLine(fp, line) && accepted < count) {
        ++lineNo;
        if (!isDataLine(line)) continue;
        cutLineEnd(line);
        const std::vector<std::string> columns = splitTabs(line);
        // All five columns must exist and hold text; columns after the fifth are ignored without a
        // report.
        bool complete = columns.size() >= 5;
        for (size_t c = 0; complete && c < 5; ++c) complete = !columns[c].empty();
        if (!complete) {
            CONSOLE_yellow("%s:%d Syntax Error file:%s line:%d\n", kUnit, __LINE__, path, lineNo);
            continue;
        }
        // The slot is taken only after the column check, so skipped lines leave no gaps between
        // rows.
        DungeonMakeTime& row = table[accepted++];
        row.id = UTIL_atoiClamped(columns[0].c_str());
        parseMakeTimeList(columns[1], row.months, DUNGEON_MAKETIME_MONTHS);
        parseMakeTimeList(columns[2], row.days, DUNGEON_MAKETIME_DAYS);
        parseMakeTimeList(columns[3], row.hours, DUNGEON_MAKETIME_HOURS);
        parseMakeTimeList(columns[4], row.minutes, DUNGEON_MAKETIME_MINUTES);
    }
    std::fclose(fp);
    DungeonMakeTimeTable = table;
    DungeonMakeTimeNum = accepted;
    CONSOLE_msg(kMsgMakeTimeRows, accepted);
    return 1;
}

// ---- border tables ---------------------------------------------------------------------------------

namespace {

// Corner pattern k of the image N + k of a border set, as (uses B) flags of corners 0 to 3, and the
// list of the reversed pair that receives the same image.
struct BorderPattern {
    // Flag i is true where corner i shows the second kind of the pair and false where it shows the
    // first.
    bool b[4];
    int reversedList;
};
// Seen from the reversed pair every flag flips, and reversedList is the pattern with the flipped
// flags. Pattern 0 has only corner 3 set; flipped, corners 0, 1 and 2 are set, which is pattern
// 10. The links run both ways, so pattern 10 names 0. A change to the order of the rows must
// renumber these links and also shifts which image N + k gets which corners.
constexpr BorderPattern kPatterns[12] = {
    {{false, false, false, true}, 10}, {{false, false, true, true}, 5},  {{false, false, true, false}, 11},
    {{false, true, true, false}, 7},   {{false, true, false, false}, 8}, {{true, true, false, false}, 1},
    {{true, false, false, false}, 9},  {{true, false, false, true}, 3},  {{true, false, true, true}, 4},
    {{false, true, true, true}, 6},    {{true, true, true, false}, 0},   {{true, true, false, true}, 2},
};
constexpr int kPatternImageMax = 65523;  // N + 11 stays a real image number
// Both limits end at the same image, as 65523 + 11 = 65534, which lies inside the 65536 entries of
// the corner table.
constexpr int kPlainImageMax = 65534;

int letterKind(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    return -1;
}

// Appends ",<image>;" when it fits; false when the list would pass its size.
bool listHasRoom(const char* list, int image) {
    // Only measures: the entry is formatted to learn its length, and the total must stay below 255
    // to leave a byte for the terminator. Image 100 needs five characters, ",100;".
    char entry[24];
    const int n = std::snprintf(entry, sizeof entry, ",%d;", image);
    return std::strlen(list) + static_cast<size_t>(n) < static_cast<size_t>(BORDER_TEXTLEN);
}
void listAppend(char* list, int image) {
    // Callers ask listHasRoom first; without that, an entry at the end of a full list would be cut
    // short.
    const size_t len = std::strlen(list);
    std::snprintf(list + len, BORDER_TEXTLEN - len, ",%d;", image);
}

// One line of the border file. `x`, `y` carry the current pair from line to line.
void readBorderLine(const std::string& line, int lineNo, int& x, int& y) {
    int depth = 0;
    int lettersInBracket = 0;
    const size_t size = line.size();
    // Runs one step past the last character so that the end of the line arrives as a zero
    // character and takes the same branch as a comment. Characters no branch names, such as digits
    // and spaces, are passed over.
    for (size_t i = 0; i <= size; ++i) {
        const char c = i < size ? line[i] : '\0';
        const int kind = letterKind(c);
        if (c == '[') {
            ++depth;
            lettersInBracket = 0;
        } else if (kind >= 0 && depth > 0) {
            // The first letter sets x and the second y, so "[AB]" gives x = 0 and y = 1. A bracket
            // with one letter changes x only and keeps the earlier y.
            if (lettersInBracket >= 2) {
                CONSOLE_yellow("%s:%d err: too many kinds in a bracket border.txt line %d\n", kUnitBorder,
                               __LINE__, lineNo);
                return;
            }
            (lettersInBracket == 0 ? x : y) = kind;
            ++lettersInBracket;
        } else if (kind >= 0 && kind < 26) {
            CONSOLE_yellow("%s:%d err border.txt\n", kUnitBorder, __LINE__);
            return;
        } else if (kind >= 26) {
            CONSOLE_yellow("%s:%d  error border.txt\n", kUnitBorder, __LINE__);
            return;
        } else if (c == ']') {
            for (auto& list : BorderTileLists[x][y]) list[0] = '\0';
            --depth;
        } else if (c == ',') {
            if (depth > 0) CONSOLE_yellow("%s:%d err: border.txt", kUnitBorder, __LINE__);
            // The number is read ahead from behind the comma; the loop then steps over its digits
            // until the next comma, so one line can list several images.
            const int n = UTIL_atoiClamped(line.c_str() + i + 1);
            // A pair of one kind with itself describes plain ground. After "[AA]", image 500 goes
            // to list 12 of that pair and gets the corners 1, 1, 1, 1.
            if (x == y) {
                char* plain = BorderTileLists[x][x][BORDER_PLAIN_LIST];
                if (n < 0 || n > kPlainImageMax || !listHasRoom(plain, n)) {
                    CONSOLE_yellow("%s:%d err: bad tile %d border.txt line %d\n", kUnitBorder, __LINE__, n,
                                   lineNo);
                    return;
                }
                listAppend(plain, n);
                for (auto& corner : BorderCornerTable[n]) corner = x + 1;
                continue;
            }
            // All 24 lists are tested before the first append, so an image set is entered whole or
            // not at all. The two kinds differ and the reversed lists are all different, so no
            // list receives two entries and each test holds on its own.
            bool fits = n >= 0 && n <= kPatternImageMax;
            for (int k = 0; fits && k < 12; ++k)
                fits = listHasRoom(BorderTileLists[x][y][k], n + k) &&
                       listHasRoom(BorderTileLists[y][x][kPatterns[k].reversedList], n + k);
            if (!fits) {
                CONSOLE_yellow("%s:%d err: bad tile %d border.txt line %d\n", kUnitBorder, __LINE__, n,
                               lineNo);
                return;
            }
            // With "[AB],100", image 100 joins list 0 of A-B and list 10 of B-A with corners 1, 1,
            // 1, 2, and image 101 joins lists 1 and 5 with corners 1, 1, 2, 2. The set ends at
            // image 111.
            for (int k = 0; k < 12; ++k) {
                listAppend(BorderTileLists[x][y][k], n + k);
                listAppend(BorderTileLists[y][x][kPatterns[k].reversedList], n + k);
                for (int corner = 0; corner < 4; ++corner)
                    BorderCornerTable[n + k][corner] = (kPatterns[k].b[corner] ? y : x) + 1;
            }
        } else if (c == '$') {
            // Everything after the sign belongs to the link text, including any later "#" or ";",
            // and it applies to the pair set last, which may come from an earlier line.
            const std::string text = line.substr(i + 1);
            if (text.size() >= static_cast<size_t>(BORDER_TEXTLEN)) {
                CONSOLE_yellow("%s:%d err: link too long border.txt line %d\n", kUnitBorder, __LINE__,
                               lineNo);
                return;
            }
            std::memcpy(BorderLinkTable[x][y], text.c_str(), text.size() + 1);
            const char* own = BorderLinkTable[x][y];
            // The reversed pair gets the first two fields exchanged: "10,20,30,40" is stored there
            // as "20,10,30,40". Missing fields are written as -1, so "10,20" becomes
            // "20,10,-1,-1".
            std::snprintf(BorderLinkTable[y][x], BORDER_TEXTLEN, "%d,%d,%d,%d",
                          MAP_autodungeon_getBorderValue(own, 2), MAP_autodungeon_getBorderValue(own, 1),
                          MAP_autodungeon_getBorderValue(own, 3), MAP_autodungeon_getBorderValue(own, 4));
            return;
        } else if (c == '@' && i == 0) {
            // One character is added to the length for the comma appended below. The stored text
            // keeps its leading "@"; the same sign further inside a line has no effect.
            if (line.size() + 1 >= static_cast<size_t>(BORDER_TEXTLEN)) {
                CONSOLE_yellow("%s:%d err: wall set too long border.txt line %d\n", kUnitBorder, __LINE__,
                               lineNo);
                return;
            }
            BorderWallSets.push_back(line + ",");
            return;
        } else if (c == '#' || c == ';' || c == '\n' || c == '\0') {
            if (depth != 0) CONSOLE_yellow("%s:%d err: border.txt", kUnitBorder, __LINE__);
            return;
        }
    }
}

}  // namespace

int MAP_autodungeon_getBorderValue(const char* text, int n) {
    // For "5,,7", field 1 is 5, field 2 is -1, field 3 is 7 and field 4 is -1. A -1 written in the
    // text cannot be told from a missing field.
    if (!text || n < 1) return -1;
    const char* p = text;
    for (int field = 1; field < n; ++field) {
        p = std::strchr(p, ',');
        if (!p) return -1;
        ++p;
    }
    if (*p == '\0' || *p == ',') return -1;
    return UTIL_atoiClamped(p);
}

void MAP_autodungeon_clearBorderTables() {
    // The border readers do not call this, so it has to run before a repeated read; otherwise the
    // wall sets, among others, would be appended a second time.
    std::memset(BorderCornerTable, 0, sizeof BorderCornerTable);
    std::memset(BorderTileLists, 0, sizeof BorderTileLists);
    std::memset(BorderLinkTable, 0, sizeof BorderLinkTable);
    BorderWallSets.clear();
}

void MAP_autodungeon_readBorderText(const char* text, std::size_t size) {
    // Both kinds start at 0, so until the first bracket the current pair is A with A. They live
    // outside the loop because a pair stays in force for the lines after it.
    int x = 0;
    int y = 0;
    int lineNo = 0;
    size_t start = 0;
    while (start < size) {
        size_t end = start;
        while (end < size && text[end] != '\n') ++end;
        std::string line(text + start, end - start);
        const size_t nul = line.find('\0');  // a text line ends at a zero byte
        if (nul != std::string::npos) line.resize(nul);
        cutLineEnd(line);
        readBorderLine(line, ++lineNo, x, y);
        // Steps over the newline. A text ending in a newline yields no extra empty line, and a
        // last line without one is still read.
        start = end + 1;
    }
}

int MAP_autodungeon_readBorderFile() {
    return MAP_autodungeon_readBorderFileAt(SetupConfig.borderfile);
}

int MAP_autodungeon_readBorderFileAt(const char* path) {
    // Opened in binary mode so the bytes arrive unchanged; the text reader cuts the line ends
    // itself.
    FILE* fp = std::fopen(path, "rb");
    if (!fp) {
        CONSOLE_yellow("file not found.[%s]\n", path);
        return 0;
    }
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, fp)) > 0) text.append(buffer, got);
    std::fclose(fp);
    // Bad lines are reported while reading but do not change the result, so 1 means the file could
    // be opened, not that every line was accepted.
    MAP_autodungeon_readBorderText(text.data(), text.size());
    return 1;
}
