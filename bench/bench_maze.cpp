// Maze generation: the carving of a dungeon floor with the cave settings (rooms, corridors, irregular
// walls, fill, matching, room objects) on square grids of 40, 80, 160 and 320 cells, 50 seeded floors
// each, and Map.MakeMazeMap making a 100 x 100 floor from a script. Prints ms per floor, median and
// 99th percentile. Usage: bench_maze [floors per size] [script floors]
//
// Runs in-process on the calling thread with an image table of cave tiles written to a temporary
// folder; the script floors are made in map set 5 and deleted again.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/random.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "lua/lua_modules.h"
#include "map/map_floor.h"
#include "map/map_read.h"
#include "map/maze.h"
#include "map/script_floor.h"

namespace {

const char* kImages =
    "0 1 1 1\n1001 1 1 1\n1002 1 1 0\n10001 1 1 0\n10002 1 1 0\n10003 1 1 0\n10004 1 1 0\n"
    "10005 1 1 0\n10006 1 1 0\n10007 1 1 0\n10009 1 1 1\n";

double ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void report(const char* what, std::vector<double>& times) {
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const double p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    std::printf("%-28s floors %4zu  median %8.3f ms  p99 %8.3f ms\n", what, times.size(), median, p99);
}

MazeParams caveParams(int size) {
    MazeParams p{};
    p.width = p.height = size;
    p.corridorWidth = 5;
    p.roomWidthMin = 8;
    p.roomWidthMax = 12;
    p.roomHeightMin = 8;
    p.roomHeightMax = 12;
    p.floorTile = 1001;
    p.fillTile = 1002;
    p.fillObject = 10001;
    p.wallTop = 10002;
    p.wallRight = 10003;
    p.wallBottom = 10004;
    p.wallLeft = 10005;
    p.wallCorner = 10006;
    p.irregularWalls = 1;
    p.cfgId = 1;
    p.objectKinds[0] = MazeObjectKind{10007, 0, 0, 30, 5, 0, 1, 1, 0};
    p.objectKinds[1] = MazeObjectKind{10009, 1, 0, 30, 3, 0, 1, 1, 0};
    p.objectGroups[0] = MazeObjectGroup{1, 0, 30, 0, 0, 2, {0, 1}};
    p.groupCount = 1;
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    const int floors = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int scriptFloors = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "bench_maze";
    std::filesystem::create_directories(dir);
    const std::string images = (dir / "maptile.txt").string();
    std::ofstream(images) << kImages;
    TRANSLATE_load("/nonexistent/msg.yml");
    std::snprintf(SetupConfig.maptilefile, sizeof SetupConfig.maptilefile, "%s", images.c_str());
    if (MAP_readImageFile() != 1) {
        std::fprintf(stderr, "image table not read\n");
        return 1;
    }

    // The dungeon carving on one worker's tables.
    std::vector<MazeRoom> rooms(MAZE_DUNGEON_ROOMS);
    std::vector<MazeFootprint> prints(MAZE_FOOTPRINT_MAX);
    for (const int size : {40, 80, 160, 320}) {
        std::vector<uint16_t> tile(size_t(size) * size), obj(tile.size()), marks(tile.size());
        std::vector<double> times;
        int failed = 0;
        for (int i = 0; i < floors; ++i) {
            UTIL_seedThreadRandom(1000u + uint32_t(i));
            MazeParams p = caveParams(size);
            MazeGrid g{size, size, 0, marks.data(), tile.data(), obj.data(), rooms.data(), 0, 0};
            const MazeSettings s = MAZE_dungeonSettings(p.cfgId);
            const auto t0 = std::chrono::steady_clock::now();
            if (MAZE_carve(&p, &g, rooms.data(), s) == MAZE_JOINED)
                MAZE_placeRoomObjects(&p, &g, rooms.data(), prints.data(), s);
            else
                ++failed;
            times.push_back(ms(std::chrono::steady_clock::now() - t0));
        }
        char label[64];
        std::snprintf(label, sizeof label, "dungeon carving %dx%d", size, size);
        report(label, times);
        if (failed) std::printf("  %d floors not joined\n", failed);
    }

    // Map.MakeMazeMap from a script.
    if (MAP_initScriptFloors() != 1) return 1;
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_register(L, "Map", LuaModule_Map);
    lua_settop(L, 0);
    const char* call =
        "return Map.MakeMazeMap(nil, nil, 100, 100, 'bench', 0, 0, 8, 12, 8, 12, 1001, 1002, 10001, 10002, "
        "10004, "
        "10003, 10005, 10006)";
    std::vector<double> times;
    for (int i = 0; i < scriptFloors; ++i) {
        UTIL_seedThreadRandom(5000u + uint32_t(i));
        const auto t0 = std::chrono::steady_clock::now();
        if (luaL_dostring(L, call) != 0) {
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
            return 1;
        }
        times.push_back(ms(std::chrono::steady_clock::now() - t0));
        const int slot = int(lua_tointeger(L, -1));
        lua_settop(L, 0);
        if (slot >= 0) MAP_freeScriptFloor(slot);
    }
    report("Map.MakeMazeMap 100x100", times);
    lua_close(L);
    std::filesystem::remove_all(dir);
    return 0;
}
