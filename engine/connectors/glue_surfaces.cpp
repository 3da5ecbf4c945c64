// Glue surfaces: the nodes of the first surface paired with facing faces of the second at
// set-up, and the forces, quadratic softening and damage of every cycle.
#include "connectors/bonds.hpp"

#include "connectors/bond_points.hpp"
#include "model/command_instance.hpp"
#include "core/title_tables.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "model/face_projection.hpp"
#include "model/faces.hpp"
#include "model/face_shape_nodes.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tervane {

// Ties nodes of one surface to opposing faces of another with damageable springs. Set-up walks the
// same pairing search on each pass: pass 1 yields the point count and any other pass fills the
// point records, so both must see the same geometry and grids. Each cycle then rebuilds the two
// sides of a point, hands their gap to the traction law and scatters the resulting force with
// opposite signs. Damage stays in the point record and dissipated energy in the surface record,
// which carries the history from one cycle to the next.
void glue_surface_point_law(const GlueSurfaceLaw& law, const double* g, const double* d,
                            double area, double& damage, double* force, double& elastic,
                            double& dissipated) {
    const double dn = vec_dot(g, d);
    const double dt[3] = {g[0] - dn * d[0], g[1] - dn * d[1], g[2] - dn * d[2]};
    const double t = std::sqrt(vec_dot(dt, dt));
    // Closing contributes nothing to the effective opening de, so compression alone cannot drive
    // softening; the signed dn still enters the force below.
    const double open = std::max(dn, 0.0);
    const double de = std::sqrt(t * t + open * open);
    double u[3] = {g[0], g[1], g[2]}, length = 0.0;
    vec_normalize(u, length);
    const double c = vec_dot(u, d);
    const double c2 = c * c, s2 = 1.0 - c2;

    double kn = law.kn, kt = law.kt, step = 0.0, d0 = 0.0, df = 0.0;
    // A zero in either strength switches softening off and leaves the bond linear elastic.
    if (law.sig_f != 0.0 && law.tau_f != 0.0) {
        const double strength = s2 * law.tau_f + c2 * law.sig_f;
        const double shear = law.kt * t, tension = std::max(law.kn * dn, 0.0);
        // The trial traction uses undamaged stiffnesses. The test on de protects the divisions by
        // de inside the branch.
        if (std::sqrt(shear * shear + tension * tension) > strength && de > 0.0) {
            const double km = std::sqrt(s2 * law.kt * law.kt + c2 * law.kn * law.kn);
            d0 = strength / km;
            const double gm = s2 * law.g_ii + c2 * law.g_i;
            // df makes the area under the traction curve equal gm: a triangle km*d0*d0/2 up to d0,
            // then a parabola of area 2/3*km*d0*(df-d0). With km 100, strength 10 and gm 1, d0 is
            // 0.1 and df is 0.025 + 0.15 = 0.175, giving 0.5 + 0.5 = 1.
            df = 0.25 * d0 + 1.5 * gm / (km * d0);
            // Where df does not exceed d0 there is no softening branch left, so the point fails at
            // once.
            double current = df > d0 ? (de - d0) / (df - d0) : 1.0;
            if (current >= 1.0) current = 1.0;
            // The increment has to be taken before damage is raised on the next line; it is zero
            // unless this cycle sets a new maximum.
            step = std::max(current - damage, 0.0);
            damage = std::max(damage, current);
            // Scaling the secant stiffness this way makes the traction km*d0*(1 - current^2).
            // Continuing the numbers above, de 0.1375 gives current 0.5 and a traction of 7.5 out
            // of 10; at current 1 it is zero.
            const double soft = (1.0 - current * current) * d0 / de;
            kn = law.kn * soft;
            kt = law.kt * soft;
        }
    }
    for (int k = 0; k < 3; ++k)
        force[k] = area * kt * dt[k] + area * kn * dn * d[k];
    elastic = 0.5 * vec_dot(u, force) * de;
    dissipated = 0.0;
    // The work done minus the change in elastic energy, written relative to the elastic energy.
    // The product step * (2*damage - step) is the rise in damage squared: from 0.4 to 0.5 it is
    // 0.1 * 0.9 = 0.09 = 0.25 - 0.16. Excluding 1 keeps the divisor 1 - damage^2 off zero.
    if (damage > 0.0 && damage < 1.0)
        dissipated =
            step * elastic * ((2.0 * damage - step) / (1.0 - damage * damage) + (df - d0) / de);
}

namespace {

using namespace bond;
namespace gw = glue_word;
namespace pw = glue_point_word;

constexpr int kKeyword = 147; // CONNECTOR_GLUE_SURFACE
constexpr std::int32_t kTitleLength = 160;
constexpr std::int32_t kMsgInvalidEntity = 141;
constexpr std::int32_t kTries = 3;

constexpr Records kSurfaces{ip_glue_surf_idata, ip_glue_surf_rdata, kBondRecordWords};
constexpr Records kPoints{ip_glue_spoint_idata, ip_glue_spoint_rdata, kBondPointWords};

// Integer words 1 to 5: id and the two surfaces; reals tol and the layer from word 2 on.
struct Command : GlueCommand {
    // Zero stands for the layer's h, substituted during input.
    double tol = 0.0;
};

Command read_command(std::int32_t s) {
    const CommandInstance c{kKeyword, s, kTitleLength};
    Command k{glue_command_read(c, 2)};
    k.tol = c.real(1);
    return k;
}

// The share of a face's area that its node at local position j carries, by FaceKind.
double node_share(std::int32_t kind, std::int32_t j) {
    // Shares over one face add up to one within the rounding of the constants, for instance 4 *
    // 0.0625 + 4 * 0.125 + 0.25 for kind 4. The float casts keep single-precision values, so plain
    // double literals would shift the areas slightly. An unknown kind carries no area.
    switch (kind) {
    case 1:
        return static_cast<float>(0.3333);
    case 2:
        return 0.25;
    case 3:
        return j < 3 ? static_cast<float>(0.0833) : 0.25;
    case 4:
        return j < 4 ? 0.0625 : j < 8 ? 0.125 : 0.25;
    case 5:
        return static_cast<double>(j < 3   ? static_cast<float>(0.0526)
                                   : j < 9 ? static_cast<float>(0.1053)
                                           : static_cast<float>(0.2105));
    case 6:
        return static_cast<double>(j < 4    ? static_cast<float>(0.0278)
                                   : j < 12 ? static_cast<float>(0.0556)
                                            : static_cast<float>(0.1111));
    default:
        return 0.0;
    }
}

const double* face_normal_stored(std::int32_t f) {
    // Face ids start at 1 and each normal takes three doubles; widening first keeps the product
    // from overflowing 32 bits.
    return ptr(ip_face_norm) + 3 * (static_cast<std::int64_t>(f) - 1);
}

// The face of the cell of x that x projects onto within tol, least outside (below 0.01), among
// faces whose centre lies within their size of x and that `allowed` lets through; 0 for none.
template <class Allowed>
std::int32_t facing_face(const FaceGrid& grid, const double* x, double tol, Allowed allowed,
                         double* xi) {
    std::int32_t chosen = 0;
    // Acceptance limit and best-so-far in one: a face projected 0.01 or more outside is never
    // taken, and on a tie the earlier face in the cell wins.
    double best = 0.01;
    const auto [begin, end] =
        grid.cell(grid.index(0, x[0]), grid.index(1, x[1]), grid.index(2, x[2]));
    for (const std::int32_t* e = begin; e != end; ++e) {
        const std::int32_t f = *e;
        if (!allowed(f)) continue;
        const double* c = ptr(ip_face_center) + 3 * (static_cast<std::int64_t>(f) - 1);
        const double r[3] = {x[0] - c[0], x[1] - c[1], x[2] - c[2]};
        // A cheap distance test that spares the projection for faces too far away to hold x.
        if (std::sqrt(vec_dot(r, r)) > at(ip_face_size, f)) continue;
        double local[3] = {0, 0, 0}, distance = 0.0, outside = 0.0;
        face_project_point(x, f, local, distance, outside, 0);
        if (std::abs(distance) < tol && outside < best) {
            chosen = f;
            best = outside;
            // xi is written only on a hit, so a return of 0 leaves the caller's values as they
            // were.
            std::copy(local, local + 3, xi);
        }
    }
    return chosen;
}

// The area node n carries: its shares of the external faces around it that face face 2.
double node_area(std::int32_t n, std::int32_t face2) {
    const double* n2 = face_normal_stored(face2);
    double area = 0.0;
    for (std::int32_t j = at(ip_node_face_ptr, n); j < at(ip_node_face_ptr, n + 1); ++j) {
        const std::int32_t f = at(ip_node_face_list, j);
        // With unit normals, -0.5 means at least 120 degrees apart. At an edge of the body this
        // drops side faces, whose normals are about perpendicular to that of face 2, and keeps
        // their area out of the bond.
        if (at(ip_face_ext, f) == 0 || vec_dot(face_normal_stored(f), n2) > -0.5) continue;
        std::int32_t nodes[kFaceNodesMax];
        face_shape_nodes(f, nodes);
        const std::int32_t kind = face_kind(f);
        // The loop does not stop at the first match, so a node listed twice in a face collects
        // both shares. A node shared by four kind 2 faces of area 4 gets 4 * 4 * 0.25 = 4.
        for (std::int32_t k = 0; k < kFaceKindNodes[kind]; ++k)
            if (nodes[k] == n) area += at(ip_face_area, f) * node_share(kind, k);
    }
    return area;
}

void echo_surface(const Command& k, double tol, std::int32_t connectors, double area) {
    glue_echo_head("  GLUE SURFACE ID", k);
    echo_reals({{"  tol", tol}});
    glue_echo_layer(k.layer);
    echo_title(echo_label("  Number of connectors"), connectors, 30, 1);
    echo_real(echo_label("  Area"), area, 30);
    echo_blank();
}

} // namespace

// Surface records are written on every pass, so they must be allocated before pass 1. Point
// records are touched only on later passes, once room exists for the count returned in points.
void glue_surface_input(std::int32_t pass, std::int32_t& points) {
    const std::int32_t surfaces = cmd::count(kKeyword);
    points = 0;
    if (pass == 1) {
        echo_title("[ GLUE SURFACES ]", 0, 17, 0);
        echo_blank();
    }
    const int unit = output_file_unit(OutputFile::GlueSurfaceOut);
    std::vector<std::int32_t> marks[2], node_marks;
    FaceGrid grid[2];
    for (std::int32_t s = 1; s <= surfaces; ++s) {
        const Command k = read_command(s);
        glue_layer_check(kKeyword, s, k.line3, k.layer);
        kSurfaces.i(s)[gw::id] = k.id;
        glue_layer_store(k.layer, kSurfaces.r(s));
        const double tol = k.tol == 0.0 ? k.layer.h : k.tol;
        if (pass == 1 && echo_enabled != 0) {
            if (s == 1) title_table_open(OutputFile::GlueSurfaceOut, 62);
            title_table_row(unit, title_label(k.title, k.id, kTitleLength).substr(0, 60), 60, k.id);
            if (s == surfaces) title_table_close(unit);
        }

        for (int j = 0; j < 2; ++j) {
            if (!entity_faces(k.type[j], k.entity[j], marks[j]))
                msg_error_entity(kKeyword, s, k.line2, 2 + 2 * j, kMsgInvalidEntity, 1, k.entity[j],
                                 0, 0);
            grid[j].faces.clear();
            // Interior faces are left out, so both search grids hold external faces only.
            for (std::int32_t f = 1; f <= face_total; ++f)
                if (marks[j][static_cast<std::size_t>(f - 1)] != 0 && at(ip_face_ext, f) != 0)
                    grid[j].faces.push_back(f);
            grid[j].build();
        }
        // Marking nodes first makes each one a candidate once, however many faces share it, and
        // fixes the visiting order by node id.
        node_marks.assign(static_cast<std::size_t>(std::max(node_total, 0)), 0);
        for (std::int32_t f : grid[0].faces) {
            std::int32_t nodes[kFaceNodesMax];
            face_nodes(f, nodes);
            for (std::int32_t n : nodes)
                if (n != 0) node_marks[static_cast<std::size_t>(n - 1)] = 1;
        }

        // Points of a surface form one contiguous range. If nothing pairs, last ends up at first -
        // 1: with 12 points so far, first is 13, last is 12 and the count is 0.
        const std::int32_t first = points + 1;
        for (std::int32_t n = 1; n <= node_total; ++n) {
            if (node_marks[static_cast<std::size_t>(n - 1)] == 0) continue;
            const double* x = ptr(ip_node_coord) + 3 * (static_cast<std::int64_t>(n) - 1);
            std::int32_t tried[kTries] = {}, face1 = 0, face2 = 0;
            double xi1[3] = {}, xi2[3] = {};
            // A node on an edge or corner lies on several faces with different normals, and the
            // first one found may have no partner opposite. Each retry excludes the faces already
            // tried.
            for (int attempt = 0; attempt < kTries; ++attempt) {
                face1 = facing_face(
                    grid[0], x, tol,
                    [&](std::int32_t f) {
                        // Unused slots of tried are 0, which matches no face since ids start at 1.
                        return std::find(tried, tried + kTries, f) == tried + kTries;
                    },
                    xi1);
                if (face1 == 0) break;
                tried[attempt] = face1;
                const double* n1 = face_normal_stored(face1);
                face2 = facing_face(
                    grid[1], x, tol,
                    [&](std::int32_t f) { return vec_dot(face_normal_stored(f), n1) <= -0.7; },
                    xi2);
                if (face2 != 0) break;
            }
            // A node without a partner simply gets no point; no message is issued.
            if (face1 == 0 || face2 == 0) continue;
            ++points;
            if (pass == 1) continue;
            const Words<std::int32_t> iw = kPoints.i(points);
            const Words<double> rw = kPoints.r(points);
            // Clearing the record also starts the point with zero damage.
            std::fill_n(iw.p, kBondPointWords, 0);
            std::fill_n(rw.p, kBondPointWords, 0.0);
            iw[pw::face1] = face1;
            iw[pw::face2] = face2;
            std::copy(x, x + 3, rw.from(pw::position));
            std::copy(xi1, xi1 + 3, rw.from(pw::xi1));
            std::copy(xi2, xi2 + 3, rw.from(pw::xi2));
            rw[pw::area] = node_area(n, face2);
        }
        kSurfaces.i(s)[gw::first] = first;
        kSurfaces.i(s)[gw::last] = points;
        if (pass == 1) continue;

        double area = 0.0;
        for (std::int32_t p = first; p <= points; ++p) {
            glue_point_finish(kPoints.i(p), kPoints.r(p), k.layer, 1.0e-12);
            area += kPoints.r(p)[pw::area];
        }
        echo_surface(k, tol, points - first + 1, area);
    }
}

void glue_surface_forces() {
    const std::int32_t surfaces = records_held(kKeyword, ip_glue_surf_idata);
    // Reset ahead of the early return, so no energy from a previous cycle survives; the loop below
    // adds each surface afresh.
    glue_surface_energy = {};
    if (surfaces == 0) return;
    const int unit = output_file_unit(OutputFile::GlueSurfaceOut);
    const bool rows = text_rows_due(unit);
    const double* coords = ptr(ip_node_coord);
    const std::int32_t* exterior = ptr(ip_face_ext);
    double* force = ptr(ip_node_force);

    struct Result {
        bool scatter = false;
        double force[3] = {0, 0, 0};
        double elastic = 0.0, dissipated = 0.0, damage = 0.0, area = 0.0;
    };
    // Static, so the buffer can be reused between cycles; overlapping calls would share it.
    static std::vector<Result> store;

    for (std::int32_t s = 1; s <= surfaces; ++s) {
        const Words<double> sr = kSurfaces.r(s);
        time_data[kSpringStep] = std::min(time_data[kSpringStep], sr[gw::step]);
        const GlueSurfaceLaw law{sr[gw::sig_f], sr[gw::tau_f], sr[gw::g_i],
                                 sr[gw::g_ii],  sr[gw::kn],    sr[gw::kt]};
        const std::int32_t first = kSurfaces.i(s)[gw::first];
        // Dissipation continues from the stored total, whereas elastic energy, resultant and area
        // are summed anew each cycle.
        double dissipated = sr[gw::dissipated];
        double elastic = 0.0, resultant[3] = {0, 0, 0}, area = 0.0, largest = 0.0;

        const auto sides = [&](std::int64_t i, Side& a, Side& b) {
            const Words<std::int32_t> iw = kPoints.i(first + static_cast<std::int32_t>(i));
            const Words<double> rw = kPoints.r(first + static_cast<std::int32_t>(i));
            face_side(iw[pw::face1], rw.from(pw::xi1), a);
            element_side(iw[pw::host], iw[pw::host_type], rw.from(pw::host_point), b);
        };
        // Writes only to its own point's record and result; nodal forces and surface totals are
        // changed in apply alone.
        const auto eval = [&](std::int64_t i, Side& a, Side& b, Result& r) {
            const Words<std::int32_t> iw = kPoints.i(first + static_cast<std::int32_t>(i));
            const Words<double> rw = kPoints.r(first + static_cast<std::int32_t>(i));
            // A point stops acting once either face is no longer external or its damage is exactly
            // 1. The exact comparison works because the law clamps to 1.0. The result then keeps
            // scatter false, and apply passes over it.
            if (exterior[iw[pw::face1] - 1] == 0 || exterior[iw[pw::face2] - 1] == 0 ||
                rw[pw::damage] == 1.0)
                return;
            double d[3], x1[3], x2[3];
            glue_point_face({iw.p}, {rw.p}, coords, a, d, x1);
            element_side(iw[pw::host], iw[pw::host_type], rw.from(pw::host_point), b);
            side_point(b, coords, x2);
            // The gap runs from the first side to the second, so a positive force pulls the first
            // side towards the second, which is why apply uses +1 and -1.
            const double gap[3] = {x2[0] - x1[0], x2[1] - x1[1], x2[2] - x1[2]};
            r.area = rw[pw::area];
            // The law reads the old damage from this variable and raises it in place, so it must
            // be loaded before the call and stored back after it.
            r.damage = rw[pw::damage];
            glue_surface_point_law(law, gap, d, r.area, r.damage, r.force, r.elastic, r.dissipated);
            rw[pw::damage] = r.damage;
            std::copy(x1, x1 + 3, rw.from(pw::x1));
            r.scatter = true;
        };
        const auto apply = [&](std::int64_t, const Side& a, const Side& b, const Result& r) {
            if (!r.scatter) return;
            dissipated += r.dissipated;
            side_force(a, r.force, 1.0, force);
            side_force(b, r.force, -1.0, force);
            for (int d = 0; d < 3; ++d)
                resultant[d] += r.force[d];
            area += r.area;
            elastic += r.elastic;
            // Covers only points that acted this cycle: a failing point shows 1 in the cycle it
            // fails and drops out afterwards, along with its area.
            largest = std::max(largest, r.damage);
        };
        points_run(std::int64_t{kSurfaces.i(s)[gw::last]} - first + 1, store, sides, eval, apply);

        // Has to follow points_run, since apply accumulates into the local total.
        sr[gw::dissipated] = dissipated;
        glue_surface_energy.elastic += elastic;
        glue_surface_energy.dissipated += dissipated;
        if (rows) {
            std::string row =
                ffmt::E(time_data[kCurrentTime], 13, 5) + ffmt::I(kSurfaces.i(s)[gw::id], 10);
            // Column order after time and id: resultant magnitude, its three components, acting
            // area, elastic energy, accumulated dissipation and largest damage.
            for (double v : {std::sqrt(vec_dot(resultant, resultant)), resultant[0], resultant[1],
                             resultant[2], area, elastic, dissipated, largest})
                row += ffmt::E(v, 13, 5);
            result_line_write(unit, row);
        }
    }
    energies_publish();
}

} // namespace tervane
