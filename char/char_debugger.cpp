// The debugger list: the account ids of game masters, read once at start-up from `debuggerfile`.
// Only an account on it is ever given game-master rights, at character creation, at login and at
// every command line.

#include <cstdio>
#include <cstring>
#include <string>

#include "char/char_services.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/data_lines.h"
#include "core/setup_config.h"
#include "core/util.h"

char (*CHAR_debuggerList)[32] = nullptr;
int CHAR_debuggerNum = 0;

namespace {

constexpr char kUnit[] = "char/debugger";
constexpr int kMsgReadCount = 317;

// A line that holds an entry: it begins neither with "#" nor with a line end.
bool entryLine(const char* line) {
    return line[0] != '#' && line[0] != '\n' && line[0] != '\r' && line[0] != '\0';
}

int countEntries(FILE* f) {
    DataLineReader reader(f);
    int n = 0;
    while (reader.nextLine())
        if (entryLine(reader.text())) ++n;
    return n;
}

// The account id of a line: cut at its first line end, tabs as blanks, leading blanks removed.
void takeEntry(const char* line, char* dst, size_t size) {
    std::string text(line, std::strcspn(line, "\r\n"));
    for (char& ch : text)
        if (ch == '\t') ch = ' ';
    const size_t start = text.find_first_not_of(' ');
    STRCPYSAFE(dst, size, start == std::string::npos ? "" : text.c_str() + start);
}

void releaseList() {
    if (CHAR_debuggerList) MyFree(CHAR_debuggerList, kUnit, __LINE__);
    CHAR_debuggerList = nullptr;
    CHAR_debuggerNum = 0;
}

}  // namespace

int CHAR_initDebuggerListFrom(const char* path) {
    FILE* f = path && path[0] ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        CONSOLE_printf("file open error\n");
        return 0;
    }
    const int count = countEntries(f);
    if (std::fseek(f, 0, SEEK_SET) != 0) {
        CONSOLE_printf("%s:%d Seek Error\n", kUnit, __LINE__);
        std::fclose(f);
        return 0;
    }
    releaseList();
    const int bytes = static_cast<int>(sizeof *CHAR_debuggerList) * (count > 0 ? count : 1);
    CHAR_debuggerList = static_cast<char(*)[32]>(MyAlloc(bytes, kUnit, __LINE__));
    if (!CHAR_debuggerList) {
        CONSOLE_printf("%s:%d Can't allocate Memory %d\n", kUnit, __LINE__, bytes);
        std::fclose(f);
        return 0;
    }
    std::memset(CHAR_debuggerList, 0, static_cast<size_t>(bytes));
    DataLineReader reader(f);
    int n = 0;
    while (n < count && reader.nextLine()) {
        if (!entryLine(reader.text())) continue;
        takeEntry(reader.text(), CHAR_debuggerList[n], sizeof CHAR_debuggerList[n]);
        ++n;
    }
    std::fclose(f);
    CHAR_debuggerNum = n;
    CONSOLE_msg(kMsgReadCount, n);
    return 1;
}

int CHAR_initDebuggerList() {
    return CHAR_initDebuggerListFrom(SetupConfig.debuggerfile);
}

bool CHAR_isDebuggerAccount(const char* cdkey) {
    if (!cdkey || !cdkey[0] || !CHAR_debuggerList) return false;
    for (int i = 0; i < CHAR_debuggerNum; ++i)
        if (std::strcmp(CHAR_debuggerList[i], cdkey) == 0) return true;
    return false;
}
