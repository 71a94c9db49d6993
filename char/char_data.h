#pragma once
// Checked accessors of the character record's arrays and blocks: item positions and item owners,
// bank and house items, skill slots and techniques, pets and bank pets, event bits and recipes.
// Each validates the record and the position first and answers a bad request with a neutral value
// and one console line naming the accessor's place and the caller's.

#include "char/char_base.h"

// ---- item positions --------------------------------------------------------------------------------
int CHAR_getItemIndex(const char* file, int line, Chara* chara, int position);
// The position's previous value, or -1; a negative index empties the position.
int CHAR_setItemIndex(const char* file, int line, Chara* chara, int position, int itemIndex);
// Empties the position; the item keeps its owner when the character still holds it elsewhere.
int CHAR_unsetItem(const char* file, int line, Chara* chara, int position);
void CHAR_unsetItemChecked(const char* file, int line, Chara* chara, int position);
int CHAR_getPoolItemIndex(const char* file, int line, Chara* chara, int place);
int CHAR_getHouseItemIndex(const char* file, int line, Chara* chara, int place);

// ---- skill slots (players) and technique places (pets and enemies) ------------------------------------
int CHAR_getSkillId(const char* file, int line, Chara* chara, int slot);
int CHAR_getSkillSeqNo(const char* file, int line, Chara* chara, int slot);
int CHAR_getSkillLevel(const char* file, int line, Chara* chara, int slot);
int CHAR_getSkillExp(const char* file, int line, Chara* chara, int slot);
int CHAR_getSkillWork1(const char* file, int line, Chara* chara, int slot);
int CHAR_getSkillWork2(const char* file, int line, Chara* chara, int slot);
int CHAR_setSkillLevel(const char* file, int line, Chara* chara, int slot, int level);
int CHAR_setSkillExp(const char* file, int line, Chara* chara, int slot, int exp);
void CHAR_setSkillId(const char* file, int line, Chara* chara, int slot, int id);
void CHAR_addSkill(const char* file, int line, Chara* chara, int slot);
int CHAR_getTechId(const char* file, int line, Chara* chara, int skillSlot, int techPlace);

// ---- pets ---------------------------------------------------------------------------------------------
Chara* CHAR_getPet(Chara* chara, int slot);
Chara* CHAR_setPet(Chara* chara, int slot, Chara* pet);
Chara* CHAR_getPoolPet(Chara* chara, int place);
int CHAR_addPet(Chara* player, Chara* pet);
Chara* CHAR_removePet(Chara* player, int slot);
int CHAR_getPetSlot(Chara* pet);
// Swaps pet slots a and b (b may be empty) of a player not in battle; the battle, walking and ride pet
// marks follow their pets and the client gets both slots. 1 swapped, 0 refused.
int CHAR_swapPetSlot(Chara* chara, int a, int b);

// ---- event bits and recipes ---------------------------------------------------------------------------
int NPC_getEndEvent(Chara* chara, int bit);
int NPC_getNowEvent(Chara* chara, int bit);
void NPC_setEndEvent(Chara* chara, int bit);
void NPC_clearEndEvent(Chara* chara, int bit);
void NPC_setNowEvent(Chara* chara, int bit);
void NPC_clearNowEvent(Chara* chara, int bit);
void NPC_setGlobalFlag(Chara* player, int bit);
int NPC_getGlobalFlag(Chara* player, int bit);
// Recipe n: bit n of the 64 recipe slots below 2048, from 2048 on bit n % 32 of the extension-data
// integer "recipe<n / 32>".
int CHAR_haveRecipe(Chara* chara, int bit);
void CHAR_setRecipe(Chara* chara, int bit);
void CHAR_clearRecipe(Chara* chara, int bit);
