// Id-to-row map of the data tables.

#include "map/index_map.h"

#include <cstddef>
#include <new>

namespace {
// A dense array wastes at most this many empty places per entry (plus a small floor) before the
// map switches to hashing: ids of data files are usually packed, sometimes a few far-out ids.
constexpr int64_t kDenseSlack = 8;
constexpr int64_t kDenseFloor = 4096;
}  // namespace

bool IndexMap::setup(int64_t highestKey, int64_t count) {
    clear();
    if (highestKey < 0) return false;
    if (count < 0) count = 0;
    highest_ = highestKey;
    dense_ = highestKey + 1 <= count * kDenseSlack + kDenseFloor;
    try {
        if (dense_)
            rows_.assign(static_cast<std::size_t>(highestKey + 1), -1);
        else
            sparse_.reserve(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        clear();
        return false;
    }
    return true;
}

void IndexMap::set(int64_t key, int row) {
    if (key < 0 || key > highest_) return;
    if (dense_)
        rows_[static_cast<std::size_t>(key)] = row;
    else
        sparse_[key] = row;
}

int IndexMap::get(int64_t key) const {
    if (key < 0 || key > highest_) return -1;
    if (dense_) return rows_[static_cast<std::size_t>(key)];
    auto it = sparse_.find(key);
    return it == sparse_.end() ? -1 : it->second;
}

void IndexMap::clear() {
    highest_ = -1;
    dense_ = true;
    rows_.clear();
    rows_.shrink_to_fit();
    sparse_.clear();
}
