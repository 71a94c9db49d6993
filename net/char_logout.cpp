// Character logout: the character leaves the world (script event, timers kept, its world object
// removed) and database command 4 saves it and unlocks its account; the save's completion answers
// the client and frees the record.

#include "net/char_logout.h"

#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_view.h"
#include "core/console.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "db/db_services.h"
#include "lua/lua_event_names.h"
#include "lua/npc_lua.h"
#include "map/map_object.h"
#include "map/map_services.h"
#include "net/connect.h"

namespace {

constexpr const char* kSrc = "net/char_logout";
constexpr int kActiveLeft = 3;

}  // namespace

int CHAR_logout(int fd) {
    Chara* chara = ConnectTable && fd >= 0 && fd < ConnectTableSize ? ConnectTable[fd].chara : nullptr;
    if (!chara || !CHAR_CheckCharPointer(chara) || !chara->data[CHAR_USE]) {
        CONSOLE_printf("%s:%d logout err : clifd[%d] charaindex[%d] %s:%d from %s:%d \n", kSrc, __LINE__, fd,
                       chara ? chara->data[CHAR_INDEX] : -1, kSrc, __LINE__, kSrc, __LINE__);
        return 0;
    }
    const int index = chara->data[CHAR_INDEX];
    const int zero = 0;
    if (Script_Lua && NPC_Lua_GetEventFunc(LuaEvent::LogoutEvent))
        NPC_Lua_CallEvent1(Script_Lua, LuaEvent::LogoutEvent, &zero, index);
    // PENDING(char): stall position, chat channels, battle exit, walking pet, fever, party, watch
    // links, transformation, address book, gold ranking and profile entries.
    const int left = chara->data[CHAR_EATENDTIME] - NowTime.sec;
    chara->data[CHAR_EATTIME] = left > 0 ? left : 0;
    if (CHAR_getFlg(kSrc, __LINE__, chara, CHAR_FLG_NETTIMEOUT)) {
        CONSOLE_printf("%s", TRANSLATE_getText(1980));
        chara->data[CHAR_TIMEOUTSERVERNUMBER] = SetupConfig.servernumber;
        chara->data[CHAR_TIMEOUTDUNGEONID] = 0;  // PENDING(map): the dungeon group of a generated floor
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
    }
    const int obj = chara->data[CHAR_OBJINDEX];
    if (obj >= 0 && obj < ObjectTableNum) CHAR_ObjectDelete(obj);  // those around see it go
    chara->data[CHAR_OBJINDEX] = -1;
    chara->data[CHAR_ACTIVE] = kActiveLeft;
    HOUSE_clearRoomOnLogout(chara, 0);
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
    DB_addQue(&req, 1);
    return 1;
}
