#pragma once
// The nodal sum of the solid internal forces when the force pass runs on the *SMP threads.
// Each element writes its nodal forces into its own place of one store (the families in pass
// order, then element, local node, x y z); the gather then forms, node by node, 0 minus the
// entries of the node's element nodes in ascending store order. That is the order in which
// the one-thread pass subtracts them element after element, so the nodal forces are the same
// numbers for any thread count.
//
// The incidence (node -> store entries) is made from the families' node arrays on first use
// and made again when they change (counts, node total, or, after a cycle that changed the
// mesh, their contents). Main thread, outside the split loops.

#include "core/smp.hpp"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tervane {

// With more than one thread and every solid family of the model able to write the store:
// store and incidence ready, the blocks handed out (true). Otherwise nothing changes and the
// pass scatters (false).
bool solid_force_gather_begin();

// Family t's block while a gathered pass runs (element e's first value at (e - 1) x nodes x 3);
// nullptr otherwise.
double* solid_force_store(std::int32_t t);

// Forces of nodes 1..node_total from the store, split over the threads; the blocks are
// withdrawn.
void solid_force_gather_end(double* force);

// Store and incidence released (a new run; tests).
void solid_force_gather_reset();

// Puts count values into the store at out. The gather read the store's lines last, mostly on
// other cores: a plain store would first fetch each line back from them, a streaming store
// (16-byte aligned pairs) does not. The values are the same either way; a range that put
// values ends with solid_force_store_fence, so that they are in memory before the range counts
// as done.
inline void solid_force_store_put(double* out, const double* values, int count) {
#if defined(__SSE2__)
    if ((reinterpret_cast<std::uintptr_t>(out) & 15) == 0 && count % 2 == 0) {
        for (int k = 0; k < count; k += 2)
            _mm_stream_pd(out + k, _mm_loadu_pd(values + k));
        return;
    }
#endif
    std::copy_n(values, count, out);
}

inline void solid_force_store_fence() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

// The force pass of a family of N-node elements. element(e, g) writes element e's nodal forces
// with the sign of a reaction, node by node (x y z); skip(e) leaves failed or rigid elements
// out. Without a store (solid_force_store) the forces are taken off the nodes element after
// element; with one each element writes its own place, on the threads.
template <int N, class Skip, class Element>
void solid_forces_apply(std::int64_t count, const std::int32_t* node, double* force,
                        double* store, Skip skip, Element element) {
    if (count == 0) return;
    if (store == nullptr) {
        for (std::int64_t e = 1; e <= count; ++e) {
            if (skip(e)) continue;
            double g[3 * N];
            element(e, g);
            const std::int32_t* nodes = node + N * (e - 1);
            for (int n = 0; n < N; ++n) {
                double* fn = force + 3 * static_cast<std::int64_t>(nodes[n] - 1);
                fn[0] -= g[3 * n];
                fn[1] -= g[3 * n + 1];
                fn[2] -= g[3 * n + 2];
            }
        }
        return;
    }
    smp_for(count, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        for (std::int64_t e = from + 1; e <= to; ++e) {
            double* out = store + 3 * N * (e - 1);
            if constexpr (3 * N % 2 != 0) {
                // An odd count of values cannot go in aligned pairs: written in place.
                if (skip(e))
                    std::fill_n(out, 3 * N, 0.0);
                else
                    element(e, out);
            } else {
                double g[3 * N];
                if (skip(e))
                    std::fill_n(g, 3 * N, 0.0);
                else
                    element(e, g);
                solid_force_store_put(out, g, 3 * N);
            }
        }
        solid_force_store_fence();
    });
}

} // namespace tervane
