// The condition lists of event-script block and window section lines: the table of condition names,
// what each computes from the talker, its party, its items or the NPC, the comparison of the value list,
// and the joining with "&&" and "||".

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_fever.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "core/console.h"
#include "core/msgtext.h"
#include "core/random.h"
#include "core/server.h"
#include "core/translate.h"
#include "guild/guild_services.h"
#include "item/item.h"
#include "item/item_custom.h"
#include "item/item_fields.h"
#include "lua/npc_lua.h"
#include "map/map_services.h"
#include "map/ship.h"
#include "npc/npc_args.h"
#include "npc/npc_event.h"
#include "npc/npc_itemcount.h"
#include "npc/npc_warp.h"
#include "skill/skill_services.h"

EventCondValueList EventCondValues;

const char* const EventWindowSectionNames[3] = {"windowok", "windowyes", "windowno"};

const EventCondEntry EventCondTable[] = {
    // The talker's own slots.
    {"level", CHAR_LV, 0},
    {"lp", CHAR_HP, 0},
    {"fp", CHAR_FP, 0},
    {"gold", CHAR_GOLD, 0},
    {"imagetype", CHAR_IMAGETYPE, 0},
    {"jobancestry", CHAR_JOBANCESTRY, 0},
    {"jobrank", CHAR_JOBRANK, 0},
    {"job", CHAR_MAINJOB, 0},
    {"charm", CHAR_CHARM, 0},
    {"bimage", CHAR_BASEIMAGENUMBER, 0},
    {"bbimage", CHAR_BASEBASEIMAGENUMBER, 0},
    {"metamocount", CHAR_MORPHSTEPS, 0},
    {"trueimage", CHAR_ORIGINALIMAGENUMBER, 0},
    {"maxlp", CHAR_MAXHP, 0},
    {"maxfp", CHAR_MAXFP, 0},
    {"fame", CHAR_FAME, 0},
    {"floor", CHAR_FLOOR, 0},
    {"xpos", CHAR_X, 0},
    {"ypos", CHAR_Y, 0},
    {"houseid", CHAR_HOUSEID, 0},
    {"luck", CHAR_LUCK, 0},
    // The computed conditions, longer names before their prefixes.
    {"nowevent", -1, EVENT_COND_NOWEVENT},
    {"endevent", -1, EVENT_COND_ENDEVENT},
    {"haveitem", -1, EVENT_COND_HAVEITEM},
    {"itemspace", -1, EVENT_COND_ITEMSPACE},
    {"itemcreatetime", -1, EVENT_COND_ITEMCREATETIME},
    {"itemdurper", -1, EVENT_COND_ITEMDURPER},
    {"itemdur", -1, EVENT_COND_ITEMDUR},
    {"item", -1, EVENT_COND_ITEM},
    {"group", -1, EVENT_COND_GROUP},
    {"rank", -1, EVENT_COND_RANK},
    {"skilllevel", -1, EVENT_COND_SKILLLEVEL},
    {"petspace", -1, EVENT_COND_PETSPACE},
    {"petlevel", -1, EVENT_COND_PETLEVEL},
    {"leak0item", -1, EVENT_COND_LEAK0ITEM},
    {"leak1item", -1, EVENT_COND_LEAK1ITEM},
    {"haveleak0item", -1, EVENT_COND_HAVELEAK0ITEM},
    {"haveleak1item", -1, EVENT_COND_HAVELEAK1ITEM},
    {"stackitemspace", -1, EVENT_COND_STACKITEMSPACE},
    {"strcmpchat", -1, EVENT_COND_STRCMPCHAT},
    {"strstrchat", -1, EVENT_COND_STRSTRCHAT},
    {"havetitle", -1, EVENT_COND_HAVETITLE},
    {"weapon", -1, EVENT_COND_WEAPON},
    {"nowtime", -1, EVENT_COND_NOWTIME},
    {"visitor", -1, EVENT_COND_VISITOR},
    {"drugdish", -1, EVENT_COND_DRUGDISH},
    {"equipitem", -1, EVENT_COND_EQUIPITEM},
    {"houselimit", -1, EVENT_COND_HOUSELIMIT},
    {"shipchardown", -1, EVENT_COND_SHIPCHARDOWN},
    {"shipchartake", -1, EVENT_COND_SHIPCHARTAKE},
    {"shipgetstoptime", -1, EVENT_COND_SHIPGETSTOPTIME},
    {"globaltimer", -1, EVENT_COND_GLOBALTIMER},
    {"checkrealtime", -1, EVENT_COND_CHECKREALTIME},
    {"stampcount", -1, EVENT_COND_STAMPCOUNT},
    {"checkitemcategory", -1, EVENT_COND_CHECKITEMCATEGORY},
    {"globalflag", -1, EVENT_COND_GLOBALFLAG},
    {"localflag", -1, EVENT_COND_LOCALFLAG},
    {"localcount", -1, EVENT_COND_LOCALCOUNT},
    {"skill", -1, EVENT_COND_SKILL},
    {"bankitem", -1, EVENT_COND_BANKITEM},
    {"random", -1, EVENT_COND_RANDOM},
    {"guildmember", -1, EVENT_COND_GUILDMEMBER},
    {"albumitemflg", -1, EVENT_COND_ALBUMITEMFLG},
    {"getalbumflgtotal", -1, EVENT_COND_GETALBUMFLGTOTAL},
    {"recipeflg", -1, EVENT_COND_RECIPEFLG},
    {"feverflg", -1, EVENT_COND_FEVERFLG},
    {"feversec", -1, EVENT_COND_FEVERSEC},
    {"hitem", -1, EVENT_COND_HITEM},
    {"pitem", -1, EVENT_COND_PITEM},
    {"phitem", -1, EVENT_COND_PHITEM},
    {"pequipitem", -1, EVENT_COND_PEQUIPITEM},
    {"tglobalflag", -1, EVENT_COND_TGLOBALFLAG},
    {"checkskillslot", -1, EVENT_COND_CHECKSKILLSLOT},
    {"sex", -1, EVENT_COND_SEX},
    {"gaglobalflag", -1, EVENT_COND_GAGLOBALFLAG},
    {"pallitem", -1, EVENT_COND_PALLITEM},
    {"pallgflag", -1, EVENT_COND_PALLGFLAG},
    {"pgflag", -1, EVENT_COND_PGFLAG},
    {"getplayer", -1, EVENT_COND_GETPLAYER},
    {"getpet", -1, EVENT_COND_GETPET},
    {"getitem", -1, EVENT_COND_GETITEM},
    {"luac", -1, EVENT_COND_LUAC},
};
const int EventCondTableNum = static_cast<int>(sizeof EventCondTable / sizeof EventCondTable[0]);
static_assert(sizeof EventCondTable / sizeof EventCondTable[0] == 21 + EVENT_COND_NUM - 1);

namespace {

constexpr const char* kSrc = "npc/npc_event_cond";

// Catalogue messages of the conditions.
enum CondMessage : int {
    MSG_HAVEITEM = 1093,
    MSG_ITEM = 1095,
    MSG_SKILLLEVEL = 1105,
    MSG_PETLEVEL = 1106,
    MSG_NOITEM = 1114,
    MSG_LEAK0ITEM = 1116,
    MSG_LEAK1ITEM = 1117,
    MSG_HAVELEAK0ITEM = 1118,
    MSG_HAVELEAK1ITEM = 1119,
    MSG_STACKITEMSPACE = 1120,
    MSG_NOTSTACK = 1121,
    MSG_STRCMPCHAT = 1123,
    MSG_STRSTRCHAT = 1124,
    MSG_NOJOB = 1127,
    MSG_ITEMCREATETIME = 1129,
    MSG_ITEMDUR = 1134,
    MSG_EQUIPITEM = 1135,
    MSG_ITEMDURPER = 1136,
    MSG_SHIPCHARDOWN = 1144,
    MSG_SHIPCHARTAKE = 1145,
    MSG_SHIPGETSTOPTIME = 1146,
    MSG_GLOBALTIMER = 1148,
    MSG_STAMPCOUNT = 1149,
    MSG_ITEMCATEGORY = 1150,
    MSG_GLOBALFLAG = 1153,
    MSG_LOCALFLAG = 1154,
    MSG_LOCALCOUNT = 1155,
    MSG_SKILL = 1157,
    MSG_BANKITEM = 1158,
    MSG_RANDOM = 1159,
    MSG_RECIPEFLG = 1167,
    MSG_HITEM = 1171,
    MSG_PITEM = 1172,
    MSG_PHITEM = 1173,
    MSG_PEQUIPITEM = 1174,
    MSG_TGLOBALFLAG = 1178,
    MSG_SEX = 1182,
    MSG_GAGLOBALFLAG = 1190,
    MSG_PALLITEM = 1198,
    MSG_PALLGFLAG = 1202,
    MSG_PGFLAG = 1203,
    MSG_PITEM_MEMBER = 2123,
    MSG_PHITEM_MEMBER = 2124,
    MSG_PEQUIPITEM_MEMBER = 2125,
    MSG_PGFLAG_MEMBER = 2126,
};

// Item slots: 0-7 are worn, 8 on the bag. Item types the conditions name.
constexpr int kFirstBagSlot = 8;
constexpr int kWeaponSlot = 2;
constexpr int kOffhandSlot = 3;
constexpr int kLastWeaponType = 6;
constexpr int kNoWeapon = 7;
constexpr int kItemTypeStampCard = 48;
constexpr int kItemTypeDrug = 23;
constexpr int kItemTypeDish = 43;
constexpr int kNonPlayerSkillSlots = 10;
constexpr int kGlobalFlagCondMax = 512;
constexpr int kLocalFlagCondMax = 256;
constexpr int kLocalCountCondMax = 32;

using Op = EventCompareOp;

void setValue(int v) {
    EventCondValues.value[0] = v;
    EventCondValues.count = 1;
}
void clearValues() {
    EventCondValues.count = 0;
}
void addValue(int v) {
    if (EventCondValues.count < EVENT_COND_VALUES_MAX) EventCondValues.value[EventCondValues.count++] = v;
}

// What one computed condition works on.
struct Ctx {
    Chara* npc;
    Chara* talker;
    char** cursor;
    const char* talk;
};

// The number at the cursor; without one the row's message, and the cursor stays where it should be.
bool readNumber(Ctx& x, int message, int* out) {
    if (NPC_EventTakeNumber(x.cursor, out)) return true;
    NPC_EventScriptError(message);
    return false;
}
// "N,M" at the cursor; a missing ",M" is the row's message (the first number stays consumed).
bool readPair(Ctx& x, int message, int* n, int* m) {
    if (!readNumber(x, message, n)) return false;
    if (**x.cursor != ',' || !NPC_EventIsNumber(*x.cursor + 1)) {
        NPC_EventScriptError(message);
        return false;
    }
    ++*x.cursor;
    return readNumber(x, message, m);
}
// "==N" or "!=N" directly at the cursor, which stays before the operator.
bool peekEqualsNumber(Ctx& x, int message, int* out) {
    const char* p = *x.cursor;
    if ((p[0] != '=' && p[0] != '!') || p[1] != '=' || !NPC_EventIsNumber(p + 2)) {
        NPC_EventScriptError(message);
        return false;
    }
    const char* q = p + 2;
    *out = NPC_parseIntAdvance(&q);
    return true;
}

// The talker's item in slot i, or -1.
int itemAt(Chara* c, int slot) {
    const int index = CHAR_getItemIndex(kSrc, __LINE__, c, slot);
    return index > 0 && ITEM_CHECKINDEX(kSrc, __LINE__, index) ? index : -1;
}
int itemField(int index, int field) {
    return ITEM_getInt(index, field);
}

enum class Slots { ALL, BAG, EQUIP };
int firstSlot(Slots s) {
    return s == Slots::BAG ? kFirstBagSlot : 0;
}
int endSlot(Slots s) {
    return s == Slots::EQUIP ? kFirstBagSlot : CHAR_itemSlotNum();
}

// The first slot (of the range) holding an item of id, its item index, or -1.
int findItem(Chara* c, int id, Slots s = Slots::ALL) {
    for (int i = firstSlot(s); i < endSlot(s); ++i) {
        const int index = itemAt(c, i);
        if (index >= 0 && itemField(index, ITEMSET_ID) == id) return index;
    }
    return -1;
}
// Sum of the stack counts of the items of id; `leakNot` >= 0 leaves out items of that leak level.
int countItems(Chara* c, int id, Slots s = Slots::ALL, int leakNot = -1) {
    int total = 0;
    for (int i = firstSlot(s); i < endSlot(s); ++i) {
        const int index = itemAt(c, i);
        if (index < 0 || itemField(index, ITEMSET_ID) != id) continue;
        if (leakNot >= 0 && itemField(index, ITEMSET_LEAKLEVEL) == leakNot) continue;
        total += itemField(index, ITEMSET_REMAIN);
    }
    return total;
}
bool hasItemLeak(Chara* c, int id, int leakNot) {
    for (int i = 0; i < CHAR_itemSlotNum(); ++i) {
        const int index = itemAt(c, i);
        if (index >= 0 && itemField(index, ITEMSET_ID) == id &&
            itemField(index, ITEMSET_LEAKLEVEL) != leakNot)
            return true;
    }
    return false;
}

bool hasGlobalFlag(Chara* c, int n) {
    return NPC_getGlobalFlag(c, n) != 0;
}

// ---- the computed conditions ----------------------------------------------------------------------

void condEventFlag(Ctx& x, int (*get)(Chara*, int)) {
    int n;
    if (!readNumber(x, EVENT_MSG_BLOCK_FORMAT, &n)) return;
    if (n < 0) {
        NPC_EventScriptError(EVENT_MSG_BLOCK_FORMAT);
        return;
    }
    setValue(get(x.talker, n) ? 1 : 0);
}
void condNowEvent(Ctx& x) {
    condEventFlag(x, NPC_getNowEvent);
}
void condEndEvent(Ctx& x) {
    condEventFlag(x, NPC_getEndEvent);
}

void condHaveItem(Ctx& x) {
    int id;
    if (!peekEqualsNumber(x, MSG_HAVEITEM, &id)) return;
    clearValues();
    if (findItem(x.talker, id) >= 0) addValue(id);
}

void condItemSpace(Ctx& x) {
    const int limit = std::min(x.talker->data[CHAR_ITEMLIMIT], CHAR_itemSlotNum());
    int free = 0;
    for (int i = kFirstBagSlot; i < limit; ++i)
        if (itemAt(x.talker, i) < 0) ++free;
    setValue(free);
}

// The first item of id N: what `value` reads of it; no item is the row's message.
void condFirstItem(Ctx& x, int message, int (*value)(int index)) {
    int id;
    if (!readNumber(x, message, &id)) return;
    const int index = findItem(x.talker, id);
    if (index < 0) {
        NPC_EventScriptError(message);
        return;
    }
    setValue(value(index));
}
void condItemCreateTime(Ctx& x) {
    condFirstItem(x, MSG_ITEMCREATETIME,
                  [](int index) { return (NowTime.sec - itemField(index, ITEMSET_CREATETIME)) / 60; });
}
void condItemDurPer(Ctx& x) {
    condFirstItem(x, MSG_ITEMDURPER, [](int index) {
        const int most = itemField(index, ITEMSET_MAXDURABILITY);
        // An item without a durability is whole; never a division by 0.
        if (most <= 0) return 100;
        return static_cast<int>(static_cast<int64_t>(itemField(index, ITEMSET_DURABILITY)) * 100 / most);
    });
}
void condItemDur(Ctx& x) {
    condFirstItem(x, MSG_ITEMDUR, [](int index) { return itemField(index, ITEMSET_DURABILITY); });
}

void condCount(Ctx& x, int message, Slots s, int leakNot) {
    int id;
    if (!readNumber(x, message, &id)) return;
    setValue(countItems(x.talker, id, s, leakNot));
}
void condItem(Ctx& x) {
    condCount(x, MSG_ITEM, Slots::ALL, -1);
}
void condLeak0Item(Ctx& x) {
    condCount(x, MSG_LEAK0ITEM, Slots::ALL, 1);
}
void condLeak1Item(Ctx& x) {
    condCount(x, MSG_LEAK1ITEM, Slots::ALL, 0);
}
void condHItem(Ctx& x) {
    condCount(x, MSG_HITEM, Slots::BAG, -1);
}

void condGroup(Ctx& x) {
    Chara* members[CHAR_PARTYMAX] = {};
    const int n = CHAR_getPartyArray(x.talker, members);
    int size = 1;
    for (int i = 0; i < n; ++i)
        if (members[i] && members[i] != x.talker && CHAR_CheckCharPointer(members[i])) ++size;
    setValue(size);
}

void condRank(Ctx& x) {
    int rank = 0;
    if (JOBS_ANCESTRY_findByJobsId(x.talker->data[CHAR_MAINJOB], &rank) < 0) {
        NPC_EventScriptError(MSG_NOJOB);
        return;
    }
    setValue(rank);
}

void condSkillLevel(Ctx& x) {
    int id;
    if (!readNumber(x, MSG_SKILLLEVEL, &id)) return;
    for (int i = 0; i < CHAR_skillSlotNum(); ++i) {
        if (CHAR_getSkillId(kSrc, __LINE__, x.talker, i) == id) {
            setValue(CHAR_getSkillLevel(kSrc, __LINE__, x.talker, i));
            return;
        }
    }
}

void condPetSpace(Ctx& x) {
    int pets = 0;
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i)
        if (CHAR_CheckCharPointer(CHAR_getPet(x.talker, i))) ++pets;
    setValue(CHAR_MAXPETHAVE - pets);
}

void condPetLevel(Ctx& x) {
    int id;
    if (!readNumber(x, MSG_PETLEVEL, &id)) {
        clearValues();
        return;
    }
    clearValues();
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i) {
        Chara* pet = CHAR_getPet(x.talker, i);
        if (CHAR_CheckCharPointer(pet) && pet->data[CHAR_PET_ID] == id) addValue(pet->data[CHAR_LV]);
    }
}

void condHaveLeak0Item(Ctx& x) {
    int id;
    if (!peekEqualsNumber(x, MSG_HAVELEAK0ITEM, &id)) return;
    clearValues();
    if (hasItemLeak(x.talker, id, 1)) addValue(id);
}
void condHaveLeak1Item(Ctx& x) {
    int id;
    if (!peekEqualsNumber(x, MSG_HAVELEAK1ITEM, &id)) return;
    setValue(hasItemLeak(x.talker, id, 0) ? id : -1);
}

void condStackItemSpace(Ctx& x) {
    int id;
    if (!readNumber(x, MSG_STACKITEMSPACE, &id)) return;
    if (!ITEM_isValidItemId(id)) {
        NPC_EventScriptError(MSG_NOITEM);
        return;
    }
    const int stack = ITEM_getMaxRemainById(id);
    if (stack < 2) {
        NPC_EventScriptError(MSG_NOTSTACK);
        return;
    }
    int room = 0;
    for (int i = kFirstBagSlot; i < CHAR_itemSlotNum(); ++i) {
        const int index = itemAt(x.talker, i);
        if (index < 0)
            room += stack;
        else if (itemField(index, ITEMSET_ID) == id && itemField(index, ITEMSET_LEAKLEVEL) != 0)
            room += stack - itemField(index, ITEMSET_REMAIN);
    }
    setValue(room);
}

// strcmpchat and strstrchat: "==" or "!=", then a message-text number or "r" (the talker said nothing),
// whose letter becomes "0" so that the comparison is made with 0.
void condChat(Ctx& x, int message, bool inside) {
    char* p = *x.cursor;
    if ((p[0] != '=' && p[0] != '!') || p[1] != '=') {
        NPC_EventScriptError(message);
        return;
    }
    if (p[2] == 'r') {
        p[2] = '0';
        setValue(x.talk[0] != '\0' ? -1 : 0);
        return;
    }
    if (!NPC_EventIsNumber(p + 2)) {
        NPC_EventScriptError(message);
        return;
    }
    const char* q = p + 2;
    const int number = NPC_parseIntAdvance(&q);
    const char* text = MSG_getMsgText(number);
    const bool match = inside ? std::strstr(text, x.talk) != nullptr : std::strcmp(text, x.talk) == 0;
    setValue(match ? number : -1);
}
void condStrCmpChat(Ctx& x) {
    condChat(x, MSG_STRCMPCHAT, false);
}
void condStrStrChat(Ctx& x) {
    condChat(x, MSG_STRSTRCHAT, true);
}

void condHaveTitle(Ctx& x) {
    clearValues();
    const CharaPlayerExt* ext = CHAR_getPlayerExt(x.talker);
    if (!ext) return;
    for (int i = 0; i < CHAR_TITLEMAX; ++i)
        if (ext->titles[i] != -1) addValue(ext->titles[i]);
}

void condWeapon(Ctx& x) {
    for (int slot : {kWeaponSlot, kOffhandSlot}) {
        const int index = itemAt(x.talker, slot);
        if (index < 0) continue;
        const int type = itemField(index, ITEMSET_TYPE);
        if ((type >= 0 && type <= kLastWeaponType) || ITEM_isCustomWeaponType(type)) {
            setValue(type);
            return;
        }
    }
    setValue(kNoWeapon);
}

void condNowTime(Ctx&) {
    setValue(NPC_EventNowTimePhase(static_cast<uint32_t>(NowTime.sec)));
}

void condVisitor(Ctx& x) {
    setValue(x.npc ? x.npc->data[CHAR_NPC_VISITOR] : 0);
}

void condDrugDish(Ctx& x) {
    int total = 0;
    for (int i = kFirstBagSlot; i < CHAR_itemSlotNum(); ++i) {
        const int index = itemAt(x.talker, i);
        if (index < 0) continue;
        const int type = itemField(index, ITEMSET_TYPE);
        if (type == kItemTypeDrug || type == kItemTypeDish) total += itemField(index, ITEMSET_REMAIN);
    }
    setValue(total);
}

void condEquipItem(Ctx& x) {
    int id;
    if (!peekEqualsNumber(x, MSG_EQUIPITEM, &id)) return;
    setValue(findItem(x.talker, id, Slots::EQUIP) >= 0 ? id : -1);
}

void condHouseLimit(Ctx& x) {
    setValue(x.talker->data[CHAR_HOUSELIMIT] - NowTime.sec);
}

void condShipCharDown(Ctx& x) {
    int ship;
    if (!readNumber(x, MSG_SHIPCHARDOWN, &ship)) return;
    setValue(SHIP_checkRide(x.talker, ship, 0) == 0 ? 1 : 0);
}
void condShipCharTake(Ctx& x) {
    int ship, harbour;
    if (!readPair(x, MSG_SHIPCHARTAKE, &ship, &harbour)) return;
    setValue(SHIP_checkRideAtHarbour(x.talker, ship, harbour, 0) == 0 ? 1 : 0);
}
void condShipGetStopTime(Ctx& x) {
    int ship;
    if (!readNumber(x, MSG_SHIPGETSTOPTIME, &ship)) return;
    setValue(SHIP_getNextArriveTime(ship));
}

void condGlobalTimer(Ctx& x) {
    char* p = *x.cursor;
    const bool timers = NPC_hasGlobalTimers(x.npc, x.talker);
    if (timers) NPC_advanceGlobalTimers(x.npc);
    if (*p != 'a' && *p != 'b') {
        NPC_EventScriptError(MSG_GLOBALTIMER);
        return;
    }
    setValue(timers ? x.npc->data[*p == 'a' ? CHAR_NPC_TIMER1 : CHAR_NPC_TIMER2] : 0);
    ++*x.cursor;
}

// "Y/M/D,h:m:s" as local time; 0 for a malformed date (the cursor then stays).
time_t readDate(const char** cursor) {
    const char* p = *cursor;
    int part[6];
    const char seps[6] = {'/', '/', ',', ':', ':', '\0'};
    for (int i = 0; i < 6; ++i) {
        if (!NPC_EventIsNumber(p)) return 0;
        part[i] = NPC_parseIntAdvance(&p);
        if (seps[i] != '\0') {
            if (*p != seps[i]) return 0;
            ++p;
        }
    }
    std::tm when{};
    when.tm_year = part[0] - 1900;
    when.tm_mon = part[1] - 1;
    when.tm_mday = part[2];
    when.tm_hour = part[3];
    when.tm_min = part[4];
    when.tm_sec = part[5];
    when.tm_isdst = -1;
    const time_t t = std::mktime(&when);
    if (t == 0 || t == static_cast<time_t>(-1)) return 0;
    *cursor = p;
    return t;
}
void condCheckRealTime(Ctx& x) {
    const char* p = *x.cursor;
    const time_t when = readDate(&p);
    if (when == 0) {
        setValue(2);
        return;
    }
    *x.cursor = const_cast<char*>(p);
    setValue(static_cast<time_t>(NowTime.sec) >= when ? 1 : 0);
}

void condStampCount(Ctx& x) {
    int id;
    if (!readNumber(x, MSG_STAMPCOUNT, &id)) return;
    const int index = findItem(x.talker, id, Slots::BAG);
    if (index < 0 || itemField(index, ITEMSET_TYPE) != kItemTypeStampCard)
        setValue(-1);
    else
        setValue(itemField(index, ITEMSET_VAR2));
}

void condCheckItemCategory(Ctx& x) {
    int type;
    if (!readNumber(x, MSG_ITEMCATEGORY, &type)) return;
    for (int i = 0; i < CHAR_itemSlotNum(); ++i) {
        const int index = itemAt(x.talker, i);
        if (index >= 0 && itemField(index, ITEMSET_TYPE) == type) {
            setValue(1);
            return;
        }
    }
    setValue(0);
}

// A flag number within 0..max, else the row's message.
bool readFlag(Ctx& x, int message, int max, int* n) {
    if (!readNumber(x, message, n)) return false;
    if (*n < 0 || *n > max) {
        NPC_EventScriptError(message);
        return false;
    }
    return true;
}
void condGlobalFlag(Ctx& x) {
    int n;
    if (readFlag(x, MSG_GLOBALFLAG, kGlobalFlagCondMax, &n)) setValue(hasGlobalFlag(x.talker, n) ? 1 : 0);
}
void condLocalFlag(Ctx& x) {
    int n;
    if (readFlag(x, MSG_LOCALFLAG, kLocalFlagCondMax, &n)) setValue(NPC_getLocalFlag(x.talker, n) ? 1 : 0);
}
void condLocalCount(Ctx& x) {
    int n;
    if (readFlag(x, MSG_LOCALCOUNT, kLocalCountCondMax, &n)) setValue(NPC_getLocalCounter(x.talker, n));
}
void condTGlobalFlag(Ctx& x) {
    int n;
    if (readFlag(x, MSG_TGLOBALFLAG, kLocalFlagCondMax, &n))
        setValue(NPC_getGlobalFlagT(x.talker, n) ? 1 : 0);
}
void condGaGlobalFlag(Ctx& x) {
    int n;
    if (readFlag(x, MSG_GAGLOBALFLAG, kGlobalFlagCondMax, &n))
        setValue(NPC_partyHasGlobalFlag(x.talker, n) != 0 ? 1 : 0);
}

void condSkill(Ctx& x) {
    int id;
    if (!readNumber(x, MSG_SKILL, &id)) return;
    const bool player = x.talker->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
    const int slots = player ? CHAR_skillSlotNum() : kNonPlayerSkillSlots;
    int count = 0;
    for (int i = 0; i < slots; ++i)
        if (CHAR_getSkillId(kSrc, __LINE__, x.talker, i) == id) ++count;
    setValue(count);
}

void condBankItem(Ctx& x) {
    int id;
    if (!readNumber(x, MSG_BANKITEM, &id)) return;
    const int places = std::min(x.talker->data[CHAR_MAXPOOLITEMHAVELIMIT], CHAR_poolItemNum());
    int count = 0;
    for (int i = 0; i < places; ++i) {
        const int index = CHAR_getPoolItemIndex(kSrc, __LINE__, x.talker, i);
        if (index > 0 && ITEM_CHECKINDEX(kSrc, __LINE__, index) && itemField(index, ITEMSET_ID) == id)
            ++count;
    }
    setValue(count);
}

void condRandom(Ctx& x) {
    int n, m;
    if (!readPair(x, MSG_RANDOM, &n, &m)) return;
    int drawn;
    if (n <= 0)
        drawn = UTIL_random(n, 1);
    else if (n == 1)
        drawn = m == 2 ? 2 : 1;
    else
        drawn = UTIL_random(1, n);
    const int h = drawn / 2;
    int v;
    switch (m) {
        case 0:
            v = drawn;
            break;
        case 1:
            v = 2 * h + 1 <= n ? 2 * h + 1 : 2 * h - 1;
            break;
        case 2:
            v = 2 * h > 0 ? 2 * h : 2 * h + 2;
            break;
        default:
            v = 1;
            break;
    }
    setValue(v);
}

// 0 outside a guild, 1 for the guild's master, 2 for another member.
void condGuildMember(Ctx& x) {
    const CharaPlayerAux* aux = CHAR_getPlayerAux(x.talker);
    const int guildId = aux ? aux->data[CHAR_AUX_GUILDID] : -1;
    if (guildId == -1) return setValue(0);
    const GuildRecord* g = GUILD_getGuild(guildId);
    if (!g) {
        CONSOLE_yellow("%s:%d guildInfoError\n", kSrc, __LINE__);
        return setValue(0);
    }
    setValue(GUILD_isMaster(g, x.talker) ? 1 : 2);
}

void condAlbum(Ctx&) {
    NPC_EventScriptError(EVENT_MSG_BLOCK_FORMAT);
}

void condRecipeFlg(Ctx& x) {
    int n;
    if (!readNumber(x, MSG_RECIPEFLG, &n)) return;
    setValue(CHAR_haveRecipe(x.talker, n) ? 1 : 0);
}

void condFeverFlg(Ctx& x) {
    setValue(CHAR_isFeverTime(x.talker) ? 1 : 0);
}
void condFeverSec(Ctx& x) {
    setValue(CHAR_getFeverTime(x.talker));
}

// pitem, phitem, pequipitem: the count of one party member (M = k, the leader 1) or of all (M = 0).
void condPartyCount(Ctx& x, int message, int memberMessage, Slots s) {
    int id, m;
    if (!readPair(x, message, &id, &m)) return;
    Chara* members[CHAR_PARTYMAX] = {};
    const int n = CHAR_getPartyOrSelf(x.talker, members);
    if (m < 0 || m > n) {
        CONSOLE_write(TRANSLATE_getText(memberMessage));
        setValue(-1);
        return;
    }
    int total = 0;
    for (int i = 0; i < n; ++i)
        if (m == 0 || i == m - 1) total += countItems(members[i], id, s);
    setValue(total);
}
void condPItem(Ctx& x) {
    condPartyCount(x, MSG_PITEM, MSG_PITEM_MEMBER, Slots::ALL);
}
void condPHItem(Ctx& x) {
    condPartyCount(x, MSG_PHITEM, MSG_PHITEM_MEMBER, Slots::BAG);
}
void condPEquipItem(Ctx& x) {
    condPartyCount(x, MSG_PEQUIPITEM, MSG_PEQUIPITEM_MEMBER, Slots::EQUIP);
}

void condCheckSkillSlot(Ctx& x) {
    setValue(x.talker->data[CHAR_HAVESKILLLIMIT]);
}

// Base images of the two kinds of body, by sex.
struct ImageRange {
    int first, last, sex;
};
constexpr ImageRange kSexImages[] = {
    {100000, 100173, 1}, {105000, 105173, 1}, {106000, 106173, 1},
    {100250, 100423, 0}, {105250, 105423, 0}, {106250, 106423, 0},
};
void condSex(Ctx& x) {
    const int image = CHAR_CheckCharPointer(x.talker) ? x.talker->data[CHAR_BASEBASEIMAGENUMBER] : -1;
    for (const ImageRange& r : kSexImages) {
        if (image >= r.first && image <= r.last) {
            setValue(r.sex);
            return;
        }
    }
    CONSOLE_printf(" \n%s:%u %s\n", EventScriptPath, EventScriptLineNo, TRANSLATE_getText(MSG_SEX));
}

void condPallItem(Ctx& x) {
    int id;
    if (!readNumber(x, MSG_PALLITEM, &id)) {
        setValue(-1);
        return;
    }
    Chara* members[CHAR_PARTYMAX] = {};
    const int n = CHAR_getPartyOrSelf(x.talker, members);
    for (int i = 0; i < n; ++i) {
        if (findItem(members[i], id) < 0) {
            setValue(0);
            return;
        }
    }
    setValue(1);
}

void condPallGFlag(Ctx& x) {
    int flag;
    if (!readNumber(x, MSG_PALLGFLAG, &flag)) {
        setValue(-1);
        return;
    }
    if (flag < 0 || flag > kGlobalFlagCondMax) {
        NPC_EventScriptError(MSG_PALLGFLAG);
        setValue(255);
        return;
    }
    Chara* members[CHAR_PARTYMAX] = {};
    const int n = CHAR_getPartyOrSelf(x.talker, members);
    for (int i = 0; i < n; ++i) {
        if (!hasGlobalFlag(members[i], flag)) {
            setValue(0);
            return;
        }
    }
    setValue(1);
}

void condPGFlag(Ctx& x) {
    int flag, m;
    if (!readPair(x, MSG_PGFLAG, &flag, &m)) {
        setValue(-1);
        return;
    }
    if (flag < 0 || flag > kGlobalFlagCondMax) {
        NPC_EventScriptError(MSG_PGFLAG);
        setValue(-1);
        return;
    }
    Chara* members[CHAR_PARTYMAX] = {};
    const int n = CHAR_getPartyOrSelf(x.talker, members);
    if (m < 0 || m > n) {
        CONSOLE_write(TRANSLATE_getText(MSG_PGFLAG_MEMBER));
        setValue(-1);
        return;
    }
    int has = 0;
    for (int i = 0; i < n; ++i)
        if ((m == 0 || i == m - 1) && hasGlobalFlag(members[i], flag)) has = 1;
    setValue(has);
}

void condLuac(Ctx& x);

// getplayer, getpet and getitem are whole comparisons, evaluated by the line itself.
void condNotHere(Ctx&) {
    NPC_EventScriptError(EVENT_MSG_BLOCK_FORMAT);
}

using CondFn = void (*)(Ctx&);
// Indexed by the condition number; 0 is no condition.
constexpr CondFn kCondFns[EVENT_COND_NUM] = {
    nullptr,
    condNowEvent,
    condEndEvent,
    condHaveItem,
    condItemSpace,
    condItemCreateTime,
    condItemDurPer,
    condItemDur,
    condItem,
    condGroup,
    condRank,
    condSkillLevel,
    condPetSpace,
    condPetLevel,
    condLeak0Item,
    condLeak1Item,
    condHaveLeak0Item,
    condHaveLeak1Item,
    condStackItemSpace,
    condStrCmpChat,
    condStrStrChat,
    condHaveTitle,
    condWeapon,
    condNowTime,
    condVisitor,
    condDrugDish,
    condEquipItem,
    condHouseLimit,
    condShipCharDown,
    condShipCharTake,
    condShipGetStopTime,
    condGlobalTimer,
    condCheckRealTime,
    condStampCount,
    condCheckItemCategory,
    condGlobalFlag,
    condLocalFlag,
    condLocalCount,
    condSkill,
    condBankItem,
    condRandom,
    condGuildMember,
    condAlbum,
    condAlbum,
    condRecipeFlg,
    condFeverFlg,
    condFeverSec,
    condHItem,
    condPItem,
    condPHItem,
    condPEquipItem,
    condTGlobalFlag,
    condCheckSkillSlot,
    condSex,
    condGaGlobalFlag,
    condPallItem,
    condPallGFlag,
    condPGFlag,
    condNotHere,
    condNotHere,
    condNotHere,
    condLuac,
};

// ---- comparisons --------------------------------------------------------------------------------

// The operator at the cursor. A "=" second character after another first one consumes nothing and
// keeps the line's operator; 0 when there is no operator at all.
bool readOperator(const char** cursor, Op* op) {
    const char* p = *cursor;
    if (p[0] != '\0' && p[1] == '=') {
        switch (p[0]) {
            case '=':
                *op = EVENT_OP_EQ;
                break;
            case '!':
                *op = EVENT_OP_NE;
                break;
            case '>':
                *op = EVENT_OP_GE;
                break;
            case '<':
                *op = EVENT_OP_LE;
                break;
            default:
                return true;
        }
        *cursor = p + 2;
        return true;
    }
    if (p[0] == '>' || p[0] == '<') {
        *op = p[0] == '>' ? EVENT_OP_GT : EVENT_OP_LT;
        *cursor = p + 1;
        return true;
    }
    return false;
}

// The characters an operator of getplayer, getpet and getitem may begin with.
bool isCompareChar(char c) {
    return c != '\0' && std::strchr("!*+-/<=>", c) != nullptr;
}

// Field name, operator and number of getplayer, getpet and getitem; `read` gives the field's value by
// its name, or prints why it cannot and gives 0. operatorMessage names the routine in its operator error.
int fieldComparison(Chara* owner, const char** cursor, int operatorMessage,
                    int (*read)(Chara* owner, const char* name, int* value)) {
    constexpr int kMsgBadField = 560;
    constexpr int kMsgNotNumber = 562;
    constexpr int kMsgBadOperator = 574;
    const char* p = *cursor;
    char name[EVENT_FIELD_NAME_SIZE];
    if (!NPC_EventCutFieldName(&p, name)) {
        NPC_EventScriptError(kMsgBadField);
        return 0;
    }
    if (!isCompareChar(*p)) {
        NPC_EventScriptError(kMsgBadOperator);
        return 0;
    }
    char op[3] = {*p++, 0, 0};
    if (*p == '=') op[1] = *p++;
    if (!NPC_EventIsNumber(p)) {
        NPC_EventScriptError(kMsgNotNumber);
        return 0;
    }
    const int operand = NPC_parseIntAdvance(&p);
    *cursor = p;
    int value = 0;
    if (!read(owner, name, &value)) return 0;
    struct OpRow {
        const char* text;
        Op op;
    };
    constexpr OpRow kOps[] = {{"==", EVENT_OP_EQ}, {"!=", EVENT_OP_NE}, {">", EVENT_OP_GT},
                              {">=", EVENT_OP_GE}, {"<", EVENT_OP_LT},  {"<=", EVENT_OP_LE}};
    for (const OpRow& row : kOps)
        if (std::strcmp(row.text, op) == 0) return NPC_EventCompare(value, row.op, operand) ? 1 : 0;
    NPC_EventScriptError(operatorMessage);
    return 0;
}

// A slot of the player or its pet by the field's name; `find` is the player's or the pet's list.
int readSlot(Chara* owner, const char* name, int* value, int (*find)(const char*)) {
    constexpr int kMsgBadField = 560;
    const int slot = find(name);
    if (slot < 0) {
        NPC_EventScriptError(kMsgBadField);
        return 0;
    }
    *value = owner->data[slot];
    return 1;
}
int readPlayerField(Chara* owner, const char* name, int* value) {
    return readSlot(owner, name, value, NPC_EventFindPlayerField);
}
int readPetField(Chara* owner, const char* name, int* value) {
    return readSlot(owner, name, value, NPC_EventFindPetField);
}

// luac: the text up to the comparison is handed to the script event with the talk text.
void condLuac(Ctx& x) {
    char* p = *x.cursor;
    char* end = p;
    while (*end != '\0' && !std::strchr("!&<=>|", *end)) ++end;
    const std::string argument(p, static_cast<size_t>(end - p));
    *x.cursor = end;
    const int none = 0;
    const int npcIndex = x.npc ? x.npc->data[CHAR_INDEX] : -1;
    setValue(Script_Lua ? NPC_Lua_CallEvent2Str2(Script_Lua, LuaEvent::ScriptCallEvent, &none, npcIndex,
                                                 x.talker->data[CHAR_INDEX], argument.c_str(), x.talk)
                        : none);
}

}  // namespace

int NPC_EventNowTimePhase(uint32_t now) {
    // The warps' phase bit, as its number: morning 0 to night 3.
    return std::countr_zero(static_cast<unsigned>(NPC_getTimePhase(now)));
}

const EventCondEntry* NPC_EventFindCond(const char* text) {
    for (const EventCondEntry& e : EventCondTable)
        if (std::strncmp(text, e.name, std::strlen(e.name)) == 0) return &e;
    return nullptr;
}

int NPC_EventGetCharaField(Chara* talker, const char** cursor, int* value) {
    const EventCondEntry* e = NPC_EventFindCond(*cursor);
    if (!e || e->slot < 0) return 0;
    *value = talker->data[e->slot];
    *cursor += std::strlen(e->name);
    return 1;
}

void EventCheckCondition(int cond, Chara* npc, Chara* talker, char** cursor, const char* talk) {
    setValue(0);
    if (cond < 1 || cond >= EVENT_COND_NUM) return;
    // "sex" reports a talker that is gone in its own message; every other condition reads the talker.
    if (!CHAR_CheckCharPointer(talker) && cond != EVENT_COND_SEX) return;
    Ctx x{npc, talker, cursor, talk ? talk : ""};
    kCondFns[cond](x);
}

int NPC_EventGetPlayer(Chara* talker, const char** cursor) {
    constexpr int kMsgOperator = 571;
    if (!CHAR_CheckCharPointer(talker) || talker->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return 0;
    return fieldComparison(talker, cursor, kMsgOperator, readPlayerField);
}

int NPC_EventGetPet(Chara* talker, const char** cursor) {
    constexpr int kMsgOperator = 572;
    constexpr int kMsgNoPet = 565;
    Chara* pet = CHAR_getPet(talker, 0);
    if (!CHAR_CheckCharPointer(pet)) {
        CHAR_sendSystemMessage(talker, TRANSLATE_getText(kMsgNoPet));
        return 0;
    }
    return fieldComparison(pet, cursor, kMsgOperator, readPetField);
}

int NPC_EventGetItem(Chara* talker, const char** cursor) {
    constexpr int kMsgOperator = 573;
    constexpr int kMsgNoItem = 568;
    if (!ITEM_CHECKINDEX(kSrc, __LINE__, CHAR_getItemIndex(kSrc, __LINE__, talker, kFirstBagSlot))) {
        CHAR_sendSystemMessage(talker, TRANSLATE_getText(kMsgNoItem));
        return 0;
    }
    return fieldComparison(talker, cursor, kMsgOperator, NPC_EventGetItemField);
}

int NPC_EventCheckBlockLine(Chara* npc, Chara* talker, char* line, const char* talk, int mode) {
    if (!line || !CHAR_CheckCharPointer(talker)) return 0;
    const char* keyword = nullptr;
    if (mode == 0)
        keyword = "block";
    else if (mode >= 1 && mode <= 3)
        keyword = EventWindowSectionNames[mode - 1];
    if (!keyword || std::strncmp(line, keyword, std::strlen(keyword)) != 0) return 0;
    if (!talk) talk = "";
    char* p = line + std::strlen(keyword);
    Op op = EVENT_OP_EQ;  // once for the line
    for (;;) {
        const EventCondEntry* e = NPC_EventFindCond(p);
        if (!e) {
            if (*p == '\0') return 1;
            NPC_EventScriptError(EVENT_MSG_BLOCK_FORMAT);
            return 0;
        }
        p += std::strlen(e->name);
        bool holds = false;
        if (e->cond == EVENT_COND_GETPLAYER || e->cond == EVENT_COND_GETPET ||
            e->cond == EVENT_COND_GETITEM) {
            const char* c = p;
            int (*get)(Chara*, const char**) = e->cond == EVENT_COND_GETPLAYER ? NPC_EventGetPlayer
                                               : e->cond == EVENT_COND_GETPET  ? NPC_EventGetPet
                                                                               : NPC_EventGetItem;
            holds = get(talker, &c) != 0;
            p = const_cast<char*>(c);
        } else {
            if (e->cond == EVENT_COND_LUAC) {
                Ctx x{npc, talker, &p, talk};
                condLuac(x);
            } else if (e->cond == 0) {
                setValue(talker->data[e->slot]);
            } else {
                EventCheckCondition(e->cond, npc, talker, &p, talk);
            }
            const char* c = p;
            if (!readOperator(&c, &op)) {
                NPC_EventScriptError(EVENT_MSG_BLOCK_FORMAT);
                return 0;
            }
            int operand;
            if (NPC_EventIsNumber(c)) {
                operand = NPC_parseIntAdvance(&c);
            } else if (!NPC_EventGetCharaField(talker, &c, &operand)) {
                NPC_EventScriptError(EVENT_MSG_BLOCK_FORMAT);
                return 0;
            }
            p = const_cast<char*>(c);
            for (int i = 0; i < EventCondValues.count && !holds; ++i)
                holds = NPC_EventCompare(EventCondValues.value[i], op, operand);
        }
        if (holds) {
            if (p[0] == '&' && p[1] == '&') {
                p += 2;
                continue;
            }
            if (p[0] == '\0' || p[0] == '|' || p[1] == '|') return 1;
            NPC_EventScriptError(EVENT_MSG_BLOCK_FORMAT);
            return 0;
        }
        char* next = std::strstr(p, "||");
        if (!next) return 0;
        p = next + 2;
    }
}

bool NPC_EventCompare(int value, EventCompareOp op, int operand) {
    switch (op) {
        case EVENT_OP_EQ:
            return value == operand;
        case EVENT_OP_NE:
            return value != operand;
        case EVENT_OP_GE:
            return value >= operand;
        case EVENT_OP_LE:
            return value <= operand;
        case EVENT_OP_GT:
            return value > operand;
        case EVENT_OP_LT:
            return value < operand;
    }
    return false;
}
