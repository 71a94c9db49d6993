#pragma once
// The line of "|"-separated fields a client turns into an item's icon, name and tooltip, the
// script hook that rewrites explanation texts, and the notice that two item slots exchanged.

struct Chara;

// The status line's buffer (at most 511 bytes of text).
constexpr int ITEM_STATUSSTRING_SIZE = 512;
// The longest explanation a script's "ItemExpansionEvent" answer may give.
constexpr int ITEM_EXPANSIONTEXT_SIZE = 200;

// The status line of a used item as seen by viewer (may be null); slot -1 leaves out the slot
// field. The text lives in a buffer of the function until the next call; null for an item index
// that is not a used item.
const char* ITEM_makeItemStatusString(Chara* viewer, int slot, int itemIndex);
// An explanation text (mode 1 first, 2 second) passed through "ItemExpansionEvent": a string answer
// replaces it (cut to 199 bytes, never inside a double-byte character, in a buffer of the function).
const char* ITEM_callExpansionEvent(Chara* viewer, int itemIndex, int mode, const char* text);
// Tells a player's client that item slots slotA and slotB exchanged their contents.
void ITEM_sendSlotSwap(Chara* chara, int slotA, int slotB);
