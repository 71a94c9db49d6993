#pragma once
// The item shop NPC types (Itemshop, Boltac, Itemshop2, Itemshop3): their handlers for the type table
// and the goods windows they open.

#include <vector>

struct Chara;

constexpr int NPC_KIND_ITEMSHOP = 25;   // Itemshop and Itemshop2
constexpr int NPC_KIND_ITEMSHOP3 = 81;  // Itemshop3

// Window numbers of the shops.
constexpr int NPC_WINDOW_ITEMSHOP_MENU = 240;
constexpr int NPC_WINDOW_ITEMSHOP_GOODS = 241;
constexpr int NPC_WINDOW_EXCHANGE_MENU = 333;
constexpr int NPC_WINDOW_EXCHANGE_SELL = 334;
constexpr int NPC_WINDOW_EXCHANGE_BUY = 335;
// The window type of the crystal shop's buy list.
constexpr int NPC_WINDOW_CRYSTALBUY = 46;

// ---- Itemshop (its row is NpcItemshopType of npc/npc_shop.h, Boltac's NpcBoltacType) -------------------
// Reads the texts, the two values and the item ids of the argument; 0 refuses the NPC.
int NPC_ItemshopInit(Chara* npc);

// ---- Itemshop2 and Itemshop3 (their rows are NpcItemshop2Type and NpcItemshop3Type of npc/npc_shop.h) ----
// The loop of both: hides the NPC outside its game-day phases and shows it again inside them.
void NPC_ExchangeShopLoop(Chara* npc);
// One pair of a buy or sell reply: a display or bag slot and a unit count.
struct NpcExchangePair {
    int slot, count;
    bool barAfterSlot;  // a "|" followed the slot
};
// The pairs of a reply up to its first element that is not a number (after an optional sign); false,
// the whole reply refused, when a number passes 32 bits.
bool NPC_ExchangeReadPairs(const char* data, std::vector<NpcExchangePair>* out);

// ---- goods windows -------------------------------------------------------------------------------------
// Each sends one window to the player's client and nothing when the player has no connection; the
// caller has checked distance, kind and the answer that led here.
void NPC_ItemshopSendBuyWindow(Chara* npc, Chara* player);
void NPC_Itemshop2SendBuyWindow(Chara* npc, Chara* player);
void NPC_Itemshop2SendSellWindow(Chara* npc, Chara* player);
void NPC_Itemshop3SendBuyWindow(Chara* npc, Chara* player);
// How many units of the item the Itemshop2 NPC takes in one sale (0: it does not buy it).
int NPC_Itemshop2SellableCount(Chara* npc, int itemIndex);
