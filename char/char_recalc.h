#pragma once
// The recalculation of a character's derived parameters from its base values, its equipment and its
// ridden pet, with the small look and state routines that other parts read: the injury grade, the
// morph-image check and the head-image field of object descriptions.

#include "char/char_base.h"

// The lost-soul factors (tenths) by lost-soul count 0 to 5.
inline constexpr int CHAR_LOSTSOUL_FACTOR[6] = {10, 9, 8, 6, 4, 3};

// Runs the whole pipeline for a character of any kind; 1 when the head image or, for a player, the
// displayed image changed, so the caller resends the look. (Also declared in char/char_services.h.)
int CHAR_updateParameters(Chara* chara);
// The same pipeline for a character just built (login, script dummies): no head image remembered,
// the equipment sums resend with `notify`, the skill and item notices only when `notify` is set.
// 1 when a player's displayed image changed.
int CHAR_recalcStatus(Chara* chara, int notify);
// The base battle parameters from the level-scaled base values and the rate tables and, for a pet,
// its loyalty.
void CHAR_calcCharaBp(Chara* chara);
// Lowers avoid, attack, defence and critical by the injury (slot 41).
void CHAR_applyInjury(Chara* chara);
// 0 for 0, 1 for 1-25, 2 for 26-50, 3 for 51-75, 4 for 76 and more, -1 for a negative value.
int CHAR_getInjuryGrade(int injury);
// 1 for a morph image: 101000-101999, 107000-107999, or a number of the morph image table whose first
// row has a non-zero third column.
int CHAR_isTitleItem(int imageId);
// Sets bit 0 of *flags and appends the head-image field to an object description of `size` bytes:
// "|0|%d|EF" when `packet_ver` is 2, else "|%d".
void CHAR_appendHeadImage(char* text, int size, int* flags, int image);

// ---- steps of the pipeline that later parts fill in --------------------------------------------
// Sets the displayed image (slot 4) from the base image and the weapon in hand; 1 when it changed.
int CHAR_getWeaponClass(Chara* chara);
// Adds the parameter bonuses of the completed costume sets.
void CHAR_applySuitBonus(Chara* chara);
