// The run-time phases of prescribed motion. Phase 1 turns the entries of nodes on rigid bodies
// into nodal forces; phase 2 sets the velocities and accelerations of the other nodes, records
// their reactions, applies the symmetry planes and writes prescribed.out.
#include "loads/bc_motion.hpp"
#include "loads/bc_motion_internal.hpp"
#include "loads/symmetry_planes.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/vector_tensor.hpp"
#include "functions/function_eval.hpp"
#include "model/curves.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/run_settings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace tervane {

using namespace bcm;

namespace {

constexpr int kPrescribedUnit = 103;
constexpr std::int32_t kFunctionSystem = 4;    // CoordinateSystemKind: function
constexpr std::int32_t kCylindricalSystem = 2; // fixed cylindrical
constexpr std::int32_t kRigidRecordReals = 100;
// Shortest mean length of the pieces of consecutive nodes for a held run to walk them.
constexpr std::int32_t kPieceMinimum = 4;

// Consecutive entries of one DOF that differ only in their node: one command's entries of
// one slot or constraint, which share window, activation function, curve and frame.
struct Run {
    std::int32_t first = 0; // first entry
    std::int32_t count = 0;
    std::int32_t piece_first = 0;  // its nodes as pieces (held runs), from 0 in ApplyState::pieces
    std::int32_t piece_count = -1; // -1: the nodes are read from the list
};

// Consecutive nodes node .. node + count - 1 of a run.
struct Piece {
    std::int32_t node = 0;
    std::int32_t count = 0;
};

struct ApplyState {
    bool field_flag = false; // some node follows a field function in this cycle
    bool predir_set = false; // ip_node_predir holds a flag
    // The runs of the entries, made once after the entries are laid out: phase 2 tests a
    // run's window once and reads the nodes from the compact list instead of the records.
    bool runs_ready = false;
    std::vector<Run> runs;
    std::array<std::size_t, 7> dof_runs{}; // runs of DOF d: dof_runs[d - 1] .. dof_runs[d] - 1
    std::vector<std::int32_t> run_nodes;   // node of each entry from first_entry on
    std::vector<Piece> pieces;
    std::int32_t first_entry = 1;
    std::vector<std::int32_t> held; // selective mass scaling: 3 per node, 1 free, 2 held
    std::string line;               // one prescribed.out line
};
ApplyState st;

// The entry's frame: origin and unit axes.
struct Frame {
    double o[3] = {0.0, 0.0, 0.0};
    double e[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    std::int32_t kind = 0; // CoordinateSystemKind, 0 for the global axes
};

void frame_build(std::int32_t system, const double* x, Frame& f) {
    f = Frame{};
    if (system == 0) return;
    f.kind = at(ip_csys_idat, std::int64_t{kCsysRecordInts} * (system - 1) + 2);
    const double* r = ptr(ip_csys_rdat) + std::int64_t{kCsysRecordReals} * (system - 1);
    std::copy(r, r + 3, f.o);
    if (f.kind != kCylindricalSystem) {
        for (int k = 0; k < 3; ++k)
            std::copy(r + 3 + 3 * k, r + 6 + 3 * k, f.e[k]);
        return;
    }
    // Axis along the system's first axis, radial direction towards the node.
    double* e1 = f.e[0];
    double* e2 = f.e[1];
    double* e3 = f.e[2];
    std::copy(r + 3, r + 6, e3);
    double length = 0.0;
    vec_normalize(e3, length);
    const double q[3] = {x[0] - f.o[0], x[1] - f.o[1], x[2] - f.o[2]};
    const double axial = vec_dot(q, e3);
    for (int k = 0; k < 3; ++k)
        e1[k] = q[k] - axial * e3[k];
    vec_normalize(e1, length);
    if (length == 0.0) {
        // A node on the axis has no radial direction; any normal to the axis keeps the frame
        // whole, so that the velocity rebuilt from it loses nothing.
        const int a = std::abs(e3[0]) < 0.9 ? 0 : 1;
        double t[3] = {0.0, 0.0, 0.0};
        t[a] = 1.0;
        const double c = vec_dot(t, e3);
        for (int k = 0; k < 3; ++k)
            e1[k] = t[k] - c * e3[k];
        vec_normalize(e1, length);
    }
    vec_cross(e3, e1, e2);
}

// Window and activation function of an entry.
struct Activity {
    std::int32_t function = -1; // last activation function evaluated
    double value = 0.0;

    bool test(const double* rr, std::int32_t fn, double t, double dt) {
        const double on = rr[1], off = rr[2];
        if (on == off) {
            if (!(on <= t && t <= on + dt)) return false;
        } else if (!(on <= t && t <= off)) {
            return false;
        }
        if (fn == 0) return true;
        if (fn != function) {
            function = fn;
            value = curve_value(fn, t);
        }
        return value > 0.0;
    }
};

// Displacement curve at time x: tabulated curves are interpolated without touching their
// per-cycle cache; functions are evaluated anew with the clock set to x.
double displacement_at(std::int32_t curve, double x) {
    if (curve_kind(curve) == kCurvePairs) return curve_interp(curve, x);
    double& now = time_data[kCurrentTime];
    double& clock = eval_context[kContextTime];
    const double saved_now = now, saved_clock = clock;
    now = clock = x;
    const double d = curve_value_fresh(curve, x);
    now = saved_now;
    clock = saved_clock;
    return d;
}

// Curve values of consecutive entries of one curve and kind are shared unless the curve is a
// field function, which depends on the node.
struct Values {
    std::int32_t curve = 0, kind = -1;
    bool translation = false;
    double f = 0.0, next = 0.0;

    void field_context(std::int32_t node) {
        const std::int64_t c = 3 * std::int64_t{node - 1};
        const double* x = ptr(ip_node_coord) + c;
        const double* v = ptr(ip_node_velo) + c;
        const double* n = ptr(ip_node_norm) + c;
        const double* x0 = ptr(ip_node_ini_coord) + c;
        for (int k = 0; k < 3; ++k) {
            eval_context[kContextPoint + static_cast<std::size_t>(k)] = x[k];
            eval_context[kContextPoint + 3 + static_cast<std::size_t>(k)] = v[k];
            eval_context[kContextPoint + 7 + static_cast<std::size_t>(k)] = n[k];
            eval_context[kContextPoint0 + static_cast<std::size_t>(k)] = x0[k];
        }
        eval_context[kContextPoint + 6] = vec_dot(v, n);
    }

    // f of the Part's motion kinds at time t; next receives D(t + dt) for displacements.
    void compute(std::int32_t c, std::int32_t k, bool tr, std::int32_t node, double t, double dt) {
        const bool field = curve_kind(c) == kCurveFieldFunction;
        if (!field && c == curve && k == kind && tr == translation) return;
        curve = field ? 0 : c;
        kind = k;
        translation = tr;
        if (field) field_context(node);
        if (k != kDisplacement) {
            f = curve_value(c, t);
            return;
        }
        next = displacement_at(c, t + dt);
        // A fresh run starts every translation from D = 0, so that the node moves onto the
        // curve in the first step; a continued run carries on from where it was.
        const bool start = tr && continuation_run == 0 && t == time_start;
        const double now = start ? 0.0 : displacement_at(c, t);
        f = dt > 0.0 ? (next - now) / dt : 0.0;
    }
};

// Local components of x - O, v and a.
struct Local {
    double r[3], v[3], a[3];
    void from(const Frame& f, const double* x, const double* v_g, const double* a_g) {
        const double q[3] = {x[0] - f.o[0], x[1] - f.o[1], x[2] - f.o[2]};
        for (int k = 0; k < 3; ++k) {
            r[k] = vec_dot(q, f.e[k]);
            v[k] = vec_dot(v_g, f.e[k]);
            a[k] = vec_dot(a_g, f.e[k]);
        }
    }
};

void global_of(const Frame& f, const double* local, double* g) {
    for (int c = 0; c < 3; ++c)
        g[c] = local[0] * f.e[0][c] + local[1] * f.e[1][c] + local[2] * f.e[2][c];
}

// The rotation about local axis k: removed (constraint) or set to w (motion); the radial and
// axial parts stay. The acceleration keeps its radial part.
void rotation_set(Local& l, std::int32_t k, bool constraint, std::int32_t kind, double sf,
                  double dt, double w0_given, bool w0_from_record) {
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    const double rho2 = l.r[i] * l.r[i] + l.r[j] * l.r[j];
    if (rho2 == 0.0) return;
    const double sigma = (l.v[i] * l.r[i] + l.v[j] * l.r[j]) / rho2;
    const double sigma_a = (l.a[i] * l.r[i] + l.a[j] * l.r[j]) / rho2;
    double w = 0.0;
    if (!constraint) {
        const double w0 = w0_from_record
                              ? w0_given
                              : (l.r[i] * l.v[j] - l.r[j] * l.v[i]) / std::max(rho2, 1.0e-20);
        w = kind == kAcceleration ? w0 + sf * dt : sf;
    }
    l.v[i] = sigma * l.r[i] - w * l.r[j];
    l.v[j] = sigma * l.r[j] + w * l.r[i];
    l.a[i] = sigma_a * l.r[i];
    l.a[j] = sigma_a * l.r[j];
}

double* output_record(std::int32_t command) {
    return ptr(ip_presc_data) + kPrescribedOutputWords * std::int64_t{command - 1};
}

// Motion recorded once per command, step and direction.
void motion_record(std::int32_t command, std::int32_t d, double vd, double dt) {
    double* rec = output_record(command);
    if (rec[9 + d - 1] != 0.0) return;
    rec[9 + d - 1] = 1.0;
    rec[12 + d - 1] += dt * vd;
    rec[15 + d - 1] = vd;
}

bool entries_ready() {
    const std::int64_t rows = std::int64_t{node_total} + 1;
    return node_total > 0 && room(ip_node_ptr_pre) >= 6 * rows &&
           room(ip_node_ipresc) >= kPrescribedEntryWords * std::int64_t{state.node_entries} &&
           room(ip_node_rpresc) >= kPrescribedEntryWords * std::int64_t{state.node_entries};
}

bool sms_on() {
    return sms_mode != 0 && room(ip_sms_bc) >= 3 * std::int64_t{node_total};
}

bool cutoff_on() {
    return frequency_cutoff_switch != 0 && room(ip_freq_cut_bc) >= 3 * std::int64_t{node_total};
}

// Walks the active entries of one DOF whose node is (rigid) or is not (!rigid) on a rigid body.
template <class Visit>
void active_entries(std::int32_t d, bool rigid, double t, double dt, Activity& activity,
                    Visit visit) {
    const std::int32_t* p = ptr(ip_node_ptr_pre);
    const std::int32_t first = p[d - 1];
    const std::int32_t end = p[6 * std::int64_t{node_total} + d - 1];
    const std::int32_t* iw = ptr(ip_node_ipresc);
    const double* rw = ptr(ip_node_rpresc);
    const std::int32_t* body = room(ip_node_rigid) >= node_total ? ptr(ip_node_rigid) : nullptr;
    for (std::int32_t k = first; k < end; ++k) {
        const std::int32_t* ir = iw + kPrescribedEntryWords * std::int64_t{k - 1};
        const std::int32_t node = ir[4];
        const bool on_body = body != nullptr && body[node - 1] != 0;
        if (on_body != rigid) continue;
        const double* rr = rw + kPrescribedEntryWords * std::int64_t{k - 1};
        if (!activity.test(rr, ir[5], t, dt)) continue;
        visit(k, ir, node);
    }
}

void field_mark(const std::int32_t* ir, std::int32_t node, std::int32_t d) {
    if (d > 3 || ir[3] != 0 || ir[0] == 0 || curve_kind(ir[0]) != kCurveFieldFunction) return;
    if (room(ip_node_type) >= node_total && at(ip_node_type, node) == 1) return;
    st.field_flag = true;
    st.predir_set = true;
    at(ip_node_predir, 3 * std::int64_t{node - 1} + d) = 1;
}

void rigid_nodes(double t, double dt) {
    const std::int32_t n = node_total;
    if (sms_on()) std::fill(ptr(ip_sms_bc), ptr(ip_sms_bc) + 3 * std::int64_t{n}, 1);
    if (st.predir_set && room(ip_node_predir) >= 3 * std::int64_t{n}) {
        std::fill(ptr(ip_node_predir), ptr(ip_node_predir) + 3 * std::int64_t{n}, 0);
        st.predir_set = false;
    }
    for (std::int32_t c = 1; c <= state.commands; ++c)
        std::fill_n(output_record(c) + 9, 3, 0.0);
    if (!entries_ready() || room(ip_node_rigid) < n) return;

    const PoolGuard guard("the prescribed motion of rigid-body nodes");
    const double previous = time_data[kPreviousStep];
    Activity activity;
    Values values;
    Frame f;
    Local l;
    for (std::int32_t d = 1; d <= 6; ++d) {
        active_entries(
            d, true, t, dt, activity,
            [&](std::int32_t k, const std::int32_t* ir, std::int32_t node) {
                const std::int64_t c3 = 3 * std::int64_t{node - 1};
                const double* x = ptr(ip_node_coord) + c3;
                frame_build(ir[3], x, f);
                if (ir[3] == 0 && d <= 3 && sms_on()) at(ip_sms_bc, c3 + d) = 0;
                l.from(f, x, ptr(ip_node_velo) + c3, ptr(ip_node_acc) + c3);
                double* rr = ptr(ip_node_rpresc) + kPrescribedEntryWords * (k - 1);
                const bool constraint = ir[0] == 0;
                const double sf = rr[0];
                if (!constraint) values.compute(ir[0], ir[1], d <= 3, node, t, dt);
                if (d <= 3) {
                    double& vd = l.v[d - 1];
                    if (constraint)
                        vd = 0.0;
                    else
                        vd = ir[1] == kAcceleration ? vd + sf * values.f * dt : sf * values.f;
                    if (!constraint) motion_record(ir[2], d, vd, dt);
                } else {
                    // The body's angular velocity about the entry's axis.
                    double w0 = 0.0;
                    const std::int32_t body = at(ip_node_rigid, node);
                    if (room(ip_rigid_rdata) >= kRigidRecordReals * std::int64_t{body}) {
                        const double* w =
                            ptr(ip_rigid_rdata) + kRigidRecordReals * std::int64_t{body - 1} + 16;
                        w0 = vec_dot(w, f.e[d - 4]);
                    }
                    rotation_set(l, d - 4, constraint, ir[1], sf * values.f, dt, w0, true);
                }
                field_mark(ir, node, d);
                double vg[3];
                global_of(f, l.v, vg);
                for (int c = 0; c < 3; ++c)
                    rr[3 + c] += previous * vg[c];
                rr[6] = std::max(rr[6], dt);
                const double m = at(ip_node_mass, node);
                const double w2 = rr[6] * rr[6];
                double force[3];
                for (int c = 0; c < 3; ++c)
                    force[c] = m * (rr[3 + c] - x[c]) / w2;
                double* ef = ptr(ip_node_eforce) + c3;
                double* rec = output_record(ir[2]);
                if (d <= 3) {
                    const double* e = f.e[d - 1];
                    const double fe = vec_dot(force, e);
                    for (int c = 0; c < 3; ++c)
                        ef[c] += fe * e[c];
                    rec[d - 1] += fe;
                } else {
                    for (int c = 0; c < 3; ++c)
                        ef[c] += force[c];
                    const double rg[3] = {x[0] - f.o[0], x[1] - f.o[1], x[2] - f.o[2]};
                    double torque[3];
                    vec_cross(rg, force, torque);
                    for (int c = 0; c < 3; ++c)
                        rec[3 + c] += torque[c];
                }
            });
    }
}

// The symmetry code u's projection of one node's velocity and acceleration.
void plane_project(std::int32_t u, const double* dir, double* v, double* a) {
    if (u == 7) {
        v[0] = v[1] = v[2] = a[0] = a[1] = a[2] = 0.0;
        return;
    }
    const double* n = dir + 3 * (u - 1);
    const double vn = vec_dot(v, n), an = vec_dot(a, n);
    if (u <= 3) {
        for (int c = 0; c < 3; ++c) {
            v[c] -= vn * n[c];
            a[c] -= an * n[c];
        }
    } else {
        for (int c = 0; c < 3; ++c) {
            v[c] = vn * n[c];
            a[c] = an * n[c];
        }
    }
}

// Mass-scaling flags of a node on planes or lines: the axis the plane's normal (or the line)
// runs along, all three when it runs along none.
void sms_plane_flags(std::int32_t u, const double* dir, std::int32_t* flags) {
    if (u == 7) {
        flags[0] = flags[1] = flags[2] = 0;
        return;
    }
    const double* n = dir + 3 * (u - 1);
    int axis = -1;
    for (int c = 0; c < 3 && axis < 0; ++c)
        if (std::abs(n[c]) > 0.999) axis = c;
    for (int c = 0; c < 3; ++c) {
        const bool cleared = axis < 0 || (u <= 3 ? c == axis : c != axis);
        if (cleared) flags[c] = 0;
    }
}

void symmetry_apply() {
    if (symmetry_switches[0] == 0 && symmetry_switches[1] == 0 && symmetry_switches[2] == 0) return;
    const std::int32_t n = node_total;
    if (room(ip_symm_plane_node) < n || room(ip_symm_plane_dir) < 18) return;
    const PoolGuard guard("the symmetry planes");
    const std::int32_t* code = ptr(ip_symm_plane_node);
    const double* dir = ptr(ip_symm_plane_dir);
    double* v = ptr(ip_node_velo);
    double* a = ptr(ip_node_acc);
    const bool sms = sms_on(), cutoff = cutoff_on();
    std::int32_t* node_bc = sms ? ptr(ip_node_bc) : nullptr;
    std::int32_t* sms_bc = sms ? ptr(ip_sms_bc) : nullptr;
    std::int32_t* cut = cutoff ? ptr(ip_freq_cut_bc) : nullptr;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t c = code[k] & 7;
        if (c == 0) continue;
        std::int32_t u = c;
        if (sms) {
            u = plane_code(plane_bits(node_bc[k]) | plane_bits(c));
            node_bc[k] = u;
            if (u == 0) continue;
        } else if (cutoff) {
            for (int j = 0; j < 3; ++j)
                cut[3 * k + j] =
                    kPlaneMembership[static_cast<std::size_t>(c)][static_cast<std::size_t>(j)];
        }
        plane_project(u, dir, v + 3 * std::int64_t{k}, a + 3 * std::int64_t{k});
        if (sms) sms_plane_flags(u, dir, sms_bc + 3 * std::int64_t{k});
    }
}

void output_lines(double t) {
    if (echo_enabled == 0 || state.commands <= 0 || !io::unit_is_open(kPrescribedUnit) ||
        !text_cycle_due())
        return;
    const auto norm = [](const double* w) { return std::sqrt(vec_dot(w, w)); };
    for (std::int32_t c = 1; c <= state.commands; ++c) {
        const double* rec = output_record(c);
        std::string& line = st.line;
        line.clear();
        line += ffmt::E(t, 13, 6);
        line += ffmt::I(at(ip_presc_id, c), 10);
        for (const double* w : {rec, rec + 3, rec + 12, rec + 15})
            line += ffmt::E(norm(w), 13, 5);
        for (int j = 0; j < 6; ++j)
            line += ffmt::E(rec[j], 13, 5);
        for (int j = 12; j < 18; ++j)
            line += ffmt::E(rec[j], 13, 5);
        result_line_write(kPrescribedUnit, line);
    }
}

struct HeldArrays {
    double* __restrict v;
    double* __restrict a;
    double* __restrict ef;
    const double* __restrict f;
    const double* __restrict x;
    const double* __restrict mass;
    const std::int32_t* __restrict body; // null without rigid bodies
};

// What the support of a run takes: the force along the held axis and its moment about the
// origin, components c+1 and c+2. Summed in node order, whatever the nodes' grouping.
struct HeldSums {
    double force = 0.0, moment_i = 0.0, moment_j = 0.0;
};

// Node n (from 0) held along global axis c: velocity and acceleration along it cleared, the
// external force less the reaction m dv / span + F_c. A held node comes in at rest along c in
// every step after its first, and m v_old / span is then v_old itself (m >= 0, span > 0): the
// mass is not read and nothing is divided.
template <bool PositiveSpan>
inline void held_node(const HeldArrays& h, std::int64_t n, int c, int i, int j, double span,
                      HeldSums& s) {
    const std::int64_t k3 = 3 * n;
    const double v_old = h.v[k3 + c];
    h.v[k3 + c] = 0.0;
    h.a[k3 + c] = 0.0;
    const double fe = h.f[k3 + c];
    const double dv = PositiveSpan && v_old == 0.0 ? v_old : h.mass[n] * v_old / span;
    h.ef[k3 + c] -= dv + fe;
    s.force -= fe;
    s.moment_i -= h.x[k3 + j] * fe;
    s.moment_j += h.x[k3 + i] * fe;
}

// The nodes of a run held along global axis c, given as pieces of consecutive nodes (most node
// sets of a meshed face are) or, when they are scattered, as a list.
struct HeldNodes {
    const Piece* pieces = nullptr; // null: the list
    std::int32_t piece_count = 0;
    const std::int32_t* nodes = nullptr;
    std::int32_t count = 0;
};

template <bool PositiveSpan>
void held_nodes_of(const HeldArrays& h, const HeldNodes& nodes, int c, double span, HeldSums& s) {
    const int i = (c + 1) % 3, j = (c + 2) % 3;
    if (nodes.pieces == nullptr) {
        for (std::int32_t q = 0; q < nodes.count; ++q) {
            const std::int64_t n = nodes.nodes[q] - 1;
            if (h.body != nullptr && h.body[n] != 0) continue;
            held_node<PositiveSpan>(h, n, c, i, j, span, s);
        }
        return;
    }
    for (std::int32_t p = 0; p < nodes.piece_count; ++p) {
        const std::int64_t from = nodes.pieces[p].node - 1;
        const std::int64_t to = from + nodes.pieces[p].count;
        if (h.body == nullptr) {
            for (std::int64_t n = from; n < to; ++n)
                held_node<PositiveSpan>(h, n, c, i, j, span, s);
        } else {
            for (std::int64_t n = from; n < to; ++n)
                if (h.body[n] == 0) held_node<PositiveSpan>(h, n, c, i, j, span, s);
        }
    }
}

void held_run(const HeldArrays& h, const HeldNodes& nodes, int c, double span, HeldSums& s) {
    if (span > 0.0)
        held_nodes_of<true>(h, nodes, c, span, s);
    else
        held_nodes_of<false>(h, nodes, c, span, s);
}

bool same_run(const std::int32_t* ia, const double* ra, const std::int32_t* ib, const double* rb) {
    return ia[0] == ib[0] && ia[1] == ib[1] && ia[2] == ib[2] && ia[3] == ib[3] && ia[5] == ib[5] &&
           ra[0] == rb[0] && ra[1] == rb[1] && ra[2] == rb[2];
}

void runs_build() {
    st.runs.clear();
    st.run_nodes.clear();
    st.pieces.clear();
    st.dof_runs.fill(0);
    const std::int32_t* p = ptr(ip_node_ptr_pre);
    const std::int32_t* iw = ptr(ip_node_ipresc);
    const double* rw = ptr(ip_node_rpresc);
    st.first_entry = p[0];
    for (std::int32_t d = 1; d <= 6; ++d) {
        const std::int32_t first = p[d - 1];
        const std::int32_t end = p[6 * std::int64_t{node_total} + d - 1];
        for (std::int32_t k = first; k < end; ++k) {
            const std::int32_t* ir = iw + kPrescribedEntryWords * std::int64_t{k - 1};
            const double* rr = rw + kPrescribedEntryWords * std::int64_t{k - 1};
            st.run_nodes.push_back(ir[4]);
            if (!st.runs.empty() && st.dof_runs[d - 1] < st.runs.size()) {
                Run& last = st.runs.back();
                const std::int64_t l = kPrescribedEntryWords * std::int64_t{last.first - 1};
                if (last.first + last.count == k && same_run(iw + l, rw + l, ir, rr)) {
                    ++last.count;
                    continue;
                }
            }
            st.runs.push_back(Run{k, 1});
        }
        st.dof_runs[d] = st.runs.size();
    }
    // Runs held along a global axis walk their nodes as pieces of consecutive nodes when these
    // are long enough to spare the list.
    for (std::int32_t d = 1; d <= 3; ++d)
        for (std::size_t r = st.dof_runs[d - 1]; r < st.dof_runs[d]; ++r) {
            Run& run = st.runs[r];
            const std::int32_t* ir = iw + kPrescribedEntryWords * std::int64_t{run.first - 1};
            if (ir[0] != 0 || ir[3] != 0) continue;
            const std::int32_t* nodes = st.run_nodes.data() + (run.first - st.first_entry);
            const std::size_t start = st.pieces.size();
            for (std::int32_t q = 0; q < run.count; ++q) {
                if (st.pieces.size() > start &&
                    st.pieces.back().node + st.pieces.back().count == nodes[q])
                    ++st.pieces.back().count;
                else
                    st.pieces.push_back(Piece{nodes[q], 1});
            }
            const auto made = static_cast<std::int32_t>(st.pieces.size() - start);
            if (std::int64_t{made} * kPieceMinimum > run.count) {
                st.pieces.resize(start);
                continue;
            }
            run.piece_first = static_cast<std::int32_t>(start);
            run.piece_count = made;
        }
    st.runs_ready = true;
}

void free_nodes(double t, double dt) {
    const std::int32_t n = node_total;
    if (entries_ready() && !st.runs_ready) runs_build();
    const bool sms = sms_on(), cutoff = cutoff_on();
    if (sms) {
        st.held.assign(3 * static_cast<std::size_t>(n), 1); // storage kept from cycle to cycle
        std::fill(ptr(ip_node_bc), ptr(ip_node_bc) + n, 0);
        std::fill(ptr(ip_sms_bc), ptr(ip_sms_bc) + 3 * std::int64_t{n}, 1);
    }
    if (cutoff) {
        std::fill(ptr(ip_node_bc), ptr(ip_node_bc) + n, 0);
        std::fill(ptr(ip_freq_cut_bc), ptr(ip_freq_cut_bc) + 3 * std::int64_t{n}, 0);
    }
    if (entries_ready()) {
        const PoolGuard guard("the prescribed motion of nodes");
        double* x_all = ptr(ip_node_coord);
        const double* x0_all = ptr(ip_node_ini_coord);
        double* v_all = ptr(ip_node_velo);
        double* a_all = ptr(ip_node_acc);
        const double* f_all = ptr(ip_node_force);
        double* ef_all = ptr(ip_node_eforce);
        const double* mass = ptr(ip_node_mass);
        Activity activity;
        Values values;
        Frame f;
        Local l;
        std::int32_t d = 0;
        // One entry of DOF d on a node without a rigid body.
        const auto entry = [&](std::int32_t k, const std::int32_t* ir, std::int32_t node) {
            const std::int64_t c3 = 3 * std::int64_t{node - 1};
            const double* rr = ptr(ip_node_rpresc) + kPrescribedEntryWords * (k - 1);
            if (ir[3] == 0 && d <= 3) {
                // The global axes: only component d changes, so the frame is not built.
                // The arithmetic is that of the general path below with unit axes.
                const int c = d - 1;
                double* v = v_all + c3;
                const double v_old = v[c];
                double vd;
                if (ir[0] == 0) {
                    vd = 0.0;
                    if (sms) st.held[static_cast<std::size_t>(c3 + c)] = 2;
                } else {
                    values.compute(ir[0], ir[1], true, node, t, dt);
                    vd = ir[1] == kAcceleration ? v_old + rr[0] * values.f * dt : rr[0] * values.f;
                    motion_record(ir[2], d, vd, dt);
                    field_mark(ir, node, d);
                }
                v[c] = vd;
                a_all[c3 + c] = 0.0;
                if (cutoff) at(ip_freq_cut_bc, c3 + d) = 1;
                const double fe = f_all[c3 + c];
                const double span = t < rr[1] + dt ? 2.0 * dt : dt;
                ef_all[c3 + c] -= mass[node - 1] * (v_old - vd) / span + fe;
                // The support takes -fe along axis c; its moment about the origin, x x R as in
                // the general path.
                const double* x = x_all + c3;
                double* rec = output_record(ir[2]);
                rec[c] -= fe;
                const int i = (c + 1) % 3, j = (c + 2) % 3;
                rec[3 + i] -= x[j] * fe;
                rec[3 + j] += x[i] * fe;
                return;
            }
            const double* x = x_all + c3;
            double* v = v_all + c3;
            double* a = a_all + c3;
            const double v_old[3] = {v[0], v[1], v[2]};
            frame_build(ir[3], x, f);
            l.from(f, x, v, a);
            const bool constraint = ir[0] == 0;
            const double sf = rr[0];
            if (!constraint) values.compute(ir[0], ir[1], d <= 3, node, t, dt);
            if (d <= 3) {
                const double* e = f.e[d - 1];
                double& vd = l.v[d - 1];
                // In a function system the node is led back to its initial position.
                const double back = f.kind == kFunctionSystem ? ((x0_all[c3] - x[0]) * e[0] +
                                                                 (x0_all[c3 + 1] - x[1]) * e[1] +
                                                                 (x0_all[c3 + 2] - x[2]) * e[2])
                                                              : 0.0;
                if (constraint) {
                    vd = f.kind == kFunctionSystem ? back / dt : 0.0;
                    if (sms) st.held[static_cast<std::size_t>(c3 + d - 1)] = 2;
                } else if (ir[1] == kAcceleration) {
                    vd += sf * values.f * dt;
                } else if (ir[1] == kDisplacement && f.kind == kFunctionSystem) {
                    vd = (back + sf * values.next) / dt;
                } else {
                    vd = sf * values.f;
                }
                l.a[d - 1] = 0.0;
                if (cutoff) at(ip_freq_cut_bc, c3 + d) = 1;
                if (!constraint) motion_record(ir[2], d, vd, dt);
            } else {
                rotation_set(l, d - 4, constraint, ir[1], sf * values.f, dt, 0.0, false);
            }
            field_mark(ir, node, d);
            global_of(f, l.v, v);
            global_of(f, l.a, a);

            // Reactions: the record keeps what the support takes of the nodal force.
            const double* force = f_all + c3;
            double* rec = output_record(ir[2]);
            const double rg[3] = {x[0] - f.o[0], x[1] - f.o[1], x[2] - f.o[2]};
            double reaction[3];
            if (d <= 3) {
                const double* e = f.e[d - 1];
                const double fe = vec_dot(force, e);
                const double dv =
                    (v_old[0] - v[0]) * e[0] + (v_old[1] - v[1]) * e[1] + (v_old[2] - v[2]) * e[2];
                const double span = t < rr[1] + dt ? 2.0 * dt : dt;
                const double r = mass[node - 1] * dv / span + fe;
                double* ef = ef_all + c3;
                for (int c = 0; c < 3; ++c) {
                    ef[c] -= r * e[c];
                    reaction[c] = -fe * e[c];
                }
            } else {
                for (int c = 0; c < 3; ++c)
                    reaction[c] = -force[c];
            }
            // The moment of the support's reaction about O is rg x R; R x rg would flip the sign
            // of the torque against the force beside it.
            double torque[3];
            vec_cross(rg, reaction, torque);
            for (int c = 0; c < 3; ++c) {
                rec[c] += reaction[c];
                rec[3 + c] += torque[c];
            }
        };
        const std::int32_t* iw = ptr(ip_node_ipresc);
        const double* rw = ptr(ip_node_rpresc);
        const std::int32_t* body = room(ip_node_rigid) >= n ? ptr(ip_node_rigid) : nullptr;
        const std::int32_t* run_node = st.run_nodes.data();
        std::int32_t* cut = cutoff ? ptr(ip_freq_cut_bc) : nullptr;
        for (d = 1; d <= 6; ++d) {
            for (std::size_t r = st.dof_runs[d - 1]; r < st.dof_runs[d]; ++r) {
                const Run& run = st.runs[r];
                const std::int32_t* ir = iw + kPrescribedEntryWords * std::int64_t{run.first - 1};
                const double* rr = rw + kPrescribedEntryWords * std::int64_t{run.first - 1};
                if (!activity.test(rr, ir[5], t, dt)) continue;
                const std::int32_t* nodes = run_node + (run.first - st.first_entry);
                if (ir[0] != 0 || ir[3] != 0 || d > 3) {
                    for (std::int32_t j = 0; j < run.count; ++j)
                        if (body == nullptr || body[nodes[j] - 1] == 0)
                            entry(run.first + j, ir + kPrescribedEntryWords * j, nodes[j]);
                    continue;
                }
                // Nodes held along a global axis: the entry above for this case, with the
                // command's reaction summed once for the run.
                const double span = t < rr[1] + dt ? 2.0 * dt : dt;
                const int c = d - 1, i = (c + 1) % 3, j = (c + 2) % 3;
                HeldSums sums;
                const HeldNodes held_nodes{run.piece_count >= 0 ? st.pieces.data() + run.piece_first
                                                                : nullptr,
                                           run.piece_count, nodes, run.count};
                held_run(HeldArrays{v_all, a_all, ef_all, f_all, x_all, mass, body}, held_nodes, c,
                         span, sums);
                if (sms || cutoff)
                    for (std::int32_t q = 0; q < run.count; ++q) {
                        const std::int32_t node = nodes[q];
                        if (body != nullptr && body[node - 1] != 0) continue;
                        const std::int64_t k3 = 3 * std::int64_t{node - 1} + c;
                        if (sms) st.held[static_cast<std::size_t>(k3)] = 2;
                        if (cutoff) cut[k3] = 1;
                    }
                double* rec = output_record(ir[2]);
                rec[c] += sums.force;
                rec[3 + i] += sums.moment_i;
                rec[3 + j] += sums.moment_j;
            }
        }
    }
    if (sms) {
        std::int32_t* node_bc = ptr(ip_node_bc);
        for (std::int32_t k = 0; k < n; ++k) {
            const std::size_t j = 3 * static_cast<std::size_t>(k);
            const std::int32_t bits = (st.held[j] == 2 ? 1 : 0) + (st.held[j + 1] == 2 ? 2 : 0) +
                                      (st.held[j + 2] == 2 ? 4 : 0);
            node_bc[k] = plane_code(bits);
        }
    }
    symmetry_apply();
    output_lines(t);
    if (st.field_flag && room(ip_node_precoord) >= 3 * std::int64_t{n}) {
        const std::int32_t* flag = ptr(ip_node_predir);
        const double* x = ptr(ip_node_coord);
        const double* v = ptr(ip_node_velo);
        double* pre = ptr(ip_node_precoord);
        for (std::int64_t j = 0; j < 3 * std::int64_t{n}; ++j)
            if (flag[j] != 0) pre[j] = x[j] + v[j] * dt;
    }
    for (std::int32_t c = 1; c <= state.commands; ++c) {
        double* rec = output_record(c);
        std::copy(rec, rec + 3, rec + 6);
        std::copy(rec + 3, rec + 6, rec + 30);
        std::fill(rec, rec + 6, 0.0);
    }
}

} // namespace

namespace bcm {

void apply_reset() {
    st.field_flag = st.predir_set = false;
    std::vector<std::int32_t>().swap(st.held);
    entries_changed();
}

void entries_changed() {
    st.runs_ready = false;
    std::vector<Run>().swap(st.runs);
    std::vector<std::int32_t>().swap(st.run_nodes);
    std::vector<Piece>().swap(st.pieces);
    st.dof_runs.fill(0);
}

} // namespace bcm

void bc_motion_apply(std::int32_t phase) {
    const bool planes =
        symmetry_switches[0] != 0 || symmetry_switches[1] != 0 || symmetry_switches[2] != 0;
    if ((state.commands <= 0 && state.node_entries <= 0 && !planes) || node_total <= 0) return;
    auto& td = time_data;
    td[kHalfStep] = 0.5 * (td[kPreviousStep] + td[kTimeStep]);
    st.field_flag = false;
    const double t = td[kCurrentTime], dt = td[kTimeStep];
    if (phase == 1)
        rigid_nodes(t, dt);
    else if (phase == 2)
        free_nodes(t, dt);
}

} // namespace tervane
