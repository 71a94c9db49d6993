// The read-only file store over the generated table of embedded files (core/resource_data.h).

#include "core/resource.h"

#include <cerrno>
#include <system_error>

#include "core/resource_data.h"

// Builds an in-memory tree of directories and files from the embedded table and answers look-ups
// by path. The constructor makes the root, then puts each table row under its directory, with
// makeDirectory adding the missing levels on the way. index_ owns the entries, while root_ and the
// children maps hold plain pointers to them. RES_getFileSystem hands out one shared store, and
// RES_open turns a path into the byte range of its file.
std::string_view RES_normalizePath(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return path;
}

// Returns the directory at path and makes missing parents by recursion: "a/b" asks for "a", which
// asks for the root "", where it ends.
ResourceEntry* ResourceFileSystem::makeDirectory(const std::string& path) {
    auto it = index_.find(path);
    if (it != index_.end()) return it->second->isDirectory ? it->second.get() : nullptr;
    ResourceEntry* parent = nullptr;
    std::string name = path;
    if (!path.empty()) {
        size_t slash = path.rfind('/');
        parent = makeDirectory(slash == std::string::npos ? std::string() : path.substr(0, slash));
        if (!parent) return nullptr;  // a file stands where a directory would go
        if (slash != std::string::npos) name = path.substr(slash + 1);
    }
    auto entry = std::make_unique<ResourceEntry>();
    entry->name = name;
    entry->path = path;
    entry->isDirectory = true;
    ResourceEntry* raw = entry.get();
    index_.emplace(path, std::move(entry));
    if (parent) parent->children.emplace(name, raw);
    return raw;
}

ResourceFileSystem::ResourceFileSystem() {
    root_ = makeDirectory("");
    root_->name.clear();
    for (size_t i = 0; i < kEmbeddedResourceCount; ++i) {
        const EmbeddedResource& res = kEmbeddedResources[i];
        std::string path(RES_normalizePath(res.path));
        if (path.empty() || index_.count(path)) continue;  // the generator rejects these; stay safe
        size_t slash = path.rfind('/');
        ResourceEntry* dir =
            makeDirectory(slash == std::string::npos ? std::string() : path.substr(0, slash));
        if (!dir) continue;
        auto entry = std::make_unique<ResourceEntry>();
        entry->name = slash == std::string::npos ? path : path.substr(slash + 1);
        entry->path = path;
        const char* begin = reinterpret_cast<const char*>(res.data);
        entry->bytes = {begin, begin + res.size};
        // The raw pointer is taken before the next line moves entry into index_, which leaves
        // entry null.
        dir->children.emplace(entry->name, entry.get());
        index_.emplace(path, std::move(entry));
    }
}

const ResourceEntry* ResourceFileSystem::find(std::string_view path) const {
    // Normalised as the stored keys were, so "/lang/" finds "lang" and "/" finds the root.
    auto it = index_.find(std::string(RES_normalizePath(path)));
    return it == index_.end() ? nullptr : it->second.get();
}

const ResourceFileSystem& RES_getFileSystem() {
    static const ResourceFileSystem fs;  // built once, even when first calls race
    return fs;
}

ResourceRange RES_open(const ResourceFileSystem& fs, std::string_view path) {
    const ResourceEntry* e = fs.find(path);
    if (!e || e->isDirectory) throw std::system_error(ENOENT, std::generic_category(), std::string(path));
    return e->bytes;
}
