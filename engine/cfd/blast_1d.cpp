// The one-dimensional blast: command and material, set-up on the radial grid, the HLL solver
// with its programmed burn and air-blast detection, and the files it writes.
#include "cfd/blast_1d.hpp"

#include "cfd/cfd_domain_internal.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "core/unit_labels.hpp"
#include "core/units.hpp"
#include "model/command_instance.hpp"
#include "model/command_words.hpp"
#include "model/element_accessors.hpp"
#include "model/id_maps.hpp"
#include "model/parts.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace tervane {

namespace {

// Floor for densities, energies and pressures before they are divided by or put under a root, so
// an emptied cell gives very small numbers instead of a division by zero.
constexpr double kEps = 1.0e-12;
constexpr std::int32_t kSensorKeyword = 100;
constexpr std::int32_t kMsgUnitSystem = 22, kMsgExplosiveType = 128, kMsgValue = 171;
constexpr std::int32_t kMsgGasType = 293;
constexpr std::int32_t kJwlType = 71;
constexpr std::int32_t kMaxProfiles = 9999;
// The step and sensor files stay open through the whole time loop while a state file opens and
// closes beside them, so these unit numbers must stay distinct.
constexpr int kStateUnit = 1241, kDtUnit = 1242, kSensorUnit = 1243, kAirblastUnit = 1244;
constexpr int kMappingUnit = 1245;

// Column quantities of the header lines.
constexpr std::int32_t kQNone = 0, kQMass = 1, kQDensity = 4, kQEnergy = 6, kQVelocity = 7;
constexpr std::int32_t kQTemperature = 8, kQMomentum = 16, kQCoordinate = 21, kQImpulse = 26;
constexpr std::int32_t kQPressure = 27, kQLength = 35, kQTime = 100;

// Only the create pointer is tested before use; the other functions are then called untested, so a
// writer that sets create must set all of them.
Blast1dCurveWriter curve_writer;

// Rounds to the nearest integer with halves going away from zero: 2.5 gives 3 and -2.5 gives -3.
std::int32_t round_away(double x) {
    return static_cast<std::int32_t>(x < 0.0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5));
}

CommandInstance blast_command(std::int32_t k) {
    return CommandInstance{kBlast1dKeyword, k, 160};
}

// Callers count on this never returning: after a failed look-up they would otherwise carry on with
// material instance 0.
[[noreturn]] void blast_error(std::int32_t k, std::int32_t card, std::int32_t field,
                              std::int32_t number) {
    msg_error(kBlast1dKeyword, k, blast_command(k).line(card), field, number, 1);
    std::exit(1); // msg_error with stop 1 does not return
}

// The gas or explosive instance of *CFD_GAS / *CFD_HE (shared KeywordId) with this id; the
// last match wins, the search ends at the first instance without a material kind.
std::int32_t material_instance(std::int32_t id, std::int32_t type) {
    std::int32_t found = 0;
    for (std::int32_t k = 1; k <= cmd::count(kGasKeyword); ++k) {
        const cfd::Command c = cfd::command_read(kGasKeyword, k, kGasInts, kGasReals);
        if (c.i[4] == 0) break;
        // The sign of the stored id is ignored. The callers pass type 1 for the gas and 2 for the
        // explosive, so a gas and an explosive may carry the same id number.
        if (std::abs(c.i[1]) == id && c.i[2] == type) found = k;
    }
    return found;
}

// No separator is put between folder and name, so the folder text has to end with its own. The id
// alone keeps the files of two commands apart.
std::string file_base(std::int32_t id) {
    std::string folder = output_folder;
    folder.resize(text::len_trim(folder));
    return folder + "cfd_blast_1d_coid" + std::to_string(id);
}

void header(int unit, std::string_view label, std::int32_t quantity) {
    write_column_header(unit, std::string(label) + "*", quantity);
}

} // namespace

void blast_1d_curve_writer_install(const Blast1dCurveWriter& writer) {
    curve_writer = writer;
}

// Fills both structures from command k and ends the run if either material cannot be resolved. The
// check and the run both come through here, so defaults set here hold for both.
void cfd_blast_1d_params(std::int32_t k, Blast1dCommand& c, Blast1dMaterial& m) {
    const CommandInstance ci = blast_command(k);
    c.command_id = ci.integer(1);
    c.simulation_type = ci.integer(2);
    c.gas_id = ci.integer(3);
    c.explosive_id = ci.integer(4);
    c.cell_count = ci.integer(5);
    c.status_print_count = ci.integer(6);
    c.bout_interval = ci.integer(7);
    c.explosive_mass = ci.real(1);
    c.charge_inner_radius = ci.real(2);
    c.outer_radius = ci.real(3);
    c.termination_radius = ci.real(4);
    c.detonation_time = ci.real(5);
    c.initiation_radius = ci.real(6);
    c.switch_density = ci.real(7);
    c.courant_number = ci.real(8);

    const std::int32_t gas = material_instance(c.gas_id, 1);
    if (gas == 0) blast_error(k, 1, 3, kMsgGasType);
    const cfd::Command g = cfd::command_read(kGasKeyword, gas, kGasInts, kGasReals);
    // A gas with its own values is read from the command; any other kind gets the fixed air data
    // below.
    if (std::abs(g.i[4]) == 1) {
        m.rho_a = g.r[1];
        m.gamma = g.r[2];
        // The command holds an energy per volume; the solver works with the specific energy.
        m.e_a = m.rho_a != 0.0 ? g.r[3] / m.rho_a : 0.0;
        m.cv_a = g.r[4];
        m.b = g.r[5];
    } else {
        // Air at the ambient state, in SI.
        m.rho_a = kAirDensity;
        m.gamma = 1.4;
        // The factor 2.5 is 1 / (1.4 - 1), so the set-up's (gamma - 1) * rho_a * e_a returns
        // exactly the ambient pressure.
        m.e_a = 2.5 * kAmbientPressure / kAirDensity;
        m.cv_a = 711.14;
        m.b = 0.0;
    }
    // The heat capacity is a divisor in the temperature, so a blank field must not stay zero. This
    // has to come before the explosive, whose own default is taken from cv_a.
    if (m.cv_a == 0.0) m.cv_a = 711.14;

    const std::int32_t he = material_instance(c.explosive_id, 2);
    if (he == 0) blast_error(k, 1, 4, kMsgExplosiveType);
    const cfd::Command x = cfd::command_read(kGasKeyword, he, kGasInts, kGasReals);
    // All three sources below fill the same order: density, A, B, R1, R2, omega, E0 and detonation
    // velocity.
    double v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const std::int32_t kind = x.i[4];
    if (kind > 0) {
        // A material of the JWL type, read as the cell fill reads it.
        const std::int32_t mat = mat_u2i(kind);
        if (mat == 0 || mat_type(mat) != kJwlType) blast_error(k, 1, 4, kMsgExplosiveType);
        const double* block = ptr(ip_mat_parm) + std::int64_t{kMatParmWords} * (mat - 1);
        // Density is the first word of the material's block; the other seven values lie together
        // at words 14 to 20, counted from zero.
        v[0] = block[0];
        for (int j = 1; j < 8; ++j)
            v[j] = block[14 + j - 1];
    } else if (std::abs(kind) == 1) {
        for (int j = 0; j < 8; ++j)
            v[j] = x.r[1 + j];
    } else if (!cfd_builtin_explosive(-kind, v)) {
        // The look-up stops at instances of kind zero, so a kind that gets here is -2 or lower and
        // its positive value picks the built-in row. An unknown row ends the run.
        blast_error(k, 1, 4, kMsgExplosiveType);
    }
    m.rho_e = v[0];
    m.A = v[1];
    m.B = v[2];
    m.R1 = v[3];
    m.R2 = v[4];
    m.omega = v[5];
    m.E0 = v[6];
    m.D = v[7];
    // Without a value of its own the explosive takes the gas heat capacity, which makes the mixed
    // heat capacity in the temperature the same at every mass fraction.
    m.cv_e = x.r[11] != 0.0 ? x.r[11] : m.cv_a;
}

// Stops the run at the first bad command, naming the card and field. The set-up divides by the
// cell count, the outer radius, the explosive density and the detonation velocity without testing
// them again, so these limits must stay.
void cfd_blast_1d_check() {
    for (std::int32_t k = 1; k <= cmd::count(kBlast1dKeyword); ++k) {
        // The built-in rows are SI: another unit system would mix them with model lengths.
        if (current_unit_system > 1) blast_error(k, 1, 1, kMsgUnitSystem);
        Blast1dCommand c;
        Blast1dMaterial m;
        cfd_blast_1d_params(k, c, m);
        if (c.cell_count < 1) blast_error(k, 2, 5, kMsgValue);
        if (c.outer_radius <= 0.0) blast_error(k, 2, 3, kMsgValue);
        // Profiles are numbered from 0 to the print count, so a count of 9999 still fits the four
        // digits of the state file name.
        if (c.status_print_count > kMaxProfiles) blast_error(k, 2, 6, kMsgValue);
        if (m.rho_e <= 0.0 || m.D <= 0.0 || m.rho_a <= 0.0) blast_error(k, 1, 4, kMsgValue);
    }
}

// A cell is four values: density, momentum, total energy and combustion product mass, all per
// volume. The pressure follows from the internal energy, which is the total less the kinetic part.
double cfd_blast_1d_pressure(const double* u, const Blast1dEos& eos) {
    const double rho = std::max(u[0], kEps);
    const double v = u[1] / rho;
    const double ev = (u[2] / rho - 0.5 * v * v) * rho;
    const double p_ig = (eos.gamma - 1.0) * ev;
    // Above the switch density the ideal-gas and JWL pressures are blended by the product mass
    // fraction: a fraction of 0 gives pure ideal gas and 1 gives pure JWL. The ratio rho_e / rho
    // in the exponents is 1 at the unexpanded explosive density.
    if (rho > eos.switch_density) {
        const double p_jwl = eos.A * std::exp(-eos.R1 * eos.rho_e / rho) +
                             eos.B * std::exp(-eos.R2 * eos.rho_e / rho) + eos.omega * ev;
        return p_ig + (u[3] / rho) * (p_jwl - p_ig);
    }
    // Only this ideal-gas branch is floored; the blend above can return a negative value, which
    // the flux allows for.
    return std::max(p_ig, kEps);
}

namespace {

// Flux of the four cell values through a face: mass, momentum plus pressure, energy plus the work
// of the pressure, and product mass. The pressure is passed in because it was already worked out
// for the whole grid.
inline void physical_flux(const double* u, double p, double* f) {
    const double rho = std::max(u[0], kEps);
    const double v = u[1] / rho;
    f[0] = rho * v;
    f[1] = u[1] * v + p;
    f[2] = (std::max(u[2], kEps) + p) * v;
    f[3] = u[3] * v;
}

// Internal energy divided by density times a heat capacity that runs linearly from cv_a in pure
// gas to cv_e in pure products.
inline double temperature(const double* u, const Blast1dMaterial& m) {
    const double rho = std::max(u[0], kEps);
    const double v = u[1] / rho;
    const double y = u[3] / rho;
    return (u[2] - 0.5 * rho * v * v) / (rho * (m.cv_a + y * (m.cv_e - m.cv_a)));
}

} // namespace

// Takes the flux between two neighbouring cells from the slowest and fastest signal speeds, sl and
// sr. If both point the same way, the upwind side's flux is used as it is; otherwise the two are
// blended.
void cfd_blast_1d_hll_flux(const double* left, const double* right, double p_left, double p_right,
                           double gamma, double* flux) {
    double fl[4], fr[4];
    physical_flux(left, p_left, fl);
    physical_flux(right, p_right, fr);
    const double rl = std::max(left[0], kEps), rr = std::max(right[0], kEps);
    const double ul = left[1] / rl, ur = right[1] / rr;
    // The absolute value keeps the root real when the JWL blend yields a negative pressure. The
    // gas gamma is used for products as well.
    const double cl = std::sqrt(std::abs(p_left) * gamma / rl);
    const double cr = std::sqrt(std::abs(p_right) * gamma / rr);
    const double sl = std::min(ul - cl, ur - cr);
    if (sl >= 0.0) {
        for (int j = 0; j < 4; ++j)
            flux[j] = fl[j];
    } else {
        const double sr = std::max(ul + cl, ur + cr);
        if (sr <= 0.0) {
            for (int j = 0; j < 4; ++j)
                flux[j] = fr[j];
        } else {
            // Here sl < 0 < sr, so the divisor is positive. With equal states on both sides the
            // jump term vanishes and the blend reduces to (sr - sl) * f / (sr - sl) = f, so a
            // uniform field stays uniform.
            const double w = 1.0 / (sr - sl);
            for (int j = 0; j < 4; ++j)
                flux[j] = (sr * fl[j] - sl * fr[j] + sl * sr * (right[j] - left[j])) * w;
        }
    }
    // Products travel with the mass flux at the upwind mass fraction.
    flux[3] = flux[0] >= 0.0 ? flux[0] * left[3] / rl : flux[0] * right[3] / rr;
}

// Moves cells 1 to n forward by dt. u and p also carry a ghost cell at each end, 0 and n + 1,
// while r and flux start at the left face of cell 1, hence the differing offsets. p must belong to
// u as it stands on entry.
void cfd_blast_1d_update(double* u, const double* p, const double* r, double dt, double dr,
                         std::int32_t n, double gamma, double* flux, std::int32_t simulation_type) {
    // All face fluxes are taken from the old state before any cell changes. What leaves one cell
    // then enters its neighbour exactly, which updating inside this loop would break.
    for (std::int32_t k = 1; k <= n + 1; ++k)
        cfd_blast_1d_hll_flux(u + 4 * (k - 1), u + 4 * k, p[k - 1], p[k], gamma,
                              flux + 4 * (k - 1));
    const double q = dt / dr;
    for (std::int32_t k = 1; k <= n; ++k) {
        double* c = u + 4 * k;
        const double* fi = flux + 4 * (k - 1);
        for (int j = 0; j < 4; ++j)
            c[j] += q * (fi[j] - fi[j + 4]);
        // Type 2 stays plane: the flux difference is the whole update. Every other type goes on to
        // the spherical correction.
        if (simulation_type == 2) continue;
        // The radius at the cell centre is never zero: the first cell uses half a cell width.
        const double rk = r[k - 1] + 0.5 * dr;
        const double rho = std::max(c[0], kEps);
        const double v = c[1] / rho;
        // Spreading over a growing sphere thins the flow by 2 v / r per unit time. With v = 1000,
        // r = 2 and dt = 1.0e-5, s is 0.01, so one percent of the mass is taken off. Density and
        // velocity were copied beforehand, so the momentum line does not see the reduced density.
        const double s = 2.0 * dt * v / rk;
        c[0] -= s * rho;
        c[1] -= s * rho * v;
        // Energy also loses the pressure work; p[k] is still the pressure from the start of the
        // step.
        c[2] -= s * (c[2] + p[k]);
        c[3] -= s * c[3];
    }
    // A wall at the centre, an open outer boundary.
    u[0] = u[4];
    // Ghost cell 0 mirrors cell 1 in density, energy and products but has no momentum. Both ghosts
    // are renewed last so that the next pressure pass and the next fluxes see the new state.
    u[1] = 0.0;
    u[2] = u[6];
    u[3] = u[7];
    for (int j = 0; j < 4; ++j)
        u[4 * (n + 1) + j] = u[4 * n + j];
}

namespace {

// Must follow every change of U, since the next fluxes read P instead of recomputing it. P covers
// the ghost cells and is indexed by cell number; Q has no ghosts, so cell k sits at 4 * (k - 1),
// with the temperature in its fourth word.
void pressures_temperatures(Blast1dRun& run) {
    const std::int32_t n = run.n;
    for (std::int32_t j = 0; j <= n + 1; ++j)
        run.P[j] = cfd_blast_1d_pressure(run.U + 4 * j, run.eos);
    for (std::int32_t k = 1; k <= n; ++k)
        run.Q[4 * (k - 1) + 3] = temperature(run.U + 4 * k, run.m);
}

} // namespace

// Sets up grid, charge, burn times and ambient state. It overwrites every array it uses, so
// nothing of an earlier command's run is carried over. Expects c, m and the array pointers to be
// filled in.
void blast_1d_setup(Blast1dRun& run) {
    const Blast1dCommand& c = run.c;
    const Blast1dMaterial& m = run.m;
    const std::int32_t n = run.n = c.cell_count;
    run.eos = Blast1dEos{m.gamma, c.switch_density, m.rho_e, m.A, m.B, m.R1, m.R2, m.omega};
    // Type 1 doubles the given mass, and all later uses of M, charge radius included, see the
    // doubled value.
    run.M = c.explosive_mass * (c.simulation_type == 1 ? 2.0 : 1.0);
    const double r_in = c.charge_inner_radius;
    // Solves M = rho_e * 4/3 pi * (r_c^3 - r_in^3) for the outer charge radius. A mass of 1 at
    // density 1600 with no inner radius gives the cube root of 1.492e-4, about 0.053.
    run.r_c = std::pow(3.0 * run.M / (12.566370964050293 * m.rho_e) + r_in * r_in * r_in,
                       0.3333333432674408);
    run.dr = c.outer_radius / n;
    run.p_a = (m.gamma - 1.0) * m.rho_a * m.e_a;
    // A zero Courant number means not given and becomes 0.5.
    run.courant = c.courant_number == 0.0 ? 0.5 : c.courant_number;
    const double dr = run.dr, r_c = run.r_c, r_det = c.initiation_radius;
    for (std::int32_t k = 1; k <= n + 1; ++k)
        run.r[k - 1] = (k - 1) * dr;
    std::fill(run.Q, run.Q + 4 * n, 0.0);
    std::fill(run.F, run.F + 4 * (n + 1), 0.0);
    std::fill(run.U, run.U + 4 * (n + 2), 0.0);
    for (std::int32_t k = 1; k <= n; ++k) {
        const double a = run.r[k - 1], b = run.r[k];
        // Spherical shell volumes, 4/3 pi times the difference of the cubes, for every simulation
        // type. They serve the reported totals, not the solver.
        run.vol[k - 1] = 4.188790321350098 * (b * b * b - a * a * a);
        // Charge share of the cell: 1 inside, 0 outside. A cell cut by the inner radius is shared
        // by length, one cut by the outer radius by volume. With r_c = 0.25 and a cell from 0.2 to
        // 0.3 the share is 0.007625 / 0.019, about 0.40. A cell holding both radii takes the inner
        // rule.
        double q1 = 0.0;
        if (a >= r_in && b <= r_c)
            q1 = 1.0;
        else if (a < r_in && r_in < b)
            q1 = (b - r_in) / dr;
        else if (a < r_c && r_c < b)
            q1 = (r_c * r_c * r_c - a * a * a) / (b * b * b - a * a * a);
        // Time at which the burn reaches the cell: the distance from the initiation radius to the
        // nearer face, divided by D. At D = 7000 a cell starting 0.07 beyond it lights 1.0e-5 s
        // after detonation. A cell with that radius strictly inside keeps 0.
        double q2 = 0.0;
        if (r_det >= b)
            q2 = c.detonation_time + (r_det - b) / m.D;
        else if (a >= r_det)
            q2 = c.detonation_time + (a - r_det) / m.D;
        double* q = run.Q + 4 * (k - 1);
        q[0] = q1;
        q[1] = q2;
        double* u = run.U + 4 * k;
        u[0] = m.rho_a + q1 * (m.rho_e - m.rho_a);
        // Charge cells also start at the ambient energy; the explosive's energy is added later,
        // while the burn passes. Momentum and products stay at the zeros filled in above.
        u[2] = m.rho_a * m.e_a;
    }
    for (double* a : {run.duration, run.peak, run.impulse, run.shock})
        std::fill(a, a + n, 0.0);
    // Each cell has a pair in pos and neg: the time of the event and a flag, 0 or 1, telling
    // whether it has happened.
    std::fill(run.pos, run.pos + 2 * n, 0.0);
    std::fill(run.neg, run.neg + 2 * n, 0.0);
    for (int j = 0; j < 4; ++j) {
        run.U[j] = run.U[4 + j];
        run.U[4 * (n + 1) + j] = run.U[4 * n + j];
    }
    pressures_temperatures(run);
    // Rounds down: r_c = 0.25 on cells of 0.1 gives cell 2. The time loop runs while the front
    // lies below the termination cell, and the front starts from here.
    run.charge_cell = static_cast<std::int32_t>(std::floor(r_c / dr));
    run.termination_cell = round_away(c.termination_radius * n / c.outer_radius);
    run.front_cell = run.charge_cell;
    run.negative_phase_cell = 0;
    run.steps = 0;
    run.t = c.detonation_time;
}

// Finds the largest signal speed, chooses dt and, while explosive is left, releases its energy. It
// changes U without renewing P, so the following advance still takes its fluxes from the pressures
// of the step before.
void blast_1d_step_size(Blast1dRun& run) {
    const std::int32_t n = run.n;
    const double g = run.m.gamma;
    run.s_max = 0.0;
    run.s_max_cell = 1;
    double q1 = 0.0, q3 = 0.0;
    for (std::int32_t k = 1; k <= n; ++k) {
        const double* u = run.U + 4 * k;
        const double rho = std::max(u[0], kEps);
        const double e = (u[2] - 0.5 * u[1] * u[1] / rho) / rho;
        // Flow speed plus the ideal-gas sound speed, here written in terms of the specific
        // internal energy.
        const double s = std::abs(u[1] / rho) + std::sqrt(g * (g - 1.0) * std::max(e, kEps));
        if (s > run.s_max) {
            run.s_max = s;
            run.s_max_cell = k;
        }
        // Adds up the charge shares and the burned shares over the grid; their difference decides
        // between the burn step and the ordinary step.
        q1 += run.Q[4 * (k - 1)];
        q3 += run.Q[4 * (k - 1) + 2];
    }
    const double f = run.courant;
    // A burned share is capped at exactly its charge share, and both sums run in the same order,
    // so they come out equal to the last bit once all has burned. Until then the detonation
    // velocity sets the step, so the burn front crosses the fraction f of a cell per step.
    if (q1 > q3) {
        run.dt = f * run.dr / run.m.D;
        // The ambient energy is already in the cell, so only the rest of E0 is added. A full cell
        // with f = 0.5 gets half of it in each of two steps.
        const double release = run.m.E0 - run.m.rho_a * run.m.e_a;
        for (std::int32_t k = 1; k <= n; ++k) {
            double* q = run.Q + 4 * (k - 1);
            if (run.t < q[1] || q[0] <= q[2]) continue;
            double* u = run.U + 4 * k;
            // The energy increment needs the burned share from before this step, so it must come
            // ahead of the next line, which raises that share.
            u[2] += std::min(f, q[0] - q[2]) * release;
            q[2] = std::min(q[2] + f, q[0]);
            u[3] = q[2] * u[0];
        }
    } else {
        run.dt = f * run.dr / run.s_max;
    }
    // Shortens the last step so that the run lands on the end time instead of passing it.
    if (run.t + run.dt > run.t_end) run.dt = run.t_end - run.t;
    ++run.steps;
}

// The update must see the old P, and the refresh must follow it; the detection, the sensors and
// the next step all read the new P.
void blast_1d_advance(Blast1dRun& run) {
    cfd_blast_1d_update(run.U, run.P, run.r, run.dt, run.dr, run.n, run.m.gamma, run.F,
                        run.c.simulation_type);
    pressures_temperatures(run);
}

// Runs after the advance but before the time is moved on, so events carry the time at which the
// step began. Each event is recorded once per cell.
void blast_1d_detect(Blast1dRun& run) {
    const double p_a = run.p_a, t = run.t, dt = run.dt;
    for (std::int32_t k = 1; k <= run.n; ++k) {
        const double p = run.P[k];
        double* arr = run.pos + 2 * (k - 1);
        double* neg = run.neg + 2 * (k - 1);
        // Arrival is a rise of more than 50 above ambient, so that small numerical ripples do not
        // count. The front becomes the highest cell newly reached in this pass, not a running
        // maximum, so it can drop below its starting cell while the charge burns.
        if (p > p_a + 50.0 && arr[1] == 0.0) {
            arr[0] = t;
            arr[1] = 1.0;
            run.front_cell = k;
        }
        // The negative phase can only start in a cell the blast has already reached.
        if (p < p_a && neg[1] == 0.0 && arr[1] == 1.0) {
            neg[0] = t;
            neg[1] = 1.0;
            run.negative_phase_cell = k;
        }
        if (arr[1] == 1.0 && neg[1] == 1.0) run.duration[k - 1] = neg[0] - arr[0];
        // The peak is tracked in every step, arrival or not, and starts from 0, so pressures below
        // ambient never enter it.
        if (p - p_a > run.peak[k - 1]) run.peak[k - 1] = p - p_a;
        // Sums the overpressure from the step of arrival up to, but not including, the step that
        // first falls below ambient.
        if (arr[1] == 1.0 && neg[1] == 0.0) run.impulse[k - 1] += std::max(p - p_a, 0.0) * dt;
    }
}

// Works out the shock velocities and the last cell of the air-blast table; it has to run before
// that table is written.
void blast_1d_finish(Blast1dRun& run) {
    const std::int32_t front = std::min(run.front_cell, run.n);
    for (std::int32_t k = 1; k <= front; ++k) {
        // A window of up to eleven cells, cut off at cell 1 and at the front so that cells beyond
        // the front, which have no arrival time, do not bend the fit.
        const std::int32_t lo = std::max(1, k - 5), hi = std::min(k + 5, front);
        double mr = 0.0, mt = 0.0;
        for (std::int32_t j = lo; j <= hi; ++j) {
            mr += run.r[j - 1];
            mt += run.pos[2 * (j - 1)];
        }
        mr /= hi - lo + 1;
        mt /= hi - lo + 1;
        double sxx = 0.0, sxy = 0.0;
        for (std::int32_t j = lo; j <= hi; ++j) {
            sxx += (run.r[j - 1] - mr) * (run.r[j - 1] - mr);
            sxy += (run.r[j - 1] - mr) * (run.pos[2 * (j - 1)] - mt);
        }
        // Least-squares fit of arrival time against radius; the velocity is the inverse of its
        // slope. Arrivals 1.0e-5 apart on cells of 0.01 give 1000. Where arrival times do not rise
        // with radius, 1 is stored instead of a huge or negative speed.
        run.shock[k - 1] = sxy > 9.999999960041972e-13 ? sxx / sxy : 1.0;
    }
    // Compares the termination radius with 0.6 times the cube root of the mass: at M = 1000 that
    // is 6. Below this the table ends just before the termination cell; beyond it, at the highest
    // pressure between charge and termination cell.
    if (0.6000000238418579 * std::pow(run.M, 0.3333333432674408) > run.c.termination_radius) {
        run.end_cell = run.termination_cell - 1;
    } else {
        const std::int32_t lo = std::max(run.charge_cell, 1);
        const std::int32_t hi = std::min(run.termination_cell, run.n);
        run.end_cell = run.charge_cell;
        double best = 0.0;
        for (std::int32_t k = lo; k <= hi; ++k)
            if (k == lo || run.P[k] > best) {
                best = run.P[k];
                run.end_cell = k;
            }
    }
    // The table writer indexes the cell arrays up to this value, so it must not exceed n; 0 yields
    // a table without rows.
    run.end_cell = std::clamp(run.end_cell, 0, run.n);
}

namespace {

// The files of one command.
struct Blast1dFiles {
    std::string base;
    std::int32_t profiles = 0;
    // Set only when the file really opened. After a failure the next write tries again, and the
    // close at the end of the run is skipped.
    bool dt_open = false, sensor_open = false;
    std::string line; // reused for every line of the loop
};

// Writes one complete profile in a file of its own, closed again at once. The number moves on even
// if the file cannot be opened, so later profiles keep their place in the sequence.
void state_write(const Blast1dRun& run, Blast1dFiles& files) {
    char number[8];
    std::snprintf(number, sizeof number, "%04d", files.profiles);
    ++files.profiles;
    if (!io::unit_open(kStateUnit, files.base + "_state" + number + ".out", io::OpenMode::Replace))
        return;
    write_unit_system_line(kStateUnit);
    io::unit_write(kStateUnit, "# time = " + ffmt::E(time_data[kCurrentTime], 13, 3));
    const std::pair<const char*, std::int32_t> heads[12] = {
        {"#.Radius", kQCoordinate},
        {"#!Mass density", kQDensity},
        {"#!Velocity", kQVelocity},
        {"#!Pressure", kQPressure},
        {"#!Momentum density", kQMomentum},
        {"#!Kinetic energy density", kQEnergy},
        {"#!Internal energy density", kQEnergy},
        {"#!Total energy density", kQEnergy},
        {"#!Temperature", kQTemperature},
        {"#!Total energy (each spherical shell)", kQEnergy},
        {"#!Total energy (summing along axis)", kQEnergy},
        {"#!Mass fraction combustion products", kQNone}};
    for (const auto& h : heads)
        header(kStateUnit, h.first, h.second);
    io::unit_write(kStateUnit, "#");
    const std::string rule = "#-------------|-------------|-------------|-------------|------------"
                             "-|-------------|-------------|-------------|-------------|-----------"
                             "--|-------------|-------------|";
    io::unit_write(kStateUnit, rule);
    io::unit_write(kStateUnit,
                   "#      rad    |     rho     |      vel    |      pres   |     mom   "
                   "  |   E_k_dens  |  E_i_dens   | E_tot_dens  |    Temp     |     "
                   "E_tot   |  E_tot_sum  |     eta     |");
    io::unit_write(kStateUnit, rule);
    // The shell energies add up outwards from the centre, so the last row holds the total of the
    // grid.
    double sum = 0.0;
    for (std::int32_t k = 1; k <= run.n; ++k) {
        const double* u = run.U + 4 * k;
        const double v = u[1] / std::max(u[0], kEps);
        const double ek = 0.5 * u[0] * v * v;
        const double shell = run.vol[k - 1] * u[2];
        sum += shell;
        std::string& l = files.line;
        l.clear();
        for (double x :
             {run.r[k - 1] + 0.5 * run.dr, u[0], v, run.P[k], u[1], ek, u[2] - ek, u[2],
              run.Q[4 * (k - 1) + 3], shell, sum, std::max(u[3] / std::max(u[0], kEps), 1.0e-12)})
            l += ffmt::E(x, 14, 4);
        io::unit_write(kStateUnit, l);
    }
    io::unit_close(kStateUnit);
}

// Called between the step size and the advance, so a row pairs the new dt with the state the step
// starts from, energy just released by the burn included.
void dt_write(const Blast1dRun& run, Blast1dFiles& files) {
    if (!files.dt_open) {
        files.dt_open = io::unit_open(kDtUnit, files.base + "_dt.out", io::OpenMode::Replace);
        if (!files.dt_open) return;
        write_unit_system_line(kDtUnit);
        const std::pair<const char*, std::int32_t> heads[9] = {
            {"#. Time", kQTime},
            {"#! Time step size", kQTime},
            {"#! Number of time steps", kQNone},
            {"#! Maximum propagation velocity (u + c)", kQVelocity},
            {"#! Grid cell with smallest dt", kQNone},
            {"#! Total energy in corresponding 3D domain", kQEnergy},
            {"#! Kinetic energy in corresponding 3D domain", kQEnergy},
            {"#! Internal energy in corresponding 3D domain", kQEnergy},
            {"#! Total mass in corresponding 3D domain", kQMass}};
        for (const auto& h : heads)
            header(kDtUnit, h.first, h.second);
        io::unit_write(kDtUnit, "#");
        const char* rule = "#-------------|-------------|------------|------------|------------|---"
                           "----------|-------------|---------------|-------------|";
        io::unit_write(kDtUnit, rule);
        io::unit_write(kDtUnit,
                       "#     time    |      dt     |  num_dt    |  max_vel   |   dt_pos   "
                       "|    E_tot    |    E_k      |      E_i      |    Mass     |");
        io::unit_write(kDtUnit, rule);
    }
    // Integrals over the spherical shells; internal energy is reported as total less kinetic.
    double e = 0.0, ek = 0.0, mass = 0.0;
    for (std::int32_t k = 1; k <= run.n; ++k) {
        const double* u = run.U + 4 * k;
        const double v = run.vol[k - 1];
        e += v * u[2];
        ek += 0.5 * v * u[1] * u[1] / std::max(u[0], kEps);
        mass += v * u[0];
    }
    std::string& l = files.line;
    l.clear();
    l += ffmt::E(run.t, 14, 6);
    l += ffmt::E(run.dt, 14, 6);
    l += ffmt::I(run.steps, 13);
    l += ffmt::E(run.s_max, 13, 5);
    l += ffmt::I(run.s_max_cell, 13);
    for (double x : {e, ek, e - ek, mass})
        l += ffmt::E(x, 14, 5);
    io::unit_write(kDtUnit, l);
}

struct Sensors {
    std::vector<double> impulse;
    std::vector<std::int32_t> cell;
    std::int32_t count = 0;
};

// Opens the file and writes its head on the first call. The values are those after the advance,
// while t is the time before it is moved on.
void sensor_write(const Blast1dRun& run, const Sensors& s, double t, Blast1dFiles& files) {
    if (s.count == 0) return;
    if (!files.sensor_open) {
        files.sensor_open =
            io::unit_open(kSensorUnit, files.base + "_sensor.out", io::OpenMode::Replace);
        if (!files.sensor_open) return;
        write_unit_system_line(kSensorUnit);
        const char* rule = "#--------------------------------------------------------------|------"
                           "--|";
        io::unit_write(kSensorUnit, rule);
        io::unit_write(kSensorUnit,
                       "#                            title                             "
                       "|   id   |");
        io::unit_write(kSensorUnit, rule);
        // Lists every sensor, including those whose type gets no rows below.
        for (std::int32_t j = 1; j <= s.count; ++j) {
            const CommandInstance ci{kSensorKeyword, j, 80};
            bool titled = false;
            io::unit_write(kSensorUnit,
                           "#%" + text::field(ci.title(titled), 60) + ffmt::I(ci.integer(1), 10));
        }
        io::unit_write(kSensorUnit, "#");
        const std::pair<const char*, std::int32_t> heads[8] = {{"#. Time", kQTime},
                                                               {"#$ Sensor id", kQNone},
                                                               {"#! Radius", kQCoordinate},
                                                               {"#! Velocity", kQVelocity},
                                                               {"#! Pressure", kQPressure},
                                                               {"#! Density", kQDensity},
                                                               {"#! Temperature", kQTemperature},
                                                               {"#! Impulse", kQImpulse}};
        for (const auto& h : heads)
            header(kSensorUnit, h.first, h.second);
        io::unit_write(kSensorUnit, "#");
        const char* rule2 = "#------------|---------|------------|------------|------------|-------"
                            "-----|------------|------------|";
        io::unit_write(kSensorUnit, rule2);
        io::unit_write(kSensorUnit,
                       "#    time    |   id    |  radius    |  velocity  |    pres    |  "
                       "dens      |      T     |  impulse   |");
        io::unit_write(kSensorUnit, rule2);
    }
    for (std::int32_t j = 1; j <= s.count; ++j) {
        const CommandInstance ci{kSensorKeyword, j, 80};
        const std::int32_t type = ci.integer(2);
        if (type != 10 && type != -10) continue;
        // The row shows the sensor's radius as given, but the values of the cell picked for it;
        // nothing is interpolated.
        const std::int32_t k = s.cell[static_cast<std::size_t>(j - 1)];
        const double* u = run.U + 4 * k;
        std::string& l = files.line;
        l.clear();
        l += ffmt::E(t, 13, 6);
        l += ffmt::I(ci.integer(1), 10);
        for (double x : {ci.real(1), u[1] / std::max(u[0], kEps), run.P[k], u[0],
                         run.Q[4 * (k - 1) + 3], s.impulse[static_cast<std::size_t>(j - 1)]})
            l += ffmt::E(x, 13, 5);
        io::unit_write(kSensorUnit, l);
    }
}

// Writes one row per cell from the charge surface to end_cell, so the finishing step must have set
// that cell and the shock velocities.
void airblast_write(const Blast1dRun& run, const Blast1dFiles& files) {
    if (!io::unit_open(kAirblastUnit, files.base + "_airblast.out", io::OpenMode::Replace)) return;
    write_unit_system_line(kAirblastUnit);
    const std::pair<const char*, std::int32_t> heads[6] = {
        {"#. Distance", kQLength},          {"#! Incident pressure", kQPressure},
        {"#! Incident impulse", kQImpulse}, {"#! Shock velocity", kQVelocity},
        {"#! Arrival time", kQTime},        {"#! Positive phase duration", kQTime}};
    for (const auto& h : heads)
        header(kAirblastUnit, h.first, h.second);
    // With npc = 40, row 45 takes impulse and duration from cell 40 but keeps its own peak, shock
    // velocity and arrival time.
    const std::int32_t npc = run.negative_phase_cell;
    std::string l;
    for (std::int32_t k = 1; k <= run.end_cell; ++k) {
        if (run.r[k - 1] <= run.r_c) continue;
        // Beyond the last cell whose positive phase ended, that cell's impulse and duration
        // stand for the phase still running; without one each row keeps its own.
        const std::int32_t src = k <= npc || npc == 0 ? k : npc;
        l.clear();
        for (double x : {run.r[k - 1] + 0.5 * run.dr, run.peak[k - 1], run.impulse[src - 1],
                         run.shock[k - 1], run.pos[2 * (k - 1)], run.duration[src - 1]})
            l += ffmt::E(x, 14, 5);
        io::unit_write(kAirblastUnit, l);
    }
    io::unit_close(kAirblastUnit);
}

std::string f_trim(double x, int w, int d) {
    return std::string(text::trim(ffmt::F(x, w, d)));
}

// Writes the final state in the form of an input command: the id, the explosive's values, the gas
// values, then one line per cell with centre radius, density, velocity, total energy density and
// product mass fraction.
void mapping_write(const Blast1dRun& run, const Blast1dFiles& files) {
    if (!io::unit_open(kMappingUnit, files.base + "_mapping.k", io::OpenMode::Replace)) return;
    const Blast1dMaterial& m = run.m;
    io::unit_write(kMappingUnit, "*CFD_BLAST_1D_MAPPING");
    io::unit_write(kMappingUnit, "\"Optional title\"");
    io::unit_write(kMappingUnit, text::field(std::to_string(run.c.command_id), 20));
    std::string l;
    for (double x : {m.rho_e, m.A, m.B, m.R1, m.R2, m.omega, m.E0, m.cv_e}) {
        if (!l.empty()) l += ", ";
        l += f_trim(x, 20, 2);
    }
    io::unit_write(kMappingUnit, l);
    // The gas line carries gamma - 1, not gamma: 1.4 is written as 0.40.
    l = f_trim(m.gamma - 1.0, 20, 2) + ", " + f_trim(m.cv_a, 20, 2) + ", " + f_trim(m.b, 20, 2);
    io::unit_write(kMappingUnit, l);
    for (std::int32_t k = 1; k <= run.n; ++k) {
        const double* u = run.U + 4 * k;
        const double rho = std::max(u[0], kEps);
        l = ffmt::F(run.r[k - 1] + 0.5 * run.dr, 14, 4) + ", " + ffmt::F(u[0], 14, 4) + ", " +
            ffmt::F(u[1] / rho, 14, 4) + ", " + ffmt::F(u[2], 15, 4) + ", " +
            ffmt::F(u[3] / rho, 10, 4);
        io::unit_write(kMappingUnit, l);
    }
    io::unit_close(kMappingUnit);
}

std::string bout_name(const Blast1dFiles& files) {
    return files.base + "_2D.bout";
}

// Does nothing without an installed writer. An old file is removed first, then the attributes are
// declared in the same order as the six columns filled for each block; the two lists must change
// together.
void bout_setup(const Blast1dFiles& files) {
    if (curve_writer.create == nullptr) return;
    const std::string f = bout_name(files);
    curve_writer.remove(f.c_str());
    curve_writer.create(f.c_str(), "m/kg/s/K");
    const struct {
        const char *name, *quantity, *unit;
        std::int32_t type;
    } a[6] = {{"Axial position", "Length", "m", 0},
              {"Density", "Density", "kg/m3", 2},
              {"Velocity", "Velocity", "m/s", 2},
              {"Pressure", "Pressure", "Pa", 2},
              {"Mass fraction combustion products", "Fraction", "Fraction", 2},
              {"Temperature", "Temperature", "K", 2}};
    for (const auto& x : a)
        curve_writer.add_attribute(f.c_str(), x.type, x.name, x.quantity, x.unit);
    std::int32_t status = 0;
    curve_writer.append(f.c_str(), status);
}

void bout_block(const Blast1dRun& run, const Blast1dFiles& files) {
    if (curve_writer.create == nullptr) return;
    // A scratch array that needs six doubles per cell; it is overwritten for every block.
    double* w = ptr(ip_blast_1d_W);
    for (std::int32_t k = 1; k <= run.n; ++k) {
        const double* u = run.U + 4 * k;
        double* row = w + 6 * (k - 1);
        row[0] = run.r[k - 1] + 0.5 * run.dr;
        row[1] = u[0];
        row[2] = u[1] / std::max(u[0], kEps);
        row[3] = run.P[k];
        row[4] = u[3] / std::max(u[0], kEps);
        row[5] = run.Q[4 * (k - 1) + 3];
    }
    const std::string f = bout_name(files);
    curve_writer.begin_time_block(f.c_str(), run.t);
    curve_writer.begin_id_block(f.c_str(), -1, w, 6, run.n);
    curve_writer.end_time_block(f.c_str());
}

void echo_line_int(std::string_view name, std::int32_t v) {
    echo_title(text::field(std::string("  ") + std::string(name), 49), v, 49, 1);
}
void echo_line_real(std::string_view name, double v) {
    echo_real(text::field(std::string("  ") + std::string(name), 49), v, 49);
}

// Has to run before the time loop, as the masses and energies are summed from the densities of the
// set-up.
void echo_block(const Blast1dRun& run, std::int32_t k) {
    const Blast1dCommand& c = run.c;
    const Blast1dMaterial& m = run.m;
    double he = 0.0, total = 0.0, energy = 0.0;
    for (std::int32_t j = 1; j <= run.n; ++j) {
        const double q1 = run.Q[4 * (j - 1)], v = run.vol[j - 1], rho = run.U[4 * j];
        // The charge mass as the grid represents it, from shares and shell volumes. It can differ
        // a little from the given mass, and for type 1 it comes out near twice that value.
        he += v * m.rho_e * q1;
        total += v * rho;
        // The charge share counts with its full energy E0 although none of it has been released
        // yet; the rest of the cell counts with the ambient gas energy.
        energy += v * (q1 * m.E0 + (1.0 - q1) * rho * m.e_a);
    }
    constexpr std::string_view kBlock = "[ CFD BLAST 1D ]";
    echo_title(kBlock, 0, static_cast<std::int32_t>(kBlock.size()), 0);
    echo_blank();
    echo_line_int("COMMAND ID", c.command_id);
    echo_line_int("Decleration number in input file", k);
    echo_line_real("Cell size", run.dr);
    echo_line_real("r0 (r_min)", 0.0);
    echo_line_real("r1 (r_max)", c.outer_radius);
    echo_line_int("Number of cells", run.n);
    echo_line_int("Number of faces", run.n + 1);
    echo_line_real("Explosive mass", he);
    echo_line_real("Explosive density", m.rho_e);
    echo_line_real("Explosive Spesific internal energy", m.E0 / m.rho_e);
    echo_line_real("Explosive heat capasity at constant volume", m.cv_e);
    echo_line_real("Explosive heat capasity ratio", m.gamma);
    echo_line_real("Explosive detonation velocity", m.D);
    echo_line_real("Gas mass", total - he);
    echo_line_real("Gas density", m.rho_a);
    echo_line_real("Gas spesific internal energy", m.e_a);
    echo_line_real("Gas heat capasity at constant volume", m.cv_a);
    echo_line_real("Gas heat capasity ratio", m.gamma);
    echo_line_real("Total energy", energy);
    echo_line_real("Total mass", total);
    echo_line_real("Density threshold for the JWL to IGE switch", c.switch_density);
    echo_line_real("JWL parameter A", m.A);
    echo_line_real("JWL parameter B", m.B);
    echo_line_real("JWL parameter R1", m.R1);
    echo_line_real("JWL parameter R2", m.R2);
    echo_line_real("JWL parameter omega", m.omega);
    echo_line_int("Simulation type", c.simulation_type);
    echo_line_real("Time of detonation", c.detonation_time);
    echo_line_real("Termination radius", c.termination_radius);
    echo_line_int("Number of domain status prints to file", c.status_print_count);
    echo_line_int("Time step interval for writing to binary file", c.bout_interval);
    echo_blank();
}

} // namespace

// Runs the whole one-dimensional simulation of command k in a single call and leaves its last time
// and step in time_data.
void cfd_blast_1d_step(std::int32_t k) {
    Blast1dRun run;
    cfd_blast_1d_params(k, run.c, run.m);
    time_data[kCriticalStep] = 0.0;
    const std::int32_t n = run.c.cell_count;
    if (n >= 20000)
        std::cout << " Warning: n_cells is large. Set i_write = 0 or > 10 to reduce simulation time"
                  << '\n';
    // The run only borrows these arrays; they must already be sized for n cells, with U and P also
    // covering the two ghost cells.
    run.r = ptr(ip_blast_1d_r);
    run.P = ptr(ip_blast_1d_P);
    run.U = ptr(ip_blast_1d_U);
    run.Q = ptr(ip_blast_1d_Q);
    run.F = ptr(ip_blast_1d_F);
    run.vol = ptr(ip_blast_1d_vol_cell);
    run.pos = ptr(ip_blast_1d_PosPhaSt);
    run.neg = ptr(ip_blast_1d_NegPhaSt);
    run.duration = ptr(ip_blast_1d_PosPhaDu);
    run.peak = ptr(ip_blast_1d_PeakPres);
    run.impulse = ptr(ip_blast_1d_BlastImp);
    run.shock = ptr(ip_blast_1d_ShockVel);
    blast_1d_setup(run);

    Blast1dFiles files;
    files.base = file_base(run.c.command_id);
    files.line.reserve(256);
    std::int32_t printed = 0;
    const std::int32_t spc = run.c.status_print_count;
    if (spc > 0) {
        state_write(run, files);
        printed = 1;
    }
    Sensors sensors;
    sensors.count = cmd::count(kSensorKeyword);
    sensors.impulse.assign(static_cast<std::size_t>(sensors.count), 0.0);
    sensors.cell.assign(static_cast<std::size_t>(sensors.count), 1);
    // The nearest face index serves as the cell number: with 100 cells over 10, a sensor at 2.5
    // reads cell 25, which spans 2.4 to 2.5. Sensors at the centre or outside the grid are moved
    // to the first or last cell.
    for (std::int32_t j = 1; j <= sensors.count; ++j) {
        const double radius = CommandInstance{kSensorKeyword, j, 80}.real(1);
        sensors.cell[static_cast<std::size_t>(j - 1)] =
            std::clamp(round_away(radius * n / run.c.outer_radius), 1, n);
    }
    bout_setup(files);
    echo_block(run, k);

    run.t = time_data[kCurrentTime] = run.c.detonation_time;
    run.t_end = time_data[kEndTime];
    std::int32_t blocks = 0;
    const float span = static_cast<float>(run.termination_cell - run.charge_cell);
    if (run.t_end > run.t && run.termination_cell > run.charge_cell) {
        // Ends at the end time or when the front reaches the termination cell. The order inside
        // matters: step size and burn, advance, sensors, detection, and only then the time.
        while (run.t < run.t_end && run.front_cell < run.termination_cell) {
            blast_1d_step_size(run);
            time_data[kCriticalStep] = run.dt;
            dt_write(run, files);
            blast_1d_advance(run);
            for (std::int32_t j = 1; j <= sensors.count; ++j) {
                const auto s = static_cast<std::size_t>(j - 1);
                // Unlike the impulse of the air-blast table, this one counts pressures below
                // ambient as negative and runs on through the negative phase.
                sensors.impulse[s] += (run.P[sensors.cell[s]] - run.p_a) * run.dt;
            }
            sensor_write(run, sensors, run.t, files);
            blast_1d_detect(run);
            run.t += run.dt;
            time_data[kCurrentTime] = run.t;
            if (printed <= spc && spc > 0) {
                // Profiles are spread evenly over the front's path. With charge cell 10,
                // termination cell 110 and a print count of 4 they fall at cells 35, 60, 85 and
                // 110, after the first one at the start.
                const std::int32_t cell =
                    round_away(static_cast<float>(printed) * span / static_cast<float>(spc)) +
                    run.charge_cell;
                if (run.front_cell == cell) {
                    state_write(run, files);
                    ++printed;
                }
            }
            // An interval of 10 writes after steps 1, 11, 21 and so on; an interval of 0 writes
            // only after the first step.
            if (run.steps - 1 == run.c.bout_interval * blocks) {
                bout_block(run, files);
                ++blocks;
            }
        }
    }
    blast_1d_finish(run);
    mapping_write(run, files);
    airblast_write(run, files);
    if (files.dt_open) io::unit_close(kDtUnit);
    if (files.sensor_open) io::unit_close(kSensorUnit);
    time_data[kCurrentTime] = run.t;
    time_data[kCriticalStep] = run.dt;
}

} // namespace tervane
