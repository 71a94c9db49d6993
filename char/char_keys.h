#pragma once
// The save keys and database columns of the persistent character slots: one table for the common
// slots 3-50, one for the player slots 51-265 and one for the pet slots 51-75, in slot order.

constexpr int CHAR_COMMON_FIRST = 3;
constexpr int CHAR_COMMON_NUM = 48;  // slots 3-50
constexpr int CHAR_PLAYER_FIRST = 51;
constexpr int CHAR_PLAYER_NUM = 215;  // slots 51-265
constexpr int CHAR_PET_FIRST = 51;
constexpr int CHAR_PET_NUM = 25;  // slots 51-75

struct CharSaveKey {
    const char* key;     // key of the save text
    const char* column;  // column of tbl_character (players) or tbl_pet (pets)
};

extern const CharSaveKey CHAR_commonSaveKeys[CHAR_COMMON_NUM];
extern const CharSaveKey CHAR_playerSaveKeys[CHAR_PLAYER_NUM];
extern const CharSaveKey CHAR_petSaveKeys[CHAR_PET_NUM];

// String keys of players (strings 0-2) and pets (strings 0-4).
extern const char* const CHAR_playerStringKeys[3];
extern const char* const CHAR_petStringKeys[5];
