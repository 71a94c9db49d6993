// The character login sequence: a character loaded from the database enters the world on its
// connection (its place, its world object, its items, the client's first state); and the periodic
// save that hands a snapshot to the database workers.

#include <cstring>

#include "char/char_base.h"
#include "char/char_encount.h"
#include "char/char_warp.h"
#include "char/char_send.h"
#include "char/char_status.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "char/char_login_point.h"
#include "char/char_login_reset.h"
#include "char/char_save.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "core/server.h"
#include "db/db_char.h"
#include "db/db_services.h"
#include "item/item.h"
#include "item/item_services.h"
#include "battle/battle_services.h"
#include "guild/guild_services.h"
#include "skill/skill_services.h"
#include "lua/lua_event_names.h"
#include "lua/npc_lua.h"
#include "map/map_data.h"
#include "map/map_services.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "net/char_login.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"
#include "net/kwel_send.h"

namespace {

// Source label handed with __LINE__ to the flag calls and log lines of the login and return code;
// the save functions further down pass __FILE__ instead.
constexpr const char* kSrc = "net/char_login";
constexpr const char* kCannotMake = "Download data ok,but cannot make chara";

constexpr int kStatusAll = -1;  // every field of a status block

// In seconds, so fame is looked at in steps of two hours.
constexpr int kFameDecayPeriod = 7200;
constexpr int kFameDecayFloor = 99999;  // fame above this decays
constexpr int kBlockedMapSet = 0;
constexpr int kBlockedFloor = 900;
// Size of the buffer nonPlayerOnCell fills on its stack, and so the bound it passes along with it.
constexpr int kObjectsOnCell = 64;
constexpr int kPetItemSlots = 5;
constexpr int kPetBaseCapacity = 2000;

// Luck: one reroll per 2-hour period, counted within 30-day blocks from a fixed start.
constexpr int64_t kLuckEpoch = 988284391;
constexpr int64_t kLuckBlock = 2592000;
// 60 hours, which is 30 luck periods of 7200 seconds; the period number therefore runs from 0 to
// 29 and then starts again inside the block.
constexpr int64_t kLuckCycle = 216000;
constexpr int64_t kLuckPeriod = 7200;
// Luck by the fraction of 2^32 a uniform draw passes: above 0.6 luck 1, above 0.3 luck 2, above 0.1
// luck 3, below 0.03 luck 5, else 4.
struct LuckRow {
    double above;
    int luck;
};
// The rows must stay in falling order, because CHAR_rerollLuck stops at the first bound the draw
// exceeds. A draw of 0.7 exceeds all three bounds and has to meet 0.6 first to give luck 1.
constexpr LuckRow kLuckTable[] = {{0.6, 1}, {0.3, 2}, {0.1, 3}};
constexpr double kLuckFiveBelow = 0.03;

// The outcome of choosePlace. The values index kPlaceMessage, so a new outcome needs an entry
// there at the same position.
enum LoginPlace {
    PLACE_LOGINPOINT = 0,
    PLACE_RESUMED = 1,
    PLACE_OTHER_SERVER = 2,
    PLACE_DUNGEON_GONE = 3,
    PLACE_UNUSABLE = 4
};
// Text numbers indexed by LoginPlace. The first entry is a filler: LoginEvent sends no message for
// PLACE_LOGINPOINT.
constexpr int kPlaceMessage[] = {0, 1378, 1379, 1380, 1381};

// Undoes a login that cannot finish. The record is gone when this returns, so the caller must stop
// using the character at once. A negative fd means there is no connection left to tell.
void loginFailed(Chara* chara, int fd) {
    char cdkey[32];
    // The account key is copied out first, since the unlock at the end needs it after the record
    // it lives in has been freed.
    std::snprintf(cdkey, sizeof cdkey, "%s", CHAR_getChar(chara, CHAR_CDKEY));
    if (chara->data[CHAR_OBJINDEX] >= 0) {
        OBJECT_removeObject(chara->data[CHAR_OBJINDEX]);
        chara->data[CHAR_OBJINDEX] = -1;
    }
    // Belongings go before the record, because they are reached through it.
    DB_freeCharaBelongings(chara);
    CHAR_freeChara(chara);
    if (fd >= 0) {
        Connect& c = ConnectTable[fd];
        c.loginState = LOGIN_FAILED;
        // The connection must not keep a pointer to the record freed just above.
        c.chara = nullptr;
        kwelproto_hPUd_send(fd, "failed", kCannotMake);
    }
    // Queued with or without a connection, so a failed login does not leave the account locked.
    DB_queueUnlock(cdkey);
}

// The counter sits in bits 16 to 23 of CHAR_FLG, above the ordinary flags: 0x00030001 gives 3. The
// unsigned cast keeps a set top bit from being smeared down by the shift.
int reconnectCounter(const Chara* chara) {
    return (static_cast<uint32_t>(chara->data[CHAR_FLG]) >> 16) & 0xff;
}

// Where a character that lost its connection appears again.
int choosePlace(Chara* chara) {
    const bool lost = CHAR_getFlg(kSrc, __LINE__, chara, CHAR_FLG_NETTIMEOUT);
    int place = PLACE_LOGINPOINT;
    // The old place is considered for timeoutsafetime seconds after the last save, the last second
    // included: with 300 and a save at 1000, a login at 1300 still qualifies and one at 1301 goes
    // to the login point.
    if (lost && SetupConfig.timeoutsafetime + chara->data[CHAR_LASTSAVETIME] >= NowTime.sec) {
        if (chara->data[CHAR_TIMEOUTSERVERNUMBER] != SetupConfig.servernumber) {
            // Tested first, as the map and dungeon checks below read this server's own maps.
            place = PLACE_OTHER_SERVER;
        } else if (chara->data[CHAR_MAPID] == MAPSET_HOUSE) {
            place = PLACE_UNUSABLE;
        } else if (chara->data[CHAR_MAPID] == MAPSET_DUNGEON && chara->data[CHAR_TIMEOUTDUNGEONID] < 1) {
            // In a dungeon but with no dungeon id recorded, there is nothing to compare, so this
            // counts as an ordinary login and brings no message.
            place = PLACE_LOGINPOINT;
        } else if (chara->data[CHAR_MAPID] == MAPSET_DUNGEON &&
                   chara->data[CHAR_TIMEOUTDUNGEONID] != CHAR_dungeonGroupOf(chara)) {
            place = PLACE_DUNGEON_GONE;  // the dungeon it left has been replaced
        } else {
            // A count of 0 needs just a walkable cell. Any other count must also be below a limit
            // drawn afresh here, so repeated reconnects at the same place end at the login point
            // sooner or later without a fixed number.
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
    // Cleared whatever was decided, so one lost connection is good for one login.
    CHAR_offFlg(kSrc, __LINE__, chara, CHAR_FLG_NETTIMEOUT);
    // Everything but a resume moves to the login point. If none is found, the saved coordinates
    // stay and LoginEvent validates them later.
    if (place != PLACE_RESUMED) {
        int m = 0, f = 0, x = 0, y = 0;
        if (CHAR_getLoginPoint(chara, &m, &f, &x, &y)) {
            chara->data[CHAR_MAPID] = m;
            chara->data[CHAR_FLOOR] = f;
            chara->data[CHAR_X] = x;
            chara->data[CHAR_Y] = y;
        }
        // Keeps the 16 low flag bits and zeroes the upper half, which holds the reconnect counter.
        // A resumed login skips this, so its count carries on.
        chara->data[CHAR_FLG] &= 0xffff;
    }
    return place;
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

// lSZ <address:s>: the client's own address as the server sees it.
void sendLSZ(int fd, const char* address) {
    kwelproto_beginMessage("lSZ");
    kwelproto_addString(address);
    kwelproto_finishMessage(fd);
}

// tq <mouselist:i> <mousecount:i>
void sendTq(int fd, int list, int count) {
    kwelproto_beginMessage("tq");
    kwelproto_addInt(list);
    kwelproto_addInt(count);
    kwelproto_finishMessage(fd);
}

// Every carried item place (equipment and bag) and every bank item place of a player.
template <typename F>
void forEachItemPlace(Chara* chara, F&& f) {
    // The callback gets a reference to the slot itself, not a copy of the index; LoginEvent relies
    // on this to empty a slot by writing -1. A character without player data has its carried
    // places visited and no bank.
    for (int i = 0; i < CHAR_itemSlotNum(); ++i) f(chara->data[CHAR_ITEMINDEX + i]);
    if (CharaPlayerExt* ext = CHAR_getPlayerExt(chara))
        for (int i = 0; i < CHAR_poolItemNum(); ++i) f(ext->poolItems[i]);
}

// The bonus time left at the last logout runs on from now.
void startBonusTime(Chara* chara) {
    // CHAR_EATTIME holds seconds left, CHAR_EATENDTIME a point in time: 600 seconds left at time
    // 10000 end at 10600. A zero or negative remainder clears both.
    if (chara->data[CHAR_EATTIME] > 0) {
        chara->data[CHAR_EATENDTIME] = NowTime.sec + chara->data[CHAR_EATTIME];
    } else {
        chara->data[CHAR_EATTIME] = 0;
        chara->data[CHAR_EATENDTIME] = 0;
    }
}

// A pet of the player that cannot start is ended and its place emptied; else it belongs to the player.
bool initPet(Chara* owner, Chara*& pet) {
    // The pet is passed by reference, so setting it to null empties the owner's slot. The later
    // loops over the pets depend on that to skip one that was ended.
    if (!CHAR_CheckCharPointer(pet)) {
        pet = nullptr;
        return false;
    }
    if (!CHAR_runInitCallbacks(pet)) {
        // A failed init leaves the record unused; it is ended in use so its items go with it.
        pet->data[CHAR_USE] = 1;
        CHAR_freeChara(pet);
        pet = nullptr;
        return false;
    }
    CHAR_setPtr(pet, CHAR_PET_OWNER_PTR, owner);
    pet->data[CHAR_PET_MAILMODE] = 0;
    CHAR_offFlg(kSrc, __LINE__, pet, CHAR_FLG_DIED);
    return true;
}

// Another character that is not a player stands on the cell.
bool nonPlayerOnCell(const Chara* player, int mapid, int floor, int x, int y) {
    int objs[kObjectsOnCell];
    const int n = CHAR_getObjectsAtPoint(objs, kObjectsOnCell, mapid, floor, x, y);
    for (int i = 0; i < n; ++i) {
        if (OBJECT_getType(objs[i]) != OBJTYPE_CHARA) continue;
        const Chara* other = CHAR_getCharPointer(OBJECT_getIndex(objs[i]));
        if (other && other != player && other->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return true;
    }
    return false;
}

// Starts one pet the player carries: recounts its load, settles its capacity and equipment, then
// decides whether it walks beside the player. The place chosen for the player must already be
// known, as it decides whether the pet's world object may stay.
void loginCarriedPet(Chara* chara, CharaPlayerExt* ext, int slot, int place) {
    Chara*& pet = ext->pets[slot];
    if (!pet || !initPet(chara, pet)) return;
    // The load is summed from the live items instead of trusting the stored figure.
    int weight = 0;
    for (int i = 0; i < kPetItemSlots; ++i) {
        const int index = pet->data[CHAR_ITEMINDEX + i];
        if (ITEM_isLive(index)) weight += ITEM_itemArray[index].part.data[ITEMSET_WEIGHT];
    }
    pet->data[CHAR_PET_WEIGHT] = weight;
    // Worked out just for a pet that has no capacity stored. Level 1 gets the base of 2000; level
    // 10 with stats adding up to 5000 gets 50 + 80 + 2000 = 2130.
    if (pet->data[CHAR_PET_MAXWEIGHT] <= 0) {
        const int lv = pet->data[CHAR_LV];
        int sum = 0;
        for (int s = CHAR_VITAL; s <= CHAR_MAGIC; ++s) sum += pet->data[s];
        pet->data[CHAR_PET_MAXWEIGHT] = lv < 2 ? kPetBaseCapacity : sum / 100 + lv * 8 + kPetBaseCapacity;
    }
    // An overloaded pet keeps its items in their slots but has them all marked as not equipped.
    // This comes before CHAR_updateParameters so that the parameters are worked out on the final
    // state.
    if (weight > pet->data[CHAR_PET_MAXWEIGHT])
        for (int i = 0; i < kPetItemSlots; ++i) {
            const int index = pet->data[CHAR_ITEMINDEX + i];
            if (ITEM_isLive(index)) ITEM_itemArray[index].part.equipped = 0;
        }
    CHAR_updateParameters(pet);
    CHAR_rerollLuck(pet);
    startBonusTime(pet);
    // A reference into the pet's record, so clearing the bit below changes the pet itself and also
    // affects the comparison at the end.
    int32_t& walk = pet->data[CHAR_PET_DEPARTUREBATTLESTATUS];
    if (walk & CHAR_PETWALK_ASKS_TO_WALK) {
        // The wish to walk is honoured while the player has the technique for this slot; otherwise
        // the bit is dropped so it is not asked again at the next login.
        if (PET_hasWalkTech(chara, slot)) {
            chara->data[CHAR_WALKINGPET] = slot;
            chara->data[CHAR_WALKINGPETDIR] = -1;
            chara->data[CHAR_WALKINGPETPREVDIR] = chara->data[CHAR_DIR];
        } else {
            walk &= ~CHAR_PETWALK_ASKS_TO_WALK;
        }
    }
    // The walking pet's object stays in one case: the player resumed at the old place and no
    // non-player character stands on the pet's cell. In all other cases it is removed.
    if (walk == CHAR_PETWALK_WALKING &&
        !(place == PLACE_RESUMED && !nonPlayerOnCell(chara, pet->data[CHAR_MAPID], pet->data[CHAR_FLOOR],
                                                     pet->data[CHAR_X], pet->data[CHAR_Y])))
        CHAR_removePetObject(chara, slot);
}

// The 2-hour period of a time and its 30-day block.
struct LuckPeriod {
    int64_t block;
    int64_t period;
};
// Both parts must match for two times to fall in the same period. 2600000 seconds after the start,
// 8000 seconds remain past one block, giving block 1, period 1. A stored time of 0 lies before the
// start and gives block -381, which matches no time after it.
LuckPeriod luckPeriodOf(int64_t t) {
    const int64_t d = t - kLuckEpoch;
    return {d / kLuckBlock, d % kLuckBlock % kLuckCycle / kLuckPeriod};
}

}  // namespace

// Runs when the character has been loaded. The order matters: the place is settled before the
// world object is made, the object before the connection is given the character, and pets and
// items are started before the client is told about them. Either failure exit hands the character
// to loginFailed before the connection points to it.
void LoginEvent(Chara* chara, int serial, int) {
    // Looked up by serial because the connection may have closed while the load was under way.
    const int fd = CONNECT_findBySerial(serial);
    if (fd < 0) {
        CONSOLE_printf("%s:%d not found fd for fdid [%s]\n", kSrc, __LINE__, CHAR_getChar(chara, CHAR_CDKEY));
        loginFailed(chara, -1);
        return;
    }
    Connect& c = ConnectTable[fd];
    // The game-master level comes from the debugger list at every login, whatever was saved.
    chara->data[CHAR_DEBUGGER] = CHAR_isDebuggerAccount(CHAR_getChar(chara, CHAR_CDKEY)) ? 1 : 0;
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
    // Moves an image between two parallel ranges: with the flag at 1, 100010 becomes 105010, and
    // with 0 it goes back. Both tests read the value from before the shift, so one cannot undo the
    // other. The two image fields are equal here and move by the same amount.
    if (chara->data[CHAR_RENEWALFLG] == 1 && base >= 100000 && base <= 100499) shift = 5000;
    if (chara->data[CHAR_RENEWALFLG] == 0 && base >= 105000 && base <= 105499) shift = -5000;
    chara->data[CHAR_BASEBASEIMAGENUMBER] += shift;
    chara->data[CHAR_ORIGINALIMAGENUMBER] += shift;

    const int place = choosePlace(chara);
    // Overrides whatever choosePlace found, so it has to come after it. The value in place is left
    // alone and still picks the message and the fever handling further down.
    if (c.blockValue > 0) {
        chara->data[CHAR_MAPID] = kBlockedMapSet;
        chara->data[CHAR_FLOOR] = kBlockedFloor;
        chara->data[CHAR_X] = 1;
        chara->data[CHAR_Y] = 1;
    }
    CHAR_offFlg(kSrc, __LINE__, chara, CHAR_FLG_DIED);
    // A character saved with no hit points would otherwise enter the world with its dead flag
    // cleared but nothing left.
    if (chara->data[CHAR_HP] < 1) chara->data[CHAR_HP] = 1;
    // Done once per character; the bit set here keeps later logins out.
    if (!(chara->data[CHAR_OTHERFLG] & CHAR_OTHERFLG_FIRSTLOGIN)) {
        chara->data[CHAR_OTHERFLG] |= CHAR_OTHERFLG_FIRSTLOGIN;
        if (chara->data[CHAR_FAMEGETTIME] != 0) chara->data[CHAR_FAMEGETVALUE] = 800;
        chara->data[CHAR_FAMEGETTIME] = NowTime.sec;
    }
    // Negative coordinates are repaired, while ones beyond the map's edge are not: they fail
    // MAP_IsValidCoordinate below and end the login.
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

    // Carried and bank items belong to the character and lie on no floor.
    forEachItemPlace(chara, [&](int32_t& index) {
        if (index == -1) return;
        if (!ITEM_isLive(index)) {
            CONSOLE_yellow("%s:%d err item index %d\n", kSrc, __LINE__, index);
            return;
        }
        ITEM_setCharPointer(index, chara);
        ITEM_itemArray[index].part.worldObjIndex = -1;
        ITEM_resetStampAtLogin(index);
    });

    // Stored once the object exists. From here on, loginFailed is no longer called, and the
    // character is live in the world.
    chara->data[CHAR_OBJINDEX] = obj;
    chara->data[CHAR_ACTIVE] = 1;
    // Together with the pointer on the next line this opens the connection to handlers such as
    // kwelproto_lO_recv, which refuse any other login state.
    c.loginState = LOGIN_IN_WORLD;
    c.chara = chara;
    STRCPYSAFE(c.charName, sizeof c.charName, CHAR_getChar(chara, CHAR_NAME));
    chara->data[CHAR_FD] = fd;
    chara->data[CHAR_WALKSPEED] = 100;
    chara->data[CHAR_POSE] = -1;
    chara->data[CHAR_RIDEPET] = -1;
    CHAR_setWorkFlg(kSrc, __LINE__, chara, CHAR_WORKFLG_TRAVELLING, 0);
    CHAR_setWorkFlg(kSrc, __LINE__, chara, CHAR_WORKFLG_INVISIBLE, 0);
    // The bag bound of the battle item and equipment commands: the item slots the character may use.
    const int itemSlots = chara->data[CHAR_ITEMLIMIT];
    chara->data[CHAR_BATTLEITEMLIMIT] = itemSlots < CHAR_itemSlotNum() ? itemSlots : CHAR_itemSlotNum();

    // The flag is read again near the end to send the notice and is cleared there, so it must
    // survive until then.
    if (chara->data[CHAR_RANKDOWNFLG]) CHAR_checkJobSkills(chara);
    CHAR_calcSuitBonus(chara);
    CHAR_recalcStatus(chara, 0);
    startBonusTime(chara);
    chara->data[CHAR_WALKSEQNO] = 256;

    PROFILE_takeLoginEntry(chara, fd);  // the logged-in player table entry and HNP

    CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    if (ext) {
        for (int i = 0; i < CHAR_MAXPETHAVE; ++i) loginCarriedPet(chara, ext, i, place);
        // Bank pets are started and get their parameters, but the load, luck, bonus time and
        // walking steps are for carried pets.
        for (int i = 0; i < CHAR_poolPetNum(); ++i) {
            Chara*& pet = ext->poolPets[i];
            if (!pet) continue;
            if (!initPet(chara, pet)) continue;
            CHAR_updateParameters(pet);
        }
    }
    // Every carried and bank item's handlers and its init function; one that fails is deleted.
    forEachItemPlace(chara, [&](int32_t& index) {
        if (!ITEM_isLive(index)) return;
        ITEM_resolveHandlers(&ITEM_itemArray[index].part);
        // Handlers are resolved just before, since the init function is one of the item's own.
        // Writing -1 through the reference empties the slot, so the item list sent below leaves
        // the deleted item out.
        if (!ITEM_initItem(index)) {
            ITEM_deleteItem(index, kSrc, __LINE__);
            index = -1;
        }
    });

    if (GameRules.usechannel == 1) {
        CHAT_joinLoginChannels(chara, fd);  // the newbie channel below level 15, the job group's channel
        CHAR_loginNewbieEvent(chara);       // the newbie notices and the end of the newbie event
    }
    HOUSE_restoreAtLogin(chara);

    chara->data[CHAR_BATTLEINDEX] = -1;
    // The client hears of the success before any of the state messages that follow.
    kwelproto_hPUd_send(fd, "successful", "");
    // The bank limits follow the server's setting and overwrite the saved ones: 4 pages give 20
    // pets and 80 items.
    chara->data[CHAR_MAXPOOLPETHAVELIMIT] = GameRules.bankpage * 5;
    chara->data[CHAR_MAXPOOLITEMHAVELIMIT] = GameRules.bankpage * 20;
    sendPudO(fd, obj);
    CHAR_sendMapInfo(chara);
    CHAR_sendStatus(chara, kStatusAll);
    CHAR_sendStatus2(chara, kStatusAll);
    CHAR_sendJob(chara);
    CHAR_sendSkillDataAll(chara);
    CHAR_sendTitles(chara);
    if (ext)
        for (int s = 0; s < CHAR_skillSlotNum(); ++s)
            if (ext->skills[s][0] != -1) CHAR_sendTechList(chara, s);
    {
        // Collects the numbers of the filled slots, not the item indices. The array relies on
        // CHAR_itemSlotNum() not exceeding CHAR_ITEMSLOT_MAX.
        int slots[CHAR_ITEMSLOT_MAX];
        int n = 0;
        for (int i = 0; i < CHAR_itemSlotNum(); ++i)
            if (chara->data[CHAR_ITEMINDEX + i] != -1) slots[n++] = i;
        CHAR_sendItemDataList(chara, slots, n);
    }
    {
        // The encounter rates are not stored with the character: the area it stands in gives them.
        const int* d = chara->data;
        const int low = CHAR_getEncountProbMin(chara, d[CHAR_MAPID], d[CHAR_FLOOR], d[CHAR_X], d[CHAR_Y]);
        const int high = CHAR_getEncountProbMax(chara, d[CHAR_MAPID], d[CHAR_FLOOR], d[CHAR_X], d[CHAR_Y]);
        // -1 means the area gives no rate, and the character's present value is kept and sent.
        if (low != -1) chara->data[CHAR_ENCOUNTLOW] = low;
        if (high != -1) chara->data[CHAR_ENCOUNTHIGH] = high;
        kwelproto_OaHi_send(fd, chara->data[CHAR_ENCOUNTLOW], chara->data[CHAR_ENCOUNTHIGH]);
    }
    if (ext)
        for (int i = 0; i < CHAR_MAXPETHAVE; ++i) {
            if (!ext->pets[i]) continue;
            CHAR_sendPetData(chara, i);
            CHAR_sendPetSkills(chara, i);
            CHAR_sendPetItemSlots(chara, i);
            CHAR_sendPetLevelUpPoint(chara, i, 0);
        }
    CHAR_rerollLuck(chara);

    // These options start switched off at every login; they are cleared before
    // CHAR_sendOptionFlags so the client shows the same.
    for (int flag : {CHAR_FLG_BATTLEINFO, CHAR_FLG_DUEL, CHAR_FLG_CARD, CHAR_FLG_TRADE})
        CHAR_offFlg(kSrc, __LINE__, chara, flag);
    CHAR_sendOptionFlags(chara);
    MAP_sendArroundMapChecksum(fd, templ.mapid, templ.floor, templ.x, templ.y);
    chara->data[CHAR_LOGINCOUNT] += 1;
    ADDRESSBOOK_LoginLogout(chara, 1);
    CHAR_sendObjectToAround(obj);
    CHAR_sendAroundAll(chara);
    CHAR_sendCharaToAround(obj, CHAR_ACTSTAND, 0);
    if (chara->data[CHAR_LEVELUPPOINT] > 0) CHAR_sendLevelUpPoint(chara);

    if (place != PLACE_LOGINPOINT) CHAR_sendSystemMessage(chara, TRANSLATE_getText(kPlaceMessage[place]));
    const int allowance = CHAR_refreshFeverTime(chara);
    if (allowance > 0 && CHAR_getGuild(chara)) GUILD_addFeverShare(chara, allowance);
    // A resumed player carries on as if never gone: a running fever restarts and items that drop
    // at logout are kept. For all others the logout is made good now, by ending the fever and
    // dropping those items.
    if (place == PLACE_RESUMED) {
        if (CHAR_getFlg(kSrc, __LINE__, chara, CHAR_FLG_FEVER))
            CHAR_feverStart(chara);
        else
            CHAR_offFlg(kSrc, __LINE__, chara, CHAR_FLG_FEVER);
    } else {
        CHAR_offFlg(kSrc, __LINE__, chara, CHAR_FLG_FEVER);
        CHAR_dropLogoutItems(chara);
    }
    CHAR_fameDecay(chara);

    kwelproto_Ov_send(fd, chara->data[CHAR_POSITION]);
    CHAR_sendAlbumList(chara);
    sendLSZ(fd, c.peerText);
    if (chara->data[CHAR_RANKDOWNFLG]) {
        CHAR_sendSystemMessage(chara, TRANSLATE_getText(787));
        chara->data[CHAR_RANKDOWNFLG] = 0;
    }
    sendTq(fd, SetupConfig.mouselist, SetupConfig.mousecount);

    if (c.blockValue > 0 && CHAR_sendLoginMessage(chara, c.blockValue))  // PENDING(char)
        LOG_login(c.cdkey, CHAR_getChar(chara, CHAR_NAME), "BADMSG", c.blockValue, "");
    LOG_login(c.cdkey, CHAR_getChar(chara, CHAR_NAME), "Login", chara->data[CHAR_REGISTNUMBER], "OK");

    CHAR_sendFloorEffects(chara);
    const int walking = chara->data[CHAR_WALKINGPET];
    if (walking >= 0 && walking < CHAR_MAXPETHAVE) CHAR_sendPetInjuryAction(chara, walking);
    // The flag is shared by the whole server. A login without game-master level sets it to 1,
    // while one with that level leaves it alone and is told its state.
    if (chara->data[CHAR_DEBUGGER])
        CHAR_sendSystemMessage(chara, TRANSLATE_getText(GuildMonsterClockFlag == 1 ? 1499 : 1500));
    else
        GuildMonsterClockFlag = 1;
    chara->data[CHAR_LOGINTIME] = NowTime.sec;
    CHAR_checkItemTimeLimit(chara);
    if (!Script_Lua) {
        CONSOLE_printf("%s", TRANSLATE_getText(1523));
    } else {
        const int zero = 0;
        // Called last, when the character is complete and the client has its first state, so a
        // script can act on it freely. The result is not used.
        NPC_Lua_CallEvent1(Script_Lua, LuaEvent::LoginEvent, &zero, chara->data[CHAR_INDEX]);
    }
}

namespace {

// The checks and the snapshot of a save: null when the player is not saved now. With `behindRunning` false a
// save already under way refuses; a save of two traders is queued behind it instead (jobs of one account
// run in order), so the older snapshot cannot land after the newer one.
Chara* takeSaveCopy(Chara* chara, bool behindRunning) {
    if (!chara || chara->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return nullptr;
    if (!chara->data[CHAR_USE])
        CONSOLE_printf("%s:%d Error %s:%d from %s:%d \n", __FILE__, __LINE__, __FILE__, __LINE__, __FILE__,
                       __LINE__);
    // One save at a time per character; dummies have nothing to save.
    if ((!behindRunning && CHAR_getWorkFlg(__FILE__, __LINE__, chara, CHAR_WORKFLG_SAVED)) ||
        CHAR_isDummy(chara))
        return nullptr;
    // A character already marked as deleted must not be written back by a late save.
    if (const CharaPlayerExt* ext = CHAR_getPlayerExt(chara); ext && ext->deleted) return nullptr;
    const int zero = 0;
    const int index = chara->data[CHAR_INDEX];
    // A script can refuse the save by returning 1. It is asked before any mark is set, so a
    // refusal leaves nothing to undo.
    if (Script_Lua && NPC_Lua_GetEventFunc(LuaEvent::BeforeCharaSaveEvent) &&
        NPC_Lua_CallEvent1(Script_Lua, LuaEvent::BeforeCharaSaveEvent, &zero, index) == 1)
        return nullptr;
    // Set before the copy is made and taken back if the copy fails. Once a job is queued, this
    // mark and ext->saving are still set when the save functions return.
    CHAR_setWorkFlg(__FILE__, __LINE__, chara, CHAR_WORKFLG_SAVED, 1);
    HOUSE_clearRoomOnLogout(chara, 1);
    Chara* copy = CHAR_makeSaveCopy(chara);
    if (!copy) {
        CONSOLE_printf("%s:%d err: charsave\n", __FILE__, __LINE__);
        CHAR_setWorkFlg(__FILE__, __LINE__, chara, CHAR_WORKFLG_SAVED, 0);
        return nullptr;
    }
    if (CharaPlayerExt* ext = CHAR_getPlayerExt(chara)) ext->saving = 1;
    return copy;
}

// Reverses takeSaveCopy for a snapshot that did not reach the queue: frees it and clears both
// marks, so the next save is not refused.
void dropSaveCopy(Chara* chara, Chara* copy) {
    CHAR_freeSaveCopy(copy);
    if (CharaPlayerExt* ext = CHAR_getPlayerExt(chara)) ext->saving = 0;
    CHAR_setWorkFlg(__FILE__, __LINE__, chara, CHAR_WORKFLG_SAVED, 0);
}

// A save job of the command for the player's account, answered to no connection.
DbJob saveRequest(int command, Chara* chara) {
    DbJob req{};
    req.command = command;
    req.serial = -1;
    req.fd = -1;
    req.callback = -1;
    std::snprintf(req.cdkey, sizeof req.cdkey, "%s", CHAR_getChar(chara, CHAR_CDKEY));
    return req;
}

// On success the snapshot belongs to the job and must not be touched here again. The live
// character travels along as the second payload. A result of 1 means queued, not yet written.
int queueSave(Chara* chara, Chara* copy) {
    DbJob req = saveRequest(DBCMD_SAVE_CHAR, chara);
    req.payload1 = copy;
    req.payload2 = chara;
    if (DB_addQue(&req, 1) < 0) {
        // A full queue: the next periodic sweep tries again instead of leaving the mark set for ever.
        dropSaveCopy(chara, copy);
        return 0;
    }
    return 1;
}

}  // namespace

// The ordinary save. It gives 0 both when the save is refused, for instance because one is under
// way, and when the queue is full.
int CHAR_charSave(Chara* chara) {
    Chara* copy = takeSaveCopy(chara, false);
    return copy ? queueSave(chara, copy) : 0;
}

// Differs from CHAR_charSave in not being refused by a running save; it queues behind it. It too
// returns before anything is written.
int CHAR_charSaveNow(Chara* chara) {
    Chara* copy = takeSaveCopy(chara, true);
    return copy ? queueSave(chara, copy) : 0;
}

// Saves two players in a single job, so that what passed between them is handed to the workers as
// one piece.
int CHAR_saveTogether(Chara* a, Chara* b) {
    // The same player twice, or one of them null, falls back to a single save; with both null,
    // takeSaveCopy refuses and the result is 0.
    if (a == b || !b) return CHAR_charSave(a);
    if (!a) return CHAR_charSave(b);
    Chara* copyA = takeSaveCopy(a, true);
    Chara* copyB = takeSaveCopy(b, true);
    // A player that is not saved at all (a dummy, a refusing script) leaves the other's save alone.
    if (!copyA || !copyB) {
        // Whichever snapshot was made is queued by itself. The result is still 0, since it stands
        // for both players being queued.
        const int savedA = copyA ? queueSave(a, copyA) : 0;
        const int savedB = copyB ? queueSave(b, copyB) : 0;
        return savedA && savedB;
    }
    // Holds both snapshots, both live characters and the guild copies. It passes to the job with
    // them when the job is queued; until then each exit here has to release everything.
    auto* pair = static_cast<DbSavePair*>(MyAlloc(sizeof(DbSavePair), __FILE__, __LINE__));
    if (!pair) {
        dropSaveCopy(a, copyA);
        dropSaveCopy(b, copyB);
        return 0;
    }
    *pair = DbSavePair{{copyA, copyB}, {a, b}, {GUILD_DB_makeSaveCopy(copyA), GUILD_DB_makeSaveCopy(copyB)}};
    // The job runs under the first player's account; the second account is named in cdkey2.
    DbJob req = saveRequest(DBCMD_SAVE_TOGETHER, a);
    std::snprintf(req.cdkey2, sizeof req.cdkey2, "%s", CHAR_getChar(b, CHAR_CDKEY));
    req.payload1 = pair;
    if (DB_addQue(&req, 1) < 0) {
        // The guild copies are reached through the pair, so they are freed before it.
        GUILD_DB_freeSaveCopy(pair->guilds[0]);
        GUILD_DB_freeSaveCopy(pair->guilds[1]);
        MyFree(pair, __FILE__, __LINE__);
        dropSaveCopy(a, copyA);
        dropSaveCopy(b, copyB);
        return 0;
    }
    return 1;
}

// CHAR_FAMEAUTODOWNTIME holds the next due time. A character without one gets its first, two hours
// ahead, and loses nothing.
void CHAR_fameDecay(Chara* chara) {
    int32_t& due = chara->data[CHAR_FAMEAUTODOWNTIME];
    if (due == 0) {
        due = NowTime.sec + kFameDecayPeriod;
        return;
    }
    if (due >= NowTime.sec) return;
    // Counts whole periods past the due time. Due at 1000 and now 20000 gives k = 2: fame above
    // the floor falls by 4, and the due time moves three periods to 22600, which is in the future
    // again.
    const int k = (NowTime.sec - due) / kFameDecayPeriod;
    if (chara->data[CHAR_FAME] > kFameDecayFloor) chara->data[CHAR_FAME] -= 2 * k;
    due += kFameDecayPeriod * (k + 1);
}

void CHAR_rerollLuck(Chara* chara) {
    if (!CHAR_CheckCharPointer(chara) || !chara->data[CHAR_USE]) return;
    const LuckPeriod now = luckPeriodOf(NowTime.sec);
    const LuckPeriod last = luckPeriodOf(chara->data[CHAR_LASTTIMESETLUCK]);
    if (now.block == last.block && now.period == last.period) return;
    // Dividing a 32-bit draw by 2^32 gives a value from 0 up to but not including 1.
    const double r = static_cast<double>(static_cast<uint32_t>(UTIL_gameTwister()())) / 4294967296.0;
    // The starting value holds when no table row matches. A draw of 0.5 fails 0.6 but passes 0.3
    // and gives luck 2; 0.05 passes none and stays at 4. Overall the shares are 40, 30, 20, 7 and
    // 3 percent for luck 1 to 5.
    int luck = r < kLuckFiveBelow ? 5 : 4;
    for (const LuckRow& row : kLuckTable)
        if (r > row.above) {
            luck = row.luck;
            break;
        }
    chara->data[CHAR_LUCK] = luck;
    // Stored for the comparison at the top, which blocks another draw in the same period.
    chara->data[CHAR_LASTTIMESETLUCK] = NowTime.sec;
}

// Shared by the login that does not resume and by the return to the login point. Drops are made
// where the character stands, so callers run it before any warp.
void CHAR_dropLogoutItems(Chara* chara) {
    if (!CHAR_CheckCharPointer(chara)) return;
    for (int i = 0; i < CHAR_itemSlotNum(); ++i) {
        const int index = chara->data[CHAR_ITEMINDEX + i];
        if (ITEM_isLive(index) && ITEM_getInt(index, ITEMSET_DROPATLOGOUT) == 1) CHAR_dropItem(chara, i);
    }
}

// choosePlace compares this with the id recorded at the timeout to see whether the floor still
// belongs to the same dungeon.
int CHAR_dungeonGroupOf(const Chara* chara) {
    return MAP_getDungeonGroupOfFloor(chara->data[CHAR_MAPID], chara->data[CHAR_FLOOR]);
}

// Goes through a logout's steps without closing the connection, then warps. The battle is left
// first, and the drops, the party and the save are dealt with at the old place before the move.
// The result is 1 in every case.
int CHAR_returnToLoginPoint(Chara* chara) {
    if (chara->data[CHAR_BATTLEMODE] != 0) BATTLE_leaveAtLogout(chara);
    chara->data[CHAR_DUELFLG] = 0;
    CHAR_fameDecay(chara);
    CHAR_feverStop(chara);
    const int allowance = CHAR_refreshFeverTime(chara);
    if (allowance > 0 && CHAR_getGuild(chara)) GUILD_addFeverShare(chara, allowance);
    chara->data[CHAR_REBIRTHVIEW] = 0;
    PET_recallWalkingPet(chara);
    CHAR_dropLogoutItems(chara);
    CHAR_LeaveParty(chara);
    CHAR_endTransformation(chara);
    CHAR_setWorkFlg(kSrc, __LINE__, chara, CHAR_WORKFLG_TRAVELLING, 0);
    CHAR_setWorkFlg(kSrc, __LINE__, chara, CHAR_WORKFLG_INVISIBLE, 0);
    // Recalculated after the transformation has ended, so the object sent to the players around
    // carries the character's own values.
    CHAR_updateParameters(chara);
    CHAR_sendObjectToAround(chara->data[CHAR_OBJINDEX]);
    if (CharaPlayerExt* ext = CHAR_getPlayerExt(chara))
        for (int i = 0; i < CHAR_MAXPETHAVE; ++i) {
            if (!ext->pets[i]) continue;
            CHAR_offFlg(kSrc, __LINE__, ext->pets[i], CHAR_FLG_DIED);
            CHAR_sendIsSy(chara, i, -1);
        }
    CHAR_offFlg(kSrc, __LINE__, chara, CHAR_FLG_DUEL);
    CHAR_sendOptionFlags(chara);
    if (CHAR_getFlg(kSrc, __LINE__, chara, CHAR_FLG_RICHLIST)) CHAR_updateGoldRanking(chara);
    // Set before the save so the snapshot contains it; choosePlace measures its time window from
    // this value.
    chara->data[CHAR_LASTSAVETIME] = NowTime.sec;
    CHAR_charSave(chara);
    int m = 0, f = 0, x = 0, y = 0;
    // With no login point the character stays where it is, and the call still reports 1.
    if (CHAR_getLoginPoint(chara, &m, &f, &x, &y)) CHAR_warp(kSrc, __LINE__, chara, m, f, x, y);
    return 1;
}

namespace {
// Scripts and game-master commands reach the return through the character layer.
struct LoginReturnInstaller {
    // Registered by the constructor of a static object, so the hook is in place before main
    // starts.
    LoginReturnInstaller() { CHAR_setLoginReturn(CHAR_returnToLoginPoint); }
} loginReturnInstaller;
}  // namespace

// lO: back to the login point.
void kwelproto_lO_recv(int fd, const KwelArgs&) {
    if (!CONNECT_checkFd(fd)) return;
    const Connect& c = ConnectTable[fd];
    Chara* chara = c.chara;
    if (c.state != CONNECT_STATE_LOGIN || c.loginState != LOGIN_IN_WORLD || !CHAR_CheckCharPointer(chara) ||
        !chara->data[CHAR_USE])
        return;
    bool ok;
    // A script may guard the return. Without a handler for the event the return goes ahead
    // directly.
    if (Script_Lua && NPC_Lua_GetEventFunc(LuaEvent::LoginGateEvent)) {
        const int def = -1;
        // A negative answer refuses. The && then skips CHAR_returnToLoginPoint altogether, so a
        // refused player keeps battle, party and items, and just gets text 617.
        ok = NPC_Lua_CallEvent1(Script_Lua, LuaEvent::LoginGateEvent, &def, chara->data[CHAR_INDEX]) >= 0 &&
             CHAR_returnToLoginPoint(chara) == 1;
    } else {
        ok = CHAR_returnToLoginPoint(chara) == 1;
    }
    CHAR_sendSystemMessage(chara, TRANSLATE_getText(ok ? 616 : 617));
}
