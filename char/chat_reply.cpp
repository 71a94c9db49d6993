// The shared replies and argument readers of the game-master command families.

#include "char/chat_reply.h"

#include <cstdarg>
#include <cstdio>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "core/translate.h"
#include "core/util.h"

namespace {

// Replies from the variadic forms are formatted into a local buffer and pass through
// CHATREPLY_say, the one place that hands text to the client. Those forms differ in where the
// format comes from, a catalogue id or the caller, and in how long the line may grow. The readers
// below turn missing text into 0 and an unusable character into an empty name.
constexpr size_t kLineSize = 256;
constexpr size_t kFieldSize = 256;

void sayFormatted(Chara* gm, size_t size, int color, int id, va_list ap) {
    char line[kChatReplyMessageMax];
    // Held to the buffer's own size: a request for 4000 formats into 1024 bytes, one for 256 stays
    // 256.
    if (size > sizeof line) size = sizeof line;
    TRANSLATE_vformat(line, size, id, ap);
    CHATREPLY_say(gm, line, color);
}

}  // namespace

void CHATREPLY_say(Chara* gm, const char* text, int color) {
    CHAR_talkToCliNoSpeaker(gm, text, color);
}

void CHATREPLY_sayStored(Chara* gm, int id, int color) {
    CHATREPLY_say(gm, TRANSLATE_getText(id), color);
}

void CHATREPLY_sayMessage(Chara* gm, int color, int id, ...) {
    va_list ap;
    va_start(ap, id);
    sayFormatted(gm, kChatReplyMessageMax, color, id, ap);
    va_end(ap);
}

void CHATREPLY_sayMessageSized(Chara* gm, size_t size, int color, int id, ...) {
    va_list ap;
    va_start(ap, id);
    sayFormatted(gm, size, color, id, ap);
    va_end(ap);
}

void CHATREPLY_sayLine(Chara* gm, int color, const char* fmt, ...) {
    char line[kLineSize];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    CHATREPLY_say(gm, line, color);
}

int CHATREPLY_intField(const char* args, int n, bool* present) {
    char field[kFieldSize] = "";
    const int found = UTIL_GETFIELD(args ? args : "", " ", n, field, sizeof field);
    if (present) *present = found != 0;
    return UTIL_atoiClamped(field);
}

// Reads the character at once, so c must not be null here.
bool CHATREPLY_isPlayer(const Chara* c) {
    return c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER && CHAR_getPlayerExt(c);
}

bool CHATREPLY_liveChara(const Chara* c) {
    // The order matters: the data is read only after the pointer has passed both tests.
    return c && CHAR_CheckCharPointer(c) && c->data[CHAR_USE];
}

const char* CHATREPLY_nameOf(const Chara* c) {
    return CHATREPLY_liveChara(c) ? CHAR_getChar(c, CHAR_NAME) : "";
}
