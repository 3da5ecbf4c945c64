/*
 * Samples the gas state in front of coupled structure faces and turns it into keyword text.
 * cfd_face_data_export checks the sizes of the run's tables, wraps them in spans without copying,
 * and hands them to cfd_face_data_build. That function walks from each face centre along the
 * normal to a free cell, stores four values per face in the caller's array, and then formats them
 * in a second pass over the list. The array is the run's own table, so it is changed even when no
 * file results.
 */
#include "output/cfd_face_data.hpp"

#include "core/fortran_format.hpp"
#include "core/named_arrays.hpp"
#include "core/node_ids.hpp"
#include "core/result_files.hpp"
#include "model/faces.hpp"
#include "model/model_counts.hpp"
#include "output/durable_file.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace tervane {

namespace {

// Five lookups allow four moves of half the smallest cell size, so with a unit normal the search
// reaches two such cells from the face centre.
constexpr int kCellAttempts = 5;
constexpr std::int64_t kValueBlocks = 6;

// Cell index along one axis, truncated toward zero; -1 outside 0..n-1 (NaN included).
std::int64_t cell_index(double p, float origin, float size, std::int32_t n) {
    // With origin 0, size 2 and n = 3, p = 5 gives t = 2.5 and cell 2, p = -1 gives t = -0.5 and
    // cell 0, while p = -2 and p = 6 give -1. The first test is negated so that a NaN fails it.
    const double t = (p - double(origin)) / double(size);
    if (!(t > -1.0) || t >= double(n)) return -1;
    return static_cast<std::int64_t>(t);
}

} // namespace

std::string cfd_face_data_build(const CfdFaceGrid& g, const CfdFaceSide& s, std::int32_t faces,
                                std::span<float> values) {
    // Clears every block before the early returns, so an unusable grid leaves zeros and no values
    // from before. The last two of the six blocks are not filled afterwards.
    std::fill(values.begin(), values.end(), 0.0f);
    const std::int64_t cells = std::int64_t{g.nx} * g.ny * g.nz;
    if (cells <= 0 || faces <= 0 || !(g.dx > 0 && g.dy > 0 && g.dz > 0)) return {};
    const double step = 0.5 * std::min({double(g.dx), double(g.dy), double(g.dz)});
    const auto face_ok = [&](std::int32_t f) { return f >= 1 && f <= faces; };

    bool any = false;
    for (const std::int32_t f : s.list) {
        // The range test must come first, because f - 1 indexes the tables in the tests and reads
        // that follow.
        if (!face_ok(f) || s.ext[f - 1] == 0 || !s.wants_file(f)) continue;
        const std::size_t w = 6 * std::size_t(f - 1);
        const std::int32_t c3 = s.corners[w + 2], c4 = s.corners[w + 3];
        // A triangle is marked by a fourth corner of 0 or one repeating the third. Skipping it
        // keeps node 0 out of the velocity sum; the other corners must be valid 1-based nodes.
        const bool tri = c4 == 0 || c4 == c3;
        double v[3] = {0, 0, 0};
        for (int k = 0; k < (tri ? 3 : 4); ++k) {
            const std::int32_t n = s.corners[w + k];
            for (int d = 0; d < 3; ++d)
                v[d] += s.node_velo[3 * std::size_t(n - 1) + d];
        }
        // The triangle's factor is the rounded 0.333 the stored files were made with.
        const double share = tri ? 0.333 : 0.25;
        for (double& c : v)
            c *= share;

        double p[3] = {s.center[3 * std::size_t(f - 1)], s.center[3 * std::size_t(f - 1) + 1],
                       s.center[3 * std::size_t(f - 1) + 2]};
        std::int64_t cell = -1;
        for (int attempt = 1; attempt <= kCellAttempts; ++attempt) {
            const std::int64_t ix = cell_index(p[0], g.x0, g.dx, g.nx);
            const std::int64_t iy = cell_index(p[1], g.y0, g.dy, g.ny);
            const std::int64_t iz = cell_index(p[2], g.z0, g.dz, g.nz);
            // Since the point does not move, the remaining attempts fail too: a face that starts
            // outside the grid, or whose walk leaves it, ends without a cell.
            if (ix < 0 || iy < 0 || iz < 0) continue; // outside: the point stays where it is
            const std::int64_t c = ix + g.nx * (iy + std::int64_t{g.ny} * iz);
            // The last attempt accepts even a blocked cell, so a face deep behind blocked cells
            // still gets values.
            if (g.block[std::size_t(c)] == 0 || attempt == kCellAttempts) {
                cell = c;
                break;
            }
            for (int d = 0; d < 3; ++d)
                p[d] += step * s.normal[3 * std::size_t(f - 1) + d];
        }
        if (cell < 0) continue;
        const auto at = [&](std::span<const float> a) { return double(a[std::size_t(cell)]); };
        const double density = at(g.dens);
        double temperature = at(g.enrg) / (density * at(g.heat));
        // A blocked or empty cell has no gas: a NaN or infinity would make the file unreadable.
        if (!std::isfinite(temperature)) temperature = 0.0;
        double rel = 0.0;
        for (int d = 0; d < 3; ++d) {
            const double u = v[d] - double(g.velo[4 * std::size_t(cell) + d]);
            rel += u * u;
        }
        // Face 7 of 100 has index 6: pressure goes to 6, density to 106, temperature to 206 and
        // relative speed to 306.
        const std::size_t i = std::size_t(f - 1);
        values[i] = static_cast<float>(at(g.pres));
        values[std::size_t(faces) + i] = static_cast<float>(density);
        values[2 * std::size_t(faces) + i] = static_cast<float>(temperature);
        // The length of the difference between mean corner velocity and gas velocity: a face at
        // rest in gas moving at (3, 4, 0) gets 5.
        values[3 * std::size_t(faces) + i] = static_cast<float>(std::sqrt(rel));
        any = true;
    }
    if (!any) return {};

    std::string out = "# N1, N2, N3, N4, pressure, density, temperature, relative velocity\n"
                      "*INITIAL_FACE_DATA\n";
    // This pass does not ask wants_file and does not require a cell: such external faces are
    // listed with the zeros left by the fill. A face that appears twice in the list gets two rows.
    for (const std::int32_t f : s.list) {
        if (!face_ok(f) || s.ext[f - 1] == 0) continue;
        const std::size_t w = 6 * std::size_t(f - 1);
        for (int k = 0; k < 4; ++k) {
            const std::int32_t n = s.corners[w + k];
            // An absent fourth corner is written as 0 and is not passed to user_node.
            out += ffmt::I(n > 0 ? s.user_node(n) : 0, 10);
        }
        for (std::int64_t b = 0; b < 4; ++b)
            out += ffmt::E(values[std::size_t(b * faces + f - 1)], 10, 3);
        out += '\n';
    }
    out += "*END\n";
    return out;
}

void cfd_face_data_export() {
    const std::int32_t faces = face_total;
    // The table positions read through at() count from 1, so these sizes cover the highest
    // positions used below, 6 and 17.
    if (faces <= 0 || room(ip_cfd_idata) < 6 || room(ip_cfd_rdata) < 17) return;
    CfdFaceGrid g;
    g.nx = at(ip_cfd_idata, 2);
    g.ny = at(ip_cfd_idata, 3);
    g.nz = at(ip_cfd_idata, 4);
    // Widening the first factor makes the whole product 64-bit; 2000 cells along each axis give
    // 8e9, beyond 32 bits.
    const std::int64_t cells = std::int64_t{g.nx} * g.ny * g.nz;
    const std::int64_t listed = at(ip_cfd_idata, 6);
    if (cells <= 0 || listed <= 0 || room(ip_cfd_face) < listed) return;
    g.x0 = at(ip_cfd_rdata, 12);
    g.y0 = at(ip_cfd_rdata, 13);
    g.z0 = at(ip_cfd_rdata, 14);
    // Positions 15 to 17 hold the upper corner: from 0 to 10 with 20 cells gives 0.5. A reversed
    // or flat box gives a size that the build refuses.
    g.dx = (at(ip_cfd_rdata, 15) - g.x0) / float(g.nx);
    g.dy = (at(ip_cfd_rdata, 16) - g.y0) / float(g.ny);
    g.dz = (at(ip_cfd_rdata, 17) - g.z0) / float(g.nz);
    if (room(ip_cfd_pres) < cells || room(ip_cfd_densg) < cells || room(ip_cfd_enrg) < cells ||
        room(ip_cfd_velo) < 4 * cells || room(ip_cfd_block) < cells ||
        room(ip_cfd_prop) < 13 * cells || room(ip_face_ini_val) < kValueBlocks * faces)
        return;
    const auto floats = [](auto a, std::int64_t from, std::int64_t n) {
        return std::span<const float>(ptr(a) + from, std::size_t(n));
    };
    g.pres = floats(ip_cfd_pres, 0, cells);
    g.dens = floats(ip_cfd_densg, 0, cells);
    g.enrg = floats(ip_cfd_enrg, 0, cells);
    g.velo = floats(ip_cfd_velo, 0, 4 * cells);
    // The property table is stored one property after another, and this is its thirteenth: with
    // 1000 cells it spans offsets 12000 to 12999, hence the 13 * cells required above.
    g.heat = floats(ip_cfd_prop, 12 * cells, cells);
    g.block = std::span<const std::int32_t>(ptr(ip_cfd_block), std::size_t(cells));

    CfdFaceSide s;
    s.list = std::span<const std::int32_t>(ptr(ip_cfd_face), std::size_t(listed));
    s.corners = std::span<const std::int32_t>(ptr(ip_face_1), 6 * std::size_t(faces));
    s.ext = std::span<const std::int32_t>(ptr(ip_face_ext), std::size_t(faces));
    s.center = std::span<const double>(ptr(ip_face_center), 3 * std::size_t(faces));
    s.normal = std::span<const double>(ptr(ip_face_norm), 3 * std::size_t(faces));
    s.node_velo = std::span<const double>(ptr(ip_node_velo), 3 * std::size_t(node_total));
    // Leads from face to part to a record of 100 words and tests its third word; record 2 is read
    // at position 103 and needs room for 200. Missing links mean no. The lambda captures nothing
    // because the member is a plain function pointer.
    s.wants_file = [](std::int32_t f) {
        const std::int32_t part = face_ext_part(f);
        if (part < 1 || room(ip_cfd_sint_pdata) < part) return false;
        const std::int32_t rec = at(ip_cfd_sint_pdata, part);
        if (rec < 1 || room(ip_cfd_sint_idata) < 100 * std::int64_t{rec}) return false;
        return at(ip_cfd_sint_idata, 100 * std::int64_t{rec - 1} + 3) != 0;
    };
    s.user_node = [](std::int32_t n) { return node_i2u(n); };

    const std::string text = cfd_face_data_build(
        g, s, faces, std::span<float>(ptr(ip_face_ini_val), std::size_t(kValueBlocks * faces)));
    if (text.empty()) return;

    const std::string error =
        durable_text_replace(output_file_path(OutputFile::CfdFaceDataK), text);
    // An empty string means success; a failed write only warns, and the run goes on.
    if (error.empty()) return;
    std::cout << " Warning: _cfd_face_data.k was not written (" << error << ")\n";
}

} // namespace tervane
