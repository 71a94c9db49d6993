// The character login sequence: a character loaded from the database enters the world on its
// connection (its place, its world object, its items, the client's first state); and the periodic
// save that hands a snapshot to the database workers.

#include <cstring>

#include "char/char_base.h"
#include "char/char_send.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "char/char_login_point.h"
#include "char/char_save.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "db/db_char.h"
#include "db/db_services.h"
#include "item/item.h"
#include "lua/lua_event_names.h"
#include "lua/npc_lua.h"
#include "map/map_data.h"
#include "map/map_services.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "net/char_login.h"
#include "net/connect.h"
#include "net/kwel_send.h"

namespace {

constexpr const char* kSrc = "net/char_login";
constexpr const char* kCannotMake = "Download data ok,but cannot make chara";

constexpr int kStatusAll = -1;  // every field of a status block

constexpr int kFameDecayPeriod = 7200;
constexpr int kBlockedMapSet = 0;
constexpr int kBlockedFloor = 900;

enum LoginPlace {
    PLACE_LOGINPOINT = 0,
    PLACE_RESUMED = 1,
    PLACE_OTHER_SERVER = 2,
    PLACE_DUNGEON_GONE = 3,
    PLACE_UNUSABLE = 4
};
constexpr int kPlaceMessage[] = {0, 1378, 1379, 1380, 1381};

// The account goes back (DB command 6, no connection waits for it).
void queueUnlock(const char* cdkey) {
    DbJob req{};
    req.command = DBCMD_UNLOCK;
    req.serial = -1;
    req.fd = -1;
    req.callback = -1;
    std::snprintf(req.cdkey, sizeof req.cdkey, "%s", cdkey);
    DB_addQue(&req, 1);
}

void loginFailed(Chara* chara, int fd) {
    char cdkey[32];
    std::snprintf(cdkey, sizeof cdkey, "%s", CHAR_getChar(chara, CHAR_CDKEY));
    if (chara->data[CHAR_OBJINDEX] >= 0) {
        OBJECT_removeObject(chara->data[CHAR_OBJINDEX]);
        chara->data[CHAR_OBJINDEX] = -1;
    }
    DB_freeCharaBelongings(chara);
    CHAR_freeChara(chara);
    if (fd >= 0) {
        Connect& c = ConnectTable[fd];
        c.loginState = LOGIN_FAILED;
        c.chara = nullptr;
        kwelproto_hPUd_send(fd, "failed", kCannotMake);
    }
    queueUnlock(cdkey);
}

int reconnectCounter(const Chara* chara) {
    return (static_cast<uint32_t>(chara->data[CHAR_FLG]) >> 16) & 0xff;
}

// Where a character that lost its connection appears again.
int choosePlace(Chara* chara) {
    const bool lost = CHAR_getFlg(kSrc, __LINE__, chara, CHAR_FLG_NETTIMEOUT);
    int place = PLACE_LOGINPOINT;
    if (lost && SetupConfig.timeoutsafetime + chara->data[CHAR_LASTSAVETIME] >= NowTime.sec) {
        if (chara->data[CHAR_TIMEOUTSERVERNUMBER] != SetupConfig.servernumber) {
            place = PLACE_OTHER_SERVER;
        } else if (chara->data[CHAR_MAPID] == 3) {
            place = PLACE_UNUSABLE;
        } else if (chara->data[CHAR_MAPID] == 1) {
            // PENDING(map): generated dungeons do not outlive the floor the character left.
            place = chara->data[CHAR_TIMEOUTDUNGEONID] < 1 ? PLACE_LOGINPOINT : PLACE_DUNGEON_GONE;
        } else {
            const int n = reconnectCounter(chara);
            bool ok = MAP_walkAble(chara->data[CHAR_MAPID], chara->data[CHAR_FLOOR], chara->data[CHAR_X],
                                   chara->data[CHAR_Y]) != 0;
            if (ok && n != 0) {
                CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 1982, n));
                ok = n < UTIL_random(5, 8);
            }
            place = ok ? PLACE_RESUMED : PLACE_UNUSABLE;
            if (ok) CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 1983, SetupConfig.timeoutsafetime));
        }
    }
    CHAR_offFlg(kSrc, __LINE__, chara, CHAR_FLG_NETTIMEOUT);
    if (place != PLACE_RESUMED) {
        int m = 0, f = 0, x = 0, y = 0;
        if (CHAR_getLoginPoint(chara, &m, &f, &x, &y)) {
            chara->data[CHAR_MAPID] = m;
            chara->data[CHAR_FLOOR] = f;
            chara->data[CHAR_X] = x;
            chara->data[CHAR_Y] = y;
        }
        chara->data[CHAR_FLG] &= 0xffff;
    }
    return place;
}

void fameDecay(Chara* chara) {
    int32_t& due = chara->data[CHAR_FAMEAUTODOWNTIME];
    if (due == 0) {
        due = NowTime.sec + kFameDecayPeriod;
        return;
    }
    if (due >= NowTime.sec) return;
    const int k = (NowTime.sec - due) / kFameDecayPeriod;
    if (chara->data[CHAR_FAME] > 99999) chara->data[CHAR_FAME] -= 2 * k;
    due += kFameDecayPeriod * (k + 1);
}

// PudO <objIndex:i> <now:i> <serverNumber:i> <adjustTime:i>
void sendPudO(int fd, int obj) {
    kwelproto_beginMessage("PudO");
    kwelproto_addInt(obj);
    kwelproto_addInt(NowTime.sec);
    kwelproto_addInt(SetupConfig.servernumber);
    kwelproto_addInt(SetupConfig.adjusttime);
    kwelproto_finishMessage(fd);
}

}  // namespace

void LoginEvent(Chara* chara, int serial, int) {
    const int fd = CONNECT_findBySerial(serial);
    if (fd < 0) {
        CONSOLE_printf("%s:%d not found fd for fdid [%s]\n", kSrc, __LINE__, CHAR_getChar(chara, CHAR_CDKEY));
        loginFailed(chara, -1);
        return;
    }
    Connect& c = ConnectTable[fd];
    // A player's own walk, watch and talk handlers, and no walking pet or head image until chosen.
    CHAR_setPlayerCallbackDefaults(chara);
    chara->data[CHAR_WALKINGPET] = -1;
    chara->data[CHAR_HEADIMAGE] = -1;
    CHAR_runInitCallbacks(chara);
    // Base image and the client's image set.
    if (chara->data[CHAR_ORIGINALIMAGENUMBER] < 1)
        chara->data[CHAR_ORIGINALIMAGENUMBER] = chara->data[CHAR_BASEBASEIMAGENUMBER];
    else
        chara->data[CHAR_BASEBASEIMAGENUMBER] = chara->data[CHAR_ORIGINALIMAGENUMBER];
    chara->data[CHAR_CHARGEDITEMFLG] = 0;
    chara->data[CHAR_CHARGEDITEMTIME] = NowTime.sec;
    const int base = chara->data[CHAR_BASEBASEIMAGENUMBER];
    int shift = 0;
    if (chara->data[CHAR_RENEWALFLG] == 1 && base >= 100000 && base <= 100499) shift = 5000;
    if (chara->data[CHAR_RENEWALFLG] == 0 && base >= 105000 && base <= 105499) shift = -5000;
    chara->data[CHAR_BASEBASEIMAGENUMBER] += shift;
    chara->data[CHAR_ORIGINALIMAGENUMBER] += shift;

    const int place = choosePlace(chara);
    if (c.blockValue > 0) {
        chara->data[CHAR_MAPID] = kBlockedMapSet;
        chara->data[CHAR_FLOOR] = kBlockedFloor;
        chara->data[CHAR_X] = 1;
        chara->data[CHAR_Y] = 1;
    }
    CHAR_offFlg(kSrc, __LINE__, chara, 0);
    if (chara->data[CHAR_HP] < 1) chara->data[CHAR_HP] = 1;
    if (!(chara->data[CHAR_OTHERFLG] & 1)) {
        chara->data[CHAR_OTHERFLG] |= 1;
        if (chara->data[CHAR_FAMEGETTIME] != 0) chara->data[CHAR_FAMEGETVALUE] = 800;
        chara->data[CHAR_FAMEGETTIME] = NowTime.sec;
    }
    if (chara->data[CHAR_X] < 0 || chara->data[CHAR_Y] < 0) {
        chara->data[CHAR_X] = 1;
        chara->data[CHAR_Y] = 1;
    }

    // The character's world object on its floor.
    ObjectRecord templ{};
    templ.type = OBJTYPE_CHARA;
    templ.index = chara->data[CHAR_INDEX];
    templ.mapid = chara->data[CHAR_MAPID];
    templ.floor = chara->data[CHAR_FLOOR];
    templ.x = chara->data[CHAR_X];
    templ.y = chara->data[CHAR_Y];
    templ.deltime = NowTime.sec;
    const int obj =
        MAP_IsValidCoordinate(templ.mapid, templ.floor, templ.x, templ.y) ? OBJECT_addObject(&templ) : -1;
    if (obj < 0) {
        CONSOLE_printf("%s:%d init obj error\n", kSrc, __LINE__);
        loginFailed(chara, fd);
        return;
    }

    // Carried items belong to the character and lie on no floor.
    for (int i = 0; i < CHAR_itemSlotNum(); ++i) {
        const int index = chara->data[CHAR_ITEMINDEX + i];
        if (index == -1) continue;
        if (index <= 0 || index >= ITEM_itemNum || !ITEM_itemArray[index].used) {
            CONSOLE_yellow("%s:%d err item index %d\n", kSrc, __LINE__, index);
            continue;
        }
        ITEM_setCharPointer(index, chara);
        ITEM_itemArray[index].part.worldObjIndex = -1;
    }

    chara->data[CHAR_OBJINDEX] = obj;
    chara->data[CHAR_ACTIVE] = 1;
    c.loginState = LOGIN_IN_WORLD;
    c.chara = chara;
    STRCPYSAFE(c.charName, sizeof c.charName, CHAR_getChar(chara, CHAR_NAME));
    chara->data[CHAR_FD] = fd;
    chara->data[CHAR_WALKSPEED] = 100;
    chara->data[CHAR_POSE] = -1;
    chara->data[CHAR_RIDEPET] = -1;
    CHAR_setWorkFlg(kSrc, __LINE__, chara, 5, 0);
    CHAR_setWorkFlg(kSrc, __LINE__, chara, 6, 0);
    if (chara->data[CHAR_EATTIME] > 0) {
        chara->data[CHAR_EATENDTIME] = NowTime.sec + chara->data[CHAR_EATTIME];
    } else {
        chara->data[CHAR_EATTIME] = 0;
        chara->data[CHAR_EATENDTIME] = 0;
    }
    chara->data[CHAR_WALKSEQNO] = 256;
    // PENDING(char): profile entry (HNP), pets and bank pets, item handlers, chat channels, house.
    chara->data[CHAR_BATTLEINDEX] = -1;
    kwelproto_hPUd_send(fd, "successful", "");
    chara->data[CHAR_MAXPOOLPETHAVELIMIT] = GameRules.bankpage * 5;
    chara->data[CHAR_MAXPOOLITEMHAVELIMIT] = GameRules.bankpage * 20;
    sendPudO(fd, obj);
    CHAR_sendMapInfo(chara);
    CHAR_sendStatus(chara, kStatusAll);
    CHAR_sendStatus2(chara, kStatusAll);
    // PENDING(char): job, skills, titles, techniques, the item list, OaHi and the pets' data.
    for (int flag : {1, 4, 6, 7}) CHAR_offFlg(kSrc, __LINE__, chara, flag);
    const int skbd = (CHAR_getFlg(kSrc, __LINE__, chara, 3) ? 1 : 0) |
                     (CHAR_getFlg(kSrc, __LINE__, chara, 5) ? 8 : 0) |
                     (CHAR_getFlg(kSrc, __LINE__, chara, 10) ? 64 : 0);
    kwelproto_SkBD_send(fd, skbd);
    MAP_sendArroundMapChecksum(fd, templ.mapid, templ.floor, templ.x, templ.y);
    chara->data[CHAR_LOGINCOUNT] += 1;
    // PENDING(char): the address-book login.
    CHAR_sendObjectToAround(obj);
    CHAR_sendAroundAll(chara);
    if (chara->data[CHAR_LEVELUPPOINT] > 0) CHAR_sendLevelUpPoint(chara);
    if (place != PLACE_LOGINPOINT) CHAR_sendSystemMessage(chara, TRANSLATE_getText(kPlaceMessage[place]));
    fameDecay(chara);
    CHAR_sendAlbumList(chara);
    if (c.blockValue > 0) LOG_login(c.cdkey, CHAR_getChar(chara, CHAR_NAME), "BADMSG", c.blockValue, "");
    LOG_login(c.cdkey, CHAR_getChar(chara, CHAR_NAME), "Login", chara->data[CHAR_REGISTNUMBER], "OK");
    chara->data[CHAR_LOGINTIME] = NowTime.sec;
    if (!Script_Lua) {
        CONSOLE_printf("%s", TRANSLATE_getText(1523));
    } else {
        const int zero = 0;
        NPC_Lua_CallEvent1(Script_Lua, LuaEvent::LoginEvent, &zero, chara->data[CHAR_INDEX]);
    }
}

int CHAR_charSave(Chara* chara) {
    if (!chara || chara->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return 0;
    if (!chara->data[CHAR_USE])
        CONSOLE_printf("%s:%d Error %s:%d from %s:%d \n", __FILE__, __LINE__, __FILE__, __LINE__, __FILE__,
                       __LINE__);
    // One save at a time per character; dummies have nothing to save.
    if (CHAR_getWorkFlg(__FILE__, __LINE__, chara, CHAR_WORKFLG_SAVED) || CHAR_isDummy(chara)) return 0;
    const int zero = 0;
    const int index = chara->data[CHAR_INDEX];
    if (Script_Lua && NPC_Lua_GetEventFunc(LuaEvent::BeforeCharaSaveEvent) &&
        NPC_Lua_CallEvent1(Script_Lua, LuaEvent::BeforeCharaSaveEvent, &zero, index) == 1)
        return 0;
    CHAR_setWorkFlg(__FILE__, __LINE__, chara, CHAR_WORKFLG_SAVED, 1);
    HOUSE_clearRoomOnLogout(chara, 1);
    Chara* copy = CHAR_makeSaveCopy(chara);
    if (!copy) {
        CONSOLE_printf("%s:%d err: charsave\n", __FILE__, __LINE__);
        CHAR_setWorkFlg(__FILE__, __LINE__, chara, CHAR_WORKFLG_SAVED, 0);
        return 0;
    }
    if (CharaPlayerExt* ext = CHAR_getPlayerExt(chara)) ext->saving = 1;
    DbJob req{};
    req.command = DBCMD_SAVE_CHAR;
    req.serial = -1;
    req.fd = -1;
    req.callback = -1;
    std::snprintf(req.cdkey, sizeof req.cdkey, "%s", CHAR_getChar(chara, CHAR_CDKEY));
    req.payload1 = copy;
    req.payload2 = chara;
    if (DB_addQue(&req, 1) < 0) {
        // A full queue: the next periodic sweep tries again instead of leaving the mark set for ever.
        CHAR_freeSaveCopy(copy);
        if (CharaPlayerExt* ext = CHAR_getPlayerExt(chara)) ext->saving = 0;
        CHAR_setWorkFlg(__FILE__, __LINE__, chara, CHAR_WORKFLG_SAVED, 0);
        return 0;
    }
    return 1;
}
