#pragma once
// A small model filled straight into the named arrays, as the model build would leave it:
// two linear hexahedra sharing a face, a linear tetrahedron on the first one's top face, a
// quadrilateral shell on the second one's outer face and a triangular shell.
//
//   hexahedron 1 (user id 11): x 0..2, y 0..1, z 0..3, nodes 1-8
//   hexahedron 2 (user id 12): x 2..4, nodes 2 9 10 3 6 11 12 7 (face x = 2 shared)
//   tetrahedron 1 (user id 21): nodes 5 6 8 13, apex 13 at (1, 0.5, 5)
//   shell list 1 (user id 31): quadrilateral 9 10 12 11 on x = 4 (family 92, index 1)
//   shell list 2 (user id 32): triangle 13 14 15 (15 repeated; family 91, index 1)
// Node user ids are 100 + index. Parts: 1 (user 7) holds the solids, 2 (user 8) the shells;
// materials 1 (user 70, type 3) and 2 (user 80, type 29). The shape-value tables of the
// linear tetrahedron and hexahedron are filled as their table routines do.

#include "core/run_state.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/pool_fixture.hpp"
#include "model/material_type_table.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "functions/function_eval.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/shape_value_tables.hpp"
#include "model/user_exports.hpp"
#include "core/result_files.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <vector>

namespace elementtest {

using namespace tervane;

template <Pool P> void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& values) {
    db_resize(a, 0, static_cast<std::int64_t>(values.size()));
    for (std::size_t k = 0; k < values.size(); ++k)
        at(a, static_cast<std::int64_t>(k + 1)) = values[k];
}

template <Pool P> void zeros(NamedArray<P> a, std::int64_t n) {
    db_resize(a, 0, n);
}

inline constexpr double kGauss = 0.57735;
// Sign pattern of hexahedron node (and point) k, 0-based.
inline constexpr int kHexSign[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                       {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};

class ElementModel : public pooltest::PoolFixture {
  protected:
    static constexpr int kNodes = 15;
    std::vector<std::array<double, 3>> coords = {
        {0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}, {0, 0, 3},   {2, 0, 3}, {2, 1, 3}, {0, 1, 3},
        {4, 0, 0}, {4, 1, 0}, {4, 0, 3}, {4, 1, 3}, {1, 0.5, 5}, {6, 0, 0}, {6, 2, 0}};
    std::vector<std::int32_t> hex_nodes = {1, 2, 3, 4, 5, 6, 7, 8, 2, 9, 10, 3, 6, 11, 12, 7};
    std::vector<std::int32_t> tet_nodes = {5, 6, 8, 13};
    std::vector<std::int32_t> shell_nodes = {9, 10, 12, 11, 13, 14, 15, 15};

    void SetUp() override {
        PoolFixture::SetUp();
        result_file_names();
        build();
    }

    void build() {
        std::vector<double> x, x0, v;
        for (int n = 0; n < kNodes; ++n)
            for (int c = 0; c < 3; ++c) {
                x.push_back(coords[static_cast<std::size_t>(n)][static_cast<std::size_t>(c)]);
                x0.push_back(x.back() - 0.5); // initial configuration shifted by -0.5
                v.push_back(n + 1.0);
            }
        fill(ip_node_coord, x);
        fill(ip_node_ini_coord, x0);
        fill(ip_node_velo, v);
        std::vector<std::int32_t> i2u, u2i(100 + kNodes, 0);
        for (int n = 1; n <= kNodes; ++n) {
            i2u.push_back(100 + n);
            u2i[static_cast<std::size_t>(99 + n)] = n;
        }
        fill(ip_node_i2u, i2u);
        fill(ip_node_u2i, u2i);
        node_total = kNodes;
        node_id_max = 100 + kNodes;

        element_counts.solid[0] = 1;
        element_counts.solid[1] = 2;
        element_counts.shell = 2;
        element_counts.shellt = 1;
        element_counts.shellq = 1;

        const SolidFamilyArrays& hex = solid_family(2);
        fill(hex.node, hex_nodes);
        fill(hex.i2u, {11, 12});
        fill(hex.pid, {1, 1});
        const SolidFamilyArrays& tet = solid_family(1);
        fill(tet.node, tet_nodes);
        fill(tet.i2u, {21});
        fill(tet.pid, {1});
        fill(ip_shell_node, shell_nodes);
        fill(ip_shell_i2u, {31, 32});
        fill(ip_shell_pid, {2, 2});
        fill(ip_shellq_to_shell, {1});
        fill(ip_shellt_to_shell, {2});
        fill(ip_shell_to_shellq, {1, 0});
        fill(ip_shell_to_shellt, {0, 1});
        fill(shell_family(91).pid, {2});
        fill(shell_family(92).pid, {2});
        zeros(shell_family(91).zpos, 15);
        zeros(shell_family(92).zpos, 20);

        fill(ip_part_i2u, {7, 8});
        fill(ip_part_matid, {1, 2});
        fill(ip_part_eosid, {0, 1});
        part_total = 2;
        fill(ip_mat_i2u, {70, 80});
        fill(ip_mat_type, {3, 29});
        material_total = 2;
        zeros(ip_mat_parm, 400);
        at(ip_mat_parm, 1) = 7.8e-9;
        at(ip_mat_parm, 201) = 2.5e-9;
        zeros(ip_mat_fcn, 400);

        build_incidence();
        build_shape_tables();
    }

    // Incidence lists over corner nodes: solids in family order, then the shell list.
    void build_incidence() {
        std::vector<std::vector<std::pair<int, int>>> around(kNodes + 1);
        for (int e = 1; e <= 1; ++e)
            for (int k = 0; k < 4; ++k)
                around[static_cast<std::size_t>(tet_nodes[static_cast<std::size_t>(k)])].push_back(
                    {e, 1});
        for (int e = 1; e <= 2; ++e)
            for (int k = 0; k < 8; ++k)
                around[static_cast<std::size_t>(
                           hex_nodes[static_cast<std::size_t>(8 * (e - 1) + k)])]
                    .push_back({e, 2});
        for (int e = 1; e <= 2; ++e)
            for (int k = 0; k < 4; ++k) {
                const int n = shell_nodes[static_cast<std::size_t>(4 * (e - 1) + k)];
                auto& list = around[static_cast<std::size_t>(n)];
                if (list.empty() || list.back() != std::pair<int, int>{e, 100})
                    list.push_back({e, 100});
            }
        std::vector<std::int32_t> ccon1, ccon2;
        std::int32_t next = 1;
        for (int n = 1; n <= kNodes; ++n) {
            ccon1.push_back(next);
            for (auto [e, t] : around[static_cast<std::size_t>(n)]) {
                ccon2.push_back(e);
                ccon2.push_back(t);
                ++next;
            }
        }
        ccon1.push_back(next);
        fill(ip_node_ccon1, ccon1);
        fill(ip_node_ccon2, ccon2);
    }

    // The face tables as the face extraction leaves them, for the listed (element, type) pairs
    // in order: one face per distinct corner set, its owners in that order with their local
    // face numbers, external when it has one owner. Shell-list elements give one face each.
    void build_faces(const std::vector<std::pair<int, int>>& elements) {
        std::map<std::array<int, 4>, int> index;
        std::vector<std::array<int, 6>> records;
        std::vector<std::vector<std::array<int, 3>>> owners; // element, type, local face
        std::map<int, std::vector<std::int32_t>> family_faces;
        for (auto [e, t] : elements) {
            std::int32_t nodes[kMaxElementNodes];
            element_nodes_(e, t, nodes);
            const int faces = t == kShellList ? 1 : element_face_count(t);
            for (int j = 1; j <= faces; ++j) {
                std::array<int, 4> c{};
                if (t == kShellList) {
                    for (int k = 0; k < 4; ++k)
                        c[static_cast<std::size_t>(k)] = nodes[k];
                    if (c[3] == c[2]) c[3] = 0;
                } else {
                    std::int32_t local[4];
                    local_face_corners(t, j, local);
                    for (int k = 0; k < 4; ++k)
                        c[static_cast<std::size_t>(k)] = local[k] ? nodes[local[k] - 1] : 0;
                }
                std::array<int, 4> key = c;
                std::sort(key.begin(), key.end());
                auto [it, fresh] = index.try_emplace(key, static_cast<int>(records.size()) + 1);
                if (fresh) {
                    records.push_back({c[0], c[1], c[2], c[3], c[3] == 0 ? 1 : 2, 0});
                    owners.emplace_back();
                }
                owners[static_cast<std::size_t>(it->second - 1)].push_back({e, t, j});
                family_faces[t].push_back(it->second);
            }
        }
        face_total = static_cast<std::int32_t>(records.size());
        std::vector<std::int32_t> f1, f2, f3, f7, ext, f4;
        std::int32_t next = 1;
        for (std::size_t f = 0; f < records.size(); ++f) {
            for (int w : records[f])
                f1.push_back(w);
            f2.push_back(next);
            for (auto [e, t, j] : owners[f]) {
                f3.push_back(e);
                f3.push_back(t);
                f7.push_back(j);
                ++next;
            }
            ext.push_back(owners[f].size() == 1 ? 1 : 0);
            f4.push_back(1);
        }
        f2.push_back(next);
        f4.push_back(1);
        fill(ip_face_1, f1);
        fill(ip_face_2, f2);
        fill(ip_face_3, f3);
        fill(ip_face_7, f7);
        fill(ip_face_ext, ext);
        fill(ip_face_4, f4);
        zeros(ip_face_5, 1);
        zeros(ip_face_area, face_total);
        for (std::int64_t f = 1; f <= face_total; ++f)
            at(ip_face_area, f) = static_cast<double>(f);
        for (auto& [t, faces] : family_faces) {
            if (t == kShellList)
                fill(ip_shell_face, faces);
            else
                fill(solid_family(t).face, faces);
        }
    }

    static void build_shape_tables() {
        double* tet = shape_value_table(1);
        for (int n = 0; n < 4; ++n)
            tet[n] = 0.25;
        double* hex = shape_value_table(2);
        for (int n = 0; n < 8; ++n)
            for (int q = 0; q < 8; ++q) {
                double v = 1.0;
                for (int c = 0; c < 3; ++c)
                    v *= (1.0 + kHexSign[n][c] * kHexSign[q][c] * kGauss) / 2.0;
                hex[n * 8 + q] = v;
            }
    }
};

} // namespace elementtest
