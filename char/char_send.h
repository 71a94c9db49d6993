#pragma once
// Player notices and lists a login and a warp send (the floor's map information, the album bits,
// level-up points, pet details) and the system message.

struct Chara;

// "GmNM" with the floor's numbers, then "TeD" with its name; resets the current encounter rate.
void CHAR_sendMapInfo(Chara* chara);
// "Ilz" with `albumversion` and the 32 album words.
void CHAR_sendAlbumList(Chara* chara);
// "kg" with the player's unspent level-up points.
void CHAR_sendLevelUpPoint(Chara* chara);
// "AU" with the pet detail text of a pet slot (mask -1), or "0" for an empty slot.
void CHAR_sendPetData(Chara* chara, int petSlot);
void CHAR_sendPetDataMask(Chara* chara, int petSlot, int mask);
// CHAR_sendSystemMessage is declared in char/char_services.h.
