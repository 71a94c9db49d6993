#pragma once
// Row changes inside a turn: the move of one fighter to the other row that the position action and
// the dance's row change share (the position action itself is BATTLE_changePosition of
// battle/battle_services.h).

struct BattleActionItem;

// Moves the fighter of the entry to the other row as the position action does, the turn's action
// list following it; a pet nobody rides is moved by its owner under the partner number. Writes no
// movie token. The entry number that moved, or -1 when nobody did.
int BATTLE_moveToOtherRow(BattleActionItem* actionList, int battle, int entryNumber, int actionCount);
