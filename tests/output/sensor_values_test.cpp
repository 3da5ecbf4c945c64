// Sensor records on a fixture model of one unit-cube hexahedron: the element damage by damage
// type, the evaluator's single values, one pass of the finite-element sensors (start time and
// failed element), the sensors handed to the SPH conversion, the air-blast line, and the
// projection limits of the thickness sensors.
#include "core/echo.hpp"
#include "core/io_units.hpp"
#include "core/result_files.hpp"
#include "elements/solid_fixture.hpp"
#include "model/face_projection.hpp"
#include "model/material_type_table.hpp"
#include "output/output_sensors.hpp"
#include "output/part_sensors.hpp"
#include "output/sensor_values.hpp"
#include "support/run_program.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

using namespace tervane;

namespace {

// Builds one hexahedron with known point values and sensor records on it, then checks what the
// sensor functions read, store and print. Tests that read the element call cube first, which fills
// the nodes and the history; sensors then writes default records, and a test overwrites single
// words for its case. Model arrays, the material type table and the times are shared state, so
// values set before a call decide its result. Records, words, nodes and points all count from 1.
class SensorRecords : public solidtest::SolidModel {
  protected:
    // Hexahedron 1 (unit cube, part 1, material type m) with four history variables per
    // point: 1 temperature, 2 damage, 3 and 4 the two damage components.
    void cube(std::int32_t m) {
        set_nodes(solidtest::kUnitCube);
        set_parts({{m, 7800.0}});
        set_family(kHexLinear, {1, 2, 3, 4, 5, 6, 7, 8}, {1});
        solidtest::sized(ip_node_acc, 24);
        MaterialTypeTable& t = material_type_table;
        t.history_count[static_cast<std::size_t>(m)] = 4;
        t.temperature[static_cast<std::size_t>(m)] = 1;
        t.damage[static_cast<std::size_t>(m)] = 2;
        t.increment_1[static_cast<std::size_t>(m)] = 3;
        t.increment_2[static_cast<std::size_t>(m)] = 4;
        solidtest::sized(ip_hexl_lochis, 1);
        // Element 1's history starts at word 1, so with four words per point, point 1 has words 1
        // to 4 and point 8 has words 29 to 32.
        at(ip_hexl_lochis, 1) = 1;
        solidtest::sized(ip_hexl_history, 4 * 8);
        for (std::int64_t q = 0; q < 8; ++q) {
            // The temperature differs from point to point, so a result shows which point was read:
            // q = 7 gives 307 at point 8.
            at(ip_hexl_history, 4 * q + 1) = 300.0 + static_cast<double>(q);
            at(ip_hexl_history, 4 * q + 2) = 0.3;
            at(ip_hexl_history, 4 * q + 3) = 0.7;
            // This component lies above 1, so a 1.0 in the damage test shows a cap, while
            // sensor_element_value must return the raw 1.4.
            at(ip_hexl_history, 4 * q + 4) = 1.4;
        }
    }
    void damage_type(double d) { at(ip_mat_parm, 80) = d; }

    // Sensor s of kind 1 on the cube at natural point (0, 0, 0): node 7, point 8.
    void sensors(std::int32_t count) {
        solidtest::sized(ip_sensor_idata, kSensorIntWords * count);
        // The natural coordinates (real words from 10 on) are not written here; the point (0, 0,
        // 0) relies on these words being zero after sizing.
        solidtest::sized(ip_sensor_rdata, kSensorRealWords * count);
        for (std::int32_t s = 1; s <= count; ++s) {
            // Ids 11, 12, 13 differ from the indices 1, 2, 3, so mixing up the two cannot go
            // unnoticed.
            sensor_int(s, 1) = 10 + s;
            sensor_int(s, 2) = 7;
            sensor_int(s, 3) = 1;
            sensor_int(s, 4) = kHexLinear;
            sensor_int(s, 5) = 8;
            sensor_int(s, 20) = kSensorElement;
        }
    }
    void TearDown() override {
        // The table is global and cube writes entries into it; without the reset the next test
        // would start with them.
        material_type_table_reset();
        SolidModel::TearDown();
    }
};

// The outputs are one overall damage, then the two components. Type 2 gives 0.7 and 1.4 capped to
// 1.0, with 1.0 overall; type 5 reports the first component alone and type 8 the second. Material
// type 31 must report the plain 0.3 of word 2 even with damage type 2.
TEST_F(SensorRecords, ElementDamageByDamageType) {
    const struct {
        std::int32_t material_type;
        double damage_type;
        std::array<double, 3> expected;
    } cases[] = {
        {1, 0.0, {0.3, 0.0, 0.0}},   {1, 2.0, {1.0, 0.7, 1.0}}, {1, 12.4, {1.0, 0.7, 1.0}},
        {1, 8.0, {1.0, 0.0, 1.0}},   {1, 5.0, {0.7, 0.7, 0.0}}, {31, 2.0, {0.3, 0.0, 0.0}},
        {51, 18.0, {0.3, 0.0, 0.0}},
    };
    for (const auto& c : cases) {
        cube(c.material_type);
        damage_type(c.damage_type);
        // No expected value is -1, so an output that is left unwritten fails the comparison.
        double out[3] = {-1, -1, -1};
        element_damage(1, kHexLinear, 3, out);
        for (int k = 0; k < 3; ++k)
            EXPECT_DOUBLE_EQ(out[k], c.expected[static_cast<std::size_t>(k)])
                << "type " << c.material_type << ", damage type " << c.damage_type << ", " << k;
        // cube fills only the entries of its own material type, so those of the previous case
        // would otherwise stay set.
        material_type_table_reset();
    }
}

TEST_F(SensorRecords, SingleValuesOfTheEvaluator) {
    cube(1);
    EXPECT_EQ(sensor_value(11, 1), 0.0) << "no sensors";
    sensors(3);
    sensor_int(2, 1) = 11; // a second sensor with the first one's id
    sensor_real(1, 9) = 250.0;
    sensor_real(2, 9) = 111.0;
    sensor_int(3, 3) = 0; // no element
    // The lookup turns a user id into a record index; 0 means the id was not found.
    EXPECT_EQ(sensor_u2i(11), 1);
    EXPECT_EQ(sensor_u2i(99), 0);
    EXPECT_EQ(sensor_value(11, 1), 250.0) << "the first sensor of the id";
    // With 0 as the second argument the first is a record index, with 1 it is a user id. Unknown
    // ids and indices outside 1 to 3 must give 0.
    EXPECT_EQ(sensor_value(2, 0), 111.0);
    EXPECT_EQ(sensor_value(99, 1), 0.0);
    EXPECT_EQ(sensor_value(0, 0), 0.0);
    EXPECT_EQ(sensor_value(4, 0), 0.0);
    EXPECT_EQ(sensor_element_value(1, 1), 307.0) << "variable 1 of point 8";
    EXPECT_EQ(sensor_element_value(1, 4), 1.4);
    // Variable 5 of point 8 would be word 4 * 7 + 5 = 33, one past the 32 words of the history.
    EXPECT_EQ(sensor_element_value(1, 5), 0.0) << "beyond the point's variables";
    EXPECT_EQ(sensor_element_value(0, 1), 0.0);
    EXPECT_EQ(sensor_element_value(3, 1), 0.0);
}

TEST_F(SensorRecords, PassAtTheStartAndAfterFailure) {
    cube(1);
    damage_type(0.0);
    sensors(1);
    echo_enabled = 0;
    for (std::int64_t n = 1; n <= 8; ++n) {
        // Each node has three words: 3n - 2 is x and 3n is z. All nodes share the same values, so
        // any interpolation that sums to one returns them unchanged.
        at(ip_node_velo, 3 * n - 2) = 2.0;
        at(ip_node_acc, 3 * n) = -5.0;
    }
    // Six components per point and seven points before this one put xx of point 8 at word 43.
    at(ip_hexl_stress, 6 * 7 + 1) = 3.0e6; // point 8, xx
    time_start = time_data[kCurrentTime] = 0.0;
    // The stale 9.0 must not become the reference position: the second pass still expects 0.5 in
    // word 33.
    sensor_real(1, 30) = 9.0; // whatever the set-up left there
    sensor_output(1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(sensor_real(1, 21 + k), 0.0) << "no acceleration at the start";
        EXPECT_EQ(sensor_real(1, 33 + k), sensor_real(1, 30 + k));
        EXPECT_DOUBLE_EQ(sensor_real(1, 36 + k), 0.5);
    }
    EXPECT_DOUBLE_EQ(sensor_real(1, 24), 2.0);
    EXPECT_EQ(sensor_real(1, 9), 307.0);
    EXPECT_EQ(sensor_real(1, 41), 3.0e6);
    // With xx as the sole stress, word 47 must equal it, as a von Mises stress would.
    EXPECT_EQ(sensor_real(1, 47), 3.0e6);
    EXPECT_DOUBLE_EQ(sensor_real(1, 48), 0.3);

    // Later, the element failed: no velocity, stress or damage update, the last temperature.
    time_data[kCurrentTime] = 1.0e-3;
    for (std::int64_t n = 1; n <= 8; ++n)
        at(ip_node_coord, 3 * n - 2) += 0.25;
    at(ip_hexl_fail, 1) = 1;
    // These new values must not reach the record: it keeps 307 and 0.3 from the first pass,
    // whereas velocity and stress drop to zero.
    at(ip_hexl_history, 4 * 7 + 1) = 900.0;
    at(ip_hexl_history, 4 * 7 + 2) = 0.9;
    sensor_output(1);
    // Past the start time the nodal acceleration is taken over, even though the element has
    // failed.
    EXPECT_DOUBLE_EQ(sensor_real(1, 23), -5.0);
    EXPECT_DOUBLE_EQ(sensor_real(1, 30), 0.75) << "the position follows the nodes";
    EXPECT_DOUBLE_EQ(sensor_real(1, 33), 0.5);
    // Displacement is the current position less the reference: 0.75 - 0.5 = 0.25.
    EXPECT_DOUBLE_EQ(sensor_real(1, 27), 0.25);
    EXPECT_EQ(sensor_real(1, 24), 0.0);
    EXPECT_EQ(sensor_real(1, 41), 0.0);
    EXPECT_EQ(sensor_real(1, 9), 307.0);
    EXPECT_DOUBLE_EQ(sensor_real(1, 48), 0.3);
    time_start = 0.0;
}

TEST_F(SensorRecords, SensorsOfAConvertedElement) {
    cube(1);
    sensors(3);
    // A sensor of this kind is left out of the conversion although it names the same element.
    sensor_int(2, 20) = kSensorRebar;
    sensor_real(3, 10) = 1.0; // xi = 1
    std::array<std::int32_t, 3> list{};
    std::array<double, 9> positions{};
    std::int32_t count = -1;
    // Element 2 carries no sensor, so the count must be set to 0 and not keep its -1.
    sensor_sph_convert(2, kHexLinear, count, list.data(), positions.data());
    EXPECT_EQ(count, 0);
    sensor_sph_convert(1, kHexLinear, count, list.data(), positions.data());
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[1], 3);
    EXPECT_DOUBLE_EQ(positions[0], 0.5);
    // Positions are packed in list order, three per sensor found: sensor 3 is second and starts at
    // index 3. On the unit cube xi = 1 is x = (1 + 1) / 2 = 1.
    EXPECT_DOUBLE_EQ(positions[3], 1.0);
    const std::int32_t particles[2] = {40, 40};
    // Particle ids run parallel to the list, not to the sensor indices, so sensor 2 keeps 0.
    sensor_particle_ids_set(count, list.data(), particles);
    EXPECT_EQ(sensor_int(1, 9), 40);
    EXPECT_EQ(sensor_int(2, 9), 0);
    EXPECT_EQ(sensor_int(3, 9), 40);
}

TEST_F(SensorRecords, AirBlastLinesAtTextOutputTimes) {
    // Sensor 2 stays an element sensor and must add no line to the air-blast file.
    sensors(2);
    sensor_int(1, 20) = kSensorAirBlast;
    sensor_int(1, 1) = 9;
    sensor_real(1, 1) = 1.0;
    sensor_real(1, 3) = -2.0;
    for (int k = 1; k <= 12; ++k)
        sensor_real(1, 62 + k) = 1.0; // weights of charges without mass
    const int unit = output_file_unit(OutputFile::SensorAirBlastOut);
    sensor_air_blast_output(); // the file is not open: nothing
    ASSERT_TRUE(io::unit_open(unit, output_file_path(OutputFile::SensorAirBlastOut),
                              io::OpenMode::Replace));
    echo_enabled = 1;
    time_data[kEndTime] = 1.0;
    time_data[kTextInterval] = 0.1;
    time_data[kCurrentTime] = 0.25;
    // Only 0.05 of the 0.1 interval has passed, so this call must write nothing; the exact
    // comparison below would show a second line.
    time_data[kSinceText] = 0.05;
    sensor_air_blast_output(); // not a text-output time
    time_data[kSinceText] = 0.1;
    sensor_air_blast_output();
    io::unit_close(unit);
    // The columns are time, id, real words 1 to 3 and a last value, which stays zero because the
    // charges have no mass.
    EXPECT_EQ(tervane::testing::slurp(output_file_path(OutputFile::SensorAirBlastOut)),
              " 0.250000E+00         9  0.10000E+01  0.00000E+00 -0.20000E+01  0.00000E+00\n");
}

// A flat unit square and triangle at z = 0, seen from three lengths above them.
TEST(ThicknessProjection, FarPointsStillProject) {
    const double coordinates[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // Node numbers count from 1 into the coordinate triples, so the triangle 1, 2, 4 has its
    // corners at (0, 0), (1, 0) and (0, 1).
    const std::int32_t quad[] = {1, 2, 3, 4};
    const std::int32_t tri[] = {1, 2, 4};
    const double point[3] = {0.5, 0.5, 3.0};
    double xi[3], distance = 0.0, outside = 0.0;
    quad_face_project_point(coordinates, point, quad, 2, xi, distance, outside, 0);
    EXPECT_EQ(outside, kProjectionFailed) << "the general projection gives up beyond the face size";
    // The same point, 3.0 above a face of side 1, must now project onto the middle of the square,
    // where both natural coordinates are 0.
    quad_face_project_point(coordinates, point, quad, 2, xi, distance, outside, 0,
                            kThicknessProjection);
    EXPECT_NEAR(distance, 3.0, 1.0e-9);
    EXPECT_NEAR(xi[0], 0.0, 1.0e-6);
    EXPECT_NEAR(xi[1], 0.0, 1.0e-6);
    EXPECT_EQ(outside, 0.0);
    const double beside[3] = {0.25, 0.25, 0.5};
    tri_face_project_point(coordinates, beside, tri, 1, xi, distance, outside, 0,
                           kThicknessProjection);
    EXPECT_NEAR(distance, 0.5, 1.0e-9);
    // Natural coordinates of the triangle run from 0 to 1, so 0.25 in the plane stays 0.25.
    EXPECT_NEAR(xi[1], 0.25, 1.0e-6);
    EXPECT_EQ(outside, 0.0);
}

} // namespace
