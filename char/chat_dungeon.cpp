// The dungeon commands of game masters: build one, delete one, let the one they stand in expire, show
// its time left, list them all, stop the dungeon routine and clear their own dungeon clear marks.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/chat_magic.h"
#include "char/chat_reply.h"
#include "core/server.h"
#include "map/map_floor.h"
#include "map/map_services.h"

namespace {

constexpr int kWhite = 0;
constexpr int kYellow = 4;
constexpr int kMsgNotInDungeon = 614;
constexpr int kMsgExpireQueued = 615;
constexpr int kHiddenEntranceFloor = 666;  // entries with this entrance are not listed

// A decimal number as "%d"/atoi would read it, held to 32 bits; 0 when none.
int toInt(const char* text) {
    if (!text) return 0;
    errno = 0;
    const long long v = std::strtoll(text, nullptr, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

int wordInt(const char* args, int n) {
    char word[128] = "";
    if (!args || CHATMAGIC_getNthToken(args, n, word) == 0) return 0;
    return toInt(word);
}

// The sequence number of the generated floor the game master stands on, -1 when the floor's record
// does not belong to its slot.
int standingSeqNo(const Chara* gm) {
    const MapSet& set = MapSetTable[MAPSET_DUNGEON];
    const int slot = gm->data[CHAR_FLOOR];
    if (!set.floors || slot < 0 || slot >= set.capacity) return -1;
    // Workers reserve slots under the entry lock and fill them under the floor lock.
    std::scoped_lock lock(DungeonEntryMutex, MapFloorAllocLock);
    const FloorRecord& f = set.floors[slot];
    return f.floorid == slot ? f.seqno : -1;
}

bool onDungeonSet(const Chara* gm) {
    return gm->data[CHAR_MAPID] == MAPSET_DUNGEON;
}

}  // namespace

// [makedungeon <configuration id>]
void CHAR_CHAT_DEBUG_makedungeon(Chara*, const char* args) {
    MAP_autodungeon_addMapJob(toInt(args));
}

// [deldungeon <map set> <configuration id> <sequence number>]
void CHAR_CHAT_DEBUG_deldungeon(Chara* gm, const char* args) {
    const int seqNo = wordInt(args, 3);
    // No dungeon has the number -1, and it stands for no "all" either: say how the command is written
    // rather than do nothing without a word.
    if (seqNo == -1) {
        CHATREPLY_say(gm, "ussage : [deldungeon mapID dungeonID seqNo]", kYellow);
        return;
    }
    MAP_autodungeon_delDungeon(wordInt(args, 1), wordInt(args, 2), seqNo);
}

// [deldungeon2]: the dungeon the game master stands in expires at the next dungeon pass.
void CHAR_CHAT_DEBUG_deldungeon2(Chara* gm, const char*) {
    if (!onDungeonSet(gm)) {
        CHATREPLY_sayStored(gm, kMsgNotInDungeon, kYellow);
        return;
    }
    const int seqNo = standingSeqNo(gm);
    for (auto& pending : DungeonPendingExpiryTable) {
        if (pending.used == 1) continue;
        pending.seqNo = seqNo;
        pending.expireTime = 1;
        pending.used = 1;
        break;
    }
    CHATREPLY_sayStored(gm, kMsgExpireQueued, kYellow);
}

// [stopdungeon]
void CHAR_CHAT_DEBUG_stopdungeon(Chara* gm, const char*) {
    DungeonRoutineFlag.store(0);
    CHATREPLY_say(gm, "dungeon rutin stopped.", kWhite);
}

// [deldungeonflg]
void CHAR_CHAT_DEBUG_deldungeonflg(Chara* gm, const char*) {
    gm->data[CHAR_DUNGEONCLR_1] = -1;
    gm->data[CHAR_DUNGEONCLR_2] = -1;
    gm->data[CHAR_DUNGEONCLR_3] = -1;
    CHATREPLY_say(gm, "dungeon clr flg deleted", kYellow);
}

// [dungeonlimit]: minutes and seconds left of the dungeon the game master stands in.
void CHAR_CHAT_DEBUG_dungeonlimit(Chara* gm, const char*) {
    if (!onDungeonSet(gm)) {
        CHATREPLY_say(gm, "Here is not auto dungeon.", kWhite);
        return;
    }
    const int seqNo = standingSeqNo(gm);
    std::vector<int> left;
    {
        std::lock_guard<PlatformMutex> lock(DungeonEntryMutex);
        for (int i = 0; i < DungeonEntryNum; ++i) {
            const DungeonEntry& d = DungeonEntryTable[i];
            if (d.use && d.seqNo == seqNo) left.push_back(d.expireTime - NowTime.sec);
        }
    }
    for (int s : left) {
        char line[96];
        std::snprintf(line, sizeof line, "This Dungeon will be deleted after %d:%d", s / 60, s % 60);
        CHATREPLY_say(gm, line, kWhite);
    }
}

// [dungeonlist]
void CHAR_CHAT_DEBUG_dungeonlist(Chara* gm, const char*) {
    std::vector<DungeonEntry> shown;
    {
        std::lock_guard<PlatformMutex> lock(DungeonEntryMutex);
        for (int i = 0; i < DungeonEntryNum; ++i)
            if (DungeonEntryTable[i].use && DungeonEntryTable[i].floor != kHiddenEntranceFloor)
                shown.push_back(DungeonEntryTable[i]);
    }
    const MapSet& set = MapSetTable[MAPSET_DUNGEON];
    for (const DungeonEntry& d : shown) {
        int slot = -1;
        {
            std::scoped_lock lock(DungeonEntryMutex, MapFloorAllocLock);
            for (int s = 0; set.floors && s < set.capacity && slot < 0; ++s)
                if (set.floors[s].floorid >= 0 && set.floors[s].seqno == d.seqNo) slot = s;
        }
        if (slot < 0) continue;
        char line[256];
        std::snprintf(line, sizeof line, "(%s) :Entrance (%d:%d:%d:%d), Floor (%d)\t", d.name, d.mapId,
                      d.floor, d.x, d.y, slot);
        CHATREPLY_say(gm, line, kWhite);
    }
    CHATREPLY_say(gm, "dungeonlist OK", kWhite);
}
