// face_load_apply on 4096 loaded faces of 4, 9 and 16 nodes (each face with its own nodes),
// with a tabulated pressure curve and with a field function; gravity_load_apply on 100,000
// nodes against a bare loop that adds m g e to the force array.
//
// Limits: per loaded face and cycle 0.4, 1.0 and 2.0 us for 4-, 9- and 16-node faces with the
// tabulated curve; the field function adds at most 16 evaluator calls (BM_FieldFunctionCall
// gives one); an air-blast record at most 1.5 times a tabulated one; gravity at most 1.5 times
// the bare loop.

#include "app/engine_reset.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "functions/function_compiler.hpp"
#include "functions/function_eval.hpp"
#include "functions/function_table.hpp"
#include "loads/face_loads.hpp"
#include "loads/point_loads.hpp"
#include "model/command_titles.hpp"
#include "model/curves.hpp"
#include "model/faces.hpp"
#include "model/model_counts.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace tervane;

constexpr std::int32_t kFaces = 4096;
constexpr std::int32_t kGravityNodes = 100000;
// Air-blast records in place of the pressure curve.
constexpr std::int32_t kAirBlast = -1;

// Local coordinates of the nodes of a 9- and a 16-node face: corners, edge nodes, inner nodes.
std::vector<std::pair<double, double>> face_points(std::int32_t kind) {
    std::vector<std::pair<double, double>> p = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    if (kind == 4) {
        p.insert(p.end(), {{0, -1}, {1, 0}, {0, 1}, {-1, 0}, {0, 0}});
    } else if (kind == 6) {
        const double a = 1.0 / 3.0;
        p.insert(p.end(), {{-a, -1}, {a, -1}, {1, -a}, {1, a}, {a, 1}, {-a, 1}, {-1, a}, {-1, -a}});
        p.insert(p.end(), {{-a, -a}, {a, -a}, {a, a}, {-a, a}});
    }
    return p;
}

// kFaces faces of the kind, each a 2 cm square of its own nodes, one pressure record each,
// with pressure function `function`.
void faces_set_up(std::int32_t kind, std::int32_t function_kind) {
    engine_reset();
    echo_enabled = 0;
    const auto points = face_points(kind);
    const std::int32_t per_face = static_cast<std::int32_t>(points.size());
    const std::int64_t nf = kFaces, nodes = std::int64_t{kFaces} * per_face;
    face_total = kFaces;
    node_total = static_cast<std::int32_t>(nodes);
    for (auto a : {ip_node_coord, ip_node_ini_coord, ip_node_velo, ip_node_eforce})
        db_resize(a, 0, 3 * nodes);
    db_resize(ip_face_1, 0, 6 * nf);
    db_resize(ip_face_4, 0, nf + 1);
    db_resize(ip_face_5, 0, nf * (per_face - 4) + 1);
    db_resize(ip_face_ext, 0, nf);
    db_resize(ip_face_area, 0, nf);
    db_resize(ip_face_norm, 0, 3 * nf);
    db_resize(ip_face_center, 0, 3 * nf);
    db_resize(ip_face_val, 0, kFaceValueCount * nf);
    db_resize(ip_face_ini_val, 0, kFaceValueCount * nf);
    db_resize(ip_load_iface, 0, kFaceLoadWords * nf);
    db_resize(ip_load_rface, 0, kFaceLoadWords * nf);
    db_resize(ip_load_ioutput, 0, kLoadOutputWords);
    db_resize(ip_load_routput, 0, kLoadOutputWords);
    std::int32_t next_inner = 1;
    for (std::int32_t f = 1; f <= kFaces; ++f) {
        const std::int32_t first = (f - 1) * per_face;
        for (std::int32_t j = 0; j < per_face; ++j) {
            const std::int64_t n = first + j;
            const double x[3] = {
                0.01 * points[static_cast<std::size_t>(j)].first + 0.05 * (f % 64),
                0.01 * points[static_cast<std::size_t>(j)].second + 0.05 * (f / 64), 0.0};
            for (int k = 0; k < 3; ++k)
                at(ip_node_coord, 3 * n + k + 1) = at(ip_node_ini_coord, 3 * n + k + 1) = x[k];
        }
        for (int k = 0; k < 4; ++k)
            at(ip_face_1, 6 * std::int64_t{f - 1} + k + 1) = first + k + 1;
        at(ip_face_1, 6 * std::int64_t{f - 1} + 5) = kind;
        at(ip_face_4, f) = next_inner;
        for (std::int32_t j = 4; j < per_face; ++j)
            at(ip_face_5, next_inner++) = first + j + 1;
        at(ip_face_ext, f) = 1;
        at(ip_face_area, f) = 4.0e-4;
        at(ip_face_norm, 3 * std::int64_t{f}) = 1.0;
        std::int32_t* ir = ptr(ip_load_iface) + kFaceLoadWords * std::int64_t{f - 1};
        double* rr = ptr(ip_load_rface) + kFaceLoadWords * std::int64_t{f - 1};
        ir[0] = f;
        ir[1] = 1;
        ir[7] = 1;
        rr[0] = 1.0;
        rr[2] = 1.0e20;
    }
    at(ip_face_4, nf + 1) = next_inner;
    at(ip_load_ioutput, 1) = 1;
    load_output_counts_set(0, 1);
    face_load_count = kFaces;
    if (function_kind == kAirBlast) {
        // 1 kg TNT 2 m away, seen head-on, in its positive phase at the time below.
        for (std::int32_t f = 1; f <= kFaces; ++f) {
            std::int32_t* ir = ptr(ip_load_iface) + kFaceLoadWords * std::int64_t{f - 1};
            double* rr = ptr(ip_load_rface) + kFaceLoadWords * std::int64_t{f - 1};
            ir[1] = 0;
            ir[7] = 0;
            rr[1] = 2.0;
            rr[2] = 0.0;
            rr[6] = 1.0e20;
            rr[7] = 1.0;
            rr[8] = 2.25e-3;
        }
    }

    // Entry 1: a curve of 50 pairs, or a field function of time and position.
    function_table_reserve(4);
    eval_record_reserve(4);
    db_resize(ip_lc_val, 0, 200);
    eval_record_int(1, 2) = 1;
    if (function_kind == kCurvePairs || function_kind == kAirBlast) {
        for (int k = 1; k <= 50; ++k) {
            at(ip_lc_val, 2 * k - 1) = 1.0e-5 * (k - 1);
            at(ip_lc_val, 2 * k) = 1.0e6 * (k - 1);
        }
        eval_record_int(1, 3) = 50;
        curve_count = 1;
    } else {
        function_compile(1, "1.0e8*t*(1+x)");
        eval_record_int(1, 3) = 0;
        function_count = 1;
    }
    eval_record_int(1, 4) = function_kind == kAirBlast ? kCurvePairs : function_kind;
    curve_entry_count = 1;
    curve_services_install();
    time_data[kCurrentTime] = 2.5e-4;
    time_data[kTimeStep] = 1.0e-7;
    time_data[kEndTime] = 1.0;
    time_data[kTextInterval] = 1.0;
}

void face_loads(benchmark::State& state, std::int32_t kind, std::int32_t function_kind) {
    faces_set_up(kind, function_kind);
    for (auto _ : state) {
        face_load_apply();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFaces);
}

void BM_FaceLoad4Tabulated(benchmark::State& s) {
    face_loads(s, 2, kCurvePairs);
}
void BM_FaceLoad9Tabulated(benchmark::State& s) {
    face_loads(s, 4, kCurvePairs);
}
void BM_FaceLoad16Tabulated(benchmark::State& s) {
    face_loads(s, 6, kCurvePairs);
}
void BM_FaceLoad4Field(benchmark::State& s) {
    face_loads(s, 2, kCurveFieldFunction);
}
void BM_FaceLoad16Field(benchmark::State& s) {
    face_loads(s, 6, kCurveFieldFunction);
}
void BM_FaceLoad4AirBlast(benchmark::State& s) {
    face_loads(s, 2, kAirBlast);
}
BENCHMARK(BM_FaceLoad4Tabulated);
BENCHMARK(BM_FaceLoad4AirBlast);
BENCHMARK(BM_FaceLoad9Tabulated);
BENCHMARK(BM_FaceLoad16Tabulated);
BENCHMARK(BM_FaceLoad4Field);
BENCHMARK(BM_FaceLoad16Field);

// One evaluation of the field function, as the face loads ask for it at a point.
void BM_FieldFunctionCall(benchmark::State& state) {
    faces_set_up(2, kCurveFieldFunction);
    double x = 0.0;
    for (auto _ : state) {
        eval_context[kContextPoint] = x;
        benchmark::DoNotOptimize(curve_value_fresh(1, 2.5e-4));
        x += 1.0e-9;
    }
}
BENCHMARK(BM_FieldFunctionCall);

void gravity_set_up() {
    engine_reset();
    echo_enabled = 0;
    node_total = kGravityNodes;
    db_resize(ip_node_eforce, 0, 3 * std::int64_t{kGravityNodes});
    db_resize(ip_node_mass, 0, kGravityNodes);
    db_resize(ip_node_addmass, 0, kGravityNodes);
    for (std::int32_t k = 1; k <= kGravityNodes; ++k)
        at(ip_node_mass, k) = 1.0e-3 * (1 + k % 7);
    db_resize(ip_lc_val, 0, 4);
    eval_record_reserve(1);
    eval_record_int(1, 2) = 1;
    eval_record_int(1, 3) = 2;
    eval_record_int(1, 4) = kCurvePairs;
    at(ip_lc_val, 1) = 0.0, at(ip_lc_val, 2) = 9.81, at(ip_lc_val, 3) = 1.0,
                  at(ip_lc_val, 4) = 9.81;
    curve_count = curve_entry_count = 1;
    gravity_slots = {};
    gravity_slots[0] = GravitySlot{3, 1, 0, 0, 1.0};
    time_data[kCurrentTime] = 1.0e-4;
}

void BM_Gravity(benchmark::State& state) {
    gravity_set_up();
    for (auto _ : state) {
        gravity_load_apply();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kGravityNodes);
}
BENCHMARK(BM_Gravity);

void BM_BareGravityLoop(benchmark::State& state) {
    gravity_set_up();
    for (auto _ : state) {
        double* ef = ptr(ip_node_eforce);
        const double* m = ptr(ip_node_mass);
        const double g = curve_value(1, time_data[kCurrentTime]);
        const double e[3] = {0.0, 0.0, 1.0};
        for (std::int32_t k = 0; k < kGravityNodes; ++k)
            for (int c = 0; c < 3; ++c)
                ef[3 * k + c] -= m[k] * g * e[c];
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kGravityNodes);
}
BENCHMARK(BM_BareGravityLoop);

} // namespace
