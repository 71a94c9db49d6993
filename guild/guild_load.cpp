// The guild list with its module flags, and the guild load of start-up: queued as a database job
// whose completion reads the guild files, restores the guild rooms' objects and prints the banner
// that says the server is ready.

#include "guild/guild_services.h"

#include <cstring>

#include "core/alloc.h"
#include "core/console.h"
#include "core/init.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "db/db_services.h"
#include "guild/guild_db.h"
#include "map/map_services.h"
#include "platform/clock.h"

std::atomic<int> GUILD_loaded{0};

namespace {
constexpr int kMsgInitGuildList = 443;  // "[核心]初始化公会列表 ...\n"
}  // namespace

int GUILD_initIdSlots() {
    const int slots = SetupConfig.guildnum > 0 ? SetupConfig.guildnum * 2 + 1 : 1;
    auto* ids = static_cast<int32_t*>(MyAlloc(static_cast<int>(sizeof(int32_t)) * slots, __FILE__, __LINE__));
    if (!ids) return 0;
    std::memset(ids, 0, sizeof(int32_t) * static_cast<size_t>(slots));
    {
        std::lock_guard<std::mutex> lock(GUILD_idSlotLock);
        if (GUILD_idSlots) MyFree(GUILD_idSlots, __FILE__, __LINE__);
        GUILD_idSlots = ids;
        GUILD_idSlotNum = slots;
    }
    GUILD_busyFlag1.store(0);
    GUILD_busyFlag2.store(0);
    return 1;
}

int GUILD_init() {
    if (!GUILD_initIdSlots()) return 0;
    if (!GUILD_initRoomMapSet(SetupConfig.guildnum)) {
        CONSOLE_printf("initGuildMapArray Error\n");
        return 0;
    }
    GUILD_readMonsterFiles();
    CONSOLE_msg(kMsgInitGuildList);
    // The guilds are read here on the main thread, before any client is served; a load that failed
    // stops start-up, as the saves that follow would overwrite what it missed.
    if (!GUILD_DB_loadAllGuilds()) {
        CONSOLE_yellow("%s:%d err GUILD load failed\n", __FILE__, __LINE__);
        return 0;
    }
    if (DB_addSystemJob(DBCMD_LOAD_GUILDS, 1) == -1) return 0;
    GUILD_lastBreedingRoomSave = static_cast<uint32_t>(NowTime.sec);
    GUILD_lastItemBoxSave = static_cast<uint32_t>(NowTime.sec);
    return 1;
}

int GUILD_DB_loadGuildsCompletion(int) {
    GUILD_loadBreedingRoom();
    GUILD_loadItemBoxFile();
    // This server's guilds get their rooms (which start their monsters); the copies of other servers'
    // guilds only need their monsters' enemies for battles.
    for (GuildRecord* g = GUILD_list; g; g = g->next) {
        if (g->serverNumber == SetupConfig.servernumber) {
            GUILD_createGuildRoom(g);
            continue;
        }
        for (GuildMonsterRecord& m : g->monsters) {
            if (m.isUse == 0) continue;
            const GuildMonsterKindRow* kind = GUILD_getMonsterKind(m.monsterID);
            m.enemyNo = kind ? kind->enemyId : -1;
        }
    }
    GUILD_loaded.store(1);
    CONSOLE_msg(429);
    OBJECT_restoreItemGold(2);
    GUILD_readTitleList();

    char now[64];
    PLATFORM_dateTimeText(NowTime.sec, now, sizeof now);
    UTIL_setConsoleGreen();
    CONSOLE_printf("%s\n", INIT_RULE);
    INIT_printVersionTag();
    CONSOLE_printf(" %s", TRANSLATE_format(nullptr, 0, 172, now));
    CONSOLE_printf("%s\n", INIT_RULE);
    UTIL_resetConsoleColor();
    return 1;
}
