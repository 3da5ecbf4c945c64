#include "particles/packing_template.hpp"

namespace tervane {

double packing_template_cube_sum() {
    double s = 0.0;
    for (const auto& table : packing_template_radius)
        for (const double r : table)
            s += r * r * r;
    return s;
}

} // namespace tervane
