// Command-line text of the launcher: argument list, UTF-8/wide conversion, number reading, start page.
#include "launcher_text.h"

#include <climits>
#include <cstring>
#include <new>

// Holds the process's argument list and the text helpers around it. main widens each argument into
// this one shared list before other code reads it. Numbers in wide text pass through NarrowText to
// LAUNCHER_TextToInt, and LAUNCHER_PageAddress picks the start page from the arguments and the
// current folder. Malformed text becomes '?' and oversized numbers are clamped, so the conversions
// do not report errors.
std::vector<std::wstring>& LAUNCHER_argv() {
    static std::vector<std::wstring> args;
    return args;
}

std::string LAUNCHER_Narrow(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (wchar_t wc : wide) {
        auto c = static_cast<uint32_t>(wc);
        // Surrogates and values past Unicode cannot be written as UTF-8: they become '?'.
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = '?';
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The lead byte tells the sequence length n and gives the top bits of c; each continuation byte
// adds six more.
std::wstring LAUNCHER_Widen(std::string_view s) {
    std::wstring out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        uint32_t c;
        size_t n;
        if (b < 0x80) {
            c = b;
            n = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            n = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            n = 3;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            n = 4;
        } else {
            out += L'?';
            ++i;
            continue;
        }
        // A sequence cut off by the end of the text gives one '?' for all that is left, and no
        // byte past the end is read.
        if (i + n > s.size()) {
            out += L'?';
            break;
        }
        bool ok = true;
        for (size_t k = 1; k < n; ++k) {
            auto cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (cb & 0x3F);
        }
        if (!ok) {
            out += L'?';
            // Only the lead byte is skipped, so the byte that broke the sequence is read afresh:
            // C3 41 gives "?A".
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += n;
    }
    return out;
}

NarrowText::NarrowText(const wchar_t* text) {
    std::memset(inlineBuf, 0, sizeof inlineBuf);
    if (!text) return;
    std::string copy = LAUNCHER_Narrow(text);
    len = static_cast<uint32_t>(copy.size());
    // At most 14 bytes stay inline, as the original layout does (one byte is kept spare).
    ptr = len <= 14 ? inlineBuf : new char[len + 1];
    std::memcpy(ptr, copy.data(), len);
    ptr[len] = '\0';
}

NarrowText::~NarrowText() {
    // Texts of 15 bytes or more are on the heap; the inline buffer is part of the object and must
    // not be deleted.
    if (ptr != inlineBuf) delete[] ptr;
}

// Reads the leading digits and ignores what follows, so "12ab" gives 12. def is returned only for
// null or when no digit follows the blanks and optional sign.
int32_t LAUNCHER_TextToInt(const char* text, int32_t def) {
    if (!text) return def;
    const char* p = text;
    // White space as the C locale knows it; the process locale is not consulted.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return def;
    int64_t value = 0;
    bool clamped = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (!clamped) {
            value = value * 10 + (*p - '0');
            // The limit is one above INT32_MAX because -2147483648 needs that magnitude. Past it,
            // further digits are skipped, so value cannot overflow its 64 bits however long the
            // text is.
            if (value > static_cast<int64_t>(INT32_MAX) + 1) clamped = true;
        }
    }
    if (negative) {
        value = -value;
        if (clamped || value < INT32_MIN) return INT32_MIN;
        return static_cast<int32_t>(value);
    }
    if (clamped || value > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(value);
}

int32_t LAUNCHER_WideToInt(const wchar_t* text, int32_t def) {
    // narrow owns the bytes behind ptr, so it has to live until the number has been read.
    NarrowText narrow(text);
    return LAUNCHER_TextToInt(narrow.ptr, def);
}

bool LAUNCHER_HasArg(const std::vector<std::wstring>& args, const wchar_t* name) {
    // The whole argument must match: "--debug=1" does not count as "--debug".
    for (const auto& a : args)
        if (a == name) return true;
    return false;
}

namespace {
constexpr size_t kPathCapacity = 2048;  // the page address buffers of the original, in characters

std::string fileAddress(const std::string& path) {
    std::string out = "file://";
    for (unsigned char c : path) {
        if (c == ' ' || c == '%' || c == '#' || c == '?' || c < 0x20) {
            static const char hex[] = "0123456789ABCDEF";
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
}  // namespace

std::string LAUNCHER_PageAddress(const std::vector<std::wstring>& args, const std::string& cwd,
                                 const std::function<bool(const std::string&)>& exists) {
    static const std::string archivePage = "this://app/index.htm";
    // Without --debug the page comes from the archive, and --ui has no effect.
    if (!LAUNCHER_HasArg(args, L"--debug")) return archivePage;
    if (cwd.size() >= kPathCapacity) return archivePage;
    std::string candidate;
    bool haveUi = false;
    // Stopping one short means a --ui at the very end, with no folder after it, is ignored; the
    // first one with a value wins.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == L"--ui") {
            std::string dir = LAUNCHER_Narrow(args[i + 1]);
            // A file address needs an absolute path: a relative folder is taken from the current one.
            if (!dir.empty() && dir[0] != '/') dir = cwd + "/" + dir;
            candidate = dir + "/index.htm";
            haveUi = true;
            break;
        }
    }
    if (!haveUi) candidate = cwd + "/res/index.htm";
    if (candidate.size() >= kPathCapacity) return archivePage;
    // This fallback also replaces a --ui page that does not exist, not just the default one.
    if (!exists(candidate)) candidate = cwd + "/../res/index.htm";
    return fileAddress(candidate);
}
