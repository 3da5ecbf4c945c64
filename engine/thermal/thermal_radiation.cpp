// *LOAD_THERMAL_RADIATION: input, echo, the face lists, the pair search and the exchange.
//
//   ip_radiation_idata  100 per command: id, first and last entry of list 1 and of list 2,
//                       first pair entry of its block, last pair entry in use, block size S
//   ip_radiation_rdata  100 per command: (2) ambient temperature, (3) pair update interval,
//                       (4) time of the next search, (5) cut-off distance
//   ip_radiation_list1  10 per entry: face, element, type, temperature index, local face,
//                       first and last pair entry
//   ip_radiation_list2  10 per entry: face, element, type, temperature index, local face
//   ip_radiation_face   per face its list-1 entry (0 none)
//   ip_radiation_pair   per pair the list-2 entry of the partner
//
// The pair search looks up partners and occluders through a cell grid over the face centres
// of the command, so a search costs about the pairs found times the cells a line of sight
// crosses, not the cube of the face count; it finds the same pairs, in the same order, as a
// walk over every pair would.
#include "thermal/thermal.hpp"
#include "thermal/thermal_shared.hpp"

#include "core/echo.hpp"
#include "core/lanes.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "materials/material_blocks.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/face_projection.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/solid_families.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace tervane {

using namespace thermal_shared;

namespace {

constexpr std::int32_t kKeyword = 189;
constexpr std::int32_t kRecordWords = 100;
constexpr std::int32_t kEntryWords = 10;
constexpr std::int32_t kSlotEmissivity = 76;
constexpr std::int32_t kSlotHeatCapacityCurve = 78;
constexpr std::int32_t kDefaultPairs = 1000000;

struct RadiationState {
    std::int32_t commands = 0;
    std::int32_t list1 = 0, list2 = 0; // entries over all commands
    // Grid of one search, reused: cells over the face centres of the command's list 2.
    double origin[3] = {0.0, 0.0, 0.0};
    double cell = 1.0;
    std::int32_t cells[3] = {1, 1, 1};
    std::vector<std::int32_t> cell_start; // cell c holds cell_items[cell_start[c] ..
    std::vector<std::int32_t> cell_items; //   cell_start[c + 1]), list-2 positions from 0
    std::vector<std::int32_t> cell_seen, face_seen;
    std::int32_t stamp = 0;
    std::vector<std::int32_t> partners;
    std::vector<std::int32_t> found; // candidates of one face, in list order
    // Set at the storing pass: emissivities of the list entries (fixed with the material) and
    // room for the coupling weight of every pair-table entry.
    std::vector<double> eps1, eps2, weights;
    // Per list-2 entry: its face and the list-1 entry that takes what it reflects.
    std::vector<std::int32_t> face2, reflect2;
    // Per list-2 entry, gathered at every exchange so that a pair reads its partner from one
    // place: the face's centre, normal and area, and whether it takes part (a temperature).
    struct Partner {
        double x[3], n[3], area;
        double eps;
        std::int32_t reflect, valid;
    };
    std::vector<Partner> partner;
    // Per list-1 entry, fixed with the mesh: the points next to its face and their weights
    // (count 0: no temperature); and, at each exchange, its element's history block.
    struct Side {
        std::int32_t count = 0;
        std::int32_t points[kFaceNodesMax] = {};
        double weights[kFaceNodesMax] = {};
        double* block = nullptr;
        std::int32_t stride = 0;
    };
    std::vector<Side> side;
};
RadiationState rs;

std::int32_t* rec_i(std::int32_t n) {
    return ptr(ip_radiation_idata) + std::int64_t{kRecordWords} * (n - 1);
}
double* rec_r(std::int32_t n) {
    return ptr(ip_radiation_rdata) + std::int64_t{kRecordWords} * (n - 1);
}
std::int32_t* list1(std::int32_t k) {
    return ptr(ip_radiation_list1) + std::int64_t{kEntryWords} * (k - 1);
}
std::int32_t* list2(std::int32_t k) {
    return ptr(ip_radiation_list2) + std::int64_t{kEntryWords} * (k - 1);
}

// Invalid-id message of each entity type the command may name; 0 for the others.
std::int32_t missing_message(std::int32_t type) {
    return type == entity_node ? 0 : entity_missing_message(type);
}

std::int32_t local_face(std::int32_t e, std::int32_t t, std::int32_t f) {
    std::int32_t faces[6], count = 0;
    element_faces(e, t, faces, count);
    for (std::int32_t j = 0; j < count; ++j)
        if (faces[j] == f) return j + 1;
    return 0;
}

std::int64_t cell_of(const std::int32_t* c) {
    return (std::int64_t{c[2]} * rs.cells[1] + c[1]) * rs.cells[0] + c[0];
}

void cell_coords(const double* x, std::int32_t* c) {
    for (int k = 0; k < 3; ++k) {
        const double s = std::floor((x[k] - rs.origin[k]) / rs.cell);
        c[k] = static_cast<std::int32_t>(std::clamp(s, 0.0, double(rs.cells[k] - 1)));
    }
}

void next_stamp() {
    if (++rs.stamp == std::numeric_limits<std::int32_t>::max()) {
        std::fill(rs.cell_seen.begin(), rs.cell_seen.end(), 0);
        std::fill(rs.face_seen.begin(), rs.face_seen.end(), 0);
        rs.stamp = 1;
    }
}

// Grid over the centres of list-2 entries first .. last. The cell is at least twice the
// largest distance from a face centre to its corners, so a face crossing a line has its centre
// in a cell next to one the line passes.
double grid_build(std::int32_t first, std::int32_t last) {
    const double* xc = ptr(ip_face_center);
    const double* x = ptr(ip_node_coord);
    const std::int32_t count = last - first + 1;
    double lo[3] = {1.0e300, 1.0e300, 1.0e300}, hi[3] = {-1.0e300, -1.0e300, -1.0e300};
    double reach = 0.0;
    for (std::int32_t k = first; k <= last; ++k) {
        const std::int32_t f = list2(k)[0];
        const double* c = xc + 3 * std::int64_t{f - 1};
        for (int j = 0; j < 3; ++j) {
            lo[j] = std::min(lo[j], c[j]);
            hi[j] = std::max(hi[j], c[j]);
        }
        for (int i = 1; i <= 4; ++i) {
            const std::int32_t node = at(ip_face_1, 6 * std::int64_t{f - 1} + i);
            if (node <= 0) continue;
            double d2 = 0.0;
            for (int j = 0; j < 3; ++j) {
                const double d = x[3 * std::int64_t{node - 1} + j] - c[j];
                d2 += d * d;
            }
            reach = std::max(reach, std::sqrt(d2));
        }
    }
    // About one face per cell over the box the faces fill (flat sets fill a thin box).
    double volume = 1.0;
    for (int j = 0; j < 3; ++j)
        volume *= hi[j] - lo[j] + 2.0 * reach;
    rs.cell = std::max({2.0 * reach, std::cbrt(volume / count), 1.0e-30});
    std::int64_t total = 1;
    for (int j = 0; j < 3; ++j) {
        rs.origin[j] = lo[j];
        rs.cells[j] = std::max(1, static_cast<std::int32_t>(
                                      std::min(1024.0, std::floor((hi[j] - lo[j]) / rs.cell) + 1)));
        total *= rs.cells[j];
    }
    rs.cell_start.assign(static_cast<std::size_t>(total) + 1, 0);
    rs.cell_items.resize(static_cast<std::size_t>(count));
    std::int32_t c3[3];
    for (std::int32_t k = first; k <= last; ++k) {
        cell_coords(xc + 3 * std::int64_t{list2(k)[0] - 1}, c3);
        ++rs.cell_start[static_cast<std::size_t>(cell_of(c3)) + 1];
    }
    for (std::int64_t c = 0; c < total; ++c)
        rs.cell_start[static_cast<std::size_t>(c) + 1] +=
            rs.cell_start[static_cast<std::size_t>(c)];
    std::vector<std::int32_t>& fill = rs.partners; // scratch for the fill positions
    fill.assign(rs.cell_start.begin(), rs.cell_start.end() - 1);
    for (std::int32_t k = first; k <= last; ++k) {
        cell_coords(xc + 3 * std::int64_t{list2(k)[0] - 1}, c3);
        rs.cell_items[static_cast<std::size_t>(fill[static_cast<std::size_t>(cell_of(c3))]++)] =
            k - first;
    }
    if (rs.cell_seen.size() < static_cast<std::size_t>(total))
        rs.cell_seen.resize(static_cast<std::size_t>(total), 0);
    if (rs.face_seen.size() < static_cast<std::size_t>(count))
        rs.face_seen.resize(static_cast<std::size_t>(count), 0);
    return reach;
}

// Visits every list-2 position whose centre lies in the cells around the line piece from a
// to b (cells within one of a cell the piece passes through), each once.
template <class Visit> bool cells_along(const double* a, const double* b, Visit&& visit) {
    next_stamp();
    double d[3], length = 0.0;
    for (int j = 0; j < 3; ++j) {
        d[j] = b[j] - a[j];
        length += d[j] * d[j];
    }
    length = std::sqrt(length);
    const double step = 0.5 * rs.cell;
    const auto samples = static_cast<std::int64_t>(std::ceil(length / step));
    std::int32_t last[3] = {-9, -9, -9};
    for (std::int64_t i = 0; i <= samples; ++i) {
        const double s = samples == 0 ? 0.0 : static_cast<double>(i) / samples;
        const double p[3] = {a[0] + s * d[0], a[1] + s * d[1], a[2] + s * d[2]};
        std::int32_t c[3];
        cell_coords(p, c);
        if (c[0] == last[0] && c[1] == last[1] && c[2] == last[2]) continue;
        std::copy_n(c, 3, last);
        for (std::int32_t z = std::max(0, c[2] - 1); z <= std::min(rs.cells[2] - 1, c[2] + 1); ++z)
            for (std::int32_t y = std::max(0, c[1] - 1); y <= std::min(rs.cells[1] - 1, c[1] + 1);
                 ++y)
                for (std::int32_t x = std::max(0, c[0] - 1);
                     x <= std::min(rs.cells[0] - 1, c[0] + 1); ++x) {
                    const std::int32_t q[3] = {x, y, z};
                    const auto cell = static_cast<std::size_t>(cell_of(q));
                    if (rs.cell_seen[cell] == rs.stamp) continue;
                    rs.cell_seen[cell] = rs.stamp;
                    for (std::int32_t m = rs.cell_start[cell]; m < rs.cell_start[cell + 1]; ++m) {
                        const std::int32_t item = rs.cell_items[static_cast<std::size_t>(m)];
                        if (rs.face_seen[static_cast<std::size_t>(item)] == rs.stamp) continue;
                        rs.face_seen[static_cast<std::size_t>(item)] = rs.stamp;
                        if (visit(item)) return true;
                    }
                }
    }
    return false;
}

// Does a face of the list (other than l and m) cross the line of sight from l's centre? The
// line is not cut at l: a crossing behind l counts when the face's centre lies ahead of l's
// plane and within r. A face's triangles, widened by the crossing test's tolerance, stay within
// 1.06 of the largest centre-to-corner distance (reach) of their centre, which bounds both the
// stretch of line to walk and the distance of a crossing face's centre from the line.
bool occluded(std::int32_t first, std::int32_t l, std::int32_t m, const double* xl,
              const double* nl, const double* u, double r, double reach) {
    const double* xc = ptr(ip_face_center);
    const double* x = ptr(ip_node_coord);
    const double near = 1.1 * reach;
    const double facing = u[0] * nl[0] + u[1] * nl[1] + u[2] * nl[2];
    const double back = facing > near / (r + near) ? near / facing : r + near;
    const double a[3] = {xl[0] - back * u[0], xl[1] - back * u[1], xl[2] - back * u[2]};
    const double b[3] = {xl[0] + (r + near) * u[0], xl[1] + (r + near) * u[1],
                         xl[2] + (r + near) * u[2]};
    return cells_along(a, b, [&](std::int32_t item) {
        const std::int32_t A = list2(first + item)[0];
        if (A == l || A == m) return false;
        const double* xa = xc + 3 * std::int64_t{A - 1};
        double d2 = 0.0, ahead = 0.0, along = 0.0;
        for (int j = 0; j < 3; ++j) {
            const double d = xa[j] - xl[j];
            d2 += d * d;
            ahead += d * nl[j];
            along += d * u[j];
        }
        if (std::sqrt(d2) > r || ahead < 0.0) return false;
        if (d2 - along * along > near * near) return false;
        const std::int32_t* c = ptr(ip_face_1) + 6 * std::int64_t{A - 1};
        const double* p1 = x + 3 * std::int64_t{c[0] - 1};
        const double* p2 = x + 3 * std::int64_t{c[1] - 1};
        const double* p3 = x + 3 * std::int64_t{c[2] - 1};
        double distance = 0.0;
        if (point_face_project(p1, p2, p3, xl, u, false, distance, 0.0)) return true;
        if (c[3] > 0 && c[3] != c[2]) {
            const double* p4 = x + 3 * std::int64_t{c[3] - 1};
            if (point_face_project(p1, p3, p4, xl, u, false, distance, 0.0)) return true;
        }
        return false;
    });
}

// The points next to the face of a list entry and their weights; none when the element
// carries no temperature.
void entry_side(const std::int32_t* entry, RadiationState::Side& side) {
    side.count = 0;
    const std::int32_t t = entry[2];
    if (entry[3] == 0 || !is_solid_type(t)) return;
    face_integration_points(t, entry[4], side.points, side.count);
    for (std::int32_t k = 0; k < side.count; ++k)
        side.weights[k] = ip_weight(side.points[k], t);
}

// Mean temperature of the points next to the face of a list entry; NaN when the element
// carries no temperature or has no points there. Keeps the element's history block for the
// entry's heat.
double entry_temperature(const std::int32_t* entry, RadiationState::Side& side) {
    const std::int32_t e = entry[1], t = entry[2], h = entry[3];
    side.block = nullptr;
    if (h == 0 || !is_solid_type(t)) return std::numeric_limits<double>::quiet_NaN();
    side.block = ip_history_block_mutable(e, t, side.stride);
    const double* block = side.block;
    if (block == nullptr) return std::numeric_limits<double>::quiet_NaN();
    const std::int32_t stride = side.stride;
    double sw = 0.0, stw = 0.0;
    for (std::int32_t k = 0; k < side.count; ++k) {
        const double w = side.weights[k];
        sw += w;
        stw += w * block[std::int64_t{side.points[k] - 1} * stride + h - 1];
    }
    return sw != 0.0 ? stw / sw : std::numeric_limits<double>::quiet_NaN();
}

double emissivity(const std::int32_t* entry) {
    return is_solid_type(entry[2]) ? element_block(entry[1], entry[2])[kSlotEmissivity - 1] : 0.0;
}

void heat_apply(const std::int32_t* entry, const RadiationState::Side& side, double q, double T) {
    const std::int32_t e = entry[1], t = entry[2], h = entry[3];
    if (q == 0.0 || h == 0 || !is_solid_type(t)) return;
    const double* P = element_block(e, t);
    double c = P[mat_slot::kHeatCapacity - 1];
    if (c == 0.0) return;
    const auto curve = static_cast<std::int32_t>(std::lround(P[kSlotHeatCapacityCurve - 1]));
    if (curve != 0) c = curve_value(curve, T);
    const double m = element_mass(e, t);
    // A curve reaching 0 would divide by zero: the element keeps its temperature.
    if (c * m == 0.0) return;
    const double dT = q / (c * m);
    const std::int32_t stride = side.stride;
    double* block = side.block;
    if (block == nullptr) return;
    for (std::int32_t k = 0; k < element_point_count(t); ++k)
        block[std::int64_t{k} * stride + h - 1] += dT;
}

} // namespace

void thermal_radiation_reset() {
    rs = RadiationState{};
}

void radiation_pair_search(std::int32_t n, std::int32_t& counter, std::int32_t mode) {
    std::int32_t* r = rec_i(n);
    const std::int32_t a1 = r[1], b1 = r[2], a2 = r[3], b2 = r[4];
    if (b1 < a1) return;
    const double cutoff = rec_r(n)[4];
    // Pairs beyond the command's block are counted but not stored, and no face range reaches
    // past what is stored.
    const std::int32_t block_last = counter + r[7];
    const double* xc = ptr(ip_face_center);
    const double* nrm = ptr(ip_face_norm);
    std::int32_t* pair = mode == 3 ? ptr(ip_radiation_pair) : nullptr;
    const double reach = b2 >= a2 ? grid_build(a2, b2) : 0.0;
    // Kept from search to search: a search at every thermal step allocates nothing.
    std::vector<std::int32_t>& found = rs.found;
    for (std::int32_t k = a1; k <= b1; ++k) {
        std::int32_t* e1 = list1(k);
        const std::int32_t l = e1[0];
        const double* xl = xc + 3 * std::int64_t{l - 1};
        const double* nl = nrm + 3 * std::int64_t{l - 1};
        e1[5] = std::min(counter, block_last) + 1;
        found.clear();
        const auto consider = [&](std::int32_t item) {
            const std::int32_t j = a2 + item;
            const std::int32_t m = list2(j)[0];
            if (m == l) return false;
            const double* xm = xc + 3 * std::int64_t{m - 1};
            const double* nm = nrm + 3 * std::int64_t{m - 1};
            if (nl[0] * nm[0] + nl[1] * nm[1] + nl[2] * nm[2] >= 0.0) return false;
            double d[3], rr = 0.0;
            for (int i = 0; i < 3; ++i) {
                d[i] = xm[i] - xl[i];
                rr += d[i] * d[i];
            }
            rr = std::sqrt(rr);
            if (rr == 0.0) return false;
            double u[3] = {d[0] / rr, d[1] / rr, d[2] / rr};
            if (u[0] * nl[0] + u[1] * nl[1] + u[2] * nl[2] < 0.0 || rr > cutoff) return false;
            found.push_back(j);
            return false;
        };
        if (cutoff < 1.0e19) {
            // Partners lie within the cut-off: the cells of its box.
            std::int32_t lo[3], hi[3];
            const double plo[3] = {xl[0] - cutoff, xl[1] - cutoff, xl[2] - cutoff};
            const double phi[3] = {xl[0] + cutoff, xl[1] + cutoff, xl[2] + cutoff};
            cell_coords(plo, lo);
            cell_coords(phi, hi);
            for (std::int32_t z = lo[2]; z <= hi[2]; ++z)
                for (std::int32_t y = lo[1]; y <= hi[1]; ++y)
                    for (std::int32_t x = lo[0]; x <= hi[0]; ++x) {
                        const std::int32_t q[3] = {x, y, z};
                        const auto cell = static_cast<std::size_t>(cell_of(q));
                        for (std::int32_t s = rs.cell_start[cell]; s < rs.cell_start[cell + 1]; ++s)
                            consider(rs.cell_items[static_cast<std::size_t>(s)]);
                    }
            std::sort(found.begin(), found.end());
        } else {
            for (std::int32_t j = a2; j <= b2; ++j)
                consider(j - a2);
        }
        for (const std::int32_t j : found) {
            const std::int32_t m = list2(j)[0];
            const double* xm = xc + 3 * std::int64_t{m - 1};
            double u[3], rr = 0.0;
            for (int i = 0; i < 3; ++i) {
                u[i] = xm[i] - xl[i];
                rr += u[i] * u[i];
            }
            rr = std::sqrt(rr);
            for (double& v : u)
                v /= rr;
            if (occluded(a2, l, m, xl, nl, u, rr, reach)) continue;
            ++counter;
            if (pair != nullptr && counter <= block_last) pair[counter - 1] = j;
        }
        e1[6] = std::min(counter, block_last);
    }
}

void thermal_radiation_input(std::int32_t pass, std::int32_t& list1_count,
                             std::int32_t& list2_count, std::int32_t& pairs) {
    const std::int32_t n = cmd::count(kKeyword);
    rs.commands = n;
    if (pass == 3) {
        rs.eps1.assign(static_cast<std::size_t>(rs.list1), 0.0);
        rs.eps2.assign(static_cast<std::size_t>(rs.list2), 0.0);
        for (std::int32_t k = 1; k <= rs.list1; ++k)
            rs.eps1[static_cast<std::size_t>(k - 1)] = emissivity(list1(k));
        rs.face2.assign(static_cast<std::size_t>(rs.list2), 0);
        rs.reflect2.assign(static_cast<std::size_t>(rs.list2), 0);
        for (std::int32_t k = 1; k <= rs.list2; ++k) {
            const auto i = static_cast<std::size_t>(k - 1);
            rs.eps2[i] = emissivity(list2(k));
            rs.face2[i] = list2(k)[0];
            rs.reflect2[i] = at(ip_radiation_face, list2(k)[0]);
        }
        rs.partner.assign(static_cast<std::size_t>(rs.list2), RadiationState::Partner{});
        rs.side.assign(static_cast<std::size_t>(rs.list1), RadiationState::Side{});
        for (std::int32_t k = 1; k <= rs.list1; ++k)
            entry_side(list1(k), rs.side[static_cast<std::size_t>(k - 1)]);
        rs.weights.assign(
            static_cast<std::size_t>(std::max<std::int64_t>(room(ip_radiation_pair), 0)), 0.0);
        for (std::int32_t h = 1; h <= n; ++h) {
            std::int32_t* r = rec_i(h);
            std::int32_t counter = r[5] - 1;
            radiation_pair_search(h, counter, 3);
            r[6] = std::min(counter, r[5] - 1 + r[7]);
        }
        return;
    }
    if (pass == 1 && n > 0) {
        constexpr std::string_view kTitle = "[ THERMAL RADIATION ]";
        echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
        echo_blank();
    }
    std::int32_t c1 = 0, c2 = 0, position = 0;
    std::vector<std::int32_t> marks(static_cast<std::size_t>(std::max(face_total, 0)), 0);
    for (std::int32_t h = 1; h <= n; ++h) {
        constexpr std::int32_t kInts = 4, kReals = 4, kTitle = 160;
        const std::int64_t iw = std::int64_t{kInts} * (h - 1), rw = std::int64_t{kReals} * (h - 1);
        const std::int32_t id = cmd::int_word(kKeyword, iw + 1);
        std::int32_t most = cmd::int_word(kKeyword, iw + 2);
        if (most == 0) most = kDefaultPairs;
        std::int32_t type = cmd::int_word(kKeyword, iw + 3);
        std::int32_t entity = cmd::int_word(kKeyword, iw + 4);
        const double ambient = cmd::real_word(kKeyword, rw + 1);
        double cutoff = cmd::real_word(kKeyword, rw + 2);
        if (cutoff == 0.0) cutoff = 1.0e20;
        double interval = cmd::real_word(kKeyword, rw + 3);
        if (interval == 0.0) interval = 1.0e20;
        bool has_title = false;
        const std::string title = command_title(kKeyword, h, kTitle, has_title);
        const std::int32_t line = 2 + (has_title ? 1 : 0);
        msg_context_set(kKeyword, h, line, 0);
        const std::int32_t shown_type = type;
        if (type == entity_all) {
            type = entity_part_set;
            entity = kAllPartsWithMaterial;
        }
        const std::int32_t missing = missing_message(type);
        if (missing == 0) msg_error(kKeyword, h, line, 1, 11, 1);
        std::fill(marks.begin(), marks.end(), 0);
        std::int32_t selected = entity;
        // A selection naming nothing would radiate nowhere without a word: stop instead.
        if (type == entity_part && part_u2i(entity, 0) == 0) selected = -1;
        if (type == entity_part_set && entity != kAllPartsWithMaterial) {
            std::vector<std::int32_t> ids;
            part_set_parts(ids, selected, 0);
        }
        if (selected != -1) entity_face_flags(marks, type, selected, 0);
        if (selected == -1) msg_error(kKeyword, h, line, 2, missing, 1);
        std::int32_t* r = rec_i(h);
        double* rr = rec_r(h);
        if (pass == 2) {
            std::fill_n(r, kRecordWords, 0);
            std::fill_n(rr, kRecordWords, 0.0);
            r[0] = id;
            r[1] = c1 + 1;
            r[3] = c2 + 1;
            rr[1] = ambient;
            rr[2] = interval;
            rr[3] = interval;
            rr[4] = cutoff;
        }
        std::int32_t faces = 0;
        for (std::int32_t f = 1; f <= face_total; ++f) {
            if (marks[static_cast<std::size_t>(f - 1)] == 0 || at(ip_face_ext, f) == 0) continue;
            ++c1;
            ++c2;
            ++faces;
            if (pass != 2) continue;
            const std::int32_t j = at(ip_face_2, f);
            const std::int32_t e = at(ip_face_3, 2 * std::int64_t{j} - 1);
            const std::int32_t t = at(ip_face_3, 2 * std::int64_t{j});
            const bool solid = is_solid_type(t);
            for (std::int32_t* entry : {list1(c1), list2(c2)}) {
                std::fill_n(entry, kEntryWords, 0);
                entry[0] = f;
                entry[1] = e;
                entry[2] = t;
                entry[3] = solid ? temperature_index(e, t) : 0;
                entry[4] = solid ? local_face(e, t, f) : 0;
            }
            at(ip_radiation_face, f) = c1;
        }
        if (pass != 2) continue;
        r[2] = c1;
        r[4] = c2;
        r[5] = position + 1;
        r[7] = std::numeric_limits<std::int32_t>::max() / 4; // counting: no block limit yet
        std::int32_t counter = position;
        radiation_pair_search(h, counter, 2);
        const std::int32_t found = counter - position;
        const std::int32_t S = std::max({most, face_total, 2 * found});
        r[6] = counter;
        r[7] = S;
        position += S;
        echo_title(name_label("  COMMAND ID"), id, 30, 1);
        echo_string(name_label("  TITLE"), text::trim(title), 30, 160);
        echo_string(name_label("  Entity type"), text::trim(entity_type_name(shown_type)), 30, 20);
        echo_title(name_label("  Entity ID"), entity == kAllPartsWithMaterial ? 0 : entity, 30, 1);
        echo_title(name_label("  Number of faces"), faces, 30, 1);
        echo_title(name_label("  Initial coupling pair count"), found, 30, 1);
        echo_title(name_label("  Maximum coupling pair count"), S, 30, 1);
        echo_real(name_label("  Cut-off distance"), cutoff, 30);
        echo_real(name_label("  Coupling update interval"), interval, 30);
        echo_blank();
    }
    list1_count = c1;
    list2_count = c2;
    pairs = position;
    rs.list1 = c1;
    rs.list2 = c2;
}

void radiation_exchange() {
    if (rs.commands == 0) return;
    const double t_now = time_data[kCurrentTime], dt = thermal_control.step_time;
    const UnitRow& u = current_unit_factors;
    const double sigma = 5.67e-8 * u[0] /
                         (u[2] * u[2] * u[2] * u[kTemperature - 1] * u[kTemperature - 1] *
                          u[kTemperature - 1] * u[kTemperature - 1]);
    const double offset = temperature_unit_mode == 1   ? double(273.16f)
                          : temperature_unit_mode == 2 ? double(459.69f)
                                                       : 0.0;
    double* q1 = ptr(ip_radiation_q1);
    double* q2 = ptr(ip_radiation_q2);
    double* t1 = ptr(ip_radiation_t1);
    double* t2 = ptr(ip_radiation_t2);
    double* r1 = ptr(ip_radiation_r1);
    const std::int32_t* pair = ptr(ip_radiation_pair);
    RadiationState::Side* side = rs.side.data();
    const double* xc = ptr(ip_face_center);
    const double* nrm = ptr(ip_face_norm);
    const double* area = ptr(ip_face_area);
    for (std::int32_t n = 1; n <= rs.commands; ++n) {
        std::int32_t* r = rec_i(n);
        double* rr = rec_r(n);
        if (rr[3] <= t_now) {
            rr[3] += rr[2];
            std::int32_t counter = r[5] - 1;
            radiation_pair_search(n, counter, 3);
            r[6] = std::min(counter, r[5] - 1 + r[7]);
        }
        const std::int32_t a1 = r[1], b1 = r[2], a2 = r[3], b2 = r[4];
        for (std::int32_t k = a1; k <= b1; ++k) {
            q1[k - 1] = 0.0;
            t1[k - 1] = entry_temperature(list1(k), side[k - 1]);
        }
        // Both lists hold the command's faces in the same order: the same means.
        RadiationState::Partner* partner = rs.partner.data();
        for (std::int32_t k = a2; k <= b2; ++k) {
            q2[k - 1] = 0.0;
            t2[k - 1] = t1[a1 - 1 + (k - a2)];
            const auto i = static_cast<std::size_t>(k - 1);
            const std::int32_t Q = rs.face2[i];
            RadiationState::Partner& g = partner[i];
            const double* xQ = xc + 3 * std::int64_t{Q - 1};
            const double* nQ = nrm + 3 * std::int64_t{Q - 1};
            for (int c = 0; c < 3; ++c) {
                g.x[c] = xQ[c];
                g.n[c] = nQ[c];
            }
            g.area = area[Q - 1];
            g.eps = rs.eps2[i];
            g.reflect = rs.reflect2[i];
            g.valid = std::isnan(t2[k - 1]) ? 0 : 1;
        }
        const double ambient4 = std::pow(rr[1] + offset, 4);
        const double* eps1 = rs.eps1.data();
        double* weights = rs.weights.data();
        for (std::int32_t k = a1; k <= b1; ++k) {
            const std::int32_t* entry = list1(k);
            const std::int32_t J = entry[0];
            // A face without a temperature takes no part: it neither emits nor absorbs.
            const double AJ = area[J - 1];
            double M = 0.0;
            if (!std::isnan(t1[k - 1])) {
                const double T = t1[k - 1] + offset;
                M = sigma * AJ * eps1[k - 1] * (T * T * T * T - ambient4) * dt;
            }
            q1[k - 1] = -M;
            const double waiting = r1[k - 1];
            r1[k - 1] = 0.0;
            const std::int32_t first = entry[5], last = entry[6];
            if (last < first) continue;
            const double* xJ = xc + 3 * std::int64_t{J - 1};
            const double* nJ = nrm + 3 * std::int64_t{J - 1};
            double s = 0.0;
            // Two pairs side by side in two lanes, each lane rounding as the scalar form below
            // does; the weights are summed in pair order.
            std::int32_t p = first;
            for (; p < last; p += 2) {
                using L = Lanes<2>;
                const RadiationState::Partner& g0 = partner[pair[p - 1] - 1];
                const RadiationState::Partner& g1 = partner[pair[p] - 1];
                const L d0 = xJ[0] - L{g0.x[0], g1.x[0]}, d1 = xJ[1] - L{g0.x[1], g1.x[1]},
                        d2 = xJ[2] - L{g0.x[2], g1.x[2]};
                const L r2 = d0 * d0 + d1 * d1 + d2 * d2;
                const L inv_r = 1.0 / lanes_sqrt<2>(r2);
                const L a = (L{g0.n[0], g1.n[0]} * d0 + L{g0.n[1], g1.n[1]} * d1 +
                             L{g0.n[2], g1.n[2]} * d2) *
                            inv_r;
                const L b = -(nJ[0] * d0 + nJ[1] * d1 + nJ[2] * d2) * inv_r;
                const L AQ = {g0.area, g1.area};
                const L zero = {0.0, 0.0};
                // std::max of the scalar form, lane by lane: the first unless it is smaller.
                const L am = a < zero ? zero : a, bm = b < zero ? zero : b;
                const L AJv = {AJ, AJ}, m1 = AJv < AQ ? AQ : AJv, pr2 = std::numbers::pi * r2;
                const L big = m1 < pr2 ? pr2 : m1;
                const L f = r2 > zero ? am * bm * AQ / big : zero;
                weights[p - 1] = f[0];
                weights[p] = f[1];
                s += f[0];
                s += f[1];
            }
            for (; p <= last; ++p) {
                const RadiationState::Partner& g = partner[pair[p - 1] - 1];
                const double* xQ = g.x;
                const double* nQ = g.n;
                const double d0 = xJ[0] - xQ[0], d1 = xJ[1] - xQ[1], d2 = xJ[2] - xQ[2];
                const double r2 = d0 * d0 + d1 * d1 + d2 * d2;
                double f = 0.0;
                if (r2 > 0.0) {
                    const double inv_r = 1.0 / std::sqrt(r2);
                    const double a = (nQ[0] * d0 + nQ[1] * d1 + nQ[2] * d2) * inv_r;
                    const double b = -(nJ[0] * d0 + nJ[1] * d1 + nJ[2] * d2) * inv_r;
                    const double AQ = g.area;
                    f = std::max(a, 0.0) * std::max(b, 0.0) * AQ /
                        std::max({AJ, AQ, std::numbers::pi * r2});
                }
                weights[p - 1] = f;
                s += f;
            }
            const double P = s > 0.0 ? (M + waiting) * std::min(1.0 / s, 1.0) : 0.0;
            if (P == 0.0) continue;
            for (std::int32_t p = first; p <= last; ++p) {
                const std::int32_t j = pair[p - 1];
                const RadiationState::Partner& g = partner[j - 1];
                if (g.valid == 0) continue;
                const double U = weights[p - 1] * P;
                const double e = g.eps;
                q2[j - 1] += e * U;
                const std::int32_t F = g.reflect;
                if (F != 0) r1[F - 1] += (1.0 - e) * U;
            }
        }
        // Each face's emission and absorption change its element's temperature once.
        for (std::int32_t k = a1; k <= b1; ++k)
            heat_apply(list1(k), side[k - 1], q1[k - 1] + q2[a2 - 1 + (k - a1)], t1[k - 1]);
    }
}

} // namespace tervane
