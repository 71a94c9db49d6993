// The ItemCount NPC's work file: its path, reading it at start-up, and rewriting it whole (count, entry,
// timers and the map objects set by the script) so that a failed write keeps the old file.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "core/console.h"
#include "core/file_replace.h"
#include "core/translate.h"
#include "npc/npc_args.h"
#include "npc/npc_event.h"
#include "npc/npc_itemcount.h"
#include "npc/npc_types.h"

namespace {

constexpr int kMsgNoScript = 1258;    // the NPC's script file cannot be opened
constexpr int kMsgNoWorkFile = 1261;  // the work file cannot be opened
constexpr int kMsgBadCommand = 1262;  // a command or a condition is wrong
// Both the folder and the start of each file name, so the name is joined on with no slash:
// "datafile=mill" in the script gives "store/itemcount/cnt_mill".
constexpr const char* kWorkDir = "store/itemcount/cnt_";

void workFileError(const char* path) {
    CONSOLE_yellow("%s:%d %s(%s) \n", __FILE__, __LINE__, TRANSLATE_getText(kMsgNoWorkFile), path);
}

// A work-file value that is not a number or out of its range is left out, naming the line.
void badValue(const char* path, int line) {
    // The line is passed in because the entry and the count are judged after the whole file is
    // read, when NPC_ItemCountLineNo has already moved past their lines.
    CONSOLE_yellow("%s:%d %s:%d %s\n", __FILE__, __LINE__, path, line, TRANSLATE_getText(kMsgBadCommand));
}

// A whole-line number: a sign, digits, nothing after.
bool readWholeNumber(const char* p, int* out) {
    // Works on its own copy of the pointer. For "12x" the number 12 is read but the rest makes it
    // false, so *out counts only when the result is true.
    return NPC_ItemCountReadNumber(&p, out) && *p == '\0';
}

// Binary mode keeps carriage returns as they are, so that lines the rewriters copy come out
// unchanged. *out is left alone when the open fails.
bool readFile(const char* path, std::string* out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    char buf[4096];
    size_t n;
    out->clear();
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    std::fclose(f);
    return true;
}

// The file's lines, each with its line end (the last may have none).
std::vector<std::string> splitLines(const std::string& text) {
    // No element is ever empty, which the callers rely on when they look at the first or last
    // character: "a\nb" gives "a\n" and "b", and an empty text gives no lines at all.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// A line as the readers see it: the first line-buffer's worth of it, normalised.
std::string normalised(const std::string& line) {
    // Works on a copy: the result is only for matching keys, and the rewriters copy the raw line
    // when it is to be kept. Matching on the normalised form lets them recognise the same lines as
    // NPC_ItemCountReadWorkFile does.
    char buf[NPC_SCRIPT_LINE_SIZE];
    std::snprintf(buf, sizeof buf, "%s", line.c_str());
    NPC_normalizeLine(buf);
    return buf;
}

bool startsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

// Neither *cursor nor *out changes on failure, and callers build on that to try another form of
// the same text or to keep a default. Leading spaces are not skipped, and a sign without a digit
// fails.
bool NPC_ItemCountReadNumber(const char** cursor, int* out) {
    const char* p = *cursor;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Checked after each digit so the 64-bit sum cannot overflow. The limit is one above the
        // largest int because the sign is applied later: "-2147483648" passes, while "2147483648"
        // is turned down by the second check.
        if (v > 2147483648LL) return false;
    }
    if (negative) v = -v;
    if (v > 2147483647LL) return false;
    *out = static_cast<int>(v);
    *cursor = p;
    return true;
}

bool NPC_ItemCountScriptPath(Chara* npc, char* out, size_t size) {
    const char* arg = NPC_getArgument(npc);
    if (!arg || *arg == '\0') {
        out[0] = '\0';
        CONSOLE_yellow("%s:%d %s\n", __FILE__, __LINE__, TRANSLATE_getText(kMsgNoScript));
        return false;
    }
    // Built before the name is checked, so that a refused name can still be shown in the message.
    std::snprintf(out, size, "%s%s", EVENT_SCRIPT_DIR, arg);
    // A name that would leave the script folder is not opened.
    if (!NPC_EventScriptNameOk(arg)) {
        CONSOLE_yellow("%s:%d %s(%s) \n", __FILE__, __LINE__, TRANSLATE_getText(kMsgNoScript), out);
        return false;
    }
    return true;
}

FILE* NPC_ItemCountOpenScript(Chara* npc, char* path, size_t size) {
    if (!NPC_ItemCountScriptPath(npc, path, size)) return nullptr;
    FILE* f = std::fopen(path, "r");
    if (!f) CONSOLE_yellow("%s:%d %s(%s) \n", __FILE__, __LINE__, TRANSLATE_getText(kMsgNoScript), path);
    return f;
}

// Looks the name up in the script on each call; the first "datafile" line wins, with or without
// its "=".
int NPC_ItemCountWorkFilePath(Chara* npc, char* out) {
    char script[EVENT_SCRIPT_PATH_SIZE];
    FILE* f = NPC_ItemCountOpenScript(npc, script, sizeof script);
    if (!f) return 0;
    char line[NPC_SCRIPT_LINE_SIZE];
    std::string name;
    bool named = false;
    while (NPC_ItemCountReadLine(f, line)) {
        if (std::strncmp(line, "datafile", 8) != 0) continue;
        const char* p = line + 8;
        if (*p == '=') ++p;
        name = p;
        named = true;
        break;
    }
    std::fclose(f);
    if (!named) {
        // Without a "datafile" line the NPC's place names the file: map 0, floor 100, x 12, y 34
        // gives "cnt_0_100_12_34". The name therefore holds only as long as those four fields keep
        // their values.
        std::snprintf(out, ITEMCOUNT_PATH_SIZE, "%s%d_%d_%d_%d", kWorkDir, npc->data[CHAR_MAPID],
                      npc->data[CHAR_FLOOR], npc->data[CHAR_X], npc->data[CHAR_Y]);
        return 1;
    }
    // This copy may be cut short, and the length check below catches that. The folder prefix takes
    // 20 of the 260 bytes and the end mark one, so the longest accepted name has 239 characters.
    std::snprintf(out, ITEMCOUNT_PATH_SIZE, "%s%s", kWorkDir, name.c_str());
    // The name stays a plain file name inside the work folder.
    if (!NPC_EventScriptNameOk(name.c_str()) || name.find('/') != std::string::npos ||
        std::strlen(kWorkDir) + name.size() >= ITEMCOUNT_PATH_SIZE) {
        workFileError(out);
        return 0;
    }
    return 1;
}

int NPC_ItemCountReadWorkFile(Chara* npc, const char* path) {
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    int32_t* w = NPC_getWorkBlock(npc);
    char line[NPC_SCRIPT_LINE_SIZE];
    // The entry and the count wait here until the end of the file, since their lines may come in
    // either order. A line number of 0 means the key gave no usable value; when a key is repeated,
    // its last readable value wins.
    int count = -1, countLine = 0, entry = -1, entryLine = 0;
    NPC_ItemCountLineNo = 0;
    while (NPC_ItemCountReadLine(f, line)) {
        int v;
        if (std::strncmp(line, "countitemid=", 12) == 0) {
            if (readWholeNumber(line + 12, &v)) {
                entry = v;
                entryLine = NPC_ItemCountLineNo;
            } else {
                badValue(path, NPC_ItemCountLineNo);
            }
        } else if (std::strncmp(line, "count=", 6) == 0) {
            if (readWholeNumber(line + 6, &v)) {
                count = v;
                countLine = NPC_ItemCountLineNo;
            } else {
                badValue(path, NPC_ItemCountLineNo);
            }
        } else if (std::strncmp(line, "object=", 7) == 0) {
            const char* p = line + 7;
            // The call itself makes the map change, so objects take effect line by line while the
            // file is being read.
            if (!NPC_parseIntList5(&p)) badValue(path, NPC_ItemCountLineNo);
        } else if (std::strncmp(line, "globaltimera=", 13) == 0 ||
                   std::strncmp(line, "globaltimerb=", 13) == 0) {
            // Index 11 is the letter just before the "=", which picks the timer. The number goes
            // straight into the field, negative ones included.
            if (readWholeNumber(line + 13, &v))
                npc->data[line[11] == 'a' ? CHAR_NPC_TIMER1 : CHAR_NPC_TIMER2] = v;
            else
                badValue(path, NPC_ItemCountLineNo);
        }
    }
    std::fclose(f);
    // The entry first: the count is checked against that entry's total.
    if (entryLine > 0) {
        const int last = NPC_ItemCountMaxEntryIndex(NPC_getArgument(npc));
        // -1 is accepted and selects nothing, as it stands for an entry that was not yet set. When
        // the script's lists are unusable, last is -1 and entry 0 or higher is refused. Passing
        // false keeps the selection from resetting the count or the shown item.
        if (entry < -1 || entry > last || (entry >= 0 && !NPC_ItemCountSelectEntry(npc, entry, false)))
            badValue(path, entryLine);
    }
    if (countLine > 0) {
        // With a total of 10, counts 0 to 10 are taken; 11 is reported and the record keeps the
        // count it had.
        if (count >= 0 && count <= w[ITEMCOUNT_TOTAL])
            w[ITEMCOUNT_COUNT] = count;
        else
            badValue(path, countLine);
    }
    return 1;
}

// Needs an existing work file, because everything but the four keys is carried over from it. The
// timers are written as the fields stand; a caller that wants them current has to advance them
// first.
int NPC_ItemCountSaveWorkFile(Chara* npc) {
    char path[ITEMCOUNT_PATH_SIZE];
    if (!NPC_ItemCountWorkFilePath(npc, path)) return 0;
    std::string text;
    if (!readFile(path, &text)) {
        workFileError(path);
        return 0;
    }
    const int32_t* w = NPC_getWorkBlock(npc);
    struct Key {
        const char* prefix;
        int value;
        bool met;
    };
    Key keys[] = {
        {"count=", w[ITEMCOUNT_COUNT], false},
        {"countitemid=", w[ITEMCOUNT_COUNTITEMID], false},
        {"globaltimera=", npc->data[CHAR_NPC_TIMER1], false},
        {"globaltimerb=", npc->data[CHAR_NPC_TIMER2], false},
    };
    std::string out;
    for (const std::string& line : splitLines(text)) {
        // Comment and blank lines become an empty string, so that a commented-out key is never
        // taken for the real one.
        const std::string n = line[0] == '#' || line[0] == '\n' || line[0] == '\r' ? "" : normalised(line);
        Key* hit = nullptr;
        // Longest first: "countitemid=" also begins with "count".
        for (int i : {1, 0, 2, 3})
            if (!n.empty() && startsWith(n, keys[i].prefix)) {
                hit = &keys[i];
                break;
            }
        if (!hit) {
            out += line;
            // The last line may lack its line end; without this, a key added after it would run on
            // in the same line.
            if (!out.empty() && out.back() != '\n') out += '\n';
            continue;
        }
        // Of "count=3" and a later "count=5", the first becomes the current count and the second
        // is dropped.
        if (hit->met) continue;  // a repeated key goes
        hit->met = true;
        out += hit->prefix + std::to_string(hit->value) + "\n";
    }
    // Keys the file did not have yet go to its end.
    for (const Key& k : keys)
        if (!k.met) out += k.prefix + std::to_string(k.value) + "\n";
    if (!UTIL_replaceFile(path, out.data(), out.size())) {
        workFileError(path);
        return 0;
    }
    return 1;
}

// The first four numbers of v name the cell and the fifth is the object. With v = 0,100,5,6,777
// the line "object=0,100,5,6,12" ends in 777 afterwards; with a fifth number of 0 that line
// disappears.
int NPC_ItemCountSetFileObject(Chara* npc, const int v[5]) {
    char path[ITEMCOUNT_PATH_SIZE];
    if (!NPC_ItemCountWorkFilePath(npc, path)) return 0;
    std::string text;
    if (!readFile(path, &text)) {
        workFileError(path);
        return 0;
    }
    std::string out;
    bool replaced = false;
    for (const std::string& line : splitLines(text)) {
        if (!replaced && line[0] != '#' && line[0] != '\n' && line[0] != '\r') {
            const std::string n = normalised(line);
            if (startsWith(n, "object=")) {
                const char* p = n.c_str() + 7;
                int at[5];
                bool same = true;
                // The first number has no comma before it, the other three need one. A line that
                // cannot be read this far, or names another cell, is copied as it is.
                for (int i = 0; i < 4 && same; ++i)
                    same = (i == 0 || *p++ == ',') && NPC_ItemCountReadNumber(&p, &at[i]) && at[i] == v[i];
                if (same) {
                    if (*p++ != ',' || !NPC_ItemCountReadNumber(&p, &at[4])) {
                        // The file keeps that line and all others.
                        CONSOLE_yellow("%s:%d %s(%s) \n", __FILE__, __LINE__,
                                       TRANSLATE_getText(kMsgBadCommand), path);
                        // Nothing has reached the disk at this point, since the new text is only
                        // put in place at the very end.
                        return 0;
                    }
                    replaced = true;
                    if (v[4] > 0)
                        out += "object=" + std::to_string(v[0]) + "," + std::to_string(v[1]) + "," +
                               std::to_string(v[2]) + "," + std::to_string(v[3]) + "," +
                               std::to_string(v[4]) + "\n";
                    // Skips the copy below; otherwise the old line would stay beside its
                    // replacement, or survive a removal.
                    continue;
                }
            }
        }
        out += line;
        if (out.back() != '\n') out += '\n';
    }
    // The cell had no line yet. An object of 0 or below adds nothing here.
    if (!replaced && v[4] > 0)
        out += "object=" + std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]) +
               "," + std::to_string(v[3]) + "," + std::to_string(v[4]) + "\n";
    if (!UTIL_replaceFile(path, out.data(), out.size())) {
        workFileError(path);
        return 0;
    }
    return 1;
}
