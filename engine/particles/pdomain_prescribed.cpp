// Prescribed particle states (see pdomain_prescribed.hpp).
#include "particles/pdomain_prescribed.hpp"

#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/units.hpp"
#include "functions/random_generator.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/geometries.hpp"
#include "model/geometry_queries.hpp"
#include "particles/particle_dynamics.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tervane {
namespace {

constexpr std::int32_t kKeyword = 174;
constexpr std::int32_t kInts = 3, kReals = 5;
// Each instance owns 100 words in both arrays. Integers: 1 curve index, 10 geometry kind. Reals: 0
// countdown, 1 interval, 2 end time, 3 curve maximum, 4 to 6 direction, from 7 the shape, 23 to 25
// and 26 to 28 the box corners, 29 energy tally, 31 gamma. The shape may take at most 16 words
// before it would run into the box.
constexpr std::int64_t kWords = 100;
constexpr std::int32_t kRedraws = 1000;
constexpr double kPi = 3.14159265358979323846;

namespace msg {
constexpr std::int32_t invalid_curve = 10, invalid_geometry = 5;
}

std::int32_t commands = 0;
// Values within one event: 0 not involved, 1 inside the region, 2 free slot, -1 slot just filled
// with a copy.
std::vector<std::int8_t> flags; // one per air particle, sized once

// The line of the second data line of instance k in messages.
std::int32_t data_line(std::int32_t k) {
    // A title that is not blank occupies a line of its own and moves the data lines down by one.
    const std::string title = cmd::text(kKeyword, std::int64_t{160} * (k - 1) + 1, 160);
    return title.find_first_not_of(' ') != std::string::npos ? 3 : 2;
}

// Reads back the shape words that the setup stored from word 7 on.
GeometryShape shape_of(const double* rr) {
    GeometryShape s{};
    for (int k = 0; k < kGeometryShapeSize; ++k)
        s[static_cast<std::size_t>(k)] = rr[7 + k];
    return s;
}

bool inside(const float* x, const GeometryShape& shape, std::int32_t kind) {
    const double p[3] = {x[0], x[1], x[2]};
    std::int32_t in = 0;
    geometry_contains(p, shape, kind, in, 0.0);
    return in == 1;
}

} // namespace

// The setup begins with this, so if it returns early the count stays 0 and the step does nothing.
void pdomain_prescribed_reset() {
    commands = 0;
    flags.clear();
    flags.shrink_to_fit();
}

std::int32_t pdomain_prescribed_count() {
    return commands;
}

void pdomain_prescribed_setup() {
    pdomain_prescribed_reset();
    const std::int32_t n = cmd::count(kKeyword);
    // Both arrays must have room for all instances; otherwise none is set up.
    if (n <= 0 || room(ip_pdomain_ipresc) < kWords * n || room(ip_pdomain_rpresc) < kWords * n)
        return;
    const float* box = ptr(ip_pdomain_rdata);
    for (std::int32_t k = 1; k <= n; ++k) {
        std::int32_t* ir = ptr(ip_pdomain_ipresc) + kWords * (k - 1);
        double* rr = ptr(ip_pdomain_rpresc) + kWords * (k - 1);
        std::fill_n(ir, kWords, 0);
        std::fill_n(rr, kWords, 0.0);
        // j counts from 1 within the instance: the third integer of instance 2 is word 3 * 1 + 3 =
        // 6.
        const auto word = [k](std::int32_t j) {
            return cmd::int_word(kKeyword, std::int64_t{kInts} * (k - 1) + j);
        };
        const auto real = [k](std::int32_t j) {
            return cmd::real_word(kKeyword, std::int64_t{kReals} * (k - 1) + j);
        };
        const std::int32_t line = data_line(k);
        ir[0] = word(1);
        const std::int32_t curve_id = word(3);
        ir[1] = curve_index(curve_id, 0);
        if (ir[1] == 0) {
            msg_error_entity(kKeyword, k, line, 0, msg::invalid_curve, 1, curve_id, 0, 0);
            continue;
        }
        std::int32_t geometry = word(2), kind = 0;
        GeometryShape shape{};
        geometry_fetch(geometry, kind, shape, kKeyword);
        double volume = 0.0;
        if (geometry > 0) geometry_volume(shape, kind, volume);
        // The volume sets the pressure of the region: a region without one cannot be held.
        if (geometry <= 0 || !(volume > 0.0)) {
            // The message reads word(2) again instead of the variable passed to geometry_fetch, so
            // it shows the number as entered.
            msg_error_entity(kKeyword, k, line, 0, msg::invalid_geometry, 1, word(2), 0, 0);
            continue;
        }
        ir[10] = kind;
        rr[1] = real(4);
        // An end time of 0 means no end. The countdown in word 0 stays at 0 from the fill, so the
        // first step with a positive dt triggers an event.
        rr[2] = real(5) == 0.0 ? 1.0e20 : real(5);
        rr[3] = curve_y_max(ir[1]);
        for (int a = 0; a < 3; ++a)
            rr[4 + a] = real(1 + a);
        for (int j = 0; j < kGeometryShapeSize; ++j)
            rr[7 + j] = shape[static_cast<std::size_t>(j)];
        float lo[3], hi[3];
        geometry_bounding_box(shape, kind, lo, hi, 0);
        for (int a = 0; a < 3; ++a) {
            // The sampling box is the overlap of the region's bounding box and the domain box, so
            // new places are not drawn outside the domain.
            rr[23 + a] = std::max(double(lo[a]), double(box[a]));
            rr[26 + a] = std::min(double(hi[a]), double(box[3 + a]));
        }
        // The value is read once, from the first air particle, and the region keeps the resulting
        // gamma for all its events.
        const double xi = room(ip_pdomain_xi) >= 1 ? double(at(ip_pdomain_xi, 1)) : 1.5;
        rr[31] = 1.0 + 2.0 / 3.0 * xi;
    }
    commands = n;
    const std::int32_t air = room(ip_pdomain_idata) >= 1 ? at(ip_pdomain_idata, 1) : 0;
    // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
    // size.
    flags.assign(static_cast<std::size_t>(std::max(air, 0)), 0);
}

void pdomain_prescribed_step() {
    if (commands <= 0) return;
    const std::int32_t n = at(ip_pdomain_idata, 1);
    if (n <= 0) return;
    if (static_cast<std::int32_t>(flags.size()) < n) flags.assign(static_cast<std::size_t>(n), 0);
    const double t = time_data[kCurrentTime], dt = time_data[kTimeStep];
    float* coord = ptr(ip_pdomain_coord);
    float* velo = ptr(ip_pdomain_velo);
    float* mass = ptr(ip_pdomain_mass);
    float* eint = ptr(ip_pdomain_eint);
    float* xi = ptr(ip_pdomain_xi);
    float* rad = ptr(ip_pdomain_rad);
    std::int32_t* leak = ptr(ip_pdomain_leak);
    const double p0 = 101300.0 * current_unit_factors[4], c0 = 340.0 * current_unit_factors[6];
    const double Mair = 0.029 * current_unit_factors[0], kB = 7308.4455 * current_unit_factors[5];
    constexpr std::int64_t S = kParticleCoordStride;

    for (std::int32_t k = 0; k < commands; ++k) {
        std::int32_t* ir = ptr(ip_pdomain_ipresc) + kWords * k;
        double* rr = ptr(ip_pdomain_rpresc) + kWords * k;
        if (ir[1] == 0) continue;
        double d[3] = {rr[4], rr[5], rr[6]};
        // A zero direction stays zero; the test on dl further down then leaves out the flow
        // velocity.
        const double dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (dl > 0.0)
            for (double& c : d)
                c /= dl;
        if (t > rr[2]) continue;
        rr[0] -= dt;
        if (rr[0] > 0.0) continue;
        // The instances share the flags, so the marks of the previous one must go first.
        std::fill(flags.begin(), flags.begin() + n, 0);
        // The countdown restarts at the full interval and the overshoot is dropped: with interval
        // 1 and dt 0.3 an event comes every fourth step. It restarts before the region is
        // examined, so an empty region also waits a full interval.
        rr[0] = rr[1];

        const GeometryShape shape = shape_of(rr);
        const std::int32_t kind = ir[10];
        double V = 0.0;
        geometry_volume(shape, kind, V);
        const double p = curve_value(ir[1], t), peak = rr[3], gamma = rr[31];
        const double w = peak / p0;
        const double C = w * (gamma + 1.0) + (gamma - 1.0);
        const double D = (gamma - 1.0) * w + (gamma + 1.0);
        // At the curve's maximum p / peak is 1 and u is 1; below it u falls and lowers the
        // velocity scale.
        const double u = std::pow(p / peak, (gamma - 1.0) / gamma);
        double U = 0.0;
        // The flow speed is proportional to the excess over p0: none at or below p0, half the
        // peak's speed halfway up. The test avoids dividing by zero when the peak equals p0.
        if (peak != p0)
            U = std::max(p - p0, 0.0) * c0 * std::sqrt(2.0 * (w - 1.0) * (w - 1.0) / (gamma * C)) /
                (peak - p0);
        if (!std::isfinite(U)) U = 0.0;

        // The air particles inside and the free slots.
        std::int64_t n_free = 0, n_in = 0;
        double S3 = 0.0, M = 0.0, mom[3] = {}, KE = 0.0, S2 = 0.0;
        for (std::int32_t j = 0; j < n; ++j) {
            // Particles out of play count as free slots wherever they lie, so this test comes
            // before the geometry test.
            if (leak[j] == 1) {
                flags[static_cast<std::size_t>(j)] = 2;
                ++n_free;
                continue;
            }
            const float* x = coord + S * j;
            if (!inside(x, shape, kind)) continue;
            flags[static_cast<std::size_t>(j)] = 1;
            ++n_in;
            const float* v = velo + S * j;
            const double m = mass[j], r = x[3];
            const double v2 = double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2];
            S3 += r * r * r;
            M += m;
            for (int a = 0; a < 3; ++a)
                mom[a] += m * v[a];
            KE += 0.5 * m * v2;
            S2 += m * v2;
        }
        // Nothing in the box: the event has no effect.
        if (M == 0.0) continue;
        const double phi = 4.0 * kPi / 3.0 * S3 / V;
        const double vbar[3] = {mom[0] / M, mom[1] / M, mom[2] / M};
        const double vb2 = vbar[0] * vbar[0] + vbar[1] * vbar[1] + vbar[2] * vbar[2];
        // A box moving as one has no thermal part to scale: its velocities stay.
        const double thermal = S2 / M - vb2;
        // s2 applies to squared velocities, hence the square root taken further down.
        double s2 = thermal > 0.0 ? D * u * kB * w / (Mair * C * thermal) : 1.0;
        if (!std::isfinite(s2) || s2 < 0.0) s2 = 1.0;
        const auto J = [&](double I) {
            const double f = I * phi;
            return 2.0 / 3.0 * I * (1.0 + 2.4 * f + 18.0 * f * f + 15.0 * f * f * f) * s2 *
                   (KE - M * vb2 / 3.0) / V;
        };
        double I = 1.0;
        // Bounded below: a pressure at or below 0 ends at I = 0 (every particle removed).
        while (J(I) > p && I > 1.0e-30)
            I *= 0.999;
        if (!(I > 1.0e-30) || p <= 0.0) I = 0.0;
        while (I > 0.0 && p > J(I))
            I *= 1.001;

        const double s = std::sqrt(s2);
        for (std::int32_t j = 0; j < n; ++j) {
            if (flags[static_cast<std::size_t>(j)] != 1) continue;
            float* v = velo + S * j;
            for (int a = 0; a < 3; ++a)
                v[a] = static_cast<float>(double(v[a]) * s);
        }

        if (I > 1.0) {
            const float ratio = static_cast<float>(n_free) / static_cast<float>(n_in);
            // The free slots limit the growth: with 10 particles inside, 5 free slots and I = 1.8,
            // N is min(1.5, 1.8) - 1 = 0.5 copies per particle.
            const double N = std::min(double(ratio + 1.0f), I) - 1.0;
            const auto K = static_cast<std::int32_t>(std::floor(N));
            std::int32_t cursor = 0;
            for (std::int32_t j = 0; j < n; ++j) {
                if (flags[static_cast<std::size_t>(j)] != 1) continue;
                for (std::int32_t c = 1; c <= K + 1; ++c) {
                    const double rho = random_draw_single();
                    // The whole part of N gives certain copies and the rest is a chance. For N =
                    // 1.3 the first draw always passes, and the second passes if it is at most
                    // 0.3.
                    if (rho > N - (c - 1)) break;
                    while (cursor < n && flags[static_cast<std::size_t>(cursor)] != 2)
                        ++cursor;
                    if (cursor >= n) {
                        // No free slot is left. The cursor goes back to the last index, which is
                        // not free either, so later searches end here again.
                        cursor = n - 1;
                        continue;
                    }
                    const std::int32_t q = cursor;
                    // The mark -1 keeps a copy from being copied in turn when j reaches it, yet
                    // lets the placement loop below treat it like the others.
                    flags[static_cast<std::size_t>(q)] = -1;
                    leak[q] = 0;
                    // Four words take the radius along with the position. The velocity copied has
                    // already been scaled by s.
                    std::copy_n(coord + S * j, 4, coord + S * q);
                    std::copy_n(velo + S * j, 4, velo + S * q);
                    mass[q] = mass[j];
                    xi[q] = xi[j];
                    eint[q] = eint[j];
                    rad[q] = rad[j];
                }
            }
        } else if (I < 1.0) {
            for (std::int32_t j = 0; j < n; ++j) {
                if (flags[static_cast<std::size_t>(j)] != 1) continue;
                const double rho = random_draw_single();
                // Each particle is removed with chance 1 - I: I = 0.7 drops about 30 percent, and
                // I = 0 drops them all.
                if (rho <= 1.0 - I) {
                    flags[static_cast<std::size_t>(j)] = 2;
                    leak[j] = 1;
                }
            }
        }

        // New places in the box, and the flow behind the shock.
        for (std::int32_t j = 0; j < n; ++j) {
            const std::int8_t f = flags[static_cast<std::size_t>(j)];
            if (leak[j] == 1 || (f != 1 && f != -1)) continue;
            float* x = coord + S * j;
            // Points are drawn in the box until one lies in the shape. If all tries miss, the
            // particle keeps its position, which for a copy is that of its source.
            for (std::int32_t tries = 0; tries < kRedraws; ++tries) {
                float y[3];
                for (int a = 0; a < 3; ++a)
                    y[a] = static_cast<float>(rr[23 + a] +
                                              random_draw_single() * (rr[26 + a] - rr[23 + a]));
                if (!inside(y, shape, kind)) continue;
                std::copy_n(y, 3, x);
                break;
            }
            if (dl > 0.0) {
                float* v = velo + S * j;
                double dv[3], dv2 = 0.0;
                for (int a = 0; a < 3; ++a) {
                    dv[a] = double(v[a]) - vbar[a];
                    dv2 += dv[a] * dv[a];
                }
                // The internal energy is set from dv alone, before the flow speed U is added, so
                // the flow does not enter it.
                eint[j] = static_cast<float>(0.5 * xi[j] * mass[j] * dv2);
                for (int a = 0; a < 3; ++a)
                    v[a] = static_cast<float>(U * d[a] + dv[a]);
            }
        }
        // The tally runs over all events of the instance and starts from the zero set by the
        // setup.
        rr[29] += 5.0 / 3.0 * KE * (s2 * I - 1.0) + M / 2.0 * (U * U * I - vb2);
    }
}

} // namespace tervane
