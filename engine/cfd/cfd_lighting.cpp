// Lighting the CFD explosive: the *CFD_DETONATION points with their echo, the front spread of
// cfd_detonate_cells, the one-cell halo, the cells lit before the start and the first CFD step;
// the wind tunnel; the export of fully blocked cells; particle blocking.
#include "cfd/cfd_domain_internal.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/include_transforms.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/entity_selection.hpp"
#include "model/feature_counts.hpp"
#include "model/geometries.hpp"
#include "model/geometry_queries.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "particles/particle_list.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <span>
#include <string>
#include <vector>

namespace tervane {

using namespace cfd;

namespace {

constexpr std::int32_t kMsgPart = 1, kMsgGeometry = 5, kMsgEntityId = 141, kMsgFunction = 143;
constexpr std::int32_t kMsgOutside = 288;
// Time sentinels: -1e20 marks a cell with no lighting time yet, +1e20 an explosive cell that no
// point has reached. Comparisons use the 1e10 limit rather than equality, so any value beyond it
// in magnitude counts as a sentinel and anything smaller as a real time.
constexpr float kNoTime = 1.0e20f, kUnlitLimit = 1.0e10f;

// Gives a raw zero-based pointer, while at() and g.cell() count from 1. That is why raw accesses
// in this code subtract 1 from g.cell(...) and at() accesses do not.
float* cells(NamedArray<Pool::s> a) {
    return ptr(a);
}

// Both arguments count from 1: word w of part p lies at (p - 1) * kPartRealWords + w. The result
// is a reference, so assigning to it changes the shared part table.
double& part_word(std::int32_t p, std::int32_t w) {
    return at(ip_part_rdata, std::int64_t{p - 1} * kPartRealWords + w);
}

void centre_of(const CfdGrid& g, std::int32_t ix, std::int32_t iy, std::int32_t iz, double* c) {
    c[0] = g.centre(0, ix);
    c[1] = g.centre(1, iy);
    c[2] = g.centre(2, iz);
}

// One detonation point: record, echo, and the lighting times of a point without a part.
void detonation_point(std::int32_t k, const CfdGrid& g) {
    const Command c = command_read(kDetonationKeyword, k, kDetonationInts, kDetonationReals);
    double point[3] = {c.r[1], c.r[2], c.r[3]};
    double radius = c.r[5];
    const double td = c.r[4];
    // The include transform and length scale come first because the part words, the stored record,
    // the echo and the lighting all use the transformed values.
    include_point_transform(point, c.i[2]);
    include_length_scale(radius, c.i[2]);
    const std::int32_t gid = c.i[6];
    // geometry_fetch works on a copy, since it reports failure through a negative id; gid keeps
    // the number the user entered for the message, the record and the echo.
    std::int32_t geo_id = gid, geo_kind_v = 0;
    GeometryShape shape{};
    if (gid != 0) {
        geometry_fetch(geo_id, geo_kind_v, shape, 0);
        if (geo_id < 0)
            msg_error_entity(kDetonationKeyword, k, c.line(3), 1, kMsgGeometry, 1, gid, 0, 0);
    }
    // An entry left at 0 means that the coordinate or time is the constant from the command;
    // otherwise it holds the internal index of the curve that supplies it.
    std::int32_t curves[4] = {0, 0, 0, 0};
    for (int j = 0; j < 4; ++j) {
        if (c.fcn[1 + j] == 0) continue;
        curves[j] = curve_index(c.fcn[1 + j], 0);
        if (curves[j] == 0)
            msg_error_entity(kDetonationKeyword, k, c.line(2), 1 + j, kMsgFunction, 1, c.fcn[1 + j],
                             0, 0);
    }
    std::int32_t curve5 = 0;
    if (c.i[5] != 0) {
        curve5 = curve_index(c.i[5], 0);
        if (curve5 == 0)
            msg_error_entity(kDetonationKeyword, k, c.line(2), 8, kMsgFunction, 1, c.i[5], 0, 0);
    }
    std::int32_t p = 0;
    // rw(8) is the detonation speed used when the point names no part; a part replaces it with its
    // own word 308 below.
    double D = rw(8), real7 = 0.0;
    if (c.i[4] != 0) {
        p = part_u2i(c.i[4], 0);
        if (p <= 0)
            msg_error_entity(kDetonationKeyword, k, c.line(2), 7, kMsgPart, 1, c.i[4], 0, 0);
        const double v[4] = {point[0], point[1], point[2], td};
        for (int j = 0; j < 4; ++j) {
            part_word(p, 311 + j) = v[j];
            part_word(p, 315 + j) = curves[j];
        }
        D = part_word(p, 308);
        real7 = part_word(p, 328);
    }
    // Records are kRecordWords long and their words count from 1, so point 1 starts at word 1 and
    // point 2 at kRecordWords + 1.
    const std::int64_t b = std::int64_t{kRecordWords} * (k - 1);
    at(ip_cfd_idet, b + 1) = c.i[1];
    at(ip_cfd_idet, b + 2) = c.i[3];
    at(ip_cfd_idet, b + 3) = p;
    for (int j = 0; j < 4; ++j)
        at(ip_cfd_idet, b + 4 + j) = curves[j];
    at(ip_cfd_idet, b + 8) = curve5;
    at(ip_cfd_idet, b + 9) = gid;
    const double reals[7] = {point[0], point[1], point[2], td, radius, D, real7};
    for (int j = 0; j < 7; ++j)
        at(ip_cfd_rdet, b + 1 + j) = static_cast<float>(reals[j]);

    echo_int("COMMAND ID", c.i[1]);
    echo_word("TITLE", c.title);
    const char* names[4] = {"xd", "yd", "zd", "td"};
    for (int j = 0; j < 4; ++j) {
        if (c.fcn[1 + j] != 0)
            echo_int(std::string(names[j]) + " (function ID)", c.fcn[1 + j]);
        else
            echo_num(names[j], reals[j]);
    }
    echo_num("R", radius);
    echo_int("path", c.i[3]);
    echo_int("pid", c.i[4]);
    echo_int("gid", gid);
    echo_blank();
    // A point tied to a part stops here with its record and part words stored; it sets no cell
    // times, and word 11 of its record is not set.
    if (p != 0) return;

    at(ip_cfd_idet, b + 11) = 1;
    float* tdet = cells(ip_cfd_tdet);
    const float* eta = cells(ip_cfd_eta);
    // Path 1 spreads a front that goes around blocked cells at each cell's own speed, so the 0.0f
    // passed for D is not read in mode 1. Any other path uses the straight distance below, which
    // ignores blocked cells.
    if (c.i[3] == 1) {
        cfd_detonate_cells(tdet, eta, cells(ip_cfd_vdet), ptr(ip_cfd_block), k, point, td, 0.0f,
                           gid, g, 1);
        return;
    }
    for (std::int32_t iz = 1; iz <= g.n[2]; ++iz)
        for (std::int32_t iy = 1; iy <= g.n[1]; ++iy)
            for (std::int32_t ix = 1; ix <= g.n[0]; ++ix) {
                const std::int64_t j = g.cell(ix, iy, iz) - 1;
                if (eta[j] == 0.0f) continue;
                double cc[3];
                centre_of(g, ix, iy, iz, cc);
                double s = 0.0;
                if (gid != 0) {
                    double dir[3];
                    geometry_distance(cc, shape, geo_kind_v, 1.0e20, s, dir);
                } else {
                    s = std::sqrt((cc[0] - point[0]) * (cc[0] - point[0]) +
                                  (cc[1] - point[1]) * (cc[1] - point[1]) +
                                  (cc[2] - point[2]) * (cc[2] - point[2]));
                }
                // The floor keeps the distance positive, so with td = 0 a cell centred on the
                // point gets a tiny positive time instead of 0. The halo pass accepts only times
                // above 0 as lit.
                s = std::max(s, 1.0e-10);
                // A radius of 0 means no limit; otherwise the cell centre must lie strictly inside
                // it.
                if (radius != 0.0 && !(s < radius)) continue;
                const float t = static_cast<float>(td + s / D);
                // The earliest arrival over all points wins: 0.7 at speed 7000 gives 1e-4, and a
                // later point offering 2e-4 leaves it alone. An unlit cell holds -1e20, which is
                // never greater than t, so it needs the separate first test.
                if (tdet[j] < -kUnlitLimit || tdet[j] > t) tdet[j] = t;
            }
}

} // namespace

// Lights cells around a start point or inside a geometry, then grows outward ring by ring until no
// cell improves. In flag, 0 is untouched, 1 a usable source and 2 lit in the current ring. Mode 1
// takes speeds from vdet; mode 2 uses the constant D and respects times already in tdet. Each lit
// cell also has its block entry reset to 0, so the caller's array changes.
void cfd_detonate_cells(float* tdet, const float* eta, const float* vdet, std::int32_t* block,
                        std::int32_t point, const double* p, double t0, float D,
                        std::int32_t geometry, const CfdGrid& g, std::int32_t mode) {
    const std::int64_t n = g.cells();
    std::vector<std::uint8_t> flag(static_cast<std::size_t>(n), 0);
    std::vector<std::int64_t> front, next;
    std::int32_t geo_id = geometry, geo_kind_v = 0;
    GeometryShape shape{};
    if (geometry != 0) geometry_fetch(geo_id, geo_kind_v, shape, 0);
    const auto speed = [&](std::int64_t j) {
        return mode == 1 ? static_cast<double>(vdet[j]) : static_cast<double>(D);
    };
    // The start box is the cell holding the point plus one neighbour on each side, clipped to the
    // grid. With lower 0, size 0.1 and p 0.25, f is 2, the point is in cell 3 and the range is 2
    // to 4. A point far outside leaves lo above hi, hence no start cells.
    std::int32_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        const auto f = static_cast<std::int64_t>(std::floor((p[a] - g.lower[a]) / g.d[a]));
        lo[a] = static_cast<std::int32_t>(std::max<std::int64_t>(1, f));
        hi[a] = static_cast<std::int32_t>(std::min<std::int64_t>(g.n[a], f + 2));
    }
    // For cubic cells of edge d, the farthest centre in the start box is about 2.6 d away and the
    // reach is 3 d, so the distance test removes nothing. It takes effect when one edge is much
    // longer than the others.
    const double reach = g.d[0] + g.d[1] + g.d[2];
    std::int64_t lit = 0;
    for (std::int32_t ix = lo[0]; ix <= hi[0]; ++ix)
        for (std::int32_t iy = lo[1]; iy <= hi[1]; ++iy)
            for (std::int32_t iz = lo[2]; iz <= hi[2]; ++iz) {
                const std::int64_t j = g.cell(ix, iy, iz) - 1;
                if (block[j] == 2) continue;
                // In mode 2 a start cell must still carry the +1e20 that cfd_lighting_times leaves
                // on unreached explosive; a cell with a real time keeps it.
                if (mode == 2 && tdet[j] < kUnlitLimit) continue;
                double cc[3];
                centre_of(g, ix, iy, iz, cc);
                // With a geometry the distance stays 0, so every accepted cell inside it lights at
                // exactly t0.
                double r = 0.0;
                if (geometry != 0) {
                    std::int32_t in = 0;
                    geometry_contains(cc, shape, geo_kind_v, in, 0.0);
                    if (in != 1) continue;
                } else {
                    r = std::sqrt((cc[0] - p[0]) * (cc[0] - p[0]) +
                                  (cc[1] - p[1]) * (cc[1] - p[1]) +
                                  (cc[2] - p[2]) * (cc[2] - p[2]));
                    if (!(r < reach)) continue;
                }
                flag[j] = 1;
                tdet[j] = static_cast<float>(r / speed(j) + t0);
                block[j] = 0;
                front.push_back(j);
                ++lit;
            }
    const double now = time_data.words[0];
    // Finding no start cell is reported only at time zero; a call later in the run returns
    // silently with the arrays unchanged.
    if (front.empty()) {
        if (now == 0.0) msg_error(kDetonationKeyword, point, 2, 0, kMsgOutside, 1);
        return;
    }
    // Inverse of g.cell for a zero-based index, with x running fastest. On a 10 x 5 x 4 grid, j =
    // 57 gives ix = 8, iy = 1, iz = 2.
    const auto index = [&](std::int64_t j, std::int32_t* i) {
        i[0] = static_cast<std::int32_t>(j % g.n[0]) + 1;
        i[1] = static_cast<std::int32_t>((j / g.n[0]) % g.n[1]) + 1;
        i[2] = static_cast<std::int32_t>(j / (std::int64_t{g.n[0]} * g.n[1])) + 1;
    };
    // Points outside the grid count as open, which also keeps the block lookup within its range.
    const auto blocked_at = [&](const double* q) {
        std::int32_t i[3];
        for (int a = 0; a < 3; ++a) {
            i[a] = static_cast<std::int32_t>(std::trunc((q[a] - g.lower[a]) / g.d[a])) + 1;
            if (i[a] < 1 || i[a] > g.n[a]) return false;
        }
        return block[g.cell(i[0], i[1], i[2]) - 1] == 2;
    };
    // Fractions of the line from source to target, with both ends left out because neither end
    // cell is blocked. Sources lie at most 4 cells away per axis, so along an axis the probes are
    // at most 2/3 of a cell apart and cannot step over a blocked cell.
    static constexpr float kProbes[5] = {5.0f / 6.0f, 2.0f / 3.0f, 0.5f, 1.0f / 3.0f, 1.0f / 6.0f};
    double t_max = now;
    // A cell gets a nonzero flag when it joins a front and is then skipped as a candidate, so it
    // enters at most once and the loop must end.
    while (!front.empty()) {
        next.clear();
        for (const std::int64_t l : front) {
            std::int32_t li[3];
            index(l, li);
            for (std::int32_t cx = std::max(1, li[0] - 1); cx <= std::min(g.n[0], li[0] + 1); ++cx)
                for (std::int32_t cy = std::max(1, li[1] - 1); cy <= std::min(g.n[1], li[1] + 1);
                     ++cy)
                    for (std::int32_t cz = std::max(1, li[2] - 1);
                         cz <= std::min(g.n[2], li[2] + 1); ++cz) {
                        const std::int64_t cj = g.cell(cx, cy, cz) - 1;
                        if (block[cj] == 2 || flag[cj] != 0 || !(eta[cj] > 0.0f)) continue;
                        // In mode 2 a cell whose time has already passed keeps it; a cell due
                        // later may still be brought forward.
                        if (mode == 2 && now > tdet[cj]) continue;
                        double cc[3];
                        centre_of(g, cx, cy, cz, cc);
                        double t_new = 1.0e20;
                        // Searching all sources up to 4 cells away, not just the touching ones,
                        // brings times closer to straight-line arrival. For an offset of 2 cells
                        // by 1, the direct path is 2.236 cells, against 2.414 when stepping
                        // through a neighbour.
                        for (std::int32_t sx = std::max(1, cx - 4); sx <= std::min(g.n[0], cx + 4);
                             ++sx)
                            for (std::int32_t sy = std::max(1, cy - 4);
                                 sy <= std::min(g.n[1], cy + 4); ++sy)
                                for (std::int32_t sz = std::max(1, cz - 4);
                                     sz <= std::min(g.n[2], cz + 4); ++sz) {
                                    const std::int64_t sj = g.cell(sx, sy, sz) - 1;
                                    // Cells lit in this ring carry flag 2 and are not sources yet,
                                    // so a ring's times do not depend on the order in which the
                                    // front is visited.
                                    if (flag[sj] != 1) continue;
                                    double sc[3];
                                    centre_of(g, sx, sy, sz, sc);
                                    bool clear = true;
                                    for (int m = 0; m < 5 && clear; ++m) {
                                        const double f = kProbes[m];
                                        const double q[3] = {sc[0] + f * (cc[0] - sc[0]),
                                                             sc[1] + f * (cc[1] - sc[1]),
                                                             sc[2] + f * (cc[2] - sc[2])};
                                        clear = !blocked_at(q);
                                    }
                                    if (!clear) continue;
                                    const double dist =
                                        std::sqrt((cc[0] - sc[0]) * (cc[0] - sc[0]) +
                                                  (cc[1] - sc[1]) * (cc[1] - sc[1]) +
                                                  (cc[2] - sc[2]) * (cc[2] - sc[2]));
                                    // The source cell's speed applies to the whole distance: 0.02
                                    // at 8000 from a source lit at 1e-6 arrives at 3.5e-6.
                                    t_new = std::min(t_new, dist / speed(sj) + tdet[sj]);
                                }
                        const double t_old = tdet[cj];
                        // A value still at 1e20 means no source had a clear line, so the cell
                        // stays as it is. A cell that already has an earlier time is not added to
                        // the front either, and the spread does not continue from it.
                        if ((t_new < t_old || t_old < -kUnlitLimit) && t_new < 1.0e20) {
                            tdet[cj] = static_cast<float>(t_new);
                            block[cj] = 0;
                            flag[cj] = 2;
                            next.push_back(cj);
                            t_max = std::max(t_max, t_new);
                        }
                    }
        }
        // Promotion to source waits until the whole ring is done; doing it inside the loop would
        // let cells of one ring feed each other.
        for (const std::int64_t j : next)
            flag[j] = 1;
        lit += static_cast<std::int64_t>(next.size());
        front.swap(next);
    }
    if (now > 0.0) {
        const std::string line = " Detonating " + text::adjustl(ffmt::I(lit, 8)) +
                                 " CFD cells between time " + text::adjustl(ffmt::ES(now, 12, 5)) +
                                 " and " + text::adjustl(ffmt::ES(t_max, 12, 5));
        std::cout << line << "\n\n";
        echo_write_line(line);
        echo_write_line("");
    }
}

// Fills tdet and sets the starting state that depends on it. The order matters: empty times become
// -1e20 before the points compare against them, the halo needs the points' times, and unreached
// explosive turns to +1e20 last, because the earlier steps recognise unlit cells by the large
// negative value.
void cfd_lighting_times(const CfdGrid& g) {
    const std::int64_t n = g.cells();
    float* tdet = cells(ip_cfd_tdet);
    float *eta = cells(ip_cfd_eta), *enrg = cells(ip_cfd_enrg), *pres = cells(ip_cfd_pres);
    float *densg = cells(ip_cfd_densg), *ohm = cells(ip_cfd_ohm), *eoff = cells(ip_cfd_eoff);
    const float* prop = cells(ip_cfd_prop);
    // Exactly 0 means no time was given; a nonzero time already in the array stays and competes
    // with the points.
    for (std::int64_t k = 0; k < n; ++k)
        if (tdet[k] == 0.0f) tdet[k] = -1.0e20f;
    const std::int32_t points = cmd::count(kDetonationKeyword);
    if (points > 0) echo_header("[ CFD DETONATION POINTS ]");
    for (std::int32_t k = 1; k <= points; ++k)
        detonation_point(k, g);

    // Halo: cells without explosive take the latest time of their lit face neighbours, read
    // from the times before the pass.
    std::vector<float> halo(tdet, tdet + n);
    for (std::int32_t iz = 1; iz <= g.n[2]; ++iz)
        for (std::int32_t iy = 1; iy <= g.n[1]; ++iy)
            for (std::int32_t ix = 1; ix <= g.n[0]; ++ix) {
                const std::int64_t j = g.cell(ix, iy, iz) - 1;
                if (eta[j] != 0.0f) continue;
                // Clamping the indices makes a cell at the grid edge its own neighbour, so no
                // lookup leaves the grid.
                const std::int32_t nb[6][3] = {
                    {std::max(1, ix - 1), iy, iz}, {std::min(g.n[0], ix + 1), iy, iz},
                    {ix, std::max(1, iy - 1), iz}, {ix, std::min(g.n[1], iy + 1), iz},
                    {ix, iy, std::max(1, iz - 1)}, {ix, iy, std::min(g.n[2], iz + 1)}};
                float t = tdet[j];
                for (const auto& q : nb) {
                    const float tn = tdet[g.cell(q[0], q[1], q[2]) - 1];
                    if (tn > 0.0f) t = std::max(tdet[j], tn);
                }
                halo[static_cast<std::size_t>(j)] = t;
            }
    // Only positive results are copied back, so cells with no lit neighbour keep their large
    // negative marker.
    for (std::int64_t k = 0; k < n; ++k)
        if (halo[static_cast<std::size_t>(k)] > 0.0f) tdet[k] = halo[static_cast<std::size_t>(k)];

    // Cells lit before the start release their energy now.
    for (std::int64_t k = 0; k < n; ++k) {
        // Selects real negative times and leaves out the unlit marker: -2e-6 passes, -1e20 does
        // not.
        if (eta[k] == 0.0f || !(tdet[k] > -kUnlitLimit && tdet[k] < 0.0f)) continue;
        // The energy is stored before the pressure call because that call reads enrg. Clearing
        // eoff afterwards leaves nothing to release a second time.
        enrg[k] = static_cast<float>(static_cast<double>(eoff[k]) * prop[k]);
        pres[k] = static_cast<float>(cfd_jwl_pressure(k + 1, n, densg, enrg, ohm, prop));
        eoff[k] = 0.0f;
    }
    const std::int32_t* block = ptr(ip_cfd_block);
    const double rho_air = rw(10);
    // Comes after the energy release, so a blocked cell loses any energy it was just given.
    // Density is scaled down to a tiny value rather than zeroed, and eta = 0 keeps these cells out
    // of the +1e20 marking below.
    for (std::int64_t k = 0; k < n; ++k) {
        if (block[k] != 2) continue;
        enrg[k] = 0.0f;
        densg[k] = static_cast<float>(rho_air * 7.692308e-7);
        ohm[k] = 0.0f;
        eta[k] = 0.0f;
    }
    // Unreached explosive moves from -1e20 to +1e20, so it no longer looks like an early time, and
    // mode 2 of cfd_detonate_cells can still pick it up.
    for (std::int64_t k = 0; k < n; ++k)
        if (eta[k] != 0.0f && tdet[k] < -kUnlitLimit) tdet[k] = kNoTime;
}

// Takes 1% of the time the faster of the two speeds needs to cross the shortest cell edge. With an
// edge of 0.01, rw(8) = 7000 and rw(11) = 340, the step is about 1.43e-8. Without detonation
// points, rw(8) is ignored.
void cfd_first_time_step(const CfdGrid& g) {
    const double c0 = rw(11);
    const double speed = cmd::count(kDetonationKeyword) > 0 ? std::max<double>(rw(8), c0) : c0;
    const double dt = 0.01 * std::min({g.d[0], g.d[1], g.d[2]}) / speed;
    cfd_dt = dt;
    cfd_dt_candidate = dt;
}

// ---- wind tunnel ------------------------------------------------------------------------------

WindTunnel cfd_wind_tunnel_read(std::int32_t pass) {
    WindTunnel w;
    w.c = command_read(kWindKeyword, 1, kWindInts, kWindReals);
    const Command& c = w.c;
    for (int j = 0; j < 3; ++j) {
        const std::int32_t id = c.i[1 + j];
        // Density and temperature curves are optional. The velocity curve is not: an id of 0
        // leaves its index at 0 and raises the error below.
        if (j > 0 && id == 0) continue;
        w.curves[j] = id == 0 ? 0 : curve_index(id, 0);
        if (w.curves[j] == 0)
            msg_error_entity(kWindKeyword, 1, c.line(1), 1 + j, kMsgFunction, 1, id, 0, 0);
    }
    // Zero input selects the defaults, and this has to happen before the ambient state further
    // down uses cv and gamma.
    w.cv = c.r[1] == 0.0 ? air_cv() : c.r[1];
    w.gamma = c.r[2] == 0.0 ? 1.4 : c.r[2];
    iw(11) = 2;
    // Without a density curve, words 12, 13, 15 and 16 are not written here and keep whatever they
    // held.
    if (w.curves[1] != 0) {
        iw(14) = 0;
        for (int word : {12, 13, 15, 16})
            iw(word) = 1;
    } else {
        iw(14) = 2;
    }
    // Node marks are built in pass 2 alone. Each node's word is written, 0 or the mark, so earlier
    // contents do not survive. The id is a copy because the selection reports failure by making it
    // negative.
    if (pass == 2 && c.i[6] != 0) {
        std::int32_t type = c.i[6], id = c.i[7];
        std::vector<std::int32_t> marks(static_cast<std::size_t>(node_total), 0);
        entity_node_flags(marks, type, id, 0);
        if (id < 0) msg_error(kWindKeyword, 1, c.line(2), 2, kMsgEntityId, 1);
        for (std::int32_t k = 1; k <= node_total; ++k)
            at(ip_cfd_wind_node, k) = marks[static_cast<std::size_t>(k - 1)];
    }
    // Ambient state of an ideal gas, with curves evaluated at 0. For density 1.2, gamma 1.4, cv
    // 718 and T 293, the pressure is about 1.01e5 and the sound speed about 343. With the flag
    // off, these three fields are not assigned here.
    if (c.i[4] == 1) {
        const double rho =
            w.curves[1] != 0 ? curve_value(w.curves[1], 0.0) : si(kAirDensity, kQuantityDensity);
        const double T = w.curves[2] != 0 ? curve_value(w.curves[2], 0.0) : 293.0;
        w.pressure = rho * (w.gamma - 1.0) * w.cv * T;
        w.density = rho;
        w.sound_speed = std::sqrt(w.gamma * (w.gamma - 1.0) * w.cv * T);
    }
    return w;
}

// Copies the result of cfd_wind_tunnel_read into the control words. Unless there is exactly one
// wind tunnel command, each of them is set to zero, so no old setting remains.
void cfd_wind_tunnel_words(const WindTunnel& w) {
    const bool on = cmd::count(kWindKeyword) == 1;
    for (int j = 0; j < 3; ++j)
        iw(30 + j) = on ? w.curves[j] : 0;
    iw(37) = on ? w.c.i[4] : 0;
    iw(38) = on ? w.c.i[5] : 0;
    iw(39) = on ? w.c.i[8] : 0;
    rw(39) = on ? static_cast<float>(w.pressure) : 0.0f;
    rw(81) = on ? static_cast<float>(w.cv) : 0.0f;
    rw(82) = on ? static_cast<float>(w.gamma) : 0.0f;
}

void cfd_wind_tunnel_cells(const WindTunnel& w, const CfdGrid& g) {
    const Command& c = w.c;
    if (c.i[5] != 0) {
        // A copy again, because a failed fetch turns the id negative while the message needs the
        // number entered.
        std::int32_t id = c.i[5], kind = 0;
        GeometryShape shape{};
        geometry_fetch(id, kind, shape, 0);
        if (id < 0) msg_error_entity(kWindKeyword, 1, c.line(1), 7, kMsgGeometry, 1, c.i[5], 0, 0);
        for (std::int32_t iz = 1; iz <= g.n[2]; ++iz)
            for (std::int32_t iy = 1; iy <= g.n[1]; ++iy)
                for (std::int32_t ix = 1; ix <= g.n[0]; ++ix) {
                    double cc[3];
                    centre_of(g, ix, iy, iz, cc);
                    std::int32_t in = 0;
                    geometry_contains(cc, shape, kind, in, 0.0);
                    // Cells outside the volume are written as 0 too, so the marks are complete
                    // whatever the array held before.
                    at(ip_cfd_wind_geo, g.cell(ix, iy, iz)) = in == 1 ? 1 : 0;
                }
    }
    echo_header("[ CFD WIND TUNNEL ]");
    echo_word("TITLE", c.title);
    echo_int("Velocity function ID", c.i[1]);
    echo_int("Density function ID", c.i[2]);
    echo_int("Temperature function ID", c.i[3]);
    // cv and gamma are echoed after defaulting, so the output shows the values in use even where
    // the input was 0.
    echo_num("Cv", w.cv);
    echo_num("gamma", w.gamma);
    echo_int("Ambient pressure flag", c.i[4]);
    echo_int("Internal volume geometry ID", c.i[5]);
    echo_word("Free objects entity type",
              c.i[6] == 0 ? std::string("0") : entity_type_name(c.i[6]));
    echo_int("Free objects entity ID", c.i[7]);
    echo_word("User defined initial state", c.i[8] != 0 ? "yes" : "no");
    echo_blank();
}

// ---- blocked-cell export and particle blocking
// ---------------------------------------------------

void cfd_blocked_cell_export(const CfdGrid& g) {
    std::vector<float> coords, sizes;
    std::vector<std::int32_t> tags;
    const std::int32_t* block = ptr(ip_cfd_block);
    // One size serves all exported cells, the mean of the three edges: 0.01, 0.01 and 0.02 give
    // about 0.0133.
    const float size = static_cast<float>((g.d[0] + g.d[1] + g.d[2]) / 3.0);
    for (std::int32_t iz = 1; iz <= g.n[2]; ++iz)
        for (std::int32_t iy = 1; iy <= g.n[1]; ++iy)
            for (std::int32_t ix = 1; ix <= g.n[0]; ++ix) {
                if (block[g.cell(ix, iy, iz) - 1] != 2) continue;
                double cc[3];
                centre_of(g, ix, iy, iz, cc);
                // Three coordinates go in for each size and tag, keeping the three arrays in step
                // for plist_write.
                for (const double v : cc)
                    coords.push_back(static_cast<float>(v));
                sizes.push_back(size);
                tags.push_back(1);
            }
    std::cout << " Number of SPH nodes: " << tags.size() << '\n';
    plist_write(coords.data(), sizes.data(), tags.data(), static_cast<std::int32_t>(tags.size()));
    // The export is the whole purpose of the run: it ends successfully.
    program_exit_(0);
}

// Marks the grid cells covered by particles of the fourth group and stores their mean size in
// rw(70). It writes into the shared block array, where a value of 2 is what the other functions
// here treat as fully blocked.
void cfd_block_particles() {
    const auto group = [](std::int64_t w) {
        // A count array that is too short reads as an empty group.
        return room(ip_pdomain_idata) >= w ? at(ip_pdomain_idata, w) : 0;
    };
    const std::int64_t g1 = group(1), g2 = group(2), g3 = group(3), g4 = group(4);
    if (g4 < 1) {
        rw(70) = 0.0f;
        return;
    }
    const CfdGrid g = cfd_grid();
    // iw(25) = 0 gives 2, full blocking; iw(25) = 1 gives 1, which the tests for 2 elsewhere do
    // not treat as blocked.
    const std::int32_t value = 2 - iw(25);
    std::int32_t* block = ptr(ip_cfd_block);
    float s = 0.0f;
    // The small start value makes the final division 0 / 1e-6 = 0 when no particle qualifies; with
    // real counts its effect is negligible.
    float c = 1.0e-6f;
    // The fourth group follows the first three: counts of 100, 20, 0 and 50 give particles 121 to
    // 170.
    for (std::int64_t q = g1 + g2 + g3 + 1; q <= g1 + g2 + g3 + g4; ++q) {
        // The domain keeps eight reals per particle (x, y, z, size, then run-time words).
        if (room(ip_pdomain_coord) < 8 * q) break;
        // Missing entries have different effects: without a leak entry the particle counts as not
        // leaking, but without a type entry the type is 0 and it is skipped.
        const bool leak = room(ip_pdomain_leak) >= q && at(ip_pdomain_leak, q) != 0;
        const std::int32_t type = room(ip_cfd_pint_type) >= q ? at(ip_cfd_pint_type, q) : 0;
        if (leak || type != 1) continue;
        const double x[3] = {at(ip_pdomain_coord, 8 * q - 7), at(ip_pdomain_coord, 8 * q - 6),
                             at(ip_pdomain_coord, 8 * q - 5)};
        const double h = at(ip_pdomain_coord, 8 * q - 4);
        // Size and count are added before the grid test, so particles outside the grid still
        // contribute to the mean.
        s += static_cast<float>(h);
        c += 1.0f;
        const double w = 0.5 * h;
        std::int64_t lo[3], hi[3];
        bool outside = false;
        for (int a = 0; a < 3; ++a) {
            // Zero-based range of cells overlapped by a cube of edge h around the particle. With
            // lower 0, cell size 0.1, x = 0.25 and h = 0.12, lo is 1 and hi is 3, so cells 2 to 4
            // are marked after the + 1 below.
            lo[a] = static_cast<std::int64_t>(std::floor((x[a] - g.lower[a] - w) / g.d[a]));
            hi[a] = static_cast<std::int64_t>(std::floor((x[a] - g.lower[a] + w) / g.d[a]));
            outside = outside || hi[a] < 0 || lo[a] >= g.n[a];
        }
        if (outside) continue;
        for (std::int64_t iz = std::max<std::int64_t>(1, lo[2] + 1);
             iz <= std::min<std::int64_t>(g.n[2], hi[2] + 1); ++iz)
            for (std::int64_t iy = std::max<std::int64_t>(1, lo[1] + 1);
                 iy <= std::min<std::int64_t>(g.n[1], hi[1] + 1); ++iy)
                for (std::int64_t ix = std::max<std::int64_t>(1, lo[0] + 1);
                     ix <= std::min<std::int64_t>(g.n[0], hi[0] + 1); ++ix)
                    block[g.cell(static_cast<std::int32_t>(ix), static_cast<std::int32_t>(iy),
                                 static_cast<std::int32_t>(iz)) -
                          1] = value;
    }
    rw(70) = s / c;
}

} // namespace tervane
