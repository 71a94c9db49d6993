#pragma once
// The save keys and database columns of the persistent character slots: one table for the common
// slots 3-50, one for the player slots 51-265 and one for the pet slots 51-75, in slot order. They
// are taken from the saved entries of the slot list (char/char_slots.h).

#include "char/char_slots.h"

constexpr int CHAR_COMMON_FIRST = CHAR_WHICHTYPE;
constexpr int CHAR_COMMON_NUM = CHAR_THANKFLOWER - CHAR_COMMON_FIRST + 1;  // slots 3-50
constexpr int CHAR_PLAYER_FIRST = CHAR_DATAPLACENUMBER;
constexpr int CHAR_PLAYER_NUM = CHAR_ORIGINALIMAGENUMBER - CHAR_PLAYER_FIRST + 1;  // slots 51-265
constexpr int CHAR_PET_FIRST = CHAR_PET_OWNERREGISTNUMBER;
constexpr int CHAR_PET_NUM = CHAR_PET_ROOMY - CHAR_PET_FIRST + 1;  // slots 51-75

struct CharSaveKey {
    const char* key;     // key of the save text
    const char* column;  // column of tbl_character (players) or tbl_pet (pets)
};

extern const CharSaveKey (&CHAR_commonSaveKeys)[CHAR_COMMON_NUM];
extern const CharSaveKey (&CHAR_playerSaveKeys)[CHAR_PLAYER_NUM];
extern const CharSaveKey (&CHAR_petSaveKeys)[CHAR_PET_NUM];

// String keys of players (strings 0-2) and pets (strings 0-4).
extern const char* const CHAR_playerStringKeys[3];
extern const char* const CHAR_petStringKeys[5];
