// The hit loops of the attack-like command kinds: a series of hits on a target list, fallen targets
// re-aimed, the action block of the movie opened and closed, and the counter chain of the last
// target that was struck.

#include "battle/battle_attack_loop.h"

#include "battle/battle_action.h"
#include "battle/battle_attack.h"
#include "battle/battle_entry.h"
#include "battle/battle_knockout.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_status.h"
#include "battle/battle_target.h"
#include "battle/battle_techfp.h"
#include "char/char_base.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/translate.h"
#include "item/item_custom.h"
#include "lua/lua_battle_events.h"
#include "skill/skill_services.h"

namespace {

// A slot that needs more than 200 tries:
// "错误! (Name=%s(%d) target=%d Command=%d Command3=%d NowTatget=%d atlp=%d \n"
constexpr int kMsgTooManyTries = 1893;
// Tries are counted from 1, so a slot gets at most 200 hit calls. Without this cap, a re-aim that
// keeps answering a target that cannot be hit would loop forever.
constexpr int kMaxTries = 200;
constexpr int kHitRecordSize = 80;

// The per-action state of a loop.
struct LoopState {
    BattleActionContext& ctx;
    // Only `rowCheck` changes it. Re-aiming a slot starts from it but does not write back, so a
    // later slot aims again from the same entry.
    int comTarget;  // the loop's copy of the command target
    // Passed on to both the attack lead and the hit routine. Copying a target to later slots
    // depends on 0 here, and so does fame booked on resolving in two of the loops.
    int mode = 0;
    // Once set it stays set for the action, and `counterChain` then returns without a single
    // counter.
    int noChain = 0;
    int fameGiven = 0;
    int walked = -1;  // the last slot the walk reached, -1 none
};

// This is the context's own list, not a copy, so every re-aim is also seen by whoever holds the
// context. A walk ends at -1 or at BATTLE_ACTION_TARGETMAX.
int* targets(LoopState& s) {
    return s.ctx.targets;
}

// The flag belongs to the caller and may be null. 1 means an attack lead was written and its block
// still needs an end list.
void setOpen(LoopState& s, int value) {
    if (s.ctx.openAction) *s.ctx.openAction = value;
}

// The pointer check has to come first because the other two tests read the character. The
// technique loops ask after a hit, since a hit can also bring down the one who made it.
bool actorStands(Chara* actor) {
    return CHAR_CheckCharPointer(actor) && !CHAR_getFlg(__FILE__, __LINE__, actor, CHAR_FLG_DIED) &&
           CHAR_getInt(actor, CHAR_HP) > 0;
}

// When the rows cover the command target, the action turns to a new one.
void rowCheck(LoopState& s) {
    // A new target goes into both the loop's copy and slot 0. Target lists are built from slot 0
    // and re-aims start from the copy, so the two must agree. Call this before the list is
    // expanded.
    if (BATTLE_checkPosition(s.ctx.actor, s.comTarget) == 0) {
        s.comTarget = BATTLE_adjustTarget(s.ctx.battle, s.ctx.actorEntry, s.comTarget);
        targets(s)[0] = s.comTarget;
    }
}

// FP of the technique: false (nothing written) when the actor has too little.
bool takeFp(LoopState& s) {
    // FP equal to the cost is enough: with a cost of 30, 30 FP passes and 29 stops the action with
    // nothing consumed.
    if (CHAR_getInt(s.ctx.actor, CHAR_FP) < TECH_getFpConsume(s.ctx.actor)) return false;
    BATTLE_consumeTechFp(s.ctx.battle, s.ctx.actor);
    return true;
}

// An answer of -1 leaves `fameGiven` at 0, which lets `fameOnResolve` try again with the entry
// that was really struck.
void fameStart(LoopState& s) {
    s.fameGiven =
        BATTLE_addFame(s.ctx.battle, s.ctx.actorEntry, s.comTarget, BATTLE_FAME_ATTACK) != -1 ? 1 : 0;
}

// The number of hits of a technique on the target list; the list and the loop's mode take the form
// the hits have.
int prepareHits(LoopState& s, int repeat) {
    // `form` goes in as the current mode and comes back as the form the hits take, so leads and
    // hits must read `s.mode` only after this call.
    int form = s.mode;
    const int n = BATTLE_prepareAttackHits(s.ctx.battle, repeat, s.ctx.actorEntry, targets(s), &form);
    s.mode = form;
    return n;
}

// The action block marked not yet open, the technique's FP taken and the fame of the command target
// booked: false, with nothing written, when the actor has too little FP.
bool openHits(LoopState& s) {
    // Cleared before the FP test, so an action that ends for lack of FP does not leave an old 1 in
    // the caller's flag.
    setOpen(s, 0);
    if (!takeFp(s)) return false;
    fameStart(s);
    return true;
}

// The first slot the walk resolves books the fame once more while none was booked.
void fameOnResolve(LoopState& s, int target) {
    if (s.fameGiven) return;
    BATTLE_addFame(s.ctx.battle, s.ctx.actorEntry, target, BATTLE_FAME_ATTACK);
    // Set whatever the booking answered, so there is at most one retry per action.
    s.fameGiven = 1;
}

// A new target for the slot, aimed from the command target as the action holds it.
int reaim(LoopState& s) {
    return BATTLE_adjustTarget(s.ctx.battle, s.ctx.actorEntry, s.comTarget);
}

void carryForward(LoopState& s, int pos, int n, int target) {
    // After a re-aim the remaining hits follow the new target: with `pos` 0, `n` 3 and target 12,
    // slots 1 and 2 become 12. In other modes the later slots keep the targets they were given.
    if (s.mode != 0) return;
    for (int j = pos + 1; j < n && j < BATTLE_ACTION_TARGETMAX; ++j) targets(s)[j] = target;
}

void closeAction(LoopState& s) {
    // The end list is written only for a block that was opened, and the flag is cleared so that
    // the same block cannot be closed twice.
    if (s.ctx.openAction && *s.ctx.openAction == 1) {
        BATTLE_writeEndList();
        *s.ctx.openAction = 0;
    }
}

// The last target struck and the actor strike back and forth up to `maxcounter` times.
void counterChain(LoopState& s, bool watchActor) {
    const int most = GameRules.maxcounter;
    // A limit of 0 or less turns counters off, and a walk that reached no slot has nobody to
    // strike back.
    if (most <= 0 || s.noChain || s.walked < 0) return;
    BattleRecord* record = BATTLE_getRecord(s.ctx.battle);
    // `slot` is the one about to counter and `attacker` the one it strikes, so the struck target
    // moves first.
    int slot = targets(s)[s.walked];
    int attacker = s.ctx.actorEntry;
    int count = 0;
    for (;;) {
        // Tested before the counter is made, so the lower of the two limits decides. With
        // `maxcounter` 5 and a record limit of 2, two counters are made and the third round
        // returns; a record limit of 0 forbids even the first.
        if (record && record->maxCounterSet && count >= record->maxCounter) return;
        if (watchActor && !CHAR_CheckCharPointer(s.ctx.actor)) return;
        // 0 means that no counter was made or that the countered character fell; either way nobody
        // is left to answer.
        if (BATTLE_CounterAttack(s.ctx.battle, slot, attacker) == 0) return;
        // The roles swap each round. If entry 3 struck entry 12, 12 counters 3, then 3 counters
        // 12, and so on.
        const int countered = slot;
        slot = attacker;
        attacker = countered;
        if (++count >= most) return;
    }
}

void printTooManyTries(LoopState& s, int target, int pos) {
    Chara* actor = s.ctx.actor;
    CONSOLE_printf("%s:%d ", __FILE__, __LINE__);
    // The arguments must keep the order of the message's placeholders: the command target comes
    // before the two command values, and the slot's current target before its position.
    CONSOLE_write(TRANSLATE_format(nullptr, 0, kMsgTooManyTries, CHAR_getChar(actor, CHAR_NAME),
                                   s.ctx.actorEntry, CHAR_getInt(actor, CHAR_BATTLECOM2),
                                   CHAR_getInt(actor, CHAR_BATTLECOM1), CHAR_getInt(actor, CHAR_BATTLECOM3),
                                   target, pos));
}

}  // namespace

// Answers 1 when the list was built for the weapon class, 2 when the class needs no expansion and
// the list is untouched, and -1 when no column could be formed.
int BATTLE_expandTargetsForKind(int battle, int actorEntry, int* list) {
    switch (BATTLE_actionWeaponClass) {
        case 4: {
            const int n = BATTLE_getWeaponHitCount(battle, actorEntry);
            for (int i = 1; i < n && i < BATTLE_ACTION_TARGETMAX; ++i) list[i] = list[0];
            return 1;
        }
        case 5:
            // A column that cannot be built from the first target gets one more chance from a
            // re-aimed one.
            if (BATTLE_makeColumnTargets(battle, actorEntry, list) == -1) {
                list[0] = BATTLE_adjustTarget(battle, actorEntry, list[0]);
                if (BATTLE_makeColumnTargets(battle, actorEntry, list) == -1) return -1;
            }
            return 1;
        case 6:
            BATTLE_makeTargetList(battle, actorEntry, list);
            return 1;
        default:
            return 2;
    }
}

// The order matters: the target is settled, the list and damage rate are built from it, the Lua
// callback gets the list, and only then are the lead and the hits written. Counters come after the
// last hit but before the block is closed.
void BATTLE_runAttackLoop(BattleActionContext& ctx) {
    LoopState s{ctx, CHAR_getInt(ctx.actor, CHAR_BATTLECOM2)};
    const int battle = ctx.battle;
    int* list = ctx.targets;
    list[0] = s.comTarget;
    rowCheck(s);

    switch (BATTLE_actionWeaponClass) {
        case 5:
            if (BATTLE_makeColumnTargets(battle, ctx.actorEntry, list) == -1) {
                list[0] = BATTLE_adjustTarget(battle, ctx.actorEntry, list[0]);
                if (BATTLE_makeColumnTargets(battle, ctx.actorEntry, list) == -1) return;
            }
            // Rolled once per action, so all targets of the column share the rate; a roll of 6
            // gives 0.6 of the damage.
            BATTLE_actionDamageRate = static_cast<float>(UTIL_random(5, 8) * 0.1);
            s.mode = 1;
            break;
        case 6:
            BATTLE_makeTargetList(battle, ctx.actorEntry, list);
            // Also one roll for the whole list, but with a lower range: a roll of 3 gives 0.3.
            BATTLE_actionDamageRate = static_cast<float>(UTIL_random(1, 6) * 0.1);
            s.mode = 1;
            break;
        case -1:
            BATTLE_actionDamageRate = 1.0f;
            s.mode = 0;
            break;
        default: {
            // Class 4 and any other weapon: every hit of the weapon on the one target.
            const int n = BATTLE_getWeaponHitCount(battle, ctx.actorEntry);
            for (int i = 1; i < n && i < BATTLE_ACTION_TARGETMAX; ++i) list[i] = list[0];
            // The terminator is written only where there is room for it. A full list needs none,
            // because the walk also stops at BATTLE_ACTION_TARGETMAX.
            if (n > 0 && n < BATTLE_ACTION_TARGETMAX) list[n] = -1;
            // The hits share one full attack: 4 hits deal 0.25 each. A count of 0 keeps the full
            // rate and avoids dividing by zero.
            BATTLE_actionDamageRate = n > 0 ? 1.0f / static_cast<float>(n) : 1.0f;
            s.mode = BATTLE_actionWeaponClass == 4 ? 1 : 0;
            break;
        }
    }

    Chara* self = BATTLE_getEntryChara(battle, ctx.actorEntry);
    // The callback receives the list itself, after expansion and before the lead, so the lead and
    // the walk use the slots as they stand when it returns.
    if (CHAR_CheckCharPointer(self)) NPC_Lua_NL_BattleActionTargetCallBack(self, list);

    setOpen(s, 0);
    fameStart(s);
    // A failed lead returns with the flag still 0, so no end list is owed.
    if (BATTLE_writeAttackLead(battle, list[0], ctx.actorEntry, s.mode) == -1) return;
    setOpen(s, 1);

    bool firstGuard = true;
    bool chain = true;
    for (int pos = 0; pos < BATTLE_ACTION_TARGETMAX && list[pos] != -1; ++pos) {
        s.walked = pos;
        for (int tries = 1;; ++tries) {
            const int result = BATTLE_NormalAttack(battle, ctx.actorEntry, list[pos], s.mode);
            if (result == BATTLE_ATTACK_NOTARGET) {
                // A replacement that can never be hit (the actor's own entry) must not hold the turn.
                const int next = tries < kMaxTries ? reaim(s) : -1;
                if (next < 0) {  // resolved with result 0
                    if (s.mode == 0) fameOnResolve(s, list[pos]);
                    break;
                }
                list[pos] = next;
                // The same slot is tried again with its new target; `pos` does not advance.
                continue;
            }
            if (s.mode == 0) fameOnResolve(s, list[pos]);
            if (result == BATTLE_ATTACK_GUARDED && firstGuard) {
                firstGuard = false;
                s.noChain = 1;
            } else if (result == BATTLE_ATTACK_BROKE) {
                // Broken equipment ends the whole walk and skips the counters, while a guarded hit
                // only forbids the counters. The block is closed in both cases.
                chain = false;
            }
            break;
        }
        if (!chain) break;
    }
    if (chain) counterChain(s, false);
    closeAction(s);
}

void BATTLE_runTechAttackLoop(BattleActionContext& ctx, int repeat, int rowChecked) {
    Chara* actor = ctx.actor;
    const int battle = ctx.battle;
    const int kind = CHAR_getInt(actor, CHAR_BATTLECOM1);
    LoopState s{ctx, CHAR_getInt(actor, CHAR_BATTLECOM2)};
    int* list = ctx.targets;
    list[0] = s.comTarget;
    // These kinds keep the command target even when the rows cover it, as does a caller that
    // passes `rowChecked` as 0.
    const bool noRowCheck = kind == BATTLE_COM_SPIRACLESHOT || kind == BATTLE_COM_ATTACKALL ||
                            kind == BATTLE_COM_AXEBOMBER || kind == BATTLE_COM_THROWITEM ||
                            kind == BATTLE_COM_BLASTWAVE || !rowChecked;
    if (!noRowCheck) rowCheck(s);

    const int n = prepareHits(s, repeat);
    // Left before `openHits`, so an action without hits costs no FP and books no fame.
    if (n <= 0) return;

    if (!openHits(s)) return;
    int hitRecord[kHitRecordSize];
    int hits = 0;
    // Unused places hold -1, the value that ends a target list, so they name no entry when the
    // record goes to the Madmax routine.
    for (int& h : hitRecord) h = -1;
    auto record = [&](int target) {
        if (hits < kHitRecordSize) hitRecord[hits++] = target;
    };
    const bool skipFallen = kind == BATTLE_COM_SPIRACLESHOT || kind == BATTLE_COM_BLASTWAVE;

    bool stop = false;
    for (int rep = 0; rep < n && !stop; ++rep) {
        // Leaves the loop instead of returning, because earlier repetitions may still be owed
        // their counters, follow-ups and end list.
        if (BATTLE_writeAttackLead(battle, list[0], ctx.actorEntry, s.mode) == -1) break;
        setOpen(s, 1);
        for (int pos = 0; pos < BATTLE_ACTION_TARGETMAX && list[pos] != -1 && !stop; ++pos) {
            s.walked = pos;
            for (int tries = 1;; ++tries) {
                const int result = BATTLE_NormalAttack(battle, ctx.actorEntry, list[pos], s.mode);
                // A guarded hit of this kind leaves the slot at once: it is not recorded, does not
                // forbid counters and leaves the damage rate as it was.
                if (kind == BATTLE_COM_AXEBOMBER && result == BATTLE_ATTACK_GUARDED) break;
                // Set after the hit, so it applies from the next one on: an option value of -30
                // gives (-30 + 100) * 0.01 = 0.7.
                if (kind == BATTLE_COM_AXEBOMBER)
                    BATTLE_actionDamageRate =
                        static_cast<float>((BATTLE_getTechOptionDD(actor) + 100) * 0.01);
                // Tested before the result is used, so the hit that felled the actor is not
                // recorded. `stop` ends the walk and the repetitions together.
                if (!actorStands(actor)) {
                    stop = true;
                    break;
                }
                // Only the first guarded hit comes in here. Later ones fall through to the plain
                // hit below, which records them the same way.
                if (result == BATTLE_ATTACK_GUARDED && !s.noChain) {
                    s.noChain = 1;
                    record(list[pos]);
                    if (s.mode == 0) fameOnResolve(s, list[pos]);
                    carryForward(s, pos, n, list[pos]);
                    break;
                }
                // Here broken equipment ends only this slot, and the walk goes on. The hit is not
                // recorded and its target is not carried to later slots.
                if (result == BATTLE_ATTACK_BROKE) {
                    s.noChain = 1;
                    if (s.mode == 0) fameOnResolve(s, list[pos]);
                    break;
                }
                if (result == BATTLE_ATTACK_NOTARGET) {
                    // These kinds drop a slot that cannot be hit instead of turning to someone
                    // else.
                    if (skipFallen) break;
                    if (tries >= kMaxTries) {
                        printTooManyTries(s, list[pos], pos);
                        // Running out of tries ends the whole action, while a failed re-aim below
                        // gives up only the one slot.
                        stop = true;
                        break;
                    }
                    const int next = reaim(s);
                    if (next < 0) {
                        if (s.mode == 0) fameOnResolve(s, list[pos]);
                        break;
                    }
                    list[pos] = next;
                    continue;
                }
                record(list[pos]);
                if (s.mode == 0) fameOnResolve(s, list[pos]);
                carryForward(s, pos, n, list[pos]);
                break;
            }
        }
    }

    const int weaponClass = BATTLE_actionWeaponClass;
    const bool longRange = weaponClass == 4 || weaponClass == 5 || weaponClass == 6 ||
                           ITEM_checkCustomTypeFlag(weaponClass, 0x70);
    const bool chainKind = kind != BATTLE_COM_SPIRACLESHOT && kind != BATTLE_COM_RANDOMSHOT &&
                           kind != BATTLE_COM_RANBU && kind != BATTLE_COM_ATTACKALL &&
                           kind != BATTLE_COM_AXEBOMBER && kind != BATTLE_COM_THROWITEM &&
                           kind != BATTLE_COM_BLASTWAVE;
    // Counters need a close-range weapon and a kind that is not excluded above; one chain follows
    // all repetitions.
    if (!longRange && chainKind) counterChain(s, true);
    if (kind == BATTLE_COM_MADMAX) BATTLE_doMadmax(battle, ctx.actorEntry, n, hitRecord);
    if (kind == BATTLE_COM_MADMAXEX) BATTLE_MadmaxEx(battle, ctx.actorEntry);
    closeAction(s);
}

void BATTLE_runRepetitionLoop(BattleActionContext& ctx, int repeat, BattleHitRoutine hit) {
    if (!hit) return;
    Chara* actor = ctx.actor;
    const int battle = ctx.battle;
    LoopState s{ctx, CHAR_getInt(actor, CHAR_BATTLECOM2)};
    int* list = ctx.targets;
    list[0] = s.comTarget;
    rowCheck(s);

    const int n = prepareHits(s, repeat);
    // FP and fame are taken before the count is tested, unlike in `BATTLE_runTechAttackLoop`, so a
    // count below 1 has already cost them.
    if (!openHits(s)) return;
    if (n < 1) return;

    // Each repetition is a complete block of its own: lead, walk, counters, end list.
    for (int rep = 0; rep < n; ++rep) {
        if (BATTLE_writeAttackLead(battle, list[0], ctx.actorEntry, s.mode) == -1) return;
        setOpen(s, 1);
        for (int pos = 0; pos < BATTLE_ACTION_TARGETMAX && list[pos] != -1; ++pos) {
            s.walked = pos;
            for (int tries = 1;; ++tries) {
                const int result = hit(battle, ctx.actorEntry, list[pos], s.mode);
                if (result == BATTLE_ATTACK_NOTARGET) {
                    const int next = tries < kMaxTries ? reaim(s) : -1;
                    if (next < 0) {
                        // This loop books the outstanding fame in every mode, not just in mode 0.
                        fameOnResolve(s, list[pos]);
                        break;
                    }
                    list[pos] = next;
                    continue;
                }
                fameOnResolve(s, list[pos]);
                if (result == BATTLE_ATTACK_GUARDED || result == BATTLE_ATTACK_BROKE) {
                    // The first answer and every cut-off forbid the chain for the rest of the action.
                    s.noChain = 1;
                }
                carryForward(s, pos, n, list[pos]);
                break;
            }
        }
        // Runs once per repetition. Since `noChain` is never cleared, one guarded or breaking hit
        // also silences the counters of later repetitions.
        counterChain(s, false);
        // The next repetition needs a block that is still open here. With a null flag pointer the
        // action therefore ends after its first repetition.
        if (!ctx.openAction || *ctx.openAction != 1) return;
        BATTLE_writeEndList();
        *ctx.openAction = 0;
    }
}

void BATTLE_runDoubleAttackLoop(BattleActionContext& ctx, int repeat) {
    Chara* actor = ctx.actor;
    const int battle = ctx.battle;
    LoopState s{ctx, CHAR_getInt(actor, CHAR_BATTLECOM2)};
    int* list = ctx.targets;
    list[0] = s.comTarget;
    rowCheck(s);

    const int n = prepareHits(s, repeat);
    if (!openHits(s)) return;

    bool stop = false;
    bool firstGuard = true;
    for (int rep = 0; rep < n && !stop; ++rep) {
        // The lead always takes form 6 here, whatever mode `prepareHits` chose.
        if (BATTLE_writeAttackLead(battle, list[0], ctx.actorEntry, 6) == -1) break;
        setOpen(s, 1);
        for (int pos = 0; pos < BATTLE_ACTION_TARGETMAX && list[pos] != -1 && !stop; ++pos) {
            s.walked = pos;
            for (int tries = 1;; ++tries) {
                const int result = BATTLE_Wattack(battle, ctx.actorEntry, list[pos]);
                if (!actorStands(actor)) {
                    stop = true;
                    break;
                }
                // A later guarded hit misses this branch and ends the slot through the last
                // `break`, with the same effect because `noChain` is already set.
                if ((result == BATTLE_ATTACK_GUARDED && firstGuard) || result == BATTLE_ATTACK_BROKE) {
                    if (result == BATTLE_ATTACK_GUARDED) firstGuard = false;
                    s.noChain = 1;
                    break;
                }
                if (result == BATTLE_ATTACK_NOTARGET) {
                    if (tries >= kMaxTries) {
                        printTooManyTries(s, list[pos], pos);
                        stop = true;
                        break;
                    }
                    const int next = reaim(s);
                    if (next < 0) break;
                    // Only this slot changes; this loop does not carry a new target on to the
                    // following slots.
                    list[pos] = next;
                    continue;
                }
                break;
            }
        }
    }
    // One chain for the whole action, without a test of the weapon class. The actor's pointer is
    // checked before each counter.
    counterChain(s, true);
    closeAction(s);
}
