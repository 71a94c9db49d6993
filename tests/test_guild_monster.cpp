// Guild monsters on small hand-made tables: renaming, feeding and what each food does, the change of
// kind and hatching, the phase ends with evolution, escape marks and rebirth, the favourite roll, the
// board notices, the status window, the removal of escaped slots, the fever share and the battle's view
// of a guild's monsters.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "battle/battle_turn.h"
#include "char/char_base.h"
#include "core/server.h"
#include "db/db_services.h"
#include "guild/guild_monster.h"
#include "guild/guild_services.h"
#include "core/util.h"
#include "item/item.h"
#include "map/map_floor.h"
#include "npc/npc_dengon.h"
#include "support/queued_random.h"
#include "support/test_env.h"
#include "test_guild_fixture.h"
#include "test_guild_monster_files.h"

namespace {

constexpr int kEggKind = 0;
constexpr int kNextOfHatchling = 7;  // kind 2's next kind
constexpr int kGrown = 8;            // kind 7's next kind: the base of the element rule
// Sixteen third-stage kinds follow kGrown, because the element rule reaches 8 + 3 + 4 * 3 = 23 at
// most. A smaller table would leave some of its results without a row.
constexpr int kKinds = 24;
constexpr int kTypes = 40;
// Item ids of the sample's item file.
constexpr int kFavoriteItems[] = {1, 2, 3, 4, 5, 10};
// Food types double as row numbers in the food table, so each must stay below kTypes.
constexpr int kFoodSame = 10, kFoodOpposing = 11, kFoodSpecial = 12, kFoodInedible = 13, kFoodOther = 14;
constexpr int kFoodLiked = 15;

// Fixture with a two-member guild whose monster slots are cleared, and with the global monster
// tables pointed at arrays held in the fixture object. Tests may edit those arrays directly to
// change a rule, as the image and favourite tests do.
class GuildMonster : public guildtest::GuildFixture {
  protected:
    void SetUp() override {
        GuildFixture::SetUp();
        ASSERT_EQ(ITEM_initItemArray(200), 1);
        maptest::captured(
            [] { ASSERT_EQ(ITEM_readItemFileFrom(DRAVO_SOURCE_DIR "/sample/data/item.txt"), 1); });
        buildTables();
        // A fixed seed makes the rolls that a test does not queue itself come out the same on each
        // run.
        UTIL_seedThreadRandom(11);
        master = member(1, "Ann");
        other = member(2, "Bob");
        guild = found(master);
        ASSERT_NE(guild, nullptr);
        ASSERT_EQ(addInitialGuildMember(other, guild), 1);
        // Cleared after the founding, so each test starts from the same blank slots and fills in
        // just what it needs.
        for (int k = 0; k < GUILD_MONSTER_MAX; ++k) GUILD_clearMonsterSlot(guild, k);
    }
    void TearDown() override {
        // The globals point into this fixture object, which dies after the test. They are set back
        // to null, with counts of zero, so that nothing reads the dead arrays later.
        GUILD_monsterKindTable = nullptr;
        GUILD_monsterKindNum = 0;
        GUILD_monsterRankTable = nullptr;
        GUILD_monsterRankNum = 0;
        GUILD_monsterFoodTable = nullptr;
        GUILD_monsterFoodNum = 0;
        GUILD_monsterFavoriteTable = nullptr;
        GUILD_monsterFavoriteNum = 0;
        GUILD_monsterTextTable = nullptr;
        GUILD_monsterTextCategories = GUILD_monsterTextPlaces = 0;
        ITEM_endItemArray();
        GuildFixture::TearDown();
    }

    // Fills the arrays first and then publishes them through the globals with their row counts.
    // The expected numbers in the tests come from these rows, so changing a value here changes
    // results further down.
    void buildTables() {
        for (int k = 0; k < kKinds; ++k) {
            GuildMonsterKindRow& r = kinds[k];
            r = GuildMonsterKindRow{};
            r.id = k;
            // Kind 0 is the egg, kinds 1 to 6 the hatchlings, kind 7 the middle stage and 8 to 23
            // the grown forms. The stage is also the index of the matching row in ranks.
            r.stage = k == 0 ? 0 : k <= 6 ? 1 : k == 7 ? 2 : 3;
            // Images and enemy ids are both derived from the row number, so a test can tell which
            // row was used: kind 3 gives image 103000 and enemy 503.
            r.baseImage = 100000 + 1000 * k;
            r.enemyId = 500 + k;
            r.nextKind = k <= 6 ? kNextOfHatchling : kGrown;
        }
        kinds[1].imageVariants = 3;  // six egg groups of three images
        // Stages: the egg sleeps only, the hatchling wakes and sleeps, stage 2 grows by its elements,
        // stage 3 is reborn.
        ranks[0] = {100, 1, 1, 0, 600, 0, 0, 1, 10, 0, 1, 5, 0, 0, 0};
        // The hatchling row behind most tests: phases of about 300, at most 3 most-favourites, an
        // escape limit of 10, evolution from year 2 with a stomach of 100, and overdue at year 6.
        ranks[1] = {200, 1, 1, 300, 300, 10, 20, 3, 10, 0, 2, 6, 100, 2, 0};
        ranks[2] = {300, 1, 1, 300, 300, 10, 20, 5, 10, 0, 1, 9, 0, 0, 2};
        ranks[3] = {400, 1, 1, 300, 300, 10, 20, 5, 10, 0, 1, 9, 0, 0, 3};
        for (GuildMonsterFoodRow& f : food) f = GuildMonsterFoodRow{};
        // The third value is the closeness bonus and the first braces are what the meal adds to
        // the elements. In the last place, 1 marks food that cannot be eaten and 2 marks special
        // food.
        food[kFoodSame] = {0, 1000, 5, {3, 0, 0, 0}, {1, 2, 3}, 0};
        food[kFoodOpposing] = {3, 1000, 7, {0, 0, 0, 1}, {0, 0, 0}, 0};
        food[kFoodSpecial] = {2, 1000, 0, {0, 4, 0, 0}, {0, 0, 0}, 2};
        food[kFoodInedible] = {0, 1000, 0, {0, 0, 0, 0}, {0, 0, 0}, 1};
        food[kFoodOther] = {2, 1000, 0, {0, 0, 0, 0}, {0, 0, 0}, 0};
        food[kFoodLiked] = {1, 1000, 0, {0, 0, 0, 0}, {0, 0, 0}, 0};
        // Each row is worth 2 favourite points. Monsters store the row number and not the item id,
        // so entry 0 means item 1.
        for (int i = 0; i < 6; ++i) favorites[i] = {kFavoriteItems[i], 2, 0, -1};
        for (GuildMonsterTextRow& t : texts) t = GuildMonsterTextRow{};
        // The hunger lines are chosen by fullness in percent: 0 to 50 reads "hungry" and 51 to 100
        // "full". For categories 9 and 10 the first number is the stage the line belongs to.
        addText(0, 0, 0, 50, "hungry");
        addText(0, 1, 51, 100, "full");
        addText(9, 0, 1, 0, "ran away in time");
        addText(10, 0, 0, 0, "born again");
        GUILD_monsterKindTable = kinds;
        GUILD_monsterKindNum = kKinds;
        GUILD_monsterRankTable = ranks;
        GUILD_monsterRankNum = 4;
        GUILD_monsterFoodTable = food;
        GUILD_monsterFoodNum = kTypes;
        GUILD_monsterFavoriteTable = favorites;
        GUILD_monsterFavoriteNum = 6;
        GUILD_monsterForgetChance = 0;
        GUILD_monsterFavoriteNumMax = 5;
        GUILD_monsterTextTable = texts;
        GUILD_monsterTextCategories = kCategories;
        GUILD_monsterTextPlaces = kPlaces;
    }
    void addText(int category, int place, int a, int b, const char* t) {
        // The table is flat, with kPlaces rows to a category: category 9, place 0 is row 36. A
        // place of 4 or more would land in the next category.
        GuildMonsterTextRow& r = texts[category * kPlaces + place];
        r.a = a;
        r.b = b;
        std::snprintf(r.text, sizeof r.text, "%s", t);
    }

    // A living hatchling of kind 2 in slot 0, room 1, with the given hunger of 100.
    GuildMonsterRecord& hatchling(int hunger = 50) {
        // Writes just the fields below. Anything else in slot 0, such as escapeCnt, elements or
        // phase, keeps its earlier value when a test calls this more than once.
        GuildMonsterRecord& m = guild->monsters[0];
        m.isUse = 1;
        m.roomID = 1;
        std::snprintf(m.monsterName, sizeof m.monsterName, "Rex");
        m.monsterID = 2;
        m.metamorph = 1;
        m.imageNumber = 102000;
        m.maxIntake = 100;
        // Hunger is the room left in the stomach, so 0 means full. With maxIntake 100, a hunger of
        // 5 is a fullness of 95.
        m.hunger = hunger;
        // A whole year. The count runs down, and the year ends when a phase end finds it used up,
        // which is why tests set it to 0.
        m.yearCount = 86400;
        m.mostFavoriteNum = 1;
        m.mostFavorite[0] = 0;  // item 1
        return m;
    }
    // An item of the sample made and retyped as food of `type`.
    static int foodItem(int type, int itemId = 2) {
        // The item id decides whether the food is the most-favourite, while the type decides the
        // food row. The default id 2 is not the hatchling's most-favourite, so the type alone is
        // tested unless a case passes 1.
        const int item = ITEM_makeItem(itemId);
        EXPECT_GE(item, 0);
        ITEM_setInt(item, ITEMSET_TYPE, type);
        // One piece out of a stack of one counts as a whole stack, which keeps the closeness share
        // easy to work out.
        ITEM_setInt(item, ITEMSET_REMAIN, 1);
        ITEM_setInt(item, ITEMSET_MAXREMAIN, 1);
        ITEM_setInt(item, ITEMSET_LEAKLEVEL, 0);
        return item;
    }
    static int closeness(Chara* c, int room = 1) {
        // Closeness is kept per player and per room. Rooms count from 1, hence the - 1.
        return CHAR_getPlayerAux(c)->data[CHAR_AUX_CLOSENESS + room - 1];
    }
    static void setCloseness(Chara* c, int v, int room = 1) {
        CHAR_getPlayerAux(c)->data[CHAR_AUX_CLOSENESS + room - 1] = v;
    }
    // A monster NPC on the floor of map set 0.
    Chara* monsterNpc(GuildMonsterRecord& m, int floor) {
        // The caller picks the floor because it stands for the monster's room: whether members are
        // on the same floor decides if a rebirth may happen.
        Chara* npc = placeChara(2, CHAR_TYPEPLAYER, MAPSET_NORMAL, floor, 5, 5);
        npc->data[CHAR_WHICHTYPE] = 70;
        m.monsterNpc = npc;
        return npc;
    }

    static constexpr int kCategories = 16, kPlaces = 4;
    // Held as members so that the addresses given to the globals stay valid for the whole test.
    GuildMonsterKindRow kinds[kKinds];
    GuildMonsterRankRow ranks[4];
    GuildMonsterFoodRow food[kTypes];
    GuildMonsterFavoriteRow favorites[6];
    GuildMonsterTextRow texts[kCategories * kPlaces];
    Chara* master = nullptr;
    Chara* other = nullptr;
    GuildRecord* guild = nullptr;
};

// ---- renaming ----------------------------------------------------------------------------------------

TEST_F(GuildMonster, ANameOfMoreThan24BytesIsRefusedAnd24BytesAreKeptWhole) {
    GuildMonsterRecord& m = hatchling();
    // One byte over the limit is refused outright and not cut short, so the old name must still be
    // there.
    EXPECT_EQ(changeGuildMonsterName(guild, 0, master, std::string(25, 'x').c_str()), 0);
    EXPECT_STREQ(m.monsterName, "Rex");
    const std::string full(24, 'y');
    EXPECT_EQ(changeGuildMonsterName(guild, 0, master, full.c_str()), 1);
    EXPECT_EQ(std::string(m.monsterName), full);
    // Every online member hears of the new monster names.
    EXPECT_FALSE(named(master->data[CHAR_FD], "aDn").empty());
    EXPECT_FALSE(named(other->data[CHAR_FD], "aDn").empty());
}

TEST_F(GuildMonster, TheRoomTakesTheEscapedNameAndTheRoomWord) {
    loadFloors({maptest::FloorSpec(77, "room", 20, 20)}, MAPSET_GUILD, "guild");
    GuildMonsterRecord& m = hatchling();
    m.roomFloorId = 77;
    const char* name = "R|x,y\\z";
    // Called without a character: a rename does not need one.
    ASSERT_EQ(changeGuildMonsterName(guild, 0, nullptr, name), 1);
    char escaped[128];
    UTIL_escapeField(name, escaped, sizeof escaped);
    char floorName[128] = "";
    ASSERT_EQ(MAP_getFloorName(MAPSET_GUILD, 77, floorName), 1);
    // The floor name carries the escaped form followed by the room word, while the record keeps
    // the raw bytes. Escaping the record as well would escape the name twice on the next use.
    EXPECT_EQ(std::string(floorName), std::string(escaped) + text(2226));
    EXPECT_STREQ(m.monsterName, name);
}

// ---- feeding -------------------------------------------------------------------------------------------

struct FeedCase {
    const char* what;
    int hunger;  // of 100
    int type;
    int itemId;
    int favoriteType;  // put into favorite1, -1 none
    // 1 is eaten as a most-favourite, 0 eaten, -1 refused for lack of appetite, -2 no right to
    // feed, -3 not edible.
    int expected;
};

TEST_F(GuildMonster, FeedingAcceptsByFullnessAndKindOfFood) {
    // The pairs stand on both sides of each limit: liked food is taken up to fullness 90, same
    // element up to 60, other food up to 40 and opposing up to 20. Most-favourite and special food
    // pass above these limits.
    const FeedCase cases[] = {
        {"liked food at fullness 95", 5, kFoodLiked, 2, kFoodLiked, -1},
        {"most-favourite food at fullness 95", 5, kFoodOther, 1, -1, 1},
        {"liked food at fullness 90", 10, kFoodLiked, 2, kFoodLiked, 0},
        {"same element at fullness 61", 39, kFoodSame, 2, -1, -1},
        {"same element at fullness 60", 40, kFoodSame, 2, -1, 0},
        {"opposing element at fullness 21", 79, kFoodOpposing, 2, -1, -1},
        {"opposing element at fullness 20", 80, kFoodOpposing, 2, -1, 0},
        {"other food at fullness 41", 59, kFoodOther, 2, -1, -1},
        {"other food at fullness 40", 60, kFoodOther, 2, -1, 0},
        {"special food at fullness 100", 0, kFoodSpecial, 2, -1, 0},
        {"not edible", 90, kFoodInedible, 2, -1, -3},
        {"a type past the food rows", 90, kTypes + 5, 2, -1, -3},
    };
    for (const FeedCase& c : cases) {
        // Refills the same slot, since a meal accepted in the case before has lowered the hunger.
        GuildMonsterRecord& m = hatchling(c.hunger);
        // Written for each case, -1 included, so a liked type from an earlier case does not carry
        // over.
        m.favorite[0] = c.favoriteType;
        const int item = foodItem(c.type, c.itemId);
        EXPECT_EQ(feedGuildMonster(guild, 0, item, master), c.expected) << c.what;
        ITEM_deleteItem(item, __FILE__, __LINE__);
    }
}

TEST_F(GuildMonster, OpposingFoodCostsAThousandClosenessBeforeTheBonus) {
    hatchling(80);
    // The sum inside the share is -1985, and integer division gives -992, not -993. The result is
    // -492, so closeness may go below zero.
    setCloseness(master, 500);
    const int item = foodItem(kFoodOpposing);
    ASSERT_EQ(feedGuildMonster(guild, 0, item, master), 0);
    // -1000 + the food's bonus 7, then the stack's share: (1 + 2 x -993) / 2 for a whole stack.
    EXPECT_EQ(closeness(master), 500 - 992);
    EXPECT_EQ(guild->monsters[0].hunger, 70);  // 10 of nutrition
    // The meal is remembered by item id, here the default 2, and not by food type.
    EXPECT_EQ(guild->monsters[0].eatenItems[0], 2);
}

TEST_F(GuildMonster, SpecialFoodNeverFillsAndNeedsNoRight) {
    GuildMonsterRecord& m = hatchling(30);
    guild->commition[31] = 0;  // Bob's title may not feed
    const int item = foodItem(kFoodSpecial);
    // Accepted although Bob lacks the right, and the unchanged hunger below shows that special
    // food gives elements and closeness but fills nothing.
    ASSERT_EQ(feedGuildMonster(guild, 0, item, other), 0);
    EXPECT_EQ(m.hunger, 30);
    EXPECT_EQ(m.elements[1], 4);
    EXPECT_EQ(closeness(other), 2 * 10);  // special: twice the nutrition
    // The right is needed for ordinary food the monster would eat.
    m.hunger = 70;
    const int plain = foodItem(kFoodOther);
    // Hunger 70 is fullness 30, under the limit of 40 for other food, so appetite cannot be the
    // reason for the refusal. It must be the missing right.
    EXPECT_EQ(feedGuildMonster(guild, 0, plain, other), -2);
}

TEST_F(GuildMonster, FoodThatEmptiesTheStomachTakesOneEscapePoint) {
    // The stomach has room for 8 while the meal gives 10, so hunger has to stop at 0 instead of
    // going to -2.
    GuildMonsterRecord& m = hatchling(8);
    m.escapeCnt = 3;
    m.maxIntake = 100;
    // Fullness 92 only takes a most-favourite: item 1.
    const int item = foodItem(kFoodOther, 1);
    // No player is given: the monster still eats, and there is no closeness or right to look at.
    ASSERT_EQ(feedGuildMonster(guild, 0, item, nullptr), 1);
    EXPECT_EQ(m.hunger, 0);
    // Two points of the favourite row and one for the empty stomach.
    EXPECT_EQ(m.escapeCnt, 0);
    EXPECT_EQ(m.mostFavoriteCnt, 2);
    EXPECT_EQ(m.actionTimer, 4);
    // Eating the food has also entered it in the list of liked foods.
    EXPECT_NE(m.favorite[0], -1);
}

TEST_F(GuildMonster, AZeroStomachReadsAsEmptyAndAGemMayComeBack) {
    GuildMonsterRecord& m = hatchling(0);
    // Fullness is a share of maxIntake, so a zero here would divide by zero without a special
    // case.
    m.maxIntake = 0;  // fullness 0: any food is taken
    // Stage 4 is past the four rank rows, so this feeding also has to cope with a monster that has
    // no rank row.
    m.metamorph = 4;
    setCloseness(master, 13000);  // gem chance 100
    const int gem = foodItem(38);
    ITEM_setInt(gem, ITEMSET_ID, 13605);
    ITEM_setInt(gem, ITEMSET_LEVEL, 3);
    QueuedRandom r;
    // Every draw that is not queued answers 0, which makes the gem chance succeed and picks the
    // first choice.
    r.setFallback(0);
    ASSERT_EQ(feedGuildMonster(guild, 0, gem, master), 0);
    EXPECT_EQ(m.giftPending, 1);
    // The draw of 0 and the gem's level 3 are added to the base, giving 13601.
    EXPECT_EQ(m.giftItemId, 13598 + 0 + 3);
}

// ---- kind change and hatching -------------------------------------------------------------------------

TEST_F(GuildMonster, AnEggDrawsItsImageFromSixGroupsAndHatchesByIt) {
    GuildMonsterRecord& m = guild->monsters[0];
    m.isUse = 1;
    m.roomID = 1;
    m.maxIntake = 100;
    {
        // The block ends the queued draws before the hatching, whose phase length is then checked
        // as a range and not as one value.
        QueuedRandom r;
        r.setFallback(0);
        r.push(7);  // the egg image
        GUILD_changeMonsterKind(guild, &m, kEggKind);
        ASSERT_FALSE(r.asked().empty());
        // Six groups of three images make 18, and the bounds are inclusive, so the draw runs from
        // 0 to 17.
        EXPECT_EQ(r.asked()[0], std::make_pair(0, 17));
    }
    EXPECT_EQ(m.eggImage, 7);
    EXPECT_EQ(m.metamorph, 0);
    EXPECT_EQ(m.phase, 0);  // the egg only sleeps
    // Kept because hatching overwrites imageNumber. The field eggImage changes meaning at that
    // moment: before it holds the drawn number 7, afterwards the image the egg had.
    const int eggImage = m.imageNumber;
    GUILD_changeMonsterKind(guild, &m, 2);  // a hatchling kind
    // 7 / 3 = group 2: the image of kind row 3.
    EXPECT_EQ(m.imageNumber, kinds[3].baseImage);
    // Kind 2 was asked for, but look and enemy come from row 1 + group = 3, so the egg's image
    // decides what hatches.
    EXPECT_EQ(m.enemyNo, kinds[3].enemyId);
    EXPECT_EQ(m.eggImage, eggImage);
    EXPECT_EQ(m.phase, 1);
    // The length of the coming phase is taken off the year when the phase starts, not when it
    // ends.
    EXPECT_EQ(m.yearCount, 86400 - m.phaseLength);
    // The row's 300 varies by 5 percent either way, which gives 285 to 315.
    EXPECT_GE(m.phaseLength, 285);
    EXPECT_LE(m.phaseLength, 315);
}

TEST_F(GuildMonster, KindsOutsideTheTableAndAZeroEggGroupChangeNothingOrGiveZero) {
    GuildMonsterRecord& m = hatchling();
    // kKinds is the first number past the last row. The call logs the error and leaves the record
    // as it was.
    const std::string out = maptest::captured([&] { GUILD_changeMonsterKind(guild, &m, kKinds); });
    EXPECT_NE(out.find("Guild Monster ID Error!(24/24)"), std::string::npos) << out;
    EXPECT_EQ(m.monsterID, 2);
    // With no variants there is neither a range to draw from nor a divisor for the group. Both
    // fall back to 0, so the hatchling comes from row 1 although kind 2 is asked for.
    kinds[1].imageVariants = 0;
    GUILD_changeMonsterKind(guild, &m, kEggKind);
    EXPECT_EQ(m.eggImage, 0);
    GUILD_changeMonsterKind(guild, &m, 2);  // group by a zero divisor: 0, the first hatchling
    EXPECT_EQ(m.imageNumber, kinds[1].baseImage);
    EXPECT_EQ(m.enemyNo, kinds[1].enemyId);
}

// ---- phase ends ------------------------------------------------------------------------------------

TEST_F(GuildMonster, WakingUpWellFedGrowsTheStomachAndRaisesHunger) {
    GuildMonsterRecord& m = hatchling(10);
    // Phase 2 is sleep and phase 1 is waking time, so this phase end is the morning.
    m.phase = 2;
    GUILD_growMonster(guild, 0);
    EXPECT_EQ(m.phase, 1);
    EXPECT_EQ(m.maxIntake, 110);
    // A fullness of 90 lets the stomach grow from 100 to 110. Hunger then rises by 20 percent of
    // the new size, 22, to reach 32.
    EXPECT_EQ(m.hunger, 10 + 22);
    EXPECT_EQ(m.totalAge, 0);
    // A hungry waking counts towards escape.
    m.phase = 2;
    m.hunger = 100;
    GUILD_growMonster(guild, 0);
    EXPECT_EQ(m.escapeCnt, 1);
    // Hunger 100 plus the morning's rise would pass the size of the stomach, so it is held at
    // maxIntake.
    EXPECT_EQ(m.hunger, m.maxIntake);
}

struct ElementCase {
    int elements[4];
    int expectedKind;
};

TEST_F(GuildMonster, TheElementRuleAddsSecondaryAndFourTimesThePrimary) {
    // In the first case element 1 leads and element 0 follows: 8 + 0 + 4 = 12. In the second the
    // others, at 5 each, do not count as secondary, so element 1 stands in both places: 8 + 1 + 4
    // = 13.
    const ElementCase cases[] = {
        {{10, 50, 0, 0}, kGrown + 0 + 4 * 1},
        {{0, 90, 5, 5}, kGrown + 1 + 4 * 1},
    };
    for (const ElementCase& c : cases) {
        GuildMonsterRecord& m = hatchling(0);
        m.monsterID = 7;
        m.metamorph = 2;
        m.phase = 1;
        // With the year used up, this phase end also closes the year, and evolution is decided
        // there. The row for stage 2 needs one year and no stomach size.
        m.yearCount = 0;
        std::copy(std::begin(c.elements), std::end(c.elements), m.elements);
        GUILD_growMonster(guild, 0);
        EXPECT_EQ(m.monsterID, c.expectedKind);
        EXPECT_EQ(m.metamorph, 3);
        // Evolving starts the count of years again for the new stage, so the year just ended does
        // not show.
        EXPECT_EQ(m.year, 0);
    }
}

TEST_F(GuildMonster, AnOverdueMonsterIsMarkedToEscape) {
    GuildMonsterRecord& m = hatchling(0);
    m.phase = 1;
    m.year = 5;  // the sixth year ends now, without the intake to evolve
    // The monster is past the two years it needs, but its stomach of 50 is under the 100 the row
    // asks for. It cannot evolve and reaches the overdue year.
    m.maxIntake = 50;
    m.yearCount = 0;
    GUILD_growMonster(guild, 0);
    EXPECT_EQ(m.year, 6);
    // 1023 in the counter is the mark itself and not a number of points. Kind and slot are left
    // alone here; the escape is carried out by GUILD_monsterEscape.
    EXPECT_EQ(m.escapeCnt, 1023);
    EXPECT_EQ(m.monsterID, 2);
}

TEST_F(GuildMonster, AnEscapeTakesTheRoomsClosenessFromItsOwnMembersOnly) {
    GuildMonsterRecord& m = hatchling();
    // Cid's entry stays behind when he leaves (as an expel while he is away leaves it) and founds a
    // guild of his own.
    Chara* cid = member(3, "Cid");
    ASSERT_EQ(addInitialGuildMember(cid, guild), 1);
    // Clears the guild on Cid's side only, so the old guild's member list still names him.
    GUILD_clearCharGuild(cid);
    GuildRecord* own = found(cid, "Beta", "Den");
    ASSERT_NE(own, nullptr);
    for (Chara* c : {master, other, cid}) setCloseness(c, 700);
    // A second room for the same player, to show that only the escaped monster's own room is
    // wiped.
    setCloseness(master, 500, 2);
    maptest::captured([&] { GUILD_monsterEscape(guild, 0); });
    EXPECT_EQ(m.isUse, 2);
    EXPECT_EQ(closeness(master), 0);
    EXPECT_EQ(closeness(other), 0);
    // Cid's closeness now belongs to room 1 of his own guild. Going by the member list alone would
    // wipe it.
    EXPECT_EQ(closeness(cid), 700);
    EXPECT_EQ(closeness(master, 2), 500);
}

TEST_F(GuildMonster, RebirthWaitsForAnEmptyRoom) {
    GuildMonsterRecord& m = hatchling(0);
    m.monsterID = 9;
    m.metamorph = 3;
    m.phase = 1;
    m.totalAge = 20;
    m.year = 3;
    m.yearCount = 0;
    Chara* npc = monsterNpc(m, kFloorA);  // Ann and Bob stand on floor A
    GUILD_growMonster(guild, 0);
    EXPECT_EQ(m.totalAge, 20);
    EXPECT_EQ(m.year, 3);
    // The year is held at 1 before the next phase is taken off, so the count is already used up at
    // the next phase end and the rebirth is tried again then.
    EXPECT_EQ(m.yearCount, 1 - m.phaseLength);
    EXPECT_EQ(m.monsterID, 9);

    // The room is empty now: an egg again, with the new name and the box filled.
    npc->data[CHAR_FLOOR] = kFloorB;
    m.yearCount = 0;
    GUILD_growMonster(guild, 0);
    EXPECT_EQ(m.monsterID, kEggKind);
    EXPECT_EQ(m.metamorph, 0);
    EXPECT_EQ(m.totalAge, 0);
    EXPECT_EQ(m.hunger, 0);
    EXPECT_EQ(std::string(m.monsterName), text(1484));
    // The NPC on the map has to take the egg's image together with the record, or players would go
    // on seeing the grown form.
    EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], m.imageNumber);
}

// ---- favourites ------------------------------------------------------------------------------------

TEST_F(GuildMonster, TheFavouriteDrawGivesUpOnATableOfMissingItems) {
    // No row leads to a real item now, so a draw that repeated until it succeeded would never end.
    for (GuildMonsterFavoriteRow& f : favorites) f.itemId = 999999;
    GuildMonsterRecord& m = hatchling();
    m.mostFavorite[0] = -1;
    const std::string out = maptest::captured([&] { GUILD_rollMonsterFavorites(&m); });
    for (int entry : m.mostFavorite) EXPECT_EQ(entry, -1);
    EXPECT_NE(out.find("most Favorite Error!"), std::string::npos);
    // The number of most-favourites is rolled even when no entry could be filled, so it may be
    // larger than the count of usable entries.
    EXPECT_GE(m.mostFavoriteNum, 1);
    EXPECT_LE(m.mostFavoriteNum, 3);
}

TEST_F(GuildMonster, TheRollFillsFiveDistinctKnownRows) {
    GuildMonsterRecord& m = hatchling();
    m.mostFavoriteNum = 0;
    for (int& f : m.mostFavorite) f = -1;
    GUILD_rollMonsterFavorites(&m);
    std::vector<int> rows(std::begin(m.mostFavorite), std::end(m.mostFavorite));
    std::sort(rows.begin(), rows.end());
    // After sorting, equal rows stand side by side, and std::unique returns the end when it finds
    // none. With six rows for five places, repeated draws are likely, so the check has something
    // to catch.
    EXPECT_EQ(std::unique(rows.begin(), rows.end()), rows.end());
    for (int r : rows) EXPECT_TRUE(r >= 0 && r < 6) << r;
    EXPECT_GE(m.mostFavoriteNum, 1);
    EXPECT_LE(m.mostFavoriteNum, 3);  // the hatchling's cap
}

// ---- board notices ----------------------------------------------------------------------------------

TEST_F(GuildMonster, TheBoardRingWrapsToItsFirstRecord) {
    testenv::TempDir dir;
    const std::string previous = std::filesystem::current_path();
    // Board files are found relative to the working directory, so the test moves into a temporary
    // one and goes back at the end.
    std::filesystem::current_path(dir.path());
    std::filesystem::create_directories("Dengon");
    guild->floorID = 5;
    auto board = NPC_DengonNewBoard();
    *board = DengonBoard{};
    // The highest serial marks the newest record. It sits in the last place of the ring, so the
    // next notice must go to record 0 with serial 1000.
    board->records[999].serial = 999;
    const std::string path = NPC_DengonPath(2, 5, 45, 45);
    ASSERT_TRUE(NPC_DengonStore(path.c_str(), *board));
    GuildMonsterRecord& m = hatchling();
    // The stage has to match the first number of the category 9 text row, or no notice would be
    // written.
    m.metamorph = 1;
    GUILD_monsterWriteDengon(guild, 0, 9);
    // Read back from disk into the same buffer, so the checks see what was stored and not what the
    // test prepared.
    ASSERT_TRUE(NPC_DengonLoad(path.c_str(), board.get()));
    EXPECT_EQ(board->records[0].serial, 1000);
    EXPECT_STREQ(board->records[0].id, "GuildMonster");
    EXPECT_STREQ(board->records[0].name, "Rex");
    EXPECT_STREQ(board->records[0].text, "ran away in time");
    EXPECT_EQ(board->records[0].face, 14900);
    EXPECT_EQ(board->records[999].serial, 999);
    // A category without a row for the stage writes nothing; a missing board neither.
    GUILD_monsterWriteDengon(guild, 0, 12);
    guild->floorID = 6;
    GUILD_monsterWriteDengon(guild, 0, 9);
    EXPECT_FALSE(std::filesystem::exists(NPC_DengonPath(2, 6, 45, 45)));
    std::filesystem::current_path(previous);
}

// ---- the status window -------------------------------------------------------------------------------

TEST_F(GuildMonster, TheStatusWindowNamesTheMonsterItsHungerAndFavourites) {
    // Hunger 80 is fullness 20, which falls in the range of the "hungry" line.
    GuildMonsterRecord& m = hatchling(80);
    Chara* npc = monsterNpc(m, kFloorA);
    GUILD_makeMonsterInfoText(npc, master);
    const auto lines = named(master->data[CHAR_FD], "BZ");
    ASSERT_EQ(lines.size(), 1u);
    const auto f = chartest::fields(lines[0]);
    ASSERT_GE(f.size(), 6u);
    EXPECT_EQ(chartest::decodeInt(f[1]), 32);
    EXPECT_EQ(chartest::decodeInt(f[3]), 390);
    // The text travels as one escaped field. Its own separators show up only after unescaping, so
    // the fields must be split first.
    const std::string shown = chartest::unescape(f[5]);
    // rfind with position 0 looks at the start only, so the name has to come first in the window.
    EXPECT_EQ(shown.rfind("Rex|", 0), 0u) << shown;
    EXPECT_NE(shown.find("hungry"), std::string::npos) << shown;
    EXPECT_NE(shown.find(ITEM_getTrueNameById(1)), std::string::npos) << shown;
}

TEST_F(GuildMonster, ADebugViewerSeesTheNumbersAndTheWarnings) {
    GuildMonsterRecord& m = hatchling(80);
    m.escapeCnt = 5;  // half of the limit 10
    m.year = 4;       // two years past the two it needs, without favourite points
    m.favorite[0] = 38;
    addText(13, 0, 60, 1, "wants to leave");
    addText(15, 0, 0, 1, "grows too slowly");  // within the grace years
    Chara* npc = monsterNpc(m, kFloorA);
    CHAR_setWorkFlg(__FILE__, __LINE__, master, CHAR_WORKFLG_DEBUGMODE, 1);
    // Closeness is shown in hundreds, rounded down: 4321 becomes 43.
    setCloseness(master, 4321);
    GUILD_makeMonsterInfoText(npc, master);
    const auto lines = named(master->data[CHAR_FD], "BZ");
    ASSERT_EQ(lines.size(), 1u);
    const std::string shown = chartest::unescape(chartest::fields(lines[0])[5]);
    // The pairs are a value and its limit: 5 of 10 escape points, year 4 of 6, and 20 eaten of a
    // stomach of 100.
    for (const std::string& piece :
         {format(2227, 1, 0, 4), format(2228, 43), format(2230, 5, 10), std::string("wants to leave"),
          format(2231, 4, 6), std::string("grows too slowly"), format(2233, 20, 100),
          format(2241, text(930).c_str()), std::string("(1) ")})
        EXPECT_NE(shown.find(piece), std::string::npos) << piece << " in " << shown;
    // A viewer in normal mode sees none of the numbers.
    CHAR_setWorkFlg(__FILE__, __LINE__, master, CHAR_WORKFLG_DEBUGMODE, 0);
    GUILD_makeMonsterInfoText(npc, master);
    // Index 1 is the second window, since the first one is still among the messages kept for this
    // connection.
    const std::string plain = chartest::unescape(chartest::fields(named(master->data[CHAR_FD], "BZ")[1])[5]);
    EXPECT_EQ(plain.find(format(2228, 43)), std::string::npos) << plain;
    EXPECT_NE(plain.find("wants to leave"), std::string::npos) << plain;
}

// ---- removal, fever share, battle ------------------------------------------------------------------

TEST_F(GuildMonster, AnEscapedSlotLosesItsBoxesAndTheLaterSlotsMoveDown) {
    GuildMonsterRecord& m = hatchling();
    m.isUse = 2;
    // Three items are made in this test. Only this one belongs to the slot that stays, which the
    // final count of 1 relies on.
    const int kept = foodItem(kFoodOther);
    guild->itemBox[0].items[3] = foodItem(kFoodOther);
    m.foodBox[0] = foodItem(kFoodOther);
    GuildMonsterRecord& next = guild->monsters[1];
    next.isUse = 1;
    next.roomID = 2;
    guild->itemBox[1].items[0] = kept;
    const std::string out = maptest::captured([&] { EXPECT_EQ(delGuildMonster(guild, 0), 0); });
    EXPECT_NE(out.find("guildMonsterClearCloseness ID"), std::string::npos) << out;
    EXPECT_NE(out.find("done"), std::string::npos) << out;
    EXPECT_EQ(guild->monsters[0].roomID, 2);
    // The record is moved as a whole, so its own index must be corrected from 1 to 0. Its item box
    // moves along with it.
    EXPECT_EQ(guild->monsters[0].slotIndex, 0);
    EXPECT_EQ(guild->itemBox[0].items[0], kept);
    EXPECT_EQ(guild->monsters[1].isUse, 0);
    EXPECT_EQ(jobs(DBCMD_DELETE_GUILDBOX_PETS).size(), 1u);
    EXPECT_EQ(ITEM_getUsedCount(), 1);
    // A living slot stays.
    EXPECT_EQ(delGuildMonster(guild, 0), 0);
    EXPECT_EQ(guild->monsters[0].isUse, 1);
}

TEST_F(GuildMonster, TheFeverShareShortensTheLivingMonstersYear) {
    hatchling();
    guild->monsters[1].isUse = 2;
    guild->monsters[1].yearCount = 500;
    GUILD_addFeverShare(master, 2);
    // A share counts as one hour, so 2 takes off 7200 seconds. The escaped monster in slot 1 keeps
    // its count.
    EXPECT_EQ(guild->monsters[0].yearCount, 86400 - 7200);
    EXPECT_EQ(guild->monsters[1].yearCount, 500);
}

TEST_F(GuildMonster, BattlesCallTheLivingMonsterWhoseRateWon) {
    // After an escape the slots moved down: slot 0 lives in room 2, slot 1 (escaped) kept room 1.
    GuildMonsterRecord& m = hatchling();
    m.roomID = 2;
    m.enemyNo = 42;
    guild->monsters[1].isUse = 2;
    guild->monsters[1].roomID = 1;
    // The argument is a slot and not a room: slot 0 is found although its monster lives in room 2.
    // A lookup by room would hit the escaped monster in slot 1.
    EXPECT_EQ(BATTLE_findGuildMonsterRoom(guild, 0), 0);   // the monster whose gauge was filled
    EXPECT_EQ(BATTLE_findGuildMonsterRoom(guild, 1), -1);  // slot 1's monster escaped
    EXPECT_EQ(BATTLE_findGuildMonsterRoom(guild, 2), -1);  // an empty slot
    EXPECT_EQ(BATTLE_findGuildMonsterRoom(nullptr, 0), -1);
    EXPECT_EQ(BATTLE_findGuildMonsterRoom(guild, 3), -1);
}

}  // namespace

// ---- a long seeded life on the sample's tables ------------------------------------------------------

namespace {

// Fixture that reads the monster tables from the sample's files instead of building them by hand,
// for a long run with realistic rows.
class GuildMonsterLife : public guildtest::GuildFixture {
  protected:
    void SetUp() override {
        GuildFixture::SetUp();
        ASSERT_EQ(ITEM_initItemArray(400), 1);
        maptest::captured(
            [] { ASSERT_EQ(ITEM_readItemFileFrom(DRAVO_SOURCE_DIR "/sample/data/item.txt"), 1); });
        // A fatal failure inside a helper only leaves the helper. The wrapper stops the set-up
        // here as well.
        ASSERT_NO_FATAL_FAILURE(guildtest::useSampleMonsterFiles(tmp.path()));
        maptest::captured([] { GUILD_readMonsterFiles(); });
        ASSERT_GT(GUILD_monsterKindNum, 6);
        ASSERT_GT(GUILD_monsterRankNum, 1);
    }
    void TearDown() override {
        // These tables were loaded by GUILD_readMonsterFiles, so they are released through its
        // counterpart and not merely set to null as in the other fixture.
        GUILD_freeMonsterTables();
        ITEM_endItemArray();
        GuildFixture::TearDown();
    }
};

// What must hold of a living monster after every operation.
void expectSound(const GuildMonsterRecord& m, int step) {
    // A failed ASSERT returns from this function only. The caller has to look at HasFatalFailure
    // itself to end its loop.
    ASSERT_EQ(m.isUse, 1) << step;
    ASSERT_GT(m.maxIntake, 0) << step;
    ASSERT_GE(m.hunger, 0) << step;
    ASSERT_LE(m.hunger, m.maxIntake) << step;
    ASSERT_GE(m.mostFavoriteNum, 1) << step;
    ASSERT_LE(m.mostFavoriteNum, 5) << step;
    ASSERT_NE(GUILD_getMonsterKind(m.monsterID), nullptr) << step;
    ASSERT_NE(GUILD_getMonsterRank(m.metamorph), nullptr) << step;
    for (int e : m.elements) ASSERT_GE(e, 0) << step;
    for (int p : m.personality) {
        ASSERT_GE(p, -127) << step;
        ASSERT_LE(p, 127) << step;
    }
    // -1 is an empty entry; any other value must be a row that exists, since it is used for
    // lookups.
    for (int f : m.mostFavorite) ASSERT_TRUE(f == -1 || GUILD_getMonsterFavorite(f)) << step;
    for (int f : m.favorite) ASSERT_TRUE(f >= -1 && f < GUILD_monsterFoodNum) << step;
    ASSERT_GT(m.phaseLength, 0) << step;
}

TEST_F(GuildMonsterLife, ASeededLifeOfFeedingsPhaseEndsAndRebirthsKeepTheMonsterSound) {
    Chara* ann = member(1, "Ann");
    GuildRecord* g = found(ann);
    ASSERT_NE(g, nullptr);
    UTIL_seedThreadRandom(20261220);
    for (int k = 0; k < GUILD_MONSTER_MAX; ++k) GUILD_clearMonsterSlot(g, k);
    // A new egg as the monster master makes it.
    GuildMonsterRecord& m = g->monsters[0];
    m.isUse = 1;
    m.roomID = 1;
    std::snprintf(m.monsterName, sizeof m.monsterName, "%s", TRANSLATE_getText(1484));
    m.maxIntake = 100;
    maptest::captured([&] {
        // The kind comes first because it sets the stage, and the stage caps the number of
        // favourites rolled next. The monster is started once both are in place.
        GUILD_changeMonsterKind(g, &m, 0);
        GUILD_rollMonsterFavorites(&m);
        GUILD_startMonster(g, &m);
    });
    // Floor B keeps the room apart from Ann, so a rebirth is not put off because a member is
    // present.
    Chara* npc = placeChara(2, CHAR_TYPEPLAYER, MAPSET_NORMAL, kFloorB, 5, 5);
    npc->data[CHAR_WHICHTYPE] = 70;
    m.monsterNpc = npc;
    // Fourteen ids, matching the inclusive draw of 0 to 13 below. A longer list needs a wider
    // draw.
    const int foods[] = {1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 9200, 20102, 20103, 20114};
    int stages = 0, eaten = 0;
    const std::string out = maptest::captured([&] {
        for (int step = 0; step < 4000 && !HasFatalFailure(); ++step) {
            // About one step in three feeds, and the others end a phase.
            if (UTIL_random(0, 2) == 0) {
                const int item = ITEM_makeItem(foods[UTIL_random(0, 13)]);
                if (item < 0) continue;
                // Half of the meals come without a player, which runs the path that has no
                // closeness and no right to check.
                const int r = feedGuildMonster(g, 0, item, UTIL_random(0, 1) ? ann : nullptr);
                ASSERT_TRUE(r >= -3 && r <= 1) << step;
                eaten += r >= 0;
                ITEM_deleteItem(item, __FILE__, __LINE__);
            } else {
                const int before = m.metamorph;
                // One time in four the year is cut short. Otherwise it runs down by phases, and a
                // whole year would take many steps.
                m.yearCount = UTIL_random(0, 3) == 0 ? 0 : m.yearCount;
                GUILD_growMonster(g, 0);
                stages += m.metamorph != before;
            }
            // A monster marked to escape is talked round, so the life goes on.
            if (m.escapeCnt >= 1023) m.escapeCnt = 0;
            // Checked after every step, with the step number in the message. The seed is fixed, so
            // a failure can be reached again at the same step.
            expectSound(m, step);
        }
    });
    EXPECT_GT(eaten, 100);
    EXPECT_GT(stages, 0);
    // The rebirth gifts are the only items left: in the room's box.
    int boxed = 0;
    for (int item : g->itemBox[0].items) boxed += item != -1;
    // Every food item made in the loop was deleted there, so any item beyond those in the box
    // would be a leak.
    EXPECT_EQ(ITEM_getUsedCount(), boxed);
}

}  // namespace
