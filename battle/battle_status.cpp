// Battle status texts and the per-turn status tick.

#include "battle/battle_status.h"

#include "battle/battle_entry.h"
#include "battle/battle_record.h"
#include "char/char_base.h"

void BATTLE_sendEntryStatus(int) {}
int BATTLE_appendSkillToken(int, int, int, int) {
    return -1;
}
int BATTLE_writeAttackLead(int battle, int targetEntry, int actorEntry, int hitType) {
    return BATTLE_appendSkillToken(battle, targetEntry, actorEntry, hitType);
}
int BATTLE_checkFieldMagicBlock(int, int) {
    return 1;
}
int BATTLE_tickEntryStatus(int, int) {
    return 1;
}
int BATTLE_statusBeforeAction(int battle, int entryNo) {
    return BATTLE_tickEntryStatus(battle, entryNo);
}
