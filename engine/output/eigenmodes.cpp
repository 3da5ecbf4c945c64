/*
 * Projects node displacements onto a sine for each table frequency during the run, then plays the
 * resulting shapes back as extra result states. The set-up walks the commands twice, because the
 * arrays are sized from the first walk's counts. The accumulation adds into ip_eigen_val, which
 * the animation only reads and scales. The animation works on the live coordinates, displacements
 * and time, and puts them back before it returns.
 */
#include "output/eigenmodes.hpp"

#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "model/command_instance.hpp"
#include "model/command_words.hpp"
#include "model/entity_selection.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/tables.hpp"
#include "output/result_output.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kKeyword = 156;
constexpr std::int64_t kWords = 100;
constexpr std::int32_t kMsgInvalidTable = 216;
// 2 pi and 0.1 in single precision, as the animation has always used them.
constexpr double kTwoPi = 6.2831854820251465;
constexpr double kTenth = static_cast<double>(0.1f);

std::int32_t commands = 0;

// Commands and words both count from 1: word 4 of command 2 is entry 100 * (2 - 1) + 4 = 104.
std::int32_t& eig_int(std::int32_t c, std::int64_t j) {
    return at(ip_eigen_idata, kWords * (c - 1) + j);
}
double& eig_real(std::int32_t c, std::int64_t j) {
    return at(ip_eigen_rdata, kWords * (c - 1) + j);
}

// First pair slot (from 0) of the block of (command c, frequency j), 3 reals per node.
std::int64_t block_start(std::int32_t c, std::int32_t j) {
    // Block sizes differ between commands, so the earlier commands are summed. With 2 frequencies
    // of 3 nodes in command 1 and 4 nodes in command 2, frequency 3 of command 2 starts at 2 * 3 +
    // 2 * 4 = 14, and its first real is entry 3 * 14 + 1 = 43.
    std::int64_t start = 0;
    for (std::int32_t k = 1; k < c; ++k)
        start += std::int64_t{eig_int(k, 4)} * (eig_int(k, 3) - eig_int(k, 2) + 1);
    return start + std::int64_t{j - 1} * (eig_int(c, 3) - eig_int(c, 2) + 1);
}

// Pass 1 checks the input, fills the records and returns the sizes; pass 2 repeats the selection
// and also stores the nodes. Both must select alike, or the list would not match the room made for
// it after pass 1.
void setup_pass(std::int32_t pass, std::int64_t& length, std::int64_t& pairs) {
    length = 0;
    pairs = 0;
    std::vector<std::int32_t> marks(static_cast<std::size_t>(std::max(node_total, 0)));
    for (std::int32_t c = 1; c <= commands; ++c) {
        const CommandInstance in{kKeyword, c};
        std::fill(marks.begin(), marks.end(), 0);
        std::int32_t type = in.integer(2), id = in.integer(3);
        entity_node_flags(marks, type, id, kKeyword);
        // A command that selects no node ends with last = first - 1, so its node count is 0 and
        // the loops over its nodes do nothing.
        eig_int(c, 2) = static_cast<std::int32_t>(length + 1);
        for (std::int32_t n = 1; n <= node_total; ++n) {
            if (marks[static_cast<std::size_t>(n - 1)] != 1) continue;
            ++length;
            if (pass == 2) at(ip_eigen_list, length) = n;
        }
        eig_int(c, 3) = static_cast<std::int32_t>(length);
        if (pass != 1) {
            pairs += std::int64_t{eig_int(c, 4)} * (eig_int(c, 3) - eig_int(c, 2) + 1);
            continue;
        }
        eig_int(c, 1) = in.integer(1);
        const std::int32_t table = table_u2i(in.integer(4));
        if (table == 0)
            msg_error_entity(kKeyword, c, 1, 3, kMsgInvalidTable, 1, in.integer(4), 0, 0);
        const std::int32_t rows =
            at(ip_table_idata, std::int64_t{kTableRecordWords} * (table - 1) + 3);
        const std::int32_t first =
            at(ip_table_idata, std::int64_t{kTableRecordWords} * (table - 1) + 4);
        // A record of ip_eigen_rdata holds 100 reals, so a longer table would run into the next
        // command's frequencies.
        if (rows < 1 || rows > kEigenmodeMostFrequencies)
            command_stop(kKeyword, c, 1, 3,
                         "The frequency table holds " + std::to_string(rows) +
                             " rows; it must hold 1 to " +
                             std::to_string(kEigenmodeMostFrequencies));
        for (std::int32_t j = 1; j <= rows; ++j) {
            const double f = at(ip_table_val, std::int64_t{first} + j - 1);
            // A frequency of 0 or less has no period to animate.
            if (!(f > 0.0))
                command_stop(kKeyword, c, 1, 3,
                             "Frequency " + std::to_string(j) +
                                 " of the table is not positive: it has no period to animate");
            eig_real(c, j) = f;
        }
        eig_int(c, 4) = rows;
        pairs += std::int64_t{rows} * (eig_int(c, 3) - eig_int(c, 2) + 1);
    }
}

} // namespace

std::int32_t eigenmode_count() {
    return commands;
}

void eigenmode_setup() {
    commands = cmd::count(kKeyword);
    if (commands == 0) return;
    db_resize(ip_eigen_idata, 0, kWords * commands - room(ip_eigen_idata));
    db_resize(ip_eigen_rdata, 0, kWords * commands - room(ip_eigen_rdata));
    std::int64_t length = 0, pairs = 0;
    setup_pass(1, length, pairs);
    db_resize(ip_eigen_list, 0, length - room(ip_eigen_list));
    db_resize(ip_eigen_val, 0, 3 * pairs - room(ip_eigen_val));
    setup_pass(2, length, pairs);
}

void eigenmode_accumulate() {
    commands = static_cast<std::int32_t>(room(ip_eigen_idata) / kWords);
    if (commands == 0) return;
    const auto& td = time_data;
    // Samples are taken only when a text output is due, so this has to run before that counter
    // restarts.
    if (!(td[kSinceText] >= td[kTextInterval])) return;
    const double t = td[kCurrentTime];
    for (std::int32_t c = 1; c <= commands; ++c)
        for (std::int32_t j = 1; j <= eig_int(c, 4); ++j) {
            // The sums are not divided by time or sample count: the animation scales each shape by
            // its own largest vector, so only the proportions matter.
            const double s = std::sin(kTwoPi * eig_real(c, j) * t);
            std::int64_t w = 3 * block_start(c, j);
            for (std::int32_t p = eig_int(c, 2); p <= eig_int(c, 3); ++p) {
                const std::int64_t n = at(ip_eigen_list, p);
                for (std::int64_t k = 1; k <= 3; ++k)
                    at(ip_eigen_val, w + k) += (at(ip_node_coord, 3 * (n - 1) + k) -
                                                at(ip_node_ini_coord, 3 * (n - 1) + k)) *
                                               s;
                w += 3;
            }
        }
}

void eigenmode_animate() {
    commands = static_cast<std::int32_t>(room(ip_eigen_idata) / kWords);
    if (commands == 0) return;
    auto& td = time_data;
    const std::int64_t n3 = 3 * std::int64_t{node_total};
    // These copies also give each command's box below, since an earlier command's frames may
    // already have moved the live coordinates.
    const std::vector<double> coords(ptr(ip_node_coord), ptr(ip_node_coord) + n3);
    const std::vector<double> disp(ptr(ip_node_disp), ptr(ip_node_disp) + n3);
    const double time = td[kCurrentTime];
    for (std::int32_t c = 1; c <= commands; ++c) {
        const std::int32_t first = eig_int(c, 2), last = eig_int(c, 3);
        double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
        for (std::int32_t p = first; p <= last; ++p) {
            const std::int64_t n = at(ip_eigen_list, p);
            for (int k = 0; k < 3; ++k) {
                const double x = coords[static_cast<std::size_t>(3 * (n - 1) + k)];
                lo[k] = std::min(lo[k], x);
                hi[k] = std::max(hi[k], x);
            }
        }
        double d2 = 0.0;
        // Without nodes lo and hi still hold 1e30 and -1e30, and the guard keeps the diagonal at
        // 0.
        for (int k = 0; k < 3 && last >= first; ++k)
            d2 += (hi[k] - lo[k]) * (hi[k] - lo[k]);
        // The largest vector is drawn at a tenth of the box diagonal: a box of 3 by 4 by 0 gives
        // about 0.5, and with r = 20 the scale is 0.025.
        const double amplitude = kTenth * std::sqrt(d2);
        const std::int32_t count = eig_int(c, 4);
        for (std::int32_t j = 1; j <= count; ++j) {
            const double f = eig_real(c, j);
            const std::int64_t w0 = 3 * block_start(c, j);
            double r = 0.0;
            for (std::int64_t p = 0; p <= last - first; ++p) {
                double l2 = 0.0;
                for (std::int64_t k = 1; k <= 3; ++k)
                    l2 += at(ip_eigen_val, w0 + 3 * p + k) * at(ip_eigen_val, w0 + 3 * p + k);
                r = std::max(r, std::sqrt(l2));
            }
            // A shape that never moved animates as the model at rest.
            const double scale = r > 0.0 ? amplitude / r : 0.0;
            // Frame 20 closes the period, where the sine is back at about 0; the last frequency
            // stops at frame 19, at 0.95 of its period.
            const std::int32_t frames = j == count ? kEigenmodeFrames - 1 : kEigenmodeFrames;
            for (std::int32_t l = 1; l <= frames; ++l) {
                // Steps of a twentieth of the period 1 / f: at f = 50, frame 5 falls at 0.005,
                // where the sine is 1.
                const double tau = l * 0.05 / f;
                const double s = std::sin(kTwoPi * f * tau);
                td[kCurrentTime] = tau;
                for (std::int32_t p = first; p <= last; ++p) {
                    const std::int64_t n = at(ip_eigen_list, p);
                    const std::int64_t w = w0 + 3 * (p - first);
                    for (std::int64_t k = 1; k <= 3; ++k) {
                        const double delta = at(ip_eigen_val, w + k) * s * scale;
                        // The shape is laid on the initial coordinates, not on the deformed end of
                        // the run.
                        at(ip_node_coord, 3 * (n - 1) + k) =
                            at(ip_node_ini_coord, 3 * (n - 1) + k) + delta;
                        at(ip_node_disp, 3 * (n - 1) + k) = delta;
                    }
                }
                result_state_frame();
            }
        }
    }
    std::copy(coords.begin(), coords.end(), ptr(ip_node_coord));
    std::copy(disp.begin(), disp.end(), ptr(ip_node_disp));
    td[kCurrentTime] = time;
}

} // namespace tervane
