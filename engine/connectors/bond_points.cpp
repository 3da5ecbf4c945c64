/*
 * Provides the geometry, set-up and energy totals shared by glued and spot-welded connections. A
 * point on a face or in a solid is held as a Side, a node list with shape values; side_point
 * interpolates a position with those values and side_force spreads a force with the same ones. For
 * glue, a command is read and its layer checked, the layer is turned into stiffnesses and a time
 * step, and glue_point_finish completes each point from its two faces. FaceGrid finds faces near a
 * position through a grid of cells. Node, face and element numbers count from 1 throughout, hence
 * the offsets in the array accesses.
 */
#include "connectors/bond_points.hpp"

#include "connectors/bonds.hpp"

#include "connectors/springs.hpp"
#include "core/echo.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/text.hpp"
#include "core/vector_tensor.hpp"
#include "model/element_shapes.hpp"
#include "model/entity_selection.hpp"
#include "model/face_bucket_grid.hpp"
#include "model/face_shapes.hpp"
#include "model/faces.hpp"
#include "model/face_shape_nodes.hpp"
#include "model/id_maps.hpp"
#include "model/user_exports.hpp"

#include <string>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tervane {

namespace {
// Stays null until a sink is set, and energies_publish does nothing while it is null.
BondEnergySink energy_sink = nullptr;
} // namespace

void bond_energy_sink_set(BondEnergySink sink) {
    energy_sink = sink;
}

void bonds_reset() {
    // Clears the totals only; a sink that has been set stays in place.
    bond::glue_line_energy = bond::glue_surface_energy = bond::spot_weld_energy = {};
}

} // namespace tervane

namespace tervane::bond {

Energies glue_line_energy, glue_surface_energy, spot_weld_energy;

void energies_publish() {
    if (energy_sink == nullptr) return;
    // The two glue totals are added together, while the spot welds are passed on separately,
    // elastic before dissipated in both pairs.
    energy_sink(glue_line_energy.elastic + glue_surface_energy.elastic,
                glue_line_energy.dissipated + glue_surface_energy.dissipated,
                spot_weld_energy.elastic, spot_weld_energy.dissipated);
}

namespace {
constexpr std::int32_t kMsgInvalidPoisson = 38;

bool pentahedron(std::int32_t type) {
    return type >= 7 && type <= 9;
}
} // namespace

// Three words are enough because one of the four local coordinates follows from the others. For
// types 7 to 9 that is s[2], so s[3] is kept in its place.
void host_point_pack(std::int32_t type, const double* s, double* w) {
    w[0] = s[0];
    w[1] = s[1];
    w[2] = pentahedron(type) ? s[3] : s[2];
}

// Reverses host_point_pack and must be given the same type. For type 7, (0.2, 0.3, 0.5, -0.4) is
// packed as (0.2, 0.3, -0.4), and s[2] returns as 1 - 0.2 - 0.3 = 0.5.
void host_point_unpack(std::int32_t type, const double* w, double* s) {
    s[0] = w[0];
    s[1] = w[1];
    if (pentahedron(type)) {
        s[2] = 1.0 - w[0] - w[1];
        s[3] = w[2];
    } else {
        s[2] = w[2];
        s[3] = 1.0 - w[0] - w[1] - w[2];
    }
}

void face_side(std::int32_t f, const double* xi, Side& s) {
    s.kind = face_kind(f);
    s.count = s.kind >= 1 && s.kind <= 6 ? kFaceKindNodes[s.kind] : 0;
    // An unknown face kind leaves a count of 0 with nodes and values unset. side_point then gives
    // the origin and side_force adds nothing, since both loop over the count.
    if (s.count == 0) return;
    face_shape_nodes(f, s.nodes);
    face_shape_values(xi, s.kind, s.n);
}

void element_side(std::int32_t e, std::int32_t t, const double* w, Side& s) {
    // Kind 0 marks a side that is a solid and not a face; w is in the packed form of
    // host_point_pack.
    s.kind = 0;
    s.count = element_node_count(t);
    double p[4];
    host_point_unpack(t, w, p);
    element_nodes_(e, t, s.nodes);
    solid_shape(t, p, s.n);
}

void side_point(const Side& s, const double* coords, double* x) {
    x[0] = x[1] = x[2] = 0.0;
    for (std::int32_t k = 0; k < s.count; ++k) {
        // The index is widened before the subtraction and the multiplication by 3, so large node
        // numbers do not overflow 32 bits.
        const double* y = coords + 3 * (static_cast<std::int64_t>(s.nodes[k]) - 1);
        x[0] += s.n[k] * y[0];
        x[1] += s.n[k] * y[1];
        x[2] += s.n[k] * y[2];
    }
}

// Adds to the force array and does not clear it. With four values of 0.25, f = (8, 0, 0) and sign
// -1, each node receives -2 in x. Opposite signs on the two sides of a connection keep the forces
// in balance when the values of each side sum to 1.
void side_force(const Side& s, const double* f, double sign, double* force) {
    for (std::int32_t k = 0; k < s.count; ++k) {
        double* g = force + 3 * (static_cast<std::int64_t>(s.nodes[k]) - 1);
        const double w = sign * s.n[k];
        g[0] += w * f[0];
        g[1] += w * f[1];
        g[2] += w * f[2];
    }
}

void face_normal(std::int32_t f, const double* xi, double* normal) {
    Side s;
    s.kind = face_kind(f);
    // Only kinds 1 and 2 read the node list in the overload called below, so the lookup is skipped
    // for the others. The shape values are not needed for a normal.
    if (s.kind == 1 || s.kind == 2) face_shape_nodes(f, s.nodes);
    face_normal(f, s, xi, normal);
}

// Reads only kind and nodes from the side, which must belong to face f. The corners come from the
// ip_node_coord array, not from a coordinate array of the caller.
void face_normal(std::int32_t f, const Side& s, const double* xi, double* normal) {
    // The linear kinds from their corners, as face_normal_at forms them; the nearly degenerate
    // quadrilateral (tangents within 0.99 of parallel) and the other kinds through it.
    const std::int32_t kind = s.kind;
    if (kind == 1 || kind == 2) {
        const std::int32_t* nodes = s.nodes;
        const double* coords = ptr(ip_node_coord);
        const double* x[4];
        for (int k = 0; k < kFaceKindNodes[kind]; ++k)
            x[k] = coords + 3 * (static_cast<std::int64_t>(nodes[k]) - 1);
        double t1[3], t2[3];
        bool fair = true;
        // The tangents of a triangle are constant, so xi plays no part in this branch.
        if (kind == 1) {
            for (int d = 0; d < 3; ++d) {
                t1[d] = x[0][d] - x[2][d];
                t2[d] = x[1][d] - x[2][d];
            }
        } else {
            // Derivatives at the point clamped to the face.
            const double a = std::clamp(xi[0], -1.0, 1.0), b = std::clamp(xi[1], -1.0, 1.0);
            for (int d = 0; d < 3; ++d) {
                t1[d] = 0.25 * ((1.0 - b) * (x[1][d] - x[0][d]) + (1.0 + b) * (x[2][d] - x[3][d]));
                t2[d] = 0.25 * ((1.0 - a) * (x[3][d] - x[0][d]) + (1.0 + a) * (x[2][d] - x[1][d]));
            }
            const double c = vec_dot(t1, t2);
            // Compares the squared cosine of the angle between the tangents with 0.99 squared,
            // which avoids a square root. Tangents at 60 degrees give 0.25 and pass; below about 8
            // degrees the cross product is too small to trust and the general routine takes over.
            fair = c * c <= 0.9801 * vec_dot(t1, t1) * vec_dot(t2, t2);
        }
        if (fair) {
            double length = 0.0;
            vec_cross(t1, t2, normal);
            vec_normalize(normal, length);
            // Faces marked -1 have a node order that gives the opposite direction, so the normal
            // is turned round.
            if (at(ip_face_ext, f) == -1)
                for (int d = 0; d < 3; ++d)
                    normal[d] = -normal[d];
            return;
        }
    }
    // Three entries of xi are read here, so callers must supply three even for a face with two
    // local coordinates.
    double local[3] = {xi[0], xi[1], xi[2]};
    face_normal_at(f, local, normal);
}

// The second normal is subtracted because the normals of two facing surfaces oppose each other:
// (0, 0, 1) and (0, 0, -1) give (0, 0, 1). The result points the way of the first normal.
void mean_normal(const double* a, const double* b, double* m) {
    m[0] = a[0] - b[0];
    m[1] = a[1] - b[1];
    m[2] = a[2] - b[2];
    double length = 0.0;
    vec_normalize(m, length);
}

// Takes the smaller of the command count and the number of whole records that fit in the array, so
// a loop up to the result stays inside it.
std::int32_t records_held(int keyword, NamedArray<Pool::i> a) {
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(cmd::count(keyword), room(a) / kBondRecordWords));
}

GlueCommand glue_command_read(const CommandInstance& c, std::int32_t layer) {
    GlueCommand k;
    bool titled = false;
    // The title is read first because it sets titled, which moves the following input lines down
    // by one.
    k.title = c.title(titled);
    k.line2 = titled ? 3 : 2;
    k.line3 = k.line2 + 1;
    k.id = c.integer(1);
    for (int s = 0; s < 2; ++s) {
        k.type[s] = c.integer(2 + 2 * s);
        k.entity[s] = c.integer(3 + 2 * s);
        entity_normalise(k.type[s], k.entity[s]);
    }
    k.layer = {c.real(layer),     c.real(layer + 1), c.real(layer + 2), c.real(layer + 3),
               c.real(layer + 4), c.real(layer + 5), c.real(layer + 6), c.real(layer + 7)};
    return k;
}

void glue_echo_head(std::string_view id_label, const GlueCommand& k) {
    echo_title(echo_label(id_label), k.id, 30, 1);
    echo_string(echo_label("  TITLE"), text::trim(k.title), 30,
                static_cast<std::int32_t>(k.title.size()));
    for (int s = 0; s < 2; ++s) {
        const std::string n = std::to_string(s + 1);
        echo_string(echo_label("  Entity type " + n), entity_type_name(k.type[s]), 30, 20);
        // The internal id for all parts is echoed as 0.
        echo_title(echo_label("  Entity ID " + n),
                   k.entity[s] == kAllPartsWithMaterial ? 0 : k.entity[s], 30, 1);
    }
}

void echo_reals(std::initializer_list<std::pair<std::string_view, double>> reals) {
    for (const auto& [label, value] : reals)
        echo_real(echo_label(label), value, 30);
}

void glue_echo_layer(const GlueLayer& l) {
    echo_reals({{"  h", l.h},
                {"  rho", l.rho},
                {"  E", l.e},
                {"  pr", l.pr},
                {"  sig_f", l.sig_f},
                {"  tau_f", l.tau_f},
                {"  G_I", l.g_i},
                {"  G_II", l.g_ii}});
}

// The conditions are written as negated comparisons so that a value that is not a number fails
// too. Poisson's ratio must stay below 0.5, where the divisor 1 - 2 pr in glue_layer_store reaches
// zero.
void glue_layer_check(int keyword, std::int32_t instance, std::int32_t line, const GlueLayer& l) {
    if (!(l.pr >= 0.0 && l.pr < 0.5)) msg_error(keyword, instance, line, 4, kMsgInvalidPoisson, 1);
    if (!(l.h > 0.0))
        command_stop(keyword, instance, line, 1, "The glue thickness h must be above 0");
    if (!(l.rho > 0.0))
        command_stop(keyword, instance, line, 2, "The glue density rho must be above 0");
    if (!(l.e > 0.0))
        command_stop(keyword, instance, line, 3, "The glue modulus E must be above 0");
}

// Expects values that pass glue_layer_check, since it divides by h, by the modulus m and by 1 - 2
// pr. The normal stiffness uses the modulus with sideways strain held, the tangential one the
// shear modulus. With E = 2600, pr = 0.3 and h = 0.5, m is 3500, kn is 7000 and kt is 2000.
void glue_layer_store(const GlueLayer& l, Words<double> reals) {
    namespace gw = glue_word;
    const double m = (1.0 - l.pr) * l.e / ((1.0 - 2.0 * l.pr) * (1.0 + l.pr));
    reals[gw::sig_f] = l.sig_f;
    reals[gw::tau_f] = l.tau_f;
    reals[gw::g_i] = l.g_i;
    reals[gw::g_ii] = l.g_ii;
    reals[gw::kn] = m / l.h;
    reals[gw::kt] = l.e / (2.0 * (1.0 + l.pr) * l.h);
    // Half the time a pressure wave needs to cross the glue thickness. The shared spring step is
    // only ever lowered, so the stiffest layer governs.
    reals[gw::step] = 0.5 * l.h * std::sqrt(l.rho / m);
    spring_setup_step = std::min(spring_setup_step, reals[gw::step]);
}

void first_owner(std::int32_t f, std::int32_t& element, std::int32_t& type) {
    // The face holds the position of its first (element, type) pair, counted in pairs: position 5
    // is read from entries 9 and 10. Further owners of the face are ignored.
    const std::int64_t j = at(ip_face_2, f);
    element = at(ip_face_3, 2 * j - 1);
    type = at(ip_face_3, 2 * j);
}

// Needs both faces, their local coordinates and the area already in the record. It fills in the
// host solid, the start position, the gap and the offset, and then adds the glue mass to the
// nodes, so it must run once per point: a second call would add the mass again.
void glue_point_finish(Words<std::int32_t> ints, Words<double> reals, const GlueLayer& l,
                       double tolerance) {
    namespace pw = glue_point_word;
    Side a, b;
    face_side(ints[pw::face1], reals.from(pw::xi1), a);
    face_side(ints[pw::face2], reals.from(pw::xi2), b);
    double x1[3], x2[3];
    side_point(a, ptr(ip_node_coord), x1);
    side_point(b, ptr(ip_node_coord), x2);
    // The host is the solid behind face 2, and the point of face 1 is located in it. It has to be
    // stored before the inverse map reads it.
    first_owner(ints[pw::face2], ints[pw::host], ints[pw::host_type]);
    double s[4] = {0, 0, 0, 0};
    solid_inverse_map(ints[pw::host], ints[pw::host_type], x1, s, tolerance);
    host_point_pack(ints[pw::host_type], s, reals.from(pw::host_point));
    std::copy(x1, x1 + 3, reals.from(pw::x1));

    double a1[3], a2[3], m[3];
    face_normal(ints[pw::face1], reals.from(pw::xi1), a1);
    face_normal(ints[pw::face2], reals.from(pw::xi2), a2);
    mean_normal(a1, a2, m);
    const double d[3] = {x2[0] - x1[0], x2[1] - x1[1], x2[2] - x1[2]};
    const double md = vec_dot(m, d);
    // Splits the vector between the points into a signed part along the mean normal and the
    // distance across it. With m = (0, 0, 1) and d = (0.3, 0, 0.4), the gap is 0.4 and the offset
    // 0.3. The lower bound of 0 catches a slightly negative difference from rounding.
    reals[pw::gap] = md;
    reals[pw::offset] = std::sqrt(std::max(vec_dot(d, d) - md * md, 0.0));

    // Each face takes half of the glue mass, divided among its nodes by the weights. An area of 4,
    // h = 0.5 and rho = 2 give a mass of 4, so 2 for each face.
    const double mass = reals[pw::area] * l.h * l.rho;
    for (const auto& [face, xi] : {std::pair{ints[pw::face1], reals.from(pw::xi1)},
                                   std::pair{ints[pw::face2], reals.from(pw::xi2)}}) {
        const std::int32_t kind = face_kind(face);
        std::int32_t nodes[kFaceNodesMax];
        double w[kFaceNodesMax];
        face_shape_nodes(face, nodes);
        face_shape_weights(xi, kind, w);
        for (std::int32_t j = 0; j < kFaceKindNodes[kind]; ++j)
            at(ip_node_mass, nodes[j]) += 0.5 * mass * w[j];
    }
}

void glue_point_face(Words<const std::int32_t> ints, Words<const double> reals,
                     const double* coords, Side& a, double* m, double* x1) {
    namespace pw = glue_point_word;
    double n1[3], n2[3];
    face_side(ints[pw::face1], reals.from(pw::xi1), a);
    // Passes the side just filled, which saves a second node lookup for face 1. Face 2 needs only
    // its normal, so no side is built for it.
    face_normal(ints[pw::face1], a, reals.from(pw::xi1), n1);
    face_normal(ints[pw::face2], reals.from(pw::xi2), n2);
    mean_normal(n1, n2, m);
    side_point(a, coords, x1);
}

// An unset type and the type for everything both become a part set with the internal id for all
// parts, leaving later code one case to handle.
void entity_normalise(std::int32_t& type, std::int32_t& id) {
    if (type == 0 || type == entity_all) {
        type = entity_part_set;
        id = kAllPartsWithMaterial;
    }
}

// Sizes marks to one entry per face and clears it, so on a false return for a missing part the
// caller still holds a valid list with nothing marked.
bool entity_faces(std::int32_t type, std::int32_t id, std::vector<std::int32_t>& marks) {
    marks.assign(static_cast<std::size_t>(std::max(face_total, 0)), 0);
    // A part that does not exist marks nothing without saying so.
    if (type == entity_part && part_u2i(id, 0) == 0) return false;
    entity_face_flags(marks, type, id, 0);
    return id != -1;
}

void FaceGrid::build() {
    constexpr std::int32_t kFactor = 40;
    const auto n = static_cast<std::int32_t>(faces.size());
    // The extra entry lets the last cell find its end in the same way as the others. The faces
    // list must be filled before this call, and changing it afterwards requires a new build.
    starts.assign(faces.size() + 1, 0);
    entries.assign(kFactor * faces.size() + 1, 0);
    face_bucket_grid(faces.data(), n, kFactor, starts.data(), entries.data(), dims, box);
}

std::int32_t FaceGrid::index(int d, double y) const {
    const double length = box[d + 3] - box[d];
    const double n = static_cast<float>(dims[d]);
    // Cells count from 1. With a box from 0 to 10 and 5 cells, y = 4 gives floor(2) + 1 = 3.
    // Positions on the upper edge or outside the box are clamped to the border cells, before the
    // conversion to an integer, and a box without extent has the single index 1.
    const double i = length > 0.0 ? std::floor((y - box[d]) * n / length) + 1.0 : 1.0;
    return static_cast<std::int32_t>(std::clamp(i, 1.0, static_cast<double>(dims[d])));
}

std::pair<const std::int32_t*, const std::int32_t*> FaceGrid::cell(std::int32_t i, std::int32_t j,
                                                                   std::int32_t k) const {
    if (faces.empty()) return {nullptr, nullptr};
    // The first index runs fastest. With dims 4, 3, 2 the cell (2, 3, 1) is at 1 + 4 * 2 = 9.
    const auto c = static_cast<std::size_t>(i - 1 + dims[0] * ((j - 1) + dims[1] * (k - 1)));
    const std::int32_t* e = entries.data();
    // The starts count from 1, hence the offsets; the pair is a half-open range, and equal
    // pointers mean an empty cell.
    return {e + starts[c] - 1, e + starts[c + 1] - 1};
}

bool text_rows_due(int unit) {
    const auto& td = time_data;
    // Reaching the end time also makes rows due, so the last state is written even when the text
    // interval has not yet passed.
    return echo_enabled != 0 && io::unit_is_open(unit) &&
           (td[kSinceText] >= td[kTextInterval] || td[kCurrentTime] >= td[kEndTime]);
}

} // namespace tervane::bond
