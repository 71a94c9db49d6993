#pragma once
// Whole memory pages from the system and their protection (the read-only message text pool uses it).

#include <cstddef>

// Size of one memory page in bytes.
size_t PLATFORM_pageSize();
// `size` bytes rounded up to whole pages, zeroed and page-aligned; null when the system refuses.
void* PLATFORM_allocPages(size_t size);
// Gives back pages from PLATFORM_allocPages (`size` as passed there). Null does nothing.
void PLATFORM_freePages(void* p, size_t size);
// Makes the pages of [p, p + n) read-only: a later write faults. `p` must be page-aligned.
// 1 on success, 0 on failure (unaligned pointer, foreign memory).
int PLATFORM_protectReadOnly(void* p, size_t n);
// Makes them writable again (before the pool is rebuilt or freed). 1 on success, 0 on failure.
int PLATFORM_protectReadWrite(void* p, size_t n);
