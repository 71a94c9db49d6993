#pragma once
// A character's item slots: the free-slot search, giving an item, the equip test and the equip
// from the bag, the general slot-to-slot move (swap, equip, unequip, merge, split), expiry of
// time-limited items, carried-item effects, bag tidying and the bag pages.

struct Chara;

// Item slots 0-7 are equipment, 8 and up the bag; each bag page is 20 slots.
constexpr int CHAR_ITEMSLOT_HEAD = 0;
constexpr int CHAR_ITEMSLOT_BODY = 1;
constexpr int CHAR_ITEMSLOT_LEFTHAND = 2;
constexpr int CHAR_ITEMSLOT_RIGHTHAND = 3;
constexpr int CHAR_ITEMSLOT_FOOT = 4;
constexpr int CHAR_ITEMSLOT_ACCESSORY1 = 5;
constexpr int CHAR_ITEMSLOT_ACCESSORY2 = 6;
constexpr int CHAR_ITEMSLOT_CRYSTAL = 7;
constexpr int CHAR_ITEMSLOT_BAG = 8;  // first bag slot (CHAR_EQUIPPLACENUM)
constexpr int CHAR_BAGPAGE_SLOTS = 20;

// The slots a character uses: the lower of the item slot limit and its own count (slot 35).
int CHAR_usableItemSlots(const Chara* chara);
// The bag page the character has open, 0-based; a page below 0 is the first one, never the equipment
// slots before it.
int CHAR_openBagPage(const Chara* chara);

// ---- giving and searching --------------------------------------------------------------------------
// The first empty bag slot (shown page first, then later pages, then from slot 8), -1 when full.
int CHAR_findEmptyItemBox(Chara* chara);
// Puts a live item into the first empty bag slot and returns the slot; the item slot limit when the
// bag is full, -1 for a bad character or an item index that is not a live item.
int CHAR_addItemToItemBox(const char* file, int line, Chara* chara, int itemIndex);

// ---- equipping and moving --------------------------------------------------------------------------
// 1 when the character may wear the item; with loud non-zero the refusal reaches the player.
int CHAR_canEquipItem(Chara* chara, int itemIndex, int loud);
// 1 when one of the eight equipment slots holds a live item of that item id, else 0 (also for an
// invalid character).
int CHAR_isEquippingItemId(Chara* chara, int itemId);
// Wears the item of a bag slot in an equipment slot; 1 on success, 0 when refused.
int CHAR_equipFromBag(Chara* chara, int bagSlot, int equipSlot);
// The general move between two absolute slots; amount 0 < amount < units moves part of a stack,
// anything else the whole item. 1 when something changed.
int CHAR_moveItem(Chara* chara, int fromSlot, int toSlot, int amount);

// ---- carried items -----------------------------------------------------------------------------------
// Recomputes and sends the parameters when the item works while merely carried; 1 for a player.
int CHAR_checkHaveItemEffect(Chara* chara, int itemIndex);
// Deletes every carried item whose time limit has passed (declared also in char/char_services.h).
void CHAR_checkItemTimeLimit(Chara* chara);
// Empties a slot, deletes its item, sends text as a system message and the emptied slot.
void CHAR_delItemWithMessage(Chara* chara, int slot, const char* text);

// ---- items on the map ------------------------------------------------------------------------------
// Makes a world object (type item) for a live item at the point; with show non-zero the players
// around see it. The object index, -1 when the object table is full, 0 for a bad item index.
int ITEM_putItemOnMap(int itemIndex, int mapSet, int floor, int x, int y, int show);

// ---- tidying the bag -----------------------------------------------------------------------------
// Sort category 0-13 of a live item, -1 for an index that is not a live item.
int ITEM_getSortCategory(int itemIndex);
// Stacks, compacts and sorts every bag page of the character, then sends the shown page.
void ITEM_arrangeCharaItems(Chara* chara);

// ---- bag pages ---------------------------------------------------------------------------------------
// The absolute slot of a client slot number: a slot above 7 is a bag slot of the shown page.
int CHAR_clientSlotToAbsolute(const Chara* chara, int slot);
// Shows page (clamped to 0..extbagpage); when it changed, the page's 20 slots are sent. 1 when it
// changed, 0 otherwise.
int CHAR_switchBagPage(Chara* chara, int page);
// Moves the item of slot (a bag slot of sourcePage when above 7) to toSlot of page (clamped), or to
// the first empty slot of that page for a negative toSlot; sends both slots on success. 1 when moved.
int CHAR_moveItemToBagPage(Chara* chara, int sourcePage, int slot, int page, int toSlot);
