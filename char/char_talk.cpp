// Chat lines to one client: how a spoken line is written with its speaker and sent as "zdr" to a
// listener, to a player with no speaker, from an NPC, and to every player of a party.

#include "char/char_talk.h"

#include <cstdio>

#include "char/char_base.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "core/random.h"
#include "core/translate.h"
#include "core/util.h"
#include "net/kwel_send.h"

namespace {

// The five words of a dying voice that sickness puts into a player's speech.
constexpr int kMsgSickWordFirst = 1963;
constexpr int kSickWords = 5;

constexpr size_t kSpokenSize = 1024;
constexpr size_t kEscapedSize = 2048;
constexpr size_t kMessageSize = 2048;

constexpr char kTalkPrefix[] = "P|";
constexpr char kMicPrefix[] = "P|[MIC]";

constexpr int kNpcTalkColor = 0;
constexpr int kNpcTalkSize = 0;

bool live(const Chara* c) {
    return c && CHAR_CheckCharPointer(c);
}

// The world object the client shows the speaker at; -1 without a live speaker.
int speakerObject(const Chara* speaker) {
    return live(speaker) ? speaker->data[CHAR_OBJINDEX] : -1;
}

// The connection of a live player, or -1.
int connectedFd(Chara* c) {
    return live(c) ? CHAR_viewFd(c) : -1;
}

}  // namespace

char* CHAR_makeTalkMessage(Chara* speaker, const char* text, char* dst, size_t dstsize) {
    if (!dst || dstsize == 0) return dst;
    if (!text) text = "";
    if (!live(speaker)) {
        std::snprintf(dst, dstsize, "%s", text);
        return dst;
    }
    const char* name = CHAR_getChar(speaker, CHAR_NAME);
    if (speaker->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER &&
        speaker->data[CHAR_SICKLEVEL] >= UTIL_random(1, 100)) {
        const char* word = TRANSLATE_getText(kMsgSickWordFirst + UTIL_random(0, kSickWords - 1));
        std::snprintf(dst, dstsize, "%s#:#%s %s", name, word, text);
        return dst;
    }
    std::snprintf(dst, dstsize, "%s: %s", name, text);
    return dst;
}

int CHAR_talkToCliNoCheck(Chara* listener, Chara* speaker, const char* text, int color, int size) {
    if (!listener) return 0;
    char spoken[kSpokenSize];
    char escaped[kEscapedSize];
    char message[kMessageSize];
    CHAR_makeTalkMessage(speaker, text, spoken, sizeof spoken);
    UTIL_escapeField(spoken, escaped, sizeof escaped);
    const bool mic = color >= CHAR_TALK_MICCOLOR_FIRST && color <= CHAR_TALK_MICCOLOR_LAST;
    std::snprintf(message, sizeof message, "%s%s", mic ? kMicPrefix : kTalkPrefix, escaped);
    // zdr <speaker object:int> <message:string> <colour:int> <size:int>
    kwelproto_zdr_send(listener->data[CHAR_FD], speakerObject(speaker), message,
                       mic ? color - CHAR_TALK_MICCOLOR_FIRST : color, size);
    return 1;
}

int CHAR_talkToCli(Chara* listener, Chara* speaker, const char* text, int color, int size) {
    if (connectedFd(listener) < 0) return 0;
    return CHAR_talkToCliNoCheck(listener, speaker, text, color, size);
}

void CHAR_talkToCliNoSpeaker(Chara* chara, const char* text, int color) {
    if (connectedFd(chara) < 0) return;
    CHAR_talkToCliNoCheck(chara, nullptr, text, color, 0);
}

void CHAR_sendNpcTalk(Chara* player, Chara* speaker, const char* text) {
    const int fd = connectedFd(player);
    if (fd < 0) return;
    char spoken[kSpokenSize];
    char message[kMessageSize];
    CHAR_makeTalkMessage(speaker, text, spoken, sizeof spoken);
    std::snprintf(message, sizeof message, "%s%s", kTalkPrefix, spoken);
    // zdr <speaker object:int> <message:string> 0 0
    kwelproto_zdr_send(fd, speakerObject(speaker), message, kNpcTalkColor, kNpcTalkSize);
}

void CHAR_talkToParty(Chara* chara, Chara* speaker, const char* text, int color, int size) {
    Chara* members[CHAR_PARTYMAX];
    const int n = CHAR_getPartyArray(chara, members);
    for (int i = 0; i < n; ++i)
        if (connectedFd(members[i]) >= 0) CHAR_talkToCliNoCheck(members[i], speaker, text, color, size);
}
