// Guild-monster battles: the character of a guild room's monster or of a wild guild monster that the
// turn calls into a side's extra slot, its appearance in the turn movie before it acts, and the item
// that makes a monster's next appearance certain.

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_guildmon.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_turn.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/enemy.h"
#include "core/console.h"
#include "core/random.h"
#include "core/translate.h"
#include "core/util.h"
#include "guild/guild_services.h"
#include "item/item_handlers.h"
#include "item/item.h"
#include "skill/tech.h"

namespace {

using battle_fighter::isPlayer;
using battle_fighter::kindOf;
using battle_fighter::validChara;

constexpr const char* kFile = "battle/battle_guildmon";
constexpr int kKindGuildMonster = 70;
constexpr int kFinalStage = 6;
constexpr int kDefaultLevel = 25;  // a rank row that cannot divide
constexpr int kCertain = 12800;    // an appearance value that always wins the turn's draw
constexpr int kMsgTestLine = 1497;
constexpr int kSystemSpeaker = 0x14;
constexpr int kSystemStyle = 4;
constexpr int kItemTokenKind = 7;
constexpr int kWildRows = 3;  // the wild monster's value sits after the room's three

struct WildRow {
    int upTo;  // the row takes draws 0-99 below this bound
    int enemyId;
    int levelLow, levelHigh;
};
constexpr WildRow kWildTable[BATTLE_GUILDMON_WILDNUM] = {
    {10, 305600, 50, 50}, {20, 305601, 10, 10}, {40, 305602, 50, 60},
    {60, 305603, 50, 60}, {80, 305604, 50, 60}, {100, 305605, 50, 60},
};

int clampInt(int64_t v) {
    return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

int wildRowOf(int draw) {
    for (int row = 0; row < BATTLE_GUILDMON_WILDNUM; ++row)
        if (draw < kWildTable[row].upTo) return row;
    return BATTLE_GUILDMON_WILDNUM - 1;
}

// The flag word of a character entering the field: 9, and one bit for each attribute it has now
// (what the battle changed, not its base).
uint32_t entryFlagWord(const Chara* c) {
    constexpr int kAttr[4] = {CHAR_CURRENTEARTH, CHAR_CURRENTWATER, CHAR_CURRENTFIRE, CHAR_CURRENTWIND};
    uint32_t w = 9;
    for (int i = 0; i < 4; ++i)
        if (c->data[kAttr[i]] != 0) w |= 0x1000000u << i;
    return w;
}

GuildMonsterRecord* recordOf(const Chara* monster) {
    return CHAR_getPtr<GuildMonsterRecord>(monster, CHAR_GUILDMONSTER_PTR);
}

// The first valid player of the side's ten slots, as an entry number; -1 when there is none.
int firstPlayerEntry(int battle, int side) {
    for (int i = 0; i < BATTLE_ENTRY_MAX; ++i) {
        Chara* c = BATTLE_getEntryChara(&BattleArray[battle].side[side].entry[i]);
        if (validChara(c) && isPlayer(c)) return BATTLE_getCharaEntryNo(battle, c);
    }
    return -1;
}

// The entries themselves, not whom they fight as: a riding player counts as the player it is.
bool allPlayersInDebugMode(int battle) {
    for (BattleSide& side : BattleArray[battle].side) {
        for (BattleEntry& e : side.entry) {
            Chara* c = BATTLE_getEntryChara(&e);
            if (validChara(c) && isPlayer(c) && !CHAR_getWorkFlg(kFile, __LINE__, c, CHAR_WORKFLG_DEBUGMODE))
                return false;
        }
    }
    return true;
}

}  // namespace

int BATTLE_guildMonsterLevel(const GuildMonsterRankRow* rank, int growth) {
    if (!rank || rank->r2 < 1) return kDefaultLevel;
    return clampInt(static_cast<int64_t>(rank->r1) * growth / rank->r2);
}

int BATTLE_guildMonsterStageMark(const GuildMonsterRecord* record) {
    return !record || record->metamorph == kFinalStage ? 2 : 1;
}

Chara* BATTLE_makeGuildMonsterEnemies(GuildMonsterRecord* record) {
    int enemyId = -1;
    int wildRow = -1;
    if (record) {
        const GuildMonsterKindRow* kind = GUILD_getMonsterKind(record->monsterID);
        enemyId = kind ? kind->enemyId : -1;
    } else {
        wildRow = wildRowOf(UTIL_random(0, 99));
        enemyId = kWildTable[wildRow].enemyId;
    }
    // Only an id inside the map is looked up, so that the id and the map size are printed once for
    // every id that names no enemy.
    const int64_t mapSize = ENEMY_getEnemyIdMapSize();
    const int enemyIndex = enemyId >= 0 && enemyId < mapSize ? ENEMY_getEnemyIndexById(enemyId) : -1;
    const EnemyRecord* enemy = ENEMY_getEnemy(enemyIndex);
    if (!enemy) {
        CONSOLE_printf("%d/%lld", enemyId, static_cast<long long>(mapSize));
        CONSOLE_printf("%s:%d GuildMonster Enemy Array Error!\n", kFile, __LINE__);
        return nullptr;
    }
    if (!ENEMY_getEnemyBase(enemy->baseIndex)) {
        CONSOLE_printf("%s:%d GuildMonster Enemy Temp Array Error!\n", kFile, __LINE__);
        return nullptr;
    }
    const int level =
        record ? BATTLE_guildMonsterLevel(GUILD_getMonsterRank(record->metamorph), record->maxIntake)
               : UTIL_random(kWildTable[wildRow].levelLow, kWildTable[wildRow].levelHigh);

    int failure = ENEMY_MAKE_OK;
    EnemyMakeOptions o;
    o.kind = kKindGuildMonster;
    o.exactLevel = true;
    o.rewards = false;
    o.attackStyle = false;
    o.rideSuffix = false;
    // The record's name fills its bytes without an end when it is that long.
    char name[sizeof record->monsterName + 1] = "";
    if (record)
        std::memcpy(name, record->monsterName, strnlen(record->monsterName, sizeof record->monsterName));
    o.name = record ? name : nullptr;
    o.failure = &failure;
    Chara* c = ENEMY_createEnemyWith(-1, enemyIndex, level, 0, o);
    if (!c) {
        switch (failure) {
            case ENEMY_MAKE_NOENTRY:
                CONSOLE_printf("%s:%d GuildMonster Link Empty Error!\n", kFile, __LINE__);
                break;
            case ENEMY_MAKE_NOINIT:
                CONSOLE_printf("%s:%d GuildMonster Init Event Error!\n", kFile, __LINE__);
                break;
            case ENEMY_MAKE_NOTEMPLATE:
                CONSOLE_printf("%s:%d GuildMonster Enemy Temp Array Error!\n", kFile, __LINE__);
                break;
            default:  // the defaults' own line is printed already
                break;
        }
        return nullptr;
    }
    CHAR_setPtr<GuildMonsterRecord>(c, CHAR_GUILDMONSTER_PTR, record);
    c->data[CHAR_GUILDMONSTER_WILDROW] = record ? 0 : wildRow;
    return c;
}

void BATTLE_freeGuildMonster(BattleEntry* extra) {
    if (!extra) return;
    Chara* m = BATTLE_getEntryChara(extra);
    // Only the monster this slot holds: a record freed and taken again since no longer points here.
    if (validChara(m) && kindOf(m) == kKindGuildMonster &&
        CHAR_getPtr<BattleEntry>(m, CHAR_BATTLEENTRY_PTR) == extra)
        CHAR_freeChara(m);
    BATTLE_setEntryChara(extra, nullptr);
}

int BATTLE_findGuildMonsterRoom(GuildRecord* guild, int kind) {
    if (!guild || kind < 0 || kind >= kWildRows) return -1;
    // The rate of kind k was filled from the guild's monster k (its readiness and its room's closeness),
    // so that monster is the one called in. Its room id is no guide: after an escape the slots move
    // down and keep their rooms. Only a living monster comes.
    return GUILD_getRoomMonster(guild, kind) ? kind : -1;
}

// The turn's call: the guild's monster k (kind 0-2) whose rate won the draw, or a wild one (kind 3).
Chara* BATTLE_makeGuildMonsterEnemies(int, int, GuildRecord* guild, int kind) {
    if (kind == kWildRows) return BATTLE_makeGuildMonsterEnemies(nullptr);
    const int slot = BATTLE_findGuildMonsterRoom(guild, kind);
    GuildMonsterRecord* record = slot >= 0 ? GUILD_getRoomMonster(guild, slot) : nullptr;
    return record ? BATTLE_makeGuildMonsterEnemies(record) : nullptr;
}

void BATTLE_guildMonsterAction(int battle, int entryNo) {
    if (!BATTLE_checkIndex(battle) || !BattleArray[battle].use) return;
    const int side = entryNo == BATTLE_ENTRY_EXTRA1 ? 1 : 0;
    BattleEntry& extra = BattleArray[battle].side[side].extra;
    Chara* monster = BATTLE_getEntryChara(&extra);
    if (!validChara(monster)) return;

    int owner = extra.data[BATTLE_ENTRY_BID];
    if (!validChara(BATTLE_getEntryChara(battle, owner))) {
        const int first = firstPlayerEntry(battle, side);
        if (first >= 0) {
            owner = first;
            extra.data[BATTLE_ENTRY_BID] = first;
        }
    }

    const GuildMonsterRecord* record = recordOf(monster);
    int se = 0, bg = 0;
    if (record) {
        if (const GuildMonsterKindRow* kind = GUILD_getMonsterKind(record->monsterID)) {
            se = kind->se;
            bg = kind->bg;
        }
    }
    const int mark = BATTLE_guildMonsterStageMark(record);

    if (allPlayersInDebugMode(battle)) {
        const int techId = monster->data[CHAR_BATTLECOM3];
        const int techIndex = TECH_getTechIndex(techId);
        const int skillId = techIndex >= 0 ? TECH_getInt(techIndex, TECH_SKILLID) : -1;
        char test[512];
        std::snprintf(
            test, sizeof test, "CHT|%X|%X|3|0|%s|", kSystemSpeaker, kSystemStyle,
            TRANSLATE_format(nullptr, 0, kMsgTestLine, skillId, monster->data[CHAR_BATTLECOM2], techId));
        BATTLE_movieAppend(test);
    }
    BATTLE_movieAppendf("GMN|m%X|%d|p%X|se%X|bg%X|", static_cast<unsigned>(entryNo), mark,
                        static_cast<unsigned>(owner), static_cast<unsigned>(se), static_cast<unsigned>(bg));
    char name[128];
    UTIL_escapeField(CHAR_getUseName(monster), name, sizeof name);
    const int hp = monster->data[CHAR_HP] < 0 ? 0 : monster->data[CHAR_HP];
    const int fp = monster->data[CHAR_FP] < 0 ? 0 : monster->data[CHAR_FP];
    BATTLE_movieAppendf("%s|%X|%X|%X|%X|%X|%X|%X|", name,
                        static_cast<unsigned>(monster->data[CHAR_BASEIMAGENUMBER]),
                        static_cast<unsigned>(monster->data[CHAR_LV]), static_cast<unsigned>(hp),
                        static_cast<unsigned>(monster->data[CHAR_MAXHP]), static_cast<unsigned>(fp),
                        static_cast<unsigned>(monster->data[CHAR_MAXFP]), entryFlagWord(monster));
}

void ITEM_guildmon(Chara* user, Chara*, int slot, int) {
    if (!validChara(user) || user->data[CHAR_BATTLEMODE] < BATTLE_CHARMODE_C_WAIT) return;
    const int item = CHAR_getItemIndex(kFile, __LINE__, user, slot);
    if (!ITEM_CHECKINDEX(kFile, __LINE__, item) || !isPlayer(user)) return;
    const int battle = user->data[CHAR_BATTLEINDEX];
    const int side = user->data[CHAR_BATTLESIDE];
    if (!BATTLE_checkIndex(battle) || side < 0 || side > 1) return;
    // Every actor of the item command holds an entry; without one the column is unknown.
    const int entryNo = BATTLE_getCharaEntryNo(battle, user);
    if (entryNo < 0) return;
    BattleGuildMonsterColumn& col = BattleArray[battle].side[side].guildColumn[(entryNo % 10) % 5];

    int usable[kWildRows];
    int n = 0;
    for (int k = 0; k < kWildRows; ++k)
        if (col.gauge[k] >= 0) usable[n++] = k;
    if (n > 0) {
        const int k = usable[UTIL_random(0, n - 1)];
        if (col.gauge[k] < 0)
            CONSOLE_printf("%s:%d Err! : GuildMonster Buffer Error!", kFile, __LINE__);
        else
            col.gauge[k] = kCertain;
    } else if (col.early >= 0) {
        col.early = kCertain;
    }
    BATTLE_movieAppendf("ITM|e%X|r%X|", kItemTokenKind, static_cast<unsigned>(entryNo));
    BATTLE_deleteUsedItem(user, slot);
}
