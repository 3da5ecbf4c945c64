/*
 * Builds a fresh table for one face kind by a single switch, listing corners first, then edge
 * nodes, then interior nodes.
 */
#pragma once
// Natural positions of a face's nodes per face kind, in node order: (L1, L2, L3) for triangles
// (kinds 1, 3, 5), (xi, eta) for quadrilaterals (kinds 2, 4, 6).

#include <array>
#include <cstdint>
#include <vector>

// Quadrilateral rows give two values, so the third is zero-initialised and must not be read as an
// L3.
inline std::vector<std::array<double, 3>> face_natural_nodes(std::int32_t kind) {
    constexpr double kThird = 1.0 / 3.0;
    switch (kind) {
    case 1:
        return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    case 3:
        return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5, 0.5, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}};
    case 5:
        // Each edge's pair runs in the direction 1-2, 2-3, 3-1: the fourth node, (2/3, 1/3, 0),
        // lies nearer corner 1. The centroid comes last.
        return {{1, 0, 0},
                {0, 1, 0},
                {0, 0, 1},
                {2 * kThird, kThird, 0},
                {kThird, 2 * kThird, 0},
                {0, 2 * kThird, kThird},
                {0, kThird, 2 * kThird},
                {kThird, 0, 2 * kThird},
                {2 * kThird, 0, kThird},
                {kThird, kThird, kThird}};
    case 2:
        return {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    case 4:
        return {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, -1}, {1, 0}, {0, 1}, {-1, 0}, {0, 0}};
    // Kind 6 lands here, and so does any unlisted value, which gets these 16 nodes without an
    // error.
    default:
        return {{-1, -1},           {1, -1},           {1, 1},           {-1, 1},
                {-kThird, -1},      {kThird, -1},      {1, -kThird},     {1, kThird},
                {kThird, 1},        {-kThird, 1},      {-1, kThird},     {-1, -kThird},
                {-kThird, -kThird}, {kThird, -kThird}, {kThird, kThird}, {-kThird, kThird}};
    }
}
