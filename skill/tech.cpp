// The technique table: reading the technique file, the id map, binding the handler names, and the
// accessors of the rows.

#include "skill/tech.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/alloc.h"
#include "core/console.h"
#include "core/msgtext.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "skill/data_rows.h"
#include "skill/skill_services.h"

// Loads the technique file into one heap array of rows and answers lookups on it. A load drops the
// old table, hashes the handler names, fills a row per complete line, binds its skill index and
// handler, then builds the id map and the pet-mail rates. Callers usually turn an id into a row
// index with TECH_getTechIndex and hand that index to the accessors, which check it and return a
// fallback when it is out of range. The array, count and map change together, so an index or text
// pointer kept across a load no longer counts.
TechRecord* TECH_techArray = nullptr;
int TECH_techNum = 0;

namespace {

int* g_idMap = nullptr;  // technique id -> row, -1 where no row
int g_idMapSize = 0;     // highest id + 1

constexpr int kPetMailDefaults[3] = {600, 1, 1};

// Resets pointers and sizes together, so after a failed load the accessors see an empty table and
// give their fallbacks.
void freeTable() {
    MYFREEIFSET(g_idMap);
    g_idMap = nullptr;
    g_idMapSize = 0;
    MYFREEIFSET(TECH_techArray);
    TECH_techArray = nullptr;
    TECH_techNum = 0;
}

void reportNoMemory(int line, long long bytes) {
    CONSOLE_printf("%s:%d %s", __FILE__, line,
                   TRANSLATE_format(nullptr, 0, 764, static_cast<int>(bytes > INT_MAX ? INT_MAX : bytes)));
}

// A block of `bytes`, or null (reported with message 764) when it cannot be had.
void* allocOrReport(long long bytes, int line) {
    // The size is tested before the cast: 4294967300 bytes would turn into a request for 4.
    void* block = bytes <= INT_MAX ? MYALLOC(static_cast<int>(bytes)) : nullptr;
    if (!block) reportNoMemory(line, bytes);
    return block;
}

// The first table row of the name, compared by hash and then byte for byte; null when none.
const TechFuncEntry* findFunc(const char* name) {
    const uint32_t hash = TECH_hashName(name);
    for (const TechFuncEntry& e : TECH_funcTable)
        if (e.hash == hash && std::strcmp(e.name, name) == 0) return &e;
    return nullptr;
}

// The pet-mail rates of a row from its "|"-separated option text over the defaults; an empty or
// missing field ends the reading.
void readPetMail(TechRecord* row) {
    // Defaults go in first because the reading may stop early: "300||5" gives 300, 1, 1, and the 5
    // is not reached.
    for (int i = 0; i < 3; ++i) row->work[i] = kPetMailDefaults[i];
    const char* option = row->text[TECH_OPTION - TECH_NAME];
    char field[TECH_CHAR_SIZE];
    for (int i = 0; i < 3; ++i) {
        if (!UTIL_GETFIELD(option, "|", i + 1, field, sizeof field) || field[0] == '\0') break;
        const int v = TECH_toInt32(field);
        row->work[i] = v < 0 ? 0 : v;
    }
    CONSOLE_msg(310);
    CONSOLE_msg(311, row->work[TECH_PETMAIL_ARRIVALRATE]);
    CONSOLE_msg(312, row->work[TECH_PETMAIL_DISCARDRATE]);
    CONSOLE_msg(313, row->work[TECH_PETMAIL_ERRORRATE]);
}

// The bound is the count of filled rows, not of allocated ones, so rows left over from incomplete
// lines stay out of reach.
bool validIndex(int index) {
    return TECH_techArray != nullptr && index >= 0 && index < TECH_techNum;
}

}  // namespace

uint32_t TECH_hashName(const char* name) {
    uint32_t h = 2166136261u;
    // Bytes are taken as unsigned so that those above 127 hash the same on every platform; a null
    // name hashes like an empty one.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); p && *p; ++p) {
        h ^= *p;
        h *= 16777619u;
    }
    return h;
}

int TECH_readTechFile() {
    freeTable();
    // Has to run before the row loop, since findFunc compares against these stored hashes.
    for (TechFuncEntry& e : TECH_funcTable) e.hash = TECH_hashName(e.name);

    const char* path = SetupConfig.techfile;
    DataFile file(path);
    int count = 0;
    TECH_techArray = DATA_startTable(file, &count, {DataNoMemory::PlacedMessage764}, TECH_setDefaults);
    if (!TECH_techArray) return 0;

    int maxId = 0;
    // The count moves only past complete rows, and the test against the allocated number keeps
    // writes inside the array.
    while (TECH_techNum < count && file.nextDataLine()) {
        TechRecord* row = &TECH_techArray[TECH_techNum];
        if (!TECH_readTechRow(file.text(), row)) {
            // The row stays free for the next data line.
            CONSOLE_warnTag();
            CONSOLE_printf("%s:%d %s", __FILE__, __LINE__,
                           TRANSLATE_format(nullptr, 0, 765, path, file.lineNumber()));
            continue;
        }
        if (row->data[TECH_ID] > maxId) maxId = row->data[TECH_ID];
        row->skillIndex = SKILL_getSkillIndex(row->data[TECH_SKILLID]);
        // A name not in the handler table is no error: the row keeps the handler and kind that
        // TECH_setDefaults gave it.
        if (const TechFuncEntry* e = findFunc(row->text[TECH_FUNCNAME - TECH_NAME])) {
            row->handler = e->handler;
            row->commandKind = e->commandKind;
        }
        ++TECH_techNum;
    }

    // With no id above 0 no map is built: TECH_getTechIndex then answers -1 for every id, while
    // the rows stay readable by index and the load still returns 1.
    if (maxId < 1) {
        CONSOLE_printf("%s:%d id error maxid=%d\n", __FILE__, __LINE__, maxId);
    } else {
        // Widened before adding, as an id of 2147483647 plus 1 would overflow an int.
        const long long mapSize = static_cast<long long>(maxId) + 1;
        g_idMap = static_cast<int*>(allocOrReport(mapSize * static_cast<long long>(sizeof(int)), __LINE__));
        if (!g_idMap) {
            freeTable();
            return 0;
        }
        g_idMapSize = static_cast<int>(mapSize);
        // Ids may have gaps, so every place starts as unmapped before the rows claim theirs.
        for (int i = 0; i < g_idMapSize; ++i) g_idMap[i] = -1;
        for (int i = 0; i < TECH_techNum; ++i) {
            const int id = TECH_techArray[i].data[TECH_ID];
            if (id >= 0) g_idMap[id] = i;  // a later row of the same id wins
        }
    }

    CONSOLE_msg(309, TECH_techNum);

    for (int i = 0; i < TECH_techNum; ++i) {
        const int id = TECH_techArray[i].data[TECH_ID];
        // Goes by row rather than through the map, so rows that share a pet-mail id all get their
        // rates.
        if (id >= TECH_PETMAIL_FIRST && id <= TECH_PETMAIL_LAST) readPetMail(&TECH_techArray[i]);
    }
    return 1;
}

int TECH_getTechIndex(int techId) {
    if (techId < 0 || techId >= g_idMapSize || !g_idMap) return -1;
    return g_idMap[techId];
}

int TECH_getInt(int index, int field) {
    // A stored -1 looks the same to the caller as a bad index or field.
    if (!validIndex(index) || field < 0 || field >= TECH_DATAINTNUM) return -1;
    return TECH_techArray[index].data[field];
}

int TECH_getCost(int index) {
    return TECH_getInt(index, TECH_COST);
}

int TECH_getForcePoint(int index) {
    return TECH_getInt(index, TECH_FORCEPOINT);
}

const char* TECH_getChar(int index, int field) {
    // The field is tested before the index, so a wrong field gives null even when the index is
    // wrong too.
    if (field < TECH_NAME || field >= TECH_NAME + TECH_DATACHARNUM) return nullptr;
    if (!validIndex(index)) return "";
    // Points into the row itself; the next load frees it.
    return TECH_techArray[index].text[field - TECH_NAME];
}

const char* CHAR_getTechName(int index) {
    return TECH_getChar(index, TECH_NAME);
}

const char* TECH_getCommentText(int index) {
    if (!validIndex(index)) return "";
    return MSG_getMsgText(TECH_techArray[index].data[TECH_COMMENT]);
}

const char* TECH_getOptionString(int index) {
    return TECH_getChar(index, TECH_OPTION);
}

int TECH_getOptionInt(int index, const char* key, int defaultValue) {
    if (!validIndex(index)) return defaultValue;
    return TECH_optionInt(TECH_techArray[index].text[TECH_OPTION - TECH_NAME], key, defaultValue);
}

int CHAR_hasTechRecipe(int skillId, int level, int recipe) {
    // Nothing indexes rows by skill or level, so the whole table is scanned; an empty table gives
    // 0.
    for (int i = 0; i < TECH_techNum; ++i) {
        const int32_t* d = TECH_techArray[i].data;
        if (d[TECH_SKILLID] == skillId && d[TECH_NECESSARYLV] == level &&
            (d[TECH_REMEMBER_RECIPE1] == recipe || d[TECH_REMEMBER_RECIPE2] == recipe))
            return 1;
    }
    return 0;
}
