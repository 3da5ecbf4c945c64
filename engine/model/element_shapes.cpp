#include "model/element_shapes.hpp"

#include "core/named_arrays.hpp"
#include "model/element_types.hpp"
#include "model/user_exports.hpp"

namespace tervane {

namespace {

// Nodes of the built codes; 0 for the others.
int node_count(std::int32_t type) {
    switch (type) {
    case 1: return 4;
    case 2: return 8;
    case 7: return 6;
    case 91: return 3;
    case 92:
    case 100: return 4;
    case 101: return 2;
    default: return 0;
    }
}

} // namespace

bool element_shapes_built(std::int32_t type) {
    return node_count(type) != 0;
}

void shape_values(const double* p, std::int32_t type, double* n) {
    switch (type) {
    case 1:
        for (int k = 0; k < 4; ++k) n[k] = p[k];
        break;
    case 2: {
        // Corners (-,-,-), (+,-,-), (+,+,-), (-,+,-), then the same at zeta = +1.
        static constexpr double sx[8] = {-1, 1, 1, -1, -1, 1, 1, -1};
        static constexpr double sy[8] = {-1, -1, 1, 1, -1, -1, 1, 1};
        static constexpr double sz[8] = {-1, -1, -1, -1, 1, 1, 1, 1};
        for (int k = 0; k < 8; ++k)
            n[k] = (1.0 + sx[k] * p[0]) * (1.0 + sy[k] * p[1]) * (1.0 + sz[k] * p[2]) / 8.0;
        break;
    }
    case 7: {
        const double a = p[0], b = p[1], c = 1.0 - a - b, lo = 0.5 * (1.0 - p[3]),
                     hi = 0.5 * (1.0 + p[3]);
        n[0] = c * lo;
        n[1] = b * lo;
        n[2] = b * hi;
        n[3] = c * hi;
        n[4] = a * lo;
        n[5] = a * hi;
        break;
    }
    case 91:
        for (int k = 0; k < 3; ++k) n[k] = p[k];
        break;
    case 92:
    case 100:
        n[0] = (1.0 - p[0]) * (1.0 - p[1]) / 4.0;
        n[1] = (1.0 + p[0]) * (1.0 - p[1]) / 4.0;
        n[2] = (1.0 + p[0]) * (1.0 + p[1]) / 4.0;
        n[3] = (1.0 - p[0]) * (1.0 + p[1]) / 4.0;
        break;
    case 101:
        n[0] = 1.0 - p[0];
        n[1] = p[0];
        break;
    default:
        break;
    }
}

void shape_weights(const double* p, std::int32_t type, double* w) {
    // The linear functions are already non-negative inside the element.
    shape_values(p, type, w);
}

void element_point_coord(std::int32_t element, std::int32_t type, const double* p, double* x) {
    const int count = node_count(type);
    if (count == 0) return;
    std::int32_t nodes[kMaxElementNodes] = {};
    element_nodes_(element, type, nodes);
    double n[8];
    shape_values(p, type, n);
    x[0] = x[1] = x[2] = 0.0;
    for (int k = 0; k < count; ++k) {
        if (nodes[k] == 0) break;
        for (int i = 0; i < 3; ++i) x[i] += n[k] * at(ip_node_coord, 3 * std::int64_t{nodes[k]} - 2 + i);
    }
}

} // namespace tervane
