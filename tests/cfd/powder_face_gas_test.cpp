// The gas a burning face hands to the cells in front of it, how the gas found there heats the
// face, how much of the face's volume is left after a deposit, and the pressure fill of the
// IB geometry's dry faces.
#include "cfd/powder_burn.hpp"
#include "core/named_arrays.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tervane;

namespace {

// Material words 1..27 of a powder: rho 1600, cv 800, gamma 1.25, e' 4e6, b 1e-3, eta e0 2e5,
// ad 3, md 0.5, nd 2, pd as given.
std::vector<double> powder(double pd) {
    std::vector<double> m(200, 0.0);
    m[0] = 1600.0;
    m[6] = 800.0;
    m[7] = 1.25;
    m[8] = 4.0e6;
    m[9] = 1.0e-3;
    m[22] = 2.0e5;
    m[23] = 3.0;
    m[24] = 0.5;
    m[25] = 2.0;
    m[26] = pd;
    return m;
}

} // namespace

TEST(PowderFaceGas, WaitingVolumeBecomesMassEnergyAndGasProperties) {
    struct Case {
        const char* name;
        float volume;
        std::int32_t inert;
        double pd;
        float mass, energy, gamma1, threshold, ad;
    };
    // The caller sets the threshold to -7 beforehand: an empty or inert face leaves it.
    const Case cases[] = {
        {"empty face", 0.0f, 0, 4.0, 0.0f, 0.0f, 0.0f, -7.0f, 0.0f},
        {"inert face", 1.0e-6f, 1, 4.0, 0.0f, 0.0f, 0.0f, -7.0f, 0.0f},
        {"without pd", 1.0e-6f, 0, 0.0, 1.6e-3f, 6400.0f, 0.25f, 6.0e5f, 0.0f},
        {"with pd", 1.0e-6f, 0, 4.0, 1.6e-3f, 6400.0f, 0.25f, 6.0e5f, 3.0f / 16.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> mat = powder(c.pd);
        const float rface[2] = {9.0f, c.volume};
        const std::int32_t inert[2] = {0, c.inert};
        std::vector<double> fdata(10, 0.0);
        fdata[5 + 3] = 3.0e5; // reference pressure of face 2
        PowderFaceGas gas;
        gas.threshold = -7.0f;
        gas.eta_e0 = gas.ad = gas.md = gas.nd = 5.0f;
        powder_face_gas_props(2, rface, inert, fdata.data(), mat.data(), gas);
        EXPECT_FLOAT_EQ(gas.mass, c.mass);
        EXPECT_FLOAT_EQ(gas.energy, c.energy);
        EXPECT_FLOAT_EQ(gas.gamma1, c.gamma1);
        EXPECT_FLOAT_EQ(gas.threshold, c.threshold);
        EXPECT_FLOAT_EQ(gas.ad, c.ad);
        const bool rich = c.pd != 0.0 && c.mass > 0.0f;
        EXPECT_FLOAT_EQ(gas.eta_e0, rich ? 2.0e5f : 0.0f);
        EXPECT_FLOAT_EQ(gas.md, rich ? 0.5f : 0.0f);
        EXPECT_FLOAT_EQ(gas.nd, rich ? 2.0f : 0.0f);
        EXPECT_FLOAT_EQ(gas.cv, c.mass > 0.0f ? 800.0f : 0.0f);
        EXPECT_FLOAT_EQ(gas.b, c.mass > 0.0f ? 1.0e-3f : 0.0f);
    }
}

TEST(PowderFaceGas, SurfaceTemperatureRelaxesTowardsTheGas) {
    // Gas temperature Es / (cv Ds) = 8e5 / (800 * 1) = 1000 over a surface at 300.
    struct Case {
        const char* name;
        double time_constant;
        float density_sum;
        double expected;
    };
    const double dt = 1.0e-6;
    const Case cases[] = {
        {"no time constant: jumps", 0.0, 1.0f, 1000.0},
        {"negative time constant: jumps", -1.0, 1.0f, 1000.0},
        {"time constant 10 dt", 10.0 * dt, 1.0f, 300.0 + 700.0 * (1.0 - std::exp(-0.1))},
        {"no gas density: cools to 0", 0.0, 0.0f, 0.0},
    };
    const std::vector<double> mat = powder(0.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double tface[1] = {300.0};
        double fdata[5] = {c.time_constant, 0, 0, 0, 0};
        powder_face_heat_update(1, 2.5e5f, 12.0, 8.0e5f, c.density_sum, mat.data(), tface, fdata,
                                0.0f, dt, 0.0);
        EXPECT_NEAR(tface[0], c.expected, 1e-9 * std::max(1.0, c.expected));
        EXPECT_EQ(fdata[1], 2.5e5);
        EXPECT_EQ(fdata[2], 12.0);
        EXPECT_EQ(fdata[0], c.time_constant);
    }
}

TEST(PowderFaceGas, ReleaseLeavesTheUndepositedShare) {
    if (room(ip_pburn_rface) < 1) db_resize(ip_pburn_rface, 0, 1 - room(ip_pburn_rface));
    const double fractions[] = {0.0, 0.25, 1.0, 1.3};
    const float left[] = {8.0f, 6.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        at(ip_pburn_rface, 1) = 8.0f;
        EXPECT_FLOAT_EQ(powder_face_release(1, fractions[i]), left[i]) << fractions[i];
        EXPECT_FLOAT_EQ(at(ip_pburn_rface, 1), left[i]);
    }
}

TEST(PowderFaceGas, IbGeometryDryFacesTakeTheWetMean) {
    // Faces 1..4; the IB geometry lists faces 2, 3, 4 at positions 2..4 of the list.
    const std::int32_t list[4] = {1, 2, 3, 4};
    struct Case {
        const char* name;
        std::int32_t i1, i2;
        float p[4];
        float expected[4];
    };
    const Case cases[] = {
        {"wet mean into the dry faces", 2, 4, {50, 3, -1, 0}, {50, 3, 3, 3}},
        {"two wet faces", 2, 4, {50, 2, 4, 0}, {50, 2, 4, 3}},
        {"all dry: zero", 2, 4, {50, -2, -1, 0}, {50, 0, 0, 0}},
        {"a single face: untouched", 3, 3, {50, 3, -1, 0}, {50, 3, -1, 0}},
        {"no geometry", 0, 0, {50, 3, -1, 0}, {50, 3, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> ps(8, 0.0f), val(4, -9.0f);
        for (int f = 0; f < 4; ++f)
            ps[2 * f] = c.p[f];
        std::int32_t idata[6] = {1, 1, 0, c.i1, c.i2, 0};
        ib_face_pressure_fill_arrays(ps.data(), idata, list, val.data());
        for (int f = 0; f < 4; ++f) {
            EXPECT_FLOAT_EQ(ps[2 * f], c.expected[f]) << "face " << f + 1;
            const bool filled = c.i1 < c.i2 && f + 1 >= c.i1 && f + 1 <= c.i2 && c.p[f] <= 0.0f;
            EXPECT_FLOAT_EQ(val[f], filled ? c.expected[f] : -9.0f) << "face " << f + 1;
        }
    }
}
