// Items lying on floors: removal at first sight, expiry after their time, and the dice that show a
// face while they lie.

#include <algorithm>
#include <cstdint>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "core/console.h"
#include "core/log.h"
#include "core/random.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_handlers.h"
#include "item/item_services.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_services.h"

namespace {

constexpr int kMsgVanished = 1350;         // "%s消失了。"
constexpr int kMsgStillCarried = 2092;     // "err: 存在已超过限期的道具(%s)(%s) \n"
constexpr int kMsgFirstFace = 966;         // "1" .. "6" for the faces 0-5
constexpr int kDungeonLifetimeSec = 1199;  // a dungeon item expires once older than this
constexpr int kTreasureBoxType = 27;
constexpr int kDiceFirstImage = 26517;
constexpr int kDiceFaces = 6;

// The item index of an item object; -1 when the object is no item object of the table.
int itemOfObject(int objIndex) {
    if (objIndex < 0 || objIndex >= ObjectTableNum) return -1;
    const ObjectRecord& o = ObjectTable[objIndex];
    return o.type == OBJTYPE_ITEM ? o.index : -1;
}

// The player entry in use and active that still holds the item index in one of its slots.
Chara* playerHolding(int itemIndex) {
    const int players = std::min<int>(SetupConfig.fdnum, CHAR_playerNum);
    const int slots = CHAR_itemSlotNum();
    for (int i = 0; i < players; ++i) {
        Chara* c = &CHAR_charaArray[i];
        if (!c->data[CHAR_USE] || c->data[CHAR_ACTIVE] != 1) continue;
        for (int s = 0; s < slots; ++s)
            if (c->data[CHAR_ITEMINDEX + s] == itemIndex) return c;
    }
    return nullptr;
}

}  // namespace

void ITEM_DeleteByWatched(int objIndex, int actorObjIndex, int, int, int, int, int*, int, const char*) {
    const int item = itemOfObject(objIndex);
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, item)) return;
    if (actorObjIndex >= 0 && actorObjIndex < ObjectTableNum &&
        ObjectTable[actorObjIndex].type == OBJTYPE_CHARA) {
        Chara* actor = CHAR_getCharPointer(ObjectTable[actorObjIndex].index);
        if (actor && actor->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER) {
            char text[256];
            TRANSLATE_format(text, sizeof text, kMsgVanished, ITEM_getNamePtrByJudge(item));
            CHAR_sendSystemMessage(actor, text);
        }
    }
    ITEM_deleteItem(item, __FILE__, __LINE__);
    CHAR_ObjectDelete(objIndex);
}

void ITEM_DeleteTimeWatched(int objIndex, int, int, int, int, int, int*, int, const char*) {
    const int item = itemOfObject(objIndex);
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, item)) return;
    const ObjectRecord& o = ObjectTable[objIndex];
    if (o.mapid == MAPSET_HOUSE) return;
    // A clock set back after the item was put down makes no age below zero.
    const int64_t age = std::max<int64_t>(0, static_cast<int64_t>(NowTime.sec) - o.deltime);
    if (o.mapid == MAPSET_DUNGEON ? age <= kDungeonLifetimeSec : age < SetupConfig.Itemdeletetime) return;
    // A player that still holds this very index keeps the item: only the stale object goes.
    if (Chara* holder = playerHolding(item)) {
        CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgStillCarried, CHAR_getUseName(holder),
                                              ITEM_getNamePtrByJudge(item)));
        CHAR_ObjectDelete(objIndex);
        return;
    }
    const int mapSet = o.mapid, floor = o.floor, x = o.x, y = o.y;
    if (ITEM_getInt(item, ITEMSET_TYPE) == kTreasureBoxType) {
        const int group = MAP_getDungeonGroupOfFloor(mapSet, floor);
        if (mapSet != -1 && group != -1) ITEMBOX_decBoxCount(mapSet, group);
    }
    LOG_item("*****", "System", ITEM_getInt(item, ITEMSET_ID), "TimeDelete", mapSet, floor, x, y);
    ITEM_deleteItem(item, __FILE__, __LINE__);
    CHAR_ObjectDelete(objIndex);
}

void ITEM_dropDice(Chara*, int item) {
    const int face = UTIL_random(0, kDiceFaces - 1);
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, item)) return;
    ITEM_setInt(item, ITEMSET_VAR1, ITEM_getInt(item, ITEMSET_BASEIMAGENUMBER));
    ITEM_setInt(item, ITEMSET_BASEIMAGENUMBER, kDiceFirstImage + face);
    ITEM_setChar(item, ITEMSET_TRUENAME, TRANSLATE_getText(kMsgFirstFace + face));
}

void ITEM_pickupDice(Chara*, int item) {
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, item)) return;
    ITEM_setInt(item, ITEMSET_BASEIMAGENUMBER, ITEM_getInt(item, ITEMSET_VAR1));
    ITEM_setChar(item, ITEMSET_TRUENAME, ITEM_getFirstName(item));
}
