/*
 * Turns a solid family code into its kernel entry; the code indexes the table directly as t - 1,
 * so it must be 1..9.
 */
#include "elements/solid_families.hpp"

#include "model/solid_families.hpp"

namespace tervane {

namespace {

// Code order.
constexpr const SolidFamilyKernels* kKernels[kSolidFamilyCount] = {
    &tetl_kernels, &hexl_kernels, &tetq_kernels, &hexq_kernels, &tetc_kernels,
    &hexc_kernels, &pril_kernels, &priq_kernels, &pric_kernels};

} // namespace

const SolidFamilyKernels& solid_kernels(std::int32_t t) {
    return *kKernels[t - 1];
}

} // namespace tervane
