// The once-a-second dungeon duties of the main loop: the make-time schedule that queues new
// dungeon builds, and the expiry that warns the players inside and removes dungeons whose time is up.

#include <mutex>
#include <vector>

#include "char/char_base.h"
#include "char/char_services.h"
#include "core/server.h"
#include "core/translate.h"
#include "core/util.h"
#include "map/dungeon_conf.h"
#include "map/map_floor.h"
#include "map/map_services.h"

namespace {

constexpr int kMsgVanishing = 1392;  // "你感觉到一股不可思议的力量，而『%s』好像快消失了。"
constexpr int kWarnAheadSeconds = 179;

// One list of a make-time row: 9999 first matches anything, else one of the values before the first -1.
bool listMatches(const int32_t* list, int places, int value) {
    if (list[0] == DUNGEON_MAKETIME_ANY) return true;
    for (int i = 0; i < places && list[i] != -1; ++i)
        if (list[i] == value) return true;
    return false;
}

const DungeonMakeTime* makeTimeRow(int id) {
    for (int r = 0; DungeonMakeTimeTable && r < DungeonMakeTimeNum; ++r)
        if (DungeonMakeTimeTable[r].id == id) return &DungeonMakeTimeTable[r];
    return nullptr;
}

void warnVisitors(int seqNo, const char* dungeonName) {
    char name[256];
    UTIL_strncpyDbcs(name, dungeonName, sizeof name, 1);
    char text[512];
    TRANSLATE_format(text, sizeof text, kMsgVanishing, name);
    for (int p = 0; p < CHAR_playerNum && p < CHAR_charaNum; ++p) {
        Chara* c = &CHAR_charaArray[p];
        if (!c->data[CHAR_USE] || c->data[CHAR_ACTIVE] != 1 || c->data[CHAR_MAPID] != MAPSET_DUNGEON)
            continue;
        if (MAP_getFloorSeqNo(MAPSET_DUNGEON, c->data[CHAR_FLOOR]) == seqNo) CHAR_sendSystemMessage(c, text);
    }
}

struct Due {
    int row;
    int configId;
    int seqNo;
    int expireAt;
    bool warn;
    char name[64];
};

}  // namespace

void MAP_autodungeon_scheduleJobs() {
    if (!DungeonRoutineFlag.load()) return;
    const struct tm& now = NowTm;
    for (int i = 0; DungeonConfigTable && i < DungeonConfigNum; ++i) {
        const DungeonConfig& cfg = DungeonConfigTable[i];
        if (cfg.scheduleMode != 0) continue;
        const DungeonMakeTime* row = makeTimeRow(cfg.makeTimeId);
        if (!row) continue;
        if (!listMatches(row->months, DUNGEON_MAKETIME_MONTHS, now.tm_mon + 1) ||
            !listMatches(row->days, DUNGEON_MAKETIME_DAYS, now.tm_mday) ||
            !listMatches(row->hours, DUNGEON_MAKETIME_HOURS, now.tm_hour) ||
            !listMatches(row->minutes, DUNGEON_MAKETIME_MINUTES, now.tm_min))
            continue;
        int count;
        {
            // The workers add rows meanwhile.
            std::lock_guard<PlatformMutex> lock(DungeonEntryMutex);
            count = MAP_autodungeon_countDungeons(cfg.cfgId);
        }
        count += MAP_autodungeon_countWaitingJobs(cfg.cfgId);
        if (count < cfg.maxDungeons) MAP_autodungeon_addMapJob(cfg.cfgId);
    }
}

void MAP_autodungeon_checkExpiry() {
    if (!DungeonRoutineFlag.load()) return;
    std::vector<Due> due;
    {
        // Workers add rows while the main loop looks; the deletion takes this lock itself, so the
        // rows are read first and dealt with after.
        std::lock_guard<PlatformMutex> lock(DungeonEntryMutex);
        for (auto& pending : DungeonPendingExpiryTable) {
            if (!pending.used) break;
            for (int i = 0; i < DungeonEntryNum; ++i) {
                DungeonEntry& d = DungeonEntryTable[i];
                if (d.use && d.seqNo == pending.seqNo) {
                    d.expireTime = pending.expireTime;
                    break;
                }
            }
            pending.used = 0;
        }
        for (int i = 0; i < DungeonEntryNum; ++i) {
            DungeonEntry& d = DungeonEntryTable[i];
            if (!d.use || d.expireTime == 0) continue;
            Due item{i, d.configId, d.seqNo, d.expireTime, false, {}};
            if (int64_t{d.expireTime} <= int64_t{NowTime.sec} + kWarnAheadSeconds && !(d.flags & 1)) {
                item.warn = true;
                d.flags |= 1;
            }
            UTIL_strncpyDbcs(item.name, d.name, sizeof item.name, 1);
            due.push_back(item);
        }
    }
    for (const Due& d : due) {
        if (d.warn) warnVisitors(d.seqNo, d.name);
        if (d.expireAt < NowTime.sec) MAP_autodungeon_delDungeon(MAPSET_DUNGEON, d.configId, d.seqNo);
    }
}
