#include "output/output_sections.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/lane_width.hpp"
#include "core/lanes.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "core/title_tables.hpp"
#include "core/vector_tensor.hpp"
#include "elements/hexc.hpp"
#include "elements/hexl.hpp"
#include "elements/hexq.hpp"
#include "model/command_counts.hpp"
#include "model/command_instance.hpp"
#include "model/coordinate_systems.hpp"
#include "model/element_accessors.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/face_projection.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/node_tables.hpp"
#include "model/parts.hpp"
#include "model/run_settings.hpp"
#include "model/shape_value_tables.hpp"
#include "model/solid_families.hpp"
#include "model/user_exports.hpp"
#include "output/result_output.hpp"
#include "output/result_text_output.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kKeyword = 157;
constexpr std::int32_t kMsgCsysOrigin = 21;
constexpr std::int32_t kMsgBadConvergence = 59;
constexpr std::int32_t kMsgInvalidNumber = 202;
constexpr std::int32_t kMsgSmallRadius = 303;
constexpr std::int32_t kAllElements = 100;
constexpr std::int32_t kFaceMode = -1;
constexpr std::int32_t kDefaultPoints = 100000;
// Far beyond any cut a model needs; keeps the slot table within memory.
constexpr std::int32_t kMostPoints = 10000000;
constexpr int kMostRefinements = 50;
// A sweep over more grid points than this would take minutes; a cut that needs it finds no
// points at all (it only touches its elements).
constexpr double kMostGridPoints = 1.0e8;
constexpr int kCover = 20;
constexpr double kBoxMargin = 1.0e-10;
constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr double kNone = 1.0e20;

std::int32_t& sec_int(std::int32_t s, std::int64_t j) {
    return at(ip_section_idata, kSectionIntWords * (s - 1) + j);
}
double& sec_real(std::int32_t s, std::int64_t j) {
    return at(ip_section_rdata, kSectionRealWords * (s - 1) + j);
}

std::int32_t section_records() {
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(section_count, room(ip_section_idata) / kSectionIntWords));
}

const double* node_x(std::int32_t n) {
    return &at(ip_node_coord, 3 * std::int64_t{n - 1} + 1);
}

double plane_distance(const double* x, const double* o, const double* e) {
    const double d[3] = {x[0] - o[0], x[1] - o[1], x[2] - o[2]};
    return vec_dot(d, e);
}

struct Frame {
    double o[3] = {}, e1[3] = {}, e2[3] = {}, e3[3] = {};
};

struct ElementRef {
    std::int32_t user = 0, e = 0, t = 0;
};

// Current area, corner centre and unit normal of a face (from its corner diagonals, flipped for
// a reversed external face).
void face_area_centre(std::int32_t f, double& area, double* centre, double* normal = nullptr) {
    const std::int64_t w = 6 * std::int64_t{f - 1};
    const std::int32_t c1 = at(ip_face_1, w + 1), c2 = at(ip_face_1, w + 2),
                       c3 = at(ip_face_1, w + 3), c4 = at(ip_face_1, w + 4);
    const double* x1 = node_x(c1);
    const double* x2 = node_x(c2);
    const double* x3 = node_x(c3);
    const double* x4 = c4 != 0 ? node_x(c4) : x3;
    double a[3], b[3];
    for (int k = 0; k < 3; ++k) {
        a[k] = x3[k] - x1[k];
        b[k] = x4[k] - x2[k];
        centre[k] = c4 != 0 ? (x1[k] + x2[k] + x3[k] + x4[k]) * 0.25
                            : (x1[k] + x2[k] + x3[k]) * (1.0 / 3.0);
    }
    double n[3], length = 0.0;
    vec_cross(a, b, n);
    vec_normalize(n, length);
    area = 0.5 * length;
    if (normal == nullptr) return;
    const double sign = at(ip_face_ext, f) == -1 ? -1.0 : 1.0;
    for (int k = 0; k < 3; ++k)
        normal[k] = sign * n[k];
}

std::vector<std::int32_t> node_face_list; // grows to the largest node's face count

void faces_of_node(std::int32_t n, std::int32_t& count) {
    if (node_face_list.size() < static_cast<std::size_t>(kNodeFaceListBound))
        node_face_list.resize(static_cast<std::size_t>(kNodeFaceListBound));
    while (!node_faces_bounded(n, node_face_list.data(),
                               static_cast<std::int32_t>(node_face_list.size()), count))
        node_face_list.resize(2 * node_face_list.size());
}

struct FacePatch {
    std::vector<std::int32_t> nodes, faces;
    std::vector<ElementRef> elements;
};

FacePatch face_patch(const Frame& fr) {
    FacePatch patch;
    const std::int32_t faces = face_total;
    std::vector<double> normals(3 * static_cast<std::size_t>(std::max(faces, 0)));
    for (std::int32_t f = 1; f <= faces; ++f) {
        double area = 0.0, centre[3];
        face_area_centre(f, area, centre, normals.data() + 3 * static_cast<std::size_t>(f - 1));
    }
    const auto normal = [&normals](std::int32_t f) {
        return normals.data() + 3 * static_cast<std::size_t>(f - 1);
    };
    std::int32_t start = 0;
    double best = kNone;
    for (std::int32_t f = 1; f <= faces; ++f) {
        if (at(ip_face_ext, f) != 0 || std::abs(vec_dot(normal(f), fr.e3)) < 0.8) continue;
        double xi[3] = {}, d = 0.0, e = 0.0;
        face_project_point(fr.o, f, xi, d, e, 1);
        const double r = std::sqrt(d * d + e * e);
        if (r < best) {
            best = r;
            start = f;
        }
    }
    if (start == 0) return patch;
    std::vector<char> face_marks(static_cast<std::size_t>(faces) + 1, 0);
    std::vector<char> node_marks(static_cast<std::size_t>(std::max(node_total, 0)) + 1, 0);
    std::vector<std::int32_t> front{start}, next;
    face_marks[static_cast<std::size_t>(start)] = 1;
    while (!front.empty()) {
        next.clear();
        for (const std::int32_t f : front) {
            std::int32_t fn[16] = {};
            face_nodes(f, fn);
            for (const std::int32_t n : fn)
                if (n > 0) node_marks[static_cast<std::size_t>(n)] = 1;
            for (int k = 0; k < 4 && fn[k] != 0; ++k) {
                std::int32_t count = 0;
                faces_of_node(fn[k], count);
                for (std::int32_t j = 0; j < count; ++j) {
                    const std::int32_t g = node_face_list[static_cast<std::size_t>(j)];
                    if (face_marks[static_cast<std::size_t>(g)] != 0 ||
                        !(std::abs(vec_dot(normal(g), fr.e3)) > 0.8))
                        continue;
                    face_marks[static_cast<std::size_t>(g)] = 1;
                    next.push_back(g);
                }
            }
        }
        front.swap(next);
    }
    for (std::int32_t n = 1; n <= node_total; ++n)
        if (node_marks[static_cast<std::size_t>(n)] != 0) patch.nodes.push_back(n);
    for (std::int32_t f = 1; f <= faces; ++f) {
        if (face_marks[static_cast<std::size_t>(f)] == 0) continue;
        patch.faces.push_back(f);
        const std::int64_t first = at(ip_face_2, f);
        const std::int64_t owner = vec_dot(normal(f), fr.e3) > 0.0 ? first : first + 1;
        if (owner >= at(ip_face_2, f + 1)) continue;
        const std::int32_t e = at(ip_face_3, 2 * owner - 1), t = at(ip_face_3, 2 * owner);
        patch.elements.push_back({element_i2u_(e, t), e, t});
    }
    std::sort(patch.elements.begin(), patch.elements.end(),
              [](const ElementRef& a, const ElementRef& b) { return a.user < b.user; });
    patch.elements.erase(
        std::unique(patch.elements.begin(), patch.elements.end(),
                    [](const ElementRef& a, const ElementRef& b) { return a.user == b.user; }),
        patch.elements.end());
    return patch;
}

// ---- Sampling mode ----------------------------------------------------------------------------

bool tetrahedron(std::int32_t t) {
    return t == 1 || t == 3 || t == 5;
}
bool hexahedron(std::int32_t t) {
    return t == 2 || t == 4 || t == 6;
}

std::int64_t key_of(std::int32_t e, std::int32_t t) {
    return std::int64_t{t} * (std::int64_t{1} << 32) + e;
}

// Candidates of the entity that the plane crosses, by ascending user id.
std::vector<ElementRef> crossed_elements(std::int32_t entity_type, std::int32_t entity_id,
                                         double radius, const Frame& fr) {
    std::vector<ElementRef> list;
    std::vector<std::int32_t> marks;
    std::array<std::int32_t, kMaxElementNodes> nodes{};
    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::int32_t count = element_count(t);
        if (count <= 0) continue;
        marks.assign(static_cast<std::size_t>(count), 1);
        if (entity_type != kAllElements)
            entity_element_flags(entity_type, entity_id, t, marks, kKeyword);
        const std::int32_t n = element_node_count(t);
        for (std::int32_t e = 1; e <= count; ++e) {
            if (marks[static_cast<std::size_t>(e - 1)] != 1) continue;
            element_nodes_(e, t, nodes.data());
            bool below = false, above = false;
            for (std::int32_t k = 0; k < n; ++k) {
                const double d =
                    plane_distance(node_x(nodes[static_cast<std::size_t>(k)]), fr.o, fr.e3);
                below = below || d <= 0.0;
                above = above || d >= 0.0;
            }
            if (!below || !above) continue;
            if (radius != 0.0) {
                const double* x = node_x(nodes[static_cast<std::size_t>(n - 1)]);
                const double d[3] = {x[0] - fr.o[0], x[1] - fr.o[1], x[2] - fr.o[2]};
                const double h = vec_dot(d, fr.e3);
                if (std::sqrt(std::max(0.0, vec_dot(d, d) - h * h)) > radius) continue;
            }
            list.push_back({element_i2u_(e, t), e, t});
        }
    }
    std::sort(list.begin(), list.end(),
              [](const ElementRef& a, const ElementRef& b) { return a.user < b.user; });
    return list;
}

// The patch of candidates connected to the one whose integration point lies nearest the origin;
// empty without candidates.
std::vector<ElementRef> connected_patch(const std::vector<ElementRef>& candidates,
                                        const Frame& fr) {
    std::vector<ElementRef> selected;
    double best = kNone;
    std::size_t start = candidates.size();
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const ElementRef& r = candidates[c];
        for (std::int32_t q = 1; q <= element_point_count(r.t); ++q) {
            double x[3];
            ip_coord_(r.e, r.t, q, x);
            const double d[3] = {x[0] - fr.o[0], x[1] - fr.o[1], x[2] - fr.o[2]};
            const double dist = std::sqrt(vec_dot(d, d));
            if (dist < best) {
                best = dist;
                start = c;
            }
        }
    }
    if (start == candidates.size()) return selected;
    std::vector<std::int64_t> keys;
    for (const ElementRef& r : candidates)
        keys.push_back(key_of(r.e, r.t));
    std::sort(keys.begin(), keys.end());
    std::vector<char> taken(keys.size(), 0);
    const auto slot = [&keys](std::int32_t e, std::int32_t t) {
        const auto it = std::lower_bound(keys.begin(), keys.end(), key_of(e, t));
        return it != keys.end() && *it == key_of(e, t) ? it - keys.begin() : -1;
    };
    std::vector<ElementRef> front{candidates[start]}, next;
    taken[static_cast<std::size_t>(slot(candidates[start].e, candidates[start].t))] = 1;
    std::vector<std::int32_t> neighbours(2 * static_cast<std::size_t>(kNeighborListBound));
    while (!front.empty()) {
        next.clear();
        for (const ElementRef& r : front) {
            selected.push_back(r);
            std::int32_t count = 0;
            element_neighbor_list_(r.e, r.t, neighbours.data(), count);
            for (std::int32_t k = 0; k < count; ++k) {
                const std::int32_t e = neighbours[2 * static_cast<std::size_t>(k)];
                const std::int32_t t = neighbours[2 * static_cast<std::size_t>(k) + 1];
                const auto s = slot(e, t);
                if (s < 0 || taken[static_cast<std::size_t>(s)] != 0) continue;
                taken[static_cast<std::size_t>(s)] = 1;
                next.push_back({element_i2u_(e, t), e, t});
            }
        }
        front.swap(next);
    }
    std::sort(selected.begin(), selected.end(),
              [](const ElementRef& a, const ElementRef& b) { return a.user < b.user; });
    return selected;
}

struct InPlane {
    double lo[2] = {kNone, kNone}, hi[2] = {-kNone, -kNone};
};

struct Sampler {
    const Frame* fr = nullptr;
    std::vector<ElementRef> elements;
    std::vector<InPlane> extents;
    std::vector<std::array<double, 6>> boxes;
    double a_min = 0.0, b_min = 0.0, W = 0.0, H = 0.0;
    // Per cover cell (i + 20 j) the elements whose extent reaches it or a neighbour, in list
    // order; a point is tested only against its cell's elements.
    std::vector<std::vector<std::int32_t>> cells;
    std::vector<char> covered;
    std::int32_t Q = 0, P = 0;
};

int cover_index(double v, double lo, double size) {
    return static_cast<int>(std::floor((v - lo) * kCover / size));
}

void sampler_prepare(Sampler& s) {
    std::array<std::int32_t, kMaxElementNodes> nodes{};
    InPlane all;
    for (const ElementRef& r : s.elements) {
        InPlane ext;
        element_nodes_(r.e, r.t, nodes.data());
        for (std::int32_t k = 0; k < element_node_count(r.t); ++k) {
            const double* x = node_x(nodes[static_cast<std::size_t>(k)]);
            const double ab[2] = {plane_distance(x, s.fr->o, s.fr->e1),
                                  plane_distance(x, s.fr->o, s.fr->e2)};
            for (int a = 0; a < 2; ++a) {
                ext.lo[a] = std::min(ext.lo[a], ab[a]);
                ext.hi[a] = std::max(ext.hi[a], ab[a]);
                all.lo[a] = std::min(all.lo[a], ab[a]);
                all.hi[a] = std::max(all.hi[a], ab[a]);
            }
        }
        s.extents.push_back(ext);
        std::array<double, 6> box{};
        element_bbox(r.e, r.t, box.data());
        // A cut along element faces puts its points on box faces; rounding in the frame's axes
        // (1e-13 here and there) must not move them out.
        const double size =
            std::max({box[3] - box[0], box[4] - box[1], box[5] - box[2]}) * kBoxMargin;
        for (int k = 0; k < 3; ++k) {
            box[static_cast<std::size_t>(k)] -= size;
            box[static_cast<std::size_t>(k + 3)] += size;
        }
        s.boxes.push_back(box);
    }
    s.a_min = all.lo[0];
    s.b_min = all.lo[1];
    s.W = all.hi[0] - all.lo[0];
    s.H = all.hi[1] - all.lo[1];
    s.covered.assign(kCover * kCover, 0);
    s.cells.assign(kCover * kCover, {});
    if (!(s.W > 0.0) || !(s.H > 0.0)) return;
    for (std::size_t k = 0; k < s.elements.size(); ++k) {
        const InPlane& ext = s.extents[k];
        const int i0 = cover_index(ext.lo[0], s.a_min, s.W);
        const int i1 = std::min(cover_index(ext.hi[0], s.a_min, s.W) + 1, kCover) - 1;
        const int j0 = cover_index(ext.lo[1], s.b_min, s.H);
        const int j1 = std::min(cover_index(ext.hi[1], s.b_min, s.H) + 1, kCover) - 1;
        for (int i = std::max(i0, 0); i <= i1; ++i)
            for (int j = std::max(j0, 0); j <= j1; ++j)
                s.covered[static_cast<std::size_t>(i + kCover * j)] = 1;
        for (int i = std::max(i0 - 1, 0); i <= std::min(i1 + 1, kCover - 1); ++i)
            for (int j = std::max(j0 - 1, 0); j <= std::min(j1 + 1, kCover - 1); ++j)
                s.cells[static_cast<std::size_t>(i + kCover * j)].push_back(
                    static_cast<std::int32_t>(k));
    }
}

bool inside(const ElementRef& r, const double* x) {
    if (!tetrahedron(r.t) && !hexahedron(r.t)) return false;
    double s[4] = {};
    solid_inverse_map(r.e, r.t, x, s, 1.0e-6);
    if (tetrahedron(r.t)) {
        for (int k = 0; k < 4; ++k)
            if (!(s[k] >= 0.0 && s[k] <= 1.0)) return false;
        return true;
    }
    for (int k = 0; k < 3; ++k)
        if (!(s[k] >= -1.0 && s[k] <= 1.0)) return false;
    return true;
}

std::int32_t nearest_point(const ElementRef& r, const double* x) {
    double best = kNone;
    std::int32_t nearest = 0;
    for (std::int32_t q = 1; q <= element_point_count(r.t); ++q) {
        double xq[3];
        ip_coord_(r.e, r.t, q, xq);
        const double d[3] = {xq[0] - x[0], xq[1] - x[1], xq[2] - x[2]};
        const double dist = vec_dot(d, d);
        if (dist < best) {
            best = dist;
            nearest = q;
        }
    }
    return nearest;
}

// One sweep of the point grid at spacing h: the number of points found; in pass 2 each point
// goes into the next slot from `slot` while slots up to `last` remain.
std::int64_t sample_sweep(Sampler& s, double h, std::int64_t slot, std::int64_t last) {
    s.Q = static_cast<std::int32_t>(std::floor(s.W / h));
    s.P = static_cast<std::int32_t>(std::floor(s.H / h));
    const double rq = static_cast<double>(1.0f / static_cast<float>(s.Q + 1));
    const double rp = static_cast<double>(1.0f / static_cast<float>(s.P + 1));
    std::int64_t found = 0;
    // One point in the middle of each of the (Q + 1)(P + 1) cells of the rectangle, each
    // standing for its cell: a grid through both edges would hold (Q + 2)(P + 2) points of that
    // area, or drop its last row and column as the 4-byte ratio rounds, and lean to one side.
    for (std::int32_t c = 1; c <= s.Q + 1; ++c) {
        const double a = s.a_min + (c - 0.5) * s.W * rq;
        const int ci = std::min(kCover - 1, cover_index(a, s.a_min, s.W));
        for (std::int32_t j = 1; j <= s.P + 1; ++j) {
            const double b = s.b_min + (j - 0.5) * s.H * rp;
            const int cj = std::min(kCover - 1, cover_index(b, s.b_min, s.H));
            const std::size_t cell = static_cast<std::size_t>(ci + kCover * cj);
            if (s.covered[cell] == 0) continue;
            double x[3];
            for (int k = 0; k < 3; ++k)
                x[k] = s.fr->o[k] + a * s.fr->e1[k] + b * s.fr->e2[k];
            for (const std::int32_t k : s.cells[cell]) {
                const std::array<double, 6>& box = s.boxes[static_cast<std::size_t>(k)];
                if (x[0] < box[0] || x[1] < box[1] || x[2] < box[2] || x[0] > box[3] ||
                    x[1] > box[4] || x[2] > box[5])
                    continue;
                const ElementRef& r = s.elements[static_cast<std::size_t>(k)];
                if (!inside(r, x)) continue;
                ++found;
                if (slot > 0 && slot <= last) {
                    const std::int64_t w = 4 * (slot - 1);
                    const std::int32_t q = nearest_point(r, x);
                    at(ip_section_ip, w + 1) = r.e;
                    at(ip_section_ip, w + 2) = r.t;
                    at(ip_section_ip, w + 3) = q;
                    at(ip_section_ip, w + 4) = 1;
                    // Where the point lies from its integration point, so that the slot can
                    // count at its place on the cut.
                    if (room(ip_section_offset) >= 3 * slot) {
                        double xq[3];
                        ip_coord_(r.e, r.t, q, xq);
                        for (int i = 0; i < 3; ++i)
                            at(ip_section_offset, 3 * (slot - 1) + 1 + i) = x[i] - xq[i];
                    }
                    ++slot;
                }
                break;
            }
        }
    }
    return found;
}

// Repeated equal points become one slot with their count as multiplicity, in the order of
// their first appearance; the freed slots are zeroed. With a table of offsets (three reals per
// slot) the merged slot keeps the mean offset of its points, summed in slot order.
void merge_slots(NamedArray<Pool::i> slots, std::int64_t first, std::int64_t last,
                 const NamedArray<Pool::r>* offsets = nullptr) {
    struct Entry {
        std::int64_t key;
        std::int32_t q;
        double d[3];
    };
    if (offsets != nullptr && room(*offsets) < 3 * last) offsets = nullptr;
    std::vector<Entry> entries;
    for (std::int64_t k = first; k <= last; ++k) {
        const std::int64_t w = 4 * (k - 1);
        if (at(slots, w + 4) == 0) break;
        Entry entry{key_of(at(slots, w + 1), at(slots, w + 2)), at(slots, w + 3), {}};
        if (offsets != nullptr)
            for (int i = 0; i < 3; ++i)
                entry.d[i] = at(*offsets, 3 * (k - 1) + 1 + i);
        entries.push_back(entry);
    }
    std::vector<std::int32_t> multiplicity(entries.size(), 0);
    std::vector<std::size_t> order(entries.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&entries](std::size_t a, std::size_t b) {
        return entries[a].key != entries[b].key ? entries[a].key < entries[b].key
                                                : entries[a].q < entries[b].q;
    });
    for (std::size_t k = 0; k < order.size();) {
        std::size_t m = k;
        while (m < order.size() && entries[order[m]].key == entries[order[k]].key &&
               entries[order[m]].q == entries[order[k]].q)
            ++m;
        // The stable sort leaves the first appearance first in its run, the others after it
        // in slot order.
        multiplicity[order[k]] = static_cast<std::int32_t>(m - k);
        Entry& kept = entries[order[k]];
        for (std::size_t j = k + 1; j < m; ++j)
            for (int i = 0; i < 3; ++i)
                kept.d[i] += entries[order[j]].d[i];
        for (double& d : kept.d)
            d /= static_cast<double>(m - k);
        k = m;
    }
    std::int64_t out = first;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (multiplicity[k] == 0) continue;
        const std::int64_t w = 4 * (out - 1);
        at(slots, w + 1) = static_cast<std::int32_t>(entries[k].key & 0xffffffff);
        at(slots, w + 2) = static_cast<std::int32_t>(entries[k].key >> 32);
        at(slots, w + 3) = entries[k].q;
        at(slots, w + 4) = multiplicity[k];
        if (offsets != nullptr)
            for (int i = 0; i < 3; ++i)
                at(*offsets, 3 * (out - 1) + 1 + i) = entries[k].d[i];
        ++out;
    }
    for (std::int64_t k = out; k <= last; ++k) {
        for (std::int64_t j = 1; j <= 4; ++j)
            at(slots, 4 * (k - 1) + j) = 0;
        if (offsets != nullptr)
            for (std::int64_t j = 1; j <= 3; ++j)
                at(*offsets, 3 * (k - 1) + j) = 0.0;
    }
}

void echo_section(std::int32_t id, const std::string& title, std::int32_t entity_type,
                  std::int32_t entity_id, std::int32_t csys_id, double radius, bool face_mode,
                  std::int64_t count) {
    echo_title(echo_label("  SECTION ID"), id, 30, 1);
    echo_string(echo_label("  TITLE"), title, 30, 160);
    echo_string(echo_label("  Entity type"), entity_type_name(entity_type), 30, 20);
    echo_title(echo_label("  Entity ID"), entity_id == -100 ? 0 : entity_id, 30, 1);
    echo_title(echo_label("  Coordinate system ID"), csys_id, 30, 1);
    echo_real(echo_label("  Section radius"), radius, 30);
    echo_title(echo_label(face_mode ? "  Number of faces" : "  Number of sampling points"),
               static_cast<std::int32_t>(count), 30, 1);
    echo_blank();
}

// ---- Forces -----------------------------------------------------------------------------------

struct Sums {
    double U[3] = {}, N[3] = {}, F[3] = {}, M[3] = {}, C[3] = {};
    double T = 0.0, A = 0.0;
};

// What N sampling slots hand to the lanes, slot i in place i: where their stress, rotation,
// deformation gradient and offset lie; the position of their integration point, their
// temperature and multiplicity already side by side, as the lanes take them.
template <int N> struct SlotBatch {
    const double* s[N];
    const double* r[N];
    const double* f[N];
    const double* d[N];
    double x[3][N];
    double T[N], c[N];

    // Place i takes the slot of place 0 (its terms are never added).
    void repeat_first(int i) {
        s[i] = s[0];
        r[i] = r[0];
        f[i] = f[0];
        d[i] = d[0];
        for (int j = 0; j < 3; ++j)
            x[j][i] = x[j][0];
        T[i] = T[0];
        c[i] = c[0];
    }
};

// A family without rotations reports zero stress: rotating zeros by the identity gives the
// same zeros (+0 everywhere), so every slot goes through the same lane arithmetic.
constexpr double kZeroStress[6] = {};
constexpr double kZeroTemperature = 0.0;
// Slot tables from before offsets were kept: each slot counts at its integration point.
constexpr double kZeroOffset[3] = {};

// The state of the sampling points, read straight from their family's arrays: this runs for
// every point at every call, where the generic point accessors would copy through buffers.
// Consecutive points of one element share the element's lookups.
struct PointReader {
    std::int32_t e = 0, t = 0, p = 0, node_count = 0, shape_type = 0;
    std::int32_t mat_type = -1, temperature = 0, history_count = 0;
    // Point q's words lie at base + step (q - 1); a step of 0 repeats one block for every
    // point (the one-point tetrahedron's stress, the zeros and the identity).
    const double *s_base = nullptr, *r_base = nullptr, *f_base = nullptr, *h_base = nullptr;
    std::int64_t s_step = 0, r_step = 0, f_step = 0, h_step = 0;
    const double* shape = nullptr;
    const double* coords = ptr(ip_node_coord);
    // Per node of the element its coordinates and a zero, four side by side, gathered once for
    // all its points (the zeros are written once).
    double xe[4 * kMaxElementNodes] = {};
    // Eight-node families: the shape values point after point (the table keeps them node
    // after node).
    double shape8[8 * kMaxElementPoints];

    void element(std::int32_t e_, std::int32_t t_) {
        if (e_ == e && t_ == t) return;
        e = e_;
        t = t_;
        const SolidFamilyArrays& f = solid_family(t);
        p = element_point_count(t);
        node_count = element_node_count(t);
        const std::int32_t* nodes = ptr(f.node) + std::int64_t{e - 1} * node_count;
        if (t != shape_type) {
            shape_type = t;
            shape = shape_value_table(t);
            if (node_count == 8)
                for (std::int32_t q = 0; q < p; ++q)
                    for (std::int32_t n = 0; n < 8; ++n)
                        shape8[8 * q + n] = shape[n * p + q];
        }
        const std::int64_t first = std::int64_t{e - 1} * p;
        if (room(f.rmat) > 0) {
            s_base = ptr(f.stress) + 6 * first;
            s_step = t == kTetLinear ? 0 : 6;
            r_base = ptr(f.rmat) + 9 * first;
            r_step = 9;
        } else {
            s_base = kZeroStress;
            r_base = kIdentity;
            s_step = r_step = 0;
        }
        f_base = room(f.fmat) > 0 ? ptr(f.fmat) + 9 * first : kIdentity;
        f_step = room(f.fmat) > 0 ? 9 : 0;
        // Neighbouring elements mostly share a material type: its temperature variable and
        // history count are looked up once per run of them, and the element's history block
        // is found from its first position directly.
        const std::int32_t type = element_mat_type(e, t);
        if (type != mat_type) {
            mat_type = type;
            temperature = material_type_entry(material_type_table.temperature, type);
            history_count = material_type_entry(material_type_table.history_count, type);
        }
        const std::int64_t block = temperature != 0 ? at(f.lochis, e) : 0;
        h_base = block >= 1 ? ptr(f.history) + (block - 1) + (temperature - 1) : &kZeroTemperature;
        h_step = block >= 1 ? history_count : 0;
        if (node_count == 8) {
#pragma GCC unroll 8
            for (std::int32_t n = 0; n < 8; ++n)
                node_coordinates(nodes[n], xe + 4 * n);
        } else {
            for (std::int32_t n = 0; n < node_count; ++n)
                node_coordinates(nodes[n], xe + 4 * n);
        }
    }
    [[gnu::always_inline]] void node_coordinates(std::int32_t node, double* to) const {
        const double* c = coords + 3 * std::int64_t{node - 1};
        to[0] = c[0];
        to[1] = c[1];
        to[2] = c[2];
    }
    // Point q of the current element: local stress and rotation (zeros and the identity when
    // the family keeps no rotations), deformation gradient (column after column; the identity
    // when the family keeps none), position and temperature (0 without one).
    template <int N> void point(std::int32_t q, SlotBatch<N>& in, int i) const {
        const std::int64_t k = q - 1;
        in.s[i] = s_base + s_step * k;
        in.r[i] = r_base + r_step * k;
        in.f[i] = f_base + f_step * k;
        in.T[i] = h_base[h_step * k];
        // x, y, z side by side: each lane rounds as the scalar sum does.
        Lanes<4> sum = {0.0, 0.0, 0.0, 0.0};
        if (node_count == 8) {
            const double* v = shape8 + 8 * k;
#pragma GCC unroll 8
            for (std::int32_t n = 0; n < 8; ++n)
                sum += v[n] * load_lanes<4>(xe + 4 * n);
        } else {
            const double* v = shape + k;
            for (std::int32_t n = 0; n < node_count; ++n)
                sum += v[n * p] * load_lanes<4>(xe + 4 * n);
        }
        in.x[0][i] = sum[0];
        in.x[1][i] = sum[1];
        in.x[2][i] = sum[2];
    }
};

// Component j of the records at `at`, one slot per lane.
template <int N> [[gnu::always_inline]] inline Lanes<N> slot_lanes(const double* const* at, int j) {
    return lanes_from<N>([&](int i) { return at[i][j]; });
}

// The 17 sums of the sampling slots at four lanes and more: four groups of four sums side by
// side (lane l of group g the sum of term 4 g + l) and the last alone. A batch's terms, one
// slot per lane, are turned in registers into one vector per slot, which joins its group's
// sums with one add; every sum still takes its slots' terms one after the other.
template <int N> struct GroupedSums {
    static_assert(N == 4 || N == 8);
    Lanes<4> group[4];
    double last;

    explicit GroupedSums(const double* sum) {
#pragma GCC unroll 4
        for (int g = 0; g < 4; ++g)
            group[g] = load_lanes<4>(sum + 4 * g);
        last = sum[16];
    }
    void store(double* sum) const {
#pragma GCC unroll 4
        for (int g = 0; g < 4; ++g)
            std::memcpy(sum + 4 * g, &group[g], sizeof group[g]);
        sum[16] = last;
    }
    // Slots 0 to used - 1 of the batch's terms out[0..16].
    [[gnu::always_inline]] void add(const Lanes<N>* out, int used) {
        // Four slots at a time (a half of eight lanes, or all four).
        for (int c = 0; c < N / 4 && 4 * c < used; ++c) {
            const int n = std::min(4, used - 4 * c);
#pragma GCC unroll 4
            for (int g = 0; g < 4; ++g) {
                const Lanes<4> r0 = half(out[4 * g], c), r1 = half(out[4 * g + 1], c),
                               r2 = half(out[4 * g + 2], c), r3 = half(out[4 * g + 3], c);
                const Lanes<4> t0 = __builtin_shufflevector(r0, r1, 0, 4, 2, 6);
                const Lanes<4> t1 = __builtin_shufflevector(r0, r1, 1, 5, 3, 7);
                const Lanes<4> t2 = __builtin_shufflevector(r2, r3, 0, 4, 2, 6);
                const Lanes<4> t3 = __builtin_shufflevector(r2, r3, 1, 5, 3, 7);
                group[g] += __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
                if (n > 1) group[g] += __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
                if (n > 2) group[g] += __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
                if (n > 3) group[g] += __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
            }
        }
        for (int i = 0; i < used; ++i)
            last += out[16][i];
    }
    // Lanes 4c to 4c + 3 of v.
    [[gnu::always_inline]] static Lanes<4> half(const Lanes<N>& v, int c) {
        if constexpr (N == 4)
            return v;
        else
            return c == 0 ? __builtin_shufflevector(v, v, 0, 1, 2, 3)
                          : __builtin_shufflevector(v, v, 4, 5, 6, 7);
    }
};

// Narrower, the 17 sums one by one, each term's lanes read from memory where they are added.
template <int N> struct SingleSums {
    double acc[17];

    explicit SingleSums(const double* sum) {
#pragma GCC unroll 17
        for (int j = 0; j < 17; ++j)
            acc[j] = sum[j];
    }
    void store(double* sum) const {
#pragma GCC unroll 17
        for (int j = 0; j < 17; ++j)
            sum[j] = acc[j];
    }
    [[gnu::always_inline]] void add(const Lanes<N>* out, int used) {
        alignas(16) double terms[17][N];
#pragma GCC unroll 17
        for (int j = 0; j < 17; ++j)
            std::memcpy(terms[j], &out[j], sizeof out[j]);
        const auto add_slot = [&](int i) {
#pragma GCC unroll 17
            for (int j = 0; j < 17; ++j)
                acc[j] += terms[j][i];
        };
        // A full batch with its lane count known.
        if (used == N) {
#pragma GCC unroll 2
            for (int i = 0; i < N; ++i)
                add_slot(i);
        } else {
            for (int i = 0; i < used; ++i)
                add_slot(i);
        }
    }
};

template <int N> using SlotSums = std::conditional_t<(N >= 4), GroupedSums<N>, SingleSums<N>>;

// The sums of N slots side by side, one slot per lane: every lane does the operations of the
// single-slot sum in its order, and the lanes' terms join the sums slot after slot, so the
// result does not depend on the width.
template <int N>
void sample_sums_at(const double* e1, const double* e2, double w, std::int64_t first,
                    std::int64_t last, PointReader& reader, double* sum) {
    using L = Lanes<N>;
    const std::int32_t* slots = &at(ip_section_ip, 1);
    const double* offsets = room(ip_section_offset) >= 3 * last ? ptr(ip_section_offset) : nullptr;
    constexpr int kTerms = 17;
    // The sums in registers while the slots go by.
    SlotSums<N> acc(sum);
    // The list ends at its first multiplicity 0.
    std::int64_t stop = first;
    for (const std::int32_t* c = slots + 4 * (first - 1) + 3; stop <= last && *c != 0; c += 4)
        ++stop;
    SlotBatch<N> in;
    for (std::int64_t k = first; k < stop; k += N) {
        const int used = static_cast<int>(std::min<std::int64_t>(N, stop - k));
        for (int i = 0; i < used; ++i) {
            const std::int32_t* p = slots + 4 * (k + i - 1);
            reader.element(p[0], p[1]);
            reader.point(p[2], in, i);
            in.d[i] = offsets != nullptr ? offsets + 3 * (k + i - 1) : kZeroOffset;
            in.c[i] = p[3];
        }
        // Unused lanes repeat the first slot; their terms are never added.
        for (int i = used; i < N; ++i)
            in.repeat_first(i);
        const auto pos = [&](int j) { return load_lanes<N>(in.x[j]); };
        const auto s = [&](int j) { return slot_lanes<N>(in.s, j); };
        const auto r = [&](int j) { return slot_lanes<N>(in.r, j); };
        const auto f = [&](int j) { return slot_lanes<N>(in.f, j); };
        const auto offset = [&](int j) { return slot_lanes<N>(in.d, j); };
        // First what leads to the square root and the division, so that their latency passes
        // under the stress rotation below. F e1, F e2 from F's columns; where the slot's points
        // stand on the cut: their mean offset from the integration point at set-up, carried
        // along by F. Centre and moment are those of the cut, not of the points beside it.
        L a[3], b[3], x[3];
        const L d0 = offset(0), d1 = offset(1), d2 = offset(2);
        for (int i = 0; i < 3; ++i) {
            const L fi0 = f(i), fi1 = f(i + 3), fi2 = f(i + 6);
            a[i] = fi0 * e1[0] + fi1 * e1[1] + fi2 * e1[2];
            b[i] = fi0 * e2[0] + fi1 * e2[1] + fi2 * e2[2];
            x[i] = pos(i) + (fi0 * d0 + fi1 * d1 + fi2 * d2);
        }
        L m[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        const L da = lanes_sqrt<N>(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
        // A zero length leaves m as it is, as the division by one does.
        const L divisor = da != 0.0 ? da : lane_constant<N>(1.0);
        m[0] /= divisor;
        m[1] /= divisor;
        m[2] /= divisor;
        // Global stress R S R^T, its zz entry from the trace.
        L sg[6];
        {
            const L a00 = s(0), a11 = s(1), a22 = s(2), a01 = s(3), a12 = s(4), a02 = s(5);
            const L trace = a00 + a11 + a22;
            const L q00 = r(0), q10 = r(1), q20 = r(2), q01 = r(3), q11 = r(4), q21 = r(5),
                    q02 = r(6), q12 = r(7), q22 = r(8);
            const L b00 = q00 * a00 + q01 * a01 + q02 * a02;
            const L b01 = q00 * a01 + q01 * a11 + q02 * a12;
            const L b02 = q00 * a02 + q01 * a12 + q02 * a22;
            const L b10 = q10 * a00 + q11 * a01 + q12 * a02;
            const L b11 = q10 * a01 + q11 * a11 + q12 * a12;
            const L b12 = q10 * a02 + q11 * a12 + q12 * a22;
            const L b20 = q20 * a00 + q21 * a01 + q22 * a02;
            const L b21 = q20 * a01 + q21 * a11 + q22 * a12;
            const L b22 = q20 * a02 + q21 * a12 + q22 * a22;
            sg[0] = b00 * q00 + b01 * q01 + b02 * q02;
            sg[1] = b10 * q10 + b11 * q11 + b12 * q12;
            sg[3] = b00 * q10 + b01 * q11 + b02 * q12;
            sg[4] = b10 * q20 + b11 * q21 + b12 * q22;
            sg[5] = b20 * q00 + b21 * q01 + b22 * q02;
            sg[2] = trace - sg[0] - sg[1];
        }
        const L v = load_lanes<N>(in.c) * w * da;
        const L tv[3] = {(sg[0] * m[0] + sg[3] * m[1] + sg[5] * m[2]) * v,
                         (sg[3] * m[0] + sg[1] * m[1] + sg[4] * m[2]) * v,
                         (sg[5] * m[0] + sg[4] * m[1] + sg[2] * m[2]) * v};
        const L out[kTerms] = {a[0] * v,
                               a[1] * v,
                               a[2] * v,
                               m[0] * v,
                               m[1] * v,
                               m[2] * v,
                               tv[0],
                               tv[1],
                               tv[2],
                               x[1] * tv[2] - x[2] * tv[1],
                               x[2] * tv[0] - x[0] * tv[2],
                               x[0] * tv[1] - x[1] * tv[0],
                               x[0] * v,
                               x[1] * v,
                               x[2] * v,
                               load_lanes<N>(in.T) * v,
                               v};
        acc.add(out, used);
    }
    acc.store(sum);
}

void sample_sums(std::int32_t s, Sums& z) {
    const double e1[3] = {sec_real(s, 1), sec_real(s, 2), sec_real(s, 3)};
    const double e2[3] = {sec_real(s, 4), sec_real(s, 5), sec_real(s, 6)};
    const double w = sec_real(s, 10);
    const std::int64_t first = sec_int(s, 8), last = sec_int(s, 9);
    PointReader reader;
    // U, N, F, M, C (three components each), T and A.
    double sum[17] = {};
    lanes_run([&]<int N>() { sample_sums_at<N>(e1, e2, w, first, last, reader, sum); });
    std::copy_n(sum, 3, z.U);
    std::copy_n(sum + 3, 3, z.N);
    std::copy_n(sum + 6, 3, z.F);
    std::copy_n(sum + 9, 3, z.M);
    std::copy_n(sum + 12, 3, z.C);
    z.T = sum[15];
    z.A = sum[16];
    // Without a point the cut carries nothing: zeros, not a division by a zero area.
    if (z.A == 0.0) return;
    for (double& c : z.C)
        c /= z.A;
    z.T /= z.A;
    double cf[3];
    vec_cross(z.C, z.F, cf);
    for (int i = 0; i < 3; ++i)
        z.M[i] -= cf[i];
}

std::vector<double> nodal_forces(3 * kMaxElementNodes);

void face_sums(std::int32_t s, Sums& z) {
    // Area and centre from the current corners: the stored face geometry is refreshed only
    // every few cycles.
    for (std::int64_t k = sec_int(s, 6); k <= sec_int(s, 7) && k >= 1; ++k) {
        double area = 0.0, centre[3];
        face_area_centre(at(ip_section_face, k), area, centre);
        z.A += area;
        for (int i = 0; i < 3; ++i)
            z.C[i] += area * centre[i];
    }
    if (z.A != 0.0)
        for (double& c : z.C)
            c /= z.A;
    const std::int32_t n_first = sec_int(s, 2), n_last = sec_int(s, 3);
    std::array<std::int32_t, kMaxElementNodes> nodes{};
    for (std::int64_t k = sec_int(s, 4); k <= sec_int(s, 5) && k >= 1; ++k) {
        const std::int32_t e = at(ip_section_element, 2 * k - 1);
        const std::int32_t t = at(ip_section_element, 2 * k);
        if (t == 2)
            hexl_section_values(e, nodal_forces.data());
        else if (t == 4)
            hexq_section_values(e, nodal_forces.data());
        else if (t == 6)
            hexc_section_values(e, nodal_forces.data());
        else
            continue;
        element_nodes_(e, t, nodes.data());
        const std::int32_t count = element_node_count(t);
        for (std::int32_t a = 0; a < count; ++a) {
            const std::int32_t n = nodes[static_cast<std::size_t>(a)];
            const std::int32_t* list = &at(ip_section_node, n_first);
            if (!std::binary_search(list, list + (n_last - n_first + 1), n)) continue;
            const double* f = nodal_forces.data() + 3 * a;
            const double* x = node_x(n);
            const double r[3] = {x[0] - z.C[0], x[1] - z.C[1], x[2] - z.C[2]};
            double rf[3];
            vec_cross(r, f, rf);
            for (int i = 0; i < 3; ++i) {
                z.F[i] += f[i];
                z.M[i] += rf[i];
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        z.U[i] = sec_real(s, 1 + i);
        z.N[i] = sec_real(s, 7 + i);
    }
}

std::string line_buffer; // kept from call to call

} // namespace

bool sampling_point_inside(std::int32_t e, std::int32_t t, const double* x) {
    return inside(ElementRef{0, e, t}, x);
}

std::int32_t sampling_nearest_point(std::int32_t e, std::int32_t t, const double* x) {
    return nearest_point(ElementRef{0, e, t}, x);
}

void sampling_slots_merge(NamedArray<Pool::i> slots, std::int64_t first, std::int64_t last) {
    merge_slots(slots, first, last);
}

std::int32_t section_u2i(std::int32_t id) {
    const std::int32_t total = section_records();
    for (std::int32_t s = 1; s <= total; ++s)
        if (sec_int(s, 1) == id) return s;
    return 0;
}

void output_section_input(std::int64_t& nodes, std::int64_t& elements, std::int64_t& faces,
                          std::int64_t& slots, std::int32_t pass) {
    nodes = elements = faces = slots = 0;
    const std::int32_t total = section_records();
    const bool list = pass == 1 && echo_enabled != 0 && continuation_run == 0;
    const int unit = output_file_unit(OutputFile::SectionOut);
    if (pass == 1) {
        constexpr std::string_view kBlock = "[ OUTPUT SECTION ]";
        echo_title(kBlock, 0, static_cast<std::int32_t>(kBlock.size()), 0);
        echo_blank();
        if (list && total > 0) title_table_open(OutputFile::SectionOut, 102);
    }
    for (std::int32_t i = 1; i <= total; ++i) {
        const CommandInstance c{kKeyword, i, 160};
        const std::int32_t line = c.line(1);
        bool titled = false;
        const std::string title = c.title(titled);
        const std::int32_t id = c.integer(1), entity_type = c.integer(2), entity_id = c.integer(3),
                           csys_id = c.integer(4);
        std::int32_t N = c.integer(5);
        const double radius = c.real(1), s0 = c.real(2);
        Frame fr;
        double velocity[3];
        csys_fetch(csys_id, 1, kKeyword, fr.o, fr.e1, fr.e2, fr.e3, velocity);
        if (list) title_table_row(unit, title_label(title, id, 160), 100, id);
        std::fill_n(&sec_int(i, 1), kSectionIntWords, 0);
        sec_int(i, 1) = id;
        const double h_stored = sec_real(i, 100);
        std::fill_n(&sec_real(i, 1), kSectionRealWords, 0.0);
        for (int k = 0; k < 3; ++k) {
            sec_real(i, 1 + k) = fr.e1[k];
            sec_real(i, 4 + k) = fr.e2[k];
            sec_real(i, 7 + k) = fr.e3[k];
        }

        if (N == kFaceMode) {
            const FacePatch patch = face_patch(fr);
            const auto n = static_cast<std::int64_t>(patch.nodes.size());
            const auto m = static_cast<std::int64_t>(patch.elements.size());
            const auto f = static_cast<std::int64_t>(patch.faces.size());
            if (pass == 2) {
                sec_int(i, 2) = static_cast<std::int32_t>(nodes + 1);
                sec_int(i, 3) = static_cast<std::int32_t>(nodes + n);
                sec_int(i, 4) = static_cast<std::int32_t>(elements + 1);
                sec_int(i, 5) = static_cast<std::int32_t>(elements + m);
                sec_int(i, 6) = static_cast<std::int32_t>(faces + 1);
                sec_int(i, 7) = static_cast<std::int32_t>(faces + f);
                for (std::int64_t k = 0; k < n; ++k)
                    at(ip_section_node, nodes + 1 + k) = patch.nodes[static_cast<std::size_t>(k)];
                for (std::int64_t k = 0; k < m; ++k) {
                    const ElementRef& r = patch.elements[static_cast<std::size_t>(k)];
                    at(ip_section_element, 2 * (elements + k) + 1) = r.e;
                    at(ip_section_element, 2 * (elements + k) + 2) = r.t;
                }
                for (std::int64_t k = 0; k < f; ++k)
                    at(ip_section_face, faces + 1 + k) = patch.faces[static_cast<std::size_t>(k)];
                echo_section(id, title, entity_type, entity_id, csys_id, radius, true, f);
            }
            nodes += n;
            elements += m;
            faces += f;
            continue;
        }

        if (N == 0) N = kDefaultPoints;
        if (N < 0 || N > kMostPoints) msg_error(kKeyword, i, line, 7, kMsgInvalidNumber, 1);
        const std::vector<ElementRef> candidates =
            crossed_elements(entity_type, entity_id, radius, fr);
        Sampler s;
        s.fr = &fr;
        if (radius != 0.0) {
            if (candidates.empty()) msg_error(kKeyword, i, line, 5, kMsgSmallRadius, 1);
            s.elements = candidates;
        } else {
            s.elements = connected_patch(candidates, fr);
            if (s.elements.empty()) msg_error(kKeyword, i, line, 4, kMsgCsysOrigin, 1);
        }
        sampler_prepare(s);
        const double A = s.W * s.H;
        double h = 0.0;
        if (pass == 1) {
            h = std::sqrt(A / N);
            if (s0 != 0.0 && s0 <= h) h = s0;
        } else {
            h = h_stored;
        }
        const std::int64_t first = slots + 1;
        const std::int64_t last_room = pass == 2 ? room(ip_section_ip) / 4 : 0;
        std::int64_t found = 0;
        for (int repetition = 0;; ++repetition) {
            // A cut of zero width, or through elements no point can lie in (pentahedra), would
            // refine forever.
            if (repetition == kMostRefinements || !(h > 0.0) ||
                (std::floor(s.W / h) + 1.0) * (std::floor(s.H / h) + 1.0) > kMostGridPoints)
                msg_error(kKeyword, i, line, 7, kMsgBadConvergence, 1);
            found = sample_sweep(s, h, pass == 2 ? first : 0, last_room);
            sec_real(i, 100) = h;
            if (found >= N) break;
            const float ratio = std::sqrt(static_cast<float>(found) / static_cast<float>(N));
            h = h * 0.9 * std::max(static_cast<double>(ratio), 0.2);
        }
        sec_real(i, 10) =
            A / static_cast<double>(static_cast<float>(s.Q + 1) * static_cast<float>(s.P + 1));
        const std::int64_t last = slots + found;
        sec_int(i, 8) = static_cast<std::int32_t>(first);
        sec_int(i, 9) = static_cast<std::int32_t>(last);
        if (pass == 2) {
            merge_slots(ip_section_ip, first, std::min(last, last_room), &ip_section_offset);
            std::int64_t used = 0;
            for (std::int64_t k = first; k <= std::min(last, last_room); ++k)
                if (at(ip_section_ip, 4 * (k - 1) + 4) != 0) ++used;
            echo_section(id, title, entity_type, entity_id, csys_id, radius, false, used);
        }
        slots = last;
    }
    if (list && total > 0) title_table_close(unit);
}

void output_section_setup() {
    const std::int32_t n = command_count(kKeyword);
    section_count = n;
    if (n == 0) return;
    db_room_at_least(ip_section_idata, kSectionIntWords * n);
    db_room_at_least(ip_section_rdata, kSectionRealWords * n);
    std::int64_t nodes = 0, elements = 0, faces = 0, slots = 0;
    output_section_input(nodes, elements, faces, slots, 1);
    db_room_at_least(ip_section_node, nodes);
    db_room_at_least(ip_section_element, 2 * elements);
    db_room_at_least(ip_section_face, faces);
    db_room_at_least(ip_section_ip, 4 * slots);
    db_room_at_least(ip_section_offset, 3 * slots);
    output_section_input(nodes, elements, faces, slots, 2);
}

void output_section_write() {
    const std::int32_t total = section_records();
    if (total == 0) return;
    output_gpu_fetch();
    const bool text = text_cycle_due();
    const int unit = output_file_unit(OutputFile::SectionOut);
    for (std::int32_t s = 1; s <= total; ++s) {
        Sums z;
        if (sec_int(s, 8) != 0)
            sample_sums(s, z);
        else
            face_sums(s, z);
        double u1[3] = {z.U[0], z.U[1], z.U[2]}, n[3] = {z.N[0], z.N[1], z.N[2]}, u2[3];
        double length = 0.0;
        vec_normalize(u1, length);
        vec_normalize(n, length);
        vec_cross(n, u1, u2);
        vec_normalize(u2, length);
        const double values[8] = {
            vec_dot(z.F, u1), vec_dot(z.F, u2), vec_dot(z.F, n), std::sqrt(vec_dot(z.F, z.F)),
            vec_dot(z.M, u1), vec_dot(z.M, u2), vec_dot(z.M, n), std::sqrt(vec_dot(z.M, z.M))};
        for (int k = 0; k < 8; ++k)
            sec_real(s, 11 + k) = values[k];
        if (!text) continue;
        line_buffer.clear();
        line_buffer += ffmt::E(time_data[kCurrentTime], 13, 6);
        line_buffer += ffmt::I(sec_int(s, 1), 10);
        const double columns[22] = {
            values[3], values[0], values[1], values[2], values[7], values[4], values[5], values[6],
            z.A,       z.T,       z.C[0],    z.C[1],    z.C[2],    u1[0],     u1[1],     u1[2],
            u2[0],     u2[1],     u2[2],     n[0],      n[1],      n[2]};
        for (const double v : columns)
            line_buffer += ffmt::E(v, 13, 5);
        result_line_write(unit, line_buffer);
    }
}

} // namespace tervane
