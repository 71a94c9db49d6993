// The game masters' guild hall commands: the rent fund of the own guild, the use flag and name of its
// monster rooms and their read-outs, and the list of the guild monsters' favourite foods.

#include <cstddef>
#include <cstdio>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/chat_magic.h"
#include "char/chat_reply.h"
#include "core/translate.h"
#include "core/util.h"
#include "guild/guild_services.h"
#include "item/item.h"

namespace {

constexpr int kYellow = 4;

constexpr int kMsgFundSet = 1870;    // "家族会馆租金的预付金额已设为 %d。"
constexpr int kMsgUseSet = 1873;     // "家族 %d 的家族兽房间 %d 的 isUse 已设为 %d。"
constexpr int kMsgNameSet = 1874;    // "家族 %d 的家族兽房间 %d 的名称已设为 %s。"
constexpr int kMsgBadNumber = 1856;  // "编号无效。"
constexpr int kMsgNoSuchItem = 1853;
constexpr int kMsgKindsGift = 1854;

constexpr size_t kArgField = 128;  // the room, value and name fields
// The room the read-outs look at: a guild's selected room is 0 from its founding, and no operation
// selects another.
constexpr int kSelectedRoom = 0;
constexpr int kKindsGift = -1;

// The monster room of the own guild that field 1 names; null, with the answer, for a room the guild
// record does not have.
GuildMonsterRecord* namedRoom(Chara* gm, GuildRecord* guild, const char* args, int* room) {
    char field[kArgField] = "";
    UTIL_GETFIELD(args ? args : "", " ", 1, field, sizeof field);
    *room = UTIL_atoiClamped(field);
    if (*room < 0 || *room >= GUILD_MONSTER_MAX) {
        CHATREPLY_sayStored(gm, kMsgBadNumber, kYellow);
        return nullptr;
    }
    return &guild->monsters[*room];
}

GuildMonsterRecord* selectedRoom(Chara* gm) {
    GuildRecord* guild = GUILD_charGuild(gm);
    return guild ? &guild->monsters[kSelectedRoom] : nullptr;
}

// The template name of an item id, or the catalogue's word for an id without a template.
const char* itemName(int itemId) {
    const char* name = ITEM_isValidItemId(itemId) ? ITEM_getTrueNameById(itemId) : nullptr;
    return name ? name : TRANSLATE_getText(kMsgNoSuchItem);
}

}  // namespace

void CHAR_CHAT_DEBUG_tax(Chara* gm, const char* args) {
    GuildRecord* guild = GUILD_charGuild(gm);
    if (!guild) return;
    guild->guildMark = CHATREPLY_intField(args, 1);
    CHATREPLY_sayMessage(gm, kYellow, kMsgFundSet, guild->guildMark);
}

void CHAR_CHAT_DEBUG_setisuse(Chara* gm, const char* args) {
    GuildRecord* guild = GUILD_charGuild(gm);
    int room = 0;
    GuildMonsterRecord* monster = guild ? namedRoom(gm, guild, args, &room) : nullptr;
    if (!monster) return;
    // One number stands for both: the reader gives a missing field the last one's text.
    char field[kArgField] = "";
    UTIL_GETFIELD(args ? args : "", " ", 2, field, sizeof field);
    monster->isUse = UTIL_atoiClamped(field);
    CHATREPLY_sayMessage(gm, kYellow, kMsgUseSet, guild->guildID, room, monster->isUse);
}

void CHAR_CHAT_DEBUG_setmonsname(Chara* gm, const char* args) {
    GuildRecord* guild = GUILD_charGuild(gm);
    int room = 0;
    GuildMonsterRecord* monster = guild ? namedRoom(gm, guild, args, &room) : nullptr;
    if (!monster) return;
    char name[kArgField] = "";
    UTIL_GETFIELD(args ? args : "", " ", 2, name, sizeof name);
    UTIL_strncpyDbcs(monster->monsterName, name, sizeof monster->monsterName, 1);
    CHATREPLY_sayMessage(gm, kYellow, kMsgNameSet, guild->guildID, room, monster->monsterName);
}

void CHAR_CHAT_DEBUG_checkisuse(Chara* gm, const char*) {
    if (const GuildMonsterRecord* monster = selectedRoom(gm))
        CHATREPLY_sayLine(gm, kYellow, "isUse = %d", monster->isUse);
}

void CHAR_CHAT_DEBUG_checkmonsname(Chara* gm, const char*) {
    if (const GuildMonsterRecord* monster = selectedRoom(gm))
        CHATREPLY_sayLine(gm, kYellow, "monsterName = %s", monster->monsterName);
}

void CHAR_CHAT_DEBUG_checkroomid(Chara* gm, const char*) {
    if (const GuildMonsterRecord* monster = selectedRoom(gm))
        CHATREPLY_sayLine(gm, kYellow, "roomID = %d", monster->roomID);
}

void CHAR_CHAT_DEBUG_checkfavor(Chara* gm, const char*) {
    for (int i = 0; i < GUILD_monsterFavoriteNum; ++i) {
        const GuildMonsterFavoriteRow* row = GUILD_getMonsterFavorite(i);
        if (!row) continue;
        const char* gift =
            row->giftItem == kKindsGift ? TRANSLATE_getText(kMsgKindsGift) : itemName(row->giftItem);
        char line[512], escaped[1024];
        std::snprintf(line, sizeof line, "(%d) %s(+%d) -> %d%%(%d) %s", row->itemId, itemName(row->itemId),
                      row->points, row->giftChance, row->giftItem, gift);
        CHAR_sendSystemMessage(gm, UTIL_escapeField(line, escaped, sizeof escaped));
    }
}
