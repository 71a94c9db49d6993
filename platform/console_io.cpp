// Standard output: line buffering, the terminal's character set and the GBK conversion for it.
#include "platform/console_io.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr const char kSource[] = "GBK";

std::once_flag g_initOnce;
char g_charset[64] = "UTF-8";
// 1 when the terminal takes GBK bytes as they are (a GBK or GB18030 locale).
bool g_passThrough = false;

// Character sets that hold every GBK byte sequence unchanged.
bool takesGbkAsIs(const char* cs) {
    static const char* const kNames[] = {"GBK", "CP936", "GB18030", "MS936", "WINDOWS-936"};
    for (const char* n : kNames)
        if (strcasecmp(cs, n) == 0) return true;
    return false;
}

void detect() {
    // Line buffering even into a pipe or file, so logs of CI runs and supervisors follow the server.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // Ask the operator's locale for its character set, then go back to the C locale for character
    // classes: the data readers classify GBK bytes and must not depend on the operator's locale.
    const char* old = setlocale(LC_CTYPE, nullptr);
    char saved[128];
    std::snprintf(saved, sizeof saved, "%s", old ? old : "C");
    if (setlocale(LC_CTYPE, "")) {
        const char* cs = nl_langinfo(CODESET);
        // The plain C locale reports ASCII; terminals and CI logs behind it take UTF-8.
        if (cs && *cs && strcasecmp(cs, "ANSI_X3.4-1968") != 0 && strcasecmp(cs, "ASCII") != 0 &&
            strcasecmp(cs, "US-ASCII") != 0)
            std::snprintf(g_charset, sizeof g_charset, "%s", cs);
    }
    setlocale(LC_CTYPE, saved);
    g_passThrough = takesGbkAsIs(g_charset);
}

// Runs the detection before main, ahead of any output, so setvbuf comes first.
[[maybe_unused]] const int g_initAtLoad = (PLATFORM_consoleInit(), 0);

bool isAscii(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
    return true;
}

// Number of bytes an unconvertible GBK sequence at `p` occupies: a lead byte with a valid trail
// byte is one character, so its trail byte (which may look like ASCII) is not shown on its own.
size_t badSequenceLength(const unsigned char* p, size_t left) {
    if (left >= 2 && p[0] >= 0x81 && p[0] <= 0xFE && p[1] >= 0x40 && p[1] <= 0xFE && p[1] != 0x7F) return 2;
    return 1;
}

void convertWith(iconv_t cd, const char* src, size_t len, std::string* out) {
    out->clear();
    out->resize(len * 2 + 16);
    char* in = const_cast<char*>(src);
    size_t inLeft = len;
    size_t used = 0;
    while (inLeft > 0) {
        char* o = out->data() + used;
        size_t oLeft = out->size() - used;
        size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        used = size_t(o - out->data());
        if (r != size_t(-1)) break;
        if (errno == E2BIG) {
            out->resize(out->size() * 2);
            continue;
        }
        // Invalid or unrepresentable (EILSEQ) or cut short at the end (EINVAL): one "?" per character.
        if (out->size() - used < 1) out->resize(out->size() * 2);
        (*out)[used++] = '?';
        if (errno == EINVAL) break;
        size_t skip = badSequenceLength(reinterpret_cast<unsigned char*>(in), inLeft);
        in += skip;
        inLeft -= skip;
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out->resize(used);
}

// One converter per thread: an iconv descriptor keeps state and must not be shared between threads.
struct ThreadConverter {
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    bool tried = false;
    std::string buf;
    ~ThreadConverter() {
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
};

}  // namespace

void PLATFORM_consoleInit() {
    std::call_once(g_initOnce, detect);
}

const char* PLATFORM_consoleCharset() {
    PLATFORM_consoleInit();
    return g_charset;
}

void PLATFORM_consoleWriteRaw(const char* data, size_t len) {
    if (!data || len == 0) return;
    std::fwrite(data, 1, len, stdout);
}

void PLATFORM_consoleWriteGbk(const char* gbk, size_t len) {
    if (!gbk || len == 0) return;
    PLATFORM_consoleInit();
    if (g_passThrough || isAscii(gbk, len)) {
        std::fwrite(gbk, 1, len, stdout);
        return;
    }
    thread_local ThreadConverter conv;
    if (!conv.tried) {
        conv.tried = true;
        conv.cd = iconv_open(g_charset, kSource);
    }
    if (conv.cd == reinterpret_cast<iconv_t>(-1)) {
        std::fwrite(gbk, 1, len, stdout);
        return;
    }
    convertWith(conv.cd, gbk, len, &conv.buf);
    std::fwrite(conv.buf.data(), 1, conv.buf.size(), stdout);
    // Long texts should not pin a large buffer to the thread for its whole life.
    if (conv.buf.capacity() > 65536) std::string().swap(conv.buf);
}

void PLATFORM_consoleFlush() {
    std::fflush(stdout);
}

void PLATFORM_consoleWriteUnbuffered(const char* data, size_t len) {
    while (len > 0) {
        ssize_t n = write(STDOUT_FILENO, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        len -= size_t(n);
    }
}

int PLATFORM_convertGbk(const char* gbk, size_t len, const char* charset, std::string* out) {
    iconv_t cd = iconv_open(charset, kSource);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        out->assign(gbk, len);
        return 0;
    }
    convertWith(cd, gbk, len, out);
    iconv_close(cd);
    return 1;
}
