#pragma once
// The unique identifier texts of pets and enemies, and the growth-rank drop roll of new enemies.

#include <cstddef>
#include <cstdint>
#include <string>

// Milliseconds after the Unix epoch at which identifier values count from 0.
constexpr int64_t CHARA_UNIQUEID_EPOCH_MS = 1697354687979LL;
// A new identifier text (at most 255 bytes): the next value in base 62 and a random suffix. Any thread.
std::string CHARA_makeUniqueId();
// The next identifier value: clock milliseconds since the offset in bits 22-63, the sequence within
// the millisecond in bits 0-11 (waits for the next millisecond after 4096 in one).
int64_t CHARA_nextUniqueValue();
// value in base 62 (0-9, a-z, A-Z; "-" before a negative value) followed by suffix in base 62.
void CHARA_writeUniqueId(int64_t value, uint32_t suffix, char* out, size_t size);

// Five 4-bit fields (bits 4i to 4i + 3), each 0-4: the adjustments + 2 of the five growth ranks of a
// new enemy. 0x44444 when nothing is taken.
int CHARA_rollRateDrop();
