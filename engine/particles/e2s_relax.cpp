// Relaxation of the particles of one converted element: the grid of the active SPH particles
// and the twenty repulsion steps.
#include "core/named_arrays.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_types.hpp"
#include "model/face_projection.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/solid_families.hpp"
#include "particles/e2s_convert.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tervane {

namespace {

// Inclusive run of particle numbers counted from 1; the default, with last below first, is the
// empty run.
struct Range {
    std::int64_t first = 0, last = -1;
};

// SPH particles are numbered after those of the first three counts: counts 10, 0, 5 and 100 give
// 16 .. 115. With no SPH particles last equals B, so the run is empty.
Range sph_range() {
    const std::int32_t* id = ptr(ip_pdomain_idata);
    const std::int64_t B = std::int64_t{id[0]} + id[1] + id[2];
    return {B + 1, B + id[3]};
}

bool selected(std::int64_t p) {
    return at(ip_pdomain_active, p) != 0 && at(ip_pdomain_leak, p) != 1;
}

// The faces of (e, t) the particles must not cross: split partners where faces were split,
// else the faces with a live neighbour across them or a single owner.
std::vector<std::int32_t> kept_faces(std::int32_t e, std::int32_t t) {
    std::vector<std::int32_t> out;
    const std::int32_t nf = element_face_count(t);
    const SolidFamilyArrays& a = solid_family(t);
    // A face table too short for element e leaves the list empty, and no face then holds the
    // particles back.
    if (room(a.face) < std::int64_t{e} * nf) return out;
    const bool split = node_split_switch == 1 && room(ip_split_face_neigh) >= face_total;
    for (std::int32_t k = 1; k <= nf; ++k) {
        const std::int32_t f = at(a.face, std::int64_t{e - 1} * nf + k);
        if (f < 1 || f > face_total) continue;
        if (split) {
            const std::int32_t partner = at(ip_split_face_neigh, f);
            if (partner > 0) out.push_back(partner);
            continue;
        }
        // The owners of face f are entries o0 .. o1 - 1 of ip_face_3, each a pair of element and
        // type.
        const std::int32_t o0 = at(ip_face_2, f), o1 = at(ip_face_2, f + 1);
        bool live = false;
        for (std::int32_t o = o0; o < o1; ++o) {
            const std::int32_t oe = at(ip_face_3, 2 * std::int64_t{o} - 1);
            const std::int32_t ot = at(ip_face_3, 2 * std::int64_t{o});
            if ((oe != e || ot != t) && element_fail(oe, ot) == 0) live = true;
        }
        // A shared face whose other owners have all failed is left out, so particles may spread
        // through it.
        if (live || o1 - o0 <= 1) out.push_back(f);
    }
    return out;
}

} // namespace

// Sorts the selected SPH particles into a uniform grid by counting, for the neighbour search of
// e2s_relax. Word id[44] is cleared first and set again only at the end, so an early return leaves
// the grid marked unusable. The lists are a snapshot: particles added later are missing from them
// until the next build.
void e2s_relax_grid_build() {
    std::int32_t* id = ptr(ip_pdomain_idata);
    float* rd = ptr(ip_pdomain_rdata);
    id[44] = 0;
    const Range r = sph_range();
    if (r.last < r.first || room(ip_pdomain_ptr_pbuk) < 2) return;
    double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
    std::int64_t j = 0;
    for (std::int64_t p = r.first; p <= r.last; ++p) {
        if (!selected(p)) continue;
        ++j;
        const float* x = &at(ip_pdomain_coord, 8 * (p - 1) + 1);
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], double(x[a]));
            hi[a] = std::max(hi[a], double(x[a]));
        }
    }
    if (j == 0) return;
    const double h = std::max(double(at(ip_pdomain_coord, 8 * (r.first - 1) + 4)), 1.0e-12);
    double L[3], Lc[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] -= h;
        // The box is padded by h on both sides, and lo has already been lowered: positions 0 .. 4
        // with h = 0.5 give lo = -0.5 and L = 5.
        L[a] = hi[a] - (lo[a] + h) + 2.0 * h;
        Lc[a] = std::max(L[a], h);
    }
    const double s = std::max(std::cbrt(Lc[0] * Lc[1] * Lc[2] / double(j)), h);
    std::int64_t n[3];
    // The cap of 1e6 per axis keeps the product of the three counts within 64 bits.
    for (int a = 0; a < 3; ++a)
        n[a] = static_cast<std::int64_t>(std::min(L[a] / s, 1.0e6)) + 1;
    // Takes one cell at a time off the longest axis until there are no more cells than particles.
    // A box of 5 each way with 8 particles and a small h has s = 2.5 and starts at 27 cells, then
    // goes through 18 and 12 to 8.
    while (n[0] * n[1] * n[2] > j) {
        const std::int64_t big = std::max({n[0], n[1], n[2]});
        if (n[0] == big && n[0] > 1)
            --n[0];
        else if (n[1] == big && n[1] > 1)
            --n[1];
        else if (n[2] > 1)
            --n[2];
        else
            break;
    }
    const std::int64_t cells = n[0] * n[1] * n[2];
    if (room(ip_pdomain_ptr_pbuk) < cells + 1)
        db_resize(ip_pdomain_ptr_pbuk, 0, cells + 1 - room(ip_pdomain_ptr_pbuk));
    if (room(ip_pdomain_pbuk) < j) db_resize(ip_pdomain_pbuk, 0, j - room(ip_pdomain_pbuk));
    double edge[3];
    for (int a = 0; a < 3; ++a)
        edge[a] = L[a] / double(n[a]);
    // Cell index from 1 along one axis; a negative or NaN quotient gives 1 and one past the end
    // gives n[a], so a particle on the upper bound still lands in the grid.
    const auto axis = [&](double x, int a) -> std::int64_t {
        if (!(edge[a] > 0.0)) return 1;
        const double q = std::trunc((x - lo[a]) / edge[a]);
        if (!(q >= 0.0)) return 1;
        return std::min<std::int64_t>(n[a], static_cast<std::int64_t>(q) + 1);
    };
    const auto cell_of = [&](std::int64_t p) {
        const float* x = &at(ip_pdomain_coord, 8 * (p - 1) + 1);
        return axis(x[0], 0) + n[0] * ((axis(x[1], 1) - 1) + n[1] * (axis(x[2], 2) - 1));
    };
    std::int32_t* ptr_ = ptr(ip_pdomain_ptr_pbuk);
    std::int32_t* list = ptr(ip_pdomain_pbuk);
    // Counting sort: count per cell, running sum to each cell's end, then placing from the last
    // particle down, which moves each end back to the cell's start and leaves its particles
    // ascending.
    std::fill_n(ptr_, cells + 1, 0);
    for (std::int64_t p = r.first; p <= r.last; ++p)
        if (selected(p)) ++ptr_[cell_of(p) - 1];
    for (std::int64_t c = 1; c < cells; ++c)
        ptr_[c] += ptr_[c - 1];
    ptr_[cells] = ptr_[cells - 1];
    for (std::int64_t p = r.last; p >= r.first; --p)
        if (selected(p)) list[--ptr_[cell_of(p) - 1]] = static_cast<std::int32_t>(p);
    // Starts become numbers from 1: counts 2, 0, 3 give ends 2, 2, 5, 5, after placing 0, 2, 2, 5,
    // and here 1, 3, 3, 6. Cell c then owns entries ptr_[c - 1] .. ptr_[c] - 1, so the extra last
    // word must be there.
    for (std::int64_t c = 0; c <= cells; ++c)
        ++ptr_[c];
    for (int a = 0; a < 3; ++a) {
        id[45 + a] = static_cast<std::int32_t>(n[a]);
        rd[92 + a] = static_cast<float>(lo[a]);
        rd[95 + a] = static_cast<float>(edge[a]);
    }
    id[44] = 1;
}

// Spreads particles first .. last of element (e, t) by mutual repulsion and writes their new
// positions back. Particles outside the run push but never move. The lengths used here scale with
// q: reach g, step limit dmax and the clearances from faces and symmetry planes.
void e2s_relax(std::int32_t e, std::int32_t t, std::int64_t first, std::int64_t last, double q) {
    if (last < first) return;
    const std::int32_t* id = ptr(ip_pdomain_idata);
    const float* rd = ptr(ip_pdomain_rdata);
    const double g = (rd[90] > 0.0f ? double(rd[90]) : 2.5) * q;
    const double dmax = (rd[89] > 0.0f ? double(rd[89]) : 0.15) * q;
    double box[6];
    element_bbox(e, t, box);
    for (int a = 0; a < 3; ++a) {
        box[a] -= g;
        box[a + 3] += g;
    }
    // The neighbours, once: active, in-play particles of the grid inside the grown box.
    std::vector<std::array<double, 3>> near;
    // Without a usable grid the particles still relax, but only against each other and the faces.
    const bool valid = id[44] == 1 && id[45] > 0 && id[46] > 0 && id[47] > 0 && rd[95] > 0.0f &&
                       rd[96] > 0.0f && rd[97] > 0.0f;
    if (valid) {
        std::int64_t lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            const double lower = rd[92 + a], edge = rd[95 + a];
            lo[a] = std::max<std::int64_t>(
                1, static_cast<std::int64_t>(std::trunc((box[a] - lower) / edge)) + 1);
            hi[a] = std::min<std::int64_t>(
                id[45 + a], static_cast<std::int64_t>(std::trunc((box[a + 3] - lower) / edge)) + 1);
        }
        const std::int32_t* ptr_ = ptr(ip_pdomain_ptr_pbuk);
        const std::int32_t* list = ptr(ip_pdomain_pbuk);
        for (std::int64_t k = lo[2]; k <= hi[2]; ++k)
            for (std::int64_t j = lo[1]; j <= hi[1]; ++j)
                for (std::int64_t i = lo[0]; i <= hi[0]; ++i) {
                    const std::int64_t c = i + id[45] * ((j - 1) + id[46] * (k - 1));
                    for (std::int32_t en = ptr_[c - 1]; en < ptr_[c]; ++en) {
                        const std::int64_t p = list[en - 1];
                        // The element's own particles are left out because they move and are
                        // paired afresh in every step; selected is asked again since a particle
                        // may have gone out of play after the grid was built.
                        if ((p >= first && p <= last) || !selected(p)) continue;
                        const float* x = &at(ip_pdomain_coord, 8 * (p - 1) + 1);
                        bool in = true;
                        for (int a = 0; a < 3; ++a)
                            in = in && x[a] >= box[a] && x[a] <= box[a + 3];
                        if (in) near.push_back({x[0], x[1], x[2]});
                    }
                }
    }
    const std::vector<std::int32_t> faces = kept_faces(e, t);
    const std::int32_t kernel = id[37];
    // Strength of the push at r = distance / g, falling to 0 at r = 1. At r = 0.5 the three forms
    // give 0.0625, 0.0547 and 0.25; the first two also vanish towards r = 0, so very close pairs
    // push only weakly there.
    const auto f_of = [kernel](double r) {
        if (kernel == 1) return r * std::pow(1.0 - r, 3);
        if (kernel == 2) return r * (1.0 + 5.0 * r) * std::pow(1.0 - r, 5);
        return (1.0 - r) * (1.0 - r);
    };
    const auto m = static_cast<std::size_t>(last - first + 1);
    std::vector<std::array<double, 3>> x(m), force(m);
    std::vector<double> initial(m * faces.size(), 0.0);
    for (std::size_t b = 0; b < m; ++b) {
        const float* c = &at(ip_pdomain_coord, 8 * (static_cast<std::int64_t>(b) + first - 1) + 1);
        x[b] = {c[0], c[1], c[2]};
    }
    const auto push = [&](std::size_t b, const std::array<double, 3>& y) {
        const double d[3] = {x[b][0] - y[0], x[b][1] - y[1], x[b][2] - y[2]};
        const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // Coincident points have no direction to part in and would divide by zero, so they exert
        // nothing on each other.
        if (!(r > 1.0e-12 && r < g)) return;
        const double w = f_of(r / g) / r;
        for (int a = 0; a < 3; ++a)
            force[b][a] += d[a] * w;
    };
    // Each step finds all forces from the same positions before moving anything; moving within the
    // first loop would make the result depend on particle order.
    for (int it = 0; it < 20; ++it) {
        for (std::size_t b = 0; b < m; ++b) {
            force[b] = {0.0, 0.0, 0.0};
            for (std::size_t k = 0; k < m; ++k)
                if (k != b) push(b, x[k]);
            for (const auto& y : near)
                push(b, y);
            for (std::size_t fi = 0; fi < faces.size(); ++fi) {
                double xi[3], dist = 0.0, outside = 0.0;
                face_project_point(x[b].data(), faces[fi], xi, dist, outside, 0);
                const double H = std::abs(dist);
                double& h0 = initial[b * faces.size() + fi];
                if (it == 0) h0 = H;
                // Too near a face, or at under half its starting distance from it, a particle
                // loses its whole force. Its position then no longer changes, so it stays put for
                // the remaining steps while still pushing others. With q = 1 and a start at 0.3 it
                // stops once below 0.15.
                if (H < 0.1 * q || H < 0.5 * h0) force[b] = {0.0, 0.0, 0.0};
            }
        }
        for (std::size_t b = 0; b < m; ++b) {
            const double F = std::sqrt(force[b][0] * force[b][0] + force[b][1] * force[b][1] +
                                       force[b][2] * force[b][2]);
            if (!(F > 1.0e-12)) continue;
            // With q = 1 and the default limit, F = 0.5 moves a particle by 0.1, while F = 2 would
            // give 0.4 and is held to 0.15.
            const double step = std::min(dmax, 0.2 * q * F);
            for (int a = 0; a < 3; ++a) {
                double v = x[b][a] + step * force[b][a] / F;
                if (symmetry_switches[static_cast<std::size_t>(a)] == 1) v = std::max(v, 0.2 * q);
                // Rounded to float in every step, so the write-back below loses nothing.
                x[b][a] = double(static_cast<float>(v));
            }
        }
    }
    for (std::size_t b = 0; b < m; ++b) {
        float* c = &at(ip_pdomain_coord, 8 * (static_cast<std::int64_t>(b) + first - 1) + 1);
        for (int a = 0; a < 3; ++a)
            c[a] = static_cast<float>(x[b][a]);
    }
}

} // namespace tervane
