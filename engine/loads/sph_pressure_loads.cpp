// Pressure loads on SPH particles (see sph_pressure_loads.hpp).
#include "loads/sph_pressure_loads.hpp"

#include "loads/load_commands.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/smp.hpp"
#include "core/text.hpp"
#include "core/unit_labels.hpp"
#include "functions/function_eval.hpp"
#include "model/curves.hpp"
#include "model/feature_counts.hpp"
#include "model/geometries.hpp"
#include "model/geometry_queries.hpp"
#include "model/parts.hpp"
#include "particles/particle_domain.hpp"
#include "particles/particle_dynamics.hpp"
#include "particles/sph_step.hpp"
#include "particles/subdomain_queries.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace tervane {
namespace {

// Turns pressure curves into nodal forces on the surface particles of SPH sub-domains. Setup gives
// each load a contiguous range in one shared, 1-based particle list, so a pass in mode 2 has to
// fill that list before forces can be applied. Each cycle then refreshes the surface normals,
// evaluates a pressure per particle, adds the forces and reduces block sums over the range.
// Volume, centre, work and mean values from those sums stay in the load's real record, where the
// next cycle's curves read them, so the feedback lags by one application.
constexpr int kUnit = 162;
constexpr std::int32_t kPressureKeyword = 27;
constexpr std::int32_t kInvalidSubdomain = 271;
constexpr std::int64_t kWords = 100;
constexpr std::int32_t kTieWords = 10;
// Particles per summation block. It is a fixed size rather than a share per thread, so the
// rounding of the sums does not depend on how many threads run.
constexpr std::int64_t kBlock = 256;

constexpr std::string_view kRule =
    "#----------------------------------------------------------------------------------|--------|";
constexpr std::string_view kHeader =
    "#                                      title                                       |   id   |";

// Limits the command count to the records that both arrays can hold, so the loops over loads never
// index past either one. With 3 commands but room for 250 integer words the result is 2.
std::int32_t load_count() {
    return std::min<std::int64_t>({std::int64_t{sph_pressure_load_count},
                                   room(ip_sph_load_iface) / kWords,
                                   room(ip_sph_load_rface) / kWords});
}

// Replaces an earlier result file and ends the run with code 1 if the unit cannot be opened. The
// unit stays open, because the per-cycle lines go to it later.
void header_open() {
    const std::string& path = output_file_path(OutputFile::LoadPressureSphOut);
    if (!io::unit_open(kUnit, path, io::OpenMode::Replace)) {
        std::cout << "\n Error: cannot open the result file " << path << '\n';
        program_exit_(1);
    }
    write_unit_system_line(kUnit);
    io::unit_write(kUnit, kRule);
    io::unit_write(kUnit, kHeader);
    io::unit_write(kUnit, kRule);
}

// Per-cycle sums of one load over its particles, in fixed blocks added in block order.
enum Sum : int {
    kW,
    kPW,
    kWx, // 3
    kWvn = kWx + 3,
    kWR,
    kS,
    kCount,
    kWnq,          // 3: w n_a q_a
    kF = kWnq + 3, // 3: the load's total force
    kWork = kF + 3,
    kSums
};

// Work space kept between loads and cycles that grows but never shrinks. Old contents survive, so
// blocks are cleared before summing, and pressure entries of particles that are not loaded may be
// stale and must not be read.
struct Scratch {
    std::vector<double> blocks;
    std::vector<float> pressure; // per listed particle, the value of this cycle
};
Scratch scratch;

} // namespace

// Formats one result row of 13 + 10 + 12 * 13 = 179 characters; values must point to at least 12
// numbers.
std::string sph_load_line(double t, std::int32_t id, const double* values) {
    std::string s = ffmt::E(t, 13, 6) + ffmt::I(id, 10);
    for (int k = 0; k < 12; ++k)
        s += ffmt::E(values[k], 13, 5);
    return s;
}

// Selects the particles of each load and stores the ranges. The selection is the same in every
// mode, but the list is written only in mode 2, so it must already have room for the count an
// earlier pass returned. Mode 1 also writes the file header and titles if echo is on.
void sph_load_setup(std::int32_t mode, std::int32_t ties, std::int32_t& count) {
    count = 0;
    const std::int32_t loads = load_count();
    if (loads <= 0) return;
    const std::int32_t* id = ptr(ip_pdomain_idata);
    const std::int64_t total =
        room(ip_pdomain_idata) >= 4 ? std::int64_t{id[0]} + id[1] + id[2] + id[3] : 0;
    const float* coord = ptr(ip_pdomain_coord);
    // The tied particles.
    std::vector<char> tied(static_cast<std::size_t>(std::max<std::int64_t>(total, 0)), 0);
    // The tie count is capped by the rows actually allocated; the second word of a row is the
    // particle number, and numbers outside 1 to total are ignored.
    const std::int64_t tie_rows = std::min<std::int64_t>(ties, room(ip_pdomain_imerge) / kTieWords);
    for (std::int64_t k = 0; k < tie_rows; ++k) {
        const std::int32_t p = at(ip_pdomain_imerge, kTieWords * k + 1);
        if (p >= 1 && p <= total) tied[static_cast<std::size_t>(p - 1)] = 1;
    }
    const bool text = mode == 1 && echo_enabled != 0;
    if (text) header_open();
    std::vector<std::int32_t> members;
    for (std::int32_t l = 0; l < loads; ++l) {
        // Integer words used here: 0 title key, 1 sub-domain, 2 load id, 3 pressure curve, 4
        // geometry, 5 scale curve, 6 and 7 first and last list position, 8 to 10 symmetry flags
        // per axis.
        std::int32_t* ir = ptr(ip_sph_load_iface) + kWords * l;
        ir[8] = ir[9] = ir[10] = 0;
        // Starts with an empty range, last being first - 1. With 40 particles already listed this
        // gives 41 to 40, and three accepted particles make it 41 to 43. A load that selects
        // nothing or names an unknown sub-domain keeps the empty form, which the later loops pass
        // over.
        ir[6] = count + 1;
        ir[7] = count;
        std::int32_t n = 0;
        // The first call asks for the number of members, the second fills the array sized from it.
        pdomain_find_subdomain(ir[1], n, nullptr, 1);
        std::int32_t found = 0;
        members.assign(static_cast<std::size_t>(n), 0);
        if (n > 0) pdomain_find_subdomain(ir[1], found, members.data(), 2);
        bool known = false;
        {
            const std::int32_t* rec = ptr(ip_pdomain_ipart);
            const std::int64_t entries =
                std::min<std::int64_t>(room(ip_pdomain_ipart) / kRecordWordsPerSubdomain, 100);
            for (std::int64_t e = 0; e < entries && !known; ++e)
                known = rec[kRecordWordsPerSubdomain * e] == ir[1];
        }
        if (!known) {
            msg_error_entity(kPressureKeyword, ir[2], 2, 0, kInvalidSubdomain, 1, ir[1], 0, 0);
        } else {
            std::int32_t geometry = ir[4], kind = 0;
            GeometryShape shape{};
            if (geometry != 0) geometry_fetch(geometry, kind, shape, kPressureKeyword);
            // The tied particles of the sub-domain; within twice its radius of one a particle
            // takes no load.
            std::vector<std::int32_t> own_ties;
            for (const std::int32_t p : members)
                if (p <= total && tied[static_cast<std::size_t>(p - 1)] != 0) own_ties.push_back(p);
            for (const std::int32_t j : members) {
                if (j < 1 || j > total) continue;
                const float* x = coord + kParticleCoordStride * std::int64_t{j - 1};
                if (ir[4] != 0) {
                    const double p[3] = {x[0], x[1], x[2]};
                    std::int32_t inside = 0;
                    geometry_contains(p, shape, kind, inside, 0.0);
                    if (inside != 1) continue;
                }
                if (tied[static_cast<std::size_t>(j - 1)] != 0) continue;
                // The distance limit uses the candidate's own radius, not that of the tied
                // particle. With r = 0.5 a tie at distance 0.9 excludes the candidate, while one
                // at exactly 1.0 does not.
                const double r = x[3];
                bool near = false;
                for (const std::int32_t t : own_ties) {
                    const float* y = coord + kParticleCoordStride * std::int64_t{t - 1};
                    const double d[3] = {double(y[0]) - x[0], double(y[1]) - x[1],
                                         double(y[2]) - x[2]};
                    if (std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) < 2.0 * r) {
                        near = true;
                        break;
                    }
                }
                if (near) continue;
                ++count;
                if (mode == 2) at(ip_sph_load_list, count) = j;
                ir[7] = count;
                // One accepted particle closer than its diameter to an active symmetry plane flags
                // that axis for the whole load. With r = 0.5 and x = 0.8 the test 1.0 > 0.8 holds.
                // The flag later pins the reference point to 0 on that axis.
                for (int a = 0; a < 3; ++a)
                    if (symmetry_switches[static_cast<std::size_t>(a)] == 1 && 2.0 * r > x[a])
                        ir[8 + a] = 1;
            }
        }
        if (text) {
            bool has_title = false;
            const std::string title = load_command_title(kPressureKeyword, ir[0], has_title);
            const std::string name = title_label(title, ir[2], 80);
            io::unit_write(kUnit, "#%" + text::field(name, 80) + ffmt::I(ir[2], 10));
        }
    }
    if (text) io::unit_write(kUnit, "#");
}

// Applies the active loads for one cycle; nothing happens at time zero. The surface detection has
// to come first, since the normals and the surface value in the fourth word decide which particles
// are loaded.
void sph_load_apply() {
    const std::int32_t loads = load_count();
    double* td = time_data.data();
    const double t = td[kCurrentTime];
    if (loads <= 0 || t == 0.0 || room(ip_pdomain_idata) < 4) return;
    // The host path finds the surface from the positions as they stand.
    sph_surface_detect();
    const float* coord = ptr(ip_pdomain_coord);
    const float* velo = ptr(ip_pdomain_velo);
    const std::int32_t* leak = ptr(ip_pdomain_leak);
    float* eforce = ptr(ip_pdomain_eforce);
    float* surfpres = ptr(ip_pdomain_surfpres);
    const float* surface = ptr(ip_cfd_sph_vec);
    const std::int32_t* list = ptr(ip_sph_load_list);
    const double dt = td[kTimeStep];
    auto& ctx = eval_context;

    // Clears the pressures of all loads before any load adds its own, because a particle listed by
    // two loads collects the sum of both. Clearing inside the main loop would wipe what an earlier
    // load had added. Loads outside their time window are cleared too, so their particles do not
    // keep an old pressure.
    if (cfd_domain_count == 0)
        for (std::int32_t l = 0; l < loads; ++l) {
            const std::int32_t* ir = ptr(ip_sph_load_iface) + kWords * l;
            for (std::int32_t k = ir[6]; k <= ir[7]; ++k)
                surfpres[list[k - 1] - 1] = 0.0f;
        }

    const bool text =
        td[kSinceText] >= td[kTextInterval] && echo_enabled == 1 && io::unit_is_open(kUnit);
    for (std::int32_t l = 0; l < loads; ++l) {
        const std::int32_t* ir = ptr(ip_sph_load_iface) + kWords * l;
        // Real words: 0 constant scale, 1 and 2 time window, 3 current volume, 4 volume at the
        // start, 5 accumulated work, 6 to 8 centre, 9 mean distance from it, 10 mean normal
        // velocity, 11 mean surface value, 12 mean pressure.
        double* rr = ptr(ip_sph_load_rface) + kWords * l;
        if (!(rr[1] <= t && t <= rr[2])) continue;
        const std::int32_t first = ir[6], last = ir[7];
        const std::int64_t n = std::max<std::int64_t>(0, std::int64_t{last} - first + 1);
        const bool sym[3] = {ir[8] == 1, ir[9] == 1, ir[10] == 1};
        double ref[3];
        for (int a = 0; a < 3; ++a)
            ref[a] = sym[a] ? 0.0 : rr[6 + a];
        // The pressure and force loops must share this test: the first leaves pressures unset
        // where it fails, and the second would otherwise pick up stale values.
        const auto loaded = [&](std::int32_t p) {
            const float s = surface[4 * std::int64_t{p - 1} + 3];
            return leak[p - 1] != 1 && s > 0.0f && s < 3.5f;
        };

        // The enclosed volume of the first application (surface points at 0.75 r).
        double V = rr[3], sbar = rr[11], mean_distance = rr[9];
        // A zero volume marks a load with no usable record from an earlier application, so the
        // starting values are gathered from the surface as it stands now.
        if (rr[3] == 0.0) {
            double sw = 0.0, ss = 0.0, cnt = 0.0, wx[3] = {}, wd = 0.0, wnq[3] = {};
            for (std::int32_t k = first; k <= last; ++k) {
                const std::int32_t p = list[k - 1];
                if (!loaded(p)) continue;
                const float* x = coord + kParticleCoordStride * std::int64_t{p - 1};
                const float* nv = surface + 4 * std::int64_t{p - 1};
                // The area weight grows with the surface value only up to 1.4: a value of 1.07
                // gives 1.07 r * r, a value of 2 gives 1.4 r * r.
                const double r = x[3], s = nv[3], w = r * r * std::min(s, 1.4);
                double q[3], d2 = 0.0;
                for (int a = 0; a < 3; ++a) {
                    q[a] = x[a] + 0.75 * r * nv[a];
                    d2 += (q[a] - ref[a]) * (q[a] - ref[a]);
                }
                ss += s;
                cnt += 1.0;
                sw += w;
                wd += w * std::sqrt(d2);
                for (int a = 0; a < 3; ++a) {
                    wx[a] += w * x[a];
                    wnq[a] += w * nv[a] * q[a];
                }
            }
            // By the divergence theorem the area sum of n_a q_a along each axis equals the
            // enclosed volume of a closed surface, so the three axes are averaged. A unit cube
            // gives (1 + 1 + 1) / 3 = 1. The absolute values make the result independent of
            // whether the normals point in or out.
            V = (std::fabs(wnq[0]) + std::fabs(wnq[1]) + std::fabs(wnq[2])) / 3.0;
            rr[4] = V;
            if (sw > 0.0) {
                mean_distance = wd / sw;
                for (int a = 0; a < 3; ++a)
                    ref[a] = wx[a] / sw;
                sbar = ss / cnt;
            } else {
                sbar = rr[11];
            }
        }

        // The scale and the surface factor.
        double scale = rr[0];
        // A scale curve replaces the constant factor. It is evaluated once per load, from
        // load-wide values placed in the context beforehand; the pressure and work among them date
        // from the last application.
        if (ir[5] != 0) {
            ctx[151] = rr[12];
            ctx[240] = V;
            ctx[241] = rr[4];
            ctx[243] = rr[5];
            ctx[244] = rr[10];
            scale = curve_value(ir[5], t);
        }
        // Reduces the areas when the mean surface value exceeds 1.07 and never enlarges them: a
        // mean of 1.25 gives 0.856, a mean of 1.0 gives 1.
        const double f = sbar > 0.0 ? std::min(1.07 / sbar, 1.0) : 1.0;

        // The pressure of each listed particle: once for a tabulated curve, else per particle
        // on the main thread (the evaluator keeps its context there).
        if (static_cast<std::int64_t>(scratch.pressure.size()) < n)
            scratch.pressure.resize(static_cast<std::size_t>(n));
        float* P = scratch.pressure.data();
        const bool table = curve_kind(ir[3]) == kCurvePairs;
        bool have = false;
        double shared = 0.0;
        for (std::int64_t k = 0; k < n; ++k) {
            const std::int32_t p = list[first + k - 1];
            if (!loaded(p)) continue;
            if (table && have) {
                P[k] = static_cast<float>(shared);
                continue;
            }
            const float* x = coord + kParticleCoordStride * std::int64_t{p - 1};
            const float* v = velo + kParticleCoordStride * std::int64_t{p - 1};
            const float* nv = surface + 4 * std::int64_t{p - 1};
            const double r = x[3];
            double q[3], d2 = 0.0, vn = 0.0;
            for (int a = 0; a < 3; ++a) {
                // The point half a radius out along the normal stands for the surface. The force
                // loop uses the same offset, so the distance a curve sees matches the one averaged
                // into the record.
                q[a] = x[a] + 0.5 * r * nv[a];
                d2 += (q[a] - ref[a]) * (q[a] - ref[a]);
                vn += double(nv[a]) * v[a];
                ctx[kContextPoint + a] = x[a];
                ctx[kContextVelocity + a] = v[a];
                ctx[159 + a] = nv[a];
            }
            ctx[158] = vn;
            ctx[174] = std::sqrt(d2);
            ctx[240] = V;
            ctx[241] = rr[4];
            ctx[242] = mean_distance;
            ctx[243] = rr[5];
            ctx[244] = rr[10];
            ctx[151] = rr[12];
            ctx[kContextTime] = t;
            shared = curve_value(ir[3], t) * scale;
            have = true;
            P[k] = static_cast<float>(shared);
        }

        // Forces and sums per listed particle, the sums in fixed blocks.
        const std::int64_t blocks = (n + kBlock - 1) / kBlock;
        if (static_cast<std::int64_t>(scratch.blocks.size()) < blocks * kSums)
            scratch.blocks.resize(static_cast<std::size_t>(blocks * kSums));
        double* sums = scratch.blocks.data();
        smp_for(n, kBlock, [&](std::int64_t b0, std::int64_t end, std::int32_t) {
            for (std::int64_t s0 = b0; s0 < end; s0 += kBlock) {
                // The division comes first, so s0 = 512 selects block 2 and offset 32. This needs
                // every chunk to begin on a multiple of kBlock, the grain passed to smp_for.
                double* acc = sums + s0 / kBlock * kSums;
                std::fill_n(acc, kSums, 0.0);
                for (std::int64_t k = s0; k < std::min(s0 + kBlock, end); ++k) {
                    const std::int32_t p = list[first + k - 1];
                    if (!loaded(p)) continue;
                    const float* x = coord + kParticleCoordStride * std::int64_t{p - 1};
                    const float* v = velo + kParticleCoordStride * std::int64_t{p - 1};
                    const float* nv = surface + 4 * std::int64_t{p - 1};
                    const double r = x[3], s = nv[3];
                    double q[3], d2 = 0.0, vn = 0.0;
                    for (int a = 0; a < 3; ++a) {
                        q[a] = x[a] + 0.5 * r * nv[a];
                        d2 += (q[a] - ref[a]) * (q[a] - ref[a]);
                        vn += double(nv[a]) * v[a];
                    }
                    const double w = r * r * std::min(s, 1.4) * f, F = double(P[k]) * w;
                    // Forces are updated without a lock, which relies on a particle appearing once
                    // in a load's range. Different loads may share particles because they run one
                    // after another.
                    float* fo = eforce + 3 * std::int64_t{p - 1};
                    for (int a = 0; a < 3; ++a) {
                        // The particle is pushed against its normal, while the load's total is
                        // summed with the opposite sign.
                        fo[a] = static_cast<float>(fo[a] - F * nv[a]);
                        acc[kF + a] += F * nv[a];
                        acc[kWx + a] += w * x[a];
                        acc[kWnq + a] += w * nv[a] * q[a];
                    }
                    surfpres[p - 1] += P[k];
                    // Motion against the normal gives positive work: with P * w = 3, vn = -2 and
                    // dt = 0.1 the term is +0.6.
                    acc[kWork] -= double(P[k]) * w * vn * dt;
                    acc[kW] += w;
                    acc[kPW] += double(P[k]) * w;
                    acc[kWvn] += w * vn;
                    acc[kWR] += w * std::sqrt(d2);
                    acc[kS] += s;
                    acc[kCount] += 1.0;
                }
            }
        });
        double S[kSums] = {};
        // Adding the blocks serially in index order keeps the totals repeatable for any thread
        // count.
        for (std::int64_t b = 0; b < blocks; ++b)
            for (int k = 0; k < kSums; ++k)
                S[k] += sums[b * kSums + k];

        // The records for the next application.
        rr[5] += S[kWork];
        const double W = S[kW];
        if (W > 0.0) {
            // Stored for the next cycle, after this cycle's curves have been evaluated. Unlike the
            // starting volume, these weights already include the surface factor.
            rr[3] = (std::fabs(S[kWnq]) + std::fabs(S[kWnq + 1]) + std::fabs(S[kWnq + 2])) / 3.0;
            for (int a = 0; a < 3; ++a)
                rr[6 + a] = sym[a] ? 0.0 : S[kWx + a] / W;
            rr[9] = S[kWR] / W;
            rr[10] = S[kWvn] / W;
            rr[11] = S[kS] / S[kCount];
        } else {
            // Nothing loaded: the next application starts afresh; the work stays.
            rr[3] = 0.0;
            for (int k = 6; k <= 11; ++k)
                rr[k] = 0.0;
        }
        // Area-weighted mean pressure, which the curves read in the next application; it is zero
        // when no particle was loaded.
        rr[12] = W > 0.0 ? S[kPW] / std::max(W, 1.0e-20) : 0.0;

        if (text) {
            // The order fixes the columns after time and id: total force, mean pressure, centre,
            // mean distance, loaded area, volume, accumulated work and scale.
            const double values[12] = {S[kF], S[kF + 1], S[kF + 2], rr[12], rr[6], rr[7],
                                       rr[8], rr[9],     W,         rr[3],  rr[5], scale};
            io::unit_write(kUnit, sph_load_line(t, ir[2], values));
        }
    }
}

} // namespace tervane
