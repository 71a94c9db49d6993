// The argument readers the character and pet commands of event scripts share: a number in the
// script's sign convention, a notice override in parentheses, and the override text filled with its
// one name.

#include <cstring>

#include "npc/npc_event.h"

bool NPC_EventTakeNumber(char** cursor, int* value, bool* relative) {
    const char* p = *cursor;
    const bool sign = *p == '+' || *p == '-';
    if (sign) ++p;
    if (*p < '0' || *p > '9') return false;
    const char* c = *cursor;
    *value = NPC_parseIntAdvance(&c);
    *cursor = const_cast<char*>(c);
    if (relative) *relative = sign;
    return true;
}

bool NPC_EventTakeNoticeOverride(char** cursor, int* msgId) {
    char* p = *cursor;
    if (*p != '(') return false;
    ++p;
    int id = 0;
    if (!NPC_EventTakeNumber(&p, &id, nullptr) || *p != ')') return false;
    *cursor = p + 1;
    *msgId = id;
    return true;
}

// Message texts come from data files and from scripts at run time, so they are never handed to printf:
// only the first "%s" takes the name, "%%" stands for "%", and any other conversion stays as written.
void NPC_EventFormatNotice(char* out, size_t size, const char* format, const char* name) {
    if (size == 0) return;
    size_t at = 0;
    bool named = false;
    auto put = [&](const char* text, size_t n) {
        // Whole double-byte characters only, so a cut never leaves half of one.
        size_t i = 0;
        while (i < n) {
            const size_t step = static_cast<unsigned char>(text[i]) >= 0x80 && i + 1 < n ? 2 : 1;
            if (at + step >= size) return false;
            std::memcpy(out + at, text + i, step);
            at += step;
            i += step;
        }
        return true;
    };
    for (const char* p = format ? format : ""; *p != '\0';) {
        if (p[0] == '%' && p[1] == 's' && !named) {
            named = true;
            if (!put(name ? name : "", std::strlen(name ? name : ""))) break;
            p += 2;
        } else if (p[0] == '%' && p[1] == '%') {
            if (!put("%", 1)) break;
            p += 2;
        } else {
            const size_t step = static_cast<unsigned char>(*p) >= 0x80 && p[1] != '\0' ? 2 : 1;
            if (!put(p, step)) break;
            p += step;
        }
    }
    out[at] = '\0';
}
