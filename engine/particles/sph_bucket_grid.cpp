// The bucket grid of the in-play SPH particles and the initial overlap allowance between SPH
// bodies.
#include "core/named_arrays.hpp"
#include "particles/pdomain_start.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tervane {
namespace {

// Cell index from 0 along an axis, trunc((x - lower) / c) within 0 .. n - 1, in the precision
// of T (the sort in single, the overlap search in double); a zero edge (all particles on one
// plane) puts every particle into the first cell.
template <class T> std::int32_t axis_cell(T x, T lower, T c, std::int32_t n) {
    if (!(c > T(0))) return 0;
    const T q = (x - lower) / c;
    if (!(q >= T(0))) return 0;
    if (!(q < static_cast<T>(n))) return n - 1;
    return static_cast<std::int32_t>(q);
}

} // namespace

void sph_bucket_grid_build(std::int32_t* pointers, std::int32_t* list, std::int32_t& n) {
    const std::int32_t* id = ptr(ip_pdomain_idata);
    const std::int64_t A = id[0], H = id[1], S = id[2], P = id[3];
    n = static_cast<std::int32_t>(P);
    if (P <= 0) return;
    const std::int64_t first = A + H + S + 1, all = A + H + S + P;
    const float* coord = ptr(ip_pdomain_coord);
    const std::int32_t* leak = ptr(ip_pdomain_leak);
    const float* length = ptr(ip_pdomain_cmat_sph) + P; // block 2

    double h = 0.0;
    for (std::int64_t s = 0; s < P; ++s)
        h = std::max(h, double(length[s]));
    float lo[3] = {1e20f, 1e20f, 1e20f}, hi[3] = {-1e20f, -1e20f, -1e20f};
    bool any = false;
    {
        // In locals, so that the loop keeps them in registers.
        float lx = lo[0], ly = lo[1], lz = lo[2], hx = hi[0], hy = hi[1], hz = hi[2];
        for (std::int64_t l = first; l <= all; ++l) {
            if (leak[l - 1] != 0) continue;
            any = true;
            const float* x = coord + 8 * (l - 1);
            lx = std::min(lx, x[0]);
            ly = std::min(ly, x[1]);
            lz = std::min(lz, x[2]);
            hx = std::max(hx, x[0]);
            hy = std::max(hy, x[1]);
            hz = std::max(hz, x[2]);
        }
        lo[0] = lx, lo[1] = ly, lo[2] = lz, hi[0] = hx, hi[1] = hy, hi[2] = hz;
    }
    if (!any) return;
    const float* rd = ptr(ip_pdomain_rdata);
    float L[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = std::max(lo[a], rd[a]);
        hi[a] = std::min(hi[a], rd[a + 3]);
        L[a] = std::max(hi[a] - lo[a], 0.0f);
    }

    // Cells no smaller than the largest SPH length; without any length, one cell per axis.
    const std::int64_t bound = 5 * all;
    std::int64_t c[3] = {1, 1, 1};
    if (h > 0.0)
        for (int a = 0; a < 3; ++a)
            c[a] = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::min(L[a] / h, 1e6)));
    if (c[0] * c[1] * c[2] > bound) {
        const double f = std::cbrt(double(bound) / double(c[0] * c[1] * c[2]));
        for (auto& k : c)
            k = std::lround(double(k) * f) + 1;
    }
    while (c[0] * c[1] * c[2] >= bound - 1 && c[0] * c[1] * c[2] > 1) {
        const std::int64_t big = std::max({c[0], c[1], c[2]});
        for (auto& k : c)
            if (k == big) --k;
    }
    std::int32_t* counts = ptr(ip_pdomain_idata) + 40;
    float* grid = ptr(ip_pdomain_rdata) + 80;
    for (int a = 0; a < 3; ++a) {
        counts[a] = static_cast<std::int32_t>(c[a]);
        grid[a] = L[a] / static_cast<float>(c[a]);
        grid[3 + a] = lo[a];
        grid[6 + a] = hi[a];
    }

    const std::int64_t cells = c[0] * c[1] * c[2];
    // The cell of a particle in float, as axis_cell<float> gives it, but without branches:
    // the quotient held within 0 .. n - 1 (a NaN goes to 0) before it is truncated. Every
    // axis constant sits in a local so that the stores into pointers and list cannot make
    // the compiler read it again.
    float lower[3], edge[3], top[3];
    for (int a = 0; a < 3; ++a) {
        lower[a] = grid[3 + a];
        edge[a] = grid[a];
        top[a] = static_cast<float>(c[a] - 1);
    }
    const std::int64_t cx = c[0], cxy = c[0] * c[1];
    // An edge that is not positive (one cell on that axis) gives cell 0 for any point: the
    // quotient is then held within 0 .. 0.
    for (int a = 0; a < 3; ++a)
        if (!(edge[a] > 0.0f)) {
            edge[a] = 1.0f;
            top[a] = 0.0f;
        }
    const auto axis = [&](const float* x, int a) {
        float q = (x[a] - lower[a]) / edge[a];
        q = q > 0.0f ? q : 0.0f;
        q = q < top[a] ? q : top[a];
        return static_cast<std::int64_t>(static_cast<std::int32_t>(q));
    };
    const auto cell_of = [&](std::int64_t l) {
        const float* x = coord + 8 * (l - 1);
        return axis(x, 0) + cx * axis(x, 1) + cxy * axis(x, 2);
    };
    std::fill(pointers, pointers + cells + 1, 0);
    for (std::int64_t l = first; l <= all; ++l)
        if (leak[l - 1] == 0) ++pointers[cell_of(l)];
    for (std::int64_t k = 1; k <= cells; ++k)
        pointers[k] += pointers[k - 1];
    // Placed from the last particle down, so that each cell lists its particles ascending.
    for (std::int64_t l = all; l >= first; --l)
        if (leak[l - 1] == 0) list[--pointers[cell_of(l)]] = static_cast<std::int32_t>(l);
    for (std::int64_t k = 0; k <= cells; ++k)
        ++pointers[k];
}

void sph_overlap_init() {
    const std::int32_t* id = ptr(ip_pdomain_idata);
    const std::int64_t A = id[0], H = id[1], S = id[2], P = id[3];
    if (P <= 0) return;
    const std::int64_t all = A + H + S + P, first = A + H + S + 1;
    std::vector<std::int32_t> pointers(static_cast<std::size_t>(5 * all + 1));
    std::vector<std::int32_t> list(static_cast<std::size_t>(all + 1));
    std::int32_t n = static_cast<std::int32_t>(P);
    sph_bucket_grid_build(pointers.data(), list.data(), n);

    const float* coord = ptr(ip_pdomain_coord);
    const std::int32_t* leak = ptr(ip_pdomain_leak);
    const std::int32_t* body = ptr(ip_pdomain_id);
    const std::int32_t* element = ptr(ip_pdomain_element);
    const float* length = ptr(ip_pdomain_cmat_sph) + P;
    float* allowance = ptr(ip_pdomain_hist) + 16 * P; // block 17
    const std::int32_t* counts = ptr(ip_pdomain_idata) + 40;
    const float* grid = ptr(ip_pdomain_rdata) + 80;

    for (std::int64_t s = 1; s <= P; ++s) {
        const std::int64_t p = first + s - 1;
        if (leak[p - 1] != 0) continue;
        const double u = 0.75 * double(length[s - 1]);
        if (u == 0.0) continue;
        const float* xp = coord + 8 * (p - 1);
        std::int32_t b[3], e[3];
        for (int a = 0; a < 3; ++a) {
            const std::int32_t k = axis_cell<double>(xp[a], grid[3 + a], grid[a], counts[a]);
            b[a] = std::max(0, k - 1);
            e[a] = std::min(counts[a] - 1, k + 1);
        }
        double E = 1.0e20;
        for (std::int32_t iz = b[2]; iz <= e[2]; ++iz)
            for (std::int32_t iy = b[1]; iy <= e[1]; ++iy)
                for (std::int32_t ix = b[0]; ix <= e[0]; ++ix) {
                    const std::int64_t cell =
                        ix + std::int64_t{counts[0]} * (iy + std::int64_t{counts[1]} * iz);
                    for (std::int32_t q = pointers[static_cast<std::size_t>(cell)];
                         q < pointers[static_cast<std::size_t>(cell + 1)]; ++q) {
                        const std::int32_t j = list[static_cast<std::size_t>(q - 1)];
                        if (j == p || body[j - 1] == body[p - 1]) continue;
                        const float* xq = coord + 8 * (std::int64_t{j} - 1);
                        const float d[3] = {xp[0] - xq[0], xp[1] - xq[1], xp[2] - xq[2]};
                        E = std::min(E, std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] +
                                                  double(d[2]) * d[2]));
                    }
                }
        allowance[s - 1] =
            element[2 * (p - 1)] != 0 ? 1.0e20f : static_cast<float>(std::max(0.0, u - E));
    }
}

} // namespace tervane
