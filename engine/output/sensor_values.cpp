/*
 * Evaluates the finite-element sensors: position and motion are interpolated from the nodes, the
 * material state is read at one integration point, and both are kept in the sensor's words of a
 * shared array. sensor_output decides once per pass whether text is due, then runs compute for
 * each sensor; the stored words are updated even when no line is written, because several are
 * increments against the previous pass. After an element fails, a particle may take over its
 * state. The query functions at the end serve other code, one from the stored words and one
 * directly from the element.
 */
#include "output/sensor_values.hpp"

#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "model/command_titles.hpp"
#include "model/coordinate_systems.hpp"
#include "model/element_accessors.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/run_settings.hpp"
#include "model/user_exports.hpp"
#include "output/output_sensors.hpp"
#include "output/result_text_output.hpp"
#include "particles/particle_state.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace tervane {

namespace {

// Stands for a flow stress that cannot be read, large enough to make a ratio to it vanish.
constexpr double kNone = 1.0e20;
constexpr std::int64_t kDamageTypeSlot = 80;
// Must match the number of entries filled at the end of compute, 0 to 39.
constexpr int kColumns = 40;

std::string line_buffer; // kept from pass to pass, so that a pass allocates nothing

// Index 0 means that the material has no such variable or the sensor no integration point; either
// gives 0 instead of a read.
double history(std::int32_t e, std::int32_t t, std::int32_t q, std::int32_t k) {
    return k != 0 && q != 0 ? ip_history_get(e, t, q, k) : 0.0;
}

double as_float(double v) {
    return static_cast<double>(static_cast<float>(v));
}

// The largest and smallest normal strain in the plane normal to n.
void surface_strains(const double* n, const double* strain, double& largest, double& smallest) {
    // Both results stay 0 for a zero normal, which spans no plane.
    largest = smallest = 0.0;
    const double nx2 = n[0] * n[0], ny2 = n[1] * n[1], nz2 = n[2] * n[2];
    if (nx2 + ny2 + nz2 == 0.0) return;
    double t1[3];
    // Building t1 from the largest component keeps it from having zero length, so it can be
    // normalized. For n = (0, 0, 1) the last branch gives t1 = (1, 0, 0) and then t2 = (0, 1, 0).
    if (nx2 >= ny2 && nx2 >= nz2) {
        t1[0] = -n[1];
        t1[1] = n[0];
        t1[2] = 0.0;
    } else if (ny2 >= nz2) {
        t1[0] = 0.0;
        t1[1] = -n[2];
        t1[2] = n[1];
    } else {
        t1[0] = n[2];
        t1[1] = 0.0;
        t1[2] = -n[0];
    }
    double length = 0.0;
    vec_normalize(t1, length);
    double t2[3];
    // t2 has the length of n, so the strains are right only for a unit normal.
    vec_cross(n, t1, t2);
    // Rows of the symmetric matrix xx, yy, zz, xy, yz, zx.
    const double E[3][3] = {{strain[0], strain[3], strain[5]},
                            {strain[3], strain[1], strain[4]},
                            {strain[5], strain[4], strain[2]}};
    const auto form = [&E](const double* a, const double* b) {
        double sum = 0.0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                sum += a[i] * E[i][j] * b[j];
        return sum;
    };
    const double e11 = form(t1, t1), e22 = form(t2, t2), e12 = form(t1, t2);
    const double m = (e11 + e22) / 2.0;
    // Equal to half the difference squared plus the shear squared. With e11 = 0.03, e22 = 0.01 and
    // no shear, m = 0.02 and r = 0.01, giving 0.03 and 0.01. The max keeps rounding from putting a
    // tiny negative number under the root.
    const double r = std::sqrt(std::max(0.0, e12 * e12 - e11 * e22 + m * m));
    largest = m + r;
    smallest = m - r;
}

// Everything a sensor reports of its element's state; zero for a failed element.
struct PointState {
    double stress[6] = {}, strain[6] = {};
    double temperature = 0.0, flow = 0.0, rate = 0.0, creep = 0.0, burn = 0.0;
    double martensite = 0.0, austenite_strain = 0.0, martensite_strain = 0.0;
    double plastic = 0.0, effective = 0.0, pressure = 0.0, volumetric = 0.0, damage = 0.0;
    double surface_max = 0.0, surface_min = 0.0;
    bool flow_variable = false;
};

// Fills p for an element that has not failed; fields the material does not supply keep their
// zeros.
void live_state(std::int32_t e, std::int32_t t, std::int32_t q, std::int32_t node, PointState& p) {
    const std::int32_t m = element_mat_type(e, t);
    const MaterialTypeTable& table = material_type_table;
    const std::int32_t ti = material_type_entry(table.temperature, m);
    const std::int32_t fi = material_type_entry(table.flow_stress, m);
    const std::int32_t ri = material_type_entry(table.plastic_strain_rate, m);
    p.temperature = history(e, t, q, ti);
    p.flow = fi != 0 && q != 0 ? ip_history_get(e, t, q, fi) : kNone;
    p.flow_variable = fi != 0;
    p.rate = history(e, t, q, ri);
    // These slots are written out per material type and not looked up in the table, so a change in
    // such a material's history layout has to be repeated here.
    if (m == 24) p.creep = history(e, t, q, 2);
    if (m == kLeeTarverMaterial) p.burn = history(e, t, q, 2);
    if (m == kExplosiveInitiationMaterial) p.burn = history(e, t, q, 10);
    if (m == kJwlExplosiveMaterial || m == kHvrbExplosiveMaterial) p.burn = history(e, t, q, 4);
    if (m == 48) {
        p.austenite_strain = history(e, t, q, 1);
        p.martensite_strain = history(e, t, q, 2);
        p.martensite = history(e, t, q, 8);
    }
    // Stops before stress and strain, which therefore stay 0 for a rigid material; the history
    // values above are still reported.
    if (m == kRigidMaterial) return;
    if (q != 0) {
        ip_stress_global(e, t, q, p.stress);
        ip_strain_global(e, t, q, p.strain);
    }
    // The normal of node 4 starts at word 3 * 4 - 2 = 10. Without normals for the node the surface
    // strains stay 0. Strain must already have been read.
    if (node >= 1 && room(ip_node_norm) >= 3 * std::int64_t{node})
        surface_strains(&at(ip_node_norm, 3 * std::int64_t{node} - 2), p.strain, p.surface_max,
                        p.surface_min);
    const double* s = p.stress;
    p.pressure = -(s[0] + s[1] + s[2]) / 3.0;
    const double dx = s[0] + p.pressure, dy = s[1] + p.pressure, dz = s[2] + p.pressure;
    p.effective = std::sqrt(
        1.5 * (dx * dx + dy * dy + dz * dz + 2.0 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5])));
    p.volumetric = p.strain[0] + p.strain[1] + p.strain[2];
    if (q != 0) {
        p.plastic = ip_plastic_strain(e, t, q);
        double d[3];
        element_damage(e, t, q, d);
        p.damage = d[0];
    }
}

// Sum of face value block b (from 1) of face f; 0 when the array lacks the block.
double face_value(std::int32_t f, std::int64_t b) {
    const std::int64_t faces = face_total;
    if (room(ip_face_val) < kFaceValueCount * faces) return 0.0;
    return at(ip_face_val, (b - 1) * faces + f);
}

// The order matters throughout: old values are moved or subtracted before their words are
// overwritten, and a particle replaces x and v before these are stored.
void compute(std::int32_t s, bool start, bool write, std::int32_t flag, int unit) {
    const std::int32_t e = sensor_int(s, 3);
    const std::int32_t t = sensor_int(s, 4);
    const std::int32_t node = sensor_int(s, 2);
    const std::int32_t q = sensor_int(s, 5);
    // Saves the last pass's local position before words 30 to 32 are overwritten further down.
    for (int k = 0; k < 3; ++k)
        sensor_real(s, 33 + k) = sensor_real(s, 30 + k);

    const double natural[4] = {sensor_real(s, 10), sensor_real(s, 11), sensor_real(s, 12),
                               sensor_real(s, 13)};
    // Zeroed lists matter when there is no element: every slot then fails the n < 1 test and the
    // sums stay 0.
    std::array<std::int32_t, kMaxElementNodes> nodes{};
    std::array<double, kMaxElementNodes> N{}, M{};
    const std::int32_t count = element_node_count(t);
    if (e != 0) {
        element_nodes_(e, t, nodes.data());
        shape_values(natural, t, N.data());
        velocity_shape_values(natural, t, M.data());
    }
    double x[3] = {}, x0[3] = {}, v[3] = {}, a[3] = {};
    const double* xc = ptr(ip_node_coord);
    const double* xi = ptr(ip_node_ini_coord);
    const double* vc = ptr(ip_node_velo);
    const double* ac = ptr(ip_node_acc);
    for (std::int32_t j = 0; j < count; ++j) {
        const std::int32_t n = nodes[static_cast<std::size_t>(j)];
        if (n < 1) continue;
        const std::int64_t c = 3 * std::int64_t{n - 1};
        const double nj = N[static_cast<std::size_t>(j)], mj = M[static_cast<std::size_t>(j)];
        for (int k = 0; k < 3; ++k) {
            x[k] += nj * xc[c + k];
            x0[k] += nj * xi[c + k];
            v[k] += mj * vc[c + k];
            a[k] += mj * ac[c + k];
        }
    }
    // No acceleration is reported on the starting pass.
    if (start) a[0] = a[1] = a[2] = 0.0;

    // Without a coordinate system the axes are the global ones, the origin is zero and the
    // reference velocity too.
    double o[3] = {}, axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, vo[3] = {};
    if (const std::int32_t csys = sensor_int(s, 6); csys != 0) {
        csys_fetch(csys, 0, 0, o, axes, axes + 3, axes + 6, vo);
        // The reference position was taken without the origin when the flag is set.
        if (sensor_int(s, 7) != 0) o[0] = o[1] = o[2] = vo[0] = vo[1] = vo[2] = 0.0;
    }

    // Begins with all state at zero, so a failed element reports only what is put back below.
    PointState p;
    const bool failed = e == 0 || element_fail(e, t) != 0;
    bool on_particle = false;
    if (failed) {
        v[0] = v[1] = v[2] = 0.0;
        vo[0] = vo[1] = vo[2] = 0.0;
        // Word 48 and word 9 still hold the values of the last live pass, so damage and
        // temperature survive the failure.
        p.damage = sensor_real(s, 48);
        p.temperature = sensor_real(s, 9);
        // A converted element goes on at its particle; an index that names no SPH particle
        // reports like a failed element without one.
        double values[kParticleStateValues] = {};
        const std::int32_t particle = sensor_int(s, 9);
        on_particle = particle != 0 && pdomain_particle_state(particle, x, v, values);
        if (on_particle) {
            p.plastic = values[0];
            p.effective = values[1];
            p.damage = values[2];
            p.volumetric = values[7];
            p.pressure = values[14];
            p.temperature = values[3];
        }
    } else {
        live_state(e, t, q, node, p);
        // Written only while the element lives, which keeps the last live temperature for later
        // passes and for sensor_value.
        sensor_real(s, 9) = p.temperature;
    }
    // After the particle took the element's place, so that this is where the sensor is.
    for (int k = 0; k < 3; ++k)
        sensor_real(s, 36 + k) = x[k];

    // The sum of three face contributions, as element_row forms it for a path point; a sensor
    // without a face has none.
    const std::int32_t f = sensor_int(s, 8);
    const double contact = f != 0 ? face_value(f, 1) + face_value(f, 7) + face_value(f, 10) : 0.0;
    double impulse = 0.0;
    // The face has precedence, and the node is used only when there is no face.
    if (impulse_flag != 0) {
        if (f != 0)
            impulse = face_value(f, 5);
        else if (node >= 1 && room(ip_node_impulse) >= node)
            impulse = at(ip_node_impulse, node);
    }

    double local[3];
    vec_transform(a, local, axes, 1);
    for (int k = 0; k < 3; ++k)
        sensor_real(s, 21 + k) = local[k];
    vec_transform(v, local, axes, 1);
    for (int k = 0; k < 3; ++k)
        sensor_real(s, 24 + k) = local[k];
    // Taken relative to the initial position, so words 27 to 29 are the displacement in the
    // sensor's axes.
    vec_transform_relative(x, local, x0, axes, 1);
    for (int k = 0; k < 3; ++k)
        sensor_real(s, 27 + k) = local[k];
    vec_transform(x, local, axes, 1);
    for (int k = 0; k < 3; ++k) {
        sensor_real(s, 30 + k) = local[k];
        // On the first pass there is no earlier position, so previous and current are made equal
        // and no false movement appears.
        if (start) sensor_real(s, 33 + k) = local[k];
    }
    // The increment has to be formed first, while word 39 holds the previous total: 0.02 before
    // and 0.05 now give 0.03. Creep does the same with words 49 and 50.
    sensor_real(s, 40) = p.plastic - sensor_real(s, 39);
    sensor_real(s, 39) = p.plastic;
    double stress[6], strain[6];
    sym3_rotate(p.stress, axes, stress, 1);
    sym3_rotate(p.strain, axes, strain, 1);
    for (int k = 0; k < 6; ++k) {
        sensor_real(s, 41 + k) = stress[k];
        sensor_real(s, 91 + k) = strain[k];
    }
    sensor_real(s, 48) = p.damage;
    sensor_real(s, 50) = p.creep - sensor_real(s, 49);
    sensor_real(s, 49) = p.creep;
    sensor_real(s, 51) = contact;
    sensor_real(s, 97) = impulse;
    double principal[3];
    sym3_principal_values(stress, principal);
    // Rotation leaves principal values unchanged, so the local stress serves as well as the global
    // one. The maximum is signed and can be negative under compression.
    sensor_real(s, 47) = std::max({principal[0], principal[1], principal[2]});

    // Everything above must run on each pass, written or not; only the text line is optional.
    if (!write) return;
    double position[3], velocity[3];
    vec_transform_relative(x, position, o, axes, 1);
    const double dv[3] = {v[0] - vo[0], v[1] - vo[1], v[2] - vo[2]};
    vec_transform(dv, velocity, axes, 1);
    if (flag != 1) return;
    // Guards the division for column 26; without a positive flow stress the ratio and column 39
    // are 0.
    const bool flow = p.flow_variable && p.flow > 0.0;
    std::array<double, kColumns> c{};
    for (int k = 0; k < 3; ++k) {
        c[static_cast<std::size_t>(k)] = position[k];
        // Displacement from the reference position in real words 5 to 7, which is not the same as
        // words 27 to 29, taken from the initial nodes.
        c[static_cast<std::size_t>(3 + k)] = position[k] - sensor_real(s, 5 + k);
        // Columns passed through as_float are rounded to single precision, the others keep full
        // double precision.
        c[static_cast<std::size_t>(6 + k)] = as_float(velocity[k]);
    }
    c[9] = as_float(contact);
    c[10] = as_float(impulse);
    for (int k = 0; k < 6; ++k) {
        c[static_cast<std::size_t>(11 + k)] = stress[k];
        c[static_cast<std::size_t>(17 + k)] = strain[k];
    }
    c[23] = p.effective;
    c[24] = p.pressure;
    c[25] = sensor_real(s, 47);
    c[26] = flow ? p.pressure / p.flow : 0.0;
    c[27] = p.plastic;
    c[28] = p.creep;
    c[29] = p.volumetric;
    c[30] = as_float(p.surface_max);
    c[31] = as_float(p.surface_min);
    c[32] = as_float(p.rate);
    c[33] = p.damage;
    // The stored temperature is kept after failure but printed as 0 unless a particle carries it
    // on.
    c[34] = failed && !on_particle ? 0.0 : p.temperature;
    c[35] = p.burn;
    c[36] = p.martensite;
    c[37] = p.austenite_strain;
    c[38] = p.martensite_strain;
    c[39] = flow ? p.flow : 0.0;
    values_text_line(line_buffer, time_data[kCurrentTime], sensor_int(s, 1), c.data(), kColumns);
    result_line_write(unit, line_buffer);
}

} // namespace

// out[0] is the total, out[1] and out[2] the parts from the first and second increment variable.
// Those a type does not use stay 0.
void element_damage(std::int32_t e, std::int32_t t, std::int32_t q, double* out) {
    out[0] = out[1] = out[2] = 0.0;
    const std::int32_t m = element_mat_type(e, t);
    const std::int32_t material = element_mat(e, t);
    // Stays 0 when the material index is out of range, which leads to the single table variable
    // below.
    std::int32_t type = 0;
    if (material >= 1 && material <= material_total)
        type = static_cast<std::int32_t>(std::lround(
            at(ip_mat_parm, kMatParmWords * std::int64_t{material - 1} + kDamageTypeSlot)));
    const MaterialTypeTable& table = material_type_table;
    // The single variable is passed on as stored, without the cap at 1 applied to the increments.
    if (type == 0 || m == 31 || m == 51) {
        out[0] = history(e, t, q, material_type_entry(table.damage, m));
        return;
    }
    const double d1 = history(e, t, q, material_type_entry(table.increment_1, m));
    const double d2 = history(e, t, q, material_type_entry(table.increment_2, m));
    switch (type) {
    case 2:
    case 12:
    case 18:
        // The larger part counts, not the sum: d1 = 0.4 and d2 = 1.3 give 1.0, 0.4 and 1.0.
        out[0] = std::min(std::max(d1, d2), 1.0);
        out[1] = std::min(d1, 1.0);
        out[2] = std::min(d2, 1.0);
        break;
    case 8:
        out[0] = std::min(d2, 1.0);
        out[2] = std::min(d2, 1.0);
        break;
    default:
        out[0] = std::min(d1, 1.0);
        out[1] = std::min(d1, 1.0);
        break;
    }
}

void sensor_output(std::int32_t flag) {
    const std::int32_t total = output_sensor_total();
    if (total == 0) return;
    // An exact comparison, true only while the current time still equals the start time.
    const bool start = time_data[kCurrentTime] == time_start;
    // Decided once before the loop, so either all sensors of a pass may write a line or none.
    const bool write = echo_enabled != 0 && text_cycle_due();
    const int unit = output_file_unit(OutputFile::SensorOut);
    const PoolGuard guard("the sensor output");
    for (std::int32_t s = 1; s <= total; ++s) {
        if (sensor_int(s, 20) != kSensorElement) continue;
        // With neither an element nor a node there is nothing to evaluate, and the stored words
        // are left alone.
        if (sensor_int(s, 3) == 0 && sensor_int(s, 2) == 0) continue;
        compute(s, start, write, flag, unit);
    }
}

// key is a user id or, when by_id is 0, the sensor's index; anything outside 1 to the total gives
// 0. The value dates from the last pass that stored it.
double sensor_value(std::int32_t key, std::int32_t by_id) {
    const std::int32_t s = by_id != 0 ? sensor_u2i(key) : key;
    if (s < 1 || s > output_sensor_total()) return 0.0;
    return sensor_real(s, 9);
}

// Reads the element's history at the time of the call, not a value stored by compute. s is an
// index here, not a user id.
double sensor_element_value(std::int32_t s, std::int32_t k) {
    if (s < 1 || s > output_sensor_total()) return 0.0;
    const std::int32_t e = sensor_int(s, 3);
    const std::int32_t t = sensor_int(s, 4);
    if (e == 0 || sensor_int(s, 20) != kSensorElement) return 0.0;
    // Beyond the point's own variables the index would read the next point's.
    const std::int32_t h =
        material_type_entry(material_type_table.history_count, element_mat_type(e, t));
    if (k < 1 || k > h) return 0.0;
    return ip_history_get(e, t, sensor_int(s, 5), k);
}

} // namespace tervane
