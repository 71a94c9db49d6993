#pragma once
// The script side of the database completions: what a finished job hands back to the script that
// asked for it and to the events scripts registered for it.

#include <cstdint>

// A character deletion finished (result nonzero: deleted). When `callbackRef` is a registry reference
// (not -1 or -2) the value stored there is called, or the global it names (a string or number), with
// (account key, `scriptValue`, registration number, result); the reference is released afterwards.
// Then "CharaDeletedEvent" gets (account key, registration number, result). Errors are printed and
// change nothing else; the script stack is left as it was.
void LUA_charDeletedCompletion(int32_t callbackRef, const char* cdkey, int64_t scriptValue,
                               int32_t registNumber, int32_t result);
