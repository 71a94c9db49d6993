// The injury doctor NPC type: lists the player and its pets with their injury and price, and treats the
// one chosen (or everyone) for gold; treating the player can fail and make the injury worse.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_party.h"
#include "char/char_recalc.h"
#include "char/char_send.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "core/msgtext.h"
#include "core/random.h"
#include "core/translate.h"
#include "core/util.h"
#include "npc/npc_args.h"
#include "npc/npc_shop.h"

namespace {

constexpr int kMsgTreatmentFailed = 1276;  // "治疗不顺利。"

constexpr int kWindow = 336;
constexpr int kListWindowType = 19;
// The rate is a percentage, read from bar field 1 of the NPC's argument and kept in integer 0 of
// its work block.
constexpr int kRateField = 1;
constexpr int kWorkRate = 0;

// These ids go through MSG_getMsgText, while kMsgTreatmentFailed goes through TRANSLATE_getText;
// the two are not interchangeable.
constexpr int kTextNobody = 9011;
constexpr int kTextNoGold = 9012;
constexpr int kTextTreated = 9013;

// Reply values: the player alone, everyone; any other counts pets from 2 on.
constexpr int64_t kChoosePlayer = 1;
constexpr int64_t kChooseAll = 7;
constexpr int64_t kFirstPetChoice = 2;

constexpr int kStatusInjury = 0x30000;
constexpr int kStatus2Injury = 0x1012;
constexpr int kPetIsSyMask = 0x2000c00;
constexpr int kPetDataMask = 0x240;
constexpr int kInjuryShownBit = 1;

// A failed treatment makes the injury this much worse, to at most the top.
constexpr int kInjuryWorse = 25;
constexpr int kInjuryMax = 100;
constexpr int kTreatRoll = 10000;

// The doctor prices an injury one step above its shown grade: 2 up to 25, 3 up to 50, 4 up to 75, 5 above.
int gradeOf(int injury) {
    return CHAR_getInjuryGrade(injury) + 1;
}

// A negative rate counts as 0, so a price is never below zero; without a work block treatment is
// free.
int64_t rateOf(Chara* npc) {
    const int32_t* work = NPC_getWorkBlock(npc);
    return work ? std::max<int32_t>(work[kWorkRate], 0) : 0;
}

// Only a player with an injury has a price; pets are treated for nothing.
int64_t priceOf(Chara* npc, const Chara* c) {
    const int injury = c->data[CHAR_INJURY];
    if (injury <= 0 || c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return 0;
    const int64_t gl = int64_t{gradeOf(injury)} * c->data[CHAR_LV];
    // Grade times level is squared and quartered before the rate applies, and both divisions drop
    // the remainder. Injury 30 at level 20 gives 3 * 20 = 60, then 3600 / 4 = 900; a rate of 50
    // makes that 450 gold.
    return rateOf(npc) * (gl * gl / 4) / 100;
}

// Gives null for an empty slot and for a pet that fails the pointer check, so callers need only
// one test.
Chara* petAt(Chara* p, int slot) {
    Chara* pet = CHAR_getPet(p, slot);
    return pet && CHAR_CheckCharPointer(pet) ? pet : nullptr;
}

void sendResult(Chara* player, Chara* npc, int id) {
    NPC_ShopSendCentred(player, npc, NPC_WINDOW_MESSAGE, NPC_BUTTON_OK, kWindow, MSG_getMsgText(id),
                        NpcCenterStyle::DOCTOR);
}

// The name is escaped because the fields are joined with bars; it takes at most 255 bytes, which
// leaves room in the row for the three numbers.
std::string patientFields(int64_t level, int64_t injury, const char* name, int64_t price) {
    char escaped[256];
    UTIL_escapeField(name ? name : "", escaped, sizeof escaped);
    char row[320];
    std::snprintf(row, sizeof row, "%lld|%lld|%s|%lld", static_cast<long long>(level),
                  static_cast<long long>(injury), escaped, static_cast<long long>(price));
    return row;
}

void doctorTalked(Chara* npc, Chara* talker, const char*, int, int) {
    std::string list = patientFields(talker->data[CHAR_LV], talker->data[CHAR_INJURY],
                                     CHAR_getChar(talker, CHAR_NAME), priceOf(npc, talker));
    // Empty slots add nothing and no slot number is sent, so a reply can only name a pet by its
    // position in this list; choosePet has to walk the slots in the same order and with the same
    // test.
    for (int s = 0; s < CHAR_MAXPETHAVE; ++s)
        if (Chara* pet = petAt(talker, s))
            list += "|" + patientFields(pet->data[CHAR_LV], pet->data[CHAR_INJURY], CHAR_getUseName(pet), 0);
    NPC_ShopSendWindow(talker, npc, kListWindowType, NPC_BUTTON_NONE, kWindow, list.c_str());
}

void treatPlayer(Chara* p) {
    // The roll must exceed the level to heal, so failure grows likelier with level: at level 50, a
    // roll of 50 or less fails.
    if (p->data[CHAR_LV] < UTIL_random(1, kTreatRoll)) {
        p->data[CHAR_INJURY] = 0;
    } else {
        // The cap matters near the top: 90 becomes 100, not 115.
        p->data[CHAR_INJURY] = std::min(p->data[CHAR_INJURY] + kInjuryWorse, kInjuryMax);
        CHAR_sendSystemMessage(p, TRANSLATE_getText(kMsgTreatmentFailed));
    }
    p->data[CHAR_DISPLAYFLG] |= kInjuryShownBit;
    CHAR_updateParameters(p);
    CHAR_sendStatus(p, kStatusInjury);
    CHAR_sendStatus2(p, kStatus2Injury);
    CHAR_sendInjuryAction(p);
}

void treatPet(Chara* p, int slot, Chara* pet) {
    pet->data[CHAR_DISPLAYFLG] |= kInjuryShownBit;
    pet->data[CHAR_INJURY] = 0;
    CHAR_updateParameters(pet);
    CHAR_sendIsSy(p, slot, kPetIsSyMask);
    CHAR_sendPetDataMask(p, slot, kPetDataMask);
    // Slot is the carried slot, not the list position, since it is compared with the ridden and
    // the walking pet to decide which injury action to send.
    if (slot == p->data[CHAR_RIDEPET]) CHAR_sendInjuryAction(p);
    if (slot == p->data[CHAR_WALKINGPET]) CHAR_sendPetInjuryAction(p, slot);
}

void treated(Chara* npc, Chara* p) {
    CHAR_updateParameters(p);
    CHAR_sendStatus(p, CHAR_STATUS_GOLD);
    sendResult(p, npc, kTextTreated);
}

// The player alone: paid first, whether the treatment holds or not.
void choosePlayer(Chara* npc, Chara* p) {
    const int64_t price = priceOf(npc, p);
    const bool injured = p->data[CHAR_INJURY] > 0;
    // Gold is compared before paying so that an injured player who is short gets the no-gold text.
    // A healthy player has price 0 and is told nobody needs treatment.
    if (p->data[CHAR_GOLD] < price) return sendResult(p, npc, injured ? kTextNoGold : kTextNobody);
    if (!injured || !NPC_ShopPay(p, price)) return sendResult(p, npc, kTextNobody);
    treatPlayer(p);
    treated(npc, p);
}

void chooseAll(Chara* npc, Chara* p) {
    // Only the player's own injury is charged, so with a healthy player the price is 0 and the
    // pets are still treated.
    const int64_t price = priceOf(npc, p);
    bool petInjured = false;
    for (int s = 0; s < CHAR_MAXPETHAVE; ++s)
        if (Chara* pet = petAt(p, s)) petInjured = petInjured || pet->data[CHAR_INJURY] > 0;
    const bool injured = p->data[CHAR_INJURY] > 0;
    if (!petInjured && !injured) return sendResult(p, npc, kTextNobody);
    // Payment comes before any treatment; if it fails, neither player nor pets are changed.
    if (!NPC_ShopPay(p, price)) return sendResult(p, npc, kTextNoGold);
    if (injured) treatPlayer(p);
    for (int s = 0; s < CHAR_MAXPETHAVE; ++s)
        if (Chara* pet = petAt(p, s); pet && pet->data[CHAR_INJURY] > 0) treatPet(p, s, pet);
    treated(npc, p);
}

// Pet k (from 0) among the occupied carried slots in slot order.
void choosePet(Chara* npc, Chara* p, int64_t k) {
    for (int s = 0; s < CHAR_MAXPETHAVE; ++s) {
        Chara* pet = petAt(p, s);
        // An empty slot is skipped before k is lowered, so it does not count. With pets in slots
        // 0, 2 and 3, k = 1 passes slot 0 and picks slot 2.
        if (!pet || k-- > 0) continue;
        // A healthy choice ends the search and falls to the nobody text, as does a k beyond the
        // last pet.
        if (pet->data[CHAR_INJURY] <= 0) break;
        treatPet(p, s, pet);
        return treated(npc, p);
    }
    sendResult(p, npc, kTextNobody);
}

void doctorChosen(Chara* npc, Chara* p, int, int, const char* data) {
    int v = 0;
    if (!NPC_ShopReadInt(data, &v)) return;
    if (v == kChoosePlayer) return choosePlayer(npc, p);
    if (v == kChooseAll) return chooseAll(npc, p);
    // Reply 3 gives k = 1, the second pet listed. The subtraction is done in 64 bits, so a very
    // low reply cannot overflow, and anything below 2 that gets here becomes 0.
    choosePet(npc, p, std::max<int64_t>(v - kFirstPetChoice, 0));
}

int doctorInit(Chara* npc) {
    int32_t* work = NPC_getWorkBlock(npc);
    if (!work) return 0;
    // The rate is read once here; rateOf later takes it from the work block for both the list and
    // the charge.
    work[kWorkRate] = NPC_getBarInt(NPC_getArgument(npc), kRateField);
    return 1;
}

constexpr NpcShopReach kReplyReach = {2, 0, 0, 2};
// The list goes out without buttons, so its reply row names NPC_BUTTON_NONE; the result windows
// share the window number but carry OK.
constexpr NpcWindowHandlerEntry kWindows[] = {
    {kWindow, NPC_BUTTON_NONE, doctorChosen},
};

}  // namespace

// The values are positional and must keep the field order of NpcShopType: kind, init, talked, talk
// reach, reply reach, window rows, their count, keepsWindow.
const NpcShopType NpcInjurydoctorType = {37,
                                         doctorInit,
                                         doctorTalked,
                                         NPC_SHOP_TALK_REACH,
                                         kReplyReach,
                                         kWindows,
                                         static_cast<int>(std::size(kWindows)),
                                         false};
