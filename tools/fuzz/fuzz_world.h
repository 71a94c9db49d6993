#pragma once
// The small in-process world the fuzz targets share: a temporary folder holding one walkable 20 x 20
// floor, the configuration and tables sized for a handful of characters, and output that goes
// nowhere. A target adds its own characters and settings on top.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "char/char_base.h"
#include "char/char_walk.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_read.h"
#include "net/connect.h"
#include "net/kwel_codec.h"

namespace fuzzworld {

constexpr int kFloor = 100;
constexpr int kSize = 20;

inline int dropWrite(int, const char*, int length) {
    return length;
}

inline void put16(std::string& s, unsigned v) {
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v & 0xff));
}

inline bool writeFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    return std::fclose(f) == 0;
}

// Makes the folder from `dirTemplate` (mkdtemp's form, kept by the caller), moves into it, writes the
// floor and its tiles, and sets the configuration that the tables below are sized by. Standard output
// is silenced and the catalogue is empty. false when any step fails.
inline bool enterFloorFolder(char* dirTemplate) {
    if (!mkdtemp(dirTemplate) || chdir(dirTemplate) != 0) return false;
    std::string floor = "ZQ2MAP";
    put16(floor, kFloor);
    std::string name = "fuzz";
    name.resize(32, '\0');
    floor += name;
    put16(floor, kSize);
    put16(floor, kSize);
    for (int i = 0; i < kSize * kSize; ++i) put16(floor, 100);
    for (int i = 0; i < kSize * kSize; ++i) put16(floor, 0);
    std::error_code error;
    std::filesystem::create_directories("map", error);
    if (error || !writeFile("maptile.txt", "0 1 1 1\n100 1 1 1\n") || !writeFile("map/100.map", floor))
        return false;
    if (!std::freopen("/dev/null", "w", stdout)) return false;
    TRANSLATE_load("/nonexistent/msg.yml");
    SetupConfig = SetupConfigRecord{};
    SetupConfig.objnum = 64;
    SetupConfig.fdnum = 8;
    SetupConfig.walkinterval = 100;
    std::snprintf(SetupConfig.maptilefile, sizeof SetupConfig.maptilefile, "maptile.txt");
    return true;
}

// The tables of the world (objects, characters, connections, the floor, items), output that goes
// nowhere and a fixed clock. Call after enterFloorFolder and the target's own settings.
inline bool initTables() {
    if (MAP_readImageFile() != 1 || OBJECT_initObjectArray(SetupConfig.objnum) != 1 ||
        !CHAR_initCharArray(8, 4, 16) || kwelproto_initServer() != 0 || CONNECT_initTable() != 1 ||
        MAP_readMapDir(MAPSET_NORMAL, "map") != 1 || ITEM_initItemArray(64) != 1)
        return false;
    MapsReady = true;
    KwelProto.write = dropWrite;
    NowTime = ServerTime{988284391 + 3000, 0};
    return true;
}

// A character of `kind` from entry list `list` standing on (x, y) of the floor, in the world with its
// object; a player also gets its connection `fd` in the world. null when no entry is free.
inline Chara* place(int list, int kind, int x, int y, int fd, const char* name) {
    Chara* c = CHAR_takeFreeEntry(list);
    if (!c) return nullptr;
    CHAR_initChara(c, kind);
    c->data[CHAR_USE] = 1;
    c->data[CHAR_MAPID] = MAPSET_NORMAL;
    c->data[CHAR_FLOOR] = kFloor;
    c->data[CHAR_X] = x;
    c->data[CHAR_Y] = y;
    ObjectRecord o{};
    o.type = OBJTYPE_CHARA;
    o.index = c->data[CHAR_INDEX];
    o.mapid = MAPSET_NORMAL;
    o.floor = kFloor;
    o.x = x;
    o.y = y;
    c->data[CHAR_OBJINDEX] = OBJECT_addObject(&o);
    c->data[CHAR_ACTIVE] = 1;
    std::snprintf(CHAR_getChar(c, CHAR_NAME), 32, "%s", name);
    std::snprintf(CHAR_getChar(c, CHAR_CDKEY), 32, "acc_%s", name);
    if (kind != CHAR_TYPEPLAYER) return c;
    c->data[CHAR_FD] = fd;
    CHAR_setPlayerCallbackDefaults(c);
    Connect& k = ConnectTable[fd];
    k.use = 1;
    k.state = CONNECT_STATE_LOGIN;
    k.loginState = LOGIN_IN_WORLD;
    k.chara = c;
    k.serial = 1000 + fd;
    return c;
}

}  // namespace fuzzworld
