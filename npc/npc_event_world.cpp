// The event commands that act on the world around the talker: a map cell's object image ("setobject")
// and moving the talker and its party to one of several points ("warp").

#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_party.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "char/char_warp.h"
#include "core/random.h"
#include "map/map_data.h"
#include "map/map_floor.h"
#include "npc/npc_event.h"

namespace {

constexpr int kMsgWarp = 1103;    // "error:Warp指令错误"
constexpr int kMsgNoWarp = 1104;  // "error:无法传送"
constexpr int kWarpGroupsMax = 16;
constexpr int kWatchTextSize = 256;  // the rebuilt text keeps within 255 bytes
constexpr int kKeepTile = -1;
// A cell holds its object image in 16 bits; a larger or negative number would land as another image.
constexpr int kObjectImageMax = 0xFFFF;

struct WarpPoint {
    int mapSet, floor, x, y;
};

// "n,n,...": count numbers separated by commas; the cursor is left after the last one read.
bool takeNumbers(char** args, int* out, int count) {
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            if (**args != ',') return false;
            ++*args;
        }
        if (!NPC_EventTakeNumber(args, &out[i])) return false;
    }
    return true;
}

// Up to kWarpGroupsMax groups; a comma after the last group read is left unread (it ends the command).
int takeWarpGroups(char** args, WarpPoint* points) {
    int n = 0;
    while (n < kWarpGroupsMax) {
        if (n > 0) {
            if (**args != ',') break;
            ++*args;
        }
        int v[4];
        if (!takeNumbers(args, v, 4)) return -1;
        points[n++] = {v[0], v[1], v[2], v[3]};
    }
    return n;
}

int warpTalker(Chara* talker, char** args) {
    WarpPoint points[kWarpGroupsMax];
    const int n = takeWarpGroups(args, points);
    if (n <= 0) {
        NPC_EventScriptError(kMsgWarp);
        return 0;
    }
    const WarpPoint& p = points[n == 1 ? 0 : UTIL_random(0, n - 1)];
    if (!MAP_IsValidCoordinate(p.mapSet, p.floor, p.x, p.y)) {
        NPC_EventScriptError(kMsgNoWarp);
        return 0;
    }
    CHAR_WARP(talker, p.mapSet, p.floor, p.x, p.y);
    if (talker->data[CHAR_PARTYMODE] == CHAR_PARTY_NONE) return 1;
    Chara* members[CHAR_PARTYMAX];
    const int count = CHAR_getPartyArray(talker, members);
    for (int i = 0; i < count; ++i)
        if (members[i] != talker && CHAR_CheckCharPointer(members[i]))
            CHAR_WARP(members[i], p.mapSet, p.floor, p.x, p.y);
    CHAR_sendPartyInfo(talker);
    return 1;
}

// The watched object's text carries the talker's position after a warp: "first|x|y|rest"; a text of
// fewer than three fields becomes "first|x|y".
void rewriteWatchText(char* watchText, const Chara* talker) {
    const char* firstEnd = std::strchr(watchText, '|');
    const char* rest = nullptr;
    if (firstEnd) {
        const char* second = std::strchr(firstEnd + 1, '|');
        if (second) rest = std::strchr(second + 1, '|');
    }
    const int firstLen =
        firstEnd ? static_cast<int>(firstEnd - watchText) : static_cast<int>(std::strlen(watchText));
    char text[kWatchTextSize];
    if (rest)
        std::snprintf(text, sizeof text, "%.*s|%d|%d|%s", firstLen, watchText, talker->data[CHAR_X],
                      talker->data[CHAR_Y], rest + 1);
    else
        std::snprintf(text, sizeof text, "%.*s|%d|%d", firstLen, watchText, talker->data[CHAR_X],
                      talker->data[CHAR_Y]);
    std::snprintf(watchText, EVENT_LINE_SIZE, "%s", text);
}

}  // namespace

int NPC_EventCmdSetObject(EventCmdCall&, char** args) {
    int v[5];
    if (!takeNumbers(args, v, 5)) return EVENT_CMD_LINE0;
    if (v[4] < 0 || v[4] > kObjectImageMax) return EVENT_CMD_GOON;
    MAP_setTileAndObj(v[0], v[1], v[2], v[3], kKeepTile, v[4]);
    MAP_sendArroundMapdata(v[0], v[1], v[2], v[3]);
    return EVENT_CMD_GOON;
}

int NPC_EventCmdWarp(EventCmdCall& call, char** args) {
    warpTalker(call.talker, args);
    if (call.watchText) rewriteWatchText(call.watchText, call.talker);
    return EVENT_CMD_LINE0;
}
