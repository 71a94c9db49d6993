// The game-event logs: configuration, writing, formatters, rotation.
#include "core/log.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

#include "core/console.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"

// Event lines reach their files through this table: the formatters build the text, LOG_write adds
// the row's prefix, and the row decides where the line goes. LOG_readConfig must fill the paths
// before LOG_openAll opens the files, since a kept-open row without a file drops its lines with a
// console error. The lock is shared by writing, opening, rotating, flushing and closing, so a
// row's handle is not swapped in the middle of a write. Rows are indexed by LogType, so their
// order must match that enum.
LogTypeRow LogTypeTable[LOG_TYPE_MAX] = {
    {"TALK: ", "talklog", "", nullptr, true},
    {"PROC: ", "proc", "", nullptr, false},
    {"ITEM: ", "itemlog", "", nullptr, true},
    {"PET: ", "petlog", "", nullptr, true},
    {"LOGIN: ", "loginlog", "", nullptr, true},
    {"BREAK: ", "breaklog", "", nullptr, true},
    {"BATTLE: ", "battlelog", "", nullptr, true},
    {"GOLD: ", "goldlog", "", nullptr, true},
    {"PETMAIL: ", "petmaillog", "", nullptr, true},
    {"GUILD: ", "guildlog", "", nullptr, true},
    {"GUILDMONSTER: ", "guildmonsterlog", "", nullptr, true},
    {"SKILL: ", "skilllog", "", nullptr, true},
};

namespace {

// Database workers write guild lines while the main loop may rotate or close the files: the lock
// keeps a write from reaching a file that is being closed, and keeps each line in one piece.
std::mutex g_lock;
// Atomic because a lookup may be registered on one thread while another is formatting a line; null
// means not registered yet.
std::atomic<LogItemNameLookup> g_itemName{nullptr};
std::atomic<LogSkillNameLookup> g_skillName{nullptr};

// Builds the whole line, prefix to line feed, in `out`. Text of up to 1023 characters needs one
// formatting pass; longer text is measured by that pass and formatted again at full size, so
// nothing is cut.
void formatLine(std::string& out, const char* prefix, const char* fmt, va_list ap) {
    out.assign(prefix);
    size_t base = out.size();
    char small[1024];
    va_list again;
    // The first vsnprintf uses up `ap`, so the second pass needs its own copy.
    va_copy(again, ap);
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    // A formatting error leaves a line with only the prefix.
    if (n < 0) n = 0;
    if (size_t(n) < sizeof small) {
        out.append(small, size_t(n));
    } else {
        // The extra byte is for the terminator vsnprintf writes, and is trimmed afterwards: 1500
        // characters need 1501 bytes, then shrink back to 1500.
        out.resize(base + size_t(n) + 1);
        std::vsnprintf(out.data() + base, size_t(n) + 1, fmt, again);
        out.resize(base + size_t(n));
    }
    va_end(again);
    out.push_back('\n');
}

// Formats before taking the lock, so threads wait on each other only for the file write. The
// buffer is per thread and keeps its capacity between calls.
void vwrite(int type, const char* fmt, va_list ap) {
    if (type < 0 || type >= LOG_TYPE_MAX || !fmt) return;
    LogTypeRow& row = LogTypeTable[type];
    thread_local std::string line;
    formatLine(line, row.prefix, fmt, ap);
    std::lock_guard<std::mutex> g(g_lock);
    if (row.keepOpen) {
        if (!row.file) {
            CONSOLE_printf("\nlog file error! log type = %d.\n", type);
            return;
        }
        std::fwrite(line.data(), 1, line.size(), row.file);
        return;
    }
    // PROC: the file holds only the last line written.
    FILE* f = row.path[0] ? std::fopen(row.path, "wb") : nullptr;
    // With no configured path, or when the file cannot be made, the line is dropped without a
    // message.
    if (!f) return;
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
}

bool exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// Removes every blank and tab in place.
void removeBlanks(char* s) {
    // The write position never passes the read position, so no unread character is overwritten.
    char* w = s;
    for (char* r = s; *r; ++r)
        if (*r != ' ' && *r != '\t') *w++ = *r;
    *w = 0;
}

void cutLineEnd(char* s) {
    for (char* p = s; *p; ++p)
        if (*p == '\r' || *p == '\n') {
            *p = 0;
            return;
        }
}

}  // namespace

// Turns lines of the form key=file into row paths: "itemlog = item.log" loses its blanks, splits
// into "itemlog" and "item.log", and sets the ITEM path to "<dir>/item.log". Keys that match no
// row are ignored, and a repeated key keeps its last value. Only paths change here; files already
// open stay as they are until LOG_openAll or LOG_rotate.
int LOG_readConfig() {
    char confPath[512];
    std::snprintf(confPath, sizeof confPath, "%s/%s", SetupConfig.logdir, SetupConfig.logconfname);
    // File names in the configuration are relative to its own directory.
    char dir[512];
    const char* slash = std::strrchr(confPath, '/');
    if (slash) {
        size_t n = size_t(slash - confPath);
        std::memcpy(dir, confPath, n);
        dir[n] = 0;
    } else {
        std::strcpy(dir, ".");
    }
    FILE* f = std::fopen(confPath, "r");
    if (!f) {
        CONSOLE_yellow("%s:%d Can't open %s\n", __FILE_NAME__, __LINE__, confPath);
        return 0;
    }
    char line[256];
    int lineNo = 0;
    while (std::fgets(line, sizeof line, f)) {
        ++lineNo;
        // Runs before the comment test, so an indented "#" line is skipped too. It also means a
        // file name cannot contain blanks.
        removeBlanks(line);
        if (line[0] == '#' || line[0] == '\n') continue;
        cutLineEnd(line);
        char* eq = std::strchr(line, '=');
        std::string key = eq ? std::string(line, size_t(eq - line)) : std::string(line);
        // The second "="-separated field is the file name.
        std::string value;
        if (eq) {
            const char* v = eq + 1;
            const char* end = std::strchr(v, '=');
            value = end ? std::string(v, size_t(end - v)) : std::string(v);
        }
        for (LogTypeRow& row : LogTypeTable) {
            if (key != row.key) continue;
            // Reached both for "itemlog=" and for a bare "itemlog"; the row keeps the path it had.
            if (value.empty()) {
                CONSOLE_yellow("%s:%d Find error at %s in line %d. Ignore\n", __FILE_NAME__, __LINE__,
                               confPath, lineNo);
                continue;
            }
            std::snprintf(row.path, sizeof row.path, "%s/%s", dir, value.c_str());
        }
    }
    std::fclose(f);
    return 1;
}

void LOG_openAll() {
    std::lock_guard<std::mutex> g(g_lock);
    for (LogTypeRow& row : LogTypeTable) {
        if (!row.keepOpen) continue;
        // Closing first lets a repeated call pick up changed paths without leaking the old handle.
        if (row.file) std::fclose(row.file);
        row.file = std::fopen(row.path, "a");
        // The row stays null and the loop goes on, so one bad path does not stop the other logs.
        if (!row.file) {
            CONSOLE_warnTag();
            CONSOLE_printf("%s:%d %s", __FILE_NAME__, __LINE__,
                           TRANSLATE_format(nullptr, 0, 231, row.prefix));
        }
    }
}

void LOG_write(int type, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vwrite(type, fmt, ap);
    va_end(ap);
}

// The lock is held over close, rename and reopen, so a writer waits instead of finding the file
// missing. The previous clock reading names the day that ended: with `loghour` 0, a last reading
// of 23:59 on 5 March 2024 gives "<path>.20240305".
void LOG_rotate() {
    const struct tm& day = PreviousLocalTime;
    std::lock_guard<std::mutex> g(g_lock);
    for (LogTypeRow& row : LogTypeTable) {
        if (!row.keepOpen) continue;
        char target[300];
        std::snprintf(target, sizeof target, "%s.%4d%02d%02d", row.path, day.tm_year + 1900, day.tm_mon + 1,
                      day.tm_mday);
        // A second rotation on one date (the clock was moved back) must not overwrite the first file.
        if (exists(target)) {
            char alt[320];
            // Takes the first free suffix: if "<path>.20240305" and "<path>.20240305.1" exist, the
            // target becomes "<path>.20240305.2".
            for (int i = 1; i < 1000; ++i) {
                std::snprintf(alt, sizeof alt, "%s.%d", target, i);
                if (!exists(alt)) break;
            }
            std::snprintf(target, sizeof target, "%s", alt);
        }
        // The day's last lines go out with the old file before it is renamed.
        if (row.file) {
            std::fflush(row.file);
            std::fclose(row.file);
            row.file = nullptr;
        }
        // If the rename fails, the append mode below continues the old file, so its lines are
        // kept.
        std::rename(row.path, target);
        row.file = std::fopen(row.path, "a");
    }
}

// The PROC row is passed over because its handle is never stored in the table; its file is closed
// after each write.
void LOG_flushAll() {
    std::lock_guard<std::mutex> g(g_lock);
    for (LogTypeRow& row : LogTypeTable)
        if (row.file) std::fflush(row.file);
}

void LOG_closeAll() {
    std::lock_guard<std::mutex> g(g_lock);
    for (LogTypeRow& row : LogTypeTable) {
        if (!row.file) continue;
        std::fclose(row.file);
        // Clearing the handle makes a later write report an error instead of using a closed file,
        // and keeps LOG_openAll from closing it twice.
        row.file = nullptr;
    }
}

void LOG_setItemNameLookup(LogItemNameLookup fn) {
    g_itemName.store(fn);
}
void LOG_setSkillNameLookup(LogSkillNameLookup fn) {
    g_skillName.store(fn);
}

// Clock fields are written without zero padding, here and in the other formatters: 9:05 appears as
// (9:5).
void LOG_gold(const char* account, const char* name, int amount, const char* action, int mapset, int floor,
              int x, int y) {
    LOG_write(LOG_GOLD, "%s:%s:(%d) :%s,(%d,%d,%d,%d)(%d:%d)", account, name, amount, action, mapset, floor,
              x, y, NowTm.tm_hour, NowTm.tm_min);
}

void LOG_item(const char* account, const char* name, int itemId, const char* action, int mapset, int floor,
              int x, int y) {
    // Loaded once, so the null test and the call use the same pointer.
    LogItemNameLookup lookup = g_itemName.load();
    // Without a registered lookup the line is still written, with "null" as the name; LOG_skill
    // instead writes nothing in that case.
    const char* itemName = lookup ? lookup(itemId) : nullptr;
    LOG_write(LOG_ITEM, "%s:%s\t%d:%s=%s,(%d,%d,%d,%d)(%d:%d)", account, name, itemId,
              itemName ? itemName : "null", action, mapset, floor, x, y, NowTm.tm_hour, NowTm.tm_min);
}

void LOG_pet(const char* ownerAccount, const char* ownerName, const char* petName, const char* petSecondName,
             int level, const char* action, int mapset, int floor, int x, int y) {
    LOG_write(LOG_PET, "%s:%s\t%s:%s:Lv %d=%s,(%d,%d,%d,%d)(%d:%d)", ownerAccount, ownerName, petName,
              petSecondName, level, action, mapset, floor, x, y, NowTm.tm_hour, NowTm.tm_min);
}

void LOG_login(const char* account, const char* name, const char* action, int number, const char* detail) {
    LOG_write(LOG_LOGIN, "%s:%s:%s:\t(%s:%d:%s)(%d:%d:%d)", account, name, SetupConfig.gameservname, action,
              number, detail, NowTm.tm_hour, NowTm.tm_min, NowTm.tm_sec);
}

// The date is year, month, day with a two-digit year: tm_year 124 and tm_mon 2 on the 5th give
// 24/3/5.
void LOG_guild(int guildId, const char* account, int registNumber, const char* name, const char* action) {
    LOG_write(LOG_GUILD, "guildID=%d CdKey=%s registnumber=%d name=%s action=%s (%d/%d/%d %d:%d:%d)", guildId,
              account, registNumber, name, action, NowTm.tm_year % 100, NowTm.tm_mon + 1, NowTm.tm_mday,
              NowTm.tm_hour, NowTm.tm_min, NowTm.tm_sec);
}

void LOG_guildMonster(int guildId, int monsterNo, const char* account, int registNumber, const char* name,
                      const char* action) {
    LOG_write(LOG_GUILDMONSTER,
              "guildID=%d MonsterNo=%d CdKey=%s registnumber=%d name=%s action=%s (%d/%d/%d %d:%d:%d)",
              guildId, monsterNo, account, registNumber, name, action, NowTm.tm_year % 100, NowTm.tm_mon + 1,
              NowTm.tm_mday, NowTm.tm_hour, NowTm.tm_min, NowTm.tm_sec);
}

void LOG_skill(const char* charName, const char* account, int number, int skillId, int oldValue, int newValue,
               int gain) {
    LogSkillNameLookup lookup = g_skillName.load();
    const char* skillName = nullptr;
    // The return value decides whether a line is written, while the name may still be null and is
    // then written as empty text.
    if (!lookup || !lookup(skillId, &skillName)) return;
    LOG_write(LOG_SKILL, "%d:%d:%d %s(%s,%d) %s %d->%d(+%d)", NowTm.tm_hour, NowTm.tm_min, NowTm.tm_sec,
              charName, account, number, skillName ? skillName : "", oldValue, newValue, gain);
}
