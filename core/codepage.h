#pragma once
// Text conversion between the server's local code page (GBK unless VORNLC names another) and UTF-8,
// for scripts and the SQLite connection. Anything that cannot be converted becomes "*".

#include <cstddef>

// The local code page: the environment variable VORNLC, read on first use; "GBK" when unset or empty.
const char* ICONV_localCodePage();
// Reads VORNLC again (tests; the server reads it once).
void ICONV_reloadLocalCodePage();

// Each returns a new NUL-terminated text allocated with malloc (release with free) and stores its
// length in *lengthOut when given. A converter that cannot be opened, or a failed conversion, gives
// an empty text and length 0 (a failed conversion also prints "iconv failed err: ...").
char* ICONV_toUtf8(const char* text, size_t* lengthOut, const char* fromCodePage);
char* ICONV_toLocale(const char* text, size_t* lengthOut);
// ICONV_toUtf8 from the code page named by the setup key `dbcharset` (the local one when empty).
char* ICONV_dbTextToUtf8(const char* text);
char* ICONV_utf8ToLocale(const char* text);

// The same over a byte range that may hold NUL bytes.
char* ICONV_convert(const char* text, size_t length, const char* fromCodePage, const char* toCodePage,
                    size_t* lengthOut);
