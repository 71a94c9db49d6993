// The bank's side of a player's record: the item pool's places, the pet places and the open window.

#include "char/char_pool.h"

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "core/console.h"
#include "item/item.h"

namespace {

constexpr const char* kSrc = "char/char_base";
// The bank counter is the only caller the error lines name.
constexpr const char* kCaller = "npc/npc_bankman";

// Low four bits of a pet's state while it is the battle pet.
constexpr int kPetStateBattle = 2;
constexpr int kPetStateLowBits = 0xf;
// Bank pet places of one bank page.
constexpr int kPoolPetsPerPage = 5;

bool validItemIndex(int index) {
    return index > 0 && index < ITEM_itemNum;
}

// The item accessor's line for an index that names no item.
void badItemLine(int line, int index) {
    ITEM_CHECKINDEX(kSrc, line, index);
}

}  // namespace

int CHAR_setPoolItemIndex(int callerLine, Chara* chara, int place, int itemIndex) {
    if (!chara || !chara->data[CHAR_USE] || place < 0 || place >= CHAR_poolItemNum()) {
        CONSOLE_yellow("%s:%d err %s:%d \n", kSrc, __LINE__, kCaller, callerLine);
        return -1;
    }
    if (chara->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER || !CHAR_getPlayerExt(chara)) {
        CONSOLE_yellow("%s:%d err\n", kSrc, __LINE__);
        return -1;
    }
    // An index that names no live item would leave the place pointing at nothing (or at whatever is made
    // there next): it is refused before anything is written.
    const bool storesItem = validItemIndex(itemIndex) && ITEM_itemArray[itemIndex].used;
    if (itemIndex != -1 && !storesItem) {
        badItemLine(__LINE__, itemIndex);
        return -1;
    }
    int32_t& slot = CHAR_getPlayerExt(chara)->poolItems[place];
    const int old = slot;
    slot = itemIndex;
    if (storesItem) ITEM_itemArray[itemIndex].part.owner = chara;
    if (validItemIndex(old)) {
        if (ITEM_itemArray[old].used && old != itemIndex) ITEM_itemArray[old].part.owner = nullptr;
        return old;
    }
    if (old == -1) return -1;
    badItemLine(__LINE__, old);
    return old;
}

void CHAR_releaseCarriedPet(Chara* player, int slot, Chara* pet) {
    const int state = pet->data[CHAR_PET_DEPARTUREBATTLESTATUS];
    if ((state & kPetStateLowBits) == kPetStateBattle) player->data[CHAR_DEFAULTPET] = -1;
    if (state & CHAR_PETWALK_ASKS_TO_WALK) {
        player->data[CHAR_WALKINGPET] = -1;
        CHAR_sendObjectToAround(player->data[CHAR_OBJINDEX]);
    }
    if (state == CHAR_PETWALK_WALKING) CHAR_removePetObject(player, slot);
    if (slot == player->data[CHAR_RIDEPET]) PET_recallWalkingPet(player);
    pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 0;
}

Chara* CHAR_setPetOrPoolPet(Chara* player, int position, Chara* pet) {
    CharaPlayerExt* ext = player && player->data[CHAR_USE] && player->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER
                              ? CHAR_getPlayerExt(player)
                              : nullptr;
    if (!ext) {
        CONSOLE_printf("err %s:%d \n", kSrc, __LINE__);
        return nullptr;
    }
    if (position >= 0 && position < CHAR_MAXPETHAVE) {
        Chara* old = ext->pets[position];
        if (old && old != pet) CHAR_releaseCarriedPet(player, position, old);
        ext->pets[position] = pet;
        return old;
    }
    const int place = ext->bankPage * kPoolPetsPerPage + position - CHAR_POOLPET_POSITION;
    if (position < CHAR_POOLPET_POSITION || place < 0 || place >= CHAR_poolPetNum()) {
        CONSOLE_printf("err %s:%d \n", kSrc, __LINE__);
        return nullptr;
    }
    Chara* old = ext->poolPets[place];
    ext->poolPets[place] = pet;
    return old;
}

void CHAR_closeBankWindow(Chara* player) {
    CharaPlayerExt* ext = player ? CHAR_getPlayerExt(player) : nullptr;
    if (!ext || ext->shopWindowNo != CHAR_BANK_WINDOW) return;
    ext->shopWindowNo = 0;
    ext->shopWindowNpc = nullptr;
    ext->shopWindowObj = 0;
}
