#pragma once
// The lane width of the run: how many points or elements the hot kernels written over
// Lanes<N> (core/lanes.hpp) take side by side, chosen once at start from what the CPU offers
// or forced by the --lanes option. The program stays generic x86-64 code; only the kernels
// run through lanes_run are compiled again for AVX2 (4 lanes) and AVX-512 (8 lanes). With
// -ffp-contract=off every lane does the scalar operations in the scalar order: same bits.
//
// The widest width is not the fastest for every kernel: on CPUs whose widest width is 8,
// kernels that move many per-point records lane by lane (the hexahedron's strain update, the
// material updates) run faster at 4. Each such kernel names its kind (LaneKernel) and runs at
// the width a fixed rule gives that kind for the CPU's widest width, never a timed choice.
//
// A kernel is a callable with a template call operator over the width, run as
// lanes_run([&]<int N>() { ... Lanes<N> ... }) at the run's width (or lanes_run(kind, ...)).
// Only what is inlined into that body is compiled for the wider instruction set (the entries
// flatten their callee): a kernel calls only inline routines in its hot path, and lane vectors
// never cross a call that is not inlined. Sanitizer builds compile the entries in the generic
// set and leave inlining to the compiler: flattened, mat_jc.cpp took 22 minutes instrumented.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) // as kFullWidthSqrt
#define TERVANE_LANES_ENTRY(isa)
#else
#define TERVANE_LANES_ENTRY(isa) gnu::target(isa), gnu::flatten
#endif
#include <atomic>
#include <cstdint>
#include <string_view>

namespace tervane {

// The widest width this CPU runs: 8 with AVX-512F, 4 with AVX2, else 2 (SSE2, every x86-64).
std::int32_t lane_width_offered();

// True when this CPU runs width n (1, 2, 4 or 8).
bool lane_width_runs(std::int32_t n);

namespace detail {
// The width of the run once asked for or set (0 before): read inline, as some callers ask per
// item.
extern std::atomic<std::int32_t> run_width;
std::int32_t lane_width_first();
} // namespace detail

// The width of the run: the forced one, else the widest offered. Thread ranges start on
// multiples of it, which are multiples of every kernel's width too; kernels without a kind run
// at it.
inline std::int32_t lane_width() {
    const std::int32_t w = detail::run_width.load(std::memory_order_relaxed);
    return w != 0 ? w : detail::lane_width_first();
}

// Sets the run's width: 0 takes the widest offered, each kind at its own width; 1, 2, 4 or 8
// forces that width, cut to the widest offered, on every kernel. Returns the width in force
// (the widest for 0); any other request leaves the width as it is and returns 0.
std::int32_t lane_width_select(std::int32_t requested);

// True when a width has been forced (a request other than 0).
bool lane_width_forced();

// The kernels that may run narrower than the widest width.
enum class LaneKernel : std::int32_t {
    HexDefgrad,
    HexStrain,
    HexForces,
    TetDefgrad,
    TetStrain,
    TetForces,
    ElasticUpdate,
    JcUpdate,
    MetalUpdate,
    ExplosiveInitUpdate,
};
inline constexpr std::int32_t kLaneKernelCount = 10;

// What the echo calls kind k.
std::string_view lane_kernel_name(LaneKernel k);

// The width kind k runs at when the CPU's widest width is `widest` and nothing is forced.
std::int32_t lane_width_preferred(LaneKernel k, std::int32_t widest);

// The width kind k runs at in this run.
std::int32_t lane_width(LaneKernel k);

namespace detail {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <class Kernel> [[TERVANE_LANES_ENTRY("avx2")]] void lanes_run_4(Kernel& k) {
    k.template operator()<4>();
}
template <class Kernel> [[TERVANE_LANES_ENTRY("avx512f")]] void lanes_run_8(Kernel& k) {
    k.template operator()<8>();
}
#pragma GCC diagnostic pop
} // namespace detail

// Runs k at width `width` (one the CPU runs).
template <class Kernel> inline void lanes_run_at(std::int32_t width, Kernel&& k) {
    switch (width) {
    case 8:
        detail::lanes_run_8(k);
        return;
    case 4:
        detail::lanes_run_4(k);
        return;
    case 2:
        k.template operator()<2>();
        return;
    default:
        k.template operator()<1>();
        return;
    }
}

// Runs k at the run's width.
template <class Kernel> inline void lanes_run(Kernel&& k) {
    lanes_run_at(lane_width(), k);
}

// Runs k at the width of its kind.
template <class Kernel> inline void lanes_run(LaneKernel kind, Kernel&& k) {
    lanes_run_at(lane_width(kind), k);
}

} // namespace tervane
