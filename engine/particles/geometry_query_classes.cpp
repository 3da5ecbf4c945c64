/*
 * Answers, in 4-byte reals, whether a point lies in a shape and how far it is from the shape's
 * surface. Both queries take the same path: a composite is walked member by member, and other
 * kinds go to a simple_ method that moves the point into the record's frame and measures there.
 * Part surfaces skip the frame and use the bucket grid: the inside test counts ray crossings along
 * a row of buckets, the distance search scans the buckets within reach. The ray count relies on
 * per-thread face flags being all zero when a ray starts.
 */
#include "particles/geometry_query_classes.hpp"

#include "core/named_arrays.hpp"
#include "model/geometry_grids.hpp"
#include "model/id_maps.hpp"
#include "model/triangle_distance.hpp"

#include <algorithm>
#include <cmath>

namespace tervane::geometry {

namespace {

Point3f operator-(Point3f a, Point3f b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Point3f operator+(Point3f a, Point3f b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Point3f operator*(float s, Point3f a) {
    return {s * a.x, s * a.y, s * a.z};
}
float dot(Point3f a, Point3f b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Point3f cross(Point3f a, Point3f b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float length(Point3f a) {
    return std::sqrt(dot(a, a));
}
float coord(Point3f p, int k) {
    return k == 0 ? p.x : k == 1 ? p.y : p.z;
}
Point3f at3(const ShapeRecord& s, std::size_t w) {
    return {s[w], s[w + 1], s[w + 2]};
}

// The record's own frame: a coordinate system, the record's axes, or global axes.
struct Frame {
    bool global = true;
    Point3f o{}, a[3]{};

    // Projects onto the three axes by dot products, which keeps lengths only if the axes are
    // orthonormal; nothing here normalises them.
    Point3f local(Point3f p) const {
        if (global) return p;
        const Point3f d = p - o;
        return {dot(a[0], d), dot(a[1], d), dot(a[2], d)};
    }
    // Takes directions, not points: the origin is not added back.
    Point3f to_global(Point3f e) const {
        if (global) return e;
        return e.x * a[0] + e.y * a[1] + e.z * a[2];
    }
};

// Word 15 picks the frame: -1 takes two axes from words 6-11 and the origin from words 12-14, with
// the third axis as their cross product; 1 to csys_total takes that coordinate system's record.
// Other values, including a number beyond csys_total, leave the default global frame, in which
// both conversions change nothing.
Frame frame_of(const ShapeRecord& s) {
    Frame f;
    const float k = s[15];
    if (k == -1.0f) {
        f.global = false;
        f.a[0] = at3(s, 6);
        f.a[1] = at3(s, 9);
        f.a[2] = cross(f.a[0], f.a[1]);
        f.o = at3(s, 12);
    } else if (k >= 1.0f && static_cast<std::int32_t>(k) <= csys_total) {
        f.global = false;
        const double* r =
            ptr(ip_csys_rdat) + std::int64_t{kCsysRecordReals} * (static_cast<std::int64_t>(k) - 1);
        const auto p = [&](int w) {
            return Point3f{static_cast<float>(r[w]), static_cast<float>(r[w + 1]),
                           static_cast<float>(r[w + 2])};
        };
        f.o = p(0);
        f.a[0] = p(3);
        f.a[1] = p(6);
        f.a[2] = p(9);
    }
    return f;
}

Point3f node(std::int32_t n) {
    const double* x = ptr(ip_node_coord) + 3 * std::int64_t{n - 1};
    return {static_cast<float>(x[0]), static_cast<float>(x[1]), static_cast<float>(x[2])};
}

// A part geometry's bucket grid.
struct Buckets {
    std::int32_t n[3]{};
    float lo[3]{}, hi[3]{}, cell[3]{};
    std::int64_t first = 0;

    // Positions in the model arrays count from 1: geometry 2 has its bucket counts at 4-6 and its
    // bounds, low corner then high, at 7-12. A count is raised to at least 1 so that the cell size
    // can be divided out; a grid with no extent along an axis gets cell size 0, which users of
    // cell must test for.
    explicit Buckets(std::int32_t i) {
        for (int d = 0; d < 3; ++d) {
            n[d] = std::max(at(ip_geo_list_nbuk, 3 * std::int64_t{i - 1} + d + 1), 1);
            lo[d] = static_cast<float>(at(ip_geo_list_bbuk, 6 * std::int64_t{i - 1} + d + 1));
            hi[d] = static_cast<float>(at(ip_geo_list_bbuk, 6 * std::int64_t{i - 1} + d + 4));
            cell[d] = (hi[d] - lo[d]) / static_cast<float>(n[d]);
        }
        first = at(ip_geo_buk0, i);
    }
    // Positions (from 1) of the bucket's face entries in ip_geo_list: [begin, end).
    void entries(std::int32_t i, std::int32_t j, std::int32_t k, std::int32_t& begin,
                 std::int32_t& end) const {
        // Buckets are numbered with x running fastest. With 4 x 3 x 2 buckets and first = 10,
        // bucket (1, 2, 1) has its pointer at 10 + 1 + 1 + 4 * (2 + 3 * 1) = 32. The next pointer
        // closes the run, so buckets that are neighbours along x have adjoining runs, which
        // simple_distance uses.
        const std::int64_t b = first + 1 + i + std::int64_t{n[0]} * (j + std::int64_t{n[1]} * k);
        begin = at(ip_geo_list_ptr, b);
        end = at(ip_geo_list_ptr, b + 1);
    }
};

// The part geometry a record names, 0 when its grid does not exist (yet).
std::int32_t part_geometry(const ShapeRecord& s) {
    const auto i = static_cast<std::int32_t>(std::lround(s[1]));
    return geometry_grids_ready() && i >= 1 && i <= geometry_count() ? i : 0;
}

void face_corners(std::int32_t f, std::int32_t* c, bool& triangle) {
    // A face record is six integers, of which the first four are corner nodes. A triangle has no
    // fourth node or repeats the third.
    const std::int32_t* r = ptr(ip_face_1) + 6 * std::int64_t{f - 1};
    c[0] = r[0], c[1] = r[1], c[2] = r[2], c[3] = r[3];
    triangle = r[3] < 1 || r[3] == r[2];
}

// Does the ray from p along +axis cross triangle (v1, v2, v3)?
bool ray_crosses(Point3f p, int axis, Point3f v1, Point3f v2, Point3f v3) {
    // The test is done in the plane across the ray, spanned by the two remaining axes u and w.
    const int u = axis == 0 ? 1 : 0, w = axis == 2 ? 1 : 2;
    const float pu = coord(p, u), pw = coord(p, w);
    const float u1 = coord(v1, u), u2 = coord(v2, u), u3 = coord(v3, u);
    const float w1 = coord(v1, w), w2 = coord(v2, w), w3 = coord(v3, w);
    if (pu < std::min({u1, u2, u3}) || pu > std::max({u1, u2, u3})) return false;
    if (pw < std::min({w1, w2, w3}) || pw > std::max({w1, w2, w3})) return false;
    // Twice the signed area of the projected triangle. Compared with the longest squared edge it
    // shows a face seen nearly edge-on, which counts as not crossed, because dividing by so small
    // an area would make the weights meaningless. Legs of 1 and 1 give a = 1 against a limit of
    // 2e-6.
    const float a = (u2 - u1) * (w3 - w1) - (w2 - w1) * (u3 - u1);
    const auto edge2 = [](float du, float dw) { return du * du + dw * dw; };
    const float e2 =
        std::max({edge2(u2 - u1, w2 - w1), edge2(u3 - u2, w3 - w2), edge2(u1 - u3, w1 - w3)});
    if (1.0e-6f * e2 > std::fabs(a)) return false;
    // Weights of the corners at the ray's position, each the area opposite a corner over the
    // whole. For corners (0,0), (1,0), (0,1) and the ray at (0.25, 0.25) they are 0.5, 0.25, 0.25.
    const float b1 = ((u2 - pu) * (w3 - pw) - (w2 - pw) * (u3 - pu)) / a;
    const float b2 = ((u3 - pu) * (w1 - pw) - (w3 - pw) * (u1 - pu)) / a;
    const float b3 = 1.0f - b1 - b2;
    // The negated form also rejects NaN, which arises as 0/0 when the projection shrinks to a
    // point. A ray through an edge or a corner is no crossing of that triangle.
    if (!(b1 > 1.0e-8f && b2 > 1.0e-8f && b3 > 1.0e-8f)) return false;
    const float pk = coord(p, axis);
    const float k1 = coord(v1, axis), k2 = coord(v2, axis), k3 = coord(v3, axis);
    const float hit = b1 * k1 + b2 * k2 + b3 * k3;
    // The crossing must lie ahead of p by a margin relative to the farthest corner along the ray,
    // so a face that p sits on is not counted through round-off.
    const float spread = std::max({std::fabs(k1 - pk), std::fabs(k2 - pk), std::fabs(k3 - pk)});
    return hit > pk + 1.0e-6f * spread;
}

// Face-visited flags of this thread, one per model face, and the faces marked by the vote in
// progress, through which the flags are cleared again.
struct VisitedFaces {
    std::vector<std::uint8_t> flags;
    std::vector<std::int32_t> marked;
};
VisitedFaces& visited_faces(std::int32_t faces) {
    thread_local VisitedFaces v;
    // Flags are indexed by face number from 1, hence the extra element. The arrays grow and do not
    // shrink, and new flags start at 0. Since a ray marks a face once at most, the reserved room
    // for marked is enough for a whole ray.
    if (v.flags.size() < static_cast<std::size_t>(faces) + 1) {
        v.flags.resize(static_cast<std::size_t>(faces) + 1, 0);
        v.marked.reserve(static_cast<std::size_t>(std::max(faces, 0)));
    }
    return v;
}

// Radii of a pipe at axial fraction u.
void pipe_radii(const ShapeRecord& s, float u, float& inner, float& outer) {
    const float lo1 = std::min(s[6], s[7]), hi1 = std::max(s[6], s[7]);
    float lo2 = std::min(s[8], s[9]), hi2 = std::max(s[8], s[9]);
    // A zero radius at the second end means the same as at the first end. Words 6-9 of 2, 3, 0, 4
    // give an inner radius of 2 throughout and an outer one from 3 to 4, so 3.5 at u = 0.5.
    if (lo2 == 0.0f) lo2 = lo1;
    if (hi2 == 0.0f) hi2 = hi1;
    inner = (1.0f - u) * lo1 + u * lo2;
    outer = (1.0f - u) * hi1 + u * hi2;
}

double to_double(float v) {
    return static_cast<double>(v);
}

} // namespace

ShapeRecord shape_record(const GeometryShape& shape) {
    ShapeRecord r{};
    for (std::size_t w = 0; w < r.size(); ++w)
        r[w] = static_cast<float>(shape[w]);
    return r;
}

// The count is fixed here: ray_inside sizes the flags by it and skips list entries with higher
// face numbers.
GeometryInside::GeometryInside(std::int32_t face_count) : faces_(face_count) {}

bool GeometryInside::contains(Point3f p, std::int32_t kind, const ShapeRecord& shape) const {
    if (kind != geo_kind::composite) return simple_contains(p, kind, shape);
    bool inside = false;
    // Members apply in list order, a positive id adding and a negative one cutting away; a zero id
    // ends the list. For 5, -7, 9 a point in all three is put in by 5, out by 7 and in again by 9,
    // so reordering the list changes the shape.
    for (std::size_t m = 0; m < kCompositeMembers; ++m) {
        std::int32_t id = static_cast<std::int32_t>(std::lround(shape[m]));
        if (id == 0) break;
        const bool subtract = id < 0;
        // Skips a member that could not change the answer: a cut while outside, or an addition
        // while inside.
        if (subtract == !inside) continue;
        std::int32_t member_kind = 0;
        GeometryShape member{};
        id = std::abs(id);
        geometry_fetch(id, member_kind, member, 0);
        // A composite inside a composite counts as no hit, so the walk does not recurse.
        const bool hit = id > 0 && member_kind != geo_kind::composite &&
                         simple_contains(p, member_kind, shape_record(member));
        if (hit) inside = !subtract;
    }
    return inside;
}

bool GeometryInside::simple_contains(Point3f p, std::int32_t kind, const ShapeRecord& s) const {
    if (kind == geo_kind::none) return true;
    if (kind == geo_kind::part) return part_contains(p, s);
    const Frame f = frame_of(s);
    const Point3f q = f.local(p);
    switch (kind) {
    case geo_kind::box:
        // Corners may come in either order, and points on a face count as inside.
        for (int k = 0; k < 3; ++k) {
            const auto w = static_cast<std::size_t>(k);
            const float c = coord(q, k);
            if (c < std::min(s[w], s[w + 3]) || c > std::max(s[w], s[w + 3])) return false;
        }
        return true;
    case geo_kind::sphere: {
        const float r = length(q - at3(s, 0));
        // The two radii may come in either order; an inner radius of 0 or less means no hollow.
        // The tolerance widens both walls: an outer radius of 100 accepts distances up to about
        // 100.0001.
        const float outer = std::max(s[3], s[4]), inner = std::min(s[3], s[4]);
        return r <= outer * 1.000001f && (inner <= 0.0f || r >= inner * 0.999999f);
    }
    case geo_kind::pipe: {
        const Point3f p1 = at3(s, 0), axis = at3(s, 3) - p1;
        const float L = length(axis);
        // No axis, no pipe.
        if (!(L > 0.0f)) return false;
        const Point3f a = (1.0f / L) * axis;
        const Point3f d = q - p1;
        const float x = dot(d, a);
        if (x < 0.0f || x > L) return false;
        const Point3f radial = d - x * a;
        const float t = length(radial);
        // Word 13 is the sector's opening in degrees, and 0 or less means a full pipe. A point on
        // the axis has no angle, so it lies outside any sector.
        if (s[13] > 0.0f) {
            // The sector needs a radial direction and a reference across the axis.
            Point3f ref = at3(s, 10);
            ref = ref - dot(ref, a) * a;
            const float lr = length(ref);
            if (!(t > 0.0f) || !(lr > 0.0f)) return false;
            ref = (1.0f / lr) * ref;
            // Rounding can push the dot product just past 1, where acos gives NaN, hence the
            // clamp. acos alone covers half a turn; the side of the reference, taken from the
            // cross product with the axis, extends it to a full one. A point a quarter turn
            // backwards first gets 90 degrees, then 270, and passes only if word 13 is at least
            // 270.
            float angle = std::acos(std::clamp(dot((1.0f / t) * radial, ref), -1.0f, 1.0f));
            if (dot(radial, cross(a, ref)) < 0.0f) angle = 2.0f * 3.14159265f - angle;
            if (angle * 57.295776f > s[13]) return false;
        }
        float inner = 0.0f, outer = 0.0f;
        pipe_radii(s, x / L, inner, outer);
        return t <= outer && (inner <= 0.0f || t >= inner);
    }
    default:
        return false;
    }
}

bool GeometryInside::part_contains(Point3f p, const ShapeRecord& s) const {
    const std::int32_t i = part_geometry(s);
    if (i == 0) return false;
    const Buckets b(i);
    for (int d = 0; d < 3; ++d)
        if (coord(p, d) < b.lo[d] || coord(p, d) > b.hi[d]) return false;
    // A majority of three votes: when the x and y rays agree the z ray could not change the
    // outcome, so it is cast only to break a tie. One ray that grazes an edge can thus be
    // outvoted.
    const bool x = ray_inside(p, i, 0), y = ray_inside(p, i, 1);
    return x == y ? x : ray_inside(p, i, 2);
}

bool GeometryInside::ray_inside(Point3f p, std::int32_t geometry, int axis) const {
    const Buckets b(geometry);
    std::int32_t c[3];
    for (int d = 0; d < 3; ++d) {
        // With lo = 0, hi = 10 and 5 buckets the cell is 2, so 3.9 falls in bucket 1. This return
        // comes before any face is marked, so it leaves no flags to clear.
        const float v = b.cell[d] > 0.0f ? std::floor((coord(p, d) - b.lo[d]) / b.cell[d]) : 0.0f;
        if (v < 0.0f || v > static_cast<float>(b.n[d] - 1)) return false;
        c[d] = static_cast<std::int32_t>(v);
    }
    VisitedFaces& visited = visited_faces(faces_);
    std::vector<std::uint8_t>& seen = visited.flags;
    std::vector<std::int32_t>& marked = visited.marked;
    const std::int32_t* list = ptr(ip_geo_list);
    std::int32_t crossings = 0;
    // Starts in the point's own bucket and goes up to the end of the grid; buckets behind the
    // point are not needed, as the ray runs one way.
    for (std::int32_t step = c[axis]; step < b.n[axis]; ++step) {
        std::int32_t at_cell[3] = {c[0], c[1], c[2]};
        at_cell[axis] = step;
        std::int32_t begin = 0, end = 0;
        b.entries(at_cell[0], at_cell[1], at_cell[2], begin, end);
        for (std::int32_t q = begin; q < end; ++q) {
            const std::int32_t f = std::abs(list[q - 1]);
            // A face can be listed in several buckets of the row, and counting it twice would flip
            // the parity. The range check comes first because f indexes the flags.
            if (f < 1 || f > faces_ || seen[static_cast<std::size_t>(f)] != 0) continue;
            seen[static_cast<std::size_t>(f)] = 1;
            marked.push_back(f);
            std::int32_t n[4];
            bool triangle = false;
            face_corners(f, n, triangle);
            const Point3f v1 = node(n[0]), v2 = node(n[1]), v3 = node(n[2]);
            // A quadrilateral is split along the diagonal from corner 1 to corner 3; the two
            // halves together add one crossing at most.
            if (ray_crosses(p, axis, v1, v2, v3) ||
                (!triangle && ray_crosses(p, axis, v1, v3, node(n[3]))))
                ++crossings;
        }
    }
    // The flags outlive this call and are shared by the rays of this thread, so they must be back
    // to 0 or the next ray would skip these faces. Going through marked avoids clearing one flag
    // per model face.
    for (const std::int32_t f : marked)
        seen[static_cast<std::size_t>(f)] = 0;
    marked.clear();
    // An odd number of crossings ahead means the point is enclosed.
    return crossings % 2 == 1;
}

SurfaceDistance GeometryDistance::distance(Point3f p, std::int32_t kind, const ShapeRecord& shape,
                                           float reach) const {
    if (kind != geo_kind::composite) return simple_distance(p, kind, shape, reach);
    // The walk starts outside everything, at kNoSurface. As in contains, the sign of the running
    // distance decides which members can matter, and a distance of exactly 0 ends the walk.
    SurfaceDistance c{kNoSurface, {}};
    for (std::size_t m = 0; m < kCompositeMembers; ++m) {
        if (c.distance == 0.0f) break;
        std::int32_t id = static_cast<std::int32_t>(std::lround(shape[m]));
        if (id == 0) break;
        const bool subtract = id < 0;
        if (c.distance > 0.0f && subtract) continue;
        if (c.distance < 0.0f && !subtract) continue;
        std::int32_t member_kind = 0;
        GeometryShape member{};
        id = std::abs(id);
        geometry_fetch(id, member_kind, member, 0);
        SurfaceDistance e{kNoSurface, {}};
        if (id > 0 && member_kind != geo_kind::composite)
            e = simple_distance(p, member_kind, shape_record(member), reach);
        // Outside, an added member wins if its distance is smaller, which includes any negative
        // one. Inside, a cut gives the larger of c and -e: at -5 with a hole 2 away the result is
        // -2, the hole's wall being nearer; at -5 and 1 deep in the hole it is +1, outside. The
        // direction keeps its sign, since it points to the same wall from either side.
        if (c.distance > 0.0f) {
            if (e.distance < c.distance) c = e;
        } else if (e.distance <= 0.0f || -e.distance > c.distance) {
            c.distance = -e.distance;
            c.direction = e.direction;
        }
    }
    return c;
}

SurfaceDistance GeometryDistance::simple_distance(Point3f p, std::int32_t kind,
                                                  const ShapeRecord& s, float reach) const {
    SurfaceDistance r{kNoSurface, {}};
    if (kind == geo_kind::part) {
        const std::int32_t i = part_geometry(s);
        if (i == 0) return r;
        const Buckets b(i);
        std::int32_t lo[3], hi[3];
        for (int d = 0; d < 3; ++d) {
            if (!(b.cell[d] > 0.0f)) {
                lo[d] = hi[d] = 0;
                continue;
            }
            const float x = coord(p, d);
            // The range is widened by one bucket on both sides, as trunc rounds toward zero. With
            // lo = 0, cell 2, 5 buckets, x = 5 and reach 1 the buckets are 1 to 4. Clamping
            // happens before the conversion to integer, so a huge reach cannot overflow it.
            const float a = std::trunc((x - reach - b.lo[d]) / b.cell[d]) - 1.0f;
            const float z = std::trunc((x + reach - b.lo[d]) / b.cell[d]) + 1.0f;
            lo[d] = static_cast<std::int32_t>(std::clamp(a, 0.0f, static_cast<float>(b.n[d] - 1)));
            hi[d] = static_cast<std::int32_t>(std::clamp(z, 0.0f, static_cast<float>(b.n[d] - 1)));
        }
        const std::int32_t* list = ptr(ip_geo_list);
        const double* centre = ptr(ip_face_center);
        const double* normal = ptr(ip_face_norm);
        const double x[3] = {to_double(p.x), to_double(p.y), to_double(p.z)};
        float best = kNoSurface;
        for (std::int32_t k = lo[2]; k <= hi[2]; ++k)
            for (std::int32_t j = lo[1]; j <= hi[1]; ++j) {
                // One row of buckets along x is one run of the face list.
                std::int32_t begin = 0, end = 0, unused = 0;
                b.entries(lo[0], j, k, begin, unused);
                b.entries(hi[0], j, k, unused, end);
                for (std::int32_t q = begin; q < end; ++q) {
                    const std::int32_t f = std::abs(list[q - 1]);
                    const double* cf = centre + 3 * std::int64_t{f - 1};
                    const double* nf = normal + 3 * std::int64_t{f - 1};
                    const Point3f c{static_cast<float>(cf[0]), static_cast<float>(cf[1]),
                                    static_cast<float>(cf[2])};
                    const Point3f m{static_cast<float>(nf[0]), static_cast<float>(nf[1]),
                                    static_cast<float>(nf[2])};
                    // Signed distance to the face's plane, which relies on unit normals that point
                    // out of the part. A flat face cannot be nearer than its plane, so one whose
                    // plane is already beyond the best distance is dropped before its corners are
                    // read.
                    const float v = dot(p - c, m);
                    if (std::fabs(v) > best) continue;
                    std::int32_t n[4];
                    bool triangle = false;
                    face_corners(f, n, triangle);
                    double corner[4][3];
                    for (int a = 0; a < (triangle ? 3 : 4); ++a) {
                        const Point3f y = node(n[a]);
                        corner[a][0] = y.x, corner[a][1] = y.y, corner[a][2] = y.z;
                    }
                    double d = point_triangle_distance(corner[0], corner[1], corner[2], x);
                    if (!triangle)
                        d = std::min(d,
                                     point_triangle_distance(corner[2], corner[3], corner[0], x));
                    const auto df = static_cast<float>(d);
                    if (df < best) {
                        best = df;
                        // The size comes from the triangles and the sign from the side of the
                        // plane. The face normal, turned toward the face, serves as the direction.
                        r.distance = v < 0.0f ? -df : df;
                        r.direction = v >= 0.0f ? -1.0f * m : m;
                    }
                }
            }
        return r;
    }
    if (kind != geo_kind::box && kind != geo_kind::sphere && kind != geo_kind::pipe) return r;
    const Frame f = frame_of(s);
    const Point3f q = f.local(p);
    Point3f e{};
    if (kind == geo_kind::box) {
        // Signed distances to the six faces, low ones first, negative on the inner side. The
        // largest belongs to the nearest face when the point is inside: in a box from 0 to 10, (9,
        // 5, 5) gives -1 from the high x face and the direction (1, 0, 0).
        const float terms[6] = {s[0] - q.x, s[1] - q.y, s[2] - q.z,
                                q.x - s[3], q.y - s[4], q.z - s[5]};
        const float l = *std::max_element(terms, terms + 6);
        if (l <= 0.0f) {
            r.distance = l;
            float c[3] = {0.0f, 0.0f, 0.0f};
            for (int k = 0; k < 3; ++k)
                c[k] = terms[k + 3] == l ? 1.0f : terms[k] == l ? -1.0f : 0.0f;
            e = {c[0], c[1], c[2]};
        } else {
            float v[3];
            for (int k = 0; k < 3; ++k) {
                const float x = coord(q, k), lo = s[static_cast<std::size_t>(k)],
                            hi = s[static_cast<std::size_t>(k) + 3];
                // The step to the closest point of the box, axis by axis. From (13, 14, 5) to a
                // box from 0 to 10 it is (-3, -4, 0), so the distance is 5. At least one component
                // is nonzero here because l is positive, which the division below needs.
                v[k] = x > hi ? hi - x : x < lo ? lo - x : 0.0f;
            }
            const Point3f vec{v[0], v[1], v[2]};
            r.distance = length(vec);
            e = (1.0f / r.distance) * vec;
        }
    } else if (kind == geo_kind::sphere) {
        const Point3f d = q - at3(s, 0);
        const float rr = length(d);
        if (rr == 0.0f) return {0.0f, {}};
        const Point3f n = (1.0f / rr) * d;
        const float outer = std::max(s[3], s[4]), inner = std::min(s[3], s[4]);
        // A hollow sphere answers for the nearer wall. With radii 4 and 10, a point at 5 gets -1
        // and a direction toward the centre; a point at 3, in the hollow, gets +1 and points
        // outward.
        if (inner > 0.0f && std::fabs(rr - outer) > std::fabs(inner - rr)) {
            r.distance = inner - rr;
            e = rr > inner ? -1.0f * n : n;
        } else {
            r.distance = rr - outer;
            e = rr > outer ? -1.0f * n : n;
        }
    } else {
        const Point3f p1 = at3(s, 0), axis = at3(s, 3) - p1;
        const float L = length(axis);
        if (!(L > 0.0f)) return {0.0f, {}};
        const Point3f a = (1.0f / L) * axis;
        const Point3f d = q - p1;
        const float x = dot(d, a);
        const Point3f radial = d - x * a;
        const float t = length(radial);
        // On the axis there is no radial direction to form, so the result is distance 0 with a
        // zero direction.
        if (!(t > 0.0f)) return {0.0f, {}};
        const Point3f out = (1.0f / t) * radial;
        float inner = 0.0f, outer = 0.0f;
        pipe_radii(s, x / L, inner, outer);
        // Four signed terms, negative on the material side of the two ends and the two walls;
        // without an inner wall its term is so low that it cannot be the largest. For length 10,
        // radii 2 and 5, x = 4 and t = 4.5 they are -4, -6, -0.5 and -2.5, so the outer wall is
        // nearest at -0.5.
        const float end1 = -x, end2 = x - L, outer_term = t - outer;
        const float inner_term = inner > 0.0f ? inner - t : -kNoSurface;
        const float I = std::max({end1, end2, outer_term, inner_term});
        if (I < 0.0f) {
            r.distance = I;
            e = I == outer_term ? out : I == inner_term ? -1.0f * out : I == end2 ? a : -1.0f * a;
        } else if (I > 0.0f) {
            Point3f v{};
            // Axial and radial steps add up to reach a rim. With a constant outer radius of 5, x =
            // -3 and t = 9 give 3 along the axis and -4 along out, a distance of 5.
            if (x < 0.0f) v = v + (-x) * a;
            if (x > L) v = v + (L - x) * a;
            if (inner > 0.0f && t < inner) v = v + (inner - t) * out;
            if (t > outer) v = v + (outer - t) * out;
            r.distance = length(v);
            e = r.distance > 0.0f ? (1.0f / r.distance) * v : Point3f{};
        } else {
            return {0.0f, {}};
        }
    }
    // The direction was formed in the record's frame and must be turned back for the caller.
    r.direction = f.to_global(e);
    return r;
}

} // namespace tervane::geometry
