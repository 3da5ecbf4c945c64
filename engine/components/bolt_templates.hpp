#pragma once
// The template meshes of COMPONENT_BOLT: bolt, nut and washer, drawn for a bolt of diameter 12
// with the template y axis along the bolt axis (the head up). Every element is a linear
// hexahedron of positive volume. The cross-sections share one layout of node rings:
//   centre; core ring of 12 nodes every 30 degrees at radius 3 and 3.72 alternately; shank
//   circle of 12 nodes at radius 6; a hexagon of 18 across flats (6 corners and 2 nodes that
//   divide each flat in three).
//   bolt    levels 6.253, 0 (all 43 ring nodes), -10.5, -21.0, -27.253 (centre, core, shank):
//           161 nodes, 87 elements (33 in the head, 18 per shank layer)
//   nut     levels -26.053, -19.800, shank circle and hexagon: 60 nodes, 15 elements
//   washer  levels -1.956, -0.080, circles of radius 6.33 and 11.28: 48 nodes, 12 elements

#include <array>
#include <cstdint>
#include <vector>

namespace tervane {

struct BoltTemplate {
    std::vector<std::array<double, 3>> nodes;          // template coordinates
    std::vector<std::array<std::int32_t, 8>> elements; // template node numbers from 1
};

enum class BoltPiece { bolt, nut, washer };

// Built once, on first use.
const BoltTemplate& bolt_template(BoltPiece piece);

} // namespace tervane
