// The bank NPC type: the bank window with its item, pet and gold places, and the replies that move
// goods between the bag, the carried pets, the gold in hand and the bank.

#include "npc/npc_bankman.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
#include "char/char_pool.h"
#include "char/char_send.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_tech.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_place.h"
#include "item/item_status.h"
#include "net/connect.h"
#include "net/kwel_send.h"
#include "npc/npc_position.h"
#include "npc/npc_shop.h"

namespace {

constexpr const char* kSrc = "npc/npc_bankman";
// Number of a message in the translated text table; movePet sends it as a chat line when the
// player's gold in hand is negative.
constexpr int kMsgNoGold = 1503;  // "您的魔币不足,无法为您提供服务！"

constexpr int kWindowType = 23;
constexpr int kWindowButtons = 0;
constexpr int kReplyButton = 0;
constexpr int kTalkRange = 2;
// The client whose connection announced the old client string gets the whole-window protocol.
constexpr int kOldClientKind = 1;

// One page number, bankPage, turns items and pets together: page 2 shows item places 40 to 59 and
// pet places 10 to 14.
constexpr int kPageItems = 20;
constexpr int kPagePets = 5;
constexpr int kCarriedPets = CHAR_MAXPETHAVE;
constexpr int kPetItemSlots = 5;
// The talked handler looks at no more bank item places than these.
constexpr int kCleanedPlaces = 100;
// The three field counts must agree with what addItem, addPet and addOldPet write for a filled
// place. An empty place is that many bare bars, so a count that is off would shift every field
// after it.
constexpr int kItemFields = 6;
constexpr int kPetFields = 35;
constexpr int kOldPetFields = 28;
constexpr int kPetTechs = 10;
constexpr size_t kDescriptionSize = 2048;
constexpr size_t kChatSize = 512;
constexpr int kChatColor = 4;
// Item flag texts of the window.
constexpr int kFlagUnusable = 256;
constexpr int kFlagStamped = 512;
constexpr int kJudged = 1;

constexpr char kOldNothing[] = "0|0|0|0|0|0";
constexpr int kOldFields = 6;

// ---- small readers ----------------------------------------------------------------------------------

bool isPlayer(const Chara* c) {
    // The order matters: the pointer is checked before its data is read, and a character without a
    // player extension is refused because the bank page and bank places are read from there.
    return c && CHAR_CheckCharPointer(c) && c->data[CHAR_USE] && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER &&
           CHAR_getPlayerExt(c);
}

// A player without a connection counts as the current client; the test on fd also keeps a negative
// number from indexing ConnectTable.
bool oldClient(Chara* player) {
    const int fd = CONNECT_getFdFromChar(player);
    return fd >= 0 && ConnectTable[fd].clientKind == kOldClientKind;
}

int64_t bankGoldCap() {
    return GAMERULES_poolGoldCeiling();
}

using Reply = NpcBankReply;

// ---- window texts -----------------------------------------------------------------------------------

void addField(std::string& out, const std::string& field) {
    out += field;
    out += '|';
}
void addInt(std::string& out, int64_t v) {
    addField(out, std::to_string(v));
}
// A null text becomes an empty field, so the number of fields in the window stays right.
void addEscaped(std::string& out, const char* text) {
    char buf[512];
    addField(out, UTIL_escapeField(text ? text : "", buf, sizeof buf));
}
// Each field ends with its own bar, so n empty fields are n bars.
void addEmpty(std::string& out, int fields) {
    out.append(static_cast<size_t>(fields), '|');
}

// The third field of the item's description text, cut to whole characters.
std::string description(Chara* player, int index) {
    const char* status = ITEM_makeItemStatusString(player, -1, index);
    if (!status) return "";
    // As large as the whole status string, so the field itself is never cut here; the one cut is
    // the next copy, which respects double-byte characters.
    std::vector<char> field(std::strlen(status) + 1);
    if (!UTIL_GETFIELD(status, "|", 3, field.data(), field.size())) return "";
    char cut[kDescriptionSize];
    UTIL_strncpyDbcs(cut, field.data(), sizeof cut, 1);
    return cut;
}

// The six fields of a bank item place; a deleted item shows as an empty place.
void addItem(std::string& out, Chara* player, int index) {
    if (!ITEM_isLive(index)) {
        addEmpty(out, kItemFields);
        return;
    }
    // The level of judgement decides what the player may see: only level 1 shows the base image,
    // and level 0 shows the first name in place of the true one.
    const bool judged = ITEM_getInt(index, ITEMSET_LEAKLEVEL) == kJudged;
    addInt(out, judged ? ITEM_getInt(index, ITEMSET_BASEIMAGENUMBER) : ITEM_getImageNumber(index));
    // The count is sent only for items that can stack; 0 tells the client that there is no count
    // to draw.
    addInt(out, ITEM_getInt(index, ITEMSET_MAXREMAIN) > 1 ? ITEM_getInt(index, ITEMSET_REMAIN) : 0);
    const int flags = ITEM_getInt(index, ITEMSET_OTHERFLG);
    // One value is sent even when both bits are set, and the first bit wins: an item with both
    // gives 256, not 768.
    addInt(out, (flags & ITEM_OTHERFLG_INCUSE_BIT)  ? kFlagUnusable
                : (flags & ITEM_OTHERFLG_HANKO_BIT) ? kFlagStamped
                                                    : 0);
    addEscaped(
        out, ITEM_getInt(index, ITEMSET_LEAKLEVEL) == 0 ? ITEM_getFirstName(index) : ITEM_getTrueName(index));
    addEscaped(out, ITEM_getMemo(index));
    // The description is a field of the item's status line, escaped there already.
    addField(out, description(player, index));
}

void addTechNames(std::string& out, const Chara* pet) {
    for (int t = 0; t < kPetTechs; ++t) addEscaped(out, CHAR_getPetTechName(pet, t));
}

// The 35 fields of a bank pet place; `weights` puts the pet's weight and its limit in place of the two
// fixed values of the whole window.
void addPet(std::string& out, const Chara* pet, bool weights) {
    if (!pet || !CHAR_CheckCharPointer(pet)) {
        addEmpty(out, kPetFields);
        return;
    }
    const int32_t* d = pet->data;
    addEscaped(out, CHAR_getUseName(pet));
    for (int slot : {CHAR_LV, CHAR_TRIBE, CHAR_MAXHP, CHAR_MAXFP}) addInt(out, d[slot]);
    // These five values are kept in hundredths and sent as whole points, the rest cut off: 1250 is
    // sent as 12.
    for (int slot : {CHAR_VITAL, CHAR_STR, CHAR_TOUGH, CHAR_QUICK, CHAR_MAGIC}) addInt(out, d[slot] / 100);
    addInt(out, d[CHAR_PET_LOYALTY]);
    addInt(out, d[CHAR_PET_SLOT]);
    addEscaped(out, CHAR_getChar(pet, CHAR_NAME));
    for (int slot : {CHAR_BASEBASEIMAGENUMBER, CHAR_ATTACK, CHAR_DEFENCE, CHAR_AGILITY, CHAR_SPIRIT,
                     CHAR_RECOVERY, CHAR_CURRENTEARTH, CHAR_CURRENTWATER, CHAR_CURRENTFIRE, CHAR_CURRENTWIND})
        addInt(out, d[slot]);
    // Position and number of these two fields are the same in both forms; only the values differ,
    // so the client can read a place of the whole window and of an update alike.
    addInt(out, weights ? d[CHAR_PET_WEIGHT] : 1);
    addInt(out, weights ? d[CHAR_PET_MAXWEIGHT] : 2);
    addTechNames(out, pet);
}

// The 28 fields the old client reads for a bank pet place.
void addOldPet(std::string& out, const Chara* pet) {
    if (!pet || !CHAR_CheckCharPointer(pet)) {
        addEmpty(out, kOldPetFields);
        return;
    }
    // Order and raw values are the old client's own layout: 17 numbers, the name and ten skill
    // names make the 28 fields. Nothing is divided here, unlike in addPet.
    for (int slot : {CHAR_BASEBASEIMAGENUMBER, CHAR_LV, CHAR_TRIBE, CHAR_HP, CHAR_MAXHP, CHAR_FP, CHAR_MAXFP,
                     CHAR_ATTACK, CHAR_DEFENCE, CHAR_AGILITY, CHAR_SPIRIT, CHAR_RECOVERY, CHAR_ATTRIB_EARTH,
                     CHAR_ATTRIB_WATER, CHAR_ATTRIB_FIRE, CHAR_ATTRIB_WIND, CHAR_PET_SLOT})
        addInt(out, pet->data[slot]);
    addEscaped(out, CHAR_getUseName(pet));
    addTechNames(out, pet);
}

// A place outside the bank reads as empty; the accessors tell it on the console.
int poolItem(Chara* player, int place) {
    return CHAR_getPoolItemIndex(kSrc, __LINE__, player, place);
}
Chara* poolPet(Chara* player, int place) {
    return CHAR_getPoolPet(player, place);
}

// Updates and page turns leave the record of the open window as it is.
void send(Chara* npc, Chara* player, std::string text) {
    // Every add function leaves a bar behind, so exactly one is taken off. An empty item place 3
    // is built as "I|3|" and six bars; five bars are left, which still separate six empty fields.
    if (!text.empty() && text.back() == '|') text.pop_back();
    NPC_ShopUpdateWindow(player, npc, kWindowType, kWindowButtons, NPC_BANK_WINDOW, text.c_str());
}

// The whole window of the page shown.
std::string windowText(Chara* player) {
    // The old client gets the same order of places but no leading "A|", and the shorter pet
    // layout.
    const bool old = oldClient(player);
    const int page = CHAR_getPlayerExt(player)->bankPage;
    std::string text = old ? "" : "A|";
    for (int i = 0; i < kPageItems; ++i) addItem(text, player, poolItem(player, page * kPageItems + i));
    for (int i = 0; i < kPagePets; ++i) {
        Chara* pet = poolPet(player, page * kPagePets + i);
        if (old)
            addOldPet(text, pet);
        else
            addPet(text, pet, false);
    }
    // The gold comes last and leaves a closing bar, which send and NPC_BankmanOpenBank remove.
    addInt(text, player->data[CHAR_POOLGOLD]);
    return text;
}

void sendWindow(Chara* npc, Chara* player) {
    send(npc, player, windowText(player));
}

// ---- where the window may be answered -----------------------------------------------------------------

// The reply check of a bank NPC: face to face within two cells, or within two cells.
constexpr NpcShopReach kReplyReach = {kTalkRange, 0, 0, kTalkRange};
bool nearBank(Chara* player, Chara* npc) {
    return NPC_ShopInReach(player, npc, kReplyReach);
}

void refresh(Chara* player) {
    CHAR_updateParameters(player);
    CHAR_sendStatus(player, CHAR_STATUS_GOLD);
}

// ---- positions of the requests ---------------------------------------------------------------------------

// An item place named by a request: an absolute bag slot or a bank item place.
struct ItemPlace {
    bool bank;
    int slot;
};

// A usable bag slot of the bag page shown, or a place of the bank page shown; false for anything else.
bool itemPlace(Chara* player, int position, ItemPlace* out) {
    // Positions from NPC_BANK_POSITION up mean the bank; smaller ones are counted within the bag
    // page that is open and become absolute by adding that page's first slot. The result is
    // written before it is tested, so a caller may use it only when true comes back.
    if (position < NPC_BANK_POSITION) {
        const int slot = position + CHAR_openBagPage(player) * CHAR_BAGPAGE_SLOTS;
        *out = {false, slot};
        // The lower limit keeps a request away from the slots before the bag; the upper one
        // depends on the player, not on a fixed bag size.
        return position >= 0 && slot >= CHAR_ITEMSLOT_BAG && slot < CHAR_usableItemSlots(player);
    }
    // With bank page 2 shown, position NPC_BANK_POSITION + 5 is place 2 * 20 + 5 = 45.
    const int place = CHAR_getPlayerExt(player)->bankPage * kPageItems + position - NPC_BANK_POSITION;
    *out = {true, place};
    return place >= 0 && place < CHAR_poolItemNum();
}

int itemAt(Chara* player, ItemPlace p) {
    return p.bank ? poolItem(player, p.slot) : CHAR_getItemIndex(kSrc, __LINE__, player, p.slot);
}

// Empties a place; the item loses its owner unless the player still holds it elsewhere.
void takeOut(Chara* player, ItemPlace p) {
    // A bank place is simply set to -1, while a bag slot is unset only when it holds something.
    // The item itself is not deleted; the caller places it again or deletes it.
    if (p.bank)
        CHAR_setPoolItemIndex(__LINE__, player, p.slot, -1);
    else if (CHAR_getItemIndex(kSrc, __LINE__, player, p.slot) != -1)
        CHAR_unsetItem(kSrc, __LINE__, player, p.slot);
}

// Fills an empty place; the item gets the player as its owner.
void putIn(Chara* player, ItemPlace p, int index) {
    if (index == -1) return;
    if (p.bank)
        CHAR_setPoolItemIndex(__LINE__, player, p.slot, index);
    else
        CHAR_setItemIndex(kSrc, __LINE__, player, p.slot, index);
}

// ---- requests --------------------------------------------------------------------------------------------

void takeGold(Chara* npc, Chara* player, const Reply& r) {
    int n = 0;
    // A missing, malformed, zero or negative amount ends the request with nothing changed and no
    // answer.
    if (!r.number(1, &n) || n < 1) return;
    int32_t& bank = player->data[CHAR_POOLGOLD];
    // Both sides are checked before either changes: the bank must hold the amount and the player
    // must be able to take all of it. With 500 in the bank, "D|200" leaves 300 and "D|600" does
    // nothing.
    if (n > bank || !NPC_ShopCanCredit(player, n)) return;
    bank -= n;
    NPC_ShopCredit(player, n, NpcCredit::REFUSE);
    refresh(player);
    NPC_BankmanSendGold(npc, player);
}

void putGold(Chara* npc, Chara* player, const Reply& r) {
    int n = 0;
    if (!r.number(1, &n) || n < 1) return;
    int32_t& bank = player->data[CHAR_POOLGOLD];
    // The sum is made in 64 bits, since two valid 32-bit amounts can exceed the range of int32_t:
    // 2,000,000,000 + 500,000,000 would not fit. The payment stands last, so gold leaves the hand
    // only after the cap has been passed.
    if (int64_t{bank} + n > bankGoldCap() || !NPC_ShopPay(player, n)) return;
    bank += n;
    refresh(player);
    NPC_BankmanSendGold(npc, player);
}

// The caller must have found a to be live; b may be an empty place, which ends the test before any
// of its values are read. Both stacks need room left, and items at judgement level 0 never stack,
// not even with each other.
bool stackable(int a, int b) {
    return ITEM_isLive(b) && ITEM_getInt(a, ITEMSET_ID) == ITEM_getInt(b, ITEMSET_ID) &&
           ITEM_getInt(a, ITEMSET_LEAKLEVEL) != 0 &&
           ITEM_getInt(a, ITEMSET_LEAKLEVEL) == ITEM_getInt(b, ITEMSET_LEAKLEVEL) &&
           ITEM_getInt(a, ITEMSET_REMAIN) < ITEM_getInt(a, ITEMSET_MAXREMAIN) &&
           ITEM_getInt(b, ITEMSET_REMAIN) < ITEM_getInt(b, ITEMSET_MAXREMAIN);
}

// Bag slots are sent one by one as ordinary item data, while bank places are gathered into a
// single update. The array has room for both places and the -1 that ends the list.
void sendChangedItems(Chara* npc, Chara* player, ItemPlace a, ItemPlace b) {
    refresh(player);
    int places[3];
    int n = 0;
    for (ItemPlace p : {a, b}) {
        if (p.bank)
            places[n++] = p.slot;
        else
            CHAR_sendItemDataOne(player, p.slot);
    }
    places[n] = -1;
    if (n > 0) NPC_BankmanSendItemUpdate(npc, player, places);
}

void moveItem(Chara* npc, Chara* player, const Reply& r) {
    int from = 0, to = 0, count = 0;
    if (!r.number(1, &from) || !r.number(2, &to) || from < 0 || to < 0) return;
    // A count that is left out keeps 0, which means the whole stack; a count that is there but
    // unreadable refuses the request.
    if (r.present(3) && !r.number(3, &count)) return;
    // A move inside the bag does not touch the bank, so it goes to the ordinary item move, with
    // both positions made absolute by the open bag page.
    if (from < NPC_BANK_POSITION && to < NPC_BANK_POSITION) {
        const int page = CHAR_openBagPage(player) * CHAR_BAGPAGE_SLOTS;
        CHAR_moveItem(player, from + page, to + page, count);
        return;
    }
    ItemPlace src{}, dst{};
    if (!itemPlace(player, from, &src) || !itemPlace(player, to, &dst)) return;
    // Without this an item would stack onto itself: a stack of 3 that holds up to 10 has room for
    // 3 more, so it would be raised to 6 and then deleted as the emptied source.
    if (src.bank == dst.bank && src.slot == dst.slot) return;
    const int moved = itemAt(player, src);
    const int target = itemAt(player, dst);
    if (!ITEM_isLive(moved)) return;
    // Items that are not kept at logout may not enter the bank. The next line guards the other
    // direction, because a bank item put on an occupied bag slot can send that slot's item into
    // the bank by the swap.
    if (!src.bank && !ITEM_keptAtLogout(moved)) return;
    if (!dst.bank && ITEM_isLive(target) && !ITEM_keptAtLogout(target)) return;
    if (player->data[CHAR_GOLD] < 0) return;
    const int units = ITEM_getInt(moved, ITEMSET_REMAIN);
    // For a stack of 5, the counts 0, 5 and 9 all mean the whole stack; only 1 to 4 are a partial
    // move.
    const bool whole = count < 1 || count >= units;
    if (whole) count = units;
    if (stackable(moved, target)) {
        const int targetUnits = ITEM_getInt(target, ITEMSET_REMAIN);
        const int room = ITEM_getInt(target, ITEMSET_MAXREMAIN) - targetUnits;
        // The whole stack fits, so its units join the target. The source place is emptied before
        // the item is deleted, so that no place is left pointing to a deleted item.
        if (whole && count <= room) {
            ITEM_setInt(target, ITEMSET_REMAIN, targetUnits + count);
            takeOut(player, src);
            ITEM_deleteItem(moved, kSrc, __LINE__);
        } else {
            // Only what fits is moved and the rest stays where it was: 5 units onto a stack of 8
            // out of 10 give 10 in the target and 3 left in the source.
            const int amount = count < room ? count : room;
            ITEM_setInt(target, ITEMSET_REMAIN, targetUnits + amount);
            ITEM_setInt(moved, ITEMSET_REMAIN, units - amount);
            if (units - amount < 1) {
                takeOut(player, src);
                ITEM_deleteItem(moved, kSrc, __LINE__);
            }
        }
    } else if (!whole && !ITEM_isLive(target)) {
        // Part of a stack goes to an empty place as a new item, while the old one stays in its
        // place. When no item can be made, the request ends before the target place is written.
        const int made = ITEM_splitItem(moved, count);
        if (made < 0) return;
        putIn(player, dst, made);
    } else {
        // Both places are emptied before either is filled, so each item ends owned by the player.
        takeOut(player, src);
        takeOut(player, dst);
        putIn(player, dst, moved);
        // A target index that is no longer live is not carried over; the source place is left
        // empty instead. A swap always moves both stacks whole, even when a smaller count was
        // asked for.
        putIn(player, src, ITEM_isLive(target) ? target : -1);
    }
    sendChangedItems(npc, player, src, dst);
}

// A pet place named by a request: a carried slot 0-4 or a place of the bank pet page shown.
bool petPlace(Chara* player, int position, int* bankPlace) {
    // bankPlace doubles as the mark of the side: -1 for a carried slot, else the absolute bank
    // place. With page 1 shown, NPC_BANK_POSITION + 3 is place 1 * 5 + 3 = 8.
    if (position < NPC_BANK_POSITION) {
        *bankPlace = -1;
        return position >= 0 && position < kCarriedPets;
    }
    *bankPlace = CHAR_getPlayerExt(player)->bankPage * kPagePets + position - NPC_BANK_POSITION;
    return *bankPlace >= 0 && *bankPlace < CHAR_poolPetNum();
}

// A carried pet slot that changed, as the client reads it.
void sendCarriedPet(Chara* player, int slot, bool levelUp) {
    CHAR_sendIsSy(player, slot, -1);
    CHAR_sendPetData(player, slot);
    if (levelUp) CHAR_sendPetLevelUpPoint(player, slot, 1);
    CHAR_sendPetSkills(player, slot);
}

// The pet's own five item slots are sent after it has changed place; a slot left without a pet
// sends nothing.
void sendPetItems(Chara* player, int slot) {
    Chara* pet = CHAR_getPet(player, slot);
    if (!pet) return;
    for (int i = 0; i < kPetItemSlots; ++i) CHAR_sendItemDataOne(pet, i);
}

void movePet(Chara* npc, Chara* player, const Reply& r) {
    int from = 0, to = 0;
    if (!r.number(1, &from) || !r.number(2, &to) || from < 0 || to < 0) return;
    // Two carried slots are exchanged by the ordinary pet swap, without any bank update.
    if (from < NPC_BANK_POSITION && to < NPC_BANK_POSITION) {
        CHAR_swapPetSlot(player, from, to);
        return;
    }
    int srcPlace = -1, dstPlace = -1;
    if (!petPlace(player, from, &srcPlace) || !petPlace(player, to, &dstPlace) || from == to) return;
    Chara* moved = srcPlace < 0 ? CHAR_getPet(player, from) : poolPet(player, srcPlace);
    // The source must hold a pet, so naming an empty place first cannot pull a pet out of the
    // second one.
    if (!moved) return;
    if (player->data[CHAR_GOLD] < 0) {
        const int fd = CONNECT_getFdFromChar(player);
        char escaped[kChatSize];
        UTIL_escapeField(TRANSLATE_getText(kMsgNoGold), escaped, sizeof escaped);
        const std::string line = std::string("P:|") + escaped;
        if (fd >= 0)
            kwelproto_zdr_send(fd, npc->data[CHAR_OBJINDEX], line.substr(0, kChatSize - 1).c_str(),
                               kChatColor, 0);
        return;
    }
    // The source is emptied first, so the pet is never in two places. Setting the target hands
    // back the pet that stood there, which then takes the free source place: carried A moved onto
    // bank pet B ends with B carried and A in the bank.
    CHAR_setPetOrPoolPet(player, from, nullptr);
    Chara* previous = CHAR_setPetOrPoolPet(player, to, moved);
    if (previous) CHAR_setPetOrPoolPet(player, from, previous);
    refresh(player);
    int places[3];
    int n = 0;
    // The two ends are reported by their kind: a carried slot is sent at once with its pet's data,
    // skills and items, while a bank place is noted by its absolute number for the one update
    // below.
    for (int p : {from, to}) {
        if (p < NPC_BANK_POSITION) {
            sendCarriedPet(player, p, true);
            sendPetItems(player, p);
        } else {
            places[n++] = CHAR_getPlayerExt(player)->bankPage * kPagePets + p - NPC_BANK_POSITION;
        }
    }
    places[n] = -1;
    if (n > 0) NPC_BankmanSendPetUpdate(npc, player, places);
}

// ---- the old client's whole-window reply ---------------------------------------------------------------

int setBits(uint32_t mask) {
    int n = 0;
    // Each step clears the lowest set bit, so the loop runs once for each set bit: binary 1100
    // becomes 1000, then 0, giving 2.
    for (; mask; mask &= mask - 1) ++n;
    return n;
}

// The old client answers with six numbers in one reply: masks of items out and in, masks of pets
// out and in, then gold out and in. A reply that begins with six zeros asks for nothing. Gold, the
// items to be put in and the pets to be handed over are checked before the first item moves, and
// the whole window is sent again at the end.
void oldReply(Chara* npc, Chara* player, const char* data) {
    if (std::strncmp(data, kOldNothing, sizeof kOldNothing - 1) == 0) return;
    const Reply r(data);
    int v[kOldFields];
    for (int i = 0; i < kOldFields; ++i)
        if (!r.number(static_cast<size_t>(i), &v[i])) return;
    // The masks are read as signed numbers, so a mask with its top bit set arrives negative; the
    // cast restores the bits, -2147483648 becoming 0x80000000.
    const uint32_t itemsOut = static_cast<uint32_t>(v[0]), itemsIn = static_cast<uint32_t>(v[1]);
    const uint32_t petsOut = static_cast<uint32_t>(v[2]), petsIn = static_cast<uint32_t>(v[3]);
    const int goldOut = v[4], goldIn = v[5];
    int32_t& bank = player->data[CHAR_POOLGOLD];
    int32_t& gold = player->data[CHAR_GOLD];
    if (goldOut < 0 || goldOut > bank || !NPC_ShopCanCredit(player, goldOut)) return;
    // Gold put in must be in the hand already and fit under the cap already: what the same reply
    // takes out is counted on neither side.
    if (goldIn < 0 || goldIn > gold || int64_t{bank} + goldIn > bankGoldCap()) return;
    const int counted = CHAR_poolItemNum() < kCleanedPlaces ? CHAR_poolItemNum() : kCleanedPlaces;
    int used = 0;
    for (int i = 0; i < counted; ++i)
        if (poolItem(player, i) != -1) ++used;
    // Places freed by the items going out are not counted as room. With 40 places, 38 of them
    // used, three items in are refused (41 > 40) even if the same reply takes three out.
    if (used + setBits(itemsIn) > counted) return;
    for (int i = 0; i < 32; ++i) {
        if (!(itemsIn >> i & 1u)) continue;
        // Bit i is the bag slot i after the first one, whichever bag page is open.
        const int slot = CHAR_ITEMSLOT_BAG + i;
        if (slot >= CHAR_usableItemSlots(player)) return;
        const int index = CHAR_getItemIndex(kSrc, __LINE__, player, slot);
        if (!ITEM_isLive(index) || !ITEM_keptAtLogout(index)) return;
    }
    // A bit beyond the last carried slot refuses the reply, so the pet loops below may use every
    // bit that is left.
    if (petsIn >> kCarriedPets) return;
    for (int i = 0; i < kCarriedPets; ++i)
        if ((petsIn >> i & 1u) && !CHAR_getPet(player, i)) return;

    // Items out of the bank, into the first empty bag slots.
    for (int i = 0; i < 32; ++i) {
        // Here bit i is bank place i itself; the page shown plays no part for the old client, so
        // only the first 32 places can be named.
        if (!(itemsOut >> i & 1u)) continue;
        const int index = poolItem(player, i);
        const int slot = CHAR_findEmptyItemBox(player);
        if (!ITEM_isLive(index) || slot < 0) return;
        takeOut(player, {true, i});
        putIn(player, {false, slot}, index);
        CHAR_sendItemDataOne(player, slot);
    }
    // Bag items into the first empty bank places.
    for (int i = 0; i < 32; ++i) {
        if (!(itemsIn >> i & 1u)) continue;
        const int slot = CHAR_ITEMSLOT_BAG + i;
        int place = 0;
        while (place < CHAR_poolItemNum() && poolItem(player, place) != -1) ++place;
        if (place >= CHAR_poolItemNum()) break;
        const int index = CHAR_getItemIndex(kSrc, __LINE__, player, slot);
        takeOut(player, {false, slot});
        putIn(player, {true, place}, index);
        CHAR_sendItemDataOne(player, slot);
    }
    // Pets: every pet that moves leaves its place first, then those out of the bank fill the empty
    // carried slots and those put in the empty bank places.
    const int bankPets = CHAR_poolPetNum();
    // Only bits that name a pet really there are counted, so a bit for an empty bank place changes
    // nothing.
    int inBank = 0, carried = 0, out = 0, in = 0;
    for (int i = 0; i < bankPets; ++i) {
        if (!poolPet(player, i)) continue;
        ++inBank;
        if (i < 32 && (petsOut >> i & 1u)) ++out;
    }
    for (int i = 0; i < kCarriedPets; ++i) {
        if (!CHAR_getPet(player, i)) continue;
        ++carried;
        if (petsIn >> i & 1u) ++in;
    }
    // Pets that go and pets that come are set against each other, so a full bank and full hands
    // can still trade: with 5 places, all used, two in and two out give 5. The searches for a free
    // place further down have no limit of their own and rely on this check to find one.
    if (in + inBank - out > bankPets || out + carried - in > kCarriedPets) return;
    // Seen from the player's hands: leaving holds the carried pets bound for the bank, arriving
    // those coming out of it.
    std::vector<Chara*> leaving, arriving;
    for (int i = 0; i < bankPets && i < 32; ++i) {
        Chara* pet = poolPet(player, i);
        if (!pet || !(petsOut >> i & 1u)) continue;
        CHAR_getPlayerExt(player)->poolPets[i] = nullptr;
        arriving.push_back(pet);
    }
    for (int i = 0; i < kCarriedPets; ++i) {
        if (!(petsIn >> i & 1u)) continue;
        leaving.push_back(CHAR_setPetOrPoolPet(player, i, nullptr));
        sendCarriedPet(player, i, false);
    }
    for (Chara* pet : arriving) {
        int slot = 0;
        while (CHAR_getPet(player, slot)) ++slot;
        CHAR_setPetOrPoolPet(player, slot, pet);
        pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 0;
        sendCarriedPet(player, slot, true);
    }
    for (Chara* pet : leaving) {
        int place = 0;
        while (poolPet(player, place)) ++place;
        CHAR_getPlayerExt(player)->poolPets[place] = pet;
    }
    // The bank is lowered only when the full amount was credited. Gold out is settled before gold
    // in, each with its own status update.
    if (goldOut > 0 && NPC_ShopCredit(player, goldOut, NpcCredit::REFUSE) == goldOut) {
        bank -= goldOut;
        refresh(player);
    }
    if (goldIn > 0 && NPC_ShopPay(player, goldIn)) {
        bank += goldIn;
        refresh(player);
    }
    refresh(player);
    sendWindow(npc, player);
}

// The requests of the current client, by their first letter.
struct RequestRow {
    char letter;
    void (*run)(Chara* npc, Chara* player, const Reply& r);
};
constexpr RequestRow kRequests[] = {
    {'D', takeGold},
    {'G', putGold},
    {'I', moveItem},
    {'P', movePet},
};

// Fits the bank's handler into the signature of the window table, so replies that arrive through
// the table pass the same checks as a direct call.
void bankReply(Chara* npc, Chara* player, int seqNo, int button, const char* data) {
    NPC_BankmanWindowTalked(npc, player, seqNo, button, data);
}

constexpr NpcWindowHandlerEntry kWindows[] = {{NPC_BANK_WINDOW, kReplyButton, bankReply}};

}  // namespace

// Splits at every bar and keeps empty fields: "I|3|105|" gives "I", "3", "105" and an empty field.
// There is always at least one field, since a null or empty text gives a single empty one.
NpcBankReply::NpcBankReply(const char* data) {
    const std::string text = data ? data : "";
    size_t p = 0;
    for (;;) {
        const size_t q = text.find('|', p);
        fields.push_back(text.substr(p, q == std::string::npos ? std::string::npos : q - p));
        if (q == std::string::npos) break;
        p = q + 1;
    }
}

bool NpcBankReply::present(size_t n) const {
    return n < fields.size() && !fields[n].empty();
}

// The field must be one whole decimal number within the int range: "12x" and "3000000000" are both
// refused. On false, out keeps its value, which moveItem uses for an absent count.
bool NpcBankReply::number(size_t n, int* out) const {
    if (!present(n)) return false;
    const char* s = fields[n].c_str();
    char* end = nullptr;
    // strtoll reports overflow only through errno and never resets it, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    const long long v = std::strtoll(s, &end, 10);
    if (errno != 0 || *end != '\0' || end == s || v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int>(v);
    return true;
}

// Replies: face to face within two cells, or within two cells; the window stays open after each.
const NpcShopType NpcBankmanType = {NPC_KIND_BANKMAN,
                                    NPC_BankmanInit,
                                    NPC_BankmanTalked,
                                    NPC_SHOP_TALK_REACH,
                                    kReplyReach,
                                    kWindows,
                                    1,
                                    true};

int NPC_BankmanInit(Chara* npc) {
    npc->data[CHAR_WHICHTYPE] = NPC_KIND_BANKMAN;
    return 1;
}

void NPC_BankmanTalked(Chara* npc, Chara* talker, const char*, int, int) {
    if (!npc || !isPlayer(talker)) return;
    // The source may be the player's own object, in which case there is no distance to test.
    if (!isPlayer(npc) && !NPC_ShopInReach(talker, npc, NPC_SHOP_TALK_REACH)) return;
    if (CONNECT_getFdFromChar(talker) < 0) return;
    CharaPlayerExt* ext = CHAR_getPlayerExt(talker);
    const int places = CHAR_poolItemNum() < kCleanedPlaces ? CHAR_poolItemNum() : kCleanedPlaces;
    for (int i = 0; i < places; ++i) {
        const int index = ext->poolItems[i];
        // A place whose item no longer exists is emptied before the window opens; otherwise it
        // would look empty to the player while oldReply still counted it as used.
        if (index != -1 && !ITEM_isLive(index)) CHAR_setPoolItemIndex(__LINE__, talker, i, -1);
    }
    NPC_BankmanOpenBank(npc, talker);
}

void NPC_BankmanOpenBank(Chara* npc, Chara* player) {
    if (!npc || !CHAR_CheckCharPointer(npc) || !isPlayer(player) || NPC_ShopPlayerFd(player) < 0) return;
    std::string text = windowText(player);
    // The text always ends with the bar after the gold, so one character can be dropped without a
    // test.
    text.pop_back();
    // The bank becomes the window open for the player, and stays so while it is answered.
    NPC_ShopSendWindow(player, npc, kWindowType, kWindowButtons, NPC_BANK_WINDOW, text.c_str());
}

// Gives the character whose bank window the player has open, or null. This is more than a lookup:
// when the window is on record but the player is in battle, the source is gone or the bank NPC is
// out of reach, the window is closed as well.
Chara* NPC_BankmanOpenSource(Chara* player) {
    if (!isPlayer(player)) return nullptr;
    Chara* source = CHAR_getPlayerExt(player)->shopWindowNpc;
    if (!source || !NPC_ShopWindowIsOpen(player, source, NPC_BANK_WINDOW)) return nullptr;
    bool open = player->data[CHAR_BATTLEMODE] == 0 && CHAR_CheckCharPointer(source) && source->data[CHAR_USE];
    // A bank opened through the player's own object has no NPC to stand near, so type and distance
    // are tested only for another source.
    if (source != player)
        open = open && source->data[CHAR_WHICHTYPE] == NPC_KIND_BANKMAN && nearBank(player, source);
    if (!open) CHAR_closeBankWindow(player);
    return open ? source : nullptr;
}

void NPC_BankmanTurnPage(Chara* player, int page) {
    if (!NPC_BankmanOpenSource(player)) return;
    // The page is stored before the window is built, because windowText and the later position
    // lookups read it from there.
    CHAR_getPlayerExt(player)->bankPage = page;
    sendWindow(player, player);
}

void NPC_BankmanWindowTalked(Chara* npc, Chara* talker, int seqNo, int button, const char* data) {
    if (!npc || !isPlayer(talker)) return;
    // A reply that names the player passes here, but the distance to the real bank NPC is still
    // tested by NPC_BankmanOpenSource.
    if (!isPlayer(npc) && !nearBank(talker, npc)) return;
    if (seqNo != NPC_BANK_WINDOW || button != kReplyButton) return;
    // The reply names the bank's own object or, after a page turn, the player's.
    Chara* source = NPC_BankmanOpenSource(talker);
    if (!source || (npc != source && npc != talker)) return;
    NPC_BankmanHandleReply(npc, talker, data);
}

// Splits and runs a request without testing the open window or the distance;
// NPC_BankmanWindowTalked does that before it calls.
void NPC_BankmanHandleReply(Chara* npc, Chara* player, const char* data) {
    if (!npc || !isPlayer(player) || !data) return;
    if (oldClient(player)) {
        oldReply(npc, player, data);
        return;
    }
    const Reply r(data);
    // Ensures that the first field has a letter to read below. Only that first letter selects the
    // request, and an unknown one does nothing.
    if (!r.present(0)) return;
    for (const RequestRow& row : kRequests)
        if (row.letter == r.fields[0][0]) row.run(npc, player, r);
}

// The places are absolute bank places ended by -1. The old client has no such update and gets its
// whole window again from oldReply.
void NPC_BankmanSendItemUpdate(Chara* npc, Chara* player, const int* places) {
    if (!isPlayer(player) || oldClient(player)) return;
    std::string text = "I|";
    for (const int* p = places; *p != -1; ++p) {
        // The client counts within the page, so place 45 is sent as 5. This fits because the
        // callers here pass places of the page shown.
        addInt(text, *p % kPageItems);
        addItem(text, player, poolItem(player, *p));
    }
    send(npc, player, std::move(text));
}

void NPC_BankmanSendPetUpdate(Chara* npc, Chara* player, const int* places) {
    if (!isPlayer(player) || oldClient(player)) return;
    std::string text = "P|";
    for (const int* p = places; *p != -1; ++p) {
        addInt(text, *p % kPagePets);
        addPet(text, poolPet(player, *p), true);
    }
    send(npc, player, std::move(text));
}

void NPC_BankmanSendGold(Chara* npc, Chara* player) {
    if (!isPlayer(player) || oldClient(player) || CONNECT_getFdFromChar(player) < 0) return;
    std::string text = "G|";
    addInt(text, player->data[CHAR_POOLGOLD]);
    send(npc, player, std::move(text));
}

// Puts an item, or -1 for none, into a place and returns the index that was there, without
// deleting that item. Unlike in itemPlace, a position below NPC_BANK_POSITION is already an
// absolute slot and no bag page is added. -1 comes back both for an empty bag slot and for a
// character that is no player.
int NPC_BankmanSetItemSlot(Chara* player, int position, int itemIndex) {
    if (!isPlayer(player)) return -1;
    if (position >= NPC_BANK_POSITION)
        return CHAR_setPoolItemIndex(
            __LINE__, player, CHAR_getPlayerExt(player)->bankPage * kPageItems + position - NPC_BANK_POSITION,
            itemIndex);
    const int old = CHAR_getItemIndex(kSrc, __LINE__, player, position);
    // The old item is released before the new one is set, and a slot that was empty is not
    // released at all.
    if (old != -1) CHAR_unsetItem(kSrc, __LINE__, player, position);
    if (itemIndex != -1) CHAR_setItemIndex(kSrc, __LINE__, player, position, itemIndex);
    return old;
}
