#pragma once
// The events the server itself fires, in the registry's order, each with the form of the arguments
// it hands its handler. Server callers name the event by its LuaEvent; a caller whose form differs
// from the event's does not compile.

// What an event passes to its handler, which decides the caller that may fire it.
enum class LuaEventArgs {
    NONE,       // NPC_Lua_CallEvent0
    INT1,       // NPC_Lua_CallEvent1 (or NPC_Lua_PCallInt1)
    INT2,       // NPC_Lua_CallEvent2
    INT3,       // NPC_Lua_CallEvent3
    INT4,       // NPC_Lua_CallEvent4
    INT5,       // NPC_Lua_CallEvent5
    INT6,       // NPC_Lua_CallEvent6
    INT2_STR2,  // two integers, then two texts: NPC_Lua_CallEvent2Str2
    INT2_FN,    // two integers, then the battle's action-queue function: NPC_Lua_CallEvent2Fn
    OWN,        // texts among the integers, reals, tables, more than six integers or a table answer:
                // its caller pushes the arguments itself (the note on the row says what they are)
    NOT_FIRED,  // scripts may register a handler, but the server never fires it
};

// name, arguments
#define LUA_EVENT_LIST(X)                                                  \
    X(LoginEvent, INT1)                                                    \
    X(LoginGateEvent, INT1)                                                \
    X(LogoutEvent, INT1)                                                   \
    X(DropEvent, INT1)                                                     \
    X(ShutDownEvent, NONE)                                                 \
    X(GatherTechUsedEvent, NOT_FIRED)                                      \
    X(TalkEvent, OWN) /* index, line, colour, area, size */                \
    X(RightClickEvent, INT2)                                               \
    X(LevelUpEvent, INT2)                                                  \
    X(PetLevelUpEvent, INT3)                                               \
    X(PetTimeDeleteEvent, INT1)                                            \
    X(PetFieldEvent, INT3)                                                 \
    X(PetDropEvent, INT2)                                                  \
    X(PetPickUpEvent, INT2)                                                \
    X(GetExpEvent, INT2)                                                   \
    X(GetLevelExpEvent, INT2)                                              \
    X(GetLoginPointEvent, INT5)                                            \
    X(BattleSkillExpEvent, INT3)                                           \
    X(ProductSkillExpEvent, INT3)                                          \
    X(BattleStartEvent, INT1)                                              \
    X(BattleOverEvent, INT1)                                               \
    X(BattleExitEvent, INT3)                                               \
    X(BattleEscapeEvent, INT3)                                             \
    X(BattleActionEvent, INT5)                                             \
    X(CharActionEvent, INT2)                                               \
    X(PartyEvent, INT3)                                                    \
    X(HeadCoverEvent, INT2)                                                \
    X(RankUpEvent, INT3)                                                   \
    X(WarpEvent, OWN)      /* index and 8 ints; answers a table */         \
    X(AfterWarpEvent, OWN) /* index and 8 ints */                          \
    X(ResetCharaBattleStateEvent, INT1)                                    \
    X(CharaDeletedEvent, OWN) /* account key text, 2 ints */               \
    X(BeforeCharaSaveEvent, INT1)                                          \
    X(CharaSavedEvent, INT2)                                               \
    X(AfterCalcCharaStatusEvent, INT1)                                     \
    X(AfterCalcCharaBpEvent, INT1)                                         \
    X(StatusCalcEvent, INT1)                                               \
    X(ItemBoxEncountRateEvent, OWN) /* 8 ints */                           \
    X(ItemBoxEncountEvent, OWN)     /* 6 ints; answers a table */          \
    X(ItemBoxLootEvent, OWN)        /* 8 ints */                           \
    X(ItemBoxGenerateEvent, OWN)    /* 4 ints; answers a table */          \
    X(TribeRateEvent, INT3)                                                \
    X(PreItemPickUpEvent, INT2)                                            \
    X(ItemPickUpEvent, INT2)                                               \
    X(PreItemDropEvent, INT2)                                              \
    X(ItemDropEvent, INT2)                                                 \
    X(ItemInitEvent, INT2)                                                 \
    X(ItemUseEvent, INT3)                                                  \
    X(ItemAttachEvent, INT2)                                               \
    X(ItemDetachEvent, INT2)                                               \
    X(ItemOverLapEvent, INT4)                                              \
    X(MergeItemEvent, INT5)                                                \
    X(ItemExpansionEvent, OWN) /* 3 ints, a text; answers a text */        \
    X(ItemConsumeEvent, INT4)                                              \
    X(CalcFpConsumeEvent, INT3)                                            \
    X(BattleSurpriseEvent, INT2)                                           \
    X(BattlePreEvent, INT1)                                                \
    X(BattleInjuryEvent, INT5)                                             \
    X(BeforeBattleTurnEvent, INT2)                                         \
    X(BeforeBattleTurnStartEvent, INT2)                                    \
    X(AfterBattleTurnEvent, INT2)                                          \
    X(BattleNextEnemyEvent, OWN) /* 2 ints; answers a table */             \
    X(BattleNextEnemyInitEvent, INT3)                                      \
    X(CalcCriticalRateEvent, INT3)                                         \
    X(EnemyCommandEvent, OWN) /* 7 ints */                                 \
    X(BattleSummonEnemyEvent, INT5)                                        \
    X(BattleSummonedEnemyEvent, INT3)                                      \
    X(CheckDummyDollEvent, INT4)                                           \
    X(BattleDodgeRateEvent, INT4)                                          \
    X(BattleCounterRateEvent, INT4)                                        \
    X(BattleSealRateEvent, INT4)                                           \
    X(SealEvent, INT3)                                                     \
    X(BattleStatusReflectionEvent, INT2)                                   \
    X(BattleMagicDamageRateEvent, OWN) /* 3 ints, a real */                \
    X(ScriptCallEvent, INT2_STR2)                                          \
    X(TitleCheckCallEvent, INT3)                                           \
    X(TitleChangedEvent, INT3)                                             \
    X(BattleMagicRssRateEvent, INT4)                                       \
    X(DamageCalculateEvent, OWN)     /* 13 ints */                         \
    X(BattleHealCalculateEvent, OWN) /* 13 ints */                         \
    X(HttpRequestEvent, OWN)         /* the request; answers a text */     \
    X(HttpResultEvent, OWN)          /* the result of a request */         \
    X(GatherItemEvent, INT4)                                               \
    X(BattleGetProfitEvent, INT6)                                          \
    X(ItemDurabilityChangedEvent, INT5)                                    \
    X(VSEnemyCreateEvent, OWN)      /* 3 ints, a table; answers a table */ \
    X(BattleActionTargetEvent, OWN) /* 5 ints, a table; answers a table */ \
    X(BattleSkillCheckEvent, OWN)   /* 2 ints, a table; answers a table */ \
    X(BattleLuaSkillEvent, OWN)     /* 2 ints, 2 functions */              \
    X(BattleCalcDexEvent, INT5)                                            \
    X(CharaStallSoldEvent, INT5)                                           \
    X(CharaStallStartEvent, INT1)                                          \
    X(CharaStallEndEvent, INT1)                                            \
    X(CharaStallBrowseEvent, INT2)                                         \
    X(ItemDropRateEvent, INT5)                                             \
    X(StealItemEmitRateEvent, INT5)                                        \
    X(BattlePetLeaveCheckEvent, INT6)                                      \
    X(CharaAfterUpLevelEvent, INT2)                                        \
    X(AutoBattleCommandEvent, INT2)                                        \
    X(BattleBeforeActionEvent, INT2_FN)                                    \
    X(BattleAfterActionEvent, INT2_FN)                                     \
    X(BattleStatusResistanceEvent, INT5)                                   \
    X(JudgeItemEvent, INT6)                                                \
    X(RepairItemEvent, INT6)                                               \
    X(TechOptionEvent, OWN) /* int, text, 2 ints */

// Events the server fires that hold no fixed slot: they are found by name among the events that
// scripts register, like the scripts' own.
#define LUA_SCRIPT_EVENT_LIST(X) X(Init, NONE)

enum class LuaEvent : int {
#define LUA_EVENT_ENUM(name, args) name,
    LUA_EVENT_LIST(LUA_EVENT_ENUM) LUA_SCRIPT_EVENT_LIST(LUA_EVENT_ENUM)
#undef LUA_EVENT_ENUM
};

#define LUA_EVENT_ONE(name, args) +1
// The fixed slots: the events of LUA_EVENT_LIST.
constexpr int LUA_EVENT_COUNT = 0 LUA_EVENT_LIST(LUA_EVENT_ONE);
#undef LUA_EVENT_ONE
constexpr int LUA_EVENT_NAME_SIZE = 64;

#define LUA_EVENT_ARGS(name, args) LuaEventArgs::args,
inline constexpr LuaEventArgs LuaEventArgTable[] = {LUA_EVENT_LIST(LUA_EVENT_ARGS)
                                                        LUA_SCRIPT_EVENT_LIST(LUA_EVENT_ARGS)};
#undef LUA_EVENT_ARGS
#define LUA_EVENT_TEXT(name, args) #name,
inline constexpr const char* LuaScriptEventNames[] = {LUA_SCRIPT_EVENT_LIST(LUA_EVENT_TEXT)};
#undef LUA_EVENT_TEXT

// The names of the fixed slots, each in 64 bytes.
extern const char EventSlotNames[LUA_EVENT_COUNT][LUA_EVENT_NAME_SIZE];

// True for an event with a fixed slot, false for one found by name (Init).
constexpr bool LUA_hasEventSlot(LuaEvent e) {
    return static_cast<int>(e) < LUA_EVENT_COUNT;
}

constexpr LuaEventArgs LUA_eventArgs(LuaEvent e) {
    return LuaEventArgTable[static_cast<int>(e)];
}

inline const char* LUA_eventName(LuaEvent e) {
    const int i = static_cast<int>(e);
    return LUA_hasEventSlot(e) ? EventSlotNames[i] : LuaScriptEventNames[i - LUA_EVENT_COUNT];
}

// Never defined: the check below calls it only for a caller whose form is not the event's, and the
// call in a constant evaluation stops the build with this name in the message.
void LUA_eventFiredWithOtherArguments();

// The event argument of a caller of form `Form`. Built from a LuaEvent while compiling: the caller
// writes the event itself, and one whose arguments differ from the event's is refused there.
template <LuaEventArgs Form>
struct LuaEventCall {
    consteval LuaEventCall(LuaEvent e) : event(e) {
        if (LUA_eventArgs(e) != Form) LUA_eventFiredWithOtherArguments();
    }
    LuaEvent event;
};
