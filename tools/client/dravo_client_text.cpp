// Text conversion of the test client between the terminal's character set and the server's GBK.
#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <cerrno>
#include <string>

#include "dravo_client.h"

namespace dravo_client {

namespace {
constexpr char kServerCodeset[] = "GBK";

bool sameCodeset(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}
}  // namespace

// Works a chunk at a time: iconv moves in and inLeft past what it has converted. GBK bytes b0 a1
// b0 give one character, then '?' for the cut last byte.
std::string convertText(std::string_view text, const char* from, const char* to) {
    iconv_t cd = iconv_open(to, from);
    // With no converter for this pair of names, the text passes through unchanged.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
    std::string out;
    out.reserve(text.size() * 2 + 4);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char buf[1024];
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, static_cast<size_t>(o - buf));
        if (r != static_cast<size_t>(-1)) break;
        // Only the output buffer is full; the next round resumes at the first unconverted byte.
        if (errno == E2BIG) continue;
        // An invalid or cut sequence: one byte becomes '?' and the rest goes on.
        out += '?';
        ++in;
        --inLeft;
        // Returns the converter to its initial shift state before it resumes after the skipped
        // byte.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* o = buf;
    size_t oLeft = sizeof buf;
    // A null input flushes the closing shift sequence that a stateful target character set may
    // need.
    iconv(cd, nullptr, nullptr, &o, &oLeft);
    out.append(buf, static_cast<size_t>(o - buf));
    iconv_close(cd);
    return out;
}

std::string terminalCodeset() {
    // Reflects the locale set by setlocale, so main must call that first.
    const char* cs = nl_langinfo(CODESET);
    std::string name = cs && cs[0] ? cs : "UTF-8";
    // ASCII is a subset of UTF-8, so plain text is unaffected while Chinese characters remain
    // representable.
    if (name == "ANSI_X3.4-1968" || name == "ASCII" || name == "US-ASCII") name = "UTF-8";
    return name;
}

TextConverter::TextConverter(std::string terminal) : terminal_(std::move(terminal)) {
    same_ = sameCodeset(terminal_, kServerCodeset);
}

std::string TextConverter::toServer(std::string_view typed) const {
    return same_ ? std::string(typed) : convertText(typed, terminal_.c_str(), kServerCodeset);
}

std::string TextConverter::fromServer(std::string_view received) const {
    return same_ ? std::string(received) : convertText(received, kServerCodeset, terminal_.c_str());
}

}  // namespace dravo_client
