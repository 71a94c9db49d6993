// Code-page conversion over glibc's iconv, with the "*" replacement done here since glibc offers
// no fallback hooks: on an invalid or unconvertible character we write "*" and step over it.

#include "core/codepage.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <string>

#include "core/console.h"
#include "core/setup_config.h"

namespace {

std::string LocalCodePage;
bool LocalCodePageRead = false;

bool isUtf8Name(const char* name) {
    return strcasecmp(name, "UTF-8") == 0 || strcasecmp(name, "UTF8") == 0;
}

// Bytes of the character at p that the converter refused, so one "*" stands for one character.
size_t refusedLength(const unsigned char* p, size_t left, bool fromUtf8) {
    if (left == 0) return 0;
    const unsigned char c = p[0];
    if (fromUtf8) {
        size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
        if (c >= 0xF5) n = 1;
        if (n > left) return 1;
        for (size_t i = 1; i < n; ++i)
            if ((p[i] & 0xC0) != 0x80) return 1;
        return n;
    }
    // Double-byte code pages (GBK, BIG5, GB18030): a lead byte takes its trail byte with it.
    if (c >= 0x81 && c <= 0xFE && left >= 2) {
        const unsigned char t = p[1];
        if (t >= 0x30 && t <= 0x39 && left >= 4) return 4;  // GB18030 four-byte form
        if (t >= 0x40 && t <= 0xFE && t != 0x7F) return 2;
    }
    return 1;
}

char* emptyResult(size_t* lengthOut) {
    if (lengthOut) *lengthOut = 0;
    char* r = static_cast<char*>(std::malloc(1));
    if (r) r[0] = '\0';
    return r;
}

}  // namespace

const char* ICONV_localCodePage() {
    if (!LocalCodePageRead) {
        const char* env = std::getenv("VORNLC");
        LocalCodePage = (env && *env) ? env : "GBK";
        LocalCodePageRead = true;
    }
    return LocalCodePage.c_str();
}

void ICONV_reloadLocalCodePage() {
    LocalCodePageRead = false;
}

char* ICONV_convert(const char* text, size_t length, const char* from, const char* to, size_t* lengthOut) {
    if (text == nullptr || from == nullptr || to == nullptr) return emptyResult(lengthOut);
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return emptyResult(lengthOut);

    // Room for the worst growth of any pair we convert (GBK to UTF-8 is 2 -> 3 bytes), plus the NUL.
    const size_t capacity = 3 * length + 4;
    char* out = static_cast<char*>(std::malloc(capacity));
    if (out == nullptr) {
        iconv_close(cd);
        return emptyResult(lengthOut);
    }
    const bool fromUtf8 = isUtf8Name(from);
    char* in = const_cast<char*>(text);
    size_t inLeft = length;
    char* dst = out;
    size_t dstLeft = capacity - 1;
    bool failed = false;
    int failErrno = 0;
    while (inLeft > 0) {
        const size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        if (r != static_cast<size_t>(-1)) break;
        if ((errno == EILSEQ || errno == EINVAL) && dstLeft > 0) {
            // The replacement is plain ASCII in every code page we are asked for.
            *dst++ = '*';
            --dstLeft;
            const size_t skip =
                errno == EINVAL ? inLeft
                                : refusedLength(reinterpret_cast<const unsigned char*>(in), inLeft, fromUtf8);
            in += skip;
            inLeft -= skip;
            continue;
        }
        failed = true;
        failErrno = errno;
        break;
    }
    if (!failed) {
        // Flush any shift state (stateful encodings).
        if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) {
            failed = true;
            failErrno = errno;
        }
    }
    iconv_close(cd);
    if (failed) {
        std::free(out);
        CONSOLE_printf("iconv failed err: %s\n", std::strerror(failErrno));
        return emptyResult(lengthOut);
    }
    *dst = '\0';
    const size_t produced = static_cast<size_t>(dst - out);
    if (lengthOut) *lengthOut = produced;
    return out;
}

char* ICONV_toUtf8(const char* text, size_t* lengthOut, const char* fromCodePage) {
    if (text == nullptr) return emptyResult(lengthOut);
    return ICONV_convert(text, std::strlen(text), fromCodePage, "UTF-8", lengthOut);
}

char* ICONV_toLocale(const char* text, size_t* lengthOut) {
    if (text == nullptr) return emptyResult(lengthOut);
    return ICONV_convert(text, std::strlen(text), "UTF-8", ICONV_localCodePage(), lengthOut);
}

char* ICONV_dbTextToUtf8(const char* text) {
    const char* cs = SetupConfig.dbcharset[0] ? SetupConfig.dbcharset : ICONV_localCodePage();
    return ICONV_toUtf8(text, nullptr, cs);
}

char* ICONV_utf8ToLocale(const char* text) {
    return ICONV_toLocale(text, nullptr);
}
