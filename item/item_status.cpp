// The item status line for clients: fields, tooltip with its colour codes and layout, viewer flags;
// the explanation hook of scripts and the slot-exchange notice.

#include "item/item_status.h"

const char* ITEM_makeItemStatusString(Chara*, int, int) {
    return nullptr;
}

const char* ITEM_callExpansionEvent(Chara*, int, int, const char* text) {
    return text;
}

void ITEM_sendSlotSwap(Chara*, int, int) {}
