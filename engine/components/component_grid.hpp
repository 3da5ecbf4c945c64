#pragma once
// The cell grid of a component packing: the centres binned into uniform cells at least one
// packing diameter wide (a counting sort), and from it one neighbour list per component.
// Components and cells are numbered from 1; index 0 of every array is unused.
//
//   cell start table  T[1..nc+1]   members of cell c: M[T[c]] .. M[T[c+1] - 1], in decreasing
//                                  component number
//   neighbour lists   P[1..N+1]    neighbours of j: L[P[j]] .. L[P[j+1] - 1] (j itself and
//                                  removed components included; users skip them)

#include <cstdint>
#include <vector>

namespace tervane {

struct ComponentGrid {
    float lower[3] = {0.0f, 0.0f, 0.0f};
    double extent[3] = {1.0, 1.0, 1.0};
    std::int32_t n[3] = {1, 1, 1};
};

// Cell index (1..n) of coordinate c on axis a.
std::int32_t component_cell(const ComponentGrid& g, int a, double c);
// Cells lo..hi on axis a that cover [c - r, c + r]; none when hi < lo.
void component_cell_range(const ComponentGrid& g, int a, double c, double r, std::int32_t& lo,
                          std::int32_t& hi);

// centres: 3 per component from index 3 (component k at 3k..3k+2), N components.
void component_cells_build(const std::vector<float>& centres, std::int32_t N,
                           std::vector<std::int32_t>& T, std::vector<std::int32_t>& M,
                           const ComponentGrid& g);
// sizes: one per component from index 1. The list grows as needed.
void component_neighbours_build(const std::vector<std::int32_t>& T,
                                const std::vector<std::int32_t>& M, std::vector<std::int64_t>& P,
                                std::vector<std::int32_t>& L, const std::vector<float>& centres,
                                const std::vector<float>& sizes, const ComponentGrid& g,
                                std::int32_t N);

} // namespace tervane
