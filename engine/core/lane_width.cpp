#include "core/lane_width.hpp"

namespace tervane {

namespace {

std::int32_t offered() {
    // The checks include the operating system's support for the wider registers.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return 8;
    if (__builtin_cpu_supports("avx2")) return 4;
    return 2;
}

std::int32_t width = 0;

} // namespace

std::int32_t lane_width_offered() {
    static const std::int32_t w = offered();
    return w;
}

bool lane_width_runs(std::int32_t n) {
    return (n == 1 || n == 2 || n == 4 || n == 8) && n <= lane_width_offered();
}

std::int32_t lane_width() {
    return width != 0 ? width : lane_width_offered();
}

std::int32_t lane_width_select(std::int32_t requested) {
    if (requested == 0) {
        width = lane_width_offered();
        return width;
    }
    if (requested != 1 && requested != 2 && requested != 4 && requested != 8) return 0;
    width = requested < lane_width_offered() ? requested : lane_width_offered();
    return width;
}

} // namespace tervane
