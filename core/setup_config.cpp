// Reader of the main configuration file ("setup.cf", or its host-specific variant) into
// SetupConfig, and the dump of its values at start-up.

#include "core/setup_config.h"

#include <unistd.h>  // gethostname

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/console.h"
#include "core/translate.h"
#include "core/util.h"

// Fills one global record from a text file of key=value lines and prints chosen values of it. A
// single key list expands into a table that ties each key to its field's address and size, so
// reading and printing both go through findRow instead of naming fields. CONFIG_readSetupFile
// picks the host's own file or the plain one, readLines stores each known key, and applyTopdir
// then puts the directory before the listed paths. The record's configfilename must be set before
// that call, and CONFIG_dump shows whatever the record holds when it runs.
SetupConfigRecord SetupConfig;

// Every key of the file, in table order, by the kind of value it takes.
#define SETUP_CONFIG_KEYS(N8, N16, N32, TXT) \
    N8(debuglevel)                           \
    N16(acservport)                          \
    N16(keshservport)                        \
    N16(port)                                \
    N16(fdnum)                               \
    N16(dummynum)                            \
    N32(usememoryunit)                       \
    N32(usememoryunitnum)                    \
    N32(servernumber)                        \
    N32(adjusttime)                          \
    N32(shipadjust)                          \
    N32(reuseaddr)                           \
    N32(nodelay)                             \
    N32(oxelwritenum)                        \
    N32(oxelreadnum)                         \
    N32(petnum)                              \
    N32(othercharnum)                        \
    N32(dbport)                              \
    N32(dbengine)                            \
    N32(dbquenum)                            \
    N32(authquenum)                          \
    N32(objnum)                              \
    N32(itemnum)                             \
    N32(battlenum)                           \
    N32(autodungeonnum)                      \
    N32(housenum)                            \
    N32(mapjobnum)                           \
    N32(dungeonseed)                         \
    N32(boltaclistnum)                       \
    N32(boltacnum)                           \
    N32(itemboxentrynum)                     \
    N32(chatmagiccdkeycheck)                 \
    N32(filesearchnum)                       \
    N32(npccreatenum)                        \
    N32(encountmemorynum)                    \
    N32(techareamemorynum)                   \
    N32(netiointerval)                       \
    N32(walkinterval)                        \
    N32(CAinterval)                          \
    N32(CDinterval)                          \
    N32(CharSaveinterval)                    \
    N32(Onelooptime)                         \
    N32(Petdeletetime)                       \
    N32(Itemdeletetime)                      \
    N32(getskillpopulationtime)              \
    N32(addressbookoffmesgnum)               \
    N32(protocolreadfrequency)               \
    N32(allowerrornum)                       \
    N32(loghour)                             \
    N32(battledebugmsg)                      \
    N32(nologinrankdown)                     \
    N32(albumversion)                        \
    N32(fctime)                              \
    N32(fccount)                             \
    N32(fcwait)                              \
    N32(unfairuserdown)                      \
    N32(golddeletetime)                      \
    N32(timeoutsafetime)                     \
    N32(timeoutchecktime)                    \
    N32(housecontractserver)                 \
    N32(macrouserdown)                       \
    N32(mouselist)                           \
    N32(mousecount)                          \
    N32(housetime)                           \
    N32(nocompress)                          \
    N32(betaserver)                          \
    N32(guildnum)                            \
    N32(guildSaveInterval)                   \
    N32(breedingRoomSaveInterval)            \
    N32(daychargetouse)                      \
    N32(paymoneytoonce)                      \
    N32(beforemoney)                         \
    N32(beforehandgivemoney)                 \
    N32(guildItemBoxSaveInterval)            \
    N32(profileversion)                      \
    N32(aboutversion)                        \
    N32(mailcharge)                          \
    N32(httpallowremote)                     \
    TXT(extraipaddress)                      \
    TXT(acserv)                              \
    TXT(keshserv)                            \
    TXT(acpasswd)                            \
    TXT(gameservname)                        \
    TXT(dbservname)                          \
    TXT(dbusername)                          \
    TXT(dbpassword)                          \
    TXT(dbdatabasename)                      \
    TXT(dbcharset)                           \
    TXT(topdir)                              \
    TXT(mapdir)                              \
    TXT(materialmapdir)                      \
    TXT(autodungeonmapdir)                   \
    TXT(housemapdir)                         \
    TXT(houseroomfile)                       \
    TXT(tech_areafile)                       \
    TXT(maptilefile)                         \
    TXT(battlemapfile)                       \
    TXT(maplogfile)                          \
    TXT(itemfile)                            \
    TXT(itemrecipefile)                      \
    TXT(itemmaterialfile)                    \
    TXT(titlenamefile)                       \
    TXT(titleconfigfile)                     \
    TXT(encountfile)                         \
    TXT(enemyfile)                           \
    TXT(enemybasefile)                       \
    TXT(groupfile)                           \
    TXT(magicfile)                           \
    TXT(itematomfile)                        \
    TXT(effectfile)                          \
    TXT(quizfile)                            \
    TXT(jobsfile)                            \
    TXT(jobs_ancestryfile)                   \
    TXT(skillfile)                           \
    TXT(skillexpfile)                        \
    TXT(skilllvfile)                         \
    TXT(techfile)                            \
    TXT(techareafile)                        \
    TXT(rebirthfile)                         \
    TXT(battlerebirthfile)                   \
    TXT(ridepetfile)                         \
    TXT(debuggerfile)                        \
    TXT(maketimefile)                        \
    TXT(msgtxtfile)                          \
    TXT(badmsgtxtfile)                       \
    TXT(itemautofile)                        \
    TXT(shipfile)                            \
    TXT(harborfile)                          \
    TXT(morphfile)                           \
    TXT(morphmub2file)                       \
    TXT(kiribanfile)                         \
    TXT(guisefile)                           \
    TXT(rssfile)                             \
    TXT(fishfile)                            \
    TXT(zqgenlogfilename)                    \
    TXT(storedir)                            \
    TXT(npcfile)                             \
    TXT(warpfile)                            \
    TXT(borderfile)                          \
    TXT(dungeonconffile)                     \
    TXT(dungeonnpcfile)                      \
    TXT(dungeonencountfile)                  \
    TXT(makeseqfile)                         \
    TXT(activedungeonfile)                   \
    TXT(itemboxfile)                         \
    TXT(tobossnpcfile)                       \
    TXT(petmailimpossiblefile)               \
    TXT(petmailmistakefile)                  \
    TXT(enemyaifile)                         \
    TXT(enemymsgfile)                        \
    TXT(logdir)                              \
    TXT(logconfname)                         \
    TXT(mapjobfile)                          \
    TXT(chatmagicpasswd)                     \
    TXT(httptoken)                           \
    TXT(endofvornfile)                       \
    TXT(checksyslogfile)                     \
    TXT(geneboxratefile)                     \
    TXT(guildlogfile)                        \
    TXT(guildmonsterfile)                    \
    TXT(guildmonsterrankfile)                \
    TXT(guildmonsteritemfile)                \
    TXT(guildmonsterfavoritefile)            \
    TXT(guildmonstertextfile)                \
    TXT(guildmonsterlogfile)                 \
    TXT(profilelist)                         \
    TXT(aboutlist)                           \
    TXT(version_conf)

namespace {

// Selects the type through which storeNumber writes a field and CONFIG_dump reads it back. W8 and
// W16 are unsigned and W32 is signed. Text rows carry W32 too, but there it has no meaning,
// because both users test the text pointer first.
enum class SetupWidth : int { W8 = 0, W16 = 1, W32 = 2, WDOUBLE = 3 };

// One row per key. Exactly one of text and number is set, and it points straight into SetupConfig,
// so a write through the row changes the record itself.
struct SetupConfigRow {
    const char* name;
    char* text;    // text destination, or null
    // Size of the whole field with its terminating NUL, 0 for a number.
    int textSize;  // 22, 32 or 64
    void* number;  // number destination, or null
    SetupWidth width;
};

// The key in the file is the field's own identifier turned into a string, so renaming a field also
// renames its key. N16(port) becomes {"port", nullptr, 0, &SetupConfig.port, SetupWidth::W16}.
#define SETUP_ROW_N8(k) {#k, nullptr, 0, &SetupConfig.k, SetupWidth::W8},
#define SETUP_ROW_N16(k) {#k, nullptr, 0, &SetupConfig.k, SetupWidth::W16},
#define SETUP_ROW_N32(k) {#k, nullptr, 0, &SetupConfig.k, SetupWidth::W32},
// The size has to be taken here, while the field is still known as an array; once it is stored as
// char* the length is lost.
#define SETUP_ROW_TXT(k) \
    {#k, SetupConfig.k, static_cast<int>(sizeof SetupConfig.k), nullptr, SetupWidth::W32},

// Keeps the order of the key list, which findRow searches from the top.
const SetupConfigRow SetupConfigTable[] = {
    SETUP_CONFIG_KEYS(SETUP_ROW_N8, SETUP_ROW_N16, SETUP_ROW_N32, SETUP_ROW_TXT)};

#undef SETUP_ROW_N8
#undef SETUP_ROW_N16
#undef SETUP_ROW_N32
#undef SETUP_ROW_TXT

// Field widths must match the record, or a value would be written past its field.
#define SETUP_CHECK_N8(k) static_assert(sizeof SetupConfigRecord::k == 1, #k);
#define SETUP_CHECK_N16(k) static_assert(sizeof SetupConfigRecord::k == 2, #k);
#define SETUP_CHECK_N32(k) static_assert(sizeof SetupConfigRecord::k == 4, #k);
// A minimum is enough for text, since the row carries the real size and the copy is given that as
// its bound. The numbers need an exact match because storeNumber writes a fixed count of bytes.
#define SETUP_CHECK_TXT(k) static_assert(sizeof SetupConfigRecord::k >= 22, #k);
SETUP_CONFIG_KEYS(SETUP_CHECK_N8, SETUP_CHECK_N16, SETUP_CHECK_N32, SETUP_CHECK_TXT)
#undef SETUP_CHECK_N8
#undef SETUP_CHECK_N16
#undef SETUP_CHECK_N32
#undef SETUP_CHECK_TXT

// The file keys that are put below `topdir`, in this order.
char* const SetupTopdirKeys[] = {
    SetupConfig.mapdir,
    SetupConfig.materialmapdir,
    SetupConfig.maptilefile,
    SetupConfig.battlemapfile,
    SetupConfig.itemfile,
    SetupConfig.itemrecipefile,
    SetupConfig.itemmaterialfile,
    SetupConfig.effectfile,
    SetupConfig.quizfile,
    SetupConfig.jobsfile,
    SetupConfig.jobs_ancestryfile,
    SetupConfig.skillfile,
    SetupConfig.skillexpfile,
    SetupConfig.skilllvfile,
    SetupConfig.techfile,
    SetupConfig.techareafile,
    SetupConfig.debuggerfile,
    SetupConfig.maketimefile,
    SetupConfig.titlenamefile,
    SetupConfig.zqgenlogfilename,
    SetupConfig.storedir,
    SetupConfig.petmailimpossiblefile,
    SetupConfig.petmailmistakefile,
    SetupConfig.enemyaifile,
    SetupConfig.enemymsgfile,
    SetupConfig.shipfile,
    SetupConfig.harborfile,
    SetupConfig.morphfile,
    SetupConfig.kiribanfile,
    SetupConfig.guisefile,
    SetupConfig.rssfile,
    SetupConfig.fishfile,
    SetupConfig.guildmonsterfile,
    SetupConfig.guildmonsterrankfile,
    SetupConfig.guildmonsteritemfile,
    SetupConfig.guildmonsterfavoritefile,
    SetupConfig.guildmonstertextfile,
};

// Line buffer of the reader; a longer line is read as several lines.
constexpr int SETUP_LINE_SIZE = 256;
// The passwords are never shown; the mask does not reveal their length either.
constexpr const char* SETUP_PASSWORD_MASK = "********";

// Compares without regard to case, so "DebugLevel" in the file finds debuglevel. Returns null for
// an unknown or empty key. The row belongs to the static table, so callers may keep the pointer.
const SetupConfigRow* findRow(const char* key) {
    for (const SetupConfigRow& row : SetupConfigTable)
        if (strcasecmp(row.name, key) == 0) return &row;
    return nullptr;
}

// 1 for "ON", 0 for "OFF", else the decimal value of the leading digits (saturated to 32 bits).
long long numberValue(const char* value) {
    // The two words must be in capitals: "on" goes on to strtoll, finds no digits and gives 0.
    if (strcmp(value, "ON") == 0) return 1;
    if (strcmp(value, "OFF") == 0) return 0;
    // strtoll stops only at the limits of long long, so the value is narrowed here. "3000000000"
    // becomes 2147483647; without this step the cast to int32_t in storeNumber would turn it
    // negative.
    long long v = strtoll(value, nullptr, 10);
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    return v;
}

// The largest value a field of an unsigned width holds, 0 for the signed ones (which take any value
// the reader gives).
long long unsignedMax(SetupWidth width) {
    // The 0 tells readLines to skip its range check. W32 needs none, as numberValue has already
    // kept the value within 32 bits.
    return width == SetupWidth::W8 ? 0xff : width == SetupWidth::W16 ? 0xffff : 0;
}

// Writes v through the pointer type that fits the row's width; a wrong width would touch the
// neighbouring fields. The unsigned casts keep the low bits: 300 in a W8 field is stored as 44,
// and -1 as 255. Range is not checked here, so readLines reports such values itself.
void storeNumber(const SetupConfigRow& row, long long v) {
    switch (row.width) {
        case SetupWidth::W8:
            *static_cast<uint8_t*>(row.number) = static_cast<uint8_t>(v);
            break;
        case SetupWidth::W16:
            *static_cast<uint16_t*>(row.number) = static_cast<uint16_t>(v);
            break;
        case SetupWidth::W32:
            *static_cast<int32_t*>(row.number) = static_cast<int32_t>(v);
            break;
        case SetupWidth::WDOUBLE:
            *static_cast<double*>(row.number) = static_cast<double>(v);
            break;
    }
}

// Removes every blank and tab, in place.
void removeBlanks(char* line) {
    // w marks where the next kept character goes and r the one being read. w can't overtake r, so
    // nothing is overwritten before it has been read. "port = 80" becomes "port=80", and blanks
    // inside a value are lost as well.
    char* w = line;
    for (char* r = line; *r; r++)
        if (*r != ' ' && *r != '\t') *w++ = *r;
    *w = '\0';
}

// The key: the text before the first "=", double-byte characters copied whole; a lead byte whose
// trail byte would be the "=" is dropped.
void extractKey(const char* line, char* key, size_t size) {
    size_t n = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(line);
    // n + 1 < size leaves room for the NUL. A line with no "=" is copied to its end, so the whole
    // line becomes the key, and readLines looks for the "=" separately.
    while (*p && *p != '=' && n + 1 < size) {
        if (*p >= 0x80) {
            // Taking "=" as a trail byte would carry the key on into the value, and taking the NUL
            // would move p beyond the end of the line. Both end the key before the lead byte is
            // copied.
            if (p[1] == '=' || p[1] == '\0') break;
            // A pair needs two places and the NUL a third. Stopping here keeps a character from
            // being cut in half.
            if (n + 2 >= size) break;
            key[n++] = static_cast<char>(p[0]);
            key[n++] = static_cast<char>(p[1]);
            p += 2;
        } else {
            key[n++] = static_cast<char>(*p++);
        }
    }
    key[n] = '\0';
}

// Whether the line just read holds the whole line of the file; when it does not, the rest of the line
// is read and dropped.
bool wholeLine(FILE* f, const char* line) {
    // fgets keeps the line end when it fits, so finding one settles the matter without touching
    // the stream.
    if (strchr(line, '\n')) return true;
    // No line end in the buffer has three causes: the last line of the file lacks one, the text
    // fills the buffer exactly, or the line is too long. The next character tells them apart.
    int c = fgetc(f);
    // With "\r\n" line ends the text may fill the buffer just before the "\r", which still counts
    // as a whole line.
    if (c == '\r') c = fgetc(f);
    if (c == EOF || c == '\n') return true;
    while (c != EOF && c != '\n') c = fgetc(f);
    // The stream now stands at the start of the next line, so the dropped tail can't be parsed as
    // a setting of its own.
    return false;
}

// The bearer token is taken as written: everything after the first "=", blanks and further "="
// included, only the line end dropped. It is a secret, so no line says what it is, not even when it
// is refused.
void readToken(FILE* f, const char* raw, const char* fileName, int lineNumber) {
    // This check has to come first, because the start of a long token would otherwise be stored as
    // if it were the full one.
    if (!wholeLine(f, raw)) {
        // Also clears a token set by an earlier line, so a refused line does not leave the old one
        // in force.
        SetupConfig.httptoken[0] = '\0';
        SetupConfig.httptokenrefused = true;
        CONSOLE_warnTag();
        CONSOLE_yellow(
            "%s line %d: httptoken is longer than a line of %d bytes; it is refused and every "
            "HTTP request is answered 401\n",
            fileName, lineNumber, SETUP_LINE_SIZE - 1);
        return;
    }
    // raw still has the blanks that were removed from line. The "=" is sure to be there: readLines
    // has found one in line, and removing blanks neither adds nor takes one. "httptoken= ab=c"
    // gives " ab=c", with its leading blank.
    const char* value = strchr(raw, '=') + 1;
    const size_t len = strcspn(value, "\r\n");
    // raw holds at most 255 characters and at least ten of them are the key and its "=", so len is
    // 245 or less and the NUL fits too. The static_assert in readLines guarantees the size of the
    // field.
    std::memcpy(SetupConfig.httptoken, value, len);
    SetupConfig.httptoken[len] = '\0';
    // A good line after a refused one lifts the refusal, so the last httptoken line decides.
    SetupConfig.httptokenrefused = false;
}

// The number of lines that set a key of the table.
int readLines(FILE* f, const char* fileName) {
    char line[SETUP_LINE_SIZE];
    char raw[SETUP_LINE_SIZE];
    int lineNumber = 0;
    int settings = 0;
    static_assert(sizeof SetupConfig.httptoken >= SETUP_LINE_SIZE, "a token line fits its field");
    while (fgets(line, sizeof line, f)) {
        lineNumber++;
        // Copied before removeBlanks changes line in place, since readToken needs the text as
        // written.
        std::memcpy(raw, line, sizeof raw);
        // Comes before the test below so that an indented "#" and a line of nothing but blanks are
        // recognised too.
        removeBlanks(line);
        if (line[0] == '\n' || line[0] == '#') continue;
        // Cuts at "\r" as well, so files with "\r\n" line ends don't leave a stray character on
        // each value. An empty line of such a file gets past the test above, turns empty here, and
        // is dropped when findRow fails on the empty key.
        line[strcspn(line, "\r\n")] = '\0';
        char key[SETUP_LINE_SIZE];
        extractKey(line, key, sizeof key);
        const SetupConfigRow* row = findRow(key);
        // Unknown keys are passed over without a message. Only a known key gets as far as the "="
        // test, so "port" alone on a line is reported while a line of stray text is not.
        if (!row) continue;
        if (!strchr(line, '=')) {
            CONSOLE_yellow("%s:%d Find error at %s in line %d. Ignore\n", __FILE__, __LINE__, fileName,
                           lineNumber);
            continue;
        }
        // Counted before the value is looked at, so a refused token or an out-of-range number
        // still shows that the file holds known settings.
        ++settings;
        // Recognises the row by the address of its field, not by its name. It must branch off
        // before the value is taken from line, where the blanks are already gone.
        if (row->text == SetupConfig.httptoken) {
            readToken(f, raw, fileName, lineNumber);
            continue;
        }
        char value[SETUP_LINE_SIZE];
        UTIL_GETFIELD(line, "=", 2, value, sizeof value);
        if (row->text) {
            // The bound is the size of this row's own field, which differs from key to key.
            STRCPYSAFE(row->text, static_cast<size_t>(row->textSize), value);
            continue;
        }
        // Blanks are already gone, so "nodelay = ON" compares equal to "ON" in numberValue.
        const long long v = numberValue(value);
        storeNumber(*row, v);
        // The field keeps the low bits; say so, as the stored number is not the one written.
        if (const long long max = unsignedMax(row->width); max && (v < 0 || v > max)) {
            CONSOLE_warnTag();
            // max has all its bits set, so v & max equals what the cast in storeNumber kept.
            // port=70000 is over 65535 and is reported with 4464, which is 70000 - 65536. v is the
            // value after numberValue's own limits, so a very large number is shown as 2147483647.
            CONSOLE_yellow("%s line %d: %s=%lld is outside 0 to %lld; %lld is used\n", fileName, lineNumber,
                           row->name, v, max, v & max);
        }
    }
    // A key given twice counts twice, and the later line overwrites the earlier. The caller only
    // asks whether the count is 0.
    return settings;
}

// Runs after the whole file has been read, because topdir may stand below the paths that need it.
// Every call puts the prefix on again: with topdir "data", "item.txt" becomes "data/item.txt", and
// a second call would make it "data/data/item.txt". A path the file never set ends up as "data/",
// not empty.
void applyTopdir() {
    for (char* field : SetupTopdirKeys) {
        char joined[256];
        // Built in a separate buffer because field is both a source and the destination, and
        // snprintf must not write over its own input.
        snprintf(joined, sizeof joined, "%s/%s", SetupConfig.topdir, field);
        // The list holds bare pointers, so the size is written out. A field added to
        // SetupTopdirKeys needs at least 64 bytes, while the static check on text fields asks for
        // only 22.
        STRCPYSAFE(field, 64, joined);
    }
}

// PLAIN and MASK both print "label: value", and MASK puts the fixed mask in place of the value.
// SPACED prints "label : value", and NOCOLON leaves two blanks between them.
enum class DumpStyle { PLAIN, MASK, SPACED, NOCOLON };

// label is free text for the operator; key must be a name from the key list, since the value is
// found through findRow.
struct SetupDumpRow {
    const char* label;
    const char* key;
    DumpStyle style;
};

// Printed from top to bottom. It is a selection: the database login and httptoken are left out and
// so never reach the console. A password added here needs DumpStyle::MASK, because nothing else
// hides it.
const SetupDumpRow SetupDumpTable[] = {
    {"DebugLevel", "debuglevel", DumpStyle::PLAIN},
    {"MemoryUnit", "usememoryunit", DumpStyle::PLAIN},
    {"MemoryUnitNum", "usememoryunitnum", DumpStyle::PLAIN},
    {"AccountServerName", "acserv", DumpStyle::PLAIN},
    {"AccountServerPort", "acservport", DumpStyle::PLAIN},
    {"MailServerName", "keshserv", DumpStyle::PLAIN},
    {"MailServerPort", "keshservport", DumpStyle::PLAIN},
    {"AccountServerRealizesGameServeras", "gameservname", DumpStyle::PLAIN},
    {"AccountServerLoginPasswd", "acpasswd", DumpStyle::MASK},
    {"Wait at Port", "port", DumpStyle::PLAIN},
    {"servernumber", "servernumber", DumpStyle::SPACED},
    {"Reuseaddr", "reuseaddr", DumpStyle::PLAIN},
    {"FileDiscriptorNum", "fdnum", DumpStyle::PLAIN},
    {"PetCharNum", "petnum", DumpStyle::PLAIN},
    {"OtherCharNum", "othercharnum", DumpStyle::PLAIN},
    {"DBQueNum", "dbquenum", DumpStyle::PLAIN},
    {"AUTHQueNum", "authquenum", DumpStyle::PLAIN},
    {"Object Number", "objnum", DumpStyle::PLAIN},
    {"Item Number", "itemnum", DumpStyle::PLAIN},
    {"Battle Number", "battlenum", DumpStyle::PLAIN},
    {"Autodungeon Number", "autodungeonnum", DumpStyle::PLAIN},
    {"House Number", "housenum", DumpStyle::PLAIN},
    {"MapJob Number", "mapjobnum", DumpStyle::PLAIN},
    {"Topdirectory", "topdir", DumpStyle::PLAIN},
    {"Mapdirectory", "mapdir", DumpStyle::PLAIN},
    {"MaterialMapdirectory", "materialmapdir", DumpStyle::PLAIN},
    {"AutoDundeonMapdirectory", "autodungeonmapdir", DumpStyle::PLAIN},
    {"HouseMapdirectory", "housemapdir", DumpStyle::PLAIN},
    {"houseroomfile", "houseroomfile", DumpStyle::PLAIN},
    {"MapTileFile", "maptilefile", DumpStyle::PLAIN},
    {"BattleMapFile", "battlemapfile", DumpStyle::PLAIN},
    {"ItemFile", "itemfile", DumpStyle::PLAIN},
    {"ItemRecipeFile", "itemrecipefile", DumpStyle::PLAIN},
    {"ItemMaterialFile", "itemmaterialfile", DumpStyle::PLAIN},
    {"TitleNameFile", "titlenamefile", DumpStyle::PLAIN},
    {"TitleConfigFile", "titleconfigfile", DumpStyle::PLAIN},
    {"EncountFile", "encountfile", DumpStyle::PLAIN},
    {"EnemyBaseFile", "enemybasefile", DumpStyle::PLAIN},
    {"EnemyFile", "enemyfile", DumpStyle::PLAIN},
    {"GroupFile", "groupfile", DumpStyle::PLAIN},
    {"MagicFile", "magicfile", DumpStyle::PLAIN},
    {"Itematomfile", "itematomfile", DumpStyle::PLAIN},
    {"EffectSettingFile", "effectfile", DumpStyle::PLAIN},
    {"Quizfile", "quizfile", DumpStyle::PLAIN},
    {"Jobsfile", "jobsfile", DumpStyle::PLAIN},
    {"Jobs_ancestryfile", "jobs_ancestryfile", DumpStyle::PLAIN},
    {"Skillfile", "skillfile", DumpStyle::PLAIN},
    {"SkillExpfile", "skillexpfile", DumpStyle::PLAIN},
    {"Skilllvfile", "skilllvfile", DumpStyle::PLAIN},
    {"Techfile", "techfile", DumpStyle::PLAIN},
    {"ZqgenLog", "zqgenlogfilename", DumpStyle::PLAIN},
    {"Storedir", "storedir", DumpStyle::PLAIN},
    {"Npcfile", "npcfile", DumpStyle::PLAIN},
    {"Warpfile", "warpfile", DumpStyle::PLAIN},
    {"Dungeonconffile", "dungeonconffile", DumpStyle::PLAIN},
    {"Dungeonnpcfile", "dungeonnpcfile", DumpStyle::PLAIN},
    {"Dungeonencountfile", "dungeonencountfile", DumpStyle::PLAIN},
    {"MakeSequenceFile", "makeseqfile", DumpStyle::PLAIN},
    {"MapJobFile", "mapjobfile", DumpStyle::PLAIN},
    {"BorderFile", "borderfile", DumpStyle::PLAIN},
    {"ToBossNpcFile", "tobossnpcfile", DumpStyle::PLAIN},
    {"PetMailImpossibleFile", "petmailimpossiblefile", DumpStyle::PLAIN},
    {"PetMailMistakeFile", "petmailmistakefile", DumpStyle::PLAIN},
    {"EnemyAiFile", "enemyaifile", DumpStyle::PLAIN},
    {"EnemyMsgFile", "enemymsgfile", DumpStyle::PLAIN},
    {"ShipFile", "shipfile", DumpStyle::PLAIN},
    {"HarborFile", "harborfile", DumpStyle::PLAIN},
    {"MorphFile", "morphfile", DumpStyle::PLAIN},
    {"GuiseFile", "guisefile", DumpStyle::PLAIN},
    {"RssFile", "rssfile", DumpStyle::PLAIN},
    {"FishFile", "fishfile", DumpStyle::PLAIN},
    {"Logdir", "logdir", DumpStyle::PLAIN},
    {"LogConfigFilename", "logconfname", DumpStyle::PLAIN},
    {"ChatMagicPasswd", "chatmagicpasswd", DumpStyle::MASK},
    {"ChatMagicCDKeyCheck", "chatmagiccdkeycheck", DumpStyle::PLAIN},
    {"NPCfilesearchnum", "filesearchnum", DumpStyle::NOCOLON},
    {"NPCCreateNum", "npccreatenum", DumpStyle::PLAIN},
    {"encountmemorynum", "encountmemorynum", DumpStyle::PLAIN},
    {"NetWorkI/OInterval", "netiointerval", DumpStyle::PLAIN},
    {"WalkSendInterval", "walkinterval", DumpStyle::PLAIN},
    {"CASendInterval", "CAinterval", DumpStyle::PLAIN},
    {"CDSendInterval", "CDinterval", DumpStyle::PLAIN},
    {"Onelooptime", "Onelooptime", DumpStyle::PLAIN},
    {"Petdeletetime", "Petdeletetime", DumpStyle::PLAIN},
    {"Itemdeletetime", "Itemdeletetime", DumpStyle::PLAIN},
    {"CharSaveSendInterval", "CharSaveinterval", DumpStyle::PLAIN},
    {"AddressBookOffMesgNum", "addressbookoffmesgnum", DumpStyle::PLAIN},
    {"ProtocolReadFrequency", "protocolreadfrequency", DumpStyle::PLAIN},
    {"AllowErrorNum", "allowerrornum", DumpStyle::PLAIN},
    {"NoLoginRankDown", "nologinrankdown", DumpStyle::PLAIN},
    {"EndOfVornFilename", "endofvornfile", DumpStyle::PLAIN},
    {"AlbumVersion", "albumversion", DumpStyle::PLAIN},
    {"CheckSysLogFile", "checksyslogfile", DumpStyle::PLAIN},
    {"extraipaddress", "extraipaddress", DumpStyle::PLAIN},
    {"version_conf", "version_conf", DumpStyle::SPACED},
};

}  // namespace

// Returns 1 once a file has been opened and read, even if it set nothing, and 0 when none could be
// opened; in that case the record stays as it was. The host's file replaces the plain one, and the
// two are not merged.
int CONFIG_readSetupFile() {
    const char* plainName = SetupConfig.configfilename;
    char hostFile[256];
    FILE* f = nullptr;
    const char* readName = plainName;
    char host[128];
    if (gethostname(host, sizeof host) == 0) {
        // gethostname need not write a NUL when the name is cut to fit, and the strcspn below
        // depends on one.
        host[sizeof host - 1] = '\0';
        // Only the part before the first dot counts: on "game1.local" the plain name "setup.cf"
        // leads to "setup.cf.game1".
        host[strcspn(host, ".")] = '\0';
        snprintf(hostFile, sizeof hostFile, "%s.%s", plainName, host);
        f = fopen(hostFile, "rb");
        if (f)
            readName = hostFile;
        else
            CONSOLE_msg(228, hostFile, plainName);
    }
    // Reached with f null when the host name can't be had or the host's file can't be opened.
    if (!f) {
        f = fopen(plainName, "rb");
        if (!f) {
            CONSOLE_errorTag();
            CONSOLE_yellow("%s:%d Can't open %s\n", __FILE__, __LINE__, plainName);
            return 0;
        }
    }
    // An empty, damaged or binary file leaves every setting 0, and start-up stops at the first size
    // it needs; the operator should learn that the file itself is the cause.
    if (readLines(f, readName) == 0) {
        CONSOLE_warnTag();
        CONSOLE_yellow("%s holds no setting this server knows\n", readName);
    }
    fclose(f);
    // Comes last, as it needs the final topdir and all the paths in place.
    applyTopdir();
    return 1;
}

// Prints the record as it stands, so after CONFIG_readSetupFile the listed paths already include
// topdir.
void CONFIG_dump() {
    for (const SetupDumpRow& d : SetupDumpTable) {
        const SetupConfigRow* row = findRow(d.key);
        // A key that is not in the key list drops its line from the output without a message.
        if (!row) continue;
        // snprintf cuts longer text to 95 characters; this affects the printout only, not the
        // record.
        char value[96];
        // Tested before row->text, so a password is never copied into value.
        if (d.style == DumpStyle::MASK) {
            snprintf(value, sizeof value, "%s", SETUP_PASSWORD_MASK);
        } else if (row->text) {
            snprintf(value, sizeof value, "%s", row->text);
        } else {
            // Each case reads with the same type storeNumber wrote with. The uint8_t is promoted
            // to int when passed, so it prints as a number and not as a character.
            switch (row->width) {
                case SetupWidth::W8:
                    snprintf(value, sizeof value, "%u", *static_cast<uint8_t*>(row->number));
                    break;
                case SetupWidth::W16:
                    snprintf(value, sizeof value, "%u", *static_cast<uint16_t*>(row->number));
                    break;
                case SetupWidth::W32:
                    snprintf(value, sizeof value, "%d", *static_cast<int32_t*>(row->number));
                    break;
                case SetupWidth::WDOUBLE:
                    snprintf(value, sizeof value, "%f", *static_cast<double*>(row->number));
                    break;
            }
        }
        switch (d.style) {
            case DumpStyle::SPACED:
                CONSOLE_printf("%s : %s\n", d.label, value);
                break;
            case DumpStyle::NOCOLON:
                CONSOLE_printf("%s  %s\n", d.label, value);
                break;
            // Takes in PLAIN and MASK; the mask is already in value by now.
            default:
                CONSOLE_printf("%s: %s\n", d.label, value);
                break;
        }
    }
}
