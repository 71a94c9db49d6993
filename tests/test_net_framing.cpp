// Compressed output: frames decoded by LZ4's own decoder with the dictionary, the 63-byte
// threshold, chunking, and frames arriving over a real socket.
#include <lz4.h>

#include <random>

#include "test_net_fixture.h"

namespace {

// Builds repeatable text from the seed: whole lines are added until there are at least n bytes,
// then the result is cut to exactly n, so the last line may end in the middle.
std::string protocolText(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        s += dravo_client::Line("QBt")
                 .i(static_cast<int32_t>(rng() % 500))
                 .i(static_cast<int32_t>(rng() % 500))
                 .i(3)
                 .str();
        if (rng() % 4 == 0) s += dravo_client::Line("Zd").s("hello world " + std::to_string(rng())).str();
    }
    s.resize(n);
    return s;
}

std::string dictionary() {
    return std::string(CONNECT_dictionaryData(), CONNECT_dictionarySize());
}

// Reads the first four bytes with the highest first. They go through unsigned char because a plain
// char such as 0xEF could be negative and would spread its sign over the upper bits.
uint32_t header(const char* f) {
    const auto* p = reinterpret_cast<const unsigned char*>(f);
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

TEST(NetFraming, FramesDecodeWithTheDictionary) {
    ASSERT_GT(CONNECT_loadDictionary(DRAVO_SOURCE_DIR "/sample/dict_s2c.txt"), 1000);
    // The sizes sit on both sides of the chunk limit of 16384: 16384 bytes make one chunk, 16385
    // and 32768 make two, and 60000 make four.
    for (size_t n : {64u, 100u, 16384u, 16385u, 32768u, 60000u}) {
        std::string in = protocolText(n, static_cast<unsigned>(n));
        const char* f = nullptr;
        int fl = 0;
        ASSERT_TRUE(CONNECT_lz4Frame(in.data(), static_cast<int>(in.size()), &f, &fl)) << n;
        // The top byte marks a frame and the low 24 bits hold its length, which counts the four
        // header bytes as well.
        EXPECT_EQ(header(f), 0xEF000000u | static_cast<uint32_t>(fl));
        int chunks = 0;
        std::string out =
            dravo_client::FrameDecoder::decodeFrame(std::string_view(f, fl), dictionary(), &chunks);
        EXPECT_EQ(out, in) << n;
        EXPECT_EQ(chunks, static_cast<int>((n + 16383) / 16384)) << n;
    }
}

TEST(NetFraming, EachChunkIsAPlainLz4Block) {
    CONNECT_loadDictionary(DRAVO_SOURCE_DIR "/sample/dict_s2c.txt");
    std::string in = protocolText(200, 3);
    const char* f = nullptr;
    int fl = 0;
    ASSERT_TRUE(CONNECT_lz4Frame(in.data(), 200, &f, &fl));
    const auto* p = reinterpret_cast<const unsigned char*>(f);
    // After the four header bytes come two bytes of block length, high byte first, so the block
    // starts at offset 6 and a frame with one chunk is 6 + len long.
    int len = (p[4] << 8) | p[5];
    ASSERT_EQ(fl, 6 + len);
    std::string d = dictionary();
    std::string out(200, '\0');
    // LZ4 itself decodes the block here, so the test does not depend on the client's own frame
    // decoder agreeing with the encoder.
    int r = LZ4_decompress_safe_usingDict(f + 6, out.data(), len, 200, d.data(), static_cast<int>(d.size()));
    ASSERT_EQ(r, 200);
    EXPECT_EQ(out, in);
}

TEST(NetFraming, WithoutDictionaryFile) {
    EXPECT_EQ(CONNECT_loadDictionary("/nonexistent/dict_s2c.txt"), 0);
    std::string in = protocolText(5000, 9);
    const char* f = nullptr;
    int fl = 0;
    ASSERT_TRUE(CONNECT_lz4Frame(in.data(), 5000, &f, &fl));
    // Decoding with an empty dictionary succeeds only if the failed load left none in use for the
    // encoder.
    EXPECT_EQ(dravo_client::FrameDecoder::decodeFrame(std::string_view(f, fl), ""), in);
    // The dictionary is shared by the whole process, so it is loaded again for the tests that
    // follow.
    CONNECT_loadDictionary(DRAVO_SOURCE_DIR "/sample/dict_s2c.txt");
}

TEST(NetFraming, MalformedFramesAreRejectedByTheDecoder) {
    std::string bad =
        "\xEF\x00\x00\x09\x00\x03"
        "abc";
    EXPECT_THROW(dravo_client::FrameDecoder::decodeFrame(bad, ""), std::runtime_error);
    EXPECT_THROW(dravo_client::FrameDecoder::decodeFrame("\xEF\x00\x00\x05", ""), std::runtime_error);
}

class NetFramingSocket : public NetFixture {};

// Queues exactly `n` bytes of protocol lines in fd's write buffer.
void queueBytes(int fd, size_t n) {
    std::string body = protocolText(n, 11);
    // Whole lines so the plain path stays line-aligned: the last line ends exactly at n.
    body[n - 1] = '\n';
    ASSERT_EQ(zqrpcClientWriteFunc(fd, body.data(), static_cast<int>(n)), static_cast<int>(n));
}

TEST_F(NetFramingSocket, ThresholdAndChunksOverTheWire) {
    auto c = connectClient(true);
    c.recordRaw(true);
    int fd = fdOf(c);
    ASSERT_GE(fd, 0);
    // Whether output is framed depends on the preamble, so nothing may be queued before the server
    // has recognised it.
    ASSERT_TRUE(passUntil([&] { return ConnectTable[fd].preamble == 1; }, 20));
    EXPECT_EQ(ConnectTable[fd].readFill, 0);  // the preamble is stripped

    struct Case {
        size_t bytes;
        bool framed;
        int chunks;
    };
    // 63 bytes stay plain, 64 is the first size that is framed, and 32768 bytes fill exactly two
    // chunks of 16384.
    for (Case k : {Case{63, false, 0}, Case{64, true, 1}, Case{32768, true, 2}}) {
        c.raw().size();
        // The raw record and the decoder's counts run on through all cases, so each case measures
        // from where it started.
        const size_t rawBefore = c.raw().size();
        const int framesBefore = c.decoder().framesDecoded();
        const int chunksBefore = c.decoder().chunksDecoded();
        c.clearPlain();
        queueBytes(fd, k.bytes);
        ASSERT_TRUE(passUntil([&] {
            c.pump(2);
            // Decoded and plain bytes both end up in the plain text, so one condition ends the
            // wait for framed and unframed cases alike.
            return c.plainSize() >= k.bytes;
        }));
        EXPECT_EQ(c.plainSize(), k.bytes);
        const unsigned char first = static_cast<unsigned char>(c.raw()[rawBefore]);
        EXPECT_EQ(first == 0xEF, k.framed) << k.bytes;
        EXPECT_EQ(c.decoder().framesDecoded() - framesBefore, k.framed ? 1 : 0);
        EXPECT_EQ(c.decoder().chunksDecoded() - chunksBefore, k.chunks);
        if (k.framed) {
            uint32_t h = header(c.raw().data() + rawBefore);
            // The length in the header equals all bytes that arrived for this case, so there was
            // one frame and nothing before or after it.
            EXPECT_EQ(h & 0xFFFFFFu, c.raw().size() - rawBefore);
        }
    }
}

TEST_F(NetFramingSocket, PlainClientNeverGetsFrames) {
    auto c = connectClient(false);
    c.recordRaw(true);
    int fd = fdOf(c);
    ASSERT_TRUE(c.sendRaw("Or x \n"));
    // A first line that is no preamble settles the entry at -1, and from then on its output stays
    // plain.
    ASSERT_TRUE(passUntil([&] { return ConnectTable[fd].preamble == -1; }, 20));
    queueBytes(fd, 5000);
    ASSERT_TRUE(passUntil([&] {
        c.pump(2);
        return c.plainSize() >= 5000 + 6;
    }));
    EXPECT_EQ(c.decoder().framesDecoded(), 0);
    // Raw and plain bytes are the same although 5000 bytes is far above the 64 at which framing
    // starts for other clients.
    EXPECT_EQ(c.raw(), c.plain());
}

}  // namespace
