/*
 * Splits the elements of a part that is one element thick into stacked sub-layers taken from a
 * table. For one command at a time, plan_command reads the input, grows the part surface from the
 * node nearest the given point and counts the planes, nodes and elements to add, without writing
 * to the records. apply then appends them from the same Plan, and subdivide_part_thickness
 * compares the grown lengths with the counted ones before it raises the global counts. The node
 * loop and the element loop both number planes through Row and plane_of, so a change to one has to
 * suit the other.
 */
#include "mesh/subdivide_thickness.hpp"

#include "core/command_source.hpp"
#include "core/echo.hpp"
#include "core/include_transforms.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "core/vector_tensor.hpp"
#include "input/field_reader.hpp"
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
#include <limits>
#include <string>
#include <vector>

namespace tervane {

namespace {

// Words stored per command. Word j of command c sits at (c - 1) * kInts + j with both counted from
// 1, so the part id (word 2) of command 2 is word 9.
constexpr std::int32_t kInts = 7;
constexpr std::int32_t kReals = 3;
constexpr std::int32_t kTitleLength = 160;
constexpr std::int32_t kHexKeyword = 3;
constexpr std::int32_t kPrismKeyword = 34;
constexpr std::int32_t kElementInts = 10;
constexpr std::int32_t kTableColumns = 5;
constexpr std::int32_t kMsgInvalidPart = 1;
constexpr std::int32_t kMsgInvalidNode = 16;
constexpr std::int32_t kMsgInvalidTable = 216;
constexpr std::int32_t kMsgTableColumns = 255;

// Faces (local nodes from 0) and the node across the thickness per surface face pair.
constexpr int kHexFaces[6][4] = {{0, 4, 7, 3}, {1, 2, 6, 5}, {0, 1, 5, 4},
                                 {3, 7, 6, 2}, {0, 3, 2, 1}, {4, 5, 6, 7}};
// Row (surface - 1) / 2 serves both faces of an opposite pair, so kHexFaces has to keep opposite
// faces next to each other. For face 3, {0, 1, 5, 4}, row 1 maps 0 to 3, 1 to 2, 5 to 6 and 4 to
// 7, the corners of face 4. Each row is its own inverse, so the same lookup leads from the surface
// to the far side and back.
constexpr int kHexAcross[3][8] = {
    {1, 0, 3, 2, 5, 4, 7, 6}, {3, 2, 1, 0, 7, 6, 5, 4}, {4, 5, 6, 7, 0, 1, 2, 3}};
// Triangles 4 and 5 as quadrilaterals with a repeated last node (the triangle normal).
constexpr int kPrismFaces[2][4] = {{0, 1, 4, 4}, {2, 3, 5, 5}};
// Maps the triangle {0, 1, 4} to {3, 2, 5} and back. One row is enough because a pentahedron takes
// part only with its triangles, faces 4 and 5.
constexpr int kPrismAcross[6] = {3, 2, 1, 0, 5, 4};

// A copy of one element record: w[0] is the id, w[1] the part, and the nodes start at w[2]. apply
// builds the sub-layers from these copies, so overwriting an element's record there does not
// change the nodes it still has to read.
struct Element {
    std::int32_t keyword = 0;
    std::int32_t record = 0;
    std::array<std::int32_t, kElementInts> w{};
    std::int32_t surface = 0; // face number from 1; 0 not on the surface
    bool hex() const { return keyword == kHexKeyword; }
    std::int32_t node(int local) const { return w[static_cast<std::size_t>(local) + 2]; }
    // f counts from 1, as surface does. For a pentahedron it must be 4 or 5, since kPrismFaces
    // holds just those two.
    const int* face(std::int32_t f) const { return hex() ? kHexFaces[f - 1] : kPrismFaces[f - 4]; }
    int face_nodes() const { return hex() ? 4 : 3; }
    // Needs surface to be set. With surface 0, (0 - 1) / 2 truncates to 0 and a hexahedron would
    // silently use the first face pair, so call it for members of Plan::elements.
    int across(int local) const {
        return hex() ? kHexAcross[(surface - 1) / 2][local] : kPrismAcross[local];
    }
    int corners() const { return hex() ? 8 : 6; }
};

// One table row as planned. Plane k lies at k / layers of the row's thickness, so k = 0 is its
// near side and k = layers its far side. A row with part 0 makes no elements and keeps the range 0
// to -1, which is empty.
struct Row {
    std::int32_t part = 0;
    double thickness = 0.0;
    std::int32_t layers = 1;
    std::int32_t shared = 0;
    std::int32_t first_plane = 0, last_plane = -1; // planes k made by the row
    std::int32_t base = 0;                         // global number of its first plane
    bool closes = false; // its last sub-layer ends on the elements' own opposite nodes
};

// Table cells are reals, also where they hold ids or flags. Halves go away from zero: 2.5 gives 3
// and -2.5 gives -3.
std::int32_t round_half_away(double v) {
    return static_cast<std::int32_t>(std::round(v));
}

// The plan of one command on the records as they stand.
struct Plan {
    std::int32_t number = 0;
    std::int32_t id = 0, part = 0, table_id = 0, mode = 0, include = 0;
    double point[3] = {0.0, 0.0, 0.0};
    std::string title;
    NodeRecordMap map;
    std::vector<Element> elements;            // surface hexahedra, then surface pentahedra
    std::vector<std::int32_t> surface_number; // per node record, 0 off the surface
    std::vector<std::int32_t> across;         // per node record: record across the thickness
    // Also the stride of the new node ids: every plane takes this many consecutive ids.
    std::int32_t surface_nodes = 0;
    std::int32_t table = 0;
    std::vector<Row> rows;
    std::int32_t planes = 0;
    std::int32_t sublayers = 0; // L
    // The element counts first hold the surface elements and are then multiplied by L - 1, so that
    // on return they are the numbers to add.
    std::int64_t nodes = 0, hexahedra = 0, pentahedra = 0;
};

double node_x(std::int32_t record, int j) {
    return node_record_real(record, j + 1);
}

// Unit normal from the cross product of the face's diagonals, which also suits warped
// quadrilaterals. For a triangle the repeated last node turns the second diagonal into an edge,
// and the result is still the triangle's normal with the same orientation. All corners need a node
// record, which plan_command checks beforehand.
void face_normal(const Plan& p, const Element& e, std::int32_t f, double n[3]) {
    const int* l = e.face(f);
    double x[4][3];
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 3; ++j)
            x[k][j] = node_x(p.map.record(e.node(l[k])), j);
    const double a[3] = {x[2][0] - x[0][0], x[2][1] - x[0][1], x[2][2] - x[0][2]};
    const double b[3] = {x[3][0] - x[1][0], x[3][1] - x[1][1], x[3][2] - x[1][2]};
    vec_cross(a, b, n);
    double length = 0.0;
    vec_normalize(n, length);
}

// Returns the elements of the part in record order. The start element and the order of the
// appended elements follow from that order.
std::vector<Element> part_elements(std::int32_t keyword, std::int32_t part) {
    std::vector<Element> list;
    const std::int32_t records = cmd::count(keyword);
    for (std::int32_t r = 1; r <= records; ++r) {
        if (cmd::int_word(keyword, std::int64_t{r - 1} * kElementInts + 2) != part) continue;
        Element e;
        e.keyword = keyword;
        e.record = r;
        for (std::int32_t j = 0; j < kElementInts; ++j)
            e.w[static_cast<std::size_t>(j)] =
                cmd::int_word(keyword, std::int64_t{r - 1} * kElementInts + j + 1);
        list.push_back(e);
    }
    return list;
}

// Steps up to the counts: the surface, its nodes, the table rows and their planes.
Plan plan_command(std::int32_t c) {
    Plan p;
    p.number = c;
    const auto iw = [c](std::int32_t j) {
        return cmd::int_word(kSubdivideKeyword, std::int64_t{c - 1} * kInts + j);
    };
    p.id = iw(1);
    p.part = iw(2);
    p.table_id = iw(3);
    p.mode = iw(4);
    p.include = iw(7);
    for (int j = 0; j < 3; ++j)
        p.point[j] = cmd::real_word(kSubdivideKeyword, std::int64_t{c - 1} * kReals + j + 1);
    if (p.include != 0) include_point_transform(p.point, p.include);
    std::int32_t has_text = 0;
    p.title = title_normalize(
        cmd::text(kSubdivideKeyword, std::int64_t{kTitleLength} * (c - 1) + 1, kTitleLength),
        kTitleLength, has_text);
    // Built anew for each command, because an earlier command may have appended nodes that this
    // one has to find.
    p.map.build();
    const std::int32_t n = cmd::count(kNodeKeyword);

    std::vector<Element> hexes = part_elements(kHexKeyword, p.part);
    std::vector<Element> prisms = part_elements(kPrismKeyword, p.part);
    if (hexes.empty() && prisms.empty())
        msg_error_entity(kSubdivideKeyword, c, 2, 1, kMsgInvalidPart, 1, p.part, p.include, 3);
    std::vector<std::uint8_t> in_part(static_cast<std::size_t>(n) + 1, 0);
    for (const auto* list : {&hexes, &prisms})
        for (const Element& e : *list)
            for (int k = 0; k < e.corners(); ++k) {
                // The geometry below needs every corner.
                const std::int32_t r = p.map.record(e.node(k));
                if (r == 0)
                    msg_error_entity(kSubdivideKeyword, c, 2, 1, kMsgInvalidNode, 1, e.node(k),
                                     p.include, 1);
                in_part[static_cast<std::size_t>(r)] = 1;
            }

    // The part node nearest the point; of equal distances the first record.
    std::int32_t start = 0;
    double best = 1.0e20;
    for (std::int32_t r = 1; r <= n; ++r) {
        if (in_part[static_cast<std::size_t>(r)] == 0) continue;
        double d2 = 0.0;
        for (int j = 0; j < 3; ++j)
            d2 += (node_x(r, j) - p.point[j]) * (node_x(r, j) - p.point[j]);
        if (std::sqrt(d2) < best) {
            best = std::sqrt(d2);
            start = r;
        }
    }
    const std::int32_t start_id = start == 0 ? 0 : node_record_id(start);
    const auto has = [start_id](const Element& e, int count) {
        for (int k = 0; k < count; ++k)
            if (e.node(k) == start_id) return true;
        return false;
    };

    // Start faces and the normals they leave at their nodes.
    std::vector<double> normal(3 * (static_cast<std::size_t>(n) + 1), 0.0);
    std::vector<std::uint8_t> on_surface(static_cast<std::size_t>(n) + 1, 0);
    // Writes the normal at the face's corners and replaces what an earlier face left there, so a
    // node shared by two faces ends with the normal of the last one stored.
    const auto store = [&](const Element& e, std::int32_t f, const double m[3]) {
        const int* l = e.face(f);
        for (int k = 0; k < e.face_nodes(); ++k) {
            const std::int32_t r = p.map.record(e.node(l[k]));
            if (r == 0) continue;
            for (int j = 0; j < 3; ++j)
                normal[3 * static_cast<std::size_t>(r) + j] = m[j];
        }
    };
    // The first hexahedron in record order that holds the start node supplies the start faces.
    // Pentahedra are looked at only when no hexahedron holds it.
    const auto hex_start =
        std::find_if(hexes.begin(), hexes.end(), [&](const Element& e) { return has(e, 8); });
    if (hex_start != hexes.end()) {
        for (std::int32_t f = 1; f <= 6; ++f) {
            const int* l = hex_start->face(f);
            if (std::none_of(l, l + 4, [&](int k) { return hex_start->node(k) == start_id; }))
                continue;
            // A face shared with another hexahedron of the part lies inside it.
            bool inner = false;
            for (const Element& o : hexes) {
                if (&o == &*hex_start || inner) continue;
                for (std::int32_t g = 1; g <= 6 && !inner; ++g) {
                    int common = 0;
                    for (int a = 0; a < 4; ++a)
                        for (int b = 0; b < 4; ++b)
                            common += hex_start->node(l[a]) == o.node(o.face(g)[b]) ? 1 : 0;
                    // Neighbours joined along an edge have two ids in common and do not hide the
                    // face; three or more matches count as a joined face.
                    inner = common >= 3;
                }
            }
            if (inner) continue;
            double m[3];
            face_normal(p, *hex_start, f, m);
            store(*hex_start, f, m);
        }
    } else {
        for (const Element& e : prisms) {
            if (!has(e, 8)) continue;
            // The first triangle holding the start node is taken and the search ends, so a
            // pentahedron supplies a single start face.
            for (std::int32_t f = 4; f <= 5; ++f) {
                const int* l = e.face(f);
                if (std::none_of(l, l + 3, [&](int k) { return e.node(k) == start_id; })) continue;
                double m[3];
                face_normal(p, e, f, m);
                store(e, f, m);
                break;
            }
            break;
        }
    }

    // Growth over faces whose normal agrees with one stored at their nodes. Each sweep that
    // goes on assigns at least one more element, so the sweeps are bounded by the elements.
    const auto sweep = [&](std::vector<Element>& list, std::int32_t f0, std::int32_t f1) {
        std::int32_t assigned = 0;
        for (Element& e : list) {
            if (e.surface != 0) continue;
            for (std::int32_t f = f0; f <= f1; ++f) {
                double m[3];
                face_normal(p, e, f, m);
                const int* l = e.face(f);
                // The normals have unit length, so a product above 0.5 accepts faces turned by
                // less than 60 degrees from a stored normal. A node without a stored normal holds
                // zeros and gives 0, which keeps the growth connected to the start faces.
                bool agrees = false;
                for (int k = 0; k < e.face_nodes() && !agrees; ++k) {
                    const std::int32_t r = p.map.record(e.node(l[k]));
                    if (r != 0) agrees = vec_dot(m, &normal[3 * static_cast<std::size_t>(r)]) > 0.5;
                }
                if (!agrees) continue;
                // When several faces of one element agree, surface keeps the last of them, the
                // element is counted once, and the nodes of each agreeing face enter on_surface.
                if (e.surface == 0) ++assigned;
                e.surface = f;
                store(e, f, m);
                for (int k = 0; k < e.face_nodes(); ++k)
                    if (const std::int32_t r = p.map.record(e.node(l[k])); r != 0)
                        on_surface[static_cast<std::size_t>(r)] = 1;
            }
        }
        return assigned;
    };
    // A normal stored late in a pass can admit an element that stands earlier in the list, so
    // passes repeat until neither list gains an element.
    while (sweep(hexes, 1, 6) + sweep(prisms, 4, 5) > 0) {
    }
    for (const auto* list : {&hexes, &prisms})
        for (const Element& e : *list)
            if (e.surface != 0) p.elements.push_back(e);
    for (const Element& e : p.elements)
        (e.hex() ? p.hexahedra : p.pentahedra) += 1;

    // Numbers the surface nodes 1, 2, 3 and so on in record order. apply walks the nodes in the
    // same order, which makes its id formula match the order in which the new nodes are appended.
    p.surface_number.assign(static_cast<std::size_t>(n) + 1, 0);
    for (std::int32_t r = 1; r <= n; ++r)
        if (on_surface[static_cast<std::size_t>(r)] != 0)
            p.surface_number[static_cast<std::size_t>(r)] = ++p.surface_nodes;

    // The layer table.
    p.table = table_u2i(p.table_id);
    if (p.table == 0)
        msg_error_entity(kSubdivideKeyword, c, 2, 2, kMsgInvalidTable, 1, p.table_id, 0, 0);
    // Words of the table record used here: 2 the column count, 3 the row count, 4 the index of the
    // first value, 5 the include index.
    const auto tw = [&](std::int32_t j) {
        return at(ip_table_idata, std::int64_t{kTableRecordWords} * (p.table - 1) + j);
    };
    if (tw(2) != kTableColumns)
        msg_error_entity(kSubdivideKeyword, c, 2, 2, kMsgTableColumns, 1, p.table_id, 0, 0);
    const std::int32_t rows = tw(3), first_value = tw(4), table_include = tw(5);
    std::int32_t node_offset = 0, element_offset = 0, part_offset = 0;
    include_id_offsets(node_offset, element_offset, part_offset, table_include);
    // Values are stored row by row with r and col from 1: row 2, column 3 is at first_value + 5 +
    // 2.
    const auto cell = [&](std::int32_t r, std::int32_t col) {
        return at(ip_table_val, first_value + std::int64_t{r - 1} * kTableColumns + col - 1);
    };
    std::int32_t last_layer = 0;
    for (std::int32_t r = 1; r <= rows; ++r) {
        Row row;
        row.part = round_half_away(cell(r, 1));
        // Part 0 marks a row without elements, so it must not be shifted by the include offset.
        // Once the loop ends, last_layer is the last row that has a part, or 0.
        if (row.part != 0) {
            row.part += part_offset;
            last_layer = r;
            if (part_u2i(row.part, 0) == 0)
                msg_error_entity(kTableKeyword, p.table, r + 1, 1, kMsgInvalidPart, 1, row.part,
                                 table_include, 3);
        }
        row.thickness = cell(r, 2);
        // An empty or negative cell counts as one sub-layer; apply divides by this number.
        row.layers = std::max(round_half_away(cell(r, 3)), 1);
        row.shared = round_half_away(cell(r, 4));
        p.rows.push_back(row);
    }
    for (std::int32_t r = 1; r <= rows; ++r) {
        Row& row = p.rows[static_cast<std::size_t>(r - 1)];
        row.base = p.planes;
        if (row.part == 0) continue;
        // A last layer that would share its far plane with no later layer closes on the
        // elements' own opposite nodes, as the last row does.
        row.closes = r == last_layer && (r == rows || row.shared == 1);
        // The near plane of the first row is the existing surface, so its new planes start at k =
        // 1. Later rows make their own plane 0.
        row.first_plane = r == 1 ? 1 : 0;
        // Take rows of 2 and 3 sub-layers. With shared 1 the first makes plane 1 and the second
        // planes 0 to 2: 4 planes for 5 sub-layers joined throughout. With shared 0 the first also
        // makes its plane 2, giving 5 planes, and the two layers meet at separate nodes in the
        // same place.
        row.last_plane = row.closes || r == rows ? row.layers - 1 : row.layers - row.shared;
        // A first row of one sub-layer with shared 1 has the range 1 to 0, which adds no plane.
        p.planes += std::max(row.last_plane - row.first_plane + 1, 0);
        p.sublayers += row.layers;
    }
    // No row has a part: the element counts are cleared and nodes is still 0, so the caller skips
    // apply and its length checks hold on unchanged records.
    if (p.sublayers == 0) {
        p.hexahedra = p.pentahedra = 0;
        return p;
    }
    p.nodes = std::int64_t{p.planes} * p.surface_nodes;
    // One sub-layer of each element reuses the element's own record, so 40 hexahedra in 5
    // sub-layers add 160, not 200.
    p.hexahedra *= p.sublayers - 1;
    p.pentahedra *= p.sublayers - 1;
    return p;
}

// Global plane number of plane k of row r, following a shared far plane into the next layer.
std::int32_t plane_of(const Plan& p, std::int32_t r, std::int32_t k) {
    const Row& row = p.rows[static_cast<std::size_t>(r - 1)];
    return row.base + k - row.first_plane;
}

void apply(Plan& p) {
    // Taken before anything is appended, so the loops below run over the old nodes and never over
    // the new ones.
    const std::int32_t n = cmd::count(kNodeKeyword);
    p.across.assign(static_cast<std::size_t>(n) + 1, 0);
    for (const Element& e : p.elements)
        for (int k = 0; k < e.corners(); ++k)
            if (const std::int32_t r = p.map.record(e.node(k)); r != 0)
                p.across[static_cast<std::size_t>(r)] = p.map.record(e.node(e.across(k)));

    // Node planes.
    const std::int32_t id0 = p.map.largest_id();
    // In mode 1 a row whose thickness is not positive takes what this sum leaves of the length at
    // each node.
    double total = 0.0;
    for (const Row& row : p.rows)
        total += row.thickness;
    // Distance from the surface to the near side of the current row, kept per node because a row
    // that takes the remainder can differ in thickness from node to node. In the fraction mode the
    // single value in before is enough.
    std::vector<double> offset(static_cast<std::size_t>(n) + 1, 0.0);
    double before = 0.0;
    for (std::int32_t ri = 1; ri <= static_cast<std::int32_t>(p.rows.size()); ++ri) {
        const Row& row = p.rows[static_cast<std::size_t>(ri - 1)];
        for (std::int32_t k = row.first_plane; row.part != 0 && k <= row.last_plane; ++k) {
            // The position within the row is computed in single precision; computing it in double
            // would shift the written coordinates slightly.
            const float q = static_cast<float>(k) * (1.0f / static_cast<float>(row.layers));
            for (std::int32_t r = 1; r <= n; ++r) {
                if (p.surface_number[static_cast<std::size_t>(r)] == 0) continue;
                const std::int32_t y = p.across[static_cast<std::size_t>(r)];
                double x[3], d[3];
                for (int j = 0; j < 3; ++j) {
                    x[j] = node_x(r, j);
                    d[j] = node_x(y, j) - x[j];
                }
                double length = 0.0;
                double out[kNodeRecordReals] = {0.0, 0.0, 0.0, 0.0, 0.0};
                if (p.mode == 1) {
                    double u[3] = {d[0], d[1], d[2]};
                    vec_normalize(u, length);
                    // With a length of 10 and thicknesses 2, 0 and 3, total is 5 and the second
                    // row gets 10 - 5 = 5. Its plane 1 of 2 then lies at 2 + 5 * 0.5 = 4.5 from
                    // the surface.
                    const double s = offset[static_cast<std::size_t>(r)] +
                                     (row.thickness > 0.0 ? row.thickness : length - total) * q;
                    for (int j = 0; j < 3; ++j)
                        out[j] = x[j] + u[j] * s;
                } else {
                    // Fractions scale the whole vector to the opposite node. After a row of 0.25,
                    // plane 1 of 3 in a row of 0.75 lies at about 0.25 + 0.75 / 3 = 0.5 of the
                    // way.
                    for (int j = 0; j < 3; ++j)
                        out[j] = x[j] + d[j] * (before + row.thickness * q);
                }
                // Planes count from 0 and surface numbers from 1. With id0 = 100 and 20 surface
                // nodes, node 5 of plane 2 gets id 100 + 40 + 5 = 145. new_node below has to use
                // the same formula.
                const std::int32_t id = id0 + plane_of(p, ri, k) * p.surface_nodes +
                                        p.surface_number[static_cast<std::size_t>(r)];
                db_append(ip_ikey, kNodeKeyword, &id, 1);
                db_append(ip_rkey, kNodeKeyword, out, kNodeRecordReals);
            }
        }
        // The offset moves on by the full row only after the row's planes are placed, since those
        // are measured from its near side.
        if (p.mode == 1 && row.part != 0)
            for (std::int32_t r = 1; r <= n; ++r) {
                if (p.surface_number[static_cast<std::size_t>(r)] == 0) continue;
                double length = 0.0;
                for (int j = 0; j < 3; ++j) {
                    const double d =
                        node_x(p.across[static_cast<std::size_t>(r)], j) - node_x(r, j);
                    length += d * d;
                }
                length = std::sqrt(length);
                offset[static_cast<std::size_t>(r)] +=
                    row.thickness > 0.0 ? row.thickness : length - total;
            }
        before += row.thickness;
    }

    // Elements, sub-layer by sub-layer.
    const std::int32_t e0 = element_id_max;
    std::int32_t next_hex = e0, next_prism = e0 + static_cast<std::int32_t>(p.hexahedra);
    const auto new_node = [&](std::int32_t surface_record, std::int32_t plane) {
        return id0 + plane * p.surface_nodes +
               p.surface_number[static_cast<std::size_t>(surface_record)];
    };
    std::int32_t last_layer = 0;
    for (std::int32_t r = 1; r <= static_cast<std::int32_t>(p.rows.size()); ++r)
        if (p.rows[static_cast<std::size_t>(r - 1)].part != 0) last_layer = r;
    for (std::int32_t r = 1; r <= static_cast<std::int32_t>(p.rows.size()); ++r) {
        const Row& row = p.rows[static_cast<std::size_t>(r - 1)];
        if (row.part == 0) continue;
        for (std::int32_t i = 1; i <= row.layers; ++i)
            for (const bool hexes : {true, false})
                for (const Element& e : p.elements) {
                    if (e.hex() != hexes) continue;
                    std::array<std::int32_t, kElementInts> w{};
                    w[1] = row.part;
                    const int* l = e.face(e.surface);
                    std::array<bool, 8> near{};
                    for (int k = 0; k < e.face_nodes(); ++k)
                        near[static_cast<std::size_t>(l[k])] = true;
                    for (int k = 0; k < e.corners(); ++k) {
                        std::int32_t id = e.node(k);
                        // Corners on the surface face get plane i - 1 of the row, the near side of
                        // sub-layer i. The first sub-layer of the first row keeps the original
                        // surface nodes. If that row has part 0, the next layer starts on its own
                        // new plane 0 instead.
                        if (near[static_cast<std::size_t>(k)]) {
                            if (!(r == 1 && i == 1))
                                id = new_node(p.map.record(e.node(k)), plane_of(p, r, i - 1));
                        } else if (!(row.closes && i == row.layers)) {
                            id = new_node(p.map.record(e.node(e.across(k))), plane_of(p, r, i));
                        }
                        w[static_cast<std::size_t>(k) + 2] = id;
                    }
                    // The sub-layer farthest from the surface takes over the element's record and
                    // keeps its id; the part becomes that of the row. A pentahedron's last two
                    // node fields are written as 0, because w starts at zero and six corners are
                    // filled.
                    if (r == last_layer && i == row.layers) {
                        w[0] = e.w[0];
                        for (std::int32_t j = 0; j < kElementInts; ++j)
                            cmd::int_word_ref(e.keyword,
                                              std::int64_t{e.record - 1} * kElementInts + j + 1) =
                                w[static_cast<std::size_t>(j)];
                        continue;
                    }
                    w[0] = e.hex() ? ++next_hex : ++next_prism;
                    db_append(ip_ikey, e.keyword, w.data(), kElementInts);
                }
    }
}

void echo_command(const Plan& p) {
    echo_string(echo_label("  TITLE"), p.title, 30, kTitleLength);
    echo_title(echo_label("  Command ID"), p.id, 30, 1);
    echo_title(echo_label("  Part ID"), p.part, 30, 1);
    echo_title(echo_label("  Table ID"), p.table_id, 30, 1);
    echo_real(echo_label("  x0"), p.point[0], 30);
    echo_real(echo_label("  y0"), p.point[1], 30);
    echo_real(echo_label("  z0"), p.point[2], 30);
    // Counts all table rows, including those with part 0; it is not the number of sub-layers.
    echo_title(echo_label("  Number of layers"), static_cast<std::int32_t>(p.rows.size()), 30, 1);
    echo_title(echo_label("  Number of added elements"),
               static_cast<std::int32_t>(p.hexahedra + p.pentahedra), 30, 1);
    echo_title(echo_label("  Number of added nodes"), static_cast<std::int32_t>(p.nodes), 30, 1);
    echo_blank();
}

} // namespace

void subdivide_part_thickness() {
    const std::int32_t commands = cmd::count(kSubdivideKeyword);
    if (commands == 0) return;
    // Sets the record widths that the appends below follow: one integer and the reals per node,
    // and ten integers per solid element.
    keyword_record_sizes[kNodeKeyword - 1].ints = 1;
    keyword_record_sizes[kNodeKeyword - 1].reals = kNodeRecordReals;
    keyword_record_sizes[kHexKeyword - 1].ints = kElementInts;
    keyword_record_sizes[kPrismKeyword - 1].ints = kElementInts;
    constexpr std::string_view kTitle = "[ SUBDIVIDE PART THICKNESS ]";
    echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
    echo_blank();
    constexpr std::int64_t kMaxId = std::numeric_limits<std::int32_t>::max();
    for (std::int32_t c = 1; c <= commands; ++c) {
        Plan p = plan_command(c);
        // Checked in 64 bits and before apply, because ids and counts are narrowed to 32 bits
        // afterwards.
        if (std::int64_t{cmd::count(kNodeKeyword)} + p.nodes > kMaxId ||
            std::int64_t{p.map.largest_id()} + p.nodes > kMaxId ||
            std::int64_t{element_id_max} + p.hexahedra + p.pentahedra > kMaxId)
            not_available("SUBDIVIDE_PART_THICKNESS",
                          "the added nodes and elements exceed the 4-byte id range");
        const std::int64_t nodes_before = cmd::int_length(kNodeKeyword);
        const std::int64_t reals_before = cmd::real_length(kNodeKeyword);
        const std::int64_t hex_before = cmd::int_length(kHexKeyword);
        const std::int64_t prism_before = cmd::int_length(kPrismKeyword);
        if (p.sublayers > 0) {
            // Room for the counted additions is requested before apply starts to append.
            command_records_room(ip_ikey, kNodeKeyword, p.nodes);
            command_records_room(ip_rkey, kNodeKeyword, kNodeRecordReals * p.nodes);
            command_records_room(ip_ikey, kHexKeyword, kElementInts * p.hexahedra);
            command_records_room(ip_ikey, kPrismKeyword, kElementInts * p.pentahedra);
            apply(p);
        }
        // A node adds one integer and kNodeRecordReals reals, an element ten integers. The
        // comparison also runs when nothing was to be added, and a mismatch means that
        // plan_command and apply disagree about planes or sub-layers.
        if (cmd::int_length(kNodeKeyword) != nodes_before + p.nodes ||
            cmd::real_length(kNodeKeyword) != reals_before + kNodeRecordReals * p.nodes ||
            cmd::int_length(kHexKeyword) != hex_before + kElementInts * p.hexahedra ||
            cmd::int_length(kPrismKeyword) != prism_before + kElementInts * p.pentahedra)
            not_available("SUBDIVIDE_PART_THICKNESS",
                          "the written records differ from the counted ones (internal error)");
        // Raised after each command, so that the next plan_command reads the enlarged record
        // counts and numbers its elements after the new ones.
        keyword_counts[kNodeKeyword - 1] += static_cast<std::int32_t>(p.nodes);
        keyword_counts[kHexKeyword - 1] += static_cast<std::int32_t>(p.hexahedra);
        keyword_counts[kPrismKeyword - 1] += static_cast<std::int32_t>(p.pentahedra);
        node_total = keyword_counts[kNodeKeyword - 1];
        node_id_max =
            std::max(node_id_max, p.map.largest_id() + static_cast<std::int32_t>(p.nodes));
        element_counts.solid[1] += static_cast<std::int32_t>(p.hexahedra);
        element_counts.solid[6] += static_cast<std::int32_t>(p.pentahedra);
        element_id_max += static_cast<std::int32_t>(p.hexahedra + p.pentahedra);
        echo_command(p);
    }
}

} // namespace tervane
