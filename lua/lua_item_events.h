#pragma once
// The typed callers through which the item, equipment and parameter code asks scripts about items
// and characters: each checks the character, fires its event with the integers scripts see and hands
// back the answer, or the default when there is no script, no handler or the handler fails. Also the
// callers of the item functions that scripts registered by name for an item's handler names.

struct Chara;

// ---- events ------------------------------------------------------------------------------------
// Answers when the state is missing (-1), the character is not a live record (-2) or has a
// negative own index (-3); otherwise the handler's answer, 0 without one.
// "ItemUseEvent" (user index, target, item index): a negative answer refuses the use.
int NPC_Lua_NL_ItemUseCallBack(Chara* user, int target, int itemIndex);
// "ItemAttachEvent" (character index, item index): a negative answer refuses equipping.
int NPC_Lua_NL_ItemAttachCallBack(Chara* chara, int itemIndex);
// "ItemPickUpEvent" (character index, item index): a negative answer refuses the pick-up.
int NPC_Lua_NL_ItemPickUpCallBack(Chara* chara, int itemIndex);
// "HeadCoverEvent" (character index, current head cover): the head cover to use. The current one is
// the player's head image or, for other kinds, the pet head image.
int NPC_Lua_NL_HeadCoverCallBack(Chara* chara);
// "TechOptionEvent" (character index, keyword, technique id, value): the option value to use,
// `value` plus the matching options of the player's technique-option list when no script answers.
int NPC_Lua_NL_TechOptionCallBack(Chara* chara, int techIndex, const char* keyword, int value);

// "ProductSkillExpEvent" for a production skill (kind 2), else "BattleSkillExpEvent" (character
// index, skill id, experience): the whole experience to add. The amount is doubled while the
// character's fever runs, scaled by the skill's rate for characters of the skill's job class and
// rounded (0.5 up to 1 gives 1); a skill row that does not exist fires nothing.
int NPC_Lua_NL_SkillExpCallBack(Chara* chara, int skillIndex, double exp);

// These answer 0 for a missing state or character instead.
// "ItemDetachEvent" (character index, item index): callers ignore the answer.
int NPC_Lua_NL_ItemDetachCallBack(Chara* chara, int itemIndex);
// "StatusCalcEvent" (character index): handed to the parameter recalculation.
int NPC_Lua_NL_StatusCalcCallBack(Chara* chara);

// ---- item functions registered by name ---------------------------------------------------------
// `function` is the global script function HASH_getItemLuaFunction found for the item's handler
// name. -1 without a state, -2 for a character that is not a live record, -3 for a negative own
// index, -4 when the call fails (printed); otherwise the answer as an integer (0 when not a number).
int NPC_Lua_NL_ItemStringAttachCallBack(const char* function, Chara* chara, int itemIndex);
int NPC_Lua_NL_ItemStringDetachCallBack(const char* function, Chara* chara, int itemIndex);
int NPC_Lua_NL_ItemStringPrePickUpCallBack(const char* function, Chara* chara, int itemIndex);
int NPC_Lua_NL_ItemStringDropCallBack(const char* function, Chara* chara, int itemIndex);
int NPC_Lua_NL_ItemStringPickUpCallBack(const char* function, Chara* chara, int itemIndex);
// (user index, target, item index); the answer is discarded by callers.
int NPC_Lua_NL_ItemStringUseCallBack(const char* function, Chara* user, int target, int itemIndex);
