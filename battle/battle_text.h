#pragma once
// Battle texts: the "LYIm" message, the battle text buffer (one complete text: a character list or
// a whole turn movie), the segments the engine writes itself (character list, viewer state, clear
// list, skill-up list) and the debug lines of players who switched battle information on.
//
// The three buffers (battle text, movie, speech) are shared by every battle: one battle is stepped
// at a time on the main-loop thread, and a text is built and sent before the next battle runs.

#include <cstdint>

struct Chara;
struct BattleRecord;

constexpr int BATTLE_TEXT_BUFSIZE = 16384;
// Text a buffer may hold before its terminating zero.
constexpr int BATTLE_TEXT_MAXLEN = BATTLE_TEXT_BUFSIZE - 2;
// Entries the skill-up list of one action holds.
constexpr int BATTLE_SKILLUP_MAX = 20;

// ---- the message and the battle text buffer ----------------------------------------------------

// "LYIm" with the text, to the character's connection; nothing for an invalid character or one
// without a connection.
void kwelproto_LYIm_send(Chara* chara, const char* text);
// The battle text buffer as "LYIm", under the same conditions.
void BATTLE_sendBattleText(Chara* chara);
// Appends `text` to `buffer` at `length`: the text's length, 0 for an empty text, -1 (nothing
// written) when length plus the text's length would pass BATTLE_TEXT_MAXLEN.
int BATTLE_appendBattleText(char* buffer, const char* text, int length);
// The battle text buffer and its length counter.
char* BATTLE_battleText();
int BATTLE_battleTextLength();
void BATTLE_setBattleTextLength(int length);
// Empties the battle text buffer (length 0, first byte zero).
void BATTLE_clearBattleText();

// ---- segments the engine writes itself ----------------------------------------------------------

// Builds the character list of the battle at the start of the battle text buffer (sends nothing).
// Flag bit 0 set: the list is for a new viewer, and no turn counters run down.
void BATTLE_sendBattleCharacters(int battle, int flags);
// Each viewer of the watch battle gets its state line and the battle text buffer; the watch
// battle's state becomes 7.
void BATTLE_sendCommandState(BattleRecord* watch);
// "CLR|", the entries of that entry's side that leave (each is removed from the battle), "FF|".
void BATTLE_writeClearToken(int battle, int entryNo);
// The skill-up list's entry numbers and "FF|" (the caller wrote "SUP|"); empties the list.
void BATTLE_writeSkillUpToken(int battle);

// The skill-up list of the current action: entries whose battle skill rose a level.
// Adds an entry number (dropped when the list is full); its count; empties it.
void BATTLE_addSkillUp(int entryNo);
int BATTLE_skillUpCount();
void BATTLE_clearSkillUpList();

// ---- the movie of one turn (the turn drives these in order) -------------------------------------

// Turn start: battle text buffer emptied, speech buffer emptied, movie buffer set to "M|".
void BATTLE_beginTurnMovie();
// After an action: the speech buffer's text goes into the movie as one piece and is emptied; a
// non-empty skill-up list follows as "SUP|" and its entries.
void BATTLE_flushActionSpeech(int battle);
// Closes a movie segment: the movie buffer's text is appended to the battle text buffer and the
// movie buffer emptied (no second "M|"). 0, or -1 when it did not fit: then the movie buffer keeps
// the text for the caller's "err : buffer over" lines, and the caller empties it
// (`BATTLE_movieClear`) before it goes on with the turn's end.
int BATTLE_closeMovieSegment();
// Turn end: the last segment is closed, then the battle text buffer goes to each listed player
// (gathered at the turn's start) whose battle mode is not 5, and to every viewer of the battle's
// watch chain (each such watch battle's state becomes 10). The closing's result: 0, or -1 when the
// last segment did not fit (what fitted is sent all the same).
int BATTLE_sendTurnMovie(int battle, Chara* const* players, int count);

// ---- debug and information lines ------------------------------------------------------------------

// With `battledebugmsg` on: a system line to each player of the battle whose battle-info switch is on.
void BATTLE_sendDebugMsg(int battle, const char* text);
// With `battledebugmsg` on: catalogue line `msg` filled in with the arguments goes as above; a line
// that comes out empty is not sent.
void BATTLE_sendDebugLine(int battle, int msg, ...);
// The same; a second entry point that only forwards to BATTLE_sendDebugMsg.
void BATTLE_sendBattleDebugMsg(int battle, const char* text);
// With `battledebugmsg` on: the line to one character whose battle-info switch is on.
void BATTLE_sendDebugMsgToChara(Chara* chara, const char* text);
// The line to one character whose battle-info switch is on (the caller tested the setting).
void BATTLE_talkToChara(Chara* chara, const char* text);
