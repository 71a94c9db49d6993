#pragma once
// String and field helpers: bounded, GBK-safe copies and the field reader of every data file.

#include <cstddef>

void strcpysafe(const char* file, int line, char* dst, size_t size, const char* src);
void strcatsafe(const char* file, int line, char* dst, size_t size, const char* src);
#define STRCPYSAFE(dst, size, src) strcpysafe(__FILE__, __LINE__, (dst), (size), (src))
#define STRCATSAFE(dst, size, src) strcatsafe(__FILE__, __LINE__, (dst), (size), (src))
void UTIL_strncpyDbcs(char* dst, const char* src, size_t n, int terminate);
int UTIL_getDelimField(const char* src, const char* delim, int index, char* dst, size_t size,
                       const char* file, int line);
#define UTIL_GETFIELD(src, delim, index, dst, size) \
    UTIL_getDelimField((src), (delim), (index), (dst), (size), __FILE__, __LINE__)
int UTIL_getWord(const char* src, int index, char* dst);
char* UTIL_escapeField(const char* src, char* dst, size_t size);
char* UTIL_unescapeField(char* text);
void UTIL_cutCrLf(char* text);
void UTIL_trimLastChar(char* text, const char* set);
int UTIL_checkDuplicates(const char* const* texts, int count);
void UTIL_parseIntList(const char* text, int* values, int count);
struct UtilRect {
    int x, y, width, height;
};
int UTIL_intersectRect(const UtilRect* a, const UtilRect* b, UtilRect* out);
void UTIL_shuffleInts(int n, int* values, int count);
int UTIL_listFilesRecursive(const char* dir, char (*paths)[128], int* count);
