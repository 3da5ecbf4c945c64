/*
 * Compares the table of solid element families with literal values and checks that the per-type
 * accessors agree with it. The first test goes through the families by code, and for each one also
 * compares the catalogue name of every listed array with the name built from the family's tag. The
 * other two walk the run tables that give each node its share for mass and for scaling, first for
 * gaps and leftovers in all families, then for exact values in the cubic pentahedron.
 */
#include "model/element_types.hpp"
#include "model/solid_families.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tervane;

namespace {

// The pool is part of the array's type, not a value stored in it. Deducing P from the argument
// turns it into a value that can be passed to named_array_name.
template <Pool P> constexpr Pool pool_of(NamedArray<P>) {
    return P;
}

// Every array of the family is the catalogue name of its tag and the member's name.
void expect_catalogue_names(const SolidFamily& d) {
    const std::string prefix = std::string("ip_") + d.tag + "_";
    // The parameter is auto because arrays of different pools have different types, which also
    // rules out a plain loop over them. For tag "tetl" and name "node" the expected text is
    // "ip_tetl_node".
    const auto check = [&prefix](auto array, const char* name) {
        EXPECT_EQ(named_array_name(pool_of(array), array.slot), prefix + name);
    };
    // A member bound to the wrong slot shows up as another array's name. Only members listed here
    // are checked, so a new array needs its own line.
    const SolidFamilyArrays& a = d.arrays;
    check(a.node, "node");
    check(a.pid, "pid");
    check(a.i2u, "i2u");
    check(a.fail, "fail");
    check(a.ext, "ext");
    check(a.restart, "restart");
    check(a.inifmat_flg, "inifmat_flg");
    check(a.face, "face");
    check(a.edge, "edge");
    check(a.lochis, "lochis");
    check(a.mass, "mass");
    check(a.esize, "esize");
    check(a.tstiff, "tstiff");
    check(a.stiffness, "stiffness");
    check(a.mscale, "mscale");
    check(a.sms, "sms");
    check(a.volume, "volume");
    check(a.inivol, "inivol");
    check(a.stress, "stress");
    check(a.strain, "strain");
    check(a.fmat, "fmat");
    check(a.ini_fmat, "ini_fmat");
    check(a.rmat, "rmat");
    check(a.eint, "eint");
    check(a.history, "history");
    check(a.dmgb, "dmgb");
    check(a.eosdata, "eosdata");
    check(a.field, "field");
    check(a.umat, "umat");
    check(a.uvec, "uvec");
    check(a.dxi_dx, "dxi_dx");
    check(a.dxi_dy, "dxi_dy");
    check(a.uinv, "uinv");
    check(a.deps, "deps");
    check(a.invflg, "invflg");
    check(a.dmg, "dmg");
    check(a.dt, "dt");
    check(a.psmooth, "psmooth");
    check(a.energy, "energy");
    check(a.size_sf, "size_sf");
    check(a.cluster_id, "cluster_id");
    check(a.thick, "thick");
    check(a.gpu_dmg, "gpu_dmg");
}

} // namespace

TEST(SolidFamilies, EachRowHoldsItsFamilysCountsWidthsAndArrays) {
    const struct {
        std::int32_t code;
        const char* tag;
        // The counts can be checked by hand. For order n a hexahedron has (n + 1)^3 nodes (8, 27,
        // 64), a tetrahedron (n + 1)(n + 2)(n + 3) / 6 (4, 10, 20) and a pentahedron (n + 1)^2 (n
        // + 2) / 2 (6, 18, 40). Corners - edges + faces is 2 in each row, as in 6 - 9 + 5. The
        // dmgb width is the smaller of points and corners: 1 for tetl, 8 for hexq.
        std::int32_t nodes, corners, faces, edges, points, order;
        std::int32_t derivatives, dmgb, size_factors, cluster_ids, lone_corner_limit;
        double size_factor;
    } rows[] = {
        {1, "tetl", 4, 4, 4, 6, 1, 1, 12, 1, 2, 1, 2, 2.7},
        {2, "hexl", 8, 8, 6, 12, 8, 1, 9, 8, 4, 3, 4, 0.96},
        {3, "tetq", 10, 4, 4, 6, 4, 2, 12, 4, 2, 1, 2, 1.5},
        {4, "hexq", 27, 8, 6, 12, 27, 2, 9, 8, 4, 3, 4, 0.8},
        {5, "tetc", 20, 4, 4, 6, 10, 3, 12, 4, 2, 1, 2, 1.2000000000000002},
        {6, "hexc", 64, 8, 6, 12, 64, 3, 9, 8, 4, 3, 4, 0.0},
        {7, "pril", 6, 6, 5, 9, 6, 1, 9, 6, 3, 2, 3, 0.8},
        {8, "priq", 18, 6, 5, 9, 9, 2, 12, 6, 3, 2, 64, 0.5},
        {9, "pric", 40, 6, 5, 9, 28, 3, 12, 6, 3, 2, 3, 0.5},
    };
    ASSERT_EQ(std::size(rows), std::size(kSolidFamilies));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.tag);
        const SolidFamily& d = solid_descriptor(r.code);
        EXPECT_EQ(d.code, r.code);
        EXPECT_STREQ(d.tag, r.tag);
        EXPECT_EQ(d.nodes, r.nodes);
        EXPECT_EQ(d.corners, r.corners);
        EXPECT_EQ(d.faces, r.faces);
        EXPECT_EQ(d.edges, r.edges);
        EXPECT_EQ(d.points, r.points);
        EXPECT_EQ(d.order, r.order);
        EXPECT_EQ(d.derivatives, r.derivatives);
        EXPECT_EQ(d.dmgb_width, r.dmgb);
        EXPECT_EQ(d.size_factors, r.size_factors);
        EXPECT_EQ(d.cluster_ids, r.cluster_ids);
        EXPECT_EQ(d.lone_corner_limit, r.lone_corner_limit);
        // An exact comparison, so the literals must give the very same double; 1.2 in place of
        // 1.2000000000000002 would fail.
        EXPECT_EQ(d.size_factor, r.size_factor);
        // The per-type accessors read the same row.
        const ElementTypeInfo info = element_type_info(r.code);
        EXPECT_STREQ(info.tag, r.tag);
        EXPECT_EQ(element_node_count(r.code), r.nodes);
        EXPECT_EQ(element_corner_count(r.code), r.corners);
        EXPECT_EQ(element_face_count(r.code), r.faces);
        EXPECT_EQ(element_edge_count(r.code), r.edges);
        EXPECT_EQ(element_point_count(r.code), r.points);
        EXPECT_EQ(element_order(r.code), r.order);
        EXPECT_EQ(element_dmgb_width(r.code), r.dmgb);
        // Compares addresses: the accessor must return the arrays inside the table row, not a copy
        // of them.
        EXPECT_EQ(&solid_family(r.code), &d.arrays);
        expect_catalogue_names(d);
    }
    // Codes outside 1..9 are no solid family.
    for (const std::int32_t t : {0, 10, 91, 100}) {
        EXPECT_FALSE(is_solid_type(t)) << t;
        EXPECT_EQ(element_dmgb_width(t), 0) << t;
    }
    // Code 0 falls back to the first row, so a result from solid_descriptor does not prove that
    // the code was valid; is_solid_type tells that.
    EXPECT_EQ(&solid_descriptor(0), &kSolidFamilies[0]);
}

// A run table must give every node of the family exactly one share: runs rising, the last
// used one ending at the family's node count, nothing but empty runs after it.
TEST(SolidFamilies, ShareRunsCoverEveryNodeOnce) {
    for (const SolidFamily& d : kSolidFamilies) {
        for (const ShareRuns* runs : {&d.mass_shares, &d.scaling_shares}) {
            SCOPED_TRACE(std::string(d.tag) + (runs == &d.mass_shares ? " mass" : " scaling"));
            // The last node covered so far. A run gives its share to the nodes from last + 1 to
            // r.last, so rising ends mean that no node is skipped or counted twice.
            std::int32_t last = 0;
            int used = 0;
            for (const ShareRun& r : *runs) {
                // The family is fully covered, so the remaining entries are unused and must be
                // zero. This has to come before the rising check, which an empty run would fail.
                if (last == d.nodes) {
                    EXPECT_EQ(r.last, 0);
                    EXPECT_EQ(r.share, 0.0);
                    continue;
                }
                EXPECT_GT(r.last, last);
                EXPECT_GT(r.share, 0.0);
                last = r.last;
                ++used;
            }
            EXPECT_EQ(last, d.nodes);
            EXPECT_GE(used, 1);
            // A node past the family's end belongs to no run and gets no share.
            EXPECT_EQ(run_share(*runs, d.nodes + 1), 0.0);
        }
    }
}

// The cubic pentahedron's edge nodes alternate between two classes: those of the three edges
// joining the triangles (9, 10, 13..16) and those on the triangles.
TEST(SolidFamilies, CubicPentahedronEdgeNodesByClass) {
    const SolidFamily& d = solid_descriptor(kPrismCubic);
    // Nodes 7 to 24 are two on each of the nine edges: six on the joining edges, twelve on the
    // triangles. The class changes at 9, 11, 13 and 17, so the run table needs a new run at each
    // of these nodes.
    for (std::int32_t k = 7; k <= 24; ++k) {
        const bool joining = k == 9 || k == 10 || (k >= 13 && k <= 16);
        EXPECT_EQ(run_share(d.mass_shares, k), joining ? 25.0 / 896.0 : 5.0 / 224.0) << k;
        // The same two values as 25/896 and 5/224, here as decimals and again compared exactly.
        EXPECT_EQ(run_share(d.scaling_shares, k),
                  joining ? 0.027901785714285712 : 0.022321428571428572)
            << k;
    }
}
