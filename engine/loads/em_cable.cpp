// Magnetic force between two current-carrying cables. Each cable part is reduced at input to an
// ordered chain of points along its centre line (its mid-surface points from one end to the
// other); every cycle each segment of the first chain interacts with each segment of the
// second through the closed-form force of two straight current elements.
#include "loads/force_interaction.hpp"

#include "core/attn_log.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "core/unit_labels.hpp"
#include "core/units.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/parts.hpp"
#include "model/point_location.hpp"
#include "model/run_settings.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <tuple>
#include <vector>

namespace tervane {

namespace {

// kInts, kReals and kTitleLength are the strides of one command in the integer, real and text
// input; the second command's integers are words 6 to 10. kWords is the stride of one command's
// record in the stored integer and real arrays, and kPointWords that of one chain point.
constexpr std::int32_t kKeyword = kEmCableKeyword;
constexpr std::int32_t kInts = 5, kReals = 1, kWords = 100, kPointWords = 10;
constexpr std::int32_t kTitleLength = 160, kUnit = 164;
constexpr std::int32_t kInvalidPart = 1, kInvalidCurve = 10;
constexpr double kMu0 = 1.256637e-6;
constexpr double kOneOver8Pi = 0.039788735772973836;
constexpr const char* kFolder = "load_em_cable";

// Reads three doubles from each address, so callers pass the first coordinate of a point in a flat
// x, y, z array.
double dist(const double* a, const double* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

std::string label(std::string_view name) {
    return text::field(std::string("  ") + std::string(name), 30);
}

// The end point of a chain of points: the point whose larger gap to its nearest neighbours on
// either side is the largest (an end has no neighbour on one side).
std::size_t chain_end(const std::vector<double>& p, double eps) {
    // Callers check that there is at least one point, because the 0 returned for an empty list
    // would not be a valid index.
    const std::size_t n = p.size() / 3;
    std::size_t best = 0;
    double best_gap = -1.0;
    for (std::size_t l = 0; l < n; ++l) {
        // F and B hold the unit directions to the nearest neighbour found so far on one side and
        // on the opposite side. The distance 1e20 stands for no neighbour yet and makes an end win
        // the comparison below.
        double F[3] = {}, B[3] = {}, dF = 1e20, dB = 1e20;
        for (std::size_t m = 0; m < n; ++m) {
            if (m == l) continue;
            const double d = dist(&p[3 * l], &p[3 * m]);
            // A coincident point gives no usable direction and would look like a very close
            // neighbour, so it counts for neither side.
            if (d < eps) continue;
            const double h[3] = {(p[3 * m] - p[3 * l]) / d, (p[3 * m + 1] - p[3 * l + 1]) / d,
                                 (p[3 * m + 2] - p[3 * l + 2]) / d};
            const double fh = F[0] * h[0] + F[1] * h[1] + F[2] * h[2];
            const double bh = B[0] * h[0] + B[1] * h[1] + B[2] * h[2];
            // While F is still zero, fh is 0 and the first neighbour fixes which side is F. After
            // that a point replaces F only if it is closer and on the same side; a point on the
            // other side can only go to B.
            if (d < dF && fh >= 0.0) {
                dF = d;
                std::copy(h, h + 3, F);
            } else if (d < dB && fh < 0.0 && bh >= 0.0) {
                dB = d;
                std::copy(h, h + 3, B);
            }
        }
        // For points at x = 0, 1, 2 the gaps are 1e20, 1 and 1e20. The strict comparison keeps the
        // first of equal gaps, so index 0 is returned and the result depends on the input order
        // when both ends tie.
        const double gap = std::max(dF, dB);
        if (gap > best_gap) {
            best_gap = gap;
            best = l;
        }
    }
    return best;
}

// The points in chain order from start: always on to the nearest point not yet taken, dropping
// the near-duplicates (closer than eps) of each chain point.
std::vector<double> chain_order(const std::vector<double>& p, std::size_t start, double eps) {
    const std::size_t n = p.size() / 3;
    std::vector<char> taken(n, 0);
    std::vector<double> chain(p.begin() + 3 * static_cast<std::ptrdiff_t>(start),
                              p.begin() + 3 * static_cast<std::ptrdiff_t>(start) + 3);
    taken[start] = 1;
    std::size_t last = start;
    for (;;) {
        // The duplicates of the current point must go before the nearest point is sought, or the
        // chain would step onto them and form tiny segments. With x = 0, 1, 1.0005, 2 and eps =
        // 0.002, starting at 0, the chain becomes 0, 1, 2.
        for (std::size_t m = 0; m < n; ++m)
            if (!taken[m] && dist(&p[3 * last], &p[3 * m]) < eps) taken[m] = 1;
        // A point 1e10 or farther from the current one is not picked. The loop ends when no
        // untaken point is nearer than that, and it must end because each round takes one more
        // point.
        double best = 1e10;
        std::size_t next = n;
        for (std::size_t m = 0; m < n; ++m) {
            if (taken[m]) continue;
            const double d = dist(&p[3 * last], &p[3 * m]);
            if (d < best) {
                best = d;
                next = m;
            }
        }
        if (next == n) break;
        taken[next] = 1;
        chain.insert(chain.end(), p.begin() + 3 * static_cast<std::ptrdiff_t>(next),
                     p.begin() + 3 * static_cast<std::ptrdiff_t>(next) + 3);
        last = next;
    }
    return chain;
}

// Compares each pair once, so the cost grows with the square of the number of points. If second is
// given, it receives the higher index of the widest pair, the first such pair found on a tie. With
// fewer than two distinct points the distance is 0 and the index stays 0.
double largest_distance(const std::vector<double>& p, std::size_t* second) {
    const std::size_t n = p.size() / 3;
    double D = 0.0;
    if (second) *second = 0;
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t k = j + 1; k < n; ++k) {
            const double d = dist(&p[3 * j], &p[3 * k]);
            if (d > D) {
                D = d;
                if (second) *second = k;
            }
        }
    return D;
}

// Holds where the points sit inside elements, not their global coordinates. em_cable_apply
// recomputes positions from these natural coordinates, so the chain follows the deforming mesh.
// The two vectors run in parallel: point k owns at[2k], at[2k+1] and s[4k] to s[4k+3].
struct Chain {
    std::vector<std::int32_t> at; // (element, type) per point
    std::vector<double> s;        // 4 natural coordinates per point
    std::size_t size() const { return at.size() / 2; }
};

// Locates the chain points in the cable's elements; a point in none is dropped with a note.
Chain chain_locate(const std::vector<double>& chain, const std::vector<std::int32_t>& elements,
                   std::int32_t id, std::int32_t cable, bool note) {
    const std::size_t n = chain.size() / 3;
    std::vector<std::int32_t> at(2 * n, 0);
    std::vector<double> s(4 * n, 0.0);
    points_locate_in_elements(elements, chain, at.data(), s.data());
    Chain c;
    std::int32_t dropped = 0;
    for (std::size_t k = 0; k < n; ++k) {
        // Element number 0 marks a point that was not found. Skipping it keeps the order of the
        // rest, so the points before and after it become the two ends of one longer segment.
        if (at[2 * k] == 0) {
            ++dropped;
            continue;
        }
        c.at.insert(c.at.end(), {at[2 * k], at[2 * k + 1]});
        c.s.insert(c.s.end(), s.begin() + 4 * static_cast<std::ptrdiff_t>(k),
                   s.begin() + 4 * static_cast<std::ptrdiff_t>(k) + 4);
    }
    if (dropped > 0 && note) {
        attn_begin(kKeyword);
        attn_add_string("note", "Cable chain points outside the elements of the cable were dropped "
                                "in *LOAD_EM_CABLE");
        attn_add_int("id", id);
        attn_add_int("cable", cable);
        attn_add_int("points_dropped", dropped);
        attn_end();
    }
    return c;
}

// Collects the boundary faces of the part and turns them into mid-surface points. The points come
// back in no promised order, which is why the caller passes them through chain_order.
std::vector<double> cable_points(std::int32_t part) {
    std::vector<BoundaryFace> faces;
    part_boundary_faces(part, faces);
    std::vector<double> points;
    part_midsurface_points_global(faces, points);
    return points;
}

// Number of the current state, used in the names of the force files. It is reset in input pass 1
// and raised once per due state, so the first files carry the number 1.
std::int32_t state_files_written = 0;

} // namespace

// Gives the force on segment 2 when r runs from the middle of segment 1 to the middle of segment
// 2. Swapping the segments and reversing r only flips the sign, so the caller applies -F to
// segment 1 without a second evaluation. With K = 1, dl1 = dl2 = (1, 0, 0) and r = (0, 2, 0) the
// result is (0, -0.25, 0): parallel currents attract.
void em_segment_force(double K, const double dl1[3], const double dl2[3], const double r[3],
                      double F[3]) {
    const double R = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    // Coinciding midpoints have no direction e and would divide by zero, so they give no force.
    // The negated test also catches a NaN distance.
    if (!(R > 0.0)) {
        F[0] = F[1] = F[2] = 0.0;
        return;
    }
    const double e[3] = {r[0] / R, r[1] / R, r[2] / R};
    const double e2 = e[0] * dl2[0] + e[1] * dl2[1] + e[2] * dl2[2];
    const double e1 = e[0] * dl1[0] + e[1] * dl1[1] + e[2] * dl1[2];
    const double d12 = dl1[0] * dl2[0] + dl1[1] * dl2[1] + dl1[2] * dl2[2];
    // K already holds both currents, mu and 1/(8 pi). Summed over two long parallel cables at
    // distance d, the formula gives 4 K / d per unit length, which is the familiar mu I1 I2 / (2
    // pi d).
    const double k = K / (R * R);
    for (int c = 0; c < 3; ++c)
        F[c] = k * (e2 * dl1[c] + e1 * dl2[c] - (d12 + 3.0 * e1 * e2) * e[c]);
}

// Slides a window of three successive points A, B, C along the chain and returns the largest
// curvature in result[0] and the point B where it occurs in result[1] to result[3]. The stride
// counts doubles between points, so positions can lie inside larger records. Fewer than three
// points leave all four values at zero.
void cable_max_curvature(const double* positions, std::int64_t count, std::int64_t stride,
                         double result[4]) {
    result[0] = result[1] = result[2] = result[3] = 0.0;
    for (std::int64_t k = 0; k + 2 < count; ++k) {
        const double* A = positions + stride * k;
        const double* B = positions + stride * (k + 1);
        const double* C = positions + stride * (k + 2);
        double u[3] = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
        double v[3] = {C[0] - B[0], C[1] - B[1], C[2] - B[2]};
        const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        const double t = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (!(lu > 0.0) || !(t > 0.0)) continue;
        const double uv = (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / (lu * t);
        // The curvature is twice the sine of the angle at C over the length BC, which for evenly
        // spaced points is one over the radius of the circle through them. The points (1, 0), (0,
        // 1), (-1, 0) give uv = 0.7071, t = 1.4142 and a curvature of 1. The limit of 1 keeps
        // round-off on a straight cable from putting a negative number under the root.
        const double kappa = 2.0 * std::sqrt(1.0 - std::min(uv * uv, 1.0)) / t;
        // Accepting equality means that a perfectly straight cable still reports a location, that
        // of the last window, instead of the origin.
        if (kappa >= result[0]) {
            result[0] = kappa;
            std::copy(B, B + 3, result + 1);
        }
    }
}

// Runs twice over the commands. Both passes build the same chains, write the command records and
// return the point totals, but only pass 2 fills the per-point arrays, which must by then have
// room for total_a and total_b points. Pass 1 opens the result file and issues the dropped-point
// notes; pass 2 echoes the input and creates the output folder.
void em_cable_input(std::int32_t pass, std::int32_t& total_a, std::int32_t& total_b) {
    total_a = total_b = 0;
    const std::int32_t n = cmd::count(kKeyword);
    em_cable_count = n;
    if (n <= 0) return;
    const bool text_on = echo_enabled != 0;
    if (pass == 1) {
        state_files_written = 0;
        if (text_on) {
            const std::string& path = output_file_path(OutputFile::LoadEmCableOut);
            if (!io::unit_open(kUnit, path, io::OpenMode::Replace)) {
                std::cout << "\n Error: cannot open the result file " << path << '\n';
                program_exit_(1);
            }
            write_unit_system_line(kUnit);
        }
    }
    for (std::int32_t h = 1; h <= n; ++h) {
        const std::int64_t iw = std::int64_t{kInts} * (h - 1);
        const auto word = [iw](std::int64_t j) { return cmd::int_word(kKeyword, iw + j); };
        const std::int32_t id = word(1), pid1 = word(2), pid2 = word(3), c1 = word(4), c2 = word(5);
        double mu = cmd::real_word(kKeyword, std::int64_t{kReals} * (h - 1) + 1);
        std::int32_t flag = 0;
        std::string title = title_normalize(
            cmd::text(kKeyword, std::int64_t{kTitleLength} * (h - 1) + 1, kTitleLength),
            kTitleLength, flag);
        // A title takes up one input line, so the data line named in the error messages moves from
        // 2 to 3.
        const std::int32_t line = flag != 0 ? 3 : 2;
        const std::int32_t part1 = part_u2i(pid1, 0), part2 = part_u2i(pid2, 0);
        if (part1 == 0) msg_error_entity(kKeyword, h, line, 1, kInvalidPart, 1, pid1, 0, 3);
        if (part2 == 0) msg_error_entity(kKeyword, h, line, 2, kInvalidPart, 1, pid2, 0, 3);
        // A magnetic constant of zero selects the built-in value, converted from its base units to
        // those of the model.
        if (mu == 0.0) mu = kMu0 * current_unit_factors[9];
        const std::int32_t curve1 = curve_index(c1, 0), curve2 = curve_index(c2, 0);
        if (curve1 == 0) msg_error_entity(kKeyword, h, line, 3, kInvalidCurve, 1, c1, 0, 0);
        if (curve2 == 0) msg_error_entity(kKeyword, h, line, 4, kInvalidCurve, 1, c2, 0, 0);
        if (pass == 2 && h == 1) {
            constexpr std::string_view kTitle = "[ ELECTROMAGNETIC CONDUCTOR INTERACTION ]";
            echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
            echo_blank();
        }
        std::vector<std::int32_t> list1, list2;
        // Walks element types 1 to 9 and stores (element, type) pairs, the form chain_locate hands
        // on. The two tests are independent, so if both cables name the same part its elements
        // enter both lists.
        for (std::int32_t t = 1; t <= 9; ++t)
            for (std::int32_t e = 1; e <= element_count(t); ++e) {
                const std::int32_t p = element_part(e, t);
                if (p == part1) list1.insert(list1.end(), {e, t});
                if (p == part2) list2.insert(list2.end(), {e, t});
            }
        const std::vector<double> points1 = cable_points(part1), points2 = cable_points(part2);
        std::vector<double> chain1, chain2;
        if (!points1.empty()) {
            // The tolerance is a thousandth of the cable's largest extent and so does not depend
            // on the length unit: a cable 2 long merges points closer than 0.002.
            const double eps = 0.001 * largest_distance(points1, nullptr);
            chain1 = chain_order(points1, chain_end(points1, eps), eps);
        }
        if (!points2.empty()) {
            std::size_t k_point = 0;
            // The candidates for the start are a point of the widest pair and the end found by
            // chain_end. The choice matters for the sign of the force: segment vectors run from
            // start to end, so a positive current flows that way, and reversing one chain alone
            // would turn attraction into repulsion.
            const double eps = 0.001 * largest_distance(points2, &k_point);
            const std::size_t end = chain_end(points2, eps);
            // Run beside cable 1: start from the end nearer to cable 1's start.
            std::size_t start = k_point;
            if (!chain1.empty() &&
                dist(&points2[3 * k_point], chain1.data()) > dist(&points2[3 * end], chain1.data()))
                start = end;
            chain2 = chain_order(points2, start, eps);
        }
        const Chain a = chain_locate(chain1, list1, id, 1, pass == 1);
        const Chain b = chain_locate(chain2, list2, id, 2, pass == 1);
        std::int32_t* ir = ptr(ip_em_cable_idata) + std::int64_t{kWords} * (h - 1);
        double* rr = ptr(ip_em_cable_rdata) + std::int64_t{kWords} * (h - 1);
        std::fill(ir, ir + kWords, 0);
        std::fill(rr, rr + kWords, 0.0);
        // The first and last point numbers are 1-based and inclusive in arrays shared by all
        // commands. With total_a = 4 and three new points the range is 5 to 7; an empty chain
        // stores a last number one below the first, so loops over it do nothing.
        ir[0] = total_a + 1;
        ir[1] = total_a + static_cast<std::int32_t>(a.size());
        ir[2] = total_b + 1;
        ir[3] = total_b + static_cast<std::int32_t>(b.size());
        ir[4] = curve1;
        ir[5] = curve2;
        ir[6] = id;
        rr[0] = mu;
        if (pass == 2) {
            // The same copy serves both cables. total_a and total_b still hold the points of the
            // earlier commands here, which makes them the 0-based start of this command's block;
            // they may only be raised after this loop.
            for (const auto& [chain, first, iv, rv] :
                 {std::tuple{&a, total_a, ip_em_cable_ival_a, ip_em_cable_rval_a},
                  std::tuple{&b, total_b, ip_em_cable_ival_b, ip_em_cable_rval_b}}) {
                for (std::size_t k = 0; k < chain->size(); ++k) {
                    std::int32_t* w = ptr(iv) + kPointWords * (std::int64_t{first} +
                                                               static_cast<std::int64_t>(k));
                    double* r = ptr(rv) +
                                kPointWords * (std::int64_t{first} + static_cast<std::int64_t>(k));
                    // A point record holds element and type in the integer words. The real words
                    // hold the natural coordinates in 0 to 3, the force per length in 4 to 6 and
                    // the global position in 7 to 9; the last two groups stay zero until
                    // em_cable_apply fills them.
                    std::fill(w, w + kPointWords, 0);
                    std::fill(r, r + kPointWords, 0.0);
                    w[0] = chain->at[2 * k];
                    w[1] = chain->at[2 * k + 1];
                    std::copy(chain->s.begin() + 4 * static_cast<std::ptrdiff_t>(k),
                              chain->s.begin() + 4 * static_cast<std::ptrdiff_t>(k) + 4, r);
                }
            }
            echo_title(label("COMMAND ID"), id, 30, 1);
            if (flag != 0)
                echo_string(label("TITLE"), text::trim(title), 30, kTitleLength);
            else
                echo_string(label("TITLE"), "not defined", 30, 11);
            echo_title(label("Part ID cable 1"), pid1, 30, 1);
            echo_title(label("Part ID cable 2"), pid2, 30, 1);
            echo_title(label("Current function cable 1"), c1, 30, 1);
            echo_title(label("Current function cable 2"), c2, 30, 1);
            echo_real(label("Magnetic constant"), mu, 30);
            echo_title(label("Number of segments cable 1"), static_cast<std::int32_t>(a.size()), 30,
                       1);
            echo_title(label("Number of segments cable 2"), static_cast<std::int32_t>(b.size()), 30,
                       1);
            echo_blank();
        }
        total_a += static_cast<std::int32_t>(a.size());
        total_b += static_cast<std::int32_t>(b.size());
    }
    if (pass == 2) {
        std::error_code ec;
        // em_cable_apply opens its force files in this folder without creating it, so a failure
        // has to stop the run here. A folder that already exists is accepted.
        std::filesystem::create_directories(kFolder, ec);
        if (ec || !std::filesystem::is_directory(kFolder)) {
            std::cout << "\n Error: cannot create the folder " << kFolder
                      << " for *LOAD_EM_CABLE\n";
            program_exit_(1);
        }
    }
}

// Adds the cable forces of the current time to the nodal force array. For each command it clears
// the line loads, updates the point positions, sums over all segment pairs and then writes
// whatever output is due. It relies on the records and point arrays left by input pass 2.
void em_cable_apply() {
    const std::int32_t n = cmd::count(kKeyword);
    if (n <= 0 || room(ip_em_cable_idata) < std::int64_t{kWords} * n) return;
    const auto& td = time_data;
    const double t = td[kCurrentTime];
    double* force = ptr(ip_node_eforce);
    const bool state_due = td[kSinceState] > td[kStateInterval];
    const bool write = echo_enabled != 0 && io::unit_is_open(kUnit) && text_cycle_due();
    // Raised once per call and before the command loop, so the files of all commands and both
    // cables of one state share a number.
    if (state_due) ++state_files_written;
    for (std::int32_t h = 1; h <= n; ++h) {
        const std::int32_t* ir = ptr(ip_em_cable_idata) + std::int64_t{kWords} * (h - 1);
        const double mu = at(ip_em_cable_rdata, std::int64_t{kWords} * (h - 1) + 1);
        const std::int32_t a0 = ir[0], a1 = ir[1], b0 = ir[2], b1 = ir[3];
        const std::int32_t* ia = ptr(ip_em_cable_ival_a);
        const std::int32_t* ib = ptr(ip_em_cable_ival_b);
        double* ra = ptr(ip_em_cable_rval_a);
        double* rb = ptr(ip_em_cable_rval_b);
        // The pair loop below adds to the force per length, so the values of the previous cycle
        // must be cleared first.
        for (std::int32_t k = a0; k <= a1; ++k)
            std::fill_n(ra + kPointWords * std::int64_t{k - 1} + 4, 3, 0.0);
        for (std::int32_t k = b0; k <= b1; ++k)
            std::fill_n(rb + kPointWords * std::int64_t{k - 1} + 4, 3, 0.0);
        const double I1 = curve_value(ir[4], t), I2 = curve_value(ir[5], t);
        const double K = I1 * I2 * mu * kOneOver8Pi;
        // Turns the stored natural coordinates into the current global position and writes it to
        // words 7 to 9 of the same record.
        const auto place = [](const std::int32_t* iv, double* rv) {
            solid_point_coord(iv[0], iv[1], rv, rv + 7);
        };
        // Spreads the force at one chain point over the nodes of its element by the shape
        // functions. The factor 0.5 is there because each segment force is pushed at both of its
        // ends; as the shape functions sum to one, the nodes together receive exactly F. Node
        // numbers are 1-based.
        const auto push = [force](const std::int32_t* iv, const double* rv, double sign,
                                  const double* F) {
            double N[kMaxElementNodes];
            std::int32_t nodes[kMaxElementNodes];
            shape_values(rv, iv[1], N);
            element_nodes_(iv[0], iv[1], nodes);
            for (std::int32_t k = 0; k < element_node_count(iv[1]); ++k)
                for (int c = 0; c < 3; ++c)
                    force[3 * std::int64_t{nodes[k] - 1} + c] += sign * 0.5 * N[k] * F[c];
        };
        double S[3] = {}, Fint = 0.0;
        // Only the first point of cable 1 is placed here; the segment loop places each following
        // one as P1, which then serves as P in the next round. Cable 2 must be placed completely
        // beforehand, because the first round already runs over all its segments.
        if (a1 >= a0)
            place(ia + kPointWords * std::int64_t{a0 - 1}, ra + kPointWords * std::int64_t{a0 - 1});
        if (a1 - a0 >= 1 && b1 - b0 >= 1)
            for (std::int32_t k = b0; k <= b1; ++k)
                place(ib + kPointWords * std::int64_t{k - 1},
                      rb + kPointWords * std::int64_t{k - 1});
        // A segment joins point i to point i + 1, so the last point starts none: five points make
        // four segments.
        for (std::int32_t i = a0; i < a1; ++i) {
            const std::int32_t* iP = ia + kPointWords * std::int64_t{i - 1};
            const std::int32_t* iP1 = iP + kPointWords;
            double* P = ra + kPointWords * std::int64_t{i - 1};
            double* P1 = P + kPointWords;
            place(iP1, P1);
            const double dl1[3] = {P1[7] - P[7], P1[8] - P[8], P1[9] - P[9]};
            const double L1 = std::sqrt(dl1[0] * dl1[0] + dl1[1] * dl1[1] + dl1[2] * dl1[2]);
            double Fi[3] = {};
            for (std::int32_t j = b0; j < b1; ++j) {
                const std::int32_t* iQ = ib + kPointWords * std::int64_t{j - 1};
                const std::int32_t* iQ1 = iQ + kPointWords;
                // Touching cables: segments sharing an element do not act on each other.
                if (iP[0] == iQ[0] || iP[0] == iQ1[0] || iP1[0] == iQ[0] || iP1[0] == iQ1[0])
                    continue;
                double* Q = rb + kPointWords * std::int64_t{j - 1};
                double* Q1 = Q + kPointWords;
                const double dl2[3] = {Q1[7] - Q[7], Q1[8] - Q[8], Q1[9] - Q[9]};
                // Runs from the midpoint of the cable 1 segment to that of the cable 2 segment,
                // the direction em_segment_force needs for F to act on cable 2.
                const double r[3] = {0.5 * (Q[7] + Q1[7]) - 0.5 * (P[7] + P1[7]),
                                     0.5 * (Q[8] + Q1[8]) - 0.5 * (P[8] + P1[8]),
                                     0.5 * (Q[9] + Q1[9]) - 0.5 * (P[9] + P1[9])};
                double F[3];
                em_segment_force(K, dl1, dl2, r, F);
                // Cable 1 takes the opposite force, so the pair adds no net force to the model.
                push(iP, P, -1.0, F);
                push(iP1, P1, -1.0, F);
                push(iQ, Q, 1.0, F);
                push(iQ1, Q1, 1.0, F);
                const double L2 = std::sqrt(dl2[0] * dl2[0] + dl2[1] * dl2[1] + dl2[2] * dl2[2]);
                for (int c = 0; c < 3; ++c) {
                    // Each end gets half of the segment's force per length. An interior point
                    // therefore collects the mean of its two segments, while an end point has only
                    // one: with 10 on every segment the interior points show 10 and the ends 5. A
                    // segment of zero length is left out to avoid dividing by zero.
                    if (L1 > 0.0) P[4 + c] -= 0.5 * F[c] / L1, P1[4 + c] -= 0.5 * F[c] / L1;
                    if (L2 > 0.0) Q[4 + c] += 0.5 * F[c] / L2, Q1[4 + c] += 0.5 * F[c] / L2;
                    // S becomes the total force on cable 2; Fi is the force that all of cable 2
                    // exerts on the current segment of cable 1, with reversed sign.
                    S[c] += F[c];
                    Fi[c] += F[c];
                }
            }
            if (L1 > 0.0)
                Fint =
                    std::max(Fint, std::sqrt(Fi[0] * Fi[0] + Fi[1] * Fi[1] + Fi[2] * Fi[2]) / L1);
        }
        if (state_due) {
            for (int cable = 1; cable <= 2; ++cable) {
                // The name is built from command id, cable and state number: id 7, cable 2, third
                // state gives force_7_2_3.out.
                const std::string path = std::string(kFolder) + "/force_" + std::to_string(ir[6]) +
                                         "_" + std::to_string(cable) + "_" +
                                         std::to_string(state_files_written) + ".out";
                std::FILE* f = std::fopen(path.c_str(), "w");
                if (f == nullptr) {
                    std::cout << "\n Error: cannot write the cable force file " << path << '\n';
                    program_exit_(1);
                }
                std::string out =
                    "# time:" + ffmt::E(t, 12, 4) + "\n#.ID\n#!fx\n#!fy\n#!fz\n#!x\n#!y\n#!z\n";
                const std::int32_t first = cable == 1 ? a0 : b0, last = cable == 1 ? a1 : b1;
                const double* rv = cable == 1 ? ra : rb;
                // Points are renumbered from 1 within each cable. Words 4 to 9 of the record are
                // written in storage order, which matches the header: three force components, then
                // three coordinates.
                for (std::int32_t k = first; k <= last; ++k) {
                    out += ffmt::I(k - first + 1, 10);
                    for (int w = 4; w < 10; ++w)
                        out += ffmt::E(rv[kPointWords * std::int64_t{k - 1} + w], 12, 4);
                    out += '\n';
                }
                const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
                // The close is checked too, because buffered data may reach the disk only then and
                // a full disk would otherwise go unnoticed. fclose comes first in the condition so
                // that it runs even after a short write.
                if (std::fclose(f) != 0 || !ok) {
                    std::cout << "\n Error: cannot write the cable force file " << path << '\n';
                    program_exit_(1);
                }
            }
        }
        if (!write) continue;
        double k1[4], k2[4];
        // The offset 7 points at the position within the first record, and the stride of one
        // record leads to the next point. An empty chain passes a count of 0 and yields zeros.
        cable_max_curvature(ra + kPointWords * std::int64_t{a0 - 1} + 7, a1 - a0 + 1, kPointWords,
                            k1);
        cable_max_curvature(rb + kPointWords * std::int64_t{b0 - 1} + 7, b1 - b0 + 1, kPointWords,
                            k2);
        // One row per command: time, id, total force on cable 2, largest force per length on cable
        // 1, then curvature and its location for each cable.
        std::string row = ffmt::E(t, 13, 6) + ffmt::I(ir[6], 10);
        for (double v :
             {S[0], S[1], S[2], Fint, k1[0], k1[1], k1[2], k1[3], k2[0], k2[1], k2[2], k2[3]})
            row += ffmt::E(v, 13, 5);
        io::unit_write(kUnit, row);
    }
}

} // namespace tervane
