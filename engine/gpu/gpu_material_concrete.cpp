// The concrete models on host devices: HJC (21), legacy (34), concrete 2018 (51), MHJC (59),
// concrete (60), MM concrete (61) and concrete internal (69). Each runs the point body the CPU
// loop runs (materials/mat_*_body.hpp) with the group's time step and the device copy of the
// curve table. The set-up work of the models (derived slots of the parameter block) stays in
// set-up: the launchers read the block as it is.
//
// These updates write their element's stiffness accumulators as the CPU loop hands them over,
// one element at a time (the bulk modulus as a running maximum, the fourth word as the last
// point leaves it), so a launcher carries them through the element's points in order and gives
// every point the element's final value: the registry's fold then yields the CPU's words. An
// element an update flags leaves with the status the CPU loop gives its flag: 1 (out of the
// computation, unlisted) for a flag of 1, 4 (eroded as a material failure) for a count of 2 or
// more.
#include "core/run_phase.hpp"
#include "gpu/device_curve.hpp"
#include "gpu/gpu_material_launch.hpp"
#include "gpu/gpu_material_registry.hpp"
#include "materials/mat_concrete_2018_body.hpp"
#include "materials/mat_concrete_body.hpp"
#include "materials/mat_concrete_internal_body.hpp"
#include "materials/mat_concrete_legacy_body.hpp"
#include "materials/mat_hjc_concrete_body.hpp"
#include "materials/mat_mhjc_concrete_body.hpp"
#include "materials/mat_mm_concrete_body.hpp"
#include "model/curves.hpp"

namespace tervane::gpu {

namespace {

// Curve entry c (from 1) at x over the device copy of the curve table. An entry that is a
// function rather than pairs has no table form: a host device asks the run's evaluator.
struct TableCurve {
    const std::int32_t* records;
    const double* pairs;
    double operator()(std::int32_t c, double x) const {
        if (records == nullptr || records[10 * static_cast<std::int64_t>(c - 1) + 3] != kCurvePairs)
            return curve_value(c, x);
        return device_curve_value(records, pairs, c - 1, x);
    }
};

// What every point of a launch shares: the step, whether the run has left its start time, the
// curve table.
struct Step {
    double dt;
    bool later;
    TableCurve curve;
};

Step step_of(const MatArray& a, const MatParam& p) {
    return {p.dt, p.time != time_start, {a.curve_records, a.curve_pairs}};
}

// body(PointArgs&) for the points of every element in the computation, element after element
// and points in order within one, with the element's accumulators carried from point to point.
// Words: the accumulators the model's CPU loop stores. Serial: the elements in group order on the
// caller's thread, as the CPU loop keeps the groups of models that read curves or run-wide state.
template <bool Serial, unsigned Words, class Body>
void concrete_points(const MatArray& a, const MatParam& p, Body&& body) {
    const std::uint64_t ppe = p.points_per_element > 0 ? p.points_per_element : 1;
    const std::uint64_t H = static_cast<std::uint64_t>(p.history_count);
    double* const P = const_cast<double*>(a.param_block);
    const auto element = [&](std::uint64_t e) {
        if (a.element_status != nullptr && a.element_status[e] > 0) return;
        std::int32_t failed = 0;
        std::int32_t flag = 0;
        double G = 0.0, K = 0.0, q = 0.0, d = 0.0;
        for (std::uint64_t i = e * ppe; i < (e + 1) * ppe; ++i) {
            PointArgs x = point_args(a, P, e, ppe, H, i, nullptr, failed, flag, G, K, q, d);
            body(x);
        }
        for (std::uint64_t i = e * ppe; i < (e + 1) * ppe; ++i) {
            if constexpr ((Words & kWordK) != 0) a.bulk_stiffness[i] = K;
            if constexpr ((Words & kWordD) != 0) a.stiffness_3[i] = d;
        }
        if (flag > 0 && a.element_status != nullptr) a.element_status[e] = model_flag_status(flag);
    };
    const std::uint64_t elements = p.point_count / ppe;
    if constexpr (Serial) {
        for (std::uint64_t e = 0; e < elements; ++e)
            element(e);
    } else {
        host_launch(elements, element);
    }
}

} // namespace

// Serial, as the CPU loop keeps its groups (its compaction curve may be read).
void mat_hjc_concrete_launcher(MatArray a, MatParam p, GpuStream) {
    concrete_points<true, kWordK>(a, p, [t = step_of(a, p)](PointArgs& x) {
        hjc_body::point(x.strain, x.deps, x.stress, x.flag, x.h, x.P, x.K, t.dt, t.later, t.curve);
    });
}

void mat_concrete_legacy_launcher(MatArray a, MatParam p, GpuStream) {
    concrete_points<false, kWordK | kWordD>(a, p, [t = step_of(a, p)](PointArgs& x) {
        concrete_legacy_body::point(x.strain, x.deps, x.stress, x.h, x.P, x.K, x.d, t.dt, t.later,
                                    t.curve);
    });
}

void mat_concrete_2018_launcher(MatArray a, MatParam p, GpuStream) {
    concrete_points<false, kWordK | kWordD>(a, p, [t = step_of(a, p)](PointArgs& x) {
        concrete_2018_body::point(x.strain, x.deps, x.stress, x.h, x.P, x.K, x.d, t.dt, t.later,
                                  t.curve);
    });
}

void mat_mhjc_concrete_launcher(MatArray a, MatParam p, GpuStream) {
    concrete_points<false, kWordK>(a, p, [t = step_of(a, p)](PointArgs& x) {
        mhjc_body::point(x.strain, x.deps, x.stress, x.h, x.P, x.K, t.dt, t.later, t.curve);
    });
}

void mat_concrete_launcher(MatArray a, MatParam p, GpuStream) {
    concrete_points<false, kWordK | kWordD>(a, p, [t = step_of(a, p)](PointArgs& x) {
        concrete_body::point(x.strain, x.deps, x.stress, x.h, x.P, x.K, x.d, t.dt, t.later,
                             t.curve);
    });
}

// Serial, as the CPU loop keeps its groups (curve reads). An element the update flags marks the
// mesh changed through its status.
void mat_mm_concrete_launcher(MatArray a, MatParam p, GpuStream) {
    concrete_points<true, kWordK | kWordD>(a, p, [t = step_of(a, p)](PointArgs& x) {
        mm_concrete_body::point(x.strain, x.deps, x.stress, x.flag, x.h, x.P, x.K, x.d, t.dt,
                                t.later, t.curve);
    });
}

// Serial, as the CPU loop keeps its groups (curve reads).
void mat_concrete_internal_launcher(MatArray a, MatParam p, GpuStream) {
    concrete_points<true, kWordK | kWordD>(a, p, [t = step_of(a, p)](PointArgs& x) {
        concrete_internal_body::point(x.strain, x.deps, x.stress, x.h, x.P, x.K, x.d, t.dt, t.later,
                                      t.curve);
    });
}

} // namespace tervane::gpu
