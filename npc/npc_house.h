#pragma once
// The house NPC types: the HouseMaster that rents a house out (its windows, its contract, its two places
// and its house file), the HouseWarp2 entrance that takes a tenant and the party into the tenant's room,
// and the older key-operated HouseWarp.

#include <cstdint>

#include "npc/npc_shop.h"

struct Chara;
struct HouseMasterState;

extern const NpcShopType NpcHouseMasterType;  // 18
extern const NpcShopType NpcHouseWarpType;    // 19
extern const NpcShopType NpcHouseWarp2Type;   // 39

// The master's state, which is its work block; null for a character that is not a HouseMaster.
HouseMasterState* NPC_HouseMasterState(Chara* npc);

// What a talk shows: the status of a rented house (window 5 to its tenant, 9 to anybody else), or the
// offer of a free one (window 0), refused with window 1 without a deed or off the contract server.
void NPC_HouseMasterSendStatus(Chara* npc, Chara* player);
void NPC_HouseMasterSendOffer(Chara* npc, Chara* player);

// The time texts of the windows: the lease left (seconds, 0 or less: expired) and the contract length.
void NPC_HouseMasterLeftText(int64_t seconds, char* out, int size);
void NPC_HouseMasterLengthText(int64_t seconds, char* out, int size);

// The item ids of the house keys a HouseWarp looks for.
constexpr int NPC_HOUSE_KEY_ID1 = 19118;
constexpr int NPC_HOUSE_KEY_ID2 = 19119;
// Where a HouseWarp keeps its destination (map set, floor, x, y) and, from integer 4 on, its key text.
constexpr int NPC_HOUSEWARP_DEST = 0;
constexpr int NPC_HOUSEWARP_KEY = 4;
// Integer 1 of a HouseWarp2: the house whose tenants it admits.
constexpr int NPC_HOUSEWARP2_HOUSE = 1;

// The event routines (numbers 9 and 11), called as (player, NPC): 1 when the player was taken in.
int NPC_HouseWarpEvent(Chara* player, Chara* npc, int floor, int x, int y);
int NPC_HouseWarp2Event(Chara* player, Chara* npc, int floor, int x, int y);
