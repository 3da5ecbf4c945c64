/*
 * Grows points breadth-first: sample() takes a parent from a queue and draws candidates in a shell
 * around it, and add() stores the accepted ones and queues them as later parents. A grid of cells,
 * either a padded dense array or a hash map, heads linked lists of points, so a distance test
 * reads nearby cells only. The points, cell heads, occupied bits and, with a grading geometry,
 * radii must stay in step, so insertion goes through add(). All random numbers come from one
 * generator, which makes the order of the draws part of the result.
 */
#include "particles/poisson_disk.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace tervane {

using geometry::Point3f;

// next_ starts at kWords, so the first draw calls refill() and the seeded words themselves are
// never handed out.
Mt19937Block::Mt19937Block(std::uint32_t seed) {
    state_[0] = seed;
    for (std::uint32_t i = 1; i < kWords; ++i)
        state_[i] = 1812433253U * (state_[i - 1] ^ (state_[i - 1] >> 30)) + i;
}

// The default build's vectoriser cost model leaves the twist loops scalar; they are integer
// operations, so vector code gives the same words.
#if defined(__GNUC__) && !defined(__clang__)
#define TERVANE_VECTOR_LOOP __attribute__((optimize("vect-cost-model=dynamic")))
#else
#define TERVANE_VECTOR_LOOP
#endif

TERVANE_VECTOR_LOOP void Mt19937Block::refill() {
    constexpr std::size_t m = 397, split = kWords - m;
    constexpr std::uint32_t upper = 0x80000000U, lower = 0x7fffffffU, matrix = 0x9908b0dfU;
    std::uint32_t* s = state_.data();
    const auto twist = [](std::uint32_t a, std::uint32_t b, std::uint32_t far) {
        const std::uint32_t y = (a & upper) | (b & lower);
        // The subtraction turns the low bit of y into a mask of all ones or all zeros, which
        // applies the matrix without a branch.
        return far ^ (y >> 1) ^ ((0U - (y & 1U)) & matrix);
    };
    // Words below the split read words not yet twisted in this round; the rest read words
    // twisted 227 places earlier, so each loop has no dependence within a vector.
    for (std::size_t i = 0; i < split; ++i)
        s[i] = twist(s[i], s[i + 1], s[i + m]);
    for (std::size_t i = split; i < kWords - 1; ++i)
        s[i] = twist(s[i], s[i + 1], s[i - split]);
    // The last word pairs with s[0] as already twisted in this round, so it must follow both
    // loops.
    s[kWords - 1] = twist(s[kWords - 1], s[0], s[m - 1]);
    // Tempered words go to out_ because the next round has to twist the untempered state.
    for (std::size_t i = 0; i < kWords; ++i) {
        std::uint32_t y = s[i];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680U;
        y ^= (y << 15) & 0xefc60000U;
        y ^= y >> 18;
        out_[i] = y;
    }
    next_ = 0;
}

PoissonDiskSampler::PoissonDiskSampler(std::shared_ptr<const geometry::GeometryDistance> distance,
                                       float coarse, float fine, bool uniform, Point3f box_min,
                                       Point3f box_max, std::int32_t grading_kind,
                                       const geometry::ShapeRecord& grading_shape, float transition,
                                       std::int64_t expected, std::int64_t dense_cell_limit)
    : distance_(std::move(distance)), uniform_(uniform), min_(box_min), max_(box_max),
      grading_kind_(grading_kind), grading_shape_(grading_shape), transition_(transition) {
    const float k = uniform ? 0.9f : 0.845f;
    rc_ = coarse * k;
    rf_ = fine * k;
    // The factor is 1 / sqrt(3), so a cell's diagonal equals rc_. Graded radii can be smaller than
    // that, so one cell may hold several points and needs a list.
    cell_ = rc_ * 0.57735026f;
    const float lo[3] = {min_.x, min_.y, min_.z}, hi[3] = {max_.x, max_.y, max_.z};
    double total = 1.0;
    for (int d = 0; d < 3; ++d) {
        // The extra cell gives the upper face a valid index: an extent of 10 with cells of 2 makes
        // 6 cells, and a point at the maximum has quotient 5.
        n_[d] = static_cast<std::int64_t>(std::ceil((hi[d] - lo[d]) / cell_)) + 1;
        pad_[d] = n_[d] + 2;
        total *= static_cast<double>(n_[d]);
    }
    sparse_ = total > static_cast<double>(dense_cell_limit);
    const auto reserve = static_cast<std::size_t>(std::max<std::int64_t>(expected, 0));
    if (sparse_) {
        cells_.max_load_factor(1.0f);
        cells_.reserve(reserve);
    } else {
        const auto slots = static_cast<std::size_t>(pad_[0] * pad_[1] * pad_[2]);
        dense_.assign(slots, -1);
        // occupied3 loads two bytes from s >> 3, so the array must reach one byte past the last
        // slot's flag.
        occupied_.assign(slots / 8 + 2, 0);
    }
    // t counts x + 3 y + 9 z, so around_[13] is the offset of the middle cell from the lowest
    // corner.
    for (int t = 0; t < 27; ++t)
        around_[t] = t % 3 + pad_[0] * ((t / 3) % 3 + pad_[1] * (t / 9));
    for (int r = 0; r < 9; ++r)
        rows_[r] = around_[3 * r];
    points_.reserve(reserve);
    if (grading_kind_ >= 0) radius_.reserve(reserve);
    queue_.reserve(std::min<std::size_t>(reserve, 8192) + 64);
}

float PoissonDiskSampler::uniform_draw(float a, float b) {
    const std::uint32_t y = random_();
    // The top 24 bits fit a float exactly and the factor is 2^-24, so the fraction stays below 1;
    // rounding of the sum can still return b.
    return a + (b - a) * (5.9604645e-08f * static_cast<float>(y >> 8));
}

std::int64_t PoissonDiskSampler::cell_of(Point3f p, std::int64_t* c) const {
    const float x[3] = {p.x - min_.x, p.y - min_.y, p.z - min_.z};
    for (int d = 0; d < 3; ++d) {
        // The float clamp comes first because converting a value beyond the integer's range is
        // undefined. With 6 cells, a quotient of 7.3 ends in cell 5 and -2.6 in cell 0.
        const float v = std::trunc(x[d] / cell_);
        c[d] = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::clamp(v, -1.0f, 4.0e18f)), 0,
                                        n_[d] - 1);
    }
    return c[0] + n_[0] * (c[1] + n_[1] * c[2]);
}

void PoissonDiskSampler::cell_in_box(Point3f p, std::int64_t* c) const {
    // p - min lies in [0, max - min], so the quotient lies in [0, n - 1]: truncation is the
    // conversion and the clamps of cell_of keep every value.
    const float x[3] = {p.x - min_.x, p.y - min_.y, p.z - min_.z};
    for (int d = 0; d < 3; ++d)
        c[d] = std::min(static_cast<std::int64_t>(x[d] / cell_), n_[d] - 1);
}

std::uint32_t PoissonDiskSampler::occupied3(std::int64_t s) const {
    std::uint16_t w;
    // Three flags starting at bit 7 span two bytes, hence the 16-bit load; memcpy permits it at an
    // odd address.
    std::memcpy(&w, occupied_.data() + (s >> 3), sizeof w);
    return (static_cast<std::uint32_t>(w) >> (s & 7)) & 7U;
}

std::int32_t PoissonDiskSampler::cell_head(const std::int64_t* c) const {
    if (!sparse_) return dense_[static_cast<std::size_t>(slot(c[0], c[1], c[2]))];
    const auto it = cells_.find(c[0] + n_[0] * (c[1] + n_[1] * c[2]));
    return it == cells_.end() ? -1 : it->second;
}

void PoissonDiskSampler::add(Point3f p, const std::int64_t* c) {
    if (grading_kind_ >= 0) {
        const float d = distance_->distance(p, grading_kind_, grading_shape_, transition_).distance;
        // The radius ramps from rf_ at the geometry to rc_ at the transition distance: with 1, 3
        // and a quarter of the way, it is 1.5.
        radius_.push_back(rf_ + (rc_ - rf_) * std::clamp(d / transition_, 0.0f, 1.0f));
    }
    const auto index = static_cast<std::int32_t>(points_.size());
    std::int32_t* head;
    if (sparse_) {
        head = &cells_.try_emplace(c[0] + n_[0] * (c[1] + n_[1] * c[2]), -1).first->second;
    } else {
        const std::int64_t s = slot(c[0], c[1], c[2]);
        head = &dense_[static_cast<std::size_t>(s)];
        occupied_[static_cast<std::size_t>(s >> 3)] |= static_cast<std::uint8_t>(1U << (s & 7));
    }
    // The new point links to the old head: after points 4 and 9 enter a cell, the head is 9, its
    // next is 4 and that one's next is -1.
    points_.push_back({p.x, p.y, p.z, *head});
    *head = index;
    queue_.push_back(index);
}

// Neither the box nor the spacing is tested here. Points added before sample() replace its random
// seed and act as the first parents.
void PoissonDiskSampler::addPoint(Point3f p) {
    std::int64_t c[3];
    cell_of(p, c);
    add(p, c);
}

bool PoissonDiskSampler::far_enough_uniform(Point3f p, const std::int64_t* c) const {
    const std::int64_t corner = slot(c[0], c[1], c[2]) - around_[13];
    std::uint32_t cells = 0;
    for (int r = 0; r < 9; ++r)
        cells |= occupied3(corner + rows_[r]) << (3 * r);
    const float rc2 = rc_ * rc_;
    const std::int32_t* head = dense_.data() + corner;
    const Point* points = points_.data();
    // Bit t of the mask matches around_[t]; each step clears the lowest set bit, so empty cells
    // cost nothing.
    for (; cells != 0; cells &= cells - 1)
        for (std::int32_t q = head[around_[std::countr_zero(cells)]]; q >= 0; q = points[q].next) {
            const Point& s = points[q];
            const float dx = s.x - p.x, dy = s.y - p.y, dz = s.z - p.z;
            if (dx * dx + dy * dy + dz * dz < rc2) return false;
        }
    return true;
}

bool PoissonDiskSampler::far_enough(Point3f p, const std::int64_t* cc, float parent_radius) const {
    const std::int64_t m =
        uniform_ ? 1
                 : static_cast<std::int64_t>(std::ceil(std::max(rc_, parent_radius) / cell_)) + 1;
    const float rc2 = rc_ * rc_;
    const Point* points = points_.data();
    std::int64_t lo[3], hi[3];
    for (int d = 0; d < 3; ++d) {
        // The clamp matters in both storages: an x index of -1 would alias the end of another row
        // in the flat key, and the dense padding is only one cell deep.
        lo[d] = std::max<std::int64_t>(cc[d] - m, 0);
        hi[d] = std::min(cc[d] + m, n_[d] - 1);
    }
    std::int64_t c[3];
    for (c[2] = lo[2]; c[2] <= hi[2]; ++c[2])
        for (c[1] = lo[1]; c[1] <= hi[1]; ++c[1])
            for (c[0] = lo[0]; c[0] <= hi[0]; ++c[0])
                for (std::int32_t q = cell_head(c); q >= 0; q = points[q].next) {
                    const Point& s = points[q];
                    const float dx = s.x - p.x, dy = s.y - p.y, dz = s.z - p.z;
                    const float d2 = dx * dx + dy * dy + dz * dz;
                    // The candidate's own radius is not known until add(), so its parent's stands
                    // in. The smaller of the two counts: at distance 1.2, radii 1.5 and 1.0 accept
                    // the candidate.
                    const float r = uniform_ ? rc_ : std::min(parent_radius, radius(q));
                    if (d2 < (uniform_ ? rc2 : r * r)) return false;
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
    const bool dense_uniform = uniform_ && !sparse_;
    while (head_ < queue_.size()) {
        const std::int32_t a = queue_[head_++];
        // Compact the consumed front now and then, so the queue does not grow without bound.
        if (head_ > 4096 && head_ * 2 > queue_.size()) {
            queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
        // This must be a copy, since add() can reallocate points_ during the attempts.
        const Point parent = points_[static_cast<std::size_t>(a)];
        const float parent_radius = radius(a);
        const float r = uniform_ ? rc_ : parent_radius;
        bool success = false;
        attempts_ += 30;
        for (int attempt = 0; attempt < 30; ++attempt) {
            const float rho = uniform_draw(r, 2.0f * r);
            const float theta = uniform_draw(0.0f, kTwoPi);
            const float phi = uniform_draw(0.0f, kPi);
            const Point3f c{parent.x + rho * (std::sin(phi) * std::cos(theta)),
                            parent.y + rho * (std::sin(phi) * std::sin(theta)),
                            parent.z + rho * std::cos(phi)};
            // This test has to precede cell_in_box, which does not clamp below zero.
            if (c.x < min_.x || c.x > max_.x || c.y < min_.y || c.y > max_.y || c.z < min_.z ||
                c.z > max_.z)
                continue;
            std::int64_t cc[3];
            cell_in_box(c, cc);
            if (!(dense_uniform ? far_enough_uniform(c, cc) : far_enough(c, cc, parent_radius)))
                continue;
            add(c, cc);
            success = true;
        }
        // A parent that gained a point goes to the back of the queue for another round; one whose
        // 30 candidates all failed is dropped, which lets the loop end.
        if (success) queue_.push_back(a);
    }
    std::vector<Point3f> out;
    out.reserve(points_.size());
    for (const Point& p : points_)
        out.push_back({p.x, p.y, p.z});
    return out;
}

} // namespace tervane
