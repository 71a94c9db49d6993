// The tracked allocator: zeroed heap blocks, a byte and block count, and a map of every live block.
#include "core/alloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "core/console.h"

namespace {

// Held for the whole of each allocate, resize and release; always taken before g_mapMutex.
std::mutex g_allocLock;
// Guards g_blocks, also for the lookups of MyAllocSize.
std::mutex g_mapMutex;
std::unordered_map<const void*, int32_t> g_blocks;

int64_t g_bytesInUse = 0;
int32_t g_blocksInUse = 0;
std::atomic<bool> g_lockInitialised{false};

int lookupSize(const void* block) {
    std::lock_guard<std::mutex> mapGuard(g_mapMutex);
    auto it = g_blocks.find(block);
    return it == g_blocks.end() ? -1 : it->second;
}

void eraseEntry(const void* block) {
    std::lock_guard<std::mutex> mapGuard(g_mapMutex);
    g_blocks.erase(block);
}

}  // namespace

int PushAlloc(void* block, int size) {
    bool inserted;
    {
        std::lock_guard<std::mutex> mapGuard(g_mapMutex);
        inserted = g_blocks.emplace(block, size).second;
    }
    if (inserted) return 1;
    // Look again: another thread may have removed the entry meanwhile.
    const char* why = lookupSize(block) >= 0 ? "dup key" : "not found";
    CONSOLE_yellow("%s:%d PushAlloc failed %s. %p\n", __FILE__, __LINE__, why, block);
    return 0;
}

void BUF_popAlloc(void* block) {
    eraseEntry(block);
}

int MyAllocSize(const void* block) {
    if (block == nullptr) return -1;
    return lookupSize(block);
}

void* MyAlloc(int size, const char* file, int line) {
    std::lock_guard<std::mutex> guard(g_allocLock);
    void* block =
        size >= 0 ? std::calloc(static_cast<size_t>(size) > 0 ? static_cast<size_t>(size) : 1, 1) : nullptr;
    if (block == nullptr) {
        CONSOLE_yellow("%s:%d Can't Allocate MyAlloc(%s:%d) \n", __FILE__, __LINE__, file, line);
        return nullptr;
    }
    g_bytesInUse += size;
    g_blocksInUse += 1;
    if (!PushAlloc(block, size)) {
        // The block never became the caller's: undo the counts so they keep matching the map.
        g_bytesInUse -= size;
        g_blocksInUse -= 1;
        std::free(block);
        return nullptr;
    }
    return block;
}

void* MyRealloc(void* block, int size, const char* file, int line) {
    if (block == nullptr) return MyAlloc(size, file, line);
    std::lock_guard<std::mutex> guard(g_allocLock);
    const int oldSize = lookupSize(block);
    // realloc of a block the heap did not hand out through us would corrupt the heap: refuse it.
    void* moved = (size >= 0 && oldSize >= 0)
                      ? std::realloc(block, static_cast<size_t>(size) > 0 ? static_cast<size_t>(size) : 1)
                      : nullptr;
    if (moved == nullptr) {
        CONSOLE_yellow("%s:%d realloc failed. %p %d, %s:%d", __FILE__, __LINE__, block, size, file, line);
        return nullptr;
    }
    if (size > oldSize)
        std::memset(static_cast<char*>(moved) + oldSize, 0, static_cast<size_t>(size - oldSize));
    {
        std::lock_guard<std::mutex> mapGuard(g_mapMutex);
        g_blocks.erase(block);
        g_blocks[moved] = size;
    }
    g_bytesInUse += static_cast<int64_t>(size) - oldSize;
    return moved;
}

void MyFree(void* block, const char* file, int line) {
    std::lock_guard<std::mutex> guard(g_allocLock);
    const int size = MyAllocSize(block);
    if (size < 0) {
        CONSOLE_yellow("%s:%d Not MyFree Ptr (%s:%d) Add=%p\n", __FILE__, __LINE__, file, line, block);
        return;
    }
    eraseEntry(block);
    g_bytesInUse -= size;
    if (g_bytesInUse < 0) {
        CONSOLE_yellow("%s:%d ERR!! Size Mimus (%s:%d) gMallocAllSize: %d:%lld ptr: %p:%d\n", __FILE__,
                       __LINE__, file, line, g_blocksInUse, static_cast<long long>(g_bytesInUse), block,
                       size);
        g_bytesInUse = 0;
    }
    g_blocksInUse -= 1;
    if (g_blocksInUse < 0) {
        CONSOLE_yellow("%s:%d ERR!! Size Mimus (%s:%d) gMallocAllSize: %d:%lld ptr: %p:%d\n", __FILE__,
                       __LINE__, file, line, g_blocksInUse, static_cast<long long>(g_bytesInUse), block,
                       size);
        g_blocksInUse = 0;
    }
    std::free(block);
}

void MyFreeIfSet(void* block, const char* file, int line) {
    if (block != nullptr) MyFree(block, file, line);
}

void BUF_freeAllAlloc() {
    std::lock_guard<std::mutex> mapGuard(g_mapMutex);
    for (auto& entry : g_blocks) std::free(const_cast<void*>(entry.first));
    // Forget the released blocks too, so a late MyFree is reported instead of freeing twice.
    g_blocks.clear();
}

int MEMORY_initLock() {
    // The locks are ready from static initialisation; this marks the start-up step as done once.
    bool expected = false;
    return g_lockInitialised.compare_exchange_strong(expected, true) ? 1 : 0;
}

int64_t MEMORY_bytesInUse() {
    std::lock_guard<std::mutex> guard(g_allocLock);
    return g_bytesInUse;
}

int MEMORY_blocksInUse() {
    std::lock_guard<std::mutex> guard(g_allocLock);
    return g_blocksInUse;
}
