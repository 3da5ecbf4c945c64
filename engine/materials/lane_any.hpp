#pragma once
// Whether a lane comparison holds in some lane, as one test of the whole mask where a kernel
// body runs at four or eight lanes through lanes_run: the generic form moves every lane into a
// general register and joins them there. Only a flag is read, so the answer is lanes_any's.
// Where: as for lanes_sqrt (core/lanes.hpp).

#include "core/lanes.hpp"

#include <type_traits>

namespace tervane {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

template <int N, class Where = AnyCode, class Mask>
[[gnu::always_inline]] inline bool lanes_any_in(const Mask& m) {
#if defined(__SSE2__) && !defined(__CUDA_ARCH__) && !defined(__SANITIZE_ADDRESS__) &&          \
    !defined(__SANITIZE_THREAD__)
    if constexpr (std::is_same_v<Where, InLanesRun> && N == 4 && sizeof(Mask) == 32) {
        bool some;
        asm("vptest %1, %1" : "=@ccnz"(some) : "x"(m));
        return some;
    }
#endif
    return lanes_any<N>(m);
}

#pragma GCC diagnostic pop

} // namespace tervane
