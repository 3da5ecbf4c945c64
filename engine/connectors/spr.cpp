/*
 * Carries rivet connectors from input to cycle forces. Setup runs spr_input twice: the first pass
 * checks and counts, the second fills the arrays sized from those counts. In each cycle spr_forces
 * turns the separation of a connector's two weighted end points into nodal forces through spr_law,
 * and the damage word in the record is the history that links one cycle to the next. The entry
 * forces are also left in two single-precision arrays, from which spr_energy_step takes the work,
 * so that step depends on spr_forces having filled them.
 */
#include "connectors/spr.hpp"

#include "model/command_instance.hpp"
#include "connectors/connector_groups.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "model/command_words.hpp"
#include "model/entity_selection.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/run_settings.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kInvalidPart = 1;
constexpr std::int32_t kInvalidCsys = 13;
constexpr std::int32_t kTooFewNodes = 21;

// The handles tell the shared connector_groups routines where this family keeps its data. Storing,
// viewing and the energy step all pass through this one description, so its order must match
// ConnectorFamily.
const ConnectorFamily kFamily{ip_spr_idata,     kSprIntWords, ip_spr_rdata,     kSprRealWords,
                              ip_spr_ptr_snode, ip_spr_snode, ip_spr_ptr_mnode, ip_spr_mnode,
                              ip_spr_sfun,      ip_spr_mfun};

// The law's parameters as given, with their data line and field, for the input check.
struct LawField {
    const char* name;
    std::int32_t real; // position among the command's reals
    std::int32_t line, field;
    bool fraction; // strictly between 0 and 1; otherwise above 0
};
// Positions count from the command's first real, and the record copies real 4 + j to law parameter
// j. So dn, real 6, becomes the third law parameter.
constexpr LawField kLawFields[] = {
    {"dn", 6, 2, 6, false},  {"dt", 7, 2, 7, false},  {"xin", 8, 2, 8, true},
    {"xit", 9, 3, 1, true},  {"a1", 10, 3, 2, false}, {"a2", 11, 3, 3, false},
    {"a3", 12, 3, 4, false},
};

// These parameters end up as divisors in spr_law: dn and dt scale the openings, xit and 1 - xit
// divide the damage, and the factor interpolated between a1, a2 and a3 stays above zero when all
// three are.
void law_check(const CommandInstance& c) {
    for (const LawField& f : kLawFields) {
        const double v = c.real(f.real);
        // Both tests are phrased as what must hold, so a NaN fails them and is rejected too.
        const bool ok = f.fraction ? v > 0.0 && v < 1.0 : v > 0.0;
        if (ok) continue;
        command_stop(kSprKeyword, c.n, c.line(f.line), f.field,
                     std::string(f.name) + " = " + echo_real_text(v) +
                         (f.fraction ? ": it must lie strictly between 0 and 1"
                                     : ": it must be greater than 0"));
    }
}

// The group of one side, or the run stops naming the field at fault.
void side_group(const CommandInstance& c, std::int32_t part_field, const ConnectorAxis& axis,
                std::vector<std::int32_t>& nodes, SideElement& side) {
    // part_field does double duty: it selects the integer holding the part id and is the field
    // number printed in the message.
    const std::int32_t id = c.integer(part_field);
    if (part_u2i(id, 0) == 0) msg_error(kSprKeyword, c.n, c.line(1), part_field, kInvalidPart, 1);
    // A failed node search is reported on field 4, the coordinate system, because that axis places
    // the cylinder of radius real 1 and height real 2.
    if (!connector_side_group(id, axis, c.real(1), c.real(2), NodeSelection::Cylinder, nodes, side))
        msg_error(kSprKeyword, c.n, c.line(1), 4, kTooFewNodes, 1);
}

void echo_connector(const CommandInstance& c, const double* rw) {
    bool titled = false;
    echo_title(echo_label("  CONNECTOR ID"), c.integer(1), 30, 1);
    echo_string(echo_label("  TITLE"), c.title(titled), 30, c.title_length);
    echo_title(echo_label("  Slave part ID"), c.integer(2), 30, 1);
    echo_title(echo_label("  Master part ID"), c.integer(3), 30, 1);
    echo_title(echo_label("  Coordinate system ID"), c.integer(4), 30, 1);
    echo_real(echo_label("  R"), c.real(1), 30);
    echo_real(echo_label("  h"), c.real(2), 30);
    echo_real(echo_label("  mass"), rw[spr_real::half_mass - 1], 30);
    static constexpr const char* kLaw[] = {"  Fn",  "  Ft", "  dn", "  dt", "  xin",
                                           "  xit", "  a1", "  a2", "  a3"};
    for (int k = 0; k < 9; ++k)
        echo_real(echo_label(kLaw[k]), rw[spr_real::law - 1 + k], 30);
    echo_blank();
}

// The drawing points: each end point -/+ h/2 along its side's normal.
void drawing_store(double* rw, const double* c, const double* ns, const double* d,
                   const double* nm) {
    // Twelve words result, three per point: the slave pair, then the master pair. With h = 2, an
    // end point at z = 5 and a normal along z, the pair lies at z = 4 and z = 6.
    const double half = 0.5 * rw[spr_real::height - 1];
    double* q = rw + spr_real::drawing - 1;
    for (int k = 0; k < 3; ++k) {
        q[k] = c[k] - half * ns[k];
        q[3 + k] = c[k] + half * ns[k];
        q[6 + k] = d[k] - half * nm[k];
        q[9 + k] = d[k] + half * nm[k];
    }
}

} // namespace

// nm must have unit length, since the split into normal and shear parts projects on it without
// dividing by its length. The function keeps no state: the caller passes the old damage in and
// stores the returned one.
SprState spr_law(const SprLaw& p, const double* delta, const double* nm, double damage) {
    SprState s{};
    const double dn = vec_dot(delta, nm);
    double vn[3], vt[3];
    for (int k = 0; k < 3; ++k) {
        vn[k] = dn * nm[k];
        vt[k] = delta[k] - vn[k];
    }
    s.normal_gap = dn;
    // The openings are lengths without sign, so a separation against the normal counts towards
    // damage just as one along it does; normal_gap keeps the sign.
    s.normal_opening = std::sqrt(vec_dot(vn, vn));
    s.shear_opening = std::sqrt(vec_dot(vt, vt));
    const double un = s.normal_opening / p.dn, ut = s.shear_opening / p.dt;
    // The factor is 2/pi, so theta runs from 0 in pure shear towards 1 in pure normal opening.
    // With ut = 0 the quotient cannot be formed; the 0 chosen instead gives beta = 1, the same
    // value that theta = 1 would give.
    const double theta = ut != 0.0 ? 0.6366197723675814 * std::atan(un / ut) : 0.0;
    // The cubic is 1 at both ends and falls to 0 at theta = 2/3: 1 - 3 + 2. With beta = 1 the
    // mixed factor drops out and lambda is the plain scaled opening.
    const double beta = 1.0 - 6.75 * theta * theta + 6.75 * theta * theta * theta;
    // Piecewise linear in the damage before the cycle: a1 at 0, a2 at xit and a3 at 1.
    const double mixed = damage < p.xit ? p.a1 + (p.a2 - p.a1) * damage / p.xit
                                        : p.a2 + (p.a3 - p.a2) * (damage - p.xit) / (1.0 - p.xit);
    const double lambda = std::sqrt(un * un + ut * ut) * ((1.0 - beta) / mixed + beta);
    // Taking the larger of old damage and lambda makes damage irreversible, and the cap at 1 makes
    // the factors below reach exactly zero.
    const double d = std::min(std::max(damage, lambda), 1.0);
    s.damage = d;
    // Undamaged means no opening so far; returning here leaves the zeroed forces and avoids
    // dividing by d.
    if (d == 0.0) return s;
    // The share of the peak force that is missing: it falls from 1 at d = 0 to 0 at d = x, then
    // climbs linearly back to 1 at d = 1.
    const auto softening = [d](double x) {
        if (d < x) {
            const double a = 1.0 - d / x, a2 = a * a;
            return a2 * a2 * a2;
        }
        return (d - x) / (1.0 - x);
    };
    // These are secant stiffnesses, so unloading runs straight to the origin. In pure shear with
    // dt = 2, xit = 0.5 and ft = 10, an opening of 1 gives d = 0.5 and the peak force 10; an
    // opening of 1.5 gives d = 0.75 and force 5. Going back to 0.75 keeps d and halves the force
    // to 2.5.
    const double gt = (1.0 - softening(p.xit)) * p.ft / (d * p.dt);
    const double gn = (1.0 - softening(p.xin)) * p.fn / (d * p.dn);
    for (int k = 0; k < 3; ++k) {
        s.shear[k] = vt[k] * gt;
        s.force[k] = vn[k] * gn + s.shear[k];
    }
    return s;
}

void spr_setup() {
    const std::int64_t n = cmd::count(kSprKeyword);
    if (n <= 0) return;
    connector_array_size(ip_spr_idata, kSprIntWords * n);
    connector_array_size(ip_spr_rdata, kSprRealWords * n);
    // The pointer arrays take one entry more than there are connectors, because the end of each
    // group is read from the start of the next. The entry arrays must wait for the totals of pass
    // 1.
    connector_array_size(ip_spr_ptr_snode, n + 1);
    connector_array_size(ip_spr_ptr_mnode, n + 1);
    std::int64_t slave = 0, master = 0;
    spr_input(1, slave, master);
    connector_array_size(ip_spr_sforce, 3 * slave);
    connector_array_size(ip_spr_mforce, 3 * master);
    connector_array_size(ip_spr_snode, slave);
    connector_array_size(ip_spr_mnode, master);
    connector_array_size(ip_spr_sfun, slave);
    connector_array_size(ip_spr_mfun, master);
    spr_input(2, slave, master);
}

void spr_input(std::int32_t pass, std::int64_t& slave_entries, std::int64_t& master_entries) {
    const std::int32_t n = cmd::count(kSprKeyword);
    // The totals are rebuilt in each pass, so the values the caller passes in do not matter.
    slave_entries = master_entries = 0;
    std::vector<std::int32_t> slave_nodes, master_nodes;
    for (std::int32_t k = 1; k <= n; ++k) {
        const CommandInstance c{kSprKeyword, k, 80};
        ConnectorAxis axis;
        if (!connector_axis(c.integer(4), axis))
            msg_error(kSprKeyword, k, c.line(1), 4, kInvalidCsys, 1);
        SideElement slave, master;
        side_group(c, 2, axis, slave_nodes, slave);
        side_group(c, 3, axis, master_nodes, master);
        // Bad law values are caught in the counting pass, before a record is stored.
        if (pass == 1) law_check(c);
        if (pass == 2) {
            if (k == 1) {
                echo_title("[ SPR CONNECTORS ]", 0, 18, 0);
                echo_blank();
            }
            double cs[3], cm[3], normal[3];
            connector_groups_store(kFamily, k, axis, slave_nodes, slave, master_nodes, master, cs,
                                   cm, normal);
            std::int32_t* iw = ptr(ip_spr_idata) + std::int64_t{kSprIntWords} * (k - 1);
            double* rw = ptr(ip_spr_rdata) + std::int64_t{kSprRealWords} * (k - 1);
            iw[spr_int::id - 1] = c.integer(1);
            const double d[3] = {cm[0] - cs[0], cm[1] - cs[1], cm[2] - cs[2]};
            rw[spr_real::half_mass - 1] = 0.5 * c.real(3);
            // Provisional value, the plain distance of the two points; a run starting at its start
            // time replaces it in spr_forces with the signed distance along the master normal.
            rw[spr_real::rest_length - 1] = std::sqrt(vec_dot(d, d));
            for (int j = 0; j < 9; ++j)
                rw[spr_real::law - 1 + j] = c.real(4 + j);
            rw[spr_real::height - 1] = c.real(2);
            drawing_store(rw, cs, normal, cm, normal);
            rw[spr_real::radius - 1] = rw[spr_real::radius] = c.real(1);
            echo_connector(c, rw);
        }
        slave_entries += static_cast<std::int64_t>(slave_nodes.size());
        master_entries += static_cast<std::int64_t>(master_nodes.size());
    }
}

void spr_forces() {
    const std::int32_t n = cmd::count(kSprKeyword);
    // Records smaller than the command count needs mean there is nothing usable to work on, so no
    // array is touched.
    if (n <= 0 || room(ip_spr_rdata) < std::int64_t{kSprRealWords} * n) return;
    const auto& td = time_data;
    // The first cycle of a run from its start time measures the rest lengths.
    const bool first = td[kCurrentTime] == time_start && cycle_counter == 0;
    const bool rows = !first && text_cycle_due();
    const int unit = output_file_unit(OutputFile::SprOut);
    const ConnectorGroupView g = connector_view(kFamily);
    float* sf = ptr(ip_spr_sforce);
    float* mf = ptr(ip_spr_mforce);
    const double* x = ptr(ip_node_coord);
    double* force = ptr(ip_node_force);

    for (std::int32_t k = 0; k < n; ++k) {
        double* rw = g.rdata + std::int64_t{kSprRealWords} * k;
        ConnectorEnds e;
        connector_ends(g, k, e);
        // Clearing comes before the first-cycle exit, so the energy step finds zero forces there
        // rather than stale ones.
        std::fill(sf + 3 * e.s0, sf + 3 * e.s1, 0.0f);
        std::fill(mf + 3 * e.m0, mf + 3 * e.m1, 0.0f);
        const double* nm = e.master_normal;
        double& rest = rw[spr_real::rest_length - 1];
        if (first) {
            rest = vec_dot(nm, e.gap);
            continue;
        }
        // Only the change since the first cycle loads the rivet along the normal, whereas the
        // whole sideways part of the gap counts as shear.
        const double delta[3] = {e.gap[0] - rest * nm[0], e.gap[1] - rest * nm[1],
                                 e.gap[2] - rest * nm[2]};
        const double* lw = rw + spr_real::law - 1;
        const SprLaw law{lw[0], lw[1], lw[2], lw[3], lw[4], lw[5], lw[6], lw[7], lw[8]};
        const SprState s = spr_law(law, delta, nm, rw[spr_real::damage - 1]);
        double moment[3];
        vec_cross(nm, s.shear, moment);
        // delta . n_m equals gap . n_m - rest, so this sum is the present distance of the two
        // points along the normal. It is the lever on which the shear pair turns.
        const double arm = rest + s.normal_gap;
        for (double& m : moment)
            m *= arm;

        const std::int32_t* sn = g.slave_nodes;
        const double* sw = g.slave_weights;
        for (std::int64_t j = e.s0; j < e.s1; ++j) {
            double* fn = force + 3 * std::int64_t{sn[j] - 1};
            for (int q = 0; q < 3; ++q) {
                const double fj = sw[j] * s.force[q];
                // The node gets the full double; the array keeps a rounded copy of the same
                // contribution.
                sf[3 * j + q] = static_cast<float>(fj);
                fn[q] += fj;
            }
        }
        // The master couple: forces along n_m, of one sign on each side of the plane through D
        // that holds n_m and the moment.
        const std::int32_t* mn = g.master_nodes;
        const double* mw = g.master_weights;
        const double* dp = e.master;
        // Entry j's arm c_j = (x_j - D) x n_m and its side of that plane.
        const auto side = [&](std::int64_t j, double* cj) {
            const double* xj = x + 3 * std::int64_t{mn[j] - 1};
            const double r[3] = {xj[0] - dp[0], xj[1] - dp[1], xj[2] - dp[2]};
            vec_cross(r, nm, cj);
            return vec_dot(cj, moment) >= 0.0 ? 1.0 : -1.0;
        };
        // Adds up the moment that unit axial forces, signed by side and scaled by weight, exert
        // about D. Dividing the wanted moment by its length gives the force scale.
        double sum[3] = {0.0, 0.0, 0.0};
        for (std::int64_t j = e.m0; j < e.m1; ++j) {
            double cj[3];
            const double sigma = side(j, cj);
            for (int q = 0; q < 3; ++q)
                sum[q] += mw[j] * sigma * cj[q];
        }
        // The two factors of 2 cancel, so couple is |moment| / |sum|. Two nodes of weight 0.5 at
        // distance 1 either side of D and a moment of 2 across them give |sum| = 1, couple = 2 and
        // axial forces of -1 and +1, whose moment is 2. The floor prevents a division by zero.
        const double span = std::max(2.0 * std::sqrt(vec_dot(sum, sum)), 1.0e-20);
        const double couple = 2.0 * std::sqrt(vec_dot(moment, moment)) / span;
        for (std::int64_t j = e.m0; j < e.m1; ++j) {
            double cj[3];
            const double axial = side(j, cj) * mw[j] * couple;
            double* fn = force + 3 * std::int64_t{mn[j] - 1};
            for (int q = 0; q < 3; ++q) {
                const double fj = -mw[j] * s.force[q] + axial * nm[q];
                mf[3 * j + q] = static_cast<float>(fj);
                fn[q] += fj;
            }
        }

        if (rows) {
            const std::int32_t id = g.idata[std::int64_t{kSprIntWords} * k + spr_int::id - 1];
            std::string line = ffmt::E(td[kCurrentTime], 13, 6) + ffmt::I(id, 10);
            for (double v :
                 {s.damage, s.force[0], s.force[1], s.force[2], moment[0], moment[1], moment[2],
                  s.normal_opening, s.shear_opening, rw[spr_real::energy - 1]})
                line += ffmt::E(v, 13, 5);
            result_line_write(unit, line);
        }
        // This word is the damage that spr_law receives in the next cycle, so it must be written
        // after the evaluation.
        rw[spr_real::damage - 1] = s.damage;
        rw[spr_real::damage_shown - 1] = s.damage;
        drawing_store(rw, e.slave, e.slave_normal, e.master, nm);
    }
}

// With no connectors or too little record space the work is zero and no energy word changes.
double spr_energy_step() {
    const std::int32_t n = cmd::count(kSprKeyword);
    if (n <= 0 || room(ip_spr_rdata) < std::int64_t{kSprRealWords} * n) return 0.0;
    return connector_work_step(connector_view(kFamily), n, ptr(ip_spr_sforce), ptr(ip_spr_mforce),
                               spr_real::energy, time_data[kTimeStep], ptr(ip_node_velo),
                               dependency_map());
}

} // namespace tervane
