/*
 * Turns damper commands into node groups and records at set-up, then turns the motion of those
 * groups into nodal forces in every cycle. Set-up runs the same input routine twice: the first
 * pass counts group entries, the entry arrays are sized from the counts, and the second pass fills
 * them and spreads the mass. The cycle routine measures deformation against the stored offset,
 * reads the curves and splits force and moment over both groups. It keeps the entry forces, which
 * the energy step dots with the velocities; the work gathered there enters the stored energy of
 * the following cycle.
 */
#include "connectors/dampers.hpp"

#include "model/command_instance.hpp"
#include "connectors/connector_groups.hpp"
#include "core/title_tables.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/entity_selection.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/run_settings.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kInvalidPart = 1;
constexpr std::int32_t kInvalidCurve = 10;
constexpr std::int32_t kInvalidCsys = 13;
constexpr std::int32_t kTooFewNodes = 21;
constexpr std::int32_t kTitleLength = 160;
constexpr double kDegrees = 57.29577951308232;
constexpr double kRadians = 0.017453292519943295;

// Integer fields of an instance: DAMPER ID; slave part, master part, coordinate system (data
// line 2); the four curves (data line 3). Reals: R, h, mass, C, K.
constexpr int kSlaveField = 2, kMasterField = 3, kCsysField = 4, kFirstCurveField = 6;

// Stays null until a sink is set; until then damper_forces sums the energies but hands them to
// nobody.
DamperEnergySink energy_sink = nullptr;

// Filled by position, so the order must follow the fields of ConnectorFamily: the records with
// their word counts, the slave and master groups, then the two weight arrays.
const ConnectorFamily kFamily{
    ip_damper_idata, kDamperWords,        ip_damper_rdata, kDamperWords,   ip_damper_ptr_snode,
    ip_damper_snode, ip_damper_ptr_mnode, ip_damper_mnode, ip_damper_sfun, ip_damper_mfun};

void side_group(const CommandInstance& c, std::int32_t part_field, const ConnectorAxis& axis,
                std::vector<std::int32_t>& nodes, SideElement& side) {
    const std::int32_t id = c.integer(part_field);
    const std::int32_t line = c.line(2);
    if (part_u2i(id, 0) == 0) msg_error(kDamperKeyword, c.n, line, part_field - 1, kInvalidPart, 1);
    if (!connector_side_group(id, axis, c.real(1), c.real(2), NodeSelection::Facing, nodes, side))
        msg_error(kDamperKeyword, c.n, line, kCsysField - 1, kTooFewNodes, 1);
}

// Index 0 stands for a curve the command leaves out; its response is 0 and no lookup is made.
double curve_at(std::int32_t curve, double x) {
    return curve != 0 ? curve_value(curve, x) : 0.0;
}

} // namespace

void damper_energy_sink_set(DamperEnergySink sink) {
    energy_sink = sink;
}

// The record and pointer arrays depend on n alone, while the entry arrays wait for the counts of
// pass 1. Both passes select the groups from the same input, so pass 2 fits the room that pass 1
// measured. The force arrays take three reals per entry.
double damper_setup() {
    const std::int64_t n = cmd::count(kDamperKeyword);
    double step = 1.0e20;
    if (n <= 0) return step;
    connector_array_size(ip_damper_idata, kDamperWords * n);
    connector_array_size(ip_damper_rdata, kDamperWords * n);
    connector_array_size(ip_damper_ptr_snode, n + 1);
    connector_array_size(ip_damper_ptr_mnode, n + 1);
    std::int64_t slave = 0, master = 0;
    damper_input(1, slave, master, step);
    connector_array_size(ip_damper_sforce, 3 * slave);
    connector_array_size(ip_damper_mforce, 3 * master);
    connector_array_size(ip_damper_snode, slave);
    connector_array_size(ip_damper_mnode, master);
    connector_array_size(ip_damper_sfun, slave);
    connector_array_size(ip_damper_mfun, master);
    damper_input(2, slave, master, step);
    return step;
}

// The counts restart at 0 and grow again in either pass; records, weights, nodal mass and
// time_step are changed in pass 2 alone.
void damper_input(std::int32_t pass, std::int64_t& slave_entries, std::int64_t& master_entries,
                  double& time_step) {
    const std::int32_t n = cmd::count(kDamperKeyword);
    slave_entries = master_entries = 0;
    const bool table = pass == 1 && echo_enabled != 0;
    const int unit = output_file_unit(OutputFile::DamperOut);
    if (table && n > 0) title_table_open(OutputFile::DamperOut, 62);
    std::vector<std::int32_t> slave_nodes, master_nodes;
    for (std::int32_t k = 1; k <= n; ++k) {
        const CommandInstance c{kDamperKeyword, k, kTitleLength};
        bool titled = false;
        const std::string title = c.title(titled);
        if (table)
            title_table_row(unit, title_label(title, c.integer(1), kTitleLength).substr(0, 60), 60,
                            c.integer(1));

        std::int32_t curves[4] = {};
        for (int j = 0; j < 4; ++j) {
            const std::int32_t id = c.integer(kFirstCurveField + j);
            if (id == 0) continue;
            curves[j] = curve_index(id, 0);
            if (curves[j] == 0) msg_error(kDamperKeyword, k, c.line(3), j + 1, kInvalidCurve, 1);
        }
        ConnectorAxis axis;
        if (!connector_axis(c.integer(kCsysField), axis))
            msg_error(kDamperKeyword, k, c.line(2), kCsysField - 1, kInvalidCsys, 1);
        SideElement slave, master;
        side_group(c, kSlaveField, axis, slave_nodes, slave);
        side_group(c, kMasterField, axis, master_nodes, master);
        const double mass = c.real(3);
        // The mass sets the step and is spread over the groups: none would leave no step.
        if (!(mass > 0.0))
            command_stop(kDamperKeyword, k, c.line(2), 6,
                         "mass = " + echo_real_text(mass) + ": it must be greater than 0");
        slave_entries += static_cast<std::int64_t>(slave_nodes.size());
        master_entries += static_cast<std::int64_t>(master_nodes.size());
        if (pass != 2) continue;

        if (k == 1) {
            echo_title("[ DAMPERS ]", 0, 11, 0);
            echo_blank();
        }
        // Has to come before the record writes below, because it clears the record. It also places
        // each group behind those of the damper before, so k must run upwards.
        double cs[3], cm[3], normal[3];
        connector_groups_store(kFamily, k, axis, slave_nodes, slave, master_nodes, master, cs, cm,
                               normal);
        std::int32_t* iw = ptr(ip_damper_idata) + std::int64_t{kDamperWords} * (k - 1);
        double* rw = ptr(ip_damper_rdata) + std::int64_t{kDamperWords} * (k - 1);
        iw[damper_int::id - 1] = c.integer(1);
        std::copy(curves, curves + 4, iw + damper_int::curves - 1);
        rw[damper_real::reduction - 1] = c.real(4);
        rw[damper_real::limit - 1] = c.real(5);
        rw[damper_real::mass - 1] = mass;
        // With the offset stored, deformation is measured from the set-up position. The cleared
        // curve values make the previous force 0 in the first cycle.
        for (int j = 0; j < 3; ++j) {
            rw[damper_real::offset - 1 + j] = cm[j] - cs[j];
            rw[damper_real::factors - 1 + j] = 1.0;
        }

        // K competes with the steepest slopes of the compression and shear curves; rotation and
        // rate curves do not count. Mass 0.0004 and stiffness 100 give a step of 0.5 * sqrt(4e-6)
        // = 0.001. Without any stiffness the quotient is infinite and time_step keeps its value.
        double stiffness = c.real(5);
        for (int j = 0; j < 2; ++j)
            if (curves[j] != 0) stiffness = std::max(stiffness, curve_max_slope(curves[j]));
        time_step = std::min(time_step, 0.5 * std::sqrt(mass / stiffness));

        echo_title(echo_label("  DAMPER ID"), c.integer(1), 30, 1);
        echo_string(echo_label("  TITLE"), title, 30, kTitleLength);
        echo_title(echo_label("  Slave part ID"), c.integer(kSlaveField), 30, 1);
        echo_title(echo_label("  Master part ID"), c.integer(kMasterField), 30, 1);
        echo_title(echo_label("  Coordinate system ID"), c.integer(kCsysField), 30, 1);
        echo_real(echo_label("  R"), c.real(1), 30);
        echo_real(echo_label("  h"), c.real(2), 30);
        echo_blank();
    }
    if (table && n > 0) title_table_close(unit);
    if (pass != 2) return;
    // The damper mass, half to each group by weight.
    double* mass = ptr(ip_node_mass);
    // Runs after the loop above, once all groups and weights are stored. Shares are added, so a
    // node that lies in several groups collects each of them on top of the mass it already has.
    for (std::int32_t k = 1; k <= n; ++k) {
        const double half =
            0.5 * at(ip_damper_rdata, std::int64_t{kDamperWords} * (k - 1) + damper_real::mass);
        for (std::int64_t j = at(ip_damper_ptr_snode, k); j < at(ip_damper_ptr_snode, k + 1); ++j)
            mass[at(ip_damper_snode, j) - 1] += at(ip_damper_sfun, j) * half;
        for (std::int64_t j = at(ip_damper_ptr_mnode, k); j < at(ip_damper_ptr_mnode, k + 1); ++j)
            mass[at(ip_damper_mnode, j) - 1] += at(ip_damper_mfun, j) * half;
    }
}

// Sorts the entries by the side of the moment axis they lie on and loads the two halves with
// opposite forces along n, sized so that they cancel and their lever arms give the moment; -f is
// shared by weight. With weights 0.25 and 0.75, all 10 from the axis, and moment 60: rho = 1/3,
// axial = 60 / (7.5 / 3 + 2.5) = 12, the halves carry 0.25 * 12 = 3 and 0.75 * 4 = 3, and 3 * 10 +
// 3 * 10 = 60.
void damper_side_forces(const std::int32_t* nodes, const double* w, std::int64_t count,
                        const double* x, const double* p, const double* n, const double* f,
                        double moment, const double* unit, double sign, double* out) {
    // The tiny seeds keep both quotients finite when one half is empty. With a zero moment, unit
    // is 0, so each entry falls into the negative half, axial is 0 and only -f is shared out.
    double p_pos = 1.0e-20, p_neg = 1.0e-20, a_pos = 1.0e-20, a_neg = 1.0e-20;
    for (std::int64_t j = 0; j < count; ++j) {
        const double* xj = x + 3 * std::int64_t{nodes[j] - 1};
        const double r[3] = {xj[0] - p[0], xj[1] - p[1], xj[2] - p[2]};
        double q[3];
        vec_cross(r, unit, q);
        // The length of r x unit is the node's distance from the moment axis through p, its lever
        // arm.
        const double a = std::sqrt(vec_dot(q, q));
        if (vec_dot(q, n) > 0.0) {
            p_pos += w[j];
            a_pos += w[j] * a;
        } else {
            p_neg += w[j];
            a_neg += w[j] * a;
        }
    }
    const double rho = p_pos / p_neg;
    const double axial = moment / (a_neg * rho + a_pos);
    for (std::int64_t j = 0; j < count; ++j) {
        const double* xj = x + 3 * std::int64_t{nodes[j] - 1};
        const double r[3] = {xj[0] - p[0], xj[1] - p[1], xj[2] - p[2]};
        double q[3];
        vec_cross(r, unit, q);
        const bool positive = vec_dot(q, n) > 0.0;
        for (int k = 0; k < 3; ++k) {
            const double fj =
                positive ? w[j] * (axial * n[k] - f[k]) : -w[j] * (axial * rho * n[k] + f[k]);
            out[3 * j + k] = sign * fj;
        }
    }
}

void damper_forces() {
    const std::int32_t n = cmd::count(kDamperKeyword);
    if (n <= 0 || room(ip_damper_rdata) < std::int64_t{kDamperWords} * n) return;
    const auto& td = time_data;
    const double dt = td[kTimeStep];
    const bool rows = text_cycle_due();
    const int unit = output_file_unit(OutputFile::DamperOut);
    // The curves below grow no pool, so the addresses hold.
    const ConnectorGroupView g = connector_view(kFamily);
    double* sf = ptr(ip_damper_sforce);
    double* mf = ptr(ip_damper_mforce);
    const double* x = ptr(ip_node_coord);
    double* jforce = ptr(ip_node_jforce);
    double elastic = 0.0, dissipated = 0.0;

    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t* iw = g.idata + std::int64_t{kDamperWords} * k;
        double* rw = g.rdata + std::int64_t{kDamperWords} * k;
        ConnectorEnds e;
        connector_ends(g, k, e);
        const double* d = e.gap;
        const double* ns = e.slave_normal;
        const double* nm = e.master_normal;

        // Deformation against the offset at set-up.
        const double* d0 = rw + damper_real::offset - 1;
        const double delta[3] = {d[0] - d0[0], d[1] - d0[1], d[2] - d0[2]};
        // dc is positive when the master point has moved against its normal since set-up, which is
        // compression. The rest of the change lies across the normal and is the shear, split into
        // direction and size ds.
        const double along = vec_dot(delta, nm);
        const double dc = -along;
        double shear[3] = {delta[0] - along * nm[0], delta[1] - along * nm[1],
                           delta[2] - along * nm[2]};
        double ds = 0.0;
        vec_normalize(shear, ds);

        const double* last = rw + damper_real::last - 1;
        double* value = rw + damper_real::values - 1;
        double* factor = rw + damper_real::factors - 1;
        const std::int32_t* curve = iw + damper_int::curves - 1;
        const double reduction = rw[damper_real::reduction - 1];
        const double limit = rw[damper_real::limit - 1];
        // last still holds the previous cycle here, so the rates are backward differences over one
        // step.
        const double vc = (dc - last[0]) / dt, vs = (ds - last[1]) / dt;
        // Moving back towards zero from either sign is unloading and takes 1 - C; otherwise the
        // rate curve, if given, is read at the size of the rate. With dc falling from 0.3 to 0.2
        // and C = 0.4, fc is 0.6.
        double fc = 1.0;
        if ((vc < 0.0 && dc > 0.0) || (vc > 0.0 && dc < 0.0))
            fc = 1.0 - reduction;
        else if (vc < 0.0 && curve[3] != 0)
            fc = curve_value(curve[3], -vc);
        else if (vc > 0.0 && curve[3] != 0)
            fc = curve_value(curve[3], vc);
        double cross[3];
        vec_cross(ns, nm, cross);
        const double sine = std::sqrt(vec_dot(cross, cross));
        // Rounding may leave the sine of two unit vectors a little above 1.
        const double theta = std::asin(std::min(sine, 1.0)) * kDegrees;
        // The rotation curve and the record use degrees; the rate is turned to radians because the
        // energy below multiplies it by a moment.
        const double omega = (theta - last[2]) * kRadians / dt;
        const double fr = omega < 0.0 ? 1.0 - reduction : 1.0;
        const double compression = curve_at(curve[0], dc);
        const double shearing = curve_at(curve[1], ds);
        const double turning = curve_at(curve[2], theta);
        double fs = vs < 0.0 ? 1.0 - reduction : 1.0;
        // A zero curve value cannot be scaled to the limited change: the limit is skipped.
        if (limit != 0.0) {
            // The force may follow the deformation by no more than K times its change, and a
            // larger jump is cut by refitting the factor. With K = 10, a previous force of 0, a
            // displacement change of 0.1 and a curve value of 5, change is 1 and fc becomes 1 / 5
            // = 0.2.
            const double change = limit * vc * dt, before = factor[0] * value[0];
            if (compression != 0.0 && std::fabs(compression * fc - before) > std::fabs(change))
                fc = (change + before) / compression;
            const double change_s = limit * vs * dt, before_s = factor[1] * value[1];
            if (shearing != 0.0 && std::fabs(shearing * fs - before_s) > std::fabs(change_s))
                fs = (change_s + before_s) / shearing;
        }
        // Must run before value is overwritten, since it adds the old and new curve values; the
        // 0.5 that turns the sum into a mean is applied where wd is raised. Curve values 4 and 6,
        // factor 0.6 and a displacement change of 0.1 give u = 10 * 0.4 * 0.1 = 0.4, a loss of
        // 0.2.
        double u = 0.0;
        if (fc != 1.0) u += std::fabs((value[0] + compression) * (1.0 - fc) * vc) * dt;
        if (fs < 1.0) u += std::fabs(vs) * (1.0 - fs) * dt * std::fabs(value[1] + shearing);
        if (fr < 1.0) u += std::fabs(value[2] + turning) * std::fabs(omega) * (1.0 - fr) * dt;
        value[0] = compression;
        value[1] = shearing;
        value[2] = turning;
        factor[0] = fc;
        factor[1] = fs;
        factor[2] = fr;

        const double fce = compression * fc, fse = shearing * fs;
        double f[3], moment[3];
        for (int q = 0; q < 3; ++q)
            f[q] = fce * nm[q] - fse * shear[q];
        vec_cross(f, d, moment);
        // Parallel normals define no axis to turn about, so the rotation moment is left out
        // instead of dividing by 0. Otherwise cross / sine is the unit axis.
        if (sine != 0.0)
            for (int q = 0; q < 3; ++q)
                moment[q] -= fr * turning * cross[q] / sine;
        double unit_moment[3] = {moment[0], moment[1], moment[2]}, size = 0.0;
        vec_normalize(unit_moment, size);

        damper_side_forces(g.slave_nodes + e.s0, g.slave_weights + e.s0, e.s1 - e.s0, x, e.slave,
                           ns, f, size, unit_moment, 1.0, sf + 3 * e.s0);
        damper_side_forces(g.master_nodes + e.m0, g.master_weights + e.m0, e.m1 - e.m0, x, e.master,
                           nm, f, size, unit_moment, -1.0, mf + 3 * e.m0);
        for (std::int64_t j = e.s0; j < e.s1; ++j)
            for (int q = 0; q < 3; ++q)
                jforce[3 * std::int64_t{g.slave_nodes[j] - 1} + q] += sf[3 * j + q];
        for (std::int64_t j = e.m0; j < e.m1; ++j)
            for (int q = 0; q < 3; ++q)
                jforce[3 * std::int64_t{g.master_nodes[j] - 1} + q] += mf[3 * j + q];

        double& wd = rw[damper_real::dissipated - 1];
        wd += 0.5 * u;
        // The work word is raised by damper_energy_step; what has not been dissipated of it counts
        // as stored.
        const double stored = rw[damper_real::work - 1] - wd;
        elastic += stored;
        dissipated += wd;
        // Kept for the rates of the next cycle, so these writes have to follow every use of last.
        rw[damper_real::last - 1] = dc;
        rw[damper_real::last] = ds;
        rw[damper_real::last + 1] = theta;
        if (rows) {
            std::string line =
                ffmt::E(td[kCurrentTime], 13, 6) + ffmt::I(iw[damper_int::id - 1], 10);
            for (double v : {fce, fse, size, dc, ds, stored, wd})
                line += ffmt::E(v, 13, 5);
            result_line_write(unit, line);
        }
    }
    // Called once per cycle with the sums over all dampers; the early return above skips it when
    // there are none.
    if (energy_sink != nullptr) energy_sink(elastic, dissipated);
}

// Works with the entry forces that the latest damper_forces left in the force arrays, so nothing
// may overwrite them in between.
void damper_energy_step() {
    const std::int32_t n = cmd::count(kDamperKeyword);
    if (n <= 0 || room(ip_damper_rdata) < std::int64_t{kDamperWords} * n) return;
    connector_work_step(connector_view(kFamily), n, ptr(ip_damper_sforce), ptr(ip_damper_mforce),
                        damper_real::work, time_data[kTimeStep], ptr(ip_node_velo),
                        dependency_map());
}

} // namespace tervane
