// Reader of the game-rule file "dravo.cf": the whole file is kept in memory and every rule is
// looked up with a default and its bound, so a missing file or key never stops the server.

#include "core/game_rules.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/setup_config.h"
#include "core/util.h"

GameRulesRecord GameRules;
char ServerProgramName[32];

const char* const GAMERULES_equipmaxNames[GAMERULES_EQUIPMAX_NUM] = {
    "luck",     "charisma", "charm",   "poison", "sleep",   "stone", "drunk",        "confusion", "amnesia",
    "critical", "counter",  "hitrate", "avoid",  "stamina", "dex",   "intelligence", "adm",       "rss",
};

namespace {

constexpr const char* GAMERULES_FILE = "dravo.cf";
// Longest line text that is still looked at; longer lines are passed over.
constexpr size_t RULE_LINE_MAX = 1023;
// List values are read through a buffer of this size.
constexpr size_t RULE_LIST_BUF = 4096;

std::vector<char> RuleImage;  // the file as read; empty when there is no file
bool RuleImageLoaded = false;

bool isBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsNoCase(const char* a, size_t alen, const char* key) {
    size_t klen = strlen(key);
    if (alen != klen) return false;
    for (size_t i = 0; i < alen; i++)
        if (asciiLower(a[i]) != asciiLower(key[i])) return false;
    return true;
}

// Copies text (NUL-terminated) into dst of capacity bytes, never past capacity-1 bytes and never
// inside a double-byte character.
void copyCut(char* dst, size_t capacity, const char* text) {
    if (!dst || capacity == 0) return;
    UTIL_strncpyDbcs(dst, text, capacity, 1);
    dst[capacity - 1] = '\0';
}

// Finds the value of key in the image. Returns true and the value (without surrounding white space)
// when a line "key = value" with a non-empty value comes before any section line.
bool findValue(const char* key, std::string* value) {
    const char* p = RuleImage.data();
    const char* end = p + RuleImage.size();
    while (p < end) {
        // One line: up to a CR or LF; CRLF and LFCR are one line end, CRCR and LFLF two.
        const char* lineStart = p;
        while (p < end && *p != '\r' && *p != '\n') p++;
        const char* lineEnd = p;
        if (p < end) {
            char first = *p++;
            if (p < end && (*p == '\r' || *p == '\n') && *p != first) p++;
        }
        // Comment start: the first "#" or ";" outside quotes.
        bool inDouble = false, inSingle = false;
        const char* textEnd = lineEnd;
        for (const char* q = lineStart; q < lineEnd; q++) {
            if (*q == '"' && !inSingle)
                inDouble = !inDouble;
            else if (*q == '\'' && !inDouble)
                inSingle = !inSingle;
            else if ((*q == '#' || *q == ';') && !inDouble && !inSingle) {
                textEnd = q;
                break;
            }
        }
        const char* t = lineStart;
        while (t < textEnd && isBlank(static_cast<unsigned char>(*t))) t++;
        while (textEnd > t && isBlank(static_cast<unsigned char>(textEnd[-1]))) textEnd--;
        size_t len = static_cast<size_t>(textEnd - t);
        if (len == 0 || len > RULE_LINE_MAX) continue;
        // Keys below the first section line are never found.
        if (t[0] == '[' && textEnd[-1] == ']') return false;
        const char* eq = static_cast<const char*>(memchr(t, '=', len));
        if (!eq) continue;
        const char* ks = t;
        const char* ke = eq;
        while (ks < ke && isBlank(static_cast<unsigned char>(*ks))) ks++;
        while (ke > ks && isBlank(static_cast<unsigned char>(ke[-1]))) ke--;
        if (!equalsNoCase(ks, static_cast<size_t>(ke - ks), key)) continue;
        const char* vs = eq + 1;
        const char* ve = textEnd;
        while (vs < ve && isBlank(static_cast<unsigned char>(*vs))) vs++;
        while (ve > vs && isBlank(static_cast<unsigned char>(ve[-1]))) ve--;
        if (vs == ve) return false;  // an empty value counts as missing
        value->assign(vs, ve);
        return true;
    }
    return false;
}

// Clamps a long to the 32-bit range, as the platform's 32-bit conversions saturate.
int clampInt(long long v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// The non-empty, comma-separated entries of a list text (an empty entry has no value and is
// passed over rather than read as 0).
std::vector<std::string> listEntries(const char* text) {
    std::vector<std::string> out;
    const char* p = text;
    while (true) {
        const char* comma = strchr(p, ',');
        std::string entry = comma ? std::string(p, comma) : std::string(p);
        char buf[RULE_LIST_BUF];
        copyCut(buf, sizeof buf, entry.c_str());
        CONFIG_trim(buf);
        if (buf[0] != '\0') out.emplace_back(buf);
        if (!comma) break;
        p = comma + 1;
    }
    return out;
}

int decimalValue(const std::string& s) {
    return clampInt(strtoll(s.c_str(), nullptr, 10));
}

// The list text of key (quotes removed), and the entries of the default text when the found text
// holds no value at all, so an array never takes a value from nowhere.
std::vector<std::string> listValues(const char* key, const char* defaultText) {
    char buf[RULE_LIST_BUF];
    CONFIG_getPath(key, buf, sizeof buf, defaultText);
    std::vector<std::string> values = listEntries(buf);
    if (values.empty() && defaultText) values = listEntries(defaultText);
    return values;
}

void readBounded(const char* key, int def, int32_t* dst, int min, int max, int toDefault) {
    int v = 0;
    CONFIG_getIntBounded(key, def, &v, min, max, toDefault);
    *dst = v;
}

void readRandomShotDamage() {
    if (GameRules.randomshotdamage) {
        MYFREE(GameRules.randomshotdamage);
        GameRules.randomshotdamage = nullptr;
    }
    std::vector<std::string> values = listValues("randomshotdamage", "0.45,0.30,0.15,0.05");
    // The count is kept in 8 bits: never store more values than it can describe.
    if (values.size() > 256) values.resize(256);
    int count = static_cast<int>(values.size()) - 1;
    GameRules.randomshotdamagenum = static_cast<uint8_t>(count);
    auto* floats = static_cast<float*>(MYALLOC(static_cast<int>(sizeof(float)) * (count + 5)));
    if (!floats) {
        GameRules.randomshotdamagenum = 0;
        return;
    }
    for (int i = 0; i <= count; i++) floats[i] = strtof(values[i].c_str(), nullptr);
    GameRules.randomshotdamage = floats;
}

void readEquipMax() {
    static constexpr int defaults[GAMERULES_EQUIPMAX_NUM] = {5,   100, 100, 100, 100, 100, 100, 100, 100,
                                                             100, 100, 100, 100, 100, 100, 100, 500, 500};
    for (int i = 0; i < GAMERULES_EQUIPMAX_NUM; i++) {
        char key[64];
        snprintf(key, sizeof key, "equipmax_%s", GAMERULES_equipmaxNames[i]);
        char buf[64];
        if (CONFIG_getString(key, buf, sizeof buf, nullptr))
            GameRules.equipmax[i] = clampInt(strtoll(buf, nullptr, 0));
        else
            GameRules.equipmax[i] = defaults[i];
    }
}

// Fills an integer list of GAMERULES_INTLIST_MAX places: -1 everywhere, then the values when the
// switch is on. The stored count never exceeds the room, so a user can walk it safely.
void readIntList(const char* key, const char* defaultText, int32_t* list, int32_t* count, bool enabled) {
    for (int i = 0; i < GAMERULES_INTLIST_MAX; i++) list[i] = -1;
    *count = 0;
    if (!enabled) return;
    int n = CONFIG_getIntList(key, defaultText, list);
    *count = n > GAMERULES_INTLIST_MAX ? GAMERULES_INTLIST_MAX : n;
}

void fillGameRules() {
    GameRulesRecord& g = GameRules;
    readBounded("loginnum", 5, &g.loginnum, 0, 0, 0);
    readBounded("maxlevel", 130, &g.maxlevel, 1, 0, 0);
    readBounded("useexplist", 0, &g.useexplist, 0, 0, 0);
    readBounded("useenemyexplist", 0, &g.useenemyexplist, 0, 0, 0);
    readBounded("usepartyexplist", 0, &g.usepartyexplist, 0, 0, 0);
    CONFIG_getPath("explistfile", g.explistfile, sizeof g.explistfile, "data/explist.txt");
    CONFIG_getPath("loginpointfile", g.loginpointfile, sizeof g.loginpointfile, "data/loginPoints.yml");
    CONFIG_getPath("passivefile", g.passivefile, sizeof g.passivefile, "data/passive.yml");
    CONFIG_getPath("itemmaterialextfile", g.itemmaterialextfile, sizeof g.itemmaterialextfile,
                   "data/itemmaterial.yml");
    CONFIG_getPath("skillgroupfile", g.skillgroupfile, sizeof g.skillgroupfile, "data/skillgroup.yml");
    CONFIG_getPath("petstylefile", g.petstylefile, sizeof g.petstylefile, "data/petStyle.yml");
    CONFIG_getPath("enemyexplistfile", g.enemyexplistfile, sizeof g.enemyexplistfile,
                   "data/enemyexplist.txt");
    CONFIG_getPath("partyexplistfile", g.partyexplistfile, sizeof g.partyexplistfile,
                   "data/partyexplist.txt");
    readBounded("baseexprate", 1, &g.baseexprate, 1, 0, 0);
    readBounded("battleskillexprate", 1, &g.battleskillexprate, 1, 0, 0);
    readBounded("productskillexprate", 1, &g.productskillexprate, 1, 0, 0);
    readBounded("charuppoint", 4, &g.charuppoint, 1, 0, 0);
    readBounded("petuppoint", 1, &g.petuppoint, 1, 0, 0);
    readBounded("checkfplp0gold", 1, &g.checkfplp0gold, 1, 0, 0);
    readBounded("fplpprice", 1, &g.fplpprice, 1, 0, 0);
    readBounded("lpprice", 1, &g.lpprice, 1, 0, 0);
    readBounded("fevermax", 6, &g.fevermax, 1, 0, 0);
    readBounded("feveroneday", 1, &g.feveroneday, 1, 0, 0);
    readBounded("maxgoldhave", 1, &g.maxgoldhave, 1, 0, 0);
    readBounded("maxpoolgoldhave", 100, &g.maxpoolgoldhave, 1, 0, 1);
    readBounded("initcharm", 60, &g.initcharm, 0, 0, 1);
    readBounded("initsta", 50, &g.initsta, 0, 0, 1);
    readBounded("initdex", 50, &g.initdex, 0, 0, 1);
    readBounded("initint", 50, &g.initint, 0, 0, 1);
    readBounded("initcharskillslot", 10, &g.initcharskillslot, 1, 0, 1);
    readBounded("initfame", 1000, &g.initfame, 0, 0, 1);
    readBounded("maxfame", 200999, &g.maxfame, 0, 0, 1);
    readBounded("minfame", -2000, &g.minfame, -9999999, 0, 1);
    readBounded("fameoneday", 800, &g.fameoneday, 0, 0, 1);
    readBounded("famemaxday", 6, &g.famemaxday, 0, 0, 1);
    g.tohelosopt = CONFIG_getInt("tohelosopt", 1);
    readIntList("tohelosmap", "100,300", g.tohelosmap, &g.tohelosmapnum, g.tohelosopt != 0);
    g.duelmapopt = CONFIG_getInt("duelmapopt", 1);
    readIntList("duelmap", "1401,33221,43131,59545,59553", g.duelmap, &g.duelmapnum, g.duelmapopt != 0);
    readBounded("anitcheatingflg", 1, &g.anitcheatingflg, 0, 0, 1);
    readBounded("highspeedblock", 1, &g.highspeedblock, 0, 0, 1);
    readBounded("highspeedmovenum", 20, &g.highspeedmovenum, 0, 0, 1);
    readBounded("useheadcoverlist", 0, &g.useheadcoverlist, 0, 0, 1);
    CONFIG_getPath("headcoverlistfile", g.headcoverlistfile, sizeof g.headcoverlistfile,
                   "data/headcover.txt");
    CONFIG_getPath("itemlimitfile", g.itemlimitfile, sizeof g.itemlimitfile, "data/itemlimit.txt");
    readBounded("usechannel", 1, &g.usechannel, 0, 0, 1);
    readRandomShotDamage();
    readBounded("usepettrainmax", 0, &g.usepettrainmax, 0, 0, 1);
    readBounded("maxloyalty", 100, &g.maxloyalty, 0, 100, 1);
    readBounded("chardeleteflg", 1, &g.chardeleteflg, 0, 0, 1);
    readBounded("stallflg", 1, &g.stallflg, 0, 0, 1);
    readBounded("stallmax", 100, &g.stallmax, 0, 0, 1);
    g.criticaldmgmode = CONFIG_getInt("criticaldmgmode", 0);
    g.pethelpchecklevel = CONFIG_getInt("pethelpchecklevel", 1);
    g.globaldexrearrangeratepve = CONFIG_getInt("globaldexrearrangeratepve", 10);
    g.globaldexrearrangeratepvp = CONFIG_getInt("globaldexrearrangeratepvp", 10);
    g.criticalrate = CONFIG_getDouble("criticalrate", 1.5);
    readBounded("maxskillnum", 15, &g.maxskillnum, 0, 30, 1);
    readBounded("maxtechlevel", 11, &g.maxtechlevel, 0, 30, 1);
    readBounded("maxcraftskilllevel", 11, &g.maxcraftskilllevel, 0, 30, 1);
    readBounded("maxrebirthlevel", 6, &g.maxrebirthlevel, 0, 30, 1);
    readBounded("maxskilllevel", 10, &g.maxskilllevel, 0, 30, 1);
    readBounded("maxallocpoint", 63, &g.maxallocpoint, 0, 0, 1);
    readBounded("maxcounter", 10, &g.maxcounter, 0, 0, 0);
    CONFIG_getIntSet("assassinjobs", "50,150", &g.assassinjobs);
    CONFIG_getIntSet("doctorjobs", "440", &g.doctorjobs);
    CONFIG_getIntSet("nursejobs", "430", &g.nursejobs);
    CONFIG_getIntSet("stallmaps", "1000,1500", &g.stallmaps);
    // Three-way modes: below 0 gives 0, 2 or more gives 1.
    for (auto [key, dst] : {std::pair{"consumptionratemode", &g.consumptionratemode},
                            std::pair{"skillsuccessprobmode", &g.skillsuccessprobmode},
                            std::pair{"surprisalratemode", &g.surprisalratemode}}) {
        int v = CONFIG_getInt(key, 0);
        *dst = v < 0 ? 0 : (v >= 2 ? 1 : v);
    }
    g.assassinnormalrate = CONFIG_getDouble("assassinnormalrate", 0.7);
    g.magicbasedesired = CONFIG_getInt("magicbasedesired", 123);
    g.magicbasedesiredpet = CONFIG_getInt("magicbasedesiredpet", 123);
    g.magicdesiredperlv = CONFIG_getInt("magicdesiredperlv", 20);
    g.magicdesiredperlvpet = CONFIG_getInt("magicdesiredperlvpet", 20);
    g.magicbaseadm = CONFIG_getInt("magicbaseadm", 10);
    g.magicadmperlv = CONFIG_getInt("magicadmperlv", 30);
    g.magicmaxmagicpowerrate = CONFIG_getDouble("magicmaxmagicpowerrate", 0.8);
    g.magicmaxmagicpowerratepet = CONFIG_getDouble("magicmaxmagicpowerratepet", 0.8);
    g.magicmaxmagicadmrate = CONFIG_getDouble("magicmaxmagicadmrate", 0.4);
    g.magicmaxmagicadmratepet = CONFIG_getDouble("magicmaxmagicadmratepet", 0.2);
    g.poisondamagerate = CONFIG_getDouble("poisondamagerate", 0.2);
    g.drunkdamagerate = CONFIG_getDouble("drunkdamagerate", 0.05);
    g.checktoheloslevel = CONFIG_getInt("checktoheloslevel", 1);
    g.cap241 = CONFIG_getInt("cap241", 241);
    g.cap241rate = CONFIG_getDouble("cap241rate", 0.3);
    g.comborate = static_cast<float>(CONFIG_getDouble("comborate", 0.1));
    g.trainrate = CONFIG_getInt("trainrate", 10);
    g.trainjobrate = static_cast<float>(CONFIG_getDouble("trainjobrate", 1));
    g.sleepms = CONFIG_getInt("sleepms", 10);
    if (g.sleepms > 100) g.sleepms = 100;
    g.defaultloyalty = CONFIG_getInt("defaultloyalty", 60);
    if (g.defaultloyalty > 100) g.defaultloyalty = 100;
    g.bankpage = CONFIG_getInt("bankpage", 1);
    if (g.bankpage <= 0) g.bankpage = 1;
    if (g.bankpage >= 10) g.bankpage = 9;
    CONFIG_getIntSet("sealjobs", "90", &g.sealjobs);
    CONFIG_getIntArray("sealrarerate", "0,150,300", g.sealrarerate, 3);
    CONFIG_getIntArray("sealjobrate", "2,35,100", g.sealjobrate, 3);
    g.sealmaxnormaljobrate = CONFIG_getInt("sealmaxnormaljobrate", 4);
    readEquipMax();
    CONFIG_getIntArray("rank_up_lv", "20,50,70,95,95,95,95", g.rank_up_lv, 7);
    static constexpr const char* VIT = "8,1,0.1,0.1,0.1,-0.3,0.8";
    static constexpr const char* STR = "2,2,2,0.2,0.2,-0.1,-0.1";
    static constexpr const char* DEF = "3,2,0.2,2,0.2,0.2,-0.1";
    static constexpr const char* AGI = "3,2,0.2,0.2,2,-0.1,0.2";
    static constexpr const char* MAG = "1,10,0.1,0.1,0.1,0.8,-0.3";
    CONFIG_getFloatList("charvitrate", VIT, g.charvitrate);
    CONFIG_getFloatList("enemyvitrate", VIT, g.enemyvitrate);
    CONFIG_getFloatList("charstrrate", STR, g.charstrrate);
    CONFIG_getFloatList("enemystrrate", STR, g.enemystrrate);
    CONFIG_getFloatList("chardefrate", DEF, g.chardefrate);
    CONFIG_getFloatList("enemydefrate", DEF, g.enemydefrate);
    CONFIG_getFloatList("charagirate", AGI, g.charagirate);
    CONFIG_getFloatList("enemyagirate", AGI, g.enemyagirate);
    CONFIG_getFloatList("charmagrate", MAG, g.charmagrate);
    CONFIG_getFloatList("enemymagrate", MAG, g.enemymagrate);
    CONFIG_getFloatList("petvitrate", "8,1,0.2,0.2,0.1,-0.3,0.8", g.petvitrate);
    CONFIG_getFloatList("petstrrate", "2,2,2.7,0.3,0.2,-0.1,-0.1", g.petstrrate);
    CONFIG_getFloatList("petdefrate", "3,2,0.3,3,0.2,0.2,-0.1", g.petdefrate);
    CONFIG_getFloatList("petagirate", "3,2,0.3,0.3,2,-0.1,0.2", g.petagirate);
    CONFIG_getFloatList("petmagrate", "1,10,0.2,0.2,0.1,0.8,-0.3", g.petmagrate);
    g.mergeinjuryrate = CONFIG_getInt("mergeinjuryrate", 100);
    g.gatherinjuryrate = CONFIG_getInt("gatherinjuryrate", 200);
    g.petdropbpmax = CONFIG_getInt("petdropbpmax", 200);
    g.extbagpage = CONFIG_getInt("extbagpage", 0);
    if (g.extbagpage < 0) g.extbagpage = 0;
    if (g.extbagpage > 4) g.extbagpage = 4;
    g.defaultbagsize = CONFIG_getInt("defaultbagsize", g.extbagpage * 20 + 28);
    g.lotterypetfastmode = CONFIG_getInt("lotterypetfastmode", 0);
    CONFIG_getIntArray("lotterypetrate", "4800,2400,64,8", g.lotterypetrate, 4);
    g.lotterygoldfastmode = CONFIG_getInt("lotterygoldfastmode", 0);
    CONFIG_getIntArray("lotterygoldrate", "20000,2600,1200,600,16,2", g.lotterygoldrate, 6);
    g.lotteryitemfastmode = CONFIG_getInt("lotteryitemfastmode", 0);
    CONFIG_getIntArray("lotteryitemrate", "20000,2600,640,64,16,2", g.lotteryitemrate, 6);
    g.lootmode = CONFIG_getInt("lootmode", 0);
    g.dungeonclrcheck = CONFIG_getInt("dungeonclrcheck", 1);
    CONFIG_getIntArray("partyexprate", "100,125,141,188,235", g.partyexprate, 5);
    g.embeddedkeshsv = CONFIG_getInt("embeddedkeshsv", 1);
    g.magiccrit = CONFIG_getInt("magiccrit", 0);
    g.magiccritrate = CONFIG_getInt("magiccritrate", 100);
    g.magiccritdmgrate = CONFIG_getDouble("magiccritdmgrate", 1.25);
    g.magicmaxsumattr = CONFIG_getInt("magicmaxsumattr", 0);
    g.magicattrrate = CONFIG_getInt("magicattrrate", 35);
    g.attackattrrate = CONFIG_getInt("attackattrrate", 30);
    g.attackmaxsumattr = CONFIG_getInt("attackmaxsumattr", 0);
    g.avglvmode = CONFIG_getInt("avglvmode", 0);
    g.logpacket = CONFIG_getInt("logpacket", 0);
    g.petpickchecklv = CONFIG_getInt("petpickchecklv", 5);
    g.savemazemap = CONFIG_getInt("savemazemap", 0);
    g.packet_ver = CONFIG_getInt("packet_ver", 0);
    g.judgeitemlvcheck = CONFIG_getInt("judgeitemlvcheck", 1);
    g.repairitemlvcheck = CONFIG_getInt("repairitemlvcheck", 1);
    g.statusresistancemode = CONFIG_getInt("statusresistancemode", 0);
    CONFIG_getPath("suitfile", g.suitfile, sizeof g.suitfile, "data/suitset.txt");
    CONFIG_getPath("luafile", g.luafile, sizeof g.luafile, "lua/init.lua");
}

void loadImage() {
    RuleImage.clear();
    RuleImage.shrink_to_fit();
    RuleImageLoaded = false;
    FILE* f = fopen(GAMERULES_FILE, "rb");
    if (!f) return;
    if (fseek(f, 0, SEEK_END) == 0) {
        long size = ftell(f);
        if (size > 0 && fseek(f, 0, SEEK_SET) == 0) {
            try {
                RuleImage.resize(static_cast<size_t>(size));
                RuleImage.resize(fread(RuleImage.data(), 1, RuleImage.size(), f));
                RuleImageLoaded = true;
            } catch (const std::bad_alloc&) {
                RuleImage.clear();  // no image: every key takes its default
            }
        }
    }
    fclose(f);
}

}  // namespace

void CONFIG_readGameRules(const char* programPath) {
    // The program name is the first command word after its last "/".
    const char* name = programPath ? programPath : "";
    if (const char* slash = strrchr(name, '/')) name = slash + 1;
    STRCPYSAFE(ServerProgramName, sizeof ServerProgramName, name);
    STRCPYSAFE(SetupConfig.configfilename, sizeof SetupConfig.configfilename, "setup.cf");
    loadImage();
    fillGameRules();
}

void CONFIG_releaseGameRules() {
    RuleImage.clear();
    RuleImage.shrink_to_fit();
    RuleImageLoaded = false;
    if (GameRules.randomshotdamage) MYFREE(GameRules.randomshotdamage);
    GameRules.randomshotdamage = nullptr;
    GameRules.randomshotdamagenum = 0;
}

int CONFIG_getString(const char* key, char* dst, size_t capacity, const char* defaultText) {
    std::string value;
    if (key && RuleImageLoaded && findValue(key, &value)) {
        copyCut(dst, capacity, value.c_str());
        return 1;
    }
    copyCut(dst, capacity, defaultText ? defaultText : "");
    return 0;
}

int CONFIG_getPath(const char* key, char* dst, size_t capacity, const char* defaultText) {
    if (!CONFIG_getString(key, dst, capacity, defaultText)) return 0;
    size_t len = strlen(dst);
    if (len >= 2 && (dst[0] == '"' || dst[0] == '\'') && dst[len - 1] == dst[0]) {
        memmove(dst, dst + 1, len - 2);
        dst[len - 2] = '\0';
    }
    return 1;
}

int CONFIG_getInt(const char* key, int defaultValue) {
    char buf[64];
    if (!CONFIG_getString(key, buf, sizeof buf, nullptr)) return defaultValue;
    return clampInt(strtoll(buf, nullptr, 0));
}

double CONFIG_getDouble(const char* key, double defaultValue) {
    char buf[256];
    if (!CONFIG_getString(key, buf, sizeof buf, nullptr)) return defaultValue;
    return strtod(buf, nullptr);
}

int CONFIG_getIntBounded(const char* key, int defaultValue, int* dst, int minimum, int maximum,
                         int defaultBelowMinimum) {
    int v = CONFIG_getInt(key, defaultValue);
    if (v < minimum) v = defaultBelowMinimum ? defaultValue : minimum;
    *dst = v;
    if (maximum > minimum && v > maximum) *dst = maximum;
    return v;
}

int CONFIG_getIntList(const char* key, const char* defaultText, int* dst) {
    char buf[RULE_LIST_BUF];
    CONFIG_getPath(key, buf, sizeof buf, defaultText);
    std::vector<std::string> values = listEntries(buf);
    int n = static_cast<int>(values.size());
    for (int i = 0; i < n && i < GAMERULES_INTLIST_MAX; i++) dst[i] = decimalValue(values[i]);
    return n;
}

void CONFIG_getIntSet(const char* key, const char* defaultText, std::set<int>* dst) {
    std::set<int> fresh;
    char buf[RULE_LIST_BUF];
    CONFIG_getPath(key, buf, sizeof buf, defaultText);
    for (const std::string& s : listEntries(buf)) {
        int v = decimalValue(s);
        if (v >= 0) fresh.insert(v);
    }
    *dst = std::move(fresh);
}

void CONFIG_getIntArray(const char* key, const char* defaultText, int* dst, int count) {
    std::vector<std::string> values = listValues(key, defaultText);
    for (int i = 0; i < count; i++) {
        if (i < static_cast<int>(values.size()))
            dst[i] = decimalValue(values[i]);
        else
            dst[i] = i > 0 ? dst[i - 1] : 0;
    }
}

void CONFIG_getFloatList(const char* key, const char* defaultText, float* dst) {
    std::vector<std::string> values = listValues(key, defaultText);
    for (int i = 0; i < GAMERULES_GROWTH_NUM; i++) {
        if (i < static_cast<int>(values.size()))
            dst[i] = strtof(values[i].c_str(), nullptr);
        else
            dst[i] = i > 0 ? dst[i - 1] : 0.0f;
    }
}

char* CONFIG_trim(char* text) {
    if (!text) return text;
    size_t len = strlen(text);
    while (len > 0 && (isBlank(static_cast<unsigned char>(text[len - 1])) || text[len - 1] == '\r' ||
                       text[len - 1] == '\n'))
        text[--len] = '\0';
    size_t start = 0;
    while (start < len &&
           (isBlank(static_cast<unsigned char>(text[start])) || text[start] == '\r' || text[start] == '\n'))
        start++;
    if (start > 0) memmove(text, text + start, len - start + 1);
    return text;
}
