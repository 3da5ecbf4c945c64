// Contact points on the contact triangles: each face's points are laid out once in its
// natural coordinates and handed to the triangle of the face that contains them.
#include "contact/contact.hpp"
#include "contact/contact_faces.hpp"

#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/gpu_phases.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tervane {

namespace {

// Shell edge points at the two Gauss points of each edge.
constexpr double kEdgeGaussA = 0.7886751345948129;
// A and B are (1 + 1/√3)/2 and (1 - 1/√3)/2. They sum to 1, so together with a zero they form the
// three coordinates of a point on a triangle's edge. The quad value 1/√3 is the same position on a
// range of -1 to 1.
constexpr double kEdgeGaussB = 0.21132486540518708;
constexpr double kEdgeGaussQuad = 0.5773502691896258;

double node(std::int32_t n, int c) {
    return at(ip_node_coord, 3 * std::int64_t{n - 1} + c + 1);
}

// Six words per face: four corners, the kind, and a second kind that replaces the first when it is
// positive and smaller. Kind 4 with a sixth word of 3 gives 3; a sixth word of 0 leaves 4.
std::int32_t face_kind_of(std::int32_t f) {
    const std::int64_t base = 6 * std::int64_t{f - 1};
    std::int32_t kind = at(ip_face_1, base + 5);
    const std::int32_t lowest = at(ip_face_1, base + 6);
    if (lowest > 0 && lowest < kind) kind = lowest;
    return kind;
}

bool triangular(std::int32_t kind) {
    return kind == 1 || kind == 3 || kind == 5;
}

// The face being worked on: its points, which of them are placed, and its owner.
struct FaceWork {
    // Face 0 means nothing is loaded yet, so the first triangle makes contact_init call
    // face_points.
    std::int32_t face = 0, kind = 0, ext = 0, owner = 0, owner_type = 0;
    std::int32_t corners[4] = {};
    std::vector<FacePoint> points;
    std::vector<std::int32_t> words; // two edge words per point
    std::vector<char> placed;
};

std::int32_t edge_node(std::int32_t g, int k) {
    return at(ip_edge_1, 6 * std::int64_t{g - 1} + k);
}

// The owner's edge that joins face corners a and b; 0 when it has none.
std::int32_t global_edge(const FaceWork& w, std::int32_t a, std::int32_t b) {
    const std::int32_t edges = w.owner_type == kShellOwner ? 4 : element_edge_count(w.owner_type);
    for (std::int32_t j = 1; j <= edges; ++j) {
        const std::int32_t g = element_edge_index(j, w.owner, w.owner_type);
        // An index outside the edge table skips this slot without ending the search, since a later
        // slot may still match.
        if (g < 1 || g > edge_total) continue;
        const std::int32_t u = edge_node(g, 1), v = edge_node(g, 2);
        if ((u == a && v == b) || (u == b && v == a)) return g;
    }
    return 0;
}

// Tag t names the side from corner t to the next one, wrapping at the end: tag 4 of a quad joins
// corners 4 and 1, tag 3 of a triangle corners 3 and 1.
std::int32_t edge_of_tag(const FaceWork& w, std::int32_t tag) {
    if (tag < 1 || edge_total == 0) return 0;
    const std::int32_t n = triangular(w.kind) ? 3 : 4;
    if (tag > n) return 0;
    return global_edge(w, w.corners[tag - 1], w.corners[tag % n]);
}

// Chooses the point counts p and q of the two face directions. Triangular kinds take accuracy - 1
// from accuracy 3 up, else 1. Other kinds follow the face's shape: a 30 by 10 rectangle has m1 =
// 60 and m2 = 20 (doubled mid-lines), giving p = 3 and q = 1.
void orders(const FaceWork& w, std::int32_t accuracy, std::int32_t& p, std::int32_t& q) {
    p = q = 1;
    if (triangular(w.kind)) {
        if (accuracy >= 3) p = q = accuracy - 1;
        return;
    }
    if (accuracy <= 2) return;
    double m1 = 0.0, m2 = 0.0;
    const std::int32_t* c = w.corners;
    for (int d = 0; d < 3; ++d) {
        const double a = node(c[2], d) + node(c[1], d) - node(c[0], d) - node(c[3], d);
        const double b = node(c[3], d) + node(c[2], d) - node(c[0], d) - node(c[1], d);
        m1 += a * a;
        m2 += b * b;
    }
    m1 = std::sqrt(m1);
    m2 = std::sqrt(m2);
    const double m = std::min(m1, m2);
    // A face collapsed in one direction keeps one point each way instead of dividing by zero.
    if (!(m > 0.0)) return;
    // The counts are bounded by the largest rule anyway.
    p = static_cast<std::int32_t>(std::lround(std::min(m1 / m, 48.0)));
    q = static_cast<std::int32_t>(std::lround(std::min(m2 / m, 48.0)));
}

// Appends two points per edge with weight zero; pass 2 of contact_init gives them their weight.
// The second tag stays 0 because face_points uses that word as the marker of an edge point.
void shell_edge_points(FaceWork& w) {
    const auto add = [&w](double a, double b, double c, std::int32_t edge) {
        FacePoint pt;
        pt.xi = {a, b, c};
        pt.weight = 0.0;
        pt.tags = {edge, 0};
        w.points.push_back(pt);
    };
    const double A = kEdgeGaussA, B = kEdgeGaussB, g = kEdgeGaussQuad;
    if (triangular(w.kind)) {
        add(A, B, 0, 1);
        add(B, A, 0, 1);
        add(0, A, B, 2);
        add(0, B, A, 2);
        add(B, 0, A, 3);
        add(A, 0, B, 3);
    } else {
        add(-g, -1, 0, 1);
        add(g, -1, 0, 1);
        add(1, -g, 0, 2);
        add(1, g, 0, 2);
        add(g, 1, 0, 3);
        add(-g, 1, 0, 3);
        add(-1, g, 0, 4);
        add(-1, -g, 0, 4);
    }
}

// Loads face f into w, ready to be shared out among its triangles. Kind and corners must be set
// before orders and edge_of_tag read them.
void face_points(FaceWork& w, std::int32_t f, std::span<const std::int32_t> accuracy) {
    w.face = f;
    w.kind = face_kind_of(f);
    w.ext = at(ip_face_ext, f);
    w.owner_type = at(ip_face_3, 2 * std::int64_t{at(ip_face_2, f)});
    w.owner = at(ip_face_3, 2 * std::int64_t{at(ip_face_2, f)} - 1);
    for (int k = 0; k < 4; ++k)
        w.corners[k] = at(ip_face_1, 6 * std::int64_t{f - 1} + k + 1);
    // For non-triangular kinds orders may read all four corners, and a node number of 0 would
    // index before the first coordinate.
    if (w.corners[3] == 0) w.corners[3] = w.corners[2];
    const auto i = static_cast<std::size_t>(f - 1);
    // Two words per face, read only when both exist; otherwise level 0 leads to one point each
    // way.
    const std::int32_t level = 2 * i + 1 < accuracy.size() ? accuracy[2 * i] : 0;
    const std::int32_t sharp = 2 * i + 1 < accuracy.size() ? accuracy[2 * i + 1] : 0;
    std::int32_t p = 1, q = 1;
    orders(w, level, p, q);
    contact_face_points(w.kind, p, q, level, sharp, w.ext != 0 ? 1 : 0, w.points);
    // Points from this index on are shell edge points, which the loop below treats differently.
    const std::size_t regular = w.points.size();
    if (w.owner_type == kShellOwner && gpu_phase_switches[kGpuContact] == 0 && w.ext != 0)
        shell_edge_points(w);
    w.words.assign(2 * w.points.size(), 0);
    w.placed.assign(w.points.size(), 0);
    for (std::size_t k = 0; k < w.points.size(); ++k) {
        for (std::size_t s = 0; s < 2; ++s)
            w.words[2 * k + s] = edge_of_tag(w, w.points[k].tags[s]);
        if (k < regular) continue;
        // An edge point stays only on a free edge of the shell.
        const std::int32_t g = w.words[2 * k];
        // A row of exactly one entry in ip_edge_2 is a free edge. Its points get -g as second
        // word, the sign contact_init later recognises them by. On other edges the point is
        // flagged as placed, so no triangle picks it up.
        if (g >= 1 && at(ip_edge_2, g + 1) - at(ip_edge_2, g) == 1)
            w.words[2 * k + 1] = -g;
        else
            w.placed[k] = 1;
    }
}

// A point at a corner where the surface folds back (a face on the node facing against this
// one) is marked, so that it takes no edge treatment.
bool folded_corner(const FaceWork& w, std::int32_t e1, std::int32_t e2) {
    // v becomes the node shared by both edges; edges without a common node are no corner and give
    // false.
    std::int32_t v = 0;
    for (int a = 1; a <= 2 && v == 0; ++a)
        for (int b = 1; b <= 2; ++b)
            if (edge_node(e1, a) == edge_node(e2, b)) v = edge_node(e1, a);
    if (v == 0) return false;
    double nf[3], nv[3];
    for (int d = 0; d < 3; ++d) {
        nf[d] = at(ip_face_norm, 3 * std::int64_t{w.face - 1} + d + 1);
        nv[d] = at(ip_node_norm, 3 * std::int64_t{v - 1} + d + 1);
    }
    // A node normal close to the face normal means a nearly flat surface here, so the search
    // through the node's faces is skipped.
    if (nv[0] * nf[0] + nv[1] * nf[1] + nv[2] * nf[2] >= 0.9) return false;
    std::int32_t faces[kNodeFaceListBound];
    std::int32_t count = 0;
    node_faces_bounded(v, faces, kNodeFaceListBound, count);
    double lowest = 1.0e20;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t g = faces[k];
        // Faces that are not external are ignored. If none remains, lowest stays at 1e20 and the
        // corner does not count as folded.
        if (at(ip_face_ext, g) == 0) continue;
        double dot = 0.0;
        for (int d = 0; d < 3; ++d)
            dot += at(ip_face_norm, 3 * std::int64_t{g - 1} + d + 1) * nf[d];
        lowest = std::min(lowest, dot);
    }
    return lowest < -0.1;
}

} // namespace

// Runs over the triangles the same way in each pass. Pass 2 stores the points, while another pass
// only counts them and computes areas, so both passes need the same accuracy values for the count
// to match what is written.
void contact_init(std::int32_t pass, std::span<const std::int32_t> accuracy, std::int64_t& points) {
    if (pass == 1) contact_ids_check();
    const std::int32_t nt = contact_triangle_count;
    // Row starts count from 1: the points of triangle t are ptr[t] to ptr[t + 1] - 1.
    if (pass == 2) at(ip_csup_ptr_pene, 1) = 1;
    for (std::int32_t t = 1; t <= nt; ++t) {
        double x[3][3];
        for (int c = 0; c < 3; ++c)
            for (int d = 0; d < 3; ++d)
                x[c][d] = node(at(ip_csup_conn, 3 * std::int64_t{t - 1} + c + 1), d);
        double a[3], b[3];
        for (int d = 0; d < 3; ++d) {
            a[d] = x[1][d] - x[0][d];
            b[d] = x[2][d] - x[0][d];
        }
        const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                             a[0] * b[1] - a[1] * b[0]};
        // Half the length of the cross product of two sides; the edge point weights below divide
        // by this area.
        at(ip_csup_area, t) =
            static_cast<float>(0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]));
    }

    FaceWork w;
    std::int64_t m = 0;
    for (std::int32_t t = 1; t <= nt; ++t) {
        const std::int32_t f = at(ip_csup_face, t);
        // Triangles of one face must follow each other. A face that came back later would be laid
        // out again with its placed flags cleared, and its points would be stored twice.
        if (f != w.face) face_points(w, f, accuracy);
        float corners[6];
        for (int d = 0; d < 6; ++d)
            corners[d] = at(ip_csup_parloc, 6 * std::int64_t{t - 1} + d + 1);
        const std::int64_t first = m + 1;
        for (std::size_t k = 0; k < w.points.size(); ++k) {
            // A point on the border between two triangles goes to the first that accepts it, so it
            // is counted once.
            if (w.placed[k] != 0 || !contact_point_in_triangle(w.points[k], corners, w.kind))
                continue;
            w.placed[k] = 1;
            ++m;
            if (pass != 2) continue;
            const FacePoint& pt = w.points[k];
            for (int d = 0; d < 3; ++d)
                at(ip_csup_xi, 3 * (m - 1) + d + 1) = pt.xi[static_cast<std::size_t>(d)];
            at(ip_csup_qw, m) = pt.weight;
            std::int32_t e1 = w.words[2 * k], e2 = w.words[2 * k + 1];
            // Shell edge points have a negative second word and never enter this test.
            if (w.ext != 0 && e1 > 0 && e2 > 0 && folded_corner(w, e1, e2)) {
                e1 = -1;
                e2 = 0;
            }
            at(ip_csup_p2e, 2 * m - 1) = e1;
            at(ip_csup_p2e, 2 * m) = e2;
        }
        if (pass != 2) continue;
        // Written even when the triangle received no point; its row is then empty because both
        // starts are equal.
        at(ip_csup_ptr_pene, t + 1) = static_cast<std::int32_t>(m + 1);
        const std::int32_t part = at(ip_csup_part, t);
        // Half the shell thickness, as the surface lies that far from the mid-plane; other owners
        // get 0.
        const double thick = w.owner_type == kShellOwner && part >= 1
                                 ? 0.5 * part_real(part, PartReal::shell_thickness)
                                 : 0.0;
        at(ip_csup_tthick, t) = static_cast<float>(thick);
        const double area = at(ip_csup_area, t);
        for (std::int64_t j = first; j <= m; ++j) {
            at(ip_csup_pthick, j) = static_cast<float>(thick);
            // Only a shell edge point has a negative second word, so e is its edge here, and the
            // other points keep their weight.
            const std::int32_t e = -at(ip_csup_p2e, 2 * j);
            if (e <= 0) continue;
            double length = 0.0;
            for (int d = 0; d < 3; ++d) {
                const double s = node(edge_node(e, 1), d) - node(edge_node(e, 2), d);
                length += s * s;
            }
            // Each of an edge's two points stands for edge length times half thickness, relative
            // to the triangle area: length 10, half thickness 0.5 and area 50 give 0.1. A triangle
            // without area gives 0.
            at(ip_csup_qw, j) = area > 0.0 ? std::sqrt(length) * thick / area : 0.0;
        }
    }

    // The regular points of a face carry at most the whole face.
    if (pass == 2) {
        std::vector<double> weights;
        std::vector<std::int32_t> words;
        std::int32_t t = 1;
        while (t <= nt) {
            const std::int32_t f = at(ip_csup_face, t);
            std::int32_t last = t;
            // Extends last over the run of triangles on the same face, because the weights are
            // limited per face and not per triangle.
            while (last + 1 <= nt && at(ip_csup_face, last + 1) == f)
                ++last;
            const std::int64_t from = at(ip_csup_ptr_pene, t), to = at(ip_csup_ptr_pene, last + 1);
            weights.clear();
            words.clear();
            for (std::int64_t j = from; j < to; ++j) {
                weights.push_back(at(ip_csup_qw, j));
                // The second word goes along so that edge points can be told from regular ones.
                words.push_back(at(ip_csup_p2e, 2 * j));
            }
            contact_weights_normalise(weights, words);
            for (std::int64_t j = from; j < to; ++j)
                at(ip_csup_qw, j) = weights[static_cast<std::size_t>(j - from)];
            t = last + 1;
        }
    }
    contact_point_count = m;
    points = m;
}

} // namespace tervane
