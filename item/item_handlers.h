#pragma once
// The native item handlers that item data and saved items name in their handler fields.
//
// Each handler has the call form of its kind: init (the item record), watch (the item's object
// seen by an acting object), use (user, target, slot, extra), attach / detach / drop / pick-up
// (character, item index) and pre-pick-up (the same, -1 refuses). The function-name table binds
// them by name and keeps them as ItemFunction, together with their form, so a caller can check the
// form before it casts back.

struct Chara;
struct ItemRecord;

using ItemInitHandler = int(ItemRecord* item);  // 0: the item cannot be made
using ItemWatchHandler = void(int objIndex, int actorObjIndex, int action, int x, int y, int dir, int* data,
                              int count, const char* text);
using ItemUseHandler = void(Chara* user, Chara* target, int slot, int extra);
using ItemCharaItemHandler = void(Chara* chara, int itemIndex);  // attach, detach, drop, pick-up
using ItemPrePickupHandler = int(Chara* chara, int itemIndex);   // -1 refuses the pick-up

enum class ItemHandlerForm { Init, Watch, Use, CharaItem, PrePickup };

// A handler of any form; call it only through its own form (reinterpret_cast back).
using ItemFunction = void (*)();

constexpr ItemHandlerForm ITEM_handlerForm(ItemInitHandler*) {
    return ItemHandlerForm::Init;
}
constexpr ItemHandlerForm ITEM_handlerForm(ItemWatchHandler*) {
    return ItemHandlerForm::Watch;
}
constexpr ItemHandlerForm ITEM_handlerForm(ItemUseHandler*) {
    return ItemHandlerForm::Use;
}
constexpr ItemHandlerForm ITEM_handlerForm(ItemCharaItemHandler*) {
    return ItemHandlerForm::CharaItem;
}
constexpr ItemHandlerForm ITEM_handlerForm(ItemPrePickupHandler*) {
    return ItemHandlerForm::PrePickup;
}

// Every bindable handler with its form. IuBA and IuPE are known to data files only by their
// four-letter names.
#define ITEM_HANDLER_LIST(X)                       \
    X(ITEM_DeleteByWatched, ItemWatchHandler)      \
    X(ITEM_DeleteTimeWatched, ItemWatchHandler)    \
    X(ITEMBOX_pickupfunc, ItemCharaItemHandler)    \
    X(ITEMBOX_prepickupfunc, ItemPrePickupHandler) \
    X(ITEMBOX_usefunc, ItemUseHandler)             \
    X(ITEMBOX_useKey, ItemUseHandler)              \
    X(ITEM_useMap, ItemUseHandler)                 \
    X(ITEM_useWarp, ItemUseHandler)                \
    X(ITEM_initMasterKey, ItemInitHandler)         \
    X(ITEM_useMasterKey, ItemUseHandler)           \
    X(ITEM_useProfileCard, ItemUseHandler)         \
    X(ChangeItem, ItemUseHandler)                  \
    X(UseShowWindow, ItemUseHandler)               \
    X(PickupShowWindow, ItemPrePickupHandler)      \
    X(ITEM_initSacrifice, ItemInitHandler)         \
    X(ITEM_useTimecard, ItemUseHandler)            \
    X(ITEM_useResetStatus, ItemUseHandler)         \
    X(ITEM_useRecovery, ItemUseHandler)            \
    X(ITEM_useSeal, ItemUseHandler)                \
    X(ITEM_useMagicAttack, ItemUseHandler)         \
    X(ITEM_pickupDice, ItemCharaItemHandler)       \
    X(ITEM_dropDice, ItemCharaItemHandler)         \
    X(ITEM_useTohelos, ItemUseHandler)             \
    X(ITEM_useCashTohelos, ItemUseHandler)         \
    X(ITEM_useInverseTohelos, ItemUseHandler)      \
    X(ITEM_useCashInTohelos, ItemUseHandler)       \
    X(ITEM_useMystery, ItemUseHandler)             \
    X(ITEM_initLotteryGold, ItemInitHandler)       \
    X(ITEM_useLotteryGold, ItemUseHandler)         \
    X(ITEM_initLotteryPet, ItemInitHandler)        \
    X(ITEM_useLotteryPet, ItemUseHandler)          \
    X(ITEM_initLotteryItem, ItemInitHandler)       \
    X(ITEM_useLotteryItem, ItemUseHandler)         \
    X(ITEM_useChangeStatus, ItemUseHandler)        \
    X(ITEM_useShovel, ItemUseHandler)              \
    X(ITEM_useChangeImage, ItemUseHandler)         \
    X(ITEM_guildmon, ItemUseHandler)               \
    X(ITEM_useSkillExpUp, ItemUseHandler)          \
    X(ITEM_initStampItem, ItemInitHandler)         \
    X(ITEM_useBomb, ItemUseHandler)                \
    X(ITEM_useFame, ItemUseHandler)                \
    X(ITEM_useChangePetStatus, ItemUseHandler)     \
    X(ITEM_useMetamorphosis, ItemUseHandler)       \
    X(core_PetWatch, ItemWatchHandler)             \
    X(ITEM_useIuBA, ItemUseHandler)                \
    X(ITEM_useIuPE, ItemUseHandler)

#define ITEM_DECLARE_HANDLER(name, form) form name;
ITEM_HANDLER_LIST(ITEM_DECLARE_HANDLER)
#undef ITEM_DECLARE_HANDLER
