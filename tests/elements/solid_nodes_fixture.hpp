#pragma once
// The nodes of one element of any solid family on its reference shape (the unit tetrahedron,
// the unit cube, the unit prism), optionally bent smoothly.

#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "solid_fixture.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace solidtest {

using Natural = std::array<double, 4>;

// Natural coordinates of the nodes of every solid family, from their node tables.
inline std::vector<Natural> natural_nodes(std::int32_t t) {
    std::vector<Natural> s;
    if (t == kTetLinear) {
        s = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    } else if (t == kHexLinear || t == kHexQuadratic || t == kHexCubic) {
        // Corners, then for the quadratic one the mid-edge, face and centre nodes; the cubic
        // one by its index table.
        const double level[5] = {0, -1, -1.0 / 3.0, 1.0 / 3.0, 1};
        if (t == kHexCubic) {
            for (std::int32_t n = 1; n <= 64; ++n) {
                const std::int8_t* i = hexc_node_index(n);
                s.push_back({level[i[0]], level[i[1]], level[i[2]], 0});
            }
            return s;
        }
        const int pos[27][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1},
                                {1, -1, 1},   {1, 1, 1},   {-1, 1, 1}, {0, -1, -1}, {1, 0, -1},
                                {0, 1, -1},   {-1, 0, -1}, {0, -1, 1}, {1, 0, 1},   {0, 1, 1},
                                {-1, 0, 1},   {-1, -1, 0}, {1, -1, 0}, {1, 1, 0},   {-1, 1, 0},
                                {-1, 0, 0},   {1, 0, 0},   {0, -1, 0}, {0, 1, 0},   {0, 0, -1},
                                {0, 0, 1},    {0, 0, 0}};
        for (int n = 0; n < element_node_count(t); ++n)
            s.push_back({double(pos[n][0]), double(pos[n][1]), double(pos[n][2]), 0});
    } else if (t == kTetCubic) {
        const int edge[6][2] = {{0, 1}, {1, 2}, {2, 0}, {1, 3}, {2, 3}, {0, 3}};
        const int face[4][3] = {{0, 1, 2}, {0, 1, 3}, {1, 2, 3}, {0, 2, 3}};
        s = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        for (const auto& e : edge)
            for (const int near : {0, 1}) {
                Natural l{0, 0, 0, 0};
                l[static_cast<std::size_t>(e[near])] = 2.0 / 3.0;
                l[static_cast<std::size_t>(e[1 - near])] = 1.0 / 3.0;
                s.push_back(l);
            }
        for (const auto& f : face) {
            Natural l{0, 0, 0, 0};
            for (const int c : f)
                l[static_cast<std::size_t>(c)] = 1.0 / 3.0;
            s.push_back(l);
        }
    } else if (t == kTetQuadratic) {
        const int edge[6][2] = {{0, 1}, {1, 2}, {2, 0}, {1, 3}, {2, 3}, {0, 3}};
        for (int i = 0; i < 4; ++i) {
            Natural l{0, 0, 0, 0};
            l[static_cast<std::size_t>(i)] = 1.0;
            s.push_back(l);
        }
        for (const auto& e : edge) {
            Natural l{0, 0, 0, 0};
            l[static_cast<std::size_t>(e[0])] = l[static_cast<std::size_t>(e[1])] = 0.5;
            s.push_back(l);
        }
    } else if (t == kPrismLinear) {
        s = {{0, 0, 1, -1}, {0, 1, 0, -1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 0, 0, -1}, {1, 0, 0, 1}};
    } else if (t == kPrismQuadratic) {
        const int halves[18][4] = {
            {2, 0, 0, -1}, {0, 2, 0, -1}, {0, 2, 0, 1}, {2, 0, 0, 1}, {0, 0, 2, -1}, {0, 0, 2, 1},
            {1, 1, 0, -1}, {0, 2, 0, 0},  {1, 1, 0, 1}, {2, 0, 0, 0}, {0, 0, 2, 0},  {1, 0, 1, -1},
            {0, 1, 1, -1}, {0, 1, 1, 1},  {1, 0, 1, 1}, {1, 1, 0, 0}, {0, 1, 1, 0},  {1, 0, 1, 0}};
        for (const auto& h : halves)
            s.push_back({h[0] / 2.0, h[1] / 2.0, h[2] / 2.0, double(h[3])});
    } else {
        const int thirds[40][4] = {
            {3, 0, 0, -3}, {0, 3, 0, -3}, {0, 3, 0, 3},  {3, 0, 0, 3},  {0, 0, 3, -3},
            {0, 0, 3, 3},  {2, 1, 0, -3}, {1, 2, 0, -3}, {0, 3, 0, -1}, {0, 3, 0, 1},
            {1, 2, 0, 3},  {2, 1, 0, 3},  {3, 0, 0, 1},  {3, 0, 0, -1}, {0, 0, 3, -1},
            {0, 0, 3, 1},  {2, 0, 1, -3}, {1, 0, 2, -3}, {0, 2, 1, -3}, {0, 1, 2, -3},
            {0, 2, 1, 3},  {0, 1, 2, 3},  {2, 0, 1, 3},  {1, 0, 2, 3},  {2, 1, 0, -1},
            {2, 1, 0, 1},  {1, 2, 0, 1},  {1, 2, 0, -1}, {0, 2, 1, -1}, {0, 2, 1, 1},
            {0, 1, 2, 1},  {0, 1, 2, -1}, {1, 0, 2, -1}, {1, 0, 2, 1},  {2, 0, 1, 1},
            {2, 0, 1, -1}, {1, 1, 1, -3}, {1, 1, 1, 3},  {1, 1, 1, -1}, {1, 1, 1, 1}};
        for (const auto& h : thirds)
            s.push_back({h[0] / 3.0, h[1] / 3.0, h[2] / 3.0, h[3] / 3.0});
    }
    return s;
}

// The reference shapes: the unit tetrahedron, and the prism with the triangle (0,0), (0,1),
// (1,0) in x-y over 0 <= z <= 1 (nodes 1 (0,0,0), 2 (0,1,0), 3 (0,1,1), 4 (0,0,1), 5 (1,0,0),
// 6 (1,0,1)).
inline Xyz reference_position(std::int32_t t, const Natural& s) {
    if (t == kTetLinear || t == kTetQuadratic || t == kTetCubic) return {s[1], s[2], s[3]};
    if (t == kHexLinear || t == kHexQuadratic || t == kHexCubic)
        return {(s[0] + 1.0) / 2.0, (s[1] + 1.0) / 2.0, (s[2] + 1.0) / 2.0};
    // Type 7 reads (a, b, -, zeta) with a on nodes 5, 6; the others (L1, L2, L3, zeta).
    const double x = t == kPrismLinear ? s[0] : s[2];
    return {x, s[1], (s[3] + 1.0) / 2.0};
}

// Reference nodes, optionally bent smoothly (which curves the higher-order elements and only
// distorts the linear ones).
inline std::vector<Xyz> element_nodes(std::int32_t t, bool curved) {
    std::vector<Xyz> xyz;
    for (const Natural& s : natural_nodes(t)) {
        Xyz x = reference_position(t, s);
        if (curved) {
            const Xyz x0 = x;
            x[0] += 0.06 * x0[1] * x0[2] + 0.04 * x0[1] * x0[1];
            x[1] += -0.05 * x0[0] * x0[2] + 0.03 * x0[2] * x0[2];
            x[2] += 0.04 * x0[0] * x0[1] - 0.05 * x0[0] * x0[0];
        }
        xyz.push_back(x);
    }
    return xyz;
}

} // namespace solidtest
