#pragma once
// The status texts through which a player's client keeps its copy of the player's, its pets' and
// its party's numbers: a base-62 field mask and one "|"-ended field per set bit.

struct Chara;

constexpr int CHAR_STATUS_TEXT_MAX = 4094;

// Mask bits of "aPc" (the field table kStatus of char/char_status.cpp): bit 27 is the gold field.
constexpr int CHAR_STATUS_GOLD = 1 << 27;
// Bit 21 is the charm.
constexpr int CHAR_STATUS_CHARM = 1 << 21;
// Bit 1 is the hit points, bit 3 the force points.
constexpr int CHAR_STATUS_HP = 1 << 1;
constexpr int CHAR_STATUS_FP = 1 << 3;

// Builders: each returns its own static buffer (valid until its next call), or null where stated.
const char* CHAR_makeStatusString(Chara* chara, int mask);
const char* CHAR_makeStatus2String(Chara* chara, int mask);
// Null when the slot holds no pet or the owner is not a valid player.
const char* CHAR_makeSlotString(Chara* chara, int petSlot, int mask);
// Null when the owner fails the checks or the slot holds no pet.
const char* CHAR_makePetString(Chara* chara, int petSlot, int mask);
// Null for a position above 4.
const char* CHAR_makePartyMemberString(Chara* chara, int position);
// Appends the party hit-point entry of the character to dst (size bytes).
void CHAR_makePartyHpString(Chara* chara, char* dst, int size);

// Senders (CHAR_sendStatus, CHAR_sendStatus2 and CHAR_sendPartyMembers are declared in
// char/char_services.h).
void CHAR_sendIsSy(Chara* chara, int petSlot, int mask);
void CHAR_sendPartyData(Chara* chara, int position);
void CHAR_sendPartyInfo(Chara* chara);
