#pragma once
// How a guild change reaches the members online on this server and the other game servers.

#include "guild/guild.h"
#include "guild/guild_texts.h"

struct Chara;

// The member's character here, when it belongs to this guild: an entry left behind by an expel may
// name a player who has joined another guild since, whom this guild's changes must not touch.
Chara* GUILD_memberHere(const GuildRecord* guild, const GuildMember& member);

// Change kinds of GUILD_broadcastChange (the receiver knows them by name).
enum GuildChangeKind : int {
    GUILD_CHANGE_ORGANIZATION = 0,
    GUILD_CHANGE_DISSOLUTION = 1,
    GUILD_CHANGE_INFO = 2,
    GUILD_CHANGE_INFO_RENT = 4,
    GUILD_CHANGE_TITLENAME = 5,
    GUILD_CHANGE_UPDATEALLMEMBER = 6,
    GUILD_CHANGE_ADDMEMBER = 7,
    GUILD_CHANGE_UPDATEMEMBER = 8,
    GUILD_CHANGE_GETOUTMEMBER = 9,
    GUILD_CHANGE_DELETEMEMBER = 10,
    GUILD_CHANGE_UPDATEMONSTER = 11,
    GUILD_CHANGE_REPLACEMASTER = 12,
};

// Member notice kinds of GUILD_notifyAllMembers.
enum GuildNoticeKind : int {
    GUILD_NOTICE_FOUNDED = 0,
    GUILD_NOTICE_DISSOLVED = 1,
    GUILD_NOTICE_NAME = 2,
    GUILD_NOTICE_ROOMNAME = 3,
    GUILD_NOTICE_TITLE = 5,     // number: the title index; data: the title name (const char*)
    GUILD_NOTICE_MEMBER = 8,    // number: the member number; data: the member's Chara*, or null
    GUILD_NOTICE_REMOVED = 10,  // number: the member number
    GUILD_NOTICE_MONSTER = 11,
};

// Member text flags (GuildUpdateMember and the member blocks).
constexpr int GUILD_MEMBER_NAME = 1;
constexpr int GUILD_MEMBER_OWNTITLE = 2;
constexpr int GUILD_MEMBER_NUMBER = 4;
constexpr int GUILD_MEMBER_TITLE = 8;
constexpr int GUILD_MEMBER_LEVEL = 16;
constexpr int GUILD_MEMBER_SERVER = 32;
constexpr int GUILD_MEMBER_IMAGE = 64;
constexpr int GUILD_MEMBER_ALL = 0xffff;

// Monster text flags (GuildUpdateMonster).
constexpr int GUILD_MONSTER_USE = 1;
constexpr int GUILD_MONSTER_ROOM = 2;
constexpr int GUILD_MONSTER_NAME = 4;
constexpr int GUILD_MONSTER_ID = 8;
constexpr int GUILD_MONSTER_ENEMY = 16;
constexpr int GUILD_MONSTER_METAMORPH = 32;
constexpr int GUILD_MONSTER_INTAKE = 64;
constexpr int GUILD_MONSTER_ELEMENTS = 128;
constexpr int GUILD_MONSTER_SLOT = 256;
constexpr int GUILD_MONSTER_RESET_CLOSENESS = 0x8000;  // no value: the members' closeness goes to 0
constexpr int GUILD_MONSTER_ALL = 0xfff;

// Stores one change in the companion's db_guild table and announces it to the other servers.
void GUILD_broadcastChange(GuildRecord* guild, int kind, int number, int flags);
// Tells the members online on this server about one change.
void GUILD_notifyAllMembers(GuildRecord* guild, int kind, int number, const void* data);
// The same, only for a guild that exists and has an id.
void GUILD_notifyMembers(GuildRecord* guild, int kind, int number, const void* data);

// The member text of an entry for the flags, in a buffer of its own that the next member or
// monster text overwrites.
const char* GUILD_makeMemberText(const GuildMember* entry, int flags);
// The monster text of a guild monster for the flags, in the same buffer.
const char* GUILD_makeMonsterText(const GuildMonsterRecord* monster, int flags);
// Reads a member text of `text` ('|' fields) whose flags stand in field `index` (1-based) into the
// entry; the index of the first field after it.
int GUILD_parseMemberText(GuildMember* entry, const char* text, int index);
