#pragma once
// What the connection layer needs of other subsystems (characters, logs, scripts, stalls, the
// database pool): the reverse of a folder's *_services.h, which lists what others call of it.
// Gathered in one place so the network code names each service once.

#include <cstddef>

struct Chara;

// True when chara is the start of a used character entry.
bool NET_charaValid(const Chara* chara);
// Own index of the character, or -1 without one.
int NET_charaIndex(const Chara* chara);
// Sets the character's connection-lost flag (flag 9).
void NET_charaSetConnectionLost(Chara* chara);
// A player character's descriptor, or -1 when it is not a player or leaves the world.
int NET_charaPlayerFd(const Chara* chara);
int NET_charaRegistNumber(const Chara* chara);
// A window sent to the connection becomes the one open for its player in the world: the record of the
// window last sent (number and object) is replaced, with no NPC part; nothing without such a player.
void NET_charaRecordWindow(int fd, int window, int objIndex);
const char* NET_charaCdkey(const Chara* chara);
// The LOGIN log line of a lost or timed-out connection.
void NET_logLogin(const char* cdkey, const char* peerText, const char* reason, int number);
// Drop of a connection with a character in the world: releases its stall, runs "DropEvent" and logs
// the character out. Returns 0 when the logout failed.
int NET_charaDropFromWorld(int fd, Chara* chara);
// A chat line's text (prefix and field escapes included) as the logs may write it: without the
// game-master password. 1 when something was left out (dst holds the rest), else 0.
int NET_maskTalkText(const char* text, char* dst, size_t dstsize);
// The usage lines printed by the network shutdown (characters, items, objects, database jobs).
void NET_printUsageLines();
// Releases the allocator's buffers and the database session pool at the end of the network shutdown.
void NET_releaseAfterShutdown();
