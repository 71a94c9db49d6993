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

// How a rule turns the text of its key into its field.
enum class RuleKind {
    INT,        // an integer as read; the default may follow from rules read before it
    BOUNDED,    // CONFIG_getIntBounded with `low`, `high` and `below`
    CLAMPED,    // an integer as read, then held within `low` .. `high`
    DOUBLE,     // a real number
    FLOAT,      // a real number kept in single precision
    TEXT,       // a text of `number` bytes, one pair of enclosing quotes removed
    INT_LIST,   // GAMERULES_INTLIST_MAX places and a count, read only while `gate` is not 0
    INT_SET,    // an ordered set of non-negative integers
    INT_ARRAY,  // `number` integers, the last value repeated into places the text leaves empty
    FLOAT_ROW,  // GAMERULES_GROWTH_NUM floats, filled the same way
    SHOT_LIST,  // the heap array of floats and its 8-bit count
};

// What a bounded rule stores for a value below its minimum.
enum class BelowMinimum { TO_MINIMUM = 0, TO_DEFAULT = 1 };

struct GameRuleRow {
    const char* key;
    RuleKind kind;
    void* field;
    int number = 0;              // integer default, text size or element count
    double real = 0;             // default of a real number
    const char* text = nullptr;  // default text of texts and lists
    int low = 0;                 // minimum of BOUNDED, bottom of CLAMPED
    int high = 0;                // maximum of BOUNDED, used only when above `low`; top of CLAMPED
    BelowMinimum below = BelowMinimum::TO_MINIMUM;
    void* count = nullptr;           // INT_LIST: its int32_t count; SHOT_LIST: its uint8_t count
    const int32_t* gate = nullptr;   // INT_LIST: the switch that lets it be read
    int (*defaultFrom)() = nullptr;  // INT: a default computed from rules read earlier
};

constexpr GameRuleRow asRead(const char* key, int32_t* field, int def) {
    return {.key = key, .kind = RuleKind::INT, .field = field, .number = def};
}
constexpr GameRuleRow asRead(const char* key, int32_t* field, int (*defaultFrom)()) {
    return {.key = key, .kind = RuleKind::INT, .field = field, .defaultFrom = defaultFrom};
}
constexpr GameRuleRow bounded(const char* key, int32_t* field, int def, int minimum, BelowMinimum below,
                              int maximum = 0) {
    return {.key = key,
            .kind = RuleKind::BOUNDED,
            .field = field,
            .number = def,
            .low = minimum,
            .high = maximum,
            .below = below};
}
constexpr GameRuleRow clamped(const char* key, int32_t* field, int def, int low, int high) {
    return {.key = key, .kind = RuleKind::CLAMPED, .field = field, .number = def, .low = low, .high = high};
}
constexpr GameRuleRow real(const char* key, double* field, double def) {
    return {.key = key, .kind = RuleKind::DOUBLE, .field = field, .real = def};
}
constexpr GameRuleRow single(const char* key, float* field, double def) {
    return {.key = key, .kind = RuleKind::FLOAT, .field = field, .real = def};
}
template <size_t N>
constexpr GameRuleRow text(const char* key, char (&field)[N], const char* def) {
    return {.key = key, .kind = RuleKind::TEXT, .field = field, .number = static_cast<int>(N), .text = def};
}
constexpr GameRuleRow intList(const char* key, int32_t (&list)[GAMERULES_INTLIST_MAX], int32_t* count,
                              const int32_t* gate, const char* def) {
    return {.key = key, .kind = RuleKind::INT_LIST, .field = list, .text = def, .count = count, .gate = gate};
}
constexpr GameRuleRow intSet(const char* key, std::set<int>* field, const char* def) {
    return {.key = key, .kind = RuleKind::INT_SET, .field = field, .text = def};
}
template <size_t N>
constexpr GameRuleRow ints(const char* key, int32_t (&field)[N], const char* def) {
    return {
        .key = key, .kind = RuleKind::INT_ARRAY, .field = field, .number = static_cast<int>(N), .text = def};
}
constexpr GameRuleRow growth(const char* key, float (&field)[GAMERULES_GROWTH_NUM], const char* def) {
    return {.key = key, .kind = RuleKind::FLOAT_ROW, .field = field, .text = def};
}
constexpr GameRuleRow shots(const char* key, float** field, uint8_t* count, const char* def) {
    return {.key = key, .kind = RuleKind::SHOT_LIST, .field = field, .text = def, .count = count};
}

int defaultBagSize() {
    return GameRules.extbagpage * 20 + 28;
}

constexpr BelowMinimum TO_MIN = BelowMinimum::TO_MINIMUM;
constexpr BelowMinimum TO_DEF = BelowMinimum::TO_DEFAULT;
constexpr const char* VIT = "8,1,0.1,0.1,0.1,-0.3,0.8";
constexpr const char* STR = "2,2,2,0.2,0.2,-0.1,-0.1";
constexpr const char* DEF = "3,2,0.2,2,0.2,0.2,-0.1";
constexpr const char* AGI = "3,2,0.2,0.2,2,-0.1,0.2";
constexpr const char* MAG = "1,10,0.1,0.1,0.1,0.8,-0.3";

constexpr GameRulesRecord& g = GameRules;

// Every rule of the file, in the order it is read: a list is read after its switch and
// `defaultbagsize` after `extbagpage`, whose value gives its default.
constexpr GameRuleRow GameRuleTable[] = {
    bounded("loginnum", &g.loginnum, 5, 0, TO_MIN),
    bounded("maxlevel", &g.maxlevel, 130, 1, TO_MIN),
    bounded("useexplist", &g.useexplist, 0, 0, TO_MIN),
    bounded("useenemyexplist", &g.useenemyexplist, 0, 0, TO_MIN),
    bounded("usepartyexplist", &g.usepartyexplist, 0, 0, TO_MIN),
    text("explistfile", g.explistfile, "data/explist.txt"),
    text("loginpointfile", g.loginpointfile, "data/loginPoints.yml"),
    text("passivefile", g.passivefile, "data/passive.yml"),
    text("itemmaterialextfile", g.itemmaterialextfile, "data/itemmaterial.yml"),
    text("skillgroupfile", g.skillgroupfile, "data/skillgroup.yml"),
    text("petstylefile", g.petstylefile, "data/petStyle.yml"),
    text("enemyexplistfile", g.enemyexplistfile, "data/enemyexplist.txt"),
    text("partyexplistfile", g.partyexplistfile, "data/partyexplist.txt"),
    bounded("baseexprate", &g.baseexprate, 1, 1, TO_MIN),
    bounded("battleskillexprate", &g.battleskillexprate, 1, 1, TO_MIN),
    bounded("productskillexprate", &g.productskillexprate, 1, 1, TO_MIN),
    bounded("charuppoint", &g.charuppoint, 4, 1, TO_MIN),
    bounded("petuppoint", &g.petuppoint, 1, 1, TO_MIN),
    bounded("checkfplp0gold", &g.checkfplp0gold, 1, 1, TO_MIN),
    bounded("fplpprice", &g.fplpprice, 1, 1, TO_MIN),
    bounded("lpprice", &g.lpprice, 1, 1, TO_MIN),
    bounded("fevermax", &g.fevermax, 6, 1, TO_MIN),
    bounded("feveroneday", &g.feveroneday, 1, 1, TO_MIN),
    bounded("maxgoldhave", &g.maxgoldhave, 1, 1, TO_MIN),
    bounded("maxpoolgoldhave", &g.maxpoolgoldhave, 100, 1, TO_DEF),
    bounded("initcharm", &g.initcharm, 60, 0, TO_DEF),
    bounded("initsta", &g.initsta, 50, 0, TO_DEF),
    bounded("initdex", &g.initdex, 50, 0, TO_DEF),
    bounded("initint", &g.initint, 50, 0, TO_DEF),
    bounded("initcharskillslot", &g.initcharskillslot, 10, 1, TO_DEF),
    bounded("initfame", &g.initfame, 1000, 0, TO_DEF),
    bounded("maxfame", &g.maxfame, 200999, 0, TO_DEF),
    // The maximum 0 lies above this minimum, so it caps the value at 0.
    bounded("minfame", &g.minfame, -2000, -9999999, TO_DEF),
    bounded("fameoneday", &g.fameoneday, 800, 0, TO_DEF),
    bounded("famemaxday", &g.famemaxday, 6, 0, TO_DEF),
    asRead("tohelosopt", &g.tohelosopt, 1),
    intList("tohelosmap", g.tohelosmap, &g.tohelosmapnum, &g.tohelosopt, "100,300"),
    asRead("duelmapopt", &g.duelmapopt, 1),
    intList("duelmap", g.duelmap, &g.duelmapnum, &g.duelmapopt, "1401,33221,43131,59545,59553"),
    bounded("anitcheatingflg", &g.anitcheatingflg, 1, 0, TO_DEF),
    bounded("highspeedblock", &g.highspeedblock, 1, 0, TO_DEF),
    bounded("highspeedmovenum", &g.highspeedmovenum, 20, 0, TO_DEF),
    bounded("useheadcoverlist", &g.useheadcoverlist, 0, 0, TO_DEF),
    text("headcoverlistfile", g.headcoverlistfile, "data/headcover.txt"),
    text("itemlimitfile", g.itemlimitfile, "data/itemlimit.txt"),
    bounded("usechannel", &g.usechannel, 1, 0, TO_DEF),
    shots("randomshotdamage", &g.randomshotdamage, &g.randomshotdamagenum, "0.45,0.30,0.15,0.05"),
    bounded("usepettrainmax", &g.usepettrainmax, 0, 0, TO_DEF),
    bounded("maxloyalty", &g.maxloyalty, 100, 0, TO_DEF, 100),
    bounded("chardeleteflg", &g.chardeleteflg, 1, 0, TO_DEF),
    bounded("stallflg", &g.stallflg, 1, 0, TO_DEF),
    bounded("stallmax", &g.stallmax, 100, 0, TO_DEF),
    asRead("criticaldmgmode", &g.criticaldmgmode, 0),
    asRead("pethelpchecklevel", &g.pethelpchecklevel, 1),
    asRead("globaldexrearrangeratepve", &g.globaldexrearrangeratepve, 10),
    asRead("globaldexrearrangeratepvp", &g.globaldexrearrangeratepvp, 10),
    real("criticalrate", &g.criticalrate, 1.5),
    bounded("maxskillnum", &g.maxskillnum, 15, 0, TO_DEF, 30),
    bounded("maxtechlevel", &g.maxtechlevel, 11, 0, TO_DEF, 30),
    bounded("maxcraftskilllevel", &g.maxcraftskilllevel, 11, 0, TO_DEF, 30),
    bounded("maxrebirthlevel", &g.maxrebirthlevel, 6, 0, TO_DEF, 30),
    bounded("maxskilllevel", &g.maxskilllevel, 10, 0, TO_DEF, 30),
    bounded("maxallocpoint", &g.maxallocpoint, 63, 0, TO_DEF),
    bounded("maxcounter", &g.maxcounter, 10, 0, TO_MIN),
    intSet("assassinjobs", &g.assassinjobs, "50,150"),
    intSet("doctorjobs", &g.doctorjobs, "440"),
    intSet("nursejobs", &g.nursejobs, "430"),
    intSet("stallmaps", &g.stallmaps, "1000,1500"),
    // Three-way modes: below 0 gives 0, 2 or more gives 1.
    clamped("consumptionratemode", &g.consumptionratemode, 0, 0, 1),
    clamped("skillsuccessprobmode", &g.skillsuccessprobmode, 0, 0, 1),
    clamped("surprisalratemode", &g.surprisalratemode, 0, 0, 1),
    real("assassinnormalrate", &g.assassinnormalrate, 0.7),
    asRead("magicbasedesired", &g.magicbasedesired, 123),
    asRead("magicbasedesiredpet", &g.magicbasedesiredpet, 123),
    asRead("magicdesiredperlv", &g.magicdesiredperlv, 20),
    asRead("magicdesiredperlvpet", &g.magicdesiredperlvpet, 20),
    asRead("magicbaseadm", &g.magicbaseadm, 10),
    asRead("magicadmperlv", &g.magicadmperlv, 30),
    real("magicmaxmagicpowerrate", &g.magicmaxmagicpowerrate, 0.8),
    real("magicmaxmagicpowerratepet", &g.magicmaxmagicpowerratepet, 0.8),
    real("magicmaxmagicadmrate", &g.magicmaxmagicadmrate, 0.4),
    real("magicmaxmagicadmratepet", &g.magicmaxmagicadmratepet, 0.2),
    real("poisondamagerate", &g.poisondamagerate, 0.2),
    real("drunkdamagerate", &g.drunkdamagerate, 0.05),
    asRead("checktoheloslevel", &g.checktoheloslevel, 1),
    asRead("cap241", &g.cap241, 241),
    real("cap241rate", &g.cap241rate, 0.3),
    single("comborate", &g.comborate, 0.1),
    asRead("trainrate", &g.trainrate, 10),
    single("trainjobrate", &g.trainjobrate, 1),
    // A negative pause skips the sleep, so only the top is held.
    clamped("sleepms", &g.sleepms, 10, INT_MIN, 100),
    clamped("defaultloyalty", &g.defaultloyalty, 60, INT_MIN, 100),
    clamped("bankpage", &g.bankpage, 1, 1, 9),
    intSet("sealjobs", &g.sealjobs, "90"),
    ints("sealrarerate", g.sealrarerate, "0,150,300"),
    ints("sealjobrate", g.sealjobrate, "2,35,100"),
    asRead("sealmaxnormaljobrate", &g.sealmaxnormaljobrate, 4),
#define GAMERULES_EQUIPMAX_ROW(id, suffix, defaultValue) \
    asRead("equipmax_" #suffix, &g.equipmax[EQUIPMAX_##id], defaultValue),
    GAMERULES_EQUIPMAX_LIST(GAMERULES_EQUIPMAX_ROW)
#undef GAMERULES_EQUIPMAX_ROW
        ints("rank_up_lv", g.rank_up_lv, "20,50,70,95,95,95,95"),
    growth("charvitrate", g.charvitrate, VIT),
    growth("enemyvitrate", g.enemyvitrate, VIT),
    growth("charstrrate", g.charstrrate, STR),
    growth("enemystrrate", g.enemystrrate, STR),
    growth("chardefrate", g.chardefrate, DEF),
    growth("enemydefrate", g.enemydefrate, DEF),
    growth("charagirate", g.charagirate, AGI),
    growth("enemyagirate", g.enemyagirate, AGI),
    growth("charmagrate", g.charmagrate, MAG),
    growth("enemymagrate", g.enemymagrate, MAG),
    growth("petvitrate", g.petvitrate, "8,1,0.2,0.2,0.1,-0.3,0.8"),
    growth("petstrrate", g.petstrrate, "2,2,2.7,0.3,0.2,-0.1,-0.1"),
    growth("petdefrate", g.petdefrate, "3,2,0.3,3,0.2,0.2,-0.1"),
    growth("petagirate", g.petagirate, "3,2,0.3,0.3,2,-0.1,0.2"),
    growth("petmagrate", g.petmagrate, "1,10,0.2,0.2,0.1,0.8,-0.3"),
    asRead("mergeinjuryrate", &g.mergeinjuryrate, 100),
    asRead("gatherinjuryrate", &g.gatherinjuryrate, 200),
    asRead("petdropbpmax", &g.petdropbpmax, 200),
    clamped("extbagpage", &g.extbagpage, 0, 0, 4),
    asRead("defaultbagsize", &g.defaultbagsize, defaultBagSize),
    asRead("lotterypetfastmode", &g.lotterypetfastmode, 0),
    ints("lotterypetrate", g.lotterypetrate, "4800,2400,64,8"),
    asRead("lotterygoldfastmode", &g.lotterygoldfastmode, 0),
    ints("lotterygoldrate", g.lotterygoldrate, "20000,2600,1200,600,16,2"),
    asRead("lotteryitemfastmode", &g.lotteryitemfastmode, 0),
    ints("lotteryitemrate", g.lotteryitemrate, "20000,2600,640,64,16,2"),
    asRead("lootmode", &g.lootmode, 0),
    asRead("dungeonclrcheck", &g.dungeonclrcheck, 1),
    ints("partyexprate", g.partyexprate, "100,125,141,188,235"),
    asRead("embeddedkeshsv", &g.embeddedkeshsv, 1),
    asRead("magiccrit", &g.magiccrit, 0),
    asRead("magiccritrate", &g.magiccritrate, 100),
    real("magiccritdmgrate", &g.magiccritdmgrate, 1.25),
    asRead("magicmaxsumattr", &g.magicmaxsumattr, 0),
    asRead("magicattrrate", &g.magicattrrate, 35),
    asRead("attackattrrate", &g.attackattrrate, 30),
    asRead("attackmaxsumattr", &g.attackmaxsumattr, 0),
    asRead("avglvmode", &g.avglvmode, 0),
    asRead("logpacket", &g.logpacket, 0),
    asRead("petpickchecklv", &g.petpickchecklv, 5),
    asRead("savemazemap", &g.savemazemap, 0),
    asRead("packet_ver", &g.packet_ver, 0),
    asRead("judgeitemlvcheck", &g.judgeitemlvcheck, 1),
    asRead("repairitemlvcheck", &g.repairitemlvcheck, 1),
    asRead("statusresistancemode", &g.statusresistancemode, 0),
    clamped("petmailspeedclass", &g.petmailspeedclass, -1, -1, 3),
    text("suitfile", g.suitfile, "data/suitset.txt"),
    text("luafile", g.luafile, "lua/init.lua"),
    // How long one script call may run (ms) and what the script state may hold (MB); 0: no limit.
    clamped("luatimeoutms", &g.luatimeoutms, 3000, 0, INT_MAX),
    clamped("luamemorymb", &g.luamemorymb, 1024, 0, 1 << 20),
};

// The heap array of floats: one more value than its 8-bit count says, and room for five more.
void readShotList(const GameRuleRow& row) {
    auto** floats = static_cast<float**>(row.field);
    auto* count = static_cast<uint8_t*>(row.count);
    if (*floats) {
        MYFREE(*floats);
        *floats = nullptr;
    }
    std::vector<std::string> values = listValues(row.key, row.text);
    // The count is kept in 8 bits: never store more values than it can describe.
    if (values.size() > 256) values.resize(256);
    int last = static_cast<int>(values.size()) - 1;
    *count = static_cast<uint8_t>(last);
    auto* room = static_cast<float*>(MYALLOC(static_cast<int>(sizeof(float)) * (last + 5)));
    if (!room) {
        *count = 0;
        return;
    }
    for (int i = 0; i <= last; i++) room[i] = strtof(values[i].c_str(), nullptr);
    *floats = room;
}

// Fills an integer list of GAMERULES_INTLIST_MAX places: -1 everywhere, then the values when the
// switch is on. The stored count never exceeds the room, so a user can walk it safely.
void readIntList(const GameRuleRow& row) {
    auto* list = static_cast<int32_t*>(row.field);
    auto* count = static_cast<int32_t*>(row.count);
    for (int i = 0; i < GAMERULES_INTLIST_MAX; i++) list[i] = -1;
    *count = 0;
    if (*row.gate == 0) return;
    int n = CONFIG_getIntList(row.key, row.text, list);
    *count = n > GAMERULES_INTLIST_MAX ? GAMERULES_INTLIST_MAX : n;
}

void readRule(const GameRuleRow& row) {
    switch (row.kind) {
        case RuleKind::INT:
            *static_cast<int32_t*>(row.field) =
                CONFIG_getInt(row.key, row.defaultFrom ? row.defaultFrom() : row.number);
            break;
        case RuleKind::BOUNDED: {
            int v = 0;
            CONFIG_getIntBounded(row.key, row.number, &v, row.low, row.high, static_cast<int>(row.below));
            *static_cast<int32_t*>(row.field) = v;
            break;
        }
        case RuleKind::CLAMPED: {
            int v = CONFIG_getInt(row.key, row.number);
            *static_cast<int32_t*>(row.field) = v < row.low ? row.low : (v > row.high ? row.high : v);
            break;
        }
        case RuleKind::DOUBLE:
            *static_cast<double*>(row.field) = CONFIG_getDouble(row.key, row.real);
            break;
        case RuleKind::FLOAT:
            *static_cast<float*>(row.field) = static_cast<float>(CONFIG_getDouble(row.key, row.real));
            break;
        case RuleKind::TEXT:
            CONFIG_getPath(row.key, static_cast<char*>(row.field), static_cast<size_t>(row.number), row.text);
            break;
        case RuleKind::INT_LIST:
            readIntList(row);
            break;
        case RuleKind::INT_SET:
            CONFIG_getIntSet(row.key, row.text, static_cast<std::set<int>*>(row.field));
            break;
        case RuleKind::INT_ARRAY:
            CONFIG_getIntArray(row.key, row.text, static_cast<int32_t*>(row.field), row.number);
            break;
        case RuleKind::FLOAT_ROW:
            CONFIG_getFloatList(row.key, row.text, static_cast<float*>(row.field));
            break;
        case RuleKind::SHOT_LIST:
            readShotList(row);
            break;
    }
}

void fillGameRules() {
    for (const GameRuleRow& row : GameRuleTable) readRule(row);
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

namespace {

int64_t goldUnits(int32_t tenThousands) {
    constexpr int64_t kGoldUnit = 10000;
    const int64_t ceiling = int64_t{tenThousands} * kGoldUnit;
    return ceiling < INT32_MAX ? ceiling : INT32_MAX;
}

}  // namespace

int64_t GAMERULES_goldCeiling() {
    return goldUnits(GameRules.maxgoldhave);
}

int64_t GAMERULES_poolGoldCeiling() {
    return goldUnits(GameRules.maxpoolgoldhave);
}
