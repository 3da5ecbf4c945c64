// The contact input and the contact points on a small model: two hexahedra of parts 1 and 2
// stacked along z (sharing one face) and a quadrilateral shell of part 3 on the top of the
// second, their tables filled as the model build leaves them.

#include "contact/contact.hpp"

#include "core/named_arrays.hpp"
#include "input/field_reader.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/selection_mesh_fixture.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace tervane;

namespace {

// One *CONTACT command as the reader stores it.
struct ContactSpec {
    std::int32_t id, accuracy;
    std::int32_t type1, entity1, type2, entity2;
    std::int32_t one_way = 0, internal = 0;
};

class ContactMesh : public modeltest::SelectionMesh {
  protected:
    void SetUp() override {
        SelectionMesh::SetUp();
        build_faces();
        keyword_record_sizes[kContactKeyword - 1] = {15, 11, 80};
        db_resize(ip_mat_type, 0, 2);
        for (auto a : {ip_face_refine, ip_face_contact})
            db_resize(a, 0, face_total);
        db_resize(ip_face_dq, 0, face_total);
        db_resize(ip_face_norm, 0, 3 * face_total);
    }

    static void add_contact(const ContactSpec& c) {
        std::vector<std::int32_t> ints = {c.id,    c.accuracy, 0, c.type1,   c.entity1,
                                          c.type2, c.entity2,  0, 0,         0,
                                          0,       0,          0, c.one_way, c.internal};
        // A penalty stiffness of its own: the automatic one needs element stiffnesses.
        std::vector<double> reals = {0.0, 1.0e12, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        modeltest::add(kContactKeyword, ints, reals, std::string(80, ' '));
    }

    // The build's sequence: records, both input passes, both point passes, arrays sized between.
    void build() {
        accuracy.assign(2 * static_cast<std::size_t>(face_total), 0);
        build_keeping_accuracy();
    }
    // The same on the accuracy pairs as they are.
    void build_keeping_accuracy() {
        const std::int64_t c = cmd::count(kContactKeyword), parts = part_total;
        db_resize(ip_csup_idat, 0, 100 * c);
        db_resize(ip_csup_rdat, 0, 100 * c);
        db_resize(ip_csup_p2p_cid, 0, parts * parts);
        db_resize(ip_csup_pstiff, 0, parts);
        db_resize(ip_csup_node, 0, node_total);
        db_resize(ip_csup_exclude, 0, face_total);
        contact_id_copy();
        std::int32_t s = 0, slots = 0;
        contact_input(1, accuracy, 0, s, slots);
        for (auto a : {ip_csup_face, ip_csup_part, ip_csup_idgeo, ip_csup_gpu_part})
            db_resize(a, 0, s);
        db_resize(ip_csup_conn, 0, 3 * s);
        db_resize(ip_csup_ptr_pene, 0, s + 1);
        db_resize(ip_csup_parloc, 0, 6 * s);
        db_resize(ip_csup_wtri, 0, 2 * s);
        db_resize(ip_csup_area, 0, s);
        db_resize(ip_csup_tthick, 0, s);
        contact_input(2, accuracy, 0, s, slots);
        triangles = s;
        std::int64_t m = 0;
        contact_init(1, accuracy, m);
        db_resize(ip_csup_xi, 0, 3 * m);
        db_resize(ip_csup_qw, 0, m);
        db_resize(ip_csup_p2e, 0, 2 * m);
        db_resize(ip_csup_pthick, 0, m);
        contact_init(2, accuracy, m);
        points = m;
    }

    static std::int32_t matrix(std::int32_t p, std::int32_t q) {
        return at(ip_csup_p2p_cid, std::int64_t{q - 1} * part_total + p);
    }
    static std::set<std::int32_t> contact_faces() {
        std::set<std::int32_t> faces;
        for (std::int32_t t = 1; t <= contact_triangle_count; ++t)
            faces.insert(at(ip_csup_face, t));
        return faces;
    }

    std::vector<std::int32_t> accuracy;
    std::int32_t triangles = 0;
    std::int64_t points = 0;
};

} // namespace

// Internal faces take part only for parts that can erode, and not when the contact switches
// internal faces off (1); any other value of the switch keeps them.
TEST_F(ContactMesh, InternalFacesFollowErosionAndTheSwitch) {
    const std::int32_t shared =
        at(solid_family(kHexLinear).face, 6 * 1 + 5); // local face 5 of hex 2
    ASSERT_EQ(at(ip_face_ext, shared), 0);
    const struct {
        bool erodible;
        std::int32_t internal;
        bool with_shared;
    } cases[] = {{false, 0, false}, {true, 0, true}, {true, 1, false}, {true, 2, true}};
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        part_real(2, PartReal::erosion_plastic_strain) = c.erodible ? 0.5 : 0.0;
        add_contact({1, 2, entity_part, 1, entity_part, 2, 0, c.internal});
        build();
        // The ten outer faces of the blocks and the shell lying on the upper one, whose
        // corners are all nodes of part 2; the shell's face has four triangles.
        const std::set<std::int32_t> faces = contact_faces();
        EXPECT_EQ(faces.size(), c.with_shared ? 12u : 11u) << c.erodible << c.internal;
        EXPECT_EQ(faces.count(shared), c.with_shared ? 1u : 0u) << c.erodible << c.internal;
        EXPECT_EQ(faces.count(at(ip_shell_face, 1)), 1u);
        EXPECT_EQ(triangles, 2 * static_cast<std::int32_t>(faces.size() - 1) + 4);
        EXPECT_EQ(at(ip_face_contact, shared), c.with_shared ? 1 : 0);
        EXPECT_EQ(contact_node_count, 12);
    }
}

// The part-pair matrix: two-way contacts write both directions, one-way contacts one, a later
// ID overwrites an earlier one, and a rigid part gets no entry with itself.
TEST_F(ContactMesh, PartPairMatrix) {
    add_contact({9, 2, entity_part, 1, entity_part, 2});
    add_contact({4, 2, entity_part, 2, entity_part, 1, 1});
    add_contact({6, 2, entity_part, 1, entity_part, 1});
    add_contact({5, 2, entity_part, 2, entity_part, 2});
    at(ip_mat_type, 1) = 1;
    build();
    // IDs 4, 5, 6, 9 are instances 2, 4, 3, 1: the matrix holds instance indices. A two-way
    // self-contact writes its diagonal twice, the reverse direction last.
    EXPECT_EQ(matrix(1, 2), 1);  // ID 9, two-way, processed last
    EXPECT_EQ(matrix(2, 1), -1); // over the one-way ID 4
    EXPECT_EQ(matrix(1, 1), -3);
    EXPECT_EQ(matrix(2, 2), -4);
    EXPECT_EQ(matrix(3, 3), 0);
    // Triangles of a part with self-contact are not handed to the per-part search; those of
    // the shell (part 3, on the nodes of part 2) are.
    for (std::int32_t t = 1; t <= contact_triangle_count; ++t) {
        const std::int32_t part = at(ip_csup_part, t);
        EXPECT_EQ(at(ip_csup_gpu_part, t), part == 3 ? 3 : 0) << t;
    }

    TearDown();
    SetUp();
    add_contact({6, 2, entity_part, 1, entity_part, 1});
    at(ip_mat_type, 1) = 4; // rigid
    build();
    EXPECT_EQ(matrix(1, 1), 0);
    ASSERT_GT(contact_triangle_count, 0);
    for (std::int32_t t = 1; t <= contact_triangle_count; ++t)
        EXPECT_EQ(at(ip_csup_gpu_part, t), 1) << t;
}

// Opposite faces of a hexahedron that are both external name each other; a pair with an
// internal face stays 0.
TEST_F(ContactMesh, OppositeExternalFacesExcludeEachOther) {
    add_contact({1, 2, entity_part, 1, entity_part, 2});
    build();
    const NamedArray<Pool::i> hex = solid_family(kHexLinear).face;
    for (std::int32_t e = 1; e <= 2; ++e)
        for (std::int32_t j = 1; j <= 6; j += 2) {
            const std::int32_t a = at(hex, 6 * (e - 1) + j), b = at(hex, 6 * (e - 1) + j + 1);
            const bool both = at(ip_face_ext, a) == 1 && at(ip_face_ext, b) == 1;
            EXPECT_EQ(at(ip_csup_exclude, a), both ? b : 0) << e << " " << j;
            EXPECT_EQ(at(ip_csup_exclude, b), both ? a : 0) << e << " " << j;
        }
}

// Every contact face gets its points once, shared among its triangles: nine on a quadrilateral
// at accuracy 2, four at 1, each face's weights summing to 1. The shell's face has four
// triangles (both orientations) but still nine points, all on the first orientation.
TEST_F(ContactMesh, PointsOfEachFaceSharedAmongItsTriangles) {
    const struct {
        std::int32_t accuracy, part, per_face;
        std::size_t faces;
    } cases[] = {
        {2, 1, 9, 5}, {1, 1, 4, 5}, {2, 3, 9, 2}}; // part 3: the shell and the top below it
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        add_contact({1, c.accuracy, entity_part, c.part, entity_part, c.part});
        build();
        ASSERT_EQ(contact_faces().size(), c.faces) << c.part;
        EXPECT_EQ(points, std::int64_t{c.per_face} * static_cast<std::int64_t>(c.faces));
        EXPECT_EQ(at(ip_csup_ptr_pene, 1), 1);
        for (std::int32_t t = 1; t <= triangles;) {
            const std::int32_t f = at(ip_csup_face, t);
            std::int32_t n = 0;
            while (t + n <= triangles && at(ip_csup_face, t + n) == f)
                ++n;
            const bool shell = f == at(ip_shell_face, 1);
            EXPECT_EQ(n, shell ? 4 : 2) << f;
            const std::int32_t first = at(ip_csup_ptr_pene, t);
            const std::int32_t end = at(ip_csup_ptr_pene, t + n);
            EXPECT_EQ(end - first, c.per_face) << f;
            double sum = 0.0;
            for (std::int32_t j = first; j < end; ++j)
                sum += at(ip_csup_qw, j);
            EXPECT_NEAR(sum, 1.0, 1e-4) << f;
            if (shell) {
                EXPECT_EQ(at(ip_csup_ptr_pene, t + 2), end) << "reversed orientation took points";
            }
            EXPECT_GT(at(ip_csup_area, t), 0.0f);
            t += n;
        }
    }
}

// The shell's face also gets points on its free edges (two per edge, none on an edge that a
// second face shares), weighted by edge length times half the thickness over the triangle's
// area. A corner point whose node normal turns away from the face, next to a face that faces
// against it, is marked as a folded corner.
TEST_F(ContactMesh, ShellEdgePointsAndFoldedCorners) {
    const struct {
        double node_normal[3], top_normal[3];
        bool folded;
    } cases[] = {{{0, 0, 1}, {0, 0, -1}, false},
                 {{1, 0, 0}, {0, 0, -1}, true},
                 {{1, 0, 0}, {0, 0, 1}, false}};
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        // The shell's edges 9-10, 10-11, 11-12 are free; 12-9 counts two owners.
        edge_total = 4;
        const std::int32_t ends[4][2] = {{9, 10}, {10, 11}, {11, 12}, {12, 9}};
        db_resize(ip_edge_1, 0, 24);
        for (std::int32_t g = 0; g < 4; ++g) {
            at(ip_edge_1, 6 * g + 1) = ends[g][0];
            at(ip_edge_1, 6 * g + 2) = ends[g][1];
        }
        db_resize(ip_edge_2, 0, 5);
        const std::int32_t owners[5] = {1, 2, 3, 4, 6};
        for (std::int32_t g = 0; g < 5; ++g)
            at(ip_edge_2, g + 1) = owners[g];
        db_resize(ip_shell_edge, 0, 4);
        for (std::int32_t g = 1; g <= 4; ++g)
            at(ip_shell_edge, g) = g;
        db_resize(solid_family(kHexLinear).edge, 0, 24);
        part_real(3, PartReal::shell_thickness) = 0.2;

        const std::int32_t shell = at(ip_shell_face, 1);
        std::int32_t top = 0;
        for (std::int32_t f = 1; f <= face_total; ++f)
            if (f != shell && at(ip_face_1, 6 * (f - 1) + 1) >= 9) top = f;
        ASSERT_NE(top, 0);
        for (int d = 0; d < 3; ++d) {
            at(ip_face_norm, 3 * (shell - 1) + d + 1) = d == 2 ? 1.0 : 0.0;
            at(ip_face_norm, 3 * (top - 1) + d + 1) = c.top_normal[d];
        }
        db_resize(ip_node_norm, 0, 3 * node_total);
        for (std::int32_t n = 1; n <= node_total; ++n)
            for (int d = 0; d < 3; ++d)
                at(ip_node_norm, 3 * (n - 1) + d + 1) =
                    n == 9 ? c.node_normal[d] : (d == 2 ? 1.0 : 0.0);

        add_contact({1, 2, entity_part, 3, entity_part, 3});
        build();
        std::int32_t first = 0, end = 0;
        for (std::int32_t t = 1; t <= triangles; ++t)
            if (at(ip_csup_face, t) == shell) {
                if (first == 0) first = at(ip_csup_ptr_pene, t);
                end = at(ip_csup_ptr_pene, t + 1);
            }
        ASSERT_EQ(end - first, 9 + 6);
        std::int32_t edge_points = 0, corner = 0;
        double regular = 0.0;
        for (std::int32_t j = first; j < end; ++j) {
            const std::int32_t second = at(ip_csup_p2e, 2 * j);
            if (second < 0) {
                ++edge_points;
                EXPECT_NE(second, -4) << "a shared edge got points";
                EXPECT_EQ(at(ip_csup_p2e, 2 * j - 1), -second);
                EXPECT_NEAR(at(ip_csup_qw, j), 1.0 * 0.1 / 0.5, 1e-6);
                EXPECT_FLOAT_EQ(at(ip_csup_pthick, j), 0.1f);
            } else {
                regular += at(ip_csup_qw, j);
            }
            if (at(ip_csup_xi, 3 * j - 2) < -0.7 && at(ip_csup_xi, 3 * j - 1) < -0.7) corner = j;
        }
        EXPECT_EQ(edge_points, 6);
        EXPECT_NEAR(regular, 1.0, 1e-4);
        ASSERT_NE(corner, 0);
        const std::int32_t words[2] = {at(ip_csup_p2e, 2 * corner - 1),
                                       at(ip_csup_p2e, 2 * corner)};
        if (c.folded) {
            EXPECT_EQ(words[0], -1);
            EXPECT_EQ(words[1], 0);
        } else {
            EXPECT_EQ(words[0], 1);
            EXPECT_EQ(words[1], 4);
        }
    }
}

// A face whose corners have collapsed onto a line (both diagonals parallel) is no contact face;
// the other faces of its element stay.
TEST_F(ContactMesh, ACollapsedFaceIsLeftOut) {
    const struct {
        double node3[2], node4[2]; // x, y of the bottom corners 3 and 4
        std::size_t faces;
    } cases[] = {{{1, 1}, {0, 1}, 5}, {{0.5, 0}, {0.25, 0}, 4}};
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        for (int d = 0; d < 2; ++d) {
            at(ip_node_coord, 3 * 2 + d + 1) = c.node3[d];
            at(ip_node_coord, 3 * 3 + d + 1) = c.node4[d];
        }
        add_contact({1, 2, entity_part, 1, entity_part, 1});
        build();
        const std::set<std::int32_t> faces = contact_faces();
        EXPECT_EQ(faces.size(), c.faces) << c.node3[0];
        const std::int32_t bottom = at(solid_family(kHexLinear).face, 5); // local face 5: 1-4-3-2
        EXPECT_EQ(faces.count(bottom), c.faces == 5 ? 1u : 0u);
    }
}

// Accuracy commands raise the faces of their entity independently of the contacts, each
// component to its own maximum; the contacts raise them further. The points per face follow:
// (level + 1)^2 on these square faces, plus four per edge with sharp edge accuracy.
TEST_F(ContactMesh, AccuracyCommandsRaiseTheFacesOfTheirEntity) {
    const struct {
        std::vector<std::array<std::int32_t, 2>> commands; // level, sharp edge accuracy
        std::int32_t contact_level;
        std::int32_t per_face;
    } cases[] = {
        {{{0, 0}}, 1, 9},          // level 0 means 2
        {{{4, 0}}, 2, 25},         // the command's 4 over the contact's 2
        {{{4, 0}}, 5, 36},         // a contact's 5 over the command's 4
        {{{3, 0}, {2, 1}}, 1, 32}, // 4 x 4 and 16 sharp edge points
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        keyword_record_sizes[kContactAccuracyKeyword - 1] = {5, 0, 160};
        for (std::size_t k = 0; k < c.commands.size(); ++k)
            modeltest::add(kContactAccuracyKeyword,
                           {static_cast<std::int32_t>(k) + 1, entity_part, 1, c.commands[k][0],
                            c.commands[k][1]},
                           {}, std::string(160, ' '));
        add_contact({1, c.contact_level, entity_part, 1, entity_part, 1});
        accuracy.assign(2 * static_cast<std::size_t>(face_total), 0);
        contact_accuracy_input(1, accuracy);
        build_keeping_accuracy();
        EXPECT_EQ(points, 5 * std::int64_t{c.per_face}) << c.contact_level;
    }
}

// The bottom face 1-4-3-2 made 1-4-3-3, a quadrilateral whose fourth corner repeats its third:
// it is the triangle 1 4 3 and gives that one contact triangle, no triangle on a node 0. The
// mesh is moved off the origin, so that no stray coordinates of a node 0 can fall on node 1.
TEST_F(ContactMesh, AQuadrilateralWithItsThirdCornerTwiceGivesItsOneTriangle) {
    for (std::int64_t k = 1; k <= 3 * std::int64_t{node_total}; ++k)
        at(ip_node_coord, k) += 10.0;
    const std::int32_t bottom = at(solid_family(kHexLinear).face, 5); // local face 5: 1-4-3-2
    const std::int64_t record = 6 * std::int64_t{bottom - 1};
    at(ip_face_1, record + 4) = at(ip_face_1, record + 3);
    add_contact({1, 2, entity_part, 1, entity_part, 1});
    build();
    std::int32_t on_bottom = 0;
    for (std::int32_t t = 1; t <= contact_triangle_count; ++t) {
        std::set<std::int32_t> corners;
        for (int d = 1; d <= 3; ++d)
            corners.insert(at(ip_csup_conn, 3 * std::int64_t{t - 1} + d));
        EXPECT_GE(*corners.begin(), 1) << t;
        if (at(ip_csup_face, t) != bottom) continue;
        ++on_bottom;
        EXPECT_EQ(corners, (std::set<std::int32_t>{1, 3, 4}));
    }
    EXPECT_EQ(on_bottom, 1);
}
