// Rebar cycle kernels on the records of the element fixture (hexahedron 1: x 0..2, y 0..1,
// z 0..3, nodes 1-8): the bond transfer to a host, the contact push against a face, the
// particle coupling on hand-made particle arrays, the rate-dependent return, the kernel and
// the face projections.

#include "model/element_fixture.hpp"

#include "core/run_phase.hpp"
#include "model/element_shapes.hpp"
#include "model/feature_counts.hpp"
#include "model/run_settings.hpp"
#include "model/solid_families.hpp"
#include "shells/rebar_run.hpp"
#include "shells/rebar_setup.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

using namespace tervane;

namespace {

constexpr std::int32_t kHex = 2;

class RebarRun : public elementtest::ElementModel {
  protected:
    void SetUp() override {
        ElementModel::SetUp();
        elementtest::fill(solid_family(1).fail, {0});
        elementtest::fill(solid_family(2).fail, {0, 0});
        rebar_run_reset();
    }
    void TearDown() override {
        rebar_contact_switch = 0;
        rebar_node_count = 0;
        element_counts.rebar = 0;
        rebar_part_count = 0;
        ElementModel::TearDown();
    }

    // Model nodes after the fixture's at these points, with the node arrays of the cycle.
    std::int32_t add_nodes(const std::vector<std::array<double, 3>>& points, double mass) {
        const std::int32_t first = node_total + 1;
        const auto added = static_cast<std::int64_t>(points.size());
        db_resize(ip_node_coord, 0, 3 * added);
        for (const auto& p : points) {
            ++node_total;
            for (int j = 0; j < 3; ++j)
                at(ip_node_coord, 3 * std::int64_t{node_total - 1} + 1 + j) =
                    p[static_cast<std::size_t>(j)];
        }
        for (auto a : {ip_node_mass, ip_node_addmass})
            db_room_at_least(a, node_total);
        for (auto a : {ip_node_force, ip_node_velo, ip_node_old_coord})
            db_room_at_least(a, 3 * std::int64_t{node_total});
        for (auto a : {ip_node_ext, ip_node_free, ip_node_type2})
            db_room_at_least(a, node_total);
        for (std::int32_t n = 1; n <= node_total; ++n) {
            at(ip_node_mass, n) = n >= first ? mass : 1.0;
            for (int k = 1; k <= 3; ++k)
                at(ip_node_old_coord, 3 * std::int64_t{n - 1} + k) =
                    at(ip_node_coord, 3 * std::int64_t{n - 1} + k);
        }
        return first;
    }

    // One rebar part (user id 7), one rebar node per model node, no trusses.
    void rebar_nodes(const std::vector<std::int32_t>& model_nodes) {
        rebar_part_count = 1;
        rebar_node_count = static_cast<std::int32_t>(model_nodes.size());
        element_counts.rebar = 1;
        rebar_arrays_create();
        at(ip_rebar_iglob, 1) = 7;
        for (std::int32_t r = 1; r <= rebar_node_count; ++r) {
            rebar_inode(r, 2) = model_nodes[static_cast<std::size_t>(r - 1)];
            rebar_inode(r, 7) = 1;
        }
    }

    static double* force(std::int32_t n) { return ptr(ip_node_force) + 3 * std::int64_t{n - 1}; }
};

TEST_F(RebarRun, BondHandsTheForceToTheHostUpToTheBondStrength) {
    const std::int32_t n = add_nodes({{1.0, 0.5, 1.5}}, 0.25);
    rebar_nodes({n});
    // In the centre of hexahedron 1, bar along x, bond surface 4, strength 10.
    rebar_inode(1, 3) = 1;
    rebar_inode(1, 4) = kHex;
    rebar_inode(1, 23) = 1;
    rebar_inode(1, 24) = kHex;
    rebar_rnode(1, 5) = 1.0;
    rebar_rnode(1, 8) = 4.0;
    rebar_rnode(1, 9) = 10.0;
    rebar_rnode(1, 30) = 0.01;
    struct Case {
        double axial, transverse, surface;
        bool slips;
        double transferred, stress;
    } cases[] = {
        {30.0, 5.0, 4.0, false, 30.0, 7.5},   // below S tau_f: bonded, all of it
        {0.0, 5.0, 4.0, false, 0.0, 0.0},     // pure transverse load: no bond stress
        {55.0, 5.0, 4.0, true, 40.0, 10.0},   // first debonding: exactly S tau_f
        {-55.0, 5.0, 4.0, true, -40.0, 10.0}, // either way
        {55.0, 5.0, 0.0, false, 55.0, 0.0},   // no bond surface: bonded
    };
    for (const Case& c : cases) {
        rebar_inode(1, 3) = 1;
        rebar_inode(1, 6) = 0;
        rebar_rnode(1, 8) = c.surface;
        rebar_node_lines_reset(); // the records were written by hand
        for (double* f = ptr(ip_node_force); f < ptr(ip_node_force) + 3 * node_total; ++f)
            *f = 0.0;
        for (std::int32_t k = 1; k <= node_total; ++k)
            at(ip_node_addmass, k) = 0.0;
        force(n)[0] = c.axial;
        force(n)[1] = c.transverse;
        rebar_coupling_forces();
        rebar_node_records_write();
        double fx = 0.0, fy = 0.0, added = 0.0;
        for (std::int32_t k = 1; k <= 8; ++k) {
            EXPECT_DOUBLE_EQ(force(k)[0], c.transferred / 8.0) << c.axial;
            fx += force(k)[0];
            fy += force(k)[1];
            added += at(ip_node_addmass, k);
        }
        EXPECT_NEAR(fx, c.transferred, 1e-12) << c.axial;
        EXPECT_NEAR(fy, c.transverse, 1e-12);
        EXPECT_NEAR(added, 0.25, 1e-15);
        EXPECT_EQ(rebar_inode(1, 6), c.slips ? 1 : 0) << c.axial;
        EXPECT_DOUBLE_EQ(rebar_rnode(1, 16), c.stress) << c.axial;
        EXPECT_DOUBLE_EQ(rebar_rnode(1, 10), c.axial - c.transferred) << c.axial;
        // The host point and the node position of this step, for the slip of the next.
        for (int k = 0; k < 3; ++k) {
            const double centre = k == 0 ? 1.0 : k == 1 ? 0.5 : 1.5;
            EXPECT_DOUBLE_EQ(rebar_rnode(1, 34 + k), centre);
            EXPECT_DOUBLE_EQ(rebar_rnode(1, 37 + k), centre);
        }
        // Nothing is left on the rebar node: mass plus added mass 0, no force.
        EXPECT_EQ(at(ip_node_mass, n) + at(ip_node_addmass, n), 0.0);
        EXPECT_EQ(force(n)[0], 0.0);
        EXPECT_EQ(force(n)[1], 0.0);
    }

    // A failed host drops the node for good; it keeps its force.
    at(solid_family(2).fail, 1) = 1;
    force(n)[0] = 3.0;
    rebar_coupling_forces();
    EXPECT_EQ(rebar_inode(1, 3), 0);
    EXPECT_EQ(force(n)[0], 3.0);
}

TEST_F(RebarRun, SlippingNodeIsFoundAgainInTheConcreteOrDropped) {
    const std::int32_t n = add_nodes({{2.5, 0.5, 1.5}}, 0.25);
    rebar_nodes({n});
    // Slipping, last seen in the centre of hexahedron 1; now in hexahedron 2 (same part).
    rebar_inode(1, 3) = 1;
    rebar_inode(1, 4) = kHex;
    rebar_inode(1, 6) = 1;
    rebar_rnode(1, 5) = 1.0;
    rebar_rnode(1, 8) = 4.0;
    rebar_rnode(1, 9) = 10.0;
    rebar_rnode(1, 30) = 0.01;
    for (int k = 0; k < 3; ++k) {
        rebar_rnode(1, 34 + k) = at(ip_node_coord, 3 * std::int64_t{n - 1} + 1 + k);
        rebar_rnode(1, 37 + k) = rebar_rnode(1, 34 + k);
    }
    rebar_coupling_forces();
    EXPECT_EQ(rebar_inode(1, 3), 2);
    EXPECT_EQ(rebar_inode(1, 4), kHex);
    // (to the accuracy of the element search's inverse mapping)
    EXPECT_NEAR(rebar_rnode(1, 1), -0.5, 1e-3);
    EXPECT_NEAR(rebar_rnode(1, 2), 0.0, 1e-3);
    EXPECT_NEAR(rebar_rnode(1, 3), 0.0, 1e-3);
    // Out of the concrete: the coupling point is dropped and the node keeps its force.
    at(ip_node_coord, 3 * std::int64_t{n - 1} + 1) = 9.0;
    force(n)[1] = 2.0;
    rebar_coupling_forces();
    EXPECT_EQ(rebar_inode(1, 3), 0);
    EXPECT_EQ(force(n)[1], 2.0);
}

TEST_F(RebarRun, HostedNodeFollowsTheHostPointAndSlippingNodeKeepsItsAxialSpeed) {
    const std::int32_t n = add_nodes({{1.0, 0.5, 1.5}}, 0.5);
    rebar_nodes({n});
    rebar_inode(1, 3) = 1;
    rebar_inode(1, 4) = kHex;
    rebar_rnode(1, 5) = 1.0;
    double* v = ptr(ip_node_velo);
    for (std::int32_t k = 0; k < 8; ++k) {
        v[3 * k] = 2.0;
        v[3 * k + 1] = 1.0 + k; // mean 4.5
        v[3 * k + 2] = 0.0;
    }
    v[3 * (n - 1)] = 7.0;
    v[3 * (n - 1) + 2] = 0.0;
    time_data[kTimeStep] = 0.1;
    rebar_time_integration();
    EXPECT_DOUBLE_EQ(v[3 * (n - 1)], 2.0);
    EXPECT_DOUBLE_EQ(v[3 * (n - 1) + 1], 4.5);
    EXPECT_DOUBLE_EQ(rebar_kinetic_energy, 0.5 * 0.5 * (4.0 + 4.5 * 4.5));
    EXPECT_DOUBLE_EQ(at(ip_rebar_rglob, 2), rebar_kinetic_energy);

    // Slipping: the host's motion across the bar, its own along it plus the excess impulse.
    rebar_inode(1, 6) = 1;
    v[3 * (n - 1)] = 7.0;
    rebar_rnode(1, 10) = 3.0; // 3 N along the bar on 0.5 kg for 0.1 s: + 0.6 m/s
    rebar_node_lines_reset();
    rebar_time_integration();
    rebar_node_records_write();
    EXPECT_DOUBLE_EQ(v[3 * (n - 1)], 7.6);
    EXPECT_DOUBLE_EQ(v[3 * (n - 1) + 1], 4.5);
    EXPECT_DOUBLE_EQ(rebar_rnode(1, 13), 7.0);
    EXPECT_EQ(rebar_rnode(1, 10), 0.0);
}

TEST_F(RebarRun, ContactPushesTheNodeOutOfAForeignFaceWithForcesThatSumToZero) {
    build_faces({{1, kHex}, {2, kHex}});
    // 0.1 mm inside the face y = 0 of hexahedron 1 at a bar radius of 0.5 mm, moved there
    // by 0.6 mm this cycle.
    const std::int32_t n = add_nodes({{1.0, -0.0004, 1.5}}, 0.01);
    at(ip_node_old_coord, 3 * std::int64_t{n - 1} + 2) = -0.001;
    rebar_nodes({n});
    rebar_rnode(1, 30) = 0.0005;
    for (std::int32_t k = 1; k <= 12; ++k)
        at(ip_node_ext, k) = 1;
    for (std::int64_t q = 1; q <= 3 * std::int64_t{node_total}; ++q)
        at(ip_node_velo, q) = 0.0;
    at(ip_node_velo, 3 * std::int64_t{n - 1} + 2) = 10.0;
    time_data[kTimeStep] = time_data[kPreviousStep] = 1.0e-4;
    rebar_contact_switch = 1;
    cycle_counter = 0;
    rebar_contact();
    rebar_node_records_write();
    const double* cf = ptr(ip_node_cforce);
    double sum[3] = {0.0, 0.0, 0.0};
    for (std::int32_t k = 0; k < node_total; ++k)
        for (int d = 0; d < 3; ++d)
            sum[d] += cf[3 * k + d];
    const double fy = cf[3 * (n - 1) + 1];
    // Pushed back out (-y) with k = 0.1 m / dt^2 on the penetration and the approach.
    const double k = 0.1 * 0.01 / 1.0e-8;
    EXPECT_NEAR(fy, -k * (1.0e-4 + 0.01 * 1.0e-4 * 10.0), 1e-9 * k);
    EXPECT_LT(fy, 0.0);
    for (double s : sum)
        EXPECT_LE(std::abs(s), 1e-12 * std::abs(fy));
    EXPECT_DOUBLE_EQ(rebar_rnode(1, 31), 1.0e-4);
    EXPECT_DOUBLE_EQ(rebar_rnode(1, 32), k);
    EXPECT_EQ(rebar_rnode(1, 33), 0.0);

    // Faces of the node's own host part never push it.
    rebar_inode(1, 8) = 1;
    rebar_contact();
    for (std::int32_t q = 0; q < 3 * node_total; ++q)
        EXPECT_EQ(cf[q], 0.0);
    EXPECT_EQ(rebar_rnode(1, 31), 0.0);
    // Off: the force slot is left as it is.
    at(ip_node_cforce, 1) = 5.0;
    rebar_contact_switch = 0;
    rebar_contact();
    EXPECT_EQ(at(ip_node_cforce, 1), 5.0);
}

// Particles of one SPH group behind 2 others, smoothing length 1, domain box -10..10.
struct Particles {
    std::vector<float> box = {-10, -10, -10, 10, 10, 10}, coord, velo, mass, force, smoothing;
    std::vector<std::int32_t> leak;
    void add(double x, double y, double z, float own, bool leaked = false) {
        for (double c : {x, y, z})
            coord.push_back(static_cast<float>(c));
        for (float c : {1.0f, 2.0f, 3.0f, own})
            velo.push_back(c);
        mass.push_back(0.0f);
        for (int k = 0; k < 3; ++k)
            force.push_back(0.0f);
        smoothing.push_back(1.0f);
        leak.push_back(leaked ? 1 : 0);
    }
    RebarParticleArrays arrays() {
        RebarParticleArrays a;
        a.first = 2;
        a.count = static_cast<std::int32_t>(coord.size() / 3) - 2;
        a.box = box.data();
        a.coord = coord.data();
        a.velo = velo.data();
        a.mass = mass.data();
        a.force = force.data();
        a.leak = leak.data();
        a.smoothing = smoothing.data() + 1; // h of SPH particle k at k
        return a;
    }
};

TEST_F(RebarRun, FreeNodeIsTiedToTheParticlesInItsSupport) {
    const std::int32_t n = add_nodes({{0.0, 0.0, 0.0}, {1.0, 0.5, 1.5}}, 0.4);
    rebar_nodes({n, n + 1});
    rebar_inode(2, 3) = 1; // hosted in hexahedron 1: never on particles
    rebar_inode(2, 4) = kHex;
    Particles p;
    p.add(9, 9, 9, 1.0f); // the two particles before the SPH group
    p.add(9, 9, 9, 1.0f);
    p.add(0.0, 0.0, 0.0, 2.0f);       // at the node
    p.add(0.5, 0.0, 0.0, 2.0f);       // half the support
    p.add(0.0, 1.0, 0.0, 2.0f);       // at the support
    p.add(0.0, 0.0, 0.0, 2.0f, true); // leaked
    p.add(1.0, 0.5, 1.5, 2.0f);       // at the hosted node
    time_data[kCurrentTime] = time_start = 0.0;
    force(n)[0] = 10.0;
    RebarParticleArrays a = p.arrays();
    rebar_particle_coupling_in(a, true);
    const double w0 = 8.0 / std::numbers::pi, w1 = 2.0 / std::numbers::pi;
    EXPECT_DOUBLE_EQ(rebar_rnode(1, 51), w0 + w1);
    EXPECT_EQ(rebar_rnode(2, 51), 0.0);
    EXPECT_EQ(at(ip_rebar_sph_conn, 1), 1);
    EXPECT_EQ(at(ip_rebar_sph_conn, 2), 2);
    EXPECT_EQ(at(ip_rebar_sph_conn, 3), 3);
    EXPECT_EQ(at(ip_rebar_sph_conn, 4), 0);
    EXPECT_DOUBLE_EQ(at(ip_rebar_sph_sfun, 1), 0.8);
    EXPECT_DOUBLE_EQ(at(ip_rebar_sph_sfun, 2), 0.2);
    // Masses: own plus the node's share; forces handed over and cleared on the node.
    EXPECT_FLOAT_EQ(p.mass[2], 2.0f + 0.32f);
    EXPECT_FLOAT_EQ(p.mass[3], 2.0f + 0.08f);
    EXPECT_FLOAT_EQ(p.mass[4], 2.0f);
    EXPECT_FLOAT_EQ(p.mass[5], 2.0f);
    EXPECT_FLOAT_EQ(p.force[3 * 2], 8.0f);
    EXPECT_FLOAT_EQ(p.force[3 * 3], 2.0f);
    EXPECT_EQ(force(n)[0], 0.0);
    p.velo[4 * 3] = 6.0f; // the half-support particle speeds up along x
    rebar_particle_velocity_in(a);
    EXPECT_DOUBLE_EQ(at(ip_node_velo, 3 * std::int64_t{n - 1} + 1), 0.8 * 1.0 + 0.2 * 6.0);
    EXPECT_DOUBLE_EQ(at(ip_node_velo, 3 * std::int64_t{n - 1} + 3), 3.0);
}

TEST_F(RebarRun, CrowdedSupportShrinksUntilEveryListFits) {
    const std::int32_t n = add_nodes({{0.0, 0.0, 0.0}}, 0.4);
    rebar_nodes({n});
    Particles p;
    p.add(9, 9, 9, 1.0f);
    p.add(9, 9, 9, 1.0f);
    // 90 particles at 0.01, 0.02, ... 0.90: at the start at most 50 may stay.
    for (int k = 1; k <= 90; ++k)
        p.add(0.01 * k, 0.0, 0.0, 1.0f);
    time_data[kCurrentTime] = time_start = 0.0;
    RebarParticleArrays a = p.arrays();
    rebar_particle_coupling_in(a, true);
    const double s = at(ip_rebar_rglob, 6);
    EXPECT_NEAR(s, std::pow(0.99, 67), 1e-12);
    std::int32_t count = 0;
    while (count < 100 && at(ip_rebar_sph_conn, count + 1) != 0)
        ++count;
    EXPECT_EQ(count, 50);
    double sum = 0.0;
    for (std::int32_t k = 1; k <= count; ++k)
        sum += at(ip_rebar_sph_sfun, k);
    EXPECT_NEAR(sum, 1.0, 1e-12);
}

TEST(RebarKernels, SplineKernelAndRateReturn) {
    EXPECT_DOUBLE_EQ(rebar_spline_kernel(2.0, 0.0), 8.0 / std::numbers::pi);
    EXPECT_DOUBLE_EQ(rebar_spline_kernel(2.0, 1.0), 2.0 / std::numbers::pi);
    EXPECT_EQ(rebar_spline_kernel(2.0, 2.0), 0.0);
    EXPECT_EQ(rebar_spline_kernel(2.0, 2.5), 0.0);

    // The rate-dependent return lands on the rate-raised curve: |s*| - E dp = sy k(dp / dt).
    const double young = 2.0e11, sy = 2.0e8, dt = 1.0e-6, c = 0.1, eps0 = 1.0;
    const double trial = 3.0e8, dp0 = (trial - sy) / young;
    const double dp = rebar_rate_increment(trial, sy, sy, dp0, young, c, eps0, dt);
    ASSERT_GT(dp, 0.0);
    EXPECT_LT(dp, dp0);
    const double k = std::pow(1.0 + dp / dt / eps0, c);
    EXPECT_NEAR(trial - young * dp, sy * k, 1e-3 * sy);
}

TEST_F(RebarRun, LinearHostShapesAreTheFamiliesOwn) {
    const double hex[4] = {0.3, -0.7, 0.1, 0.0}, tet[4] = {0.1, 0.2, 0.3, 0.4};
    double a[8], b[8];
    rebar_host_shape(kHex, hex, a);
    shape_values(hex, kHex, b);
    for (int k = 0; k < 8; ++k)
        EXPECT_DOUBLE_EQ(a[k], b[k]) << k;
    rebar_host_shape(1, tet, a);
    shape_values(tet, 1, b);
    for (int k = 0; k < 4; ++k)
        EXPECT_DOUBLE_EQ(a[k], b[k]) << k;
}

// A face's coordinates, nodes 1.. in order, and one nodal normal per node.
struct TestFace {
    std::vector<double> x, n;
    std::vector<std::int32_t> nodes;
    TestFace(std::vector<double> coords, std::vector<double> normals)
        : x(std::move(coords)), n(std::move(normals)) {
        for (std::size_t k = 1; k <= x.size() / 3; ++k)
            nodes.push_back(static_cast<std::int32_t>(k));
        for (std::size_t k = 0; k + 2 < n.size(); k += 3) {
            const double l = std::sqrt(n[k] * n[k] + n[k + 1] * n[k + 1] + n[k + 2] * n[k + 2]);
            for (std::size_t j = 0; j < 3; ++j)
                n[k + j] /= l;
        }
    }
    // sum N_i (X_i + g n_i) - p: zero where the offset face passes through p.
    double offset_miss(const double* shape, double g, const double* p) const {
        double r[3] = {-p[0], -p[1], -p[2]};
        for (std::size_t i = 0; i < nodes.size(); ++i)
            for (std::size_t k = 0; k < 3; ++k)
                r[k] += shape[i] * (x[3 * i + k] + g * n[3 * i + k]);
        return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    }
};

std::vector<double> repeat(std::array<double, 3> v, int count) {
    std::vector<double> out;
    for (int k = 0; k < count; ++k)
        out.insert(out.end(), v.begin(), v.end());
    return out;
}

TEST(RebarKernels, FaceProjections) {
    double a[3], g = 0.0, sv[16];
    const TestFace tri({0, 0, 0, 2, 0, 0, 0, 2, 0}, repeat({0, 0, 1}, 3));
    const double p[3] = {0.5, 0.5, 0.25};
    EXPECT_NEAR(rebar_face_project(tri.x.data(), p, tri.n.data(), tri.nodes.data(), 1, a, g, sv),
                0.25, 1e-12);
    EXPECT_NEAR(g, 0.25, 1e-12);
    EXPECT_NEAR(a[0], 0.5, 1e-9);
    EXPECT_NEAR(a[1], 0.25, 1e-9);
    EXPECT_NEAR(a[2], 0.25, 1e-9);
    const TestFace quad({0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0}, repeat({0, 0, 1}, 4));
    const double q[3] = {1.5, 0.5, -0.3};
    EXPECT_NEAR(rebar_face_project(quad.x.data(), q, quad.n.data(), quad.nodes.data(), 2, a, g, sv),
                0.3, 1e-12);
    EXPECT_NEAR(g, -0.3, 1e-12);
    EXPECT_NEAR(a[0], 0.5, 1e-12);
    EXPECT_NEAR(a[1], -0.5, 1e-12);
    // Far off the face: failed.
    const double far[3] = {9.0, 1.0, 0.0};
    EXPECT_EQ(rebar_face_project(quad.x.data(), far, quad.n.data(), quad.nodes.data(), 2, a, g, sv),
              1.0e10);
    EXPECT_EQ(g, 1.0e10);
}

TEST(RebarKernels, FaceProjectionFollowsNodalNormalsAndCurvedFaces) {
    double a[3], g = 0.0, sv[16];
    // Nodal normals fanning outwards as on a convex body: the foot is where the offset face
    // passes through the point, not the orthogonal foot (xi 0.5).
    const double s = 0.3;
    const TestFace fan({0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0},
                       {-s, 0, 1, s, 0, 1, s, 0, 1, -s, 0, 1});
    const double p[3] = {1.5, 1.0, 0.8};
    const double d =
        rebar_face_project(fan.x.data(), p, fan.n.data(), fan.nodes.data(), 2, a, g, sv);
    ASSERT_LT(d, 1.0e10);
    EXPECT_LT(fan.offset_miss(sv, g, p), 1e-9);
    EXPECT_LT(a[0], 0.45);
    EXPECT_NEAR(a[1], 0.0, 1e-9);
    // The same fan on a triangle.
    const TestFace tri_fan({0, 0, 0, 2, 0, 0, 0, 2, 0}, {-s, -s, 1, s, 0, 1, 0, s, 1});
    const double pt[3] = {0.5, 0.5, 0.5};
    ASSERT_LT(rebar_face_project(tri_fan.x.data(), pt, tri_fan.n.data(), tri_fan.nodes.data(), 1, a,
                                 g, sv),
              1.0e10);
    EXPECT_LT(tri_fan.offset_miss(sv, g, pt), 1e-3);

    // A nine-node face bulging 0.2 at its centre: the point 0.5 above the corners' plane is
    // 0.3 from the face itself.
    std::vector<double> bulge = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0, 1,  0,
                                 0, 2, 1, 0, 1, 2, 0, 0, 1, 0, 1, 1, 0.2};
    const TestFace curved(bulge, repeat({0, 0, 1}, 9));
    const double above[3] = {1.0, 1.0, 0.5};
    EXPECT_NEAR(rebar_face_project(curved.x.data(), above, curved.n.data(), curved.nodes.data(), 4,
                                   a, g, sv),
                0.3, 1e-9);
    EXPECT_NEAR(g, 0.3, 1e-9);
}

TEST(RebarKernels, FaceOffsetTurnedAgainstItsNormalIsRefused) {
    // Nodal normals meeting 1 above the face, as in a concave groove: offset beyond that
    // height the face is mirrored, and a point there has no foot on it.
    double a[3], g = 0.0, sv[16];
    const TestFace quad({0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0},
                        {1, 0, 1, -1, 0, 1, -1, 0, 1, 1, 0, 1});
    const TestFace tri({0, 0, 0, 2, 0, 0, 0, 2, 0}, {1, 0, 1, -1, 0, 1, 1, 0, 1});
    struct Case {
        const TestFace& face;
        std::int32_t kind;
        double p[3];
        bool found;
    };
    const Case cases[] = {
        {quad, 2, {1.5, 1.0, 0.5}, true},
        {quad, 2, {1.5, 1.0, 3.0}, false},
        {tri, 1, {1.0, 0.5, 0.3}, true},
        {tri, 1, {1.0, 0.5, 1.3}, false},
    };
    for (const Case& c : cases) {
        const double d = rebar_face_project(c.face.x.data(), c.p, c.face.n.data(),
                                            c.face.nodes.data(), c.kind, a, g, sv);
        EXPECT_EQ(d < 1.0e10, c.found) << c.kind << " " << c.p[2] << " " << d;
        if (c.found) {
            EXPECT_LT(c.face.offset_miss(sv, g, c.p), 1e-3) << c.kind;
        } else {
            EXPECT_EQ(g, 1.0e10);
        }
    }
}

} // namespace
