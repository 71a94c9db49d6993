// The guild files the main loop writes at their intervals: the breeding rooms ("breedingRoom.txt")
// and the guild item boxes of this server ("guildItemBox.txt"), both in the state directory.

#include <cstdio>

#include "core/console.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "guild/guild_services.h"

uint32_t GUILD_lastBreedingRoomSave = 0;
uint32_t GUILD_lastItemBoxSave = 0;

namespace {

// Walks the guild list for a periodic file, stopping early while the guild module is busy.
template <typename Fn>
void forGuildsUntilBusy(Fn fn) {
    for (GuildRecord* g = GUILD_list; g; g = g->next) {
        if (GUILD_busyFlag1.load() || GUILD_busyFlag2.load()) break;
        if (g->id == -1) continue;
        fn(g);
    }
}

}  // namespace

void GUILD_breedingRoomFileStep() {
    if (static_cast<uint32_t>(NowTime.sec) - GUILD_lastBreedingRoomSave <
        static_cast<uint32_t>(SetupConfig.breedingRoomSaveInterval))
        return;
    char path[256];
    std::snprintf(path, sizeof path, "%s/%s", SetupConfig.storedir, "breedingRoom.txt");
    FILE* f = std::fopen(path, "w");
    if (!f) {
        CONSOLE_warnTag();
        CONSOLE_msg(434);
        return;
    }
    forGuildsUntilBusy([f](GuildRecord* g) { GUILD_writeBreedingRoomLine(g, f); });
    std::fclose(f);
    CONSOLE_msg(426);
    GUILD_lastBreedingRoomSave = static_cast<uint32_t>(NowTime.sec);
}

void GUILD_itemBoxFileStep() {
    if (!GUILD_loaded.load()) return;
    if (static_cast<uint32_t>(NowTime.sec) - GUILD_lastItemBoxSave <
        static_cast<uint32_t>(SetupConfig.guildItemBoxSaveInterval))
        return;
    char path[256];
    std::snprintf(path, sizeof path, "%s/%s", SetupConfig.storedir, "guildItemBox.txt");
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        CONSOLE_warnTag();
        CONSOLE_msg(435);
        return;
    }
    forGuildsUntilBusy([f](GuildRecord* g) {
        if (g->serverNumber == SetupConfig.servernumber) GUILD_writeItemBoxBackup(g, f);
    });
    std::fclose(f);
    CONSOLE_msg(433);
    GUILD_lastItemBoxSave = static_cast<uint32_t>(NowTime.sec);
}
