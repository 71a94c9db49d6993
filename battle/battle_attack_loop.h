#pragma once
// The hit loops of the attack-like command kinds: the series of hits on a target list, the re-aiming
// of fallen targets, the action block of the movie and the counter chain that may follow.

#include "battle/battle_action.h"

// Attack loop of kinds 4 and 41 (weapon attacks, no FP).
void BATTLE_runAttackLoop(BattleActionContext& ctx);
// Technique-attack loop; `repeat` is the repeat count of the command (1-40); `rowCheck` 0 skips the
// row check (BlastWave).
void BATTLE_runTechAttackLoop(BattleActionContext& ctx, int repeat, int rowCheck);
// Repetition loop of kinds 23, 76, 77, 80, calling `hit` per target.
void BATTLE_runRepetitionLoop(BattleActionContext& ctx, int repeat, BattleHitRoutine hit);
// Double-attack loop of kind 2501.
void BATTLE_runDoubleAttackLoop(BattleActionContext& ctx, int repeat);

// Shapes the target list of a technique attack by the action's weapon class: 1 built for a
// long-range weapon, 2 the class asks for nothing (list unchanged), -1 no column found.
int BATTLE_expandTargetsForKind(int battle, int actorEntry, int* targets);
