// Pet disobedience: before its own action a pet of low loyalty may refuse its owner's command (call
// itself back, change rows, idle, guard or attack someone of its own choosing) or leave the battle
// and its owner for good. The loyalty bands and the widths of the outcomes are fixed tables.

#include <cstdint>

#include "battle/battle_action.h"
#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "battle/battle_turn.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_status.h"
#include "char/pet.h"
#include "core/console.h"
#include "core/random.h"
#include "lua/npc_lua.h"

namespace {

using battle_fighter::kindOf;
using battle_fighter::validChara;

constexpr const char* kFile = "battle/battle_petleave.cpp";
constexpr int kBands = 22;
constexpr int kOutcomes = 7;  // leave, call back, change position, do nothing, guard, attack, obey
enum Outcome : int { kLeave = 0, kCallBack, kPosition, kNothing, kGuard, kAttack, kObey };

// Widths in percent of each outcome per loyalty band.
constexpr int kWidths[kBands][kOutcomes] = {
    {82, 18, 0, 0, 0, 0, 0},   {62, 14, 24, 0, 0, 0, 0},   {44, 10, 18, 28, 0, 0, 0},
    {0, 6, 14, 24, 28, 28, 0}, {0, 2, 10, 20, 27, 27, 14}, {0, 0, 6, 16, 26, 26, 26},
    {0, 0, 2, 12, 25, 25, 36}, {0, 0, 0, 8, 24, 24, 44},   {0, 0, 0, 4, 23, 23, 50},
    {0, 0, 0, 0, 22, 22, 56},  {0, 0, 0, 0, 19, 19, 62},   {0, 0, 0, 0, 16, 16, 68},
    {0, 0, 0, 0, 13, 13, 74},  {0, 0, 0, 0, 10, 10, 80},   {0, 0, 0, 0, 7, 7, 86},
    {0, 0, 0, 0, 4, 4, 92},    {0, 0, 0, 0, 2, 2, 96},     {0, 0, 0, 0, 0, 0, 100},
    {0, 0, 0, 0, 0, 0, 100},   {0, 0, 0, 0, 0, 0, 100},    {0, 0, 0, 0, 0, 0, 100},
    {0, 0, 0, 0, 0, 0, 100},
};
// Target rates in percent of a disobedient attack per band: owner, own side, other side (the rest
// keeps the target).
constexpr int kTargetRates[kBands][3] = {
    {0, 0, 0},  {0, 0, 0},  {0, 0, 0},  {28, 6, 66}, {6, 2, 64}, {0, 0, 62}, {0, 0, 58}, {0, 0, 54},
    {0, 0, 50}, {0, 0, 46}, {0, 0, 42}, {0, 0, 36},  {0, 0, 30}, {0, 0, 24}, {0, 0, 18}, {0, 0, 12},
    {0, 0, 6},  {0, 0, 0},  {0, 0, 0},  {0, 0, 0},   {0, 0, 0},  {0, 0, 0},
};

constexpr int kTechGuard = 7400;
constexpr int kTechAttack = 7300;
constexpr int kAnswerObeys = 6;
constexpr int kAnswerLeaves = 0;
constexpr int kNoOutcome = 7;
constexpr int kCharmLoss = 5;
constexpr int kPetStatusMask = 0x1000000;

// Band 0 is loyalty 0, band 1 is 1-4, then bands of five up to band 20 (95-99), band 21 is 100.
int bandOf(int loyalty) {
    if (loyalty <= 0) return 0;
    if (loyalty >= 100) return kBands - 1;
    if (loyalty < 5) return 1;
    return loyalty / 5 + 1;
}

// The first outcome whose range covers l: leave 1 to its width, each following one from the sum
// before it to that sum plus its width.
int pickOutcome(int band, int l) {
    int sum = 0;
    for (int k = 0; k < kOutcomes; ++k) {
        const int w = kWidths[band][k];
        const int low = k == 0 ? 1 : sum;
        if (l >= low && l <= sum + w) return k;
        sum += w;
    }
    return -1;
}

void setCommand(Chara* pet, int kind, int target, int tech) {
    CHAR_setInt(pet, CHAR_BATTLECOM1, kind);
    CHAR_setInt(pet, CHAR_BATTLECOM2, target);
    CHAR_setInt(pet, CHAR_BATTLECOM3, tech);
}

// The pet leaves the battle and its owner: 2, or -1 when it has no valid owner.
int leave(int battle, int entryNo, Chara* pet) {
    Chara* owner = CHAR_getPetOwner(pet);
    if (!validChara(owner)) {
        CONSOLE_printf("%s:%d BattleLeave: tch error\n", kFile, __LINE__);
        return -1;
    }
    BATTLE_writePetLeaveToken(entryNo);
    const int charm = CHAR_getInt(owner, CHAR_CHARM) - kCharmLoss;
    CHAR_setInt(owner, CHAR_CHARM, charm < 0 ? 0 : charm);
    PET_logAction(owner, pet, "Leave");
    const int slot = CHAR_getPetSlot(pet);
    BATTLE_ExitChara(pet, battle);
    CHAR_setInt(owner, CHAR_DEFAULTPET, -1);
    if (slot >= 0) {
        CHAR_setPet(owner, slot, nullptr);
        CHAR_sendIsSy(owner, slot, kPetStatusMask);
    }
    CHAR_setInt(pet, CHAR_PET_DEPARTUREBATTLESTATUS, 0);
    CHAR_freeChara(pet);
    return 2;
}

}  // namespace

int BATTLE_PetLeave(int battle, int entryNo, int mode) {
    Chara* pet = BATTLE_getEntryChara(battle, entryNo);
    if (!validChara(pet) || kindOf(pet) != CHAR_TYPEPET) return -1;
    if (validChara(CHAR_getPtr<Chara>(pet, CHAR_PET_RIDER_PTR))) return -1;

    const int l = UTIL_random(1, 99);
    const int band = bandOf(CHAR_getInt(pet, CHAR_PET_LOYALTY));
    const int previous[3] = {CHAR_getInt(pet, CHAR_BATTLECOM1), CHAR_getInt(pet, CHAR_BATTLECOM2),
                             CHAR_getInt(pet, CHAR_BATTLECOM3)};
    int outcome = kNoOutcome;
    switch (pickOutcome(band, l)) {
        case kLeave:
            // The test before a combination only asks whether the pet would follow: it does not, and
            // it leaves (if it still draws so) before its own action.
            if (mode == 1) return 1;
            return leave(battle, entryNo, pet);
        case kCallBack:
            CHAR_setInt(pet, CHAR_BATTLECOM1, BATTLE_COM_PETSWITCH);
            outcome = 1;
            break;
        case kPosition:
            CHAR_setInt(pet, CHAR_BATTLECOM1, BATTLE_COM_POSITION);
            outcome = 2;
            break;
        case kNothing:
            setCommand(pet, BATTLE_COM_NONE, -1, -1);
            outcome = 3;
            break;
        case kGuard:
            CHAR_setInt(pet, CHAR_BATTLECOM1, BATTLE_COM_GUARD);
            CHAR_setInt(pet, CHAR_BATTLECOM3, kTechGuard);
            outcome = 4;
            break;
        case kAttack: {
            CHAR_setInt(pet, CHAR_BATTLECOM1, BATTLE_COM_ATTACK);
            CHAR_setInt(pet, CHAR_BATTLECOM3, kTechAttack);
            const int* rates = kTargetRates[band];
            const int r = UTIL_random(0, 99);
            const int ownSide = entryNo >= 10 ? 1 : 0;
            if (r < rates[0]) {
                CHAR_setInt(pet, CHAR_BATTLECOM2, BATTLE_getCharaEntryNo(battle, CHAR_getPetOwner(pet)));
            } else if (r < rates[0] + rates[1]) {
                CHAR_setInt(pet, CHAR_BATTLECOM2, UTIL_random(10 * ownSide, 10 * ownSide + 9));
            } else if (r < rates[0] + rates[1] + rates[2]) {
                CHAR_setInt(pet, CHAR_BATTLECOM2, UTIL_random(10 * (1 - ownSide), 10 * (1 - ownSide) + 9));
            }
            outcome = 5;
            break;
        }
        case kObey:
            outcome = 6;
            break;
        default:
            break;
    }

    int answer = outcome;
    answer = NPC_Lua_CallEvent6(Script_Lua, LuaEvent::BattlePetLeaveCheckEvent, &answer, battle,
                                CHAR_getInt(pet, CHAR_INDEX), outcome, previous[0], previous[1], previous[2]);
    if (answer == kAnswerObeys) return -1;
    if (mode == 1) return 1;
    BATTLE_writePetRefuseToken(entryNo);
    if (answer != kAnswerLeaves) return 1;
    return leave(battle, entryNo, pet);
}
