#pragma once
// The server's twelve game-event logs: one text file per log type, named by the log configuration,
// the formatters of the common events, and the daily rotation.

#include <cstdio>

// Order and numbers are part of the log configuration's meaning; the table in log.cpp follows it.
enum LogType {
    LOG_TALK = 0,
    LOG_PROC = 1,
    LOG_ITEM = 2,
    LOG_PET = 3,
    LOG_LOGIN = 4,
    LOG_BREAK = 5,
    LOG_BATTLE = 6,
    LOG_GOLD = 7,
    LOG_PETMAIL = 8,
    LOG_GUILD = 9,
    LOG_GUILDMONSTER = 10,
    LOG_SKILL = 11,
    LOG_TYPE_MAX = 12
};

struct LogTypeRow {
    const char* prefix;  // line prefix, e.g. "TALK: "
    const char* key;     // key of the log configuration, e.g. "talklog"
    char path[256];      // file path, filled from the configuration
    FILE* file;          // open file, or null
    bool keepOpen;       // every type but PROC
};
extern LogTypeRow LogTypeTable[LOG_TYPE_MAX];

// Reads "<logdir>/<logconfname>" (SetupConfig) into the rows' paths. 1, or 0 when it cannot be opened.
int LOG_readConfig();
// Opens the file of every kept-open type for appending (files open before are closed first).
void LOG_openAll();
// Appends prefix, formatted text and a line feed to the type's file. Safe from any thread.
void LOG_write(int type, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Renames every kept-open file to "<path>.YYYYMMDD" (the date of PreviousLocalTime, the clock reading
// before the hour changed) and opens it anew. The main loop calls it when the hour becomes `loghour`.
void LOG_rotate();
// Writes out what the kept-open files hold in their buffers, so a process that is killed loses at
// most the last second of lines. The main loop calls it once a second.
void LOG_flushAll();
// Flushes and closes every open log file.
void LOG_closeAll();

// Formatters of the common events; each stamps the line with the server clock (NowTm).
void LOG_gold(const char* account, const char* name, int amount, const char* action, int mapset, int floor,
              int x, int y);
void LOG_item(const char* account, const char* name, int itemId, const char* action, int mapset, int floor,
              int x, int y);
void LOG_pet(const char* ownerAccount, const char* ownerName, const char* petName, const char* petSecondName,
             int level, const char* action, int mapset, int floor, int x, int y);
void LOG_login(const char* account, const char* name, const char* action, int number, const char* detail);
void LOG_guild(int guildId, const char* account, int registNumber, const char* name, const char* action);
void LOG_guildMonster(int guildId, int monsterNo, const char* account, int registNumber, const char* name,
                      const char* action);
void LOG_skill(const char* charName, const char* account, int number, int skillId, int oldValue, int newValue,
               int gain);

// Name lookups of the item and skill tables, registered by their subsystems when they load.
// Item: the template's name for an id, or null when no template in use has it ("null" is written).
using LogItemNameLookup = const char* (*)(int itemId);
void LOG_setItemNameLookup(LogItemNameLookup fn);
// Skill: 0 when the id is outside the table or has no entry (nothing is written); otherwise 1 with
// *name set ("" when the entry's row is out of range).
using LogSkillNameLookup = int (*)(int skillId, const char** name);
void LOG_setSkillNameLookup(LogSkillNameLookup fn);
