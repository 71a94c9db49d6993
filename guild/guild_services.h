#pragma once
// What start-up, the main loop and shutdown call of the guilds: the guild start-up, the periodic guild
// files and the shutdown saves. The records, the guild list and membership are in guild/guild.h.

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "guild/guild.h"
#include "guild/guild_files.h"
#include "guild/guild_monster.h"
#include "guild/guild_npc.h"
#include "guild/guild_room.h"

// The guilds are loaded (set by the load completion).
extern std::atomic<int> GUILD_loaded;

// The id slots, all free, and the list's busy flags cleared; 0 when the slots cannot be allocated.
int GUILD_initIdSlots();
// Start-up: the id slots, then every guild read from the database on this thread, then database command 26
// queued for the fix-ups of its completion. 1 on success, 0 (a failed read too) stops start-up.
int GUILD_init();
// Completion of database command 26 on the main loop: the guild fix-ups, then the ready banner
// (message 172).
int GUILD_DB_loadGuildsCompletion(int job);

// ---- main loop: the periodic files ---------------------------------------------------------------
// Writes "breedingRoom.txt" when `breedingRoomSaveInterval` seconds have passed since the last one;
// a file that cannot be opened is tried again on the next pass.
void GUILD_breedingRoomFileStep();
// Once the guilds are loaded, writes "guildItemBox.txt" (this server's guilds) when
// `guildItemBoxSaveInterval` seconds have passed since the last one.
void GUILD_itemBoxFileStep();

// ---- shutdown saves (nonzero on success) ---------------------------------------------------------
int GUILD_DB_saveGuild(GuildRecord* guild);
int GUILD_DB_saveMonsters(GuildRecord* guild);
int GUILD_DB_saveItemBox(GuildRecord* guild);

// ---- members (character load, login and logout) ------------------------------------------------
// The floor id of the guild's room, or -1 when the guild has none.
int GUILD_getRoomFloor(const GuildRecord* guild);
// The right that lets a member delete other players' messages on the board of the guild's room.
constexpr int GUILD_RIGHT_BOARD = 0x10;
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
// Database worker: the member slots of a guild from every character row naming it; false when the
// query failed.
class SqlConn;
bool GUILD_DB_readMembers(SqlConn& conn, GuildRecord* guild);
// ---- login steps -------------------------------------------------------------------------------
// Adds the day's fever allowance to the active guild monsters of the character's guild.
void GUILD_addFeverShare(Chara* chara, int allowance);
// 1 while the guild monsters' clock runs: a game master's activetime toggles it, a login of a
// character whose game-master level is 0 sets it to 1, a game master's login shows it.
extern int GuildMonsterClockFlag;

// ---- guild monsters in battle ------------------------------------------------------------------
// The kind and rank tables and their rows are in guild/guild_monster.h.
// Monster k (0-2) of the guild's rooms while it lives (isUse 1), else null.
GuildMonsterRecord* GUILD_getRoomMonster(GuildRecord* guild, int k);

// ---- window answers ------------------------------------------------------------------------------
// Window 388: the player chose whom to invite into its guild.
void GUILD_inviteMember(Chara* chara, int button, const char* text);

// ---- the guild database commands and what the character load and save use ------------------------
// Database command workers (job number in, 1 success, 0 failure).
int GUILD_DB_createGuild(int job);
int GUILD_DB_queryGuildInfoJob(int job);
int GUILD_DB_setMemberTitle(int job);
// Queues command 29 for a member's title with a copy of the entry made here on the main loop, which
// the worker reads and the completion frees. -1 when it cannot be queued.
int GUILD_DB_queueMemberTitle(const GuildMember* member);
int GUILD_DB_setMemberTitleCompletion(int job);
int GUILD_DB_resetMonsterCloseness(int job);
// Queues command 30: the closeness of breeding room `room` of every member's row goes to 0. The job
// carries the guild id, never the record, which a dissolution may free before a worker takes the job.
// The job number, or -1 when it cannot be queued.
int GUILD_DB_queueClosenessReset(const GuildRecord* guild, int room);
// Completions of commands 23 and 24 on the main loop.
int GUILD_DB_createGuildCompletion(int job);
int GUILD_DB_queryGuildInfoCompletion(int job);

// What a member entry is made of, read from a character row or taken from a loaded character.
struct GuildMemberRow {
    int32_t level;
    int32_t graphicNo;
    int32_t sequence;
    int32_t registNumber;
    char cdkey[32];
    char name[32];
    int32_t titleId;
    char ownTitle[32];
};
// Fills the first free member entry of the guild from the row; a full list drops it. The entry, or null.
GuildMember* GUILD_DB_addMemberRow(GuildRecord* guild, const GuildMemberRow& row);
// Links a record that GUILD_DB_rowToGuild filled into the guild list; a guild of this server takes its
// id slot and counts towards guildnum. Main loop (or start-up) only.
void GUILD_DB_linkLoadedGuild(GuildRecord* guild);
// What a character save writes of its guild: a copy of the row and monster slots, made on the main
// loop when the save is queued (never read from the live record by the worker).
struct GuildSaveCopy {
    GuildRecord guild;  // members is null
    int32_t saveRow;    // the guild row is due (guildSaveInterval passed, lastAccess already stamped)
    // The boxed items' data, copied with the rest (guild/guild_box_save.h); null when it could not be.
    struct GuildBoxSnapshot* boxes;
};
// Main loop: the copy for a save of chara, or null (no guild of this server). Stamps lastAccess of the
// live guild when its row is due.
GuildSaveCopy* GUILD_DB_makeSaveCopy(Chara* chara);
void GUILD_DB_freeSaveCopy(GuildSaveCopy* copy);
// Database worker, inside the character's save transaction: the due guild row (a missing row is
// reported and does not fail), the monster rows and the item boxes. False fails the character save.
bool GUILD_DB_saveForCharacter(const GuildSaveCopy* copy);

// ---- box moves and the saves that carry them (guild/guild_box_save.h) ----------------------------
// Main loop, after a move of an item or of gold between the mover and a box of its guild: the mover's
// save is queued at once (behind one still running); until it is written the guild's lines stay out of
// the state files, which would otherwise restore a box ahead of the mover's bag after a crash.
void GUILD_boxMoved(Chara* mover);
// Database worker, after the transaction of a save carrying this copy committed.
void GUILD_DB_boxSaveCommitted(const GuildSaveCopy* copy);
// The guild whose boxes a save copy writes, or -1: the queue runs such saves of one guild in order.
int GUILD_DB_saveCopyBoxGuild(const GuildSaveCopy* copy);
// The day's hall rent from the fund of every founded guild of this server: a fund already below 0, or
// one the rent takes below 0 (its members are mailed first), dissolves its guild.
void GUILD_chargeDailyRent();
