// The detonation path test against the plain search over every obstacle face of the segment's
// box: the cell pruning may skip faces only where they cannot block. Two charges with concave
// corners and coincident faces, flat and with bent faces, lit from points around and inside
// them and from their own nodes.
#include "app/command_line.hpp"
#include "app/engine_reset.hpp"
#include "app/solver_run.hpp"
#include "cfd/detonation.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_state.hpp"
#include "core/timers.hpp"
#include "model/face_projection.hpp"
#include "model/faces.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

using namespace tervane;

namespace {

// Writes a one-detonation deck around body and takes it through new_run, leaving the model in the
// global arrays that the helpers below read. The boxes in body must use parts 1 and 2: set 5,
// which the detonation lights, holds just those two, and both share the one explosive material.
void model_build(const std::string& body) {
    const tervane::testing::TempDir dir;
    std::filesystem::create_directories(dir.path() / "out");
    std::ofstream(dir.path() / "charge.k")
        << "*GPU\n0, 1\n*UNIT_SYSTEM\nSI\n*TIME\n1.0e-6\n*OUTPUT\n1.0, 1.0, 1.0\n"
        << body
        << "*MAT_EXPLOSIVE_JWL\n1, 1630, 8.0e9, 0.3, 0, 0, 0\n5.0e6, 5.0e6, 20, 0, 0, 0, 0, 0\n"
        << "3.712e11, 3.231e9, 4.15, 0.95, 0.30, 7.0e9, 8000, 0\n*PART\n1, 1\n*PART\n2, 1\n"
        << "*SET_PART\n5\n1, 2\n*DETONATION\n1\n7, 5, 0.1, 0.01, 0.005, 0, 0, 0\n0\n*END\n";
    engine_reset();
    timers_init_(timer_values);
    echo_enabled = 0;
    benchmark_run = 1;
    output_folder = (dir.path() / "out").string() + "/";
    result_file_names();
    // The whole driver state is replaced before its fields are filled, so nothing from the
    // previous case's run stays in it.
    DriverState& d = driver_state;
    d = DriverState{};
    d.input_count = 1;
    d.input_names[0] = (dir.path() / "charge.k").string();
    d.input_folders[0] = input_folder(d.input_names[0], d.folder_lengths[0]);
    new_run(SolverArguments{});
}

// Node numbers start at 1 and each node has three consecutive coordinates. The index is widened
// first so that the product with 3 is formed in 64 bits.
const double* xyz(std::int32_t n) {
    return ptr(ip_node_coord) + 3 * (std::int64_t{n} - 1);
}

// Every unpaired boundary face whose centre cell lies in the box of the segment grown by 0.7
// times the largest face size, with the rejections and triangle tests of the path test.
bool blocked_plain(std::int32_t nt, std::int32_t sn, const double* p, const double* u,
                   const DetonationGrid& g) {
    const double* xn = xyz(nt);
    const double h = 0.7 * g.face_size_max, s = g.spacing;
    std::int32_t lo[3], hi[3];
    // The bounds lo and hi are cell numbers counted from 1 and both are included in the loops
    // below.
    for (int a = 0; a < 3; ++a)
        g.range(a, std::min(p[a], xn[a]) - h, std::max(p[a], xn[a]) + h, lo[a], hi[a]);
    for (std::int32_t iz = lo[2]; iz <= hi[2]; ++iz)
        for (std::int32_t iy = lo[1]; iy <= hi[1]; ++iy)
            for (std::int32_t ix = lo[0]; ix <= hi[0]; ++ix) {
                // x runs fastest: with n = {4, 3, ...}, cell (2, 3, 1) gets index 1 + 4 * (2 + 3 *
                // 0) = 9.
                const std::size_t cell = static_cast<std::size_t>(
                    (ix - 1) + g.n[0] * ((iy - 1) + std::int64_t{g.n[1]} * (iz - 1)));
                // The faces of a cell are the slice of face_list from face_start[cell] up to, but
                // not including, face_start[cell + 1]; an empty cell has two equal starts.
                for (std::int32_t j = g.face_start[cell]; j < g.face_start[cell + 1]; ++j) {
                    const std::int32_t f = g.face_list[static_cast<std::size_t>(j)];
                    const std::size_t fi = static_cast<std::size_t>(f - 1);
                    if (g.pair[fi] == 1) continue;
                    const double n[3] = {g.normal[3 * fi], g.normal[3 * fi + 1],
                                         g.normal[3 * fi + 2]};
                    // u has unit length, so this drops faces that the segment runs almost parallel
                    // to, within about 0.6 degrees of their plane.
                    if (std::abs(n[0] * u[0] + n[1] * u[1] + n[2] * u[2]) < 0.01) continue;
                    const double* c = ptr(ip_face_center) + 3 * fi;
                    double side_n = 0.0, side_p = 0.0;
                    for (int k = 0; k < 3; ++k) {
                        // Both ends are measured from the face plane moved 0.05 spacings along its
                        // normal. A target node lying in a flat face thus counts as behind it, at
                        // -0.05 s, and the face can block only a start point on the other side.
                        side_n += (xn[k] - (c[k] + 0.05 * s * n[k])) * n[k];
                        side_p += (p[k] - (c[k] + 0.05 * s * n[k])) * n[k];
                    }
                    // A positive product means both ends are on the same side; zero goes on to the
                    // triangle tests.
                    if (side_n * side_p > 0.0) continue;
                    std::int32_t nodes[kFaceNodesMax];
                    face_nodes(f, nodes);
                    const std::int32_t kind = face_kind(f);
                    // A front leaving node sn is not blocked by faces that contain sn. For a free
                    // start point sn is 0 and no face is exempt.
                    if (sn != 0 && std::find(nodes, nodes + kFaceKindNodes[kind], sn) !=
                                       nodes + kFaceKindNodes[kind])
                        continue;
                    const bool quad = kind == 2 || kind == 4 || kind == 6;
                    double q[4][3];
                    // The corners move along the normal too, but by 0.01 spacings, less than the
                    // 0.05 of the side test.
                    for (int v = 0; v < (quad ? 4 : 3); ++v)
                        for (int k = 0; k < 3; ++k)
                            q[v][k] = xyz(nodes[v])[k] + 0.01 * s * n[k];
                    double dist = 0.0;
                    if (point_face_project(q[0], q[1], q[2], p, u, false, dist, 0.01)) return true;
                    // The second half of the quad, split along the diagonal from corner 0 to
                    // corner 2. In a bent face the two halves lie in different planes. The
                    // distance is not used, only the hit.
                    if (quad && point_face_project(q[0], q[2], q[3], p, u, false, dist, 0.01))
                        return true;
                }
            }
    return false;
}

struct Case {
    const char* name;
    const char* boxes;
    double bend; // corner nodes moved across by this fraction of the spacing, alternately
};

TEST(DetonationPath, CellPruningMissesNoBlockingFace) {
    const Case cases[] = {
        {"L-shaped charge of two touching blocks",
         "*COMPONENT_BOX\n1, 1, 20, 4, 2\n0, 0, 0, 0.1, 0.02, 0.01\n"
         "*COMPONENT_BOX\n2, 2, 4, 16, 2\n0, 0.02, 0, 0.02, 0.1, 0.01\n",
         0.0},
        {"thin wall on a plate",
         "*COMPONENT_BOX\n1, 1, 9, 7, 5\n0, 0, 0, 0.09, 0.0007, 0.05\n"
         "*COMPONENT_BOX\n2, 2, 3, 9, 5\n0.03, 0.0007, 0, 0.001, 0.09, 0.05\n",
         0.0},
        {"L-shaped charge, bent faces",
         "*COMPONENT_BOX\n1, 1, 20, 4, 2\n0, 0, 0, 0.1, 0.02, 0.01\n"
         "*COMPONENT_BOX\n2, 2, 4, 16, 2\n0, 0.02, 0, 0.02, 0.1, 0.01\n",
         0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model_build(c.boxes);
        std::vector<std::int32_t> nodes;
        DetonationGrid g;
        // A failure here ends the whole test, so later cases are not run.
        ASSERT_TRUE(detonation_region_grid(1, nodes, g));
        if (c.bend != 0.0) {
            // Bend the faces out of their planes after the set-up took centres and normals.
            double* x = ptr(ip_node_coord);
            for (std::size_t j = 0; j < nodes.size(); ++j) {
                // Successive nodes move by +bend, -bend and 0 spacings: for 0.3 that is 0.3
                // spacings in z and 0.15 in x and y, then the reverse, then nothing.
                const double d = (j % 3 == 0 ? c.bend : j % 3 == 1 ? -c.bend : 0.0) * g.spacing;
                for (int k = 0; k < 3; ++k)
                    x[3 * (nodes[j] - 1) + k] += d * (k == 2 ? 1.0 : 0.5);
            }
            // The grid is set up again because the coordinates it was first made from have
            // changed.
            ASSERT_TRUE(detonation_region_grid(1, nodes, g));
        }
        double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
        for (const std::int32_t n : nodes)
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], xyz(n)[k]);
                hi[k] = std::max(hi[k], xyz(n)[k]);
            }
        std::int64_t tests = 0, blocked = 0, differ = 0;
        // Compares both searches for one segment from p to node nt; sn is the start node, or 0
        // when p is a free point.
        const auto check = [&](std::int32_t nt, std::int32_t sn, const double* p) {
            double u[3], d = 0.0;
            for (int k = 0; k < 3; ++k) {
                u[k] = xyz(nt)[k] - p[k];
                d += u[k] * u[k];
            }
            d = std::sqrt(d);
            // A start on the target has no direction. This happens in the node pairs below, where
            // both strides meet at indices 0, 21, 42 and so on.
            if (!(d > 0.0)) return;
            for (double& v : u)
                v /= d;
            const bool b = detonation_path_blocked(nt, sn, p, u, g);
            ++tests;
            blocked += b;
            if (b != blocked_plain(nt, sn, p, u, g)) {
                // Only the first five differences are listed; the rest are still counted and fail
                // the check on the total.
                if (++differ <= 5) ADD_FAILURE() << "node " << nt << " from " << sn;
            }
        };
        // Points on a lattice around and inside the charge, to every third node.
        for (int i = -1; i <= 5; i += 2)
            for (int j = -1; j <= 5; j += 2)
                for (int l = -1; l <= 5; l += 3) {
                    // For i = -1, 1, 3, 5 the x fractions are -0.237, 0.263, 0.763 and 1.263, so
                    // the outer points lie outside the bounding box. The small offsets differ by
                    // axis and move the points off the quarter marks.
                    const double p[3] = {lo[0] + (hi[0] - lo[0]) * (i / 4.0 + 0.013),
                                         lo[1] + (hi[1] - lo[1]) * (j / 4.0 + 0.007),
                                         lo[2] + (hi[2] - lo[2]) * (l / 4.0 + 0.003)};
                    for (std::size_t a = 0; a < nodes.size(); a += 3)
                        check(nodes[a], 0, p);
                }
        // Node to node within the propagation radius.
        const double R = 10.0 * g.spacing;
        for (std::size_t b = 0; b < nodes.size(); b += 7)
            for (std::size_t a = 0; a < nodes.size(); a += 3) {
                const double *xa = xyz(nodes[a]), *xb = xyz(nodes[b]);
                const double d = std::hypot(xa[0] - xb[0], xa[1] - xb[1], xa[2] - xb[2]);
                // Passing the start node exempts its own faces, which the lattice points above
                // never do.
                if (d <= R) check(nodes[a], nodes[b], xb);
            }
        EXPECT_EQ(differ, 0) << "of " << tests;
        // Both answers occur often.
        EXPECT_GT(blocked, tests / 10);
        // With 1000 tests, blocked must lie between 101 and 899. Without these bounds, two
        // searches that always gave the same answer would pass.
        EXPECT_LT(blocked, tests - tests / 10);
    }
}

} // namespace
