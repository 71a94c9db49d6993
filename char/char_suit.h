#pragma once
// The costume sets: the suit file's table, how many pieces of a set a character wears, the list of
// completed sets each player and pet keeps, and the parameter bonuses those sets add.

#include <cstdint>

#include "char/char_services.h"

struct Chara;

constexpr int SUIT_TEXTSIZE = 128;  // set name, effect text and bonus description: 127 bytes and the end
constexpr int SUIT_ITEMMAX = 128;   // item ids of one set
constexpr int SUIT_BONUSNUM = 29;   // bonus values, file columns 12 to 40
constexpr int SUIT_COMPLETEMAX = 16;

// The bonus values in file order (column 12 first).
enum SuitBonus : int {
    SUIT_ATTACK,
    SUIT_DEFENCE,
    SUIT_AGILITY,
    SUIT_SPIRIT,
    SUIT_RECOVERY,
    SUIT_CRITICAL,
    SUIT_COUNTER,
    SUIT_HIT,
    SUIT_AVOID,
    SUIT_MAXHP,
    SUIT_MAXFP,
    SUIT_LUCK,
    SUIT_FAME,
    SUIT_CHARM,
    SUIT_ATTR_A,
    SUIT_ATTR_B,
    SUIT_ATTR_A_VALUE,
    SUIT_ATTR_B_VALUE,
    SUIT_STAMINA,
    SUIT_DEX,
    SUIT_INTELLIGENCE,
    SUIT_POISON,
    SUIT_SLEEP,
    SUIT_STONE,
    SUIT_DRUNK,
    SUIT_CONFUSION,
    SUIT_AMNESIA,
    SUIT_MAGICATTACK,
    SUIT_MAGICDEFENCE,
};

// One accepted line of the suit file.
struct SuitSet {
    int32_t id;  // -1 when empty
    char name[SUIT_TEXTSIZE];
    int32_t effectKind;  // 0 option values, 1 technique replacement in battle, other: list only
    int32_t techMatch;   // 1 a technique id, 0 a skill id
    int32_t techValue;   // the technique or skill id
    char effectText[SUIT_TEXTSIZE];
    int32_t chance;                 // percent
    int32_t piecesNeeded;           // -1 when empty: every character has the set complete
    int32_t itemIds[SUIT_ITEMMAX];  // by entry position, -1 where an entry was skipped or refused
    int32_t itemEnd;                // entry positions read
    int32_t itemCount;              // ids accepted
    char description[SUIT_TEXTSIZE];
    int32_t bonusMode;  // 1 percentages, 2 or more flat values, below 1 none
    int32_t bonus[SUIT_BONUSNUM];
    SuitPassiveRow passive;  // the battle's view of the technique columns
};

extern SuitSet* SuitSetTable;
extern int SuitSetNum;

// Pieces of the set at table index `setIndex` the character wears in its equipment slots (equipped items
// only); 0 for a bad index or character.
int CHAR_checkSuitSet(Chara* chara, int setIndex);
// The table index of the first set that lists the item id, or -1.
int CHAR_findSuitSetOfItem(int itemId);
// The first set of the table with the id, in file order, or null.
const SuitSet* CHAR_findSuitSet(int id);
// Releases the table (tests and a clean exit).
void CHAR_endSuitSet();
