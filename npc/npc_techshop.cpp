// The technique shop NPC types, Techshop and TechshopEX: the player picks a technique from the shop's
// list, then a carried pet, then the pet's technique slot that receives it, and pays gold.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "char/pet.h"
#include "core/msgtext.h"
#include "core/util.h"
#include "npc/npc_args.h"
#include "npc/npc_services.h"
#include "npc/npc_shop.h"
#include "skill/skill_services.h"

namespace {

// Where the two types keep their texts and techniques in the argument, and their windows.
struct TechshopLayout {
    int kind;
    int listType, petType, techsType;  // window types
    int listNo, petNo, techsNo;        // window numbers
    int listTexts[3];                  // argument fields of the list window's message ids
    int petTexts[3];                   // ... of the pet choice (-1: none)
    int techsText;                     // ... of the pet's technique window
    int tribeField;                    // the tribe a pet must have; -1: any tribe, no tribe columns
    int wrongTribeText;                // the message id told on a wrong tribe
    int firstTech;                     // the first technique id; one per list row
};

constexpr TechshopLayout kTechshop = {49, 24, 25, 26, 340, 341, 342, {1, 2, 3}, {4, -1, -1}, 5, -1, -1, 6};
constexpr TechshopLayout kTechshopEX = {79, 42, 43, 44, 420, 421, 422, {2, 3, 4}, {5, 7, 8}, 6, 1, 7, 9};

constexpr int kRateField = 0;
constexpr int kPetSlots = CHAR_MAXPETHAVE;
// A pet keeps at most this many techniques, whatever its slot count says: a slot past them would take
// the price and teach nothing.
constexpr int kPetTechMax =
    static_cast<int>(sizeof(CharaPetSkills::techId) / sizeof(CharaPetSkills::techId[0]));
constexpr int kAnyLevelTech = 15002;
constexpr int kPetStateMask = 0x1000000;
constexpr int kWalkingState = 0x10;
constexpr int kRideLowColumn = 1;

int field(Chara* npc, int n) {
    return GUILD_getBarInt(NPC_getArgument(npc), n);
}

const char* textOf(Chara* npc, int n) {
    return n < 0 ? "" : MSG_getMsgText(field(npc, n));
}

// 0 for the technique every pet may learn, else ten levels per last digit of the id.
int requiredLevel(int techId) {
    return techId == kAnyLevelTech ? 0 : techId % 10 * 10;
}

int64_t priceOf(Chara* npc, int techIndex) {
    return int64_t{field(npc, kRateField)} * TECH_getCost(techIndex) / 100;
}

// Every window text opens with the NPC's image and name.
void openText(NpcShopList& list, Chara* npc) {
    list.addf("%d|%s|", npc->data[CHAR_BASEIMAGENUMBER],
              NPC_ShopEscaped(CHAR_getChar(npc, CHAR_NAME)).c_str());
}

// The technique list; the rows that went into it, counted from 0, are the only ones a player may choose.
int buildList(const TechshopLayout& L, Chara* npc, NpcShopList& list) {
    openText(list, npc);
    for (int t : L.listTexts) list.addf("%s|", textOf(npc, t));
    int rows = 0;
    for (;; ++rows) {
        const int index = TECH_getTechIndex(field(npc, L.firstTech + rows));
        if (index < 0) break;
        const char* name = CHAR_getTechName(index);
        const std::string shown = name[0] ? NPC_ShopEscaped(name) + "|" : "";
        if (!list.addf("%s%d|%lld|%s|", shown.c_str(), TECH_getForcePoint(index),
                       static_cast<long long>(priceOf(npc, index)), TECH_getCommentText(index)))
            break;
    }
    return rows;
}

int listedRows(const TechshopLayout& L, Chara* npc) {
    NpcShopList list;
    return buildList(L, npc, list);
}

// The technique id of the row the player chose, or -1 when that row is not in the list.
int chosenTech(const TechshopLayout& L, Chara* npc, Chara* player) {
    const int row = player->data[CHAR_WINDOWBUFFER1];
    if (row < 0 || row >= listedRows(L, npc)) return -1;
    return field(npc, L.firstTech + row);
}

// The slot of the player's n-th carried pet (from 0, counting occupied slots only), or -1.
int chosenPetSlot(Chara* player) {
    int n = player->data[CHAR_WINDOWBUFFER2];
    if (n < 0) return -1;  // a negative choice (from a forged reply) names no pet
    for (int s = 0; s < kPetSlots; ++s) {
        Chara* pet = CHAR_getPet(player, s);
        if (!pet || !CHAR_CheckCharPointer(pet)) continue;
        if (n-- == 0) return s;
    }
    return -1;
}

void sendList(const TechshopLayout& L, Chara* npc, Chara* player) {
    NpcShopList list;
    buildList(L, npc, list);
    NPC_ShopSendWindow(player, npc, L.listType, NPC_BUTTON_NONE, L.listNo, list.text().c_str());
}

bool rideable(const Chara* pet) {
    const int row = TECH_getRidePetRow(pet->data[CHAR_BASEBASEIMAGENUMBER]);
    return row >= 0 && TECH_getRidePetInt(row, kRideLowColumn) != -1;
}

void sendPetSelect(const TechshopLayout& L, Chara* npc, Chara* player) {
    const int techId = chosenTech(L, npc, player);
    if (techId < 0) return sendList(L, npc, player);
    NpcShopList list;
    openText(list, npc);
    for (int t : L.petTexts)
        if (t >= 0) list.addf("%s|", textOf(npc, t));
    list.addf("%d|", requiredLevel(techId));
    if (L.tribeField >= 0) list.addf("%d|", field(npc, L.tribeField));
    for (int s = 0; s < kPetSlots; ++s) {
        Chara* pet = CHAR_getPet(player, s);
        if (!pet || !CHAR_CheckCharPointer(pet)) continue;
        list.addf("%s|%d|%d|", NPC_ShopEscaped(CHAR_getUseName(pet)).c_str(), pet->data[CHAR_LV],
                  pet->data[CHAR_PET_SLOT]);
        if (L.tribeField >= 0) list.addf("%d|%d|", pet->data[CHAR_TRIBE], rideable(pet) ? 1 : 0);
    }
    NPC_ShopSendWindow(player, npc, L.petType, NPC_BUTTON_NONE, L.petNo, list.text().c_str());
}

int techSlotsOf(const Chara* pet) {
    return std::min(pet->data[CHAR_PET_SLOT], kPetTechMax);
}

void sendPetTechs(const TechshopLayout& L, Chara* npc, Chara* player) {
    const int slot = chosenPetSlot(player);
    if (slot < 0) return;
    Chara* pet = CHAR_getPet(player, slot);
    NpcShopList list;
    openText(list, npc);
    list.addf("%s|", textOf(npc, L.techsText));
    for (int s = 0; s < techSlotsOf(pet); ++s) {
        const int id = CHAR_getSkillId(__FILE__, __LINE__, pet, s);
        const int index = id == -1 ? -1 : TECH_getTechIndex(id);
        if (id == -1) {
            list.add("|||");
        } else if (index < 0) {
            list.add("|-1||");
        } else {
            list.addf("%s|%d|%s|", NPC_ShopEscaped(CHAR_getTechName(index)).c_str(),
                      TECH_getForcePoint(index), TECH_getCommentText(index));
        }
    }
    NPC_ShopSendWindow(player, npc, L.techsType, NPC_BUTTON_NONE, L.techsNo, list.text().c_str());
}

// After the technique went in: a walking pet that lost its walking technique stops walking, a ride pet
// that knows no pet-help technique any more is dismounted.
void afterTeaching(Chara* player, int slot, Chara* pet) {
    if (player->data[CHAR_WALKINGPET] == slot && !PET_hasWalkTech(player, slot)) {
        player->data[CHAR_WALKINGPET] = -1;
        pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] &= ~kWalkingState;
        CHAR_sendIsSy(player, slot, kPetStateMask);
        CHAR_sendObjectToAround(player->data[CHAR_OBJINDEX]);
    }
    if (player->data[CHAR_RIDEPET] == slot && PET_getPetHelpTech(player, slot) < 0)
        PET_recallWalkingPet(player);
}

// Each refusal is silent but the wrong tribe; the list comes back in every case.
void learn(const TechshopLayout& L, Chara* npc, Chara* player, int techSlot) {
    const int techId = chosenTech(L, npc, player);
    const int index = techId < 0 ? -1 : TECH_getTechIndex(techId);
    if (index < 0) return;
    // A price below 0 (a negative rate) would pay the player: no sale.
    const int64_t price = priceOf(npc, index);
    if (price < 0 || player->data[CHAR_GOLD] < price) return;
    const int slot = chosenPetSlot(player);
    if (slot < 0) return;
    Chara* pet = CHAR_getPet(player, slot);
    if (techSlot < 0 || techSlot >= techSlotsOf(pet)) return;
    if (pet->data[CHAR_LV] < requiredLevel(techId)) return;
    if (L.tribeField >= 0 && field(npc, L.tribeField) != pet->data[CHAR_TRIBE]) {
        CHAR_sendSystemMessage(player, textOf(npc, L.wrongTribeText));
        return;
    }
    if (!NPC_ShopPay(player, price)) return;
    CHAR_setSkillId(__FILE__, __LINE__, pet, techSlot, techId);
    CHAR_addSkill(__FILE__, __LINE__, pet, techSlot);  // the newest slot
    CHAR_sendPetSkills(player, slot);
    CHAR_updateParameters(player);
    CHAR_sendStatus(player, CHAR_STATUS_GOLD);
    afterTeaching(player, slot, pet);
}

// ---- the window rows, one set per layout ------------------------------------------------------------------

template <const TechshopLayout& L>
void chooseTech(Chara* npc, Chara* player, int, int, const char* data) {
    int row = 0;
    if (!NPC_ShopReadInt(data, &row)) return;
    player->data[CHAR_WINDOWBUFFER1] = row;
    sendPetSelect(L, npc, player);
}

template <const TechshopLayout& L>
void choosePet(Chara* npc, Chara* player, int, int, const char* data) {
    int n = 0;
    if (!NPC_ShopReadInt(data, &n)) return;
    player->data[CHAR_WINDOWBUFFER2] = n;
    sendPetTechs(L, npc, player);
}

template <const TechshopLayout& L>
void backToList(Chara* npc, Chara* player, int, int, const char*) {
    sendList(L, npc, player);
}

template <const TechshopLayout& L>
void backToPets(Chara* npc, Chara* player, int, int, const char*) {
    sendPetSelect(L, npc, player);
}

template <const TechshopLayout& L>
void learnChosen(Chara* npc, Chara* player, int, int, const char* data) {
    int techSlot = 0;
    if (!NPC_ShopReadInt(data, &techSlot)) return;
    learn(L, npc, player, techSlot);
    sendList(L, npc, player);
}

template <const TechshopLayout& L>
void talked(Chara* npc, Chara* talker, const char*, int, int) {
    sendList(L, npc, talker);
}

template <const TechshopLayout& L>
struct Windows {
    static constexpr NpcWindowHandlerEntry rows[] = {
        {L.listNo, NPC_BUTTON_NONE, chooseTech<L>},   {L.petNo, NPC_BUTTON_NONE, choosePet<L>},
        {L.petNo, NPC_BUTTON_CLOSE, backToList<L>},   {L.techsNo, NPC_BUTTON_NONE, learnChosen<L>},
        {L.techsNo, NPC_BUTTON_CLOSE, backToPets<L>},
    };
};

// A reply comes face to face within 2 cells or from at most 2 cells away.
constexpr NpcShopReach kReplyReach = {2, 0, 0, 2};

template <const TechshopLayout& L>
constexpr NpcShopType shopType() {
    return {L.kind,
            nullptr,
            talked<L>,
            NPC_SHOP_TALK_REACH,
            kReplyReach,
            Windows<L>::rows,
            static_cast<int>(std::size(Windows<L>::rows)),
            false};
}

}  // namespace

const NpcShopType NpcTechshopType = shopType<kTechshop>();
const NpcShopType NpcTechshopEXType = shopType<kTechshopEX>();
