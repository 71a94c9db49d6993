#pragma once
// The character record (a flat array of numbered 32-bit slots), its side blocks, and the global
// character table with its three free lists and the pointer and index checks.

#include <cstdint>
#include <cstring>

#include "char/char_slots.h"

struct ExtData;
struct GuildRecord;
class PlatformMutex;

constexpr int CHAR_DATACHARNUM = 686;   // slots of one record
constexpr int CHAR_STRING_LEN = 32;     // bytes of each of the five texts
constexpr int CHAR_ITEMSLOT_MAX = 108;  // 28 + 20 x the largest extbagpage
constexpr int CHAR_EQUIPPLACENUM = 8;   // equipment places before the bag
constexpr int CHAR_MAXPETHAVE = 5;
constexpr int CHAR_MAXPOOLPETHAVE = 50;
constexpr int CHAR_MAXPOOLITEMHAVE = 200;
constexpr int CHAR_MAXHOUSEPETHAVE = 5;
constexpr int CHAR_MAXHOUSEITEMHAVE = 20;
constexpr int CHAR_MAXSKILLHAVE = 30;
constexpr int CHAR_SKILLSLOTINTS = 36;
constexpr int CHAR_TITLEMAX = 48;
constexpr int ADDRESSBOOK_MAX = 60;
constexpr int PROFILEMAIL_MAX = 20;  // profile-mail partners of a player
constexpr int ADDRESSBOOK_CANDIDATEMAX = 10;
constexpr int CHAR_PARTYMAX = 5;
constexpr int CHAR_TARGETLISTMAX = 10;  // places of the target list
constexpr int CHAR_GIVELISTMAX = 10;    // characters the item-give window offers
constexpr int CHAR_DUELLISTMAX = 10;    // players a duel challenge offers
// Players a party request offers.
constexpr int CHAR_PARTYCANDIDATEMAX = 10;
// Players a guild invitation offers.
constexpr int CHAR_GUILDCANDIDATEMAX = 10;
// Battling players a watch request found in front.
constexpr int CHAR_WATCHLISTMAX = 7;

// The five 32-byte texts.
enum CharaString : int {
    CHAR_NAME = 0,
    CHAR_OWNTITLE = 1,  // pets: the name the owner gave
    CHAR_CDKEY = 2,     // account id
    CHAR_OWNERCDKEY = 3,
    CHAR_OWNERCHARANAME = 4,
};

enum CharaKind : int {
    CHAR_TYPENONE = 0,
    CHAR_TYPEPLAYER = 1,
    CHAR_TYPEENEMY = 2,
    CHAR_TYPEPET = 3,
    CHAR_TYPENPC = 80,
};

// Persistent flag bits (slot CHAR_FLG, saved) the server names.
enum CharaFlag : int {
    CHAR_FLG_DIED = 0,        // fell in battle
    CHAR_FLG_BATTLEINFO = 1,  // battle information switch
    CHAR_FLG_RICHLIST = 2,    // listed in the rich list
    CHAR_FLG_PARTY = 3,       // accepts party requests
    CHAR_FLG_DUEL = 4,        // accepts duels
    CHAR_FLG_PARTYCHAT = 5,   // party chat switch
    CHAR_FLG_CARD = 6,        // accepts card exchange
    CHAR_FLG_TRADE = 7,       // accepts trade
    CHAR_FLG_FEVER = 8,       // fever time running
    CHAR_FLG_NETTIMEOUT = 9,  // the connection was lost while in the world
    CHAR_FLG_GUILD = 10,      // guild switch
};

// Work flag bits (slot CHAR_WORKFLG, not saved).
enum CharaWorkFlag : int {
    CHAR_WORKFLG_DEBUGMODE = 0,  // exempts a player from the client timing check
    CHAR_WORKFLG_MIC = 1,        // using the microphone
    CHAR_WORKFLG_SAVED = 2,      // keeps a player from being saved at shutdown
    CHAR_WORKFLG_NOENCOUNT = 3,
    CHAR_WORKFLG_POSITIONLOCK = 4,  // blocks position changes
    CHAR_WORKFLG_TRAVELLING = 5,    // riding a ship between departure and arrival; busy for hearing
    CHAR_WORKFLG_INVISIBLE = 6,     // hidden from the views and from techniques
    CHAR_WORKFLG_AUTOBATTLE = 7,
    CHAR_WORKFLG_AUTOBATTLEREADY = 8,
};

// Bits of slot CHAR_OTHERFLG.
enum CharaOtherFlag : int {
    CHAR_OTHERFLG_FIRSTLOGIN = 1 << 0,  // the first login's fame grant was given
    CHAR_OTHERFLG_MORPHLOOK = 1 << 1,   // a transformation shows its look
};

// Values of a pet's walk state (slot CHAR_PET_DEPARTUREBATTLESTATUS).
enum CharaPetWalkState : int {
    CHAR_PETWALK_WALKING = 3,            // walks beside its owner on the floor
    CHAR_PETWALK_ASKS_TO_WALK = 1 << 4,  // asks to walk with its owner at the next login
};

struct alignas(8) Chara {
    int32_t data[CHAR_DATACHARNUM];
};

// One card of the address book.
struct AddressBookEntry {
    int32_t level;
    int32_t graphicNo;
    int32_t registSeq;
    int32_t registNumber;
    char cdkey[32];
    char charName[32];
    char ownTitle[32];
    int32_t use;
    int32_t serverNumber;
    AddressBookEntry* prev;  // list links; must be null when the character ends
    AddressBookEntry* next;
    int32_t guildId;
    int32_t guildTitleId;
    int32_t memberTitle;   // guild member lists only: the member's title id
    int32_t memberNumber;  // guild member lists only: the member number
    int32_t hashNo;        // bucket of the card while it is linked
    int32_t bookIndex;     // place of the card in its owner's book
    Chara* owner;          // the character whose book holds the card, set when it is linked
    Chara* target;         // the card's player while online on this server, else null
};

// The profile a player publishes: the switch, one choice and short text for each of the three lists,
// the longer introduction and the player's place in the table of logged-in players. Not saved: a
// login starts with an empty, private profile.
constexpr int PROFILE_CHOICES = 3;
constexpr int PROFILE_TEXT_SIZE = 30;
constexpr int PROFILE_INTRO_SIZE = 120;
struct CharaProfile {
    int32_t open;  // not 0 when public
    int32_t choice[PROFILE_CHOICES];
    char text[PROFILE_CHOICES][PROFILE_TEXT_SIZE];
    char intro[PROFILE_INTRO_SIZE];
    int32_t searchIndex;  // entry of the logged-in player table, -1 while none
};

// What an offer or a stall price named in a slot when it was made: the item index (or the pet's
// character index), the serial that index had taken then, and the stack count. The goods move only
// while the slot still holds exactly this.
struct GoodsIdentity {
    int32_t index;  // -1 none
    uint32_t serial;
    int32_t count;
};

// The face-to-face trade fields of a player.
constexpr int TRADE_ITEMMAX = 20;
constexpr int TRADE_PETMAX = 5;
constexpr int TRADE_CANDIDATEMAX = 10;
struct TradeState {
    int32_t partner;               // the partner connection's serial, -1 while not trading
    int32_t gold;                  // gold put up, 0 none
    int32_t items[TRADE_ITEMMAX];  // absolute item slots in offer order, -1 ends the list
    int32_t pets[TRADE_PETMAX];    // pet slots 0-4 in offer order, -1 ends the list
    int32_t state;                 // 0 no offer yet, 1 offer locked, 2 confirmed
    GoodsIdentity itemIds[TRADE_ITEMMAX];
    GoodsIdentity petIds[TRADE_PETMAX];
};

// The stall fields of a player.
constexpr int STALL_PETMAX = 5;
constexpr int STALL_ITEMMAX = 20;
struct StallRecord {
    int32_t seq;                        // 0 while no stall is open, else the number it took when it opened
    int32_t state;                      // -1 no stall, 1 open
    int32_t startTime;                  // seconds of the clock of the last opening
    int32_t browsedObject;              // object of the stall last browsed, -1 none
    int32_t browsedNumber;              // that stall's number when it was browsed
    int32_t browseTime;                 // seconds of the clock of the last successful browse
    int32_t petPrices[STALL_PETMAX];    // pet slots 0-4; 0 or less: not for sale
    int32_t itemPrices[STALL_ITEMMAX];  // bag slots 8-27; 0 or less: not for sale
    char name[32];
    char description[96];
    GoodsIdentity itemIds[STALL_ITEMMAX];
    GoodsIdentity petIds[STALL_PETMAX];
    int64_t openKey;  // the position key taken when the stall opened, held while the state is 1
};

// The per-player block outside the record.
struct CharaPlayerExt {
    Chara* pets[CHAR_MAXPETHAVE];
    int32_t petSeqNo[CHAR_MAXPETHAVE];
    Chara* poolPets[CHAR_MAXPOOLPETHAVE];
    int32_t poolItems[CHAR_MAXPOOLITEMHAVE];
    Chara* housePets[CHAR_MAXHOUSEPETHAVE];
    int32_t houseItems[CHAR_MAXHOUSEITEMHAVE];
    int32_t skills[CHAR_MAXSKILLHAVE][CHAR_SKILLSLOTINTS];
    int32_t titles[CHAR_TITLEMAX];
    int32_t titleMakers[CHAR_TITLEMAX];
    AddressBookEntry addressBook[ADDRESSBOOK_MAX];
    int32_t dummy;               // non-zero for a script-made player without a client
    int32_t battleResetRequest;  // 1: the main loop runs the battle-state reset once
    int32_t leaving;             // non-zero while the player leaves the world
    Chara* party[CHAR_PARTYMAX];
    Chara* targetList[CHAR_TARGETLISTMAX];  // what an item, skill or technique may act on, place 0 first
    int32_t globalFlags[16];
    int32_t localFlags[8];
    int32_t localCounters[32];
    int32_t workValues[16];
    int32_t globalFlagsT[8];
    int32_t npcWork[64];
    char dbKey[64];  // "%s:%d" of account id and registration number, written by the load
    int32_t saving;  // 1 while a periodic save of the player is queued
    // 1 once a script deleted the character from the database while it was online: nothing of it is
    // saved again, so its logout does not write the deleted rows back.
    int32_t deleted;
    Chara* linkedChara;   // the character the copy technique linked the player to in battle, or null
    int32_t linkedTurns;  // turns the link still holds
    // 1 when the last technique use asked for the pet's help (the crafting techniques read it).
    int32_t petHelp;
    // The item-give windows: the characters offered (choice 1 first), the one chosen whose pets the
    // second window offers, and the bag slot (of the page shown) whose item is given.
    Chara* giveList[CHAR_GIVELISTMAX];
    Chara* giveTarget;
    int32_t giveSlot;
    // The players the last duel challenge found, read back by the answer to its choice window; cleared
    // with the record, so a new login never answers the list of the one before.
    Chara* duelCandidates[CHAR_DUELLISTMAX];
    // The players the last card exchange found in front, read back by the answer to its choice window.
    Chara* cardCandidates[ADDRESSBOOK_CANDIDATEMAX];
    // The players the last party request offered, row 1 first, read back by its choice window.
    Chara* partyCandidates[CHAR_PARTYCANDIDATEMAX];
    // The battling players the last watch request offered in a choice window, choice 1 first, read
    // back (once) by the answer to that window only: watchWindow is the window that offered them (5
    // for the players in front, 369 for the ring list), 0 while no list is offered.
    Chara* watchCandidates[CHAR_WATCHLISTMAX];
    int32_t watchWindow;
    // The bank page the bank window shows, 0-based (not saved).
    int32_t bankPage;
    // The window last sent to the player (number, world object, and the trading NPC that sent it, null for
    // any other sender); a trading NPC's reply acts only when it answers this one. Not saved; 0 and null
    // while none is open.
    int32_t shopWindowNo;
    Chara* shopWindowNpc;
    int32_t shopWindowObj;
    // The dust bin's dialogue: the page shown while the player browses, the bag slot once a line is
    // chosen; dustChosen and dustItem (the item of that line) let only that item be thrown away, once.
    int32_t dustState;
    int32_t dustChosen;
    int32_t dustItem;
    // The follow links of the game-master follow command: the character that follows this player and
    // the one this player follows; null when unset. Logout of either side clears both.
    Chara* follower;
    Chara* followTarget;
    // The players offered in the last guild invitation window (388), choice 1 first.
    Chara* guildCandidates[CHAR_GUILDCANDIDATEMAX];
    // The entry serial of each candidate: a choice counts only for the player the window named.
    uint32_t guildCandidateSerials[CHAR_GUILDCANDIDATEMAX];
    // The player who opened the open guild invitation (window 389), null when none is open; the
    // answer counts only while that player is still the one who invited (the entry's serial) and
    // still in the guild he invited into.
    Chara* guildInviter;
    uint32_t guildInviterSerial;
    int32_t guildInviteGuild;
    // The guild NPC whose closing window follows the player's guild dissolution, or null.
    Chara* pendingGuildNpc;
    CharaProfile profile;
    // The players a profile mail may be exchanged with (address-book card layout, never linked).
    AddressBookEntry profileMail[PROFILEMAIL_MAX];
    TradeState trade;
    // The players offered in the last trade partner list, row 0 first.
    Chara* tradeCandidates[TRADE_CANDIDATEMAX];
    StallRecord stall;
};

// The guild block of a player: guild id, title id, sequence, three closeness values, sort type.
enum CharaPlayerAuxField : int {
    CHAR_AUX_GUILDID = 0,  // -1: no guild
    CHAR_AUX_TITLEID = 1,
    CHAR_AUX_SEQUENCE = 2,
    CHAR_AUX_CLOSENESS = 3,  // three values, 3-5
    CHAR_AUX_SORTTYPE = 6,
    CHAR_AUX_NUM = 7,
};
struct CharaPlayerAux {
    int32_t data[CHAR_AUX_NUM];
};

// The technique block of every non-player entry.
struct CharaPetSkills {
    int32_t techId[10];
    int32_t techSeqNo[10];
    char uuid[64];
};

// ---- the table -------------------------------------------------------------------------------

extern Chara* CHAR_charaArray;
extern int CHAR_charaNum;   // all entries
extern int CHAR_playerNum;  // entries 0 .. CHAR_playerNum-1 are players (fdnum + dummynum)
extern int CHAR_petNum;
extern int CHAR_otherNum;

// Taken-count and peak of each of the three lists (players 0, pets 1, others 2).
struct CharaListStats {
    int taken;
    int peak;
};
CharaListStats CHAR_getListStats(int list);

// The init handler (CHAR_INITFUNC_PTR): non-zero accepts the new character.
using CharInitHandler = int (*)(Chara* chara);

// Entries of the item index array: 28 + 20 x `extbagpage` (0 to 4).
int CHAR_itemSlotNum();
// Bank item places (`bankpage` x 20) and bank pet places (`bankpage` x 5), within the block sizes.
int CHAR_poolItemNum();
int CHAR_poolPetNum();
// Skill slots a player uses (`maxskillnum`, at most 30).
int CHAR_skillSlotNum();

// Allocates the table, its blocks and the three free lists; 1 on success, 0 on failure.
int CHAR_initCharArray(int playerNum, int petNum, int otherNum);
// Releases the table again (tests and a second start-up in one process).
void CHAR_endCharArray();
// A free entry of a list (0 player, 1 pet, 2 other), or null with message 457.
Chara* CHAR_takeFreeEntry(int list);
void CHAR_releaseEntry(int list, Chara* chara);
// The number the entry took when it was last taken (never 0 for a taken entry; 0 outside the table): a
// record that holds this number still holds the same character.
uint32_t CHAR_getEntrySerial(const Chara* chara);
// A trader returned to no trade: partner -1, no items, pets or gold offered, state 0.
void CHAR_resetTradeFields(CharaPlayerExt* ext);
void CHAR_releasePetEntry(Chara* chara);
// The list (0 player, 1 pet, 2 other) an entry belongs to by its index, -1 outside the table.
int CHAR_listOf(const Chara* chara);
// Resets a record to the cleared state (keeps slots 0-2, the block pointers and the list node).
void CHAR_clearChara(Chara* chara);
// Clears slots 3-305 and 422-625 again and fills the defaults of the kind. 1.
int CHAR_initChara(Chara* chara, int kind);
// Runs the init handler; 1 (in use and active) when it accepts or there is none, else 0.
int CHAR_runInitCallbacks(Chara* chara);
// Ends a character: deletes its items and returns its entry to its list.
void CHAR_freeChara(Chara* chara);
// Removes the character's world object, then CHAR_freeChara.
void CHAR_deleteChara(Chara* chara);
// The character-loop lock, held by the main loop while it serves the characters.
PlatformMutex& CHAR_getCharLoopLock();

int CHAR_CheckCharPointer(const Chara* chara);
int CHAR_CheckPlayerPointer(const Chara* chara);
Chara* CHAR_getCharPointer(int index);
int CHAR_CHECKINDEX(const char* file, int line, int index);

// ---- direct field access of a validated record -------------------------------------------------

inline int32_t CHAR_getInt(const Chara* c, int slot) {
    return c->data[slot];
}
inline void CHAR_setInt(Chara* c, int slot, int32_t v) {
    c->data[slot] = v;
}
inline char* CHAR_getChar(Chara* c, int stringNo) {
    return reinterpret_cast<char*>(&c->data[CHAR_STRING_BASE + stringNo * (CHAR_STRING_LEN / 4)]);
}
inline const char* CHAR_getChar(const Chara* c, int stringNo) {
    return reinterpret_cast<const char*>(&c->data[CHAR_STRING_BASE + stringNo * (CHAR_STRING_LEN / 4)]);
}
// Pointer slots take two consecutive slot numbers.
template <typename T>
inline T* CHAR_getPtr(const Chara* c, int slot) {
    T* p;
    std::memcpy(&p, &c->data[slot], sizeof p);
    return p;
}
template <typename T>
inline void CHAR_setPtr(Chara* c, int slot, T* p) {
    std::memcpy(&c->data[slot], &p, sizeof p);
}
inline CharaPlayerExt* CHAR_getPlayerExt(const Chara* c) {
    return CHAR_getPtr<CharaPlayerExt>(c, CHAR_PLAYEREXT_PTR);
}
inline CharaPlayerAux* CHAR_getPlayerAux(const Chara* c) {
    return CHAR_getPtr<CharaPlayerAux>(c, CHAR_PLAYERAUX_PTR);
}
inline CharaPetSkills* CHAR_getPetSkills(const Chara* c) {
    return CHAR_getPtr<CharaPetSkills>(c, CHAR_PETSKILLS_PTR);
}
// The walk route text of slots 483-498.
inline char* CHAR_getWalkQueue(Chara* c) {
    return reinterpret_cast<char*>(&c->data[CHAR_WALKQUEUE]);
}
// The character's extension data and its work store (never saved).
inline ExtData* CHAR_getExtData(const Chara* c) {
    return CHAR_getPtr<ExtData>(c, CHAR_EXTDATA_PTR);
}
inline ExtData* CHAR_getWorkStore(const Chara* c) {
    return CHAR_getPtr<ExtData>(c, CHAR_WORKSTORE_PTR);
}
inline Chara* CHAR_getPetOwner(const Chara* pet) {
    return CHAR_getPtr<Chara>(pet, CHAR_PET_OWNER_PTR);
}
inline GuildRecord* CHAR_getGuild(const Chara* c) {
    return CHAR_getPtr<GuildRecord>(c, CHAR_GUILD_PTR);
}
inline int32_t* CHAR_itemIndexes(Chara* c) {
    return &c->data[CHAR_ITEMINDEX];
}
// True for a dummy player (script-made player without a client).
int CHAR_isDummy(const Chara* c);

// Flags: a record not in use or a flag number out of range prints "%s:%d Error %s:%d \n".
int CHAR_getFlg(const char* file, int line, const Chara* c, int flag);
void CHAR_onFlg(const char* file, int line, Chara* c, int flag);
void CHAR_offFlg(const char* file, int line, Chara* c, int flag);
int CHAR_getWorkFlg(const char* file, int line, const Chara* c, int flag);
int CHAR_setWorkFlg(const char* file, int line, Chara* c, int flag, int on);

// The name to show: a pet's own name when it has one, else the character's name.
const char* CHAR_getUseName(const Chara* c);
