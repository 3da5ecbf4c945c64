/*
 * Gathers the state of integration points into flat key and real buffers and writes such buffers
 * as framed groups. The two packers look up the material type and history length of the part, then
 * append one entry per point and return the new count, which the caller passes back in for the
 * next element. Buffer space is not checked here, so it must be there beforehand. Once the buffers
 * are filled, the group writer puts out header, integers and reals in that order.
 */
#include "output/state_binary.hpp"

#include "output/durable_file.hpp"

#include <algorithm>

namespace tervane {

namespace {

// Parts and materials count from 1, while history_count is indexed by the type code itself. A part
// without a material gets type 0 and no history, so neither table is read at a position below its
// start.
std::int32_t history_of(const PointMaterial& m, std::int32_t part, std::int32_t& type) {
    const std::int32_t mat = m.part_matid[part - 1];
    type = mat > 0 ? m.mat_type[mat - 1] : 0;
    return type > 0 ? m.history_count[type] : 0;
}

// Variables 1..min(h, 60) of the point, then 0.0 to the end of the block.
void history_block(double* to, const double* history, std::int64_t first, std::int32_t h,
                   std::int32_t p) {
    // The step from point to point is the full h, even when fewer values are kept. With h = 80,
    // first = 1 and p = 3, copying starts at offset 160 and takes 60 values.
    const std::int32_t kept = std::min(h, kStateHistoryMax);
    const double* from = history + (first - 1) + std::int64_t{p - 1} * h;
    std::copy(from, from + kept, to);
    std::fill(to + kept, to + kStateHistoryMax, 0.0);
}

} // namespace

std::int32_t solid_point_state_pack(std::int32_t e, std::int32_t user_id, std::int32_t type,
                                    std::int32_t points, std::int32_t part, std::int32_t count,
                                    std::int32_t* keys, double* records,
                                    const PointMaterial& material, const SolidPointSource& src) {
    std::int32_t mtype = 0;
    const std::int32_t h = history_of(material, part, mtype);
    for (std::int32_t p = 1; p <= points; ++p) {
        // Holds only if all elements of the family have the same number of points: element 3 with
        // 8 points has its point 2 at 2 * 8 + 1 = 17.
        const std::int64_t q = std::int64_t{e - 1} * points + (p - 1); // point of the family
        std::int32_t* key = keys + std::int64_t{count} * kPointKeyInts;
        key[0] = user_id;
        key[1] = type;
        key[2] = p;
        key[3] = mtype;
        double* r = records + std::int64_t{count} * kSolidPointReals;
        r[0] = src.inivol[q];
        const double* f = src.fmat + 9 * q; // column by column: f[3 * col + row]
        // The file takes the matrix row by row, so it is transposed on the way: row 0, column 1
        // comes from f[3] and lands in r[2].
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                r[1 + 3 * row + col] = f[3 * col + row];
        std::copy(src.stress + 6 * q, src.stress + 6 * q + 6, r + 10);
        std::copy(src.strain + 6 * q, src.strain + 6 * q + 6, r + 16);
        if (h > 0)
            history_block(r + 22, src.history, src.lochis[e - 1], h, p);
        else
            std::fill(r + 22, r + 82, 0.0);
        // Closes the 83 reals: 1 volume, 9 matrix, 6 stress, 6 strain, 60 history and this one.
        r[82] = static_cast<double>(src.eint[q]);
        ++count;
    }
    return count;
}

std::int32_t shell_point_state_pack(std::int32_t e, std::int32_t user_id, std::int32_t type,
                                    std::int32_t points, std::int32_t part, std::int32_t count,
                                    std::int32_t* keys, double* records,
                                    const PointMaterial& material, const ShellPointSource& src) {
    std::int32_t mtype = 0;
    const std::int32_t h = history_of(material, part, mtype);
    for (std::int32_t p = 1; p <= points; ++p) {
        const std::int64_t q = std::int64_t{e - 1} * points + (p - 1);
        std::int32_t* key = keys + std::int64_t{count} * kPointKeyInts;
        key[0] = user_id;
        key[1] = type;
        key[2] = p;
        key[3] = mtype;
        // The shell record has no volume or matrix, so stress starts at 0, strain at 6 and history
        // at 12; thickness and eint follow at 72 and 73.
        double* r = records + std::int64_t{count} * kShellPointReals;
        std::copy(src.stress + 6 * q, src.stress + 6 * q + 6, r);
        std::copy(src.strain + 6 * q, src.strain + 6 * q + 6, r + 6);
        if (h > 0)
            history_block(r + 12, src.history, src.lochis[e - 1], h, p);
        else
            std::fill(r + 12, r + 72, 0.0);
        r[72] = src.thick[q];
        r[73] = static_cast<double>(src.eint[q]);
        ++count;
    }
    return count;
}

bool state_group_write(DurableWriter& out, std::int32_t type, std::int32_t n,
                       const std::vector<std::int32_t>& ints, const std::vector<double>& reals) {
    // The block lengths come from the vectors but the entry count from n, so the caller must keep
    // them in step. The first record that fails stops the ones after it.
    const std::int32_t head[2] = {type, n};
    return framed_record_write(out, head, sizeof head) &&
           framed_record_write(out, ints.data(), ints.size() * sizeof(std::int32_t)) &&
           framed_record_write(out, reals.data(), reals.size() * sizeof(double));
}

} // namespace tervane
