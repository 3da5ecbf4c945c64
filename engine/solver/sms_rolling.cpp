/*
 * Adds forces that carry the added mass of a node group along with the group's rigid-body motion,
 * so that scaling resists that motion less. sms_rolling_input runs first and stores a factor and a
 * range into a shared node list for each command. sms_rolling_step then derives the group's rigid
 * acceleration and velocity from the physical masses, corrects the forces and tallies an energy
 * per node and per command. The added mass is the difference between the mass array passed in and
 * the physical one.
 */
#include "solver/sms_variants.hpp"

#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/entity_selection.hpp"
#include "model/model_counts.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kRollingKeyword = 164;
constexpr std::int64_t kRecordWords = 100;
constexpr std::int32_t kTitleWidth = 160;

struct RollingCommand {
    std::int32_t id = 0, type = 0, entity = 0;
    double sf = 1.0;
    std::string title;
};

// Needs at least one command, since the strides divide by the count; both loops that call it run
// only after that check. k counts from 1.
RollingCommand rolling_command(std::int32_t k) {
    const std::int32_t n = cmd::count(kRollingKeyword);
    const std::int64_t is = std::max<std::int64_t>(cmd::int_length(kRollingKeyword) / n, 3);
    const std::int64_t rs = std::max<std::int64_t>(cmd::real_length(kRollingKeyword) / n, 1);
    RollingCommand c;
    c.id = cmd::int_word(kRollingKeyword, is * (k - 1) + 1);
    c.type = cmd::int_word(kRollingKeyword, is * (k - 1) + 2);
    c.entity = cmd::int_word(kRollingKeyword, is * (k - 1) + 3);
    const double sf = cmd::real_word(kRollingKeyword, rs * (k - 1) + 1);
    // A factor of 0 means full compensation, the same as 1.
    c.sf = sf == 0.0 ? 1.0 : sf;
    std::int32_t flag = 0;
    c.title = title_normalize(
        cmd::text(kRollingKeyword, std::int64_t{kTitleWidth} * (k - 1) + 1, kTitleWidth),
        kTitleWidth, flag);
    return c;
}

} // namespace

void sms_rolling_input() {
    const std::int32_t commands = cmd::count(kRollingKeyword);
    if (commands <= 0) return;
    const std::int32_t nodes = node_total;
    db_room_at_least(ip_sms_roll_idata, kRecordWords * commands);
    db_room_at_least(ip_sms_roll_rdata, kRecordWords * commands);
    db_room_at_least(ip_sms_roll_mark, nodes);
    db_room_at_least(ip_sms_roll_energy, nodes);
    constexpr std::string_view kTitle = "[ SMS ROLLING ]";
    echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
    echo_blank();
    // The selections once; the list is sized from them before it is filled.
    std::vector<std::vector<std::int32_t>> selected(static_cast<std::size_t>(commands));
    std::vector<std::int32_t> flag(static_cast<std::size_t>(std::max(nodes, 0)));
    std::int64_t length = 0;
    for (std::int32_t k = 1; k <= commands; ++k) {
        RollingCommand c = rolling_command(k);
        std::fill(flag.begin(), flag.end(), 0);
        entity_node_flags(flag, c.type, c.entity, kRollingKeyword);
        auto& s = selected[static_cast<std::size_t>(k - 1)];
        for (std::int32_t n = 1; n <= nodes; ++n)
            if (flag[static_cast<std::size_t>(n - 1)] != 0) s.push_back(n);
        // A node selected by two commands counts twice here, because the list stores each
        // selection separately.
        length += static_cast<std::int64_t>(s.size());
    }
    db_room_at_least(ip_sms_roll_list, length);
    std::int64_t used = 0;
    for (std::int32_t k = 1; k <= commands; ++k) {
        const RollingCommand c = rolling_command(k);
        const auto& s = selected[static_cast<std::size_t>(k - 1)];
        const std::int64_t r = kRecordWords * (k - 1);
        // Inclusive range counted from 1: selections of 4 and 2 nodes give 1 to 4 and 5 to 6. An
        // empty selection ends one before its start, which skips the loops in the step.
        at(ip_sms_roll_idata, r + 1) = static_cast<std::int32_t>(used + 1);
        for (const std::int32_t n : s) {
            at(ip_sms_roll_list, ++used) = n;
            // Where selections overlap, the mark keeps the number of the last command, though the
            // node stays in both lists.
            at(ip_sms_roll_mark, n) = k;
        }
        at(ip_sms_roll_idata, r + 2) = static_cast<std::int32_t>(used);
        at(ip_sms_roll_rdata, r + 1) = c.sf;
        echo_title(echo_label("  COMMAND ID"), c.id, 30, 1);
        echo_string(echo_label("  TITLE"), text::trim(c.title), 30, kTitleWidth);
        echo_string(echo_label("  Entity type"), text::trim(entity_type_name(c.type)), 30, 20);
        echo_title(echo_label("  Entity ID"), c.entity == kAllPartsWithMaterial ? 0 : c.entity, 30,
                   1);
        echo_real(echo_label("  sf"), c.sf, 30);
        echo_title(echo_label("  Number of nodes"), static_cast<std::int32_t>(s.size()), 30, 1);
        echo_blank();
    }
}

void sms_rolling_step(double* force, const double* mass) {
    const std::int32_t commands = cmd::count(kRollingKeyword);
    if (commands <= 0 || room(ip_sms_roll_idata) < kRecordWords * commands) return;
    const std::int32_t nodes = node_total;
    const double* m0 = ptr(ip_node_mass);
    const double* coord = ptr(ip_node_coord);
    const double* velo = ptr(ip_node_velo);
    const std::int32_t* list = ptr(ip_sms_roll_list);
    double* energy = ptr(ip_sms_roll_energy);
    // Cleared once before all commands, so a node in several groups collects the energy of each of
    // them for this step alone.
    std::fill(energy, energy + nodes, 0.0);
    for (std::int32_t k = 0; k < commands; ++k) {
        const std::int32_t first = at(ip_sms_roll_idata, kRecordWords * k + 1);
        const std::int32_t last = at(ip_sms_roll_idata, kRecordWords * k + 2);
        // at() counts from 1 and this pointer from 0, so rd[0] is the factor stored at offset r +
        // 1.
        double* rd = ptr(ip_sms_roll_rdata) + kRecordWords * k;
        const double sf = rd[0];
        // Reset before the mass test below, so a skipped group reports 0 and not the value of an
        // earlier step.
        rd[1] = 0.0;
        double inv[9], total = 0.0, xc[3];
        // Works on the physical masses m0, so the added mass does not influence the group motion
        // derived from the results.
        sms_cluster_mass_properties(list, first, last, m0, coord, 1.0, inv, total, xc, 0);
        // A group without physical mass has no rigid-body motion to follow.
        if (total == 0.0) continue;
        // Resultant force and moment, then linear and angular momentum, with moments taken about
        // xc. They must be complete before the second loop, which changes the forces they are
        // summed from.
        double ft[3] = {0.0, 0.0, 0.0}, tm[3] = {0.0, 0.0, 0.0};
        double p[3] = {0.0, 0.0, 0.0}, l[3] = {0.0, 0.0, 0.0};
        for (std::int32_t j = first; j <= last; ++j) {
            const std::int64_t b = 3 * std::int64_t{list[j - 1] - 1};
            const double* f = force + b;
            const double* v = velo + b;
            const double w = m0[list[j - 1] - 1];
            const double r[3] = {coord[b] - xc[0], coord[b + 1] - xc[1], coord[b + 2] - xc[2]};
            for (int d = 0; d < 3; ++d) {
                ft[d] += f[d];
                p[d] += w * v[d];
            }
            tm[0] += r[1] * f[2] - r[2] * f[1];
            tm[1] += r[2] * f[0] - r[0] * f[2];
            tm[2] += r[0] * f[1] - r[1] * f[0];
            l[0] += w * (r[1] * v[2] - r[2] * v[1]);
            l[1] += w * (r[2] * v[0] - r[0] * v[2]);
            l[2] += w * (r[0] * v[1] - r[1] * v[0]);
        }
        double alpha[3], omega[3];
        for (int d = 0; d < 3; ++d) {
            // inv is stored by columns, so row d of the product takes entries d, 3 + d and 6 + d.
            alpha[d] = inv[d] * tm[0] + inv[3 + d] * tm[1] + inv[6 + d] * tm[2];
            omega[d] = inv[d] * l[0] + inv[3 + d] * l[1] + inv[6 + d] * l[2];
        }
        double sum = 0.0;
        for (std::int32_t j = first; j <= last; ++j) {
            const std::int32_t n = list[j - 1] - 1;
            const std::int64_t b = 3 * std::int64_t{n};
            const double r[3] = {coord[b] - xc[0], coord[b + 1] - xc[1], coord[b + 2] - xc[2]};
            const double dm = mass[n] - m0[n];
            // Rigid-body acceleration at the node: alpha x r plus the resultant force over the
            // total mass. The velocity vr below is built the same way from omega and the momentum.
            const double a[3] = {alpha[1] * r[2] - alpha[2] * r[1] + ft[0] / total,
                                 alpha[2] * r[0] - alpha[0] * r[2] + ft[1] / total,
                                 alpha[0] * r[1] - alpha[1] * r[0] + ft[2] / total};
            const double vr[3] = {omega[1] * r[2] - omega[2] * r[1] + p[0] / total,
                                  omega[2] * r[0] - omega[0] * r[2] + p[1] / total,
                                  omega[0] * r[1] - omega[1] * r[0] + p[2] / total};
            double dv2 = 0.0, vr2 = 0.0;
            for (int d = 0; d < 3; ++d) {
                // With sf = 1, a lone node of physical mass 2 and scaled mass 5 under a force of
                // 10 has a = 5 and gains 3 * 5 = 15. Dividing 25 by the scaled mass gives 5 again,
                // the acceleration without scaling. A node without added mass gains nothing.
                force[b + d] += sf * dm * a[d];
                dv2 += (velo[b + d] - vr[d]) * (velo[b + d] - vr[d]);
                vr2 += vr[d] * vr[d];
            }
            // Kinetic energy of the added mass for the motion that departs from the rigid one; it
            // is zero when the group moves as a rigid body.
            double e = 0.5 * dm * dv2;
            // Below 1 the rigid motion is compensated only in part and contributes too. With sf =
            // 0.5, m0 = 2, dm = 4 and vr2 = 9 the term is 9 * 2 * 0.25 * 4 / 4 = 4.5; it falls to
            // zero as sf reaches 1.
            if (sf < 1.0) {
                const double den = sf * dm + m0[n];
                // The denominator is zero for a node with neither physical nor added mass, which
                // then adds nothing here.
                if (den != 0.0) e += vr2 * m0[n] * (0.5 - 0.5 * sf) * dm / den;
            }
            energy[n] += e;
            sum += e;
        }
        rd[1] = 0.5 * sum;
    }
}

} // namespace tervane
