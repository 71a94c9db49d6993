#pragma once
// The typed script callers of the party, login-point, crafting, gathering, right-click and title
// code: each checks the records it is handed, fires its event with the integers scripts see and
// hands back the answer in the caller's terms, or the default when there is no script, no handler
// or the handler fails. Without a script state each prints "Script_Lua is NULL" first.

struct Chara;

// "PartyEvent" (character index, other character's index or -1, `mode`: 0 join, 1 leave). An answer
// of 0 refuses a join; a leave ignores it. Default 1, also without a state; -2 for a character that
// is not a live record, -3 for a negative own index.
constexpr int PARTY_EVENT_JOIN = 0;
constexpr int PARTY_EVENT_LEAVE = 1;
int NPC_Lua_NL_PartyEventCallBack(Chara* chara, Chara* other, int mode);

// "GetLoginPointEvent" (character index, map set, floor, x, y). The point is written into the
// character's position fields first and read back from them after the call, so a handler moves the
// login point by setting those four fields; the fields then hold where the character stands again. Its
// answer is not used. An invalid character keeps the
// point and fires nothing. Answers the handler's integer, 0 by default.
int NPC_Lua_NL_GetLoginPointCallBack(Chara* chara, int* mapSet, int* floor, int* x, int* y);

// "MergeItemEvent" (character index, skill id, level, item index, the added jewel's item id or -1)
// after an item merge or a jewel was appended. The answer goes back to the technique code; default 0,
// also for an invalid character (nothing is fired then).
int NPC_Lua_NL_MergeItemCallBack(Chara* chara, int skillId, int level, int itemIndex, int additiveId);

// "GatherItemEvent" (character index, skill id, level, proposed item id): the item id to give, the
// proposed one by default.
int NPC_Lua_NL_GatherItemCallBack(int charIndex, int skillId, int level, int itemId);

// "RightClickEvent" (clicking player's index, clicked player's index) for a right-click of the
// player of connection `fd` on world object `objIndex`, which must be another player's character.
// An answer of 1 means the script handled it; otherwise the clicked player's profile goes to the
// clicker when it is public and the client shows profiles, else the clicker gets message 1321.
// Answers the handler's integer, 0 by default (also when the connection or object is no player).
int NPC_Lua_NL_RightClickCallBack(int fd, int objIndex);

// The "LUA" condition of the title table: "TitleCheckCallEvent" (character index, the condition's
// first value, its comparison kind). Non-zero means the condition holds; 0 by default.
int TITLE_checkLuaCondition(Chara* chara, int value, int comparison);
