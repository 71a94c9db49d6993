// Face-to-face trade: two players put up items, pets and gold, both confirm, and the goods change hands in
// one main-loop step, whole or not at all.

#include "char/trade.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
#include "char/char_party.h"
#include "char/char_recalc.h"
#include "char/char_send.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_tech.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "char/goods_identity.h"
#include "char/pet.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "item/item_status.h"
#include "map/map_object.h"
#include "net/connect.h"
#include "net/kwel_send.h"
#include "npc/npc_services.h"
#include "skill/skill_services.h"

namespace {

constexpr int kBagPageSlots = 20;
// Offers name slots of the shown page as if it were the first one, so with the bag starting at 8
// the accepted range is 8 to 27. readItems adds the page offset afterwards.
constexpr int kBagLastOnPage = CHAR_ITEMSLOT_BAG + kBagPageSlots - 1;  // 27
constexpr int kFrontObjectsMax = 20;
constexpr int kFaceDistance = 2;
constexpr int kPetLevelMargin = 5;
constexpr int kListMax = 256;
constexpr int kItemListMax = 32768;
constexpr int kSlotFieldMax = 128;
constexpr int kPositionFieldMax = 1024;
constexpr int kPetStateResting = 3;
constexpr int kPetTechSlots = 10;
// The literal is above the largest signed int, so it is written unsigned and then cast to keep the
// same bits in the int the status call takes.
constexpr int kMaskGoldStatus = static_cast<int>(0x88000000u);
constexpr int kMaskFullStatus = 0x7ff1c1e;
constexpr int kMaskBattlePet = 0x1000000;
constexpr int kMaskAll = -1;
// Values for sendWe: the trade is over without an exchange, the other side has confirmed, and the
// exchange went through.
constexpr int kWeEnded = 0;
constexpr int kWePartnerConfirmed = 1;
constexpr int kWeDone = 2;
// TRADE_SetOffer moves a side to locked, TRADE_Confirm moves it from locked to confirmed, and a
// new offer by the partner drops a confirmed side back to locked.
constexpr int kStateNoOffer = 0;
constexpr int kStateLocked = 1;
constexpr int kStateConfirmed = 2;
constexpr const char* kLogTradeSend = "TradeSend";
constexpr const char* kLogTradeRecv = "TradeRecv";
constexpr const char* kLogGold = "Trade";

// The pointer is checked before its data is read, so null and rejected pointers give false. The
// cast is there because the check takes a non-const pointer.
bool isPlayer(const Chara* c) {
    return c && CHAR_CheckCharPointer(const_cast<Chara*>(c)) && c->data[CHAR_USE] &&
           c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}

// Null for anything that is not a player in use or has no player extension; most callers use that
// result as their own validity check.
TradeState* tradeOf(Chara* c) {
    CharaPlayerExt* ext = isPlayer(c) ? CHAR_getPlayerExt(c) : nullptr;
    return ext ? &ext->trade : nullptr;
}

void resetTrader(Chara* c) {
    if (CharaPlayerExt* ext = isPlayer(c) ? CHAR_getPlayerExt(c) : nullptr) CHAR_resetTradeFields(ext);
}

// Gives -1 for a character that is not a player, a value sendWe quietly ignores, so results can be
// passed on untested.
int fdOf(Chara* c) {
    return isPlayer(c) ? CHAR_viewFd(c) : -1;
}

// The serial of the player's own connection, or -1.
int serialOf(Chara* c) {
    const int fd = fdOf(c);
    return fd >= 0 && CONNECT_checkFd(fd) ? ConnectTable[fd].serial : -1;
}

// A null text is sent as an empty message, and a recipient that is no longer a player is skipped.
void sayText(Chara* c, const char* text) {
    if (isPlayer(c)) CHAR_sendSystemMessage(c, text ? text : "");
}

void say(Chara* c, int msg) {
    sayText(c, TRANSLATE_getText(msg));
}

void sendWe(int fd, int value) {
    if (fd >= 0) kwelproto_We_send(fd, value);
}

bool inBattle(const Chara* c) {
    return c->data[CHAR_BATTLEMODE] != 0;
}

bool tradeSwitchOn(const Chara* c) {
    return CHAR_getFlg(__FILE__, __LINE__, c, CHAR_FLG_TRADE) != 0;
}

// The index check stands first because the settings behind it are read by that index. The item
// must have both drop settings at zero and the pet-mail setting nonzero.
bool tradable(int itemIndex) {
    return ITEM_CHECKINDEX(__FILE__, __LINE__, itemIndex) &&
           ITEM_getInt(itemIndex, ITEMSET_DROPATLOGOUT) == 0 &&
           ITEM_getInt(itemIndex, ITEMSET_VANISHATDROP) == 0 &&
           ITEM_getInt(itemIndex, ITEMSET_CANPETMAIL) != 0;
}

// The slot number just past the last usable bag slot: the player's own limit, capped by the size
// of the slot table so that a larger limit cannot lead past it.
int bagEnd(Chara* c) {
    const int limit = c->data[CHAR_ITEMLIMIT];
    const int most = CHAR_itemSlotNum();
    return limit < most ? limit : most;
}

bool inPartySlots(Chara* p, Chara* r) {
    CharaPlayerExt* ext = CHAR_getPlayerExt(p);
    if (!ext) return false;
    for (int i = 0; i < CHAR_PARTYMAX; ++i)
        if (CHAR_getPartyMember(ext, 0, i) == r) return true;
    return false;
}

// The partner's connection found again by the serial the player keeps: in use, not being closed.
int partnerFd(Chara* p) {
    const TradeState* t = tradeOf(p);
    if (!t || t->partner < 0) return -1;
    return CONNECT_findBySerial(t->partner);
}

// Checks the connection before indexing the table, so the -1 from partnerFd can be handed in
// directly and comes back as null.
Chara* charaOfFd(int fd) {
    if (fd < 0 || !CONNECT_checkFd(fd)) return nullptr;
    Chara* c = ConnectTable[fd].chara;
    return isPlayer(c) ? c : nullptr;
}

// Both still name each other.
bool pairedWith(Chara* p, Chara* r) {
    const TradeState* tp = tradeOf(p);
    const TradeState* tr = tradeOf(r);
    // The tests for zero or more matter because serialOf gives -1 for a lost connection and -1
    // also means no partner; without them two such values would count as a pair.
    return tp && tr && tp->partner == serialOf(r) && tr->partner == serialOf(p) && tp->partner >= 0 &&
           tr->partner >= 0;
}

// Clears both trade states before telling either side. The connections are looked up from the
// characters, not from the partner serials, so the reset does not get in the way.
void endBoth(Chara* p, Chara* r) {
    TRADE_resetPair(p, r);
    say(p, kMsgTradeCancelled);
    sendWe(fdOf(p), kWeEnded);
    say(r, kMsgTradeCancelled);
    sendWe(fdOf(r), kWeEnded);
}

// Adds the whole field with its bar or nothing at all, so a list never ends in a cut field. A
// field that does not fit is skipped, and a shorter one after it may still go in.
void appendField(std::string& list, const char* text, size_t most) {
    std::string next = list + (text ? text : "") + "|";
    if (next.size() <= most) list.swap(next);
}

void appendNumber(std::string& text, int64_t n) {
    text += std::to_string(n);
    text += '|';
}

// The offered pet as the partner's window shows it.
std::string petDescription(Chara* pet) {
    std::string d;
    d += CHAR_getUseName(pet);
    d += '|';
    for (int slot : {CHAR_LV, CHAR_TRIBE, CHAR_MAXHP, CHAR_MAXFP}) appendNumber(d, pet->data[slot]);
    // These five are stored in hundredths and shown as whole numbers, the division dropping the
    // rest: 1234 is sent as 12.
    for (int slot : {CHAR_VITAL, CHAR_STR, CHAR_TOUGH, CHAR_QUICK, CHAR_MAGIC})
        appendNumber(d, pet->data[slot] / 100);
    appendNumber(d, pet->data[CHAR_PET_LOYALTY]);
    appendNumber(d, pet->data[CHAR_PET_SLOT]);
    d += CHAR_getChar(pet, CHAR_NAME);
    d += '|';
    for (int slot : {CHAR_BASEBASEIMAGENUMBER, CHAR_ATTACK, CHAR_DEFENCE, CHAR_AGILITY, CHAR_SPIRIT,
                     CHAR_RECOVERY, CHAR_CURRENTEARTH, CHAR_CURRENTWATER, CHAR_CURRENTFIRE, CHAR_CURRENTWIND})
        appendNumber(d, pet->data[slot]);
    return d;
}

// Slots without a known technique leave no empty field, so a name's place in the list does not
// tell its slot number.
std::string petTechniques(Chara* pet) {
    std::string list;
    for (int s = 0; s < kPetTechSlots; ++s) {
        const int tech = TECH_getTechIndex(CHAR_getSlotTechId(__FILE__, __LINE__, pet, s));
        if (tech < 0) continue;
        list += CHAR_getTechName(tech);
        list += '|';
    }
    return list;
}

// Both players get the same sentence, naming the receiver and the pet, so the giver learns why the
// pet is missing from the offer.
void sayPetTooHigh(Chara* giver, Chara* receiver, Chara* pet) {
    const char* text = TRANSLATE_format(nullptr, 0, kMsgTradePetLevel, CHAR_getChar(receiver, CHAR_NAME),
                                        CHAR_getUseName(pet));
    sayText(giver, text);
    sayText(receiver, text);
}

// A pet may be up to five levels above its receiver: for a level 45 player a level 50 pet passes
// and a level 51 pet does not. The subtraction is done in 64 bits so it cannot overflow.
bool petTooHigh(Chara* pet, Chara* receiver) {
    return static_cast<int64_t>(pet->data[CHAR_LV]) - receiver->data[CHAR_LV] > kPetLevelMargin;
}

// Adds the candidate t to the list unless it is there already or the list is full.
void addCandidate(Chara** list, int& n, Chara* t) {
    if (n >= TRADE_CANDIDATEMAX) return;
    for (int i = 0; i < n; ++i)
        if (list[i] == t) return;
    list[n++] = t;
}

// Looks at the single cell that lies the given number of steps ahead of the player and adds the
// players there who can trade. Called for one step and then two, so nearer players come first in
// the list.
void candidatesAtCell(Chara* p, Chara** list, int& n, int steps) {
    // The mask keeps the direction within 0 to 7, whatever the field holds.
    const CharDirectionStep step = CHAR_directionTable[p->data[CHAR_DIR] & 7];
    int objects[kFrontObjectsMax];
    const int found =
        CHAR_getObjectsAtPoint(objects, kFrontObjectsMax, p->data[CHAR_MAPID], p->data[CHAR_FLOOR],
                               p->data[CHAR_X] + step.dx * steps, p->data[CHAR_Y] + step.dy * steps);
    for (int i = 0; i < found && n < TRADE_CANDIDATEMAX; ++i) {
        const ObjectRecord& o = ObjectTable[objects[i]];
        if (o.type != OBJTYPE_CHARA) continue;
        Chara* t = CHAR_getCharPointer(o.index);
        // Party members are left out here because TRADE_FindPartners has already gone through
        // them, with no regard to where they stand.
        if (!isPlayer(t) || t == p || inPartySlots(p, t) || !tradeSwitchOn(t) || inBattle(t) ||
            CHAR_getWorkFlg(__FILE__, __LINE__, t, CHAR_WORKFLG_INVISIBLE))
            continue;
        // Two cells away both must look at each other; on the adjoining cell the partner's
        // direction does not matter. TRADE_CheckPartner applies the same distances later.
        if (steps == kFaceDistance && !NPC_isFaceToFace(t, p, kFaceDistance)) continue;
        addCandidate(list, n, t);
    }
}

// The offered items of one side after the offer was checked: the slots and the items in them.
struct ItemSide {
    int slots[TRADE_ITEMMAX];
    int items[TRADE_ITEMMAX];
    int n = 0;
};

// Built afresh from the trade state on each call, so the dry run and the real run of
// TRADE_ExchangeItems reach the same list as long as nothing changes in between. Entries that fail
// a check are left out instead of stopping the exchange.
void collectItems(Chara* c, ItemSide& side) {
    side.n = 0;
    const TradeState* t = tradeOf(c);
    if (!t) return;
    // The offered slots are packed from the front and -1 ends them.
    for (int k = 0; k < TRADE_ITEMMAX && t->items[k] != -1; ++k) {
        const int slot = t->items[k];
        if (slot < 0 || slot >= CHAR_itemSlotNum()) continue;
        const int item = CHAR_itemIndexes(c)[slot];
        if (item == -1) continue;
        // -1 is an ordinary empty slot and was passed over above; any other index outside the item
        // table points to damaged data and is reported.
        if (item <= 0 || item >= ITEM_itemNum) {
            CONSOLE_printf("%s:%d trade: bad item index %d in slot %d\n", __FILE__, __LINE__, item, slot);
            continue;
        }
        if (!tradable(item)) continue;
        side.slots[side.n] = slot;
        side.items[side.n] = item;
        ++side.n;
    }
}

// The receiver's slots for n items after it gave away the slots in `freed`: its first empty bag slot from
// its shown page on, then from the first bag slot. False when one is missing.
bool planSlots(Chara* receiver, const ItemSide& freed, int n, int out[TRADE_ITEMMAX]) {
    const int end = bagEnd(receiver);
    bool taken[CHAR_ITEMSLOT_MAX] = {};
    // A slot counts as empty when nothing lies in it or when the receiver is giving its item away
    // in the same trade, but not when an earlier item of this plan has claimed it. This lets two
    // full bags swap one for one.
    auto isEmpty = [&](int s) {
        if (taken[s]) return false;
        if (CHAR_itemIndexes(receiver)[s] == -1) return true;
        for (int i = 0; i < freed.n; ++i)
            if (freed.slots[i] == s) return true;
        return false;
    };
    // With the bag starting at 8, shown page 1 starts the search at slot 28. If nothing is free
    // from there to the end, the second loop searches again from slot 8.
    const int start = kBagPageSlots * receiver->data[CHAR_SHOWNBAGPAGE] + CHAR_ITEMSLOT_BAG;
    for (int k = 0; k < n; ++k) {
        int found = -1;
        for (int s = start < CHAR_ITEMSLOT_BAG ? CHAR_ITEMSLOT_BAG : start; s < end && found < 0; ++s)
            if (isEmpty(s)) found = s;
        for (int s = CHAR_ITEMSLOT_BAG; s < end && found < 0; ++s)
            if (isEmpty(s)) found = s;
        if (found < 0) return false;
        // Claims the slot for this plan only; the bag itself is not touched, so a failed plan
        // needs no undoing.
        taken[found] = true;
        out[k] = found;
    }
    return true;
}

// A side may give 20 slots and fill 20 others: the list holds both, each slot once.
constexpr int kChangedMax = 2 * TRADE_ITEMMAX;

// A slot that was given away and then refilled is noted once, so the client gets one entry with
// its final content.
void noteChanged(int* list, int& n, int slot) {
    for (int i = 0; i < n; ++i)
        if (list[i] == slot) return;
    if (n < kChangedMax) list[n++] = slot;
}

// Takes the item index and not a slot, because the giver's entry is written after the item has
// left its bag.
void logItem(Chara* c, int item, const char* action) {
    LOG_item(CHAR_getChar(c, CHAR_CDKEY), CHAR_getChar(c, CHAR_NAME), ITEM_getInt(item, ITEMSET_ID), action,
             c->data[CHAR_MAPID], c->data[CHAR_FLOOR], c->data[CHAR_X], c->data[CHAR_Y]);
}

// The offered pets of one side with the slots they came from; the pointers are kept because the
// slots are emptied before the pets are handed over.
struct PetSide {
    int slots[TRADE_PETMAX];
    Chara* pets[TRADE_PETMAX];
    int n = 0;
};

// 0 after text 1389 when a pet is too far above the receiver.
int collectPets(Chara* giver, Chara* receiver, PetSide& side) {
    side.n = 0;
    const TradeState* t = tradeOf(giver);
    if (!t) return 1;
    for (int k = 0; k < TRADE_PETMAX && t->pets[k] >= 0; ++k) {
        const int slot = t->pets[k];
        if (slot >= CHAR_MAXPETHAVE) {
            CONSOLE_printf("%s:%d trade: bad pet slot %d\n", __FILE__, __LINE__, slot);
            continue;
        }
        Chara* pet = CHAR_getPet(giver, slot);
        if (!pet || !CHAR_CheckCharPointer(pet) || !pet->data[CHAR_USE]) continue;
        // The level limit is tested again here, not just when the offer is made, since either
        // level may have changed since then. One such pet stops the whole exchange.
        if (petTooHigh(pet, receiver)) {
            sayPetTooHigh(giver, receiver, pet);
            return 0;
        }
        side.slots[side.n] = slot;
        side.pets[side.n] = pet;
        ++side.n;
    }
    return 1;
}

int freePetSlots(Chara* c) {
    int n = 0;
    for (int s = 0; s < CHAR_MAXPETHAVE; ++s)
        if (!CHAR_getPet(c, s)) ++n;
    return n;
}

// Detaches a pet from its giver. Whatever still needs the pet in its slot, such as the log entry
// and the recall from the map, comes before CHAR_removePet; the owner pointer is cleared after it.
void takePetOff(Chara* giver, int slot, Chara* pet) {
    PET_logAction(giver, pet, kLogTradeSend);
    if (pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] == kPetStateResting) CHAR_removePetObject(giver, slot);
    if (giver->data[CHAR_RIDEPET] == slot) PET_recallWalkingPet(giver);
    CHAR_removePet(giver, slot);
    CHAR_setPtr<Chara>(pet, CHAR_PET_OWNER_PTR, nullptr);
    // The default and walking fields hold slot numbers, so they must be cleared too; otherwise
    // they would refer to whichever pet lands in this slot next.
    if (giver->data[CHAR_DEFAULTPET] == slot) {
        giver->data[CHAR_DEFAULTPET] = -1;
        CHAR_sendIsSy(giver, slot, kMaskBattlePet);
    }
    if (giver->data[CHAR_WALKINGPET] == slot) {
        giver->data[CHAR_WALKINGPET] = -1;
        CHAR_sendObjectToAround(giver->data[CHAR_OBJINDEX]);
    }
}

// Every offered item and pet of the side is still what the offer named.
bool offerUnchanged(Chara* c) {
    const TradeState* t = tradeOf(c);
    if (!t) return false;
    // Compares what lies in the slot now with the identity noted by TRADE_SetOffer. The slot
    // number alone would not show that the goods were swapped after the partner saw them.
    for (int k = 0; k < TRADE_ITEMMAX && t->items[k] != -1; ++k)
        if (!GOODS_itemUnchanged(c, t->items[k], t->itemIds[k])) return false;
    for (int k = 0; k < TRADE_PETMAX && t->pets[k] >= 0; ++k)
        if (!GOODS_petUnchanged(c, t->pets[k], t->petIds[k])) return false;
    return true;
}

// A parsed offer before it replaces the old one.
struct Offer {
    // Holds everything readItems collects, so a refused offer can be dropped without having
    // touched the trade state.
    int items[TRADE_ITEMMAX];
    GoodsIdentity itemIds[TRADE_ITEMMAX];
    int nItems = 0;
    std::string itemList;
    int pets[TRADE_PETMAX];
    GoodsIdentity petIds[TRADE_PETMAX];
    int nPets = 0;
};

bool alreadyIn(const int* list, int n, int v) {
    for (int i = 0; i < n; ++i)
        if (list[i] == v) return true;
    return false;
}

// The slot and position fields of the pair'th "slot|position" pair; false past the last pair.
bool readSlotPair(const char* text, int pair, char (&slotField)[kSlotFieldMax],
                  char (&positionField)[kPositionFieldMax]) {
    // Fields count from 1: pair 0 is fields 1 and 2, pair 3 is fields 7 and 8. A slot without a
    // position after it fails the second read and ends the list.
    return UTIL_getDelimField(text, "|", pair * 2 + 1, slotField, sizeof slotField, __FILE__, __LINE__) &&
           UTIL_getDelimField(text, "|", pair * 2 + 2, positionField, sizeof positionField, __FILE__,
                              __LINE__);
}

// Reads the item pairs; false (the whole offer refused) for a slot outside the shown bag page or a slot
// named twice.
bool readItems(Chara* p, const char* text, Offer& o) {
    const int page = p->data[CHAR_SHOWNBAGPAGE];
    int named[TRADE_ITEMMAX * 4];
    int nNamed = 0;
    for (int pair = 0;; ++pair) {
        char slotField[kSlotFieldMax];
        char positionField[kPositionFieldMax];
        if (!readSlotPair(text, pair, slotField, positionField)) break;
        // Text that is not a number reads as 0, which lies below the bag, so it refuses the whole
        // offer.
        const long slot = std::strtol(slotField, nullptr, 10);
        if (slot < CHAR_ITEMSLOT_BAG || slot > kBagLastOnPage) return false;
        // Slot 10 with page 1 shown becomes slot 30. From here on the absolute slot is used, so
        // turning the page later does not change what was offered.
        const int absolute = static_cast<int>(slot) + kBagPageSlots * page;
        // Tested before the item itself is looked at, so naming an empty or untradable slot twice
        // also refuses the offer.
        if (alreadyIn(named, nNamed, absolute)) return false;
        if (nNamed < static_cast<int>(sizeof named / sizeof named[0])) named[nNamed++] = absolute;
        // Past the item limit the loop goes on without adding anything, so the remaining pairs
        // still pass through the range and duplicate checks.
        if (o.nItems >= TRADE_ITEMMAX || absolute >= CHAR_itemSlotNum()) continue;
        const int item = CHAR_itemIndexes(p)[absolute];
        if (!tradable(item)) continue;
        const char* desc = ITEM_makeItemStatusString(p, std::atoi(positionField), item);
        if (desc) appendField(o.itemList, desc, kItemListMax);
        o.items[o.nItems] = absolute;
        // Notes which item lies in the slot at this moment; offerUnchanged compares against it
        // when both have confirmed.
        o.itemIds[o.nItems] = GOODS_noteItem(p, absolute);
        ++o.nItems;
    }
    return true;
}

// Reads the pet slots; false for a pet slot named twice. The pets are checked when the offer is shown.
bool readPetSlots(const char* text, int* slots, int* positions, int& n) {
    n = 0;
    // Reads up to four times as many pairs as can be offered, since TRADE_SetOffer skips the
    // unusable ones and stops once it has enough pets.
    for (int pair = 0; n < TRADE_PETMAX * 4; ++pair) {
        char slotField[kSlotFieldMax];
        char positionField[kPositionFieldMax];
        if (!readSlotPair(text, pair, slotField, positionField)) break;
        const int slot = std::atoi(slotField);
        if (alreadyIn(slots, n, slot)) return false;
        slots[n] = slot;
        positions[n] = std::atoi(positionField);
        ++n;
    }
    return true;
}

}  // namespace

void TRADE_resetPair(Chara* a, Chara* b) {
    resetTrader(a);
    resetTrader(b);
}

// Fills the candidate list kept in the player's extension and sends the names in that order.
// TRADE_ChoosePartner later takes a row of this same list, so both must keep the same order.
void TRADE_FindPartners(int fd, Chara* p) {
    CharaPlayerExt* ext = isPlayer(p) ? CHAR_getPlayerExt(p) : nullptr;
    if (!ext) return;
    Chara** list = ext->tradeCandidates;
    // Clears the rows of an earlier search, so a row past the new end is null and gets refused
    // when chosen.
    for (int i = 0; i < TRADE_CANDIDATEMAX; ++i) list[i] = nullptr;
    int n = 0;
    Chara* party[CHAR_PARTYMAX] = {};
    const int members = CHAR_getPartyArray(p, party);
    for (int i = 0; i < members; ++i) {
        Chara* m = party[i];
        if (m == p || !isPlayer(m) || !tradeSwitchOn(m) || inBattle(m)) continue;
        addCandidate(list, n, m);
    }
    candidatesAtCell(p, list, n, 1);
    candidatesAtCell(p, list, n, kFaceDistance);
    if (n == 0) {
        say(p, kMsgTradeNobody);
        return;
    }
    std::string text;
    for (int i = 0; i < n; ++i) {
        char escaped[256];
        UTIL_escapeField(CHAR_getChar(list[i], CHAR_NAME), escaped, sizeof escaped);
        appendField(text, escaped, kListMax);
    }
    if (fd >= 0) kwelproto_Cxo_send(fd, text.c_str());
}

// Opens a trade with the player in the chosen row. The list may be old by now, so the switch,
// battle and distance conditions are all tested again before the two are paired.
void TRADE_ChoosePartner(int, Chara* p, int row) {
    CharaPlayerExt* ext = isPlayer(p) ? CHAR_getPlayerExt(p) : nullptr;
    if (!ext || row < 0 || row >= TRADE_CANDIDATEMAX) return;
    Chara* r = ext->tradeCandidates[row];
    if (!isPlayer(r) || r == p || !tradeSwitchOn(r) || inBattle(p) || inBattle(r)) return;
    TradeState* tr = tradeOf(r);
    // Connection serials start at 0: any serial is a partner, only -1 is none.
    if (tr->partner >= 0) {
        sayText(p, TRANSLATE_format(nullptr, 0, kMsgTradeBusy, CHAR_getChar(r, CHAR_NAME)));
        sendWe(fdOf(p), kWeEnded);
        return;
    }
    // Comes after the busy test on purpose: a failed check resets both players, which would break
    // up a trade the other one already has with someone else.
    if (!TRADE_CheckPartner(p, r)) return;
    const int rfd = fdOf(r);
    const int rSerial = serialOf(r);
    const int pSerial = serialOf(p);
    if (rfd < 0 || rSerial < 0 || pSerial < 0) return;
    // Clears what is left of earlier offers on both sides, then each stores the other's connection
    // serial. A serial, unlike a pointer, can be looked up again and found to be gone.
    TRADE_resetPair(p, r);
    ext->trade.partner = rSerial;
    tr->partner = pSerial;
    char escaped[kListMax];
    UTIL_escapeField(CHAR_getChar(p, CHAR_NAME), escaped, sizeof escaped);
    kwelproto_ms_send(rfd, escaped, p->data[CHAR_LV]);
}

// Party members may trade at any distance, others when at most one cell apart or facing each other
// within two. On failure it also resets both trade states, so a caller must not go on using the
// pair after a 0.
int TRADE_CheckPartner(Chara* p, Chara* r) {
    if (!isPlayer(r) || !isPlayer(p)) return 0;
    if (inPartySlots(p, r)) return 1;
    if (NPC_getDistance(p, r) <= 1) return 1;
    if (NPC_isFaceToFace(r, p, kFaceDistance)) return 1;
    TRADE_resetPair(p, r);
    return 0;
}

// Replaces the player's whole offer and shows it to the partner. Items and pet slots are read in
// full before the old offer is cleared, so a malformed request returns with the old one still
// standing.
void TRADE_SetOffer(int fd, Chara* p, const char* items, const char* pets, int gold) {
    TradeState* tp = tradeOf(p);
    if (!tp) return;
    const int jfd = partnerFd(p);
    Chara* r = charaOfFd(jfd);
    if (!r || !TRADE_CheckPartner(p, r) || inBattle(p) || inBattle(r) || !pairedWith(p, r)) {
        say(p, kMsgTradeCancelled);
        sendWe(fd, kWeEnded);
        sendWe(jfd, kWeEnded);
        return;
    }
    Offer o;
    if (!readItems(p, items ? items : "", o)) return;
    int petSlots[TRADE_PETMAX * 4];
    int positions[TRADE_PETMAX * 4];
    int named = 0;
    if (!readPetSlots(pets ? pets : "", petSlots, positions, named)) return;

    // The offer is whole: it replaces the old one.
    CHAR_resetTradeFields(CHAR_getPlayerExt(p));
    // The reset covers the whole trade state, so the link is written again; pairedWith has already
    // shown that this serial is the right one.
    tp->partner = serialOf(r);
    for (int k = 0; k < o.nItems; ++k) {
        tp->items[k] = o.items[k];
        tp->itemIds[k] = o.itemIds[k];
    }
    if (!o.itemList.empty()) kwelproto_nUbJ_send(jfd, o.itemList.c_str());
    int nPets = 0;
    // Unusable pets are skipped one by one here, unlike a bad item slot, which refuses the offer.
    // The accepted ones are packed from the front, as the loops over the stored list expect.
    for (int k = 0; k < named && nPets < TRADE_PETMAX; ++k) {
        const int slot = petSlots[k];
        Chara* pet = slot >= 0 && slot < CHAR_MAXPETHAVE ? CHAR_getPet(p, slot) : nullptr;
        if (!pet || !CHAR_CheckCharPointer(pet) || !pet->data[CHAR_USE]) continue;
        if (petTooHigh(pet, r)) {
            sayPetTooHigh(p, r, pet);
            continue;
        }
        kwelproto_RwK_send(jfd, positions[k], petDescription(pet).c_str());
        const std::string techs = petTechniques(pet);
        if (!techs.empty()) kwelproto_Yq_send(jfd, positions[k], techs.c_str());
        tp->pets[nPets] = slot;
        tp->petIds[nPets] = GOODS_notePet(p, slot);
        ++nPets;
    }
    int64_t offered = gold < 0 ? 0 : gold;
    // An offer of 500 from a player holding 300 becomes 300, and a negative one becomes 0. The
    // partner is sent the corrected amount, the same one that is stored.
    if (offered > p->data[CHAR_GOLD]) offered = p->data[CHAR_GOLD] > 0 ? p->data[CHAR_GOLD] : 0;
    if (offered > 0) {
        kwelproto_hJq_send(jfd, static_cast<int>(offered));
        tp->gold = static_cast<int32_t>(offered);
    }
    // Set last, once items, pets and gold are stored, because TRADE_Confirm accepts only a side in
    // this state.
    tp->state = kStateLocked;
    // What the partner confirmed is no longer what is on the table.
    TradeState* tr = tradeOf(r);
    // Without this a player could change the offer after the partner's confirmation and complete
    // the trade on goods the partner never agreed to.
    if (tr->state == kStateConfirmed) tr->state = kStateLocked;
    kwelproto_NdM_send(jfd);
}

void TRADE_Cancel(int fd, Chara* p) {
    if (!CONNECT_getCharaInWorld(fd)) return;
    TradeState* tp = tradeOf(p);
    if (!tp || tp->partner < 0) return;
    const int jfd = partnerFd(p);
    if (jfd < 0) return;
    resetTrader(p);
    say(p, kMsgTradeCancelled);
    sendWe(fd, kWeEnded);
    Chara* r = charaOfFd(jfd);
    if (!r) return;
    say(r, kMsgTradeCancelled);
    sendWe(jfd, kWeEnded);
    // Unlinking is enough to free this player for a new trade; the rest of the old offer is
    // cleared when TRADE_ChoosePartner pairs it again.
    tradeOf(r)->partner = -1;
}

namespace {

// Judges the balance after both payments. With a ceiling of 1000, a player holding 900 who pays
// 300 and receives 350 ends at 950 and passes, although 900 and 350 alone would be too much.
bool goldFits(Chara* p, Chara* r) {
    const TradeState* tp = tradeOf(p);
    const TradeState* tr = tradeOf(r);
    const int64_t ceiling = GAMERULES_goldCeiling();
    const int64_t pg = p->data[CHAR_GOLD];
    const int64_t rg = r->data[CHAR_GOLD];
    if (pg < tp->gold || rg < tr->gold) return false;
    return pg - tp->gold + tr->gold <= ceiling && rg - tr->gold + tp->gold <= ceiling;
}

// Gold: each pays what it offered (at most what it holds); what a side would hold above the ceiling goes
// back to the other.
void moveGold(Chara* p, Chara* r) {
    const int64_t ceiling = GAMERULES_goldCeiling();
    const int64_t oldP = p->data[CHAR_GOLD];
    const int64_t oldR = r->data[CHAR_GOLD];
    // Capped by what the player holds, so neither balance can go below zero.
    const int64_t a = tradeOf(p)->gold < oldP ? tradeOf(p)->gold : oldP;
    const int64_t b = tradeOf(r)->gold < oldR ? tradeOf(r)->gold : oldR;
    int64_t pg = oldP - a;
    int64_t rg = oldR - b;
    pg += b;
    // With a ceiling of 1000, a player holding 900 who receives 200 keeps 1000 and the other gets
    // 100 back; the sum of both purses stays the same. TRADE_Confirm calls this only after
    // goldFits has passed.
    if (pg > ceiling) {
        rg += pg - ceiling;
        pg = ceiling;
    }
    rg += a;
    if (rg > ceiling) {
        pg += rg - ceiling;
        rg = ceiling;
    }
    p->data[CHAR_GOLD] = static_cast<int32_t>(pg);
    r->data[CHAR_GOLD] = static_cast<int32_t>(rg);
    for (Chara* c : {p, r}) {
        const int64_t before = c == p ? oldP : oldR;
        // The log records the net change with its sign, so equal amounts paid both ways leave no
        // entry, though both clients are still sent their status.
        const int64_t change = c->data[CHAR_GOLD] - before;
        if (change != 0)
            LOG_gold(CHAR_getChar(c, CHAR_CDKEY), CHAR_getChar(c, CHAR_NAME), static_cast<int>(change),
                     kLogGold, c->data[CHAR_MAPID], c->data[CHAR_FLOOR], c->data[CHAR_X], c->data[CHAR_Y]);
    }
    if (a != 0 || b != 0) {
        CHAR_sendStatus(p, kMaskGoldStatus);
        CHAR_sendStatus(r, kMaskGoldStatus);
    }
}

}  // namespace

// The first side to confirm only changes its state and notifies the partner; the second one's call
// carries out the exchange. A value of 0 cancels instead.
void TRADE_Confirm(int fd, Chara* p, int value) {
    if (value == 0) {
        TRADE_Cancel(fd, p);
        return;
    }
    if (!CONNECT_getCharaInWorld(fd)) return;
    TradeState* tp = tradeOf(p);
    if (!tp || tp->partner < 0) return;
    const int jfd = partnerFd(p);
    Chara* r = charaOfFd(jfd);
    if (!r) return;
    if (!TRADE_CheckPartner(p, r)) {
        say(r, kMsgTradeCancelled);
        sendWe(jfd, kWeEnded);
        return;
    }
    if (!pairedWith(p, r) || inBattle(p) || inBattle(r)) {
        say(r, kMsgTradeCancelled);
        sendWe(jfd, kWeEnded);
        sendWe(fd, kWeEnded);
        return;
    }
    // Refuses a confirmation before an offer was made and a repeated one, so a double click cannot
    // run the exchange again.
    if (tp->state != kStateLocked) return;
    tp->state = kStateConfirmed;
    TradeState* tr = tradeOf(r);
    if (tr->state != kStateConfirmed) {
        sendWe(jfd, kWePartnerConfirmed);
        return;
    }
    // Whatever lies in an offered slot now must be what was offered, else nothing moves.
    if (!offerUnchanged(p) || !offerUnchanged(r)) {
        endBoth(p, r);
        return;
    }
    // Dry runs for items and pets and then the gold check, all before anything moves. The same
    // message covers every refusal here, including a pet above the level limit or gold over the
    // ceiling.
    if (!TRADE_ExchangeItems(p, r, 1) || !TRADE_ExchangePets(p, r, 1) || !goldFits(p, r)) {
        say(p, kMsgTradeNoRoom);
        say(r, kMsgTradeNoRoom);
        endBoth(p, r);
        return;
    }
    // Every check passed in this step: the moves below cannot fail halfway.
    if (!TRADE_ExchangeItems(p, r, 0) || !TRADE_ExchangePets(p, r, 0)) {
        endBoth(p, r);
        return;
    }
    moveGold(p, r);
    // The offers are cleared before the save and the messages, so neither side can confirm the
    // same goods a second time.
    TRADE_resetPair(p, r);
    // Both players go into one call after everything has moved; a save between the moves would
    // hold goods that had left one side and not reached the other.
    CHAR_saveTogether(p, r);
    say(p, kMsgTradeDone);
    sendWe(fd, kWeDone);
    say(r, kMsgTradeDone);
    sendWe(jfd, kWeDone);
}

// Swaps the offered items of both sides. With dryRun set it stops after planning and changes
// nothing; the result is 0 when either side lacks room and 1 otherwise, also when no items are
// offered.
int TRADE_ExchangeItems(Chara* a, Chara* b, int dryRun) {
    if (!isPlayer(a) || !isPlayer(b)) return 0;
    ItemSide sa, sb;
    collectItems(a, sa);
    collectItems(b, sb);
    if (sa.n == 0 && sb.n == 0) return 1;
    // The slots each receives, planned before anything moves: a missing one leaves both bags untouched.
    int toB[TRADE_ITEMMAX];
    int toA[TRADE_ITEMMAX];
    if (!planSlots(b, sb, sa.n, toB) || !planSlots(a, sa, sb.n, toA)) return 0;
    if (dryRun) return 1;

    int changedA[kChangedMax];
    int changedB[kChangedMax];
    int nA = 0, nB = 0;
    bool fullA = false, fullB = false;
    // Both sides are emptied before either is filled, because a planned target may be a slot the
    // receiver is itself giving away and would still be occupied.
    for (int side = 0; side < 2; ++side) {
        Chara* giver = side == 0 ? a : b;
        const ItemSide& s = side == 0 ? sa : sb;
        for (int i = 0; i < s.n; ++i) {
            CHAR_unsetItem(__FILE__, __LINE__, giver, s.slots[i]);
            noteChanged(side == 0 ? changedA : changedB, side == 0 ? nA : nB, s.slots[i]);
            logItem(giver, s.items[i], kLogTradeSend);
        }
    }
    for (int side = 0; side < 2; ++side) {
        Chara* receiver = side == 0 ? b : a;
        const ItemSide& s = side == 0 ? sa : sb;
        const int* to = side == 0 ? toB : toA;
        for (int i = 0; i < s.n; ++i) {
            const int item = s.items[i];
            CHAR_setItemIndex(__FILE__, __LINE__, receiver, to[i], item);
            ITEM_setCharPointer(item, receiver);
            logItem(receiver, item, kLogTradeRecv);
            noteChanged(side == 0 ? changedB : changedA, side == 0 ? nB : nA, to[i]);
            // Decides whether the receiver's parameters are worked out again: when the item has a
            // leak level and an effect while merely carried, or when its index no longer passes
            // the check.
            const bool refresh = !ITEM_CHECKINDEX(__FILE__, __LINE__, item) ||
                                 (ITEM_getInt(item, ITEMSET_LEAKLEVEL) != 0 &&
                                  ITEM_getInt(item, ITEMSET_ABLEEFFECTBETWEENHAVE) != 0);
            (side == 0 ? fullB : fullA) |= refresh;
        }
    }
    for (int side = 0; side < 2; ++side) {
        Chara* c = side == 0 ? a : b;
        if (side == 0 ? fullA : fullB) {
            CHAR_updateParameters(c);
            CHAR_sendStatus(c, kMaskFullStatus);
            CHAR_sendStatus2(c, kMaskAll);
            CHAR_sendPartyMembers(c);
        }
        const int n = side == 0 ? nA : nB;
        // Sent after all moves, so the client sees the final content of the slots and no state in
        // between.
        if (n > 0) CHAR_sendItemDataList(c, side == 0 ? changedA : changedB, n);
    }
    return 1;
}

// Swaps the offered pets the way TRADE_ExchangeItems swaps items: collect, check room, stop here
// on a dry run, take all off, then hand all over.
int TRADE_ExchangePets(Chara* a, Chara* b, int dryRun) {
    if (!isPlayer(a) || !isPlayer(b)) return 0;
    PetSide sa, sb;
    if (!collectPets(a, b, sa) || !collectPets(b, a, sb)) return 0;
    if (sa.n == 0 && sb.n == 0) return 1;
    // The slots a side empties count as room: a player with no free slot who gives two pets can
    // receive two, since 0 + 2 is not less than 2.
    if (sa.n > 0 && freePetSlots(b) + sb.n < sa.n) return 0;
    if (sb.n > 0 && freePetSlots(a) + sa.n < sb.n) return 0;
    if (dryRun) return 1;

    // The note helper drops repeats, so a row holds at most one entry for each pet slot and cannot
    // outgrow its size.
    int changed[2][CHAR_MAXPETHAVE * 2];
    int nChanged[2] = {0, 0};
    auto note = [&](int who, int slot) {
        for (int i = 0; i < nChanged[who]; ++i)
            if (changed[who][i] == slot) return;
        changed[who][nChanged[who]++] = slot;
    };
    // All pets leave their givers first, which frees the slots the room check counted on.
    for (int side = 0; side < 2; ++side) {
        Chara* giver = side == 0 ? a : b;
        const PetSide& s = side == 0 ? sa : sb;
        for (int i = 0; i < s.n; ++i) {
            takePetOff(giver, s.slots[i], s.pets[i]);
            note(side, s.slots[i]);
        }
    }
    for (int side = 0; side < 2; ++side) {
        Chara* giver = side == 0 ? a : b;
        Chara* receiver = side == 0 ? b : a;
        const PetSide& s = side == 0 ? sa : sb;
        for (int i = 0; i < s.n; ++i) {
            Chara* pet = s.pets[i];
            int to = CHAR_addPet(receiver, pet);
            if (to < 0) {
                // The room check makes this impossible; should it happen the pet goes home, not nowhere.
                CONSOLE_printf("%s:%d trade: no pet slot for (%s)\n", __FILE__, __LINE__,
                               CHAR_getChar(receiver, CHAR_NAME));
                // Its old slot may meanwhile hold a pet received from the other side: never overwrite one.
                if (!CHAR_getPet(giver, s.slots[i])) {
                    CHAR_setPet(giver, s.slots[i], pet);
                    CHAR_setPtr(pet, CHAR_PET_OWNER_PTR, giver);
                } else {
                    CHAR_addPet(giver, pet);
                }
                continue;
            }
            PET_takeOver(receiver, pet, kLogTradeRecv);
            note(side == 0 ? 1 : 0, to);
        }
    }
    // Slots are sent once everything has settled, so one that was emptied and refilled shows its
    // new pet.
    for (int who = 0; who < 2; ++who) {
        Chara* c = who == 0 ? a : b;
        for (int i = 0; i < nChanged[who]; ++i) {
            const int slot = changed[who][i];
            PET_sendSlot(c, slot);
        }
    }
    return 1;
}

// Ends the trades that involve a leaving player. Others are found by the leaver's connection
// serial, so this has to run while that connection is still there to read it from.
void TRADE_leave(Chara* p) {
    if (!tradeOf(p)) return;
    // Every player still naming the leaver, not only the one it names: one it left for another partner
    // would otherwise keep its field and look busy to everyone.
    const int mine = serialOf(p);
    // Without a serial the search is skipped and just the leaver's own state is cleared; -1 would
    // otherwise match everyone who has no partner.
    for (int i = 0; mine >= 0 && i < CHAR_playerNum; ++i) {
        Chara* r = CHAR_getCharPointer(i);
        TradeState* tr = r != p ? tradeOf(r) : nullptr;
        if (!tr || tr->partner != mine) continue;
        resetTrader(r);
        say(r, kMsgTradeCancelled);
        sendWe(fdOf(r), kWeEnded);
    }
    resetTrader(p);
}
