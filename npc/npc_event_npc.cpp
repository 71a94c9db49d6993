// The Event NPC type: an NPC that runs the script its argument names for a player who talks to it, and
// that may show itself only in some phases of the game day.

#include "char/char_base.h"
#include "char/char_view.h"
#include "core/server.h"
#include "npc/npc_event.h"
#include "npc/npc_position.h"
#include "npc/npc_services.h"
#include "npc/npc_warp.h"

namespace {

// Shows an NPC during the phases its create entry allows and runs its script when a player talks
// to it from within reach. Initialisation saves the image and sets CHAR_NPC_SHOWN; the loop
// compares that flag with the current phase and swaps the image when they differ. Talking tests
// the same flag, so a hidden NPC runs nothing.
constexpr int kDirections = 8;
// A talker reaches the NPC from this many cells.
constexpr int kTalkRange = 2;
constexpr int kFacingRange = 1;
// Phase values outside 1 to 14 do not limit the NPC.
constexpr int kPhasesMin = 1;
constexpr int kPhasesMax = 14;

void setImage(Chara* npc, int32_t image) {
    npc->data[CHAR_BASEIMAGENUMBER] = image;
    npc->data[CHAR_BASEBASEIMAGENUMBER] = image;
    CHAR_sendObjectToAround(npc->data[CHAR_OBJINDEX]);
}

void hide(Chara* npc) {
    setImage(npc, 0);
    npc->data[CHAR_NPC_SHOWN] = 0;
}

}  // namespace

int NPC_EventPhaseShown(const Chara* npc) {
    const int entry = npc->data[CHAR_NPC_CREATEINDEX];
    if (NpcCreateTable == nullptr || entry < 0 || entry >= NpcCreateNum) return 1;
    const int32_t phases = NpcCreateTable[entry].phases;
    if (phases < kPhasesMin || phases > kPhasesMax) return 1;
    // The phases are bits: 6 passes when the current phase value has bit 2 or 4 set.
    return (phases & NPC_getTimePhase(static_cast<uint32_t>(NowTime.sec))) != 0 ? 1 : 0;
}

int NPC_EventInit(Chara* npc) {
    // A direction of 8 or more also carries a flag: 11 becomes 3 with CHAR_NPC_ANYSIDE set.
    if (npc->data[CHAR_DIR] >= kDirections) {
        npc->data[CHAR_DIR] -= kDirections;
        npc->data[CHAR_NPC_ANYSIDE] = 1;
    } else {
        npc->data[CHAR_NPC_ANYSIDE] = 0;
    }
    npc->data[CHAR_WHICHTYPE] = NPC_KIND_EVENT;
    // Saved before the phase test, because hide() zeroes the image and NPC_EventLoop restores it
    // from here.
    npc->data[CHAR_NPC_SAVEDIMAGE] = npc->data[CHAR_BASEIMAGENUMBER];
    npc->data[CHAR_NPC_VISITOR] = 0;
    if (NPC_EventPhaseShown(npc))
        npc->data[CHAR_NPC_SHOWN] = 1;
    else
        hide(npc);
    npc->data[CHAR_NPC_TIMER1] = 0;
    npc->data[CHAR_NPC_TIMER2] = 0;
    npc->data[CHAR_NPC_TIMERSTAMP] = NowTime.sec;
    npc->data[CHAR_WINDOWMARKS] &= ~EVENT_WINDOWMARK_PARTY_BYTE;
    npc->data[CHAR_EVENTSUB_DEPTH] = 0;
    for (int i = 0; i < EVENT_GOSUB_LEVELS; ++i) npc->data[CHAR_EVENTSUB_OPEN + i] = 0;
    return 1;
}

void NPC_EventLoop(Chara* npc) {
    if (!NPC_EventPhaseShown(npc)) {
        // Acting only when the flag changes avoids resending the object on every loop.
        if (npc->data[CHAR_NPC_SHOWN] != 0) hide(npc);
        return;
    }
    if (npc->data[CHAR_NPC_SHOWN] == 0) {
        setImage(npc, npc->data[CHAR_NPC_SAVEDIMAGE]);
        npc->data[CHAR_NPC_SHOWN] = 1;
        npc->data[CHAR_NPC_VISITOR] = 0;
    }
}

void NPC_EventTalked(Chara* npc, Chara* talker, const char* text, int, int) {
    if (!CHAR_CheckCharPointer(npc) || npc->data[CHAR_NPC_SHOWN] == 0) return;
    if (!CHAR_CheckPlayerPointer(talker) || talker->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return;
    bool reaches;
    // Any-side NPCs need only the talker's facing within 2 cells; for others, a talker not face to
    // face must be within 1.
    if (npc->data[CHAR_NPC_ANYSIDE] != 0)
        reaches = NPC_isFacingTarget(talker, npc, kTalkRange) != 0;
    else if (NPC_isFaceToFace(talker, npc, kTalkRange))
        reaches = NPC_getDistance(talker, npc) <= kTalkRange;
    else
        reaches = NPC_isFacingTarget(talker, npc, kFacingRange) != 0;
    if (!reaches) return;
    // Set before the script runs, as NPC_EventWindowTalked drops a window answer unless this slot
    // holds the NPC's index.
    talker->data[CHAR_TALKTARGET] = npc->data[CHAR_INDEX];
    NPC_EventRunScript(npc, talker, text ? text : "", nullptr);
}
