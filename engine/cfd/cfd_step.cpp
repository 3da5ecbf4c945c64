/*
 * Carries the gas through the structural cycle. cfd_step first settles whether the domain sleeps,
 * then hands the call to the advance, the coupling or the state dump by its phase number. The
 * advance saves up structural time until a gas step is due, moves the gas over the whole saved
 * time and sets the next step from the result. Cell arrays, one-based domain words and shared
 * energy totals carry the state between calls; cfd_output and cfd_state_write turn it into result
 * lines and a binary file.
 */
#include "cfd/cfd_step.hpp"

#include "cfd/cfd_advance.hpp"
#include "cfd/cfd_bubble_control.hpp"
#include "cfd/cfd_coupling.hpp"
#include "cfd/cfd_domain.hpp"
#include "cfd/cfd_particle_momentum.hpp"
#include "cfd/cfd_reactive_particles.hpp"
#include "cfd/cfd_sensors.hpp"
#include "cfd/cfd_sources.hpp"
#include "cfd/cfd_sph_coupling.hpp"
#include "cfd/cfd_standins.hpp"
#include "cfd/cfd_wind_tunnel.hpp"

#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/state_file_names.hpp"
#include "core/timers.hpp"
#include "elements/erosion.hpp"
#include "model/command_counts.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/feature_counts.hpp"
#include "model/gpu_phases.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

namespace tervane {

// Starts at zero; phase_advance takes the first positive value it sees as the reference that later
// reports are measured against.
double cfd_total_energy = 0.0;

namespace {

constexpr int kCfdUnit = 159, kContactUnit = 163;
constexpr std::int32_t kStateVersion = 105;

std::int32_t& iw(std::int32_t w) {
    return at(ip_cfd_idata, w);
}
float& rw(std::int32_t w) {
    return at(ip_cfd_rdata, w);
}

bool material_type_present(std::int32_t type) {
    for (std::int32_t p = 1; p <= part_total; ++p)
        if (part_mat_type(p) == type) return true;
    return false;
}

void node_forces_clear() {
    // The smaller of the two sizes keeps the fill inside a force array that is shorter than three
    // values per node.
    const std::int64_t n =
        std::min<std::int64_t>(room(ip_node_cfd_force), 3 * std::int64_t{node_total});
    double* f = ptr(ip_node_cfd_force);
    std::fill(f, f + n, 0.0);
}

std::int64_t cell_total() {
    // Widened before multiplying: a grid of 2000 cells each way has 8e9 cells, too many for 32
    // bits.
    return std::int64_t{iw(2)} * iw(3) * iw(4);
}

void phase_advance() {
    auto& td = time_data;
    const double now = td[kCurrentTime], dt = td[kTimeStep];
    const float acc = static_cast<float>(rw(21) + dt);
    const bool powder = material_type_present(kPowderBurnMaterial);
    // The gas moves when waiting one more cycle would overshoot its step. With a scaled gas step
    // of 1.0e-6 and dt 3e-7, the saved time grows to 3e-7, 6e-7 and 9e-7; at the third, 9e-7 +
    // 3e-7 exceeds 1.0e-6 and the gas advances by 9e-7.
    const bool due = now == 0.0 || dt + acc > cfd_dt * td[kStepScale] || iw(33) != 0;
    if (!due) {
        rw(21) = acc;
        rw(24) = acc;
        if (iw(23) <= 0) iw(23) = iw(7);
        if (!powder) iw(29) = 0;
        return;
    }
    // Countdown to the next blocking update: with iw(7) = 3 the counter goes 3, 2, 1 and the
    // advance that finds 1 gets g = 0 and updates. A changed mesh forces the update at once.
    const std::int32_t g = mesh_changed != 0 ? 0 : iw(23) - 1;
    iw(21) += 1;
    iw(29) = 1;
    const std::int64_t n = cell_total();
    if (g == 0) {
        cfd_blocking_update();
        // Has to follow the blocking update, which settles the codes read here: a mapped cell that
        // turns out blocked with code 2 loses its gas. Clearing the marks makes this a one-time
        // step.
        if (iw(33) != 0 && n > 0) {
            std::int32_t* mapped = ptr(ip_cfd_mapped);
            const std::int32_t* block = ptr(ip_cfd_block);
            for (std::int64_t i = 0; i < n; ++i)
                if (mapped[i] == 1 && block[i] == 2) {
                    at(ip_cfd_enrg, i + 1) = 0.0f;
                    at(ip_cfd_densg, i + 1) = 0.0f;
                }
            std::fill(mapped, mapped + n, 0);
        }
    }
    float k = 1.0f;
    if (powder) {
        // The first positive total energy becomes the reference in rw(83). Later the drift from it
        // steers the share factor: reference 1000, total 990 and internal energy 5000 give 10 *
        // 100 / 5000 = 0.2, and a factor of 0.1 makes k 1.02. The clamp bounds the change to one
        // times the factor.
        if (cfd_total_energy > 0.0 && rw(83) == 0.0f) {
            rw(83) = static_cast<float>(cfd_total_energy);
        } else {
            const double change = std::clamp((rw(83) - cfd_total_energy) * 100.0 /
                                                 std::max(cfd_internal_energy, 1e-20),
                                             -1.0, 1.0);
            const double factor = room(ip_pburn_rdata) >= 4 ? at(ip_pburn_rdata, 4) : 0.0;
            k = static_cast<float>(1.0 + change * factor);
        }
    }

    // The SPH particles block their cells for this advance.
    cfd_sph_mark_for_advance();
    // Taken before the advance, so that the next step can be held to twice this one.
    const double dt_old = cfd_dt;
    CfdAdvanceInput in;
    in.dt = acc;
    in.time = static_cast<float>(now);
    in.ambient_pressure = rw(39) != 0.0f ? rw(39) : rw(9);
    in.share_factor = k;
    in.buffers = iw(8) == 1 && iw(7) > 0;
    in.coupled = cfd_sph_coupling_active();
    const CfdAdvanceResult r = cfd_advance_routed(in, gpu_cfd_requested == 1);
    cfd_undetonated_energy -= r.released;
    cfd_boundary_energy += r.boundary;
    cfd_internal_energy = r.internal;
    cfd_kinetic_energy = r.kinetic;
    rw(31) = r.max_sound;
    rw(32) = r.max_speed;
    const bool host_work = powder || material_type_present(70) || iw(81) == 1 ||
                           reactive_particle_count > 0 || iw(30) > 0 || pdomain_count > 0 ||
                           iw(80) > 0;
    // The sensors read the advanced gas and the flow-following ones drift with it; reactive
    // particles burn into it and discrete particles share momentum with it; then states and
    // sources, then the wind tunnel's inflow.
    if (host_work) cfd_sensor_update(acc);
    cfd_rp_advance(acc);
    cfd_particle_momentum_exchange();
    cfd_sources_apply();
    cfd_wind_tunnel_update();

    double step = std::min(2.0 * dt_old, r.dt);
    // Limits the step so that a speed of rw(26) crosses at most a tenth of the smallest cell edge:
    // 0.01 at 1000 gives 1e-6. Zero means no such limit.
    if (rw(26) != 0.0f) {
        const cfd::GridParams gp = cfd_grid_params();
        const float h = std::min({gp.cell_size[0], gp.cell_size[1], gp.cell_size[2]});
        step = std::min<double>(step, 0.1f * h / rw(26));
    }
    cfd_dt = step;
    // The candidate keeps the step before the user's cap and the start-up cut below; an allowed
    // maximum of zero means no cap.
    cfd_dt_candidate = step;
    if (td[kAllowedStepMax] != 0.0) cfd_dt = std::min(cfd_dt, td[kAllowedStepMax]);

    if (host_work) {
        cfd_momentum_sum();
        if (now == time_start) cfd_dt = 0.1 * cfd_dt;
    }
    // The saved time is spent, so saving starts again from zero; rw(24) keeps the length just
    // advanced.
    rw(21) = 0.0f;
    rw(24) = acc;
    iw(23) = g > 0 ? g : iw(7);
}

void phase_coupling() {
    if (iw(7) < 0) return;
    if (time_data[kCurrentTime] != time_start) cfd_momentum_sum();
    cfd_structure_coupling();
    cfd_bubble_mass_control();
}

// The cfd_contact.out line of every listed part.
void contact_lines(double now) {
    if (!io::unit_is_open(kContactUnit) || room(ip_cfd_cont_plist) < part_total) return;
    for (std::int32_t p = 1; p <= part_total; ++p) {
        const std::int32_t id = at(ip_cfd_cont_plist, p);
        if (id == 0) continue;
        std::string l = ffmt::E(now, 13, 6) + ffmt::I(id, 10);
        for (std::int32_t w = 331; w <= 337; ++w)
            l += ffmt::E(at(ip_part_rdata, std::int64_t{p - 1} * kPartRealWords + w), 13, 5);
        result_line_write(kContactUnit, l);
    }
}

} // namespace

void cfd_momentum_sum() {
    const std::int64_t n = cell_total();
    if (n <= 0) return;
    const cfd::GridParams g = cfd_grid_params();
    const double V = cfd::cell_volume(g);
    const float* rho = ptr(ip_cfd_densg);
    const float* v = ptr(ip_cfd_velo);
    double m[3] = {0, 0, 0};
    // Velocity holds four values per cell and only the first three enter the sum, which runs in
    // double so that small cells are not lost in a large total.
    for (std::int64_t c = 0; c < n; ++c)
        for (int a = 0; a < 3; ++a)
            m[a] += static_cast<double>(rho[c]) * V * v[4 * c + a];
    for (int a = 0; a < 3; ++a)
        rw(33 + a) = static_cast<float>(m[a]);
}

void cfd_step(std::int32_t phase, std::int32_t state_number) {
    if (cfd_domain_present == 0) return;
    const double now = time_data[kCurrentTime], dt = time_data[kTimeStep];
    const std::int32_t f = iw(9);
    std::int32_t s = iw(10);
    float c = 0.0f;
    if (s == 0) {
        if (f > 0) {
            if (curve_value(f, now) > 0.0) {
                s = 1;
                node_forces_clear();
            }
        } else {
            // Without a switching curve the domain goes to sleep once the time passes rw(20); the
            // hundredth of a step keeps rounding from ending it one cycle early. c stays 0 on
            // calls that find the domain already asleep.
            c = static_cast<float>(rw(20) + 0.01 * dt);
            s = now > c ? 1 : 0;
        }
        iw(10) = s;
    }
    // Waking needs a real step again: with the 1e20 set during sleep, the due test of
    // phase_advance would not be met by saved time.
    if (s == 1 && f > 0 && curve_value(f, now) <= 0.0) {
        cfd_dt = dt;
        s = 0;
        iw(10) = 0;
    }
    if (cfd_domain_present != 1) return;
    if (s == 1) {
        cfd_dt = cfd_dt_candidate = 1.0e20;
        // True on the call that has just computed c, so the forces are cleared as the domain falls
        // asleep. With rw(20) = 1 and dt = 0.01, c is 1.0001 and exceeds 1.01 - 0.02; the next
        // cycle has c = 0 and skips the clearing.
        if (c > now - 2.0 * dt) node_forces_clear();
        return;
    }
    if (phase != 2) timer_start_(kTimerCfd);
    if (phase == 1) phase_advance();
    if (phase == 2) phase_coupling();
    if (phase == 3) {
        cfd_momentum_sum();
        cfd_state_write(state_number);
    }
    if (phase != 2) timer_stop_(kTimerCfd);
}

void cfd_output() {
    if (cfd_domain_present == 0 || cfd_domain_flag == 0) return;
    const auto& td = time_data;
    const double now = td[kCurrentTime];
    if (now > time_start) cfd_momentum_sum();
    const std::int64_t n = cell_total();
    const double V = static_cast<double>(
        (rw(15) - rw(12)) * (rw(16) - rw(13)) * (rw(17) - rw(14)) /
        (static_cast<float>(iw(2)) * static_cast<float>(iw(3)) * static_cast<float>(iw(4))));
    const float* rho = ptr(ip_cfd_densg);
    const float* eta = ptr(ip_cfd_eta);
    // Seventh component of the component-major property array. Density times this times eta,
    // summed over the cells, is the afterburn energy still unreleased; rw(37) less that sum is
    // what has been released.
    const float* after = ptr(ip_cfd_prop) + 6 * n;
    double sm = 0.0, sa = 0.0;
    for (std::int64_t i = 0; i < n; ++i) {
        sm += rho[i];
        sa += static_cast<double>(rho[i]) * after[i] * eta[i];
    }
    rw(38) = static_cast<float>(sa * V);
    const double released_afterburn = rw(37) - sa * V;
    // A powder burn shows no undetonated energy; the account itself is kept, since later
    // releases are taken from it.
    const double undetonated =
        material_type_present(kPowderBurnMaterial) ? 0.0 : cfd_undetonated_energy;
    std::string line = ffmt::E(now, 13, 6);
    for (double v : {cfd_dt, cfd_internal_energy, cfd_kinetic_energy, undetonated,
                     released_afterburn, cfd_boundary_energy, double(rw(33)), double(rw(34)),
                     double(rw(35)), double(rw(31)), double(rw(32)), sm * V})
        line += ffmt::E(v, 13, 5);
    line += ffmt::I(iw(21), 8);
    result_line_write(kCfdUnit, line);
    contact_lines(now);
    if (cfd_sensor_count > 0) cfd_sensor_update(0.0);
    cfd_rp_output();
}

std::string cfd_state_write(std::int32_t number) {
    const std::string path =
        state_file_safe_path(output_file_number(OutputFile::CfdStateFile, number));
    // Writing beside the final name and renaming last means a failed dump does not leave a
    // half-written file under the final path.
    const std::string temp = path + ".tmp";
    const std::int64_t n = cell_total();
    std::FILE* file = std::fopen(temp.c_str(), "wb");
    bool ok = file != nullptr;
    // Frames each record with its byte length before and after, as Fortran sequential files do:
    // the version record is 4, 105, 4. After one failure the remaining calls do nothing, so ok
    // needs testing only at the end.
    auto record = [&](const void* data, std::size_t bytes) {
        if (!ok) return;
        const std::int32_t frame = static_cast<std::int32_t>(bytes);
        ok = std::fwrite(&frame, 4, 1, file) == 1 &&
             (bytes == 0 || std::fwrite(data, 1, bytes, file) == bytes) &&
             std::fwrite(&frame, 4, 1, file) == 1;
    };
    const std::int32_t version = kStateVersion;
    record(&version, 4);
    const std::int32_t head[6] = {iw(2), iw(3), iw(4), iw(11), iw(12), iw(13)};
    record(head, sizeof head);
    const float corners[6] = {rw(12), rw(13), rw(14), rw(15), rw(16), rw(17)};
    record(corners, sizeof corners);
    record(ptr(ip_cfd_rdata), 8 * sizeof(float));
    const auto cells = [&](const float* a, std::int64_t per) {
        record(a, static_cast<std::size_t>(per * n) * sizeof(float));
    };
    // Records carry no names, just lengths, so a reader knows an array by its place; this order is
    // part of the format.
    cells(ptr(ip_cfd_eta), 1);
    cells(ptr(ip_cfd_densg), 1);
    cells(ptr(ip_cfd_enrg), 1);
    cells(ptr(ip_cfd_ohm), 1);
    cells(ptr(ip_cfd_velo), 4);
    cells(ptr(ip_cfd_prop), 13);
    // A released cell (lighting time -1) goes into the file as 0; the live array keeps -1, which
    // the equation of state reads as detonated.
    {
        std::vector<float> lit(ptr(ip_cfd_tdet), ptr(ip_cfd_tdet) + n);
        for (float& t : lit)
            if (t == -1.0f) t = 0.0f;
        cells(lit.data(), 1);
    }
    cells(ptr(ip_cfd_pres), 1);
    // Buffered data may reach the disk only at the close, so its result counts as a write result.
    if (file != nullptr && std::fclose(file) != 0) ok = false;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        // Read before the removal, which may itself change errno.
        const std::string reason = std::strerror(errno);
        std::remove(temp.c_str());
        std::cout << "\n Error: cannot write the state file " << path << ": " << reason << '\n';
        program_exit_(1);
    }
    return path;
}

void cfd_unbuilt_features_stop() {
    if (cfd_domain_present == 0 || room(ip_cfd_idata) < 81) return;
    cfd_heat_exchange_check();
}

} // namespace tervane
