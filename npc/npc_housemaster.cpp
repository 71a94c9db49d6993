// The HouseMaster type: it stands at a house's door, shows who rents the house or offers a contract,
// takes a tenant's deed for the contract, moves between its free and its rented place and keeps the
// contract in the house file, so a rental outlives a restart.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_view.h"
#include "char/char_warp.h"
#include "core/console.h"
#include "core/log.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "map/house.h"
#include "map/map_data.h"
#include "map/map_floor.h"
#include "npc/npc_args.h"
#include "npc/npc_house.h"
#include "npc/npc_services.h"

namespace {

constexpr const char* kUnit = "npc/npc_housemaster";

constexpr int kMsgOffer = 858;        // "          \n契约期限为%s。\n要签约吗？"
constexpr int kMsgNoDeedSign = 859;   // "          \n没有权利书就不能签约。"
constexpr int kMsgNoDeed = 861;       // "          \n请带着权利书再来。"
constexpr int kMsgRentedBy = 867;     // "          \n这里是%s的房屋。"
constexpr int kMsgLeftMonths = 870;   // "%d个月%d天"
constexpr int kMsgLeftDays = 871;     // "%d天%d分钟"
constexpr int kMsgLeftMinutes = 872;  // "%d分钟%d秒"
constexpr int kMsgExpired = 874;      // "已经过期"
constexpr int kMsgLenMonths = 876;    // "%d个月"
constexpr int kMsgLenDays = 877;      // "%d天"
constexpr int kMsgLenMinutes = 878;   // "%d分钟"
constexpr int kMsgNoContracts = 885;  // "          \n这个服务器不受理房屋契约。"
constexpr int kMsgYourHouse = 887;    // "          \n%s的房屋\n契约的剩余时间：%s"
constexpr int kMsgDeedGiven = 1398;   // "把%s交给对方"

// The window numbers of the master's windows; only the offer takes a reply.
constexpr int kWinOffer = 0;
constexpr int kWinRefused = 1;
constexpr int kWinNoDeed = 2;
constexpr int kWinTenant = 5;
constexpr int kWinOther = 9;

// A month of the time texts is 24 of their days.
constexpr int64_t kMonth = 5184000;
constexpr int64_t kDay = 216000;

// Argument fields.
constexpr int kArgRentedImage = 0;
constexpr int kArgRentedPlace = 1;
constexpr int kArgDoorImage = 2;
constexpr int kArgDoorPlace = 3;
constexpr int kArgHouseId = 4;
constexpr int kArgDeedId = 5;

// Argument images above this stand for the value less it.
constexpr int kImageOffset = 200000;
// Images from here on are character images; below, map object images.
constexpr int kCharaImageMin = 100000;

constexpr const char* kLogReason = "HouseMasterDel";

int argImage(int v) {
    return v > kImageOffset ? v - kImageOffset : v;
}
bool isObjectImage(int image) {
    return image < kCharaImageMin;
}

struct Place {
    int map, floor, x, y;
};
Place homeOf(const HouseMasterState* s) {
    return {s->homeMap, s->homeFloor, s->homeX, s->homeY};
}
Place rentedOf(const HouseMasterState* s) {
    return {s->rentedMap, s->rentedFloor, s->rentedX, s->rentedY};
}
// Writes an object into a cell's object layer (keeping its tile) and shows the cell around.
void setObject(const Place& p, int image) {
    MAP_setTileAndObj(p.map, p.floor, p.x, p.y, -1, image);
    MAP_sendArroundMapdata(p.map, p.floor, p.x, p.y);
}

// The first item slot holding an item of the id, or -1; a slot whose index the item table does not
// hold prints the accessor's line and the search goes on.
int deedSlot(Chara* player, int deedId) {
    for (int slot = 0; slot < CHAR_itemSlotNum(); ++slot) {
        const int item = CHAR_getItemIndex(__FILE__, __LINE__, player, slot);
        if (item == -1 || !ITEM_CHECKINDEX(__FILE__, __LINE__, item)) continue;
        if (ITEM_getInt(item, ITEMSET_ID) == deedId) return slot;
    }
    return -1;
}

void sendWindow(Chara* npc, Chara* player, int buttons, int seqNo, const char* text) {
    NPC_ShopSendWindow(player, npc, NPC_WINDOW_MESSAGE, buttons, seqNo, text);
}

bool contractServer() {
    return SetupConfig.servernumber == SetupConfig.housecontractserver;
}

// The master of another house whose contract names this player (same first character of the name,
// registration number and account id).
bool holdsContractOf(const HouseMasterState* s, Chara* player) {
    const char* name = CHAR_getChar(player, CHAR_NAME);
    return s->occupied == 1 && s->ownerName[0] == name[0] &&
           s->ownerRegnum == player->data[CHAR_REGISTNUMBER] &&
           std::strncmp(s->ownerAccount, CHAR_getChar(player, CHAR_CDKEY), sizeof s->ownerAccount) == 0;
}

// A player rents one house at a time: every other house it rents is given up.
void releaseOtherHouses(Chara* npc, Chara* player) {
    for (int i = 0; i < HouseRoomNum; ++i) {
        HouseRoom& h = HouseRoomTable[i];
        if (!h.master || h.master == npc || !h.state || !CHAR_CheckCharPointer(h.master) ||
            h.master->data[CHAR_WHICHTYPE] != NpcHouseMasterType.kind)
            continue;
        if (holdsContractOf(h.state, player)) HOUSE_releaseHouse(h.master);
    }
}

// Forgets a contract that could not be carried out; one already written is taken out of the house file
// too, so no restart rents the house.
void forgetContract(HouseMasterState* s, bool written) {
    if (written) {
        char path[128];
        HOUSE_houseFilePath(s, path, sizeof path);
        std::remove(path);
    }
    s->expiry = 0;
    s->key[0] = s->ownerName[0] = s->ownerAccount[0] = '\0';
    s->ownerRegnum = 0;
}

// The tenant gives up the deed and rents the house for `housetime` seconds.
void contract(Chara* npc, Chara* player, int, int, const char*) {
    HouseMasterState* s = NPC_HouseMasterState(npc);
    // Only a free house on the contract server is signed for: a late answer to an old offer takes
    // nothing from a tenant.
    if (!s || s->occupied != 0 || !contractServer() || player->data[CHAR_WINDOWBUFFER1] < 0) return;
    const int slot = deedSlot(player, s->deedId);
    if (slot < 0) {
        sendWindow(npc, player, NPC_BUTTON_OK, kWinNoDeed, TRANSLATE_getText(kMsgNoDeedSign));
        return;
    }
    const int64_t end = std::min<int64_t>(int64_t{NowTime.sec} + SetupConfig.housetime, INT32_MAX);
    s->expiry = static_cast<int32_t>(end);
    UTIL_strncpyDbcs(s->ownerName, CHAR_getChar(player, CHAR_NAME), sizeof s->ownerName, 1);
    UTIL_strncpyDbcs(s->ownerAccount, CHAR_getChar(player, CHAR_CDKEY), sizeof s->ownerAccount, 1);
    std::snprintf(s->key, sizeof s->key, "%s_%d", s->ownerAccount, NowTime.sec);
    s->ownerRegnum = player->data[CHAR_REGISTNUMBER];
    // Nobody is moved out and no other house is given up unless the contract is kept and the house
    // taken.
    if (NPC_HouseMasterWriteHouseFile(npc, s) != 1) {
        forgetContract(s, false);
        return;
    }
    if (HOUSE_occupyHouse(npc, s) != 1) {
        forgetContract(s, true);
        return;
    }
    HOUSE_evictFromHouse(npc);
    releaseOtherHouses(npc, player);
    if (HOUSE_setCharRoom(player, s->houseId, s->expiry) != 1) {
        // The deed stays, so the house is not kept either.
        HOUSE_releaseHouse(npc);
        forgetContract(s, false);
        return;
    }
    s->occupied = 1;
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, player, slot);
    LOG_item(CHAR_getChar(player, CHAR_CDKEY), CHAR_getChar(player, CHAR_NAME), ITEM_getInt(item, ITEMSET_ID),
             kLogReason, npc->data[CHAR_MAPID], npc->data[CHAR_FLOOR], npc->data[CHAR_X], npc->data[CHAR_Y]);
    char text[256];
    TRANSLATE_format(text, sizeof text, kMsgDeedGiven, ITEM_getTrueName(item));
    CHAR_delItemWithMessage(player, slot, text);
}

void talked(Chara* npc, Chara* talker, const char*, int, int) {
    const HouseMasterState* s = NPC_HouseMasterState(npc);
    if (!s) return;
    if (s->occupied == 1)
        NPC_HouseMasterSendStatus(npc, talker);
    else
        NPC_HouseMasterSendOffer(npc, talker);
}

// An argument field "map,floor,x,y" (missing numbers 0).
void readPlace(const char* arg, int field, int32_t* map, int32_t* floor, int32_t* x, int32_t* y) {
    int place[4] = {0, 0, 0, 0};
    NPC_getBarFieldInts4(field, arg, place);
    *map = place[0];
    *floor = place[1];
    *x = place[2];
    *y = place[3];
}

int init(Chara* npc) {
    int32_t* w = NPC_getWorkBlock(npc);
    if (!w) return 0;
    std::memset(w, 0, sizeof(HouseMasterState));
    HouseMasterState* s = NPC_HouseMasterState(npc);
    const char* arg = NPC_getArgument(npc);
    s->rentedImage = argImage(NPC_getBarInt(arg, kArgRentedImage));
    readPlace(arg, kArgRentedPlace, &s->rentedMap, &s->rentedFloor, &s->rentedX, &s->rentedY);
    s->doorImage = argImage(NPC_getBarInt(arg, kArgDoorImage));
    readPlace(arg, kArgDoorPlace, &s->doorMap, &s->doorFloor, &s->doorX, &s->doorY);
    s->houseId = NPC_getBarInt(arg, kArgHouseId);
    s->deedId = NPC_getBarInt(arg, kArgDeedId);
    s->baseImage = npc->data[CHAR_BASEBASEIMAGENUMBER];
    s->homeMap = npc->data[CHAR_MAPID];
    s->homeFloor = npc->data[CHAR_FLOOR];
    s->homeX = npc->data[CHAR_X];
    s->homeY = npc->data[CHAR_Y];
    s->occupied = 0;
    if (!HOUSE_getRoom(__FILE__, __LINE__, s->houseId)) {
        CONSOLE_printf("%s:%d HouseMasterID Err Id=%d, (%d:%d:%d:%d) \n", kUnit, __LINE__, s->houseId,
                       npc->data[CHAR_MAPID], npc->data[CHAR_FLOOR], npc->data[CHAR_X], npc->data[CHAR_Y]);
        return 0;
    }
    s->settingUp = 1;
    HOUSE_registerMaster(npc, s);
    if (HOUSE_loadHouseFile(npc, s) != 1) HOUSE_releaseHouse(npc);
    s->settingUp = 0;
    return 1;
}

// Near enough to answer: face to face from the next cell, or within one cell.
constexpr NpcShopReach kReplyReach = {1, 0, 0, 1};
constexpr NpcShopReach kTalkReach = {0, 0, 1, 0};

const NpcWindowHandlerEntry kWindows[] = {
    {kWinOffer, NPC_BUTTON_YES, contract},
};

}  // namespace

const NpcShopType NpcHouseMasterType = {
    .kind = 45,
    .init = init,
    .talked = talked,
    .talkReach = kTalkReach,
    .replyReach = kReplyReach,
    .windows = kWindows,
    .windowRows = static_cast<int>(std::size(kWindows)),
    .keepsWindow = false,
};

HouseMasterState* NPC_HouseMasterState(Chara* npc) {
    if (!npc || npc->data[CHAR_WHICHTYPE] != NpcHouseMasterType.kind) return nullptr;
    int32_t* w = NPC_getWorkBlock(npc);
    static_assert(sizeof(HouseMasterState) <= sizeof(int32_t) * NPC_WORK_INTS);
    return w ? reinterpret_cast<HouseMasterState*>(w) : nullptr;
}

void NPC_HouseMasterLeftText(int64_t s, char* out, int size) {
    const auto n = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); };
    const size_t cap = static_cast<size_t>(size);
    if (s <= 0)
        TRANSLATE_format(out, cap, kMsgExpired);
    else if (s >= kMonth)
        TRANSLATE_format(out, cap, kMsgLeftMonths, n(s / kMonth), n(s % kMonth / kDay));
    else if (s >= kDay)
        TRANSLATE_format(out, cap, kMsgLeftDays, n(s / kDay), n(s % kDay / 60));
    else
        TRANSLATE_format(out, cap, kMsgLeftMinutes, n(s / 60), n(s % 60));
}

void NPC_HouseMasterLengthText(int64_t t, char* out, int size) {
    const auto n = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); };
    const size_t cap = static_cast<size_t>(size);
    if (t > kMonth)
        TRANSLATE_format(out, cap, kMsgLenMonths, n(t / kMonth));
    else if (t > kDay)
        TRANSLATE_format(out, cap, kMsgLenDays, n(t / kDay));
    else
        TRANSLATE_format(out, cap, kMsgLenMinutes, n(t / 60));
}

void NPC_HouseMasterSendStatus(Chara* npc, Chara* player) {
    const HouseMasterState* s = NPC_HouseMasterState(npc);
    if (!s || !player) return;
    char name[sizeof s->ownerName];
    UTIL_strncpyDbcs(name, s->ownerName, sizeof name, 1);
    char text[512];
    if (player->data[CHAR_HOUSEID] == s->houseId) {
        char left[128];
        NPC_HouseMasterLeftText(int64_t{s->expiry} - NowTime.sec, left, sizeof left);
        TRANSLATE_format(text, sizeof text, kMsgYourHouse, name, left);
        sendWindow(npc, player, NPC_BUTTON_OK, kWinTenant, text);
    } else {
        TRANSLATE_format(text, sizeof text, kMsgRentedBy, name);
        sendWindow(npc, player, NPC_BUTTON_OK, kWinOther, text);
    }
}

void NPC_HouseMasterSendOffer(Chara* npc, Chara* player) {
    const HouseMasterState* s = NPC_HouseMasterState(npc);
    if (!s || !player) return;
    if (!contractServer()) {
        sendWindow(npc, player, NPC_BUTTON_OK, kWinRefused, TRANSLATE_getText(kMsgNoContracts));
        return;
    }
    if (deedSlot(player, s->deedId) < 0) {
        sendWindow(npc, player, NPC_BUTTON_OK, kWinRefused, TRANSLATE_getText(kMsgNoDeed));
        return;
    }
    char length[128];
    NPC_HouseMasterLengthText(SetupConfig.housetime, length, sizeof length);
    char text[512];
    TRANSLATE_format(text, sizeof text, kMsgOffer, length);
    sendWindow(npc, player, NPC_BUTTON_YESNO, kWinOffer, text);
}

void NPC_HouseMasterUpdateHouse(Chara* npc, HouseMasterState* s, int rented) {
    if (!npc || !s) return;
    const Place to = rented ? rentedOf(s) : homeOf(s);
    const int image = rented ? s->rentedImage : s->baseImage;
    // The place left behind loses the object that stood for the master there.
    if (rented && isObjectImage(s->baseImage)) setObject(homeOf(s), 0);
    if (!rented && isObjectImage(s->rentedImage)) setObject(rentedOf(s), 0);
    npc->data[CHAR_BASEIMAGENUMBER] = 0;
    npc->data[CHAR_BASEBASEIMAGENUMBER] = 0;
    if (isObjectImage(image)) {
        setObject(to, image);
    } else {
        npc->data[CHAR_BASEIMAGENUMBER] = image;
        npc->data[CHAR_BASEBASEIMAGENUMBER] = image;
    }
    if (s->settingUp == 1) {
        npc->data[CHAR_MAPID] = to.map;
        npc->data[CHAR_FLOOR] = to.floor;
        npc->data[CHAR_X] = to.x;
        npc->data[CHAR_Y] = to.y;
        return;
    }
    CHAR_warp(kUnit, __LINE__, npc, to.map, to.floor, to.x, to.y);
    CHAR_sendObjectToAround(npc->data[CHAR_OBJINDEX]);
}

int NPC_HouseMasterWriteHouseFile(Chara*, const HouseMasterState* s) {
    if (!s) return 0;
    struct stat st;
    if (stat("house", &st) != 0) mkdir("house", 0755);  // when that fails, the open below says so
    char path[128];
    HOUSE_houseFilePath(s, path, sizeof path);
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        CONSOLE_printf("Error %s(%d) Can't make house(%s) errno:%x \n", kUnit, __LINE__, path, errno);
        return 0;
    }
    const int written =
        std::fprintf(f, "%.*s\n%d\n%.*s\n%d\n%.*s\n", static_cast<int>(sizeof s->ownerAccount - 1),
                     s->ownerAccount, s->ownerRegnum, static_cast<int>(sizeof s->ownerName - 1), s->ownerName,
                     s->expiry, static_cast<int>(sizeof s->key - 1), s->key);
    // A file that did not reach the disk whole is no contract.
    if (std::fclose(f) != 0 || written < 0) {
        CONSOLE_printf("Error %s(%d) Can't make house(%s) errno:%x \n", kUnit, __LINE__, path, errno);
        return 0;
    }
    return 1;
}
