#pragma once
// The skill, technique and pet senders: a player's skill slots ("cNE"), the techniques of one skill
// ("Rspn"), a pet's techniques ("OBee") and unspent points ("sA"), and the player's job ("jv").
// CHAR_sendJob, CHAR_sendSkillDataAll and CHAR_sendTechList are declared in skill/skill_services.h,
// CHAR_sendPetSkills and CHAR_sendPetLevelUpPoint in char/char_services.h.

struct Chara;

// Bytes of one skill, technique or pet-technique list text.
constexpr int CHAR_SKILLLIST_SIZE = 4095;

// "cNE" with the entries of n skill slots in list order (sent even when empty).
void CHAR_sendSkillData(Chara* chara, const int* slots, int n);
// One slot; players only, nothing when `maxskillnum` is 0.
void CHAR_sendSkillDataOne(Chara* chara, int skillSlot);
// The entry of one skill slot ("|"-ended fields) into out; false when the slot adds nothing.
bool CHAR_makeSkillEntry(Chara* chara, int skillSlot, char* out, int size);
// The technique list text of a skill slot into out (size bytes).
void CHAR_makeTechList(Chara* chara, int skillSlot, char* out, int size);
// The pet technique text of a pet slot into out; the number of entries.
int CHAR_makePetSkillList(Chara* owner, int petSlot, char* out, int size);
// A technique's force-point cost as the technique list shows it: halved for a skill of the
// player's own job lineage (see CHAR_sendTechList).
int CHAR_techListCost(Chara* chara, int skillRow, int forcePoint);
