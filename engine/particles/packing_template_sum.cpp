/*
 * Sums the cubed template radii and copies the two-level radius and centre tables into one flat
 * array that later callers share.
 */
#include "particles/packing_template.hpp"

namespace tervane {

double packing_template_cube_sum() {
    double s = 0.0;
    for (const auto& table : packing_template_radius)
        for (const double r : table)
            s += r * r * r;
    return s;
}

const std::array<PackedSphere, kPackingSpheres>& sphere_packing_table() {
    // A static local is initialised once even when several threads arrive together; k = 1234 reads
    // table 1, entry 234.
    static const std::array<PackedSphere, kPackingSpheres> table = [] {
        std::array<PackedSphere, kPackingSpheres> t{};
        for (int k = 0; k < kPackingSpheres; ++k) {
            const int i = k / kPackingTableLength, j = k % kPackingTableLength;
            const double* c = packing_template_centre[i][j];
            t[static_cast<std::size_t>(k)] = {c[0], c[1], c[2], packing_template_radius[i][j]};
        }
        return t;
    }();
    return table;
}

} // namespace tervane
