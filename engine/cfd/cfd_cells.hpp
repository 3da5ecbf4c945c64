#pragma once
// The per-cell bodies of one CFD advance: face factors, velocity, blocked-cell transfer,
// density and energy, mass weights, the three advection steps with the mixture equation of
// state, and diffusion. Each body reads what it needs of the neighbours and writes only its
// own cell, so the same bodies serve a device kernel (one thread per cell) and the host loop
// over z-layers. Sums and maxima go to the caller's layer slot.
//
// Cells (i, j, k) from 0, c = (k ny + j) nx + i; planes of an array at p N + c; velocities
// four floats per cell. Neighbours across a box face are the cell itself.

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__CUDACC__)
#define TERVANE_HD __host__ __device__
#else
#define TERVANE_HD
#endif

namespace tervane::cfd {

struct GridParams {
    float box_min[3] = {0, 0, 0}, box_max[3] = {0, 0, 0}, cell_size[3] = {1, 1, 1};
    std::uint32_t dims[3] = {1, 1, 1};
    std::int32_t bc_lower[3] = {0, 0, 0}, bc_upper[3] = {0, 0, 0};
    std::int32_t thick_structure = 0;
    std::uint32_t cell_count = 1;
    std::int32_t advection_scheme = 1;
};

struct GasParams {
    float he_density = 0, jwl[6] = {0, 0, 0, 0, 0, 0}, det_velocity = 0, ambient_pressure = 0;
    float air_density = 0, air_sound_speed = 0, velocity_cap = 0, unread[4] = {0, 0, 0, 0};
    float extra_viscosity = 0;
};

// The cell state and the advance's work arrays.
struct Cells {
    std::int32_t* block = nullptr;
    float *density = nullptr, *energy = nullptr, *pressure = nullptr, *velocity = nullptr;
    float *omega = nullptr, *det_energy = nullptr, *light_time = nullptr, *eta = nullptr;
    float *prop = nullptr, *imperm = nullptr, *dbuf = nullptr, *ebuf = nullptr;
    std::uint16_t* face_factor = nullptr; // 18 per cell, half precision (half_bits)
    float* boundary_term = nullptr;
    float *density_share = nullptr, *energy_share = nullptr; // 6 planes
    float *next_energy = nullptr, *next_density = nullptr;   // also air and products mass
    float *div_v = nullptr, *int_energy_total = nullptr, *kin_energy_total = nullptr;
    float *mass_omega = nullptr, *mass_det_energy = nullptr, *momentum = nullptr; // momentum 4
    float* prop_mass = nullptr;                                                   // 13 per cell
    float* donor = nullptr; // kDonor per cell, see donor_record
};

// Sums and maxima of one z-layer.
struct LayerSums {
    double released = 0, boundary = 0, energy_content = 0, kinetic_content = 0;
    float max_abs_div = 0, max_sound_sq = 0, max_speed_sq = 0;
    bool dense_explosive = false;
};

// The step's scalar inputs.
struct StepInput {
    float dt = 0, time = 0, ambient_pressure = 0, share_factor = 1;
};

inline constexpr int kProps = 13;
// Face factors per cell: density, speed and energy, each for faces 0-5.
inline constexpr int kFaceFactors = 18;
// What the donor-cell pass reads of each cell it takes gas from, side by side: the properties,
// then density, products fraction, detonation energy, omega, energy and velocity (two cache
// lines at most, where the property planes of the neighbours would be thirteen lines in planes
// a power of two apart). The pass reads nothing else of a neighbour, so the host may update a
// cell's state in the same pass while its neighbours still take gas from it.
inline constexpr int kDonor = 21;
inline constexpr int kDonorDensity = 13, kDonorEta = 14, kDonorDetEnergy = 15, kDonorOmega = 16,
                     kDonorEnergy = 17, kDonorVelocity = 18;

// A float rounded to the nearest half-precision value (ties to even); the factors lie in
// [0, 2], where every value is a normal half or 0.
TERVANE_HD inline float round_half(float x) {
    if (x == 0.0f || !(std::fabs(x) >= 6.103515625e-05f) || !(std::fabs(x) < 65504.0f)) return x;
    std::uint32_t b;
    std::memcpy(&b, &x, 4);
    b += 0x0FFFu + ((b >> 13) & 1u);
    b &= ~0x1FFFu;
    std::memcpy(&x, &b, 4);
    return x;
}

// A face factor in 16 bits. Face factors are 0, 1, half-precision values in [0.5, 2] (from
// round_half) or NaN, which the half format holds exactly; a NaN keeps its sign and the top of
// its payload (all of the NaN an invalid operation gives). Half the bytes of a float, and the
// face factors are the largest array the advection reads of its neighbours.
TERVANE_HD inline std::uint16_t half_bits(float x) {
    std::uint32_t b;
    std::memcpy(&b, &x, 4);
    const std::uint32_t sign = (b >> 16) & 0x8000u, mag = b & 0x7FFFFFFFu;
    if (mag == 0) return static_cast<std::uint16_t>(sign);
    if (mag >= 0x7F800000u)
        return static_cast<std::uint16_t>(
            sign | 0x7C00u | (mag > 0x7F800000u ? 0x200u | ((mag >> 13) & 0x3FFu) : 0u));
    return static_cast<std::uint16_t>(sign | ((mag - 0x38000000u) >> 13));
}

inline constexpr std::uint16_t kHalfOne = 0x3C00u;

// Most factors are 1 (flat gas, and the speed and energy factors of the first scheme), which
// is taken without the conversion.
TERVANE_HD inline float half_value(std::uint16_t h) {
    if (h == kHalfOne) return 1.0f;
    const std::uint32_t mag = h & 0x7FFFu;
    std::uint32_t b = (mag << 13) + 0x38000000u;
    if (mag >= 0x7C00u) b += 0x38000000u; // infinity and NaN: all exponent bits
    if (mag == 0) b = 0;
    b |= (std::uint32_t{h} & 0x8000u) << 16;
    float x;
    std::memcpy(&x, &b, 4);
    return x;
}

struct Index {
    std::int64_t c = 0, lo[3] = {0, 0, 0}, up[3] = {0, 0, 0};
    std::int32_t a[3] = {0, 0, 0};
};

TERVANE_HD inline Index cell_index(const GridParams& g, std::int32_t i, std::int32_t j,
                                   std::int32_t k) {
    Index x;
    const std::int64_t nx = g.dims[0], ny = g.dims[1], nz = g.dims[2];
    x.a[0] = i;
    x.a[1] = j;
    x.a[2] = k;
    x.c = (k * ny + j) * nx + i;
    const std::int64_t stride[3] = {1, nx, nx * ny};
    const std::int64_t n[3] = {nx, ny, nz};
    for (int d = 0; d < 3; ++d) {
        x.lo[d] = x.a[d] > 0 ? x.c - stride[d] : x.c;
        x.up[d] = x.a[d] + 1 < n[d] ? x.c + stride[d] : x.c;
    }
    return x;
}

TERVANE_HD inline float speed_of(const float* v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Minimum and maximum without the library calls (no NaN care needed where they are used: a NaN
// speed is zeroed on its own).
TERVANE_HD inline float minf(float a, float b) {
    return b < a ? b : a;
}
TERVANE_HD inline float maxf(float a, float b) {
    return a < b ? b : a;
}

TERVANE_HD inline float clampf(float y, float lo, float hi) {
    return y < lo ? lo : (y > hi ? hi : y);
}

// The speed of every cell, formed once for the face factors of it and its six neighbours;
// kin_energy_total is free until the mass weighting and holds them.
TERVANE_HD inline void cell_speed(const Cells& s, std::int64_t c) {
    s.kin_energy_total[c] = speed_of(s.velocity + 4 * c);
}

// The limited factor of a cell value q whose face value is q + sg, kept within [lo, hi].
TERVANE_HD inline float limited_factor(float q, float sg, float lo, float hi) {
    const float r = minf(maxf(q + sg, lo), hi);
    return round_half(clampf(r / q, 0.5f, 2.0f));
}

// Limited face factors of density, speed and energy (speeds from cell_speed). Factors left at
// 1 or shut to 0 are already half-precision values.
TERVANE_HD inline void flux_sf(const GridParams& g, const Cells& s, const Index& x) {
    const std::int64_t c = x.c;
    const float* speed = s.kin_energy_total;
    std::uint16_t* out = s.face_factor + kFaceFactors * c;
    if (s.block[c] == 2) {
        for (int p = 0; p < kFaceFactors; ++p)
            out[p] = kHalfOne;
        return;
    }
    const std::int32_t scheme = g.advection_scheme;
    const float q0 = s.density[c], q1 = speed[c], q2 = s.energy[c];
    const bool on0 = q0 > 0.0f, on1 = scheme > 1 && q1 > 0.0f;
    for (int d = 0; d < 3; ++d) {
        const std::int64_t L = x.lo[d], U = x.up[d];
        const float q0L = s.density[L], q0U = s.density[U];
        const float q1L = speed[L], q1U = speed[U];
        const float q2L = s.energy[L], q2U = s.energy[U];
        const float lo0 = minf(q0, minf(q0L, q0U)), lo1 = minf(q1, minf(q1L, q1U)),
                    lo2 = minf(q2, minf(q2L, q2U));
        const float hi0 = maxf(q0, maxf(q0L, q0U)), hi1 = maxf(q1, maxf(q1L, q1U)),
                    hi2 = maxf(q2, maxf(q2L, q2U));
        const float sg0 = (q0U - q0L) * 0.25f, sg1 = ((q1U - q1L) * 0.8f) * 0.25f,
                    sg2 = ((q2U - q2L) * 0.8f) * 0.25f;
        const bool on2 = scheme > 1 && sg2 != 0.0f;
        // A flat cell value (no difference across it) keeps its factor at 1: q + 0 lies in
        // [lo, hi], and q / q is 1 for any finite q > 0.
        const bool lim0 = on0 && !(sg0 == 0.0f && q0 <= 3.40282347e38f);
        const bool lim1 = on1 && !(sg1 == 0.0f && q1 <= 3.40282347e38f);
        for (int side = 0; side < 2; ++side) {
            const int face = 2 * d + side;
            // Only a limited factor is converted; 1 and 0 have their codes.
            std::uint16_t f0 = kHalfOne, f1 = kHalfOne, f2 = kHalfOne;
            if (s.block[side == 0 ? L : U] == 2) {
                f0 = f1 = f2 = 0;
            } else if (scheme != 3) {
                const float sign = side == 0 ? -1.0f : 1.0f;
                if (lim0) f0 = half_bits(limited_factor(q0, sign * sg0, lo0, hi0));
                if (lim1) f1 = half_bits(limited_factor(q1, sign * sg1, lo1, hi1));
                if (on2) f2 = half_bits(limited_factor(q2, sign * sg2, lo2, hi2));
            }
            out[face] = f0;
            out[face + 6] = f1;
            out[face + 12] = f2;
        }
    }
}

// a / b for b > 0, where a zero a (of either sign) is its own quotient and needs no division.
TERVANE_HD inline float quotient(float a, float b) {
    return a == 0.0f && b > 0.0f ? a : a / b;
}

// A pressure over the open part of a face, p / (1 - f); an open cell (f = 0) divides by 1, which
// changes nothing, so the division is left out there.
TERVANE_HD inline float open_pressure(float p, float f) {
    return f == 0.0f ? p : p / (1.0f - f);
}

// New velocity from the pressure differences, with the boundary kinds of the box.
TERVANE_HD inline void velocity_update(const GridParams& g, const GasParams& gas, const Cells& s,
                                       const Index& x, const StepInput& in) {
    const std::int64_t c = x.c;
    float* v = s.velocity + 4 * c;
    if (s.block[c] >= 2) {
        const double v2 = double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2];
        s.energy[c] = static_cast<float>(s.energy[c] + 0.5 * s.density[c] * v2);
        v[0] = v[1] = v[2] = v[3] = 0.0f;
        s.boundary_term[c] = 0.0f;
        return;
    }
    const float w = s.omega[c];
    if (w == 0.0f) {
        v[0] = v[1] = v[2] = v[3] = 0.0f;
        s.boundary_term[c] = 0.0f;
        return;
    }
    const float rho = s.density[c], p_amb = in.ambient_pressure, f = s.imperm[c];
    const float Q = w * (w + 1.0f) * s.energy[c];
    const float cs = std::sqrt(Q / rho), Z = std::sqrt(Q * rho);
    const float speed = speed_of(v);
    const float G = speed > 0.01f * cs ? 1.0f - std::exp(-0.5f * cs / speed) : 1.0f;
    const float E = 1.0f - G;
    const float rho_f = (gas.air_density / 1.3f) * 0.1f;
    const float et = s.eta[c];
    const bool mixture = et > 0.01f && et < 0.999f;
    const std::int32_t n[3] = {static_cast<std::int32_t>(g.dims[0]),
                               static_cast<std::int32_t>(g.dims[1]),
                               static_cast<std::int32_t>(g.dims[2])};
    float wv[3] = {0, 0, 0}, bterm = 0.0f;
    for (int d = 0; d < 3; ++d) {
        const std::int64_t L = x.lo[d], U = x.up[d];
        if (s.block[L] == 2 || s.block[U] == 2) continue;
        const float vd = v[d];
        // At rest the ratio is 0 wherever it is used (cs > 0).
        const double ratio = vd == 0.0f ? 0.0 : std::fabs(vd) / cs;
        const double phi = cs > 0.0f ? 1.0 - (2.0 / 3.0) * (ratio < 1.0 ? ratio : 1.0) : 1.0;
        const float T = static_cast<float>(Z * phi * vd);
        const bool lower_char = x.a[d] == 0 && g.bc_lower[d] == 0;
        const bool upper_char = x.a[d] == n[d] - 1 && g.bc_upper[d] == 0;
        if (lower_char) bterm = p_amb - T;
        if (upper_char) bterm = p_amb + T;
        float PL, PU;
        if (x.a[d] == 0 && g.bc_lower[d] == 2)
            PL = p_amb;
        else
            PL = open_pressure(lower_char ? p_amb - T : s.pressure[L], s.imperm[L]);
        if (x.a[d] == n[d] - 1 && g.bc_upper[d] == 2)
            PU = p_amb;
        else
            PU = open_pressure(upper_char ? p_amb + T : s.pressure[U], s.imperm[U]);
        float F = 1.0f;
        if (!(double(speed) <= 0.1 * double(cs))) {
            if (g.advection_scheme == 1)
                F = mixture && 10.0f * gas.air_density < rho && rho < 0.5f * gas.he_density
                        ? 0.85f + 0.35f * std::fabs(vd) / speed
                        : 1.0f;
            else
                F = E * (0.95f + 0.05f * std::fabs(vd) / speed) + G;
        }
        const float rmax = maxf(rho, maxf(0.2f * (s.density[L] + s.density[U]), rho_f));
        float alpha = quotient(0.5f * (PL - PU), rmax * g.cell_size[d]);
        if (vd * alpha > 0.0f)
            alpha = F * alpha * (1.0f - 0.5f * maxf(s.imperm[L], maxf(s.imperm[U], f)));
        float wd = vd + alpha * in.dt;
        if (lower_char && wd > 0.0f) wd = static_cast<float>(0.99 * wd);
        if (upper_char && wd < 0.0f) wd = static_cast<float>(0.99 * wd);
        wv[d] = wd;
    }
    const float ws = speed_of(wv);
    if (std::isnan(ws)) {
        wv[0] = wv[1] = wv[2] = 0.0f;
    } else if (gas.velocity_cap > 0.0f && ws > gas.velocity_cap) {
        const float r = gas.velocity_cap / ws;
        for (float& q : wv)
            q *= r;
    }
    v[0] = wv[0];
    v[1] = wv[1];
    v[2] = wv[2];
    v[3] = 0.0f;
    s.boundary_term[c] = bterm;
}

TERVANE_HD inline float empty_density(const GasParams& gas) {
    return 1.0e-5f * gas.air_density / 1.2f;
}

// A blocked cell passes its gas to its open neighbours' share slots.
TERVANE_HD inline void block_flux(const GridParams& g, const GasParams& gas, const Cells& s,
                                  const Index& x, const StepInput& in) {
    const std::int64_t N = g.cell_count, c = x.c;
    for (int m = 0; m < 6; ++m)
        s.density_share[m * N + c] = s.energy_share[m * N + c] = 0.0f;
    const float e = s.energy[c];
    if (s.block[c] != 2 || !(e > 0.0f)) return;
    const float rho_min = empty_density(gas);
    std::int64_t nb[6];
    int A = 0, B = 0;
    for (int d = 0; d < 3; ++d) {
        nb[2 * d] = x.lo[d];
        nb[2 * d + 1] = x.up[d];
    }
    for (std::int64_t t : nb) {
        if (s.block[t] != 2) ++A;
        if (s.block[t] == 0) ++B;
    }
    const float rho = s.density[c];
    auto empty = [&] {
        s.pressure[c] = 0.0f;
        s.energy[c] = 0.0f;
        s.density[c] = rho_min;
    };
    if (A == 0) {
        s.ebuf[c] += e;
        s.dbuf[c] = static_cast<float>(s.dbuf[c] + (double(rho) - rho_min));
        empty();
        return;
    }
    if (g.bc_lower[0] == 2) {
        s.dbuf[c] = s.ebuf[c] = 0.0f;
        empty();
        return;
    }
    const int k = B > 0 ? B : A;
    const float share_rho = (rho + s.dbuf[c]) / k;
    const float share_e = ((e + s.ebuf[c]) / k) * in.share_factor;
    for (int m = 0; m < 6; ++m) {
        const std::int32_t fl = s.block[nb[m]];
        if (B > 0 ? fl != 0 : fl == 2) continue;
        s.density_share[m * N + c] = share_rho;
        s.energy_share[m * N + c] = share_e;
    }
    s.dbuf[c] = s.ebuf[c] = 0.0f;
    empty();
}

// Gathers the shares that point at the cell: for each face in turn the cells whose neighbour
// across that face it is, in ascending cell order (at a box face the cell itself comes first
// on the lower side and last on the upper side).
TERVANE_HD inline void block_flux_gather(const GridParams& g, const Cells& s, const Index& x) {
    const std::int64_t N = g.cell_count, c = x.c;
    const std::int64_t stride[3] = {1, static_cast<std::int64_t>(g.dims[0]),
                                    static_cast<std::int64_t>(g.dims[0]) * g.dims[1]};
    float dsum = 0.0f, esum = 0.0f;
    auto take = [&](int m, std::int64_t from) {
        dsum += s.density_share[m * N + from];
        esum += s.energy_share[m * N + from];
    };
    for (int d = 0; d < 3; ++d) {
        const std::int32_t n = static_cast<std::int32_t>(g.dims[d]);
        // Face 2d (lower): cells whose lower neighbour is c.
        if (x.a[d] == 0) take(2 * d, c);
        if (x.a[d] + 1 < n) take(2 * d, c + stride[d]);
        // Face 2d + 1 (upper): cells whose upper neighbour is c.
        if (x.a[d] > 0) take(2 * d + 1, c - stride[d]);
        if (x.a[d] == n - 1) take(2 * d + 1, c);
    }
    s.dbuf[c] += dsum;
    s.ebuf[c] += esum;
}

// Releases the held-back gas into an open cell, products only up to their reference density.
TERVANE_HD inline void block_flux_empty_buffer(const GridParams& g, const Cells& s,
                                               const Index& x) {
    const std::int64_t N = g.cell_count, c = x.c;
    if (s.block[c] == 2) return;
    const float rho = s.density[c], db = s.dbuf[c];
    float beta = 1.0f;
    const float rho0 = s.prop[c], A = s.prop[2 * N + c];
    if (A > 0.0f && rho0 > 0.0f && db > 0.0f)
        beta = static_cast<float>(fmin(1.0, fmax(0.0, double(rho0) - rho) / db));
    const float dr = db * beta, de = s.ebuf[c] * beta;
    const float r1 = rho + dr;
    if (dr > 0.0f) {
        float* v = s.velocity + 4 * c;
        const float r = rho / r1;
        for (int q = 0; q < 4; ++q)
            v[q] *= r;
    }
    s.energy[c] += de;
    s.density[c] = r1;
    s.ebuf[c] -= de;
    s.dbuf[c] -= dr;
}

TERVANE_HD inline float cell_volume(const GridParams& g) {
    return (g.cell_size[0] * g.cell_size[1]) * g.cell_size[2];
}

// Divergence, release at the lighting time, afterburning and half the compression work.
TERVANE_HD inline void density_energy_update(const GridParams& g, const Cells& s, const Index& x,
                                             const StepInput& in, LayerSums& sums) {
    const std::int64_t N = g.cell_count, c = x.c;
    const float V = cell_volume(g), dt = in.dt;
    float div = 0.0f;
    for (int d = 0; d < 3; ++d) {
        const std::int32_t n = static_cast<std::int32_t>(g.dims[d]);
        if (n <= 1) continue;
        const float vL = s.velocity[4 * x.lo[d] + d], vU = s.velocity[4 * x.up[d] + d];
        const float h = g.cell_size[d];
        if (x.a[d] == 0 && g.bc_lower[d] == 1)
            div += quotient(vL + vU, 2.0f * h);
        else if (x.a[d] == n - 1 && g.bc_upper[d] == 1)
            div += (vL + vU) / (-2.0f * h);
        else
            div += quotient(vU - vL, 2.0f * h);
    }
    const float rho = s.density[c], p = s.pressure[c], et = s.eta[c], tl = s.light_time[c];
    float e = s.energy[c];
    float released = 0.0f;
    if (tl > 0.0f && tl < in.time && et > 0.0f) {
        const float delta = s.det_energy[c] * rho * et;
        e += delta;
        released = delta * V;
        s.light_time[c] = -1.0f;
        s.det_energy[c] = 0.0f;
    }
    float* S6 = s.prop + 6 * N + c;
    const float S7 = s.prop[7 * N + c], S8 = s.prop[8 * N + c], S9 = s.prop[9 * N + c];
    float* S10 = s.prop + 10 * N + c;
    if (*S6 > 0.0f && S7 > 0.0f && double(et) > 1.0e-6 && tl < in.time) {
        float dQ = 0.0f, dl = 0.0f;
        bool burn = false;
        if (S8 == 0.0f && S9 == 0.0f) {
            dQ = *S6 * (1.0f - std::exp(-dt / S7));
            dl = *S10 * (dQ / *S6);
            burn = true;
        } else if (p > 0.0f && *S10 < 1.0f) {
            dl = minf(S7 * std::pow(1.0f - *S10, S8) * std::pow(p, S9) * dt, 1.0f - *S10);
            dQ = *S6 * dl / (1.0f - *S10);
            burn = true;
        }
        if (burn) {
            *S6 -= dQ;
            *S10 += dl;
            e += rho * et * dQ;
            released += V * rho * et * dQ;
        }
    }
    s.div_v[c] = div;
    const float arg = -div * dt;
    const float decay = arg == 0.0f ? 1.0f : std::exp(arg); // at rest: exp(0) without the call
    s.energy[c] = maxf(0.0f, e * decay - 0.5f * p * div * dt);
    s.int_energy_total[c] = static_cast<float>((double(e) - 0.5 * double(p) * div * dt) * V);
    s.next_energy[c] = rho * (1.0f - et) * V; // air mass
    s.next_density[c] = rho * et * V;         // products mass
    sums.released += released;
    sums.max_abs_div = maxf(sums.max_abs_div, std::fabs(div));
}

// The cell's donor record (after the density and energy update).
TERVANE_HD inline void donor_record(const GridParams& g, const Cells& s, const Index& x) {
    const std::int64_t N = g.cell_count, c = x.c;
    float* dr = s.donor + kDonor * c;
    for (int k = 0; k < kProps; ++k)
        dr[k] = s.prop[k * N + c];
    dr[kDonorDensity] = s.density[c];
    dr[kDonorEta] = s.eta[c];
    dr[kDonorDetEnergy] = s.det_energy[c];
    dr[kDonorOmega] = s.omega[c];
    dr[kDonorEnergy] = s.energy[c];
    const float* v = s.velocity + 4 * c;
    for (int q = 0; q < 3; ++q)
        dr[kDonorVelocity + q] = v[q];
}

// The running totals of one cell during the donor-cell pass.
struct CellTotals {
    float pm[kProps];
    float mom[3], ma, mp, kin, mdet, mom_w, eint, Bv;
};

// What moves with the gas, weighted by the cell's air and products mass, from its donor
// record.
TERVANE_HD inline void mass_totals(const float* dr, float ma, float mp, CellTotals& t) {
    const float m = ma + mp;
    const float* v = dr + kDonorVelocity;
    t.ma = ma;
    t.mp = mp;
    t.mom_w = dr[kDonorOmega] * m;
    t.mdet = dr[kDonorDetEnergy] * mp;
    t.mom[0] = m * v[0];
    t.mom[1] = m * v[1];
    t.mom[2] = m * v[2];
    t.kin = 0.5f * m * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int k = 0; k <= 10; ++k)
        t.pm[k] = mp * dr[k];
    t.pm[11] = ma * dr[11];
    t.pm[12] = m * dr[12];
}

// Everything that moves with the gas, weighted by its mass; and the cell's donor record.
TERVANE_HD inline void mass_weight(const GridParams& g, const Cells& s, const Index& x) {
    const std::int64_t c = x.c;
    donor_record(g, s, x);
    CellTotals t;
    mass_totals(s.donor + kDonor * c, s.next_energy[c], s.next_density[c], t);
    s.mass_omega[c] = t.mom_w;
    s.mass_det_energy[c] = t.mdet;
    float* mom = s.momentum + 4 * c;
    mom[0] = t.mom[0];
    mom[1] = t.mom[1];
    mom[2] = t.mom[2];
    mom[3] = 0.0f;
    s.kin_energy_total[c] = t.kin;
    float* pm = s.prop_mass + kProps * c;
    for (int k = 0; k < kProps; ++k)
        pm[k] = t.pm[k];
}

#if defined(__GNUC__) && !defined(__clang__) && !defined(__CUDACC__)
#define TERVANE_UNROLL _Pragma("GCC unroll 16")
#define TERVANE_INLINE __attribute__((always_inline)) inline
#else
#define TERVANE_UNROLL
#define TERVANE_INLINE inline
#endif

// One face of the donor-cell pass: side 0 the lower face along d, 1 the upper one.
template <int side>
TERVANE_HD TERVANE_INLINE void advect_face(const GridParams& g, const Cells& s, const Index& x,
                                           int d, std::int32_t n_d, float A, float dt,
                                           CellTotals& t) {
    const std::int64_t c = x.c;
    const std::int64_t nb = side == 0 ? x.lo[d] : x.up[d];
    const bool box_face = side == 0 ? x.a[d] == 0 : x.a[d] == n_d - 1;
    const float sum =
        s.donor[kDonor * nb + kDonorVelocity + d] + s.donor[kDonor * c + kDonorVelocity + d];
    float u = side == 0 ? -sum / 2.0f : sum / 2.0f;
    if (side == 0 && x.a[d] == 0 && g.bc_lower[d] == 1) u = 0.0f;
    if (side == 1 && x.a[d] == n_d - 1 && g.bc_upper[d] == 1) u = 0.0f;
    const bool own = u > 0.0f;
    const std::int64_t D = own ? c : nb;
    const int face = own ? 2 * d + side : 2 * d + (1 - side);
    const std::uint16_t* ff = s.face_factor + kFaceFactors * D + face;
    const float fr = half_value(ff[0]), fs = half_value(ff[6]), fe = half_value(ff[12]);
    const float W = (A * (u * fr)) * dt;
    const float* pD = s.donor + kDonor * D;
    const float M = pD[kDonorDensity] * W;
    const float etaD = pD[kDonorEta];
    const float Mp = etaD * M, Ma = (1.0f - etaD) * M;
    TERVANE_UNROLL
    for (int k = 0; k <= 10; ++k)
        t.pm[k] = t.pm[k] - Mp * pD[k];
    t.pm[11] = static_cast<float>(t.pm[11] - (1.0 - etaD) * double(M) * double(pD[11]));
    t.pm[12] = t.pm[12] - M * pD[12];
    const float* vD = pD + kDonorVelocity;
    t.mom[0] -= M * fs * vD[0];
    t.mom[1] -= M * fs * vD[1];
    t.mom[2] -= M * fs * vD[2];
    t.mp -= Mp;
    t.ma -= Ma;
    t.kin -= 0.5f * M * fs * fs * (vD[0] * vD[0] + vD[1] * vD[1] + vD[2] * vD[2]);
    t.mdet -= pD[kDonorDetEnergy] * Mp;
    t.mom_w -= pD[kDonorOmega] * M;
    t.eint -= pD[kDonorEnergy] * W * fe;
    if (box_face) t.Bv += W;
}

// The six faces of the donor-cell pass on the cell's totals; returns the cell's boundary
// term. Each face flux is formed alike in both cells that share it.
TERVANE_HD TERVANE_INLINE float advect_faces(const GridParams& g, const Cells& s, const Index& x,
                                             const StepInput& in, CellTotals& t) {
    const std::int64_t c = x.c;
    t.Bv = 0.0f;
    const float dt = in.dt;
    const float A[3] = {g.cell_size[1] * g.cell_size[2], g.cell_size[0] * g.cell_size[2],
                        g.cell_size[0] * g.cell_size[1]};
    for (int d = 0; d < 3; ++d) {
        const std::int32_t n_d = static_cast<std::int32_t>(g.dims[d]);
        advect_face<0>(g, s, x, d, n_d, A[d], dt, t);
        advect_face<1>(g, s, x, d, n_d, A[d], dt, t);
    }
    float bt = 0.0f;
    if (t.Bv != 0.0f) {
        const float* v = s.velocity + 4 * c;
        bt = t.Bv * (0.5f * s.density[c] * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) +
                     s.boundary_term[c] + s.energy[c]);
    }
    return bt;
}

// One unsplit donor-cell pass over the six faces, from and to the mass-weighted arrays.
TERVANE_HD inline void advection_step1(const GridParams& g, const Cells& s, const Index& x,
                                       const StepInput& in, LayerSums& sums) {
    const std::int64_t c = x.c;
    CellTotals t;
    float* pm = s.prop_mass + kProps * c;
    TERVANE_UNROLL
    for (int k = 0; k < kProps; ++k)
        t.pm[k] = pm[k];
    t.mom[0] = s.momentum[4 * c];
    t.mom[1] = s.momentum[4 * c + 1];
    t.mom[2] = s.momentum[4 * c + 2];
    t.ma = s.next_energy[c];
    t.mp = s.next_density[c];
    t.kin = s.kin_energy_total[c];
    t.mdet = s.mass_det_energy[c];
    t.mom_w = s.mass_omega[c];
    t.eint = s.int_energy_total[c];
    const float bt = advect_faces(g, s, x, in, t);
    TERVANE_UNROLL
    for (int k = 0; k < kProps; ++k)
        pm[k] = t.pm[k];
    s.momentum[4 * c] = t.mom[0];
    s.momentum[4 * c + 1] = t.mom[1];
    s.momentum[4 * c + 2] = t.mom[2];
    s.next_energy[c] = t.ma;
    s.next_density[c] = t.mp;
    s.kin_energy_total[c] = t.kin;
    s.mass_det_energy[c] = t.mdet;
    s.mass_omega[c] = t.mom_w;
    s.int_energy_total[c] = t.eint;
    s.boundary_term[c] = bt;
    sums.boundary += bt;
}

// Back to per-mass values from the advected totals, the mixture equation of state and the
// artificial viscosity.
TERVANE_HD TERVANE_INLINE void advection_step2_of(const GridParams& g, const GasParams& gas,
                                                  const Cells& s, const Index& x,
                                                  const StepInput& in, const CellTotals& t,
                                                  LayerSums& sums) {
    const std::int64_t N = g.cell_count, c = x.c;
    const float V = cell_volume(g), dt = in.dt;
    const float rho_u = gas.air_density / 1.2f;
    const float ma = t.ma, mp = t.mp, m = ma + mp;
    float e = maxf(0.0f, t.eint / V);
    float rho = m / V;
    float w = 0, et = 0, Q = 0, S[kProps] = {}, P = 0, c2 = 0;
    const float tl = s.light_time[c], div = s.div_v[c];
    if (m > 0.0f) {
        w = t.mom_w / m;
        et = mp / m;
        const float* pm = t.pm;
        if (et > 0.0f) {
            for (int k = 0; k <= 10; ++k)
                S[k] = pm[k] / mp;
            Q = t.mdet / mp;
        }
        S[11] = et < 1.0f ? pm[11] / ma : 0.0f;
        S[12] = pm[12] / m;
        if (w == 0.0f) {
            rho = static_cast<float>((gas.air_density * 1.0e-5) / 1.2);
            e = 0.0f;
            float* v = s.velocity + 4 * c;
            v[0] = v[1] = v[2] = v[3] = 0.0f;
        }
        const float Vr = S[0] != 0.0f ? S[0] / rho : 100000.0f;
        const float Nf = 1.0f / maxf(0.5f, 1.0f - (1.0f - et) * rho * S[11]);
        float p;
        if (double(et) > 1.0e-6 && tl < 0.0f && Vr < 1000.0f) {
            const float A = S[2], B = S[3], R1 = S[4], R2 = S[5];
            const float x1 = R1 * Vr, x2 = R2 * Vr;
            const float ex1 = std::exp(-x1), ex2 = std::exp(-x2);
            p = static_cast<float>(
                double(maxf(0.0f, e) * w * Nf) +
                double(et * (A * (1.0f - w / x1) * ex1 + B * (1.0f - w / x2) * ex2)));
            const float jwl = A * (R1 - w / Vr - w / (R1 * Vr * Vr)) * ex1 +
                              B * (R2 - w / Vr - w / (R2 * Vr * Vr)) * ex2;
            c2 = (w * (w + 1.0f) * e + et * maxf(0.0f, jwl)) / maxf(rho, rho_u);
        } else {
            p = w * Nf * maxf(0.0f, e);
            c2 = w * (w + 1.0f) * e / maxf(rho, rho_u);
            if (tl > 0.0f && double(et) > 1.0e-6 && 0.99 * rho > S[0])
                p += static_cast<float>((0.99 * rho / S[0] - 1.0) * et * S[1]);
            const float cmax = 10.0f * gas.velocity_cap;
            if (cmax > 0.0f && std::sqrt(c2) > cmax) {
                w *= cmax * cmax / c2;
                c2 = cmax * cmax;
            }
        }
        const float h = minf(g.cell_size[0], minf(g.cell_size[1], g.cell_size[2]));
        const float cs = std::sqrt(c2);
        float q = -(div * (h * rho)) * (1.2f * h * maxf(-div, 0.0f) + 0.08f * cs);
        const double C = 2.0 * cs * dt / h;
        if (C < 1.0) q = static_cast<float>((0.5 * C + 0.5) * q);
        if (gas.extra_viscosity > 0.0f)
            q = static_cast<float>(q -
                                   div * (rho * (1.0 - C) * gas.extra_viscosity) / gas.air_density);
        P = p + q;
        if (tl > 0.0f && Vr < 2.0f) {
            sums.dense_explosive = true;
            c2 = gas.det_velocity * gas.det_velocity;
        }
        e = maxf(0.0f, static_cast<float>(double(e) - 0.5 * double(P) * div * dt));
    }
    s.omega[c] = w < 0.01f && double(rho) > 1.0e-4 * rho_u ? 0.4f : w;
    s.det_energy[c] = Q;
    s.eta[c] = et;
    s.energy[c] = e;
    s.density[c] = rho;
    s.pressure[c] = P;
    for (int k = 0; k < kProps; ++k)
        s.prop[k * N + c] = S[k];
    sums.max_sound_sq = maxf(sums.max_sound_sq, c2);
}

// The same from the mass-weighted arrays.
TERVANE_HD inline void advection_step2(const GridParams& g, const GasParams& gas, const Cells& s,
                                       const Index& x, const StepInput& in, LayerSums& sums) {
    const std::int64_t c = x.c;
    CellTotals t;
    const float* pm = s.prop_mass + kProps * c;
    for (int k = 0; k < kProps; ++k)
        t.pm[k] = pm[k];
    t.ma = s.next_energy[c];
    t.mp = s.next_density[c];
    t.eint = s.int_energy_total[c];
    t.mom_w = s.mass_omega[c];
    t.mdet = s.mass_det_energy[c];
    advection_step2_of(g, gas, s, x, in, t, sums);
}

// New velocities from the momenta mom and the advected kinetic energy kin; kinetic energy lost
// by the averaging becomes internal.
TERVANE_HD TERVANE_INLINE void advection_step3_of(const GridParams& g, const GasParams& gas,
                                                  const Cells& s, const Index& x, const float* mom,
                                                  float kin, LayerSums& sums) {
    const std::int64_t c = x.c;
    const float V = cell_volume(g), rho = s.density[c];
    const float rho_u = gas.air_density / 1.2f;
    float v[3] = {0, 0, 0};
    if (rho > 0.0f)
        for (int q = 0; q < 3; ++q)
            v[q] = mom[q] / (rho * V);
    float s2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (gas.velocity_cap > 0.0f && std::sqrt(s2) > gas.velocity_cap) {
        const float r = gas.velocity_cap / std::sqrt(s2);
        for (float& q : v)
            q *= r;
        s2 = gas.velocity_cap * gas.velocity_cap;
    }
    float e = s.energy[c];
    if (double(rho) <= 1.0e-4 * rho_u) {
        for (float& q : v)
            q *= 0.0f;
        e = 0.0f;
    }
    const float K = 0.5f * rho * V * s2;
    const float e1 = maxf(0.0f, (kin - K) / V + e);
    float* out = s.velocity + 4 * c;
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
    out[3] = 0.0f;
    s.energy[c] = e1;
    sums.max_speed_sq = maxf(sums.max_speed_sq, s2);
    sums.energy_content += V * e1;
    sums.kinetic_content += K;
}

// The same from the mass-weighted arrays.
TERVANE_HD inline void advection_step3(const GridParams& g, const GasParams& gas, const Cells& s,
                                       const Index& x, LayerSums& sums) {
    const std::int64_t c = x.c;
    advection_step3_of(g, gas, s, x, s.momentum + 4 * c, s.kin_energy_total[c], sums);
}

// Mass weighting and the three advection steps of one cell at once, after donor_record has run
// over every cell: all the cell reads of its neighbours is in their donor records and face
// factors, so it may change its own state while they still take gas from it. The totals stay
// in registers instead of going through the mass-weighted arrays, which it leaves alone; only
// the advected momenta are kept where there is an array for them (a coupling sums them).
TERVANE_HD inline void advect_cell(const GridParams& g, const GasParams& gas, const Cells& s,
                                   const Index& x, const StepInput& in, LayerSums& sums) {
    const std::int64_t c = x.c;
    CellTotals t;
    mass_totals(s.donor + kDonor * c, s.next_energy[c], s.next_density[c], t);
    t.eint = s.int_energy_total[c];
    const float bt = advect_faces(g, s, x, in, t);
    s.boundary_term[c] = bt;
    sums.boundary += bt;
    if (s.momentum != nullptr) {
        float* mom = s.momentum + 4 * c;
        mom[0] = t.mom[0];
        mom[1] = t.mom[1];
        mom[2] = t.mom[2];
        mom[3] = 0.0f;
    }
    advection_step2_of(g, gas, s, x, in, t, sums);
    advection_step3_of(g, gas, s, x, t.mom, t.kin, sums);
}

// The diffusion coefficient of the step (the same for every cell).
TERVANE_HD inline float diffusion_coefficient(const GridParams& g, const GasParams& gas,
                                              const StepInput& in, bool coupled) {
    const float hmax = maxf(g.cell_size[0], maxf(g.cell_size[1], g.cell_size[2]));
    const double r = (0.02 * gas.air_sound_speed / hmax) * in.dt;
    float D = static_cast<float>(r < 0.01 ? r : 0.01); // a NaN gives 0.01, as fmin does
    if (coupled) D *= 2.0f;
    return D;
}

// Smoothing of density and energy between compatible neighbours into the next pair; D from
// diffusion_coefficient.
TERVANE_HD inline void diffusion(const Cells& s, const Index& x, const StepInput& in, float D) {
    const std::int64_t c = x.c;
    const float et = s.eta[c], e = s.energy[c], rho = s.density[c];
    const bool unlit = et != 0.0f && s.light_time[c] >= in.time;
    float de = 0.0f, dr = 0.0f;
    const std::int32_t fc = s.block[c];
    if (fc != 2 && !unlit) {
        const float f = s.imperm[c], k_mixed = minf(0.05f, 100.0f * D);
        for (int m = 0; m < 6; ++m) {
            const std::int64_t t = m % 2 == 0 ? x.lo[m / 2] : x.up[m / 2];
            const std::int32_t ft = s.block[t];
            if (s.imperm[t] != f || ft == 2) continue;
            if (!(std::fabs(et - s.eta[t]) < 0.2f)) continue;
            if (!(s.light_time[t] < in.time || s.eta[t] == 0.0f)) continue;
            const float k = (fc == 1 && ft == 0) || (fc == 0 && ft == 1) ? k_mixed : D;
            de -= k * (e - s.energy[t]);
            dr -= k * (rho - s.density[t]);
        }
    }
    s.next_energy[c] = e + de;
    s.next_density[c] = rho + dr;
}

} // namespace tervane::cfd
