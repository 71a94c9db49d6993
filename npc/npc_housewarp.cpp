// The house entrances: a HouseWarp2 takes the tenant of its house and the party into the tenant's own
// room; the older HouseWarp lets in whoever carries a house key cut for it.

#include <cstring>
#include <iterator>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_warp.h"
#include "core/server.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "map/house.h"
#include "map/map_floor.h"
#include "map/map_services.h"
#include "npc/npc_args.h"
#include "npc/npc_house.h"
#include "npc/npc_types.h"

namespace {

constexpr int kMsgNoKey = 880;       // "你没有进去的钥匙。"
constexpr int kMsgNoContract = 883;  // "你并没有和此房屋打契约。"
constexpr int kMsgLeaseEnded = 884;  // "契约的期限已过。"

constexpr int kHouseWarpKind = 46;

bool isPlayer(const Chara* c) {
    return c && CHAR_CheckPlayerPointer(c) && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}

// A refused player is told why and put back onto its own cell, so its client stands where it is.
int refuse(Chara* player, int msg) {
    CHAR_sendSystemMessage(player, TRANSLATE_getText(msg));
    CHAR_WARP(player, player->data[CHAR_MAPID], player->data[CHAR_FLOOR], player->data[CHAR_X],
              player->data[CHAR_Y]);
    return 0;
}

int houseWarp2Init(Chara* npc) {
    int32_t* w = NPC_getWorkBlock(npc);
    if (!w) return 0;
    const char* arg = NPC_getArgument(npc);
    w[0] = NPC_getBarInt(arg, 0);
    w[NPC_HOUSEWARP2_HOUSE] = NPC_getBarInt(arg, 1);
    npc->data[CHAR_NPC_EVENTTYPE] = NPC_EVENT_HOUSEWARP2;
    return 1;
}

int houseWarpInit(Chara* npc) {
    int32_t* w = NPC_getWorkBlock(npc);
    if (!w) return 0;
    std::memset(w, 0, sizeof(int32_t) * NPC_WORK_INTS);
    NPC_getBarFieldInts4(0, NPC_getArgument(npc), w + NPC_HOUSEWARP_DEST);
    return 1;
}

}  // namespace

const NpcShopType NpcHouseWarpType = {.kind = kHouseWarpKind, .init = houseWarpInit};
const NpcShopType NpcHouseWarp2Type = {.kind = kHouseWarpKind, .init = houseWarp2Init};

int NPC_HouseWarp2Event(Chara* player, Chara* npc, int, int, int) {
    if (!isPlayer(player) || !npc) return 0;
    const int32_t* w = NPC_getWorkBlock(npc);
    if (!w) return 0;
    const int id = player->data[CHAR_HOUSEID];
    if (id != w[NPC_HOUSEWARP2_HOUSE]) return refuse(player, kMsgNoContract);
    if (!HOUSE_getRoom(__FILE__, __LINE__, id) || NowTime.sec >= player->data[CHAR_HOUSELIMIT])
        return refuse(player, kMsgLeaseEnded);
    const int floor = HOUSE_getCharRoomFloor(player, id);
    if (floor > 0 && CHAR_warpWithParty(player, MAPSET_HOUSE, floor, HOUSE_getRoomData(id, HOUSE_FIELD_MARKX),
                                        HOUSE_getRoomData(id, HOUSE_FIELD_MARKY)) == 1)
        return 1;
    return refuse(player, kMsgNoContract);
}

int NPC_HouseWarpEvent(Chara* player, Chara* npc, int, int, int) {
    if (!isPlayer(player) || !npc) return 0;
    const int32_t* w = NPC_getWorkBlock(npc);
    if (!w) return 0;
    // The key text is kept in the rest of the work block; a warp given none lets nobody in.
    const char* key = reinterpret_cast<const char*>(w + NPC_HOUSEWARP_KEY);
    const size_t room = sizeof(int32_t) * (NPC_WORK_INTS - NPC_HOUSEWARP_KEY);
    const size_t keyLen = strnlen(key, room);
    if (keyLen > 0 && keyLen < room) {
        for (int slot = 0; slot < CHAR_itemSlotNum(); ++slot) {
            const int item = CHAR_getItemIndex(__FILE__, __LINE__, player, slot);
            if (item == -1 || !ITEM_CHECKINDEX(__FILE__, __LINE__, item)) continue;
            const int id = ITEM_getInt(item, ITEMSET_ID);
            if (id != NPC_HOUSE_KEY_ID1 && id != NPC_HOUSE_KEY_ID2) continue;
            const char* cut = ITEM_getArgument(item);
            if (!cut || std::strcmp(cut, key) != 0) continue;
            CHAR_WARP(player, w[NPC_HOUSEWARP_DEST], w[NPC_HOUSEWARP_DEST + 1], w[NPC_HOUSEWARP_DEST + 2],
                      w[NPC_HOUSEWARP_DEST + 3]);
            return 1;
        }
    }
    return refuse(player, kMsgNoKey);
}
