#include "particles/poisson_disk.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

using geometry::Point3f;

PoissonDiskSampler::PoissonDiskSampler(std::shared_ptr<const geometry::GeometryDistance> distance,
                                       float coarse, float fine, bool uniform, Point3f box_min,
                                       Point3f box_max, std::int32_t grading_kind,
                                       const geometry::ShapeRecord& grading_shape, float transition,
                                       std::int64_t expected)
    : distance_(std::move(distance)), uniform_(uniform), min_(box_min), max_(box_max),
      grading_kind_(grading_kind), grading_shape_(grading_shape), transition_(transition) {
    const float k = uniform ? 0.9f : 0.845f;
    rc_ = coarse * k;
    rf_ = fine * k;
    cell_ = rc_ * 0.57735026f;
    const float lo[3] = {min_.x, min_.y, min_.z}, hi[3] = {max_.x, max_.y, max_.z};
    double total = 1.0;
    for (int d = 0; d < 3; ++d) {
        n_[d] = static_cast<std::int64_t>(std::ceil((hi[d] - lo[d]) / cell_)) + 1;
        total *= static_cast<double>(n_[d]);
    }
    sparse_ = total > static_cast<double>(kDenseCellLimit);
    const auto reserve = static_cast<std::size_t>(std::max<std::int64_t>(expected, 0));
    if (sparse_) {
        cells_.max_load_factor(1.0f);
        cells_.reserve(reserve);
    } else {
        dense_.assign(static_cast<std::size_t>(n_[0] * n_[1] * n_[2]), -1);
    }
    points_.reserve(reserve);
    next_.reserve(reserve);
}

float PoissonDiskSampler::uniform_draw(float a, float b) {
    const std::uint32_t y = static_cast<std::uint32_t>(random_());
    return a + (b - a) * (5.9604645e-08f * static_cast<float>(y >> 8));
}

std::int64_t PoissonDiskSampler::cell_of(Point3f p, std::int64_t* c) const {
    const float x[3] = {p.x - min_.x, p.y - min_.y, p.z - min_.z};
    for (int d = 0; d < 3; ++d) {
        const float v = std::trunc(x[d] / cell_);
        c[d] = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::clamp(v, -1.0f, 4.0e18f)), 0,
                                        n_[d] - 1);
    }
    return c[0] + n_[0] * (c[1] + n_[1] * c[2]);
}

std::int32_t PoissonDiskSampler::cell_head(std::int64_t index) const {
    if (!sparse_) return dense_[static_cast<std::size_t>(index)];
    const auto it = cells_.find(index);
    return it == cells_.end() ? -1 : it->second;
}

void PoissonDiskSampler::addPoint(Point3f p) {
    float radius = rc_;
    if (grading_kind_ >= 0) {
        const float d = distance_->distance(p, grading_kind_, grading_shape_, transition_).distance;
        radius = rf_ + (rc_ - rf_) * std::clamp(d / transition_, 0.0f, 1.0f);
    }
    const auto index = static_cast<std::int32_t>(points_.size());
    points_.push_back({p.x, p.y, p.z, radius});
    std::int64_t c[3];
    const std::int64_t cell = cell_of(p, c);
    std::int32_t& head = sparse_ ? cells_.try_emplace(cell, -1).first->second
                                 : dense_[static_cast<std::size_t>(cell)];
    next_.push_back(head);
    head = index;
    queue_.push_back(index);
}

bool PoissonDiskSampler::far_enough(Point3f c, float parent_radius) const {
    std::int64_t cc[3];
    cell_of(c, cc);
    const std::int64_t m =
        uniform_ ? 1
                 : static_cast<std::int64_t>(std::ceil(std::max(rc_, parent_radius) / cell_)) + 1;
    const float rc2 = rc_ * rc_;
    const std::int32_t* head = sparse_ ? nullptr : dense_.data();
    const std::int32_t* next = next_.data();
    const Point* points = points_.data();
    const std::int64_t i0 = std::max<std::int64_t>(cc[0] - m, 0),
                       i1 = std::min(cc[0] + m, n_[0] - 1);
    const std::int64_t j0 = std::max<std::int64_t>(cc[1] - m, 0),
                       j1 = std::min(cc[1] + m, n_[1] - 1);
    const std::int64_t k0 = std::max<std::int64_t>(cc[2] - m, 0),
                       k1 = std::min(cc[2] + m, n_[2] - 1);
    for (std::int64_t k = k0; k <= k1; ++k)
        for (std::int64_t j = j0; j <= j1; ++j) {
            const std::int64_t row = n_[0] * (j + n_[1] * k);
            for (std::int64_t i = i0; i <= i1; ++i) {
                std::int32_t q = head != nullptr ? head[row + i] : cell_head(row + i);
                for (; q >= 0; q = next[q]) {
                    const Point& s = points[q];
                    const float dx = s.x - c.x, dy = s.y - c.y, dz = s.z - c.z;
                    const float d2 = dx * dx + dy * dy + dz * dz;
                    const float r = uniform_ ? rc_ : std::min(parent_radius, s.radius);
                    if (d2 < (uniform_ ? rc2 : r * r)) return false;
                }
            }
        }
    return true;
}

std::vector<Point3f> PoissonDiskSampler::sample() {
    if (points_.empty()) {
        const float x = uniform_draw(min_.x, max_.x);
        const float y = uniform_draw(min_.y, max_.y);
        const float z = uniform_draw(min_.z, max_.z);
        addPoint({x, y, z});
    }
    constexpr float kTwoPi = 6.2831855f, kPi = 3.1415927f;
    while (head_ < queue_.size()) {
        const std::int32_t a = queue_[head_++];
        // Compact the consumed front now and then, so the queue does not grow without bound.
        if (head_ > 4096 && head_ * 2 > queue_.size()) {
            queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
        const Point parent = points_[static_cast<std::size_t>(a)];
        const float r = uniform_ ? rc_ : parent.radius;
        bool success = false;
        attempts_ += 30;
        for (int attempt = 0; attempt < 30; ++attempt) {
            const float rho = uniform_draw(r, 2.0f * r);
            const float theta = uniform_draw(0.0f, kTwoPi);
            const float phi = uniform_draw(0.0f, kPi);
            const Point3f c{parent.x + rho * (std::sin(phi) * std::cos(theta)),
                            parent.y + rho * (std::sin(phi) * std::sin(theta)),
                            parent.z + rho * std::cos(phi)};
            if (c.x < min_.x || c.x > max_.x || c.y < min_.y || c.y > max_.y || c.z < min_.z ||
                c.z > max_.z)
                continue;
            if (!far_enough(c, parent.radius)) continue;
            addPoint(c);
            success = true;
        }
        if (success) queue_.push_back(a);
    }
    std::vector<Point3f> out;
    out.reserve(points_.size());
    for (const Point& p : points_)
        out.push_back({p.x, p.y, p.z});
    return out;
}

} // namespace tervane
