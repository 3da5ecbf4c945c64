// Rebar nodes kept out of the solids they do not belong to: each node is a sphere of the bar's
// radius, pushed out of the external faces of other parts with a penalty sized from the masses
// and the step. Faces come from a bucket grid rebuilt every third cycle; a node is looked at
// again only once the fastest node could have closed its clearance.

#include "shells/rebar_run.hpp"

#include "core/named_arrays.hpp"
#include "core/node_ids.hpp"
#include "core/run_phase.hpp"
#include "core/timers.hpp"
#include "elements/erosion.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/face_bucket_grid.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "shells/rebar_setup.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

constexpr std::int64_t kW = kRebarTrussRecordSize;
constexpr std::int32_t kBucketFactor = 40;

double dot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
void cross(const double* a, const double* b, double* c) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}
double norm(const double* a) {
    return std::sqrt(dot(a, a));
}

// Bucket grid of the external faces: built or not, and the external faces listed.
struct ContactGrid {
    bool built = false;
    std::int32_t faces = 0;
};
ContactGrid grid;

void grid_build() {
    const std::int32_t total = face_total;
    db_room_at_least(ip_rebar_cont_idata, 50);
    db_room_at_least(ip_rebar_cont_rdata, 50);
    db_room_at_least(ip_rebar_cont_idmf, std::max(total, 1));
    db_room_at_least(ip_rebar_cont_pbuk, std::int64_t{std::max(total, 1)} + 1);
    db_room_at_least(ip_rebar_cont_buk, std::int64_t{kBucketFactor} * std::max(total, 1));
    const std::int32_t* ext = ptr(ip_face_ext);
    std::int32_t* list = ptr(ip_rebar_cont_idmf);
    std::int32_t n = 0;
    for (std::int32_t f = 1; f <= total; ++f)
        if (ext[f - 1] != 0) list[n++] = f;
    std::int32_t* id = ptr(ip_rebar_cont_idata) - 1;
    double* rd = ptr(ip_rebar_cont_rdata) - 1;
    double box[6];
    face_bucket_grid(list, n, kBucketFactor, ptr(ip_rebar_cont_pbuk), ptr(ip_rebar_cont_buk),
                     id + 41, box);
    for (int d = 0; d < 3; ++d) {
        rd[41 + d] = box[d];
        rd[44 + d] = (box[3 + d] - box[d]) / id[41 + d];
    }
    grid.faces = n;
    grid.built = true;
}

// Corners of face f as seen from outside, its element and the number of corners.
std::int32_t face_corners(std::int32_t f, std::int32_t* c, std::int32_t& element,
                          std::int32_t& type) {
    const std::int32_t* rec = ptr(ip_face_1) + 6 * std::int64_t{f - 1};
    const std::int32_t count = rec[3] == 0 ? 3 : 4;
    const bool reversed = at(ip_face_ext, f) == -1;
    const std::int32_t first = at(ip_face_2, f);
    const std::int32_t owner = reversed ? at(ip_face_2, f + 1) - 1 : first;
    element = at(ip_face_3, 2 * std::int64_t{owner} - 1);
    type = at(ip_face_3, 2 * std::int64_t{owner});
    for (std::int32_t k = 0; k < count; ++k)
        c[k] = rec[reversed ? count - 1 - k : k];
    return count;
}

double mass_factor(std::int32_t type) {
    return type == 7 ? 0.1 : type == 8 ? 0.2 : 1.0;
}

} // namespace

double rebar_tri_face_project(const double* x, const double* p, double* a, double& g, double* sv) {
    const double* x1 = x;
    const double* x2 = x + 3;
    const double* x3 = x + 6;
    double e1[3], e2[3], e3[3], n[3];
    for (int k = 0; k < 3; ++k) {
        e1[k] = x2[k] - x1[k];
        e2[k] = x3[k] - x2[k];
        e3[k] = x1[k] - x3[k];
    }
    cross(e2, e3, n);
    const double twice = norm(n);
    if (!(twice > 0.0)) {
        g = 1.0e10;
        return 1.0e10;
    }
    for (double& c : n)
        c /= twice;
    const double h1 = twice / norm(e2), h2 = twice / norm(e3), h3 = twice / norm(e1);
    const double hmax = std::max({h1, h2, h3});
    double u[3], w[3], d1[3], d2[3];
    cross(n, e2, u);
    cross(n, e3, w);
    const double lu = norm(u), lw = norm(w);
    for (int k = 0; k < 3; ++k) {
        d1[k] = p[k] - x1[k];
        d2[k] = p[k] - x2[k];
    }
    a[0] = 1.0 + dot(u, d1) / (lu * h1);
    a[1] = 1.0 + dot(w, d2) / (lw * h2);
    a[2] = 1.0 - a[0] - a[1];
    g = dot(n, d1);
    sv[0] = a[0];
    sv[1] = a[1];
    sv[2] = a[2];
    const double top = std::max({a[0], a[1], a[2]}), low = std::min({a[0], a[1], a[2]});
    if (top > 1.5 || low < -0.5 || std::abs(g) > std::max(h1, h2)) {
        const double e = std::max({(top - 1.0) * hmax, -low * hmax, 0.0});
        return std::sqrt(e * e + g * g);
    }
    double q[3];
    for (int k = 0; k < 3; ++k)
        q[k] = p[k] - (a[0] * x1[k] + a[1] * x2[k] + a[2] * x3[k]);
    return norm(q);
}

double rebar_quad_face_project(const double* x, const double* p, double* a, double& g, double* sv) {
    double xi = 0.0, eta = 0.0;
    g = 0.0;
    auto values = [&](double s, double t, double* n) {
        n[0] = 0.25 * (1 - s) * (1 - t);
        n[1] = 0.25 * (1 + s) * (1 - t);
        n[2] = 0.25 * (1 + s) * (1 + t);
        n[3] = 0.25 * (1 - s) * (1 + t);
    };
    for (int pass = 0; pass < 50; ++pass) {
        double n[4], ts[3] = {}, tt[3] = {}, r[3] = {};
        values(xi, eta, n);
        const double ds[4] = {-0.25 * (1 - eta), 0.25 * (1 - eta), 0.25 * (1 + eta),
                              -0.25 * (1 + eta)};
        const double dt[4] = {-0.25 * (1 - xi), -0.25 * (1 + xi), 0.25 * (1 + xi), 0.25 * (1 - xi)};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 3; ++k) {
                ts[k] += ds[i] * x[3 * i + k];
                tt[k] += dt[i] * x[3 * i + k];
                r[k] += n[i] * x[3 * i + k];
            }
        double nn[3];
        cross(ts, tt, nn);
        const double ln = norm(nn);
        if (!(ln > 0.0)) break;
        for (double& c : nn)
            c /= ln;
        for (int k = 0; k < 3; ++k)
            r[k] = p[k] - r[k] - g * nn[k];
        // Solve [ts tt nn] (dxi, deta, dg) = r by Cramer's rule.
        double c1[3], c2[3], c3[3];
        cross(tt, nn, c1);
        cross(nn, ts, c2);
        cross(ts, tt, c3);
        const double det = dot(ts, c1);
        if (det == 0.0) break;
        double dxi = dot(r, c1) / det, deta = dot(r, c2) / det, dg = dot(r, c3) / det;
        const double step = std::sqrt(dxi * dxi + deta * deta);
        if (step > 0.5) {
            const double f = 0.5 / step;
            dxi *= f;
            deta *= f;
            dg *= f;
        }
        xi += dxi;
        eta += deta;
        g += dg;
        if (std::abs(xi) > 2.5 || std::abs(eta) > 2.5) {
            g = 1.0e10;
            return 1.0e10;
        }
    }
    a[0] = xi;
    a[1] = eta;
    values(xi, eta, sv);
    double q[3];
    for (int k = 0; k < 3; ++k)
        q[k] = p[k] - (sv[0] * x[k] + sv[1] * x[3 + k] + sv[2] * x[6 + k] + sv[3] * x[9 + k]);
    return norm(q);
}

void rebar_contact() {
    if (rebar_contact_switch != 1 || element_counts.rebar <= 0 || rebar_node_count <= 0 ||
        face_total <= 0)
        return;
    timer_start_(kTimerContactSetup);
    db_room_at_least(ip_node_cforce, 3 * std::int64_t{node_total});
    // The grid arrays share the pool: pointers are taken after it is built.
    if (!grid.built || mesh_changed != 0 || cycle_counter % 3 == 0) grid_build();
    double* cf = ptr(ip_node_cforce);
    std::fill(cf, cf + 3 * std::int64_t{node_total}, 0.0);
    std::int32_t* id = ptr(ip_rebar_cont_idata) - 1;
    double* rd = ptr(ip_rebar_cont_rdata) - 1;
    for (int k = 1; k <= 10; ++k)
        rd[k] = 0.0;

    const double* x = ptr(ip_node_coord);
    const double* x_old =
        room(ip_node_old_coord) >= 3 * std::int64_t{node_total} ? ptr(ip_node_old_coord) : x;
    const double* v = ptr(ip_node_velo);
    const double* mass = ptr(ip_node_mass);
    const std::int32_t* ext = ptr(ip_node_ext);
    const std::int32_t* free_flag = room(ip_node_free) >= node_total ? ptr(ip_node_free) : nullptr;
    const std::int32_t* type2 = room(ip_node_type2) >= node_total ? ptr(ip_node_type2) : nullptr;
    double vmax2 = 0.0;
    for (std::int32_t n = 0; n < node_total; ++n) {
        if (ext[n] != 1 || (free_flag && free_flag[n] == 1)) continue;
        vmax2 = std::max(vmax2, dot(v + 3 * n, v + 3 * n));
    }
    const double speed = 2.2 * std::sqrt(vmax2);
    const double dt = time_data[kTimeStep];
    const double ahead = 10.0 * time_data[kPreviousStep];

    const std::int32_t* cells = id + 41;
    const std::int32_t* start = ptr(ip_rebar_cont_pbuk);
    const std::int32_t* buk = ptr(ip_rebar_cont_buk);
    const std::int32_t* ind = ptr(ip_rebar_inode) - 1;
    double* rnd = ptr(ip_rebar_rnode) - 1;
    id[1] = 0;
    double largest = 0.0;
    for (std::int32_t r = 1; r <= rebar_node_count; ++r) {
        double* rn = rnd + (r - 1) * kW;
        const double clearance = rn[33] - dt * speed;
        if (clearance > 0.0) {
            rn[33] = clearance;
            continue;
        }
        const double radius = rn[30];
        if (radius == 0.0) continue;
        const double previous = rn[31], kp = rn[32];
        rn[31] = 0.0;
        const double cap = previous == 0.0 || kp == 0.0 ? 1.0e20 : kp;
        const std::int32_t node = ind[(r - 1) * kW + 2];
        const std::int32_t own = ind[(r - 1) * kW + 8];
        const double* xr = x + 3 * std::int64_t{node - 1};
        const double* vr = v + 3 * std::int64_t{node - 1};
        const double* xr_old = x_old + 3 * std::int64_t{node - 1};
        std::int32_t from[3], to[3];
        for (int d = 0; d < 3; ++d) {
            const double lo = xr[d] + std::min(vr[d], 0.0) * ahead - 1.1 * radius;
            const double hi = xr[d] + std::max(vr[d], 0.0) * ahead + 1.1 * radius;
            auto cell = [&](double b) {
                const double c = std::floor((b - rd[41 + d]) / rd[44 + d]) + 1.0;
                return static_cast<std::int32_t>(std::clamp(c, 1.0, double(cells[d])));
            };
            from[d] = cell(lo);
            to[d] = cell(hi);
        }
        double room_left = 0.1 * radius, best = 0.0;
        std::int32_t best_nodes[4] = {}, best_count = 0;
        double best_sv[4] = {}, best_n[3] = {};
        for (std::int32_t i = from[0]; i <= to[0]; ++i)
            for (std::int32_t j = from[1]; j <= to[1]; ++j)
                for (std::int32_t k = from[2]; k <= to[2]; ++k) {
                    const std::int32_t c = ((k - 1) * cells[1] + (j - 1)) * cells[0] + i;
                    for (std::int32_t e = start[c - 1]; e < start[c]; ++e) {
                        const std::int32_t f = buk[e - 1];
                        std::int32_t fn[4], element = 0, type = 0;
                        const std::int32_t count = face_corners(f, fn, element, type);
                        if (element_part(element, type) == own) continue;
                        double fx[12], a[3], sv[4], g = 0.0;
                        for (std::int32_t q = 0; q < count; ++q)
                            for (int d = 0; d < 3; ++d)
                                fx[3 * q + d] = x[3 * std::int64_t{fn[q] - 1} + d];
                        const double dist = count == 3 ? rebar_tri_face_project(fx, xr, a, g, sv)
                                                       : rebar_quad_face_project(fx, xr, a, g, sv);
                        if (dist >= 1.0e10) continue;
                        double nv[3],
                            rel[3] = {xr[0] - xr_old[0], xr[1] - xr_old[1], xr[2] - xr_old[2]};
                        for (int d = 0; d < 3; ++d)
                            nv[d] = xr[d];
                        for (std::int32_t q = 0; q < count; ++q)
                            for (int d = 0; d < 3; ++d) {
                                const std::int64_t m = 3 * std::int64_t{fn[q] - 1} + d;
                                nv[d] -= sv[q] * x[m];
                                rel[d] -= sv[q] * (x[m] - x_old[m]);
                            }
                        const double len = norm(nv);
                        if (!(len > 0.0)) continue;
                        for (double& c2 : nv)
                            c2 /= len;
                        // The face's own normal from its corners.
                        double fnorm[3], s1[3], s2[3];
                        for (int d = 0; d < 3; ++d) {
                            s1[d] = fx[3 * 1 + d] - fx[d];
                            s2[d] = fx[3 * (count - 1) + d] - fx[d];
                        }
                        if (count == 4)
                            for (int d = 0; d < 3; ++d) {
                                s1[d] = fx[6 + d] - fx[d];
                                s2[d] = fx[9 + d] - fx[3 + d];
                            }
                        cross(s1, s2, fnorm);
                        const double lf = norm(fnorm);
                        if (!(lf > 0.0) || dot(nv, fnorm) / lf < 0.707) continue;
                        const double gap = len - radius;
                        room_left = std::min(room_left, gap);
                        const double moved = norm(rel);
                        const bool inside = count == 3
                                                ? std::min({a[0], a[1], a[2]}) > -1.0
                                                : std::abs(a[0]) <= 2.0 && std::abs(a[1]) <= 2.0;
                        if (gap < best && gap > -radius &&
                            std::abs(std::abs(gap) - previous) < 1.1 * moved && inside) {
                            best = gap;
                            best_count = count;
                            for (std::int32_t q = 0; q < count; ++q) {
                                best_nodes[q] = fn[q];
                                best_sv[q] = sv[q];
                            }
                            for (int d = 0; d < 3; ++d)
                                best_n[d] = nv[d];
                        }
                    }
                }
        if (best_count > 0) {
            if (std::abs(best) > largest) {
                largest = std::abs(best);
                id[1] = node_i2u(node);
            }
            double m = mass[node - 1];
            double vrel[3] = {vr[0], vr[1], vr[2]};
            for (std::int32_t q = 0; q < best_count; ++q) {
                const std::int32_t fnode = best_nodes[q];
                m = std::min(m, mass[fnode - 1] * mass_factor(type2 ? type2[fnode - 1] : 1));
                for (int d = 0; d < 3; ++d)
                    vrel[d] -= best_sv[q] * v[3 * std::int64_t{fnode - 1} + d];
            }
            const double vn = dot(vrel, best_n);
            const double step = std::max(dt, 1.0e-20);
            const double k = std::min(cap, 0.1 * m / (step * step));
            const double scale = k * (best + 0.01 * dt * vn);
            double fv[3];
            for (int d = 0; d < 3; ++d)
                fv[d] = scale * best_n[d];
            for (int d = 0; d < 3; ++d)
                rd[1 + d] += fv[d];
            rd[4] = largest;
            rd[5] += 0.5 * std::abs(best) * norm(fv);
            rn[31] = std::abs(best);
            rn[32] = k;
            for (int d = 0; d < 3; ++d)
                cf[3 * std::int64_t{node - 1} + d] -= fv[d];
            for (std::int32_t q = 0; q < best_count; ++q)
                for (int d = 0; d < 3; ++d)
                    cf[3 * std::int64_t{best_nodes[q] - 1} + d] += best_sv[q] * fv[d];
        }
        rn[33] = std::max(room_left, 0.0);
    }
    timer_stop_(kTimerContactSetup);
}

void rebar_contact_reset() {
    grid = ContactGrid{};
}

} // namespace tervane
