#pragma once
// Console output of the server: severity colours and the conversion of the server's GBK text
// to the terminal's character set. Every console print of the server goes through here.

#include <cstdarg>

// Colour switches; with virtual-terminal consoles (always on Linux) they write escape codes
// into standard output, so they take effect in order with the surrounding prints.
void UTIL_setConsoleYellow();
void UTIL_setConsoleGreen();
void UTIL_setConsoleRed();
void UTIL_resetConsoleColor();
// Bold white on green, used by the banner for the version text.
void UTIL_setConsoleBanner();
int UTIL_isAnsiConsole();

// Prints GBK text (converted for the terminal). Never fails, never throws.
void CONSOLE_write(const char* gbkText);
void CONSOLE_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void CONSOLE_vprintf(const char* fmt, va_list ap);

// Set colour, print, reset.
void CONSOLE_yellow(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void CONSOLE_red(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void CONSOLE_green(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The catalogue's warning tag (message 5) in yellow / error tag (message 6) in red.
void CONSOLE_warnTag();
void CONSOLE_errorTag();

// Prints catalogue message `id` formatted with the arguments (uncoloured).
void CONSOLE_msg(int id, ...);
