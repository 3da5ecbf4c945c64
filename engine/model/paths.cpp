#include "model/paths.hpp"

#include "core/run_state.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "core/include_transforms.hpp"
#include "model/curve_input.hpp"
#include "model/id_maps.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

namespace tervane {

std::int32_t path_count = 0;
std::int32_t path_id_max = 0;

namespace {

constexpr std::int32_t kPathInts = 3;
constexpr double kSplitMarker = 1.0e10;

std::int32_t& word(std::int32_t p, std::int32_t w) {
    return at(ip_lc3d_idat, std::int64_t{kPathRecordWords} * (p - 1) + w);
}
const double* point(std::int32_t k) {
    return ptr(ip_lc3d_val) + 3 * std::int64_t{k - 1};
}
bool is_marker(const double* x) {
    return std::fabs(x[0]) + std::fabs(x[1]) + std::fabs(x[2]) > kSplitMarker;
}

// Nearest point of segment (a, b) to q: distance, foot point and unit direction. False for a
// segment of no length.
bool segment_nearest(const double* q, const double* a, const double* b, double& distance,
                     double* foot, double* direction) {
    const double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double length = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    if (length == 0.0) return false;
    const double d[3] = {q[0] - a[0], q[1] - a[1], q[2] - a[2]};
    double u[3];
    for (int i = 0; i < 3; ++i)
        u[i] = e[i] / length;
    const double w = u[0] * d[0] + u[1] * d[1] + u[2] * d[2];
    const double dq2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (w < 0.0) {
        distance = std::sqrt(dq2);
        std::copy(a, a + 3, foot);
    } else if (w > length) {
        distance = std::sqrt((q[0] - b[0]) * (q[0] - b[0]) + (q[1] - b[1]) * (q[1] - b[1]) +
                             (q[2] - b[2]) * (q[2] - b[2]));
        std::copy(b, b + 3, foot);
    } else {
        distance = std::sqrt(std::max(0.0, dq2 - w * w));
        for (int i = 0; i < 3; ++i)
            foot[i] = a[i] + w * u[i];
    }
    if (direction != nullptr) std::copy(u, u + 3, direction);
    return true;
}

} // namespace

std::int64_t path_sizes() {
    const KeywordData d = keyword_data(kPathKeyword);
    path_count = d.count;
    path_id_max = 0;
    for (std::int32_t k = 1; k <= d.count; ++k)
        path_id_max = std::max(path_id_max, d.ints[std::int64_t{kPathInts} * (k - 1)]);
    // A point cut short by the separator is stored with zeros: whole points per path.
    std::int64_t values = 0, seen = 0, in_path = 0;
    for (std::int64_t i = 0; i < d.real_count && seen < d.count; ++i) {
        if (d.reals[i] == kListEndReal) {
            values += (in_path + 2) / 3 * 3;
            in_path = 0;
            ++seen;
        } else {
            ++in_path;
        }
    }
    return values + (in_path + 2) / 3 * 3;
}

void path_input() {
    const KeywordData d = keyword_data(kPathKeyword);
    std::int64_t stream = 0;
    std::int32_t next = 1; // next point
    for (std::int32_t k = 1; k <= d.count; ++k) {
        const std::int32_t id = d.ints[std::int64_t{kPathInts} * (k - 1)];
        const std::int32_t include = d.ints[std::int64_t{kPathInts} * (k - 1) + 1];
        if (id < 1) msg_error_entity(kPathKeyword, k, 0, 0, 10, 1, id, 0, 0);
        for (std::int32_t j = 1; j < k; ++j)
            if (word(j, 1) == id) msg_error_entity(kPathKeyword, k, 0, 0, 23, 1, id, 0, 0);
        word(k, 1) = id;
        path_u2i_map.word(path_u2i_map.slot(id), 1) = k;
        word(k, 2) = next;
        double length = 0.0;
        while (stream < d.real_count && d.reals[stream] != kListEndReal) {
            double x[3] = {};
            for (int c = 0; c < 3 && stream < d.real_count && d.reals[stream] != kListEndReal; ++c)
                x[c] = d.reals[stream++];
            include_point_transform(x, include);
            double* to = ptr(ip_lc3d_val) + 3 * std::int64_t{next - 1};
            std::copy(x, x + 3, to);
            if (next > word(k, 2)) {
                const double* from = to - 3;
                length += std::sqrt((x[0] - from[0]) * (x[0] - from[0]) +
                                    (x[1] - from[1]) * (x[1] - from[1]) +
                                    (x[2] - from[2]) * (x[2] - from[2]));
            }
            at(ip_lc3d_length, next) = length;
            ++next;
        }
        ++stream; // past the separator
        word(k, 3) = next - 1;
    }

    if (d.count == 0 || echo_enabled == 0 || echo_muted != 0) return;
    echo_title("[ PATHS ]", 0, 9, 0);
    echo_blank();
    for (std::int32_t k = 1; k <= d.count; ++k) {
        echo_title(text::field("  PATH ID", 30), word(k, 1), 30, 1);
        echo_title(text::field("  Number of coordinates", 30), word(k, 3) - word(k, 2) + 1, 30, 1);
        echo_blank();
        for (std::int32_t j = word(k, 2); j <= word(k, 3); ++j) {
            const double* x = point(j);
            echo_write_line(is_marker(x) ? "  ------------- SPLIT --------------"
                                         : ffmt::format("(1p,3e12.4)", {x[0], x[1], x[2]}));
        }
        echo_blank();
    }
}

void paths_setup() {
    if (keyword_counts[kPathKeyword - 1] <= 0) return;
    const std::int64_t values = path_sizes();
    db_resize(ip_lc3d_idat, 0, std::int64_t{kPathRecordWords} * path_count - room(ip_lc3d_idat));
    db_resize(ip_lc3d_rdat, 0, std::int64_t{kPathRecordWords} * path_count - room(ip_lc3d_rdat));
    db_resize(ip_lc3d_val, 0, std::max<std::int64_t>(values, 3) - room(ip_lc3d_val));
    db_resize(ip_lc3d_length, 0, std::max<std::int64_t>(values / 3, 1) - room(ip_lc3d_length));
    {
        const KeywordData d = keyword_data(kPathKeyword);
        std::vector<std::int32_t> ids;
        for (std::int32_t k = 1; k <= d.count; ++k)
            if (const std::int32_t id = d.ints[std::int64_t{kPathInts} * (k - 1)]; id >= 1)
                ids.push_back(id);
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        path_u2i_map.build(ids);
    }
    path_input();
}

void path_position(std::int32_t id, double s, std::int32_t mode, double* out) {
    out[0] = out[1] = out[2] = 0.0;
    const std::int32_t p = path_count > 0 ? path_u2i(id) : 0;
    if (p == 0) return;
    const std::int32_t f = word(p, 2), l = word(p, 3);
    if (l < f) return;
    if (l == f) {
        std::copy(point(f), point(f) + 3, out);
        return;
    }
    const double* L = ptr(ip_lc3d_length);
    if (mode == 1) s *= L[l - 1];
    std::int32_t k = f + 1;
    while (k < l && !(L[k - 1] > s))
        ++k;
    const double span = L[k - 1] - L[k - 2];
    const double t = span != 0.0 ? (s - L[k - 2]) / span : 0.0;
    const double *a = point(k - 1), *b = point(k);
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] + t * (b[i] - a[i]);
}

void path_nearest_point(const double* q, std::int32_t p, double* foot, double& distance) {
    distance = 1.0e20;
    const std::int32_t f = word(p, 2), l = word(p, 3);
    for (std::int32_t k = f; k < l; ++k) {
        const double *a = point(k), *b = point(k + 1);
        if (is_marker(a) || is_marker(b)) continue;
        double d = 0.0, x[3];
        if (!segment_nearest(q, a, b, d, x, nullptr)) continue;
        if (d < distance) {
            distance = d;
            std::copy(x, x + 3, foot);
        }
    }
}

std::int32_t path_nearest_points(const double* q, std::int32_t p, double* distances,
                                 double* directions, double* feet, std::int32_t most) {
    if (most < 1) return 0;
    std::int32_t piece = 1;
    distances[0] = 1.0e20;
    const std::int32_t f = word(p, 2), l = word(p, 3);
    for (std::int32_t k = f; k < l; ++k) {
        const double *a = point(k), *b = point(k + 1);
        if (is_marker(b)) continue;
        if (is_marker(a)) {
            if (piece == most) break; // no room for another piece
            distances[piece++] = 1.0e20;
            continue;
        }
        double d = 0.0, x[3], u[3];
        if (!segment_nearest(q, a, b, d, x, u)) continue;
        const std::int32_t i = piece - 1;
        if (d < distances[i]) {
            distances[i] = d;
            std::copy(u, u + 3, directions + 3 * i);
            std::copy(x, x + 3, feet + 3 * i);
        }
    }
    return piece;
}

void path_projection_input(std::int32_t) {
    if (keyword_counts[kPathProjectKeyword - 1] <= 0) return;
    const std::string lines[] = {"", " Error in command *PATH_PROJECT",
                                 " Path projections onto element faces are not available yet", ""};
    for (const std::string& line : lines) {
        std::cout << line << '\n';
        if (echo_enabled == 1) echo_write_line(line);
    }
    program_exit_(1);
}

double path_projection_value(std::int32_t, double, std::int32_t) {
    return 0.0; // no projection can exist while path_projection_input refuses them
}

void paths_reset() {
    path_count = 0;
    path_id_max = 0;
}

} // namespace tervane
