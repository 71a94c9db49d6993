// The once-a-second dungeon duties of the main loop: the make-time schedule that queues new
// dungeon builds, and the expiry that warns the players inside and removes dungeons whose time is up.

#include <mutex>

#include "char/char_base.h"
#include "char/char_services.h"
#include "core/server.h"
#include "core/translate.h"
#include "map/map_floor.h"
#include "map/map_services.h"

// Two steps of the main loop, both switched off by DungeonRoutineFlag and both taking
// DungeonEntryMutex around the entry table. The first compares the clock fields in NowTm with a
// config's make-time row and queues a build job while live dungeons plus waiting jobs stay below
// the config's limit. The second moves pending expiry times into the entries, then warns and
// deletes by those times.
void MAP_autodungeon_scheduleStep() {
    if (!DungeonRoutineFlag.load()) return;
    for (int c = 0; c < DungeonConfigNum; ++c) {
        const DungeonConfig& cfg = DungeonConfigTable[c];
        if (cfg.scheduleMode != 0) continue;
        const DungeonMakeTime* row = nullptr;
        for (int r = 0; r < DungeonMakeTimeNum && !row; ++r)
            if (DungeonMakeTimeTable[r].id == cfg.makeTimeId) row = &DungeonMakeTimeTable[r];
        if (!row) continue;
        if (!MAP_autodungeon_makeTimeListHas(row->months, DUNGEON_MAKETIME_MONTHS, NowTm.tm_mon + 1) ||
            !MAP_autodungeon_makeTimeListHas(row->days, DUNGEON_MAKETIME_DAYS, NowTm.tm_mday) ||
            !MAP_autodungeon_makeTimeListHas(row->hours, DUNGEON_MAKETIME_HOURS, NowTm.tm_hour) ||
            !MAP_autodungeon_makeTimeListHas(row->minutes, DUNGEON_MAKETIME_MINUTES, NowTm.tm_min))
            continue;
        // A matching minute lasts for many passes, so this limit stops the queueing, not the
        // clock. With maxDungeons 3, one live and one waiting, 2 < 3 queues a job; at a sum of 3
        // nothing more is added.
        int count;
        {
            std::lock_guard<PlatformMutex> lock(DungeonEntryMutex);
            count = MAP_autodungeon_countDungeons(cfg.cfgId);
        }
        count += MAP_autodungeon_countWaitingJobs(cfg.cfgId);
        if (count < cfg.maxDungeons) MAP_autodungeon_addMapJob(cfg.cfgId);
    }
}

void MAP_autodungeon_expiryStep() {
    if (!DungeonRoutineFlag.load()) return;
    std::lock_guard<PlatformMutex> lock(DungeonEntryMutex);
    // Pending times go in before the scan below, so they already count in this pass. A row is used
    // up even when no live entry has its seqNo.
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
        // With expireTime 1000 the warning goes out from second 821 (821 + 179 = 1000), and bit 0
        // of flags stops a repeat. Deletion below needs a time past 1000, so it starts at second
        // 1001.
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
