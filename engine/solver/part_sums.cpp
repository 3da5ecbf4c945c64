#include "solver/part_sums.hpp"

#include "app/run_state.hpp"
#include "core/fortran_format.hpp"
#include "core/named_arrays.hpp"
#include "elements/element_masses.hpp"
#include "elements/energy_sums.hpp"
#include "materials/material_properties.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/run_phase.hpp"
#include "model/user_exports.hpp"
#include "model/vector_tensor.hpp"
#include "output/result_text_files.hpp"
#include "solver/elastic_energy.hpp"
#include "solver/energy_account.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace tervane {

namespace {

constexpr int kEnergyUnit = 100;
constexpr std::int32_t kSmsRollingKeyword = 164;

double* part_real(std::int32_t p) {
    return ptr(ip_part_rdata) + static_cast<std::int64_t>(p - 1) * kPartRealWords - 1;
}

// The main per-node sums of an element that has not failed (solids) or of a shell.
void node_main_sums(double* r, double m, double x, const double* pos, const double* v) {
    const double big = m + x;
    const double v2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    r[10] += m;
    r[11] += x;
    r[13] += 0.5 * m * v2;
    r[14] += 0.5 * x * v2;
    for (int d = 0; d < 3; ++d) {
        r[15 + d] += m * v[d];
        r[20 + d] += big * pos[d];
        r[25 + d] += big * v[d];
    }
    const double px = pos[0], py = pos[1], pz = pos[2];
    r[28] += m * (py * v[2] - pz * v[1]);
    r[29] += m * (pz * v[0] - px * v[2]);
    r[30] += m * (px * v[1] - py * v[0]);
    r[31] += m * (py * py + pz * pz);
    r[32] += m * (pz * pz + px * px);
    r[33] += m * (px * px + py * py);
    r[34] -= m * px * py;
    r[35] -= m * py * pz;
    r[36] -= m * px * pz;
}

// Mean velocity, centre of gravity and the spin about it.
void part_finish(double* r) {
    const double m = r[10];
    if (m == 0.0) return;
    double vbar[3], c[3];
    for (int d = 0; d < 3; ++d) {
        r[15 + d] /= m;
        r[20 + d] /= m + r[11];
        vbar[d] = r[15 + d];
        c[d] = r[20 + d];
    }
    const double l[3] = {r[28] - m * (c[1] * vbar[2] - c[2] * vbar[1]),
                         r[29] - m * (c[2] * vbar[0] - c[0] * vbar[2]),
                         r[30] - m * (c[0] * vbar[1] - c[1] * vbar[0])};
    const double ixx = r[31] - m * (c[1] * c[1] + c[2] * c[2]);
    const double iyy = r[32] - m * (c[2] * c[2] + c[0] * c[0]);
    const double izz = r[33] - m * (c[0] * c[0] + c[1] * c[1]);
    const double ixy = r[34] + m * c[0] * c[1];
    const double iyz = r[35] + m * c[1] * c[2];
    const double ixz = r[36] + m * c[0] * c[2];
    if (ixx == 0.0) return;
    const double j[9] = {ixx, ixy, ixz, ixy, iyy, iyz, ixz, iyz, izz};
    double inv[9], det = 0.0;
    mat3_inverse(j, inv, det);
    for (int i = 0; i < 3; ++i)
        r[37 + i] = inv[i] * l[0] + inv[i + 3] * l[1] + inv[i + 6] * l[2];
}

bool part_has_elements(std::int32_t p) {
    if (room(ip_part_eptr) < part_total + 1) return false;
    return at(ip_part_eptr, p + 1) > at(ip_part_eptr, p);
}

double as_float(double v) {
    return static_cast<double>(static_cast<float>(v));
}

std::string e13_6(double v) {
    return ffmt::E(v, 13, 6);
}
std::string e13_5(double v) {
    return ffmt::E(v, 13, 5);
}

// Columns 3..32 of a part.out line after time and part id.
std::string part_columns(const double (&c)[32], std::int32_t element_id) {
    std::string s;
    for (int k = 3; k <= 6; ++k)
        s += e13_6(c[k]);
    for (int k = 7; k <= 31; ++k)
        s += e13_5(c[k]);
    s += ffmt::I(element_id, 10);
    return s;
}

} // namespace

void part_sums_compute() {
    EnergyAccount& acc = energy_account;
    time_data[12] = time_data[13] = 0.0;
    acc.kinetic_total = acc.kinetic_physical = 0.0;
    const double* velo = ptr(ip_node_velo);
    const double* coord = ptr(ip_node_coord);

    for (std::int32_t p = 1; p <= part_total; ++p) {
        double* r = part_real(p);
        r[10] = 0.0;
        r[11] = r[18];
        for (int k = 13; k <= 17; ++k)
            r[k] = 0.0;
        for (int k = 19; k <= 36; ++k)
            r[k] = 0.0;
        for (int k = 93; k <= 95; ++k)
            r[k] = 0.0;
    }

    // Elastic energy of every element that has not failed.
    for (std::int32_t t = 1; t <= 9; ++t)
        for (std::int32_t e = 1; e <= element_count(t); ++e)
            if (element_fail(e, t) != 1)
                part_real(element_part(e, t))[24] += element_elastic_energy(e, t);
    for (std::int32_t e = 1; e <= element_count(kShellTri); ++e)
        if (element_fail(e, kShellTri) != 1)
            part_real(element_part(e, kShellTri))[24] += tri_shell_elastic_energy(e);
    for (std::int32_t e = 1; e <= element_count(kShellQuad); ++e)
        if (element_fail(e, kShellQuad) != 1)
            part_real(element_part(e, kShellQuad))[24] += element_elastic_energy(e, kShellQuad);

    // Standard path (selective mass scaling has no element matrices in this build).
    double eroded_mass = 0.0;
    const bool rolling = keyword_counts[kSmsRollingKeyword - 1] > 0;
    std::int32_t nodes[64];
    double mi[64], xi[64];
    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::int32_t nn = element_node_count(t);
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            const std::int32_t fail = element_fail(e, t);
            element_mass_lumping(e, t, mi, xi);
            element_nodes_(e, t, nodes);
            const std::int32_t p = element_part(e, t);
            double* r = part_real(p);
            const auto to_particles = std::lround(r[121]);
            const auto to_cfd = std::lround(r[131]);
            if (rolling) {
                const std::int32_t* mark = ptr(ip_sms_roll_mark);
                const double* roll = ptr(ip_sms_roll_energy);
                const double* mass = ptr(ip_node_mass);
                double xs = 0.0, gs = 0.0;
                for (std::int32_t k = 0; k < nn; ++k) {
                    const std::int32_t n = nodes[k] - 1;
                    if (mark[n] == 0) continue;
                    xs += xi[k];
                    gs += roll[n] * mi[k] / mass[n];
                    xi[k] = 0.0;
                }
                if (gs != 0.0 || xs != 0.0) {
                    r[11] += xs;
                    r[14] += gs;
                }
            }
            if (fail == 1) {
                if (to_particles != 0 || to_cfd != 0) continue;
                const bool mapped = std::lround(r[132]) != 0;
                for (std::int32_t k = 0; k < nn; ++k) {
                    const double* v = velo + 3 * (nodes[k] - 1);
                    if (!mapped) r[19] += 0.5 * mi[k] * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                    for (int d = 0; d < 3; ++d)
                        r[93 + d] += mi[k] * v[d];
                    eroded_mass += mi[k];
                }
                continue;
            }
            for (std::int32_t k = 0; k < nn; ++k) {
                const std::int64_t n = nodes[k] - 1;
                node_main_sums(r, mi[k], xi[k], coord + 3 * n, velo + 3 * n);
            }
            r[23] += element_volume(e, t);
        }
    }
    for (std::int32_t e = 1; e <= element_count(kShellList); ++e) {
        element_mass_lumping(e, kShellList, mi, xi);
        element_nodes_(e, kShellList, nodes);
        double* r = part_real(element_part(e, kShellList));
        for (std::int32_t k = 0; k < 4; ++k) {
            if (nodes[k] < 1) continue;
            const std::int64_t n = nodes[k] - 1;
            node_main_sums(r, mi[k], xi[k], coord + 3 * n, velo + 3 * n);
        }
        r[23] += element_volume(e, kShellList);
    }
    for (std::int32_t p = 1; p <= part_total; ++p)
        part_finish(part_real(p));
    acc.eroded_mass = time_data[20] = eroded_mass;
}

void part_energy_summary(std::int32_t mode) {
    if (mode != 1) return;
    part_sums_compute();

    EnergyAccount& acc = energy_account;
    const double now = time_data[0];
    const bool at_start = now == time_start;
    acc.plastic_work_total = acc.kinetic_total = acc.kinetic_physical = 0.0;

    // Totals over the parts that get a line, by part.out column.
    double tot[32] = {};
    double mass_sum = 0.0, momentum_sum[3] = {}, moment_sum[3] = {}, plastic_sum = 0.0;
    double smallest_step = 1e20;
    std::int32_t smallest_id = 0;
    double largest_factor = 0.0;
    double sum45 = 0.0, sum24 = 0.0, sum43 = 0.0, sum42 = 0.0, sum47 = 0.0, sum48 = 0.0;
    double sum19 = 0.0;
    bool any_line = false;
    const std::string time_field = e13_6(now);

    for (std::int32_t p = 1; p <= part_total; ++p) {
        if (at(ip_part_matid, p) == material_total + 1) continue;
        double* r = part_real(p);
        if (at_start) r[46] = r[45];
        r[64] = r[45];
        if (!part_has_elements(p)) continue;
        if (at_start) r[48] = r[24];
        const std::int32_t type = part_mat_type(p);
        const double plastic =
            (type == 68 || type == 71 || type == 72) ? r[44] : (r[63] + r[12]) - r[24] + r[48];
        if (r[51] == 0.0) r[52] = 0.0;

        double c[32] = {};
        c[3] = r[23];
        c[4] = r[10];
        c[5] = r[11];
        c[6] = as_float(100.0 * r[11] / std::max(r[10], 1e-20));
        c[7] = as_float(r[13]);
        c[8] = as_float(r[14]);
        c[9] = as_float(r[19]);
        c[10] = as_float(r[24]);
        c[11] = as_float(plastic);
        c[12] = as_float(r[42] + r[43]);
        for (int d = 0; d < 3; ++d) {
            c[13 + d] = as_float(r[15 + d]);
            c[16 + d] = as_float(r[25 + d]);
            c[19 + d] = as_float(r[93 + d]);
            c[22 + d] = r[20 + d];
            c[25 + d] = r[37 + d];
        }
        c[28] = r[106];
        c[29] = r[62];
        c[30] = r[40];
        c[31] = r[52];
        const auto element_id = static_cast<std::int32_t>(std::lround(r[51]));
        result_line_write(kPartResultsUnit, time_field + ffmt::I(at(ip_part_i2u, p), 10) +
                                                part_columns(c, element_id));
        any_line = true;

        // Totals-line sums over the parts that get a line.
        tot[3] += r[23];
        tot[5] += r[11];
        tot[7] += r[13];
        tot[8] += r[14];
        for (int d = 0; d < 3; ++d) {
            tot[16 + d] += r[25 + d];
            tot[19 + d] += r[93 + d];
        }
        tot[28] += r[106];
        tot[29] += r[62];
        mass_sum += r[10];
        sum19 += r[19];
        sum24 += r[24];
        plastic_sum += plastic;
        for (int d = 0; d < 3; ++d) {
            momentum_sum[d] += r[10] * r[15 + d];
            moment_sum[d] += (r[10] + r[11]) * r[20 + d];
        }
        sum42 += r[42];
        sum43 += r[43];
        sum45 += r[45];
        sum47 += r[47];
        sum48 += r[48];
        if (r[52] > 0.0 && r[52] < smallest_step) {
            smallest_step = r[52];
            smallest_id = element_id;
        }
        largest_factor = std::max(largest_factor, r[40]);
        r[40] = r[41] = 0.0;
        acc.plastic_work_total += plastic;
        acc.kinetic_total += r[13] + r[14];
        acc.kinetic_physical += r[13];
    }
    acc.kinetic_total -= acc.rigid_kinetic;
    acc.kinetic_physical -= acc.rigid_kinetic;
    time_data[11] = acc.plastic_work_total;
    time_data[12] = acc.kinetic_total;
    time_data[13] = acc.kinetic_physical;

    if (any_line) {
        const double mt = mass_sum + acc.added_mass;
        double c[32] = {};
        c[3] = tot[3];
        c[4] = mt;
        c[5] = tot[5];
        c[6] = as_float(100.0 * tot[5] / std::max(mt, 1e-20));
        c[7] = tot[7];
        c[8] = tot[8];
        c[9] = as_float(sum19 + acc.added_mass_kinetic);
        c[10] = as_float(sum24);
        c[11] = std::max(plastic_sum, 0.0) + acc.rebar_dissipated;
        c[12] = sum42 + sum43;
        for (int d = 0; d < 3; ++d) {
            const double mom = momentum_sum[d] + acc.added_mass_momentum[static_cast<std::size_t>(d)];
            c[13 + d] = as_float(mt > 0.0 ? mom / mt : mom);
            c[16 + d] = as_float(tot[16 + d]);
            c[19 + d] = as_float(tot[19 + d]);
            const double mom1 = moment_sum[d] + acc.added_mass_moment[static_cast<std::size_t>(d)];
            c[22 + d] = mt > 0.0 ? mom1 / (mt + tot[5]) : mom1;
        }
        c[28] = tot[28];
        c[29] = tot[29];
        c[30] = largest_factor;
        c[31] = smallest_step < 1e20 ? smallest_step : 0.0;
        result_line_write(kPartResultsUnit,
                          time_field + ffmt::I(0, 10) + part_columns(c, smallest_id));
    }

    // Energy report: absent subsystems (selective mass scaling, contact mass, merge
    // interfaces, particle-structure coupling, powder burn in a CFD domain) contribute 0.
    double col[32] = {};
    col[1] = now;
    col[2] = sum24 + acc.spring_elastic + acc.glue_elastic - acc.elastic_offset +
             acc.spot_weld_elastic;
    col[3] = acc.spring_dissipated + acc.plastic_work_total + acc.rebar_dissipated;
    col[4] = as_float(sum43 + sum42);
    col[5] = as_float(sum45);
    col[6] = acc.glue_dissipated + acc.fracture_dissipated;
    col[7] = acc.rigid_kinetic;
    col[8] = acc.spring_kinetic + acc.kinetic_physical;
    col[9] = acc.kinetic_total + acc.cutoff_kinetic - acc.kinetic_physical;
    col[10] = 0.0;
    col[11] = sum19 + acc.added_mass_kinetic;
    col[12] = acc.external_work;
    col[13] = acc.thermal_work;
    col[14] = acc.damping_dissipated + acc.cutoff_dissipated + acc.velocity_cap_dissipated +
              acc.shell_dissipated;
    col[15] = acc.contact_elastic;
    col[16] = acc.particle_contact_friction + acc.contact_friction;
    col[17] = acc.particle_contact_damping + acc.contact_damping;
    col[18] = acc.particle_internal;
    col[19] = acc.particle_kinetic;
    col[20] = acc.particle_flux;
    col[21] = 0.0;
    col[22] = 0.0;
    col[23] = acc.damper_elastic + acc.joint_elastic;
    col[24] = acc.damper_dissipated + acc.joint_dissipated;
    col[25] = acc.spot_weld_dissipated + acc.spr_dissipated;
    col[26] = acc.cfd_internal;
    col[27] = acc.cfd_kinetic;
    col[28] = acc.cfd_undetonated;
    col[29] = acc.cfd_flux;
    col[30] = acc.cfd_cooling;
    double balance = col[2] + acc.elastic_offset - sum48 + col[3] + sum43 + col[5] + col[6] +
                     col[7] + col[8] + col[9] + col[10] + col[11] - col[12] + sum47;
    for (int k = 14; k <= 30; ++k)
        balance += col[k];
    acc.energy_balance = balance;

    std::string line = e13_6(now);
    for (int k = 2; k <= 30; ++k)
        line += e13_5(col[k]);
    line += ffmt::E(balance, 15, 7);
    result_line_write(kEnergyUnit, line);
}

void part_sums(std::int32_t mode) {
    if (mode != 1) return;
    // Thermal energies come from the thermal solver, which this build does not have.
    if (explosive_present != 0) part_material_sums(ptr(ip_mat_parm), ptr(ip_part_rdata));
    part_energy_summary(mode);
}

} // namespace tervane
