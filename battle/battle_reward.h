#pragma once
// Rewards of a fighter leaving a battle: the credited experience with party scaling and its level
// ups, the pets' share with the pet-training bonus, battle skill experience of the passive skills,
// the fame step and the spoils, all reported in one "Gn" message. Also the battle skill experience
// of one skill slot and its level-up test. (Entering the battle pet beside its owner,
// BATTLE_PetNewEntry, is declared in battle/battle_join.h.)

struct Chara;

// Player at position `pos` (0-9) of `side`: nothing for a bad battle, a duel, a fighter that is not
// a live player, a knocked-out player or a computer side.
void BATTLE_GiveRewards(int battle, int side, int pos);
// Slot 478 through party scaling and "GetExpEvent", then added to the experience (slot 44, at
// most 2,044,163,199); afterwards slot 478 holds the final amount.
void BATTLE_applyGainedExp(Chara* chara);
// Battle skill experience for skill slot `skillSlot` of a player.
void BATTLE_addSkillExpInBattle(int battle, Chara* chara, int skillSlot);
// Raises the skill of skill row `skillRow` one level when its experience reached the next
// threshold: 1 when it rose, else 0.
int BATTLE_checkSkillLevelUp(int battle, Chara* chara, int skillRow);

// The party table's factor (per mille) for `members` present members (1-5), leader or member.
int BATTLE_partyExpFactor(int members, bool leader);
// The "Gn" text of one player's rewards (tests read it): at most 1,023 bytes.
constexpr int BATTLE_REWARD_TEXT_SIZE = 1024;
