// Whole-file replacement through a temporary file and a rename.

#include "core/file_replace.h"

#include <cstdio>
#include <string>

// Collects the result of each step in `ok` and renames only when all of them succeeded; the file
// is closed even after a failed write, and size 0 produces an empty file.
bool UTIL_replaceFile(const char* path, const void* data, size_t size) {
    if (!path || !*path || (size > 0 && !data)) return false;
    const std::string temp = std::string(path) + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path) == 0;
    if (!ok) std::remove(temp.c_str());
    return ok;
}
