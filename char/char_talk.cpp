// Chat lines to one client: how a spoken line is written with its speaker and sent as "zdr" to a
// listener, to a player with no speaker, from an NPC, and to every player of a party.

#include "char/char_talk.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <sodium.h>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "char/chat_magic.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/random.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "lua/lua_limits.h"
#include "lua/npc_lua.h"
#include "map/map_floor.h"
#include "map/map_object.h"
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
constexpr int kMumbleRange = -1;
// The microphone's talk square.
constexpr int kMicSide = 31;
// A battle mode that counts as not fighting for the talk: the line goes to the map.
constexpr int kBattleModeWatchingOnMap = 6;
constexpr int kBattleSideEntries = 10;
constexpr size_t kHeardSize = 256;
constexpr char kPartyPrefix[] = "P|[GP]";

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

// A bracketed line: the text between the brackets goes to the dispatcher with the caller's key.
void runCommandLine(Chara* chara, char* line) {
    line[std::strlen(line) - 1] = '\0';
    const int key = CHAR_talkCommandKey(chara, line);
    CHATMAGIC_dispatch(chara, line + 1 + CHAR_talkPasswordSpan(line), key);
}

bool isPlayer(const Chara* c) {
    return c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}

CharTalkedFunc talkedOf(const Chara* c) {
    return CHAR_getCallback<CharTalkedFunc>(c, CHAR_TALKEDFUNC_PTR);
}

// A character busy for hearing: in a battle, or on a ship between two harbours.
bool busy(const Chara* c) {
    return c->data[CHAR_BATTLEMODE] != 0 || ((c->data[CHAR_WORKFLG] >> CHAR_WORKFLG_TRAVELLING) & 1) != 0;
}

bool partyChatOn(const Chara* c) {
    return ((c->data[CHAR_FLG] >> CHAR_FLG_PARTYCHAT) & 1) != 0;
}

// The character of a world object that a line may reach: a character object whose entry is valid
// and in use; null for anything else.
Chara* charaOfObject(const ObjectRecord* o) {
    if (!o || o->objindex < 0 || o->objindex >= ObjectTableNum || o->type != OBJTYPE_CHARA) return nullptr;
    Chara* c = CHAR_getCharPointer(o->index);
    return c && c->data[CHAR_USE] ? c : nullptr;
}

// The characters of a cell, copied out because a talked handler may change the cell, or make another
// line be spoken, while the copy is walked. Each nesting level keeps its own buffer, so a line
// allocates nothing once the buffers have grown.
constexpr int kCellCopyDepth = 8;
std::vector<Chara*> g_cellCopies[kCellCopyDepth];
int g_cellCopyDepth = 0;

class CellCopy {
  public:
    CellCopy() : depth_(g_cellCopyDepth++) {}
    ~CellCopy() { --g_cellCopyDepth; }
    CellCopy(const CellCopy&) = delete;
    CellCopy& operator=(const CellCopy&) = delete;

    const std::vector<Chara*>& of(int mapid, int floor, int x, int y) {
        std::vector<Chara*>& found = depth_ < kCellCopyDepth ? g_cellCopies[depth_] : own_;
        found.clear();
        for (ObjectRecord* o = MAP_getTopObj(__FILE__, __LINE__, mapid, floor, x, y); o; o = o->next)
            if (Chara* c = charaOfObject(o)) found.push_back(c);
        return found;
    }

  private:
    int depth_;
    std::vector<Chara*> own_;  // deeper than the buffers: rare enough to allocate
};

// One spread line: who has been reached so far and the one non-player that hears it.
struct Spread {
    Chara* speaker;
    const char* line;
    int color;
    int size;
    Chara* reached[CHAR_PARTYMAX];
    int reachedNum = 0;
    Chara* chosenNpc = nullptr;
    bool heard = false;

    bool alreadyReached(const Chara* c) const {
        for (int i = 0; i < reachedNum; ++i)
            if (reached[i] == c) return true;
        return false;
    }
    // Calls the listener's talked handler; false once the speaker is gone (a handler may end it),
    // which ends the spreading.
    bool reach(Chara* listener, CharTalkedFunc fn, bool setTarget = true) {
        if (setTarget && isPlayer(speaker)) speaker->data[CHAR_TALKTARGET] = listener->data[CHAR_INDEX];
        fn(listener, speaker, line, color, size);
        return live(speaker) && speaker->data[CHAR_USE];
    }
};

bool stillListening(const Chara* c) {
    return live(c) && c->data[CHAR_USE];
}

// A line ending in "...": only the speaker's cell and the one in front of it.
void spreadMumble(Spread& s) {
    Chara* sp = s.speaker;
    const int dir = sp->data[CHAR_DIR] & 7;
    const int mapid = sp->data[CHAR_MAPID], floor = sp->data[CHAR_FLOOR];
    for (int step = 0; step <= 1; ++step) {
        const int x = sp->data[CHAR_X] + CHAR_directionTable[dir].dx * step;
        const int y = sp->data[CHAR_Y] + CHAR_directionTable[dir].dy * step;
        CellCopy copy;
        for (Chara* c : copy.of(mapid, floor, x, y)) {
            if (c == sp || !stillListening(c) || !CHAR_canHear(sp, c, 0)) continue;
            if (isPlayer(c)) s.heard = true;
            if (CharTalkedFunc fn = talkedOf(c)) {
                if (!s.reach(c, fn)) return;
            }
        }
    }
}

// Party members hear wherever they are, once.
bool spreadParty(Spread& s) {
    Chara* sp = s.speaker;
    const int mode = sp->data[CHAR_PARTYMODE];
    CharaPlayerExt* ext = CHAR_getPlayerExt(sp);
    if (mode == CHAR_PARTY_NONE || !ext) return true;
    for (int i = 0; i < CHAR_PARTYMAX; ++i) {
        Chara* m = CHAR_getPartyMember(ext, mode, i);
        if (!m || m == sp) continue;
        s.reached[s.reachedNum++] = m;
        s.heard = true;
        if (CharTalkedFunc fn = talkedOf(m)) {
            if (!s.reach(m, fn)) return false;
        }
    }
    return true;
}

// The battle the speaker fights in, when the line goes there instead of the map.
BattleRecord* speakersBattle(const Chara* sp) {
    const int mode = sp->data[CHAR_BATTLEMODE];
    if (mode == 0 || mode == kBattleModeWatchingOnMap) return nullptr;
    const int index = sp->data[CHAR_BATTLEINDEX];
    if (!BattleArray || index < 0 || index >= BattleNum || !BattleArray[index].use) return nullptr;
    return &BattleArray[index];
}

Chara* sidePlayer(const BattleSide& side, int i) {
    Chara* c = BATTLE_getEntryChara(&side.entry[i]);
    return c && CHAR_CheckCharPointer(c) && c->data[CHAR_USE] && isPlayer(c) ? c : nullptr;
}

void spreadBattle(Spread& s, BattleRecord& b) {
    Chara* sp = s.speaker;
    const int ownSide = sp->data[CHAR_BATTLESIDE];
    int ownPlayers = 0;
    if (ownSide == 0 || ownSide == 1)
        for (int i = 0; i < kBattleSideEntries; ++i)
            if (sidePlayer(b.side[ownSide], i)) ++ownPlayers;
    const bool ownOnly = ownPlayers > 1 && partyChatOn(sp) && (ownSide == 0 || ownSide == 1);
    for (int side = 0; side < 2; ++side) {
        if (ownOnly && side != ownSide) continue;
        for (int i = 0; i < kBattleSideEntries; ++i) {
            // Read again for every place: a handler may end the battle.
            if (!b.use) return;
            Chara* c = sidePlayer(b.side[side], i);
            if (!c || c == sp || s.alreadyReached(c)) continue;
            CharTalkedFunc fn = talkedOf(c);
            if (!fn) continue;
            s.heard = true;
            if (!s.reach(c, fn)) return;
        }
    }
}

// The map: first the one NPC straight ahead within the line's reach, then the square around.
void spreadMap(Spread& s, int sideLength, int mic) {
    Chara* sp = s.speaker;
    const int mapid = sp->data[CHAR_MAPID], floor = sp->data[CHAR_FLOOR];
    if (!MAP_getFloor(__LINE__, mapid, floor)) return;
    const int x0 = sp->data[CHAR_X], y0 = sp->data[CHAR_Y];
    const int dir = sp->data[CHAR_DIR] & 7;
    for (int j = 0; j < sideLength && !s.chosenNpc; ++j) {
        const int x = x0 + j * CHAR_directionTable[dir].dx, y = y0 + j * CHAR_directionTable[dir].dy;
        CellCopy copy;
        for (Chara* c : copy.of(mapid, floor, x, y)) {
            if (!stillListening(c) || isPlayer(c) || !CHAR_canHear(sp, c, 0)) continue;
            CharTalkedFunc fn = talkedOf(c);
            if (!fn) continue;
            s.chosenNpc = c;
            if (!s.reach(c, fn)) return;
            break;
        }
    }
    const int h = sideLength / 2;
    for (int x = x0 - h; x <= x0 + h; ++x) {
        for (int y = y0 - h; y <= y0 + h; ++y) {
            CellCopy copy;
            for (Chara* c : copy.of(mapid, floor, x, y)) {
                if (c == sp || !stillListening(c) || s.alreadyReached(c)) continue;
                if (!isPlayer(c) && s.chosenNpc) continue;
                if (!CHAR_canHear(sp, c, mic)) continue;
                CharTalkedFunc fn = talkedOf(c);
                if (!fn) continue;
                if (isPlayer(c)) {
                    s.heard = true;
                    if (s.chosenNpc && isPlayer(sp))
                        sp->data[CHAR_TALKTARGET] = s.chosenNpc->data[CHAR_INDEX];
                    if (!s.reach(c, fn, false)) return;
                } else {
                    s.chosenNpc = c;
                    if (!s.reach(c, fn)) return;
                }
            }
        }
    }
}

// The talk square's half-side index from the area and the line's end: "!" and "x!" shout one step
// further, "!!" two; a line ending "..." is a mumble (-1).
int talkRange(const char* line, int area) {
    const size_t len = std::strlen(line);
    int r = area - 1;
    if (len >= 3 && std::strcmp(line + len - 3, "...") == 0) return kMumbleRange;
    if (std::strcmp(line, "!!") == 0)
        r += 2;
    else if (len == 1 && line[0] == '!')
        r += 1;
    else if (len == 2 && line[1] == '!')
        r += 1;
    return r;
}

void spreadLine(Chara* sp, const char* line, int color, int area, int size) {
    Spread s{sp, line, color, size, {}};
    const int mic = CHAR_getWorkFlg(__FILE__, __LINE__, sp, CHAR_WORKFLG_MIC) != 0 ? 1 : 0;
    const int r = mic ? 0 : talkRange(line, area);
    if (CharTalkedFunc own = talkedOf(sp)) {
        own(sp, sp, line, color, size);
        if (!stillListening(sp)) return;
    }
    if (!mic && r == kMumbleRange) {
        spreadMumble(s);
        if (s.heard && stillListening(sp)) ++sp->data[CHAR_TALKCOUNT];
        return;
    }
    const int sideLength = mic ? kMicSide : 2 * r + 3;
    if (!spreadParty(s)) return;
    if (BattleRecord* b = speakersBattle(sp))
        spreadBattle(s, *b);
    else
        spreadMap(s, sideLength, mic);
    if (!stillListening(sp)) return;
    if (s.heard) ++sp->data[CHAR_TALKCOUNT];
    sp->data[CHAR_POPUPNAMECOLOR] = color;
}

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
    // A game master in game-master mode speaks no brackets: a mistyped command stays unsaid.
    if (CHAR_getWorkFlg(__FILE__, __LINE__, chara, CHAR_WORKFLG_DEBUGMODE) && std::strpbrk(line, "[]"))
        return;
    if (GameRules.usechannel == 1) {
        if (line[0] == '/' && std::strchr("GgWwJjNn", line[1]) && line[1]) {
            CHAR_talkChannelLine(chara, text, line, size);
            return;
        }
        color = 0;
    }
    // A line opened by the password but not closed as a command is still spoken, without it.
    spreadLine(chara, shown, color, area, size);
}

int CHAR_canHear(Chara* speaker, Chara* listener, int microphone) {
    if (!speaker || !listener) return 0;
    if (!speaker->data[CHAR_USE] || !listener->data[CHAR_USE])
        CONSOLE_printf("%s:%d Error %s:%d \n", __FILE__, __LINE__, __FILE__, __LINE__);
    const bool speakerBusy = busy(speaker), listenerBusy = busy(listener);
    if (!isPlayer(listener)) return speakerBusy ? 0 : 1;
    if (microphone) return 1;
    const bool imageZero = listener->data[CHAR_BASEIMAGENUMBER] == 0;
    // Both busy: the same battle hears, anyone else only past the image rule.
    const auto sameBattle = [&] {
        return speaker->data[CHAR_BATTLEINDEX] == listener->data[CHAR_BATTLEINDEX] || imageZero ? 1 : 0;
    };
    if (speaker->data[CHAR_PARTYMODE] != CHAR_PARTY_NONE) {
        if (partyChatOn(speaker)) {
            const CharaPlayerExt* a = CHAR_getPlayerExt(speaker);
            const CharaPlayerExt* b = CHAR_getPlayerExt(listener);
            if (a && b && a->party[0] == b->party[0]) return 1;
            return imageZero ? 1 : 0;
        }
        if (!speakerBusy) return listenerBusy ? 0 : 1;
        return sameBattle();
    }
    if (!speakerBusy) return listenerBusy ? 0 : 1;
    if (!listenerBusy) return imageZero ? 1 : 0;
    return sameBattle();
}

void CHAR_playerTalked(Chara* listener, Chara* speaker, const char* text, int color, int size) {
    if (!listener || !CHAR_CheckCharPointer(listener)) return;
    const int fd = CHAR_viewFd(listener);
    if (fd < 0) return;
    const CharaPlayerExt* ext = CHAR_getPlayerExt(listener);
    if (ext && ext->leaving) return;
    bool party = false;
    // A speaker entry of the table that was freed while in a party is reported, and speaks unmarked.
    if (speaker && CHAR_listOf(speaker) >= 0 && speaker->data[CHAR_PARTYMODE] != CHAR_PARTY_NONE) {
        if (!speaker->data[CHAR_USE])
            CONSOLE_printf("%s:%d Error %s:%d from %s:%d \n", __FILE__, __LINE__, "char/char_base", __LINE__,
                           "char/char_event", __LINE__);
        party = speaker->data[CHAR_USE] && partyChatOn(speaker);
    }
    const char* prefix = party ? kPartyPrefix : kTalkPrefix;
    const size_t prefixLen = std::strlen(prefix);
    char spoken[kHeardSize];
    char escaped[kHeardSize];
    char message[kHeardSize];
    CHAR_makeTalkMessage(speaker, text, spoken, sizeof spoken);
    // The escaped line is cut whole (never inside an escape or a double-byte character) so that
    // it fits behind the prefix.
    UTIL_escapeField(spoken, escaped, sizeof escaped - prefixLen);
    std::snprintf(message, sizeof message, "%s%s", prefix, escaped);
    // zdr <speaker object:int> <"P|" or "P|[GP]", then the escaped spoken line:string> <colour:int>
    // <size:int>
    kwelproto_zdr_send(fd, speakerObject(speaker), message, color, size);
}

int CHAR_talkCommandKey(Chara* chara, const char* line) {
    if (!live(chara) || !line) return 0;
    const bool route = CHAR_talkPasswordSpan(line) > 0 ||
                       CHAR_getWorkFlg(__FILE__, __LINE__, chara, CHAR_WORKFLG_DEBUGMODE) != 0;
    return route && CHATMAGIC_isGameMaster(chara) ? 1 : 0;
}
