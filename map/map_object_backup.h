#pragma once
// The floor object backup: the items, gold and pets lying on floors written to two text files
// under `storedir` and read back at start.

// Forgets both restores again (tests and a second start-up in one process).
void OBJECT_resetItemGoldRestored();
// 1 once the restore of a kind (0 the map sets, 2 the guild rooms) is done.
int OBJECT_isItemGoldRestored(int kind);
