/*
 * Reads the gas at sensor positions. For each CFD sensor the update finds a position, either
 * stored in the record or taken from a reactive particle, picks a cell holding gas near it, and
 * puts the pressure reading into the record. The time increment then selects what follows: zero
 * prints a line, a positive value lets flow-following sensors drift and stores their new position
 * for the next call. Sensor records are shared, 1-based arrays, and the check run at set-up ends
 * the run if a particle-riding sensor has nothing to ride.
 */
#include "cfd/cfd_sensors.hpp"

#include "cfd/cfd_domain_internal.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "model/feature_counts.hpp"
#include "model/sensor_records.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

namespace tervane {

namespace cfd {

namespace {

// Cell sizes in single precision, as the cell update forms them.
void cell_sizes(const SensorGrid& g, float d[3]) {
    for (int a = 0; a < 3; ++a)
        d[a] = (g.upper[a] - g.lower[a]) / static_cast<float>(g.n[a]);
}

// The 0-based index along one axis: truncated, at least the first and at most the last cell;
// the clamp comes before the cast, so a non-finite coordinate stays in range too.
std::int32_t index_of(double x, float lower, float d, std::int32_t n) {
    const double q = (x - lower) / d;
    if (!(q >= 1.0)) return 0;
    if (q >= static_cast<double>(n)) return n - 1;
    return std::min(static_cast<std::int32_t>(q), n - 1);
}

} // namespace

// Searches in up to three stages, each entered only when the one before found no gas: the sensor's
// own cell, the adjacent cells by highest pressure, then a wider box by distance. If all fail the
// own cell is returned, so the result is a valid index in each case.
std::int64_t sensor_cell(const SensorGrid& g, const float* pres, const double x[3],
                         double radius) {
    float d[3];
    cell_sizes(g, d);
    std::int32_t idx[3];
    for (int a = 0; a < 3; ++a)
        idx[a] = index_of(x[a], g.lower[a], d[a], g.n[a]);
    const std::int64_t sx = 1, sy = g.n[0], sz = std::int64_t{g.n[0]} * g.n[1];
    const auto cell = [&](std::int32_t i, std::int32_t j, std::int32_t l) {
        return i * sx + j * sy + l * sz;
    };
    std::int64_t chosen = cell(idx[0], idx[1], idx[2]);
    if (pres[chosen] != 0.0f) return chosen;

    // A blocked or empty cell: the neighbour with the most gas pressure.
    const auto lo = [&](int a, std::int32_t w) { return std::max(idx[a] - w, 0); };
    const auto hi = [&](int a, std::int32_t w) { return std::min(idx[a] + w, g.n[a] - 1); };
    // Starting at 0 with a strict comparison admits positive pressures only, and between equal
    // ones the first scanned wins.
    float best = 0.0f;
    for (std::int32_t l = lo(2, 1); l <= hi(2, 1); ++l)
        for (std::int32_t j = lo(1, 1); j <= hi(1, 1); ++j)
            for (std::int32_t i = lo(0, 1); i <= hi(0, 1); ++i)
                if (pres[cell(i, j, l)] > best) {
                    best = pres[cell(i, j, l)];
                    chosen = cell(i, j, l);
                }
    if (pres[chosen] != 0.0f || !(radius > 0.0)) return chosen;

    // Still no gas: the nearest cell with gas within the search radius.
    const float h = std::min({d[0], d[1], d[2]});
    const double span = std::floor(radius / h);
    // Radius 2.5 with cells of 1 gives floor 2 and w = 3. A radius spanning the grid is cut to its
    // largest dimension before the cast, which could otherwise overflow 32 bits.
    const std::int32_t w =
        span >= static_cast<double>(std::max({g.n[0], g.n[1], g.n[2]}))
            ? std::max({g.n[0], g.n[1], g.n[2]})
            : static_cast<std::int32_t>(span) + 1;
    double nearest = radius;
    for (std::int32_t l = lo(2, w); l <= hi(2, w); ++l)
        for (std::int32_t j = lo(1, w); j <= hi(1, w); ++j)
            for (std::int32_t i = lo(0, w); i <= hi(0, w); ++i) {
                if (!(pres[cell(i, j, l)] > 0.0f)) continue;
                // Offsets are measured between cell indices, that is from centre to centre, not
                // from the sensor's exact place in its cell.
                const double ox = double{d[0]} * (i - idx[0]), oy = double{d[1]} * (j - idx[1]),
                             oz = double{d[2]} * (l - idx[2]);
                const double r = std::sqrt(ox * ox + oy * oy + oz * oz);
                // Because nearest starts at the radius, a cell lying exactly on it still counts.
                if (r <= nearest) {
                    nearest = r;
                    chosen = cell(i, j, l);
                }
            }
    return chosen;
}

void sensor_drift(const SensorGrid& g, double x[3], float v[3], double dt) {
    for (int a = 0; a < 3; ++a) {
        // The correction looks at where the last move ended. With a closed face at 0, x = 0.1, v =
        // -2 and dt = 0.1 the sensor ends at -0.1, and the next call puts it back on 0. Faces with
        // another code let it leave; sensor_cell then reads the edge cell.
        if (g.bc[a] == 1 && x[a] < g.lower[a]) {
            x[a] = g.lower[a];
            v[a] = std::max(v[a], 0.0f);
        } else if (g.bc[3 + a] == 1 && x[a] > g.upper[a]) {
            x[a] = g.upper[a];
            v[a] = std::min(v[a], 0.0f);
        }
        x[a] += v[a] * dt;
    }
}

} // namespace cfd

using namespace cfd;

namespace {

constexpr int kSensorUnit = 158;
constexpr std::int64_t kStateWords = 20;

std::int32_t& sensor_word(std::int64_t s, std::int64_t w) {
    return at(ip_sensor_idata, kSensorIntWords * (s - 1) + w);
}
double& sensor_value(std::int64_t s, std::int64_t w) {
    return at(ip_sensor_rdata, kSensorRealWords * (s - 1) + w);
}

std::int64_t sensor_total() {
    // The smaller of the two counts, so that a sensor number is valid in both arrays.
    return std::min(room(ip_sensor_idata) / kSensorIntWords,
                    room(ip_sensor_rdata) / kSensorRealWords);
}

bool cfd_kind(std::int32_t kind) {
    return kind == kSensorCfdRadius || kind == kSensorCfd;
}

// The reactive particle nearest to x (1-based; 1 when none is nearer than 1e20).
std::int32_t nearest_particle(const double x[3]) {
    const float* states = ptr(ip_cfd_rp_state);
    double best = 1.0e20;
    std::int32_t found = 1;
    for (std::int32_t p = 1; p <= reactive_particle_count; ++p) {
        const float* q = states + kStateWords * (p - 1);
        double r = 0.0;
        for (int a = 0; a < 3; ++a)
            r += (q[a] - x[a]) * (q[a] - x[a]);
        if (r < best) {
            best = r;
            found = p;
        }
    }
    return found;
}

SensorGrid sensor_grid() {
    SensorGrid g;
    for (int a = 0; a < 3; ++a) {
        g.n[a] = iw(2 + a);
        g.lower[a] = rw(12 + a);
        g.upper[a] = rw(15 + a);
    }
    for (int f = 0; f < 6; ++f)
        g.bc[f] = iw(11 + f);
    return g;
}

} // namespace

void cfd_sensor_update(double dt) {
    if (cfd_domain_present != 1 || cfd_sensor_count < 1) return;
    const SensorGrid g = sensor_grid();
    const std::int64_t n = std::int64_t{g.n[0]} * g.n[1] * g.n[2];
    if (n <= 0) return;
    const float* densg = ptr(ip_cfd_densg);
    const float* pres = ptr(ip_cfd_pres);
    const float* eta = ptr(ip_cfd_eta);
    const float* enrg = ptr(ip_cfd_enrg);
    const float* velo = ptr(ip_cfd_velo);
    const float* cv = ptr(ip_cfd_prop) + 12 * n;
    const double p0 = rw(9);
    const double now = time_data[kCurrentTime];
    for (std::int64_t s = 1; s <= sensor_total(); ++s) {
        const std::int32_t kind = sensor_word(s, 20);
        if (!cfd_kind(kind)) continue;
        double x[3];
        if (kind == kSensorCfd) {
            // Also needed by the clamp below, whose upper bound must not be less than 1.
            if (reactive_particle_count < 1) continue;
            double stored[3];
            for (int a = 0; a < 3; ++a)
                stored[a] = sensor_value(s, 1 + a);
            // A run started later than 0 has not searched yet either.
            if (now == 0.0 || now == time_start) sensor_word(s, 19) = nearest_particle(stored);
            const std::int32_t p = std::clamp(sensor_word(s, 19), 1, reactive_particle_count);
            const float* q = ptr(ip_cfd_rp_state) + kStateWords * (p - 1);
            for (int a = 0; a < 3; ++a)
                x[a] = q[a];
        } else {
            for (int a = 0; a < 3; ++a)
                x[a] = sensor_value(s, 1 + a);
        }
        // A radius of 0 switches off the wide search in sensor_cell.
        const double radius = kind == kSensorCfdRadius ? sensor_value(s, 4) : 0.0;
        const std::int64_t k = sensor_cell(g, pres, x, radius);
        const double rho = densg[k], p = pres[k], e = eta[k], E = enrg[k];
        // A copy, because sensor_drift changes the velocity it is given and the gas must keep its
        // own.
        float v[3] = {velo[4 * k], velo[4 * k + 1], velo[4 * k + 2]};
        // A cell without heat capacity (never filled) has no temperature to show.
        const double T = rho > 0.0 && cv[k] > 0.0f ? E / (rho * cv[k]) : 0.0;
        for (int w = 41; w <= 43; ++w)
            sensor_value(s, w) = -(p - p0);
        // The exact zero acts as the request to print, so a caller has to pass 0 itself and not a
        // tiny increment.
        if (dt == 0.0) {
            const double speed =
                std::sqrt(double{v[0]} * v[0] + double{v[1]} * v[1] + double{v[2]} * v[2]);
            std::string line = ffmt::E(now, 13, 6) + ffmt::I(sensor_word(s, 1), 10);
            // The density is split by e into two parts that add up to rho: 1.2 with e = 0.25
            // prints 0.9 and 0.3.
            for (double value : {x[0], x[1], x[2], double{v[0]}, double{v[1]}, double{v[2]}, speed,
                                 p - p0, (1.0 - e) * rho, e * rho, T})
                line += ffmt::E(value, 13, 5);
            result_line_write(kSensorUnit, line);
        } else if (dt > 0.0 && kind == kSensorCfdRadius && sensor_word(s, 19) == 1) {
            sensor_drift(g, x, v, dt);
            for (int a = 0; a < 3; ++a)
                sensor_value(s, 1 + a) = x[a];
        }
    }
}

void cfd_sensor_check() {
    if (cfd_domain_present != 1 || reactive_particle_count > 0) return;
    for (std::int64_t s = 1; s <= sensor_total(); ++s) {
        if (sensor_word(s, 20) != kSensorCfd) continue;
        const std::string line = " Error: *OUTPUT_SENSOR " + std::to_string(sensor_word(s, 1)) +
                                 ": a CFD sensor of kind -6 follows a reactive particle, but the "
                                 "model has no *CFD_REACTIVE_PARTICLE (kind -10 reads a fixed "
                                 "point)";
        std::cout << '\n' << line << std::endl;
        echo_write_line(line);
        program_exit_(1);
    }
}

} // namespace tervane
