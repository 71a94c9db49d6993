#pragma once
// The judge and repair NPC types (their rows are NpcJudgemanType and NpcRepairmanType of npc/npc_shop.h):
// the price of serving one item, the list windows and the reading of the bag slots a reply names.

#include <cstdint>

struct Chara;

constexpr int NPC_KIND_JUDGEMAN = 38;
constexpr int NPC_KIND_REPAIRMAN = 39;
constexpr int NPC_WINDOW_JUDGEMAN = 337;
constexpr int NPC_WINDOW_REPAIRMAN = 338;

// What serving the item costs at this NPC (its rate, in percent, is field 0 of its argument): level^3 x
// the type's factor x rate / 100 in 64 bits; never below 0 (a negative rate or level serves for nothing).
int64_t NPC_JudgemanPrice(Chara* npc, int itemIndex);
int64_t NPC_RepairmanPrice(Chara* npc, int itemIndex);
// True when the judge or the repairer serves the item: a used item not judged yet; a used weapon or
// armour (types 0-14) whose durability differs from its full durability.
bool NPC_JudgemanServes(int itemIndex);
bool NPC_RepairmanServes(int itemIndex);

// The lists, sent again after each reply; nothing when the player has no connection.
void NPC_JudgemanSendList(Chara* npc, Chara* player);
void NPC_RepairmanSendList(Chara* npc, Chara* player);

// The slot numbers of a reply ("|"-separated, read as NPC_ShopReadInt reads them), each kept once where
// it first stands, into out[0..max): how many were kept, or -1 when a number does not fit 32 bits (the
// reply is refused then). Numbers after the max-th different one are read (and checked) but not kept.
int NPC_ServiceReadSlots(const char* text, int* out, int max);
