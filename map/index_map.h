#pragma once
// Id-to-row map of the data tables: a dense array when the ids are packed, a hash map when they are sparse.

#include <cstdint>
#include <unordered_map>
#include <vector>

class IndexMap {  // PENDING(map): the least form the message text tables need
  public:
    // Prepares the map for keys 0..highestKey and about `count` entries; every key maps to -1.
    // False when highestKey is negative or the memory cannot be had.
    bool setup(int64_t highestKey, int64_t count);
    // Maps key to row; keys outside 0..highestKey are ignored.
    void set(int64_t key, int row);
    // The row of key, or -1.
    int get(int64_t key) const;
    void clear();

  private:
    int64_t highest_ = -1;
    bool dense_ = true;
    std::vector<int> rows_;
    std::unordered_map<int64_t, int> sparse_;
};
