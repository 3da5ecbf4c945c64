#include "elements/element_standins.hpp"

#include "elements/solid_families.hpp"
#include "model/command_counts.hpp"
#include "model/element_tables.hpp"
#include "model/element_types.hpp"

namespace tervane {

void split_node_normals() {}
void solid_thickness_update(std::int32_t) {}
double pric_node_shape(double, double, double, double, std::int32_t) {
    unbuilt_stop(element_command(kPrismCubic));
}

namespace {

void no_shape_tables() {}
void no_defgrad(const double*, bool) {}
void no_pass() {}
void no_defgrad_point(std::int32_t, std::int32_t, double*, std::int32_t) {}

constexpr SolidFamilyKernels unbuilt(std::int32_t t) {
    return {.code = t,
            .built = false,
            .shape_tables = no_shape_tables,
            .defgrad = no_defgrad,
            .strain_update = no_pass,
            .forces = no_pass,
            .defgrad_point = no_defgrad_point,
            .adds_gpu_increments = false};
}

} // namespace

constinit const SolidFamilyKernels tetq_kernels = unbuilt(kTetQuadratic);
constinit const SolidFamilyKernels pril_kernels = unbuilt(kPrismLinear);
constinit const SolidFamilyKernels priq_kernels = unbuilt(kPrismQuadratic);
constinit const SolidFamilyKernels pric_kernels = unbuilt(kPrismCubic);

} // namespace tervane
