// Fuzzes the line splitter and the field decoders with arbitrary received bytes: nothing may read
// or write out of bounds, and escaping then unescaping a decoded text must give it back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/kwel_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    line.push_back('\0');
    char* tokens[64];
    int n = kwelproto_splitLine(line.data(), tokens, 64);
    if (n < 0 || n > 63 || tokens[n] != nullptr) std::abort();
    std::vector<char> text(size * 2 + 16), back(size * 2 + 16);
    for (int i = 0; i < n; ++i) {
        (void)kwelproto_decodeInt(tokens[i]);
        size_t len = kwelproto_unescapeTo(tokens[i], text.data(), text.size());
        if (len >= text.size()) std::abort();
        size_t elen = kwelproto_escapeTo(text.data(), back.data(), back.size());
        if (elen >= back.size()) std::abort();
        std::vector<char> again(len + 1);
        kwelproto_unescapeTo(back.data(), again.data(), again.size());
        if (std::strcmp(again.data(), text.data()) != 0) std::abort();
        char num[KWEL_INT_TEXT_MAX];
        int32_t v = kwelproto_decodeInt(tokens[i]);
        kwelproto_encodeIntTo(v, num);
        if (kwelproto_decodeInt(num) != v) std::abort();
    }
    return 0;
}
