#pragma once
// What a guild member's client is told and what guild members tell each other: the guild texts
// ("aDn", "znv", "Kka", "yuD"), the invitation of a nearby player, guild mail and group messages,
// and the refresh of the address-book cards that others hold of a member.

#include <cstddef>

#include "guild/guild.h"

// Bits of the guild text's flag word ("aDn").
constexpr int GUILD_TEXT_ID = 0x2;
constexpr int GUILD_TEXT_NAME = 0x4;
constexpr int GUILD_TEXT_ROOMNAME = 0x8;
constexpr int GUILD_TEXT_TITLE = 0x10;
constexpr int GUILD_TEXT_LASTUPDATE = 0x20;
constexpr int GUILD_TEXT_SORTTYPE = 0x40;
constexpr int GUILD_TEXT_SERVER = 0x80;
constexpr int GUILD_TEXT_RIGHTS = 0x100;
constexpr int GUILD_TEXT_MONSTER0 = 0x200;
constexpr int GUILD_TEXT_MONSTER1 = 0x400;
constexpr int GUILD_TEXT_MONSTER2 = 0x800;
constexpr int GUILD_TEXT_MONSTERS = 0xe00;  // the three monster names, without the member number
constexpr int GUILD_TEXT_ALL = -1;
// The guild info a client fetches again: the last change time only.
constexpr int GUILD_TEXT_INFO = GUILD_TEXT_LASTUPDATE;
// The title update after a title change: title, last change time and rights.
constexpr int GUILD_TEXT_TITLECHANGE = 0x130;
// The bit the master's title shows on top of its rights.
constexpr int GUILD_MASTER_RIGHTS_MARK = 0x80;
// Bit of "uId"'s first integer that makes the mail a group message for one title (the low byte).
constexpr int GUILD_MAIL_GROUP = 0x400;

constexpr int GUILD_TEXT_SIZE = 4096;
constexpr int GUILD_MEMBERLIST_SIZE = 14336;

// ---- texts ---------------------------------------------------------------------------------------
// The guild text of the character for the flag word; "2|-1|" outside a guild (or a missing or
// dissolving one). Returns out.
char* GUILD_makeCharGuildText(Chara* chara, int flags, char* out, size_t size);
// The title text of title 0..31, or of all 32 for -1; false (out empty) outside a guild or for a
// title above 31.
bool GUILD_makeTitleText(Chara* chara, int title, char* out, size_t size);
// The text of one member entry, as "Kka" and "yuD" carry it.
char* GUILD_makeMemberEntryText(const GuildMember* member, char* out, size_t size);

// ---- senders (only to a player with a connection) ---------------------------------------------------
void GUILD_sendCharGuildText(Chara* chara, int flags);
void GUILD_sendCharGuildInfo(Chara* chara);
void GUILD_sendTitleText(Chara* chara, int title);
void GUILD_sendMemberEntry(Chara* chara, int memberNumber);
void GUILD_sendMemberList(Chara* chara);
// "CZ": the guild info and the member list again when the client's stamp is older than the guild's.
void GUILD_refreshClient(Chara* chara, int stamp);

// ---- member cards and member changes -------------------------------------------------------------
// Every address-book card about the member takes the member's online server, level, face, own
// title and guild, and is sent again to its holder.
void GUILD_refreshMemberCards(const GuildMember* member);
// A member change received from another server, told to the members online here.
void GUILD_notifyMemberChanged(GuildRecord* guild, int memberNumber, const void* data);

// ---- invitations -----------------------------------------------------------------------------------
// "npzi": the player invites the player in front (window 388 when there are several).
void addGuildMember(Chara* chara);
// Window 389 answered: counts only for the open invitation, whose inviter must still be the same
// character, in the same guild, with the right to invite; the invitation is closed by the answer.
void GUILD_answerInviteWindow(Chara* invitee, int button);

// ---- guild mail --------------------------------------------------------------------------------------
// "uId" without the group bit: mail to the member with that member number.
void GUILD_sendMail(Chara* sender, int memberNumber, const char* text, int option);
// "uId" with the group bit: a message to every member whose title is the low byte of `target`.
void GUILD_sendGroupMessage(Chara* sender, int target, const char* text, int option);
