#pragma once
// Pets: an enemy made into a pet of a player, its growth per level, its states beside its owner,
// putting it down and dropping it, dismounting, the pet points its owner spends, and the small
// queries other parts ask of a carried pet (walk and help techniques, the crystal a player wears).

struct Chara;

// Technique ids with a fixed role for pets.
constexpr int PET_TECH_WALK = 25600;        // lets a pet walk beside its owner
constexpr int PET_TECH_HELP_FIRST = 40330;  // the pet-help techniques 40330-40332
constexpr int PET_TECH_HELP_LAST = 40332;

// A new pet in the owner's first free pet slot, copied from the enemy (which is not changed; the
// caller frees it); null when the owner is no valid player, all five slots are taken or no pet
// entry could be made. The owner's client gets the slot.
Chara* PET_createPetFromEnemy(Chara* owner, Chara* enemy);
// The growth of one level gained: the five base values and the maximum weight rise by the pet's
// growth values with a random spread; the level-up points added (`petuppoint`), 0 for no pet.
int PET_randomizeGrowth(Chara* pet);

// Growth rank n (1-5: vital, strength, toughness, quickness, magic) of a pet or an enemy, from the copy
// the game rule `maxallocpoint` names authoritative: the own slots from 64 on, below that the packed slot.
int PET_getGrowthRank(const Chara* c, int n);
// Writes rank n into both copies. The packed slot keeps six bits a rank, so a value past them is cut
// there instead of spilling into the neighbouring ranks.
void PET_setGrowthRank(Chara* c, int n, int value);

// The five pet states the client or a script asks for: 1, 0 (refused) or -1 (a pet could not be
// placed on the ground).
int PET_setPetStates(Chara* owner, int s0, int s1, int s2, int s3, int s4);
// Drops the pet of a slot beside the owner (mapSet or floor -1) or on the given cell: 1 or 0.
int PET_dropPet(Chara* owner, int petSlot, int mapSet, int floor, int x, int y);
// 1 when a pet may be dropped on the cell.
int PET_checkDropPosition(int mapSet, int floor, int x, int y);
// The pets lying on a floor.
int PET_countLyingPets(int mapSet, int floor);
// The pet log line of `action` done to the owner's pet, at the owner's place.
void PET_logAction(Chara* owner, Chara* pet, const char* action);
// The pet now belongs to `receiver`: its values recomputed, out of battle duty, the `action` logged and the
// account it carries rewritten to the receiver's.
void PET_takeOver(Chara* receiver, Chara* pet, const char* action);
// Everything the owner's client shows of the pet slot again, the level-up points too.
void PET_sendSlot(Chara* owner, int slot);
// (PET_recallWalkingPet, the end of riding, is declared in char/char_services.h.)

// 1 when the pet in the player's slot knows the walking technique.
int PET_hasWalkTech(Chara* owner, int petSlot);
// The highest pet-help technique the pet in the player's slot knows, or -1.
int PET_getPetHelpTech(Chara* owner, int petSlot);
// The grade (1-20) of the crystal the player wears, -1 for none.
int CHAR_getCrystalGrade(Chara* chara);

// Spends one level-up point of the pet in the player's slot on one of its five base values
// (0 vitality, 1 strength, 2 toughness, 3 quickness, 4 magic).
void CHAR_allocPetPoint(Chara* player, int petSlot, int stat);
