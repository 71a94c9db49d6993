#pragma once
// The item slot senders: one slot, a list of slots or a bag page, as item slot entries to a
// player's connection ("rU"), or to a pet's owner ("iKe").

struct Chara;

// Bytes of one item slot entry and of a list message's text.
constexpr int CHAR_ITEMENTRY_SIZE = 512;
constexpr int CHAR_ITEMLIST_SIZE = 16383;

// Sends the entry of *slot; 1 when a message was handed on, else 0.
int CHAR_sendItemDataSlot(Chara* chara, const int* slot);
int CHAR_sendItemDataOne(Chara* chara, int slot);
// Sends the entries of n slots in one message (nothing when n exceeds the item array size or no
// entry was made).
void CHAR_sendItemDataList(Chara* chara, const int* slots, int n);
// A bag page: the entries of 20 slots in one message.
void CHAR_sendItemBox(Chara* chara, const int* slots);
// The item slot entry of a slot into out (size bytes); false when the slot adds nothing.
bool CHAR_makeItemSlotEntry(Chara* chara, int slot, char* out, int size);
// The countdown of a timed item (time limit 2) starts: time limit 1, end time now + its minutes.
void CHAR_startItemTimeLimit(int itemIndex);
