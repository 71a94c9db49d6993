#pragma once
// Chat lines to one client ("zdr"): the spoken text with its speaker's name, a line to one
// listener, a line without speaker, a line an NPC speaks to a player and a line to a whole party.

#include <cstddef>

struct Chara;

// Colours 1000-1009 are the microphone's: the line is marked "[MIC]" and sent in colour - 1000.
constexpr int CHAR_TALK_MICCOLOR_FIRST = 1000;
constexpr int CHAR_TALK_MICCOLOR_LAST = 1009;

// The spoken line into dst (at most dstsize bytes, terminated); returns dst. A live speaker's name
// comes first ("name: text"); a player's sickness (slot 84, percent) may put one of the dying
// voice's words in ("name#:#word text"). A null, foreign or free speaker gives the text alone.
char* CHAR_makeTalkMessage(Chara* speaker, const char* text, char* dst, size_t dstsize);
// zdr <speaker object:int> <"P|" or "P|[MIC]", then the escaped spoken line:string> <colour:int>
// <size:int> to the listener's connection (slot 522) unchecked; 1, or 0 for a null listener.
int CHAR_talkToCliNoCheck(Chara* listener, Chara* speaker, const char* text, int color, int size);
// The same for a listener in use that is a player with a connection in use: 1 when sent, else 0.
int CHAR_talkToCli(Chara* listener, Chara* speaker, const char* text, int color, int size);
// zdr <speaker object:int> <"P|" + spoken line:string> 0 0 to a connected player; the speaker is an
// NPC or null (object -1, the text alone).
void CHAR_sendNpcTalk(Chara* player, Chara* speaker, const char* text);
// CHAR_talkToCliNoCheck to every connected player of the character's party (the character alone
// when it is in no party).
void CHAR_talkToParty(Chara* chara, Chara* speaker, const char* text, int color, int size);
// CHAR_talkToCliNoSpeaker (char/char_services.h) lives here too.

// A chat line as the client sends it: at most 256 bytes, colour 0-9, area 1-5, size 0-2.
constexpr int CHAR_TALK_TEXT_MAX = 256;
constexpr int CHAR_TALK_COLOR_MAX = 9;
constexpr int CHAR_TALK_AREA_MIN = 1;
constexpr int CHAR_TALK_AREA_MAX = 5;
constexpr int CHAR_TALK_SIZE_MAX = 2;

// One chat line of a player character (the client's "uSr"): logs it, offers it to "TalkEvent", runs a
// bracketed game-master command line, serves the chat channels, else spreads it to who can hear it.
void CHAR_talk(Chara* chara, const char* text, int color, int area, int size);

// For a line (unescaped, without its two-byte prefix) that opens with "[" and the game-master
// password (`chatmagicpasswd`, compared in constant time): the bytes after the "[" that the password
// and the one character following it take. 0 for any other line and while no password is set.
size_t CHAR_talkPasswordSpan(const char* line);
// The received text (prefix and field escapes included) as logs and scripts may see it: a line
// that opens with "[" and the password loses the password and the character after it, the rest
// escaped again. 1 when something was left out, else 0 (dst then holds the text as it came).
int CHAR_talkMaskPassword(const char* text, char* dst, size_t dstsize);
