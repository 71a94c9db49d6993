#pragma once
// NPC rules of the unit tests: a rule for one NPC of a type on one cell, ready at once, and the NPC that
// stands on a cell.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "char/char_base.h"
#include "core/setup_config.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "npc/npc_services.h"
#include "support/test_env.h"

namespace npctest {

// The NPC tables read from empty NPC files in `tmp`, with room for `createNum` creation entries; the
// reader's console lines are swallowed. NPC_readNpcFiles' result.
inline int readEmptyNpcFiles(const testenv::TempDir& tmp, int createNum) {
    std::snprintf(SetupConfig.npcfile, sizeof SetupConfig.npcfile, "%s", tmp.file("npc.txt").c_str());
    std::snprintf(SetupConfig.dungeonnpcfile, sizeof SetupConfig.dungeonnpcfile, "%s",
                  tmp.file("dungeonnpc.txt").c_str());
    std::snprintf(SetupConfig.tobossnpcfile, sizeof SetupConfig.tobossnpcfile, "%s",
                  tmp.file("toboss.txt").c_str());
    testenv::writeFile(SetupConfig.npcfile, "");
    SetupConfig.npccreatenum = createNum;
    testing::internal::CaptureStdout();
    const int read = NPC_readNpcFiles();
    testing::internal::GetCapturedStdout();
    return read;
}

// Empties the NPC tables again (no creation entries, an empty NPC file), so a test leaves no NPC to the
// next; the reader's console lines are swallowed.
inline void emptyNpcTables() {
    SetupConfig.npccreatenum = 0;
    testenv::writeFile(SetupConfig.npcfile, "");
    testing::internal::CaptureStdout();
    NPC_readNpcFiles();
    testing::internal::GetCapturedStdout();
}

// One NPC of type row `type` on (x, y) of floor `floor` of map set 0, made any time, near players too.
inline NpcCreateEntry oneCellRule(int type, const char* name, int floor, int x, int y, int dir, int image,
                                  char* arg) {
    NpcCreateEntry e{};
    e.use = 1;
    e.anyTime = 1;
    e.nearPlayers = 1;
    e.mapId = MAPSET_NORMAL;
    e.floor = floor;
    e.x1 = e.x2 = x;
    e.y1 = e.y2 = y;
    e.dir = dir;
    e.image = image;
    e.maxCount = 1;
    std::snprintf(e.name, sizeof e.name, "%s", name);
    e.arg = arg;
    e.type = type;
    e.handlers = NpcTypeTable[type].handlers;
    return e;
}

// The first live non-player character on the cell, or null.
inline Chara* npcOn(int floor, int x, int y) {
    for (ObjectRecord* o = MAP_getTopObj(__FILE__, __LINE__, MAPSET_NORMAL, floor, x, y); o; o = o->next) {
        Chara* c = o->type == OBJTYPE_CHARA ? CHAR_getCharPointer(o->index) : nullptr;
        if (c && c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return c;
    }
    return nullptr;
}

}  // namespace npctest
