#pragma once
// The PlayerSearch NPC type: players find logged-in players by their profile choices, read a found
// player's profile and send him a mini mail.

struct Chara;

int NPC_PlayerSearchInit(Chara* npc);
void NPC_PlayerSearchTalked(Chara* npc, Chara* player, const char* text, int color, int mode);
// Any window number is taken: the button tells what the answer is.
void NPC_PlayerSearchWindowTalked(Chara* npc, Chara* player, int seqNo, int button, const char* data);

// The windows and the mail; each answer text is "|" fields counted from 1.
void NPC_PlayerSearchSendMenu(Chara* npc, Chara* player);
// answer: list kind (0-2), category, optional keyword; button 16 or 32 turns the page in slot 556.
void NPC_PlayerSearchSendResults(Chara* player, int npcObj, const char* answer, int button);
// answer: search index, name.
void NPC_PlayerSearchSendProfile(int fd, const char* answer, int npcObj);
// answer: search index, name, mail text, a number passed on with the mail.
void NPC_PlayerSearchSendMail(Chara* sender, const char* answer);
