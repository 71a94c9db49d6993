// The guild hall entrance: the GuildWarp NPC is a marker that carries up to four numbers and the map
// mark 13, and acting on a cell with that mark takes a player's party into its guild's hall.

#include <cstring>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_warp.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "guild/guild_services.h"
#include "map/map_floor.h"
#include "npc/npc_args.h"
#include "npc/npc_guild.h"
#include "npc/npc_types.h"

namespace {

constexpr int kMsgNoGuild = 1460;      // "你没有任何家族的身分，凡人阿...请回吧..."
constexpr int kMsgOtherServer = 1461;  // "请回到原创立家族的服务器进入家族房间，谢谢～"
constexpr int kMsgNoHall = 1463;       // "家族会馆不存在。"

// The part of the work block the marker uses, and how many numbers of its argument it keeps.
constexpr int kWorkInts = 12;
constexpr int kArgInts = 4;

// The entry cell of the hall for each hall kind.
struct HallEntry {
    int x, y;
};
constexpr HallEntry kHallEntries[] = {{45, 54}, {43, 52}, {42, 54}, {42, 54}};
constexpr int kHallKinds = sizeof kHallEntries / sizeof kHallEntries[0];

bool isPlayer(const Chara* c) {
    return c && CHAR_CheckPlayerPointer(c) && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}

// Why the player cannot enter, or 0 with the hall's floor and entry cell.
int refusal(Chara* player, int* floor, HallEntry* entry) {
    GuildRecord* g = GUILD_charGuild(player);
    if (!g) return kMsgNoGuild;
    if (g->serverNumber != SetupConfig.servernumber) return kMsgOtherServer;
    // A hall kind the entry table does not know has no entry cell: no hall to enter.
    if (g->roomType < 0 || g->roomType >= kHallKinds) return kMsgNoHall;
    *floor = GUILD_getRoomFloor(g);
    if (*floor < 0 || !MAP_getFloor(__LINE__, MAPSET_GUILD, *floor)) return kMsgNoHall;
    *entry = kHallEntries[g->roomType];
    return 0;
}

}  // namespace

int NPC_GuildWarpInit(Chara* npc) {
    int32_t* w = NPC_getWorkBlock(npc);
    if (!w) return 0;
    std::memset(w, 0, sizeof(int32_t) * kWorkInts);
    npc->data[CHAR_WHICHTYPE] = NPC_KIND_GUILDWARP;
    npc->data[CHAR_NPC_EVENTTYPE] = NPC_EVENT_GUILDWARP;
    int parts[kArgInts] = {};
    NPC_getBarFieldInts4(0, NPC_getArgument(npc), parts);
    std::memcpy(w, parts, sizeof parts);
    return 1;
}

int NPC_GuildWarpEvent(Chara* player, Chara*, int, int, int) {
    if (!isPlayer(player)) return 0;
    int floor = -1;
    HallEntry entry{};
    if (const int msg = refusal(player, &floor, &entry)) {
        CHAR_sendSystemMessage(player, TRANSLATE_getText(msg));
        // Put back where it stands, so the client's own step is undone.
        CHAR_warpWithParty(player, player->data[CHAR_MAPID], player->data[CHAR_FLOOR], player->data[CHAR_X],
                           player->data[CHAR_Y]);
        return 1;
    }
    CHAR_warpWithParty(player, MAPSET_GUILD, floor, entry.x, entry.y);
    return 1;
}
