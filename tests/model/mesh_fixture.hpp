/*
 * Test input is collected in plain vectors first and reaches the global arrays only when load()
 * runs, so what is added later stays unseen until load() is called again. load() numbers nodes by
 * order of entry, copies each solid family in ascending type, then the shells, and on the way
 * gathers per node the elements that touch it. Those lists are flattened last into a pointer array
 * and a pair array. The static readers at the end fetch faces, edges and element nodes from the
 * global arrays by 1-based index.
 */
#pragma once
// A small mesh filled straight into the named arrays as the connectivity phase leaves it:
// node tables (user id 100 + index), element node lists per family (user id 1000 t + e), the
// shell list (user id 900 + s) and the node incidence over corner nodes (solids in type order,
// then shells). Tests add nodes and elements, call load(), then the routines under test.

#include "core/run_state.hpp"
#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/pool_fixture.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "core/result_files.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <utility>
#include <vector>

namespace meshtest {

using namespace tervane;

class MeshModel : public pooltest::PoolFixture {
  protected:
    std::vector<std::array<double, 3>> coords;
    std::map<int, std::vector<std::int32_t>> family; // type -> node lists, element after element
    std::vector<std::int32_t> shells;                // 4 per shell

    void SetUp() override {
        PoolFixture::SetUp();
        result_file_names();
        echo_enabled = 0;
    }

    std::int32_t node(double x, double y, double z) {
        // The size after the push is the node's 1-based index, the number that element() and
        // shell() expect; the first node gets 1 and 0 stays free to mean no node.
        coords.push_back({x, y, z});
        return static_cast<std::int32_t>(coords.size());
    }
    void element(int t, std::vector<std::int32_t> nodes) {
        // Short lists are padded with zeros to the full stride of the type, since load() derives
        // the element count by dividing the list length by that stride.
        nodes.resize(static_cast<std::size_t>(element_node_count(t)), 0);
        auto& list = family[t];
        list.insert(list.end(), nodes.begin(), nodes.end());
    }
    void shell(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
        shells.insert(shells.end(), {a, b, c, d});
    }

    template <Pool P> static void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& v) {
        // The array is sized to the vector before any write; v[0] then lands at position 1.
        db_resize(a, 0, static_cast<std::int64_t>(v.size()));
        for (std::size_t k = 0; k < v.size(); ++k)
            at(a, static_cast<std::int64_t>(k + 1)) = v[k];
    }

    void load() {
        const int n = static_cast<int>(coords.size());
        std::vector<double> x;
        // Sized so that the user id itself is the 1-based position: with two nodes the table has
        // 102 entries, and ids 101 and 102 sit at vector offsets 100 and 101.
        std::vector<std::int32_t> i2u, u2i(100 + static_cast<std::size_t>(n), 0),
            u2k(u2i.size(), 0);
        for (int k = 1; k <= n; ++k) {
            for (double c : coords[static_cast<std::size_t>(k - 1)])
                x.push_back(c);
            i2u.push_back(100 + k);
            u2i[static_cast<std::size_t>(99 + k)] = k;
            u2k[static_cast<std::size_t>(99 + k)] = k;
        }
        fill(ip_node_coord, x);
        fill(ip_node_i2u, i2u);
        fill(ip_node_u2i, u2i);
        fill(ip_node_u2k, u2k);
        fill(ip_node_bc, std::vector<std::int32_t>(static_cast<std::size_t>(n), 0));
        node_total = n;
        node_id_max = 100 + n;

        // One slot more than there are nodes, because enter() takes a reference to slot 0 for a
        // zero node before it tests the number.
        std::vector<std::vector<std::pair<int, int>>> around(static_cast<std::size_t>(n) + 1);
        // Zero nodes are dropped, and an element that repeats a corner, such as a shell with equal
        // third and fourth nodes, is entered only once for that node.
        const auto enter = [&](std::int32_t a, int e, int t) {
            auto& list = around[static_cast<std::size_t>(a)];
            if (a > 0 &&
                std::find(list.begin(), list.end(), std::pair<int, int>{e, t}) == list.end())
                list.push_back({e, t});
        };
        for (int t = 1; t <= 9; ++t) {
            const auto it = family.find(t);
            if (it == family.end()) continue;
            const int nn = element_node_count(t);
            const int count = static_cast<int>(it->second.size()) / nn;
            element_counts.solid[static_cast<std::size_t>(t - 1)] = count;
            fill(solid_family(t).node, it->second);
            std::vector<std::int32_t> ids;
            for (int e = 1; e <= count; ++e) {
                ids.push_back(1000 * t + e);
                // Only corners are entered, though the stride nn spans all nodes of the element;
                // higher-order nodes therefore get an empty incidence range.
                for (int k = 0; k < element_corner_count(t); ++k)
                    enter(it->second[static_cast<std::size_t>(nn * (e - 1) + k)], e, t);
            }
            fill(solid_family(t).i2u, ids);
        }
        const int ns = static_cast<int>(shells.size()) / 4;
        element_counts.shell = ns;
        if (ns > 0) {
            fill(ip_shell_node, shells);
            std::vector<std::int32_t> ids;
            for (int s = 1; s <= ns; ++s) {
                ids.push_back(900 + s);
                for (int k = 0; k < 4; ++k)
                    enter(shells[static_cast<std::size_t>(4 * (s - 1) + k)], s, kShellList);
            }
            fill(ip_shell_i2u, ids);
        }
        std::vector<std::int32_t> ccon1, ccon2;
        std::int32_t next = 1;
        for (int k = 1; k <= n; ++k) {
            // Pointers count pairs, not words. If node 1 has two elements and node 2 has one,
            // ccon1 becomes 1, 3, 4 and ccon2 holds six words.
            ccon1.push_back(next);
            for (auto [e, t] : around[static_cast<std::size_t>(k)]) {
                ccon2.insert(ccon2.end(), {e, t});
                ++next;
            }
        }
        // The closing pointer gives the last node an end, so that every range runs from ccon1(k)
        // to ccon1(k + 1) - 1.
        ccon1.push_back(next);
        fill(ip_node_ccon1, ccon1);
        fill(ip_node_ccon2, ccon2);
    }

    // Word w (1..6) of face f, of edge d.
    static std::int32_t face_word(std::int32_t f, int w) {
        // Six words per face, so word 1 of face 2 is at position 7.
        return at(ip_face_1, 6LL * (f - 1) + w);
    }
    static std::int32_t edge_word(std::int32_t d, int w) {
        return at(ip_edge_1, 6LL * (d - 1) + w);
    }
    static std::vector<std::int32_t> corners(std::int32_t f) {
        return {face_word(f, 1), face_word(f, 2), face_word(f, 3), face_word(f, 4)};
    }
    // Returns the owners flattened, two words for each; entry j of the pointer range occupies
    // words 2j - 1 and 2j of ip_face_3.
    static std::vector<std::int32_t> owners(std::int32_t f) {
        std::vector<std::int32_t> v;
        for (std::int32_t j = at(ip_face_2, f); j < at(ip_face_2, f + 1LL); ++j)
            v.insert(v.end(), {at(ip_face_3, 2LL * j - 1), at(ip_face_3, 2LL * j)});
        return v;
    }
    // Here an entry is a single word, so j indexes ip_face_5 directly; a face with equal pointers
    // gives an empty list.
    static std::vector<std::int32_t> face_ho_nodes(std::int32_t f) {
        std::vector<std::int32_t> v;
        for (std::int32_t j = at(ip_face_4, f); j < at(ip_face_4, f + 1LL); ++j)
            v.push_back(at(ip_face_5, j));
        return v;
    }
    // Node k (from 1) of element e of type t.
    static std::int32_t enode(int t, int e, int k) {
        // The stride depends on the type, and the 64-bit factor keeps the product from being
        // formed in int.
        return at(solid_family(t).node, std::int64_t{element_node_count(t)} * (e - 1) + k);
    }
};

} // namespace meshtest
