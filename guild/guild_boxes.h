#pragma once
// The guild rooms and the three item boxes of a guild with their pets, kept by the item-box NPCs.

#include <cstdint>

struct Chara;

constexpr int GUILD_ROOM_MAX = 3;
struct GuildRoom {
    int32_t used;
    int32_t roomNumber;    // 1, 2 or 3
    int32_t itemBoxState;  // 1: the box is busy
};
// The display summary of a pet kept in a guild item box; the full pet is a tbl_guildItemBoxPet row.
constexpr int GUILD_BOXPET_TECHS = 10;
struct GuildBoxPet {
    int32_t used;         // 1: a pet is stored
    int32_t boxPosition;  // 0-4, the row key of the pet's tbl_guildItemBoxPet row
    char name[32];
    char ownName[32];  // the name the player gave it, empty when none
    int32_t level, tribe, maxHp, maxFp, vital, str, tough, quick, magic, loyalty, skillSlots;
    int32_t baseImage, attack, defence, agility, spirit, recovery;
    uint8_t attrib[4];  // earth, water, fire, wind
    int32_t techId[GUILD_BOXPET_TECHS];
};

// What the main loop keeps of one box pet slot beside its record: the pet character behind it and the
// database job working on it. Only the main loop reads and writes it; a job carries its own copy of the
// pet's data, and its completion checks the slot still names that job before it changes anything.
struct GuildBoxPetSlot {
    Chara* kept;           // the pet put in, still in memory (its store job has not finished)
    int32_t storeJob;      // ticket of the queued store job of the kept pet, 0 none
    Chara* loading;        // the pet taken out of this slot, being filled from its row
    int32_t loadJob;       // ticket of that load job, 0 none
    int32_t loadPosition;  // the box position of that row
};

constexpr int GUILD_ITEMBOX_MAX = 3;
constexpr int GUILD_BOX_ITEMS = 20;
constexpr int GUILD_BOX_PETS = 5;
// One of a guild's three item boxes: the one holder of its items, pets and gold.
//
// The item box of a breeding room and the guild's item box are one box: itemBox[k] of the guild record
// belongs to the room of monsters[k] (k = slotIndex). Its items are the monster's itemBox1..20 (the
// columns of tbl_guildMonster, the SelectItem 0 rows of tbl_guildItemBox and the box lines of
// "guildItemBox.txt"), its gold is saved as the monster's poolGold, its pets are the monster's box pets
// (tbl_guildItemBoxPet under the monster's roomID). No copy of them lives in GuildMonsterRecord: the
// monster rows and files read and write the box. When a slot moves (GUILD_moveMonsterSlot) its box
// moves with it. The box is in use (used 1, roomNumber = the monster's roomID) while its room's
// monster lives; GUILD_createMonsterRoomNpcs sets it.
struct GuildItemBox {
    int32_t used;
    int32_t roomNumber;              // the roomID (1-3) of the monster whose room holds the box
    int64_t gold;                    // saved as poolGold (32 bits; held below the pool gold ceiling)
    int32_t items[GUILD_BOX_ITEMS];  // item indexes, -1 empty
    Chara* npc;                      // the ItemBox NPC serving the box
    GuildBoxPet pets[GUILD_BOX_PETS];
    // ---- kept by the ItemBox NPC, never saved ----
    Chara* holder;  // the member using the box, or none
    int32_t holderX, holderY;
    int32_t heldAt;  // NowTime seconds when the box was taken
    GuildBoxPetSlot petSlots[GUILD_BOX_PETS];
    // Database jobs still reading or writing the row of each box position: no other pet's row may be
    // written there until they are done.
    int32_t rowJobs[GUILD_BOX_PETS];
};
