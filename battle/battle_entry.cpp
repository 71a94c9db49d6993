// Entries and targets: who stands in an entry, which entry a character holds, and the lists of
// entry numbers that a target code, a column, a swept row or a multi-hit attack names.

#include "battle/battle_entry.h"

#include "battle/battle_fighter.h"
#include "battle/battle_record.h"
#include "battle/battle_target.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "core/console.h"
#include "core/random.h"
#include "core/setup_config.h"

// Row n starts with n itself, so a present centre comes first in the list built from it. Numbers
// are positions within one side; 10 is added for side 1.
const int BATTLE_crossPattern[10][4] = {
    {0, 5, 1, 2}, {1, 6, 3, 0}, {2, 7, 0, 4}, {3, 8, 1, -1}, {4, 9, 2, -1},
    {5, 0, 6, 7}, {6, 1, 8, 5}, {7, 2, 5, 9}, {8, 3, 6, -1}, {9, 7, 4, -1},
};
const int BATTLE_rowOrder[10] = {3, 1, 0, 2, 4, 8, 6, 5, 7, 9};

namespace {

constexpr const char* kSrc = "battle/battle_entry";
constexpr int kListReset = 11;
// A full list of 20 is still closed by a -1 behind it, so an array given to the side codes needs
// 21 places when both sides can be named.
constexpr int kListMax = 20;
constexpr int kMadmaxEx = 4002;

using battle_fighter::knockedOut;

// Valid, in battle (mode neither 0 nor 5); knocked-out fighters count.
bool present(int battle, int entryNo) {
    // For a player riding a valid pet the lookup answers with the pet, so the mode tested here is
    // the pet's and not the rider's.
    Chara* c = BATTLE_getEntryChara(battle, entryNo);
    if (!c || !CHAR_CheckCharPointer(c)) return false;
    const int mode = c->data[CHAR_BATTLEMODE];
    return mode != BATTLE_CHARMODE_NONE && mode != BATTLE_CHARMODE_RESCUE;
}
// Valid and not knocked out.
bool standing(int battle, int entryNo) {
    Chara* c = BATTLE_getEntryChara(battle, entryNo);
    return c && CHAR_CheckCharPointer(c) && !knockedOut(c);
}
// Reports a cached entry pointer that does not fit the character's battle or side; silent unless
// the debug level is above 3.
void leak(int line) {
    if (SetupConfig.debuglevel > 3) CONSOLE_printf("%s:%d BattleEntry leak!\n", kSrc, line);
}
// Every entry from..to passing the test, ascending, ended by -1.
template <typename Test>
void listRange(int from, int to, int* list, Test test) {
    int n = 0;
    for (int e = from; e <= to && n < kListMax; ++e)
        if (test(e)) list[n++] = e;
    list[n] = -1;
}
// The side codes: 40 side 0, 41 side 1 and 42 both, each entry as the test admits it; any other
// code is a list of itself.
template <typename Test>
void listSideCode(int code, int* list, Test test) {
    if (code == 40) return listRange(0, 9, list, test);
    if (code == 41) return listRange(10, 19, list, test);
    if (code == 42) return listRange(0, 19, list, test);
    // No test is applied here: code 50 gives the list 50, -1 whether or not anyone stands in that
    // slot.
    list[0] = code;
    list[1] = -1;
}

}  // namespace

BattleEntry* BATTLE_getEntryByNo(int battle, int entryNo) {
    if (!BATTLE_checkIndex(battle)) return nullptr;
    BattleRecord& r = BattleArray[battle];
    if (entryNo == BATTLE_ENTRY_EXTRA0 || entryNo == BATTLE_ENTRY_EXTRA1)
        return &r.side[entryNo - BATTLE_ENTRY_EXTRA0].extra;
    if (entryNo < 0 || entryNo > 19) return nullptr;
    // The array position does not decide the number: the first slot whose number matches.
    for (BattleEntry& e : r.side[entryNo / 10].entry)
        if (e.data[BATTLE_ENTRY_BID] + 10 * e.data[BATTLE_ENTRY_SIDE] == entryNo) return &e;
    return nullptr;
}

Chara* BATTLE_getEntryChara(int battle, int entryNo) {
    BattleEntry* e = BATTLE_getEntryByNo(battle, entryNo);
    if (!e) return nullptr;
    Chara* found = BATTLE_getEntryChara(e);
    // The extra slots answer as stored; callers test them.
    if (entryNo == BATTLE_ENTRY_EXTRA0 || entryNo == BATTLE_ENTRY_EXTRA1) return found;
    // Entries 0-19 never answer with an invalid character, unlike the extra slots above.
    if (!found || !CHAR_CheckCharPointer(found)) return nullptr;
    // A ride slot outside the pet list names no pet; the lookup stays silent about it.
    const int ride = found->data[CHAR_RIDEPET];
    if (found->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER && ride >= 0 && ride < CHAR_MAXPETHAVE) {
        Chara* pet = CHAR_getPet(found, ride);
        if (pet && CHAR_CheckCharPointer(pet)) return pet;
    }
    // Reached by anyone not riding, and by a rider whose pet is missing or invalid: the character
    // then stands for itself.
    return found;
}

BattleEntry* BATTLE_getCharaEntry(Chara* chara) {
    if (!chara) return nullptr;
    BattleEntry* cached = CHAR_getPtr<BattleEntry>(chara, CHAR_BATTLEENTRY_PTR);
    if (!cached) return nullptr;
    const int battle = chara->data[CHAR_BATTLEINDEX];
    // The index has to be checked before it is used on BattleArray. On this path the cached
    // pointer is kept; only a pointer outside the character's own side is cleared, further down.
    if (!BATTLE_checkIndex(battle)) {
        leak(__LINE__);
        return nullptr;
    }
    const int side = chara->data[CHAR_BATTLESIDE];
    if (side >= 0 && side <= 1) {
        BattleSide& s = BattleArray[battle].side[side];
        // The ten slots and the extra slot lie one after the other.
        if (cached >= &s.entry[0] && cached <= &s.extra) return cached;
    }
    leak(__LINE__);
    CHAR_setPtr<BattleEntry>(chara, CHAR_BATTLEENTRY_PTR, nullptr);
    return nullptr;
}

void BATTLE_resetTargetList(int* list) {
    for (int i = 0; i < kListReset; ++i) list[i] = -1;
}

void BATTLE_expandTargetCode(int battle, int actorEntry, int code, int* list, int retarget) {
    list[0] = -1;
    if (code >= 0 && code <= 19) {
        if (BATTLE_isEntryActive(battle, code)) {
            list[0] = code;
            list[1] = -1;
            return;
        }
        const int other = BATTLE_adjustTarget(battle, actorEntry, code);
        // The list is already empty here, so without bit 0 of retarget an inactive single target
        // yields no target at all.
        if (other == -1 || !(retarget & 1)) return;
        list[0] = other;
        list[1] = -1;
        return;
    }
    if (code >= 20 && code <= 39) {
        if (BATTLE_selectRowTargets(battle, actorEntry, code, list, retarget) != -1) return;
        // Nobody was found around the named centre, so the cross is tried once more around a
        // substitute. Code 27 has centre 7; if the substitute is entry 3, the second try uses code
        // 23. This retry does not depend on bit 0 of retarget.
        const int centre = BATTLE_adjustTarget(battle, actorEntry, code - 20);
        list[0] = -1;
        if (centre == -1) return;
        if (BATTLE_selectRowTargets(battle, actorEntry, centre + 20, list, retarget) == -1) list[0] = -1;
        return;
    }
    listSideCode(code, list, [battle](int e) { return BATTLE_isEntryActive(battle, e) != 0; });
}

void BATTLE_expandPresentTargets(int battle, int actorEntry, int code, int* list) {
    list[0] = -1;
    if (code >= 0 && code <= 19) {
        if (present(battle, code)) {
            list[0] = code;
            list[1] = -1;
        }
        // A single entry that is not present is not replaced, while an empty cross below does get
        // a substitute centre.
        return;
    }
    if (code >= 20 && code <= 39) {
        if (BATTLE_selectLivingRowTargets(battle, code, list) != -1) return;
        const int centre = BATTLE_adjustTarget(battle, actorEntry, code - 20);
        list[0] = -1;
        if (centre == -1) return;
        BATTLE_selectLivingRowTargets(battle, centre + 20, list);
        return;
    }
    listSideCode(code, list, [battle](int e) { return present(battle, e); });
}

int BATTLE_selectLivingRowTargets(int battle, int code, int* list) {
    list[0] = -1;
    if (code < 20 || code > 39) return -1;
    // Code 33 gives row 3 and add 10; the pattern 3, 8, 1, -1 then names entries 13, 18 and 11.
    const int row = code < 30 ? code - 20 : code - 30;
    const int add = code < 30 ? 0 : 10;
    int n = 0;
    for (int cell : BATTLE_crossPattern[row]) {
        // The filler must be skipped before the side offset is added: on side 1, -1 + 10 would
        // name entry 9 of the other side.
        if (cell == -1) continue;
        if (present(battle, cell + add)) list[n++] = cell + add;
    }
    list[n] = -1;
    return list[0] == -1 ? -1 : n;
}

int BATTLE_makeColumnTargets(int battle, int actorEntry, int* list) {
    const int t = list[0];
    // The partner is the same column in the other row: 12 pairs with 17, and 17 with 12.
    const int u = t % 10 < 5 ? t + 5 : t - 5;
    BATTLE_resetTargetList(list);
    const bool tHit = standing(battle, t);
    const bool uHit = standing(battle, u);
    if (!tHit) {
        if (!uHit) {
            // The target is put back although the result is -1, so a filled list[0] alone does not
            // mean that a hit is possible.
            list[0] = t;
            return -1;
        }
        // A standing actor is not made a target of its own column attack, here or in the branches
        // below.
        if (u == actorEntry) return -1;
        list[0] = u;
        return 1;
    }
    if (t != actorEntry) {
        list[0] = t;
        if (uHit && u != actorEntry) list[1] = u;
        return 1;
    }
    if (uHit) list[0] = u;
    return 1;
}

int BATTLE_sweepRowTargets(int battle, int actorEntry, int* list) {
    const int t = list[0];
    BATTLE_resetTargetList(list);
    const int base = t < 10 ? 0 : 10;
    const int rowStart = (t % 10) < 5 ? 0 : 5;
    const int a = actorEntry;
    // The direction depends on where actor and target stand. Actor 2 against target 17 sweeps
    // upward through 18, 16, 15, 17, 19; actor 12 against target 3 sweeps downward through 4, 2,
    // 0, 1, 3.
    bool descending;
    if (a >= 10 && a <= 14)
        descending = t > 15 ? true : t <= a;
    else if (a >= 15 && a <= 19)
        descending = (t >= 10 && t <= 14) ? false : t <= a;
    else
        descending = t <= a;
    int n = 0;
    for (int k = 0; k < 5; ++k) {
        const int e = BATTLE_rowOrder[rowStart + (descending ? 4 - k : k)] + base;
        Chara* c = BATTLE_getEntryChara(battle, e);
        if (!c || knockedOut(c)) continue;
        // The list may already hold the entries swept before the actor, so a caller getting 1 has
        // to discard it, as BATTLE_makeTargetList does.
        if (e == actorEntry) return 1;
        list[n++] = e;
    }
    list[n] = -1;
    return 0;
}

void BATTLE_makeTargetList(int battle, int actorEntry, int* list) {
    Chara* actor = BATTLE_getEntryChara(battle, actorEntry);
    // An invalid actor leaves the caller's list as it came in.
    if (!actor || !CHAR_CheckCharPointer(actor)) return;
    const bool side0 = actorEntry < 10 || actorEntry == BATTLE_ENTRY_EXTRA0;
    if (actor->data[CHAR_BATTLECOM1] == kMadmaxEx) {
        const int base = side0 ? 10 : 0;
        int n = 0;
        // The whole opposing side is listed in row order rather than by number: 13, 11, 10, 12,
        // 14, then 18, 16, 15, 17, 19 for an actor of side 0, leaving out those not standing.
        for (int pos : BATTLE_rowOrder)
            if (standing(battle, pos + base)) list[n++] = pos + base;
        list[n] = -1;
        return;
    }
    int r = BATTLE_sweepRowTargets(battle, actorEntry, list);
    if (r == 1) {
        BATTLE_resetTargetList(list);
        return;
    }
    if (list[0] != -1) return;
    // The swept row was empty, so a new target is sought starting from the first entry of the
    // opposing side. It must be written to list[0] after the reset, because the sweep reads its
    // row from there.
    const int other = BATTLE_adjustTarget(battle, actorEntry, side0 ? 10 : 0);
    BATTLE_resetTargetList(list);
    if (other == -1) return;
    list[0] = other;
    if (BATTLE_sweepRowTargets(battle, actorEntry, list) == 1) BATTLE_resetTargetList(list);
}

void BATTLE_spreadRepeatedTargets(int battle, int count, int* list, int first) {
    if (count < 2) return;
    const int last = first == 0 ? 9 : 19;
    const int hits = count < 40 ? count : 40;
    // Only neighbours are compared, and each change counts for the next comparison: 12, 12, 12 may
    // become 12, 15, 12, where the third hit stays. The count must cover real hits only, since two
    // adjacent -1 would also pass as a repeat.
    for (int d = 0; d <= hits - 2; ++d) {
        if (list[d + 1] != list[d]) continue;
        int pool[20];
        int n = 0;
        for (int e = first; e <= last && n < 20; ++e)
            if (standing(battle, e)) pool[n++] = e;
        // With a single standing entry there is nowhere else to hit, so the repeat stays.
        if (n < 2) continue;
        // The pool holds at least two different entries, so a differing pick exists; the cap keeps
        // the redrawing finite.
        for (int tries = 0; tries < 1000; ++tries) {
            const int pick = pool[UTIL_random(0, n - 1)];
            if (pick != list[d]) {
                list[d + 1] = pick;
                break;
            }
        }
    }
}

int* BATTLE_pickRandomFirst(int* list, int count) {
    const int k = count > 1 ? UTIL_random(0, count - 1) : 0;
    // Only entry numbers are swapped; a side code or -1 leaves the list unchanged. With 12, 15, 17
    // and k = 2 the list becomes 17, 15, 12 and the returned place holds 12, the former first
    // number.
    if (list[k] >= 0 && list[k] <= 19) {
        const int v = list[k];
        list[k] = list[0];
        list[0] = v;
    }
    return &list[k];
}
