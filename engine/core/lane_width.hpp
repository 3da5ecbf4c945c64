#pragma once
// The lane width of the run: how many points or elements the hot kernels written over
// Lanes<N> (core/lanes.hpp) take side by side. Chosen once at start from what the CPU offers,
// or forced lower by the --lanes option; the program itself stays generic x86-64 code, and
// only the kernel bodies run through lanes_run are compiled a second and third time for
// AVX2 (4 lanes) and AVX-512 (8 lanes). With -ffp-contract=off every lane does the scalar
// operations in the scalar order, so each width gives the same bits.
//
// A kernel is a callable with a template call operator over the width,
//     lanes_run([&]<int N>() { ... Lanes<N> ... });
// which runs its body at the run's width. Only what is inlined into that body is compiled
// for the wider instruction set (the entries flatten their callee), so a routine a kernel calls
// out of line runs its generic code: a kernel calls only inline routines in its hot path.
// Lane vectors never cross a call that is not inlined.

#include <cstdint>

namespace tervane {

// The widest width this CPU runs: 8 with AVX-512F, 4 with AVX2, else 2 (SSE2, every x86-64).
std::int32_t lane_width_offered();

// True when this CPU runs width n (1, 2, 4 or 8).
bool lane_width_runs(std::int32_t n);

// The width of the run (the widest offered until lane_width_select says otherwise).
std::int32_t lane_width();

// Sets the run's width: 0 takes the widest offered; 1, 2, 4 or 8 that width, cut to the
// widest offered. Returns the width in force; any other request leaves the width as it is
// and returns 0.
std::int32_t lane_width_select(std::int32_t requested);

namespace detail {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <class Kernel> [[gnu::target("avx2"), gnu::flatten]] void lanes_run_4(Kernel& k) {
    k.template operator()<4>();
}
template <class Kernel> [[gnu::target("avx512f"), gnu::flatten]] void lanes_run_8(Kernel& k) {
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

} // namespace tervane
