// The tie records of breakable *MERGE ties and the failure pass at the end of each cycle.
#include "connectors/merge_failure.hpp"
#include "connectors/merge_lanes.hpp"

#include "connectors/merge_common.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/lane_width.hpp"
#include "core/lanes.hpp"
#include "core/messages.hpp"
#include "core/node_ids.hpp"
#include "core/pools.hpp"
#include "core/run_phase.hpp"
#include "core/timers.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
#include "functions/function_eval.hpp"
#include "model/curves.hpp"
#include "model/face_shapes.hpp"
#include "model/faces.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <immintrin.h>

namespace tervane {

double merge_interface_energy = 0.0;

namespace {

// The cohesive pass's note on the types of the tie records (merge_types_note).
struct TypesNote {
    const std::int32_t* ifail = nullptr;
    std::int32_t count = 0;
    std::uint64_t growths = 0;
    bool all_cohesive = false;
};
TypesNote types_note;

// Whether the note says that every one of the count records is cohesive; the note is gone
// afterwards.
bool types_all_cohesive(std::int32_t count) {
    const TypesNote note = types_note;
    types_note = TypesNote{};
    return note.all_cohesive && note.count == count && note.ifail == ptr(ip_merge_ifail) &&
           note.growths == pool_growth_count(Pool::i);
}

} // namespace

void merge_types_note(bool all_cohesive) {
    types_note = TypesNote{ptr(ip_merge_ifail), merge_tie_count, pool_growth_count(Pool::i),
                           all_cohesive};
}

void merge_failure_reset() {
    merge_interface_energy = 0.0;
    types_note = TypesNote{};
}

namespace {

using namespace merge;
namespace ti = merge_tie;
namespace tr = merge_tie_real;
namespace mr = merge_rec;

constexpr std::int32_t kMessageInvalidFunction = 143;
// The message ids of the failure definitions are 8000 + their type.
constexpr std::int32_t kFailureMessageBase = 8000;
// Context slots of the function language read by "fnorm" and "ftang".
constexpr int kContextMergeNormal = 185;
constexpr int kContextMergeShear = 186;

// One tie record, its words counted from 1.
struct Tie {
    std::int32_t* iw;
    double* rw;
    explicit Tie(std::int32_t j) : Tie(ptr(ip_merge_ifail), ptr(ip_merge_rfail), j) {}
    // From the array bases a pass takes once.
    Tie(std::int32_t* ifail, double* rfail, std::int32_t j)
        : iw(ifail + std::int64_t{kMergeFailInts} * (j - 1)),
          rw(rfail + std::int64_t{kMergeFailReals} * (j - 1)) {}
    std::int32_t& i(int w) const { return iw[w - 1]; }
    double& r(int w) const { return rw[w - 1]; }
};

// MergeRecord k, its words counted from 1.
struct Record {
    double* w;
    explicit Record(std::int32_t k) : Record(ptr(ip_merge_data), k) {}
    explicit Record(double* words) : w(words) {}
    Record(double* data, std::int32_t k) : w(data + std::int64_t{kMergeRecordWords} * (k - 1)) {}
    double& operator[](int word) const { return w[word - 1]; }
};

// The failure definition a *MERGE definition names: its input instance (0 for none), type and
// parameters p1 to p6.
struct Failure {
    std::int32_t instance = 0, type = 0;
    double p[6] = {};
};

Failure failure_of(std::int32_t c) {
    Failure f;
    // The refinement interface definition and the automatic merge have no command fields.
    if (c < 1 || c > merge_command_count) return f;
    const std::int32_t id = command_int(c, 6);
    if (id == 0) return f;
    for (std::int32_t r = 1; r <= cmd::count(kMergeFailureKeyword); ++r) {
        if (int_word(kMergeFailureKeyword, r, 1) != id) continue;
        f.instance = r;
        f.type = int_word(kMergeFailureKeyword, r, 2);
#pragma GCC unroll 8
        for (int k = 0; k < 6; ++k)
            f.p[k] = real_word(kMergeFailureKeyword, r, k + 1);
        return f;
    }
    return f;
}

std::int32_t nearest(double v) {
    return static_cast<std::int32_t>(std::lround(std::clamp(v, -2.0e9, 2.0e9)));
}

// The set-up rules of the parameters, by type.
void failure_parameters(Failure& f, double area) {
    double* p = f.p;
    switch (f.type) {
    case kMergeCohesive:
        // A reference length that is not positive would take the root of a negative ratio.
        if (p[4] > 0.0 && p[4] < std::sqrt(area)) {
            const double factor = std::sqrt(p[4] / std::sqrt(area));
            p[0] *= factor;
            p[1] *= factor;
        }
        break;
    case kMergeForce:
    case kMergeBolt:
        for (int k : {0, 1})
            if (p[k] == 0.0) p[k] = 1.0e20;
        for (int k : {2, 3})
            if (p[k] == 0.0) p[k] = 2.0;
        break;
    case kMergeFunction: {
        const std::int32_t id = nearest(p[0]);
        p[1] = curve_index(id, 0);
        if (p[1] == 0.0)
            msg_error_entity(kFailureMessageBase + kMergeFunction, f.instance, 0, 2,
                             kMessageInvalidFunction, 1, id, 0, 0);
        break;
    }
    default:
        break;
    }
}

// The end nodes of the master-face edge next to the foot (s, t): the split-check pair.
void split_check_pair(std::int32_t face, double s, double t, std::int32_t& e1, std::int32_t& e2) {
    std::int32_t c[4];
#pragma GCC unroll 8
    for (int k = 0; k < 4; ++k) {
        const std::int32_t n = at(ip_face_1, 6 * std::int64_t{face - 1} + k + 1);
        c[k] = n != 0 && at(ip_split_n2g, 2 * std::int64_t{n} - 1) > 0 ? n : 0;
    }
    e1 = e2 = 0;
    if (at(ip_face_1, 6 * std::int64_t{face - 1} + 5) % 2 == 1) {
        const double u = 1.0 - s - t;
        if (s < 0.01) {
            e1 = t > 0.01 ? c[1] : 0;
            e2 = u > 0.01 ? c[2] : 0;
        } else if (t < 0.01) {
            e1 = u > 0.01 ? c[2] : 0;
            e2 = s > 0.01 ? c[0] : 0;
        } else if (u < 0.01) {
            e1 = s > 0.01 ? c[0] : 0;
            e2 = t > 0.01 ? c[1] : 0;
        }
    } else {
        const double xi = s, eta = t;
        if (xi < -0.99) {
            e1 = eta < 0.99 ? c[0] : 0;
            e2 = eta > -0.99 ? c[3] : 0;
        } else if (xi > 0.99) {
            e1 = eta < 0.99 ? c[1] : 0;
            e2 = eta > -0.99 ? c[2] : 0;
        }
        if (eta < -0.99) {
            if (xi < 0.99) e1 = c[0];
            if (xi > -0.99) e2 = c[1];
        } else if (eta > 0.99) {
            if (xi < 0.99) e1 = c[3];
            if (xi > -0.99) e2 = c[2];
        }
    }
    if (e1 == 0) {
        e1 = e2;
        e2 = 0;
    }
}

// The node arrays a pass reads, and the tie and definition records it works on. None of
// them moves during a pass.
struct PassArrays {
    const double* mass = ptr(ip_node_mass);
    const double* acc = ptr(ip_node_acc);
    const std::int32_t* free_flag = room(ip_node_free) >= node_total ? ptr(ip_node_free) : nullptr;
    const std::int32_t* face_ext = ptr(ip_face_ext);
    std::int32_t* ifail = ptr(ip_merge_ifail);
    double* rfail = ptr(ip_merge_rfail);
    double* data = ptr(ip_merge_data);

    const double* x = ptr(ip_node_coord);
    const std::int32_t* face1 = ptr(ip_face_1);

    Tie tie(std::int32_t j) const { return Tie(ifail, rfail, j); }
    Record record(std::int32_t k) const { return Record(data, k); }
};

// Asks the cache for what the geometry of an intact tie will read: its face's corners and slave
// lie in other arrays, each reached through the last. A copy of the pass's bases, held apart
// from PassArrays (which the sweep's callbacks see) so that they can stay in registers. Inlined
// by force: out of line, a function that only prefetches counts as free of effects and its
// calls are dropped.
class SweepPrefetch {
  public:
    explicit SweepPrefetch(const PassArrays& a)
        : ifail_(a.ifail), rfail_(a.rfail), face1_(a.face1), x_(a.x), acc_(a.acc), mass_(a.mass) {}

    [[gnu::always_inline]] void operator()(std::int32_t j) const {
        const std::int32_t* iw = ifail_ + std::int64_t{kMergeFailInts} * (j - 1);
        const std::int32_t f = iw[ti::face - 1];
        if (iw[ti::state - 1] != 0 || f == 0) return;
        // The record's 20 words span three cache lines wherever it starts.
        const double* rw = rfail_ + std::int64_t{kMergeFailReals} * (j - 1);
        __builtin_prefetch(rw);
        __builtin_prefetch(rw + 8);
        __builtin_prefetch(rw + 16);
        // A missing corner (0) or slave only asks for a line before the array.
        const std::int32_t* c = face1_ + 6 * std::int64_t{f - 1};
#pragma GCC unroll 8
        for (int k = 0; k < 4; ++k)
            x_.read(c[k]);
        const std::int32_t n = iw[ti::node - 1];
        acc_.read(n);
        mass_.read(n);
    }

  private:
    const std::int32_t* ifail_;
    const double* rfail_;
    const std::int32_t* face1_;
    NodeLines<3, double> x_, acc_;
    NodeLines<1, double> mass_;
};

[[gnu::always_inline]] inline bool takes_part(const Tie& tie, const std::int32_t* face_ext,
                                              const std::int32_t* free_flag) {
    const std::int32_t f = tie.i(ti::face);
    return tie.i(ti::state) == 0 && f != 0 && face_ext[f - 1] != 0 &&
           !(free_flag && free_flag[tie.i(ti::node) - 1] == 1);
}
[[gnu::always_inline]] inline bool takes_part(const Tie& tie, const PassArrays& a) {
    return takes_part(tie, a.face_ext, a.free_flag);
}

// F = m a - f: the force the tie exerted on its slave node in the cycle.
void tie_force(const Tie& tie, const PassArrays& a, double* F) {
    const std::int64_t n = tie.i(ti::node) - 1;
#pragma GCC unroll 8
    for (int d = 0; d < 3; ++d)
        F[d] = a.mass[n] * a.acc[3 * n + d] - tie.r(tr::own_force + d);
}

// Unit normal of the master face at the foot, with the face's orientation.
void foot_normal(const Tie& tie, double* n) {
    const double s = tie.r(tr::s), t = tie.r(tr::t);
    double local[3] = {s, t, 1.0 - s - t};
    face_normal_at(tie.i(ti::face), local, n);
}

// geo.F(d) and geo.n(d): the tie force and the normal at the foot (TieBlocks). A geometry
// from the lanes may bring fn and the tangential terms already formed, by these operations.
template <class G> [[gnu::always_inline]] inline void add_force(const Record& rec, const G& geo) {
    if constexpr (G::kQuiet) {
        rec[mr::normal] -= geo.fn();
#pragma GCC unroll 8
        for (int d = 0; d < 3; ++d) {
            rec[mr::force + d] += geo.F(d);
            rec[mr::tangent + d] += geo.tangent(d);
        }
        return;
    }
    const double fn = geo.F(0) * geo.n(0) + geo.F(1) * geo.n(1) + geo.F(2) * geo.n(2); // vec_dot
    rec[mr::normal] -= fn;
#pragma GCC unroll 8
    for (int d = 0; d < 3; ++d) {
        rec[mr::force + d] += geo.F(d);
        rec[mr::tangent + d] += geo.F(d) - fn * geo.n(d);
    }
}

// s / p with a zero stress counting 0 whatever the strength.
double stress_ratio(double s, double p) {
    return s == 0.0 ? 0.0 : s / p;
}

std::int32_t split_members(std::int32_t node) {
    const std::int32_t g = at(ip_split_n2g, 2 * std::int64_t{node});
    return g > 0 ? at(ip_split_idata,
                      std::int64_t{split_group::kWords} * (g - 1) + split_group::kPieces)
                 : 0;
}

void release(std::int32_t j, const Tie& tie) {
    const std::int32_t node = tie.i(ti::node);
    if (echo_enabled != 0)
        echo_write_line("Releasing merged node " + ffmt::I(node_i2u(node), 8) + " at time " +
                        ffmt::E(time_data[kCurrentTime], 11, 3));
    at(ip_merge_n2f, node) = -j;
    tie.i(ti::state) = 1;
    contact_update_request = 1;
    if (room(ip_jcon1) < 2 * std::int64_t{node} + 1) return;
    const std::int32_t first = at(ip_jcon1, 2 * std::int64_t{node} - 1);
    const std::int32_t end = at(ip_jcon1, 2 * std::int64_t{node} + 1);
    for (std::int32_t e = first; e < end; ++e) {
        const double w = e == first ? 1.0 : 0.0;
        if (e == first) at(ip_jcon2, e) = node;
        for (int k = 1; k <= 3; ++k)
            at(ip_scon2, 3 * std::int64_t{e - 1} + k) = w;
    }
}

// The stresses of the cohesive criterion from the tie force F and the unit normal n.
struct CohesiveStress {
    bool stressed = false; // a tie without tributary area has no stress to judge
    double sn = 0.0, tau = 0.0, mode_ratio = 0.0;
};

// The criterion r of the stresses against the strengths p1 and p2.
inline double cohesive_ratio(const CohesiveStress& c, double p1, double p2) {
    const double a = stress_ratio(c.sn, p1), b = stress_ratio(c.tau, p2);
    return std::sqrt(a * a + b * b);
}

// True when the stresses are at most half the strengths: then r <= sqrt(1/2) < 1 whatever the
// rounding (subnormal strengths included), so the tie cannot fail on them and r is not needed.
// Never true for a positive stress against a strength that is zero, negative or NaN.
inline bool far_from_strength(const CohesiveStress& c, double p1, double p2) {
    return c.sn <= 0.5 * p1 && c.tau <= 0.5 * p2;
}

[[gnu::always_inline]] inline CohesiveStress cohesive_stress(const Tie& tie, const double* F,
                                                             const double* n) {
    CohesiveStress c;
    const double A = tie.r(tr::area);
    if (!(A > 0.0)) return c;
    c.stressed = true;
    double T[3];
#pragma GCC unroll 8
    for (int d = 0; d < 3; ++d)
        T[d] = -F[d] / A;
    const double dn = vec_dot(T, n);
    c.sn = std::max(dn, 0.0);
    c.tau = std::sqrt(std::max(vec_dot(T, T) - dn * dn, 0.0));
    if (c.sn + c.tau > 0.0) c.mode_ratio = c.sn / std::sqrt(c.sn * c.sn + c.tau * c.tau);
    return c;
}

// A stressed tie (record words rw) into its definition's largest stresses, and its mode ratio.
[[gnu::always_inline]] inline void book_stresses(const Record& rec, double* rw,
                                                 const CohesiveStress& c) {
    rec[mr::normal_stress] = std::max(rec[mr::normal_stress], c.sn);
    rec[mr::shear_stress] = std::max(rec[mr::shear_stress], c.tau);
    if (c.sn + c.tau > 0.0) rw[tr::mode_ratio - 1] = c.mode_ratio;
}

// The failure sweep of one cohesive tie: true when it fails.
template <class G>
[[gnu::always_inline]] inline bool cohesive_fails(const Tie& tie, const Record& rec, const G& geo) {
    const CohesiveStress c = geo.stress();
    const double A = tie.r(tr::area);
    if (c.stressed) book_stresses(rec, tie.rw, c);
    const std::int32_t e1 = tie.i(ti::split_check1), e2 = tie.i(ti::split_check2);
    const bool split = e1 != 0 && split_members(e1) > 1 && (e2 == 0 || split_members(e2) > 1);
    const double p1 = tie.r(tr::p1), p2 = tie.r(tr::p2);
    if (split)
        rec[mr::separated_area] += A;
    else if (!c.stressed || far_from_strength(c, p1, p2))
        return false;
    double r = c.stressed ? cohesive_ratio(c, p1, p2) : 0.0;
    if (split) r += 1.0;
    if (!(r >= 1.0)) return false;
#pragma GCC unroll 8
    for (int d = 0; d < 3; ++d)
        tie.r(tr::failure_force + d) = geo.F(d) / r;
    return true;
}

// Length of the definition's tangential force sum.
double tangential(const Record& rec) {
    const double* t = &rec[mr::tangent];
    return std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
}

bool force_fails(const Tie& tie, const Record& rec) {
    if (rec[mr::failed] == 1.0) return true;
    const double r = std::sqrt(std::pow(rec[mr::normal] / tie.r(tr::p1), tie.r(tr::p3)) +
                               std::pow(tangential(rec) / tie.r(tr::p2), tie.r(tr::p4)));
    if (!(r >= 1.0)) {
        rec[mr::failed] = 0.0;
        return false;
    }
    const double p5 = tie.r(tr::p5);
    if (p5 == 0.0) {
        rec[mr::failed] = 1.0;
        return true;
    }
    rec[mr::failed] = rec[mr::failed_before] + time_data[kTimeStep] / p5;
    return rec[mr::failed] >= 1.0;
}

bool function_fails(const Tie& tie, const Record& rec) {
    eval_context[kContextMergeNormal] = rec[mr::normal];
    eval_context[kContextMergeShear] = tangential(rec);
    // Evaluated afresh: the per-time value of the function was taken before this pass's sums.
    const double v =
        curve_value_fresh(static_cast<std::int32_t>(tie.r(tr::p2)), time_data[kCurrentTime]);
    if (v >= 1.0) {
        rec[mr::failed] = 1.0;
        return true;
    }
    return rec[mr::failed] == 1.0;
}

bool bolt_fails(const Tie& tie, const Record& rec) {
    if (rec[mr::failed] == 1.0) return true;
    double b[3] = {rec[mr::bolt_axis], rec[mr::bolt_axis + 1], rec[mr::bolt_axis + 2]};
    double length = 0.0;
    vec_normalize(b, length);
    const double G[3] = {rec[mr::force], rec[mr::force + 1], rec[mr::force + 2]};
    const double gb = vec_dot(G, b);
    double axial = 0.0, shear = 0.0;
#pragma GCC unroll 8
    for (int d = 0; d < 3; ++d) {
        const double ga = gb * b[d];
        axial += ga * ga;
        shear += (G[d] - ga) * (G[d] - ga);
    }
    const double r = std::sqrt(std::pow(std::sqrt(axial) / tie.r(tr::p1), tie.r(tr::p3)) +
                               std::pow(std::sqrt(shear) / tie.r(tr::p2), tie.r(tr::p4)));
    rec[mr::failed] = r >= 1.0 ? 1.0 : 0.0;
    return r >= 1.0;
}

// The intact ties of one sweep are taken a block at a time in record order. Their forces,
// face normals at the foot and, for cohesive ties, the stresses of the criterion are formed
// side by side over the ties on plain 3- and 4-node faces, each lane doing the scalar
// operations of tie_force, face_normal_at and cohesive_stress in their order; the sums into
// the records, the criteria and the releases follow one tie at a time in record order. None
// of what the lanes read changes within a sweep.
constexpr int kTieBlock = 32;
// Room for the lanes after the last tie: a group of lanes beyond it repeats that tie.
constexpr int kTieRoom = kTieBlock + 8;

// Every column of a group fills whole cache lines, and the first starts on one: the lanes'
// loads and stores of N ties from a multiple of N never straddle two lines.
static_assert(kTieRoom * sizeof(double) % 64 == 0);

// The ties of one corner count: inputs per tie, results per tie.
struct TieGroup {
    int count = 0;
    alignas(64) double* rw[kTieRoom];
    // The rows of the face's corners in the coordinates, of the slave in the accelerations
    // and its mass, taken where the staging asks the cache for them.
    const double* corner[4][kTieRoom];
    const double* acc[kTieRoom];
    const double* mass[kTieRoom];
    double flip[kTieRoom]; // 1 where the face is taken the other way round
    // Results: force, normal, 1 where the normal needs the general path, and the stresses.
    double F[3][kTieRoom], n[3][kTieRoom], general[kTieRoom];
    double area[kTieRoom];                   // the tributary area, read with the own force
    double t1[3][kTieRoom], t2[3][kTieRoom]; // the face tangents, between the loops
    double stressed[kTieRoom], sn[kTieRoom], tau[kTieRoom], mode[kTieRoom];
    // With the stresses also what the booking of a quiet tie (QuietGeometry) adds into its
    // record, a row per tie laid out as the record words it meets: the force and the normal
    // force fn of add_force (words 1 to 4), its tangential force and a 0 (words 5 to 8), and
    // sn, tau, the mode ratio and 1 where the tie is a candidate, stressed, far from its
    // strengths and on a plain normal. The quiet flag is 0 everywhere when the group has no
    // stresses.
    struct Sums {
        double force[4], tangent[4], stress[4];
    };
    Sums sums[kTieRoom]; // rows of 96 bytes: each four-word step within one line
    double* rec[kTieRoom]; // the record of the tie's definition
    // 1 for a tie of the failure sweep without a split check: quiet if its lane finds it so.
    double candidate[kTieRoom];

    void pad() {
        if (count == 0) return;
        const int last = count - 1;
        for (int k = count; k % 8 != 0; ++k) {
            rw[k] = rw[last];
            flip[k] = flip[last];
            candidate[k] = candidate[last];
            for (auto& c : corner)
                c[k] = c[last];
            acc[k] = acc[last];
            mass[k] = mass[last];
        }
    }
};
// No member of another size between the columns has put the last off its line.
static_assert(offsetof(TieGroup, candidate) % 64 == 0);

// One group of C corners: the force of tie_force, the normal of face_normal_at and, with
// `stresses`, the values of cohesive_stress. Each step is a loop of its own, its values kept
// in the group between loops: a loop body that is one short chain lets the groups of a loop
// overlap, where one long body waits on its roots and divisions in turn.
// Four vectors of N lanes into the rows from `first`, `stride` doubles apart: row q takes lane q
// of each vector, in order. Only data moves.
template <int N>
[[gnu::always_inline]] inline void lanes_to_rows4(const V<N>* v, double* first, int stride) {
    if constexpr (N == 4 && kFourLaneRows) {
        V<4> rows[4];
        detail::transpose_4x4(v, rows);
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q)
            lanes_store<4>(first + stride * q, rows[q]);
    } else {
#pragma GCC unroll 8
        for (int q = 0; q < N; ++q)
#pragma GCC unroll 4
            for (int c = 0; c < 4; ++c)
                first[stride * q + c] = lane<N>(v[c], q);
    }
}

// The six sums as they stand, taken into registers here and left as they are. The compiler
// otherwise forms each sum whole where it is stored, after every corner row has been read:
// then the twelve corner columns are held at once, and most go onto the stack.
template <int N> [[gnu::always_inline]] inline void hold_sums(V<N>* t1, V<N>* t2) {
    if constexpr (N == 4 && kFourLaneRows)
        asm("" : "+x"(t1[0]), "+x"(t1[1]), "+x"(t1[2]), "+x"(t2[0]), "+x"(t2[1]), "+x"(t2[2]));
}

// std::clamp(v, -1.0, 1.0) in every lane, its two tests one after the other (a value below -1
// is -1, which the second test leaves). At four lanes each test is one instruction: vmaxpd
// gives its first operand where that is the greater, else the second (v itself when v is NaN
// or equal), and vminpd the first where that is the smaller; the compiler formed each as a
// comparison and a blend.
template <int N> [[gnu::always_inline]] inline V<N> clamp_unit(const V<N>& v) {
    const V<N> low = lanes_splat<N>(-1.0), high = lanes_splat<N>(1.0);
    if constexpr (N == 4 && kFourLaneRows) {
        V<N> above, r;
        asm("vmaxpd %2, %1, %0" : "=x"(above) : "x"(low), "x"(v));    // low > v ? low : v
        asm("vminpd %2, %1, %0" : "=x"(r) : "x"(high), "x"(above));  // high < above ? high : above
        return r;
    } else {
        const V<N> above = pick<N>(v < low, low, v);
        return pick<N>(high < above, high, above);
    }
}

// The force of tie_force for the N ties from b, and their tributary areas.
template <int N> [[gnu::always_inline]] inline void tie_forces(TieGroup& g, int b) {
    const V<N> m = lanes_from<N>([&](int q) { return *g.mass[b + q]; });
    V<N> acc[3], words[4];
    rows_triples<N>(g.acc + b, acc);
    static_assert(tr::own_force == tr::area + 1);
    group_words4<N>(g, b, tr::area, words);
    lanes_store<N>(&g.area[b], words[0]);
#pragma GCC unroll 8
    for (int d = 0; d < 3; ++d)
        lanes_store<N>(&g.F[d][b], m * acc[d] - words[1 + d]);
}

template <int N, int C> [[gnu::always_inline]] inline void tie_lanes(TieGroup& g, bool stresses) {
    const V<N> zero = lanes_splat<N>(0.0), one = lanes_splat<N>(1.0);
    // A quadrilateral's forces are formed beside its unit tangents, whose roots and divisions
    // leave room for them.
    if constexpr (C == 3)
        for (int b = 0; b < g.count; b += N)
            tie_forces<N>(g, b);
    // The face tangents at the foot.
    for (int b = 0; b < g.count; b += N) {
        V<N> t1[3], t2[3];
        if constexpr (C == 3) {
            V<N> xc[3][3];
#pragma GCC unroll 8
            for (int k = 0; k < 3; ++k)
                rows_triples<N>(g.corner[k] + b, xc[k]);
#pragma GCC unroll 8
            for (int d = 0; d < 3; ++d) {
                const V<N> x0 = xc[0][d], x1 = xc[1][d], x2 = xc[2][d];
                t1[d] = 0.0 + 1.0 * x0;
                t1[d] += 0.0 * x1;
                t1[d] += -1.0 * x2;
                t2[d] = 0.0 + 0.0 * x0;
                t2[d] += 1.0 * x1;
                t2[d] += -1.0 * x2;
            }
        } else {
            V<N> st[2];
            group_words2<N>(g, b, tr::s, st);
            const V<N> s = st[0], t = st[1];
            // std::clamp to [-1, 1], as quad4_face_derivatives takes the foot.
            const V<N> cx = clamp_unit<N>(s), ce = clamp_unit<N>(t);
#pragma GCC unroll 8
            for (int d = 0; d < 3; ++d)
                t1[d] = t2[d] = zero;
#pragma GCC unroll 8
            for (int k = 0; k < 4; ++k) {
                const double sx = kQuad4Sign[k][0], se = kQuad4Sign[k][1];
                const V<N> ds1 = sx * (1.0 + se * ce) / 4.0;
                const V<N> ds2 = se * (1.0 + sx * cx) / 4.0;
                V<N> xk[3];
                rows_triples<N>(g.corner[k] + b, xk);
#pragma GCC unroll 8
                for (int d = 0; d < 3; ++d) {
                    t1[d] += ds1 * xk[d];
                    t2[d] += ds2 * xk[d];
                }
                hold_sums<N>(t1, t2);
            }
        }
#pragma GCC unroll 8
        for (int d = 0; d < 3; ++d) {
            lanes_store<N>(&g.t1[d][b], t1[d]);
            lanes_store<N>(&g.t2[d][b], t2[d]);
        }
    }
    if constexpr (C == 4) {
        // The quadrilateral's tangents made unit, and the test of how parallel they are.
        for (int b = 0; b < g.count; b += N) {
            tie_forces<N>(g, b);
            V<N> t[2][3];
#pragma GCC unroll 8
            for (int d = 0; d < 3; ++d) {
                t[0][d] = load_lanes<N>(&g.t1[d][b]);
                t[1][d] = load_lanes<N>(&g.t2[d][b]);
            }
            // Unrolled by hand: as a loop the two tangents went through memory.
#pragma GCC unroll 2
            for (int i = 0; i < 2; ++i) {
                V<N>* v = t[i];
                const V<N> length =
                    lanes_sqrt<N, InLanesRun>(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                const auto some = length != 0.0;
#pragma GCC unroll 8
                for (int d = 0; d < 3; ++d)
                    v[d] = pick<N>(some, v[d] / length, v[d]);
            }
            const V<N> c = t[0][0] * t[1][0] + t[0][1] * t[1][1] + t[0][2] * t[1][2];
            // Nearly parallel tangents (or none) go to the general path.
            const auto general = !(pick<N>(c < 0.0, -c, c) <= 0.99);
            lanes_store<N>(&g.general[b], pick<N>(general, one, zero));
#pragma GCC unroll 8
            for (int d = 0; d < 3; ++d) {
                lanes_store<N>(&g.t1[d][b], t[0][d]);
                lanes_store<N>(&g.t2[d][b], t[1][d]);
            }
        }
    } else {
        for (int b = 0; b < g.count; b += N)
            lanes_store<N>(&g.general[b], zero);
    }
    // The unit normal, with the face's orientation.
    for (int b = 0; b < g.count; b += N) {
        V<N> t1[3], t2[3];
#pragma GCC unroll 8
        for (int d = 0; d < 3; ++d) {
            t1[d] = load_lanes<N>(&g.t1[d][b]);
            t2[d] = load_lanes<N>(&g.t2[d][b]);
        }
        V<N> n[3] = {t1[1] * t2[2] - t1[2] * t2[1], t1[2] * t2[0] - t1[0] * t2[2],
                     t1[0] * t2[1] - t1[1] * t2[0]};
        const V<N> length = lanes_sqrt<N, InLanesRun>(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const auto some = length != 0.0;
        const auto flip = load_lanes<N>(&g.flip[b]) != 0.0;
#pragma GCC unroll 8
        for (int d = 0; d < 3; ++d) {
            n[d] = pick<N>(some, n[d] / length, n[d]);
            n[d] = pick<N>(flip, -n[d], n[d]);
            lanes_store<N>(&g.n[d][b], n[d]);
        }
    }
    if (!stresses) {
        for (int k = 0; k < g.count; ++k)
            g.sums[k].stress[3] = 0.0;
        return;
    }
    constexpr int kSumsStride = sizeof(TieGroup::Sums) / sizeof(double);
    // The stresses in two loops, the second from the mode ratio on: as one, the chain of its
    // body (a division, two roots and a division) was too long for the bodies to overlap.
    for (int b = 0; b < g.count; b += N) {
        const V<N> A = load_lanes<N>(&g.area[b]);
        const auto stressed = A > 0.0;
        V<N> F[3], T[3], n[3];
#pragma GCC unroll 8
        for (int d = 0; d < 3; ++d) {
            F[d] = load_lanes<N>(&g.F[d][b]);
            T[d] = -F[d] / A;
            n[d] = load_lanes<N>(&g.n[d][b]);
        }
        // add_force's terms, in its order.
        const V<N> fn = F[0] * n[0] + F[1] * n[1] + F[2] * n[2];
        const V<N> force_rows[4] = {F[0], F[1], F[2], fn};
        lanes_to_rows4<N>(force_rows, g.sums[b].force, kSumsStride);
        const V<N> tangent_rows[4] = {F[0] - fn * n[0], F[1] - fn * n[1], F[2] - fn * n[2], zero};
        lanes_to_rows4<N>(tangent_rows, g.sums[b].tangent, kSumsStride);
        const V<N> dn = T[0] * n[0] + T[1] * n[1] + T[2] * n[2];
        const V<N> sn = pick<N>(dn < 0.0, zero, dn);
        const V<N> rest = T[0] * T[0] + T[1] * T[1] + T[2] * T[2] - dn * dn;
        const V<N> tau = lanes_sqrt<N, InLanesRun>(pick<N>(rest < 0.0, zero, rest));
        lanes_store<N>(&g.stressed[b], pick<N>(stressed, one, zero));
        lanes_store<N>(&g.sn[b], sn);
        lanes_store<N>(&g.tau[b], tau);
    }
    for (int b = 0; b < g.count; b += N) {
        const V<N> sn = load_lanes<N>(&g.sn[b]), tau = load_lanes<N>(&g.tau[b]);
        const auto stressed = load_lanes<N>(&g.stressed[b]) != 0.0;
        V<N> p[2];
        group_words2<N>(g, b, tr::p1, p);
        const V<N> mode = sn / lanes_sqrt<N, InLanesRun>(sn * sn + tau * tau);
        lanes_store<N>(&g.mode[b], mode);
        // far_from_strength on the same words; a general normal is redone by the scalar path.
        const auto far = (sn <= 0.5 * p[0]) & (tau <= 0.5 * p[1]);
        const auto plain = load_lanes<N>(&g.general[b]) == 0.0;
        const auto candidate = load_lanes<N>(&g.candidate[b]) != 0.0;
        const V<N> stress_rows[4] = {sn, tau, mode,
                                     pick<N>(stressed & far & plain & candidate, one, zero)};
        lanes_to_rows4<N>(stress_rows, g.sums[b].stress, kSumsStride);
    }
}

// A flag of the lanes, 1.0 or +0.0 as they store it, tested on its bits.
[[gnu::always_inline]] inline bool is_set(double flag) {
    return std::bit_cast<std::uint64_t>(flag) != 0;
}

// The booking of the quiet ties of a group that holds a whole block, from its first tie up to
// the first that is not quiet, whose index it gives (count when all are). Each record word
// takes the operation add_force and book_stresses give it (a subtraction for the normal force,
// the larger of two for the stresses), four and two words at a time; the word between the
// tangential force and the stresses goes back as it was read.
[[gnu::always_inline]] inline int book_quiet_run(const TieGroup& g, int count) {
    // The record words the four-word steps meet, as the rows of TieGroup::Sums lay them out.
    static_assert(mr::normal == mr::force + 3 && mr::tangent == mr::force + 4);
    // One step of the rows and of the tie pointers at a time, the end found from the tie
    // pointers; a tie's record pointer lies a fixed number of bytes after its tie pointer in the
    // group, so it takes no step of its own (taken as an index, it costs a shift and a load).
    constexpr std::size_t kRecordAfterTie = offsetof(TieGroup, rec) - offsetof(TieGroup, rw);
    const TieGroup::Sums* row = g.sums;
    for (double* const* rw = g.rw; rw != g.rw + count; ++rw, ++row) {
        const TieGroup::Sums& t = *row;
        if (!is_set(t.stress[3])) return static_cast<int>(rw - g.rw);
        double* w = *reinterpret_cast<double* const*>(reinterpret_cast<const char*>(rw) +
                                                      kRecordAfterTie);
        const V<4> words = load_lanes<4>(w + mr::force - 1), add = load_lanes<4>(t.force);
        lanes_store<4>(w + mr::force - 1,
                       __builtin_shufflevector(words + add, words - add, 0, 1, 2, 7));
        const V<4> tangent = load_lanes<4>(w + mr::tangent - 1);
        lanes_store<4>(
            w + mr::tangent - 1,
            __builtin_shufflevector(tangent + load_lanes<4>(t.tangent), tangent, 0, 1, 2, 7));
        static_assert(mr::shear_stress == mr::normal_stress + 1);
        const V<2> largest = load_lanes<2>(w + mr::normal_stress - 1),
                   stress = load_lanes<2>(t.stress);
        lanes_store<2>(w + mr::normal_stress - 1, largest < stress ? stress : largest);
        // sn from the pair just read, not read again.
        if (stress[0] + t.stress[1] > 0.0) (*rw)[tr::mode_ratio - 1] = t.stress[2];
    }
    return count;
}

// The intact ties of one sweep, a block at a time in record order. Apply(j, tie, geometry)
// takes each tie in turn; the geometry is all zeros for a tie added without one. A tie the
// lanes took is handed its lane's results where they lie.
class TieBlocks {
  public:
    struct Geometry {
        static constexpr bool kQuiet = false;
        double F_[3], n_[3];
        CohesiveStress stress_;
        double F(int d) const { return F_[d]; }
        double n(int d) const { return n_[d]; }
        const CohesiveStress& stress() const { return stress_; }
    };
    struct LaneGeometry {
        static constexpr bool kQuiet = false;
        const TieGroup& g;
        int q;
        bool stresses;
        double F(int d) const { return g.F[d][q]; }
        double n(int d) const { return g.n[d][q]; }
        CohesiveStress stress() const {
            CohesiveStress c;
            if (stresses && g.stressed[q] != 0.0) {
                c.stressed = true;
                c.sn = g.sn[q];
                c.tau = g.tau[q];
                c.mode_ratio = g.mode[q];
            }
            return c;
        }
    };
    // A cohesive tie without a split check that its lane found stressed, at most half its
    // strengths and on a plain normal: it cannot fail this sweep, and its terms are formed.
    struct QuietGeometry {
        static constexpr bool kQuiet = true;
        const TieGroup& g;
        int q;
        double F(int d) const { return g.sums[q].force[d]; }
        double n(int d) const { return g.n[d][q]; }
        double fn() const { return g.sums[q].force[3]; }
        double tangent(int d) const { return g.sums[q].tangent[d]; }
        CohesiveStress stress() const {
            CohesiveStress c;
            c.stressed = true;
            c.sn = g.sums[q].stress[0];
            c.tau = g.sums[q].stress[1];
            c.mode_ratio = g.sums[q].stress[2];
            return c;
        }
    };

    explicit TieBlocks(const PassArrays& a)
        : a_(a), ifail_(a.ifail), rfail_(a.rfail), data_(a.data), x_(a.x), acc_(a.acc),
          mass_(a.mass) {
        // One lane at a time gains nothing from the staging: every tie goes straight through
        // the scalar path.
        lanes_ = lane_width() > 1;
        face1_ = ptr(ip_face_1);
        ext_ = ptr(ip_face_ext);
    }

    // Whether the ties go through the lanes (else each is taken as it is added).
    bool lanes() const { return lanes_; }

    // Tie j takes part; with `geometry` it needs its force and normal, with `stresses` also
    // the cohesive stresses: a cohesive tie of the failure sweep, of which one that the lanes
    // find quiet is booked here, without Apply.
    template <class Apply> void add(std::int32_t j, bool geometry, bool stresses, Apply& apply) {
        if (!lanes_) {
            const Tie tie(ifail_, rfail_, j);
            if (!geometry) {
                apply(j, tie, kNoGeometry);
                return;
            }
            Geometry geo;
            scalar_geometry(tie, stresses, geo);
            apply(j, tie, geo);
            return;
        }
        add_to_block(j, geometry, stresses, apply);
    }

    // add() where lanes() holds, without asking again.
    template <class Apply>
    [[gnu::always_inline]] void add_to_block(std::int32_t j, bool geometry, bool stresses,
                                             Apply& apply) {
        Staging s = staging();
        add_to_block(s, j, geometry, stresses, apply);
        keep(s);
    }

    // The failure sweep through the lanes: the ties j = 1 .. count in record order that take
    // part and have a failure type, of which a cohesive tie needs its geometry and stresses.
    // Ends with the last block run. The test reads the bases the staging holds.
    template <class Apply>
    void sweep(std::int32_t count, const std::int32_t* free_flag, Apply& apply) {
        Staging s = staging();
        // Four ties at a time in the lanes' instruction set where the lanes run four wide, but
        // only from where a whole block has been ties one after another staged into the
        // lanes' groups, and only a few times a sweep: each time the ties go one by one up to
        // there, and once a four is refused they go on one by one in a loop of their own. No
        // loop holds a call to the four-wide code, which would cost a loop of mixed ties its
        // registers, and a model with released ties among intact ones never pays for a
        // refused four.
        if (kFourLaneRows && lane_width() == 4)
            sweep_from<kFourTries>(s, 1, count, free_flag, apply);
        else
            sweep_from<0>(s, 1, count, free_flag, apply);
        keep(s);
        run(apply);
    }

    // How many times a sweep turns to four ties at a time.
    static constexpr int kFourTries = kFourLaneRows ? 3 : 0;

    // The failure sweep from tie j, turning to four at a time up to Tries times.
    template <int Tries, class Apply, class S>
    [[gnu::always_inline]] void sweep_from(S& s, std::int32_t j, std::int32_t count,
                                           const std::int32_t* free_flag, Apply& apply) {
        for (; j <= count; ++j) {
            const Tie tie(s.ifail, s.rfail, j);
            const std::int32_t type = tie.i(ti::type);
            if (type == 0 || !takes_part(tie, s.ext, free_flag)) continue;
            const bool cohesive = type == kMergeCohesive;
            add_to_block(s, j, cohesive, cohesive, apply);
            // Tested as a block is run, so that a tie pays nothing for it.
            if constexpr (Tries > 0)
                if (s.count == 0 && j + 4 <= count && block_was_a_run(j)) {
                    ++j;
                    break;
                }
        }
        if constexpr (Tries > 0)
            if (j <= count) {
                const Fours<S> r = sweep_fours(s, j, count, free_flag, apply);
                s = r.s;
                sweep_from<Tries - 1>(s, r.j, count, free_flag, apply);
            }
    }

    // Whether the block just run, whose last tie was j, held the ties before j one after
    // another, each staged into a group of the lanes.
    [[gnu::always_inline]] bool block_was_a_run(std::int32_t j) const {
        std::uint64_t w[kTieBlock / 8];
        std::memcpy(w, group_, sizeof w);
        std::uint64_t sign = 0;
        for (const std::uint64_t x : w)
            sign |= x;
        return tie_[0] == j - (kTieBlock - 1) && (sign & 0x8080808080808080u) == 0;
    }

    // The staging after sweep_fours, and the tie it stopped at.
    template <class S> struct Fours {
        S s;
        std::int32_t j;
    };

    // The failure sweep's ties from j by fours, while four remain and each four is staged at
    // once.
    template <class Apply, class S>
    [[gnu::target("avx2"), gnu::noinline]] Fours<S>
    sweep_fours(S from, std::int32_t j, std::int32_t count, const std::int32_t* free_flag,
                Apply& apply) {
        // A local copy, which the loop can hold in registers (the caller's is copied for the
        // call, so its own stays in registers too).
        S s = from;
        for (; j + 3 <= count; j += 4)
            if (!stage_four(s, j, free_flag, apply)) break;
        return {s, j};
    }

    // Out of line: the sweep's four-lane body would take it in whole.
    template <class Apply> [[gnu::noinline]] void run(Apply& apply) {
        if (count_ == 0) return;
        groups_[0].pad();
        groups_[1].pad();
        // The ties of a block that all went into one group lie there in record order: tie k
        // is its lane k, found without looking it up.
        const int whole = groups_[0].count == count_ ? 0 : groups_[1].count == count_ ? 1 : -1;
        // The quiet ties that lead such a block are booked in the lanes' instruction set.
        int booked = 0;
        lanes_run([&]<int N>() {
            tie_lanes<N, 3>(groups_[0], any_stresses_[0]);
            tie_lanes<N, 4>(groups_[1], any_stresses_[1]);
            if constexpr (N >= 4)
                if (whole >= 0 && any_stresses_[whole])
                    booked = book_quiet_run(groups_[whole], count_);
        });
        // A quiet tie cannot fail this sweep: its sums and stresses are all there is to it.
        const auto book_quiet = [](const TieGroup& g, int q) __attribute__((always_inline)) {
            const QuietGeometry geo{g, q};
            const Record rec(g.rec[q]);
            add_force(rec, geo);
            book_stresses(rec, g.rw[q], geo.stress());
        };
        const auto other = [&](int k) __attribute__((always_inline)) {
            const std::int32_t j = tie_[k];
            const Tie tie(ifail_, rfail_, j);
            if (group_[k] == kNone) {
                apply(j, tie, kNoGeometry);
                return;
            }
            if (group_[k] == kScalar || groups_[group_[k]].general[lane_[k]] != 0.0) {
                Geometry geo;
                scalar_geometry(tie, stresses_[k], geo);
                apply(j, tie, geo);
            } else {
                apply(j, tie, LaneGeometry{groups_[group_[k]], lane_[k], stresses_[k]});
            }
        };
        if (whole >= 0) {
            const TieGroup& g = groups_[whole];
            for (int k = booked; k < count_; ++k) {
                if (is_set(g.sums[k].stress[3]))
                    book_quiet(g, k);
                else
                    other(k);
            }
        } else {
            for (int k = 0; k < count_; ++k) {
                const int G = group_[k];
                if (G >= 0 && is_set(groups_[G].sums[lane_[k]].stress[3]))
                    book_quiet(groups_[G], lane_[k]);
                else
                    other(k);
            }
        }
        count_ = 0;
        groups_[0].count = groups_[1].count = 0;
        any_stresses_[0] = any_stresses_[1] = false;
    }

  private:
    static constexpr signed char kNone = -2, kScalar = -1;

    static constexpr Geometry kNoGeometry{};

    // What the staging reads and counts, held apart from the members by a sweep's loop: the
    // block's arrays take byte stores, which may be any member's, so that members would be
    // read again for every tie.
    struct Staging {
        std::int32_t* ifail;
        double *rfail, *data;
        const std::int32_t *face1, *ext;
        NodeLines<3, double> x, acc;
        NodeLines<1, double> mass;
        int count, group_count[2];
    };
    Staging staging() const {
        return {ifail_, rfail_, data_, face1_, ext_,
                x_,     acc_,   mass_, count_, {groups_[0].count, groups_[1].count}};
    }
    void keep(const Staging& s) {
        count_ = s.count;
        groups_[0].count = s.group_count[0];
        groups_[1].count = s.group_count[1];
    }

    // Ties j .. j + 3 of the failure sweep, when all four are cohesive, take part and lie on
    // faces of one group with room for them in the block: staged as add_to_block stages them
    // one by one (same words in the same places), the values formed four at a time. False,
    // with nothing written, for any other four.
    // In the AVX2 set of their own (as the four-lane body that takes them in), so that their
    // vector operations are formed for it from the start.
    template <class Apply>
    [[gnu::always_inline, gnu::target("avx2")]] bool
    stage_four(Staging& s, std::int32_t j, const std::int32_t* free_flag, Apply& apply) {
        typedef std::int32_t I4 __attribute__((vector_size(16)));
        if (s.count + 4 > kTieBlock) return false;
        const std::int32_t* iw = s.ifail + std::int64_t{kMergeFailInts} * (j - 1);
        // Words 1 to 8 of the four records, read a row of four at a time and turned over
        // into the columns of words 1 to 6.
        static_assert(ti::node == 1 && ti::face == 2 && ti::state == 3 && ti::definition == 4 &&
                      ti::type == 5 && ti::split_check1 == 6 && kMergeFailInts >= 8);
        I4 lo[4], hi[4];
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            std::memcpy(&lo[q], iw + kMergeFailInts * q, sizeof lo[q]);
            std::memcpy(&hi[q], iw + kMergeFailInts * q + 4, sizeof hi[q]);
        }
        I4 words[4];
        ints_transpose(lo, words);
        const I4 node = words[0], face = words[1], state = words[2], definition = words[3];
        const I4 h01 = __builtin_shufflevector(hi[0], hi[1], 0, 4, 1, 5);
        const I4 h23 = __builtin_shufflevector(hi[2], hi[3], 0, 4, 1, 5);
        const I4 type = __builtin_shufflevector(h01, h23, 0, 1, 4, 5);
        const I4 split = __builtin_shufflevector(h01, h23, 2, 3, 6, 7);
        if (!all_of((type == kMergeCohesive) & (state == 0) & (face != 0))) return false;
        // The faces: their ext words and corner words, the same kind for all four. The face
        // and slave numbers are read again as integers, for the addresses.
        I4 ext, c[4];
        std::int32_t f[4];
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q)
            f[q] = iw[kMergeFailInts * q + ti::face - 1];
        // Face f's words from the one before the array, the face number widened first: its
        // offset is then one scaled index, not a 32-bit subtraction and a sign extension.
        const std::int32_t* const face0 = s.face1 - 6;
        const std::int32_t kind = face0[6 * std::int64_t{f[0]} + 4];
        if (kind != 1 && kind != 2) return false;
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            const std::int32_t* w = face0 + 6 * std::int64_t{f[q]};
            if (q > 0 && w[4] != kind) return false; // the first gave the kind
            ext[q] = s.ext[f[q] - 1];
            std::memcpy(&c[q], w, sizeof c[q]);
        }
        if (!all_of(ext != 0)) return false;
        if (free_flag) {
#pragma GCC unroll 4
            for (int q = 0; q < 4; ++q)
                if (free_flag[iw[kMergeFailInts * q + ti::node - 1] - 1] == 1) return false;
        }
        // Corner columns: corner e of the four faces.
        I4 corner[4];
        ints_transpose(c, corner);
        if (kind == 2) {
            if (!all_of((corner[3] != 0) & (corner[3] != corner[2]))) return false;
            stage_four_in<1>(s, j, node, definition, split, ext, corner);
        } else {
            stage_four_in<0>(s, j, node, definition, split, ext, corner);
        }
        if (s.count == kTieBlock) {
            keep(s);
            run(apply);
            s.count = s.group_count[0] = s.group_count[1] = 0;
        }
        return true;
    }

    // Four rows of four integers turned over: column c takes word c of each row, in order.
    template <class I4>
    [[gnu::always_inline, gnu::target("avx2")]] static void ints_transpose(const I4* r, I4* col) {
        const I4 a01 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);
        const I4 a23 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
        const I4 b01 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
        const I4 b23 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
        col[0] = __builtin_shufflevector(a01, a23, 0, 1, 4, 5);
        col[1] = __builtin_shufflevector(a01, a23, 2, 3, 6, 7);
        col[2] = __builtin_shufflevector(b01, b23, 0, 1, 4, 5);
        col[3] = __builtin_shufflevector(b01, b23, 2, 3, 6, 7);
    }

    // Whether every lane of a comparison's result holds.
    template <class I4>
    [[gnu::always_inline, gnu::target("avx2")]] static bool all_of(const I4& m) {
        return _mm_movemask_ps(reinterpret_cast<__m128>(m)) == 0xf;
    }

    // The rows of entries n (of `size` bytes) from the one at `before`, as NodeLines::row forms
    // them: n taken as a 64-bit integer times the size, added to `before`, wrapping.
    template <class I4>
    [[gnu::always_inline, gnu::target("avx2")]] static __m256i rows(std::uintptr_t before,
                                                                    const I4& n, std::int64_t size) {
        // The product of the low 32-bit words as signed integers, 64 bits wide: n's own.
        const __m256i product = _mm256_mul_epi32(_mm256_cvtepi32_epi64(reinterpret_cast<__m128i>(n)),
                                                 _mm256_set1_epi64x(size));
        return _mm256_add_epi64(_mm256_set1_epi64x(static_cast<std::int64_t>(before)), product);
    }

    // 1.0 in the lanes where m holds, +0.0 elsewhere, as four doubles.
    template <class I4>
    [[gnu::always_inline, gnu::target("avx2")]] static __m256i ones_where(const I4& m) {
        return _mm256_and_si256(_mm256_cvtepi32_epi64(reinterpret_cast<__m128i>(m)),
                                _mm256_set1_epi64x(std::bit_cast<std::int64_t>(1.0)));
    }

    // The stores of stage_four into group G.
    template <int G, class I4>
    [[gnu::always_inline, gnu::target("avx2")]] void
    stage_four_in(Staging& s, std::int32_t j, const I4& node, const I4& definition, const I4& split,
                  const I4& ext, const I4* corner) {
        TieGroup& g = groups_[G];
        const int k = s.count, q = s.group_count[G];
        s.count += 4;
        s.group_count[G] += 4;
        const I4 tie = j + I4{0, 1, 2, 3};
        std::memcpy(&tie_[k], &tie, sizeof tie);
        std::memset(&stresses_[k], true, 4);
        std::memset(&group_[k], G, 4);
        // Lanes q to q + 3 as four bytes in one word (x86 is little-endian; q + 3 < 128, so no
        // byte carries into the next).
        static_assert(kTieRoom + 3 < 128);
        const std::uint32_t lanes = 0x03020100u + 0x01010101u * static_cast<std::uint32_t>(q);
        std::memcpy(&lane_[k], &lanes, sizeof lanes);
        any_stresses_[G] = true;
        const auto store = [](void* to, __m256i v) __attribute__((always_inline)) {
            std::memcpy(to, &v, sizeof v);
        };
        constexpr std::int64_t record = kMergeRecordWords * sizeof(double);
        store(&g.rw[q], rows(std::uintptr_t(s.rfail) - kMergeFailReals * sizeof(double),
                             j + I4{0, 1, 2, 3}, kMergeFailReals * sizeof(double)));
        store(&g.rec[q], rows(std::uintptr_t(s.data) - record, definition, record));
        store(&g.flip[q], ones_where(ext == -1));
        store(&g.candidate[q], ones_where(split == 0));
        constexpr int corners = G == 0 ? 3 : 4;
#pragma GCC unroll 4
        for (int e = 0; e < corners; ++e)
            store(&g.corner[e][q], rows(s.x.before(), corner[e], 3 * sizeof(double)));
        store(&g.acc[q], rows(s.acc.before(), node, 3 * sizeof(double)));
        store(&g.mass[q], rows(s.mass.before(), node, sizeof(double)));
        // The cache is asked for the node rows through the pointers just stored, read back one
        // by one: cheaper than taking them out of the vectors. Not for the tie records: the
        // sweep reads them in record order, a stream the hardware follows by itself.
        const auto staged = [](const double* const& p) __attribute__((always_inline)) {
            return *static_cast<const double* const volatile*>(&p);
        };
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
#pragma GCC unroll 4
            for (int e = 0; e < corners; ++e)
                __builtin_prefetch(staged(g.corner[e][q + i]));
            __builtin_prefetch(staged(g.acc[q + i]));
            __builtin_prefetch(staged(g.mass[q + i]));
        }
    }

    template <class Apply>
    [[gnu::always_inline]] void add_to_block(Staging& s, std::int32_t j, bool geometry,
                                             bool stresses, Apply& apply) {
        const int k = s.count++;
        tie_[k] = j;
        stresses_[k] = stresses;
        signed char group = kNone;
        if (geometry) {
            const Tie tie(s.ifail, s.rfail, j);
            const std::int32_t f = tie.i(ti::face);
            const std::int32_t* c = s.face1 + 6 * std::int64_t{f - 1};
            const std::int32_t kind = c[4];
            group = kScalar;
            if (kind == 1)
                group = stage<0>(s, k, tie, c, f, stresses);
            else if (kind == 2 && c[3] != 0 && c[3] != c[2])
                group = stage<1>(s, k, tie, c, f, stresses);
        }
        group_[k] = group;
        if (s.count == kTieBlock) {
            keep(s);
            run(apply);
            s.count = s.group_count[0] = s.group_count[1] = 0;
        }
    }

    // Tie k of the block (on face f with corner words c) into group G, which it gives. The
    // lanes read its node data only once the block is full, so asking for them here leaves
    // the cache most of a block to bring them.
    template <int G>
    [[gnu::always_inline]] signed char stage(Staging& s, int k, const Tie& tie,
                                             const std::int32_t* c, std::int32_t f, bool stresses) {
        TieGroup& g = groups_[G];
        const int q = s.group_count[G]++;
        const std::int32_t slave = tie.i(ti::node);
        g.rw[q] = tie.rw;
        g.rec[q] = s.data + (std::int64_t{tie.i(ti::definition)} - 1) * kMergeRecordWords;
        g.flip[q] = s.ext[f - 1] == -1 ? 1.0 : 0.0;
        lane_[k] = static_cast<signed char>(q);
        if (stresses) any_stresses_[G] = true;
        g.candidate[q] = stresses && tie.i(ti::split_check1) == 0 ? 1.0 : 0.0;
        // The record's 20 words span three cache lines wherever it starts.
        __builtin_prefetch(tie.rw);
        __builtin_prefetch(tie.rw + 8);
        __builtin_prefetch(tie.rw + 16);
        constexpr int corners = G == 0 ? 3 : 4;
#pragma GCC unroll 8
        for (int e = 0; e < corners; ++e) {
            const double* row = s.x.row(c[e]);
            g.corner[e][q] = row;
            __builtin_prefetch(row);
        }
        const double* acc = s.acc.row(slave);
        const double* mass = s.mass.row(slave);
        g.acc[q] = acc;
        g.mass[q] = mass;
        __builtin_prefetch(acc);
        __builtin_prefetch(mass);
        return static_cast<signed char>(G);
    }

    void scalar_geometry(const Tie& tie, bool stresses, Geometry& geo) const {
        tie_force(tie, a_, geo.F_);
        foot_normal(tie, geo.n_);
        if (stresses) geo.stress_ = cohesive_stress(tie, geo.F_, geo.n_);
    }

    const PassArrays& a_;
    // Its bases held here too: one load away, not two through a_.
    std::int32_t* ifail_;
    double *rfail_, *data_;
    const std::int32_t* face1_;
    const std::int32_t* ext_;
    NodeLines<3, double> x_, acc_;
    NodeLines<1, double> mass_;
    bool lanes_ = true;
    int count_ = 0;
    std::int32_t tie_[kTieBlock];
    signed char group_[kTieBlock], lane_[kTieBlock];
    bool stresses_[kTieBlock];
    bool any_stresses_[2] = {false, false};
    alignas(64) TieGroup groups_[2]; // on cache lines, as TieGroup's columns need
};

} // namespace

void merge_failure_setup(const MergeWork& work) {
    types_note = TypesNote{};
    merge_tie_count = 0;
    const std::int32_t n = node_total;
    if (room(ip_merge_ifail) < kMergeFailInts || n == 0) return;
    const double* area = ptr(ip_scratch_2) + 2 * std::int64_t{n};
    const bool split = split_group_count > 0;
    std::int32_t j = 0;
    for (std::int32_t node = 1; node <= n; ++node) {
        for (std::int32_t slot = 1; slot <= kMergeSlots; ++slot) {
            const std::int32_t c = slot_int(work, node, slot, merge_slot::definition);
            if (c == 0) break;
            ++j;
            const double A = area[node - 1];
            Failure f = failure_of(c);
            failure_parameters(f, A);
            const std::int32_t face = slot_int(work, node, slot, merge_slot::face);
            const double s = slot_real(work, node, slot, 1), t = slot_real(work, node, slot, 2);
            std::int32_t e1 = 0, e2 = 0;
            if (split && face != 0 && nearest(f.p[5]) == 1) split_check_pair(face, s, t, e1, e2);
            if (at(ip_merge_n2f, node) == 0 || f.type != 0) at(ip_merge_n2f, node) = j;

            const Tie tie(j);
            std::fill(tie.iw, tie.iw + kMergeFailInts, 0);
            std::fill(tie.rw, tie.rw + kMergeFailReals, 0.0);
            tie.i(ti::node) = node;
            tie.i(ti::face) = face;
            tie.i(ti::definition) = c;
            tie.i(ti::type) = f.type;
            tie.i(ti::split_check1) = e1;
            tie.i(ti::split_check2) = e2;
            const std::int32_t spring = slot_int(work, node, slot, merge_slot::spring);
            tie.i(ti::spring) = spring;
            tie.r(tr::s) = s;
            tie.r(tr::t) = t;
#pragma GCC unroll 8
            for (int k = 0; k < 6; ++k)
                tie.r(tr::p1 + k) = f.p[k];
            tie.r(tr::area) = A;
            tie.r(tr::offset) = slot_real(work, node, slot, 3);
            if (spring != 0 && room(ip_spring_data) >= 20 * std::int64_t{spring})
                at(ip_spring_data, 20 * std::int64_t{spring - 1} + 10) = j;
        }
    }
    merge_tie_count = j;
}

void merge_tie_failure() {
    const std::int32_t count = merge_tie_count;
    const bool all_cohesive = types_all_cohesive(count);
    if (count == 0) return;
    const std::int32_t K = merge_definition_count;
    for (std::int32_t k = 1; k <= K; ++k) {
        const Record rec(k);
        rec[mr::normal_stress] = rec[mr::shear_stress] = 0.0;
        std::fill(&rec[mr::bolt_normal], &rec[mr::bolt_axis + 2] + 1, 0.0);
    }
    const PassArrays a;
    TieBlocks blocks(a);

    // The force sweep: the definition sums of the other failure types.
    auto sum = [&a](std::int32_t, const Tie& tie, const auto& geo) __attribute__((always_inline)) {
        const Record rec = a.record(tie.i(ti::definition));
        add_force(rec, geo);
        if (tie.i(ti::type) != kMergeBolt) return;
        const double n[3] = {geo.n(0), geo.n(1), geo.n(2)};
        double* first = &rec[mr::bolt_normal];
        double* axis = &rec[mr::bolt_axis];
        if (first[0] == 0.0 && first[1] == 0.0 && first[2] == 0.0) {
            std::copy(n, n + 3, first);
        } else {
            double x[3];
            vec_cross(n, first, x);
            const double sign = vec_dot(x, axis) > 0.0 ? 1.0 : -1.0;
#pragma GCC unroll 8
            for (int d = 0; d < 3; ++d)
                axis[d] += sign * x[d];
        }
    };
    // The ties of a cohesive interface end at their type; when all are, none is looked at.
    const auto cohesive = [](const std::int32_t* iw) { return iw[ti::type - 1] == kMergeCohesive; };
    if (!all_cohesive) {
        each_tie(a.ifail, count, cohesive, [&](std::int32_t j) {
            const Tie tie = a.tie(j);
            if (cohesive(tie.iw) || !takes_part(tie, a)) return;
            blocks.add(j, true, false, sum);
        });
        blocks.run(sum);
    }

    // The failure sweep.
    auto judge = [&a](std::int32_t j, const Tie& tie, const auto& geo)
        __attribute__((always_inline)) {
        const Record rec = a.record(tie.i(ti::definition));
        bool fails = false;
        switch (tie.i(ti::type)) {
        case kMergeCohesive:
            add_force(rec, geo);
            fails = cohesive_fails(tie, rec, geo);
            break;
        case kMergeForce:
            fails = force_fails(tie, rec);
            break;
        case kMergeFunction:
            fails = function_fails(tie, rec);
            break;
        case kMergeBolt:
            fails = bolt_fails(tie, rec);
            break;
        default:
            break;
        }
        if (fails) release(j, tie);
    };
    if (blocks.lanes()) {
        // The staging asks for the node data (TieBlocks::stage).
        blocks.sweep(count, a.free_flag, judge);
        return;
    }
    // One tie at a time the node data are asked for this far ahead.
    constexpr std::int32_t kAhead = 16;
    const SweepPrefetch prefetch(a);
    for (std::int32_t j = 1; j <= count; ++j) {
        if (j + kAhead <= count) prefetch(j + kAhead);
        const Tie tie = a.tie(j);
        const std::int32_t type = tie.i(ti::type);
        if (type == 0 || !takes_part(tie, a)) continue;
        const bool cohesive = type == kMergeCohesive;
        blocks.add(j, cohesive, cohesive, judge);
    }
}

void merge_forces(std::int32_t phase) {
    if (merge_tie_count == 0 && merge_definition_count == 0) return;
    timer_start_(kTimerExternalForces);
    if (phase == 1)
        merge_tie_failure();
    else
        merge_cohesive_forces();
    timer_stop_(kTimerExternalForces);
}

} // namespace tervane
