/*
 * Builds one synthetic mesh on first use and hands out the same object from then on. The vectors
 * of the model own the data, and the element, node and material views hold raw pointers into them,
 * so no vector may be resized once the views are set. Element numbers, part numbers and point
 * volumes live outside the model, in the engine's pool arrays. Only the first call fills those, so
 * a later reset of the pools is not made good by calling again.
 */
#pragma once
// A block of 100,000 linear hexahedra of material type 2 in four parts, with the default result
// settings, as the element writers see it: the model of the result-state benchmarks.

#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "model/material_type_table.hpp"
#include "output/element_writer.hpp"

#include <cmath>
#include <vector>

namespace hexblock {

using namespace trv_output;

inline constexpr std::int32_t kSide = 46;         // 46^3 = 97,336 hexahedra ...
// One layer has 46 x 46 = 2,116 elements: 47 full layers give 99,452 and the 48th holds the
// remaining 548.
inline constexpr std::int32_t kElements = 100000; // ... rounded up to 100,000 by a partial layer
inline constexpr std::int32_t kPoints = 8;
inline constexpr std::int32_t kHistory = 8;
inline constexpr std::int32_t kParts = 4;

// Copying a Model would leave the views of the copy pointing into the original's vectors and
// table.
struct Model {
    std::vector<double> stress, strain, increment, orientation, history, coords, initial, velo;
    std::vector<std::int64_t> starts;
    std::vector<std::int32_t> parts, erosion, connectivity, freeNodes;
    std::vector<float> penetration;
    std::int32_t materialTypes[kParts] = {2, 2, 2, 2};
    // One-based indices into materialTypes: each part has a material of its own, and all four are
    // of type 2.
    std::int32_t partMaterials[kParts] = {1, 2, 3, 4};
    std::vector<double> parameters = std::vector<double>(200 * kParts, 0.0);
    tervane::MaterialTypeTable table;
    ElementView view;
    NodeView nodes;
    MaterialView materials;
    PdomainView particles;
    OutputAttributeSettings settings;
    OutputAttributeTable attributes;
    std::vector<ContourHistory> histories;
};

// Built at the first call, into a pool set that the caller has reset (engine_reset) before.
inline Model& hexBlockModel() {
    // The object is never deleted, so the pointers in its views stay valid until the process ends.
    static Model* m = [] {
        auto* m = new Model;
        tervane::db_resize(tervane::ip_hexl_i2u, 0, kElements);
        tervane::db_resize(tervane::ip_hexl_volume, 0, std::int64_t{kElements} * kPoints);
        tervane::db_resize(tervane::ip_part_i2u, 0, kParts);
        // Parts 1 to 4 get the numbers 10 to 40, which differ from their indices; the elements
        // below are numbered by their own index.
        for (std::int32_t p = 1; p <= kParts; ++p)
            tervane::at(tervane::ip_part_i2u, p) = 10 * p;
        const std::int32_t n1 = kSide + 1;
        // Rounds up to whole layers: (100,000 + 2,115) / 2,116 = 48. The nodes are counted for
        // full layers, 47 x 47 x 49 = 108,241, including those around the empty end of the last
        // one.
        const std::int32_t layers = (kElements + kSide * kSide - 1) / (kSide * kSide);
        const std::int32_t nodeCount = n1 * n1 * (layers + 1);
        // One-based, with i running fastest: a step in i adds 1, in j 47 and in k 2,209.
        auto node = [&](int i, int j, int k) { return 1 + i + n1 * (j + n1 * k); };
        const std::size_t nq = std::size_t{kElements} * kPoints;
        m->stress.resize(6 * nq);
        m->strain.resize(6 * nq);
        m->increment.resize(6 * nq);
        m->orientation.resize(9 * nq);
        m->history.resize(kHistory * nq);
        for (std::size_t p = 0; p < nq; ++p) {
            // The angle runs from 0 to 9.972 and starts again every 9,973 points, so neighbouring
            // points differ and the values stay bounded.
            const double a = 0.001 * double(p % 9973);
            for (int i = 0; i < 6; ++i) {
                m->stress[6 * p + i] = 100.0 * std::sin(a + i);
                m->strain[6 * p + i] = 0.01 * std::cos(a + 2 * i);
                m->increment[6 * p + i] = 1e-5 * std::sin(3 * a + i);
            }
            const double c = std::cos(a), s = std::sin(a);
            // A rotation by a about the third axis, so the nine values are orthonormal at every
            // point.
            const double q[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
            for (int i = 0; i < 9; ++i)
                m->orientation[9 * p + i] = q[i];
            for (int v = 0; v < kHistory; ++v)
                m->history[kHistory * p + v] = a * (v + 1);
        }
        for (std::int32_t e = 0; e < kElements; ++e) {
            const int i = e % kSide, j = (e / kSide) % kSide, k = e / (kSide * kSide);
            // The four corners of the lower face in turn, then the four above them. Element 0 gets
            // 1, 2, 49, 48, 2210, 2211, 2258, 2257.
            const int corners[8] = {node(i, j, k),
                                    node(i + 1, j, k),
                                    node(i + 1, j + 1, k),
                                    node(i, j + 1, k),
                                    node(i, j, k + 1),
                                    node(i + 1, j, k + 1),
                                    node(i + 1, j + 1, k + 1),
                                    node(i, j + 1, k + 1)};
            m->connectivity.insert(m->connectivity.end(), corners, corners + 8);
            // One-based start of the element's 8 x 8 = 64 history values: 1, 65, 129 and so on.
            m->starts.push_back(1 + std::int64_t{e} * kPoints * kHistory);
            // Parts are slabs of layers: k = 0 to 12 gives part 1, 13 to 24 part 2, 25 to 36 part
            // 3 and 37 to 47 part 4.
            m->parts.push_back(1 + k * kParts / (layers + 1));
            m->erosion.push_back(0);
            tervane::at(tervane::ip_hexl_i2u, e + 1) = e + 1;
            for (std::int32_t q = 1; q <= kPoints; ++q)
                tervane::at(tervane::ip_hexl_volume, std::int64_t{e} * kPoints + q) = 1.25e-4;
        }
        // These coordinates are a repeating ramp from 0 to 9.96, not the corners of real
        // hexahedra; the volumes above are set on their own and do not follow from them.
        m->coords.resize(3 * std::size_t(nodeCount));
        for (std::size_t i = 0; i < m->coords.size(); ++i)
            m->coords[i] = 0.01 * double(i % 997);
        m->initial = m->coords;
        m->velo.assign(m->coords.size(), 1.5);
        m->penetration.assign(std::size_t(nodeCount), 0.0f);
        m->freeNodes.assign(std::size_t(nodeCount), 0);
        // Has to agree with the stride used for the history array and its starts. This is the
        // model's own table, not the engine's global one.
        m->table.history_count[2] = kHistory;

        ElementView& v = m->view;
        v.elementCount = kElements;
        v.partCount = kParts;
        v.nodesPerElement = 8;
        v.cornerNodes = 8;
        v.integrationPoints = kPoints;
        v.history = m->history.data();
        v.historyStarts = m->starts.data();
        v.connectivity = m->connectivity.data();
        v.partIndex = m->parts.data();
        v.erosionFlags = m->erosion.data();
        v.orientation = m->orientation.data();
        v.strain = m->strain.data();
        v.strainIncrement = m->increment.data();
        v.stress = m->stress.data();
        m->nodes.nodeCount = nodeCount;
        m->nodes.coordinates = m->coords.data();
        m->nodes.initialCoordinates = m->initial.data();
        m->nodes.velocities = m->velo.data();
        m->nodes.contactPenetration = m->penetration.data();
        // Shares the zero array of the contact penetration, as splitMap shares that of freeNodes:
        // a write through one view member would show in the other.
        m->nodes.addedMass = m->penetration.data();
        m->nodes.freeNodes = m->freeNodes.data();
        m->nodes.splitMap = m->freeNodes.data();
        m->materials.materialTypes = m->materialTypes;
        m->materials.typeTables = &m->table;
        m->materials.partMaterials = m->partMaterials;
        m->materials.materialParameters = m->parameters.data();
        // Comes last because it takes the finished element and material views.
        m->histories = buildContourHistories(m->settings, v, m->materials, kElements);
        return m;
    }();
    return *m;
}

} // namespace hexblock
