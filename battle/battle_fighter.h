#pragma once
// Small readings of a fighter's record that the battle files share: its slots, kind and command of
// the turn, whether the record is in use, and whether it fell; and the end of a player's copy link.

#include "char/char_base.h"

namespace battle_fighter {

inline int slot(const Chara* c, int s) {
    return CHAR_getInt(c, s);
}
inline int kindOf(const Chara* c) {
    return CHAR_getInt(c, CHAR_WHICHTYPE);
}
inline bool isPlayer(const Chara* c) {
    return kindOf(c) == CHAR_TYPEPLAYER;
}
inline bool isPet(const Chara* c) {
    return kindOf(c) == CHAR_TYPEPET;
}
inline bool isEnemy(const Chara* c) {
    return kindOf(c) == CHAR_TYPEENEMY;
}
// The command kind of the turn; -1 without a fighter, so a missing defender matches no command.
inline int commandOf(const Chara* c) {
    return c ? CHAR_getInt(c, CHAR_BATTLECOM1) : -1;
}
inline bool validChara(const Chara* c) {
    return c && CHAR_CheckCharPointer(c);
}
// The fallen bit of a record the caller already checked.
inline bool knockedOut(const Chara* c) {
    return (CHAR_getInt(c, CHAR_FLG) >> CHAR_FLG_DIED) & 1;
}
// The fallen bit of a record that may be stale: one not in use is reported on the console at the
// caller's place and counts as standing.
inline bool knockedOutChecked(const Chara* c, const char* file = __builtin_FILE(),
                              int line = __builtin_LINE()) {
    return CHAR_getFlg(file, line, c, CHAR_FLG_DIED) != 0;
}

// The player's link of the copy technique ends with the fall, the entry or the end of the battle.
inline void endCopyLink(Chara* player) {
    if (CharaPlayerExt* ext = CHAR_getPlayerExt(player)) {
        ext->linkedChara = nullptr;
        ext->linkedTurns = 0;
    }
}

}  // namespace battle_fighter
