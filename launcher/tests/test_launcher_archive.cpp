// The UI archive: LZF round trips, the "SAr" layout and lookups, damaged archives, the built archive.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "sar_archive.h"

namespace {
// Checks the compressor, the archive's byte layout and its reader, first on blocks built in memory
// and last on the archive the build produced. SAR_pack makes a block, SarArchive opens it, and
// files are looked up by name or by number. Several tests read or change single bytes of the
// block, so they depend on the exact layout: an 8-byte start, 8-byte tree nodes, a file count,
// then 12-byte entries followed by the data.
std::vector<uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}
// Little-endian: bytes 01 02 00 00 give 513. The top byte is cast first, since shifting 0x80 or
// more by 24 would overflow an int.
uint32_t rd32(const std::vector<uint8_t>& v, size_t at) {
    return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | static_cast<uint32_t>(v[at + 3]) << 24;
}
}  // namespace

TEST(LauncherArchive, LzfRoundTrips) {
    // The fixed seed makes every run test the same bytes.
    std::mt19937 rng(7);
    std::vector<std::vector<uint8_t>> inputs;
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "export function launch(path, params, hidden) { return " + std::to_string(i % 17) + "; }\n";
    inputs.push_back(bytes(text));
    inputs.push_back(std::vector<uint8_t>(100000, 'a'));  // long runs: overlapping copies, long references
    std::vector<uint8_t> mixed;
    // Every seventh byte is random and the rest change slowly, so short matches and literals
    // alternate.
    for (int i = 0; i < 50000; ++i) mixed.push_back(static_cast<uint8_t>(i % 7 == 0 ? rng() : i / 97));
    inputs.push_back(mixed);
    for (const auto& in : inputs) {
        auto packed = SAR_lzfCompress(in.data(), in.size());
        // An empty result means the data would not get smaller, so these inputs must all compress.
        ASSERT_FALSE(packed.empty());
        ASSERT_LT(packed.size(), in.size());
        std::vector<uint8_t> out(in.size());
        ASSERT_TRUE(SAR_lzfDecompress(packed.data(), packed.size(), out.data(), out.size()));
        EXPECT_EQ(out, in);
        // The exact size is required: one byte less or more fails.
        std::vector<uint8_t> small(in.size() - 1), big(in.size() + 1);
        EXPECT_FALSE(SAR_lzfDecompress(packed.data(), packed.size(), small.data(), small.size()));
        EXPECT_FALSE(SAR_lzfDecompress(packed.data(), packed.size(), big.data(), big.size()));
    }
    std::vector<uint8_t> noise(4096);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    EXPECT_TRUE(SAR_lzfCompress(noise.data(), noise.size()).empty());  // would not shrink
}

TEST(LauncherArchive, LzfRejectsMalformedInput) {
    uint8_t out[16];
    // 0x20 0x05 asks for 3 bytes from 6 back, but nothing has been written yet.
    const uint8_t backBeforeStart[] = {0x20, 0x05};  // reference before any output
    EXPECT_FALSE(SAR_lzfDecompress(backBeforeStart, sizeof backBeforeStart, out, sizeof out));
    // 0x05 announces 6 literal bytes and only 2 follow.
    const uint8_t literalPastEnd[] = {0x05, 'a', 'b'};
    EXPECT_FALSE(SAR_lzfDecompress(literalPastEnd, sizeof literalPastEnd, out, sizeof out));
    // One literal is fine, then 0xE0 starts a long reference whose length and offset bytes are
    // missing.
    const uint8_t truncatedRef[] = {0x00, 'a', 0xE0};
    EXPECT_FALSE(SAR_lzfDecompress(truncatedRef, sizeof truncatedRef, out, sizeof out));
}

TEST(LauncherArchive, LayoutAndLookup) {
    std::vector<std::string> names = {"index.htm", "app.mjs",    "app.png",   "bg.jpg",     "quor.mjs",
                                      "close.png", "common.mjs", "index.css", "mapping.mjs"};
    std::vector<SarPackEntry> entries;
    for (const auto& n : names) {
        std::string body;
        for (int i = 0; i < 50; ++i) body += "content of " + n + "\n";
        entries.push_back({n, bytes(body), n.find(".mjs") != std::string::npos || n == "index.css"});
    }
    auto block = SAR_pack(entries);
    ASSERT_FALSE(block.empty());
    ASSERT_EQ(std::string(block.begin(), block.begin() + 4), std::string("SAr\0", 4));
    // The node count is at byte 4 and the nodes start at byte 8, so the file count comes right
    // after them at 8 + 8n.
    uint32_t n = rd32(block, 4), f = rd32(block, 8 + 8 * n);
    EXPECT_EQ(f, 9u);
    EXPECT_EQ(rd32(block, 12 + 8 * n), 12 + 8 * n + 12 * f);  // the first data follows the entries

    SarArchive ar;
    ASSERT_TRUE(ar.open(block.data(), block.size()));
    EXPECT_EQ(ar.fileCount(), 9u);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i) {
        // Numbers start at 1 and follow the sorted names, whatever order they were packed in:
        // "app.mjs" is 1 and "index.htm" is 7. 0 is left for "not found".
        EXPECT_EQ(ar.fileNumber(sorted[i]), i + 1) << sorted[i];
        std::vector<uint8_t> got;
        ASSERT_TRUE(ar.read(sorted[i], got));
        std::string want;
        for (int k = 0; k < 50; ++k) want += "content of " + sorted[i] + "\n";
        EXPECT_EQ(std::string(got.begin(), got.end()), want);
        uint32_t off, stored, unpacked;
        ASSERT_TRUE(ar.entry(static_cast<uint32_t>(i + 1), off, stored, unpacked));
        bool compressed = sorted[i].find(".mjs") != std::string::npos || sorted[i] == "index.css";
        // An unpacked size of 0 marks a file stored as it is.
        EXPECT_EQ(unpacked != 0, compressed) << sorted[i];
    }
    // Near misses: a prefix, a longer name, another case and names before or after all others.
    for (const char* missing : {"", "app", "app.mjsx", "index.ht", "Index.htm", "zzz", "a"})
        EXPECT_EQ(ar.fileNumber(missing), 0u) << missing;
    std::vector<uint8_t> out;
    EXPECT_FALSE(ar.read("nothing.txt", out));
}

TEST(LauncherArchive, RejectsBadInputAndDamage) {
    EXPECT_TRUE(SAR_pack({{"a", bytes("1")}, {"a", bytes("2")}}).empty());  // duplicate
    EXPECT_TRUE(SAR_pack({{"", bytes("1")}}).empty());
    auto block = SAR_pack({{"a.css", bytes(std::string(300, 'x')), true}, {"b.png", bytes("png")}});
    ASSERT_FALSE(block.empty());
    SarArchive ar;
    // The start and the file count alone take 12 bytes, so 11 can never be an archive.
    EXPECT_FALSE(ar.open(block.data(), 11));
    auto badMagic = block;
    badMagic[0] = 'X';
    EXPECT_FALSE(ar.open(badMagic.data(), badMagic.size()));
    EXPECT_FALSE(ar.open(block.data(), block.size() - 1));  // last file's data cut off
    // A tree whose links loop must end the lookup, not hang it.
    auto loop = block;
    uint32_t n = rd32(loop, 4);
    for (uint32_t i = 0; i < n; ++i) {
        loop[8 + 8 * i + 2] = 0;  // lt -> node 0
        loop[8 + 8 * i + 3] = 0;
        loop[8 + 8 * i + 6] = 0;  // gt -> node 0
        loop[8 + 8 * i + 7] = 0;
    }
    // Opening accepts the looped links, so the lookup itself has to limit its steps.
    ASSERT_TRUE(ar.open(loop.data(), loop.size()));
    EXPECT_EQ(ar.fileNumber("zzzz"), 0u);
    // Damaged compressed data reads as absent.
    auto damaged = block;
    // "a.css" sorts first, so the first entry holds its data offset.
    uint32_t off = rd32(damaged, 12 + 8 * n);
    // 0xFF as the first byte is a reference back before any output, which the decompressor
    // refuses.
    damaged[off] = 0xFF;
    ASSERT_TRUE(ar.open(damaged.data(), damaged.size()));
    std::vector<uint8_t> out;
    EXPECT_FALSE(ar.read("a.css", out));
    // The damage stays with one file; the other still reads.
    EXPECT_TRUE(ar.read("b.png", out));
}

TEST(LauncherArchive, BuiltArchiveHoldsTheUiFiles) {
    std::ifstream in(LAUNCHER_ARCHIVE_FILE, std::ios::binary);
    ASSERT_TRUE(in) << LAUNCHER_ARCHIVE_FILE;
    std::vector<uint8_t> block((std::istreambuf_iterator<char>(in)), {});
    SarArchive ar;
    ASSERT_TRUE(ar.open(block.data(), block.size()));
    for (const char* name :
         {"app.mjs", "app.png", "bg.jpg", "quor.mjs", "close.png", "common.mjs", "index.css", "index.htm",
          "mapping.mjs", "@kit/kit.js", "@kit/sciter.mjs", "@kit/sys.mjs"}) {
        std::vector<uint8_t> data;
        EXPECT_TRUE(ar.read(name, data) && !data.empty()) << name;
        uint32_t off, stored, unpacked;
        ASSERT_TRUE(ar.entry(ar.fileNumber(name), off, stored, unpacked));
        std::string s = name;
        bool text = s.ends_with(".mjs") || s.ends_with(".css") || s.ends_with(".js");
        // "index.htm" is not in the list of compressed endings, so it is expected to be stored
        // unpacked like the images.
        EXPECT_EQ(unpacked != 0, text) << name;
    }
}
