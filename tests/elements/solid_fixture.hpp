#pragma once
// Solid elements filled straight into the named arrays, as the model build leaves them before
// the set-up call of the deformation-gradient passes: nodes, parts with one material each,
// and per family the node blocks and every per-element and per-point array the kernels read,
// with identity stretches and rotations. Element e of family t has user id 100 t + e.

#include "elements/solid_families.hpp"
#include "model/feature_counts.hpp"
#include "core/run_state.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/pool_fixture.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "core/run_phase.hpp"
#include "model/shape_value_tables.hpp"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace solidtest {

using namespace tervane;
using Xyz = std::array<double, 3>;

// Room for exactly n values, all cleared (a fixture may be built again within a test).
template <Pool P> void sized(NamedArray<P> a, std::int64_t n) {
    db_resize(a, 0, n - room(a));
    for (std::int64_t k = 1; k <= n; ++k)
        at(a, k) = pool_elem_t<P>{};
}

template <Pool P> void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& values) {
    sized(a, static_cast<std::int64_t>(values.size()));
    for (std::size_t k = 0; k < values.size(); ++k)
        at(a, static_cast<std::int64_t>(k + 1)) = values[k];
}

// Unit cube [0, 1]^3 in hexahedron node order, and the unit tetrahedron.
inline const std::vector<Xyz> kUnitCube = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                           {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
inline const std::vector<Xyz> kUnitTet = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

class SolidModel : public pooltest::PoolFixture {
  protected:
    // Current and initial coordinates; node masses, radii, forces and velocities cleared.
    void set_nodes(const std::vector<Xyz>& xyz) {
        std::vector<double> x;
        for (const Xyz& p : xyz)
            x.insert(x.end(), p.begin(), p.end());
        fill(ip_node_coord, x);
        fill(ip_node_ini_coord, x);
        const auto n = static_cast<std::int64_t>(xyz.size());
        sized(ip_node_force, 3 * n);
        sized(ip_node_velo, 3 * n);
        sized(ip_node_rad, 3 * n);
        sized(ip_node_mass, n);
        sized(ip_node_addmass, n);
        node_total = static_cast<std::int32_t>(n);
    }

    // Part p uses material p of the given type and density.
    void set_parts(const std::vector<std::pair<std::int32_t, double>>& materials) {
        const auto n = static_cast<std::int32_t>(materials.size());
        std::vector<std::int32_t> matid, types, ids;
        for (std::int32_t p = 1; p <= n; ++p) {
            matid.push_back(p);
            types.push_back(materials[static_cast<std::size_t>(p - 1)].first);
            ids.push_back(p);
        }
        fill(ip_part_matid, matid);
        fill(ip_part_eosid, std::vector<std::int32_t>(matid.size(), 0));
        fill(ip_part_i2u, ids);
        fill(ip_mat_type, types);
        fill(ip_mat_i2u, ids);
        sized(ip_mat_parm, static_cast<std::int64_t>(n) * kMatParmWords);
        sized(ip_mat_fcn, static_cast<std::int64_t>(n) * kMatParmWords);
        sized(ip_part_rdata, static_cast<std::int64_t>(n) * kPartRealWords);
        for (std::int32_t p = 1; p <= n; ++p)
            at(ip_mat_parm, static_cast<std::int64_t>(p - 1) * kMatParmWords + 1) =
                materials[static_cast<std::size_t>(p - 1)].second;
        part_total = material_total = n;
    }

    // Family t with the given node blocks (node count per element) and parts.
    void set_family(std::int32_t t, const std::vector<std::int32_t>& nodes,
                    const std::vector<std::int32_t>& parts) {
        const SolidFamilyArrays& f = solid_family(t);
        const auto ne = static_cast<std::int64_t>(parts.size());
        const std::int64_t p = element_point_count(t);
        fill(f.node, nodes);
        fill(f.pid, parts);
        std::vector<std::int32_t> ids;
        for (std::int64_t e = 1; e <= ne; ++e)
            ids.push_back(static_cast<std::int32_t>(100 * t + e));
        fill(f.i2u, ids);
        element_id_max = std::max(element_id_max, ids.back());
        sized(f.fail, ne);
        sized(f.inifmat_flg, ne);
        sized(f.mass, ne);
        sized(f.mscale, 2 * ne);
        sized(f.esize, ne);
        sized(f.face, ne * element_face_count(t));
        sized(f.volume, ne * p);
        sized(f.inivol, ne * p);
        sized(f.stress, 6 * ne * p);
        sized(f.strain, 6 * ne * p);
        sized(f.fmat, 9 * ne * p);
        sized(f.ini_fmat, 9 * ne * p);
        sized(f.rmat, 9 * ne * p);
        sized(f.umat, 6 * ne * p);
        element_counts.solid[static_cast<std::size_t>(t - 1)] = static_cast<std::int32_t>(ne);
        if (!solid_kernels(t).built) return; // no kernel reads the rest
        sized(f.uinv, 6 * ne * p);
        sized(f.deps, 6 * ne * p);
        sized(f.invflg, ne);
        const SolidFamily& d = solid_descriptor(t);
        sized(f.size_sf, d.size_factors * ne);
        for (std::int64_t e = 1; e <= ne; ++e)
            at(f.size_sf, d.size_factors * e) = 1.0; // the cap
        const std::int64_t g = t == kTetLinear ? 12 : std::int64_t{d.derivatives} * p;
        sized(f.dxi_dx, g * ne);
        sized(f.dxi_dy, g * ne);
        for (std::int64_t k = 0; k < ne * p; ++k) {
            for (std::int64_t i : {0, 4, 8}) {
                at(f.rmat, 9 * k + i + 1) = 1.0;
                at(f.fmat, 9 * k + i + 1) = 1.0;
            }
            for (std::int64_t i = 1; i <= 3; ++i) {
                at(f.umat, 6 * k + i) = 1.0;
                at(f.uinv, 6 * k + i) = 1.0;
            }
        }
        element_counts.solid[static_cast<std::size_t>(t - 1)] = static_cast<std::int32_t>(ne);
    }

    // Moves every node by x -> A x + b (A in rows).
    void move_nodes(const std::array<std::array<double, 3>, 3>& a, const Xyz& b = {0, 0, 0}) {
        for (std::int32_t n = 1; n <= node_total; ++n) {
            double x0[3];
            for (int i = 0; i < 3; ++i)
                x0[i] = at(ip_node_ini_coord, 3 * n - 2 + i);
            for (int i = 0; i < 3; ++i)
                at(ip_node_coord, 3 * n - 2 + i) =
                    a[i][0] * x0[0] + a[i][1] * x0[1] + a[i][2] * x0[2] + b[i];
        }
    }

    double value(NamedArray<Pool::r> a, std::int64_t j) { return at(a, j); }
};

} // namespace solidtest
