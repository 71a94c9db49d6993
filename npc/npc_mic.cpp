// The microphone: a line that a player says standing right in front of it is heard by every player
// inside a rectangle of one floor of the normal map set.

#include <cstdint>

#include "char/char_base.h"
#include "char/char_talk.h"
#include "map/map_floor.h"
#include "npc/npc_args.h"
#include "npc/npc_position.h"
#include "npc/npc_town.h"
#include "npc/npc_types.h"

namespace {

// The speaker stands on the very next cell in front of the microphone.
constexpr int kSpeakRange = 1;
// The far corner of the whole-floor rectangle.
constexpr int kWholeFloorEdge = 1000;

// The work block: the floor heard, then the rectangle's corners.
constexpr int kWorkFloor = 1;
constexpr int kWorkX1 = 2;
constexpr int kWorkY1 = 3;
constexpr int kWorkX2 = 4;
constexpr int kWorkY2 = 5;

bool isLivePlayer(const Chara* c) {
    return c->data[CHAR_USE] != 0 && c->data[CHAR_ACTIVE] != 0 && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}

}  // namespace

int NPC_MicInit(Chara* npc) {
    int32_t* work = NPC_getWorkBlock(npc);
    if (work == nullptr) return 0;
    const char* arg = CHAR_getPtr<const char>(npc, CHAR_NPC_ARGUMENT_PTR);
    if (arg == nullptr) arg = "";
    // -1 is the reader's answer for a missing field.
    const int floor = NPC_getBarInt(arg, 0);
    work[kWorkFloor] = floor == -1 || floor == 0 ? CHAR_getInt(npc, CHAR_FLOOR) : floor;
    int rect[4] = {0, 0, 0, 0};
    if (NPC_getBarFieldInts4(1, arg, rect) != 4) {
        rect[0] = rect[1] = 0;
        rect[2] = rect[3] = kWholeFloorEdge;
    } else if (rect[0] == 0 && rect[1] == 0 && rect[2] == 0 && rect[3] == 0) {
        rect[2] = rect[3] = kWholeFloorEdge;
    }
    work[kWorkX1] = rect[0];
    work[kWorkY1] = rect[1];
    work[kWorkX2] = rect[2];
    work[kWorkY2] = rect[3];
    CHAR_setInt(npc, CHAR_WHICHTYPE, NPC_KIND_MIC);
    return 1;
}

void NPC_MicTalked(Chara* npc, Chara* talker, const char* text, int, int size) {
    if (!CHAR_CheckCharPointer(npc) || !CHAR_CheckPlayerPointer(talker) ||
        CHAR_getInt(talker, CHAR_WHICHTYPE) != CHAR_TYPEPLAYER)
        return;
    if (text == nullptr || text[0] == '\0') return;
    if (!NPC_isFacingTarget(talker, npc, kSpeakRange)) return;
    const int32_t* work = NPC_getWorkBlock(npc);
    if (work == nullptr) return;
    for (int i = 0; i < CHAR_playerNum && i < CHAR_charaNum; ++i) {
        Chara* c = &CHAR_charaArray[i];
        if (!isLivePlayer(c) || c->data[CHAR_MAPID] != MAPSET_NORMAL ||
            c->data[CHAR_FLOOR] != work[kWorkFloor])
            continue;
        const int x = c->data[CHAR_X], y = c->data[CHAR_Y];
        if (x < work[kWorkX1] || x > work[kWorkX2] || y < work[kWorkY1] || y > work[kWorkY2]) continue;
        // The line keeps the size its speaker chose.
        CHAR_talkToCli(c, talker, text, NPC_MIC_COLOR, size);
    }
}
