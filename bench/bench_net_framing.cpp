// Framing: CONNECT_lz4Frame against raw LZ4_compress_fast_continue (stream reset, dictionary
// attached, acceleration 1) on the same buffers. Target: at least 0.8x the raw throughput.
#include <lz4.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_net_common.h"
#include "dravo_client.h"

// Builds four text buffers of 200 to 32768 bytes from a fixed seed, so repeated runs compare the
// same input, then times the framing call and a plain LZ4 loop over each. The dictionary is loaded
// first because the reference loop takes its bytes from the same place.
int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20000;
    CONNECT_loadDictionary(DRAVO_SAMPLE_DIR "/dict_s2c.txt");
    std::mt19937 rng(1);
    std::vector<std::string> bufs;
    for (size_t size : {200u, 2000u, 16384u, 32768u}) {
        std::string s;
        while (s.size() < size) {
            s += dravo_client::Line("QBt")
                     .i(static_cast<int32_t>(rng() % 300))
                     .i(static_cast<int32_t>(rng() % 300))
                     .i(2)
                     .str();
            s += dravo_client::Line("zdr")
                     .i(static_cast<int32_t>(rng() % 1000))
                     .s("text of a chat line " + std::to_string(rng() % 50))
                     .i(0)
                     .i(1)
                     .str();
        }
        s.resize(size);
        bufs.push_back(s);
    }
    LZ4_stream_t dict;
    LZ4_initStream(&dict, sizeof dict);
    // Indexed once here and only attached in the rounds, so the timed loop does not pay for
    // loading it.
    LZ4_loadDict(&dict, CONNECT_dictionaryData(), CONNECT_dictionarySize());
    LZ4_stream_t st;
    LZ4_initStream(&st, sizeof st);
    // LZ4's worst case for a 16384-byte block is 16464 bytes (16384 + 64 + 16), so the two blocks
    // of the largest input need at most 32928.
    std::vector<char> out(40000);
    for (const auto& b : bufs) {
        size_t bytes = 0, sink = 0;
        double t0 = bench::wallSeconds();
        for (int r = 0; r < rounds; ++r) {
            const char* f;
            int fl;
            CONNECT_lz4Frame(b.data(), static_cast<int>(b.size()), &f, &fl);
            sink += static_cast<size_t>(fl);
            bytes += b.size();
        }
        double frameSec = bench::wallSeconds() - t0;
        t0 = bench::wallSeconds();
        for (int r = 0; r < rounds; ++r) {
            // The reset drops the previous round's history and dictionary, so the attach has to
            // come after it.
            LZ4_resetStream_fast(&st);
            LZ4_attach_dictionary(&st, &dict);
            size_t pos = 0;
            for (size_t off = 0; off < b.size(); off += 16384) {
                int n = static_cast<int>(std::min<size_t>(16384, b.size() - off));
                pos += static_cast<size_t>(
                    LZ4_compress_fast_continue(&st, b.data() + off, out.data() + pos, n, 16464, 1));
            }
            sink += pos;
        }
        double rawSec = bench::wallSeconds() - t0;
        // Both loops take the same bytes, so the throughput ratio is the inverse of the times: 0.8
        // s raw against 1.0 s framed gives 0.80x.
        std::printf("input %6zu bytes: frame %.1f MB/s, raw %.1f MB/s, ratio %.2fx (target >= 0.8x)%s\n",
                    b.size(), static_cast<double>(bytes) / frameSec / 1e6,
                    static_cast<double>(bytes) / rawSec / 1e6, rawSec / frameSec, sink ? "" : " ");
    }
    return 0;
}
