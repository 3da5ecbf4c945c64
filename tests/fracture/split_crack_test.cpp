// The crack-opening step of node splitting on four separated hexahedra around a vertical edge
// (elements 1 to 4 on [0, 2] x [0, 2] x [0, 1]: 1 at x < 1, y < 1; 2 at x > 1, y < 1; 3 at
// x < 1, y > 1; 4 at x > 1, y > 1). Every shared corner is a split group of the copies of the
// elements around it, in element order; the group of the edge's lower end, (1, 1, 0), has one row
// per element. Its first row fires, and which rows leave together shows the crack plane: x = 1
// for a crack normal along x, y = 1 along y. The checks pin the crack direction of each rule
// (strain based, stress based, mixed), the competition between the rows of a piece, faces at a
// free node and the interface rule of a negative kind.

#include "model/mesh_fixture.hpp"

#include "build/faces_edges_phase.hpp"
#include "core/run_phase.hpp"
#include "elements/solid_phases.hpp"
#include "fracture/split_run.hpp"
#include "fracture/split_setup.hpp"
#include "materials/property_records.hpp"
#include "model/element_connectivity.hpp"
#include "model/feature_counts.hpp"
#include "model/part_reals.hpp"
#include "model/solid_families.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace meshtest {
namespace {

using Six = std::array<double, 6>;

class SplitCrack : public MeshModel {
  protected:
    void SetUp() override {
        MeshModel::SetUp();
        coords.clear();
        family.clear();
        // Four hexahedra, each with nodes of its own.
        std::map<std::array<int, 3>, std::vector<std::pair<std::int32_t, std::int32_t>>> copies;
        for (int e = 0; e < 4; ++e) {
            const int x0 = e % 2, y0 = e / 2;
            std::vector<std::int32_t> nodes;
            for (int z : {0, 1})
                for (const auto& [dx, dy] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
                    const std::int32_t n = node(x0 + dx, y0 + dy, z);
                    nodes.push_back(n);
                    copies[{x0 + dx, y0 + dy, z}].push_back({n, 2001 + e});
                }
            element(2, nodes);
        }
        load();
        faces_edges_tables();
        const std::int32_t ids[] = {2001, 2002, 2003, 2004};
        element_u2i_map.build(ids);
        for (std::int32_t e = 1; e <= 4; ++e)
            for (int w = 1; w <= 3; ++w)
                element_u2i_map.word(element_u2i_map.slot(2000 + e), w) = w == 1 ? e : 2;
        // Groups in the order of their positions; the edge's lower end is remembered.
        std::vector<std::int32_t> ptr{1}, list;
        for (const auto& [where, members] : copies) {
            if (members.size() < 2) continue;
            if (where == std::array<int, 3>{1, 1, 0})
                edge_group = static_cast<std::int32_t>(ptr.size());
            for (const auto& [n, e] : members) {
                std::vector<std::int32_t> row(12, 0);
                row[0] = 100 + n;
                row[1] = 1;
                row[3] = e;
                list.insert(list.end(), row.begin(), row.end());
            }
            ptr.push_back(ptr.back() + static_cast<std::int32_t>(members.size()));
        }
        groups = static_cast<std::int32_t>(ptr.size()) - 1;
        fill(ip_split_ptr, ptr);
        fill(ip_split_list, list);
        fill(ip_split_idata, std::vector<std::int32_t>(10 * std::size_t(groups), 0));
        fill(ip_split_rdata, std::vector<double>(15 * std::size_t(groups), 0.0));
        for (std::int32_t g = 1; g <= groups; ++g) {
            group(g, 1) = 1;                               // one piece
            group(g, 2) = 2;                               // strain based
            group(g, 8) = 1;                               // pending
            at(ip_split_rdata, 15LL * (g - 1) + 14) = 1.0; // split increment
        }
        split_group_count = groups;
        split_arrays_after_faces(node_total);

        const auto n = static_cast<std::size_t>(node_total);
        std::vector<std::int32_t> identity(n);
        for (std::size_t k = 0; k < n; ++k)
            identity[k] = static_cast<std::int32_t>(k + 1);
        fill(ip_split_n2m, identity);
        for (auto a : {ip_node_ext, ip_node_free})
            fill(a, std::vector<std::int32_t>(n, 0));
        for (auto a : {ip_node_norm, ip_node_force, ip_node_acc, ip_node_velo})
            fill(a, std::vector<double>(3 * n, 0.0));
        fill(ip_node_mass, std::vector<double>(n, 2.0));
        const auto faces = static_cast<std::size_t>(face_total);
        fill(ip_face_ext, std::vector<std::int32_t>(faces, 0));
        for (auto a : {ip_face_norm, ip_face_center})
            fill(a, std::vector<double>(3 * faces, 0.0));
        fill(ip_face_area, std::vector<double>(faces, 1.0));
        fill(ip_split_csoft, std::vector<double>(5 * faces, 0.0));

        // Elements 1 and 3 of part 1, 2 and 4 of part 2; both parts of material 1 unless a
        // test gives part 2 a material of its own.
        fill(solid_family(2).fail, {0, 0, 0, 0});
        fill(solid_family(2).pid, {1, 2, 1, 2});
        part_total = 2;
        fill(ip_part_matid, {1, 1});
        fill(ip_part_rdata, std::vector<double>(2 * std::size_t(kPartRealWords), 0.0));
        // Unstretched points at rest, in their own frames.
        std::vector<double> identity9;
        for (int k = 0; k < 32; ++k)
            identity9.insert(identity9.end(), {1, 0, 0, 0, 1, 0, 0, 0, 1});
        fill(solid_family(2).fmat, identity9);
        fill(solid_family(2).rmat, identity9);
        fill(solid_family(2).stress, std::vector<double>(6 * 32, 0.0));
        solid_shape_tables(); // for the point positions
        split_copy_positions_setup();
        mixed_crack_switch = 0;
        time_data[kCurrentTime] = 1.0e-6; // past the start: levels are not reset from damage
    }

    static std::int32_t& group(std::int32_t g, int w) {
        return at(ip_split_idata, 10LL * (g - 1) + w);
    }
    static std::int32_t& row(std::int32_t r, int w) {
        return at(ip_split_list, 12LL * (r - 1) + w);
    }
    static double& damage(std::int32_t r) { return at(ip_split_dmg, 2LL * r - 1); }
    // Row of element e (1..4) in the edge group.
    std::int32_t edge_row(std::int32_t e) const { return at(ip_split_ptr, edge_group) + e - 1; }

    // Every point of every element with the same deformation gradient (row by row) or stress.
    static void stretch_all(const std::array<double, 9>& F) {
        for (std::int64_t k = 0; k < 32; ++k)
            for (int c = 0; c < 9; ++c) // stored column by column
                at(solid_family(2).fmat, 9 * k + c + 1) =
                    F[static_cast<std::size_t>(3 * (c % 3) + c / 3)];
    }
    static void stress_all(const Six& s) {
        for (std::int64_t k = 0; k < 32; ++k)
            for (int c = 0; c < 6; ++c)
                at(solid_family(2).stress, 6 * k + c + 1) = s[static_cast<std::size_t>(c)];
    }
    void kind_all(std::int32_t kind) {
        for (std::int32_t g = 1; g <= groups; ++g)
            group(g, 2) = kind;
    }

    // The partition of the edge group after the driver: 'x' when elements 1, 3 and 2, 4 went
    // apart, 'y' for 1, 2 and 3, 4, '-' when the group did not split, '?' otherwise.
    char plane() const {
        const auto piece = [&](std::int32_t e) { return row(edge_row(e), 2); };
        if (piece(1) == piece(2) && piece(2) == piece(3) && piece(3) == piece(4)) return '-';
        if (piece(1) == piece(3) && piece(2) == piece(4) && piece(1) != piece(2)) return 'x';
        if (piece(1) == piece(2) && piece(3) == piece(4) && piece(1) != piece(3)) return 'y';
        return '?';
    }

    std::int32_t edge_group = 0, groups = 0;
};

// The crack normal of each rule, seen as the plane along which the edge group parts when its
// first row fires by damage (or by crack tip). Strain based: the largest stretch of F F^T.
// Stress based and glass: the largest principal stress. Mixed: the stress-based normal, unless
// the mean stress of the piece is near pure shear (Lode parameter 0) and the row fired by
// damage; then the plane through the most damaged neighbours, here those in the plane x = 1.
// Uniaxial tension (Lode parameter of magnitude 1) and pure shear (0) are far from the rule's
// threshold of 0.2 whichever form of the parameter is taken.
TEST_F(SplitCrack, CrackPlaneOfEachRule) {
    const std::array<double, 9> along_x = {1.1, 0, 0, 0, 1, 0, 0, 0, 1},
                                along_y = {1, 0, 0, 0, 1.1, 0, 0, 0, 1};
    const Six tension_x = {1e8, 0, 0, 0, 0, 0}, tension_y = {0, 1e8, 0, 0, 0, 0},
              shear_yz = {0, 1e8, -1e8, 0, 0, 0};
    const struct {
        const char* what;
        std::int32_t kind;
        std::array<double, 9> F;
        Six stress;
        bool by_tip, damaged_neighbours;
        char plane;
    } cases[] = {
        {"strain based, stretched along x", 2, along_x, {}, false, false, 'x'},
        {"strain based, stretched along y", 2, along_y, {}, false, false, 'y'},
        {"stress based, tension along x", 3, along_x, tension_x, false, false, 'x'},
        {"stress based, tension along y", 3, along_x, tension_y, false, false, 'y'},
        {"glass, tension along x", 5, along_y, tension_x, false, false, 'x'},
        {"mixed, tension along y", 4, along_x, tension_y, false, true, 'y'},
        {"mixed, pure shear, fired by damage", 4, along_y, shear_yz, false, true, 'x'},
        {"mixed, pure shear, fired by crack tip", 4, along_x, shear_yz, true, true, 'y'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        kind_all(c.kind);
        stretch_all(c.F);
        stress_all(c.stress);
        mixed_crack_switch = c.kind == 4 ? 1 : 0;
        if (c.damaged_neighbours) // the groups at x = 1 beside the edge and at its upper end
            for (std::int32_t g = 1; g <= groups; ++g) {
                const std::int32_t first = at(ip_split_ptr, g);
                if (g != edge_group && at(ip_node_coord, 3LL * row(first, 1) - 2) == 1.0)
                    for (std::int32_t r = first; r < at(ip_split_ptr, g + 1); ++r)
                        damage(r) = 0.5;
            }
        if (c.by_tip)
            at(ip_split_ct_dmg, row(edge_row(1), 1)) = 1.0;
        else
            damage(edge_row(1)) = 1.0;
        split_crack_driver(ptr(ip_node_mass));
        EXPECT_EQ(plane(), c.plane);
        EXPECT_EQ(group(edge_group, 1), 2);
    }
}

// A firing row competes with the other rows of its piece: by damage it gives way to a later row
// with strictly more damage, by crack tip to any row with a strictly larger crack-tip damage;
// equal values do not stop it. The rival here is on a failed element, so it never fires itself:
// when it wins, nothing splits. A row alone in its piece never fires.
TEST_F(SplitCrack, RowsOfAPieceCompete) {
    const struct {
        const char* what;
        bool by_tip;
        std::int32_t firing, rival; // elements of the firing row and of the failed rival
        double rival_value;
        bool splits;
    } cases[] = {
        {"damage, later rival equal", false, 1, 4, 1.0, true},
        {"damage, later rival larger", false, 1, 4, 1.5, false},
        {"damage, earlier rival larger", false, 4, 1, 1.5, true},
        {"crack tip, rival equal", true, 1, 4, 1.0, true},
        {"crack tip, earlier rival larger", true, 4, 1, 2.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        stretch_all({1.1, 0, 0, 0, 1, 0, 0, 0, 1});
        at(solid_family(2).fail, c.rival) = 1;
        const std::int32_t firing = edge_row(c.firing), rival = edge_row(c.rival);
        if (c.by_tip) {
            at(ip_split_ct_dmg, row(firing, 1)) = 1.0;
            at(ip_split_ct_dmg, row(rival, 1)) = c.rival_value;
        } else {
            damage(firing) = 1.0;
            damage(rival) = c.rival_value;
        }
        split_crack_driver(ptr(ip_node_mass));
        EXPECT_EQ(group(edge_group, 1), c.splits ? 2 : 1);
        // A crack-tip firing uses up the tip damage of its whole piece.
        if (c.by_tip && c.splits) {
            EXPECT_EQ(at(ip_split_ct_dmg, row(rival, 1)), 0.0);
        }
    }

    SetUp();
    stretch_all({1.1, 0, 0, 0, 1, 0, 0, 0, 1});
    // The edge group already in four pieces but one: element 4's row shares piece 1 with none.
    const std::int32_t pieces[] = {2, 3, 4, 1};
    for (std::int32_t e = 1; e <= 4; ++e)
        row(edge_row(e), 2) = pieces[e - 1];
    group(edge_group, 1) = 3; // recounted to 4 by the driver
    damage(edge_row(4)) = 5.0;
    split_crack_driver(ptr(ip_node_mass));
    EXPECT_EQ(row(edge_row(4), 2), 1);
    EXPECT_EQ(row(edge_row(4), 3), 0); // never visited
}

// The crack opens the faces of the copies that left, and their twins, as new surface; a face
// whose first corner node is free is never opened, though the copies part all the same.
TEST_F(SplitCrack, FacesAtAFreeFirstCornerStayClosed) {
    for (const bool free : {false, true}) {
        SCOPED_TRACE(free);
        SetUp();
        stretch_all({1.1, 0, 0, 0, 1, 0, 0, 0, 1});
        if (free) std::fill(ptr(ip_node_free), ptr(ip_node_free) + node_total, 1);
        damage(edge_row(1)) = 1.0;
        split_crack_driver(ptr(ip_node_mass));
        EXPECT_EQ(plane(), 'x');
        std::int32_t opened = 0;
        for (std::int32_t f = 1; f <= face_total; ++f)
            opened += at(ip_face_ext, f);
        // The two face pairs across x = 1 (unit areas, counted on both sides of the crack).
        EXPECT_EQ(opened, free ? 0 : 4);
        EXPECT_DOUBLE_EQ(part_real(1, PartReal::crack_area) + part_real(2, PartReal::crack_area),
                         free ? 0.0 : 4.0);
    }
}

// With a negative kind a crack may not run between two materials: across x = 1 (elements 1, 3
// of one material, 2, 4 of another) the split is undone; across y = 1 no two rows on either
// side of it that share a face differ in material, and it stands. A positive kind cracks
// across the materials.
TEST_F(SplitCrack, NegativeKindKeepsMaterialsTogether) {
    const struct {
        std::int32_t kind;
        std::array<double, 9> F;
        char plane;
    } cases[] = {
        {-2, {1.1, 0, 0, 0, 1, 0, 0, 0, 1}, '-'},
        {-2, {1, 0, 0, 0, 1.1, 0, 0, 0, 1}, 'y'},
        {2, {1.1, 0, 0, 0, 1, 0, 0, 0, 1}, 'x'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        SetUp();
        at(ip_part_matid, 2) = 2;
        material_total = 2;
        kind_all(c.kind);
        stretch_all(c.F);
        damage(edge_row(1)) = 1.0;
        split_crack_driver(ptr(ip_node_mass));
        EXPECT_EQ(plane(), c.plane);
    }
}

} // namespace
} // namespace meshtest
