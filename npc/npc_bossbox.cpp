// The BossBox NPC type: the treasure box of a dungeon. Its init reads the item rank, the destination and
// the effect; picking the box up opens it (the item pick-up gives the party the box's items and sends it on).

#include <cstdint>

#include "char/char_base.h"
#include "core/console.h"
#include "core/translate.h"
#include "npc/npc_args.h"
#include "npc/npc_field.h"

namespace {

constexpr int kBossBoxKind = 41;
constexpr int kRankMin = 1, kRankMax = 30;
constexpr int kMsgRankError = 447;  // "npc_bossbox.c %d,  item rank err %d\n"
// The line numbers the rank warnings have always named.
constexpr int kRankHighLine = 85, kRankLowLine = 92;

// Work block: the rank, the effect, then the destination map set, floor, x, y.
constexpr int kWorkRank = 0;
constexpr int kWorkEffect = 1;
constexpr int kWorkDest = 2;

void warnRank(int line, int rank) {
    char text[256];
    TRANSLATE_format(text, sizeof text, kMsgRankError, line, rank);
    CONSOLE_warnTag();
    CONSOLE_printf("%s", text);
}

int bossBoxInit(Chara* npc) {
    int32_t* work = NPC_getWorkBlock(npc);
    if (!work) return 0;
    const char* arg = NPC_getArgument(npc);
    // Field 0 is read after field 1 as a list of four: its third and fourth numbers replace the
    // destination's map set and floor.
    NPC_getBarFieldInts4(1, arg, &work[kWorkDest]);
    NPC_getBarFieldInts4(0, arg, &work[kWorkRank]);
    NPC_getBarFieldInt(2, arg, &work[kWorkEffect]);
    if (work[kWorkRank] > kRankMax) {
        warnRank(kRankHighLine, work[kWorkRank]);
        work[kWorkRank] = kRankMax;
    } else if (work[kWorkRank] < kRankMin) {
        warnRank(kRankLowLine, work[kWorkRank]);
        work[kWorkRank] = kRankMin;
    }
    return 1;
}

}  // namespace

const NpcShopType NpcBossBoxType = {
    .kind = kBossBoxKind,
    .init = bossBoxInit,
    .talked = nullptr,
    .talkReach = {},
    .replyReach = {},
    .windows = nullptr,
    .windowRows = 0,
    .keepsWindow = false,
};
