/*
 * Groups elements and SPH particles into connected pieces and then measures each piece.
 * findFragments gives every element and particle a slot in one union-find forest, elements first,
 * and the connect methods merge slots that share a node, an attachment or an SPH cluster. Slots
 * that end under one root become one FragmentRecord. computeFragmentProperties takes these records
 * with the same blocks, nodes and particles and fills in mass, motion, spin and shape. Its last
 * step turns particle indices into particle numbers, so a set of records can go through it once.
 */
#include "fracture/fragment_finder.hpp"

#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <numeric>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace tervane {

namespace {

bool finite3(const float* x) {
    return std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]);
}

} // namespace

// ---- union-find -------------------------------------------------------------------------------

std::int32_t FragmentFinder::find(std::int32_t x) {
    // Iterative, with the same path compression as the recursive form.
    std::int32_t root = x;
    while (parent_[static_cast<std::size_t>(root)] != root)
        root = parent_[static_cast<std::size_t>(root)];
    // A second walk points each slot on the way straight at the root. With the chain 5 -> 3 -> 1,
    // find(5) leaves both 5 and 3 directly under 1.
    while (parent_[static_cast<std::size_t>(x)] != root) {
        const std::int32_t next = parent_[static_cast<std::size_t>(x)];
        parent_[static_cast<std::size_t>(x)] = root;
        x = next;
    }
    return root;
}

// The root of lower rank goes under the other; on a tie the root of a wins and its rank rises.
// Roots decide the order of the fragments that findFragments returns, so swapping the arguments
// can change that order but not the grouping.
void FragmentFinder::unite(std::int32_t a, std::int32_t b) {
    const std::int32_t x = find(a);
    const std::int32_t y = find(b);
    if (x == y) return;
    auto& rx = rank_[static_cast<std::size_t>(x)];
    auto& ry = rank_[static_cast<std::size_t>(y)];
    if (rx < ry) {
        parent_[static_cast<std::size_t>(x)] = y;
    } else {
        parent_[static_cast<std::size_t>(y)] = x;
        if (rx == ry) ++rx;
    }
}

// ---- elements ---------------------------------------------------------------------------------

void FragmentFinder::connectElements(const std::vector<ElementBlock>& blocks,
                                     const FragmentNodeInput& nodes) {
    // Maps a node to the slot of the first live element met there. Later elements at the node are
    // joined to that slot, which links them all without comparing pairs.
    std::unordered_map<std::int32_t, std::int32_t> first(8);
    first.max_load_factor(1.0f);
    std::size_t total = 0;
    for (const ElementBlock& b : blocks)
        total += static_cast<std::size_t>(b.count) * static_cast<std::size_t>(b.connectivity_nodes);
    // Enough room even when no node is shared, so the table does not rehash while it fills.
    first.reserve(total);
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        const ElementBlock& b = blocks[k];
        for (std::int32_t j = 0; j < b.count; ++j) {
            if (b.failed != nullptr && b.failed[j] != 0) continue;
            const std::int32_t slot = block_offset_[k] + j;
            // Rows lie node_stride apart, but just the first connectivity_nodes places of a row
            // can join elements.
            const std::int32_t* en = b.nodes + std::int64_t{j} * b.node_stride;
            for (std::int32_t c = 0; c < b.connectivity_nodes; ++c) {
                const std::int32_t n = en[c];
                if (n <= 0) continue;
                std::int32_t used = n - 1;
                // A table entry other than 0 replaces the node, counting from 1: if the entry of
                // node 7 is 3, the element is joined at index 2 and so meets the elements that use
                // node 3.
                if (nodes.remap_flag != 0 && nodes.node_table != nullptr &&
                    nodes.node_table[n - 1] != 0)
                    used = nodes.node_table[n - 1] - 1;
                const auto [it, fresh] = first.try_emplace(used, slot);
                if (!fresh) unite(it->second, slot);
            }
        }
    }
}

void FragmentFinder::connectElementSph(const std::vector<ElementBlock>& blocks) {
    // Particle slots follow the element slots, so the rest of the forest is the particle count;
    // particle indices outside it are passed over below.
    const auto particles = static_cast<std::int32_t>(parent_.size()) - element_slots_;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        const ElementBlock& b = blocks[k];
        if (b.attached_sph == nullptr) continue;
        for (std::int32_t j = 0; j < b.count; ++j) {
            if (b.failed != nullptr && b.failed[j] != 0) continue;
            // The list may be shorter than the block; elements past its end have no particles
            // attached.
            if (static_cast<std::size_t>(j) >= b.attached_sph->size()) break;
            for (const std::int32_t p : (*b.attached_sph)[static_cast<std::size_t>(j)])
                if (p >= 0 && p < particles) unite(block_offset_[k] + j, element_slots_ + p);
        }
    }
}

// ---- SPH particles ----------------------------------------------------------------------------

std::int64_t FragmentFinder::cellOf(const float* x) const {
    if (!finite3(x)) return -1;
    const std::int64_t n[3] = {nx_, ny_, nz_};
    std::int64_t i[3];
    for (int a = 0; a < 3; ++a) {
        // A particle on the upper face gives q equal to the cell count, and the clamp puts it in
        // the last cell.
        const double q = (static_cast<double>(x[a]) - lower_[a]) / size_[a];
        i[a] = std::clamp<std::int64_t>(static_cast<std::int64_t>(q), 0, n[a] - 1);
    }
    // x runs fastest: with nx_ = 4 and ny_ = 3, cell (1, 2, 1) has the index 1 + (1 * 3 + 2) * 4 =
    // 21.
    return i[0] + (i[2] * ny_ + i[1]) * nx_;
}

// Builds a cell list: the bounds and the largest radius set the grid, then a counting sort lays
// the particles out cell by cell in sorted_. On false connectSph stops, and no particles are
// clustered.
bool FragmentFinder::buildSphGrid(const SphParticleInput& sph) {
    valid_.clear();
    double g = 0.0;
    for (int a = 0; a < 3; ++a) {
        lower_[a] = 1.0e300;
        upper_[a] = -1.0e300;
    }
    for (std::int32_t i = 0; i < sph.count; ++i) {
        if (sph.removed[i] != 0) continue;
        const float* x = sph.positions + 4 * std::int64_t{i};
        const float r = sph.radii[i];
        // One infinite coordinate would stretch the whole grid, so such particles stay out of it.
        // They are not clustered, but findFragments still puts them in a record unless they are
        // removed.
        if (!finite3(x) || !std::isfinite(r) || !(r > 0.0f)) continue;
        valid_.push_back(i);
        for (int a = 0; a < 3; ++a) {
            lower_[a] = std::min(lower_[a], double{x[a]});
            upper_[a] = std::max(upper_[a], double{x[a]});
        }
        g = std::max(g, double{r});
    }
    valid_particles = static_cast<std::int64_t>(valid_.size());
    if (valid_.empty() || !std::isfinite(g) || !(g > 0.0)) return false;
    std::int64_t n[3];
    // Rounding down makes cells at least g wide: an extent of 10 with g = 3 gives 3 cells of 3.33.
    // An axis shorter than g gets one cell.
    for (int a = 0; a < 3; ++a)
        n[a] = std::max<std::int64_t>(1, static_cast<std::int64_t>((upper_[a] - lower_[a]) / g));
    const double limit = 5.0 * sph.count;
    // Keeps the table to about five cells per particle. For 100 particles the limit is 500, so a
    // 20 x 20 x 20 grid is scaled by cbrt(500 / 8000) = 0.397 to 8 + 1 = 9 per axis, which the
    // loop below reduces further.
    if (static_cast<double>(n[0]) * n[1] * n[2] > limit) {
        const double b = std::cbrt(limit / (static_cast<double>(n[0]) * n[1] * n[2]));
        for (auto& c : n)
            c = std::llround(static_cast<double>(c) * b) + 1;
    }
    // Takes one off each axis that equals the longest until the product is below limit - 1: with a
    // limit of 500, 9 per axis (729 cells) goes to 8 (512) and then 7 (343). A pass that changes
    // nothing, with all axes at 1, ends the loop.
    for (;;) {
        const double before = static_cast<double>(n[0]) * n[1] * n[2];
        if (!(before >= limit - 1.0)) break;
        const std::int64_t top = std::max({n[0], n[1], n[2]});
        for (auto& c : n)
            if (c == top && c > 1) --c;
        if (static_cast<double>(n[0]) * n[1] * n[2] == before) break;
    }
    nx_ = n[0];
    ny_ = n[1];
    nz_ = n[2];
    for (int a = 0; a < 3; ++a) {
        // A flat axis has no extent; g gives it a size above 0, which cellOf needs as a divisor.
        const double extent = upper_[a] - lower_[a];
        size_[a] = extent > 0.0 ? extent / static_cast<double>(n[a]) : g;
        if (!(size_[a] > 0.0) || !std::isfinite(size_[a])) return false;
    }
    const std::int64_t total = nx_ * ny_ * nz_;
    if (total <= 0) return false;
    cells = total;
    // Counts are stored one place up so that the running sum turns them into starts: counts 2, 0,
    // 3 become 0, 2, 2, 5, and cell c owns sorted_ from entry c up to, not including, entry c + 1.
    cell_start_.assign(static_cast<std::size_t>(total) + 1, 0);
    std::vector<std::int64_t> cell(valid_.size());
    for (std::size_t k = 0; k < valid_.size(); ++k) {
        cell[k] = cellOf(sph.positions + 4 * std::int64_t{valid_[k]});
        if (cell[k] < 0) return false;
        ++cell_start_[static_cast<std::size_t>(cell[k]) + 1];
    }
    occupied_cells = largest_cell = 0;
    for (std::int64_t c = 0; c < total; ++c) {
        // Read before the running sum is added, while it is still the cell's own count.
        const std::int32_t in = cell_start_[static_cast<std::size_t>(c) + 1];
        if (in > 0) ++occupied_cells;
        largest_cell = std::max<std::int64_t>(largest_cell, in);
        cell_start_[static_cast<std::size_t>(c) + 1] += cell_start_[static_cast<std::size_t>(c)];
    }
    sorted_.assign(valid_.size(), 0);
    // Next free place in each cell. It is a copy because labelSphClusters still needs the starts
    // in cell_start_.
    std::vector<std::int32_t> fill(cell_start_.begin(), cell_start_.end() - 1);
    for (std::size_t k = 0; k < valid_.size(); ++k)
        sorted_[static_cast<std::size_t>(fill[static_cast<std::size_t>(cell[k])]++)] = valid_[k];
    return true;
}

std::int32_t FragmentFinder::labelSphClusters(const SphParticleInput& sph) {
    // 0 means not labelled yet; clusters count from 1. The flood relies on the grid of a
    // successful buildSphGrid call for the same input.
    label_.assign(static_cast<std::size_t>(sph.count), 0);
    std::int32_t labels = 0;
    std::vector<std::int32_t> front, next;
    auto seed_below = [&](float limit) -> std::int32_t {
        for (const std::int32_t i : valid_)
            if (label_[static_cast<std::size_t>(i)] == 0 && sph.damage[i] < limit) return i;
        return -1;
    };
    const std::int64_t n[3] = {nx_, ny_, nz_};
    // The 0.99 limit applies to the first seed, while later seeds need damage below 1. If the
    // first search finds nothing the loop is not entered, and each valid particle gets a label of
    // its own at the end.
    for (std::int32_t seed = seed_below(0.99f); seed >= 0; seed = seed_below(1.0f)) {
        ++labels;
        label_[static_cast<std::size_t>(seed)] = labels;
        front.assign(1, seed);
        while (!front.empty()) {
            next.clear();
            for (const std::int32_t a : front) {
                const float* xa = sph.positions + 4 * std::int64_t{a};
                // The reach comes from the radius of a alone, so with unequal radii a link can
                // depend on which particle is expanded first.
                const double r = kRadiusFactor * sph.radii[a];
                if (!std::isfinite(r) || !(r > 0.0)) continue;
                std::int64_t lo[3], hi[3];
                for (int d = 0; d < 3; ++d) {
                    // Range of cells the reach can touch: with lower_ = 0, size_ = 2, a coordinate
                    // of 5 and r = 1.5 it runs from floor(1.75) = 1 to floor(3.25) = 3. The clamp
                    // keeps it inside the grid.
                    lo[d] = std::clamp<std::int64_t>(
                        static_cast<std::int64_t>(std::floor((xa[d] - r - lower_[d]) / size_[d])),
                        0, n[d] - 1);
                    hi[d] = std::clamp<std::int64_t>(
                        static_cast<std::int64_t>(std::floor((xa[d] + r - lower_[d]) / size_[d])),
                        0, n[d] - 1);
                }
                for (std::int64_t iz = lo[2]; iz <= hi[2]; ++iz)
                    for (std::int64_t iy = lo[1]; iy <= hi[1]; ++iy)
                        for (std::int64_t ix = lo[0]; ix <= hi[0]; ++ix) {
                            const std::int64_t c = ix + (iz * ny_ + iy) * nx_;
                            for (std::int32_t k = cell_start_[static_cast<std::size_t>(c)];
                                 k < cell_start_[static_cast<std::size_t>(c) + 1]; ++k) {
                                const std::int32_t h = sorted_[static_cast<std::size_t>(k)];
                                if (label_[static_cast<std::size_t>(h)] != 0) continue;
                                // Two fully damaged particles do not link to each other, though
                                // either can still be joined through a less damaged one.
                                if (sph.damage[a] == 1.0f && sph.damage[h] == 1.0f) continue;
                                ++pair_candidates;
                                const float* xh = sph.positions + 4 * std::int64_t{h};
                                double d2 = 0.0;
                                for (int d = 0; d < 3; ++d)
                                    d2 += (double{xa[d]} - xh[d]) * (double{xa[d]} - xh[d]);
                                if (d2 < r * r) {
                                    // Labelled when found, not when expanded, so a particle enters
                                    // next once.
                                    label_[static_cast<std::size_t>(h)] = labels;
                                    next.push_back(h);
                                }
                            }
                        }
            }
            front.swap(next);
        }
    }
    // Particles that no seed reached, such as isolated ones with damage 1, become clusters of one.
    for (const std::int32_t i : valid_)
        if (label_[static_cast<std::size_t>(i)] == 0)
            label_[static_cast<std::size_t>(i)] = ++labels;
    return labels;
}

void FragmentFinder::unionSphClusters() {
    std::unordered_map<std::int32_t, std::int32_t> representative;
    for (const std::int32_t i : valid_) {
        const std::int32_t l = label_[static_cast<std::size_t>(i)];
        const auto [it, fresh] = representative.try_emplace(l, i);
        if (fresh) continue;
        // Elements may have linked the two particles already; comparing roots before the merge
        // makes cluster_unions count just the merges that join separate sets.
        const std::int32_t a = find(element_slots_ + it->second), b = find(element_slots_ + i);
        if (a != b) ++cluster_unions;
        unite(element_slots_ + it->second, element_slots_ + i);
    }
}

void FragmentFinder::connectSph(const SphParticleInput& sph) {
    if (sph.count <= 0 || sph.removed == nullptr || sph.positions == nullptr ||
        sph.radii == nullptr || sph.damage == nullptr) {
        std::cerr << "FragmentFinder::connectSph: invalid SPH input pointers or count; skipping "
                     "SPH connectivity"
                  << std::endl;
        return;
    }
    // An exception costs SPH links, not the search: links already made stay, and findFragments
    // goes on to collect the records.
    try {
        if (!buildSphGrid(sph)) return;
        labelSphClusters(sph);
        unionSphClusters();
    } catch (const std::length_error& e) {
        // This handler has to come before the one for std::exception, its base class, which would
        // otherwise take the error.
        std::cerr << "FragmentFinder::connectSph length_error: " << e.what()
                  << "; skipping SPH connectivity" << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "FragmentFinder::connectSph exception: " << e.what()
                  << "; skipping SPH connectivity" << std::endl;
    } catch (...) {
        std::cerr << "FragmentFinder::connectSph unknown exception; skipping SPH connectivity"
                  << std::endl;
    }
}

// ---- the search ---------------------------------------------------------------------------------

void FragmentFinder::collectElements(const std::vector<ElementBlock>& blocks,
                                     std::vector<std::pair<std::int32_t, FragmentRecord>>& out,
                                     std::vector<std::int32_t>& index_of_root) {
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        const ElementBlock& b = blocks[k];
        for (std::int32_t j = 0; j < b.count; ++j) {
            if (b.failed != nullptr && b.failed[j] != 0) continue;
            const std::int32_t root = find(block_offset_[k] + j);
            // Holds a position in out rather than an address, because out may move as it grows; -1
            // marks a root not met yet.
            std::int32_t& at = index_of_root[static_cast<std::size_t>(root)];
            if (at < 0) {
                at = static_cast<std::int32_t>(out.size());
                out.emplace_back(root, FragmentRecord{});
            }
            out[static_cast<std::size_t>(at)].second.elements.emplace_back(
                static_cast<std::int32_t>(k), j);
        }
    }
}

// Bit 0 of flags brings in the elements, bit 1 the particles. The order is fixed: slots are laid
// out, all links are made, and only then are the roots read, since a later link could change them.
std::vector<FragmentRecord> FragmentFinder::findFragments(std::int32_t flags,
                                                          const std::vector<ElementBlock>& blocks,
                                                          const FragmentNodeInput& nodes,
                                                          const SphParticleInput& sph) {
    const bool with_elements = (flags & 1) != 0, with_sph = (flags & 2) != 0;
    block_offset_.assign(blocks.size(), 0);
    element_slots_ = 0;
    if (with_elements)
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            // Blocks of 10 and 5 elements start at slots 0 and 10, and the particles at slot 15.
            // Failed elements keep their slot but are neither linked nor collected.
            block_offset_[k] = element_slots_;
            element_slots_ += blocks[k].count;
        }
    const std::int32_t particles = with_sph ? std::max(0, sph.count) : 0;
    valid_particles = cells = occupied_cells = largest_cell = pair_candidates = cluster_unions = 0;
    const auto slots =
        static_cast<std::size_t>(element_slots_) + static_cast<std::size_t>(particles);
    parent_.resize(slots);
    // Rewrites every entry, so links from an earlier search do not carry over.
    std::iota(parent_.begin(), parent_.end(), 0);
    rank_.assign(slots, 0);
    auto live = [&](std::int32_t i) { return sph.removed == nullptr || sph.removed[i] == 0; };
    bool any_live = false;
    for (std::int32_t i = 0; i < particles && !any_live; ++i)
        any_live = live(i);

    if (with_elements) connectElements(blocks, nodes);
    if (with_elements && with_sph) connectElementSph(blocks);
    if (with_sph && any_live) connectSph(sph);

    std::vector<std::pair<std::int32_t, FragmentRecord>> found;
    std::vector<std::int32_t> index_of_root(slots, -1);
    if (with_elements) collectElements(blocks, found, index_of_root);
    // Particles share the root index with the elements: one whose root already has a record joins
    // it, otherwise it opens a new one.
    for (std::int32_t i = 0; i < particles; ++i) {
        if (!live(i)) continue;
        const std::int32_t root = find(element_slots_ + i);
        std::int32_t& at = index_of_root[static_cast<std::size_t>(root)];
        if (at < 0) {
            at = static_cast<std::int32_t>(found.size());
            found.emplace_back(root, FragmentRecord{});
        }
        found[static_cast<std::size_t>(at)].second.particles.push_back(i);
    }
    // No two records share a root, so the order has no ties.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<FragmentRecord> result;
    result.reserve(found.size());
    for (auto& [root, record] : found) {
        // With sorted lists particles.front() is the lowest index, from which
        // computeFragmentProperties picks the density.
        std::sort(record.elements.begin(), record.elements.end());
        std::sort(record.particles.begin(), record.particles.end());
        result.push_back(std::move(record));
    }
    return result;
}

// ---- properties -------------------------------------------------------------------------------

namespace {

// Unit vector along the null direction of A = T - lambda I from its largest 2x2 minor, leaving
// out the minor `skip` (0..2, or -1); which minor was used goes to `used`. False when every
// minor considered is at most 1e-20.
bool null_vector(const double (&A)[3][3], int skip, double* v, int& used) {
    // m[k] is the determinant left when row and column k are dropped; the largest in size gives
    // the best-conditioned pair of equations.
    const double m[3] = {A[1][1] * A[2][2] - A[1][2] * A[1][2],
                         A[0][0] * A[2][2] - A[0][2] * A[0][2],
                         A[0][0] * A[1][1] - A[0][1] * A[0][1]};
    int i = -1;
    for (int k = 0; k < 3; ++k)
        if (k != skip && (i < 0 || std::abs(m[k]) > std::abs(m[i]))) i = k;
    // The negated test also turns away a NaN. v and used then keep what the caller had in them.
    if (!(std::abs(m[i]) > 1.0e-20)) return false;
    used = i;
    // Component i is 1; the two other rows give the rest.
    const int a = (i + 1) % 3, b = (i + 2) % 3;
    const int lo = std::min(a, b), hi = std::max(a, b);
    const double det = A[lo][lo] * A[hi][hi] - A[lo][hi] * A[hi][lo];
    // Solves rows lo and hi by Cramer's rule with v[i] held at 1. The length is whatever results,
    // so the caller normalises it.
    v[i] = 1.0;
    v[lo] = (-A[lo][i] * A[hi][hi] + A[hi][i] * A[lo][hi]) / det;
    v[hi] = (-A[lo][lo] * A[hi][i] + A[hi][lo] * A[lo][i]) / det;
    return true;
}

void normalise(double* v) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0.0)
        for (int k = 0; k < 3; ++k)
            v[k] /= l;
}

} // namespace

// Turns an inertia tensor, packed as 11, 22, 33, 12, 23, 13, into a box: principal values from the
// characteristic cubic, axes from null_vector, edges from the values and the volume. shape
// receives three vectors, each an axis times its edge length.
void fragment_record_shape(const double* tensor, double s, double volume, float* shape) {
    double T[6];
    std::copy(tensor, tensor + 6, T);
    // Dividing by the largest entry lets the fixed thresholds, 1e-50 here and 1e-20 in
    // null_vector, work at any scale; the principal values are multiplied by t again before the
    // edges are formed.
    double t = 0.0;
    for (const double x : T)
        t = std::max(t, std::abs(x));
    if (t > 0.0)
        for (double& x : T)
            x /= t;
    const double a11 = T[0], a22 = T[1], a33 = T[2], a12 = T[3], a23 = T[4], a13 = T[5];
    const double q = a11 + a22 + a33;
    const double c1 = a11 * a22 - a12 * a12 + a22 * a33 - a23 * a23 + a11 * a33 - a13 * a13;
    const double det = a11 * (a22 * a33 - a23 * a23) - a12 * (a12 * a33 - a23 * a13) +
                       a13 * (a12 * a23 - a22 * a13);
    double p = c1 / 3.0 - q * q / 9.0;
    // For a symmetric tensor p is above 0 only by round-off. At 0 the three values coincide at q /
    // 3 and the axes stay x, y, z.
    if (p >= 0.0) p = 0.0;
    double lambda[3] = {q / 3.0, q / 3.0, q / 3.0};
    if (p < -1.0e-50) {
        // Round-off can push the ratio just past 1, where acos would return NaN.
        const double r = std::clamp(
            (det / 2.0 + q * q * q / 27.0 - q * c1 / 6.0) / std::sqrt(-p * p * p), -1.0, 1.0);
        const double phi = std::acos(r), root = std::sqrt(-p);
        // The order is largest, smallest, middle. For diag(1, 0.5, 0), q = 1.5, r = 0 and root =
        // 0.2887, which gives 1, 0 and 0.5.
        lambda[0] = q / 3.0 + 2.0 * root * std::cos(phi / 3.0);
        lambda[1] =
            q / 3.0 - root * std::cos(phi / 3.0) - std::sqrt(3.0) * root * std::sin(phi / 3.0);
        lambda[2] =
            q / 3.0 - root * std::cos(phi / 3.0) + std::sqrt(3.0) * root * std::sin(phi / 3.0);
    }
    double e1[3] = {1, 0, 0}, e2[3] = {0, 1, 0}, e3[3] = {0, 0, 1};
    if (!(lambda[0] == lambda[1] && lambda[1] == lambda[2])) {
        auto shifted = [&](double l, double(&A)[3][3]) {
            const double M[3][3] = {{a11 - l, a12, a13}, {a12, a22 - l, a23}, {a13, a23, a33 - l}};
            std::copy(&M[0][0], &M[0][0] + 9, &A[0][0]);
        };
        double A[3][3];
        shifted(lambda[0], A);
        int used = -1;
        if (!null_vector(A, -1, e1, used)) {
            e1[0] = 1.0;
            e1[1] = e1[2] = 0.0;
            used = 0;
        }
        shifted(lambda[1], A);
        int ignored = -1;
        // Leaving out the minor used for e1 puts the component held at 1 on another axis. When no
        // minor is large enough, swapping two components of e1 and changing one sign gives a
        // vector at right angles to it; the branch picks a pair that is not all zero.
        if (!null_vector(A, used, e2, ignored)) {
            const double ax = std::abs(e1[0]), ay = std::abs(e1[1]), az = std::abs(e1[2]);
            if (ax >= ay && ax >= az) {
                e2[0] = -e1[1];
                e2[1] = e1[0];
                e2[2] = 0.0;
            } else {
                e2[0] = 0.0;
                e2[1] = e1[2];
                e2[2] = -e1[1];
            }
        }
        normalise(e1);
        // Removes the part of e2 along e1, which is correct only with e1 already at unit length.
        // The cross product then completes a right-handed set.
        const double along = e2[0] * e1[0] + e2[1] * e1[1] + e2[2] * e1[2];
        for (int k = 0; k < 3; ++k)
            e2[k] -= along * e1[k];
        normalise(e2);
        e3[0] = e1[1] * e2[2] - e1[2] * e2[1];
        e3[1] = e1[2] * e2[0] - e1[0] * e2[2];
        e3[2] = e1[0] * e2[1] - e1[1] * e2[0];
    }
    for (double& l : lambda)
        l *= t;
    const double delta = 1.0e-4 * std::max({lambda[0], lambda[1], lambda[2]});
    // A flat fragment leaves a sum below zero by round-off; beyond -delta it stays at 0.
    auto edge = [&](double sum) {
        if (sum < 0.0) sum += delta;
        return 2.0 * s + std::sqrt(std::max(0.0, sum));
    };
    // For a solid box, two principal values less the third grow with the square of one edge. Edges
    // 1, 2, 3 with mass / 12 = 1 give the values 13, 5, 10 in this order, the sums 2, 18, 8 and
    // roots in the ratio 1 : 3 : 2; with s = 0 and volume 6 the scaling below restores 1, 3, 2.
    double L[3] = {edge(lambda[1] + lambda[2] - lambda[0]), edge(lambda[0] + lambda[2] - lambda[1]),
                   edge(lambda[0] + lambda[1] - lambda[2])};
    const double product = L[0] * L[1] * L[2];
    // Makes the product of the edges equal to volume. With a product of 0 there is nothing to
    // scale and the division is avoided.
    if (product > 0.0) {
        const double f = std::cbrt(volume / product);
        for (double& l : L)
            l *= f;
    }
    const double* e[3] = {e1, e2, e3};
    for (int a = 0; a < 3; ++a)
        for (int c = 0; c < 3; ++c)
            shape[3 * a + c] = static_cast<float>(e[a][c] * L[a]);
}

void computeFragmentProperties(std::vector<FragmentRecord>& records,
                               const std::vector<ElementBlock>& blocks,
                               const FragmentNodeInput& nodes, const SphParticleInput& sph,
                               const FragmentFinder&) {
    // Each record goes through a fixed sequence: distinct nodes, volume, mass, averages, inertia,
    // spin, shape, numbers. The records hold indices into blocks and sph, so both must be the ones
    // findFragments was given.
    std::vector<std::int32_t> node_set;
    for (FragmentRecord& rec : records) {
        // Nodes of the record's elements, each once (no remap).
        node_set.clear();
        for (const auto& [k, j] : rec.elements) {
            const ElementBlock& b = blocks[static_cast<std::size_t>(k)];
            const std::int32_t* en = b.nodes + std::int64_t{j} * b.node_stride;
            // Walks the full row, so nodes past connectivity_nodes, which join no elements, still
            // bring in their mass.
            for (std::int32_t c = 0; c < b.node_stride; ++c)
                if (en[c] > 0) node_set.push_back(en[c] - 1);
        }
        std::sort(node_set.begin(), node_set.end());
        node_set.erase(std::unique(node_set.begin(), node_set.end()), node_set.end());

        double s = 0.0, volume = 0.0, mass = 0.0;
        for (const std::int32_t i : rec.particles)
            s = std::max(s, double{sph.positions[4 * std::int64_t{i} + 3]});
        for (const auto& [k, j] : rec.elements) {
            const ElementBlock& b = blocks[static_cast<std::size_t>(k)];
            if (b.volumes == nullptr) continue;
            for (std::int32_t v = 0; v < b.values_per_element; ++v) {
                // With 4 values per element, element 2 reads entries 8 to 11; entries past the end
                // of the list add nothing.
                const auto at = static_cast<std::size_t>(j) * b.values_per_element + v;
                if (at < b.volumes->size()) volume += (*b.volumes)[at];
            }
        }
        if (!rec.particles.empty()) {
            // One density serves the record: that of the sub-domain of its first particle.
            double rho = 0.0;
            const std::int32_t first = sph.number_offset + rec.particles.front();
            // The last entry in list order that starts at or before the particle wins: with starts
            // 0 and 500, particle 700 takes the second. Without a match rho stays 0 and the
            // particles add no volume.
            for (const SphDensityEntry& d : sph.densities)
                if (d.first <= first) rho = d.density;
            for (const std::int32_t i : rec.particles)
                if (rho != 0.0) volume += sph.velocities[4 * std::int64_t{i} + 3] / rho;
        }
        for (const std::int32_t n : node_set)
            mass += nodes.masses[n];
        // The fourth velocity word serves as the particle's mass, here and in the sums below.
        for (const std::int32_t i : rec.particles)
            mass += sph.velocities[4 * std::int64_t{i} + 3];
        rec.mass = static_cast<float>(mass);

        float velocity[3] = {0, 0, 0}, centre[3] = {0, 0, 0};
        // A record without mass keeps velocity and centre at 0 instead of dividing by it.
        if (mass > 0.0) {
            for (const std::int32_t n : node_set) {
                const double m = nodes.masses[n];
                for (int c = 0; c < 3; ++c) {
                    velocity[c] +=
                        static_cast<float>(m * nodes.velocities[3 * std::int64_t{n} + c]);
                    centre[c] += static_cast<float>(m * nodes.coordinates[3 * std::int64_t{n} + c]);
                }
            }
            for (const std::int32_t i : rec.particles) {
                const float* x = sph.positions + 4 * std::int64_t{i};
                const float* v = sph.velocities + 4 * std::int64_t{i};
                for (int c = 0; c < 3; ++c) {
                    velocity[c] += v[3] * v[c];
                    centre[c] += v[3] * x[c];
                }
            }
            for (int c = 0; c < 3; ++c) {
                velocity[c] = static_cast<float>(velocity[c] / mass);
                centre[c] = static_cast<float>(centre[c] / mass);
            }
        }
        std::copy(velocity, velocity + 3, rec.velocity);
        std::copy(centre, centre + 3, rec.centre);

        // Inertia about the centre and the angular momentum, over nodes and particles.
        double T[6] = {0, 0, 0, 0, 0, 0}, L[3] = {0, 0, 0};
        // Needs centre and velocity as finished averages. T is packed in the order that
        // fragment_record_shape reads, so the two have to change together.
        auto add = [&](double m, const double* x, const double* v) {
            double d[3], u[3];
            for (int c = 0; c < 3; ++c) {
                d[c] = x[c] - centre[c];
                u[c] = v[c] - velocity[c];
            }
            T[0] += m * (d[1] * d[1] + d[2] * d[2]);
            T[1] += m * (d[0] * d[0] + d[2] * d[2]);
            T[2] += m * (d[0] * d[0] + d[1] * d[1]);
            T[3] -= m * d[0] * d[1];
            T[4] -= m * d[1] * d[2];
            T[5] -= m * d[0] * d[2];
            L[0] += m * (d[1] * u[2] - d[2] * u[1]);
            L[1] += m * (d[2] * u[0] - d[0] * u[2]);
            L[2] += m * (d[0] * u[1] - d[1] * u[0]);
        };
        for (const std::int32_t n : node_set)
            add(nodes.masses[n], nodes.coordinates + 3 * std::int64_t{n},
                nodes.velocities + 3 * std::int64_t{n});
        for (const std::int32_t i : rec.particles) {
            const float* x = sph.positions + 4 * std::int64_t{i};
            const float* v = sph.velocities + 4 * std::int64_t{i};
            const double xd[3] = {x[0], x[1], x[2]}, vd[3] = {v[0], v[1], v[2]};
            add(v[3], xd, vd);
        }
        const double xx = T[0], yy = T[1], zz = T[2], xy = T[3], yz = T[4], xz = T[5];
        const double det =
            xx * (yy * zz - yz * yz) - xy * (xy * zz - yz * xz) + xz * (xy * yz - yy * xz);
        double J[6] = {0, 0, 0, 0, 0, 0};
        // With a determinant of exactly 0, as for a single point, J stays 0 and the record gets no
        // spin.
        if (det != 0.0) {
            J[0] = (yy * zz - yz * yz) / det;
            J[1] = (xx * zz - xz * xz) / det;
            J[2] = (xx * yy - xy * xy) / det;
            J[3] = (xz * yz - xy * zz) / det;
            J[4] = (xy * xz - xx * yz) / det;
            J[5] = (xy * yz - yy * xz) / det;
        }
        // J is symmetric and packed like T, so its rows are the entries 0 3 5, 3 1 4 and 5 4 2.
        rec.angular_velocity[0] = static_cast<float>(J[0] * L[0] + J[3] * L[1] + J[5] * L[2]);
        rec.angular_velocity[1] = static_cast<float>(J[3] * L[0] + J[1] * L[1] + J[4] * L[2]);
        rec.angular_velocity[2] = static_cast<float>(J[5] * L[0] + J[4] * L[1] + J[2] * L[2]);
        fragment_record_shape(T, s, volume, rec.shape);

        rec.element_ids.clear();
        // Block k is looked up as element type k + 1, so the blocks have to be passed in type
        // order from type 1. Both indices change from counting from 0 to counting from 1.
        for (const auto& [k, j] : rec.elements)
            rec.element_ids.push_back(element_i2u_(j + 1, k + 1));
        // Has to stay last, because the loops above use the entries to index the particle arrays.
        // With an offset of 100, index 4 becomes number 105.
        for (std::int32_t& i : rec.particles)
            i = sph.number_offset + i + 1;
    }
}

} // namespace tervane
