#pragma once
// Replacing a whole file so that a reader never meets a half-written one: the new content goes to
// "<path>.tmp", is flushed and closed, and only then renamed over the old file.

#include <cstddef>

// True when the file now holds exactly the data. On false the old file (if any) is left as it was and
// the temporary file is removed.
bool UTIL_replaceFile(const char* path, const void* data, size_t size);
