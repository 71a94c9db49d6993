// Character logout: the character leaves the world (script event, timers kept, its world object
// removed) and database command 4 saves it and unlocks its account; the save's completion answers
// the client and frees the record.

#include "net/char_logout.h"

#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/trade.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "battle/battle_services.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "item/item.h"
#include "skill/skill_services.h"
#include "net/char_login.h"
#include "core/console.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "db/db_services.h"
#include "lua/lua_event_names.h"
#include "lua/npc_lua.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_services.h"
#include "net/connect.h"
#include "npc/npc_services.h"

namespace {

constexpr const char* kSrc = "net/char_logout";
constexpr int kActiveLeft = 3;
constexpr int kFullQueueWaitMs = 5000;
constexpr int kActiveLeaving = 4;  // a pet on its way out (pet mail, release)
constexpr int kActiveGone = 5;

}  // namespace

int CHAR_logout(const char* callerFile, int callerLine, int fd) {
    Chara* chara = ConnectTable && fd >= 0 && fd < ConnectTableSize ? ConnectTable[fd].chara : nullptr;
    if (!chara || !CHAR_CheckCharPointer(chara) || !chara->data[CHAR_USE]) {
        CONSOLE_printf("%s:%d logout err : clifd[%d] charaindex[%d] %s:%d from %s:%d \n", kSrc, __LINE__, fd,
                       chara ? chara->data[CHAR_INDEX] : -1, kSrc, __LINE__, callerFile, callerLine);
        return 0;
    }
    const int index = chara->data[CHAR_INDEX];
    const int zero = 0;
    if (Script_Lua && NPC_Lua_GetEventFunc(LuaEvent::LogoutEvent))
        NPC_Lua_CallEvent1(Script_Lua, LuaEvent::LogoutEvent, &zero, index);
    CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    CHAR_releaseStall(chara);
    // A partner still waiting on this trader learns the trade ended instead of trading with nobody.
    TRADE_leave(chara);
    if (GameRules.usechannel == 1) CHAT_leaveChannels(fd);
    if (chara->data[CHAR_BATTLEMODE] != 0) BATTLE_leaveAtLogout(chara);
    // A pet still waiting for its guild item-box row is no whole pet yet: it goes back to the box, whose
    // row keeps it, so the save below cannot make a second copy of it.
    NPC_ItemBoxReturnLoadingPets(chara);

    PET_recallWalkingPet(chara);
    CHAR_fameDecay(chara);
    const int left = chara->data[CHAR_EATENDTIME] - NowTime.sec;
    chara->data[CHAR_EATTIME] = left > 0 ? left : 0;
    if (CHAR_getFlg(kSrc, __LINE__, chara, CHAR_FLG_FEVER)) {
        // The stop keeps the remaining seconds; the flag stays so a resumed login restarts the fever.
        CHAR_feverStop(chara);
        CHAR_onFlg(kSrc, __LINE__, chara, CHAR_FLG_FEVER);
    }

    if (CHAR_getFlg(kSrc, __LINE__, chara, CHAR_FLG_NETTIMEOUT)) {
        CONSOLE_printf("%s", TRANSLATE_getText(1980));
        chara->data[CHAR_TIMEOUTSERVERNUMBER] = SetupConfig.servernumber;
        chara->data[CHAR_TIMEOUTDUNGEONID] =
            chara->data[CHAR_MAPID] == MAPSET_DUNGEON ? CHAR_dungeonGroupOf(chara) : 0;
        uint32_t flags = static_cast<uint32_t>(chara->data[CHAR_FLG]);
        uint32_t counter = (flags >> 16) & 0xff;
        if (NowTime.sec - chara->data[CHAR_LOGINTIME] < SetupConfig.timeoutchecktime) {
            ++counter;
            CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 1981, static_cast<int>(counter)));
        } else {
            counter = 0;
        }
        flags = (flags & 0xff00ffffu) | ((counter & 0xff) << 16);
        chara->data[CHAR_FLG] = static_cast<int32_t>(flags);
    } else {
        CHAR_dropLogoutItems(chara);
    }

    CHAR_leavePartyAtLogout(chara);
    CHAR_clearWatchLinks(chara);
    CHAR_endTransformation(chara);
    ADDRESSBOOK_LoginLogout(chara, 0);
    if (CHAR_getFlg(kSrc, __LINE__, chara, CHAR_FLG_RICHLIST)) CHAR_updateGoldRanking(chara);
    PROFILE_releaseLogoutEntry(chara);

    const int obj = chara->data[CHAR_OBJINDEX];
    if (obj >= 0 && obj < ObjectTableNum) CHAR_ObjectDelete(obj);  // those around see it go
    chara->data[CHAR_OBJINDEX] = -1;
    chara->data[CHAR_ACTIVE] = kActiveLeft;
    for (int card = 0; card < ADDRESSBOOK_MAX; ++card) ADDRESSBOOK_deleteEntry(chara, card);
    HOUSE_clearRoomOnLogout(chara, 0);
    for (int i = 0; i < CHAR_itemSlotNum(); ++i) {
        const int item = chara->data[CHAR_ITEMINDEX + i];
        if (ITEM_isLive(item)) ITEM_itemArray[item].part.lifeState = ITEM_LIFE_LOGGINGOUT;
    }
    if (ext) {
        for (int i = 0; i < CHAR_MAXPETHAVE; ++i) {
            Chara* pet = ext->pets[i];
            if (!CHAR_CheckCharPointer(pet)) continue;
            if (pet->data[CHAR_ACTIVE] == kActiveLeaving) {
                pet->data[CHAR_ACTIVE] = kActiveGone;
                ext->pets[i] = nullptr;
                continue;
            }
            if (pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] == CHAR_PETWALK_WALKING)
                CHAR_removePetObject(chara, i);
            const int petLeft = pet->data[CHAR_EATENDTIME] - NowTime.sec;
            pet->data[CHAR_EATTIME] = petLeft > 0 ? petLeft : 0;
            pet->data[CHAR_ACTIVE] = kActiveLeft;
        }
        for (int i = 0; i < CHAR_poolPetNum(); ++i)
            if (CHAR_CheckCharPointer(ext->poolPets[i])) ext->poolPets[i]->data[CHAR_ACTIVE] = kActiveLeft;
    }

    if (CHAR_isDummy(chara)) return 1;
    if (Script_Lua && NPC_Lua_GetEventFunc(LuaEvent::BeforeCharaSaveEvent))
        NPC_Lua_CallEvent1(Script_Lua, LuaEvent::BeforeCharaSaveEvent, &zero, index);
    if (CHAR_isDummy(chara)) return 1;
    const Connect& c = ConnectTable[fd];
    DbJob req{};
    req.command = DBCMD_SAVE_LOGOUT;
    req.serial = c.serial;
    req.fd = fd;
    req.callback = -1;
    std::snprintf(req.cdkey, sizeof req.cdkey, "%s", c.cdkey);
    req.payload1 = chara;
    if (DB_addQue(&req, 1) < 0) {
        // A full queue: its jobs are carried out first (an older save of this account among them must
        // not commit after this one), then the logout is queued, or run here when still refused.
        DB_finishQueuedJobs(kFullQueueWaitMs);
        if (DB_addQue(&req, 1) < 0) DB_saveLogoutNow(&req);
    }
    return 1;
}
