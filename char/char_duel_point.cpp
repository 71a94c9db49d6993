// The duel points a battle earned a fighter: added to its total, told to its client ("hB") and sent
// to the duel ranking.

#include <cstdint>
#include <cstdio>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "lua/lua_battle_events.h"
#include "net/kwel_codec.h"
#include "net/kwel_send.h"

namespace {
// Asks the battle's profit callback what one entry earned, folds it into the character's stored
// total, then tells the client and refreshes the ranking. Bad indexes, empty entries, pets and
// entries on a side whose `enemySide` is not 0 leave before anything changes. The total is stored
// before the client or the ranking is told of it.
constexpr int kProfitDuelPoints = -2;  // the profit event's kind for duel points
constexpr int64_t kDuelPointMax = 100000000;
}  // namespace

void CHAR_sendDuelPoint(int battle, int side, int position) {
    if (position < 0 || position >= BATTLE_ENTRY_MAX || side < 0 || side > 1) return;
    if (battle < 0 || battle >= BattleNum || !BattleArray) return;
    const BattleRecord& b = BattleArray[battle];
    Chara* f = BATTLE_getEntryChara(&b.side[side].entry[position]);
    if (!f || !CHAR_CheckCharPointer(f) || f->data[CHAR_WHICHTYPE] == CHAR_TYPEPET) return;
    if (b.side[side].enemySide != 0) return;

    const int gain = NPC_Lua_NL_BattleGetProfitCallBack(battle, side, position, f->data[CHAR_INDEX],
                                                        kProfitDuelPoints, f->data[CHAR_BATTLEEXP]);
    // Summed in 64 bits so the clamp sees the true value: 99999990 plus a gain of 50 is stored as
    // 100000000.
    int64_t total = int64_t{gain} + f->data[CHAR_DUELPOINT];
    if (total < 0) total = 0;
    if (total > kDuelPointMax) total = kDuelPointMax;
    f->data[CHAR_DUELPOINT] = static_cast<int32_t>(total);
    // The clamped total is already stored here; only the message and the ranking are skipped.
    if (b.turn == 1 && gain == 0) return;

    const int fd = CHAR_viewFd(f);
    if (fd >= 0) {
        char g62[64], t62[64], text[160];
        std::snprintf(text, sizeof text, "%s|%s|", CHAR_intToBase62(gain, g62),
                      CHAR_intToBase62(static_cast<int32_t>(total), t62));
        kwelproto_beginMessage("hB");
        kwelproto_addString(text);
        kwelproto_finishMessage(fd);
    }
    CHAR_updateDuelRanking(f);
}
