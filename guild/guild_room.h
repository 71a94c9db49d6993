#pragma once
// The guild rooms: each guild's hall on map set 2, copied at run time from a template floor, with its
// entry warp and message board, and the chain of breeding rooms of its monsters behind it.

#include <cstddef>
#include <cstdint>

#include "guild/guild.h"

struct FloorRecord;

// The floor name of the guild's hall: the room name escaped, so a bar in it cannot reach the "|0" the
// clients read after it, and cut so that the "|0" fits; `size` is the floor name's size.
void GUILD_roomFloorName(const GuildRecord* guild, char* out, size_t size);

// Where the rooms are entered and what stands in them (map set 0 for the entry, the rooms on map set 2).
constexpr int GUILD_ROOM_MAPSET = 2;
constexpr int GUILD_ENTRY_FLOOR = 59530;
constexpr int GUILD_ENTRY_X = 97;
constexpr int GUILD_ENTRY_Y = 54;
constexpr int GUILD_BOARD_X = 45;
constexpr int GUILD_BOARD_Y = 45;
constexpr int GUILD_MONSTER_ROOM_WARP_X = 55;  // warp of a breeding room to the next
constexpr int GUILD_MONSTER_ROOM_WARP_Y = 60;
constexpr int GUILD_MONSTER_ROOM_ARRIVAL_X = 39;
constexpr int GUILD_MONSTER_ROOM_ARRIVAL_Y = 59;
constexpr int GUILD_ROOM_TYPES = 4;
// The guild room templates by roomType, without and with a first monster, and the breeding rooms'.
constexpr int GUILD_ROOM_TEMPLATE[GUILD_ROOM_TYPES] = {59660, 59661, 59662, 59662};
constexpr int GUILD_ROOM_TEMPLATE_MONSTER[GUILD_ROOM_TYPES] = {59664, 59665, 59666, 59666};
constexpr int GUILD_MONSTER_ROOM_TEMPLATE_NEXT = 59667;  // slot 0 or 1 while the next slot is occupied
constexpr int GUILD_MONSTER_ROOM_TEMPLATE_LAST = 59663;
// Arrival in the guild room and its warp to the first breeding room, by roomType.
struct GuildRoomPoint {
    int32_t x, y;
};
constexpr GuildRoomPoint GUILD_ROOM_ARRIVAL[GUILD_ROOM_TYPES] = {{45, 55}, {43, 53}, {42, 55}, {42, 55}};
constexpr GuildRoomPoint GUILD_ROOM_MONSTER_WARP[GUILD_ROOM_TYPES] = {{49, 49}, {53, 38}, {59, 34}, {55, 60}};
// The four NPCs of a breeding room: item box, food box, dust box, monster.
constexpr GuildRoomPoint GUILD_ITEMBOX_AT = {49, 56};
constexpr GuildRoomPoint GUILD_FOODBOX_AT = {42, 57};
constexpr GuildRoomPoint GUILD_DUSTBOX_AT = {51, 58};
constexpr GuildRoomPoint GUILD_MONSTERNPC_AT = {46, 61};
// A fresh message board: 1,000 records of 336 zero bytes.
constexpr int GUILD_BOARD_RECORDS = 1000;
constexpr int GUILD_BOARD_RECORD_SIZE = 336;

// Start-up (GUILD_init): map set 2 sized for `guildnum` guilds: every guild room and its three breeding
// rooms have a floor record and an id in the floor-id table. 0 when the memory cannot be had.
int GUILD_initRoomMapSet(int guildnum);
// The floor id of the breeding room of slot k behind the guild room `roomFloorId`.
int GUILD_monsterRoomFloorId(int roomFloorId, int k);
// The board file of the guild room, "./Dengon/2_<floorID>_45_45".
void GUILD_boardFileName(int floorId, char* out, size_t outSize);

// Builds the guild room, its warp, its board and the rooms of its monsters (this server's guilds only).
void GUILD_createGuildRoom(GuildRecord* guild);
// The breeding room of monsters[k] behind the floor prevFloorId: the new floor, or null.
FloorRecord* GUILD_createMonsterRoom(GuildRecord* guild, int k, int prevFloorId);
// The item box, food box, dust box and monster NPCs of the breeding room of slot `slotIndex`.
void GUILD_createMonsterRoomNpcs(int guildId, GuildMonsterRecord* monster, int slotIndex);
