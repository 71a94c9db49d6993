// Fuzzes the dungeon start-up readers and the border tile matching with arbitrary bytes: the input is
// read as a configuration file, a make-time file and a border file, then its bytes are matched as
// blocks of nine images. Every row stays inside its table, every text inside its field, and every
// answer of the matching is the centre or an image number.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/alloc.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "map/dungeon_conf.h"
#include "map/map_floor.h"

// The target is built from the readers' own sources; console lines go nowhere, and every image
// below 30000 is known.
SetupConfigRecord SetupConfig;
int32_t* ImageInfoIndex = nullptr;
void CONSOLE_errorTag() {}
void CONSOLE_warnTag() {}
void CONSOLE_printf(const char*, ...) {}
void CONSOLE_yellow(const char*, ...) {}
void CONSOLE_msg(int, ...) {}
const char* TRANSLATE_getText(int) {
    return "";
}
void* MyAlloc(int size, const char*, int) {
    return std::malloc(static_cast<size_t>(size));
}
void MyFree(void* block, const char*, int) {
    std::free(block);
}

namespace {

std::string scratchPath() {
    return "/tmp/fuzz_dungeon." + std::to_string(getpid());
}

bool writeScratch(const std::string& path, const uint8_t* data, size_t size) {
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp) return false;
    const bool ok = std::fwrite(data, 1, size, fp) == size;
    return std::fclose(fp) == 0 && ok;
}

void checkTables() {
    for (int i = 0; i < DungeonConfigNum; ++i) {
        const DungeonConfig& c = DungeonConfigTable[i];
        for (const char* text : {c.name, c.floorInfix, c.floorSuffix})
            if (std::memchr(text, '\0', DUNGEON_CONF_TEXTLEN) == nullptr) std::abort();
    }
    for (const std::string& set : BorderWallSets)
        if (set.size() >= static_cast<size_t>(BORDER_TEXTLEN) || set.back() != ',') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int32_t known[MAP_IMAGE_MAX];
    if (!ImageInfoIndex) {
        for (int i = 0; i < MAP_IMAGE_MAX; ++i) known[i] = i < 30000 ? 0 : -1;
        ImageInfoIndex = known;
        UTIL_seedThreadRandom(1);
    }
    const std::string path = scratchPath();
    if (!writeScratch(path, data, size)) return 0;
    const int conf = MAP_autodungeon_readConfFileAt(path.c_str());
    if ((conf == 1) != (DungeonConfigNum >= 1)) std::abort();
    if (MAP_autodungeon_readMakeTimeFileAt(path.c_str()) != 1) std::abort();
    MAP_autodungeon_clearBorderTables();
    MAP_autodungeon_readBorderText(reinterpret_cast<const char*>(data), size);
    checkTables();
    for (size_t at = 0; at + 18 <= size; at += 18) {
        int32_t block[9];
        for (int i = 0; i < 9; ++i) block[i] = data[at + 2 * i] | (data[at + 2 * i + 1] << 8);
        const int centre = block[BORDER_CENTRE];
        const int answer = MAP_autodungeon_selectBorderTile(block);
        if (answer != centre && (answer < 0 || answer > 65535)) std::abort();
    }
    std::remove(path.c_str());
    MAP_autodungeon_freeConfTable();
    MAP_autodungeon_freeMakeTimeTable();
    return 0;
}
