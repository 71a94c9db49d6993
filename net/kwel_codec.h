#pragma once
// Values of the client line protocol: base-62 integers, escaped texts, bounded string copies,
// and the shared work buffers of the protocol module (main-loop thread only).

#include <cstddef>
#include <cstdint>

#include "net/net_services.h"

constexpr int KWEL_WORK_SIZE = 262144;  // size of every work buffer and limit of every append
constexpr int KWEL_FIELD_BUFFERS = 18;  // field table: text fields 1..17 of a received line
constexpr int KWEL_INT_TEXT_MAX = 8;    // longest base-62 text (7 with the sign) and its NUL

// Write callback through which kwelproto_Send hands a finished line to the output path.
using KwelWriteFunc = int (*)(int fd, const char* data, int length);

struct KwelProtoState {
    KwelWriteFunc write;
    int workSize;
    char* message;                     // the line being built by a sender
    char* text;                        // escape / unescape results
    char* number;                      // kwelproto_wrapInt result
    char** tokens;                     // fields of the line being dispatched
    char* fields[KWEL_FIELD_BUFFERS];  // decoded text fields kept while a message is handled
};
extern KwelProtoState KwelProto;

// Pure forms (no shared buffer): the module functions, the fuzz target and the tests use them.
// Writes the base-62 text of value into out (KWEL_INT_TEXT_MAX bytes); returns its length.
int kwelproto_encodeIntTo(int32_t value, char* out);
// Decodes a base-62 field; null, empty, a lone minus or any non-digit byte give 0.
int32_t kwelproto_decodeInt(const char* field);
// Escapes src into dst (always terminated, cut at dstSize - 1 without splitting an escape); returns length.
size_t kwelproto_escapeTo(const char* src, char* dst, size_t dstSize);
// Unescapes src into dst (always terminated); returns length.
size_t kwelproto_unescapeTo(const char* src, char* dst, size_t dstSize);

// Module set-up is kwelproto_initServer (net/net_services.h); this releases its buffers.
void kwelproto_freeServer();

// Results live in the module's shared buffers; each call overwrites the previous result of its kind.
const char* kwelproto_intToText(int32_t value);
const char* kwelproto_wrapInt(int32_t value);
const char* kwelproto_escapeString(const char* text);
const char* kwelproto_wrapString(const char* text);
int32_t kwelproto_unwrapInt(const char* field);
const char* kwelproto_unescapeString(const char* field);
const char* kwelproto_unwrapString(const char* field);
char* kwelproto_strcpysafe(char* dst, size_t size, const char* src);
void kwelproto_strcatsafe(char* dst, size_t size, const char* src);
// The base-62 text written into the caller's buffer (at least 64 bytes).
char* CHAR_intToBase62(int32_t value, char* buffer);

// Splits a received line in place: every blank and every 0x17 byte starts a field; line feeds,
// carriage returns and blanks become NUL. tokens[0..n-1] point at the fields, tokens[n] is null.
// Returns n (0 for an empty line). At most maxTokens - 1 fields are recorded.
int kwelproto_splitLine(char* line, char** tokens, int maxTokens);
