#pragma once
// The read-only file store of the files compiled into the program (the catalogue, the script prelude,
// the migration scripts), reached by path like a small file system with directories.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

// Bytes of a stored file: [first, second). Stored exactly as the source file was; no terminating NUL.
using ResourceRange = std::pair<const char*, const char*>;

struct ResourceEntry {
    std::string name;  // last path component ("" for the root)
    std::string path;  // full path, no leading or trailing "/", "/" between levels
    bool isDirectory = false;
    ResourceRange bytes{nullptr, nullptr};  // files only
    // Directories only: children by name, ordered by the bytes of the names.
    std::map<std::string, const ResourceEntry*> children;
};

class ResourceFileSystem {
  public:
    ResourceFileSystem();  // builds the tree from the generated table
    ResourceFileSystem(const ResourceFileSystem&) = delete;
    ResourceFileSystem& operator=(const ResourceFileSystem&) = delete;

    // The file or directory at `path` (normalised first), or null when nothing is stored there.
    const ResourceEntry* find(std::string_view path) const;
    const ResourceEntry& root() const { return *root_; }

  private:
    ResourceEntry* makeDirectory(const std::string& path);

    // Every entry by full path; the root is the empty path.
    std::map<std::string, std::unique_ptr<ResourceEntry>> index_;
    ResourceEntry* root_ = nullptr;
};

// Leading and trailing "/" removed.
std::string_view RES_normalizePath(std::string_view path);

// The program's single store; the first call builds it (thread-safe), later calls return the same one.
const ResourceFileSystem& RES_getFileSystem();

// The bytes of the file at `path`. A path that names no file (nothing, or a directory) throws
// std::system_error(ENOENT, std::generic_category()) whose text is "<path>: <description>".
ResourceRange RES_open(const ResourceFileSystem& fs, std::string_view path);
