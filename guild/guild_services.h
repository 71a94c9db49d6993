#pragma once
// What start-up, the main loop and shutdown call of the guilds: the guild list with its module
// flags, the guild start-up, the periodic guild files and the shutdown saves.

#include <atomic>
#include <cstdint>
#include <cstdio>

constexpr int GUILD_ROOM_MAX = 3;
struct GuildRoom {
    int32_t used;
    int32_t roomNumber;    // 1, 2 or 3
    int32_t itemBoxState;  // 1: the box is busy
};
struct Chara;

constexpr int GUILD_MEMBER_MAX = 110;
constexpr int GUILD_TITLE_MAX = 32;
// One member slot of a guild.
struct GuildMember {
    int32_t used;  // 1 used, 0 free, -1 the member has left (its character leaves at the next login)
    int32_t registNumber;
    char cdkey[32];
    Chara* chara;  // the member's character while it is in this server's world
    int32_t serverNumber;
    int32_t faceImage;
    int32_t title;  // 0 = master, 1-31 the titles
};
// The display summary of a pet kept in a guild item box; the full pet is a tbl_guildItemBoxPet row.
constexpr int GUILD_BOXPET_TECHS = 10;
struct GuildBoxPet {
    int32_t used;         // 1: a pet is stored
    int32_t boxPosition;  // 0-4, the row key of the pet's tbl_guildItemBoxPet row
    char name[32];
    char ownName[32];  // the name the player gave it, empty when none
    int32_t level, tribe, maxHp, maxFp, vital, str, tough, quick, magic, loyalty, skillSlots;
    int32_t baseImage, attack, defence, agility, spirit, recovery;
    uint8_t attrib[4];  // earth, water, fire, wind
    int32_t techId[GUILD_BOXPET_TECHS];
};

// What the main loop keeps of one box pet slot beside its record: the pet character behind it and the
// database job working on it. Only the main loop reads and writes it; a job carries its own copy of the
// pet's data, and its completion checks the slot still names that job before it changes anything.
struct GuildBoxPetSlot {
    Chara* kept;           // the pet put in, still in memory (its store job has not finished)
    int32_t storeJob;      // ticket of the queued store job of the kept pet, 0 none
    Chara* loading;        // the pet taken out of this slot, being filled from its row
    int32_t loadJob;       // ticket of that load job, 0 none
    int32_t loadPosition;  // the box position of that row
};

constexpr int GUILD_ITEMBOX_MAX = 3;
constexpr int GUILD_BOX_ITEMS = 20;
constexpr int GUILD_BOX_PETS = 5;
// One of a guild's three item boxes: the one holder of its items, pets and gold.
struct GuildItemBox {
    int32_t used;
    int32_t roomNumber;
    int64_t gold;
    int32_t items[GUILD_BOX_ITEMS];  // item indexes, -1 empty
    Chara* npc;                      // the ItemBox NPC serving the box
    GuildBoxPet pets[GUILD_BOX_PETS];
    // ---- kept by the ItemBox NPC, never saved ----
    Chara* holder;  // the member using the box, or none
    int32_t holderX, holderY;
    int32_t heldAt;  // NowTime seconds when the box was taken
    GuildBoxPetSlot petSlots[GUILD_BOX_PETS];
    // Database jobs still reading or writing the row of each box position: no other pet's row may be
    // written there until they are done.
    int32_t rowJobs[GUILD_BOX_PETS];
};

// PENDING(guild): the fields start-up, the main loop, shutdown, the character load and the login and
// logout completions use; guild monsters come with the guilds.
struct GuildRecord {
    int32_t id;  // -1 unused
    int32_t serverNumber;
    int32_t state;         // 0 active, 2 dissolving
    int32_t lastActivity;  // NowTime seconds of the last login or logout of a member
    char name[64];  // the guild's name (tbl_guild Name; the script readers answer at most 31 bytes of it)
    // PENDING(guild): room type, room name, brief, title names and member count come from tbl_guild with
    // the full guild load; until then they stay zero.
    int32_t roomType;
    char roomName[32];
    char brief[100];
    char titleName[GUILD_TITLE_MAX][32];
    int32_t memberNum;  // members counted by the guild record
    GuildRoom room[GUILD_ROOM_MAX];
    GuildItemBox itemBox[GUILD_ITEMBOX_MAX];
    int32_t titleRights[GUILD_TITLE_MAX];  // the rights word of each title (GUILD_RIGHT_*)
    GuildMember member[GUILD_MEMBER_MAX];
    GuildRecord* next;
};
// First guild of the guild list (follow `next`).
extern GuildRecord* GUILD_list;
// Module flags: the guilds are loaded; the two busy flags stop the periodic file writers.
extern std::atomic<int> GUILD_loaded;
extern std::atomic<int> GUILD_busyFlag1;
extern std::atomic<int> GUILD_busyFlag2;
// NowTime seconds of the last breeding-room file and of the last guild item-box file.
extern uint32_t GUILD_lastBreedingRoomSave;
extern uint32_t GUILD_lastItemBoxSave;

// Start-up: queues the guild load (database command 26). 1 on success, 0 stops start-up.
int GUILD_init();
// Completion of database command 26 on the main loop: the guild fix-ups, then the ready banner
// (message 172).
int GUILD_DB_loadGuildsCompletion(int job);
void GUILD_loadBreedingRoom();
void GUILD_loadItemBoxFile();
void GUILD_readTitleList();

// ---- main loop: the periodic files ---------------------------------------------------------------
// Writes "breedingRoom.txt" when `breedingRoomSaveInterval` seconds have passed since the last one;
// a file that cannot be opened is tried again on the next pass.
void GUILD_breedingRoomFileStep();
// Once the guilds are loaded, writes "guildItemBox.txt" (this server's guilds) when
// `guildItemBoxSaveInterval` seconds have passed since the last one.
void GUILD_itemBoxFileStep();
void GUILD_writeBreedingRoomLine(GuildRecord* guild, FILE* file);
void GUILD_writeItemBoxBackup(GuildRecord* guild, FILE* file);

// ---- shutdown saves (nonzero on success) ---------------------------------------------------------
int GUILD_DB_saveGuild(GuildRecord* guild);
void GUILD_saveBreedingRoom(int mode);
int GUILD_DB_saveMonsters(GuildRecord* guild);
void GUILD_writeTitleList();
void GUILD_saveItemBoxFile(int mode);
int GUILD_DB_saveItemBox(GuildRecord* guild);

// ---- members (character load, login and logout) ------------------------------------------------
// The guild of the guild list with that id; null when the id is negative or not in the list.
GuildRecord* GUILD_getGuild(int guildId);
// The character's slot in the guild its guild pointer names (used, same registration number and
// account key), or null.
GuildMember* GUILD_getMyMemberEntry(Chara* chara);
// The floor id of the guild's room, or -1 when the guild has none.
int GUILD_getRoomFloor(const GuildRecord* guild);
// The rights word of title index `title` of the guild; 0 for no rights or a title outside 0-31.
int GUILD_getTitleRights(const GuildRecord* guild, int title);
// The right that lets a member delete other players' messages on the board of the guild's room.
constexpr int GUILD_RIGHT_BOARD = 0x10;
// The right to use the guild's item boxes.
constexpr int GUILD_RIGHT_ITEMBOX = 0x100;
// Resets the character's guild block (guild id, title id and sequence -1) and its guild pointers.
void GUILD_clearCharGuild(Chara* chara);
// Takes the character out of its guild (nothing without a guild pointer or member slot).
void delGuildMember(Chara* chara);
// Copies the character's data into its member slot and notifies the members (flag bits say what).
void GUILD_updateMember(Chara* chara, int flags);
// A guild change that another server stored (its db_guild key's name and number, the change text).
void GUILD_recvBroadcast(const char* name, int number, const char* value);
// The rent step of a member's login (1) or logout (0): the master hears the days the rent still pays
// for (message 1474), others of title 0 lose it while the game rule daychargetouse is on.
void GUILD_rentNotice(Chara* chara, int login);
// Guild group mail that reached this server for the members of one title; 1 when it was handled.
int GUILD_groupMail(const char* fromCdkey, int fromRegnum, int titleKey, const char* text, int option);
// Database worker: fills a guild record from one "SELECT * FROM tbl_guild" row; false when it cannot.
class SqlRow;
bool GUILD_DB_rowToGuild(const SqlRow& row, GuildRecord* guild);
// Database worker: a member slot from a row of "SELECT Lv, FaceImageNumber, sequence, RegistNumber,
// CdKey, Name, OwnTitle FROM tbl_character".
void GUILD_DB_loadMembers(GuildRecord* guild, const SqlRow& row);
// A guild record that no list holds (the load's own), freed again.
GuildRecord* GUILD_allocGuild();
void GUILD_freeGuild(GuildRecord* guild);

// ---- login steps -------------------------------------------------------------------------------
struct Chara;
// Adds the day's fever allowance to the active guild monsters of the character's guild.
void GUILD_addFeverShare(Chara* chara, int allowance);
// 1 while the guild monsters' clock runs: a game master's activetime toggles it, a login of a
// character whose game-master level is 0 sets it to 1, a game master's login shows it.
extern int GuildMonsterClockFlag;

// ---- guild monsters in battle ------------------------------------------------------------------
// One of the three monsters a guild room raises.
struct GuildMonsterRecord {
    char name[32];
    int32_t kind;    // row of the guild monster kind table
    int32_t stage;   // growth stage: row of the rank table; 6 the final stage
    int32_t growth;  // growth value, for the battle level
};
// A row of the guild monster kind table: the enemy the monster is made from and its two display
// numbers in battle.
struct GuildMonsterKindRow {
    int32_t enemyId;
    int32_t se;
    int32_t bg;
};
// A row of the guild monster rank table: the battle level is r1 x growth value / r2.
struct GuildMonsterRankRow {
    int32_t r1;
    int32_t r2;
};
extern const GuildMonsterKindRow* GUILD_monsterKindTable;
extern int GUILD_monsterKindNum;
extern const GuildMonsterRankRow* GUILD_monsterRankTable;
extern int GUILD_monsterRankNum;
// The row of the kind or rank table, null outside it.
const GuildMonsterKindRow* GUILD_getMonsterKind(int kind);
const GuildMonsterRankRow* GUILD_getMonsterRank(int stage);
// Monster k (0-2) of the guild's rooms, null when it has none.
GuildMonsterRecord* GUILD_getRoomMonster(GuildRecord* guild, int k);

// ---- window answers ------------------------------------------------------------------------------
// Window 388: the player chose whom to invite into its guild.
void GUILD_inviteMember(Chara* chara, int button, const char* text);
// Window 389: the invited player's answer.
void GUILD_answerInvite(Chara* chara, int button);
