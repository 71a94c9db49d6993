#pragma once
// The album (bestiary) of a player: its 1,023 entry bits, the entries looked up by number, the entry sent
// to the client ("dM") and the registration of an album card answered in window 20.

struct Chara;

constexpr int CHAR_ALBUM_MIN = 1;
constexpr int CHAR_ALBUM_MAX = 1023;

// One album entry: its number, the name shown on the card window and the text the client asks for.
struct AlbumEntry {
    int number;
    const char* name;
    const char* text;
};
// The first entry with that number; false when there is none.
bool CHAR_findAlbumEntry(int number, AlbumEntry* out);

// Bit (number - 1) of the album slots; false (and nothing written) for a number outside 1-1023.
bool CHAR_hasAlbumBit(const Chara* chara, int number);
void CHAR_setAlbumBit(Chara* chara, int number);

// dM <number:i> <image:i> <capture:i> <level2:i> <tribe:i> <vital:i> <str:i> <tough:i> <quick:i>
// <magic:i> <earth:i> <water:i> <fire:i> <wind:i> <skill places:i> <text:s> <name:s>, for an entry
// the player has; nothing otherwise.
void CHAR_sendAlbumEntry(Chara* chara, int number);
// The grade the album shows of a growth value: 9 above 50, else (value - 1) / 5 cut toward zero.
int CHAR_albumGrade(int value);
