/*
 * Fills the engine's global pool arrays, counts and material type table with a small regular mesh,
 * without reading a command file. Each call to build resets the engine first and so discards
 * whatever model was there. Nodes, elements and history starts are all one-based, and the node
 * loop runs in the order that node_of numbers, which is what ties the coordinates to the
 * connectivity. The element arrays are sized for 8 points per element, and their strides must
 * agree with the history count set in the type table.
 */
#pragma once
// A 10 x 10 x 10 block of linear hexahedra of 0.01 m (part 1, material type 1 with four history
// variables: plastic strain, temperature, flow stress, damage) moving at 10 m/s, with sine
// stresses and identity rotations: the model of the sensor and section benchmarks. The pool
// arrays are filled straight, as the model build leaves them.

#include "app/engine_reset.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_state.hpp"
#include "model/element_types.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/solid_families.hpp"

#include <cmath>
#include <filesystem>
#include <vector>

namespace sensorblock {

using namespace tervane;

inline constexpr std::int32_t kN = 10;
inline constexpr std::int32_t kElements = kN * kN * kN;
inline constexpr double kH = 0.01;

template <Pool P> inline void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& v) {
    // Asks for the difference between the wanted size and the room the array already has, not for
    // the size itself.
    db_resize(a, 0, static_cast<std::int64_t>(v.size()) - room(a));
    for (std::size_t k = 0; k < v.size(); ++k)
        at(a, static_cast<std::int64_t>(k + 1)) = v[k];
}

// i runs fastest: node_of(1, 0, 0) is 2, node_of(0, 1, 0) is 12, node_of(0, 0, 1) is 122, and the
// last corner is 1,331.
inline std::int32_t node_of(std::int32_t i, std::int32_t j, std::int32_t k) {
    return 1 + i + (kN + 1) * (j + (kN + 1) * k);
}

// Resets the engine and fills the block; returns the element node blocks (8 per element).
inline std::vector<std::int32_t> build() {
    engine_reset();
    // Set before result_file_names, which takes no argument and so has to find the folder in
    // place.
    output_folder = std::filesystem::temp_directory_path().string() + "/";
    result_file_names();

    const std::int32_t n = (kN + 1) * (kN + 1) * (kN + 1);
    std::vector<double> x, v;
    for (std::int32_t k = 0; k <= kN; ++k)
        for (std::int32_t j = 0; j <= kN; ++j)
            for (std::int32_t i = 0; i <= kN; ++i) {
                x.insert(x.end(), {kH * i, kH * j, kH * k});
                // The y and z parts grow with j and k, up to 1.0 and -2.0, so velocities differ
                // between nodes. The same values also serve as accelerations.
                v.insert(v.end(), {10.0, 0.1 * j, -0.2 * k});
            }
    fill(ip_node_coord, x);
    fill(ip_node_ini_coord, x);
    fill(ip_node_velo, v);
    fill(ip_node_acc, v);
    node_total = n;

    std::vector<std::int32_t> nodes;
    for (std::int32_t k = 0; k < kN; ++k)
        for (std::int32_t j = 0; j < kN; ++j)
            for (std::int32_t i = 0; i < kN; ++i)
                for (std::int32_t c :
                     {node_of(i, j, k), node_of(i + 1, j, k), node_of(i + 1, j + 1, k),
                      node_of(i, j + 1, k), node_of(i, j, k + 1), node_of(i + 1, j, k + 1),
                      node_of(i + 1, j + 1, k + 1), node_of(i, j + 1, k + 1)})
                    nodes.push_back(c);
    const auto ne = static_cast<std::size_t>(kElements);
    // Family numbers start at 1, the count array at 0.
    element_counts.solid[kHexLinear - 1] = kElements;
    const SolidFamilyArrays& hex = solid_family(kHexLinear);
    fill(hex.node, nodes);
    fill(hex.pid, std::vector<std::int32_t>(ne, 1));
    fill(hex.fail, std::vector<std::int32_t>(ne, 0));
    // Per element, 8 points x 6 stress components = 48 and 8 x 9 rotation entries = 72.
    std::vector<double> stress(48 * ne), rmat(72 * ne, 0.0);
    for (std::size_t k = 0; k < stress.size(); ++k)
        stress[k] = 1.0e6 * std::sin(0.01 * static_cast<double>(k));
    for (std::size_t q = 0; q < 8 * ne; ++q)
        rmat[9 * q] = rmat[9 * q + 4] = rmat[9 * q + 8] = 1.0;
    fill(hex.stress, stress);
    // The strains reuse the stress values, so they vary from point to point but have no physical
    // size.
    fill(hex.strain, stress);
    fill(hex.rmat, rmat);
    std::vector<std::int64_t> lochis(ne);
    // 8 points x 4 history variables = 32 per element: element 0 starts at 1, element 1 at 33, the
    // last at 31,969.
    for (std::size_t e = 0; e < ne; ++e)
        lochis[e] = static_cast<std::int64_t>(32 * e + 1);
    fill(hex.lochis, lochis);
    fill(hex.history, std::vector<double>(32 * ne, 0.25));
    fill(ip_part_i2u, std::vector<std::int32_t>{1});
    fill(ip_part_matid, std::vector<std::int32_t>{1});
    part_total = 1;
    fill(ip_mat_i2u, std::vector<std::int32_t>{1});
    fill(ip_mat_type, std::vector<std::int32_t>{1});
    material_total = 1;
    db_resize(ip_mat_parm, 0, kMatParmWords);
    MaterialTypeTable& t = material_type_table;
    t.history_count[1] = 4;
    // One-based positions within the four history values of a point.
    t.plastic_strain[1] = 1;
    t.temperature[1] = 2;
    t.flow_stress[1] = 3;
    t.damage[1] = 4;
    return nodes;
}

} // namespace sensorblock
