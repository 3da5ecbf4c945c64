/*
 * Moves nodes by writing new values straight into ip_node_coord, in two separate passes over
 * stored commands. One applies the transformations by increasing id and shifts each flagged node
 * by curve values; the curves see the node through eval_context, so that is filled before they are
 * evaluated. The other regrades positions along the axes of a local frame, around a centre and
 * within the box of the flagged nodes. In both, each command acts on the positions left by the one
 * before.
 */
#include "mesh/mesh_transform.hpp"

#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "core/vector_tensor.hpp"
#include "functions/function_eval.hpp"
#include "functions/parameters.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kTransformInts = 8;
constexpr std::int32_t kRedistributeInts = 5;
constexpr std::int32_t kRedistributeReals = 7;
constexpr std::int32_t kTitleLength = 160;
constexpr std::int32_t kTransformIdLimit = 10'000'000;
constexpr double kDegree = 0.017453292519943295;
constexpr double kPerDegree = 57.29577951308232;
// Context values of the function language read by name.
constexpr int kContextRadius = 174; // "R"
constexpr int kContextAngle = 175;  // "theta"

constexpr std::int32_t kMsgInvalidCurve = 10;
constexpr std::int32_t kMsgInvalidCsys = 13;
constexpr std::int32_t kMsgInvalidEntity = 141;
constexpr std::int32_t kMsgTransformIdTwice = 146;
constexpr std::int32_t kMsgInvalidValue = 171;
constexpr std::int32_t kMsgCommandIdTwice = 208;
constexpr std::int32_t kMsgInvalidDirections = 211;
constexpr std::int32_t kMsgInvalidCommandId = 233;
constexpr std::int32_t kMsgInvalidC1C2 = 234;

// Nodes count from 1 and axes from 0: coord(2, 0) is element 4 of the array. The reference writes
// through to the model.
double& coord(std::int32_t n, int j) {
    return at(ip_node_coord, 3 * std::int64_t{n - 1} + j + 1);
}

// Origin and axes (rows) of a system record; the global frame for index 0.
struct Frame {
    double o[3] = {0.0, 0.0, 0.0};
    double e[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    // Index 0 keeps the defaults. A record holds the origin in its first three reals and the three
    // axes, one after another, in the next nine.
    explicit Frame(std::int32_t index) {
        if (index == 0) return;
        const std::int64_t base = std::int64_t{kCsysRecordReals} * (index - 1);
        for (int j = 0; j < 3; ++j) {
            o[j] = at(ip_csys_rdat, base + 1 + j);
            for (int k = 0; k < 3; ++k)
                e[j][k] = at(ip_csys_rdat, base + 4 + 3 * j + k);
        }
    }
    // Components of x - o along the axes. The way back used by the redistribution, o plus the sum
    // of l[j] e[j], inverts this only for orthonormal axes.
    void local(const double x[3], double l[3]) const {
        const double d[3] = {x[0] - o[0], x[1] - o[1], x[2] - o[2]};
        for (int j = 0; j < 3; ++j)
            l[j] = vec_dot(d, e[j]);
    }
};

// Node flags of the entity (per node index); an entity that names nothing stops the run.
std::vector<std::int32_t> entity_nodes(std::int32_t keyword, std::int32_t instance,
                                       std::int32_t line, std::int32_t field, std::int32_t type,
                                       std::int32_t id) {
    std::vector<std::int32_t> marks(static_cast<std::size_t>(node_total), 0);
    // Copies, because entity_node_flags changes the id to -1 when it finds nothing.
    std::int32_t t = type, i = id;
    entity_node_flags(marks, t, i, 0);
    if (i == -1) msg_error(keyword, instance, line, field, kMsgInvalidEntity, 1);
    return marks;
}

// ---- Transformations ----------------------------------------------------------------------

struct Transform {
    // w is a copy of the command's words: id, entity type, entity id, coordinate system id and up
    // to four curve ids.
    std::int32_t keyword = 0;
    std::int32_t instance = 0;
    std::int32_t w[kTransformInts] = {};
    bool cylindrical() const { return keyword == kTransformCylindricalKeyword; }
    // Refers to the stored id word, not to the copy in w, so a change of sign outlives this
    // object.
    std::int32_t& id_ref() const {
        return cmd::int_word_ref(keyword, std::int64_t{instance - 1} * kTransformInts + 1);
    }
};

Transform transform_read(std::int32_t keyword, std::int32_t c) {
    Transform k;
    k.keyword = keyword;
    k.instance = c;
    for (std::int32_t j = 0; j < kTransformInts; ++j)
        k.w[j] = cmd::int_word(keyword, std::int64_t{c - 1} * kTransformInts + j + 1);
    return k;
}

// Sum of the unit normals of the external faces at each of their distinct corners.
std::vector<double> external_normal_sums() {
    // Three reals per node. The sums are not scaled back to unit length: a node shared by four
    // coplanar faces gets a vector of length 4, and a node on no external face stays at zero.
    std::vector<double> sums(3 * static_cast<std::size_t>(node_total), 0.0);
    for (std::int32_t f = 1; f <= face_total; ++f) {
        // A face is external when its ip_face_2 range holds exactly one entry.
        if (at(ip_face_2, std::int64_t{f} + 1) - at(ip_face_2, f) != 1) continue;
        std::int32_t p[4];
        for (int k = 0; k < 4; ++k)
            p[k] = at(ip_face_1, 6 * std::int64_t{f - 1} + k + 1);
        // A triangle has 0 as its fourth node. Repeating the third makes the two diagonals p2 - p0
        // and p2 - p1, whose cross product still gives the face normal.
        if (p[3] == 0) p[3] = p[2];
        double a[3], b[3], n[3];
        for (int j = 0; j < 3; ++j) {
            a[j] = coord(p[2], j) - coord(p[0], j);
            b[j] = coord(p[3], j) - coord(p[1], j);
        }
        vec_cross(a, b, n);
        double length = 0.0;
        vec_normalize(n, length);
        for (int k = 0; k < 4; ++k) {
            // The repeated corner of a triangle must receive the normal once only.
            if (std::find(p, p + k, p[k]) != p + k) continue;
            for (int j = 0; j < 3; ++j)
                sums[3 * static_cast<std::size_t>(p[k] - 1) + j] += n[j];
        }
    }
    return sums;
}

// An unset curve gives no displacement. The argument is a constant 0, so differences from node to
// node come through eval_context.
double fid_value(std::int32_t curve) {
    return curve == 0 ? 0.0 : curve_value(curve, 0.0);
}

void transform_apply(const Transform& k) {
    const bool cyl = k.cylindrical();
    {
        constexpr std::string_view kSeed = "%seed";
        std::int32_t pos = 2;
        double unused = 0.0;
        parm_lookup(kSeed, pos, 1, static_cast<std::int32_t>(kSeed.size()), unused, 0);
    }
    // Computed for each transformation, because an earlier one may have moved the nodes.
    const std::vector<double> normals = cyl ? external_normal_sums() : std::vector<double>{};
    const std::int32_t csys_id = k.w[3];
    const std::int32_t csys = csys_id == 0 ? 0 : csys_u2i(csys_id, 0);
    // The cylindrical kind needs a system, since it turns about that system's first axis; the
    // cartesian kind falls back on the global frame.
    if ((csys_id != 0 && csys == 0) || (cyl && csys_id == 0))
        msg_error(k.keyword, k.instance, 1, 4, kMsgInvalidCsys, 1);

    std::int32_t has_text = 0;
    const std::string title = title_normalize(
        cmd::text(k.keyword, std::int64_t{kTitleLength} * (k.instance - 1) + 1, kTitleLength),
        kTitleLength, has_text);
    echo_title(echo_label("  TRANSFORMATION ID"), k.w[0], 30, 1);
    echo_string(echo_label("  TITLE"), title, 30, kTitleLength);
    echo_string(echo_label("  Type"), cyl ? "cylindrical" : "cartesian", 30, 11);
    echo_string(echo_label("  Entity type"), entity_type_name(k.w[1]), 30, 20);
    echo_title(echo_label("  Entity ID"), k.w[2], 30, 1);
    echo_title(echo_label("  Coordinate system ID"), csys_id, 30, 1);
    const int fids = cyl ? 4 : 3;
    for (int j = 0; j < fids; ++j)
        echo_title(echo_label("  fid" + std::to_string(j + 1)), k.w[4 + j], 30, 1);

    std::int32_t curve[4] = {0, 0, 0, 0};
    for (int j = 0; j < fids; ++j)
        if (k.w[4 + j] != 0) {
            curve[j] = curve_index(k.w[4 + j], 0);
            if (curve[j] == 0) msg_error(k.keyword, k.instance, 1, 5 + j, kMsgInvalidCurve, 1);
        }
    const std::vector<std::int32_t> marks =
        entity_nodes(k.keyword, k.instance, 1, 3, k.w[1], k.w[2]);
    const Frame frame(csys);
    const double* e1 = frame.e[0];

    std::int32_t moved = 0;
    for (std::int32_t n = 1; n <= node_total; ++n) {
        if (marks[static_cast<std::size_t>(n - 1)] == 0) continue;
        ++moved;
        double x[3] = {coord(n, 0), coord(n, 1), coord(n, 2)};
        double l[3];
        frame.local(x, l);
        auto& ctx = eval_context;
        if (!cyl) {
            ctx[kContextPoint] = l[0];
            ctx[kContextPoint + 1] = l[1];
            ctx[kContextPoint + 2] = l[2];
            // R is measured from the third local axis here, but from the first one in the
            // cylindrical branch.
            ctx[kContextRadius] = std::sqrt(l[0] * l[0] + l[1] * l[1]);
            for (int j = 0; j < 3; ++j)
                ctx[static_cast<std::size_t>(kContextPoint0 + j)] = l[j];
            for (int j = 0; j < 3; ++j) {
                // All three curves see the position before the move, as the context is not
                // refreshed between axes.
                const double s = fid_value(curve[j]);
                for (int i = 0; i < 3; ++i)
                    x[i] += s * frame.e[j][i];
            }
        } else {
            const double radius = std::sqrt(l[1] * l[1] + l[2] * l[2]);
            double theta = 0.0;
            if (radius > 0.0) {
                // acos gives 0 to 180 degrees and the sign comes from the third component: l[1] =
                // 0 with l[2] = -2 gives 90, then -90. The clamp keeps rounding from pushing the
                // ratio outside the domain of acos.
                theta = std::acos(std::clamp(l[1] / radius, -1.0, 1.0)) * kPerDegree;
                if (!(l[2] / radius > 0.0)) theta = -theta;
            }
            ctx[kContextPoint] = l[0];
            ctx[kContextPoint + 1] = l[1];
            ctx[kContextPoint + 2] = l[0];
            ctx[kContextRadius] = radius;
            ctx[kContextAngle] = theta;
            ctx[kContextPoint0] = l[0];
            ctx[kContextPoint0 + 1] = l[1];
            ctx[kContextPoint0 + 2] = l[0];
            // Radial direction from the axis; zero on it.
            double u[3];
            for (int j = 0; j < 3; ++j)
                u[j] = x[j] - frame.o[j] - l[0] * e1[j];
            double length = 0.0;
            vec_normalize(u, length);
            if (length == 0.0) u[0] = u[1] = u[2] = 0.0;
            // Negative where the summed normals point towards the axis, positive where they point
            // away, and zero on the axis or for nodes on no external face.
            const double un = vec_dot(u, &normals[3 * static_cast<std::size_t>(n - 1)]);
            // The first curve moves surfaces facing the axis, the second those facing away. Nodes
            // in the band between follow only when both fields name the same curve id; otherwise
            // they keep their radius.
            double r = 0.0;
            if (un < -0.1 && curve[0] != 0)
                r = fid_value(curve[0]);
            else if (un > 0.1 && curve[1] != 0)
                r = fid_value(curve[1]);
            else if (un >= -0.1 && un <= 0.1 && curve[0] != 0 && k.w[4] == k.w[5])
                r = fid_value(curve[0]);
            const double h = fid_value(curve[2]);
            for (int j = 0; j < 3; ++j)
                x[j] += r * u[j] + h * e1[j];
            if (curve[3] != 0) {
                // The rotation acts on the node after its radial and axial shifts, but the angle,
                // in degrees, is evaluated from the starting position. The part a along the axis
                // is kept while w, square to it, turns towards e1 x w: at 90 degrees w becomes ew.
                const double psi = fid_value(curve[3]) * kDegree;
                const double d[3] = {x[0] - frame.o[0], x[1] - frame.o[1], x[2] - frame.o[2]};
                const double a = vec_dot(d, e1);
                double w[3], ew[3];
                for (int j = 0; j < 3; ++j)
                    w[j] = d[j] - a * e1[j];
                vec_cross(e1, w, ew);
                for (int j = 0; j < 3; ++j)
                    x[j] = frame.o[j] + a * e1[j] + std::cos(psi) * w[j] + std::sin(psi) * ew[j];
            }
        }
        for (int j = 0; j < 3; ++j)
            coord(n, j) = x[j];
    }
    echo_title(echo_label("  Number of nodes"), moved, 30, 1);
    echo_blank();
}

// ---- Redistribution -----------------------------------------------------------------------

// Which of x, y, z a direction code grades.
constexpr bool kGraded[8][3] = {{false, false, false}, {true, false, false}, {false, true, false},
                                {false, false, true},  {true, true, false},  {false, true, true},
                                {true, false, true},   {true, true, true}};

} // namespace

void transform_mesh() {
    const std::int32_t ncyl = cmd::count(kTransformCylindricalKeyword);
    const std::int32_t ncart = cmd::count(kTransformCartesianKeyword);
    if (ncyl + ncart == 0) return;
    constexpr std::string_view kTitle = "[ TRANSFORM MESH ]";
    echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
    echo_blank();
    std::vector<Transform> all;
    for (std::int32_t c = 1; c <= ncyl; ++c)
        all.push_back(transform_read(kTransformCylindricalKeyword, c));
    for (std::int32_t c = 1; c <= ncart; ++c)
        all.push_back(transform_read(kTransformCartesianKeyword, c));
    // Ids must differ across both kinds, since the order of application goes by id.
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = i + 1; j < all.size(); ++j)
            if (all[i].w[0] == all[j].w[0])
                msg_error(all[j].keyword, all[j].instance, 1, 1, kMsgTransformIdTwice, 1);
    // Each round applies the smallest pending id: 30, 10, 20 run as 10, 20, 30. Ids of 0 or less,
    // or from kTransformIdLimit upwards, are not picked.
    for (std::size_t round = 0; round < all.size(); ++round) {
        const Transform* next = nullptr;
        for (const Transform& k : all) {
            const std::int32_t id = k.id_ref();
            if (id > 0 && id < kTransformIdLimit && (next == nullptr || id < next->id_ref()))
                next = &k;
        }
        if (next == nullptr) break;
        transform_apply(*next);
        // The negative sign in the stored command marks it as done, so a later call does not apply
        // it again.
        next->id_ref() = -next->id_ref();
    }
}

// Puts u at distance side * g from uc, on the side it came from; g is the graded fraction of the
// way to that end of the box. u is expected within lo to hi.
double redistribute_coordinate(double u, double uc, double lo, double hi, double h,
                               std::int32_t law, double c, double r, double a) {
    // Returning at the centre also keeps zero lengths out of the divisions, as when the centre
    // sits on an end of the box or the box is flat.
    if (law == 0 || u == uc) return u;
    const bool above = u > uc;
    const double side = above ? hi - uc : uc - lo;
    const double sign = above ? 1.0 : -1.0;
    double g = 0.0;
    if (law == 1) {
        // On a side of length h = 8 with c = 2, a point 4 away from the centre gets g = 0.25 and
        // ends up 2 away.
        g = std::pow(std::fabs(u - uc) / h, c);
    } else if (law == 2) {
        // Scaled by the value at the end of the side, so both ends of the box stay in place. c = 0
        // would give 0 / 0; the caller picks this law only for a nonzero c_2.
        g = (std::exp(c * std::fabs(u - uc) / h) - 1.0) / (std::exp(c * side / h) - 1.0);
    } else {
        // The slope of g is d * k up to the fraction a, then changes linearly to d at the end, so
        // r is the ratio of end to core spacing; d is chosen to make g(1) = 1. With r = 2 and a =
        // 0.5, k is 0.5, d is 1.6 and g(0.5) is 0.4.
        const double k = 1.0 / r;
        const double d = 2.0 * (1.0 - a) / ((1.0 + a * a + k) - (a * a * k + 2.0 * a));
        const double t = std::fabs(u - uc) / side;
        g = t < a ? d * k * t
                  : d * k * a +
                        d / (1.0 - a) * ((t - a) * (k - a) + 0.5 * (t * t - a * a) * (1.0 - k));
    }
    return uc + sign * side * g;
}

void redistribute_mesh_cartesian() {
    const std::int32_t commands = cmd::count(kRedistributeKeyword);
    if (commands == 0) return;
    constexpr std::string_view kTitle = "[ REDISTRIBUTE MESH CARTESIAN ]";
    echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
    echo_blank();
    for (std::int32_t c = 1; c <= commands; ++c) {
        const auto iw = [c](std::int32_t j) {
            return cmd::int_word(kRedistributeKeyword, std::int64_t{c - 1} * kRedistributeInts + j);
        };
        const auto rw = [c](std::int32_t j) {
            return cmd::real_word(kRedistributeKeyword,
                                  std::int64_t{c - 1} * kRedistributeReals + j);
        };
        const std::int32_t id = iw(1), type = iw(2), entity = iw(3), direction = iw(4),
                           csys_id = iw(5);
        const double c1 = rw(1), c2 = rw(2), ratio = rw(3), core = rw(4);
        const double given[3] = {rw(5), rw(6), rw(7)};
        for (std::int32_t b = 1; b < c; ++b)
            if (cmd::int_word(kRedistributeKeyword, std::int64_t{b - 1} * kRedistributeInts + 1) ==
                id)
                msg_error(kRedistributeKeyword, c, 1, 1, kMsgCommandIdTwice, 1);
        if (id == 0) msg_error(kRedistributeKeyword, c, 1, 1, kMsgInvalidCommandId, 1);
        if (direction < 0 || direction > 7)
            msg_error(kRedistributeKeyword, c, 2, 3, kMsgInvalidDirections, 1);
        if (c1 < 0.0 || c2 < 0.0 || (c1 != 0.0 && c2 != 0.0))
            msg_error(kRedistributeKeyword, c, 2, c1 < 0.0 ? 4 : 5, kMsgInvalidC1C2, 1);
        // A nonzero c_1 decides first, then c_2, then a positive ratio. The check above has ruled
        // out both constants being set.
        const std::int32_t law = c1 != 0.0 ? 1 : c2 != 0.0 ? 2 : ratio > 0.0 ? 3 : 0;
        // The two-zone law divides by 1 - a.
        if (law == 3 && !(core >= 0.0 && core < 1.0))
            msg_error(kRedistributeKeyword, c, 2, 7, kMsgInvalidValue, 1);

        echo_title(echo_label("  Command ID"), id, 30, 1);
        echo_string(echo_label("  Entity type"), entity_type_name(type), 30, 20);
        echo_title(echo_label("  Entity ID"), entity, 30, 1);
        echo_title(echo_label("  Direction"), direction, 30, 1);
        echo_real(echo_label("  c_1"), c1, 30);
        echo_real(echo_label("  c_2"), c2, 30);
        echo_title(echo_label("  Coordinate system ID"), csys_id, 30, 1);
        echo_real(echo_label("  x_c"), given[0], 30);
        echo_real(echo_label("  y_c"), given[1], 30);
        echo_real(echo_label("  z_c"), given[2], 30);

        const std::int32_t csys = csys_id == 0 ? 0 : csys_u2i(csys_id, 0);
        if (csys_id != 0 && csys == 0) msg_error(kRedistributeKeyword, c, 2, 8, kMsgInvalidCsys, 1);
        // Nodes, box and centre in the system's own frame, mapped back after grading.
        const Frame frame(csys);
        // The given centre is read as local coordinates, without conversion from the global frame.
        double centre[3];
        for (int j = 0; j < 3; ++j)
            centre[j] = given[j];
        const std::vector<std::int32_t> marks =
            entity_nodes(kRedistributeKeyword, c, 2, 2, type, entity);
        double lo[3] = {1.0e20, 1.0e20, 1.0e20}, hi[3] = {-1.0e20, -1.0e20, -1.0e20};
        std::int32_t flagged = 0;
        // The box must be complete before the first node moves, hence one loop to measure and
        // another to grade.
        for (std::int32_t n = 1; n <= node_total; ++n) {
            if (marks[static_cast<std::size_t>(n - 1)] == 0) continue;
            ++flagged;
            const double x[3] = {coord(n, 0), coord(n, 1), coord(n, 2)};
            double l[3];
            frame.local(x, l);
            for (int j = 0; j < 3; ++j) {
                lo[j] = std::min(lo[j], l[j]);
                hi[j] = std::max(hi[j], l[j]);
            }
        }
        double h[3];
        for (int j = 0; j < 3; ++j) {
            // A centre outside the box is pulled to the nearest end: 12 in a box from 0 to 10
            // becomes 10, and h, the longer side, is then 10.
            centre[j] = std::max(lo[j], std::min(centre[j], hi[j]));
            h[j] = std::max(centre[j] - lo[j], hi[j] - centre[j]);
        }
        const double law_c = law == 1 ? c1 : c2;
        // Without a law or a direction the coordinates are not rewritten at all, so they pick up
        // no round-off from the frame; the node count is still echoed.
        const bool grades = law != 0 && direction != 0;
        for (std::int32_t n = 1; n <= node_total && grades; ++n) {
            if (marks[static_cast<std::size_t>(n - 1)] == 0) continue;
            const double x[3] = {coord(n, 0), coord(n, 1), coord(n, 2)};
            double l[3];
            frame.local(x, l);
            for (int j = 0; j < 3; ++j)
                if (kGraded[direction][j])
                    l[j] = redistribute_coordinate(l[j], centre[j], lo[j], hi[j], h[j], law, law_c,
                                                   ratio, core);
            for (int i = 0; i < 3; ++i)
                coord(n, i) =
                    frame.o[i] + l[0] * frame.e[0][i] + l[1] * frame.e[1][i] + l[2] * frame.e[2][i];
        }
        echo_title(echo_label("  Number of nodes"), flagged, 30, 1);
        echo_blank();
    }
}

} // namespace tervane
