#pragma once
// A small model for the selection tests, its tables filled directly as the model build leaves
// them: two linear hexahedra stacked along z (element 1 of part 1 on nodes 1..8, element 2 of
// part 2 on nodes 5..12, sharing the face 5-6-7-8), a quadrilateral shell of part 3 on nodes
// 9..12 and a rebar truss of part 2 from node 1 to node 12. Nodes have user ids 1..12 and
// internal indices 1..12; node k lies at layer z = (k - 1) / 4. Part 4 has no material and no
// elements.

#include "part_set_fixture.hpp"

#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/node_tables.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <array>

namespace modeltest {

class SelectionMesh : public CommandDataFixture {
  protected:
    void SetUp() override {
        CommandDataFixture::SetUp();
        parts_built({1, 2, 3, 4}, {4});
        std::vector<std::int32_t> taken;
        tervane::eos_table_build();
        tervane::part_table_build(taken);
        const double xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (std::int32_t k = 1; k <= 12; ++k)
            add(tervane::cmd::kNode, {k},
                {xy[(k - 1) % 4][0], xy[(k - 1) % 4][1], double((k - 1) / 4), 0.0, 0.0});
        tervane::node_id_check();
        tervane::node_table_build();

        using namespace tervane;
        const SolidFamilyArrays& hex = solid_family(kHexLinear);
        element_counts.solid[kHexLinear - 1] = 2;
        db_resize(hex.node, 0, 16);
        db_resize(hex.pid, 0, 2);
        db_resize(hex.fail, 0, 2);
        for (std::int32_t k = 1; k <= 8; ++k) {
            at(hex.node, k) = k;
            at(hex.node, 8 + k) = 4 + k;
        }
        at(hex.pid, 1) = 1;
        at(hex.pid, 2) = 2;

        element_counts.shell = 1;
        db_resize(ip_shell_node, 0, 4);
        db_resize(ip_shell_pid, 0, 1);
        for (std::int32_t k = 1; k <= 4; ++k)
            at(ip_shell_node, k) = 8 + k;
        at(ip_shell_pid, 1) = 3;

        element_counts.rebar = 1;
        db_resize(ip_rebar_itruss, 0, kRebarTrussRecordSize);
        at(ip_rebar_itruss, kRebarWordNode1) = 1;
        at(ip_rebar_itruss, kRebarWordNode2) = 12;
        at(ip_rebar_itruss, kRebarWordPartId) = 2;

        // user element ids 1, 2 the hexahedra, 3 the shell
        element_id_max = 3;
        db_resize(ip_element_u2i, 0, 9);
        const std::int32_t u2i[9] = {1, 2, 2, 2, 2, 2, 1, 100, 100};
        for (std::int32_t k = 0; k < 9; ++k)
            at(ip_element_u2i, k + 1) = u2i[k];
    }

    // The face tables and node incidence lists as the model build leaves them: the faces of
    // hexahedron 1 in local order (1..6), the five new faces of hexahedron 2 (7..11, its local
    // face 5 being face 6), the shell's face (12). A shared face keeps the corner order of its
    // last visitor, hexahedron 2.
    static void build_faces() {
        using namespace tervane;
        const SolidFamilyArrays& hex = solid_family(kHexLinear);
        std::vector<std::array<std::int32_t, 4>> corners;
        std::vector<std::vector<std::array<std::int32_t, 2>>> owners;
        db_resize(hex.face, 0, 12);
        for (std::int32_t e = 1; e <= 2; ++e) {
            std::int32_t nodes[kMaxElementNodes] = {};
            element_nodes_(e, kHexLinear, nodes);
            for (std::int32_t j = 1; j <= 6; ++j) {
                std::int32_t local[4];
                local_face_corners(kHexLinear, j, local);
                std::array<std::int32_t, 4> c{};
                for (int k = 0; k < 4; ++k)
                    c[static_cast<std::size_t>(k)] = nodes[local[k] - 1];
                auto key = c;
                std::sort(key.begin(), key.end());
                std::size_t f = 0;
                for (; f < corners.size(); ++f) {
                    auto other = corners[f];
                    std::sort(other.begin(), other.end());
                    if (other == key) break;
                }
                if (f == corners.size()) {
                    corners.push_back(c);
                    owners.emplace_back();
                }
                corners[f] = c; // the last visitor fixes the corner order
                owners[f].push_back({e, kHexLinear});
                at(hex.face, 6 * (e - 1) + j) = static_cast<std::int32_t>(f) + 1;
            }
        }
        corners.push_back({9, 10, 11, 12});
        owners.push_back({{1, kShellList}});
        db_resize(ip_shell_face, 0, 1);
        at(ip_shell_face, 1) = static_cast<std::int32_t>(corners.size());

        face_total = static_cast<std::int32_t>(corners.size());
        db_resize(ip_face_1, 0, 6 * face_total);
        db_resize(ip_face_2, 0, face_total + 1);
        db_resize(ip_face_3, 0, 4 * face_total);
        db_resize(ip_face_4, 0, face_total + 1);
        db_resize(ip_face_5, 0, 1);
        db_resize(ip_face_ext, 0, face_total);
        std::int32_t k = 1;
        for (std::int32_t f = 1; f <= face_total; ++f) {
            const std::size_t q = static_cast<std::size_t>(f - 1);
            for (int w = 0; w < 4; ++w)
                at(ip_face_1, 6 * (f - 1) + w + 1) = corners[q][static_cast<std::size_t>(w)];
            at(ip_face_1, 6 * (f - 1) + 5) = 2;
            at(ip_face_1, 6 * (f - 1) + 6) = 2;
            at(ip_face_2, f) = k;
            for (const auto& o : owners[q]) {
                at(ip_face_3, 2 * k - 1) = o[0];
                at(ip_face_3, 2 * k) = o[1];
                ++k;
            }
            at(ip_face_4, f) = 1;
            at(ip_face_ext, f) = owners[q].size() == 1 ? 1 : 0;
        }
        at(ip_face_2, face_total + 1) = k;
        at(ip_face_4, face_total + 1) = 1;

        // ip_face_6: for an external face the external face across each edge
        db_resize(ip_face_6, 0, 4 * face_total);
        const auto has = [&](std::size_t f, std::int32_t n) {
            return std::find(corners[f].begin(), corners[f].end(), n) != corners[f].end();
        };
        for (std::size_t f = 0; f < corners.size(); ++f) {
            if (owners[f].size() != 1) continue;
            for (std::size_t e = 0; e < 4; ++e) {
                const std::int32_t a = corners[f][e], b = corners[f][(e + 1) % 4];
                for (std::size_t g = 0; g < corners.size(); ++g)
                    if (g != f && owners[g].size() == 1 && has(g, a) && has(g, b))
                        at(ip_face_6,
                           4 * static_cast<std::int64_t>(f) + static_cast<std::int64_t>(e) + 1) =
                            static_cast<std::int32_t>(g) + 1;
            }
        }

        // incidence: every element on each of its nodes, in element order
        std::vector<std::vector<std::array<std::int32_t, 2>>> around(13);
        for (std::int32_t e = 1; e <= 2; ++e) {
            std::int32_t nodes[kMaxElementNodes] = {};
            element_nodes_(e, kHexLinear, nodes);
            for (int n = 0; n < 8; ++n)
                around[static_cast<std::size_t>(nodes[n])].push_back({e, kHexLinear});
        }
        for (std::int32_t n = 9; n <= 12; ++n)
            around[static_cast<std::size_t>(n)].push_back({1, kShellList});
        db_resize(ip_node_ccon1, 0, 13);
        db_resize(ip_node_ccon2, 0, 2 * 24);
        std::int32_t j = 1;
        for (std::int32_t n = 1; n <= 12; ++n) {
            at(ip_node_ccon1, n) = j;
            for (const auto& o : around[static_cast<std::size_t>(n)]) {
                at(ip_node_ccon2, 2 * j - 1) = o[0];
                at(ip_node_ccon2, 2 * j) = o[1];
                ++j;
            }
        }
        at(ip_node_ccon1, 13) = j;
    }
    // Element masses: hexahedra 2 and 6, the shell 1.
    static void masses() {
        using namespace tervane;
        const SolidFamilyArrays& hex = solid_family(kHexLinear);
        db_resize(hex.mass, 0, 2);
        at(hex.mass, 1) = 2.0;
        at(hex.mass, 2) = 6.0;
        db_resize(ip_shell_mass, 0, 1);
        at(ip_shell_mass, 1) = 1.0;
    }

    std::vector<std::int32_t> node_marks() const { return std::vector<std::int32_t>(12, 0); }
    // Internal indices of the marked nodes.
    static std::vector<std::int32_t> marked(const std::vector<std::int32_t>& marks) {
        std::vector<std::int32_t> nodes;
        for (std::size_t k = 0; k < marks.size(); ++k)
            if (marks[k] != 0) nodes.push_back(static_cast<std::int32_t>(k) + 1);
        return nodes;
    }
};

} // namespace modeltest
