/*
 * Turns the particle state into the arrays written at output times: smoothed velocities, gas
 * pressures, temperatures and burn fractions. The routines without a view argument check that the
 * domain is ready and its integer data long enough, then gather pointers from the named arrays.
 * The two fill routines first sum particles into grid cells on the calling thread, turn the sums
 * into cell values, and then interpolate these back to the particles in parallel, where each
 * particle writes only its own entries. Both use one scratch object at file level, so two output
 * routines must not run at the same time.
 */
#include "particles/particle_outputs.hpp"

#include "core/named_arrays.hpp"
#include "core/smp.hpp"
#include "core/units.hpp"
#include "model/feature_counts.hpp"
#include "model/run_settings.hpp"
#include "particles/particle_domain.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::int64_t kGrain = 1024;
constexpr double kTemperatureFactor = 0.04009060393293009;
constexpr std::int64_t kFieldThreshold = 100;

// Keeps its capacity from one output to the next; each fill resets the vectors it uses with
// assign, so no old sums carry over.
ParticleFieldScratch scratch;

// A grid over a box grown by 0.001 of its largest extent.
struct Grid {
    double lo[3] = {0, 0, 0}, h[3] = {1, 1, 1};
    std::int64_t m[3] = {1, 1, 1};
    // The growth puts points lying exactly on the upper box face inside the last cell. With a
    // largest extent of 10 from 0 to 10 and 5 cells, grow is 0.01, lo is -0.01, L is 10.02 and h
    // is 2.004. A flat axis still gets a thickness of 0.02 here; a box without any extent falls
    // back to h = 1, so cell never divides by zero.
    void build(const double* box, const std::int64_t* cells) {
        double grow = 0.0;
        for (int a = 0; a < 3; ++a)
            grow = std::max(grow, box[3 + a] - box[a]);
        grow *= 0.001;
        for (int a = 0; a < 3; ++a) {
            // Callers may pass 0 cells for an axis; one cell is the least that works.
            m[a] = std::max<std::int64_t>(cells[a], 1);
            lo[a] = box[a] - grow;
            const double L = box[3 + a] + grow - lo[a];
            h[a] = L > 0.0 ? L / static_cast<double>(m[a]) : 1.0;
        }
    }
    std::int64_t count() const { return m[0] * m[1] * m[2]; }
    // Cell of a point, or -1 outside; clamp puts every point into the grid.
    std::int64_t cell(const float* x, bool clamp) const {
        std::int64_t i[3];
        for (int a = 0; a < 3; ++a) {
            const double t = std::floor((x[a] - lo[a]) / h[a]);
            // Written as a negated comparison so that a NaN coordinate also counts as outside.
            if (!clamp && (!(t >= 0.0) || t >= static_cast<double>(m[a]))) return -1;
            // NaN and infinity go to cell 0 before the cast, because converting them to an integer
            // is undefined.
            i[a] = std::clamp<std::int64_t>(std::isfinite(t) ? static_cast<std::int64_t>(t) : 0, 0,
                                            m[a] - 1);
        }
        // x runs fastest, then y, then z. The fill routines below repeat this formula by hand, so
        // the order must change in all of them together.
        return i[0] + m[0] * (i[1] + m[1] * i[2]);
    }
};

// Grows from 1 at eta = 0; for eta = 0.1 it is 1 + 0.24 + 0.18 + 0.015 = 1.435.
double packing(double eta) {
    return 1.0 + 2.4 * eta + 18.0 * eta * eta + 15.0 * eta * eta * eta;
}

} // namespace

double particle_packing_factor(double eta) {
    return packing(eta);
}

// Two passes: mass and momentum of the gas particles are gathered per cell and divided into mean
// velocities, then each gas particle takes a weighted mean of up to eight cells around it.
void pdomain_vout_fill(const ParticleFieldView& v, ParticleFieldScratch& s) {
    const std::int64_t gas = v.counts[0] + v.counts[1], n = v.total();
    Grid g;
    // Half the particle grid's cells per axis, rounded down: 5 gives 2, and 1 gives 0, which build
    // raises to 1.
    const std::int64_t half[3] = {v.grid[0] / 2, v.grid[1] / 2, v.grid[2] / 2};
    g.build(v.box, half);
    const std::int64_t cells = g.count();
    s.cell.assign(static_cast<std::size_t>(4 * cells), 0.0);
    // Cell sums in particle order: the same bits for any thread count.
    for (std::int64_t p = 0; p < gas; ++p) {
        if (v.leak[p] != 0) continue;
        const std::int64_t c = g.cell(v.coord + v.coord_stride * p, false);
        if (c < 0) continue;
        const double m = v.mass[p];
        double* w = s.cell.data() + 4 * c;
        w[0] += m;
        for (int a = 0; a < 3; ++a)
            w[1 + a] += m * v.velo[v.velo_stride * p + a];
    }
    // Momentum becomes mean velocity in place. An empty cell gets zero velocity and still enters
    // the interpolation with its weight.
    for (std::int64_t c = 0; c < cells; ++c) {
        double* w = s.cell.data() + 4 * c;
        const double m = w[0];
        for (int a = 0; a < 3; ++a)
            w[1 + a] = m > 0.0 ? w[1 + a] / m : 0.0;
    }
    const double cap = v.gas_cap;
    smp_for(n, kGrain, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        for (std::int64_t p = first; p < end; ++p) {
            float* out = v.vout + 4 * p;
            const float* x = v.coord + v.coord_stride * p;
            // The fourth word carries the mass, as the fragment finder reads it.
            out[3] = v.mass[p];
            // Taken before the leak test, so soil and SPH particles report their own velocity
            // whatever their leak flag.
            if (p >= gas) {
                for (int a = 0; a < 3; ++a)
                    out[a] = v.velo[v.velo_stride * p + a];
                continue;
            }
            // Such a particle keeps the three velocity words it had; only its mass word is new.
            // The grid test also bounds the indices below to -1 at the lower edge and m at the
            // upper.
            if (v.leak[p] != 0 || g.cell(x, false) < 0) continue;
            // Between the centres of the neighbouring cells; at the grid's edge one cell.
            std::int64_t i0[3], i1[3];
            double f[3];
            for (int a = 0; a < 3; ++a) {
                // The half cell moves the origin from the cell edge to the cell centre. A point
                // 2.2 cells from lo gives t = 1.7, so cells 1 and 2 with weights 0.3 and 0.7. At
                // 0.3 cells t is -0.2, the lower index is -1, and cell 0 is used alone.
                const double t = (x[a] - g.lo[a]) / g.h[a] - 0.5;
                const double b = std::floor(t);
                i0[a] = static_cast<std::int64_t>(b);
                i1[a] = i0[a] + 1;
                f[a] = t - b;
                if (i0[a] < 0) {
                    i0[a] = i1[a] = 0;
                    f[a] = 0.0;
                } else if (i1[a] >= g.m[a]) {
                    i0[a] = i1[a] = g.m[a] - 1;
                    f[a] = 0.0;
                }
            }
            double u[3] = {0.0, 0.0, 0.0};
            // Bits 0, 1 and 2 of k choose the lower or upper neighbour in x, y and z; the eight
            // weights add up to 1.
            for (int k = 0; k < 8; ++k) {
                const std::int64_t ix = (k & 1) ? i1[0] : i0[0], iy = (k & 2) ? i1[1] : i0[1],
                                   iz = (k & 4) ? i1[2] : i0[2];
                const double w = ((k & 1) ? f[0] : 1.0 - f[0]) * ((k & 2) ? f[1] : 1.0 - f[1]) *
                                 ((k & 4) ? f[2] : 1.0 - f[2]);
                const double* c = s.cell.data() + 4 * (ix + g.m[0] * (iy + g.m[1] * iz));
                for (int a = 0; a < 3; ++a)
                    u[a] += w * c[1 + a];
            }
            const double speed = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
            // The whole vector is scaled, which keeps its direction: with a cap of 300 and a speed
            // of 600 every component is halved.
            const double scale = cap > 0.0 && speed > cap ? cap / speed : 1.0;
            for (int a = 0; a < 3; ++a)
                out[a] = static_cast<float>(u[a] * scale);
        }
    });
}

void pdomain_result_fields_fill(const ParticleFieldView& v, ParticleFieldScratch& s) {
    const std::int64_t n = v.total();
    // Leaves every output array as it was.
    if (n <= kFieldThreshold) return;
    const std::int64_t air_he = v.counts[0] + v.counts[1], soil_end = air_he + v.counts[2];
    const double fv2 = v.velocity_factor * v.velocity_factor;

    // Pressure grid of about 0.02 N cells, as cubic as the box allows.
    double L[3], volume = 1.0;
    for (int a = 0; a < 3; ++a) {
        L[a] = v.pressure_box[3 + a] - v.pressure_box[a];
        volume *= L[a];
    }
    // For 10000 particles the target is 200 cells. A box of 2 by 1 by 1 then has cbrt(200 / 2) =
    // 4.64 cells per unit length, which rounds to 9 by 5 by 5. A box without volume gets a single
    // cell.
    const double target = std::round(0.02 * static_cast<double>(n));
    std::int64_t dims[3];
    for (int a = 0; a < 3; ++a) {
        const double d = volume > 0.0 ? std::round(L[a] * std::cbrt(target / volume)) : 1.0;
        dims[a] = std::max<std::int64_t>(1, std::isfinite(d) ? static_cast<std::int64_t>(d) : 1);
    }
    Grid g;
    g.build(v.pressure_box, dims);
    const std::int64_t cells = g.count();
    constexpr int W = 8; // gas mass, mass, momentum (3), gas energy, S_gas, S_solid
    s.gas.assign(static_cast<std::size_t>(W * cells), 0.0);
    for (std::int64_t p = 0; p < n; ++p) {
        if (v.leak[p] != 0) continue;
        const float* x = v.coord + v.coord_stride * p;
        // With clamping the index is never -1, so a particle outside the pressure box counts in
        // the nearest edge cell.
        double* w = s.gas.data() + W * g.cell(x, true);
        const double m = v.mass[p], r = x[3];
        const float* u = v.velo + v.velo_stride * p;
        w[1] += m;
        for (int a = 0; a < 3; ++a)
            w[2 + a] += m * u[a];
        // Momentum is summed over all kinds, energy only over air and HE. The cubed radii become
        // sphere volumes once multiplied by 4/3 pi.
        if (p < air_he) {
            w[0] += m;
            w[5] += 0.5 * m * (double{u[0]} * u[0] + double{u[1]} * u[1] + double{u[2]} * u[2]);
            w[6] += r * r * r;
        } else {
            w[7] += r * r * r;
        }
    }
    const double vcell = g.h[0] * g.h[1] * g.h[2];
    for (std::int64_t c = 0; c < cells; ++c) {
        double* w = s.gas.data() + W * c;
        // The floor gives an empty cell zero velocity instead of 0 / 0.
        const double mt = std::max(w[1], 1.0e-40);
        double u[3], u2 = 0.0;
        for (int a = 0; a < 3; ++a) {
            u[a] = w[2 + a] / mt;
            u2 += u[a] * u[a];
        }
        // The packing fraction refers to the full cell, while the pressure divides by the volume
        // the solid particles leave. Only energy beyond that of the gas mass moving at the cell's
        // mean velocity makes pressure.
        const double eta = 4.0 / 3.0 * kPi * w[6] / vcell;
        const double free = vcell - 4.0 / 3.0 * kPi * w[7];
        // A cell filled by solid particles has no gas volume left: no pressure.
        const double p =
            free > 0.0 ? packing(eta) * (2.0 / 3.0) * (w[5] - 0.5 * w[0] * u2) / free : 0.0;
        // The first four words now change meaning to pressure and mean velocity. This has to come
        // after all the sums have been read, since it overwrites the masses and momenta.
        w[0] = p;
        for (int a = 0; a < 3; ++a)
            w[1 + a] = u[a];
    }
    // Corner means of the cells around each corner.
    const std::int64_t cx = g.m[0] + 1, cy = g.m[1] + 1, cz = g.m[2] + 1;
    s.corner.assign(static_cast<std::size_t>(4 * cx * cy * cz), 0.0);
    // Each thread fills whole layers of corners and only reads the cells, so the result does not
    // depend on how the layers are shared out.
    smp_for(cz, 1, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        for (std::int64_t k = first; k < end; ++k)
            for (std::int64_t j = 0; j < cy; ++j)
                for (std::int64_t i = 0; i < cx; ++i) {
                    double sum[4] = {0, 0, 0, 0};
                    int around = 0;
                    for (std::int64_t dk = k - 1; dk <= k; ++dk)
                        for (std::int64_t dj = j - 1; dj <= j; ++dj)
                            for (std::int64_t di = i - 1; di <= i; ++di) {
                                // Cells beyond the grid are left out of the mean: an inner corner
                                // has 8 cells around it, an outermost one 1. Every corner touches
                                // at least one cell, so around is never 0.
                                if (di < 0 || dj < 0 || dk < 0 || di >= g.m[0] || dj >= g.m[1] ||
                                    dk >= g.m[2])
                                    continue;
                                const double* w =
                                    s.gas.data() + W * (di + g.m[0] * (dj + g.m[1] * dk));
                                for (int q = 0; q < 4; ++q)
                                    sum[q] += w[q];
                                ++around;
                            }
                    double* out = s.corner.data() + 4 * (i + cx * (j + cy * k));
                    for (int q = 0; q < 4; ++q)
                        out[q] = sum[q] / around;
                }
    });
    smp_for(n, kGrain, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        for (std::int64_t p = first; p < end; ++p) {
            if (p < air_he) {
                // Sub-domains count from 1. A particle with index 0 or one beyond the last keeps
                // its old temperature.
                const std::int32_t d = v.subdomain != nullptr ? v.subdomain[p] : 0;
                if (d >= 1 && d <= v.subdomains && v.thermal != nullptr)
                    v.temp[p] = static_cast<float>(
                        fv2 * std::max<double>(v.thermal[p], 0.0) *
                        v.subdomain_reals[100 * std::int64_t{d - 1} + 10] * kTemperatureFactor);
            }
            // Nonzero only for HE particles: a third cinit word of 0.25 gives a burn fraction of
            // 0.75. It is set for leaked particles too.
            v.bout[p] = p >= v.counts[0] && p < air_he ? 1.0f - v.cinit[5 * p + 2] : 0.0f;
            // Soil particles also receive the gas pressure; SPH and leaked particles keep the
            // value already in the array.
            if (p >= soil_end || v.leak[p] != 0) continue;
            const float* x = v.coord + v.coord_stride * p;
            double f[3];
            std::int64_t i[3];
            for (int a = 0; a < 3; ++a) {
                // Values sit on corners here, so there is no half-cell shift. On the upper face of
                // 5 cells t = 5 gives index 4 and fraction 1, which keeps index + 1 within the 6
                // corners.
                const double t =
                    std::clamp((x[a] - g.lo[a]) / g.h[a], 0.0, static_cast<double>(g.m[a]));
                i[a] = std::min<std::int64_t>(static_cast<std::int64_t>(t), g.m[a] - 1);
                f[a] = t - static_cast<double>(i[a]);
            }
            double pressure = 0.0;
            for (int k = 0; k < 8; ++k) {
                const std::int64_t ix = i[0] + (k & 1), iy = i[1] + ((k >> 1) & 1),
                                   iz = i[2] + ((k >> 2) & 1);
                const double w = ((k & 1) ? f[0] : 1.0 - f[0]) * ((k & 2) ? f[1] : 1.0 - f[1]) *
                                 ((k & 4) ? f[2] : 1.0 - f[2]);
                pressure += w * s.corner[static_cast<std::size_t>(4 * (ix + cx * (iy + cy * iz)))];
            }
            v.pres[p] = static_cast<float>(pressure);
        }
    });
}

void pdomain_output_arrays_size() {
    // The first four integers are the counts per kind, which every size below depends on.
    if (room(ip_pdomain_idata) < 4) return;
    const std::int32_t* id = ptr(ip_pdomain_idata);
    const std::int64_t n = std::int64_t{id[0]} + id[1] + id[2] + id[3];
    db_room_at_least(ip_pdomain_vout, 4 * n);
    for (auto a : {ip_pdomain_temp, ip_pdomain_bout, ip_pdomain_surfpres, ip_pdomain_pres})
        db_room_at_least(a, n);
    db_room_at_least(ip_cfd_sph_vec, 4 * n);
    db_room_at_least(ip_pdomain_vthermal, n);
}

ParticleFieldView pdomain_field_view() {
    pdomain_output_arrays_size();
    const std::int32_t* id = ptr(ip_pdomain_idata);
    const float* rd = ptr(ip_pdomain_rdata);
    ParticleFieldView v;
    for (int k = 0; k < 4; ++k)
        v.counts[k] = id[k];
    v.coord = ptr(ip_pdomain_coord);
    v.velo = ptr(ip_pdomain_velo);
    v.mass = ptr(ip_pdomain_mass);
    v.leak = ptr(ip_pdomain_leak);
    v.subdomain = ptr(ip_pdomain_id);
    v.subdomain_reals = ptr(ip_pdomain_rsub);
    // Derived from the array length, 100 words each, so an index up to this number can be read.
    v.subdomains = static_cast<std::int32_t>(room(ip_pdomain_rsub) / 100);
    v.thermal = ptr(ip_pdomain_vthermal);
    v.cinit = ptr(ip_pdomain_cinit);
    for (int k = 0; k < 6; ++k) {
        v.box[k] = rd[k];
        v.pressure_box[k] = rd[70 + k];
    }
    for (int a = 0; a < 3; ++a)
        v.grid[a] = id[9 + a];
    v.velocity_factor = current_unit_factors[6];
    v.gas_cap = run_settings.velocity_cap_gas;
    v.vout = ptr(ip_pdomain_vout);
    v.pres = ptr(ip_pdomain_pres);
    v.temp = ptr(ip_pdomain_temp);
    v.bout = ptr(ip_pdomain_bout);
    return v;
}

void pdomain_state_output() {
    // The view reads integer words up to index 11, the last of the grid's cell counts.
    if (particle_domains_ready != 1 || room(ip_pdomain_idata) < 12) return;
    pdomain_vout_fill(pdomain_field_view(), scratch);
}

void pdomain_result_fields() {
    if (particle_domains_ready != 1 || room(ip_pdomain_idata) < 12) return;
    pdomain_result_fields_fill(pdomain_field_view(), scratch);
}

// Copies SPH temperatures from the history array into the array for all particles, record by
// record.
void pdomain_temperature_output() {
    if (particle_domains_ready != 1 || room(ip_pdomain_idata) < 40) return;
    pdomain_output_arrays_size();
    const std::int32_t* id = ptr(ip_pdomain_idata);
    // F is the number of particles ahead of the first SPH particle.
    const std::int64_t F = std::int64_t{id[0]} + id[1] + id[2], S = id[3];
    const std::int32_t records = id[39];
    if (S <= 0 || room(ip_pdomain_isph) < std::int64_t{kSphRecordWords} * records ||
        room(ip_pdomain_hist) < 4 * S)
        return;
    const std::int32_t* isph = ptr(ip_pdomain_isph);
    const float* hist = ptr(ip_pdomain_hist);
    float* temp = ptr(ip_pdomain_temp);
    for (std::int32_t r = 0; r < records; ++r) {
        const std::int32_t* w = isph + std::int64_t{kSphRecordWords} * r;
        // Particles of other records keep the temperature they had.
        if (w[1] != 41 && w[1] != 3) continue;
        // The record's range counts from 1 and includes both ends; it is cut to the existing
        // particles, and a range that ends before it starts copies nothing.
        const std::int64_t a = std::max<std::int64_t>(w[2], 1), b = std::min<std::int64_t>(w[3], S);
        // With F = 1000 and S = 100, s = 5 copies hist[304] to temp[1004].
        for (std::int64_t s = a; s <= b; ++s)
            temp[F + s - 1] = hist[3 * S + s - 1];
    }
}

} // namespace tervane
