// Start-up of the server: every step in its fixed order, each announced by its catalogue message.
#include "core/init.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "char/char_services.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/explist.h"
#include "core/function_table.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/main_loop.h"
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
#include "lua/lua_services.h"
#include "map/map_services.h"
#include "net/net_services.h"
#include "npc/npc_services.h"
#include "platform/clock.h"
#include "platform/console_events.h"
#include "platform/crash.h"
#include "platform/file_limit.h"
#include "skill/skill_services.h"

// Brings the server up. INIT_startServer loads the catalogue, the rules, the options and the main
// configuration itself, then walks kStartupSteps from top to bottom. An entry's message is printed
// before its function runs, and the first function to return 0 ends the walk and the start-up. The
// steps take sizes, names and switches from SetupConfig and GameRules, so both are filled before
// the walk. Adapters such as stepBattles give calls that need arguments the plain int() shape of
// the table.
PlatformMutex ServerThreadCountLock;
int FastNetFlag = 0;

namespace {

// What a failing step does: the failure path, or an immediate 0 without it.
enum StepFail { FAIL_PATH, FAIL_RETURN0 };

// The walk takes any non-zero result of run as success, so a function that reports failure with a
// negative number needs an adapter, as kwelproto_initServer has in stepProtocolServer.
struct StartupStep {
    const char* name;  // said on the console when the step fails
    int message;       // catalogue message printed before the step, 0 none
    int (*run)();      // 1 to go on
    StepFail onFail;
};

// ---- single steps ------------------------------------------------------------------------------

int stepLogs() {
    // The configuration is read before the logs are opened; when the read fails, no log is opened
    // and the start-up ends.
    if (!LOG_readConfig()) return 0;
    LOG_openAll();
    CONSOLE_msg(19);
    CONSOLE_msg(21);
    return 1;
}

int stepMemoryUnits() {
    // 1 and 1 is the smallest pair let through; with a 0 or a negative value in either field the
    // lock is not made.
    if (SetupConfig.usememoryunit < 1 || SetupConfig.usememoryunitnum < 1) {
        CONSOLE_warnTag();
        CONSOLE_yellow("usememoryunit (%d) and usememoryunitnum (%d) must both be at least 1\n",
                       SetupConfig.usememoryunit, SetupConfig.usememoryunitnum);
        return 0;
    }
    return MEMORY_initLock();
}

int stepDictionary() {
    // The outcome of the load is not looked at, so the dictionary cannot stop the start-up.
    CONNECT_loadDictionary("dict_s2c.txt");
    return 1;
}

// Descriptors the server holds besides its clients: standard streams, the poller, the listening socket,
// the companion link, the log files, the generator log and the database sessions, with room to spare.
constexpr long long kOwnDescriptors = 64;

// Every client connection takes a descriptor; a soft limit below the table would make accepts fail
// while the table still has room. Short of the hard limit the server still runs, with one warning.
int stepDescriptorLimit() {
    // An fdnum of 1000 asks for 1064 descriptors. If the soft limit is still 1024 after the
    // attempt to raise it, the warning is printed; a negative soft limit is taken as no figure and
    // brings none.
    const long long wanted = SetupConfig.fdnum + kOwnDescriptors;
    const PlatformFileLimit limit = PLATFORM_raiseOpenFileLimit(wanted);
    if (limit.soft >= 0 && limit.soft < wanted) {
        CONSOLE_warnTag();
        CONSOLE_yellow(
            "open-file limit %lld (hard %lld) is below the %lld descriptors fdnum %u needs; "
            "connections past it are refused\n",
            limit.soft, limit.hard, wanted, static_cast<unsigned>(SetupConfig.fdnum));
    }
    return 1;
}

// The two causes differ only in the text printed. The table entry is FAIL_RETURN0, so a failure
// here skips the thread wait and the closing of connections in startupFailed.
int stepConnectionTable() {
    if (!CONNECT_initTable()) {
        CONSOLE_warnTag();
        if (SetupConfig.fdnum == 0)
            CONSOLE_yellow("fdnum must be at least 1\n");
        else
            CONSOLE_yellow("the connection table of fdnum %u connections cannot be allocated\n",
                           static_cast<unsigned>(SetupConfig.fdnum));
        return 0;
    }
    // startupFailed waits until this count is 0 or less, so it is set before the later steps,
    // which can end there.
    ServerThreadCount = 0;
    return 1;
}

int stepDatabaseQueue() {
    // The session pool is set up only once the queue exists; a failed queue ends the step first.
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

// A run that ended without its shutdown (kill, power loss) left its players' accounts locked. None of
// them can be online before this server serves its first client, so their locks go; those of other
// servers stay. Without the database the locks stay too, and the server still starts.
int stepOwnLocks() {
    // A negative result is a failure and only warns, 0 says nothing, and a positive one is the
    // number of locks removed. The server name is all that is passed to tell own locks from
    // others, so servers sharing a database need different names.
    const int cleared = DB_clearOwnLocks(SetupConfig.gameservname);
    if (cleared < 0) {
        CONSOLE_warnTag();
        CONSOLE_yellow("the account locks of an earlier run of \"%s\" could not be removed\n",
                       SetupConfig.gameservname);
    } else if (cleared > 0) {
        CONSOLE_write(TRANSLATE_getText(4));
        CONSOLE_printf("removed %d account lock(s) left by an earlier run of \"%s\"\n", cleared,
                       SetupConfig.gameservname);
    }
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
    CHATMAGIC_initHashes();
    return 1;
}

int stepCharArray() {
    // The first size follows the connection table: an fdnum of 1000 with a dummynum of 20 asks for
    // 1020.
    return CHAR_initCharArray(SetupConfig.fdnum + SetupConfig.dummynum, SetupConfig.petnum,
                              SetupConfig.othercharnum);
}

int stepItems() {
    // The item file comes first; if it cannot be read, the item array is not created.
    return ITEM_readItemFile() && ITEM_initItemArray(SetupConfig.itemnum);
}

int stepLoginPoints() {
    // Unlike the optional lists of stepExpLists, a failed read here stops the server, after
    // message 179 and the tagged warning 180.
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

// Loads the lists that the game can do without. Each entry points at its switch inside GameRules,
// so clearing the switch after a failed read turns the list off for all code that tests that
// field. The step itself succeeds either way.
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
        // Only the exact value 1 loads a list; a 2 skips the read and stays 2.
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

// Fills the place of a step that has a message but no work, so message 43 is still printed in its
// turn.
int stepNothing() {
    return 1;
}

int stepBattles() {
    return BATTLE_InitBattleArray(SetupConfig.battlenum);
}
int stepPetMail() {
    // The timer is restarted only after the off-message store has been set up with its configured
    // size.
    if (!PETMAIL_InitOffMsg(SetupConfig.addressbookoffmesgnum)) return 0;
    MAIN_restartPetMailTimer();
    return 1;
}

int stepPetStyle() {
    if (PETSTYLE_readFile()) return 1;
    CONSOLE_warnTag();
    CONSOLE_msg(3721);
    return 0;
}

int stepSkillPopulation() {
    // The job number is handed on to the database call, so -1, which means no job was had, has to
    // be caught first.
    const int job = SKILL_addPopulationJob(2);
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
    // The key list is cleared only after the debugger list has been set up.
    if (!CHAR_initDebuggerList()) return 0;
    CHATMAGIC_clearCDKeyList();
    return 1;
}

int stepHouses() {
    // Room floors are set up after the houses and are not tried when the houses fail.
    return HOUSE_initHouse() && HOUSE_initRoomFloors();
}
int stepMapJobs() {
    return MAP_autodungeon_initMapJobQueue(SetupConfig.mapjobnum);
}

int stepNpcFiles() {
    // Held over the whole read and released on return, so code that creates NPCs under the same
    // lock waits until the files are done. Message 132 is printed inside the lock, which is why
    // the table entry has message 0.
    std::lock_guard<PlatformMutex> lock(NpcCreateLock);
    CONSOLE_msg(132);
    return NPC_readNpcFiles();
}

int stepProtocolServer() {
    // Turns the negative-for-failure result into the table's form: 0 or more becomes 1, and -1
    // becomes 0.
    return kwelproto_initServer() >= 0;
}

int stepProfileList() {
    // Message 140 follows a successful allocation, whereas a message in the table would be printed
    // before it.
    if (!INIT_allocProfileList()) return 0;
    CONSOLE_msg(140);
    return 1;
}

int stepProfiles() {
    // Message 141 needs the list name and version, and the walk prints messages without arguments,
    // so the step prints it itself. stepAbout does the same with its own pair.
    CONSOLE_msg(141, SetupConfig.profilelist, SetupConfig.profileversion);
    return PROFILE_ReadProfileList(SetupConfig.profileversion);
}

int stepAbout() {
    CONSOLE_msg(141, SetupConfig.aboutlist, SetupConfig.aboutversion);
    return PROFILE_ReadAboutList(SetupConfig.aboutversion);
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

// Start-up from the log configuration on, in order. The catalogue, the banner, the game rules,
// the console events, the options, the environment and the main configuration come before it.
const StartupStep kStartupSteps[] = {
    {"logs", 17, stepLogs, FAIL_PATH},
    {"memory units", 0, stepMemoryUnits, FAIL_RETURN0},
    {"compression dictionary", 0, stepDictionary, FAIL_PATH},
    {"descriptor limit", 0, stepDescriptorLimit, FAIL_PATH},
    {"connection table", 0, stepConnectionTable, FAIL_RETURN0},
    {"listening socket", 0, NET_openListenSocket, FAIL_PATH},
    {"function table", 25, FUNCTION_initTable, FAIL_PATH},
    {"database queue", 27, stepDatabaseQueue, FAIL_PATH},
    {"script state", 0, stepScriptState, FAIL_PATH},
    {"migrations", 0, stepMigrations, FAIL_PATH},
    {"account locks", 0, stepOwnLocks, FAIL_PATH},
    {"authentication queue", 29, AUTH_initQueue, FAIL_PATH},
    {"channels", 0, stepChannels, FAIL_PATH},
    {"item limits", 168, stepItemLimits, FAIL_PATH},
    {"objects", 31, stepObjects, FAIL_PATH},
    {"gm command hashes", 0, stepGmHashes, FAIL_PATH},
    {"characters", 33, stepCharArray, FAIL_PATH},
    {"items", 35, stepItems, FAIL_PATH},
    {"login points", 178, stepLoginPoints, FAIL_PATH},
    {"passive skills", 0, stepPassive, FAIL_PATH},
    {"suit sets", 37, stepSuitSet, FAIL_PATH},
    {"experience lists", 0, stepExpLists, FAIL_PATH},
    {"item tables", 0, stepItemTables, FAIL_PATH},
    {"item auto file", 39, ITEM_readItemAutoFile, FAIL_PATH},
    {"address book", 41, stepAddressBook, FAIL_PATH},
    {"boltac shop", 43, stepNothing, FAIL_PATH},
    {"messages", 45, MSG_readMsgTxtFile, FAIL_PATH},
    {"bad messages", 47, MSG_readBadMsgTxtFile, FAIL_PATH},
    {"battles", 49, stepBattles, FAIL_PATH},
    {"pet mail", 51, stepPetMail, FAIL_PATH},
    {"title names", 53, TITLE_initTitleName, FAIL_PATH},
    {"title rules", 55, TITLE_initTitleConfig, FAIL_PATH},
    {"enemy bases", 57, ENEMY_readEnemyBaseFile, FAIL_PATH},
    {"pet styles", 3720, stepPetStyle, FAIL_PATH},
    {"enemies", 59, ENEMY_readEnemyFile, FAIL_PATH},
    {"enemy groups", 61, ENEMY_readGroupFile, FAIL_PATH},
    {"jobs", 63, JOBS_readJobsFile, FAIL_PATH},
    {"skills", 65, SKILL_readSkillFile, FAIL_PATH},
    {"rebirth", 67, SKILL_readRebirthFile, FAIL_PATH},
    {"battle rebirth", 69, SKILL_readBattleRebirthFile, FAIL_PATH},
    {"ride pets", 71, TECH_readRidePetFile, FAIL_PATH},
    {"skill population", 77, stepSkillPopulation, FAIL_PATH},
    {"recipes", 73, ITEM_readRecipeFile, FAIL_PATH},
    {"materials", 75, ITEM_readMaterialFile, FAIL_PATH},
    {"extra materials", 3722, stepItemMaterialExt, FAIL_PATH},
    {"skill experience", 79, SKILL_readSkillExpFile, FAIL_PATH},
    {"job ranks", 81, JOBS_ANCESTRY_readFile, FAIL_PATH},
    {"skill levels", 83, SKILL_readSkillLvFile, FAIL_PATH},
    {"techniques", 85, TECH_readTechFile, FAIL_PATH},
    {"gathering areas", 87, stepTechArea, FAIL_PATH},
    {"skill groups", 3724, SKILLGROUP_readFile, FAIL_PATH},
    {"game masters", 89, stepDebuggers, FAIL_PATH},
    {"dungeon make times", 91, MAP_autodungeon_readMakeTimeFile, FAIL_PATH},
    {"dungeon npcs", 93, NPC_readToBossNpcFile, FAIL_PATH},
    {"pet mail areas", 95, PETMAIL_ReadImpossibleFile, FAIL_PATH},
    {"pet mail failures", 97, PETMAIL_ReadMistakeFile, FAIL_PATH},
    {"enemy ai", 99, ENEMY_readEnemyAiFile, FAIL_PATH},
    {"enemy messages", 101, ENEMY_readEnemyMsgFile, FAIL_PATH},
    {"morphs", 103, MORPH_initMorph, FAIL_PATH},
    {"mub2 morphs", 104, MORPH_initMorphMub, FAIL_PATH},
    {"guises", 108, MORPH_initGuise, FAIL_PATH},
    {"magic resistance", 110, BATTLE_ReadRssFile, FAIL_PATH},
    {"map effects", 116, CHAR_initEffect, FAIL_PATH},
    {"maps", 118, MAP_initMap, FAIL_PATH},
    {"houses", 0, msg120Houses, FAIL_PATH},
    {"ships", 0, msg122Ships, FAIL_PATH},
    {"dungeon maps", 124, stepMapJobs, FAIL_PATH},
    {"encounters", 126, ENCOUNT_initEncount, FAIL_PATH},
    {"item boxes", 128, ITEMBOX_init, FAIL_PATH},
    {"item box rates", 130, ITEMBOX_readGeneBoxRateFile, FAIL_PATH},
    {"npcs", 0, stepNpcFiles, FAIL_PATH},
    {"protocol server", 134, stepProtocolServer, FAIL_PATH},
    {"map borders", 136, MAP_autodungeon_readBorderFile, FAIL_PATH},
    {"warps", 138, WARP_readWarpFile, FAIL_PATH},
    {"profile table", 0, stepProfileList, FAIL_PATH},
    {"profiles", 0, stepProfiles, FAIL_PATH},
    {"about list", 0, stepAbout, FAIL_PATH},
    {"companion", 144, NET_startupCompanion, FAIL_PATH},
    {"protocol client", 145, NET_startupCompanionProtocol, FAIL_PATH},
    {"companion buffers", 0, NET_startupCompanionBuffers, FAIL_PATH},
    {"companion login", 0, NET_startupCompanionLogin, FAIL_PATH},
    {"generator log", 0, stepGenLog, FAIL_PATH},
    {"guilds", 152, GUILD_init, FAIL_PATH},
    {"restored objects", 154, stepRestoreObjects, FAIL_PATH},
};

// Every failed step is named, so no start-up ends without its reason.
void sayStepFailed(const StartupStep& step) {
    // The step's name is used because several entries have message 0, and their failure would
    // otherwise leave no hint of where the start-up ended.
    CONSOLE_errorTag();
    CONSOLE_yellow("start-up step \"%s\" failed\n", step.name);
}

// A failed step: name it, stop the flag, wait for server threads (none exist yet), close the network.
int startupFailed(const StartupStep& step) {
    sayStepFailed(step);
    // Raised before the wait below, so a thread that watches the flag can end and lower the count.
    ServerStopFlag = 1;
    CONSOLE_msg(156);
    for (;;) {
        // The lock is taken afresh on each pass and released at its end; holding it over the whole
        // loop would keep a finishing thread from lowering the count under the same lock.
        std::lock_guard<PlatformMutex> lock(ServerThreadCountLock);
        if (ServerThreadCount <= 0) break;
    }
    // The listening socket goes first, so no new client can arrive while the existing connections
    // are being closed.
    NET_closeListenSocket();
    CONNECT_closeAll();
    return 0;
}

int lastTranslateIdForCrash() {
    return TRANSLATE_lastId();
}

// Prefix, id source and callback are set before the install, so a crash right after it already
// finds them.
void installCrashReport() {
    char prefix[128];
    // Needs ServerProgramName, which CONFIG_readGameRules sets. The name "dravo" with a build tag
    // "7" gives "dravo7."; a longer result is cut to 127 characters.
    std::snprintf(prefix, sizeof prefix, "%s%s.", ServerProgramName, BuildTag);
    PLATFORM_crashSetReportPrefix(prefix);
    PLATFORM_crashSetLastIdSource(lastTranslateIdForCrash);
    PLATFORM_crashSetCallback(INIT_crashFilter);
    PLATFORM_crashInstall();
}

}  // namespace

// Returns 1 with the server ready for its main loop and 0 when a stage failed. The order matters:
// each stage before the table leaves global values that the next ones read.
int INIT_startServer(int argc, char** argv, char** envp) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
    // The 16 extra bytes hold "/msg.yml" after the longest directory that fits in cwd, so the path
    // is not cut.
    char overridePath[4096 + 16];
    std::snprintf(overridePath, sizeof overridePath, "%s/msg.yml", cwd);
    // Comes first because the messages printed from here on are looked up in the catalogue.
    TRANSLATE_load(overridePath);

    SERVER_initBuildInfo();
    INIT_printBanner();
    PLATFORM_sleepMs(4000);

    // Also sets ServerProgramName for the crash report and the default SetupConfig.configfilename.
    // It must stay ahead of INIT_parseOptions, or it would overwrite a file name chosen there. An
    // empty argument list gives the name "dravo".
    CONFIG_readGameRules(argc > 0 ? argv[0] : "dravo");

    PLATFORM_consoleRestoreCtrlC();
    PLATFORM_consoleEventsInstall(INIT_consoleCtrlHandler);
    installCrashReport();

    // Nothing has been opened for the network yet, so a refused option returns directly without
    // startupFailed.
    if (!INIT_parseOptions(argc, argv)) return 0;

    // The setup file has not been read at this point, so a debuglevel written there does not make
    // the environment print.
    if (SetupConfig.debuglevel > 2) {
        for (char** e = envp; e && *e; ++e) CONSOLE_printf("%s ", *e);
        CONSOLE_printf("\n");
    }

    CONSOLE_msg(15, SetupConfig.configfilename);
    // Saved because reading the setup file can replace debuglevel.
    const uint8_t optionLevel = SetupConfig.debuglevel;
    if (!CONFIG_readSetupFile()) return 0;
    // The higher level wins: 3 before the read and 1 in the file gives 3, while 2 and 4 gives 4. A
    // 0 before the read leaves the file's value alone.
    if (optionLevel != 0 && SetupConfig.debuglevel < optionLevel) SetupConfig.debuglevel = optionLevel;
    FastNetFlag = SetupConfig.nocompress;
    // Must follow the merge above, so that the final level decides; 4 and up turns full memory on.
    PLATFORM_crashSetFullMemory(SetupConfig.debuglevel >= 4);
    if (SetupConfig.debuglevel != 0) CONFIG_dump();

    YamlTableLinks links;
    links.skillIndex = SKILL_getSkillIndex;  // the item look-up comes with its subsystem
    links.materialIndex = ITEM_getMaterialIndex;
    links.enemyBaseIndex = ENEMY_getEnemyBaseIndexById;
    links.setEnemyBaseStyle = ENEMY_setEnemyBaseStyle;
    // Installed before the walk, so a table reader run by a step can already resolve ids through
    // these functions.
    YAML_setTableLinks(links);

    for (const auto& step : kStartupSteps) {
        if (step.message) CONSOLE_msg(step.message);
        if (step.run()) continue;
        // Only the memory units and the connection table return at once. Both come before the
        // listening socket is opened, so there is no socket to close; a step added after it should
        // use FAIL_PATH.
        if (step.onFail == FAIL_PATH) return startupFailed(step);
        sayStepFailed(step);
        return 0;
    }

    // Reached only when the whole table has passed, so a failed start-up does not begin the
    // companion's reconnecting.
    NowTimeAdjust = 0;
    NET_startupCompanionReconnect();
    return 1;
}
