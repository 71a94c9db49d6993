// The event-script file: opening a script below "data/npc/", the line reader every part of the event
// language reads through, the two number parsers and the script error line.

#include <cstdint>
#include <cstring>

#include "core/console.h"
#include "core/translate.h"
#include "npc/npc_event.h"

char EventScriptPath[EVENT_SCRIPT_PATH_SIZE] = "";
uint32_t EventScriptLineNo = 0;
int32_t EventScriptLinePos = 0;

namespace {

// Bytes the reader drops wherever they stand.
bool isDropped(int c) {
    return c == '\t' || c == '\r' || c == '_' || c == ' ';
}

// EventScriptPath from the name, cut to the buffer (never half a double-byte character) so that a
// refused name still shows in the open-failure line.
void formPath(const char* name) {
    const size_t dirLen = std::strlen(EVENT_SCRIPT_DIR);
    std::memcpy(EventScriptPath, EVENT_SCRIPT_DIR, dirLen);
    size_t at = dirLen;
    for (size_t i = 0; name[i] != '\0';) {
        const bool pair = static_cast<unsigned char>(name[i]) >= 0x80 && name[i + 1] != '\0';
        const size_t n = pair ? 2 : 1;
        if (at + n >= sizeof EventScriptPath) break;
        std::memcpy(EventScriptPath + at, name + i, n);
        at += n;
        i += n;
    }
    EventScriptPath[at] = '\0';
}

void printOpenFailure() {
    CONSOLE_printf("\n%s(%s)\n", TRANSLATE_getText(EVENT_MSG_OPEN_FAILED), EventScriptPath);
}

}  // namespace

int NPC_EventScriptNameOk(const char* name) {
    if (!name || name[0] == '\0' || name[0] == '/') return 0;
    const size_t length = std::strlen(name);
    if (length > static_cast<size_t>(EVENT_SCRIPT_NAME_MAX)) return 0;
    if (std::strchr(name, '\\')) return 0;
    // ".." as a whole component: at the start or after "/", and followed by "/" or the end.
    for (const char* p = name; (p = std::strstr(p, "..")) != nullptr; ++p) {
        const bool starts = p == name || p[-1] == '/';
        const bool ends = p[2] == '\0' || p[2] == '/';
        if (starts && ends) return 0;
    }
    return 1;
}

FILE* NPC_EventOpenScript(const char* name) {
    formPath(name ? name : "");
    if (!NPC_EventScriptNameOk(name)) {
        printOpenFailure();
        return nullptr;
    }
    FILE* file = std::fopen(EventScriptPath, "rb");
    if (!file) {
        printOpenFailure();
        return nullptr;
    }
    EventScriptLineNo = 0;
    EventScriptLinePos = 0;
    return file;
}

int NPC_EventReadChar(FILE* file) {
    int c;
    do c = std::fgetc(file);
    while (c != EOF && isDropped(c));
    return c;
}

int EventScriptReadLine(FILE* file, char* out) {
    return EventScriptReadLineCounted(file, out, &EventScriptLineNo, &EventScriptLinePos);
}

int EventScriptReadLineCounted(FILE* file, char* out, uint32_t* lineNo, int32_t* linePos) {
    ++*linePos;
    out[0] = '\0';
    // The first significant byte: blank lines and comment lines are consumed and counted.
    int c;
    for (;;) {
        c = std::fgetc(file);
        if (c == EOF) return 0;
        if (isDropped(c)) continue;
        if (c == '\n') {
            ++*lineNo;
            continue;
        }
        if (c == '#') {
            while (c != EOF && c != '\n') c = std::fgetc(file);
            if (c == EOF) return 0;
            ++*lineNo;
            continue;
        }
        break;
    }
    // What fits is kept; the rest of an over-long line is read and dropped, so the next call starts at
    // the next physical line.
    constexpr int kMax = EVENT_LINE_SIZE - 1;
    int length = 0;
    bool dropRest = false;  // a comment, or a line that no longer fits
    for (; c != EOF && c != '\n'; c = std::fgetc(file)) {
        if (dropRest || isDropped(c)) continue;
        if (c == '#') {
            dropRest = true;
            continue;
        }
        if (c >= 0x80) {
            // A double-byte character: its second byte travels unchanged. A lead byte that the line's
            // end follows is no character and is dropped, so the newline still ends the line.
            const int second = NPC_EventReadChar(file);
            if (second == EOF || second == '\n') {
                c = second;
                break;
            }
            if (length + 2 > kMax) {  // a pair that no longer fits is dropped whole, and the rest with it
                dropRest = true;
                continue;
            }
            out[length++] = static_cast<char>(c);
            out[length++] = static_cast<char>(second);
            continue;
        }
        if (length == kMax) {
            dropRest = true;
            continue;
        }
        out[length++] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    out[length] = '\0';
    ++*lineNo;
    // A line whose only byte was a lone lead byte stored nothing but is still a line, not the end.
    return length > 0 ? length : 1;
}

int NPC_parseIntAdvance(const char** cursor) {
    const char* p = *cursor;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10u + static_cast<uint32_t>(*p++ - '0');
    *cursor = p;
    return static_cast<int32_t>(negative ? 0u - value : value);
}

int NPC_parseInt(const char* text) {
    return NPC_parseIntAdvance(&text);
}

void NPC_EventScriptError(int messageId) {
    CONSOLE_printf("\n%s:%u %s\n", EventScriptPath, EventScriptLineNo, TRANSLATE_getText(messageId));
}

int NPC_EventScriptFail(int messageId) {
    if (messageId != 0) NPC_EventScriptError(messageId);
    return EVENT_CMD_LINE0;
}
