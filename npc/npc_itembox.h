#pragma once
// The ItemBox NPC type: the counter of one of a guild's three item boxes, its window, the box lock of
// one holder, and the moves of items, gold and pets between a member and the box.

#include <string>

struct Chara;
struct GuildBoxPet;
struct GuildItemBox;
struct GuildRecord;

// The box window and its kind.
constexpr int NPC_ITEMBOX_WINDOW = 339;
constexpr int NPC_KIND_ITEMBOX = 69;
// Box item slots and box pet slots in the requests start at this number.
constexpr int NPC_ITEMBOX_POSITION = 100;

int NPC_ItemBoxInit(Chara* npc);
void NPC_ItemBoxTalked(Chara* npc, Chara* talker, const char* text, int color, int mode);
void NPC_ItemBoxLoop(Chara* npc);
void NPC_ItemBoxWindowTalked(Chara* npc, Chara* talker, int seqNo, int button, const char* data);
void NPC_ItemBoxReply(Chara* npc, Chara* player, const char* data);

// The guild and the box the NPC serves, or null (an NPC that binds no box serves nobody).
GuildRecord* NPC_ItemBoxGuild(Chara* npc);
GuildItemBox* NPC_ItemBoxOf(Chara* npc);

// The window texts: the whole box, changed item slots and pet slots (lists ended by -1), the gold.
void NPC_ItemBoxSendBox(GuildItemBox* box, int fd, int objectIndex);
void NPC_ItemBoxSendItems(GuildItemBox* box, int fd, int objectIndex, const int* slots);
void NPC_ItemBoxSendPets(GuildItemBox* box, int fd, int objectIndex, const int* slots);
void NPC_ItemBoxSendGold(GuildItemBox* box, int fd, int objectIndex);

// ---- pet slots ---------------------------------------------------------------------------------------
// NPC_packPetRecord, which the database layer also calls, is declared in npc/npc_services.h.
// The 35 fields of a pet slot of the window, each ending with "|".
void NPC_ItemBoxAddPetEntry(std::string& out, const GuildBoxPet& record);
// Request "P" (from, to) of the holder.
void NPC_ItemBoxMovePet(Chara* npc, Chara* player, int from, int to);
// The loop without a holder: queues the store of one kept pet.
void NPC_ItemBoxStoreStep(Chara* npc);
