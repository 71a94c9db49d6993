// The launcher's UI resource archive: LZF codec, ternary-tree name index, packer and reader.
#include "sar_archive.h"

#include <algorithm>
#include <cstring>

namespace {
// Packs named files into one block and reads them back in place, with numbers in little-endian
// order. The block holds a four-byte mark, the node count, the tree nodes, the file count, the
// entry table and then the file bytes. SAR_pack sorts the names, builds the tree, compresses where
// asked and writes these parts in that order. SarArchive::open checks the ranges once and the
// lookups rely on it, so it must succeed first. A name leads through the tree to a file number,
// then to an entry, then to bytes that are copied or expanded.
constexpr size_t kMaxOffset = 8192;      // 13-bit back-reference distance, plus one
// The format implies 2, the three length bits reach 7 and the extra byte adds up to 255, which
// makes 264 bytes.
constexpr size_t kMaxRef = 2 + 7 + 255;  // longest back reference
constexpr size_t kMaxLiteral = 32;       // longest literal run
constexpr size_t kHashBits = 14;
constexpr size_t kNodeSize = 8;
constexpr size_t kEntrySize = 12;
// read() allocates what an entry's unpacked field says, so open() refuses anything above these 64
// MiB.
constexpr uint32_t kMaxUnpacked = 64u << 20;  // a UI file is far smaller; guards a damaged size field

uint32_t rd32(const uint8_t* p) {
    // The top byte is cast first because a value of 128 or more shifted by 24 does not fit a
    // signed int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t rd16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

// File names are indexed by UTF-16 code units.
std::u16string toUtf16(std::string_view s) {
    std::u16string out;
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        // A byte below 0xC0 stands for itself, which covers ASCII and also a stray continuation
        // byte.
        uint32_t c = b;
        size_t n = 1;
        if (b >= 0xF0) {
            c = b & 0x07;
            n = 4;
        } else if (b >= 0xE0) {
            c = b & 0x0F;
            n = 3;
        } else if (b >= 0xC0) {
            c = b & 0x1F;
            n = 2;
        }
        // A sequence cut off by the end of the text is decoded from the bytes that are left, so
        // nothing past s is read.
        if (i + n > s.size()) n = s.size() - i;
        for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        if (c >= 0x10000) {
            // Code points above 0xFFFF become a surrogate pair: 0x1F600 leaves 0xF600, which gives
            // 0xD83D and 0xDE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

// A link of -1 means no node. Where ch is 0, the end of a name, eq holds the 1-based file number
// instead of a node index.
struct Node {
    char16_t ch;
    int16_t lt = -1, eq = -1, gt = -1;
};

// Inserts name (with its terminating 0) below node index 'at'; false when the tree grows too big.
bool insertName(std::vector<Node>& nodes, const std::u16string& name, int16_t fileNo) {
    size_t pos = 0;
    int idx = 0;
    auto newNode = [&](char16_t ch) -> int {
        // Links are int16_t, so the highest index is 32766; open() applies the same limit of 32767
        // nodes.
        if (nodes.size() >= 32767) return -1;
        nodes.push_back(Node{ch});
        return static_cast<int>(nodes.size() - 1);
    };
    if (nodes.empty() && newNode(name[0]) < 0) return false;
    for (;;) {
        char16_t ch = name[pos];
        // lt and gt try another character for the same position, eq moves on to the next position.
        // With "ab" stored, adding "ac" matches a, follows eq to b and hangs c on b's gt link.
        Node& n = nodes[idx];
        int16_t Node::*link;
        if (ch < n.ch)
            link = &Node::lt;
        else if (ch > n.ch)
            link = &Node::gt;
        else {
            if (ch == 0) {
                nodes[idx].eq = fileNo;
                return true;
            }
            ++pos;
            link = &Node::eq;
        }
        if (nodes[idx].*link < 0) {
            int made = newNode(name[pos]);
            if (made < 0) return false;
            // The push in newNode can move the vector's storage and leave n dangling, so the link
            // is set through the index again.
            nodes[idx].*link = static_cast<int16_t>(made);
        }
        idx = nodes[idx].*link;
    }
}

// Median-first insertion keeps the tree shallow for sorted names.
bool insertBalanced(std::vector<Node>& nodes, const std::vector<std::u16string>& names, size_t lo,
                    size_t hi) {
    if (lo >= hi) return true;
    // With three names the second goes in first as file 2, then the first as file 1 and the third
    // as file 3: numbers follow the sorted position, not the insertion order.
    size_t mid = lo + (hi - lo) / 2;
    std::u16string withEnd = names[mid];
    withEnd += char16_t(0);
    return insertName(nodes, withEnd, static_cast<int16_t>(mid + 1)) &&
           insertBalanced(nodes, names, lo, mid) && insertBalanced(nodes, names, mid + 1, hi);
}
}  // namespace

// Scans forward with a table of the latest position for a hash of three bytes. A match first
// flushes the pending literals from litStart, then becomes a back reference; other bytes stay
// pending. SAR_pack takes an empty result as the sign to store the data as is.
std::vector<uint8_t> SAR_lzfCompress(const uint8_t* in, size_t size) {
    std::vector<uint8_t> out;
    if (size < 4) return out;
    out.reserve(size);
    std::vector<int64_t> table(size_t(1) << kHashBits, -1);
    auto hash = [&](size_t i) {
        uint32_t v = in[i] << 16 | in[i + 1] << 8 | in[i + 2];
        return ((v * 2654435761u) >> (32 - kHashBits)) & ((1u << kHashBits) - 1);
    };
    size_t litStart = 0;
    auto flushLiterals = [&](size_t end) {
        while (litStart < end) {
            size_t run = std::min(kMaxLiteral, end - litStart);
            // Literal control bytes are 0 to 31, the run length less one. A back reference has at
            // least 1 in its top three bits, so the two cannot be confused.
            out.push_back(static_cast<uint8_t>(run - 1));
            out.insert(out.end(), in + litStart, in + litStart + run);
            litStart += run;
        }
    };
    size_t i = 0;
    while (i + 2 < size) {
        uint32_t h = hash(i);
        int64_t ref = table[h];
        table[h] = static_cast<int64_t>(i);
        // Different bytes can share a hash, so the three bytes are compared as well. A distance
        // above 8192 does not fit the 13 bits.
        if (ref >= 0 && i - ref <= kMaxOffset && std::memcmp(in + ref, in + i, 3) == 0) {
            size_t maxLen = std::min(kMaxRef, size - i);
            size_t len = 3;
            while (len < maxLen && in[ref + len] == in[i + len]) ++len;
            flushLiterals(i);
            // Distance is stored less one and length less two. A match of 5 bytes at distance 300
            // gives off 299 and l 3, written as the bytes 97 and 43.
            size_t off = i - ref - 1;
            size_t l = len - 2;
            if (l < 7) {
                out.push_back(static_cast<uint8_t>((l << 5) | (off >> 8)));
            } else {
                out.push_back(static_cast<uint8_t>((7 << 5) | (off >> 8)));
                out.push_back(static_cast<uint8_t>(l - 7));
            }
            out.push_back(static_cast<uint8_t>(off & 0xFF));
            // Positions inside the match are entered too, so later data can refer to them; k + 2 <
            // size keeps the hash within the input.
            for (size_t k = i + 1; k < i + len && k + 2 < size; ++k) table[hash(k)] = static_cast<int64_t>(k);
            i += len;
            litStart = i;
            if (out.size() >= size) return {};
        } else {
            ++i;
        }
    }
    flushLiterals(size);
    if (out.size() >= size) return {};
    return out;
}

// A control byte below 32 starts a literal run, a larger one a back reference. Limits are tested
// before bytes are copied, but a false result can leave out partly written.
bool SAR_lzfDecompress(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
    size_t ip = 0, op = 0;
    while (ip < inSize) {
        unsigned ctrl = in[ip++];
        if (ctrl < 32) {
            size_t run = ctrl + 1;
            if (ip + run > inSize || op + run > outSize) return false;
            std::memcpy(out + op, in + ip, run);
            ip += run;
            op += run;
        } else {
            size_t len = ctrl >> 5;
            if (len == 7) {
                if (ip >= inSize) return false;
                len += in[ip++];
            }
            if (ip >= inSize) return false;
            size_t back = ((ctrl & 0x1F) << 8) + in[ip++] + 1;
            len += 2;
            if (back > op || op + len > outSize) return false;
            // With back 1 and len 4 the last byte is repeated four times, because a byte just
            // written is the source of the next. A block copy would not give that.
            for (size_t k = 0; k < len; ++k, ++op) out[op] = out[op - back];  // overlapping copy
        }
    }
    return op == outSize;
}

std::vector<uint8_t> SAR_pack(std::vector<SarPackEntry> entries) {
    // Sorting by UTF-16 units puts equal names side by side, so a comparison with the previous
    // name finds duplicates.
    std::sort(entries.begin(), entries.end(),
              [](auto& a, auto& b) { return toUtf16(a.name) < toUtf16(b.name); });
    std::vector<std::u16string> names;
    for (auto& e : entries) {
        auto n = toUtf16(e.name);
        // 0 ends a name in the tree, so a name cannot contain it.
        if (n.empty() || n.find(char16_t(0)) != std::u16string::npos) return {};
        if (!names.empty() && names.back() == n) return {};
        names.push_back(std::move(n));
    }
    if (entries.size() > 32767) return {};
    std::vector<Node> nodes;
    if (!insertBalanced(nodes, names, 0, names.size())) return {};

    std::vector<std::vector<uint8_t>> stored(entries.size());
    std::vector<uint32_t> unpacked(entries.size(), 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].compress) stored[i] = SAR_lzfCompress(entries[i].data.data(), entries[i].data.size());
        if (!stored[i].empty())
            unpacked[i] = static_cast<uint32_t>(entries[i].data.size());
        else
            stored[i] = std::move(entries[i].data);
    }
    std::vector<uint8_t> out = {'S', 'A', 'r', 0};
    put32(out, static_cast<uint32_t>(nodes.size()));
    for (auto& n : nodes) {
        put16(out, n.ch);
        put16(out, static_cast<uint16_t>(n.lt));
        put16(out, static_cast<uint16_t>(n.eq));
        put16(out, static_cast<uint16_t>(n.gt));
    }
    put32(out, static_cast<uint32_t>(entries.size()));
    // Offsets count from the start of the block, so the data begins behind the entry table written
    // below. Without entries the archive is 12 bytes, the least open() accepts.
    uint64_t offset = out.size() + kEntrySize * entries.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (offset + stored[i].size() > UINT32_MAX) return {};
        put32(out, static_cast<uint32_t>(offset));
        put32(out, static_cast<uint32_t>(stored[i].size()));
        put32(out, unpacked[i]);
        offset += stored[i].size();
    }
    for (auto& s : stored) out.insert(out.end(), s.begin(), s.end());
    return out;
}

bool SarArchive::open(const uint8_t* block, size_t size) {
    // Cleared first, so a failed open leaves the reader closed even if it held an archive before.
    block_ = nullptr;
    if (!block || size < 12 || std::memcmp(block, "SAr", 4) != 0) return false;
    uint64_t n = rd32(block + 4);
    // The counts are widened to 64 bits, so these products cannot wrap before they are compared
    // with size.
    if (n > 32767 || 8 + kNodeSize * n + 4 > size) return false;
    uint64_t f = rd32(block + 8 + kNodeSize * n);
    uint64_t entriesAt = 12 + kNodeSize * n;
    if (entriesAt + kEntrySize * f > size) return false;
    for (uint64_t i = 0; i < f; ++i) {
        const uint8_t* e = block + entriesAt + kEntrySize * i;
        uint64_t off = rd32(e), len = rd32(e + 4);
        if (off + len > size || rd32(e + 8) > kMaxUnpacked) return false;
    }
    block_ = block;
    size_ = size;
    nodeCount_ = n;
    fileCount_ = f;
    entriesAt_ = entriesAt;
    return true;
}

uint32_t SarArchive::fileNumber(std::string_view name) const {
    if (!block_ || nodeCount_ == 0) return 0;
    std::u16string key = toUtf16(name);
    if (key.find(char16_t(0)) != std::u16string::npos) return 0;
    key += char16_t(0);
    size_t pos = 0;
    int64_t idx = 0;
    // A sound tree is walked in fewer steps than it has nodes plus name characters; this bounds a damaged
    // one.
    for (size_t steps = 0; steps <= nodeCount_ + key.size(); ++steps) {
        // A missing branch is -1 and ends the search here, as does an index outside the node
        // table.
        if (idx < 0 || static_cast<size_t>(idx) >= nodeCount_) return 0;
        const uint8_t* node = block_ + 8 + kNodeSize * idx;
        char16_t ch = rd16(node);
        auto lt = static_cast<int16_t>(rd16(node + 2));
        auto eq = static_cast<int16_t>(rd16(node + 4));
        auto gt = static_cast<int16_t>(rd16(node + 6));
        // pos advances only after a nonzero match, so it stays within key and its final 0.
        char16_t want = key[pos];
        if (want < ch)
            idx = lt;
        else if (want > ch)
            idx = gt;
        else if (want == 0)
            return eq > 0 && static_cast<size_t>(eq) <= fileCount_ ? static_cast<uint32_t>(eq) : 0;
        else {
            ++pos;
            idx = eq;
        }
    }
    return 0;
}

bool SarArchive::entry(uint32_t fileNo, uint32_t& offset, uint32_t& stored, uint32_t& unpacked) const {
    if (!block_ || fileNo == 0 || fileNo > fileCount_) return false;
    const uint8_t* e = block_ + entriesAt_ + kEntrySize * (fileNo - 1);
    offset = rd32(e);
    stored = rd32(e + 4);
    unpacked = rd32(e + 8);
    return true;
}

bool SarArchive::read(std::string_view name, std::vector<uint8_t>& out) const {
    uint32_t off, stored, unpacked;
    // An absent name gives file number 0, which entry() refuses, so no separate test is needed.
    if (!entry(fileNumber(name), off, stored, unpacked)) return false;
    if (unpacked == 0) {
        out.assign(block_ + off, block_ + off + stored);
        return true;
    }
    out.resize(unpacked);
    if (SAR_lzfDecompress(block_ + off, stored, out.data(), unpacked)) return true;
    // Partly expanded bytes are dropped so that they are not taken for content.
    out.clear();
    return false;
}
