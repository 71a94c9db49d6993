// Console output of the server: severity colours as terminal escape codes, and every print
// formatted into a per-thread buffer, converted from GBK for the terminal and written in one piece.
#include "core/console.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/translate.h"
#include "platform/console_io.h"

namespace {

constexpr char kYellow[] = "\033[33m";
constexpr char kGreen[] = "\033[32m";
constexpr char kRed[] = "\033[31m";
constexpr char kReset[] = "\033[0m";
constexpr char kBanner[] = "\033[1;37;42m";

// 2 not yet asked, then 1 (escape codes understood) or 0.
std::atomic<int> g_ansi{2};

// Per-thread text buffer for formatting; it grows for long texts and shrinks back afterwards.
struct LineBuffer {
    std::string text;
    LineBuffer() { text.reserve(4096); }
};

std::string& threadBuffer() {
    thread_local LineBuffer buf;
    return buf.text;
}

void trimBuffer(std::string& s) {
    if (s.capacity() > 65536) {
        std::string fresh;
        fresh.reserve(4096);
        s.swap(fresh);
    }
}

// Appends the formatted text to `out`.
void appendFormatted(std::string& out, const char* fmt, va_list ap) {
    if (!fmt) return;
    size_t base = out.size();
    size_t room = out.capacity() > base + 256 ? out.capacity() - base : 1024;
    out.resize(base + room);
    va_list again;
    va_copy(again, ap);
    int n = std::vsnprintf(out.data() + base, room, fmt, ap);
    if (n < 0) {
        out.resize(base);
    } else if (size_t(n) >= room) {
        out.resize(base + size_t(n) + 1);
        std::vsnprintf(out.data() + base, size_t(n) + 1, fmt, again);
        out.resize(base + size_t(n));
    } else {
        out.resize(base + size_t(n));
    }
    va_end(again);
}

void writeColour(const char* code) {
    if (UTIL_isAnsiConsole()) PLATFORM_consoleWriteRaw(code, std::strlen(code));
}

// Colour, text, reset, as one write, so a line of another thread cannot take this line's colour.
void colouredPrint(const char* code, const char* fmt, va_list ap) {
    std::string& s = threadBuffer();
    s.clear();
    bool ansi = UTIL_isAnsiConsole();
    // The escape codes are ASCII, so the conversion passes them through unchanged.
    if (ansi) s.append(code);
    appendFormatted(s, fmt, ap);
    if (ansi) s.append(kReset);
    PLATFORM_consoleWriteGbk(s.data(), s.size());
    trimBuffer(s);
}

}  // namespace

int UTIL_isAnsiConsole() {
    int v = g_ansi.load(std::memory_order_relaxed);
    if (v != 2) return v;
    // Every terminal this server runs on takes the escape codes; the answer is fixed once.
    g_ansi.store(1, std::memory_order_relaxed);
    return 1;
}

void UTIL_setConsoleYellow() {
    writeColour(kYellow);
}
void UTIL_setConsoleGreen() {
    writeColour(kGreen);
}
void UTIL_setConsoleRed() {
    writeColour(kRed);
}
void UTIL_resetConsoleColor() {
    writeColour(kReset);
}
void UTIL_setConsoleBanner() {
    writeColour(kBanner);
}

void CONSOLE_write(const char* gbkText) {
    if (!gbkText) return;
    PLATFORM_consoleWriteGbk(gbkText, std::strlen(gbkText));
}

void CONSOLE_vprintf(const char* fmt, va_list ap) {
    std::string& s = threadBuffer();
    s.clear();
    appendFormatted(s, fmt, ap);
    PLATFORM_consoleWriteGbk(s.data(), s.size());
    trimBuffer(s);
}

void CONSOLE_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    CONSOLE_vprintf(fmt, ap);
    va_end(ap);
}

void CONSOLE_yellow(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    colouredPrint(kYellow, fmt, ap);
    va_end(ap);
}

void CONSOLE_red(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    colouredPrint(kRed, fmt, ap);
    va_end(ap);
}

void CONSOLE_green(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    colouredPrint(kGreen, fmt, ap);
    va_end(ap);
}

void CONSOLE_warnTag() {
    CONSOLE_yellow("%s", TRANSLATE_getText(5));
}

void CONSOLE_errorTag() {
    CONSOLE_red("%s", TRANSLATE_getText(6));
}

void CONSOLE_msg(int id, ...) {
    va_list ap;
    va_start(ap, id);
    // No destination: the text lands in one of the catalogue's rotating buffers.
    const char* text = TRANSLATE_vformat(nullptr, 0, id, ap);
    va_end(ap);
    if (text) PLATFORM_consoleWriteGbk(text, std::strlen(text));
}
