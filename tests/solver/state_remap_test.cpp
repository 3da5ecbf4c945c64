// State remapping from a coarse hexahedron (part 10) onto a finer mesh of the same cube
// (part 20): which source point each target point takes, the interpolated fields, the copied
// deformation state, the node velocities, and the limits of the history copy.
#include "solver/state_remap.hpp"

#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/pool_fixture.hpp"
#include "elements/hexl.hpp"
#include "model/element_types.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/solid_families.hpp"
#include "model/user_exports.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

using namespace tervane;

namespace {

// Sign pattern of hexahedron corner (and integration point) k, 0-based.
constexpr int kSign[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                             {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};

// Material types of the fixture: A keeps 6 variables per point, B 4 and C 8. In A and C
// variable 1 is the plastic strain and variable 4 the temperature; B has neither.
constexpr std::int32_t kTypeA = 3, kTypeB = 1, kTypeC = 5;
constexpr std::int32_t kHistA = 6, kHistB = 4, kHistC = 8;
// The point search stops within about 1e-3 of the natural coordinates, which the interpolated
// values carry; a value taken from a wrong point or corner is off by 0.1 or more.
constexpr double kMapped = 0.01;

// A linear field: the interpolated variables and the velocities reproduce it exactly inside
// the source element.
double field(const double* x) {
    return 1.0 + 0.5 * x[0] - 0.25 * x[1] + 2.0 * x[2];
}
std::array<double, 3> velocity_field(const double* x) {
    return {3.0 + x[0], -1.0 + 2.0 * x[1] - x[2], 0.5 * x[2]};
}

template <Pool P> void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& v) {
    db_resize(a, 0, static_cast<std::int64_t>(v.size()));
    for (std::size_t k = 0; k < v.size(); ++k)
        at(a, static_cast<std::int64_t>(k + 1)) = v[k];
}

// Source: hexahedron 1 over [0, 2]^3 (part 10, material type A). Target: hexahedra 2..9, the
// cube cut in eight (part 20), and hexahedron 10, a block x 2..2.2 sticking out of the source
// (part 20 as well). Part 30 has no element. Target materials follow target_type.
class StateRemap : public pooltest::PoolFixture {
  protected:
    std::vector<double> x;
    std::vector<std::int32_t> hex;
    std::int32_t target_type = kTypeA;
    std::int32_t copies = 0; // further source elements on hexahedron 1's nodes, after the targets
    double shear = 0.0;      // the source's nodes move by shear z along x
    static constexpr double kSentinel = -7.0;

    std::int32_t node(double a, double b, double c) {
        x.insert(x.end(), {a, b, c});
        return static_cast<std::int32_t>(x.size() / 3);
    }
    // A box as a hexahedron in the family's corner order.
    void box(const double* lo, const double* hi) {
        for (const auto& s : kSign)
            hex.push_back(
                node(s[0] < 0 ? lo[0] : hi[0], s[1] < 0 ? lo[1] : hi[1], s[2] < 0 ? lo[2] : hi[2]));
    }

    void SetUp() override {
        PoolFixture::SetUp();
        echo_enabled = 0;
        build();
    }

    void build() {
        x.clear();
        hex.clear();
        const double zero[3] = {0, 0, 0}, two[3] = {2, 2, 2};
        box(zero, two);
        for (std::size_t k = 0; k < 8; ++k)
            x[3 * k] += shear * x[3 * k + 2];
        for (const auto& s : kSign) {
            const double lo[3] = {s[0] < 0 ? 0.0 : 1.0, s[1] < 0 ? 0.0 : 1.0, s[2] < 0 ? 0.0 : 1.0};
            const double hi[3] = {lo[0] + 1, lo[1] + 1, lo[2] + 1};
            box(lo, hi);
        }
        const double out_lo[3] = {2.0, 0.3, 1.2}, out_hi[3] = {2.2, 0.6, 1.5};
        box(out_lo, out_hi);
        const std::int32_t hexes = 10 + copies;
        for (std::int32_t k = 0; k < 8 * copies; ++k)
            hex.push_back(hex[static_cast<std::size_t>(k % 8)]);
        node_total = static_cast<std::int32_t>(x.size() / 3);
        fill(ip_node_coord, x);
        std::vector<double> v;
        for (std::int32_t n = 0; n < node_total; ++n)
            v.insert(v.end(), {-9.0, -9.0, -9.0});
        for (std::int32_t n = 0; n < 8; ++n) {
            const auto u = velocity_field(&x[3 * static_cast<std::size_t>(n)]);
            std::copy(u.begin(), u.end(), v.begin() + 3 * n);
        }
        fill(ip_node_velo, v);

        fill(ip_part_i2u, {10, 20, 30});
        fill(ip_part_matid, {1, 2, 1});
        part_total = 3;
        fill(ip_mat_i2u, {1, 2});
        fill(ip_mat_type, {kTypeA, target_type});
        material_total = 2;
        MaterialTypeTable& m = material_type_table;
        m.history_count[kTypeA] = kHistA;
        m.history_count[kTypeB] = kHistB;
        m.history_count[kTypeC] = kHistC;
        m.plastic_strain[kTypeA] = m.plastic_strain[kTypeC] = 1;
        m.temperature[kTypeA] = m.temperature[kTypeC] = 4;

        element_counts.solid[1] = hexes;
        const SolidFamilyArrays& f = solid_family(kHexLinear);
        fill(f.node, hex);
        std::vector<std::int32_t> pid(static_cast<std::size_t>(hexes), 2);
        std::vector<std::int64_t> lochis;
        pid[0] = 1;
        std::fill(pid.begin() + 10, pid.end(), 1);
        fill(f.pid, pid);
        std::int64_t next = 1;
        for (std::int32_t e = 0; e < hexes; ++e) {
            lochis.push_back(next);
            next += 8 * (pid[static_cast<std::size_t>(e)] == 1
                             ? kHistA
                             : m.history_count[static_cast<std::size_t>(target_type)]);
        }
        fill(f.lochis, lochis);
        fill(f.history, std::vector<double>(static_cast<std::size_t>(next - 1), kSentinel));
        for (auto a : {f.stress, f.strain, f.umat, f.uvec})
            fill(a, std::vector<double>(6 * 8 * hexes, kSentinel));
        for (auto a : {f.fmat, f.ini_fmat, f.rmat})
            fill(a, std::vector<double>(9 * 8 * hexes, kSentinel));
        fill(f.volume, std::vector<double>(8 * hexes, 0.125));
        fill(f.inivol, std::vector<double>(8 * hexes, 0.125));
        fill(f.inifmat_flg, std::vector<std::int32_t>(hexes, 0));
        hexl_shape_tables();

        // Source point p: stress and plain variables from p, plastic strain and temperature
        // from the field at corner p (which is what the node averages then hold).
        for (std::int32_t p = 1; p <= 8; ++p) {
            double s[6], strain[6], user[6], fm[9], rm[9];
            for (int k = 0; k < 6; ++k) {
                s[k] = 100.0 * p + k;
                strain[k] = 0.001 * p * (k + 1);
                user[k] = 10.0 * p + k;
            }
            for (int k = 0; k < 9; ++k) {
                fm[k] = (k % 4 == 0 ? 1.0 : 0.0) + 0.01 * p;
                rm[k] = 0.1 * p + k;
            }
            ip_stress_set(1, 2, p, s);
            ip_strain_set(1, 2, p, strain);
            ip_umat_set(1, 2, p, user);
            ip_fmat_set(1, 2, p, fm);
            ip_rmat_set(1, 2, p, rm);
            for (std::int32_t h = 1; h <= kHistA; ++h)
                ip_history_set(1, 2, p, h, 1000.0 * p + h);
            const double c = field(&x[3 * static_cast<std::size_t>(p - 1)]);
            ip_history_set(1, 2, p, 1, c);
            ip_history_set(1, 2, p, 4, 2.0 * c);
        }
        for (std::int32_t e = 11; e <= hexes; ++e)
            for (std::int32_t p = 1; p <= 8; ++p) {
                double s[6];
                for (int k = 0; k < 6; ++k)
                    s[k] = 100.0 * p + k + 10000.0 * e;
                ip_stress_set(e, 2, p, s);
            }
    }

    void run(std::vector<std::int32_t> words) {
        words.resize(kRemapWords, 0);
        state_remap_apply(words, std::span<const double>(ptr(ip_node_coord), x.size()),
                          std::span<double>(ptr(ip_node_velo), x.size()));
    }

    // Source point nearest to x: the one in the same octant of the cube (first on a tie).
    static std::int32_t octant(const double* p) {
        for (std::int32_t k = 0; k < 8; ++k) {
            bool same = true;
            for (int a = 0; a < 3; ++a)
                same = same && ((p[a] >= 1.0) == (kSign[k][a] > 0));
            if (same) return k + 1;
        }
        return 0;
    }
};

TEST_F(StateRemap, TargetPointsTakeTheStateOfTheirSourcePoint) {
    run({1, 10, 20, 1, 1, 1, 1, 0, 0});
    for (std::int32_t e = 2; e <= 10; ++e)
        for (std::int32_t q = 1; q <= 8; ++q) {
            double xq[3];
            ip_coord_(e, 2, q, xq);
            const std::int32_t p = octant(xq);
            double s[6];
            ip_stress(e, 2, q, s);
            EXPECT_EQ(s[3], 100.0 * p + 3) << e << " " << q;
            // Plain variables from the nearest point; the smooth ones interpolated, with the
            // block outside the source clamped onto its face.
            for (std::int32_t h : {2, 3, 5, 6})
                EXPECT_EQ(ip_history_get(e, 2, q, h), 1000.0 * p + h) << e << " " << q;
            const double inside[3] = {std::min(xq[0], 2.0), xq[1], xq[2]};
            EXPECT_NEAR(ip_history_get(e, 2, q, 1), field(inside), kMapped) << e << " " << q;
            EXPECT_NEAR(ip_history_get(e, 2, q, 4), 2.0 * field(inside), 2.0 * kMapped);

            double strain[6], user[6], fm[9], ini[9], rm[9];
            ip_strain(e, 2, q, strain);
            ip_umat_get(e, 2, q, user);
            ip_fmat(e, 2, q, fm);
            ip_ini_fmat(e, 2, q, ini);
            ip_rmat(e, 2, q, rm);
            EXPECT_DOUBLE_EQ(strain[2], 0.003 * p);
            EXPECT_EQ(user[5], 10.0 * p + 5);
            EXPECT_DOUBLE_EQ(fm[0], 1.0 + 0.01 * p);
            EXPECT_DOUBLE_EQ(ini[1], 0.01 * p);
            EXPECT_DOUBLE_EQ(rm[8], 0.1 * p + 8);
            EXPECT_NEAR(ip_ini_volume(e, 2, q), 0.125 * std::exp(-0.006 * p), 1e-15);
        }
    EXPECT_EQ(at(solid_family(2).inifmat_flg, 5), 1);
    // The source keeps its own state.
    EXPECT_EQ(ip_history_get(1, 2, 3, 2), 3002.0);
    EXPECT_EQ(at(solid_family(2).inifmat_flg, 1), 0);

    // Target nodes take the velocity field, outside ones at the nearest face.
    for (std::int32_t n = 9; n <= node_total; ++n) {
        const double* xn = &at(ip_node_coord, 3 * n - 2);
        const double inside[3] = {std::min(xn[0], 2.0), xn[1], xn[2]};
        const auto v = velocity_field(inside);
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(at(ip_node_velo, 3 * n - 2 + a), v[static_cast<std::size_t>(a)], kMapped)
                << n << " " << a;
    }
}

TEST_F(StateRemap, OptionsOtherThanOneAndSourcesWithoutSolidsChangeNothing) {
    const std::vector<std::int32_t> commands[] = {
        {1, 10, 20, 2, 2, 2, 2, 0, 0},
        {1, 10, 20, 0, -1, 0, 0, 1, 3},
        {1, 30, 20, 1, 1, 1, 1, 0, 0}, // part 30 has no element
    };
    for (const auto& c : commands) {
        run(c);
        double s[6], fm[9];
        ip_stress(4, 2, 2, s);
        ip_fmat(4, 2, 2, fm);
        EXPECT_EQ(s[0], kSentinel) << c[3];
        EXPECT_EQ(ip_history_get(4, 2, 2, 1), kSentinel);
        EXPECT_EQ(fm[4], kSentinel);
        EXPECT_EQ(at(ip_node_velo, 3 * 20), -9.0);
    }
}

// 120 source elements on one cube: each reaches into all 64 cells of the grid, more than the
// 50 entries a fixed room per element would give. Among equally good elements the one
// registered last is tried first and stands.
TEST_F(StateRemap, OverlappingSourcesFillEveryCellAndTheLastRegisteredWins) {
    copies = 119;
    SetUp();
    run({1, 10, 20, 0, 1, 0, 0, 0, 0});
    const double last = 10000.0 * (10 + copies);
    for (std::int32_t e = 2; e <= 10; ++e)
        for (std::int32_t q = 1; q <= 8; ++q) {
            double xq[3], s[6];
            ip_coord_(e, 2, q, xq);
            ip_stress(e, 2, q, s);
            EXPECT_EQ(s[3], 100.0 * octant(xq) + 3 + last) << e << " " << q;
        }
}

// Field 9 weighs the distance along its axis four times when the nearest source point is
// picked; any other value weighs all alike. The source is sheared, so that for some target
// points the weighting changes the pick.
TEST_F(StateRemap, AxisFieldWeighsItsDistanceFourTimes) {
    std::int32_t changed = 0;
    for (const std::int32_t axis : {0, 3, 7}) {
        shear = 0.5;
        SetUp();
        run({1, 10, 20, 0, 1, 0, 0, 0, axis});
        const double wz = axis == 3 ? 4.0 : 1.0;
        for (std::int32_t e = 2; e <= 9; ++e)
            for (std::int32_t q = 1; q <= 8; ++q) {
                double xq[3], s[6];
                ip_coord_(e, 2, q, xq);
                std::int32_t pick[2] = {0, 0}; // weighted as the field asks; all alike
                double least[2] = {1e300, 1e300};
                for (std::int32_t p = 1; p <= 8; ++p) {
                    double xp[3];
                    ip_coord_(1, 2, p, xp);
                    const double dx = xp[0] - xq[0], dy = xp[1] - xq[1], dz = xp[2] - xq[2];
                    const double d[2] = {dx * dx + dy * dy + wz * dz * dz,
                                         dx * dx + dy * dy + dz * dz};
                    for (int k = 0; k < 2; ++k)
                        if (d[k] < least[k]) {
                            least[k] = d[k];
                            pick[k] = p;
                        }
                }
                if (pick[0] != pick[1]) ++changed;
                ip_stress(e, 2, q, s);
                EXPECT_EQ(s[3], 100.0 * pick[0] + 3) << axis << " " << e << " " << q;
            }
    }
    EXPECT_GT(changed, 0);
}

// Only the variables both material types keep are copied; the target's further variables
// keep their values.
TEST_F(StateRemap, CopiesOnlyTheVariablesBothTypesHave) {
    struct Case {
        std::int32_t type, count;
    };
    for (const Case c : {Case{kTypeA, kHistA}, Case{kTypeB, kHistB}, Case{kTypeC, kHistC}}) {
        target_type = c.type;
        SetUp(); // fresh pools and model for each case
        run({1, 10, 20, 0, 0, 1, 0, 0, 0});
        const std::int32_t copied = std::min(c.count, kHistA);
        for (std::int32_t e = 2; e <= 9; ++e)
            for (std::int32_t q = 1; q <= 8; ++q) {
                double xq[3];
                ip_coord_(e, 2, q, xq);
                const std::int32_t p = octant(xq);
                for (std::int32_t h = 1; h <= c.count; ++h) {
                    const double got = ip_history_get(e, 2, q, h);
                    if (h > copied)
                        EXPECT_EQ(got, kSentinel) << c.type << " " << h;
                    else if (h == 1 || h == 4)
                        EXPECT_NEAR(got, (h == 4 ? 2.0 : 1.0) * field(xq), 2.0 * kMapped) << h;
                    else
                        EXPECT_EQ(got, 1000.0 * p + h) << c.type << " " << h;
                }
            }
    }
}

} // namespace
