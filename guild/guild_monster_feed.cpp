// Feeding a guild monster: whether it accepts the food, what the food does to its elements, character,
// hunger and the feeder's closeness, the most-favourite foods, and the gift it may drop afterwards.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "char/char_base.h"
#include "char/char_services.h"
#include "core/console.h"
#include "core/random.h"
#include "core/translate.h"
#include "guild/guild_monster.h"
#include "guild/guild_monster_parts.h"
#include "guild/guild_notify.h"
#include "guild/guild_services.h"
#include "item/item.h"

namespace {

// Feeds one item to a monster and applies the results to its record and to the feeder's closeness.
// feedGuildMonster first runs the checks that can refuse the meal, then handles a most-favourite
// match, draws a gift, adds the food's gains, and finally logs and sends the change. The refusals
// come before the first write, so a negative result leaves the record as it was. Gains such as
// elements and closeness shrink with the part of the stack that is left.
constexpr int kMsgGemChance = 2225;  // "宝石礼物的机率 = %d%%"
constexpr int kActionAte = 16;
constexpr int kActionLoved = 13;
constexpr int kActionTicks = 4;
constexpr int kFoodOrdinary = 0;
constexpr int kFoodSpecial = 2;
constexpr int kGemType = 38;
constexpr int kGemFirst = 13600, kGemLast = 13679;
constexpr int kGemGiftBase = 13598;
constexpr int kGemGiftStage = 4;

// The values start at 0 so that acceptOrdinary can use -1 for a refusal.
enum FoodKind : int { FOOD_OTHER, FOOD_SAME, FOOD_OPPOSING, FOOD_LIKED, FOOD_FAVORITE, FOOD_SPECIAL };

// The gem gift chance by the feeder's closeness: each row holds up to and including its bound.
struct ClosenessChance {
    int upTo;
    int chance;
};
// The bounds must ascend, because gemChance takes the first row that reaches the closeness.
constexpr ClosenessChance kGemChances[] = {
    {-12000, 10}, {-4300, 20}, {99, 30}, {4299, 50}, {12099, 70}, {12899, 80},
};
constexpr int kGemChanceTop = 100;

// Feeders whose base image is in a first range make the monster fonder of one gender, the second the other.
struct ImageRange {
    int low, high, delta;
};
constexpr ImageRange kGenderImages[] = {
    {100000, 100173, 1},  {105000, 105173, 1},  {106000, 106173, 1},
    {100250, 100423, -1}, {105250, 105423, -1}, {106250, 106423, -1},
};

// Saturates instead of wrapping, so sums are made in 64 bits and narrowed here.
int clampInt(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}
int clampTo(int64_t v, int limit) {
    return static_cast<int>(std::clamp<int64_t>(v, -limit, limit));
}

// With draws from 0 to 99, a percent of 0 never succeeds and 100 always does.
bool chance(int percent) {
    return UTIL_random(0, 99) < percent;
}

// A closeness of 0 passes the bounds -12000 and -4300 and stops at 99, giving 30. Anything above
// 12899 falls out of the loop and gives 100.
int gemChance(int closeness) {
    for (const ClosenessChance& c : kGemChances)
        if (closeness <= c.upTo) return c.chance;
    return kGemChanceTop;
}

// A null feeder, or one without player data, counts as not belonging to the guild.
bool feederOfGuild(Chara* feeder, const GuildRecord* guild) {
    const CharaPlayerAux* aux = feeder ? CHAR_getPlayerAux(feeder) : nullptr;
    return aux && aux->data[CHAR_AUX_GUILDID] == guild->guildID;
}

// The place among the counted most-favourite entries whose row names the item, or -1.
int favoritePlace(const GuildMonsterRecord& m, int itemId) {
    const int num = std::min(m.mostFavoriteNum, 5);
    for (int i = 0; i < num; ++i) {
        // An entry holds a row number of the favourite table, not an item id, so an entry without
        // a valid row is passed over.
        const GuildMonsterFavoriteRow* w = GUILD_getMonsterFavorite(m.mostFavorite[i]);
        if (w && w->itemId == itemId) return i;
    }
    return -1;
}

// The food's share of a gain: the stack's remaining part of the full stack, rounded.
struct Scale {
    int64_t maxRemain;
    int64_t remain;
    // Adding half the divisor rounds a positive gain to the nearest whole: 3 left of 10 with a
    // gain of 25 gives (10 + 150) / 20 = 8. A full stack size of 0 passes the gain on unscaled.
    int64_t operator()(int64_t x) const {
        return maxRemain != 0 ? (maxRemain + remain * x * 2) / (2 * maxRemain) : x;
    }
};

// Acceptance of ordinary food: the kind of food, or -1 when the monster is too full for it.
int acceptOrdinary(const GuildMonsterRecord& m, const GuildMonsterFoodRow& food, int itemId, int itemType,
                   int64_t fullness) {
    // Tested before any fullness limit, so a most-favourite food is taken even by a full monster.
    if (favoritePlace(m, itemId) >= 0) return FOOD_FAVORITE;
    if (std::find(std::begin(m.favorite), std::end(m.favorite), itemType) != std::end(m.favorite))
        return fullness > 90 ? -1 : FOOD_LIKED;
    // Works on a copy, so raising a negative first element to 0 does not touch the record.
    const int32_t scores[4] = {std::max(m.elements[0], 0), m.elements[1], m.elements[2], m.elements[3]};
    int primary = 0, secondary = 0;
    GUILD_monsterElements(scores, &primary, &secondary);
    if (food.element == primary) return fullness > 60 ? -1 : FOOD_SAME;
    // The limit tightens from 60 for food of the primary element to 40 for the rest, and to 20 for
    // the element just before the primary in the ring of four. For primary 0 that element is 3.
    if (fullness > 40) return -1;
    if (food.element == (primary + 3) % 4) return fullness > 20 ? -1 : FOOD_OPPOSING;
    return FOOD_OTHER;
}

// The gift draw after the food: a gem fed to a grown monster may give a gem back, else the kind's gift.
bool drawGift(const GuildMonsterRecord& m, const GuildMonsterKindRow& kind, int item, Chara* feeder,
              int* gift) {
    const int itemId = ITEM_getInt(item, ITEMSET_ID);
    const int level = ITEM_getInt(item, ITEMSET_LEVEL);
    if (m.metamorph >= kGemGiftStage && feeder && ITEM_getInt(item, ITEMSET_TYPE) == kGemType &&
        itemId >= kGemFirst && itemId <= kGemLast && level > 1) {
        const int32_t* closeness = GUILD_closenessOf(feeder, m.roomID);
        // Without a closeness value the draw uses 0, which means a 30 percent chance.
        const int percent = gemChance(closeness ? *closeness : 0);
        if (CHAR_getWorkFlg(GUILD_MONSTER_SRC, __LINE__, feeder, CHAR_WORKFLG_DEBUGMODE))
            CHAR_sendSystemMessage(feeder, TRANSLATE_format(nullptr, 0, kMsgGemChance, percent));
        // The id is the base plus ten times a random 0 to 7 plus the level, capped at 10. Level 5
        // with a draw of 3 gives 13598 + 30 + 5 = 13633. Levels above 1 are required, so the
        // lowest id is 13600. A failed draw goes on to the kind's own gift.
        if (chance(percent)) {
            *gift = kGemGiftBase + 10 * UTIL_random(0, 7) + std::min(level, 10);
            return true;
        }
    }
    if (chance(kind.giftChance)) {
        *gift = kind.giftItem;
        return true;
    }
    return false;
}

}  // namespace

// Room ids count from 1, so room 1 uses the first closeness field. The pointer leads into the
// player's own data, and writing through it changes the player directly.
int32_t* GUILD_closenessOf(Chara* player, int roomId) {
    CharaPlayerAux* aux = player ? CHAR_getPlayerAux(player) : nullptr;
    if (!aux || roomId < 1 || roomId > GUILD_MONSTER_MAX) return nullptr;
    return &aux->data[CHAR_AUX_CLOSENESS + roomId - 1];
}

// Returns 1 when a most-favourite entry was matched and 0 for any other accepted meal. Refusals
// are -1 for an invalid slot, a monster not in use or one too full, -2 for a feeder without the
// right, and -3 for an item that is no food. A null feeder stands for the food box.
int feedGuildMonster(GuildRecord* guild, int slot, int item, Chara* feeder) {
    if (!guild || slot < 0 || slot >= GUILD_MONSTER_MAX) return -1;
    GuildMonsterRecord& m = guild->monsters[slot];
    if (m.isUse != 1) return -1;
    if (!ITEM_CHECKINDEX(GUILD_MONSTER_SRC, __LINE__, item)) return -3;
    // A feeder that fails the pointer check is dropped, and the meal goes on as one from the food
    // box.
    if (feeder && !CHAR_CheckCharPointer(feeder)) feeder = nullptr;
    const GuildMonsterKindRow noKind{};
    // An unknown kind is logged but does not stop the meal; a default row supplies the gift
    // values.
    const GuildMonsterKindRow* kindRow = GUILD_getMonsterKind(m.monsterID);
    if (!kindRow)
        CONSOLE_printf("%s:%d Guild Monster ID Error!(%d/%d) \n", GUILD_MONSTER_SRC, __LINE__, m.monsterID,
                       GUILD_monsterKindNum);
    const GuildMonsterKindRow& kind = kindRow ? *kindRow : noKind;

    const int itemId = ITEM_getInt(item, ITEMSET_ID);
    const int itemType = ITEM_getInt(item, ITEMSET_TYPE);
    const GuildMonsterFoodRow* foodRow = GUILD_getMonsterFood(itemType);
    if (!foodRow) return -3;
    const GuildMonsterFoodRow food = *foodRow;
    if (food.kind != kFoodOrdinary && food.kind != kFoodSpecial) return -3;

    int foodKind = FOOD_SPECIAL;
    if (food.kind == kFoodOrdinary) {
        // Hunger counts what is missing from the full intake: 50 missing of 200 is a fullness of
        // 75. An intake of 0 counts as empty.
        const int64_t fullness = m.maxIntake != 0 ? (int64_t{m.maxIntake} - m.hunger) * 100 / m.maxIntake : 0;
        foodKind = acceptOrdinary(m, food, itemId, itemType, fullness);
        if (foodKind < 0) return -1;
        // Special food skips this block, so neither fullness nor title rights limit it. The guild
        // test must come first, since it proves that the player data read in the rights test
        // exists.
        if (feeder && (!feederOfGuild(feeder, guild) ||
                       !(GUILD_getTitleRights(guild, CHAR_getPlayerAux(feeder)->data[CHAR_AUX_TITLEID]) &
                         GUILD_RIGHT_MONSTER)))
            return -2;
    }

    int result = 0;
    int action = kActionAte;
    bool hasGift = false;
    int gift = -1;
    int favoritePoints = 0;
    if (foodKind == FOOD_FAVORITE || foodKind == FOOD_SPECIAL) {
        // Splits 99 draws into three equal parts: 0 to 32 gives -1, 33 to 65 gives 0, and 66 to 98
        // gives 1. A step that would leave the range from 1 to the cap becomes 0.
        int delta = UTIL_random(0, 98) / 33 - 1;
        const int after = m.mostFavoriteNum + delta;
        if (after < 1 || after > GUILD_favoriteNumCap(&m)) delta = 0;
        // Special food may match no entry, and then the list stays unchanged.
        int place = favoritePlace(m, itemId);
        if (place >= 0) {
            // The row cannot be null here, because favoritePlace skips entries without one.
            const GuildMonsterFavoriteRow w = *GUILD_getMonsterFavorite(m.mostFavorite[place]);
            favoritePoints = w.points;
            m.escapeCnt = std::max(0, clampInt(int64_t{m.escapeCnt} - w.points));
            m.mostFavoriteCnt = clampInt(int64_t{m.mostFavoriteCnt} + w.points);
            if (chance(w.giftChance)) {
                gift = w.giftItem == -1 ? kind.favoriteGift : w.giftItem;
                hasGift = true;
            }
            if (delta < 0) {
                // When the list shrinks, the entries behind the eaten one move up and the new draw
                // goes to the last place. Otherwise the draw replaces the eaten entry where it
                // stands.
                for (int i = place; i < 4; ++i) m.mostFavorite[i] = m.mostFavorite[i + 1];
                place = 4;
            }
            m.mostFavoriteNum += delta;
            // A table of four rows or fewer cannot always give a row unlike the other entries.
            if (GUILD_monsterFavoriteNum > 4) {
                m.mostFavorite[place] = GUILD_drawFavoriteRow(&m);
            } else if (GUILD_monsterFavoriteNum > 0) {
                m.mostFavorite[place] = UTIL_random(0, GUILD_monsterFavoriteNum - 1);
            }
            result = 1;
            action = kActionLoved;
        }
    }
    // A gift from the favourite entry wins, so the ordinary draw is skipped.
    if (!hasGift) hasGift = drawGift(m, kind, item, feeder, &gift);

    // What the food gives, by the share of the stack that is left.
    const Scale scale{ITEM_getInt(item, ITEMSET_MAXREMAIN), ITEM_getInt(item, ITEMSET_REMAIN)};
    for (int i = 0; i < 4; ++i)
        m.elements[i] = std::max(0, clampInt(m.elements[i] + scale(food.elements[i])));
    // The food's three values go to places 1 to 3; place 0 changes through the feeder's image
    // below.
    for (int i = 0; i < 3; ++i)
        m.personality[i + 1] =
            clampTo(m.personality[i + 1] + scale(food.personality[i]), GUILD_PERSONALITY_MAX);
    const int64_t pieces = ITEM_getInt(item, ITEMSET_LEAKLEVEL) != 0 ? ITEM_getInt(item, ITEMSET_COST) : 1;
    const int64_t raw = pieces * food.nutrition;
    // Rounds hundredths: 249 gives 2 and 250 gives 3. The result is never negative, so food cannot
    // raise hunger.
    const int64_t nutrition = raw < -149 ? 0 : (raw + 50) / 100;
    if (foodKind != FOOD_SPECIAL) {
        const int64_t hunger = int64_t{m.hunger} - nutrition;
        if (hunger <= 0) {
            m.hunger = 0;
            // A nourishing meal that leaves no hunger also lowers the escape count by one.
            if (nutrition > 0) m.escapeCnt = std::max(0, m.escapeCnt - 1);
        } else {
            m.hunger = clampInt(hunger);
        }
    }

    // An outsider can get this far with special food, but gains no closeness.
    if (feeder && feederOfGuild(feeder, guild)) {
        int64_t gain = 0;
        switch (foodKind) {
            case FOOD_OPPOSING:
                gain = -1000;
                break;
            case FOOD_SAME:
                gain = nutrition / 5;
                break;
            case FOOD_LIKED:
                gain = 2 * nutrition / 5;
                break;
            case FOOD_FAVORITE:
                // With a nutrition of 50 and 2 points the gain is 50 + 600 = 650, before the
                // food's own closeness and the stack share.
                gain = nutrition + 300 * int64_t{favoritePoints};
                break;
            case FOOD_SPECIAL:
                gain = 2 * nutrition;
                break;
            default:
                break;
        }
        gain = scale(gain + food.closeness);
        if (int32_t* closeness = GUILD_closenessOf(feeder, m.roomID))
            *closeness = clampTo(int64_t{*closeness} + gain, GUILD_CLOSENESS_MAX);
        const int image = feeder->data[CHAR_BASEIMAGENUMBER];
        for (const ImageRange& r : kGenderImages)
            if (image >= r.low && image <= r.high)
                m.personality[0] = clampTo(int64_t{m.personality[0]} + r.delta, GUILD_PERSONALITY_MAX);
    }

    // Runs from the end so that no id is overwritten before it has moved; the oldest drops out.
    for (int i = GUILD_MONSTER_EATEN - 1; i > 0; --i) m.eatenItems[i] = m.eatenItems[i - 1];
    m.eatenItems[0] = itemId;
    if (std::find(std::begin(m.favorite), std::end(m.favorite), itemType) == std::end(m.favorite)) {
        // A new type is learned after this meal was judged, so it counts as liked from the next
        // one on. With no place at -1 it is not learned.
        int32_t* freePlace = std::find(std::begin(m.favorite), std::end(m.favorite), -1);
        if (freePlace != std::end(m.favorite)) *freePlace = itemType;
    }

    GUILD_showMonsterAction(m.monsterNpc, action);
    m.actionTimer = kActionTicks;
    m.giftPending = hasGift ? 1 : 0;
    // The old gift id stays when nothing is drawn, so giftPending must be read first.
    if (hasGift) m.giftItemId = gift;

    char logAction[64];
    std::snprintf(logAction, sizeof logAction, "feedGuildMonster(item:%d)", itemId);
    if (feeder)
        GUILD_monsterLog(guild, slot, CHAR_getChar(feeder, CHAR_CDKEY), feeder->data[CHAR_REGISTNUMBER],
                         CHAR_getChar(feeder, CHAR_NAME), logAction);
    else
        GUILD_monsterLog(guild, slot, "NULL", -1, "FoodBox", logAction);
    GUILD_sendMonsterChange(guild, &m, GUILD_MONSTER_ELEMENTS);
    return result;
}
