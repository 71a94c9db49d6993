// The StandEnemy NPC type: an enemy standing in the world that a party fights by stepping onto its cell
// or by talking to it. It may demand (and take) an item of every member, vanish after its defeat and
// come back, send the winners on, and as a dungeon boss mark the dungeon cleared and leave the
// mine-floor mark.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_talk.h"
#include "char/char_view.h"
#include "char/char_warp.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/msgtext.h"
#include "core/server.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "map/map_data.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_services.h"
#include "net/kwel_send.h"
#include "npc/npc_args.h"
#include "npc/npc_field.h"
#include "npc/npc_position.h"
#include "npc/npc_services.h"
#include "npc/npc_shop.h"

namespace {

constexpr const char* kUnit = "npc/npc_standenemy.cpp";
constexpr int kStandEnemyKind = CHAR_TYPESTANDENEMY;
constexpr int kTurnAction = 50;
constexpr int kTalkRange = 2;
constexpr int kRespawnIntervalMs = 60000;
constexpr int kSecondsPerMinute = 60;
constexpr int kDungeonMapSet = 1;
constexpr int kMarkX = 1, kMarkY = 1;
constexpr int kBattleStarted = 0;
constexpr int kFighters = 5;

constexpr int kMsgItemCleared = 1214;  // "清除了 %s 。"
constexpr const char* kLogTaken = "AutoBossDel";

// Work block.
constexpr int kWorkTalks = 0;        // 0-6: message-text ids said before a battle, -1 empty
constexpr int kWorkDest = 7;         // 7-10: the winners' map set, floor, x, y
constexpr int kWorkEncounts = 11;    // 11-26: encounter-group ids
constexpr int kWorkEncountNum = 27;  // how many of them
constexpr int kWorkRequired = 28;    // required item id, -1 none
constexpr int kWorkTrigger = NPC_STANDENEMY_WORK_TRIGGER;
constexpr int kWorkRefusal = 30;  // said when the trigger does not fit or the boss rule refuses
constexpr int kWorkField6 = 31;   // kept only
constexpr int kWorkLacking = 32;  // said when a member lacks the required item
constexpr int kWorkAlwaysOne = 33;
constexpr int kWorkTakeItem = 34;   // 1: the required item is taken at the start
constexpr int kWorkBoss = 35;       // 1: a dungeon boss
constexpr int kWorkMarkFloor = 36;  // the map set 1 floor that receives the mine-floor mark
constexpr int kWorkField21 = 37;    // 37-38, kept only
constexpr int kWorkRespawnMin = NPC_STANDENEMY_WORK_HIDDENMIN;
constexpr int kWorkRespawnAt = NPC_STANDENEMY_WORK_RETURNAT;
constexpr int kWorkImage = 41;   // its image, saved at init
constexpr int kWorkEffect = 42;  // sent to each winner before the warp, 0 none
constexpr int kWorkColour = 43;  // 43-46: colours of the talk, refusal, (kept), lacking lines
constexpr int kWorkSize = 47;    // 47-50: their sizes
constexpr int kWorkName = 51;    // 51-58: the name of the player who started the last battle
constexpr size_t kNameSize = 32;
constexpr int kLineTalk = 0, kLineRefusal = 1, kLineLacking = 3;

constexpr int kTriggerStep = 1, kTriggerTalk = 2, kTriggerBoth = 3;

// Argument fields and where they go.
constexpr int kFieldColourPairs = 10;  // 10-17: colour and size of the four lines in turn

char* nameOf(int32_t* work) {
    return reinterpret_cast<char*>(&work[kWorkName]);
}
bool stepTriggered(int trigger) {
    return trigger == kTriggerStep || trigger == kTriggerBoth;
}
int image(const Chara* npc) {
    return npc->data[CHAR_BASEIMAGENUMBER];
}
void setImage(Chara* npc, int value) {
    npc->data[CHAR_BASEIMAGENUMBER] = value;
    npc->data[CHAR_BASEBASEIMAGENUMBER] = value;
    CHAR_sendObjectToAround(npc->data[CHAR_OBJINDEX]);
    MAP_sendArroundMapdata(npc->data[CHAR_MAPID], npc->data[CHAR_FLOOR], npc->data[CHAR_X],
                           npc->data[CHAR_Y]);
}

// One of the NPC's lines (message-text id) to the player's party in its colour and size.
void sayToParty(Chara* npc, Chara* player, int textId, int line) {
    const int32_t* work = NPC_getWorkBlock(npc);
    CHAR_talkToParty(player, npc, MSG_getMsgText(textId), work[kWorkColour + line], work[kWorkSize + line]);
}

bool carries(Chara* c, int itemId) {
    const int slots = CHAR_itemSlotNum();
    for (int s = 0; s < slots; ++s) {
        const int item = c->data[CHAR_ITEMINDEX + s];
        if (ITEM_isLive(item) && ITEM_getInt(item, ITEMSET_ID) == itemId) return true;
    }
    return false;
}

// The dungeon sequence number of the NPC's creation entry, -1 when no entry in use made it.
int dungeonOf(const Chara* npc) {
    NpcCreateEntry e{};
    return NPC_getCreateEntryOf(npc, &e) && e.use ? e.key3 : -1;
}
// An NPC that no dungeon made refuses nobody.
bool clearedBefore(const Chara* player, int dungeon) {
    if (dungeon < 0) return false;
    return player->data[CHAR_DUNGEONCLR_1] == dungeon || player->data[CHAR_DUNGEONCLR_2] == dungeon ||
           player->data[CHAR_DUNGEONCLR_3] == dungeon;
}

int readInt(const char* arg, int field, int fallback) {
    int v = fallback;
    NPC_getBarFieldInt(field, arg, &v);
    return v;
}
int nonNegative(int v) {
    return v < 0 ? 0 : v;
}

}  // namespace

void NPC_StandEnemyReadBlock(int32_t* work, const char* arg, bool complainBelowOne) {
    std::memset(work, 0, NPC_WORK_INTS * sizeof(int32_t));
    for (int i = 0; i < NPC_RANDOM_SLOTS; ++i) work[kWorkTalks + i] = -1;
    work[kWorkRequired] = -1;
    work[kWorkEncounts] = 1;
    work[kWorkAlwaysOne] = 1;

    const bool missing = NPC_getBarFieldInt(0, arg, &work[kWorkTrigger]) < 0;
    if (missing || (complainBelowOne && work[kWorkTrigger] < 1)) CONSOLE_printf("encount err\n");
    NPC_getBarFieldInts4(1, arg, &work[kWorkDest]);
    NPC_getBarFieldInt(2, arg, &work[kWorkRequired]);
    work[kWorkTakeItem] = readInt(arg, 3, 0) == -1 ? 1 : 0;
    NPC_getBarFieldInts7(4, arg, &work[kWorkTalks]);
    NPC_getBarFieldInt(5, arg, &work[kWorkRefusal]);
    NPC_getBarFieldInt(6, arg, &work[kWorkField6]);
    NPC_getBarFieldInt(7, arg, &work[kWorkLacking]);
    work[kWorkEncountNum] = nonNegative(NPC_getBarFieldInts16(9, arg, &work[kWorkEncounts]));
    NPC_getBarFieldInts4(18, arg, &work[kWorkDest]);
    NPC_getBarFieldInt(20, arg, &work[kWorkMarkFloor]);
    NPC_getBarFieldInts2(21, arg, &work[kWorkField21]);
    if (readInt(arg, 19, 0) > 0) work[kWorkTakeItem] = work[kWorkBoss] = 1;
    NPC_getBarFieldInt(8, arg, &work[kWorkRespawnMin]);
    NPC_getBarFieldInt(22, arg, &work[kWorkEffect]);
    for (int line = 0; line < 4; ++line) {
        work[kWorkColour + line] = nonNegative(readInt(arg, kFieldColourPairs + 2 * line, 0));
        work[kWorkSize + line] = nonNegative(readInt(arg, kFieldColourPairs + 2 * line + 1, 0));
    }
}

namespace {

int standEnemyInit(Chara* npc) {
    int32_t* work = NPC_getWorkBlock(npc);
    if (!work) return 0;
    NPC_StandEnemyReadBlock(work, NPC_getArgument(npc), false);
    if (stepTriggered(work[kWorkTrigger])) npc->data[CHAR_NPC_EVENTTYPE] = NPC_EVENT_ENEMY;
    work[kWorkImage] = image(npc);
    // PENDING(char): field 23's seven appearance numbers go into the appearance fields of the client
    // description, which have no slots of their own yet (530-534 hold an NPC's wander block).
    return 1;
}

void standEnemyTalked(Chara* npc, Chara* player, const char*, int, int) {
    if (player->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER || player->data[CHAR_BATTLEMODE] != 0) return;
    if (image(npc) == 0) return;
    npc->data[CHAR_DIR] = NPC_getRelativeDir(npc, player);
    CHAR_sendCharaToAround(npc->data[CHAR_OBJINDEX], kTurnAction, 0);
    NPC_StandEnemyEncount(npc, player, NPC_STANDENEMY_BY_TALK);
}

// The five fighters of the battle's first side, in entry order.
int fightersOf(int battle, Chara* out[kFighters]) {
    int n = 0;
    if (battle < 0 || battle >= BattleNum) return 0;
    for (int i = 0; i < kFighters; ++i) {
        Chara* c = BATTLE_getEntryChara(&BattleArray[battle].side[0].entry[i]);
        if (c && CHAR_CheckCharPointer(c)) out[n++] = c;
    }
    return n;
}

// The dungeon's mark bit; false when it was already set (or there is no such dungeon).
bool markCleared(int dungeon, int markBit) {
    std::lock_guard<PlatformMutex> lock(DungeonEntryMutex);
    for (int i = 0; i < DungeonEntryNum; ++i) {
        DungeonEntry& d = DungeonEntryTable[i];
        if (!d.use || d.seqNo != dungeon) continue;
        if (d.flags & markBit) return false;
        d.flags |= markBit;
        return true;
    }
    return false;
}

// The first Warp NPC standing on the cell of the floor, whatever its map set: removed.
void removeExitWarp(int floor, int x, int y) {
    for (int set = 0; set < MAPSET_NUM; ++set) {
        int objs[64];
        const int n = CHAR_getObjectsAtPoint(objs, 64, set, floor, x, y);
        for (int i = 0; i < n; ++i) {
            if (OBJECT_getType(objs[i]) != OBJTYPE_CHARA) continue;
            Chara* c = CHAR_getCharPointer(OBJECT_getIndex(objs[i]));
            if (!c || c->data[CHAR_WHICHTYPE] != CHAR_TYPEWARP) continue;
            CHAR_deleteChara(c);
            return;
        }
    }
}

// A boss's mark loses its time limit; an event NPC's mark loses its watch handler, and its failure
// line has no space before the line end.
void putMineMark(int32_t* work, bool byEvent) {
    const int mark = ITEM_makeItem(NPC_MINEMARK_ITEMID);
    if (!ITEM_isLive(mark)) {
        CONSOLE_printf(byEvent ? "Error MineFloor Mark Can't Put (%d:%d:%d:%d )\n"
                               : "Error MineFloor Mark Can't Put (%d:%d:%d:%d ) \n",
                       kDungeonMapSet, work[kWorkMarkFloor], kMarkX, kMarkY);
        return;
    }
    ITEM_setMemo(mark, nameOf(work));
    if (ITEM_putItemOnMap(mark, kDungeonMapSet, work[kWorkMarkFloor], kMarkX, kMarkY, 1) <= 0) {
        // No object could hold it: the mark would stay nowhere.
        ITEM_deleteItem(mark, kUnit, __LINE__);
        return;
    }
    if (byEvent)
        ITEM_setChar(mark, ITEMSET_WATCHFUNC, "");
    else
        ITEM_setInt(mark, ITEMSET_TIMELIMIT, 0);
}

}  // namespace

const NpcShopType NpcStandEnemyType = {
    .kind = kStandEnemyKind,
    .init = standEnemyInit,
    .talked = standEnemyTalked,
    .talkReach = {.faceToFace = 0, .faceDistance = 0, .facing = kTalkRange, .distance = 0},
    .replyReach = {},
    .windows = nullptr,
    .windowRows = 0,
    .keepsWindow = false,
};

int NPC_StandEnemyEncount(Chara* npc, Chara* player, int how) {
    if (!CHAR_CheckCharPointer(npc) || !CHAR_CheckPlayerPointer(player)) return 0;
    if (player->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER || image(npc) == 0) return 0;
    return NPC_StandEnemyStartBattle(npc, player, how, NPC_StandEnemyBattleEnd);
}

int NPC_StandEnemyStartBattle(Chara* npc, Chara* player, int how, void (*battleEnd)(int battle, Chara* npc)) {
    int32_t* work = NPC_getWorkBlock(npc);
    if (!work) return 0;
    if (work[kWorkBoss] == 1 && GameRules.dungeonclrcheck == 1 && clearedBefore(player, dungeonOf(npc))) {
        if (work[kWorkRefusal] > 0) sayToParty(npc, player, work[kWorkRefusal], kLineRefusal);
        return 0;
    }
    Chara* party[CHAR_PARTYMAX];
    const int n = CHAR_getPartyOrSelf(player, party);
    if (work[kWorkRequired] > 0) {
        for (int i = 0; i < n; ++i) {
            if (carries(party[i], work[kWorkRequired])) continue;
            if (work[kWorkLacking] != 0) sayToParty(npc, player, work[kWorkLacking], kLineLacking);
            return 0;
        }
    }
    // A StandEnemy fights only the leader's party as the leader brings it; an event battle is started
    // for the leader of whoever talked.
    Chara* leader = player;
    if (player->data[CHAR_PARTYMODE] == CHAR_PARTY_CLIENT) {
        if (how != NPC_STANDENEMY_BY_EVENT) return 0;
        leader = n > 0 ? party[0] : nullptr;
        // A leader whose connection went fights no battle, and nobody's item is taken for one.
        if (NPC_ShopPlayerFd(leader) < 0) return 0;
    }
    const int trigger = work[kWorkTrigger];
    const bool fits = how == NPC_STANDENEMY_BY_STEP ? trigger == kTriggerStep || trigger == kTriggerBoth
                                                    : trigger == kTriggerTalk || trigger == kTriggerBoth;
    if (!fits) {
        if (work[kWorkRefusal] > 0) sayToParty(npc, player, work[kWorkRefusal], kLineRefusal);
        return 0;
    }
    const int talk = NPC_pickRandomSlot(&work[kWorkTalks]);
    if (talk > 0) sayToParty(npc, player, talk, kLineTalk);

    if (BATTLE_CreateVsEnemy(leader, 1, npc) != kBattleStarted) {
        nameOf(work)[0] = '\0';
        return 0;
    }
    const int battle = leader->data[CHAR_BATTLEINDEX];
    if (battle >= 0 && battle < BattleNum) BattleArray[battle].winCallback = battleEnd;
    std::snprintf(nameOf(work), kNameSize, "%s", CHAR_getChar(player, CHAR_NAME));
    BATTLE_startLinkedWatch(leader);
    if (work[kWorkTakeItem] == 1) NPC_StandEnemyTakeItem(party, n, work[kWorkRequired]);
    return 1;
}

void NPC_StandEnemyTakeItem(Chara* const* characters, int count, int itemId) {
    if (!characters || count <= 0 || itemId <= 0) return;
    for (int i = 0; i < count; ++i) {
        Chara* c = characters[i];
        const int slots = CHAR_itemSlotNum();
        for (int s = 0; s < slots; ++s) {
            // The slot reader names a bad character or an item index of 0 on the console itself.
            const int item = CHAR_getItemIndex(kUnit, __LINE__, c, s);
            if (item < 0) {
                if (!CHAR_CheckCharPointer(c)) break;
                continue;
            }
            if (!ITEM_CHECKINDEX(kUnit, __LINE__, item) || !ITEM_isLive(item)) continue;
            if (ITEM_getInt(item, ITEMSET_ID) != itemId) continue;
            LOG_item(CHAR_getChar(c, CHAR_CDKEY), CHAR_getChar(c, CHAR_NAME), itemId, kLogTaken,
                     c->data[CHAR_MAPID], c->data[CHAR_FLOOR], c->data[CHAR_X], c->data[CHAR_Y]);
            char text[256];
            TRANSLATE_format(text, sizeof text, kMsgItemCleared, ITEM_getNameByJudge(item));
            CHAR_delItemWithMessage(c, s, text);
            break;
        }
    }
}

void NPC_StandEnemyBattleEnd(int battle, Chara* npc) {
    if (!CHAR_CheckCharPointer(npc) || npc->data[CHAR_WHICHTYPE] != kStandEnemyKind) return;
    int32_t* work = NPC_getWorkBlock(npc);
    const int dungeon = work[kWorkBoss] == 1 ? dungeonOf(npc) : -1;
    if (work[kWorkRespawnMin] > 0) {
        if (stepTriggered(work[kWorkTrigger])) npc->data[CHAR_NPC_EVENTTYPE] = NPC_EVENT_MINEMARK;
        setImage(npc, 0);
        NPC_StandEnemyHideFor(npc, work, NPC_StandEnemyRespawnLoop);
    }
    NPC_StandEnemySendOn(battle, work, dungeon, NPC_DUNGEON_BOSS_MARKBIT);
}

int NPC_StandEnemyMineOf(Chara* npc) {
    const int32_t* work = NPC_getWorkBlock(npc);
    return work && work[kWorkBoss] == 1 ? dungeonOf(npc) : -1;
}

void NPC_StandEnemyHideFor(Chara* npc, int32_t* work, NpcLoopFunc reappear) {
    CHAR_setCallback<NpcLoopFunc>(npc, CHAR_LOOPFUNC_PTR, reappear);
    npc->data[CHAR_LOOPINTERVAL] = kRespawnIntervalMs;
    npc->data[CHAR_LOOPSTARTSEC] = NowTime.sec;
    npc->data[CHAR_LOOPSTARTUSEC] = NowTime.usec;
    // A huge respawn time keeps the NPC away for good rather than wrapping round to now.
    const int64_t at = int64_t{NowTime.sec} + int64_t{work[kWorkRespawnMin]} * kSecondsPerMinute;
    work[kWorkRespawnAt] = static_cast<int32_t>(std::min<int64_t>(at, INT32_MAX));
}

void NPC_StandEnemySendOn(int battle, int32_t* work, int dungeon, int markBit) {
    const bool boss = work[kWorkBoss] == 1;
    if (work[kWorkDest + 1] > 0) {
        Chara* fighters[kFighters];
        const int n = fightersOf(battle, fighters);
        Chara* last = nullptr;
        for (int i = 0; i < n; ++i) {
            Chara* c = fighters[i];
            if (boss) {
                c->data[CHAR_DUNGEONCLR_3] = c->data[CHAR_DUNGEONCLR_2];
                c->data[CHAR_DUNGEONCLR_2] = c->data[CHAR_DUNGEONCLR_1];
                c->data[CHAR_DUNGEONCLR_1] = dungeon;
            }
            if (work[kWorkEffect] > 0) kwelproto_wiB_send(c, work[kWorkEffect]);
            CHAR_WARP(c, work[kWorkDest], work[kWorkDest + 1], work[kWorkDest + 2], work[kWorkDest + 3]);
            last = c;
        }
        if (last) CHAR_sendPartyInfo(last);
    }
    if (!boss || work[kWorkMarkFloor] <= 0) return;
    if (!markCleared(dungeon, markBit)) return;
    removeExitWarp(work[kWorkDest + 1], work[kWorkDest + 2], work[kWorkDest + 3]);
    putMineMark(work, markBit == NPC_DUNGEON_EVENT_MARKBIT);
}

int NPC_StandEnemySavedImage(const int32_t* work) {
    return work[kWorkImage];
}
void NPC_StandEnemySaveImage(int32_t* work, int value) {
    work[kWorkImage] = value;
}
bool NPC_StandEnemyDue(const int32_t* work) {
    return NowTime.sec >= work[kWorkRespawnAt];
}

void NPC_StandEnemyRespawnLoop(Chara* npc) {
    int32_t* work = NPC_getWorkBlock(npc);
    if (!work || NowTime.sec < work[kWorkRespawnAt]) return;
    if (image(npc) > 0 && image(npc) == work[kWorkImage]) {
        CHAR_setCallback<NpcLoopFunc>(npc, CHAR_LOOPFUNC_PTR, nullptr);
        npc->data[CHAR_LOOPINTERVAL] = 0;
        return;
    }
    if (stepTriggered(work[kWorkTrigger])) npc->data[CHAR_NPC_EVENTTYPE] = NPC_EVENT_ENEMY;
    setImage(npc, work[kWorkImage]);
}

int NPC_StandEnemyEvent(Chara* player, Chara* npc, int, int, int) {
    return NPC_StandEnemyEncount(npc, player, NPC_STANDENEMY_BY_STEP);
}
