#pragma once
// The numbers a fighter's current technique carries in its option text ("DD:", "RS:", "AR:" ...),
// read for the technique of its command and passed through the option hook, with the defaults the
// action code relies on; and whether the barrier standing over a side stops an action.
// BATTLE_getTechOptionDD and BATTLE_getTechOptionAM are declared in battle/battle_services.h,
// BATTLE_getTechOptionRSRE and BATTLE_sideTechApplies in battle/battle_roll.h.

struct Chara;

// The number after `key` (passed as the caller writes it, usually with its colon) of the current
// technique, through the option hook; 1 without a technique, without the key or without a number.
int BATTLE_getTechOptionInt(Chara* chara, const char* key);
// The same for "SR:".
int BATTLE_getTechOptionSR(Chara* chara);

// How an option key stands in a text.
enum class TechOptionRead { Absent, NoNumber, Number };
// Looks for `key` in `text` (first occurrence) and reads the decimal number that starts three
// characters after the match (blanks and a sign allowed), held within 32 bits.
TechOptionRead BATTLE_readTechOption(const char* text, const char* key, int* value);
// The number after `key` in the option text of technique row `row`, through the option hook for
// `chara`: `absent` (the hook not asked) when the row has no text or the text lacks the key,
// `unreadable` when no number follows the key. `found` tells whether the key stands in the text.
int BATTLE_techRowOption(Chara* chara, int row, const char* key, int absent, bool* found = nullptr,
                         int unreadable = 0);
