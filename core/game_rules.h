#pragma once
// The game rules of "dravo.cf": one global record filled once at start-up, plus the getters that
// look a key up in the file image with a default, so a missing file or key never stops the server.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <set>

// Room of the two integer lists (`tohelosmap`, `duelmap`); places past the count hold -1.
constexpr int GAMERULES_INTLIST_MAX = 100;
// The "equipmax_%s" keys: place in `GameRulesRecord::equipmax`, key suffix and default, in file order.
#define GAMERULES_EQUIPMAX_LIST(X)     \
    X(LUCK, luck, 5)                   \
    X(CHARISMA, charisma, 100)         \
    X(CHARM, charm, 100)               \
    X(POISON, poison, 100)             \
    X(SLEEP, sleep, 100)               \
    X(STONE, stone, 100)               \
    X(DRUNK, drunk, 100)               \
    X(CONFUSION, confusion, 100)       \
    X(AMNESIA, amnesia, 100)           \
    X(CRITICAL, critical, 100)         \
    X(COUNTER, counter, 100)           \
    X(HITRATE, hitrate, 100)           \
    X(AVOID, avoid, 100)               \
    X(STAMINA, stamina, 100)           \
    X(DEX, dex, 100)                   \
    X(INTELLIGENCE, intelligence, 100) \
    X(ADM, adm, 500)                   \
    X(RSS, rss, 500)

enum GameRulesEquipMax {
#define GAMERULES_EQUIPMAX_ENUM(id, suffix, defaultValue) EQUIPMAX_##id,
    GAMERULES_EQUIPMAX_LIST(GAMERULES_EQUIPMAX_ENUM)
#undef GAMERULES_EQUIPMAX_ENUM
};
#define GAMERULES_EQUIPMAX_ONE(id, suffix, defaultValue) +1
constexpr int GAMERULES_EQUIPMAX_NUM = 0 GAMERULES_EQUIPMAX_LIST(GAMERULES_EQUIPMAX_ONE);
#undef GAMERULES_EQUIPMAX_ONE
// The growth rows (`charvitrate`, `petstrrate`, ...) hold seven floats each.
constexpr int GAMERULES_GROWTH_NUM = 7;

struct GameRulesRecord {
    int32_t loginnum;
    int32_t maxlevel;
    int32_t useexplist;
    int32_t useenemyexplist;
    int32_t usepartyexplist;
    char explistfile[64];
    char loginpointfile[64];
    char passivefile[64];
    char itemmaterialextfile[64];
    char skillgroupfile[64];
    char petstylefile[64];
    char enemyexplistfile[64];
    char partyexplistfile[64];
    int32_t baseexprate;
    int32_t battleskillexprate;
    int32_t productskillexprate;
    int32_t charuppoint;
    int32_t petuppoint;
    int32_t checkfplp0gold;
    int32_t fplpprice;
    int32_t lpprice;
    int32_t fevermax;
    int32_t feveroneday;
    int32_t maxgoldhave;
    int32_t maxpoolgoldhave;
    int32_t initcharm;
    int32_t initsta;
    int32_t initdex;
    int32_t initint;
    int32_t initcharskillslot;
    int32_t initfame;
    int32_t maxfame;
    int32_t minfame;
    int32_t fameoneday;
    int32_t famemaxday;
    int32_t tohelosopt;
    int32_t tohelosmap[GAMERULES_INTLIST_MAX];
    int32_t tohelosmapnum;  // values stored, at most GAMERULES_INTLIST_MAX
    int32_t duelmapopt;
    int32_t duelmap[GAMERULES_INTLIST_MAX];
    int32_t duelmapnum;  // values stored, at most GAMERULES_INTLIST_MAX
    int32_t anitcheatingflg;
    int32_t highspeedblock;
    int32_t highspeedmovenum;
    int32_t useheadcoverlist;
    char headcoverlistfile[64];
    char itemlimitfile[64];
    int32_t usechannel;
    // Heap array (MyAlloc) with room for randomshotdamagenum + 5 floats; randomshotdamagenum is
    // one less than the number of values (the commas of a list without empty entries).
    float* randomshotdamage;
    uint8_t randomshotdamagenum;
    int32_t usepettrainmax;
    int32_t maxloyalty;
    int32_t chardeleteflg;
    int32_t stallflg;
    int32_t stallmax;
    int32_t criticaldmgmode;
    int32_t pethelpchecklevel;
    int32_t globaldexrearrangeratepve;
    int32_t globaldexrearrangeratepvp;
    double criticalrate;
    int32_t maxskillnum;
    int32_t maxtechlevel;
    int32_t maxcraftskilllevel;
    int32_t maxrebirthlevel;
    int32_t maxskilllevel;
    int32_t maxallocpoint;
    int32_t maxcounter;
    std::set<int> assassinjobs;
    std::set<int> doctorjobs;
    std::set<int> nursejobs;
    std::set<int> stallmaps;
    int32_t consumptionratemode;
    int32_t skillsuccessprobmode;
    int32_t surprisalratemode;
    double assassinnormalrate;
    int32_t magicbasedesired;
    int32_t magicbasedesiredpet;
    int32_t magicdesiredperlv;
    int32_t magicdesiredperlvpet;
    int32_t magicbaseadm;
    int32_t magicadmperlv;
    double magicmaxmagicpowerrate;
    double magicmaxmagicpowerratepet;
    double magicmaxmagicadmrate;
    double magicmaxmagicadmratepet;
    double poisondamagerate;
    double drunkdamagerate;
    int32_t checktoheloslevel;
    int32_t cap241;
    double cap241rate;
    float comborate;
    int32_t trainrate;
    float trainjobrate;
    int32_t sleepms;
    int32_t defaultloyalty;
    int32_t bankpage;
    std::set<int> sealjobs;
    int32_t sealrarerate[3];
    int32_t sealjobrate[3];
    int32_t sealmaxnormaljobrate;
    int32_t equipmax[GAMERULES_EQUIPMAX_NUM];  // "equipmax_%s", indexed by GameRulesEquipMax
    int32_t rank_up_lv[7];
    float charvitrate[GAMERULES_GROWTH_NUM];
    float enemyvitrate[GAMERULES_GROWTH_NUM];
    float charstrrate[GAMERULES_GROWTH_NUM];
    float enemystrrate[GAMERULES_GROWTH_NUM];
    float chardefrate[GAMERULES_GROWTH_NUM];
    float enemydefrate[GAMERULES_GROWTH_NUM];
    float charagirate[GAMERULES_GROWTH_NUM];
    float enemyagirate[GAMERULES_GROWTH_NUM];
    float charmagrate[GAMERULES_GROWTH_NUM];
    float enemymagrate[GAMERULES_GROWTH_NUM];
    float petvitrate[GAMERULES_GROWTH_NUM];
    float petstrrate[GAMERULES_GROWTH_NUM];
    float petdefrate[GAMERULES_GROWTH_NUM];
    float petagirate[GAMERULES_GROWTH_NUM];
    float petmagrate[GAMERULES_GROWTH_NUM];
    int32_t mergeinjuryrate;
    int32_t gatherinjuryrate;
    int32_t petdropbpmax;
    int32_t extbagpage;
    int32_t defaultbagsize;
    int32_t lotterypetfastmode;
    int32_t lotterypetrate[4];
    int32_t lotterygoldfastmode;
    int32_t lotterygoldrate[6];
    int32_t lotteryitemfastmode;
    int32_t lotteryitemrate[6];
    int32_t lootmode;
    int32_t dungeonclrcheck;
    int32_t partyexprate[5];
    int32_t embeddedkeshsv;
    int32_t magiccrit;
    int32_t magiccritrate;
    double magiccritdmgrate;
    int32_t magicmaxsumattr;
    int32_t magicattrrate;
    int32_t attackattrrate;
    int32_t attackmaxsumattr;
    int32_t avglvmode;
    int32_t logpacket;
    int32_t petpickchecklv;
    int32_t savemazemap;
    int32_t packet_ver;
    int32_t judgeitemlvcheck;
    int32_t repairitemlvcheck;
    int32_t statusresistancemode;
    char suitfile[64];
    char luafile[64];
    int32_t luatimeoutms;  // longest script call in milliseconds; 0: no limit
    int32_t luamemorymb;   // cap of the script state's memory in MiB; 0: no cap
    // Test installations only: the speed class 0-3 every pet-mail pet flies with; -1 rolls it.
    int32_t petmailspeedclass;
};

extern GameRulesRecord GameRules;

// The gold a character may carry or a pile may hold: `maxgoldhave` counts ten-thousands; computed in
// 64 bits and kept within what the 32-bit wallet and pile can hold.
int64_t GAMERULES_goldCeiling();
// The bank gold a player may keep: `maxpoolgoldhave` ten-thousands, in 64 bits and kept within what the
// 32-bit bank gold can hold.
int64_t GAMERULES_poolGoldCeiling();

// The program's own name (first command word after its last "/"), used by the usage text and
// the crash dump name.
extern char ServerProgramName[32];

// Loads "dravo.cf" of the working directory and fills GameRules; sets ServerProgramName from
// programPath and SetupConfig.configfilename to "setup.cf". A missing file gives every default.
void CONFIG_readGameRules(const char* programPath);
// Releases the file image and the heap parts of GameRules (for tests and a clean exit).
void CONFIG_releaseGameRules();

// Getters over the loaded file image (keys are matched without regard to ASCII case).
int CONFIG_getString(const char* key, char* dst, size_t capacity, const char* defaultText);
int CONFIG_getPath(const char* key, char* dst, size_t capacity, const char* defaultText);
int CONFIG_getInt(const char* key, int defaultValue);
double CONFIG_getDouble(const char* key, double defaultValue);
int CONFIG_getIntBounded(const char* key, int defaultValue, int* dst, int minimum, int maximum,
                         int defaultBelowMinimum);
int CONFIG_getIntList(const char* key, const char* defaultText, int* dst);
void CONFIG_getIntSet(const char* key, const char* defaultText, std::set<int>* dst);
void CONFIG_getIntArray(const char* key, const char* defaultText, int* dst, int count);
void CONFIG_getFloatList(const char* key, const char* defaultText, float* dst);
char* CONFIG_trim(char* text);

// The loop pause `sleepms`: scripts change it on the main loop (NLG.LowCpuUsage) while the dungeon,
// authentication and database workers read it for their own pauses, so it is read and written only
// through these.
inline int32_t GAMERULES_sleepMs() {
    return std::atomic_ref<int32_t>(GameRules.sleepms).load(std::memory_order_relaxed);
}
inline void GAMERULES_setSleepMs(int32_t ms) {
    std::atomic_ref<int32_t>(GameRules.sleepms).store(ms, std::memory_order_relaxed);
}
