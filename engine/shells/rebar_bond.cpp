// Rebar nodes and their concrete: the bond-slip transfer of force and mass to the host nodes,
// and the host-following velocity of the hosted nodes.

#include "shells/rebar_run.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/timers.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/solid_families.hpp"
#include "model/user_exports.hpp"
#include "shells/rebar_lines.hpp"
#include "shells/rebar_setup.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

// Stride of the node and part records. The record pointers below are shifted back by one, so entry
// k of record r is at (r - 1) * kW + k with both counted from 1.
constexpr std::int64_t kW = kRebarTrussRecordSize;

// Nodes ahead whose host data is prefetched: the hosts of consecutive rebar nodes lie far apart
// in the mesh.
constexpr std::int32_t kAhead = 4;

// The rebar-contact forces of this cycle, 3 per node; null without rebar contact.
double* contact_forces() {
    // The array must hold three values for each node of the model; a shorter one is treated as
    // absent.
    if (rebar_contact_switch != 1 || room(ip_node_cforce) < 3 * std::int64_t{node_total})
        return nullptr;
    return ptr(ip_node_cforce);
}

// Sum w_i a_i over the host nodes, in order of i for each coordinate: the host point from the
// shape values (a = x) and the host velocity from the weights (a = v). The usual counts get
// loops of fixed length.
template <int N>
inline void host_sum_n(const double* a, const std::int32_t* nodes, std::int32_t count,
                       const double* w, double* out) {
    // With N = 0 the length comes from count; otherwise count is ignored and has to equal N, which
    // host_sum ensures. Node numbers start at 1.
    const std::int32_t n = N > 0 ? N : count;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0;
    for (std::int32_t i = 0; i < n; ++i) {
        const double* ai = a + 3 * std::int64_t{nodes[i] - 1};
        s0 += w[i] * ai[0];
        s1 += w[i] * ai[1];
        s2 += w[i] * ai[2];
    }
    out[0] = s0;
    out[1] = s1;
    out[2] = s2;
}

void host_sum(const double* a, const std::int32_t* nodes, std::int32_t count, const double* w,
              double* out) {
    if (count == 8) return host_sum_n<8>(a, nodes, count, w, out);
    if (count == 4) return host_sum_n<4>(a, nodes, count, w, out);
    host_sum_n<0>(a, nodes, count, w, out);
}

// The node's force fv to the host nodes by the shape values sv, and its mass m by the weights
// wv to their added mass (null: none).
template <int N>
inline void host_spread_n(double* __restrict force, double* __restrict added,
                          const std::int32_t* hn, std::int32_t count, const double* sv,
                          const double* wv, const double* fv, double m) {
    const std::int32_t n = N > 0 ? N : count;
    // The force is copied to locals, so the compiler need not read it again after each write to
    // the host nodes.
    const double f0 = fv[0], f1 = fv[1], f2 = fv[2];
    for (std::int32_t i = 0; i < n; ++i) {
        double* fi = force + 3 * std::int64_t{hn[i] - 1};
        fi[0] += sv[i] * f0;
        fi[1] += sv[i] * f1;
        fi[2] += sv[i] * f2;
        if (added) added[hn[i] - 1] += wv[i] * m;
    }
}

void host_spread(double* force, double* added, const std::int32_t* hn, std::int32_t count,
                 const double* sv, const double* wv, const double* fv, double m) {
    if (count == 8) return host_spread_n<8>(force, added, hn, count, sv, wv, fv, m);
    if (count == 4) return host_spread_n<4>(force, added, hn, count, sv, wv, fv, m);
    host_spread_n<0>(force, added, hn, count, sv, wv, fv, m);
}

// Shape values of the linear hexahedron.
inline void hex_shape(const double* s, double* n) {
    // Each coordinate runs from -1 to 1 and each pair sums to 1, so the eight products sum to 1
    // too. The centre (0, 0, 0) gives 0.125 for each node, and (1, 1, 1) gives 1 for n[6] and 0
    // for the others.
    const double a[2] = {0.5 * (1.0 - s[0]), 0.5 * (1.0 + s[0])};
    const double b[2] = {0.5 * (1.0 - s[1]), 0.5 * (1.0 + s[1])};
    const double c[2] = {0.5 * (1.0 - s[2]), 0.5 * (1.0 + s[2])};
    n[0] = a[0] * b[0] * c[0];
    n[1] = a[1] * b[0] * c[0];
    n[2] = a[1] * b[1] * c[0];
    n[3] = a[0] * b[1] * c[0];
    n[4] = a[0] * b[0] * c[1];
    n[5] = a[1] * b[0] * c[1];
    n[6] = a[1] * b[1] * c[1];
    n[7] = a[0] * b[1] * c[1];
}

// Host element arrays of the nine solid families, looked up once per pass.
struct Hosts {
    // Indexed by the family code, so entry 0 stays unused. Families without elements keep null
    // pointers and must not be asked for a host.
    const std::int32_t* node[10] = {};
    const std::int32_t* fail[10] = {};
    Hosts() {
        for (std::int32_t t = 1; t <= 9; ++t) {
            if (element_count(t) <= 0) continue;
            node[t] = ptr(solid_family(t).node);
            fail[t] = ptr(solid_family(t).fail);
        }
    }
    // Only the solid codes have hosts; any other code reads as a failed host without nodes.
    static bool solid(std::int32_t t) { return t >= 1 && t <= 9; }
    const std::int32_t* nodes(std::int32_t e, std::int32_t t) const {
        return solid(t) ? node[t] + std::int64_t{e - 1} * element_node_count(t) : nullptr;
    }
    // The code is tested first, so the table is not read outside the nine families.
    bool failed(std::int32_t e, std::int32_t t) const { return !solid(t) || fail[t][e - 1] == 1; }
};

// The host data of a node further on, in two steps: the host's node row kAhead nodes before
// its turn, the host nodes' entries of the given arrays (any may be null) kAhead nodes later.
inline void host_row_prefetch(const Hosts& hosts, const RebarNodeLine& q, bool failed_too) {
    if (q.host == 0 || !Hosts::solid(q.type)) return;
    __builtin_prefetch(hosts.nodes(q.host, q.type));
    if (failed_too) __builtin_prefetch(hosts.fail[q.type] + (q.host - 1));
}
inline void host_nodes_prefetch(const Hosts& hosts, const RebarNodeLine& q, const double* a,
                                const double* b, const double* c) {
    if (q.host == 0 || !Hosts::solid(q.type)) return;
    // This reads the node row itself, which is why host_row_prefetch has to have asked for it some
    // nodes earlier.
    const std::int32_t* hn = hosts.nodes(q.host, q.type);
    const std::int32_t count = element_node_count(q.type);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int64_t j = hn[i] - 1;
        if (a) __builtin_prefetch(a + 3 * j);
        if (b) __builtin_prefetch(b + 3 * j);
        if (c) __builtin_prefetch(c + j);
    }
}

} // namespace

// The four natural coordinates of the linear tetrahedron are its shape values, so s needs four
// entries there. The two linear families are handled here without the general call.
void rebar_host_shape(std::int32_t type, const double* s, double* n) {
    if (type == kHexLinear) {
        hex_shape(s, n);
    } else if (type == kTetLinear) {
        for (int k = 0; k < 4; ++k)
            n[k] = s[k];
    } else {
        shape_values(s, type, n);
    }
}

// Passes the force and mass of each hosted node to its host nodes. The axial part of the force is
// limited by the bond; what the bond cannot carry is kept in the excess lines, which
// rebar_time_integration turns into velocity and then clears. A node without a host is skipped and
// keeps its own force and mass.
void rebar_coupling_forces() {
    const std::int32_t nodes = rebar_node_count;
    if (element_counts.rebar <= 0 || nodes <= 0) return;
    timer_start_(kTimerInternalForces);
    std::int32_t* ind = ptr(ip_rebar_inode) - 1;
    double* rnd = ptr(ip_rebar_rnode) - 1;
    double* rgl = ptr(ip_rebar_rglob) - 1;
    const double* x = ptr(ip_node_coord);
    double* force = ptr(ip_node_force);
    const double* mass = ptr(ip_node_mass);
    double* added = room(ip_node_addmass) >= node_total ? ptr(ip_node_addmass) : nullptr;
    double* cforce = contact_forces();
    RebarNodeLines& lines = rebar_node_lines();
    // The loop changes the lines, and values such as h_prev and x_prev are not copied to the
    // records here, so the lines are marked as differing from them.
    lines.dirty = true;
    RebarNodeLine* line = lines.line.data(); // node r at r - 1
    double* stress_line = lines.stress.data();
    double* excess_line = lines.excess.data(); // 3 per node from node 1
    const Hosts hosts;
    double sv[kMaxElementNodes], wv[kMaxElementNodes];
    for (std::int32_t r = 1; r <= nodes; ++r) {
        RebarNodeLine& q = line[r - 1];
        // Two distances keep the steps apart: for node 20 the host's row is asked for at r = 12
        // and the data of the host nodes at r = 16, when the row should have arrived.
        if (r + 2 * kAhead <= nodes) host_row_prefetch(hosts, line[r - 1 + 2 * kAhead], true);
        if (r + kAhead <= nodes) host_nodes_prefetch(hosts, line[r - 1 + kAhead], x, force, added);
        if (q.radius == 0.0 || q.host == 0) continue;
        // The rare changes of the host, the slip flag and the natural point go to the records
        // at once.
        std::int32_t* in = ind + (r - 1) * kW;
        double* rn = rnd + (r - 1) * kW;
        std::int32_t host = q.host, type = q.type;
        // A failed host releases the node for good: the host is cleared in the line and the
        // record, and the force stays on the node.
        if (hosts.failed(host, type)) {
            q.host = in[3] = 0;
            continue;
        }
        const std::int32_t node = q.node;
        const double* xr = x + 3 * std::int64_t{node - 1};
        std::int32_t count = element_node_count(type);
        const std::int32_t* hn = hosts.nodes(host, type);
        rebar_host_shape(type, q.s, sv);
        double h_old[3] = {0.0, 0.0, 0.0};
        if (q.slipping == 1) {
            // Has to come before the search, which may replace the host and the natural point. It
            // gives the present place of the material point the node was at in the last cycle,
            // needed for the slip increment below.
            host_sum(x, hn, count, sv, h_old);
            // A slipping node is looked for around the corners of its host.
            const std::int32_t part = element_part(host, type);
            std::int32_t found = 0, found_type = 0;
            double s[4] = {};
            const std::int32_t corners = element_corner_count(type);
            for (std::int32_t c = 0; c < corners && found == 0; ++c)
                element_find_at_node(xr, hn[c], s, found, found_type);
            // An element of another part does not count as a host, so a node that slides out of
            // its part is released as well.
            if (found == 0 || element_part(found, found_type) != part) {
                q.host = in[3] = 0;
                continue;
            }
            // Host, type and natural point change together in line and record, and the node row
            // and shape values are taken again, since they belonged to the old host.
            host = q.host = in[3] = found;
            type = q.type = in[4] = found_type;
            for (int k = 0; k < 4; ++k)
                q.s[k] = rn[1 + k] = s[k];
            count = element_node_count(type);
            hn = hosts.nodes(host, type);
            rebar_host_shape(type, q.s, sv);
        }
        // The linear families gather with their shape values.
        const double* weights = sv;
        // The other families have weights of their own for mass and velocity, while the force is
        // still spread by the shape values.
        if (type != kHexLinear && type != kTetLinear) {
            shape_weights(q.s, type, wv);
            weights = wv;
        }
        double h[3];
        host_sum(x, hn, count, sv, h);
        // The previous points are saved before they are overwritten: the slip increment needs both
        // the old and the new ones.
        double h_prev[3], x_prev[3];
        for (int k = 0; k < 3; ++k) {
            h_prev[k] = q.h_prev[k];
            x_prev[k] = q.x_prev[k];
            q.h_prev[k] = h[k];
            q.x_prev[k] = xr[k];
        }

        double* fr = force + 3 * std::int64_t{node - 1};
        double* cr = cforce ? cforce + 3 * std::int64_t{node - 1} : nullptr;
        // The contact force is added to a copy, so it passes through the bond together with the
        // node's own force.
        double fv[3] = {fr[0], fr[1], fr[2]};
        if (cr)
            for (int k = 0; k < 3; ++k)
                fv[k] += cr[k];
        const double* t = q.t;
        // The component along t. Only this part is limited by the bond; the rest goes to the host
        // in full.
        const double a = fv[0] * t[0] + fv[1] * t[1] + fv[2] * t[2];
        const double surface = q.surface;

        double tau_f = q.tau_f;
        const std::int32_t curve = static_cast<std::int32_t>(std::lround(q.curve));
        // As long as the node is at its stored natural point, tau_f from the line holds. After
        // that the strength is read from the curve at the distance g between the node and its
        // anchor. The anchor is computed from the present coordinates of its element, so it moves
        // with the concrete.
        if (curve != 0 && (q.s[0] != rn[21] || q.s[1] != rn[22] || q.s[2] != rn[23])) {
            double anchor[3];
            std::int32_t an[kMaxElementNodes];
            double av[kMaxElementNodes];
            element_nodes_(in[23], in[24], an);
            shape_values(rn + 21, in[24], av);
            host_sum(x, an, element_node_count(in[24]), av, anchor);
            const double g = std::sqrt((xr[0] - anchor[0]) * (xr[0] - anchor[0]) +
                                       (xr[1] - anchor[1]) * (xr[1] - anchor[1]) +
                                       (xr[2] - anchor[2]) * (xr[2] - anchor[2]));
            tau_f = curve_value(curve, g);
        }

        double stress = 0.0;
        double excess[3] = {0.0, 0.0, 0.0};
        // A node whose truss directions cancel has no bond surface: it stays bonded.
        if (surface > 0.0) {
            bool slipping = q.slipping == 1;
            double s = q.slip;
            if (!slipping) {
                // With a = 1200, surface = 4 and tau_f = 250 the stress is 300, so the node starts
                // to slip. The slip starts at its elastic limit, against the force: s = -0.01 * 2
                // = -0.02.
                stress = std::abs(a) / surface;
                if (stress > tau_f) {
                    q.slipping = in[6] = 1;
                    slipping = true;
                    s = a >= 0.0 ? -0.01 * std::sqrt(surface) : 0.01 * std::sqrt(surface);
                }
            } else {
                double ds = 0.0;
                // Movement of the node along t beyond that of the concrete it was in. With x_prev
                // = h_prev = 10, h_old = 10.1 and xr = 10.15 along t, the host moved 0.1, the node
                // 0.15, and ds is 0.05. A node that has just started to slip has no increment yet.
                for (int k = 0; k < 3; ++k)
                    ds += (xr[k] - (x_prev[k] + h_old[k] - h_prev[k])) * t[k];
                s -= ds;
            }
            if (slipping) {
                const double elastic = 0.01 * std::sqrt(surface);
                // The stress grows linearly with the slip and reaches tau_f at the elastic limit.
                // Continuing the example, s = -0.02 gives tau = -250, just at the limit.
                double tau = tau_f * s / elastic;
                // Slip beyond the elastic limit is cut back and its work booked as lost. With s =
                // -0.03 in the example, tau = -375 and ratio = 2/3, so s returns to -0.02, tau to
                // -250, and lost = 0.03 * 4 * 250 / 3 = 10, which is the bond force 1000 over the
                // 0.01 cut off. With tau_f = 0, tau is 0 and the division is not reached.
                if (std::abs(tau) > tau_f) {
                    const double ratio = tau_f / std::abs(tau);
                    const double lost = std::abs(s) * surface * tau_f * (1.0 - ratio);
                    rebar_slip_energy += lost;
                    rgl[(q.part - 1) * kW + 5] += lost;
                    tau *= ratio;
                    s *= ratio;
                }
                for (int k = 0; k < 3; ++k) {
                    // The axial force is replaced by what the bond carries and the remainder
                    // becomes the excess. In the example the host gets 1000 of the 1200 and 200 is
                    // left; together they are still a.
                    fv[k] += t[k] * (-surface * tau - a);
                    excess[k] = (a + surface * tau) * t[k];
                }
                q.slip = rn[44] = s;
                stress = std::abs(tau);
            }
        }
        // Bonded nodes write their zero excess too, so no value of an earlier cycle is left for
        // them.
        stress_line[r - 1] = stress;
        for (int k = 0; k < 3; ++k)
            excess_line[3 * std::int64_t{r - 1} + k] = excess[k];

        const double m = mass[node - 1];
        // Read before it is overwritten below. With m = 2 and nothing added, the hosts get 2 and
        // the node is left with -2, so its mass and added mass cancel. If that -2 is still there
        // on the next pass, m + m_add is 0 and the hosts do not get the mass twice.
        const double m_add = added ? added[node - 1] : 0.0;
        host_spread(force, added, hn, count, sv, weights, fv, m + m_add);
        if (added) added[node - 1] = -m;
        // The force now belongs to the host nodes. The contact force is cleared as well, so
        // rebar_contact_forces_add adds nothing more for this node.
        fr[0] = fr[1] = fr[2] = 0.0;
        if (cr) cr[0] = cr[1] = cr[2] = 0.0;
    }
    timer_stop_(kTimerInternalForces);
}

// Belongs after rebar_coupling_forces, which has by then moved and cleared the contact forces of
// the coupled nodes. The array is not cleared here, so in the reverse order their contact force
// would be counted twice.
void rebar_contact_forces_add() {
    double* cforce = contact_forces();
    if (!cforce || element_counts.rebar <= 0) return;
    double* force = ptr(ip_node_force);
    for (std::int64_t k = 0; k < 3 * std::int64_t{node_total}; ++k)
        force[k] += cforce[k];
}

// Gives hosted nodes the velocity of their host point and sums the kinetic energy over the rebar
// nodes. Host velocities are read from the same array that is written, so they have to be up to
// date before the call.
void rebar_time_integration() {
    const std::int32_t nodes = rebar_node_count;
    if (element_counts.rebar <= 0 || nodes <= 0) return;
    timer_start_(kTimerIntegration);
    double* rnd = ptr(ip_rebar_rnode) - 1;
    double* rgl = ptr(ip_rebar_rglob) - 1;
    double* v = ptr(ip_node_velo);
    const double* mass = ptr(ip_node_mass);
    const double dt = time_data[kTimeStep];
    RebarNodeLines& lines = rebar_node_lines();
    lines.dirty = true;
    const RebarNodeLine* line = lines.line.data(); // node r at r - 1
    double* excess_line = lines.excess.data(); // 3 per node from node 1
    // The total and the part sums are rebuilt from zero on each call.
    rebar_kinetic_energy = 0.0;
    for (std::int32_t b = 0; b < rebar_part_count; ++b)
        rgl[b * kW + 2] = 0.0;
    const Hosts hosts;
    double wv[kMaxElementNodes];
    for (std::int32_t r = 1; r <= nodes; ++r) {
        const RebarNodeLine& q = line[r - 1];
        if (r + 2 * kAhead <= nodes) host_row_prefetch(hosts, line[r - 1 + 2 * kAhead], false);
        if (r + kAhead <= nodes) host_nodes_prefetch(hosts, line[r - 1 + kAhead], v, nullptr, nullptr);
        const std::int32_t node = q.node;
        double* vr = v + 3 * std::int64_t{node - 1};
        double* excess = excess_line + 3 * std::int64_t{r - 1};
        const double m = mass[node - 1];
        // Null both without a host and for a code that is not solid. Such a node keeps its
        // velocity and only counts in the energy.
        const std::int32_t* hn = q.host != 0 ? hosts.nodes(q.host, q.type) : nullptr;
        if (hn) {
            const std::int32_t type = q.type;
            if (type == kHexLinear || type == kTetLinear)
                rebar_host_shape(type, q.s, wv);
            else
                shape_weights(q.s, type, wv);
            double u[3];
            host_sum(v, hn, element_node_count(type), wv, u);
            // A bonded node takes the whole host velocity; a slipping one takes only the part
            // across t and keeps its own motion along it.
            if (q.slipping == 1) {
                // The axial velocity of a slipping node goes to the records at once.
                double* rn = rnd + (r - 1) * kW;
                const double* t = q.t;
                const double s = vr[0] * t[0] + vr[1] * t[1] + vr[2] * t[2];
                const double ut = u[0] * t[0] + u[1] * t[1] + u[2] * t[2];
                const double ft = excess[0] * t[0] + excess[1] * t[1] + excess[2] * t[2];
                // The force the bond could not carry accelerates the node itself over the step; a
                // node without mass gets no push.
                const double push = m > 0.0 ? ft * dt / m : 0.0;
                for (int k = 0; k < 3; ++k) {
                    // Replaces the axial part of u by s + push. With s = 3, ut = 5 and push = 0.5
                    // the axial velocity changes from 5 to 3.5, and the parts across t stay.
                    u[k] += (s - ut) * t[k] + t[k] * push;
                    rn[13 + k] = t[k] * s;
                }
            }
            for (int k = 0; k < 3; ++k)
                vr[k] = u[k];
        }
        // Uses the velocity just set, so it has to come after the update above.
        const double energy = 0.5 * m * (vr[0] * vr[0] + vr[1] * vr[1] + vr[2] * vr[2]);
        rebar_kinetic_energy += energy;
        rgl[(q.part - 1) * kW + 2] += energy;
        // The excess acts once. A node that the next coupling pass skips does not write its entry,
        // so an old value would otherwise remain there.
        excess[0] = excess[1] = excess[2] = 0.0;
    }
    timer_stop_(kTimerIntegration);
    // Called after the loop, when all the rebar nodes have their final velocity; the early return
    // above skips it.
    rebar_particle_velocity();
}

} // namespace tervane
