// The notices a guild monster writes on its guild's message board: a text of the table's category
// for its stage, as the newest message of the board in the guild room.

#include <cstring>
#include <vector>

#include "core/console.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "guild/guild_monster.h"
#include "guild/guild_monster_parts.h"
#include "guild/guild_room.h"
#include "guild/guild_services.h"
#include "map/map_floor.h"
#include "npc/npc_services.h"

namespace {

constexpr int kCategoryRebirth = 10;  // any row with a text, whatever the stage
constexpr int kDefaultImage = 14900;  // the board picture of a monster without an egg image
constexpr const char* kWriterId = "GuildMonster";

}  // namespace

void GUILD_monsterWriteDengon(GuildRecord* guild, int slot, int category) {
    if (!guild || slot < 0 || slot >= GUILD_MONSTER_MAX) return;
    const GuildMonsterRecord& m = guild->monsters[slot];
    const GuildMonsterTextRow* rows = GUILD_getMonsterTexts(category);
    if (!rows || GUILD_monsterTextPlaces <= 0) {
        CONSOLE_printf("%s:%d Guild Monster Text Category Error!(%d/%d) \n", GUILD_MONSTER_SRC, __LINE__,
                       category, GUILD_monsterTextCategories);
        return;
    }
    std::vector<const GuildMonsterTextRow*> candidates;
    for (int r = 0; r < GUILD_monsterTextPlaces; ++r) {
        const GuildMonsterTextRow& row = rows[r];
        if (row.text[0] == '\0') continue;
        if (category == kCategoryRebirth || row.a == m.metamorph) candidates.push_back(&row);
    }
    if (candidates.empty()) return;
    const GuildMonsterTextRow* chosen = candidates[UTIL_random(0, static_cast<int>(candidates.size()) - 1)];
    const int image = m.eggImage == 0 ? kDefaultImage : m.eggImage;
    // A name read back from storage may fill its bytes without an end.
    char name[GUILD_MONSTER_NAME_SIZE + 1] = "";
    std::memcpy(name, m.monsterName, strnlen(m.monsterName, sizeof m.monsterName));
    const int serial = NPC_DengonAddNotice(GUILD_ROOM_MAPSET, guild->floorID, GUILD_BOARD_X, GUILD_BOARD_Y,
                                           image, kWriterId, name, chosen->text);
    if (serial < 0) return;
    if (guild->serverNumber != SetupConfig.servernumber ||
        !MAP_getFloor(__LINE__, GUILD_ROOM_MAPSET, guild->floorID))
        return;
    NPC_DengonNoteSerial(GUILD_ROOM_MAPSET, guild->floorID, GUILD_BOARD_X, GUILD_BOARD_Y, serial);
}
