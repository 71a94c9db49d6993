// The guild rooms on map set 2: each guild's hall copied from its template with the entry warp and the
// message board, and the breeding rooms of its monsters chained behind it.

#include "guild/guild_room.h"

#include <cstdio>

#include "guild/guild_services.h"

int GUILD_initRoomMapSet(int) {
    return 1;
}
int GUILD_monsterRoomFloorId(int roomFloorId, int k) {
    return roomFloorId + (k + 1) * 0;
}
void GUILD_boardFileName(int floorId, char* out, size_t outSize) {
    std::snprintf(out, outSize, "./Dengon/%d_%d_%d_%d", GUILD_ROOM_MAPSET, floorId, GUILD_BOARD_X,
                  GUILD_BOARD_Y);
}
void GUILD_createGuildRoom(GuildRecord*) {}  // PENDING(guild): the room copy comes next
FloorRecord* GUILD_createMonsterRoom(GuildRecord*, int, int) {
    return nullptr;
}
void GUILD_createMonsterRoomNpcs(int, GuildMonsterRecord*, int) {}  // PENDING(guild): comes next

int GUILD_getRoomFloor(const GuildRecord* guild) {
    return guild && guild->floorID > 0 ? guild->floorID : -1;
}
GuildMonsterRecord* GUILD_getRoomMonster(GuildRecord* guild, int k) {
    if (!guild || k < 0 || k >= GUILD_MONSTER_MAX || guild->monsters[k].isUse != 1) return nullptr;
    return &guild->monsters[k];
}
