#pragma once
// Pet mail: the letter table, the two rule files, sending a pet with a letter (and an item), the
// state machine of a carrying pet, delivery, the way back and the lost-pet centre.
// PETMAIL_InitOffMsg, PETMAIL_Read*File, PETMAIL_Proc, PETMAIL_SaveOffMsg and PETMAIL_GotoCenter are
// declared in char/char_services.h.

#include <cstdint>

struct Chara;

constexpr int PETMAIL_TEXT_LEN = 512;
constexpr int PETMAIL_KEY_LEN = 32;
// Option bit of a letter sent to a guild member.
constexpr int PETMAIL_OPTION_GUILD = 0x100;
// The pet's item slot that holds the carried item.
constexpr int PETMAIL_ITEM_SLOT = 8;
// The sky where a flying pet waits, and the lost-pet centre.
constexpr int PETMAIL_SKY_MAPSET = 0;
constexpr int PETMAIL_SKY_FLOOR = 888;
constexpr int PETMAIL_SKY_X = 3;
constexpr int PETMAIL_SKY_Y = 3;
constexpr int PETMAIL_CENTER_FLOOR = 1539;

// One letter slot.
struct OffMsg {
    int32_t Use;
    int64_t SendTime;
    int32_t Option;
    char Text[PETMAIL_TEXT_LEN];
    char ToCdKey[PETMAIL_KEY_LEN];
    char ToName[PETMAIL_KEY_LEN];
    int32_t ToRegistNumber;
    char FromCdKey[PETMAIL_KEY_LEN];
    char FromName[PETMAIL_KEY_LEN];
    int32_t FromRegistNumber;
};

// The letter table: its slots, their number and the slot taken last.
struct OffMsgTable {
    OffMsg* slots;
    int32_t size;
    int32_t last;
};
extern OffMsgTable PETMAIL_offMsg;

// The letter slot, or null for an index outside the table.
OffMsg* PETMAIL_getOffMsg(int index);
// Takes the first free slot after the one taken last (wrapping around); -1 when all are in use.
int PETMAIL_takeOffMsg();
void PETMAIL_freeOffMsg(int index);
// Releases the table (tests and a second start-up in one process).
void PETMAIL_endOffMsg();
// Reads and writes the letter file at a given path ("petmail.txt" of `storedir` at start-up and
// shutdown); the writer answers 0 when the file cannot be opened.
void PETMAIL_readOffMsgFile(const char* path);
int PETMAIL_writeOffMsgFile(const char* path);

// The rule files at a given path (those of the settings at start-up): 1, or 0 when start-up stops.
int PETMAIL_readImpossibleFileAt(const char* path);
int PETMAIL_readMistakeFileAt(const char* path);
// 1 when a recipient standing there may not receive a pet or an item.
int PETMAIL_isImpossiblePlace(int mapSet, int floor);
// The rows of the failure table and the sum of their weights.
int PETMAIL_mistakeRows();
int PETMAIL_mistakeWeightSum();
// 1 for a place of the centre floors (a pet bound there goes to the lost-pet centre instead).
int PETMAIL_isCenterPlace(int mapSet, int floor);

// The client's request: target is a card index, or a guild member number with option bit 0x100.
void PETMAIL_ClientSend(Chara* sender, int target, int petSlot, int itemSlot, const char* text, int option);
// 1 when one of the pet's technique cells 0..9 holds a mail technique.
int PETMAIL_hasMailTech(const Chara* pet);
// The speed class of an allocation sum and a draw 0..99, and the flight time of the pet's class.
int PETMAIL_speedClass(int allocSum, int draw);
int PETMAIL_getFlyTime(Chara* pet);
void PETMAIL_Deliver(Chara* pet, Chara* recipient);
// Frees the pet's own letter slot (a slot since taken by another letter stays); the pet then comes
// back with its letter undelivered.
void PETMAIL_giveUpLetter(Chara* pet);
void PETMAIL_ReturnPet(Chara* pet, Chara* owner);
int PETMAIL_getDirTo(const Chara* from, const Chara* to);
int PETMAIL_getWalkableDir(int mapSet, int floor, int x, int y, int dir);
// The delivery text the recipient's client shows (2,048 bytes at most).
void PETMAIL_deliveryText(Chara* pet, const OffMsg* letter, char* out, int size);
