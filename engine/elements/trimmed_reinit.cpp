/*
 * Dispatches one element to the geometry reset of its family, between two sums over the same
 * point-volume array, so that the quotient measures what the reset changed.
 */
#include "elements/trimmed_reinit.hpp"

#include "core/named_arrays.hpp"
#include "elements/hexc.hpp"
#include "elements/hexl.hpp"
#include "elements/pric.hpp"
#include "elements/pril.hpp"
#include "model/solid_families.hpp"

namespace tervane {

namespace {

// Point volumes lie element after element and e counts from 1: with 8 points, element 3 sums v[16]
// to v[23] of the whole array.
double volume_sum(const SolidFamily& f, std::int32_t e) {
    const double* v = ptr(f.arrays.volume) + std::int64_t{f.points} * (e - 1);
    double sum = 0.0;
    for (std::int32_t q = 0; q < f.points; ++q)
        sum += v[q];
    return sum;
}

} // namespace

void trimmed_elements_reinit(std::int32_t e, std::int32_t t, double& ratio) {
    ratio = 1.0;
    if (t != kHexLinear && t != kHexCubic && t != kPrismLinear && t != kPrismCubic) return;
    const SolidFamily& f = kSolidFamilies[t - 1];
    const SolidFamilyArrays& a = f.arrays;
    if (at(a.fail, e) != 1) {
        // Must be taken before the switch, since the resets overwrite the volume array in place.
        const double old_sum = volume_sum(f, e);
        double reported = 1.0;
        const double* coord = ptr(ip_node_coord);
        switch (t) {
        case kHexLinear:
            hexl_geometry_reset(ptr(a.fmat), ptr(a.ini_fmat), ptr(a.dxi_dx), ptr(a.dxi_dy),
                                ptr(a.volume), ptr(a.inivol), ptr(a.esize), ptr(a.node),
                                ptr(a.fail), coord, reported, e);
            break;
        case kHexCubic:
            hexc_geometry_reset(ptr(a.fmat), ptr(a.ini_fmat), ptr(a.dxi_dx), ptr(a.dxi_dy),
                                ptr(a.volume), ptr(a.esize), ptr(a.node), ptr(a.fail), coord,
                                reported, e);
            break;
        case kPrismLinear:
            pril_geometry_reset(ptr(a.fmat), ptr(a.ini_fmat), ptr(a.dxi_dx), ptr(a.dxi_dy),
                                ptr(a.volume), ptr(a.inivol), ptr(a.node), ptr(a.fail), coord, e);
            break;
        // Only kPrismCubic gets here; the type test at the top has returned for all others.
        default:
            pric_geometry_reset(e, ptr(a.fmat), ptr(a.ini_fmat), ptr(a.dxi_dx), ptr(a.dxi_dy),
                                ptr(a.volume), ptr(a.fail), coord, reported);
            break;
        }
        // The sums are taken here for every family alike: not every reset reports one, and an
        // element without volume must read as collapsed, not as NaN.
        const double new_sum = volume_sum(f, e);
        // Point volumes summing to 8.0 before and 6.0 after give 0.75.
        ratio = old_sum > 0.0 ? new_sum / old_sum : 0.0;
    }
    // Outside the failure test, so a failed element is flagged too, though its geometry was not
    // reset.
    at(a.inifmat_flg, e) = 1;
}

} // namespace tervane
