// Riding in battle: a player mounts its battle pet and the two fight as one fighter standing in the
// player's entry; the pair is separated again by the pet's own command, the rider break or the turn.

#include "battle/battle_rider.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "battle/battle_action.h"
#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_join.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "core/console.h"
#include "core/util.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

namespace {

using battle_fighter::isPet;
using battle_fighter::isPlayer;
using battle_fighter::validChara;

constexpr int kRidingSkill = 260;
constexpr uint32_t kRideDone = 0x80000;    // the flag of a mount or a separation that happened
constexpr int kCodeStanding = 0;           // a refused mount: the pet stands ...
constexpr int kCodeDown = 2;               // ... is knocked out ...
constexpr int kCodeLockedStanding = 0x60;  // ... or may choose no command, standing
constexpr int kCodeLockedDown = 0x62;      // ... or knocked out

constexpr int kKeptFirst = CHAR_BATTLEMODE;          // the battle part of a record kept over a re-entry
constexpr int kKeptLast = CHAR_BATTLEENTRY_PTR + 1;  // through the cached entry pointer
constexpr int kKeptCount = kKeptLast - kKeptFirst + 1;

constexpr int kParams[4] = {BATTLE_ENTRY_DEFUP, BATTLE_ENTRY_ATKUP, BATTLE_ENTRY_AGLUP, BATTLE_ENTRY_RCVUP};

void warn(const char* fmt, int line, int value = 0) {
    UTIL_setConsoleYellow();
    CONSOLE_printf(fmt, __FILE__, line, value);
    UTIL_resetConsoleColor();
}

int clampInt(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

bool paramChangeHolds(const Chara* c) {
    return (c->data[CHAR_BATTLEFLG] & CHAR_BATTLEFLG_PARAMCHANGE) != 0;
}

void copyInts(int32_t* to, const int32_t* from, int first, int last) {
    for (int i = first; i <= last; ++i) to[i] = from[i];
}

// The array slot of the side that holds `c`, or the given fallback slot when it sits nowhere.
BattleEntry* slotOf(int battle, int side, Chara* c, int fallback) {
    BattleSide& s = BattleArray[battle].side[side];
    const int pos = BATTLE_getCharaEntryPos(battle, c);
    if (pos >= 0 && pos < BATTLE_ENTRY_MAX) return &s.entry[pos];
    return &s.entry[fallback];
}

int petEntryNo(int entryNo, int side) {
    return (entryNo + 5) % 10 + 10 * side;
}

// The ailments poison, drunkenness, confusion and amnesia: an entry holds at most one of them.
void mergeAilments(int32_t* p, const int32_t* r, int32_t* f, const int32_t* b) {
    constexpr int kMerged[4] = {BATTLE_ENTRY_POISON, BATTLE_ENTRY_DRUNK, BATTLE_ENTRY_CONFUSION,
                                BATTLE_ENTRY_AMNESIAFLAG};
    int held = -1;
    for (int i = 0; i < 4 && held < 0; ++i)
        if (p[kMerged[i]] > 0) held = kMerged[i];
    if (held < 0) {
        for (int taken : kMerged) {
            if (r[taken] <= 0) continue;
            for (int other : kMerged) p[other] = other == taken ? r[taken] : 0;
            return;
        }
        return;
    }
    if (held == BATTLE_ENTRY_AMNESIAFLAG)
        f[BATTLE_ENTRY_AMNESIA] = std::max(f[BATTLE_ENTRY_AMNESIA], b[BATTLE_ENTRY_AMNESIA]);
    else
        p[held] = std::max(p[held], r[held]);
}

void mergeParameters(Chara* rider, Chara* pet, int32_t* p, const int32_t* r, int32_t* f, const int32_t* b) {
    if (!paramChangeHolds(pet)) {
        if (!paramChangeHolds(rider)) return;
        pet->data[CHAR_BATTLEFLG] |= CHAR_BATTLEFLG_PARAMCHANGE;
        copyInts(p, r, BATTLE_ENTRY_DEFUP, BATTLE_ENTRY_RCVUP);
        return;
    }
    bool both = false;
    for (int k : kParams)
        if (p[k] > 0 && r[k] > 0) both = true;
    int taken[2];
    if (both && b[BATTLE_ENTRY_PARAMETERUPDOWN2] < p[BATTLE_ENTRY_PARAMETERUPDOWN2]) {
        copyInts(p, r, BATTLE_ENTRY_DEFUP, BATTLE_ENTRY_RCVUP);
        taken[0] = f[BATTLE_ENTRY_PARAMETERUPDOWN1];
        taken[1] = f[BATTLE_ENTRY_PARAMETERUPDOWN2];
    } else {
        taken[0] = b[BATTLE_ENTRY_PARAMETERUPDOWN1];
        taken[1] = b[BATTLE_ENTRY_PARAMETERUPDOWN2];
    }
    f[BATTLE_ENTRY_PARAMETERUPDOWN1] = taken[0];
    f[BATTLE_ENTRY_PARAMETERUPDOWN2] = taken[1];
}

void mergeRecovery(int32_t* p, const int32_t* r, int32_t* f, const int32_t* b) {
    constexpr int kPerLevel = 10000;
    const int qF = f[BATTLE_ENTRY_RECOVERY] / kPerLevel;
    const int qB = b[BATTLE_ENTRY_RECOVERY] / kPerLevel;
    int q;
    if (p[BATTLE_ENTRY_RECOVERYTURN] > 0)
        q = qB;
    else if (r[BATTLE_ENTRY_RECOVERYTURN] > 0)
        q = 0;
    else
        return;
    if (q < qF)
        p[BATTLE_ENTRY_RECOVERYTURN] = r[BATTLE_ENTRY_RECOVERYTURN];
    else if (qF < q)
        f[BATTLE_ENTRY_RECOVERY] = b[BATTLE_ENTRY_RECOVERY];
    else
        p[BATTLE_ENTRY_RECOVERYTURN] = std::max(p[BATTLE_ENTRY_RECOVERYTURN], r[BATTLE_ENTRY_RECOVERYTURN]);
}

void mergeBarriers(int32_t* p, const int32_t* r, int32_t* f, const int32_t* b) {
    bool any = false;
    for (int i = BATTLE_ENTRY_ATKABSORB; i <= BATTLE_ENTRY_MAGNULLIFY; ++i)
        if (p[i] > 0) any = true;
    if (!any) {
        copyInts(p, r, BATTLE_ENTRY_ATKABSORB, BATTLE_ENTRY_MAGNULLIFY);
        return;
    }
    for (int i :
         {BATTLE_ENTRY_ATKABSORB, BATTLE_ENTRY_ATKREFLECT, BATTLE_ENTRY_MAGABSORB, BATTLE_ENTRY_MAGREFLECT})
        if (p[i] > 0) p[i] = std::max(p[i], r[i]);
    for (int i : {BATTLE_ENTRY_ATKNULLIFY, BATTLE_ENTRY_MAGNULLIFY}) {
        if (p[i] <= 0) continue;
        if (r[i] <= 0) {
            f[BATTLE_ENTRY_MAGICDAMAGE] = b[BATTLE_ENTRY_MAGICDAMAGE];
        } else {
            f[BATTLE_ENTRY_MAGICDAMAGE] = std::max(f[BATTLE_ENTRY_MAGICDAMAGE], b[BATTLE_ENTRY_MAGICDAMAGE]);
            p[i] = std::max(p[i], r[i]);
        }
    }
}

// The statuses of rider and pet become the pair's, held in the pet's entry P. F is the rider's slot,
// B the pet's own slot (both as the side's array holds them).
void mergeStatuses(Chara* rider, Chara* pet, BattleEntry* P, BattleEntry* R, BattleEntry* F, BattleEntry* B) {
    int32_t* p = P->data;
    const int32_t* r = R->data;
    int32_t* f = F->data;
    const int32_t* b = B->data;
    mergeAilments(p, r, f, b);
    mergeParameters(rider, pet, p, r, f, b);
    f[BATTLE_ENTRY_DAMAGEUP1] = std::max(f[BATTLE_ENTRY_DAMAGEUP1], b[BATTLE_ENTRY_DAMAGEUP1]);
    p[BATTLE_ENTRY_ATTRREVERSE] = std::max(p[BATTLE_ENTRY_ATTRREVERSE], r[BATTLE_ENTRY_ATTRREVERSE]);
    mergeRecovery(p, r, f, b);
    mergeBarriers(p, r, f, b);
}

// After the separation the rider takes the pair's statuses; S is the rider's slot, T the pet's.
void splitStatuses(Chara* rider, Chara* pet, BattleEntry* Rp, const BattleEntry* Pp, BattleEntry* S,
                   BattleEntry* T) {
    int32_t* r = Rp->data;
    const int32_t* p = Pp->data;
    int32_t* s = S->data;
    int32_t* t = T->data;
    copyInts(r, p, BATTLE_ENTRY_POISON, BATTLE_ENTRY_AMNESIAFLAG);
    if (p[BATTLE_ENTRY_AMNESIAFLAG] > 0) t[BATTLE_ENTRY_AMNESIA] = s[BATTLE_ENTRY_AMNESIA];
    if (paramChangeHolds(pet)) {
        rider->data[CHAR_BATTLEFLG] |= CHAR_BATTLEFLG_PARAMCHANGE;
        copyInts(t, s, BATTLE_ENTRY_PARAMETERUPDOWN1, BATTLE_ENTRY_PARAMETERUPDOWN2);
        copyInts(r, p, BATTLE_ENTRY_DEFUP, BATTLE_ENTRY_RCVUP);
    } else {
        rider->data[CHAR_BATTLEFLG] &= ~CHAR_BATTLEFLG_PARAMCHANGE;
        for (int i = BATTLE_ENTRY_PARAMETERUPDOWN1; i <= BATTLE_ENTRY_PARAMETERUPDOWN2; ++i) s[i] = t[i] = 0;
        for (int k : kParams) r[k] = 0;
    }
    t[BATTLE_ENTRY_DAMAGEUP1] = s[BATTLE_ENTRY_DAMAGEUP1];
    copyInts(r, p, BATTLE_ENTRY_RECOVERYTURN, BATTLE_ENTRY_ATTRREVERSE);
    t[BATTLE_ENTRY_RECOVERY] = s[BATTLE_ENTRY_RECOVERY];
    copyInts(r, p, BATTLE_ENTRY_ATKABSORB, BATTLE_ENTRY_MAGNULLIFY);
    t[BATTLE_ENTRY_MAGICDAMAGE] = s[BATTLE_ENTRY_MAGICDAMAGE];
}

// The pet stands in the battle again in its column, keeping its battle state and the statuses of its
// entry (the re-entry clears the slot it takes).
void reenterPet(int battle, Chara* rider, Chara* pet) {
    const int hp = pet->data[CHAR_HP];
    pet->data[CHAR_HP] = 1;
    CHAR_offFlg(__FILE__, __LINE__, pet, CHAR_FLG_DIED);
    int32_t kept[kKeptCount];
    std::copy_n(&pet->data[kKeptFirst], kKeptCount, kept);
    BattleEntry* own = BATTLE_getCharaEntry(pet);
    int32_t status[BATTLE_ENTRY_DATANUM] = {};
    if (own) copyInts(status, own->data, BATTLE_ENTRY_DEFUP, BATTLE_ENTRY_ATTRREVERSE);
    BATTLE_PetNewEntry(rider, battle, rider->data[CHAR_BATTLESIDE]);
    std::copy_n(kept, kKeptCount, &pet->data[kKeptFirst]);
    if (BattleEntry* back = BATTLE_getCharaEntry(pet))
        copyInts(back->data, status, BATTLE_ENTRY_DEFUP, BATTLE_ENTRY_ATTRREVERSE);
    pet->data[CHAR_HP] = hp;
}

void knockOutIfSpent(int battle, Chara* c) {
    if (c->data[CHAR_HP] >= 1) return;
    CHAR_onFlg(__FILE__, __LINE__, c, CHAR_FLG_DIED);
    BATTLE_clearEntryStatus(c);
    BATTLE_clearEntryLinksTo(battle, c);
}

void escapedName(const Chara* c, char* out, size_t size) {
    UTIL_escapeField(CHAR_getUseName(c), out, size);
}

void writeRefusal(int entryNo, int side, int code) {
    BATTLE_movieAppendf("RID|1|a%X|d%X|f%X|", static_cast<unsigned>(entryNo),
                        static_cast<unsigned>(petEntryNo(entryNo, side)), static_cast<unsigned>(code));
}

// Whether the pet's chosen technique belongs to the riding skill.
bool ridingTechChosen(const Chara* pet) {
    const int index = TECH_getTechIndex(pet->data[CHAR_BATTLECOM3]);
    return index >= 0 && TECH_getInt(index, TECH_SKILLID) == kRidingSkill;
}

void mount(int battle, int entryNo, Chara* rider, Chara* pet, int cost, int code) {
    const int side = rider->data[CHAR_BATTLESIDE];
    // The pair merges into the rider's slot and the pet's own slot, wherever the rows stand.
    BattleEntry* F = slotOf(battle, side, rider, entryNo % 5);
    BattleEntry* B = slotOf(battle, side, pet, entryNo % 5 + 5);
    B->data[BATTLE_ENTRY_BID] += 100;
    BATTLE_setEntryChara(B, nullptr);
    B->data[BATTLE_ENTRY_ESCAPE] = 0;

    const int mounted = CHAR_setRidePet(rider, rider->data[CHAR_DEFAULTPET], rider->data[CHAR_BATTLECOM3]);
    pet->data[CHAR_HP] = clampInt(int64_t{rider->data[CHAR_HP]} + pet->data[CHAR_PET_RIDEHP]);
    pet->data[CHAR_FP] = clampInt(int64_t{rider->data[CHAR_FP]} + pet->data[CHAR_PET_RIDEFP]);

    BattleEntry* R = BATTLE_getCharaEntry(rider);
    BattleEntry* P = BATTLE_getCharaEntry(pet);
    if (!R || !P) return;
    if (mounted != 1) {
        writeRefusal(entryNo, side, code);
        return;
    }
    rider->data[CHAR_FP] = std::max(0, rider->data[CHAR_FP] - cost);
    pet->data[CHAR_FP] = std::max(0, pet->data[CHAR_FP] - cost);
    rider->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_RIDE;
    mergeStatuses(rider, pet, P, R, F, B);

    writeRefusal(entryNo, side, static_cast<int>(kRideDone));
    char name[256];
    escapedName(rider, name, sizeof name);
    const int level = clampInt((int64_t{pet->data[CHAR_LV]} + rider->data[CHAR_LV] + 1) / 2);
    BATTLE_movieAppendf(
        "%s|%X|%X|%X|%X|%X|%X|%X|%X|", name, static_cast<unsigned>(rider->data[CHAR_BASEIMAGENUMBER]),
        static_cast<unsigned>(rider->data[CHAR_HEADIMAGE]), static_cast<unsigned>(level),
        static_cast<unsigned>(pet->data[CHAR_HP]), static_cast<unsigned>(pet->data[CHAR_MAXHP]),
        static_cast<unsigned>(pet->data[CHAR_FP]), static_cast<unsigned>(pet->data[CHAR_MAXFP]),
        static_cast<unsigned>(BATTLE_getEntryFlagWord(pet)));
}

}  // namespace

void BATTLE_Rider(int battle, int entryNo, int dismount) {
    Chara* a = BATTLE_getEntryChara(battle, entryNo);
    if (!validChara(a)) return;
    Chara* rider = nullptr;
    Chara* pet = nullptr;
    if (isPlayer(a)) {
        rider = a;
        const int slot = a->data[CHAR_DEFAULTPET];
        pet = slot >= 0 && slot < CHAR_MAXPETHAVE ? CHAR_getPet(a, slot) : nullptr;
        if (!validChara(pet)) {
            warn("%s:%d Rider Error!  Pet Char Pointer Error! \n", __LINE__);
            return;
        }
    } else if (isPet(a)) {
        pet = a;
        rider = CHAR_getPtr<Chara>(a, CHAR_PET_RIDER_PTR);
        if (!validChara(rider)) {
            warn("%s:%d Rider Error!  Player Char Pointer Error! \n", __LINE__);
            return;
        }
    } else {
        warn("%s:%d Rider Error!  Character type is wrong! (%d) \n", __LINE__, a->data[CHAR_WHICHTYPE]);
        return;
    }

    if (dismount) {
        BATTLE_movieAppend("RID|0|");
        BATTLE_unmountRider(battle, rider, pet, static_cast<int>(kRideDone));
        return;
    }
    if (validChara(CHAR_getPtr<Chara>(pet, CHAR_PET_RIDER_PTR))) {
        warn("%s:%d Rider Error!  Already Riden! \n", __LINE__);
        return;
    }
    const int cost = TECH_getFpConsume(rider);
    if (rider->data[CHAR_FP] < cost) return;

    const bool petDown = battle_fighter::knockedOut(pet);
    bool ok = !petDown;
    int code = petDown ? kCodeLockedDown : kCodeLockedStanding;
    if (BATTLE_canSelectCommand(pet) == 0)
        ok = false;
    else
        code = petDown ? kCodeDown : kCodeStanding;

    if (!ridingTechChosen(pet) || CHAR_interpolateByImage(pet, 1) < 0 || !ok) {
        if (!BATTLE_getCharaEntry(rider) || !BATTLE_getCharaEntry(pet)) return;
        writeRefusal(entryNo, rider->data[CHAR_BATTLESIDE], code);
        return;
    }
    mount(battle, entryNo, rider, pet, cost, code);
}

void BATTLE_unmountRider(int battle, Chara* rider, Chara* pet, int flags) {
    if (!validChara(rider) || !pet) return;
    const int d = BATTLE_getCharaEntryNo(battle, rider);
    rider->data[CHAR_HP] =
        clampInt(std::max<int64_t>(int64_t{pet->data[CHAR_HP]} - pet->data[CHAR_PET_RIDEHP], 0));
    rider->data[CHAR_FP] =
        clampInt(std::max<int64_t>(int64_t{pet->data[CHAR_FP]} - pet->data[CHAR_PET_RIDEFP], 0));
    PET_recallWalkingPet(rider);
    reenterPet(battle, rider, pet);
    rider->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;
    pet->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;

    const int side = rider->data[CHAR_BATTLESIDE];
    BattleEntry* Rp = BATTLE_getCharaEntry(rider);
    BattleEntry* Pp = BATTLE_getCharaEntry(pet);
    if (!Rp || !Pp) return;
    // The rider's slot and the pet's own slot, wherever the rows stand.
    if (BATTLE_checkIndex(battle) && side >= 0 && side <= 1 && d >= 0) {
        BattleEntry* S = slotOf(battle, side, rider, d % 5);
        BattleEntry* T = slotOf(battle, side, pet, d % 5 + 5);
        splitStatuses(rider, pet, Rp, Pp, S, T);
    }
    knockOutIfSpent(battle, rider);
    knockOutIfSpent(battle, pet);

    BATTLE_movieAppendf("a%X|d%X|f%X|", static_cast<unsigned>(d), static_cast<unsigned>(petEntryNo(d, side)),
                        static_cast<unsigned>(flags));
    char name[256];
    UTIL_escapeField(CHAR_getChar(rider, CHAR_NAME), name, sizeof name);
    BATTLE_movieAppendf(
        "%s|%X|%X|%X|%X|%X|%X|%X|%X|", name, static_cast<unsigned>(rider->data[CHAR_BASEIMAGENUMBER]),
        static_cast<unsigned>(rider->data[CHAR_HEADIMAGE]), static_cast<unsigned>(rider->data[CHAR_LV]),
        static_cast<unsigned>(rider->data[CHAR_HP]), static_cast<unsigned>(rider->data[CHAR_MAXHP]),
        static_cast<unsigned>(rider->data[CHAR_FP]), static_cast<unsigned>(rider->data[CHAR_MAXFP]),
        static_cast<unsigned>(BATTLE_getEntryFlagWord(rider)));
    escapedName(pet, name, sizeof name);
    BATTLE_movieAppendf(
        "%s|%X|%X|%X|%X|%X|%X|%X|", name, static_cast<unsigned>(pet->data[CHAR_BASEIMAGENUMBER]),
        static_cast<unsigned>(pet->data[CHAR_LV]), static_cast<unsigned>(pet->data[CHAR_HP]),
        static_cast<unsigned>(pet->data[CHAR_MAXHP]), static_cast<unsigned>(pet->data[CHAR_FP]),
        static_cast<unsigned>(pet->data[CHAR_MAXFP]), static_cast<unsigned>(BATTLE_getEntryFlagWord(pet)));
}

int BATTLE_getEntryFlagWord(Chara* chara) {
    if (!chara) return 0;
    uint32_t w = 0;
    if (isPlayer(chara))
        w = 4;
    else if (isPet(chara))
        w = validChara(CHAR_getPtr<Chara>(chara, CHAR_PET_RIDER_PTR)) ? 4 : 8;

    const int battle = chara->data[CHAR_BATTLEINDEX];
    const int side = chara->data[CHAR_BATTLESIDE];
    int v = 0;
    const int pos = BATTLE_getCharaEntryPos(battle, chara);
    if (pos >= 0 && side >= 0 && side <= 1) {
        BattleSide& s = BattleArray[battle].side[side];
        const BattleEntry* at = pos < BATTLE_ENTRY_MAX ? &s.entry[pos] : &s.extra;
        v = at->data[BATTLE_ENTRY_DAMAGEUP1];
    }
    const bool down = CHAR_getFlg(__FILE__, __LINE__, chara, CHAR_FLG_DIED) != 0;
    const BattleEntry* e = BATTLE_getCharaEntry(chara);
    if (down) w |= 2;
    if (!e) {
        if (v > 0) w |= 0x1000;
    } else {
        const int32_t* d = e->data;
        if (!down) {
            if (d[BATTLE_ENTRY_POISON] > 0)
                w |= 0x10;
            else if (d[BATTLE_ENTRY_SLEEP] > 0)
                w |= 0x20;
            else if (d[BATTLE_ENTRY_STONE] > 0)
                w |= 0x40;
            else if (d[BATTLE_ENTRY_DRUNK] > 0)
                w |= 0x80;
            else if (d[BATTLE_ENTRY_CONFUSION] != 0)
                w |= 0x100;
            else if (d[BATTLE_ENTRY_AMNESIAFLAG] != 0)
                w |= 0x200;
        }
        if (d[BATTLE_ENTRY_DEFUP] > 0) w |= 0x4000;
        if (d[BATTLE_ENTRY_DEFUP] < 0) w |= 0x8000;
        if (d[BATTLE_ENTRY_ATKUP] > 0) w |= 0x10000;
        if (d[BATTLE_ENTRY_ATKUP] < 0) w |= 0x20000;
        if (d[BATTLE_ENTRY_AGLUP] > 0) w |= 0x40000;
        if (d[BATTLE_ENTRY_AGLUP] < 0) w |= 0x80000;
        if (d[BATTLE_ENTRY_RCVUP] > 0) w |= 0x100000;
        if (v > 0) w |= 0x1000;
        if (d[BATTLE_ENTRY_ATTRREVERSE] > 0) w |= 0x800;
    }
    constexpr int kAttr[4] = {CHAR_CURRENTEARTH, CHAR_CURRENTWATER, CHAR_CURRENTFIRE, CHAR_CURRENTWIND};
    for (int i = 0; i < 4; ++i)
        if (chara->data[kAttr[i]] != 0) w |= 0x1000000u << i;
    if (isPlayer(chara) && chara->data[CHAR_MORPHSTEPS] > 0) w |= 0x2000;
    return static_cast<int>(w);
}
