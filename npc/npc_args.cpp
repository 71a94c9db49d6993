// The argument-string readers, script-line readers and window-text centring that the NPC types share.

#include "npc/npc_args.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_party.h"
#include "core/console.h"
#include "core/data_lines.h"
#include "core/random.h"
#include "core/util.h"
#include "map/map_data.h"
#include "map/map_floor.h"

int NPC_ItemCountLineNo = 0;
int NPC_WatchEventLineNo = 0;

namespace {

constexpr const char* kSrc = "npc/npcutil";

// A number list field and one number of it are read from at most these buffers.
constexpr size_t kListFieldSize = 4096;
constexpr size_t kListNumberSize = 128;
// Window texts: 46 characters wide, at most 1,023 bytes.
constexpr size_t kWindowWidth = 46;
constexpr size_t kCenterLineMax = 45;
constexpr size_t kWindowLineMax = 255;
constexpr size_t kWindowTextMax = 1023;
constexpr char kWindowBreak[] = "\\n";

inline unsigned char byteAt(const char* p) {
    return static_cast<unsigned char>(*p);
}

// A GBK double-byte character starts here, so its second byte is never read as a "|" or a backslash.
inline bool isPair(const char* p) {
    const unsigned char trail = byteAt(p + 1);
    return byteAt(p) >= 0x80 && trail >= 0x40 && trail != 0x7f && trail != 0xff;
}

inline const char* nextChar(const char* p) {
    return p + (isPair(p) ? 2 : 1);
}

// The length of the longest start of text[0, length) that keeps to `limit` bytes and ends on a
// character boundary.
size_t wholeCharsWithin(const char* text, size_t length, size_t limit) {
    size_t n = 0;
    while (n < length) {
        const size_t step = isPair(text + n) && n + 1 < length ? 2 : 1;
        if (n + step > limit) break;
        n += step;
    }
    return n;
}

// The usual decimal conversion over text[0, length): blanks, a sign, the leading digits (0 when
// none), kept within the int range.
int decimalPrefix(const char* text, size_t length) {
    size_t i = 0;
    while (i < length && std::isspace(byteAt(text + i))) ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
        if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (text[i] - '0');
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// ---- "|" fields ----------------------------------------------------------------------------------------

enum class BarState { Missing, Empty, Present };
struct BarField {
    BarState state;
    const char* begin;
    size_t length;
};

const char* nextBar(const char* p) {
    while (*p != '\0' && *p != '|') p = nextChar(p);
    return p;
}

// Field n: pass over n bars (or stop at the end), then the end is a missing field, a bar an empty one.
BarField findBarField(const char* text, int n) {
    if (text == nullptr) return {BarState::Missing, nullptr, 0};
    const char* p = text;
    for (int i = 0; i < n && *p != '\0'; ++i) {
        p = nextBar(p);
        if (*p == '|') ++p;
    }
    if (*p == '\0') return {BarState::Missing, p, 0};
    if (*p == '|') return {BarState::Empty, p, 0};
    return {BarState::Present, p, static_cast<size_t>(nextBar(p) - p)};
}

// What a reader answers for a field that is missing or empty.
struct BarRule {
    int missing;
    int empty;
};
constexpr BarRule kBarBothMinus{-1, -1};
constexpr BarRule kBarEmptyZero{-1, 0};
constexpr BarRule kBarBothZero{0, 0};

int barInt(const char* text, int n, BarRule rule) {
    const BarField f = findBarField(text, n);
    switch (f.state) {
        case BarState::Missing:
            return rule.missing;
        case BarState::Empty:
            return rule.empty;
        case BarState::Present:
            break;
    }
    return decimalPrefix(f.begin, std::min(f.length, static_cast<size_t>(NPC_BAR_FIELD_MAX)));
}

// The numbers of "|" field n: -1 for a missing field, else how many were stored (at most limit).
int readBarList(int n, const char* text, int* out, int limit) {
    if (n < 0 || text == nullptr || out == nullptr) return -1;
    char field[kListFieldSize];
    if (!UTIL_GETFIELD(text, "|", n + 1, field, sizeof field)) return -1;
    int count = 0;
    for (; count < limit; ++count) {
        char number[kListNumberSize];
        if (!UTIL_GETFIELD(field, ",", count + 1, number, sizeof number)) break;
        out[count] = decimalPrefix(number, std::strlen(number));
    }
    return count;
}

// ---- script lines --------------------------------------------------------------------------------------

struct LineRule {
    bool dropCr;     // CR is dropped (outside and inside quotes) and a line beginning with it skipped
    int* lineCount;  // every physical line read
};
const LineRule kItemCountLines{true, &NPC_ItemCountLineNo};
const LineRule kWatchEventLines{false, &NPC_WatchEventLineNo};

void normalise(char* line, bool dropCr) {
    if (line == nullptr) return;
    const size_t cap = NPC_SCRIPT_LINE_SIZE - 1;
    size_t r = 0;
    size_t w = 0;  // never ahead of r: bytes are only dropped
    bool quoted = false;
    while (line[r] != '\0') {
        const unsigned char c = byteAt(line + r);
        if (c >= 0x80) {
            // A double-byte character travels whole, or not at all at the end of the buffer.
            const size_t step = line[r + 1] != '\0' ? 2 : 1;
            if (w + step > cap) break;
            for (size_t i = 0; i < step; ++i) line[w++] = line[r++];
            continue;
        }
        ++r;
        if (c == '\n' || (dropCr && c == '\r')) continue;
        if (quoted) {
            if (c == '"') quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ' ' || c == '\t' || c == '_') {
            continue;
        }
        if (w + 1 > cap) break;
        line[w++] = quoted || c == '"' ? static_cast<char>(c) : static_cast<char>(std::tolower(c));
    }
    line[w] = '\0';
}

int readScriptLine(FILE* file, char* out, const LineRule& rule) {
    if (file == nullptr || out == nullptr) return 0;
    // A line is taken whole, so the rest of an over-long line is never read as a line of its own.
    DataLineReader reader(file);
    while (reader.nextLine()) {
        ++*rule.lineCount;
        const char first = reader.text()[0];
        if (first == '#' || first == '\n' || (rule.dropCr && first == '\r')) continue;
        const size_t keep =
            wholeCharsWithin(reader.text(), std::strlen(reader.text()), NPC_SCRIPT_LINE_SIZE - 1);
        std::memcpy(out, reader.text(), keep);
        out[keep] = '\0';
        normalise(out, rule.dropCr);
        return 1;
    }
    return 0;
}

// ---- cursor numbers ----------------------------------------------------------------------------------

// An optionally signed number at p (0 without digits), p moved past it; kept within the int range.
int signedNumberAt(const char*& p) {
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    while (*p >= '0' && *p <= '9') ++p;
    return decimalPrefix(start, static_cast<size_t>(p - start));
}

}  // namespace

const char* NPC_getArgument(const Chara* npc) {
    const char* arg = CHAR_getPtr<const char>(npc, CHAR_NPC_ARGUMENT_PTR);
    return arg ? arg : "";
}

// ---- "|" fields as integers ---------------------------------------------------------------------------

int NPC_getBarInt(const char* text, int n) {
    return barInt(text, n, kBarBothMinus);
}
int GUILD_getBarInt(const char* text, int n) {
    return barInt(text, n, kBarEmptyZero);
}
int NPC_getBarIntB(const char* text, int n) {
    return barInt(text, n, kBarEmptyZero);
}
int NPC_getBarInt0(const char* text) {
    return barInt(text, 0, kBarEmptyZero);
}
int NPC_getBarInt1(const char* text) {
    return barInt(text, 1, kBarEmptyZero);
}
int NPC_getBarInt2(const char* text) {
    return barInt(text, 2, kBarEmptyZero);
}
int NPC_getBarInt3(const char* text) {
    return barInt(text, 3, kBarEmptyZero);
}
int UTIL_getBarFieldInt(const char* text, int n) {
    return barInt(text, n, kBarBothZero);
}

int NPC_getBarStr0(const char* text, char* dst, size_t size) {
    if (dst == nullptr || size == 0) return 0;
    const BarField f = findBarField(text, 0);
    const size_t limit = std::min(size - 1, static_cast<size_t>(NPC_BAR_FIELD_MAX));
    const size_t n = f.state == BarState::Present ? wholeCharsWithin(f.begin, f.length, limit) : 0;
    if (n > 0) std::memcpy(dst, f.begin, n);
    dst[n] = '\0';
    return static_cast<int>(n);
}

// ---- "|" fields as number lists -----------------------------------------------------------------------

int NPC_getBarFieldInt(int n, const char* text, int* out) {
    const int count = readBarList(n, text, out, 1);
    return count < 0 ? -1 : (count == 1 ? 1 : 0);
}
int NPC_getBarFieldInts2(int n, const char* text, int* out) {
    const int count = readBarList(n, text, out, 2);
    if (count < 1) return 0;
    return count == 2 ? out[1] : 0;
}
int NPC_getBarFieldInts4(int n, const char* text, int* out) {
    return readBarList(n, text, out, 4);
}
int NPC_getBarFieldInts7(int n, const char* text, int* out) {
    return readBarList(n, text, out, 7);
}
int NPC_getBarFieldInts16(int n, const char* text, int* out) {
    return readBarList(n, text, out, 16);
}

// ---- script lines ------------------------------------------------------------------------------------

void NPC_normalizeLine(char* line) {
    normalise(line, true);
}
int NPC_ItemCountReadLine(FILE* file, char* out) {
    return readScriptLine(file, out, kItemCountLines);
}
int NPC_WatchEventReadLine(FILE* file, char* out) {
    return readScriptLine(file, out, kWatchEventLines);
}

// ---- window texts ----------------------------------------------------------------------------------

void NPC_centerText(char* text, size_t size) {
    if (text == nullptr || size == 0) return;
    const size_t breakLen = sizeof kWindowBreak - 1;
    std::string out;
    const char* p = text;
    for (;;) {
        const char* end = p;
        while (*end != '\0' && std::strncmp(end, kWindowBreak, breakLen) != 0) end = nextChar(end);
        // A window line holds at most kWindowLineMax bytes; the rest of a longer one is dropped.
        const size_t length = wholeCharsWithin(p, static_cast<size_t>(end - p), kWindowLineMax);
        if (length <= kCenterLineMax) out.append(kWindowWidth / 2 - length / 2, ' ');
        out.append(p, length);
        if (*end == '\0') break;
        out.append(kWindowBreak);
        p = end + breakLen;
    }
    const size_t keep = wholeCharsWithin(out.data(), out.size(), std::min(size - 1, kWindowTextMax));
    std::memcpy(text, out.data(), keep);
    text[keep] = '\0';
}

// ---- event and battle NPCs --------------------------------------------------------------------------

int NPC_parseIntList5(const char** cursor) {
    if (cursor == nullptr || *cursor == nullptr) return 0;
    const char* p = *cursor;
    int v[5];
    for (int i = 0; i < 5; ++i) {
        v[i] = signedNumberAt(p);
        if (i < 4) {
            if (*p != ',') return 0;
            ++p;
        }
    }
    const int mapid = v[0], floor = v[1], x = v[2], y = v[3], image = v[4];
    MAP_setTileAndObj(mapid, floor, x, y, -1, image);  // -1: the tile stays
    MAP_sendArroundMapdata(mapid, floor, x, y);
    *cursor = p;
    return 1;
}

int NPC_pickRandomSlot(const int ids[NPC_RANDOM_SLOTS]) {
    if (ids == nullptr) return -1;
    int present = 0;
    for (int i = 0; i < NPC_RANDOM_SLOTS; ++i)
        if (ids[i] != -1) ++present;
    if (present == 0) return -1;
    // Counted round and round over the ids present: the (j mod present)-th of them.
    int wanted = UTIL_random(0, NPC_RANDOM_SLOTS - 1) % present;
    for (int i = 0; i < NPC_RANDOM_SLOTS; ++i) {
        if (ids[i] == -1) continue;
        if (wanted-- == 0) return ids[i];
    }
    return -1;
}

int NPC_partyHasGlobalFlag(Chara* chara, int bit) {
    Chara* members[CHAR_PARTYMAX];
    const int count = CHAR_getPartyArray(chara, members);
    for (int i = 0; i < count; ++i) {
        if (i >= CHAR_PARTYMAX || members[i] == nullptr) {
            CONSOLE_errorTag();
            CONSOLE_red("%s:%d out of index or null chara %d:%d", kSrc, __LINE__, i, count);
            return 0;
        }
        const int word = NPC_getGlobalFlag(members[i], bit);
        if (word != 0) return word;
    }
    return 0;
}
