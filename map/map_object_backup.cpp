// The periodic backup of the items and gold lying on the maps: it starts once both start-up
// restores (the map sets and the guild rooms) are done, and then runs once a minute.

#include "core/server.h"
#include "map/map_services.h"

namespace {
bool g_restoredMaps = false;
bool g_restoredGuildRooms = false;
int32_t g_lastBackupTime = 0;  // NowTime seconds of the last backup
}  // namespace

void OBJECT_noteItemGoldRestored(int kind) {
    if (kind == 0) g_restoredMaps = true;
    if (kind == 2) g_restoredGuildRooms = true;
}

int OBJECT_itemGoldRestored() {
    return g_restoredMaps && g_restoredGuildRooms ? 1 : 0;
}

void OBJECT_backupItemGoldStep() {
    if (!OBJECT_itemGoldRestored() || g_lastBackupTime + 59 >= NowTime.sec) return;
    OBJECT_storeItemGold();
    g_lastBackupTime = NowTime.sec;
}
