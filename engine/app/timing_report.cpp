/*
 * Builds the timing report as a list of text lines and sends the same list to the console and,
 * with the echo on, to the echo file. The rows come from the accumulated category timers, and
 * feature counts decide which optional rows appear. Nodal masses and the eroded mass in time_data
 * supply a closing model section, shown only when there is something to tell. Small helpers keep
 * labels 30 characters wide and numbers ten, so that seconds, total time and masses line up in one
 * column.
 */
#include "app/timing_report.hpp"

#include "model/feature_counts.hpp"
#include "app/run_control.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "core/timers.hpp"
#include "model/model_counts.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

namespace tervane {

namespace {

// Timer numbers start at 1 while timer_values starts at 0, so k must be at least 1: a 0 would wrap
// to a huge index.
float value(int k) { return timer_values[static_cast<std::size_t>(k - 1)]; }

std::string value_line(std::string_view label, float seconds) {
    return text::field(label, 30) + ffmt::F(seconds, 10, 3);
}

std::string text_line(std::string_view label, std::string_view text) {
    return text::field(label, 30) + std::string(text::trim_right(text));
}

// h, m or s without padding in the width the report gives it (1, 2 or 3 digits).
std::string digits(std::int32_t v, std::int32_t limit1, std::int32_t limit2) {
    // With limits 10 and 100, 7 takes one character, 42 two and 360 three; a value of 1000 or more
    // does not fit the width of three.
    const int w = v < limit1 ? 1 : (v < limit2 ? 2 : 3);
    return ffmt::I(v, w);
}

} // namespace

std::string total_time_text(float t) {
    const auto h = static_cast<std::int32_t>(t * 0.00027777778f);
    // Whole minutes of the entire time; the hours come off on the next line. For t = 123.456, h =
    // 0, mt = 2, m = 2 and s = 3.
    const auto mt = static_cast<std::int32_t>(t * 0.016666668f);
    const std::int32_t m = mt - 60 * h;
    const auto s = static_cast<std::int32_t>(t - static_cast<float>(3600 * h) -
                                             static_cast<float>(60 * m));
    std::string out = ffmt::F(t, 10, 3) + "   (";
    out += digits(h, 10, 100) + "h:" + digits(m, 10, 100) + "m:" + digits(s, 10, 100) + "s)";
    // Ten characters of seconds, the bracket and three-digit hours with two-digit minutes and
    // seconds fill exactly 27; shorter times are padded to that.
    return text::field(out, 27);
}

std::string mass_percent_text(double m, double total) {
    std::string mass;
    // Fixed notation only where three decimals still say something. A zero total fails the last
    // test, so a positive mass is then written with an exponent.
    if (m > 0.01 && m < 1000.0 && m < 1.0e6 * total)
        mass = ffmt::F(m, 10, 3);
    else if (m > 0.0)
        mass = ffmt::ES(m, 10, 3);
    else
        mass = "       0.0";
    std::string p;
    // Without a total there is no share to compute, and the division below must not be reached.
    if (total == 0.0) {
        p = "0";
    } else {
        const double r = m / total;
        if (r < 0.9999) {
            p = ffmt::F(100.0 * r, 4, 1);
            // 99.95 to 99.99 rounds to 100.0, one character too many: show the whole percent.
            if (p.find('*') != std::string::npos) p = std::to_string(std::lround(100.0 * r));
        } else if (r > 1.0e6) {
            // Beyond a million times the total, a whole percent would run to nine digits or more;
            // the exponent form stays within eight characters.
            p = ffmt::ES(100.0 * r, 8, 1);
        } else {
            p = std::to_string(std::llround(100.0 * r));
        }
        // Small shares come padded from the four-character format. For m = 2.5 and total = 50, "
        // 5.0" becomes "5.0" and the result reads "(5.0%)".
        p = std::string(text::trim(p));
    }
    std::string out = text::field(mass, 13) + text::field("(" + p + "%)", 27);
    return out;
}

void timing_report() {
    double added = 0.0;
    double total = 0.0;
    // The nodal masses exist only once the model build has sized the per-node arrays.
    if (node_total > 0 && room(ip_node_mass) >= node_total &&
        room(ip_node_addmass) >= node_total) {
        for (std::int64_t n = 1; n <= node_total; ++n) {
            added += at(ip_node_addmass, n);
            total += at(ip_node_mass, n);
        }
        // Added mass below a millionth of the total counts as none, so it cannot bring up the
        // model section by itself.
        if (added < 1.0e-6 * total) added = 0.0;
    }
    const double eroded = time_data[kErodedMass];
    // The cycle timer encloses the phases of a cycle, so adding their categories as well would
    // count that time twice.
    float t_total = value(kTimerGridMapping) + value(kTimerCycle) + value(kTimerAssessment);
    if (benchmark_run == 0) t_total += value(kTimerInit);

    std::vector<std::string> lines;
    lines.emplace_back("");
    lines.emplace_back(" TIMING INFORMATION");
    if (benchmark_run == 0) lines.push_back(value_line(" initialization", value(kTimerInit)));
    lines.push_back(value_line(" output", value(kTimerOutput)));
    if (vaa_switch > 0) {
        lines.push_back(value_line(" grid mapping", value(kTimerGridMapping)));
        lines.push_back(value_line(" vulnerable area assessment", value(kTimerAssessment)));
        lines.push_back(text_line(" total time", total_time_text(t_total)));
    } else {
        lines.push_back(value_line(" strains and rotations", value(kTimerStrains)));
        lines.push_back(value_line(" stress update", value(kTimerStress)));
        lines.push_back(value_line(" internal forces", value(kTimerInternalForces)));
        lines.push_back(value_line(" external forces", value(kTimerExternalForces)));
        // The contact pass runs beside the element work, so only its time beyond these four
        // categories lengthened the cycle. The difference is negative when contact finished first.
        const float d = value(kTimerContact) - (value(kTimerStrains) + value(kTimerStress) +
                                                value(kTimerInternalForces) +
                                                value(kTimerExternalForces));
        if (contact_count > 0 || rebar_contact_switch > 0) {
            if (debug_flags & 4) {
                lines.push_back(value_line(" contact setup", value(kTimerContactSetup)));
                lines.push_back(value_line(" contact forces", value(kTimerContact)));
                lines.push_back(value_line(" contact forces (diff)", d));
            } else {
                // With 12 s of contact against 10 s of element work, 2 s are added to the setup
                // time; with 8 s nothing is, since a negative difference must not reduce the
                // setup.
                lines.push_back(value_line(" contact update",
                                           value(kTimerContactSetup) + std::max(d, 0.0f)));
            }
        }
        if (cfd_domain_count > 0) lines.push_back(value_line(" cfd", value(kTimerCfd)));
        if (pdomain_count > 0) {
            lines.push_back(value_line(" discrete particles", value(kTimerParticles)));
            lines.push_back(value_line(" particle contact", value(kTimerParticleContact)));
        }
        lines.push_back(value_line(" acceleration", value(kTimerAcceleration)));
        lines.push_back(value_line(" time step calculation", value(kTimerTimeStep)));
        if (rigid_body_count > 0)
            lines.push_back(value_line(" rigid body update", value(kTimerRigidBodies)));
        lines.push_back(value_line(" prescribed motion", value(kTimerPrescribedMotion)));
        lines.push_back(value_line(" time integration", value(kTimerIntegration)));
        lines.push_back(value_line(" geometry functions", value(kTimerGeometry)));
        if (thermal_analysis > 0) {
            lines.push_back(value_line(" thermal heat conduction", value(kTimerHeatConduction)));
            lines.push_back(value_line(" thermal contact", value(kTimerThermalContact)));
            lines.push_back(value_line(" thermal loads", value(kTimerThermalLoads)));
        }
        lines.push_back(value_line(" miscellaneous", value(kTimerMisc)));
        lines.push_back(text_line(" total time", total_time_text(t_total)));
        // Either mass brings up both rows; the one that is zero then shows 0.0.
        if (added > 0.0 || eroded != 0.0) {
            lines.emplace_back("");
            lines.emplace_back(" MODEL INFORMATION");
            lines.push_back(text_line(" added mass", mass_percent_text(added, total)));
            lines.push_back(text_line(" eroded mass", mass_percent_text(eroded, total)));
        }
    }
    lines.emplace_back("");

    for (const std::string& l : lines) std::cout << l << '\n';
    if (echo_enabled != 0) {
        for (const std::string& l : lines) echo_write_line(l);
        io::unit_flush(kEchoUnit);
    }
    std::cout.flush();
    if (run_control.terminate != 1) time_to_complete_update();
}

} // namespace tervane
