// The numbered message catalogue: the compiled-in "lang/msg.yml" with the working directory's
// "msg.yml" over it, and the formatting of its texts into rotating buffers.

#include "core/translate.h"

#include <yaml-cpp/yaml.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/console.h"
#include "core/resource.h"

namespace {

constexpr int kFormatBufferCount = 128;
constexpr size_t kFormatBufferSize = 8192;
// The widest field a text may ask for: what the rotating buffer holds. A wider one only pads output
// that is cut anyway, and a width of a billion keeps the formatting thread busy for seconds.
constexpr unsigned long kMaxFieldWidth = kFormatBufferSize - 2;

// TranslateTable: one heap copy per filled slot, null for an empty slot.
char* g_table[TRANSLATE_MAX];
bool g_loaded = false;

char g_formatBuffers[kFormatBufferCount][kFormatBufferSize];
std::atomic<unsigned> g_bufferCounter{0};
std::atomic<int> g_lastId{0};

const char kEmpty[] = "";

// Script constant names end in "%", which is no conversion; compare them without it.
bool isConstantId(long n) {
    return (n >= 2500 && n <= 3904) || n == 7000 || n == 7001;
}

// The argument kinds a printf format consumes, one letter each ("i" int, "l" long, "L" long long,
// "d" double, "D" long double, "s" text, "w" wide text, "p" pointer), and in `widest` the largest
// width or precision written in the text. Returns false for a format that no override may carry:
// "%n", positional arguments, unknown or unfinished conversions.
bool formatSignature(const std::string& text, std::string& sig, unsigned long& widest) {
    sig.clear();
    widest = 0;
    // Reads the digits at p (saturating, so no count of digits overflows) and keeps the largest.
    auto readNumber = [&widest](const char*& p) {
        unsigned long v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v > kMaxFieldWidth ? v : v * 10 + static_cast<unsigned long>(*p - '0');
            ++p;
        }
        if (v > widest) widest = v;
    };
    const char* p = text.c_str();
    while (*p) {
        if (*p++ != '%') continue;
        if (*p == '%') {
            ++p;
            continue;
        }
        while (*p && std::strchr("-+ #0'", *p)) ++p;
        if (*p == '*') {
            sig += 'i';
            ++p;
        } else {
            const char* digits = p;
            readNumber(p);
            if (*p == '$' && p != digits) return false;
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                sig += 'i';
                ++p;
            } else {
                readNumber(p);
            }
        }
        char length = 0;  // 0 plain, 'l' long, 'L' long long / long double
        if (*p == 'h') {
            ++p;
            if (*p == 'h') ++p;
        } else if (*p == 'l') {
            ++p;
            length = 'l';
            if (*p == 'l') {
                ++p;
                length = 'L';
            }
        } else if (*p == 'q' || *p == 'L') {
            ++p;
            length = 'L';
        } else if (*p == 'j' || *p == 'z' || *p == 't') {
            ++p;
            length = 'l';  // 64-bit on the platforms the server runs on, like long
        }
        char conv = *p;
        if (!conv) return false;
        ++p;
        switch (conv) {
            case 'd':
            case 'i':
            case 'o':
            case 'u':
            case 'x':
            case 'X':
                sig += length == 'l' ? 'l' : length == 'L' ? 'L' : 'i';
                break;
            case 'c':
                sig += 'i';
                break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                sig += length == 'L' ? 'D' : 'd';
                break;
            case 's':
                sig += length == 'l' ? 'w' : 's';
                break;
            case 'p':
                sig += 'p';
                break;
            default:  // 'n' writes through its argument; anything else is unknown
                return false;
        }
    }
    return true;
}

std::string stripConstantMark(const std::string& text) {
    if (!text.empty() && text.back() == '%') return text.substr(0, text.size() - 1);
    return text;
}

constexpr const char* kConversionsDiffer = "its printf conversions differ from the built-in text";

// Why an override text may not stand in for the compiled-in text `builtin` (null: none) of number n,
// or null when it may.
const char* overrideRefusal(long n, const std::string& text, const std::string* builtin) {
    std::string sigNew, sigOld;
    unsigned long widestNew = 0, widestOld = 0;
    const bool constant = isConstantId(n);
    if (!formatSignature(constant ? stripConstantMark(text) : text, sigNew, widestNew))
        return kConversionsDiffer;
    if (builtin) {
        if (!formatSignature(constant ? stripConstantMark(*builtin) : *builtin, sigOld, widestOld))
            return kConversionsDiffer;
        if (sigNew != sigOld) return kConversionsDiffer;
    } else if (!sigNew.empty()) {
        return kConversionsDiffer;
    }
    if (widestNew > kMaxFieldWidth) return "a field width or precision is wider than the message buffer";
    return nullptr;
}

// Key as integer: decimal, "0x" hexadecimal or leading-0 octal, the whole key consumed; anything else
// counts as 0. False when the number does not fit (such a key is skipped like one out of range).
bool keyNumber(const YAML::Node& key, long& out) {
    out = 0;
    if (!key.IsScalar()) return true;
    const std::string& s = key.Scalar();
    if (s.empty()) return true;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 0);
    if (*end != '\0') return true;
    if (errno == ERANGE) return false;
    out = v;
    return true;
}

std::string valueText(const YAML::Node& value) {
    if (!value.IsDefined() || value.IsNull()) return "null";
    if (value.IsScalar()) return value.Scalar();
    return std::string();  // sequence or mapping
}

struct Entry {
    YAML::Node key;
    YAML::Node value;
};

void collectMapping(const YAML::Node& root, std::vector<Entry>& out) {
    for (auto it = root.begin(); it != root.end(); ++it) out.push_back({it->first, it->second});
}

bool sameKey(const YAML::Node& a, const YAML::Node& b) {
    return a.IsScalar() && b.IsScalar() && a.Scalar() == b.Scalar();
}

bool readWholeFile(const char* path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

void clearTable() {
    for (auto& slot : g_table) {
        std::free(slot);
        slot = nullptr;
    }
}

}  // namespace

void TRANSLATE_load(const char* overridePath) {
    if (g_loaded)
        clearTable();
    else
        std::memset(g_table, 0, sizeof g_table);
    g_loaded = true;

    std::vector<Entry> merged;
    try {
        ResourceRange bytes = RES_open(RES_getFileSystem(), "lang/msg.yml");
        YAML::Node root = YAML::Load(std::string(bytes.first, bytes.second));
        if (root.IsMap()) collectMapping(root, merged);
    } catch (const std::exception& e) {
        CONSOLE_printf("lang/msg.yml: %s\n", e.what());
    }
    const size_t builtinCount = merged.size();

    // The compiled-in text of each number, for checking the override against it.
    std::vector<const std::string*> builtinText(TRANSLATE_MAX, nullptr);
    std::vector<std::string> builtinStore(builtinCount);
    for (size_t i = 0; i < builtinCount; ++i) {
        long n;
        if (!keyNumber(merged[i].key, n) || n < 0 || n >= TRANSLATE_MAX) continue;
        builtinStore[i] = valueText(merged[i].value);
        builtinText[n] = &builtinStore[i];
    }

    std::vector<std::pair<long, const char*>> refused;
    std::string text;
    if (overridePath && readWholeFile(overridePath, text)) {
        YAML::Node over;
        try {
            over = YAML::Load(text);
        } catch (const std::exception&) {
            over = YAML::Node();  // a broken override is ignored without a word
        }
        if (over.IsMap()) {
            for (auto it = over.begin(); it != over.end(); ++it) {
                long n;
                if (!keyNumber(it->first, n) || n < 0 || n >= TRANSLATE_MAX) continue;  // changes nothing
                // An override is a format string the server will run: it must take the same arguments
                // as the text it replaces, or none where the program has no text of that number, and its
                // widths must fit the buffer it is formatted into.
                if (const char* why = overrideRefusal(n, valueText(it->second), builtinText[n])) {
                    refused.emplace_back(n, why);
                    continue;
                }
                bool replaced = false;
                for (auto& e : merged)
                    if (sameKey(e.key, it->first)) {
                        e.value = it->second;
                        replaced = true;
                    }
                if (!replaced) merged.push_back({it->first, it->second});
            }
        }
    }

    for (const auto& e : merged) {
        long n;
        if (!keyNumber(e.key, n) || n < 0 || n >= TRANSLATE_MAX) continue;
        std::string v = valueText(e.value);
        char* copy = static_cast<char*>(std::malloc(v.size() + 1));
        if (!copy) continue;
        std::memcpy(copy, v.c_str(), v.size() + 1);
        std::free(g_table[n]);
        g_table[n] = copy;
    }

    // Reported once the table is filled, so the warning tag itself comes from the catalogue.
    for (const auto& [n, why] : refused) {
        CONSOLE_warnTag();
        CONSOLE_printf("%s: message %ld refused: %s\n", overridePath, n, why);
    }
}

const char* TRANSLATE_getText(int id) {
    if (static_cast<unsigned>(id) >= static_cast<unsigned>(TRANSLATE_MAX) || !g_table[id]) return kEmpty;
    return g_table[id];
}

const char* TRANSLATE_vformat(char* dst, size_t capacity, int id, va_list ap) {
    if (static_cast<unsigned>(id) >= static_cast<unsigned>(TRANSLATE_MAX) || !g_table[id]) {
        // Leave the caller's buffer holding the empty text too, so it never reads stale bytes.
        if (dst) dst[0] = '\0';
        return kEmpty;
    }
    g_lastId.store(id, std::memory_order_relaxed);
    const char* fmt = g_table[id];
    if (!dst) {
        unsigned n = g_bufferCounter.fetch_add(1, std::memory_order_relaxed) % kFormatBufferCount;
        char* buf = g_formatBuffers[n];
        buf[0] = '\0';
        std::vsnprintf(buf, kFormatBufferSize - 1, fmt, ap);  // at most 8190 bytes and the NUL
        return buf;
    }
    if (capacity == 0) {
        std::vsprintf(dst, fmt, ap);  // the caller guarantees room for the whole text
        return dst;
    }
    std::vsnprintf(dst, capacity, fmt, ap);
    return dst;
}

const char* TRANSLATE_format(char* dst, size_t capacity, int id, ...) {
    va_list ap;
    va_start(ap, id);
    const char* r = TRANSLATE_vformat(dst, capacity, id, ap);
    va_end(ap);
    return r;
}

int TRANSLATE_lastId() {
    return g_lastId.load(std::memory_order_relaxed);
}
