// One thermal step of a surface heat flux on a single element: the heat goes in with a linear
// profile hottest at the face (a one-point element takes it uniformly), and a face that took
// part in thermal contact takes only the share of its area that did not.
#include "support/in_process_run.hpp"
#include "support/run_program.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "thermal/thermal.hpp"
#include "thermal/thermal_shared.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace tervane;

const std::string kCube = std::string(TERVANE_TEST_DECKS) + "/thermal/cube.k";

// The cube of cube.k (rho c V = 1 J/K) with 1e6 W/m^2 on its x = 0 face (1e-4 m^2).
std::string cube_deck() {
    std::string deck = tervane::testing::slurp(kCube);
    deck.insert(deck.rfind("*END"), "*TIME\n1.0\n*LOAD_THERMAL_SURFACE\n1, 3, 1, 1, 1.0e6\n0, 0\n");
    return deck;
}

// One tetrahedron of 1 cm legs (rho c V = 1/6 J/K) with the flux on all its faces.
const std::string kTet = "*UNIT_SYSTEM\nSI\n*TIME\n1.0\n*OUTPUT\n1.0, 0.1\n*NODE\n"
                         "1, 0.0, 0.0, 0.0\n2, 0.01, 0.0, 0.0\n3, 0.0, 0.01, 0.0\n"
                         "4, 0.0, 0.0, 0.01\n*ELEMENT_LTET\n1, 1, 1, 2, 3, 4\n"
                         "*PROP_THERMAL\n1, 0.0, 1000.0, 1.0e4, 0.9, 0.0, 1.0, 1\n"
                         "*MAT_ELASTIC\n1, 1000, 1.0e7, 0.0, 0, 1\n*PART\n1, 1\n"
                         "*INITIAL_TEMPERATURE\n6, 1, 0, 1000.0\n*CURVE\n1\n0.0, 1.0\n100.0, "
                         "1.0\n*LOAD_THERMAL_SURFACE\n1, 6, 1, 1, 1.0e6\n0, 0\n*END\n";

struct Element {
    std::int32_t e = 0, t = 0, h = 0;
};

Element only_element() {
    const std::int32_t j = at(ip_face_2, 1);
    Element el{at(ip_face_3, 2 * j - 1), at(ip_face_3, 2 * j), 0};
    el.h = thermal_shared::temperature_index(el.e, el.t);
    return el;
}

std::vector<double> temperatures(const Element& el) {
    std::vector<double> T;
    for (std::int32_t q = 1; q <= element_point_count(el.t); ++q)
        T.push_back(ip_history_get(el.e, el.t, q, el.h));
    return T;
}

// One thermal step of 1 ms inside the load's window.
void step() {
    time_data[kCurrentTime] = 0.01;
    thermal_control.step_time = 1.0e-3;
    thermal_surface_load_apply();
}

TEST(SurfaceLoadStep, NearLayerTakesTwiceTheMeanRiseAndTheShieldedShareNone) {
    const struct {
        double shield, near; // contact share of the face; rise of the layer next to it
    } cases[] = {{0.0, 0.2}, {0.5, 0.1}, {0.995, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shield);
        tervane::testing::InProcessRun run;
        run.build(cube_deck());
        const Element el = only_element();
        ASSERT_GT(el.h, 0);
        ASSERT_EQ(element_point_count(el.t), 8);
        // The loaded face and the points next to it.
        std::int32_t loaded = 0;
        for (std::int32_t f = 1; f <= face_total; ++f)
            if (at(ip_face_norm, 3 * std::int64_t{f - 1} + 1) < -0.9) loaded = f;
        ASSERT_GT(loaded, 0);
        std::int32_t faces[6], count = 0, local = 0;
        element_faces(el.e, el.t, faces, count);
        for (std::int32_t k = 0; k < count; ++k)
            if (faces[k] == loaded) local = k + 1;
        std::int32_t near[kFaceNodesMax], n_near = 0;
        face_integration_points(el.t, local, near, n_near);
        ASSERT_EQ(n_near, 4);
        ptr(ip_face_shield)[loaded - 1] = c.shield;

        const std::vector<double> before = temperatures(el);
        step();
        const std::vector<double> after = temperatures(el);
        for (std::int32_t q = 1; q <= 8; ++q) {
            const bool is_near = std::find(near, near + n_near, q) != near + n_near;
            EXPECT_NEAR(after[q - 1] - before[q - 1], is_near ? c.near : 0.0, 1e-9)
                << "point " << q;
        }
    }
}

TEST(SurfaceLoadStep, OnePointElementRisesUniformly) {
    tervane::testing::InProcessRun run;
    run.build(kTet);
    const Element el = only_element();
    ASSERT_GT(el.h, 0);
    ASSERT_EQ(element_point_count(el.t), 1);
    const double before = ip_history_get(el.e, el.t, 1, el.h);
    step();
    // Three legs' faces of 5e-5 m^2 and the slanted one of (sqrt 3 / 2) 1e-4 m^2.
    const double heat = 1.0e6 * (1.5e-4 + 0.5 * std::sqrt(3.0) * 1.0e-4) * 1.0e-3;
    EXPECT_NEAR(ip_history_get(el.e, el.t, 1, el.h) - before, heat / (1.0 / 6.0), 1e-9);
}

} // namespace
