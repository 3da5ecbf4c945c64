/*
 * Turns keyword input into tables of grid values and looks them up at a point. maps_setup runs
 * map_setup twice: the first pass writes the records and totals the values, which sizes the value
 * array that the second pass fills. map_value then walks the records up to map_count, and
 * map_services_install lets the function evaluator reach it. Records and values sit in shared
 * named arrays, so the build comes before any lookup.
 */
#include "model/grid_maps.hpp"

#include "core/run_state.hpp"
#include "core/named_arrays.hpp"
#include "model/curve_input.hpp"
#include "functions/function_eval.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

std::int32_t map_count = 0;

namespace {

constexpr std::int32_t kMapInts = 5;

std::int32_t& word(std::int32_t m, std::int32_t w) {
    return at(ip_map_idata, std::int64_t{kMapRecordWords} * (m - 1) + w);
}

// Node index along one axis and the weight of that node (the next one gets 1 - weight).
void axis(double u, std::int32_t n, std::int32_t& i, double& weight) {
    const double x = u * static_cast<double>(static_cast<float>(n - 1));
    // The clamp keeps both i and i + 1 on the axis. With n = 5, u = 0.3 gives x = 1.2, i = 2 and
    // weight 0.8; u = 1 gives x = 4, i = 4 and weight 0, so node 5 answers alone.
    i = std::max(1, std::min(n - 1, static_cast<std::int32_t>(std::trunc(x)) + 1));
    weight = i - x;
}

std::int32_t cell(double u, std::int32_t n) {
    const double x = u * static_cast<double>(static_cast<float>(n));
    // With n = 4, u = 0.5 falls in cell 3; u = 1 would give 5 and is clamped to 4.
    return std::max(1, std::min(n, static_cast<std::int32_t>(std::trunc(x)) + 1));
}

} // namespace

std::int64_t map_setup(std::int32_t pass) {
    const KeywordData d = keyword_data(kMapKeyword);
    map_count = d.count;
    std::int64_t total = 0, stream = 0;
    for (std::int32_t m = 1; m <= d.count; ++m) {
        const std::int32_t* c = d.ints + std::int64_t{kMapInts} * (m - 1);
        if (pass == 1) {
            word(m, 1) = c[0];
            for (std::int32_t a = 1; a <= 3; ++a)
                word(m, 1 + a) = c[a] < 2 ? 1 : c[a];
            // A count of 0 or less along x or y makes a map without values.
            if (c[1] < 1 || c[2] < 1) word(m, 2) = word(m, 3) = word(m, 4) = 0;
            // Positions count from 1: maps of 4 and 3 values start at 1 and 5, and the total is 7.
            word(m, 5) = static_cast<std::int32_t>(total + 1);
            total += std::int64_t{word(m, 2)} * word(m, 3) * word(m, 4);
            continue;
        }
        const std::int64_t n = std::int64_t{word(m, 2)} * word(m, 3) * word(m, 4);
        for (std::int64_t i = 0; i < n && stream + i < d.real_count; ++i) {
            const double v = d.reals[stream + i];
            if (v == kListEndReal) break; // fewer values than nodes: the rest stay 0
            at(ip_map_val, word(m, 5) + i) = v;
        }
        // Skips values beyond the node count; the step after it passes the end mark, also for a
        // map without values, so that the next map starts at its own first value.
        while (stream < d.real_count && d.reals[stream] != kListEndReal)
            ++stream;
        ++stream;
    }
    return total;
}

void maps_setup() {
    const std::int32_t maps = keyword_counts[kMapKeyword - 1];
    if (maps <= 0) return;
    db_resize(ip_map_idata, 0, std::int64_t{kMapRecordWords} * maps - room(ip_map_idata));
    const std::int64_t total = map_setup(1);
    db_resize(ip_map_val, 0, std::max<std::int64_t>(total, 1) - room(ip_map_val));
    map_setup(2);
}

void map_value(double id, double u, double v, double w, std::int32_t mode, double& value) {
    const std::int32_t want = static_cast<std::int32_t>(std::lround(id));
    for (std::int32_t m = 1; m <= map_count; ++m) {
        if (word(m, 1) != want) continue;
        const std::int32_t nx = word(m, 2), ny = word(m, 3), nz = word(m, 4);
        // An empty map is passed over, so an earlier map with the same id keeps its answer.
        if (nx < 1 || ny < 1 || nz < 1) continue;
        const double* V = ptr(ip_map_val) + word(m, 5) - 1;
        const auto at3 = [&](std::int32_t i, std::int32_t j, std::int32_t k) {
            return V[(i - 1) + std::int64_t{nx} * ((j - 1) + std::int64_t{ny} * (k - 1))];
        };
        if (mode != 1) {
            value = at3(cell(u, nx), cell(v, ny), cell(w, nz));
            continue;
        }
        // An axis of one node has no cell: its only node stands for the whole axis.
        std::int32_t i = 1, j = 1, k = 1;
        double ax = 1.0, ay = 1.0, az = 1.0;
        if (nx > 1) axis(u, nx, i, ax);
        if (ny > 1) axis(v, ny, j, ay);
        if (nz > 1) axis(w, nz, k, az);
        const std::int32_t i1 = nx > 1 ? i + 1 : i, j1 = ny > 1 ? j + 1 : j;
        const auto layer = [&](std::int32_t kk) {
            const double f0 = ax * at3(i, j, kk) + (1.0 - ax) * at3(i1, j, kk);
            const double f1 = ax * at3(i, j1, kk) + (1.0 - ax) * at3(i1, j1, kk);
            return ay * f0 + (1.0 - ay) * f1;
        };
        // A single layer is read alone, because layer k + 1 would lie past the map's values.
        value = nz == 1 ? layer(1) : az * layer(k) + (1.0 - az) * layer(k + 1);
    }
}

void map_services_install() {
    eval_services.map_value = [](const double* args, std::int32_t count) {
        // Arguments left out of the call count as 0.
        const auto arg = [&](std::int32_t i) { return i < count ? args[i] : 0.0; };
        double value = 0.0;
        map_value(arg(0), arg(1), arg(2), arg(3), 1, value);
        return value;
    };
}

void grid_maps_reset() {
    map_count = 0;
}

} // namespace tervane
