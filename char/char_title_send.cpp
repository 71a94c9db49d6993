// The player's title list as the client shows it: one "Sc" text of the 48 title slots in order.

#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/title_names.h"
#include "core/console.h"
#include "net/kwel_send.h"

namespace {

constexpr const char* kUnit = "char/char_send";
constexpr size_t kTitleTextMax = 2046;

}  // namespace

// Each slot is "name|sequence|id", an empty slot or an unknown id "||"; the slots are joined by "|".
void CHAR_sendTitles(Chara* c) {
    if (!c || !CHAR_CheckCharPointer(c) || c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return;
    const int fd = CHAR_viewFd(c);
    if (fd < 0) return;
    const CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    char text[kTitleTextMax + 1];
    size_t len = 0;
    text[0] = '\0';
    for (int i = 0; i < CHAR_TITLEMAX; ++i) {
        char entry[128];
        const int id = ext->titles[i];
        const char* name = id >= 0 ? TITLE_getTitleName(id) : nullptr;
        if (name)
            std::snprintf(entry, sizeof entry, "%s%s|%d|%d", i ? "|" : "", name, ext->titleMakers[i], id);
        else
            std::snprintf(entry, sizeof entry, "%s||", i ? "|" : "");
        const size_t n = std::strlen(entry);
        if (len + n > kTitleTextMax) {
            CONSOLE_yellow("%s:%d err : buffer over\n", kUnit, __LINE__);
            break;
        }
        std::memcpy(text + len, entry, n + 1);
        len += n;
    }
    kwelproto_Sc_send(fd, text);
}
