#pragma once
// The raw table of files compiled into the program, generated at build time from res/manifest.txt.

#include <cstddef>

struct EmbeddedResource {
    const char* path;           // path inside the program, e.g. "lang/msg.yml"
    const unsigned char* data;  // bytes exactly as stored (no terminating NUL relied on)
    size_t size;
};

extern const EmbeddedResource kEmbeddedResources[];
extern const size_t kEmbeddedResourceCount;
