// Fuzzes the companion line splitter and the dispatcher with arbitrary bytes: the split stays within
// its field list, each field decodes, and no line (missing fields, over-long, unknown or wrongly cased
// names) reads or writes out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "char/keshsv_proto.h"
#include "core/game_rules.h"
#include "net/kwel_codec.h"

namespace {

int sink(int fd, const char*, int length) {
    return fd < 0 ? -1 : length;
}

bool ready() {
    GameRules.embeddedkeshsv = 0;
    if (keshsvproto_initClient() != 0) std::abort();
    keshsvproto_setWriteFunc(sink);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = ready();
    (void)once;
    std::string line(reinterpret_cast<const char*>(data), size);
    std::string copy = line;
    char* fields[16];
    const int n = keshsvproto_splitFields(copy.data(), fields, 16);
    if (n < 1 || n > 16) std::abort();
    for (int i = 0; i < n; ++i) {
        if (fields[i] < copy.data() || fields[i] > copy.data() + copy.size()) std::abort();
        (void)kwelproto_decodeInt(fields[i]);
        (void)keshsvproto_unescapeString(fields[i]);
    }
    // The link is down (-1): handlers that answer write nothing.
    (void)keshsvproto_ClientDispatchMessage(-1, line.data());
    return 0;
}
