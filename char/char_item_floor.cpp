// Pick-up, drop and use: items and gold between characters and the floor, the shovel, and the
// start of an item's use.

#include "char/char_item_floor.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "char/char_warp.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/server.h"
#include "core/strhash.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_box.h"
#include "item/item_custom.h"
#include "item/item_handlers.h"
#include "item/item_place.h"
#include "item/item_use.h"
#include "lua/lua_item_events.h"
#include "lua/npc_lua.h"
#include "map/house.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "net/connect.h"
#include "net/kwel_send.h"

namespace {

constexpr const char* kSrc = "char/char_item_floor";

// Messages.
constexpr int kMsgPickedUp = 506;         // "捡到了%s。"
constexpr int kMsgWalletFull = 507;       // "钱包已满,无法捡拾更多的金币。"
constexpr int kMsgGoldPickedUp = 508;     // "捡到%d金币。"
constexpr int kMsgBagFull = 509;          // "道具栏已满。"
constexpr int kMsgNothingHappens = 523;   // "什么事也没发生。"
constexpr int kMsgUnjudgedUse = 524;      // "无法使用未经鉴定之道具。"
constexpr int kMsgNoPlaceItem = 527;      // "无法放置道具。"
constexpr int kMsgNoPlaceGold = 528;      // "无法放置金钱。"
constexpr int kMsgRoomFull = 529;         // "这里已经不能再放物品了。"
constexpr int kMsgNoGoldInRoom = 531;     // "房间里不能放钱。"
constexpr int kMsgCannotBury = 540;       // "无法埋藏道具。"
constexpr int kMsgDugUp = 1272;           // "挖出了%s (%s:%d:%d)"
constexpr int kMsgBagFullDigging = 1273;  // "因为身上物品栏已满而无法挖掘道具。"
constexpr int kMsgBuried = 1274;
constexpr int kMsgNoWalkablePlace = 1978;  // "%s:%d err: 该坐标无法行走，不能放置道具。\n"

// Actions the players around see, with their data: pick-up (0, object) or (1, gold), drop the same.
constexpr int kActPickUp = 52;
constexpr int kActDrop = 53;
constexpr int kWhatItem = 0;
constexpr int kWhatGold = 1;

// "TFCu" values: the sound of the action on the client.
constexpr int kSoundPickItem = 2;
constexpr int kSoundDropItem = 3;
constexpr int kSoundPickGold = 4;
constexpr int kSoundDropGoldSmall = 5;   // below 1000 gold
constexpr int kSoundDropGoldMiddle = 6;  // 1000 to 99999
constexpr int kSoundDropGoldLarge = 7;   // above 99999

// Status masks.
constexpr int kStatusGold = static_cast<int>(0x88000000u);
constexpr int kStatusCarried = 0x7ff1c1e;
constexpr int kStatusAll = -1;

// The shovel's window: type 29 without buttons, number 370.
constexpr int kShovelWindowType = 29;
constexpr int kShovelWindowButtons = 0;
constexpr int kShovelWindow = 370;

constexpr int kBossBoxKind = 41;  // the NPC kind of boss boxes
// Work slots of a boss box: its rank, the effect its receivers see and the point they are sent to.
constexpr int kBossBoxRank = CHAR_NPC_WORK + 0;
constexpr int kBossBoxEffect = CHAR_NPC_WORK + 1;
constexpr int kBossBoxWarp = CHAR_NPC_WORK + 2;

// The item-put callback of a character (slot CHAR_ITEMPUTFUNC_PTR): 1 keeps the item from its cell.
using CharItemPutFunc = int (*)(Chara* chara, int itemIndex);

int fdOf(Chara* c) {
    return CONNECT_getFdFromChar(c);
}

bool isPlayer(const Chara* c) {
    return c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}

bool isPet(const Chara* c) {
    return c->data[CHAR_WHICHTYPE] == CHAR_TYPEPET;
}

// The item index a slot holds (-1 empty), without the accessor's checks: the slot is in range.
int slotItem(const Chara* c, int slot) {
    return c->data[CHAR_ITEMINDEX + slot];
}

bool buried(int itemIndex) {
    return (ITEM_getInt(itemIndex, ITEMSET_OTHERFLG) & ITEM_OTHERFLG_SHOVEL_BIT) != 0;
}

bool judged(int itemIndex) {
    return ITEM_getInt(itemIndex, ITEMSET_LEAKLEVEL) != 0;
}

void sendMessage(Chara* c, int id, ...) {
    char text[512];
    va_list ap;
    va_start(ap, id);
    TRANSLATE_vformat(text, sizeof text, id, ap);
    va_end(ap);
    CHAR_sendSystemMessage(c, text);
}

void sendSound(Chara* c, int value) {
    const int fd = fdOf(c);
    if (fd >= 0) kwelproto_TFCu_send(fd, value);
}

void logItem(Chara* c, int itemId, const char* action, int mapSet, int floor, int x, int y) {
    LOG_item(CHAR_getChar(c, CHAR_CDKEY), CHAR_getChar(c, CHAR_NAME), itemId, action, mapSet, floor, x, y);
}

void showAction(Chara* c, int action, int what, int value) {
    const int data[2] = {what, value};
    CHAR_sendObjectData(c->data[CHAR_OBJINDEX], action, data, 2, 0);
}

// The titles may follow from what the character now carries.
void recheckTitles(Chara* c) {
    if (TITLE_checkTitles(c, 1)) CHAR_sendTitles(c);
}

// The parameters of a player that carries an item working while merely carried, with its status.
void carriedEffect(Chara* c, int itemIndex) {
    if (!judged(itemIndex) || ITEM_getInt(itemIndex, ITEMSET_ABLEEFFECTBETWEENHAVE) == 0) return;
    CHAR_updateParameters(c);
    if (!isPlayer(c)) return;
    CHAR_sendStatus(c, kStatusCarried);
    CHAR_sendStatus2(c, kStatusAll);
    CHAR_sendPartyMembers(c);
}

// The object indexes of a cell's list in order, taken before anything is changed: scripts called
// on the way may add or remove objects.
std::vector<int> objectsAt(int mapSet, int floor, int x, int y) {
    std::vector<int> out;
    const FloorRecord* f = MAP_getFloor(__LINE__, mapSet, floor);
    if (!f || !f->link || x < 0 || y < 0 || x >= f->xsize || y >= f->ysize) return out;
    for (const ObjectRecord* o = f->link[x + y * f->xsize]; o; o = o->next)
        if (o->type != OBJTYPE_NOUSE) out.push_back(static_cast<int>(o - ObjectTable));
    return out;
}

// The object still lies on this cell with this type (a script may have moved or ended it).
bool stillThere(int obj, int type, int mapSet, int floor, int x, int y) {
    if (obj < 0 || obj >= ObjectTableNum) return false;
    const ObjectRecord& o = ObjectTable[obj];
    return o.type == type && o.mapid == mapSet && o.floor == floor && o.x == x && o.y == y;
}

int scriptIndex(const Chara* c) {
    return c->data[CHAR_INDEX];
}

// The pre-pick-up checks of an item: the script event, the script function of its pre-pick-up name
// and its pre-pick-up handler. 0 lets the pick-up go on, 1 gives this cell up, -1 stops it all.
int prePickUp(Chara* c, int item) {
    const int zero = 0;
    if (NPC_Lua_CallEvent2(Script_Lua, LuaEvent::PreItemPickUpEvent, &zero, scriptIndex(c), item) < 0)
        return 1;
    char function[HASH_ITEM_LUA_NAME_SIZE];
    if (ITEM_getItemStringFunction(item, ITEMSET_PREPICKUPFUNC, function) &&
        NPC_Lua_NL_ItemStringPrePickUpCallBack(function, c, item) < 0)
        return 1;
    auto* pre = reinterpret_cast<ItemPrePickupHandler*>(ITEM_getFunctionPointer(item, ITEMSET_PREPICKUPFUNC));
    if (pre && pre(c, item) == -1) return -1;
    return 0;
}

// What follows an item's arrival in the bag: the pick-up event (its answer is not used), the script
// function of its pick-up name and its pick-up handler.
void afterPickUp(Chara* c, int item) {
    NPC_Lua_NL_ItemPickUpCallBack(c, item);
    char function[HASH_ITEM_LUA_NAME_SIZE];
    if (ITEM_isLive(item) && ITEM_getItemStringFunction(item, ITEMSET_PICKUPFUNC, function))
        NPC_Lua_NL_ItemStringPickUpCallBack(function, c, item);
    if (!ITEM_isLive(item)) return;
    auto* pick = reinterpret_cast<ItemCharaItemHandler*>(ITEM_getFunctionPointer(item, ITEMSET_PICKUPFUNC));
    if (pick) pick(c, item);
}

// Puts a floor item into the bag. The slot, or -1 when the item stayed where it was; *full is set
// when the bag had no room.
int takeIntoBag(Chara* c, int item, bool* full) {
    *full = false;
    const int slot = CHAR_addItemToItemBox(__FILE__, __LINE__, c, item);
    if (slot < 0) return -1;
    if (slot >= CHAR_itemSlotNum() || slotItem(c, slot) != item) {
        *full = true;
        return -1;
    }
    return slot;
}

enum class CellResult { NextObject, GiveUpCell, Done, StopAll };

// The object is the item's place: nobody holds the item and the item names this very object. An
// object left behind by an item that went elsewhere must never hand the same index out again.
bool objectHoldsItem(int obj, int item) {
    const ItemPart& part = ITEM_itemArray[item].part;
    return part.owner == nullptr && part.worldObjIndex == obj;
}

// A stale object goes from the floor; the item it names stays where it is.
void dropStaleObject(int obj) {
    CONSOLE_printf("%s:%d err\n", kSrc, __LINE__);
    CHAR_ObjectDelete(obj);
}

CellResult pickUpItem(Chara* c, int obj, int mapSet, int floor, int x, int y) {
    const int item = ObjectTable[obj].index;
    if (!ITEM_isLive(item)) {
        if (item != -1) ITEM_CHECKINDEX(__FILE__, __LINE__, item);
        return CellResult::NextObject;
    }
    if (!objectHoldsItem(obj, item)) {
        dropStaleObject(obj);
        return CellResult::NextObject;
    }
    if (buried(item)) return CellResult::NextObject;
    const int pre = prePickUp(c, item);
    if (pre < 0) return CellResult::StopAll;
    if (pre > 0) return CellResult::GiveUpCell;
    // A script may have taken the item meanwhile; the object then no longer stands for it.
    if (!stillThere(obj, OBJTYPE_ITEM, mapSet, floor, x, y) || ObjectTable[obj].index != item ||
        !ITEM_isLive(item))
        return CellResult::NextObject;
    if (!objectHoldsItem(obj, item)) {
        dropStaleObject(obj);
        return CellResult::NextObject;
    }
    bool full = false;
    const int slot = takeIntoBag(c, item, &full);
    if (full) {
        sendMessage(c, kMsgBagFull);
        return CellResult::GiveUpCell;
    }
    if (slot < 0) return CellResult::NextObject;
    const int itemId = ITEM_getInt(item, ITEMSET_ID);
    afterPickUp(c, item);
    CHAR_sendItemDataOne(c, slot);
    showAction(c, kActPickUp, kWhatItem, obj);
    if (ITEM_isLive(item)) carriedEffect(c, item);
    sendSound(c, kSoundPickItem);
    if (stillThere(obj, OBJTYPE_ITEM, mapSet, floor, x, y) && ObjectTable[obj].index == item)
        CHAR_ObjectDelete(obj);
    if (ITEM_isLive(item)) sendMessage(c, kMsgPickedUp, ITEM_getDisplayName(item));
    logItem(c, itemId, "PickUp", mapSet, floor, x, y);
    recheckTitles(c);
    return CellResult::Done;
}

CellResult pickUpGold(Chara* c, int obj, int mapSet, int floor, int x, int y) {
    const int amount = ObjectTable[obj].index;
    if (amount < 0) return CellResult::GiveUpCell;
    // What the wallet takes is what the ceiling leaves room for; a wallet already above the ceiling
    // takes nothing (and gives nothing to the pile).
    const int64_t gold = c->data[CHAR_GOLD];
    int64_t room = GAMERULES_goldCeiling() - gold;
    if (room < 0) room = 0;
    const int64_t taken = amount < room ? amount : room;
    c->data[CHAR_GOLD] = static_cast<int32_t>(gold + taken);
    const int left = static_cast<int>(amount - taken);
    ObjectTable[obj].index = left;
    showAction(c, kActPickUp, kWhatGold, amount);
    CHAR_sendStatus(c, kStatusGold);
    if (left > 0)
        CHAR_sendObjectToAround(obj);
    else
        CHAR_ObjectDelete(obj);
    if (taken > 0) {
        sendMessage(c, kMsgGoldPickedUp, static_cast<int>(taken));
        sendSound(c, kSoundPickGold);
        LOG_gold(CHAR_getChar(c, CHAR_CDKEY), CHAR_getChar(c, CHAR_NAME), static_cast<int>(taken), "PickUp",
                 mapSet, floor, x, y);
    } else {
        sendMessage(c, kMsgWalletFull);
    }
    return CellResult::Done;
}

// Pets lying on the ground and the picker's own walking pet (the first pass over a cell). The number
// of lying pets that could not be adopted is added to *failures; StopAll when a pet-slot lookup failed.
CellResult pickUpPetsOfCell(Chara*, const std::vector<int>&, int* failures) {
    (void)failures;
    return CellResult::NextObject;  // PENDING(skill): pets on the ground, their adoption and the take-back
}

// The boss box gives the picker's party the contents of a common box of its rank and sends them on;
// the box itself stays for the next party.
void openBossBox(Chara* c, Chara* box) {
    Chara* party[CHAR_PARTYMAX] = {};
    const int count = CHAR_getPartyArray(c, party);
    Chara* receivers[CHAR_PARTYMAX];
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (CHAR_CheckCharPointer(party[i])) receivers[n++] = party[i];
    if (n == 0) receivers[n++] = c;
    ITEMBOX_giveBoxItems(receivers, n, ITEMBOX_ID_COMMON, box->data[kBossBoxRank]);
    const int effect = box->data[kBossBoxEffect];
    for (int i = 0; i < n; ++i) {
        if (effect > 0) kwelproto_wiB_send(receivers[i], effect);
        CHAR_WARP(receivers[i], box->data[kBossBoxWarp], box->data[kBossBoxWarp + 1],
                  box->data[kBossBoxWarp + 2], box->data[kBossBoxWarp + 3]);
    }
    CHAR_sendPartyMembers(c);
}

// One cell: the pets first, then every object in list order.
CellResult pickUpAt(Chara* c, int mapSet, int floor, int x, int y) {
    const std::vector<int> objs = objectsAt(mapSet, floor, x, y);
    if (objs.empty()) return CellResult::NextObject;
    int petFailures = 0;
    const CellResult pets = pickUpPetsOfCell(c, objs, &petFailures);
    if (pets == CellResult::Done || pets == CellResult::StopAll) return pets;
    if (pets != CellResult::GiveUpCell) {
        for (const int obj : objs) {
            if (!stillThere(obj, ObjectTable[obj].type, mapSet, floor, x, y)) continue;
            CellResult r = CellResult::NextObject;
            switch (ObjectTable[obj].type) {
                case OBJTYPE_CHARA: {
                    Chara* other = CHAR_getCharPointer(ObjectTable[obj].index);
                    if (!other) break;
                    if (isPet(other)) {
                        // PENDING(skill): a pet lying on the ground is adopted (messages 510, 511, 512, 535).
                    } else if (other->data[CHAR_WHICHTYPE] == kBossBoxKind) {
                        openBossBox(c, other);
                    }
                    break;
                }
                case OBJTYPE_ITEM:
                    r = pickUpItem(c, obj, mapSet, floor, x, y);
                    break;
                case OBJTYPE_GOLD:
                    r = pickUpGold(c, obj, mapSet, floor, x, y);
                    break;
                default:
                    break;
            }
            if (r == CellResult::Done || r == CellResult::StopAll) return r;
            if (r == CellResult::GiveUpCell) break;
        }
    }
    if (petFailures > 0)
        CONSOLE_printf("%s:%d Pet PickUp Error!!(%s,%s)\n", kSrc, __LINE__, CHAR_getChar(c, CHAR_CDKEY),
                       CHAR_getChar(c, CHAR_NAME));
    return CellResult::NextObject;
}

// The cell of direction d from the character.
void cellOf(const Chara* c, int d, int* x, int* y) {
    d &= 7;
    *x = c->data[CHAR_X] + CHAR_directionTable[d].dx;
    *y = c->data[CHAR_Y] + CHAR_directionTable[d].dy;
}

// A character standing on the cell refuses the item through its item-put callback.
bool refusedByCharacterOnCell(int mapSet, int floor, int x, int y, int item) {
    for (const int obj : objectsAt(mapSet, floor, x, y)) {
        if (ObjectTable[obj].type != OBJTYPE_CHARA) continue;
        Chara* other = CHAR_getCharPointer(ObjectTable[obj].index);
        if (!other) continue;
        auto put = CHAR_getCallback<CharItemPutFunc>(other, CHAR_ITEMPUTFUNC_PTR);
        if (put && put(other, item) == 1) return true;
    }
    return false;
}

// A cell an item may be put on: walkable, with no item lying openly and no gold.
bool freeForItem(int mapSet, int floor, int x, int y) {
    if (!MAP_walkAble(mapSet, floor, x, y)) return false;
    for (const int obj : objectsAt(mapSet, floor, x, y)) {
        const ObjectRecord& o = ObjectTable[obj];
        if (o.type == OBJTYPE_GOLD) return false;
        if (o.type == OBJTYPE_ITEM && ITEM_isLive(o.index) && !buried(o.index)) return false;
    }
    return true;
}

// The house-room rule of a floor of map set 3: false (after message 529) when the room takes no
// more items.
bool roomTakesItem(Chara* c) {
    if (c->data[CHAR_MAPID] != MAPSET_HOUSE) return true;
    if (!HOUSE_roomTakesItem(c->data[CHAR_MAPID], c->data[CHAR_FLOOR])) {
        sendMessage(c, kMsgRoomFull);
        return false;
    }
    return true;
}

// The first "|"-separated field of the floor's name.
void floorNameOf(const Chara* c, char* out, int size) {
    char name[128] = "";
    MAP_getFloorName(c->data[CHAR_MAPID], c->data[CHAR_FLOOR], name);
    char* bar = std::strchr(name, '|');
    if (bar) *bar = '\0';
    std::snprintf(out, static_cast<size_t>(size), "%s", name);
}

// The slots a character uses (min of the slot limit and its own item count).
bool usableSlot(const Chara* c, int slot) {
    return slot >= 0 && slot < CHAR_usableItemSlots(c);
}

// The bag slot (from the first bag slot up to the used ones) a decimal text names; -1 for any
// other text.
int bagSlotOfText(const Chara* c, const char* text) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE) return -1;
    if (value < CHAR_ITEMSLOT_BAG || value >= CHAR_usableItemSlots(c)) return -1;
    return static_cast<int>(value);
}

// The equipment slot an item goes to when it is used: its place, a hand item to the free hand, an
// accessory as the accessory rules say; -1 for an item that is not worn.
int wearSlotOf(Chara* c, int item) {
    const int type = ITEM_getInt(item, ITEMSET_TYPE);
    const int place = ITEM_getEquipPlace(item);
    const bool builtIn = (type >= 0 && type <= 22) || type == 55;
    const bool custom = ITEM_isCustomItemType(type) && place >= 0 && place < CHAR_EQUIPPLACENUM;
    if (!builtIn && !custom) return -1;
    if (place == ITEM_PLACE_HAND)
        return ITEM_isLive(slotItem(c, CHAR_ITEMSLOT_LEFTHAND)) ? CHAR_ITEMSLOT_RIGHTHAND
                                                                : CHAR_ITEMSLOT_LEFTHAND;
    if (place == ITEM_PLACE_ACCESSORY) {
        const int a1 = slotItem(c, CHAR_ITEMSLOT_ACCESSORY1);
        const int a2 = slotItem(c, CHAR_ITEMSLOT_ACCESSORY2);
        const bool has1 = ITEM_isLive(a1), has2 = ITEM_isLive(a2);
        if (!has1 && !has2) return CHAR_ITEMSLOT_ACCESSORY1;
        if (has1 && !has2)
            return ITEM_getInt(a1, ITEMSET_TYPE) == type ? CHAR_ITEMSLOT_ACCESSORY1
                                                         : CHAR_ITEMSLOT_ACCESSORY2;
        if (!has1) return CHAR_ITEMSLOT_ACCESSORY1;
        const bool same1 = ITEM_getInt(a1, ITEMSET_TYPE) == type,
                   same2 = ITEM_getInt(a2, ITEMSET_TYPE) == type;
        return same2 && !same1 ? CHAR_ITEMSLOT_ACCESSORY2 : CHAR_ITEMSLOT_ACCESSORY1;
    }
    return place;
}

}  // namespace

// ---- pick-up -----------------------------------------------------------------------------------------

int CHAR_pickUp(Chara* chara, int dir) {
    if (!CHAR_CheckCharPointer(chara)) return 0;
    if (dir >= 0 && dir != chara->data[CHAR_DIR]) {
        chara->data[CHAR_DIR] = dir & 7;
        CHAR_sendCharaToAround(chara->data[CHAR_OBJINDEX], CHAR_ACTTURN, 0);
    }
    const int mapSet = chara->data[CHAR_MAPID], floor = chara->data[CHAR_FLOOR];
    int xs[2], ys[2], n = 0;
    if (dir >= 0) {
        cellOf(chara, dir, &xs[n], &ys[n]);
        ++n;
    }
    xs[n] = chara->data[CHAR_X];
    ys[n] = chara->data[CHAR_Y];
    ++n;
    for (int i = 0; i < n; ++i) {
        const CellResult r = pickUpAt(chara, mapSet, floor, xs[i], ys[i]);
        if (r == CellResult::StopAll) return -1;
        if (r == CellResult::Done) return 1;
    }
    return 0;
}

// ---- drops -------------------------------------------------------------------------------------------

void CHAR_dropGold(Chara* chara, int amount) {
    if (!CHAR_CheckCharPointer(chara)) return;
    if (chara->data[CHAR_MAPID] == MAPSET_HOUSE) {
        sendMessage(chara, kMsgNoGoldInRoom);
        return;
    }
    const int mapSet = chara->data[CHAR_MAPID], floor = chara->data[CHAR_FLOOR];
    const int d = chara->data[CHAR_DIR];
    const int64_t ceiling = GAMERULES_goldCeiling();
    int obj = -1, x = 0, y = 0;
    // The cell in front, the own cell, then the other directions clockwise.
    for (int i = 0; i < 9 && obj < 0; ++i) {
        if (i == 1) {
            x = chara->data[CHAR_X];
            y = chara->data[CHAR_Y];
        } else {
            cellOf(chara, d + (i == 0 ? 0 : i - 1), &x, &y);
        }
        if (amount < 1) {
            CONSOLE_printf("%s:%d err\n", kSrc, __LINE__);
            continue;
        }
        if (amount > chara->data[CHAR_GOLD]) {
            CONSOLE_printf("%s:%d err\n", kSrc, __LINE__);
            return;
        }
        if (amount > ceiling || !MAP_walkAble(mapSet, floor, x, y)) continue;
        bool usable = true;
        for (const int o : objectsAt(mapSet, floor, x, y)) {
            const ObjectRecord& rec = ObjectTable[o];
            if (rec.type == OBJTYPE_ITEM && ITEM_isLive(rec.index) && !buried(rec.index)) {
                usable = false;
                break;
            }
            if (rec.type == OBJTYPE_GOLD) {
                if (static_cast<int64_t>(rec.index) + amount <= ceiling) {
                    ObjectTable[o].index = rec.index + amount;
                    obj = o;
                } else {
                    usable = false;
                }
                break;
            }
        }
        if (obj >= 0 || !usable) continue;
        const ObjectRecord templ = OBJECT_makeAt(OBJTYPE_GOLD, amount, mapSet, floor, x, y);
        obj = OBJECT_addObject(&templ);
        if (obj < 0) {
            CONSOLE_printf("%s:%d err\n", kSrc, __LINE__);
            return;
        }
    }
    if (obj < 0) {
        sendMessage(chara, kMsgNoPlaceGold);
        return;
    }
    ObjectTable[obj].deltime = NowTime.sec;
    chara->data[CHAR_GOLD] -= amount;
    LOG_gold(CHAR_getChar(chara, CHAR_CDKEY), CHAR_getChar(chara, CHAR_NAME), amount, "Drop", mapSet, floor,
             x, y);
    CHAR_sendObjectToAround(obj);
    showAction(chara, kActDrop, kWhatGold, amount);
    if (isPlayer(chara)) {
        CHAR_sendStatus(chara, kStatusGold);
        sendSound(chara, amount < 1000    ? kSoundDropGoldSmall
                         : amount > 99999 ? kSoundDropGoldLarge
                                          : kSoundDropGoldMiddle);
    }
    recheckTitles(chara);
}

int CHAR_dropItem(Chara* chara, int slot) {
    if (!CHAR_CheckCharPointer(chara) || !usableSlot(chara, slot)) return 0;
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, chara, slot);
    if (!ITEM_isLive(item)) return 0;
    if (!isPet(chara) && slot == CHAR_ITEMSLOT_CRYSTAL &&
        (chara->data[CHAR_REBIRTHFLAG] != 0 || chara->data[CHAR_REBIRTHVIEW] != 0))
        return 0;
    const int zero = 0;
    if (NPC_Lua_CallEvent2(Script_Lua, LuaEvent::PreItemDropEvent, &zero, scriptIndex(chara), item) < 0)
        return 0;
    if (!ITEM_isLive(item) || slotItem(chara, slot) != item) return 0;
    const bool equipment = slot < CHAR_EQUIPPLACENUM;
    if (equipment) ITEM_runDetachHandlers(chara, item);
    // What the ending needs of the item, read before the drop may end it.
    const int itemId = ITEM_getInt(item, ITEMSET_ID);
    const int weight = ITEM_getInt(item, ITEMSET_WEIGHT);
    const bool carriedWorks = judged(item) && ITEM_getInt(item, ITEMSET_ABLEEFFECTBETWEENHAVE) != 0;
    const int mapSet = chara->data[CHAR_MAPID], floor = chara->data[CHAR_FLOOR];
    int obj = -1;
    if (!ITEM_dispatchDrop(item, chara, slot)) {
        if (!ITEM_isLive(item) || slotItem(chara, slot) != item) return 0;
        if (!roomTakesItem(chara)) return 0;
        const int d = chara->data[CHAR_DIR];
        // The cell in front, the other directions clockwise, the own cell last.
        for (int i = 0; i < 9 && obj < 0; ++i) {
            int x, y;
            if (i == 8) {
                x = chara->data[CHAR_X];
                y = chara->data[CHAR_Y];
            } else {
                cellOf(chara, d + i, &x, &y);
            }
            if (!freeForItem(mapSet, floor, x, y)) continue;
            if (refusedByCharacterOnCell(mapSet, floor, x, y, item)) return 0;
            obj = ITEM_putItemOnMap(item, mapSet, floor, x, y, 0);
            if (obj < 0) {
                CONSOLE_printf("%s:%d err\n", kSrc, __LINE__);
                return 0;
            }
            CHAR_unsetItem(__FILE__, __LINE__, chara, slot);
            logItem(chara, itemId, "Drop", mapSet, floor, x, y);
            ObjectTable[obj].deltime = NowTime.sec;
        }
        if (obj < 0) {
            if (isPlayer(chara)) {
                sendMessage(chara, kMsgNoPlaceItem);
                return 0;
            }
            if (isPet(chara)) return 0;
            const int x = chara->data[CHAR_X], y = chara->data[CHAR_Y];
            if (!MAP_walkAble(mapSet, floor, x, y)) {
                CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgNoWalkablePlace, kSrc, __LINE__));
                return 0;
            }
            obj = ITEM_putItemOnMap(item, mapSet, floor, x, y, 0);
            if (obj < 0) {
                CONSOLE_printf("%s:%d err\n", kSrc, __LINE__);
                return 0;
            }
            CHAR_unsetItem(__FILE__, __LINE__, chara, slot);
            logItem(chara, itemId, "AbsDrop", mapSet, floor, x, y);
            ObjectTable[obj].deltime = NowTime.sec;
        }
        if (ITEM_isLive(item)) ITEM_itemArray[item].part.equipped = 0;
    }
    if (obj >= 0) CHAR_sendObjectToAround(obj);
    showAction(chara, kActDrop, kWhatItem, obj);
    if (slotItem(chara, slot) == item) CHAR_unsetItem(__FILE__, __LINE__, chara, slot);
    if (isPet(chara)) {
        if (chara->data[CHAR_PET_MAILMODE] == 0) {
            chara->data[CHAR_PET_WEIGHT] -= weight;
            CHAR_updateParameters(chara);
        }
        return 1;
    }
    if (equipment || carriedWorks) {
        if (CHAR_updateParameters(chara)) CHAR_sendObjectToAround(chara->data[CHAR_OBJINDEX]);
        if (isPlayer(chara)) {
            recheckTitles(chara);
            CHAR_sendStatus(chara, kStatusCarried);
            CHAR_sendStatus2(chara, kStatusAll);
            CHAR_sendPartyMembers(chara);
            // A rider without its crystal dismounts.
            if (slot == CHAR_ITEMSLOT_CRYSTAL && chara->data[CHAR_RIDEPET] != -1) PET_recallWalkingPet(chara);
        }
    }
    if (isPlayer(chara)) {
        CHAR_sendItemDataOne(chara, slot);
        sendSound(chara, kSoundDropItem);
    }
    return 1;
}

// ---- use ---------------------------------------------------------------------------------------------

void CHAR_useItem(Chara* chara, Chara* target, int slot, int arg) {
    if (!CHAR_CheckCharPointer(chara) || !usableSlot(chara, slot)) return;
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, chara, slot);
    if (!ITEM_isLive(item)) return;
    if (CHAR_getFlg(__FILE__, __LINE__, chara, CHAR_FLG_DIED)) return;
    if ((ITEM_getInt(item, ITEMSET_ABLEUSEFIELD) & 1) == 0) {
        const int battle = ITEM_getInt(item, ITEMSET_ABLEUSEBATTLE);
        if (chara->data[CHAR_BATTLEMODE] == 0 || battle == 0 || battle == 2) return;
    }
    const int wear = wearSlotOf(chara, item);
    if (wear >= 0) {
        CHAR_moveItem(chara, slot, wear, 0);
        return;
    }
    if (!judged(item)) {
        sendMessage(chara, kMsgUnjudgedUse);
        return;
    }
    const int targetIndex = target && CHAR_CheckCharPointer(target) ? target->data[CHAR_INDEX] : -1;
    if (NPC_Lua_NL_ItemUseCallBack(chara, targetIndex, item) < 0) return;
    if (!ITEM_isLive(item) || slotItem(chara, slot) != item) return;
    char function[HASH_ITEM_LUA_NAME_SIZE];
    if (ITEM_getItemStringFunction(item, ITEMSET_USEFUNC, function)) {
        NPC_Lua_NL_ItemStringUseCallBack(function, chara, targetIndex, item);
        return;
    }
    auto* use = reinterpret_cast<ItemUseHandler*>(ITEM_getFunctionPointer(item, ITEMSET_USEFUNC));
    if (!use) {
        sendMessage(chara, kMsgNothingHappens);
        return;
    }
    use(chara, target, slot, arg);
    recheckTitles(chara);
}

// ---- the shovel --------------------------------------------------------------------------------------

void ITEM_useShovel(Chara* chara, Chara*, int slot, int) {
    const int fd = fdOf(chara);
    if (fd < 0) return;
    if (CHAR_CheckCharPointer(chara) && !CHAR_getFlg(__FILE__, __LINE__, chara, CHAR_FLG_DIED) &&
        chara->data[CHAR_BATTLEMODE] == 0) {
        const int mapSet = chara->data[CHAR_MAPID], floor = chara->data[CHAR_FLOOR];
        const int x = chara->data[CHAR_X], y = chara->data[CHAR_Y];
        for (const int obj : objectsAt(mapSet, floor, x, y)) {
            if (ObjectTable[obj].type != OBJTYPE_ITEM) continue;
            const int item = ObjectTable[obj].index;
            if (!ITEM_isLive(item)) {
                CONSOLE_printf("%s:%d invalid itemindex %d of obj %d\n", kSrc, __LINE__, item, obj);
                continue;
            }
            if (!buried(item)) continue;
            if (!objectHoldsItem(obj, item)) {
                dropStaleObject(obj);
                continue;
            }
            if (prePickUp(chara, item) != 0) break;
            if (!stillThere(obj, OBJTYPE_ITEM, mapSet, floor, x, y) || !ITEM_isLive(item)) break;
            if (ObjectTable[obj].index != item || !objectHoldsItem(obj, item)) {
                if (ObjectTable[obj].index == item) dropStaleObject(obj);
                break;
            }
            bool full = false;
            const int got = takeIntoBag(chara, item, &full);
            if (full) {
                sendMessage(chara, kMsgBagFullDigging);
                return;
            }
            if (got < 0) break;
            const int itemId = ITEM_getInt(item, ITEMSET_ID);
            afterPickUp(chara, item);
            CHAR_sendItemDataOne(chara, got);
            if (ITEM_isLive(item)) carriedEffect(chara, item);
            sendSound(chara, kSoundPickItem);
            if (ITEM_isLive(item))
                ITEM_setInt(item, ITEMSET_OTHERFLG,
                            ITEM_getInt(item, ITEMSET_OTHERFLG) & ~ITEM_OTHERFLG_SHOVEL_BIT);
            if (stillThere(obj, OBJTYPE_ITEM, mapSet, floor, x, y) && ObjectTable[obj].index == item)
                CHAR_ObjectDelete(obj);
            char floorName[128];
            floorNameOf(chara, floorName, sizeof floorName);
            if (ITEM_isLive(item)) sendMessage(chara, kMsgDugUp, ITEM_getDisplayName(item), floorName, x, y);
            logItem(chara, itemId, "ShovelPickUp", mapSet, floor, x, y);
            recheckTitles(chara);
            return;
        }
    }
    char text[16];
    std::snprintf(text, sizeof text, "%d", slot);
    const int objIndex = CHAR_CheckCharPointer(chara) ? chara->data[CHAR_OBJINDEX] : -1;
    kwelproto_BZ_send(fd, kShovelWindowType, kShovelWindowButtons, kShovelWindow, objIndex, text);
}

void ITEM_shovelDrop(Chara* chara, const char* slotText) {
    if (!CHAR_CheckCharPointer(chara) || !slotText) return;
    if (chara->data[CHAR_BATTLEMODE] != 0) return;
    // Only a bag slot, named by the whole text: a worn item would leave without being taken off.
    const int slot = bagSlotOfText(chara, slotText);
    if (slot < 0) return;
    const int item = slotItem(chara, slot);
    if (item < 0 || !ITEM_isLive(item)) return;
    const int zero = 0;
    if (NPC_Lua_CallEvent2(Script_Lua, LuaEvent::PreItemDropEvent, &zero, scriptIndex(chara), item) < 0)
        return;
    if (!ITEM_isLive(item) || slotItem(chara, slot) != item) return;
    const int itemId = ITEM_getInt(item, ITEMSET_ID);
    if (ITEM_dispatchDrop(item, chara, slot)) {
        // The item is gone: the client must not keep showing it in the slot.
        CHAR_sendItemDataOne(chara, slot);
        return;
    }
    if (!ITEM_isLive(item) || slotItem(chara, slot) != item) return;
    if (!roomTakesItem(chara)) return;
    const int mapSet = chara->data[CHAR_MAPID], floor = chara->data[CHAR_FLOOR];
    const int x = chara->data[CHAR_X], y = chara->data[CHAR_Y];
    bool free = MAP_walkAble(mapSet, floor, x, y) != 0;
    for (const int obj : objectsAt(mapSet, floor, x, y)) {
        if (!free) break;
        const ObjectRecord& o = ObjectTable[obj];
        if (o.type == OBJTYPE_ITEM && ITEM_isLive(o.index) && buried(o.index)) free = false;
    }
    if (!free) {
        sendMessage(chara, kMsgCannotBury);
        return;
    }
    if (refusedByCharacterOnCell(mapSet, floor, x, y, item)) return;
    const int obj = ITEM_putItemOnMap(item, mapSet, floor, x, y, 0);
    if (obj < 0) {
        CONSOLE_printf("%s:%d err\n", kSrc, __LINE__);
        return;
    }
    ITEM_setInt(item, ITEMSET_OTHERFLG, ITEM_getInt(item, ITEMSET_OTHERFLG) | ITEM_OTHERFLG_SHOVEL_BIT);
    CHAR_unsetItem(__FILE__, __LINE__, chara, slot);
    ITEM_itemArray[item].part.equipped = 0;
    logItem(chara, itemId, "ShovelDrop", mapSet, floor, x, y);
    ObjectTable[obj].deltime = NowTime.sec;
    if (!isPlayer(chara)) return;
    CHAR_sendItemDataOne(chara, slot);
    sendSound(chara, kSoundDropItem);
    char floorName[128];
    floorNameOf(chara, floorName, sizeof floorName);
    sendMessage(chara, kMsgBuried, ITEM_getDisplayName(item), floorName, x, y);
}

// ---- counting ----------------------------------------------------------------------------------------

int ITEM_countFloorItems(int mapSet, int floor) {
    const FloorRecord* f = MAP_getFloor(__LINE__, mapSet, floor);
    if (!f || !f->link) return 0;
    int n = 0;
    const int cells = f->xsize * f->ysize;
    for (int i = 0; i < cells; ++i)
        for (const ObjectRecord* o = f->link[i]; o; o = o->next)
            if (o->type == OBJTYPE_ITEM) ++n;
    return n;
}
