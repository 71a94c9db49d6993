// The message text tables: `msgtxtfile` into rows over one read-only text pool, `badmsgtxtfile` into
// rows with their own text copies, and the scripts' run-time overrides.

#include "core/msgtext.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/alloc.h"
#include "core/console.h"
#include "core/index_map.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "platform/memory.h"

namespace {

const char kSrc[] = "core/msgtext.cpp";
constexpr int64_t kMaxMsgNumber = 2147483646;
constexpr int kLineSize = 2048;  // at most 2047 bytes of a line at a time

struct MsgRow {
    int number;
    const char* text;
};

struct MsgTxtTable {
    MsgRow* rows = nullptr;
    int rowCount = 0;
    int limit = 0;
    IndexMap index;
    char* pool = nullptr;
    size_t poolSize = 0;
    bool poolProtected = false;
};

struct BadMsgTable {
    MsgRow* rows = nullptr;  // texts are heap copies
    int rowCount = 0;
    int* index = nullptr;  // indexSize entries, -1 where no row
    int indexSize = 0;
};

// The tables in use; a read builds a fresh one and puts it in place only when it succeeded.
MsgTxtTable* g_msg = nullptr;
BadMsgTable g_bad;
// The texts scripts set for message ids (Data.SetMessage); they win over the file's table. A text
// handed out may still be in use when a script event (run while a line is built from it) sets or
// removes the same id, so the texts live in a pool that is never shrunk: each distinct text once.
std::unordered_set<std::string> MsgTextOverridePool;
std::unordered_map<int, const char*> MsgTextOverrideMap;

// Reads the next line (or the next 2047-byte piece of a longer one), cut at its first CR or LF.
// False at the end of the file.
bool nextLine(FILE* f, char* buf, int& lineNo) {
    if (!std::fgets(buf, kLineSize, f)) return false;
    ++lineNo;
    buf[std::strcspn(buf, "\r\n")] = '\0';
    return true;
}

bool isEntryLine(const char* buf) {
    return buf[0] != '\0' && buf[0] != '#';
}

int64_t field1Number(const char* buf, int line) {
    char field[kLineSize];
    UTIL_getDelimField(buf, "\t", 1, field, sizeof field, kSrc, line);
    return std::strtoll(field, nullptr, 10);
}

void printSyntaxError(const char* path, int lineNo) {
    CONSOLE_warnTag();
    CONSOLE_printf("%s:%d %s", kSrc, __LINE__, TRANSLATE_format(nullptr, 0, 9, path, lineNo));
}

void printOverflow(int64_t number, const char* path, int lineNo) {
    CONSOLE_printf("%s:%d Syntax Error overflow %lld file:%s line:%d\n", kSrc, __LINE__,
                   static_cast<long long>(number), path, lineNo);
}

// The counting pass of both readers: entries and the highest number. With `limitNumbers`, numbers above
// the message limit are reported and left out.
void scanEntries(FILE* f, const char* path, bool limitNumbers, int64_t& count, int64_t& highest) {
    char buf[kLineSize];
    int lineNo = 0;
    while (nextLine(f, buf, lineNo)) {
        if (!isEntryLine(buf)) continue;
        int64_t n = field1Number(buf, __LINE__);
        if (limitNumbers && n > kMaxMsgNumber) {
            printOverflow(n, path, lineNo);
            continue;
        }
        ++count;
        if (n > highest) highest = n;
    }
}

}  // namespace

namespace {

void releaseMsgTable(MsgTxtTable* t) {
    if (!t) return;
    if (t->pool) {
        if (t->poolProtected) PLATFORM_protectReadWrite(t->pool, t->poolSize);
        PLATFORM_freePages(t->pool, t->poolSize);
    }
    if (t->rows) MyFree(t->rows, kSrc, __LINE__);
    delete t;
}

// Reads the message text file into the empty table `t`; 1 on success, else 0 (the caller releases it).
int readMsgTable(MsgTxtTable& t) {
    const char* path = SetupConfig.msgtxtfile;
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        CONSOLE_printf("%s:%d %s\n", kSrc, __LINE__, std::strerror(errno));
        return 0;
    }
    int64_t count = 0;
    int64_t highest = -1;
    scanEntries(f, path, true, count, highest);
    char buf[kLineSize];
    int lineNo = 0;
    long fileSize = std::ftell(f);
    if (fileSize < 0) fileSize = 0;
    CONSOLE_msg(274, static_cast<int>(fileSize));

    if (std::fseek(f, 0, SEEK_SET) != 0) {
        CONSOLE_yellow("%s:%d Seek Error\n", kSrc, __LINE__);
        std::fclose(f);
        return 0;
    }
    const int64_t rowBytes = (count + 1) * static_cast<int64_t>(sizeof(MsgRow));
    if (rowBytes > INT_MAX) {
        CONSOLE_printf("%s:%d Can't allocate Memory %lld\n", kSrc, __LINE__,
                       static_cast<long long>(rowBytes));
        std::fclose(f);
        return 0;
    }
    t.rows = static_cast<MsgRow*>(MyAlloc(static_cast<int>(rowBytes), kSrc, __LINE__));
    if (!t.rows || !t.index.setup(highest < 0 ? 0 : highest, count)) {
        CONSOLE_printf("%s:%d Can't allocate Memory %d\n", kSrc, __LINE__, static_cast<int>(rowBytes));
        std::fclose(f);
        return 0;
    }
    t.limit = static_cast<int>(highest + 1);
    // Every text is part of a line of the file, so the file's size bounds the pool.
    t.poolSize = static_cast<size_t>(fileSize) + 1;
    t.pool = static_cast<char*>(PLATFORM_allocPages(t.poolSize));
    if (!t.pool) {
        CONSOLE_printf("%s:%d Can't allocate Memory %d\n", kSrc, __LINE__, static_cast<int>(t.poolSize));
        std::fclose(f);
        return 0;
    }

    size_t used = 0;
    lineNo = 0;
    char text[kLineSize];
    while (nextLine(f, buf, lineNo)) {
        if (!isEntryLine(buf)) continue;
        int64_t n = field1Number(buf, __LINE__);
        if (n > kMaxMsgNumber) {
            printOverflow(n, path, lineNo);
            continue;
        }
        if (!UTIL_getDelimField(buf, "\t", 2, text, sizeof text, kSrc, __LINE__)) {
            printSyntaxError(path, lineNo);
            continue;
        }
        if (n < 0) continue;
        size_t len = std::strlen(text);
        // The file cannot grow between the passes without the table noticing.
        if (t.rowCount >= count || used + len + 1 > t.poolSize) break;
        char* dst = t.pool + used;
        std::memcpy(dst, text, len + 1);
        used += len + 1;
        t.rows[t.rowCount] = {static_cast<int>(n), dst};
        t.index.set(n, t.rowCount);
        ++t.rowCount;
    }
    std::fclose(f);
    t.poolProtected = PLATFORM_protectReadOnly(t.pool, t.poolSize) == 1;
    CONSOLE_msg(272, t.rowCount);
    return 1;
}

}  // namespace

void MSG_releaseMsgTxt() {
    releaseMsgTable(g_msg);
    g_msg = nullptr;
}

int MSG_readMsgTxtFile() {
    auto* fresh = new (std::nothrow) MsgTxtTable;
    if (!fresh) {
        CONSOLE_printf("%s:%d Can't allocate Memory %d\n", kSrc, __LINE__, static_cast<int>(sizeof *fresh));
        return 0;
    }
    if (!readMsgTable(*fresh)) {
        releaseMsgTable(fresh);
        return 0;
    }
    releaseMsgTable(g_msg);
    g_msg = fresh;
    return 1;
}

const char* MSG_getMsgText(int number) {
    if (!MsgTextOverrideMap.empty()) {
        auto it = MsgTextOverrideMap.find(number);
        if (it != MsgTextOverrideMap.end()) return it->second;
    }
    if (g_msg && number > 0 && number < g_msg->limit) {
        int row = g_msg->index.get(number);
        if (row >= 0 && row < g_msg->rowCount) return g_msg->rows[row].text;
    }
    return "";
}

void MSG_setMsgTextOverride(int number, const char* text) {
    if (text)
        MsgTextOverrideMap[number] = MsgTextOverridePool.emplace(text).first->c_str();
    else
        MsgTextOverrideMap.erase(number);
}

int MSG_getMsgTxtLimit() {
    return g_msg ? g_msg->limit : 0;
}

namespace {

void releaseBadTable(BadMsgTable& t) {
    if (t.rows) {
        for (int i = 0; i < t.rowCount; ++i) std::free(const_cast<char*>(t.rows[i].text));
        MyFree(t.rows, kSrc, __LINE__);
    }
    if (t.index) MyFree(t.index, kSrc, __LINE__);
    t = BadMsgTable{};
}

// Reads the notice file into the empty table `t`; 1 on success, else 0 (the caller releases it).
int readBadTable(BadMsgTable& t) {
    const char* path = SetupConfig.badmsgtxtfile;
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        CONSOLE_printf("%s:%d %s\n", kSrc, __LINE__, std::strerror(errno));
        return 0;
    }
    int64_t count = 0;
    int64_t highest = -1;
    scanEntries(f, path, false, count, highest);
    char buf[kLineSize];
    int lineNo = 0;
    if (std::fseek(f, 0, SEEK_SET) != 0) {
        CONSOLE_yellow("%s:%d Seek Error\n", kSrc, __LINE__);
        std::fclose(f);
        return 0;
    }
    // The index is as long as the highest number: refuse sizes the allocator cannot express.
    const int64_t rowBytes = count * static_cast<int64_t>(sizeof(MsgRow));
    const int64_t indexBytes = (highest + 1) * static_cast<int64_t>(sizeof(int));
    if (rowBytes > INT_MAX || indexBytes > INT_MAX) {
        CONSOLE_printf("%s:%d Can't allocate Memory %lld\n", kSrc, __LINE__,
                       static_cast<long long>(rowBytes > indexBytes ? rowBytes : indexBytes));
        std::fclose(f);
        return 0;
    }
    t.rows = static_cast<MsgRow*>(MyAlloc(static_cast<int>(rowBytes > 0 ? rowBytes : 1), kSrc, __LINE__));
    t.index = static_cast<int*>(MyAlloc(static_cast<int>(indexBytes > 0 ? indexBytes : 1), kSrc, __LINE__));
    if (!t.rows || !t.index) {
        CONSOLE_printf("%s:%d Can't allocate Memory %d\n", kSrc, __LINE__,
                       static_cast<int>(!t.rows ? rowBytes : indexBytes));
        std::fclose(f);
        return 0;
    }
    t.indexSize = static_cast<int>(highest + 1);
    for (int i = 0; i < t.indexSize; ++i) t.index[i] = -1;

    lineNo = 0;
    char text[kLineSize];
    while (nextLine(f, buf, lineNo)) {
        if (!isEntryLine(buf)) continue;
        int64_t n = field1Number(buf, __LINE__);
        if (!UTIL_getDelimField(buf, "\t", 2, text, sizeof text, kSrc, __LINE__)) {
            printSyntaxError(path, lineNo);
            continue;
        }
        if (n < 0) continue;
        if (t.rowCount >= count || n >= t.indexSize) break;
        size_t len = std::strlen(text);
        char* copy = static_cast<char*>(std::malloc(len + 1));
        if (!copy) {
            CONSOLE_printf("%s:%d Can't allocate Memory %d\n", kSrc, __LINE__, static_cast<int>(len + 1));
            std::fclose(f);
            return 0;
        }
        std::memcpy(copy, text, len + 1);
        t.rows[t.rowCount] = {static_cast<int>(n), copy};
        t.index[n] = t.rowCount;
        ++t.rowCount;
    }
    std::fclose(f);
    CONSOLE_msg(273, t.rowCount);
    return 1;
}

}  // namespace

void MSG_releaseBadMsgTxt() {
    releaseBadTable(g_bad);
}

int MSG_readBadMsgTxtFile() {
    BadMsgTable fresh;
    if (!readBadTable(fresh)) {
        releaseBadTable(fresh);
        return 0;
    }
    releaseBadTable(g_bad);
    g_bad = fresh;
    return 1;
}

const char* MSG_getBadMsgText(int number) {
    if (number < 0 || number >= g_bad.indexSize) return nullptr;
    int row = g_bad.index[number];
    if (row < 0 || row >= g_bad.rowCount) return nullptr;
    return g_bad.rows[row].text;
}

int MSG_reloadMsgTxtFile() {
    return MSG_readMsgTxtFile();
}

int MSG_reloadBadMsgTxtFile() {
    return MSG_readBadMsgTxtFile();
}
