#pragma once
// Variable-radius Poisson-disk sampling of a box: points no closer than a radius taken from
// the local spacing, grown outwards from one random seed in first-in first-out order. The
// random source always starts from the same seed, so one input gives one point sequence.

#include "particles/geometry_query_classes.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tervane {

// The 32-bit Mersenne Twister (the standard library's mt19937 sequence), its 624 words
// twisted and tempered a block at a time so that a draw is a load.
class Mt19937Block {
  public:
    explicit Mt19937Block(std::uint32_t seed);
    std::uint32_t operator()() {
        if (next_ == kWords) refill();
        return out_[next_++];
    }

  private:
    static constexpr std::size_t kWords = 624;
    void refill();
    std::array<std::uint32_t, kWords> state_;
    std::array<std::uint32_t, kWords> out_;
    std::size_t next_ = kWords;
};

class PoissonDiskSampler {
  public:
    // Cells above this count are kept in a hash map instead of a dense array.
    static constexpr std::int64_t kDenseCellLimit = 50000000;

    // dense_cell_limit moves the switch to sparse cells (tests run both storages on one box).
    PoissonDiskSampler(std::shared_ptr<const geometry::GeometryDistance> distance, float coarse,
                       float fine, bool uniform, geometry::Point3f box_min,
                       geometry::Point3f box_max, std::int32_t grading_kind,
                       const geometry::ShapeRecord& grading_shape, float transition,
                       std::int64_t expected, std::int64_t dense_cell_limit = kDenseCellLimit);

    // The points in the order in which they were added.
    std::vector<geometry::Point3f> sample();

    void addPoint(geometry::Point3f p);

    bool sparse() const { return sparse_; }
    float cell_size() const { return cell_; }
    // Candidates drawn by the last sample.
    std::int64_t attempts() const { return attempts_; }

  private:
    // A stored point and the point entered before it in its cell (-1 for none): one load
    // gives the test both.
    struct alignas(16) Point {
        float x, y, z;
        std::int32_t next;
    };
    float uniform_draw(float a, float b);
    // Point q's radius: the coarse one unless a grading geometry gives each its own.
    float radius(std::int32_t q) const {
        return grading_kind_ >= 0 ? radius_[static_cast<std::size_t>(q)] : rc_;
    }
    // Cell coordinates of p (clamped to the grid) and the cell's index i + nx (j + ny k).
    std::int64_t cell_of(geometry::Point3f p, std::int64_t* c) const;
    // The same cell for a point inside the box, where no clamp can bite.
    void cell_in_box(geometry::Point3f p, std::int64_t* c) const;
    // The occupied flags of three cells in a row from slot s on, as bits 0, 1, 2.
    std::uint32_t occupied3(std::int64_t s) const;
    // Slot of cell (i, j, k) in the dense array, which has one empty cell around the grid.
    std::int64_t slot(std::int64_t i, std::int64_t j, std::int64_t k) const {
        return (i + 1) + pad_[0] * ((j + 1) + pad_[1] * (k + 1));
    }
    // The last point entered in a cell, -1 for none; next_ links to the one before.
    std::int32_t cell_head(const std::int64_t* c) const;
    void add(geometry::Point3f p, const std::int64_t* c);
    // The uniform test over a dense grid: the 27 cells around c, with no clamping.
    bool far_enough_uniform(geometry::Point3f p, const std::int64_t* c) const;
    bool far_enough(geometry::Point3f p, const std::int64_t* c, float parent_radius) const;

    std::shared_ptr<const geometry::GeometryDistance> distance_;
    float rc_, rf_;
    bool uniform_;
    geometry::Point3f min_, max_;
    std::int32_t grading_kind_;
    geometry::ShapeRecord grading_shape_;
    float transition_;
    float cell_;
    std::int64_t n_[3];
    std::int64_t pad_[3];
    bool sparse_;
    // Each cell's list of points: its last point, linked through Point::next to the earlier ones.
    std::vector<std::int32_t> dense_;
    // One bit per dense slot, set once a cell holds a point: the 27-cell test reads these
    // (a few hundred bytes around a candidate) and the heads of occupied cells only.
    std::vector<std::uint8_t> occupied_;
    // Slot offsets of the 27 cells (x fastest) from the lowest corner, and of the 9 rows.
    std::int64_t around_[27], rows_[9];
    std::unordered_map<std::int64_t, std::int32_t> cells_;
    std::vector<Point> points_;
    std::vector<float> radius_;
    std::vector<std::int32_t> queue_;
    std::size_t head_ = 0;
    std::int64_t attempts_ = 0;
    Mt19937Block random_{1U};
};

} // namespace tervane
