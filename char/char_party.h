#pragma once
// A player's party as the rest of the server reads it (the members, membership, a notice to all of
// them) and the injury marks that the players around see.

#include "char/char_base.h"

// The live members of the character's party in place order, the leader first, into out (every
// place emptied first); the count. A character in no party gets itself alone; a member whose
// leader place is empty gets itself alone. The count may be 0 when the leader's places are all empty.
int CHAR_getPartyArray(Chara* chara, Chara* out[CHAR_PARTYMAX]);
// As CHAR_getPartyArray, but a character whose party cannot be read (a count of 0) gets itself alone:
// the count, at least 1.
int CHAR_getPartyOrSelf(Chara* chara, Chara* out[CHAR_PARTYMAX]);
// The leader of a party block: with mode 1 (leader) its own place 0, else the leader that place 0
// names, whose own place 0 must hold a live record too (that record is the answer); null otherwise.
Chara* CHAR_getPartyLeader(CharaPlayerExt* ext, int mode);
// Place i (0-4) of the party: with mode 1 the block's own place, else the place in its leader's
// block; null when empty or not a live record.
Chara* CHAR_getPartyMember(CharaPlayerExt* ext, int mode, int i);
// The first empty member place (1-4) of the player's party (its own when in no party): 1 for a
// player alone, the party's size otherwise; -1 for a full party or a leader that is gone.
int CHAR_getPartyNum(Chara* player);
// 1 when `other` is a live member (the leader included) of the character's party, else 0.
int CHAR_isPartyMember(Chara* chara, Chara* other);
// The system message to every member of the character's party, or to the character alone.
void CHAR_sendSystemMessageToParty(Chara* chara, const char* text);
// The leader mark (action 41) around the character: 1 when it leads a party, 0 when the party ended.
void CHAR_sendPartyLeaderMark(Chara* chara, int on);
// The injury mark of the player, or of its ride pet, to the players around (action 45).
void CHAR_sendInjuryAction(Chara* chara);
// CHAR_sendPetInjuryAction (char/char_services.h) lives here too.
