// Player stalls: a player sells the items of its first bag page and its pets for gold where it stands;
// others next to it browse the stall and buy without the seller's involvement.

#include "char/stall.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "battle/battle_services.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
#include "char/char_login_reset.h"
#include "char/char_recalc.h"
#include "char/char_send.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "char/goods_identity.h"
#include "char/pet.h"
#include "map/map_object.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/server.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "item/item_status.h"
#include "lua/npc_lua.h"
#include "net/connect.h"
#include "net/kwel_send.h"
#include "skill/tech.h"

// Runs player stalls from opening through browsing and buying to closing, using the StallRecord of
// each player and a map of occupied cells. STALL_Start checks the seller, stores prices and the
// identity of the goods, claims the cell and takes a number from this counter. STALL_Browse writes
// the seller's object and stall number into the viewer's own record, and STALL_Buy works from that
// pair, refusing once the number or the goods differ. STALL_End closes the stall and
// CHAR_releaseStall only frees its cell, both through the key saved at opening. A stall number of
// 0 means closed.
int32_t StallSeqCounter = 1;

namespace {

constexpr int kMsgStallsOff = 1882;     // "[系统]本星系没有开放摆摊服务"
constexpr int kMsgFloorNoStall = 1883;  // "[系统]当前地图不允许摆摊服务"
constexpr int kMsgSellerPurseFull = 1884;  // "交易失败，卖家的钱包已经不可能再装下%d魔币了！"
constexpr int kMsgOwnPurseFull = 1885;  // "交易失败，您的钱包已经不可能再装下%d魔币了！"
constexpr int kMsgPetTooHigh = 1886;  // "交易失败，宠物 \"%s\" 的级别高过您的级别5级以上！"
constexpr int kMsgBought = 1888;      // "您顺利购买了一个 \"%s\" ，花掉%d魔币！"
constexpr int kMsgSold = 1889;        // "您顺利卖掉了一个 \"%s\" ，收入%d魔币！"
constexpr int kMsgFirstBagPage = 1890;  // "请切换到第一页背包再尝试"

constexpr int kNameMax = 16;
constexpr int kDescriptionMax = 64;
// Enough for 25 prices of ten digits with 24 bars between them, which take 274 bytes.
constexpr int kPriceTextMax = 300;
constexpr int kPriceFieldSize = 256;
// The price text lists the item prices first and the pet prices after them.
constexpr int kPriceFields = STALL_ITEMMAX + STALL_PETMAX;
// Item i of a stall lies in bag slot 8 + i. STALL_Buy takes positions in the same numbering, so
// the first item is position 8, while pets use their own slot from 0.
constexpr int kFirstBagSlot = 8;
// Compared with <=, so a full 5 seconds is still too soon and 6 is accepted.
constexpr int kReopenSeconds = 5;
constexpr int kBrowseSeconds = 1;
constexpr int kPetLevelLead = 5;
constexpr int kItemEntrySize = 4096;
constexpr int kPetEntrySize = 1024;
constexpr int kTechListSize = 256;
constexpr int kPetTechSlots = 10;
constexpr int kGoldMask = 0x8000000;
constexpr int kBattlePetMask = 0x1000000;
constexpr int kAllFields = -1;
// Every pet-text field but the three the stall list leaves out.
constexpr int kPetTextMask = ~((1 << 17) | (1 << 18) | (1 << 19));

constexpr const char* kUnit = "char/stall";
constexpr const char* kLogBuy = "STALLBUY";
constexpr const char* kLogSell = "STALLSELL";

// Holds one key per occupied cell. Only the presence of a key matters, not its value, and the size
// of the map is the stall count that is held against stallMax.
std::unordered_map<int64_t, int> StallPositionMap;

// The format attribute makes the compiler check the arguments of each call; it stands on a
// separate declaration because GCC does not take it there on a definition.
void warn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void warn(const char* fmt, ...) {
    CONSOLE_warnTag();
    va_list ap;
    va_start(ap, fmt);
    CONSOLE_vprintf(fmt, ap);
    va_end(ap);
}

const char* nameOf(const Chara* c) {
    return CHAR_getChar(c, CHAR_NAME);
}

// The pointer check must pass before the use flag is read.
bool usedChara(const Chara* c) {
    return c && CHAR_CheckCharPointer(c) && c->data[CHAR_USE];
}

// A battle index alone proves nothing: it must lie inside the table and name a battle still in
// use, so a leftover index does not block a stall.
bool inBattle(const Chara* c) {
    const int b = c->data[CHAR_BATTLEINDEX];
    return BattleArray && b >= 0 && b < BattleNum && BattleArray[b].use;
}

bool inParty(const Chara* c) {
    return c->data[CHAR_PARTYMODE] != CHAR_PARTY_NONE;
}

bool watchesBattle(const Chara* c) {
    return c->data[CHAR_BATTLEWATCH] == 1;
}

// A player with a chosen partner trades, whether or not it has offered anything yet.
bool trades(const Chara* c) {
    const CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    return ext && ext->trade.partner != -1;
}

// Kept in 64 bits so that sums and differences with gold and prices cannot overflow an int.
int64_t goldCeiling() {
    return GAMERULES_goldCeiling();
}

// Only listed floors allow stalls; with an empty list none does.
bool floorAllowsStalls(int floor) {
    return floor >= 0 && GameRules.stallmaps.count(floor) != 0;
}

// A negative setting counts as unset and leaves stalls on; only an exact 0 turns them off.
int stallFlag() {
    return GameRules.stallflg < 0 ? 1 : GameRules.stallflg;
}

// A negative setting falls back to 100. A setting of 0 stays 0 and refuses every opening, because
// even an empty map has reached it.
int stallMax() {
    return GameRules.stallmax < 0 ? 100 : GameRules.stallmax;
}

// True for the same cell and its eight neighbours: (10,10) and (11,9) are next to each other,
// (10,10) and (12,10) are not.
bool nextTo(const Chara* a, const Chara* b) {
    if (a->data[CHAR_FLOOR] != b->data[CHAR_FLOOR]) return false;
    const int dx = a->data[CHAR_X] - b->data[CHAR_X];
    const int dy = a->data[CHAR_Y] - b->data[CHAR_Y];
    return dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1;
}

// The character whose object the index names, when it is one in use.
Chara* charaOfObject(int objIndex) {
    // The index can come from a client or from an earlier browse, so range and type are checked
    // before it is used. The object may meanwhile belong to another character; STALL_Buy notices
    // that through the stall number.
    if (objIndex < 0 || objIndex >= ObjectTableNum) return nullptr;
    if (OBJECT_getType(objIndex) != OBJTYPE_CHARA) return nullptr;
    Chara* c = CHAR_getCharPointer(OBJECT_getIndex(objIndex));
    return usedChara(c) ? c : nullptr;
}

// After this STALL_Buy refuses until the player has browsed again, because it tests the object for
// -1.
void forgetBrowse(StallRecord& r) {
    r.browsedObject = -1;
    r.browsedNumber = 0;
}

// A player without a connection has a negative descriptor; the send helpers skip it so callers
// need not test each time.
void sendTmrx(int fd, int result) {
    if (fd >= 0) kwelproto_Tmrx_send(fd, result);
}

void sendYx(int fd, int result) {
    if (fd >= 0) kwelproto_Yx_send(fd, result);
}

void sendText(int fd, Chara* c, const char* text) {
    if (fd >= 0) CHAR_sendSystemMessage(c, text);
}

// Players around first get the object again and then the stall action, with 1 at opening and 0 at
// closing.
void sendMark(Chara* c, int on) {
    const int obj = c->data[CHAR_OBJINDEX];
    CHAR_sendObjectToAround(obj);
    const int data[1] = {on};
    CHAR_sendWalkToAround(obj, CHAR_ACTSTALL, data, 0);
}

void eraseKey(int64_t key) {
    StallPositionMap.erase(key);
}

// The events a script may define as plain globals.
void callGlobalSold(int buyer, int seller, int item, int pet, int price) {
    // Does nothing without a script state or when the global is not a function. Of item and pet,
    // the one not sold is -1.
    lua_State* L = Script_Lua;
    if (!L) return;
    const char* name = LUA_eventName(LuaEvent::CharaStallSoldEvent);
    lua_getglobal(L, name);
    if (!lua_isfunction(L, -1)) {
        // The value that was looked up must be popped here too, or each sale without a handler
        // would leave one more value on the Lua stack.
        lua_pop(L, 1);
        return;
    }
    const int args[] = {buyer, seller, item, pet, price};
    for (int v : args) lua_pushinteger(L, v);
    if (LUA_pcallLimited(L, 5, 1) != 0)
        NPC_Lua_PrintEventError("[LUA] %s error: %s\n", name, NPC_Lua_ErrorText(L, -1));
    // The call leaves one value in either case, a result or an error text, so a single pop
    // balances the stack.
    lua_pop(L, 1);
}

void callGlobalEnd(int seller) {
    lua_State* L = Script_Lua;
    if (!L) return;
    lua_getglobal(L, LUA_eventName(LuaEvent::CharaStallEndEvent));
    // A function that is found stays on the stack for the call below; anything else is popped.
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    const int zero = 0;
    NPC_Lua_PCallInt1(L, LuaEvent::CharaStallEndEvent, &zero, seller);
}

// Reads the 25 prices into the record; false (answered) on a missing field or one above the ceiling.
bool readPrices(Chara* p, int fd, const char* priceText, const char* description) {
    // Prices go straight into the record, including those ahead of a refused field. STALL_Start
    // therefore rejects an already open stall before calling this, or a second request would
    // change the prices of the running one.
    char text[kPriceTextMax + 1];
    STRCPYSAFE(text, sizeof text, priceText);
    UTIL_unescapeField(text);
    StallRecord& r = CHAR_getPlayerExt(p)->stall;
    for (int f = 1; f <= kPriceFields; ++f) {
        char field[kPriceFieldSize];
        // An empty field counts as missing: a text of 24 "%d|" fields ends in one.
        if (!UTIL_GETFIELD(text, "|", f, field, sizeof field) || field[0] == '\0') {
            sendTmrx(fd, 100);
            warn("\nSTALLSTART: from client Recv StallStart price string is invalid[%s]\n", description);
            return false;
        }
        const int price = UTIL_atoiClamped(field);
        // Fields count from 1 and arrays from 0: field STALL_ITEMMAX is the last item price and
        // field STALL_ITEMMAX + 1 is petPrices[0].
        if (f <= STALL_ITEMMAX)
            r.itemPrices[f - 1] = price;
        else
            r.petPrices[f - 1 - STALL_ITEMMAX] = price;
        // Only the upper bound is refused. A price of 0 or less is accepted and means not for
        // sale: the browse texts skip it and STALL_Buy rejects it.
        if (price > goldCeiling()) {
            sendTmrx(fd, 100);
            warn("\nSTALLSTART: from client Recv StallStart price num > %d[%s]\n",
                 static_cast<int>(goldCeiling()), nameOf(p));
            return false;
        }
    }
    return true;
}

// The refusals of an opening before its prices are read; true when one answered.
bool refuseOpening(Chara* p, int fd, const char* name, const char* description) {
    // The checks run in a fixed order and the first that fails sends the only answer, so each
    // branch must send result 100 before it returns true.
    if (stallFlag() == 0) {
        sendTmrx(fd, 100);
        sendText(fd, p, TRANSLATE_getText(kMsgStallsOff));
        return true;
    }
    // The goods come from the first bag page, so the seller must have that page shown when
    // opening.
    if (p->data[CHAR_SHOWNBAGPAGE] != 0) {
        sendTmrx(fd, 100);
        sendText(fd, p, TRANSLATE_getText(kMsgFirstBagPage));
        return true;
    }
    // Lengths are counted in bytes, not characters: 16 bytes pass and 17 are refused.
    if (std::strlen(name) > static_cast<size_t>(kNameMax)) {
        sendTmrx(fd, 100);
        warn("\nSTALLSTART: from client Recv StallStart stallname too length[%s][%s]\n", name, nameOf(p));
        return true;
    }
    if (std::strlen(description) > static_cast<size_t>(kDescriptionMax)) {
        sendTmrx(fd, 100);
        warn("\nSTALLSTART: from client Recv StallStart namedesc too length[%s][%s]\n", description,
             nameOf(p));
        return true;
    }
    if (!floorAllowsStalls(p->data[CHAR_FLOOR])) {
        sendTmrx(fd, 100);
        warn("\nSTALLSTART: from client Recv StallStart chara is NOT IN MAP  [%d]\n", p->data[CHAR_FLOOR]);
        sendText(fd, p, TRANSLATE_getText(kMsgFloorNoStall));
        return true;
    }
    // Pairs a test with its log line, which must hold exactly one %s for the player's name.
    struct Busy {
        bool (*test)(const Chara*);
        const char* line;
    };
    static constexpr Busy kBusy[] = {
        {inBattle, "\nSTALLSTART: from client Recv StallStart chara is battle [%s]\n"},
        {inParty, "\nSTALLSTART: from client Recv StallStart chara in party [%s]\n"},
        {watchesBattle, "\nSTALLSTART: from client Recv StallStart chara in BattleWatch [%s]\n"},
        {trades, "\nSTALLSTART: from client Recv StallStart chara in Trade [%s]\n"},
    };
    // Only the first matching state is reported, so the order of the table decides which line is
    // logged for a player in several of them.
    for (const Busy& b : kBusy) {
        if (!b.test(p)) continue;
        sendTmrx(fd, 100);
        CONSOLE_warnTag();
        CONSOLE_printf(b.line, nameOf(p));
        return true;
    }
    return false;
}

// The client options of an open stall: party, duel and trade off, the others kept.
void applyStallOptions(Chara* p) {
    // These are switched off at opening and STALL_End does not switch them on again.
    static constexpr int kOff[] = {CHAR_FLG_PARTY, CHAR_FLG_DUEL, CHAR_FLG_TRADE};
    for (int flag : kOff) CHAR_offFlg(kUnit, __LINE__, p, flag);
    CHAR_sendOptionFlags(p);
}

// Every stall slot is noted, empty and unpriced ones too, so that sameGoods can later tell a slot
// that was filled after the opening from one that was filled then.
void noteGoods(Chara* p, StallRecord& r) {
    for (int i = 0; i < STALL_ITEMMAX; ++i) r.itemIds[i] = GOODS_noteItem(p, kFirstBagSlot + i);
    for (int i = 0; i < STALL_PETMAX; ++i) r.petIds[i] = GOODS_notePet(p, i);
}

// The items text of a browse: "%02d|" and the entries, or "0|".
void itemsText(Chara* s, char* out) {
    // The entries are collected first because their count has to stand in front of them. Items A
    // at 100 and B at 50 give "100|A|50|B|", sent as "02|100|A|50|B". The buffer must hold
    // STALL_TEXT_SIZE bytes.
    out[0] = '\0';
    const CharaPlayerExt* ext = CHAR_getPlayerExt(s);
    if (!ext) {
        STRCPYSAFE(out, STALL_TEXT_SIZE, "0|");
        return;
    }
    char list[STALL_TEXT_SIZE] = "";
    int n = 0;
    for (int i = 0; i < STALL_ITEMMAX; ++i) {
        const int slot = kFirstBagSlot + i;
        // Slots only grow from here, so the first one beyond the bag ends the loop.
        if (slot >= CHAR_itemSlotNum()) break;
        const int item = CHAR_itemIndexes(s)[slot];
        const int price = ext->stall.itemPrices[i];
        // An empty slot, an item without a positive price or an invalid item index is left out and
        // not counted.
        if (item == -1 || price <= 0 || !ITEM_CHECKINDEX(kUnit, __LINE__, item)) continue;
        char entry[kItemEntrySize];
        std::snprintf(entry, sizeof entry, "%d|%s|", price, ITEM_makeItemStatusString(s, slot, item));
        STALL_catText(list, entry);
        ++n;
    }
    if (n == 0) {
        STRCPYSAFE(out, STALL_TEXT_SIZE, "0|");
        return;
    }
    const size_t len = std::strlen(list);
    // Drops the bar after the last entry, which petsText does not do.
    if (len > 0 && list[len - 1] == '|') list[len - 1] = '\0';
    std::snprintf(out, STALL_TEXT_SIZE, "%02d|", n);
    STALL_catText(out, list);
}

// Writes "number|name|" for each known technique. The number is the running count, not the slot:
// techniques in slots 0 and 3 become "0|A|1|B|" with a count of 2. The buffer must hold
// kTechListSize bytes.
void techList(Chara* pet, char* out, int* count) {
    out[0] = '\0';
    *count = 0;
    const CharaPetSkills* sk = CHAR_getPetSkills(pet);
    // A pet without skill data keeps the empty list and the count of 0 set above.
    if (!sk) return;
    for (int t = 0; t < kPetTechSlots; ++t) {
        const int ti = TECH_getTechIndex(sk->techId[t]);
        // An empty or unknown technique is skipped without using up a number.
        if (ti < 0) continue;
        char name[128];
        UTIL_escapeField(CHAR_getTechName(ti), name, sizeof name);
        char entry[kTechListSize];
        std::snprintf(entry, sizeof entry, "%d|%s|", *count, name);
        strcatsafe(kUnit, __LINE__, out, kTechListSize, entry);
        ++*count;
    }
}

// The pets text of a browse: "%d|" and the entries.
void petsText(Chara* s, char* out) {
    char list[STALL_TEXT_SIZE] = "";
    int n = 0;
    const CharaPlayerExt* ext = CHAR_getPlayerExt(s);
    // A seller without player data gives no entries, which leaves the text "0|".
    for (int slot = 0; ext && slot < STALL_PETMAX; ++slot) {
        Chara* pet = CHAR_getPet(s, slot);
        const int price = ext->stall.petPrices[slot];
        // The entry carries the slot, which is the position STALL_Buy expects, so skipped pets do
        // not shift the positions of the others.
        if (!CHAR_CheckCharPointer(pet) || price <= 0) continue;
        char techs[kTechListSize];
        int techCount = 0;
        techList(pet, techs, &techCount);
        char slotText[kPetEntrySize];
        STRCPYSAFE(slotText, sizeof slotText, CHAR_makeSlotString(s, slot, -1));
        char entry[kPetEntrySize];
        // The entry closes with its own bar, either the one after the last technique or, without
        // techniques, the one after the "00" count, so entries can be joined directly.
        std::snprintf(entry, sizeof entry, "%d|%d|%s%s0|2000|5|%d|%02d|%s", price, slot, slotText,
                      CHAR_makePetString(s, slot, kPetTextMask), pet->data[CHAR_LEVELUPPOINT], techCount,
                      techs);
        STALL_catText(list, entry);
        ++n;
    }
    std::snprintf(out, STALL_TEXT_SIZE, "%d|", n);
    STALL_catText(out, list);
}

// What a purchase hands over, found by the checks.
struct Goods {
    bool pet;
    int slot;  // seller's slot
    // Stays -1 for a pet, whose slot is chosen by CHAR_addPet when it moves.
    int to;    // buyer's bag slot (items)
    int64_t price;
};

// The item leaves the seller for the buyer's free slot; false (answered) when it could not be taken.
bool moveItem(Chara* b, Chara* s, int fd, const Goods& g, StallRecord& rb, char* goodsName, size_t nameSize) {
    // Everything that can refuse comes before the item is detached. Once CHAR_unsetItem has
    // succeeded the item is in nobody's bag until it is set on the buyer, so no return may be
    // placed between the two.
    const int item = CHAR_itemIndexes(s)[g.slot];
    if (!ITEM_CHECKINDEX(kUnit, __LINE__, item)) {
        warn("\nSTALLBUY: from client Recv StallBuy staller ITEM_CHECKINDEX false staller[%s]buyer[%s]\n",
             nameOf(s), nameOf(b));
        forgetBrowse(rb);
        sendYx(fd, 8);
        return false;
    }
    if (CHAR_unsetItem(kUnit, __LINE__, s, g.slot) < 0) {
        warn("\nSTALLBUY: from client Recv StallBuy CHAR_unsetItem false staller[%s]buyer[%s]\n", nameOf(s),
             nameOf(b));
        forgetBrowse(rb);
        sendYx(fd, 9);
        return false;
    }
    // Logged only after the item has really left the seller, with one line for each side.
    const int itemId = ITEM_getInt(item, ITEMSET_ID);
    LOG_item(CHAR_getChar(b, CHAR_CDKEY), nameOf(b), itemId, kLogBuy, b->data[CHAR_MAPID],
             b->data[CHAR_FLOOR], b->data[CHAR_X], b->data[CHAR_Y]);
    LOG_item(CHAR_getChar(s, CHAR_CDKEY), nameOf(s), itemId, kLogSell, s->data[CHAR_MAPID],
             s->data[CHAR_FLOOR], s->data[CHAR_X], s->data[CHAR_Y]);
    CHAR_sendItemDataOne(s, g.slot);
    CHAR_setItemIndex(kUnit, __LINE__, b, g.to, item);
    // The slot and the owner pointer must change together; otherwise the item would lie in the
    // buyer's bag while still naming the seller as owner.
    ITEM_setCharPointer(item, b);
    // Losing such an item can change the seller's values, so they are recomputed and sent. The
    // party is told as well, because STALL_Buy accepts a seller who is in a party.
    if (ITEM_getInt(item, ITEMSET_LEAKLEVEL) != 0 && ITEM_getInt(item, ITEMSET_ABLEEFFECTBETWEENHAVE) != 0) {
        CHAR_updateParameters(s);
        CHAR_sendStatus(s, kAllFields);
        CHAR_sendStatus2(s, kAllFields);
        CHAR_sendPartyMembers(s);
    }
    if (CHAR_sendItemDataOne(b, g.to) < 0)
        CONSOLE_printf(" \n[%s][%d] STALL CHAR_sendItemDataOne err.\n", nameOf(b), itemId);
    // Looked up by id for the sale messages; an id without a name leaves the text empty.
    const char* trueName = ITEM_getTrueNameById(itemId);
    STRCPYSAFE(goodsName, nameSize, trueName ? trueName : "");
    return true;
}

// Sends a pet slot in full. It also serves the seller's slot after the pet has gone, so the client
// sees it emptied.
void sendPetSlot(Chara* c, int slot) {
    CHAR_sendIsSy(c, slot, kAllFields);
    CHAR_sendPetData(c, slot);
    CHAR_sendPetSkills(c, slot);
    CHAR_sendPetLevelUpPoint(c, slot, 1);
}

// The pet leaves the seller for the buyer; false (answered) when it could not be taken. A pet the buyer
// cannot take after all goes back to the seller's slot.
bool movePet(Chara* b, Chara* s, int fd, const Goods& g, StallRecord& rb, char* goodsName, size_t nameSize) {
    // Detaches the pet from the seller, clears what still points at its slot and adds it to the
    // buyer. The gold moves only after this returns true, so a failure here needs no refund.
    Chara* pet = CHAR_getPet(s, g.slot);
    if (!CHAR_CheckCharPointer(pet)) {
        warn("\nSTALLBUY: from client Recv StallBuy CheckPetPointer false staller[%s]buyer[%s]\n", nameOf(s),
             nameOf(b));
        forgetBrowse(rb);
        sendYx(fd, 10);
        return false;
    }
    // With a buyer of level 20 a pet of level 25 passes and one of 26 is refused. The browse is
    // kept, so the buyer can still choose something else from the same stall.
    if (static_cast<int64_t>(pet->data[CHAR_LV]) - b->data[CHAR_LV] > kPetLevelLead) {
        warn("\nSTALLBUY: from client Recv StallBuy pet lv >5 staller[%s]buyer[%s]\n", nameOf(s), nameOf(b));
        if (fd >= 0) {
            sendYx(fd, 100);
            CHAR_sendSystemMessage(b, TRANSLATE_format(nullptr, 0, kMsgPetTooHigh, nameOf(pet)));
        }
        return false;
    }
    // The pet's object and the walking pet are dealt with while the pet can still be reached
    // through the seller's slot.
    CHAR_removePetObject(s, g.slot);
    PET_recallWalkingPet(s);
    if (!CHAR_removePet(s, g.slot)) {
        warn("\nSTALLBUY: from client Recv StallBuy unsetPlayerPet false staller[%s]buyer[%s]\n", nameOf(s),
             nameOf(b));
        forgetBrowse(rb);
        sendYx(fd, 11);
        return false;
    }
    // The slot is empty now, so a default pet still naming it would point at nothing, or at the
    // next pet to land there.
    if (s->data[CHAR_DEFAULTPET] == g.slot) {
        s->data[CHAR_DEFAULTPET] = -1;
        CHAR_sendIsSy(s, g.slot, kBattlePetMask);
    }
    // The same holds for the walking pet; players around get the seller's object again because it
    // changed.
    if (s->data[CHAR_WALKINGPET] == g.slot) {
        s->data[CHAR_WALKINGPET] = -1;
        CHAR_sendObjectToAround(s->data[CHAR_OBJINDEX]);
    }
    const int to = CHAR_addPet(b, pet);
    // STALL_Buy has already found a free slot, but the add can still fail. The pet is then back in
    // its old slot with its owner pointer restored; the default and walking choices cleared above
    // stay cleared.
    if (to < 0) {
        CONSOLE_printf("%s:%d the bought pet %s found no slot of %s: back to %s\n", kUnit, __LINE__,
                       nameOf(pet), nameOf(b), nameOf(s));
        CHAR_setPet(s, g.slot, pet);
        CHAR_setPtr(pet, CHAR_PET_OWNER_PTR, s);
        sendPetSlot(s, g.slot);
        forgetBrowse(rb);
        sendYx(fd, 4);
        return false;
    }
    const CharaPlayerExt* sext = CHAR_getPlayerExt(s);
    // A seller who is already leaving is not sent the emptied slot.
    if (!sext || !sext->leaving) sendPetSlot(s, g.slot);
    PET_logAction(b, pet, kLogBuy);
    PET_logAction(s, pet, kLogSell);
    CHAR_updateParameters(pet);
    char* carried = CHAR_getChar(pet, CHAR_CDKEY);
    // Only a pet that already carries an account key gets the buyer's; an empty one stays empty.
    if (carried[0]) strcpysafe(kUnit, __LINE__, carried, CHAR_STRING_LEN, CHAR_getChar(b, CHAR_CDKEY));
    sendPetSlot(b, to);
    CHAR_sendPetItemSlots(b, to);
    STRCPYSAFE(goodsName, nameSize, nameOf(pet));
    return true;
}

// The slot holds what it held when the stall opened; a slot empty then and now is left to the checks
// of an empty slot.
bool sameGoods(Chara* s, int position, bool pet, const StallRecord& r) {
    // The position must already have passed the range test in STALL_Buy. A pet position indexes
    // petIds directly, while an item position is reduced by 8: position 10 is itemIds[2].
    if (pet) {
        const GoodsIdentity& noted = r.petIds[position];
        // A slot noted as empty matches only while it is still empty. Something put there later
        // counts as changed, since no price was meant for it.
        if (noted.index < 0) return GOODS_notePet(s, position).index < 0;
        return GOODS_petUnchanged(s, position, noted);
    }
    const GoodsIdentity& noted = r.itemIds[position - kFirstBagSlot];
    if (noted.index < 0) return GOODS_noteItem(s, position).index < 0;
    return GOODS_itemUnchanged(s, position, noted);
}

}  // namespace

// Counter and map are reset together; the records of players are not touched, so this is meant for
// a state without open stalls.
void STALL_resetAll() {
    StallSeqCounter = 1;
    StallPositionMap.clear();
}

int32_t STALL_takeSeq() {
    const int32_t seq = StallSeqCounter;
    // Wraps from STALL_SEQ_MAX to 1 and so skips 0, which marks a closed stall.
    StallSeqCounter = StallSeqCounter >= STALL_SEQ_MAX ? 1 : StallSeqCounter + 1;
    return seq;
}

int64_t STALL_positionKey(int floor, int x, int y) {
    // Floor 1, x 2, y 3 gives 4294967296 + 131072 + 3 = 4295098371. Keys are distinct while x and
    // y lie between 0 and 65535; a larger y would run into the x part. Multiplying keeps the sum
    // defined for a negative floor, unlike a left shift in older C++.
    return int64_t{floor} * (int64_t{1} << 32) + int64_t{x} * (int64_t{1} << 16) + y;
}

int STALL_positionCount() {
    return static_cast<int>(StallPositionMap.size());
}

bool STALL_holdsPosition(int64_t key) {
    return StallPositionMap.count(key) != 0;
}

// Frees the cell by its coordinates alone. They must be those of the opening, because the key is
// built from them and not read from a record.
void STALL_releasePosition(int floor, int x, int y) {
    eraseKey(STALL_positionKey(floor, x, y));
}

// The buffer must be STALL_TEXT_SIZE bytes long. Text that does not fit is cut without notice,
// possibly inside an entry, and once a single byte is left nothing more is added.
void STALL_catText(char* buffer, const char* text) {
    const size_t len = strnlen(buffer, STALL_TEXT_SIZE);
    if (len > static_cast<size_t>(STALL_TEXT_SIZE - 2)) return;
    const size_t room = STALL_TEXT_SIZE - 1 - len;
    // strncpy leaves no terminator when the text fills the room, so the last byte is set below.
    std::strncpy(buffer + len, text, room);
    buffer[STALL_TEXT_SIZE - 1] = '\0';
}

bool STALL_isOpen(const Chara* chara) {
    const CharaPlayerExt* ext = chara ? CHAR_getPlayerExt(chara) : nullptr;
    return ext && ext->stall.seq != 0;
}

// Returns 1 only for an opened stall. The client gets 0 on success, 3 when reopening too soon, 4
// when the stall limit is reached, 1 for an occupied cell or an invalid player, and 100 for the
// other refusals. Nothing is claimed until all checks have passed.
int STALL_Start(Chara* p, const char* name, const char* description, const char* prices) {
    if (!usedChara(p) || !CHAR_getPlayerExt(p)) return 0;
    if (!name) name = "";
    if (!description) description = "";
    if (!prices) prices = "";
    const int fd = CONNECT_getFdFromChar(p);
    StallRecord& r = CHAR_getPlayerExt(p)->stall;
    if (refuseOpening(p, fd, name, description)) return 0;
    if (p->data[CHAR_RIDEPET] != -1) PET_recallWalkingPet(p);
    // Must come before readPrices, which writes into the same record that buyers of an open stall
    // are reading.
    if (r.seq != 0) {
        sendTmrx(fd, 100);
        warn("\nSTALLSTART: from client Recv StallStart is already stall[%s][%s]\n", description, nameOf(p));
        return 0;
    }
    // Longer text would be cut by the copy in readPrices and its last prices misread.
    if (std::strlen(prices) > static_cast<size_t>(kPriceTextMax)) {
        sendTmrx(fd, 100);
        warn("\nSTALLSTART: from client Recv StallStart price string too long[%s][%s]\n", description,
             nameOf(p));
        return 0;
    }
    if (!readPrices(p, fd, prices, description)) return 0;
    // Measured from the last opening, not from the closing: opened at second 100, it is refused at
    // 105 and accepted at 106. A negative difference, as after the clock was set back, does not
    // block.
    const int64_t since = int64_t{NowTime.sec} - r.startTime;
    if (since >= 0 && since <= kReopenSeconds) {
        sendTmrx(fd, 3);
        return 0;
    }
    if (!CHAR_CheckPlayerPointer(p)) {
        sendTmrx(fd, 1);
        return 0;
    }
    if (STALL_positionCount() >= stallMax()) {
        sendTmrx(fd, 4);
        return 0;
    }
    // A cell holds one stall at a time, so the key of the seller's present cell must be free.
    const int64_t key = STALL_positionKey(p->data[CHAR_FLOOR], p->data[CHAR_X], p->data[CHAR_Y]);
    if (STALL_holdsPosition(key)) {
        sendTmrx(fd, 1);
        return 0;
    }
    StallPositionMap[key] = 1;
    // Kept for the release, since the seller's coordinates may differ by then.
    r.openKey = key;
    STRCPYSAFE(r.name, sizeof r.name, name);
    STRCPYSAFE(r.description, sizeof r.description, description);
    // Taken before the stall gets its number, so no buyer can meet an open stall whose goods were
    // not noted.
    noteGoods(p, r);
    if (fd >= 0) applyStallOptions(p);
    // From here on STALL_isOpen is true and the stall can be browsed. A fresh number makes browses
    // of this seller's earlier stalls invalid.
    r.seq = STALL_takeSeq();
    r.startTime = NowTime.sec;
    sendMark(p, 1);
    // Marks the cell as held by this record; STALL_End and CHAR_releaseStall free the key only
    // when the state is not -1.
    r.state = 1;
    sendTmrx(fd, 0);
    const int zero = 0;
    // The script is told last, when record, cell and client already agree; its result does not
    // affect the opening.
    if (Script_Lua && NPC_Lua_GetEventFunc(LuaEvent::CharaStallStartEvent))
        NPC_Lua_CallEvent1(Script_Lua, LuaEvent::CharaStallStartEvent, &zero, p->data[CHAR_INDEX]);
    return 1;
}

// Sends the stall's contents and remembers which stall was seen. The client gets 0 with the texts,
// 1 when too far away, 2 when there is no stall and 3 when asking too soon.
int STALL_Browse(Chara* v, int objIndex) {
    if (!usedChara(v) || !CHAR_getPlayerExt(v)) {
        warn("\nSTALLBROWSE: from client Recv StallBrowse ch is invalid[%d]\n", objIndex);
        return 0;
    }
    const int fd = CONNECT_getFdFromChar(v);
    if (fd < 0) return 0;
    if (objIndex < 0 || objIndex >= ObjectTableNum) {
        warn("\nSTALLBROWSE: from client Recv StallBrowse objindex is invalid[%d]\n", objIndex);
        return 0;
    }
    Chara* s = charaOfObject(objIndex);
    if (!s) {
        warn("\nSTALLBROWSE: from client Recv StallBrowse staller is invalid[%d]\n", objIndex);
        return 0;
    }
    StallRecord& rv = CHAR_getPlayerExt(v)->stall;
    // Being too far away also drops the earlier browse, so the player cannot go on buying from it.
    if (!nextTo(v, s)) {
        warn("\nSTALLBROWSE: from client Recv StallBrowse staller and ch  far away[%s]\n", nameOf(v));
        forgetBrowse(rv);
        kwelproto_ft_send(fd, 1, objIndex, "", "", "", "");
        return 0;
    }
    if (!STALL_isOpen(s)) {
        warn("\nSTALLBROWSE: from client Recv StallBrowse no staller[%s]\n", nameOf(v));
        forgetBrowse(rv);
        kwelproto_ft_send(fd, 2, objIndex, "", "", "", "");
        return 0;
    }
    // Browsed at second 10, it is refused at 11 and accepted at 12. The time is stored only on
    // success, so refused attempts do not lengthen the wait, and the earlier browse stays usable.
    const int64_t since = int64_t{NowTime.sec} - rv.browseTime;
    if (since >= 0 && since <= kBrowseSeconds) {
        kwelproto_ft_send(fd, 3, objIndex, "", "", "", "");
        return 0;
    }
    // Shared by all calls and overwritten by the next browse, so the texts must be sent before
    // this returns.
    static char items[STALL_TEXT_SIZE];
    static char pets[STALL_TEXT_SIZE];
    itemsText(s, items);
    petsText(s, pets);
    const StallRecord& rs = CHAR_getPlayerExt(s)->stall;
    rv.browseTime = NowTime.sec;
    rv.browsedObject = objIndex;
    // Copying the number ties the browse to this opening; the object alone would also match a
    // later stall of the same seller.
    rv.browsedNumber = rs.seq;
    kwelproto_ft_send(fd, 0, objIndex, rs.name, rs.description, items, pets);
    const int zero = 0;
    // Without a handler the result is 0; otherwise the script's own value is returned.
    if (!Script_Lua || !NPC_Lua_GetEventFunc(LuaEvent::CharaStallBrowseEvent)) return zero;
    return NPC_Lua_CallEvent2(Script_Lua, LuaEvent::CharaStallBrowseEvent, &zero, v->data[CHAR_INDEX],
                              s->data[CHAR_INDEX]);
}

// Checks everything that can be checked before goods or gold move, then moves the goods, then the
// gold, and saves both players. Returns 1 only for a finished sale, which the client hears as
// result 0.
int STALL_Buy(Chara* b, int position) {
    if (!usedChara(b) || !CHAR_getPlayerExt(b)) return 0;
    const int fd = CONNECT_getFdFromChar(b);
    StallRecord& rb = CHAR_getPlayerExt(b)->stall;
    // The position tells the kind of goods: below STALL_PETMAX it is a pet slot, from 8 on a bag
    // slot. The gap between the ranges and all else is refused.
    const bool petPos = position >= 0 && position < STALL_PETMAX;
    const bool itemPos = position >= kFirstBagSlot && position < kFirstBagSlot + STALL_ITEMMAX;
    if (!petPos && !itemPos) {
        sendYx(fd, 100);
        warn("\nSTALLBUY: from client Recv StallBuy position is invalid[%d][%s]\n", position, nameOf(b));
        return 0;
    }
    if (rb.browsedObject == -1) {
        sendYx(fd, 100);
        warn("\nSTALLBUY: from client Recv StallBuy staller is invalid[%s]\n", nameOf(b));
        return 0;
    }
    // Looked up again on each purchase, since the seller may have left after the browse.
    Chara* s = charaOfObject(rb.browsedObject);
    if (!s || !CHAR_getPlayerExt(s)) {
        sendYx(fd, 1);
        warn("\nSTALLBUY: from client Recv StallBuy staller is invalid[%d]\n", fd);
        return 0;
    }
    StallRecord& rs = CHAR_getPlayerExt(s)->stall;
    // A closed stall has number 0 and a reopened one a new number, so either way the buyer must
    // browse again before paying prices it has not seen.
    if (rs.seq != rb.browsedNumber) {
        warn("\nSTALLBUY: from client Recv StallBuy staller's stall_seq is change staller[%s]buyer[%s]\n",
             nameOf(s), nameOf(b));
        forgetBrowse(rb);
        sendYx(fd, 2);
        return 0;
    }
    // The goods must still be what the price was put on when the stall opened.
    if (!sameGoods(s, position, petPos, rs)) {
        warn("\nSTALLBUY: from client Recv StallBuy staller's goods changed staller[%s]buyer[%s]pos[%d]\n",
             nameOf(s), nameOf(b), position);
        forgetBrowse(rb);
        sendYx(fd, 2);
        return 0;
    }
    // Tested again because either player may have moved since the browse.
    if (!nextTo(b, s)) {
        warn("\nSTALLBUY: from client Recv StallBuy staller and ch  far away,staller[%s]buyer[%s]\n",
             nameOf(s), nameOf(b));
        forgetBrowse(rb);
        sendYx(fd, 100);
        return 0;
    }
    struct Busy {
        bool (*test)(const Chara*);
        bool seller;
        const char* line;
    };
    // The seller is tested too: a pet or item must not leave a battle, a watch or a trade.
    static constexpr Busy kBusy[] = {
        {inBattle, false, "\nSTALLBUY: from client Recv StallBuy chara is battle [%s]\n"},
        {inParty, false, "\nSTALLBUY: from client Recv StallBuy chara in party [%s]\n"},
        {watchesBattle, false, "\nSTALLBUY: from client Recv StallBuy chara in BattleWatch [%s]\n"},
        {trades, false, "\nSTALLBUY: from client Recv StallBuy chara in Trade [%s]\n"},
        {inBattle, true, "\nSTALLBUY: from client Recv StallBuy staller is battle [%s]\n"},
        {watchesBattle, true, "\nSTALLBUY: from client Recv StallBuy staller in BattleWatch [%s]\n"},
        {trades, true, "\nSTALLBUY: from client Recv StallBuy staller in Trade [%s]\n"},
    };
    // The first matching row answers. The buyer must not be in a party, but the seller may be, as
    // the table has no such row for the seller.
    for (const Busy& k : kBusy) {
        Chara* who = k.seller ? s : b;
        if (!k.test(who)) continue;
        sendYx(fd, 100);
        CONSOLE_warnTag();
        CONSOLE_printf(k.line, nameOf(who));
        return 0;
    }
    // The buyer's slot and the price are filled in below, depending on the kind.
    Goods g{petPos, position, -1, 0};
    if (petPos) {
        bool free = false;
        // Stops at the first slot without a valid pet; one free slot is enough.
        for (int i = 0; i < CHAR_MAXPETHAVE && !free; ++i) free = !CHAR_CheckCharPointer(CHAR_getPet(b, i));
        if (!free) {
            sendYx(fd, 4);
            warn("\nSTALLBUY: from client Recv StallBuy PetEmptyElementNum <1 staller[%s]buyer[%s]\n",
                 nameOf(s), nameOf(b));
            return 0;
        }
        g.price = rs.petPrices[position];
    } else {
        // The target slot is found before the seller loses anything, so moveItem can place the
        // item at once.
        g.to = CHAR_findEmptyItemBox(b);
        if (g.to < 0) {
            sendYx(fd, 3);
            warn("\nSTALLBUY: from client Recv StallBuy EmptyItemBoxNum < 1 staller[%s]buyer[%s]\n",
                 nameOf(s), nameOf(b));
            return 0;
        }
        g.price = rs.itemPrices[position - kFirstBagSlot];
    }
    // A position the seller gave no price ends here, even if it holds goods; the browse text did
    // not list it either.
    if (g.price < 1) {
        sendYx(fd, 6);
        warn(
            "\nSTALLBUY: from client Recv StallBuy staller's stall price is invalid "
            "staller[%s]buyer[%s]pos[%d]\n",
            nameOf(s), nameOf(b), position);
        return 0;
    }
    if (int64_t{b->data[CHAR_GOLD]} < g.price) {
        sendYx(fd, 5);
        return 0;
    }
    const int price = static_cast<int>(g.price);
    // Written as the room left in the purse: with a ceiling of 1000000 and 999500 held, a price of
    // 500 passes and 600 is refused. Both players are told, as only the seller can make room.
    if (goldCeiling() - s->data[CHAR_GOLD] < g.price) {
        warn(
            "\nSTALLBUY: from client Recv StallBuy staller (gold + price) > gold_upper "
            "staller[%s]buyer[%s]\n",
            nameOf(s), nameOf(b));
        sendYx(fd, 7);
        sendText(fd, b, TRANSLATE_format(nullptr, 0, kMsgSellerPurseFull, price));
        CHAR_sendSystemMessage(s, TRANSLATE_format(nullptr, 0, kMsgOwnPurseFull, price));
        return 0;
    }
    char goodsName[CHAR_STRING_LEN * 2] = "";
    // Both indexes are read before the move, because the seller's slot is empty afterwards and the
    // script event still needs them.
    const int itemIndex = petPos ? -1 : CHAR_itemIndexes(s)[position];
    const int petIndex = petPos && CHAR_getPet(s, position) ? CHAR_getPet(s, position)->data[CHAR_INDEX] : -1;
    const bool moved = petPos ? movePet(b, s, fd, g, rb, goodsName, sizeof goodsName)
                              : moveItem(b, s, fd, g, rb, goodsName, sizeof goodsName);
    if (!moved) return 0;
    // Reached only after the goods have moved. The checks above ensure that the buyer does not go
    // below 0 nor the seller above the ceiling.
    b->data[CHAR_GOLD] -= price;
    s->data[CHAR_GOLD] += price;
    LOG_gold(CHAR_getChar(b, CHAR_CDKEY), nameOf(b), price, kLogBuy, b->data[CHAR_MAPID], b->data[CHAR_FLOOR],
             b->data[CHAR_X], b->data[CHAR_Y]);
    LOG_gold(CHAR_getChar(s, CHAR_CDKEY), nameOf(s), price, kLogSell, s->data[CHAR_MAPID],
             s->data[CHAR_FLOOR], s->data[CHAR_X], s->data[CHAR_Y]);
    CHAR_sendStatus(b, kGoldMask);
    CHAR_sendStatus(s, kGoldMask);
    sendText(fd, b, TRANSLATE_format(nullptr, 0, kMsgBought, goodsName, price));
    CHAR_sendSystemMessage(s, TRANSLATE_format(nullptr, 0, kMsgSold, goodsName, price));
    sendYx(fd, 0);
    // Both sides are written in one go, so a crash never keeps the goods on both or neither.
    CHAR_saveTogether(b, s);
    // Runs after the save, so the script sees a finished sale and its own changes are not part of
    // that save.
    callGlobalSold(b->data[CHAR_INDEX], s->data[CHAR_INDEX], itemIndex, petIndex, price);
    return 1;
}

// Closes the stall and tells the players around, the client and the script. It always returns 1
// and can be called without an open stall; the mark and the end event are then sent all the same.
int STALL_End(Chara* p) {
    CharaPlayerExt* ext = p ? CHAR_getPlayerExt(p) : nullptr;
    if (!ext) return 1;
    sendMark(p, 0);
    StallRecord& r = ext->stall;
    // Read before the state is reset. Without a held cell the saved key is stale and may by now
    // belong to another player's stall, so it must not be erased.
    const bool held = r.state != -1;
    std::memset(r.petPrices, 0, sizeof r.petPrices);
    std::memset(r.itemPrices, 0, sizeof r.itemPrices);
    forgetBrowse(r);
    // Open browses of this stall fail from here on, because their stored number no longer matches.
    // The start time is left alone, as the reopening wait counts from it.
    r.seq = 0;
    r.name[0] = '\0';
    r.description[0] = '\0';
    // The key is the one of the cell where the stall opened, wherever the seller stands now.
    if (usedChara(p) && held) eraseKey(r.openKey);
    r.state = -1;
    const int fd = CONNECT_getFdFromChar(p);
    if (fd >= 0) kwelproto_KXhH_send(fd, 0);
    callGlobalEnd(p->data[CHAR_INDEX]);
    return 1;
}

// Frees only the cell: prices, number and clients stay as they are, and no event is sent. Setting
// the state to -1 keeps a later STALL_End from erasing the key a second time, when someone else
// may have opened on that cell.
void CHAR_releaseStall(Chara* chara) {
    CharaPlayerExt* ext = chara ? CHAR_getPlayerExt(chara) : nullptr;
    if (!ext || ext->stall.state == -1) return;
    eraseKey(ext->stall.openKey);
    ext->stall.state = -1;
}
