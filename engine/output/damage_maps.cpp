/*
 * Samples the damage of a part on a regular grid and writes it as a *MAP text file, and in the
 * other direction applies such maps to parts during a run. The input routines turn commands into
 * fixed-size records in the named arrays, which the export and the mapping read later. Setup makes
 * room for the export records before reading them, since the number of records is derived from the
 * array size. A mapping adds damage, may erode elements where the map is empty, and may spread an
 * impulse over nodes. The earliest pending activation time is cached, so a call with nothing due
 * returns at once.
 */
#include "output/damage_maps.hpp"

#include "model/command_instance.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/smp.hpp"
#include "core/text.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
#include "fracture/erosion_handoffs.hpp"
#include "model/command_counts.hpp"
#include "model/coordinate_systems.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/grid_maps.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "model/point_location.hpp"
#include "model/user_exports.hpp"
#include "output/durable_file.hpp"
#include "output/state_files.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kMapKeywordOut = 205;
constexpr std::int32_t kMappingKeyword = 206;
constexpr std::int32_t kMsgInvalidPart = 1;
constexpr std::int32_t kMsgInvalidCsys = 13;
constexpr std::int32_t kMsgInvalidEntity = 123;
constexpr std::int32_t kMsgInvalidValue = 171;
constexpr std::int32_t kMsgInvalidNumber = 202;
constexpr std::int32_t kMsgZeroVolume = 272;
constexpr std::int32_t kPartEntity = 6;
constexpr std::int32_t kPartSetEntity = 7;
// Stride of a record in both the integer and the real arrays. The accessors, the array sizing and
// the record count all depend on it, so it cannot change in one place alone.
constexpr std::int64_t kWords = 100;
constexpr std::int64_t kTitle = 160;
// Serves as "no activation pending" for times and as "nothing found yet" in the nearest-point
// search.
constexpr double kNone = 1.0e20;

// Earliest activation time of the mappings still pending (1e20: none; -1e20: not known yet).
double next_activation = -kNone;

// Record m and word j count from 1: m = 2, j = 3 is element 103. Words used: 1 map ID, 2 internal
// part number, 3 to 5 cell counts, 6 internal coordinate system number.
std::int32_t& out_int(std::int32_t m, std::int64_t j) {
    return at(ip_outdmap_idata, kWords * (m - 1) + j);
}
// Words used: 1 to 3 the lower corner of the box, 4 to 6 the upper corner.
double& out_real(std::int32_t m, std::int64_t j) {
    return at(ip_outdmap_rdata, kWords * (m - 1) + j);
}
// Words used: 1 command ID, 2 entity type, 3 entity ID, 4 map ID, 5 coordinate system ID, 6 the
// flag that keeps elements in empty space. The IDs are the user's and are resolved when the
// mapping is applied.
std::int32_t& map_int(std::int32_t m, std::int64_t j) {
    return at(ip_inidmap_idata, kWords * (m - 1) + j);
}
// Words used: 1 activation time, 2 to 4 impulse vector, 5 damage scale, 6 to 8 lower and 9 to 11
// upper corner of the box in the local frame.
double& map_real(std::int32_t m, std::int64_t j) {
    return at(ip_inidmap_rdata, kWords * (m - 1) + j);
}

// The records fill their arrays, which are sized by the command count.
std::int32_t records(NamedArray<Pool::i> a) {
    return static_cast<std::int32_t>(room(a) / kWords);
}

void store_title(NamedArray<Pool::c> a, std::int32_t m, const std::string& title) {
    // The copy below reads exactly 160 characters, so it has to work from the fixed-width field
    // and not from the title itself.
    const std::string field = text::field(title, kTitle);
    std::copy_n(field.begin(), kTitle, &at(a, kTitle * (m - 1) + 1));
}

// Returns the full field with its padding; the caller trims it.
std::string stored_title(NamedArray<Pool::c> a, std::int32_t m) {
    return std::string(&at(a, kTitle * (m - 1) + 1), kTitle);
}

bool map_exists(std::int32_t id) {
    for (std::int32_t m = 1; m <= map_count; ++m)
        if (at(ip_map_idata, std::int64_t{kMapRecordWords} * (m - 1) + 1) == id) return true;
    return false;
}

void echo_corner(std::string_view label, const double* x) {
    echo_real_list(echo_label(label), std::span<const double>(x, 3), 30, 3);
}

// ---- Export ------------------------------------------------------------------------------------

// Cell range (1-based, inclusive) that the interval [lo, hi] reaches on an axis of n cells over
// [x0, x1]; empty (first > last) when it misses the grid.
void cell_range(double lo, double hi, double x0, double x1, std::int32_t n, std::int32_t& first,
                std::int32_t& last) {
    const double scale = static_cast<double>(n) / (x1 - x0);
    // Truncation goes towards zero. With 10 cells over [0, 1], the interval [0.25, 0.35] gives 2
    // and 3, hence cells 3 to 4. An interval that ends less than one cell below the grid truncates
    // to zero and still reaches cell 1, which costs only an extra candidate for the exact test in
    // the export.
    const double a = std::trunc((lo - x0) * scale), b = std::trunc((hi - x0) * scale);
    // Written as negated comparisons so that a NaN bound also ends in the empty range.
    if (!(a < n) || !(b >= 0.0)) {
        first = 1;
        last = 0;
        return;
    }
    // Clamping is done in double, before the conversion, because a box far larger than the grid
    // could give a value that does not fit a 32-bit integer.
    first = static_cast<std::int32_t>(std::max(1.0, a + 1.0));
    last = static_cast<std::int32_t>(std::min(static_cast<double>(n), b + 1.0));
}

struct Registered {
    std::int32_t e, t;
};

void export_map(std::int32_t m) {
    const std::int32_t id = out_int(m, 1), part = out_int(m, 2);
    const std::int32_t n[3] = {out_int(m, 3), out_int(m, 4), out_int(m, 5)};
    const double x0[3] = {out_real(m, 1), out_real(m, 2), out_real(m, 3)};
    const double x1[3] = {out_real(m, 4), out_real(m, 5), out_real(m, 6)};
    const std::int64_t cells = std::int64_t{n[0]} * n[1] * n[2];
    // A cell keeps -1 if no live element of the part contains its centre. This is the value that
    // the mapping side treats as empty space.
    std::vector<double> value(static_cast<std::size_t>(cells), -1.0);

    // Two passes: count the elements per cell, then fill one contiguous table.
    std::vector<std::int64_t> start(static_cast<std::size_t>(cells) + 1, 0);
    std::vector<Registered> table;
    for (int pass = 1; pass <= 2; ++pass) {
        std::vector<std::int64_t> fill;
        if (pass == 2) {
            // Pass 1 left the count of cell c at c + 1, so the running sum turns counts into
            // offsets: counts 2, 0, 3 become 0, 2, 2, 5. The entries of cell c are then start[c]
            // up to but not including start[c + 1].
            for (std::int64_t c = 0; c < cells; ++c)
                start[static_cast<std::size_t>(c + 1)] += start[static_cast<std::size_t>(c)];
            table.resize(static_cast<std::size_t>(start.back()));
            // Moving write positions, kept apart from start because the sampling loop below still
            // needs the original offsets.
            fill.assign(start.begin(), start.end() - 1);
        }
        for (std::int32_t t = 1; t <= 9; ++t) {
            for (std::int32_t e = 1; e <= element_count(t); ++e) {
                // Both passes must accept the same elements and cells. An extra hit in pass 2
                // would write into the next cell's entries or past the end of the table.
                if (element_fail(e, t) == 1 || element_part(e, t) != part) continue;
                double box[6];
                element_bbox(e, t, box);
                std::int32_t lo[3], hi[3];
                bool hit = true;
                // The loop ends at the first axis that misses, leaving the later ranges unset;
                // they are not read because the element is skipped.
                for (int a = 0; a < 3 && hit; ++a) {
                    cell_range(box[a], box[3 + a], x0[a], x1[a], n[a], lo[a], hi[a]);
                    hit = lo[a] <= hi[a];
                }
                if (!hit) continue;
                for (std::int32_t k = lo[2]; k <= hi[2]; ++k)
                    for (std::int32_t j = lo[1]; j <= hi[1]; ++j)
                        for (std::int32_t i = lo[0]; i <= hi[0]; ++i) {
                            // Cells run fastest along x, then y, then z, which is also the order
                            // of the values in the file. For a 4 x 3 x 2 grid, i = 2, j = 3, k = 2
                            // gives 1 + 4 * (2 + 3 * 1) = 21.
                            const auto c = static_cast<std::size_t>(
                                (i - 1) +
                                std::int64_t{n[0]} * ((j - 1) + std::int64_t{n[1]} * (k - 1)));
                            if (pass == 1)
                                ++start[c + 1];
                            else
                                table[static_cast<std::size_t>(fill[c]++)] = {e, t};
                        }
            }
        }
    }

    const double d[3] = {(x1[0] - x0[0]) / n[0], (x1[1] - x0[1]) / n[1], (x1[2] - x0[2]) / n[2]};
    for (std::int32_t k = 1; k <= n[2]; ++k)
        for (std::int32_t j = 1; j <= n[1]; ++j)
            for (std::int32_t i = 1; i <= n[0]; ++i) {
                const auto c = static_cast<std::size_t>(
                    (i - 1) + std::int64_t{n[0]} * ((j - 1) + std::int64_t{n[1]} * (k - 1)));
                const double centre[3] = {x0[0] + (i - 0.5) * d[0], x0[1] + (j - 0.5) * d[1],
                                          x0[2] + (k - 0.5) * d[2]};
                for (std::int64_t r = start[c]; r < start[c + 1]; ++r) {
                    const Registered& g = table[static_cast<std::size_t>(r)];
                    double s[4] = {};
                    std::int32_t inside = 0;
                    // The table holds candidates by bounding box alone; this test decides whether
                    // the element really contains the cell centre.
                    element_contains_point(g.e, g.t, centre, 1.0e-5, nullptr, 0, s, inside);
                    if (inside != 1) continue;
                    double best = kNone;
                    std::int32_t nearest = 0;
                    for (std::int32_t q = 1; q <= element_point_count(g.t); ++q) {
                        double xq[3];
                        ip_coord_(g.e, g.t, q, xq);
                        const double dx = xq[0] - centre[0], dy = xq[1] - centre[1],
                                     dz = xq[2] - centre[2];
                        // Squared distance is enough to find the nearest integration point and
                        // saves the root.
                        const double dist = dx * dx + dy * dy + dz * dz;
                        if (dist < best) {
                            best = dist;
                            nearest = q;
                        }
                    }
                    // If several elements contain the centre, for example on a shared face, the
                    // largest damage wins and the result does not depend on element order. A
                    // damage of 0 replaces the initial -1, which keeps undamaged material distinct
                    // from empty space.
                    if (nearest != 0) value[c] = std::max(value[c], ip_damage(g.e, g.t, nearest));
                }
            }

    // The whole text is assembled in memory and handed over in one call, so the file is not
    // written piece by piece.
    std::string out = "#\n# x0:";
    for (const double v : x0)
        out += ffmt::E(v, 11, 3);
    out += "\n# x1:";
    for (const double v : x1)
        out += ffmt::E(v, 11, 3);
    out += "\n#\n*MAP\n";
    const std::string title(text::trim(stored_title(ip_outdmap_cdata, m)));
    // Cut so that the closing quote stays within the 160-character field.
    if (!title.empty()) out += "\"" + title.substr(0, kTitle - 2) + "\"\n";
    out += ffmt::I(id, 10) + ffmt::I(n[0], 10) + ffmt::I(n[1], 10) + ffmt::I(n[2], 10) + "\n";
    for (std::int64_t c = 0; c < cells; ++c) {
        out += ffmt::E(value[static_cast<std::size_t>(c)], 10, 3);
        // Eight values per line. The second condition closes a short last line: 10 cells give
        // lines of 8 and 2, while 16 cells end with a single break.
        if (c % 8 == 7 || c == cells - 1) out += "\n";
    }
    out += "*END\n";
    // The number is formatted to width 8 and trimmed, so map 7 asks for damage_map7.k.
    const std::string name =
        state_file_safe_path("damage_map" + std::string(text::trim(ffmt::I(id, 8))) + ".k");
    // An empty string from the writer means success.
    if (const std::string error = durable_text_replace(name, out); !error.empty()) {
        // The next run relies on the map: a missing one must not pass for a finished run.
        std::cout.flush();
        const std::string line =
            " Error: damage map " + std::to_string(id) + " could not be written: " + error;
        std::cerr << line << '\n';
        if (echo_enabled != 0) echo_write_line(line);
        program_exit_(1);
    }
}

// ---- Mapping -----------------------------------------------------------------------------------

std::vector<std::int32_t> mapping_parts(std::int32_t m) {
    std::vector<std::int32_t> parts;
    const std::int32_t type = map_int(m, 2);
    // The calls get a local copy, so the stored ID stays as it was read.
    std::int32_t id = map_int(m, 3);
    if (type == kPartEntity) {
        parts.push_back(part_u2i(id, 0));
    } else if (type == kPartSetEntity) {
        std::vector<std::int32_t> users;
        part_set_parts(users, id, 0);
        for (const std::int32_t u : users)
            parts.push_back(part_u2i(u, 0));
    }
    // Empty for other entity types, in which case the mapping finds no element and marks no node.
    return parts;
}

void apply_mapping(std::int32_t m) {
    // Marks the mapping as done. The caller takes the minimum over this word after the call, so a
    // mapping is applied once and no longer counts as pending.
    map_real(m, 1) = kNone;
    const std::vector<std::int32_t> parts = mapping_parts(m);
    // Without a coordinate system the local frame is the global one: origin 0 and unit axes,
    // stored one after the other in e.
    double o[3] = {}, e[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, velocity[3];
    if (const std::int32_t csys = map_int(m, 5); csys != 0)
        csys_fetch(csys, 1, kMappingKeyword, o, e, e + 3, e + 6, velocity);
    const double lo[3] = {map_real(m, 6), map_real(m, 7), map_real(m, 8)};
    const double hi[3] = {map_real(m, 9), map_real(m, 10), map_real(m, 11)};
    const double map_id = map_int(m, 4);
    const double scale = map_real(m, 5);
    const bool keep_empty = map_int(m, 6) == 1;
    // Indexed directly by node number from 1, hence the extra entry; the lower bound of 0 keeps
    // the size valid for a model without nodes.
    std::vector<char> marked(static_cast<std::size_t>(std::max(node_total, 0)) + 1, 0);
    std::array<std::int32_t, kMaxElementNodes> nodes{};
    bool eroded = false;
    for (std::int32_t t = 1; t <= 9; ++t) {
        for (std::int32_t el = 1; el <= element_count(t); ++el) {
            if (element_fail(el, t) == 1) continue;
            if (std::find(parts.begin(), parts.end(), element_part(el, t)) == parts.end()) continue;
            // Nodes are marked before the box test, so the impulse can reach nodes of the selected
            // parts whose element centre lies outside the box, and also those of elements eroded
            // below. Slots without a positive node number are skipped.
            element_nodes_(el, t, nodes.data());
            for (std::int32_t k = 0; k < element_node_count(t); ++k)
                if (const std::int32_t n = nodes[static_cast<std::size_t>(k)]; n > 0)
                    marked[static_cast<std::size_t>(n)] = 1;
            double c[3];
            element_center(el, t, c);
            const double r[3] = {c[0] - o[0], c[1] - o[1], c[2] - o[2]};
            double uvw[3];
            bool in_box = true;
            for (int k = 0; k < 3; ++k) {
                // Position of the element centre as a fraction of the box edge: a local coordinate
                // of 3 between 2 and 6 gives 0.25. Values from 0 to 1, both included, are inside.
                uvw[k] = (vec_dot(r, e + 3 * k) - lo[k]) / (hi[k] - lo[k]);
                in_box = in_box && uvw[k] >= 0.0 && uvw[k] <= 1.0;
            }
            if (!in_box) continue;
            double d = -1.0;
            map_value(map_id, uvw[0], uvw[1], uvw[2], 0, d);
            // Three outcomes: a positive value adds damage, a value of 0 leaves the element alone,
            // and -1 erodes it unless the keep flag is set, in which case the next test skips it.
            if (d != -1.0 || keep_empty) {
                if (!(d > 0.0)) continue;
                // The amount carried from point to point never lifts a point above 1.
                double a = d * scale;
                for (std::int32_t q = 1; q <= element_point_count(t); ++q) {
                    // The reduced amount is carried on to the later points. Starting with 0.5 and
                    // damages of 0.2, 0.7 and 0.1, the points receive 0.5, 0.3 and 0.3.
                    a = std::min(a, 1.0 - ip_damage(el, t, q));
                    ip_history_add(el, t, q, a, 0);
                }
            } else {
                std::int32_t code = kErodeDeactivation;
                element_erode(el, t, code);
                eroded = true;
            }
        }
    }
    // One commit covers all elements eroded above, and it runs before the node masses are read for
    // the impulse.
    if (eroded) erosion_commit();

    const double I[3] = {map_real(m, 2), map_real(m, 3), map_real(m, 4)};
    if (I[0] == 0.0 && I[1] == 0.0 && I[2] == 0.0) return;
    const double mid[3] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
    // The shortest box edge sets the reach of the impulse, so the weighted sphere fits inside the
    // box in each direction.
    const double L = std::min({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    const auto weight = [&](std::int32_t n) {
        const double* x = &at(ip_node_coord, 3 * std::int64_t{n - 1} + 1);
        const double r[3] = {x[0] - o[0], x[1] - o[1], x[2] - o[2]};
        double s = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double l = vec_dot(r, e + 3 * k) - mid[k];
            s += l * l;
        }
        // Falls linearly from 1 at the box centre to 0 at half the shortest edge. With L = 4, a
        // node at distance 1 gets 1 - 2 * 1 / 4 = 0.5.
        return std::max(0.0, 1.0 - 2.0 * std::sqrt(s) / L);
    };
    double S = 0.0;
    for (std::int32_t n = 1; n <= node_total; ++n)
        if (marked[static_cast<std::size_t>(n)] != 0) S += weight(n) * at(ip_node_mass, n);
    // No marked node with mass lies within reach, so there is nothing to push and the division by
    // S below must not happen.
    if (!(S > 0.0)) return;
    // The local components go back along the frame's axes, so the momentum added is I.
    double g[3];
    for (int i = 0; i < 3; ++i)
        g[i] = (I[0] * e[0] + I[1] * e[1] + I[2] * e[2]) * e[i] +
               (I[0] * e[3] + I[1] * e[4] + I[2] * e[5]) * e[3 + i] +
               (I[0] * e[6] + I[1] * e[7] + I[2] * e[8]) * e[6 + i];
    // The nodes and weights must be those used for S, because that is what makes the momentum add
    // up. Masses 1 and 3 with weights 1 and 0.5 give S = 2.5; a component of 5 then adds
    // velocities 2 and 1, and 1 * 2 + 3 * 1 = 5.
    for (std::int32_t n = 1; n <= node_total; ++n) {
        if (marked[static_cast<std::size_t>(n)] == 0) continue;
        const double w = weight(n);
        for (int i = 0; i < 3; ++i)
            at(ip_node_velo, 3 * std::int64_t{n - 1} + 1 + i) += g[i] / S * w;
    }
}

} // namespace

void output_damage_map_setup() {
    const std::int32_t n = command_count(kMapKeywordOut);
    if (n == 0) return;
    // Room comes first: the input routine takes its number of records from the size of the integer
    // array, not from the command count.
    db_room_at_least(ip_outdmap_idata, kWords * n);
    db_room_at_least(ip_outdmap_rdata, kWords * n);
    db_room_at_least(ip_outdmap_cdata, kTitle * n);
    output_damage_map_input();
}

void output_damage_map_input() {
    const std::int32_t total = records(ip_outdmap_idata);
    constexpr std::string_view kBlock = "[ OUTPUT DAMAGE MAPS ]";
    echo_title(kBlock, 0, static_cast<std::int32_t>(kBlock.size()), 0);
    echo_blank();
    for (std::int32_t m = 1; m <= total; ++m) {
        const CommandInstance c{kMapKeywordOut, m, 160};
        bool titled = false;
        const std::string title = c.title(titled);
        const std::int32_t id = c.integer(1), part_id = c.integer(2), csys_id = c.integer(6);
        const std::int32_t n[3] = {c.integer(3), c.integer(4), c.integer(5)};
        double lo[3], hi[3];
        // The corners may be given in either order here, as they are sorted per axis before use.
        // The mapping command is stricter and reports an upper corner that is not above the lower
        // one.
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(c.real(1 + k), c.real(4 + k));
            hi[k] = std::max(c.real(1 + k), c.real(4 + k));
        }
        const std::int32_t part = part_u2i(part_id, 0);
        if (part == 0)
            msg_error_entity(kMapKeywordOut, m, c.line(2), 2, kMsgInvalidPart, 1, part_id, 0, 0);
        std::int32_t csys = 0;
        if (csys_id != 0) {
            csys = csys_u2i(csys_id, 0);
            if (csys == 0)
                msg_error_entity(kMapKeywordOut, m, c.line(2), 6, kMsgInvalidCsys, 1, csys_id, 0,
                                 0);
        }
        // A grid without cells or a flat box has no cell to sample.
        for (int k = 0; k < 3; ++k)
            if (n[k] < 1) msg_error(kMapKeywordOut, m, c.line(2), 3 + k, kMsgInvalidNumber, 1);
        // Widening the first factor makes the product 64-bit, so a 2000 x 2000 x 2000 grid is seen
        // as 8,000,000,000 cells and reported, while 1290 cells per axis still fit the limit.
        if (std::int64_t{n[0]} * n[1] * n[2] > std::numeric_limits<std::int32_t>::max())
            msg_error(kMapKeywordOut, m, c.line(2), 3, kMsgInvalidNumber, 1);
        for (int k = 0; k < 3; ++k)
            if (!(hi[k] > lo[k])) msg_error(kMapKeywordOut, m, c.line(3), 4 + k, kMsgZeroVolume, 1);

        // The whole record is cleared first, so words that the command does not set are 0.
        std::fill_n(&out_int(m, 1), kWords, 0);
        std::fill_n(&out_real(m, 1), kWords, 0.0);
        out_int(m, 1) = id;
        // The internal number is stored, so the export can compare it with the part of an element
        // directly. The echo below shows the user's ID instead.
        out_int(m, 2) = part;
        for (int k = 0; k < 3; ++k) {
            out_int(m, 3 + k) = n[k];
            out_real(m, 1 + k) = lo[k];
            out_real(m, 4 + k) = hi[k];
        }
        out_int(m, 6) = csys;
        store_title(ip_outdmap_cdata, m, titled ? title : "");

        echo_title(echo_label("  COMMAND ID"), id, 30, 1);
        echo_string(echo_label("  TITLE"), title, 30, 160);
        echo_title(echo_label("  Part ID"), part_id, 30, 1);
        echo_title(echo_label("  nx"), n[0], 30, 1);
        echo_title(echo_label("  ny"), n[1], 30, 1);
        echo_title(echo_label("  nz"), n[2], 30, 1);
        echo_title(echo_label("  Coordinate system ID"), csys_id, 30, 1);
        echo_corner("  (x0,y0,z0)", lo);
        echo_corner("  (x1,y1,z1)", hi);
        echo_blank();
    }
}

void damage_map_export() {
    const std::int32_t total = records(ip_outdmap_idata);
    for (std::int32_t m = 1; m <= total; ++m)
        export_map(m);
}

void damage_mapping_input() {
    const std::int32_t total = records(ip_inidmap_idata);
    constexpr std::string_view kBlock = "[ DAMAGE MAPPING ]";
    echo_title(kBlock, 0, static_cast<std::int32_t>(kBlock.size()), 0);
    echo_blank();
    // The minimum below needs a high start. The "not known yet" value of -1e20 would otherwise win
    // against each activation time.
    next_activation = kNone;
    for (std::int32_t m = 1; m <= total; ++m) {
        const CommandInstance c{kMappingKeyword, m, 160};
        bool titled = false;
        const std::string title = c.title(titled);
        const std::int32_t type = c.integer(2), entity = c.integer(3), map_id = c.integer(4),
                           csys_id = c.integer(5);
        const std::int32_t line2 = c.line(2), line3 = c.line(3);
        // Any other selection, or a part that does not exist, would change nothing at all.
        if (type != kPartEntity && type != kPartSetEntity)
            msg_error(kMappingKeyword, m, line2, 1, kMsgInvalidEntity, 1);
        if (type == kPartEntity && part_u2i(entity, 0) == 0)
            msg_error_entity(kMappingKeyword, m, line2, 2, kMsgInvalidPart, 1, entity, 0, 0);
        // Only the call matters here, the list is dropped; the set is resolved again when the
        // mapping is applied.
        if (type == kPartSetEntity) {
            std::vector<std::int32_t> parts;
            std::int32_t id = entity;
            part_set_parts(parts, id, kMappingKeyword);
        }
        // The map table must already be filled when this runs, since the ID is looked up at once.
        if (!map_exists(map_id)) msg_error(kMappingKeyword, m, line2, 3, kMsgInvalidValue, 1);
        if (csys_id != 0) csys_u2i(csys_id, kMappingKeyword);
        for (int k = 0; k < 3; ++k)
            if (!(c.real(9 + k) > c.real(6 + k)))
                msg_error(kMappingKeyword, m, line3, 4 + k, kMsgInvalidValue, 1);

        std::fill_n(&map_int(m, 1), kWords, 0);
        std::fill_n(&map_real(m, 1), kWords, 0.0);
        map_int(m, 1) = c.integer(1);
        map_int(m, 2) = type;
        map_int(m, 3) = entity;
        map_int(m, 4) = map_id;
        map_int(m, 5) = csys_id;
        map_int(m, 6) = c.integer(6);
        // The real words keep the numbering of the command's real fields, so the checks above and
        // the reads in the mapping use the same positions.
        for (int k = 1; k <= 11; ++k)
            map_real(m, k) = c.real(k);
        // A scale of 0 is taken as 1, so it cannot be used to switch off the added damage.
        if (map_real(m, 5) == 0.0) map_real(m, 5) = 1.0;
        store_title(ip_inidmap_cdata, m, titled ? title : "");
        next_activation = std::min(next_activation, map_real(m, 1));

        echo_title(echo_label("  COMMAND ID"), map_int(m, 1), 30, 1);
        echo_string(echo_label("  TITLE"), title, 30, 160);
        echo_string(echo_label("  Entity type"), entity_type_name(type), 30, 20);
        echo_title(echo_label("  Entity ID"), entity, 30, 1);
        echo_title(echo_label("  Map ID"), map_id, 30, 1);
        echo_title(echo_label("  Coordinate system ID"), csys_id, 30, 1);
        echo_real(echo_label("  Mapping activation time"), map_real(m, 1), 30);
        echo_real_list(echo_label("  Impulse vector"), std::span<const double>(&map_real(m, 2), 3),
                       30, 3);
        echo_real(echo_label("  Damage scale factor"), map_real(m, 5), 30);
        echo_real_list(echo_label("  (x0,y0,z0)"), std::span<const double>(&map_real(m, 6), 3), 30,
                       3);
        echo_real_list(echo_label("  (x1,y1,z1)"), std::span<const double>(&map_real(m, 9), 3), 30,
                       3);
        // The flag means "keep", while the echo asks about eroding, so 1 prints "no".
        echo_string(echo_label("  Erode empty space"), map_int(m, 6) == 1 ? "no" : "yes", 30, 3);
        echo_blank();
    }
}

void damage_mapping_pending_reset() {
    // A value below any real time lets the next call past its early return; it then goes through
    // the records and finds the earliest pending time anew.
    next_activation = -kNone;
}

void damage_mapping_apply(std::int32_t) {
    const double now = time_data[kCurrentTime];
    if (next_activation > now) return;
    // A mapping may set element states: the material work is added first.
    smp_side_task_finish();
    const std::int32_t total = records(ip_inidmap_idata);
    // Recomputed from all records in the same loop that applies the due ones. With times 0.001 and
    // 0.005 and a current time of 0.002, the first is applied and its time becomes 1e20, so 0.005
    // remains as the next activation.
    next_activation = kNone;
    for (std::int32_t m = 1; m <= total; ++m) {
        if (map_real(m, 1) <= now) apply_mapping(m);
        next_activation = std::min(next_activation, map_real(m, 1));
    }
}

} // namespace tervane
