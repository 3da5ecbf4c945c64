/*
 * Turns the blast record of each watched face (impulse, arrival time, pressure) into a text file
 * of load groups for a later run. blast_export_write collects the face geometry and user ids and
 * passes them to blast_export_text, which smooths the records, divides impulse by area, sorts the
 * faces into classes of impulse and arrival, and gives each class a five-point pressure curve. One
 * of two card writers then prints the groups, numbered by their place in the list. The records are
 * changed in place, so a second pass over the same records would smooth and divide them again.
 */
#include "cfd/blast_export_file.hpp"

#include "core/fortran_format.hpp"
#include "core/named_arrays.hpp"
#include "core/node_ids.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/vector_tensor.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/user_exports.hpp"
#include "particles/blast_export.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>

namespace tervane {
namespace {

constexpr const char* kFileName = "blast_export.inc";
constexpr const char* kRuler =
    "#---5---10----5---20----5---30----5---40----5---50----5---60----5---70----5---80";
// The four-column load fields of the keyword cards; the 15-character group names.
constexpr std::int64_t kKeywordGroupsMax = 9999;
// The name "blast_load" takes 10 of the 15 characters, which leaves five digits for the group
// number.
constexpr std::int64_t kNamedGroupsMax = 99999;

// For unit normals this admits faces turned up to about 37 degrees from the seed.
constexpr double kNormalCosine = 0.8;

// Pads short lines to 80 columns; a longer line is passed through uncut.
std::string line80(std::string s) {
    if (s.size() < 80) s.resize(80, ' ');
    return s;
}

// One load group. Its faces are order[first] to order[last - 1], its points are pairs of time and
// pressure, and the direction of the load is kept in sign rather than in the pressures.
struct Group {
    std::int64_t cls = 0;
    std::size_t first = 0, last = 0; // range of the class-sorted face list
    double i = 0.0, p = 0.0;
    double points[5][2] = {};
    double sign = 1.0;
};

// Cluster of seed s (from 0): the connected patch of watched faces facing like the seed and
// within D of its centre, grown from the unsmoothed records.
void smooth_seed(const BlastExportFaces& fc, std::span<const std::int32_t> marks,
                 const double* rface, double distance, std::int32_t s,
                 std::vector<std::int32_t>& mark, std::vector<std::int32_t>& front,
                 std::vector<std::int32_t>& next, double* out) {
    const double* rs = rface + kBlastExportRecordWords * std::int64_t{s};
    double area = fc.area[s], impulse = rs[1], weight = std::abs(rs[1]);
    // Arrival and pressure are averaged with the size of the impulse as weight, so faces that were
    // not hit do not pull the averages towards zero.
    double tw = rs[2] * std::abs(rs[1]), pw = rs[3] * std::abs(rs[1]);
    const double* ns = fc.norm + 3 * std::int64_t{s};
    const double* cs = fc.center + 3 * std::int64_t{s};
    // A mark holds the number of the last seed that took the face, so one array serves all seeds
    // without being cleared between them.
    mark[static_cast<std::size_t>(s)] = s + 1;
    front.assign(1, s);
    // The patch grows ring by ring; without a neighbour table it stays the seed alone.
    while (fc.neigh != nullptr && !front.empty()) {
        next.clear();
        for (const std::int32_t f : front)
            for (int q = 0; q < 4; ++q) {
                // Neighbour numbers count from 1; a value outside 1..count means there is no face
                // across that edge.
                const std::int32_t v1 = fc.neigh[4 * std::int64_t{f} + q];
                if (v1 < 1 || v1 > fc.count) continue;
                const auto v = static_cast<std::size_t>(v1 - 1);
                if (marks[v] != 1 || mark[v] == s + 1) continue;
                // Normal and distance are compared with the seed, not with the face just left, so
                // the patch cannot creep around a curved surface.
                if (vec_dot(ns, fc.norm + 3 * v) < kNormalCosine) continue;
                const double* cv = fc.center + 3 * v;
                const double d[3] = {cs[0] - cv[0], cs[1] - cv[1], cs[2] - cv[2]};
                if (std::sqrt(vec_dot(d, d)) > distance) continue;
                next.push_back(v1 - 1);
                mark[v] = s + 1;
                const double* rv = rface + kBlastExportRecordWords * v;
                area += fc.area[v];
                impulse += rv[1];
                weight += std::abs(rv[1]);
                tw += rv[2] * std::abs(rv[1]);
                pw += rv[3] * std::abs(rv[1]);
            }
        front.swap(next);
    }
    // The seed receives its share of the patch impulse by area: with area 2 in a patch of area 10
    // and impulse 50 it gets 10.
    out[0] = area > 0.0 ? impulse * fc.area[s] / area : 0.0;
    out[1] = tw / std::max(weight, 1.0e-20);
    out[2] = pw / std::max(weight, 1.0e-20);
}

// Row (or column) of a value on a grid of C cells over [lo, hi]; a range of one value puts
// every face in cell 1.
std::int64_t cell(double x, double lo, double hi, std::int32_t c) {
    // The negated comparison also sends a range that is not a number to cell 1.
    if (!(hi > lo)) return 1;
    const double k = std::floor((x - lo) * c / (hi - lo));
    if (!(k >= 0.0)) return 1;
    // The upper end belongs to the last cell: over 0..10 with c = 5, x = 4 gives cell 3, and x =
    // 10 gives k = 5, held at 5. Testing before the cast also keeps a huge k out of the integer
    // conversion.
    return k >= c - 1 ? c : static_cast<std::int64_t>(k) + 1;
}

// The group number ties the cards together: load n names curve n and face set n, so both loops
// must walk the groups in the same order.
void keyword_cards(std::string& o, const std::vector<Group>& groups,
                   const std::vector<std::int32_t>& order, const BlastExportFaces& fc) {
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const auto n = static_cast<std::int64_t>(g + 1);
        o += "*LOAD_PRESSURE\n";
        o += "FS," + ffmt::I(n, 4) + "," + ffmt::I(n, 4);
        if (groups[g].sign < 0.0) o += ", -1.0";
        o += "\n*CURVE\n" + ffmt::I(n, 10) + "\n";
        // Three digits can print two close times of a short rise alike, and a curve whose
        // times do not grow cannot be read back: such a pulse is written with nine.
        const auto printed = [](double x) {
            // Times are compared as a reader would get them back, after rounding to the printed
            // digits; 0.0012341 and 0.0012344 differ here but print alike.
            const std::string s = ffmt::E(x, 10, 3);
            return std::strtod(s.c_str(), nullptr);
        };
        int digits = 3;
        for (int q = 1; q < 5; ++q)
            if (!(printed(groups[g].points[q][0]) > printed(groups[g].points[q - 1][0])))
                digits = 9;
        // Width follows the digits, 10 columns for three and 16 for nine, and applies to all five
        // points of the curve.
        const int width = digits + 7;
        for (const auto& pt : groups[g].points)
            o += ffmt::E(pt[0], width, digits) + "," + ffmt::E(pt[1], width, digits) + "\n";
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
        o += "*SET_FACE\n" + ffmt::I(static_cast<std::int64_t>(g + 1), 10) + "\n";
        for (std::size_t k = groups[g].first; k < groups[g].last; ++k) {
            const std::int32_t* c = fc.corner_ids + 4 * std::int64_t{order[k]};
            for (int q = 0; q < 4; ++q)
                o += ffmt::I(c[q], 10);
            o += "\n";
        }
    }
    o += "*END\n";
}

// This layout lists the owning elements of the faces, six to a line, where keyword_cards lists the
// corner nodes. The group number again links the load to its function, and the sign goes out as
// the scale factor.
void fixed_cards(std::string& o, const std::vector<Group>& groups,
                 const std::vector<std::int32_t>& order, const BlastExportFaces& fc,
                 std::int32_t format) {
    if (format == 0) o += std::string(kRuler) + "\n";
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const auto n = static_cast<std::int64_t>(g + 1);
        const std::string name = "blast_load" + std::to_string(n);
        o += line80("GROUP / '" + name + "'") + "\n";
        for (std::size_t k = groups[g].first; k < groups[g].last; k += 6) {
            o += "        ELE        ";
            for (std::size_t q = k; q < std::min(k + 6, groups[g].last); ++q)
                o += ffmt::I(fc.owner_ids[order[q]], 9);
            o += "\n";
        }
        o += "        END\n";
        o += "PREFA / " + ffmt::I(n, 8) + ffmt::I(0, 8) + ffmt::F(groups[g].sign, 8, 1) + "\n";
        std::string field = name;
        field.resize(15, ' ');
        o += "NAME" + ffmt::A(field, 15) + "\n";
        o += line80("        GRP  '" + name + "'") + "\n";
        o += line80("        END") + "\n";
        o += line80("#          IDFUN    NPTS   SCALX   SCALY  SHIFTX  SHIFTY IFLMEAS   ICOMP") +
             "\n";
        o += "FUNCT / " + ffmt::I(n, 8) + "\n";
        o += line80("NAME" + name) + "\n";
        for (const auto& pt : groups[g].points)
            o += ffmt::F(pt[0], 32, 9) + ffmt::F(pt[1], 16, 9) + "\n";
        o += "                END\n";
        o += std::string(kRuler) + "\n";
    }
}

} // namespace

// Changes rface: on return the watched records hold smoothed values, with impulse per area in word
// 1. On too many groups the error is set and the text stays empty, while the classes and the group
// count are still filled.
BlastExportText blast_export_text(const BlastExportFaces& fc, std::span<const std::int32_t> marks,
                                  double* rface, std::int32_t classes, std::int32_t format,
                                  double distance) {
    BlastExportText out;
    const auto n = static_cast<std::size_t>(std::max(fc.count, 0));
    const auto rec = [&](std::size_t f) { return rface + kBlastExportRecordWords * f; };
    const auto watched = [&](std::size_t f) { return f < marks.size() && marks[f] == 1; };

    // Smoothing: every seed from the unsmoothed records, written back after the last one.
    std::vector<double> smooth(3 * n, 0.0);
    std::vector<std::int32_t> mark(n, 0), front, next;
    front.reserve(n);
    next.reserve(n);
    // A watched face that was not hit can gain an impulse from its patch here and then counts as
    // loaded below.
    for (std::size_t s = 0; s < n; ++s)
        if (watched(s))
            smooth_seed(fc, marks, rface, distance, static_cast<std::int32_t>(s), mark, front, next,
                        &smooth[3 * s]);
    for (std::size_t s = 0; s < n; ++s)
        if (watched(s)) std::copy_n(&smooth[3 * s], 3, rec(s) + 1);

    // Specific impulse and the ranges of the loaded faces.
    double i_min = 1.0e20, i_max = -1.0e20, t_min = 1.0e20, t_max = -1.0e20;
    for (std::size_t f = 0; f < n; ++f) {
        double* r = rec(f);
        if (!watched(f) || r[1] == 0.0) continue;
        // A face without area ends with zero impulse and so stays out of the ranges and the
        // classes.
        r[1] = fc.area[f] > 0.0 ? r[1] / fc.area[f] : 0.0;
        if (r[1] == 0.0) continue;
        i_min = std::min(i_min, r[1]);
        i_max = std::max(i_max, r[1]);
        t_min = std::min(t_min, r[2]);
        t_max = std::max(t_max, r[2]);
    }

    // Classes; faces that were never hit belong to none.
    out.face_class.assign(n, 0);
    std::vector<std::int32_t> order;
    for (std::size_t f = 0; f < n; ++f) {
        const double* r = rec(f);
        if (!watched(f) || r[1] == 0.0) continue;
        const std::int64_t row = cell(r[1], i_min, i_max, classes);
        const std::int64_t col = cell(r[2], t_min, t_max, classes);
        // Rows follow impulse and columns arrival: with 5 classes, row 2 and column 3 give class
        // 8.
        out.face_class[f] = (row - 1) * classes + col;
        order.push_back(static_cast<std::int32_t>(f));
    }
    // Brings each class together for the sweep below; the stable sort keeps faces of one class in
    // face order.
    std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
        return out.face_class[static_cast<std::size_t>(a)] <
               out.face_class[static_cast<std::size_t>(b)];
    });

    std::vector<Group> groups;
    for (std::size_t k = 0; k < order.size();) {
        Group g;
        g.cls = out.face_class[static_cast<std::size_t>(order[k])];
        g.first = k;
        double sa = 0.0, si = 0.0, st = 0.0, sp = 0.0;
        for (; k < order.size() && out.face_class[static_cast<std::size_t>(order[k])] == g.cls;
             ++k) {
            const auto f = static_cast<std::size_t>(order[k]);
            const double* r = rec(f);
            const double a = fc.area[f];
            sa += a;
            si += r[1] * a;
            st += r[2] * a;
            sp += r[3] * a;
        }
        g.last = k;
        // Without area or pressure there is no pulse to build. The inner loop has already moved k
        // past the class, so skipping is safe for the sweep and leaves no gap in the group
        // numbers.
        if (sa == 0.0 || sp == 0.0) continue;
        const double ic = si / sa, tc = st / sa, pc = sp / sa;
        // Shifts all arrivals earlier by 99 percent of the first one: with t_min = 2, a class at 2
        // starts at 0.02 and one at 3 at 1.02.
        const double arrival = tc - 0.99 * t_min;
        // A triangle of height pc and area |ic| lasts 2 |ic| / pc. With ic = 100, pc = 1000,
        // arrival 0.02 and t_min = 2, the end is 0.2 + 0.02 + 0.002 = 0.222.
        const double end = 2.0 * std::abs(ic) / std::max(pc, 1.0e-20) + arrival + 0.001 * t_min;
        // Half the rise time, at most half a percent of the pulse. The bound by arrival keeps the
        // start of the rise after time zero when arrival is positive.
        const double half = 0.5 * std::min(arrival, 0.01 * (end - arrival));
        const double last = std::max(2.0 * end, 1.0);
        const double pts[5][2] = {
            {0.0, 0.0}, {arrival - half, 0.0}, {arrival + half, pc}, {end, 0.0}, {last, 0.0}};
        std::copy(&pts[0][0], &pts[0][0] + 10, &g.points[0][0]);
        g.i = ic;
        g.p = pc;
        g.sign = ic > 0.0 ? 1.0 : -1.0;
        groups.push_back(g);
    }
    out.groups = static_cast<std::int32_t>(
        std::min<std::size_t>(groups.size(), std::numeric_limits<std::int32_t>::max()));

    const std::int64_t limit = format == 1 ? kKeywordGroupsMax : kNamedGroupsMax;
    if (static_cast<std::int64_t>(groups.size()) > limit) {
        out.error = std::to_string(groups.size()) + " load groups do not fit the fields of " +
                    kFileName + " (at most " + std::to_string(limit) +
                    "); give *EXPORT_PRESSURE fewer classes";
        return out;
    }
    if (format == 1)
        keyword_cards(out.text, groups, order, fc);
    else
        fixed_cards(out.text, groups, order, fc, format);
    return out;
}

void blast_export_write() {
    if (blast_export != 1) return;
    // A run that has not moved past its start time has no blast to export, and an existing file is
    // left alone.
    if (time_data[kCurrentTime] == time_start) return;
    const std::int32_t nf = face_total;
    const auto n = static_cast<std::size_t>(std::max(nf, 0));
    std::vector<std::int32_t> corners(4 * n, 0), owners(n, 0);
    for (std::int32_t f = 1; f <= nf; ++f) {
        const std::size_t q = static_cast<std::size_t>(f - 1);
        for (int c = 0; c < 4; ++c) {
            // The face table has six words a face, the first four being corner nodes; an empty
            // corner is written as 0.
            const std::int32_t node = at(ip_face_1, 6 * static_cast<std::int64_t>(q) + c + 1);
            corners[4 * q + static_cast<std::size_t>(c)] = node > 0 ? node_i2u(node) : 0;
        }
        const std::int32_t j = at(ip_face_2, f);
        // The face points to a pair of words that identify its element; an index outside the table
        // leaves the owner at 0.
        if (j >= 1 && 2 * std::int64_t{j} <= room(ip_face_3)) {
            const std::int32_t e = at(ip_face_3, 2 * std::int64_t{j} - 1);
            const std::int32_t t = at(ip_face_3, 2 * std::int64_t{j});
            owners[q] = element_i2u_(e, t);
        }
    }
    BlastExportFaces fc;
    fc.count = nf;
    fc.area = ptr(ip_face_area);
    fc.norm = ptr(ip_face_norm);
    fc.center = ptr(ip_face_center);
    // A table too short for all faces is treated as absent, which reduces smoothing to single
    // faces.
    fc.neigh = room(ip_face_neigh) >= 4 * std::int64_t{nf} ? ptr(ip_face_neigh) : nullptr;
    fc.corner_ids = corners.data();
    fc.owner_ids = owners.data();
    const BlastExportText t = blast_export_text(
        fc, std::span<const std::int32_t>(ptr(ip_blastexp_iface), n), ptr(ip_blastexp_rface),
        at(ip_blastexp_idata, 2), at(ip_blastexp_idata, 3), at(ip_blastexp_rdata, 3));
    // Tested before the file is opened, so a refused export does not truncate an earlier file.
    if (!t.error.empty()) {
        std::cout << "\n Error: " << t.error << "\n\n";
        std::cout.flush();
        program_exit_(1);
    }
    const std::filesystem::path path = std::filesystem::current_path() / kFileName;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << t.text;
    // Flushing first brings out write errors still held in the buffer, so the test below sees
    // them.
    file.flush();
    if (!file) {
        std::cout << "\n Error: cannot write the blast-load export file " << path.string()
                  << "\n\n";
        std::cout.flush();
        program_exit_(1);
    }
}

} // namespace tervane
