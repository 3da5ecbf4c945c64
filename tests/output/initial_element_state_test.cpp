// One integration point's state stored into a hexahedron's arrays: F column by column with its
// polar split, history by the material type it was written for, the energy only once, no
// stress for a rigid part; and F given row by row through *INITIAL_STATE and a state file.
#include "output/initial_element_state.hpp"

#include "core/text.hpp"
#include "elements/solid_fixture.hpp"
#include "model/id_maps.hpp"
#include "model/material_type_table.hpp"
#include "model/part_reals.hpp"
#include "output/binary_include.hpp"
#include "output/durable_file.hpp"
#include "output/state_binary.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace solidtest;

namespace {

class InitialPointState : public SolidModel {
  protected:
    // One hexahedron of part 1, material type `type` with 40 history variables per point.
    void model(std::int32_t type) {
        set_nodes(kUnitCube);
        set_parts({{type, 1000.0}});
        set_family(kHexLinear, {1, 2, 3, 4, 5, 6, 7, 8}, {1});
        const SolidFamilyArrays& f = solid_family(kHexLinear);
        sized(f.eint, 8);
        sized(f.restart, 1);
        sized(f.umat, 48);
        sized(f.uinv, 48);
        fill(f.lochis, {1});
        sized(f.history, 8 * 40);
        for (std::int64_t k = 1; k <= 8 * 40; ++k)
            at(f.history, k) = -1.0;
        saved_ = material_type_table.history_count[static_cast<std::size_t>(type)];
        type_ = type;
        material_type_table.history_count[static_cast<std::size_t>(type)] = 40;
    }
    void TearDown() override {
        if (type_ > 0) material_type_table.history_count[static_cast<std::size_t>(type_)] = saved_;
        SolidModel::TearDown();
    }
    // A state of point 3 with a non-symmetric F (rows (1, .2, 0), (0, 1, .1), (.05, 0, 1)).
    static IntegrationPointState state(const double* history, double energy) {
        IntegrationPointState s;
        s.volume = 0.125;
        const double rows[9] = {1.0, 0.2, 0.0, 0.0, 1.0, 0.1, 0.05, 0.0, 1.0};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                s.f[3 * c + r] = rows[3 * r + c];
        for (int k = 0; k < 6; ++k) {
            s.stress[k] = 1e6 * (k + 1);
            s.strain[k] = 0.01 * (k + 1);
        }
        s.history = history;
        s.history_count = 23;
        s.energy = energy;
        return s;
    }
    std::int32_t type_ = 0, saved_ = 0;
};

TEST_F(InitialPointState, DeformationGradientSplitHistoryAndEnergyOnce) {
    model(2);
    const SolidFamilyArrays& f = solid_family(kHexLinear);
    double history[23];
    for (int k = 0; k < 23; ++k)
        history[k] = k + 1.0;
    element_point_state_set(1, kHexLinear, 3, 2, state(history, 4.0));

    const std::int64_t q = 2; // point 3
    EXPECT_EQ(at(f.inifmat_flg, 1), 1);
    EXPECT_EQ(at(f.inivol, q + 1), 0.125);
    // Column by column: F12 = 0.2 is the fourth value, F21 = 0 the second.
    EXPECT_EQ(at(f.fmat, 9 * q + 4), 0.2);
    EXPECT_EQ(at(f.fmat, 9 * q + 2), 0.0);
    EXPECT_EQ(at(f.fmat, 9 * q + 3), 0.05);
    EXPECT_EQ(at(f.ini_fmat, 9 * q + 8), 0.1);
    // R U gives F back.
    const double* R = ptr(f.rmat) + 9 * q;
    const double* u = ptr(f.umat) + 6 * q; // xx yy zz xy yz zx
    const double U[9] = {u[0], u[3], u[5], u[3], u[1], u[4], u[5], u[4], u[2]};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double v = 0.0;
            for (int k = 0; k < 3; ++k)
                v += R[3 * k + i] * U[3 * j + k];
            EXPECT_NEAR(v, at(f.fmat, 9 * q + 3 * j + i + 1), 1e-13) << i << j;
        }
    EXPECT_EQ(at(f.stress, 6 * q + 4), 4e6);
    EXPECT_EQ(at(f.strain, 6 * q + 6), 0.06);
    // Variables 1-23 set, 24-40 kept; the other points untouched.
    EXPECT_EQ(at(f.history, 40 * q + 23), 23.0);
    EXPECT_EQ(at(f.history, 40 * q + 24), -1.0);
    EXPECT_EQ(at(f.history, 40 * (q - 1) + 1), -1.0);
    EXPECT_EQ(part_real(1, PartReal::internal_work), 4.0);

    // A second state of the point: its values, but the first energy, counted once.
    history[0] = 100.0;
    element_point_state_set(1, kHexLinear, 3, 2, state(history, 9.0));
    EXPECT_EQ(at(f.history, 40 * q + 1), 100.0);
    EXPECT_EQ(at(f.eint, q + 1), 4.0f);
    EXPECT_EQ(part_real(1, PartReal::internal_work), 4.0);

    // Written for another material type: the history stays.
    history[0] = 7.0;
    element_point_state_set(1, kHexLinear, 3, 3, state(history, 0.0));
    EXPECT_EQ(at(f.history, 40 * q + 1), 100.0);
}

TEST_F(InitialPointState, RigidPartKeepsStressAndSplit) {
    model(kRigidMaterial);
    const SolidFamilyArrays& f = solid_family(kHexLinear);
    const double history[23] = {};
    element_point_state_set(1, kHexLinear, 3, kRigidMaterial, state(history, 2.0));
    EXPECT_EQ(at(f.stress, 6 * 2 + 1), 0.0);
    EXPECT_EQ(at(f.rmat, 9 * 2 + 1), 1.0); // the identity left by the fixture
    EXPECT_EQ(at(f.rmat, 9 * 2 + 4), 0.0);
    EXPECT_EQ(at(f.strain, 6 * 2 + 1), 0.01);
    EXPECT_EQ(at(f.fmat, 9 * 2 + 4), 0.2);
    EXPECT_EQ(at(f.eint, 3), 2.0f);
}

// F written row by row, as *INITIAL_STATE and the state files give it, is held column by
// column: the same non-symmetric gradient through both inputs.
TEST_F(InitialPointState, RowByRowGradientsOfBothInputsHeldByColumn) {
    model(2);
    const SolidFamilyArrays& f = solid_family(kHexLinear);
    element_u2i_map.build(std::vector<std::int32_t>{201}); // the fixture's id of hexahedron 1
    element_u2i_map.word(element_u2i_map.slot(201), 1) = 1;
    element_u2i_map.word(element_u2i_map.slot(201), 2) = kHexLinear;
    const double rows[9] = {1.0, 0.2, 0.0, 0.0, 1.0, 0.1, 0.05, 0.0, 1.0};
    auto expect_columns = [&](std::int64_t q) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(at(f.fmat, 9 * q + 3 * c + r + 1), rows[3 * r + c]) << q << r << c;
    };

    // *INITIAL_STATE for point 2: element, type, point, material type, transformation; volume,
    // F, stress, strain, 23 history values, energy.
    const std::int32_t ints[5] = {201, kHexLinear, 2, 2, 0};
    std::vector<double> reals(46, 0.0);
    reals[0] = 0.125;
    std::copy(rows, rows + 9, reals.begin() + 1);
    db_append(ip_ikey, 60, ints, 5);
    db_append(ip_rkey, 60, reals.data(), 46);
    keyword_counts[60 - 1] = 1;
    initial_element_state_apply();
    expect_columns(1);

    // A state file with one entry for point 5 (record type 1003).
    tervane::testing::TempDir dir;
    const std::string path = (dir.path() / "state.bin").string();
    std::vector<std::int32_t> keys{201, kHexLinear, 5, 2};
    std::vector<double> entry(kSolidPointReals, 0.0);
    entry[0] = 0.125;
    std::copy(rows, rows + 9, entry.begin() + 1);
    DurableWriter w;
    const std::int32_t kind = kStateFileKind;
    ASSERT_TRUE(w.open(path) && framed_record_write(w, &kind, 4) &&
                state_group_write(w, kSolidPointRecord, 1, keys, entry) && w.finish());
    const std::string name = text::field(path, 160);
    const std::int32_t words[2] = {0, 0};
    db_append(ip_ckey, 108, name.data(), 160);
    db_append(ip_ikey, 108, words, 2);
    keyword_counts[108 - 1] = 1;
    db_resize(ip_restart_idata, 0, 1);
    binary_include_read(1, 0);
    expect_columns(4);
    EXPECT_EQ(at(ip_restart_idata, 1), 1);
    EXPECT_EQ(at(f.restart, 1), 1);
}

} // namespace
