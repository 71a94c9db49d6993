// The event commands that change how the NPC looks: privately to the talker's party through the
// pending character buffer ("shapeon", "shapeoff", "shapenext", "cshapenext", "moveto"), or on the
// server for everyone ("metamo", "setaction", "setvisitor").

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "map/map_object.h"
#include "net/connect.h"
#include "net/kwel_codec.h"
#include "npc/npc_event.h"
#include "npc/npc_shop.h"

namespace {

constexpr int kMsgSetVisitor = 1131;  // "error:SetVisitor指令错误"
constexpr int kMsgSetAction = 1143;   // "error:SetAction指令错误"
constexpr int kMsgMoveTo = 1161;      // "error:moveto指令错误"
constexpr int kMsgShape = 1162;       // "error:shape指令错误"

constexpr int kLineSize = 1024;
constexpr int kActionMin = 0;
constexpr int kActionMax = 19;

// A coordinate moved by a script's offset, kept within 32 bits.
int shifted(int coordinate, int offset) {
    // The sum is formed in 64 bits because two int values can overflow an int. Coordinate 10 with
    // offset 2147483647 gives 2147483657, which the clamp brings down to 2147483647.
    const int64_t v = int64_t{coordinate} + offset;
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The line goes to the talker's party (leader first), or to the talker alone without a party.
void sendToParty(Chara* talker, const char* line) {
    Chara* members[CHAR_PARTYMAX];
    int n = CHAR_getPartyArray(talker, members);
    // Without a party the talker becomes the single entry, so one loop serves both cases.
    if (n <= 0) {
        members[0] = talker;
        n = 1;
    }
    for (int i = 0; i < n; ++i) {
        const int fd = NPC_ShopPlayerFd(members[i]);
        // A member with a negative descriptor is skipped and the others still get the line.
        if (fd >= 0) CHAR_appendCharaBuffer(fd, line, static_cast<int>(std::strlen(line)));
    }
}

// The image goes only into the line sent out; the NPC's record stays as it was, so players who are
// not sent the line see no change. When the line cannot be built nothing is sent, and the calling
// command still succeeds.
void sendShape(EventCmdCall& call, int image, bool partyToo) {
    char line[kLineSize];
    if (!CHAR_makeObjectLine(call.npc->data[CHAR_OBJINDEX], line, sizeof line, CHAR_ACTGRAPH, image)) return;
    if (partyToo) {
        sendToParty(call.talker, line);
        return;
    }
    const int fd = NPC_ShopPlayerFd(call.talker);
    if (fd >= 0) CHAR_appendCharaBuffer(fd, line, static_cast<int>(std::strlen(line)));
}

int shapeNumber(EventCmdCall& call, char** args, bool partyToo) {
    int image;
    if (!NPC_EventTakeNumber(args, &image)) return NPC_EventScriptFail(kMsgShape);
    sendShape(call, image, partyToo);
    return EVENT_CMD_GOON;
}

}  // namespace

int NPC_EventCmdShapeOn(EventCmdCall& call, char**) {
    // This is the field "metamo" writes, so after "metamo" with 100 the party is shown image 100.
    sendShape(call, call.npc->data[CHAR_BASEIMAGENUMBER], true);
    return EVENT_CMD_GOON;
}

int NPC_EventCmdShapeOff(EventCmdCall& call, char**) {
    sendShape(call, 0, true);
    return EVENT_CMD_GOON;
}

int NPC_EventCmdShapeNext(EventCmdCall& call, char** args) {
    return shapeNumber(call, args, true);
}

int NPC_EventCmdCShapeNext(EventCmdCall& call, char** args) {
    return shapeNumber(call, args, false);
}

int NPC_EventCmdMoveTo(EventCmdCall& call, char** args) {
    int dx, dy;
    // The comma is tested where the first number ended, so "3,-2" gives dx 3 and dy -2, while "3"
    // alone is an error.
    if (!NPC_EventTakeNumber(args, &dx) || **args != ',') return NPC_EventScriptFail(kMsgMoveTo);
    ++*args;
    if (!NPC_EventTakeNumber(args, &dy)) return NPC_EventScriptFail(kMsgMoveTo);
    const int objIndex = call.npc->data[CHAR_OBJINDEX];
    // This must come before objIndex is used on ObjectTable. An NPC without a live object is no
    // script error: the command does nothing and the script goes on.
    if (!CHAR_getCharaOfObject(objIndex)) return EVENT_CMD_GOON;
    char id[64];
    char line[kLineSize];
    // ObjectTable is only read, so offsets do not add up: with the NPC at x 10, an offset of 3
    // given twice sends 13 both times.
    std::snprintf(line, sizeof line, "%s|%d|%d|%d|%d|%d", CHAR_intToBase62(objIndex, id),
                  shifted(ObjectTable[objIndex].x, dx), shifted(ObjectTable[objIndex].y, dy), CHAR_ACTWARP,
                  call.npc->data[CHAR_DIR], 0);
    sendToParty(call.talker, line);
    return EVENT_CMD_GOON;
}

int NPC_EventCmdMetamo(EventCmdCall& call, char** args) {
    int image = 0;
    // A missing number is no error here, unlike in the shape commands.
    NPC_EventTakeNumber(args, &image);
    call.npc->data[CHAR_BASEIMAGENUMBER] = image;
    call.npc->data[CHAR_BASEBASEIMAGENUMBER] = image;
    CHAR_updateParameters(call.npc);
    // Sent last, after the record holds the new image.
    CHAR_sendObjectToAround(call.npc->data[CHAR_OBJINDEX]);
    return EVENT_CMD_GOON;
}

int NPC_EventCmdSetAction(EventCmdCall& call, char** args) {
    int action;
    // Both limits are accepted: 0 and 19 pass, -1 and 20 fail.
    if (!NPC_EventTakeNumber(args, &action) || action < kActionMin || action > kActionMax)
        return NPC_EventScriptFail(kMsgSetAction);
    CHAR_sendCharaToAround(call.npc->data[CHAR_OBJINDEX], action, 1);
    return EVENT_CMD_GOON;
}

int NPC_EventCmdSetVisitor(EventCmdCall& call, char** args) {
    int value;
    bool relative = false;
    if (!NPC_EventTakeNumber(args, &value, &relative)) return NPC_EventScriptFail(kMsgSetVisitor);
    // A relative value is added to the stored count, in 64 bits so the limits below see the true
    // sum. From 5, a relative -8 gives -3 and is stored as 0.
    int64_t count = relative ? int64_t{call.npc->data[CHAR_NPC_VISITOR]} + value : value;
    if (count < 0) count = 0;
    if (count > INT32_MAX) count = INT32_MAX;
    call.npc->data[CHAR_NPC_VISITOR] = static_cast<int32_t>(count);
    return EVENT_CMD_GOON;
}
