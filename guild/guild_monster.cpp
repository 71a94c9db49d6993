// The guild monster's kind and favourites: the change of kind with its first phase, the daily
// favourite roll, the start of a monster in its room and the removal of an empty or escaped slot, with
// the helpers the other guild monster files share.

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/log.h"
#include "core/random.h"
#include "core/server.h"
#include "db/db_services.h"
#include "guild/guild_monster.h"
#include "guild/guild_monster_parts.h"
#include "guild/guild_notify.h"
#include "guild/guild_services.h"
#include "item/item.h"
#include "char/char_base.h"
#include "char/char_view.h"

namespace {

// Saturates instead of wrapping, so callers can do their sums in 64 bits and store the result in a
// 32-bit field.
int clampInt(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

// A random image offset among `variants` images (none for a count of 0 or less).
int imageVariant(int variants) {
    return variants > 0 ? UTIL_random(0, variants - 1) : 0;
}

// The egg image range comes from kind row 1: six groups of that many images.
int eggGroupSize() {
    // Returns 0 when row 1 is missing, so callers must test for more than 0 before dividing by it.
    const GuildMonsterKindRow* row1 = GUILD_getMonsterKind(1);
    return row1 ? row1->imageVariants : 0;
}

bool favoriteRowValid(int row) {
    return GUILD_getMonsterFavorite(row) != nullptr;
}

bool holdsFavorite(const GuildMonsterRecord* m, int row) {
    return std::find(std::begin(m->mostFavorite), std::end(m->mostFavorite), row) !=
           std::end(m->mostFavorite);
}

// Every item of a box is logged and deleted; the box places become empty.
void deleteBoxItems(const GuildRecord* guild, int slot, int32_t* items, const char* boxName) {
    for (int k = 0; k < GUILD_MONSTER_BOX; ++k) {
        const int item = items[k];
        // The place is emptied before the index is checked, so a stale index disappears from the
        // box too.
        items[k] = -1;
        if (item == -1 || !ITEM_CHECKINDEX(GUILD_MONSTER_SRC, __LINE__, item)) continue;
        // The log reads the item's ID, so it has to come before the deletion.
        LOG_item("Guild", boxName, ITEM_getInt(item, ITEMSET_ID), "guildmonster:delGuildMonster",
                 guild->guildID, slot, -1, -1);
        ITEM_deleteItem(item, GUILD_MONSTER_SRC, __LINE__);
    }
}

}  // namespace

// ---- shared helpers ------------------------------------------------------------------------------

int GUILD_monsterSlotOf(const GuildRecord* guild, const GuildMonsterRecord* monster) {
    // Matches by address, not content: a copy of a record gives -1 even if every field is equal.
    if (!guild || !monster) return -1;
    for (int k = 0; k < GUILD_MONSTER_MAX; ++k)
        if (&guild->monsters[k] == monster) return k;
    return -1;
}

int GUILD_jitterPhase(int length) {
    // The factor is 95 to 105 percent, so a length of 1000 becomes 950 to 1050. The 64-bit product
    // keeps long phases from overflowing.
    return clampInt(int64_t{length} * (95 + UTIL_random(0, 10)) / 100);
}

// The whole jittered length is taken off yearCount when the phase begins, not as it passes.
// yearCount must therefore hold its starting value before this call.
void GUILD_beginPhase(GuildMonsterRecord* m, int length) {
    const int jittered = GUILD_jitterPhase(length);
    m->yearCount = clampInt(int64_t{m->yearCount} - jittered);
    m->phaseStart = NowTime.sec;
    m->phaseLength = jittered;
}

// Phase 1 is awake and 0 is asleep; a stage with no awake length starts asleep. With a null stage
// the phase fields stay as they were.
void GUILD_beginFirstPhase(GuildMonsterRecord* m, const GuildMonsterRankRow* stage) {
    if (!stage) return;
    if (stage->awakeLength != 0) {
        m->phase = 1;
        GUILD_beginPhase(m, stage->awakeLength);
    } else {
        m->phase = 0;
        GUILD_beginPhase(m, stage->sleepLength);
    }
}

// Finds the strongest element and the runner-up. Scores 40, 30, 20, 10 give 0 and 1. With 90, 5,
// 3, 2 the top score reaches 85 percent of the sum, so both results are 0. Ties go to the lower
// index, and four zeros give 0 and 0.
void GUILD_monsterElements(const int32_t scores[4], int* primary, int* secondary) {
    int p = 0;
    int64_t sum = 0;
    for (int i = 0; i < 4; ++i) {
        sum += scores[i];
        if (scores[i] > scores[p]) p = i;
    }
    int s = p;
    if (scores[p] < sum * 85 / 100) {
        s = -1;
        for (int i = 0; i < 4; ++i)
            if (i != p && (s < 0 || scores[i] > scores[s])) s = i;
    }
    *primary = p;
    *secondary = s;
}

// The smallest of the table-wide maximum, 5 and the stage's own cap, but at least 1. A maximum of
// 4 with a stage cap of 3 gives 3; without a rank row the stage cap is left out.
int GUILD_favoriteNumCap(const GuildMonsterRecord* m) {
    int cap = std::min(GUILD_monsterFavoriteNumMax, 5);
    if (const GuildMonsterRankRow* rank = GUILD_getMonsterRank(m->metamorph))
        cap = std::min(cap, rank->favoriteNumCap);
    return std::max(cap, 1);
}

// Draws at random until a row has a valid item and is not yet among the monster's mostFavorite
// entries. Tries are bounded, so a small or bad table ends in -1 instead of an endless loop.
int GUILD_drawFavoriteRow(const GuildMonsterRecord* m) {
    if (GUILD_monsterFavoriteNum <= 0) return -1;
    for (int tries = 0; tries < GUILD_FAVORITE_TRIES; ++tries) {
        const int row = UTIL_random(0, GUILD_monsterFavoriteNum - 1);
        const GuildMonsterFavoriteRow* w = GUILD_getMonsterFavorite(row);
        if (!ITEM_isValidItemId(w->itemId)) {
            CONSOLE_printf("%s:%d GuildMonster most Favorite Error!(no.%d:id=%d) \n", GUILD_MONSTER_SRC,
                           __LINE__, row, w->itemId);
            continue;
        }
        if (!holdsFavorite(m, row)) return row;
    }
    return -1;
}

void GUILD_sendMonsterChange(GuildRecord* guild, const GuildMonsterRecord* m, int mask) {
    GUILD_broadcastChange(guild, GUILD_CHANGE_UPDATEMONSTER, m->roomID, mask);
}

void GUILD_showMonsterAction(Chara* npc, int action) {
    if (!npc || !CHAR_CheckCharPointer(npc)) return;
    npc->data[CHAR_POSE] = action;
    CHAR_sendCharaToAround(npc->data[CHAR_OBJINDEX], action, 0);
}

void GUILD_setMonsterNpcImage(GuildMonsterRecord* m, bool show) {
    Chara* npc = m->monsterNpc;
    if (!npc || !CHAR_CheckCharPointer(npc)) return;
    npc->data[CHAR_BASEIMAGENUMBER] = m->imageNumber;
    npc->data[CHAR_BASEBASEIMAGENUMBER] = m->imageNumber;
    // Without show the new image is only stored on the NPC and nothing is sent to those around it.
    if (!show) return;
    const int image = m->imageNumber;
    CHAR_sendWalkToAround(npc->data[CHAR_OBJINDEX], CHAR_ACTGRAPH, &image, 0);
}

void GUILD_monsterLog(const GuildRecord* guild, int slot, const char* account, int registNumber,
                      const char* name, const char* action) {
    LOG_guildMonster(guild ? guild->guildID : -1, slot, account, registNumber, name, action);
}

// A null or invalid character is logged as "System" with registration number -1.
void GUILD_monsterLogBy(const GuildRecord* guild, int slot, Chara* chara, const char* action) {
    if (chara && CHAR_CheckCharPointer(chara))
        GUILD_monsterLog(guild, slot, CHAR_getChar(chara, CHAR_CDKEY), chara->data[CHAR_REGISTNUMBER],
                         CHAR_getChar(chara, CHAR_NAME), action);
    else
        GUILD_monsterLog(guild, slot, "System", -1, "System", action);
}

// Rounds towards positive infinity: 7 / 2 gives 4 and -7 / 2 gives -3. A divisor of 0 or less
// gives 0.
int64_t GUILD_ceilDiv(int64_t a, int64_t b) {
    if (b <= 0) return 0;
    return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

// ---- kind change ---------------------------------------------------------------------------------

void GUILD_changeMonsterKind(GuildRecord* guild, GuildMonsterRecord* monster, int kindId) {
    if (!monster) return;
    if (kindId < 0 || kindId >= GUILD_monsterKindNum) {
        CONSOLE_printf("%s:%d Guild Monster ID Error!(%d/%d) \n", GUILD_MONSTER_SRC, __LINE__, kindId,
                       GUILD_monsterKindNum);
        return;
    }
    GUILD_changeMonsterParam(guild, monster, kindId);
}

void GUILD_changeMonsterParam(GuildRecord* guild, GuildMonsterRecord* m, int kindId) {
    // Kind and stage are both looked up before any field is written, so a refused change leaves
    // the monster as it was. A null monster takes the same error path as an unknown kind.
    const GuildMonsterKindRow* kind = m ? GUILD_getMonsterKind(kindId) : nullptr;
    if (!kind) {
        CONSOLE_printf("%s:%d Guild Monster ID Error!(%d/%d) \n", GUILD_MONSTER_SRC, __LINE__, kindId,
                       GUILD_monsterKindNum);
        return;
    }
    const GuildMonsterRankRow* stage = GUILD_getMonsterRank(kind->stage);
    if (!stage) {
        // A kind whose stage has no rank row would leave the monster without a phase.
        CONSOLE_printf("%s:%d Guild Monster Rank Error!(%d/%d) \n", GUILD_MONSTER_SRC, __LINE__, kind->stage,
                       GUILD_monsterRankNum);
        return;
    }
    CONSOLE_printf("change GuildMonster Param(id=%d) \n", kindId);
    m->monsterID = kindId;
    // Must be set before the favourite roll below, which reads the stage's cap through metamorph.
    m->metamorph = kind->stage;

    const int group = eggGroupSize();
    int enemy = kind->enemyId;
    if (m->metamorph == 0) {
        m->imageNumber = kind->baseImage;
        // The number also decides the later hatchling. With a group size of 4 it runs from 0 to
        // 23; 13 / 4 gives group 3, and so kind row 4.
        m->eggImage = group > 0 ? UTIL_random(0, 6 * group - 1) : 0;
    } else if (m->metamorph == 1) {
        // A zero group size divides to 0: the hatchling of kind row 1.
        int d = group > 0 ? m->eggImage / group : 0;
        // An eggImage outside the six groups gets a random group instead.
        if (d < 0 || d > 5) d = UTIL_random(0, 5);
        const GuildMonsterKindRow* hatch = GUILD_getMonsterKind(d + 1);
        if (!hatch) {
            CONSOLE_printf("%s:%d Guild Monster ID Error!(%d/%d) \n", GUILD_MONSTER_SRC, __LINE__, d + 1,
                           GUILD_monsterKindNum);
            hatch = kind;
        }
        // Saves the image shown until now, so it must precede the new imageNumber. The group was
        // already taken from the old eggImage above.
        m->eggImage = m->imageNumber;
        m->imageNumber = clampInt(int64_t{hatch->baseImage} + imageVariant(hatch->imageVariants));
        enemy = hatch->enemyId;
    } else {
        m->imageNumber = clampInt(int64_t{kind->baseImage} + imageVariant(kind->imageVariants));
    }

    m->escapeCnt = 0;
    m->mostFavoriteCnt = 0;
    m->year = 0;
    // A full year has to be in place before GUILD_beginFirstPhase subtracts the first phase from
    // it.
    m->yearCount = GUILD_MONSTER_YEAR;
    // The stage's cap can only lower maxIntake here; a smaller value is kept.
    m->maxIntake = std::min(m->maxIntake, stage->intakeCap);
    m->enemyNo = enemy;
    GUILD_beginFirstPhase(m, stage);
    GUILD_rollMonsterFavorites(m);
    // Sent last, so that the change goes out with the phase and favourites already settled.
    GUILD_sendMonsterChange(guild, m, GUILD_MONSTER_ALL);
}

// ---- favourites ----------------------------------------------------------------------------------

int GUILD_rollMonsterFavorites(GuildMonsterRecord* m) {
    if (!m) return 0;
    const int forget = GUILD_monsterForgetChance;
    // Each entry is rolled separately: a forget chance of 0 never clears one, 100 always does.
    for (int32_t& f : m->favorite)
        if (UTIL_random(0, 99) < forget) f = -1;
    for (int32_t& entry : m->mostFavorite) {
        const bool draw = entry == -1 || !favoriteRowValid(entry) || UTIL_random(0, 99) < forget;
        if (!draw) continue;
        // Emptied first so the draw does not count the old row as held and may pick it again. If
        // no row is found the entry stays -1.
        entry = -1;
        entry = GUILD_drawFavoriteRow(m);
    }
    const int most = GUILD_monsterFavoriteNumMax;
    const int num = m->mostFavoriteNum;
    // A count within bounds survives when the roll reaches the forget chance: at 30, rolls 30 to
    // 99 keep it and 0 to 29 draw a new one. The kept case returns the roll, not the count.
    if (num >= 1 && num <= most && num <= 5) {
        const int roll = UTIL_random(0, 99);
        if (roll >= forget) return roll;
    } else if (num > most && num <= 5 && forget == 0) {
        return num;
    }
    const int cap = GUILD_favoriteNumCap(m);
    m->mostFavoriteNum = cap > 1 ? UTIL_random(1, cap) : 1;
    return m->mostFavoriteNum;
}

// ---- start and removal ---------------------------------------------------------------------------

void GUILD_startMonster(GuildRecord* guild, GuildMonsterRecord* m) {
    if (!guild || !m) return;
    const GuildMonsterKindRow* kind = GUILD_getMonsterKind(m->monsterID);
    m->enemyNo = kind ? kind->enemyId : -1;
    // The eaten items are emptied on every start.
    for (int32_t& eaten : m->eatenItems) eaten = -1;
    // A record that is not one of this guild's slots gets no box, but its phase and favourites are
    // still set.
    const int slot = GUILD_monsterSlotOf(guild, m);
    if (slot >= 0) {
        // The room's box serves this monster's room from now on; its pets come from the database.
        GuildItemBox& box = guild->itemBox[slot];
        box.used = 1;
        box.roomNumber = m->roomID;
        DB_queueLoadGuildBoxPets(guild, &box);
    }
    // yearCount is not reset here, so the new phase is taken off whatever the record already
    // holds.
    GUILD_beginFirstPhase(m, GUILD_getMonsterRank(m->metamorph));
    GUILD_rollMonsterFavorites(m);
}

// roomIndex counts from 0, one less than the monster's roomID. The guild must not be null.
void GUILD_queueClosenessReset(GuildRecord* guild, int roomIndex) {
    CONSOLE_printf("guildMonsterClearCloseness ID = %d, roomNumber = %d  :  ", guild->guildID, roomIndex);
    // A worker does it: the main loop never waits on the database.
    if (GUILD_DB_queueClosenessReset(guild, roomIndex) >= 0) CONSOLE_printf("done\n");
}

int delGuildMonster(GuildRecord* guild, int slot) {
    if (!guild || slot < 0 || slot >= GUILD_MONSTER_MAX) return 0;
    GuildMonsterRecord& m = guild->monsters[slot];
    // A monster in use (1) is left alone; only an empty or escaped slot goes further.
    if (m.isUse == 1) return 0;
    // An escaped monster still has closeness, items and pets to its room. These go first, while
    // the slot still holds the roomID and item indexes they need.
    if (m.isUse != 0) {
        GUILD_queueClosenessReset(guild, m.roomID - 1);
        deleteBoxItems(guild, slot, guild->itemBox[slot].items, "ItemBox");
        deleteBoxItems(guild, slot, m.foodBox, "FoodBox");
        DB_queueDeleteGuildBoxPets(guild->guildID, m.roomID);
        GUILD_monsterLog(guild, slot, "NULL", -1, "System", "escapeGuildMonster");
    }
    GUILD_clearMonsterSlot(guild, slot);
    // Ascending order matters: each move empties the place the next one fills. Removing slot 0
    // moves 1 to 0, then 2 to 1, so later monsters change their slot numbers.
    for (int k = slot + 1; k < GUILD_MONSTER_MAX; ++k) GUILD_moveMonsterSlot(guild, k, k - 1);
    return 0;
}
