/*
 * Bins the centres into cells with a counting sort, then collects the neighbours of each centre
 * from the cells around it. component_cells_build has to run first, on the same grid and centres,
 * because component_neighbours_build reads its two tables. Centres outside the box are put into
 * the edge cells, while search ranges are cut off at the ends of the grid.
 */
#include "components/component_grid.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

// Truncation toward zero of (v - a) n / E; far outside the box it saturates.
std::int32_t cell_offset(const ComponentGrid& g, int a, double v) {
    // With lower 0, extent 10 and 5 cells, v = 7 gives 3.5 and offset 3, which is cell 4. The
    // limits below keep the cast and the callers' + 1 within 32 bits; the negated test also
    // catches NaN.
    const double q =
        (v - static_cast<double>(g.lower[a])) * static_cast<double>(g.n[a]) * (1.0 / g.extent[a]);
    if (!(q > -2.0e9)) return -2'000'000'000;
    if (q > 2.0e9) return 2'000'000'000;
    return static_cast<std::int32_t>(std::trunc(q));
}

// x runs fastest, so neighbouring cells of a row have consecutive numbers: in a 4 by 3 by 2 grid,
// cell (2, 3, 1) is 2 + 4 * 2 = 10.
std::int64_t cell_number(const ComponentGrid& g, std::int32_t ix, std::int32_t iy,
                         std::int32_t iz) {
    return ix + std::int64_t{g.n[0]} * ((iy - 1) + std::int64_t{g.n[1]} * (iz - 1));
}

} // namespace

std::int32_t component_cell(const ComponentGrid& g, int a, double c) {
    return std::clamp(cell_offset(g, a, c) + 1, 1, g.n[a]);
}

void component_cell_range(const ComponentGrid& g, int a, double c, double r, std::int32_t& lo,
                          std::int32_t& hi) {
    // An interval wholly outside the grid leaves lo above hi, so loops over the range do not run.
    lo = std::max(1, cell_offset(g, a, c - r) + 1);
    hi = std::min(g.n[a], cell_offset(g, a, c + r) + 1);
}

void component_cells_build(const std::vector<float>& centres, std::int32_t N,
                           std::vector<std::int32_t>& T, std::vector<std::int32_t>& M,
                           const ComponentGrid& g) {
    const std::int64_t nc = std::int64_t{g.n[0]} * g.n[1] * g.n[2];
    // Two entries more than cells: index 0 is unused, and nc + 1 marks the end of the last cell.
    T.assign(static_cast<std::size_t>(nc + 2), 0);
    M.assign(static_cast<std::size_t>(N + 1), 0);
    std::vector<std::int64_t> cell(static_cast<std::size_t>(N + 1), 0);
    for (std::int32_t k = 1; k <= N; ++k) {
        const float* c = &centres[3 * static_cast<std::size_t>(k)];
        cell[static_cast<std::size_t>(k)] = cell_number(
            g, component_cell(g, 0, c[0]), component_cell(g, 1, c[1]), component_cell(g, 2, c[2]));
        ++T[static_cast<std::size_t>(cell[static_cast<std::size_t>(k)])];
    }
    // After the sums T[c] is the last slot of cell c. Filling backwards lowers it to just before
    // the first slot, and the final increment corrects that: counts 2, 0, 1 become 2, 2, 3, 3,
    // then 0, 2, 2, 3, then 1, 3, 3, 4.
    for (std::int64_t c = 2; c <= nc + 1; ++c)
        T[static_cast<std::size_t>(c)] += T[static_cast<std::size_t>(c - 1)];
    for (std::int32_t k = 1; k <= N; ++k) {
        std::int32_t& t = T[static_cast<std::size_t>(cell[static_cast<std::size_t>(k)])];
        M[static_cast<std::size_t>(t)] = k;
        --t;
    }
    for (std::int64_t c = 1; c <= nc + 1; ++c)
        ++T[static_cast<std::size_t>(c)];
}

void component_neighbours_build(const std::vector<std::int32_t>& T,
                                const std::vector<std::int32_t>& M, std::vector<std::int64_t>& P,
                                std::vector<std::int32_t>& L, const std::vector<float>& centres,
                                const std::vector<float>& sizes, const ComponentGrid& g,
                                std::int32_t N) {
    P.assign(static_cast<std::size_t>(N + 2), 0);
    // A placeholder at index 0 makes the first list start at 1, which P[1] records at the end.
    L.assign(1, 0);
    L.reserve(static_cast<std::size_t>(N) * 32 + 1);
    for (std::int32_t j = 1; j <= N; ++j) {
        const float* c = &centres[3 * static_cast<std::size_t>(j)];
        const double r = sizes[static_cast<std::size_t>(j)];
        const double x = c[0], y = c[1], z = c[2];
        std::int32_t lo[3], hi[3];
        for (int a = 0; a < 3; ++a)
            component_cell_range(g, a, c[a], r, lo[a], hi[a]);
        for (std::int32_t iz = lo[2]; iz <= hi[2]; ++iz)
            for (std::int32_t iy = lo[1]; iy <= hi[1]; ++iy) {
                if (hi[0] < lo[0]) continue;
                // Cells of one row are consecutive, so their members form a single run in M and
                // two table reads bound it.
                const std::int32_t first =
                    T[static_cast<std::size_t>(cell_number(g, lo[0], iy, iz))];
                const std::int32_t last =
                    T[static_cast<std::size_t>(cell_number(g, hi[0], iy, iz) + 1)] - 1;
                for (std::int32_t e = first; e <= last; ++e) {
                    const std::int32_t m = M[static_cast<std::size_t>(e)];
                    const float* cm = &centres[3 * static_cast<std::size_t>(m)];
                    const double dx = cm[0] - x, dy = cm[1] - y, dz = cm[2] - z;
                    // Rejects most far members by axis before the square root is needed.
                    if (std::fabs(dx) > r || std::fabs(dy) > r || std::fabs(dz) > r) continue;
                    const double reach =
                        std::max(r, static_cast<double>(sizes[static_cast<std::size_t>(m)]));
                    if (std::sqrt(dx * dx + dy * dy + dz * dz) <= reach) L.push_back(m);
                }
            }
        P[static_cast<std::size_t>(j + 1)] = static_cast<std::int64_t>(L.size());
    }
    P[1] = 1;
}

} // namespace tervane
