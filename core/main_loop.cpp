// The main loop: one thread runs the whole world, pass after pass, until the server stops.
// A pass is the fixed list of duties in kPassDuties, some every pass, some when a timer says so.
#include "core/main_loop.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "battle/battle_services.h"
#include "char/char_services.h"
#include "char/keshsv_proto.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/main_step.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/shutdown.h"
#include "core/translate.h"
#include "core/util.h"
#include "db/db_services.h"
#include "ext/ext_services.h"
#include "guild/guild_services.h"
#include "item/item_services.h"
#include "lua/npc_lua.h"
#include "map/map_services.h"
#include "net/auth.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"
#include "net/lz4frame.h"
#include "net/output.h"
#include "npc/npc_services.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace {

int32_t LastNpcGenSec = 0, LastNpcGenUsec = 0;
int32_t LastItemGoldBackupTime = 0;
ServerTime LastSaveCheckTime{0, 0};
int32_t LastPetMailCheckTime = 0;
int NoonNoticeState = 0;
int32_t NextItemBoxTime = 0;
uint32_t GcPassCounter = 0;

void readClock() {
    MAIN_updateNowTime();
    PLATFORM_localTime(NowTime.sec, &NowTm);
}

void dutyLogRotation() {
    if (MAIN_hourReached(NowTm, PreviousLocalTime, SetupConfig.loghour)) LOG_rotate();
}

void dutySkillPopulation() {
    if (!MAIN_hourReached(NowTm, PreviousLocalTime, SetupConfig.getskillpopulationtime)) return;
    DbJob request{};
    request.command = DBCMD_SKILL_POPULATION;
    request.serial = -1;
    request.fd = -1;
    request.callback = -1;
    DB_addQue(&request, 1);
}

void dutyObjectBackup() {
    if (!OBJECT_itemGoldRestored() || LastItemGoldBackupTime + 59 >= NowTime.sec) return;
    OBJECT_storeItemGold();
    LastItemGoldBackupTime = NowTime.sec;
}

// Walks the guild list for a periodic file, stopping early while the guild module is busy.
template <typename Fn>
void forGuildsUntilBusy(Fn fn) {
    for (GuildRecord* g = GUILD_list; g; g = g->next) {
        if (GUILD_busyFlag1.load() || GUILD_busyFlag2.load()) break;
        if (g->id == -1) continue;
        fn(g);
    }
}

void dutyBreedingRoomFile() {
    if (static_cast<uint32_t>(NowTime.sec) - GUILD_lastBreedingRoomSave <
        static_cast<uint32_t>(SetupConfig.breedingRoomSaveInterval))
        return;
    char path[256];
    std::snprintf(path, sizeof path, "%s/%s", SetupConfig.storedir, "breedingRoom.txt");
    FILE* f = std::fopen(path, "w");
    if (!f) {
        CONSOLE_warnTag();
        CONSOLE_msg(434);
        return;
    }
    forGuildsUntilBusy([f](GuildRecord* g) { GUILD_writeBreedingRoomLine(g, f); });
    std::fclose(f);
    CONSOLE_msg(426);
    GUILD_lastBreedingRoomSave = static_cast<uint32_t>(NowTime.sec);
}

void dutyGuildItemBoxFile() {
    if (!GUILD_loaded.load()) return;
    if (static_cast<uint32_t>(NowTime.sec) - GUILD_lastItemBoxSave <
        static_cast<uint32_t>(SetupConfig.guildItemBoxSaveInterval))
        return;
    char path[256];
    std::snprintf(path, sizeof path, "%s/%s", SetupConfig.storedir, "guildItemBox.txt");
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        CONSOLE_warnTag();
        CONSOLE_msg(435);
        return;
    }
    forGuildsUntilBusy([f](GuildRecord* g) {
        if (g->serverNumber == SetupConfig.servernumber) GUILD_writeItemBoxBackup(g, f);
    });
    std::fclose(f);
    CONSOLE_msg(433);
    GUILD_lastItemBoxSave = static_cast<uint32_t>(NowTime.sec);
}

void dutyClockAgain() {
    MAIN_updateNowTime();
}

void dutyNetwork() {
    CONNECT_acceptNew();
    for (int round = 0; round < 10; ++round) {
        CONNECT_readAll();
        CONNECT_sendQueued();
        CONNECT_flushAll();
    }
    CONNECT_processReceived();
}

void dutyNpcGeneration() {
    if (!MAIN_secondElapsed(NowTime.sec, NowTime.usec, LastNpcGenSec, LastNpcGenUsec)) return;
    LastNpcGenSec = NowTime.sec;
    LastNpcGenUsec = NowTime.usec;
    std::lock_guard<PlatformMutex> lock(NpcCreateLock);
    int64_t start = PLATFORM_monotonicUs();
    int tried = 0;
    for (int visit = 0; visit < NpcCreateNum; ++visit) {
        if (NpcGenCursor >= NpcCreateNum) NpcGenCursor = 0;
        int n = NpcGenCursor;
        bool stop = false;
        if (NPC_isCreateReady(n)) {
            NpcCreateTable[n].lastGenSec = NowTime.sec;
            NpcCreateTable[n].lastGenUsec = NowTime.usec;
            ++tried;
            if (NPC_generateFromCreate(n) == 1) NPC_addCreateCount(n);
            stop = tried > 499;
        }
        ++NpcGenCursor;
        if (stop) break;
        // The clock is read only every 16 entries: the sweep is bounded to about 5 ms.
        if ((visit & 15) == 15 && PLATFORM_monotonicUs() - start > 4999) break;
    }
    if (SetupConfig.debuglevel > 4) {
        int64_t elapsed = PLATFORM_monotonicUs() - start;
        CONSOLE_write(TRANSLATE_getText(4));
        CONSOLE_printf("npcgen loop created: %d cnt: %d [%.3fms]\n", tried, 500,
                       (double)(int64_t)elapsed / 1000.0);
    }
}

void dutyBattles() {
    for (int i = 0; i < BattleNum; ++i) MAIN_battleStep(i);
}

void dutyDatabaseCompletions() {
    DB_runCompletions();
}

// Minute-charged items: the first charged item of the bag loses a minute each minute.
void chargedItemStep(Chara* c) {
    if (!c->data[CHAR_CHARGEDITEMFLG] || NowTime.sec - c->data[CHAR_CHARGEDITEMTIME] <= 60) return;
    c->data[CHAR_CHARGEDITEMTIME] = NowTime.sec;
    int slot = -1, item = -1;
    for (int s = 8; s <= 27; ++s) {
        int idx = c->data[CHAR_ITEMINDEX + s];
        if (ITEM_getInt(idx, ITEMSET_SPECIALEFFECT) == 22 &&
            ITEM_getInt(idx, ITEMSET_SPECIALEFFECTVALUE2) >= 1) {
            slot = s;
            item = idx;
            break;
        }
    }
    if (item < 0) {
        c->data[CHAR_CHARGEDITEMFLG] = 0;
        return;
    }
    int remaining = ITEM_getInt(item, ITEMSET_SPECIALEFFECTVALUE) - 1;
    if (remaining < 0) {
        ITEM_setInt(item, ITEMSET_SPECIALEFFECTVALUE2, -1);
        c->data[CHAR_CHARGEDITEMFLG] = 0;
        char text[256];
        TRANSLATE_format(text, sizeof text, 1363, ITEM_getNamePtrByJudge(item));
        CHAR_talkToCliNoSpeaker(c, text, 0);
        CHAR_unsetItem(__FILE__, __LINE__, c, slot);
        CHAR_sendItemDataOne(c, slot);
        ITEM_deleteItem(item, __FILE__, __LINE__);
        CHAR_updateParameters(c);
        CHAR_sendStatus(c, 134159390);
        CHAR_sendStatus2(c, -1);
        CHAR_sendPartyMembers(c);
        return;
    }
    ITEM_setInt(item, ITEMSET_EXPLANATION2, remaining / 5 + 1750020);
    ITEM_setInt(item, ITEMSET_SPECIALEFFECTVALUE, remaining);
    CHAR_setItemIndex(__FILE__, __LINE__, c, slot, item);
    ITEM_setWorkObjIndex(item, -1);
    ITEM_setCharPointer(item, c);
    CHAR_sendItemDataOne(c, slot);
}

// The client must report its timing (DE) within fctime + fcwait seconds of the first check.
// Returns false when the connection was marked closed and the player's other steps are skipped.
bool clientTimingCheck(Chara* c) {
    CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    if (CHAR_isDummy(c)) {
        if (!ext || ext->battleResetRequest != 1) return true;
        ext->battleResetRequest = 0;
        BATTLE_ResetCharaBattleState(c);
        if (CHAR_isDummy(c)) return true;
    }
    if (!SetupConfig.fctime || !SetupConfig.fccount || !SetupConfig.fcwait) return true;
    if (CHAR_getWorkFlg(__FILE__, __LINE__, c, CHAR_WORKFLG_DEBUGMODE)) return true;
    int fd = CONNECT_getFdFromChar(c);
    if (fd < 0) return true;
    Connect& conn = ConnectTable[fd];
    int32_t& due = conn.clientValueTime.sec;  // the due time the timing report keeps
    if (due == 0) {
        due = NowTime.sec + SetupConfig.fctime;
        return true;
    }
    if (static_cast<uint32_t>(due + SetupConfig.fcwait) < static_cast<uint32_t>(NowTime.sec)) {
        CONSOLE_printf("%s:%s:%s\n", conn.cdkey, CHAR_getChar(c, CHAR_NAME), "Client not send FC");
        if (SetupConfig.unfairuserdown == 1) {
            conn.closed = 1;
            return false;
        }
    }
    return true;
}

void walkQueueStep(Chara* c) {
    char* queue = CHAR_getWalkQueue(c);
    if (!queue || !queue[0]) return;
    double factor = 1000.0;
    if (c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER)
        factor = c->data[CHAR_WALKSPEED] > 0 ? 100000.0 / c->data[CHAR_WALKSPEED] : 1000.0;
    double elapsedUs =
        (double)(NowTime.sec - c->data[CHAR_LASTWALKSEC]) * 1e6 + (NowTime.usec - c->data[CHAR_LASTWALKUSEC]);
    if (elapsedUs < (double)c->data[CHAR_WALKINTERVAL] * factor) return;
    DebugPoint = 1010;
    if (CHAR_CheckCharPointer(c)) CHAR_walkQueueStep(c);
}

void dutyPlayers() {
    for (int i = 0; i < CHAR_playerNum && i < CHAR_charaNum; ++i) {
        Chara* c = &CHAR_charaArray[i];
        if (!c->data[CHAR_USE] || c->data[CHAR_ACTIVE] != 1) continue;
        CHAR_checkItemTimeLimit(c);
        if (!clientTimingCheck(c)) continue;
        walkQueueStep(c);
        CHAR_runTimerFunctions(c);
        if (c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER) chargedItemStep(c);
    }
}

void dutyCharacterLoop() {
    CHAR_loop();
}
void dutyShips() {
    MAIN_shipSchedule();
}

void dutyPetMail() {
    if (LastPetMailCheckTime + 300 >= NowTime.sec) return;
    for (int i = 0; i < CHAR_charaNum; ++i) {
        Chara* p = &CHAR_charaArray[i];
        if (!p->data[CHAR_USE] || p->data[CHAR_ACTIVE] != 1 || p->data[CHAR_WHICHTYPE] != CHAR_TYPEPET ||
            p->data[CHAR_PET_MAILMODE] == 0)
            continue;
        int32_t idle = p->data[CHAR_PET_MAILIDLETIME];
        int32_t interval = p->data[CHAR_LOOPINTERVAL];
        bool hasLoop = CHAR_getPtr<void>(p, CHAR_LOOPFUNC_PTR) != nullptr;
        if (idle != p->data[CHAR_LOOPSTARTSEC] && idle + 86400 >= NowTime.sec && interval >= 1 &&
            interval <= 5000 && hasLoop && PETMAIL_pauseSwitch != 1) {
            PETMAIL_Proc(p);
        } else if (idle + 20 < NowTime.sec) {
            Chara* owner = CHAR_getPtr<Chara>(p, CHAR_PET_OWNER_PTR);
            LOG_write(LOG_PETMAIL,
                      "CDKEY=%s PetName(%s)(%s) OwnerCdKey=%s OwnerName=(%s)(%d) PutPetTime=%u MailMode=%d "
                      "BufIndex=%d "
                      "IdleTime=%u LoopStartSec=%u LoopStartMSec=%u LoopInterval=%d FuncFlg=%d Number=%d/%d  "
                      "(%d:%d:%d)",
                      CHAR_getChar(p, CHAR_CDKEY), CHAR_getChar(p, CHAR_NAME), CHAR_getChar(p, CHAR_OWNTITLE),
                      owner ? CHAR_getChar(owner, CHAR_CDKEY) : "",
                      owner ? CHAR_getChar(owner, CHAR_NAME) : "", p->data[CHAR_PET_OWNERREGISTNUMBER],
                      (unsigned)p->data[CHAR_PET_PUTPETTIME], p->data[CHAR_PET_MAILMODE],
                      p->data[CHAR_PET_MAILBUFINDEX], (unsigned)idle, (unsigned)p->data[CHAR_LOOPSTARTSEC],
                      (unsigned)p->data[CHAR_LOOPSTARTUSEC], interval, hasLoop ? 1 : 0, i, CHAR_charaNum,
                      NowTm.tm_hour, NowTm.tm_min, NowTm.tm_sec);
            PETMAIL_Proc(p);
        }
    }
    LastPetMailCheckTime = NowTime.sec;
}

void dutyNoonNotice() {
    int secondsOfDay = NowTm.tm_hour * 3600 + NowTm.tm_min * 60 + NowTm.tm_sec;
    if (secondsOfDay <= 43199) {
        NoonNoticeState = 0;
        return;
    }
    if (NoonNoticeState == 2) return;
    NoonNoticeState = 1;
    const char* server = (SetupConfig.servernumber >= 1 && SetupConfig.servernumber <= 12)
                             ? TRANSLATE_getText(2010 + SetupConfig.servernumber)
                             : "";
    for (int i = CHAR_playerNum; i < CHAR_charaNum; ++i) {
        Chara* p = &CHAR_charaArray[i];
        if (!p->data[CHAR_USE] || p->data[CHAR_ACTIVE] != 1 || p->data[CHAR_WHICHTYPE] != CHAR_TYPEPET ||
            p->data[CHAR_PET_MAILMODE] != 7)
            continue;
        char text[256];
        TRANSLATE_format(text, sizeof text, 2023, server, CHAR_getUseName(p));
        ADDRESSBOOK_sendSysMail(CHAR_getChar(p, CHAR_OWNERCDKEY), p->data[CHAR_PET_OWNERREGISTNUMBER], text);
    }
    NoonNoticeState = 2;
}

void dutyPeriodicSaves() {
    if (LastSaveCheckTime.sec + 10 >= NowTime.sec) return;
    LastSaveCheckTime = NowTime;
    for (int fd = 0; fd < ConnectHighWater && fd < ConnectTableSize; ++fd) {
        Connect& conn = ConnectTable[fd];
        if (conn.use != 1 || conn.closed != 0 || conn.loginState != LOGIN_IN_WORLD) continue;
        if (SetupConfig.CharSaveinterval >= NowTime.sec - conn.saveTime.sec) continue;
        conn.saveTime = NowTime;
        if (CHAR_CheckCharPointer(conn.chara)) CHAR_charSave(conn.chara);
    }
}

// One list of a dungeon schedule row: the single value 9999 matches anything, else values ended by -1.
bool scheduleMatches(const int32_t* list, int places, int value) {
    if (list[0] == 9999) return true;
    for (int i = 0; i < places && list[i] != -1; ++i)
        if (list[i] == value) return true;
    return false;
}

void dungeonSchedule() {
    for (int r = 0; r < DungeonMakeTimeNum; ++r) {
        const DungeonMakeTime& row = DungeonMakeTimeTable[r];
        if (row.disabled != 0 || !MAP_autodungeon_isKnownConfig(row.configId)) continue;
        if (!scheduleMatches(row.months, 12, NowTm.tm_mon + 1) ||
            !scheduleMatches(row.days, 31, NowTm.tm_mday) || !scheduleMatches(row.hours, 24, NowTm.tm_hour) ||
            !scheduleMatches(row.minutes, 24, NowTm.tm_min))
            continue;
        int count;
        {
            std::lock_guard<PlatformMutex> lock(DungeonEntryMutex);
            count = MAP_autodungeon_countDungeons(row.configId);
        }
        count += MAP_autodungeon_countWaitingJobs(row.configId);
        if (count < row.maxCount) MAP_autodungeon_addMapJob(row.configId);
    }
}

void dungeonExpiry() {
    std::lock_guard<PlatformMutex> lock(DungeonEntryMutex);
    for (auto& pending : DungeonPendingExpiryTable) {
        if (!pending.used) continue;
        for (int i = 0; i < DungeonEntryNum; ++i)
            if (DungeonEntryTable[i].use && DungeonEntryTable[i].seqNo == pending.seqNo)
                DungeonEntryTable[i].expireTime = pending.expireTime;
        pending.used = 0;
    }
    for (int i = 0; i < DungeonEntryNum; ++i) {
        DungeonEntry& d = DungeonEntryTable[i];
        if (!d.use || d.expireTime == 0) continue;
        if (d.expireTime <= NowTime.sec + 179 && !(d.flags & 1)) {
            char text[256];
            TRANSLATE_format(text, sizeof text, 1392, d.name);
            for (int p = 0; p < CHAR_playerNum && p < CHAR_charaNum; ++p) {
                Chara* c = &CHAR_charaArray[p];
                if (!c->data[CHAR_USE] || c->data[CHAR_ACTIVE] != 1 || c->data[CHAR_MAPID] != 1) continue;
                if (MAP_getFloorSeqNo(1, c->data[CHAR_FLOOR]) == d.seqNo) CHAR_sendSystemMessage(c, text);
            }
            d.flags |= 1;
        }
        if (d.expireTime < NowTime.sec) MAP_autodungeon_delDungeon(1, d.configId, d.seqNo);
    }
}

void itemBoxStep() {
    if (NextItemBoxTime <= NowTime.sec) {
        if (ITEMBOX_existCount < ITEMBOX_maxCount && ITEMBOX_generateLoop(0) == 1) ++ITEMBOX_existCount;
        int rate = ITEMBOX_maxCount < 1 ? 50 : ITEMBOX_existCount * 100 / ITEMBOX_maxCount;
        int wait = 60;
        for (int i = 0; i < ITEMBOX_geneBoxRateNum; ++i) {
            if (ITEMBOX_geneBoxRateTable[i].threshold <= rate) {
                wait = ITEMBOX_geneBoxRateTable[i].seconds;
                break;
            }
        }
        NextItemBoxTime = NowTime.sec + wait;
    }
    if (ITEMBOX_generateLoop(1) == 1) ++ITEMBOX_existCount;
}

void dutyPerSecond() {
    if (!MAIN_secondChanged(NowTm, PreviousLocalTime)) return;
    CHAR_loopEffectAreas();
    if (DungeonRoutineFlag.load()) {
        dungeonSchedule();
        dungeonExpiry();
    }
    itemBoxStep();
}

void dutyCronAndHttp() {
    CRON_getScheduler()->runDue();
    HTTP_pollRequests();
}

void dutyCompanionStore() {
    if (GameRules.embeddedkeshsv == 0) return;
    while (KeshRequest* request = KESHSV_takeRequest()) {
        MAIN_companionRequest(request);
        KeshRequest_destroy(request);
    }
}

void dutyAuthCompletions() {
    AUTH_runCompletions();
}

void dutyGarbageCollection() {
    if ((GcPassCounter & 0xff) == 0 && Script_Lua) NPC_Lua_FullGC();
    ++GcPassCounter;
}

void dutyRememberTime() {
    PreviousLocalTime = NowTm;
}

struct PassDuty {
    const char* name;
    void (*run)();
};

// The duties of one pass, in order.
constexpr PassDuty kPassDuties[] = {
    {"clock", readClock},
    {"log rotation", dutyLogRotation},
    {"skill population", dutySkillPopulation},
    {"object backup", dutyObjectBackup},
    {"breeding-room file", dutyBreedingRoomFile},
    {"guild item-box file", dutyGuildItemBoxFile},
    {"clock again", dutyClockAgain},
    {"network", dutyNetwork},
    {"npc generation", dutyNpcGeneration},
    {"battles", dutyBattles},
    {"database completions", dutyDatabaseCompletions},
    {"players", dutyPlayers},
    {"character loop", dutyCharacterLoop},
    {"ships", dutyShips},
    {"pet mail", dutyPetMail},
    {"noon notice", dutyNoonNotice},
    {"periodic saves", dutyPeriodicSaves},
    {"per-second tasks", dutyPerSecond},
    {"cron and http", dutyCronAndHttp},
    {"companion store", dutyCompanionStore},
    {"authentication completions", dutyAuthCompletions},
    {"garbage collection", dutyGarbageCollection},
    {"remember time", dutyRememberTime},
};

}  // namespace

bool MAIN_hourReached(const struct tm& now, const struct tm& prev, int hour) {
    return now.tm_hour == hour && prev.tm_hour != hour;
}

bool MAIN_secondChanged(const struct tm& now, const struct tm& prev) {
    return now.tm_sec != prev.tm_sec || now.tm_min != prev.tm_min;
}

bool MAIN_secondElapsed(int32_t nowSec, int32_t nowUsec, int32_t lastSec, int32_t lastUsec) {
    // Unsigned 32-bit arithmetic on purpose: the difference wraps like the clock fields it compares.
    uint32_t elapsed =
        static_cast<uint32_t>(nowSec - lastSec) * 1000000u + static_cast<uint32_t>(nowUsec - lastUsec);
    return elapsed > 999999u;
}

void MAIN_runPass() {
    for (const auto& duty : kPassDuties) duty.run();
}

void* MAIN_loop(void*) {
    PLATFORM_pinToFirstProcessor();
    for (;;) {
        SHUTDOWN_mainLoopCheckpoint();
        if (ServerStopFlag.load() == 1) {
            if (ServerThreadTable[THREAD_MAIN].running.load() != 0) {
                CONSOLE_msg(213);
                HTTP_shutdown();
                ServerThreadTable[THREAD_MAIN].running = 0;
            }
            break;
        }
        if (ServerThreadTable[THREAD_MAIN].running.load() == 0) break;
        if (GameRules.sleepms > 0) PLATFORM_sleepMs(GameRules.sleepms);
        MAIN_runPass();
    }
    PLATFORM_threadTestCancel();
    for (int i = 0; i < 30; ++i) {
        PLATFORM_sleepMs(1000);
        PLATFORM_threadTestCancel();
    }
    return nullptr;
}
