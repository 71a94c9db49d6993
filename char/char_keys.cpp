// The key and column tables of the persistent character slots, taken from the slot list, and the
// build-time checks that keep the list sound.

#include "char/char_keys.h"

#include "char/char_base.h"

namespace {

struct SlotRow {
    int slot;
    CharSlotUse use;
    const char* key;
    const char* column;
};

constexpr SlotRow kRows[] = {
#define CHAR_SLOT_ROW(name, slot, use, key, column, meaning) {slot, CharSlotUse::use, key, column},
    CHAR_SLOT_LIST(CHAR_SLOT_ROW)
#undef CHAR_SLOT_ROW
};

constexpr bool isSaved(CharSlotUse use) {
    return use == CharSlotUse::SAVE_COMMON || use == CharSlotUse::SAVE_PLAYER || use == CharSlotUse::SAVE_PET;
}

// Whom a name speaks for: 0 every kind, 1 players, 2 pets, 3 enemies, 4 NPCs, -1 an alias.
constexpr int audience(CharSlotUse use) {
    switch (use) {
        case CharSlotUse::SAVE_COMMON:
        case CharSlotUse::ANY:
            return 0;
        case CharSlotUse::SAVE_PLAYER:
        case CharSlotUse::PLAYER:
            return 1;
        case CharSlotUse::SAVE_PET:
        case CharSlotUse::PET:
            return 2;
        case CharSlotUse::ENEMY:
            return 3;
        case CharSlotUse::NPC:
            return 4;
        case CharSlotUse::ALIAS:
            return -1;
    }
    return -1;
}

// Two names on one slot are a mistake unless one is an alias or they speak for different kinds.
constexpr bool clash(const SlotRow& a, const SlotRow& b) {
    if (a.slot != b.slot) return false;
    const int x = audience(a.use), y = audience(b.use);
    if (x < 0 || y < 0) return false;
    return x == 0 || y == 0 || x == y;
}

constexpr bool noTwoNamesOnOneSlot() {
    constexpr int n = sizeof kRows / sizeof kRows[0];
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (clash(kRows[i], kRows[j])) return false;
    return true;
}

constexpr bool aliasesNameANamedSlot() {
    for (const SlotRow& a : kRows) {
        if (a.use != CharSlotUse::ALIAS) continue;
        bool named = false;
        for (const SlotRow& b : kRows) named = named || (b.use != CharSlotUse::ALIAS && b.slot == a.slot);
        if (!named) return false;
    }
    return true;
}

constexpr bool slotsInsideTheRecord() {
    for (const SlotRow& r : kRows)
        if (r.slot < 0 || r.slot >= CHAR_DATACHARNUM) return false;
    return true;
}

// Saved entries carry a key and a column, the others neither.
constexpr bool keysOnSavedEntriesOnly() {
    for (const SlotRow& r : kRows) {
        const bool hasKey = r.key[0] != '\0', hasColumn = r.column[0] != '\0';
        if (hasKey != isSaved(r.use) || hasColumn != isSaved(r.use)) return false;
    }
    return true;
}

// The entries of one table, in list order, are the slots first, first + 1, ... first + num - 1.
constexpr bool completeAndInOrder(CharSlotUse use, int first, int num) {
    int next = first;
    for (const SlotRow& r : kRows) {
        if (r.use != use) continue;
        if (r.slot != next) return false;
        ++next;
    }
    return next == first + num;
}

static_assert(noTwoNamesOnOneSlot(), "two names on one slot for the same kind; mark one as an alias");
static_assert(aliasesNameANamedSlot(), "an alias names a slot no other entry names");
static_assert(slotsInsideTheRecord(), "a slot outside the record");
static_assert(keysOnSavedEntriesOnly(), "saved slots need a key and a column, others neither");
static_assert(completeAndInOrder(CharSlotUse::SAVE_COMMON, CHAR_COMMON_FIRST, CHAR_COMMON_NUM),
              "the common slots must be listed in slot order without a gap");
static_assert(completeAndInOrder(CharSlotUse::SAVE_PLAYER, CHAR_PLAYER_FIRST, CHAR_PLAYER_NUM),
              "the player slots must be listed in slot order without a gap");
static_assert(completeAndInOrder(CharSlotUse::SAVE_PET, CHAR_PET_FIRST, CHAR_PET_NUM),
              "the pet slots must be listed in slot order without a gap");
// The database rows hold the common slots and then the player's or the pet's, in one run.
static_assert(CHAR_PLAYER_FIRST == CHAR_COMMON_FIRST + CHAR_COMMON_NUM,
              "the player slots follow the common ones");
static_assert(CHAR_PET_FIRST == CHAR_COMMON_FIRST + CHAR_COMMON_NUM, "the pet slots follow the common ones");

struct KeyTables {
    CharSaveKey common[CHAR_COMMON_NUM];
    CharSaveKey player[CHAR_PLAYER_NUM];
    CharSaveKey pet[CHAR_PET_NUM];
};

constexpr KeyTables buildKeyTables() {
    KeyTables t{};
    for (const SlotRow& r : kRows) {
        const CharSaveKey k{r.key, r.column};
        if (r.use == CharSlotUse::SAVE_COMMON) t.common[r.slot - CHAR_COMMON_FIRST] = k;
        if (r.use == CharSlotUse::SAVE_PLAYER) t.player[r.slot - CHAR_PLAYER_FIRST] = k;
        if (r.use == CharSlotUse::SAVE_PET) t.pet[r.slot - CHAR_PET_FIRST] = k;
    }
    return t;
}

constexpr KeyTables kKeyTables = buildKeyTables();

}  // namespace

constinit const CharSaveKey (&CHAR_commonSaveKeys)[CHAR_COMMON_NUM] = kKeyTables.common;
constinit const CharSaveKey (&CHAR_playerSaveKeys)[CHAR_PLAYER_NUM] = kKeyTables.player;
constinit const CharSaveKey (&CHAR_petSaveKeys)[CHAR_PET_NUM] = kKeyTables.pet;

const char* const CHAR_playerStringKeys[3] = {"name", "ownt", "cdk"};
const char* const CHAR_petStringKeys[5] = {"name", "upn", "ncdk", "ocd", "ocn"};
