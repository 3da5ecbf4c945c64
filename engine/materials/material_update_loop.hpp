#pragma once
// The element loop of the solid stress update, shared by the models: each model's file
// instantiates update_group with its point update, so that the call per point is direct and
// inlinable, and the registry hands the stress update one function per group. The update
// contract (what a point update receives) is PointArgs.

#include "core/lane_width.hpp"
#include "core/lane_records.hpp"
#include "core/lanes.hpp"
#include "core/named_arrays.hpp"
#include "elements/element_energy.hpp"
#include "elements/erosion.hpp"
#include "elements/erosion_bodies.hpp"
#include "elements/point_work.hpp"
#include "materials/damage.hpp"
#include "materials/eos.hpp"
#include "materials/lane_any.hpp"
#include "model/element_tables.hpp"
#include "model/material_type_table.hpp"
#include "model/part_reals.hpp"
#include "model/parts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace tervane {

// Base addresses of one family's arrays (index 0 = element 1 or point 1), read once per family
// and cycle: nothing the loop calls grows a pool (erosion hands elements over only at its
// commit point).
struct FamilyView {
    std::int32_t t = 0;
    std::int32_t n = 0;
    const std::int32_t* pid = nullptr;
    const double* strain = nullptr;
    double* deps = nullptr; // a model may change it (the metal's void opening)
    double* stress = nullptr;
    const double* volume = nullptr;
    const double* inivol = nullptr;
    const std::int64_t* lochis = nullptr;
    double* history = nullptr;
    std::int32_t* fail = nullptr;
    const double* fmat = nullptr;
    const double* umat = nullptr;
    double* stiffness = nullptr;
    float* eint = nullptr;
    double* eosdata = nullptr; // pressure of point i at [i], its energy at [points + i]
    const double* esize = nullptr;
    const double* field = nullptr; // nfield values per point
    std::int32_t nfield = 1;
    std::int64_t points = 0; // of the whole family
    const std::int32_t* part_matid = nullptr;
    const std::int32_t* mat_type = nullptr;
    double* mat_parm = nullptr;
    double* part_rdata = nullptr;
};

// The view of family t (n points per element) as the pools hold it now.
FamilyView family_view(std::int32_t t, std::int32_t n);

// What the update of one point is handed (the update contract); a model takes what it needs.
struct PointArgs {
    const double* strain;
    double* deps;
    double* stress;
    double* h;
    double* P;
    const double* F;
    const double* U;
    const double* fv; // the point's field values
    double V;
    double V0;
    std::int32_t& failed;
    std::int32_t& flag;
    double& G;
    double& K;
    double& q;
    double& d;
    std::int32_t e;
    std::int32_t p;
};

// What a lane update of M points is handed: points that follow one another in the family
// (points of one element, or the points of consecutive one-point elements), so that their
// strain, increment and stress records lie at a stride of 6 from the first point's, and what
// each point owns apart: its history and its element's accumulators (PointArgs' failed, G, K
// and d). volume, where given, holds the M points' volumes side by side (PointArgs' V).
template <int M> struct LaneArgs {
    const double* strain;
    double* deps;
    double* stress;
    double* P;
    double* h[M];
    std::int32_t* failed[M];
    double* G[M];
    double* K[M];
    double* d[M];
    const double* volume = nullptr;
};

// count consecutive points of records at a stride of 6, updated side by side at the kind's
// width and narrower for the rest, by an update functor with an always-inline
// operator()<M>(LaneArgs<M>&) (a lambda would be compiled apart, for the generic instruction
// set). The updates that come here read none of the element's other accumulators: they are
// handed the stiffness's.
template <class Update>
inline void lane_points_update(LaneKernel kind, const double* strain, const double* deps,
                               double* stress, double* const* h, double* P, double* const* K,
                               std::int32_t count, Update update) {
    lanes_run(kind, [&]<int W>() {
        std::int32_t k = 0;
        std::int32_t unread = 0;
        const auto run = [&]<int M>() {
            [&]<std::size_t... Q>(std::index_sequence<Q...>) {
                LaneArgs<M> a{strain + 6 * k,
                              const_cast<double*>(deps + 6 * k),
                              stress + 6 * k,
                              P,
                              {h[k + static_cast<std::int32_t>(Q)]...},
                              {(static_cast<void>(Q), &unread)...},
                              {K[k + static_cast<std::int32_t>(Q)]...},
                              {K[k + static_cast<std::int32_t>(Q)]...},
                              {K[k + static_cast<std::int32_t>(Q)]...},
                              nullptr};
                update.template operator()<M>(a);
            }
            (std::make_index_sequence<M>{});
            k += M;
        };
        if constexpr (W >= 8)
            for (; k + 8 <= count;)
                run.template operator()<8>();
        if constexpr (W >= 4)
            for (; k + 4 <= count;)
                run.template operator()<4>();
        if constexpr (W >= 2)
            for (; k + 2 <= count;)
                run.template operator()<2>();
        for (; k < count;)
            run.template operator()<1>();
    });
}

enum class Failure : std::uint8_t { None, Count, Flag };

// Stiffness words written after the last point (bit k-1 for word k).
inline constexpr unsigned kWordG = 1, kWordK = 2, kWordQ = 4, kWordD = 8;

// How a type's element failure is decided, which stiffness words the accumulators go to, the
// start values of q and d, and whether an equation of state follows.
struct DispatchFlags {
    Failure failure = Failure::None;
    unsigned words = 0;
    unsigned nonzero = 0; // words written only when their accumulator is not 0
    bool q_from_word3 = false;
    bool d_one = false;
    bool eos = false;
    // The model's own update marks the mesh changed when it raises the element's flag; where
    // another path runs the update, the host marks it after.
    bool flag_marks_mesh = false;
};

// The stress work a split group loop books for one element, added to the part on the main
// thread afterwards, element after element: the values in the order in which the one-thread
// loop adds them to the part.
struct WorkBooking {
    double value[2];
    std::int32_t count;
};

// One group of consecutive elements of one part: its bounds, material and part, and the
// settings of the group's loop.
struct GroupCall {
    std::int32_t first;
    std::int32_t last;
    std::int32_t m;
    std::int32_t part;
    bool book;         // book the stress work before and after each point
    bool increment_on; // the strain-increment check is the group's last criterion
    double increment_limit;
    bool fields;                 // load the point's field values before its update
    const double* eos = nullptr; // the part's equation of state, nullptr for none
    // nullptr: the work goes straight into the part; otherwise element first + k books into
    // booking[k] (the loop runs on a thread of a split loop).
    WorkBooking* booking = nullptr;
};

// The update of one group; a model's file makes it from update_group and its point update.
using GroupUpdate = void (*)(const FamilyView& v, const GroupCall& g);

// The code is handed over as a copy: what element_erode makes of it stays here.
inline void erode_element(FamilyView& v, std::int32_t e, std::int32_t code) {
    element_erode(e, v.t, code);
}

inline void zero_stress(FamilyView& v, std::int32_t e) {
    double* s = v.stress + (static_cast<std::int64_t>(e) - 1) * v.n * 6;
    std::fill(s, s + 6 * v.n, 0.0);
}

// Whether element e's strain increments pass the check: no NaN component and none above the
// limit in absolute value (the negated comparison catches NaN as well). W components at a
// time where the loop runs four lanes or more (the plain loop is as short at two):
// -limit <= d <= limit fails where |d| <= limit fails.
template <int W = 1>
inline bool increment_within(const FamilyView& v, std::int32_t e, double limit) {
    const double* d = v.deps + (static_cast<std::int64_t>(e) - 1) * v.n * 6;
    const std::int32_t count = 6 * v.n;
    std::int32_t k = 0;
    bool bad = false;
    if constexpr (W >= 4) {
        LaneBits<W> within = ~LaneBits<W>{};
#pragma GCC unroll 4
        for (; k + W <= count; k += W) {
            const Lanes<W> x = load_lanes<W>(d + k);
            within &= reinterpret_cast<LaneBits<W>>((x <= limit) & (x >= -limit));
        }
        // The loop runs at four lanes or more only inside lanes_run: one test of the mask.
        bad = lanes_any_in<W, InLanesRun>(~within);
    }
    return !bad && increments_within(d + k, count - k, limit);
}

// The strain-increment check of one element: an element with a NaN component or one above
// the limit in absolute value is eroded (the first offending point decides, and any one
// ends the element).
template <int W = 1> inline void increment_check(FamilyView& v, std::int32_t e, double limit) {
    if (v.fail[e - 1] == 1) return;
    if (!increment_within<W>(v, e, limit)) erode_element(v, e, kErodeStrainIncrement);
}

// Stress work of the points of element e, added to their energies; returns the element's sum.
inline double book_energy(FamilyView& v, std::int32_t e) {
    const std::int64_t i0 = (static_cast<std::int64_t>(e) - 1) * v.n;
    return internal_energy_booked(v.stress + 6 * i0, v.deps + 6 * i0, v.volume + i0, v.eint + i0,
                                  v.n);
}

// point_work of M points side by side from their stress s and increments d (component c of
// every point in s[c] and d[c]) and their volumes: their work in b, and the lanes that have it.
template <int M>
[[gnu::always_inline]] inline auto work_lanes(const Lanes<M>* s, const Lanes<M>* d,
                                              const double* volume, Lanes<M>& b) {
    b = 0.5 * load_lanes<M>(volume) *
        (s[0] * d[0] + s[1] * d[1] + s[2] * d[2] + s[3] * d[3] + s[4] * d[4] + s[5] * d[5]);
    return (s[0] == s[0]) & (d[0] == d[0]);
}

// point_work of the M points that follow one another from point i, side by side: their work
// in b, and the lanes that have it.
// With `loaded`, d holds their increments already; otherwise they are read into d.
template <int M>
[[gnu::always_inline]] inline auto point_work_lanes(const FamilyView& v, std::int64_t i,
                                                    Lanes<M>& b, Lanes<M>* d, bool loaded) {
    Lanes<M> s[6];
    records_load<M, 6>(v.stress + 6 * i, s);
    if (!loaded) records_load<M, 6>(v.deps + 6 * i, d);
    return work_lanes<M>(s, d, v.volume + i, b);
}

// Nobody takes a lane update's results (LaneShare's held).
struct LanesUnheld {
    template <int M> void operator()(const Lanes<M>*, const Lanes<M>*) const {}
};

// What the loop shares with a lane update that takes it (LaneUpdate's Shares): the points'
// stress and increments as the records hold them when the update starts (component c of
// every point at [c]), nullptr where the loop has not read them, and held, which the update
// calls once with its new stress and the increments it took as it writes them to the
// records. The bookings before and after the update then need not read the records and turn
// them over again.
template <int M, class Held = LanesUnheld> struct LaneShare {
    const Lanes<M>* stress = nullptr;
    const Lanes<M>* increments = nullptr;
    Held held = {};
};

// book_work's energies of M consecutive points for both bookings: eint[k] takes b1 lane k where
// m1 holds in lane k, then b2 lane k where m2 does, each rounded to float as there.
template <int M, class Mask>
[[gnu::always_inline]] inline void book_energies_lanes(float* eint, const Lanes<M>& b1,
                                                       const Mask& m1, const Lanes<M>& b2,
                                                       const Mask& m2) {
    typedef float Floats __attribute__((vector_size(4 * M)));
    typedef std::int32_t Words __attribute__((vector_size(4 * M)));
    Floats e;
    std::memcpy(&e, eint, sizeof e);
    // Lanes without a booking keep their float as it is (not even quieted).
    const Floats e1 = __builtin_convertvector(__builtin_convertvector(e, Lanes<M>) + b1, Floats);
    e = __builtin_convertvector(m1, Words) != 0 ? e1 : e;
    const Floats e2 = __builtin_convertvector(__builtin_convertvector(e, Lanes<M>) + b2, Floats);
    e = __builtin_convertvector(m2, Words) != 0 ? e2 : e;
    std::memcpy(eint, &e, sizeof e);
}

inline void book_point(const double* s, const double* d, double V, float& eint, double& work) {
    double b;
    if (point_work(s, d, V, b)) book_work(b, eint, work);
}

// The equation-of-state pass of one element after its model: the mean stress of every point
// from the part's equation of state, and stiffness words 2 and 3 from its bulk modulus and
// viscous term.
template <DispatchFlags Row>
inline void eos_pass(FamilyView& v, std::int32_t e, const double* P, const double* eos, double* w) {
    const std::int64_t i0 = (static_cast<std::int64_t>(e) - 1) * v.n;
    double bulk = 0.0;
    double viscous = Row.q_from_word3 ? w[2] : 0.0;
    double length = v.esize[e - 1];
    for (std::int32_t p = 1; p <= v.n; ++p) {
        const std::int64_t i = i0 + p - 1;
        eos_update(v.stress + 6 * i, v.deps + 6 * i, v.volume[i], v.inivol[i], eos, P, v.eosdata[i],
                   v.eosdata[v.points + i], bulk, viscous, length);
    }
    w[1] = bulk;
    w[2] = viscous;
}

// A model without a pair update.
struct NoPairUpdate {};

// A model without a lane update.
struct NoLaneUpdate {};

// A lane update and the kind of kernel it is, which sets the width it runs at. Keeps: the
// update never changes the points' strain increments, so the booking after it may take the
// increments it read before. Shares: the update takes a LaneShare<M, ...> as its second
// argument.
template <class F, bool Keeps = false, bool Shares = false> struct LaneUpdate {
    LaneKernel kind;
    F update;
    static constexpr bool keeps_increments = Keeps;
    static constexpr bool shares = Shares;
};

// The element loop of one group with point update `model` and the type's dispatch flags `Row`,
// known when the loop is compiled, so that the failure rule and the stiffness words cost no
// test per element. Each element is checked, booked
// and updated in one pass over its data, which gives what separate passes over the group
// give: the strain-increment check of an element (when it is the group's last criterion)
// comes before its booking and update, and no criterion, booking or model looks at another
// element. Points of an updated element book their old stress right before their update and
// their new stress right after it, or, where an equation of state follows the model, after
// the element's equation-of-state pass. The loop writes only data of its own elements (and,
// with a booking, nothing of the part), so a group can be cut into ranges that run on the
// *SMP threads.
//
// A model whose point update is a chain of long latencies (square roots, divisions, library
// calls, an iteration whose every pass waits on the last) may also give `pair`, the update of
// two points at once, which must give each point exactly what `model` gives it. The loop then
// hands it two points of one element, or the single points of two consecutive elements that
// are both to be updated, so that the two chains overlap. Everything else is done as for two
// single calls and in their order: an element's old-stress booking is taken before the pair
// (no model touches another point's stress or increments) and added in its place, and each
// element is finished (failure count, stiffness words, equation of state, work, erosion)
// before the next. Groups that load field values get single calls: a point's values are
// loaded into the one context right before its update.
//
// A model may instead give `lanes` (a LaneUpdate), whose
// lanes.update.template operator()<M>(LaneArgs<M>& a) updates M points side by side (M = 1, 2,
// 4, 8), each getting exactly what `model` gives it; the loop then runs at the width of
// lanes.kind (core/lane_width.hpp): M consecutive points of
// one element, or the points of M consecutive one-point elements that are all to be updated,
// in the same contract as the pair. A model whose lane update does not cover a group's
// settings (a damage property, say) leaves `lanes` out for that group. What is left over (points of
// an element beyond the last full set, a run of fewer one-point elements) goes through the same
// update at the next narrower widths.
template <DispatchFlags Row, class Model, class Pair = NoPairUpdate, class Multi = NoLaneUpdate>
void update_group(const FamilyView& family, const GroupCall& g, Model model, Pair pair = {},
                  Multi lanes = {}) {
    constexpr bool kPaired = !std::is_same_v<Pair, NoPairUpdate>;
    constexpr bool kLanes = !std::is_same_v<Multi, NoLaneUpdate>;
    [[maybe_unused]] constexpr bool kKeepsIncrements = [] {
        if constexpr (kLanes)
            return Multi::keeps_increments;
        else
            return false;
    }();
    constexpr bool kShares = [] {
        if constexpr (kLanes)
            return Multi::shares;
        else
            return false;
    }();
    // Local copies: the calls and stores of the loop could otherwise reach them and force
    // reloads.
    FamilyView v = family;
    const bool book = g.book, fields = g.fields, increment_on = g.increment_on;
    const double increment_limit = g.increment_limit;
    const double* eos = Row.eos ? g.eos : nullptr;
    const std::int32_t first = g.first, last = g.last;
    const std::int32_t n = v.n;
    const std::int32_t m = g.m;
    const std::int32_t nh =
        material_type_entry(material_type_table.history_count, v.mat_type[m - 1]);
    const std::int32_t threshold = std::max(1, n / 4);
    double* const part_work =
        g.booking == nullptr ? &part_reals(v.part_rdata, g.part)[PartReal::internal_work] : nullptr;
    double* const P = v.mat_parm + (static_cast<std::int64_t>(m) - 1) * kMatParmWords;

    // What one element being updated carries from its first point to its finish.
    struct Live {
        std::int32_t e;
        WorkBooking* booking;
        double* w;
        double* h;
        std::int64_t i0;
        std::int32_t failed;
        double G, K, q, d, work;
    };
    const auto booking_of = [&](std::int32_t e) {
        return g.booking != nullptr ? g.booking + (e - first) : nullptr;
    };
    const auto add_work = [&](WorkBooking* booking, double w) {
        if (booking != nullptr)
            booking->value[booking->count++] = w;
        else
            *part_work += w;
    };
    // Element e's checks; false when it is not to be updated (it has then been dealt with).
    const auto start = [&]<int W>(std::int32_t e) {
        WorkBooking* const booking = booking_of(e);
        if (booking != nullptr) booking->count = 0;
        if (increment_on) increment_check<W>(v, e, increment_limit);
        const std::int32_t flag = v.fail[e - 1];
        if (flag == 0) return true;
        if (flag == 1) zero_stress(v, e);
        if (book) add_work(booking, book_energy(v, e));
        if (flag >= 2)
            erode_element(v, e, flag);
        else
            zero_stress(v, e);
        if (book) add_work(booking, book_energy(v, e));
        return false;
    };
    const auto open = [&](std::int32_t e) {
        double* w = v.stiffness + (static_cast<std::int64_t>(e) - 1) * 6;
        return Live{e,
                    booking_of(e),
                    w,
                    v.lochis[e - 1] > 0 ? v.history + (v.lochis[e - 1] - 1) : nullptr,
                    (static_cast<std::int64_t>(e) - 1) * n,
                    0,
                    0.0,
                    0.0,
                    Row.q_from_word3 ? w[2] : 0.0,
                    Row.d_one ? 1.0 : 0.0,
                    0.0};
    };
    const auto args = [&](Live& x, std::int32_t p) {
        const std::int64_t i = x.i0 + p - 1;
        return PointArgs{v.strain + 6 * i,
                         v.deps + 6 * i,
                         v.stress + 6 * i,
                         x.h != nullptr ? x.h + static_cast<std::int64_t>(p - 1) * nh : nullptr,
                         P,
                         v.fmat + 9 * i,
                         v.umat + 6 * i,
                         v.field != nullptr ? v.field + i * v.nfield : nullptr,
                         v.volume[i],
                         v.inivol[i],
                         x.failed,
                         v.fail[x.e - 1],
                         x.G,
                         x.K,
                         x.q,
                         x.d,
                         x.e,
                         p};
    };
    const auto single = [&](Live& x, std::int32_t p) {
        const std::int64_t i = x.i0 + p - 1;
        if (book) book_point(v.stress + 6 * i, v.deps + 6 * i, v.volume[i], v.eint[i], x.work);
        if (fields) field_values_load(x.e, v.t, p);
        PointArgs a = args(x, p);
        model(a);
        if (book && eos == nullptr)
            book_point(v.stress + 6 * i, v.deps + 6 * i, v.volume[i], v.eint[i], x.work);
    };
    // Points p of x and r of y (x and y may be one element).
    const auto paired = [&](Live& x, std::int32_t p, Live& y, std::int32_t r) {
        const std::int64_t i = x.i0 + p - 1, j = y.i0 + r - 1;
        double bi = 0.0, bj = 0.0;
        bool oi = false, oj = false;
        if (book) {
            oi = point_work(v.stress + 6 * i, v.deps + 6 * i, v.volume[i], bi);
            oj = point_work(v.stress + 6 * j, v.deps + 6 * j, v.volume[j], bj);
        }
        PointArgs a = args(x, p), b = args(y, r);
        if constexpr (kPaired) pair(a, b);
        if (book) {
            if (oi) book_work(bi, v.eint[i], x.work);
            if (eos == nullptr)
                book_point(v.stress + 6 * i, v.deps + 6 * i, v.volume[i], v.eint[i], x.work);
            if (oj) book_work(bj, v.eint[j], y.work);
            if (eos == nullptr)
                book_point(v.stress + 6 * j, v.deps + 6 * j, v.volume[j], v.eint[j], y.work);
        }
    };
    // M points that follow one another in the family, side by side: with One, points p0 to
    // p0 + M - 1 of element *xs[0]; otherwise point 1 of elements xs[k] (k < M). As for the
    // pair, each point's old-stress booking is taken before and added in its place.
    const auto multi = [&]<int M, bool One>(Live* const* xs, std::int32_t p0) {
        const auto live = [&](int k) -> Live& { return *xs[One ? 0 : k]; };
        const std::int64_t first_point = live(0).i0 + (One ? p0 : 1) - 1;
        const auto update = [&]<std::size_t... Q>(std::index_sequence<Q...>, const auto& share) {
            const auto history = [&](int k) -> double* {
                const Live& x = live(k);
                if (x.h == nullptr) return nullptr;
                return x.h + static_cast<std::int64_t>(One ? p0 - 1 + k : 0) * nh;
            };
            LaneArgs<M> a{v.strain + 6 * first_point,
                          v.deps + 6 * first_point,
                          v.stress + 6 * first_point,
                          P,
                          {history(static_cast<int>(Q))...},
                          {&live(static_cast<int>(Q)).failed...},
                          {&live(static_cast<int>(Q)).G...},
                          {&live(static_cast<int>(Q)).K...},
                          {&live(static_cast<int>(Q)).d...},
                          v.volume + first_point};
            if constexpr (kLanes) {
                if constexpr (kShares)
                    lanes.update.template operator()<M>(a, share);
                else
                    lanes.update.template operator()<M>(a);
            }
        };
        if (!book) {
            update(std::make_index_sequence<M>{}, LaneShare<M>{});
            return;
        }
        const std::int64_t i = first_point;
        Lanes<M> before, after{}, s[6], d[6];
        records_load<M, 6>(v.stress + 6 * i, s);
        records_load<M, 6>(v.deps + 6 * i, d);
        const auto had = work_lanes<M>(s, d, v.volume + i, before);
        auto has = had;
        if constexpr (kShares) {
            const auto held = [&]<int N>(const Lanes<N>* stress, const Lanes<N>* increments) {
                if (eos == nullptr) has = work_lanes<N>(stress, increments, v.volume + i, after);
            };
            update(std::make_index_sequence<M>{}, LaneShare<M, decltype(held)>{s, d, held});
        } else {
            update(std::make_index_sequence<M>{}, LaneShare<M>{});
            if (eos == nullptr) has = point_work_lanes<M>(v, i, after, d, kKeepsIncrements);
        }
        if constexpr (M == 1) {
            if (had) book_work(before, v.eint[i], live(0).work);
            if (eos == nullptr && has) book_work(after, v.eint[i], live(0).work);
        } else {
            // The energies as book_work forms them, all lanes at once (each lane rounds to
            // float after each of its bookings); the element sums lane after lane, in order,
            // in a register where every lane is a point of one element.
            float* const eint = v.eint + i;
            book_energies_lanes<M>(eint, before, had, after, eos == nullptr ? has : decltype(has){});
            // A lane without a booking adds +0.0 in its place, which leaves every sum as it
            // is: a sum starts at +0.0 and so never holds -0.0 (the one value that +0.0
            // changes). The adds then need no test per lane.
            const Lanes<M> b1 = had ? before : Lanes<M>{};
            const Lanes<M> b2 = eos == nullptr ? (has ? after : Lanes<M>{}) : Lanes<M>{};
            const auto sum = [&](double& work, int k) {
                work += lane<M>(b1, k);
                work += lane<M>(b2, k);
            };
            if constexpr (One) {
                double work = xs[0]->work;
#pragma GCC unroll 8
                for (int k = 0; k < M; ++k)
                    sum(work, k);
                xs[0]->work = work;
            } else {
#pragma GCC unroll 8
                for (int k = 0; k < M; ++k)
                    sum(xs[k]->work, k);
            }
        }
    };
    // count points at width W and below: from point p0 of element *xs[0] (One), or point 1 of
    // elements xs[0..count - 1].
    const auto widths = [&]<int W, bool One>(Live* const* xs, std::int32_t p0, int count) {
        int k = 0;
        const auto at = [&](int j) { return One ? xs : xs + j; };
        if constexpr (W >= 8)
            for (; k + 8 <= count; k += 8)
                multi.template operator()<8, One>(at(k), p0 + k);
        if constexpr (W >= 4)
            for (; k + 4 <= count; k += 4)
                multi.template operator()<4, One>(at(k), p0 + k);
        if constexpr (W >= 2)
            for (; k + 2 <= count; k += 2)
                multi.template operator()<2, One>(at(k), p0 + k);
        for (; k < count; ++k)
            multi.template operator()<1, One>(at(k), p0 + k);
    };
    const auto finish = [&](Live& x) {
        std::int32_t& flag = v.fail[x.e - 1];
        if (Row.failure == Failure::Count && x.failed >= threshold) {
            flag = 1;
            element_failed_by_points(x.e, v.t);
        }
        const auto put = [](unsigned bit, double value, double& word) {
            if ((Row.words & bit) && (!(Row.nonzero & bit) || value != 0.0)) word = value;
        };
        put(kWordG, x.G, x.w[0]);
        put(kWordK, x.K, x.w[1]);
        put(kWordQ, x.q, x.w[2]);
        put(kWordD, x.d, x.w[3]);
        if constexpr (Row.eos) {
            if (eos != nullptr) {
                eos_pass<Row>(v, x.e, P, eos, x.w);
                if (book)
                    for (std::int64_t i = x.i0; i < x.i0 + n; ++i)
                        book_point(v.stress + 6 * i, v.deps + 6 * i, v.volume[i], v.eint[i],
                                   x.work);
            }
        }
        add_work(x.booking, x.work);
        // An element failed by its points keeps flag 1 and is not listed; a count of 2 or
        // more left by a model is eroded as a material failure.
        if (flag > 0) erode_element(v, x.e, kErodeMaterialFailure);
    };

    const auto loop = [&]<int W>() {
        for (std::int32_t e = first; e <= last; ++e) {
            if (!start.template operator()<W>(e)) continue;
            Live x = open(e);
            if constexpr (kLanes && W > 1) {
                if (!fields) {
                    Live xs[8];
                    Live* xp[8];
                    if (n == 1) {
                        // Later elements join as for the pair: only when their own checks would
                        // let them through.
                        xs[0] = x;
                        int k = 1;
                        for (; k < W && e + k <= last && v.fail[e + k - 1] == 0 &&
                               (!increment_on || increment_within<W>(v, e + k, increment_limit));
                             ++k) {
                            start.template operator()<W>(e + k);
                            xs[k] = open(e + k);
                        }
                        for (int j = 0; j < k; ++j)
                            xp[j] = &xs[j];
                        widths.template operator()<W, false>(xp, 1, k);
                        for (int j = 0; j < k; ++j)
                            finish(xs[j]);
                        e += k - 1;
                        continue;
                    }
                    xp[0] = &x;
                    for (std::int32_t p = 1; p <= n; p += 8)
                        widths.template operator()<W, true>(xp, p,
                                                            std::min<std::int32_t>(8, n - p + 1));
                    finish(x);
                    continue;
                }
            }
            if constexpr (kPaired) {
                if (!fields) {
                    if (n == 1) {
                        // The next element joins when its own checks would let it through: its
                        // flag is 0 and its increments pass, so that starting it now changes
                        // nothing.
                        if (e < last && v.fail[e] == 0 &&
                            (!increment_on || increment_within<W>(v, e + 1, increment_limit))) {
                            start.template operator()<W>(e + 1);
                            Live y = open(e + 1);
                            paired(x, 1, y, 1);
                            finish(x);
                            finish(y);
                            ++e;
                            continue;
                        }
                        single(x, 1);
                    } else {
                        std::int32_t p = 1;
                        for (; p < n; p += 2)
                            paired(x, p, x, p + 1);
                        if (p == n) single(x, p);
                    }
                    finish(x);
                    continue;
                }
            }
            for (std::int32_t p = 1; p <= n; ++p)
                single(x, p);
            finish(x);
        }
    };
    if constexpr (kLanes)
        lanes_run(lanes.kind, loop);
    else
        loop.template operator()<1>();
}

} // namespace tervane
