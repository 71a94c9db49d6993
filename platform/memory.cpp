// Memory pages and page protection over mmap and mprotect.
#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace {

size_t roundUp(size_t n) {
    size_t page = PLATFORM_pageSize();
    // With 4096-byte pages, 1 and 4096 both give 4096, while 4097 gives 8192.
    return (n + page - 1) / page * page;
}

int protect(void* p, size_t n, int prot) {
    if (!p || n == 0) return 0;
    if (reinterpret_cast<uintptr_t>(p) % PLATFORM_pageSize() != 0) return 0;
    // Protection works on whole pages, so other data sharing the last page changes with it.
    return mprotect(p, roundUp(n), prot) == 0 ? 1 : 0;
}

}  // namespace

size_t PLATFORM_pageSize() {
    // Asked of the system once; initialization of a local static is thread-safe.
    static const size_t page = [] {
        long v = sysconf(_SC_PAGESIZE);
        return v > 0 ? size_t(v) : size_t(4096);
    }();
    return page;
}

void* PLATFORM_allocPages(size_t size) {
    // mmap rejects a length of zero, so an empty request takes one page. PLATFORM_freePages
    // applies the same rule to unmap it.
    if (size == 0) size = 1;
    void* p = mmap(nullptr, roundUp(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void PLATFORM_freePages(void* p, size_t size) {
    if (!p) return;
    munmap(p, roundUp(size == 0 ? 1 : size));
}

int PLATFORM_protectReadOnly(void* p, size_t n) {
    return protect(p, n, PROT_READ);
}

int PLATFORM_protectReadWrite(void* p, size_t n) {
    return protect(p, n, PROT_READ | PROT_WRITE);
}
