// Fuzzes the event-script reader with arbitrary file bytes: every line it hands out fits its buffer,
// is lower-cased and free of blanks and comments (second bytes of double-byte characters travel as they
// are), the physical line count never passes the file's lines, and the reader always reaches the end.
// The same bytes also go through the script name rule and the number parser.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "npc/npc_event.h"

// The target is built from the reader's own source: the console and the catalogue are reduced to what
// the reader needs of them.
void CONSOLE_printf(const char*, ...) {}
const char* TRANSLATE_getText(int) {
    return "";
}

namespace {

void checkLine(const char* line, int length) {
    const size_t n = std::strlen(line);
    if (n >= static_cast<size_t>(EVENT_LINE_SIZE)) std::abort();
    if (length < 1 || static_cast<size_t>(length) < n) std::abort();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c >= 0x80) {
            ++i;  // the pair's second byte is stored unchanged
            continue;
        }
        if ((c >= 'A' && c <= 'Z') || c == ' ' || c == '\t' || c == '\r' || c == '_' || c == '#' || c == '\n')
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::tmpfile();
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::rewind(f);
    size_t newlines = 0;
    for (size_t i = 0; i < size; ++i) newlines += data[i] == '\n';
    EventScriptLineNo = 0;
    EventScriptLinePos = 0;
    char line[EVENT_LINE_SIZE];
    size_t reads = 0;
    for (int got; (got = EventScriptReadLine(f, line)) > 0;) {
        checkLine(line, got);
        if (++reads > size) std::abort();  // every line consumes at least one byte
        // Numbers anywhere in a line: the cursor moves forward and stays inside the line.
        for (const char* p = line; *p != '\0'; ++p) {
            const char* cursor = p;
            NPC_parseIntAdvance(&cursor);
            if (cursor < p || cursor > line + std::strlen(line)) std::abort();
        }
    }
    if (EventScriptLineNo > newlines + 1) std::abort();
    std::fclose(f);

    // The name rule over the same bytes as one name: a name it lets pass never leaves the folder.
    const std::string name(reinterpret_cast<const char*>(data), size);
    if (NPC_EventScriptNameOk(name.c_str())) {
        const char* s = name.c_str();
        if (s[0] == '/' || std::strchr(s, '\\') ||
            std::strlen(s) > static_cast<size_t>(EVENT_SCRIPT_NAME_MAX))
            std::abort();
        const std::string wrapped = "/" + std::string(s) + "/";
        if (wrapped.find("/../") != std::string::npos) std::abort();
    }
    return 0;
}
