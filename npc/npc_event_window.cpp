// The event-script commands that show something to players: the NPC's talk line, system lines to one,
// all or a floor's players, event windows for the talker or its whole party, a palette change and a
// sound effect.

#include <cstring>

#include "char/char_base.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "char/char_talk.h"
#include "core/msgtext.h"
#include "net/connect.h"
#include "net/kwel_send.h"
#include "npc/npc_event.h"
#include "npc/npc_services.h"

namespace {

enum WindowMessage : int {
    MSG_MESSAGE = 1091,
    MSG_WINDOW = 1112,
    MSG_CHANGEPAL = 1132,
    MSG_PLAYSE = 1147,
    MSG_GAWINDOW = 1194,
};

int fail(int message) {
    NPC_EventScriptError(message);
    return EVENT_CMD_LINE0;
}

// Copies text into out (EVENT_LINE_SIZE bytes) up to `stop` or the end, whole characters only; the
// source position after what was looked at.
const char* copyText(const char* text, char stop, char* out) {
    size_t at = 0;
    const char* p = text;
    while (*p != '\0' && *p != stop && *p != '\n') {
        const size_t n = static_cast<unsigned char>(*p) >= 0x80 && p[1] != '\0' ? 2 : 1;
        if (at + n < static_cast<size_t>(EVENT_LINE_SIZE)) {
            std::memcpy(out + at, p, n);
            at += n;
        }
        p += n;
    }
    out[at] = '\0';
    return p;
}

enum class TextKind { NONE, NUMBER, LITERAL };

// A window or broadcast text: a message-text number, or a literal in double quotes up to the closing
// quote, a newline or the end of the line.
TextKind readText(char** cursor, char* out) {
    char* p = *cursor;
    int number = 0;
    if (NPC_EventTakeNumber(&p, &number)) {
        copyText(MSG_getMsgText(number), '\0', out);
        *cursor = p;
        return TextKind::NUMBER;
    }
    if (*p != '"') return TextKind::NONE;
    const char* end = copyText(p + 1, '"', out);
    if (*end == '"') ++end;
    *cursor = const_cast<char*>(end);
    return TextKind::LITERAL;
}

// The buttons a window offers, each word after a comma.
struct ButtonWord {
    const char* word;
    int mask;
};
constexpr ButtonWord kButtons[] = {
    {"ok", 1}, {"cancel", 2}, {"yes", 4}, {"no", 8}, {"prev", 16}, {"next", 32},
};

// The button words that make up the rest of the line; false for any other word.
bool readButtons(char** cursor, int* mask) {
    char* p = *cursor;
    *mask = 0;
    while (*p == ',') {
        ++p;
        const ButtonWord* found = nullptr;
        for (const ButtonWord& b : kButtons) {
            const size_t n = std::strlen(b.word);
            if (std::strncmp(p, b.word, n) == 0 && (p[n] == ',' || p[n] == '\0')) found = &b;
        }
        if (!found) return false;
        *mask |= found->mask;
        p += std::strlen(found->word);
    }
    *cursor = p;
    return *p == '\0';
}

// A window's text expanded for the talker, every line centred when it asks for it.
void expandFor(Chara* talker, const char* text, char* out) {
    if (NPC_EventExpandText(talker, text, out, EVENT_LINE_SIZE)) NPC_centerText(out, EVENT_LINE_SIZE);
}

int objectOf(Chara* npc) {
    return CHAR_CheckCharPointer(npc) ? npc->data[CHAR_OBJINDEX] : -1;
}

// A party member a copy of the window may be shown to.
bool reachable(Chara* member) {
    if (!CHAR_CheckPlayerPointer(member) || member->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return false;
    const CharaPlayerExt* ext = CHAR_getPlayerExt(member);
    return ext && ext->leaving == 0;
}

enum class WindowKind { EVENT, FINAL };

// "window", "endwindow" and their party forms: the window state the reply reads, then the window.
int openWindow(EventCmdCall& call, char** args, WindowKind kind, bool party) {
    Chara* talker = call.talker;
    const int message = party ? MSG_GAWINDOW : MSG_WINDOW;
    const int fd = CONNECT_getFdFromChar(talker);
    if (fd < 0) return EVENT_CMD_LINE0;
    char text[EVENT_LINE_SIZE];
    char* p = *args;
    if (readText(&p, text) == TextKind::NONE) return fail(message);
    int mask = 0;
    if (!readButtons(&p, &mask)) return fail(message);
    *args = p;
    if (kind == WindowKind::FINAL) {
        talker->data[CHAR_WINDOWBUFFER1] = -1;
        talker->data[CHAR_WINDOWBUFFER3] = 1;
        mask = 1;  // a final window only closes, whatever buttons were written
    } else {
        talker->data[CHAR_WINDOWBUFFER1] = EventScriptLinePos;
        talker->data[CHAR_WINDOWBUFFER3] = mask;
    }
    if (party && (kind == WindowKind::FINAL || mask != 0)) {
        int& marks = talker->data[CHAR_WINDOWMARKS];
        marks = (marks | EVENT_WINDOWMARK_PARTY) & ~EVENT_WINDOWMARK_COPY_BYTE;
    }
    char shown[EVENT_LINE_SIZE];
    expandFor(talker, text, shown);
    const int object = objectOf(call.npc);
    // BZ <type:int> <buttons:int> <window:int> <object:int> <text:string>
    kwelproto_BZ_send(fd, EVENT_WINDOW_TYPE, mask, EVENT_WINDOW_NUMBER, object, shown);
    if (party) {
        Chara* members[CHAR_PARTYMAX] = {};
        const int n = CHAR_getPartyArray(talker, members);
        for (int i = 0; i < n; ++i) {
            Chara* m = members[i];
            if (!m || m == talker) continue;
            // The copy has no buttons, and its owner's reply to it is ignored once.
            if (reachable(m))
                m->data[CHAR_WINDOWMARKS] = (m->data[CHAR_WINDOWMARKS] &
                                             ~(EVENT_WINDOWMARK_PARTY_BYTE | EVENT_WINDOWMARK_COPY_BYTE)) |
                                            EVENT_WINDOWMARK_COPY;
            const int memberFd = reachable(m) ? CONNECT_getFdFromChar(m) : -1;
            if (memberFd >= 0)
                kwelproto_BZ_send(memberFd, EVENT_WINDOW_TYPE, 0, EVENT_WINDOW_NUMBER, object, shown);
        }
    }
    if (kind == WindowKind::FINAL && NPC_EventInSubroutine(talker)) return EVENT_CMD_LINE1;
    return EVENT_CMD_LINE0;
}

// "message" and "systemmessage": message-text n, expanded for the talker. Only windows are centred: a
// chat line has no width to centre in, so @C just vanishes here.
int sendMessageText(EventCmdCall& call, char** args, bool system) {
    char* p = *args;
    int number = 0;
    if (!NPC_EventTakeNumber(&p, &number)) return fail(MSG_MESSAGE);
    char shown[EVENT_LINE_SIZE];
    NPC_EventExpandText(call.talker, MSG_getMsgText(number), shown, sizeof shown);
    *args = p;
    if (system)
        CHAR_sendSystemMessage(call.talker, shown);
    else
        CHAR_sendNpcTalk(call.talker, call.npc, shown);
    return EVENT_CMD_GOON;
}

// "sendmsgtoall" and "sendmsgtomap": a number's text expanded for the talker, a literal as it stands.
int broadcast(EventCmdCall& call, char** args, bool sameFloor) {
    char text[EVENT_LINE_SIZE];
    char* p = *args;
    const TextKind kind = readText(&p, text);
    if (kind == TextKind::NONE) return fail(MSG_WINDOW);
    *args = p;
    char expanded[EVENT_LINE_SIZE];
    const char* shown = text;
    if (kind == TextKind::NUMBER) {
        NPC_EventExpandText(call.talker, text, expanded, sizeof expanded);
        shown = expanded;
    }
    const Chara* talker = call.talker;
    for (int i = 0; i < CHAR_playerNum; ++i) {
        Chara* c = &CHAR_charaArray[i];
        if (c->data[CHAR_USE] == 0 || c->data[CHAR_ACTIVE] != 1) continue;
        if (sameFloor && (c->data[CHAR_MAPID] != talker->data[CHAR_MAPID] ||
                          c->data[CHAR_FLOOR] != talker->data[CHAR_FLOOR]))
            continue;
        CHAR_sendSystemMessage(c, shown);
    }
    return EVENT_CMD_GOON;
}

}  // namespace

int NPC_EventCmdMessage(EventCmdCall& call, char** args) {
    return sendMessageText(call, args, false);
}

int NPC_EventCmdSystemMessage(EventCmdCall& call, char** args) {
    return sendMessageText(call, args, true);
}

int NPC_EventCmdSendMsgToAll(EventCmdCall& call, char** args) {
    return broadcast(call, args, false);
}

int NPC_EventCmdSendMsgToMap(EventCmdCall& call, char** args) {
    return broadcast(call, args, true);
}

int NPC_EventCmdWindow(EventCmdCall& call, char** args) {
    return openWindow(call, args, WindowKind::EVENT, false);
}

int NPC_EventCmdEndWindow(EventCmdCall& call, char** args) {
    return openWindow(call, args, WindowKind::FINAL, false);
}

int NPC_EventCmdGaWindow(EventCmdCall& call, char** args) {
    return openWindow(call, args, WindowKind::EVENT, true);
}

int NPC_EventCmdGaEndWindow(EventCmdCall& call, char** args) {
    return openWindow(call, args, WindowKind::FINAL, true);
}

int NPC_EventCmdChangePal(EventCmdCall& call, char** args) {
    const int fd = CONNECT_getFdFromChar(call.talker);
    char* p = *args;
    int a = 0;
    if (fd < 0 || !NPC_EventTakeNumber(&p, &a)) return fail(MSG_CHANGEPAL);
    int b = 1;
    if (*p == ',') {
        ++p;
        if (!NPC_EventTakeNumber(&p, &b)) return fail(MSG_CHANGEPAL);
    }
    *args = p;
    // bJg <palette:int> <second:int>
    kwelproto_beginMessage("bJg");
    kwelproto_addInt(a);
    kwelproto_addInt(b);
    kwelproto_finishMessage(fd);
    return EVENT_CMD_GOON;
}

int NPC_EventCmdPlaySe(EventCmdCall& call, char** args) {
    const int fd = CONNECT_getFdFromChar(call.talker);
    if (fd < 0) return fail(MSG_PLAYSE);
    char* p = *args;
    int v[3];
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (*p != ',') return fail(MSG_PLAYSE);
            ++p;
        }
        if (!NPC_EventTakeNumber(&p, &v[i])) return fail(MSG_PLAYSE);
    }
    *args = p;
    kwelproto_murD_send(fd, v[0], v[1], v[2]);
    return EVENT_CMD_GOON;
}
