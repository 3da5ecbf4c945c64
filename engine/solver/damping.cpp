// *LOAD_DAMPING: input, echo, node lists and the mass-damping forces of a cycle.
#include "solver/damping.hpp"
#include "solver/added_mass.hpp"
#include "solver/energy_account.hpp"

#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "core/run_phase.hpp"
#include "core/text.hpp"
#include "fracture/order_constraints.hpp"
#include "loads/load_commands.hpp"
#include "model/command_counts.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/entity_selection.hpp"
#include "model/geometries.hpp"
#include "model/geometry_queries.hpp"
#include "model/model_counts.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace tervane {
namespace {

constexpr std::int32_t kKeyword = 65;
constexpr std::int32_t kInts = 4;  // entity type, entity id, curve id, geometry id
constexpr std::int32_t kReals = 3; // eta, tau, s
constexpr std::int32_t kTitleLength = 80;

// Shares of the mass-damping force by node kind: linear nodes 1, the places of quadratic and
// cubic elements by the weight their lumped mass carries.
constexpr double kKindFactor[13] = {1.0, 1.0, 1.0,      0.0,     0.0,    13.648, 0.1,
                                    0.2, 2.5, 0.052728, 0.31644, 1.8986, 11.389};

struct Command {
    std::int32_t curve = 0;
    double scale = 0.0;
    std::int32_t first = 0, last = -1; // 0-based range in the list
};

struct State {
    std::vector<Command> commands;
    std::vector<std::int32_t> list;
};
State st;

std::string label(std::string_view name) {
    return text::field(std::string("  ") + std::string(name), 30);
}

} // namespace

double mass_damping_kind_factor(std::int32_t kind) {
    return kind >= 1 && kind <= 13 ? kKindFactor[kind - 1] : 0.0;
}

void mass_damping_nodes(std::span<const std::int32_t> nodes, double c, const double* mass,
                        const double* added, const double* carried, const std::int32_t* kinds,
                        const double* velocity, const DampingLists* lists, double* dforce) {
    for (const std::int32_t n : nodes) {
        const std::int64_t i = n - 1;
        double v[3] = {0.0, 0.0, 0.0};
        if (lists) {
            for (std::int32_t e = lists->icon1[i]; e < lists->icon1[i + 1]; ++e) {
                const double w = lists->rcon2[e - 1];
                const double* vm = velocity + 3 * std::int64_t{lists->icon2[e - 1] - 1};
                for (int d = 0; d < 3; ++d)
                    v[d] += w * vm[d];
            }
        } else {
            for (int d = 0; d < 3; ++d)
                v[d] = velocity[3 * i + d];
        }
        const double m = mass[i] + (added ? added[i] : 0.0) + (carried ? carried[i] : 0.0);
        const double u = c * m * (kinds ? mass_damping_kind_factor(kinds[i]) : 1.0);
        for (int d = 0; d < 3; ++d)
            dforce[3 * i + d] -= u * v[d];
    }
}

void damping_input(std::int32_t pass) {
    const std::int32_t n = cmd::count(kKeyword);
    if (pass == 1) {
        st = State{};
        st.commands.resize(static_cast<std::size_t>(n));
    } else {
        st.list.clear();
    }
    std::vector<std::int32_t> marks(static_cast<std::size_t>(std::max(node_total, 0)));
    std::int32_t length = 0;
    for (std::int32_t k = 1; k <= n; ++k) {
        const std::int64_t iw = std::int64_t{kInts} * (k - 1);
        const std::int64_t rw = std::int64_t{kReals} * (k - 1);
        std::int32_t type = cmd::int_word(kKeyword, iw + 1);
        std::int32_t entity = cmd::int_word(kKeyword, iw + 2);
        const std::int32_t curve_id = cmd::int_word(kKeyword, iw + 3);
        std::int32_t geometry = cmd::int_word(kKeyword, iw + 4);
        const double eta = cmd::real_word(kKeyword, rw + 1);
        const double tau = cmd::real_word(kKeyword, rw + 2);
        const double s = cmd::real_word(kKeyword, rw + 3);
        bool titled = false;
        std::string title(text::trim(load_command_title(kKeyword, k, titled)));
        if (!titled) title = "-no title-";
        msg_context_set(kKeyword, k, titled ? 2 : 1, 0);
        if (type == entity_all) {
            type = entity_part_set;
            entity = kAllPartsWithMaterial;
        }
        // Stiffness and particle damping are not part of this build.
        if (eta != 0.0 || type == entity_discrete_particle || type == entity_sph)
            standin_stop("LOAD_DAMPING");
        Command& c = st.commands[static_cast<std::size_t>(k - 1)];
        c.scale = s;
        c.curve = curve_id != 0 ? curve_index(curve_id, kKeyword) : 0;
        if (pass == 2) {
            if (k == 1) {
                echo_title("[ DAMPING ]", 0, 30, 0);
                echo_blank();
            }
            echo_title(label("DAMPING ID"), k, 30, 1);
            echo_string(label("TITLE"), title, 30, kTitleLength);
            echo_string(label("Entity type"), entity_type_name(type), 30, 20);
            echo_title(label("Entity ID"), entity, 30, 1);
            echo_title(label("Mass damping curve ID"), curve_id, 30, 1);
            echo_real(label("Stiffness damping parameter"), eta, 30);
            echo_real(label("Stiffness decay parameter"), tau, 30);
            echo_real(label("Damping scale factor"), s, 30);
            echo_title(label("Geometry ID"), geometry, 30, 1);
            echo_blank();
        }
        std::fill(marks.begin(), marks.end(), 0);
        entity_node_flags_complete(type, entity, marks, kKeyword);
        if (geometry != 0) {
            std::int32_t kind = 0;
            GeometryShape shape{};
            geometry_fetch(geometry, kind, shape, kKeyword);
            const double* x = ptr(ip_node_coord);
            for (std::int32_t b = 1; b <= node_total; ++b) {
                if (marks[static_cast<std::size_t>(b - 1)] == 0) continue;
                std::int32_t inside = 0;
                geometry_contains(x + 3 * std::int64_t{b - 1}, shape, kind, inside, 0.0);
                if (inside == 0) marks[static_cast<std::size_t>(b - 1)] = 0;
            }
        }
        c.first = length;
        if (c.curve != 0)
            for (std::int32_t b = node_total; b >= 1; --b) {
                if (marks[static_cast<std::size_t>(b - 1)] == 0) continue;
                if (pass == 2) st.list.push_back(b);
                ++length;
            }
        c.last = length - 1;
    }
    const std::int64_t need = 3 * std::int64_t{node_total};
    if (pass == 2 && n > 0 && room(ip_node_dforce) < need)
        db_resize(ip_node_dforce, 0, need - room(ip_node_dforce));
}

void mass_damping_forces_apply() {
    if (st.commands.empty() || node_total <= 0) return;
    const auto& td = time_data;
    if (td[kCurrentTime] == time_start) return;
    const std::int64_t n = node_total;
    if (room(ip_node_dforce) < 3 * n || room(ip_node_mass) < n || room(ip_node_velo) < 3 * n)
        return;
    const PoolGuard guard("the mass damping");
    // The scale factor holds while the elastic energy less the external work grows.
    const EnergyAccount& acc = energy_account;
    const bool growing =
        acc.elastic_previous - acc.work_previous < acc.elastic_current - acc.work_current;
    const double* added = room(ip_node_addmass) >= n ? ptr(ip_node_addmass) : nullptr;
    const double* carried = add_mass_node_masses();
    const std::int32_t* kinds = room(ip_node_type2) >= n ? ptr(ip_node_type2) : nullptr;
    DampingLists lists{};
    const bool with_lists = order_constraint_lists_active() && room(ip_icon1) >= n + 1 &&
                            room(ip_icon2) >= at(ip_icon1, n + 1) - 1 &&
                            room(ip_rcon2) >= at(ip_icon1, n + 1) - 1;
    if (with_lists) lists = {ptr(ip_icon1), ptr(ip_icon2), ptr(ip_rcon2)};
    for (const Command& c : st.commands) {
        if (c.curve == 0 || c.last < c.first) continue;
        const double factor = c.scale != 0.0 && growing ? c.scale : 1.0;
        const double alpha = curve_value(c.curve, td[kCurrentTime]);
        const std::span<const std::int32_t> nodes(st.list.data() + c.first,
                                                  static_cast<std::size_t>(c.last - c.first + 1));
        mass_damping_nodes(nodes, factor * alpha, ptr(ip_node_mass), added, carried, kinds,
                           ptr(ip_node_velo), with_lists ? &lists : nullptr, ptr(ip_node_dforce));
    }
}

std::int32_t damping_command_count() {
    return static_cast<std::int32_t>(st.commands.size());
}

void damping_reset() {
    st = State{};
}

} // namespace tervane
