// The shock phase follows closed-form laws in the time scaled by the distance; the bubble phase
// integrates the bubble's radius, migration and three auxiliary states explicitly in the
// solver's step. Every face sees the incident pressure raised by a reflection term in the
// cosine between its normal and the direction to the bubble.
#include "loads/undex.hpp"
#include "loads/face_loads.hpp"
#include "loads/face_loads_internal.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/text.hpp"
#include "core/unit_labels.hpp"
#include "core/units.hpp"
#include "core/vector_tensor.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/entity_selection.hpp"
#include "model/face_shapes.hpp"
#include "model/faces.hpp"
#include "model/face_shape_nodes.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/run_settings.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace tervane {

namespace {

// Applies underwater explosion pressure to external faces and keeps a moving bubble for each
// command. undex_input runs in two passes: pass 1 counts the faces and opens the result file, pass
// 2 stores the face numbers in the list, which must have room for that count by then. undex_apply
// then takes each record, sets or advances the bubble state, writes it back, and turns it into
// face pressures, nodal forces and a result line. Nothing is kept in variables of its own between
// cycles; the state lives in the record arrays, so both functions must agree on their word
// positions.
constexpr std::int32_t kKeyword = 190;
constexpr std::int32_t kInts = 4;
constexpr std::int32_t kReals = 20;
constexpr std::int32_t kTitleLength = 160;
// Words per command in the integer and the real record. Positions are 0-based: reals 0 to 2 are
// the bubble centre, 3 to 20 input and derived constants, 30 to 33 the end of the shock phase, the
// far pressure, radius and radius rate, 34 to 38 the other states, 39 and 40 two options.
constexpr std::int32_t kWords = 100;
constexpr int kUnit = 154;
constexpr std::int32_t kNoExternalFaces = 112;
constexpr std::int32_t kInvalidValue = 171;
constexpr std::int32_t kInvalidDepth = 283;

// Rounds a coefficient to single precision before widening it. Writing the same digits as a double
// literal would change results from about the eighth digit on.
constexpr double sp(float v) {
    return static_cast<double>(v);
}
// Four pi: kPi4 / 3 times a cubed is a sphere's volume, kPi4 times a squared its surface.
constexpr double kPi4 = 12.566370614359172;
constexpr double kDecaySlow = sp(0.1805f), kDecayFast = sp(1.338f);

// Quantities are numbered from 1, the factor array from 0.
double factor(int quantity) {
    return current_unit_factors[static_cast<std::size_t>(quantity - 1)];
}

std::string label(std::string_view name) {
    return text::field(std::string("  ") + std::string(name), 30);
}

constexpr std::string_view kRule =
    "#--------------------------------------------------------------|--------|";
constexpr std::string_view kHeader =
    "#                            title                             |   id   |";

} // namespace

// Bubble volume at time tau, with t as the time constant. At tau = 0 the bracket is -5.8293 +
// 0.4609 + 5.3684 = 0, which leaves the volume of the charge sphere with radius a_c.
double undex_shock_volume(double tau, double t, double a_c, double p_c, double rho_w) {
    const double x = tau / t;
    return kPi4 / 3.0 * a_c * a_c * a_c +
           kPi4 * a_c * p_c * t * t *
               (sp(1.5857f) * x - sp(5.8293f) + sp(0.4609f) * std::exp(-kDecayFast * x) +
                sp(5.3684f) * std::exp(-kDecaySlow * x)) /
               rho_w;
}

// Time derivative of undex_shock_volume: 1.338 * 0.4609 gives 0.6167 and 0.1805 * 5.3684 gives
// 0.969. At tau = 0 the bracket is 1.5857 - 0.969 - 0.6167 = 0, so the bubble starts from rest.
// The coefficients of the two functions must be changed together.
double undex_shock_volume_rate(double tau, double t, double a_c, double p_c, double rho_w) {
    const double x = tau / t;
    return kPi4 * a_c * p_c * t *
           (sp(1.5857f) - sp(0.969f) * std::exp(-kDecaySlow * x) -
            sp(0.6167f) * std::exp(-kDecayFast * x)) /
           rho_w;
}

// Second time derivative of the volume, again with matching coefficients (0.1805 * 0.969 =
// 0.1749). The weights 0.1749 and 0.8251 sum to 1, so the value at tau = 0 is 4 pi a_c p_c /
// rho_w.
double undex_shock_charge_pressure(double tau, double t, double a_c, double p_c, double rho_w) {
    const double x = tau / t;
    return kPi4 * a_c * p_c *
           (sp(0.1749f) * std::exp(-kDecaySlow * x) + sp(0.8251f) * std::exp(-kDecayFast * x)) /
           rho_w;
}

// Adiabatic law in the radius: the exponent is 3 gamma because volume goes with the cube. At a =
// a_c the result is k_c; with gamma 4/3 and a doubled radius it is k_c / 16.
double undex_gas_pressure(double k_c, double a_c, double a, double gamma) {
    return k_c * std::pow(a_c / a, 3.0 * gamma);
}

// Both passes repeat the checks and fill the whole record, so the record arrays must be sized
// before pass 1. entries restarts at 0 in each pass, and pass 2 has to find the same faces for the
// ranges to match the list.
void undex_input(std::int32_t pass, std::int32_t& entries) {
    const std::int32_t n = cmd::count(kKeyword);
    const std::int32_t nf = face_total;
    entries = 0;
    const bool text_on = echo_enabled != 0;
    if (pass == 1) {
        echo_title("[ UNDEX ]", 0, 9, 0);
        echo_blank();
    }
    std::vector<std::int32_t> marks(static_cast<std::size_t>(std::max(nf, 0)), 0);
    std::vector<std::string> rows;
    for (std::int32_t h = 1; h <= n; ++h) {
        const std::int64_t iw = std::int64_t{kInts} * (h - 1), rw = std::int64_t{kReals} * (h - 1);
        const auto word = [iw](std::int64_t j) { return cmd::int_word(kKeyword, iw + j); };
        double v[kReals + 1];
        for (std::int32_t j = 1; j <= kReals; ++j)
            v[j] = cmd::real_word(kKeyword, rw + j);
        const std::int32_t id = word(1), type = word(2), entity = word(3);
        // An axis outside 1 to 3 falls back to 3, which keeps the later index axis - 1 inside the
        // three coordinates.
        const std::int32_t axis = word(4) >= 1 && word(4) <= 3 ? word(4) : 3;
        if (v[15] == 0.0) v[15] = 1.0 / factor(3);
        std::int32_t flag = 0;
        const std::string title = title_normalize(
            cmd::text(kKeyword, std::int64_t{kTitleLength} * (h - 1) + 1, kTitleLength),
            kTitleLength, flag);
        const std::int32_t line = flag != 0 ? 3 : 2;
        if (pass == 1 && text_on) {
            const std::string name = title_label(title, id, kTitleLength);
            rows.push_back("#%" + text::field(name, 60) + ffmt::I(id, 10));
        }
        // A depth that is not a number fails the test as well.
        if (!(v[4] > 0.0)) msg_error(kKeyword, h, line, 7, kInvalidDepth, 1);
        // Neither a charge radius nor a time constant exists without mass and density.
        if (!(v[5] > 0.0)) msg_error(kKeyword, h, line, 5, kInvalidValue, 1);
        if (!(v[6] > 0.0)) msg_error(kKeyword, h, line, 6, kInvalidValue, 1);
        if (!(v[8] > 0.0)) msg_error(kKeyword, h, line, 8, kInvalidValue, 1);

        const double p_atm = 101300.0 * factor(5), rho_w = 1000.0 * factor(4);
        const double c_w = 1500.0 * factor(7), g = sp(9.82f) * factor(9);
        // Radius of a sphere with the charge's mass and density: mass 1 and density 1600 give the
        // cube root of 3 / (12.566 * 1600), about 0.053.
        const double a_c = std::cbrt(3.0 * v[5] / (kPi4 * v[6]));
        const double tc = a_c / v[8], t_end = 7.0 * tc;
        // Water pressure at the charge's depth. With unit factors of 1, a depth of 10 gives 98200
        // + 101300 = 199500.
        const double p_inf = g * rho_w * v[4] + p_atm;
        // Radius and radius rate at the end of the shock phase, recovered from the volume and from
        // dV/dt = 4 pi a^2 da/dt. They serve as the bubble's start state if the first call of
        // undex_apply already lies past t_end.
        const double a = std::cbrt(3.0 * undex_shock_volume(t_end, tc, a_c, v[7], rho_w) / kPi4);
        const double a_dot = undex_shock_volume_rate(t_end, tc, a_c, v[7], rho_w) / (kPi4 * a * a);

        const std::int64_t base = std::int64_t{kWords} * (h - 1);
        std::int32_t* ir = ptr(ip_undex_idata) + base;
        double* rr = ptr(ip_undex_rdata) + base;
        std::fill(ir, ir + kWords, 0);
        // Zeroing matters beyond tidiness: words 34 to 38 of the reals and word 4 of the integers
        // are not set below, and zero there tells undex_apply that the bubble phase has not begun.
        std::fill(rr, rr + kWords, 0.0);
        ir[0] = id;
        ir[1] = entries + 1;
        ir[3] = axis;
        for (int k = 0; k < 3; ++k)
            rr[k] = v[1 + k];
        // Mass and depth are stored in the reverse of their input order; from the density on,
        // input field k goes to word k - 1.
        rr[3] = v[5];
        rr[4] = v[4];
        for (int k = 6; k <= 14; ++k) // density .. drag exponent
            rr[k - 1] = v[k];
        rr[14] = a_c;
        rr[15] = tc;
        rr[16] = rho_w;
        rr[17] = c_w;
        rr[18] = p_atm;
        rr[19] = g;
        rr[20] = v[15];
        rr[30] = t_end;
        rr[31] = p_inf;
        rr[32] = a;
        rr[33] = a_dot;
        rr[39] = v[16];
        rr[40] = v[17];

        std::int32_t select_type = type, select_id = entity;
        // Only the selection is redirected to a part set; type keeps the user's choice for the
        // echo.
        if (type == entity_all) select_type = entity_part_set, select_id = kAllPartsWithMaterial;
        std::fill(marks.begin(), marks.end(), 0);
        msg_context_set(kKeyword, h, line, 2);
        entity_face_flags(marks, select_type, select_id, kKeyword);
        const std::int32_t first = entries;
        for (std::int32_t f = 1; f <= nf; ++f) {
            if (marks[static_cast<std::size_t>(f - 1)] == 0 || at(ip_face_ext, f) == 0) continue;
            ++entries;
            if (pass == 2) at(ip_undex_list, entries) = f;
        }
        // Words 1 and 2 are the first and last list entry, both inclusive. Four faces for the
        // first command and three for the second give 1 to 4 and 5 to 7; a command without faces
        // has its first entry behind its last, so the face loop does not run.
        ir[2] = entries;
        if (entries == first) msg_error(kKeyword, h, line, 2, kNoExternalFaces, 1);

        if (pass == 1) {
            echo_title(label("COMMAND ID"), id, 30, 1);
            if (flag != 0)
                echo_string(label("TITLE"), text::trim(title), 30, kTitleLength);
            else
                echo_string(label("TITLE"), "not defined", 30, 11);
            echo_string(label("Entity type"), entity_type_name(type), 30, 30);
            echo_title(label("Entity ID"), type == entity_all ? 0 : entity, 30, 1);
            echo_title(label("Number of faces"), entries - first, 30, 1);
            echo_real_list(label("Charge location"), std::span<const double>(v + 1, 3), 30, 3);
            echo_string(label("Gravity direction"), std::string(1, "XYZ"[axis - 1]), 30, 1);
            const std::pair<const char*, double> values[] = {{"Water depth", v[4]},
                                                             {"Explosive mass", v[5]},
                                                             {"Explosive density", v[6]},
                                                             {"p_c", v[7]},
                                                             {"v_c", v[8]},
                                                             {"A", v[9]},
                                                             {"B", v[10]},
                                                             {"gamma", v[11]},
                                                             {"K_c", v[12]},
                                                             {"C_d", v[13]},
                                                             {"E_d", v[14]},
                                                             {"du_dt0", v[15]},
                                                             {"Atmospheric pressure", p_atm},
                                                             {"Water density", rho_w},
                                                             {"Water sound speed", c_w},
                                                             {"Gravity constant", g},
                                                             {"Characteristic size", v[17]}};
            for (const auto& [name, value] : values)
                echo_real(label(name), value, 30);
            echo_blank();
        }
    }
    // undex.out is opened once every command has passed its checks.
    if (pass == 1) {
        const std::string& path = output_file_path(OutputFile::UndexOut);
        if (!io::unit_open(kUnit, path, io::OpenMode::Replace)) {
            std::cout << "\n Error: cannot open the result file " << path << '\n';
            program_exit_(1);
        }
        write_unit_system_line(kUnit);
        if (text_on) {
            io::unit_write(kUnit, kRule);
            io::unit_write(kUnit, kHeader);
            io::unit_write(kUnit, kRule);
            // The title rows were collected in the command loop because the file was not open yet.
            for (const std::string& row : rows)
                io::unit_write(kUnit, row);
            io::unit_write(kUnit, "#");
        }
    }
}

// Must be called once per cycle, since in the bubble phase each call advances the state by one
// time step. Commands are handled one after another and their pressures and forces add up.
void undex_apply() {
    const std::int32_t n = cmd::count(kKeyword);
    if (n <= 0) return;
    const auto& td = time_data;
    const double t = td[kCurrentTime], dt = td[kTimeStep];
    const std::int64_t nf = face_total;
    // The tenth column of the face values takes the pressure for output. Without room for ten
    // columns the pointer is null and only the output is dropped, not the load.
    float* pressure_column = room(ip_face_val) >= 10 * nf ? ptr(ip_face_val) + 9 * nf : nullptr;
    if (pressure_column != nullptr) std::fill(pressure_column, pressure_column + nf, 0.0f);
    const std::int32_t* list = ptr(ip_undex_list);
    const std::int32_t* face1 = ptr(ip_face_1);
    const std::int32_t* ext = ptr(ip_face_ext);
    const double* centre = ptr(ip_face_center);
    const double* norm = ptr(ip_face_norm);
    const double* area = ptr(ip_face_area);
    const double* x = ptr(ip_node_coord);
    double* force = ptr(ip_node_eforce);
    const bool write = echo_enabled != 0 && io::unit_is_open(kUnit) && text_cycle_due();
    for (std::int32_t h = 1; h <= n; ++h) {
        std::int32_t* ir = ptr(ip_undex_idata) + std::int64_t{kWords} * (h - 1);
        double* rr = ptr(ip_undex_rdata) + std::int64_t{kWords} * (h - 1);
        const double rho_c = rr[5], p_c = rr[6], big_a = rr[8], big_b = rr[9];
        const double gamma = rr[10], k_c = rr[11], c_d = rr[12], e_d = rr[13];
        const double a_c = rr[14], tc = rr[15], rho_w = rr[16], c_w = rr[17], g = rr[19];
        const double v_ref = rr[20], t_end = rr[30], p_inf = rr[31];
        const double cut = rr[39], size = rr[40];
        // Points into the record, so moving the bubble below also moves the stored centre for the
        // following cycles.
        double* xb = rr;
        double a = rr[32], a_dot = rr[33], z = rr[34], u = rr[35];
        double q1 = rr[36], q2 = rr[37], q3 = rr[38];
        double a_ddot = 0.0, p_g = 0.0;
        // During the shock phase radius and rate are recomputed from the time, not integrated. The
        // values stored in the last such cycle are where the bubble phase starts.
        if (t < t_end) {
            a = std::cbrt(3.0 * undex_shock_volume(t, tc, a_c, p_c, rho_w) / kPi4);
            a_dot = undex_shock_volume_rate(t, tc, a_c, p_c, rho_w) / (kPi4 * a * a);
            p_g = undex_gas_pressure(k_c, a_c, a, gamma);
        } else {
            const double r = a_c / a;
            p_g = k_c * std::pow(r, 3.0 * gamma);
            // The gas mass is constant, so density falls with the cube of the radius ratio. c_g is
            // the matching speed of sound, sqrt(gamma p_g / rho_g) written in r; delta and zeta
            // are the gas to water ratios of density and of density times sound speed.
            const double rho_g = rho_c * r * r * r;
            const double c_g = std::pow(r, 1.5 * gamma - 1.5) * std::sqrt(gamma * k_c / rho_c);
            const double delta = rho_g / rho_w, zeta = rho_g * c_g / (rho_w * c_w);
            // The last part is the gas pressure minus the surrounding water pressure p_inf - rho_w
            // g z, so a positive z, a risen bubble, lowers the water pressure.
            const double h_term = ((q2 / a) * (q2 / a) - delta * (q3 / a) * (q3 / a)) / 3.0 +
                                  (rho_w * g * z + p_g - p_inf) / rho_w;
            // Start values for the first bubble step, chosen so that nothing jumps. Put into the
            // equations below with u = 0, q1 makes a_dot_new equal to a_dot, and q3 cancels the
            // gravity term in dq2, so u_new is zero when the drag is. h_term was formed with q2
            // and q3 still zero, and q1 relies on that, so it must not be recomputed after this
            // block.
            if (ir[4] == 0) {
                q1 = a * h_term / c_w +
                     a * a_dot * (a_dot * (1.0 - delta) / (2.0 * c_w) - (1.0 + zeta));
                q2 = 0.0;
                q3 = -g * a * a * (1.0 - delta) / (zeta * c_w);
            }
            const double w = a_dot * a_dot + u * u / 3.0;
            const double dq1 = ((delta / 2.0 + 0.5 + zeta) * w - h_term - c_g * delta * q1 / a +
                                (1.0 + zeta) * (2.0 / 3.0) * u * q2 / a) /
                               (1.0 + zeta);
            const double drag =
                0.375 * c_d * std::pow(std::abs(u), e_d) * std::pow(v_ref, 2.0 - e_d);
            const double dq2 = ((1.0 + delta + 2.0 * zeta) * u * a_dot + drag -
                                c_g * delta * (q3 + 2.0 * q2) / a - g * a * (1.0 - delta)) /
                               (1.0 + zeta);
            const double dq3 = ((2.0 + zeta + c_g / c_w) * u * a_dot - c_g * (q3 + 2.0 * q2) / a +
                                (g * a * (1.0 - delta) - drag) * c_g / c_w) /
                               (1.0 + zeta);
            // The new rates use q1, q2 and a from the start of the step, so they have to be
            // computed before the updates below.
            const double a_dot_new = (w + (2.0 / 3.0) * u * q2 / a - dq1) / c_w - q1 / a;
            const double u_new = (2.0 * u * a_dot - dq2) / c_w - 2.0 * q2 / a;
            q1 += dt * dq1;
            q2 += dt * dq2;
            q3 += dt * dq3;
            a += dt * a_dot_new;
            z += dt * u_new;
            xb[ir[3] - 1] += dt * u_new;
            // Word 4 counts the stage: 0 not begun, 1 after the first step, 2 from then on. The
            // acceleration is a difference of two radius rates and is taken before a_dot is
            // overwritten; in the first step it stays 0.
            if (ir[4] >= 1) {
                a_ddot = (a_dot_new - a_dot) / dt;
                ir[4] = 2;
            } else {
                ir[4] = 1;
            }
            a_dot = a_dot_new;
        }
        rr[32] = a, rr[33] = a_dot, rr[34] = z, rr[35] = u;
        rr[36] = q1, rr[37] = q2, rr[38] = q3;

        // With no loaded face, largest keeps -1.0e20 and appears like that in the result line.
        double sum[3] = {0.0, 0.0, 0.0}, total = 0.0, loaded = 0.0, largest = -1.0e20;
        for (std::int32_t k = ir[1]; k <= ir[2]; ++k) {
            const std::int32_t f = list[k - 1];
            const std::int64_t fi = f - 1;
            // The list dates from the input, so a face that is no longer external is passed over
            // here.
            if (ext[fi] == 0) continue;
            double e[3];
            for (int j = 0; j < 3; ++j)
                e[j] = xb[j] - centre[3 * fi + j];
            double r = 0.0;
            vec_normalize(e, r);
            // A face centre at the bubble centre has no distance to scale with.
            if (!(r > 0.0)) continue;
            // Time scaled by distance. With an exponent of 0.15 and r = 100 a_c the factor is
            // about 0.5, so that face leaves the shock law only at about 2 t_end, long after the
            // bubble itself has changed phase.
            const double tau = t * std::pow(a_c / r, big_b);
            // The shock branch is p_c (a_c / r)^(1 + big_a) at tau = 0, since rho_w cancels and
            // the two weights sum to 1. The other branch is the pressure of a pulsating sphere,
            // rho_w times the second derivative of its volume over 4 pi r.
            double p = tau < t_end ? std::pow(a_c / r, big_a) * p_c * a_c * rho_w *
                                         (sp(0.8251f) * std::exp(-kDecayFast * tau / tc) +
                                          sp(0.1749f) * std::exp(-kDecaySlow * tau / tc)) /
                                         (r * rho_w)
                                   : rho_w * a * (2.0 * a_dot * a_dot + a * a_ddot) / r;
            const double* nrm = norm + 3 * fi;
            // Cosine between the face normal and the direction to the bubble. The factor 1 + c
            // below doubles the pressure on a face turned to the bubble, leaves it unchanged
            // edge-on and removes it on a face turned away.
            double c = vec_dot(e, nrm);
            // Fades the reflection out: full until t = size / c_w, then linear down to none at
            // twice that time. With size 3 and c_w 1500 that is 0.002 and 0.004, with half left at
            // 0.003. A size of 0 keeps the reflection for good.
            if (size != 0.0) c *= std::min(1.0, std::max(0.0, 2.0 - t * c_w / size));
            // With the option set, suction is cut to zero before reflection, so neither forces nor
            // sums see a negative pressure.
            if (cut != 0.0) p = std::max(p, 0.0);
            const double pf = (1.0 + c) * p, ff = pf * area[fi];
            if (pressure_column != nullptr)
                pressure_column[fi] = static_cast<float>(pressure_column[fi] + pf);
            for (int j = 0; j < 3; ++j)
                sum[j] += ff * nrm[j];
            total += ff;
            loaded += area[fi];
            largest = std::max(largest, pf);

            // The face's nodes share the force by the shape functions at the points of its rule.
            const std::int32_t kind = face1[6 * fi + 4];
            const bool triangle = kind == 1 || kind == 3 || kind == 5;
            const fl::KindTable& rule = fl::kind_table(kind);
            std::int32_t nodes[kFaceNodesMax];
            face_shape_nodes(f, nodes);
            const int nn = kFaceKindNodes[kind];
            // The stored area carries the size of the face, so the point normals below are
            // normalised and give only the direction. The minus sign makes a positive pressure
            // push against the normal t1 x t2.
            const double amount = -area[fi] * pf * (triangle ? 1.0 : 0.25);
            double fn[kFaceNodesMax][3] = {}, xs[kFaceNodesMax][3];
            for (int j = 0; j < nn; ++j)
                for (int d = 0; d < 3; ++d)
                    xs[j][d] = x[3 * std::int64_t{nodes[j] - 1} + d];
            for (int i = 0; i < rule.points; ++i) {
                double t1[3] = {0.0, 0.0, 0.0}, t2[3] = {0.0, 0.0, 0.0};
                for (int j = 0; j < nn; ++j)
                    for (int d = 0; d < 3; ++d) {
                        t1[d] += rule.dr[i][j] * xs[j][d];
                        t2[d] += rule.ds[i][j] * xs[j][d];
                    }
                // The normal is formed at each integration point from the current node positions,
                // so on a warped face the force direction varies from point to point.
                double ni[3], length = 0.0;
                vec_cross(t1, t2, ni);
                vec_normalize(ni, length);
                for (int j = 0; j < nn; ++j) {
                    const double share = rule.wn[i][j] * amount;
                    for (int d = 0; d < 3; ++d)
                        fn[j][d] += share * ni[d];
                }
            }
            // Added to what the node force array already holds; this function never clears it.
            for (int j = 0; j < nn; ++j)
                for (int d = 0; d < 3; ++d)
                    force[3 * std::int64_t{nodes[j] - 1} + d] += fn[j][d];
        }
        if (write) {
            std::string line = ffmt::E(t, 13, 6) + ffmt::I(ir[0], 10);
            // The order sets the columns after time and id: centre, summed force, mean pressure,
            // largest pressure, loaded area, gas pressure, radius and migration. The floor of
            // 1.0e-10 avoids 0 / 0 when no face was loaded.
            for (const double value :
                 {xb[0], xb[1], xb[2], sum[0], sum[1], sum[2], total / std::max(loaded, 1.0e-10),
                  largest, loaded, p_g, a, z})
                line += ffmt::E(value, 13, 5);
            result_line_write(kUnit, line);
        }
    }
}

} // namespace tervane
