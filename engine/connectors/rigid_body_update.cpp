// The motion of the rigid bodies in one step: forces and moments gathered from the nodes,
// joints, damping pairs, loads and analytic shapes; prescribed motion and symmetry planes;
// velocity, spin, orientation and position advanced; node velocities set so that the nodal
// update that follows moves the nodes with their body; energies, work and rigid.out lines.
#include "connectors/rigid_bodies.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/named_arrays.hpp"
#include "core/progress.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/timers.hpp"
#include "core/vector_tensor.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/run_settings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace tervane {

namespace {

// Null until rigid_energy_sink_set is called; the update tests it before use.
RigidEnergySink energy_sink = nullptr;

// An entry takes ten words in the integer array and ten in the real array, so one entry number
// addresses both.
constexpr std::int32_t kEntryWords = 10;
constexpr std::int32_t kPrescribedOutputWords = 100;
constexpr std::int32_t kComponentWords = 100;
constexpr std::int32_t kMovingShape = 5;
// Single-precision constants of the free-node weight and the mass-change test.
constexpr double kFreeNodeWeight = 9.999999974752427e-7;
// Relative change of a body's node mass sum above which the step counts as a mass change and its
// work is set to 0.
constexpr double kMassChange = 9.999999747378752e-6;

using Vec = std::array<double, 3>;
using Mat = std::array<double, 9>; // row after row: M(i, j) = m[3 i + j]

constexpr Mat kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

Vec operator+(const Vec& a, const Vec& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec operator-(const Vec& a, const Vec& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec operator*(double s, const Vec& a) {
    return {s * a[0], s * a[1], s * a[2]};
}
double dot(const Vec& a, const Vec& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec mul(const Mat& m, const Vec& v) {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}
Vec mul_t(const Mat& m, const Vec& v) { // m^T v
    // The frames keep their axes as rows. mul therefore turns global components into local ones
    // and mul_t turns them back.
    return {m[0] * v[0] + m[3] * v[1] + m[6] * v[2], m[1] * v[0] + m[4] * v[1] + m[7] * v[2],
            m[2] * v[0] + m[5] * v[1] + m[8] * v[2]};
}
Vec load(const double* p) {
    return {p[0], p[1], p[2]};
}
void store(double* p, const Vec& v) {
    p[0] = v[0];
    p[1] = v[1];
    p[2] = v[2];
}
Mat inverse(const Mat& m) {
    Mat r{};
    double det = 0.0;
    double t[9]; // the inverse of the transpose is the transpose of the inverse
    mat3_inverse(m.data(), t, det);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[3 * i + j] = t[3 * j + i];
    return r;
}

// The rotation by |w| dt about w (right-handed), by Rodrigues' formula.
Mat rotation(const Vec& w, double dt) {
    const double s = std::sqrt(dot(w, w));
    // Without spin there is no axis to normalise, and dividing by s would give NaN. As a check of
    // the sense of rotation, a quarter turn about the third axis gives the rows (0, -1, 0), (1, 0,
    // 0), (0, 0, 1), which carries the first axis to the second.
    if (s == 0.0) return kIdentity;
    const Vec n = (1.0 / s) * w;
    const double a = s * dt, c = std::cos(a), sn = std::sin(a), t = 1.0 - c;
    return {t * n[0] * n[0] + c,         t * n[0] * n[1] - sn * n[2], t * n[0] * n[2] + sn * n[1],
            t * n[0] * n[1] + sn * n[2], t * n[1] * n[1] + c,         t * n[1] * n[2] - sn * n[0],
            t * n[0] * n[2] - sn * n[1], t * n[1] * n[2] + sn * n[0], t * n[2] * n[2] + c};
}

// Word w (1-based) of body b's real block.
double* body_reals(std::int32_t b) {
    return ptr(ip_rigid_rdata) + std::int64_t{kRigidRealWords} * (b - 1) - 1;
}

// ---------------------------------------------------------------- prescribed motion

struct Entry {
    const std::int32_t* i; // 10 integers
    // Not const: prescribe keeps the last curve value in r[3] from one step to the next.
    double* r;             // 10 reals
    std::int32_t curve() const { return i[0]; }
    std::int32_t kind() const { return i[1]; }
    std::int32_t about_centre() const { return i[2]; }
    std::int32_t system() const { return i[3]; }
    std::int32_t output() const { return i[4]; }
    std::int32_t function() const { return i[5]; }
    double scale() const { return r[0]; }
    double start() const { return r[1]; }
    double end() const { return r[2]; }
};

struct EntryRange {
    // The default is an empty range, so a loop from first to last does not run.
    std::int64_t first = 1, last = 0;
};

bool prescribed_ready(std::int32_t bodies) {
    // Six offsets per body and six more that close the ranges of the last body.
    return room(ip_rigid_ptr_pre) >= 6 * std::int64_t{bodies} + 6;
}

EntryRange entries(std::int32_t b, std::int32_t k, std::int32_t bodies) {
    if (!prescribed_ready(bodies)) return {};
    // Each of the six directions has its own column of offsets, so the end comes from the same
    // direction of the next body: body 2, direction 3 reads words 9 and 15. A range that leaves
    // either entry array is returned as empty.
    const std::int64_t first = at(ip_rigid_ptr_pre, 6 * std::int64_t{b - 1} + k);
    const std::int64_t last = at(ip_rigid_ptr_pre, 6 * std::int64_t{b} + k) - 1;
    if (first < 1 || last > room(ip_rigid_ipresc) / kEntryWords ||
        last > room(ip_rigid_rpresc) / kEntryWords)
        return {};
    return {first, last};
}

Entry entry(std::int64_t j) {
    return {ptr(ip_rigid_ipresc) + kEntryWords * (j - 1),
            ptr(ip_rigid_rpresc) + kEntryWords * (j - 1)};
}

bool in_window(const Entry& e, double t, double dt) {
    // Equal start and end times would hit a step by chance at best, so the window is widened by
    // one step: 0.5 to 0.5 with dt = 0.01 covers 0.5 to 0.51. Both ends are included.
    const double end = e.start() == e.end() ? e.end() + dt : e.end();
    return e.start() <= t && t <= end;
}

bool enabled(std::int32_t function, double t) {
    // Function 0 means the entry has no switch; otherwise the curve must be above 0 at time t.
    return function == 0 || curve_value(function, t) > 0.0;
}

// The axes of a coordinate system as the rows of a frame, and its origin.
bool system_frame(std::int32_t s, Mat& frame, Vec& origin) {
    // On failure frame and origin are left as they were, so callers that start from the identity
    // keep global axes. In the record the origin fills the first three reals and the axes the next
    // nine.
    if (s < 1 || room(ip_csys_rdat) < std::int64_t{kCsysRecordReals} * s) return false;
    const double* w = ptr(ip_csys_rdat) + std::int64_t{kCsysRecordReals} * (s - 1);
    for (int q = 0; q < 9; ++q)
        frame[static_cast<std::size_t>(q)] = w[3 + q];
    origin = load(w);
    return true;
}

// Frames A (translation) and B (rotation), reference point P and the held rotations.
void frames(std::int32_t b, std::int32_t bodies, double t, double dt, const Vec& centre, Mat& a,
            Mat& rot, Vec& p, std::array<int, 3>& held) {
    // The defaults are global axes and the mass centre as P. Entries found later overwrite earlier
    // ones, so where several are active the last one sets the frame.
    a = rot = kIdentity;
    p = centre;
    held = {0, 0, 0};
    for (std::int32_t k = 1; k <= 6; ++k) {
        const EntryRange range = entries(b, k, bodies);
        for (std::int64_t j = range.first; j <= range.last; ++j) {
            const Entry e = entry(j);
            if (!in_window(e, t, dt)) continue;
            // Set from the time window alone, before the switch function is asked.
            if (k >= 4) held[static_cast<std::size_t>(k - 4)] = 1;
            const std::int32_t system = e.system(), about = e.about_centre();
            if (!enabled(e.function(), t)) continue;
            Mat frame = kIdentity;
            Vec origin{};
            const bool with_system = system != 0 && system_frame(system, frame, origin);
            if (k <= 3) {
                a = frame;
            } else {
                rot = frame;
                // A rotation entry with its own system moves P to the origin of that system unless
                // it asks for the centre. P then differs from the mass centre, which brings in the
                // d terms of the update.
                if (with_system) p = about != 0 ? centre : origin;
            }
        }
    }
}

// Symmetry planes: the motion the body's planes allow.
void symmetry_project(std::int32_t code, Vec& v, Vec& w) {
    if (code <= 0 || code > 7 || room(ip_symm_plane_dir) < 18) return;
    const double* d = ptr(ip_symm_plane_dir);
    // One plane: the velocity loses its normal component and the spin keeps nothing else. With
    // normal (1, 0, 0), v = (2, 3, 4) becomes (0, 3, 4) and w = (5, 6, 7) becomes (5, 0, 0).
    if (code <= 3) {
        const Vec n = load(d + 3 * (code - 1));
        v = v - dot(v, n) * n;
        w = dot(w, n) * n;
    } else if (code <= 6) {
        // Two planes: directions 4 to 6 are the lines along which the body can still slide, and no
        // spin is left.
        const Vec u = load(d + 3 * (code - 1));
        v = dot(v, u) * u;
        w = {0.0, 0.0, 0.0};
    } else {
        // Three planes: sliding along the line of planes 1 and 2 stays possible if that line lies
        // in plane 3, that is, if it is perpendicular to the third normal. Otherwise the body is
        // held completely.
        const Vec u4 = load(d + 9), n3 = load(d + 6);
        v = std::fabs(dot(u4, n3)) < 1e-4 ? dot(v, u4) * u4 : Vec{0.0, 0.0, 0.0};
        w = {0.0, 0.0, 0.0};
    }
}

// The prescribed degrees of freedom override the accelerations; true when any was prescribed.
bool prescribe(std::int32_t b, std::int32_t bodies, double t, double dt, double half,
               const Mat& a_frame, const Mat& b_frame, const Vec& v, const Vec& w, const Vec& d,
               const Mat& j_inv, double m, Vec& acc, Vec& alpha) {
    // Works in the local axes of the two frames, turns prescribed velocities into accelerations
    // and goes back to global axes. It is called once per body and step, because the entries of
    // displacement kind advance their stored curve value here.
    Vec a_loc = mul(a_frame, acc), alpha_loc = mul(b_frame, alpha);
    const Vec v_loc = mul(a_frame, v), w_loc = mul(b_frame, w);
    // 1 is a free direction, 0 a prescribed one; the sums below use it as a factor to pick the
    // computed or the imposed value.
    std::array<int, 6> free{1, 1, 1, 1, 1, 1};
    std::array<double, 6> p{};
    bool any = false;
    for (std::int32_t k = 1; k <= 6; ++k) {
        const auto kk = static_cast<std::size_t>(k - 1);
        const EntryRange range = entries(b, k, bodies);
        for (std::int64_t j = range.first; j <= range.last; ++j) {
            if (!in_window(entry(j), t, dt) || !enabled(entry(j).function(), t)) continue;
            free[kk] = 0;
            any = true;
            const std::int32_t curve = entry(j).curve();
            // Without a curve the direction is held: its target velocity is 0, and this also
            // discards what earlier entries added.
            if (curve == 0) {
                p[kk] = 0.0;
                continue;
            }
            const double f = curve_value(curve, t);
            const double u = k <= 3 ? v_loc[kk] : w_loc[kk - 3];
            const double sigma = entry(j).scale();
            double value = 0.0;
            // The cases turn the curve into a target velocity. Kind 0 gives an acceleration, so
            // with factor 2, curve 3, dt 0.01 and velocity 1 the target is 1.06. Kind 1 gives the
            // velocity itself. The others give a displacement, taken as a difference over dt.
            switch (entry(j).kind()) {
            case 0:
                value = sigma * f * dt + u;
                break;
            case 1:
                value = sigma * f;
                break;
            default: {
                // At the start time a translation gets value 0 here, and the stored curve value is
                // left alone.
                if (k <= 3 && t == time_start) break;
                // The global time is moved to t + dt while the curve is evaluated there, and must
                // be put back at once, since the rest of the step reads it as the step's start
                // time.
                double& now = time_data[kCurrentTime];
                const double saved = now;
                now = t + dt;
                const double f_new = curve_value_fresh(curve, t + dt);
                now = saved;
                // The last curve value lives in the entry itself. A second evaluation in the same
                // step would find no difference and give velocity 0.
                double& f_old = entry(j).r[3];
                value = (f_new - f_old) * sigma / dt;
                f_old = f_new;
                break;
            }
            }
            // Translation targets of several entries add up; for rotations the last entry wins.
            if (k <= 3)
                p[kk] += value;
            else
                p[kk] = value;
        }
    }
    if (!any) return false;
    Vec g{};
    for (int k = 0; k < 3; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        // The acceleration that brings the velocity to its target after v + half * acc. From
        // velocity 2 to target 5 with half = 0.01 it is 300. Free directions give 0.
        g[kk] = (1 - free[kk]) * (p[kk] - v_loc[kk]) / half;
        a_loc[kk] = free[kk] * a_loc[kk] + g[kk];
    }
    // Forcing an acceleration on P while the mass centre lies off P by d loads the body with a
    // moment m a x d. The resulting angular acceleration must be added before the prescribed
    // rotations are imposed, or it would alter them.
    if (dot(d, d) != 0.0) {
        const Vec a_con = mul_t(a_frame, g);
        alpha = alpha + mul(j_inv, m * cross(a_con, d));
        alpha_loc = mul(b_frame, alpha);
    }
    for (int i = 0; i < 3; ++i) {
        const auto ii = static_cast<std::size_t>(i);
        alpha_loc[ii] =
            free[ii + 3] * alpha_loc[ii] + (1 - free[ii + 3]) * (p[ii + 3] - w_loc[ii]) / half;
    }
    acc = mul_t(a_frame, a_loc);
    alpha = mul_t(b_frame, alpha_loc);
    return true;
}

// Reactions, motion and velocity of the prescribed records for their output.
void book(std::int32_t b, std::int32_t bodies, double t, double dt, const Mat& a_frame,
          const Mat& b_frame, const Vec& force, const Vec& torque, const Vec& v) {
    const std::int64_t records = room(ip_presc_data) / kPrescribedOutputWords;
    for (std::int32_t k = 1; k <= 6; ++k) {
        const EntryRange range = entries(b, k, bodies);
        // Directions 1 to 3 and 4 to 6 both map to axes 0 to 2 of their own frame; the axis is a
        // row of that frame.
        const std::size_t axis = static_cast<std::size_t>((k - 1) % 3);
        const Mat& frame = k <= 3 ? a_frame : b_frame;
        const Vec e = {frame[3 * axis], frame[3 * axis + 1], frame[3 * axis + 2]};
        for (std::int64_t j = range.first; j <= range.last; ++j) {
            const Entry r = entry(j);
            const std::int32_t q = r.output();
            if (q < 1 || q > records) continue;
            double* out = ptr(ip_presc_data) + kPrescribedOutputWords * std::int64_t{q - 1} - 1;
            const bool inside = r.start() <= t && t <= r.end();
            if (k <= 3) {
                // Word 20 + k remembers which body was booked last for this direction, so two
                // entries of one body with the same output record do not count its force and
                // motion twice. The update clears these words at the start of each call.
                if (std::lround(out[20 + k]) == b) continue;
                out[20 + k] = b;
                if (!inside) continue;
                const Vec f = dot(force, e) * e;
                for (int i = 0; i < 3; ++i)
                    out[1 + i] -= f[static_cast<std::size_t>(i)];
                // The displacement along the axis is accumulated from step to step, while the
                // velocity is replaced.
                out[12 + k] += dot(v, e) * dt;
                out[15 + k] = dot(v, e);
            } else if (inside) {
                const Vec m = dot(torque, e) * e;
                for (int i = 0; i < 3; ++i)
                    out[4 + i] += m[static_cast<std::size_t>(i)];
            }
        }
    }
}

// ---------------------------------------------------------------- shapes, loads, damping

bool shape_of(const std::int32_t* iw, std::int32_t pid) {
    // A cylinder component belongs to the body of its part (or of the connector it names).
    return iw[0] == kMovingShape && iw[1] == pid;
}

std::int64_t shape_records() {
    // Gives 0 when the real array is too short for the integer records, so the loops over shapes
    // do not run at all.
    const std::int64_t n = room(ip_efc_idata) / kComponentWords;
    return room(ip_efc_rdata) >= n * kComponentWords ? n : 0;
}

double shape_mass(std::int32_t pid) {
    // Adds real word 20 of the records that belong to pid. This lets a body without nodes still
    // pass the tests for an empty body in the update.
    double s = 0.0;
    for (std::int64_t k = 0; k < shape_records(); ++k)
        if (shape_of(ptr(ip_efc_idata) + kComponentWords * k, pid))
            s += ptr(ip_efc_rdata)[kComponentWords * k + 20];
    return s;
}

// Loads of the body's slots at time t: force, torque about p and the slot values and work.
void slot_loads(std::int32_t b, double t, double dt, const Vec& p, const Vec& v, Vec& force,
                Vec& torque) {
    if (room(ip_rigid_iload) < std::int64_t{kRigidLoadWords} * b ||
        room(ip_rigid_rload) < std::int64_t{kRigidLoadWords} * b)
        return;
    // A body block has 100 words per direction and within them ten slots of ten words: direction
    // 2, slot 3 starts 120 words after the base. Curve 0 marks an unused slot.
    const std::int64_t base = std::int64_t{kRigidLoadWords} * (b - 1);
    for (std::int32_t s = 1; s <= 10; ++s)
        for (std::int32_t k = 1; k <= 6; ++k) {
            const std::int64_t o = base + 100 * (k - 1) + 10 * (s - 1);
            const std::int32_t curve = at(ip_rigid_iload, o + 1);
            if (curve == 0) continue;
            const double start = at(ip_rigid_rload, o + 2), end = at(ip_rigid_rload, o + 3);
            if (!(start <= t && t <= end)) continue;
            const double value = at(ip_rigid_rload, o + 1) * curve_value(curve, t);
            const std::int32_t system = at(ip_rigid_iload, o + 2);
            Mat frame = kIdentity;
            Vec origin{};
            const std::size_t axis = static_cast<std::size_t>((k - 1) % 3);
            if (system != 0 && system_frame(system, frame, origin)) {
                // With a system the force acts at its origin along its axis, so it also turns the
                // body about P through the arm origin - p. Without a system it acts at P along a
                // global axis and adds no torque.
                const Vec e = {frame[3 * axis], frame[3 * axis + 1], frame[3 * axis + 2]};
                if (k <= 3) {
                    force = force + value * e;
                    torque = torque + value * cross(origin - p, e);
                    at(ip_rigid_rload, o + 4) = value;
                    // Work is summed with v, the velocity of P at the start of the step. Moment
                    // slots store neither value nor work.
                    at(ip_rigid_rload, o + 5) += dot(e, v) * value * dt;
                } else {
                    torque = torque + value * e;
                }
            } else if (k <= 3) {
                force[axis] += value;
                at(ip_rigid_rload, o + 4) = value;
                at(ip_rigid_rload, o + 5) += value * v[axis] * dt;
            } else {
                torque[axis] += value;
            }
        }
}

// The row is written after the update but stands at the step's start time, so it shows the
// displacement and rotation the body had then.
void text_row(std::int32_t signed_id, const double* rec, const Vec& displacement,
              const Vec& rotation, const Vec& acc, const Vec& force, const Vec& torque) {
    // The sign of the id chooses the file, part bodies in one and connector bodies in the other;
    // the row itself shows the id without sign.
    const int unit = output_file_unit(signed_id > 0 ? OutputFile::RigidOut
                                                    : OutputFile::ConnectorRigidOut);
    std::string line = ffmt::E(time_data[kCurrentTime], 13, 6) + ffmt::I(std::abs(signed_id), 10);
    const auto add = [&line](double x) { line += ffmt::E(x, 13, 5); };
    for (double x : displacement)
        add(x);
    for (int i = 0; i < 3; ++i)
        add(rec[rigid_word::velocity + i]);
    for (double x : acc)
        add(x);
    for (double x : rotation)
        add(x);
    for (int i = 0; i < 3; ++i)
        add(rec[rigid_word::spin + i]);
    for (double x : force)
        add(x);
    for (double x : torque)
        add(x);
    add(rec[rigid_word::external_work]);
    result_line_write(unit, line);
}

// State of a rigid part's elements; asks the part's element list when a check is requested.
double part_status(std::int32_t p) {
    double& s = part_reals(p)[PartReal::rigid_element_status];
    // -1 asks for a new check; any other value is the stored answer and is returned without a look
    // at the elements. The result is 0 as soon as one element has fail flag 0, otherwise 1, which
    // makes the update drop the body's energy.
    if (s != -1.0) return s;
    s = 1.0;
    if (room(ip_part_eptr) <= part_total) return s;
    for (std::int32_t j = at(ip_part_eptr, p); j < at(ip_part_eptr, p + 1); ++j)
        if (element_fail(at(ip_part_elist, 2 * std::int64_t{j} - 1),
                         at(ip_part_elist, 2 * std::int64_t{j})) == 0) {
            s = 0.0;
            break;
        }
    return s;
}

} // namespace

void rigid_energy_sink_set(RigidEnergySink sink) {
    energy_sink = sink;
}

void rigid_body_update(std::int32_t mode) {
    // Each body goes through the same sequence: choose frames and P, gather force and torque about
    // P, find accelerations, impose prescribed motion and symmetry, advance, then write nodes and
    // record. Mode 1 is the start call; mode 0 also writes text rows.
    const std::int32_t bodies = rigid_body_count;
    if (bodies <= 0 || room(ip_rigid_rdata) < std::int64_t{kRigidRealWords} * bodies ||
        room(ip_rigid_nptr) < bodies + 1)
        return;
    timer_start_(kTimerRigidBodies);
    auto& td = time_data;
    const double t = td[kCurrentTime], dt = td[kTimeStep];
    // Velocities advance from the middle of the previous step to the middle of this one. Steps of
    // 0.01 and 0.02 give 0.015.
    const double half = 0.5 * (td[kPreviousStep] + dt);
    td[kHalfStep] = half;
    for (std::int64_t q = 0; q < room(ip_presc_data) / kPrescribedOutputWords; ++q)
        std::fill_n(ptr(ip_presc_data) + kPrescribedOutputWords * q + 20, 6, 0.0);
    // A zero step is left before anything divides by dt.
    if (dt == 0.0) {
        timer_stop_(kTimerRigidBodies);
        return;
    }
    const bool at_start = t == time_start;

    // Damping pairs: c times the velocity difference of their bodies inside their window.
    const std::int32_t pairs = rigid_damping_pairs;
    // These forces are found before the body loop because that loop overwrites the velocities.
    // Both bodies of a pair then see the same force with opposite sign: coefficient 10 and
    // velocities 3 and 1 give 20, taken from the first body and added to the second.
    for (std::int32_t k = 0; k < pairs; ++k) {
        const std::int32_t* iw = ptr(ip_rigid_idamp) + kRigidDampWords * std::int64_t{k};
        double* rw = ptr(ip_rigid_rdamp) + kRigidDampWords * std::int64_t{k};
        const bool on = rw[1] <= t && t <= rw[2];
        for (int i = 0; i < 3; ++i) {
            const double v1 = body_reals(iw[0])[rigid_word::velocity + i];
            const double v2 = iw[1] > 0 ? body_reals(iw[1])[rigid_word::velocity + i] : 0.0;
            rw[3 + i] = on ? rw[0] * (v1 - v2) : 0.0;
        }
    }

    td[kRigidKinetic] = 0.0;
    double external = 0.0;
    bool any_still = false;
    const std::int32_t nodes = node_total;
    const bool have_free = room(ip_node_free) >= nodes;
    const bool have_vecmass = room(ip_node_vecmass) >= 3 * std::int64_t{nodes};
    const bool have_addmass = room(ip_node_addmass) >= nodes;
    const bool have_static = room(ip_node_static) >= nodes;

    for (std::int32_t b = 1; b <= bodies; ++b) {
        const std::int32_t pid = at(ip_rigid_pid, b);
        const std::int32_t first = at(ip_rigid_nptr, b), end = at(ip_rigid_nptr, b + 1);
        // Passes over bodies without nodes. A part body whose shape has mass is kept, a connector
        // body is not.
        if (pid == 0 || (end <= first && (pid < 0 || shape_mass(pid) == 0.0))) continue;
        const std::int32_t signed_id = pid > 0 ? at(ip_part_i2u, pid) : pid;

        double* rec = body_reals(b);
        const Vec c = load(rec + rigid_word::centre);
        Mat a_frame{}, b_frame{};
        Vec p{};
        std::array<int, 3> held{};
        // P must be known before the node pass, since the nodal torque is summed about it.
        frames(b, bodies, t, dt, c, a_frame, b_frame, p, held);

        // Mass sums and the nodal force and torque about P: one node pass.
        double s = 0.0, mx = 0.0, my = 0.0, mz = 0.0;
        Vec f_nodes{}, t_nodes{};
        {
            const std::int32_t* list = ptr(ip_rigid_node);
            const double* mass = ptr(ip_node_mass);
            const double* x = ptr(ip_node_coord);
            const double* f = ptr(ip_node_force);
            const std::int32_t* free_flag = have_free ? ptr(ip_node_free) : nullptr;
            const double* vm = have_vecmass ? ptr(ip_node_vecmass) : nullptr;
            const double* am = have_addmass ? ptr(ip_node_addmass) : nullptr;
            // Plain scalars: this pass and the node update below are the per-node cost.
            const double p0 = p[0], p1 = p[1], p2 = p[2];
            double f0 = 0.0, f1 = 0.0, f2 = 0.0, t0 = 0.0, t1 = 0.0, t2 = 0.0;
            for (std::int32_t j = first; j < end; ++j) {
                const std::int64_t n = list[j - 1] - 1;
                // Free nodes keep about a millionth of their mass in the sums s, mx, my and mz,
                // but their forces and moments below enter in full.
                const double w = free_flag && free_flag[n] == 1 ? kFreeNodeWeight : 1.0;
                const double added = am ? am[n] : 0.0;
                s += w * mass[n];
                mx += w * ((vm ? vm[3 * n] : 0.0) + added);
                my += w * ((vm ? vm[3 * n + 1] : 0.0) + added);
                mz += w * ((vm ? vm[3 * n + 2] : 0.0) + added);
                const double fx = f[3 * n], fy = f[3 * n + 1], fz = f[3 * n + 2];
                const double rx = x[3 * n] - p0, ry = x[3 * n + 1] - p1, rz = x[3 * n + 2] - p2;
                f0 += fx;
                f1 += fy;
                f2 += fz;
                t0 += ry * fz - rz * fy;
                t1 += rz * fx - rx * fz;
                t2 += rx * fy - ry * fx;
            }
            f_nodes = {f0, f1, f2};
            t_nodes = {t0, t1, t2};
        }
        // A body that is only an analytic shape has no nodes but still moves under the
        // reactions its shape collects.
        s += shape_mass(pid);
        // Nothing to move, and the ratios below divide by s.
        if (s == 0.0) continue;

        rec = body_reals(b);
        // Compares the stored sum with the new one. From 100 to 99.9 the ratio is off by about
        // 0.001, far above the limit of 1e-5, so this step's energy difference is not booked as
        // work. At the start time there is no earlier sum to compare with.
        bool mass_changed =
            t > time_start && std::fabs(rec[rigid_word::node_mass_sum] / s - 1.0) > kMassChange;
        rec[rigid_word::node_mass_sum] = s;
        std::int32_t contact = 0;
        double status = 0.0;
        if (pid > 0) {
            contact =
                static_cast<std::int32_t>(std::lround(part_reals(pid)[PartReal::contact_flag]));
            status = part_status(pid);
            if (status == 1.0) mass_changed = true;
        }
        rec = body_reals(b);
        const double m = rec[rigid_word::mass];
        if (m == 0.0) continue;
        const Vec v0 = load(rec + rigid_word::velocity), w0 = load(rec + rigid_word::spin);
        const double ke0_record = rec[rigid_word::kinetic_energy];
        // The impulse left by the previous step: the angular momentum difference caused by turning
        // the inertia. It enters the torque below as h / dt, and lambda is kept for the energy
        // correction.
        const Vec h = load(rec + rigid_word::impulse);
        const double lambda = dot(w0, h);
        Mat ic{};
        for (int q = 0; q < 9; ++q)
            ic[static_cast<std::size_t>(q)] = rec[rigid_word::inertia + q];
        const std::int32_t code = at(ip_rigid_idata, std::int64_t{kRigidIntWords} * (b - 1) + 1);
        const std::int32_t connected =
            at(ip_rigid_idata, std::int64_t{kRigidIntWords} * (b - 1) + 2);
        // The projected copies go into the integration, while v0 and w0 keep the recorded values
        // for the work balance.
        Vec v = v0, w = w0;
        symmetry_project(code, v, w);

        const Vec d = c - p;
        const double d2 = dot(d, d);
        // Moves the inertia from the mass centre to P. With m = 2 and d = (3, 0, 0), 18 is added
        // to the second and third diagonal terms and nothing to the first. For P at the centre d
        // is 0 and the inertia is unchanged.
        Mat ip = ic;
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                ip[static_cast<std::size_t>(3 * i + k)] +=
                    m * ((i == k ? d2 : 0.0) -
                         d[static_cast<std::size_t>(i)] * d[static_cast<std::size_t>(k)]);
        const Mat j_inv = inverse(ip);

        // Force and torque about P: shapes, the carried impulse, nodes, joints, damping, loads.
        Vec force{}, torque{};
        for (std::int64_t k = 0; k < shape_records(); ++k) {
            if (!shape_of(ptr(ip_efc_idata) + kComponentWords * k, pid)) continue;
            double* sw = ptr(ip_efc_rdata) + kComponentWords * k;
            // The collected force acts at the shape's own point, words 21 to 23, hence the moment
            // arm to P. The six load words are cleared after use, otherwise the next step would
            // apply them again.
            const Vec fs = load(sw + 50), ms = load(sw + 53), xs = load(sw + 21);
            force = force + fs;
            torque = torque + ms + cross(xs - p, fs);
            std::fill_n(sw + 50, 6, 0.0);
        }
        torque = torque + (1.0 / dt) * h;
        // Forces from nodes, joints and damping are also kept apart from the total, because the
        // work balance subtracts what they do. Shape loads and slot loads stay out and so end up
        // in the external work.
        Vec f_nj = f_nodes, t_nj = t_nodes;
        if (room(ip_rigid_force) >= 6 * std::int64_t{b}) {
            double* jf = ptr(ip_rigid_force) + 6 * std::int64_t{b - 1};
            f_nj = f_nj + load(jf);
            t_nj = t_nj + load(jf + 3);
            std::fill_n(jf, 6, 0.0);
        }
        for (std::int32_t k = 0; k < pairs; ++k) {
            const std::int32_t* iw = ptr(ip_rigid_idamp) + kRigidDampWords * std::int64_t{k};
            const Vec fd = load(ptr(ip_rigid_rdamp) + kRigidDampWords * std::int64_t{k} + 3);
            if (iw[0] == b)
                f_nj = f_nj - fd;
            else if (iw[1] == b)
                f_nj = f_nj + fd;
        }
        force = force + f_nj;
        torque = torque + t_nj;
        slot_loads(b, t, dt, p, v, force, torque);

        // Accelerations with the effective mass of the directional added masses.
        const double fx = 1.0 + mx / s, fy = 1.0 + my / s, fz = 1.0 + mz / s;
        Vec acc = {force[0] / (m * fx), force[1] / (m * fy), force[2] / (m * fz)};
        Vec alpha = (1.0 / std::max({fx, fy, fz})) * mul(j_inv, torque);
        // Force over mass is the acceleration of the mass centre, but v belongs to P. The point P
        // differs from it by d x alpha, taken without the held rotations.
        if (d2 != 0.0) {
            Vec al = mul(b_frame, alpha);
            for (int i = 0; i < 3; ++i)
                if (held[static_cast<std::size_t>(i)] != 0) al[static_cast<std::size_t>(i)] = 0.0;
            acc = acc + cross(d, mul_t(b_frame, al));
        }
        const bool prescribed =
            prescribe(b, bodies, t, dt, half, a_frame, b_frame, v, w, d, j_inv, m, acc, alpha);

        const Mat r = rotation(w, dt);
        v = v + half * acc;
        w = w + half * alpha;
        // Projected again, since the accelerations may have brought back motion that the planes do
        // not allow. This comes before p_new, so the position stays within the planes as well.
        symmetry_project(code, v, w);
        const Vec p_new = p + dt * v;

        // Node velocities.
        const bool velocity_mode = mode == 1 || signed_id < 0 ||
                                   (connected == 1 && rigid_node_update_mode < 2) ||
                                   (contact != 0 && rigid_node_update_mode <= 0);
        const double w1 = std::fabs(w[0]) + std::fabs(w[1]) + std::fabs(w[2]);
        const double v1 = std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]);
        // 0 is a turning body, 1 one that moves without turning, 2 one at rest. The test is for
        // exactly zero, and the face pass at the end uses the result.
        const std::int32_t still = w1 != 0.0 ? 0 : (v1 != 0.0 ? 1 : 2);
        const bool set_still = !at_start && have_static;
        if (set_still && still != 0) any_still = true;
        {
            const std::int32_t* list = ptr(ip_rigid_node);
            const double* x = ptr(ip_node_coord);
            double* vel = ptr(ip_node_velo);
            double* a = ptr(ip_node_acc);
            std::int32_t* st = have_static ? ptr(ip_node_static) : nullptr;
            const double rdt = 1.0 / dt;
            const double p0 = p[0], p1 = p[1], p2 = p[2];
            const double q0 = p_new[0], q1 = p_new[1], q2 = p_new[2];
            const double u0 = v[0], u1 = v[1], u2 = v[2], w0x = w[0], w1x = w[1], w2x = w[2];
            const double r00 = r[0], r01 = r[1], r02 = r[2], r10 = r[3], r11 = r[4], r12 = r[5],
                         r20 = r[6], r21 = r[7], r22 = r[8];
            const bool start_call = mode == 1;
            for (std::int32_t j = first; j < end; ++j) {
                const std::int64_t n = list[j - 1] - 1;
                const double* xn = x + 3 * n;
                double* vn = vel + 3 * n;
                const double rx = xn[0] - p0, ry = xn[1] - p1, rz = xn[2] - p2;
                double n0, n1, n2;
                // In velocity mode a node gets v + w x r. Otherwise it gets the velocity that
                // carries it in dt exactly to its rotated place: an arm (1, 0, 0) turned by a
                // quarter about a fixed P with dt = 0.5 must reach (0, 1, 0), so the velocity is
                // (-2, 2, 0).
                if (velocity_mode) {
                    n0 = u0 + w1x * rz - w2x * ry;
                    n1 = u1 + w2x * rx - w0x * rz;
                    n2 = u2 + w0x * ry - w1x * rx;
                } else {
                    n0 = (r00 * rx + r01 * ry + r02 * rz + q0 - xn[0]) * rdt;
                    n1 = (r10 * rx + r11 * ry + r12 * rz + q1 - xn[1]) * rdt;
                    n2 = (r20 * rx + r21 * ry + r22 * rz + q2 - xn[2]) * rdt;
                }
                // The call before the first cycle runs with the start step of 1e-20: a change
                // of velocity there is no acceleration.
                double* an = a + 3 * n;
                if (start_call) {
                    an[0] = an[1] = an[2] = 0.0;
                } else {
                    // Uses the old velocity, so it has to stand before vn is overwritten.
                    an[0] = (n0 - vn[0]) * rdt;
                    an[1] = (n1 - vn[1]) * rdt;
                    an[2] = (n2 - vn[2]) * rdt;
                }
                vn[0] = n0;
                vn[1] = n1;
                vn[2] = n2;
                if (set_still) st[n] = still;
            }
        }

        // Inertia in the new orientation, the carried impulse and the energy correction.
        const Vec vc = v + cross(w, d);
        Mat in{};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) {
                // R I R^T, the old inertia turned with the body.
                double sum = 0.0;
                for (int a = 0; a < 3; ++a)
                    for (int q = 0; q < 3; ++q)
                        sum += r[static_cast<std::size_t>(3 * i + a)] *
                               ic[static_cast<std::size_t>(3 * a + q)] *
                               r[static_cast<std::size_t>(3 * k + q)];
                in[static_cast<std::size_t>(3 * i + k)] = sum;
            }
        const Vec icw = mul(ic, w), inw = mul(in, w);
        // What the turned inertia changes in the angular momentum at this spin. It is stored and
        // acts as a torque in the next step; if the body did not rotate, it is 0.
        const Vec h_new = icw - inw;
        const double kinetic = 0.5 * dot(w, icw);
        Vec w_final = w;
        // Rescales the spin to the corrected rotational energy. If the inertia did not change and
        // no impulse is carried, e equals kinetic and the factor is 1. A negative e is cut to 0 so
        // that the root stays real. A prescribed motion is left out, because scaling would alter
        // the imposed spin.
        if (!prescribed && kinetic != 0.0) {
            const double e = dot(w, icw) - 0.5 * (dot(w, h) + lambda + dot(w, inw));
            w_final = std::sqrt(std::max(e, 0.0) / kinetic) * w;
        }
        for (std::int64_t k = 0; k < shape_records(); ++k) {
            if (!shape_of(ptr(ip_efc_idata) + kComponentWords * k, pid)) continue;
            double* sw = ptr(ip_efc_rdata) + kComponentWords * k;
            // The two end points of the shape turn and move with the body. The load point is set
            // between them again: with word 8 equal to 0.25 it lies a quarter of the way from the
            // second point to the first.
            const Vec na = mul(r, load(sw) - p) + p_new, nb = mul(r, load(sw + 3) - p) + p_new;
            store(sw, na);
            store(sw + 3, nb);
            store(sw + 21, nb + sw[8] * (na - nb));
        }

        rec = body_reals(b);
        store(rec + rigid_word::centre, mul(r, c - p) + p_new);
        store(rec + rigid_word::velocity, v);
        store(rec + rigid_word::reference, p_new);
        // The old displacement and rotation are saved before the next lines advance them, because
        // the text row stands at the step's start time.
        const Vec displacement0 = load(rec + rigid_word::displacement);
        const Vec rotation0 = load(rec + rigid_word::rotation);
        store(rec + rigid_word::displacement, load(rec + rigid_word::displacement) + dt * v);
        store(rec + rigid_word::spin, w_final);
        store(rec + rigid_word::rotation, load(rec + rigid_word::rotation) + dt * w_final);
        store(rec + rigid_word::centre_velocity, vc);
        store(rec + rigid_word::impulse, h_new);
        for (int q = 0; q < 9; ++q)
            rec[rigid_word::inertia + q] = in[static_cast<std::size_t>(q)];

        double ke = 0.0, ke0 = ke0_record;
        // A part body with status 1 contributes no kinetic energy. Its old energy is set to 0 too,
        // so the loss does not show up as work.
        if (pid < 0 || status != 1.0) {
            ke = kinetic + 0.5 * m * dot(vc, vc);
            td[kRigidKinetic] += ke;
        } else {
            ke0 = 0.0;
        }
        // External work is the energy gained beyond what the nodal forces and torques did, with
        // the mean of old and new velocities. From energy 10 to 13 with 2 from the nodes, 1 is
        // left. After a mass change it is 0.
        const double work =
            mass_changed ? 0.0
                         : ke - ke0 - 0.5 * half * (dot(v0 + v, f_nj) + dot(w0 + w_final, t_nj));
        rec[rigid_word::external_work] += work;
        rec[rigid_word::kinetic_energy] = ke;
        external += work;
        // The regular call writes the text row and books the prescribed records. The start call
        // writes no row and books just at the start time.
        if (mode == 0) {
            if (echo_enabled != 0 && text_cycle_due())
                text_row(signed_id, rec, displacement0, rotation0, acc, force, torque);
            book(b, bodies, t, dt, a_frame, b_frame, force, torque, v);
        } else if (at_start) {
            book(b, bodies, t, dt, a_frame, b_frame, force, torque, v);
        }
    }

    // Faces whose nodes all belong to still bodies.
    const std::int32_t faces = face_total;
    if (faces > 0 && room(ip_face_static) >= faces) {
        std::int32_t* fs = ptr(ip_face_static);
        // Cleared on each call, so flags from an earlier step do not survive when no body is still
        // any more.
        std::fill_n(fs, faces, 0);
        if (!at_start && any_still && have_static && room(ip_face_1) >= 6 * std::int64_t{faces}) {
            const std::int32_t* f1 = ptr(ip_face_1);
            const std::int32_t* st = ptr(ip_node_static);
            for (std::int32_t f = 0; f < faces; ++f) {
                const std::int32_t* c = f1 + 6 * std::int64_t{f};
                // A triangle has 0 as its fourth corner; the third is then tested twice instead of
                // reading node 0. The face gets state 1 or 2 when its corners agree on it.
                const std::int32_t fourth = c[3] != 0 ? c[3] : c[2];
                const std::int32_t s0 = st[c[0] - 1];
                if ((s0 == 1 || s0 == 2) && st[c[1] - 1] == s0 && st[c[2] - 1] == s0 &&
                    st[fourth - 1] == s0)
                    fs[f] = s0;
            }
        }
    }
    // Hands over the kinetic energy of the bodies and the external work of this call alone; a
    // running total is kept per body in its record.
    if (energy_sink) energy_sink(td[kRigidKinetic], external);
    timer_stop_(kTimerRigidBodies);
}

} // namespace tervane
