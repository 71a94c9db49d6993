// The pet shop NPC type: buys the pets a player carries for gold; the player picks a pet, sees the
// offer and confirms, and the pet is released and ended.

#include "npc/npc_petshop.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "core/checked_format.h"
#include "core/log.h"
#include "core/msgtext.h"
#include "core/util.h"
#include "npc/npc_args.h"
#include "npc/npc_event.h"
#include "npc/npc_shop.h"

namespace {

// Talking to the NPC opens a menu of the player's pets, a reply picks one and brings an offer with
// its price, and Yes on the offer sells it. The picked slot passes from choose to sell in the
// player's CHAR_WINDOWBUFFER1; the price is not carried over, so sell works it out again from the
// pet then in that slot. The window table near the end ties windows and buttons to these handlers.
// Window texts and the price factor come from the NPC's argument.
constexpr int kMenuWindow = 360;
constexpr int kOfferWindow = 361;
constexpr int kResultWindow = 363;

// Argument fields (from 0); a missing message id counts as 10.
constexpr int kFieldHeading = 1;
constexpr int kFieldOffer = 2;
constexpr int kFieldCeiling = 3;
constexpr int kFieldSold = 4;
constexpr int kMissingText = 10;
constexpr int kEmptyArgFactor = 10;

constexpr int kPetSlots = 5;
constexpr char kLogSold[] = "npc_event.c:EventDel";
constexpr int kWindowTextSize = 1024;

// The grade multipliers of grades 0, 1 and 2; any other grade counts 1.
constexpr int kGradeMultiplier[] = {1, 2, 5};

const char* textOf(Chara* npc, int field) {
    const int id = NPC_getBarInt(NPC_getArgument(npc), field);
    return MSG_getMsgText(id < 0 ? kMissingText : id);
}

// The menu, choose and sell all look up pets through here and so skip the same slots; choose
// depends on that to count pets in the order the menu listed them.
Chara* petAt(Chara* player, int slot) {
    Chara* pet = CHAR_getPet(player, slot);
    return pet && CHAR_CheckCharPointer(pet) ? pet : nullptr;
}

// The pet's shown name as a window text carries it: a given name may hold the characters that would
// start another menu line or field.
std::string shownName(const Chara* pet) {
    char escaped[128];
    return UTIL_escapeField(CHAR_getUseName(pet), escaped, sizeof escaped);
}

int priceOf(Chara* npc, const Chara* pet) {
    const int price =
        NPC_PetshopPetPrice(npc, pet->data[CHAR_LV], pet->data[CHAR_PET_GETLV], pet->data[CHAR_PET_RARE]);
    // A level below the caught level can give a negative price: level 1, caught at 50, factor 10,
    // grade 0 comes to 10 x (1 - 2500) + 10 + 50 = -24930, which is offered and paid as 0.
    return std::max(price, 0);
}

bool send(Chara* player, Chara* npc, int windowType, int buttons, int seqNo, std::string text) {
    return NPC_ShopSendCentred(player, npc, windowType, buttons, seqNo, text, NpcCenterStyle::PETSHOP);
}

void sendResult(Chara* player, Chara* npc, int field) {
    send(player, npc, NPC_WINDOW_MESSAGE, NPC_BUTTON_OK, kResultWindow, textOf(npc, field));
}

void sendMenu(Chara* npc, Chara* player) {
    std::string text = textOf(npc, kFieldHeading);
    for (int s = 0; s < kPetSlots; ++s) {
        const Chara* pet = petAt(player, s);
        if (!pet) continue;
        char line[128];
        // The line ends in the two characters backslash and n, not in a line feed byte.
        std::snprintf(line, sizeof line, "%s LV%d\\n", shownName(pet).c_str(), pet->data[CHAR_LV]);
        text += line;
    }
    send(player, npc, NPC_WINDOW_SELECT, NPC_BUTTON_CLOSE, kMenuWindow, text);
}

void petshopTalked(Chara* npc, Chara* talker, const char*, int, int) {
    sendMenu(npc, talker);
}

void menuAgain(Chara* npc, Chara* player, int, int, const char*) {
    sendMenu(npc, player);
}

// The reply's first character '1' to '5' names the k-th pet the player carries, empty slots skipped.
void choose(Chara* npc, Chara* player, int, int, const char* data) {
    // '3' gives k = 2. An empty reply gives 0 - '1' = -49, which the range check drops.
    const int k = data[0] - '1';
    if (k < 0 || k >= kPetSlots) return;
    for (int s = 0, seen = 0; s < kPetSlots; ++s) {
        Chara* pet = petAt(player, s);
        // An empty slot does not raise seen. With pets in slots 0, 2 and 4, the reply '2' (k = 1)
        // passes slot 0 at seen 0 and stops at slot 2 at seen 1.
        if (!pet || seen++ < k) continue;
        // The slot itself is kept, not the menu position, so sell need not count again.
        player->data[CHAR_WINDOWBUFFER1] = s;
        char offer[kWindowTextSize];
        UTIL_formatChecked(offer, sizeof offer, textOf(npc, kFieldOffer),
                           {shownName(pet).c_str(), pet->data[CHAR_LV], priceOf(npc, pet)});
        send(player, npc, NPC_WINDOW_MESSAGE, NPC_BUTTON_YESNO, kOfferWindow, offer);
        return;
    }
}

void sell(Chara* npc, Chara* player, int, int, const char*) {
    const int slot = player->data[CHAR_WINDOWBUFFER1];
    // Other NPC windows use the same buffer, so its value is checked for range before it is used
    // as a slot.
    Chara* pet = slot >= 0 && slot < kPetSlots ? petAt(player, slot) : nullptr;
    if (!pet) return;
    const int price = priceOf(npc, pet);
    // This test comes before any change, so a refused sale leaves the pet with the player.
    if (!NPC_ShopCanCredit(player, price)) return sendResult(player, npc, kFieldCeiling);
    // The log reads the pet's name, title and level, so it has to come before CHAR_freeChara.
    LOG_pet(CHAR_getChar(player, CHAR_CDKEY), CHAR_getChar(player, CHAR_NAME), CHAR_getChar(pet, CHAR_NAME),
            CHAR_getChar(pet, CHAR_OWNTITLE), pet->data[CHAR_LV], kLogSold, player->data[CHAR_MAPID],
            player->data[CHAR_FLOOR], player->data[CHAR_X], player->data[CHAR_Y]);
    NPC_EventReleasePet(player, slot);
    CHAR_freeChara(pet);
    NPC_ShopCredit(player, price, NpcCredit::CAP);
    CHAR_updateParameters(player);
    CHAR_sendStatus(player, CHAR_STATUS_GOLD);
    sendResult(player, npc, kFieldSold);
}

constexpr NpcShopReach kReach = {2, 0, 0, 2};
constexpr NpcWindowHandlerEntry kWindows[] = {
    {kMenuWindow, NPC_BUTTON_NONE, choose},
    {kOfferWindow, NPC_BUTTON_NO, menuAgain},
    {kOfferWindow, NPC_BUTTON_YES, sell},
    {kResultWindow, NPC_BUTTON_OK, menuAgain},
};

}  // namespace

int NPC_PetshopPetPrice(Chara* npc, int level, int caughtLevel, int grade) {
    const char* arg = npc ? NPC_getArgument(npc) : "";
    // A null NPC is treated like an empty argument. With factor 10, a grade 1 pet of level 20
    // caught at 5 brings 10 x (400 - 25) + 20 x 10 x 2 + 50 = 4200.
    const int64_t factor = *arg == '\0' ? kEmptyArgFactor : NPC_getBarIntB(arg, 0);
    const int64_t multiplier =
        grade >= 0 && grade < static_cast<int>(std::size(kGradeMultiplier)) ? kGradeMultiplier[grade] : 1;
    const int64_t l = level, k = caughtLevel;
    const int64_t price = 10 * (l * l - k * k) + l * factor * multiplier + 50;
    return static_cast<int>(std::clamp<int64_t>(price, INT_MIN, INT_MAX));
}

const NpcShopType NpcPetshopType = {
    56, nullptr, petshopTalked, kReach, kReach, kWindows, static_cast<int>(std::size(kWindows)), false};
