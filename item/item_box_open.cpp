// Opening a treasure box: a box lying on a floor is opened by being picked up, and turns out to be a
// mimic battle or the party's share of its contents; chests of type 27 open only with a fitting key
// used facing them, as do the "ItemboxEX" NPCs.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "char/enemy.h"
#include "core/console.h"
#include "core/random.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_box.h"
#include "item/item_handlers.h"
#include "item/item_services.h"
#include "item/item_use.h"
#include "lua/npc_lua.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_services.h"
#include "npc/npc_services.h"

namespace {

constexpr const char* kUnit = "item/item_box_open";
constexpr int kTypeChest = 27;  // opened only with a key
constexpr int kTypeKey = 28;
constexpr int kKindItemBoxEx = 73;
constexpr int kKeyIds = 16;  // ids a key's argument may list
constexpr int kMsgNeedsKey = 836;
constexpr int kMsgBoxOpened = 838;
constexpr int kMsgKeyFitsNot = 841;
constexpr int kMsgMimic = 842;
constexpr int kMsgNoBox = 843;
constexpr int kMimicRateCommon = 10;
constexpr int kMimicRateSilver = 50;
constexpr int kMimicBattle = 2;
constexpr int kMimicBattleSilver = 3;
// Work slots of the "ItemboxEX" NPC: the box id its key must list, the key id that opens it alone,
// and the mark of a box already open.
constexpr int kExBoxId = CHAR_NPC_WORK + 0;
constexpr int kExKeyId = CHAR_NPC_WORK + 1;
constexpr int kExOpen = CHAR_NPC_WORK + 4;

void sendText(Chara* c, int id) {
    CHAR_sendSystemMessage(c, TRANSLATE_getText(id));
}

bool liveItem(int item) {
    return item > 0 && item < ITEM_itemNum && ITEM_itemArray && ITEM_itemArray[item].used;
}

// The leading decimal number of a key's field, saturated to 32 bits; -1 for an empty field.
int keyField(const char* text) {
    if (!text[0]) return -1;
    const long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int>(v);
}

bool listed(const int (&keys)[kKeyIds + 1], int id) {
    for (int i = 1; i <= kKeyIds; ++i)
        if (keys[i] == id) return true;
    return false;
}

// The mimic battle of an "ItemBoxEncountEvent" list: triples of enemy id, level and level range.
void scriptMimic(Chara* opener, const std::vector<int32_t>& list) {
    LuaVsEnemy enemies[LUA_VSENEMY_NUM];
    for (LuaVsEnemy& e : enemies) e = {-1, 0, 0};
    for (size_t i = 0; i + 2 < list.size() && i / 3 < LUA_VSENEMY_NUM; i += 3)
        enemies[i / 3] = {ENEMY_getEnemyIndexById(list[i]), list[i + 1], list[i + 2]};
    NPC_Lua_CreateVsEnemy(Script_Lua, opener, opener, nullptr, enemies);
}

}  // namespace

void ITEMBOX_open(Chara* opener, int box) {
    if (!CHAR_CheckCharPointer(opener) || !liveItem(box)) return;
    const int itemId = ITEM_getInt(box, ITEMSET_ID);
    const int rank = ITEM_getInt(box, ITEMSET_VAR3);
    const int obj = ITEM_itemArray[box].part.worldObjIndex;
    const int mapSet = opener->data[CHAR_MAPID], floor = opener->data[CHAR_FLOOR];
    const int x = opener->data[CHAR_X], y = opener->data[CHAR_Y];
    Chara* party[CHAR_PARTYMAX] = {};
    int count = CHAR_getPartyArray(opener, party);
    const bool partyRead = count >= 1;
    if (!partyRead) {
        party[0] = opener;
        count = 1;
    }
    // Whoever gets the loot hears the box: the opener alone when its party could not be read.
    const auto tell = [&](int id) {
        if (partyRead)
            CHAR_sendSystemMessageToParty(opener, TRANSLATE_getText(id));
        else
            CHAR_sendSystemMessage(opener, TRANSLATE_getText(id));
    };
    int rate =
        itemId == ITEMBOX_ID_COMMON ? kMimicRateCommon : (itemId == ITEMBOX_ID_SILVER ? kMimicRateSilver : 0);
    int answer = rate;
    bool answered = false;
    if (ITEMBOX_callEvent(LuaEvent::ItemBoxEncountRateEvent,
                          {opener->data[CHAR_INDEX], mapSet, floor, x, y, box, rate, itemId}, &answer,
                          &answered, nullptr, nullptr) &&
        answered)
        rate = answer;
    const int r = UTIL_random(0, 99);
    if (r + 1 > rate || itemId == ITEMBOX_ID_GOLDEN) {
        tell(kMsgBoxOpened);
        Chara* receivers[CHAR_PARTYMAX];
        int n = 0;
        for (int i = 0; i < count; ++i) {
            Chara* m = party[i];
            if (!CHAR_CheckCharPointer(m)) continue;
            int leaveOut = 0;
            bool got = false;
            ITEMBOX_callEvent(LuaEvent::ItemBoxLootEvent,
                              {m->data[CHAR_INDEX], m->data[CHAR_MAPID], m->data[CHAR_FLOOR], m->data[CHAR_X],
                               m->data[CHAR_Y], itemId, rank, box},
                              &leaveOut, &got, nullptr, nullptr);
            if (got && leaveOut == 1) continue;
            receivers[n++] = m;
        }
        if (n > 0) ITEMBOX_giveBoxItems(receivers, n, itemId, rank);
    } else {
        tell(kMsgMimic);
        std::vector<int32_t> list;
        bool gotTable = false;
        ITEMBOX_callEvent(LuaEvent::ItemBoxEncountEvent,
                          {opener->data[CHAR_INDEX], mapSet, floor, x, y, itemId}, nullptr, nullptr, &list,
                          &gotTable);
        if (list.empty())
            BATTLE_CreateVsEnemy(party[0], itemId == ITEMBOX_ID_SILVER ? kMimicBattleSilver : kMimicBattle,
                                 nullptr);
        else
            scriptMimic(opener, list);
    }
    if (mapSet == MAPSET_DUNGEON) {
        const int group = MAP_getDungeonGroupOfFloor(MAPSET_DUNGEON, floor);
        if (group != -1) ITEMBOX_decBoxCount(MAPSET_DUNGEON, group);
    } else {
        ITEMBOX_decBoxCount(mapSet, floor);
    }
    // A script or the battle may already have taken the box (and its index may hold a new item, in a
    // bag): only a box of that id that nobody carries goes.
    if (!liveItem(box) || ITEM_getInt(box, ITEMSET_ID) != itemId || ITEM_getCharPointer(box)) return;
    const int objNow = ITEM_itemArray[box].part.worldObjIndex;
    ITEM_deleteItem(box, __FILE__, __LINE__);
    for (const int o : {obj, objNow})
        if (o >= 0 && o < ObjectTableNum && ObjectTable[o].type == OBJTYPE_ITEM &&
            ObjectTable[o].index == box) {
            CHAR_ObjectDelete(o);
            break;
        }
}

int ITEMBOX_prepickupfunc(Chara* chara, int item) {
    if (liveItem(item) && ITEM_getInt(item, ITEMSET_TYPE) == kTypeChest) return -1;
    if (CHAR_CheckCharPointer(chara)) ITEMBOX_open(chara, item);
    return -1;
}

void ITEMBOX_pickupfunc(Chara* chara, int item) {
    if (!CHAR_CheckCharPointer(chara)) return;
    for (int slot = 0; slot < CHAR_itemSlotNum(); ++slot)
        if (CHAR_getItemIndex(__FILE__, __LINE__, chara, slot) == item) {
            CHAR_unsetItem(__FILE__, __LINE__, chara, slot);
            CHAR_sendItemDataOne(chara, slot);
            break;
        }
    ITEMBOX_open(chara, item);
}

void ITEMBOX_usefunc(Chara* chara, Chara*, int slot, int) {
    if (!CHAR_CheckCharPointer(chara)) return;
    if (slot >= 0 && slot < CHAR_usableItemSlots(chara)) {
        sendText(chara, kMsgNeedsKey);
        return;
    }
    if (slot != -1) CONSOLE_printf("%s:%d bad item slot %d\n", kUnit, __LINE__, slot);
}

void ITEMBOX_useKey(Chara* chara, Chara*, int slot, int) {
    if (!CHAR_CheckCharPointer(chara) || slot < 0 || slot >= CHAR_usableItemSlots(chara)) return;
    const int key = CHAR_getItemIndex(__FILE__, __LINE__, chara, slot);
    if (!liveItem(key) || ITEM_getInt(key, ITEMSET_TYPE) != kTypeKey) return;
    int keys[kKeyIds + 1];
    keys[0] = ITEM_getInt(key, ITEMSET_ID);
    const char* argument = ITEM_getArgument(key);
    for (int i = 1; i <= kKeyIds; ++i) {
        char field[64];
        keys[i] = argument && UTIL_GETFIELD(argument, ",", i, field, sizeof field) ? keyField(field) : -1;
    }
    const int dir = chara->data[CHAR_DIR] & 7;
    const int mapSet = chara->data[CHAR_MAPID], floor = chara->data[CHAR_FLOOR];
    const int x = chara->data[CHAR_X] + CHAR_directionTable[dir].dx;
    const int y = chara->data[CHAR_Y] + CHAR_directionTable[dir].dy;
    std::vector<int> objs;
    const FloorRecord* f = MAP_getFloor(__LINE__, mapSet, floor);
    if (f && f->link && x >= 0 && y >= 0 && x < f->xsize && y < f->ysize)
        for (const ObjectRecord* o = f->link[x + y * f->xsize]; o; o = o->next)
            if (o->type != OBJTYPE_NOUSE) objs.push_back(static_cast<int>(o - ObjectTable));
    if (objs.empty()) {
        sendText(chara, kMsgNoBox);
        return;
    }
    int fitting = -1;
    bool anyBox = false;
    for (const int o : objs) {
        const ObjectRecord& rec = ObjectTable[o];
        if (rec.type == OBJTYPE_ITEM) {
            const int item = rec.index;
            if (item < 0 || item >= ITEM_itemNum) {
                CONSOLE_printf("%s:%d bad item index %d on a cell\n", kUnit, __LINE__, item);
                return;
            }
            if (!liveItem(item) || ITEM_getInt(item, ITEMSET_TYPE) != kTypeChest) continue;
            anyBox = true;
            if (listed(keys, ITEM_getInt(item, ITEMSET_ID))) fitting = item;
        } else if (rec.type == OBJTYPE_CHARA) {
            Chara* npc = CHAR_getCharPointer(rec.index);
            if (!npc || npc->data[CHAR_WHICHTYPE] != kKindItemBoxEx || npc->data[kExOpen] != 0) continue;
            if (listed(keys, npc->data[kExBoxId]) || npc->data[kExKeyId] == keys[0]) {
                ITEM_consumeItem(chara, slot, key);
                // The consume event's script may have ended the NPC or the user meanwhile.
                if (CHAR_CheckCharPointer(chara) && CHAR_CheckCharPointer(npc) &&
                    npc->data[CHAR_WHICHTYPE] == kKindItemBoxEx)
                    NPC_ItemBoxEXOpen(npc, chara);
            } else {
                sendText(chara, kMsgKeyFitsNot);
            }
            return;
        }
    }
    if (fitting >= 0) {
        const int chestId = ITEM_getInt(fitting, ITEMSET_ID);
        ITEM_consumeItem(chara, slot, key);
        // Only the chest that still lies there opens: the consume event's script may have taken it.
        if (CHAR_CheckCharPointer(chara) && liveItem(fitting) &&
            ITEM_getInt(fitting, ITEMSET_ID) == chestId && !ITEM_getCharPointer(fitting))
            ITEMBOX_open(chara, fitting);
    } else {
        sendText(chara, anyBox ? kMsgKeyFitsNot : kMsgNoBox);
    }
}
