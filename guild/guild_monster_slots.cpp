// The three monster slots of a guild with their rooms' item boxes, which move and empty together.

#include <cstring>

#include "guild/guild_monster.h"

namespace {

// Items are reset to -1 rather than 0, since -1 is what marks a free place; a rebirth puts its
// gifts exactly there.
void emptyBox(GuildItemBox& box) {
    box.used = 0;
    box.roomNumber = 0;
    box.gold = 0;
    for (int32_t& item : box.items) item = -1;
    box.npc = nullptr;
    for (GuildBoxPet& pet : box.pets) pet = GuildBoxPet{};
    box.holder = nullptr;
    box.holderX = box.holderY = 0;
    box.heldAt = 0;
    for (GuildBoxPetSlot& slot : box.petSlots) slot = GuildBoxPetSlot{};
    for (int32_t& jobs : box.rowJobs) jobs = 0;
}

// Starts from a default record, then sets -1 wherever 0 could be taken for a real item, favourite
// row or floor. slotIndex must be k, so that the emptied record still knows its place.
void emptyMonster(GuildMonsterRecord& m, int k) {
    m = GuildMonsterRecord{};
    for (int32_t& item : m.foodBox) item = -1;
    for (int32_t& item : m.eatenItems) item = -1;
    for (int32_t& f : m.favorite) f = -1;
    for (int32_t& f : m.mostFavorite) f = -1;
    m.enemyNo = -1;
    m.slotIndex = k;
    m.roomFloorId = -1;
}

bool validSlot(int k) {
    return k >= 0 && k < GUILD_MONSTER_MAX;
}

}  // namespace

void GUILD_clearMonsterSlot(GuildRecord* guild, int k) {
    if (!guild || !validSlot(k)) return;
    emptyMonster(guild->monsters[k], k);
    emptyBox(guild->itemBox[k]);
}

// Whatever stood in `to` is overwritten without a check. Equal slots must return early, or the
// final clear would wipe the monster that was meant to move.
void GUILD_moveMonsterSlot(GuildRecord* guild, int from, int to) {
    if (!guild || !validSlot(from) || !validSlot(to) || from == to) return;
    guild->monsters[to] = guild->monsters[from];
    // The copy still carries the old index: after a move from 2 to 1 it would say 2.
    guild->monsters[to].slotIndex = to;
    guild->itemBox[to] = guild->itemBox[from];
    GUILD_clearMonsterSlot(guild, from);
}
