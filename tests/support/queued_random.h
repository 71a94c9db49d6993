#pragma once
// A random source for tests: serves queued values in order and records every range asked, so a test
// pins each roll of the code it drives and can check which rolls were made. Installed for the
// calling thread while it lives.

#include <gtest/gtest.h>

#include <deque>
#include <utility>
#include <vector>

#include "core/random.h"

class QueuedRandom final : public RandomSource {
  public:
    QueuedRandom() : previous_(UTIL_setRandomSource(this)) {}
    ~QueuedRandom() { UTIL_setRandomSource(previous_); }
    QueuedRandom(const QueuedRandom&) = delete;
    QueuedRandom& operator=(const QueuedRandom&) = delete;

    QueuedRandom& push(int value) {
        queue_.push_back(value);
        return *this;
    }
    // With a fallback, an empty queue answers it (clamped to the range) instead of failing the test.
    void setFallback(int value) {
        fallback_ = value;
        hasFallback_ = true;
    }
    int draw(int lo, int hi) override {
        asked_.emplace_back(lo, hi);
        if (queue_.empty()) {
            if (!hasFallback_) ADD_FAILURE() << "unexpected draw in " << lo << ".." << hi;
            return hasFallback_ ? fallback_ : lo;
        }
        const int v = queue_.front();
        queue_.pop_front();
        if (v < lo || v > hi) ADD_FAILURE() << "queued " << v << " outside " << lo << ".." << hi;
        return v;
    }
    const std::vector<std::pair<int, int>>& asked() const { return asked_; }
    size_t left() const { return queue_.size(); }

  private:
    RandomSource* previous_;
    std::deque<int> queue_;
    std::vector<std::pair<int, int>> asked_;
    int fallback_ = 0;
    bool hasFallback_ = false;
};
