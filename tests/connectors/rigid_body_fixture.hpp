#pragma once
// Rigid bodies built by hand: nodes with masses and velocities, the body arrays sized as the
// model build sizes them, bodies set up through their mass properties, and a step that runs
// the update and then moves the nodes as the nodal update does for body nodes.

#include "model/curve_fixture.hpp"

#include "connectors/rigid_bodies.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"

#include <array>
#include <cmath>
#include <vector>

namespace rigidtest {

using Vec = std::array<double, 3>;

class RigidFixture : public modeltest::CurveFixture {
  protected:
    void SetUp() override {
        CurveFixture::SetUp();
        tervane::echo_enabled = 0; // no rigid.out lines
        tervane::time_start = 0.0;
    }

    // Nodes at the points with masses; every node moves with v + w x (x - centre).
    void nodes(const std::vector<Vec>& x, const std::vector<double>& m, const Vec& v = {},
               const Vec& w = {}, const Vec& centre = {}) {
        using namespace tervane;
        const auto n = static_cast<std::int32_t>(x.size());
        node_total = n;
        for (auto a : {ip_node_coord, ip_node_velo, ip_node_acc, ip_node_force})
            db_resize(a, 0, 3 * std::int64_t{n});
        db_resize(ip_node_mass, 0, n);
        for (auto a : {ip_node_rigid, ip_node_bc, ip_node_static, ip_node_free})
            db_resize(a, 0, n);
        for (std::int32_t k = 0; k < n; ++k) {
            const Vec& p = x[static_cast<std::size_t>(k)];
            const Vec r = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
            const Vec u = {v[0] + w[1] * r[2] - w[2] * r[1], v[1] + w[2] * r[0] - w[0] * r[2],
                           v[2] + w[0] * r[1] - w[1] * r[0]};
            for (int i = 0; i < 3; ++i) {
                at(ip_node_coord, 3 * k + i + 1) = p[static_cast<std::size_t>(i)];
                at(ip_node_velo, 3 * k + i + 1) = u[static_cast<std::size_t>(i)];
            }
            at(ip_node_mass, k + 1) = m[static_cast<std::size_t>(k)];
        }
    }

    // Room for bodies bodies (one part, id 1) as the model build makes it.
    void bodies(std::int32_t count) {
        using namespace tervane;
        rigid_body_count = count;
        part_total = 1;
        db_resize(ip_part_i2u, 0, 1);
        at(ip_part_i2u, 1) = 1;
        db_resize(ip_part_rdata, 0, kPartRealWords);
        db_resize(ip_rigid_rdata, 0, 100 * count);
        db_resize(ip_rigid_rload, 0, 600 * count);
        db_resize(ip_rigid_force, 0, 6 * count);
        db_resize(ip_rigid_idata, 0, 10 * count);
        db_resize(ip_rigid_nptr, 0, count + 1);
        db_resize(ip_rigid_node, 0, node_total);
        db_resize(ip_rigid_pid, 0, count);
        db_resize(ip_rigid_iload, 0, 600 * count);
        db_resize(ip_rigid_ptr_pre, 0, 6 * count + 6);
        at(ip_rigid_nptr, 1) = 1;
        fill = 0;
    }

    // Body b of the flagged nodes: a part body (part 1) or a connector body (id 7).
    void body(std::int32_t b, std::int32_t kind, const std::vector<std::int32_t>& flags,
              const tervane::RigidInertia* inertia = nullptr) {
        using namespace tervane;
        at(ip_rigid_pid, b) = kind == kPartBody ? 1 : -7;
        rigid_body_mass_properties(b, kind, kind == kPartBody ? 1 : 0, flags, inertia, fill);
    }
    void body_of_all(std::int32_t b = 1, std::int32_t kind = tervane::kPartBody) {
        body(b, kind, std::vector<std::int32_t>(static_cast<std::size_t>(tervane::node_total), 1));
    }

    // One cycle from the update on: the nodes of bodies move by their velocity.
    void step(double dt, std::int32_t mode = 0) {
        using namespace tervane;
        time_data[kTimeStep] = time_data[kPreviousStep] = dt;
        rigid_body_update(mode);
        for (std::int64_t k = 1; k <= 3 * std::int64_t{node_total}; ++k)
            at(ip_node_coord, k) += at(ip_node_velo, k) * dt;
        time_data[kCurrentTime] += dt;
    }

    static double word(std::int32_t b, std::int32_t w) {
        return tervane::at(tervane::ip_rigid_rdata, 100 * std::int64_t{b - 1} + w);
    }
    static Vec words(std::int32_t b, std::int32_t w) {
        return {word(b, w), word(b, w + 1), word(b, w + 2)};
    }
    static Vec node_x(std::int32_t n) {
        using namespace tervane;
        return {at(ip_node_coord, 3 * n - 2), at(ip_node_coord, 3 * n - 1),
                at(ip_node_coord, 3 * n)};
    }
    static double distance(const Vec& a, const Vec& b) {
        return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                         (a[2] - b[2]) * (a[2] - b[2]));
    }

    std::int64_t fill = 0;
};

// The eight corners of a box of edges a, b, c centred on the origin.
inline std::vector<Vec> box_corners(double a, double b, double c) {
    std::vector<Vec> x;
    for (int k = 0; k < 8; ++k)
        x.push_back({(k & 1 ? 0.5 : -0.5) * a, (k & 2 ? 0.5 : -0.5) * b, (k & 4 ? 0.5 : -0.5) * c});
    return x;
}

} // namespace rigidtest
