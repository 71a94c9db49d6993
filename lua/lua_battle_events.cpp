// Typed script callers of the battle engine and the callers of its plain events: the characters
// are checked, the event fired with the integers scripts see, and the answer (or the default, the
// value the battle computed) handed back.

#include "lua/lua_battle_events.h"

#include <cmath>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "core/console.h"
#include "core/translate.h"
#include "lua/lua_char_api.h"
#include "lua/lua_limits.h"
#include "lua/npc_lua.h"

namespace {

// Skill flags a player's own skills hand to "BattleSkillCheckEvent" besides its pet's ten.
constexpr int kPetSkillFlags = 10;
// Compared with the `kind` passed to NPC_Lua_NL_BattleSkillCheckCallBack. A match sizes the flag
// table by CHAR_skillSlotNum(), and another value gives kPetSkillFlags entries.
constexpr int kSkillCheckPlayerKind = 1;

bool validChara(const Chara* chara) {
    // The null test comes first because && stops there, so CHAR_CheckCharPointer is not handed a
    // null pointer from here.
    return chara != nullptr && CHAR_CheckCharPointer(chara);
}

// Reads the character without checking it, so callers run validChara first.
int ownIndex(const Chara* chara) {
    return chara->data[CHAR_INDEX];
}

// A character's value for the 13-integer damage and healing events, -1 without a valid character.
int slotOrNone(const Chara* chara, int slot) {
    return validChara(chara) ? chara->data[slot] : -1;
}

// Fires the 13-integer layout of "DamageCalculateEvent" and "BattleHealCalculateEvent".
template <LuaEvent E>
int callThirteen(Chara* first, Chara* second, int amount, int kindFlags, int subKind) {
    lua_State* L = Script_Lua;
    if (L == nullptr) {
        NPC_Lua_PrintNoScript(__LINE__);
        return amount;
    }
    // The turn is taken before the Lua stack is touched. A refused turn ends the call with the
    // amount unchanged, just as a missing handler does.
    LuaTurn turn;
    if (!turn.ok()) return amount;
    const char* function = NPC_Lua_GetEventFunc(E);
    if (function == nullptr) return amount;
    // The height is noted before anything is pushed, so that a single lua_settop on the way out
    // drops the function, its results or an error text, whichever is there.
    const int top = lua_gettop(L);
    // Twenty slots cover the function and its 13 arguments with some to spare. Lua does not grow
    // the stack by itself when C code pushes values.
    if (!lua_checkstack(L, 20)) return amount;
    lua_getglobal(L, function);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return amount;
    }
    // The order is what handlers see as their parameters, so it must not change. The amount is
    // passed twice, as the third and fourth arguments. An invalid character gives -1 in its own
    // places and does not stop the event, unlike in the callers that return early on validChara.
    const int args[13] = {slotOrNone(first, CHAR_INDEX),
                          slotOrNone(second, CHAR_INDEX),
                          amount,
                          amount,
                          slotOrNone(second, CHAR_BATTLEINDEX),
                          slotOrNone(first, CHAR_BATTLECOM1),
                          slotOrNone(first, CHAR_BATTLECOM2),
                          slotOrNone(first, CHAR_BATTLECOM3),
                          slotOrNone(second, CHAR_BATTLECOM1),
                          slotOrNone(second, CHAR_BATTLECOM2),
                          slotOrNone(second, CHAR_BATTLECOM3),
                          kindFlags,
                          subKind};
    for (int v : args) lua_pushinteger(L, v);
    // Starts as the computed amount and is replaced only when the handler succeeds and LUA_toInt32
    // accepts its answer. With an amount of 120, a handler that raises an error leaves 120.
    int result = amount;
    if (LUA_pcallLimited(L, 13, 1) != 0) {
        NPC_Lua_PrintEventError("[LUA] %s error: %s\n", LUA_eventName(E), NPC_Lua_ErrorText(L, -1));
    } else {
        int32_t v = 0;
        if (LUA_toInt32(L, -1, &v)) result = v;
    }
    lua_settop(L, top);
    return result;
}

// Pushes the handler of `event`; false (stack as it was) when there is none or it is no function.
bool pushHandler(lua_State* L, LuaEvent event, int top) {
    // On success the function is left on top of the stack, and the caller pushes the arguments
    // above it and then uses callPushed. On failure the stack is back at `top`, which is why
    // callers can return at once without their own lua_settop.
    const char* function = NPC_Lua_GetEventFunc(event);
    if (function == nullptr) return false;
    lua_getglobal(L, function);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return false;
    }
    return true;
}

// Calls the pushed handler with `nargs` arguments and one result; an error is printed and false.
bool callPushed(lua_State* L, LuaEvent event, int nargs) {
    // Either way one value stays on the stack, the result or the error text, so the caller must
    // read what it needs and then restore its saved height. A true return says only that the
    // handler ran without an error, so the type of the result still has to be tested.
    if (LUA_pcallLimited(L, nargs, 1) == 0) return true;
    NPC_Lua_PrintEventError("[LUA] %s error: %s\n", LUA_eventName(event), NPC_Lua_ErrorText(L, -1));
    return false;
}

}  // namespace

// ---- typed callers ---------------------------------------------------------------------------------

int NPC_Lua_NL_BattleExitCallBack(Chara* chara, int battle, int mode) {
    const int def = 0;
    if (Script_Lua == nullptr) {
        NPC_Lua_PrintNoScript(__LINE__);
        return def;
    }
    // A battle number outside 0 to BattleNum - 1, or an invalid character, hands the battle number
    // itself back and fires nothing. A battle of -1 therefore returns -1, while a missing script
    // state returns 0.
    if (battle < 0 || battle >= BattleNum || !validChara(chara)) return battle;
    return NPC_Lua_CallEvent3(Script_Lua, LuaEvent::BattleExitEvent, &def, ownIndex(chara), battle, mode);
}

int NPC_Lua_NL_LevelUpCallBack(Chara* chara, int levels) {
    const int def = 0;
    if (Script_Lua == nullptr) {
        NPC_Lua_PrintNoScript(__LINE__);
        return def;
    }
    // An invalid character is answered with 0 before its index is read for the event.
    if (!validChara(chara)) return def;
    return NPC_Lua_CallEvent2(Script_Lua, LuaEvent::LevelUpEvent, &def, ownIndex(chara), levels);
}

int NPC_Lua_NL_PetLevelUpCallBack(Chara* owner, Chara* pet, int levels) {
    const int def = 0;
    if (Script_Lua == nullptr) {
        NPC_Lua_PrintNoScript(__LINE__);
        return def;
    }
    if (!validChara(owner) || !validChara(pet)) return def;
    // A negative index is returned as it is and the event is not fired. The owner is tested before
    // the pet, so if both are negative the owner's value comes back.
    if (ownIndex(owner) < 0) return ownIndex(owner);
    if (ownIndex(pet) < 0) return ownIndex(pet);
    return NPC_Lua_CallEvent3(Script_Lua, LuaEvent::PetLevelUpEvent, &def, ownIndex(owner), ownIndex(pet),
                              levels);
}

int NPC_Lua_NL_BattleActionCallBack(Chara* chara, int kind, int target, int techId, int which) {
    const int def = 0;
    if (Script_Lua == nullptr) {
        NPC_Lua_PrintNoScript(__LINE__);
        return def;
    }
    // Only the acting character is checked. The kind, target, tech and last number go to the
    // handler as given.
    if (!validChara(chara)) return def;
    return NPC_Lua_CallEvent5(Script_Lua, LuaEvent::BattleActionEvent, &def, ownIndex(chara), kind, target,
                              techId, which);
}

int NPC_Lua_NL_DamageCalculateCallBack(Chara* attacker, Chara* defender, int damage, int kindFlags,
                                       int subKind) {
    return callThirteen<LuaEvent::DamageCalculateEvent>(attacker, defender, damage, kindFlags, subKind);
}

int NPC_Lua_NL_BattleHealCalculateCallBack(Chara* healer, Chara* target, int amount, int kindFlags) {
    // Healing shares the 13-integer layout, with the healer in the attacker's place and the target
    // in the defender's. It has no sub kind, so the last argument is a fixed 0.
    return callThirteen<LuaEvent::BattleHealCalculateEvent>(healer, target, amount, kindFlags, 0);
}

// The proposed value is both the last argument and the default, so a handler sees what the battle
// worked out and can return another number. The character index is passed on without a check here.
int NPC_Lua_NL_BattleGetProfitCallBack(int battle, int side, int pos, int charIndex, int kind, int proposed) {
    if (Script_Lua == nullptr) {
        NPC_Lua_PrintNoScript(__LINE__);
        return proposed;
    }
    return NPC_Lua_CallEvent6(Script_Lua, LuaEvent::BattleGetProfitEvent, &proposed, battle, side, pos,
                              charIndex, kind, proposed);
}

// Unpacks the mask into a Lua array of 0s and 1s, one entry per skill, lets the handler answer
// with such an array, and packs that into a new mask. For the ten pet flags, mask 5 reaches the
// script as {1, 0, 1, 0, 0, 0, 0, 0, 0, 0}. The old mask is returned when there is no handler, on
// an error, and when the answer is not a table or holds no entries.
int NPC_Lua_NL_BattleSkillCheckCallBack(Chara* chara, int kind, int battle, int mask) {
    lua_State* L = Script_Lua;
    if (L == nullptr) {
        NPC_Lua_PrintNoScript(__LINE__);
        return mask;
    }
    if (!validChara(chara)) return mask;
    LuaTurn turn;
    if (!turn.ok()) return mask;
    const int top = lua_gettop(L);
    // pushHandler is reached only once the stack has room, since it pushes the function itself.
    if (!lua_checkstack(L, 8) || !pushHandler(L, LuaEvent::BattleSkillCheckEvent, top)) return mask;
    int flags = kind == kSkillCheckPlayerKind ? CHAR_skillSlotNum() : kPetSkillFlags;
    // The mask has 32 bits, and shifting a 32-bit value by 32 or more is undefined in C++, so the
    // count stops at 32.
    if (flags > 32) flags = 32;
    lua_pushinteger(L, ownIndex(chara));
    lua_pushinteger(L, battle);
    lua_createtable(L, flags, 0);
    for (int i = 0; i < flags; ++i) {
        // The mask is shifted as unsigned so that a negative one, with bit 31 set, is read bit by
        // bit without sign extension.
        lua_pushinteger(L, (static_cast<uint32_t>(mask) >> i) & 1u);
        // Lua arrays start at 1, so bit i becomes entry i + 1. lua_rawseti also pops the value,
        // which leaves the table on top for the next round.
        lua_rawseti(L, -2, i + 1);
    }
    int result = mask;
    if (callPushed(L, LuaEvent::BattleSkillCheckEvent, 3) && lua_istable(L, -1)) {
        std::vector<int32_t> answer;
        NPC_Lua_ToIntVector(answer, IntVectorDefault{{}, 0}, L);
        if (!answer.empty()) {
            // Packing starts from all bits set, not from the old mask, so positions the answer
            // does not reach come back as 1. The answer {0, 1} clears bit 0, keeps bit 1 and
            // leaves bits 2 to 31 set, giving 0xFFFFFFFE whatever the mask was before.
            uint32_t bits = 0xFFFFFFFFu;
            for (int i = 0; i < flags && i < static_cast<int>(answer.size()); ++i) {
                // Only the lowest bit of an entry counts, so 2 switches a flag off and 3 switches
                // it on.
                if (answer[static_cast<size_t>(i)] & 1)
                    bits |= 1u << i;
                else
                    bits &= ~(1u << i);
            }
            result = static_cast<int>(bits);
        }
    }
    lua_settop(L, top);
    return result;
}

// `targets` is both input and output: a list ended by a negative number, or by reaching
// BATTLE_ACTION_TARGET_MAX entries. The handler may replace the list, and the return value is the
// number of targets in it afterwards, whether it was replaced or not.
int NPC_Lua_NL_BattleActionTargetCallBack(Chara* chara, int* targets) {
    auto count = [targets] {
        int n = 0;
        while (n < BATTLE_ACTION_TARGET_MAX && targets[n] >= 0) ++n;
        return n;
    };
    // The lambda above has only copied the pointer so far. This test must come before the first
    // count(), which reads through it.
    if (targets == nullptr) return 0;
    lua_State* L = Script_Lua;
    if (L == nullptr) {
        NPC_Lua_PrintNoScript(__LINE__);
        return count();
    }
    if (!validChara(chara)) return count();
    LuaTurn turn;
    if (!turn.ok()) return count();
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 10) || !pushHandler(L, LuaEvent::BattleActionTargetEvent, top)) return count();
    lua_pushinteger(L, ownIndex(chara));
    lua_pushinteger(L, chara->data[CHAR_BATTLEINDEX]);
    lua_pushinteger(L, chara->data[CHAR_BATTLECOM1]);
    lua_pushinteger(L, chara->data[CHAR_BATTLECOM2]);
    lua_pushinteger(L, chara->data[CHAR_BATTLECOM3]);
    // Counted before the handler runs, as it sizes the table that becomes the sixth argument,
    // after the character's index, its battle index and its three command values.
    const int given = count();
    lua_createtable(L, given, 0);
    for (int i = 0; i < given; ++i) {
        lua_pushinteger(L, targets[i]);
        lua_rawseti(L, -2, i + 1);
    }
    if (callPushed(L, LuaEvent::BattleActionTargetEvent, 6) && lua_istable(L, -1)) {
        std::vector<int32_t> answer;
        NPC_Lua_ToIntVector(answer, IntVectorDefault{{}, -1}, L);
        // An empty answer, or one that begins with a negative number, leaves the battle's own
        // targets in place. A handler therefore cannot use this event to clear the list.
        if (!answer.empty() && answer[0] >= 0) {
            int n = 0;
            // Copying ends at the first negative entry, at the end of the answer or at the
            // maximum. The answer {12, 7, -1, 3} writes 12 and 7, and the 3 is ignored.
            while (n < BATTLE_ACTION_TARGET_MAX && n < static_cast<int>(answer.size()) &&
                   answer[static_cast<size_t>(n)] >= 0) {
                targets[n] = answer[static_cast<size_t>(n)];
                ++n;
            }
            // Ends the new list so that count() does not run on into old targets. When the maximum
            // was copied, n equals BATTLE_ACTION_TARGET_MAX, so the caller's array must hold one
            // element more than that.
            targets[n] = -1;
        }
    }
    lua_settop(L, top);
    // Counts again because the list may have been rewritten. After the answer {12, 7, -1, 3} this
    // gives 2.
    return count();
}

void NPC_Lua_NL_EnemyCommandCallBack(int battle, int slot, int filter, int kind, int target, int techId) {
    lua_State* L = Script_Lua;
    if (L == nullptr) {
        NPC_Lua_PrintNoScript(__LINE__);
        return;
    }
    LuaTurn turn;
    if (!turn.ok()) return;
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 10) || !pushHandler(L, LuaEvent::EnemyCommandEvent, top)) return;
    // The second argument is a fixed 1, and the other six are the parameters in their own order.
    const int args[7] = {battle, 1, slot, filter, kind, target, techId};
    for (int v : args) lua_pushinteger(L, v);
    // The handler is called for its effects. Its result is not read and goes away with the
    // lua_settop below.
    callPushed(L, LuaEvent::EnemyCommandEvent, 7);
    lua_settop(L, top);
}

namespace {

constexpr int kMsgPveWinErr = 1605;  // "[LUA]NPC_Lua_PVEWinCallBack Lua Err :%d(%s)\n"
constexpr int kMsgPvpWinErr = 1758;  // "[LUA]NPC_Lua_PVPWinCallBack Lua Err :%d(%s)\n"

// Runs a script function chosen by name for one battle instead of the registered handler of an
// event. `line` comes from the caller so that the message about a missing script state points at
// the callback and not at this helper. `n` must match the length of `args`.
void callWinFunction(const char* function, const int* args, int n, int errorMsg, int line) {
    lua_State* L = Script_Lua;
    if (L == nullptr) {
        NPC_Lua_PrintNoScript(line);
        return;
    }
    LuaTurn turn;
    // A refused turn is reported in the same message as a failed call, with LUA_ERRRUN as the
    // status. The event callers above return without printing here.
    if (!turn.ok()) {
        CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, errorMsg, LUA_ERRRUN, LUA_TURN_REFUSED));
        return;
    }
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, n + 4)) return;
    // There is no lua_isfunction test as in pushHandler. A name with no function behind it pushes
    // nil, and calling nil fails inside the protected call, so the mistake is printed below with
    // Lua's own error text.
    lua_getglobal(L, function ? function : "");
    for (int i = 0; i < n; ++i) lua_pushinteger(L, args[i]);
    // No results are requested, so after a success nothing is left on the stack, and after a
    // failure the error text is on top.
    const int status = LUA_pcallLimited(L, n, 0);
    if (status != 0)
        CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, errorMsg, status, NPC_Lua_ErrorText(L, -1)));
    lua_settop(L, top);
}

}  // namespace

void NPC_Lua_PVEWinCallBack(const char* function, int battle, int charIndex) {
    const int args[] = {battle, charIndex};
    // The count 2 is the length of the array above and has to change along with it.
    callWinFunction(function, args, 2, kMsgPveWinErr, __LINE__);
}

void NPC_Lua_PVPWinCallBack(const char* function, int battle) {
    const int args[] = {battle};
    callWinFunction(function, args, 1, kMsgPvpWinErr, __LINE__);
}

// ---- plain battle events ---------------------------------------------------------------------------

void NPC_Lua_FireBattleOverEvent(int battle) {
    const int def = 0;
    // The 0 is only the default that NPC_Lua_CallEvent1 requires, as this event has no answer for
    // the battle. The other void callers pass their `def` for the same reason.
    NPC_Lua_CallEvent1(Script_Lua, LuaEvent::BattleOverEvent, &def, battle);
}

void NPC_Lua_FireBeforeBattleTurnEvent(int battle, int turn) {
    const int def = 0;
    NPC_Lua_CallEvent2(Script_Lua, LuaEvent::BeforeBattleTurnEvent, &def, battle, turn);
}

void NPC_Lua_FireBeforeBattleTurnStartEvent(int battle, int turn) {
    const int def = 0;
    NPC_Lua_CallEvent2(Script_Lua, LuaEvent::BeforeBattleTurnStartEvent, &def, battle, turn);
}

void NPC_Lua_FireAfterBattleTurnEvent(int battle, int turn) {
    const int def = 0;
    NPC_Lua_CallEvent2(Script_Lua, LuaEvent::AfterBattleTurnEvent, &def, battle, turn);
}

bool NPC_Lua_FireBattleNextEnemyEvent(int battle, int argument, std::vector<int32_t>& out) {
    // Emptied before the first early return, so the caller does not find an earlier wave's numbers
    // in it when false comes back.
    out.clear();
    lua_State* L = Script_Lua;
    if (L == nullptr) return false;
    LuaTurn turn;
    if (!turn.ok()) return false;
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 6) || !pushHandler(L, LuaEvent::BattleNextEnemyEvent, top)) return false;
    lua_pushinteger(L, battle);
    lua_pushinteger(L, argument);
    if (callPushed(L, LuaEvent::BattleNextEnemyEvent, 2))
        NPC_Lua_ToIntVector(out, IntVectorDefault{{}, -1}, L);
    lua_settop(L, top);
    // True means that a handler was found and called, even if it raised an error, in which case
    // `out` is still empty. A caller has to look at both the return value and the vector.
    return true;
}

void NPC_Lua_FireBattleNextEnemyInitEvent(int battle, int encount, int argument) {
    const int def = 0;
    NPC_Lua_CallEvent3(Script_Lua, LuaEvent::BattleNextEnemyInitEvent, &def, battle, encount, argument);
}

int NPC_Lua_FireBattleCalcDexEvent(int battle, int actorIndex, int action, int sideFlags, int speed) {
    // The speed is the last argument and also the default, so without an answer the battle goes on
    // with the speed it had worked out.
    return NPC_Lua_CallEvent5(Script_Lua, LuaEvent::BattleCalcDexEvent, &speed, battle, actorIndex, action,
                              sideFlags, speed);
}

void NPC_Lua_FireBattleBeforeActionEvent(int battle, int actorIndex, LuaNativeFunction queue) {
    // The native function `queue` is handed on with the event, and nothing is returned to the
    // battle.
    NPC_Lua_CallEvent2Fn(Script_Lua, LuaEvent::BattleBeforeActionEvent, queue, battle, actorIndex);
}

void NPC_Lua_FireBattleAfterActionEvent(int battle, int actorIndex, LuaNativeFunction queue) {
    NPC_Lua_CallEvent2Fn(Script_Lua, LuaEvent::BattleAfterActionEvent, queue, battle, actorIndex);
}

bool NPC_Lua_FireBattleLuaSkillEvent(int battle, int actorIndex, LuaNativeFunction header,
                                     LuaNativeFunction hit) {
    lua_State* L = Script_Lua;
    if (L == nullptr) return false;
    LuaTurn turn;
    if (!turn.ok()) return false;
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 8) || !pushHandler(L, LuaEvent::BattleLuaSkillEvent, top)) return false;
    lua_pushinteger(L, battle);
    lua_pushinteger(L, actorIndex);
    // A missing function is pushed as nil and not left out, so that the handler still receives
    // four arguments, with `hit` in fourth place even when `header` is null.
    if (header != nullptr)
        lua_pushcfunction(L, header);
    else
        lua_pushnil(L);
    if (hit != nullptr)
        lua_pushcfunction(L, hit);
    else
        lua_pushnil(L);
    callPushed(L, LuaEvent::BattleLuaSkillEvent, 4);
    lua_settop(L, top);
    // True says that the handler was called, not that it succeeded. Its result is dropped and an
    // error has already been printed by callPushed.
    return true;
}

int NPC_Lua_FireBattleSurpriseEvent(int battle, int surprise) {
    return NPC_Lua_CallEvent2(Script_Lua, LuaEvent::BattleSurpriseEvent, &surprise, battle, surprise);
}

void NPC_Lua_FireBattlePreEvent(int battle) {
    const int def = 0;
    NPC_Lua_CallEvent1(Script_Lua, LuaEvent::BattlePreEvent, &def, battle);
}

void NPC_Lua_FireBattleStartEvent(int battle) {
    // Testing for a handler first keeps the message about a missing script state quiet when no
    // script has asked for this event.
    if (NPC_Lua_GetEventFunc(LuaEvent::BattleStartEvent) == nullptr) return;
    if (Script_Lua == nullptr) {
        NPC_Lua_PrintNoScript(__LINE__);
        return;
    }
    const int def = 0;
    NPC_Lua_CallEvent1(Script_Lua, LuaEvent::BattleStartEvent, &def, battle);
}

int NPC_Lua_FireBattleDodgeRateEvent(int battle, int attackerIndex, int defenderIndex, int rate) {
    return NPC_Lua_CallEvent4(Script_Lua, LuaEvent::BattleDodgeRateEvent, &rate, battle, attackerIndex,
                              defenderIndex, rate);
}

int NPC_Lua_FireCalcCriticalRateEvent(int attackerIndex, int defenderIndex, int rate) {
    return NPC_Lua_CallEvent3(Script_Lua, LuaEvent::CalcCriticalRateEvent, &rate, attackerIndex,
                              defenderIndex, rate);
}

int NPC_Lua_FireTribeRateEvent(int attackerIndex, int defenderIndex, int rate) {
    return NPC_Lua_CallEvent3(Script_Lua, LuaEvent::TribeRateEvent, &rate, attackerIndex, defenderIndex,
                              rate);
}

// Unlike the other rate events, this one carries a double in both directions and so cannot use the
// integer callers. It works the stack itself to keep the fraction, so that a rate of 1.25 reaches
// the script as 1.25.
double NPC_Lua_FireBattleMagicDamageRateEvent(int battle, int casterIndex, int targetIndex, double rate) {
    if (NPC_Lua_GetEventFunc(LuaEvent::BattleMagicDamageRateEvent) == nullptr) return rate;
    lua_State* L = Script_Lua;
    if (L == nullptr) {
        NPC_Lua_PrintNoScript(__LINE__);
        return rate;
    }
    LuaTurn turn;
    if (!turn.ok()) return rate;
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 8) || !pushHandler(L, LuaEvent::BattleMagicDamageRateEvent, top)) return rate;
    lua_pushinteger(L, battle);
    lua_pushinteger(L, casterIndex);
    lua_pushinteger(L, targetIndex);
    lua_pushnumber(L, rate);
    double result = rate;
    // lua_isnumber also accepts a string that reads as a number, so an answer of "1.5" counts as
    // 1.5. Other types keep the given rate.
    if (callPushed(L, LuaEvent::BattleMagicDamageRateEvent, 4) && lua_isnumber(L, -1)) {
        const double v = lua_tonumber(L, -1);
        // A script can produce infinity or NaN, for example from 1/0 or 0/0. Those are dropped so
        // that they do not spread through the damage calculation.
        if (std::isfinite(v)) result = v;
    }
    lua_settop(L, top);
    return result;
}

int NPC_Lua_FireBattleMagicRssRateEvent(int battle, int casterIndex, int targetIndex, int resistance) {
    return NPC_Lua_CallEvent4(Script_Lua, LuaEvent::BattleMagicRssRateEvent, &resistance, battle, casterIndex,
                              targetIndex, resistance);
}

int NPC_Lua_FireCheckDummyDollEvent(int defenderIndex, int battle, int damage, int kind) {
    // The default here is 1, not 0 and not one of the arguments, so callers must expect 1 when no
    // handler answers.
    const int def = 1;
    return NPC_Lua_CallEvent4(Script_Lua, LuaEvent::CheckDummyDollEvent, &def, defenderIndex, battle, damage,
                              kind);
}

int NPC_Lua_FireBattleStatusResistanceEvent(int battle, int attackerIndex, int defenderIndex, int roll,
                                            int rate) {
    // The roll is passed for the handler to look at, but the rate is the default and the value
    // being asked for.
    return NPC_Lua_CallEvent5(Script_Lua, LuaEvent::BattleStatusResistanceEvent, &rate, battle, attackerIndex,
                              defenderIndex, roll, rate);
}

void NPC_Lua_FireBattleStatusReflectionEvent(int battle, int charIndex) {
    const int def = 0;
    NPC_Lua_CallEvent2(Script_Lua, LuaEvent::BattleStatusReflectionEvent, &def, battle, charIndex);
}

void NPC_Lua_FireResetCharaBattleStateEvent(int charIndex) {
    const int def = 0;
    NPC_Lua_CallEvent1(Script_Lua, LuaEvent::ResetCharaBattleStateEvent, &def, charIndex);
}

int NPC_Lua_FireCalcFpConsumeEvent(int charIndex, int techId, int cost) {
    return NPC_Lua_CallEvent3(Script_Lua, LuaEvent::CalcFpConsumeEvent, &cost, charIndex, techId, cost);
}

// Without a handler the experience comes back unchanged and nothing else is checked. With one,
// negative numbers mark the reason the event was not fired: -1 for no script state, -2 for an
// invalid character and -3 for a negative index. Callers must tell these apart from an amount of
// experience.
int NPC_Lua_FireGetExpEvent(Chara* chara, int exp) {
    if (NPC_Lua_GetEventFunc(LuaEvent::GetExpEvent) == nullptr) return exp;
    if (Script_Lua == nullptr) {
        NPC_Lua_PrintNoScript(__LINE__);
        return -1;
    }
    if (!validChara(chara)) return -2;
    if (ownIndex(chara) < 0) return -3;
    return NPC_Lua_CallEvent2(Script_Lua, LuaEvent::GetExpEvent, &exp, ownIndex(chara), exp);
}

void NPC_Lua_FireCharaAfterUpLevelEvent(int charIndex, int levels) {
    const int def = 0;
    NPC_Lua_CallEvent2(Script_Lua, LuaEvent::CharaAfterUpLevelEvent, &def, charIndex, levels);
}

// Lets a script take over a summon by returning a table of exactly three numbers, which go to
// `out` in order. False means that the script did not take it.
bool NPC_Lua_NL_BattleSummonEnemyCallBack(int battle, Chara* summoner, int enemyId, int out[3]) {
    lua_State* L = Script_Lua;
    if (L == nullptr || !validChara(summoner)) return false;
    LuaTurn turn;
    if (!turn.ok()) return false;
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 10) || !pushHandler(L, LuaEvent::BattleSummonEnemyEvent, top)) return false;
    // The handler receives five arguments, the last two being fixed zeros.
    const int args[5] = {battle, ownIndex(summoner), enemyId, 0, 0};
    for (int v : args) lua_pushinteger(L, v);
    bool taken = false;
    // The length must be exactly 3, so a table of two or four entries is refused as a whole. The
    // tests run from left to right, so lua_objlen is asked only about a table.
    if (callPushed(L, LuaEvent::BattleSummonEnemyEvent, 5) && lua_istable(L, -1) && lua_objlen(L, -1) == 3) {
        taken = true;
        for (int i = 0; i < 3 && taken; ++i) {
            lua_rawgeti(L, -1, i + 1);
            // lua_type is stricter than lua_isnumber and refuses a string such as "7". Entries are
            // stored as they pass, so {5, "7", 9} writes out[0] and then returns false, and `out`
            // is meaningful only after true.
            taken = lua_type(L, -1) == LUA_TNUMBER;
            if (taken) out[i] = LUA_clampToInt(lua_tonumber(L, -1));
            // Popping the entry puts the table back at -1, where the next lua_rawgeti expects it.
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
    return taken;
}

void NPC_Lua_FireBattleSummonedEnemyEvent(int battle, int summonerIndex, int summonedIndex) {
    const int def = 0;
    NPC_Lua_CallEvent3(Script_Lua, LuaEvent::BattleSummonedEnemyEvent, &def, battle, summonerIndex,
                       summonedIndex);
}
