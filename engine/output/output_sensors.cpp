/*
 * Turns every sensor command into one fixed-size record of integers, reals and title text, and
 * later serves those records to the conversion of elements into particles. The set-up first counts
 * the kinds and opens the text files, then takes the commands in order: it moves the point to
 * global axes, attaches it to an element or a rebar truss where the kind needs one, stores the
 * words and writes the echo. Record s belongs to command s. The record arrays must have their room
 * beforehand, because their size tells how many sensors there are. Word 20, the kind, decides how
 * the other integer words are read.
 */
#include "output/output_sensors.hpp"

#include "model/command_instance.hpp"
#include "core/title_tables.hpp"
#include "core/command_source.hpp"
#include "core/echo.hpp"
#include "core/include_transforms.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/text.hpp"
#include "core/vector_tensor.hpp"
#include "model/command_counts.hpp"
#include "model/coordinate_systems.hpp"
#include "model/element_accessors.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/geometry_grids.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/part_boundaries.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kKeyword = 100;
constexpr std::int32_t kMsgInvalidPart = 1;
constexpr std::int32_t kMsgInvalidCsys = 90;
constexpr std::int32_t kMsgDuplicate = 110;
constexpr std::int32_t kMsgInvalidEntity = 123;
constexpr std::int32_t kMsgParticleRadius = 147;
constexpr std::int32_t kMsgNoRebar = 193;
constexpr std::int32_t kMsgNoElement = 194;
constexpr std::int32_t kPartKind = 3;
// Starting value for distance searches, larger than a model distance is expected to be; searches
// that compare squared distances start from its square, 1e40.
constexpr double kNone = 1.0e20;
constexpr std::int64_t kRebarRecord = kRebarTrussRecordSize;

// Field 2 of the command: a part id or one of these kind codes.
constexpr std::int32_t kCodeCfd = -6;
constexpr std::int32_t kCodeParticle = -7;
constexpr std::int32_t kCodeRebar = -8;
constexpr std::int32_t kCodeSph = -9;
constexpr std::int32_t kCodeCfdRadius = -10;

// Accepts 0, part ids and the codes -10 to -6. For example -8 passes, while -5 and -11 are
// rejected.
bool valid_code(std::int32_t code) {
    return code >= 0 || (code <= kCodeCfd && code >= kCodeCfdRadius);
}

// The three shape tests share no type number, so the order in which they are asked does not
// matter. A type outside 1 to 9 belongs to none of them.
bool tetrahedron(std::int32_t t) {
    return t == 1 || t == 3 || t == 5;
}
bool hexahedron(std::int32_t t) {
    return t == 2 || t == 4 || t == 6;
}
bool pentahedron(std::int32_t t) {
    return t == 7 || t == 8 || t == 9;
}

// How far the natural point lies outside its element (at most 0 inside).
double outside_measure(std::int32_t t, const double* s) {
    if (tetrahedron(t)) {
        // The four coordinates of a tetrahedron lie between 0 and 1 inside it, so the larger of
        // "below 0" and "above 1" is the excess. With (0.5, 0.6, -0.1, 0) the start value is 0.1
        // and no coordinate exceeds 1, giving 0.1.
        double m = -std::min({s[0], s[1], s[2], s[3]});
        for (int k = 0; k < 4; ++k)
            m = std::max(m, s[k] - 1.0);
        return m;
    }
    if (hexahedron(t)) return std::max({std::abs(s[0]), std::abs(s[1]), std::abs(s[2])});
    if (pentahedron(t))
        return std::max({s[0] - 1.0, s[1] - 1.0, s[2] - 1.0, std::abs(s[3]) - 1.0,
                         -std::min({s[0], s[1], s[2]})});
    // An element of any other shape gets the largest measure, so in the search it can win by
    // distance but not by lying better around the point.
    return kNone;
}

using Candidate = SensorCandidate;
using Placement = SensorPlacement;

// Entry j of the owner list is a pair of integers, element then type: entry 3 occupies words 5 and
// 6.
void owner(std::int64_t j, std::int32_t& e, std::int32_t& t) {
    e = at(ip_face_3, 2 * j - 1);
    t = at(ip_face_3, 2 * j);
}

// The root is left out because most callers only compare distances; a caller that needs a length
// takes the root itself.
double squared_distance(const double* a, const double* b) {
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

} // namespace

// Goes once through all faces and keeps two running winners, the best face of any sort and the
// best external one. Each is judged by distance to the face and by how far the point lies outside
// the owning element. The second measure is needed because neighbouring faces often have nearly
// the same distance, while only one of their elements surrounds the point.
Candidate sensor_element_search(const double* point, std::int32_t part,
                                std::span<const std::int32_t> flags) {
    double d_any = kNone, o_any = kNone, d_ext = kNone, o_ext = kNone;
    Candidate any, ext;
    for (std::int32_t f = 1; f <= face_total; ++f) {
        // Six integers per face: the corners start at word 1 and word 5 is the face kind, odd for
        // triangles and even for quadrilaterals. For face 3 the corners start at word 13 and the
        // kind is word 17.
        const std::int64_t w = 6 * std::int64_t{f - 1};
        const std::int32_t kind = at(ip_face_1, w + 5);
        const int corners = (kind % 2 == 1) ? 3 : 4;
        bool flagged = true;
        for (int k = 1; k <= corners && flagged; ++k) {
            const std::int32_t n = at(ip_face_1, w + k);
            // The range test comes first, so a corner number of 0 or beyond the node count counts
            // as unflagged instead of reading outside the flags.
            flagged = n >= 1 && n <= node_total && flags[static_cast<std::size_t>(n - 1)] == 1;
        }
        if (!flagged) continue;
        double d = kNone;
        std::int32_t position = 0;
        // The list holds just this one face, so d is the distance to this face alone; the returned
        // position is not needed.
        face_list_nearest(point, &f, 1, d, 1, 0, 0, nullptr, position);
        // Faces up to 10 percent farther than the best one stay in play, so that the outside
        // measure can decide between near equals. With a best distance of 2.0, a face at 2.3 is
        // dropped and one at 2.15 is still examined. This also spares the inverse mapping for
        // distant faces.
        if (d > 1.1 * d_any) continue;
        const std::int64_t first = at(ip_face_2, f);
        std::int32_t e = 0, t = 0;
        owner(first, e, t);
        const std::int32_t first_part = element_part(e, t);
        if (part != 0 && first_part != part) {
            // The owners of face f run from ip_face_2(f) up to the entry before ip_face_2(f + 1).
            // When the first owner is in another part, the face can only serve through a second
            // owner, so external faces and faces with a single owner are passed over.
            if (at(ip_face_ext, f) != 0 || first + 1 >= at(ip_face_2, f + 1)) continue;
            owner(first + 1, e, t);
        }
        double s[4] = {};
        solid_inverse_map(e, t, point, s, 1.0e-7);
        const double o = outside_measure(t, s);
        const Candidate c{e, t, f, part_i2u(first_part)};
        // Both comparisons are strict, so of equal external faces the one with the lowest index
        // stays.
        if (at(ip_face_ext, f) == 1 && (d < d_ext || o < o_ext)) {
            ext = c;
            d_ext = d;
            o_ext = o;
        }
        // A face replaces the best one if it is clearly nearer or if its element holds the point
        // better. With a best distance of 1.0, a face at 0.95 needs the smaller outside measure,
        // whereas one at 0.85 wins at once.
        if (d < 0.9 * d_any || o < o_any) {
            any = c;
            d_any = d;
            o_any = o;
        }
    }
    // The external winner is tested again because a nearer face may have turned up after it was
    // stored. An external face at 2.1 is kept against a best distance of 2.0 (limit 2.2) but gives
    // way to an internal one at 1.5 (limit 1.65). If no face qualified, the empty candidate with
    // element 0 is returned.
    return ext.element != 0 && d_ext <= 1.1 * d_any ? ext : any;
}

// Expects a candidate with a real element. Node and integration point are chosen by distance to
// the given point, whereas the reference position is computed last from the final natural
// coordinates, so that the two stored descriptions of the sensor agree.
Placement sensor_element_place(const Candidate& c, const double* point) {
    Placement p;
    p.element = c.element;
    p.type = c.type;
    p.face = c.face;
    std::array<std::int32_t, kMaxElementNodes> nodes{};
    element_nodes_(c.element, c.type, nodes.data());
    double best = kNone * kNone;
    const double* x = ptr(ip_node_coord);
    for (const std::int32_t n : nodes) {
        // The node list is filled with zeros before the call, so the first 0 ends the nodes of
        // elements with fewer than the maximum.
        if (n == 0) break;
        const double d = squared_distance(x + 3 * std::int64_t{n - 1}, point);
        if (d < best) {
            best = d;
            p.node = n;
        }
    }
    solid_inverse_map(p.element, p.type, point, p.natural, 1.0e-7);
    if (p.type == kShellList) shell_family_of(p.type, p.element);
    best = kNone * kNone;
    for (std::int32_t q = 1; q <= element_point_count(p.type); ++q) {
        double xq[3];
        ip_coord_(p.element, p.type, q, xq);
        const double d = squared_distance(xq, point);
        if (d < best) {
            best = d;
            p.point = q;
        }
    }
    // Measured from the point as given, not from the reference position, and 0 when the element
    // offered no integration point.
    p.ip_distance = p.point > 0 ? std::sqrt(best) : 0.0;
    solid_inverse_map(p.element, p.type, point, p.natural, 1.0e-8);
    if (hexahedron(p.type)) {
        for (int k = 0; k < 3; ++k) {
            // Values close to or beyond a side are set to exactly 1 or -1, which pulls a point
            // slightly outside the hexahedron back onto its surface: 0.9995 and 1.02 both become
            // 1, while 0.99 is kept. The exact comparison with the side below relies on this.
            if (p.natural[k] > 0.999) p.natural[k] = 1.0;
            if (p.natural[k] < -0.999) p.natural[k] = -1.0;
        }
        for (std::int32_t j = 1; j <= 6; ++j) {
            // Local faces come in pairs per axis, odd for -1 and even for +1: j = 3 gives axis
            // index 1 and side -1, j = 6 gives axis index 2 and side +1. On an edge or corner
            // several faces match, and the last external one is kept.
            const double side = (j % 2 == 1) ? -1.0 : 1.0;
            if (p.natural[(j - 1) / 2] != side) continue;
            const std::int32_t f = element_face_index(j, p.element, p.type);
            if (f > 0 && at(ip_face_ext, f) == 1) p.face = f;
        }
    }
    // Must follow the snapping above; otherwise the reference position would not belong to the
    // stored natural coordinates.
    element_point_coord(p.element, p.type, p.natural, p.reference);
    return p;
}

namespace {

// Nearest rebar truss to the point and its nearer end: truss, rebar node, model node.
bool rebar_search(const double* point, std::int32_t& truss, std::int32_t& rebar_node,
                  std::int32_t& node) {
    const std::int32_t trusses = element_counts.rebar;
    const double* x = ptr(ip_node_coord);
    double best = kNone;
    truss = 0;
    for (std::int32_t j = 1; j <= trusses; ++j) {
        const std::int64_t base = kRebarRecord * (j - 1);
        const std::int32_t r1 = at(ip_rebar_itruss, base + 1);
        const std::int32_t r2 = at(ip_rebar_itruss, base + 2);
        // A truss without two valid rebar nodes cannot be measured and is left out. If this holds
        // for all of them, truss stays 0, the function returns false and the two node outputs are
        // not written.
        if (r1 <= 0 || r2 <= 0) continue;
        const std::int32_t n1 = at(ip_rebar_inode, kRebarRecord * (r1 - 1) + 2);
        const std::int32_t n2 = at(ip_rebar_inode, kRebarRecord * (r2 - 1) + 2);
        const double* x1 = x + 3 * std::int64_t{n1 - 1};
        const double* x2 = x + 3 * std::int64_t{n2 - 1};
        const double a[3] = {x2[0] - x1[0], x2[1] - x1[1], x2[2] - x1[2]};
        const double b[3] = {point[0] - x1[0], point[1] - x1[1], point[2] - x1[2]};
        const double aa = vec_dot(a, a);
        // Position of the foot point along the truss, held between 0 and 1 so that a point beyond
        // an end is measured to that end. A truss of zero length gives 0, which avoids the
        // division. For a truss from x = 0 to x = 10 and the point (7, 3, 0), t is 0.7, the
        // distance 3 and the second end the nearer one.
        const double t = std::clamp(aa > 0.0 ? vec_dot(b, a) / aa : 0.0, 0.0, 1.0);
        const double foot[3] = {x1[0] + t * a[0], x1[1] + t * a[1], x1[2] + t * a[2]};
        const double d = std::sqrt(squared_distance(point, foot));
        if (d < best) {
            best = d;
            truss = j;
            // A foot point exactly in the middle goes to the first end; both node numbers must use
            // the same test so that they name the same end.
            rebar_node = t <= 0.5 ? r1 : r2;
            node = t <= 0.5 ? n1 : n2;
        }
    }
    return truss != 0;
}

void echo_point(const double* p) {
    echo_real(echo_label("  x0"), p[0], 30);
    echo_real(echo_label("  y0"), p[1], 30);
    echo_real(echo_label("  z0"), p[2], 30);
}

void echo_yes_no(std::string_view label, bool yes) {
    echo_string(echo_label(label), yes ? "yes" : "no", 30, 3);
}

OutputFile particle_file() {
    return command_count("PARTICLE_DOMAIN") > 0 ? OutputFile::ParticleSensorOut
                                                : OutputFile::PblastSensorOut;
}

// The file whose title table takes the sensor's row; nullopt-like OutputFolder for none.
OutputFile row_file(std::int32_t code) {
    if (code >= 0) return OutputFile::SensorOut;
    switch (code) {
    case kCodeSph:
        return OutputFile::SphSensorOut;
    case kCodeRebar:
        return OutputFile::SensorRebarOut;
    case kCodeParticle:
        return particle_file();
    default:
        // Both CFD codes end here. The caller must still check that this file was opened, since
        // that depends on the number of CFD domains.
        return OutputFile::CfdSensorOut;
    }
}

} // namespace

std::int32_t output_sensor_total() {
    // Derived from the room of the integer array, so resizing that array changes the number of
    // sensors seen by every loop over the records.
    return static_cast<std::int32_t>(room(ip_sensor_idata) / kSensorIntWords);
}

std::int32_t& sensor_int(std::int32_t s, std::int64_t j) {
    // Sensors and words both count from 1. With 20 words per sensor, word 5 of sensor 3 is at 45;
    // a word number above 20 would land in the next sensor's record.
    return at(ip_sensor_idata, kSensorIntWords * (s - 1) + j);
}

double& sensor_real(std::int32_t s, std::int64_t j) {
    return at(ip_sensor_rdata, kSensorRealWords * (s - 1) + j);
}

std::int32_t sensor_u2i(std::int32_t id) {
    const std::int32_t total = output_sensor_total();
    // Linear search over the stored ids, so it finds a sensor only once the set-up has written its
    // record.
    for (std::int32_t s = 1; s <= total; ++s)
        if (sensor_int(s, 1) == id) return s;
    return 0;
}

void output_sensor_input() {
    // Limited by the room of the records, so a command beyond it is neither counted nor written.
    const std::int32_t total = std::min(command_count(kKeyword), output_sensor_total());
    // In a model with air-blast loads the sensors in any part (code 0) follow the blast
    // pressure at their point instead: their records take the charge slots of the blast set-up.
    const bool blast = command_count("LOAD_AIR_BLAST") > 0;
    std::int32_t particle = 0, rebar = 0, sph = 0, cfd = 0, code_zero = 0, element = 0;
    for (std::int32_t i = 1; i <= total; ++i) {
        const CommandInstance c{kKeyword, i};
        const std::int32_t code = c.integer(2);
        // Any other negative code would leave a sensor without kind that reports nothing.
        if (!valid_code(code)) msg_error(kKeyword, i, c.line(1), 2, kMsgInvalidEntity, 1);
        particle += code == kCodeParticle;
        rebar += code == kCodeRebar;
        sph += code == kCodeSph;
        cfd += code == kCodeCfd || code == kCodeCfdRadius;
        code_zero += code == 0;
        // Code 0 counts as a finite-element sensor only without blast loads. Two sensors with code
        // 0 and one with a part id give 3 here without blast loads and 1 with them.
        element += code > 0 || (code == 0 && !blast);
    }
    fe_sensor_count = element;
    dp_sensor_count = particle;
    rebar_sensor_count = rebar;
    sph_sensor_count = sph;
    cfd_sensor_count = cfd;
    air_blast_sensor_count = code_zero;

    const bool tables = echo_enabled != 0;
    // The CFD table is used only with exactly one CFD domain; the same flag guards the opening
    // here and the rows below.
    const bool cfd_file = cfd > 0 && command_count("CFD_DOMAIN") == 1;
    if (tables) {
        // Sensors in any part (code 0) write to sensor.out too, so it exists whenever they do.
        if (element > 0) title_table_open(OutputFile::SensorOut, 62);
        if (particle > 0) title_table_open(particle_file(), 62);
        if (rebar > 0) title_table_open(OutputFile::SensorRebarOut, 62);
        if (sph > 0) title_table_open(OutputFile::SphSensorOut, 62);
        if (code_zero > 0) title_table_open(OutputFile::SensorAirBlastOut, 62);
        if (cfd_file) title_table_open(OutputFile::CfdSensorOut, 62);
    }
    constexpr std::string_view kBlock = "[ OUTPUT SENSOR ]";
    echo_title(kBlock, 0, static_cast<std::int32_t>(kBlock.size()), 0);
    echo_blank();

    for (std::int32_t i = 1; i <= total; ++i) {
        const std::int32_t id = CommandInstance{kKeyword, i}.integer(1);
        // Compares each pair once and reports both commands, so that the user sees both places.
        // Sensor ids get no include offset, so equal ids from two include files clash as well.
        for (std::int32_t j = i + 1; j <= total; ++j) {
            const CommandInstance cj{kKeyword, j};
            if (cj.integer(1) != id) continue;
            const CommandInstance ci{kKeyword, i};
            msg_error_entity(kKeyword, i, ci.line(1), 1, kMsgDuplicate, 0, id, ci.integer(7), 0);
            msg_error_entity(kKeyword, j, cj.line(1), 1, kMsgDuplicate, 1, id, cj.integer(7), 0);
        }
    }

    // One flag per node, shared by all sensors and therefore refilled for each of them. A negative
    // node count is raised to 0 before the conversion to an unsigned size.
    std::vector<std::int32_t> flags(static_cast<std::size_t>(std::max(node_total, 0)));
    for (std::int32_t i = 1; i <= total; ++i) {
        const CommandInstance c{kKeyword, i};
        const std::int32_t line = c.line(1);
        const std::int32_t id = c.integer(1);
        std::int32_t code = c.integer(2);
        const std::int32_t csys_id = c.integer(3);
        const std::int32_t global_flag = c.integer(4);
        const std::int32_t lagrangian = c.integer(5);
        const std::int32_t option = c.integer(6);
        const std::int32_t include = c.integer(7);
        double point[3] = {c.real(1), c.real(2), c.real(3)};
        double radius = c.real(4);
        if (include != 0) {
            include_point_transform(point, include);
            include_length_scale(radius, include);
            // Only real part ids are shifted by the include offset; 0 and the negative kind codes
            // must keep their value.
            if (code > 0) {
                std::int32_t node_offset = 0, element_offset = 0, part_offset = 0;
                include_id_offsets(node_offset, element_offset, part_offset, include);
                code += part_offset;
            }
        }
        std::int32_t csys = 0;
        // Origin zero and unit axes stand for the global system, which applies when the command
        // names no coordinate system.
        double origin[3] = {}, axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, velocity[3] = {};
        if (csys_id != 0) {
            csys = csys_u2i(csys_id, 0);
            if (csys == 0)
                msg_error_entity(kKeyword, i, line, 7, kMsgInvalidCsys, 1, csys_id, include, 0);
            csys_fetch(csys, 0, kKeyword, origin, axes, axes + 3, axes + 6, velocity);
            // The input is copied first because the result is written back into the same point.
            const double local[3] = {point[0], point[1], point[2]};
            point_local_to_global(point, local, origin, axes, axes + 3, axes + 6);
        }
        // The record index equals the command number, so an index found by sensor_u2i also
        // identifies the command.
        const std::int32_t s = i;
        // The whole record is cleared because each kind sets only its own words; the rest must
        // read as 0 rather than hold old contents.
        std::fill_n(&sensor_int(s, 1), kSensorIntWords, 0);
        std::fill_n(&sensor_real(s, 1), kSensorRealWords, 0.0);
        for (int k = 0; k < 3; ++k)
            sensor_real(s, 1 + k) = point[k];
        sensor_real(s, 4) = radius;
        sensor_int(s, 1) = id;

        const bool air = code == 0 && blast;
        std::int32_t part = 0;
        if (code >= 0 && !air) {
            if (code == 0) {
                // Any part will do, so every node is flagged and the search is limited by distance
                // alone.
                std::fill(flags.begin(), flags.end(), 1);
            } else {
                part = part_u2i(code, 0);
                if (part == 0)
                    msg_error_entity(kKeyword, i, line, 2, kMsgInvalidPart, 1, code, include,
                                     kPartKind);
                std::fill(flags.begin(), flags.end(), 0);
                part_node_flags(code, flags);
            }
        }
        // The radius is checked after the include scaling. Unlike an SPH sensor, for which radius
        // 0 has a meaning of its own, a particle sensor needs a positive one.
        if (code == kCodeParticle && radius <= 0.0)
            msg_error(kKeyword, i, line, 6, kMsgParticleRadius, 1);

        Candidate chosen;
        Placement placed;
        double shown[3] = {};
        if (air) {
            sensor_int(s, 20) = kSensorAirBlast;
        } else if (code >= 0) {
            chosen = sensor_element_search(point, part, flags);
            if (chosen.element == 0) msg_error(kKeyword, i, line, 2, kMsgNoElement, 1);
            placed = sensor_element_place(chosen, point);
            double reference[3];
            std::copy_n(placed.reference, 3, reference);
            if (csys != 0) {
                // With the global flag set the origin is taken as zero, so the position is only
                // turned into the local axes; otherwise it is also measured from the origin of the
                // system.
                const double zero[3] = {};
                vec_transform_relative(placed.reference, reference,
                                       global_flag != 0 ? zero : origin, axes, 1);
                double largest = 0.0;
                for (const double r : reference)
                    largest = std::max(largest, std::abs(r));
                // Rounding residue from the rotation is shown as 0: beside a largest component of
                // 2.0, a value of 1e-12 is below the limit of 2e-9. Only the echo is cleaned this
                // way; the record keeps the full values.
                for (int k = 0; k < 3; ++k)
                    shown[k] = std::abs(reference[k]) < 1.0e-9 * largest ? 0.0 : reference[k];
            } else {
                std::copy_n(reference, 3, shown);
            }
            sensor_int(s, 2) = placed.node;
            sensor_int(s, 3) = placed.element;
            sensor_int(s, 4) = placed.type;
            sensor_int(s, 5) = placed.point;
            sensor_int(s, 6) = csys;
            sensor_int(s, 7) = global_flag;
            sensor_int(s, 8) = placed.face;
            sensor_int(s, 20) = kSensorElement;
            for (int k = 0; k < 3; ++k) {
                // Words 5-7 and 30-32 start out with the same reference position, given in the
                // local system if one was named.
                sensor_real(s, 5 + k) = reference[k];
                sensor_real(s, 30 + k) = reference[k];
            }
            for (int k = 0; k < 4; ++k)
                sensor_real(s, 10 + k) = placed.natural[k];
        } else if (code == kCodeRebar) {
            std::int32_t truss = 0, rebar_node = 0, node = 0;
            if (!rebar_search(point, truss, rebar_node, node))
                msg_error(kKeyword, i, line, 2, kMsgNoRebar, 1);
            // For a rebar sensor words 3 and 4 hold the rebar node and the truss, not an element
            // and its type, so the kind must be checked before they are read.
            sensor_int(s, 2) = node;
            sensor_int(s, 3) = rebar_node;
            sensor_int(s, 4) = truss;
            sensor_int(s, 20) = kSensorRebar;
        } else if (code == kCodeSph) {
            sensor_int(s, 18) = option;
            // Radius 0 forces the lagrangian flag to 1 whatever the command says.
            sensor_int(s, 19) = radius == 0.0 ? 1 : lagrangian;
            sensor_int(s, 20) = kSensorSph;
            for (int k = 0; k < 3; ++k)
                sensor_real(s, 5 + k) = point[k];
        } else if (code == kCodeParticle) {
            sensor_int(s, 19) = lagrangian;
            sensor_int(s, 20) = kSensorDiscreteParticle;
        } else {
            sensor_int(s, 19) = lagrangian;
            sensor_int(s, 20) = code == kCodeCfdRadius ? kSensorCfdRadius : kSensorCfd;
        }

        bool titled = false;
        const std::string title = c.title(titled);
        // The title is brought to the fixed record length first, so that the copy below always
        // finds 80 characters.
        const std::string field = text::field(title, kSensorTitleLength);
        std::copy_n(field.begin(), kSensorTitleLength,
                    &at(ip_sensor_title, kSensorTitleLength * (s - 1) + 1));
        if (tables) {
            const OutputFile file = air ? OutputFile::SensorAirBlastOut : row_file(code);
            // A CFD row is written only if the CFD table was opened above.
            if (file != OutputFile::CfdSensorOut || cfd_file) {
                const int unit = output_file_unit(file);
                title_table_row(unit, titled ? std::string_view(title).substr(0, 60) : "", 60, id);
                if (i == total) title_table_close(unit);
            }
        }

        echo_string(echo_label("  TITLE"), titled ? title : "-no title-", 30, kSensorTitleLength);
        echo_title(echo_label("  Sensor ID"), id, 30, 1);
        if (air) {
            echo_string(echo_label("  Sensor type"), "air blast", 30, 9);
            echo_point(point);
        } else if (code >= 0) {
            echo_string(echo_label("  Sensor type"), "finite element", 30, 14);
            echo_title(echo_label("  Part ID"), chosen.part_id, 30, 1);
            echo_title(echo_label("  Element ID"), element_i2u_(placed.element, placed.type), 30,
                       1);
            echo_title(echo_label("  Integration point"), placed.point, 30, 1);
            echo_title(echo_label("  Local coordinate system ID"), csys_id, 30, 1);
            echo_string(echo_label("  Displacement output"),
                        csys_id == 0 || global_flag != 0 ? "relative global system"
                                                         : "relative local system",
                        30, 22);
            echo_point(shown);
            echo_real(echo_label("  Distance to ip"), placed.ip_distance, 30);
        } else if (code == kCodeCfdRadius) {
            echo_string(echo_label("  Sensor type"), "CFD", 30, 3);
            echo_point(point);
            echo_real(echo_label("  Max search radius"), radius, 30);
            echo_yes_no("  lagrangian", sensor_int(s, 19) == 1);
        } else if (code == kCodeSph) {
            echo_string(echo_label("  Sensor type"), "SPH", 30, 3);
            echo_point(point);
            echo_real(echo_label("  Radius"), radius, 30);
            // Reads the stored word instead of the input, so that a flag forced by radius 0 is
            // shown as it will be used.
            echo_yes_no("  lagrangian", sensor_int(s, 19) == 1);
        } else if (code == kCodeRebar) {
            echo_string(echo_label("  Sensor type"), "rebar", 30, 5);
            echo_point(point);
        } else if (code == kCodeParticle) {
            echo_string(echo_label("  Sensor type"), "discrete particle", 30, 17);
            echo_point(point);
            echo_real(echo_label("  Radius"), radius, 30);
        } else {
            echo_string(echo_label("  Sensor type"), "CFD", 30, 3);
            echo_point(point);
            echo_yes_no("  lagrangian", true);
        }
        echo_blank();
    }
}

// Finds the sensors by going through all records and computes each position from the natural
// coordinates stored at set-up, so the point stays at the same place within the element. The
// caller needs room for as many entries as there are sensors, as one element may carry them all.
void sensor_sph_convert(std::int32_t e, std::int32_t t, std::int32_t& count, std::int32_t* sensors,
                        double* positions) {
    count = 0;
    const std::int32_t total = output_sensor_total();
    for (std::int32_t s = 1; s <= total; ++s) {
        // The kind test is essential: a rebar sensor whose rebar node and truss happen to equal e
        // and t would otherwise be taken for one attached to this element.
        if (sensor_int(s, 20) != kSensorElement || sensor_int(s, 3) != e || sensor_int(s, 4) != t)
            continue;
        const double natural[4] = {sensor_real(s, 10), sensor_real(s, 11), sensor_real(s, 12),
                                   sensor_real(s, 13)};
        // The slot is taken from the count before it is raised, which keeps positions and sensor
        // indices in step: the third sensor found writes reals 6 to 8, counted from 0.
        double* x = positions + 3 * std::int64_t{count};
        element_point_coord(e, t, natural, x);
        sensors[count++] = s;
    }
}

// The two lists run in parallel, so particles[k] must be the one created for sensors[k], for
// instance in the order returned by sensor_sph_convert. A count of 0 changes nothing.
void sensor_particle_ids_set(std::int32_t count, const std::int32_t* sensors,
                             const std::int32_t* particles) {
    for (std::int32_t k = 0; k < count; ++k)
        sensor_int(sensors[k], 9) = particles[k];
}

} // namespace tervane
