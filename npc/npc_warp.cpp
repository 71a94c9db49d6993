// The warp NPC: a cell that carries the player who steps on it, with the party, to the warp's
// destination, under its item rule, its game-time phases and its expiry; the map may draw the warp in
// place of a figure.

#include "npc/npc_warp.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_party.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "char/char_warp.h"
#include "core/console.h"
#include "core/log.h"
#include "core/server.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "map/map_data.h"
#include "map/map_floor.h"
#include "net/kwel_send.h"
#include "npc/npc_services.h"
#include "npc/npc_types.h"

namespace {

constexpr const char* kSourceName = "npc/npc_warp.cpp";
constexpr int kMsgItemCleared = 1214;
constexpr const char* kItemLogReason = "EventWarpDel";
constexpr int kFieldSize = 128;
// The game clock: its first day began at this second; a day lasts 7,200 seconds.
constexpr uint32_t kPhaseEpoch = 988284391u;
constexpr uint32_t kPhaseDay = 7200u;
// Images the map draws on the warp's own cell in place of the NPC's figure.
constexpr int kCellImageMin = 1000;
constexpr int kCellImageMax = 99999;

// Argument fields, numbered from 1.
enum WarpField : int {
    FIELD_DEST = 1,  // 1-4
    FIELD_PHASES = 5,
    FIELD_ITEM = 6,
    FIELD_ITEM_ALL = 7,
    FIELD_ITEM_TAKEN = 8,
    FIELD_ALT = 9,  // 9-12
    FIELD_EXPIRY = 13,
    FIELD_EFFECT = 14,
};

struct Point {
    int map, floor, x, y;
};

// Field n of the argument as a decimal integer (saturated at 32 bits), or `missing` when the argument
// ends before it.
int argField(const char* arg, int n, int missing) {
    if (arg == nullptr) return missing;
    char text[kFieldSize];
    if (!UTIL_GETFIELD(arg, "|", n, text, sizeof text)) return missing;
    const long long v = std::strtoll(text, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

bool validPoint(const Point& p) {
    return MAP_IsValidCoordinate(p.map, p.floor, p.x, p.y) != 0;
}

Point workPoint(const int32_t* w, int first) {
    return {w[first], w[first + 1], w[first + 2], w[first + 3]};
}

Point positionOf(const Chara* c) {
    return {c->data[CHAR_MAPID], c->data[CHAR_FLOOR], c->data[CHAR_X], c->data[CHAR_Y]};
}

// A warp that can lead nowhere is never made again: its entry stops instead of failing every interval.
int refuse(Chara* npc, const char* arg) {
    const int n = npc->data[CHAR_NPC_CREATEINDEX];
    if (n >= 0 && n < NpcCreateNum && NpcCreateTable) NpcCreateTable[n].disabled = 1;
    CONSOLE_printf("%s:%d Warp Npc Err:%d:%d:%d:%d->(%s) \n", kSourceName, __LINE__, npc->data[CHAR_MAPID],
                   npc->data[CHAR_FLOOR], npc->data[CHAR_X], npc->data[CHAR_Y], arg ? arg : "");
    return 0;
}

// The timer's first run comes one interval after the warp was made.
void installTimer(Chara* npc) {
    CHAR_setCallback<NpcLoopFunc>(npc, CHAR_LOOPFUNC_PTR, NPC_WarpLoop);
    npc->data[CHAR_LOOPINTERVAL] = NPC_WARP_TIMER_MS;
    npc->data[CHAR_LOOPSTARTSEC] = NowTime.sec;
    npc->data[CHAR_LOOPSTARTUSEC] = NowTime.usec;
}

// The first item slot holding an item with the id, or -1.
int slotWithItem(Chara* c, int itemId) {
    const int slots = CHAR_itemSlotNum();
    for (int s = 0; s < slots; ++s) {
        const int item = c->data[CHAR_ITEMINDEX + s];
        if (item <= 0 || item >= ITEM_itemNum || !ITEM_itemArray[item].used) continue;
        if (ITEM_getInt(item, ITEMSET_ID) == itemId) return s;
    }
    return -1;
}

// The item of the slot is the fare: logged, deleted, and the traveller told.
void pay(Chara* c, int slot) {
    const int item = c->data[CHAR_ITEMINDEX + slot];
    LOG_item(CHAR_getChar(c, CHAR_CDKEY), CHAR_getChar(c, CHAR_NAME), ITEM_getInt(item, ITEMSET_ID),
             kItemLogReason, c->data[CHAR_MAPID], c->data[CHAR_FLOOR], c->data[CHAR_X], c->data[CHAR_Y]);
    char text[256];
    TRANSLATE_format(text, sizeof text, kMsgItemCleared, ITEM_getTrueName(item));
    CHAR_delItemWithMessage(c, slot, text);
}

// One traveller to the point; a warp that fails puts it back onto its own cell.
void travel(Chara* c, const Point& to, int effect) {
    if (effect > 0) kwelproto_wiB_send(c, effect);
    if (CHAR_WARP(c, to.map, to.floor, to.x, to.y)) return;
    const Point here = positionOf(c);
    CHAR_WARP(c, here.map, here.floor, here.x, here.y);
}

// The party through the warp: the fare is collected where it is due, a traveller who cannot pay stays,
// and the others follow the leader to where it arrived.
void partyWarp(Chara* player, const int32_t* w) {
    Chara* party[CHAR_PARTYMAX];
    const int n = CHAR_getPartyOrSelf(player, party);
    Point to = workPoint(w, NPC_WARP_DEST_MAP);
    bool fareDue = w[NPC_WARP_ITEM] != 0 && w[NPC_WARP_ITEM_TAKEN] != 0;
    for (int i = 0; i < n; ++i) {
        Chara* m = party[i];
        if (!CHAR_CheckCharPointer(m)) continue;
        if (fareDue) {
            const int slot = slotWithItem(m, w[NPC_WARP_ITEM]);
            if (slot < 0) continue;
            pay(m, slot);
            // One fare covers the whole party unless every member needs the item.
            if (w[NPC_WARP_ITEM_ALL] == 0) fareDue = false;
        }
        travel(m, to, w[NPC_WARP_EFFECT]);
        if (i == 0) to = positionOf(m);
    }
    CHAR_sendPartyInfo(player);
}

bool itemRuleHolds(Chara* const party[CHAR_PARTYMAX], int n, const int32_t* w) {
    const bool everyone = w[NPC_WARP_ITEM_ALL] != 0;
    for (int i = 0; i < n; ++i) {
        const bool carries = slotWithItem(party[i], w[NPC_WARP_ITEM]) >= 0;
        if (carries && !everyone) return true;
        if (!carries && everyone) return false;
    }
    return everyone;
}

}  // namespace

int NPC_getTimePhase(uint32_t nowSec) {
    const uint32_t t = (nowSec - kPhaseEpoch) % kPhaseDay;
    if (t < 1200 || t >= 5700) return NPC_PHASE_NIGHT;
    if (t < 2100) return NPC_PHASE_MORNING;
    if (t < 4800) return NPC_PHASE_DAY;
    return NPC_PHASE_EVENING;
}

int NPC_WarpInit(Chara* npc) {
    int32_t* w = NPC_getWorkBlock(npc);
    if (w == nullptr) return 0;
    for (int i = 0; i < NPC_WARP_WORK_NUM; ++i) w[i] = 0;
    const char* arg = CHAR_getPtr<char>(npc, CHAR_NPC_ARGUMENT_PTR);
    Point dest{};
    int* destFields[] = {&dest.map, &dest.floor, &dest.x, &dest.y};
    for (int i = 0; i < 4; ++i) *destFields[i] = argField(arg, FIELD_DEST + i, -1);
    if (!validPoint(dest)) return refuse(npc, arg);

    npc->data[CHAR_WHICHTYPE] = NPC_WARP_KIND;
    w[NPC_WARP_DEST_MAP] = dest.map;
    w[NPC_WARP_DEST_FLOOR] = dest.floor;
    w[NPC_WARP_DEST_X] = dest.x;
    w[NPC_WARP_DEST_Y] = dest.y;
    const int item = argField(arg, FIELD_ITEM, 0);
    if (item > 0) {
        w[NPC_WARP_ITEM] = item;
        w[NPC_WARP_ITEM_ALL] = argField(arg, FIELD_ITEM_ALL, 0) != 0 ? 1 : 0;
        w[NPC_WARP_ITEM_TAKEN] = argField(arg, FIELD_ITEM_TAKEN, 0) != 0 ? 1 : 0;
    }
    const int effect = argField(arg, FIELD_EFFECT, 0);
    if (effect > 0) w[NPC_WARP_EFFECT] = effect;
    const int expiry = argField(arg, FIELD_EXPIRY, 0);
    if (expiry != 0) {
        w[NPC_WARP_EXPIRY] = expiry;
        installTimer(npc);
    }

    npc->data[CHAR_NPC_EVENTTYPE] = NPC_EVENT_WARP;
    for (int i = 0; i < 4; ++i) w[NPC_WARP_ALT_MAP + i] = argField(arg, FIELD_ALT + i, 0);
    if (w[NPC_WARP_ALT_FLOOR] != 0 && !validPoint(workPoint(w, NPC_WARP_ALT_MAP))) return refuse(npc, arg);

    const int image = npc->data[CHAR_BASEIMAGENUMBER];
    if (image >= kCellImageMin && image <= kCellImageMax) {
        MAP_setTileAndObj(npc->data[CHAR_MAPID], npc->data[CHAR_FLOOR], npc->data[CHAR_X], npc->data[CHAR_Y],
                          -1, image);
        npc->data[CHAR_BASEIMAGENUMBER] = 0;
    }

    const int phases = argField(arg, FIELD_PHASES, 0);
    // 15, every phase, needs no rule either.
    if (phases < 1 || phases >= NPC_PHASE_ALL) return 1;
    w[NPC_WARP_PHASES] = phases;
    if ((NPC_getTimePhase(static_cast<uint32_t>(NowTime.sec)) & phases) == 0)
        npc->data[CHAR_NPC_EVENTTYPE] = NPC_EVENT_NONE;
    installTimer(npc);
    return 1;
}

void NPC_WarpLoop(Chara* npc) {
    int32_t* w = NPC_getWorkBlock(npc);
    if (w == nullptr) return;
    if (w[NPC_WARP_EXPIRY] != 0 && NowTime.sec >= w[NPC_WARP_EXPIRY]) {
        CHAR_deleteChara(npc);
        return;
    }
    if (w[NPC_WARP_PHASES] == 0) return;
    const bool inPhase = (NPC_getTimePhase(static_cast<uint32_t>(NowTime.sec)) & w[NPC_WARP_PHASES]) != 0;
    int& event = npc->data[CHAR_NPC_EVENTTYPE];
    if (inPhase == (event != NPC_EVENT_NONE)) return;
    event = inPhase ? NPC_EVENT_WARP : NPC_EVENT_NONE;
    MAP_sendArroundMapdata(npc->data[CHAR_MAPID], npc->data[CHAR_FLOOR], npc->data[CHAR_X],
                           npc->data[CHAR_Y]);
}

int NPC_WarpEvent(Chara* player, Chara* npc, int, int, int) {
    if (!CHAR_CheckPlayerPointer(player) || player->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER || npc == nullptr)
        return 0;
    const int32_t* w = NPC_getWorkBlock(npc);
    if (w == nullptr) return 0;
    if (w[NPC_WARP_ITEM] == 0) {
        partyWarp(player, w);
        return 1;
    }
    Chara* party[CHAR_PARTYMAX];
    const int n = CHAR_getPartyOrSelf(player, party);
    if (itemRuleHolds(party, n, w)) {
        partyWarp(player, w);
        return 1;
    }
    if (w[NPC_WARP_ALT_FLOOR] >= 1) {
        const Point alt = workPoint(w, NPC_WARP_ALT_MAP);
        CHAR_WARP(party[0], alt.map, alt.floor, alt.x, alt.y);
        const Point first = positionOf(party[0]);
        for (int i = 1; i < n; ++i) CHAR_WARP(party[i], first.map, first.floor, first.x, first.y);
    } else {
        // Nobody travels, but each client is put back in place.
        for (int i = 0; i < n; ++i) {
            const Point here = positionOf(party[i]);
            CHAR_WARP(party[i], here.map, here.floor, here.x, here.y);
        }
    }
    CHAR_sendPartyInfo(player);
    return 1;
}
