// Finite-element sensors of an element that is converted into SPH particles: a unit-cube
// hexahedron refilled from an SPH pool that sits behind four air particles, so that a particle
// number counted from the SPH block or from 0 would name another particle than the sensor's.
// The conversion gives each sensor the new particle nearest its point; from then on the sensor
// reports that particle's position, velocity and state, and follows it.
#include "core/echo.hpp"
#include "core/io_units.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "elements/solid_fixture.hpp"
#include "model/feature_counts.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "output/output_sensors.hpp"
#include "output/sensor_values.hpp"
#include "particles/e2s_convert.hpp"
#include "support/result_rows.hpp"
#include "support/run_program.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tervane;
using solidtest::sized;

namespace {

constexpr std::int32_t kAir = 4;    // air particles in front of the SPH ones
constexpr std::int32_t kPool = 200; // SPH particles, all of them the pool
constexpr std::int64_t kAll = kAir + kPool;

// sensor.out columns (from 0).
constexpr std::size_t kX = 2, kVx = 8, kSxx = 13, kMises = 25, kPressure = 26, kPlastic = 29,
                      kVolumetric = 31, kDamage = 35, kTemperature = 36;
// Half a unit of the fifth digit the lines print, relative.
constexpr double kPrint = 5e-5;

class ConvertedSensors : public solidtest::SolidModel {
  protected:
    // Material type 1 with its own history: 1 plastic strain, 2 damage, 3 temperature. The
    // cube moves at (3, -2, 1) under pressure 50 with a deviatoric xy stress of 7.
    void SetUp() override {
        SolidModel::SetUp();
        set_nodes(solidtest::kUnitCube);
        set_parts({{1, 7800.0}});
        set_family(kHexLinear, {1, 2, 3, 4, 5, 6, 7, 8}, {1});
        sized(ip_node_acc, 24);
        MaterialTypeTable& t = material_type_table;
        t.history_count[1] = 3;
        t.plastic_strain[1] = 1;
        t.damage[1] = 2;
        t.temperature[1] = 3;
        sized(ip_hexl_lochis, 1);
        at(ip_hexl_lochis, 1) = 1;
        sized(ip_hexl_history, 3 * 8);
        for (std::int32_t q = 1; q <= 8; ++q) {
            at(ip_hexl_volume, q) = at(ip_hexl_inivol, q) = 1.0 / 8.0;
            const double s[6] = {-50.0, -50.0, -50.0, 7.0, 0.0, 0.0};
            ip_stress_set(1, kHexLinear, q, s);
            at(ip_hexl_strain, 6 * (q - 1) + 1) = 0.01;
            at(ip_hexl_strain, 6 * (q - 1) + 2) = 0.02;
            at(ip_hexl_strain, 6 * (q - 1) + 3) = -0.005;
            ip_history_set(1, kHexLinear, q, 1, 0.125);
            ip_history_set(1, kHexLinear, q, 2, 0.375);
            ip_history_set(1, kHexLinear, q, 3, 350.0);
        }
        at(ip_hexl_mass, 1) = 7.8;
        for (std::int32_t i = 1; i <= 8; ++i) {
            at(ip_node_velo, 3 * i - 2) = 3.0;
            at(ip_node_velo, 3 * i - 1) = -2.0;
            at(ip_node_velo, 3 * i) = 1.0;
        }
        pdomain_count = 1;
        sized(ip_pdomain_idata, 100);
        at(ip_pdomain_idata, 1) = kAir;
        at(ip_pdomain_idata, 4) = kPool;
        at(ip_pdomain_idata, 33) = 1;
        sized(ip_pdomain_rdata, 100);
        sized(ip_pdomain_isub, 100);
        at(ip_pdomain_isub, 5) = kAir + 1;
        at(ip_pdomain_isub, 6) = static_cast<std::int32_t>(kAll);
        at(ip_pdomain_isub, 8) = 1;
        sized(ip_pdomain_coord, 8 * kAll);
        sized(ip_pdomain_velo, 8 * kAll);
        sized(ip_pdomain_mass, kAll);
        sized(ip_pdomain_active, kAll);
        sized(ip_pdomain_leak, kAll);
        sized(ip_pdomain_pres, kAll);
        sized(ip_pdomain_stress, 6 * kPool);
        sized(ip_pdomain_hist, 23 * kPool);
        for (std::int64_t p = 1; p <= kAll; ++p) {
            at(ip_pdomain_leak, p) = p > kAir ? 1 : 0;
            at(ip_pdomain_velo, 8 * p - 4) = 0.001f;
            at(ip_pdomain_coord, 8 * p - 4) = 0.125f;
        }
        // The air particles sit far away and stand still, with history-sized values nowhere.
        for (std::int64_t p = 1; p <= kAir; ++p)
            for (std::int64_t a = 0; a < 3; ++a)
                at(ip_pdomain_coord, 8 * p - 7 + a) = -9.0f;
        at(ip_part_rdata, 132) = 1.0;  // sub-domain 1
        at(ip_part_rdata, 133) = 0.25; // spacing
        at(ip_part_rdata, 137) = 2.0;  // HCP
    }
    void TearDown() override {
        pdomain_count = 0;
        material_type_table_reset();
        SolidModel::TearDown();
    }

    // Sensors of kind 1 on the cube at the given natural points (node 1, point 1).
    void sensors(const std::vector<std::array<double, 3>>& points) {
        const auto n = static_cast<std::int32_t>(points.size());
        sized(ip_sensor_idata, kSensorIntWords * n);
        sized(ip_sensor_rdata, kSensorRealWords * n);
        for (std::int32_t s = 1; s <= n; ++s) {
            sensor_int(s, 1) = s;
            sensor_int(s, 2) = 1;
            sensor_int(s, 3) = 1;
            sensor_int(s, 4) = kHexLinear;
            sensor_int(s, 5) = 1;
            sensor_int(s, 20) = kSensorElement;
            for (int k = 0; k < 3; ++k)
                sensor_real(s, 10 + k) = points[static_cast<std::size_t>(s - 1)][k];
        }
    }

    // One pass of the sensors at a text-output time; the lines it wrote.
    std::vector<std::vector<double>> pass(double time) {
        const int unit = output_file_unit(OutputFile::SensorOut);
        const std::string path = output_file_path(OutputFile::SensorOut);
        EXPECT_TRUE(io::unit_open(unit, path, io::OpenMode::Replace));
        echo_enabled = 1;
        time_data[kEndTime] = 1.0;
        time_data[kTextInterval] = 0.1;
        time_data[kSinceText] = 0.1;
        time_data[kCurrentTime] = time;
        sensor_output(1);
        io::unit_close(unit);
        return result_rows(tervane::testing::slurp(path));
    }

    static const float* coord(std::int32_t p) { return &at(ip_pdomain_coord, 8 * p - 7); }
    static float& slot(std::int32_t p, std::int32_t k) {
        return at(ip_pdomain_hist, std::int64_t{k} * kPool + (p - kAir));
    }
};

TEST_F(ConvertedSensors, EachSensorTakesTheNearestNewParticleAndReportsIt) {
    // Sensors 1 and 4 nearly coincide, 2 sits in the opposite octant, 3 is a rebar sensor that
    // happens to carry the cube's element words.
    sensors({{-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}, {-0.5, -0.5, -0.5}, {-0.5, -0.5, -0.499}});
    sensor_int(3, 20) = kSensorRebar;
    time_start = 0.0;
    e2s_convert(1, kHexLinear);
    const auto last = static_cast<std::int32_t>(std::lround(at(ip_part_rdata, 135)));
    ASSERT_GT(last, kAir + 8) << "the cube yielded too few particles";

    EXPECT_EQ(sensor_int(3, 9), 0) << "a sensor of another kind never moves";
    const double points[3][3] = {{0.25, 0.25, 0.25}, {0.75, 0.75, 0.75}, {0.25, 0.25, 0.2505}};
    const std::int32_t moved[3] = {1, 2, 4};
    for (int i = 0; i < 3; ++i) {
        const std::int32_t p = sensor_int(moved[i], 9);
        ASSERT_GE(p, kAir + 1) << "sensor " << moved[i];
        ASSERT_LE(p, last) << "sensor " << moved[i];
        // Its particle is the nearest of the new ones (the first of equals).
        std::int32_t nearest = 0;
        double best = 0.0;
        for (std::int32_t q = kAir + 1; q <= last; ++q) {
            double d = 0.0;
            for (int a = 0; a < 3; ++a)
                d += std::pow(double(coord(q)[a]) - points[i][a], 2);
            if (nearest == 0 || d < best) nearest = q, best = d;
        }
        EXPECT_EQ(p, nearest) << "sensor " << moved[i];
    }
    EXPECT_EQ(sensor_int(1, 9), sensor_int(4, 9)) << "two sensors may share a particle";
    EXPECT_NE(sensor_int(1, 9), sensor_int(2, 9));

    // The element counts as failed from now on: the lines are those of the particles, with
    // the element's state carried over to them (none of the particle values left at 0).
    at(ip_hexl_fail, 1) = 1;
    for (std::int32_t s = 1; s <= 4; ++s)
        sensor_real(s, 9) = 300.0; // the temperature of the last live pass
    const auto rows = pass(0.5);
    ASSERT_EQ(rows.size(), 3u); // the rebar sensor writes no line here
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 42u);
        const auto s = static_cast<std::int32_t>(row[1]);
        const float* x = coord(sensor_int(s, 9));
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(row[kX + a], x[a], kPrint * std::abs(x[a])) << "sensor " << s;
            EXPECT_EQ(sensor_real(s, 36 + a), double(x[a])) << "sensor " << s;
        }
        EXPECT_NEAR(row[kVx], 3.0, 1e-4);
        EXPECT_NEAR(row[kVx + 1], -2.0, 1e-4);
        EXPECT_NEAR(row[kVx + 2], 1.0, 1e-4);
        for (std::size_t c = kSxx; c < kSxx + 12; ++c)
            EXPECT_EQ(row[c], 0.0) << "no stress or strain tensor on a particle, column " << c;
        EXPECT_NEAR(row[kMises], std::sqrt(3.0) * 7.0, kPrint * 12.2);
        EXPECT_NEAR(row[kPressure], 50.0, 1e-4) << "the pressure before the particle's first step";
        EXPECT_NEAR(row[kPlastic], 0.125, 1e-6);
        EXPECT_NEAR(row[kVolumetric], 0.025, 1e-6);
        EXPECT_NEAR(row[kDamage], 0.375, 1e-6);
        EXPECT_NEAR(row[kTemperature], 350.0, kPrint * 350.0);
        EXPECT_EQ(sensor_real(s, 9), 300.0) << "the temperature word keeps its element value";
    }

    // The particle moves and works on: the sensor follows it, and its increments count from
    // the last pass.
    const std::int32_t p = sensor_int(2, 9);
    at(ip_pdomain_coord, 8 * p - 7) += 0.5f;
    at(ip_pdomain_velo, 8 * p - 6) = 40.0f;
    slot(p, 0) = 0.5f;
    slot(p, 2) = 1.0f;
    slot(p, 14) = -20.0f;
    const auto later = pass(0.6);
    ASSERT_EQ(later.size(), 3u);
    const auto& row = later[1];
    ASSERT_EQ(row[1], 2.0);
    EXPECT_NEAR(row[kX], coord(p)[0], kPrint * std::abs(coord(p)[0]));
    EXPECT_NEAR(row[kVx + 1], 40.0, 1e-4);
    EXPECT_NEAR(row[kPlastic], 0.5, 1e-6);
    EXPECT_NEAR(row[kDamage], 1.0, 1e-6);
    EXPECT_NEAR(row[kPressure], -20.0, 1e-5);
    EXPECT_DOUBLE_EQ(sensor_real(2, 40), 0.5 - 0.125);
    EXPECT_NEAR(sensor_real(2, 27), coord(p)[0] - 0.75, 1e-6) << "displacement from the start";
}

// A sensor whose element yielded no particle, or whose particle word names none of the SPH
// particles (an air particle, one past the pool), reports as a failed element without one.
TEST_F(ConvertedSensors, AParticleWordThatNamesNoSphParticleReportsZeros) {
    sensors({{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}});
    at(ip_hexl_fail, 1) = 1;
    sensor_int(1, 9) = 0;
    sensor_int(2, 9) = kAir; // the last air particle
    sensor_int(3, 9) = static_cast<std::int32_t>(kAll) + 1;
    for (std::int32_t s = 1; s <= 3; ++s)
        sensor_real(s, 9) = 300.0;
    const auto rows = pass(0.5);
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) {
        EXPECT_NEAR(row[kX], 0.5, 1e-9) << "the position follows the element's nodes";
        EXPECT_EQ(row[kVx], 0.0);
        for (std::size_t c : {kMises, kPressure, kPlastic, kVolumetric, kTemperature})
            EXPECT_EQ(row[c], 0.0) << "sensor " << row[1] << " column " << c;
    }
}

} // namespace
