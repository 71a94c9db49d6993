// The item slot senders: item slot entries of one slot, a list or a bag page to the player's client.

#include "char/char_item_send.h"

#include "item/item_services.h"

int CHAR_sendItemDataSlot(Chara*, const int*) {
    return 0;
}
int CHAR_sendItemDataOne(Chara* chara, int slot) {
    return CHAR_sendItemDataSlot(chara, &slot);
}
void CHAR_sendItemDataList(Chara*, const int*, int) {}
void CHAR_sendItemBox(Chara*, const int*) {}
bool CHAR_makeItemSlotEntry(Chara*, int, char* out, int size) {
    if (out && size > 0) out[0] = 0;
    return false;
}
void CHAR_startItemTimeLimit(int) {}
