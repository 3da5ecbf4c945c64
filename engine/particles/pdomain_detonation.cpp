// *PARTICLE_DETONATION: the echo of the commands and the lighting time of every high-explosive
// particle, lit near a point or inside a geometry and reached by a front that travels from
// particle to particle.
#include "particles/pdomain_setup.hpp"
#include "particles/pdomain_start.hpp"

#include "core/echo.hpp"
#include "core/include_transforms.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "model/command_instance.hpp"
#include "model/curves.hpp"
#include "model/geometries.hpp"
#include "model/geometry_queries.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tervane {
namespace {

// Keyword number under which this file asks for its command count, its function marks and its
// command instances, and reports its errors.
constexpr std::int32_t kDetonationKeyword = 134;
// Marks per command in ip_rfcn, the stride used by function_id.
constexpr std::int32_t kReals = 5;

namespace msg {
constexpr std::int32_t invalid_geometry = 5, invalid_function = 143, function_geometry = 309,
                       empty_geometry = 265;
}

// Function id given in place of real j of instance c (0 for a plain value).
std::int32_t function_id(std::int32_t c, std::int32_t j) {
    const NamedArray<Pool::r> marks = sub(ip_rfcn, kDetonationKeyword);
    const std::int64_t w = std::int64_t{kReals} * (c - 1) + j;
    return room(marks) >= w ? static_cast<std::int32_t>(std::lround(at(marks, w))) : 0;
}

// The particles of the range on a cell grid; each cell lists its particles in descending number.
struct DetonationGrid {
    std::int32_t n[3] = {1, 1, 1};
    double lo[3]{}, ext[3]{1, 1, 1};
    std::vector<std::int32_t> start, list; // list holds range positions 0..count-1
    std::vector<std::int8_t> flag;
    // Cell index of a coordinate along axis k. With lo 0, ext 10 and n 5, x = 7.3 gives 3.65, cut
    // to 3. The clamp keeps a coordinate at or beyond the box edge in the outermost cell.
    std::int32_t axis(int k, double x) const {
        const auto i = static_cast<std::int32_t>((x - lo[k]) * n[k] / ext[k]);
        return std::clamp(i, 0, n[k] - 1);
    }
    // x runs fastest, then y, then z; the 64-bit factor keeps the product from overflowing.
    std::int64_t cell(const std::int32_t* q) const {
        return q[0] + std::int64_t{n[0]} * (q[1] + std::int64_t{n[1]} * q[2]);
    }
};

void echo_int(std::string_view label, std::int32_t v) {
    echo_title(echo_label(label), v, 30, 1);
}
void echo_r(std::string_view label, double v) {
    echo_real(echo_label(label), v, 30);
}

} // namespace

// Sorts the particles into a grid, then runs each command in order: seed particles are lit from
// its point or geometry, and sweeps carry the front from lit particles to their neighbours. A
// later command may lower times set by an earlier one. On the early returns t1 and t2 keep the
// caller's values.
void pdomain_detonation_setup(std::int32_t first, std::int32_t last, double& t1, double& t2) {
    const std::int32_t commands = cmd::count(kDetonationKeyword);
    float* tdet = ptr(ip_pdomain_tdet);
    const float* vdet = ptr(ip_pdomain_vdet);
    const std::int32_t* leak = ptr(ip_pdomain_leak);
    if (commands == 0) {
        // Without commands only particles of zero detonation speed are marked, with -1; the other
        // times stay as they were.
        for (std::int32_t a = first; a <= last; ++a)
            if (vdet[a - 1] == 0.0f) tdet[a - 1] = -1.0f;
        return;
    }
    if (last < first) return;
    // At least one particle with leak 0 is needed beyond this point; it also guarantees that the
    // bounding box below gets finite limits. The count later ends the sweeps once that many
    // particles are lit.
    std::int32_t n_act = 0;
    for (std::int32_t a = first; a <= last; ++a)
        if (leak[a - 1] == 0) ++n_act;
    if (n_act == 0) return;

    const float* coord = ptr(ip_pdomain_coord);
    const std::int32_t* type = ptr(ip_pdomain_type);
    std::int32_t* fdet = ptr(ip_pdomain_fdet);
    std::int32_t* xdet = ptr(ip_pdomain_xdet);
    // coord holds eight floats per particle, of which the first three are the position; k runs
    // from 0 to 2.
    const auto X = [coord](std::int32_t a, int k) {
        return double(coord[8 * std::int64_t{a - 1} + k]);
    };
    // Longest hop of the front between two particles, eight radii. The radius of the first
    // particle stands for the whole range, so a radius of 0.5 gives a reach of 4 for everyone.
    const double Dl = 8.0 * double(ptr(ip_pdomain_rad)[first - 1]);
    const std::int32_t count = last - first + 1;

    // Grid over the particles in use.
    DetonationGrid g;
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (std::int32_t a = first; a <= last; ++a) {
        if (leak[a - 1] == 1) continue;
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], X(a, k));
            hi[k] = std::max(hi[k], X(a, k));
        }
    }
    // The box is widened on both sides by a thousandth of its longest extent, so that the
    // outermost particles lie inside it. The 1e-30 floor keeps axis from dividing by zero when the
    // particles coincide.
    const double grow = 0.001 * std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    for (int k = 0; k < 3; ++k) {
        g.lo[k] = lo[k] - grow;
        g.ext[k] = std::max(hi[k] - lo[k] + 2.0 * grow, 1e-30);
    }
    // Aims at about one particle per cell on average, but starts from an edge no shorter than the
    // hop length.
    const double edge = std::max(std::cbrt(g.ext[0] * g.ext[1] * g.ext[2] / count), Dl);
    for (int k = 0; k < 3; ++k)
        g.n[k] = static_cast<std::int32_t>(std::min(g.ext[k] / edge, 1e6)) + 1;
    // Keeps the grid from having more cells than particles. Every axis that shares the largest
    // count loses one cell per round: 4 x 4 x 2 = 32 cells for 20 particles becomes 3 x 3 x 2 =
    // 18, and the loop stops.
    while (std::int64_t{g.n[0]} * g.n[1] * g.n[2] > count) {
        const std::int32_t big = std::max({g.n[0], g.n[1], g.n[2]});
        for (auto& c : g.n)
            if (c == big) c = std::max(c - 1, 1);
        if (g.n[0] * g.n[1] * g.n[2] == 1) break;
    }
    const std::int64_t cells = std::int64_t{g.n[0]} * g.n[1] * g.n[2];
    // Stays -1 for particles with leak 1, which are in no cell. Code that indexes by cell_of has
    // to rule those out first.
    std::vector<std::int64_t> cell_of(static_cast<std::size_t>(count), -1);
    // Counts are kept one slot up, so that the running sum below turns them into starts: cells
    // holding 2, 0 and 1 particles give starts 0, 2, 2, 3.
    std::vector<std::int32_t> fill(static_cast<std::size_t>(cells) + 1, 0);
    for (std::int32_t a = first; a <= last; ++a) {
        if (leak[a - 1] == 1) continue;
        std::int32_t q[3];
        for (int k = 0; k < 3; ++k)
            q[k] = g.axis(k, X(a, k));
        const std::int64_t c = g.cell(q);
        cell_of[static_cast<std::size_t>(a - first)] = c;
        ++fill[static_cast<std::size_t>(c + 1)];
    }
    g.start.assign(static_cast<std::size_t>(cells) + 1, 0);
    for (std::int64_t c = 0; c < cells; ++c)
        g.start[static_cast<std::size_t>(c + 1)] =
            g.start[static_cast<std::size_t>(c)] + fill[static_cast<std::size_t>(c + 1)];
    g.list.assign(static_cast<std::size_t>(g.start.back()), 0);
    // Each cell is filled from its end downwards while the particles are visited in ascending
    // order, which yields the descending lists. If positions 3 and 7 share the first cell, 3 goes
    // to slot 1 and 7 to slot 0.
    std::vector<std::int32_t> end(g.start.begin() + 1, g.start.end());
    for (std::int32_t a = first; a <= last; ++a) {
        const std::int64_t c = cell_of[static_cast<std::size_t>(a - first)];
        if (c < 0) continue;
        g.list[static_cast<std::size_t>(--end[static_cast<std::size_t>(c)])] = a - first;
    }
    g.flag.assign(static_cast<std::size_t>(cells), 1);

    // 0: reached by no command so far; c: lit by command c and able to pass the front on; -1:
    // joined during the running sweep and not yet a source. Values of earlier commands remain, so
    // a later command sees those particles as not yet its own.
    std::vector<std::int32_t> state(static_cast<std::size_t>(count), 0);
    // Length of the front's way to the particle, the argument for speeds given as a curve; 1e10
    // means no way found yet.
    std::vector<double> path(static_cast<std::size_t>(count), 1e10);
    // Unit direction in which the front arrived, used to measure how sharply the next hop bends.
    std::vector<std::array<double, 3>> dir(static_cast<std::size_t>(count), {0.0, 0.0, 0.0});
    // 1e20 marks an unlit particle; tests compare with 1e19 so that float rounding does not
    // matter.
    for (std::int32_t a = first; a <= last; ++a)
        tdet[a - 1] = 1e20f;
    double t_min = 1e10;

    echo_title("[ PARTICLE DETONATION ]", 0, 23, 0);
    echo_blank();

    for (std::int32_t c = 1; c <= commands; ++c) {
        // Cells touched by the previous command must not count as reached by this one; state needs
        // no such reset because it is compared with c.
        std::fill(g.flag.begin(), g.flag.end(), 1);
        const CommandInstance ci{kDetonationKeyword, c, 80};
        bool titled = false;
        const std::string title = ci.title(titled);
        // A title takes a line of its own, so the line number handed to the error messages moves
        // down by one.
        const std::int32_t L = 2 + (titled ? 1 : 0);
        const std::int32_t geometry = ci.integer(4);
        double td = ci.real(4);
        std::int32_t kt = 0;
        // A lighting time given by a function cannot be resolved here: td counts as 0 and kt keeps
        // the curve index. A function combined with a geometry is reported as an error, as is an
        // id without a curve.
        const std::int32_t time_id = function_id(c, 4);
        if (time_id != 0) {
            td = 0.0;
            kt = curve_index(time_id, 0);
            if (geometry != 0)
                msg_error_entity(kDetonationKeyword, c, L, 4, msg::function_geometry, 1, time_id, 0,
                                 0);
            if (kt == 0)
                msg_error_entity(kDetonationKeyword, c, L, 4, msg::invalid_function, 1, time_id, 0,
                                 0);
        }
        // The same check for the three point coordinates; kp keeps the curve indices, 0 for a
        // coordinate given as a plain value.
        std::int32_t kp[3] = {0, 0, 0}, ids[3];
        for (int j = 0; j < 3; ++j) {
            ids[j] = function_id(c, j + 1);
            if (ids[j] <= 0) continue;
            kp[j] = curve_index(ids[j], 0);
            if (geometry != 0)
                msg_error_entity(kDetonationKeyword, c, L, j + 1, msg::function_geometry, 1, ids[j],
                                 0, 0);
            if (kp[j] == 0)
                msg_error_entity(kDetonationKeyword, c, L, j + 1, msg::invalid_function, 1, ids[j],
                                 0, 0);
        }
        std::int32_t gkind = 0;
        GeometryShape shape{};
        if (geometry != 0) {
            std::int32_t probe = geometry;
            geometry_fetch(probe, gkind, shape, 0);
            if (gkind == 0)
                msg_error_entity(kDetonationKeyword, c, L, 7, msg::invalid_geometry, 1, geometry, 0,
                                 0);
        }
        // Done before commands with a time function are left, so such a command enters the
        // earliest time with 0.
        t_min = std::min(t_min, td);
        double R = ci.real(5);
        // A radius of zero means no limit. The default is put in before the include scaling, which
        // therefore acts on it too.
        if (R == 0.0) R = 1e10;
        double point[3] = {ci.real(1), ci.real(2), ci.real(3)};
        if (const std::int32_t inc = ci.integer(2); inc != 0) {
            include_point_transform(point, inc);
            include_length_scale(R, inc);
        }
        const std::int32_t sphere = ci.integer(3), subdomain = ci.integer(5);

        if (echo_enabled != 0) {
            echo_string(echo_label("  TITLE"), title, 30, 40);
            echo_int("  Point ID", ci.integer(1));
            const char* names[3] = {"  xd", "  yd", "  zd"};
            for (int j = 0; j < 3; ++j) {
                if (ids[j] != 0)
                    echo_int(std::string(names[j]) + " - function ID", ids[j]);
                else
                    echo_r(names[j], point[j]);
            }
            if (time_id != 0)
                echo_int("  td - function ID", time_id);
            else
                echo_r("  td", td);
            echo_r("  R", R);
            echo_int("  Geometry ID", geometry);
            echo_int("  Sub-domain ID", subdomain);
            echo_blank();
        }

        const auto matches = [&](std::int32_t a) {
            return subdomain == 0 || type[a - 1] == subdomain;
        };
        // Hands the curve indices to the command's particles that are still unlit. Slots already
        // filled are kept, so where several commands cover a particle the first one to give a
        // curve wins.
        for (std::int32_t a = first; a <= last; ++a) {
            if (!matches(a) || !(tdet[a - 1] > 1e19f)) continue;
            std::int32_t* xd = xdet + 3 * std::int64_t{a - 1};
            for (int j = 0; j < 3; ++j)
                if (xd[j] == 0) xd[j] = kp[j];
            if (fdet[a - 1] == 0) fdet[a - 1] = kt;
        }
        // With a time function there is nothing to light at set-up; the particles keep 1e20 and
        // their curve indices.
        if (kt != 0) continue;

        // Makes a particle a source of command c. It now has a fixed time, so its curve indices
        // are dropped, and its cell is opened to the sweeps. The particle must have a cell, which
        // is why the callers skip leak 1.
        const auto light = [&](std::int32_t a) {
            const auto q = static_cast<std::size_t>(a - first);
            state[q] = c;
            fdet[a - 1] = 0;
            std::fill_n(xdet + 3 * std::int64_t{a - 1}, 3, 0);
            g.flag[static_cast<std::size_t>(cell_of[q])] = 0;
        };
        // Every matching particle inside the geometry starts at td with no way behind it. The
        // point only serves to give the front its first direction, outwards from it.
        if (gkind != 0) {
            bool any = false;
            for (std::int32_t a = first; a <= last; ++a) {
                if (leak[a - 1] == 1 || !matches(a)) continue;
                const double x[3] = {X(a, 0), X(a, 1), X(a, 2)};
                std::int32_t in = 0;
                geometry_contains(x, shape, gkind, in, 0.0);
                if (in == 0) continue;
                any = true;
                const auto q = static_cast<std::size_t>(a - first);
                tdet[a - 1] = static_cast<float>(td);
                path[q] = 0.0;
                const double w[3] = {x[0] - point[0], x[1] - point[1], x[2] - point[2]};
                const double d = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
                for (int k = 0; k < 3; ++k)
                    dir[q][static_cast<std::size_t>(k)] = d > 0.0 ? w[k] / d : 0.0;
                light(a);
            }
            if (!any)
                msg_error_entity(kDetonationKeyword, c, L, 7, msg::empty_geometry, 1, geometry, 0,
                                 0);
        } else {
            // The first round lights particles within one hop of the point, or within R where
            // sphere is 1. If there are none, the second round widens the reach to the nearest
            // distance found: with a hop of 4 and the nearest particle at 10, rho becomes 10.0001.
            // The small factor keeps rounding from excluding that particle.
            double rho = Dl;
            bool tested = false;
            for (int round = 0; round < 2; ++round) {
                bool lit = false;
                double d_min = 1e300;
                for (std::int32_t a = first; a <= last; ++a) {
                    if (leak[a - 1] == 1 || !matches(a)) continue;
                    tested = true;
                    const auto q = static_cast<std::size_t>(a - first);
                    const double w[3] = {X(a, 0) - point[0], X(a, 1) - point[1],
                                         X(a, 2) - point[2]};
                    const double d = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
                    d_min = std::min(d_min, d);
                    double v = vdet[a - 1];
                    // A negative speed is the number of a curve, read here at the straight
                    // distance from the point.
                    if (v < 0.0) v = curve_value(static_cast<std::int32_t>(std::lround(-v)), d);
                    if (!(d <= rho || (sphere == 1 && d <= R))) continue;
                    // Straight travel from the point: td 0.001, distance 3 and speed 6000 give
                    // 0.0015. The floor on the speed avoids a division by zero, and the minimum
                    // keeps an earlier time from another command.
                    tdet[a - 1] =
                        std::min(tdet[a - 1], static_cast<float>(td + d / std::max(v, 1e-6)));
                    path[q] = std::min(path[q], d);
                    for (int k = 0; k < 3; ++k)
                        dir[q][static_cast<std::size_t>(k)] = d > 0.0 ? w[k] / d : 0.0;
                    light(a);
                    lit = true;
                }
                // Nobody within reach: the nearest particles light instead.
                if (lit || !tested) break;
                rho = 1.00001 * d_min;
            }
            // No particle matched the command, so there is no front to sweep.
            if (!tested) continue;
        }

        // Front sweeps until no particle joins.
        const double R2 = R;
        std::int32_t m_prev = 0;
        std::vector<std::int8_t> near(static_cast<std::size_t>(cells), 0);
        // Each sweep lets the particles lit so far reach new ones. It ends when all are lit or
        // when a sweep adds none, which happens if a gap is wider than the front can cross or R
        // bounds it.
        while (m_prev < n_act) {
            // Cells next to a cell the command reached. A cell still unreached holds no particle
            // lit by the command, so a particle away from every reached cell has nobody to be
            // reached from; cells reached during the sweep change nothing for it either.
            for (std::int32_t iz = 0; iz < g.n[2]; ++iz)
                for (std::int32_t iy = 0; iy < g.n[1]; ++iy)
                    for (std::int32_t ix = 0; ix < g.n[0]; ++ix) {
                        const std::int32_t q0[3] = {ix, iy, iz};
                        bool any = false;
                        for (std::int32_t z = std::max(0, iz - 1);
                             z <= std::min(g.n[2] - 1, iz + 1) && !any; ++z)
                            for (std::int32_t y = std::max(0, iy - 1);
                                 y <= std::min(g.n[1] - 1, iy + 1) && !any; ++y)
                                for (std::int32_t x = std::max(0, ix - 1);
                                     x <= std::min(g.n[0] - 1, ix + 1) && !any; ++x) {
                                    const std::int32_t q1[3] = {x, y, z};
                                    any = g.flag[static_cast<std::size_t>(g.cell(q1))] == 0;
                                }
                        near[static_cast<std::size_t>(g.cell(q0))] = any ? 1 : 0;
                    }
            for (std::int32_t i = first; i <= last; ++i) {
                const auto qi = static_cast<std::size_t>(i - first);
                // This test has to come before the next one, which indexes by cell_of. Skipping
                // particles already lit by this command also means that the sources' times, ways
                // and directions stay fixed during the sweep.
                if (leak[i - 1] == 1 || state[qi] == c) continue;
                if (near[static_cast<std::size_t>(cell_of[qi])] == 0 || !matches(i)) continue;
                const double xi[3] = {X(i, 0), X(i, 1), X(i, 2)};
                const double wp[3] = {xi[0] - point[0], xi[1] - point[1], xi[2] - point[2]};
                // R bounds the front by the straight distance from the point, not by the way
                // travelled.
                if (std::sqrt(wp[0] * wp[0] + wp[1] * wp[1] + wp[2] * wp[2]) > R2) continue;
                double vi = vdet[i - 1];
                const std::int32_t curve =
                    vi < 0.0f ? static_cast<std::int32_t>(std::lround(-vi)) : 0;
                std::int32_t q[3];
                for (int k = 0; k < 3; ++k)
                    q[k] = g.axis(k, xi[k]);
                std::int32_t b[3], e[3];
                for (int k = 0; k < 3; ++k) {
                    b[k] = std::max(0, q[k] - 1);
                    e[k] = std::min(g.n[k] - 1, q[k] + 1);
                }
                for (std::int32_t iz = b[2]; iz <= e[2]; ++iz)
                    for (std::int32_t iy = b[1]; iy <= e[1]; ++iy)
                        for (std::int32_t ix = b[0]; ix <= e[0]; ++ix) {
                            const std::int32_t cq[3] = {ix, iy, iz};
                            const std::int64_t cc = g.cell(cq);
                            if (g.flag[static_cast<std::size_t>(cc)] == 1) continue;
                            for (std::int32_t h = g.start[static_cast<std::size_t>(cc)];
                                 h < g.start[static_cast<std::size_t>(cc + 1)]; ++h) {
                                const std::int32_t qj = g.list[static_cast<std::size_t>(h)];
                                // Only particles lit before this sweep pass the front on; those
                                // marked -1 wait for the next one, so the outcome does not hang on
                                // the order in which particles are visited.
                                if (state[static_cast<std::size_t>(qj)] != c) continue;
                                const std::int32_t j = first + qj;
                                double w[3] = {xi[0] - X(j, 0), xi[1] - X(j, 1), xi[2] - X(j, 2)};
                                const double delta =
                                    std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
                                if (!(delta < Dl)) continue;
                                const auto& dj = dir[static_cast<std::size_t>(qj)];
                                double u[3];
                                // Coinciding particles have no direction between them, so the
                                // source's own is taken over.
                                for (int k = 0; k < 3; ++k)
                                    u[k] = delta > 0.0 ? w[k] / delta
                                                       : dj[static_cast<std::size_t>(k)];
                                // A hop that turns away from the source's direction counts as
                                // longer, by one over the cosine of the turn. A hop of 2 at 60
                                // degrees counts as 4; the floor of 0.5 makes this doubling the
                                // most a hop can cost, even for a right angle or a turn back.
                                const double cosine = std::clamp(
                                    u[0] * dj[0] + u[1] * dj[1] + u[2] * dj[2], 0.5, 1.0);
                                path[qi] = std::min(
                                    path[qi], delta / cosine + path[static_cast<std::size_t>(qj)]);
                                // A speed curve is read at the shortest way found so far, so it
                                // has to follow the update of path.
                                if (curve != 0) vi = curve_value(curve, path[qi]);
                                const float t = static_cast<float>(
                                    double(tdet[j - 1]) + delta / (std::max(vi, 1e-6) * cosine));
                                // The earliest arrival wins and brings its direction along, so
                                // that later hops from this particle are measured against the
                                // front that really got there first.
                                if (tdet[i - 1] > t) {
                                    tdet[i - 1] = t;
                                    for (int k = 0; k < 3; ++k)
                                        dir[qi][static_cast<std::size_t>(k)] = u[k];
                                }
                                fdet[i - 1] = 0;
                                std::fill_n(xdet + 3 * std::int64_t{i - 1}, 3, 0);
                                // Only a source closer than half the hop length makes the particle
                                // join. Sources between half and the full length may still lower
                                // its time in the same sweep.
                                if (delta < 0.5 * Dl) state[qi] = -1;
                                g.flag[static_cast<std::size_t>(cell_of[qi])] = 0;
                            }
                        }
            }
            // Turns the particles that joined into sources for the next sweep. One that no command
            // has lit loses the provisional time from distant sources and starts again at 1e20,
            // while a particle lit by an earlier command keeps its time.
            std::int32_t m = 0;
            for (std::int32_t a = first; a <= last; ++a) {
                auto& s = state[static_cast<std::size_t>(a - first)];
                if (s == -1) s = c;
                if (s == 0) tdet[a - 1] = 1e20f;
                if (s == c) ++m;
            }
            if (m == m_prev) break;
            m_prev = m;
        }
    }

    double t_max = 0.0;
    for (std::int32_t a = first; a <= last; ++a) {
        // Particles without a detonation speed get -1 whatever a front gave them. This precedes
        // the maximum so that their times, huge because of the speed floor, do not enter it.
        if (vdet[a - 1] == 0.0f) tdet[a - 1] = -1.0f;
        if (leak[a - 1] != 1) t_max = std::max(t_max, double(tdet[a - 1]));
    }
    // With lighting between 0 and 0.002, t1 is 0.004 and t2 is 0.008: t1 lies one span of the
    // detonation after the last lighting, t2 two spans after t1.
    t1 = 2.0 * t_max - t_min;
    t2 = t1 + 2.0 * (t_max - t_min);
}

// Finds the lighting point that belongs to time curve k, the index kept in fdet by the set-up. The
// first command using the curve decides; the point gets the same include transform as there.
// Without a match the result is false and point is left untouched.
bool pdomain_detonation_point(std::int32_t k, double* point) {
    for (std::int32_t c = 1; c <= cmd::count(kDetonationKeyword); ++c) {
        const std::int32_t time_id = function_id(c, 4);
        if (time_id == 0 || curve_index(time_id, 0) != k) continue;
        const CommandInstance ci{kDetonationKeyword, c, 80};
        for (int j = 0; j < 3; ++j)
            point[j] = ci.real(j + 1);
        if (const std::int32_t inc = ci.integer(2); inc != 0) include_point_transform(point, inc);
        return true;
    }
    return false;
}

} // namespace tervane
