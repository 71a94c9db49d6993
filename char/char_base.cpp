// The character table: allocation of the records and their blocks, the three free lists, and the
// pointer and index checks that every outside pointer or index goes through.

#include "char/char_base.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <type_traits>

#include "char/char_data.h"
#include "char/char_save.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/stall.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "ext/ext_data.h"
#include "item/item.h"
#include "map/map_data.h"
#include "map/map_services.h"

#include "core/alloc.h"
#include "core/console.h"
#include "core/translate.h"
#include "platform/thread.h"

// Keeps every character in one fixed table laid out as players, then pets, then others, so an
// index or address alone tells which free list a record belongs to. CHAR_takeFreeEntry hands a
// record out, CHAR_clearChara and CHAR_initChara fill it, and CHAR_runInitCallbacks sets CHAR_USE,
// from which point the pointer and index checks accept it. CHAR_deleteChara and CHAR_freeChara
// take it back through CHAR_releaseEntry. Side blocks and stores are tied to the records when the
// table is built and stay with them through reuse, so clearing a record must spare the pointers to
// them.
Chara* CHAR_charaArray = nullptr;
int CHAR_charaNum = 0;
int CHAR_playerNum = 0;
int CHAR_petNum = 0;
int CHAR_otherNum = 0;

namespace {

// The list node lives in slots 642-647 of every record: own pointer, previous node, next node.
struct CharaListNode {
    // Leads from a node back to its record, which is what CHAR_takeFreeEntry returns.
    Chara* self;
    CharaListNode* prev;
    CharaListNode* next;
};
// With 8-byte pointers the node takes 24 bytes, exactly the six slots; one more field would run
// into the slots that follow.
static_assert(sizeof(CharaListNode) <= 6 * sizeof(int32_t), "list node must fit slots 642-647");

// Records leave at the head and return at the tail, so a freed record is reused as late as
// possible. Taking, releasing and reading the figures hold the lock; building and ending the table
// do not, so no other thread may use the lists then.
struct CharaFreeList {
    PlatformMutex lock;
    CharaListNode* head = nullptr;
    CharaListNode* tail = nullptr;
    int taken = 0;
    int peak = 0;
};

// List 0 holds players, 1 pets and 2 the others, matching CHAR_listOf.
CharaFreeList g_lists[3];
// Failed takes per list since the table was built; the log is written at the first one.
int g_linkEmpty[3] = {0, 0, 0};
PlatformMutex g_charLoopLock;
CharaPlayerExt* g_playerExt = nullptr;
// One number per entry, taken anew whenever the entry is taken: an offer or a stall price that names a
// pet by its record and this number sees that the record now holds another pet.
uint32_t* g_entrySerial = nullptr;
// Starts at 1 because 0 means "no entry". It is atomic because the three lists share it while each
// has a lock of its own.
std::atomic<uint32_t> g_nextEntrySerial{1};
CharaPlayerAux* g_playerAux = nullptr;
// Covers pets and others: the block of record i is at i - CHAR_playerNum.
CharaPetSkills* g_petSkills = nullptr;

CharaListNode* nodeOf(Chara* c) {
    return reinterpret_cast<CharaListNode*>(&c->data[CHAR_LISTNODE]);
}

// The parts of the table: [first, end) of list k.
void listRange(int list, int* first, int* end) {
    // With 100 players, 200 pets and 50 others the bounds are 0, 100, 300 and 350, so list 1 is
    // the range 100 to 299.
    const int bounds[4] = {0, CHAR_playerNum, CHAR_playerNum + CHAR_petNum, CHAR_charaNum};
    *first = bounds[list];
    *end = bounds[list + 1];
}

// Written the first time a list is found empty: one line per entry of its part.
void writeLinkEmptyLog(int list) {
    // Called with the list's lock held, so takes and releases on that list wait until the file is
    // written.
    char name[64];
    std::snprintf(name, sizeof name, "log/linkempty%d.log", list);
    FILE* f = std::fopen(name, "wb");
    if (!f) {
        CONSOLE_yellow("%s:%d empty log error!!\n", "char/char_base", __LINE__);
        return;
    }
    CONSOLE_printf("Put Link Empty Log(%s) \n", name);
    int first, end;
    listRange(list, &first, &end);
    for (int i = first, n = 0; i < end; ++i, ++n) {
        // `n` counts from the start of the part, so the heading comes first whatever index the
        // part begins at, and again after 50 entries.
        if (n % 50 == 0) std::fputs("index\ttype\tmapid\tfloor\tx\t\ty\t\tmap\tname\n", f);
        // Short numbers get a second tab to keep the columns in line.
        std::fprintf(f, i < 1000 ? "%d\t\t" : "%d\t", i);
        const Chara* c = &CHAR_charaArray[i];
        if (c->data[CHAR_USE]) {
            std::fprintf(f, "%d\t\t%d\t\t", c->data[CHAR_WHICHTYPE], c->data[CHAR_MAPID]);
            std::fprintf(f, c->data[CHAR_FLOOR] < 1000 ? "%d\t\t" : "%d\t", c->data[CHAR_FLOOR]);
            std::fprintf(f, "\t%d\t\t%d\t\t", c->data[CHAR_X], c->data[CHAR_Y]);
            std::fprintf(f, "%s\n", CHAR_getChar(c, CHAR_NAME));
        } else {
            std::fputs("no use\n", f);
        }
    }
    std::fclose(f);
}

// Both flag families come through here; `maxFlag` is itself a permitted bit. A refusal prints the
// file and line handed in by the caller, so the faulty call can be found.
bool flagRecordOk(const char* file, int line, const Chara* c, int flag, int maxFlag) {
    if (CHAR_CheckCharPointer(c) && flag >= 0 && flag <= maxFlag) return true;
    CONSOLE_printf("%s:%d Error %s:%d \n", "char/char_base", __LINE__, file, line);
    return false;
}

}  // namespace

int CHAR_initCharArray(int playerNum, int petNum, int otherNum) {
    if (playerNum < 0 || petNum < 0 || otherNum < 0) return 0;
    // Checked before the old table is ended, so a failure here leaves a running table as it was.
    if (!CHAR_checkSaveKeys()) return 0;
    // Allows a repeated call. It also sets CHAR_charaNum to 0, on which the failure path below
    // relies.
    CHAR_endCharArray();
    const int total = playerNum + petNum + otherNum;
    CHAR_charaArray = static_cast<Chara*>(
        MyAlloc(static_cast<int>(sizeof(Chara)) * (total > 0 ? total : 1), "char/char_base", __LINE__));
    g_playerExt = static_cast<CharaPlayerExt*>(
        MyAlloc(static_cast<int>(sizeof(CharaPlayerExt)) * (playerNum + 1), "char/char_base", __LINE__));
    g_playerAux = static_cast<CharaPlayerAux*>(
        MyAlloc(static_cast<int>(sizeof(CharaPlayerAux)) * (playerNum + 1), "char/char_base", __LINE__));
    g_petSkills = static_cast<CharaPetSkills*>(MyAlloc(
        static_cast<int>(sizeof(CharaPetSkills)) * (total - playerNum + 1), "char/char_base", __LINE__));
    g_entrySerial = static_cast<uint32_t*>(
        MyAlloc(static_cast<int>(sizeof(uint32_t)) * (total > 0 ? total : 1), "char/char_base", __LINE__));
    // CHAR_charaNum is still 0 here, so CHAR_endCharArray frees the blocks that were obtained
    // without reading store pointers from records not yet zeroed.
    if (!CHAR_charaArray || !g_playerExt || !g_playerAux || !g_petSkills || !g_entrySerial) {
        CHAR_endCharArray();
        return 0;
    }
    // Zero bytes leave CHAR_USE at 0, so the checks refuse the new records.
    std::memset(CHAR_charaArray, 0, sizeof(Chara) * (total > 0 ? total : 1));
    std::memset(g_playerExt, 0, sizeof(CharaPlayerExt) * (playerNum + 1));
    std::memset(g_playerAux, 0, sizeof(CharaPlayerAux) * (playerNum + 1));
    std::memset(g_petSkills, 0, sizeof(CharaPetSkills) * (total - playerNum + 1));
    std::memset(g_entrySerial, 0, sizeof(uint32_t) * (total > 0 ? total : 1));
    // Set after the records are zeroed: from here on CHAR_endCharArray walks them and reads their
    // store pointers.
    CHAR_charaNum = total;
    STALL_resetAll();
    CHAR_playerNum = playerNum;
    CHAR_petNum = petNum;
    CHAR_otherNum = otherNum;
    for (int i = 0; i < total; ++i) {
        Chara* c = &CHAR_charaArray[i];
        // Fixed for the life of the table; CHAR_takeFreeEntry uses it to find the entry's serial
        // number.
        c->data[CHAR_INDEX] = i;
        if (i < playerNum) {
            CHAR_setPtr(c, CHAR_PLAYEREXT_PTR, &g_playerExt[i]);
            CHAR_setPtr(c, CHAR_PLAYERAUX_PTR, &g_playerAux[i]);
            // Zeroed memory is not the empty state of these fields: a free trade place and a
            // closed stall are marked by -1.
            CHAR_resetTradeFields(&g_playerExt[i]);
            g_playerExt[i].stall.state = -1;
        } else {
            CHAR_setPtr(c, CHAR_PETSKILLS_PTR, &g_petSkills[i - playerNum]);
        }
        ExtData* ext = ExtData_create();
        ExtData* work = ExtData_create();
        CHAR_setPtr(c, CHAR_EXTDATA_PTR, ext);
        CHAR_setPtr(c, CHAR_WORKSTORE_PTR, work);
        if (!ext || !work) {
            CHAR_endCharArray();
            return 0;
        }
    }
    // Old nodes must be forgotten before the lists are filled, since CHAR_releaseEntry links on to
    // whatever tail it finds.
    for (auto& l : g_lists) {
        l.head = l.tail = nullptr;
    }
    for (int i = 0; i < total; ++i) {
        const int list = i < playerNum ? 0 : (i < playerNum + petNum ? 1 : 2);
        // Filling in index order means that a new table hands out the lowest index of each part
        // first.
        CHAR_releaseEntry(list, &CHAR_charaArray[i]);
    }
    for (auto& l : g_lists) {
        l.taken = 0;
        l.peak = 0;
    }
    for (int& n : g_linkEmpty) n = 0;
    return 1;
}

void CHAR_endCharArray() {
    // The stores go first because the pointers to them are kept in the records, which are freed
    // next.
    for (int i = 0; CHAR_charaArray && i < CHAR_charaNum; ++i) {
        ExtData_destroy(CHAR_getExtData(&CHAR_charaArray[i]));
        ExtData_destroy(CHAR_getWorkStore(&CHAR_charaArray[i]));
    }
    if (CHAR_charaArray) MyFree(CHAR_charaArray, "char/char_base", __LINE__);
    if (g_playerExt) MyFree(g_playerExt, "char/char_base", __LINE__);
    if (g_playerAux) MyFree(g_playerAux, "char/char_base", __LINE__);
    if (g_petSkills) MyFree(g_petSkills, "char/char_base", __LINE__);
    if (g_entrySerial) MyFree(g_entrySerial, "char/char_base", __LINE__);
    // Null pointers and zero counts make a second call harmless and let the lookups refuse
    // pointers and indexes until a new table is built.
    g_entrySerial = nullptr;
    CHAR_charaArray = nullptr;
    g_playerExt = nullptr;
    g_playerAux = nullptr;
    g_petSkills = nullptr;
    CHAR_charaNum = CHAR_playerNum = CHAR_petNum = CHAR_otherNum = 0;
    for (auto& l : g_lists) {
        l.head = l.tail = nullptr;
        l.taken = l.peak = 0;
    }
}

// Returns null for a bad list number or an empty list. The record comes back with CHAR_USE
// untouched and holds whatever its last user left, so it has to be cleared and set up before use.
Chara* CHAR_takeFreeEntry(int list) {
    if (list < 0 || list > 2) return nullptr;
    CharaFreeList& l = g_lists[list];
    std::lock_guard<PlatformMutex> guard(l.lock);
    if (!l.head) {
        // The old count is compared, so the log is written on the first failure and later ones
        // just print the warning.
        if (g_linkEmpty[list]++ == 0) writeLinkEmptyLog(list);
        CONSOLE_printf("\n");
        CONSOLE_warnTag();
        UTIL_setConsoleYellow();
        CONSOLE_printf("%s:%d %s", "char/char_base", __LINE__, TRANSLATE_format(nullptr, 0, 457, 0, list));
        UTIL_resetConsoleColor();
        return nullptr;
    }
    CharaListNode* n = l.head;
    l.head = n->next;
    // When the last node goes, the tail must go too; otherwise the next release would append to a
    // record that is in use.
    if (l.head)
        l.head->prev = nullptr;
    else
        l.tail = nullptr;
    n->next = n->prev = nullptr;
    if (++l.taken > l.peak) l.peak = l.taken;
    uint32_t serial = g_nextEntrySerial.fetch_add(1);
    // After 2^32 - 1 the counter wraps to 0, which is reserved; that value is passed over and the
    // next one taken.
    if (serial == 0) serial = g_nextEntrySerial.fetch_add(1);  // 0 stays "no entry"
    g_entrySerial[n->self->data[CHAR_INDEX]] = serial;
    return n->self;
}

// Puts the trade part into its empty state: no partner, no gold, and -1 in the item and pet places
// with identities to match. It does not notify a partner or give goods back.
void CHAR_resetTradeFields(CharaPlayerExt* ext) {
    if (!ext) return;
    TradeState& t = ext->trade;
    t.partner = -1;
    t.gold = 0;
    t.state = 0;
    for (int& slot : t.items) slot = -1;
    for (int& slot : t.pets) slot = -1;
    for (GoodsIdentity& id : t.itemIds) id = {-1, 0, 0};
    for (GoodsIdentity& id : t.petIds) id = {-1, 0, 0};
}

// The number stays after a release and changes at the next take. If a pet was taken under 7 and
// its record later goes to another pet, the stored 7 no longer matches. A null or a pointer
// outside the table gives 0.
uint32_t CHAR_getEntrySerial(const Chara* chara) {
    if (!chara || !g_entrySerial || !CHAR_charaArray) return 0;
    const std::ptrdiff_t i = chara - CHAR_charaArray;
    return i >= 0 && i < CHAR_charaNum ? g_entrySerial[i] : 0;
}

// The record must not be in a list already: releasing the tail a second time would make its node
// point to itself, and later takes would hand out the same record again. CHAR_USE is left as it
// is.
void CHAR_releaseEntry(int list, Chara* chara) {
    if (list < 0 || list > 2 || !chara) return;
    CharaListNode* n = nodeOf(chara);
    n->self = chara;
    n->next = nullptr;
    CharaFreeList& l = g_lists[list];
    std::lock_guard<PlatformMutex> guard(l.lock);
    n->prev = l.tail;
    if (l.tail)
        l.tail->next = n;
    else
        l.head = n;
    l.tail = n;
    // While the table is being built nothing has been taken yet, so the count stays at 0 instead
    // of going negative.
    if (l.taken > 0) --l.taken;
}

// Both figures are read under one lock so that they belong together. An unknown list gives zeros.
CharaListStats CHAR_getListStats(int list) {
    if (list < 0 || list > 2) return {0, 0};
    std::lock_guard<PlatformMutex> guard(g_lists[list].lock);
    return {g_lists[list].taken, g_lists[list].peak};
}

namespace {
// `entries` limits how much of the table is accepted. Players lead the table, so passing
// CHAR_playerNum accepts players alone.
int checkRange(const Chara* c, int entries) {
    if (!c || !CHAR_charaArray) return 0;
    const char* base = reinterpret_cast<const char*>(CHAR_charaArray);
    const char* p = reinterpret_cast<const char*>(c);
    if (p < base || p >= base + sizeof(Chara) * static_cast<size_t>(entries)) return 0;
    // Refuses an address that lies inside a record instead of at its start.
    if ((p - base) % sizeof(Chara) != 0) return 0;
    // Read last, when the address is known to be a record. A record just taken fails here until
    // its set-up has marked it in use.
    return c->data[CHAR_USE] != 0 ? 1 : 0;
}
}  // namespace

int CHAR_CheckCharPointer(const Chara* chara) {
    return checkRange(chara, CHAR_charaNum);
}
int CHAR_CheckPlayerPointer(const Chara* chara) {
    return checkRange(chara, CHAR_playerNum);
}

// Unlike CHAR_CHECKINDEX this prints nothing, so it suits indexes that may well be out of date.
Chara* CHAR_getCharPointer(int index) {
    if (index < 0 || index >= CHAR_charaNum || !CHAR_charaArray) return nullptr;
    Chara* c = &CHAR_charaArray[index];
    return c->data[CHAR_USE] ? c : nullptr;
}

int CHAR_CHECKINDEX(const char* file, int line, int index) {
    // The warning names the check by a fixed place, not by this line, so that its text stays the same
    // whatever edits this file sees.
    constexpr int kCheckIndexLine = 531;
    // An index inside the table whose record is free is an ordinary "no" and gives no warning.
    if (index >= 0 && index < CHAR_charaNum) return CHAR_charaArray[index].data[CHAR_USE] ? 1 : 0;
    // -1 is the usual value for "no character", so it is refused quietly; other numbers outside
    // the table are reported with the caller's place.
    if (index != -1) {
        UTIL_setConsoleYellow();
        CONSOLE_printf("%s:%d Error %s:%d \n", "char/char_base", kCheckIndexLine, file, line);
        UTIL_resetConsoleColor();
    }
    return 0;
}

int CHAR_isDummy(const Chara* c) {
    if (!c || c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return 0;
    const CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    return ext && ext->dummy ? 1 : 0;
}

// Bits 0 to 10 are accepted. A refused call also returns 0, so a bad record reads as a flag that
// is off.
int CHAR_getFlg(const char* file, int line, const Chara* c, int flag) {
    if (!flagRecordOk(file, line, c, flag, 10)) return 0;
    return (c->data[CHAR_FLG] >> flag) & 1;
}

void CHAR_onFlg(const char* file, int line, Chara* c, int flag) {
    if (!flagRecordOk(file, line, c, flag, 10)) return;
    c->data[CHAR_FLG] |= (1 << flag);
}

void CHAR_offFlg(const char* file, int line, Chara* c, int flag) {
    if (!flagRecordOk(file, line, c, flag, 10)) return;
    c->data[CHAR_FLG] &= ~(1 << flag);
}

int CHAR_getWorkFlg(const char* file, int line, const Chara* c, int flag) {
    if (!flagRecordOk(file, line, c, flag, 8)) return 0;
    return (c->data[CHAR_WORKFLG] >> flag) & 1;
}

// Returns the bit as it was before, so a caller can put it back later. 0 can also mean that the
// call was refused and nothing changed.
int CHAR_setWorkFlg(const char* file, int line, Chara* c, int flag, int on) {
    if (!flagRecordOk(file, line, c, flag, 8)) return 0;
    const int old = (c->data[CHAR_WORKFLG] >> flag) & 1;
    if (on)
        c->data[CHAR_WORKFLG] |= (1 << flag);
    else
        c->data[CHAR_WORKFLG] &= ~(1 << flag);
    return old;
}

// A pet goes by the title its owner gave it, if there is one; an empty title falls back to the
// name. The result points into the record unless it is the empty string for null.
const char* CHAR_getUseName(const Chara* c) {
    if (!c) return "";
    if (c->data[CHAR_WHICHTYPE] == CHAR_TYPEPET && CHAR_getChar(c, CHAR_OWNTITLE)[0])
        return CHAR_getChar(c, CHAR_OWNTITLE);
    return CHAR_getChar(c, CHAR_NAME);
}

PlatformMutex& CHAR_getCharLoopLock() {
    return g_charLoopLock;
}

// 28 slots plus 20 for each extra page, with the pages held to 0 through 4: a setting of 2 gives
// 68, and the most is 108.
int CHAR_itemSlotNum() {
    int pages = GameRules.extbagpage;
    if (pages < 0) pages = 0;
    if (pages > 4) pages = 4;
    return 28 + 20 * pages;
}

// The setting is limited to the size of the player's array, so loops up to this number stay inside
// it. Three pages give 60 places if the array has that many.
int CHAR_poolItemNum() {
    const int n = GameRules.bankpage * 20;
    return n < 0 ? 0 : (n > CHAR_MAXPOOLITEMHAVE ? CHAR_MAXPOOLITEMHAVE : n);
}

int CHAR_poolPetNum() {
    const int n = GameRules.bankpage * 5;
    return n < 0 ? 0 : (n > CHAR_MAXPOOLPETHAVE ? CHAR_MAXPOOLPETHAVE : n);
}

int CHAR_skillSlotNum() {
    const int n = GameRules.maxskillnum;
    return n < 0 ? 0 : (n > CHAR_MAXSKILLHAVE ? CHAR_MAXSKILLHAVE : n);
}

// Puts the record back and nothing more: items, stores and CHAR_USE are left alone, unlike in
// CHAR_freeChara.
void CHAR_releasePetEntry(Chara* chara) {
    CHAR_releaseEntry(1, chara);
}

// Follows from the position, not from the stored kind, so it also works for a cleared record. With
// 100 players and 200 pets, index 299 gives 1 and index 300 gives 2; outside the table it is -1.
int CHAR_listOf(const Chara* chara) {
    if (!chara || !CHAR_charaArray || chara < CHAR_charaArray || chara >= CHAR_charaArray + CHAR_charaNum)
        return -1;
    const int index = static_cast<int>(chara - CHAR_charaArray);
    return index < CHAR_playerNum ? 0 : (index < CHAR_playerNum + CHAR_petNum ? 1 : 2);
}

namespace {
// One past the thirteen handler pointers, and one past the guild block of a player.
constexpr int kHandlersEnd = CHAR_POSTOVERFUNC_PTR + 2;
constexpr int kGuildEnd = CHAR_GUILD_MEMBERSLOT + 2;

// The header before the kind, the block pointers, the script marks with the list node, the
// charged-item stamps with the slot before them, both stores and the record's last slot.
bool keepsOnClear(int slot) {
    // The block and store pointers are set once, when the table is built, so wiping them would
    // lose the blocks for good. A pointer takes two slots, which is why the slot after each store
    // pointer is tested as well.
    return slot < CHAR_WHICHTYPE || (slot >= CHAR_PLAYEREXT_PTR && slot < CHAR_BATTLEMODE) ||
           (slot >= kHandlersEnd && slot < CHAR_GUILD_PTR) ||
           (slot >= kGuildEnd && slot <= CHAR_CHARGEDITEMTIME) || slot == CHAR_DATACHARNUM - 1 ||
           slot == CHAR_EXTDATA_PTR || slot == CHAR_EXTDATA_PTR + 1 || slot == CHAR_WORKSTORE_PTR ||
           slot == CHAR_WORKSTORE_PTR + 1;
}
}  // namespace

void CHAR_clearChara(Chara* chara) {
    if (!chara) return;
    // The two stores live with the entry (made once with the table); clearing empties them, which
    // is what giving the record two new empty stores amounts to.
    for (int slot = 0; slot < CHAR_DATACHARNUM; ++slot)
        if (!keepsOnClear(slot)) chara->data[slot] = 0;
    // The work slots are reset to -1 instead of 0, except for the two at CHAR_ZEROWORK, which keep
    // the zero written above.
    for (int slot = CHAR_MINUSWORK; slot < CHAR_EXTDATA_PTR; ++slot)
        if (slot < CHAR_ZEROWORK || slot > CHAR_ZEROWORK + 1) chara->data[slot] = -1;
    chara->data[CHAR_WALKINTERVAL] = SetupConfig.walkinterval;
    if (CharaPlayerExt* ext = CHAR_getPlayerExt(chara)) {
        // Has to come before the block is wiped, while the stall's data can still be read.
        CHAR_releaseStall(chara);
        std::memset(ext, 0, sizeof *ext);
        // The wipe leaves zeros, but the empty trade and stall states use -1, so they are set
        // again after it.
        CHAR_resetTradeFields(ext);
        ext->stall.state = -1;
    }
    if (CharaPetSkills* sk = CHAR_getPetSkills(chara)) std::memset(sk, 0, sizeof *sk);
    if (CharaPlayerAux* aux = CHAR_getPlayerAux(chara)) std::memset(aux, 0, sizeof *aux);
    ExtData_clear(CHAR_getExtData(chara));
    ExtData_clear(CHAR_getWorkStore(chara));
}

// Writes the starting values for a kind of character. It does not mark the record in use;
// CHAR_runInitCallbacks does that. Returns 0 only for null.
int CHAR_initChara(Chara* chara, int kind) {
    if (!chara) return 0;
    // Two ranges are cleared instead of one, so the slots between them, with the block pointers
    // and the list node, keep their values.
    for (int slot = CHAR_WHICHTYPE; slot < CHAR_FLG; ++slot) chara->data[slot] = 0;
    for (int slot = CHAR_BATTLEMODE; slot < kHandlersEnd; ++slot) chara->data[slot] = 0;
    chara->data[CHAR_DIR] = 5;
    chara->data[CHAR_LV] = 1;
    chara->data[CHAR_HP] = 1;
    chara->data[CHAR_WHICHTYPE] = kind;
    chara->data[CHAR_OBJINDEX] = -1;
    // Covers the whole array and not just CHAR_itemSlotNum() slots. -1 means empty, as 0 would
    // read as an item index.
    for (int i = 0; i < CHAR_ITEMSLOT_MAX; ++i) chara->data[CHAR_ITEMINDEX + i] = -1;
    chara->data[CHAR_WALKINTERVAL] = SetupConfig.walkinterval;
    if (kind == CHAR_TYPEPLAYER) {
        chara->data[CHAR_ITEMLIMIT] = GameRules.defaultbagsize;
        chara->data[CHAR_HAVESKILLLIMIT] = GameRules.initcharskillslot;
        chara->data[CHAR_MAINJOB] = 1;
        chara->data[CHAR_JOBANCESTRY] = -1;
        chara->data[CHAR_POWER] = GameRules.initsta;
        chara->data[CHAR_DEX] = GameRules.initdex;
        chara->data[CHAR_INTELLIGENCE] = GameRules.initint;
        chara->data[CHAR_FAME] = GameRules.initfame;
        chara->data[CHAR_INDEXOFEQTITLE] = -1;
        chara->data[CHAR_DEFAULTPET] = -1;
        chara->data[CHAR_MAXPOOLPETHAVELIMIT] = 5;
        chara->data[CHAR_MAXPOOLITEMHAVELIMIT] = 10;
        chara->data[CHAR_DUELPOINT] = 100;
        // 0 is a valid descriptor, so a player without a connection needs -1.
        chara->data[CHAR_FD] = -1;
        for (int slot = CHAR_GUILD_PTR; slot < kGuildEnd; ++slot) chara->data[slot] = 0;
        if (CharaPlayerExt* ext = CHAR_getPlayerExt(chara)) {
            for (int i = 0; i < CHAR_MAXPETHAVE; ++i) {
                // The pointers are simply dropped. Pets that are still held have to be released
                // before this, or their records stay out of the free list.
                ext->pets[i] = nullptr;
                ext->petSeqNo[i] = -1;
            }
            for (int i = 0; i < CHAR_MAXPOOLPETHAVE; ++i) ext->poolPets[i] = nullptr;
            for (int i = 0; i < CHAR_MAXPOOLITEMHAVE; ++i) ext->poolItems[i] = -1;
            for (int i = 0; i < CHAR_MAXHOUSEITEMHAVE; ++i) ext->houseItems[i] = -1;
            for (auto& skill : ext->skills) {
                skill[0] = -1;
                skill[1] = 1;
                skill[2] = skill[3] = skill[4] = 0;
                skill[5] = -1;
                for (int t = 6; t < CHAR_SKILLSLOTINTS; ++t) skill[t] = -1;
            }
            for (int i = 0; i < CHAR_TITLEMAX; ++i) ext->titles[i] = ext->titleMakers[i] = -1;
            // Wipes the hash links of the cards as well, so the cards must be out of the hash by
            // now; otherwise neighbours in a bucket would still point at them.
            std::memset(ext->addressBook, 0, sizeof ext->addressBook);
        }
        if (CharaPlayerAux* aux = CHAR_getPlayerAux(chara)) {
            const int32_t cleared[7] = {-1, -1, -1, 0, 0, 0, 0};
            // Copies just the first seven values; what follows them in the block is left as it
            // was.
            std::memcpy(aux->data, cleared, sizeof cleared);
        }
    } else {
        chara->data[CHAR_ITEMLIMIT] = 28;
        chara->data[CHAR_HAVESKILLLIMIT] = GameRules.initcharskillslot;
        if (kind == CHAR_TYPEPET) {
            // Replaces the 28 set above for non-players: a pet has 5 item places.
            chara->data[CHAR_ITEMLIMIT] = 5;
            if (CharaPetSkills* sk = CHAR_getPetSkills(chara)) {
                for (int i = 0; i < 10; ++i) sk->techId[i] = sk->techSeqNo[i] = -1;
            }
        }
    }
    return 1;
}

// Last step of the set-up. A handler that returns 0 turns the character down, and a record without
// a handler is accepted. The result is 1 when the record is now in use.
int CHAR_runInitCallbacks(Chara* chara) {
    if (!chara) return 0;
    CharInitHandler init = CHAR_getPtr<std::remove_pointer_t<CharInitHandler>>(chara, CHAR_INITFUNC_PTR);
    int result;
    if (!init || init(chara) != 0) {
        chara->data[CHAR_USE] = 1;
        chara->data[CHAR_ACTIVE] = 1;
        result = 1;
    } else {
        // The entry is not put back into its free list here, so a caller that gets 0 still holds
        // it.
        chara->data[CHAR_USE] = 0;
        result = 0;
    }
    // Erased after success and refusal alike, so a name left there cannot carry over to a later
    // start of this entry.
    ExtData_erase(CHAR_getWorkStore(chara), "LUA_CHAR_INITFUNC");
    return result;
}

// Order matters: the address is checked, the items are deleted, the address book is tested, and
// only then is the record marked free and released.
void CHAR_freeChara(Chara* chara) {
    if (!CHAR_charaArray || !chara || chara < CHAR_charaArray || chara >= CHAR_charaArray + CHAR_charaNum) {
        CONSOLE_yellow("%s:%d err(out of range) \n", "char/char_base", __LINE__);
        return;
    }
    const char* base = reinterpret_cast<const char*>(CHAR_charaArray);
    if ((reinterpret_cast<const char*>(chara) - base) % sizeof(Chara) != 0) {
        CONSOLE_yellow("%s:%d err(alignment) \n", "char/char_base", __LINE__);
        return;
    }
    // A record that is not in use skips the item step, so its slots are not taken for items it
    // owns.
    if (chara->data[CHAR_USE]) {
        const int slots = CHAR_itemSlotNum();
        for (int i = 0; i < slots; ++i) {
            const int index = chara->data[CHAR_ITEMINDEX + i];
            if (ITEM_isLive(index)) {
                // The slot is emptied before the item is deleted, so the record does not name an
                // item that no longer exists.
                CHAR_unsetItem(__FILE__, __LINE__, chara, i);
                ITEM_deleteItem(index, "char/char_base", __LINE__);
            } else if (index != -1) {
                CONSOLE_yellow("%s:%d err %s:%d \n", "item/item", __LINE__, "char/char_base", __LINE__);
            }
        }
    }
    const int list = CHAR_listOf(chara);
    if (list == 0) {
        CHAR_getChar(chara, CHAR_CDKEY)[0] = '\0';
        if (CharaPlayerExt* ext = CHAR_getPlayerExt(chara)) {
            for (int i = 0; i < ADDRESSBOOK_MAX; ++i) {
                // A card that still has links is part of a hash bucket. Reusing the record would
                // leave that bucket pointing into another player's book, so the record stays in
                // use and out of the free list.
                if (ext->addressBook[i].prev || ext->addressBook[i].next) {
                    CONSOLE_printf("%s:%d %s", "char/char_base", __LINE__,
                                   TRANSLATE_format(nullptr, 0, 1972, chara->data[CHAR_INDEX], i));
                    return;
                }
            }
        }
    }
    // Cleared before the release, because another thread may take the record as soon as it is in
    // the list.
    chara->data[CHAR_USE] = 0;
    CHAR_releaseEntry(list, chara);
    ExtData_clear(CHAR_getExtData(chara));
    ExtData_clear(CHAR_getWorkStore(chara));
}

void CHAR_deleteChara(Chara* chara) {
    // Covers a record that was taken but not brought into use: it has no map object to remove, yet
    // must return to its list. CHAR_freeChara reports pointers outside the table.
    if (!CHAR_CheckCharPointer(chara)) {
        CHAR_freeChara(chara);
        return;
    }
    const int obj = chara->data[CHAR_OBJINDEX];
    // The position is copied now because the record may belong to someone else once it has been
    // freed.
    const int mapid = chara->data[CHAR_MAPID], floor = chara->data[CHAR_FLOOR];
    const int x = chara->data[CHAR_X], y = chara->data[CHAR_Y];
    const bool npc =
        chara->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER && chara->data[CHAR_WHICHTYPE] != CHAR_TYPEPET;
    // Read for characters that are neither player nor pet; for those two the value is forced to 0,
    // so no map data is sent.
    const int eventNo = npc ? chara->data[CHAR_NPC_EVENTTYPE] : 0;
    // Object 0 is an ordinary slot of the table: it goes like any other.
    CHAR_ObjectDelete(obj);
    chara->data[CHAR_OBJINDEX] = -1;
    CHAR_freeChara(chara);
    // An event cell changes how the map shows that cell.
    if (eventNo != 0) MAP_sendArroundMapdata(mapid, floor, x, y);
}

// Does nothing when no transformation is running, so it can be called twice. It changes the record
// alone; showing the restored look to clients is left to the caller.
void CHAR_endTransformation(Chara* chara) {
    if (!chara || chara->data[CHAR_MORPHSTEPS] <= 0) return;
    chara->data[CHAR_OTHERFLG] &= ~CHAR_OTHERFLG_MORPHLOOK;
    chara->data[CHAR_MORPHSTEPS] = 0;
    chara->data[CHAR_BASEBASEIMAGENUMBER] = chara->data[CHAR_ORIGINALIMAGENUMBER];
}
