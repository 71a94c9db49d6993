#pragma once
// Showing profiles to other players: the two category lists, a player's profile from each place a
// player can be found (profile-mail list, address book, guild, player search), and profile mail.

struct Chara;

// "eZT" (profile list) and "IUn" (about list): the list's version and each row's id, value and text.
void PROFILE_sendProfileList(int fd);
void PROFILE_sendAboutList(int fd);

// The player behind entry n (0-19) of the asker's profile-mail list, shown as a card is: "DpSY" when
// its profile is public, else message 1321; nothing for a free entry or a player not online here.
void PROFILE_sendOfMailEntry(int fd, int n);

// A profile mail the player typed: "index|name|message" of the player-search table. The sender hears
// 1318 (gone), 1289 (no profile-mail entry between them) or 1322, and the other player gets "ow".
void PROFILEMAIL_ClientSend(Chara* sender, const char* text, int option);

// The player drops entry `entry` of the player-search table from its profile-mail list when the
// character there has that name; that character forgets the player too and hears "cNB".
void PROFILEMAIL_removeEntry(Chara* owner, int entry, const char* name);
