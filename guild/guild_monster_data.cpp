// The five guild monster data tables (kinds, growth stages, food, favourites, texts) and their reader,
// which runs once at start-up before the guilds are loaded.

#include "guild/guild_monster.h"

#include "guild/guild_services.h"

// Keeps the guild monster tables as global pointers with their row counts, and hands out rows by
// index. The getters answer null when a table is not set or the index lies outside its count, so a
// caller must test the pointer before reading through it. The text table is one flat array of
// categories times places, and its getter gives the first row of a category.
const GuildMonsterKindRow* GUILD_monsterKindTable = nullptr;
int GUILD_monsterKindNum = 0;
const GuildMonsterRankRow* GUILD_monsterRankTable = nullptr;
int GUILD_monsterRankNum = 0;
const GuildMonsterFoodRow* GUILD_monsterFoodTable = nullptr;
int GUILD_monsterFoodNum = 0;
const GuildMonsterFavoriteRow* GUILD_monsterFavoriteTable = nullptr;
int GUILD_monsterFavoriteNum = 0;
int GUILD_monsterForgetChance = 0;
int GUILD_monsterFavoriteNumMax = 0;
const GuildMonsterTextRow* GUILD_monsterTextTable = nullptr;
int GUILD_monsterTextCategories = 0;
int GUILD_monsterTextPlaces = 0;

namespace {

template <typename Row>
const Row* rowOf(const Row* table, int num, int k) {
    // The result points into the table itself, so it must not outlive that table.
    return table && k >= 0 && k < num ? &table[k] : nullptr;
}

}  // namespace

const GuildMonsterKindRow* GUILD_getMonsterKind(int kind) {
    return rowOf(GUILD_monsterKindTable, GUILD_monsterKindNum, kind);
}
const GuildMonsterRankRow* GUILD_getMonsterRank(int stage) {
    return rowOf(GUILD_monsterRankTable, GUILD_monsterRankNum, stage);
}
const GuildMonsterFoodRow* GUILD_getMonsterFood(int itemType) {
    return rowOf(GUILD_monsterFoodTable, GUILD_monsterFoodNum, itemType);
}
const GuildMonsterFavoriteRow* GUILD_getMonsterFavorite(int row) {
    return rowOf(GUILD_monsterFavoriteTable, GUILD_monsterFavoriteNum, row);
}
const GuildMonsterTextRow* GUILD_getMonsterTexts(int category) {
    if (!GUILD_monsterTextTable || category < 0 || category >= GUILD_monsterTextCategories) return nullptr;
    // With 20 places per category, category 3 starts at row 60.
    return &GUILD_monsterTextTable[static_cast<size_t>(category) * GUILD_monsterTextPlaces];
}

void GUILD_readMonsterFiles() {
    GuildMonsterClockFlag = 0;
}
void GUILD_freeMonsterTables() {}
