// Start-up of the server: every step in its fixed order, each announced by its catalogue message.
#include "core/init.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "char/char_services.h"
#include "char/keshsv_proto.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/explist.h"
#include "core/function_table.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/msgtext.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/shutdown.h"
#include "core/start_lists.h"
#include "core/translate.h"
#include "core/yaml_tables.h"
#include "db/db_services.h"
#include "battle/battle_services.h"
#include "guild/guild_services.h"
#include "item/item_services.h"
#include "lua/npc_lua.h"
#include "map/map_services.h"
#include "net/auth.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"
#include "net/lz4frame.h"
#include "net/output.h"
#include "net/kwel_codec.h"
#include "net/kwel_send.h"
#include "npc/npc_services.h"
#include "platform/clock.h"
#include "platform/console_events.h"
#include "platform/crash.h"
#include "skill/skill_services.h"

PlatformMutex ServerThreadCountLock;
// Shown and changed by a game-master command; the output path decides on the client's preamble alone.
int NetNoCompress = 0;

namespace {

// What a failing step does: the failure path, or an immediate 0 without it.
enum StepFail { FAIL_PATH, FAIL_RETURN0 };

struct StartupStep {
    int message;   // catalogue message printed before the step, 0 none
    int (*run)();  // 1 to go on
    StepFail onFail;
};

// ---- single steps ------------------------------------------------------------------------------

int stepLogs() {
    if (!LOG_readConfig()) return 0;
    LOG_openAll();
    CONSOLE_msg(19);
    CONSOLE_msg(21);
    return 1;
}

int stepMemoryUnits() {
    if (SetupConfig.usememoryunit < 1 || SetupConfig.usememoryunitnum < 1) return 0;
    return MEMORY_initLock();
}

int stepDictionary() {
    CONNECT_loadDictionary("dict_s2c.txt");
    return 1;
}

int stepConnectionTable() {
    if (!CONNECT_initTable()) return 0;
    ServerThreadCount = 0;
    return 1;
}

int stepDatabaseQueue() {
    if (!DB_initQueue(SetupConfig.dbquenum)) return 0;
    ORM_initSessionPool();
    return 1;
}

int stepScriptState() {
    NPC_Lua_Init();  // a state that cannot be made is reported; later script steps see no state
    return 1;
}

int stepMigrations() {
    DB_runMigrations();
    return 1;
}

int stepChannels() {
    CHAT_initChannelTables();
    return 1;
}

int stepItemLimits() {
    ITEM_ReadItemLimitFile();
    return 1;
}

int stepObjects() {
    return OBJECT_initObjectArray(SetupConfig.objnum);
}

int stepGmHashes() {
    CHAR_initGmCommandHashes();
    return 1;
}

int stepCharArray() {
    return CHAR_initCharArray(SetupConfig.fdnum + SetupConfig.dummynum, SetupConfig.petnum,
                              SetupConfig.othercharnum);
}

int stepItems() {
    return ITEM_readItemFile() && ITEM_initItemArray(SetupConfig.itemnum);
}

int stepLoginPoints() {
    if (LOGINPOINT_readFile()) return 1;
    CONSOLE_msg(179);
    CONSOLE_warnTag();
    CONSOLE_msg(180);
    return 0;
}

int stepPassive() {
    if (PASSIVE_readFile()) return 1;
    CONSOLE_msg(3728);
    CONSOLE_warnTag();
    CONSOLE_msg(3729);
    return 0;
}

int stepSuitSet() {
    CHAR_initSuitSet();
    return 1;
}

int stepExpLists() {
    struct OptionalList {
        int32_t* sw;
        int message;
        int (*read)();
    };
    const OptionalList lists[] = {
        {&GameRules.useexplist, 158, CONFIG_readExpList},
        {&GameRules.useenemyexplist, 160, CONFIG_readEnemyExpList},
        {&GameRules.usepartyexplist, 164, CONFIG_readPartyExpList},
        {&GameRules.useheadcoverlist, 162, CONFIG_readHeadCoverList},
    };
    for (const auto& l : lists) {
        if (*l.sw != 1) continue;
        CONSOLE_msg(l.message);
        if (!l.read()) *l.sw = 0;  // the reader has printed its warning; the game runs without the list
    }
    return 1;
}

int stepItemTables() {
    return ITEM_initRankTable() && ITEM_initTypeImageTable();
}

int stepAddressBook() {
    ADDRESSBOOK_InitHash();
    return 1;
}

int stepNothing() {
    return 1;
}

int stepBattles() {
    return BATTLE_InitBattleArray(SetupConfig.battlenum);
}
int stepPetMail() {
    return PETMAIL_InitOffMsg(SetupConfig.addressbookoffmesgnum);
}

int stepPetStyle() {
    if (PETSTYLE_readFile()) return 1;
    CONSOLE_warnTag();
    CONSOLE_msg(3721);
    return 0;
}

int stepSkillPopulation() {
    DbJob request{};
    request.command = DBCMD_SKILL_POPULATION;
    request.serial = -1;
    request.fd = -1;
    request.callback = -1;
    int job = DB_addQue(&request, 2);
    if (job == -1) return 0;
    DB_applySkillPopulation(job);
    return 1;
}

int stepItemMaterialExt() {
    if (ITEMMATERIAL_readExtFile()) return 1;
    CONSOLE_warnTag();
    CONSOLE_msg(3723);
    return 0;
}

int stepTechArea() {
    return TECH_AREA_readFile(SetupConfig.techareafile);
}

int stepDebuggers() {
    if (!CHAR_initDebuggerList()) return 0;
    CHAR_clearGmCommandStates();
    return 1;
}

int stepHouses() {
    return HOUSE_initHouse() && HOUSE_initRoomFloors();
}
int stepMapJobs() {
    return MAP_autodungeon_initMapJobQueue(SetupConfig.mapjobnum);
}

int stepNpcFiles() {
    std::lock_guard<PlatformMutex> lock(NpcCreateLock);
    CONSOLE_msg(132);
    return NPC_readNpcFiles();
}

int stepProtocolServer() {
    return kwelproto_initServer() >= 0;
}

int stepProfileList() {
    if (!INIT_allocProfileList()) return 0;
    CONSOLE_msg(140);
    return 1;
}

int stepProfiles() {
    CONSOLE_msg(141, SetupConfig.profilelist, SetupConfig.profileversion);
    return PROFILE_ReadProfileList(SetupConfig.profileversion);
}

int stepAbout() {
    CONSOLE_msg(141, SetupConfig.aboutlist, SetupConfig.aboutversion);
    return INIT_readAboutList();
}

// The companion link's descriptor between the companion steps (-1: none).
int CompanionFd = -1;

int stepCompanion() {
    if (GameRules.embeddedkeshsv != 0) {
        KESHSV_InitEmbedded();
        CompanionFd = -1;
    } else {
        CompanionFd = NET_connectServer(SetupConfig.keshservport);
    }
    return 1;
}

void closeCompanion() {
    if (CompanionFd >= 0) CONNECT_closeFd(CompanionFd);
    CompanionFd = -1;
}

int stepProtocolClient() {
    if (keshsvproto_initClient() >= 0) return 1;
    closeCompanion();
    return 0;
}

int stepCompanionBuffers() {
    if (CONNECT_allocKeshRB(CompanionFd) && CONNECT_allocKeshWB(CompanionFd)) return 1;
    closeCompanion();
    return 0;
}

int stepCompanionLogin() {
    if (CompanionFd >= 0) {
        CONNECT_linkStartup(CompanionFd);
        CONSOLE_msg(149);
        keshsvproto_ACServerLogin_send(CompanionFd, SetupConfig.servernumber);
    } else if (GameRules.embeddedkeshsv == 0) {
        CONNECT_linkStartup(-1);
        CONSOLE_warnTag();
        CONSOLE_msg(147, SetupConfig.keshserv, static_cast<int>(SetupConfig.keshservport));
    }
    return 1;
}

int stepGenLog() {
    kwelproto_openGenLog(SetupConfig.zqgenlogfilename);
    return 1;
}

int stepRestoreObjects() {
    OBJECT_restoreItemGold(0);
    return 1;
}

// Messages 120 and 122 print their raw texts.
int msg120Houses() {
    CONSOLE_write(TRANSLATE_getText(120));
    return stepHouses();
}
int msg122Ships() {
    CONSOLE_write(TRANSLATE_getText(122));
    return SHIP_initShip();
}

// Start-up from the log configuration on, in order. Steps 1-7 (catalogue, banner, game rules,
// console events, options, environment, main configuration) run before this table.
const StartupStep kStartupSteps[] = {
    {17, stepLogs, FAIL_PATH},
    {0, stepMemoryUnits, FAIL_RETURN0},
    {0, stepDictionary, FAIL_PATH},
    {0, stepConnectionTable, FAIL_RETURN0},
    {0, NET_openListenSocket, FAIL_PATH},
    {25, FUNCTION_initTable, FAIL_PATH},
    {27, stepDatabaseQueue, FAIL_PATH},
    {0, stepScriptState, FAIL_PATH},
    {0, stepMigrations, FAIL_PATH},
    {29, AUTH_initQueue, FAIL_PATH},
    {0, stepChannels, FAIL_PATH},
    {168, stepItemLimits, FAIL_PATH},
    {31, stepObjects, FAIL_PATH},
    {0, stepGmHashes, FAIL_PATH},
    {33, stepCharArray, FAIL_PATH},
    {35, stepItems, FAIL_PATH},
    {178, stepLoginPoints, FAIL_PATH},
    {0, stepPassive, FAIL_PATH},
    {37, stepSuitSet, FAIL_PATH},
    {0, stepExpLists, FAIL_PATH},
    {0, stepItemTables, FAIL_PATH},
    {39, ITEM_readItemAutoFile, FAIL_PATH},
    {41, stepAddressBook, FAIL_PATH},
    {43, stepNothing, FAIL_PATH},
    {45, MSG_readMsgTxtFile, FAIL_PATH},
    {47, MSG_readBadMsgTxtFile, FAIL_PATH},
    {49, stepBattles, FAIL_PATH},
    {51, stepPetMail, FAIL_PATH},
    {53, TITLE_initTitleName, FAIL_PATH},
    {55, TITLE_initTitleConfig, FAIL_PATH},
    {57, ENEMY_readEnemyBaseFile, FAIL_PATH},
    {3720, stepPetStyle, FAIL_PATH},
    {59, ENEMY_readEnemyFile, FAIL_PATH},
    {61, ENEMY_readGroupFile, FAIL_PATH},
    {63, JOBS_readJobsFile, FAIL_PATH},
    {65, SKILL_readSkillFile, FAIL_PATH},
    {67, SKILL_readRebirthFile, FAIL_PATH},
    {69, SKILL_readBattleRebirthFile, FAIL_PATH},
    {71, TECH_readRidePetFile, FAIL_PATH},
    {77, stepSkillPopulation, FAIL_PATH},
    {73, ITEM_readRecipeFile, FAIL_PATH},
    {75, ITEM_readMaterialFile, FAIL_PATH},
    {3722, stepItemMaterialExt, FAIL_PATH},
    {79, SKILL_readSkillExpFile, FAIL_PATH},
    {81, JOBS_ANCESTRY_readFile, FAIL_PATH},
    {83, SKILL_readSkillLvFile, FAIL_PATH},
    {85, TECH_readTechFile, FAIL_PATH},
    {87, stepTechArea, FAIL_PATH},
    {3724, SKILLGROUP_readFile, FAIL_PATH},
    {89, stepDebuggers, FAIL_PATH},
    {91, MAP_autodungeon_readMakeTimeFile, FAIL_PATH},
    {93, NPC_readToBossNpcFile, FAIL_PATH},
    {95, PETMAIL_ReadImpossibleFile, FAIL_PATH},
    {97, PETMAIL_ReadMistakeFile, FAIL_PATH},
    {99, ENEMY_readEnemyAiFile, FAIL_PATH},
    {101, ENEMY_readEnemyMsgFile, FAIL_PATH},
    {103, MORPH_initMorph, FAIL_PATH},
    {104, MORPH_initMorphMub, FAIL_PATH},
    {108, MORPH_initGuise, FAIL_PATH},
    {110, BATTLE_ReadRssFile, FAIL_PATH},
    {116, CHAR_initEffect, FAIL_PATH},
    {118, MAP_initMap, FAIL_PATH},
    {0, msg120Houses, FAIL_PATH},
    {0, msg122Ships, FAIL_PATH},
    {124, stepMapJobs, FAIL_PATH},
    {126, ENCOUNT_initEncount, FAIL_PATH},
    {128, ITEMBOX_init, FAIL_PATH},
    {130, ITEMBOX_readGeneBoxRateFile, FAIL_PATH},
    {0, stepNpcFiles, FAIL_PATH},
    {134, stepProtocolServer, FAIL_PATH},
    {136, MAP_autodungeon_readBorderFile, FAIL_PATH},
    {138, WARP_readWarpFile, FAIL_PATH},
    {0, stepProfileList, FAIL_PATH},
    {0, stepProfiles, FAIL_PATH},
    {0, stepAbout, FAIL_PATH},
    {144, stepCompanion, FAIL_PATH},
    {145, stepProtocolClient, FAIL_PATH},
    {0, stepCompanionBuffers, FAIL_PATH},
    {0, stepCompanionLogin, FAIL_PATH},
    {0, stepGenLog, FAIL_PATH},
    {152, GUILD_init, FAIL_PATH},
    {154, stepRestoreObjects, FAIL_PATH},
};

// A failed step: stop the flag, wait for server threads (none exist yet), close the network.
int startupFailed() {
    ServerStopFlag = 1;
    CONSOLE_msg(156);
    for (;;) {
        std::lock_guard<PlatformMutex> lock(ServerThreadCountLock);
        if (ServerThreadCount <= 0) break;
    }
    NET_closeListenSocket();
    CONNECT_closeAll();
    return 0;
}

int lastTranslateIdForCrash() {
    return TRANSLATE_lastId();
}

void installCrashReport() {
    char prefix[128];
    std::snprintf(prefix, sizeof prefix, "%s%s.", ServerProgramName, BuildTag);
    PLATFORM_crashSetReportPrefix(prefix);
    PLATFORM_crashSetLastIdSource(lastTranslateIdForCrash);
    PLATFORM_crashSetCallback(INIT_crashFilter);
    PLATFORM_crashInstall();
}

}  // namespace

int INIT_startServer(int argc, char** argv, char** envp) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
    char overridePath[4096 + 16];
    std::snprintf(overridePath, sizeof overridePath, "%s/msg.yml", cwd);
    TRANSLATE_load(overridePath);

    SERVER_initBuildInfo();
    INIT_printBanner();
    PLATFORM_sleepMs(4000);

    CONFIG_readGameRules(argc > 0 ? argv[0] : "dravo");

    PLATFORM_consoleRestoreCtrlC();
    PLATFORM_consoleEventsInstall(INIT_consoleCtrlHandler);
    installCrashReport();

    if (!INIT_parseOptions(argc, argv)) return 0;

    if (SetupConfig.debuglevel > 2) {
        for (char** e = envp; e && *e; ++e) CONSOLE_printf("%s ", *e);
        CONSOLE_printf("\n");
    }

    CONSOLE_msg(15, SetupConfig.configfilename);
    const uint8_t optionLevel = SetupConfig.debuglevel;
    if (!CONFIG_readSetupFile()) return 0;
    if (optionLevel != 0 && SetupConfig.debuglevel < optionLevel) SetupConfig.debuglevel = optionLevel;
    NetNoCompress = SetupConfig.nocompress;
    PLATFORM_crashSetFullMemory(SetupConfig.debuglevel >= 4);
    if (SetupConfig.debuglevel != 0) CONFIG_dump();

    YamlTableLinks links;
    links.skillIndex =
        SKILL_getSkillIndex;  // the item, material and enemy-base look-ups come with their subsystems
    YAML_setTableLinks(links);

    for (const auto& step : kStartupSteps) {
        if (step.message) CONSOLE_msg(step.message);
        if (step.run()) continue;
        return step.onFail == FAIL_PATH ? startupFailed() : 0;
    }

    NowTimeOffset = 0;
    if (KeshLinkFd < 0 && GameRules.embeddedkeshsv == 0 && KeshReconnecting.load() == 0)
        NET_startKeshReconnect();
    return 1;
}
