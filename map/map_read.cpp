// Map start-up: the image attribute file, the binary floor files of the normal and material
// directories, the empty map set of generated dungeons, and the dump writer of generated floors.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/alloc.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "ext/ext_data.h"
#include "map/map_floor.h"
#include "map/map_read.h"
#include "map/map_services.h"

namespace {

// Loads the image table, then the floors of two directories into their map sets, then prepares an
// empty set for generated dungeons and declares the maps ready. The image table must come first,
// since a floor without the extended header is refused if a cell uses an image number the table
// lacks. A floor is checked and read into separate buffers, and only a complete one is entered at
// the end of its set. Numbers in floor files are stored high byte first, both when read and when a
// generated floor is dumped.
constexpr const char* kUnit = "map/readmap";
constexpr char kMagic[MAP_FILE_MAGIC_LEN + 1] = "ZQ2MAP";
// In the id field of a normal map this value announces an extended header, which carries the real
// 32-bit id.
constexpr uint16_t kExtendedId = 0xffff;
// The length counts its own four bytes. The least value, 14, leaves the ten bytes that are used:
// four for the id, four for battlebg and two for extparam.
constexpr uint32_t kExtHeaderMin = 14;
constexpr uint32_t kExtHeaderMax = 2052;
constexpr int kImageLineSize = 512;
constexpr int kImageSkipLow = 20000;     // image numbers 20000..219999 are not map images
constexpr int kImageShiftFrom = 220000;  // numbers from here on stand for the number minus 200000
constexpr int kImageShift = 200000;

// Messages of the catalogue.
constexpr int kMsgReadNormal = 366;
constexpr int kMsgFileCount = 367;
constexpr int kMsgMapCount = 368;
constexpr int kMsgReading = 369;
constexpr int kMsgLoaded = 370;
constexpr int kMsgDuplicate = 371;
constexpr int kMsgReadMaterial = 372;
constexpr int kMsgReadDungeon = 373;
constexpr int kMsgDungeonCount = 375;

// Set only while MAP_initMap runs. When it is null, MAP_readMapDir allocates a buffer of its own.
char (*g_names)[128] = nullptr;  // the path buffer of one start-up

// High byte first: the bytes 1 and 2 give 258.
uint16_t be16(const unsigned char* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
// The bytes are widened to unsigned before the shift, as a first byte of 128 or more shifted by 24
// would not fit a signed int.
uint32_t be32(const unsigned char* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
// Works in place on hosts of either byte order, because each cell is rebuilt from its own two
// bytes and written back over just those.
void swapLayer(uint16_t* layer, int n) {
    auto* b = reinterpret_cast<unsigned char*>(layer);
    for (int i = 0; i < n; ++i) layer[i] = be16(b + 2 * i);
}

// Relies on readExact having cleared errno: zero after a short read then means that the file
// ended, not that the system reported an error.
const char* errText() {
    return errno ? std::strerror(errno) : "unexpected end of file";
}

// Asking for 0 bytes succeeds, so a floor without cells passes the layer reads.
bool readExact(FILE* fp, void* dst, size_t n) {
    errno = 0;
    return std::fread(dst, 1, n, fp) == n;
}

// Without a loaded image table every number counts as unknown, and so does 0xffff in any case.
bool imageKnown(uint16_t v) {
    if (v == 0xffff || !ImageInfoIndex) return false;
    return ImageInfoIndex[v] != -1;
}

// The line preparation of the image file (runs of one blank character collapsed, backslash pairs
// kept, one leading blank dropped, cut at CR/LF).
void prepareLine(char* line) {
    char out[kImageLineSize];
    int o = 0;
    // The limit leaves room for a pair and the terminator: with o at 509 a backslash pair fills
    // 509 and 510, and the end mark goes to 511, the last byte.
    for (int i = 0; line[i] && line[i] != '\r' && line[i] != '\n' && o < kImageLineSize - 2; ++i) {
        const char c = line[i];
        if (c == '\\') {
            // A backslash pair is copied whole, so an escaped blank is not skipped as part of a
            // run. A backslash with nothing after it ends the line.
            const char nx = line[i + 1];
            if (!nx || nx == '\r' || nx == '\n') {
                CONSOLE_printf("*\n");
                break;
            }
            out[o++] = c;
            out[o++] = nx;
            ++i;
            continue;
        }
        // Only repeats of the same blank are dropped; a space followed by a tab keeps both.
        if ((c == ' ' || c == '\t') && o > 0 && out[o - 1] == c) continue;
        out[o++] = c;
    }
    out[o] = '\0';
    const char* start = out;
    if (*start == ' ' || *start == '\t') ++start;
    // The result is never longer than the input, so it fits back into the caller's buffer.
    std::memmove(line, start, std::strlen(start) + 1);
}

// Expects a prepared line: one of spaces only has become empty by then, and a '#' behind leading
// spaces has moved to the front.
bool imageLineUsable(const char* line) {
    return line[0] != '\0' && line[0] != '#';
}

// Empties every map set after a directory that gave no floor.
void freeEverything() {
    MAP_freeAllMapSets();
}

}  // namespace

// ---- image attribute file --------------------------------------------------------------------------

int MAP_readImageFileFrom(const char* path) {
    FILE* fp = std::fopen(path, "r");
    if (!fp) {
        CONSOLE_yellow("%s:%d Can't open %s\n", kUnit, __LINE__, path);
        return 0;
    }
    char line[kImageLineSize];
    int records = 0;
    // The first pass only counts the usable lines, to size the table. The second must prepare and
    // judge lines in the same way, or the rows would not match the count.
    while (std::fgets(line, sizeof line, fp)) {
        prepareLine(line);
        if (imageLineUsable(line)) ++records;
    }
    // The old tables are released only once the file is open, so a missing file leaves them as
    // they were.
    MYFREEIFSET(ImageInfoTable);
    MYFREEIFSET(ImageInfoIndex);
    ImageInfoTable = nullptr;
    ImageInfoIndex = nullptr;
    ImageInfoNum = 0;
    // A file without usable lines still gets one record, so a null pointer can only mean that the
    // allocation failed.
    ImageInfoTable =
        static_cast<ImageInfo*>(MYALLOC(static_cast<int>(sizeof(ImageInfo)) * (records > 0 ? records : 1)));
    ImageInfoIndex = static_cast<int32_t*>(MYALLOC(static_cast<int>(sizeof(int32_t)) * MAP_IMAGE_MAX));
    if (!ImageInfoTable || !ImageInfoIndex) {
        CONSOLE_yellow("%s:%d Can't Allocate for map data. size=%d\n", kUnit, __LINE__, records);
        MYFREEIFSET(ImageInfoTable);
        MYFREEIFSET(ImageInfoIndex);
        ImageInfoTable = nullptr;
        ImageInfoIndex = nullptr;
        std::fclose(fp);
        return 0;
    }
    ImageInfoNum = records;
    // -1 marks a number without a record, which is what imageKnown tests for.
    for (int i = 0; i < MAP_IMAGE_MAX; ++i) ImageInfoIndex[i] = -1;
    if (std::fseek(fp, 0, SEEK_SET) != 0) {
        CONSOLE_yellow("%s:%d Can't fseek to SEEK_SET %s\n", kUnit, __LINE__, std::strerror(errno));
        std::fclose(fp);
        return 0;
    }
    int row = 0;
    // The row limit keeps the second pass inside the table even if the file has grown since it was
    // counted.
    while (std::fgets(line, sizeof line, fp) && row < records) {
        prepareLine(line);
        if (!imageLineUsable(line)) continue;
        const int here = row++;  // every usable line owns a record, used or not
        char word[UTIL_WORD_SIZE];
        if (!UTIL_getWord(line, 1, word)) continue;
        int number = std::atoi(word);
        // 19999 stays as it is, 20000 to 219999 are passed over, and 220005 becomes 20005. The
        // result must still lie below MAP_IMAGE_MAX.
        if (number >= kImageShiftFrom)
            number -= kImageShift;
        else if (number >= kImageSkipLow)
            continue;
        if (number < 0 || number >= MAP_IMAGE_MAX) {
            CONSOLE_printf("filename=%s ImageNumber=%d \n", path, number);
            continue;
        }
        ImageInfo& info = ImageInfoTable[here];
        std::memset(&info, 0, sizeof info);
        // Field f is taken from word f + 2, after the number. A word missing from the line leaves
        // its field at 0, except the walk field, which stays 1.
        info.data[IMAGEINFO_WALK] = 1;
        for (int f = 0; f < MAP_IMAGEINFO_FIELDS; ++f)
            if (UTIL_getWord(line, f + 2, word)) info.data[f] = std::atoi(word);
        // If a number occurs twice, the later line wins.
        ImageInfoIndex[number] = here;
    }
    std::fclose(fp);
    return 1;
}

int MAP_readImageFile() {
    return MAP_readImageFileFrom(SetupConfig.maptilefile);
}

// The pointers are cleared as well, so imageKnown answers false afterwards instead of reading
// freed memory.
void MAP_freeImageInfo() {
    MYFREEIFSET(ImageInfoTable);
    MYFREEIFSET(ImageInfoIndex);
    ImageInfoTable = nullptr;
    ImageInfoIndex = nullptr;
    ImageInfoNum = 0;
}

// ---- floor files ---------------------------------------------------------------------------------

int MAP_isMapFile(const char* path) {
    FILE* fp = std::fopen(path, "rb");
    if (!fp) {
        CONSOLE_printf("%s:%d %s\n", kUnit, __LINE__, std::strerror(errno));
        return 0;
    }
    // Only the leading magic is compared. A file that is too short or of another kind gives 0
    // without a message, since a map directory may hold other files.
    char head[MAP_FILE_MAGIC_LEN];
    const bool ok = std::fread(head, 1, sizeof head, fp) == sizeof head &&
                    std::memcmp(head, kMagic, MAP_FILE_MAGIC_LEN) == 0;
    std::fclose(fp);
    return ok ? 1 : 0;
}

// Returns the floor id, or 0 when the file is refused. A loaded floor with id 0 also returns 0, so
// success is better judged by set.count, as MAP_readMapDir does.
int MAP_readFloorFile(int mapid, const char* path) {
    if (mapid < 0 || mapid >= MAPSET_NUM) return 0;
    MapSet& set = MapSetTable[mapid];
    // The set must have been given its records by MAP_initMapArray; this function fills the next
    // one and does not grow the array.
    if (!set.floors || set.count >= set.capacity) {
        CONSOLE_yellow("%s:%d There is no space left on MapArray.\n", kUnit, __LINE__);
        return 0;
    }
    FILE* fp = std::fopen(path, "rb");
    if (!fp) {
        CONSOLE_printf("%s:%d %s\n", kUnit, __LINE__, std::strerror(errno));
        return 0;
    }
    long fileSize = -1;
    if (std::fseek(fp, 0, SEEK_END) == 0) fileSize = std::ftell(fp);
    if (fileSize < 0 || std::fseek(fp, 0, SEEK_SET) != 0) {
        CONSOLE_printf("%s:%d %s\n", kUnit, __LINE__, std::strerror(errno));
        std::fclose(fp);
        return 0;
    }

    // All buffers start as null so that reject can release whatever has been allocated at any
    // point. It also closes the file, so it may be used only up to the fclose below.
    uint16_t* tile = nullptr;
    uint16_t* obj = nullptr;
    uint16_t* encount = nullptr;
    uint16_t* hit = nullptr;
    ObjectRecord** link = nullptr;
    auto reject = [&]() {
        MYFREEIFSET(tile);
        MYFREEIFSET(obj);
        MYFREEIFSET(encount);
        MYFREEIFSET(hit);
        MYFREEIFSET(link);
        std::fclose(fp);
        return 0;
    };

    unsigned char head[MAP_FILE_HEADER_LEN];
    if (!readExact(fp, head, MAP_FILE_MAGIC_LEN)) {
        CONSOLE_printf("%s:%d %s\n", kUnit, __LINE__, errText());
        return reject();
    }
    // The magic is checked before the rest of the header is read, so a file of another kind is
    // refused without a read error.
    if (std::memcmp(head, kMagic, MAP_FILE_MAGIC_LEN) != 0) return reject();
    if (!readExact(fp, head + MAP_FILE_MAGIC_LEN, MAP_FILE_HEADER_LEN - MAP_FILE_MAGIC_LEN)) {
        CONSOLE_printf("%s:%d %s\n", kUnit, __LINE__, errText());
        return reject();
    }
    // The id stands at byte 6, the name from byte 8, the width at 40 and the height at 42.
    int32_t floorid = be16(head + 6);
    char name[MAP_FILE_NAME_LEN];
    std::memcpy(name, head + 8, MAP_FILE_NAME_LEN);
    // A name that fills its whole field has no terminator in the file, so the last byte is given
    // up for one.
    name[MAP_FILE_NAME_LEN - 1] = '\0';
    const int width = be16(head + 40);
    const int height = be16(head + 42);
    // Multiplied in 64 bits, as 65535 by 65535 is 4294836225 and exceeds an int.
    const int64_t cells64 = static_cast<int64_t>(width) * height;

    int extended = 0;
    int32_t battlebg = 0;
    int32_t extparam = 0;
    long headerExtra = 0;
    // Only the normal set knows extended headers; in the other sets the same id is an ordinary
    // floor number.
    if (mapid == MAPSET_NORMAL && floorid == kExtendedId) {
        unsigned char lenBytes[4];
        if (!readExact(fp, lenBytes, 4)) {
            CONSOLE_printf("%s:%d %s\n", kUnit, __LINE__, errText());
            return reject();
        }
        const uint32_t len = be32(lenBytes);
        if (len < kExtHeaderMin || len > kExtHeaderMax) {
            CONSOLE_printf("%s:%d %s\n", kUnit, __LINE__, "bad extended header length");
            return reject();
        }
        unsigned char ext[kExtHeaderMax];
        // The whole rest of the header is read, though only its first ten bytes are used, so that
        // the file stands at the tile layer afterwards.
        if (!readExact(fp, ext, len - 4)) {
            CONSOLE_printf("%s:%d %s\n", kUnit, __LINE__, errText());
            return reject();
        }
        floorid = static_cast<int32_t>(be32(ext));
        battlebg = static_cast<int32_t>(be32(ext + 4));
        extparam = be16(ext + 8);
        extended = 1;
        headerExtra = static_cast<long>(len);
    }

    // The floor loaded first keeps the id, and a later file with the same one is refused.
    for (int i = 0; i < set.count; ++i) {
        if (set.floors[i].floorid == floorid) {
            CONSOLE_printf("\n");
            CONSOLE_warnTag();
            CONSOLE_printf("%s:%d %s", kUnit, __LINE__, TRANSLATE_format(nullptr, 0, kMsgDuplicate, floorid));
            return reject();
        }
    }

    // Layers the file cannot hold are a short read; checking first keeps a damaged header from
    // asking for gigabytes (and keeps every size below in int range).
    const int64_t wantedBytes = MAP_FILE_HEADER_LEN + headerExtra + cells64 * 4;
    // Counts the two layers every floor has: a plain floor of 100 by 50 needs 20000 bytes after
    // its header. The third layer of an extended floor is left to its own read. The second test
    // bounds the link array, the largest of the buffers.
    if (wantedBytes > fileSize || cells64 * static_cast<int64_t>(sizeof(ObjectRecord*)) > INT32_MAX) {
        CONSOLE_printf("%s:%d %s\n", kUnit, __LINE__, "unexpected end of file");
        return reject();
    }
    const int cells = static_cast<int>(cells64);
    const int layerBytes = cells * 2;
    // A floor without cells still asks for two bytes, so a null result means that memory ran out.
    tile = static_cast<uint16_t*>(MYALLOC(layerBytes > 0 ? layerBytes : 2));
    if (!tile) {
        CONSOLE_yellow("%s:%d Can't Allocate Memory for tile\n", kUnit, __LINE__);
        return reject();
    }
    obj = static_cast<uint16_t*>(MYALLOC(layerBytes > 0 ? layerBytes : 2));
    if (!obj) {
        CONSOLE_yellow("%s:%d Can't Allocate Memory for object\n", kUnit, __LINE__);
        return reject();
    }
    encount = static_cast<uint16_t*>(MYALLOC(layerBytes > 0 ? layerBytes : 2));
    if (!encount) {
        CONSOLE_yellow("%s:%d Can't Allocate Memory for encount\n", kUnit, __LINE__);
        return reject();
    }
    const int linkBytes = static_cast<int>(sizeof(ObjectRecord*)) * (cells > 0 ? cells : 1);
    link = static_cast<ObjectRecord**>(MYALLOC(linkBytes));
    if (!link) {
        CONSOLE_yellow("%s:%d Can't Allocate Memory for link\n", kUnit, __LINE__);
        return reject();
    }

    bool bad = false;
    if (!readExact(fp, tile, static_cast<size_t>(layerBytes))) {
        CONSOLE_printf("%s:%d %s\n", kUnit, __LINE__, errText());
        return reject();
    }
    swapLayer(tile, cells);
    if (!extended) {
        // The loop goes on after a bad cell, so one run reports all of them, and the floor is
        // refused only after both layers were checked. Cells lie row by row: with a width of 10,
        // cell 23 is x 3, y 2.
        for (int i = 0; i < cells; ++i) {
            if (imageKnown(tile[i])) continue;
            CONSOLE_yellow("%s:%d Invalid tile imagenumber floor:%d x:%d y:%d number:%d\n", kUnit, __LINE__,
                           floorid, i % width, i / width, tile[i]);
            bad = true;
        }
    }
    if (!readExact(fp, obj, static_cast<size_t>(layerBytes))) {
        CONSOLE_printf("%s:%d %s\n", kUnit, __LINE__, errText());
        return reject();
    }
    swapLayer(obj, cells);
    if (!extended) {
        for (int i = 0; i < cells; ++i) {
            if (imageKnown(obj[i])) continue;
            CONSOLE_yellow("%s:%d Invalid obj imagenumber mapid:%d floor:%d x:%d y:%d number:%d\n", kUnit,
                           __LINE__, mapid, floorid, i % width, i / width, obj[i]);
            bad = true;
        }
    }
    if (bad) return reject();
    // The encounter layer is not part of the file, so every cell starts without one.
    for (int i = 0; i < cells; ++i) encount[i] = MAP_ENCOUNT_NONE;
    // Only extended floors carry a hit layer; for the others the pointer stays null.
    if (extended) {
        hit = static_cast<uint16_t*>(MYALLOC(layerBytes > 0 ? layerBytes : 2));
        if (!hit) {
            CONSOLE_yellow("%s:%d Can't Allocate Memory for hit\n", kUnit, __LINE__);
            return reject();
        }
        if (!readExact(fp, hit, static_cast<size_t>(layerBytes))) {
            CONSOLE_printf("%s:%d %s\n", kUnit, __LINE__, errText());
            return reject();
        }
        swapLayer(hit, cells);
    }
    const long readSize =
        MAP_FILE_HEADER_LEN + headerExtra + static_cast<long>(layerBytes) * (extended ? 3 : 2);
    // Surplus bytes are reported but do not refuse the floor. A dump from
    // MAP_autodungeon_saveFloorFile would be reported here, as it ends with four extra bytes.
    if (readSize != fileSize)
        CONSOLE_printf("size of file(%s) is strange. realsize:%d readsize:%ld\n", path,
                       static_cast<int>(fileSize), readSize);
    std::fclose(fp);

    // Nothing can fail from here on, and the buffers now belong to the record.
    FloorRecord& f = set.floors[set.count];
    ExtData* store = f.extdata;  // the record's store from MAP_initMapArray, emptied for the floor
    if (store)
        ExtData_clear(store);
    else
        store = ExtData_create();
    // This also wipes the pointer to the extension store, which is why it was saved above and is
    // put back below.
    std::memset(&f, 0, sizeof f);
    f.floorid = floorid;
    f.xsize = width;
    f.ysize = height;
    std::memcpy(f.name, name, MAP_FILE_NAME_LEN);
    f.tile = tile;
    f.obj = obj;
    f.encount = encount;
    f.link = link;
    f.extended = extended;
    f.hit = hit;
    f.battlebg = battlebg;
    f.extparam = extparam;
    f.level = -1;
    f.srcfloorid = -1;
    f.extdata = store;
    // Raised last, so the record counts as part of the set only once it is filled.
    ++set.count;
    return floorid;
}

int MAP_readMapDir(int mapid, const char* dir) {
    char(*names)[128] = g_names;
    const bool ownNames = names == nullptr;
    if (ownNames) {
        names = static_cast<char(*)[128]>(MYALLOC(128 * UTIL_LIST_FILES_MAX));
        if (!names) return 0;
    }
    // Ends each path below, and frees the name buffer only if this call allocated it.
    auto done = [&](int result) {
        if (ownNames) MYFREE(names);
        return result;
    };
    int fileCount = 0;
    if (!UTIL_listFilesRecursive(dir, names, &fileCount)) {
        CONSOLE_yellow("%s:%d Can't get filenames under %s directory\n", kUnit, __LINE__, dir);
        return done(0);
    }
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgFileCount, fileCount));
    if (fileCount == 0) {
        CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgMapCount, 0));
        return done(0);
    }
    int mapFiles = 0;
    // Map files are counted first because the array gets its size once. The loading loop repeats
    // the same test on each name.
    for (int i = 0; i < fileCount; ++i) mapFiles += MAP_isMapFile(names[i]);
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgMapCount, mapFiles));
    if (mapFiles == 0) return done(0);
    // The old set is given up only after map files were found, so an empty or unreadable directory
    // leaves it in place.
    MAP_freeMapSet(mapid);
    if (!MAP_initMapArray(mapid, mapFiles)) {
        CONSOLE_yellow("%s:%d initMapArray Error\n", kUnit, __LINE__);
        return done(0);
    }
    FILE* mapLog = SetupConfig.maplogfile[0] ? std::fopen(SetupConfig.maplogfile, "a") : nullptr;
    CONSOLE_printf("%s", TRANSLATE_getText(kMsgReading));
    for (int i = 0; i < fileCount; ++i) {
        if (!MAP_isMapFile(names[i])) continue;
        const int id = MAP_readFloorFile(mapid, names[i]);
        CONSOLE_printf(".");
        if (id != 0 && mapLog) std::fprintf(mapLog, "%d  %s\n", id, names[i]);
    }
    if (mapLog) std::fclose(mapLog);
    MapSet& set = MapSetTable[mapid];
    CONSOLE_printf("\n");
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgLoaded, set.count));
    // Every map file was refused. All map sets are emptied then, including one that an earlier
    // directory had filled.
    if (set.count == 0) {
        freeEverything();
        return done(0);
    }
    if (mapid == MAPSET_NORMAL && set.capacity > set.count) {
        // The records beyond the loaded floors are never used: their stores go now.
        for (int i = set.count; i < set.capacity; ++i) MAP_freeFloorRecord(&set.floors[i]);
        set.capacity = set.count;
    }
    // The index is built last, when the floors and their places in the array are final.
    if (!MAP_buildIdIndex(mapid)) return done(0);
    return done(1);
}

// The steps depend on each other: images before floors, and the name buffer before the two
// directory reads. A failure after the buffer is allocated has to leave through fail, which frees
// it and clears the shared pointer.
int MAP_initMap() {
    if (!MAP_readImageFile()) return 0;
    if (!MAP_autodungeon_readConfFile()) return 0;
    if (!MAP_autodungeon_initEntryTable(SetupConfig.autodungeonnum)) return 0;
    if (SetupConfig.maplogfile[0]) {
        // Opening for writing empties the log, because both directory reads append to it.
        if (FILE* fp = std::fopen(SetupConfig.maplogfile, "w")) std::fclose(fp);
    }
    g_names = static_cast<char(*)[128]>(MYALLOC(128 * UTIL_LIST_FILES_MAX));
    if (!g_names) return 0;
    auto fail = []() {
        MYFREE(g_names);
        g_names = nullptr;
        return 0;
    };
    CONSOLE_printf("%s", TRANSLATE_getText(kMsgReadNormal));
    if (!MAP_readMapDir(MAPSET_NORMAL, SetupConfig.mapdir)) return fail();
    CONSOLE_printf("%s", TRANSLATE_getText(kMsgReadMaterial));
    if (!MAP_readMapDir(MAPSET_MATERIAL, SetupConfig.materialmapdir)) return fail();
    CONSOLE_printf("%s", TRANSLATE_getText(kMsgReadDungeon));
    std::memset(g_names, 0, 128 * UTIL_LIST_FILES_MAX);
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgDungeonCount, 0));
    MAP_freeMapSet(MAPSET_DUNGEON);
    // The set gets room for the configured number of dungeon floors, but no floor is loaded into
    // it.
    if (!MAP_initMapArray(MAPSET_DUNGEON, SetupConfig.autodungeonnum)) {
        CONSOLE_yellow("%s:%d initMapArray Error\n", kUnit, __LINE__);
        return fail();
    }
    CONSOLE_printf("\n");
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgLoaded, MapSetTable[MAPSET_DUNGEON].count));
    MapSet& dungeons = MapSetTable[MAPSET_DUNGEON];
    const int size = SetupConfig.autodungeonnum;
    dungeons.idIndex =
        static_cast<int32_t*>(MYALLOC(static_cast<int>(sizeof(int32_t)) * (size > 0 ? size : 1)));
    if (!dungeons.idIndex) return fail();
    // This index is filled by hand: floor ids from 0 to size - 1 are used directly as positions,
    // and -1 means that no floor has that id.
    for (int i = 0; i < size; ++i) dungeons.idIndex[i] = -1;
    for (int i = 0; i < dungeons.capacity; ++i) {
        const int32_t id = dungeons.floors[i].floorid;
        if (id >= 0 && id < size) dungeons.idIndex[id] = i;
    }
    dungeons.idIndexSize = size;
    MYFREE(g_names);
    g_names = nullptr;
    // Set only now that all three map sets and their indexes stand.
    MapsReady = true;
    MAP_errorReport = 1;
    return 1;
}

// ---- dump of a generated floor ---------------------------------------------------------------------

void MAP_autodungeon_saveFloorFile(int configId, int seqNo, int floorid) {
    if (floorid < 0 || GameRules.savemazemap == 0) return;
    const MapSet& set = MapSetTable[MAPSET_DUNGEON];
    // A generated floor lies in the slot that equals its id. A different id in the slot means that
    // the floor is not there, and nothing is written.
    if (floorid >= set.capacity || set.floors[floorid].floorid != floorid) return;
    const FloorRecord& f = set.floors[floorid];
    char path[256];
    // No separator is put between directory and name, so the setting must end with one. Floor 12
    // is written as "1_12".
    std::snprintf(path, sizeof path, "%s%d_%d", SetupConfig.autodungeonmapdir, 1, floorid);
    FILE* fp = std::fopen(path, "wb");
    if (!fp) {
        CONSOLE_yellow("%s:%d file open error (write) [%s]\n", kUnit, __LINE__, path);
        return;
    }
    const int cells = f.xsize * f.ysize;
    auto* tiles = static_cast<unsigned char*>(MYALLOC(cells * 2 > 0 ? cells * 2 : 2));
    auto* objs = static_cast<unsigned char*>(MYALLOC(cells * 2 > 0 ? cells * 2 : 2));
    if (!tiles || !objs) {
        CONSOLE_yellow("%s:%d memory allocate error\n", kUnit, __LINE__);
        MYFREEIFSET(tiles);
        MYFREEIFSET(objs);
        std::fclose(fp);
        std::remove(path);
        return;
    }
    // High byte first, the reverse of swapLayer: the value 258 is written as the bytes 1 and 2.
    for (int i = 0; i < cells; ++i) {
        tiles[2 * i] = static_cast<unsigned char>(f.tile[i] >> 8);
        tiles[2 * i + 1] = static_cast<unsigned char>(f.tile[i]);
        objs[2 * i] = static_cast<unsigned char>(f.obj[i] >> 8);
        objs[2 * i + 1] = static_cast<unsigned char>(f.obj[i]);
    }
    // Starts as zeros, so a short name is padded with zeros up to the width field.
    unsigned char head[MAP_FILE_HEADER_LEN] = {};
    std::memcpy(head, kMagic, MAP_FILE_MAGIC_LEN);
    head[6] = static_cast<unsigned char>(floorid >> 8);
    head[7] = static_cast<unsigned char>(floorid);
    std::memcpy(head + 8, f.name, std::min<size_t>(std::strlen(f.name), MAP_FILE_NAME_LEN));
    head[40] = static_cast<unsigned char>(f.xsize >> 8);
    head[41] = static_cast<unsigned char>(f.xsize);
    head[42] = static_cast<unsigned char>(f.ysize >> 8);
    head[43] = static_cast<unsigned char>(f.ysize);
    // The low 16 bits of the configuration id and of the sequence number follow the layers, where
    // MAP_readFloorFile does not read them.
    const unsigned char tail[4] = {static_cast<unsigned char>(configId >> 8),
                                   static_cast<unsigned char>(configId),
                                   static_cast<unsigned char>(seqNo >> 8), static_cast<unsigned char>(seqNo)};
    const size_t layer = static_cast<size_t>(cells) * 2;
    const bool ok = std::fwrite(head, 1, sizeof head, fp) == sizeof head &&
                    std::fwrite(tiles, 1, layer, fp) == layer && std::fwrite(objs, 1, layer, fp) == layer &&
                    std::fwrite(tail, 1, sizeof tail, fp) == sizeof tail;
    MYFREE(tiles);
    MYFREE(objs);
    // The close is evaluated first, so the file is closed even after a failed write. An incomplete
    // dump is removed rather than left behind.
    if (std::fclose(fp) != 0 || !ok) {
        CONSOLE_yellow("%s:%d write error [%s]\n", kUnit, __LINE__, path);
        std::remove(path);
    }
}
