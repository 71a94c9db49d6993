// Pet mail: sending a pet with a letter, the state machine of a carrying pet, delivery, the way back
// to its owner and the lost-pet centre.

#include "char/petmail.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "char/addressbook.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_floor.h"
#include "char/char_loop.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "char/char_warp.h"
#include "char/pet.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/random.h"
#include "core/server.h"
#include "core/translate.h"
#include "core/util.h"
#include "guild/guild_services.h"
#include "item/item.h"
#include "map/map_data.h"
#include "map/map_floor.h"
#include "net/connect.h"
#include "net/kwel_send.h"
#include "npc/npc_services.h"

namespace {

constexpr const char* kSrc = "char/petmail";
constexpr const char* kCrack = "err  crack \n";
constexpr int kMsgItemLost = 1300;  // "可是，道具好像掉了。"
constexpr int kMsgNoCard = 1301;  // "%s的%s来了，可是因为没有名片所以什么事也没发生。"
constexpr int kMsgBackUndelivered = 1302;  // "%s回来了！但是邮件好像没有传给他的样子。"
constexpr int kMsgBack = 1303;             // "%s回来了！ "
constexpr int kMsgSent = 1304;             // "把宠物邮件送给了%s。"
constexpr int kMsgItemReceived = 1305;     // "由%s送来了%s。"
constexpr int kMsgItemNoRoom = 1307;       // "无法收取送来的%s。"
constexpr int kMsgItemNotHere = 1308;      // "但是在这里是无法收取物品的。"
constexpr int kMsgItemBack = 1309;         // "但是它好像把物品又带回来了。"
constexpr int kMsgItemBackGround = 1310;   // "但是好像把物品又带回来，而且还放在地上。"
constexpr int kMsgItemLostUndelivered = 1311;  // "它好像把物品弄丢了。"
constexpr int kMsgItemPutDown = 1312;          // "物品好像是被放在了。"
constexpr int kMsgAtCenter = 1313;  // "用于发宠物邮件的宠物好像被收容在走失宠物中心的样子。"
constexpr int kMsgCenterDeleted = 1314;  // "被收容在走失宠物中心的宠物因为超过领取时间而被消灭了。"
constexpr int kMsgHouseCenter = 1315;  // "在他人的家里放宠将会被送到走失宠物中心。"
constexpr int kMsgOtherGuild = 1450;  // "%s 的 %s 送过去了！但由于所属家族不同，什么事也没发生。"
constexpr int kMsgCenterDelete = 2010;  // "删除宠物邮件(%s)。"

constexpr int kTechFirst = 8900;
constexpr int kTechLast = 8903;
constexpr int kTechCells = 10;
constexpr int kBagPageSlots = 20;
constexpr int kBagFirst = 8;
constexpr int kBagLast = 27;
constexpr int kStateRest = 3;
constexpr int kFlyIntervalMs = 5000;
constexpr int kWalkIntervalMs = 500;
constexpr int kCenterIntervalMs = 3000;
constexpr int kArrivalGrace = 30;
constexpr int kAtRecipient = 10;
constexpr int kWalkFar = 11;
constexpr int kWalkMaxSteps = 50;
constexpr int kOwnerAway = 18000;
constexpr int kBesideWait = 1800;
constexpr int kBesideFar = 12;
constexpr int kCenterKeep = 604800;
constexpr int kNearTries = 10;
constexpr int kCenterTries = 100;
// BufIndex of a pet whose letter was given up on the way: its slot is already free again, and the
// owner is told the letter did not arrive.
constexpr int kLetterGivenUp = -2;

enum MailMode : int {
    kNoMail = 0,
    kWaitTakeOff = 1,
    kFlying = 2,
    kAtTarget = 3,
    kWalkBack = 4,
    kSkyWait = 5,
    kBeside = 6,
    kCenter = 7,
};

struct SpeedRow {
    int maxSum;  // rows up to this allocation sum
    int bounds[3];
};
constexpr SpeedRow kSpeedRows[] = {
    {90, {40, 70, 90}},  {94, {35, 65, 85}},         {99, {25, 50, 75}},
    {104, {15, 35, 65}}, {0x7fffffff, {10, 30, 60}},
};
constexpr int kFlyTimes[] = {5, 30, 120, 240};
constexpr int kFlyTimeOther = 600;

int32_t* d(Chara* c) {
    return c->data;
}

void systemLine(Chara* c, const char* text) {
    if (c) CHAR_sendSystemMessage(c, text);
}
template <typename... A>
void tell(Chara* c, int id, A... args) {
    char text[512];
    TRANSLATE_format(text, sizeof text, id, args...);
    systemLine(c, text);
}

bool busy(const Chara* c) {
    return c->data[CHAR_BATTLEMODE] != 0 || CHAR_getWorkFlg(kSrc, __LINE__, c, CHAR_WORKFLG_INVISIBLE);
}

// The owner online here: found by account id and registration number, with the owner name.
Chara* ownerOf(Chara* pet) {
    Chara* o =
        ADDRESSBOOK_getCharPointer(CHAR_getChar(pet, CHAR_OWNERCDKEY), pet->data[CHAR_PET_OWNERREGISTNUMBER]);
    if (!o || std::strcmp(CHAR_getChar(o, CHAR_NAME), CHAR_getChar(pet, CHAR_OWNERCHARANAME)) != 0)
        return nullptr;
    return o;
}

Chara* recipientOf(const OffMsg* m) {
    Chara* r = ADDRESSBOOK_getCharPointer(m->ToCdKey, m->ToRegistNumber);
    if (!r || std::strcmp(CHAR_getChar(r, CHAR_NAME), m->ToName) != 0) return nullptr;
    return r;
}

// The letter of the pet's slot, when it is in use and was written by the pet's owner.
OffMsg* letterOf(Chara* pet) {
    OffMsg* m = PETMAIL_getOffMsg(pet->data[CHAR_PET_MAILBUFINDEX]);
    if (!m || !m->Use) return nullptr;
    if (std::strcmp(m->FromCdKey, CHAR_getChar(pet, CHAR_OWNERCDKEY)) != 0 ||
        m->FromRegistNumber != pet->data[CHAR_PET_OWNERREGISTNUMBER])
        return nullptr;
    return m;
}

void setMode(Chara* pet, int mode, int intervalMs) {
    pet->data[CHAR_PET_MAILMODE] = mode;
    pet->data[CHAR_PET_MAILIDLETIME] = NowTime.sec;
    pet->data[CHAR_LOOPINTERVAL] = intervalMs;
}

void toSky(Chara* pet) {
    CHAR_WARP(pet, PETMAIL_SKY_MAPSET, PETMAIL_SKY_FLOOR, PETMAIL_SKY_X, PETMAIL_SKY_Y);
    pet->data[CHAR_PET_MAILIDLETIME] = NowTime.sec;
    pet->data[CHAR_LOOPINTERVAL] = kFlyIntervalMs;
}

void warpNear(Chara* pet, Chara* player) {
    const int32_t* p = player->data;
    int x = p[CHAR_X], y = p[CHAR_Y];
    for (int i = 0; i < kNearTries; ++i) {
        const int cx = p[CHAR_X] + UTIL_random(-1, 1), cy = p[CHAR_Y] + UTIL_random(-1, 1);
        if (MAP_walkAble(p[CHAR_MAPID], p[CHAR_FLOOR], cx, cy)) {
            x = cx;
            y = cy;
            break;
        }
    }
    CHAR_WARP(pet, p[CHAR_MAPID], p[CHAR_FLOOR], x, y);
}

bool onCenterPlace(const Chara* c) {
    return PETMAIL_isCenterPlace(c->data[CHAR_MAPID], c->data[CHAR_FLOOR]) != 0;
}

bool inDungeonSet(const Chara* c) {
    const int set = c->data[CHAR_MAPID];
    return set >= 1 && set <= 3;
}

int flightEnd(Chara* pet) {
    return pet->data[CHAR_PET_MAILIDLETIME] + PETMAIL_getFlyTime(pet);
}

void itemLog(const char* account, const char* name, int item, const char* kind, const Chara* at) {
    LOG_item(account, name, ITEM_getInt(item, ITEMSET_ID), kind, at->data[CHAR_MAPID], at->data[CHAR_FLOOR],
             at->data[CHAR_X], at->data[CHAR_Y]);
}

int carriedItem(Chara* pet) {
    const int item = CHAR_getItemIndex(kSrc, __LINE__, pet, PETMAIL_ITEM_SLOT);
    return ITEM_isLive(item) ? item : -1;
}

// Moves an item out of one character's slot into the other's bag; the bag slot, or -1 (the item stays).
int moveToBag(Chara* from, int fromSlot, Chara* to, int item) {
    CHAR_setItemIndex(kSrc, __LINE__, from, fromSlot, -1);
    const int slot = CHAR_addItemToItemBox(kSrc, __LINE__, to, item);
    if (slot >= kBagFirst && slot < CHAR_ITEMSLOT_MAX && CHAR_getItemIndex(kSrc, __LINE__, to, slot) == item)
        return slot;
    CHAR_setItemIndex(kSrc, __LINE__, from, fromSlot, item);
    return -1;
}

// The next free-for-departure cell beside the sender: in front, its own cell, then clockwise.
void departureCell(const Chara* s, int* x, int* y) {
    const int dir = s->data[CHAR_DIR] & 7;
    const int order[9] = {dir, -1, dir + 1, dir + 2, dir + 3, dir + 4, dir + 5, dir + 6, dir + 7};
    for (int k : order) {
        int cx = s->data[CHAR_X], cy = s->data[CHAR_Y];
        if (k >= 0) {
            cx += CHAR_directionTable[k & 7].dx;
            cy += CHAR_directionTable[k & 7].dy;
        }
        if (PET_checkDropPosition(s->data[CHAR_MAPID], s->data[CHAR_FLOOR], cx, cy)) {
            *x = cx;
            *y = cy;
            return;
        }
    }
    *x = s->data[CHAR_X];
    *y = s->data[CHAR_Y];
}

// The recipient of a request: the card or the guild member record; false when there is none.
bool requestTarget(Chara* sender, int target, int option, char* cdkey, char* name, int* regist) {
    if (option & PETMAIL_OPTION_GUILD) {
        const GuildMember* m = GUILD_getCharGuildMember(sender, target);
        if (!m) return false;
        std::snprintf(cdkey, PETMAIL_KEY_LEN, "%s", m->cdkey);
        std::snprintf(name, PETMAIL_KEY_LEN, "%s", m->charName);
        *regist = m->registNumber;
        return true;
    }
    CharaPlayerExt* ext = CHAR_getPlayerExt(sender);
    if (target < 0 || target >= ADDRESSBOOK_MAX || !ext->addressBook[target].use) return false;
    const AddressBookEntry& card = ext->addressBook[target];
    std::snprintf(cdkey, PETMAIL_KEY_LEN, "%s", card.cdkey);
    std::snprintf(name, PETMAIL_KEY_LEN, "%s", card.charName);
    *regist = card.registNumber;
    return true;
}

int allocSum(const Chara* pet) {
    int s = 0;
    for (int n = 1; n <= 5; ++n) s += PET_getGrowthRank(pet, n);
    return s;
}

// The guild member number of the letter's owner in the recipient's guild: found (true) with its number.
bool guildMemberNumber(Chara* recipient, Chara* pet, int* number) {
    GuildRecord* g = CHAR_getGuild(recipient);
    const GuildMember* m =
        g ? GUILD_findMember(g, CHAR_getChar(pet, CHAR_OWNERCDKEY), pet->data[CHAR_PET_OWNERREGISTNUMBER])
          : nullptr;
    if (!m) return false;
    *number = m->registSeq;
    return true;
}

void arrival(Chara* pet) {
    OffMsg* m = letterOf(pet);
    Chara* r = m ? recipientOf(m) : nullptr;
    const bool late = NowTime.sec > flightEnd(pet) + kArrivalGrace;
    auto turnHome = [&] {
        PETMAIL_giveUpLetter(pet);
        setMode(pet, kWalkBack, kWalkIntervalMs);
    };
    if (!r || inDungeonSet(r) || PETMAIL_isImpossiblePlace(r->data[CHAR_MAPID], r->data[CHAR_FLOOR])) {
        if (late) turnHome();
        return;
    }
    if (busy(r)) {
        turnHome();
        return;
    }
    if (onCenterPlace(r)) {
        PETMAIL_GotoCenter(pet, 0);
        if (late) setMode(pet, kWalkBack, kWalkIntervalMs);
        return;
    }
    setMode(pet, kAtTarget, pet->data[CHAR_LOOPINTERVAL]);
    warpNear(pet, r);
    PETMAIL_Deliver(pet, r);
}

void backToReturnPoint(Chara* pet) {
    const int32_t* p = pet->data;
    const int set = p[CHAR_PET_MAILFROMMAPID], floor = p[CHAR_PET_MAILFROMFLOOR];
    if (PETMAIL_isCenterPlace(set, floor)) {
        PETMAIL_GotoCenter(pet, 0);
        return;
    }
    CHAR_WARP(pet, set, floor, p[CHAR_PET_MAILFROMX], p[CHAR_PET_MAILFROMY]);
    setMode(pet, kBeside, kFlyIntervalMs);
    PETMAIL_giveUpLetter(pet);
    const int item = carriedItem(pet);
    if (item < 0) return;
    itemLog(CHAR_getChar(pet, CHAR_CDKEY), CHAR_getChar(pet, CHAR_OWNERCHARANAME), item, "pm_returntimeout",
            pet);
    if (!CHAR_dropItem(pet, PETMAIL_ITEM_SLOT)) {
        CHAR_setItemIndex(kSrc, __LINE__, pet, PETMAIL_ITEM_SLOT, -1);
        ITEM_deleteItem(item, kSrc, __LINE__);
    }
}

void deleteAtCenter(Chara* pet) {
    LOG_pet(CHAR_getChar(pet, CHAR_CDKEY), CHAR_getChar(pet, CHAR_OWNERCHARANAME),
            CHAR_getChar(pet, CHAR_NAME), CHAR_getChar(pet, CHAR_OWNTITLE), pet->data[CHAR_LV], "CenterDel",
            pet->data[CHAR_MAPID], pet->data[CHAR_FLOOR], pet->data[CHAR_X], pet->data[CHAR_Y]);
    if (Chara* o = ownerOf(pet)) tell(o, kMsgCenterDeleted);
    CONSOLE_msg(kMsgCenterDelete, CHAR_getUseName(pet));
    CHAR_deleteChara(pet);
}

void stepTowards(Chara* pet, Chara* owner) {
    const int dir = PETMAIL_getDirTo(pet, owner);
    const int walk = dir < 0 ? -1
                             : PETMAIL_getWalkableDir(pet->data[CHAR_MAPID], pet->data[CHAR_FLOOR],
                                                      pet->data[CHAR_X], pet->data[CHAR_Y], dir);
    if (walk >= 0) CHAR_walk(pet, walk, 0);
}

bool stepWalkBack(Chara* pet, Chara* owner) {
    const int dir = PETMAIL_getDirTo(pet, owner);
    if (dir < 0) return false;
    const int walk = PETMAIL_getWalkableDir(pet->data[CHAR_MAPID], pet->data[CHAR_FLOOR], pet->data[CHAR_X],
                                            pet->data[CHAR_Y], dir);
    if (walk < 0 || CHAR_walk(pet, walk, 0) != CHAR_WALK_DONE) return false;
    return ++pet->data[CHAR_WALKCOUNT] <= kWalkMaxSteps;
}

void stateWaitTakeOff(Chara* pet) {
    OffMsg* m = letterOf(pet);
    Chara* r = m ? recipientOf(m) : nullptr;
    if (r && busy(r)) return;
    // A pet already in the sky flies on from where it is, so it never waits there for good.
    if (pet->data[CHAR_MAPID] != PETMAIL_SKY_MAPSET || pet->data[CHAR_FLOOR] != PETMAIL_SKY_FLOOR) toSky(pet);
    pet->data[CHAR_PET_MAILMODE] = kFlying;
}

void stateFlying(Chara* pet) {
    if (NowTime.sec < flightEnd(pet)) return;
    arrival(pet);
}

void stateAtTarget(Chara* pet) {
    if (NowTime.sec < pet->data[CHAR_PET_MAILIDLETIME] + kAtRecipient) return;
    setMode(pet, kWalkBack, kWalkIntervalMs);
    pet->data[CHAR_WALKCOUNT] = 0;
}

void skyAndWait(Chara* pet) {
    toSky(pet);
    pet->data[CHAR_PET_MAILMODE] = kSkyWait;
}

void stateWalkBack(Chara* pet) {
    Chara* o = ownerOf(pet);
    if (!o) return skyAndWait(pet);
    if (busy(o)) return;
    const int dist = NPC_getDistance(pet, o);
    if (dist < 0 || dist > kWalkFar) return skyAndWait(pet);
    if (dist <= 1) {
        PETMAIL_ReturnPet(pet, o);
        setMode(pet, kBeside, kFlyIntervalMs);
        return;
    }
    if (!stepWalkBack(pet, o)) skyAndWait(pet);
}

void stateSkyWait(Chara* pet) {
    Chara* o = ownerOf(pet);
    if (o && !busy(o)) {
        if (onCenterPlace(o)) {
            PETMAIL_GotoCenter(pet, 0);
            return;
        }
        setMode(pet, kBeside, pet->data[CHAR_LOOPINTERVAL]);
        warpNear(pet, o);
        PETMAIL_ReturnPet(pet, o);
        return;
    }
    if (o) return;
    if (NowTime.sec > pet->data[CHAR_PET_MAILIDLETIME] + kOwnerAway) backToReturnPoint(pet);
}

void stateBeside(Chara* pet) {
    if (NowTime.sec > pet->data[CHAR_PET_MAILIDLETIME] + kBesideWait) {
        PETMAIL_GotoCenter(pet, 0);
        return;
    }
    Chara* o = ownerOf(pet);
    if (!o) return;
    const int dist = NPC_getDistance(pet, o);
    if (dist >= 0 && dist < kBesideFar) return;
    if (onCenterPlace(o))
        PETMAIL_GotoCenter(pet, 0);
    else
        warpNear(pet, o);
}

void stateCenter(Chara* pet) {
    if (NowTime.sec > pet->data[CHAR_PET_MAILIDLETIME] + kCenterKeep) return deleteAtCenter(pet);
    Chara* o = ownerOf(pet);
    if (!o) return;
    const int32_t* p = o->data;
    if (p[CHAR_MAPID] != PETMAIL_SKY_MAPSET || p[CHAR_FLOOR] != PETMAIL_CENTER_FLOOR || p[CHAR_X] < 5 ||
        p[CHAR_X] > 43 || p[CHAR_Y] < 2 || p[CHAR_Y] > 20)
        return;
    const int dist = NPC_getDistance(pet, o);
    if (dist >= 2) stepTowards(pet, o);
}

using StateStep = void (*)(Chara* pet);
constexpr StateStep kStates[] = {nullptr,       stateWaitTakeOff, stateFlying, stateAtTarget,
                                 stateWalkBack, stateSkyWait,     stateBeside, stateCenter};

}  // namespace

void PETMAIL_giveUpLetter(Chara* pet) {
    if (letterOf(pet)) PETMAIL_freeOffMsg(pet->data[CHAR_PET_MAILBUFINDEX]);
    pet->data[CHAR_PET_MAILBUFINDEX] = kLetterGivenUp;
}

int PETMAIL_isCenterPlace(int mapSet, int floor) {
    return mapSet == 0 && (floor == 11032 || (floor >= 59600 && floor <= 59659)) ? 1 : 0;
}

int PETMAIL_hasMailTech(const Chara* pet) {
    const CharaPetSkills* s = CHAR_getPetSkills(pet);
    if (!s) return 0;
    for (int i = 0; i < kTechCells; ++i)
        if (s->techId[i] >= kTechFirst && s->techId[i] <= kTechLast) return 1;
    return 0;
}

int PETMAIL_speedClass(int sum, int v) {
    for (const SpeedRow& row : kSpeedRows) {
        if (sum > row.maxSum) continue;
        int cls = 0;
        while (cls < 3 && v >= row.bounds[cls]) ++cls;
        return cls;
    }
    return 3;
}

int PETMAIL_getFlyTime(Chara* pet) {
    if (!PETMAIL_hasMailTech(pet)) CONSOLE_printf("%s", kCrack);
    const int cls = pet->data[CHAR_PET_MAILEFFECT];
    return cls >= 0 && cls < 4 ? kFlyTimes[cls] : kFlyTimeOther;
}

int PETMAIL_getDirTo(const Chara* from, const Chara* to) {
    if (from->data[CHAR_FLOOR] != to->data[CHAR_FLOOR]) return -1;
    const int dx = to->data[CHAR_X] - from->data[CHAR_X], dy = to->data[CHAR_Y] - from->data[CHAR_Y];
    return CHAR_directionFromDelta((dx > 0) - (dx < 0), (dy > 0) - (dy < 0));
}

int PETMAIL_getWalkableDir(int mapSet, int floor, int x, int y, int dir) {
    if (dir < 0 || dir > 7) return -1;
    auto open = [&](int k) {
        return MAP_walkAble(mapSet, floor, x + CHAR_directionTable[k].dx, y + CHAR_directionTable[k].dy) != 0;
    };
    if (dir % 2 == 0) return open(dir) ? dir : -1;
    const int a = dir - 1, b = (dir + 1) % 8;
    if (open(a)) return open(b) && open(dir) ? dir : a;
    return open(b) ? b : -1;
}

void PETMAIL_deliveryText(Chara* pet, const OffMsg* m, char* out, int size) {
    char name[128];
    UTIL_escapeField(CHAR_getUseName(pet), name, sizeof name);
    const int item = carriedItem(pet);
    std::snprintf(out, static_cast<size_t>(size), "%4d/%2d/%02d %2d:%02d|%s|%d|%d|%s|%d",
                  NowTm.tm_year + 1900, NowTm.tm_mon + 1, NowTm.tm_mday, NowTm.tm_hour, NowTm.tm_min, m->Text,
                  pet->data[CHAR_BASEIMAGENUMBER], pet->data[CHAR_LV], name,
                  item >= 0 ? ITEM_getInt(item, ITEMSET_BASEIMAGENUMBER) : -1);
}

void PETMAIL_ClientSend(Chara* sender, int target, int petSlot, int itemSlot, const char* text, int option) {
    if (!sender || !CHAR_CheckPlayerPointer(sender) || !CHAR_getPlayerExt(sender)) return;
    char toKey[PETMAIL_KEY_LEN], toName[PETMAIL_KEY_LEN];
    int toReg = 0;
    if (!requestTarget(sender, target, option, toKey, toName, &toReg)) return;
    int bagSlot = -1, item = -1;
    if (itemSlot != -1) {
        // Only a bag slot of the shown page; a number outside it would reach the equipment.
        if (itemSlot < kBagFirst || itemSlot > kBagLast) {
            CONSOLE_printf("%s", kCrack);
            return;
        }
        bagSlot = itemSlot + sender->data[CHAR_SHOWNBAGPAGE] * kBagPageSlots;
        if (bagSlot >= CHAR_ITEMSLOT_MAX) {
            CONSOLE_printf("%s", kCrack);
            return;
        }
        item = CHAR_getItemIndex(kSrc, __LINE__, sender, bagSlot);
        if (!ITEM_isLive(item)) {
            item = -1;
        } else if (ITEM_getInt(item, ITEMSET_CANPETMAIL) == 0) {
            CONSOLE_printf("%s", kCrack);
            return;
        }
    }
    if (petSlot < 0 || petSlot >= CHAR_MAXPETHAVE) return;
    Chara* pet = CHAR_getPet(sender, petSlot);
    if (!pet || !CHAR_CheckCharPointer(pet) || pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] == kStateRest)
        return;
    if (!PETMAIL_hasMailTech(pet)) {
        CONSOLE_printf("%s", kCrack);
        return;
    }
    if (sender->data[CHAR_RIDEPET] == petSlot) PET_recallWalkingPet(sender);
    if (sender->data[CHAR_WALKINGPET] == petSlot) {
        sender->data[CHAR_WALKINGPET] = -1;
        CHAR_sendObjectToAround(sender->data[CHAR_OBJINDEX]);
    }
    const int index = PETMAIL_takeOffMsg();
    if (index < 0) {
        CONSOLE_printf("offmsg buffer over\n");
        return;
    }
    OffMsg& m = PETMAIL_offMsg.slots[index];
    m = OffMsg{};
    m.Use = 1;
    m.SendTime = NowTime.sec;
    std::snprintf(m.FromCdKey, sizeof m.FromCdKey, "%s", CHAR_getChar(sender, CHAR_CDKEY));
    std::snprintf(m.FromName, sizeof m.FromName, "%s", CHAR_getChar(sender, CHAR_NAME));
    m.FromRegistNumber = sender->data[CHAR_REGISTNUMBER];
    std::snprintf(m.ToCdKey, sizeof m.ToCdKey, "%s", toKey);
    std::snprintf(m.ToName, sizeof m.ToName, "%s", toName);
    m.ToRegistNumber = toReg;
    std::snprintf(m.Text, sizeof m.Text, "%s", text ? text : "");
    m.Option = option;
    PETMAIL_offMsg.last = index;

    int32_t* p = d(pet);
    CHAR_setCallback<CharLoopFunc>(pet, CHAR_LOOPFUNC_PTR, &PETMAIL_Proc);
    p[CHAR_LOOPSTARTSEC] = NowTime.sec;
    p[CHAR_LOOPSTARTUSEC] = NowTime.usec;
    if (item >= 0) {
        CHAR_setItemIndex(kSrc, __LINE__, sender, bagSlot, -1);
        CHAR_setItemIndex(kSrc, __LINE__, pet, PETMAIL_ITEM_SLOT, item);
        ITEM_setCharPointer(item, pet);
        CHAR_sendItemDataOne(sender, bagSlot);
        itemLog(CHAR_getChar(sender, CHAR_CDKEY), CHAR_getChar(sender, CHAR_NAME), item, "pm_have", sender);
    }
    p[CHAR_PET_MAILBUFINDEX] = index;
    p[CHAR_PET_MAILIDLETIME] = NowTime.sec;
    p[CHAR_PET_MAILFROMMAPID] = sender->data[CHAR_MAPID];
    p[CHAR_PET_MAILFROMFLOOR] = sender->data[CHAR_FLOOR];
    p[CHAR_PET_MAILFROMX] = sender->data[CHAR_X];
    p[CHAR_PET_MAILFROMY] = sender->data[CHAR_Y];
    p[CHAR_PET_MAILDROPITEMFLG] = 0;
    p[CHAR_WALKCOUNT] = 0;
    p[CHAR_PET_MAILEFFECT] = GameRules.petmailspeedclass >= 0
                                 ? GameRules.petmailspeedclass
                                 : PETMAIL_speedClass(allocSum(pet), UTIL_random(0, 99));
    PET_logAction(sender, pet, (option & PETMAIL_OPTION_GUILD) ? "GuildPetMailDrop" : "PetMailDrop");

    int x = 0, y = 0;
    departureCell(sender, &x, &y);
    p[CHAR_PET_MAILMODE] = kFlying;
    if (PET_dropPet(sender, petSlot, PETMAIL_SKY_MAPSET, PETMAIL_SKY_FLOOR, PETMAIL_SKY_X, PETMAIL_SKY_Y)) {
        MAP_sendArroundChar(p[CHAR_BASEIMAGENUMBER], p[CHAR_OBJINDEX], sender->data[CHAR_MAPID],
                            sender->data[CHAR_FLOOR], x, y, sender->data[CHAR_DIR], p[CHAR_PET_MAILEFFECT],
                            0);
        p[CHAR_LOOPINTERVAL] = kFlyIntervalMs;
        tell(sender, kMsgSent, toName);
        return;
    }
    p[CHAR_PET_MAILMODE] = kNoMail;
    PETMAIL_freeOffMsg(index);
    p[CHAR_PET_MAILBUFINDEX] = -1;
    if (item >= 0) {
        const int slot = moveToBag(pet, PETMAIL_ITEM_SLOT, sender, item);
        if (slot >= 0) {
            ITEM_setCharPointer(item, sender);
            CHAR_sendItemDataOne(sender, slot);
        }
        itemLog(CHAR_getChar(sender, CHAR_CDKEY), CHAR_getChar(sender, CHAR_NAME), item, "PetMailErr",
                sender);
    }
}

void PETMAIL_Deliver(Chara* pet, Chara* r) {
    OffMsg* m = letterOf(pet);
    if (!m) return;
    const char* ownerName = CHAR_getChar(pet, CHAR_OWNERCHARANAME);
    const bool guild = (m->Option & PETMAIL_OPTION_GUILD) != 0;
    int address = -1;
    if (guild) {
        if (!guildMemberNumber(r, pet, &address)) {
            tell(r, kMsgNoCard, ownerName, CHAR_getUseName(pet));
            return;
        }
        if (address < 0) {
            tell(r, kMsgOtherGuild, ownerName, CHAR_getUseName(pet));
            return;
        }
    } else {
        address = ADDRESSBOOK_getIndex(r, CHAR_getChar(pet, CHAR_OWNERCDKEY),
                                       pet->data[CHAR_PET_OWNERREGISTNUMBER]);
        if (address < 0) {
            tell(r, kMsgNoCard, ownerName, CHAR_getUseName(pet));
            return;
        }
    }
    char delivery[2048];
    PETMAIL_deliveryText(pet, m, delivery, sizeof delivery);
    char notice[512] = "";
    const int item = carriedItem(pet);
    if (!PETMAIL_hasMailTech(pet)) {
        CONSOLE_printf("%s", kCrack);
    } else if (item >= 0) {
        if (inDungeonSet(r) || PETMAIL_isImpossiblePlace(r->data[CHAR_MAPID], r->data[CHAR_FLOOR])) {
            TRANSLATE_format(notice, sizeof notice, kMsgItemNotHere);
        } else {
            const int slot = moveToBag(pet, PETMAIL_ITEM_SLOT, r, item);
            if (slot < 0) {
                TRANSLATE_format(notice, sizeof notice, kMsgItemNoRoom, ITEM_getNameByJudge(item));
            } else {
                ITEM_setCharPointer(item, r);
                CHAR_checkHaveItemEffect(r, item);
                CHAR_sendItemDataOne(r, slot);
                itemLog(CHAR_getChar(r, CHAR_CDKEY), CHAR_getChar(r, CHAR_NAME), item,
                        guild ? "gpm_getitem" : "pm_getitem", pet);
                TRANSLATE_format(notice, sizeof notice, kMsgItemReceived, ownerName,
                                 ITEM_getNameByJudge(item));
            }
        }
    }
    const int fd = CONNECT_getFdFromChar(r);
    if (fd >= 0) {
        if (guild)
            kwelproto_Rll_send(fd, address, delivery, m->Option & 0xff);
        else
            kwelproto_Mhbt_send(fd, address, delivery, m->Option);
        if (notice[0]) systemLine(r, notice);
    }
    LOG_write(LOG_TALK, "CDKEY=%s\tTEXT=%s", CHAR_getChar(pet, CHAR_OWNERCDKEY), m->Text);
    PETMAIL_freeOffMsg(pet->data[CHAR_PET_MAILBUFINDEX]);
    pet->data[CHAR_PET_SENDMAILCOUNT] += 1;
    pet->data[CHAR_PET_MAILBUFINDEX] = -1;
}

void PETMAIL_ReturnPet(Chara* pet, Chara* owner) {
    int32_t* p = d(pet);
    const int item = carriedItem(pet);
    if (item >= 0) {
        const char* kind;
        const int slot = moveToBag(pet, PETMAIL_ITEM_SLOT, owner, item);
        if (slot >= 0) {
            ITEM_setCharPointer(item, owner);
            CHAR_sendItemDataOne(owner, slot);
            p[CHAR_PET_MAILDROPITEMFLG] = 3;
            kind = "pm_return";
        } else if (CHAR_dropItem(pet, PETMAIL_ITEM_SLOT)) {
            p[CHAR_PET_MAILDROPITEMFLG] = 2;
            kind = "pm_returnputground";
        } else {
            CHAR_setItemIndex(kSrc, __LINE__, pet, PETMAIL_ITEM_SLOT, -1);
            p[CHAR_PET_MAILDROPITEMFLG] = 1;
            kind = "pm_returnandlapse";
        }
        itemLog(CHAR_getChar(owner, CHAR_CDKEY), CHAR_getChar(owner, CHAR_NAME), item, kind, pet);
        if (p[CHAR_PET_MAILDROPITEMFLG] == 1) ITEM_deleteItem(item, kSrc, __LINE__);
    }
    const int result = p[CHAR_PET_MAILDROPITEMFLG];
    if (p[CHAR_PET_MAILBUFINDEX] == -1) {
        tell(owner, kMsgBack, CHAR_getUseName(pet));
        static constexpr int kAfter[] = {0, kMsgItemLost, kMsgItemBackGround, kMsgItemBack, kMsgItemPutDown};
        if (result >= 1 && result <= 4) tell(owner, kAfter[result]);
        return;
    }
    const char* given = CHAR_getChar(pet, CHAR_OWNTITLE);
    tell(owner, kMsgBackUndelivered, given[0] ? given : CHAR_getChar(pet, CHAR_NAME));
    PETMAIL_giveUpLetter(pet);
    p[CHAR_PET_MAILBUFINDEX] = -1;
    if (result == 1) {
        tell(owner, kMsgItemLostUndelivered);
    } else if (result == 2) {
        tell(owner, kMsgItemPutDown);
        p[CHAR_PET_MAILDROPITEMFLG] = 4;
    } else {
        p[CHAR_PET_MAILDROPITEMFLG] = 1;
    }
}

void PETMAIL_GotoCenter(Chara* pet, int reason) {
    int x = 0, y = 0;
    for (int i = 0; i < kCenterTries; ++i) {
        x = UTIL_random(0, 1) ? UTIL_random(26, 43) : UTIL_random(5, 22);
        y = UTIL_random(2, 20);
        if (PET_checkDropPosition(PETMAIL_SKY_MAPSET, PETMAIL_CENTER_FLOOR, x, y)) break;
    }
    setMode(pet, kCenter, kCenterIntervalMs);
    PETMAIL_giveUpLetter(pet);
    pet->data[CHAR_PET_MAILBUFINDEX] = -1;
    const int item = carriedItem(pet);
    if (item >= 0) {
        itemLog(CHAR_getChar(pet, CHAR_CDKEY), CHAR_getChar(pet, CHAR_OWNERCHARANAME), item, "pm_gotocenter",
                pet);
        CHAR_setItemIndex(kSrc, __LINE__, pet, PETMAIL_ITEM_SLOT, -1);
        ITEM_deleteItem(item, kSrc, __LINE__);
    }
    LOG_write(LOG_PET, "%s:%s\t%s:%s:Lv %d=%s,(%d,%d,%d,%d)(%d:%d)", CHAR_getChar(pet, CHAR_CDKEY),
              CHAR_getChar(pet, CHAR_OWNERCHARANAME), CHAR_getChar(pet, CHAR_NAME),
              CHAR_getChar(pet, CHAR_OWNTITLE), pet->data[CHAR_LV], "GotoCenetr", pet->data[CHAR_MAPID],
              pet->data[CHAR_FLOOR], pet->data[CHAR_X], pet->data[CHAR_Y], NowTm.tm_hour, NowTm.tm_min);
    ADDRESSBOOK_sendSysMail(CHAR_getChar(pet, CHAR_OWNERCDKEY), pet->data[CHAR_PET_OWNERREGISTNUMBER],
                            TRANSLATE_getText(reason == 1 ? kMsgHouseCenter : kMsgAtCenter));
    CHAR_WARP(pet, PETMAIL_SKY_MAPSET, PETMAIL_CENTER_FLOOR, x, y);
}

void PETMAIL_Proc(Chara* pet) {
    if (!pet || !CHAR_CheckCharPointer(pet)) return;
    const int mode = pet->data[CHAR_PET_MAILMODE];
    if (mode < 0 || mode > kCenter || !kStates[mode]) return;
    kStates[mode](pet);
}
