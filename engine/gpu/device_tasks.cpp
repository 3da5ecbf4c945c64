/*
 * Splits a family's elements into consecutive runs, one per device, and makes copies of the
 * family's records whose pointers start at a run. The share counts give the run lengths, the
 * element record clamps a run to the family, and the three phase slicers shift their arrays by the
 * same first element. No array data is copied, so the slices stay valid only as long as the
 * family's arrays do.
 */
#include "gpu/device_tasks.hpp"

#include <algorithm>
#include <cmath>

namespace tervane::gpu {

namespace {

// A missing array stays missing.
template <class T> T* moved(T* p, std::uint64_t by) {
    return p ? p + by : nullptr;
}

// Reals per point of the inverse Jacobians: three per derivative column.
std::uint64_t inverse_width(std::uint32_t family) {
    return 3 * static_cast<std::uint64_t>(derivative_columns(family));
}

} // namespace

// With 10 elements and fractions 0.33, 0.33 and 0.34 the products round to 3, 3 and 3, and the
// last device is raised to 10 - 6 = 4.
std::vector<std::uint64_t> element_share_counts(std::uint64_t elements,
                                                const std::vector<float>& fractions) {
    std::vector<std::uint64_t> counts;
    const std::size_t devices = fractions.size();
    std::uint64_t start = 0;
    for (std::size_t k = 0; k < devices; ++k) {
        // With no more elements than devices, every device is given the full count; if runs start
        // at the running sum, the first covers the family and later ones clamp to empty.
        std::uint64_t n = elements;
        if (elements > devices)
            n = static_cast<std::uint64_t>(
                std::max(std::roundf(static_cast<float>(elements) * fractions[k]), 0.0f));
        // The last device reaches the family's last element whatever the rounding left.
        if (k + 1 == devices && elements > start) n = std::max(n, elements - start);
        counts.push_back(n);
        start += n;
    }
    return counts;
}

ElementRuntimeRecord slice_element_record(const ElementRuntimeRecord& record, std::uint32_t family,
                                          std::uint64_t f, std::uint64_t n) {
    ElementRuntimeRecord r = record;
    const std::uint64_t total = record.elementCount;
    const std::uint64_t c = f >= total ? 0 : std::min(n, total - f);
    r.firstElement = f;
    r.elementCount = c;
    // An empty run keeps the family's unshifted pointers, so its zero counts are what must stop a
    // loop over it.
    if (c == 0) {
        r.historyLength = 0;
        return r;
    }
    const std::int64_t* L = record.lochis;
    if (L) {
        // Entries of L count from 1. With L = {1, 5, 9} and 12 history values, the run of element
        // 1 alone has 9 - 5 = 4 values, and the run of elements 1 and 2 has 12 - 5 + 1 = 8; both
        // start 4 values in.
        r.historyLength = static_cast<std::int32_t>(
            f + c < total ? L[f + c] - L[f] : record.historyLength - L[f] + 1);
        r.history = moved(record.history, static_cast<std::uint64_t>(L[f] - 1));
    }
    // Negative sizes become 0 here, since converting them to unsigned would give huge offsets.
    const auto N = static_cast<std::uint64_t>(std::max(record.nodesPerElement, 0));
    const std::uint64_t s = f * static_cast<std::uint64_t>(std::max(record.pointsPerElement, 0));
    r.node = moved(record.node, N * f);
    r.dxi_dy = moved(record.dxi_dy, inverse_width(family) * s);
    r.ini_fmat = moved(record.ini_fmat, 9 * s);
    r.inifmat_flg = moved(record.inifmat_flg, f);
    r.uinv = moved(record.uinv, 6 * s);
    r.inivol = moved(record.inivol, s);
    r.umat = moved(record.umat, 6 * s);
    r.stress = moved(record.stress, 6 * s);
    r.strain = moved(record.strain, 6 * s);
    r.size_sf = moved(record.size_sf, 4 * f);
    r.esize = moved(record.esize, f);
    r.stiffness = moved(record.stiffness, 6 * f);
    r.damp_data = moved(record.damp_data, 2 * f);
    r.damp_stress = moved(record.damp_stress, 6 * s);
    r.pid = moved(record.pid, f);
    // The entries still count from the family's first history value, although r.history now starts
    // at the run.
    r.lochis = moved(record.lochis, f);
    return r;
}

// The points argument must be the family's points per element, or the per-point arrays drift from
// the per-element ones.
DefgradRuntimeParam slice_defgrad_param(DefgradRuntimeParam d, std::uint32_t family,
                                        std::uint64_t f, std::uint64_t points) {
    const std::uint64_t s = f * points;
    d.elementFail = moved(d.elementFail, f);
    d.elementSize = moved(d.elementSize, f);
    d.shapeDerivatives = moved(d.shapeDerivatives, inverse_width(family) * s);
    d.elementVolume = moved(d.elementVolume, s);
    d.strainIncrement = moved(d.strainIncrement, 6 * s);
    return d;
}

// eosData is left at the family's start, because updateEosEnergy adds the run's offset to each of
// its two planes itself.
StressParam slice_stress_param(StressParam p, std::uint64_t f, std::uint64_t points) {
    const std::uint64_t s = f * points;
    p.elementFail = moved(p.elementFail, f);
    p.stress = moved(p.stress, 6 * s);
    p.rotation = moved(p.rotation, 9 * s);
    p.stiffness = moved(p.stiffness, 6 * f);
    p.damage = moved(p.damage, s);
    return p;
}

InternalForcesParam slice_forces_param(InternalForcesParam p, std::uint64_t f,
                                       std::uint64_t points) {
    const std::uint64_t s = f * points;
    p.stress = moved(p.stress, 6 * s);
    p.strain = moved(p.strain, 6 * s);
    p.deformationGradient = moved(p.deformationGradient, 9 * s);
    p.rotation = moved(p.rotation, 9 * s);
    return p;
}

} // namespace tervane::gpu
