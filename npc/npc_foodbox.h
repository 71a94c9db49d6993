#pragma once
// The "FoodBox" NPC type: the food box of a guild monster's room, whose 20 places are the room
// monster's food entries; one member with the food-box right at a time moves bag items into it.

struct Chara;
struct GuildMonsterRecord;
struct GuildRecord;

constexpr int NPC_KIND_FOODBOX = 71;
constexpr int NPC_FOODBOX_WINDOW = 339;
// Positions of the item moves: below this number the player's item slots, from it the 20 box places.
constexpr int NPC_FOODBOX_POSITION = 100;

int NPC_FoodBoxInit(Chara* npc);
void NPC_FoodBoxLoop(Chara* npc);
void NPC_FoodBoxTalked(Chara* npc, Chara* talker, const char* text, int color, int mode);
void NPC_FoodBoxWindowTalked(Chara* npc, Chara* talker, int seqNo, int button, const char* data);

// The player using the box, or null (also for an NPC that serves no room).
Chara* NPC_FoodBoxUser(Chara* npc);

// The window: all 20 places, or the places of a list ended by -1.
void NPC_FoodBoxSendBox(GuildMonsterRecord* record, int fd, int objectIndex);
void NPC_FoodBoxSendPlaces(GuildMonsterRecord* record, int fd, int objectIndex, const int* places);

// 1 when an item of this type may go into a food box (a row of the guild monster item file whose
// edibility value is 0 or 2).
int NPC_FoodBoxAccepts(int itemType);
