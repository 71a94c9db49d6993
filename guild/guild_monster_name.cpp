// Renaming a guild monster: its record and NPC, the display name of its breeding room, the members'
// guild texts and the other servers.

#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_services.h"
#include "core/translate.h"
#include "core/util.h"
#include "guild/guild_monster.h"
#include "guild/guild_monster_parts.h"
#include "guild/guild_notify.h"
#include "guild/guild_room.h"
#include "guild/guild_services.h"
#include "guild/guild_texts.h"
#include "map/map_floor.h"

namespace {

// Goes behind the escaped monster name to form the floor name, so its own "|" stays a field
// separator.
constexpr int kMsgRoomSuffix = 2226;  // "房间|0"
// Leaves one byte for the terminator: a name of exactly kNameMax bytes still fits whole.
constexpr size_t kNameMax = GUILD_MONSTER_NAME_SIZE - 1;

}  // namespace

// Returns 1 after a rename. A null guild or name, a bad slot or a name that is too long gives 0
// before anything is written. An empty name is accepted, and chara may be null, as it is when a
// rebirth renames the egg.
int changeGuildMonsterName(GuildRecord* guild, int slot, Chara* chara, const char* name) {
    if (!guild || !name || slot < 0 || slot >= GUILD_MONSTER_MAX) return 0;
    if (std::strlen(name) > kNameMax) return 0;
    GuildMonsterRecord& m = guild->monsters[slot];
    // The record is written first because the NPC's name, the floor name and the log line below
    // are all read back from it.
    std::snprintf(m.monsterName, sizeof m.monsterName, "%s", name);

    Chara* npc = m.monsterNpc && CHAR_CheckCharPointer(m.monsterNpc) ? m.monsterNpc : nullptr;
    if (npc) std::snprintf(CHAR_getChar(npc, CHAR_NAME), CHAR_STRING_LEN, "%s", m.monsterName);
    // The NPC's own floor wins over the stored one. A monster without a valid NPC falls back to
    // roomFloorId, which is -1 in a slot without a room, and then no floor is renamed.
    const int floor = npc ? npc->data[CHAR_FLOOR] : m.roomFloorId;
    char escaped[128];
    // Only the floor name takes the escaped form; the record and the NPC keep the plain text.
    UTIL_escapeField(m.monsterName, escaped, sizeof escaped);
    char floorName[256];
    std::snprintf(floorName, sizeof floorName, "%s%s", escaped, TRANSLATE_getText(kMsgRoomSuffix));
    // The floor accessors report a floor outside the table themselves.
    if (FloorRecord* f = MAP_getFloor(__LINE__, GUILD_ROOM_MAPSET, floor))
        STRCPYSAFE(f->name, sizeof f->name, floorName);

    char action[96];
    std::snprintf(action, sizeof action, "changeGuildMonsterName(\"%s\")", m.monsterName);
    GUILD_monsterLogBy(guild, slot, chara, action);

    // A guild without an id tells no members, but the change notice after this block still goes
    // out.
    if (guild->guildID != -1 && guild->members) {
        for (int i = 0; i < GUILD_MEMBER_MAX; ++i) {
            const GuildMember& member = guild->members[i];
            if (!member.use) continue;
            if (Chara* online = ADDRESSBOOK_getCharPointer(member.cdkey, member.registNumber))
                GUILD_sendCharGuildText(online, GUILD_TEXT_MONSTERS);
        }
    }
    GUILD_sendMonsterChange(guild, &m, GUILD_MONSTER_NAME);
    return 1;
}
