// Chat lines to one client: how a spoken line is written with its speaker and sent as "zdr" to a
// listener, to a player with no speaker, from an NPC, and to every player of a party.

#include "char/char_talk.h"

#include <cstdio>
#include <cstring>

#include <sodium.h>

#include "char/char_base.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/chat_magic.h"
#include "core/log.h"
#include "core/random.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "lua/lua_limits.h"
#include "lua/npc_lua.h"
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

// A received line: a two-byte prefix ("P|" from clients) whose first letter is one of these.
constexpr char kTalkPrefixLetters[] = "DPS";
constexpr size_t kTalkPrefixLen = 2;
constexpr size_t kLineSize = 512;
// The TALK log records the 30-cell block a line was spoken in, not the cell.
constexpr int kLogBlock = 30;
// The source the missing-script notice names for the talk event, as the other callers do.
constexpr int kNoScriptLine = 751;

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

size_t CHAR_talkPasswordSpan(const char* line) {
    if (!line || line[0] != '[') return 0;
    const char* pw = SetupConfig.chatmagicpasswd;
    const size_t pwLen = strnlen(pw, sizeof SetupConfig.chatmagicpasswd);
    if (pwLen == 0) return 0;
    const char* after = line + 1;
    if (strnlen(after, pwLen) < pwLen) return 0;
    if (sodium_memcmp(after, pw, pwLen) != 0) return 0;
    return after[pwLen] != '\0' ? pwLen + 1 : pwLen;
}

int CHAR_talkMaskPassword(const char* text, char* dst, size_t dstsize) {
    if (!dst || dstsize == 0) return 0;
    if (!text) text = "";
    const size_t len = std::strlen(text);
    char line[kLineSize] = "";
    if (len > kTalkPrefixLen) STRCPYSAFE(line, sizeof line, text + kTalkPrefixLen);
    UTIL_unescapeField(line);
    const size_t span = CHAR_talkPasswordSpan(line);
    if (span == 0) {
        std::snprintf(dst, dstsize, "%s", text);
        return 0;
    }
    // "[" and what follows the password, escaped again behind the prefix as it came.
    char rest[kLineSize];
    std::snprintf(rest, sizeof rest, "[%s", line + 1 + span);
    char escaped[kLineSize * 2];
    UTIL_escapeField(rest, escaped, sizeof escaped);
    std::snprintf(dst, dstsize, "%.*s%s", static_cast<int>(kTalkPrefixLen), text, escaped);
    return 1;
}

namespace {

// "TalkEvent" (index, line, colour, area, size): false when the line is consumed (an answer below
// 1, or no script state to ask). A failing handler is printed and the line goes on.
bool talkEventLetsGo(Chara* chara, const char* line, int color, int area, int size) {
    const char* function = NPC_Lua_GetEventFunc(LuaEvent::TalkEvent);
    if (!function) return true;
    lua_State* L = Script_Lua;
    if (!L) {
        NPC_Lua_PrintNoScript(kNoScriptLine);
        return false;
    }
    if (!live(chara) || chara->data[CHAR_INDEX] < 0) return false;
    LuaTurn turn;
    if (!turn.ok()) {
        NPC_Lua_PrintEventError("[LUA] %s error: %s\n", LUA_eventName(LuaEvent::TalkEvent), LUA_TURN_REFUSED);
        return true;
    }
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 8)) return true;
    lua_getglobal(L, function);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return true;
    }
    lua_pushinteger(L, chara->data[CHAR_INDEX]);
    lua_pushstring(L, line);
    lua_pushinteger(L, color);
    lua_pushinteger(L, area);
    lua_pushinteger(L, size);
    if (LUA_pcallLimited(L, 5, 1) != 0) {
        NPC_Lua_PrintEventError("[LUA] %s error: %s\n", LUA_eventName(LuaEvent::TalkEvent),
                                NPC_Lua_ErrorText(L, -1));
        lua_settop(L, top);
        return true;
    }
    const int goOn = 1;
    const int answer = NPC_Lua_ToIntOr(&goOn, L);
    lua_settop(L, top);
    return answer >= 1;
}

// A bracketed line: the text between the brackets goes to the dispatcher. Key 1 needs a game master
// who opened the line with the password or is in game-master mode (work flag 0); anyone else gets
// key 0, which matches no command, so the line ends without an answer.
void runCommandLine(Chara* chara, char* line) {
    line[std::strlen(line) - 1] = '\0';
    const size_t span = CHAR_talkPasswordSpan(line);
    const char* command = line + 1 + span;
    const bool route = span > 0 || CHAR_getWorkFlg(__FILE__, __LINE__, chara, CHAR_WORKFLG_DEBUGMODE) != 0;
    const int key = route && CHATMAGIC_isGameMaster(chara) ? 1 : 0;
    CHATMAGIC_dispatch(chara, command, key);
}

// PENDING(char): the bracket drop of game-master mode, the channels and the spreading of a line.
void spreadLine(Chara*, char*, int, int, int) {}

}  // namespace

void CHAR_talk(Chara* chara, const char* text, int color, int area, int size) {
    if (!live(chara) || !text || !*text) return;
    const size_t len = strnlen(text, CHAR_TALK_TEXT_MAX + 1);
    if (len > static_cast<size_t>(CHAR_TALK_TEXT_MAX) || color < 0 || color > CHAR_TALK_COLOR_MAX ||
        area < CHAR_TALK_AREA_MIN || area > CHAR_TALK_AREA_MAX || size < 0 || size > CHAR_TALK_SIZE_MAX)
        return;
    chara->data[CHAR_CHATVOLUME] = area;

    // The log and the script see the line without the game-master password.
    char logged[kLineSize * 2];
    CHAR_talkMaskPassword(text, logged, sizeof logged);
    LOG_write(LOG_TALK, "%s:%s:%s:(%s),(%d,%d,%d,%d)(%d:%d)", CHAR_getChar(chara, CHAR_CDKEY),
              CHAR_getChar(chara, CHAR_NAME), "Tk", logged, chara->data[CHAR_MAPID], chara->data[CHAR_FLOOR],
              chara->data[CHAR_X] / kLogBlock, chara->data[CHAR_Y] / kLogBlock, NowTm.tm_hour, NowTm.tm_min);

    if (!std::strchr(kTalkPrefixLetters, text[0])) return;
    char line[kLineSize] = "";
    if (len > kTalkPrefixLen) STRCPYSAFE(line, sizeof line, text + kTalkPrefixLen);
    UTIL_unescapeField(line);
    if (!line[0]) return;

    char shown[kLineSize];
    const size_t span = CHAR_talkPasswordSpan(line);
    if (span > 0)
        std::snprintf(shown, sizeof shown, "[%s", line + 1 + span);
    else
        STRCPYSAFE(shown, sizeof shown, line);
    if (!talkEventLetsGo(chara, shown, color, area, size)) return;
    if (!live(chara)) return;

    const size_t lineLen = std::strlen(line);
    if (line[0] == '[' && lineLen >= 2 && line[lineLen - 1] == ']') {
        runCommandLine(chara, line);
        return;
    }
    spreadLine(chara, line, color, area, size);
}
