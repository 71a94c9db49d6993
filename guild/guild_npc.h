#pragma once
// What the guild NPCs (founding, dissolving, monster master, master handover) share with the guild
// module: the party windows and the NPC's follow-up of a founding or a dissolution. The NPC a player's
// conversation waits on is CharaPlayerExt::pendingGuildNpc.

struct Chara;
struct GuildRecord;

// Sends a window to the player and his party: buttons -1 closes it for all ("close" to the others);
// other buttons give the player the window and every other member first a closing one, then the text.
void GUILD_sendPartyWindow(Chara* player, int buttons, int windowNo, int objectIndex, const char* text);
// The completion of the guild backup that a dissolution queued: window 385 of the pending NPC.
void GUILD_npcShowResult(Chara* player);
// The founding NPC's part of the founding completion (ok 1 founded, 0 failed): on success window 381 to
// every party member, on failure the founding item given back.
void GUILD_npcFoundingDone(Chara* founder, GuildRecord* guild, int ok);
