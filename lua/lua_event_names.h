#pragma once
// The events the server itself fires, in the registry's order. Server callers pass
// LUA_eventName(LuaEvent::X), which the registry resolves by position without comparing text.

#define LUA_EVENT_LIST(X)          \
    X(LoginEvent)                  \
    X(LoginGateEvent)              \
    X(LogoutEvent)                 \
    X(DropEvent)                   \
    X(ShutDownEvent)               \
    X(GatherTechUsedEvent)         \
    X(TalkEvent)                   \
    X(RightClickEvent)             \
    X(LevelUpEvent)                \
    X(PetLevelUpEvent)             \
    X(PetTimeDeleteEvent)          \
    X(PetFieldEvent)               \
    X(PetDropEvent)                \
    X(PetPickUpEvent)              \
    X(GetExpEvent)                 \
    X(GetLevelExpEvent)            \
    X(GetLoginPointEvent)          \
    X(BattleSkillExpEvent)         \
    X(ProductSkillExpEvent)        \
    X(BattleStartEvent)            \
    X(BattleOverEvent)             \
    X(BattleExitEvent)             \
    X(BattleEscapeEvent)           \
    X(BattleActionEvent)           \
    X(CharActionEvent)             \
    X(PartyEvent)                  \
    X(HeadCoverEvent)              \
    X(RankUpEvent)                 \
    X(WarpEvent)                   \
    X(AfterWarpEvent)              \
    X(ResetCharaBattleStateEvent)  \
    X(CharaDeletedEvent)           \
    X(BeforeCharaSaveEvent)        \
    X(CharaSavedEvent)             \
    X(AfterCalcCharaStatusEvent)   \
    X(AfterCalcCharaBpEvent)       \
    X(StatusCalcEvent)             \
    X(ItemBoxEncountRateEvent)     \
    X(ItemBoxEncountEvent)         \
    X(ItemBoxLootEvent)            \
    X(ItemBoxGenerateEvent)        \
    X(TribeRateEvent)              \
    X(PreItemPickUpEvent)          \
    X(ItemPickUpEvent)             \
    X(PreItemDropEvent)            \
    X(ItemDropEvent)               \
    X(ItemInitEvent)               \
    X(ItemUseEvent)                \
    X(ItemAttachEvent)             \
    X(ItemDetachEvent)             \
    X(ItemOverLapEvent)            \
    X(MergeItemEvent)              \
    X(ItemExpansionEvent)          \
    X(ItemConsumeEvent)            \
    X(CalcFpConsumeEvent)          \
    X(BattleSurpriseEvent)         \
    X(BattlePreEvent)              \
    X(BattleInjuryEvent)           \
    X(BeforeBattleTurnEvent)       \
    X(BeforeBattleTurnStartEvent)  \
    X(AfterBattleTurnEvent)        \
    X(BattleNextEnemyEvent)        \
    X(BattleNextEnemyInitEvent)    \
    X(CalcCriticalRateEvent)       \
    X(EnemyCommandEvent)           \
    X(BattleSummonEnemyEvent)      \
    X(BattleSummonedEnemyEvent)    \
    X(CheckDummyDollEvent)         \
    X(BattleDodgeRateEvent)        \
    X(BattleCounterRateEvent)      \
    X(BattleSealRateEvent)         \
    X(SealEvent)                   \
    X(BattleStatusReflectionEvent) \
    X(BattleMagicDamageRateEvent)  \
    X(ScriptCallEvent)             \
    X(TitleCheckCallEvent)         \
    X(TitleChangedEvent)           \
    X(BattleMagicRssRateEvent)     \
    X(DamageCalculateEvent)        \
    X(BattleHealCalculateEvent)    \
    X(HttpRequestEvent)            \
    X(HttpResultEvent)             \
    X(GatherItemEvent)             \
    X(BattleGetProfitEvent)        \
    X(ItemDurabilityChangedEvent)  \
    X(VSEnemyCreateEvent)          \
    X(BattleActionTargetEvent)     \
    X(BattleSkillCheckEvent)       \
    X(BattleLuaSkillEvent)         \
    X(BattleCalcDexEvent)          \
    X(CharaStallSoldEvent)         \
    X(CharaStallStartEvent)        \
    X(CharaStallEndEvent)          \
    X(CharaStallBrowseEvent)       \
    X(ItemDropRateEvent)           \
    X(StealItemEmitRateEvent)      \
    X(BattlePetLeaveCheckEvent)    \
    X(CharaAfterUpLevelEvent)      \
    X(AutoBattleCommandEvent)      \
    X(BattleBeforeActionEvent)     \
    X(BattleAfterActionEvent)      \
    X(BattleStatusResistanceEvent) \
    X(JudgeItemEvent)              \
    X(RepairItemEvent)             \
    X(TechOptionEvent)

enum class LuaEvent : int {
#define LUA_EVENT_ENUM(name) name,
    LUA_EVENT_LIST(LUA_EVENT_ENUM)
#undef LUA_EVENT_ENUM
        Count
};

constexpr int LUA_EVENT_COUNT = static_cast<int>(LuaEvent::Count);
constexpr int LUA_EVENT_NAME_SIZE = 64;

// The names in fixed 64-byte slots.
extern const char EventSlotNames[LUA_EVENT_COUNT][LUA_EVENT_NAME_SIZE];

inline const char* LUA_eventName(LuaEvent e) {
    return EventSlotNames[static_cast<int>(e)];
}
