// The through-thickness measure on meshes filled straight into the named arrays: a layered
// plate, a lone tetrahedron, a part whose boundary has collapsed, the part and switch rules,
// and the element estimate.
#include "elements/thickness_measure.hpp"

#include "core/named_arrays.hpp"
#include "core/pool_fixture.hpp"
#include "core/run_phase.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/node_tables.hpp"
#include "model/parts.hpp"
#include "model/solid_families.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

namespace {

using namespace tervane;

// Sizes the array for the values, then writes them from index 1, because at() counts from 1 while
// the vector counts from 0: values[0] lands in at(a, 1). On an array already filled by finish it
// overwrites the leading entries, which is how the history test replaces the one-part tables.
template <Pool P> void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& values) {
    db_resize(a, 0, static_cast<std::int64_t>(values.size()));
    for (std::size_t k = 0; k < values.size(); ++k)
        at(a, static_cast<std::int64_t>(k + 1)) = values[k];
}

// Builds a mesh of a single solid family directly in the engine's arrays. plate or tetrahedron
// sets type, x and connectivity, then finish copies them over and calls faces, which derives the
// face tables from the same three members. A test sets the switches, runs the update and reads the
// results back from the engine.
class Thickness : public pooltest::PoolFixture {
  protected:
    // Three coordinates per node, node n starting at x[3 * (n - 1)]. This is the test's own copy:
    // a change made after finish does not reach the engine until it is copied into ip_node_coord.
    std::vector<double> x;
    std::vector<std::int32_t> connectivity;
    // Either 2, the hexahedron with 8 nodes and 6 faces, or 1, the tetrahedron with 4 of each.
    // finish and faces treat every value other than 2 as a tetrahedron.
    std::int32_t type = 2;

    // nx x ny x nz linear hexahedra of dx x dy x dz in part 1 (user id 5), material 1 with the
    // given damage code.
    void plate(int nx, int ny, int nz, double dx, double dy, double dz, double damage = 14) {
        // The nodes and elements below are appended to x and connectivity, so a second plate in
        // one test needs both cleared first.
        type = 2;
        // Node ids count from 1 and run fastest along x, then y, then z, the order in which the
        // loop below appends the coordinates. With nx = ny = 4, id(1, 0, 0) is 2, id(0, 1, 0) is 6
        // and id(0, 0, 1) is 26.
        const auto id = [&](int i, int j, int k) { return 1 + i + (nx + 1) * (j + (ny + 1) * k); };
        for (int k = 0; k <= nz; ++k)
            for (int j = 0; j <= ny; ++j)
                for (int i = 0; i <= nx; ++i)
                    x.insert(x.end(), {i * dx, j * dy, k * dz});
        for (int k = 0; k < nz; ++k)
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i)
                    connectivity.insert(connectivity.end(),
                                        {id(i, j, k), id(i + 1, j, k), id(i + 1, j + 1, k),
                                         id(i, j + 1, k), id(i, j, k + 1), id(i + 1, j, k + 1),
                                         id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1)});
        finish(damage, dx * dy * dz);
    }

    // One regular tetrahedron of edge 1.
    void tetrahedron() {
        type = 1;
        // Height of the apex over the base triangle, sqrt(2/3) or about 0.816 for edge 1. The apex
        // stands over the centroid (0.5, sqrt(3)/6), which makes all six edges equal.
        const double h = std::sqrt(2.0 / 3.0);
        x = {0, 0, 0, 1, 0, 0, 0.5, std::sqrt(3.0) / 2, 0, 0.5, std::sqrt(3.0) / 6, h};
        connectivity = {1, 2, 3, 4};
        finish(14, 1.0 / (6.0 * std::sqrt(2.0)));
    }

    // Everything but the geometry is the same for both meshes: one part, one material, no failed
    // elements. The face tables come last because they read the coordinates and the connectivity,
    // and size the arrays by the face count they find.
    void finish(double damage, double element_volume) {
        const std::int32_t nodes = static_cast<std::int32_t>(x.size() / 3);
        fill(ip_node_coord, x);
        node_total = nodes;
        const int per = type == 2 ? 8 : 4;
        const std::int32_t ne = static_cast<std::int32_t>(connectivity.size()) / per;
        element_counts.solid[static_cast<std::size_t>(type - 1)] = ne;
        const SolidFamilyArrays& fam = solid_family(type);
        fill(fam.node, connectivity);
        std::vector<std::int32_t> ids(static_cast<std::size_t>(ne)), ones(ids.size(), 1);
        for (std::int32_t e = 0; e < ne; ++e)
            ids[static_cast<std::size_t>(e)] = 100 + e;
        fill(fam.i2u, ids);
        fill(fam.pid, ones);
        db_resize(fam.fail, 0, ne);
        db_resize(fam.thick, 0, ne);
        const int points = element_point_count(type);
        // Volume is stored per integration point, so the element's volume is split evenly and the
        // points of one element add up to it again.
        fill(fam.volume,
             std::vector<double>(static_cast<std::size_t>(ne * points), element_volume / points));
        fill(ip_part_i2u, {5});
        fill(ip_part_matid, {1});
        part_total = 1;
        fill(ip_mat_i2u, {1});
        fill(ip_mat_type, {1});
        material_total = 1;
        db_resize(ip_mat_parm, 0, kMatParmWords);
        at(ip_mat_parm, 80) = damage; // the damage type
        faces();
    }

    // One face per distinct corner set, owners in element order, with areas and sizes.
    void faces() {
        // Faces are numbered from 1 in the order in which the elements first reach them. A face
        // between two elements is entered once with two owners; one with a single owner lies on
        // the boundary.
        const int per = type == 2 ? 8 : 4;
        const int local = type == 2 ? 6 : 4;
        std::map<std::array<int, 4>, int> index;
        std::vector<std::array<int, 4>> corners;
        std::vector<std::vector<std::array<int, 3>>> owners;
        std::vector<std::int32_t> family_faces;
        const std::int32_t ne = static_cast<std::int32_t>(connectivity.size()) / per;
        for (std::int32_t e = 1; e <= ne; ++e)
            for (int j = 1; j <= local; ++j) {
                // A zero in the fourth place marks a triangle, and it is carried through as corner
                // 0 instead of being looked up in the connectivity.
                std::int32_t lc[4];
                local_face_corners(type, j, lc);
                std::array<int, 4> c{};
                for (int k = 0; k < 4; ++k)
                    c[static_cast<std::size_t>(k)] =
                        lc[k] ? connectivity[static_cast<std::size_t>(per * (e - 1) + lc[k] - 1)]
                              : 0;
                // Two neighbours list their common face from different starting corners and in
                // opposite senses, so the sorted copy serves as the key. The stored corners keep
                // the first owner's order, which the diagonals and edges below depend on.
                std::array<int, 4> key = c;
                std::sort(key.begin(), key.end());
                auto [it, fresh] = index.try_emplace(key, static_cast<int>(corners.size()) + 1);
                if (fresh) {
                    corners.push_back(c);
                    owners.emplace_back();
                }
                owners[static_cast<std::size_t>(it->second - 1)].push_back({e, type, j});
                // One entry per element and local face, shared faces included, so local face j of
                // element e sits at local * (e - 1) + j.
                family_faces.push_back(it->second);
            }
        face_total = static_cast<std::int32_t>(corners.size());
        std::vector<std::int32_t> f1, f2, f3, f7, ext, f4;
        std::vector<double> area, size;
        std::int32_t next = 1;
        for (std::size_t f = 0; f < corners.size(); ++f) {
            const auto& c = corners[f];
            // Six words per face: four corners, then 1 for a triangle or 2 for a quadrilateral,
            // then 0. The plate test steps through the corners with the same stride of 6.
            f1.insert(f1.end(), {c[0], c[1], c[2], c[3], c[3] == 0 ? 1 : 2, 0});
            // Position of the face's first owner in the lists f3 and f7; its owners run up to the
            // start of the next face. f3 holds two words per owner and f7 one.
            f2.push_back(next);
            for (auto [e, t, j] : owners[f]) {
                f3.insert(f3.end(), {e, t});
                f7.push_back(j);
                ++next;
            }
            ext.push_back(owners[f].size() == 1 ? 1 : 0);
            f4.push_back(1);
            const auto p = [&](int k) { return &x[3 * static_cast<std::size_t>(c[k] - 1)]; };
            const int n = c[3] == 0 ? 3 : 4;
            double a[3], b[3], cr[3], longest = 0.0;
            for (int i = 0; i < 3; ++i) {
                // For a quadrilateral a and b are the diagonals, and half the length of their
                // cross product is the area of a flat face. A side face of 1 by 0.5 has diagonals
                // (1, 0, 0.5) and (-1, 0, 0.5), which gives 0.5. A triangle has no fourth corner,
                // so p(3) must not be evaluated for it.
                a[i] = p(2)[i] - p(0)[i];
                b[i] = (n == 4 ? p(3)[i] : p(2)[i]) - p(1)[i];
            }
            if (n == 3)
                for (int i = 0; i < 3; ++i)
                    b[i] = p(1)[i] - p(0)[i];
            cr[0] = a[1] * b[2] - a[2] * b[1];
            cr[1] = a[2] * b[0] - a[0] * b[2];
            cr[2] = a[0] * b[1] - a[1] * b[0];
            area.push_back(0.5 * std::sqrt(cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2]));
            // The face size is its longest edge; the remainder by n joins the last corner back to
            // the first.
            for (int k = 0; k < n; ++k) {
                const double* u = p(k);
                const double* v = p((k + 1) % n);
                longest = std::max(longest, std::hypot(u[0] - v[0], u[1] - v[1], u[2] - v[2]));
            }
            size.push_back(longest);
        }
        // Closing entry, one past the last owner, so that the last face's range has an end too. A
        // lone hexahedron has starts 1 to 6 and closes with 7.
        f2.push_back(next);
        f4.push_back(1);
        fill(ip_face_1, f1);
        fill(ip_face_2, f2);
        fill(ip_face_3, f3);
        fill(ip_face_7, f7);
        fill(ip_face_ext, ext);
        fill(ip_face_4, f4);
        db_resize(ip_face_5, 0, 1);
        fill(ip_face_area, area);
        fill(ip_face_size, size);
        db_resize(ip_face_thickness, 0, face_total);
        fill(solid_family(type).face, family_faces);
    }

    std::int32_t elements() const { return element_count(type); }
};

// Faces on both sides get the plate's thickness and every element gets it; the side faces,
// measured across the plate's width, exceed twice that and are discarded.
TEST_F(Thickness, LayeredPlateIsThickEverywhereAlike) {
    // Three layers of 0.5 make the expected 1.5. The side faces are 4 apart, more than twice 1.5,
    // so they are expected to stay at 0.
    plate(4, 4, 3, 1.0, 1.0, 0.5);
    thickness_switches.regularised_damage = 1;
    solid_thickness_update(1);
    for (std::int32_t e = 1; e <= elements(); ++e)
        EXPECT_NEAR(element_thick(e, 2), 1.5, 1e-6) << e;
    int top_or_bottom = 0;
    for (std::int32_t f = 1; f <= face_total; ++f) {
        if (at(ip_face_ext, f) == 0) continue;
        double z = 0.0, span = 0.0;
        for (int k = 0; k < 4; ++k) {
            const double c =
                x[3 * static_cast<std::size_t>(at(ip_face_1, 6 * (f - 1) + k + 1) - 1) + 2];
            z += c / 4;
            span = std::max(
                span,
                std::fabs(c -
                          x[3 * static_cast<std::size_t>(at(ip_face_1, 6 * (f - 1) + 1) - 1) + 2]));
        }
        // The exact comparisons hold because 0, 0.5 and 1.5 and their quarters have exact binary
        // values.
        const bool flat = span == 0.0 && (z == 0.0 || z == 1.5);
        top_or_bottom += flat ? 1 : 0;
        EXPECT_NEAR(at(ip_face_thickness, f), flat ? 1.5 : 0.0, 1e-6) << f;
    }
    // 16 faces on top and 16 below; the count shows that the loop did meet the faces it is about.
    EXPECT_EQ(top_or_bottom, 32);
}

// No two face normals of a regular tetrahedron meet the opposing limit (their cosine is -1/3).
TEST_F(Thickness, LoneTetrahedronFindsNothing) {
    tetrahedron();
    thickness_switches.forming = 1;
    solid_thickness_update(1);
    // 1.0e20 is the value of an element that was measured without finding an opposite face. An
    // element of a part that nobody asked to measure reads 0 instead, as the table of switches
    // below expects.
    EXPECT_EQ(element_thick(1, 1), 1.0e20f);
    for (std::int32_t f = 1; f <= face_total; ++f)
        EXPECT_EQ(at(ip_face_thickness, f), 0.0f);
}

// A part whose boundary faces have all collapsed has no cell size: one cell, no division by it.
TEST_F(Thickness, CollapsedPartStaysUnmeasured) {
    plate(2, 2, 2, 1.0, 1.0, 1.0);
    std::fill(x.begin(), x.end(), 0.25);
    // The engine got its coordinates when the plate was built, so the collapsed ones are copied
    // over, and the face sizes and areas computed from the old positions are zeroed by hand.
    std::copy(x.begin(), x.end(), ptr(ip_node_coord));
    for (std::int32_t f = 1; f <= face_total; ++f) {
        at(ip_face_size, f) = 0.0;
        at(ip_face_area, f) = 0.0;
    }
    thickness_switches.regularised_damage = 1;
    solid_thickness_update(1);
    for (std::int32_t e = 1; e <= elements(); ++e)
        EXPECT_EQ(element_thick(e, 2), 1.0e20f) << e;
}

// Parts are measured only for a regularised damage code or under the forming or direction
// switches; the direction switch alone works only at the start time.
TEST_F(Thickness, WhoAsksForTheMeasure) {
    // The switches are listed as forming, damage, direction. A measured part gives 1.0, two layers
    // of 0.5; the sides are 6 apart and do not count.
    const struct {
        const char* name;
        double damage;
        ThicknessSwitches switches;
        double time;
        float expected;
    } cases[] = {
        {"nothing asks", 14, {0, 0, 0}, 0.0, 0.0f},
        {"damage switch, no regularised code", 8, {0, 1, 0}, 0.0, 0.0f},
        {"damage switch and code 17", 17, {0, 1, 0}, 0.0, 1.0f},
        {"forming", 0, {1, 0, 0}, 0.5, 1.0f},
        {"directions at the start", 0, {0, 0, 1}, 0.0, 1.0f},
        {"directions later", 0, {0, 0, 1}, 0.5, 0.0f},
    };
    for (const auto& c : cases) {
        tervane::engine_reset();
        x.clear();
        connectivity.clear();
        plate(3, 3, 2, 2.0, 2.0, 0.5, c.damage);
        thickness_switches = c.switches;
        time_start = 0.0;
        time_data[kCurrentTime] = c.time;
        solid_thickness_update(1);
        EXPECT_NEAR(element_thick(1, 2), c.expected, 1e-6) << c.name;
    }
}

// The element value goes to history variable 18 of type 45 and 28 of type 3 at every point,
// failed elements included; other types and the other variables are left alone. Mode 2 of the
// update copies, and only when someone asks for the measure.
TEST_F(Thickness, HistoryCopiesOfTheElementValue) {
    plate(4, 1, 1, 1.0, 1.0, 1.0, 0);
    const MaterialTypeTable saved = material_type_table;
    // Element e in part e, material e: types 45, 3, 1 and 3 again (that one failed).
    fill(ip_part_i2u, {5, 6, 7, 8});
    fill(ip_part_matid, {1, 2, 3, 4});
    part_total = 4;
    fill(ip_mat_i2u, {1, 2, 3, 4});
    fill(ip_mat_type, {45, 3, 1, 3});
    material_total = 4;
    // No regularised damage code: a measure leaves the element values as they are.
    db_resize(ip_mat_parm, 0, 4 * kMatParmWords - room(ip_mat_parm));
    // Covers the records of all four materials, since finish made room for just one.
    std::fill_n(ptr(ip_mat_parm), 4 * kMatParmWords, 0.0);
    const SolidFamilyArrays& fam = solid_family(2);
    fill(fam.pid, {1, 2, 3, 4});
    at(fam.fail, 4) = 1;
    constexpr std::int32_t kCount = 30;
    for (const std::int32_t m : {45, 3, 1})
        material_type_table.history_count[static_cast<std::size_t>(m)] = kCount;
    db_resize(fam.lochis, 0, 4);
    // Each element takes 8 points of 30 words, so the histories start at 1, 241, 481 and 721.
    for (std::int64_t e = 1; e <= 4; ++e)
        at(fam.lochis, e) = 1 + 8 * kCount * (e - 1);
    const std::int64_t words = 4 * 8 * kCount;
    db_resize(fam.history, 0, words);
    // Multiples of 0.25 are exact in float, so the copies can be compared for equality in double.
    for (std::int32_t e = 1; e <= 4; ++e)
        element_thick_set(e, 2, 0.25f * static_cast<float>(e));
    // All three indices count from 1: variable 28 at point 1 of element 2 is word 240 + 0 + 28 =
    // 268.
    const auto history = [&](std::int64_t e, std::int64_t q, std::int64_t k) {
        return at(fam.history, 8 * kCount * (e - 1) + kCount * (q - 1) + k);
    };
    const struct {
        const char* name;
        ThicknessSwitches switches;
        std::int32_t mode;
        bool copied;
    } cases[] = {
        {"nothing asks", {0, 0, 0}, 2, false},
        {"measure only", {0, 1, 0}, 1, false},
        {"copy under damage", {0, 1, 0}, 2, true},
        {"copy under forming", {1, 0, 0}, 3, true},
    };
    for (const auto& c : cases) {
        // Starts each case from -1 everywhere, so that a copy left by the case before cannot pass
        // for a new one.
        std::fill_n(ptr(fam.history), words, -1.0);
        thickness_switches = c.switches;
        time_start = 0.0;
        time_data[kCurrentTime] = 0.5;
        solid_thickness_update(c.mode);
        for (std::int64_t e = 1; e <= 4; ++e) {
            // Element 3 has no target variable; 0 never matches k, which starts at 1, so all its
            // words must still be -1.
            const std::int64_t variable = e == 1 ? 18 : (e == 3 ? 0 : 28);
            for (std::int64_t q = 1; q <= 8; ++q)
                for (std::int64_t k = 1; k <= kCount; ++k) {
                    const bool written = c.copied && k == variable;
                    ASSERT_EQ(history(e, q, k), written ? 0.25 * static_cast<double>(e) : -1.0)
                        << c.name << ": element " << e << " point " << q << " variable " << k;
                }
        }
    }
    material_type_table = saved;
}

TEST_F(Thickness, EstimateIsTheEdgeAcrossTheLargestFaces) {
    plate(1, 1, 1, 3.0, 2.0, 0.5);
    // The volume 3 over the largest face, 3 by 2, is 0.5.
    EXPECT_NEAR(element_thickness_estimate(1, 2), 0.5, 1e-12);
    // With areas of one's own choosing: the largest one given.
    std::vector<double> areas(static_cast<std::size_t>(face_total), 1.0);
    // The array counts from 0, so this is face 3. The volume is still 3, and 3 / 12 gives 0.25.
    areas[2] = 12.0;
    double estimate = 0.0;
    element_thickness_estimate_with(1, 2, areas.data(), estimate);
    EXPECT_NEAR(estimate, 3.0 / 12.0, 1e-12);
}

} // namespace
