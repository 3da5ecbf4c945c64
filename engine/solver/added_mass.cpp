// *ADD_MASS: input, echo, the per-cycle add and take-off, and add_mass.out.
#include "solver/added_mass.hpp"
#include "solver/energy_account.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/text.hpp"
#include "core/unit_labels.hpp"
#include "functions/function_eval.hpp"
#include "loads/load_commands.hpp"
#include "loads/point_loads.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/entity_selection.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/run_settings.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace tervane {
namespace {

// Places extra mass on selected nodes for the part of a cycle that needs it and removes it again
// afterwards. Input runs twice over the commands: pass 1 counts nodes and echoes, pass 2 fills the
// shared node list, and each command keeps only its range in that list. In a cycle,
// add_mass_update(1) adds the mass, its weight and its sums, and add_mass_update(2) subtracts the
// mass. All of this lives in the one State object, so pass 1 has to come before pass 2 and both
// before the first update.
constexpr std::int32_t kKeyword = 113;
constexpr std::int32_t kInts = 4;  // id, entity type, entity id, distribution type
constexpr std::int32_t kReals = 1; // mass
constexpr std::int32_t kTitleLength = 80;
constexpr int kUnit = 128;

constexpr std::int32_t kInvalidCurve = 10;
constexpr std::int32_t kNoNodes = 130;
constexpr std::int32_t kDuplicateId = 208;
constexpr std::int32_t kZeroMass = 218;

const std::string kRule = "#" + std::string(92, '-');
constexpr std::string_view kHeader =
    "#                                      title                                       |   id   |";

// Everything kept between the input passes and the cycle calls. commands, sums and lines run in
// parallel, one entry per command, while list is shared by all commands through their first and
// last positions.
struct State {
    std::vector<AddMassCommand> commands;
    std::vector<std::int32_t> list;
    std::vector<AddMassSums> sums;
    std::vector<std::int32_t> lines; // input line of each command, for messages
    std::vector<double> node_mass;   // per node: the mass of the last mode-1 call (types 0..2)
    std::int64_t counted = 0;        // list length of pass 1
    bool directional = false;
    bool checked = false; // the zero-total check has run
};
State st;

std::string label(std::string_view name) {
    return text::field(std::string("  ") + std::string(name), 30);
}

// The weight of mass k at node b under every defined gravity component.
void gravity_weight(double k, double t, double* f) {
    for (const GravitySlot& slot : gravity_slots) {
        // The first slot without a direction ends the scan, so gravity components have to fill the
        // slots from the front without gaps.
        if (slot.direction == 0) break;
        const double g = curve_value(slot.curve, t) * slot.scale;
        const int d = slot.direction - 1;
        if (slot.system == 0) {
            // The sign is negative: a positive curve value pulls against the axis. With curve
            // value 9.81, scale 1, direction 3 and mass 2, f[2] drops by 19.62.
            f[d] -= g * k;
            continue;
        }
        // In a local system the component acts along axis d of that system. The axes follow the
        // first three reals of the record, three reals each, so axis 2 (d = 1) starts at offset 6.
        const double* axis =
            ptr(ip_csys_rdat) + std::int64_t{kCsysRecordReals} * (slot.system - 1) + 3 + 3 * d;
        for (int j = 0; j < 3; ++j)
            f[j] -= g * k * axis[j];
    }
}

// Writes one line per command from the sums of the latest mode-1 call: time, id, mass, centre of
// mass, mean velocity, momentum and kinetic energy.
void lines_write(double t) {
    if (echo_enabled == 0 || !io::unit_is_open(kUnit) || !text_cycle_due()) return;
    std::string line;
    for (std::size_t c = 0; c < st.commands.size(); ++c) {
        const AddMassSums& s = st.sums[c];
        // The floor keeps the divisions below finite for a command that placed no mass; its
        // moments and momenta are zero too, so the quotients come out as zero.
        const double m = std::max(s.mass, 1e-40);
        line = ffmt::E(t, 13, 5);
        line += ffmt::I(st.commands[c].id, 10);
        line += ffmt::E(m, 13, 5);
        for (int d = 0; d < 3; ++d)
            line += ffmt::E(s.moment[d] / m, 13, 5);
        for (int d = 0; d < 3; ++d)
            line += ffmt::E(s.momentum[d] / m, 13, 5);
        for (int d = 0; d < 3; ++d)
            line += ffmt::E(s.momentum[d], 13, 5);
        line += ffmt::E(s.kinetic, 13, 5);
        result_line_write(kUnit, line);
    }
}

} // namespace

// Serves both directions of the exchange. Mode 2 does not remember what mode 1 added but computes
// it again with the opposite sign, so time, coordinates, velocities, normals, nodal masses and
// areas must still be those of the mode-1 call for the two to cancel.
void add_mass_apply(std::span<const AddMassCommand> commands, std::span<const std::int32_t> list,
                    const AddMassNodes& nd, double t, std::int32_t mode, bool gravity,
                    std::span<AddMassSums> sums) {
    const double sign = mode == 1 ? 1.0 : -1.0;
    for (std::size_t c = 0; c < commands.size(); ++c) {
        const AddMassCommand& k = commands[c];
        // Cleared ahead of the skips below, so that a command that adds nothing reports zeros and
        // not the sums of an earlier cycle.
        if (mode == 1) sums[c] = AddMassSums{};
        if (k.last < k.first) continue;
        // The denominator of the sharing types, summed over all nodes of the command before any of
        // them receives its part.
        double total = 0.0;
        if (k.type == 0 || k.type == 1)
            for (std::int32_t j = k.first; j <= k.last; ++j) {
                const std::int32_t b = list[static_cast<std::size_t>(j - 1)] - 1;
                total += k.type == 0 ? nd.mass[b] : nd.area[b];
            }
        // Nodes without mass or area to share by: nothing to add (set-up stops on this).
        if ((k.type == 0 || k.type == 1) && total == 0.0) continue;
        if (k.type < 0 || k.type > 3) continue;
        AddMassSums s;
        for (std::int32_t j = k.first; j <= k.last; ++j) {
            const std::int32_t b = list[static_cast<std::size_t>(j - 1)] - 1;
            const double* x = nd.coord + 3 * std::int64_t{b};
            const double* v = nd.velocity + 3 * std::int64_t{b};
            const double* n = nd.normal + 3 * std::int64_t{b};
            double value = k.value;
            // A curve replaces the constant value and is evaluated afresh at each node, because it
            // may depend on the node's state. The state goes in as position (0 to 2), velocity (3
            // to 5), normal velocity (6) and normal (7 to 9), counted from kContextPoint.
            if (k.curve != 0) {
                for (int d = 0; d < 3; ++d) {
                    eval_context[kContextPoint + d] = x[d];
                    eval_context[kContextPoint + 3 + d] = v[d];
                    eval_context[kContextPoint + 7 + d] = n[d];
                }
                eval_context[kContextPoint + 6] = v[0] * n[0] + v[1] * n[1] + v[2] * n[2];
                value = curve_value(k.curve, t);
            }
            double kb = 0.0;
            switch (k.type) {
            case 0:
                // Shares in proportion to nodal mass: a value of 2 over nodes of mass 1 and 3
                // gives 0.5 and 1.5. With a constant value the shares add up to that value.
                kb = value * nd.mass[b] / total;
                break;
            case 1:
                kb = value * nd.area[b] / total;
                break;
            default:
                // Types 2 and 3 take the value per unit area, so their total follows the nodal
                // areas and needs no denominator.
                kb = value * nd.area[b];
                break;
            }
            kb *= sign;
            // Absolute values, so the directional mass does not depend on which way the normal
            // points. A normal of (0.6, -0.8, 0) loads x with 0.6 and y with 0.8 of the mass and
            // leaves z alone.
            const double w[3] = {std::abs(n[0]), std::abs(n[1]), std::abs(n[2])};
            if (k.type == 3)
                for (int d = 0; d < 3; ++d)
                    nd.vecmass[3 * std::int64_t{b} + d] += kb * w[d];
            else
                nd.addmass[b] += kb;
            // What follows is bookkeeping and weight, done once per pair of calls. Mode 2 takes
            // back the mass but leaves the weight in the nodal force.
            if (mode != 1) continue;
            if (nd.share && k.type != 3) nd.share[b] += kb;
            if (gravity) {
                if (k.type == 3) {
                    // The weight acts on the mass each direction carries.
                    double f[3] = {0.0, 0.0, 0.0};
                    // A unit mass yields the force per mass in each direction, which is then
                    // scaled by the mass that direction carries. Passing kb itself would ignore
                    // the weights w.
                    gravity_weight(1.0, t, f);
                    for (int d = 0; d < 3; ++d)
                        nd.eforce[3 * std::int64_t{b} + d] += kb * w[d] * f[d];
                } else {
                    gravity_weight(kb, t, nd.eforce + 3 * std::int64_t{b});
                }
            }
            if (k.type == 3) {
                double ke = 0.0;
                for (int d = 0; d < 3; ++d) {
                    s.momentum[d] += kb * v[d] * w[d];
                    s.moment[d] += kb * x[d] * w[d];
                    ke += v[d] * v[d] * w[d];
                }
                s.kinetic += 0.5 * kb * ke;
                const double* a = nd.acc + 3 * std::int64_t{b};
                const double an = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
                // A directional mass has no single value, so the reported mass is kb times the
                // absolute cosine between acceleration and a unit normal: kb 2 at 60 degrees
                // counts as 1. A node without acceleration has no such angle and contributes
                // nothing here.
                if (an > 0.0)
                    s.mass += kb * std::abs((a[0] * n[0] + a[1] * n[1] + a[2] * n[2]) / an);
            } else {
                s.mass += kb;
                for (int d = 0; d < 3; ++d) {
                    s.momentum[d] += kb * v[d];
                    s.moment[d] += kb * x[d];
                }
                s.kinetic += 0.5 * kb * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            }
        }
        if (mode == 1) sums[c] = s;
    }
}

// Both passes walk the commands identically, so the ranges found in pass 1 equal those of pass 2.
// Only pass 1 resets the state, opens add_mass.out and echoes; only pass 2 stores node numbers.
void add_mass_input(std::int32_t pass) {
    const std::int32_t n = cmd::count(kKeyword);
    if (pass == 1) {
        st = State{};
        st.commands.resize(static_cast<std::size_t>(n));
        st.sums.resize(static_cast<std::size_t>(n));
        st.lines.resize(static_cast<std::size_t>(n));
        echo_title("[ ADD MASS ]", 0, 30, 0);
        echo_blank();
        if (echo_enabled != 0 && n > 0) {
            const std::string& path = output_file_path(OutputFile::AddMassOut);
            if (!io::unit_is_open(kUnit) && !io::unit_open(kUnit, path, io::OpenMode::Replace)) {
                std::cout << "\n Error: cannot open the result file " << path << '\n';
                program_exit_(1);
            }
            write_unit_system_line(kUnit);
        }
    } else {
        st.list.clear();
        st.list.reserve(static_cast<std::size_t>(st.counted));
    }
    const auto iword = [](std::int32_t h, std::int64_t j) {
        return cmd::int_word(kKeyword, std::int64_t{kInts} * (h - 1) + j);
    };
    // Duplicate ids: the later command is named.
    for (std::int32_t h = 2; h <= n; ++h)
        for (std::int32_t g = 1; g < h; ++g)
            if (iword(h, 1) == iword(g, 1)) {
                bool titled = false;
                load_command_title(kKeyword, h, titled);
                msg_error(kKeyword, h, titled ? 2 : 1, 1, kDuplicateId, 1);
            }
    const NamedArray<Pool::r> markers = sub(ip_rfcn, kKeyword);
    std::vector<std::int32_t> marks(static_cast<std::size_t>(std::max(node_total, 0)));
    std::int64_t length = 0;
    for (std::int32_t h = 1; h <= n; ++h) {
        AddMassCommand& k = st.commands[static_cast<std::size_t>(h - 1)];
        bool titled = false;
        const std::string title = load_command_title(kKeyword, h, titled);
        const std::int32_t line = titled ? 2 : 1;
        st.lines[static_cast<std::size_t>(h - 1)] = line;
        msg_context_set(kKeyword, h, line, 0);
        k.id = iword(h, 1);
        std::int32_t type = iword(h, 2);
        std::int32_t entity = iword(h, 3);
        k.type = iword(h, 4);
        k.value = cmd::real_word(kKeyword, std::int64_t{kReals} * (h - 1) + 1);
        if (k.type == 3) st.directional = true;
        if (pass == 1 && echo_enabled != 0) {
            if (h == 1) {
                io::unit_write(kUnit, kRule);
                io::unit_write(kUnit, kHeader);
                io::unit_write(kUnit, kRule);
            }
            io::unit_write(kUnit, "#%" + text::field(title_label(title, k.id, kTitleLength), 80) +
                                      ffmt::I(k.id, 10));
            if (h == n) io::unit_write(kUnit, "#");
        }
        if (entity == -100) entity = 0;
        std::int32_t curve_id = 0;
        // The curve id is kept in an array of reals, hence the rounding. When that array is too
        // short for command h the id stays 0 and the constant mass applies.
        if (room(markers) >= h) curve_id = static_cast<std::int32_t>(std::lround(at(markers, h)));
        k.curve = 0;
        if (curve_id != 0) {
            // Index 0 doubles as "not found" and "constant value", so an unknown id has to be
            // reported here or it would pass for a constant mass.
            k.curve = curve_index(curve_id, 0);
            if (k.curve == 0) msg_error(kKeyword, h, line, 4, kInvalidCurve, 1);
        }
        // Positions count from 1 and include both ends. Commands with 5 and 3 nodes get 1..5 and
        // 6..8; one without nodes gets last = first - 1, which later loops skip.
        k.first = static_cast<std::int32_t>(length + 1);
        std::int32_t select_type = type, select_id = entity;
        // "All" is turned into the part set of every part with a material, and the echo shows this
        // replaced id beside the type as it was input.
        if (type == entity_all) {
            select_type = entity_part_set;
            select_id = kAllPartsWithMaterial;
        }
        const std::int32_t shown_id = select_id;
        std::fill(marks.begin(), marks.end(), 0);
        entity_node_flags(marks, select_type, select_id, kKeyword);
        // Scanning flags in place of collecting nodes directly lists each node once per command
        // and in increasing order. A node may still appear under several commands, whose masses
        // then add up.
        for (std::int32_t b = 1; b <= node_total; ++b) {
            if (marks[static_cast<std::size_t>(b - 1)] == 0) continue;
            ++length;
            if (pass == 2) st.list.push_back(b);
        }
        k.last = static_cast<std::int32_t>(length);
        if (k.last < k.first) msg_error(kKeyword, h, line, 3, kNoNodes, 1);
        if (pass == 1) {
            echo_title(label("COMMAND ID"), k.id, 30, 1);
            echo_string(label("TITLE"), text::trim(title), 30, kTitleLength);
            echo_string(label("Entity type"), entity_type_name(type), 30, 20);
            echo_title(label("Entity ID"), shown_id, 30, 1);
            if (curve_id != 0)
                echo_title(label("Mass curve ID"), curve_id, 30, 1);
            else
                echo_real(label("Mass"), k.value, 30);
            echo_title(label("Mass distribution type"), k.type, 30, 1);
            echo_title(label("Number of nodes"), k.last - k.first + 1, 30, 1);
            echo_blank();
        }
    }
    if (pass == 1) st.counted = length;
    // Sized only when commands exist, since add_mass_node_masses reports an empty array as null.
    if (pass == 2 && n > 0) st.node_mass.assign(static_cast<std::size_t>(node_total), 0.0);
}

// Call with mode 1 and then mode 2 around the accelerations. The call returns without effect
// unless the added-mass, directional and force arrays cover all nodes.
void add_mass_update(std::int32_t mode) {
    if (st.commands.empty() || node_total <= 0) return;
    const std::int64_t n = node_total;
    if (room(ip_node_addmass) < n || room(ip_node_vecmass) < 3 * n || room(ip_node_eforce) < 3 * n)
        return;
    const PoolGuard guard("the added mass");
    const double t = time_data[kCurrentTime];
    // Taken before the flag is set below, so it is true in the first effective call only and
    // suppresses that call's output line.
    const bool before_first_cycle = !st.checked;
    if (!st.checked) {
        // A share of nothing: the command cannot place its mass.
        st.checked = true;
        const double* mass = ptr(ip_node_mass);
        const double* area = ptr(ip_node_area);
        for (std::size_t c = 0; c < st.commands.size(); ++c) {
            const AddMassCommand& k = st.commands[c];
            if (k.type != 0 && k.type != 1) continue;
            double total = 0.0;
            for (std::int32_t j = k.first; j <= k.last; ++j) {
                const std::int32_t b = st.list[static_cast<std::size_t>(j - 1)] - 1;
                total += k.type == 0 ? mass[b] : area[b];
            }
            if (total == 0.0)
                msg_error(kKeyword, static_cast<std::int32_t>(c + 1), st.lines[c], 4, kZeroMass, 1);
        }
    }
    // The directional mass holds exactly this cycle's share between the two calls.
    if (mode == 1 && st.directional) std::fill_n(ptr(ip_node_vecmass), 3 * n, 0.0);
    // What the call puts on each node, for the phases that run while it is not in place.
    if (mode == 1) std::fill(st.node_mass.begin(), st.node_mass.end(), 0.0);
    // The values are matched by position, so their order has to follow the members of
    // AddMassNodes. The share pointer is passed only when the array has one entry per node.
    const AddMassNodes nodes{
        ptr(ip_node_eforce),
        ptr(ip_node_area),
        ptr(ip_node_norm),
        ptr(ip_node_velo),
        ptr(ip_node_coord),
        ptr(ip_node_mass),
        ptr(ip_node_addmass),
        ptr(ip_node_vecmass),
        ptr(ip_node_acc),
        st.node_mass.size() == static_cast<std::size_t>(n) ? st.node_mass.data() : nullptr};
    // Testing the first gravity slot is enough, because gravity_weight stops at the first empty
    // one.
    add_mass_apply(st.commands, st.list, nodes, t, mode, gravity_slots[0].direction != 0, st.sums);
    // Mode 2 ends here and leaves the sums, the energy totals and node_mass as mode 1 set them, so
    // they can be read while the mass is off the nodes.
    if (mode != 1) return;
    EnergyAccount& acc = energy_account;
    // These totals describe the present cycle only: they are cleared and summed again over the
    // commands, not carried on.
    acc.added_mass = acc.added_mass_kinetic = 0.0;
    acc.added_mass_momentum = {};
    acc.added_mass_moment = {};
    for (const AddMassSums& s : st.sums) {
        acc.added_mass += s.mass;
        acc.added_mass_kinetic += s.kinetic;
        for (std::size_t d = 0; d < 3; ++d) {
            acc.added_mass_momentum[d] += s.momentum[d];
            acc.added_mass_moment[d] += s.moment[d];
        }
    }
    // The first cycle reports the same time again; one line is enough.
    if (!before_first_cycle) lines_write(t);
}

std::int32_t add_mass_command_count() {
    return static_cast<std::int32_t>(st.commands.size());
}

// The pointer leads into the module state. A new input or a reset makes it invalid, so fetch it
// again for each use.
const double* add_mass_node_masses() {
    return st.node_mass.empty() ? nullptr : st.node_mass.data();
}

bool add_mass_directional() {
    return st.directional;
}

void add_mass_reset() {
    st = State{};
}

} // namespace tervane
