#include "model/paths.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/include_transforms.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "core/vector_tensor.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/curve_input.hpp"
#include "model/entity_selection.hpp"
#include "model/face_projection.hpp"
#include "model/faces.hpp"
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

double distance(const double* a, const double* b) {
    return std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) +
                     (b[2] - a[2]) * (b[2] - a[2]));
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
            if (next > word(k, 2)) length += distance(to - 3, x);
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

namespace {

constexpr std::int32_t kTitleLength = 80;
constexpr std::int32_t kProjectionInts = 5; // id, include index, entity type, entity id, path id
constexpr std::int32_t kProjectionWords = 100;
constexpr std::int32_t kPointWords = 10;
constexpr std::int32_t kInvalidPath = 244;
constexpr std::int32_t kInvalidEntity = 141;
constexpr std::int32_t kPointOutside = 310;
constexpr double kNormalWeight = 0.01;

std::int32_t& projection_word(std::int32_t j, std::int32_t w) {
    return at(ip_path_proj_idata, std::int64_t{kProjectionWords} * (j - 1) + w);
}
double* point_reals(std::int32_t k) {
    return ptr(ip_path_proj_rpoint) + std::int64_t{kPointWords} * (k - 1);
}
std::int32_t& point_face(std::int32_t k) {
    return at(ip_path_proj_ipoint, std::int64_t{kPointWords} * (k - 1) + 1);
}

struct Box {
    double lo[3] = {1.0e20, 1.0e20, 1.0e20}, hi[3] = {-1.0e20, -1.0e20, -1.0e20};
    void add(const double* x) {
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], x[i]);
            hi[i] = std::max(hi[i], x[i]);
        }
    }
    void widen(double by) {
        for (int i = 0; i < 3; ++i) {
            lo[i] -= by;
            hi[i] += by;
        }
    }
    bool overlaps(const Box& o) const {
        for (int i = 0; i < 3; ++i)
            if (hi[i] < o.lo[i] || o.hi[i] < lo[i]) return false;
        return true;
    }
};

// The external faces of the entity whose corner box, widened by the square root of the face's
// area, meets the path's box widened by a tenth of its largest extent.
std::vector<std::int32_t> candidate_faces(std::int32_t p, std::int32_t type, std::int32_t& entity,
                                          std::int32_t instance, std::int32_t line) {
    Box path;
    for (std::int32_t k = word(p, 2); k <= word(p, 3); ++k)
        path.add(point(k));
    path.widen(0.1 * std::max({path.hi[0] - path.lo[0], path.hi[1] - path.lo[1],
                               path.hi[2] - path.lo[2]}));
    std::vector<std::int32_t> marks(static_cast<std::size_t>(std::max(face_total, 0)), 0);
    msg_context_set(kPathProjectKeyword, instance, line, 2);
    // An unknown part marks nothing instead of answering -1: ask for it by name.
    if (type == entity_part && part_u2i(entity, 0) == 0) entity = -1;
    if (entity != -1) entity_face_flags(marks, type, entity, kPathProjectKeyword);
    if (entity == -1) msg_error(kPathProjectKeyword, instance, line, 2, kInvalidEntity, 1);
    std::vector<std::int32_t> faces;
    const double* x = ptr(ip_node_coord);
    for (std::int32_t f = 1; f <= face_total; ++f) {
        if (marks[static_cast<std::size_t>(f - 1)] == 0 || at(ip_face_ext, f) == 0) continue;
        const std::int32_t* corners = ptr(ip_face_1) + 6 * std::int64_t{f - 1};
        Box box;
        for (int j = 0; j < 4; ++j)
            if (corners[j] > 0) box.add(x + 3 * std::int64_t{corners[j] - 1});
        box.widen(std::sqrt(at(ip_face_area, f)));
        if (box.overlaps(path)) faces.push_back(f);
    }
    return faces;
}

// The face on which point q lands best: the smallest sqrt(d^2 + 0.01 n^2) of outside measure
// d and normal distance n, the first of equal scores. 0 when no face takes the point.
std::int32_t best_face(const double* q, const std::vector<std::int32_t>& faces, double* xi) {
    std::int32_t best = 0;
    double best_score = 0.0;
    for (const std::int32_t f : faces) {
        double local[3] = {}, n = 0.0, d = 0.0;
        face_project_point(q, f, local, n, d, 0);
        // A failed projection gives no score, or a point could sit on a face it never reached.
        if (d >= kProjectionFailed) continue;
        const double score = std::sqrt(d * d + kNormalWeight * n * n);
        if (best != 0 && !(score < best_score)) continue;
        best = f;
        best_score = score;
        std::copy(local, local + 3, xi);
    }
    return best;
}

} // namespace

std::int32_t path_projection_input(std::int32_t pass) {
    const std::int32_t n = keyword_counts[kPathProjectKeyword - 1];
    std::int32_t points = 0;
    for (std::int32_t j = 1; j <= n; ++j) {
        const std::int64_t iw = std::int64_t{kProjectionInts} * (j - 1);
        const std::int32_t id = cmd::int_word(kPathProjectKeyword, iw + 1);
        std::int32_t type = cmd::int_word(kPathProjectKeyword, iw + 3);
        std::int32_t entity = cmd::int_word(kPathProjectKeyword, iw + 4);
        const std::int32_t path_id = cmd::int_word(kPathProjectKeyword, iw + 5);
        std::int32_t titled = 0;
        const std::string title = title_normalize(
            cmd::text(kPathProjectKeyword, std::int64_t{kTitleLength} * (j - 1) + 1, kTitleLength),
            kTitleLength, titled);
        const std::int32_t line = 2 + titled; // entity type, entity id, path id
        projection_word(j, 1) = id;
        const std::int32_t p = path_count > 0 ? path_u2i(path_id) : 0;
        if (p == 0) msg_error(kPathProjectKeyword, j, line, 3, kInvalidPath, 1);
        if (type == entity_all) {
            type = entity_part_set;
            entity = kAllPartsWithMaterial;
        }
        const std::int32_t echoed_entity = entity;
        const std::vector<std::int32_t> faces = candidate_faces(p, type, entity, j, line);

        const std::int32_t f = word(p, 2), l = word(p, 3);
        double total = 0.0;
        for (std::int32_t k = f + 1; k <= l; ++k)
            total += distance(point(k - 1), point(k));
        if (pass == 2) {
            projection_word(j, 2) = points + 1;
            projection_word(j, 3) = points + (l - f + 1);
            at(ip_path_proj_rdata, std::int64_t{kProjectionWords} * (j - 1) + 1) = total;
            double fraction = 0.0;
            for (std::int32_t k = f; k <= l; ++k) {
                const std::int32_t m = points + (k - f + 1);
                double* r = point_reals(m);
                std::fill(r, r + kPointWords, 0.0);
                std::copy(point(k), point(k) + 3, r);
                point_face(m) = best_face(point(k), faces, r + 3);
                if (point_face(m) == 0)
                    msg_error_entity(kPathProjectKeyword, j, line, 3, kPointOutside, 1, k - f + 1,
                                     0, 0);
                // A path of no length keeps every point at the start.
                if (k > f && total > 0.0)
                    fraction = std::min(fraction + distance(point(k - 1), point(k)) / total, 1.0);
                r[6] = fraction;
            }
        }
        points += l - f + 1;

        if (pass != 1 || echo_enabled == 0 || echo_muted != 0) continue;
        if (j == 1) {
            echo_title("[ PATH PROJECTION ]", 0, 19, 0);
            echo_blank();
        }
        echo_title(text::field("  PROJECTION ID", 30), id, 30, 1);
        echo_string(text::field("  TITLE", 30), text::trim(title), 30, kTitleLength);
        echo_string(text::field("  Entity type", 30), entity_type_name(type), 30, 20);
        echo_title(text::field("  Entity ID", 30),
                   echoed_entity == kAllPartsWithMaterial ? 0 : echoed_entity, 30, 1);
        echo_title(text::field("  Path ID", 30), path_id, 30, 1);
        echo_real(text::field("  Path length", 30), total, 30);
        echo_blank();
    }
    return points;
}

double path_projection_value(std::int32_t id, double b, std::int32_t component) {
    if (component < 1 || component > 9) return 0.0;
    const std::int64_t count = room(ip_path_proj_idata) / kProjectionWords;
    std::int32_t j = 1;
    while (j <= count && projection_word(j, 1) != id)
        ++j;
    if (j > count) return 0.0;
    const std::int32_t first = projection_word(j, 2), last = projection_word(j, 3);
    std::int32_t k = first + 1;
    while (k <= last && point_reals(k)[6] < b)
        ++k;
    if (k > last) return 0.0;
    const double* a = point_reals(k - 1);
    const double* c = point_reals(k);
    // The caller's coordinates are not touched: the face services may rewrite them.
    double xa[3] = {a[3], a[4], a[5]}, xc[3] = {c[3], c[4], c[5]};
    double pa[3], pc[3], na[3], nc[3];
    face_point_coord(point_face(k - 1), xa, pa);
    face_point_coord(point_face(k), xc, pc);
    const double span = c[6] - a[6];
    const double t = span != 0.0 ? (b - a[6]) / span : 0.0;
    double out[3], length = 0.0;
    switch ((component - 1) / 3) {
    case 0:
        for (int i = 0; i < 3; ++i)
            out[i] = pa[i] + t * (pc[i] - pa[i]);
        break;
    case 1:
        for (int i = 0; i < 3; ++i)
            out[i] = pc[i] - pa[i];
        vec_normalize(out, length);
        break;
    default:
        double la[3] = {a[3], a[4], a[5]}, lc[3] = {c[3], c[4], c[5]};
        face_normal_at(point_face(k - 1), la, na);
        face_normal_at(point_face(k), lc, nc);
        for (int i = 0; i < 3; ++i)
            out[i] = (1.0 - t) * na[i] + t * nc[i];
        vec_normalize(out, length);
        break;
    }
    return out[(component - 1) % 3];
}

void paths_reset() {
    path_count = 0;
    path_id_max = 0;
}

} // namespace tervane
