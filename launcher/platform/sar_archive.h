// The launcher's UI resource archive ("SAr"): LZF codec, packer and reader of the packed-resource layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// LZF-compresses data; empty when the data would not get smaller.
std::vector<uint8_t> SAR_lzfCompress(const uint8_t* data, size_t size);
// Expands LZF data into exactly outSize bytes; false on malformed input or a size mismatch.
bool SAR_lzfDecompress(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize);

struct SarPackEntry {
    std::string name;  // path relative to the archive root, UTF-8
    std::vector<uint8_t> data;
    bool compress = false;  // stored LZF-compressed when that makes it smaller
};

// Builds an archive: file numbers follow the sorted order of the names. Empty on bad input
// (duplicate or empty names, too many nodes).
std::vector<uint8_t> SAR_pack(std::vector<SarPackEntry> entries);

// Reads an archive in place: the block must outlive the reader.
class SarArchive {
  public:
    bool open(const uint8_t* block, size_t size);
    bool isOpen() const { return block_ != nullptr; }
    size_t fileCount() const { return fileCount_; }
    size_t nodeCount() const { return nodeCount_; }
    // 1-based file number of a name, 0 when the name is not in the archive.
    uint32_t fileNumber(std::string_view name) const;
    // The file's content (expanded when compressed); false when absent or damaged.
    bool read(std::string_view name, std::vector<uint8_t>& out) const;
    // Offset, stored size and unpacked size (0 = stored as is) of a file number.
    bool entry(uint32_t fileNo, uint32_t& offset, uint32_t& stored, uint32_t& unpacked) const;

  private:
    const uint8_t* block_ = nullptr;
    size_t size_ = 0;
    size_t nodeCount_ = 0;
    size_t fileCount_ = 0;
    size_t entriesAt_ = 0;
};
