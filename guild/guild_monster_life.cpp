// The guild monster's time: the end of each awake or asleep phase with its hunger, growth, ageing,
// evolution and rebirth, the switch that freezes the monsters' clock, and the share of the members'
// daily fever allowance that speeds their guild's monsters' year.

#include <algorithm>
#include <climits>
#include <cstdint>

#include "char/char_base.h"
#include "core/console.h"
#include "core/random.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "guild/guild_monster.h"
#include "guild/guild_monster_parts.h"
#include "guild/guild_notify.h"
#include "guild/guild_services.h"
#include "item/item.h"
#include "map/map_floor.h"

int GuildMonsterClockFlag = 0;

namespace {

constexpr int kMsgEggName = 1484;  // "家族兽之卵"
constexpr int kRebirthGift = 608701;
constexpr int kNoticeRebirth = 10;
constexpr int kFeverShareSeconds = 3600;  // monster seconds one daily renewal of a member takes off

enum EvolveRule : int {
    EVOLVE_NEXT = 0,
    EVOLVE_KEEP_VARIANT = 1,
    EVOLVE_BY_ELEMENTS = 2,
    EVOLVE_REBIRTH = 3,
    EVOLVE_NEXT_RANDOM = 4,
};

int clampInt(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

bool playerOnNpcFloor(const Chara* npc) {
    return MAP_hasPlayerOnFloor(npc->data[CHAR_MAPID], npc->data[CHAR_FLOOR]) != 0;
}

// The egg again: postponed while anyone stands in the room.
void rebirth(GuildRecord* guild, int slot) {
    GuildMonsterRecord& m = guild->monsters[slot];
    Chara* npc = m.monsterNpc;
    if (m.isUse != 1 || !npc || !CHAR_CheckCharPointer(npc)) return;
    if (playerOnNpcFloor(npc)) {
        // The year end is undone, so the next phase end tries again.
        m.yearCount = 1;
        m.totalAge -= 1;
        m.year -= 1;
        if (m.phase == 1) GUILD_sendMonsterChange(guild, &m, GUILD_MONSTER_ALL);
        return;
    }
    GUILD_monsterWriteDengon(guild, slot, kNoticeRebirth);
    m.totalAge = 0;
    m.hunger = 0;
    for (int32_t& e : m.elements) e = 0;
    for (int32_t& p : m.personality) p = 0;
    GUILD_changeMonsterKind(guild, &m, 0);
    changeGuildMonsterName(guild, slot, nullptr, TRANSLATE_getText(kMsgEggName));
    GUILD_monsterLog(guild, slot, "System", -1, "System", "reincarnateGuildMonster");
    for (int32_t& item : guild->itemBox[slot].items)
        if (item == -1) item = ITEM_makeItem(kRebirthGift);
    GUILD_setMonsterNpcImage(&m, false);
    GUILD_monsterLog(guild, slot, "NULL", -1, "System", "reincarnateGuildMonster");
}

void evolve(GuildRecord* guild, int slot, int rule) {
    GuildMonsterRecord& m = guild->monsters[slot];
    if (rule == EVOLVE_REBIRTH) {
        rebirth(guild, slot);
        return;
    }
    const GuildMonsterKindRow* kind = GUILD_getMonsterKind(m.monsterID);
    if (!kind) {
        CONSOLE_printf("%s:%d Guild Monster ID Error!(%d/%d) \n", GUILD_MONSTER_SRC, __LINE__, m.monsterID,
                       GUILD_monsterKindNum);
        return;
    }
    const int next = kind->nextKind;
    switch (rule) {
        case EVOLVE_NEXT:
            GUILD_changeMonsterKind(guild, &m, next);
            break;
        case EVOLVE_KEEP_VARIANT: {
            const int64_t variant = int64_t{m.imageNumber} - kind->baseImage;
            GUILD_changeMonsterKind(guild, &m, next);
            // A refused change keeps the image it has; the variant is added to the new kind's only.
            if (m.monsterID == next) m.imageNumber = clampInt(m.imageNumber + variant);
            break;
        }
        case EVOLVE_BY_ELEMENTS: {
            int primary = 0, secondary = 0;
            GUILD_monsterElements(m.elements, &primary, &secondary);
            GUILD_changeMonsterKind(guild, &m, clampInt(int64_t{next} + secondary + 4 * primary));
            break;
        }
        case EVOLVE_NEXT_RANDOM:
            GUILD_changeMonsterKind(guild, &m, clampInt(int64_t{next} + UTIL_random(0, 5)));
            break;
        default:
            break;
    }
    GUILD_setMonsterNpcImage(&m, true);
    GUILD_monsterLog(guild, slot, "NULL", -1, "System", "growUpGuildMonster");
    const bool known = rule >= EVOLVE_NEXT && rule <= EVOLVE_NEXT_RANDOM;
    if (!known && m.phase == 1) GUILD_sendMonsterChange(guild, &m, GUILD_MONSTER_ALL);
}

}  // namespace

void GUILD_growMonster(GuildRecord* guild, int slot) {
    if (!guild || slot < 0 || slot >= GUILD_MONSTER_MAX) return;
    GuildMonsterRecord& m = guild->monsters[slot];
    if (m.isUse != 1) return;
    const GuildMonsterRankRow* rank = GUILD_getMonsterRank(m.metamorph);
    if (!rank) {
        // A stage without its row cannot age; it is looked at again a monster year later.
        CONSOLE_printf("%s:%d Guild Monster Rank Error!(%d/%d) \n", GUILD_MONSTER_SRC, __LINE__, m.metamorph,
                       GUILD_monsterRankNum);
        m.phase = 0;
        m.phaseStart = NowTime.sec;
        m.phaseLength = GUILD_MONSTER_YEAR;
        return;
    }
    // The row may move when the monster evolves below; what this phase end decides uses the old one.
    const GuildMonsterRankRow r = *rank;

    int next = 0;
    bool woke = false;
    if (r.awakeLength == 0) {
        m.phase = 0;
        next = r.sleepLength;
    } else if (m.phase == 2) {
        const int64_t intake = m.maxIntake;
        if (m.hunger < intake / 4)
            m.maxIntake = clampInt(std::min<int64_t>(intake + intake * r.intakeGrowth / 100, r.intakeCap));
        else if (m.hunger > intake * 80 / 100)
            m.escapeCnt = clampInt(int64_t{m.escapeCnt} + 1);
        m.hunger = clampInt(
            std::min<int64_t>(m.maxIntake, int64_t{m.hunger} + int64_t{m.maxIntake} * r.hungerRise / 100));
        m.phase = 1;
        next = r.awakeLength;
        GUILD_rollMonsterFavorites(&m);
        woke = true;
    } else {
        m.phase = 2;
        next = r.sleepLength;
    }

    if (m.yearCount > 0) {
        if (woke) GUILD_sendMonsterChange(guild, &m, GUILD_MONSTER_ALL);
    } else {
        m.yearCount = GUILD_MONSTER_YEAR;
        m.totalAge = clampInt(int64_t{m.totalAge} + 1);
        m.year = clampInt(int64_t{m.year} + 1);
        bool evolves = false;
        const bool fedEnough = int64_t{m.hunger} <= int64_t{m.maxIntake} * 3 / 4 || r.awakeLength == 0;
        if (fedEnough && m.year >= r.evolveYears) {
            if (m.maxIntake >= r.evolveIntake && m.mostFavoriteCnt >= r.evolveFavorites)
                evolves = true;
            else if (m.year >= r.overdueYears)
                m.escapeCnt = GUILD_MONSTER_ESCAPE_NOW;
        }
        if (evolves)
            evolve(guild, slot, r.evolveRule);
        else if (m.phase == 1)
            GUILD_sendMonsterChange(guild, &m, GUILD_MONSTER_ALL);
    }
    GUILD_beginPhase(&m, next);
}

void GUILD_addFeverShare(Chara* chara, int allowance) {
    if (allowance <= 0 || !chara || !CHAR_CheckCharPointer(chara)) return;
    GuildRecord* guild = CHAR_getGuild(chara);
    if (!guild || guild->serverNumber != SetupConfig.servernumber || guild->state == GUILD_STATE_DISSOLVING)
        return;
    const int64_t share = int64_t{allowance} * kFeverShareSeconds;
    for (GuildMonsterRecord& m : guild->monsters)
        if (m.isUse == 1) m.yearCount = clampInt(int64_t{m.yearCount} - share);
}
