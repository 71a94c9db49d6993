// Least forms of the guild start-up, the periodic guild files and the shutdown saves, until the
// guilds are built: the guild list stays empty and the guild load completes on the first
// main-loop pass, where it prints the ready banner.

#include "guild/guild_services.h"

#include "core/console.h"
#include "core/server.h"
#include "core/translate.h"
#include "db/db_services.h"
#include "map/map_services.h"
#include "platform/clock.h"

GuildRecord* GUILD_list = nullptr;
std::atomic<int> GUILD_loaded{0};
std::atomic<int> GUILD_busyFlag1{0};
std::atomic<int> GUILD_busyFlag2{0};
uint32_t GUILD_lastBreedingRoomSave = 0;
uint32_t GUILD_lastItemBoxSave = 0;

int GUILD_init() {  // PENDING(guild): queues the load; no worker reads the guild rows yet
    DbJob request{};
    request.command = DBCMD_LOAD_GUILDS;
    request.serial = -1;
    request.callback = -1;
    if (DB_addQue(&request, 1) == -1) return 0;
    return 1;
}

int GUILD_DB_loadGuildsCompletion(int) {  // PENDING(guild): no guilds to fix up yet
    GUILD_loadBreedingRoom();
    GUILD_loadItemBoxFile();
    GUILD_loaded.store(1);
    CONSOLE_msg(429);
    OBJECT_restoreItemGold(2);
    GUILD_readTitleList();

    static constexpr const char* kRule =
        "_______________________________________________________________________________";
    char now[64];
    PLATFORM_dateTimeText(NowTime.sec, now, sizeof now);
    UTIL_setConsoleGreen();
    CONSOLE_printf("%s\n", kRule);
    UTIL_resetConsoleColor();
    CONSOLE_write(TRANSLATE_getText(176));
    UTIL_setConsoleBanner();
    CONSOLE_printf("%sc%s", ServerVersion, BuildTag);
    UTIL_resetConsoleColor();  // the version's green background must not run on
    UTIL_setConsoleGreen();
    CONSOLE_printf(" %s", TRANSLATE_format(nullptr, 0, 172, now));
    CONSOLE_printf("%s\n", kRule);
    UTIL_resetConsoleColor();
    return 1;
}

void GUILD_loadBreedingRoom() {}  // PENDING(guild)
void GUILD_loadItemBoxFile() {}   // PENDING(guild)
void GUILD_readTitleList() {}     // PENDING(guild)

void GUILD_writeBreedingRoomLine(GuildRecord*, FILE*) {}  // PENDING(guild)
void GUILD_writeItemBoxBackup(GuildRecord*, FILE*) {}     // PENDING(guild)

int GUILD_DB_saveGuild(GuildRecord*) {
    return 1;
}  // PENDING(guild)
void GUILD_saveBreedingRoom(int) {}  // PENDING(guild)
int GUILD_DB_saveMonsters(GuildRecord*) {
    return 1;
}  // PENDING(guild)
void GUILD_writeTitleList() {}      // PENDING(guild)
void GUILD_saveItemBoxFile(int) {}  // PENDING(guild)
int GUILD_DB_saveItemBox(GuildRecord*) {
    return 1;
}  // PENDING(guild)
