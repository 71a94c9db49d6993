#pragma once
// The target list of a player: the characters an item, a skill or a technique may act on, the
// candidates sent to the client and the details of the one it chose.

#include "char/char_base.h"

// Modes of CHAR_sendTargetList.
enum CharTargetListMode : int {
    CHAR_TARGETLIST_SKILL = 0,       // the targets of a skill ("ysVc")
    CHAR_TARGETLIST_USE = 1,         // other uses ("LY")
    CHAR_TARGETLIST_RESTRICTED = 2,  // restricted item use: the player and its party only ("LY")
};
// Answer kinds of CHAR_sendCharListReply.
enum CharListReplyKind : int {
    CHAR_LISTREPLY_ND = 0,
    CHAR_LISTREPLY_NFV = 1,
};

// Rebuilds the player's target list (itself, its party, then what stands on the cell in front of
// it) and sends the names of the candidates in front. `skillSlot` is read in mode 0 only.
void CHAR_sendTargetList(Chara* chara, int mode, int skillSlot);
// Narrows the list to place `place` (0-9) and its pets and sends the details of the chosen one.
void CHAR_sendCharListReply(Chara* chara, int place, int kind);

// Place `place` of a player's target list, or null (empty place, bad place, not a player).
Chara* CHAR_getTargetListEntry(const Chara* chara, int place);
