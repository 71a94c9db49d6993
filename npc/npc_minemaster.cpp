// The MineMaster NPC type of the generated dungeons: it watches a cell for the mine-floor mark that a
// fallen boss leaves; once the mark lies there, the entrance warp moves, the floor is named after the
// winner and the master goes to stand beside the entrance to tell visitors who freed the place.

#include <cstring>

#include "char/char_base.h"
#include "char/char_view.h"
#include "char/char_warp.h"
#include "core/console.h"
#include "core/server.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "map/map_data.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "npc/npc_args.h"
#include "npc/npc_field.h"
#include "npc/npc_position.h"

namespace {

constexpr const char* kUnit = "npc/npc_minemaster.cpp";
constexpr int kMineMasterKind = 44;
constexpr int kWatchIntervalMs = 10000;
// Generated dungeons lie in this map set.
constexpr int kDungeonMapSet = 1;
constexpr int kWarpKind = CHAR_TYPEWARP;

// Work block.
constexpr int kWorkWatchArgs = 0;   // four numbers; the watch runs only when field 0 holds four
constexpr int kWorkWatched = 4;     // map set, floor, x, y
constexpr int kWorkEntrance = 8;    // map set, floor, x, y
constexpr int kWorkPlace = 12;      // 0 mine, 1 island, 2 forest
constexpr int kWorkFloorName = 13;  // 32 bytes
constexpr int kWorkWinner = 21;     // 32 bytes
constexpr size_t kNameSize = 32;
constexpr int kPlaceKinds = 3;

constexpr int kMsgFloorName = 846;                          // "「%s%s」"
constexpr int kMsgWindow = 847;                             // floor name, place word, winner
constexpr int kWindowWords[kPlaceKinds] = {848, 851, 852};  // "矿山", "岛", "森林"
constexpr int kFloorWords[kPlaceKinds] = {848, 849, 850};   // "矿山", "的岛", "的森林"

char* nameAt(int32_t* work, int at) {
    return reinterpret_cast<char*>(&work[at]);
}
// Names are cut to their 32 bytes at a whole character: half a double-byte character would garble the
// floor name every client is shown.
void copyName(int32_t* work, int at, const char* text) {
    UTIL_strncpyDbcs(nameAt(work, at), text ? text : "", kNameSize, 1);
}
int placeOf(const int32_t* work) {
    const int p = work[kWorkPlace];
    return p >= 0 && p < kPlaceKinds ? p : 0;
}

// The mine-floor mark lying on the cell, or -1.
int markOnCell(int mapSet, int floor, int x, int y) {
    int objs[64];
    const int n = CHAR_getObjectsAtPoint(objs, 64, mapSet, floor, x, y);
    for (int i = 0; i < n; ++i) {
        if (OBJECT_getType(objs[i]) != OBJTYPE_ITEM) continue;
        const int item = OBJECT_getIndex(objs[i]);
        if (ITEM_CHECKINDEX(kUnit, __LINE__, item) && ITEM_getInt(item, ITEMSET_ID) == NPC_MINEMARK_ITEMID)
            return item;
    }
    return -1;
}

// A Warp NPC other than the master on the master's own cell, or null.
Chara* warpBeside(Chara* npc) {
    int objs[64];
    const int n = CHAR_getObjectsAtPoint(objs, 64, npc->data[CHAR_MAPID], npc->data[CHAR_FLOOR],
                                         npc->data[CHAR_X], npc->data[CHAR_Y]);
    for (int i = 0; i < n; ++i) {
        if (OBJECT_getType(objs[i]) != OBJTYPE_CHARA) continue;
        Chara* c = CHAR_getCharPointer(OBJECT_getIndex(objs[i]));
        if (c && c != npc && c->data[CHAR_WHICHTYPE] == kWarpKind) return c;
    }
    return nullptr;
}

int mineMasterInit(Chara* npc) {
    int32_t* work = NPC_getWorkBlock(npc);
    if (!work) return 0;
    std::memset(work, 0, NPC_WORK_INTS * sizeof(int32_t));
    npc->data[CHAR_LOOPINTERVAL] = kWatchIntervalMs;
    npc->data[CHAR_LOOPSTARTSEC] = NowTime.sec;
    npc->data[CHAR_LOOPSTARTUSEC] = NowTime.usec;
    const char* arg = NPC_getArgument(npc);
    if (NPC_getBarFieldInts4(0, arg, &work[kWorkWatchArgs]) != 4) {
        CHAR_setCallback<NpcLoopFunc>(npc, CHAR_LOOPFUNC_PTR, nullptr);
        npc->data[CHAR_LOOPINTERVAL] = 0;
    }
    NPC_getBarFieldInts4(1, arg, &work[kWorkWatched]);
    NPC_getBarFieldInts4(2, arg, &work[kWorkEntrance]);
    int place = 0;
    NPC_getBarFieldInt(3, arg, &place);
    work[kWorkPlace] = place >= 0 && place < kPlaceKinds ? place : 0;
    return 1;
}

void mineMasterTalked(Chara* npc, Chara* player, const char*, int, int) {
    if (player->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER || player->data[CHAR_BATTLEMODE] != 0) return;
    int32_t* work = NPC_getWorkBlock(npc);
    char text[512];
    TRANSLATE_format(text, sizeof text, kMsgWindow, nameAt(work, kWorkFloorName),
                     TRANSLATE_getText(kWindowWords[placeOf(work)]), nameAt(work, kWorkWinner));
    NPC_ShopSendWindow(player, npc, NPC_WINDOW_MESSAGE, NPC_BUTTON_OK, 0, text);
}

}  // namespace

const NpcShopType NpcMineMasterType = {
    .kind = kMineMasterKind,
    .init = mineMasterInit,
    .talked = mineMasterTalked,
    .talkReach = {.faceToFace = 0, .faceDistance = 0, .facing = 1, .distance = 0},
    .replyReach = {},
    .windows = nullptr,
    .windowRows = 0,
    .keepsWindow = false,
};

void NPC_MineMasterLoop(Chara* npc) {
    int32_t* work = NPC_getWorkBlock(npc);
    if (!work) return;
    const int* w = &work[kWorkWatched];
    const int mark = markOnCell(w[0], w[1], w[2], w[3]);
    if (mark < 0) return;
    // The dungeon is freed once: the watch ends here.
    CHAR_setCallback<NpcLoopFunc>(npc, CHAR_LOOPFUNC_PTR, nullptr);
    npc->data[CHAR_LOOPINTERVAL] = 0;
    const int* e = &work[kWorkEntrance];
    if (npc->data[CHAR_MAPID] == kDungeonMapSet) {
        if (Chara* warp = warpBeside(npc)) {
            CHAR_WARP(warp, e[0], e[1], e[2], e[3]);
            MAP_sendArroundMapdata(e[0], e[1], e[2], e[3]);
        } else {
            CONSOLE_printf("%s:%d Err: Can't Find WarpNpc for MineEntrance (%d:%d:%d:%d) \n", kUnit, __LINE__,
                           e[0], e[1], e[2], e[3]);
        }
    }
    copyName(work, kWorkWinner, ITEM_getMemo(mark));
    char floorName[256];
    TRANSLATE_format(floorName, sizeof floorName, kMsgFloorName, nameAt(work, kWorkWinner),
                     TRANSLATE_getText(kFloorWords[placeOf(work)]));
    copyName(work, kWorkFloorName, floorName);
    MAP_setFloorName(kDungeonMapSet, w[1], nameAt(work, kWorkFloorName));
    CHAR_WARP(npc, e[0], e[1], e[2] - 1, e[3] - 1);
}
