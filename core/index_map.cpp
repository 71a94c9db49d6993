// Id-to-row map of the data tables.

#include "core/index_map.h"

#include <algorithm>
#include <new>

#include "core/alloc.h"

// Keeps one of two stores: an array filled with -1, or a hash map for large sparse ranges. init
// clears first, so rows_ and hash_ are never both set, and set and get pick the store by the
// non-null pointer. With neither, set does nothing and get answers -1.
IndexMap::~IndexMap() {
    clear();
}

int IndexMap::init(int64_t range, int64_t entries) {
    clear();
    if (range < 0) range = 0;
    if (entries < 0) entries = 0;
    // With 1000 entries a range of 10,485,760 still gets the array and 10,485,761 the hash;
    // 5,000,000 entries move the limit to 15,000,000.
    if (range > std::max<int64_t>(kDenseLimit, 3 * entries)) {
        hash_ = new (std::nothrow) std::unordered_map<int64_t, int>(1);
        if (!hash_) return 0;
        hash_->max_load_factor(1.0f);
        initialised_ = true;
        return 1;
    }
    const int64_t bytes = range * static_cast<int64_t>(sizeof(int32_t));
    // Range 0 still asks for one int, so rows_ is non-null and dense() holds.
    rows_ = static_cast<int32_t*>(MYALLOC(static_cast<int>(bytes > 0 ? bytes : sizeof(int32_t))));
    if (!rows_) return 0;
    std::fill(rows_, rows_ + range, -1);
    size_ = range;
    initialised_ = true;
    return 1;
}

bool IndexMap::setup(int64_t highestKey, int64_t count) {
    if (highestKey < 0) {
        clear();
        return false;
    }
    return init(highestKey + 1, count) == 1;
}

void IndexMap::set(int64_t key, int value) {
    if (key < 0) return;
    if (rows_) {
        if (key < size_) rows_[key] = value;
    } else if (hash_) {
        (*hash_)[key] = value;
    }
}

int IndexMap::get(int64_t key) const {
    if (key < 0) return -1;
    if (rows_) return key < size_ ? rows_[key] : -1;
    if (!hash_ || hash_->empty()) return -1;
    auto it = hash_->find(key);
    return it == hash_->end() ? -1 : it->second;
}

void IndexMap::clear() {
    // Network shutdown releases every tracked block at once; an array it already took back is
    // not released a second time here.
    if (rows_ && MyAllocSize(rows_) >= 0) MYFREE(rows_);
    rows_ = nullptr;
    size_ = 0;
    delete hash_;
    hash_ = nullptr;
    initialised_ = false;
}
