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

// The forced width, 0 when each kind takes its own.
std::int32_t forced = 0;

struct KernelRow {
    LaneKernel kind;
    std::string_view name;
    std::int32_t at_8; // its width where the widest is 8
};

// Measured on a CPU whose widest width is 8 (Xeon, AVX-512F, one 512-bit unit per core):
// where a pass reads and writes its per-point records lane by lane (the hexahedron's strain
// update, the material updates) or gathers little arithmetic per element from scattered nodes
// (the tetrahedron's deformation gradients), the packing cost grows with the width while the
// arithmetic saved does not make up for it, and the 512-bit width loses to 4. Below 8 every
// kind takes the widest width.
constexpr KernelRow kRows[kLaneKernelCount] = {
    {LaneKernel::HexDefgrad, "hexahedron deformation gradients", 8},
    {LaneKernel::HexStrain, "hexahedron strain update", 4},
    {LaneKernel::HexForces, "hexahedron forces", 8},
    {LaneKernel::TetDefgrad, "tetrahedron deformation gradients", 4},
    {LaneKernel::TetStrain, "tetrahedron strain update", 8},
    {LaneKernel::TetForces, "tetrahedron forces", 8},
    {LaneKernel::ElasticUpdate, "elastic update", 4},
    {LaneKernel::JcUpdate, "Johnson-Cook update", 4},
    {LaneKernel::MetalUpdate, "metal update", 4},
    {LaneKernel::ExplosiveInitUpdate, "explosive initiation update", 4},
};

static_assert(
    [] {
        for (std::int32_t k = 0; k < kLaneKernelCount; ++k)
            if (static_cast<std::int32_t>(kRows[k].kind) != k) return false;
        return true;
    }(),
    "the rows follow the kinds' order");

const KernelRow& row(LaneKernel k) {
    return kRows[static_cast<std::int32_t>(k)];
}

} // namespace

std::int32_t lane_width_offered() {
    static const std::int32_t w = offered();
    return w;
}

bool lane_width_runs(std::int32_t n) {
    return (n == 1 || n == 2 || n == 4 || n == 8) && n <= lane_width_offered();
}

namespace detail {

std::atomic<std::int32_t> run_width{0};

std::int32_t lane_width_first() {
    const std::int32_t w = forced != 0 ? forced : lane_width_offered();
    run_width.store(w, std::memory_order_relaxed);
    return w;
}

} // namespace detail

std::int32_t lane_width_select(std::int32_t requested) {
    if (requested == 0) {
        forced = 0;
        detail::run_width.store(lane_width_offered(), std::memory_order_relaxed);
        return lane_width_offered();
    }
    if (requested != 1 && requested != 2 && requested != 4 && requested != 8) return 0;
    forced = requested < lane_width_offered() ? requested : lane_width_offered();
    detail::run_width.store(forced, std::memory_order_relaxed);
    return forced;
}

bool lane_width_forced() {
    return forced != 0;
}

std::string_view lane_kernel_name(LaneKernel k) {
    return row(k).name;
}

std::int32_t lane_width_preferred(LaneKernel k, std::int32_t widest) {
    return widest == 8 ? row(k).at_8 : widest;
}

std::int32_t lane_width(LaneKernel k) {
    return forced != 0 ? forced : lane_width_preferred(k, lane_width_offered());
}

} // namespace tervane
