#pragma once
// The guild monsters of the breeding rooms: the five data tables read at start-up (kinds, growth
// stages, food, favourites, texts) and what the rooms, their NPCs and the battle engine call of a monster.

#include <cstdint>

#include "guild/guild.h"

// ---- the data tables -----------------------------------------------------------------------------
// A row of the kind table ("guildmonsterfile"), stored at the row its id names; missing ids stay zero.
// Kind row 0 is the egg; rows 1..6 give a hatchling its image and enemy by its egg image.
struct GuildMonsterKindRow {
    int32_t id;
    int32_t stage;          // the rank row a monster of this kind gets as metamorph
    int32_t baseImage;      // base image number
    int32_t imageVariants;  // number of image variants, 0 one image; row 1's sizes the egg images
    int32_t enemyId;        // the enemy the monster fights as (its enemyNo), -1 none
    int32_t nextKind;       // base of the evolution rules
    int32_t giftChance;     // percent after a feeding
    int32_t giftItem;       // gift item ID
    int32_t favoriteGift;   // gift item ID when a favourite row names -1
    int32_t se;             // the two values the battle engine shows for the monster
    int32_t bg;
    int32_t seHigh;  // sounds the monster NPC plays for high, middle and low closeness
    int32_t seMiddle;
    int32_t seLow;
};
constexpr int GUILD_KIND_COLUMNS = 14;

// A row of the rank table ("guildmonsterrankfile"): one growth stage, rows in file order.
struct GuildMonsterRankRow {
    int32_t intakeCap;  // cap of maxIntake in the stage
    int32_t r1;         // battle level = r1 x maxIntake / r2
    int32_t r2;
    int32_t awakeLength;      // seconds, 0 the stage has no awake phase
    int32_t sleepLength;      // seconds
    int32_t intakeGrowth;     // percent growth of maxIntake on waking well fed
    int32_t hungerRise;       // percent of maxIntake hunger rises by on each waking
    int32_t favoriteNumCap;   // upper bound of mostFavoriteNum
    int32_t escapeLimit;      // escapeCnt at or above it lets the monster escape
    int32_t unused;           // not read
    int32_t evolveYears;      // monster years in the stage before it can evolve
    int32_t overdueYears;     // monster years after which a monster that has not evolved escapes
    int32_t evolveIntake;     // maxIntake needed to evolve
    int32_t evolveFavorites;  // mostFavoriteCnt needed to evolve
    int32_t evolveRule;       // 0 next kind, 1 keeping the variant, 2 by elements, 3 rebirth, 4 next + 0..5
};
constexpr int GUILD_RANK_COLUMNS = 15;

// A row of the food table ("guildmonsteritemfile"): line n describes item TYPE n.
struct GuildMonsterFoodRow {
    int32_t element;    // 0..3
    int32_t nutrition;  // hundredths per piece
    int32_t closeness;  // closeness bonus for the feeder
    int32_t elements[4];
    int32_t personality[3];  // gains of personality2, 3 and 4
    int32_t kind;            // 0 ordinary, 2 special (always eaten, does not fill), other values not edible
};
constexpr int GUILD_FOOD_COLUMNS = 11;

// A row of the favourite table ("guildmonsterfavoritefile"), after the file's two header lines.
struct GuildMonsterFavoriteRow {
    int32_t itemId;      // the most-favourite food
    int32_t points;      // to mostFavoriteCnt and off escapeCnt when eaten; x 300 closeness
    int32_t giftChance;  // percent
    int32_t giftItem;    // -1: the kind's favoriteGift
};
constexpr int GUILD_FAVORITE_COLUMNS = 4;

// A row of the text table ("guildmonstertextfile"): every category has the same number of row places.
constexpr int GUILD_MONSTER_TEXT_SIZE = 64;
struct GuildMonsterTextRow {
    int32_t a;
    int32_t b;
    char text[GUILD_MONSTER_TEXT_SIZE];  // empty in an unused place
};
constexpr int GUILD_TEXT_CATEGORIES = 256;

// The tables, read-only after GUILD_readMonsterFiles; a table not read has no rows.
extern const GuildMonsterKindRow* GUILD_monsterKindTable;
extern int GUILD_monsterKindNum;
extern const GuildMonsterRankRow* GUILD_monsterRankTable;
extern int GUILD_monsterRankNum;
extern const GuildMonsterFoodRow* GUILD_monsterFoodTable;
extern int GUILD_monsterFoodNum;
extern const GuildMonsterFavoriteRow* GUILD_monsterFavoriteTable;
extern int GUILD_monsterFavoriteNum;
extern int GUILD_monsterForgetChance;    // the daily forget chance in percent
extern int GUILD_monsterFavoriteNumMax;  // the largest mostFavoriteNum of all stages
// Category c, place r is GUILD_monsterTextTable[c * GUILD_monsterTextPlaces + r], c <
// GUILD_monsterTextCategories.
extern const GuildMonsterTextRow* GUILD_monsterTextTable;
extern int GUILD_monsterTextCategories;
extern int GUILD_monsterTextPlaces;

// The row of a table, null outside it.
const GuildMonsterKindRow* GUILD_getMonsterKind(int kind);
const GuildMonsterRankRow* GUILD_getMonsterRank(int stage);
const GuildMonsterFoodRow* GUILD_getMonsterFood(int itemType);
const GuildMonsterFavoriteRow* GUILD_getMonsterFavorite(int row);
// The row places of a text category (GUILD_monsterTextPlaces of them), null for a category outside.
const GuildMonsterTextRow* GUILD_getMonsterTexts(int category);

// Start-up, from GUILD_init before the guilds are loaded: reads the five files named in setup.cf into
// the tables and stops the monsters' clock (GuildMonsterClockFlag 0). A file that fails leaves the
// later ones unread; the server goes on.
void GUILD_readMonsterFiles();
// Frees the tables (tests and a second read).
void GUILD_freeMonsterTables();

// ---- the monster slots ---------------------------------------------------------------------------
// Moves slot `from` with its room's item box (items, gold, pets) to slot `to` and leaves `from` empty
// (isUse 0, its box empty). Start-up only: no box may be open or have a pet job running.
void GUILD_moveMonsterSlot(GuildRecord* guild, int from, int to);
// Empties slot k and its room's item box (the items are not deleted: the caller owns them).
void GUILD_clearMonsterSlot(GuildRecord* guild, int k);

// ---- the monsters --------------------------------------------------------------------------------
// Turns the monster into kind kindId when the kind table has that row, else a console line.
void GUILD_changeMonsterKind(GuildRecord* guild, GuildMonsterRecord* monster, int kindId);
void GUILD_changeMonsterParam(GuildRecord* guild, GuildMonsterRecord* monster, int kindId);
// The daily favourite roll: the new mostFavoriteNum, or the roll when the count stays.
int GUILD_rollMonsterFavorites(GuildMonsterRecord* monster);
// Starts a living monster in its room (phase, enemyNo, box pets load).
void GUILD_startMonster(GuildRecord* guild, GuildMonsterRecord* monster);
// Every member row of the guild in the database forgets room `roomIndex`'s closeness (a worker's job).
void GUILD_queueClosenessReset(GuildRecord* guild, int roomIndex);
// Clears slot `slot` when its isUse is 0 or 2 and moves the later slots down; 0.
int delGuildMonster(GuildRecord* guild, int slot);
// One notice of text category `category` on the guild room's message board.
void GUILD_monsterWriteDengon(GuildRecord* guild, int slot, int category);
// Feeds item `itemIndex` to the monster of slot `slot`; feeder null for the food box. -3 not edible,
// -2 no permission, -1 refused, 0 eaten, 1 eaten as a most-favourite food.
int feedGuildMonster(GuildRecord* guild, int slot, int itemIndex, Chara* feeder);
// What the player's closeness to breeding room `roomId` is kept in (hundredths); null for a room
// outside 1..3 or a character without a guild block.
int32_t* GUILD_closenessOf(Chara* player, int roomId);
// 1, or 0 for a name longer than 24 bytes; chara null for a change made by the system.
int changeGuildMonsterName(GuildRecord* guild, int slot, Chara* chara, const char* name);
// The end of a phase: age, hunger, growth and the next phase.
void GUILD_growMonster(GuildRecord* guild, int slot);
// The status text of the monster NPC's monster, sent to the player.
void GUILD_makeMonsterInfoText(Chara* npc, Chara* player);
// The guild's part of the escape of the monster of slot `slot` (the GuildMonster NPC hides itself):
// every member forgets the room's closeness (online here and in the database), the board gets its
// notice, the name empties, isUse becomes 2, and the members and the other servers are told.
void GUILD_monsterEscape(GuildRecord* guild, int slot);
