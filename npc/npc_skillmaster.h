#pragma once
// The skill master NPC types, Skillmaster and Skillmasterd: their rows, the skill slot sums they share and
// their window builders.

#include <cstdint>

#include "npc/npc_shop.h"
#include "npc/npc_types.h"

struct Chara;

// ---- the rows ---------------------------------------------------------------------------------------------
extern const NpcShopType NpcSkillmasterType;   // 2
extern const NpcShopType NpcSkillmasterdType;  // 3
// Their window handlers: the dispatcher of the row, with the learn choice (313) taken as the answer of the
// learn window, and the NPC's kind set to 34 after a reply from a player in reach.
void NPC_SkillmasterWindowTalked(Chara* npc, Chara* player, int seqNo, int button, const char* data);
void NPC_SkillmasterdWindowTalked(Chara* npc, Chara* player, int seqNo, int button, const char* data);

// What both window handlers do: the row's dispatcher, a learn choice (313, no button) taken as the answer
// of `learnWindow` when that is the window open, and the kind set to 34 after a reply from a player in reach,
// whether the reply matched a row or not.
void NPC_SkillReplyAs(const NpcShopType& type, int learnWindow, Chara* npc, Chara* player, int seqNo,
                      int button, const char* data);
// A reply comes face to face within 2 cells or from at most 1 cell away.
constexpr NpcShopReach NPC_SKILL_REPLY_REACH = {2, 0, 0, 1};
// The number a reply carries, 0 when it has none or it does not fit.
int NPC_SkillReplyNumber(const char* data);

// ---- windows and kinds ------------------------------------------------------------------------------------
constexpr int NPC_SKILL_WINDOW_CHOICE = 313;   // the learn choice the client may send for 317 or 320
constexpr int NPC_SKILL_WINDOW_ENTRY = 314;    // Skillmasterd: the entry that receives the skill
constexpr int NPC_SKILL_WINDOW_FORGETD = 315;  // Skillmasterd: the held skills to forget
constexpr int NPC_SKILL_WINDOW_ASK = 316;      // the forget question
constexpr int NPC_SKILL_WINDOW_LEARND = 317;   // Skillmasterd: the skill rows, 5 a page
constexpr int NPC_SKILL_WINDOW_RESULT = 318;
constexpr int NPC_SKILL_WINDOW_MENU = 319;
constexpr int NPC_SKILL_WINDOW_LEARN = 320;   // Skillmaster: the taught skill
constexpr int NPC_SKILL_WINDOW_FORGET = 321;  // Skillmaster: the held skills to forget
constexpr int NPC_SKILL_REPLIED_KIND = 34;

// ---- skill slot sums --------------------------------------------------------------------------------------
// Skill entries a player has (`maxskillnum`, within the record).
int NPC_SkillEntryCount();
// The skill row an entry holds, -1 when it is empty or its id has no row.
int NPC_SkillEntryRow(Chara* player, int entry);
// True when the entry holds a skill id (with or without a row).
bool NPC_SkillEntryHeld(Chara* player, int entry);
// Slots a skill row takes for the player: its required slots, but 1 for a skill above 2 slots of the
// player's own job ancestry (not 0); -1 for no row.
int NPC_SkillSlotCost(const Chara* player, int row);
// The slot costs of the skills held (entries with a row; costs of 0 or below add nothing).
int NPC_SkillSlotsInUse(Chara* player);
// True when one of the player's entries holds a skill of the row.
bool NPC_SkillRowHeld(Chara* player, int row);
// The n-th held entry from entry `start` on, counted from 1 over the entries holding a skill, or -1.
int NPC_SkillHeldEntry(Chara* player, int start, int64_t n);

// ---- learning and forgetting ------------------------------------------------------------------------------
// Window 318, a result or refusal text.
void NPC_SkillSendResult(Chara* npc, Chara* player, const char* text);
// Puts the row's skill into the entry, at level 1 with no experience when `fresh` (else the entry keeps
// its level and experience), and sends the entry, the techniques, the parameters and the gold again.
void NPC_SkillTeach(Chara* player, int entry, int row, bool fresh);
// Empties the entry (level 1, no experience) and sends the entry and the techniques again.
void NPC_SkillForgetEntry(Chara* player, int entry);

// ---- Skillmaster windows ----------------------------------------------------------------------------------
// The NPC's argument: field 0 the skill id taught, fields 1-4 message-text ids.
// Window 319, the greeting; slot 556 = 0, slot 557 = the row of the taught skill (-1 none).
void NPC_SkillmasterSelectSkill(Chara* npc, Chara* player);
// Window 320, the taught skill's name, slot cost and price.
void NPC_SkillmasterSendLearnInfo(Chara* npc, Chara* player);
// Window 321, the held skills with their levels and slot costs.
void NPC_SkillmasterSendForgetList(Chara* npc, Chara* player);
// 0 when the player's job may learn the skill of slot 557; else -1, with window 318 (message-text 6) to a
// player who can be answered.
int NPC_SkillmasterCheckJob(Chara* npc, Chara* player);

// ---- Skillmasterd windows ---------------------------------------------------------------------------------
// Window 319, the menu: learn or forget; clears slots 556-558.
void NPC_SkillmasterdSendMenu(Chara* npc, Chara* player);
// Window 317, a page of the skill rows (clamped to the pages there are); slot 556 = the page.
void NPC_SkillmasterdSendPage(Chara* npc, Chara* player, int page);
// Window 315, the held skills from entry `start` (0 or 6); slot 557 = start.
void NPC_SkillmasterdSendSkillList(Chara* npc, Chara* player, int start);
