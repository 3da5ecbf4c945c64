#include "output/cfd_face_data.hpp"

#include "model/element_fixture.hpp"
#include "support/run_program.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <vector>

using namespace tervane;

namespace {

// A 2 x 2 x 4 grid of unit cells from the origin; cell c holds pressure 100 + c, density 1 + c,
// energy 10 (1 + c), heat property 2 (so temperature 5) and gas velocity (c, 0, 0). The column
// above x = y = 1.5 is blocked for its three lowest cells, and the third of them has no gas.
struct Fixture {
    std::vector<float> pres, dens, enrg, velo, heat;
    std::vector<std::int32_t> block;
    CfdFaceGrid grid;

    // Faces: corners (6 words), external flag, centre, normal.
    std::vector<std::int32_t> corners, ext;
    std::vector<double> center, normal, node_velo;
    std::vector<std::int32_t> list;
    std::vector<float> values;

    static int cell(int ix, int iy, int iz) { return ix + 2 * (iy + 2 * iz); }

    Fixture() {
        const int cells = 16;
        for (int c = 0; c < cells; ++c) {
            pres.push_back(100.0f + c);
            dens.push_back(1.0f + c);
            enrg.push_back(10.0f * (1 + c));
            heat.push_back(2.0f);
            velo.insert(velo.end(), {float(c), 0.0f, 0.0f, 0.0f});
            block.push_back(0);
        }
        for (int iz = 0; iz < 3; ++iz)
            block[cell(1, 1, iz)] = 1;
        dens[cell(1, 1, 2)] = 0.0f;
        grid.nx = 2, grid.ny = 2, grid.nz = 4;
        grid.dx = grid.dy = grid.dz = 1.0f;
        grid.pres = pres, grid.dens = dens, grid.enrg = enrg, grid.velo = velo, grid.heat = heat;
        grid.block = block;
        for (int n = 1; n <= 12; ++n)
            node_velo.insert(node_velo.end(), {double(n), 0.0, 0.0});
    }

    void face(std::vector<std::int32_t> c, int external, std::array<double, 3> at,
              std::array<double, 3> n = {0, 0, 1}) {
        c.resize(6, 0);
        corners.insert(corners.end(), c.begin(), c.end());
        ext.push_back(external);
        center.insert(center.end(), at.begin(), at.end());
        normal.insert(normal.end(), n.begin(), n.end());
        list.push_back(static_cast<std::int32_t>(ext.size()));
    }

    std::string build(bool (*wants)(std::int32_t)) {
        CfdFaceSide s;
        s.list = list, s.corners = corners, s.ext = ext, s.center = center, s.normal = normal;
        s.node_velo = node_velo;
        s.wants_file = wants;
        s.user_node = [](std::int32_t n) { return n + 1000; };
        const auto faces = static_cast<std::int32_t>(ext.size());
        values.assign(6 * std::size_t(faces), -1.0f);
        return cfd_face_data_build(grid, s, faces, values);
    }

    float value(int block_no, int f) const { return values[(block_no - 1) * ext.size() + f - 1]; }
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

bool all_but_seven(std::int32_t f) {
    return f != 7;
}

} // namespace

TEST(CfdFaceData, SamplesTheGasNextToEachFaceAndWritesTheBlock) {
    Fixture x;
    x.face({1, 2, 3, 4}, 1, {0.5, 0.5, 0.5});  // 1: quadrilateral in free cell 0
    x.face({5, 6, 7, 0}, 1, {1.5, 0.5, 0.5});  // 2: triangle in free cell 1
    x.face({1, 2, 3, 3}, 1, {-0.5, 1.5, 0.5}); // 3: half a cell below x0 still in cell (0,1,0)
    x.face({1, 2, 3, 4}, 1, {1.5, 1.5, 0.25}); // 4: walks up the blocked column
    x.face({1, 2, 3, 4}, 1, {5.0, 5.0, 5.0});  // 5: outside the grid
    x.face({1, 2, 3, 4}, 0, {0.5, 0.5, 0.5});  // 6: internal
    x.face({1, 2, 3, 4}, 1, {0.5, 0.5, 0.5});  // 7: its part does not ask for the file
    const std::vector<std::string> lines = lines_of(x.build(all_but_seven));

    // Face 1: the corners' mean velocity 2.5 against still gas.
    EXPECT_FLOAT_EQ(x.value(1, 1), 100.0f);
    EXPECT_FLOAT_EQ(x.value(2, 1), 1.0f);
    EXPECT_FLOAT_EQ(x.value(3, 1), 5.0f);
    EXPECT_FLOAT_EQ(x.value(4, 1), 2.5f);
    // Face 2: a triangle takes 0.333 of its corner sum, against gas moving at 1.
    EXPECT_FLOAT_EQ(x.value(1, 2), 101.0f);
    EXPECT_FLOAT_EQ(x.value(4, 2), float(0.333 * 18.0 - 1.0));
    // Face 3: a repeated third corner is a triangle too; the index truncates toward zero.
    EXPECT_FLOAT_EQ(x.value(1, 3), 100.0f + Fixture::cell(0, 1, 0));
    EXPECT_FLOAT_EQ(x.value(4, 3), float(2.0 - 0.333 * 6.0)); // a length
    // Face 4: four steps of half a cell along the normal stay blocked; the fifth attempt takes
    // its cell even though it is blocked, and that cell's missing gas gives temperature 0.
    EXPECT_FLOAT_EQ(x.value(1, 4), 100.0f + Fixture::cell(1, 1, 2));
    EXPECT_FLOAT_EQ(x.value(2, 4), 0.0f);
    EXPECT_FLOAT_EQ(x.value(3, 4), 0.0f);
    // Faces 5 to 7 get nothing; every block of every face was cleared first.
    for (int f = 5; f <= 7; ++f)
        for (int b = 1; b <= 6; ++b)
            EXPECT_EQ(x.value(b, f), 0.0f) << f << " " << b;
    for (int f = 1; f <= 4; ++f)
        for (int b = 5; b <= 6; ++b)
            EXPECT_EQ(x.value(b, f), 0.0f);

    // Every external face of the list is written, with zeros where nothing was found.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "# N1, N2, N3, N4, pressure, density, temperature, relative velocity");
    EXPECT_EQ(lines[1], "*INITIAL_FACE_DATA");
    EXPECT_EQ(lines[2], "      1001      1002      1003      1004 0.100E+03 0.100E+01 0.500E+01 "
                        "0.250E+01");
    EXPECT_EQ(lines[3].substr(0, 40), "      1005      1006      1007         0");
    EXPECT_EQ(lines[6], "      1001      1002      1003      1004 0.000E+00 0.000E+00 0.000E+00 "
                        "0.000E+00");
    EXPECT_EQ(lines[7].substr(40), lines[6].substr(40)); // face 7, face 6 left out
    EXPECT_EQ(lines[8], "*END");
}

TEST(CfdFaceData, NoFileWhenNoFaceFindsGas) {
    Fixture x;
    x.face({1, 2, 3, 4}, 1, {5.0, 5.0, 5.0});
    x.face({1, 2, 3, 4}, 1, {0.5, 0.5, 0.5});
    EXPECT_EQ(x.build([](std::int32_t f) { return f == 1; }), "");
    Fixture none;
    none.face({1, 2, 3, 4}, 1, {0.5, 0.5, 0.5});
    EXPECT_EQ(none.build([](std::int32_t) { return false; }), "");
}

namespace {

// One hexahedron of the element fixture (part 1) inside one free gas cell: the export gathers
// the grid, the face tables and the part's structure-interaction switch from the run's arrays.
class CfdFaceDataExport : public elementtest::ElementModel {
  protected:
    void SetUp() override {
        ElementModel::SetUp();
        build_faces({{1, 2}});
        elementtest::zeros(ip_face_center, 3 * std::int64_t{face_total});
        elementtest::zeros(ip_face_norm, 3 * std::int64_t{face_total});
        elementtest::zeros(ip_face_ini_val, 6 * std::int64_t{face_total});
        elementtest::fill(ip_cfd_idata, {0, 1, 1, 1, 0, 2});
        std::vector<float> box(17, 0.0f);
        for (int k = 0; k < 3; ++k)
            box[11 + k] = -10.0f, box[14 + k] = 10.0f;
        elementtest::fill(ip_cfd_rdata, box);
        elementtest::fill(ip_cfd_pres, {5.0f});
        elementtest::fill(ip_cfd_densg, {2.0f});
        elementtest::fill(ip_cfd_enrg, {8.0f});
        elementtest::fill(ip_cfd_velo, {1.0f, 0.0f, 0.0f, 0.0f});
        std::vector<float> prop(13, 0.0f);
        prop[12] = 2.0f;
        elementtest::fill(ip_cfd_prop, prop);
        elementtest::fill(ip_cfd_block, {0});
        elementtest::fill(ip_cfd_face, {1, 3});
        elementtest::fill(ip_cfd_sint_pdata, {1, 0});
        elementtest::zeros(ip_cfd_sint_idata, 100);
    }
};

} // namespace

TEST_F(CfdFaceDataExport, WritesTheFacesOfPartsThatAskForIt) {
    const std::string path = output_file_path(OutputFile::CfdFaceDataK);
    cfd_face_data_export();
    EXPECT_FALSE(std::filesystem::exists(path)) << "no part asks for the file";

    at(ip_cfd_sint_idata, 3) = 1;
    cfd_face_data_export();
    const std::vector<std::string> lines = lines_of(tervane::testing::slurp(path));
    ASSERT_EQ(lines.size(), 5u);
    // Face 1 is (1 5 8 4): node k moves at (k, k, k), the gas at (1, 0, 0); temperature is
    // energy over density times the heat property.
    const double v = (1 + 5 + 8 + 4) / 4.0;
    EXPECT_EQ(lines[2].substr(0, 70),
              "       101       105       108       104 0.500E+01 0.200E+01 "
              "0.200E+01");
    EXPECT_FLOAT_EQ(at(ip_face_ini_val, 3 * face_total + 1),
                    float(std::sqrt((v - 1) * (v - 1) + 2 * v * v)));
    EXPECT_EQ(lines[3].substr(0, 40), "       101       102       106       105");
    EXPECT_EQ(at(ip_face_ini_val, 2), 0.0f); // a face off the list gets nothing
}
