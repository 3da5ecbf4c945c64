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
#include "core/timers.hpp"
#include "fracture/order_constraints.hpp"
#include "loads/load_commands.hpp"
#include "model/command_counts.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/material_type_table.hpp"
#include "model/parts.hpp"
#include "model/solid_families.hpp"
#include "model/entity_selection.hpp"
#include "model/geometries.hpp"
#include "model/geometry_queries.hpp"
#include "model/model_counts.hpp"
#include "particles/particle_dynamics.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace tervane {
namespace {

// Applies three kinds of damping that share one command: a force on nodes proportional to mass and
// velocity, a stiffness damping of elements, and an exponential decay of particle velocities.
// Input runs twice. Pass 1 finds out whether any element takes stiffness damping and then makes
// room for it; pass 2 stores the node list, the element parameters and the particle marks. The
// cycle functions read these through the State object and stiffness_damping_switch, so they depend
// on both passes having run.
constexpr std::int32_t kKeyword = 65;
constexpr std::int32_t kInts = 4;  // entity type, entity id, curve id, geometry id
constexpr std::int32_t kReals = 3; // eta, tau, s
constexpr std::int32_t kTitleLength = 80;

// Shares of the mass-damping force by node kind: linear nodes 1, the places of quadratic and
// cubic elements by the weight their lumped mass carries.
constexpr double kKindFactor[13] = {1.0, 1.0, 1.0,      0.0,     0.0,    13.648, 0.1,
                                    0.2, 2.5, 0.052728, 0.31644, 1.8986, 11.389};

// One command's mass damping. An empty range has last = first - 1, as for a command without a
// curve.
struct Command {
    std::int32_t curve = 0;
    double scale = 0.0;
    std::int32_t first = 0, last = -1; // 0-based range in the list
};

// has_curve and alpha repeat command data as flat arrays, indexed like commands, because
// particle_damping_apply works on plain spans.
struct State {
    std::vector<Command> commands;
    std::vector<std::int32_t> list;
    std::vector<std::uint8_t> rigid_part; // by internal part index
    bool particles = false;               // some particle is damped
    std::vector<double> alpha;            // per command, the particle damping of the cycle
    std::vector<std::uint8_t> has_curve;
};
State st;

constexpr std::int32_t kMsgInvalidSubdomain = 271;
constexpr std::int32_t kPdomainRecordWords = 10;

// The element families that take stiffness damping, in the order of both modes.
constexpr std::int32_t kDampedFamilies[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, kShellTri, kShellQuad};
// This table and the next are read with the same index as kDampedFamilies. A new family needs its
// entry at the same place in all three.
constexpr NamedArray<Pool::s> kDampData[11] = {
    ip_tetl_damp_data, ip_hexl_damp_data, ip_tetq_damp_data, ip_hexq_damp_data,
    ip_tetc_damp_data, ip_hexc_damp_data, ip_pril_damp_data, ip_priq_damp_data,
    ip_pric_damp_data, ip_shellt_damp_data, ip_shellq_damp_data};
constexpr NamedArray<Pool::s> kDampStress[11] = {
    ip_tetl_damp_stress, ip_hexl_damp_stress, ip_tetq_damp_stress, ip_hexq_damp_stress,
    ip_tetc_damp_stress, ip_hexc_damp_stress, ip_pril_damp_stress, ip_priq_damp_stress,
    ip_pric_damp_stress, ip_shellt_damp_sig, ip_shellq_damp_sig};

// One family's arrays as stiffness damping reads them.
struct DampFamily {
    // width is the number of nodes stored per element and corners how many of them, from the
    // front, are corner nodes. The two differ for elements with further nodes on edges or faces.
    std::int32_t code = 0, count = 0, points = 0, width = 0, corners = 0;
    NamedArray<Pool::i> node, pid, fail;
    NamedArray<Pool::r> stiffness, deps, stress, volume;
    NamedArray<Pool::s> data, dstress;
};

// Gathers one family's handles from the solid or shell tables, so that the loops below treat both
// alike. It is called anew for each use, so the element count is the present one.
DampFamily damp_family(std::size_t f) {
    DampFamily d;
    d.code = kDampedFamilies[f];
    d.count = element_count(d.code);
    d.data = kDampData[f];
    d.dstress = kDampStress[f];
    if (is_solid_type(d.code)) {
        const SolidFamily& sf = solid_descriptor(d.code);
        d.points = sf.points;
        d.width = sf.nodes;
        d.corners = sf.corners;
        const SolidFamilyArrays& a = sf.arrays;
        d.node = a.node, d.pid = a.pid, d.fail = a.fail;
        d.stiffness = a.stiffness, d.deps = a.deps, d.stress = a.stress, d.volume = a.volume;
    } else {
        const bool tri = d.code == kShellTri;
        // Shells have no descriptor here, so their sizes are set by hand: 6 points for triangles
        // and 8 for quadrilaterals, with all nodes being corners.
        d.points = tri ? 6 : 8;
        d.width = d.corners = tri ? 3 : 4;
        const ShellFamilyArrays& a = shell_family(d.code);
        d.node = tri ? ip_shellt_node : ip_shellq_node;
        d.pid = a.pid, d.fail = a.fail, d.stiffness = a.stiffness, d.stress = a.stress,
        d.volume = a.volume;
        d.deps = tri ? ip_shellt_deps : ip_shellq_deps;
    }
    return d;
}

// Whether the family's damping arrays and the arrays both modes read are all in place.
bool damp_ready(const DampFamily& d) {
    // Six components are needed per point and six stiffness words per element. For 100
    // quadrilateral shells p is 800, so strain, stress and damping stress need 4800 entries each.
    // One short array leaves the whole family out.
    const std::int64_t n = d.count, p = std::int64_t{d.points} * n;
    return n > 0 && room(d.data) >= 2 * n && room(d.dstress) >= 6 * p && room(d.deps) >= 6 * p &&
           room(d.stress) >= 6 * p && room(d.volume) >= p && room(d.fail) >= n &&
           room(d.pid) >= n && room(d.stiffness) >= 6 * n;
}

// The field Johnson-Cook material carries its density per element; for others it is the first word
// of the material's parameter record. An index outside the parameter array gives 0, for which
// stiffness_damping_length returns 0.
double material_density(std::int32_t e, std::int32_t code) {
    const std::int32_t m = part_mat(element_part(e, code));
    if (is_solid_type(code) && mat_type(m) == kFieldJohnsonCookMaterial)
        return element_density(e, code);
    const std::int64_t j = std::int64_t{m - 1} * kMatParmWords + 1;
    return m >= 1 && j <= room(ip_mat_parm) ? at(ip_mat_parm, j) : 0.0;
}

// Stiffness damping of the elements whose corners are all marked (pass 1 only finds whether
// any is; pass 2 stores eta and tau and adds the damping length).
void stiffness_damping_setup(std::int32_t pass, double eta, double tau,
                             const std::vector<std::int32_t>& marks) {
    for (std::size_t f = 0; f < std::size(kDampedFamilies); ++f) {
        const DampFamily d = damp_family(f);
        if (d.count <= 0 || room(d.node) < std::int64_t{d.width} * d.count ||
            room(d.stiffness) < 6 * std::int64_t{d.count})
            continue;
        const std::int32_t* node = ptr(d.node);
        double* stiff = ptr(d.stiffness);
        for (std::int32_t e = 1; e <= d.count; ++e) {
            const std::int32_t* en = node + std::int64_t{e - 1} * d.width;
            // Only the corners are tested, so a higher-order element counts as marked whatever its
            // other nodes are. One unmarked corner excludes the element.
            const bool all = std::all_of(en, en + d.corners, [&](std::int32_t b) {
                return b >= 1 && b <= node_total && marks[static_cast<std::size_t>(b - 1)] != 0;
            });
            if (!all) continue;
            double* w = stiff + 6 * std::int64_t{e - 1};
            // Words 0 and 1 of the stiffness record go in as shear and bulk modulus, in that
            // order.
            const double length = stiffness_damping_length(eta, material_density(e, d.code),
                                                            w[0], w[1]);
            if (!(w[0] > 0.0 && w[1] > 0.0)) continue; // no Young's modulus: not damped
            // Set in pass 1 already: damping_input looks at the switch after its loop to decide
            // whether the family arrays are needed.
            stiffness_damping_switch = 1;
            // Pass 1 must not go further, as the arrays are only made at its end and the length
            // would otherwise be added twice.
            if (pass != 2 || room(d.data) < 2 * std::int64_t{d.count}) continue;
            float* data = ptr(d.data) + 2 * std::int64_t{e - 1};
            data[0] = static_cast<float>(eta);
            data[1] = static_cast<float>(tau);
            // The length is added to what the word holds, while eta and tau are overwritten. For
            // an element covered by two commands the lengths add up and the later command's
            // parameters stay.
            w[2] += length;
        }
    }
}

// The family damping arrays, once some element is damped.
void stiffness_damping_arrays() {
    // Grows each family's arrays by what they lack, so a second call with unchanged counts does
    // nothing. Families with elements get arrays even if none of their own elements is damped.
    for (std::size_t f = 0; f < std::size(kDampedFamilies); ++f) {
        const DampFamily d = damp_family(f);
        if (d.count <= 0) continue;
        const std::int64_t data = 2 * std::int64_t{d.count};
        const std::int64_t stress = 6 * std::int64_t{d.points} * d.count;
        if (room(d.data) < data) db_resize(d.data, 0, data - room(d.data));
        if (room(d.dstress) < stress) db_resize(d.dstress, 0, stress - room(d.dstress));
    }
}

// Marks the particles of sub-domain id (inside the geometry, when one is given) with command k.
void particle_marks(std::int32_t k, std::int32_t id, std::int32_t geometry, std::int32_t line) {
    // Particles are stored sub-domain after sub-domain, so the start of one is the sum of the
    // counts (word 2) before it. With counts 100 and 50, the second sub-domain covers particles
    // 100 to 149, counted from 0. The count stays -1 if no record has the id.
    const std::int64_t records = room(ip_pdomain_ipart) / kPdomainRecordWords;
    std::int64_t first = 0, count = -1;
    for (std::int64_t r = 0; r < records; ++r) {
        const std::int32_t* w = ptr(ip_pdomain_ipart) + kPdomainRecordWords * r;
        if (w[0] == id) {
            count = w[2];
            break;
        }
        first += w[2];
    }
    if (count < 0 || (first == 0 && count == 0))
        msg_error_entity(kKeyword, k, line, 2, kMsgInvalidSubdomain, 1, id, 0, 0);
    std::int32_t kind = 0;
    GeometryShape shape{};
    if (geometry != 0) geometry_fetch(geometry, kind, shape, kKeyword);
    // Limited to the length of the mark array, so particles beyond it are left unmarked.
    const std::int64_t last = std::min(first + count, room(ip_pdomain_damp));
    for (std::int64_t p = first; p < last; ++p) {
        if (geometry != 0) {
            if (room(ip_pdomain_coord) < kParticleCoordStride * (p + 1)) continue;
            const float* c = ptr(ip_pdomain_coord) + kParticleCoordStride * p;
            const double x[3] = {c[0], c[1], c[2]};
            std::int32_t inside = 0;
            geometry_contains(x, shape, kind, inside, 0.0);
            if (inside == 0) continue;
        }
        // A particle holds one command number, counted from 1. When several commands cover it the
        // last one wins, unlike nodes, where the forces of all commands add up.
        ptr(ip_pdomain_damp)[p] = k;
        st.particles = true;
    }
}

std::string label(std::string_view name) {
    return text::field(std::string("  ") + std::string(name), 30);
}

} // namespace

// Kinds count from 1: kind 6 reads entry 5 and gives 13.648. Kinds 4 and 5 have factor 0, and so
// has any kind outside 1..13, so such nodes get no damping force.
double mass_damping_kind_factor(std::int32_t kind) {
    return kind >= 1 && kind <= 13 ? kKindFactor[kind - 1] : 0.0;
}

// Adds -c m v to each listed node, with m scaled by the node's kind. For c = 10, m = 2, factor 1
// and v = 0.5 the force changes by -10. The result is added to dforce, which is not cleared here.
void mass_damping_nodes(std::span<const std::int32_t> nodes, double c, const double* mass,
                        const double* added, const double* carried, const std::int32_t* kinds,
                        const double* velocity, const DampingLists* lists, double* dforce) {
    for (const std::int32_t n : nodes) {
        const std::int64_t i = n - 1;
        double v[3] = {0.0, 0.0, 0.0};
        // With lists, the velocity is a weighted sum over other nodes. Row i runs from icon1[i] up
        // to but not including icon1[i + 1]; these positions and the node numbers in icon2 count
        // from 1, hence the shifts. An empty row leaves v at zero and so gives no force.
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
        // The mass of *ADD_MASS is off the nodes while these forces are formed, so it comes in
        // separately as carried. Without it that mass would go undamped.
        const double m = mass[i] + (added ? added[i] : 0.0) + (carried ? carried[i] : 0.0);
        const double u = c * m * (kinds ? mass_damping_kind_factor(kinds[i]) : 1.0);
        for (int d = 0; d < 3; ++d)
            dforce[3 * i + d] -= u * v[d];
    }
}

// Each pass resolves every command again to node marks, which feed both the mass-damping list and
// the stiffness damping. The echo belongs to pass 2, the reset of the state and the switch to pass
// 1.
void damping_input(std::int32_t pass) {
    const std::int32_t n = cmd::count(kKeyword);
    if (pass == 1) {
        st = State{};
        st.commands.resize(static_cast<std::size_t>(n));
        st.alpha.assign(static_cast<std::size_t>(n), 0.0);
        st.has_curve.assign(static_cast<std::size_t>(n), 0);
        stiffness_damping_switch = 0;
        // One entry more than there are parts, so that part numbers counted from 1 index it
        // directly. Entry 0 stays unset.
        st.rigid_part.assign(static_cast<std::size_t>(std::max(part_total, 0)) + 1, 0);
        for (std::int32_t p = 1; p <= part_total; ++p)
            st.rigid_part[static_cast<std::size_t>(p)] = mat_type(part_mat(p)) == kRigidMaterial;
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
        Command& c = st.commands[static_cast<std::size_t>(k - 1)];
        c.scale = s;
        // Curve index 0 means no mass damping; the command can still give stiffness damping
        // through eta.
        c.curve = curve_id != 0 ? curve_index(curve_id, kKeyword) : 0;
        st.has_curve[static_cast<std::size_t>(k - 1)] = c.curve != 0;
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
        // Particle entities set no node marks. The node list and the element search below then
        // find nothing for them, and the particles are handled by particle_marks alone.
        const bool particles = type == entity_discrete_particle || type == entity_sph;
        // SPH particles are damped only while particle domains take part in the run.
        if (pass == 2 && (type == entity_discrete_particle || (type == entity_sph && pdomain_count > 0)))
            particle_marks(k, entity, geometry, titled ? 2 : 1);
        if (!particles) entity_node_flags_complete(type, entity, marks, kKeyword);
        // Drops marked nodes outside the geometry. This also limits stiffness damping: an element
        // with one corner outside loses that mark and is not taken.
        if (!particles && geometry != 0) {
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
        // Ranges count from 0. A command with 4 nodes gets 0..3, and one without a curve after it
        // gets first 4, last 3. Nodes are counted in both passes but stored in pass 2 only, from
        // the highest number down.
        c.first = length;
        if (c.curve != 0)
            for (std::int32_t b = node_total; b >= 1; --b) {
                if (marks[static_cast<std::size_t>(b - 1)] == 0) continue;
                if (pass == 2) st.list.push_back(b);
                ++length;
            }
        c.last = length - 1;
        if (eta != 0.0) stiffness_damping_setup(pass, eta, tau, marks);
    }
    // Has to follow the loop, since any command may turn the switch on, and has to precede pass 2,
    // which writes eta and tau into these arrays.
    if (pass == 1 && stiffness_damping_switch == 1) stiffness_damping_arrays();
    const std::int64_t need = 3 * std::int64_t{node_total};
    if (pass == 2 && n > 0 && room(ip_node_dforce) < need)
        db_resize(ip_node_dforce, 0, need - room(ip_node_dforce));
}

// Adds the forces of all commands with a curve to the nodal damping force. A node listed by two
// commands receives both.
void mass_damping_forces_apply() {
    if (st.commands.empty() || node_total <= 0) return;
    const auto& td = time_data;
    // No damping at the start time; stiffness_damping makes the same exception.
    if (td[kCurrentTime] == time_start) return;
    const std::int64_t n = node_total;
    if (room(ip_node_dforce) < 3 * n || room(ip_node_mass) < n || room(ip_node_velo) < 3 * n)
        return;
    const PoolGuard guard("the mass damping");
    // The scale factor holds while the elastic energy less the external work grows.
    const EnergyAccount& acc = energy_account;
    // With elastic energy going from 10 to 12 and external work from 4 to 5, the difference rises
    // from 6 to 7 and the state counts as growing.
    const bool growing =
        acc.elastic_previous - acc.work_previous < acc.elastic_current - acc.work_current;
    const double* added = room(ip_node_addmass) >= n ? ptr(ip_node_addmass) : nullptr;
    const double* carried = add_mass_node_masses();
    const std::int32_t* kinds = room(ip_node_type2) >= n ? ptr(ip_node_type2) : nullptr;
    DampingLists lists{};
    // The order of the tests matters: entry n + 1 of icon1, which tells how long the other two
    // arrays must be, is read only once icon1 is known to reach it.
    const bool with_lists = order_constraint_lists_active() && room(ip_icon1) >= n + 1 &&
                            room(ip_icon2) >= at(ip_icon1, n + 1) - 1 &&
                            room(ip_rcon2) >= at(ip_icon1, n + 1) - 1;
    if (with_lists) lists = {ptr(ip_icon1), ptr(ip_icon2), ptr(ip_rcon2)};
    for (const Command& c : st.commands) {
        if (c.curve == 0 || c.last < c.first) continue;
        // A scale of 0 stands for "not given" and leaves the damping at full strength; it does not
        // switch it off.
        const double factor = c.scale != 0.0 && growing ? c.scale : 1.0;
        const double alpha = curve_value(c.curve, td[kCurrentTime]);
        const std::span<const std::int32_t> nodes(st.list.data() + c.first,
                                                  static_cast<std::size_t>(c.last - c.first + 1));
        mass_damping_nodes(nodes, factor * alpha, ptr(ip_node_mass), added, carried, kinds,
                           ptr(ip_node_velo), with_lists ? &lists : nullptr, ptr(ip_node_dforce));
    }
}

// Turns eta into a length, eta / sqrt(2 rho E), with Young's modulus E = 9 g k / (3 k + g). For g
// = 3 and k = 5, E is 135 / 18 = 7.5; with rho = 0.6 the root is 3, so eta = 6 gives 2. Input that
// is not positive, NaN included, gives 0 and avoids a division by zero.
double stiffness_damping_length(double eta, double rho, double g, double k) {
    if (!(g > 0.0) || !(k > 0.0) || !(rho > 0.0)) return 0.0;
    const double e = 9.0 * g * k / (3.0 * k + g);
    return eta / std::sqrt(2.0 * rho * e);
}

// Runs the family worker over all families whose arrays are complete, with the mode passed
// through. The switch and start-time tests come before the timer starts, so each start has its
// stop.
void stiffness_damping(std::int32_t mode) {
    const auto& td = time_data;
    if (stiffness_damping_switch != 1 || td[kCurrentTime] == time_start) return;
    timer_start_(kTimerExternalForces);
    const PoolGuard guard("the stiffness damping");
    double work = 0.0;
    for (std::size_t f = 0; f < std::size(kDampedFamilies); ++f) {
        const DampFamily d = damp_family(f);
        if (!damp_ready(d)) continue;
        const DampingFamilyArrays a{d.count,      d.points,     ptr(d.data),  ptr(d.dstress),
                                    ptr(d.deps),  ptr(d.stress), ptr(d.volume)};
        const std::int32_t* fail = ptr(d.fail);
        const std::int32_t* pid = ptr(d.pid);
        const std::uint8_t* rigid = st.rigid_part.data();
        const std::size_t parts = st.rigid_part.size();
        // The test is true for elements that have failed or belong to a rigid part. The part
        // number is compared with the table size first, so one beyond the table counts as not
        // rigid.
        work += stiffness_damping_family(a, mode, td[kTimeStep], [&](std::int32_t e) {
            const auto p = static_cast<std::size_t>(pid[e]);
            return fail[e] == 1 || (p < parts && rigid[p] != 0);
        });
    }
    // Work is booked in mode 1 only, although both modes return a value.
    if (mode == 1) energy_account.damping_dissipated += work;
    timer_stop_(kTimerExternalForces);
}

// Stores exp(-dt / tau) in the fourth stiffness word; dt = 0.001 and tau = 0.01 give about 0.905.
// The value depends on the time step, so it has to be renewed whenever the step changes. With tau
// = 0 the word keeps what it held.
void stiffness_damping_decay() {
    if (stiffness_damping_switch != 1) return;
    const double dt = time_data[kTimeStep];
    for (std::size_t f = 0; f < std::size(kDampedFamilies); ++f) {
        const DampFamily d = damp_family(f);
        if (!damp_ready(d)) continue;
        const float* data = ptr(d.data);
        double* stiff = ptr(d.stiffness);
        for (std::int64_t e = 0; e < d.count; ++e) {
            const double tau = data[2 * e + 1];
            if (tau != 0.0) stiff[6 * e + 3] = std::exp(-dt / tau);
        }
    }
}

// Multiplies each damped particle's velocity by exp(-alpha dt) and returns the kinetic energy
// removed. For a positive alpha the factor stays below 1 however long the step, so damping cannot
// reverse a velocity.
double particle_damping_apply(std::span<const std::int32_t> command, std::span<const double> alpha,
                              std::span<const std::uint8_t> has, float* velo, const float* mass,
                              double dt, std::int64_t stride) {
    double taken = 0.0;
    for (std::size_t p = 0; p < command.size(); ++p) {
        const std::int32_t k = command[p];
        // Command numbers count from 1. Unmarked particles, numbers beyond the table and commands
        // without a curve are passed over.
        if (k < 1 || static_cast<std::size_t>(k) > has.size() || has[k - 1] == 0) continue;
        const double e = std::exp(-alpha[static_cast<std::size_t>(k - 1)] * dt);
        float* v = velo + stride * static_cast<std::int64_t>(p);
        double before = 0.0, after = 0.0;
        for (int d = 0; d < 3; ++d) {
            before += double{v[d]} * v[d];
            v[d] = static_cast<float>(e * v[d]);
            // Summed from the velocity as stored in single precision, so the energy taken agrees
            // with what the particle really keeps. With alpha = 100 and dt = 0.001 the velocity
            // factor is about 0.905 and the energy factor about 0.819.
            after += double{v[d]} * v[d];
        }
        taken += 0.5 * mass[p] * (before - after);
    }
    return taken;
}

// Evaluates the curves once per cycle and lets the worker change the velocities in place. No force
// is formed, and the energy removed goes to the same account as the work of stiffness damping.
void particle_damping() {
    if (!st.particles) return;
    const std::int64_t n = room(ip_pdomain_damp);
    if (room(ip_pdomain_velo) < kParticleVeloStride * n || room(ip_pdomain_mass) < n) return;
    const auto& td = time_data;
    // Commands without a curve keep their old alpha, which is harmless because the worker tests
    // has_curve before reading it.
    for (std::size_t k = 0; k < st.commands.size(); ++k)
        if (st.commands[k].curve != 0)
            st.alpha[k] = curve_value(st.commands[k].curve, td[kCurrentTime]);
    energy_account.damping_dissipated += particle_damping_apply(
        std::span<const std::int32_t>(ptr(ip_pdomain_damp), static_cast<std::size_t>(n)), st.alpha,
        st.has_curve, ptr(ip_pdomain_velo), ptr(ip_pdomain_mass), td[kTimeStep],
        kParticleVeloStride);
}

std::int32_t damping_command_count() {
    return static_cast<std::int32_t>(st.commands.size());
}

// Empties the module state only. stiffness_damping_switch lies outside it and is cleared by pass 1
// of damping_input.
void damping_reset() {
    st = State{};
}

} // namespace tervane
