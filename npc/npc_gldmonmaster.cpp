// The GldMonMaster NPC type: the master of a guild of this server gets a new guild monster (an egg)
// with its breeding room and the room's four NPCs, against an optional item and gold cost that are
// taken only once monster and room stand.

#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "core/console.h"
#include "core/log.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "guild/guild_notify.h"
#include "guild/guild_services.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "map/map_floor.h"
#include "npc/npc_event.h"
#include "npc/npc_guild.h"
#include "npc/npc_services.h"
#include "npc/npc_shop.h"

namespace {

constexpr int kMsgPaid = 1211;     // "交出了金钱 %d Ｇ。"
constexpr int kMsgEggName = 1484;  // "家族兽之卵"

constexpr int kWindowAsk = 386;
constexpr int kWindowAnswer = 387;

// Fields of the argument: message ids, then the item and the gold the monster costs.
constexpr int kFieldAsk = 0;
constexpr int kFieldDeclined = 1;
constexpr int kFieldFull = 2;
constexpr int kFieldNotMaster = 3;
constexpr int kFieldOtherServer = 4;
constexpr int kFieldNoGuild = 5;
constexpr int kFieldNoItem = 6;
constexpr int kFieldNoGold = 7;
constexpr int kFieldMade = 8;
constexpr int kFieldItem = 9;
constexpr int kFieldGold = 10;

constexpr int kEggKind = 0;
constexpr int kNewIntake = 100;
constexpr int kNoRoomIds = 3;

void answer(Chara* player, Chara* npc, int field) {
    NPC_GuildSendWindow(player, npc, NPC_GUILD_WINDOW_MESSAGE, NPC_GUILD_BUTTON_OK, kWindowAnswer,
                        NPC_GuildFieldText(npc, field), false);
}

// A cost field: missing or below 0 costs nothing.
int cost(const Chara* npc, int field) {
    const int v = NPC_GuildField(npc, field);
    return v > 0 ? v : 0;
}

// Why the player gets no monster (the answer's field), or -1.
int refusalField(Chara* player, Chara* npc, int button) {
    if (button == NPC_GUILD_BUTTON_NO) return kFieldDeclined;
    GuildRecord* g = GUILD_charGuild(player);
    if (!g) return kFieldNoGuild;
    if (!GUILD_isMaster(g, player)) return kFieldNotMaster;
    if (g->monsters[GUILD_MONSTER_MAX - 1].isUse != 0) return kFieldFull;
    if (g->serverNumber != SetupConfig.servernumber) return kFieldOtherServer;
    const int itemId = cost(npc, kFieldItem);
    if (itemId != 0 && NPC_GuildFindBagItem(player, itemId) < 0) return kFieldNoItem;
    const int gold = cost(npc, kFieldGold);
    if (gold != 0 && gold > player->data[CHAR_GOLD]) return kFieldNoGold;
    return -1;
}

// The first free entry, or -1.
int freeEntry(const GuildRecord* g) {
    for (int k = 0; k < GUILD_MONSTER_MAX; ++k)
        if (g->monsters[k].isUse == 0) return k;
    return -1;
}

// The smallest room id 1..3 that no occupied entry holds.
int freeRoomId(const GuildRecord* g) {
    for (int id = 1; id <= kNoRoomIds; ++id) {
        bool held = false;
        for (const GuildMonsterRecord& m : g->monsters) held = held || (m.isUse != 0 && m.roomID == id);
        if (!held) return id;
    }
    return kNoRoomIds;
}

// An empty place keeps -1; an item still lying in it stays where it is.
void emptyPlaces(int32_t* places, int n) {
    for (int i = 0; i < n; ++i)
        if (places[i] <= 0 || places[i] >= ITEM_itemNum || !ITEM_itemArray[places[i]].used) places[i] = -1;
}

void makeEgg(GuildRecord* g, int k) {
    GuildMonsterRecord& m = g->monsters[k];
    const int roomId = freeRoomId(g);
    std::memset(&m, 0, sizeof m);
    m.isUse = 1;
    m.roomID = roomId;
    m.slotIndex = k;
    UTIL_strncpyDbcs(m.monsterName, TRANSLATE_getText(kMsgEggName), sizeof m.monsterName, 1);
    m.maxIntake = kNewIntake;
    for (int i = 0; i < 5; ++i) m.favorite[i] = m.mostFavorite[i] = -1;
    GUILD_changeMonsterKind(g, &m, kEggKind);
    GUILD_rollMonsterFavorites(&m);
    emptyPlaces(g->itemBox[k].items, GUILD_BOX_ITEMS);
    emptyPlaces(m.foodBox, GUILD_MONSTER_BOX);
    GUILD_startMonster(g, &m);
}

// The room the new monster's room hangs behind takes the layers of the template that shows the warp
// onward; a hall takes its kind's layout with a monster, the one the start-up build gives it too (kind
// 3 shares kind 2's), so a restart does not change it. Its id, or -1 when it or the template is missing.
int refreshPreviousRoom(const GuildRecord* g, int k) {
    const int prevId = k == 0 ? g->floorID : GUILD_monsterRoomFloorId(g->floorID, k - 1);
    if (g->floorID <= 0 || (k == 0 && (g->roomType < 0 || g->roomType >= GUILD_ROOM_TYPES))) return -1;
    const int templateId =
        k == 0 ? GUILD_ROOM_TEMPLATE_MONSTER[g->roomType] : GUILD_MONSTER_ROOM_TEMPLATE_NEXT;
    FloorRecord* room = MAP_getFloor(__LINE__, MAPSET_GUILD, prevId);
    const FloorRecord* from = MAP_getFloor(__LINE__, MAPSET_NORMAL, templateId);
    if (!room || !from) return -1;
    // A template of another size is copied where the two overlap, never beyond either.
    const int width = room->xsize < from->xsize ? room->xsize : from->xsize;
    const int height = room->ysize < from->ysize ? room->ysize : from->ysize;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int to = x + y * room->xsize, at = x + y * from->xsize;
            if (room->tile && from->tile) room->tile[to] = from->tile[at];
            if (room->obj && from->obj) room->obj[to] = from->obj[at];
            if (room->hit && from->hit) room->hit[to] = from->hit[at];
        }
    }
    room->battlebg = from->battlebg;
    room->extparam = from->extparam;
    room->srcfloorid = from->floorid;
    return prevId;
}

// What follows a made room: the console line, the room's NPCs, the log line and the members' notice.
void roomMade(Chara* player, GuildRecord* g, int k) {
    GuildMonsterRecord& m = g->monsters[k];
    CONSOLE_printf("\n create guild room(no=%d,id=%d,image=%d)", m.slotIndex, m.roomFloorId, m.imageNumber);
    GUILD_createMonsterRoomNpcs(g->guildID, &m, m.slotIndex);
    LOG_guildMonster(g->guildID, m.slotIndex, CHAR_getChar(player, CHAR_CDKEY),
                     player->data[CHAR_REGISTNUMBER], CHAR_getChar(player, CHAR_NAME),
                     "createNewGuildMonster");
    GUILD_notifyMembers(g, GUILD_NOTICE_MONSTER, -1, nullptr);
}

void pay(Chara* player, Chara* npc) {
    const int itemId = cost(npc, kFieldItem);
    if (itemId != 0) {
        char list[32];
        std::snprintf(list, sizeof list, "%d,1", itemId);
        NPC_EventDelItem(player, list, 0);
    }
    const int gold = cost(npc, kFieldGold);
    NPC_ShopPay(player, gold);
    char text[256];
    CHAR_sendSystemMessage(player, TRANSLATE_format(text, sizeof text, kMsgPaid, gold));
    CHAR_sendStatus(player, CHAR_STATUS_GOLD);
}

}  // namespace

int NPC_GldMonMasterInit(Chara* npc) {
    npc->data[CHAR_WHICHTYPE] = NPC_KIND_GLDMONMASTER;
    return 1;
}

void NPC_GldMonMasterTalked(Chara* npc, Chara* player, const char*, int, int) {
    if (!npc || NPC_ShopPlayerFd(player) < 0) return;
    player->data[CHAR_TALKTARGET] = npc->data[CHAR_INDEX];
    if (NPC_isFaceToFace(player, npc, 2) &&
        (NPC_getDistance(player, npc) > 2 || !NPC_isFacingTarget(player, npc, 2)))
        return;
    NPC_GuildSendWindow(player, npc, NPC_GUILD_WINDOW_MESSAGE, NPC_GUILD_BUTTON_YES | NPC_GUILD_BUTTON_NO,
                        kWindowAsk, NPC_GuildFieldText(npc, kFieldAsk), false);
}

void NPC_GldMonMasterWindowTalked(Chara* npc, Chara* player, int seqNo, int button, const char*) {
    if (!npc || NPC_ShopPlayerFd(player) < 0 || seqNo != kWindowAsk) return;
    if (!NPC_GuildTakeReply(player, npc, seqNo)) return;
    const int field = refusalField(player, npc, button);
    if (field >= 0) {
        answer(player, npc, field);
        return;
    }
    GuildRecord* g = CHAR_getGuild(player);
    const int k = freeEntry(g);
    if (k < 0) {
        answer(player, npc, kFieldFull);
        return;
    }
    if (!GUILD_getMonsterKind(kEggKind)) {
        CONSOLE_printf("%s:%d no guild monster kind %d: no egg for guild %d\n", __FILE__, __LINE__, kEggKind,
                       g->guildID);
        return;
    }
    // The room's box as it stands: whatever it still holds stays there when no room can be made.
    const GuildItemBox box = g->itemBox[k];
    makeEgg(g, k);
    const int prevId = refreshPreviousRoom(g, k);
    if (prevId < 0 || !GUILD_createMonsterRoom(g, k, prevId)) {
        // No room, no monster and nothing paid: the egg would live nowhere.
        CONSOLE_printf("%s:%d guild %d: no breeding room for slot %d\n", __FILE__, __LINE__, g->guildID, k);
        GUILD_clearMonsterSlot(g, k);
        g->itemBox[k] = box;
        return;
    }
    roomMade(player, g, k);
    pay(player, npc);
    answer(player, npc, kFieldMade);
}
