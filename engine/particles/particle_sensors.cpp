/*
 * Samples the particles at each sensor and writes one formatted line per sensor to the output unit
 * of its kind. The driver at the end builds the view and inputs once, then hands each sensor
 * record to the gas or the SPH routine according to its type word. Those routines take the record
 * by value, but it holds pointers into the named arrays, so positions, the attached particle and
 * the stresses they store last until the next call. The line buffer is shared at file level, so
 * sampling belongs to one thread.
 */
#include "particles/particle_sensors.hpp"

#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/units.hpp"
#include "core/vector_tensor.hpp"
#include "model/feature_counts.hpp"
#include "model/sensor_records.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Assigns rather than appends, which clears what the previous sensor left in the shared buffer.
void line_head(std::string& line, double time, std::int32_t id) {
    line = ffmt::E(time, 13, 6) + ffmt::I(id, 10);
}

// The values of one SPH particle (SPH index s) or their sums: velocity, six deviatoric
// stresses, pressure, surface pressure, plastic strain, damage, temperature, volumetric strain.
struct SphValues {
    double u[3] = {0, 0, 0}, dev[6] = {0, 0, 0, 0, 0, 0};
    double pressure = 0, surface = 0, plastic = 0, damage = 0, temperature = 0, volumetric = 0;
    double mises = 0;
    // The index s counts SPH particles only and p counts all particles. SPH arrays hold one
    // component for all S particles before the next: with S = 100, component 2 of particle 4 is
    // word 204. With own set, pressure and von Mises stress come from the particle's history;
    // otherwise the pressure comes from the output array and the caller computes the von Mises
    // stress.
    void add(const ParticleFieldView& v, const ParticleSensorInputs& in, std::int64_t F,
             std::int64_t S, std::int64_t s, bool own) {
        const std::int64_t p = F + s;
        for (int a = 0; a < 3; ++a)
            u[a] += v.velo[v.velo_stride * p + a];
        for (int k = 0; k < 6; ++k)
            dev[k] += in.stress[k * S + s];
        pressure += own ? in.hist[14 * S + s] : in.pres[p];
        surface += in.surfpres[p];
        plastic += in.hist[s];
        damage += in.hist[2 * S + s];
        temperature += in.hist[3 * S + s];
        volumetric += in.hist[7 * S + s];
        // Assigned, not summed, so own is meant for a single particle.
        if (own) mises = in.hist[S + s];
    }
    // The von Mises stress is left out because it is not linear in the stresses; it is computed
    // from the scaled components afterwards.
    void scale(double f) {
        for (double& x : u)
            x *= f;
        for (double& x : dev)
            x *= f;
        pressure *= f;
        surface *= f;
        plastic *= f;
        damage *= f;
        temperature *= f;
        volumetric *= f;
    }
};

} // namespace

// Sums mass, momentum, energy and cubed radii of the particles inside the sensor's sphere and
// derives mean velocity, densities and pressure. Mode 2 only moves the sensor with the flow and
// returns false; a true result means that line is ready to write.
bool particle_sensor_sample(const ParticleFieldView& v, const ParticleSensorInputs& in,
                            ParticleSensorRecord s, std::int32_t mode, const double* box,
                            std::string& line) {
    const bool moving = s.ints[18] == 1;
    if ((mode == 2 && !moving) || s.ints[2] != 0) return false;
    // Points into the record, so moving the centre below changes the stored position.
    double* c = s.reals;
    const double r = s.reals[3];
    double V = 4.0 / 3.0 * kPi * r * r * r;
    // Each box face within 0.1 r of the centre cuts the sphere in half. With r = 1 and two such
    // faces the volume falls from 4.189 to 1.047. The index a % 3 pairs the lower and upper bound
    // of an axis with the same coordinate.
    for (int a = 0; a < 6; ++a)
        if (std::abs(c[a % 3] - box[a]) < 0.1 * r) V *= 0.5;
    double mass[4] = {0, 0, 0, 0}, mom[3] = {0, 0, 0}, kinetic[4] = {0, 0, 0, 0};
    double Sg = 0.0, Ss = 0.0;
    std::int32_t n = 0;
    const std::int64_t total = v.total();
    // Running ends of the kinds: counts of 10, 5, 0 and 20 give 10, 15, 15 and 35.
    std::int64_t end_of[4];
    end_of[0] = v.counts[0];
    for (int k = 1; k < 4; ++k)
        end_of[k] = end_of[k - 1] + v.counts[k];
    int kind = 0;
    for (std::int64_t p = 0; p < total; ++p) {
        // A loop rather than a single step, because a kind may be empty: in that example particle
        // 15 goes from kind 1 straight to kind 3. It runs ahead of the leak test and relies on p
        // only increasing.
        while (kind < 3 && p >= end_of[kind])
            ++kind;
        if (v.leak[p] == 1) continue;
        const float* x = v.coord + v.coord_stride * p;
        const double dx = x[0] - c[0], dy = x[1] - c[1], dz = x[2] - c[2];
        if (dx * dx + dy * dy + dz * dz > r * r) continue;
        const float* u = v.velo + v.velo_stride * p;
        const double m = v.mass[p];
        mass[kind] += m;
        for (int a = 0; a < 3; ++a)
            mom[a] += m * u[a];
        kinetic[kind] +=
            0.5 * m * (double{u[0]} * u[0] + double{u[1]} * u[1] + double{u[2]} * u[2]);
        const double r3 = double{x[3]} * x[3] * x[3];
        (kind == 2 ? Ss : Sg) += r3;
        ++n;
    }
    const double M = mass[0] + mass[1] + mass[2] + mass[3];
    double u[3];
    for (int a = 0; a < 3; ++a)
        u[a] = M > 0.0 ? mom[a] / M : 0.0;
    // With fewer than 10 particles inside, the sensor stays where it is. The move comes after the
    // sums, so the line shows the new position with values taken around the old one.
    if (moving && n >= 10)
        for (int a = 0; a < 3; ++a)
            c[a] += u[a] * in.step;
    if (mode == 2) return false;
    // The volume left by soil particles. If they fill the sphere, the packing fraction is 0, the
    // factor is 1 and the gas term of the pressure is dropped.
    const double Vf = V - 4.0 / 3.0 * kPi * Ss;
    const double eta = Vf > 0.0 ? 4.0 / 3.0 * kPi * Sg / Vf : 0.0;
    const double Z = particle_packing_factor(eta);
    // Ambient pressure is subtracted only in a model with air particles, scaled by the same
    // packing factor as the gas pressure.
    const double p0 = v.counts[0] > 0 ? Z * in.atmosphere : 0.0;
    const double u2 = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
    // Kinetic energy of the gas beyond that of its mass moving at the mean velocity.
    const double gas = kinetic[0] + kinetic[1] - 0.5 * (mass[0] + mass[1]) * u2;
    const double p = (Vf > 0.0 ? Z * (2.0 / 3.0) * gas / Vf : 0.0) - p0;
    s.reals[10] = p;
    // Stored as normal stresses, where compression is negative.
    for (int a = 40; a < 43; ++a)
        s.reals[a] = -p;
    line_head(line, in.time, s.ints[0]);
    const double values[11] = {c[0],        c[1],        c[2],        u[0],        u[1], u[2],
                               mass[0] / V, mass[1] / V, mass[2] / V, mass[3] / V, p};
    for (double x : values)
        line += ffmt::E(x, 13, 5);
    line += ffmt::I(n, 10);
    return true;
}

// Measures in one of three ways: a radius with axis 0 averages over a sphere, a radius with
// another axis follows the foremost particle in a cylinder along it, and a zero radius follows one
// attached particle.
bool sph_sensor_sample(const ParticleFieldView& v, const ParticleSensorInputs& in,
                       ParticleSensorRecord s, std::string& line) {
    const std::int64_t F = v.counts[0] + v.counts[1] + v.counts[2], S = v.counts[3];
    const double r = s.reals[3];
    const std::int32_t axis = s.ints[17];
    const bool start = in.time == in.start;
    double* initial = s.reals;     // reals 1-3
    double* centre = s.reals + 29; // reals 30-32
    // Both helpers take an index among the SPH particles from 0 and add F to reach the arrays of
    // all particles.
    const auto in_play = [&](std::int64_t q) { return v.leak[F + q] != 1; };
    const auto pos = [&](std::int64_t q) { return v.coord + v.coord_stride * (F + q); };
    SphValues sum;
    std::int32_t n = 0;
    double where[3] = {centre[0], centre[1], centre[2]};
    bool zero = false;
    if (r != 0.0 && axis == 0) {
        if (start)
            for (int a = 0; a < 3; ++a)
                centre[a] = initial[a];
        for (int a = 0; a < 3; ++a)
            where[a] = centre[a];
        for (std::int64_t q = 0; q < S; ++q) {
            if (!in_play(q)) continue;
            const float* x = pos(q);
            const double dx = x[0] - where[0], dy = x[1] - where[1], dz = x[2] - where[2];
            if (dx * dx + dy * dy + dz * dz > r * r) continue;
            sum.add(v, in, F, S, q, false);
            ++n;
        }
        // An empty sphere divides by 1 and gives zeros with a count of 0.
        sum.scale(1.0 / std::max(n, 1));
        // Taken from the mean stresses, which is not the mean of the particles' von Mises
        // stresses.
        sum.mises = sym3_von_mises(sum.dev);
    } else if (r != 0.0) {
        // Axis 3 gives k = 2, so the distance below is measured in x and y only, and the particle
        // with the largest z wins. On a tie the first one stays.
        const int k = std::clamp(axis, 1, 3) - 1;
        std::int64_t best = -1;
        for (std::int64_t q = 0; q < S; ++q) {
            if (!in_play(q)) continue;
            const float* x = pos(q);
            double d2 = 0.0;
            for (int a = 0; a < 3; ++a)
                if (a != k) d2 += (x[a] - centre[a]) * (x[a] - centre[a]);
            if (d2 >= r * r) continue;
            if (best < 0 || x[k] > pos(best)[k]) best = q;
        }
        // If the cylinder is empty, the centre and the stored particle number stay as they were
        // and the line reports zeros with a count of 0.
        if (best >= 0) {
            sum.add(v, in, F, S, best, false);
            sum.mises = sym3_von_mises(sum.dev);
            n = 1;
            s.ints[2] = static_cast<std::int32_t>(best + 1);
            centre[k] = pos(best)[k];
        }
        for (int a = 0; a < 3; ++a)
            where[a] = centre[a];
    } else {
        // A reference into the record: the particle number, from 1, is remembered between calls,
        // and 0 means none yet, which repeats the search next time.
        std::int32_t& attached = s.ints[2];
        if (start || attached == 0) {
            attached = 0;
            double nearest = 0.0;
            for (std::int64_t q = 0; q < S; ++q) {
                if (!in_play(q)) continue;
                const float* x = pos(q);
                const double dx = x[0] - initial[0], dy = x[1] - initial[1], dz = x[2] - initial[2];
                const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
                // A particle qualifies within twice its own radius, so one of radius 0.5 at
                // distance 0.9 is accepted. The nearest wins, and the lower index at equal
                // distance.
                if (d >= 2.0 * x[3] || (attached != 0 && d >= nearest)) continue;
                attached = static_cast<std::int32_t>(q + 1);
                nearest = d;
            }
            // The reference point moves onto the particle, so its displacement starts at zero.
            if (attached != 0)
                for (int a = 0; a < 3; ++a)
                    initial[a] = pos(attached - 1)[a];
        }
        // The two number tests must come first, because they keep in_play from reading outside the
        // SPH range. A particle that has leaked stays attached, and its sensor goes on reporting
        // zeros.
        if (attached == 0 || attached > S || !in_play(attached - 1)) {
            zero = true;
        } else {
            const std::int64_t q = attached - 1;
            sum.add(v, in, F, S, q, true);
            n = 1;
            const float* x = pos(q);
            for (int a = 0; a < 3; ++a) {
                where[a] = x[a];
                s.reals[23 + a] = sum.u[a];
                s.reals[26 + a] = x[a] - initial[a];
                centre[a] = x[a];
            }
        }
    }
    line_head(line, in.time, s.ints[0]);
    // Seventeen zeros keep the columns of a normal line. The return skips the updates below, so
    // the record keeps its last stresses.
    if (zero) {
        for (int k = 0; k < 17; ++k)
            line += ffmt::E(0.0, 13, 5);
        line += ffmt::I(0, 10);
        return true;
    }
    s.reals[38] = sum.plastic;
    // Total stress is deviator minus pressure: a deviator of 5 at pressure 20 stores -15. The
    // shear terms have no pressure part.
    for (int a = 0; a < 3; ++a) {
        s.reals[40 + a] = sum.dev[a] - sum.pressure;
        s.reals[43 + a] = sum.dev[3 + a];
    }
    s.reals[47] = sum.damage;
    s.reals[50] = sum.surface;
    const double speed = std::sqrt(sum.u[0] * sum.u[0] + sum.u[1] * sum.u[1] + sum.u[2] * sum.u[2]);
    const double values[17] = {where[0],
                               where[1],
                               where[2],
                               where[0] - initial[0],
                               where[1] - initial[1],
                               where[2] - initial[2],
                               sum.u[0],
                               sum.u[1],
                               sum.u[2],
                               speed,
                               sum.mises,
                               sum.pressure,
                               sum.plastic,
                               sum.damage,
                               sum.temperature,
                               sum.volumetric,
                               sum.surface};
    for (double x : values)
        line += ffmt::E(x, 13, 5);
    line += ffmt::I(n, 10);
    return true;
}

namespace {
std::string sensor_line;
}

void pdomain_sensor_output(std::int32_t mode) {
    if (particle_domains_ready != 1 || (dp_sensor_count <= 0 && sph_sensor_count <= 0)) return;
    // Limited by the shorter of the two arrays, so every record has both its integer and its real
    // words.
    const std::int64_t sensors =
        std::min(room(ip_sensor_idata) / kSensorIntWords, room(ip_sensor_rdata) / kSensorRealWords);
    if (sensors <= 0) return;
    pdomain_output_arrays_size();
    const ParticleFieldView v = pdomain_field_view();
    ParticleSensorInputs in;
    const std::int64_t S = v.counts[3];
    // Without enough history and stress words the SPH sensors are skipped, while the gas sensors
    // still run.
    const bool sph = S > 0 && room(ip_pdomain_hist) >= 23 * S && room(ip_pdomain_stress) >= 6 * S;
    in.hist = ptr(ip_pdomain_hist);
    in.stress = ptr(ip_pdomain_stress);
    in.pres = ptr(ip_pdomain_pres);
    in.surfpres = ptr(ip_pdomain_surfpres);
    in.time = time_data[kCurrentTime];
    in.start = time_start;
    in.step = time_data[kTimeStep];
    in.atmosphere = 101300.0 * current_unit_factors[4];
    const float* rd = ptr(ip_pdomain_rdata);
    double box[6];
    for (int k = 0; k < 6; ++k)
        box[k] = rd[k];
    const int dp_unit = output_file_unit(OutputFile::ParticleSensorOut);
    const int sph_unit = output_file_unit(OutputFile::SphSensorOut);
    for (std::int64_t k = 0; k < sensors; ++k) {
        ParticleSensorRecord s{ptr(ip_sensor_idata) + kSensorIntWords * k,
                               ptr(ip_sensor_rdata) + kSensorRealWords * k};
        if (s.ints[19] == kSensorDiscreteParticle) {
            // The sample stands left of the && because it must run even when the unit is closed:
            // it also moves the sensor and stores its pressure.
            if (particle_sensor_sample(v, in, s, mode, box, sensor_line) &&
                io::unit_is_open(dp_unit))
                io::unit_write(dp_unit, sensor_line);
        } else if (s.ints[19] == kSensorSph && mode == 1 && sph) {
            if (sph_sensor_sample(v, in, s, sensor_line) && io::unit_is_open(sph_unit))
                io::unit_write(sph_unit, sensor_line);
        }
    }
}

} // namespace tervane
