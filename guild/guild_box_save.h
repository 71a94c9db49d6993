#pragma once
// The guild boxes in the database: the rows of tbl_guildItemBox written from a copy of the boxed items
// made on the main loop, read back at start-up, and the rule that a move into or out of a box saves the
// mover at once, so the box and the mover's bag never reach the database apart.

#include <cstdint>
#include <vector>

#include "guild/guild.h"
#include "item/item.h"

struct GuildSaveCopy;

// The item box (0) and the food box (1) of a breeding room, as tbl_guildItemBox's SelectItem names them.
constexpr int GUILD_BOXKIND_ITEM = 0;
constexpr int GUILD_BOXKIND_FOOD = 1;
// The 20 places of box `kind` of monster slot `slot`: the room's item box or the monster's food box.
inline int32_t* GUILD_boxPlaces(GuildRecord* guild, int slot, int kind) {
    return kind == GUILD_BOXKIND_ITEM ? guild->itemBox[slot].items : guild->monsters[slot].foodBox;
}
inline const int32_t* GUILD_boxPlaces(const GuildRecord* guild, int slot, int kind) {
    return GUILD_boxPlaces(const_cast<GuildRecord*>(guild), slot, kind);
}

// One boxed item as the save writes it: where it lies and its fields, copied from the item table.
struct GuildBoxItemCopy {
    int32_t slot;   // monster slot 0-2
    int32_t room;   // the ordinal of the slot among the living ones (the IsPoolItem column)
    int32_t kind;   // GUILD_BOXKIND_*
    int32_t place;  // 0-19
    int32_t data[ITEM_DATAINTNUM];
    char str[ITEM_DATACHARNUM][ITEM_STRLEN];
};
// Every valid item of a guild's living rooms' boxes at one moment, and the box-move count it reflects.
struct GuildBoxSnapshot {
    int32_t guildId;
    uint32_t moveSeq;
    // NowTime when the copy was taken: the rows' updateTime, so a state file written after the copy and
    // before a late write still counts as newer at start-up.
    int32_t takenAt;
    std::vector<GuildBoxItemCopy> items;
};

// Main loop: the boxed items of the guild; an entry that names no item in use is reported and left out.
// Null when memory runs out.
GuildBoxSnapshot* GUILD_DB_snapshotBoxes(const GuildRecord* guild);
void GUILD_DB_freeBoxSnapshot(GuildBoxSnapshot* boxes);
// Any thread: the guild's rows of tbl_guildItemBox replaced by the snapshot, in one transaction (the
// caller's, when it holds one). 1, or 0 (rolled back). A guild not active or of another server: 1.
int GUILD_DB_writeItemBox(const GuildRecord* guild, const GuildBoxSnapshot* boxes);

// Whether a box move of the guild waits for its save.
bool GUILD_boxSavePending(const GuildRecord* guild);
// The count of box moves of the guild so far (main loop).
uint32_t GUILD_boxMoveSeq(int guildId);
// GUILD_boxMoved and what the save queue asks of the box saves are in guild/guild_services.h.
// The 34 monster values from monsterID to mostFavorite5 in the order of the files and of tbl_guildMonster
// (poolGold, the 35th, is the room box's gold); k 0-33.
int32_t* GUILD_monsterFileValue(GuildMonsterRecord& monster, int k);
const int32_t* GUILD_monsterFileValue(const GuildMonsterRecord& monster, int k);
constexpr int GUILD_MONSTER_FILE_VALUES = 34;
