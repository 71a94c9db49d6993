// Claiming a battle record and the lookups between characters and the entries of a battle.

#include "battle/battle_record.h"

#include <cstddef>
#include <cstring>
#include <limits>

#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "core/alloc.h"
#include "core/game_rules.h"
#include "ext/ext_data.h"
#include "npc/npc_services.h"
#include "platform/clock.h"

namespace {

// The index after the last claimed record.
int claimCursor = 0;

// Length of every record's loot list. The allocation in BATTLE_InitBattleArray and the reset in
// BATTLE_CreateBattle both run to this bound, so they must keep sharing it.
constexpr int kLootListInts = 40;

using battle_fighter::isPet;
using battle_fighter::knockedOut;

// A pet ridden by a valid rider is looked up as its rider.
Chara* standIn(Chara* chara) {
    // The rider pointer is followed only when it names a valid character. A pet without such a
    // rider, and anyone who is not a pet, is returned unchanged.
    if (isPet(chara)) {
        Chara* rider = CHAR_getPtr<Chara>(chara, CHAR_PET_RIDER_PTR);
        if (rider && CHAR_CheckCharPointer(rider)) return rider;
    }
    return chara;
}
void clearGuildColumns(BattleSide& side) {
    for (BattleGuildMonsterColumn& c : side.guildColumn) {
        c.guild = nullptr;
        c.gauge[0] = c.gauge[1] = c.gauge[2] = 0;
        c.early = 0;
    }
}

}  // namespace

// Null until BATTLE_InitBattleArray succeeds. BATTLE_checkIndex tests this pointer as well as the
// count, so both have to change together.
BattleRecord* BattleArray = nullptr;
int BattleNum = 0;

namespace {

// Frees what the records own before the table that holds the pointers. The count is the loop
// bound, so it drops to 0 only afterwards; from then on no index passes BATTLE_checkIndex.
void releaseTable() {
    for (int i = 0; i < BattleNum; ++i) {
        if (BattleArray[i].extData) ExtData_destroy(BattleArray[i].extData);
        MyFreeIfSet(BattleArray[i].lootList, "battle/battle", __LINE__);
    }
    MyFree(BattleArray, "battle/battle", __LINE__);
    BattleArray = nullptr;
    BattleNum = 0;
}

}  // namespace

// Returns 1 with a new table, 0 otherwise. A refused count leaves an existing table untouched, but
// a failed allocation comes after the old table was released and leaves none. A count of 0 still
// allocates room for one record, while BattleNum stays 0.
int BATTLE_InitBattleArray(int num) {
    if (num < 0) return 0;
    // A count whose table size does not fit the allocator's int is refused, not wrapped round.
    const std::size_t bytes = sizeof(BattleRecord) * static_cast<std::size_t>(num > 0 ? num : 1);
    // Dividing back reveals a product that wrapped; the second test keeps the size within the int
    // that MyAlloc is given.
    if (bytes / sizeof(BattleRecord) != static_cast<std::size_t>(num > 0 ? num : 1) ||
        bytes > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return 0;
    // Pointers into the old table, its stores and its loot lists are dead after this call.
    if (BattleArray) releaseTable();
    claimCursor = 0;
    BattleArray = static_cast<BattleRecord*>(MyAlloc(static_cast<int>(bytes), "battle/battle", __LINE__));
    if (!BattleArray) return 0;
    // Zeroed records read as free, and their loot list stays null unless the loot mode below
    // allocates one.
    std::memset(static_cast<void*>(BattleArray), 0, bytes);
    for (int i = 0; i < num; ++i) {
        BattleRecord& r = BattleArray[i];
        r.index = i;
        r.extData = ExtData_create();
        if (GameRules.lootmode == 1) {
            // Without the lists the battles run without loot.
            r.lootList = static_cast<int32_t*>(
                MyAlloc(static_cast<int>(sizeof(int32_t)) * kLootListInts, "battle/battle", __LINE__));
            if (r.lootList)
                for (int k = 0; k < kLootListInts; ++k) r.lootList[k] = -1;
        }
    }
    // Set last, once the records carry their index and store.
    BattleNum = num;
    return 1;
}

// Says nothing about whether the record is in use; BATTLE_getRecord adds that test.
bool BATTLE_checkIndex(int battle) {
    return BattleArray && battle >= 0 && battle < BattleNum;
}

BattleRecord* BATTLE_getRecord(int battle) {
    if (!BATTLE_checkIndex(battle) || !BattleArray[battle].use) return nullptr;
    return &BattleArray[battle];
}

// The character goes through BATTLE_setEntryChara, not straight into the ints. Position, side,
// caught pet, the two parameter changes and the loot places take -1 as their empty value, the
// other ints written here take 0.
void BATTLE_resetEntry(BattleEntry* entry) {
    if (!entry) return;
    int32_t* d = entry->data;
    BATTLE_setEntryChara(entry, nullptr);
    d[BATTLE_ENTRY_BID] = -1;
    d[BATTLE_ENTRY_SIDE] = -1;
    d[BATTLE_ENTRY_ESCAPE] = 0;
    d[BATTLE_ENTRY_FLG] = 0;
    d[BATTLE_ENTRY_MAGICDAMAGE] = 0;
    d[BATTLE_ENTRY_GETPET] = -1;
    for (int i = BATTLE_ENTRY_SKILLEXP1; i <= 42; ++i) d[i] = 0;
    d[BATTLE_ENTRY_SKILLLEVELUP] = 0;
    for (int i = BATTLE_ENTRY_HIT; i <= BATTLE_ENTRY_DAMAGEUP2; ++i) d[i] = 0;
    d[BATTLE_ENTRY_PARAMETERUPDOWN1] = -1;
    d[BATTLE_ENTRY_PARAMETERUPDOWN2] = -1;
    d[BATTLE_ENTRY_WAITTURN] = 0;
    for (int i = BATTLE_ENTRY_TAUNTCHARA; i <= BATTLE_ENTRY_ATTRREVERSE; ++i) d[i] = 0;
    d[BATTLE_ENTRY_GETITEM1] = d[BATTLE_ENTRY_GETITEM2] = d[BATTLE_ENTRY_GETITEM3] = -1;
}

void BATTLE_clearEntry(BattleEntry* entry) {
    BATTLE_resetEntry(entry);
}

// Searches one full round from the cursor. With 4 records, the cursor at 3 and record 3 busy, the
// search wraps to 0, claims it if free and leaves the cursor at 1.
int BATTLE_CreateBattle() {
    if (!BattleArray || BattleNum <= 0) return -1;
    int found = -1;
    int at = claimCursor;
    for (int n = 0; n < BattleNum; ++n, ++at) {
        // Claiming the last record leaves the cursor equal to BattleNum, so the wrap is needed on
        // the first step too.
        if (at >= BattleNum) at = 0;
        if (!BattleArray[at].use) {
            found = at;
            break;
        }
    }
    if (found < 0) return -1;
    claimCursor = found + 1;

    BattleRecord& r = BattleArray[found];
    // The fields are reset one by one because extData and lootList belong to the record and are
    // reused; wiping the whole record would lose both pointers.
    r.dexRearrangeSet = 0;
    r.maxCounterSet = 0;
    r.use = 1;
    r.turn = 1;
    r.state = BATTLE_STATE_INIT;
    r.winSide = -1;
    r.gainMode = 0;
    r.work1 = 0;
    r.flags = 0;
    r.side0LevelSum = 0;
    r.expPool = 0;
    r.nextBattleValue = -1;  // no argument for the next wave yet
    r.turnEventMark = -1;
    // A record freed by clearing it whole gets its store again.
    if (!r.extData) r.extData = ExtData_create();
    ExtData_clear(r.extData);
    if (GameRules.lootmode == 1 && r.lootList)
        for (int i = 0; i < kLootListInts; ++i) r.lootList[i] = -1;
    // Written again because a record that was cleared whole has lost its index too.
    r.index = found;
    r.lootCount = 0;
    for (BattleSide& side : r.side) {
        for (BattleEntry& e : side.entry) BATTLE_resetEntry(&e);
        BATTLE_resetEntry(&side.extra);
        clearGuildColumns(side);
        // A reused record must not carry the last battle's side technique or duel points over.
        side.sideTechId = 0;
        side.sideTechTurns = 0;
        side.duelPointPool = 0;
    }
    std::memset(r.snapshotA, 0, sizeof r.snapshotA);
    std::memset(r.snapshotB, 0, sizeof r.snapshotB);
    r.watcherNext = nullptr;
    r.watcherPrev = nullptr;
    r.dungeonSeqNo = -1;
    r.winEvent[0] = '\0';
    r.winEventSet = 0;
    // The native win handling of the last battle must not run for this one.
    r.winArg = nullptr;
    r.winCallback = nullptr;
    r.surpriseHandled = 0;
    PLATFORM_realTime(&r.startSec, &r.startUsec);
    return found;
}

// Call it after BATTLE_CreateBattle, which sets the number back to -1.
void BATTLE_recordStarter(int battle, const Chara* npc) {
    if (!BattleArray || battle < 0 || battle >= BattleNum) return;
    BattleRecord& r = BattleArray[battle];
    r.dungeonSeqNo = -1;
    // Kept as a number: the NPC, and even its creation entry, may be gone and reused by the time the
    // dungeon it came from is deleted.
    NpcCreateEntry e;
    // The entry is read only after the lookup reports success; any failed test leaves the -1 set
    // above.
    if (npc && NPC_getCreateEntryOf(npc, &e) && e.use && e.owner == NPC_OWNER_DUNGEON)
        r.dungeonSeqNo = e.key3;
}

namespace {

// Side 0 slots 0-9, its extra slot, then side 1 likewise: the first entry holding the character.
BattleEntry* findEntry(int battle, const Chara* chara, int* side, int* pos) {
    // Nothing is checked here, so callers validate the battle index and the character first.
    BattleRecord& r = BattleArray[battle];
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < BATTLE_ENTRY_MAX; ++i) {
            if (BATTLE_getEntryChara(&r.side[s].entry[i]) == chara) {
                *side = s;
                *pos = i;
                return &r.side[s].entry[i];
            }
        }
        // The extra slot reports a number that already contains the side: 51 for side 1.
        if (BATTLE_getEntryChara(&r.side[s].extra) == chara) {
            *side = s;
            *pos = BATTLE_ENTRY_EXTRA0 + s;
            return &r.side[s].extra;
        }
    }
    return nullptr;
}

}  // namespace

// Unlike BATTLE_getCharaEntryNo, this looks for the very character given, so a ridden pet is not
// replaced by its rider.
int BATTLE_getCharaEntryPos(int battle, Chara* chara) {
    if (!BATTLE_checkIndex(battle) || !CHAR_CheckCharPointer(chara)) return -1;
    int side = 0, pos = -1;
    return findEntry(battle, chara, &side, &pos) ? pos : -1;
}

int BATTLE_getCharaEntryNo(int battle, Chara* chara) {
    if (!BATTLE_checkIndex(battle) || !CHAR_CheckCharPointer(chara)) return -1;
    chara = standIn(chara);
    int side = 0, pos = -1;
    BattleEntry* e = findEntry(battle, chara, &side, &pos);
    if (!e) return -1;
    if (pos >= BATTLE_ENTRY_EXTRA0) return pos;
    // Uses the position number stored in the entry, not the array slot: side 1 with position 7
    // gives 17.
    return side * 10 + e->data[BATTLE_ENTRY_BID];
}

int BATTLE_isEntryActive(int battle, int entryNo) {
    Chara* c = BATTLE_getEntryChara(battle, entryNo);
    if (!c || !CHAR_CheckCharPointer(c)) return 0;
    const int mode = c->data[CHAR_BATTLEMODE];
    if (mode == BATTLE_CHARMODE_NONE || mode == BATTLE_CHARMODE_RESCUE) return 0;
    if (knockedOut(c)) return 0;
    // HP is tested apart from the knock-out flag, so a character at 0 HP is inactive even while
    // that flag is clear.
    return c->data[CHAR_HP] > 0 ? 1 : 0;
}

// Both arguments index the table directly, so the caller must have checked them. The extra slot is
// not counted.
int BATTLE_countActiveEntriesNoCheck(int battle, int side) {
    int n = 0;
    for (BattleEntry& e : BattleArray[battle].side[side].entry) {
        Chara* c = BATTLE_getEntryChara(&e);
        if (c && CHAR_CheckCharPointer(c) && !isPet(c) && !knockedOut(c)) ++n;
    }
    return n;
}

int BATTLE_countActiveEntries(int battle, int side) {
    // The side is tested first, so two bad arguments give -3. Callers must tell these negative
    // codes from a real count of 0.
    if (side < 0 || side > 1) return -3;
    if (!BATTLE_checkIndex(battle)) return -7;
    return BATTLE_countActiveEntriesNoCheck(battle, side);
}

// Bad arguments give 0 here, not a negative code, so they look like a side with nobody standing.
int BATTLE_countStanding(int battle, int side) {
    if (!BATTLE_checkIndex(battle) || side < 0 || side > 1) return 0;
    int n = 0;
    for (BattleEntry& e : BattleArray[battle].side[side].entry) {
        Chara* c = BATTLE_getEntryChara(&e);
        if (c && CHAR_CheckCharPointer(c) && c->data[CHAR_USE] && !isPet(c) && !knockedOut(c)) ++n;
    }
    return n;
}

int BATTLE_canSelectCommand(Chara* chara) {
    BattleEntry* e = chara ? BATTLE_getCharaEntry(chara) : nullptr;
    if (!e) return 1;
    return e->data[BATTLE_ENTRY_SLEEP] <= 0 && e->data[BATTLE_ENTRY_STONE] <= 0 ? 1 : 0;
}

// The flag is cleared even when the character has no entry. The ints between the two cleared
// ranges keep their values.
BattleEntry* BATTLE_clearEntryStatus(Chara* chara) {
    if (!chara) return nullptr;
    chara->data[CHAR_BATTLEFLG] &= ~CHAR_BATTLEFLG_STATUS;
    BattleEntry* e = BATTLE_getCharaEntry(chara);
    if (!e) return nullptr;
    for (int i = BATTLE_ENTRY_DEFUP; i <= BATTLE_ENTRY_RCVUP; ++i) e->data[i] = 0;
    for (int i = BATTLE_ENTRY_ATKABSORB; i <= BATTLE_ENTRY_ATTRREVERSE; ++i) e->data[i] = 0;
    return e;
}

void BATTLE_clearDamageUp(int battle, Chara* chara) {
    if (!BATTLE_checkIndex(battle) || !CHAR_CheckCharPointer(chara)) return;
    chara = standIn(chara);
    const int side = chara->data[CHAR_BATTLESIDE];
    if (side < 0 || side > 1) return;
    BattleSide& s = BattleArray[battle].side[side];
    auto clear = [chara](BattleEntry& e) {
        if (BATTLE_getEntryChara(&e) != chara) return;
        e.data[BATTLE_ENTRY_DAMAGEUP1] = 0;
        e.data[BATTLE_ENTRY_DAMAGEUP2] = 0;
    };
    // Goes through all slots instead of stopping at the first match, as findEntry would.
    for (BattleEntry& e : s.entry) clear(e);
    clear(s.extra);
}

void BATTLE_clearEntryLinksTo(int battle, Chara* chara) {
    BATTLE_clearDamageUp(battle, chara);
}
