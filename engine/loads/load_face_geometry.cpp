// Shadowing of loaded faces seen from a point source. The faces are sorted into 100 x 100
// angular buckets around a reference direction, so that each face is tested only against the
// faces that share the bucket of its line of sight.
#include "loads/load_face_geometry.hpp"

#include "core/named_arrays.hpp"
#include "core/vector_tensor.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/sensor_records.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tervane {

namespace {

constexpr int kBuckets = 100;
constexpr double kPi = 3.14159265358979323846;

// Mirror image of a point, or of a direction (point false), in the plane.
void mirror(const double* x, const double* plane_point, const double* axis, bool point,
            double* out) {
    double d = 0.0;
    for (int k = 0; k < 3; ++k)
        d += (x[k] - (point ? plane_point[k] : 0.0)) * axis[k];
    for (int k = 0; k < 3; ++k)
        out[k] = x[k] - 2.0 * d * axis[k];
}

struct Frame {
    double d0[3], e1[3], e2[3];
    double extent = 0.001;

    double polar_angle(const double* u) const {
        return std::acos(std::clamp(vec_dot(u, d0), -1.0, 1.0));
    }
    double azimuth_angle(const double* u) const {
        const double a = vec_dot(u, e1), b = vec_dot(u, e2);
        const double r = std::sqrt(a * a + b * b);
        return r > 0.0 ? std::acos(std::clamp(a / r, -1.0, 1.0)) : 0.0;
    }
    int bucket_of(double angle, double range) const {
        const double v = angle * kBuckets / range;
        const int b = v >= kBuckets ? kBuckets : static_cast<int>(v) + 1;
        return std::clamp(b, 1, kBuckets);
    }
    int polar_bucket(const double* u) const { return bucket_of(polar_angle(u), extent); }
    // Over the whole half turn: scaled like the polar angle, every azimuth beyond the polar
    // extent would share the last bucket, and a far source would test each face against most
    // of the others.
    int azimuth_bucket(const double* u) const { return bucket_of(azimuth_angle(u), kPi); }
};

// One face as the search sees it: the real one, or its mirror image in the plane.
struct FaceView {
    double center[3];
    double normal[3];
    double corner[4][3];
    int corners = 0;
    double area = 0.0;
};

FaceView face_view(const ShadowFaces& data, std::int32_t f, bool mirrored,
                   const double* plane_point, const double* axis) {
    FaceView v;
    const std::int64_t i = f - 1;
    const std::int32_t* c = data.corners + std::int64_t{data.corner_stride} * i;
    v.corners = (c[3] == 0 || c[3] == c[2]) ? 3 : 4;
    v.area = data.area[i];
    for (int k = 0; k < 3; ++k) {
        v.center[k] = data.center[3 * i + k];
        v.normal[k] = data.normal[3 * i + k];
    }
    for (int j = 0; j < v.corners; ++j)
        for (int k = 0; k < 3; ++k)
            v.corner[j][k] = data.coord[3 * std::int64_t{c[j] - 1} + k];
    if (mirrored) {
        mirror(v.center, plane_point, axis, true, v.center);
        mirror(v.normal, plane_point, axis, false, v.normal);
        for (int j = 0; j < v.corners; ++j)
            mirror(v.corner[j], plane_point, axis, true, v.corner[j]);
    }
    return v;
}

bool line_hits_face(const FaceView& v, const double* q, const double* u, double tolerance) {
    double distance = 0.0;
    if (point_face_project(v.corner[0], v.corner[1], v.corner[2], q, u, false, distance, tolerance))
        return true;
    return v.corners == 4 && point_face_project(v.corner[0], v.corner[2], v.corner[3], q, u, false,
                                                distance, tolerance);
}

bool line_hits_face_forward(const FaceView& v, const double* p, const double* d, double& distance) {
    if (point_face_project(v.corner[0], v.corner[1], v.corner[2], p, d, true, distance, 0.0))
        return true;
    return v.corners == 4 &&
           point_face_project(v.corner[0], v.corner[2], v.corner[3], p, d, true, distance, 0.0);
}

double height(const double* x, const double* plane_point, const double* axis) {
    return (x[0] - plane_point[0]) * axis[0] + (x[1] - plane_point[1]) * axis[1] +
           (x[2] - plane_point[2]) * axis[2];
}

} // namespace

void load_face_shadowing(const ShadowFaces& data, double* source, std::vector<std::int32_t>& faces,
                         double& min_distance, std::int32_t mode, const double* plane_point,
                         double* axis, double back_limit, double tolerance,
                         const ShadowSensors& sensors, const SensorSlotUpdate* update) {
    min_distance = 1.0e20;
    const bool plane = mode == 1;
    if (plane) mirror(source, plane_point, axis, true, source);
    const double* s = source;
    const std::size_t count = faces.size();
    if (count == 0 && update == nullptr) return;

    // Reference frame of the buckets.
    Frame fr;
    double area_sum = 0.0, centre[3] = {0.0, 0.0, 0.0};
    for (const std::int32_t e : faces) {
        const std::int64_t i = std::abs(e) - 1;
        area_sum += data.area[i];
        for (int k = 0; k < 3; ++k)
            centre[k] += data.area[i] * data.center[3 * i + k];
    }
    double length = 0.0;
    if (axis[0] != 0.0 || axis[1] != 0.0 || axis[2] != 0.0) {
        vec_normalize(axis, length);
        std::copy(axis, axis + 3, fr.d0);
    } else {
        for (int k = 0; k < 3; ++k)
            fr.d0[k] = (area_sum > 0.0 ? centre[k] / area_sum : centre[k]) - s[k];
        vec_normalize(fr.d0, length);
    }
    const double* d0 = fr.d0;
    if (std::abs(d0[0]) >= std::abs(d0[1]) && std::abs(d0[0]) >= std::abs(d0[2])) {
        fr.e1[0] = d0[1], fr.e1[1] = -d0[0], fr.e1[2] = 0.0;
    } else if (std::abs(d0[1]) > std::abs(d0[2])) {
        fr.e1[0] = 0.0, fr.e1[1] = d0[2], fr.e1[2] = -d0[1];
    } else {
        fr.e1[0] = -d0[2], fr.e1[1] = 0.0, fr.e1[2] = d0[0];
    }
    vec_normalize(fr.e1, length);
    vec_cross(fr.d0, fr.e1, fr.e2);

    // Views of the listed faces: the real ones, then in mode 1 their mirror images.
    std::vector<FaceView> views;
    views.reserve(plane ? 2 * count : count);
    for (const std::int32_t e : faces)
        views.push_back(face_view(data, std::abs(e), false, plane_point, axis));
    if (plane)
        for (const std::int32_t e : faces)
            views.push_back(face_view(data, std::abs(e), true, plane_point, axis));

    const auto direction = [s](const double* x, double* u, double& r) {
        for (int k = 0; k < 3; ++k)
            u[k] = x[k] - s[k];
        vec_normalize(u, r);
    };
    double widest = 0.0;
    for (const FaceView& v : views)
        for (int j = 0; j < v.corners; ++j) {
            double u[3], r = 0.0;
            direction(v.corner[j], u, r);
            if (r > 0.0) widest = std::max(widest, fr.polar_angle(u));
        }
    fr.extent = std::max(2.0 * widest, 0.001);

    // Bucket ranges of each view; a view that no corner faces from the front is left out.
    struct Range {
        int p0 = 0, p1 = -1, a0 = 0, a1 = -1;
    };
    std::vector<Range> ranges(views.size());
    for (std::size_t k = 0; k < views.size(); ++k) {
        const FaceView& v = views[k];
        if (k >= count && height(v.center, plane_point, axis) < std::sqrt(v.area)) continue;
        Range rg{kBuckets + 1, 0, kBuckets + 1, 0};
        bool front = false, near = false, plus = false, minus = false;
        for (int j = 0; j < v.corners; ++j) {
            double u[3], r = 0.0;
            direction(v.corner[j], u, r);
            if (r < std::sqrt(v.area)) near = true;
            if (!(vec_dot(u, v.normal) < 0.0)) continue;
            front = true;
            const double side = vec_dot(u, fr.e2);
            plus = plus || side > 0.0;
            minus = minus || side < 0.0;
            const int p = fr.polar_bucket(u);
            const int a = fr.azimuth_bucket(u);
            rg.p0 = std::min(rg.p0, p), rg.p1 = std::max(rg.p1, p);
            rg.a0 = std::min(rg.a0, a), rg.a1 = std::max(rg.a1, a);
        }
        if (!front) continue;
        // A face that the reference direction passes through holds every azimuth and the
        // smallest polar angles, which its corners alone would not show.
        double distance = 0.0;
        const bool around = line_hits_face_forward(v, s, fr.d0, distance);
        if (around) rg.p0 = 1, rg.a0 = 1, rg.a1 = kBuckets;
        if (near) rg = Range{1, kBuckets, 1, kBuckets};
        // Corners on both sides of the e1-d0 plane: the face spans azimuth 0 or azimuth pi
        // between them, which the corners' own angles leave out; it takes every azimuth.
        if (plus && minus) rg.a0 = 1, rg.a1 = kBuckets;
        ranges[k] = rg;
    }
    // Two passes over the ranges: counts, then entries in bucket order.
    std::vector<std::int32_t> start(kBuckets * kBuckets + 1, 0);
    const auto bucket_number = [](int p, int a) { return p + kBuckets * (a - 1); };
    for (const Range& rg : ranges)
        for (int a = rg.a0; a <= rg.a1; ++a)
            for (int p = rg.p0; p <= rg.p1; ++p)
                ++start[static_cast<std::size_t>(bucket_number(p, a))];
    for (std::size_t b = 1; b < start.size(); ++b)
        start[b] += start[b - 1];
    std::vector<std::int32_t> entries(static_cast<std::size_t>(start.back()));
    std::vector<std::int32_t> fill(start.begin(), start.end() - 1);
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        const Range& rg = ranges[k];
        for (int a = rg.a0; a <= rg.a1; ++a)
            for (int p = rg.p0; p <= rg.p1; ++p) {
                const std::size_t b = static_cast<std::size_t>(bucket_number(p, a)) - 1;
                entries[static_cast<std::size_t>(fill[b]++)] = static_cast<std::int32_t>(k);
            }
    }

    // Whether a listed face other than view `self` crosses the line from `from` along u before
    // the distance r; with a reflecting plane a real face counts only between the plane and the
    // height h of the line's end. all: every face, not only those of the line's bucket.
    const auto blocked = [&](const double* from, const double* u, double r, std::size_t self,
                             double h, bool all) {
        std::size_t first = 0, last = entries.size();
        if (!all) {
            const std::size_t b =
                static_cast<std::size_t>(bucket_number(fr.polar_bucket(u), fr.azimuth_bucket(u)));
            first = static_cast<std::size_t>(start[b - 1]);
            last = static_cast<std::size_t>(start[b]);
        }
        for (std::size_t e = first; e < last; ++e) {
            const std::size_t k = static_cast<std::size_t>(entries[e]);
            if (k == self) continue;
            const FaceView& w = views[k];
            double rel[3];
            for (int j = 0; j < 3; ++j)
                rel[j] = w.center[j] - from[j];
            const double along = vec_dot(rel, u);
            if (along <= 0.0) continue;
            if (std::sqrt(vec_dot(rel, rel)) >= r) continue;
            if (plane && k < count) {
                const double hk = height(w.center, plane_point, axis);
                if (hk < 0.0 || hk > h) continue;
            }
            double q[3];
            for (int j = 0; j < 3; ++j)
                q[j] = from[j] + along * u[j];
            if (line_hits_face(w, q, u, tolerance)) return true;
        }
        return false;
    };

    std::vector<bool> hidden(count, false);
    for (std::size_t m = 0; m < count; ++m) {
        const FaceView& v = views[m];
        double from[3] = {s[0], s[1], s[2]};
        double u[3], r = 0.0;
        direction(v.center, u, r);
        bool all = false;
        const double un = vec_dot(u, v.normal);
        if (un > 0.0 && un < back_limit) {
            for (int k = 0; k < 3; ++k)
                from[k] = s[k] + 1.01 * un * r * v.normal[k];
            for (int k = 0; k < 3; ++k)
                u[k] = v.center[k] - from[k];
            vec_normalize(u, r);
            all = true;
        }
        if (plane && height(v.center, plane_point, axis) < 0.0) {
            hidden[m] = true;
            continue;
        }
        if (vec_dot(u, v.normal) >= 0.0) {
            hidden[m] = true;
            continue;
        }
        const double hm = plane ? height(v.center, plane_point, axis) : 0.0;
        hidden[m] = blocked(from, u, r, m, hm, all);
        if (!hidden[m]) min_distance = std::min(min_distance, r);
    }
    for (std::size_t m = 0; m < count; ++m)
        if (hidden[m]) faces[m] = -std::abs(faces[m]);

    // The air-blast sensors that see the source: the same line test without the back-face rule.
    if (update == nullptr || update->slot < 1 || update->slot > kAirBlastSlots) return;
    double along[3] = {update->direction[0], update->direction[1], update->direction[2]};
    double along_length = 0.0;
    vec_normalize(along, along_length);
    for (std::int32_t j = 0; j < sensors.count; ++j) {
        if (sensors.idata[kSensorIntWords * j + 19] != kSensorAirBlast) continue;
        double* rec = sensors.rdata + kSensorRealWords * j;
        const double h = plane ? height(rec, plane_point, axis) : 0.0;
        if (plane && h < 0.0) continue;
        double u[3], r = 0.0;
        direction(rec, u, r);
        if (blocked(s, u, r, views.size(), h, false)) continue;
        const double c = along_length > 0.0 ? vec_dot(along, u) : 1.0;
        if (c <= 0.0) continue;
        double& distance = rec[kSlotDistance + update->slot - 1];
        if (distance == 0.0 || distance > r + update->offset) {
            distance = r + update->offset;
            rec[kSlotWeight + update->slot - 1] = (0.5 * c + 0.5) * update->factor;
        }
    }
}

void load_face_geometry(std::int32_t csys, double* source, std::vector<std::int32_t>& faces,
                        double& min_distance, std::int32_t mode, const double* plane_point,
                        double* axis, double back_limit, double tolerance,
                        const SensorSlotUpdate* sensors) {
    if (csys != 0) {
        const double* origin = ptr(ip_csys_rdat) + std::int64_t{kCsysRecordReals} * (csys - 1);
        std::copy(origin, origin + 3, source);
    }
    const ShadowFaces data{
        ptr(ip_face_center), ptr(ip_face_norm), ptr(ip_face_area), ptr(ip_face_1), 6,
        ptr(ip_node_coord)};
    ShadowSensors records;
    if (sensors != nullptr) {
        records.count = static_cast<std::int32_t>(std::min(
            room(ip_sensor_idata) / kSensorIntWords, room(ip_sensor_rdata) / kSensorRealWords));
        if (records.count > 0) {
            records.idata = ptr(ip_sensor_idata);
            records.rdata = ptr(ip_sensor_rdata);
        }
    }
    load_face_shadowing(data, source, faces, min_distance, mode, plane_point, axis, back_limit,
                        tolerance, records, sensors);
}

} // namespace tervane
