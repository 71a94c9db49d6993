// Base-62 integers, escaped texts and the protocol module's shared buffers.
#include "net/kwel_codec.h"

#include <cstring>

#include "core/alloc.h"
#include "net/output.h"

// Turns integers and texts into the blank-separated fields of a protocol line and back. The forms
// ending in To work on a buffer the caller passes, while the wrap, unwrap and escape calls run
// them on the buffers held in KwelProto and return pointers into those. kwelproto_initServer has
// to succeed before such calls, as they write through the pointers without a test. For input,
// kwelproto_splitLine cuts a line in place and the dispatcher then unwraps its fields one by one,
// copying each text out because the next one reuses the same buffer.
KwelProtoState KwelProto{};

namespace {

constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Digit value of a byte, or -1.
constexpr int8_t digitValue(unsigned char c) {
    if (c >= '0' && c <= '9') return static_cast<int8_t>(c - '0');
    if (c >= 'a' && c <= 'z') return static_cast<int8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z') return static_cast<int8_t>(c - 'A' + 36);
    return -1;
}

// Built at compile time, so decoding costs one lookup per byte. The element type is signed to hold
// the -1 of non-digits.
struct DigitTable {
    int8_t v[256];
    constexpr DigitTable() : v() {
        for (int i = 0; i < 256; ++i) v[i] = digitValue(static_cast<unsigned char>(i));
    }
};
constexpr DigitTable kDigitTable;

char IntTextBuffer[KWEL_INT_TEXT_MAX];

}  // namespace

// Digits come out lowest first into rev and are then copied backwards: 125 gives 1, then 2, and so
// the text "21". The buffer size suffices because 2,147,483,648 lies below 62 to the 6th power,
// which means at most six digits, a sign and the NUL.
int kwelproto_encodeIntTo(int32_t value, char* out) {
    char rev[KWEL_INT_TEXT_MAX];
    int n = 0;
    bool neg = value < 0;
    // The magnitude as unsigned, so INT32_MIN has 2,147,483,648.
    uint32_t mag = neg ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // The test comes after the body so that zero still yields the text "0".
    do {
        rev[n++] = kDigits[mag % 62];
        mag /= 62;
    } while (mag);
    int len = 0;
    if (neg) out[len++] = '-';
    while (n) out[len++] = rev[--n];
    out[len] = 0;
    return len;
}

// Each digit shifts the sum by one base-62 place: "21" is 2 * 62 + 1 = 125.
int32_t kwelproto_decodeInt(const char* field) {
    if (!field || !*field) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(field);
    bool neg = false;
    if (*p == '-') {
        neg = true;
        ++p;
    }
    uint32_t v = 0;  // wraps on overflow, like the clients expect
    for (; *p; ++p) {
        int d = kDigitTable.v[*p];
        // One bad byte discards the digits already read, so no partial number is returned.
        if (d < 0) return 0;
        v = v * 62u + static_cast<uint32_t>(d);
    }
    return static_cast<int32_t>(neg ? 0u - v : v);
}

size_t kwelproto_escapeTo(const char* src, char* dst, size_t dstSize) {
    if (!dstSize) return 0;
    size_t o = 0;
    // One byte stays reserved for the NUL, so a size of 1 gives an empty text.
    const size_t lim = dstSize - 1;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src ? src : "");
    while (*s) {
        unsigned char c = *s;
        if (c >= 0x80) {
            // GBK double byte: both bytes travel unchanged; a lone lead byte ends the text.
            if (!s[1]) break;
            // A pair that no longer fits is left out whole, so the output never ends in half a
            // character.
            if (o + 2 > lim) break;
            dst[o++] = static_cast<char>(c);
            dst[o++] = static_cast<char>(s[1]);
            s += 2;
            continue;
        }
        char esc = 0;
        switch (c) {
            case '\\':
                esc = '\\';
                break;
            case ' ':
                // A blank separates fields on the line, so one inside a text travels as a
                // backslash and S: "a b" becomes "a\Sb".
                esc = 'S';
                break;
            case '\n':
                esc = 'n';
                break;
            case '\r':
                esc = 'r';
                break;
            default:
                break;
        }
        if (esc) {
            if (o + 2 > lim) break;
            dst[o++] = '\\';
            dst[o++] = esc;
        } else {
            if (o + 1 > lim) break;
            dst[o++] = static_cast<char>(c);
        }
        ++s;
    }
    dst[o] = 0;
    return o;
}

size_t kwelproto_unescapeTo(const char* src, char* dst, size_t dstSize) {
    if (!dstSize) return 0;
    size_t o = 0;
    const size_t lim = dstSize - 1;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src ? src : "");
    while (*s && o < lim) {
        unsigned char c = *s;
        // Pairs are copied before the backslash test because the second byte of a GBK character
        // can be 0x5C, the code of a backslash.
        if (c >= 0x80) {
            if (!s[1] || o + 2 > lim) break;
            dst[o++] = static_cast<char>(c);
            dst[o++] = static_cast<char>(s[1]);
            s += 2;
            continue;
        }
        if (c == '\\') {
            unsigned char n = s[1];
            if (!n) {
                dst[o++] = '\\';
                // Steps over one byte only; a step of two would pass the terminator.
                ++s;
                continue;
            }
            switch (n) {
                case 'S':
                    dst[o++] = ' ';
                    break;
                case 'n':
                    dst[o++] = '\n';
                    break;
                case 'r':
                    dst[o++] = '\r';
                    break;
                default:
                    dst[o++] = '\\';
                    break;  // two backslashes (or an unknown escape) give one
            }
            s += 2;
            continue;
        }
        dst[o++] = static_cast<char>(c);
        ++s;
    }
    dst[o] = 0;
    return o;
}

int kwelproto_initServer() {
    // Releases the buffers of an earlier call, so a repeated set-up does not leak them. On the
    // first call every pointer is still null and nothing is freed.
    kwelproto_freeServer();
    KwelProto.write = zqrpcClientWriteFunc;
    KwelProto.workSize = KWEL_WORK_SIZE;
    KwelProto.message = static_cast<char*>(MyAlloc(KWEL_WORK_SIZE, "kwelproto_util", __LINE__));
    KwelProto.text = static_cast<char*>(MyAlloc(KWEL_WORK_SIZE, "kwelproto_util", __LINE__));
    KwelProto.number = static_cast<char*>(MyAlloc(KWEL_WORK_SIZE, "kwelproto_util", __LINE__));
    KwelProto.tokens = static_cast<char**>(
        MyAlloc(static_cast<int>(KWEL_WORK_SIZE * sizeof(char*)), "kwelproto_util", __LINE__));
    if (!KwelProto.message || !KwelProto.text || !KwelProto.number || !KwelProto.tokens) {
        kwelproto_freeServer();
        return -1;
    }
    for (auto& f : KwelProto.fields) {
        f = static_cast<char*>(MyAlloc(KWEL_WORK_SIZE, "kwelproto_serv", __LINE__));
        if (!f) {
            kwelproto_freeServer();
            return -1;
        }
    }
    return 0;
}

// Null pointers are skipped and freed ones are reset, so this can run after a partly failed set-up
// and more than once.
void kwelproto_freeServer() {
    auto release = [](void* p) {
        if (p) MyFree(p, "kwelproto_serv", __LINE__);
    };
    release(KwelProto.message);
    release(KwelProto.text);
    release(KwelProto.number);
    release(KwelProto.tokens);
    for (auto& f : KwelProto.fields) {
        release(f);
        f = nullptr;
    }
    KwelProto.message = KwelProto.text = KwelProto.number = nullptr;
    KwelProto.tokens = nullptr;
}

const char* kwelproto_intToText(int32_t value) {
    kwelproto_encodeIntTo(value, IntTextBuffer);
    return IntTextBuffer;
}

const char* kwelproto_wrapInt(int32_t value) {
    int n = kwelproto_encodeIntTo(value, KwelProto.number);
    KwelProto.number[n] = ' ';
    KwelProto.number[n + 1] = 0;
    return KwelProto.number;
}

// The argument must not lie in KwelProto.text: an escape writes two bytes for one read and would
// overwrite input not yet read.
const char* kwelproto_escapeString(const char* text) {
    kwelproto_escapeTo(text, KwelProto.text, KWEL_WORK_SIZE);
    return KwelProto.text;
}

const char* kwelproto_wrapString(const char* text) {
    // Leave room for the closing blank.
    size_t n = kwelproto_escapeTo(text, KwelProto.text, KWEL_WORK_SIZE - 1);
    KwelProto.text[n] = ' ';
    KwelProto.text[n + 1] = 0;
    return KwelProto.text;
}

int32_t kwelproto_unwrapInt(const char* field) {
    return kwelproto_decodeInt(field);
}

const char* kwelproto_unescapeString(const char* field) {
    kwelproto_unescapeTo(field, KwelProto.text, KWEL_WORK_SIZE);
    return KwelProto.text;
}

const char* kwelproto_unwrapString(const char* field) {
    if (!field) {
        KwelProto.text[0] = 0;
        return KwelProto.text;
    }
    return kwelproto_unescapeString(field);
}

// A null source gives an empty text, and a size of 0 leaves dst untouched. memmove allows source
// and destination to overlap.
char* kwelproto_strcpysafe(char* dst, size_t size, const char* src) {
    if (!dst) return dst;
    if (size < 2) {
        if (size) dst[0] = 0;
        return dst;
    }
    size_t n = src ? strnlen(src, size - 1) : 0;
    memmove(dst, src ? src : "", n);
    dst[n] = 0;
    return dst;
}

void kwelproto_strcatsafe(char* dst, size_t size, const char* src) {
    if (!dst || !src || !size) return;
    size_t have = strnlen(dst, size);
    // Also taken when dst has no NUL within size; dst then stays as it is. With size 8 and "abcde"
    // in dst, at most two more bytes are added.
    if (have >= size - 1) return;
    size_t n = strnlen(src, size - 1 - have);
    memcpy(dst + have, src, n);
    dst[have + n] = 0;
}

char* CHAR_intToBase62(int32_t value, char* buffer) {
    kwelproto_encodeIntTo(value, buffer);
    return buffer;
}

// The first pass records where fields start, the second ends them: "yi 1 2" gives yi, 1 and 2. Two
// blanks in a row give an empty field, which keeps later positions in place. Blanks beyond the
// recording limit are still cut, so the last recorded field does not take in the rest of the line.
// The tokens point into line, which must outlive them.
int kwelproto_splitLine(char* line, char** tokens, int maxTokens) {
    if (maxTokens < 1) return 0;
    int n = 0;
    if (!line || !*line) {
        tokens[0] = nullptr;
        return 0;
    }
    const int cap = maxTokens - 1;
    tokens[n++] = line;
    for (char* p = line; *p; ++p) {
        if (*p == ' ' || *p == 0x17) {
            if (n < cap) tokens[n++] = p + 1;
        }
    }
    for (char* p = line; *p; ++p) {
        if (*p == '\n' || *p == '\r' || *p == ' ') *p = 0;
    }
    tokens[n] = nullptr;
    return n;
}
