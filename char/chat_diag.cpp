// The diagnostic and inspection commands of game masters: table usage, a character's parameters,
// a battle participant's parameters, the command account list, the logs, the server clock, item ages
// and the server-wide switches read elsewhere. Every reply goes to the game master alone.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <strings.h>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/chat_magic.h"
#include "char/chat_reply.h"
#include "core/log.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "guild/guild_services.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "item/item_services.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_services.h"
#include "npc/npc_services.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "skill/skill_services.h"

// Turns the text after a chat command into a lookup or a switch on the running server and answers
// with chat lines. Numbers are read in 64 bits and checked or clamped before they become an index
// or a 32-bit setting, so oversized input cannot wrap into a valid value. The helpers in the
// unnamed namespace do the reading, the counting, the battle lookup and the value lines that info
// and analyze share. State lives outside: in the character's flags, SetupConfig, global switches
// such as FastNetFlag and NowTimeAdjust, and ChatMagicCDKeyList, which adddebug fills and deldebug
// empties.
extern const int kBuildYear;
extern const int kBuildMonth;

namespace {

constexpr int kWhite = 0;
constexpr int kYellow = 4;
constexpr int kRed = 6;

// Numbers of stored texts, handed to the reply functions. The ones from MSG_CREATETIME_USAGE1 to
// MSG_CREATETIME_USAGE4 must stay consecutive, because createtime walks from 1784 to 1787 by
// counting, although 1785 and 1786 have no name here.
enum DiagMessage : int {
    MSG_DEBUGMODE = 579,
    MSG_LOGREOPENED = 581,
    MSG_NOSUCHINDEX = 582,
    MSG_BATTLEMSG_OFF = 583,
    MSG_BATTLEMSG_ON = 584,
    MSG_BATTLEMSG_ISOFF = 585,
    MSG_BATTLEMSG_ISON = 586,
    MSG_MACROCHECK = 619,
    MSG_MACROCONFIG = 620,
    MSG_FASTNET_SET = 621,
    MSG_FASTNET_IS = 622,
    MSG_NOACCOUNT = 1766,
    MSG_ACCOUNTTOOLONG = 1767,
    MSG_ADDFAILED = 1768,
    MSG_ADDED = 1769,
    MSG_ALLREMOVED = 1770,
    MSG_REMOVEFAILED = 1771,
    MSG_REMOVED = 1772,
    MSG_NOTINBATTLE = 1780,
    MSG_NOBODYTHERE = 1781,
    MSG_NOCHARACTER = 1782,
    MSG_NOTACHARACTER = 1783,
    MSG_CREATETIME_USAGE1 = 1784,
    MSG_CREATETIME_USAGE4 = 1787,
    MSG_CREATETIME_SET = 1788,
    MSG_CREATETIME_IS = 1789,
    MSG_GUILDCLOCK_FROZEN = 1851,
    MSG_GUILDCLOCK_RUNNING = 1852,
    MSG_GUILDBLOCK = 2001,
};

constexpr int kAccountIdMax = 23;  // bytes of an account id the list takes
constexpr int kBattlePlaces = 20;  // 10 per side
// Index into an enemy's item slots from which analyze reads the item shown as StealItem.
constexpr int kEnemyStealSlot = 23;

// The standard decimal reading (blanks, sign, digits up to the first other character; none is 0),
// saturating at 64 bits instead of overflowing.
int64_t readInt64(const char* text) {
    // Null gives 0 just as text without digits does, so a caller cannot tell a missing number from
    // a written 0. For commands that take an index this means that a missing or unreadable number
    // selects entry 0.
    if (!text) return 0;
    const long long v = std::strtoll(text, nullptr, 10);
    return static_cast<int64_t>(v);
}

// Holds a value at the nearest 32-bit limit where a plain cast would keep only the low bits:
// 4294967297 becomes 2147483647 here, while the cast would give 1.
int32_t clampInt32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// An overflow cannot happen with a zero factor, so the signs of the two factors alone decide the
// limit: differing signs give INT64_MIN, equal signs give INT64_MAX.
int64_t saturatingMul(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
    return r;
}

// A sum overflows only when both terms have the same sign, so looking at b is enough to choose the
// limit.
int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return b < 0 ? INT64_MIN : INT64_MAX;
    return r;
}

// "TRUE", "1" or "ON" in any case switch on; every other text switches off.
bool switchWord(const char* text) {
    // The whole text is compared, not its beginning: "on" matches, while "on" followed by a blank
    // or another word counts as off. The text must not be null.
    return strcasecmp(text, "TRUE") == 0 || strcasecmp(text, "1") == 0 || strcasecmp(text, "ON") == 0;
}

const char* onOff(bool on) {
    return on ? "ON" : "OFF";
}

// The five base values in hundredths, shown whole.
void sayBaseValues(Chara* gm, const Chara* c, int color) {
    // The integer division drops the remainder, so a stored 1299 is shown as 12.
    const int32_t* d = c->data;
    CHATREPLY_sayLine(gm, color, "Vi:%d St:%d Tg:%d Dx:%d Mag:%d", d[CHAR_VITAL] / 100, d[CHAR_STR] / 100,
                      d[CHAR_TOUGH] / 100, d[CHAR_QUICK] / 100, d[CHAR_MAGIC] / 100);
}

// Unlike the base values these are printed as stored, without the division by 100, so Vi and fVi
// of one character come from fields of different scale.
void sayEffectiveValues(Chara* gm, const Chara* c) {
    const int32_t* d = c->data;
    CHATREPLY_sayLine(gm, kWhite, "fVi:%d fSt:%d fTg:%d fDx:%d fRec:%d fMag:%d", d[CHAR_CURRENTVITAL],
                      d[CHAR_CURRENTSTR], d[CHAR_CURRENTTOUGH], d[CHAR_CURRENTQUICK], d[CHAR_RAWRECOVERY],
                      d[CHAR_CURRENTMAGIC]);
    CHATREPLY_sayLine(gm, kYellow, "Atk:%d Def:%d Rec:%d Agility:%d Mag:%d", d[CHAR_ATTACK], d[CHAR_DEFENCE],
                      d[CHAR_RECOVERY], d[CHAR_AGILITY], d[CHAR_SPIRIT]);
}

void sayAttributes(Chara* gm, const Chara* c) {
    const int32_t* d = c->data;
    CHATREPLY_sayLine(gm, kWhite, "AtE:%d AtWat:%d AtF:%d AtWnd:%d", d[CHAR_CURRENTEARTH],
                      d[CHAR_CURRENTWATER], d[CHAR_CURRENTFIRE], d[CHAR_CURRENTWIND]);
}

// ---- sysinfo counts -------------------------------------------------------------------------------

struct ObjectCounts {
    // Tally of one pass over the object table. used and free together cover the table, while pet
    // is a part of chara: 5 characters of which 2 are pets give chara 5 and pet 2.
    int used = 0, chara = 0, item = 0, pet = 0, gold = 0, warp = 0, free = 0;
};

// An unallocated table ends the loop at once and leaves the counts at 0.
ObjectCounts countObjects() {
    ObjectCounts n;
    for (int i = 0; ObjectTable && i < ObjectTableNum; ++i) {
        const ObjectRecord& o = ObjectTable[i];
        if (o.type == OBJTYPE_NOUSE) {
            ++n.free;
            continue;
        }
        ++n.used;
        switch (o.type) {
            case OBJTYPE_CHARA: {
                ++n.chara;
                // The object record only says that it is a character; whether it is a pet stands
                // in the character's own data, so the index is resolved first and a null result is
                // counted as a character but not as a pet.
                const Chara* c = CHAR_getCharPointer(o.index);
                if (c && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPET) ++n.pet;
                break;
            }
            case OBJTYPE_ITEM:
                ++n.item;
                break;
            case OBJTYPE_GOLD:
                ++n.gold;
                break;
            case OBJTYPE_WARPPOINT:
                ++n.warp;
                break;
            default:
                break;  // ships count as used only
        }
    }
    return n;
}

// Counts over the half-open range from from up to but not including to, so neighbouring ranges can
// share a border without counting a character twice. The extra test against CHAR_charaNum keeps a
// range that is too long inside the array.
int charsInUse(int from, int to) {
    int n = 0;
    for (int i = from; CHAR_charaArray && i < to && i < CHAR_charaNum; ++i)
        if (CHAR_charaArray[i].data[CHAR_USE]) ++n;
    return n;
}

// The loop stops at the smaller of the configured number and NpcCreateNum. The lock is released
// before the count returns, so it is not held while the reply is sent.
int npcCreateInUse() {
    int n = 0;
    NpcCreateLock.lock();
    for (int i = 0; NpcCreateTable && i < SetupConfig.npccreatenum && i < NpcCreateNum; ++i)
        if (NpcCreateTable[i].use) ++n;
    NpcCreateLock.unlock();
    return n;
}

// Generated dungeon floors: record 0 of the dungeon map set is never a floor.
int dungeonFloorsInUse() {
    // A floorid of -1 marks a free record. The lock covers both the read of the set and the walk,
    // so that a floor being reserved or freed under it cannot change halfway through the count.
    int n = 0;
    MapFloorAllocLock.lock();
    const MapSet& set = MapSetTable[MAPSET_DUNGEON];
    for (int i = 1; set.floors && i < set.capacity; ++i)
        if (set.floors[i].floorid != -1) ++n;
    MapFloorAllocLock.unlock();
    return n;
}

// The guard lets go of the lock on return, before the caller builds its chat line.
int techAreasInUse() {
    std::lock_guard<PlatformMutex> lock(TechAreaLock);
    int n = 0;
    for (int i = 0; TechAreaTable && i < TechAreaNum; ++i)
        if (TechAreaTable[i].data[TECH_AREA_USE]) ++n;
    return n;
}

// ---- analyze --------------------------------------------------------------------------------------

BattleRecord* battleOf(const Chara* gm) {
    // Gives null when there are no battles, when the character's own battle index is out of range
    // or when the watched index is. Both indexes are checked on their own, because the second one
    // comes out of the battle record and not from the character.
    const int index = gm->data[CHAR_BATTLEINDEX];
    if (!BattleArray || index < 0 || index >= BattleNum) return nullptr;
    BattleRecord* b = &BattleArray[index];
    // Only a watcher looks at another battle: leaving (6) and riding (9) are modes of one's own battle.
    if (gm->data[CHAR_BATTLEMODE] == BATTLE_CHARMODE_WATCHINIT) {
        const int watched = b->watchedBattle;
        if (watched < 0 || watched >= BattleNum) return nullptr;
        b = &BattleArray[watched];
    }
    return b;
}

// Both characters must be valid pointers. The lines up to the attributes suit any character; the
// last ones depend on its type, since pets and enemies keep rarity and rank in different fields.
void analyzeLines(Chara* gm, Chara* c) {
    const int32_t* d = c->data;
    CHATREPLY_say(gm, "**************< Analyze >********************", kRed);
    CHATREPLY_sayLine(gm, kWhite, "Name:%s LV:%d EXP:%d HP/MHP:%d/%d FP/MFP:%d/%d ", CHATREPLY_nameOf(c),
                      d[CHAR_LV], d[CHAR_EXP], d[CHAR_HP], d[CHAR_MAXHP], d[CHAR_FP], d[CHAR_MAXFP]);
    sayBaseValues(gm, c, kYellow);
    sayEffectiveValues(gm, c);
    CHATREPLY_sayLine(gm, kWhite, "Cri:%d Cnt:%d HitRate:%d Avoid:%d", d[CHAR_CRITICAL], d[CHAR_COUNTER],
                      d[CHAR_HITRATE], d[CHAR_AVOID]);
    CHATREPLY_sayLine(gm, kYellow, "wCri:%d wCnt:%d wHit:%d wAv:%d", d[CHAR_CURRENTCRITICAL],
                      d[CHAR_CURRENTCOUNTER], d[CHAR_CURRENTHITRATE], d[CHAR_CURRENTAVOID]);
    sayAttributes(gm, c);
    switch (d[CHAR_WHICHTYPE]) {
        case CHAR_TYPEPLAYER:
            CHATREPLY_sayLine(gm, kYellow, "Job:%d JobRank:%d JobAncestry:%d Charm:%d", d[CHAR_MAINJOB],
                              d[CHAR_JOBRANK], d[CHAR_JOBANCESTRY], d[CHAR_CHARM]);
            break;
        case CHAR_TYPEPET:
            CHATREPLY_sayLine(gm, kYellow, "Rare:%d PetRank:%d ", d[CHAR_PET_RARE], d[CHAR_PET_RANK]);
            break;
        case CHAR_TYPEENEMY: {
            CHATREPLY_sayLine(gm, kYellow, "Rare:%d PetRank:%d PetFlg:%d BossFlg:%d", d[CHAR_ENEMY_RARE],
                              d[CHAR_ENEMY_GRADE], d[CHAR_ENEMY_PETFLG], d[CHAR_ENEMY_BOSSFLG]);
            // The slot holds an item index, with -1 for none. The index is checked before the name
            // and level are read, and an enemy without such an item simply gets no StealItem line.
            const int item = CHAR_itemIndexes(c)[kEnemyStealSlot];
            if (item != -1 && ITEM_CHECKINDEX(__FILE__, __LINE__, item))
                CHATREPLY_sayLine(gm, kYellow, "StealItem:%s ItemRank=%d", ITEM_getTrueName(item),
                                  ITEM_getInt(item, ITEMSET_LEVEL));
            break;
        }
        default:
            break;
    }
}

// Whether an item slot of the game master holds an item; its index in *item.
bool heldItem(Chara* gm, int64_t slot, int* item) {
    // The slot is compared while still 64 bits wide and before it is used as an array index. It
    // has to lie below the configured number of slots as well as below the constant
    // CHAR_ITEMSLOT_MAX.
    if (slot < 0 || slot >= CHAR_itemSlotNum() || slot >= CHAR_ITEMSLOT_MAX) return false;
    const int index = CHAR_itemIndexes(gm)[slot];
    if (index == -1 || !ITEM_CHECKINDEX(__FILE__, __LINE__, index)) return false;
    *item = index;
    return true;
}

// The game master's account id argument for adddebug and deldebug, or null after the refusal.
const char* accountArgument(Chara* gm, const char* args, char (&field)[128]) {
    UTIL_GETFIELD(args, " ", 1, field, sizeof field);
    if (!field[0]) {
        CHATREPLY_sayStored(gm, MSG_NOACCOUNT, kWhite);
        return nullptr;
    }
    // An overlong id is refused and not cut, since a cut one would be a different id in the list.
    // 23 bytes pass, 24 do not.
    if (std::strlen(field) > kAccountIdMax) {
        CHATREPLY_sayStored(gm, MSG_ACCOUNTTOOLONG, kWhite);
        return nullptr;
    }
    return field;
}

}  // namespace

void CHAR_CHAT_DEBUG_debug(Chara* gm, const char* args) {
    // A command given without an argument turns debug mode off; it does not report the present
    // state as battlemsg and fastnet do.
    const bool on = switchWord(args);
    CHAR_setWorkFlg(__FILE__, __LINE__, gm, CHAR_WORKFLG_DEBUGMODE, on ? 1 : 0);
    CHATREPLY_sayMessage(gm, kWhite, MSG_DEBUGMODE, onOff(on));
}

void CHAR_CHAT_DEBUG_battlemsg(Chara* gm, const char* args) {
    // "off" first, so a text holding both turns the switch off.
    if (std::strstr(args, "off")) {
        CHATREPLY_sayStored(gm, MSG_BATTLEMSG_OFF, kWhite);
        CHAR_offFlg(__FILE__, __LINE__, gm, CHAR_FLG_BATTLEINFO);
    } else if (std::strstr(args, "on")) {
        CHATREPLY_sayStored(gm, MSG_BATTLEMSG_ON, kWhite);
        CHAR_onFlg(__FILE__, __LINE__, gm, CHAR_FLG_BATTLEINFO);
    } else {
        // Text with neither word only reports the flag and leaves it as it is. The search is
        // case-sensitive, so "ON" ends up here too, unlike in the commands that use switchWord.
        const bool on = CHAR_getFlg(__FILE__, __LINE__, gm, CHAR_FLG_BATTLEINFO);
        CHATREPLY_sayStored(gm, on ? MSG_BATTLEMSG_ISON : MSG_BATTLEMSG_ISOFF, kWhite);
    }
}

// The counts are taken one after another, some under the lock of their own table and some without
// a lock, so the lines do not describe one single instant and may disagree slightly on a busy
// server.
void CHAR_CHAT_DEBUG_sysinfo(Chara* gm, const char*) {
    CHATREPLY_say(gm, "------- System Infomation -------", kYellow);
    const ObjectCounts o = countObjects();
    CHATREPLY_sayLine(gm, kWhite, "OBJECT  ( %d / %d ) Char:%d Item:%d Pet:%d Gold:%d Warp:%d Nouse:%d",
                      o.used, ObjectTableNum, o.chara, o.item, o.pet, o.gold, o.warp, o.free);
    // The character array is laid out as players, then pets, then all others. This is the index
    // where the others begin: with 100 players and 500 pets the ranges are 0 to 99, 100 to 599 and
    // 600 onward.
    const int pets = CHAR_playerNum + CHAR_petNum;
    CHATREPLY_sayLine(gm, kWhite, "PLAYER  ( %d / %d )    PET( %d / %d )  OTHER( %d / %d )",
                      charsInUse(0, CHAR_playerNum), CHAR_playerNum, charsInUse(CHAR_playerNum, pets),
                      CHAR_petNum, charsInUse(pets, CHAR_charaNum), CHAR_charaNum - pets);
    int items = 0, made = 0;
    // Counting starts at 1, so item 0 is left out of both figures, although the total shown after
    // them is the full ITEM_itemNum. made is a part of items, not an addition to it.
    for (int i = 1; ITEM_itemArray && i < ITEM_itemNum; ++i) {
        if (!ITEM_itemArray[i].used) continue;
        ++items;
        if (ITEM_itemArray[i].part.lifeState == ITEM_LIFE_MADE) ++made;
    }
    CHATREPLY_sayLine(gm, kWhite, "ITEM  ( %d(%d) / %d )", items, made, ITEM_itemNum);
    CHATREPLY_sayLine(gm, kWhite, "NPCCREATE  ( %d / %d )", npcCreateInUse(), NpcCreateNum);
    CHATREPLY_sayLine(gm, kWhite, "AUTODUNGEON FLOOR  ( %d / %d )", dungeonFloorsInUse(),
                      SetupConfig.autodungeonnum);
    CHATREPLY_sayLine(gm, kWhite, "ITEMBOX Exist = (%d/%d) ENTRY Table  ( %d / %d ) ", ITEMBOX_existCount,
                      ITEMBOX_maxCount, ITEMBOX_countEntriesInUse(), SetupConfig.itemboxentrynum);
    CHATREPLY_sayLine(gm, kWhite, "TECH AREA  ( %d / %d )", techAreasInUse(), TechAreaNum);
}

void CHAR_CHAT_DEBUG_info(Chara* gm, const char* args) {
    Chara* c = gm;
    // Without an argument the game master looks at himself. Otherwise the range is checked before
    // the cast to int, so that 4294967296 is refused instead of turning into index 0.
    if (args[0]) {
        const int64_t index = readInt64(args);
        c = index >= 0 && index < CHAR_charaNum ? CHAR_getCharPointer(static_cast<int>(index)) : nullptr;
        if (!c) {
            CHATREPLY_sayMessage(gm, kWhite, MSG_NOSUCHINDEX);
            return;
        }
    }
    const int32_t* d = c->data;
    CHATREPLY_sayLine(gm, kYellow, "name:%s i:%d B:%d BB:%d LV:%d EXP:%d MakeSeq:%d", CHATREPLY_nameOf(c),
                      d[CHAR_INDEX], d[CHAR_BASEIMAGENUMBER], d[CHAR_BASEBASEIMAGENUMBER], d[CHAR_LV],
                      d[CHAR_EXP], d[CHAR_MAKESEQ]);
    CHATREPLY_sayLine(gm, kWhite, "HP/MHP:%d/%d FP/MFP:%d/%d Inj:%d Map:%d Fl:%d X:%d Y:%d Dir:%d",
                      d[CHAR_HP], d[CHAR_MAXHP], d[CHAR_FP], d[CHAR_MAXFP], d[CHAR_INJURY], d[CHAR_MAPID],
                      d[CHAR_FLOOR], d[CHAR_X], d[CHAR_Y], d[CHAR_DIR]);
    sayBaseValues(gm, c, kYellow);
    sayEffectiveValues(gm, c);
    CHATREPLY_sayLine(gm, kWhite, "Cri:%d Cnt:%d ItmLim:%d Tribe:%d", d[CHAR_CRITICAL], d[CHAR_COUNTER],
                      d[CHAR_ITEMLIMIT], d[CHAR_CURRENTTRIBE]);
    CHATREPLY_sayLine(gm, kWhite, "wCri:%d wCnt:%d wHit:%d wAv:%d luck:%d", d[CHAR_CURRENTCRITICAL],
                      d[CHAR_CURRENTCOUNTER], d[CHAR_CURRENTHITRATE], d[CHAR_CURRENTAVOID],
                      d[CHAR_CURRENTLUCK]);
    CHATREPLY_sayLine(gm, kYellow, "DeadC:%d DamageC:%d KillPetC:%d", d[CHAR_DEADCOUNT], d[CHAR_DAMAGECOUNT],
                      d[CHAR_KILLPETCOUNT]);
    sayAttributes(gm, c);
    // The remaining fields and the player extensions are read for players only; pets, enemies and
    // other characters end here.
    if (d[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return;

    // The name may be null for an unknown job, and printing null with %s is undefined, hence the
    // empty text in the reply.
    const char* job = JOB_getJobName(d[CHAR_MAINJOB]);
    CHATREPLY_sayLine(
        gm, kWhite,
        "Fame: [%d] GetFame:[%d] Job: [%d:%s] JobRank[%d] JobAncestry[%d:%s], Adm[%d] Rss[%d] Metamo[%d] "
        "Tohelos[%d]",
        d[CHAR_FAME], d[CHAR_FAMEGETVALUE], d[CHAR_MAINJOB], job ? job : "", d[CHAR_JOBRANK],
        d[CHAR_JOBANCESTRY], JOBS_ANCESTRY_getNameById(d[CHAR_JOBANCESTRY]), d[CHAR_MAGICATTACK],
        d[CHAR_MAGICDEFENCE], d[CHAR_MORPHSTEPS], d[CHAR_INCENSESTEPS]);
    // The format strings below name five pets, so CHAR_MAXPETHAVE must not fall below 5. The array
    // is used again for the pool pets once the first line has been sent.
    const char* pets[CHAR_MAXPETHAVE];
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i) pets[i] = CHATREPLY_nameOf(CHAR_getPet(c, i));
    CHATREPLY_sayLine(gm, kWhite, "Pet: [%s] [%s] [%s] [%s] [%s]", pets[0], pets[1], pets[2], pets[3],
                      pets[4]);
    // The extension may be missing, and the server may allow fewer pool pets than CHAR_MAXPETHAVE;
    // such places are shown as empty brackets.
    const CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i)
        pets[i] = ext && i < CHAR_poolPetNum() ? CHATREPLY_nameOf(ext->poolPets[i]) : "";
    CHATREPLY_sayLine(gm, kWhite, "PoolPet: [%s] [%s] [%s] [%s] [%s] ", pets[0], pets[1], pets[2], pets[3],
                      pets[4]);
    const CharaPlayerAux* aux = CHAR_getPlayerAux(c);
    // Starts as zeros so that a player without this block still gets a full line. The copy takes
    // CHAR_AUX_NUM values and the message uses the first seven, so the constant must be at least
    // 7.
    int32_t g[CHAR_AUX_NUM] = {};
    if (aux) std::memcpy(g, aux->data, sizeof g);
    CHATREPLY_sayMessage(gm, kWhite, MSG_GUILDBLOCK, g[0], g[1], g[2], g[3], g[4], g[5], g[6]);
}

void CHAR_CHAT_DEBUG_logclose(Chara* gm, const char*) {
    LOG_closeAll();
    LOG_openAll();
    CHATREPLY_sayStored(gm, MSG_LOGREOPENED, kWhite);
}

void CHAR_CHAT_DEBUG_adddebug(Chara* gm, const char* args) {
    char field[128];
    // accountArgument has already sent the refusal when it returns null. Otherwise id points into
    // field, which therefore has to live as long as id is used.
    const char* id = accountArgument(gm, args, field);
    if (!id) return;
    for (ChatMagicCDKey& entry : ChatMagicCDKeyList) {
        if (entry.used != 0) continue;
        entry.used = 1;
        // The id goes into the first free entry. With no free entry the loop runs out and the
        // failure message below is sent.
        STRCPYSAFE(entry.cdkey, sizeof entry.cdkey, id);
        CHATREPLY_sayStored(gm, MSG_ADDED, kWhite);
        return;
    }
    CHATREPLY_sayStored(gm, MSG_ADDFAILED, kWhite);
}

void CHAR_CHAT_DEBUG_deldebug(Chara* gm, const char* args) {
    char field[128];
    const char* id = accountArgument(gm, args, field);
    if (!id) return;
    // "all" is a reserved word here, so an account with exactly this id cannot be removed singly.
    // The comparison is case-sensitive: "ALL" is looked up as an ordinary id.
    if (std::strcmp(id, "all") == 0) {
        CHATMAGIC_clearCDKeyList();
        CHATREPLY_sayStored(gm, MSG_ALLREMOVED, kWhite);
        return;
    }
    for (ChatMagicCDKey& entry : ChatMagicCDKeyList) {
        // Only entries in use are compared, and the id must match in full and in case. The search
        // ends at the first match.
        if (entry.used != 1 || std::strcmp(entry.cdkey, id) != 0) continue;
        entry.used = 0;
        entry.cdkey[0] = '\0';
        CHATREPLY_sayStored(gm, MSG_REMOVED, kWhite);
        return;
    }
    CHATREPLY_sayStored(gm, MSG_REMOVEFAILED, kWhite);
}

void CHAR_CHAT_DEBUG_showVersion(Chara* gm, const char*) {
    // The month is padded to two digits: year 2005 and month 3 appear as (2005-03).
    CHATREPLY_sayLine(gm, kWhite, "Ver.%s(%04d-%02d)", ServerVersion, kBuildYear, kBuildMonth);
}

void CHAR_CHAT_DEBUG_analyze(Chara* gm, const char* args) {
    if (gm->data[CHAR_BATTLEMODE] == 0) {
        CHAR_sendSystemMessage(gm, TRANSLATE_getText(MSG_NOTINBATTLE));
        return;
    }
    // Places 0 to 9 belong to side 0 and 10 to 19 to side 1. A missing number reads as 0 and so
    // selects the first place of side 0.
    const int64_t position = readInt64(args);
    Chara* target = nullptr;
    if (position < 0 || position >= kBattlePlaces) {
        CHAR_sendSystemMessage(gm, TRANSLATE_getText(MSG_NOBODYTHERE));
    } else {
        BattleRecord* b = battleOf(gm);
        // Ends without a reply when the battle index or the watched battle does not lead to a
        // record.
        if (!b) return;
        const int side = position < 10 ? 0 : 1;
        for (const BattleEntry& e : b->side[side].entry) {
            // The entry's place within its side and its side number together make the position:
            // for 13, side 1 is searched for the entry with place 3, as 3 + 10 * 1 = 13. The place
            // comes from the entry's data, not from its order in the array.
            if (e.data[BATTLE_ENTRY_BID] + 10 * e.data[BATTLE_ENTRY_SIDE] != position) continue;
            Chara* c = BATTLE_getEntryChara(&e);
            if (c && CHAR_CheckCharPointer(c))
                target = c;
            else
                CHAR_sendSystemMessage(gm, TRANSLATE_getText(MSG_NOCHARACTER));
            break;
        }
    }
    // Also reached after the refusals above, so an empty or invalid place produces this line in
    // addition to the more exact message.
    if (!target) {
        CHATREPLY_sayStored(gm, MSG_NOTACHARACTER, kWhite);
        return;
    }
    analyzeLines(gm, target);
}

void CHAR_CHAT_DEBUG_nullpo(Chara*, const char*) {}

void CHAR_CHAT_DEBUG_fastnet(Chara* gm, const char* args) {
    // Skips blanks and tabs to see whether anything follows. If the text ends there the command
    // only reports the switch.
    if (args[std::strspn(args, " \t")]) {
        FastNetFlag = switchWord(args) ? 1 : 0;
        CHATREPLY_sayMessage(gm, kWhite, MSG_FASTNET_SET, onOff(FastNetFlag == 1));
        return;
    }
    CHATREPLY_sayMessage(gm, kWhite, MSG_FASTNET_IS, onOff(FastNetFlag == 1));
}

void CHAR_CHAT_DEBUG_macrocheck(Chara* gm, const char* args) {
    const bool on = switchWord(args);
    // Changes the setting in memory only; nothing here writes it back to a configuration.
    SetupConfig.macrouserdown = on ? 1 : 0;
    CHATREPLY_sayMessage(gm, kWhite, MSG_MACROCHECK, onOff(on));
}

void CHAR_CHAT_DEBUG_macroconfig(Chara* gm, const char* args) {
    // Two numbers as "%d %d" reads them, without its undefined overflow.
    char* end1 = nullptr;
    char* end2 = nullptr;
    const long long first = std::strtoll(args, &end1, 10);
    const long long second = end1 != args ? std::strtoll(end1, &end2, 10) : 0;
    // strtoll leaves the end pointer at its start when it finds no number, which is how a missing
    // first or second number shows. The smallest accepted pair is "10 5"; "9 5", "10" and "10,5"
    // are refused. Neither setting is touched until both numbers have passed.
    if (end1 == args || end2 == end1 || first <= 9 || second <= 4) {
        CHATREPLY_say(gm, "MACRO CONFIG ERROR", kWhite);
        return;
    }
    SetupConfig.mouselist = clampInt32(first);
    SetupConfig.mousecount = clampInt32(second);
    CHATREPLY_sayMessage(gm, kWhite, MSG_MACROCONFIG, SetupConfig.mouselist, SetupConfig.mousecount);
}

void CHAR_CHAT_DEBUG_adjusttime(Chara* gm, const char* args) {
    // Kept because the time shown at the end needs the offset that was in force before the change.
    const int64_t old = NowTimeAdjust;
    int64_t offset = old;
    if (std::strcmp(args, "now") == 0) {
        offset = 0;
    } else {
        int64_t step = 0;
        // The words are searched anywhere in the text, in the order day, hour, min, and the first
        // one found wins. Text with none of them is read as plain seconds, so no number at all
        // adds 0 and just shows the present offset.
        if (std::strstr(args, "day"))
            step = 86400;
        else if (std::strstr(args, "hour"))
            step = 3600;
        else if (std::strstr(args, "min"))
            step = 60;
        if (step != 0) {
            char count[64];
            // A missing count or a count of 0 leaves one unit. "day 2" adds 172800 seconds and
            // "hour -3" takes away 10800.
            if (UTIL_GETFIELD(args, " ", 2, count, sizeof count) == 1 && readInt64(count) != 0)
                step = saturatingMul(step, readInt64(count));
        } else {
            step = readInt64(args);
        }
        // Steps add up over repeated commands, since offset starts from the old value; only "now"
        // sets it back to 0.
        offset = saturatingAdd(offset, step);
    }
    // The clock counts 32-bit seconds: the offset stays within what it can hold.
    NowTimeAdjust = clampInt32(offset);
    CHATREPLY_sayLine(gm, kWhite, "ADJTIME = %d", NowTimeAdjust);
    // NowTime.sec is taken to contain the old offset, so that is removed before the new one is
    // added, and the reply shows the new time at once. With sec 1000000, an old offset of 3600 and
    // the command "now" this gives 996400. The sum is done in 64 bits because it can exceed 32.
    const int64_t shown = static_cast<int64_t>(NowTime.sec) - old + NowTimeAdjust;
    struct tm local {};
    PLATFORM_localTime(shown, &local);
    char date[64];
    std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y", &local);
    CHATREPLY_say(gm, date, kWhite);
}

void CHAR_CHAT_DEBUG_createtime(Chara* gm, const char* args) {
    char field[64];
    UTIL_GETFIELD(args, " ", 1, field, sizeof field);
    int item = -1;
    // The first word is the item slot, and text that is no number reads as slot 0. The usage lines
    // therefore appear when the slot is out of range or holds no item, not for bad text as such.
    if (!heldItem(gm, readInt64(field), &item)) {
        CHATREPLY_sayStored(gm, MSG_CREATETIME_USAGE1, kYellow);
        for (int id = MSG_CREATETIME_USAGE1 + 1; id <= MSG_CREATETIME_USAGE4; ++id)
            CHATREPLY_sayStored(gm, id, kWhite);
        return;
    }
    // Shows the true name only when the item's ITEMSET_LEAKLEVEL is 1, and its first name
    // otherwise.
    const char* name =
        ITEM_getInt(item, ITEMSET_LEAKLEVEL) == 1 ? ITEM_getTrueName(item) : ITEM_getFirstName(item);
    const int64_t now = NowTime.sec;
    if (UTIL_GETFIELD(args, " ", 2, field, sizeof field) == 1) {
        // The second word is the wanted age in minutes; a negative one would put the creation into
        // the future and is taken as 0.
        int64_t minutes = readInt64(field);
        if (minutes < 0) minutes = 0;
        // No older than the creation time field can hold.
        const int64_t oldest = (now - INT32_MIN) / 60;
        // At now = 1700000000 the limit is 3847483648 / 60 = 64124727 minutes, which puts the
        // creation time at -2147483620, just inside 32 bits. Capping before the multiplication
        // also keeps 60 * minutes from overflowing.
        if (minutes > oldest) minutes = oldest;
        ITEM_setInt(item, ITEMSET_CREATETIME, clampInt32(now - 60 * minutes));
        CHATREPLY_sayMessage(gm, kWhite, MSG_CREATETIME_SET, name, static_cast<int>(minutes));
        return;
    }
    // Whole minutes, with the rest dropped: an item created 119 seconds ago is 1 minute old. The
    // difference is taken in 64 bits, as the creation time may be far below zero.
    const int64_t minutes = (now - ITEM_getInt(item, ITEMSET_CREATETIME)) / 60;
    CHATREPLY_sayMessage(gm, kWhite, MSG_CREATETIME_IS, name, clampInt32(minutes));
}

void CHAR_CHAT_DEBUG_activetime(Chara* gm, const char*) {
    // Each call flips the switch and takes no argument. A value other than 1 counts as frozen, so
    // the next call sets it to running.
    if (GuildMonsterClockFlag == 1) {
        GuildMonsterClockFlag = 0;
        CHAR_sendSystemMessage(gm, TRANSLATE_getText(MSG_GUILDCLOCK_FROZEN));
    } else {
        GuildMonsterClockFlag = 1;
        CHAR_sendSystemMessage(gm, TRANSLATE_getText(MSG_GUILDCLOCK_RUNNING));
    }
}
