// The sample floors in the test process: loaded as the server loads them, and walked breadth first.

#include "support/sample_floors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <vector>

#include "core/setup_config.h"
#include "core/translate.h"
#include "map/map_data.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_read.h"
#include "map/map_warp.h"

namespace e2e {

SampleFloors::SampleFloors(const std::string& dir, int objects) {
    TRANSLATE_load("/nonexistent/msg.yml");
    // The settings come before the loaders, since MAP_readImageFile() is given no path of its own.
    SetupConfig.objnum = objects;
    std::snprintf(SetupConfig.maptilefile, sizeof SetupConfig.maptilefile, "%s/data/maptile.txt",
                  dir.c_str());
    testing::internal::CaptureStdout();
    // The chain stops at the first loader that fails, and ok() then answers false.
    ok_ = MAP_readImageFile() == 1 && OBJECT_initObjectArray(SetupConfig.objnum) == 1 &&
          MAP_readMapDir(MAPSET_NORMAL, (dir + "/data/map").c_str()) == 1 &&
          WARP_readWarpFileFrom((dir + "/data/warp.txt").c_str()) == 1;
    testing::internal::GetCapturedStdout();
    MapsReady = true;
}

// The tables belong to the whole process, not to this object, so two instances must not live at
// once: the first to end would free the other's floors.
SampleFloors::~SampleFloors() {
    OBJECT_endObjectArray();
    MAP_freeAllMapSets();
    MAP_freeImageInfo();
}

std::string SampleFloors::route(int floor, int x0, int y0, int x1, int y1) const {
    const int w = MAP_getFloorXSize(MAPSET_NORMAL, floor), h = MAP_getFloorYSize(MAPSET_NORMAL, floor);
    // Holds for each cell, numbered x + y * w, the cell it was reached from, or -1 while
    // unvisited. With w = 10, (3, 2) is 23. The start points to itself, so the search never enters
    // it again.
    std::vector<int> from(static_cast<size_t>(w * h), -1);
    std::deque<int> q{x0 + y0 * w};
    from[static_cast<size_t>(x0 + y0 * w)] = x0 + y0 * w;
    const int dx[4] = {0, 1, 0, -1}, dy[4] = {-1, 0, 1, 0};
    const char letter[4] = {'a', 'c', 'e', 'g'};
    while (!q.empty()) {
        const int cell = q.front();
        q.pop_front();
        if (cell == x1 + y1 * w) break;
        for (int d = 0; d < 4; ++d) {
            const int nx = cell % w + dx[d], ny = cell / w + dy[d];
            // The range checks stand before the lookup, which would otherwise read outside the
            // vector.
            if (nx < 0 || ny < 0 || nx >= w || ny >= h || from[static_cast<size_t>(nx + ny * w)] != -1)
                continue;
            if (!MAP_walkAble(MAPSET_NORMAL, floor, nx, ny)) continue;
            from[static_cast<size_t>(nx + ny * w)] = cell;
            q.push_back(nx + ny * w);
        }
    }
    std::string r;
    // Goes back from the target to the start, so each letter is put in front. A target never
    // reached still holds -1 and leaves the route empty, as does a target equal to the start.
    for (int cell = x1 + y1 * w; from[static_cast<size_t>(cell)] != -1 && cell != x0 + y0 * w;) {
        const int prev = from[static_cast<size_t>(cell)];
        for (int d = 0; d < 4; ++d)
            if (prev % w + dx[d] == cell % w && prev / w + dy[d] == cell / w) r.insert(r.begin(), letter[d]);
        cell = prev;
    }
    return r;
}

}  // namespace e2e
