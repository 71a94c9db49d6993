// The NPC type Vehicle: a conductor that sells rides on the vehicle standing beside it. A party answers
// a chain of windows, pays its fare and ticket and rides to a fixed place; the vehicle leaves its stop
// for the trip and the way back and takes passengers again once it is idle.

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_party.h"
#include "char/char_recalc.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "char/char_warp.h"
#include "core/msgtext.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "map/map_object.h"
#include "npc/npc_args.h"
#include "npc/npc_event.h"
#include "npc/npc_shop.h"
#include "npc/npc_vehicle.h"

namespace {

constexpr int kKind = 78;
constexpr int kLoopInterval = 1000;
constexpr int kMsgGaveGold = 1211;  // "交出了金钱 %d Ｇ。"
constexpr int kMsgMinutes = 2205;   // "%d分%d秒"
constexpr int kMsgSeconds = 2206;   // "%d秒"
constexpr int kCharaListOther = 2;
constexpr int kMapSetNormal = 0;

// Argument fields.
enum Field : int {
    F_IMAGE = 0,
    F_FARE = 1,
    F_TICKET = 2,
    F_DX = 3,
    F_DY = 4,
    F_FLOOR = 5,
    F_X = 6,
    F_Y = 7,
    F_TRAVEL = 8,
    F_DIR = 9,
    F_OFFER = 10,
    F_FAREWELL = 11,
    F_FITS = 12,
    F_NO_GOLD = 13,
    F_NO_TICKET = 14,
    F_CONFIRM = 15,
    F_TOO_MANY = 16,
    F_STATUS = 17,
};

constexpr int kWindowOffer = 412, kWindowFarewell = 413, kWindowFits = 414, kWindowNoGold = 415,
              kWindowNoTicket = 416, kWindowConfirm = 417, kWindowTooMany = 418, kWindowStatus = 419;

// The conductor's work block from slot 535: three seats of a character reference each, four cleared
// integers, the vehicle's world object, the state and the countdown.
constexpr int kSeatSlot = CHAR_NPC_WORK;             // 535-540, two slots a seat
constexpr int kSpareSlot = CHAR_NPC_WORK + 6;        // 541-544
constexpr int kVehicleObjSlot = CHAR_NPC_WORK + 10;  // 545
constexpr int kStateSlot = CHAR_NPC_WORK + 11;       // 546
constexpr int kCountdownSlot = CHAR_NPC_WORK + 12;   // 547
constexpr int kSeatsMax = 3;
constexpr int kSpareInts = 4;

// Riders are hidden from the views while on board.
constexpr int kOnBoardFlag = CHAR_WORKFLG_INVISIBLE;
constexpr int kTravellingFlag = CHAR_WORKFLG_TRAVELLING;

enum State : int { IDLE = 0, BOARDED = 1, ON_THE_WAY = 2, ARRIVED = 3, GOING_BACK = 4, BACK = 5 };
constexpr int kBoardedTicks = 5, kArrivedTicks = 5, kBackTicks = 7;

constexpr int kActionRideStart = 81, kActionRideEnd = 82, kActionShown = 80;

int arg(const Chara* npc, int field) {
    return NPC_getBarInt(NPC_getArgument(npc), field);
}
const char* text(const Chara* npc, int field) {
    const char* t = MSG_getMsgText(arg(npc, field));
    return t ? t : "";
}
// A travel time below one second would leave the countdown at 0, and the passengers stuck on board.
int travelTime(const Chara* npc) {
    const int t = arg(npc, F_TRAVEL);
    return t < 1 ? 1 : t;
}
int seatsOf(int image) {
    if (image >= 110782 && image <= 110787) return 2;
    if (image >= 110788 && image <= 110793) return 3;
    return 1;
}
int seats(const Chara* npc) {
    return seatsOf(arg(npc, F_IMAGE));
}

Chara* seat(const Chara* npc, int j) {
    return CHAR_getPtr<Chara>(npc, kSeatSlot + 2 * j);
}
void setSeat(Chara* npc, int j, Chara* c) {
    CHAR_setPtr(npc, kSeatSlot + 2 * j, c);
}
void clearSeats(Chara* npc) {
    for (int j = 0; j < kSeatsMax; ++j) setSeat(npc, j, nullptr);
}

int state(const Chara* npc) {
    return npc->data[kStateSlot];
}
void enter(Chara* npc, int s, int countdown) {
    npc->data[kStateSlot] = s;
    npc->data[kCountdownSlot] = countdown;
}

// The vehicle while its world object still names a live character of its kind; null once it is gone.
Chara* vehicleOf(const Chara* npc) {
    const int obj = npc->data[kVehicleObjSlot];
    if (obj < 0 || obj >= ObjectTableNum || OBJECT_getType(obj) != OBJTYPE_CHARA) return nullptr;
    Chara* v = CHAR_getCharPointer(OBJECT_getIndex(obj));
    if (!v || !CHAR_CheckCharPointer(v) || v->data[CHAR_USE] == 0 || v->data[CHAR_WHICHTYPE] != kKind ||
        v->data[CHAR_OBJINDEX] != obj)
        return nullptr;
    return v;
}

bool liveCharacter(const Chara* c) {
    return c && CHAR_CheckCharPointer(c) && c->data[CHAR_USE] != 0;
}

// ---- the status text --------------------------------------------------------------------------------------

int64_t secondsUntilIdle(const Chara* npc) {
    const int64_t cd = npc->data[kCountdownSlot];
    const int64_t travel = travelTime(npc);
    switch (state(npc)) {
        case BACK:
            return cd;
        case GOING_BACK:
            return cd + kBackTicks;
        case ARRIVED:
            return cd + travel + kBackTicks;
        case ON_THE_WAY:
            return cd + travel + kArrivedTicks + kBackTicks;
        case BOARDED:
            return cd + 2 * travel + kArrivedTicks + kBackTicks;
        default:
            return 0;
    }
}

// The template with "%%", "%S", "%m", "%s" and "%t" filled; a percent sign before any other character is
// dropped and the character kept.
std::string fillStatus(const char* tmpl, int64_t t) {
    std::string out;
    char buf[128];
    for (const char* p = tmpl; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        const char c = *++p;
        if (c == '\0') break;
        switch (c) {
            case '%':
                out += '%';
                break;
            case 'S':
                out += std::to_string(t);
                break;
            case 'm':
                out += std::to_string(t / 60);
                break;
            case 's':
                out += std::to_string(t % 60);
                break;
            case 't':
                if (t <= 60)
                    TRANSLATE_format(buf, sizeof buf, kMsgSeconds, static_cast<int>(t));
                else
                    TRANSLATE_format(buf, sizeof buf, kMsgMinutes, static_cast<int>(t / 60),
                                     static_cast<int>(t % 60));
                out += buf;
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

// ---- windows ----------------------------------------------------------------------------------------------

void window(Chara* npc, Chara* player, int buttons, int seqNo, const char* body) {
    NPC_ShopSendWindow(player, npc, NPC_WINDOW_MESSAGE, buttons, seqNo, body);
}
void window(Chara* npc, Chara* player, int buttons, int seqNo, Field field) {
    window(npc, player, buttons, seqNo, text(npc, field));
}
void statusWindow(Chara* npc, Chara* player) {
    window(npc, player, NPC_BUTTON_OK, kWindowStatus,
           fillStatus(text(npc, F_STATUS), secondsUntilIdle(npc)).c_str());
}

// The bag slot holding a ticket, or -1. A slot naming an item outside the table is reported by the
// index check and skipped.
int ticketSlot(Chara* player, int ticketId) {
    const int slots = CHAR_itemSlotNum();
    for (int s = CHAR_ITEMSLOT_BAG; s < slots; ++s) {
        const int item = CHAR_getItemIndex(__FILE__, __LINE__, player, s);
        if (!ITEM_CHECKINDEX(__FILE__, __LINE__, item)) continue;
        if (ITEM_getInt(item, ITEMSET_ID) == ticketId) return s;
    }
    return -1;
}

// The window that refuses the payment (gold, then ticket), or 0 when the player can pay.
int paymentRefusal(const Chara* npc, Chara* player) {
    if (player->data[CHAR_GOLD] < arg(npc, F_FARE)) return kWindowNoGold;
    const int ticket = arg(npc, F_TICKET);
    if (ticket >= 0 && ticketSlot(player, ticket) < 0) return kWindowNoTicket;
    return 0;
}

void refusalWindow(Chara* npc, Chara* player, int refusal) {
    window(npc, player, NPC_BUTTON_OK, refusal, refusal == kWindowNoGold ? F_NO_GOLD : F_NO_TICKET);
}

int partySize(Chara* player, Chara* out[CHAR_PARTYMAX]) {
    return CHAR_getPartyOrSelf(player, out);
}

// ---- talk and replies -------------------------------------------------------------------------------------

void talked(Chara* npc, Chara* player, const char*, int, int) {
    if (state(npc) != IDLE) return statusWindow(npc, player);
    window(npc, player, NPC_BUTTON_YESNO, kWindowOffer, F_OFFER);
}

void farewell(Chara* npc, Chara* player, int, int, const char*) {
    if (state(npc) != IDLE) return statusWindow(npc, player);
    window(npc, player, NPC_BUTTON_OK, kWindowFarewell, F_FAREWELL);
}

void partyCheck(Chara* npc, Chara* player, int, int, const char*) {
    if (state(npc) != IDLE) return statusWindow(npc, player);
    Chara* party[CHAR_PARTYMAX];
    if (partySize(player, party) > seats(npc))
        return window(npc, player, NPC_BUTTON_OK, kWindowTooMany, F_TOO_MANY);
    window(npc, player, NPC_BUTTON_OKCLOSE, kWindowFits, F_FITS);
}

void paymentCheck(Chara* npc, Chara* player, int, int, const char*) {
    if (state(npc) != IDLE) return statusWindow(npc, player);
    if (const int refusal = paymentRefusal(npc, player)) return refusalWindow(npc, player, refusal);
    window(npc, player, NPC_BUTTON_OKCLOSE, kWindowConfirm, F_CONFIRM);
}

// A seated member gets off its mount (the rebirth state and its look), its ride pet and out of its
// transformation; the players around see the change.
void dismount(Chara* c) {
    bool changed = false;
    if (c->data[CHAR_REBIRTHFLAG] != 0 || c->data[CHAR_REBIRTHVIEW] != 0) {
        c->data[CHAR_REBIRTHFLAG] = 0;
        c->data[CHAR_REBIRTHVIEW] = 0;
        CHAR_getWeaponClass(c);
        changed = true;
    }
    if (c->data[CHAR_RIDEPET] != -1) PET_recallWalkingPet(c);
    if (c->data[CHAR_MORPHSTEPS] > 0) {
        CHAR_endTransformation(c);
        CHAR_updateParameters(c);
        changed = true;
    }
    if (changed) CHAR_sendObjectToAround(c->data[CHAR_OBJINDEX]);
}

// The object that shows the ride's start or end: seat 0's, the next occupied seat's, else the vehicle's.
int showingObject(const Chara* npc) {
    for (int j = 0; j < kSeatsMax; ++j)
        if (Chara* c = seat(npc, j)) return c->data[CHAR_OBJINDEX];
    return npc->data[kVehicleObjSlot];
}

// The action data: two leading values, then the objects of the seats (-1 for an empty one).
void sendRide(const Chara* npc, int action, int first, int second) {
    int data[7] = {first, second, -1, -1, -1, 0, 0};
    for (int j = 0; j < kSeatsMax; ++j)
        if (Chara* c = seat(npc, j)) data[2 + j] = c->data[CHAR_OBJINDEX];
    CHAR_sendObjectData(showingObject(npc), action, data, static_cast<int>(std::size(data)), 1);
}

void board(Chara* npc, Chara* player, int, int, const char*) {
    if (state(npc) != IDLE) return statusWindow(npc, player);
    if (const int refusal = paymentRefusal(npc, player)) return refusalWindow(npc, player, refusal);
    Chara* party[CHAR_PARTYMAX];
    const int members = partySize(player, party);
    if (members > seats(npc)) return window(npc, player, NPC_BUTTON_OK, kWindowTooMany, F_TOO_MANY);
    // The ride needs its vehicle: without it nobody boards and nothing is charged.
    Chara* vehicle = vehicleOf(npc);
    if (!vehicle) return;

    clearSeats(npc);
    for (int j = 0; j < members && j < kSeatsMax; ++j) {
        if (!liveCharacter(party[j])) continue;
        setSeat(npc, j, party[j]);
        dismount(party[j]);
    }
    sendRide(npc, kActionRideStart, npc->data[kVehicleObjSlot], travelTime(npc));
    vehicle->data[CHAR_BASEIMAGENUMBER] = 0;
    enter(npc, BOARDED, kBoardedTicks);
    for (int j = 0; j < kSeatsMax; ++j)
        if (Chara* c = seat(npc, j)) CHAR_setWorkFlg(__FILE__, __LINE__, c, kOnBoardFlag, 1);

    const int fare = arg(npc, F_FARE);
    if (fare > 0 && NPC_ShopPay(player, fare)) {
        char line[256];
        TRANSLATE_format(line, sizeof line, kMsgGaveGold, fare);
        CHAR_sendSystemMessage(player, line);
        CHAR_sendStatus(player, CHAR_STATUS_GOLD);
    }
    const int ticket = arg(npc, F_TICKET);
    if (ticket >= 0) {
        char list[32];
        std::snprintf(list, sizeof list, "%d,1", ticket);
        NPC_EventDelItem(player, list, 0);
    }
}

const NpcWindowHandlerEntry kWindows[] = {
    {kWindowOffer, NPC_BUTTON_NO, farewell},
    {kWindowOffer, NPC_BUTTON_YES, partyCheck},
    {kWindowFits, NPC_BUTTON_OK, paymentCheck},
    {kWindowFits, NPC_BUTTON_CLOSE, farewell},
    {kWindowConfirm, NPC_BUTTON_OK, board},
    {kWindowConfirm, NPC_BUTTON_CLOSE, farewell},
    {0, 0, nullptr},
};

// ---- the vehicle and the cycle
// ------------------------------------------------------------------------------

// Makes the vehicle beside the conductor; false when no entry or world object is left.
bool makeVehicle(Chara* npc) {
    Chara* v = CHAR_takeFreeEntry(kCharaListOther);
    if (!v) return false;
    CHAR_clearChara(v);
    CHAR_initChara(v, kKind);
    NPC_setCharaHandlers(v, NpcHandlers{});
    if (!CHAR_runInitCallbacks(v)) {
        CHAR_freeChara(v);
        return false;
    }
    const int image = arg(npc, F_IMAGE);
    v->data[CHAR_WHICHTYPE] = kKind;
    v->data[CHAR_BASEIMAGENUMBER] = image;
    v->data[CHAR_BASEBASEIMAGENUMBER] = image;
    v->data[CHAR_MAPID] = npc->data[CHAR_MAPID];
    v->data[CHAR_FLOOR] = npc->data[CHAR_FLOOR];
    v->data[CHAR_X] = npc->data[CHAR_X] + arg(npc, F_DX);
    v->data[CHAR_Y] = npc->data[CHAR_Y] + arg(npc, F_DY);
    v->data[CHAR_DIR] = arg(npc, F_DIR);
    const ObjectRecord o = OBJECT_makeAt(OBJTYPE_CHARA, v->data[CHAR_INDEX], v->data[CHAR_MAPID],
                                         v->data[CHAR_FLOOR], v->data[CHAR_X], v->data[CHAR_Y]);
    const int obj = OBJECT_addObject(&o);
    if (obj == -1) {
        CHAR_freeChara(v);
        return false;
    }
    v->data[CHAR_OBJINDEX] = obj;
    CHAR_sendCharaToAround(obj, 0, 1);
    npc->data[kVehicleObjSlot] = obj;
    return true;
}

int init(Chara* npc) {
    npc->data[CHAR_LOOPINTERVAL] = kLoopInterval;
    clearSeats(npc);
    for (int i = 0; i < kSpareInts; ++i) npc->data[kSpareSlot + i] = 0;
    npc->data[kVehicleObjSlot] = -1;
    enter(npc, IDLE, 0);
    return makeVehicle(npc) ? 1 : 0;
}

// Every seated passenger moved to the destination, or back where it stood when that fails.
void moveSeated(Chara* npc) {
    const int floor = arg(npc, F_FLOOR), x = arg(npc, F_X), y = arg(npc, F_Y);
    for (int j = 0; j < kSeatsMax; ++j) {
        Chara* c = seat(npc, j);
        if (!c) continue;
        if (!CHAR_warp(__FILE__, __LINE__, c, kMapSetNormal, floor, x, y))
            CHAR_warp(__FILE__, __LINE__, c, c->data[CHAR_MAPID], c->data[CHAR_FLOOR], c->data[CHAR_X],
                      c->data[CHAR_Y]);
    }
    Chara* first = seat(npc, 0);
    if (first && first->data[CHAR_PARTYMODE] != CHAR_PARTY_NONE) CHAR_sendPartyInfo(first);
}

void depart(Chara* npc) {
    for (int j = 0; j < kSeatsMax; ++j)
        if (Chara* c = seat(npc, j)) CHAR_setWorkFlg(__FILE__, __LINE__, c, kTravellingFlag, 1);
    moveSeated(npc);
    enter(npc, ON_THE_WAY, travelTime(npc));
}

void arrive(Chara* npc) {
    for (int j = 0; j < kSeatsMax; ++j) {
        Chara* c = seat(npc, j);
        if (!c) continue;
        CHAR_setWorkFlg(__FILE__, __LINE__, c, kTravellingFlag, 0);
        CHAR_setWorkFlg(__FILE__, __LINE__, c, kOnBoardFlag, 0);
    }
    moveSeated(npc);
    // The ride's end shows the vehicle's look; a vehicle that is gone has none to show.
    if (const Chara* v = vehicleOf(npc))
        sendRide(npc, kActionRideEnd, v->data[CHAR_BASEBASEIMAGENUMBER], v->data[CHAR_DIR]);
    clearSeats(npc);
    npc->data[kSpareSlot + 2] = 0;
    npc->data[kSpareSlot + 3] = 0;
    enter(npc, ARRIVED, kArrivedTicks);
}

void startBack(Chara* npc) {
    enter(npc, GOING_BACK, travelTime(npc));
}

void returned(Chara* npc) {
    if (Chara* v = vehicleOf(npc)) {
        v->data[CHAR_BASEIMAGENUMBER] = v->data[CHAR_BASEBASEIMAGENUMBER];
        const int image[] = {v->data[CHAR_BASEIMAGENUMBER]};
        CHAR_sendWalkToAround(v->data[CHAR_OBJINDEX], kActionShown, image, 1);
    }
    enter(npc, BACK, kBackTicks);
}

void ready(Chara* npc) {
    enter(npc, IDLE, 0);
}

using StepFunc = void (*)(Chara*);
// The step each state runs when its countdown runs out.
constexpr StepFunc kSteps[] = {nullptr, depart, arrive, startBack, returned, ready};

// A passenger who is gone or no longer on board leaves its seat.
void dropLeavers(Chara* npc) {
    const int n = seats(npc);
    for (int j = 0; j < n && j < kSeatsMax; ++j) {
        const Chara* c = seat(npc, j);
        if (!c) continue;
        if (!liveCharacter(c) || !CHAR_getWorkFlg(__FILE__, __LINE__, c, kOnBoardFlag))
            setSeat(npc, j, nullptr);
    }
}

void loop(Chara* npc) {
    if (npc->data[kCountdownSlot] < 1) return;
    if (--npc->data[kCountdownSlot] > 0) return;
    const int s = state(npc);
    if (s >= BOARDED && s <= ARRIVED) dropLeavers(npc);
    if (s < 0 || s >= static_cast<int>(std::size(kSteps)) || !kSteps[s]) return;
    kSteps[s](npc);
}

}  // namespace

const NpcShopType NpcVehicleType = {
    .kind = kKind,
    .init = init,
    .talked = talked,
    .talkReach = NPC_SHOP_TALK_REACH,
    .replyReach = {2, 0, 0, 2},
    .windows = kWindows,
    .windowRows = static_cast<int>(std::size(kWindows)),
    .keepsWindow = false,
};

void NPC_VehicleLoop(Chara* npc) {
    if (npc && CHAR_CheckCharPointer(npc)) loop(npc);
}
