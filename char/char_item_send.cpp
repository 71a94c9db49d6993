// The item slot senders: item slot entries of one slot, a list or a bag page to the player's client,
// or for a pet to its owner's client.

#include "char/char_item_send.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_services.h"
#include "core/console.h"
#include "core/server.h"
#include "core/start_lists.h"
#include "item/item.h"
#include "item/item_services.h"
#include "item/item_status.h"
#include "net/connect.h"
#include "net/kwel_codec.h"
#include "net/kwel_send.h"

namespace {

constexpr const char* kSrc = "char/char_send";
constexpr const char* kBaseSrc = "char/char_base";
// An empty slot: the slot number and 13 empty fields.
constexpr const char* kEmptyFields = "|||||||||||||";

// Slots a client may be sent: below both the character's item slot limit and the item array.
bool inRange(const Chara* chara, int slot) {
    return slot >= 0 && slot < CHAR_usableItemSlots(chara);
}

// The message of a character's item slots and the connection it goes to: "rU" for a player; for a
// pet in one of its owner's pet slots, "iKe" with that slot to the owner. -1 without a connection.
struct ItemMessageTarget {
    int fd = -1;
    int petSlot = -1;  // -1: "rU"
};

ItemMessageTarget messageTarget(Chara* chara) {
    ItemMessageTarget t;
    const int kind = chara->data[CHAR_WHICHTYPE];
    if (kind == CHAR_TYPEPLAYER) {
        t.fd = CONNECT_getFdFromChar(chara);
        return t;
    }
    if (kind != CHAR_TYPEPET) return t;
    Chara* owner = CHAR_getPetOwner(chara);
    if (!CHAR_CheckCharPointer(owner)) return t;
    t.fd = CONNECT_getFdFromChar(owner);
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i) {
        if (CHAR_getPet(owner, i) == chara) {
            t.petSlot = i;
            break;
        }
    }
    return t;
}

// rU <entries:s> or iKe <petSlot:i> <entries:s>; 1 when the line was handed on.
int sendEntries(const ItemMessageTarget& t, const char* text) {
    if (t.petSlot >= 0) {
        kwelproto_beginMessage("iKe");
        kwelproto_addInt(t.petSlot);
    } else {
        kwelproto_beginMessage("rU");
    }
    kwelproto_addString(text);
    return kwelproto_Send(t.fd, KwelProto.message) > 0 ? 1 : 0;
}

void bufferOver(int line) {
    UTIL_setConsoleYellow();
    CONSOLE_printf("%s:%d err : buffer over\n", kSrc, line);
    UTIL_resetConsoleColor();
}

// Appends an entry to a list text of `size` bytes, with "|" between entries; false when it does not fit.
bool appendEntry(char* text, size_t size, size_t* length, const char* entry) {
    const size_t n = std::strlen(entry);
    const size_t sep = *length > 0 ? 1 : 0;
    if (*length + sep + n + 1 > size) return false;
    if (sep) text[(*length)++] = '|';
    std::memcpy(text + *length, entry, n + 1);
    *length += n;
    return true;
}

}  // namespace

void CHAR_startItemTimeLimit(int itemIndex) {
    if (itemIndex <= 0 || itemIndex >= ITEM_itemNum || !ITEM_itemArray) return;
    int32_t* d = ITEM_itemArray[itemIndex].part.data;
    if (d[ITEMSET_TIMELIMIT] != 2) return;
    const int minutes = ITEM_getTimeLimit(d[ITEMSET_ID]);
    d[ITEMSET_TIMELIMIT] = 1;
    // An id missing from the limit list has nothing to count down: it is already over.
    // In 64 bits: a huge limit in the list ends at the last second the field can hold.
    const int64_t end =
        minutes == -1 ? int64_t{NowTime.sec} - 60 : int64_t{NowTime.sec} + int64_t{minutes} * 60;
    d[ITEMSET_ENDTIME] = static_cast<int32_t>(std::clamp<int64_t>(end, INT32_MIN, INT32_MAX));
}

bool CHAR_makeItemSlotEntry(Chara* chara, int slot, char* out, int size) {
    if (!out || size <= 0) return false;
    out[0] = 0;
    if (!CHAR_CheckCharPointer(chara)) return false;
    if (!inRange(chara, slot)) {
        if (slot != -1) CONSOLE_printf("%s:%d err %s:%d \n", kBaseSrc, __LINE__, kSrc, __LINE__);
        return false;
    }
    const int page = CHAR_openBagPage(chara);
    if (slot >= CHAR_EQUIPPLACENUM) {
        slot =
            CHAR_EQUIPPLACENUM + CHAR_BAGPAGE_SLOTS * page + (slot - CHAR_EQUIPPLACENUM) % CHAR_BAGPAGE_SLOTS;
        // The open page may lie beyond the slots left after the bag pages were reduced.
        if (!inRange(chara, slot)) {
            CONSOLE_printf("%s:%d err %s:%d \n", kBaseSrc, __LINE__, kSrc, __LINE__);
            return false;
        }
    }
    const int clientSlot = slot >= CHAR_EQUIPPLACENUM ? slot - CHAR_BAGPAGE_SLOTS * page : slot;
    const int index = CHAR_getItemIndex(kSrc, __LINE__, chara, slot);
    if (index > 0 && index < ITEM_itemNum) {
        CHAR_startItemTimeLimit(index);
        if (const char* status = ITEM_makeItemStatusString(chara, slot, index)) {
            std::snprintf(out, static_cast<size_t>(size), "%s", status);
            return true;
        }
    } else if (index != -1) {
        ITEM_CHECKINDEX(kSrc, __LINE__, index);
        if (index >= 0) return false;
    }
    std::snprintf(out, static_cast<size_t>(size), "%d%s", clientSlot, kEmptyFields);
    return true;
}

int CHAR_sendItemDataSlot(Chara* chara, const int* slot) {
    if (!slot || !CHAR_CheckCharPointer(chara)) return 0;
    const ItemMessageTarget t = messageTarget(chara);
    if (t.fd < 0) return 0;
    char entry[CHAR_ITEMENTRY_SIZE];
    if (!CHAR_makeItemSlotEntry(chara, *slot, entry, sizeof entry)) return 0;
    return sendEntries(t, entry);
}

int CHAR_sendItemDataOne(Chara* chara, int slot) {
    return CHAR_sendItemDataSlot(chara, &slot);
}

void CHAR_sendItemDataList(Chara* chara, const int* slots, int n) {
    if (!slots || n <= 0 || n > CHAR_itemSlotNum() || !CHAR_CheckCharPointer(chara)) return;
    const ItemMessageTarget t = messageTarget(chara);
    if (t.fd < 0) return;
    static char text[CHAR_ITEMLIST_SIZE];
    size_t length = 0;
    text[0] = 0;
    int made = 0;
    for (int i = 0; i < n; ++i) {
        char entry[CHAR_ITEMENTRY_SIZE];
        if (!CHAR_makeItemSlotEntry(chara, slots[i], entry, sizeof entry)) continue;
        if (!appendEntry(text, sizeof text, &length, entry)) {
            bufferOver(__LINE__);
            break;
        }
        ++made;
    }
    if (made > 0) sendEntries(t, text);
}

void CHAR_sendItemBox(Chara* chara, const int* slots) {
    CHAR_sendItemDataList(chara, slots, CHAR_BAGPAGE_SLOTS);
}

void CHAR_sendPetItemSlots(Chara* chara, int petSlot) {
    Chara* pet = CHAR_getPet(chara, petSlot);
    if (!pet) return;
    constexpr int kPetItemSlots = 5;  // a pet wears its items in its first five slots
    for (int slot = 0; slot < kPetItemSlots; ++slot) CHAR_sendItemDataSlot(pet, &slot);
}
