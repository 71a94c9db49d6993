#pragma once
// Standard output of the server process: raw writes, and GBK text converted to the terminal's
// character set so an operator can read it (files and the protocol stay GBK).

#include <cstddef>
#include <string>

// Makes standard output line-buffered and detects the terminal's character set from the locale
// (the plain C/POSIX locale counts as UTF-8). Runs by itself before main; later calls do nothing.
void PLATFORM_consoleInit();
// The character set console text is converted to, e.g. "UTF-8".
const char* PLATFORM_consoleCharset();
// Writes bytes as they are (escape codes, text already in the terminal's character set).
void PLATFORM_consoleWriteRaw(const char* data, size_t len);
// Writes GBK text converted to the terminal's character set; pure ASCII is written unconverted.
void PLATFORM_consoleWriteGbk(const char* gbk, size_t len);
// Pushes out what standard output holds.
void PLATFORM_consoleFlush();
// Async-signal-safe: writes straight to the standard-output descriptor, bypassing the buffer.
void PLATFORM_consoleWriteUnbuffered(const char* data, size_t len);

// Converts GBK text to `charset` into `out` (replaced). Bytes and characters that cannot be converted
// become "?". Returns 0 when no converter for `charset` exists (out then holds the text unchanged).
int PLATFORM_convertGbk(const char* gbk, size_t len, const char* charset, std::string* out);
