// The result writers of the contact: contact.out and contact_force.out lines and the wear
// keyword file.
#include "contact/contact.hpp"

#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/named_arrays.hpp"
#include "core/node_ids.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "core/timers.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>
#include <vector>

namespace tervane {

namespace {

// Wear depth is this column of the per-face values.
constexpr std::int64_t kWearColumn = 8;
// Faces of one node taken into its wear displacement.
constexpr std::int32_t kWearFacesMax = 20;

double length(const double* v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Strips the blanks that fixed-width formatting pads with, so numbers can sit directly inside the
// bracketed text of the wear file.
std::string compact(std::string_view s) {
    return std::string(text::trim(s));
}

} // namespace

// Sums the face forces of each set through a pointer list: set k owns entries ptr(k) up to but not
// including ptr(k + 1) of the face list, so the pointer array needs one entry more than there are
// sets.
void contact_force_output_write() {
    const std::int32_t sets = contact_force_set_count;
    if (sets <= 0) return;
    const auto& td = time_data;
    const double t = td[kCurrentTime];
    // Both conditions must hold to skip, so once the end time is reached a line is written even if
    // the text interval has not yet passed.
    if (td[kEndTime] > t && td[kSinceText] < td[kTextInterval]) return;
    const int unit = output_file_unit(OutputFile::ContactForceOut);
    if (!io::unit_is_open(unit)) return;
    // Each face has six force words, three normal and then three shear. If the array is too short
    // the force columns stay zero, while the area is still summed and printed.
    const bool forces = room(ip_face_cforce) >= 6 * std::int64_t{face_total};
    for (std::int32_t k = 1; k <= sets; ++k) {
        double normal[3] = {}, shear[3] = {};
        double area = 0.0, peak = 0.0;
        for (std::int32_t j = at(ip_cforce_ptr, k); j < at(ip_cforce_ptr, k + 1); ++j) {
            const std::int32_t f = at(ip_cforce_list, j);
            double fn[3] = {};
            for (int d = 0; d < 3 && forces; ++d) {
                // Faces count from 1: face 3 has its normal force in words 13 to 15 and its shear
                // force in words 16 to 18. The index is widened to 64 bits before the
                // multiplication so that large models do not overflow it.
                fn[d] = at(ip_face_cforce, 6 * std::int64_t{f - 1} + d + 1);
                normal[d] += fn[d];
                shear[d] += at(ip_face_cforce, 6 * std::int64_t{f - 1} + d + 4);
            }
            const double a = at(ip_face_area, f);
            area += a;
            // The peak is taken face by face, and a face without area is left out to avoid
            // dividing by zero.
            if (a > 0.0) peak = std::max(peak, length(fn) / a);
        }
        // The mean uses the length of the summed vector, so opposing faces cancel. Two faces of
        // area 1 with normal forces (0,0,5) and (0,0,-5) give a mean of 0 but a peak of 5.
        const double mean = area > 0.0 ? length(normal) / area : 0.0;
        std::string line = ffmt::E(t, 13, 6) + ffmt::I(at(ip_cforce_idata, 10 * (k - 1) + 1), 10);
        for (double v :
             {normal[0], normal[1], normal[2], shear[0], shear[1], shear[2], mean, peak, area})
            line += ffmt::E(v, 13, 5);
        io::unit_write(unit, line);
    }
}

// Joins a running contact pass first, because the pass writes the record words read here. The
// force is zeroed before the search, so an unknown id returns false with a zero vector.
bool contact_force_of(std::int32_t id, double force[3]) {
    if (contact_task_in_flight()) contact_task_join();
    constexpr std::int64_t kWords = 50;
    bool found = false;
    force[0] = force[1] = force[2] = 0.0;
    // The shorter of the two arrays sets the limit, and the division drops an incomplete last
    // record.
    const std::int64_t records = std::min(room(ip_cont_idata), room(ip_cont_rdata)) / kWords;
    for (std::int64_t k = 0; k < records && !found; ++k)
        if (at(ip_cont_idata, kWords * k + 1) == id) {
            for (int c = 0; c < 3; ++c)
                force[c] = at(ip_cont_rdata, kWords * k + 10 + c);
            found = true;
        }
    // Limited by the contact count as well as by the room, so spare records behind the last
    // contact are not searched.
    const std::int64_t commands = std::min<std::int64_t>(
        contact_count, std::min(room(ip_csup_idat), room(ip_csup_rdat)) / kContactRecordWords);
    // Runs even after a hit in the first search and overwrites its force, so for an id present in
    // both tables the words 13 to 15 found here win.
    for (std::int64_t k = 0; k < commands; ++k)
        if (at(ip_csup_idat, kContactRecordWords * k + 1) == id) {
            for (int c = 0; c < 3; ++c)
                force[c] = at(ip_csup_rdat, kContactRecordWords * k + 13 + c);
            return true;
        }
    return found;
}

// Holds the damping total of the last completed summation; the other two totals go into the time
// data instead.
double contact_damping_sum = 0.0;

// The caller must have joined the contact pass; unlike the force query, this function only asserts
// that and does not wait. On either early return the previous totals stay as they were.
void contact_output_sums(bool) {
    if (contact_count <= 0) return;
    assert(!contact_task_in_flight()); // the pass writes these words
    if (room(ip_csup_rdat) < std::int64_t{kContactRecordWords} * contact_count) return;
    double elastic = 0.0, friction = 0.0, damping = 0.0;
    for (std::int32_t c = 0; c < contact_count; ++c) {
        // Words 16..18 of a record: stored elastic energy of the last pass, then the friction
        // and damping work dissipated so far.
        const std::int64_t base = std::int64_t{kContactRecordWords} * c;
        elastic += at(ip_csup_rdat, base + 16);
        friction += at(ip_csup_rdat, base + 17);
        damping += at(ip_csup_rdat, base + 18);
    }
    // Assigned rather than added: the friction and damping words already run from the start, so
    // adding them on each call would count earlier work again.
    time_data[kContactSum1] = elastic;
    time_data[kContactSum2] = friction;
    contact_damping_sum = damping;
}

// Builds one line of fixed columns: time, id, fourteen reals, two node numbers and, unless the
// pointer is null, two further values. The widths add up to 225 characters, or 251 with the
// optional pair.
std::string contact_line(double time, std::int32_t id, const double* reals, std::int32_t node,
                         std::int32_t step_node, const double* heat_and_area) {
    std::string line = ffmt::E(time, 13, 6) + ffmt::I(id, 10);
    // Index 11 is the time step, so callers must keep that slot for it. A value of 1.0e20 there
    // prints as 0, while the other columns print unchanged.
    for (int k = 0; k < 14; ++k) {
        // A step above 1.0e19 is no limit at all.
        const double x = k == 11 && reals[k] > 1.0e19 ? 0.0 : reals[k];
        line += ffmt::E(x, 13, 5);
    }
    line += ffmt::I(node, 10) + ffmt::I(step_node, 10);
    if (heat_and_area != nullptr)
        line += ffmt::E(heat_and_area[0], 13, 6) + ffmt::E(heat_and_area[1], 13, 6);
    return line;
}

void contact_text_output(bool text_due) {
    const bool rebar = rebar_contact_switch == 1 && room(ip_rebar_cont_idata) >= 1 &&
                       room(ip_rebar_cont_rdata) >= 5;
    if (contact_count <= 0 && !rebar) return;
    const bool records = contact_count > 0 &&
                         room(ip_csup_rdat) >= std::int64_t{kContactRecordWords} * contact_count &&
                         room(ip_csup_idat) >= std::int64_t{kContactRecordWords} * contact_count;
    // Word 17 of the first record alone decides for all contacts whether lines are written on
    // every cycle. The room check comes first so that the word is read only if it exists.
    const bool every_cycle = records && at(ip_csup_idat, 17) == 1;
    if (!text_due && !every_cycle) return;
    const int unit = output_file_unit(OutputFile::ContactOut);
    if (!io::unit_is_open(unit)) return;
    // Started only after the last early return, so that each start meets its stop at the end.
    timer_start_(kTimerContact);
    const double t = time_data[kCurrentTime];
    const auto nodes = static_cast<std::int64_t>(std::max(node_total, 0));
    // The added mass is optional: without a full table the mass, momentum and kinetic energy
    // columns are written as zero.
    const float* added =
        room(ip_csup_addmass) >= nodes * contact_count ? ptr(ip_csup_addmass) : nullptr;
    const double* v = ptr(ip_node_velo);
    for (std::int32_t c = 1; records && c <= contact_count; ++c) {
        const std::int64_t base = std::int64_t{kContactRecordWords} * (c - 1);
        const auto word = [&](std::int32_t w) { return at(ip_csup_rdat, base + w); };
        double mass = 0.0, momentum[3] = {}, kinetic = 0.0;
        for (std::int64_t n = 0; added != nullptr && n < nodes; ++n) {
            // The contact index runs fastest in this table. With 3 contacts, contact 2 at the
            // zero-based node 4 is entry 4 * 3 + 1 = 13.
            const double m = added[n * contact_count + (c - 1)];
            if (m == 0.0) continue;
            const double* vn = v + 3 * n;
            mass += m;
            for (int d = 0; d < 3; ++d)
                momentum[d] += m * vn[d];
            kinetic += 0.5 * m * (vn[0] * vn[0] + vn[1] * vn[1] + vn[2] * vn[2]);
        }
        const double reals[14] = {word(13), word(14), word(15),    word(16),    word(17),
                                  word(18), mass,     momentum[0], momentum[1], momentum[2],
                                  kinetic,  word(3),  word(19),    word(30)};
        const double heat_and_area[2] = {word(35), word(36)};
        io::unit_write(unit, contact_line(t, at(ip_csup_idat, base + contact_word::id), reals,
                                          at(ip_csup_idat, base + 12),
                                          at(ip_csup_idat, base + contact_word::step_node),
                                          heat_and_area));
    }
    if (rebar) {
        // Fits the rebar values into the same columns as a contact line, which is why word 5 comes
        // before word 4: it goes into the elastic energy column, and word 4 into the slot that
        // word 19 fills above. The id is written as 0.
        const double reals[14] = {at(ip_rebar_cont_rdata, 1),
                                  at(ip_rebar_cont_rdata, 2),
                                  at(ip_rebar_cont_rdata, 3),
                                  at(ip_rebar_cont_rdata, 5),
                                  0.0,
                                  0.0,
                                  0.0,
                                  0.0,
                                  0.0,
                                  0.0,
                                  0.0,
                                  0.0,
                                  at(ip_rebar_cont_rdata, 4),
                                  0.0};
        io::unit_write(unit, contact_line(t, 0, reals, at(ip_rebar_cont_idata, 1), 0, nullptr));
    }
    timer_stop_(kTimerContact);
}

// Turns the wear depth of the faces into a displacement per node and writes it as keyword input.
// If a needed array is too short the displacements stay zero, and the file then holds its header
// and end line without node lines.
void contact_wear_export() {
    const std::int32_t nodes = node_total;
    const std::int32_t faces = face_total;
    std::vector<float> u(3 * static_cast<std::size_t>(std::max(nodes, 0)), 0.0f);
    // The pointer array must have more entries than there are nodes, because the last node also
    // reads the entry after its own.
    const bool wear = room(ip_face_val) >= kWearColumn * faces && room(ip_node_face_ptr) > nodes &&
                      room(ip_face_norm) >= 3 * std::int64_t{faces} && room(ip_face_ext) >= faces;
    std::vector<std::int32_t> list, group;
    list.reserve(kWearFacesMax);
    group.reserve(kWearFacesMax);
    for (std::int32_t n = 1; n <= nodes && wear; ++n) {
        const std::int32_t first = at(ip_node_face_ptr, n), end = at(ip_node_face_ptr, n + 1);
        // Counts all listed faces of the node, before the filter below drops those whose flag is
        // zero.
        if (end - first < 2) continue;
        list.clear();
        for (std::int32_t j = first;
             j < end && static_cast<std::int32_t>(list.size()) < kWearFacesMax; ++j) {
            const std::int32_t f = at(ip_node_face_list, j);
            if (at(ip_face_ext, f) != 0) list.push_back(f);
        }
        if (list.empty()) continue;
        const auto normal = [](std::int32_t f, int d) {
            return at(ip_face_norm, 3 * std::int64_t{f - 1} + d + 1);
        };
        // Faces whose normals lie within 60 degrees of a face of the group join it; each group
        // pushes the node inwards by its mean wear.
        std::vector<char> assigned(list.size(), 0);
        std::size_t left = list.size();
        // Each round starts a group from the first unassigned face, so a group is never empty and
        // the count left falls until the loop ends.
        while (left > 0) {
            group.clear();
            for (std::size_t i = 0; i < list.size(); ++i)
                if (assigned[i] == 0) {
                    assigned[i] = 1;
                    group.push_back(list[i]);
                    --left;
                    break;
                }
            bool grew = true;
            // Scans again until nothing joins, since a late member can bring in a face already
            // passed over. With normals at 0, 100 and 50 degrees in one plane, the first scan adds
            // only the third face, and the second scan adds the 100 degree face through it.
            while (grew && left > 0) {
                grew = false;
                for (std::size_t i = 0; i < list.size(); ++i) {
                    if (assigned[i] != 0) continue;
                    for (std::int32_t g : group) {
                        double dot = 0.0;
                        for (int d = 0; d < 3; ++d)
                            dot += normal(list[i], d) * normal(g, d);
                        // 0.5 is the cosine of 60 degrees, which holds only for normals of unit
                        // length.
                        if (dot > 0.5) {
                            assigned[i] = 1;
                            group.push_back(list[i]);
                            --left;
                            grew = true;
                            // Must follow the insertion at once: growing the group can invalidate
                            // the iterators of the loop running over it.
                            break;
                        }
                    }
                }
            }
            double g[3] = {}, depth = 0.0;
            for (std::int32_t f : group) {
                for (int d = 0; d < 3; ++d)
                    g[d] -= normal(f, d);
                // Values are stored column by column: with 100 faces, the wear of face 5 is entry
                // 7 * 100 + 5 = 705.
                depth += at(ip_face_val, (kWearColumn - 1) * faces + f);
            }
            depth /= static_cast<double>(group.size());
            const double l = length(g);
            for (int d = 0; d < 3; ++d) {
                // Normals that cancel out leave no direction, and the group then adds no
                // displacement.
                const double dir = l > 0.0 ? g[d] / l : 0.0;
                // Groups add up, so an edge node moves in from both sides: mean depths of 0.1 on a
                // +x side and 0.2 on a +y side give (-0.1, -0.2, 0).
                u[3 * static_cast<std::size_t>(n - 1) + static_cast<std::size_t>(d)] +=
                    static_cast<float>(depth * dir);
            }
        }
    }

    const int kWearUnit = output_file_unit(OutputFile::ContactWearK);
    if (!io::unit_open(kWearUnit, output_file_path(OutputFile::ContactWearK),
                       io::OpenMode::Replace))
        return;
    io::unit_write(kWearUnit, "*PARAMETER");
    // Every displacement below is written as a product with this parameter, so changing this one
    // value scales the whole wear field.
    io::unit_write(kWearUnit, "%wear_sf = 1.0");
    io::unit_write(kWearUnit, "*INITIAL_DISPLACEMENT");
    for (std::int32_t n = 1; n <= nodes; ++n) {
        const float* v = u.data() + 3 * static_cast<std::size_t>(n - 1);
        // Nodes without displacement are left out to keep the file short.
        if (v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f) continue;
        // Written whole: a cut line would lose its closing bracket and no longer read.
        std::string line = "N, " + compact(ffmt::I(node_i2u(n), 11)) + ", [";
        line += compact(ffmt::E(v[0], 11, 3)) + "*%wear_sf], [";
        line += compact(ffmt::E(v[1], 11, 3)) + "*%wear_sf], [";
        line += compact(ffmt::E(v[2], 11, 3)) + "*%wear_sf]";
        // The width is 80 columns or the length of the line, whichever is larger.
        io::unit_write(kWearUnit, text::field(line, std::max<std::size_t>(80, line.size())));
    }
    io::unit_write(kWearUnit, "*END");
    io::unit_close(kWearUnit);
}

} // namespace tervane
