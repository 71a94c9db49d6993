#pragma once
// Id-to-row map of the data tables and the message texts: a dense array when the ids are packed, a
// hash map when the id range is both large and sparse. Absent keys read as -1.

#include <cstdint>
#include <unordered_map>

class IndexMap {
  public:
    // Ranges up to this many ints (40 MiB) always get the dense array.
    static constexpr int64_t kDenseLimit = 0xA00000;

    IndexMap() = default;
    IndexMap(const IndexMap&) = delete;
    IndexMap& operator=(const IndexMap&) = delete;
    ~IndexMap();

    // Prepares keys 0..range-1 for about `entries` rows: hash mode when range > max(kDenseLimit,
    // 3 x entries), else a dense array with every entry -1. 1, or 0 when the array cannot be had
    // (the map then answers -1 for every key).
    int init(int64_t range, int64_t entries);
    // The same for keys 0..highestKey; false for a negative highestKey or no memory.
    bool setup(int64_t highestKey, int64_t count);
    // Stores value under key; negative keys and (dense) keys outside the range are ignored.
    void set(int64_t key, int value);
    // The stored value, or -1.
    int get(int64_t key) const;
    void clear();
    bool dense() const { return rows_ != nullptr; }
    bool initialised() const { return initialised_; }

  private:
    int32_t* rows_ = nullptr;  // dense mode (tracked allocator)
    int64_t size_ = 0;
    std::unordered_map<int64_t, int>* hash_ = nullptr;  // hash mode
    bool initialised_ = false;
};
