#pragma once
// The two NPC types that trade items for items: the simple trade (one required item for one reward, on
// talk) and the brush man (goods from its own item slots for stacks of a currency item).

#include "npc/npc_shop.h"

struct Chara;

constexpr int NPC_KIND_SIMPLETRADE = 43;
constexpr int NPC_KIND_BRUSHMAN = 52;
constexpr int NPC_WINDOW_BRUSHMAN_MENU = 344;
constexpr int NPC_WINDOW_BRUSHMAN_LIST = 345;

// The brush man's list of goods (window 345): its texts, the currency, then per good of its item slots
// from slot 0 up to the first empty one the name, image, price, stack size and description. Nothing is
// sent when the player has no connection.
void NPC_BrushmanSendList(Chara* npc, Chara* player);

// The rows of the two types (npc/npc_simpletrade.cpp, npc/npc_brushman.cpp).
extern const NpcShopType NpcSimpleTradeType;  // 12
extern const NpcShopType NpcBrushmanType;     // 29
