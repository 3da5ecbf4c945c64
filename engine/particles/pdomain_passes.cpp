// Book-keeping passes of the particle cycle: activation, gradual burn, deactivation, caps and
// sums.
#include "particles/pdomain_passes.hpp"

#include "functions/function_eval.hpp"
#include "model/curves.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {
namespace {

float* vel(const ParticleView& v, std::int32_t p) {
    return v.velo + std::int64_t{kParticleVeloStride} * (p - 1);
}
// One factor is widened to double first, so the products and the sum are formed in double although
// the arrays hold floats.
template <class T> double sq3(const T* a) {
    return static_cast<double>(a[0]) * a[0] + static_cast<double>(a[1]) * a[1] +
           static_cast<double>(a[2]) * a[2];
}
// The radius is stored twice, in rad and as the fourth coordinate word. Both must change together,
// or readers of the two arrays would disagree.
void set_radius(const ParticleView& v, std::int32_t p, double r) {
    v.rad[p - 1] = static_cast<float>(r);
    v.coord[std::int64_t{kParticleCoordStride} * (p - 1) + 3] = static_cast<float>(r);
}
// A null array means that no particle is embedded; otherwise the first of the particle's two words
// decides.
bool embedded(const std::int32_t* element, std::int32_t p) {
    return element != nullptr && element[2 * std::int64_t{p - 1}] != 0;
}

} // namespace

// Particles with a burn function in ci[1] are left to pdomain_gradual_burn, so the two passes
// never handle the same particle in one state.
std::int32_t pdomain_instant_activation(const ParticleView& v, const std::int32_t* fdet, double t) {
    std::int32_t lit = 0;
    for (std::int32_t p = v.n_air + 1; p <= v.n_gas(); ++p) {
        float* ci = v.cinit + 5 * std::int64_t{p - 1};
        if (v.active[p - 1] != 0 || fdet[p - 1] != 0 || !(v.tdet[p - 1] <= t) ||
            std::lround(ci[1]) != 0)
            continue;
        v.active[p - 1] = 1;
        set_radius(v, p, ci[4]);
        float* w = v.edet + 5 * std::int64_t{p - 1};
        float* u = vel(v, p);
        double u1[3];
        for (int a = 0; a < 3; ++a)
            u1[a] = u[a] + 0.5 * w[a];
        const double m = v.mass[p - 1];
        // The old velocity must still be in u here. With m = 1, u = (2,0,0), w = (2,0,0) and w[3]
        // = 10, the new speed is 3: eint gains 10 + 0.5 * (4 + 4 - 9) = 9.5 and kinetic energy
        // gains 2.5, together 12 = 10 + 2.
        v.eint[p - 1] =
            static_cast<float>(v.eint[p - 1] + w[3] + 0.5 * m * (sq3(u) + sq3(w) - sq3(u1)));
        for (int a = 0; a < 3; ++a)
            u[a] = static_cast<float>(u1[a]);
        // Clearing edet keeps the released energy from being counted again in the wc sum of
        // pdomain_subdomain_sums.
        std::fill_n(w, 5, 0.0f);
        ci[2] = 0.0f;
        lit = 1;
    }
    return lit;
}

std::int32_t pdomain_gradual_burn(const ParticleView& v, const std::int32_t* fdet,
                                  const float* vthermal, double t, double dt,
                                  double velocity_factor) {
    std::int32_t burnt = 0;
    for (std::int32_t p = v.n_air + 1; p <= v.n_gas(); ++p) {
        float* ci = v.cinit + 5 * std::int64_t{p - 1};
        const std::int32_t k = static_cast<std::int32_t>(std::lround(ci[1]));
        // f is the fraction not yet burnt; it falls to 0 over the cycles, and the particle is
        // skipped from then on.
        const double f = ci[2];
        if (fdet[p - 1] != 0 || k == 0 || !(f > 0.0)) continue;
        const double T =
            velocity_factor * velocity_factor * 0.0011626274790614843 * vthermal[p - 1];
        // An ignition temperature of 0 means none: such a particle burns from its arrival time.
        const bool hot = ci[0] != 0.0f && T > ci[0];
        if (!(hot || t >= v.tdet[p - 1])) continue;
        // The temperature must be in the evaluation context before curve_value runs, so that a
        // burn function depending on it sees this particle's value.
        eval_context[kContextTemperature] = T;
        const double r = curve_value(k, t);
        // A burn time that is not positive burns what is left at once.
        const double df = r > 0.0 ? std::min(dt / r, f) : f;
        float* w = v.edet + 5 * std::int64_t{p - 1};
        float* u = vel(v, p);
        double u1[3];
        for (int a = 0; a < 3; ++a)
            u1[a] = u[a] + df * w[a];
        const double m = v.mass[p - 1];
        // Total energy rises by df times (w[3] + m |w|^2 / 2). The change in kinetic energy is
        // taken back out of eint, so the split between the two does not alter the sum.
        v.eint[p - 1] = static_cast<float>(v.eint[p - 1] + df * (w[3] + 0.5 * m * sq3(w)) +
                                           0.5 * m * (sq3(u) - sq3(u1)));
        for (int a = 0; a < 3; ++a)
            u[a] = static_cast<float>(u1[a]);
        const double f1 = f - df;
        // The radius is linear in the unburnt fraction, from ci[3] at 1 to ci[4] at 0. With ci[3]
        // = 1, ci[4] = 3 and f1 = 0.25 it is 2.5.
        set_radius(v, p, ci[4] + f1 * (ci[3] - ci[4]));
        ci[2] = static_cast<float>(f1);
        // The stored float is tested, so a remainder too small for a float also ends the burn.
        // Until then edet must stay whole, because each cycle takes its share from the same words.
        if (ci[2] == 0.0f) {
            // The arrival time is replaced by the time at which the burn ended.
            v.tdet[p - 1] = static_cast<float>(t);
            std::fill_n(w, 5, 0.0f);
            v.active[p - 1] = 1;
        }
        burnt = 1;
    }
    return burnt;
}

void pdomain_velocity_caps(const ParticleView& v, double cap_gas, double cap_soil) {
    const auto cap = [&](std::int32_t first, std::int32_t last, double c) {
        if (!(c > 0.0 && c < 1e20)) return;
        for (std::int32_t p = first; p <= last; ++p) {
            float* u = vel(v, p);
            const double s = std::sqrt(sq3(u));
            // A particle at rest leaves here too, so the division by s below never meets 0. For u
            // = (3,4,0) and a cap of 2.5 the factor is 0.5 and u becomes (1.5,2,0).
            if (s <= c) continue;
            for (int a = 0; a < 3; ++a)
                u[a] = static_cast<float>(u[a] * (c / s));
        }
    };
    cap(v.n_gas() + 1, v.n_tot(), cap_soil);
    cap(1, v.n_gas(), cap_gas);
}

void pdomain_book_released(const ParticleView& v, const std::int32_t* element, double& released) {
    for (std::int32_t p = 1; p <= v.n_tot(); ++p) {
        // The value -1 in eint is the booked mark, so a particle is added once however often the
        // pass runs.
        if (embedded(element, p) || v.leak[p - 1] != 1 || v.eint[p - 1] == -1.0f) continue;
        released += v.eint[p - 1] + 0.5 * v.mass[p - 1] * sq3(vel(v, p));
        v.eint[p - 1] = -1.0f;
    }
}

void pdomain_particle_deaths(const ParticleView& v, const float* tdeath, double t) {
    std::int32_t last_function = 0;
    double last_value = 0.0;
    for (std::int32_t p = 1; p <= v.n_tot(); ++p) {
        const double d = tdeath[p - 1];
        if (d >= 0.0) {
            // The comparison is strict: a time of 0 deactivates as soon as t is above 0. The pass
            // sets leak but never clears it, so a curve that falls back to 0 does not revive a
            // particle.
            if (t > d) v.leak[p - 1] = 1;
            continue;
        }
        const std::int32_t k = static_cast<std::int32_t>(std::lround(std::abs(d)));
        // The value can be reused because t is the same for the whole call; -12 stands for
        // function 12.
        if (k != last_function) {
            last_function = k;
            last_value = curve_value(k, t);
        }
        if (last_value > 0.0) v.leak[p - 1] = 1;
    }
}

void pdomain_momentum_sums(const ParticleView& v, std::array<std::array<double, 3>, 4>& momentum) {
    // The ends are cumulative, so each kind starts right after the one before. A kind without
    // particles gives an empty range, such as 11 to 10.
    const std::int32_t ends[4] = {v.n_air, v.n_gas(), v.n_dp(), v.n_tot()};
    std::int32_t first = 1;
    for (int kind = 0; kind < 4; ++kind) {
        double s[3] = {0.0, 0.0, 0.0};
        for (std::int32_t p = first; p <= ends[kind]; ++p) {
            if (v.leak[p - 1] != 0) continue;
            const float* u = vel(v, p);
            for (int a = 0; a < 3; ++a)
                s[a] += static_cast<double>(v.mass[p - 1]) * u[a];
        }
        if (s[0] != 0.0 || s[1] != 0.0 || s[2] != 0.0)
            for (int a = 0; a < 3; ++a)
                momentum[static_cast<std::size_t>(kind)][static_cast<std::size_t>(a)] += s[a];
        first = ends[kind] + 1;
    }
}

std::int32_t pdomain_subdomain_sums(const ParticleView& v, const std::int32_t* type,
                                    const std::int32_t* element, const float* reactant,
                                    const float* oxygen,
                                    std::array<SubdomainSums, kSubdomainSumRecords>& sums) {
    sums.fill(SubdomainSums{});
    std::int32_t top = 0;
    for (std::int32_t p = 1; p <= v.n_tot(); ++p) {
        const std::int32_t s = type[p - 1];
        if (s < 1 || s > kSubdomainSumRecords) continue;
        // The largest index is taken before the leak test, so a sub-domain whose particles are all
        // out of play still counts.
        top = std::max(top, s);
        if (v.leak[p - 1] == 1 && !embedded(element, p)) continue;
        SubdomainSums& r = sums[static_cast<std::size_t>(s - 1)];
        const double m = v.mass[p - 1];
        const float* u = vel(v, p);
        // An embedded particle with leak 1 gets this far but adds no mass, momentum or count, just
        // its energy below.
        if (v.leak[p - 1] == 0) {
            r.mass += m;
            for (int a = 0; a < 3; ++a)
                r.momentum[a] += m * u[a];
            ++r.count;
            if (p <= v.n_air) r.oxygen += oxygen[p - 1];
        }
        if (p > v.n_air && p <= v.n_gas()) {
            const float* w = v.edet + 5 * std::int64_t{p - 1};
            // Once a particle has burnt out, its edet words are 0 and just the reactant term
            // remains.
            r.wc += w[3] + reactant[p - 1] + 0.5 * m * sq3(w);
        } else if (p > v.n_gas()) {
            r.wk += 0.5 * m * sq3(u);
        }
    }
    return top;
}

} // namespace tervane
