// LZ4 framing of compressed client output: each frame starts a fresh stream with the dictionary
// attached, so every frame decodes on its own.
#include "net/lz4frame.h"

#include <lz4.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Turns a buffer of client output into one frame: a big-endian 4-byte word with the magic and the
// total length, then for each chunk a big-endian 2-byte size and the compressed bytes. The
// dictionary buffer and stream are shared by all threads, while each thread keeps its own working
// stream and output area. Loading rewrites the shared part without a lock, so it has to be
// finished before threads build frames.
char DictionaryBuffer[LZ4FRAME_DICT_MAX];
int DictionaryLength = 0;
LZ4_stream_t DictionaryStream;
bool DictionaryReady = false;

struct ThreadFrameState {
    LZ4_stream_t stream;
    bool prepared = false;
    std::vector<char> out;
};
thread_local ThreadFrameState FrameState;

inline void putBE32(char* p, uint32_t v) {
    p[0] = static_cast<char>(v >> 24);
    p[1] = static_cast<char>(v >> 16);
    p[2] = static_cast<char>(v >> 8);
    p[3] = static_cast<char>(v);
}

}  // namespace

int CONNECT_loadDictionary(const char* path) {
    std::memset(DictionaryBuffer, 0, sizeof DictionaryBuffer);
    DictionaryLength = 0;
    if (FILE* f = std::fopen(path, "rb")) {
        DictionaryLength = static_cast<int>(std::fread(DictionaryBuffer, 1, sizeof DictionaryBuffer, f));
        std::fclose(f);
    }
    std::memset(&DictionaryStream, 0, sizeof DictionaryStream);
    LZ4_initStream(&DictionaryStream, sizeof DictionaryStream);
    // LZ4 refers to the dictionary bytes in place, so DictionaryBuffer must stay unchanged while
    // this stream is in use.
    LZ4_loadDict(&DictionaryStream, DictionaryBuffer, DictionaryLength);
    DictionaryReady = true;
    return DictionaryLength;
}

const char* CONNECT_dictionaryData() {
    return DictionaryBuffer;
}
int CONNECT_dictionarySize() {
    return DictionaryLength;
}

bool CONNECT_lz4Frame(const char* src, int length, const char** out, int* outLength) {
    if (!src || length <= 0) return false;
    if (!DictionaryReady) CONNECT_loadDictionary("");  // no file: an empty dictionary
    ThreadFrameState& st = FrameState;
    // The fast reset needs a stream that was initialised once. It also drops the previous frame's
    // history and dictionary, hence the attach on each call.
    if (!st.prepared) {
        LZ4_initStream(&st.stream, sizeof st.stream);
        st.prepared = true;
    } else {
        LZ4_resetStream_fast(&st.stream);
    }
    LZ4_attach_dictionary(&st.stream, &DictionaryStream);

    // Rounds up: 20000 bytes give (20000 + 16383) / 16384 = 2 chunks, so need is 4 + 2 * 16466 =
    // 32936.
    const int chunks = (length + LZ4FRAME_CHUNK - 1) / LZ4FRAME_CHUNK;
    const size_t need = 4 + static_cast<size_t>(chunks) * (2 + LZ4FRAME_CHUNK_OUT_MAX);
    if (st.out.size() < need) st.out.resize(need);
    char* o = st.out.data();
    size_t pos = 4;
    // The input is one contiguous buffer, so each chunk may refer to the chunks before it
    // without copying them aside.
    for (int off = 0; off < length; off += LZ4FRAME_CHUNK) {
        int n = length - off < LZ4FRAME_CHUNK ? length - off : LZ4FRAME_CHUNK;
        int r = LZ4_compress_fast_continue(&st.stream, src + off, o + pos + 2, n, LZ4FRAME_CHUNK_OUT_MAX, 1);
        if (r < 1 || r > LZ4FRAME_CHUNK_OUT_MAX) return false;
        o[pos] = static_cast<char>(r >> 8);
        o[pos + 1] = static_cast<char>(r);
        pos += 2 + static_cast<size_t>(r);
    }
    // pos counts the 4 header bytes too and must fit the 24 bits below the magic.
    if (pos > LZ4FRAME_LENGTH_MASK) return false;
    putBE32(o, LZ4FRAME_MAGIC | static_cast<uint32_t>(pos));
    *out = o;
    *outLength = static_cast<int>(pos);
    return true;
}
