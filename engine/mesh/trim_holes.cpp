/*
 * Cuts cylindrical holes into solid meshes held in memory. mesh_load copies nodes and elements
 * into a Mesh, command_apply changes it for one command after another, and trim_holes writes
 * coordinates, elements and hole data back at the end. Within a command the holes of all table
 * rows are marked before the first is cut, because an element that reaches two holes is treated
 * differently from one at a single hole. record_marks outlives trim_holes so that
 * trim_hole_marks_install can move the marks to the final node numbering; trim_holes_reset clears
 * it.
 */
#include "mesh/trim_holes.hpp"

#include "core/command_source.hpp"
#include "core/echo.hpp"
#include "core/include_transforms.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "core/vector_tensor.hpp"
#include "input/field_reader.hpp"
#include "mesh/hole_geometry.hpp"
#include "mesh/node_records.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/tables.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kInts = 6;
constexpr std::int32_t kReals = 3;
constexpr std::int32_t kTitleLength = 160;
constexpr std::int32_t kTetKeyword = 2;
constexpr std::int32_t kHexKeyword = 3;
constexpr std::int32_t kPrismKeyword = 34;
constexpr std::int32_t kTypePart = 6;
constexpr std::int32_t kTypePartSet = 7;
constexpr std::int32_t kMsgInvalidPartSet = 2;
constexpr std::int32_t kMsgColumns = 215;
constexpr std::int32_t kMsgInvalidTable = 216;
constexpr std::int32_t kMsgNotPositive = 256;
constexpr std::int32_t kMsgIntersecting = 297;
// The single-precision value of 1.01: the far end of the hole test.
constexpr double kFarEnd = 1.0099999904632568;

// Faces (local corners from 0) with outward normals; a triangle repeats its third corner.
constexpr int kTetFaces[4][4] = {{0, 2, 1, 1}, {0, 1, 3, 3}, {2, 3, 1, 1}, {0, 3, 2, 2}};
constexpr int kHexFaces[6][4] = {{0, 4, 7, 3}, {1, 2, 6, 5}, {0, 1, 5, 4},
                                 {3, 7, 6, 2}, {0, 3, 2, 1}, {4, 5, 6, 7}};
constexpr int kPrismFaces[5][4] = {
    {0, 3, 2, 1}, {1, 2, 5, 4}, {4, 5, 3, 0}, {0, 1, 4, 4}, {2, 3, 5, 5}};
// The position plus one is the code kept in Element::edge, and row code - 1 of kWedge belongs to
// it, so both tables need the same order. Code 1 is the edge between local nodes 1 and 2; its
// wedge 3, 6, 5, 4, 2, 2, 1, 1 keeps that edge with its neighbours 3, 4, 5 and 6 and drops 7 and
// 8.
constexpr int kHexEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                  {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
// Node fields of the pentahedron kept from a hexahedron by edge code (local nodes from 1).
constexpr int kWedge[12][8] = {
    {3, 6, 5, 4, 2, 2, 1, 1}, {6, 1, 4, 7, 2, 2, 3, 3}, {7, 2, 1, 8, 3, 3, 4, 4},
    {2, 5, 8, 3, 1, 1, 4, 4}, {2, 7, 8, 1, 6, 6, 5, 5}, {5, 2, 3, 8, 6, 6, 7, 7},
    {6, 3, 4, 5, 7, 7, 8, 8}, {1, 6, 7, 4, 5, 5, 8, 8}, {4, 2, 6, 8, 1, 1, 5, 5},
    {1, 3, 7, 5, 2, 2, 6, 6}, {2, 4, 8, 6, 3, 3, 7, 7}, {3, 1, 5, 7, 4, 4, 8, 8}};

// Entry r - 1 belongs to node record r and holds the number of the hole on whose rim the node was
// last placed, 0 for none. Hole numbers run on over all commands, as the hole records do.
std::vector<std::int32_t> record_marks;

// A copy of one element record with id, part and then nodes. The id doubles as the state of the
// element during a command: zero or negative means it is dropped at the end of command_apply.
struct Element {
    std::int32_t kind = 0; // 1 tetrahedron, 2 hexahedron, 7 pentahedron
    std::array<std::int32_t, 10> w{};
    // Code 1 to 12 of the edge that stays clear of the rim; 0 leaves the hexahedron as it is.
    std::int32_t edge = 0;
    std::int32_t& id() { return w[0]; }
    std::int32_t part() const { return w[1]; }
    // Corner node ids in local order (pentahedron: its six nodes).
    int corners(std::int32_t c[8]) const {
        if (kind == 1) {
            std::copy(w.begin() + 2, w.begin() + 6, c);
            return 4;
        }
        if (kind == 2) {
            std::copy(w.begin() + 2, w.begin() + 10, c);
            return 8;
        }
        // Pentahedra come in two forms. With equal fields 5 and 6 the last two corners are each
        // stored twice, as kWedge writes them: 3, 6, 5, 4, 2, 2, 1, 1 gives the corners 3, 6, 5,
        // 4, 2, 1. Otherwise the six corners simply follow each other.
        if (w[6] == w[7]) {
            std::copy(w.begin() + 2, w.begin() + 7, c);
            c[5] = w[8];
        } else {
            std::copy(w.begin() + 2, w.begin() + 8, c);
        }
        return 6;
    }
    // Every node taken as a node of the element (a pentahedron: every nonzero field).
    template <class F> void each_node(F f) const {
        const int last = kind == 1 ? 6 : 10;
        for (int k = 2; k < last; ++k)
            if (w[static_cast<std::size_t>(k)] != 0) f(w[static_cast<std::size_t>(k)]);
    }
    int face_count() const { return kind == 1 ? 4 : kind == 2 ? 6 : 5; }
    const int* face(int f) const {
        return kind == 1 ? kTetFaces[f] : kind == 2 ? kHexFaces[f] : kPrismFaces[f];
    }
};

struct Face {
    std::int32_t s[4] = {0, 0, 0, 0};
    std::int32_t count = 1;
};

// x moves as rims are placed, while x0, normal, faces and face_normal0 stay as loaded, so sliding
// and projection refer to the uncut model. The per-node vectors have a slot 0, which is where an
// id without a record leads.
struct Mesh {
    NodeRecordMap map;
    std::int32_t n = 0;
    std::vector<double> x, x0, normal; // per record from 1: 3 reals
    std::vector<Element> tets, hexes, prisms;
    std::vector<Face> faces; // every face of the model, for the projection back
    std::vector<double> face_normal0;

    double* at(std::vector<double>& v, std::int32_t id) {
        return &v[3 * static_cast<std::size_t>(map.record(id))];
    }
    std::int32_t rec(std::int32_t id) const { return map.record(id); }
};

// Crosses the two diagonals of the face. A fourth entry of 0, the mark faces_around gives to
// triangles of tetrahedra, is replaced by the third corner, which makes the second diagonal an
// edge of the triangle.
void face_unit_normal(Mesh& m, std::vector<double>& coords, const std::int32_t s[4], double n[3]) {
    const std::int32_t p4 = s[3] == 0 ? s[2] : s[3];
    const double *a = m.at(coords, s[0]), *b = m.at(coords, s[1]), *c = m.at(coords, s[2]),
                 *d = m.at(coords, p4);
    const double u[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double v[3] = {d[0] - b[0], d[1] - b[1], d[2] - b[2]};
    vec_cross(u, v, n);
    double length = 0.0;
    vec_normalize(n, length);
}

std::vector<Element> read_elements(std::int32_t keyword, std::int32_t kind) {
    std::vector<Element> list;
    // A tetrahedron record has id, part and four nodes; the others have eight node fields.
    const std::int64_t width = keyword == kTetKeyword ? 6 : 10;
    for (std::int32_t r = 1; r <= cmd::count(keyword); ++r) {
        Element e;
        e.kind = kind;
        for (std::int64_t j = 0; j < width; ++j)
            e.w[static_cast<std::size_t>(j)] = cmd::int_word(keyword, (r - 1) * width + j + 1);
        list.push_back(e);
    }
    return list;
}

template <class F> void each_element(Mesh& m, F f) {
    for (auto* list : {&m.tets, &m.hexes, &m.prisms})
        for (Element& e : *list)
            f(e);
}

void element_faces(const Element& e, std::vector<Face>& out) {
    std::int32_t c[8];
    e.corners(c);
    for (int f = 0; f < e.face_count(); ++f) {
        Face face;
        for (int k = 0; k < 4; ++k)
            face.s[k] = c[e.face(f)[k]];
        out.push_back(face);
    }
}

Mesh mesh_load() {
    Mesh m;
    m.map.build();
    m.n = cmd::count(kNodeKeyword);
    m.x.assign(3 * (static_cast<std::size_t>(m.n) + 1), 0.0);
    for (std::int32_t r = 1; r <= m.n; ++r)
        for (int j = 0; j < 3; ++j)
            m.x[3 * static_cast<std::size_t>(r) + j] = node_record_real(r, j + 1);
    m.x0 = m.x;
    m.tets = read_elements(kTetKeyword, 1);
    m.hexes = read_elements(kHexKeyword, 2);
    m.prisms = read_elements(kPrismKeyword, 7);
    // Faces are gathered before any cut. One shared by two elements is entered twice, with
    // opposite normals, and that is what makes inner contributions cancel below.
    each_element(m, [&](Element& e) { element_faces(e, m.faces); });
    // Node normals: inner faces cancel, surface nodes keep their faces' mean direction.
    m.normal.assign(m.x.size(), 0.0);
    m.face_normal0.assign(3 * m.faces.size(), 0.0);
    for (std::size_t f = 0; f < m.faces.size(); ++f) {
        const Face& face = m.faces[f];
        double nf[3];
        face_unit_normal(m, m.x, face.s, nf);
        std::copy(nf, nf + 3, &m.face_normal0[3 * f]);
        // A triangle repeats its third corner, which would otherwise receive the face normal
        // twice.
        const int corners = face.s[3] == face.s[2] ? 3 : 4;
        for (int k = 0; k < corners; ++k) {
            if (m.rec(face.s[k]) == 0) continue;
            double* n = m.at(m.normal, face.s[k]);
            for (int j = 0; j < 3; ++j)
                n[j] += nf[j];
        }
    }
    for (std::int32_t r = 1; r <= m.n; ++r) {
        double* n = &m.normal[3 * static_cast<std::size_t>(r)];
        // Sums that cancel up to rounding become exactly zero. rim_place reads a zero normal as a
        // node without a surface direction and moves it radially.
        if (std::sqrt(vec_dot(n, n)) > 0.01) {
            double length = 0.0;
            vec_normalize(n, length);
        } else {
            n[0] = n[1] = n[2] = 0.0;
        }
    }
    return m;
}

struct Command {
    std::int32_t number = 0, id = 0, type = 0, entity = 0, table_id = 0, rim = 0, include = 0;
    double radius = 0.0, length = 0.0, pad = 0.0, diameter = 0.0;
    std::string title;
    std::int32_t table = 0, columns = 0, rows = 0, first = 0, table_include = 0;
};

Command command_read(std::int32_t c) {
    Command k;
    k.number = c;
    const auto iw = [c](std::int32_t j) {
        return cmd::int_word(kTrimHoleKeyword, std::int64_t{c - 1} * kInts + j);
    };
    const auto rw = [c](std::int32_t j) {
        return cmd::real_word(kTrimHoleKeyword, std::int64_t{c - 1} * kReals + j);
    };
    k.id = iw(1);
    k.type = iw(2);
    k.entity = iw(3);
    k.table_id = iw(4);
    k.rim = iw(5);
    k.include = iw(6);
    std::int32_t has_text = 0;
    k.title = title_normalize(
        cmd::text(kTrimHoleKeyword, std::int64_t{kTitleLength} * (c - 1) + 1, kTitleLength),
        kTitleLength, has_text);
    k.table = table_u2i(k.table_id);
    if (k.table == 0)
        msg_error_entity(kTrimHoleKeyword, c, 2, 3, kMsgInvalidTable, 1, k.table_id, 0, 0);
    const auto tw = [&](std::int32_t j) {
        return at(ip_table_idata, std::int64_t{kTableRecordWords} * (k.table - 1) + j);
    };
    k.columns = tw(2);
    k.rows = tw(3);
    k.first = tw(4);
    k.table_include = tw(5);
    // A row needs three values for its entry point.
    if (k.columns < 3)
        msg_error_entity(kTableKeyword, k.table, 1, 2, kMsgColumns, 1, k.columns, 0, 0);
    k.diameter = rw(1);
    k.length = rw(2);
    k.pad = rw(3);
    // The lengths are scaled to the units of the model first, so the radius and the tests for
    // positive values below work on scaled numbers.
    include_length_scale(k.diameter, k.include);
    include_length_scale(k.length, k.include);
    include_length_scale(k.pad, k.include);
    k.radius = k.diameter / 2.0;
    if (k.radius <= 0.0) msg_error(kTrimHoleKeyword, c, 2, 4, kMsgNotPositive, 1);
    if (k.length <= 0.0) msg_error(kTrimHoleKeyword, c, 2, 5, kMsgNotPositive, 1);
    return k;
}

// Entry point and direction (zero when none is given) of row i.
void row_hole(const Command& k, std::int32_t i, double p[3], double a[3]) {
    const auto cell = [&](std::int32_t col) {
        return at(ip_table_val, k.first + std::int64_t{i - 1} * k.columns + col - 1);
    };
    // With 3 columns the point starts at column 1, with 6 the point is at 1 and the direction at
    // 4, with 7 they are at 2 and 5. Any other count has the point at 2 and no direction.
    const std::int32_t point_col = k.columns == 3 || k.columns == 6 ? 1 : 2;
    const std::int32_t dir_col = k.columns == 6 ? 4 : k.columns == 7 ? 5 : 0;
    for (int j = 0; j < 3; ++j) {
        p[j] = cell(point_col + j);
        a[j] = dir_col != 0 ? cell(dir_col + j) : 0.0;
    }
    include_point_transform(p, k.table_include);
    double length = 0.0;
    vec_normalize(a, length);
    // A direction of zero length counts as not given and stays zero, which makes the caller derive
    // one from the mesh.
    if (length > 0.0) include_vector_rotate(a, k.table_include);
}

// The pointers lead into the vectors of Mesh, so those must not grow or be reordered while a
// Selection is in use. command_apply changes the lists only after its last sweep.
struct Selection {
    std::vector<Element*> tets, hexes, prisms;
    std::vector<std::uint8_t> node; // per record
};

// Faces of the selected elements around node id u, each with the number of times found.
std::vector<Face> faces_around(const Selection& s, std::int32_t u) {
    std::vector<Face> out;
    for (const auto* list : {&s.tets, &s.hexes, &s.prisms})
        for (const Element* e : *list) {
            std::vector<Face> own;
            element_faces(*e, own);
            for (Face f : own) {
                if (std::find(f.s, f.s + 4, u) == f.s + 4) continue;
                // The 0 marks a triangle of a tetrahedron. The search for such a face asks for
                // that 0 as well, so it is not paired with three corners of a quadrilateral.
                if (e->kind == 1) f.s[3] = 0;
                bool matched = false;
                for (Face& g : out) {
                    const auto in_g = [&g](std::int32_t v) {
                        return std::find(g.s, g.s + 4, v) != g.s + 4;
                    };
                    const bool same = e->kind == 1
                                          ? in_g(f.s[0]) && in_g(f.s[1]) && in_g(f.s[2]) && in_g(0)
                                          : std::all_of(f.s, f.s + 4, in_g);
                    if (same) {
                        ++g.count;
                        matched = true;
                        break;
                    }
                }
                // A face still at count 1 in the result belongs to one selected element and is
                // therefore on the outside of the selection; the callers use just those faces.
                if (!matched) out.push_back(f);
            }
        }
    return out;
}

// Works on the current coordinates, so in the cutting sweep it sees nodes already moved by earlier
// rows. Of equally near nodes the first record wins, and 0 is returned if nothing is selected.
std::int32_t nearest_selected(Mesh& m, const Selection& s, const double p[3]) {
    std::int32_t best_rec = 0;
    double best = 1.0e20;
    for (std::int32_t r = 1; r <= m.n; ++r) {
        if (s.node[static_cast<std::size_t>(r)] == 0) continue;
        const double* x = &m.x[3 * static_cast<std::size_t>(r)];
        const double d = (x[0] - p[0]) * (x[0] - p[0]) + (x[1] - p[1]) * (x[1] - p[1]) +
                         (x[2] - p[2]) * (x[2] - p[2]);
        if (d < best) {
            best = d;
            best_rec = r;
        }
    }
    return best_rec == 0 ? 0 : node_record_id(best_rec);
}

// Tests a cylinder slightly longer than the hole and narrower by the padding. With diameter 10,
// length 20 and padding 0.5 it accepts axial positions from -0.2 to about 20.2 and radial
// distances up to 4.5; nodes farther out stay and can become rim nodes. The direction a must have
// unit length.
bool in_hole(const double* x, const double p[3], const double a[3], const Command& k) {
    const double w[3] = {x[0] - p[0], x[1] - p[1], x[2] - p[2]};
    const double s = vec_dot(a, w);
    // Rounding can make the difference slightly negative for a node on the axis, hence the lower
    // bound before the square root.
    const double r = std::sqrt(std::max(vec_dot(w, w) - s * s, 0.0));
    return s >= -0.01 * k.length && s <= kFarEnd * k.length && r <= k.radius - k.pad;
}

// Moves one node onto the cylinder wall and records the hole number for it. Rim mode 0 tries to
// slide within the model surface, mode 1 moves radially and then projects back onto the original
// faces, and the radial move is also what mode 0 falls back on.
void rim_place(Mesh& m, std::int32_t r, const double p[3], const double a[3], const Command& k,
               std::int32_t hole, std::vector<std::int32_t>& marking) {
    double* x = &m.x[3 * static_cast<std::size_t>(r)];
    double y[3] = {x[0] - p[0], x[1] - p[1], x[2] - p[2]};
    const double along = vec_dot(y, a);
    for (int j = 0; j < 3; ++j)
        y[j] -= along * a[j];
    const double rr = std::sqrt(vec_dot(y, y));
    // A node on the axis has no radial direction, so it stays where it is and gets no mark.
    if (rr == 0.0) return;
    const double* n = &m.normal[3 * static_cast<std::size_t>(r)];
    const double nn = std::sqrt(vec_dot(n, n));
    const double big_r = k.radius;
    bool slid = false;
    // Sliding needs a surface normal clearly different from the axis. Above 0.99, within about 8
    // degrees, the surface is nearly square to the hole and a radial move already stays close to
    // it.
    if (k.rim == 0 && nn > 0.0 && std::fabs(vec_dot(a, n)) < 0.99) {
        double t[3];
        vec_cross(a, n, t);
        double length = 0.0;
        vec_normalize(t, length);
        const double b = vec_dot(t, y);
        // t is perpendicular to the axis and to the normal, so a step s along it changes neither
        // the axial position nor leaves the tangent plane. The step solves |y + s t| = R. A
        // negative q means that this line does not reach the circle, and the radial move follows.
        const double q = big_r * big_r - rr * rr + b * b;
        if (q >= 0.0) {
            // Picks the shorter of the two solutions. With R = 5, rr = 3 and b = 3, q is 25 and s
            // is 5 - 3 = 2, which brings the distance to 5; the other solution would be -8.
            const double s = b > 0.0 ? std::sqrt(q) - b : -(std::sqrt(q) + b);
            for (int j = 0; j < 3; ++j)
                x[j] += s * t[j];
            slid = true;
        }
    }
    if (!slid)
        for (int j = 0; j < 3; ++j)
            x[j] += (big_r - rr) * y[j] / rr;
    if (k.rim == 1) {
        double best = 1.0e20;
        // Starts as the moved position, so a node whose axis line meets no suitable face stays
        // there.
        double hit[3] = {x[0], x[1], x[2]};
        const double from[3] = {x[0], x[1], x[2]};
        for (std::size_t f = 0; f < m.faces.size(); ++f) {
            // Looks only at original faces within 60 degrees of the node's normal, which leaves
            // out the opposite side of the part. A node with a zero normal fails this for all
            // faces and is not projected.
            if (vec_dot(&m.face_normal0[3 * f], n) < 0.5) continue;
            const std::int32_t* s = m.faces[f].s;
            const double *p1 = m.at(m.x0, s[0]), *p2 = m.at(m.x0, s[1]), *p3 = m.at(m.x0, s[2]);
            triangle_line_nearest_hit(p1, p2, p3, from, a, best, hit);
            // A quadrilateral is tested as two triangles split along the diagonal from corner 1 to
            // 3. best and hit carry over between the calls, so the nearest hit of all faces
            // remains.
            if (s[3] != s[2])
                triangle_line_nearest_hit(p1, p3, m.at(m.x0, s[3]), from, a, best, hit);
        }
        std::copy(hit, hit + 3, x);
    }
    marking[static_cast<std::size_t>(r)] = hole;
    record_marks[static_cast<std::size_t>(r - 1)] = hole;
}

void echo_command(const Command& k) {
    echo_string(echo_label("  TITLE"), k.title, 30, 40);
    echo_title(echo_label("  Command ID"), k.id, 30, 1);
    echo_string(echo_label("  Entity type"), entity_type_name(k.type), 30, 10);
    echo_title(echo_label("  Entity ID"), k.entity, 30, 1);
    echo_title(echo_label("  Table ID"), k.table_id, 30, 1);
    echo_real(echo_label("  Hole diameter"), 2.0 * k.radius, 30);
    echo_real(echo_label("  Hole length"), k.length, 30);
    echo_real(echo_label("  Trim padding"), k.pad, 30);
    echo_title(echo_label("  Number of holes"), k.rows, 30, 1);
    echo_blank();
}

// Runs the two sweeps for one command, then rebuilds the element lists of m. One record per table
// row is appended to holes, which goes on growing over the commands.
void command_apply(Mesh& m, const Command& k, std::vector<double>& holes) {
    // Parts and the selection.
    std::vector<std::int32_t> parts;
    if (k.type == kTypePart) {
        parts.push_back(k.entity);
    } else if (k.type == kTypePartSet) {
        std::int32_t id = k.entity;
        part_set_parts(parts, id, 0);
        if (parts.empty())
            msg_error_entity(kTrimHoleKeyword, k.number, 2, 2, kMsgInvalidPartSet, 1, k.entity,
                             k.include, 0);
    }
    Selection s;
    s.node.assign(static_cast<std::size_t>(m.n) + 1, 0);
    const auto select = [&](std::vector<Element>& list, std::vector<Element*>& out) {
        for (Element& e : list)
            if (std::find(parts.begin(), parts.end(), e.part()) != parts.end()) {
                out.push_back(&e);
                e.each_node([&](std::int32_t id) {
                    if (const std::int32_t r = m.rec(id); r != 0)
                        s.node[static_cast<std::size_t>(r)] = 1;
                });
            }
    };
    select(m.tets, s.tets);
    select(m.hexes, s.hexes);
    select(m.prisms, s.prisms);
    for (Element& e : m.hexes)
        e.edge = 0;

    // marking tells which row's hole a node lies in and is complete before any cut; cutting is
    // filled row by row as holes are made and reveals overlaps. rim is cleared for every row.
    std::vector<std::int32_t> marking(static_cast<std::size_t>(m.n) + 1, 0);
    std::vector<std::int32_t> cutting(static_cast<std::size_t>(m.n) + 1, 0);
    std::vector<std::uint8_t> rim(static_cast<std::size_t>(m.n) + 1, 0);
    const auto mark_of = [&](std::vector<std::int32_t>& v, std::int32_t id) -> std::int32_t {
        const std::int32_t r = m.rec(id);
        return r == 0 ? 0 : v[static_cast<std::size_t>(r)];
    };
    const auto rim_set = [&](std::int32_t id) {
        if (const std::int32_t r = m.rec(id); r != 0) rim[static_cast<std::size_t>(r)] = 1;
    };
    const auto rim_of = [&](std::int32_t id) {
        const std::int32_t r = m.rec(id);
        return r != 0 && rim[static_cast<std::size_t>(r)] != 0;
    };

    // Marking sweep: which row's hole each node lies in.
    for (std::int32_t i = 1; i <= k.rows; ++i) {
        double p[3], a[3];
        row_hole(k, i, p, a);
        const std::int32_t u = nearest_selected(m, s, p);
        const std::vector<Face> around = u == 0 ? std::vector<Face>{} : faces_around(s, u);
        // Without a given direction, the hole runs against the mean normal of the outer faces
        // around the nearest node, that is into the part.
        if (vec_dot(a, a) == 0.0) {
            double sum[3] = {0.0, 0.0, 0.0};
            for (const Face& f : around) {
                if (f.count != 1) continue;
                double nf[3];
                face_unit_normal(m, m.x, f.s, nf);
                for (int j = 0; j < 3; ++j)
                    sum[j] += nf[j];
            }
            double length = 0.0;
            vec_normalize(sum, length);
            for (int j = 0; j < 3; ++j)
                a[j] = -sum[j];
        }
        // Later rows overwrite earlier ones here; overlaps are reported in the cutting sweep, not
        // in this one.
        for (std::int32_t r = 1; r <= m.n; ++r)
            if (s.node[static_cast<std::size_t>(r)] != 0 &&
                in_hole(&m.x[3 * static_cast<std::size_t>(r)], p, a, k))
                marking[static_cast<std::size_t>(r)] = i;
    }

    // Cutting sweep: each row's hole made in turn.
    for (std::int32_t i = 1; i <= k.rows; ++i) {
        double p[3], a[3];
        row_hole(k, i, p, a);
        const std::int32_t u = nearest_selected(m, s, p);
        const std::vector<Face> around = u == 0 ? std::vector<Face>{} : faces_around(s, u);
        // Unlike the marking sweep, this takes the normal of the one outer face whose centre is
        // nearest the entry point, so at an edge of the part the direction follows the face that
        // is drilled and not an average over the edge.
        if (vec_dot(a, a) == 0.0) {
            double best = 1.0e20;
            for (const Face& f : around) {
                if (f.count != 1) continue;
                const int corners = f.s[3] == 0 || f.s[3] == f.s[2] ? 3 : 4;
                double c[3] = {0.0, 0.0, 0.0};
                for (int k2 = 0; k2 < corners; ++k2)
                    for (int j = 0; j < 3; ++j)
                        c[j] += m.at(m.x, f.s[k2])[j] / corners;
                const double d =
                    std::sqrt((c[0] - p[0]) * (c[0] - p[0]) + (c[1] - p[1]) * (c[1] - p[1]) +
                              (c[2] - p[2]) * (c[2] - p[2]));
                if (d < best) {
                    best = d;
                    double nf[3];
                    face_unit_normal(m, m.x, f.s, nf);
                    for (int j = 0; j < 3; ++j)
                        a[j] = -nf[j];
                }
            }
        }
        // Numbers from 1 over all commands, and equals the position of the record inserted below.
        const std::int32_t hole =
            static_cast<std::int32_t>(holes.size() / kTrimHoleRecordReals) + 1;
        std::array<double, kTrimHoleRecordReals> record{};
        std::copy(p, p + 3, record.begin());
        std::copy(a, a + 3, record.begin() + 3);
        record[6] = k.radius;
        holes.insert(holes.end(), record.begin(), record.end());

        std::int32_t inside = 0;
        for (std::int32_t r = 1; r <= m.n; ++r) {
            if (s.node[static_cast<std::size_t>(r)] == 0 ||
                !in_hole(&m.x[3 * static_cast<std::size_t>(r)], p, a, k))
                continue;
            // The node was already inside the hole of an earlier row of this command, so the two
            // holes overlap.
            if (cutting[static_cast<std::size_t>(r)] != 0)
                msg_error(kTrimHoleKeyword, k.number, 2, 3, kMsgIntersecting, 1);
            cutting[static_cast<std::size_t>(r)] = i;
            ++inside;
        }
        std::fill(rim.begin(), rim.end(), 0);

        // No node lies inside, so the sweep over cut nodes below would find nothing. The elements
        // pierced by the axis are removed here instead, and their corners become the rim.
        if (inside == 0) {
            // A hole narrower than the elements: those its axis pierces go.
            double lo[3], hi[3];
            for (int j = 0; j < 3; ++j) {
                lo[j] = std::min(p[j], p[j] + k.length * a[j]);
                hi[j] = std::max(p[j], p[j] + k.length * a[j]);
            }
            for (const auto* list : {&s.tets, &s.hexes, &s.prisms})
                for (Element* e : *list) {
                    std::int32_t c[8];
                    const int nc = e->corners(c);
                    double corner[24];
                    double blo[3] = {1.0e20, 1.0e20, 1.0e20}, bhi[3] = {-1.0e20, -1.0e20, -1.0e20};
                    for (int q = 0; q < nc; ++q)
                        for (int j = 0; j < 3; ++j) {
                            corner[3 * q + j] = m.at(m.x, c[q])[j];
                            blo[j] = std::min(blo[j], corner[3 * q + j]);
                            bhi[j] = std::max(bhi[j], corner[3 * q + j]);
                        }
                    // The box around the axis segment rules out most elements before the costlier
                    // point tests.
                    bool overlap = true;
                    for (int j = 0; j < 3; ++j)
                        overlap = overlap && blo[j] <= hi[j] && bhi[j] >= lo[j];
                    if (!overlap) continue;
                    // Tests 20 points from the entry to the far end, length / 19 apart: for a
                    // length of 38, one every 2 units.
                    for (int q = 0; q < 20; ++q) {
                        const double t = q * k.length / 19.0;
                        const double pt[3] = {p[0] + t * a[0], p[1] + t * a[1], p[2] + t * a[2]};
                        if (linear_element_contains_point(e->kind, corner, pt) == 0) continue;
                        for (int c2 = 0; c2 < nc; ++c2)
                            rim_set(c[c2]);
                        // An id of 0 is final, because the sign change in the next sweep leaves it
                        // 0.
                        e->id() = 0;
                        break;
                    }
                }
        }

        // Every element with a node in this hole: removed unless it also reaches another hole.
        each_element(m, [&](Element& e) {
            bool examined = false, clear = true;
            e.each_node([&](std::int32_t id) {
                examined = examined || mark_of(cutting, id) == i;
                const std::int32_t mk = mark_of(marking, id);
                clear = clear && !(mk > 0 && mk != i);
            });
            if (!examined) return;
            // For an element to be removed, the nodes outside the hole become rim. For one that
            // also reaches another hole it is the reverse: it stays, and its nodes inside this
            // hole are pushed out to the wall.
            e.each_node([&](std::int32_t id) {
                if ((mark_of(cutting, id) != i) == clear) rim_set(id);
            });
            // The sign carries the decision while the number is preserved, and the element stays
            // in its list so that the pointers in s remain valid for the next rows.
            e.id() = clear ? -std::abs(e.id()) : std::abs(e.id());
        });

        // Nodes move only after all elements have been examined, once per node however many
        // elements share it.
        for (std::int32_t r = 1; r <= m.n; ++r)
            if (rim[static_cast<std::size_t>(r)] != 0) rim_place(m, r, p, a, k, hole, marking);

        for (Element* e : s.tets) {
            std::int32_t c[8];
            e->corners(c);
            // All four corners belong to the rim of this hole, so nothing of the element reaches
            // away from the wall.
            if (std::all_of(c, c + 4, rim_of)) e->id() = 0;
        }
        for (Element* e : s.hexes) {
            std::int32_t c[8];
            e->corners(c);
            int off[2], count = 0, on = 0;
            for (int q = 0; q < 8; ++q) {
                if (rim_of(c[q]))
                    ++on;
                else if (count < 2)
                    off[count++] = q;
            }
            // Six corners on the rim and two off it leave a wedge if the two form an edge. Two
            // corners that are not joined by an edge match no entry of kHexEdges, and the element
            // stays a hexahedron.
            if (on != 6) continue;
            for (int edge = 0; edge < 12; ++edge)
                if ((kHexEdges[edge][0] == off[0] && kHexEdges[edge][1] == off[1]) ||
                    (kHexEdges[edge][0] == off[1] && kHexEdges[edge][1] == off[0]))
                    e->edge = edge + 1;
        }
    }

    // Hexahedra kept by one edge become pentahedra; removed elements go.
    std::vector<Element> kept;
    for (Element& e : m.hexes) {
        if (e.edge == 0) {
            kept.push_back(e);
            continue;
        }
        Element wedge;
        wedge.kind = 7;
        wedge.w[0] = e.w[0];
        wedge.w[1] = e.w[1];
        // kWedge counts local nodes from 1 and node 1 is stored in w[2], hence the + 1 on the
        // source side.
        for (int f = 0; f < 8; ++f)
            wedge.w[static_cast<std::size_t>(f) + 2] =
                e.w[static_cast<std::size_t>(kWedge[e.edge - 1][f]) + 1];
        m.prisms.push_back(wedge);
    }
    m.hexes = std::move(kept);
    // Has to follow the conversion: a wedge made from a removed hexahedron inherits its zero or
    // negative id and is dropped here too. Later commands then see positive ids only.
    for (auto* list : {&m.tets, &m.hexes, &m.prisms})
        list->erase(
            std::remove_if(list->begin(), list->end(), [](Element& e) { return e.id() <= 0; }),
            list->end());
}

void records_write(std::int32_t keyword, const std::vector<Element>& list, std::int32_t width) {
    const NamedArray<Pool::i> slot = sub(ip_ikey, keyword);
    // A negative length with no data takes the old content off the slot, so the list replaces the
    // records and is not added behind them.
    const std::int64_t used = used_length(slot);
    if (used > 0)
        db_append(ip_ikey, keyword, static_cast<const std::int32_t*>(nullptr),
                  -static_cast<std::int32_t>(used));
    for (const Element& e : list)
        db_append(ip_ikey, keyword, e.w.data(), width);
    keyword_counts[static_cast<std::size_t>(keyword - 1)] = static_cast<std::int32_t>(list.size());
}

} // namespace

std::vector<std::int32_t>& trim_hole_record_marks() {
    return record_marks;
}

void trim_holes_reset() {
    record_marks.clear();
}

void trim_holes() {
    const std::int32_t commands = cmd::count(kTrimHoleKeyword);
    // Without commands or nodes nothing is touched, including record_marks.
    if (commands == 0 || cmd::count(kNodeKeyword) == 0) return;
    constexpr std::string_view kTitle = "[ TRIM HOLES ]";
    echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
    echo_blank();
    // Loaded once for all commands, so normals and original faces refer to the mesh before the
    // first hole.
    Mesh m = mesh_load();
    node_id_max = std::max(node_id_max, m.map.largest_id());
    record_marks.assign(static_cast<std::size_t>(m.n), 0);
    std::vector<double> holes;
    for (std::int32_t c = 1; c <= commands; ++c) {
        const Command k = command_read(c);
        command_apply(m, k, holes);
        echo_command(k);
    }
    // Only coordinates are written: the node records keep their number and order, also where no
    // element uses a node any more, and that keeps record_marks aligned with them.
    for (std::int32_t r = 1; r <= m.n; ++r)
        for (int j = 0; j < 3; ++j)
            node_record_real(r, j + 1) = m.x[3 * static_cast<std::size_t>(r) + j];
    keyword_record_sizes[kPrismKeyword - 1].ints = 10;
    if (!m.tets.empty() || cmd::count(kTetKeyword) > 0) records_write(kTetKeyword, m.tets, 6);
    records_write(kHexKeyword, m.hexes, 10);
    records_write(kPrismKeyword, m.prisms, 10);
    // Follows the record writes, which set the new counts. The index is the element kind minus
    // one: 0 tetrahedra, 1 hexahedra, 6 pentahedra.
    element_counts.solid[0] = cmd::count(kTetKeyword);
    element_counts.solid[1] = cmd::count(kHexKeyword);
    element_counts.solid[6] = cmd::count(kPrismKeyword);
    const std::int64_t reals = static_cast<std::int64_t>(holes.size());
    // The array is enlarged when it is too short for the hole records and never shrunk.
    if (room(ip_trim_rhole) < reals) db_resize(ip_trim_rhole, 0, reals - room(ip_trim_rhole));
    std::copy(holes.begin(), holes.end(), ptr(ip_trim_rhole));
}

// Needs node_total, the node id table and node_u2k_map to be filled, and the marks of trim_holes
// to be still present.
void trim_hole_marks_install() {
    const std::int32_t n = node_total;
    if (room(ip_trim_nhole) < n) db_resize(ip_trim_nhole, 0, n - room(ip_trim_nhole));
    for (std::int32_t k = 1; k <= n; ++k) {
        const std::int32_t r = node_u2k_map.value(at(ip_node_i2u, k));
        // A node without a record in the marked range gets 0, which also covers runs in which
        // trim_holes left record_marks empty.
        at(ip_trim_nhole, k) = r >= 1 && static_cast<std::size_t>(r) <= record_marks.size()
                                   ? record_marks[static_cast<std::size_t>(r - 1)]
                                   : 0;
    }
}

} // namespace tervane
