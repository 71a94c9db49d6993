#pragma once
// Fixture of the map tests: real floor files and a real image attribute file in a temporary folder,
// loaded through the server's own readers, with the object and character tables sized small.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "core/console.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_read.h"
#include "support/test_capture.h"
#include "support/test_env.h"

namespace maptest {

// Images of the fixture: tiles 100/101 walkable, 102 blocked; objects 0 and 62 let the tile
// decide, 200 blocks, 202 is walkable on any tile; 1845 is the house door tile.
inline const char* kImageFile =
    "# fixture images\n"
    "0 1 1 1\n"
    "62 1 1 1\n"
    "100 1 1 1 0 0 0 0 0 22970 22971 22972\n"
    "101 1 1 1\n"
    "102 1 1 0\n"
    "200 1 1 0\n"
    "202 1 1 2\n"
    "1845 1 1 1\n";

struct FloorSpec {
    int id;
    std::string name;
    int width, height;
    std::vector<uint16_t> tile, obj;
    FloorSpec(int i, std::string n, int w, int h, uint16_t t = 100, uint16_t o = 0)
        : id(i), name(std::move(n)), width(w), height(h), tile(size_t(w) * h, t), obj(size_t(w) * h, o) {}
    uint16_t& tileAt(int x, int y) { return tile[size_t(x + y * width)]; }
    uint16_t& objAt(int x, int y) { return obj[size_t(x + y * width)]; }
};

inline void put16(std::string& s, unsigned v) {
    s.push_back(char(v >> 8));
    s.push_back(char(v & 0xff));
}
inline void put32(std::string& s, uint32_t v) {
    put16(s, v >> 16);
    put16(s, v & 0xffff);
}

// The bytes of a floor file; `fileId` differs from spec.id only to write the extended marker.
inline std::string floorBytes(const FloorSpec& f, int fileId = -1, const std::vector<uint16_t>* hit = nullptr,
                              uint32_t battlebg = 0, uint16_t extparam = 0) {
    std::string s = "ZQ2MAP";
    put16(s, unsigned(fileId >= 0 ? fileId : f.id));
    std::string name = f.name;
    name.resize(32, '\0');
    s += name;
    put16(s, unsigned(f.width));
    put16(s, unsigned(f.height));
    if (hit) {
        put32(s, 14);
        put32(s, uint32_t(f.id));
        put32(s, battlebg);
        put16(s, extparam);
    }
    for (uint16_t v : f.tile) put16(s, v);
    for (uint16_t v : f.obj) put16(s, v);
    if (hit)
        for (uint16_t v : *hit) put16(s, v);
    return s;
}

class MapFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        TRANSLATE_load("/nonexistent/msg.yml");
        SetupConfig = SetupConfigRecord{};
        SetupConfig.autodungeonnum = 4;
        SetupConfig.objnum = 16;
        std::snprintf(SetupConfig.maptilefile, sizeof SetupConfig.maptilefile, "%s",
                      tmp.file("maptile.txt").c_str());
        testenv::writeFile(SetupConfig.maptilefile, kImageFile);
        ASSERT_EQ(MAP_readImageFile(), 1);
        ASSERT_EQ(OBJECT_initObjectArray(SetupConfig.objnum), 1);
        ASSERT_EQ(CHAR_initCharArray(4, 4, npcEntries_), 1);
    }
    void TearDown() override {
        CHAR_endCharArray();
        OBJECT_endObjectArray();
        MAP_freeAllMapSets();
        MAP_freeImageInfo();
    }

    std::string dir(const std::string& name) {
        const std::string d = tmp.file(name);
        std::filesystem::create_directories(d);
        return d;
    }
    // Writes the floors as files below `sub` and loads them as map set `mapid`; MapsReady is set.
    void loadFloors(const std::vector<FloorSpec>& floors, int mapid = MAPSET_NORMAL,
                    const std::string& sub = "map") {
        const std::string d = dir(sub);
        for (const FloorSpec& f : floors)
            testenv::writeFile(d + "/" + std::to_string(f.id) + ".map", floorBytes(f));
        testing::internal::CaptureStdout();
        const int ok = MAP_readMapDir(mapid, d.c_str());
        out_ = testing::internal::GetCapturedStdout();
        ASSERT_EQ(ok, 1) << out_;
        MapsReady = true;
    }
    // A character of the given kind standing in the world on (mapid, floor, x, y).
    Chara* placeChara(int list, int kind, int mapid, int floor, int x, int y) {
        Chara* c = CHAR_takeFreeEntry(list);
        EXPECT_NE(c, nullptr);
        CHAR_initChara(c, kind);
        c->data[CHAR_USE] = 1;
        c->data[CHAR_MAPID] = mapid;
        c->data[CHAR_FLOOR] = floor;
        c->data[CHAR_X] = x;
        c->data[CHAR_Y] = y;
        ObjectRecord o{};
        o.type = OBJTYPE_CHARA;
        o.index = c->data[CHAR_INDEX];
        o.mapid = mapid;
        o.floor = floor;
        o.x = x;
        o.y = y;
        c->data[CHAR_OBJINDEX] = OBJECT_addObject(&o);
        EXPECT_GE(c->data[CHAR_OBJINDEX], 0);
        return c;
    }
    int addObject(int type, int mapid, int floor, int x, int y, int index = 0) {
        ObjectRecord o{};
        o.type = type;
        o.index = index;
        o.mapid = mapid;
        o.floor = floor;
        o.x = x;
        o.y = y;
        return OBJECT_addObject(&o);
    }

    testenv::TempDir tmp;
    std::string out_;
    // Entries for characters other than players and pets; a test of many NPCs sets more before SetUp.
    int npcEntries_ = 4;
};

using testenv::captured;

}  // namespace maptest
