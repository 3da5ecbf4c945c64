#pragma once
// Variable-radius Poisson-disk sampling of a box: points no closer than a radius taken from
// the local spacing, grown outwards from one random seed in first-in first-out order. The
// random source always starts from the same seed, so one input gives one point sequence.

#include "particles/geometry_query_classes.hpp"

#include <cstdint>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

namespace tervane {

class PoissonDiskSampler {
  public:
    // Cells above this count are kept in a hash map instead of a dense array.
    static constexpr std::int64_t kDenseCellLimit = 50000000;

    PoissonDiskSampler(std::shared_ptr<const geometry::GeometryDistance> distance, float coarse,
                       float fine, bool uniform, geometry::Point3f box_min,
                       geometry::Point3f box_max, std::int32_t grading_kind,
                       const geometry::ShapeRecord& grading_shape, float transition,
                       std::int64_t expected);

    // The points in the order in which they were added.
    std::vector<geometry::Point3f> sample();

    void addPoint(geometry::Point3f p);

    bool sparse() const { return sparse_; }
    float cell_size() const { return cell_; }
    // Candidates drawn by the last sample.
    std::int64_t attempts() const { return attempts_; }

  private:
    struct Point {
        float x, y, z, radius;
    };
    float uniform_draw(float a, float b);
    std::int64_t cell_of(geometry::Point3f p, std::int64_t* c) const;
    // The last point entered in a cell, -1 for none; next_ links to the one before.
    std::int32_t cell_head(std::int64_t index) const;
    bool far_enough(geometry::Point3f c, float parent_radius) const;

    std::shared_ptr<const geometry::GeometryDistance> distance_;
    float rc_, rf_;
    bool uniform_;
    geometry::Point3f min_, max_;
    std::int32_t grading_kind_;
    geometry::ShapeRecord grading_shape_;
    float transition_;
    float cell_;
    std::int64_t n_[3];
    bool sparse_;
    // Each cell's list of points: its last point, linked through next_ to the earlier ones.
    std::vector<std::int32_t> dense_;
    std::unordered_map<std::int64_t, std::int32_t> cells_;
    std::vector<std::int32_t> next_;
    std::vector<Point> points_;
    std::vector<std::int32_t> queue_;
    std::size_t head_ = 0;
    std::int64_t attempts_ = 0;
    std::mt19937 random_{1U};
};

} // namespace tervane
