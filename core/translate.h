#pragma once
// The numbered message catalogue: every console line and player text is a message of it.

#include <cstdarg>
#include <cstddef>

using TranslateId = int;
constexpr int TRANSLATE_MAX = 8192;

// Builds the table from the compiled-in "lang/msg.yml" with `overridePath` over it (null: none).
// A missing or broken override is ignored. An override entry must take the same printf arguments as
// the compiled-in text it replaces (script constant names compared without their closing "%"), or none
// where there is no compiled-in text; others are refused with a warning.
void TRANSLATE_load(const char* overridePath);
// Raw text of message id, or "" for an id outside 0..8191 or an empty slot.
const char* TRANSLATE_getText(int id);
// Formats message id. No destination: one of 128 rotating 8 KB buffers. Capacity 0: no limit.
const char* TRANSLATE_format(char* dst, size_t capacity, int id, ...);
const char* TRANSLATE_vformat(char* dst, size_t capacity, int id, va_list ap);
// The last id that a format call found (printed by the crash report).
int TRANSLATE_lastId();
