#pragma once
// The main configuration record: one field per key of the main configuration file,
// read once at start-up and read-only afterwards.

#include <cstdint>

struct SetupConfigRecord {
    // 8-bit number
    uint8_t debuglevel;
    // 16-bit numbers
    uint16_t acservport;
    uint16_t keshservport;
    uint16_t port;
    uint16_t fdnum;
    uint16_t dummynum;
    // 32-bit numbers
    int32_t usememoryunit;
    int32_t usememoryunitnum;
    int32_t servernumber;
    int32_t adjusttime;
    int32_t shipadjust;
    int32_t reuseaddr;
    int32_t nodelay;
    int32_t oxelwritenum;
    int32_t oxelreadnum;
    int32_t petnum;
    int32_t othercharnum;
    int32_t dbport;
    int32_t dbengine;
    int32_t dbquenum;
    int32_t authquenum;
    int32_t objnum;
    int32_t itemnum;
    int32_t battlenum;
    int32_t autodungeonnum;
    int32_t housenum;
    int32_t mapjobnum;
    int32_t dungeonseed;  // test runs only: seeds both dungeon workers; 0 draws from the random device
    int32_t boltaclistnum;
    int32_t boltacnum;
    int32_t itemboxentrynum;
    int32_t chatmagiccdkeycheck;
    int32_t filesearchnum;
    int32_t npccreatenum;
    int32_t encountmemorynum;
    int32_t techareamemorynum;
    int32_t netiointerval;
    int32_t walkinterval;
    int32_t CAinterval;
    int32_t CDinterval;
    int32_t CharSaveinterval;
    int32_t Onelooptime;
    int32_t Petdeletetime;
    int32_t Itemdeletetime;
    int32_t getskillpopulationtime;
    int32_t addressbookoffmesgnum;
    int32_t protocolreadfrequency;
    int32_t allowerrornum;
    int32_t loghour;
    int32_t battledebugmsg;
    int32_t nologinrankdown;
    int32_t albumversion;
    int32_t fctime;
    int32_t fccount;
    int32_t fcwait;
    int32_t unfairuserdown;
    int32_t golddeletetime;
    int32_t timeoutsafetime;
    int32_t timeoutchecktime;
    int32_t housecontractserver;
    int32_t macrouserdown;
    int32_t mouselist;
    int32_t mousecount;
    int32_t housetime;
    int32_t nocompress;
    int32_t betaserver;
    int32_t guildnum;
    int32_t guildSaveInterval;
    int32_t breedingRoomSaveInterval;
    int32_t daychargetouse;
    int32_t paymoneytoonce;
    int32_t beforemoney;
    int32_t beforehandgivemoney;
    int32_t guildItemBoxSaveInterval;
    int32_t profileversion;
    int32_t aboutversion;
    int32_t mailcharge;
    // ON: Http.Start binds any host a script names, not only a loopback one.
    int32_t httpallowremote;
    // Texts of 22 bytes
    char extraipaddress[22];
    // Texts of 32 bytes
    char acserv[32];
    char keshserv[32];
    char acpasswd[32];
    char gameservname[32];
    char dbservname[32];
    char dbusername[32];
    char dbpassword[32];
    char dbdatabasename[32];
    char dbcharset[32];
    // Texts of 64 bytes
    char topdir[64];
    char mapdir[64];
    char materialmapdir[64];
    char autodungeonmapdir[64];
    char housemapdir[64];
    char houseroomfile[64];
    char tech_areafile[64];
    char maptilefile[64];
    char battlemapfile[64];
    char maplogfile[64];
    char itemfile[64];
    char itemrecipefile[64];
    char itemmaterialfile[64];
    char titlenamefile[64];
    char titleconfigfile[64];
    char encountfile[64];
    char enemyfile[64];
    char enemybasefile[64];
    char groupfile[64];
    char magicfile[64];
    char itematomfile[64];
    char effectfile[64];
    char quizfile[64];
    char jobsfile[64];
    char jobs_ancestryfile[64];
    char skillfile[64];
    char skillexpfile[64];
    char skilllvfile[64];
    char techfile[64];
    char techareafile[64];
    char rebirthfile[64];
    char battlerebirthfile[64];
    char ridepetfile[64];
    char debuggerfile[64];
    char maketimefile[64];
    char msgtxtfile[64];
    char badmsgtxtfile[64];
    char itemautofile[64];
    char shipfile[64];
    char harborfile[64];
    char morphfile[64];
    char morphmub2file[64];
    char kiribanfile[64];
    char guisefile[64];
    char rssfile[64];
    char fishfile[64];
    char zqgenlogfilename[64];
    char storedir[64];
    char npcfile[64];
    char warpfile[64];
    char borderfile[64];
    char dungeonconffile[64];
    char dungeonnpcfile[64];
    char dungeonencountfile[64];
    char makeseqfile[64];
    char activedungeonfile[64];
    char itemboxfile[64];
    char tobossnpcfile[64];
    char petmailimpossiblefile[64];
    char petmailmistakefile[64];
    char enemyaifile[64];
    char enemymsgfile[64];
    char logdir[64];
    char logconfname[64];
    char mapjobfile[64];
    char chatmagicpasswd[64];
    // Bearer token every HTTP request must carry; empty: none asked. Never printed. Room for all a
    // line of the reader holds.
    char httptoken[256];
    char endofvornfile[64];
    char checksyslogfile[64];
    char geneboxratefile[64];
    char guildlogfile[64];
    char guildmonsterfile[64];
    char guildmonsterrankfile[64];
    char guildmonsteritemfile[64];
    char guildmonsterfavoritefile[64];
    char guildmonstertextfile[64];
    char guildmonsterlogfile[64];
    char profilelist[64];
    char aboutlist[64];
    char version_conf[64];
    // Name of the configuration file itself (set to "setup.cf" by the game-rule reader, option -f overrides).
    char configfilename[32];
    // Set when the file's httptoken was longer than a line of the reader holds: the token is refused
    // and every HTTP request is answered 401, rather than the server running unguarded or on a cut
    // token.
    bool httptokenrefused;
};

extern SetupConfigRecord SetupConfig;

// Reads the file named SetupConfig.configfilename, or instead, when it opens, the same name
// followed by "." and the host name cut at its first dot. 1 when a file was read, 0 when neither
// opened. Fields the file does not set keep their value (zero at start).
int CONFIG_readSetupFile();
// Prints the values to the console; the two passwords are masked and the database password is
// never printed.
void CONFIG_dump();
