#pragma once
// The bank NPC type: the bank window a player keeps items, pets and gold in, its replies and updates.
// NPC_BankmanWindowTalked and NPC_BankmanOpenBank, which other folders call, are declared in
// npc/npc_services.h.

#include <cstddef>
#include <string>
#include <vector>

#include "char/char_pool.h"
#include "npc/npc_services.h"

struct Chara;

// The window number of the bank and the kind of a bank NPC.
constexpr int NPC_BANK_WINDOW = CHAR_BANK_WINDOW;
constexpr int NPC_KIND_BANKMAN = 47;
// Positions of the bank's requests from this number on name places of the bank page shown.
constexpr int NPC_BANK_POSITION = 100;

int NPC_BankmanInit(Chara* npc);
// The talked handler of a bank NPC: opens the talker's bank window. The event command "portalbank"
// calls it with the player in the NPC's place.
void NPC_BankmanTalked(Chara* npc, Chara* talker, const char* text, int color, int mode);

// The character the player's open bank window was opened from (the bank NPC, or the player itself),
// while that window may still be answered: it is the window last opened for the player, the player is
// out of battle and a bank NPC still stands near enough (a floor change has closed the player's own).
// Null (and the window forgotten) otherwise.
Chara* NPC_BankmanOpenSource(Chara* player);
// The client turned the bank window to page `page` (0-based, already within the player's bank): the
// window is sent again, from the player's own object. Nothing while no bank window is open.
void NPC_BankmanTurnPage(Chara* player, int page);

// A reply's "|" fields as the bank reads them; a number is a whole decimal number within 32 bits, and
// anything else in a field that is read as a number refuses the reply.
struct NpcBankReply {
    std::vector<std::string> fields;
    explicit NpcBankReply(const char* data);
    bool present(size_t n) const;
    // False for a missing, empty or malformed field, or one past 32 bits.
    bool number(size_t n, int* out) const;
};

// Carries out one reply to the bank window.
void NPC_BankmanHandleReply(Chara* npc, Chara* player, const char* data);
// The update messages: bank item places and bank pet places (lists ended by -1), and the bank gold.
void NPC_BankmanSendItemUpdate(Chara* npc, Chara* player, const int* places);
void NPC_BankmanSendPetUpdate(Chara* npc, Chara* player, const int* places);
void NPC_BankmanSendGold(Chara* npc, Chara* player);
// Stores an item index at a bag slot (position below NPC_BANK_POSITION, an absolute item slot) or a
// place of the bank page shown (NPC_BANK_POSITION and up) and answers the index that was there (-1).
int NPC_BankmanSetItemSlot(Chara* player, int position, int itemIndex);
