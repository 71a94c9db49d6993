#pragma once
// String and field helpers: bounded, GBK-safe copies and the field reader of every data file.
//
// Shared rules: a copy never writes past the destination's size; a cut never splits a double-byte
// character (a byte of 0x80 or above followed by a GBK trail byte travels as one pair); an overflow
// is reported on the console with the caller's file and line, and the program goes on with the cut
// text.

#include <cstddef>

void strcpysafe(const char* file, int line, char* dst, size_t size, const char* src);
void strcatsafe(const char* file, int line, char* dst, size_t size, const char* src);
// The fixed forms for the common 256- and 2048-byte buffers.
void strcatsafe256(const char* file, int line, char (&dst)[256], const char* src);
void strcatsafe2048(const char* file, int line, char (&dst)[2048], const char* src);
#define STRCPYSAFE(dst, size, src) strcpysafe(__FILE__, __LINE__, (dst), (size), (src))
#define STRCATSAFE(dst, size, src) strcatsafe(__FILE__, __LINE__, (dst), (size), (src))
void UTIL_strncpyDbcs(char* dst, const char* src, size_t n, int terminate);
// atoi for text from outside: the same reading (white space, a sign, digits), but a number beyond 32
// bits gives the nearest 32-bit value instead of undefined behaviour.
int UTIL_atoiClamped(const char* text);
// 1 when field `index` (1-based) exists, 0 when it does not (the last field found is then left in
// dst); index 0 or below gives an empty text and 1.
int UTIL_getDelimField(const char* src, const char* delim, int index, char* dst, size_t size,
                       const char* file, int line);
#define UTIL_GETFIELD(src, delim, index, dst, size) \
    UTIL_getDelimField((src), (delim), (index), (dst), (size), __FILE__, __LINE__)
// The index-th word separated by runs of blanks and tabs into dst (at least UTIL_WORD_SIZE bytes).
constexpr int UTIL_WORD_SIZE = 100;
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
// Collects the files below dir (names beginning with "." skipped) into paths, which must hold
// UTIL_LIST_FILES_MAX slots; *count is where the next one goes and grows with each file.
constexpr int UTIL_LIST_FILES_MAX = 16384;
int UTIL_listFilesRecursive(const char* dir, char (*paths)[128], int* count);
