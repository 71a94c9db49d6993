#pragma once
// The sample installation's floors loaded in the test process, so an end-to-end test can plan walking
// routes and know the map bytes the server sends.

#include <string>

namespace e2e {

class SampleFloors {
  public:
    // Reads the image table, the floors of map set 0 and the warp file of the installation at `dir`.
    explicit SampleFloors(const std::string& dir, int objects = 256);
    ~SampleFloors();
    SampleFloors(const SampleFloors&) = delete;
    SampleFloors& operator=(const SampleFloors&) = delete;
    bool ok() const { return ok_; }

    // Straight steps ('a' north, 'c' east, 'e' south, 'g' west) over walkable cells of map set 0, the
    // shortest way; empty when (x1, y1) cannot be reached.
    std::string route(int floor, int x0, int y0, int x1, int y1) const;

  private:
    bool ok_ = false;
};

}  // namespace e2e
