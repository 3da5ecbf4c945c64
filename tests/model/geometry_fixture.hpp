#pragma once
// Geometries on a small mesh: the mesh of meshtest::MeshModel with parts given to its
// elements, its face tables as the faces-and-edges phase builds them (external flags, centres
// and sizes from the corners), GEOMETRY commands stored as the command reader leaves them
// (integers id, coordinate system, kind, include; reals 0..20 with the kind's values from word
// 5; an 80-character title; instance k at line 10 k of model.k) and the geometry tables built
// as the element-property phase builds them.

#include "mesh_fixture.hpp"

#include "build/faces_edges_phase.hpp"
#include "core/command_source.hpp"
#include "core/text.hpp"
#include "model/geometries.hpp"
#include "model/geometry_queries.hpp"

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace meshtest {

class GeometryModel : public MeshModel {
  protected:
    void SetUp() override {
        MeshModel::SetUp();
        input_file_add("model.k");
    }

    // Unit hexahedron with its low corner at (x, y, z), nodes numbered on a shared grid of
    // n x n x n points at unit spacing (created by grid()).
    std::vector<std::int32_t> grid_cube(std::int32_t n, std::int32_t i, std::int32_t j,
                                        std::int32_t k) {
        const auto id = [n](std::int32_t a, std::int32_t b, std::int32_t c) {
            return 1 + a + n * (b + n * c);
        };
        return {id(i, j, k),     id(i + 1, j, k),     id(i + 1, j + 1, k),     id(i, j + 1, k),
                id(i, j, k + 1), id(i + 1, j, k + 1), id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1)};
    }
    void grid(std::int32_t n) {
        for (std::int32_t c = 0; c < n; ++c)
            for (std::int32_t b = 0; b < n; ++b)
                for (std::int32_t a = 0; a < n; ++a)
                    node(a, b, c);
    }

    // Parts with these user ids (internal index = position), and the internal part of each
    // element of each family after load().
    static void parts(const std::vector<std::int32_t>& ids) {
        fill(ip_part_i2u, ids);
        fill(ip_part_matid, std::vector<std::int32_t>(ids.size(), 1));
        part_total = static_cast<std::int32_t>(ids.size());
        part_id_max = *std::max_element(ids.begin(), ids.end());
    }
    static void element_parts(int t, const std::vector<std::int32_t>& internal) {
        fill(solid_family(t).pid, internal);
        fill(solid_family(t).fail, std::vector<std::int32_t>(internal.size(), 0));
    }

    // The face tables, external flags (one owner), corner centres and sizes.
    static void faces() {
        faces_edges_tables();
        const std::int32_t nf = face_total;
        db_resize(ip_face_ext, 0, nf);
        db_resize(ip_face_center, 0, 3LL * nf);
        db_resize(ip_face_size, 0, nf);
        db_resize(ip_node_ext, 0, node_total);
        for (std::int32_t f = 1; f <= nf; ++f) {
            const bool external = at(ip_face_2, f + 1LL) - at(ip_face_2, f) == 1;
            at(ip_face_ext, f) = external ? 1 : 0;
            std::int32_t k[4];
            for (int c = 0; c < 4; ++c)
                k[c] = at(ip_face_1, 6LL * (f - 1) + c + 1);
            const int corners = k[3] != 0 ? 4 : 3;
            if (k[3] == 0) k[3] = k[2];
            const auto x = [](std::int32_t node, int d) {
                return at(ip_node_coord, 3LL * (node - 1) + d + 1);
            };
            double a2 = 0.0, b2 = 0.0;
            for (int d = 0; d < 3; ++d) {
                double sum = 0.0;
                for (int c = 0; c < corners; ++c)
                    sum += x(k[c], d);
                at(ip_face_center, 3LL * (f - 1) + d + 1) = sum / corners;
                a2 += std::pow(x(k[2], d) - x(k[0], d), 2);
                b2 += std::pow(x(k[3], d) - x(k[1], d), 2);
            }
            at(ip_face_size, f) = std::sqrt(std::max(a2, b2));
            if (external)
                for (int c = 0; c < 4; ++c)
                    at(ip_node_ext, k[c]) = 1;
        }
    }

    // One GEOMETRY command: the kind's values from real word 5 on.
    static void geometry(std::int32_t id, std::int32_t kind, std::initializer_list<double> values,
                         std::int32_t csys = 0, std::int32_t include = 0,
                         const std::string& title = "") {
        std::vector<std::int32_t> ints{id, csys, kind, include};
        std::vector<double> reals(21, 0.0);
        std::size_t w = 5;
        for (double v : values)
            reals[w++] = v;
        const std::string text = text::field(title, 80);
        db_append(ip_ikey, kGeometryKeyword, ints.data(), 4);
        db_append(ip_rkey, kGeometryKeyword, reals.data(), 21);
        db_append(ip_ckey, kGeometryKeyword, text.data(), 80);
        std::int32_t& count = keyword_counts[kGeometryKeyword - 1];
        ++count;
        command_position_add(kGeometryKeyword, 1, 10 * count);
    }
    static double& real_word(std::int32_t i, std::int32_t w) {
        return at(sub(ip_rkey, kGeometryKeyword), 21LL * (i - 1) + w + 1);
    }

    // The geometry tables as the first element-property phase builds them.
    static void tables() {
        const std::int64_t g = geometry_count();
        db_resize(ip_geo_buk0, 0, g + 1);
        db_resize(ip_geo_list_nbuk, 0, 3 * g);
        db_resize(ip_geo_list_bbuk, 0, 6 * g);
        db_resize(ip_geo_idata, 0, 10 * g);
        db_resize(ip_geo_rdata, 0, 10 * g);
        std::int32_t length = 0;
        geometry_input(1, length);
        db_resize(ip_geo_list, 0, std::int64_t{length} + 1);
        db_resize(ip_geo_list_ptr, 0, std::int64_t{geometry_cell_total()} + 1);
        geometry_input(2, length);
    }

    static GeometryShape fetch(std::int32_t id, std::int32_t& kind) {
        GeometryShape s{};
        geometry_fetch(id, kind, s, 0);
        return s;
    }
    static bool inside(std::int32_t id, std::initializer_list<double> p, double tolerance = 0.0) {
        std::int32_t kind = 0;
        const GeometryShape s = fetch(id, kind);
        const std::vector<double> point(p);
        std::int32_t in = 0;
        geometry_contains(point.data(), s, kind, in, tolerance);
        return in == 1;
    }
    // Internal indices of the nodes inside geometry id.
    static std::vector<std::int32_t> nodes_in(std::int32_t id) {
        std::vector<std::int32_t> marks(static_cast<std::size_t>(node_total), 0), out;
        geometry_node_flags(id, marks, 0);
        for (std::size_t k = 0; k < marks.size(); ++k)
            if (marks[k] != 0) out.push_back(static_cast<std::int32_t>(k) + 1);
        return out;
    }
};

} // namespace meshtest
