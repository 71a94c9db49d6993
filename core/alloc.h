#pragma once
// The tracked allocator of the large, long-lived tables: zeroed blocks, counted and recorded.
//
// Every block handed out is remembered with its size, so a release of a block this allocator did
// not hand out (or already took back) is reported with the caller's place and never reaches the
// system heap. Callers pass their own source file and line; the macros below do that.

#include <cstdint>

// A zero-filled block of `size` bytes, or nullptr (reported) when the heap refuses or size < 0.
void* MyAlloc(int size, const char* file, int line);
// Resizes a block of this allocator (possibly moving it); bytes beyond the old size are zeroed.
// On failure the old block stays valid and recorded and the result is nullptr. A null block
// behaves as MyAlloc; a block the allocator does not know is reported and left alone.
void* MyRealloc(void* block, int size, const char* file, int line);
// Releases a block of this allocator; a foreign, released or null block is only reported.
void MyFree(void* block, const char* file, int line);
// MyFree when a block is given, else nothing.
void MyFreeIfSet(void* block, const char* file, int line);
// The recorded size of a block, or -1 when the allocator does not know it.
int MyAllocSize(const void* block);
// Records a block with its size: 1 when recorded, 0 (reported) when the address is already known.
int PushAlloc(void* block, int size);
// Forgets a block's entry when present (the block itself is not released).
void BUF_popAlloc(void* block);
// Releases every block still recorded and forgets them (network shutdown, after the workers end).
void BUF_freeAllAlloc();
// Start-up step "memory units": 1 the first time, 0 when already done in this process.
int MEMORY_initLock();
// Bytes and blocks handed out and not yet released.
int64_t MEMORY_bytesInUse();
int MEMORY_blocksInUse();

#define MYALLOC(size) MyAlloc((size), __FILE__, __LINE__)
#define MYREALLOC(block, size) MyRealloc((block), (size), __FILE__, __LINE__)
#define MYFREE(block) MyFree((block), __FILE__, __LINE__)
#define MYFREEIFSET(block) MyFreeIfSet((block), __FILE__, __LINE__)
