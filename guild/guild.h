#pragma once
// The in-memory guilds: the guild record with its member list, the guild list and its locks, the id
// slots, and every operation that founds a guild, adds, changes or removes members, sets titles,
// renames and dissolves a guild.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "char/char_base.h"
#include "guild/guild_boxes.h"

constexpr int GUILD_MEMBER_MAX = 110;    // entries of a member list
constexpr int GUILD_MEMBER_LIMIT = 100;  // counted members a guild may have
constexpr int GUILD_TITLE_MAX = 32;
constexpr int GUILD_TITLE_NONE = 31;    // the title a new member gets
constexpr int GUILD_TITLE_GOTOUT = -1;  // an entry whose member was expelled while away
constexpr int GUILD_MONSTER_MAX = 3;
constexpr int GUILD_NAME_SIZE = 32;  // names hold at most 31 bytes
constexpr int GUILD_BRIEF_SIZE = 100;
constexpr int GUILD_MONSTER_NAME_SIZE = 25;
constexpr int GUILD_MONSTER_BOX = 20;
constexpr int GUILD_MONSTER_EATEN = 8;

// Title rights bits.
constexpr int GUILD_RIGHT_INVITE = 1;
constexpr int GUILD_RIGHT_EXPEL = 2;
constexpr int GUILD_RIGHT_MONSTER = 4;
constexpr int GUILD_RIGHT_BOX = 8;
constexpr int GUILD_RIGHT_DOOR = 16;
constexpr int GUILD_RIGHTS_MASTER = 31;   // the master's title of a new guild
constexpr int GUILD_RIGHTS_DEFAULT = 64;  // the other titles of a new guild

// Guild states.
constexpr int GUILD_STATE_ACTIVE = 0;
constexpr int GUILD_STATE_CREATED = 1;  // waiting for its database row
constexpr int GUILD_STATE_DISSOLVING = 2;

// One guild monster and its breeding room. The fields up to updateTime are the columns of
// tbl_guildMonster; the rest is rebuilt at start. The room's item box (the columns poolGold and
// itemBox1..20, and its pets) is GuildRecord::itemBox[slotIndex], see guild/guild_boxes.h.
struct GuildMonsterRecord {
    int32_t isUse;   // 0 empty, 1 living, 2 escaped
    int32_t roomID;  // 1, 2 or 3
    char monsterName[GUILD_MONSTER_NAME_SIZE];
    int32_t monsterID;  // row of the monster kind table
    int32_t metamorph;  // growth stage: row of the rank table
    int32_t imageNumber;
    int32_t eggImage;
    int32_t totalAge;
    int32_t year;
    int32_t yearCount;
    int32_t maxIntake;
    int32_t hunger;
    int32_t escapeCnt;
    int32_t mostFavoriteCnt;
    int32_t elements[4];
    int32_t personality[8];
    int32_t favorite[5];
    int32_t mostFavoriteNum;
    int32_t mostFavorite[5];
    int32_t foodBox[GUILD_MONSTER_BOX];  // item indexes, -1 empty
    int32_t updateTime;
    // ---- run time ----
    Chara* monsterNpc;  // the room's GuildMonster NPC
    Chara* foodBoxNpc;  // the room's FoodBox NPC (the ItemBox NPC is GuildRecord::itemBox[slotIndex].npc)
    int32_t enemyNo;    // -1 keeps it out of battles
    int32_t slotIndex;
    int32_t roomFloorId;
    int32_t phaseStart;
    int32_t phaseLength;
    int32_t eatenItems[GUILD_MONSTER_EATEN];
    int32_t phase;  // 0 none, 1 awake, 2 asleep
    int32_t actionTimer;
    int32_t giftPending;
    int32_t giftItemId;
};

// A member entry has the layout of an address-book card; in a member list its fields mean:
//   level, graphicNo, ownTitle, charName  the member character's level, face image, own title, name
//   registSeq                             member number (1 + the highest one when the entry is made)
//   registNumber, cdkey                   the member character's regist number and account id
//   use                                   1 in use, 0 free (a free entry is all zero)
//   serverNumber                          server the member is online on, 0 while logged out
//   guildId                               the guild id; -1 while being removed or reported out
//   guildTitleId                          title 0..31; -1 expelled while away (not counted)
//   memberTitle, memberNumber             copies of guildTitleId and registSeq
//   owner                                 the member's own character while online on this server
// prev, next, hashNo, bookIndex and target are not used in member lists.
using GuildMember = AddressBookEntry;

struct GuildRecord {
    int32_t guildID;  // id slot + servernumber x 10000; -1 when no slot was free
    char CdKey[32];   // account id of the master
    int32_t RegistNumber;
    int32_t serverNumber;  // the server that created the guild
    int32_t roomType;
    int32_t floorID;  // -1 until the room is built
    char guildName[GUILD_NAME_SIZE];
    char roomName[GUILD_NAME_SIZE];
    char brief[GUILD_BRIEF_SIZE];
    int32_t createTime;
    int32_t lastAccess;  // activity stamp, first field of every change payload
    int32_t guildMark;   // the gold balance for the hall rent
    char titleName[GUILD_TITLE_MAX][GUILD_NAME_SIZE];
    int32_t commition[GUILD_TITLE_MAX];  // rights mask of each title
    GuildMonsterRecord monsters[GUILD_MONSTER_MAX];
    int32_t lastUpdate;   // NowTime of the last change a client must fetch again
    int32_t memberCount;  // counted members (got-out entries are not counted)
    int32_t state;        // GUILD_STATE_*
    int32_t rowDue;       // 1: the next save copy carries the guild row whatever its interval
    GuildRecord* prev;
    GuildRecord* next;
    GuildMember* members;  // GUILD_MEMBER_MAX entries, owned by the record
    // ---- kept by the item-box NPCs, never sent ----
    GuildRoom room[GUILD_ROOM_MAX];
    // itemBox[k] is the item box of the breeding room of monsters[k]; it moves with the monster.
    GuildItemBox itemBox[GUILD_ITEMBOX_MAX];
};

// ---- the guild list ----------------------------------------------------------------------------
// Head and tail of all known guilds (this server's and copies of other servers').
extern GuildRecord* GUILD_list;
extern GuildRecord* GUILD_listTail;
// Held while a record is linked in or unlinked; lookups walk the list without it.
extern std::mutex GUILD_listLock;
// Set while the list is being changed: linking and freeing. The periodic file writers stop walking
// as soon as either is set.
extern std::atomic<int> GUILD_busyFlag1;
extern std::atomic<int> GUILD_busyFlag2;
// NowTime seconds of the last breeding-room file and of the last guild item-box file; both are
// reset whenever a record is linked in or freed, so a list change postpones the next write.
extern uint32_t GUILD_lastBreedingRoomSave;
extern uint32_t GUILD_lastItemBoxSave;
// The id slots (guildnum x 2 + 1 entries, 0 free, 1 taken) and their lock.
extern int32_t* GUILD_idSlots;
extern int GUILD_idSlotNum;
extern std::mutex GUILD_idSlotLock;

// A zeroed record with its zeroed member list and empty monster slots and boxes (GUILD_clearMonsterSlot), in
// no list; null when memory runs out.
GuildRecord* GUILD_allocGuild();
// Appends a record at the tail under the list lock (any thread).
void GUILD_linkGuild(GuildRecord* guild);
// Unlinks the record under the list lock and frees it with its member list; the id slot stays taken.
void GUILD_freeGuild(GuildRecord* guild);
// Takes the first free id slot: its guild id, or -1 when none is free.
int GUILD_takeIdSlot();
// Marks the slot of a loaded guild of this server as taken.
void GUILD_markIdSlot(int guildId);

// ---- lookups (a negative id finds nothing) -------------------------------------------------------
GuildRecord* GUILD_getGuild(int guildId);
GuildMember* GUILD_getMemberByNumber(int guildId, int memberNumber);
GuildMember* GUILD_getCharGuildMember(Chara* chara, int memberNumber);
GuildMember* GUILD_findMember(GuildRecord* guild, const char* cdKey, int registNumber);
// The character's guild while both its guild id and its guild pointer are set; null otherwise.
GuildRecord* GUILD_charGuild(const Chara* chara);
// Whether the character is the guild's recorded master (account id and registration number).
bool GUILD_isMaster(const GuildRecord* guild, const Chara* chara);
// The character's own entry in its guild; null without a guild pointer, for guild id -1 or no match.
GuildMember* GUILD_getMyMemberEntry(Chara* chara);
// The character's guild fields to no guild (pointer null, ints -1, -1, -1, 0, 0, 0, 0).
void GUILD_clearCharGuild(Chara* chara);
// The rights of title `title` of the guild; 0 for a title outside 0-31.
int GUILD_getTitleRights(const GuildRecord* guild, int title);
// The rights of the character's own title in its guild; 0 outside a guild.
int GUILD_getCharRights(Chara* chara);

// ---- founding and joining -----------------------------------------------------------------------
void GUILD_createGuild(Chara* chara, const char* guildName, const char* roomName);
// Completion of the guild's database insert: ok 1 finishes the creation, 0 frees the record.
void GUILD_createGuildDone(Chara* chara, GuildRecord* guild, int ok);
int addInitialGuildMember(Chara* chara, GuildRecord* guild);
int GUILD_joinMember(Chara* newMember, Chara* inviter, int guildId);
// Window 389: the invited player's answer (1 OK).
void GUILD_answerInvite(Chara* invitee, int answer);
GuildMember* GUILD_addMemberFromChar(Chara* chara, CharaPlayerAux* aux, int guildId);
// A free entry numbered for a member known only by name; the caller fills the rest.
GuildMember* GUILD_allocMemberSlot(GuildRecord* guild);
// Copies the character's values into its entry (2 own title, 16 level, 64 face) and tells everyone.
void GUILD_updateMember(Chara* chara, int flags);

// ---- titles and names ---------------------------------------------------------------------------
void GUILD_setMemberTitle(GuildRecord* guild, GuildMember* member, int titleId);
void GUILD_setMemberTitleByNumber(int guildId, int memberNumber, int titleId);
void setGuildTitle(Chara* chara, int guildId, const char* titleName, int commition, int index);
// index -1 clears all 32 titles.
void GUILD_delGuildTitle(Chara* chara, int guildId, int index);
void GUILD_sendTitleList(Chara* chara, int guildId);
void renameGuild(Chara* chara, const char* guildName, const char* roomName);
// The 32 titles of a new guild: title 0 the master's (rights 31), 1..31 "not set" (rights 64).
void GUILD_setDefaultTitles(GuildRecord* guild);

// ---- login and logout ---------------------------------------------------------------------------
// The guild step of a login completion: links the character to its entry, or takes it out.
void GUILD_memberLogin(Chara* chara);
// The guild step of a logout: the entry goes offline.
void GUILD_memberLogout(Chara* chara);

// ---- departures and dissolution -----------------------------------------------------------------
// The character leaves its guild.
void delGuildMember(Chara* chara);
// Member memberNumber of the guild is expelled while not online here (its entry stays, title -1).
void delGuldMember(Chara* chara, int guildId, int memberNumber);
// A game master hands the master role of chara's guild to member memberNumber.
void changeMasterToIndex(Chara* chara, int memberNumber);
// Dissolves a guild; chara may be null (the system).
void writeOffGuildStart(Chara* chara, int guildId);
// The answers to windows 382 and 393 of the guild-dissolving NPC.
void GUILD_delNpcAnswer(Chara* npc, Chara* work, int fd, int button);
void GUILD_delNpcConfirm(Chara* npc, Chara* chara, int fd, int button);
// The master-handover NPC's check: 1 when chara may hand over, else 0 and the refusal text in text.
int GUILD_checkMasterHandover(Chara* npc, Chara* chara, char* text, size_t textSize);
// The system mail to every used entry of the guild (this server's address book, else the link).
void GUILD_sendSysMailToMembers(GuildRecord* guild, const char* text);

// ---- game master summary ------------------------------------------------------------------------
// The request of the getGuild command, carried by the database job that fills it.
struct GuildInfoQuery {
    int32_t guildID;
    int32_t memberCount;
    char masterName[32];
};
// Completion of that job: message 2210 to chara; frees info (MyAlloc) in every case.
void GUILD_showGuildInfo(Chara* chara, GuildInfoQuery* info);

// ---- log ----------------------------------------------------------------------------------------
// One GUILD log line for the acting character with its guild id of the moment (the system without one).
void GUILD_log(Chara* chara, const char* action);
