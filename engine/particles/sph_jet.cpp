// Set-up, schedule, results and files of the SPH jet analysis and of its sheet variant.
#include "particles/sph_jet.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "core/unit_labels.hpp"
#include "core/units.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/feature_counts.hpp"
#include "particles/sph_step.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace tervane {

// Two input commands are turned into parameters held in ip_pdomain_ijet and ip_pdomain_rjet, and
// the results of later steps go back into the same arrays. An echo routine has to run first: it
// stores the sub-domain position in ijet(1), and while that is 0 the evaluations return at once.
// sph_jet_update then branches on sph_jet_mode: 1 measures a jet profile and passes it on to the
// text and curve files, 2 advances the sheet grid and adds up its impulse. sph_jet_value and
// sph_jet_of read back what the latest jet evaluation left.
std::int32_t sph_jet_mode = 0;

namespace {

constexpr std::int32_t kJetKeyword = 180;
constexpr std::int32_t kSheetKeyword = 195;
constexpr int kJetUnit = 150;
constexpr int kSheetUnit = 157;
constexpr std::int32_t kInvalidSubdomain = 271;
constexpr std::int32_t kInvalidValue = 171;

// Holds callbacks and is empty until sph_jet_curve_writer_install. profile_output tests create
// alone, so an installed writer must supply the other callbacks too.
SphJetCurveWriter curve_writer;

// Kept between steps so that the buffers are reused. The profile is overwritten in place by
// profile_output, which turns three of its columns into sums.
struct JetState {
    SphJetProfile profile;
    std::array<double, 2000> rows{}; // the mass distribution, 1000 rows of 2
    std::vector<double> table;       // the profile rows, (nb + 1) x 10
    // A curve file whose continued header did not match is not written any more.
    std::array<bool, 2> writing{true, true};
};
JetState js;

// Counts from 1. Jet use: 1 sub-domain position (0 is off), 2 and 3 first and last particle, 4 the
// count n_f, 6 update interval, 7 countdown to the next surface search, 8 particles ahead of the
// SPH ones, 9 first-output flag. The sheet shares 1 to 3 but keeps nx and ny in 4 and 5.
std::int32_t& ijet(std::int32_t j) {
    return at(ip_pdomain_ijet, j);
}
// Counts from 1, and the meaning of an entry depends on the mode. For example, 7 is R for the jet
// but the first coordinate of x_3 for the sheet, 10 is a particle volume or w, and 12 is the tip
// position or the sheet's tau. The summed impulse is in 11 for the jet and in 14 for the sheet.
float& rjet(std::int32_t j) {
    return at(ip_pdomain_rjet, j);
}

double unit_factor(std::int32_t quantity) {
    return current_unit_factors[static_cast<std::size_t>(quantity - 1)];
}

// 1e4 1/s in model units; a system without a rate factor takes the inverse time factor.
double rate_factor() {
    const double f = unit_factor(12);
    return f != 0.0 ? f : 1.0 / unit_factor(3);
}

bool text_due() {
    return time_data[kSinceText] >= time_data[kTextInterval];
}
// A result state is due, or this is the last cycle, whose state the run writes at its end.
bool state_due() {
    const auto& td = time_data;
    return td[kSinceState] >= td[kStateInterval] || td[kCurrentTime] + td[kTimeStep] > td[kEndTime];
}
// The comparison is exact, so it stops holding as soon as the clock has moved at all.
bool at_start() {
    return time_data[kCurrentTime] == time_start;
}

// Sub-domain search: the first SPH entry (type code 4000 or more) with the id; position,
// first and last particle. Entries with id 0 never match when zero_matches is false.
bool find_subdomain(std::int32_t id, bool zero_matches, std::int32_t& position, std::int32_t& first,
                    std::int32_t& last) {
    // On a false return the three outputs keep the caller's values, so callers set them to 0
    // beforehand.
    if (!zero_matches && id == 0) return false;
    std::int64_t c = 0;
    const std::int64_t entries = std::min<std::int64_t>(100, room(ip_pdomain_ipart) / 10);
    for (std::int64_t e = 1; e <= entries; ++e) {
        const std::int32_t* w = ptr(ip_pdomain_ipart) + 10 * (e - 1);
        // c holds the particles of all entries passed so far, whatever their type, which makes the
        // range a global one. With counts 100, 50 and 30 and a match on the third entry, c is 150
        // and the range is 151 to 180.
        if (w[0] == id && w[1] >= 4000) {
            position = static_cast<std::int32_t>(e);
            first = static_cast<std::int32_t>(c + 1);
            last = static_cast<std::int32_t>(c + w[2]);
            return true;
        }
        c += w[2];
    }
    return false;
}

// Added to an SPH-local particle number, this gives the global number used to index coordinates
// and velocities.
std::int32_t ahead_count() {
    const std::int32_t* id = ptr(ip_pdomain_idata);
    return id[0] + id[1] + id[2];
}

// Mass of the first particle over the density of the SPH record that starts at it; 0 when no
// record does (the measurement then uses the least number of stations).
double particle_volume(std::int32_t first) {
    const std::int32_t ahead = ahead_count();
    const std::int32_t records = at(ip_pdomain_idata, 40);
    double vp = 0.0;
    for (std::int32_t k = 1; k <= records; ++k) {
        const std::int32_t* r = ptr(ip_pdomain_isph) + 100 * std::int64_t{k - 1};
        // The record stores an SPH-local first particle while first is global, hence the shift.
        // There is no break after a match, so the last matching record decides.
        if (r[2] + ahead != first) continue;
        const double density = at(ip_mat_parm, 200 * std::int64_t{r[0] - 1} + 1);
        // The velocity array has eight values per particle, and the fourth is the mass.
        const double mass = ptr(ip_pdomain_velo)[8 * std::int64_t{first - 1} + 3];
        vp = density != 0.0 ? mass / density : 0.0;
    }
    return vp;
}

std::string label(std::string_view name) {
    return echo_label(std::string("  ") + std::string(name));
}

void echo_point(std::string_view name, const double* x) {
    echo_real_list(label(name), std::span<const double>(x, 3), 30, 3);
}

std::string jet_title(std::int32_t keyword) {
    std::int32_t flag = 0;
    return title_normalize(cmd::text(keyword, 1, 160), 160, flag);
}

// Tries all ten thousand numbers for both name patterns. The error code is ignored, so a file that
// does not exist is no failure. The .bout curve files do not match these names; declare_curve_file
// deals with them.
void remove_stale_files() {
    const std::string base = output_file_path(OutputFile::SphJetStem);
    std::error_code ec;
    char digits[8];
    for (int n = 0; n <= 9999; ++n) {
        std::snprintf(digits, sizeof digits, "%04d", n);
        std::filesystem::remove(base + digits + ".out", ec);
        std::filesystem::remove(base + "cumulative_mass_" + digits + ".out", ec);
    }
}

std::string trimmed_unit(std::int32_t quantity) {
    return std::string(text::trim(unit_text(quantity)));
}

// First output of the run or of a continued run: the writer and its header; on a continued
// run the existing file is reopened, and one whose header does not match is left alone.
void declare_curve_file(int which, const std::string& name) {
    const char* f = name.c_str();
    // A fresh run deletes the old file before create; a continued run must keep it for the append
    // below.
    if (continuation_run == 0) curve_writer.remove(f);
    curve_writer.create(f, std::string(text::trim(unit_system_text())).c_str());
    struct Attribute {
        const char* name;
        const char* quantity;
        std::int32_t unit, type;
    };
    // The order is that of the ten columns filled in profile_output, so a column added or moved
    // there must change here too. unit is the index given to unit_text, counted from 1 like the
    // unit factors.
    static constexpr Attribute kProfile[] = {
        {"Axial position", "Length", 2, 0},
        {"Velocity", "Velocity", 7, 2},
        {"Radius", "Length", 2, 2},
        {"Radial strain rate", "Rate", 12, 2},
        {"Axial strain rate", "Rate", 12, 2},
        {"Eccentricity", "Length", 2, 2},
        {"Cumulative mass", "Mass", 1, 2},
        {"Cumulative momentum", "Momentum", 26, 2},
        {"Cumulative energy", "Energy", 6, 2},
        {"Cumulative jet length", "Length", 2, 2},
    };
    static constexpr Attribute kMass[] = {{"Velocity", "Velocity", 7, 0}, {"Mass", "Mass", 1, 2}};
    const Attribute* a = which == 0 ? kProfile : kMass;
    const int n = which == 0 ? 10 : 2;
    for (int j = 0; j < n; ++j)
        curve_writer.add_attribute(f, a[j].type, a[j].name, a[j].quantity,
                                   trimmed_unit(a[j].unit).c_str());
    if (continuation_run != 0) {
        std::int32_t status = 0;
        curve_writer.append(f, status);
        if (status == 1) js.writing[static_cast<std::size_t>(which)] = false;
    }
}

// Must run at most once per measurement: a second call on the same profile would sum the already
// summed columns again. The mass distribution is taken first, while Ms, Is and Ks still hold the
// values of single stations.
void profile_output(double t) {
    SphJetProfile& p = js.profile;
    const std::int32_t nb = p.nb;
    sph_jet_mass_velocity_distribution(p, js.rows.data());
    // Sums from the far end towards station 0, so entry b becomes the total of stations b to nb.
    // With nb = 2 and Ms = 1, 2, 3 the result is 6, 5, 3.
    for (std::int32_t b = nb - 1; b >= 0; --b) {
        p.Ms[b] += p.Ms[b + 1];
        p.Is[b] += p.Is[b + 1];
        p.Ks[b] += p.Ks[b + 1];
    }
    // The first-output flag is used up even without a writer, so a writer has to be installed
    // before the first state output for its files to be declared.
    if (curve_writer.create == nullptr) {
        ijet(9) = 0;
        return;
    }
    const std::string profile_name = output_file_path(OutputFile::SphJetStem) + ".bout";
    const std::string mass_name =
        output_file_path(OutputFile::SphJetStem) + "_cumulative_mass.bout";
    // Read once up front because both files depend on it; the flag itself is cleared after the
    // second declaration.
    const bool first = ijet(9) == 1;
    if (first) declare_curve_file(0, profile_name);
    if (js.writing[0]) {
        js.table.resize(std::size_t{10} * (nb + 1));
        for (std::int32_t b = 0; b <= nb; ++b) {
            double* row = js.table.data() + 10 * b;
            // Station b lies b/nb of the way along Lj, counted from s0 and shifted by the tip
            // reference. With Lj = 10, nb = 5, s0 = 2 and a reference of 1, the positions run from
            // 1 to 11.
            row[0] = b * p.Lj / nb + p.s0 - rjet(13);
            row[1] = p.U0[b];
            row[2] = p.R[b];
            row[3] = p.Er[b];
            row[4] = p.Ea[b];
            row[5] = p.Ecc[b];
            row[6] = p.Ms[b];
            row[7] = p.Is[b];
            row[8] = p.Ks[b];
            row[9] = p.Q[b];
        }
        curve_writer.begin_time_block(profile_name.c_str(), t);
        curve_writer.begin_id_block(profile_name.c_str(), -1, js.table.data(), 10, nb + 1);
        curve_writer.end_time_block(profile_name.c_str());
    }
    if (first) declare_curve_file(1, mass_name);
    ijet(9) = 0;
    if (js.writing[1]) {
        curve_writer.begin_time_block(mass_name.c_str(), t);
        curve_writer.begin_id_block(mass_name.c_str(), -1, js.rows.data(), 2, 1000);
        curve_writer.end_time_block(mass_name.c_str());
    }
}

void jet_results(double t) {
    const SphJetProfile& p = js.profile;
    // A reference of 0 means that none was given, so the start value of s_all is taken and the tip
    // position is measured from there. This has to come before rjet(12) is formed; a non-zero
    // x0_tip from the input is kept.
    if (at_start() && rjet(13) == 0.0f) rjet(13) = static_cast<float>(p.s_all);
    rjet(12) = static_cast<float>(p.x_tip - rjet(13));
    rjet(21) = static_cast<float>(p.v_tip);
    rjet(25) = static_cast<float>(p.P_a);
    rjet(26) = static_cast<float>(p.P_r);
    // Saved before the maximum is updated, since the time test needs the old peak. Equality counts
    // as a new peak: a P_r of 5 at time 2 after a peak of 5 at time 1 moves the peak time to 2.
    // sph_jet_value measures its delay from that time.
    const float previous = rjet(27);
    rjet(27) = std::max(previous, static_cast<float>(p.P_r));
    if (static_cast<float>(p.P_r) >= previous) rjet(28) = static_cast<float>(t);
    if (text_due() || at_start()) {
        const double Lv = sph_jet_length_above(p, rjet(9));
        // The unit stays closed when echo is disabled, so this test also covers runs without text
        // output.
        if (io::unit_is_open(kJetUnit)) {
            std::string line;
            for (double v : {t, double{rjet(11)}, double{rjet(12)}, p.v_tip, Lv})
                line += ffmt::E(v, 13, 3);
            line += ffmt::I(ijet(4), 10);
            line += ffmt::E(p.P_a, 13, 3);
            line += ffmt::E(p.P_r, 13, 3);
            io::unit_write(kJetUnit, line);
        }
    }
    if (state_due() || at_start()) profile_output(t);
}

// Must be called once per step: the impulse of the measurement is added to a running sum, so a
// repeated call would count it twice.
void jet_evaluate() {
    if (room(ip_pdomain_ijet) < 9 || ijet(1) == 0) return;
    bool refresh = false;
    // The particles move on the host in this build: every step measures, and the surface is
    // found anew every interval-th step.
    if (!sph_jet_schedule(ptr(ip_pdomain_ijet), false, text_due(), at_start(), refresh)) return;
    if (refresh) sph_surface_detect();
    const double t = time_data[kCurrentTime];
    SphJetInput in;
    in.coord = ptr(ip_pdomain_coord);
    in.velo = ptr(ip_pdomain_velo);
    in.leak = ptr(ip_pdomain_leak);
    const std::int32_t n_sph = at(ip_pdomain_idata, 4);
    // The smoothing lengths are the second block of n_sph values. A null pointer tells the
    // measurement that the array has no such block; the surface pointer below is handled alike,
    // with four values per particle up to in.last.
    in.smoothing = room(ip_pdomain_cmat_sph) >= 2 * std::int64_t{n_sph}
                       ? ptr(ip_pdomain_cmat_sph) + n_sph
                       : nullptr;
    in.first = ijet(2);
    in.last = ijet(3);
    in.ahead = ijet(8);
    in.surface = room(ip_cfd_sph_vec) >= 4 * std::int64_t{in.last} ? ptr(ip_cfd_sph_vec) : nullptr;
    for (int a = 0; a < 3; ++a) {
        in.x1[a] = rjet(1 + a);
        in.x2[a] = rjet(4 + a);
        in.symmetry[a] = symmetry_switches[static_cast<std::size_t>(a)];
    }
    in.R = rjet(7);
    in.volume = rjet(10);
    in.mf_min = rjet(15);
    in.eps = rjet(22);
    in.v_ref = rjet(17);
    in.g0 = rjet(23);
    in.rate_tol = rjet(24);
    in.dt = time_data[kTimeStep];
    // A value of 1 turns the eccentricity correction off and 0 leaves it on, as the echo prints
    // it. Past tend_ecc it is off whatever the input said; the default of 1e20 in practice never
    // gets there.
    in.ecc = t > rjet(19) ? 1 : static_cast<std::int32_t>(std::lround(rjet(16)));
    // The count is asked for when an output will use it or when mf_min is positive. On other steps
    // ijet(4) keeps its last value, and the text line still prints a current one because a due
    // text sets this flag.
    in.count = state_due() || text_due() || at_start() || rjet(15) > 0.0f;
    sph_jet_measure(in, js.profile);
    if (in.count) ijet(4) = js.profile.n_f;
    rjet(11) = static_cast<float>(rjet(11) + js.profile.impulse);
    jet_results(t);
}

void sheet_evaluate() {
    if (room(ip_pdomain_ijet) < 5 || ijet(1) == 0) return;
    const std::int32_t nx = ijet(4), ny = ijet(5);
    // The sheet needs four values per grid cell; with a shorter array the step is skipped and the
    // impulse sum stays as it is.
    if (room(ip_pdomain_gjet) < 4 * std::int64_t{nx} * ny) return;
    SphJetSheetInput in;
    in.coord = ptr(ip_pdomain_coord);
    in.velo = ptr(ip_pdomain_velo);
    in.leak = ptr(ip_pdomain_leak);
    in.first = ijet(2);
    in.last = ijet(3);
    in.nx = nx;
    in.ny = ny;
    for (int a = 0; a < 3; ++a) {
        in.x1[a] = rjet(1 + a);
        in.x2[a] = rjet(4 + a);
        in.x3[a] = rjet(7 + a);
    }
    in.w = rjet(10);
    in.dt = time_data[kTimeStep];
    // A stored time of 0 falls back to 100 time steps, for example 1e-5 for a step of 1e-7.
    in.tau = rjet(12) != 0.0f ? double{rjet(12)} : 100.0 * in.dt;
    const double impulse = sph_jet_sheet_step(in, ptr(ip_pdomain_gjet));
    rjet(14) = static_cast<float>(rjet(14) + impulse);
    if ((text_due() || at_start()) && io::unit_is_open(kSheetUnit))
        io::unit_write(kSheetUnit,
                       ffmt::E(time_data[kCurrentTime], 13, 3) + ffmt::E(rjet(14), 13, 3));
}

void open_text_file(int unit, OutputFile file) {
    if (echo_enabled == 0) return;
    io::unit_open(unit, output_file_path(file), io::OpenMode::Replace);
    write_unit_system_line(unit);
}

} // namespace

void sph_jet_curve_writer_install(const SphJetCurveWriter& writer) {
    curve_writer = writer;
}

// Reads, defaults and stores the jet parameters, then prints the values after defaulting. Errors
// are reported without leaving the routine, so the echo still shows the whole input. Returns the
// number of SPH particles.
std::int32_t sph_jet_echo() {
    const std::int32_t n_sph = at(ip_pdomain_idata, 4);
    const std::int32_t sub_id = cmd::int_word(kJetKeyword, 1);
    const std::int32_t interval = std::max(1, cmd::int_word(kJetKeyword, 2));
    double r[16];
    for (int j = 0; j < 16; ++j)
        r[j] = cmd::real_word(kJetKeyword, j + 1);
    const double *x1 = r, *x2 = r + 3;
    // A negative input asks for exactly 0, while 0 or a blank field gives the default 0.1.
    double eps = r[7];
    if (eps < 0.0)
        eps = 0.0;
    else if (eps == 0.0)
        eps = 0.1;
    const double ecc_field = r[10], jet_field = r[11];
    double ecc = ecc_field;
    const std::int32_t planes = symmetry_switches[0] + symmetry_switches[1] + symmetry_switches[2];
    // More than one symmetry plane, or a field of 1, switches the eccentricity correction off and
    // cuts eps to a tenth, so the default 0.1 becomes 0.01. The jet correction test comes after
    // this, so its 0 wins over both.
    if (planes > 1 || ecc_field == 1.0) {
        eps *= 0.1;
        ecc = 1.0;
    }
    if (jet_field == 1.0) eps = 0.0;
    const double tend = r[13] == 0.0 ? 1e20 : r[13];
    for (int a = 0; a < 3; ++a) {
        rjet(1 + a) = static_cast<float>(x1[a]);
        rjet(4 + a) = static_cast<float>(x2[a]);
    }
    rjet(7) = static_cast<float>(r[6]);
    rjet(9) = static_cast<float>(r[8]);
    rjet(13) = static_cast<float>(r[12]);
    rjet(15) = static_cast<float>(r[9]);
    rjet(16) = static_cast<float>(ecc);
    rjet(19) = static_cast<float>(tend);
    rjet(22) = static_cast<float>(eps);
    // The fixed reference values are scaled into model units here, once, so that the measurement
    // can compare them directly.
    rjet(17) = static_cast<float>(1000.0 * unit_factor(7));
    rjet(23) = static_cast<float>(1e10 * unit_factor(5));
    rjet(24) = static_cast<float>(1e4 * rate_factor());
    const std::string title = jet_title(kJetKeyword);
    std::int32_t position = 0, first = 0, last = 0;
    if (find_subdomain(sub_id, true, position, first, last)) {
        ijet(1) = position;
        ijet(2) = first;
        ijet(3) = last;
        ijet(6) = interval;
        // Starting the countdown at 1 makes the first scheduled step find the surface at once
        // instead of waiting a full interval.
        ijet(7) = 1;
        ijet(8) = ahead_count();
        ijet(9) = 1;
        rjet(10) = static_cast<float>(particle_volume(first));
    }
    if (ijet(1) == 0) msg_error_entity(kJetKeyword, 1, 1, 1, kInvalidSubdomain, 1, sub_id, 0, 0);
    // An axis without length has no direction to measure along.
    if (x1[0] == x2[0] && x1[1] == x2[1] && x1[2] == x2[2])
        msg_error(kJetKeyword, 1, 2, 4, kInvalidValue, 1);
    echo_title("[ PARTICLE SPH JET ]", 0, 20, 0);
    echo_blank();
    echo_string(label("TITLE"), title, 30, 160);
    echo_title(label("Sub-domain ID"), sub_id, 30, 1);
    echo_title(label("Update interval"), interval, 30, 1);
    echo_point("x_1", x1);
    echo_point("x_2", x2);
    echo_real(label("R"), r[6], 30);
    echo_real(label("eps"), eps, 30);
    echo_real(label("v_min"), r[8], 30);
    echo_real(label("mf_min"), r[9], 30);
    echo_string(label("Eccentricity correction"), ecc == 0.0 ? "on" : "off", 30, 3);
    echo_string(label("Jet correction"), jet_field == 0.0 ? "on" : "off", 30, 3);
    echo_real(label("x0_tip"), r[12], 30);
    echo_real(label("tend_ecc"), tend, 30);
    echo_blank();
    open_text_file(kJetUnit, OutputFile::SphJetOut);
    remove_stale_files();
    return n_sph;
}

std::int32_t sph_jet_lsc_echo(std::int32_t& nx, std::int32_t& ny) {
    const std::int32_t n_sph = at(ip_pdomain_idata, 4);
    const std::int32_t sub_id = cmd::int_word(kSheetKeyword, 1);
    double r[14];
    for (int j = 0; j < 14; ++j)
        r[j] = cmd::real_word(kSheetKeyword, j + 1);
    // Card 2: x_1, w, xi and three unused; cards 3 and 4: x_2 and x_3.
    const double *x1 = r, *x2 = r + 8, *x3 = r + 11;
    const double w = r[3];
    // xi divides the time below, so 0 is replaced by 1. With xi = 2 the sheet's tau is half of
    // 1e-6 s in model units.
    const double xi = r[4] == 0.0 ? 1.0 : r[4];
    for (int a = 0; a < 3; ++a) {
        rjet(1 + a) = static_cast<float>(x1[a]);
        rjet(4 + a) = static_cast<float>(x2[a]);
        rjet(7 + a) = static_cast<float>(x3[a]);
    }
    rjet(10) = static_cast<float>(w);
    rjet(11) = static_cast<float>(xi);
    rjet(12) = static_cast<float>(1e-6 * unit_factor(3) / xi);
    const std::string title = jet_title(kSheetKeyword);
    std::int32_t position = 0, first = 0, last = 0;
    double vp = 0.0;
    // Unlike the jet command, an id of 0 matches nothing here. vp then stays 0, and both grid
    // sides fall to their least value of 2.
    if (find_subdomain(sub_id, false, position, first, last)) {
        ijet(1) = position;
        ijet(2) = first;
        ijet(3) = last;
        vp = particle_volume(first);
    }
    rjet(13) = static_cast<float>(vp);
    // The edge of a cube with one particle's volume, used as the particle spacing for the grid.
    const double hp = std::cbrt(vp);
    // The grid is bounded: 4 nx ny reals for the sheet.
    const auto side = [&](const double* x) {
        const double L =
            std::sqrt((x[0] - x1[0]) * (x[0] - x1[0]) + (x[1] - x1[1]) * (x[1] - x1[1]) +
                      (x[2] - x1[2]) * (x[2] - x1[2]));
        // Whole particle spacings that fit between x_1 and the other corner: a length of 10 with a
        // spacing of 0.3 gives 33. The negated test below also sends a NaN to 2, and the upper
        // limit is applied before the cast so that the value fits the integer.
        const double q = hp > 0.0 ? std::floor(L / hp) : 0.0;
        if (!(q >= 3.0)) return 2;
        return q > 10000.0 ? 10000 : static_cast<std::int32_t>(q);
    };
    // Stored in ijet as well as returned, because sheet_evaluate works from the stored sizes and
    // checks the grid array against them.
    nx = side(x2);
    ny = side(x3);
    ijet(4) = nx;
    ijet(5) = ny;
    if (ijet(1) == 0) msg_error_entity(kSheetKeyword, 1, 1, 1, kInvalidSubdomain, 1, sub_id, 0, 0);
    open_text_file(kSheetUnit, OutputFile::ParticleSphJetLscOut);
    echo_title("[ PARTICLE SPH JET LSC ]", 0, 30, 0);
    echo_blank();
    echo_string(label("TITLE"), title, 30, 160);
    echo_title(label("Sub-domain ID"), sub_id, 30, 1);
    echo_point("x_1", x1);
    echo_point("x_2", x2);
    echo_point("x_3", x3);
    echo_real(label("w"), w, 30);
    echo_real(label("xi"), xi, 30);
    echo_title(label("nx"), nx, 30, 1);
    echo_title(label("ny"), ny, 30, 1);
    echo_blank();
    return n_sph;
}

// Lets both curve files be written again after a header mismatch had stopped one. The parameter
// arrays are not touched.
void sph_jet_reset() {
    sph_jet_mode = 0;
    js.writing = {true, true};
}

// Raises the first-output flag again, so that the next state output declares the curve files and
// reopens them for appending.
void sph_jet_continuation_setup() {
    if (sph_jet_mode == 1 && room(ip_pdomain_ijet) >= 9) ijet(9) = 1;
}

// ij counts from 0, so ij[6] is the countdown ijet(7) and ij[5] the interval ijet(6). With an
// interval of 3 and a countdown of 1, the calls see 1, 3, 2, 1 and refresh falls on the first and
// fourth. The countdown runs even on calls that return false, which happens for device particles
// when neither a refresh, a text output nor the start asks for a measurement.
bool sph_jet_schedule(std::int32_t* ij, bool device_particles, bool text, bool start,
                      bool& refresh) {
    refresh = false;
    if (ij[0] == 0) return false;
    const std::int32_t old = ij[6];
    ij[6] = old - 1;
    if (old < 2) {
        refresh = true;
        ij[6] = ij[5];
        return true;
    }
    return !device_particles || text || start;
}

void sph_jet_update() {
    if (sph_jet_mode == 1)
        jet_evaluate();
    else if (sph_jet_mode == 2)
        sheet_evaluate();
}

// Choices 3 to 5 map to rjet(25) to rjet(27): P_a, P_r and the highest P_r so far. Choice 6 is the
// time since that peak less the delay d, held at 0 until the delay has passed: time 10, peak at 4
// and d = 2 give 4.
double sph_jet_value(std::int32_t k, double d) {
    if (sph_jet_mode != 1 || room(ip_pdomain_rjet) < 28) return 0.0;
    switch (k) {
    case 0:
    case 1:
        return rjet(12);
    case 2:
        return rjet(21);
    case 3:
    case 4:
    case 5:
        return rjet(22 + k);
    case 6:
        return std::max(0.0, time_data[kCurrentTime] - (rjet(28) + d));
    default:
        return 0.0;
    }
}

// Answers for the one sub-domain under analysis. The id is looked up through the stored position,
// and a different id gives 0, just as an inactive analysis does.
double sph_jet_of(std::int32_t subdomain, std::int32_t k, double d) {
    if (sph_jet_mode != 1 || room(ip_pdomain_ijet) < 1 || ijet(1) < 1 ||
        room(ip_pdomain_ipart) < 10 * std::int64_t{ijet(1)})
        return 0.0;
    if (at(ip_pdomain_ipart, 10 * std::int64_t{ijet(1) - 1} + 1) != subdomain) return 0.0;
    return sph_jet_value(k, d);
}

} // namespace tervane
