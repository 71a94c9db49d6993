#pragma once
// Player profiles: the two category lists with their choice counters, the table of logged-in players
// that the player search walks, and the profile-mail partner lists.

#include <cstddef>
#include <cstdint>

struct Chara;
struct CharaPlayerExt;

// One row of the profile list or of the about list.
struct ProfileListRow {
    int32_t Id;     // what a profile choice stores
    int32_t Value;  // passed to the client unchanged
    char Text[256];
    int32_t Count1;  // open profiles whose first choice is this row (profile list)
    int32_t Count2;  // the same for the second choice (profile list)
    int32_t Count3;  // the same for the third choice (about list)
};
struct ProfileListTable {
    ProfileListRow* rows;
    int32_t num;
    int32_t version;
};
extern ProfileListTable PROFILE_profileTable;  // choices 1 and 2
extern ProfileListTable PROFILE_aboutTable;    // choice 3

// The row a choice counts on: the first row with that id; a negative or unknown id counts on the first
// row; null only for an empty table.
ProfileListRow* PROFILE_rowOf(const ProfileListTable& table, int choice);
// The player's three choices enter or leave the row counters (which never go below 0).
void PROFILE_IncCount(CharaPlayerExt* ext);
void PROFILE_DecCount(CharaPlayerExt* ext);

// The character holding entry `index` of the logged-in player table, or null (outside, free, empty).
Chara* PROFILE_searchChara(int index);
// The character of entry `index` when the entry is in use and the character's name equals `name`.
Chara* PROFILEMAIL_getCharPointer(const char* name, int index);
// Place 0-19 of `who` (account id and registration number) in `owner`'s profile-mail list, -1 when
// absent or when either character is invalid.
int PROFILEMAIL_getIndex(Chara* who, Chara* owner);
// A free place of `owner`'s profile-mail list, -1 when full or invalid.
int PROFILEMAIL_freeIndex(Chara* owner);
// Writes place n of `owner`'s list as a card of `other`; 1, or 0 for invalid characters or places.
int PROFILEMAIL_setEntry(Chara* owner, Chara* other, int n);

// Copies a name or text for a profile or search row: "|", CR and LF become blanks, so a player's text
// can neither add fields nor end the window's line.
char* PROFILE_blankSeparators(const char* src, char* dst, size_t size);
// The guild name a profile shows: empty without a guild or while the guild dissolves.
const char* PROFILE_guildNameOf(const Chara* chara);
