// The sharpness of the edges after a mesh change: the largest angle between the external faces
// that meet at an edge, normals taken without their sign.

#include "contact/contact.hpp"

#include "core/named_arrays.hpp"
#include "core/pool_fixture.hpp"
#include "model/faces.hpp"
#include "model/model_counts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tervane;

namespace {

class EdgeSharpness : public pooltest::PoolFixture {};

TEST_F(EdgeSharpness, LargestAngleOfTheExternalFacesAtEachEdge) {
    const double r = 3.14159265358979 / 180.0;
    // Face normals: 1 +z, 2 +x, 3 at 30 degrees from +z, 4 -z, 5 +x but internal.
    const std::vector<std::vector<double>> normals = {
        {0, 0, 1}, {1, 0, 0}, {std::sin(30 * r), 0, std::cos(30 * r)}, {0, 0, -1}, {1, 0, 0}};
    const std::vector<std::int32_t> external = {1, 1, 1, -1, 0};
    struct Case {
        std::vector<std::int32_t> faces;
        double degrees;
    } cases[] = {
        {{1, 2}, 90.0},    // a right angle
        {{1, 3}, 30.0},    // a shallow one
        {{1, 4}, 0.0},     // a shell's two sides: normals opposed, no edge
        {{1, 3, 2}, 90.0}, // three faces: the sharpest pair
        {{1, 5}, 0.0},     // the second face is internal
        {{2}, 0.0},        // one face only
    };
    const std::int32_t nf = static_cast<std::int32_t>(normals.size());
    const std::int32_t ne = static_cast<std::int32_t>(std::size(cases));
    db_resize(ip_face_norm, 0, 3 * nf);
    db_resize(ip_face_ext, 0, nf);
    for (std::int32_t f = 1; f <= nf; ++f) {
        for (int d = 0; d < 3; ++d) at(ip_face_norm, 3 * (f - 1) + d + 1) = normals[f - 1][d];
        at(ip_face_ext, f) = external[f - 1];
    }
    std::vector<std::int32_t> list;
    db_resize(ip_edge_fptr, 0, ne + 1);
    for (std::int32_t e = 1; e <= ne; ++e) {
        at(ip_edge_fptr, e) = static_cast<std::int32_t>(list.size()) + 1;
        list.insert(list.end(), cases[e - 1].faces.begin(), cases[e - 1].faces.end());
    }
    at(ip_edge_fptr, ne + 1) = static_cast<std::int32_t>(list.size()) + 1;
    db_resize(ip_edge_face, 0, static_cast<std::int64_t>(list.size()));
    for (std::size_t k = 0; k < list.size(); ++k)
        at(ip_edge_face, static_cast<std::int64_t>(k) + 1) = list[k];
    db_resize(ip_edge_sharp, 0, ne);
    for (std::int32_t e = 1; e <= ne; ++e) at(ip_edge_sharp, e) = -1.0;
    face_total = nf;
    edge_total = ne;

    edge_sharpness_update();
    for (std::int32_t e = 1; e <= ne; ++e)
        // Degrees of 180 / 3.1415926: a right angle is 90.0000187.
        EXPECT_NEAR(at(ip_edge_sharp, e), cases[e - 1].degrees, 1e-6 * cases[e - 1].degrees + 1e-9)
            << "edge " << e;
}

} // namespace
