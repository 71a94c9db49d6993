// Rebirth in battle: a reborn player switches its reborn form on while it has card time left, or
// back off, and the movie shows its new look.

#include <cstdint>

#include "battle/battle_action.h"
#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_movie.h"
#include "battle/battle_turn.h"
#include "char/char_base.h"
#include "char/char_recalc.h"
#include "core/console.h"

namespace {

constexpr int kRebirthOnHere = 2;          // the rebirth flag a switch in battle sets
constexpr uint32_t kSwitchedOn = 0x80000;  // the flag of the switch-on token
constexpr int kNoCostKind = 0;             // the status token without a cost

}  // namespace

int BATTLE_Rebirth(int battle, int entryNo, int on) {
    Chara* q = BATTLE_getEntryChara(battle, entryNo);
    if (!battle_fighter::validChara(q)) return -1;
    if (!battle_fighter::isPlayer(q)) {
        UTIL_setConsoleYellow();
        CONSOLE_printf("%s:%d Rebirth Error!  Character type is wrong! (%d) \n", __FILE__, __LINE__,
                       q->data[CHAR_WHICHTYPE]);
        UTIL_resetConsoleColor();
        return -1;
    }
    if (on) {
        if (q->data[CHAR_REBIRTHFLAG] != 0 || q->data[CHAR_FEVERHAVETIME] <= 0) return -1;
        q->data[CHAR_REBIRTHFLAG] = kRebirthOnHere;
        q->data[CHAR_REBIRTHVIEW] = 1;
        CHAR_getWeaponClass(q);
        BATTLE_movieAppendf("REB|a%X|f%X|g%X|a%X|", static_cast<unsigned>(entryNo), kSwitchedOn,
                            static_cast<unsigned>(q->data[CHAR_BASEIMAGENUMBER]),
                            static_cast<unsigned>(q->data[CHAR_REBIRTHATTR]));
        BATTLE_sendStatusToken(battle, entryNo, kNoCostKind);
        return 1;
    }
    if (q->data[CHAR_REBIRTHFLAG] == 0) return -1;
    q->data[CHAR_REBIRTHFLAG] = 0;
    q->data[CHAR_REBIRTHVIEW] = 0;
    CHAR_getWeaponClass(q);
    BATTLE_movieAppendf("REB|a%X|f%X|g%X|", static_cast<unsigned>(entryNo), 0u,
                        static_cast<unsigned>(q->data[CHAR_BASEIMAGENUMBER]));
    return 1;
}
