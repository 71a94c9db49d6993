#pragma once
// LZ4 framing of compressed client output against the dictionary "dict_s2c.txt".

#include <cstdint>

#include "net/net_services.h"

constexpr int LZ4FRAME_DICT_MAX = 66560;       // bytes read from the dictionary file
constexpr int LZ4FRAME_CHUNK = 16384;          // input bytes per chunk
constexpr int LZ4FRAME_CHUNK_OUT_MAX = 16464;  // output limit of one chunk
constexpr int LZ4FRAME_MIN_INPUT = 64;         // flushes of 63 bytes or less go out plain
constexpr uint32_t LZ4FRAME_MAGIC = 0xEF000000u;
constexpr uint32_t LZ4FRAME_LENGTH_MASK = 0x00FFFFFFu;

// CONNECT_loadDictionary, the start-up step that loads the dictionary, is in net/net_services.h.
// The dictionary bytes as loaded (for the tests and the benchmark).
const char* CONNECT_dictionaryData();
int CONNECT_dictionarySize();

// Builds one frame of `length` bytes in the calling thread's output area: resets the thread's
// stream, attaches the dictionary and compresses chunk by chunk. true and the frame on success.
bool CONNECT_lz4Frame(const char* src, int length, const char** out, int* outLength);
