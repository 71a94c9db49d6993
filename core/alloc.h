#pragma once
// The tracked allocator of the large, long-lived tables: zeroed blocks, counted and recorded.

#include <cstdint>

void* MyAlloc(int size, const char* file, int line);
void* MyRealloc(void* block, int size, const char* file, int line);
void MyFree(void* block, const char* file, int line);
void MyFreeIfSet(void* block, const char* file, int line);
int MyAllocSize(const void* block);
int PushAlloc(void* block, int size);
void BUF_popAlloc(void* block);
void BUF_freeAllAlloc();
void MEMORY_initLock();
int64_t MEMORY_bytesInUse();
int MEMORY_blocksInUse();

#define MYALLOC(size) MyAlloc((size), __FILE__, __LINE__)
#define MYFREE(block) MyFree((block), __FILE__, __LINE__)
