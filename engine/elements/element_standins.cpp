#include "elements/element_standins.hpp"

#include "elements/solid_families.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"

namespace tervane {

void split_node_normals() {}
void solid_thickness_update(std::int32_t) {}

namespace {

void no_shape_tables() {}
void no_defgrad(const double*, bool) {}
void no_pass() {}
void no_defgrad_point(std::int32_t, std::int32_t, double*, std::int32_t) {}

// Until the family's own shape routine lands, solid_shape of its code evaluates the shared
// formulas of the model layer.
template <std::int32_t T> void shared_shape(const double* p, double* n) {
    shape_values(p, T, n);
}

template <std::int32_t T> constexpr SolidFamilyKernels unbuilt() {
    return {.code = T,
            .built = false,
            .shape_tables = no_shape_tables,
            .defgrad = no_defgrad,
            .strain_update = no_pass,
            .forces = no_pass,
            .defgrad_point = no_defgrad_point,
            .adds_gpu_increments = false,
            .shape = shared_shape<T>};
}

} // namespace

constinit const SolidFamilyKernels hexq_kernels = unbuilt<kHexQuadratic>();
constinit const SolidFamilyKernels tetc_kernels = unbuilt<kTetCubic>();
constinit const SolidFamilyKernels hexc_kernels = unbuilt<kHexCubic>();

} // namespace tervane
