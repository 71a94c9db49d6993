// The guild files the main loop writes at their intervals: the breeding rooms ("breedingRoom.txt")
// and the guild item boxes of this server ("guildItemBox.txt"), both in the state directory.

#include <cstdio>

#include "core/console.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "guild/guild_services.h"

namespace {

// Walks the guild list for a periodic file, stopping early while the guild module is busy.
template <typename Fn>
void forGuildsUntilBusy(Fn fn) {
    for (GuildRecord* g = GUILD_list; g; g = g->next) {
        if (GUILD_busyFlag1.load() || GUILD_busyFlag2.load()) break;
        if (g->guildID == -1) continue;
        fn(g);
    }
}

// Writes one periodic guild file in the state directory when its interval has passed since *last:
// failMsg when it cannot be opened, doneMsg when written.
template <typename Fn>
void writeGuildFile(uint32_t* last, int interval, const char* name, const char* mode, int failMsg,
                    int doneMsg, Fn writeGuild) {
    if (static_cast<uint32_t>(NowTime.sec) - *last < static_cast<uint32_t>(interval)) return;
    char path[256];
    std::snprintf(path, sizeof path, "%s/%s", SetupConfig.storedir, name);
    FILE* f = std::fopen(path, mode);
    if (!f) {
        CONSOLE_warnTag();
        CONSOLE_msg(failMsg);
        return;
    }
    forGuildsUntilBusy([&](GuildRecord* g) { writeGuild(g, f); });
    std::fclose(f);
    CONSOLE_msg(doneMsg);
    *last = static_cast<uint32_t>(NowTime.sec);
}

}  // namespace

void GUILD_breedingRoomFileStep() {
    writeGuildFile(&GUILD_lastBreedingRoomSave, SetupConfig.breedingRoomSaveInterval, "breedingRoom.txt", "w",
                   434, 426, [](GuildRecord* g, FILE* f) { GUILD_writeBreedingRoomLine(g, f); });
}

void GUILD_itemBoxFileStep() {
    if (!GUILD_loaded.load()) return;
    writeGuildFile(&GUILD_lastItemBoxSave, SetupConfig.guildItemBoxSaveInterval, "guildItemBox.txt", "wb",
                   435, 433, [](GuildRecord* g, FILE* f) {
                       if (g->serverNumber == SetupConfig.servernumber) GUILD_writeItemBoxBackup(g, f);
                   });
}
