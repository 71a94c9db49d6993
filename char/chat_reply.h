// The replies the game-master command families send to the game master alone, and the small readers
// of their arguments and targets they share.
#pragma once

#include <cstddef>

struct Chara;

// The text as it is, in a colour.
void CHATREPLY_say(Chara* gm, const char* text, int color);
// A catalogue text as it is stored.
void CHATREPLY_sayStored(Chara* gm, int id, int color);
// A catalogue text formatted into a line of kChatReplyMessageMax bytes.
void CHATREPLY_sayMessage(Chara* gm, int color, int id, ...);
// A catalogue text formatted into a line of `size` bytes (at most kChatReplyMessageMax), for the
// replies a client has always received cut shorter.
void CHATREPLY_sayMessageSized(Chara* gm, size_t size, int color, int id, ...);
// A printf-formatted line of at most 255 bytes.
void CHATREPLY_sayLine(Chara* gm, int color, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

constexpr size_t kChatReplyMessageMax = 1024;

// Field n (1-based) of the argument text at one blank as a number held to 32 bits. A missing field
// reads as the last one present (present then false); no text reads 0.
int CHATREPLY_intField(const char* args, int n, bool* present = nullptr);

// A player character with its player record (bag, bank, pets).
bool CHATREPLY_isPlayer(const Chara* c);
// A character in use.
bool CHATREPLY_liveChara(const Chara* c);
// The name of a character in use, "" for any other.
const char* CHATREPLY_nameOf(const Chara* c);
