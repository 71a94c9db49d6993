#pragma once
// Formatting with a text that players or scripts may have written (message texts, overrides): only the
// conversions the caller passes values for are filled, in order, and every other "%" is written as it
// stands, so a text can never make the server read an argument that is not there.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

// One value for a checked format: an integer (for d, i, u, x, X, o, c) or a text (for s).
struct CheckedArg {
    CheckedArg(int v) : isText(false), number(v), text(nullptr) {}
    CheckedArg(long v) : isText(false), number(v), text(nullptr) {}
    CheckedArg(long long v) : isText(false), number(v), text(nullptr) {}
    CheckedArg(unsigned v) : isText(false), number(v), text(nullptr) {}
    CheckedArg(const char* v) : isText(true), number(0), text(v ? v : "") {}
    bool isText;
    long long number;
    const char* text;
};

// Formats `format` into dst (size bytes, always terminated when size > 0, never half a double-byte
// character). A conversion ("%", flags "-+ #0", a width and a precision of at most three digits each,
// length letters h, l, ll, then the letter) takes the next value when the letter fits the value's kind;
// a conversion that does not fit, one with "*" or "n" or positional "$", or one after the last value,
// is copied literally and takes no value. "%%" writes one "%". The length of the result.
size_t UTIL_formatChecked(char* dst, size_t size, const char* format, std::initializer_list<CheckedArg> args);
