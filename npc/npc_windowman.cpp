// The NPC type Windowman: the script is read afresh for every talk and every reply; the player's first
// window buffer holds where the answered window line stands in it.

#include "npc/npc_windowman.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "char/char_base.h"
#include "char/char_data.h"
#include "core/console.h"
#include "core/msgtext.h"
#include "core/translate.h"
#include "npc/npc_args.h"
#include "npc/npc_event.h"
#include "npc/npc_services.h"

uint32_t NPC_WindowmanLineNo = 0;
int32_t NPC_WindowmanLinePos = 0;

namespace {

constexpr int kKind = 22;

constexpr int kMsgOpenFailed = 1083;  // "error:Windowman设置文件打开失败"
constexpr int kMsgNoTextId = 1084;    // "error:window指令缺少讯息编号"
constexpr int kMsgBadLine = 1085;     // "error:window指令格式错误"
constexpr int kMsgKeyMissing = 1086;  // "error:window指令中没有所按的按钮"
constexpr int kMsgNoLabel = 1087;     // "error:找不到按钮所指的标签"

// A reply's key text ("select[", the option and "]" at most) with its end.
constexpr size_t kKeySize = 32;
constexpr char kWindowWord[] = "window";
constexpr char kSelectWord[] = "select[";

// The script open now (main-loop thread), for the error lines.
char ScriptPath[EVENT_SCRIPT_PATH_SIZE] = "";

// The button keys of a window line after "select[n]", in the order they are tried.
struct ButtonKey {
    const char* key;
    int bit;
};
constexpr ButtonKey kButtonKeys[] = {
    {"yes", NPC_BUTTON_YES},   {"no", NPC_BUTTON_NO}, {"next", NPC_BUTTON_NEXT},
    {"prev", NPC_BUTTON_PREV}, {"ok", NPC_BUTTON_OK}, {"cancel", NPC_BUTTON_CLOSE},
};

// The key a reply's button stands for; the button none is the selection.
struct ReplyKey {
    int button;
    const char* key;  // null: "select[" with the reply's data
};
constexpr ReplyKey kReplyKeys[] = {
    {NPC_BUTTON_NONE, nullptr},   {NPC_BUTTON_NEXT, "next"}, {NPC_BUTTON_PREV, "prev"},
    {NPC_BUTTON_YES, "yes"},      {NPC_BUTTON_NO, "no"},     {NPC_BUTTON_OK, "ok"},
    {NPC_BUTTON_CLOSE, "cancel"},
};

void scriptError(int messageId, uint32_t lineNo) {
    CONSOLE_printf("\n%s:%u %s\n", ScriptPath, lineNo, TRANSLATE_getText(messageId));
}

// Opens the NPC's script with both counters reset; null after the open error line.
FILE* openScript(Chara* npc) {
    const char* name = NPC_getArgument(npc);
    std::snprintf(ScriptPath, sizeof ScriptPath, "%s%s", EVENT_SCRIPT_DIR, name);
    // A name that would leave the script folder is not opened.
    FILE* file = NPC_EventScriptNameOk(name) ? std::fopen(ScriptPath, "rb") : nullptr;
    if (!file) {
        CONSOLE_printf("\n%s(%s) \n", TRANSLATE_getText(kMsgOpenFailed), ScriptPath);
        return nullptr;
    }
    NPC_WindowmanLineNo = 0;
    NPC_WindowmanLinePos = 0;
    return file;
}

void restart(FILE* file) {
    std::rewind(file);
    NPC_WindowmanLineNo = 0;
    NPC_WindowmanLinePos = 0;
}

bool isLabel(const char* line) {
    const size_t n = std::strlen(line);
    return n > 0 && line[n - 1] == ':';
}

// An optional sign and at least one digit stand at p.
bool numberAt(const char* p) {
    if (*p == '+' || *p == '-') ++p;
    return *p >= '0' && *p <= '9';
}

// Reads one button item at *cursor (after its ","): its bit into buttons, a selection into windowType.
bool readItem(const char** cursor, int* buttons, int* windowType) {
    const char* p = *cursor;
    if (std::strncmp(p, kSelectWord, sizeof kSelectWord - 1) == 0) {
        p += sizeof kSelectWord - 1;
        if (!numberAt(p)) return false;
        NPC_parseIntAdvance(&p);
        if (*p != ']') return false;
        *cursor = p + 1;
        *windowType = NPC_WINDOW_SELECT;
        return true;
    }
    for (const ButtonKey& k : kButtonKeys) {
        const size_t n = std::strlen(k.key);
        if (std::strncmp(p, k.key, n) != 0) continue;
        *buttons |= k.bit;
        *cursor = p + n;
        return true;
    }
    return false;
}

// The label line names the key with the target: the key text, then the number.
bool labelMatches(const char* line, const char* key, int target) {
    const size_t n = std::strlen(key);
    if (!isLabel(line) || std::strncmp(line, key, n) != 0) return false;
    const char* p = line + n;
    return numberAt(p) && NPC_parseInt(p) == target;
}

// Shows the first line from the file's position on that is no label; false at the end of the file.
bool showNextWindow(FILE* file, Chara* player, Chara* npc) {
    char line[EVENT_LINE_SIZE];
    while (NPC_WindowmanReadLine(file, line) != 0) {
        if (isLabel(line)) continue;
        NPC_WindowmanShowWindow(player, npc, line);
        return true;
    }
    return false;
}

// The answer to the window whose line stands at the player's window buffer, with the key's target.
void jump(Chara* npc, Chara* player, const char* key) {
    FILE* file = openScript(npc);
    if (!file) return;
    char line[EVENT_LINE_SIZE] = "";
    const int position = player->data[CHAR_WINDOWBUFFER1];
    for (int i = 0; i < position; ++i) {
        if (NPC_WindowmanReadLine(file, line) == 0) {
            std::fclose(file);
            return;
        }
    }
    const uint32_t windowLineNo = NPC_WindowmanLineNo;
    const char* at = std::strstr(line, key);
    if (!at) {
        scriptError(kMsgKeyMissing, windowLineNo);
        std::fclose(file);
        return;
    }
    const char* p = at + std::strlen(key);
    if (!numberAt(p)) {  // a button without target ends the dialogue
        std::fclose(file);
        return;
    }
    const int target = NPC_parseInt(p);
    restart(file);
    while (NPC_WindowmanReadLine(file, line) != 0) {
        if (!labelMatches(line, key, target)) continue;
        showNextWindow(file, player, npc);
        std::fclose(file);
        return;
    }
    scriptError(kMsgNoLabel, windowLineNo);
    std::fclose(file);
}

void talked(Chara* npc, Chara* talker, const char*, int, int) {
    NPC_WindowmanRunFile(npc, talker);
}

void replied(Chara* npc, Chara* player, int, int button, const char* data) {
    if (player->data[CHAR_WINDOWBUFFER1] < 0) return;
    for (const ReplyKey& r : kReplyKeys) {
        if (r.button != button) continue;
        char key[kKeySize];
        if (r.key) {
            std::snprintf(key, sizeof key, "%s", r.key);
        } else {
            // A selection whose key would not fit is no option of any window: ignored.
            const int n = std::snprintf(key, sizeof key, "%s%s]", kSelectWord, data);
            if (n < 0 || static_cast<size_t>(n) >= sizeof key) return;
        }
        return jump(npc, player, key);
    }
}

// Talking: face to face within 2 cells at a distance of at most 2, or facing it from 1. Answering: face to
// face within 2 cells, or at most 2 cells away.
constexpr NpcShopReach kReplyReach = {2, 0, 0, 2};

constexpr NpcWindowHandlerEntry kWindows[] = {
    {NPC_WINDOWMAN_WINDOW, NPC_BUTTON_NONE, replied},  {NPC_WINDOWMAN_WINDOW, NPC_BUTTON_NEXT, replied},
    {NPC_WINDOWMAN_WINDOW, NPC_BUTTON_PREV, replied},  {NPC_WINDOWMAN_WINDOW, NPC_BUTTON_YES, replied},
    {NPC_WINDOWMAN_WINDOW, NPC_BUTTON_NO, replied},    {NPC_WINDOWMAN_WINDOW, NPC_BUTTON_OK, replied},
    {NPC_WINDOWMAN_WINDOW, NPC_BUTTON_CLOSE, replied},
};

}  // namespace

int NPC_WindowmanReadLine(FILE* file, char* line) {
    return EventScriptReadLineCounted(file, line, &NPC_WindowmanLineNo, &NPC_WindowmanLinePos);
}

void NPC_WindowmanRunFile(Chara* npc, Chara* player) {
    FILE* file = openScript(npc);
    if (!file) return;
    showNextWindow(file, player, npc);
    std::fclose(file);
}

void NPC_WindowmanShowWindow(Chara* player, Chara* npc, const char* line) {
    if (std::strncmp(line, kWindowWord, sizeof kWindowWord - 1) != 0)
        return scriptError(kMsgBadLine, NPC_WindowmanLineNo);
    if (NPC_ShopPlayerFd(player) < 0) return;
    const char* p = line + sizeof kWindowWord - 1;
    if (!numberAt(p)) return scriptError(kMsgNoTextId, NPC_WindowmanLineNo);
    const int textId = NPC_parseIntAdvance(&p);
    int windowType = NPC_WINDOW_MESSAGE;
    int buttons = NPC_BUTTON_NONE;
    bool targeted = false;
    while (*p == ',') {
        ++p;
        if (!readItem(&p, &buttons, &windowType)) return scriptError(kMsgBadLine, NPC_WindowmanLineNo);
        if (numberAt(p)) {
            NPC_parseIntAdvance(&p);
            targeted = true;
        }
    }
    // Without a target no reply leads anywhere: the buffer says so, and every reply is ignored.
    player->data[CHAR_WINDOWBUFFER1] = targeted ? NPC_WindowmanLinePos : -1;
    char text[EVENT_LINE_SIZE];
    if (NPC_EventExpandText(player, MSG_getMsgText(textId), text, sizeof text))
        NPC_centerText(text, sizeof text);
    NPC_ShopSendWindow(player, npc, windowType, buttons, NPC_WINDOWMAN_WINDOW, text);
}

const NpcShopType NpcWindowmanType = {
    kKind, nullptr, talked, NPC_SHOP_TALK_REACH, kReplyReach, kWindows, static_cast<int>(std::size(kWindows)),
    false};
