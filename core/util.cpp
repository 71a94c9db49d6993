// Bounded, GBK-safe copies, appends, field splits and escapes of the server's fixed-size texts.
#include "core/util.h"

#include <climits>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "core/console.h"
#include "core/random.h"

namespace {

inline unsigned char byteAt(const char* p) {
    return static_cast<unsigned char>(*p);
}

inline bool isLeadByte(unsigned char c) {
    return c >= 0x80;
}

// NUL, the comma, blanks and digits lie below 0x40 and so can't be a second half, but '|' (0x7c)
// and the backslash (0x5c) can; that is why the scans here step by whole characters.
inline bool isTrailByte(unsigned char c) {
    return c >= 0x40 && c != 0x7f && c != 0xff;
}

// A GBK double-byte character starts here: a lead byte followed by a trail byte. Pairing only
// with a real trail byte keeps a stray lead byte from swallowing a NUL, a delimiter or an escape.
inline bool isPair(const char* p) {
    return isLeadByte(byteAt(p)) && isTrailByte(byteAt(p + 1));
}

// The next occurrence of delim in p that starts on a character boundary, so a delimiter byte
// that is really the second half of a double-byte character does not split it.
const char* findDelim(const char* p, const char* delim, size_t delimLen) {
    if (delimLen == 0) return p;
    while (*p != '\0') {
        if (std::strncmp(p, delim, delimLen) == 0) return p;
        p += isPair(p) ? 2 : 1;
    }
    return nullptr;
}

// atoi-style: optional blanks and sign, then the leading digits (0 when none), kept in int range.
int leadingInt(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    long long value = 0;
    while (*p >= '0' && *p <= '9') {
        // Stops adding digits once value has passed 2147483648, so the 64-bit sum cannot overflow
        // while the loop still skips the rest. "99999999999" stops at 9999999999 and the limit
        // below makes it 2147483647.
        if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (*p - '0');
        ++p;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

// Copies up to n bytes, a pair at a time. A src that ends early brings its own NUL, and the rest
// of dst is not padded. When src fills dst with whole characters, only terminate == 1 forces a
// terminator, at the cost of the last character.
void UTIL_strncpyDbcs(char* dst, const char* src, size_t n, int terminate) {
    if (dst == nullptr || src == nullptr || n == 0) return;
    size_t i = 0;
    bool lastWasPair = false;
    while (i < n) {
        if (src[i] == '\0') {
            dst[i] = '\0';
            return;
        }
        if (isPair(src + i)) {
            if (i + 1 >= n) {  // only the lead byte would fit
                dst[i] = '\0';
                return;
            }
            dst[i] = src[i];
            dst[i + 1] = src[i + 1];
            i += 2;
            lastWasPair = true;
        } else {
            dst[i] = src[i];
            i += 1;
            lastWasPair = false;
        }
    }
    // Reached only with all n bytes filled. With n = 4 and "ab" followed by a pair, the pair lies
    // at 2 and 3, so the NUL goes to 2; at 3 it would leave half a character behind.
    if (terminate == 1) dst[lastWasPair ? n - 2 : n - 1] = '\0';
}

int UTIL_atoiClamped(const char* text) {
    if (!text) return 0;
    const long long v = std::strtoll(text, nullptr, 10);  // saturates at the 64-bit ends itself
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int>(v);
}

void strcpysafe(const char* file, int line, char* dst, size_t size, const char* src) {
    if (src == nullptr) {
        CONSOLE_yellow("%s:%d copy null src from %s %d\n", __FILE__, __LINE__, file, line);
        if (dst != nullptr && size > 0) dst[0] = '\0';
        return;
    }
    if (size == 0 || dst == nullptr) return;
    const size_t len = strnlen(src, size);
    // strnlen stops at size, so len == size means that the terminator does not fit. memmove lets
    // src overlap dst, as when a text is shifted within its own buffer.
    if (len < size) {
        std::memmove(dst, src, len + 1);
        return;
    }
    UTIL_strncpyDbcs(dst, src, size, 1);
    CONSOLE_warnTag();
    CONSOLE_yellow("%s:%d Err strcpysafe buffer over %s:%d  (%s) \n", __FILE__, __LINE__, file, line, src);
}

// Lets strcpysafe fill the bytes behind the present text, so an overlong append is cut and
// reported like a copy. With size 8 and "abcde" in dst, 3 bytes remain: two single-byte characters
// and the NUL.
void strcatsafe(const char* file, int line, char* dst, size_t size, const char* src) {
    if (dst == nullptr || size == 0) return;
    const size_t len = strnlen(dst, size);
    if (len < size) {
        strcpysafe(__FILE__, __LINE__, dst + len, size - len, src);
        return;
    }
    // No NUL within size: there is no end to append to, so src is left out and the last byte is
    // given up to terminate dst.
    CONSOLE_errorTag();
    CONSOLE_printf("strcatsafe over size, (%s,%d) %d => %d ", file, line, static_cast<int>(len),
                   static_cast<int>(size));
    dst[size - 1] = '\0';
}

void strcatsafe256(const char* file, int line, char (&dst)[256], const char* src) {
    strcatsafe(file, line, dst, sizeof dst, src);
}

void strcatsafe2048(const char* file, int line, char (&dst)[2048], const char* src) {
    strcatsafe(file, line, dst, sizeof dst, src);
}

// Skips index - 1 delimiters from the start of src, then copies up to the next one. For "a,b,c"
// and index 2, p moves to "b,c", the next delimiter is 1 byte on and dst gets "b". A null dst
// turns the call into a test whether the field exists.
int UTIL_getDelimField(const char* src, const char* delim, int index, char* dst, size_t size,
                       const char* file, int line) {
    if (index <= 0) {
        if (dst != nullptr && size > 0) dst[0] = '\0';
        return 1;
    }
    if (src == nullptr) {
        if (dst != nullptr && size > 0) dst[0] = '\0';
        return 0;
    }
    // No delimiter: the whole text is the only field.
    const size_t delimLen = delim != nullptr ? std::strlen(delim) : 0;
    const char* p = src;
    for (int i = 1; i < index; ++i) {
        const char* q = delim != nullptr ? findDelim(p, delim, delimLen) : nullptr;
        if (q == nullptr) {
            strcpysafe(file, line, dst, size, p);
            return 0;
        }
        p = q + delimLen;
    }
    const char* end = delim != nullptr ? findDelim(p, delim, delimLen) : nullptr;
    if (end == nullptr) {
        strcpysafe(file, line, dst, size, p);
        return 1;
    }
    if (dst == nullptr || size == 0) return 1;
    // A delimiter follows this field, so strcpysafe, which copies up to a NUL, would take the
    // later fields too; the bytes are counted out instead.
    const size_t fieldLen = static_cast<size_t>(end - p);
    if (fieldLen >= size) {
        UTIL_strncpyDbcs(dst, p, size, 1);
        CONSOLE_yellow("%s:%d Error %s:%d\n", __FILE__, __LINE__, __FILE__, __LINE__);
        return 1;
    }
    size_t i = 0, j = 0;
    while (i < fieldLen) {
        if (isLeadByte(byteAt(p + i))) {
            if (i + 1 >= fieldLen) break;  // a lead byte just before the delimiter is dropped
            dst[j++] = p[i++];
            dst[j++] = p[i++];
        } else {
            dst[j++] = p[i++];
        }
    }
    dst[j] = '\0';
    return 1;
}

int UTIL_getWord(const char* src, int index, char* dst) {
    if (dst == nullptr) return 0;
    dst[0] = '\0';
    if (src == nullptr || index <= 0) return 0;
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    const char* p = src;
    for (int word = 1;; ++word) {
        while (isBlank(*p)) ++p;
        if (*p == '\0') return 0;
        if (word == index) break;
        while (*p != '\0' && !isBlank(*p)) p += isPair(p) ? 2 : 1;
    }
    int len = 0;
    while (*p != '\0' && !isBlank(*p)) {
        const int step = isPair(p) ? 2 : 1;
        // Keeps 99 bytes at most, plus the NUL. With len at 98 a pair is left out whole, and the
        // rest of the word is dropped without a message.
        if (len + step > UTIL_WORD_SIZE - 1) break;
        std::memcpy(dst + len, p, static_cast<size_t>(step));
        len += step;
        p += step;
    }
    dst[len] = '\0';
    return len;
}

// Turns the characters that would break a delimited record into two-byte escapes: "a,b" becomes
// "a\cb". UTIL_unescapeField reverses it. When dst is full the result just ends early, without a
// message.
char* UTIL_escapeField(const char* src, char* dst, size_t size) {
    if (dst == nullptr || size == 0) return dst;
    size_t j = 0;
    if (src != nullptr) {
        for (const char* p = src; *p != '\0';) {
            if (isPair(p)) {
                if (j + 2 >= size) break;
                dst[j++] = p[0];
                dst[j++] = p[1];
                p += 2;
                continue;
            }
            char escaped = 0;
            switch (*p) {
                case '\n':
                    escaped = 'n';
                    break;
                case ',':
                    escaped = 'c';
                    break;
                case '|':
                    escaped = 'z';
                    break;
                case '\\':
                    escaped = 'y';
                    break;
                default:
                    break;
            }
            if (escaped != 0) {
                // An escape is written whole or not at all, with one byte kept for the NUL: size 4
                // with j at 2 stops here.
                if (j + 2 >= size) break;
                dst[j++] = '\\';
                dst[j++] = escaped;
            } else {
                if (j + 1 >= size) break;
                dst[j++] = *p;
            }
            ++p;
        }
    }
    dst[j] = '\0';
    return dst;
}

// Can work in place because no step writes more bytes than it reads, so w never overtakes r. Each
// escape is resolved once, from left to right: "\yc" gives "\c", not a comma.
char* UTIL_unescapeField(char* text) {
    if (text == nullptr) return nullptr;
    const char* r = text;
    char* w = text;
    while (*r != '\0') {
        if (isPair(r)) {
            *w++ = r[0];
            *w++ = r[1];
            r += 2;
        } else if (*r == '\\') {
            switch (r[1]) {
                case 'n':
                    *w++ = '\n';
                    break;
                case 'c':
                    *w++ = ',';
                    break;
                case 'z':
                    *w++ = '|';
                    break;
                case 'y':
                    *w++ = '\\';
                    break;
                case '\0':
                    r += 1;
                    continue;  // a trailing backslash goes alone
                default:
                    break;  // an unknown escape is dropped with its byte
            }
            r += 2;
        } else {
            *w++ = *r++;
        }
    }
    *w = '\0';
    return text;
}

// The text ends at its first CR or LF, even in the middle. The length is taken beforehand, so
// later line breaks are overwritten too.
void UTIL_cutCrLf(char* text) {
    if (text == nullptr) return;
    const size_t len = std::strlen(text);
    for (size_t i = 0; i < len; ++i) {
        if (text[i] == '\r' || text[i] == '\n') text[i] = '\0';
    }
}

void UTIL_trimLastChar(char* text, const char* set) {
    if (text == nullptr || set == nullptr || text[0] == '\0') return;
    // Find where the last character starts, so the second byte of a double-byte character is
    // never taken for one of the set.
    char* last = text;
    for (char* p = text; *p != '\0'; p += isPair(p) ? 2 : 1) last = p;
    if (last[1] == '\0' && std::strchr(set, *last) != nullptr) *last = '\0';
}

// Returns 1 when the texts all differ and 0 at the first repeat. Null counts as an empty text, so
// a null and "" are duplicates. The set holds views, not copies, of the strings.
int UTIL_checkDuplicates(const char* const* texts, int count) {
    if (texts == nullptr) return 1;
    std::unordered_set<std::string_view> seen;
    seen.reserve(count > 0 ? static_cast<size_t>(count) : 0);
    for (int i = 0; i < count; ++i) {
        const char* text = texts[i] != nullptr ? texts[i] : "";
        if (!seen.insert(text).second) {
            CONSOLE_printf("Overlapp string is %s\n", text);
            return 0;
        }
    }
    return 1;
}

// "5,,x7" gives 5, 0, 0, because leadingInt reads a field without leading digits as 0. When the
// list has fewer than count fields, the remaining values keep what they held, so a caller can
// preset defaults.
void UTIL_parseIntList(const char* text, int* values, int count) {
    if (text == nullptr || values == nullptr) return;
    char field[4096];
    for (int i = 1; i <= count; ++i) {
        if (!UTIL_getDelimField(text, ",", i, field, sizeof field, __FILE__, __LINE__)) break;
        values[i - 1] = leadingInt(field);
    }
}

// Right and bottom edges lie outside a rectangle, so ones that merely touch give 0. For x 0, width
// 10 and x 6, width 10 the common part starts at 6 and is 10 - 6 = 4 wide.
int UTIL_intersectRect(const UtilRect* a, const UtilRect* b, UtilRect* out) {
    if (a == nullptr || b == nullptr) return 0;
    // 64-bit sums: a far corner must not wrap around.
    const long long aRight = static_cast<long long>(a->x) + a->width;
    const long long aBottom = static_cast<long long>(a->y) + a->height;
    const long long bRight = static_cast<long long>(b->x) + b->width;
    const long long bBottom = static_cast<long long>(b->y) + b->height;
    if (b->x >= aRight || a->x >= bRight || b->y >= aBottom || a->y >= bBottom) return 0;
    if (out != nullptr) {
        out->x = a->x > b->x ? a->x : b->x;
        out->y = a->y > b->y ? a->y : b->y;
        out->width = static_cast<int>((aRight < bRight ? aRight : bRight) - out->x);
        out->height = static_cast<int>((aBottom < bBottom ? aBottom : bBottom) - out->y);
    }
    return 1;
}

// count is the number of random swaps, not the length of the array; 0 leaves the order alone. n is
// the number of values the positions are drawn for.
void UTIL_shuffleInts(int n, int* values, int count) {
    // No positions to draw from: a negative draw would index before the array.
    if (values == nullptr || n <= 0) return;
    for (int k = 0; k < count; ++k) {
        const int i = UTIL_randomTo(n - 1);
        const int j = UTIL_randomTo(n - 1);
        const int t = values[i];
        values[i] = values[j];
        values[j] = t;
    }
}

namespace {

constexpr size_t kListPathBuffer = 1024;

// Goes depth first and appends every visible entry that is not a directory. A directory that
// cannot be read ends the whole walk with 0, but paths gathered until then stay counted. A full
// table gives 1.
int listFilesIn(const std::string& dir, char (*paths)[128], int* count) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        CONSOLE_printf("%s:%d %s\n", __FILE__, __LINE__, ec.message().c_str());
        return 0;
    }
    const bool hasSeparator = !dir.empty() && (dir.back() == '/' || dir.back() == '\\');
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::string path = dir;
        if (!hasSeparator) path += '/';
        path += name;
        if (path.size() >= kListPathBuffer) continue;  // would not fit the path buffer
        std::error_code statError;
        const fs::file_status status = fs::status(path, statError);
        if (statError) continue;  // an entry that cannot be queried is skipped
        if (fs::is_directory(status)) {
            if (!listFilesIn(path, paths, count)) return 0;
            continue;
        }
        // A subdirectory may have filled the table and still returned 1, so the limit is tested
        // before the write as well as after it.
        if (*count >= UTIL_LIST_FILES_MAX) return 1;
        strcpysafe(__FILE__, __LINE__, paths[*count], sizeof paths[*count], path.c_str());
        ++*count;
        if (*count >= UTIL_LIST_FILES_MAX) return 1;
    }
    // A failed increment turns the iterator into the end one, so the loop can finish with ec set;
    // without this test a broken-off listing would pass for a complete one.
    if (ec) {
        CONSOLE_printf("%s:%d %s\n", __FILE__, __LINE__, ec.message().c_str());
        return 0;
    }
    return 1;
}

}  // namespace

int UTIL_listFilesRecursive(const char* dir, char (*paths)[128], int* count) {
    if (dir == nullptr || paths == nullptr || count == nullptr) return 0;
    // A positive count is kept, so the files of several directories can be gathered into one table
    // by successive calls.
    if (*count < 0) *count = 0;
    return listFilesIn(dir, paths, count);
}
