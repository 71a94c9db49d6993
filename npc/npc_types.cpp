// The NPC type table with its name lookup, the copy of a type's handlers into a character, the NPC
// work block accessor and the window-table dispatch shared by the window-talking types.

#include "npc/npc_types.h"

#include <strings.h>

#include <type_traits>

#include "char/char_base.h"
#include "char/char_loop.h"
#include "char/char_view.h"
#include "npc/npc_bankman.h"
#include "npc/npc_charm.h"
#include "npc/npc_dengon.h"
#include "npc/npc_dustbox.h"
#include "npc/npc_event.h"
#include "npc/npc_house.h"
#include "npc/npc_infoman.h"
#include "npc/npc_field.h"
#include "npc/npc_foodbox.h"
#include "npc/npc_guildmonster.h"
#include "npc/npc_guild.h"
#include "npc/npc_guildtax.h"
#include "npc/npc_itembox.h"
#include "npc/npc_itemboxex.h"
#include "npc/npc_itemcount.h"
#include "npc/npc_itemshop.h"
#include "npc/npc_playersearch.h"
#include "npc/npc_ranking.h"
#include "npc/npc_seplay.h"
#include "npc/npc_shop.h"
#include "npc/npc_skillmaster.h"
#include "npc/npc_timecard.h"
#include "npc/npc_town.h"
#include "npc/npc_trade.h"
#include "npc/npc_vehicle.h"
#include "npc/npc_warp.h"
#include "npc/npc_watchevent.h"
#include "npc/npc_watchex.h"
#include "npc/npc_windowman.h"

// The character record's callers read the slots with their own pointer types: the two must stay one
// call form, or a handler would be called through the wrong type.
static_assert(std::is_same_v<NpcInitFunc, CharInitHandler>);
// is_same_v accepts only identical types, so changing one parameter, a const or the return type on
// either side stops the build here. Change both declarations together, along with the functions
// bound to that slot.
static_assert(std::is_same_v<NpcWalkPreFunc, CharWalkPreFunc>);
static_assert(std::is_same_v<NpcWalkPostFunc, CharWalkPostFunc>);
// This pair covers the watch handlers that the rows WatchEvent, SEPlay and WatchEx bind.
static_assert(std::is_same_v<NpcWatchFunc, CharWatchFunc>);
static_assert(std::is_same_v<NpcLoopFunc, CharLoopFunc>);
// Handlers such as NPC_TownPeopleTalked pass through this pair: the NPC comes first, then the
// talker, the text, the colour and the mode. The first two are both Chara pointers, so the
// compiler can't notice if a handler swaps them.
static_assert(std::is_same_v<NpcTalkedFunc, CharTalkedFunc>);
static_assert(std::is_same_v<NpcPostOverFunc, CharPostOverFunc>);

// Rows 42 to 60 are the types of the guild, box, vehicle and exchange NPCs.
const NpcTypeEntry NpcTypeTable[NPC_TYPE_NUM] = {
    {"Warp", {.init = NPC_WarpInit}},  // 0
    {"Jobsmaster",
     {.init = NPC_ShopInit<NpcJobsmasterType>,
      .talked = NPC_ShopTalked<NpcJobsmasterType>,
      .windowTalked = NPC_ShopWindowTalked<NpcJobsmasterType>}},  // 1
    {"Skillmaster",
     {.init = NPC_ShopInit<NpcSkillmasterType>,
      .talked = NPC_ShopTalked<NpcSkillmasterType>,
      .windowTalked = NPC_SkillmasterWindowTalked}},  // 2
    {"Skillmasterd",
     {.init = NPC_ShopInit<NpcSkillmasterdType>,
      .talked = NPC_ShopTalked<NpcSkillmasterdType>,
      .windowTalked = NPC_SkillmasterdWindowTalked}},                                            // 3
    {"TownPeople", {.init = NPC_TownPeopleInit, .talked = NPC_TownPeopleTalked}},                // 4
    {"Boltac", {.init = NPC_ShopInit<NpcBoltacType>, .talked = NPC_ShopTalked<NpcBoltacType>}},  // 5
    {"Itemshop",
     {.init = NPC_ShopInit<NpcItemshopType>,
      .talked = NPC_ShopTalked<NpcItemshopType>,
      .windowTalked = NPC_ShopWindowTalked<NpcItemshopType>}},                                   // 6
    {"Healer", {.init = NPC_ShopInit<NpcHealerType>, .talked = NPC_ShopTalked<NpcHealerType>}},  // 7
    {"Event",
     {.init = NPC_EventInit,
      .loop = NPC_EventLoop,
      .talked = NPC_EventTalked,
      .windowTalked = NPC_EventWindowTalked}},  // 8
    {"StandEnemy",
     {.init = NPC_ShopInit<NpcStandEnemyType>, .talked = NPC_ShopTalked<NpcStandEnemyType>}},  // 9
    {"BossBox", {.init = NPC_ShopInit<NpcBossBoxType>}},                                       // 10
    {"Pilot", {.init = NPC_ShopInit<NpcPilotType>, .talked = NPC_ShopTalked<NpcPilotType>}},   // 11
    {"SimpleTrade",
     {.init = NPC_ShopInit<NpcSimpleTradeType>, .talked = NPC_ShopTalked<NpcSimpleTradeType>}},  // 12
    {"MineMaster",
     {.init = NPC_ShopInit<NpcMineMasterType>,
      .loop = NPC_MineMasterLoop,
      .talked = NPC_ShopTalked<NpcMineMasterType>}},  // 13
    {"Windowman",
     {.init = NPC_ShopInit<NpcWindowmanType>,
      .talked = NPC_ShopTalked<NpcWindowmanType>,
      .windowTalked = NPC_ShopWindowTalked<NpcWindowmanType>}},  // 14
    {"Itemshop2",
     {.init = NPC_ShopInit<NpcItemshop2Type>,
      .loop = NPC_ExchangeShopLoop,
      .talked = NPC_ShopTalked<NpcItemshop2Type>,
      .windowTalked = NPC_ShopWindowTalked<NpcItemshop2Type>}},  // 15
    {"Itemshop3",
     {.init = NPC_ShopInit<NpcItemshop3Type>,
      .loop = NPC_ExchangeShopLoop,
      .talked = NPC_ShopTalked<NpcItemshop3Type>,
      .windowTalked = NPC_ShopWindowTalked<NpcItemshop3Type>}},  // 16
    {"Windowhealer",
     {.init = NPC_ShopInit<NpcWindowhealerType>,
      .talked = NPC_ShopTalked<NpcWindowhealerType>,
      .windowTalked = NPC_ShopWindowTalked<NpcWindowhealerType>}},  // 17
    {"HouseMaster",
     {.init = NPC_ShopInit<NpcHouseMasterType>,
      .talked = NPC_ShopTalked<NpcHouseMasterType>,
      .windowTalked = NPC_ShopWindowTalked<NpcHouseMasterType>}},  // 18
    {"HouseWarp", {.init = NPC_ShopInit<NpcHouseWarpType>}},       // 19
    {"Injurydoctor",
     {.init = NPC_ShopInit<NpcInjurydoctorType>,
      .talked = NPC_ShopTalked<NpcInjurydoctorType>,
      .windowTalked = NPC_ShopWindowTalked<NpcInjurydoctorType>}},  // 20
    {"Dengon",
     {.init = NPC_ShopInit<NpcDengonType>,
      .talked = NPC_ShopTalked<NpcDengonType>,
      .windowTalked = NPC_ShopWindowTalked<NpcDengonType>}},  // 21
    {"Judgeman",
     {.init = NPC_ShopInit<NpcJudgemanType>,
      .talked = NPC_ShopTalked<NpcJudgemanType>,
      .windowTalked = NPC_ShopWindowTalked<NpcJudgemanType>}},  // 22
    {"Repairman",
     {.init = NPC_ShopInit<NpcRepairmanType>,
      .talked = NPC_ShopTalked<NpcRepairmanType>,
      .windowTalked = NPC_ShopWindowTalked<NpcRepairmanType>}},  // 23
    {"Bankman",
     {.init = NPC_ShopInit<NpcBankmanType>,
      .talked = NPC_ShopTalked<NpcBankmanType>,
      .windowTalked = NPC_ShopWindowTalked<NpcBankmanType>}},  // 24
    {"Billboard", {.init = NPC_BillboardInit}},                // 25
    {"Techshop",
     {.init = NPC_ShopInit<NpcTechshopType>,
      .talked = NPC_ShopTalked<NpcTechshopType>,
      .windowTalked = NPC_ShopWindowTalked<NpcTechshopType>}},                                         // 26
    {"Titleman", {.init = NPC_ShopInit<NpcTitlemanType>, .talked = NPC_ShopTalked<NpcTitlemanType>}},  // 27
    {"Spiritman",
     {.init = NPC_ShopInit<NpcSpiritmanType>,
      .talked = NPC_ShopTalked<NpcSpiritmanType>,
      .windowTalked = NPC_ShopWindowTalked<NpcSpiritmanType>}},  // 28
    {"Brushman",
     {.init = NPC_ShopInit<NpcBrushmanType>,
      .talked = NPC_ShopTalked<NpcBrushmanType>,
      .windowTalked = NPC_ShopWindowTalked<NpcBrushmanType>}},  // 29
    {"DuelRanking",
     {.init = NPC_ShopInit<NpcDuelRankingType>,
      .talked = NPC_DuelRankingTalked,
      .windowTalked = NPC_ShopWindowTalked<NpcDuelRankingType>}},  // 30
    {"Timecard",
     {.init = NPC_ShopInit<NpcTimecardType>,
      .talked = NPC_ShopTalked<NpcTimecardType>,
      .windowTalked = NPC_ShopWindowTalked<NpcTimecardType>}},  // 31
    {"GoldRanking",
     {.init = NPC_ShopInit<NpcGoldRankingType>,
      .talked = NPC_GoldRankingTalked,
      .windowTalked = NPC_ShopWindowTalked<NpcGoldRankingType>}},  // 32
    {"Disemployment",
     {.init = NPC_ShopInit<NpcDisemploymentType>,
      .talked = NPC_ShopTalked<NpcDisemploymentType>,
      .windowTalked = NPC_ShopWindowTalked<NpcDisemploymentType>}},  // 33
    {"Charm",
     {.init = NPC_ShopInit<NpcCharmType>,
      .talked = NPC_ShopTalked<NpcCharmType>,
      .windowTalked = NPC_ShopWindowTalked<NpcCharmType>}},   // 34
    {"Mic", {.init = NPC_MicInit, .talked = NPC_MicTalked}},  // 35
    {"Petshop",
     {.init = NPC_ShopInit<NpcPetshopType>,
      .talked = NPC_ShopTalked<NpcPetshopType>,
      .windowTalked = NPC_ShopWindowTalked<NpcPetshopType>}},                                          // 36
    {"Equipman", {.init = NPC_ShopInit<NpcEquipmanType>, .talked = NPC_ShopTalked<NpcEquipmanType>}},  // 37
    {"Windowhealer2",
     {.init = NPC_ShopInit<NpcWindowhealer2Type>,
      .talked = NPC_ShopTalked<NpcWindowhealer2Type>,
      .windowTalked = NPC_ShopWindowTalked<NpcWindowhealer2Type>}},  // 38
    {"HouseWarp2", {.init = NPC_ShopInit<NpcHouseWarp2Type>}},       // 39
    {"Dust",
     {.init = NPC_ShopInit<NpcDustType>,
      .talked = NPC_ShopTalked<NpcDustType>,
      .windowTalked = NPC_ShopWindowTalked<NpcDustType>}},  // 40
    {"WatchEvent",
     {.init = NPC_WatchEventInit, .watch = NPC_WatchEventWatch, .loop = NPC_WatchEventLoop}},  // 41
    {"ItemCount",
     {.init = NPC_ItemCountInit,
      .loop = NPC_ItemCountLoop,
      .talked = NPC_ItemCountTalked,
      .windowTalked = NPC_ItemCountWindowTalked}},  // 42
    {"GuildNew",
     {.init = NPC_GuildNewInit,
      .talked = NPC_GuildNewTalked,
      .windowTalked = NPC_GuildNewWindowTalked}},  // 43
    {"GuildDel",
     {.init = NPC_GuildDelInit,
      .talked = NPC_GuildDelTalked,
      .windowTalked = NPC_GuildDelWindowTalked}},  // 44
    {"GuildWarp", {.init = NPC_GuildWarpInit}},    // 45
    {"GldMonMaster",
     {.init = NPC_GldMonMasterInit,
      .talked = NPC_GldMonMasterTalked,
      .windowTalked = NPC_GldMonMasterWindowTalked}},                // 46
    {"SEPlay", {.init = NPC_SEPlayInit, .watch = NPC_SEPlayWatch}},  // 47
    {"WatchEx",
     {.init = NPC_WatchExInit,
      .watch = NPC_WatchExWatch,
      .loop = NPC_WatchEventLoop,
      .talked = NPC_EventTalked,
      .windowTalked = NPC_EventWindowTalked}},  // 48
    {"ItemBox",
     {.init = NPC_ShopInit<NpcItemBoxType>,
      .loop = NPC_ItemBoxLoop,
      .talked = NPC_ShopTalked<NpcItemBoxType>,
      .windowTalked = NPC_ShopWindowTalked<NpcItemBoxType>}},  // 49
    {"GuildMonster",
     {.init = NPC_GuildMonsterInit,
      .loop = NPC_GuildMonsterLoop,
      .talked = NPC_GuildMonsterTalked,
      .windowTalked = NPC_GuildMonsterWindowTalked}},  // 50
    {"FoodBox",
     {.init = NPC_FoodBoxInit,
      .loop = NPC_FoodBoxLoop,
      .talked = NPC_FoodBoxTalked,
      .windowTalked = NPC_FoodBoxWindowTalked}},                            // 51
    {"DustBox", {.init = NPC_DustBoxInit, .itemPut = NPC_DustBoxItemPut}},  // 52
    {"orthopedist",
     {.init = NPC_ShopInit<NpcOrthopedistType>,
      .talked = NPC_ShopTalked<NpcOrthopedistType>,
      .windowTalked = NPC_ShopWindowTalked<NpcOrthopedistType>}},           // 53
    {"ItemboxEX", {.init = NPC_ItemBoxEXInit, .loop = NPC_ItemBoxEXLoop}},  // 54
    {"guildtax",
     {.init = NPC_ShopInit<NpcGuildTaxType>,
      .loop = NPC_GuildTaxLoop,
      .talked = NPC_ShopTalked<NpcGuildTaxType>,
      .windowTalked = NPC_ShopWindowTalked<NpcGuildTaxType>}},  // 55
    {"PlayerSearch",
     {.init = NPC_PlayerSearchInit,
      .talked = NPC_PlayerSearchTalked,
      .windowTalked = NPC_PlayerSearchWindowTalked}},  // 56
    {"Vehicle",
     {.init = NPC_ShopInit<NpcVehicleType>,
      .loop = NPC_VehicleLoop,
      .talked = NPC_ShopTalked<NpcVehicleType>,
      .windowTalked = NPC_ShopWindowTalked<NpcVehicleType>}},  // 57
    {"TechshopEX",
     {.init = NPC_ShopInit<NpcTechshopEXType>,
      .talked = NPC_ShopTalked<NpcTechshopEXType>,
      .windowTalked = NPC_ShopWindowTalked<NpcTechshopEXType>}},  // 58
    {"exchanger",
     {.init = NPC_ShopInit<NpcExchangerType>,
      .talked = NPC_ShopTalked<NpcExchangerType>,
      .windowTalked = NPC_ShopWindowTalked<NpcExchangerType>}},  // 59
    {"replaceGM",
     {.init = NPC_replaceGMInit,
      .talked = NPC_replaceGMTalked,
      .windowTalked = NPC_replaceGMWindowTalked}},  // 60
};
// The bound and the initialiser have to grow together. The table fills rows 0 to 60, so the count
// is 61. One row too many is rejected by the compiler, but a bound raised without a new row would
// leave an empty entry at the end, and the name lookup below reads the name of every entry it
// reaches.
static_assert(sizeof NpcTypeTable / sizeof NpcTypeTable[0] == NPC_TYPE_NUM);

// Scans the table from row 0 and returns the position of the first name that matches, or -1 for a
// null or unknown name. Whole names are compared without regard to case: "warp" gives 0,
// "GUILDTAX" gives 55, and "TechshopEX" gives 58 because it does not stop at "Techshop" in row 26.
// The result is a plain table index, so inserting a row in the middle shifts the number of each
// type after it; the row numbers noted here and in the type headers would then be out of step.
int NPC_findTypeByName(const char* name) {
    // strcasecmp may not be given a null pointer, so a missing name has to be answered before the
    // loop.
    if (name == nullptr) return -1;
    for (int i = 0; i < NPC_TYPE_NUM; ++i)
        if (strcasecmp(NpcTypeTable[i].name, name) == 0) return i;
    // Callers must test for -1 before they index NpcTypeTable with the result, since 0 is a valid
    // answer (Warp).
    return -1;
}

// Hands each member of h to the character slot of the same role. No member is skipped when it is
// unset, so a character that changes type does not silently keep a handler of its former type
// through an omission here: for Warp, whose row names only init, the other twelve slots are
// written too. A member added to NpcHandlers needs its own line below, or the slot keeps whatever
// it held.
void NPC_setCharaHandlers(Chara* chara, const NpcHandlers& h) {
    if (chara == nullptr) return;
    // The init handler is only installed here, not run. Running it and acting on its result, such
    // as the 0 by which NPC_TownPeopleInit refuses an NPC, is left to the caller.
    CHAR_setCallback(chara, CHAR_INITFUNC_PTR, h.init);
    CHAR_setCallback(chara, CHAR_WALKPREFUNC_PTR, h.walkPre);
    CHAR_setCallback(chara, CHAR_WALKPOSTFUNC_PTR, h.walkPost);
    CHAR_setCallback(chara, CHAR_WATCHFUNC_PTR, h.watch);
    CHAR_setCallback(chara, CHAR_LOOPFUNC_PTR, h.loop);
    CHAR_setCallback(chara, CHAR_SPAREFUNC1_PTR, h.spare1);
    CHAR_setCallback(chara, CHAR_TALKEDFUNC_PTR, h.talked);
    CHAR_setCallback(chara, CHAR_SPAREFUNC2_PTR, h.spare2);
    // DustBox (row 52) is the one type in the table that binds this slot.
    CHAR_setCallback(chara, CHAR_ITEMPUTFUNC_PTR, h.itemPut);
    CHAR_setCallback(chara, CHAR_SPAREFUNC3_PTR, h.spare3);
    // Talking and answering a window are separate slots: Boltac and Healer bind only the talked
    // handler, while a type with its own windows, such as Techshop, binds both.
    CHAR_setCallback(chara, CHAR_WINDOWTALKEDFUNC_PTR, h.windowTalked);
    CHAR_setCallback(chara, CHAR_LUALOOPFUNC_PTR, h.luaLoop);
    CHAR_setCallback(chara, CHAR_POSTOVERFUNC_PTR, h.postOver);
}

// Finds the integers in which an NPC type keeps its own state. The pointer leads into the
// character's own storage, so the caller must not free it or hold it longer than the character
// lives. What each integer means is up to the type: the town people put their line count at index
// 0 and up to ten text ids at 1 to 10. Null is a possible result, and callers have to check for
// it.
int32_t* NPC_getWorkBlock(Chara* chara) {
    if (chara == nullptr) return nullptr;
    // A player record keeps this block in its extension rather than in data, so the kind must be
    // tested before an address is formed. Code that changes CHAR_WHICHTYPE to or from the player
    // type also changes which block this function returns.
    if (chara->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER) {
        CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
        // A player without an extension has no work block, and the null is passed on to the
        // caller.
        return ext ? ext->npcWork : nullptr;
    }
    // Every kind other than the player lands here, not just NPCs; the block is the run of data
    // slots that starts at CHAR_NPC_WORK.
    return &chara->data[CHAR_NPC_WORK];
}
// Callers index the block without knowing which of the two places it came from, so the player's
// copy must hold exactly NPC_WORK_INTS integers. Resizing one without the other fails here.
static_assert(sizeof(CharaPlayerExt::npcWork) == NPC_WORK_INTS * sizeof(int32_t));

// Routes a window reply to the row whose window number and button both match, and returns 1 if
// there is such a row, else 0. With the Techshop rows, window 341 with NPC_BUTTON_CLOSE runs
// backToList, while 341 with NPC_BUTTON_NONE runs choosePet. The function checks neither the
// characters nor the data; both go to the handler as they came.
int NPC_callWindowTable(const NpcWindowHandlerEntry* table, int rows, Chara* npc, Chara* player, int seqNo,
                        int button, const char* data) {
    // A type without windows may pass a null table; its replies then count as not handled.
    if (table == nullptr) return 0;
    // The pointer carries no length, so rows must not exceed the real number of entries. A count
    // of 0 or less skips the loop and gives 0.
    for (int i = 0; i < rows; ++i) {
        const NpcWindowHandlerEntry& row = table[i];
        // The button is compared as a whole value, not as a set of bits, so each accepted button
        // needs its own row: Timecard lists only NPC_BUTTON_YES, and any other answer finds
        // nothing. The casts make both comparisons unsigned, so a seqNo of -1 is compared as
        // 4294967295 and cannot match a window number such as 347.
        if (row.seqNo != static_cast<uint32_t>(seqNo) || row.button != static_cast<uint32_t>(button))
            continue;
        // A row may have no handler; it then accepts the reply and does nothing. The handler
        // receives the original signed numbers, which lets one function serve several rows and
        // tell them apart.
        if (row.handler) row.handler(npc, player, seqNo, button, data);
        // The search ends at the first match, so a second row with the same window and button
        // would not be reached. The 1 means that a row was found, not that the action succeeded:
        // chooseTech returns early on data it can't read, and the reply still counts as handled.
        return 1;
    }
    return 0;
}
